// Dock hosts: bars laid out along the four edges (side by side or in rows,
// kept inside the host, clear of the grow box), docked in order or
// appended, dragged out to float in a tool window and docked back when that
// window closes, and the customisation that shows and hides bars.
#include "framework/views/docking/DockHostView.h"

#include "framework/views/docking/FloatingToolbarWindow.h"
#include "framework/views/scrolling/tests/PointerScript.h"
#include "framework/views/toolbars/Toolbars.h"
#include "framework/views/toolbars/tests/ToolbarFixture.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <filesystem>
#include <string>

#include <vector>

namespace {

using namespace toolbar_resources;

constexpr ResType kBar = MakeFourCharCode("XBAR");

class DockHosts : public ToolbarFixture {
protected:
    void SetUp() override {
        ToolbarFixture::SetUp();
        host = new DockHostView(commands);
    }
    // A shown bar of the given buttons (grip bit 0x20 in flags), made from
    // 'XBAR' id at (h, v) of area.
    ToolBarControl* Bar(int16_t id, uint8_t area, int32_t h, int32_t v, int buttons, uint8_t flags = 0x80) {
        std::vector<std::pair<const char*, int16_t>> items;
        for (int n = 0; n < buttons; ++n) items.push_back({"XBUT", int16_t(1 + n % 4)});
        Add(kBar, id, BarBytes(area, flags, h, v, items));
        return new ToolBarControl(host, port, file, id);
    }

    DockHostView* host = nullptr;
};

TEST_F(DockHosts, TopBarsOverlappingLittleGoSideBySideElseInRows) {
    // Four buttons: 4 + 96 = 100 wide, 24 high.
    struct Case {
        int32_t secondH;
        int32_t wantH, wantV;
    } cases[] = {
        {90, 101, 0},  // overlaps by 10: right of the first
        {85, 101, 0},  // by 15
        {84, 84, 24},  // by 16: below it
        {0, 0, 24},    // at the same spot
    };
    for (const Case& c : cases) {
        ToolBarControl* first = Bar(200, kDockTop, 0, 0, 4);
        ToolBarControl* second = Bar(201, kDockTop, c.secondH, 0, 4);
        host->LayoutDocks();
        ASSERT_EQ(first->width, 100);
        EXPECT_EQ(first->locationH, 0);
        EXPECT_EQ(second->locationH, c.wantH) << c.secondH;
        EXPECT_EQ(second->locationV, c.wantV) << c.secondH;
        EXPECT_EQ(host->topExtent, c.wantV + 24) << c.secondH;
        delete first;
        delete second;
        EXPECT_TRUE(host->topBars.empty()) << "a deleted bar leaves its area";
    }
}

TEST_F(DockHosts, LayoutStacksLeftRightTopAndBottomBarsAboveTheRestWithTheBottomBarOnTop) {
    ToolBarControl* top = Bar(200, kDockTop, 0, 0, 1);
    ToolBarControl* left = Bar(201, kDockLeft, 0, 0, 1);
    ToolBarControl* bottom = Bar(202, kDockBottom, 0, 0, 1);
    ToolBarControl* right = Bar(203, kDockRight, 0, 0, 1);
    ToolBarControl* secondTop = Bar(204, kDockTop, 0, 0, 1);
    Add(kBar, 300, BarBytes(kDockBottom, 0x80, 0, 0, {{"XBUT", 1}}));
    auto* foot = new DockBar(host, port, file, 300);
    // Made last, the content lies on top until the layout.
    auto* content = new CountingPane(host);
    host->SetContentPane(content);
    auto stack = [&] {
        std::vector<Pane*> panes;
        for (int32_t n = 1; Pane* pane = host->GetSubview(n); ++n) panes.push_back(pane);
        return panes;
    };
    const std::vector<Pane*> want{content, left, right, top, secondTop, bottom, foot};
    host->LayoutDocks();
    EXPECT_EQ(stack(), want);
    // A bar raised out of turn, or the content, goes back at the next layout.
    for (Pane* raised : {static_cast<Pane*>(left), static_cast<Pane*>(content), static_cast<Pane*>(bottom)}) {
        host->View::RemoveSubview(raised);
        host->View::AddSubview(raised);
        host->LayoutDocks();
        EXPECT_EQ(stack(), want);
    }
}

TEST_F(DockHosts, BarsStayInsideTheHostAndClearOfTheGrowBox) {
    // A top bar placed 10 pixels from the right edge moves back to 30.
    ToolBarControl* top = Bar(200, kDockTop, host->width - 10, 0, 1);
    // A right bar in a resizable window with no bottom bar ends 17 pixels
    // above the corner.
    ToolBarControl* right = Bar(201, kDockRight, 0, 280, 3);
    host->LayoutDocks();
    EXPECT_EQ(top->locationH, host->width - 30);
    EXPECT_EQ(right->locationH, host->width - right->width);
    EXPECT_EQ(right->locationV + right->height, host->height - 17);
    EXPECT_EQ(host->rightExtent, right->width);

    // A bottom bar along the foot takes the corner: the grow box moves to it.
    Add(kBar, 300, BarBytes(kDockBottom, 0x80, 0, 0, {{"XBUT", 1}}));
    auto* foot = new DockBar(host, port, file, 300);
    EXPECT_EQ(host->GetBottomBar(), foot);
    EXPECT_EQ(foot->locationV, host->height - foot->height);
    EXPECT_EQ(host->bottomBarHeight, foot->height);
    EXPECT_EQ(host->GetSubview(host->CountSubviews()), foot) << "the bottom bar lies on top";
    // Above the bottom band the right bar keeps its place.
    EXPECT_EQ(right->locationV, host->height - 17 - right->height);

    // The content takes what the bands leave.
    auto* content = new CountingPane(host);
    host->SetContentPane(content);
    EXPECT_EQ(content->locationH, 0);
    EXPECT_EQ(content->locationV, host->topExtent);
    EXPECT_EQ(content->width, host->width - host->rightExtent);
    EXPECT_EQ(content->height, host->height - host->bottomExtent - host->topExtent);
    EXPECT_EQ(host->HasDockedItems(), 3);
}

TEST_F(DockHosts, DockingInsertsInOrderOrAppends) {
    ToolBarControl* a = Bar(200, kDockLeft, 0, 0, 1);
    ToolBarControl* b = Bar(201, kDockLeft, 0, 0, 1);
    ToolBarControl* c = Bar(202, kDockLeft, 0, 0, 1);
    EXPECT_EQ(host->leftBars, (std::vector<ToolBarControl*>{a, b, c}));
    // Placed at h 30: before the first bar further right, none: last.
    host->RemoveBarFromArea(a, false);
    host->DockView(a, kDockLeft, 30, 0, true);
    EXPECT_EQ(host->leftBars, (std::vector<ToolBarControl*>{b, c, a}));
    host->RemoveBarFromArea(b, false);
    host->DockView(b, kDockLeft, kAppendToArea, kAppendToArea, true);
    EXPECT_EQ(host->leftBars, (std::vector<ToolBarControl*>{c, a, b}));
    // Docked at the top, a bar takes the top's shape.
    host->RemoveBarFromArea(c, false);
    host->DockView(c, kDockTop, kAppendToArea, kAppendToArea, true);
    EXPECT_EQ(host->topBars, std::vector<ToolBarControl*>{c});
    EXPECT_EQ(c->area, kDockTop);
    EXPECT_EQ(c->width, 28);
    EXPECT_EQ(c->height, 24);
    EXPECT_EQ(host->FindBarById(201), b);
    EXPECT_TRUE(host->IsBarVisibleById(202));
    EXPECT_FALSE(host->IsBarVisibleById(999));
}

TEST_F(DockHosts, ABarDroppedOverNoZoneFloatsAndClosingItsWindowDocksItBack) {
    ToolBarControl* bar = Bar(200, kDockTop, 40, 0, 4, 0xA0);
    host->LayoutDocks();
    ASSERT_EQ(bar->locationH, 40);
    ASSERT_TRUE(bar->showsGrip);
    // Pressed on its grip and dragged to the middle of the host.
    int32_t sh, sv;
    bar->GetScreenLocation(&sh, &sv);
    EventRecord press = PressAt(4, 6, 1);
    PointerStep steps[] = {{2, Point{int16_t(sv + 6 + 60), int16_t(sh + 4 + 50)}, true},
                           {2, Point{int16_t(sv + 6 + 120), int16_t(sh + 4 + 100)}, true},
                           {2, Point{int16_t(sv + 6 + 120), int16_t(sh + 4 + 100)}, false}};
    EventQueueSetMouse(Point{int16_t(sv + 6), int16_t(sh + 4)});
    EventQueueSetButton(true);
    EventQueueScriptPointer(steps, 3);
    EXPECT_TRUE(bar->HandleMessage(bar->grip, -992, reinterpret_cast<intptr_t>(&press)));
    EventQueueReset();

    ASSERT_NE(bar->floatingWindow, nullptr);
    EXPECT_EQ(host->floatingBars, std::vector<ToolBarControl*>{bar});
    EXPECT_TRUE(host->topBars.empty());
    EXPECT_EQ(bar->area, kDockFloating);
    EXPECT_EQ(bar->previousArea, kDockTop);
    EXPECT_EQ(bar->previousH, 40);
    EXPECT_FALSE(bar->View::IsVisible()) << "the docked bar hides behind its floating copy";
    // The outline followed the mouse from the bar's frame less 2; the
    // window stands 14 pixels above it, on the screen.
    FloatingToolbarWindow* floating = bar->floatingWindow;
    int32_t fh, fv;
    floating->GetScreenLocation(&fh, &fv);
    EXPECT_EQ(fh, sh + 100 - 2);
    EXPECT_EQ(fv, sv + 120 - 14 - 2);
    EXPECT_TRUE(floating->IsVisible());
    EXPECT_EQ(floating->GetWindowTypeCode(), 6);
    // The copy fills the window, without grip.
    auto* copy = static_cast<ToolBarControl*>(floating->GetSubview(1));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->area, kDockFloating);
    EXPECT_EQ(copy->showsGrip, 0);
    EXPECT_EQ(floating->width, copy->width);
    EXPECT_EQ(floating->height, copy->height);
    EXPECT_EQ(copy->CountSubviews(), bar->CountSubviews());

    // Code 32 from the window: docked back where it was (less 1), shown.
    EXPECT_TRUE(floating->HandleMessage(copy, 32, 0));
    EXPECT_EQ(commands->notices, std::vector<int32_t>{-970}) << "the toolbars changed";
    EXPECT_EQ(bar->floatingWindow, nullptr);
    EXPECT_TRUE(host->floatingBars.empty());
    EXPECT_TRUE(host->layoutPending);
    host->PropagateIdle(false);
    EXPECT_EQ(host->topBars, std::vector<ToolBarControl*>{bar});
    EXPECT_EQ(bar->area, kDockTop);
    EXPECT_TRUE(bar->IsVisible());
    EXPECT_EQ(bar->locationH, 39);
    EXPECT_EQ(bar->locationV, 0);
}

TEST_F(DockHosts, CustomisationAppliesTheChecksWhenAccepted) {
    ToolBarControl* a = Bar(200, kDockTop, 0, 0, 2);
    ToolBarControl* b = Bar(201, kDockLeft, 0, 0, 2, 0x00);
    host->LayoutDocks();
    EXPECT_TRUE(a->IsVisible());
    EXPECT_FALSE(b->IsVisible());
    EXPECT_EQ(host->CountCustomisableItems(), 2);
    // With no engine to show the form the run ends as accepted and the
    // checks, as collected, are applied.
    EXPECT_TRUE(host->HandleMessage(nullptr, 33, 0));
    EXPECT_TRUE(a->IsVisible());
    EXPECT_EQ(a->savedVisibility, 1);
    EXPECT_FALSE(b->IsVisible());
    EXPECT_EQ(b->savedVisibility, 0);
    EXPECT_EQ(commands->notices, std::vector<int32_t>{-970});
}

TEST_F(DockHosts, AHostWithBarsOnThreeEdgesAndAFloatingBarDrawsThem) {
    ToolBarControl* top = Bar(200, kDockTop, 0, 0, 4, 0xA0);
    ToolBarControl* left = Bar(201, kDockLeft, 0, 0, 3, 0xA0);
    Add(kBar, 300, BarBytes(kDockBottom, 0x80, 0, 0, {{"XBUT", 1}, {"XTAB", 0}, {"XBUT", 2}}));
    auto* foot = new DockBar(host, port, file, 300);
    auto* content = new CountingPane(host);
    host->SetContentPane(content);
    ToolBarControl* floating = Bar(202, kDockTop, 0, 0, 6);
    host->RemoveBarFromArea(floating, false);
    host->DockView(floating, kDockFloating, 500, 120, true);
    ASSERT_NE(floating->floatingWindow, nullptr);
    EXPECT_EQ(content->locationH, left->width);
    EXPECT_EQ(content->locationV, top->height);
    EXPECT_EQ(content->locationV + content->height, foot->locationV);

    for (WindowView* shown : {window, static_cast<WindowView*>(floating->floatingWindow)}) {
        GraphicsPort* drawing = shown == window ? port : shown->PreparePort();
        ASSERT_NE(drawing, nullptr);
        shown->Render(drawing);
        if (shown != window) shown->ReleasePort();
    }
    Surface* pixels = TbxPortSurface(window->GetWindow());
    ASSERT_NE(pixels, nullptr);
    // The bands the bars stand on are not the content's ground.
    uint32_t ground = pixels->At(content->locationH + content->width / 2, content->locationV + content->height / 2);
    EXPECT_NE(pixels->At(top->width + 20, 4) & 0xFFFFFF, ground & 0xFFFFFF);
    EXPECT_NE(pixels->At(foot->width / 2, foot->locationV + 1) & 0xFFFFFF, ground & 0xFFFFFF);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/dock_host.png"));
    EXPECT_TRUE(SavePortPng(floating->floatingWindow->GetWindow(),
                            std::string(QZ_SCREENSHOT_DIR) + "/floating_toolbar.png"));
}

}  // namespace
