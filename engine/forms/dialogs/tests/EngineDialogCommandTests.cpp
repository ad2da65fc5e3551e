// The choice-list dialogs, the About command with the application menu, and
// the renumbering of group members.
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/forms/dialogs/Dialogs.h"

#include "engine/services/EngineMenus.h"
#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/db/StructureEditing.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/db/Users.h"
#include "engine/util/drawing/tests/DrawingFixture.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "engine/lang/text/TextServices.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/International.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string PText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The engine's file is stored big-endian: its forms are read in host order,
// as the program reads them.
void ReadEngineFileInHostOrder() {
    Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
    ASSERT_NE(swaps, 0u);
    TbxSetResFileFlipProc(TbxHomeResFile(swaps), FlipEngineFileResource);
}

// Runs the work in a language process marked as running engine dialogs. As
// in the program, the windows a process makes are registered as its own
// (the window traps are patched): the scheduler hands a click only to the
// process owning the window under it, so a click posted on a dialog reaches
// the dialog's loop.
class InEngineProcess {
public:
    InEngineProcess() {
        StartTestScheduler();
        CreateWindowRegistry(10);
        InstallTrapPatches();
        MakeIdleTestProcesses(1);
        // A dialog's loop sleeps a few ticks between its events.
        ClockUseReal();
    }
    ~InEngineProcess() {
        ClearTestProcesses();
        RemoveTrapPatches();
        DisposeWindowRegistry();
    }
    void operator()(const std::function<void()>& work) {
        RunInTestProcess(1, [&] {
            CurrentProcessRecord()->engineContext = 1;
            work();
            CurrentProcessRecord()->engineContext = 0;
        });
    }
};

// The texts of the newest live list (the one the dialog shows), top level.
std::string NewestListTexts() {
    std::string texts;
    if (!LiveHierLists) return texts;
    for (HierItem item = LiveHierLists->firstItem; item; item = HierItemPtr(item)->next) {
        if (item != LiveHierLists->firstItem) texts += '\r';
        texts += PText(HierItemPtr(item)->text);
    }
    return texts;
}

// Selects a line of the newest live list, as a click on it would.
void SelectNewestListLine(int16_t line) {
    if (!LiveHierLists) return;
    RebuildHierListLines(LiveHierLists);
    if (HierItem item = GetHierListLineItem(LiveHierLists, line)) SelectHierListItem(LiveHierLists, item, false, -1);
}

// --- The choice-list dialogs ---

// A "List" stream: big-endian, its 44-byte header, then one item a text.
Handle ListData(const std::vector<std::string>& texts, uint8_t editable) {
    std::vector<uint8_t> bytes(32, 0);
    auto word = [&](int v) {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    };
    auto longWord = [&](int32_t v) {
        for (int i = 3; i >= 0; --i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    longWord(0);
    bytes.push_back(255);
    bytes.push_back(editable);
    word(0);
    longWord(0);
    for (const std::string& text : texts) {
        word(1);
        longWord(0);
        longWord(0);
        bytes.push_back(0);
        bytes.push_back(1);
        uint8_t record[36] = {0};
        record[0] = uint8_t(text.size());
        std::memcpy(record + 1, text.data(), text.size());
        bytes.insert(bytes.end(), record, record + 36);
        bytes.insert(bytes.end(), 4, 0);
    }
    word(0);
    Handle data = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(data), bytes.data(), bytes.size());
    return data;
}

class ChoiceListDialogs : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        ReadEngineFileInHostOrder();
        LoadInternationalTables();
        InitTextServices();
        structure =
            CreateResourceFileByPath(PathOf("Base.QZB").c_str(), MakeFourCharCode("QZBS"), MakeFourCharCode("QZ  "));
        ASSERT_GT(structure, 0);
        StructureResourceRef = structure;
        UseResourceFile(structure);
        AddResource(TbxNewHandleClear(50), kChoiceListTableType, 0);
        UpdateResourceFile(structure);
    }
    void TearDown() override {
        CloseResourceFile(structure);
        StructureResourceRef = 0;
        TbxResetInternationalSettings();
        ResourceFixture::TearDown();
    }
    int16_t AddList(const char* name, const std::vector<std::string>& texts, uint8_t editable) {
        int16_t number = 0, position = 0;
        uint8_t pascal[32];
        pascal[0] = uint8_t(std::strlen(name));
        std::memcpy(pascal + 1, name, pascal[0]);
        EXPECT_EQ(AddChoiceList(ListData(texts, editable), pascal, &number, &position), noErr);
        return number;
    }
    // The stored list's texts, top level in order.
    std::vector<std::string> Stored(int16_t number) {
        HierList list{};
        InitHierList(&list, 0, 255);
        EXPECT_EQ(LoadChoiceList(number, &list, true), noErr);
        std::vector<std::string> texts;
        for (HierItem item = list.firstItem; item; item = HierItemPtr(item)->next)
            texts.push_back(PText(HierItemPtr(item)->text));
        DisposeHierList(&list);
        return texts;
    }
    int16_t structure = 0;
};

TEST(ChoiceListDialogKeys, TabCancelsAndADoubleClickOnTheListAccepts) {
    struct Case {
        const char* name;
        int16_t kind;
        uint32_t key;
        const char* object;
        int16_t event;
        uint8_t ended, cancelled;
    } cases[] = {
        {"Tab", kKeyDown, 9, "bOK", 4, 1, 1},
        {"another key", kKeyDown, 'a', "MyEnumList", 4, 0, 0},
        {"double click on the list", 0, 0, "MyEnumList", 13, 1, 0},
        {"any case", 0, 0, "myenumlist", 13, 1, 0},
        {"double click elsewhere", 0, 0, "bOK", 13, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owned = std::make_unique<DialogContext>();
        DialogContext* dialog = owned.get();
        ToolboxEvent event{};
        event.kind = c.kind;
        event.message = c.key;
        uint8_t object[32];
        CStringToPascal(c.object, object);
        ChoiceListDialogKeyFilter(dialog, &event, object, c.event, 0);
        EXPECT_EQ(dialog->form.endOfEntry, c.ended);
        EXPECT_EQ(dialog->form.cancelled, c.cancelled);
    }
}

TEST_F(ChoiceListDialogs, TheChooserShowsTheListAndACancelAnswersNothing) {
    const int16_t fixed = AddList("Colours", {"Red", "Green", "Blue"}, 0);
    ScriptedResponder responder;
    std::vector<std::string> lists;
    responder.edit = [&](win32::EngineDialog* dialog) {
        lists.push_back(NewestListTexts());
        EXPECT_TRUE(SaveDialogScreenshot(*dialog));
    };
    const int16_t editable = AddList("Sizes", {"S", "M"}, 1);
    InEngineProcess run;
    run([&] {
        uint8_t chosen[81] = {3, 'o', 'l', 'd'};
        int16_t number = editable;
        EXPECT_FALSE(ModifyChoiceList(&number, chosen, 0, 0)) << "cancelled: nothing saved";
        EXPECT_FALSE(ChooseFromChoiceList(0, fixed, chosen)) << "cancelled";
        EXPECT_EQ(PText(chosen), "");
        // A number without a list answers false without a dialog.
        EXPECT_FALSE(ChooseFromChoiceList(0, 999, chosen));
        int16_t missing = 999;
        EXPECT_FALSE(ModifyChoiceList(&missing, chosen, 0, 0));
        EXPECT_EQ(missing, -1);
    });
    ASSERT_EQ(responder.shown.size(), 2u);
    EXPECT_EQ(responder.shown[0].name, "ModifyEnumList");
    EXPECT_EQ(responder.shown[0].texts["mess0"], "Sizes");
    EXPECT_EQ(lists[0], "S\rM");
    EXPECT_EQ(responder.shown[1].name, "GetEnumList");
    EXPECT_EQ(responder.shown[1].texts["mess0"], "Colours");
    EXPECT_EQ(lists[1], "Red\rGreen\rBlue");
    EXPECT_FALSE(responder.shown[1].enabled["bModify"]) << "a list that is not editable";
}

// The tests below accept through a click on a button, posted on the dialog
// by the responder and taken by the real click path.
TEST_F(ChoiceListDialogs, TheChooserAnswersTheSelectedLine) {
    const int16_t fixed = AddList("Colours", {"Red", "Green", "Blue"}, 0);
    ScriptedResponder responder;
    responder.answers = {"bOK"};
    responder.edit = [&](win32::EngineDialog*) { SelectNewestListLine(2); };
    InEngineProcess run;
    run([&] {
        uint8_t chosen[81];
        EXPECT_TRUE(ChooseFromChoiceList(0, fixed, chosen));
        EXPECT_EQ(PText(chosen), "Green");
    });
}

// Each editing button, then OK: what the saved list reads back as. The
// line is selected before the first button, as a user's click would; an
// answer "type:TEXT" types the text through key events into whatever the
// dialog is editing.
TEST_F(ChoiceListDialogs, TheEditorsButtonsChangeTheSavedList) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        int32_t selectedLine;
        std::vector<std::string> stored;
    } cases[] = {
        {"sort", {"bSort", "bOK"}, 1, {"apple", "mango", "pear"}},
        {"delete", {"bDelete", "bOK"}, 2, {"pear", "mango"}},
        {"insert below line 1", {"bInsert", "bOK"}, 2, {"pear", "", "apple", "mango"}},
        {"insert at the head", {"bInsert", "bOK"}, 1, {"", "pear", "apple", "mango"}},
        {"append", {"bAppend", "bOK"}, 1, {"pear", "apple", "mango", ""}},
        {"insert, typed", {"bInsert", "type:fig", "bOK"}, 2, {"pear", "fig", "apple", "mango"}},
        {"append, typed", {"bAppend", "type:kiwi", "bOK"}, 3, {"pear", "apple", "mango", "kiwi"}},
        {"append twice, typed", {"bAppend", "type:kiwi", "bAppend", "type:lime", "bOK"}, 1,
         {"pear", "apple", "mango", "kiwi", "lime"}},
        {"cancel keeps the list", {"bSort", ""}, 1, {"pear", "apple", "mango"}},
        {"cancel drops the typed line", {"bAppend", "type:kiwi", ""}, 1, {"pear", "apple", "mango"}},
    };
    InEngineProcess run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t number = AddList(c.name, {"pear", "apple", "mango"}, 1);
        ScriptedResponder responder;
        responder.answers = {c.answers.begin(), c.answers.end()};
        const int32_t line = c.selectedLine;
        responder.edit = [&responder, line](win32::EngineDialog* dialog) {
            if (responder.shown.empty()) SelectNewestListLine(int16_t(line));
            const std::string next = responder.answers.empty() ? std::string() : responder.answers.front();
            if (next.rfind("type:", 0) != 0) return;
            for (char ch : next.substr(5)) {
                ToolboxEvent key{};
                key.kind = kKeyDown;
                key.message = uint8_t(ch);
                EventQueuePost(key);
            }
            dialog->runOnEvents = true;
        };
        bool saved = false;
        uint8_t name[81] = {0};
        run([&] { saved = ModifyChoiceList(&number, name, 0, 0); });
        EXPECT_EQ(saved, c.answers.back() == "bOK");
        ASSERT_FALSE(responder.shown.empty());
        EXPECT_EQ(responder.shown.front().name, "ModifyEnumList");
        EXPECT_EQ(Stored(number), c.stored);
        EXPECT_TRUE(responder.answers.empty()) << "every answer was asked for";
    }
}

TEST_F(ChoiceListDialogs, ModifyInTheChooserOfAnEditableListGoesOnInTheEditor) {
    int16_t number = AddList("Sizes", {"M", "S", "L"}, 1);
    ScriptedResponder responder;
    responder.answers = {"bModify", "bSort", "bOK"};
    responder.edit = [](win32::EngineDialog*) { SelectNewestListLine(1); };
    bool chosen = false;
    InEngineProcess run;
    run([&] {
        uint8_t text[81];
        chosen = ChooseFromChoiceList(0, number, text);
    });
    EXPECT_TRUE(chosen);
    ASSERT_GE(responder.shown.size(), 2u);
    EXPECT_TRUE(responder.shown[0].enabled["bModify"]);
    EXPECT_EQ(responder.shown[1].name, "ModifyEnumList");
    EXPECT_EQ(Stored(number), (std::vector<std::string>{"L", "M", "S"}));
}

// --- About and the application menu ---

class AboutCommand : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        ReadEngineFileInHostOrder();
        LoadInternationalTables();
        InitTextServices();
        gStructure.tables.resize(2);
        gStructure.tableNames = TbxNewHandleClear(2 * kTableNameSlotSize);
        std::memcpy(TbxDeref(gStructure.tableNames), "\011Customers", 10);
        std::memcpy(TbxDeref(gStructure.tableNames) + kTableNameSlotSize, "\010Invoices", 9);
        gStructure.properties = TbxNewHandleClear(kPropertiesHeaderSize + 2 * kPropertiesEntrySize);
        engine = std::make_unique<InEngineProcess>();
    }
    void TearDown() override {
        engine.reset();
        TbxDisposeHandle(gStructure.tableNames);
        TbxDisposeHandle(gStructure.properties);
        gStructure.tableNames = gStructure.properties = 0;
        gStructure.tables.clear();
        gEngineMenus.aboutMethodName[0] = 0;
        TbxResetInternationalSettings();
        ResourceFixture::TearDown();
    }
    static int32_t Choice(int16_t menu, int16_t item) { return int32_t(uint32_t(uint16_t(menu)) << 16 | uint16_t(item)); }
    void run(const std::function<void()>& work) { (*engine)(work); }
    std::unique_ptr<InEngineProcess> engine;
};

TEST_F(AboutCommand, TheMenusChoicesGoToAboutOrHelpOnly) {
    ScriptedResponder responder;
    std::vector<std::string> lists;
    responder.edit = [&](win32::EngineDialog* dialog) {
        lists.push_back(NewestListTexts());
        EXPECT_TRUE(SaveDialogScreenshot(*dialog));
    };
    struct Case {
        int16_t menu, item;
        bool handled;
        size_t shown;
    } cases[] = {{1, 1, true, 1},  {1, 2, true, 1}, {1, -3, true, 1},
                 {-16490, 1, true, 1}, {3, 1, false, 1}, {16490, 1, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.menu) + "/" + std::to_string(c.item));
        bool handled = false;
        run([&] { handled = HandleApplicationMenuChoice(Choice(c.menu, c.item)); });
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(responder.shown.size(), c.shown);
    }
    ASSERT_FALSE(responder.shown.empty());
    EXPECT_EQ(responder.shown[0].name, "About");
    EXPECT_EQ(lists[0], "Customers\rInvoices");
    // A named method the structure lacks shows the dialog as well.
    std::memcpy(gEngineMenus.aboutMethodName, "\007Missing", 8);
    run([&] { HandleApplicationMenuChoice(Choice(1, 1)); });
    EXPECT_EQ(responder.shown.size(), 2u);
    EXPECT_FALSE(IsAboutRunning());
}

TEST_F(AboutCommand, ASecondAboutWhileOneRunsAndAStructureWithoutTablesShowNothing) {
    ScriptedResponder responder;
    responder.edit = [](win32::EngineDialog*) {
        EXPECT_TRUE(IsAboutRunning());
        DoAbout();
    };
    run([&] { DoAbout(); });
    EXPECT_EQ(responder.shown.size(), 1u);
    gStructure.tables.clear();
    run([&] { DoAbout(); });
    EXPECT_EQ(responder.shown.size(), 1u);
}

TEST_F(AboutCommand, TheLinkedRecordQuestionNamesTheTableAndACancelRefuses) {
    ScriptedResponder responder;
    responder.edit = [](win32::EngineDialog* dialog) { EXPECT_TRUE(SaveDialogScreenshot(*dialog)); };
    bool answer = true;
    run([&] { answer = AskCreateLinkedRecord(2); });
    EXPECT_FALSE(answer);
    ASSERT_EQ(responder.shown.size(), 1u);
    EXPECT_EQ(responder.shown[0].name, "CreateLinkedRecord");
    EXPECT_EQ(responder.shown[0].texts["mess0"], "Invoices");
}

TEST_F(AboutCommand, TheLinkedRecordQuestionAcceptsOnlyThroughOK) {
    ScriptedResponder responder;
    responder.answers = {"bOK", "bCancel"};
    std::vector<bool> answers;
    for (int i = 0; i < 2; ++i) run([&] { answers.push_back(AskCreateLinkedRecord(2)); });
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

class AboutLine : public DrawingPort {
protected:
    int16_t engineFile = 0;
    void SetUp() override {
        DrawingPort::SetUp();
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GE(engineFile, 1);
    }
    // The icons the lines drew belong to the file: closing it frees them.
    void TearDown() override {
        if (engineFile > 0) TbxCloseResFile(engineFile);
        DrawingPort::TearDown();
    }
};

// The four access icons: groups 1 to 3 (load, save, create) show 33 to 35
// when the user is in them, the fourth 36, and 37 any group the user is not in.
TEST_F(AboutLine, TheAccessIconsFollowTheUsersGroups) {
    gStructure.tables.resize(1);
    gStructure.tableNames = TbxNewHandleClear(kTableNameSlotSize);
    std::memcpy(TbxDeref(gStructure.tableNames), "\005Items", 6);
    gStructure.properties = TbxNewHandleClear(kPropertiesHeaderSize + kPropertiesEntrySize);
    const int16_t groups[4] = {0, 7, 0, 0};
    const int offsets[4] = {kLoadAccessGroup, kSaveAccessGroup, kCreateAccessGroup, kDeleteAccessGroup};
    for (int k = 0; k < 4; ++k)
        std::memcpy(TbxDeref(gStructure.properties) + kPropertiesHeaderSize + offsets[k], &groups[k], 2);
    UseTestPasswordSystem(true);

    HierList list{};
    InitHierList(&list, 0, 31);
    list.contentRect = Rect{0, 0, 200, 300};
    HierItem item = AppendHierListItem(&list, reinterpret_cast<const uint8_t*>("\005Items"), 1, 0, 0,
                                       AboutTableLineProc, 1, 1, 0, &list.firstItem, &list.lastItem);
    HierLineDrawRecord record{&list, item, 0, Rect{0, 0, 20, 300}, Point{18, 0}};
    Open(300, 20);
    AboutTableLineProc(&record);
    std::vector<uint32_t> drawn;
    for (int32_t y = 2; y < 18; ++y)
        for (int32_t x = 236; x < 300; ++x) drawn.push_back(Pixel(x, y));
    Open(300, 20);
    const int16_t expected[4] = {33, 37, 35, 36};
    for (int k = 0; k < 4; ++k) PlotSmallIcon(256, expected[k], Point{2, int16_t(236 + 16 * k)}, 1);
    std::vector<uint32_t> icons;
    for (int32_t y = 2; y < 18; ++y)
        for (int32_t x = 236; x < 300; ++x) icons.push_back(Pixel(x, y));
    EXPECT_EQ(drawn, icons);

    DisposeHierList(&list);
    UseTestPasswordSystem(false);
    TbxDisposeHandle(gStructure.tableNames);
    TbxDisposeHandle(gStructure.properties);
    gStructure.tableNames = gStructure.properties = 0;
    gStructure.tables.clear();
}

// --- Group member renumbering ---

Handle Group(const char* name, const std::vector<int16_t>& members) {
    Handle h = TbxNewHandleClear(int32_t(kGroupRecordSize + 2 * members.size()));
    TbxDeref(h)[0] = uint8_t(std::strlen(name));
    std::memcpy(TbxDeref(h) + 1, name, std::strlen(name));
    int16_t n = int16_t(members.size());
    std::memcpy(TbxDeref(h) + 32, &n, 2);
    if (n) std::memcpy(TbxDeref(h) + kGroupRecordSize, members.data(), 2 * members.size());
    return h;
}

std::vector<int16_t> Members(Handle group) {
    std::vector<int16_t> members(size_t((TbxGetHandleSize(group) - kGroupRecordSize) / 2));
    if (!members.empty()) std::memcpy(members.data(), TbxDeref(group) + kGroupRecordSize, 2 * members.size());
    return members;
}

class GroupRenumbering : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        ReadEngineFileInHostOrder();
        location = LocationOf("Base.QZB");
        ASSERT_EQ(CreateStructureFile(&location), noErr);
        ref = OpenResourceFile(&location);
        ASSERT_GT(ref, 0);
    }
    void TearDown() override {
        ClearUserGroupTables();
        if (ref > 0) CloseResourceFile(ref);
        ResourceFixture::TearDown();
    }
    FSSpec location;
    int16_t ref = 0;
};

TEST_F(GroupRenumbering, NegativeMembersBecomeGroupNumbersAndTheRestStays) {
    UserGroupTables& t = GetUserGroupTables();
    t.groups = {Group("Staff", {1, -3, 2, -12}), Group("Nobody", {}), Group("Users", {4, 5})};
    StoreUsersAndGroups(1);
    ClearUserGroupTables();
    LastRenumberedGroup = 0;
    RenumberGroupMembers();
    EXPECT_EQ(LastRenumberedGroup, -12);
    ClearUserGroupTables();
    LoadUsersAndGroupsFromStructure(1);
    ASSERT_EQ(t.groups.size(), 3u);
    EXPECT_EQ(Members(t.groups[0]), (std::vector<int16_t>{1, 15003, 2, 15012}));
    EXPECT_EQ(TbxGetHandleSize(t.groups[1]), kGroupRecordSize) << "a group without members";
    EXPECT_EQ(Members(t.groups[2]), (std::vector<int16_t>{4, 5}));
}

} // namespace
