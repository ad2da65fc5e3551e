/*
 * Makes chart objects from table fields, text tables and published items, reads a chart's data
 * again from its table, and fits charts to the page or view. Data travels as three blocks (series
 * list, categories, names) whose ownership passes to MakeChartObject, which either builds a chart
 * record over them or frees them. PlaceChartFromData then puts the object on the page, while
 * ChartFromTextTable returns it unplaced for its caller. The creation dialog's path applies the
 * chosen style last, to the placed chart. Changes to an existing chart end by refreshing it,
 * syncing its bounds, recomputing the selection's bounds and invalidating it, in that order.
 */
#include "engine/chart/editor/TableCharts.h"

#include "engine/chart/charts/AreaChart.h"
#include "engine/chart/charts/Chart3DTypes.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/charts/LineChart.h"
#include "engine/chart/charts/XYChart.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/document/ChartTableData.h"
#include "engine/chart/document/ChartTextData.h"
#include "engine/chart/drawing/PictureObjects.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/editor/ChartEditor.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/editor/ChartTypeChanges.h"
#include "engine/chart/editor/GraphCreationDialog.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"

#include <algorithm>
#include <cstring>

namespace {

// Left in the area's action code once a chart or published item has been placed.
constexpr int16_t kPastedEvent = 5;
// 'STR#' 14510 7: the question before a chart takes its table's records again.
constexpr int16_t kUpdateQuestion = 7;
constexpr OSErr kTooManyCategories = 28;
// A published item of a kind that is neither a picture nor a text table.
constexpr OSErr kErrPublishedKind = 21;
// Exactly 32767 entries still pass MergeOrCheck; 32768 give error 28.
constexpr int32_t kMostEntries = 32767;

void BuildSeriesFills(ChartArea* area) {
    // Without the palette switched on, a null palette is passed and the fills are built from the
    // area's patterns alone.
    const ChartGlobals* chart = ChartState();
    BuildDefaultSeriesFills(area, kAreaPatternCount, area->settings + kSetFillPatterns,
                            chart && chart->usePalette ? chart->palette : Handle(0));
}

// A copy of a series list's sources and formulas, without values.
OSErr CopySeriesSources(ChartArea* area, Handle list, Handle* copy) {
    // The copy gives a reread its own list to fill, so the chart's present series stay untouched
    // if reading fails. Each entry's value handle starts as 0.
    OSErr err = NewHandlePairList(area, 0, copy);
    for (int16_t s = 1; err == noErr && s <= SeriesCount(list); ++s) {
        const uint8_t* entry = ChartListEntry(list, kSeriesEntrySize, s);
        int16_t source;
        Handle formula, formulaCopy = 0;
        // The entry is a 2-byte source followed by a 4-byte formula handle at offset 2, which need
        // not be aligned; hence the byte copies.
        std::memcpy(&source, entry, 2);
        std::memcpy(&formula, entry + 2, 4);
        if (formula) {
            const int32_t size = TbxGetHandleSize(formula);
            formulaCopy = NewChartHandle(size);
            if (!formulaCopy) err = memFullErr;
            else if (size) std::memcpy(TbxDeref(formulaCopy), TbxDeref(formula), size_t(size));
        }
        if (err == noErr) err = AppendSeriesEntry(*copy, source, formulaCopy, 0);
        // The list owns the formula copy only once the append has succeeded. After a failure it is
        // still held here, and disposing the list alone would leak it.
        if (err != noErr) DisposeChartHandle(formulaCopy);
    }
    if (err != noErr) DisposeHandlePairList(area, copy);
    return err;
}

// A 2D chart's data merged by category when asked, else refused at 32768
// values or more.
OSErr MergeOrCheck(ChartArea* area, bool merge, Handle seriesList, Handle* categories) {
    // The limit applies only to unmerged data; a merged block is not checked against it.
    if (!merge) return SeriesEntryCount(*categories) > kMostEntries ? kTooManyCategories : OSErr(noErr);
    std::vector<int32_t> map;
    OSErr err = MakeBlockUnique(area, categories, &map);
    // The count is taken after MakeBlockUnique has replaced the categories, so the sums are sized
    // by the unique ones, while the map links the old entries to them.
    if (err == noErr) err = SumSeriesByCategory(area, SeriesEntryCount(*categories), map, seriesList);
    return err;
}

// The charts of the placement mode in the list fitted to the frame; groups
// holding one take their members' new bounds. True when any was.
bool FitCharts(ChartArea* area, int16_t placement, const UnitsRect& frame, Handle list) {
    bool any = false;
    for (int16_t i = 0; i < ObjectListCount(list); ++i) {
        const Handle object = ObjectListAt(list, i);
        if (ObjectKind(object) == kObjectGroup) {
            // Goes into nested groups to any depth. A group's bounds are recomputed only after its
            // members have moved, so inner groups are settled before the outer ones that enclose
            // them.
            if (FitCharts(area, placement, frame, Handle(ObjectGet<int32_t>(object, kGroupMembers)))) {
                RecomputeObjectBounds(area, object);
                any = true;
            }
            continue;
        }
        const Handle record = ObjectKind(object) == kObjectChart ? ChartRecordOf(object) : Handle(0);
        if (!record || ChartBytes(record)[kChPlacement] != placement) continue;
        // Invalidated before and after the move, so that both the place it leaves and the one it
        // takes are redrawn.
        InvalidateObjectIfVisible(area, object);
        SetChartObjectRect(area, true, &frame, object);
        SetObjectChangedFlag(object, true);
        InvalidateObjectIfVisible(area, object);
        any = true;
    }
    return any;
}

} // namespace

void FitFollowingCharts(ChartArea* area, int16_t placement) {
    Rect view{};
    // An empty frame leaves the charts as they are instead of shrinking them to nothing.
    if (!area->objectList || !NewChartFrame(area, placement, &view)) return;
    UnitsRect frame;
    ViewRectToUnitsRect(area, &view, &frame);
    if (FitCharts(area, placement, frame, area->objectList)) RecomputeSelectionBounds(area);
}

// Mode 3 takes the whole page; other modes take the smaller of page and view in each direction,
// inset by 10 on every side. The frame is in view coordinates and is written even when the answer
// is false. A frame 20 wide before the inset has nothing left and gives false.
bool NewChartFrame(ChartArea* area, int16_t placement, Rect* frame) {
    UnitsRect page = area->Get<UnitsRect>(kSetPageRect);
    if (placement != 3) {
        UnitsRect view;
        ViewRectToUnitsRect(area, &area->viewRect, &view);
        const int32_t w = view.right - view.left, h = view.top - view.bottom;
        const int32_t pw = page.right - page.left, ph = page.top - page.bottom;
        // Chosen for each direction separately. A page 600 wide in a view 400 wide gives a frame
        // 400 wide from the page's left edge; a page 300 wide gives 300 from the view's left edge.
        const int32_t left = pw > w ? page.left : view.left, top = ph > h ? page.top : view.top;
        // Units grow upwards, so the bottom is the top minus the height. The fields run top, left,
        // bottom, right.
        page = UnitsRect{top, left, top - std::min(h, ph), left + std::min(w, pw)};
    }
    UnitsRectToViewRect(area, &page, frame);
    TbxInsetRect(frame, 10, 10);
    return frame->right > frame->left && frame->bottom > frame->top;
}

namespace {

// A chart record of the type over the blocks (taken over; freed on failure)
// with the source and its legend shown, as an object at the frame of its
// placement mode (in `frame`); false in `framed` when that frame is empty.
OSErr MakeChartObject(ChartArea* area, int16_t type, int16_t placement, const ChartSource& source, Handle seriesList,
                      Handle categories, Handle names, UnitsRect* frame, bool* framed, Handle* object) {
    *object = 0;
    Rect view{};
    *framed = NewChartFrame(area, placement, &view);
    // Built here only when the area has none yet; UpdateChartFromData rebuilds them on every
    // reread.
    if (!area->seriesFills) BuildSeriesFills(area);
    Handle record = 0;
    OSErr err = NewChartRecord(area, uint8_t(type), uint8_t(placement), &view, source.table, source.categoryField,
                               source.seriesField, source.valueField, seriesList, categories, names, &record);
    // No record exists to own the blocks yet, so they are freed one by one. Past this point they
    // belong to the record and must not be disposed separately, which is why the later failure
    // disposes only the record.
    if (err != noErr) {
        DisposeHandlePairList(area, &seriesList);
        DisposeSeriesBlock(area, &categories);
        DisposeSeriesBlock(area, &names);
        return err;
    }
    ChartBytes(record)[kChGroupCategories] = source.mergeCategories ? 1 : 0;
    ChartBytes(record)[kChGroupSeries] = source.mergeSeries ? 1 : 0;
    // Every chart made from data starts with its legend shown.
    SetLegendShown(area, 1, record);
    ViewRectToUnitsRect(area, &view, frame);
    err = CreateChartObject(area, frame, record, object);
    if (err != noErr) DisposeChartRecord(area, &record);
    return err;
}

} // namespace

OSErr PlaceChartFromData(ChartArea* area, int16_t type, int16_t placement, const ChartSource& source,
                         Handle seriesList, Handle categories, Handle names, Handle* object) {
    UnitsRect frame{};
    bool framed = false;
    OSErr err = MakeChartObject(area, type, placement, source, seriesList, categories, names, &frame, &framed, object);
    if (err != noErr) return err;
    const UnitsRect page = area->Get<UnitsRect>(kSetPageRect);
    // The position is given as distances from the page's top left corner. Because units grow
    // upwards, the distance down is page top minus frame top: with the page top at 0 and the frame
    // top at -10240 it is 10240, or 10 points.
    const int32_t x = framed ? frame.left - page.left : kPlaceAtPastePoint;
    const int32_t y = framed ? page.top - frame.top : kPlaceAtPastePoint;
    err = PlaceNewObject(area, false, true, true, x, y, *object);
    if (err != noErr) {
        *object = 0;
        return err;
    }
    MarkChartChanged(area);
    area->actionCode = kPastedEvent;
    return noErr;
}

// Reads the chart's source fields again and swaps the new data in. A chart without a table, or a
// two-field chart without series, returns noErr unchanged, though the question has been asked by
// then if `ask` is set. Other errors are shown here and also returned, so a caller should not show
// them again.
OSErr UpdateChartFromData(ChartArea* area, bool ask, Handle chartObject) {
    const Handle record = ChartRecordOf(chartObject);
    if (!record) return noErr;
    // Any answer but the first button cancels, before anything has been marked or changed.
    if (ask && ShowStringAlert(area, kChartConfirmAlert, kUpdateQuestion) != 1) return kChartCancelled;
    const int16_t table = ChartGet<int16_t>(record, kChSourceTable);
    const bool threeFields = ChartBytes(record)[kChThreeField] != 0;
    const Handle current = ChartHandleAt(record, kChSeriesList);
    // A chart made from arrays or text has no table to read again.
    if (table < 1 || (!threeFields && SeriesCount(current) < 1)) return noErr;
    MarkChartChanged(area);
    // Happens before the reading, so earlier undo steps are gone even when the reread then fails.
    DiscardChartUndo(area);
    SetObjectChangedFlag(chartObject, true);
    Handle data[3] = {0, 0, 0};
    OSErr err;
    if (threeFields) {
        const int16_t fields[3] = {ChartGet<int16_t>(record, kChCategoryField), ChartGet<int16_t>(record, kChSeriesField),
                                   ChartGet<int16_t>(record, kChValueField)};
        err = ReadChartThreeFields(area, table, fields, true, true, &data[0], &data[1], &data[2]);
    } else {
        err = CopySeriesSources(area, current, &data[0]);
        if (err == noErr)
            err = ReadChartSeries(area, table, ChartGet<int16_t>(record, kChCategoryField), false, data[0], &data[1],
                                  &data[2]);
        if (err == noErr) err = MergeOrCheck(area, ChartBytes(record)[kChGroupCategories] != 0, data[0], &data[1]);
    }
    if (err == noErr) {
        InvalidateObjectIfVisible(area, chartObject);
        BuildSeriesFills(area);
        int32_t ignored = 0;
        // Hands all three blocks to the chart type as one array. After success they are left to
        // the record; only the failure branch below disposes them, so a handler that fails must
        // not have kept any.
        err = SendChartTypeMessage(area, kChartNewData, intptr_t(data), &ignored, record);
    }
    if (err != noErr) {
        DisposeHandlePairList(area, &data[0]);
        DisposeSeriesBlock(area, &data[1]);
        DisposeSeriesBlock(area, &data[2]);
        if (err != kChartCancelled) ShowChartError(area, err);
        return err;
    }
    MarkChartChanged(area);
    SetObjectChangedFlag(chartObject, true);
    RefreshChartObject(area, chartObject);
    SyncChartObjectBounds(area, chartObject);
    RecomputeSelectionBounds(area);
    InvalidateObjectIfVisible(area, chartObject);
    return noErr;
}

// Adjusts a newly made chart to the style number picked in the dialog. Style numbers mean
// different things for each type, and a style without a case leaves the type's defaults, though
// the chart is still refreshed.
void ApplyChartStyle(ChartArea* area, int16_t style, Handle chartObject) {
    const Handle record = ChartRecordOf(chartObject);
    if (!record) return;
    uint8_t* b = ChartBytes(record);
    const auto depth = [&] {
        ChartPut<int16_t>(record, kChDepthH, -10);
        ChartPut<int16_t>(record, kChDepthV, 10);
    };
    switch (b[kChType]) {
    case 1: {
        depth();
        // Indexed by the style itself, with entries 0 and 1 as fillers. Style 5 gives horizontal 1
        // and stacking 1; style 3 gives horizontal 0 and stacking 2.
        const uint8_t horizontal[9] = {0, 0, 0, 0, 1, 1, 1, 0, 0}, stacking[9] = {0, 0, 1, 2, 0, 1, 2, 0, 0};
        if (style >= 2 && style <= 6) {
            b[kAreaHorizontal] = horizontal[style];
            b[kAreaStacking] = stacking[style];
        }
        break;
    }
    case 2: {
        depth();
        if (style == 2 || style == 4) {
            // Puts the crossing halfway along the value axis: a range of 0 to 80 crosses at 40.
            // The axis limits must already be set on the record.
            const double middle = (ChartReal(record, kChAxisMinimum) + ChartReal(record, kChAxisMaximum)) * 0.5;
            SetChartReal(record, kChCategoryCross, middle);
        }
        // The column styles combine: 3 and 4 are horizontal, 5 to 8 stacked with full overlap, and
        // 7 and 8 both. Style 4 also has the middle crossing of style 2.
        if (style == 3 || style == 4 || style == 7 || style == 8) b[kColumnHorizontal] = 1;
        if (style >= 5) {
            b[kColumnStacking] = style == 5 || style == 7 ? 1 : 2;
            ChartPut<int16_t>(record, kColumnOverlap, 100);
        }
        break;
    }
    case 4:
        // `b` and `record` were taken before the type change, so the steps after the switch work
        // through the object only; new code there should fetch the record again.
        if (style == 2) ChangeChartObjectType(area, 5, chartObject);
        else if (style == 3) b[kLineMarkers] = 0;
        break;
    case 8:
        if (style == 1) {
            b[kXYMarker] = 1;
            b[kXYLine] = 0;
            b[kXYRegressionShown] = 0;
        } else if (style == 2) {
            ChangeChartObjectType(area, 7, chartObject);
        }
        break;
    case 100:
        if (style == 2) b[kColumn3DTopsOnly] = 1;
        break;
    case 103:
        if (style == 2) b[kSurface3DTopsOnly] = 1;
        break;
    case 104:
        if (style == 2) b[kTriangle3DFlip] = 1;
        break;
    case 105:
        if (style == 2) b[kSpike3DShape] = 1;
        break;
    default: break;
    }
    SetObjectChangedFlag(chartObject, true);
    RefreshChartObject(area, chartObject);
    SyncChartObjectBounds(area, chartObject);
    RecomputeSelectionBounds(area);
    InvalidateObjectIfVisible(area, chartObject);
}

// With mode 0 errors are only returned, not shown. A cancelled dialog is never shown as an error
// in any mode.
OSErr CreateChartFromDialog(ChartArea* area, int16_t mode) {
    GraphCreationChoice choice;
    OSErr err = RunGraphCreationDialog(area, &choice);
    if (err != noErr) {
        if (err != kChartCancelled && mode != 0) ShowChartError(area, err);
        return err;
    }
    // Every path from here reaches EndChartBusy; an early return added in between would leave the
    // busy state on.
    BeginChartBusy();
    ChartSource source;
    source.table = choice.table;
    source.categoryField = choice.xField;
    source.mergeCategories = choice.groupCategories;
    source.mergeSeries = choice.groupSeries;
    Handle seriesList = choice.seriesList, categories = choice.categories, names = choice.names;
    // Types from 100 build their three blocks from the chosen field blocks, replacing the handles
    // taken from the dialog. Lower types use the dialog's series list directly.
    if (choice.type >= 100) {
        // Dates are not summed: each record keeps its own cell.
        if (SeriesBlockKind(choice.blocks[2]) == kValueDate) source.mergeCategories = source.mergeSeries = false;
        source.seriesField = choice.yField;
        source.valueField = choice.zField;
        err = ChartGridFromBlocks(area, choice.blocks, source.mergeCategories, source.mergeSeries, &seriesList,
                                  &categories, &names);
    } else {
        err = MergeOrCheck(area, source.mergeCategories, seriesList, &categories);
        if (err != noErr) {
            // Nothing has taken the blocks over yet, so they are freed here. Once
            // PlaceChartFromData is called it deals with them itself, even when it fails.
            DisposeHandlePairList(area, &seriesList);
            DisposeSeriesBlock(area, &categories);
            DisposeSeriesBlock(area, &names);
        }
    }
    Handle object = 0;
    if (err == noErr) err = PlaceChartFromData(area, choice.type, 2, source, seriesList, categories, names, &object);
    if (err == noErr) ApplyChartStyle(area, choice.style, object);
    EndChartBusy();
    if (err != noErr && err != kChartCancelled && mode != 0) ShowChartError(area, err);
    return err;
}

OSErr ChartFromTextTable(ChartArea* area, Handle text, Handle* object) {
    *object = 0;
    Handle data[3] = {0, 0, 0};
    const OSErr err = ChartDataFromText(area, text, &data[0], &data[1], &data[2]);
    if (err != noErr) return err;
    int16_t type = area->Get<int16_t>(kSetNewChartType);
    // Only 1 to 8 and 100 to 105 are accepted; a setting of 0, 9 or 106 falls back to type 2.
    if (!((type >= 1 && type <= 8) || (type >= 100 && type <= 105))) type = 2;
    UnitsRect frame{};
    bool framed = false;
    // The frame and its `framed` answer are dropped, since the object is not placed here; the
    // caller chooses the position.
    return MakeChartObject(area, type, 1, ChartSource{}, data[0], data[1], data[2], &frame, &framed, object);
}

void SubscribeToPublishedItem(ChartArea* area) {
    uint8_t name[256] = {0};
    int32_t kind = 0;
    // A cancelled choice or an empty name ends quietly, without an alert.
    if (HostChooseHotLink(0, 0, int32_t(uint32_t(AreaHandleOf(area))), name, &kind) != 0 || name[0] == 0) return;
    int32_t stamp = 0;
    Handle data = 0;
    OSErr err = HostGetHotLinkData(name, kind, &stamp, &data);
    Handle object = 0;
    if (err == noErr) {
        if (kind == int32_t(MakeFourCharCode("PICT"))) {
            // The picture's own frame, or a 72-point square without one.
            Rect frame{0, 0, 72, 72};
            // A picture needs 10 bytes to hold its size word and frame; a shorter block keeps the
            // 72-point square.
            if (data && TbxGetHandleSize(data) >= 10) TbxGetPictureFrame(data, &frame);
            // 1024 units make a point and units grow upwards, so a 72 by 72 frame becomes bottom
            // -73728 and right 73728.
            const UnitsRect units{0, 0, -(frame.bottom - frame.top) * 1024, (frame.right - frame.left) * 1024};
            err = CreatePictureObject(area, data, &units, &object);
            // The picture data now belongs to the object call, so clearing the handle keeps the
            // dispose below from freeing it. The text branch only reads its data, which is
            // disposed there.
            data = 0;
        } else if (kind == int32_t(MakeFourCharCode("TTR "))) {
            err = ChartFromTextTable(area, data, &object);
        } else {
            err = kErrPublishedKind;
        }
    }
    DisposeChartHandle(data);
    // The object keeps the hot link's reference; the engine then tells the
    // area when the published item changes.
    if (err == noErr) {
        err = SetObjectLink(object, stamp, FourCharCode(kind), name);
        if (err != noErr) DisposeDrawingObject(area, &object);
    }
    if (err == noErr) err = PlaceNewObject(area, false, true, true, kPlaceAtPastePoint, kPlaceAtPastePoint, object);
    if (err != noErr) {
        ShowChartError(area, err);
        return;
    }
    // Comes after the placing has succeeded, so a failed attempt leaves no subscription behind for
    // an object that is not on the page.
    HostSubscribeHotLink(name, kind, int32_t(uint32_t(AreaHandleOf(area))));
    MarkChartChanged(area);
    area->actionCode = kPastedEvent;
    UpdateEditorMenus(area);
}
