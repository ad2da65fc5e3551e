// Routines on a chart's legend, parts, value labels, tips, frame and series pictures.
#include "engine/chart/routines/RoutineArguments.h"

ChartCommandEntry LookupChartPartRoutine(int32_t routine) {
    switch (routine) {
    default: return kNone;
    }
}
