/*
 * Sends messages to the handler of a chart's type and builds the work on chart records and chart
 * objects from them. SendChartTypeMessage looks up the handler by the type byte in the record, so
 * that byte decides who receives a message. A record keeps its layout in its own coordinates,
 * while the drawing object holds its place in the area; ChartObjectOffset gives the distance
 * between the two. Drawing and dragging move the record by an offset and back again, whereas hit
 * testing and tips shift the point instead. Calls that change the layout end by fitting the
 * object's rectangle to the record's bounds.
 */
#include "engine/chart/charts/ChartTypes.h"

#include "engine/chart/charts/Chart3D.h"
#include "engine/chart/charts/Chart3DTypes.h"
#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/AreaChart.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/charts/LineChart.h"
#include "engine/chart/charts/PictureChart.h"
#include "engine/chart/charts/PieChart.h"
#include "engine/chart/charts/PolarChart.h"
#include "engine/chart/charts/XYChart.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/drawing/ObjectHandles.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

struct HandlerEntry {
    uint8_t type;
    ChartTypeHandler handler;
};

// Types 4 and 5 share one handler, as do 8 and 80. ChartTypeSavesData compares against this table,
// so it stays constant while gHandlers may change.
const HandlerEntry kBuiltInHandlers[] = {
    {1, AreaChartHandler},      {2, ColumnChartHandler},   {3, PictureChartHandler},   {4, LineChartHandler},
    {5, LineChartHandler},      {6, PieChartHandler},      {7, PolarChartHandler},     {8, XYChartHandler},
    {80, XYChartHandler},       {100, Column3DChartHandler}, {101, Line3DChartHandler}, {102, Area3DChartHandler},
    {103, Surface3DChartHandler}, {104, Triangle3DChartHandler}, {105, Spike3DChartHandler},
};

// The handlers in use (a test may put its own in place).
std::array<HandlerEntry, std::size(kBuiltInHandlers)> gHandlers = std::to_array(kBuiltInHandlers);

} // namespace

// Hands out a reference to one flag shared by the whole program, so callers both read and set it
// here, and a value stays until someone sets it back.
bool& ReadingSwappedDocument() {
    static bool swapped = false;
    return swapped;
}

void SwapChartWord(Handle record, int32_t offset) {
    const uint16_t v = ChartGet<uint16_t>(record, offset);
    // Swaps in place, so 0x1234 becomes 0x3412 and a second call restores it. The unsigned type
    // keeps a sign bit from spreading in the shift.
    ChartPut<uint16_t>(record, offset, uint16_t(v << 8 | v >> 8));
}

ChartTypeHandler ChartHandlerFor(uint8_t type) {
    for (const HandlerEntry& e : gHandlers)
        if (e.type == type) return e.handler;
    return nullptr;
}

// True only while the type still has its built-in handler; a replaced handler or an unknown type
// gives false.
bool ChartTypeSavesData(uint8_t type) {
    const ChartTypeHandler handler = ChartHandlerFor(type);
    for (const HandlerEntry& e : kBuiltInHandlers)
        if (e.type == type) return handler == e.handler;
    return false;
}

// Returns the handler that was in use so that the caller can put it back. An unknown type is not
// added and gives null.
ChartTypeHandler SwapChartTypeHandler(uint8_t type, ChartTypeHandler handler) {
    for (HandlerEntry& e : gHandlers)
        if (e.type == type) return std::exchange(e.handler, handler);
    return nullptr;
}

OSErr SendChartTypeMessage(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record) {
    // Cleared first, so callers read 0 when there is no record or no handler, both of which count
    // as noErr.
    if (answer) *answer = 0;
    if (!record) return noErr;
    const ChartTypeHandler handler = ChartHandlerFor(ChartBytes(record)[kChType]);
    if (!handler) return noErr;
    // Set anew for each message that reaches a handler, from the record's own value scale, and
    // left standing afterwards.
    if (area) area->logScaleMessage = ChartBytes(record)[kChValueScale] == 1;
    return handler(area, message, argument, answer, record);
}

// Changes the type in three messages. Since the type byte selects the handler, it is switched
// around them: the new type is asked to accept, the old one releases its data, and the new one
// initialises.
OSErr SetChartType(ChartArea* area, uint8_t type, Handle record) {
    const uint8_t old = ChartBytes(record)[kChType];
    if (type == old) return noErr;
    ChartBytes(record)[kChType] = type;
    const OSErr err = SendChartTypeMessage(area, kChartAccept, 0, nullptr, record);
    // Put back before the error check, so a refusal leaves the record unchanged and the release
    // below reaches the old handler.
    ChartBytes(record)[kChType] = old;
    if (err != noErr) return err;
    SendChartTypeMessage(area, kChartRelease, 0, nullptr, record);
    ChartBytes(record)[kChType] = type;
    // The selection belonged to the old type's parts, so it is cleared before the new handler
    // starts.
    ChartPut<int32_t>(record, kChSelectedPart, 0);
    SendChartTypeMessage(area, kChartInitialise, 0, nullptr, record);
    return noErr;
}

// The saved data travels as the message argument; SetChartType sends 0 there to start without any.
// The layout is redone only when the handler took the data.
OSErr InitChartTypeData(ChartArea* area, Handle saved, Handle record) {
    const OSErr err = SendChartTypeMessage(area, kChartInitialise, intptr_t(saved), nullptr, record);
    if (err == noErr) SendChartTypeMessage(area, kChartRelayout, 0, nullptr, record);
    return err;
}

// The handler returns its data as a handle in the 32-bit answer. After an error the caller gets 0,
// whatever the answer holds.
OSErr GetChartTypeData(ChartArea* area, Handle* saved, Handle record) {
    int32_t answer = 0;
    const OSErr err = SendChartTypeMessage(area, kChartSaveData, 0, &answer, record);
    *saved = err == noErr ? Handle(answer) : 0;
    return err;
}

OSErr TakeNewChartData(ChartArea* area, int16_t minimum, const Handle* data, Handle record) {
    // Checked before anything is disposed, so after this error the record keeps its old data and
    // the new handles remain the caller's.
    if (SeriesEntryCount(data[1]) < minimum) return kErrTooFewCategories;
    Handle series = ChartHandleAt(record, kChSeriesList), categories = ChartHandleAt(record, kChCategories),
           names = ChartHandleAt(record, kChSeriesNames);
    // The old blocks go first, so the new handles must not be the ones already in the record. From
    // here on the record holds the three new ones: series list, categories and names, in that
    // order.
    DisposeHandlePairList(area, &series);
    DisposeSeriesBlock(area, &categories);
    DisposeSeriesBlock(area, &names);
    SetChartHandleAt(record, kChSeriesList, data[0]);
    SetChartHandleAt(record, kChCategories, data[1]);
    SetChartHandleAt(record, kChSeriesNames, data[2]);
    return noErr;
}

void NormaliseTipsSettings(Handle record) {
    uint8_t* b = ChartBytes(record);
    const uint8_t type = b[kChType];
    // Parts outside 1 to 7 become 4; a value of 9 is replaced while 7 stays.
    if (b[kChTipParts] == 0 || b[kChTipParts] > 7) b[kChTipParts] = 4;
    if (b[kChTipMode] > 2) b[kChTipMode] = 0;
    // The display choices 1 and 2 are kept only for 2D charts other than types 7 and 8; otherwise
    // the setting falls back to 0.
    const bool displayKept = IsChart2D(record) && type != 7 && type != 8;
    if (!(displayKept && (b[kChTipDisplay] == 1 || b[kChTipDisplay] == 2))) b[kChTipDisplay] = 0;
}

OSErr GetTipsSettings(TipsMessage* m, Handle record) {
    const uint8_t* b = ChartBytes(record);
    m->parts = b[kChTipParts];
    m->inToolBox = b[kChTipInToolBox];
    m->mode = b[kChTipMode];
    m->display = b[kChTipDisplay];
    if (m->valueFormat) NumberFormatText(b + kChTipValueFormat, m->valueFormat);
    if (m->xFormat) NumberFormatText(b + kChTipXFormat, m->xFormat);
    // The name starts with its length byte, so the caller's buffer needs 16 bytes. A stored length
    // of 20 copies only 15 characters, and the next line corrects the copied length to 15.
    if (m->method) std::memcpy(m->method, b + kChTipMethod, size_t(std::min<uint8_t>(b[kChTipMethod], 15)) + 1);
    if (m->method) m->method[0] = std::min<uint8_t>(m->method[0], 15);
    return noErr;
}

// The four plain settings are always stored and then brought into range for the record's type.
// Null texts leave their stored formats alone, and a null method leaves the method name alone.
OSErr SetTipsSettings(ChartArea* area, const TipsMessage* m, Handle record) {
    uint8_t* b = ChartBytes(record);
    b[kChTipParts] = m->parts;
    b[kChTipInToolBox] = m->inToolBox;
    b[kChTipMode] = m->mode;
    b[kChTipDisplay] = m->display;
    NormaliseTipsSettings(record);
    OSErr err = noErr;
    for (auto [text, at] : {std::pair{m->valueFormat, kChTipValueFormat}, std::pair{m->xFormat, kChTipXFormat}}) {
        // Once one format fails the next is not tried, so the first error is the one returned.
        if (!text || err != noErr) continue;
        uint8_t format[kNumberFormatSize];
        std::memcpy(format, ChartBytes(record) + at, sizeof format);
        err = NumberFormatFromText(area, text, format);
        std::memcpy(ChartBytes(record) + at, format, sizeof format);
    }
    if (m->method) {
        // Fetched again rather than reusing the pointer from before the format calls. The method
        // name is stored even when a format failed.
        b = ChartBytes(record);
        const uint8_t n = std::min<uint8_t>(m->method[0], 15);
        b[kChTipMethod] = n;
        std::memcpy(b + kChTipMethod + 1, m->method + 1, n);
        // CallChartTipsMethod does nothing for a record without this mark.
        SetChartMethodTrusted(record, true);
    }
    return err;
}

namespace {

void OffsetRectAt(Handle record, int32_t offset, int16_t dh, int16_t dv) {
    Rect r = ChartGet<Rect>(record, offset);
    TbxOffsetRect(&r, dh, dv);
    ChartPut<Rect>(record, offset, r);
}

// An axis line has a single coordinate across its direction, moved by along: the horizontal
// distance for an upright axis, the vertical one for a lying axis. The rectangles move both ways.
void MoveAxis(Handle record, int32_t line, int32_t label, int32_t title, int16_t along, int16_t dh, int16_t dv) {
    ChartPut<int16_t>(record, line + kAxisLinePosition, int16_t(ChartGet<int16_t>(record, line + kAxisLinePosition) + along));
    OffsetRectAt(record, line + kAxisLineRect, dh, dv);
    OffsetRectAt(record, label + kAxisLabelRect, dh, dv);
    OffsetRectAt(record, title + kAxisLabelRect, dh, dv);
}

} // namespace

// Shifts the stored layout without computing it again. A move by the opposite amounts undoes it,
// which DrawChartOffset and SendAtObject rely on.
void MoveChartRecord(ChartArea* area, int16_t dh, int16_t dv, Handle record) {
    if (dh == 0 && dv == 0) return;
    int32_t vertical = 0;
    // Asked before the axes are moved, because the answer decides which of the two 2D axes is
    // upright.
    SendChartTypeMessage(area, kChartOrientation, 0, &vertical, record);
    OffsetRectAt(record, kChPlot, dh, dv);
    OffsetRectAt(record, kChBounds, dh, dv);
    if (IsChart2D(record)) {
        for (int32_t axis = 0; axis < 2; axis++) {
            // The category axis stands upright with horizontal bars.
            const bool upright = (axis == 0) == (vertical == 1);
            MoveAxis(record, kChAxisLines2D + axis * kAxisLineSize, kChAxisLabels2D + axis * kAxisLabelSize,
                     kChAxisTitles2D + axis * kAxisTitleSize, upright ? dh : dv, dh, dv);
        }
    } else {
        for (int32_t axis = 0; axis < 3; axis++)
            MoveAxis(record, kChAxisLines3D + axis * kAxisLineSize, kChAxisLabels3D + axis * kAxisLabelSize,
                     kChAxisTitles3D + axis * kAxisTitleSize, axis == 0 ? dh : dv, dh, dv);
        MoveProjection3D(record, dh, dv);
    }
    // Packs dh into the high half and dv into the low half. The step through uint16_t keeps a
    // negative dv out of the high half: 2 and -3 give 0x0002FFFD.
    const uint32_t point = (uint32_t(uint16_t(dh)) << 16) | uint16_t(dv);
    // Sent last, so the handler finds the record's own rectangles already at their new place.
    SendChartTypeMessage(area, kChartMoved, intptr_t(int32_t(point)), nullptr, record);
}

// --- Chart objects ---

OSErr CreateChartObject(ChartArea* area, const UnitsRect* frame, Handle record, Handle* object) {
    // Takes over the record: on failure it is disposed here, so the caller must not use or dispose
    // it after an error.
    const OSErr err = NewDrawingObject(area, kObjectChart, object);
    if (err != noErr) {
        DisposeChartRecord(area, &record);
        return err;
    }
    SetObjectRect(*object, *frame);
    ObjectPut<int32_t>(*object, kChartRecordHandle, int32_t(record));
    return noErr;
}

OSErr CopyChartObject(ChartArea* area, Handle object) {
    const Handle source = ChartRecordOf(object);
    if (!source) return noErr;
    Handle copy = 0;
    const OSErr err = CopyChartRecord(area, source, &copy);
    // The object came in with the source's record. Storing the copy before returning the error
    // ends that sharing even on failure; otherwise two objects could dispose one record.
    ObjectPut<int32_t>(object, kChartRecordHandle, int32_t(copy));
    return err;
}

void DisposeChartObjectData(ChartArea* area, Handle object) {
    Handle record = ChartRecordOf(object);
    DisposeChartRecord(area, &record);
    // Leaves no handle to the disposed record in the object.
    ObjectPut<int32_t>(object, kChartRecordHandle, 0);
}

// The new layout can change the chart's bounds, so the object's rectangle is fitted only after the
// message. Objects of other kinds are ignored.
void RefreshChartObject(ChartArea* area, Handle object) {
    if (ObjectKind(object) != kObjectChart) return;
    SendChartTypeMessage(area, kChartRelayout, 0, nullptr, ChartRecordOf(object));
    SetObjectChangedFlag(object, true);
    SyncChartObjectBounds(area, object);
}

void SyncChartObjectBounds(ChartArea*, Handle object) {
    const Handle record = ChartRecordOf(object);
    if (!record) return;
    const Rect bounds = ChartGet<Rect>(record, kChBounds);
    UnitsRect r = GetObjectRect(object);
    // The top left corner stays and only the size follows the bounds. Units grow upwards while
    // points grow downwards, hence the minus for the bottom edge.
    r.right = r.left + PointsToUnits(int16_t(bounds.right - bounds.left));
    r.bottom = r.top - PointsToUnits(int16_t(bounds.bottom - bounds.top));
    SetObjectRect(object, r);
}

void SetChartObjectRect(ChartArea* area, bool keepSize, const UnitsRect* rect, Handle object) {
    SetObjectRect(object, *rect);
    const Handle record = ChartRecordOf(object);
    if (!record) return;
    Rect frame;
    UnitsRectToViewRect(area, rect, &frame);
    // The handler reads the frame from the record, so it is stored before the message is sent.
    ChartPut<Rect>(record, kChFrame, frame);
    SendChartTypeMessage(area, kChartFrameChanged, 0, nullptr, record);
    // Without keepSize a second message follows, with placement 1 and an empty frame, so the
    // handler sees the real frame first and then the cleared one.
    if (!keepSize) {
        ChartBytes(record)[kChPlacement] = 1;
        ChartPut<Rect>(record, kChFrame, Rect{0, 0, 0, 0});
        SendChartTypeMessage(area, kChartFrameChanged, 0, nullptr, record);
    }
    // The handler may settle on bounds that differ from the rectangle asked for, so the object
    // takes its final size from the record.
    SyncChartObjectBounds(area, object);
}

void ScaleChartObject(ChartArea* area, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV, Handle object) {
    UnitsRect r = GetObjectRect(object);
    ScaleRect(originH, originV, factorH, factorV, &r);
    SetChartObjectRect(area, false, &r, object);
}

// Draws the chart elsewhere without changing its place: the record is moved, drawn and moved back.
// The area's recording mode is replaced only for the draw message and then restored.
void DrawChartOffset(ChartArea* area, int16_t mode, int16_t dh, int16_t dv, Handle record) {
    if (!record) return;
    MoveChartRecord(area, dh, dv, record);
    const uint8_t saved = area->chartRecording;
    area->chartRecording = uint8_t(mode);
    SendChartTypeMessage(area, kChartDraw, mode, nullptr, record);
    area->chartRecording = saved;
    MoveChartRecord(area, int16_t(-dh), int16_t(-dv), record);
}

// Gives the move that brings the record's bounds onto the object's top left corner in the view: a
// view left of 120 and a bounds left of 20 give dh = 100. Without a record both are 0.
void ChartObjectOffset(ChartArea* area, Handle object, int16_t* dh, int16_t* dv) {
    *dh = *dv = 0;
    const Handle record = ChartRecordOf(object);
    if (!record) return;
    const UnitsRect rect = GetObjectRect(object);
    Rect view;
    UnitsRectToViewRect(area, &rect, &view);
    const Rect bounds = ChartGet<Rect>(record, kChBounds);
    *dh = int16_t(view.left - bounds.left);
    *dv = int16_t(view.top - bounds.top);
}

namespace {

// A message with a point, sent with the record at the object's place.
int32_t SendAtObject(ChartArea* area, int16_t message, Point point, Handle object) {
    const Handle record = ChartRecordOf(object);
    if (!record) return 0;
    int16_t dh, dv;
    // Measured once, before the move; afterwards the offset would come out as zero and the way
    // back would be lost.
    ChartObjectOffset(area, object, &dh, &dv);
    MoveChartRecord(area, dh, dv, record);
    int32_t answer = 0;
    int32_t packed;
    // The point goes over as its four bytes in memory order, unlike the packed distance in
    // MoveChartRecord.
    std::memcpy(&packed, &point, 4);
    SendChartTypeMessage(area, message, intptr_t(packed), &answer, record);
    MoveChartRecord(area, int16_t(-dh), int16_t(-dv), record);
    return answer;
}

} // namespace

// The part stays 0 when there is no record or the point lies outside the object.
void HitTestChartPart(ChartArea* area, int32_t* part, Point point, Handle object) {
    *part = 0;
    const Handle record = ChartRecordOf(object);
    if (!record) return;
    Rect view;
    GetObjectViewRect(area, object, &view);
    if (!TbxPtInRect(point, &view)) return;
    // In the chart's own space.
    int16_t dh, dv;
    ChartObjectOffset(area, object, &dh, &dv);
    // Moving the point instead of the record leaves the layout untouched: with dh = 100, a point
    // at 150 is tested at 50.
    const Point own{int16_t(point.v - dv), int16_t(point.h - dh)};
    int32_t packed;
    std::memcpy(&packed, &own, 4);
    SendChartTypeMessage(area, kChartHitTest, intptr_t(packed), part, record);
}

void DragChartPart(ChartArea* area, Point point, Handle object) {
    // A nonzero answer from the handler asks for a new layout; with 0 the object is left alone.
    if (SendAtObject(area, kChartDrag, point, object) != 0) RefreshChartObject(area, object);
}

int32_t ChartPartState(Handle object) {
    const Handle record = ChartRecordOf(object);
    return record ? ChartGet<int32_t>(record, kChSelectedPart) : 0;
}

void SetChartPartState(ChartArea* area, int32_t state, Handle object) {
    const Handle record = ChartRecordOf(object);
    if (!record || ChartGet<int32_t>(record, kChSelectedPart) == state) return;
    // Toggled once with the old part still stored and once with the new, so each toggle works on
    // the handles of its own state. Swapping the order would mix the two.
    ToggleObjectHandles(area, object);
    ChartPut<int32_t>(record, kChSelectedPart, state);
    ToggleObjectHandles(area, object);
}

// Calls the host method named in the record with four long values: area handle, object id, series
// and category. It quietly does nothing without the mark, a name, a matching method, or a series
// and category of at least 1.
void CallChartTipsMethod(ChartArea* area, Handle object, int16_t series, int16_t category) {
    const Handle record = ChartRecordOf(object);
    if (!record || !ChartMethodTrusted(record) || series < 1 || category < 1) return;
    uint8_t name[16];
    std::memcpy(name, ChartBytes(record) + kChTipMethod, 16);
    name[0] = std::min<uint8_t>(name[0], 15);
    if (name[0] == 0) return;
    const int16_t method = HostFindMethodByName(name);
    if (method <= 0) return;
    // The area as the chart routines name it: its handle.
    Handle areaHandle = 0;
    // Only the area's pointer is known here, so its handle is found by walking the list of areas;
    // it stays 0 when the area is not listed.
    for (Handle h = ChartState() ? ChartState()->areaList : 0; h; h = AreaRecord(h)->nextArea)
        if (AreaRecord(h) == area) areaHandle = h;
    Handle values = 0;
    if (NewHostValueArray(4, &values) != noErr) return;
    const int32_t longs[4] = {int32_t(areaHandle), ObjectGet<int32_t>(object, kObjId), series, category};
    // The value array counts from 1, the local array from 0.
    for (int16_t i = 1; i <= 4; i++) {
        EngineValueRecord* v = GetHostValueAt(values, i);
        v->type = kEngineLong;
        v->Write<int32_t>(kValuePayload, longs[i - 1]);
    }
    HostCallMethod(method, values, 4);
    DisposeChartHandle(values);
}

// Searches from the end of the object list, so where charts overlap the later one answers. On
// false the caller's text, rectangle and chart are left untouched; on true the text takes up to
// 256 bytes, length byte included.
bool ChartTipAtPoint(ChartArea* area, Point point, uint8_t* text, Rect* rect, Handle* chart) {
    const Handle list = area->objectList;
    for (int16_t i = int16_t(ObjectListCount(list) - 1); i >= 0; i--) {
        const Handle h = ObjectListAt(list, i);
        if (!h || ObjectKind(h) != kObjectChart || !IsObjectVisible(h)) continue;
        Rect view;
        GetObjectViewRect(area, h, &view);
        if (!TbxPtInRect(point, &view)) continue;
        // The tip record: point, category, series, the part's rectangle,
        // four bytes of the sender's, the text.
        int16_t dh, dv;
        ChartObjectOffset(area, h, &dh, &dv);
        // Twenty bytes of header, then a length byte and up to 255 characters. The zero fill makes
        // a handler that writes nothing look like an empty text.
        uint8_t tip[20 + 256] = {};
        const Point own{int16_t(point.v - dv), int16_t(point.h - dh)};
        std::memcpy(tip, &own, 4);
        SendChartTypeMessage(area, kChartTip, intptr_t(tip), nullptr, ChartRecordOf(h));
        // The first visible chart under the point decides, so an empty text ends the search even
        // if another chart lies beneath.
        if (tip[20] == 0) return false;
        std::memcpy(text, tip + 20, size_t(tip[20]) + 1);
        std::memcpy(rect, tip + 8, sizeof *rect);
        // The handler answered in the chart's own space, so the offset taken from the point is
        // added back to the rectangle.
        TbxOffsetRect(rect, dh, dv);
        std::memcpy(area->tipPart, tip + 4, 4);
        *chart = ChartRecordOf(h);
        int16_t category, series;
        std::memcpy(&category, tip + 4, 2);
        std::memcpy(&series, tip + 6, 2);
        // Called last, when the caller's results and the area's tipPart are already filled in.
        CallChartTipsMethod(area, h, series, category);
        return true;
    }
    return false;
}
