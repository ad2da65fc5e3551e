// External windows driven by the test plug-in's area routine: opening and
// refusing, the plug-ins menu, closing and refusing to close, the minimum
// size, keys, edit commands and menus, hot-link keys, and a screenshot.
#include "engine/plugins/tests/PluginHostFixture.h"

#include "engine/core/ProcessWindows.h"
#include "engine/forms/runtime/HotLinks.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Reads a length-prefixed string: the first byte counts the characters and the text follows it, so
// the bytes 3, 'O', 'n', 'e' give "One". No terminator is needed, and a length of zero gives an
// empty string.
std::string Str(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// Reads the plug-ins menu back as the tests compare it. Items are numbered from 1, a separator
// shows up as "-", and a missing menu gives an empty list. The 256-byte buffer fits the length
// byte plus the longest text that byte can describe, 255 characters.
std::vector<std::string> MenuItems() {
    std::vector<std::string> items;
    Handle menu = GetPluginRoutineTables().menu;
    for (int16_t i = 1; menu && i <= TbxCountMItems(menu); ++i) {
        uint8_t text[256];
        TbxGetMenuItemText(menu, i, text);
        items.push_back(Str(text));
    }
    return items;
}

// The plug-in draws its area in blue with a white band across it.
void DrawArea(const void* rect) {
    Rect r = *static_cast<const Rect*>(rect);
    RGBColor blue{0x2000, 0x4000, 0xC000}, white{0xFFFF, 0xFFFF, 0xFFFF};
    TbxRGBForeColor(&blue);
    TbxPaintRect(&r);
    // The band lies 40 to 60 below the area's top and 20 in from either side. The screenshot test
    // samples one pixel above the band and one inside it, so these offsets and its sample points
    // must change together.
    Rect band{int16_t(r.top + 40), int16_t(r.left + 20), int16_t(r.top + 60), int16_t(r.right - 20)};
    TbxRGBForeColor(&white);
    TbxPaintRect(&band);
}

// Gives each test a loaded, initialised test plug-in and an empty window registry. A test sets
// answers in `script`, opens or drives a window through the engine, and then reads from `log`
// which area events reached the plug-in.
class ExternalWindows : public PluginHostTest {
protected:
    // The registry exists and the plug-in is installed, loaded and initialised before its script
    // and log are fetched, so a test starts with the initialise call already behind it. This is
    // why the tests count events from a mark and not from zero.
    void SetUp() override {
        PluginHostTest::SetUp();
        CreateWindowRegistry(10);
        InstallTestPlugin();
        LoadPlugins();
        BroadcastPluginSelector(kPluginInitialise, 0);
        script = Script(2);
        log = Log(2);
    }
    void TearDown() override {
        // Force-closes the windows from the highest number down, while the registry they are
        // listed in still exists. A close that fails leaves the count unchanged, so the loop stops
        // there instead of running forever.
        while (ExternalWindowCount() > 0)
            if (!CloseExternalWindow(ExternalWindowAt(ExternalWindowCount()), true)) break;
        DisposeWindowRegistry();
        PluginHostTest::TearDown();
    }
    // Opens a window on the test plug-in's area and returns whether the engine kept it. Both
    // strings are length-prefixed: "\x08" is the length of "QZT Area". The title must be at most
    // 63 characters, because it shares a 64-byte buffer with its length byte. The default
    // rectangle is 200 high and 300 wide.
    bool Open(const char* title, Rect rect = Rect{60, 40, 260, 340}) {
        uint8_t name[32] = "\x08QZT Area";
        uint8_t text[64];
        text[0] = uint8_t(std::strlen(title));
        std::memcpy(text + 1, title, text[0]);
        return OpenExternalWindow(name, &rect, text, kApplicationWindowKind, true);
    }
    // The area events the plug-in saw since the mark.
    std::vector<int16_t> EventsSince(int32_t mark) const {
        // The caller takes `log->count` as the mark before acting. Calls with selectors other than
        // `kTestArea` are skipped, so the list holds only area events, in the order they arrived.
        std::vector<int16_t> codes;
        for (int32_t i = mark; i < log->count; ++i)
            if (log->calls[i].selector == kTestArea) codes.push_back(log->calls[i].eventCode);
        return codes;
    }
    // Searches the whole log from its end, not just the part after a mark, so an event from an
    // earlier step can be the one found. Returns null when the code was never logged.
    const TestPluginCall* LastEvent(int16_t code) const {
        for (int32_t i = log->count - 1; i >= 0; --i)
            if (log->calls[i].selector == kTestArea && log->calls[i].eventCode == code) return &log->calls[i];
        return nullptr;
    }
    // Answers the plug-in gives when called: window key, close, key and minimum size answers, and
    // the drawing routine. Tests change them between steps.
    TestPluginScript* script = nullptr;
    TestPluginLog* log = nullptr;
};

TEST_F(ExternalWindows, AnAcceptedWindowIsListedOnceAfterOneSeparator) {
    const int32_t mark = log->count;
    ASSERT_TRUE(Open("One"));
    EXPECT_EQ(EventsSince(mark), (std::vector<int16_t>{kExternalOpenEvent, kExternalAcceptedEvent}));
    EXPECT_EQ(LastEvent(kExternalOpenEvent)->modifiers, 1);
    EXPECT_EQ(LastEvent(kExternalOpenEvent)->privateData, 0) << "no key before the plug-in gives one";
    // 77 is the key the test plug-in hands back when a test does not change `windowKey`. The
    // hot-link tests below rely on the same number.
    EXPECT_EQ(GetExternalWindowRecord(1)->areaKey, 77);
    EXPECT_EQ(FindExternalWindowByKey(77), 1);
    ASSERT_TRUE(Open("Two"));
    EXPECT_EQ(MenuItems(), (std::vector<std::string>{"QZ Test Window", "-", "One", "Two"}));
    // Closing window 1 renumbers the rest: "Two" becomes number 1, which is why the second close
    // asks for window 1 again.
    EXPECT_TRUE(CloseExternalWindow(ExternalWindowAt(1), false));
    EXPECT_EQ(MenuItems(), (std::vector<std::string>{"QZ Test Window", "-", "Two"}));
    EXPECT_TRUE(CloseExternalWindow(ExternalWindowAt(1), false));
    EXPECT_EQ(MenuItems(), (std::vector<std::string>{"QZ Test Window"})) << "the separator goes with the last";
    EXPECT_EQ(ExternalWindowCount(), 0);
}

TEST_F(ExternalWindows, TheCallbackFindsAWindowAndTitlesItAndItsMenuItem) {
    ASSERT_TRUE(Open("One"));
    ASSERT_TRUE(Open("Two"));
    // Gives the two windows different keys, so that a lookup by key can lead to only one of them.
    GetExternalWindowRecord(1)->areaKey = 71;
    GetExternalWindowRecord(2)->areaKey = 72;
    auto title = [](int16_t n) {
        uint8_t text[256];
        TbxGetWTitle(reinterpret_cast<WindowPtr>(ExternalWindowAt(n)), text);
        return Str(text);
    };
    // The cases build on each other. Window 1 is first renamed and then, by the empty text, set to
    // "Engine", while window 2 keeps "Second"; the menu check after the loop depends on that final
    // state.
    struct Case {
        int32_t key;
        int16_t byWindow; // the window given in `longValue` (0: none)
        const char* text;
        int16_t found;
        const char* shown;
    } cases[] = {
        {71, 0, "Renamed", 1, "Renamed"},
        {5, 2, "Second", 2, "Second"}, // no such key: the window given
        {71, 0, "", 1, "Engine"},      // the engine's own window title
        {5, 0, "Nobody", 0, nullptr},
    };
    for (const Case& c : cases) {
        EngineCallbackBlock block;
        std::memset(&block, 0, sizeof block);
        block.handle.Set(c.key);
        // The window pointer is the fallback: key 5 belongs to no window, so the second case
        // reaches window 2 only through this value, and the last case, with neither, finds
        // nothing.
        block.longValue.SetPointer(c.byWindow ? ExternalWindowAt(c.byWindow) : nullptr);
        block.text[0] = uint8_t(std::strlen(c.text));
        std::memcpy(block.text + 1, c.text, block.text[0]);
        PluginCallback(66, &block);
        EXPECT_EQ(block.shortValue, c.found) << c.text;
        // With no window found there is no title to read and `shown` is null, so the comparisons
        // below must be skipped.
        if (!c.found) continue;
        EXPECT_EQ(title(c.found), c.shown);
        // Two items, the plug-in's own and the separator, come before the windows. Window 1 is
        // therefore at zero-based index 2, which is its number plus one.
        EXPECT_EQ(MenuItems()[size_t(c.found) + 1], c.shown) << "the plug-ins menu's item";
    }
    EXPECT_EQ(MenuItems(), (std::vector<std::string>{"QZ Test Window", "-", "Engine", "Second"}));
}

TEST_F(ExternalWindows, APluginThatGivesNoKeyRefusesTheWindow) {
    script->windowKey = 0;
    // The head of the window list is kept to show that the window made for the refused open does
    // not stay in front.
    WindowPtr before = TbxLMGetWindowList();
    EXPECT_FALSE(Open("Refused"));
    EXPECT_EQ(ExternalWindowCount(), 0);
    EXPECT_EQ(TbxLMGetWindowList(), before) << "the window is gone again";
    EXPECT_EQ(MenuItems(), (std::vector<std::string>{"QZ Test Window"}));
}

TEST_F(ExternalWindows, ThePluginMayRefuseToClose) {
    ASSERT_TRUE(Open("Stays"));
    // The menu bar is shown: the area is inside the pair 40 and 41.
    ToolboxEvent shown{kExternalMenuBarShownEvent, 0, 0, Point{0, 0}, 0};
    RouteExternalWindowEvent(&shown);
    script->closeAnswer = kExternalRefuseClose;
    int32_t mark = log->count;
    EXPECT_FALSE(CloseExternalWindow(ExternalWindowAt(1), false));
    // The engine ends the menu bar pair before it asks about closing. Since the plug-in refuses,
    // the pair is opened again, leaving the area in the state it had before.
    EXPECT_EQ(EventsSince(mark), (std::vector<int16_t>{kExternalMenuBarLeavingEvent, kExternalCloseEvent,
                                                       kExternalMenuBarShownEvent}));
    EXPECT_EQ(LastEvent(kExternalCloseEvent)->message, 0);
    EXPECT_EQ(ExternalWindowCount(), 1);
    script->closeAnswer = 0;
    mark = log->count;
    // The close message tells the plug-in which kind of close it is: 0 for an ordinary one, as
    // above, and `kExternalForcedClose` here.
    EXPECT_TRUE(CloseExternalWindow(ExternalWindowAt(1), true));
    EXPECT_EQ(LastEvent(kExternalCloseEvent)->message, kExternalForcedClose);
    EXPECT_EQ(ExternalWindowCount(), 0);
}

TEST_F(ExternalWindows, TheMinimumSizeIsThePluginsOr100By70) {
    ASSERT_TRUE(Open("Sized"));
    struct Case {
        // The plug-in packs its answer with the width in the low 16 bits and the height in the
        // high 16, so 300 | 200 << 16 means 300 by 200. An answer of 0 takes the default size. An
        // answer of -1 reports a window that does not resize, yet the default size is still filled
        // in.
        intptr_t answer;
        bool resizes;
        int16_t width, height;
    } cases[] = {{0, true, 100, 70}, {300 | 200 << 16, true, 300, 200}, {-1, false, 100, 70}};
    for (const Case& c : cases) {
        script->minimumSize = c.answer;
        int16_t width = 0, height = 0;
        EXPECT_EQ(AskExternalWindowMinimumSize(1, &width, &height), c.resizes);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST_F(ExternalWindows, KeysEditCommandsAndMenusGoToTheFrontWindow) {
    ASSERT_TRUE(Open("Front"));
    ToolboxEvent key{kKeyDown, 'a', 0, Point{0, 0}, 0};
    script->keyAnswer = kExternalKeyNotHandled;
    EXPECT_FALSE(RouteExternalWindowEvent(&key)) << "112 leaves the key to the engine";
    script->keyAnswer = 0;
    EXPECT_TRUE(RouteExternalWindowEvent(&key));
    EXPECT_EQ(LastEvent(kKeyDown)->message, 'a');

    // A menu choice has the menu number in the high 16 bits and the item in the low 16. These six
    // items of menu 262 become events 30 to 35 by their position here, not by their item number:
    // item 4 is third and gives 32. Item 2 has no event and is refused below.
    const int16_t items[] = {1, 3, 4, 5, 6, 7};
    for (int i = 0; i < 6; ++i) {
        const int32_t mark = log->count;
        EXPECT_TRUE(SendEditCommandToExternalWindow(262 << 16 | items[i]));
        EXPECT_EQ(EventsSince(mark), (std::vector<int16_t>{int16_t(30 + i)}));
    }
    EXPECT_FALSE(SendEditCommandToExternalWindow(262 << 16 | 2));
    EXPECT_FALSE(SendEditCommandToExternalWindow(300 << 16 | 1));
    // Choices from menus 8192 and 8447 are accepted too, but they arrive as one menu choice event
    // whose message is the whole packed value. Menu 300 above is not taken.
    EXPECT_TRUE(SendEditCommandToExternalWindow(8192 << 16 | 4));
    EXPECT_EQ(LastEvent(kExternalMenuChoiceEvent)->message, 8192 << 16 | 4);
    EXPECT_TRUE(SendEditCommandToExternalWindow(8447 << 16 | 1));
    // The handle's value is passed on as the message, so a plain number is enough here.
    EXPECT_TRUE(NotifyFrontExternalWindow(Handle(55)));
    EXPECT_EQ(LastEvent(kExternalValueEvent)->message, 55);
}

TEST_F(ExternalWindows, ClosingTakesTheKeyOutOfEveryHotLink) {
    ASSERT_TRUE(Open("Linked"));
    // Two hot links following key 77: one tied to a field of table 0 (which
    // goes when its list empties), one following key 5 as well.
    gHotLinks.records = TbxNewHandleClear(2 * kHotLinkRecordBytes);
    gHotLinks.count = 2;
    // Slot 0 of each row is the table number and the keys start at slot 1. Each row is 12 bytes,
    // three 4-byte numbers, though the first link counts only one key.
    const int32_t keys[2][3] = {{0, 77, 0}, {0, 77, 5}};
    for (int i = 0; i < 2; ++i) {
        HotLinkRecord* r = HotLinkAt(i + 1);
        r->name[0] = 1;
        r->name[1] = uint8_t('A' + i);
        Handle list = TbxNewHandle(12);
        std::memcpy(TbxDeref(list), keys[i], 12);
        // The record is looked up again after the allocation, because allocating memory may move a
        // handle's block and leave the earlier pointer stale.
        r = HotLinkAt(i + 1);
        r->subscriberKeys = list;
        r->subscriberKeyCount = int16_t(i + 1);
        r->bound = 1;
    }
    EXPECT_TRUE(CloseExternalWindow(ExternalWindowAt(1), false));
    // The first link loses 77, its only key, and is deleted. The second still has 5, so it stays
    // and moves up to number 1.
    ASSERT_EQ(gHotLinks.count, 1) << "the emptied link tied to table 0 is deleted";
    const HotLinkRecord* kept = HotLinkAt(1);
    EXPECT_EQ(kept->name[1], 'B');
    ASSERT_EQ(kept->subscriberKeyCount, 1);
    int32_t key;
    // Skips the table number in slot 0 and reads slot 1. Key 5 started in slot 2, so this shows
    // that the list was closed up after 77 was removed.
    std::memcpy(&key, TbxDeref(kept->subscriberKeys) + 4, 4);
    EXPECT_EQ(key, 5);
    DisposeHotLinks();
}

TEST_F(ExternalWindows, IdleTimeAndChangedHotLinksReachTheWindow) {
    ASSERT_TRUE(Open("Idle"));
    int32_t mark = log->count;
    UpdateExternalWindows();
    EXPECT_EQ(EventsSince(mark), (std::vector<int16_t>{kExternalIdleEvent}));
    // A change of the hot links redraws a window whose key waits for it, once.
    RegisterHotLinkKey(77);
    // Stands for a change to the hot links. The registered key alone is not the whole condition
    // set up here; the counter must move as well.
    ++gHotLinks.changeCounter;
    mark = log->count;
    UpdateExternalWindows();
    EXPECT_EQ(EventsSince(mark), (std::vector<int16_t>{kExternalIdleEvent, kExternalUpdateEvent}));
    EXPECT_EQ(FindHotLinkKey(77), 0) << "the key is taken when delivered";
    // The counter is not raised again and the key is already taken, so this pass brings the idle
    // event alone.
    mark = log->count;
    UpdateExternalWindows();
    EXPECT_EQ(EventsSince(mark), (std::vector<int16_t>{kExternalIdleEvent}));
}

TEST_F(ExternalWindows, TheWindowTheTestPluginDraws) {
    // The routine is set before the window opens, so it is in place for whatever drawing follows.
    script->draw = DrawArea;
    ASSERT_TRUE(Open("QZ Test Window"));
    GrafPort* window = ExternalWindowAt(1);
    DrawExternalWindow(window);
    EXPECT_EQ(LastEvent(kExternalUpdateEvent)->message, reinterpret_cast<intptr_t>(window));
    // The first and last items share a text but are different entries: the plug-in's own item, and
    // the window that was given the same title.
    EXPECT_EQ(MenuItems(), (std::vector<std::string>{"QZ Test Window", "-", "QZ Test Window"}));
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/external-window.png"));
    // The screen: the window in front and the plug-ins menu in the menu bar.
    EXPECT_TRUE(SaveScreenPng(std::string(QZ_SCREENSHOT_DIR) + "/external-window-screen.png"));
    Surface saved;
    ASSERT_TRUE(LoadSurfacePng(std::string(QZ_SCREENSHOT_DIR) + "/external-window.png", saved));
    ASSERT_GT(saved.width, 20);
    // The first sample, at 10, 10, is above the band, which starts at 40. The second, at 30, 50,
    // is inside it, past the 20 margin and between 40 and 60.
    EXPECT_EQ(saved.At(10, 10), PixelFromRGB16(0x2000, 0x4000, 0xC000)) << "the plug-in's blue";
    EXPECT_EQ(saved.At(30, 50), 0xFFFFFFu) << "and its white band";
    // Takes the routine away before teardown closes the window.
    script->draw = nullptr;
}

} // namespace
