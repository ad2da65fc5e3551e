// Temporary bodies for services of the views and controls that are not built
// yet. Each does the least its callers need and goes when the service is built.
#include "framework/views/Placeholders.h"

#include "framework/views/toolbars/Toolbars.h"

#include <algorithm>

// Placeholder: no docking view exists yet to take the event.
int32_t HandleHostedAreaEvent(Pane*, int32_t) { return 0; }

// --- Controls and trackers of the control issues ---
#include "framework/graphics/GraphicsPort.h"

#include <algorithm>

// Placeholder until the divider tracker is built: the bar as the line drag tracker moves it.
DividerTracker::DividerTracker(Pane* pane, const EventRecord& event, int32_t start, int32_t minimum,
                               int32_t maximum, bool horizontal)
    : MouseTracker(pane, event), running_(start), barPosition_(start), minimum_(minimum), maximum_(maximum),
      horizontal_(horizontal) {}

void DividerTracker::Begin(GraphicsPort* port) {
    port->SetFillColor(10);
    port->SetFillPattern(3);
    port->SetPenMode(2);
}

void DividerTracker::DrawFeedback(GraphicsPort* port, bool) {
    Pane* pane = GetTargetPane();
    if (horizontal_)
        port->PaintRect(0, barPosition_, pane->width, 5);
    else
        port->PaintRect(barPosition_, 0, 5, pane->height);
}

void DividerTracker::TrackMove(GraphicsPort* port, Pane*, Pane*, int32_t dh, int32_t dv) {
    int32_t move = horizontal_ ? dv : dh;
    running_ += move;
    if ((barPosition_ <= minimum_ && move < 0) || (barPosition_ >= maximum_ && move > 0)) return;
    int32_t place = std::clamp(running_, minimum_, std::max(minimum_, maximum_));
    if (place == barPosition_) return;
    DrawFeedback(port, true);
    barPosition_ = place;
    DrawFeedback(port, false);
}

void DividerTracker::Finish(GraphicsPort* port, Pane*) {
    port->SetFillPattern(6);
    port->SetPenMode(0);
}

// --- Toolbar item controls of the control issues still to come ---

PlaceholderDescribedControl::PlaceholderDescribedControl(View* superview, ResourceFile* file, ResType type,
                                                         int16_t descriptionId, int32_t commandId)
    : CommandControl(superview, 0), descriptionType(type) {
    BuildFromDescription(file, type, descriptionId, commandId, 60, 20);
}

ProgressBarControl::ProgressBarControl(View* superview, int32_t count) : CommandControl(superview, 0), total(count) {
    SetSize(160, 16, false);
}

void ProgressBarControl::Advance(int32_t delta) {
    int64_t next = int64_t(value) + delta;
    value = int32_t(std::clamp<int64_t>(next, 0, std::max(total, 0)));
}

ToolBarGripControl::ToolBarGripControl(View* superview) : CommandControl(superview, 0) { SetSize(8, 8, false); }

// --- Dock host services toolbars call ---

void DockView(View* host, ToolBarControl* bar, uint8_t area, int32_t h, int32_t v, bool redraw) {
    if (!host || !bar) return;
    bar->SetArea(area);
    bar->SetSize(0, 0, redraw);
    bar->MoveTo(h, v, redraw);
}

void SetBottomBar(View* host, DockBar* bar) {
    if (host && bar) bar->MoveTo(0, host->height - bar->height, false);
}

Pane* CreateCustomItem(View*, View*, GraphicsPort*, ResourceFile*, ResType, int16_t) { return nullptr; }
