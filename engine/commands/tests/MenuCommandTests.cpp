// The menu commands through method text: items appended, inserted and
// removed, their texts, keys, styles, marks and states read back, menus of
// another process, the pop-up menu, the chosen item, the "about" item, the
// menu bar a process shows and the frame's menu taken away and given back.
#include "engine/commands/tests/CommandHarness.h"
#include "engine/commands/tests/MenuStructure.h"

#include "engine/services/EngineMenus.h"
#include "engine/services/MenuBars.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/Menus.h"
#include "platform/win32/WindowPlacement.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;
// What an empty item shows: a non-breaking space.
const std::string kBlank = "\xCA";

class MenuCommands : public CommandHarness {
protected:
    void SetUp() override {
        ClockUseManual(600);
        folder_ = (std::filesystem::temp_directory_path() /
                   ("qz_menus_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                      .string();
        ASSERT_TRUE(OpenMenuStructure(folder_));
        AddMenuResource(10, "File", {"Open", "Close", "Quit"});
        AddMenuResource(11, "Edit", {"Cut"});
        AddMenuResource(12, "Tools", {"Sort", "Count"});
        SetMenuBarResources({{10, 11}, {12}});
        // Two processes: the harness runs in the first.
        MakeIdleTestProcesses(2);
        LastError = 0;
        result.type = kUndefinedValue;
        ShowBar(1, 1);
    }
    void TearDown() override {
        CommandHarness::TearDown();
        CloseMenuStructure();
        ClockUseReal();
    }
    static void ShowBar(int16_t process, int16_t bar) {
        RunInTestProcess(process, [&] {
            CurrentProcessRecord()->menuBarNumber = bar;
            RebuildProcessMenuBar();
        });
    }
    static Handle Menu(int16_t position, int16_t process = 1) {
        Handle menu = 0;
        RunInTestProcess(process, [&] { menu = ProcessMenuAt(position); });
        return menu;
    }
    static Items ItemsOf(Handle menu) {
        Items items;
        for (int16_t i = 1; i <= TbxCountMItems(menu); ++i) items.push_back(MenuItemTextOf(menu, i));
        return items;
    }
    static void ClearItems(Handle menu) {
        while (TbxCountMItems(menu) > 0) TbxDelMenuItem(menu, 1);
    }
    std::string Text(const std::string& name) { return testvalues::TextOf(Variable(name)); }
    std::string folder_;
};

// The items of an appended text: ";" ends an item (an empty one too, which
// shows as the blank item text), the 255th character ends one and stays in
// it, a last item without ";" counts when it is not empty; metacharacters
// are text.
TEST_F(MenuCommands, AppendedTextsSplitAtSemicolonsAndLongItems) {
    const std::string x300(300, 'x'), y255(255, 'y');
    struct Case {
        std::string text;
        Items items;
    } cases[] = {
        {"A;B;;C", {"A", "B", kBlank, "C"}},
        {"A;B;", {"A", "B"}},
        {";", {kBlank}},
        {"", {}},
        {x300, {std::string(255, 'x'), std::string(45, 'x')}},
        {y255 + ";z", {y255, kBlank, "z"}},
        {"(-;!x^1/K<B", {"(-", "!x^1/K<B"}},
    };
    Handle menu = Menu(2);
    ASSERT_NE(menu, 0u);
    for (const Case& c : cases) {
        ClearItems(menu);
        ReplaceVariable("vItems", testvalues::Text(c.text));
        RunText("AppendMenuItems(2;vItems)");
        EXPECT_EQ(lastError, 0);
        EXPECT_EQ(ItemsOf(menu), c.items) << c.text.substr(0, 20);
        RunText("vCount:=CountMenuItems(2)");
        EXPECT_EQ(Number("vCount"), double(c.items.size()));
        for (size_t i = 0; i < c.items.size(); ++i) {
            RunText("vText:=GetMenuItemText(2;" + std::to_string(i + 1) + ")");
            EXPECT_EQ(Text("vText"), c.items[i]);
        }
    }
}

// Insertion goes after an existing item, removal takes one; item 0, a
// negative item or one past the items changes nothing. The enable states of
// the items below move with them.
TEST_F(MenuCommands, InsertAndDeleteItems) {
    struct Case {
        std::string line;
        Items items;
    } cases[] = {
        {"InsertMenuItems(1;0;\"N\")", {"Open", "Close", "Quit"}},
        {"InsertMenuItems(1;-1;\"N\")", {"Open", "Close", "Quit"}},
        {"InsertMenuItems(1;4;\"N\")", {"Open", "Close", "Quit"}},
        {"InsertMenuItems(1;1;\"N;M\")", {"Open", "N;M", "Close", "Quit"}},
        {"InsertMenuItems(1;3;\"End\")", {"Open", "Close", "Quit", "End"}},
        {"DeleteMenuItem(1;2)", {"Open", "Quit"}},
        {"DeleteMenuItem(1;0)", {"Open", "Close", "Quit"}},
        {"DeleteMenuItem(1;9)", {"Open", "Close", "Quit"}},
        {"DeleteMenuItem(9;1)", {"Open", "Close", "Quit"}},
    };
    Handle menu = Menu(1);
    for (const Case& c : cases) {
        ClearItems(menu);
        for (const char* item : {"\4Open", "\5Close", "\4Quit"}) TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>(item));
        RunText(c.line);
        EXPECT_EQ(lastError, 0) << c.line;
        EXPECT_EQ(ItemsOf(menu), c.items) << c.line;
    }
    ClearItems(menu);
    for (const char* item : {"\4Open", "\5Close", "\4Quit"}) TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>(item));
    RunText("DisableMenuItem(1;2)");
    RunText("InsertMenuItems(1;1;\"N\")");
    EXPECT_TRUE(TbxIsItemEnabled(menu, 2)) << "the new item";
    EXPECT_FALSE(TbxIsItemEnabled(menu, 3)) << "Close stays disabled below it";
    RunText("DeleteMenuItem(1;1)");
    EXPECT_FALSE(TbxIsItemEnabled(menu, 2)) << "Close moved up, still disabled";
    EXPECT_TRUE(TbxIsItemEnabled(menu, 3));
}

// What the setters write, the getters read back; a menu or item that is
// not there gives 0 or an empty text.
TEST_F(MenuCommands, ItemPropertiesReadBack) {
    Handle file = Menu(1);
    int16_t fileId = TbxDerefAs<MenuInfo>(file)->menuID;
    RunText("SetMenuItemShortcut(1;1;321)");
    RunText("SetMenuItemStyle(1;2;257)");
    RunText("SetMenuItemMark(1;3;\"*x\")");
    RunText("SetMenuItemText(1;1;\"" + std::string(100, 'L') + "\")");
    struct Case {
        std::string line;
        double number;
        std::string text;
    } cases[] = {
        {"vN:=GetMenuItemShortcut(1;1)", 65, ""},
        {"vN:=GetMenuItemStyle(1;2)", 1, ""},
        {"vT:=GetMenuItemMark(1;3)", 0, "*"},
        {"vT:=GetMenuItemMark(1;1)", 0, ""},
        {"vT:=GetMenuItemText(1;1)", 0, std::string(80, 'L')},
        {"vT:=GetMenuItemText(1;0)", 0, ""},
        {"vT:=GetMenuItemText(1;4)", 0, ""},
        {"vT:=GetMenuTitle(1)", 0, "File"},
        {"vT:=GetMenuTitle(" + std::to_string(fileId) + ")", 0, "File"},
        {"vT:=GetMenuTitle(9)", 0, ""},
        {"vN:=CountMenus", 2, ""},
        {"vN:=CountMenuItems(1)", 3, ""},
        {"vN:=CountMenuItems(7)", 0, ""},
        {"vN:=GetMenuItemShortcut(7;1)", 0, ""},
        {"vN:=GetMenuItemStyle(1;5)", 0, ""},
    };
    for (const Case& c : cases) {
        RunText(c.line);
        EXPECT_EQ(lastError, 0) << c.line;
        if (c.line.compare(0, 2, "vN") == 0) EXPECT_EQ(Number("vN"), c.number) << c.line;
        else EXPECT_EQ(Text("vT"), c.text) << c.line;
    }
    int16_t mark = 0;
    TbxGetItemMark(file, 3, &mark);
    EXPECT_EQ(mark, '*');
    RunText("SetMenuItemMark(1;3;\"\")");
    TbxGetItemMark(file, 3, &mark);
    EXPECT_EQ(mark, 0) << "an empty text removes the mark";
    RunText("DisableMenuItem(1;2)");
    EXPECT_FALSE(TbxIsItemEnabled(file, 2));
    RunText("EnableMenuItem(1;2)");
    EXPECT_TRUE(TbxIsItemEnabled(file, 2));
    RunText("DisableMenuItem(1;0)");
    EXPECT_FALSE(TbxIsItemEnabled(file, 1)) << "item 0 is the whole menu";
}

// A live process's number makes the command work on its menus; 0, a
// number past the processes or a free slot means the current process.
TEST_F(MenuCommands, TheProcessParameterPicksALiveProcessElseTheCurrent) {
    ShowBar(2, 2);
    Handle tools = Menu(1, 2), file = Menu(1, 1);
    RunText("DisableMenuItem(1;1;2)");
    EXPECT_FALSE(TbxIsItemEnabled(tools, 1));
    EXPECT_TRUE(TbxIsItemEnabled(file, 1));
    for (const char* other : {"0", "99", "-1"}) {
        RunText(std::string("DisableMenuItem(1;2;") + other + ")");
        EXPECT_FALSE(TbxIsItemEnabled(file, 2)) << other;
        RunText(std::string("EnableMenuItem(1;2;") + other + ")");
        EXPECT_TRUE(TbxIsItemEnabled(file, 2)) << other;
    }
    RunText("vT:=GetMenuTitle(1;2)");
    EXPECT_EQ(Text("vT"), "Tools");
    RunText("vN:=CountMenus(2)");
    EXPECT_EQ(Number("vN"), 1);
    RunText("SetMenuItemText(1;2;\"Order\";2)");
    EXPECT_EQ(MenuItemTextOf(tools, 2), "Order");
    InProcess([] { EXPECT_EQ(CurrentProcessRecord(), ProcessRecordAt(1)) << "the caller's record is back"; });
}

// Answers pop-up menus and keeps what it was shown; the first menu it is
// shown is drawn open on its default item into screenshots/.
class PopUpResponder : public win32::DialogResponder {
public:
    int32_t answer = 0;
    int32_t calls = 0;
    int32_t start = 0;
    std::vector<std::string> lines;
    bool draw = false;
    int32_t ChooseListItem(int32_t, const std::vector<std::string>& items, int32_t selected) override {
        ++calls;
        lines = items;
        start = selected;
        if (draw) Draw(items, selected);
        return answer;
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }

private:
    static void Draw(const std::vector<std::string>& items, int32_t selected) {
        const int16_t line = 18, width = 160;
        Rect bounds{60, 60, int16_t(60 + line * int16_t(items.size()) + 4), int16_t(60 + width)};
        WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\5PopUp"), true, 2,
                                        InFrontOfAll(), false, 0);
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(window);
        Rect all{0, 0, int16_t(bounds.bottom - bounds.top), width};
        TbxEraseRect(&all);
        TbxFrameRect(&all);
        for (size_t i = 0; i < items.size(); ++i) {
            Rect row{int16_t(2 + line * int16_t(i)), 1, int16_t(2 + line * int16_t(i + 1)), int16_t(width - 1)};
            TbxMoveTo(8, int16_t(row.bottom - 5));
            TbxDrawText(items[i].data(), 0, int16_t(items[i].size()));
            if (int32_t(i + 1) == selected) TbxInvertRect(&row);
        }
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/popup-menu-default-item.png"));
        TbxSetPort(saved);
        TbxDisposeWindow(window);
    }
};

// A process serving a web connection has no menus.
TEST_F(MenuCommands, AWebProcessHasNoMenus) {
    Handle file = Menu(1);
    InProcess([] { CurrentProcessRecord()->webRequest.IsWebProcess = 1; });
    RunText("vN:=CountMenus");
    EXPECT_EQ(Number("vN"), 0);
    RunText("AppendMenuItems(1;\"X\")");
    RunText("vT:=GetMenuTitle(1)");
    EXPECT_EQ(Text("vT"), "");
    RunText("DisableMenuItem(1;1)");
    RunText("SelectMenuBar(2)");
    EXPECT_EQ(lastError, 0);
    PopUpResponder responder;
    responder.answer = 1;
    win32::SetDialogResponder(&responder);
    RunText("vN:=PopUpMenu(\"A;B\")");
    win32::SetDialogResponder(nullptr);
    EXPECT_EQ(Number("vN"), 0);
    EXPECT_EQ(responder.calls, 0);
    InProcess([] {
        EXPECT_EQ(CurrentProcessRecord()->menuBarNumber, 1);
        CurrentProcessRecord()->webRequest.IsWebProcess = 0;
    });
    EXPECT_EQ(TbxCountMItems(file), 3);
    EXPECT_TRUE(TbxIsItemEnabled(file, 1));
}

// The pop-up menu opens with the default item (limited to the item count)
// under the mouse and gives the chosen item's number, 0 for none; it is
// gone from the menu list afterwards.
TEST_F(MenuCommands, PopUpMenuOpensOnTheDefaultItem) {
    PopUpResponder responder;
    win32::SetDialogResponder(&responder);
    struct Case {
        std::string line;
        int32_t answer, start, result;
    } cases[] = {
        {"vN:=PopUpMenu(\"A;B;C\";10)", 2, 3, 2},
        {"vN:=PopUpMenu(\"A;B;C\";2)", 0, 2, 0},
        {"vN:=PopUpMenu(\"A;B;C\")", 1, 1, 1},
        {"vN:=PopUpMenu(\"Red;;Blue\";3)", 3, 3, 3},
    };
    responder.draw = true;
    for (const Case& c : cases) {
        responder.answer = c.answer;
        RunText(c.line);
        responder.draw = false;
        EXPECT_EQ(lastError, 0) << c.line;
        EXPECT_EQ(responder.start, c.start) << c.line;
        EXPECT_EQ(Number("vN"), c.result) << c.line;
    }
    EXPECT_EQ(responder.lines, (std::vector<std::string>{"Red", kBlank, "Blue"}));
    EXPECT_EQ(TbxPoppedUpMenu(), 0u);
    int32_t calls = responder.calls;
    RunText("vN:=PopUpMenu(\"\")");
    EXPECT_EQ(Number("vN"), 0);
    EXPECT_EQ(responder.calls, calls) << "an empty text pops nothing up";
    int32_t handles = TbxLiveHandleCount();
    RunText("vN:=PopUpMenu(\"A;B;C\";2)");
    EXPECT_EQ(TbxLiveHandleCount(), handles) << "the pop-up menu and its text are freed";
    win32::SetDialogResponder(nullptr);
}

// The last choice reads as position x 65536 + item: a menu id becomes its
// position, counted from 2049 in the added bar; small numbers and negative
// values pass as they are.
TEST_F(MenuCommands, ChosenMenuItemGivesPositionAndItem) {
    int16_t fileId = TbxDerefAs<MenuInfo>(Menu(1))->menuID;
    InProcess([] { SetProcessMenuBar(2); });
    int16_t toolsId = TbxDerefAs<MenuInfo>(Menu(3))->menuID;
    struct Case {
        int32_t chosen, expected;
    } cases[] = {
        {fileId << 16 | 3, 1 * 65536 + 3},
        {toolsId << 16 | 2, 2049 * 65536 + 2},
        {5 << 16 | 1, 5 * 65536 + 1},
        {-1, -1},
        {0, 0},
    };
    for (const Case& c : cases) {
        InProcess([&] { CurrentProcessRecord()->chosenMenuItem = c.chosen; });
        RunText("vN:=GetChosenMenuItem");
        EXPECT_EQ(Number("vN"), c.expected) << c.chosen;
    }
}

// The "about" item's text loses a trailing ";(-", is cut to 80 characters,
// and an empty one shows as two spaces; the method name is cut to 30.
TEST_F(MenuCommands, AboutItemTextAndMethod) {
    Handle saved = gEngineMenus.applicationMenu;
    Handle menu = TbxNewMenu(kApplicationMenuId, reinterpret_cast<const uint8_t*>("\1\x14"));
    TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>("\5About"));
    gEngineMenus.applicationMenu = menu;
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"About Us;(-", "About Us"},
        {"About;(", "About;("},
        {"", "  "},
        {std::string(100, 'a'), std::string(80, 'a')},
        {std::string(77, 'b') + ";(-", std::string(77, 'b')},
        {std::string(78, 'b') + ";(-", std::string(78, 'b') + ";("}, // cut before the strip
    };
    for (const Case& c : cases) {
        ReplaceVariable("vText", testvalues::Text(c.text));
        RunText("SetAboutItem(vText;\"" + std::string(40, 'M') + "\")");
        EXPECT_EQ(MenuItemTextOf(menu, 1), c.shown) << c.text;
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(gEngineMenus.aboutMethodName + 1), gEngineMenus.aboutMethodName[0]),
              std::string(30, 'M'));
    gEngineMenus.applicationMenu = saved;
    gEngineMenus.aboutMethodName[0] = 0;
    TbxDisposeMenu(menu);
}

// SelectMenuBar builds the process's bar anew; the bar shown with the keep
// flag is left as it is; a number out of range raises 31; another process's
// bar leaves the caller's menus alone.
TEST_F(MenuCommands, SelectMenuBar) {
    Handle file = Menu(1);
    RunText("AppendMenuItems(1;\"Extra\")");
    RunText("SelectMenuBar(1;*)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Menu(1), file);
    EXPECT_EQ(TbxCountMItems(file), 4) << "with the keep flag nothing is rebuilt";
    for (const char* bad : {"SelectMenuBar(0)", "SelectMenuBar(3)", "SelectMenuBar(-2;*)"}) {
        RunText(bad);
        EXPECT_EQ(lastError, 31) << bad;
    }
    RunText("SelectMenuBar(2)");
    EXPECT_EQ(lastError, 0);
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->menuBarNumber, 2); });
    RunText("vT:=GetMenuTitle(1)");
    EXPECT_EQ(Text("vT"), "Tools");
    RunText("SelectMenuBar(1)");
    RunText("vN:=CountMenuItems(1)");
    EXPECT_EQ(Number("vN"), 3) << "built again from its definition";
    RunText("SelectMenuBar(2;2)");
    EXPECT_EQ(lastError, 0);
    RunInTestProcess(2, [] { EXPECT_EQ(CurrentProcessRecord()->menuBarNumber, 2); });
    EXPECT_EQ(Menu(1, 2) != 0 && MenuItemTextOf(Menu(1, 2), 1) == "Sort", true);
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->menuBarNumber, 1); });
    RunText("vN:=CountMenus");
    EXPECT_EQ(Number("vN"), 2) << "the caller keeps its bar";
}

// While the menu bar editor tries the bars, choosing one only notes its
// number (even one out of range); with process 1 protected its bar stays.
TEST_F(MenuCommands, SelectMenuBarWhileEditingOrProtected) {
    Handle file = Menu(1);
    RunText("AppendMenuItems(1;\"Extra\")");
    gEngineMenus.menuBarEditing = 1;
    for (int bar : {2, 7}) {
        RunText("SelectMenuBar(" + std::to_string(bar) + ")");
        EXPECT_EQ(lastError, 0) << bar;
        InProcess([&] { EXPECT_EQ(CurrentProcessRecord()->menuBarNumber, bar); });
    }
    gEngineMenus.menuBarEditing = 0;
    InProcess([] { CurrentProcessRecord()->menuBarNumber = 1; });
    EXPECT_EQ(Menu(1), file);
    EXPECT_EQ(TbxCountMItems(file), 4) << "nothing rebuilt";

    gEngineMenus.protectFirstProcessBar = 1;
    RunText("SelectMenuBar(2;1)");
    EXPECT_EQ(lastError, 0);
    RunInTestProcess(1, [] { EXPECT_EQ(CurrentProcessRecord()->menuBarNumber, 1); });
    RunText("SelectMenuBar(9;1)");
    EXPECT_EQ(lastError, 31) << "the number is still checked";
    RunText("SelectMenuBar(2;2)");
    RunInTestProcess(2, [] { EXPECT_EQ(CurrentProcessRecord()->menuBarNumber, 2); });
    gEngineMenus.protectFirstProcessBar = 0;
}

// The frame's menu goes with RemoveMenuBar and comes back with
// RestoreMenuBar; giving it back without taking it away does nothing.
TEST_F(MenuCommands, RemoveAndRestoreTheFramesMenu) {
    Rect bounds{-10200, -10200, -10000, -10000};
    WindowPtr frameWindow = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\5Frame"), false, 8,
                                         InFrontOfAll(), false, 0);
    win32::HWND frame = TbxGetWindowHWND(frameWindow);
    ASSERT_NE(frame, nullptr);
    PortInitRecord record{};
    record.size = sizeof record;
    record.frameWindow = frame;
    TbxOpenPortResources(&record);
    win32::HMENU bar = win32::CreateMenu();
    win32::SetMenu(frame, bar);
    EXPECT_EQ(ShowMenuBar(), 0);
    RunText("RestoreMenuBar");
    EXPECT_EQ(win32::GetMenu(frame), bar) << "nothing was taken away";
    RunText("RemoveMenuBar");
    EXPECT_EQ(win32::GetMenu(frame), nullptr);
    RunText("RemoveMenuBar");
    RunText("RestoreMenuBar");
    EXPECT_EQ(win32::GetMenu(frame), bar) << "the menu remembered by the first removal";
    win32::SetMenu(frame, nullptr);
    win32::DestroyMenu(bar);
    TbxDisposeWindow(frameWindow);
    TbxResetStartup();
}

} // namespace
