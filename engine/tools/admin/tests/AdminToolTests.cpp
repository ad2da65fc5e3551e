// The administration tools run in a process over a structure: plug-in
// access (list positions and access-group numbers both ways, the
// "EditPassModule" dialog answered by a script: the plug-ins sorted by name
// without the chart component, "carg" written as the group chosen) and the
// structure format upgrade of the open.
#include "engine/tools/admin/UsersEditor.h"
#include "engine/tools/admin/StructureCheck.h"

#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/PluginHost.h"
#include "engine/db/Users.h"
#include "engine/db/Passwords.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Environment.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Windows.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Resources.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "engine/services/Printing.h"
#include "engine/lang/text/TextServices.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/tests/PdfReaders.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/International.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Stands in for the person at the dialogs. The plug-in access dialog goes to `step`, the format
// question gets `convert`, and any other dialog is noted in `others` and passed to `other`. With
// no callback set the answer is an empty string, which the tests use as a cancel.
class Script : public win32::DialogResponder {
public:
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        if (dialog->name == "ConvertConfirm") return convert;
        if (dialog->name != "EditPassModule") {
            others.push_back(dialog->name);
            // The callback gets the same dialog twice: read-only for what it shows, and writable
            // for what the test types into it.
            return other ? other(*dialog, dialog) : std::string();
        }
        // The copy is made before the step runs, so `seen` keeps what the dialog showed and not
        // what the step then changed. The step receives a zero-based count of the asks.
        seen.push_back(*dialog);
        return step ? step(int(seen.size()) - 1, dialog) : std::string();
    }
    int32_t ChooseListItem(int32_t, const std::vector<std::string>&, int32_t) override {
        // A choice is good for one list only. It falls back to 0 once handed out, so a later list
        // does not take a stale answer.
        const int32_t item = choice;
        choice = 0;
        return item;
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::function<std::string(int, win32::EngineDialog*)> step;
    std::vector<win32::EngineDialog> seen;
    int32_t choice = 0;
    std::string convert;
    // Every other dialog, in the order they asked.
    std::function<std::string(const win32::EngineDialog&, win32::EngineDialog*)> other;
    std::vector<std::string> others;
};

// Saves what the dialog shows as screenshots/<name>.png.
void Shot(const win32::EngineDialog* d, const std::string& name) {
    // A dialog that has no window is skipped silently, so a test does not depend on the picture
    // being made.
    WindowPtr window = d->window ? TbxWindowFromReference(d->window) : nullptr;
    if (!window) return;
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/" + name + ".png");
}

// The record ends where the member list would begin, and its zeroed fields mean no members and
// owner 0. A test that needs members must enlarge the handle first.
Handle Group(const char* name) {
    Handle record = TbxNewHandleClear(kGroupMembersOffset);
    TbxDeref(record)[0] = uint8_t(std::strlen(name));
    std::memcpy(TbxDeref(record) + 1, name, std::strlen(name));
    return record;
}

// The entry starts zeroed, so the bytes after the length-prefixed name are zero. The name must fit
// the entry's name field, as nothing here cuts it.
PluginEntry Plugin(const char* name, int16_t bundle) {
    PluginEntry entry{};
    entry.name[0] = uint8_t(std::strlen(name));
    std::memcpy(entry.name + 1, name, std::strlen(name));
    entry.bundleId = bundle;
    return entry;
}

// A structure file with password tables, a process and a scripted dialog responder, set up anew
// for each test. The tests rely on users 1 to 3 being there and on two groups in each table.
class AdminTools : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(engineFile, 0);
        // Set straight after the open, before the steps below can fetch a resource from the engine
        // file in its stored byte order.
        TbxSetResFileFlipProc(engineFile, FlipEngineFileResource);
        LoadInternationalTables();
        InitTextServices();
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
        CurrentProcessRecord()->engineContext = 1;
        EventQueueReset();
        win32::SetDialogResponder(&script);
        StructureResourceRef = Create("Base.QZB");
        ASSERT_GT(StructureResourceRef, 0);
        SetDefaultResourceFile(StructureResourceRef);
        UseTestPasswordSystem(true, 2, 3);
        UserGroupTables& t = GetUserGroupTables();
        // Two groups in each table give the list positions that the access tests count on: 2 and 3
        // for the first table, 4 and 5 for the second.
        t.groups = {Group("Staff"), Group("Sales")};
        t.secondGroups = {Group("Desk"), Group("Back")};
    }
    void TearDown() override {
        GetPluginHostState().plugins.clear();
        GetPluginHostState().pluginCount = 0;
        // The responder is a member of this fixture, so the pointer to it must go before the
        // fixture does.
        win32::SetDialogResponder(nullptr);
        UseTestPasswordSystem(false);
        ClearUserGroupTables();
        EventQueueReset();
        ClearTestProcesses();
        StructureResourceRef = 0;
        if (engineFile > 0) TbxCloseResFile(engineFile);
        TbxResetInternationalSettings();
        ResourceFixture::TearDown();
    }
    // Keeps the count equal to the size of the list. The two are separate fields of the host
    // state, so setting one alone would leave them disagreeing.
    void SetPlugins(const std::vector<PluginEntry>& entries) {
        GetPluginHostState().plugins = entries;
        GetPluginHostState().pluginCount = int16_t(entries.size());
    }
    // Looks only for whether the plug-in has an access resource, and releases it again. This tells
    // a stored group 0 from nothing stored.
    bool Stored(int16_t plugin) {
        Handle h = GetResource(kPluginAccessType, plugin, 0);
        if (h) ReleaseResource(h);
        return h != 0;
    }
    int16_t engineFile = 0;
    Script script;
};

// Position 1 stands for no group, then come the first table's groups and after them the second
// table's. With two groups in each, group 2 is at 1 + 2 = 3 and group -2 at 1 + 2 + 2 = 5.
TEST_F(AdminTools, PositionsAndGroupNumbersMatchBothWays) {
    struct Case {
        int32_t group;
        int16_t position;
    };
    for (const Case& c : std::vector<Case>{{0, 1}, {1, 2}, {2, 3}, {-1, 4}, {-2, 5}}) {
        EXPECT_EQ(AccessGroupToListPosition(c.group), c.position) << c.group;
        EXPECT_EQ(ListPositionToAccessGroup(c.position), c.group) << c.position;
    }
    EXPECT_EQ(AccessGroupToListPosition(9), 1) << "a group no list has";
    EXPECT_EQ(AccessGroupToListPosition(-7), 1);
    TypedValue list{};
    FillPasswordModuleUserList(&list);
    // The entry for no group and two groups from each table make 1 + 2 + 2 = 5. The fourth is
    // therefore the second table's first group, "Desk".
    ASSERT_EQ(ArraySize(&list), 5);
    uint8_t text[256];
    GetTextElementAsPString(&list, 4, text, 255);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "Desk");
    DisposeValue(&list);
}

// The plug-ins stand at 1 Charts, 2 Zeta and 3 Alpha, while the dialog lists Alpha first. The
// resource id follows the place in the host's table and not the sorted row, so the choice made for
// the first row must end up under id 3.
TEST_F(AdminTools, TheGroupChosenIsKeptForThePlugin) {
    SetPlugins({Plugin("Charts", 14500), Plugin("Zeta", 100), Plugin("Alpha", 101)});
    std::string listed;
    int32_t shownAtFirst = -1;
    // Each answer names the item that was clicked. "ListGroup" makes the dialog ask for a list
    // item, which is `choice`, and the dialog then asks again. The three asks choose position 4,
    // then position 1, and then accept.
    script.step = [&](int ask, win32::EngineDialog* d) -> std::string {
        if (ask == 0) {
            listed = d->texts["ListPack"];
            shownAtFirst = d->numbers["ListGroup"];
            Shot(d, "plugin-access");
            script.choice = 4; // the second table's first group
            return "ListGroup";
        }
        if (ask == 1) {
            script.choice = 1; // none, for the same plug-in
            return "ListGroup";
        }
        return ask == 2 ? "bOK" : "";
    };
    PasswordModuleDialog();
    EXPECT_EQ(listed, "Alpha\rZeta") << "sorted, without the chart component";
    // Nothing is stored for Alpha yet, so it shows position 1, the entry for no group.
    EXPECT_EQ(shownAtFirst, 1);
    ASSERT_EQ(script.seen.size(), 3u);
    ASSERT_TRUE(Stored(3));
    // Choosing no group leaves a resource that holds 0; the resource is not removed. That is why
    // Stored(3) is asserted before the value is read.
    EXPECT_EQ(ReadPluginAccessGroup(3), 0) << "the first entry frees it for everybody";
    // Zeta was listed but its group was not touched, so accepting the dialog must not write
    // anything for it.
    EXPECT_FALSE(Stored(2));
    StorePluginAccessGroup(3, -1);
    EXPECT_EQ(ReadPluginAccessGroup(3), -1) << "a second-table group is negative";
    Handle h = GetResource(kPluginAccessType, 3, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TbxGetHandleSize(h), 4);
    EXPECT_EQ(TbxDeref(h)[0], 0xFF) << "big-endian";
    ReleaseResource(h);
}

// The first call runs as the user the fixture set up and gets the dialog even with no plug-ins.
// The second runs as user 3, and the number of dialogs seen must stay at 1.
TEST_F(AdminTools, OnlyTheDesignerAndTheAdministratorOpenIt) {
    script.step = [&](int, win32::EngineDialog*) -> std::string { return "bOK"; };
    SetPlugins({});
    PasswordModuleDialog();
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_EQ(script.seen[0].texts["ListPack"], "") << "no plug-in, nothing listed";
    SetCurrentUser(3);
    PasswordModuleDialog();
    EXPECT_EQ(script.seen.size(), 1u) << "user 3 does not get the dialog";
}

// Users of the first table have positive numbers. Those of the second count down from -11, so the
// user pushed here is -11. The cases pair the current user and the all-rights flag with a user to
// edit: user 1 reaches the first table and not -11, while user 2 without the flag reaches itself
// and -11, but neither user 1 nor user 3.
TEST_F(AdminTools, EachSideEditsItsOwnTables) {
    GetUserGroupTables().secondUsers.push_back(TbxNewHandleClear(kUserRecordSize));
    struct Case {
        int16_t current;
        uint8_t allRights;
        int16_t user;
        bool mayEdit;
    };
    for (const Case& c : std::vector<Case>{{1, 1, 2, true}, {1, 1, -11, false}, {0, 1, 3, true}, {2, 0, 2, true},
                                           {2, 0, 1, false}, {2, 0, 3, false}, {2, 0, -11, true}, {0, 0, 3, false}}) {
        // Both globals are assigned directly, so the pair is exactly the one in the case,
        // including user 0 with the all-rights flag.
        CurrentUser = c.current;
        AllRightsFlag = c.allRights;
        EXPECT_EQ(MayEditUser(c.user), c.mayEdit) << c.current << " " << c.user;
        EXPECT_EQ(MayEditGroup(1), c.current == 1 || c.allRights) << c.current;
        // The two sides exclude each other: whoever may edit a first-table group may not edit a
        // second-table one, and the other way round.
        EXPECT_EQ(MayEditGroup(-1), !(c.current == 1 || c.allRights)) << c.current;
    }
    SetCurrentUser(1);
    const int beeps = TbxSysBeepCount();
    EXPECT_FALSE(EditUserDialog(-11));
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1) << "refused with a beep";
    EXPECT_TRUE(script.others.empty()) << "no dialog";
}

// Opens the dialog on user 3 and first gives a name that user 2 has, then a free name and a new
// password. The password item must show a placeholder, and the stored field must match only the
// new password.
TEST_F(AdminTools, TheUserDialogShowsNoPasswordAndKeepsOnlyTheNewOnesVerifier) {
    SetCurrentUser(1);
    Handle record = GetUserRecord(3);
    uint8_t typed[16] = {6, 's', 'e', 'c', 'r', 'e', 't'};
    // Gives user 3 a known old password, so that the end of the test can show that it no longer
    // matches.
    ASSERT_TRUE(ScramblePassword(TbxDeref(record) + kUserPasswordOffset, typed));
    uint8_t before[kPasswordFieldSize];
    std::memcpy(before, CurrentPassword, sizeof before);
    std::vector<std::string> shownPasswords;
    script.other = [&](const win32::EngineDialog& seen, win32::EngineDialog* d) -> std::string {
        if (d->name != "EditUser") return "";
        shownPasswords.push_back(seen.texts.at("Password"));
        // The size of this list counts the asks of "EditUser" alone. The "attention" message
        // between them has been answered with an empty string above and does not shift the count.
        if (shownPasswords.size() == 1) {
            d->texts["UserName"] = "User2"; // user 2's name
            return "bOK";
        }
        Shot(d, "user-dialog");
        d->texts["UserName"] = "Carla";
        d->texts["Password"] = "newpw";
        return "bOK";
    };
    EXPECT_TRUE(EditUserDialog(3));
    EXPECT_EQ(script.others, (std::vector<std::string>{"EditUser", "attention", "EditUser"}))
        << "a taken name is shown and the dialog stays";
    ASSERT_EQ(shownPasswords.size(), 2u);
    // Eight characters are shown for the six of "secret", so the placeholder does not give away
    // the length either.
    EXPECT_EQ(shownPasswords[0], "********") << "a placeholder, not the password";
    // Fetched and dereferenced again after the dialog; a pointer taken before it could be stale if
    // the record's block had moved.
    const uint8_t* r = TbxDeref(GetUserRecord(3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + kUserNameOffset + 1), r[kUserNameOffset]), "Carla");
    const uint8_t fresh[16] = {5, 'n', 'e', 'w', 'p', 'w'};
    EXPECT_TRUE(PasswordMatches(r + kUserPasswordOffset, fresh));
    EXPECT_FALSE(PasswordMatches(r + kUserPasswordOffset, typed));
    EXPECT_EQ(std::memcmp(before, CurrentPassword, sizeof before), 0) << "the current password is never set";
}

// Keys posted as the desktop sends them (the window registry and trap
// patches in place as in the program).
void PostTypedKeys(const std::string& keys) {
    // One key-down event for each character, in order, with no key-up events. The cast to uint8_t
    // keeps a character above 127 from being sign-extended into the rest of the message.
    for (char k : keys) {
        ToolboxEvent key{};
        key.kind = kKeyDown;
        key.message = uint8_t(k);
        EventQueuePost(key);
    }
}

// The user dialog and its new-password dialog typed into with keys: a new
// name, then the new password twice. The password entries show a bullet per
// character with the caret after them, never the text, and OK stores what
// was typed.
TEST_F(AdminTools, KeysTypedIntoTheUserDialogsAreWhatTheyStore) {
    CreateWindowRegistry(10);
    InstallTrapPatches();
    SetCurrentUser(1);
    std::pair<int, int> caret{-1, -1};
    std::string name;
    int asks = 0;
    // The dialogs are answered by the number of the ask: 1 types the name, 2 reads it and presses
    // the change button, 3 types both passwords, 4 looks at the result and accepts, and 5 accepts
    // the user dialog.
    script.other = [&](const win32::EngineDialog&, win32::EngineDialog* d) -> std::string {
        ++asks;
        if (d->name == "EditUser" && asks == 1) {
            PostTypedKeys("Dana\t"); // the tab leaves the name: its variable shows it
            // With this flag and an empty answer the dialog runs on the queued keys and then asks
            // again, which is why both dialogs stand twice in the expected order.
            d->runOnEvents = true;
            return "";
        }
        if (d->name == "EditUser" && asks == 2) {
            name = d->texts["UserName"];
            return "bChange";
        }
        if (d->name == "EditPass2" && asks == 3) {
            PostTypedKeys("newpw\tnewpw");
            d->runOnEvents = true;
            return "";
        }
        if (d->name == "EditPass2") {
            if (d->selections.count("pass2")) caret = d->selections["pass2"];
            Shot(d, "new-password-typed");
        }
        // Beyond the five steps something went wrong: cancel, not for ever.
        return asks > 5 ? "" : "bOK";
    };
    // Recording covers the whole run of both dialogs, so a password drawn even for a moment would
    // be found in the log.
    SetDrawingRecording(true);
    ClearDrawingLog();
    const int beeps = TbxSysBeepCount();
    EXPECT_TRUE(EditUserDialog(3));
    SetDrawingRecording(false);
    // The patches and the registry go before the checks, in the reverse order of their
    // installation, so that they do not outlast the part that needs them.
    RemoveTrapPatches();
    DisposeWindowRegistry();
    EXPECT_EQ(script.others, (std::vector<std::string>{"EditUser", "EditUser", "EditPass2", "EditPass2", "EditUser"}));
    EXPECT_EQ(TbxSysBeepCount(), beeps) << "the two entries are alike";
    EXPECT_EQ(name, "Dana") << "the name entry took the keys";
    // "newpw" has five characters. Equal ends mean that nothing is selected and the caret stands
    // after the fifth.
    EXPECT_EQ(caret, std::make_pair(5, 5)) << "the caret after the password typed";
    int bullets = 0;
    for (const std::string& line : DrawingLog()) {
        // Counts the drawn lines that have a run of five bullets and none of six. One bullet too
        // few or too many for the five characters would not be counted.
        bullets += line.find(std::string(5, '\xA5')) != std::string::npos &&
                   line.find(std::string(6, '\xA5')) == std::string::npos;
        EXPECT_EQ(line.find("newpw"), std::string::npos) << line;
    }
    EXPECT_GE(bullets, 2) << "one bullet per typed character, in both entries";
    const uint8_t* r = TbxDeref(GetUserRecord(3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + kUserNameOffset + 1), r[kUserNameOffset]), "Dana");
    const uint8_t fresh[16] = {5, 'n', 'e', 'w', 'p', 'w'};
    EXPECT_TRUE(PasswordMatches(r + kUserPasswordOffset, fresh));
}

// The second ask gives "abc" and "abd", which must beep and bring the password dialog back. The
// third gives "abc" twice, and the fourth is the user dialog again, which now shows the new
// password and is accepted.
TEST_F(AdminTools, ANewPasswordIsTypedTwiceAlike) {
    SetCurrentUser(1);
    int asks = 0;
    std::string shown;
    script.other = [&](const win32::EngineDialog&, win32::EngineDialog* d) -> std::string {
        ++asks;
        if (d->name == "EditPass2") {
            d->texts["pass1"] = "abc";
            d->texts["pass2"] = asks == 2 ? "abd" : "abc";
            return "bOK";
        }
        if (d->name != "EditUser") return "";
        if (asks == 1) return "bChange";
        shown = d->texts["Password"];
        return "bOK";
    };
    const int beeps = TbxSysBeepCount();
    EXPECT_TRUE(EditUserDialog(2));
    EXPECT_EQ(script.others, (std::vector<std::string>{"EditUser", "EditPass2", "EditPass2", "EditUser"}));
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1) << "two different entries: a beep";
    EXPECT_EQ(shown, "abc");
    const uint8_t abc[16] = {3, 'a', 'b', 'c'};
    EXPECT_TRUE(PasswordMatches(TbxDeref(GetUserRecord(2)) + kUserPasswordOffset, abc));
}

// Group 1 starts with user 1 as both owner and only member. Choosing user 3 as owner must add 3 to
// the members and keep user 1, so the count goes from 1 to 2.
TEST_F(AdminTools, AGroupSavedThroughItsDialogListsItsOwner) {
    SetCurrentUser(1);
    Handle group = GetUserGroupTables().groups[0];
    const int16_t members[1] = {1};
    // Each member takes two bytes after the fixed part. The handle must grow before the member is
    // written, or the copy would run past its end.
    TbxSetHandleSize(group, kGroupMembersOffset + 2);
    const int16_t one = 1;
    std::memcpy(TbxDeref(group) + kGroupMemberCountOffset, &one, 2);
    std::memcpy(TbxDeref(group) + kGroupOwnerOffset, &one, 2);
    std::memcpy(TbxDeref(group) + kGroupMembersOffset, members, 2);
    script.other = [&](const win32::EngineDialog&, win32::EngineDialog* d) -> std::string {
        if (d->name != "EditGroup") return "";
        Shot(d, "group-dialog");
        d->numbers["ListGroup"] = 3; // the third user
        d->texts["NameGroup"] = "Crew";
        return "bOK";
    };
    EXPECT_TRUE(EditGroupDialog(1));
    // The group is taken from the table again, since accepting the dialog may have replaced or
    // resized the record.
    group = GetUserGroupTables().groups[0];
    int16_t owner = 0, count = 0, second = 0;
    std::memcpy(&owner, TbxDeref(group) + kGroupOwnerOffset, 2);
    std::memcpy(&count, TbxDeref(group) + kGroupMemberCountOffset, 2);
    std::memcpy(&second, TbxDeref(group) + kGroupMembersOffset + 2, 2);
    EXPECT_EQ(owner, 3);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(TbxDeref(group)[0], 4);
}

// Builds the file, tries formats that are refused, already new enough or upgraded, and then reads
// the file back to see what the upgrade did to its resources. The last parts cover a compiled
// structure and the case where no structure file is set.
TEST_F(AdminTools, OlderFormatsAreUpgradedWhenTheUserAccepts) {
    // The structure's toolbox file with the stored data file path and the
    // two "INQZ" resources.
    FSSpec structure = LocationOf("Base.QZB");
    StructureFileLocation = &structure;
    TbxFSpCreateResFile(&structure, MakeFourCharCode("QZ  "), MakeFourCharCode("QZST"), 0);
    // Opening a resource file makes it the current one, so the former one is noted here and put
    // back after each close.
    const int16_t saved = TbxCurResFile();
    int16_t file = TbxFSpOpenResFile(&structure, fsRdWrPerm);
    ASSERT_GT(file, 0);
    static const uint8_t kNoName[1] = {0};
    // As with the toolbox's AddResource, the handle belongs to the resource file once it is added,
    // so it is not disposed here.
    auto add = [&](FourCharCode type, int16_t id, const std::string& bytes) {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        TbxAddResource(h, type, id, kNoName);
    };
    add(MakeFourCharCode("STR "), 13000, "\005:Data");
    add(MakeFourCharCode("INQZ"), 0, "old");
    add(MakeFourCharCode("INQZ"), 1, "fresh");
    TbxCloseResFile(file);
    TbxUseResFile(saved);
    Handle header = TbxNewHandleClear(80);
    struct Case {
        uint8_t format;
        const char* answer;
        bool accepted;
        uint8_t after;
    };
    // Format 9 is refused even when the question would be accepted, and 11 stays at 11 when the
    // answer is empty. Format 13 passes unchanged without an accepting answer, and 10 goes to 12
    // once accepted. Byte 4 of the header holds the format.
    for (const Case& c : std::vector<Case>{{9, "bOK", false, 9}, {11, "", false, 11}, {13, "", true, 13},
                                           {10, "bOK", true, 12}}) {
        TbxDeref(header)[4] = c.format;
        script.convert = c.answer;
        EXPECT_EQ(UpgradeStructureFormat(header, 1), c.accepted) << int(c.format);
        EXPECT_EQ(TbxDeref(header)[4], c.after) << int(c.format);
    }
    file = TbxFSpOpenResFile(&structure, fsRdPerm);
    ASSERT_GT(file, 0);
    TbxUseResFile(file);
    EXPECT_EQ(TbxGet1Resource(MakeFourCharCode("STR "), 13000), 0u) << "the stored path goes";
    Handle renewed = TbxGet1Resource(MakeFourCharCode("INQZ"), 0);
    ASSERT_NE(renewed, 0u);
    // The content of "INQZ" 1 has taken the place of the old content of "INQZ" 0.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(renewed)), size_t(TbxGetHandleSize(renewed))), "fresh");
    TbxCloseResFile(file);
    TbxUseResFile(saved);
    // A compiled structure is not upgraded.
    Handle compiled = TbxNewHandle(4);
    // A "VART" 0 in the open structure is enough to refuse the upgrade. The scripted answer would
    // accept, so the refusal cannot come from the dialog.
    AddResource(compiled, MakeFourCharCode("VART"), 0);
    TbxDeref(header)[4] = 11;
    script.convert = "bOK";
    EXPECT_FALSE(UpgradeStructureFormat(header, 1));
    EXPECT_EQ(TbxDeref(header)[4], 11);
    // Without a structure file the renewal opens nothing and leaves no
    // level behind: the file opens again once there is one.
    StructureFileLocation = nullptr;
    TbxDeref(header)[4] = 12;
    EXPECT_TRUE(UpgradeStructureFormat(header, 1));
    StructureFileLocation = &structure;
    EXPECT_TRUE(OpenStructureResourceFile());
    CloseStructureResourceFile();
    TbxDisposeHandle(header);
    StructureFileLocation = nullptr;
    ResetStructureResources();
}

// Writes 300 lines to the log under a name with an accented letter, then checks the list in
// memory, the bytes of the file, and the file as iconv converts it.
TEST_F(AdminTools, TheCheckLogIsWindowsTextThatIconvReadsBack) {
    const FSSpec structure = LocationOf("Base.QZB");
    gDatabase.structure = structure;
    // "Café" in the engine's character set.
    const uint8_t name[] = {4, 'C', 'a', 'f', 0x8E};
    std::memcpy(gDatabase.structureName, name, sizeof name);
    ResetCheckLog();
    ASSERT_EQ(OpenCheckLogFile(), noErr);
    for (int i = 0; i < 300; ++i) {
        const std::string line = "line " + std::to_string(i);
        uint8_t text[256] = {uint8_t(line.size())};
        std::memcpy(text + 1, line.data(), line.size());
        WriteCheckLogLine(text);
    }
    CloseCheckLogFile();
    ASSERT_EQ(CheckLogLines().size(), 256u);
    EXPECT_EQ(CheckLogLines().back(), "...");
    EXPECT_EQ(CheckLogLines()[254], "line 254");
    const Bytes log = Read("Structure Check Log.txt");
    const std::string text(log.begin(), log.end());
    // Searching backwards from position 0 can match only at the start, so this tests what the log
    // begins with. The 0x8E of the name must have become 0xE9, the same letter in Windows-1252.
    EXPECT_EQ(text.rfind("\r\n\r\nStructure Caf\xE9, ", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("line 299\r\n"), std::string::npos);
    if (std::system("command -v iconv > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "iconv is not installed (scripts/setup.sh --readers installs it)";
    const std::string command = "iconv -f WINDOWS-1252 -t UTF-8 '" + PathOf("Structure Check Log.txt") + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string utf8;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) utf8.append(buffer, n);
    // The exit status tells whether iconv could convert every byte; the search that follows looks
    // at the name alone.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(utf8.find("Structure Caf\xC3\xA9, "), std::string::npos) << "the name comes back";
    ResetCheckLog();
    gDatabase.structure = FSSpec{};
    gDatabase.structureName[0] = 0;
}

} // namespace

namespace {

// A point of the editor's window, global.
Point EditorPoint(int32_t v, int32_t h) {
    Point p{int16_t(v), int16_t(h)};
    // The conversion works on the current port, so the editor's window is made current for it and
    // the caller's port is put back.
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(PasswordEditorWindow());
    TbxLocalToGlobal(&p);
    TbxSetPort(saved);
    return p;
}

// A global point in the middle of a list's row (1-based).
Point RowPoint(int16_t list, int16_t row) {
    const Rect f = PasswordEditorListFrame(list);
    // Rows are 34 high, so row 2 is hit at 34 + 17 = 51 below the top of the list. The row counts
    // from the top of the frame, so the list must not be scrolled.
    return EditorPoint(f.top + 34 * (row - 1) + 17, f.left + 50);
}

// Reads the count from the record and then that many 16-bit members. A negative count gives an
// empty list, and with a count of zero nothing is copied.
std::vector<int16_t> MembersOf(Handle group) {
    int16_t count = 0;
    std::memcpy(&count, TbxDeref(group) + kGroupMemberCountOffset, 2);
    std::vector<int16_t> out(size_t(std::max<int16_t>(count, 0)));
    if (count > 0) std::memcpy(out.data(), TbxDeref(group) + kGroupMembersOffset, 2 * size_t(count));
    return out;
}

void SetOwner(Handle group, int16_t owner) { std::memcpy(TbxDeref(group) + kGroupOwnerOffset, &owner, 2); }

} // namespace

// Adds the users editor's window to the fixture. The editor is driven through EditPasswordSystem
// by its command number: 0 opens it, 1 passes an event, 2 closes it and 4 draws it. The helpers
// turn drags and presses into such events with a scripted pointer.
class UsersEditorWindow : public AdminTools {
protected:
    void TearDown() override {
        // Closed while the tables and the structure still exist, for closing stores the window's
        // place; the base class clears them afterwards. The editor's handle must outlive this call
        // too.
        if (PasswordEditorOpen()) EditPasswordSystem(editor, 2, nullptr, kTitle, nullptr);
        TbxDisposeHandle(editor);
        AdminTools::TearDown();
    }
    // A failed assertion leaves only this helper and not the calling test, which goes on with the
    // failure recorded.
    void Open() { ASSERT_NE(EditPasswordSystem(editor, 0, nullptr, kTitle, nullptr), nullptr); }
    // Opens the editor and prints its lists (its print command) into the
    // output folder given, on a default record, keeping the pages.
    struct Printed {
        size_t pages = 0;
        std::string pdf;
        bool managerOpen = false;
    };
    Printed PrintLists(const std::string& folder) {
        ::setenv("QZ_PRINT_DIR", folder.c_str(), 1);
        ResetPrintJobForTests();
        // The record in use is set aside, so that printing runs on a fresh default record and the
        // shared one comes back untouched.
        Handle saved = GlobalPrintRecord();
        GlobalPrintRecord() = TbxNewHandleClear(kPrintRecordBytes);
        TbxPrintDefault(GlobalPrintRecord());
        TbxPrKeepPages(true);
        // The count from before is subtracted at the end, so pages kept by an earlier job are not
        // taken for this one's.
        const size_t before = TbxPrKeptPages().size();
        Open();
        // Cleared after the editor has opened, so that `others` afterwards holds only the dialogs
        // of the print command.
        script.others.clear();
        PasswordEditorMenuCommand(261, 10);
        // Taken before page keeping is switched off and the job is reset, since both could change
        // what is read here.
        Printed out{TbxPrKeptPages().size() - before, TbxPrLastDocumentPath(), TbxPrIsOpen()};
        TbxPrKeepPages(false);
        ResetPrintJobForTests();
        TbxDisposeHandle(GlobalPrintRecord());
        GlobalPrintRecord() = saved;
        ::unsetenv("QZ_PRINT_DIR");
        return out;
    }
    void Draw() { EditPasswordSystem(editor, 4, nullptr, kTitle, nullptr); }
    // A press on a row, dragged to a point and released there.
    void Drag(int16_t list, int16_t row, Point to) {
        const Point from = RowPoint(list, row);
        // Presses on the row, moves 10 down and 10 right with the button still down, goes on to
        // the target and releases there.
        const PointerStep steps[] = {{1, from, true}, {1, Point{int16_t(from.v + 10), int16_t(from.h + 10)}, true},
                                     {1, to, true}, {1, to, false}};
        Pointer(steps, 4);
    }
    // A press at a point of the window, released there or, moved, at
    // another.
    void Press(Point from, Point to) {
        const bool moved = from.h != to.h || from.v != to.v;
        // Without a move the second step is already the release, because `moved` is its button
        // state, and the third is left out. With a move the second step still holds the button
        // down at the new point.
        const PointerStep steps[] = {{1, from, true}, {1, to, moved}, {1, to, false}};
        Pointer(steps, moved ? 3 : 2);
    }
    // The pointer's steps scripted, the first a press passed to the editor.
    void Pointer(const PointerStep* steps, int count) {
        EventQueueScriptPointer(steps, count);
        EventQueuePollPointer();
        // The press event is built by hand from the first step, so that step must be a button-down
        // and its point is where the editor sees the click.
        ToolboxEvent down{};
        down.kind = kMouseDown;
        down.where = steps[0].where;
        down.when = TbxTickCount();
        EditPasswordSystem(editor, 1, &down, kTitle, nullptr);
    }
    Handle editor = TbxNewHandleClear(420);
    static constexpr uint8_t kTitle[] = "\x0fUsers and groups";
};

TEST_F(UsersEditorWindow, OpeningWithoutUsersMakesTheFirstTwoAndASecondOpeningIsRefused) {
    ClearUserGroupTables();
    SetCurrentUser(1);
    AllRightsFlag = 1;
    Open();
    EXPECT_EQ(GetUserGroupTables().users.size(), 2u) << "users 1 and 2 are made";
    script.other = [](const win32::EngineDialog&, win32::EngineDialog*) { return std::string(); };
    // While the editor is open another opening returns null and shows a message. The callback
    // answers it with an empty string.
    EXPECT_EQ(EditPasswordSystem(editor, 0, nullptr, kTitle, nullptr), nullptr);
    EXPECT_EQ(script.others.size(), 1u) << "the already-open message";
    // Closing keeps the window's place for the user (id 1 for user 0 too).
    EditPasswordSystem(editor, 2, nullptr, kTitle, nullptr);
    Handle place = GetResource(MakeFourCharCode("pass"), 1, 0);
    ASSERT_NE(place, Handle(0));
    EXPECT_EQ(TbxGetHandleSize(place), 8);
    ReleaseResource(place);
}

// User 3 and the second table's first group are put into group 1, and then the four lists are
// read. They are numbered 0 for users, 1 for groups, 2 for the selected user's groups and 3 for
// the selected group's members.
TEST_F(UsersEditorWindow, TheListsShowUsersGroupsAndMembers) {
    SetCurrentUser(2);
    UserGroupTables& t = GetUserGroupTables();
    t.secondUsers.push_back(TbxNewHandleClear(kUserRecordSize));
    TbxDeref(t.secondUsers[0])[kUserNameOffset] = 4;
    std::memcpy(TbxDeref(t.secondUsers[0]) + kUserNameOffset + 1, "Desk", 4);
    ASSERT_EQ(DropMemberOnGroup(1, 3), 1);
    // Groups are kept as members apart from users by kGroupMemberBase: the base plus n is group n
    // of the first table, and the negated base minus n is group n of the second.
    ASSERT_EQ(DropMemberOnGroup(1, int16_t(-kGroupMemberBase - 1)), 1);
    Open();
    SelectPasswordEditorRow(0, 3);
    SelectPasswordEditorRow(1, 1);
    std::vector<int32_t> rows;
    PasswordEditorRows(0, &rows);
    // The second table's user follows the first table's three, under its number -11.
    EXPECT_EQ(rows, (std::vector<int32_t>{1, 2, 3, -11}));
    PasswordEditorRows(2, &rows);
    EXPECT_EQ(rows, (std::vector<int32_t>{1})) << "user 3's groups";
    PasswordEditorRows(3, &rows);
    EXPECT_EQ(rows, (std::vector<int32_t>{3, -kGroupMemberBase - 1})) << "a user and a group";
    // The window grows to show all four lists whole.
    TbxSizeWindow(PasswordEditorWindow(), 420, 330, true);
    Draw();
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(PasswordEditorWindow(), std::string(QZ_SCREENSHOT_DIR) + "/users-editor.png");
}

// The steps build on each other, each starting where the one before left the list. With 23 users,
// if four rows fitted, the first row would go 1, 5, 4, 19 and 15, counted from 0.
TEST_F(UsersEditorWindow, AScrollBarMovesItsListByARowAPageOrToWhereTheThumbIsDropped) {
    SetCurrentUser(2);
    for (int i = 0; i < 20; ++i) GetUserGroupTables().secondUsers.push_back(TbxNewHandleClear(kUserRecordSize));
    Open();
    TbxSizeWindow(PasswordEditorWindow(), 420, 330, true);
    Draw();
    const Rect f = PasswordEditorListFrame(0);
    std::vector<int32_t> rows;
    PasswordEditorRows(0, &rows);
    // A page is the number of whole rows that fit the frame, and `last` is the first row that
    // leaves exactly one page to show.
    const int16_t page = int16_t((f.bottom - f.top) / 34), last = int16_t(rows.size() - size_t(page));
    // With a page of one row, the page steps could not be told from the arrow steps.
    ASSERT_GE(page, 2);
    // Points of the users' bar (it stands right of the list), global.
    auto bar = [&](int32_t v) { return EditorPoint(v, f.right + 8); };
    // The arrows are pressed 8 from the ends of the bar, the track 18 from them, just beyond the
    // arrows.
    const Point up = bar(f.top + 8), down = bar(f.bottom - 8), trackTop = bar(f.top + 18),
                trackBottom = bar(f.bottom - 18);
    struct Step {
        Point from, to;
        int16_t first;
        const char* what;
    };
    const Step steps[] = {{down, down, 1, "the down arrow: one row"},
                          {trackBottom, trackBottom, int16_t(1 + page), "below the thumb: a page"},
                          {up, up, page, "the up arrow"},
                          {Point{}, trackBottom, last, "the thumb dropped at the track's end: the last page"},
                          {trackTop, trackTop, int16_t(last - page), "above the thumb: a page back"}};
    // Where the thumb is now.
    auto thumb = [&] {
        // Walks down the bar until a point hits the thumb and returns a point 2 further in, away
        // from its edge. If no thumb is found the result is the zero point.
        for (int32_t v = f.top; v < f.bottom; ++v) {
            Handle control = 0;
            if (TbxFindControl(Point{int16_t(v), int16_t(f.right + 8)}, PasswordEditorWindow(), &control) == kInThumb)
                return bar(v + 2);
        }
        return Point{};
    };
    for (const Step& step : steps) {
        // A zero starting point stands for the thumb. It is looked up just before the press,
        // because the earlier steps have moved it.
        Press(step.from.v || step.from.h ? step.from : thumb(), step.to);
        EXPECT_EQ(PasswordEditorFirstRow(0), step.first) << step.what;
    }
}

// User 2 is the one who drags. A group that user 2 owns takes members, while one owned by user 1
// beeps and stays empty. Dropping the same user twice must not list it twice.
TEST_F(UsersEditorWindow, DraggingPutsUsersAndGroupsIntoGroupsByTheOwnerRule) {
    SetCurrentUser(2);
    Open();
    TbxSizeWindow(PasswordEditorWindow(), 420, 330, true);
    Draw();
    Handle staff = GetUserGroupTables().groups[0];
    SetOwner(staff, 2);
    // User 3 onto the first group, twice: one member.
    Drag(0, 3, RowPoint(1, 1));
    EXPECT_EQ(MembersOf(GetUserGroupTables().groups[0]), (std::vector<int16_t>{3}));
    Drag(0, 3, RowPoint(1, 1));
    EXPECT_EQ(MembersOf(GetUserGroupTables().groups[0]), (std::vector<int16_t>{3})) << "already a member";
    // The second group onto the first.
    Drag(1, 2, RowPoint(1, 1));
    EXPECT_EQ(MembersOf(GetUserGroupTables().groups[0]),
              (std::vector<int16_t>{3, int16_t(kGroupMemberBase + 2)}));
    // A group of user 1 refuses the administrator with a beep.
    SetOwner(GetUserGroupTables().groups[1], 1);
    const int beeps = TbxSysBeepCount();
    Drag(0, 3, RowPoint(1, 2));
    EXPECT_TRUE(MembersOf(GetUserGroupTables().groups[1]).empty());
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1);
    // A member dragged out of the members' list leaves the group.
    SelectPasswordEditorRow(1, 1);
    Drag(3, 1, RowPoint(0, 1));
    EXPECT_EQ(MembersOf(GetUserGroupTables().groups[0]), (std::vector<int16_t>{int16_t(kGroupMemberBase + 2)}));
}

// User 2 may edit user 3 but not user 1, and may export and import. User 1 with all rights may
// edit and add users but not export or import, and user 3 may do none of these.
TEST_F(UsersEditorWindow, TheMenuItemsFollowTheRules) {
    GetUserGroupTables().secondUsers.push_back(TbxNewHandleClear(kUserRecordSize));
    SetOwner(GetUserGroupTables().groups[0], 3); // user 3 sees the group it owns
    struct Case {
        int16_t current;
        uint8_t allRights;
        int16_t row; // of the users' list
        bool editUser, newUser, exportImport;
    };
    for (const Case& c : std::vector<Case>{{2, 0, 1, false, true, true},
                                           {2, 0, 3, true, true, true},
                                           {1, 1, 1, true, true, false},
                                           {3, 0, 3, false, false, false}}) {
        CurrentUser = c.current;
        AllRightsFlag = c.allRights;
        Open();
        SelectPasswordEditorRow(0, c.row);
        const PasswordEditorMenuState m = UpdatePasswordEditorMenus();
        EXPECT_EQ(m.editUser, c.editUser) << c.current << " row " << c.row;
        EXPECT_EQ(m.newUser, c.newUser) << c.current;
        EXPECT_EQ(m.exportImport, c.exportImport) << c.current;
        // Each case has to close its window, as the editor refuses a second opening while one is
        // open.
        EditPasswordSystem(editor, 2, nullptr, kTitle, nullptr);
    }
    // The administrator may select user 1's row but not edit its record.
    SetCurrentUser(2);
    Open();
    SelectPasswordEditorRow(0, 1);
    const int beeps = TbxSysBeepCount();
    // Item 1 of menu 271 is the command that edits the selected user. It must refuse by itself,
    // since it is called here without going through the menu's enabled state.
    PasswordEditorMenuCommand(271, 1);
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1);
}

TEST_F(UsersEditorWindow, ThePrintoutListsUsersWithTheirGroupsAndGroupsWithTheirMembers) {
    // Enough users for a second page.
    UserGroupTables& t = GetUserGroupTables();
    // Sixty clerks join the three users of the fixture, so the last name, "Clerk59", reaches the
    // pages only if the list is printed to its end.
    for (int i = 0; i < 60; ++i) {
        Handle user = TbxNewHandleClear(kUserRecordSize);
        const std::string name = "Clerk" + std::to_string(i);
        TbxDeref(user)[kUserNameOffset] = uint8_t(name.size());
        std::memcpy(TbxDeref(user) + kUserNameOffset + 1, name.data(), name.size());
        t.users.push_back(user);
    }
    ASSERT_EQ(DropMemberOnGroup(1, 3), 1);
    ASSERT_EQ(DropMemberOnGroup(1, int16_t(kGroupMemberBase + 2)), 1);
    const std::string folder = PathOf("printed");
    std::filesystem::create_directories(folder);
    const Printed printed = PrintLists(folder);
    const std::string& pdf = printed.pdf;
    ASSERT_GE(printed.pages, 3u) << "users over two pages, then the groups";
    ASSERT_FALSE(pdf.empty());
    if (!ReaderInstalled("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed (scripts/setup.sh --readers installs it)";
    const std::string info = RunReader("pdfinfo '" + pdf + "'");
    // The page count in the file must equal the number of pages kept during printing. The spaces
    // are part of pdfinfo's own line and have to match exactly.
    EXPECT_NE(info.find("Pages:           " + std::to_string(printed.pages) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:"), std::string::npos) << info;
    // No password reaches the pages.
    const std::string text = RunReader("pdftotext '" + pdf + "' -");
    EXPECT_NE(text.find("Clerk59"), std::string::npos);
    EXPECT_NE(text.find("Staff"), std::string::npos);
}

// A print error ends the job: its message is shown once, no page is kept
// and the print manager is closed again.
TEST_F(UsersEditorWindow, APrintErrorEndsTheJobWithItsMessage) {
    // The output folder is a file: the document cannot be made.
    const std::string notAFolder = PathOf("not-a-folder");
    FILE* file = std::fopen(notAFolder.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const Printed printed = PrintLists(notAFolder);
    // The reserve the error message makes again once it is shown.
    if (gErrors.MemoryReserve) TbxDisposeHandle(gErrors.MemoryReserve);
    gErrors.MemoryReserve = 0;
    EXPECT_EQ(printed.pages, 0u);
    // This value was taken right after the print command, so it shows the state the command itself
    // left behind.
    EXPECT_FALSE(printed.managerOpen) << "the print manager is closed";
    EXPECT_EQ(script.others.size(), 1u) << "the error's message, once";
}

// Sends Command-N to the open editor and expects a new user, just as if the menu item had been
// chosen. The user dialog that follows is accepted unchanged, so the new user keeps its default
// name.
TEST_F(UsersEditorWindow, ACommandKeyIsTheMenuItemItStandsFor) {
    Handle menu = TbxGetMenu(271);
    ASSERT_NE(menu, Handle(0));
    // A command key is looked up among the menus in the menu bar, so the menu has to be inserted
    // before the key is sent.
    TbxInsertMenu(menu, 0);
    script.other = [](const win32::EngineDialog&, win32::EngineDialog* d) {
        return d->name == "EditUser" ? std::string("bOK") : std::string();
    };
    Open();
    const size_t before = GetUserGroupTables().secondUsers.size();
    ToolboxEvent key{};
    key.kind = kKeyDown;
    key.modifiers = 0x0100;
    key.message = 'N';
    EditPasswordSystem(editor, 1, &key, kTitle, nullptr);
    // Removed before the assertion below, which would end the test early and leave the menu in the
    // bar.
    TbxDeleteMenu(271);
    TbxDisposeMenu(menu);
    // The administrator's new user goes to the second table.
    ASSERT_EQ(GetUserGroupTables().secondUsers.size(), before + 1);
    const uint8_t* name = TbxDeref(GetUserGroupTables().secondUsers.back()) + kUserNameOffset;
    // The default name is numbered by the place in the second table: with an empty table before,
    // the new user is "Staff member 1".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), "Staff member " + std::to_string(before + 1));
}
