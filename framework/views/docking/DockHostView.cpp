#include "framework/views/docking/DockHostView.h"

#include "framework/foundation/FrameworkProcesses.h"
#include "framework/foundation/LinkedList.h"
#include "framework/foundation/ProcessMessage.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/WindowView.h"
#include "framework/views/docking/DockDragTracker.h"
#include "framework/views/docking/ToolbarEditorDialog.h"
#include "framework/views/toolbars/Toolbars.h"

#include <algorithm>

namespace {

constexpr int32_t kDockingViewClass = int32_t(MakeFourCharCode("PLUG"));
// The least of a bar that stays inside the host at its far edge.
constexpr int32_t kKeptInside = 30;
// A bar that overlaps an earlier one by less than this moves beside it.
constexpr int32_t kSideBySide = 16;
// The floating window's title bar above the bar.
constexpr int32_t kTitleHeight = 14;

int32_t FarEdgeLimit(int32_t hostLength) { return hostLength < kKeptInside + 1 ? 0 : hostLength - kKeptInside; }

// Moves a bar while the host lays out: the host refreshes itself whole at
// the end, so the bar draws nothing now, and a bar in place is left alone
// (unless it stretches: its move takes the host's width).
void PlaceBar(ToolBarControl* bar, int32_t h, int32_t v) {
    if (h != bar->locationH || v != bar->locationV || bar->stretches) bar->MoveTo(h, v, false);
}

}  // namespace

DockHostView::DockHostView(View* superview) : View(superview, nullptr) {}

DockHostView::~DockHostView() {
    for (ToolBarControl* bar : std::vector<ToolBarControl*>(floatingBars)) bar->EndFloating();
    topBars.clear();
    bottomBars.clear();
    leftBars.clear();
    rightBars.clear();
    floatingBars.clear();
    buttonMenuBar = nullptr;
    bottomBar = nullptr;
    contentPane = nullptr;
    if (hostProcess) EndProcess();
}

DockHostView* DockHostView::From(View* view) {
    if (!view) return nullptr;
    int32_t code = view->GetClassCode();
    return code == kClassCode || code == kDockingViewClass ? static_cast<DockHostView*>(view) : nullptr;
}

Pane* DockHostView::CreateCustomItem(View*, GraphicsPort*, ResourceFile*, ResType, int16_t) { return nullptr; }

std::vector<ToolBarControl*>& DockHostView::AreaList(uint8_t area) {
    switch (area) {
    case kDockLeft: return leftBars;
    case kDockTop: return topBars;
    case kDockRight: return rightBars;
    case kDockBottom: return bottomBars;
    default: return floatingBars;
    }
}

void DockHostView::RemoveSubview(Pane* pane) {
    View::RemoveSubview(pane);
    // A bar deleted or moved to another view leaves its area too.
    for (auto* list : {&topBars, &bottomBars, &leftBars, &rightBars, &floatingBars})
        list->erase(std::remove(list->begin(), list->end(), static_cast<ToolBarControl*>(static_cast<Pane*>(pane))),
                    list->end());
    if (pane == reinterpret_cast<Pane*>(bottomBar)) bottomBar = nullptr;
    if (pane == contentPane) contentPane = nullptr;
    if (pane == reinterpret_cast<Pane*>(buttonMenuBar)) buttonMenuBar = nullptr;
}

// --- Content and bottom bar ---

// Closes and deletes the pane the slot holds, unless it is the new one.
template <typename Kind>
void ReplacePane(Kind*& slot, Kind* pane) {
    if (slot && slot != pane) {
        Kind* old = slot;
        old->Close();
        delete old;
    }
    slot = pane;
}

void DockHostView::SetContentPane(Pane* pane) {
    ReplacePane(contentPane, pane);
    LayoutContent();
}

void DockHostView::SetBottomBar(DockBar* bar) {
    ReplacePane(bottomBar, bar);
    LayoutDocks();
}

// --- Bars ---

ToolBarControl* DockHostView::FindBarById(int32_t barId) {
    for (auto* list : {&topBars, &bottomBars, &leftBars, &rightBars, &floatingBars})
        for (ToolBarControl* bar : *list)
            if (int16_t(bar->id) == int16_t(barId)) return bar;
    return nullptr;
}

bool DockHostView::IsBarVisibleById(int32_t barId) {
    ToolBarControl* bar = FindBarById(barId);
    return bar && bar->savedVisibility;
}

int32_t DockHostView::HasDockedItems() {
    return int32_t(topBars.size() + bottomBars.size() + leftBars.size() + rightBars.size() + floatingBars.size()) +
           (bottomBar ? 1 : 0);
}

int32_t DockHostView::CountCustomisableItems() {
    return int32_t(leftBars.size() + topBars.size() + rightBars.size()) - (bottomBar ? 1 : 0) -
           (buttonMenuBar ? 1 : 0);
}

void DockHostView::SetBarsPlain(bool flag) {
    plainDrawing = flag ? 1 : 0;
    for (int32_t n = 1; Pane* pane = GetSubview(n); ++n) {
        if (pane == contentPane) continue;
        if (pane == reinterpret_cast<Pane*>(bottomBar)) {
            bottomBar->SetPlain(flag);
            continue;
        }
        if (pane->IsContainer()) static_cast<ToolBarControl*>(pane)->SetPlain(flag);
    }
}

void DockHostView::DockView(ToolBarControl* bar, uint8_t area, int32_t h, int32_t v, bool layoutNow) {
    if (!bar) return;
    if (area >= kDockLeft && area <= kDockBottom) {
        bar->SetArea(area);
        bar->SetSize(0, 0, false);
    }
    if (area == kDockFloating) {
        bar->MakeFloating(h, v);
        floatingBars.push_back(bar);
    } else if (area <= kDockBottom) {
        std::vector<ToolBarControl*>& list = AreaList(area);
        if (h == kAppendToArea && v == kAppendToArea) {
            bar->MoveTo(0, 0, false);
            list.push_back(bar);
        } else {
            bar->MoveTo(h, v, false);
            auto comesAfter = [&](ToolBarControl* other) {
                switch (area) {
                case kDockLeft: return other->locationH > bar->locationH;
                case kDockTop: return other->locationV > bar->locationV;
                case kDockRight: return other->locationH + other->width < bar->locationH + bar->width;
                default: return other->locationV + other->height < bar->locationV + bar->height;
                }
            };
            list.insert(std::find_if(list.begin(), list.end(), comesAfter), bar);
        }
    }
    if (layoutNow)
        LayoutDocks();
    else
        layoutPending = 1;
}

void DockHostView::RemoveBarFromArea(ToolBarControl* bar, bool layoutNow) {
    if (!bar) return;
    if (bar->floatingWindow) bar->EndFloating();
    for (auto* list : {&topBars, &bottomBars, &leftBars, &rightBars, &floatingBars})
        list->erase(std::remove(list->begin(), list->end(), bar), list->end());
    if (layoutNow)
        LayoutDocks();
    else
        layoutPending = 1;
}

// --- Process ---

EngineProcessVariant* DockHostView::GetProcess() {
    if (hostProcess) return hostProcess;
    UnicodeString255 name;
    if (title) name.CopyFrom(title);
    if (name.GetLength() == 0) name.SetFromAnsiText("Dock host");
    hostProcess = new EngineProcessVariant(this, &name);
    hostProcess->Start();
    return hostProcess;
}

void DockHostView::EndProcess() {
    if (!hostProcess) return;
    EngineProcessVariant* process = hostProcess;
    hostProcess = nullptr;
    process->Abort();
    // What the windows asked for and nobody answered still reaches the
    // host's owner; a closed window's request has nothing left to do.
    while (ProcessMessage* message = process->TakeNextMessage()) {
        int32_t code, target;
        intptr_t data;
        message->GetFields(&code, &target, &data);
        if (code != -994 && superview) superview->HandleMessage(reinterpret_cast<Pane*>(data), code, target);
        message->SetAnswer(0);
    }
    delete process;
}

void DockHostView::Idle(bool) {
    // The process lives as long as it owns a floating window; what is left
    // queued in it goes to the host's owner as it ends.
    if (hostProcess && floatingBars.empty()) EndProcess();
}

void DockHostView::PropagateIdle(bool flag) {
    View::PropagateIdle(flag);
    if (layoutPending) LayoutDocks();
}

// --- Pane behaviour ---

void DockHostView::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    View::SetSize(newWidth, newHeight, redraw);
    LayoutDocks();
}

void DockHostView::SetVisible(bool flag) {
    if (bool(visible) == flag) return;
    if (hostProcess) hostProcess->ShowWindows(flag);
    View::SetVisible(flag);
    if (flag && layoutDeferred) {
        layoutDeferred = 0;
        LayoutDocks();
    }
}

bool DockHostView::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    if (code == 33) return CustomiseToolbars();
    return View::HandleMessage(sender, code, argument);
}

void DockHostView::DrawContent(GraphicsPort* port) {
    if (plainDrawing) return;
    port->DrawStandardElement(0, 0, 0, 0, width, height, nullptr, 0);
    port->DrawStandardElement(17, 0, 0, 0, width, height, nullptr, 0);
    if (HasDockedItems() != 0)
        port->DrawStandardElement(4, 0, leftExtent, topExtent, width - rightExtent - leftExtent,
                                  height - bottomExtent - topExtent, nullptr, 0);
    if (bottomBarHeight != bottomExtent)
        port->DrawStandardElement(1, 0, -2, height - bottomBarHeight, width + 4, 0, nullptr, 0);
}

// --- Layout ---

void DockHostView::LayoutDocks() {
    if (!IsVisible()) {
        layoutDeferred = 1;
        return;
    }
    int32_t grow = 0;
    if (WindowView* window = GetWindowView(); window && window->IsResizable()) grow = 17;
    bottomBarHeight = topExtent = bottomExtent = leftExtent = rightExtent = 0;

    Pane* foot = reinterpret_cast<Pane*>(bottomBar);
    if (foot && foot->visible) {
        bottomBarHeight = foot->height;
        foot->MoveTo(0, height - foot->height, false);
        foot->SetSize(width, foot->height, false);
        grow = 0;
    } else {
        foot = nullptr;
    }

    // Each bar's place is worked out on a box and the bar moved once.
    // The kept boxes' room is borrowed, so that a layout started from
    // within this one works on boxes of its own.
    using Box = PlacedBox;
    std::vector<Box> placed = std::move(placed_);
    auto layoutArea = [&](std::vector<ToolBarControl*>& list, auto&& place) {
        placed.clear();
        for (ToolBarControl* bar : list) {
            if (!bar->visible) continue;
            // A stretching bar takes the host's width before it is placed.
            if (bar->stretches && (bar->area == kDockTop || bar->area == kDockBottom) && bar->width != width)
                bar->MoveTo(0, bar->locationV, false);
            Box box{bar, bar->locationH, bar->locationV, bar->width, bar->height};
            place(box);
            if (bar->stretches && (bar->area == kDockTop || bar->area == kDockBottom)) box.h = 0;
            PlaceBar(bar, box.h, box.v);
            placed.push_back(box);
        }
    };
    auto farEdge = [&](Box& box) {
        if (box.h > width - kKeptInside) box.h = FarEdgeLimit(width);
    };

    // A bar in a row goes right of an earlier one it overlaps by less than
    // 16 pixels, else past it: below at the top, above at the bottom.
    auto besideInRow = [&](Box& box, bool downwards) {
        for (const Box& earlier : placed) {
            if (!earlier.Touches(box)) continue;
            if (earlier.h + earlier.width - box.h < kSideBySide)
                box.h = earlier.h + earlier.width + 1;
            else
                box.v = downwards ? earlier.v + earlier.height : earlier.v - box.height;
        }
    };

    // Top: rows from the top edge, kept inside the width.
    int32_t row = 0;
    layoutArea(topBars, [&](Box& box) {
        box.v = row;
        farEdge(box);
        if (box.h < 0) box.h = 0;
        besideInRow(box, true);
        topExtent = std::max(topExtent, box.v + box.height);
        row = std::max(row, box.v);
    });

    // Bottom: rows upwards from the bottom bar.
    int32_t offset = bottomBarHeight;
    bottomExtent = bottomBarHeight;
    layoutArea(bottomBars, [&](Box& box) {
        box.v = height - box.height - offset;
        if (grow) {
            if (box.h + box.width > width - grow) box.h = width - grow - box.width;
        } else {
            farEdge(box);
        }
        if (box.h < 0) box.h = 0;
        besideInRow(box, false);
        bottomExtent = std::max(bottomExtent, height - box.v);
        offset = std::max(offset, height - (box.v + box.height));
    });

    // Sides: columns between the top and bottom bands.
    auto sides = [&](Box& box, bool leftSide) {
        if (box.v > height - bottomExtent - kKeptInside) box.v = height - bottomExtent - kKeptInside;
        if (box.v < topExtent) box.v = topExtent;
        for (const Box& earlier : placed) {
            if (!earlier.Touches(box)) continue;
            if (earlier.v + earlier.height - box.v < kSideBySide)
                box.v = earlier.v + earlier.height + 1;
            else
                box.h = leftSide ? earlier.h + earlier.width : earlier.h - box.width;
        }
    };
    int32_t column = 0;
    layoutArea(leftBars, [&](Box& box) {
        box.h = column;
        sides(box, true);
        leftExtent = std::max(leftExtent, box.h + box.width);
        column = std::max(column, box.h);
    });
    column = 0;
    layoutArea(rightBars, [&](Box& box) {
        box.h = width - box.width - column;
        // The grow box takes the corner when nothing runs along the foot.
        if (grow && bottomExtent == 0 && box.v + box.height > height - grow) box.v = height - grow - box.height;
        sides(box, false);
        rightExtent = std::max(rightExtent, width - box.h);
        column = std::max(column, width - (box.width + box.h));
    });

    // The stacking: left, right, top and bottom bars, then the bottom bar
    // on top of everything; put right only when it is not so already.
    if (!BarsStackedInOrder(foot)) {
        for (auto* list : {&leftBars, &rightBars, &topBars, &bottomBars})
            for (Pane* pane : *list) View::RemoveSubview(pane);
        if (foot) View::RemoveSubview(foot);
        for (auto* list : {&leftBars, &rightBars, &topBars, &bottomBars})
            for (Pane* pane : *list) View::AddSubview(pane);
        if (foot) View::AddSubview(foot);
    }
    placed_ = std::move(placed);
    layoutPending = 0;
    LayoutContent();
    Refresh(false);
}

bool DockHostView::BarsStackedInOrder(Pane* foot) {
    // From the top of the stack down, in one pass over the subview list.
    LinkedList::Cell* cell = subviews->LastCell();
    auto next = [&](Pane* pane) {
        if (!cell || reinterpret_cast<Pane*>(cell->item) != pane) return false;
        cell = cell->previous;
        return true;
    };
    if (foot && !next(foot)) return false;
    for (auto* list : {&bottomBars, &topBars, &rightBars, &leftBars})
        for (auto bar = list->rbegin(); bar != list->rend(); ++bar)
            if (!next(*bar)) return false;
    return true;
}

void DockHostView::LayoutContent() {
    if (!contentPane) return;
    if (HasDockedItems() != 0) {
        auto refreshAround = [](Pane* pane) {
            pane->RefreshRect(-2, -2, pane->width + 4, pane->height + 4, false);
        };
        refreshAround(contentPane);
        contentPane->MoveTo(leftExtent, topExtent, false);
        contentPane->SetSize(width - rightExtent - leftExtent, height - bottomExtent - topExtent, false);
        refreshAround(contentPane);
    } else {
        contentPane->MoveTo(0, 0, false);
        contentPane->SetSize(width, height, false);
    }
}

// --- Dragging a bar ---

void DockHostView::TrackDockDrag(ToolBarControl* bar, const EventRecord& event) {
    if (!bar) return;
    EventRecord start = event;
    start.x += bar->locationH;
    start.y += bar->locationV;

    ToolbarSize floating = bar->GetPreferredFloatingSize();
    int32_t innerWidth = width - rightExtent - leftExtent, innerHeight = height - bottomExtent - topExtent;
    int32_t horizontalThickness = bar->GetHorizontalThickness(), verticalThickness = bar->GetVerticalThickness();

    PropagateIdle(true);
    DockDragTracker tracker(this, start, bar);
    tracker.floatingOutline = RectShape(0, 0, floating.width, floating.height + kTitleHeight);
    tracker.horizontalOutline =
        RectShape(0, 0, std::min(innerWidth, bar->GetHorizontalLength()), horizontalThickness);
    tracker.verticalOutline = RectShape(0, 0, verticalThickness, std::min(innerHeight, bar->GetVerticalLength()));
    tracker.zones = {
        RectShape(0, topExtent, verticalThickness + leftExtent, innerHeight),
        RectShape(0, 0, width, topExtent + horizontalThickness),
        RectShape(width - rightExtent - verticalThickness, topExtent, verticalThickness + rightExtent, innerHeight),
        RectShape(0, height - bottomExtent - horizontalThickness, width, bottomExtent + horizontalThickness),
    };
    tracker.zone = bar->area <= kDockBottom ? bar->area : uint8_t(kDockFloating);
    tracker.Track();

    int32_t pressH = start.x - bar->locationH, pressV = start.y - bar->locationV;
    int32_t newH, newV;
    if (tracker.zone != kDockFloating) {
        newH = tracker.hostH - pressH;
        newV = tracker.hostV - pressV;
        if (newH == bar->locationH && newV == bar->locationV && tracker.zone == bar->area) return;
    } else {
        // The floating window goes on the screen, its title bar above the
        // outline.
        tracker.GetCurrentPoint(&newH, &newV, 3);
        newH -= pressH;
        newV -= pressV + kTitleHeight;
    }
    uint8_t zone = tracker.zone;
    RemoveBarFromArea(bar, false);
    DockView(bar, zone, newH - 2, newV - 2, true);
}

bool DockHostView::CustomiseToolbars() { return RunToolbarCustomisation(this); }
