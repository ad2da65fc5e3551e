// The view of an area in its window: the visible rectangle where objects
// are drawn, with the tool row (information box, tool buttons and status
// text) above it, the rulers along it, the scroll bars and the zoom box;
// scrolling, the scroll position remembered for each zoom, fitting the
// page, and drawing the rulers, the zoom box and the status text.
#pragma once

#include "engine/chart/drawing/ObjectDrawing.h"

constexpr int16_t kAreaToolRowHeight = 27;
constexpr int16_t kInfoBoxWidth = 38;
constexpr int16_t kToolButtonSize = 21;
constexpr int16_t kVerticalRulerWidth = 24;
constexpr int16_t kHorizontalRulerHeight = 16;
constexpr int16_t kZoomBoxWidth = 32;
constexpr int16_t kLargestScroll = 4096;
constexpr int16_t kRememberedZooms = 2730;

void ComputeVisibleRect(ChartArea* area);
void ComputeRulerRects(ChartArea* area);
void LayoutToolButtons(ChartArea* area);
void PositionScrollBars(ChartArea* area);
// All of the above after a size or option change.
void RelayoutAreaView(ChartArea* area);
Rect HorizontalRulerRect(const ChartArea* area);
Rect VerticalRulerRect(const ChartArea* area);
Rect StatusTextRect(const ChartArea* area);
Rect ZoomBoxRect(const ChartArea* area);
void SetViewOption(ChartArea* area, int32_t option, bool on);

// The view moved by at most 4096 pixels each way; answers the moves made.
void ScrollAreaBy(ChartArea* area, int16_t* dh, int16_t* dv);
// The zoom that shows the whole page (1.0 when it fits).
Fixed ZoomToFit(ChartArea* area);
// The current position kept under the current zoom (at most 2730 zooms);
// false when it could not be kept.
bool RememberScrollPosition(ChartArea* area);
bool RecallScrollPosition(ChartArea* area, Fixed zoom, int32_t* x, int32_t* y);
// The page's origin as the rulers and the grid count it (units).
int32_t GetAreaOriginH(const ChartArea* area);
int32_t GetAreaOriginV(const ChartArea* area);

// The zoom x 100 with one decimal, a final 0 and a bare separator dropped.
void ZoomBoxText(Fixed zoom, uint8_t* text);
void DrawZoomBox(ChartArea* area);
// Stores the status text and draws it in the list font of the import and
// export editor.
void ShowStatusText(ChartArea* area, const uint8_t* text);
void DrawStatusText(ChartArea* area);
// The major tick spacing (units) and label step, doubled until the ticks
// stand at least 24 pixels apart.
void RulerMajorStep(const ChartArea* area, int32_t* spacing, int32_t* labelStep);
void DrawHorizontalRuler(ChartArea* area, const Rect* rect);
void DrawVerticalRuler(ChartArea* area, const Rect* rect);
void DrawToolRow(ChartArea* area);
// The rulers' position marks (and guide lines) follow the mouse: a mark
// whose rounded pixel changed is drawn again where it was (which removes
// it, in XOR) and drawn at the new place; nothing unless a ruler is shown.
void UpdateRulerMarks(ChartArea* area, Point point, bool mark, bool guide);
// No mark drawn yet.
constexpr int16_t kNoRulerMark = -32768;
