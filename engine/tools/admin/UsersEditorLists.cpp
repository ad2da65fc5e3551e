// The users-and-groups editor's lists and what a drop changes in them.
#include "engine/tools/admin/UsersEditor.h"

#include "engine/db/Users.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Group numbers are signed: positive ones count from 1 in the first table, negative ones count
// down from -1 in the second. Inside a member list a group's number is moved away from zero by
// kGroupMemberBase, so it can stand beside plain user numbers.
constexpr int16_t kBeepTicks = 5;
constexpr int16_t kDesignerNameList = 133, kAdministratorList = 132, kAdministratorItem = 7;

int16_t Word(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void PutWord(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }

// The member number of an access group and the group's record.
int16_t MemberOfGroup(int32_t group) {
    // Group 3 becomes kGroupMemberBase + 3 and group -2 becomes -kGroupMemberBase - 2, so the sign
    // still tells the table.
    return int16_t(group >= 1 ? kGroupMemberBase + group : -kGroupMemberBase + group);
}

// Reads the member numbers as a copy. The stored count is capped by the room in the handle: a
// count of 10 in a record with room for 4 gives 4 members. A null or too short record gives none.
std::vector<int16_t> Members(Handle record) {
    std::vector<int16_t> members;
    if (!record || TbxGetHandleSize(record) < kGroupMembersOffset) return members;
    const int32_t room = (TbxGetHandleSize(record) - kGroupMembersOffset) / 2;
    const int16_t count = Word(TbxDeref(record) + kGroupMemberCountOffset);
    for (int16_t k = 0; k < count && k < room; ++k) members.push_back(Word(TbxDeref(record) + kGroupMembersOffset + 2 * k));
    return members;
}

// Resizes the record first, and a memory error returns before the count or a member is written.
void SetMembers(Handle record, const std::vector<int16_t>& members) {
    TbxSetHandleSize(record, kGroupMembersOffset + 2 * int32_t(members.size()));
    if (TbxMemError() != noErr) return;
    PutWord(TbxDeref(record) + kGroupMemberCountOffset, int16_t(members.size()));
    if (!members.empty()) std::memcpy(TbxDeref(record) + kGroupMembersOffset, members.data(), 2 * members.size());
}

bool SeesEveryGroup() { return CurrentUser == 1 || CurrentUser == 2 || AllRightsFlag; }

Handle NewUser(const uint8_t* name) {
    Handle record = TbxNewHandleClear(kUserRecordSize);
    if (!record) return 0;
    std::memcpy(TbxDeref(record) + kUserNameOffset, name, size_t(std::min<int>(name[0], kUserNameLimit)) + 1);
    // Sets the eight 16-bit words from this offset to -1.
    std::memset(TbxDeref(record) + kUserWindowRectOffset, 0xFF, 16);
    return record;
}

} // namespace

// Rebuilds the four lists as numbers, not records. With three users in the first table and two in
// the second, users becomes 1, 2, 3, -11, -12. A selection of 0 leaves the matching detail list
// empty.
void FillPasswordEditorLists(PasswordEditorLists* lists, int16_t selectedUser, int32_t selectedGroup) {
    *lists = PasswordEditorLists{};
    const UserGroupTables& t = GetUserGroupTables();
    for (size_t i = 0; i < t.users.size(); ++i) lists->users.push_back(int16_t(i + 1));
    for (size_t i = 0; i < t.secondUsers.size(); ++i) lists->users.push_back(int16_t(-11 - int32_t(i)));
    const bool all = SeesEveryGroup();
    // Without full sight a user gets just the groups whose owner word is the user's own number.
    // The size test keeps the read inside the record.
    auto visible = [&](Handle record) {
        return all || (record && TbxGetHandleSize(record) >= kGroupMembersOffset &&
                       Word(TbxDeref(record) + kGroupOwnerOffset) == CurrentUser);
    };
    for (size_t i = 0; i < t.groups.size(); ++i)
        if (visible(t.groups[i])) lists->groups.push_back(int32_t(i + 1));
    for (size_t i = 0; i < t.secondGroups.size(); ++i)
        if (visible(t.secondGroups[i])) lists->groups.push_back(-int32_t(i + 1));
    // Searches the visible groups alone, so membership in a hidden group is not listed.
    for (int32_t group : lists->groups) {
        if (!selectedUser) break;
        for (int16_t member : Members(GetGroupRecord(MemberOfGroup(group))))
            if (member == selectedUser) {
                lists->memberOf.push_back(group);
                // Stops at the first match, so a member stored twice does not list the group
                // twice.
                break;
            }
    }
    if (selectedGroup) lists->members = Members(GetGroupRecord(MemberOfGroup(selectedGroup)));
}

void EnsureEditorUsers() {
    UserGroupTables& t = GetUserGroupTables();
    if (!t.users.empty()) return;
    uint8_t name[256] = {0};
    GetIndexedString(name, kDesignerNameList, 1);
    Handle designer = NewUser(name);
    GetIndexedString(name, kAdministratorList, kAdministratorItem);
    Handle administrator = NewUser(name);
    if (!designer || !administrator) {
        if (designer) TbxDisposeHandle(designer);
        if (administrator) TbxDisposeHandle(administrator);
        return;
    }
    // The order matters: the designer becomes user 1 and the administrator user 2, the numbers the
    // rights checks compare with.
    t.users = {designer, administrator};
}

// Answers 1 when the member was added, 0 when nothing changes (no record, the group itself, or
// already a member) and -1 with a beep when refused.
int16_t DropMemberOnGroup(int32_t group, int16_t member) {
    Handle record = GetGroupRecord(MemberOfGroup(group));
    if (!record || member == MemberOfGroup(group)) return 0;
    // A group of user 1 takes members only from the designer's side.
    const bool designerSide = CurrentUser == 1 || (CurrentUser == 0 && AllRightsFlag);
    if (Word(TbxDeref(record) + kGroupOwnerOffset) == 1 && !designerSide) {
        TbxSysBeep(kBeepTicks);
        return -1;
    }
    std::vector<int16_t> members = Members(record);
    for (int16_t m : members)
        if (m == member) return 0;
    members.push_back(member);
    SetMembers(record, members);
    return 1;
}

// Takes out the first match and closes the gap, keeping the order of the rest. A missing record
// reads as an empty list, so SetMembers is not reached.
bool RemoveGroupMember(int32_t group, int16_t member) {
    Handle record = GetGroupRecord(MemberOfGroup(group));
    std::vector<int16_t> members = Members(record);
    for (size_t k = 0; k < members.size(); ++k)
        if (members[k] == member) {
            members.erase(members.begin() + long(k));
            SetMembers(record, members);
            return true;
        }
    return false;
}
