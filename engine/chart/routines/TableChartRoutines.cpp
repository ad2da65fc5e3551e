// Routines that build charts from fields of records, bring them up to date and run the creation dialog.
#include "engine/chart/routines/RoutineArguments.h"

#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/document/ChartTableData.h"
#include "engine/chart/editor/TableCharts.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/routines/ChartReferences.h"

namespace {

bool ValidType(int16_t type) { return (type >= 1 && type <= 8) || (type >= 100 && type <= 105); }

// Routine 28: a chart over three fields of the selection's records; the
// first two give categories and series, the third the values.
OSErr ChartFromThreeFields(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    if (StackShort()) return kErrStackShort;
    const int16_t type = Arg<int16_t>(arguments, 1), placement = Arg<int16_t>(arguments, 2);
    ChartSource source;
    source.mergeCategories = Arg<int16_t>(arguments, 3) != 0;
    source.mergeSeries = Arg<int16_t>(arguments, 4) != 0;
    source.table = Arg<int16_t>(arguments, 5);
    const int16_t fields[3] = {Arg<int16_t>(arguments, 6), Arg<int16_t>(arguments, 7), Arg<int16_t>(arguments, 8)};
    if (!ValidType(type)) return kErrBadChartType;
    if (placement < 1 || placement > 3) return kErrBadPlacement;
    if (source.table < 1 || source.table > HostCountTables()) return kErrBadTable;
    int16_t types[3];
    for (int i = 0; i < 3; ++i) {
        types[i] = fields[i] >= 1 ? HostGetFieldTypeCode(source.table, fields[i]) : int16_t(-1);
        if (types[i] < 0) return kErrBadField;
    }
    if (FieldBlockKind(types[0]) < 0 || FieldBlockKind(types[1]) < 0) return kErrUnchartableCategory;
    if (!IsNumericFieldType(types[2])) return kErrNotNumeric;
    source.categoryField = fields[0];
    source.seriesField = fields[1];
    source.valueField = fields[2];
    Handle seriesList = 0, categories = 0, names = 0;
    const OSErr err = ReadChartThreeFields(area, source.table, fields, source.mergeCategories, source.mergeSeries,
                                           &seriesList, &categories, &names);
    if (err != noErr) return err;
    Handle object = 0;
    if (const OSErr placed = PlaceChartFromData(area, type, placement, source, seriesList, categories, names, &object);
        placed != noErr)
        return placed;
    *result = ObjectGet<int32_t>(object, kObjId);
    return noErr;
}

// Routine 29: the chart reads its table's records again.
OSErr UpdateChartRoutine(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ResolveObjectReference(area, kObjectChart, Arg<int32_t>(arguments, 1), &object); err != noErr)
        return err;
    return UpdateChartFromData(area, Arg<int16_t>(arguments, 2) != 0, object);
}

// Routine 500: the creation dialog's chart; its error goes to the result,
// the routine itself never fails.
OSErr CreationDialogRoutine(ChartArea* area, intptr_t* result, void** arguments) {
    if (StackShort()) {
        *result = kErrStackShort;
        return noErr;
    }
    *result = CreateChartFromDialog(area, Arg<int16_t>(arguments, 1));
    return noErr;
}

} // namespace

ChartCommandEntry LookupTableChartRoutine(int32_t routine) {
    switch (routine) {
    case 28: return Area(ChartFromThreeFields);
    case 29: return Area(UpdateChartRoutine);
    case 500: return Area(CreationDialogRoutine);
    default: return kNone;
    }
}
