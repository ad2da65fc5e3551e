// Routines on documents, fields of records, pictures and the editor's menus.
#include "engine/chart/routines/RoutineArguments.h"

ChartCommandEntry LookupDocumentRoutine(int32_t routine) {
    switch (routine) {
    default: return kNone;
    }
}
