// Routines on a chart's axes, axis labels and titles, date scales, depth and 3D view.
#include "engine/chart/routines/RoutineArguments.h"

ChartCommandEntry LookupAxisRoutine(int32_t routine) {
    switch (routine) {
    default: return kNone;
    }
}
