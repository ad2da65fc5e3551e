/*
 * Drags a bar's outline over its host and works out which drop zone the mouse is in. The host
 * fills in the shapes, zones and starting zone after construction, runs the tracking, then reads
 * zone and the last host point to place the bar. Each move draws the frame twice, first in its old
 * state and then in its new one.
 */
#include "framework/views/docking/DockDragTracker.h"

#include "framework/graphics/GraphicsPort.h"
#include "framework/views/View.h"
#include "framework/views/docking/DockHostView.h"
#include "framework/views/toolbars/Toolbars.h"

namespace {
constexpr int32_t kDockCursor = 9001;

// The right and bottom edges lie outside, so an empty rectangle contains no point.
bool Contains(const RectShape& rect, int32_t h, int32_t v) {
    return h >= rect.x && h < rect.x + rect.width && v >= rect.y && v < rect.y + rect.height;
}
}  // namespace

DockDragTracker::DockDragTracker(DockHostView* host, const EventRecord& event, ToolBarControl* bar)
    : MouseTracker(host, event), host_(host) {
    outline = RectShape(bar->locationH - 2, bar->locationV - 2, bar->width, bar->height);
    hostH = event.x;
    hostV = event.y;
    inside = true;
    SetClipArea(kClipMainClient);
}

void DockDragTracker::Begin(GraphicsPort* port) {
    SetTrackingCursor(kDockCursor);
    port->SetPenMode(2);
    port->SetPenColor(10);
    port->SetPenPattern(3);
}

void DockDragTracker::DrawFeedback(GraphicsPort* port, bool) {
    port->SetPenWidth(zone != 0 ? 1 : 4);
    port->FrameRectShape(outline);
}

void DockDragTracker::TrackMove(GraphicsPort* port, Pane*, Pane* newPane, int32_t dh, int32_t dv) {
    // Has to come before outline or zone changes: DrawFeedback ignores its erase flag, so only the
    // same frame at the same pen width covers the old one.
    DrawFeedback(port, true);
    // The point in the host: the offset in the pane under the mouse plus
    // each location up the chain.
    int32_t h = 0, v = 0;
    Pane* under = GetPaneUnderMouse(&h, &v);
    if (!under) under = newPane;
    inside = false;
    for (Pane* pane = under; pane; pane = pane->superview) {
        if (pane == host_) {
            inside = true;
            break;
        }
        h += pane->locationH;
        v += pane->locationV;
    }
    uint8_t newZone = 0;
    if (inside) {
        hostH = h;
        hostV = v;
        // Zones can overlap at the corners: the current one is kept while the mouse stays in it,
        // otherwise the first match in list order wins.
        if (zone != 0 && zone <= zones.size() && Contains(zones[zone - 1], h, v)) {
            newZone = zone;
        } else {
            for (size_t n = 0; n < zones.size() && newZone == 0; ++n)
                if (Contains(zones[n], h, v)) newZone = uint8_t(n + 1);
        }
    }
    outline.x += dh;
    outline.y += dv;
    if (newZone != zone) {
        const RectShape* shape = &floatingOutline;
        if (newZone != 0) {
            const RectShape& area = zones[newZone - 1];
            shape = area.width > area.height ? &horizontalOutline : &verticalOutline;
        }
        outline.width = shape->width;
        outline.height = shape->height;
        zone = newZone;
    }
    DrawFeedback(port, false);
}

void DockDragTracker::Finish(GraphicsPort* port, Pane*) {
    port->SetPenMode(0);
    port->SetPenPattern(6);
    SetTrackingCursor(0);
}
