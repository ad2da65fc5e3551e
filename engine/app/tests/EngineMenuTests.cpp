// The engine's menus: the built-in bars from its resources, the Edit menu
// and the menu choices of the user process.
#include "engine/services/Alerts.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/ClipboardWindow.h"
#include "engine/services/MenuBars.h"
#include "engine/services/EngineMenus.h"
#include "engine/services/EngineSettings.h"
#include "engine/services/MainLoop.h"
#include "engine/services/MainWindow.h"
#include "engine/app/tests/MenuBarFixture.h"
#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/db/Users.h"
#include "framework/foundation/ResourceFlip.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

#include "platform/toolbox/PopUpMenus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

std::string ItemText(Handle menu, int16_t item) {
    uint8_t text[256];
    TbxGetMenuItemText(menu, item, text);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

class EngineMenusTest : public ::testing::Test {
protected:
    int16_t file = -1;
    void SetUp() override {
        file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file, 0);
        TbxSetResFileFlipProc(file, FlipResourceData);
        TbxUseResFile(file);
    }
    void TearDown() override {
        ReleaseEngineMenus();
        if (file > 0) TbxCloseResFile(file);
    }
};

TEST_F(EngineMenusTest, TheBuiltInBarsAreKeptAndTheBarShowsTheApplicationMenuAlone) {
    BuildEngineMenuBars();
    Handle application = TbxGetMenuHandle(kApplicationMenuId);
    ASSERT_NE(application, 0u);
    EXPECT_EQ(ItemText(application, 1), "About This Program...") << "the separator marks are cut";
    const uint8_t* title = TbxDerefAs<MenuInfo>(application)->menuData;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(title + 1), title[0]), "Program")
        << "a title the bar can draw, not the mark character";
    EXPECT_EQ(TbxGetMenuHandle(kEngineEditMenuId), 0u);

    ASSERT_NE(EngineMenuBarList(1), 0u) << "the runtime bar";
    EXPECT_EQ(EngineMenuBarList(2), 0u);
    TbxSetMenuBar(EngineMenuBarList(1));
    Handle edit = TbxGetMenuHandle(kEngineEditMenuId);
    ASSERT_NE(edit, 0u);
    EXPECT_EQ(TbxCountMItems(edit), 9);
    EXPECT_EQ(ItemText(edit, 9), "Show Clipboard");
    EXPECT_EQ(gEngineMenus.snapshots[0].slots[1], edit);
    EXPECT_EQ(TbxMenuKey('q'), (2 << 16) | 1) << "File's Quit";

    TbxSetMenuBar(gEngineMenus.defaultMenuList);
    Handle fonts = TbxGetMenuHandle(kFontMenuId);
    ASSERT_NE(fonts, 0u);
    EXPECT_GE(TbxCountMItems(fonts), 2);
    Handle sizes = TbxGetMenuHandle(106);
    ASSERT_NE(sizes, 0u);
    for (int16_t item : {1, 13}) {
        int16_t key = 0, mark = 0;
        TbxGetItemCmd(sizes, item, &key);
        TbxGetItemMark(sizes, item, &mark);
        EXPECT_EQ(key, 27);
        EXPECT_EQ(mark, 120 + item);
    }
    EXPECT_NE(TbxGetMenuHandle(105), 0u);
    EXPECT_NE(TbxGetMenuHandle(109), 0u);
    // The grid menus the size items and the editors lead to, each drawn by
    // a definition of its own.
    for (int16_t id : {150, 121, 127, 133, 108, 103, 104, 101}) {
        Handle menu = TbxGetMenuHandle(id);
        ASSERT_NE(menu, 0u) << id;
        EXPECT_NE(TbxGetMenuDefinition(menu), nullptr) << id;
    }
}

// Every menu of the engine's resources draws as a person can read it: no
// item without text, no separator first, last or right after another
// (the users editor's File menu once showed blank items and stacked
// separators).
TEST_F(EngineMenusTest, EveryEngineMenuHasItsItemsTextsAndNoStackedSeparators) {
    const ResType kMenu = MakeFourCharCode("MENU");
    const int16_t count = TbxCount1Resources(kMenu);
    ASSERT_GT(count, 10);
    for (int16_t i = 1; i <= count; ++i) {
        Handle resource = TbxGet1IndResource(kMenu, i);
        ASSERT_NE(resource, 0u);
        int16_t id = 0;
        ResType type = 0;
        uint8_t name[256];
        TbxGetResInfo(resource, &id, &type, name);
        Handle menu = TbxGetMenu(id);
        ASSERT_NE(menu, 0u) << id;
        const int16_t items = TbxCountMItems(menu);
        bool lastSeparator = true;
        for (int16_t item = 1; item <= items; ++item) {
            const std::string text = ItemText(menu, item);
            const bool separator = !text.empty() && text[0] == '-';
            EXPECT_FALSE(text.empty()) << "menu " << id << " item " << item;
            EXPECT_FALSE(separator && lastSeparator) << "menu " << id << " item " << item;
            lastSeparator = separator;
        }
        EXPECT_FALSE(items > 0 && lastSeparator) << "menu " << id << " ends with a separator";
        TbxDisposeMenu(menu);
    }
}

// The user process's menu choices, in process 1 with the runtime bar shown
// and, as its base bar, a structure bar of one menu of three items.
class UserMenuChoices : public MenuBarFixture {
protected:
    Handle record = 0, toolboxMenu = 0;
    int16_t menuId = 0;
    int16_t file = -1;
    void SetUp() override {
        MenuBarFixture::SetUp();
        file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file, 0);
        TbxSetResFileFlipProc(file, FlipResourceData);
        ResetMainLoopState();
        ResetErrorReporting();
        LastError = 0;
        BuildEngineMenuBars();
        // Method names compare through the collation tables.
        LoadInternationalTables();
        record = InstallAppMenu({Item("Guard!", 0x01 | 0x04, 'g'), Item("Guard!"), Item("Guard!")}, &toolboxMenu, &menuId);
        ASSERT_NE(record, 0u);
        TbxSetMenuBar(EngineMenuBarList(1));
        InstallGuardedMethodDirectory();
        UseTestPasswordSystem(false);
        TbxClearPresentationLog();
    }
    void TearDown() override {
        UseTestPasswordSystem(false);
        TbxDisposeHandle(gStructure.methodDirectory);
        gStructure.methodDirectory = 0;
        gStructure.methodCount = 0;
        ClearTestProcesses();
        ResetMainLoopState();
        ResetErrorReporting();
        LastError = 0;
        ReleaseEngineMenus();
        MenuBarFixture::TearDown();
    }
    // Item n runs the method, outside or inside an access group, in a
    // process of its own or not.
    void SetItem(int16_t n, const char* method, int16_t group, uint8_t flags = 0) {
        SetMenuItemMethod(record, n, method, group, flags);
        uint8_t* item = TbxDeref(record) + kMenuRecordItemsOffset + (n - 1) * kMenuItemRecordSize;
        item[0] = 4;
        std::memcpy(item + 1, "Item", 4);
    }
    // The user's rights are the process's: set inside it.
    bool restricted = false;
    int16_t error = 0;
    void Choose(int16_t item) {
        RunInTestProcess(1, [&] {
            if (restricted) {
                // A user of no group, kept out of the user environment too.
                UseTestPasswordSystem(true);
                UserEnvironmentGroup = 1;
            }
            LastError = 0;
            HandleMenuCommandOfUserProcess((menuId << 16) | item);
            error = LastError;
            UseTestPasswordSystem(false);
            UserEnvironmentGroup = 0;
        });
    }
};

TEST_F(UserMenuChoices, ACommandKeyWithoutAnItemDoesNothing) {
    int32_t choice = TbxMenuKey('J');
    ASSERT_EQ(choice, 0);
    gMainLoop.eventLoopStopped = 0;
    RunInTestProcess(1, [&] { HandleMenuCommandOfUserProcess(choice); });
    EXPECT_TRUE(TbxPresentationLog().empty());
    EXPECT_EQ(gMainLoop.eventLoopStopped, 0);
    EXPECT_EQ(gMainLoop.abortRequest, 0);
    EXPECT_EQ(LastError, 0);
}

TEST_F(UserMenuChoices, AnEmptyMethodNameLeavesTheUserEnvironment) {
    SetItem(1, "", 0);
    gMainLoop.eventLoopStopped = 0;
    Choose(1);
    EXPECT_EQ(gMainLoop.eventLoopStopped, 1) << "the event loop ends";
    EXPECT_EQ(gMainLoop.abortRequest, 0);
    // A user who may not use the user environment aborts instead.
    gMainLoop.eventLoopStopped = 0;
    restricted = true;
    Choose(1);
    EXPECT_EQ(gMainLoop.eventLoopStopped, 0);
    EXPECT_EQ(gMainLoop.abortRequest, 1);
}

TEST_F(UserMenuChoices, AccessGroupsOfTheItemAndOfTheMethod) {
    restricted = true;
    struct Case {
        int16_t itemGroup;
        const char* method;
        int16_t error;
        const char* alert;
    } cases[] = {
        // The item refuses: the no-access alert, no error.
        {5, "Guarded", 0, "You do not have access rights to use this menu item."},
        {0, "Guarded", -9991, ""}, // the item allows, the method refuses: error 63
        {0, "Missing", 0, ""},     // no such method: nothing runs
    };
    for (const Case& c : cases) {
        SetItem(2, c.method, c.itemGroup);
        LastAlertMessage()[0] = 0;
        Choose(2);
        EXPECT_EQ(error, c.error) << c.itemGroup << " " << c.method;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(LastAlertMessage() + 1), LastAlertMessage()[0]), c.alert)
            << c.itemGroup << " " << c.method;
    }
}

TEST_F(UserMenuChoices, AMethodMarkedForItsOwnProcessStartsOne) {
    SetItem(3, "Guarded", 0, 1);
    Choose(3);
    EXPECT_TRUE(IsProcessNamed("ML_1")) << "named ML_ and a running number";
    Choose(3);
    EXPECT_TRUE(IsProcessNamed("ML_2"));
    RunUntilAllEnded(2000);
}

TEST_F(UserMenuChoices, TheEditMenuSendsItemsToSystemWindowsAndShowsTheClipboard) {
    RunInTestProcess(1, [] { HandleMenuCommandOfUserProcess((kEngineEditMenuId << 16) | 4); });
    EXPECT_EQ(ClipboardWindow, nullptr);
    RunInTestProcess(1, [] { HandleMenuCommandOfUserProcess((kEngineEditMenuId << 16) | 9); });
    EXPECT_NE(ClipboardWindow, nullptr);
    CloseClipboardWindow();
}

TEST_F(UserMenuChoices, TheEditMenuFollowsTheFrontWindow) {
    Rect r{50, 50, 250, 350};
    RunInTestProcess(1, [&] {
        gMainWindow.window = TbxNewWindow(nullptr, &r, reinterpret_cast<const uint8_t*>("\1M"), true, 8,
                                          InFrontOfAll(), false, 0);
        SetWindowOwnerProcess(gMainWindow.window, CurrentProcessNumber);
        UpdateEditMenu();
    });
    Handle edit = TbxGetMenuHandle(kEngineEditMenuId);
    for (int16_t item : {1, 3, 4, 5, 6, 7}) EXPECT_FALSE(TbxIsItemEnabled(edit, item)) << item;
    EXPECT_TRUE(TbxIsItemEnabled(edit, 9));
    // Another window in front (not the process's own): cut to clear come on.
    Rect other{60, 60, 160, 160};
    WindowPtr front = TbxNewWindow(nullptr, &other, reinterpret_cast<const uint8_t*>("\1F"), true, 8,
                                   InFrontOfAll(), false, 0);
    RunInTestProcess(1, [] { UpdateEditMenu(); });
    for (int16_t item : {3, 4, 5, 6}) EXPECT_TRUE(TbxIsItemEnabled(edit, item)) << item;
    EXPECT_FALSE(TbxIsItemEnabled(edit, 1));
    TbxDisposeWindow(front);
    DisposeMainWindow();
}

// The About box a choice of item 1 in the first menu shows: the dialog
// "About" listing the tables, answered by the responder headless; the
// first menu's other items and the Help menu run no method.
class AboutResponder final : public win32::DialogResponder {
public:
    AboutResponder() { win32::SetDialogResponder(this); }
    ~AboutResponder() override { win32::SetDialogResponder(nullptr); }
    std::vector<win32::EngineDialog> shown;
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        shown.push_back(*dialog);
        return "bOK";
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

TEST_F(UserMenuChoices, TheFirstItemOfTheFirstMenuShowsTheAboutBoxOfTheTables) {
    AboutResponder responder;
    auto choose = [&](int16_t menu, int16_t item) {
        RunInTestProcess(1, [&] { HandleMenuCommandOfUserProcess(int32_t(uint32_t(uint16_t(menu)) << 16 | uint16_t(item))); });
    };
    choose(1, 1);
    EXPECT_TRUE(responder.shown.empty()) << "no tables, nothing to show";

    gStructure.tables.resize(2);
    gStructure.tableNames = TbxNewHandleClear(2 * kTableNameSlotSize);
    std::memcpy(TbxDeref(gStructure.tableNames), "\011Customers", 10);
    std::memcpy(TbxDeref(gStructure.tableNames) + kTableNameSlotSize, "\010Invoices", 9);
    choose(1, 1);
    ASSERT_EQ(responder.shown.size(), 1u);
    EXPECT_EQ(responder.shown[0].name, "About");
    EXPECT_EQ(responder.shown[0].texts["List1"], "Customers\rInvoices");
    // The other items of the first menu, and the Help menu, show nothing
    // and run no method.
    LastError = 0;
    choose(1, 2);
    choose(-16490, 1);
    EXPECT_EQ(responder.shown.size(), 1u);
    EXPECT_EQ(LastError, 0);
    TbxDisposeHandle(gStructure.tableNames);
    gStructure.tableNames = 0;
    gStructure.tables.clear();
}

// The user event loop, run in process 1 over events posted to it: the loop
// ends by itself at its last event (0xC4 or an item without a method).
class MenuBarResponder final : public win32::DialogResponder {
public:
    MenuBarResponder() { win32::SetDialogResponder(this); }
    ~MenuBarResponder() override { win32::SetDialogResponder(nullptr); }
    // What the lists answer in turn, by their dialog number (0 the bar's
    // titles); each answer is given once.
    std::vector<std::pair<int32_t, int32_t>> answers;
    std::vector<std::pair<int32_t, std::vector<std::string>>> asked;
    std::string AnswerEngineDialog(win32::EngineDialog*) override { return ""; }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    int32_t ChooseListItem(int32_t id, const std::vector<std::string>& lines, int32_t) override {
        asked.emplace_back(id, lines);
        for (auto it = answers.begin(); it != answers.end(); ++it)
            if (it->first == id) {
                int32_t answer = it->second;
                answers.erase(it);
                return answer;
            }
        return 0;
    }
};

void UpdateHandlerBefore(void* window, void*) {
    TbxBeginUpdate(static_cast<WindowPtr>(window));
    TbxEndUpdate(static_cast<WindowPtr>(window));
}
void GrowHandlerBefore(void*, void*) {}
int gBeforeData = 0;

class UserEventLoop : public UserMenuChoices {
protected:
    void SetUp() override {
        UserMenuChoices::SetUp();
        TbxInsertMenu(toolboxMenu, 0);
        SetItem(1, "Guarded", 0);
        SetItem(2, "", 0);
        Rect r{50, 50, 250, 350};
        RunInTestProcess(1, [&] {
            gMainWindow.window = TbxNewWindow(nullptr, &r, reinterpret_cast<const uint8_t*>("\1M"), true, 8,
                                              InFrontOfAll(), false, 0);
            SetWindowOwnerProcess(gMainWindow.window, CurrentProcessNumber);
            WindowHandlerProc oldUpdate;
            ClickHandlerProc oldGrow;
            void* oldData;
            ExchangeWindowHandler(gMainWindow.window, UpdateHandlerBefore, &gBeforeData, &oldUpdate, &oldData);
            ExchangeWindowHandler2(gMainWindow.window, GrowHandlerBefore, &gBeforeData, &oldGrow, &oldData);
        });
        TbxClearPresentationLog();
    }
    void TearDown() override {
        DisposeMainWindow();
        UserMenuChoices::TearDown();
    }
    static ToolboxEvent Event(int16_t kind, uint32_t message, uint16_t modifiers = 0, Point where = {}) {
        ToolboxEvent e{};
        e.kind = kind;
        e.message = message;
        e.modifiers = modifiers;
        e.where = where;
        return e;
    }
    // Posts the events to process 1 and runs the loop there until it ends.
    void RunLoop(std::vector<ToolboxEvent> events) {
        for (ToolboxEvent& e : events) PostEventToProcess(&e, 1);
        RunInTestProcess(1, [&] {
            // The rights follow the process's user at every switch.
            int16_t user = CurrentUser;
            if (restricted) {
                UseTestPasswordSystem(true, 2);
                UserEnvironmentGroup = 1;
            }
            RunUserEventLoop();
            UseTestPasswordSystem(false);
            UserEnvironmentGroup = 0;
            CurrentUser = user;
        });
    }
    int LogCount(const std::string& prefix) {
        const auto& log = TbxPresentationLog();
        return int(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

TEST_F(UserEventLoop, ACommandKeyRunsItsItemsMethodAndCharacterC4EndsTheLoop) {
    RunLoop({Event(kKeyDown, 'g', kCommandKey), Event(kKeyDown, 0xC4)});
    EXPECT_EQ(ProcessRecordAt(1)->chosenMenuItem, (menuId << 16) | 1) << "the method ran in the user process";
    EXPECT_EQ(gMainLoop.eventLoopStopped, 1);
    EXPECT_EQ(gMainLoop.abortRequest, 0);
    // The previous handler pairs are back.
    WindowRegistryEntry* entry = nullptr;
    ASSERT_TRUE(FindWindowProcessEntry(gMainWindow.window, &entry));
    EXPECT_EQ(entry->windowHandler, &UpdateHandlerBefore);
    EXPECT_EQ(entry->windowHandlerData, &gBeforeData);
    EXPECT_EQ(entry->clickHandler, &GrowHandlerBefore);
    EXPECT_EQ(entry->clickHandlerData, &gBeforeData);
}

TEST_F(UserEventLoop, CharacterC4AbortsForAUserKeptOutOfTheUserEnvironment) {
    restricted = true;
    // The command key makes 0xC4 an ordinary menu key: the loop goes on.
    RunLoop({Event(kKeyDown, 0xC4, kCommandKey), Event(kKeyDown, 0xC4)});
    EXPECT_EQ(gMainLoop.abortRequest, 1);
}

TEST_F(UserEventLoop, APressInTheMenuBarRunsTheChosenItem) {
    MenuBarResponder responder;
    // The bar: the runtime bar's menus, then the structure's menu at the end.
    RunInTestProcess(1, [] {});
    int32_t position = 0;
    {
        Handle list = TbxGetMenuBar();
        int16_t bar;
        std::memcpy(&bar, TbxDeref(list), 2);
        position = bar;
        TbxDisposeHandle(list);
    }
    // Item 1 runs its method; item 2, without one, ends the loop.
    responder.answers = {{kMenuBarChoiceDialog, position}, {menuId, 1}, {kMenuBarChoiceDialog, position}, {menuId, 2}};
    RunLoop({Event(kMouseDown, 0, 0, Point{5, 100}), Event(kMouseDown, 0, 0, Point{5, 100})});
    EXPECT_EQ(LogCount("MenuSelect 5 100"), 2);
    ASSERT_EQ(responder.asked.size(), 4u);
    EXPECT_EQ(responder.asked[0].second.back(), "App");
    EXPECT_EQ(responder.asked[1].first, menuId);
    EXPECT_EQ(responder.asked[1].second[0], "Guard!");
    EXPECT_EQ(ProcessRecordAt(1)->chosenMenuItem, (menuId << 16) | 1);
    EXPECT_EQ(gMainLoop.eventLoopStopped, 1);
    EXPECT_EQ(gMainLoop.abortRequest, 0);
}

TEST_F(UserEventLoop, APressInTheTitleBarDragsTheWindow) {
    // The main window's content is at (50, 50): its title bar lies above.
    RunLoop({Event(kMouseDown, 0, 0, Point{40, 100}), Event(kKeyDown, 0xC4)});
    EXPECT_EQ(LogCount("DragWindow"), 1);
    EXPECT_EQ(LogCount("MenuSelect"), 0);
}

TEST_F(UserEventLoop, AnUpdateOfTheMainWindowDrawsTheStartUpPicture) {
    // 'PICT' 5002 from a resource file of the test's, searched first (the
    // current resource file is the process's own).
    std::string path = ::testing::TempDir() + "qz_loop_splash_" + std::to_string(::getpid()) + ".RSR";
    std::remove(path.c_str());
    TbxCreateResFile(path.c_str());
    int16_t ref = 0;
    RunInTestProcess(1, [&] {
        ref = TbxOpenResFile(path.c_str());
        Rect frame = {10, 20, 60, 120};
        Handle picture = TbxOpenPicture(&frame);
        TbxClosePicture();
        TbxAddResource(picture, MakeFourCharCode("PICT"), 5002, reinterpret_cast<const uint8_t*>("\0"));
    });
    ASSERT_GT(ref, 0);
    RunLoop({Event(kUpdateEvent, TbxWindowReference(gMainWindow.window)), Event(kKeyDown, 0xC4)});
    const auto& log = TbxPresentationLog();
    auto picture = std::find(log.begin(), log.end(), "DrawPicture 0 0 50 100");
    ASSERT_NE(picture, log.end()) << "at the window's origin";
    EXPECT_NE(std::find(picture, log.end(), "DrawGrowIcon"), log.end()) << "then the grow box";
    RunInTestProcess(1, [&] {
        TbxCloseResFile(ref);
        TbxUseResFile(file);
    });
    std::remove(path.c_str());
}

} // namespace

namespace {

// The font-information replacement the deferred callbacks choose.
TEST(EngineFontMetrics, TheAscentGrowsToTheLineStepOfTheSettings) {
    InstallDeferredCallbacks();
    ASSERT_EQ(DeferredFontMetricsAdjuster(), &AdjustFontMetrics);
    auto set = [](int offset, int16_t v) { std::memcpy(CustomSettings() + offset, &v, 2); };
    struct Case {
        int16_t font, unit, step, least, ascent;
    } cases[] = {
        {1, 4, 5, 0, 29},     // ((10 + 3 + 1 - 1) / 4 + 1) * 5 = 20: the ascent grows by 20 - 1
        {0, 4, 5, 0, 10},     // fonts 0 and 3 are left alone
        {3, 4, 5, 0, 10},
        {2, 0, 0, 768, 12},   // no line unit: the leading reaches 768 / 256 = 3
        {2, 0, 0, 0, 10},
    };
    for (const Case& c : cases) {
        set(72, c.unit);
        set(74, c.step);
        set(60, c.least);
        FontMetrics m{10, 3, 8, 1};
        AdjustFontMetrics(c.font, &m);
        EXPECT_EQ(m.ascent, c.ascent) << c.font << " " << c.unit << " " << c.least;
    }
    set(72, 0);
    set(74, 0);
    set(60, 0);
}

} // namespace
