/*
 * Draws and moves the bar shown while a divider is dragged. The feedback start sets an
 * exclusive-or pen, each effective move paints the bar at its old place and again at the new one,
 * and the feedback end restores the pen. The raw travel is kept apart from the limited position.
 */
#include "framework/views/controls/DividerTracker.h"

#include "framework/graphics/GraphicsPort.h"
#include "framework/views/Pane.h"

#include <algorithm>

namespace {

constexpr int32_t kBarThickness = 5;
constexpr int32_t kGreyColor = 10;
constexpr int32_t kCheckerboardPattern = 3;
constexpr int32_t kSolidPattern = 6;
constexpr int16_t kExclusiveOrMode = 2;
constexpr int16_t kCopyMode = 0;

} // namespace

DividerTracker::DividerTracker(Pane* view, const EventRecord& event, int32_t startAt, int32_t low, int32_t high,
                               bool isVertical)
    : MouseTracker(view, event), vertical(isVertical), start(startAt), position(startAt), raw(startAt),
      minimum(low), maximum(high) {
    // Without a view the bar has no length.
    int32_t w = view ? view->width : 0, h = view ? view->height : 0;
    bar = vertical ? RectShape(0, start, w, kBarThickness) : RectShape(start, 0, kBarThickness, h);
}

void DividerTracker::BeginFeedback(GraphicsPort* port) {
    port->SetFillColor(kGreyColor);
    port->SetFillPattern(kCheckerboardPattern);
    port->SetPenMode(kExclusiveOrMode);
}

void DividerTracker::EndFeedback(GraphicsPort* port) {
    port->SetFillPattern(kSolidPattern);
    port->SetPenMode(kCopyMode);
}

void DividerTracker::DrawFeedback(GraphicsPort* port, bool) { port->PaintRectShape(bar); }

void DividerTracker::TrackMove(GraphicsPort* port, Pane*, Pane*, int32_t dh, int32_t dv) {
    int32_t d = vertical ? dv : dh;
    // Counted before any return, so travel beyond a limit is remembered.
    raw += d;
    if ((position <= minimum && d < 0) || (position >= maximum && d >= 1)) return;
    // With a maximum of 200, raw 220 holds the bar at 200; moving back 15 gives 205 and still 200,
    // and 10 more moves it to 195.
    int32_t place = raw < minimum ? minimum : std::min(raw, maximum);
    if (place == position) return;
    // Must paint before bar changes, since only the same rectangle erases the old image.
    DrawFeedback(port, true);
    position = place;
    if (vertical)
        bar.y = position;
    else
        bar.x = position;
    DrawFeedback(port, false);
}
