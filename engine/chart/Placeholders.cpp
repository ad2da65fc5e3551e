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

// Placeholder until the area view exists: the origin is taken as given.
void ScrollToPosition(ChartArea* area, int32_t x, int32_t y) {
    area->Put<int32_t>(kSetUnitsOrigin, x);
    area->Put<int32_t>(kSetUnitsOrigin + 4, y);
}

// Placeholder until area content exists: no object list, page or print record is made.
void InitAreaContentObjects(ChartArea*, const Rect*) {}

// Placeholder until area content exists: of what an area owns, only its hidden drawing window is closed.
void CloseAreaContent(Handle area) {
    ChartArea* record = AreaRecord(area);
    if (!record || !record->drawingWindow) return;
    TbxDisposeWindow(record->drawingWindow);
    record->drawingWindow = nullptr;
}

// Placeholder until the component's clipboard exists: there is nothing to clear.
void ClearClipboardState() {}

// Placeholder until the editor menus exist: there are no marks to set.
void UpdateAreaOptionMenus(ChartArea*) {}

// Placeholders until the palette menus exist: they draw nothing and choose nothing.
void PaletteMenuProc(int16_t, Handle, Rect*, Point, int16_t* item) {
    if (item) *item = 0;
}
void PatternPaletteMenuProc(int16_t, Handle, Rect*, Point, int16_t* item) {
    if (item) *item = 0;
}
void ColorPaletteMenuProc(int16_t, Handle, Rect*, Point, int16_t* item) {
    if (item) *item = 0;
}

// Placeholder until the chart types exist: every message answers 0 and does nothing.
OSErr SendChartTypeMessage(ChartArea*, int16_t, intptr_t, int32_t* answer, Handle) {
    if (answer) *answer = 0;
    return noErr;
}

// Placeholder until chart records exist: the copy gets its own record block (no lists inside yet).
OSErr CopyChartObject(ChartArea*, Handle object) {
    Handle record = Handle(ObjectGet<int32_t>(object, kChartRecordHandle));
    if (!record) return noErr;
    const OSErr err = DuplicateChartHandle(&record);
    if (err != noErr) return err;
    LockChartHandle(record);
    ObjectPut<int32_t>(object, kChartRecordHandle, int32_t(record));
    return noErr;
}

// Placeholder until chart records exist: the draw message is sent with the recording flag, the record not moved.
void DrawChartOffset(ChartArea* area, int16_t mode, int16_t, int16_t, Handle record) {
    const uint8_t saved = area->chartRecording;
    area->chartRecording = uint8_t(mode);
    SendChartTypeMessage(area, 5, mode, nullptr, record);
    area->chartRecording = saved;
}

// Placeholder until chart records exist: the record block alone is freed.
void DisposeChartObjectData(ChartArea*, Handle object) {
    DisposeChartHandle(Handle(ObjectGet<int32_t>(object, kChartRecordHandle)));
    ObjectPut<int32_t>(object, kChartRecordHandle, 0);
}

// Placeholder until chart records exist: only the object's rectangle is scaled.
void ScaleChartObject(ChartArea*, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV, Handle object) {
    UnitsRect r = GetObjectRect(object);
    ScaleRect(originH, originV, factorH, factorV, &r);
    SetObjectRect(object, r);
}

// Placeholders until hot links exist: an area has none, so there is nothing to update, restore or free.
void RemoveDeletedFromHotLinks(ChartArea*) {}
void RestoreHotLinkLists(ChartArea*, bool) {}
void DiscardHotLinkUndo(ChartArea*) {}

// Placeholder until the clipboard exists: a cut is not redone.
void CutObjects(ChartArea*, uint8_t) {}

// Placeholder until the editor's menus exist: there is no Edit menu item to set (UpdateUndoState says what it shows).
void UpdateUndoMenuItem(ChartArea*) {}


// Placeholders until the toolbox print manager exists: opening and closing do nothing.
void OpenToolboxPrinting() {}
void CloseToolboxPrinting() {}

// Placeholder until the print manager exists: a cleared record.
Handle NewDefaultPrintRecord() { return NewChartHandle(120); }
