// Routines that build charts from fields of records, bring them up to date and run the creation dialog.
#include "engine/chart/routines/RoutineArguments.h"

ChartCommandEntry LookupTableChartRoutine(int32_t routine) {
    switch (routine) {
    default: return kNone;
    }
}
