// Chart areas in forms and windows: the events the engine sends a form
// object of the chart kind (creation, drawing, clicks, activation, printing
// in slices, pictures, closing), offscreen areas, the reporting of an
// area's actions to the application, and the picture calls that give the
// engine pictures of published hot links.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>

// The events of a form area (the engine's codes).
enum : int16_t {
    kAreaEventIdle = 0,
    kAreaEventMouseDown = 1,
    kAreaEventKeyDown = 3,
    kAreaEventAutoKey = 5,
    kAreaEventUpdate = 6,
    kAreaEventCreate = 16,
    kAreaEventClose = 17,
    kAreaEventCursor = 18,
    kAreaEventAskKind = 20,
    kAreaEventActivate = 21,
    kAreaEventDeactivate = 22,
    kAreaEventPlaceholder = 26,
    kAreaEventPrintStart = 27,
    kAreaEventPrintHeight = 28,
    kAreaEventPrintSlice = 29,
    kAreaEventMinimumSize = 50,
    kAreaEventRefresh = 70,
    kAreaEventPageChange = 71,
    kAreaEventPicture = 129,
    kAreaEventPictureDone = 130,
};

// The answer of an event whose action the application's mask asked for.
constexpr intptr_t kAreaActionReported = 301;

// Selector 1: the block is four pointers: the event record, the area's
// rectangle, its name and the engine's slot of the area's handle.
void HandleChartAreaEvent(void* block);
// The picture calls -6 (an open area), -5 (a document file) and -4 (a
// handle of chart data): the answer slot holds the hot link's key on entry
// and a picture, -1 (no such hot link) or 0 (no area) on return.
void DispatchChartAreaCall(int32_t selector, void* block, intptr_t* answer);
// An area of kind 4 with a hidden drawing window, linked and current: 0,
// the memory error, or 60 when no window could be made.
int16_t CreateOffscreenArea(Handle* area);
// The application's event method hears of the area's pending action when
// the action mask asks for it: (area, 1 << (code - 1), table, field).
// Whether it was reported.
bool ReportAreaAction(ChartArea* area);
// The area's document from a field's value: a picture with the private
// block (17 when it has none), the hot links it publishes registered.
OSErr LoadFromFieldValue(ChartArea* area, Handle value);
// The hot link of an area by its key (names compared without case); its
// objects' picture, or -1 without such a hot link or objects.
intptr_t PictureOfHotLink(ChartArea* area, const uint8_t* key);
