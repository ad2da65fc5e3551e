// The chart-type protocol: everything that depends on a chart's type goes
// through one entry that sends a numbered message to the type's handler,
// and the chart object operations built on it (kind 3 drawing objects
// holding a chart record).
#pragma once

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/objects/DrawingObjects.h"

// Messages.
enum : int16_t {
    kChartInitialise = 1,  // argument: saved type data or 0
    kChartRelease = 2,
    kChartAccept = 3,      // the type byte already holds the new type
    kChartCopy = 4,        // argument: the source record
    kChartDraw = 5,        // argument: 1 while recording a picture
    kChartMoved = 6,       // argument: dv in the low 16 bits, dh in the high
    kChartMark = 7,
    kChartGetOptions = 8,
    kChartSetOptions = 9,
    kChartOptionsDialog = 10,
    kChartFrameChanged = 11,
    kChartRelayout = 12,
    kChartNewData = 13,    // argument: pointer to three handles
    kChartRecomputeBounds = 14,
    kChartOrientation = 15,
    kChartHitTest = 16,    // argument: a point in the chart's space
    kChartGetLineStyle = 17,
    kChartSetLineStyle = 18,
    kChartGetFill = 19,
    kChartSetFill = 20,
    kChartGetTextStyle = 21,
    kChartSetTextStyle = 22,
    kChartDrag = 25,
    kChartSelectedPart = 26,
    kChartSaveData = 27,
    kChartMenus = 28,
    kChartUndoPartChange = 29, // non-zero answer: a change was taken back
    kChartGetDepth = 30,
    kChartSetDepth = 31,
    // Argument: three int16 (display mode, content + 1, orientation) then
    // the address of a 256-byte text for the format.
    kChartGetValueLabels = 32,
    kChartSetValueLabels = 33,
    kChartTip = 35,
};
// What messages 32 and 33 exchange: display mode, content + 1 and
// orientation, and the caller's text for the format (none: no format).
struct ValueLabelMessage {
    int16_t values[3];
    uint8_t* text;
};

// What messages 36 and 37 exchange: the tips' parts, tool-box, mode and
// display bytes, and the caller's texts: the value format, the X value
// format (up to 255 characters each) and the method name (up to 15).
struct TipsMessage {
    uint8_t parts, inToolBox, mode, display;
    uint8_t* valueFormat;
    uint8_t* xFormat;
    uint8_t* method;
};
constexpr int16_t kChartGetTips = 36;
constexpr int16_t kChartSetTips = 37;
// Messages 36 and 37 for every type that keeps tips.
OSErr GetTipsSettings(TipsMessage* message, Handle record);
OSErr SetTipsSettings(ChartArea* area, const TipsMessage* message, Handle record);

// The error of a message the type does not handle, and of too few
// categories for new data.
constexpr OSErr kErrChartMessageUnknown = 55;
constexpr OSErr kErrTooFewCategories = 27;

// The component's byte-order flag: set while a document written in the
// other byte order is read (the document reader sets and clears it), so
// that message 1 swaps the words of a type's saved data.
bool& ReadingSwappedDocument();
// A 16-bit word of a record swapped in place.
void SwapChartWord(Handle record, int32_t offset);

using ChartTypeHandler = OSErr (*)(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);

// The answer (when asked) is cleared first; the area's logScaleMessage
// follows the record's value scale. A type not in the table answers 0 to
// every message and does nothing.
OSErr SendChartTypeMessage(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
// The handler of a type byte (null for none); a test may put its own in
// place and gets the one it replaced.
ChartTypeHandler ChartHandlerFor(uint8_t type);
ChartTypeHandler SwapChartTypeHandler(uint8_t type, ChartTypeHandler handler);
// Whether the type's own handler (not a stand-in) runs it: every such type
// saves data of its own with its chart.
bool ChartTypeSavesData(uint8_t type);

// Message 3 accepted, then 2 to the old type and 1 to the new; nothing for
// the same type; a refusal keeps the old type and data.
OSErr SetChartType(ChartArea* area, uint8_t type, Handle record);
// Message 1 with saved data, then 12.
OSErr InitChartTypeData(ChartArea* area, Handle saved, Handle record);
OSErr GetChartTypeData(ChartArea* area, Handle* saved, Handle record);
// The common step of message 13: at least `minimum` categories, else error
// 27 and nothing changes; the old data is freed.
OSErr TakeNewChartData(ChartArea* area, int16_t minimum, const Handle* data, Handle record);
// Message 3's normalising of the tips settings for the record's type.
void NormaliseTipsSettings(Handle record);

// Moves every rectangle of the record by (dh, dv) and tells the type.
void MoveChartRecord(ChartArea* area, int16_t dh, int16_t dv, Handle record);

// --- Chart objects ---
inline Handle ChartRecordOf(Handle object) { return Handle(ObjectGet<int32_t>(object, kChartRecordHandle)); }
// A kind 3 object over the record (which is disposed when the object
// cannot be made).
OSErr CreateChartObject(ChartArea* area, const UnitsRect* frame, Handle record, Handle* object);
OSErr CopyChartObject(ChartArea* area, Handle object);
void DisposeChartObjectData(ChartArea* area, Handle object);
// Message 12, the changed flag and the bounds.
void RefreshChartObject(ChartArea* area, Handle object);
// The object keeps its top-left and takes the chart bounds' size.
void SyncChartObjectBounds(ChartArea* area, Handle object);
// The rectangle becomes the chart's frame; without keepSize the chart
// then takes the size its content needs.
void SetChartObjectRect(ChartArea* area, bool keepSize, const UnitsRect* rect, Handle object);
void ScaleChartObject(ChartArea* area, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV, Handle object);
// Draws the record moved by the offset (mode 1: into a recorded picture),
// every rectangle put back after.
void DrawChartOffset(ChartArea* area, int16_t mode, int16_t dh, int16_t dv, Handle record);
// The offset from the chart's own space to its object's place on the view.
void ChartObjectOffset(ChartArea* area, Handle object, int16_t* dh, int16_t* dv);

// The part of the chart under a view point (part code << 16 | index), 0
// outside the object's view rectangle.
void HitTestChartPart(ChartArea* area, int32_t* part, Point point, Handle object);
// Drags the selected part; the object is refreshed when it changed.
void DragChartPart(ChartArea* area, Point point, Handle object);
// The part-selection state (the selected part) of a chart object.
int32_t ChartPartState(Handle object);
void SetChartPartState(ChartArea* area, int32_t state, Handle object);
// The tips method of the object's chart, when its name is trusted and the
// engine knows it, called with the area, the object's id, the series and
// the category under the mouse.
void CallChartTipsMethod(ChartArea* area, Handle object, int16_t series, int16_t category);
// The tip of the chart part under a view point, from the front-most chart
// object there: its text, rectangle and record; false where none.
bool ChartTipAtPoint(ChartArea* area, Point point, uint8_t* text, Rect* rect, Handle* chart);
