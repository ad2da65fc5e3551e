// The users and groups: lookups, membership through nested groups, the
// access checks and the one rule of the all-rights flag, per process.
#include "engine/db/Users.h"

#include "engine/db/Structure.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Passwords.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class Users : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUtilState();
        UseTestPasswordSystem(true, 0, 4);
    }
    void TearDown() override {
        for (FuzzInput& input : inputs) DisposeFuzzInput(&input);
        GetUserGroupTables().groups.clear();
        GetUserGroupTables().secondGroups.clear();
        UseTestPasswordSystem(false);
        ClearTestProcesses();
    }
    // A group record holding exactly its bytes (the room after them is
    // poisoned, so reading past the record is caught); a stored member count
    // other than the members' when given.
    Handle Group(const std::vector<int16_t>& members, int16_t storedCount = -1) {
        std::vector<uint8_t> bytes(size_t(kGroupMembersOffset) + 2 * members.size(), 0);
        const int16_t count = storedCount >= 0 ? storedCount : int16_t(members.size());
        std::memcpy(bytes.data() + kGroupMemberCountOffset, &count, 2);
        if (!members.empty()) std::memcpy(bytes.data() + kGroupMembersOffset, members.data(), 2 * members.size());
        inputs.push_back(NewFuzzInput(bytes.data(), bytes.size()));
        return inputs.back().handle;
    }
    void SetGroups(const std::vector<Handle>& groups, const std::vector<Handle>& second = {}) {
        GetUserGroupTables().groups = groups;
        GetUserGroupTables().secondGroups = second;
    }
    static int16_t G(int16_t group) { return int16_t(kGroupMemberBase + group); }
    static int16_t S(int16_t entry) { return int16_t(-kGroupMemberBase - entry); }
    std::vector<FuzzInput> inputs;
};

TEST_F(Users, WithoutUsersEveryCheckPassesAndGroupZeroAlways) {
    UseTestPasswordSystem(false);
    for (int16_t user : {0, 1, 5, -11}) {
        SetCurrentUser(user);
        EXPECT_EQ(AllRightsFlag, 1) << user;
        for (int32_t group : {0, 1, 9, -3}) EXPECT_TRUE(IsCurrentUserInGroup(group)) << user << " " << group;
    }
    UseTestPasswordSystem(true, 3);
    EXPECT_EQ(AllRightsFlag, 0);
    EXPECT_TRUE(IsCurrentUserInGroup(0));
    EXPECT_FALSE(IsCurrentUserInGroup(1));
    // User 1 always; user 0 is no user and has no rights of its own.
    SetCurrentUser(1);
    EXPECT_TRUE(IsCurrentUserInGroup(7));
    SetCurrentUser(0);
    EXPECT_FALSE(IsCurrentUserInGroup(7));
    EXPECT_FALSE(IsPrivilegedUser(0));
    EXPECT_TRUE(IsPrivilegedUser(2));
    // The password system is off when user 1 has no password.
    TbxDeref(GetUserRecord(1))[kUserPasswordOffset] = 0;
    SetCurrentUser(4);
    EXPECT_EQ(AllRightsFlag, 1);
    // Damaged users: nobody has rights.
    GetUserGroupTables().errorMark = 1;
    EXPECT_EQ(ComputeAllRightsFlag(0), 0);
    EXPECT_EQ(ComputeAllRightsFlag(1), 1);
    GetUserGroupTables().errorMark = 0;
}

TEST_F(Users, MembershipPassesThroughNestedGroupsAndEndsOnCycles) {
    // 1 lists user 2; 2 holds group 1; 3 holds itself and 4; 4 holds 3 and
    // user 3; second table: -1 holds group 2, -2 holds nobody.
    SetGroups({Group({2}), Group({G(1)}), Group({G(3), G(4)}), Group({G(3), 3})}, {Group({G(2)}), Group({})});
    const struct {
        int16_t user;
        std::vector<int32_t> member, outside;
    } cases[] = {
        {2, {1, 2, -1}, {3, 4, -2}},
        {3, {3, 4}, {1, 2, -1, -2}},
        {4, {}, {1, 2, 3, 4, -1, -2}},
    };
    for (const auto& c : cases) {
        SetCurrentUser(c.user);
        for (int32_t g : c.member) EXPECT_TRUE(IsCurrentUserInGroup(g)) << c.user << " in " << g;
        for (int32_t g : c.outside) EXPECT_FALSE(IsCurrentUserInGroup(g)) << c.user << " not in " << g;
    }
}

TEST_F(Users, GroupsBeyondTheirTablesAndShortRecordsReadNothingPast) {
    // Group 1 claims 40 members but holds one; group 2 lists a group and an
    // entry of the second table that do not exist.
    SetGroups({Group({2}, 40), Group({G(9), S(5), 3})});
    SetCurrentUser(2);
    EXPECT_TRUE(IsCurrentUserInGroup(1));
    EXPECT_FALSE(IsCurrentUserInGroup(2));
    for (int32_t beyond : {3, 40, 70000, -1, -70000}) EXPECT_FALSE(IsCurrentUserInGroup(beyond)) << beyond;
    EXPECT_EQ(GetGroupRecord(G(3)), 0u);
    EXPECT_EQ(GetGroupRecord(S(1)), 0u);
    EXPECT_EQ(GetGroupRecord(5), 0u) << "a user number names no group";
    EXPECT_EQ(GetUserRecord(-11), 0u) << "an empty second user table";
    EXPECT_TRUE(IsUserDeleted(-5));
    EXPECT_TRUE(IsUserDeleted(9));
    EXPECT_FALSE(IsUserDeleted(2));
    const int32_t deleted = int32_t(0x1234EEA4); // -4444 in the low 16 bits
    std::memcpy(TbxDeref(GetUserRecord(2)), &deleted, 4);
    EXPECT_TRUE(IsUserDeleted(2));
}

TEST_F(Users, ALongChainOfNestedGroupsAnswersWithoutDeepCalls) {
    // Group i holds group i + 1; the last holds user 2 (as many groups as
    // a member number can name). Asked in a process, on a process's stack.
    constexpr int16_t kChain = 32767 - kGroupMemberBase;
    std::vector<Handle> groups;
    for (int16_t g = 1; g <= kChain; ++g) groups.push_back(Group({g < kChain ? G(g + 1) : int16_t(2)}));
    SetGroups(groups);
    bool first = false, last = false, outside = true;
    LaunchTestProcess([&] {
        SetCurrentUser(2);
        first = IsCurrentUserInGroup(1);
        last = IsCurrentUserInGroup(kChain);
        SetCurrentUser(3);
        outside = IsCurrentUserInGroup(1);
    });
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_TRUE(first);
    EXPECT_TRUE(last);
    EXPECT_FALSE(outside);
}

TEST_F(Users, NamesAreUniqueButForTheUserItself) {
    uint8_t name[32];
    CopyPString(TbxDeref(GetUserRecord(2)) + kUserNameOffset, name, sizeof name);
    EXPECT_TRUE(IsUserNameUnique(name, 2));
    EXPECT_FALSE(IsUserNameUnique(name, 0));
    EXPECT_FALSE(IsUserNameUnique(name, 3));
    EXPECT_TRUE(IsUserNameUnique(reinterpret_cast<const uint8_t*>("\3Eve"), 0));
}

TEST_F(Users, EachProcessKeepsItsUserAndTheFlagFollowsTheRule) {
    SetGroups({Group({3})});
    MakeIdleTestProcesses(2);
    RunInTestProcess(1, [] { SetCurrentUser(0); });
    RunInTestProcess(2, [] { SetCurrentUser(3); });
    for (int round = 0; round < 2; ++round) {
        int16_t user = -9;
        bool inGroup = true, inOther = false;
        RunInTestProcess(1, [&] {
            user = CurrentUser;
            inGroup = IsCurrentUserInGroup(1);
            // Set by hand, the flag is recomputed at the next switch.
            AllRightsFlag = 1;
        });
        EXPECT_EQ(user, 0) << round;
        EXPECT_FALSE(inGroup) << "user 0 fails every group while passwords are on, round " << round;
        RunInTestProcess(2, [&] {
            user = CurrentUser;
            inOther = IsCurrentUserInGroup(1);
        });
        EXPECT_EQ(user, 3);
        EXPECT_TRUE(inOther);
        EXPECT_FALSE(IsProcessUserInGroup(1, 1));
        EXPECT_TRUE(IsProcessUserInGroup(1, 2));
        Handle bits[2] = {0, 0};
        uint8_t rights = 9;
        GetProcessUserInfo(2, &user, &rights, &bits[0], &bits[1]);
        EXPECT_EQ(user, 3);
        EXPECT_EQ(rights, 0);
        EXPECT_NE(bits[0], 0u);
    }
}

TEST_F(Users, AScopeLendsAUserAndGivesTheStateBack) {
    SetGroups({Group({3})});
    SetCurrentUser(2);
    const Handle bits = MembershipBits;
    {
        CurrentUserScope scope(3);
        EXPECT_EQ(CurrentUser, 3);
        EXPECT_TRUE(IsCurrentUserInGroup(1));
    }
    EXPECT_EQ(CurrentUser, 2);
    EXPECT_EQ(MembershipBits, bits);
    EXPECT_FALSE(IsCurrentUserInGroup(1));
}

TEST_F(Users, TheDesignToolsAndTheUserEnvironmentFollowTheirGroups) {
    SetGroups({Group({3})});
    Handle properties = TbxNewHandleClear(80);
    const int32_t designGroup = 1;
    std::memcpy(TbxDeref(properties) + 48, &designGroup, 4);
    gStructure.properties = properties;
    SetCurrentUser(3);
    EXPECT_TRUE(CanUseDesignTools());
    SetCurrentUser(2);
    EXPECT_FALSE(CanUseDesignTools());
    // No design group and the box byte: the designer alone.
    std::memset(TbxDeref(properties) + 48, 0, 4);
    DesignToolsForDesignerOnly = 1;
    EXPECT_FALSE(CanUseDesignTools());
    SetCurrentUser(1);
    EXPECT_TRUE(CanUseDesignTools());
    DesignToolsForDesignerOnly = 0;
    // The user environment: its group, or all rights.
    UserEnvironmentGroup = 1;
    SetCurrentUser(2);
    EXPECT_FALSE(CanUseUserEnvironment());
    SetCurrentUser(3);
    EXPECT_TRUE(CanUseUserEnvironment());
    UserEnvironmentGroup = 0;
    SetCurrentUser(2);
    EXPECT_TRUE(CanUseUserEnvironment());
    gStructure.properties = 0;
    TbxDisposeHandle(properties);
    EXPECT_FALSE(CanUseDesignTools()) << "no structure";
}

TEST_F(Users, ALogInIsNotedInTheUsersRecord) {
    uint8_t* record = TbxDeref(GetUserRecord(3));
    int16_t uses = 0;
    std::memcpy(record + kUserUsesOffset, &uses, 2);
    SetCurrentUser(3);
    record = TbxDeref(GetUserRecord(3));
    std::memcpy(&uses, record + kUserUsesOffset, 2);
    EXPECT_EQ(uses, 1);
    int16_t year = 0;
    std::memcpy(&year, record + kUserLastUseOffset + 4, 2);
    EXPECT_GT(year, 1990);
}

} // namespace
