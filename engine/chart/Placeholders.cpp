#include "engine/chart/Placeholders.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "platform/toolbox/Windows.h"

namespace {
ChartCommandHook gChartCommandHook = nullptr;
}

std::vector<RecordedChartCommand>& RecordedChartCommands() {
    static std::vector<RecordedChartCommand> calls;
    return calls;
}

void SetChartCommandHook(ChartCommandHook hook) { gChartCommandHook = hook; }

// Placeholder until the chart routines exist: the call is recorded, the result left as it was.
void RunChartCommand(int32_t routine, void* arguments, intptr_t* answer) {
    RecordedChartCommands().push_back({routine, arguments, answer});
    if (gChartCommandHook) gChartCommandHook(routine, arguments, answer);
}

// Placeholder until form areas exist: the event is not taken.
void HandleChartAreaEvent(void*) {}

// Placeholder until form areas exist: no picture, the answer left as it was.
void DispatchChartAreaCall(int32_t, void*, intptr_t*) {}

// Placeholder until offscreen areas exist: the record made, linked, given its defaults and made current.
int16_t CreateOffscreenArea(Handle* area) {
    *area = NewAreaRecord();
    if (!*area) return memFullErr;
    ChartArea* record = AreaRecord(*area);
    record->kind = kAreaOffscreen;
    record->printPosition = -1;
    OpenHiddenAreaWindow(record, &record->drawingWindow);
    InitAreaContent(*area, nullptr);
    RelayoutAreaView(record);
    SetCurrentArea(*area);
    return 0;
}

// Placeholders until charts made in the editor exist: the dialog answers cancelled, the pop-up and the type's command do nothing.
OSErr CreateChartFromDialog(ChartArea*, int16_t) { return 20; }
void PopUpChartTypeMenu(ChartArea*, Point, Handle) {}
void RunChartTypeCommand(ChartArea*, Handle) {}

// Placeholder until form areas exist: the application is not told.
void ReportAreaAction(ChartArea*) {}

// Placeholder until the chart editor's file dialogs exist: the save is given up.
int16_t RunAutoSaveErrorDialog(ChartArea*, int16_t, uint8_t) { return 0; }

// Placeholder until the chart editor's file dialogs exist: nothing is saved.
void SaveChartDocument(ChartArea*) {}

// Placeholder until field references are refreshed from records: nothing changes.
bool RefreshFieldValues(ChartArea*) { return false; }
