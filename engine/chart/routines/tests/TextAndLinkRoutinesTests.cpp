// Chart routines on hot links, the characters of text objects, colours and fonts. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"
