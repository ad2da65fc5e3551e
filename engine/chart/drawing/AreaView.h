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
// One option on or off (both scroll bars, both rulers go together); the
// menu band is only kept outside the editor window.
void SetViewOption(ChartArea* area, int32_t option, bool on);
// Every option applied again (after a document is read).
void ApplyAreaViewOptions(ChartArea* area);
// Menu 18: items 1 to 5 switch the menu band, tool buttons, information
// box, scroll bars and rulers.
void HandleViewMenu(ChartArea* area, int16_t item);
// The view origin at the visible rectangle's top-left.
void RecomputeViewOrigin(ChartArea* area);
// Two hidden scroll bars (values 0, range 0 to 10; vertical 1, horizontal 2).
void CreateScrollBars(ChartArea* area, WindowPtr window);
// Each bar's range: half the page's excess over the view in steps of 8
// pixels either way; its value where the view stands on the page.
void SetScrollBarRanges(ChartArea* area);
// The thumb scrolls by its change; the arrows by 32 pixels, the page
// parts by the view, as long as the button is held.
void TrackScrollBar(ChartArea* area, Handle control, int16_t part, Point point);
// Shows the units point (x, y) at the view's top-left (or its centre),
// kept on the page where the page is the larger; direct redraws the view.
void ScrollToPosition(ChartArea* area, bool direct, bool centre, int32_t x, int32_t y);
// A point outside the view scrolls 32 pixels its way, within the bars.
void AutoScroll(ChartArea* area, Point point);
// Switches to a zoom: the current position is kept under the current zoom,
// the new zoom's kept position comes back, or else the point stays put.
void RestoreZoom(ChartArea* area, Point about, Fixed zoom);

// A zoom change of the editor or of an area in a form: the area marked
// changed; away from 100 % the arrow tool replaces text editing and the
// text tool; the zoom applied with the position remembered for it (else
// about the view's centre, or the point); the text tool enabled only at
// 100 %; whether the zoom shows the whole page noted (settings byte 103).
void SetEditorZoom(ChartArea* area, bool keepCentre, Point point, Fixed zoom);
// The zoom that shows the whole page, about the view's centre.
void ZoomToFitPage(ChartArea* area);
// The zoom box's steps (12.5 % to 800 %): the next one above (in) or below
// the zoom.
Fixed NextZoomStep(Fixed zoom, bool in);
// A press on the zoom box, tracked inverted; let go over it, it zooms in
// one step, out with Option, to the whole page with Shift.
void ClickZoomBox(ChartArea* area, Point point, uint16_t modifiers);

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

// The nearest grid point counted from the rulers' zero point; a view point
// in units, snapped when the area snaps to the grid.
void SnapPointToGrid(ChartArea* area, int32_t* h, int32_t* v);
UnitsPoint ViewPointToUnits(ChartArea* area, Point point);

// The tool row's buttons: the current one drawn pressed, disabled ones
// greyed; the enabled button under a point, else -1.
void SelectTool(ChartArea* area, int16_t tool);
void EnableTool(ChartArea* area, int16_t tool, bool on);
void DrawAllTools(ChartArea* area);
int16_t HitTool(const ChartArea* area, Point point);

// Redraws what lies in a view rectangle: the page, its objects, the text
// being edited, the handles and the rulers it meets.
void UpdateAreaRegion(ChartArea* area, const Rect* rect);
// On each mouse move: tool, information box and chart tips and status
// texts; a tip waits 20 ticks over its rectangle before it is shown.
void TrackMouseTips(ChartArea* area, Point point);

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
