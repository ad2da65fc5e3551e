// Chart routines on drawing objects and their attributes. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"
