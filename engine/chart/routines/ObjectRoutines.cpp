// Routines on drawing objects and their attributes.
#include "engine/chart/routines/RoutineArguments.h"

ChartCommandEntry LookupObjectRoutine(int32_t routine) {
    switch (routine) {
    default: return kNone;
    }
}
