// The tool bar: buttons laid out from the menus shown, a click that becomes
// a menu choice, the enabled states that follow the menus, the drawing; and
// the tool tips' timing.
#include "engine/services/MenuBars.h"
#include "engine/services/EngineResources.h"
#include "engine/services/ToolBar.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const uint8_t* P(const char* pascal) { return reinterpret_cast<const uint8_t*>(pascal); }

// Two menus with buttons: File (2500: Open, Close, Print; buttons for 1 and
// 3) and Edit (2501: Cut, a submenu item, Paste; buttons for all three).
class ToolBar : public ::testing::Test {
protected:
    Handle file = 0, edit = 0;
    void SetUp() override {
        ClockUseManual(1000);
        EventQueueReset();
        ResetToolBarState();
        TbxClearMenuBar();
        file = TbxNewMenu(2500, P("\004File"));
        for (const char* text : {"\004Open", "\005Close", "\005Print"}) TbxAppendMenu(file, P(text));
        edit = TbxNewMenu(2501, P("\004Edit"));
        for (const char* text : {"\003Cut", "\005Style", "\005Paste"}) TbxAppendMenu(edit, P(text));
        TbxSetItemCmd(edit, 2, kSubmenuKey);
        TbxSetItemMark(edit, 2, 105);
        std::vector<int16_t> filePairs{1, 101, 3, 103}, editPairs{1, 201, 2, 202, 3, 203};
        SetMenuToolBarButtons(2500, &filePairs);
        SetMenuToolBarButtons(2501, &editPairs);
        TbxInsertMenu(file, 0);
        TbxInsertMenu(edit, 0);
        EventQueueSetMouse(Point{300, 300});
    }
    void TearDown() override {
        ResetToolBarState();
        TbxClearMenuBar();
        TbxDisposeMenu(file);
        TbxDisposeMenu(edit);
        EventQueueReset();
        ClockUseReal();
    }
    // The global point of a local point of the bar.
    static Point Global(int16_t h, int16_t v) {
        return Point{int16_t(v + kMenuBarHeight - 1), h};
    }
    static ToolboxEvent Press(Point where) {
        ToolboxEvent e{};
        e.kind = kMouseDown;
        e.where = where;
        return e;
    }
    static void Idle() {
        ToolboxEvent e{};
        TrackToolTip(&e);
    }
    static std::string TipText() {
        if (!ToolTipWindow) return "";
        return std::string(reinterpret_cast<const char*>(ToolTipText() + 1), ToolTipText()[0]);
    }
};

// A button spans x to x + 24 and x advances by 23; 6 pixels between two
// menus' buttons; a hidden submenu button leaves 4.
TEST_F(ToolBar, ButtonsAreLaidOutFromTheMenusShown) {
    TbxDisableItem(file, 3);
    CreateToolBarWindow();
    ASSERT_NE(ToolBarWindow(), nullptr);
    struct Expected {
        int16_t left, right, menuId, item;
        uint8_t enabled, shown;
        int32_t picture;
    } expected[] = {
        {0, 24, 2500, 1, 1, 1, 101},   {23, 47, 2500, 3, 0, 1, 103}, {52, 76, 2501, 1, 1, 1, 201},
        {75, 75, 2501, 2, 1, 0, 105},  {79, 103, 2501, 3, 1, 1, 203},
    };
    const std::vector<ToolBarButton>& buttons = ToolBarButtons();
    ASSERT_EQ(buttons.size(), std::size(expected));
    for (size_t i = 0; i < buttons.size(); ++i) {
        const Expected& e = expected[i];
        EXPECT_EQ(buttons[i].left, e.left) << i;
        EXPECT_EQ(buttons[i].right, e.right) << i;
        EXPECT_EQ(buttons[i].menuId, e.menuId) << i;
        EXPECT_EQ(buttons[i].item, e.item) << i;
        EXPECT_EQ(buttons[i].enabled, e.enabled) << i;
        EXPECT_EQ(buttons[i].shown, e.shown) << i;
        EXPECT_EQ(buttons[i].picture, e.picture) << i << " (a submenu item keeps its submenu)";
        EXPECT_EQ(buttons[i].libraryPicture, 0) << i;
    }
    WindowPtr bar = static_cast<WindowPtr>(ToolBarWindow());
    EXPECT_EQ(bar->portRect.bottom - bar->portRect.top, kToolBarHeight);
}

// A menu without a list of its own, as the engine's Edit menu, takes its
// buttons from the engine's "Micn" of its id: picture-library numbers.
TEST_F(ToolBar, TheEnginesMenusTakeTheirButtonsFromTheirIcons) {
    int16_t engine = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(engine, 0);
    TbxSetResFileFlipProc(engine, FlipEngineFileResource);
    TbxClearMenuBar();
    Handle engineEdit = TbxNewMenu(262, P("\004Edit"));
    for (const char* text : {"\004Undo", "\001-", "\003Cut", "\004Copy", "\005Paste"}) TbxAppendMenu(engineEdit, P(text));
    TbxInsertMenu(engineEdit, 0);
    CreateToolBarWindow();
    std::vector<std::pair<int16_t, int32_t>> shown;
    for (const ToolBarButton& b : ToolBarButtons()) {
        EXPECT_EQ(b.menuId, 262);
        EXPECT_EQ(b.libraryPicture, 1);
        shown.emplace_back(b.item, b.picture);
    }
    EXPECT_EQ(shown, (std::vector<std::pair<int16_t, int32_t>>{{1, 2002}, {3, 2003}, {4, 2004}, {5, 2005}}));
    CloseToolBarWindow();
    TbxClearMenuBar();
    TbxDisposeMenu(engineEdit);
    TbxCloseResFile(engine);
}

// Removing one menu's buttons leaves the other menus' lists whole.
TEST_F(ToolBar, RemovingAMenusButtonsKeepsTheOthers) {
    std::vector<int16_t> third{1, 301};
    SetMenuToolBarButtons(2502, &third);
    ASSERT_EQ(ToolBarMenuListCount(), 3);
    RemoveToolBarButtonsOfMenu(2501);
    EXPECT_EQ(ToolBarMenuListCount(), 2);
    EXPECT_EQ(ToolBarButtonsOfMenu(2500), (std::vector<int16_t>{1, 101, 3, 103}));
    EXPECT_EQ(ToolBarButtonsOfMenu(2502), (std::vector<int16_t>{1, 301}));
    EXPECT_TRUE(ToolBarButtonsOfMenu(2501).empty());
}

// Released inside, the click is the item's choice; released outside it
// chooses nothing; a disabled button does not track.
TEST_F(ToolBar, AClickReleasedInsideChoosesTheItem) {
    TbxDisableItem(file, 3);
    CreateToolBarWindow();
    struct Case {
        const char* what;
        Point press;
        std::vector<PointerStep> script;
        int16_t kind;
        uint32_t message, when;
    } cases[] = {
        {"inside", Global(10, 10), {{1, Global(10, 10), true}, {2, Global(12, 12), false}}, kMouseDown,
         MakeFourCharCode("Tool"), uint32_t(2501) << 16 | 3},
        {"outside", Global(10, 10), {{1, Global(10, 10), true}, {2, Global(200, 10), true}, {2, Global(200, 10), false}},
         kNullEvent, 0, 0},
        {"disabled", Global(30, 10), {{1, Global(30, 10), false}}, kMouseDown, 0, 0},
    };
    // Edit's Paste is the first case's button: move it there.
    cases[0].press = cases[0].script[0].where = cases[0].script[1].where = Global(85, 10);
    for (Case& c : cases) {
        EventQueueScriptPointer(c.script.data(), int(c.script.size()));
        ToolboxEvent e = Press(c.press);
        TrackToolBarClick(&e);
        const int16_t kind = e.kind;
        const uint32_t message = e.message, when = e.when;
        const Point where = e.where;
        EXPECT_EQ(kind, c.kind) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(when, c.when) << c.what;
        if (c.kind == kMouseDown && c.message) {
            EXPECT_EQ(where.h, -1);
            EXPECT_EQ(where.v, -1);
            EXPECT_EQ(SelectMenuFromEvent(&e), int32_t(c.when)) << "the choice goes on as a menu choice";
        }
        EventQueueReset();
    }
}

// At a switch the buttons follow the menus: the enabled states at most every
// 30 ticks, a new menu list by rebuilding.
TEST_F(ToolBar, ButtonsFollowTheMenusShown) {
    CreateToolBarWindow();
    RedrawToolBarOffscreen();
    UpdateToolBarForMenuBar();
    EXPECT_EQ(ToolBarRedrawMark, 0);
    TbxDisableItem(edit, 1);
    ClockAdvanceTicks(10);
    UpdateToolBarForMenuBar();
    EXPECT_EQ(ToolBarButtons()[2].enabled, 1) << "within 30 ticks nothing is compared";
    ClockAdvanceTicks(30);
    UpdateToolBarForMenuBar();
    EXPECT_EQ(ToolBarButtons()[2].enabled, 0);
    EXPECT_EQ(ToolBarRedrawMark, 1);
    TbxDeleteMenu(2500);
    ClockAdvanceTicks(30);
    UpdateToolBarForMenuBar();
    ASSERT_EQ(ToolBarButtons().size(), 3u);
    EXPECT_EQ(ToolBarButtons()[0].left, 0) << "Edit's buttons alone, from 0";
}

// Tips: 45 ticks of rest; none while input is queued; after 300 ticks the
// tip goes and none returns until the mouse moves; after a click the next
// needs 45 ticks again.
TEST_F(ToolBar, TipsWaitForARestingMouse) {
    CreateToolBarWindow();
    EventQueueSetMouse(Global(10, 10));
    Idle();
    ClockAdvanceTicks(45);
    Idle();
    EXPECT_EQ(ToolTipWindow, nullptr) << "45 ticks are not enough";
    TbxPostEvent(kKeyDown, 'a');
    ClockAdvanceTicks(1);
    Idle();
    EXPECT_EQ(ToolTipWindow, nullptr) << "input is waiting";
    EventQueueReset();
    EventQueueSetMouse(Global(10, 10));
    Idle();
    ASSERT_NE(ToolTipWindow, nullptr);
    EXPECT_EQ(TipText(), "Open");
    ClockAdvanceTicks(300);
    Idle();
    EXPECT_NE(ToolTipWindow, nullptr) << "shown for 300 ticks: it stays";
    ClockAdvanceTicks(1);
    Idle();
    EXPECT_EQ(ToolTipWindow, nullptr);
    ClockAdvanceTicks(1000);
    Idle();
    EXPECT_EQ(ToolTipWindow, nullptr) << "none returns while the mouse rests";
    EventQueueSetMouse(Global(12, 10));
    Idle();
    ClockAdvanceTicks(1);
    Idle();
    EXPECT_NE(ToolTipWindow, nullptr) << "after a tip the next follows at once";
    ToolboxEvent click = Press(Global(12, 10));
    TrackToolTip(&click);
    EXPECT_EQ(ToolTipWindow, nullptr);
    EventQueueSetMouse(Global(14, 10));
    Idle();
    ClockAdvanceTicks(45);
    Idle();
    EXPECT_EQ(ToolTipWindow, nullptr) << "after a click the rest is 45 ticks again";
    ClockAdvanceTicks(1);
    Idle();
    EXPECT_NE(ToolTipWindow, nullptr);
    EventQueueSetMouse(Global(10, 200));
    Idle();
    EXPECT_EQ(ToolTipWindow, nullptr) << "the mouse left the button";
}

// The bar's pixels: the face colour, the dark and light lines at the top,
// each button's raised frame; saved with a tip as shell-toolbar.png.
TEST_F(ToolBar, TheBarIsDrawnWithItsButtons) {
    CreateToolBarWindow();
    RedrawToolBarOffscreen();
    WindowPtr bar = static_cast<WindowPtr>(ToolBarWindow());
    Surface* s = TbxPortSurface(bar);
    ASSERT_NE(s, nullptr);
    const uint32_t face = PixelFromRGB16(0xC000, 0xC000, 0xC000), light = 0xFFFFFF, dark = PixelFromRGB16(0x8000, 0x8000, 0x8000);
    struct Probe {
        int32_t x, y;
        uint32_t pixel;
    } probes[] = {
        {300, 15, face}, {300, 0, dark}, {300, 1, light},
        {0, 10, light}, {10, 6, light}, {22, 10, dark}, {10, 27, dark}, // Open
        {52, 10, light}, {74, 10, dark},                                 // Cut, after the gap
        {49, 10, face},                                                  // the gap
    };
    for (const Probe& p : probes) EXPECT_EQ(s->At(p.x, p.y), p.pixel) << p.x << "," << p.y;
    EventQueueSetMouse(Global(60, 12));
    Idle();
    ClockAdvanceTicks(46);
    Idle();
    ASSERT_NE(ToolTipWindow, nullptr);
    Surface* tip = TbxPortSurface(static_cast<WindowPtr>(ToolTipWindow));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->At(1, 1), PixelFromRGB16(0xFC00, 0xFC00, 0xA000)) << "pale yellow";
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SaveScreenPng(dir + "/shell-toolbar.png"));
}

} // namespace
