/*
 * Exercises the help side of the engine: finding help files and adding them to the Help menu,
 * opening them, and turning a tip's list and index into text. The menu tests run inside a fixture
 * that builds a temporary program and structure folder plus a frame window, then compare recorded
 * Win32 calls and shell requests with the expected lines. The tip tests set up their own resource
 * files, dialog contexts or records instead. Much of the state is global (current form, current
 * resource file, structure location, environment), so whatever a test redirects it has to put back
 * in an order that leaves no pointer to a dead object.
 */
#include "engine/services/Help.h"

#include "engine/services/EngineResources.h"
#include "engine/services/FrameWindow.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/services/InternationalTables.h"
#include "engine/util/Runtime.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Libraries.h"
#include "platform/win32/Menus.h"
#include "platform/win32/ShellExecute.h"
#include "platform/win32/tests/TempFolder.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Converts a length-prefixed string: byte 0 holds the count and the characters follow without a
// terminator, so 4,'S','h','o','p' gives "Shop".
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// A program folder, a structure "Shop.QZB" in a folder of its own, the
// engine's resource file and a frame whose last menu is the Help menu (one
// item of its own).
class HelpMenu : public ::testing::Test {
protected:
    // Runs before each menu test. A failed assertion here ends the setup early, but GoogleTest
    // still calls TearDown, so the members start with values that TearDown can test.
    void SetUp() override {
        // The plug-in folders are the framework's folder objects.
        FoundationGlobals& globals = GetFoundationGlobals();
        // Created only when absent and not deleted in TearDown, so later tests in the same process
        // share these two objects.
        if (!globals.objectHeap) globals.objectHeap = new ObjectHeap;
        if (!globals.handleManager) globals.handleManager = new ToolboxHandleManager;
        setenv("QZ_CONFIG_DIR", (folder / "config").c_str(), 1);
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(engineFile, 0);
        program = folder / "program";
        structure = folder / "data";
        fs::create_directories(program + "/WinQZX");
        fs::create_directories(structure);
        // The Win32 layer and the engine each keep their own idea of where the program lives. Both
        // must name the same folder, and TearDown empties both.
        win32::SetProgramFolderForTests(program);
        SetProgramFileSpec(program + "/qzengine");
        // An empty file is enough, because these tests depend on the structure's name and folder
        // and not on its contents.
        folder.Write("data/Shop.QZB", "");
        ASSERT_EQ(TbxPathToFSSpec((structure + "/Shop.QZB").c_str(), &location), noErr);
        // The global is pointed at a member of this fixture, so the old pointer is kept and must
        // be put back before the fixture is destroyed.
        saved = StructureFileLocation;
        StructureFileLocation = &location;
        ResetFrameWindow();
        ASSERT_TRUE(RegisterWindowClasses(nullptr, 4096));
        ASSERT_TRUE(CreateFrameWindow("\xA0", win32::SW_SHOW));
        win32::HMENU bar = win32::CreateMenu();
        help = win32::CreatePopupMenu();
        win32::MENUITEMINFOA own{};
        own.cbSize = sizeof own;
        own.fMask = win32::MIIM_TYPE | win32::MIIM_ID;
        // Items() prints ids, so this one matters only as the fixture's own; the items added by
        // BuildHelpMenu are expected to start at id 2.
        own.wID = 129;
        own.dwTypeData = const_cast<char*>("Contents");
        win32::InsertMenuItemA(help, 0, true, &own);
        win32::MENUITEMINFOA menu{};
        menu.cbSize = sizeof menu;
        menu.fMask = win32::MIIM_SUBMENU;
        menu.hSubMenu = help;
        win32::InsertMenuItemA(bar, 0, true, &menu);
        win32::SetMenu(FrameWindowHandle(), bar);
        // Building the window and menus makes frame calls of its own. Clearing both records last
        // leaves only what the test itself causes.
        win32::ClearFrameCallLog();
        win32::ClearShellExecuteRequests();
    }
    void TearDown() override {
        ResetHelp();
        ShutdownApplication();
        ResetFrameWindow();
        StructureFileLocation = saved;
        SetProgramFileSpec("");
        win32::SetProgramFolderForTests("");
        // engineFile stays 0 when setup stopped before opening the file, and then there is nothing
        // to close.
        if (engineFile > 0) TbxCloseResFile(engineFile);
        win32::ClearShellExecuteRequests();
        unsetenv("QZ_CONFIG_DIR");
    }
    // The Help menu's item texts after its own first item ("-" a separator).
    std::vector<std::string> Items() {
        std::vector<std::string> items;
        // Starts at 1 to pass over the "Contents" item that the fixture inserted at position 0.
        for (int i = 1; i < win32::GetMenuItemCount(help); ++i) {
            char text[128] = {0};
            win32::MENUITEMINFOA info{};
            info.cbSize = sizeof info;
            info.fMask = win32::MIIM_TYPE | win32::MIIM_ID;
            info.dwTypeData = text;
            info.cch = sizeof text;
            win32::GetMenuItemInfoA(help, win32::UINT(i), true, &info);
            // The number at the end is the command id and not part of the menu text: "Shop Help 2"
            // is the item "Shop Help" with id 2, which is also the low word of the choice that
            // selects it.
            items.push_back(info.fType & win32::MFT_SEPARATOR ? "-" : std::string(text) + " " + std::to_string(info.wID));
        }
        return items;
    }
    bool Logged(const std::string& line) {
        const auto& log = win32::FrameCallLog();
        // Matches a whole log line, so the command, path and trailing arguments must all agree.
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    TempFolder folder;
    std::string program, structure;
    int16_t engineFile = 0;
    FSSpec location{};
    FSSpec* saved = nullptr;
    win32::HMENU help = nullptr;
};

// The name decides which file is taken: "Shop.HLP" matches the structure "Shop" with its extension
// in capitals, "Other.hlp" has the wrong name and "Shop.txt" the wrong extension.
TEST_F(HelpMenu, PluginHelpNamedLikeTheStructureAddsOneItem) {
    folder.Write("program/WinQZX/Shop.HLP", "");
    folder.Write("program/WinQZX/Other.hlp", "");
    folder.Write("program/WinQZX/Shop.txt", "");
    BuildHelpMenu();
    // The separator is counted as an entry, so one help file gives two.
    ASSERT_EQ(HelpMenuEntries().size(), 2u);
    const HelpMenuEntry& entry = HelpMenuEntries()[0];
    EXPECT_EQ(entry.kind, kPluginHelp);
    EXPECT_EQ(entry.fileKind, kHlpHelpFile);
    EXPECT_EQ(entry.place, kHelpProgramPlugins);
    EXPECT_EQ(Text(entry.name), "Shop");
    EXPECT_EQ(Items(), (std::vector<std::string>{"Shop Help 2", "-"}));

    // Built again, the old items go first.
    BuildHelpMenu();
    EXPECT_EQ(Items().size(), 2u);

    // Chosen: no viewer of ".hlp" exists, the request is recorded.
    EXPECT_TRUE(HandleHelpMenuChoice(int32_t(uint32_t(uint16_t(int16_t(-16490))) << 16 | 2)));
    EXPECT_TRUE(Logged("WinHelp " + program + "/WinQZX/Shop.HLP 11 0"));
    EXPECT_FALSE(HandleHelpMenuChoice(16490 << 16 | 3)) << "the separator";
    EXPECT_FALSE(HandleHelpMenuChoice(16491 << 16 | 2)) << "another menu";
}

TEST_F(HelpMenu, TheStructuresHelpPrefersHlpAndHtmOpensWithItsContext) {
    folder.Write("data/Shop.htm", "<p>help</p>");
    folder.Write("data/Shop.hlp", "");
    folder.Write("program/WinQZX/Shop.htm", "");
    BuildHelpMenu();
    // Two items and two separators. The page beside the structure adds nothing while a ".hlp" of
    // the same name is there, but the plug-in folder's page still gets its own item, and ids run
    // on across the separator from 2 to 4.
    ASSERT_EQ(HelpMenuEntries().size(), 4u);
    EXPECT_EQ(HelpMenuEntries()[0].kind, kStructureHelp);
    EXPECT_EQ(HelpMenuEntries()[0].fileKind, kHlpHelpFile);
    EXPECT_EQ(HelpMenuEntries()[0].place, kHelpStructureFolder);
    EXPECT_EQ(Items(), (std::vector<std::string>{"Shop Help 2", "-", "Shop Help 4", "-"}));

    // Without the ".hlp" the page opens, as a file or with its anchor.
    fs::remove(structure + "/Shop.hlp");
    int32_t place = 0, kind = 0;
    ASSERT_TRUE(OpenHelpFile("Shop", &place, &kind, 0, false));
    EXPECT_EQ(place, kHelpStructureFolder);
    EXPECT_EQ(kind, kHtmHelpFile);
    // Both are cleared so that the second call starts from the same inputs as the first and not
    // from its results.
    place = kind = 0;
    ASSERT_TRUE(OpenHelpFile("Shop", &place, &kind, 7, false));
    const auto& requests = win32::ShellExecuteRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], structure + "/Shop.htm");
    // Context 0 asked for the plain path, while context 7 becomes the anchor "#7" on a file URL.
    // substr(1) drops the path's leading slash, which the prefix already supplies.
    EXPECT_EQ(requests[1], "xdg-open file:///" + structure.substr(1) + "/Shop.htm#7");

    place = kind = 0;
    EXPECT_FALSE(OpenHelpFile("Missing", &place, &kind, 0, true));
    // A name that is found nowhere leaves the place at 0.
    EXPECT_EQ(place, 0);
}

// A reference is a colon, a list number, a comma and an index, with nothing after it. An empty
// index, trailing letters, a minus sign, list 0 and a number too large for int16_t such as 99999
// are all refused, while 32767 still fits.
TEST(HelpTips, ReferencesNameAStringOfAList) {
    struct Case {
        const char* text;
        bool reference;
        int16_t list, index;
    };
    for (const Case& c : {Case{":120,4", true, 120, 4}, Case{":1,32767", true, 1, 32767}, Case{":0,4", false, 0, 0},
                          Case{":120,", false, 0, 0}, Case{":120,4x", false, 0, 0}, Case{":99999,1", false, 0, 0},
                          Case{"Surname", false, 0, 0}, Case{":", false, 0, 0}, Case{":-1,2", false, 0, 0}}) {
        uint8_t text[32];
        text[0] = uint8_t(std::strlen(c.text));
        std::memcpy(text + 1, c.text, text[0]);
        // Starting from -1 shows that a refused text sets both outputs to 0 and does not just
        // leave them alone.
        int16_t list = -1, index = -1;
        EXPECT_EQ(ParseTipReference(text, &list, &index), c.reference) << c.text;
        EXPECT_EQ(list, c.list) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
}

TEST(HelpTips, ListTipsAreCutToTheBuffer) {
    const int16_t engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(engineFile, 0);
    ASSERT_TRUE(CreateHelpTips(engineFile));
    // The engine's own entry 1 names string 1 of the test list.
    int16_t list = 0, index = 0;
    EXPECT_TRUE(EngineTipSet()->LookUpEntry(1, &list, &index));
    EXPECT_EQ(list, 120);
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(EngineTipSet()->LookUpEntry(2, &list, &index));

    uint8_t text[256];
    ASSERT_TRUE(GetHelpTipText(0, 120, 4, 0, 0, text, sizeof text));
    EXPECT_EQ(Text(text), "Surname.");
    // The size counts the length byte, so 5 bytes leave room for four characters and "Surname."
    // becomes "Surn".
    ASSERT_TRUE(GetHelpTipText(0, 120, 4, 0, 0, text, 5));
    EXPECT_EQ(Text(text), "Surn");
    EXPECT_FALSE(GetHelpTipText(0, 120, 40, 0, 0, text, sizeof text));
    // A string number missing from the list fails and also empties the buffer, so the "Surn" from
    // the call before does not linger.
    EXPECT_EQ(text[0], 0);
    // A structure without tips: the id finds nothing.
    LookUpHelpTipEntry(1, &list, &index);
    EXPECT_EQ(list, 0);
    EXPECT_EQ(index, 0);
    DeleteHelpTips();
    ResetHelp();
    TbxCloseResFile(engineFile);
}

// An engine dialog's tips come from the file its form came from, whichever
// file is current: an application file opened above the engine's, with a
// list of the same number, neither hides the engine dialog's texts nor lends
// its own to a dialog of the engine's file; the current file stays.
TEST(HelpTips, DialogTipsReadTheDialogsResourceFile) {
    const int16_t engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(engineFile, 0);
    ASSERT_TRUE(CreateHelpTips(engineFile));
    // The process id in the name keeps test runs going on at the same time from writing to one
    // file.
    const std::string path =
        (fs::temp_directory_path() / ("qz_help_tips_" + std::to_string(getpid()) + ".RSR")).string();
    TbxCreateResFile(path.c_str());
    const int16_t appFile = TbxOpenResFile(path.c_str());
    ASSERT_GT(appFile, 0);
    // The application's list 120: four strings, the last its own.
    std::vector<uint8_t> list = {0, 4};
    for (const char* item : {"a", "b", "c", "Application tip."}) {
        list.push_back(uint8_t(std::strlen(item)));
        list.insert(list.end(), item, item + std::strlen(item));
    }
    Handle data = TbxNewHandle(int32_t(list.size()));
    std::memcpy(TbxDeref(data), list.data(), list.size());
    // The resource goes into the current file, which is the application's because it was opened
    // last. From then on the handle belongs to that file, so the test does not dispose of it.
    TbxAddResource(data, MakeFourCharCode("STR#"), 120, reinterpret_cast<const uint8_t*>("\0"));

    DialogContext* dialog = NewDialogContext();
    ASSERT_NE(dialog, nullptr);
    // The form points back to its dialog, which gives a way from CurrentFormContext to the dialog
    // and its resource file.
    dialog->form.dialogContext = dialog;
    void* savedForm = CurrentFormContext;
    CurrentFormContext = &dialog->form;
    struct Case {
        int16_t dialogFile, currentFile;
        const char* expected;
    };
    // String 4 of list 120 exists in both files with different text, so the answer shows which
    // file was read. The first case has the application's file current over an engine dialog, and
    // the last one turns the two around.
    for (const Case& c : {Case{engineFile, appFile, "Surname."}, Case{engineFile, engineFile, "Surname."},
                          Case{appFile, engineFile, "Application tip."}}) {
        dialog->resourceFile = c.dialogFile;
        DialogContextSave save;
        EnterDialogContext(dialog, &save);
        // Something the dialog ran made another file current.
        TbxUseResFile(c.currentFile);
        uint8_t text[256];
        // Tip id 1 is passed along with list 120 and index 4. In the last case string 1 of the
        // application's list is "a", so getting "Application tip." shows that the given index was
        // used.
        ASSERT_TRUE(GetHelpTipText(1, 120, 4, 0, 0, text, sizeof text)) << c.expected;
        EXPECT_EQ(Text(text), c.expected);
        EXPECT_EQ(TbxCurResFile(), c.currentFile) << c.expected;
        LeaveDialogContext(dialog, &save);
    }
    // Outside a dialog the id is the structure's (none here) and the list's
    // string comes from the current file.
    TbxUseResFile(appFile);
    uint8_t text[256];
    ASSERT_TRUE(GetHelpTipText(1, 120, 4, 0, 0, text, sizeof text));
    EXPECT_EQ(Text(text), "Application tip.");

    // The global points into the dialog, so it is restored before the dialog is disposed of.
    CurrentFormContext = savedForm;
    DisposeDialogContext(dialog);
    TbxCloseResFile(appFile);
    fs::remove(path);
    DeleteHelpTips();
    ResetHelp();
    TbxCloseResFile(engineFile);
}

// A tip's references read the values of the object it is shown for: the
// current form's record for a field of the form's table, nothing of that
// table's for a field of another table.
TEST(HelpTips, ReferencesReadTheObjectsTableAndRecord) {
    LoadInternationalTables();
    SetTestTables({{"People", {{"Surname", kFieldAlpha, 0, 0}}}, {"Pets", {{"Kind", kFieldAlpha, 0, 0}}}});
    Handle people = GetTableDefinition(1);
    // The definition is laid out before a record buffer is made from it.
    LayOutTestDefinition(people);
    Handle record = 0;
    NewRecordBuffer(people, &record, 0);
    TypedValue ann = AlphaValue("Ann");
    SetFieldValue(people, record, -1, &ann);
    FormState form{};
    form.tableNumber = 1;
    form.record = record;
    void* saved = CurrentFormContext;
    CurrentFormContext = &form;
    Handle field = NewFieldObjectRecord();
    const int16_t engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(engineFile, 0);
    struct Case {
        uint8_t table;
        bool withObject;
        const char* expected;
    };
    // Table 0 stands for the form's own table and 1 names it directly, so both read "Ann". Table 2
    // is Pets, and with no object there is no table to go by; in both cases the reference yields
    // nothing but the text around it stays, giving "Surname: .".
    for (const Case& c : {Case{0, true, "Surname: Ann."}, Case{1, true, "Surname: Ann."}, Case{2, true, "Surname: ."},
                          Case{0, false, "Surname: ."}}) {
        FormObjectAs<FieldObjectRecord>(field)->table = c.table;
        uint8_t text[256];
        ASSERT_TRUE(GetHelpTipText(0, 120, 5, c.withObject ? field : 0, 0, text, sizeof text));
        EXPECT_EQ(Text(text), c.expected) << int(c.table) << c.withObject;
    }
    TbxCloseResFile(engineFile);
    DisposeFormObject(field);
    // form is a local of this test, so the global must let go of it before the test returns.
    CurrentFormContext = saved;
    // Freeing the buffer takes the table definition, so it comes before the test tables are
    // cleared.
    FreeRecordBuffer(people, record);
    SetTestTables({});
}

} // namespace
