// Routines on hot links, the characters of text objects, colours and fonts.
#include "engine/chart/routines/RoutineArguments.h"

ChartCommandEntry LookupTextAndLinkRoutine(int32_t routine) {
    switch (routine) {
    default: return kNone;
    }
}
