/*
 * Shows the process viewer's model as a docked table and keeps it current. On idle the view lets
 * the model sample, shifts the graphs, adds panes for new processes and repaints the rows. The
 * rows pane draws the process lines itself, while each process's graph and gauge are child panes
 * that LayOutRows puts in the gaps between those lines. Everything reads the one model held by the
 * view, so a change to its rows must be followed by a new layout. Resting on a graph or gauge
 * shows a tip with the process state, and pressing on a graph shows a label that follows the
 * pointer.
 */
#include "engine/tools/debugger/ProcessViewerView.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/HelpTips.h"
#include "platform/screen/TickClock.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The graph starts at the first column and the gauge takes the second's width to its right. In a
// view 500 wide the graph gets 399, the gauge runs from 439 to 484, and 16 remain for the bar.
constexpr int32_t kMarkColumn = 40;
constexpr int32_t kGaugeColumn = 45;
// The graph's width is the view's less the other columns and the bar.
constexpr int32_t kOtherColumns = 101;
constexpr int32_t kLabelWidth = 200, kLabelHeight = 20;

uint32_t Ticks() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? environment->GetTicks() : TbxTickCount();
}

// Measured in the ticks that Ticks returns, 30 when there is no environment.
uint32_t HoverDelay() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? uint32_t(environment->GetHoverDelay()) : 30;
}

// Keeps the high byte of each 16-bit component and puts red in the lowest byte: 0xFFFF, 0xFFFF,
// 0xE000 becomes 0xE0FFFF.
uint32_t ColorRef(const RGBColor& color) {
    return uint32_t(color.red >> 8) | uint32_t(color.green >> 8) << 8 | uint32_t(color.blue >> 8) << 16;
}

} // namespace

// The text comes length-prefixed, so 256 bytes hold the longest one: the length byte and 255
// characters.
std::string ProcessStateName(int32_t state, bool ended) {
    uint8_t text[256];
    GetProcessStateText(state, ended, text);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// --- PortCanvas ---

void PortCanvas::SetColor(const RGBColor& color) { color_ = ColorRef(color); }

// The port wants a width and height, not the right and bottom edges. Empty or inverted rectangles
// draw nothing.
void PortCanvas::Fill(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (right <= left || bottom <= top) return;
    port_->SetFillRGB(color_);
    port_->PaintRect(left, top, right - left, bottom - top);
}

void PortCanvas::Text(const uint8_t* text, int32_t h, int32_t v) {
    port_->SetTextRGB(color_);
    port_->MoveTo(h, v, true);
    port_->DrawText(text + 1, text[0], 0);
}

int32_t PortCanvas::TextWidth(const uint8_t* text) { return int32_t(port_->MeasureText(text + 1, text[0], 0)); }

// --- The graph and the gauge ---

CpuPane::CpuPane(View* superview, ProcessViewerView* owner, int32_t number)
    : Pane(superview, nullptr), viewer(owner), process(number) {}

// A tip already shown stays shown, but its time starts afresh.
void CpuPane::MouseEntered(EventRecord* event) {
    Pane::MouseEntered(event);
    if (tipState != kTipShown) tipState = kTipArmed;
    restStart = Ticks();
    restH = event->x;
    restV = event->y;
}

// While a tip is shown, moves update the position but not the start time, so they don't prolong
// it.
void CpuPane::MouseMovedWithin(EventRecord* event) {
    // A tip follows a resting pointer: each move starts the wait again.
    if (tipState == kTipArmed || tipState == kTipSpent) {
        tipState = kTipArmed;
        restStart = Ticks();
    }
    restH = event->x;
    restV = event->y;
}

void CpuPane::MouseExited(EventRecord*) {
    if (tipState == kTipShown)
        if (TipManager* tips = GetTipManager()) tips->SetTipFlag(0);
    tipState = kTipIdle;
}

// An armed pane shows its tip once the pointer has rested for the hover delay. While busy, or
// where no sample is drawn, it stays armed and tries again at the next idle.
void CpuPane::Idle(bool busy) {
    if (tipState == kTipArmed) {
        if (busy || Ticks() - restStart < HoverDelay()) return;
        const int32_t state = StateAt(restH);
        // Tested before the name is made, because this value is negative too and would be named as
        // an ended process.
        if (state == INT32_MIN) return;
        shownTip = ProcessStateName(state, state < 0);
        UnicodeString255 text;
        text.SetFromAnsiText(shownTip.c_str());
        PointShape where(restH, restV);
        if (TipManager* tips = GetTipManager()) tips->ShowTip(&text, this, &where);
        tipState = kTipShown;
    } else if (tipState == kTipShown && Ticks() - restStart > 10 * HoverDelay()) {
        // The time counts from the start of the rest, not from the tip's appearance: with a delay
        // of 30 the tip comes at 30 ticks and goes after 300. Then only a move or a new entry arms
        // the pane again.
        if (TipManager* tips = GetTipManager()) tips->SetTipFlag(0);
        tipState = kTipSpent;
    }
}

CpuGraphView::CpuGraphView(View* superview, ProcessViewerView* owner, int32_t number)
    : CpuPane(superview, owner, number) {}

void CpuGraphView::DrawContent(GraphicsPort* port) {
    PortCanvas canvas(port);
    DrawCpuGraph(canvas, Rect{0, 0, int16_t(height), int16_t(width)}, viewer->model.Samples(process), scrollOffset);
}

// Must use the same rectangle as DrawContent, or the state named would not belong to the sample
// drawn under the pointer.
int32_t CpuGraphView::StateAt(int32_t h) {
    return StateAtGraphPoint(Rect{0, 0, int16_t(height), int16_t(width)}, viewer->model.Samples(process), h);
}

bool CpuGraphView::HandleMouseDown(EventRecord* event) {
    ProcessStateTracker tracker(this, *event);
    // Sets the label for the pressed point itself; otherwise it would stay empty until the first
    // TrackMove.
    tracker.Follow(event->x, event->y);
    tracker.Track();
    return true;
}

CpuUsageView::CpuUsageView(View* superview, ProcessViewerView* owner, int32_t number)
    : CpuPane(superview, owner, number) {
    SetTitleFromText("CPU Usage");
}

void CpuUsageView::DrawContent(GraphicsPort* port) {
    PortCanvas canvas(port);
    const ProcessViewerModel& model = viewer->model;
    DrawCpuGauge(canvas, Rect{0, 0, int16_t(height), int16_t(width)}, model.LastTicks(process), model.AllTicks(),
                 model.Peak(process));
}

// The gauge has no time axis, so the column is ignored and the state on the process line is used.
// Row 2n - 1 lies at index 2n - 2: process 3 is at index 4.
int32_t CpuUsageView::StateAt(int32_t) {
    return viewer->model.rows[size_t(2 * process - 2)].lastState;
}

// --- The tracker ---

ProcessStateTracker::ProcessStateTracker(CpuGraphView* target, const EventRecord& event)
    : MouseTracker(target, event), graph(target) {}

void ProcessStateTracker::Begin(GraphicsPort*) {}

// Where no sample is drawn the label becomes empty, and DrawFeedback then draws nothing. The label
// sits 12 pixels right of the pointer and is centred on it vertically: at v 50 it spans 40 to 60.
void ProcessStateTracker::Follow(int32_t h, int32_t v) {
    const int32_t state = graph->StateAt(h);
    label = state == INT32_MIN ? std::string() : ProcessStateName(state, state < 0);
    labelH = h + 12;
    labelV = v - kLabelHeight / 2;
}

void ProcessStateTracker::TrackMove(GraphicsPort*, Pane*, Pane*, int32_t, int32_t) {
    int32_t h = 0, v = 0;
    GetCurrentPoint(&h, &v, 0);
    Follow(h, v);
}

void ProcessStateTracker::Finish(GraphicsPort*, Pane*) { graph->Refresh(false); }

// The label is painted over the graph, so erasing it means having the graph repaint.
void ProcessStateTracker::DrawFeedback(GraphicsPort* port, bool erase) {
    if (erase) {
        graph->Refresh(true);
        return;
    }
    if (label.empty() || !port) return;
    PortCanvas canvas(port);
    canvas.SetColor(RGBColor{0xFFFF, 0xFFFF, 0xE000});
    canvas.Fill(labelH, labelV, labelH + kLabelWidth, labelV + kLabelHeight);
    canvas.SetColor(RGBColor{0, 0, 0});
    uint8_t text[256];
    text[0] = uint8_t(std::min<size_t>(label.size(), 255));
    std::memcpy(text + 1, label.data(), text[0]);
    canvas.Text(text, labelH + 4, labelV + 14);
}

// --- The rows and the table ---

ProcessRowsPane::ProcessRowsPane(View* superview, ProcessViewerView* owner) : Scroller(superview, nullptr), viewer(owner) {
    SetWidthFollowsFrame(true);
}

void ProcessRowsPane::DrawContent(GraphicsPort* port) {
    PortCanvas canvas(port);
    const ProcessViewerModel& model = viewer->model;
    canvas.SetColor(RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    // Covers the larger of frame and image, so the space below a short table is cleared as well.
    canvas.Fill(0, 0, std::max(width, imageWidth), std::max(height, imageHeight));
    int32_t v = 0;
    for (int32_t n = 1; n <= model.ProcessesShown(); ++n) {
        DrawProcessLine(canvas, model, n, Rect{int16_t(v), 0, int16_t(v + kProcessLineHeight), int16_t(width)},
                        viewer->graphWidth);
        // Skips the detail line, which the child panes draw. This step must match the one in
        // LayOutRows.
        v += kProcessLineHeight + model.RowHeight(2 * n);
    }
}

bool ProcessRowsPane::HandleMouseDown(EventRecord* event) {
    // Uses the image height where it exceeds the frame, so that rows further down can be hit too.
    // The command key opens or closes every detail line.
    const Rect area{0, 0, int16_t(std::max(height, imageHeight)), int16_t(width)};
    if (!viewer->model.Click(area, Point{int16_t(event->y), int16_t(event->x)}, event->command != 0)) return false;
    viewer->RowsChanged();
    return true;
}

ProcessTableView::ProcessTableView(View* superview, ProcessViewerView* owner)
    : TableView(superview, true, false, false, false) {
    rows = new ProcessRowsPane(this, owner);
    SetScrolledPane(rows, true);
}

// --- The view ---

ProcessViewerView::ProcessViewerView(FormDialog* owner, AreaCreationRecord* record)
    : DockingView(owner, nullptr, record) {
    // Needed before LayOutRows, just as the table must exist before AddDetailPanes puts panes into
    // its rows.
    graphWidth = std::max<int32_t>(width - kOtherColumns, 60);
    table = new ProcessTableView(this, this);
    SetContentPane(table);
    AddDetailPanes();
    LayOutRows();
}

ProcessViewerView::~ProcessViewerView() {
    // Cleared only while it still points here, so a pointer since set to another view survives.
    if (backPointer && *backPointer == this) *backPointer = nullptr;
}

// Starts after the panes already made, so repeated calls add only what is missing. Index n - 1
// stays process n because the model never removes rows. Call it before LayOutRows whenever the
// model has grown, since that indexes both vectors up to ProcessesShown.
void ProcessViewerView::AddDetailPanes() {
    for (int32_t n = int32_t(graphs.size()) + 1; n <= model.ProcessesShown(); ++n) {
        graphs.push_back(new CpuGraphView(table->rows, this, n));
        gauges.push_back(new CpuUsageView(table->rows, this, n));
    }
}

// With process 1 open and process 2 closed, the first panes lie at 20, the second line at 70, the
// hidden second panes at 90, and the image is 90 high.
void ProcessViewerView::LayOutRows() {
    if (!table) return;
    int32_t v = 0;
    for (int32_t n = 1; n <= model.ProcessesShown(); ++n) {
        v += kProcessLineHeight;
        const bool open = model.RowHeight(2 * n) > 0;
        CpuGraphView* graph = graphs[size_t(n - 1)];
        CpuUsageView* gauge = gauges[size_t(n - 1)];
        graph->MoveTo(kMarkColumn, v, false);
        graph->SetSize(graphWidth, kOpenDetailHeight, false);
        gauge->MoveTo(kMarkColumn + graphWidth, v, false);
        gauge->SetSize(kGaugeColumn, kOpenDetailHeight, false);
        graph->SetVisible(open);
        gauge->SetVisible(open);
        v += model.RowHeight(2 * n);
    }
    table->rows->SetImageSize(-1, v, false, true);
}

void ProcessViewerView::RowsChanged() {
    LayOutRows();
    Refresh(false);
    // Called last, so the receiver finds the new layout in place.
    if (onRowsChanged) onRowsChanged();
}

void ProcessViewerView::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    DockingView::SetSize(newWidth, newHeight, redraw);
    graphWidth = std::max<int32_t>(newWidth - kOtherColumns, 60);
    LayOutRows();
}

void ProcessViewerView::Idle(bool busy) {
    DockingView::Idle(busy);
    // Read before Refresh, which moves lastRefresh on; the difference gives the seconds to scroll.
    const uint32_t before = model.lastRefresh;
    if (!model.Refresh(TbxTickCount())) return;
    // The grids move left by the seconds sampled.
    const int32_t seconds = std::max<int32_t>(int32_t((model.lastRefresh - before) / 60), 1);
    // 130 ticks count as 2 seconds, and a shift is at least 1.
    for (CpuGraphView* graph : graphs) graph->scrollOffset += seconds;
    // Processes started since get their panes; the lines show the new
    // states and times, the open detail lines the new samples.
    const size_t shown = graphs.size();
    AddDetailPanes();
    if (graphs.size() != shown) LayOutRows();
    table->rows->Refresh(false);
}
