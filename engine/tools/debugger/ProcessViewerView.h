// The process viewer as a view of the framework, hosted on a form's area
// (the explorer's process page "vZoneScript", or the viewer's own dialog):
// a docking view whose content is a table of the processes. Each process
// has its line (20 pixels: disclosure mark, state icon, number and name,
// state and time used) and a detail line (0 or 50 pixels) holding two panes
// of its own, the graph of its processor use and the gauge of its share of
// the last second. The view samples at its idle time; resting the pointer
// on a graph or gauge shows the state there as a help tip, and a click in
// a graph follows the pointer with a label naming the state under it.
#pragma once

#include "engine/tools/debugger/ProcessViewer.h"
#include "framework/views/MouseTracker.h"
#include "framework/views/docking/DockingView.h"
#include "framework/views/scrolling/Scroller.h"
#include "framework/views/tables/TableView.h"

#include <functional>
#include <string>
#include <vector>

class GraphicsPort;
class ProcessViewerView;

// Draws the viewer into a framework port (pane coordinates).
class PortCanvas final : public ViewerCanvas {
public:
    explicit PortCanvas(GraphicsPort* port) : port_(port) {}
    void SetColor(const RGBColor& color) override;
    void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void Text(const uint8_t* text, int32_t h, int32_t v) override;
    int32_t TextWidth(const uint8_t* text) override;

private:
    GraphicsPort* port_;
    uint32_t color_ = 0;
};

// What the graph and the gauge share: their process, and the help tip of
// the pointer resting on them (the state there), shown after the help-tip
// delay and taken away when the pointer leaves or after ten delays.
class CpuPane : public Pane {
public:
    CpuPane(View* superview, ProcessViewerView* viewer, int32_t process);
    void MouseEntered(EventRecord* event) override;
    void MouseMovedWithin(EventRecord* event) override;
    void MouseExited(EventRecord* event) override;
    void Idle(bool busy) override;
    // The state the tip names for a point of the pane.
    virtual int32_t StateAt(int32_t h) = 0;

    ProcessViewerView* viewer;
    int32_t process;
    enum TipState : uint8_t { kTipIdle, kTipArmed, kTipShown, kTipSpent };
    TipState tipState = kTipIdle;
    uint32_t restStart = 0;
    int32_t restH = 0, restV = 0;
    // The text of the last tip shown.
    std::string shownTip;
};

// One process's history: the grid scrolls left by the seconds sampled.
class CpuGraphView final : public CpuPane {
public:
    CpuGraphView(View* superview, ProcessViewerView* viewer, int32_t process);
    void DrawContent(GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override;
    int32_t StateAt(int32_t h) override;

    int32_t scrollOffset = 0;
};

// The share of the last second, titled "CPU Usage".
class CpuUsageView final : public CpuPane {
public:
    CpuUsageView(View* superview, ProcessViewerView* viewer, int32_t process);
    void DrawContent(GraphicsPort* port) override;
    int32_t StateAt(int32_t h) override;
};

// The rows: the process lines drawn, the detail lines holding the panes;
// a click on a mark opens or closes a detail line (all of them with the
// modifier held), elsewhere it selects the process.
class ProcessRowsPane final : public Scroller {
public:
    ProcessRowsPane(View* superview, ProcessViewerView* viewer);
    void DrawContent(GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override;

    ProcessViewerView* viewer;
};

// The table: a vertical scroll bar and three columns (40 pixels, the
// graph, 45 pixels).
class ProcessTableView final : public TableView {
public:
    ProcessTableView(View* superview, ProcessViewerView* viewer);
    ProcessRowsPane* rows;
};

// The label a click in a graph shows (200 by 20 pixels, beside the
// pointer): the state of the sample under the pointer.
class ProcessStateTracker final : public MouseTracker {
public:
    ProcessStateTracker(CpuGraphView* graph, const EventRecord& event);
    void Begin(GraphicsPort* port) override;
    void TrackMove(GraphicsPort* port, Pane* previousPane, Pane* newPane, int32_t dh, int32_t dv) override;
    void Finish(GraphicsPort* port, Pane* paneUnderMouse) override;
    void DrawFeedback(GraphicsPort* port, bool erase) override;
    // The label for a point of the graph.
    void Follow(int32_t h, int32_t v);

    CpuGraphView* graph;
    std::string label;
    int32_t labelH = 0, labelV = 0;
};

class ProcessViewerView final : public DockingView {
public:
    ProcessViewerView(FormDialog* owner, AreaCreationRecord* record);
    ~ProcessViewerView() override;

    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    // Samples when the interval passed (then adds the processes started
    // since and draws the open detail lines again).
    void Idle(bool busy) override;
    // Places the detail panes by the rows' heights and sizes the image.
    void LayOutRows();
    // The model changed its rows (a click): lay out, redraw, tell the owner.
    void RowsChanged();

    ProcessViewerModel model;
    ProcessTableView* table = nullptr;
    std::vector<CpuGraphView*> graphs;
    std::vector<CpuUsageView*> gauges;
    int32_t graphWidth = 0;
    // Told when a click changed the selection or the open lines.
    std::function<void()> onRowsChanged;
    // Cleared when the view goes (the owner's pointer to it).
    ProcessViewerView** backPointer = nullptr;

private:
    void AddDetailPanes();
};

// The state text shown in tips and labels (length-prefixed into a string).
std::string ProcessStateName(int32_t state, bool ended);
