// Chart routines on documents, fields of records, pictures and the editor's menus. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"
