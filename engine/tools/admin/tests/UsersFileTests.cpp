// The users-and-groups file: what an export writes reads back the same,
// an import with fewer users takes the vanished ones out of the first
// table's groups, and a damaged file changes nothing. A fuzz campaign holds
// the reader to those rules.
#include "engine/tools/admin/UsersEditor.h"
#include "engine/tools/admin/StructureCheck.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/core/Errors.h"
#include "engine/db/Passwords.h"
#include "engine/db/Users.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Random.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "engine/tools/admin/tests/AdminFuzz.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>


namespace {

// Counts the messages shown.
class Messages : public win32::DialogResponder {
public:
    // Each dialog is answered with "bOK" and its name is kept, so a test tells a refused import
    // from an accepted one by the size of shown.
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        shown.push_back(dialog->name);
        return "bOK";
    }
    // The save and open dialogs take the path the test gives (none cancels).
    void RunFileDialog(win32::FileDialogSession* session) override {
        // Counted before the path is looked at, so a cancelled dialog counts too.
        ++fileDialogs;
        if (path.empty()) return;
        session->TypeFileName(path);
        session->PressControl(1);
    }
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::vector<std::string> shown;
    std::string path;
    int fileDialogs = 0;
};

// The record starts as zeros; the name goes in as a length byte followed by its characters, with
// no terminator. Nothing here checks the length, so a name must fit its field. "Ann" gives 3, 'A',
// 'n', 'n'.
Handle UserRecord(const std::string& name) {
    Handle record = TbxNewHandleClear(kUserRecordSize);
    uint8_t* r = TbxDeref(record);
    r[kUserNameOffset] = uint8_t(name.size());
    std::memcpy(r + kUserNameOffset + 1, name.data(), name.size());
    // The cleared handle would leave zeros here, so the sixteen 0xFF bytes have to be set by hand.
    // The designer's record loaded after the repair is expected to begin its rectangle with 0xFF
    // as well.
    std::memset(r + kUserWindowRectOffset, 0xFF, 16);
    return record;
}

// The handle is sized to its members, two bytes each after the fixed part: {-11, -12} stores a
// count of 2 and four bytes of numbers. Count, owner and members are copied in the machine's own
// byte order, unlike the big-endian file. The owner is user 2 unless the caller names another.
Handle GroupRecord(const std::string& name, const std::vector<int16_t>& members, int16_t owner = 2) {
    Handle record = TbxNewHandleClear(kGroupMembersOffset + 2 * int32_t(members.size()));
    uint8_t* r = TbxDeref(record);
    r[0] = uint8_t(name.size());
    std::memcpy(r + 1, name.data(), name.size());
    const auto n = int16_t(members.size());
    std::memcpy(r + kGroupMemberCountOffset, &n, 2);
    std::memcpy(r + kGroupOwnerOffset, &owner, 2);
    // An empty vector may hand out a null data pointer, which memcpy must not get even for zero
    // bytes.
    if (n) std::memcpy(r + kGroupMembersOffset, members.data(), 2 * members.size());
    return record;
}

// Reads the member numbers back out of a group record, the reverse of GroupRecord. The result is a
// copy, so it stays valid when the record is later resized or disposed.
std::vector<int16_t> Members(Handle group) {
    int16_t n = 0;
    std::memcpy(&n, TbxDeref(group) + kGroupMemberCountOffset, 2);
    // A negative count would turn into a huge size_t, so it is read as an empty list.
    std::vector<int16_t> members(size_t(std::max<int16_t>(n, 0)));
    if (n > 0) std::memcpy(members.data(), TbxDeref(group) + kGroupMembersOffset, 2 * size_t(n));
    return members;
}

// Gives each test a new structure file and the same small set of users and groups. The tables, the
// structure reference and the dialog responder are global, so whatever SetUp puts there TearDown
// has to take away again.
class UsersFile : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        StructureResourceRef = Create("Base.QZB");
        ASSERT_GT(StructureResourceRef, 0);
        // GetResource in Stored names no file, so the new file is made the default one.
        SetDefaultResourceFile(StructureResourceRef);
        win32::SetDialogResponder(&messages);
        UseTestPasswordSystem(false);
        UserGroupTables& t = GetUserGroupTables();
        ClearUserGroupTables();
        t.users = {UserRecord("Designer"), UserRecord("Administrator")};
        // Inside member lists, second-table users count down from -11: Ann is -11, Ben -12 and Cid
        // -13.
        t.secondUsers = {UserRecord("Ann"), UserRecord("Ben"), UserRecord("Cid")};
        // As members, these groups count down from -15001: Desk is -15001 and Back is -15002.
        t.secondGroups = {GroupRecord("Desk", {-11, -12}), GroupRecord("Back", {-13})};
        // The first table's group lists second-table users and groups.
        t.groups = {GroupRecord("Staff", {1, -11, -13, -15001, -15002, 15001}, 1)};
        // Puts the tables into the structure, so that Stored has an image to compare with before a
        // test changes anything.
        StoreUsersAndGroups(1);
    }
    void TearDown() override {
        // The reserve the error messages make again after they are shown.
        if (gErrors.MemoryReserve) TbxDisposeHandle(gErrors.MemoryReserve);
        // Zeroed so that the next test does not find a handle already disposed.
        gErrors.MemoryReserve = 0;
        ClearUserGroupTables();
        // The responder is a member of this fixture, so the global pointer must be dropped before
        // the fixture is destroyed.
        win32::SetDialogResponder(nullptr);
        StructureResourceRef = 0;
        ResourceFixture::TearDown();
    }
    // Copies the bytes of one stored image, still scrambled: id 0 holds the first table's users
    // and groups, id 1 the second's. The copy is made before the resource is released. A missing
    // resource gives empty bytes, just as an empty one would.
    Bytes Stored(int16_t id) {
        Handle h = GetResource(MakeFourCharCode("PAQZ"), id, 0);
        Bytes bytes = h ? Bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)) : Bytes();
        if (h) ReleaseResource(h);
        return bytes;
    }
    Messages messages;
};

TEST_F(UsersFile, AnExportReadsBackAsTheSameTables) {
    const FSSpec file = LocationOf("People.QZU");
    // The padding after short start-up names is drawn anew at each store.
    TbxSetRandomSeed(77);
    ASSERT_EQ(ExportUsersAndGroups(file), noErr);
    const Bytes written = Read("People.QZU");
    ASSERT_GE(written.size(), 6u);
    // Only the sizes are compared, since the random padding may differ between the two images.
    EXPECT_EQ(written.size(), Stored(1).size());
    // Big-endian in the file: the mark, then three users.
    Bytes plain = written;
    // The same call scrambles and unscrambles, so running it over the written bytes gives the
    // plain ones.
    ScrambleWithKeyOf(plain.data(), int32_t(plain.size()), nullptr);
    EXPECT_EQ(plain[0], 0xA0);
    // The user count fills bytes 2 and 3 with the high byte first, so a count of 3 shows in byte
    // 3.
    EXPECT_EQ(plain[3], 3);
    ASSERT_EQ(ImportUsersAndGroups(file), noErr);
    // The same seed as before the first export draws the same padding, which lets the two files be
    // compared byte for byte.
    TbxSetRandomSeed(77);
    ASSERT_EQ(ExportUsersAndGroups(LocationOf("Again.QZU")), noErr);
    EXPECT_EQ(Read("Again.QZU"), written) << "exported again, the same bytes";
    EXPECT_EQ(GetUserGroupTables().secondUsers.size(), 3u);
    EXPECT_EQ(Members(GetUserGroupTables().groups[0]), (std::vector<int16_t>{1, -11, -13, -15001, -15002, 15001}));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(UsersFile, FewerUsersInTheFileLeaveTheFirstTablesGroups) {
    const FSSpec file = LocationOf("Fewer.QZU");
    UserGroupTables& t = GetUserGroupTables();
    // A file made with one second-table user and one group.
    const std::vector<Handle> users = t.secondUsers, groups = t.secondGroups;
    // The vectors hold only handles, so shortening them disposes no record, and the saved copies
    // can put the full tables back after the export.
    t.secondUsers = {users[0]};
    t.secondGroups = {groups[0]};
    ASSERT_EQ(ExportUsersAndGroups(file), noErr);
    t.secondUsers = users;
    t.secondGroups = groups;
    // Stores the full tables again, so that structure and memory agree before the shorter file is
    // imported.
    StoreUsersAndGroups(1);
    ASSERT_EQ(ImportUsersAndGroups(file), noErr);
    ASSERT_EQ(t.secondUsers.size(), 1u);
    // With one user and one group left, only -11 and -15001 still point at something. The positive
    // numbers 1 and 15001 belong to the first table and are not touched.
    EXPECT_EQ(Members(t.groups[0]), (std::vector<int16_t>{1, -11, -15001, 15001}))
        << "user -13 and group -15002 vanished; -11 and -15001 stay";
}

TEST_F(UsersFile, ADamagedFileChangesNothing) {
    const FSSpec file = LocationOf("Good.QZU");
    ASSERT_EQ(ExportUsersAndGroups(file), noErr);
    const Bytes good = Read("Good.QZU");
    // The damage is done to the plain bytes and scrambled again, so that each case reaches the
    // check it is meant for.
    Bytes plain = good;
    ScrambleWithKeyOf(plain.data(), int32_t(plain.size()), nullptr);
    auto scrambled = [](Bytes b) {
        ScrambleWithKeyOf(b.data(), int32_t(b.size()), nullptr);
        return b;
    };
    // Six bytes of mark, user count and group count come first, then the three user records. Each
    // group has a two-byte member count in front of its record, hence the extra 2 in the offset
    // used below.
    const size_t firstGroup = 6 + 3 * kUserRecordSize;
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    Bytes b = plain;
    // Bytes 2 and 3 become 0x8003, which is -32765 as a signed 16-bit number.
    b[2] = 0x80; // a negative user count
    cases.push_back({"negative count", scrambled(b)});
    b = plain;
    b[3] = 9; // users past the data
    cases.push_back({"overrunning count", scrambled(b)});
    b = plain;
    // Flips the low byte of Desk's own count from 2 to 3, while the count in front of the record
    // still says 2.
    b[firstGroup + 2 + kGroupMemberCountOffset + 1] ^= 1; // the record's own count differs
    cases.push_back({"group count unequal to its record's", scrambled(b)});
    b = plain;
    b.push_back(0);
    b.push_back(0);
    cases.push_back({"bytes after the walk", scrambled(b)});
    cases.push_back({"cut short", Bytes(good.begin(), good.begin() + 40)});
    cases.push_back({"empty", Bytes()});
    // A store draws new padding, so finding these same bytes afterwards also speaks against a
    // needless store.
    const Bytes before = Stored(1);
    const size_t users = GetUserGroupTables().secondUsers.size();
    for (const Case& c : cases) {
        // Cleared for each case, so that the count of one below means one message per refused
        // file.
        messages.shown.clear();
        Write("Bad.QZU", c.bytes);
        EXPECT_NE(ImportUsersAndGroups(LocationOf("Bad.QZU")), noErr) << c.what;
        EXPECT_EQ(messages.shown.size(), 1u) << c.what;
        EXPECT_EQ(Stored(1), before) << c.what;
        EXPECT_EQ(GetUserGroupTables().secondUsers.size(), users) << c.what;
    }
}

TEST_F(UsersFile, TheEditorsListsAndDropsFollowTheRules) {
    UserGroupTables& t = GetUserGroupTables();
    CurrentUser = 1;
    AllRightsFlag = 1;
    PasswordEditorLists lists;
    // Ann (-11) and Desk (-1) are the selected user and group. Ann is in Staff and Desk, which
    // gives memberOf {1, -1}. The editor numbers groups 1, -1, -2, not in the 15001 style of the
    // member lists.
    FillPasswordEditorLists(&lists, -11, -1);
    EXPECT_EQ(lists.users, (std::vector<int16_t>{1, 2, -11, -12, -13}));
    EXPECT_EQ(lists.groups, (std::vector<int32_t>{1, -1, -2}));
    EXPECT_EQ(lists.memberOf, (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(lists.members, (std::vector<int16_t>{-11, -12}));
    // A user of the second table without rights sees only its own groups.
    std::memcpy(TbxDeref(t.secondGroups[1]) + kGroupOwnerOffset, "\xF3\xFF", 2); // -13
    // The owner bytes F3 FF, low byte first, are 0xFFF3 or -13, so Cid now owns Back, and group -2
    // is the one left in the list.
    CurrentUser = -13;
    AllRightsFlag = 0;
    FillPasswordEditorLists(&lists, 0, 0);
    EXPECT_EQ(lists.groups, (std::vector<int32_t>{-2}));

    struct Case {
        int16_t current;
        int32_t group;
        int16_t member;
        int16_t result;
    };
    // The beep counter runs on across calls, so only the difference is checked.
    const int beeps = TbxSysBeepCount();
    for (const Case& c : std::vector<Case>{{2, 1, -12, -1}, {2, -1, -11, 0}, {2, -1, -13, 1}, {1, 1, 2, 1},
                                           {1, -2, -15001, 1}}) {
        CurrentUser = c.current;
        // The result is -1 for a refused drop, 0 for a member already there and 1 for one added.
        // User 2 is refused on Staff, whose owner is 1, but may add Cid to Desk, which user 2
        // owns. The cases run in order on the same tables, so the lists below show their sum.
        EXPECT_EQ(DropMemberOnGroup(c.group, c.member), c.result) << c.current << " " << c.group << " " << c.member;
    }
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1) << "the refused drop beeps";
    EXPECT_EQ(Members(t.groups[0]), (std::vector<int16_t>{1, -11, -13, -15001, -15002, 15001, 2}));
    EXPECT_EQ(Members(t.secondGroups[0]), (std::vector<int16_t>{-11, -12, -13}));
    EXPECT_TRUE(RemoveGroupMember(-1, -11));
    // The second removal finds no -11 any more and answers false.
    EXPECT_FALSE(RemoveGroupMember(-1, -11));
    EXPECT_EQ(Members(t.secondGroups[0]), (std::vector<int16_t>{-12, -13}));

    // Without users the editor starts with the designer and the administrator.
    for (Handle h : t.users) TbxDisposeHandle(h);
    // The handles were just disposed, so they must leave the table before anything reads it.
    t.users.clear();
    EnsureEditorUsers();
    ASSERT_EQ(t.users.size(), 2u);
    const uint8_t* second = TbxDeref(t.users[1]) + kUserNameOffset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + 1), second[0]), "Administrator");
}

TEST_F(UsersFile, TheMenuCommandsAskForTheFile) {
    messages.path = PathOf("Chosen.QZU");
    SaveUsersAndGroups();
    EXPECT_EQ(messages.fileDialogs, 1);
    const Bytes written = Read("Chosen.QZU");
    ASSERT_FALSE(written.empty());
    std::vector<Handle>& second = GetUserGroupTables().secondUsers;
    // Resizing the vector drops handles without freeing their records, so those of Ben and Cid are
    // disposed first.
    for (size_t i = 1; i < second.size(); ++i) TbxDisposeHandle(second[i]);
    second.resize(1);
    LoadUsersAndGroups();
    EXPECT_EQ(messages.fileDialogs, 2);
    EXPECT_EQ(GetUserGroupTables().secondUsers.size(), 3u) << "read back from the file chosen";
    // A cancelled dialog changes nothing.
    messages.path.clear();
    LoadUsersAndGroups();
    EXPECT_EQ(GetUserGroupTables().secondUsers.size(), 3u);
    EXPECT_TRUE(messages.shown.empty());
    DisposeExtensionTable();
}

TEST_F(UsersFile, DamagedPasswordsAreRebuiltAroundTheDesigner) {
    UserGroupTables& t = GetUserGroupTables();
    // A length byte of 5 and then "alpha", the same form the names have.
    uint8_t typed[16] = {5, 'a', 'l', 'p', 'h', 'a'};
    ASSERT_TRUE(ScramblePassword(TbxDeref(t.users[0]) + kUserPasswordOffset, typed));
    StoreUsersAndGroups(1);
    Bytes main = Stored(0);
    // CheckPasswordImage is given plain bytes, so the stored image is unscrambled first.
    ScrambleWithKeyOf(main.data(), int32_t(main.size()), nullptr);
    uint8_t designer[kUserRecordSize];
    // Besides its verdict, the check copies the designer's record out; the calls below pass null
    // because they want only the verdict.
    ASSERT_TRUE(CheckPasswordImage(main.data(), int32_t(main.size()), designer));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(designer + kUserNameOffset + 1), designer[kUserNameOffset]),
              "Designer");
    Bytes damaged = main;
    // Two first-table users come before Staff here, so the offset skips two records, not three.
    // One flipped bit makes Staff's own count differ from the 6 in front of it.
    damaged[6 + 2 * kUserRecordSize + 2 + kGroupMemberCountOffset] ^= 1;
    EXPECT_FALSE(CheckPasswordImage(damaged.data(), int32_t(damaged.size()), nullptr)) << "a group count unequal";
    damaged = main;
    damaged.pop_back();
    EXPECT_FALSE(CheckPasswordImage(damaged.data(), int32_t(damaged.size()), nullptr)) << "cut short";

    // The repair's resources load as one designer and no second tables.
    for (auto [id, bytes] : {std::pair<int16_t, Bytes>{0, RebuiltDesignerResource(designer)}, {1, EmptyUsersResource()}}) {
        // The rebuilt images come plain and are scrambled here, the form in which the structure
        // keeps them.
        ScrambleWithKeyOf(bytes.data(), int32_t(bytes.size()), nullptr);
        Handle h = GetResource(MakeFourCharCode("PAQZ"), id, 0);
        ASSERT_NE(h, 0u);
        // The size is set before the copy, and the address is taken only afterwards, because
        // resizing a handle may move its block.
        TbxSetHandleSize(h, int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        ReleaseResource(h);
    }
    LoadUsersAndGroupsFromStructure(1);
    ASSERT_EQ(t.users.size(), 1u);
    EXPECT_TRUE(t.secondUsers.empty());
    EXPECT_TRUE(t.groups.empty());
    const uint8_t* kept = TbxDeref(t.users[0]);
    // Compares the whole 32-byte name field, length byte included.
    EXPECT_EQ(std::memcmp(kept + kUserNameOffset, designer + kUserNameOffset, 32), 0);
    EXPECT_TRUE(PasswordMatches(kept + kUserPasswordOffset, typed)) << "the stored verifier is kept as it is";
    EXPECT_EQ(kept[kUserStartupMethodOffset], 0);
    EXPECT_EQ(kept[kUserWindowRectOffset], 0xFF);
}

TEST_F(UsersFile, FuzzedFilesAreRefusedWholeOrReadBackTheSame) {
    ASSERT_EQ(ExportUsersAndGroups(LocationOf("Seed.QZU")), noErr);
    const Bytes seed = Read("Seed.QZU");
    // The counts and the first group's two counts are the fields to mark.
    const size_t firstGroup = 6 + 3 * kUserRecordSize;
    // Offsets 2 and 4 are the user and group counts; the other two are the member count in front
    // of the first group and the one inside its record.
    std::vector<FuzzSeed> seeds = {{seed, {2, 4, firstGroup, firstGroup + 2 + kGroupMemberCountOffset}}};
    // One refusal first: the message's strings and form are loaded once.
    Write("Short.QZU", Bytes(seed.begin(), seed.begin() + 3));
    EXPECT_NE(ImportUsersAndGroups(LocationOf("Short.QZU")), noErr);
    FuzzCounts counts = RunFuzzCampaign(&UsersFileFuzzInput, seeds, 30, 200, 0x55A);
    // Both outcomes must occur: a campaign that refused every input would never try the reading
    // back, and one that accepted every input would never try a refusal.
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
    // The process id in the name keeps test runs side by side from deleting each other's
    // directory; a directory that does not exist is no error.
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("qz_usersfuzz_" + std::to_string(::getpid())));
}

} // namespace
