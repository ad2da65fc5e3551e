// The users and groups commands through method text, over five test users
// ("User1" to "User5"; 1 and 2 the privileged ones) and three groups: 15001
// lists user 3 and group 15002, 15002 lists user 4 and group 15001 again
// (a cycle), 15003 is empty.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/tools/admin/UsersEditor.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Passwords.h"
#include "engine/db/Users.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace testvalues;

// Builds a group's record as the group tables hold it: a length byte and the name at the start,
// then the member count and the member numbers as 16-bit words in host order. The block ends right
// after the last member, so two members take 4 bytes beyond kGroupMembersOffset. It starts zeroed,
// so whatever is not written here reads as zero.
Handle GroupRecord(const char* name, const std::vector<int16_t>& members) {
    Handle h = TbxNewHandleClear(kGroupMembersOffset + 2 * int32_t(members.size()));
    uint8_t* p = TbxDeref(h);
    p[0] = uint8_t(std::strlen(name));
    std::memcpy(p + 1, name, p[0]);
    const int16_t count = int16_t(members.size());
    std::memcpy(p + kGroupMemberCountOffset, &count, 2);
    // An empty vector may return a null pointer from data(), which memcpy must not be given even
    // for zero bytes.
    if (!members.empty()) std::memcpy(p + kGroupMembersOffset, members.data(), 2 * members.size());
    return h;
}

class UserCommands : public CommandHarness {
protected:
    void SetUp() override {
        CommandHarness::SetUp();
        // Read before it is set to 0, so that TearDown can put back the factor the rest of the
        // test program runs with.
        factor_ = PasswordWorkFactor();
        SetPasswordWorkFactor(0);
        InProcess([] {
            UseTestPasswordSystem(true, 1, 5);
            UserGroupTables& t = GetUserGroupTables();
            // The position in this list gives the number: Staff is 15001, Sales 15002 and Empty
            // 15003. Reordering the entries would change what the member lists refer to.
            t.groups = {GroupRecord("Staff", {3, 15002}), GroupRecord("Sales", {4, 15001}), GroupRecord("Empty", {})};
        });
    }
    // The base fixture goes last because InProcess still needs it. PasswordModuleActive is cleared
    // here since the test that sets it leaves it on.
    void TearDown() override {
        PasswordModuleActive = 0;
        InProcess([] { UseTestPasswordSystem(false); });
        SetPasswordWorkFactor(factor_);
        CommandHarness::TearDown();
    }
    // Reads the name through its length byte and copies it out. A number without a record gives an
    // empty name, so a comparison fails instead of reading through a null handle.
    static std::string UserName(int16_t user) {
        Handle record = GetUserRecord(user);
        if (!record) return "";
        const uint8_t* p = TbxDeref(record) + kUserNameOffset;
        return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
    }
    // Copies the whole fixed-size field, not only the used part, so comparing two copies notices a
    // change in any of its bytes. The user must have a record; unlike UserName, nothing is checked
    // here.
    static std::vector<uint8_t> StoredPassword(int16_t user) {
        const uint8_t* p = TbxDeref(GetUserRecord(user)) + kUserPasswordOffset;
        return std::vector<uint8_t>(p, p + kPasswordFieldSize);
    }
    std::string TextVariable(const std::string& name) { return TextOf(Variable(name)); }
    int16_t factor_ = 0;
};

// The steps build on each other: user 3 is "Ann" from the first call on, and the name clash
// further down relies on it.
TEST_F(UserCommands, SettingAUserKeepsOrChangesItsPassword) {
    RunText("vR:=SetUserProperties(3;\"Ann\";\"Start\";\"secret\";2;CurrentDate)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Number("vR"), 3);
    EXPECT_EQ(UserName(3), "Ann");
    // Kept as raw bytes: after the call with the star the field must be identical, not merely
    // accept the same password.
    const std::vector<uint8_t> secret = StoredPassword(3);
    RunText("vOk:=CheckUserPassword(3;\"secret\")");
    EXPECT_EQ(Number("vOk"), 1);
    // The star keeps the password.
    RunText("vR:=SetUserProperties(3;\"Ann\";\"Start\";*;2;CurrentDate)");
    EXPECT_EQ(StoredPassword(3), secret);
    // An empty text sets an empty one.
    RunText("vR:=SetUserProperties(3;\"Ann\";\"Start\";\"\";2;CurrentDate)");
    EXPECT_EQ(StoredPassword(3)[0], 0);
    // A long password is kept and checked whole: its first 15 characters
    // are not it. One longer than a string holds is refused, not cut.
    RunText("vR:=SetUserProperties(3;\"Ann\";\"Start\";\"A123456789B123456789\";2;CurrentDate)");
    RunText("vOk:=CheckUserPassword(3;\"A123456789B123456789\")");
    EXPECT_EQ(Number("vOk"), 1);
    // Near misses of the 20-character password: its first 15 characters, its first 19, and an
    // unrelated word. A check that compared only a prefix would accept one of the first two.
    for (const char* other : {"A123456789B1234", "A123456789B12345678", "wrong"}) {
        RunText("vOk:=CheckUserPassword(3;\"" + std::string(other) + "\")");
        EXPECT_EQ(Number("vOk"), 0) << other;
    }
    const std::vector<uint8_t> kept = StoredPassword(3);
    // 256 is one more than a length byte can count. Stored in a byte it would wrap to 0, turning
    // the long password into an empty one.
    SetVariable("vLong", Text(std::string(256, 'x')));
    RunText("vR:=SetUserProperties(3;\"Ann\";\"Start\";vLong;2;CurrentDate)");
    EXPECT_EQ(lastError, 9);
    // The refusal has to come before anything is written: the field still holds the 20-character
    // password.
    EXPECT_EQ(StoredPassword(3), kept);
    RunText("vOk:=CheckUserPassword(3;vLong)");
    EXPECT_EQ(lastError, 9);
    EXPECT_EQ(Number("vOk"), 0);

    // User 5 may not take user 3's name; nothing changes.
    RunText("vR:=SetUserProperties(5;\"Ann\";\"\";\"x\";0;CurrentDate)");
    // The same error number answers a name already in use here and an unknown user number in the
    // other tests.
    EXPECT_EQ(lastError, -9979);
    EXPECT_EQ(UserName(5), "User5");
    // A new user of the first table.
    RunText("vR:=SetUserProperties(-1;\"Dora\";\"\";\"\";0;CurrentDate)");
    // The number -1 asks for a new user. Five exist, so the next is 6.
    EXPECT_EQ(Number("vR"), 6);
    EXPECT_EQ(UserName(6), "Dora");
}

TEST_F(UserCommands, OnlyPrivilegedUsersChangeOthers) {
    // User 4 is not one of the two privileged users, so changing user 3 is refused and its name
    // stays.
    InProcess([] { CurrentUser = 4; });
    RunText("vR:=SetUserProperties(3;\"Ann\";\"\";\"\";0;CurrentDate)");
    EXPECT_EQ(lastError, -9937);
    EXPECT_EQ(UserName(3), "User3");
    InProcess([] { CurrentUser = 1; });
    // Privileged users cannot be deleted, not even by a privileged one; user 1 is also refused for
    // itself.
    for (const char* line : {"DeleteUser(1)", "DeleteUser(2)"}) {
        RunText(line);
        EXPECT_EQ(lastError, -9937) << line;
    }
    RunText("DeleteUser(99)");
    EXPECT_EQ(lastError, -9979);
    RunText("DeleteUser(4)");
    EXPECT_EQ(lastError, 0);
    // Deleted users are listed; the test tells them apart.
    RunText("GetUserList(aNames;aNumbers)");
    RunText("vCount:=GetArraySize(aNames)");
    // Still five after user 4 is deleted: the entry stays in the list, so the numbers of the other
    // users do not move.
    EXPECT_EQ(Number("vCount"), 5);
    RunText("vDeleted:=TestUserDeleted(4)");
    EXPECT_EQ(Number("vDeleted"), 1);
    RunText("vDeleted:=TestUserDeleted(3)");
    EXPECT_EQ(Number("vDeleted"), 0);
    // The empty text is the password that a blank field would match, so a deleted user has to be
    // refused before any comparison.
    RunText("vOk:=CheckUserPassword(4;\"\")");
    EXPECT_EQ(lastError, -9979);
    EXPECT_EQ(Number("vOk"), 0);
}

// For User5 in Staff the search goes from 15001 to 15002 and meets 15001 again. Neither group
// lists user 5, so a search that did not notice the repeat would never return. An unknown user or
// group name gives 0.
TEST_F(UserCommands, MembershipIsFoundThroughNestedGroupsAndCyclesEnd) {
    const struct {
        const char* user;
        const char* group;
        double member;
    } cases[] = {
        {"User3", "Staff", 1},  // directly
        {"User4", "Staff", 1},  // through Sales
        {"User3", "Sales", 1},  // through Staff, which lists Sales again
        {"User5", "Staff", 0},  // the cycle ends
        {"User1", "Empty", 0},  // no special standing here
        {"Nobody", "Staff", 0},
        {"User3", "Nothing", 0},
    };
    for (const auto& c : cases) {
        RunText(std::string("vIn:=IsUserInGroupByName(\"") + c.user + "\";\"" + c.group + "\")");
        EXPECT_EQ(Number("vIn"), c.member) << c.user << " in " << c.group;
    }
}

TEST_F(UserCommands, PropertiesNeverGiveThePasswordBack) {
    RunText("vR:=SetUserProperties(3;\"Ann\";\"Start\";\"secret\";7;CurrentDate)");
    // Given a value beforehand, so that the empty text read below shows the command overwrote the
    // variable and did not just leave it alone.
    SetVariable("vPassword", Text("unchanged"));
    RunText("GetUserProperties(3;vName;vStart;vPassword;vCount;vLast;aGroups)");
    EXPECT_EQ(TextVariable("vName"), "Ann");
    EXPECT_EQ(TextVariable("vStart"), "Start");
    EXPECT_EQ(TextVariable("vPassword"), "");
    EXPECT_EQ(Number("vCount"), 7);
    // Sales reaches user 3 only through Staff, and such indirect membership is not listed.
    RunText("vGroups:=GetArraySize(aGroups)");
    EXPECT_EQ(Number("vGroups"), 1) << "a direct member of Staff only";
    // An unknown number also empties the variables: vName still held "Ann" from the call before.
    RunText("GetUserProperties(99;vName;vStart;vPassword;vCount;vLast)");
    EXPECT_EQ(lastError, -9979);
    EXPECT_EQ(TextVariable("vName"), "");

    RunText("GetGroupProperties(15002;vName;vOwner;aMembers)");
    EXPECT_EQ(TextVariable("vName"), "Sales");
    RunText("vMembers:=GetArraySize(aMembers)");
    // A nested group counts as one member, so user 4 and group 15001 make two.
    EXPECT_EQ(Number("vMembers"), 2);
    RunText("GetGroupProperties(15099;vName;vOwner)");
    EXPECT_EQ(lastError, -9979);
}

// With the module active the commands leave the tables alone without reporting an error: the name
// stays "User3" and user 4 is not deleted.
TEST_F(UserCommands, WithThePasswordModuleNothingIsStored) {
    PasswordModuleActive = 1;
    RunText("vR:=SetUserProperties(3;\"Ann\";\"\";\"\";0;CurrentDate)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(UserName(3), "User3");
    RunText("DeleteUser(4)");
    EXPECT_FALSE(IsUserDeleted(4));
}

TEST_F(UserCommands, TheEditorOpensOnceAndOutsideTheWebOnly) {
    // An editor already open: the command shows that it is and opens no
    // second one.
    Handle editor = TbxNewHandleClear(420);
    static const uint8_t kTitle[] = "\x05Users";
    // Selector 0 opens the editor and selector 2, at the end, closes it. The handle has to outlive
    // both calls, so it is disposed last.
    ASSERT_NE(EditPasswordSystem(editor, 0, nullptr, kTitle, nullptr), nullptr);
    RunText("EditUsersAndGroups");
    EXPECT_EQ(Ok(), 0) << "no second editor window";
    EXPECT_TRUE(PasswordEditorOpen());
    // The flag is set only around the command, so the closing steps run as an ordinary process
    // again.
    InProcess([] { CurrentProcessRecord()->webRequest.IsWebProcess = 1; });
    RunText("EditUsersAndGroups");
    InProcess([] { CurrentProcessRecord()->webRequest.IsWebProcess = 0; });
    EXPECT_EQ(Ok(), 0);
    EditPasswordSystem(editor, 2, nullptr, kTitle, nullptr);
    EXPECT_FALSE(PasswordEditorOpen());
    TbxDisposeHandle(editor);
}

TEST_F(UserCommands, GroupsAreMadeAndTheirMembersReplaced) {
    // A new group of the first table; the current user owns it.
    RunText("DeclareLongArray(aMembers;4)");
    // Two numbers that exist, 3 and 15002, mixed with two that do not. The unknown ones are
    // dropped without an error.
    for (const char* line : {"aMembers{1}:=3", "aMembers{2}:=99", "aMembers{3}:=15002", "aMembers{4}:=15099"})
        RunText(line);
    RunText("vG:=SetGroupProperties(-1;\"Buyers\";4;aMembers)");
    EXPECT_EQ(lastError, 0);
    // Three groups exist, so the new one takes the next number after 15003. The owner read back
    // below is the 4 passed in the call.
    EXPECT_EQ(Number("vG"), 15004);
    RunText("GetGroupProperties(15004;vName;vOwner;aRead)");
    EXPECT_EQ(TextVariable("vName"), "Buyers");
    EXPECT_EQ(Number("vOwner"), 4);
    RunText("vCount:=GetArraySize(aRead)");
    EXPECT_EQ(Number("vCount"), 2) << "user 3 and group 15002; nobody and no group 99 and 15099";
    RunText("vIn:=IsUserInGroupByName(\"User4\";\"Buyers\")");
    EXPECT_EQ(Number("vIn"), 1) << "through Sales";
    // Only its owner or a privileged user changes it.
    InProcess([] { CurrentUser = 5; });
    RunText("vG:=SetGroupProperties(15004;\"Mine\";5)");
    EXPECT_EQ(lastError, -9937);
    InProcess([] { CurrentUser = 4; });
    RunText("vG:=SetGroupProperties(15004;\"Ours\";4)");
    EXPECT_EQ(lastError, 0);
    RunText("vG:=SetGroupProperties(15099;\"None\";4)");
    EXPECT_EQ(lastError, -9979);
    RunText("GetGroupList(aNames;aNumbers)");
    RunText("vCount:=GetArraySize(aNames)");
    // The three groups of the fixture and "Buyers"; the refused call for 15099 added nothing.
    EXPECT_EQ(Number("vCount"), 4);
    // Setting a user's groups puts it in those only.
    InProcess([] { CurrentUser = 1; });
    RunText("DeclareLongArray(aGroups;1)");
    RunText("aGroups{1}:=15003");
    // User 3 was in Staff and Buyers until now. The array replaces both with 15003, the star
    // leaves the password alone, and the user's own name does not count as taken.
    RunText("vR:=SetUserProperties(3;\"User3\";\"\";*;0;CurrentDate;aGroups)");
    RunText("GetUserProperties(3;vName;vStart;vPassword;vCount;vLast;aHeld)");
    RunText("vHeld:=GetArraySize(aHeld)");
    EXPECT_EQ(Number("vHeld"), 1);
    RunText("vIn:=IsUserInGroupByName(\"User3\";\"Staff\")");
    EXPECT_EQ(Number("vIn"), 0);
    RunText("vIn:=IsUserInGroupByName(\"User3\";\"Empty\")");
    EXPECT_EQ(Number("vIn"), 1);
}

} // namespace
