// Routines on documents, fields of records, pictures and the editor's menus.
#include "engine/chart/routines/RoutineArguments.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/FormAreas.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/document/ChartDocumentFiles.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Undo.h"
#include "engine/chart/routines/ChartReferences.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

namespace {

constexpr OSErr kErrNoPicture = 8;
constexpr OSErr kErrNotPictureField = 54;

// The whole area is drawn again at its window's next update.
void RedrawArea(ChartArea* area) {
    GrafPtr window = area->drawingWindow ? area->drawingWindow
                     : area->editorWindow ? area->editorWindow
                                          : area->formPort;
    if (!window) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxInvalRect(&area->layoutRect);
    TbxSetPort(saved);
}

// A rectangle in units as the application sees it: points from the area's
// origin, the vertical axis pointing up, from the argument n on.
void WriteRectangle(ChartArea* area, void** arguments, int n, const UnitsRect& r) {
    const double h = GetAreaOriginH(area), v = GetAreaOriginV(area);
    Out<double>(arguments, n, (r.left - h) / 1024.0);
    Out<double>(arguments, n + 1, (v - r.top) / 1024.0);
    Out<double>(arguments, n + 2, (r.right - h) / 1024.0);
    Out<double>(arguments, n + 3, (v - r.bottom) / 1024.0);
}

// A picture or BLOB field of a table: 6, 7 or 54 when it is not one.
OSErr CheckDocumentField(int16_t table, int16_t field) {
    if (table < 1 || table > HostCountTables()) return kErrBadTable;
    const int16_t type = field >= 1 ? HostGetFieldTypeCode(table, field) : int16_t(-1);
    if (type < 0) return kErrBadField;
    if (type != kFieldPicture && type != kFieldBlob) return kErrNotPictureField;
    return noErr;
}

// The area's content replaced by the data: a picture carrying the private
// block (as fields and routine 9 hold it), else a chart document; then it
// is shown anew. A document that cannot be read leaves the area empty.
OSErr LoadDocumentData(ChartArea* area, Handle data) {
    const OSErr err = FindPrivateBlock(area, data) >= 0 ? LoadFromFieldValue(area, data)
                                                        : LoadChartDocumentIntoArea(area, false, data, 0, nullptr);
    if (area->kind != kAreaOffscreen) ApplyAreaViewOptions(area);
    MarkChartChanged(area);
    UpdateAreaOptionMenus(area);
    RedrawArea(area);
    return err;
}

OSErr DocumentFromField(ChartArea* area, intptr_t*, void** arguments) {
    const int16_t table = Arg<int16_t>(arguments, 1), field = Arg<int16_t>(arguments, 2);
    if (const OSErr err = CheckDocumentField(table, field); err != noErr) return err;
    HostFieldValue value{};
    if (const int16_t err = HostGetFieldValue(table, field, &value); err != 0) return err;
    if (!value.handle) return noErr;
    const OSErr err = TbxGetHandleSize(value.handle) > 0 ? LoadDocumentData(area, value.handle) : OSErr(noErr);
    TbxDisposeHandle(value.handle);
    return err;
}

OSErr DocumentFromHandle(ChartArea* area, intptr_t*, void** arguments) {
    const Handle data = Handle(uint32_t(Arg<int32_t>(arguments, 1)));
    if (!data || !TbxIsValidHandle(data)) return kErrNoPicture;
    return LoadDocumentData(area, data);
}

// Mode 1 the picture alone, 2 the private block in an empty picture, any
// other both; reference -2 also carries the area's settings and hot links.
OSErr DocumentToField(ChartArea* area, intptr_t*, void** arguments) {
    const int32_t reference = Arg<int32_t>(arguments, 1);
    const int16_t table = Arg<int16_t>(arguments, 2), field = Arg<int16_t>(arguments, 3);
    const int16_t mode = Arg<int16_t>(arguments, 4);
    if (const OSErr err = CheckDocumentField(table, field); err != noErr) return err;
    Handle list = area->objectList;
    bool made = false;
    if (reference != -2)
        if (const OSErr err = ResolveObjectListReference(area, false, reference, &list, &made); err != noErr) return err;
    const bool whole = list == area->objectList;
    Handle value = 0;
    OSErr err = mode == 2 ? EmptyPicture(area, &value) : PictureOfObjects(area, list, &value);
    if (err == noErr && mode != 1) err = BuildPrivateScrap(area, reference == -2, list, value);
    const uint8_t zeros[6] = {0, 0, 0, 0, 0, 0};
    if (err == noErr) err = AppendSixByteRecord(area, zeros, value);
    if (made) DisposeChartHandle(list);
    if (err == noErr) {
        // The engine draws the stored picture in the component's own port.
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        if (const ChartGlobals* chart = ChartState(); chart && chart->offscreenPort) TbxSetPort(chart->offscreenPort);
        err = HostSetFieldValue(table, field, value);
        TbxSetPort(saved);
    }
    DisposeChartHandle(value);
    if (err == noErr && whole)
        for (Handle node = area->hotLinkList; node; node = HotLinkNext(node)) UpdateHotLink(area, node);
    return err;
}

OSErr AreaRectangle(ChartArea* area, intptr_t*, void** arguments) {
    UnitsRect r;
    if (Arg<int16_t>(arguments, 1) != 0) ViewRectToUnitsRect(area, &area->viewRect, &r);
    else r = area->Get<UnitsRect>(kSetPageRect);
    WriteRectangle(area, arguments, 2, r);
    return noErr;
}

// The print record of the source copied for the target, whose own is freed.
OSErr CopyAreaSettings(ChartArea* source, ChartArea* target) {
    const Handle from = Handle(uint32_t(source->Get<int32_t>(kSetPrintRecord)));
    Handle record = 0;
    if (from && TbxIsValidHandle(from)) {
        record = NewChartHandle(TbxGetHandleSize(from));
        if (!record) return memFullErr;
        std::memcpy(TbxDeref(record), TbxDeref(from), size_t(TbxGetHandleSize(from)));
    }
    Rect form = target->layoutRect;
    if (target->settings[kSetMenuBand])
        if (const ChartGlobals* chart = ChartState()) form.top = int16_t(form.top - chart->areaMenuStyle.barHeight);
    TbxInsetRect(&form, -1, -1);
    target->formRect = form;
    const int32_t lastId = target->Get<int32_t>(kSetLastObjectId);
    DisposeChartHandle(Handle(uint32_t(target->Get<int32_t>(kSetPrintRecord))));
    std::memcpy(target->settings, source->settings, kAreaSettingsSize);
    target->Put<int32_t>(kSetLastObjectId, lastId);
    target->Put<int32_t>(kSetPrintRecord, int32_t(uint32_t(record)));
    return noErr;
}

OSErr CopyAreaObjects(ChartArea* source, ChartArea* target) {
    Handle copy = 0;
    OSErr err = CopyObjectList(target, source->objectList, &copy);
    if (err != noErr || !copy) return err;
    for (int16_t i = 0, n = ObjectListCount(copy); i < n; ++i) SetObjectSelected(ObjectListAt(copy, i), false);
    err = AddObjectListToArea(target, copy);
    if (err != noErr) {
        DisposeObjectList(target, &copy);
        return err;
    }
    DisposeChartHandle(copy);
    return noErr;
}

// Mode 1 the settings, 2 copies of the objects, 3 both.
OSErr CopyBetweenAreas(ChartArea*, intptr_t*, void** arguments) {
    const ChartGlobals* chart = ChartState();
    auto named = [chart](int32_t reference) {
        return reference == -1 && chart ? chart->defaultArea : Handle(uint32_t(reference));
    };
    const Handle from = named(Arg<int32_t>(arguments, 0)), to = named(Arg<int32_t>(arguments, 1));
    const int16_t mode = Arg<int16_t>(arguments, 2);
    if (!IsChartArea(from) || !IsChartArea(to) || mode < 1 || mode > 3) return kErrBadArea;
    ChartArea* source = AreaRecord(from);
    ChartArea* target = AreaRecord(to);
    DiscardChartUndo(source);
    DiscardChartUndo(target);
    OSErr err = noErr;
    if ((mode & 1) && source != target) err = CopyAreaSettings(source, target);
    if (err == noErr && (mode & 2)) err = CopyAreaObjects(source, target);
    if (target->kind != kAreaOffscreen) ApplyAreaViewOptions(target);
    RelayoutAreaView(target);
    MarkChartChanged(target);
    UpdateAreaOptionMenus(target);
    RedrawArea(target);
    return err;
}

} // namespace

ChartCommandEntry LookupDocumentRoutine(int32_t routine) {
    switch (routine) {
    case 5: return Area(DocumentFromField);
    case 6: return Direct(CopyBetweenAreas);
    case 7: return Area(DocumentFromHandle);
    case 8: return Area(DocumentToField);
    case 12: return Area(AreaRectangle);
    default: return kNone;
    }
}
