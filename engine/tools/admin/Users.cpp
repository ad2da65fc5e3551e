/*
 * Keeps who the current user is and answers access questions from it. SetCurrentUser drops the old
 * membership vectors, works out the all-rights flag, notes the login and has ComputeMembership
 * turn the group tables into one bit per group. IsCurrentUserInGroup reads those bits, and the
 * checks for the design tools and the user environment rest on it; while the password module is
 * active, its answers replace the tables. The tables must be loaded before a user is made current,
 * since both the flag and the vectors are derived from them. The vectors can be shared with other
 * processes and with scopes that will restore them, so they are disposed of only after a search
 * for other holders.
 */
#include "engine/db/Users.h"

#include "engine/services/Alerts.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Passwords.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/DateTime.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

int16_t CurrentUser = 0;
// Starts at 1, so nothing is restricted until a user is made current. SetCurrentUser recomputes
// it.
uint8_t AllRightsFlag = 1;
// Bit n stands for group n of the first table, and in the second vector for group -n. A handle of
// 0 means no membership is recorded for that table.
Handle MembershipBits = 0;
Handle SecondMembershipBits = 0;
// Only matters in CanUseDesignTools, when the design access group is 0.
uint8_t DesignToolsForDesignerOnly = 0;
// 0 lets everybody into the user environment.
int32_t UserEnvironmentGroup = 0;

namespace {

constexpr int16_t kAccessAlertList = 56;
constexpr int16_t kAccessAlertFirst = 5;
constexpr int16_t kAccessDeniedItem = 6;
constexpr int16_t kNoAccessItem = 7;
constexpr int16_t kAccessDeniedCode = -9991;
constexpr int32_t kDesignGroupOffset = 48;

int16_t Word(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// A record's handle when it is live memory of at least `least` bytes.
Handle Usable(Handle h, int32_t least) {
    // Validity is tested before the size, because the size of a handle that is not live means
    // nothing.
    return h && TbxIsValidHandle(h) && TbxGetHandleSize(h) >= least ? h : 0;
}

// The bytes a membership vector over `count` groups takes.
int32_t VectorSize(size_t count) { return int32_t(count + 8) / 8 + 2; }

// Bit n of a vector handle; false past its bytes.
bool VectorBit(Handle vector, int32_t n) {
    // Bit n lies in byte n / 8, so bit 16 needs a vector of at least three bytes.
    if (!vector || n < 0 || !TbxIsValidHandle(vector) || n / 8 >= TbxGetHandleSize(vector)) return false;
    return TestBit(TbxDeref(vector), n) != 0;
}

// The member numbers a group record holds, its count cut to what the record
// really has.
int32_t MemberCount(Handle record) {
    int32_t stored = Word(TbxDeref(record) + kGroupMemberCountOffset);
    // Two bytes a member: a record that claims 10 members but has bytes for 4 gives 4, and a
    // negative count gives 0.
    int32_t room = (TbxGetHandleSize(record) - kGroupMembersOffset) / 2;
    return std::clamp(stored, 0, room);
}

} // namespace

// The one set of tables, built on the first call; every caller gets the same object and changes it
// in place.
UserGroupTables& GetUserGroupTables() {
    static UserGroupTables tables;
    return tables;
}

// Disposes of the records as well as emptying the lists, so record handles obtained earlier must
// not be used afterwards. The errorMark is left alone.
void ClearUserGroupTables() {
    UserGroupTables& t = GetUserGroupTables();
    for (auto* table : {&t.users, &t.groups, &t.secondUsers, &t.secondGroups}) {
        for (Handle h : *table)
            if (h && TbxIsValidHandle(h)) TbxDisposeHandle(h);
        table->clear();
    }
}

bool PasswordSystemIsOn() {
    const UserGroupTables& t = GetUserGroupTables();
    // A set errorMark counts as on even with empty tables, so nobody but user 1 gets all rights.
    if (t.errorMark) return true;
    if (t.users.empty()) return false;
    Handle first = GetUserRecord(1);
    // The first byte of user 1's password field decides: while it is 0, the system is off and
    // everybody has all rights.
    return first && TbxDeref(first)[kUserPasswordOffset] != 0;
}

uint8_t ComputeAllRightsFlag(int16_t user) { return user == 1 || !PasswordSystemIsOn() ? 1 : 0; }

// --- Lookups ---

Handle GetUserRecord(int16_t user) {
    const UserGroupTables& t = GetUserGroupTables();
    // User 1 is entry 0. In the second table, -11 is entry 0 and -12 entry 1; numbers from -10 to
    // 0 have no record.
    if (user >= 1 && size_t(user) <= t.users.size()) return Usable(t.users[size_t(user - 1)], kUserRecordSize);
    if (user <= -11 && size_t(-int32_t(user) - 10) <= t.secondUsers.size())
        return Usable(t.secondUsers[size_t(-int32_t(user) - 11)], kUserRecordSize);
    return 0;
}

// 15001 is the first group of the first table and -15001 the first of the second. Numbers from
// -15000 to 15000 belong to users and give 0.
Handle GetGroupRecord(int16_t member) {
    const UserGroupTables& t = GetUserGroupTables();
    int32_t n = member;
    if (n > kGroupMemberBase && size_t(n - kGroupMemberBase) <= t.groups.size())
        return Usable(t.groups[size_t(n - kGroupMemberBase - 1)], kGroupRecordSize);
    if (n < -kGroupMemberBase && size_t(-n - kGroupMemberBase) <= t.secondGroups.size())
        return Usable(t.secondGroups[size_t(-n - kGroupMemberBase - 1)], kGroupRecordSize);
    return 0;
}

// A number without a record counts as deleted. With the password module loaded the tables are not
// asked and nobody does.
bool IsUserDeleted(int16_t user) {
    if (PasswordModuleLoaded) return false;
    Handle record = GetUserRecord(user);
    if (!record) return true;
    int32_t mark;
    std::memcpy(&mark, TbxDeref(record) + kUserDeletedOffset, 4);
    // Only the low 16 bits of the 4-byte field are compared with the mark.
    return int16_t(mark & 0xFFFF) == kDeletedUserMark;
}

bool IsUserNameUnique(const uint8_t* name, int16_t user) {
    bool unique = true;
    ForEachLiveUser([&](int16_t other, Handle record) {
        // The user being edited is skipped, so keeping its own name is no clash.
        if (other == user) return true;
        uint8_t stored[32];
        CopyPString(TbxDeref(record) + kUserNameOffset, stored, sizeof stored);
        if (ComparePStrings(stored, name) == 0) unique = false;
        return unique;
    });
    return unique;
}

bool IsPrivilegedUser(int16_t user) {
    // ModuleAllRights answers 0 for a user with all rights, so 0 means yes here and in the checks
    // below.
    if (PasswordModuleActive) return ModuleAllRights(user) == 0;
    // User 2 counts as privileged here, although ComputeAllRightsFlag gives it no all rights while
    // the password system is on.
    return user == 1 || user == 2 || (user == 0 && AllRightsFlag);
}

// --- Making a user current ---

void NoteUserLogIn(int16_t user) {
    Handle record = GetUserRecord(user);
    if (!record) return;
    uint32_t seconds = 0;
    TbxReadDateTime(&seconds);
    DateTimeRec date{};
    TbxSecs2Date(seconds, &date);
    uint8_t* r = TbxDeref(record);
    int16_t uses = Word(r + kUserUsesOffset);
    uses = int16_t(uses + 1);
    // Day, month, year is the stored order, which the user dialog also reads and writes.
    const int16_t stamp[3] = {date.day, date.month, date.year};
    std::memcpy(r + kUserUsesOffset, &uses, 2);
    std::memcpy(r + kUserLastUseOffset, stamp, sizeof stamp);
}

// Works for CurrentUser, which must be set first. A vector that already exists is cleared and
// reused at its old size; SetCurrentUser releases the old ones beforehand, so there they are sized
// for the present tables.
void ComputeMembership() {
    const UserGroupTables& t = GetUserGroupTables();
    const size_t m = t.groups.size(), k = t.secondGroups.size();
    // A table without groups needs no vector: no group of it can be asked.
    if (!MembershipBits && m) MembershipBits = NewHandleChecked(VectorSize(m));
    // For 10 groups VectorSize gives (10 + 8) / 8 + 2 = 4 bytes, which hold bits 0 to 31, so bit
    // 10 fits.
    if (!SecondMembershipBits && k) SecondMembershipBits = NewHandleChecked(VectorSize(k));
    for (Handle vector : {MembershipBits, SecondMembershipBits})
        if (vector) std::memset(TbxDeref(vector), 0, size_t(TbxGetHandleSize(vector)));
    // A group holds the user when it lists the user or a group that holds
    // the user. Rather than walk down from each group (which a long chain of
    // nested groups would make deep and slow), the answer spreads up from
    // the groups that list the user, along the member links reversed; each
    // group is visited once, so groups that contain each other end.
    const size_t total = m + k;
    // Both tables share one index: 0 to m - 1 for the first, then m onward for the second.
    // containers[x] names the groups that list group x as a member.
    std::vector<std::vector<int32_t>> containers(total);
    std::vector<uint8_t> member(total, 0);
    std::vector<int32_t> work;
    // Turns a group's member number into that index and fails for users and for groups past their
    // table. With m = 5, 15003 gives 2 and -15002 gives 6.
    auto node = [&](int32_t value, int32_t* out) {
        if (value > kGroupMemberBase && size_t(value - kGroupMemberBase) <= m) {
            *out = value - kGroupMemberBase - 1;
            return true;
        }
        if (value < -kGroupMemberBase && size_t(-value - kGroupMemberBase) <= k) {
            *out = int32_t(m) + (-value - kGroupMemberBase) - 1;
            return true;
        }
        return false;
    };
    for (size_t g = 0; g < total; ++g) {
        Handle record = g < m ? GetGroupRecord(int16_t(kGroupMemberBase + 1 + g))
                              : GetGroupRecord(int16_t(-kGroupMemberBase - 1 - int32_t(g - m)));
        // A group without a usable record keeps its index, so the numbers of the later groups do
        // not shift.
        if (!record) continue;
        const int32_t n = MemberCount(record);
        const uint8_t* members = TbxDeref(record) + kGroupMembersOffset;
        for (int32_t i = 0; i < n; ++i) {
            int32_t value = Word(members + 2 * i), inner;
            if (node(value, &inner)) {
                containers[size_t(inner)].push_back(int32_t(g));
            } else if (value > kGroupMemberBase || value < -kGroupMemberBase) {
                // A group beyond its table: nothing to read.
            } else if (value == CurrentUser && !member[g]) {
                // Marked when queued, not when taken out, so a group that lists the user twice is
                // queued once.
                member[g] = 1;
                work.push_back(int32_t(g));
            }
        }
    }
    // If group 1 lists the user and group 2 lists group 1, index 0 starts in the queue,
    // containers[0] leads to index 1, and both end up marked.
    while (!work.empty()) {
        int32_t g = work.back();
        work.pop_back();
        for (int32_t outer : containers[size_t(g)])
            if (!member[size_t(outer)]) {
                member[size_t(outer)] = 1;
                work.push_back(outer);
            }
    }
    for (size_t g = 0; g < total; ++g) {
        if (!member[g]) continue;
        if (g < m) {
            // The bit is the group's number, one more than its index. Without a vector nothing is
            // recorded, and VectorBit then answers false.
            if (MembershipBits) SetBit(TbxDeref(MembershipBits), int32_t(g + 1));
        } else if (SecondMembershipBits) {
            SetBit(TbxDeref(SecondMembershipBits), int32_t(g - m + 1));
        }
    }
}

// CurrentUser is set first because ComputeMembership compares members with it. Each call with a
// user other than 0 also counts as one use in that user's record, including calls made by
// CurrentUserScope.
void SetCurrentUser(int16_t user) {
    CurrentUser = user;
    // The previous vectors go, unless another process shares them (a
    // caller that keeps them to restore takes them away first).
    ReleaseCurrentMembership();
    AllRightsFlag = ComputeAllRightsFlag(user);
    if (user != 0) NoteUserLogIn(user);
    ComputeMembership();
}

namespace {
// The vectors scopes will put back, one entry a keeping.
std::vector<Handle> gKept;
} // namespace

// The same vector may be entered more than once. Each entry protects it until a matching
// EndKeepingMembershipVectors removes it.
void KeepMembershipVectors(Handle first, Handle second) {
    gKept.push_back(first);
    gKept.push_back(second);
}

void EndKeepingMembershipVectors(Handle first, Handle second) {
    for (Handle kept : {first, second}) {
        // Erases one entry only, so a vector kept by two nested holders stays protected until both
        // have ended.
        auto found = std::find(gKept.begin(), gKept.end(), kept);
        if (found != gKept.end()) gKept.erase(found);
    }
}

// Disposes of a vector unless it is kept for restoring or another process's saved state names it.
// The globals are not touched, so the caller has to clear its own reference.
void ReleaseMembershipVector(Handle vector) {
    if (!vector || !TbxIsValidHandle(vector)) return;
    if (std::find(gKept.begin(), gKept.end(), vector) != gKept.end()) return;
    for (int16_t n = 1; n <= ProcessCount(); ++n) {
        // The running process's own entry does not count as a holder, or it could never give up
        // its vector.
        if (n == CurrentProcessNumber) continue;
        ProcessEntry* e = ProcessEntryAt(n);
        if (e && (e->globals.groupSets[0] == vector || e->globals.groupSets[1] == vector)) return;
    }
    TbxDisposeHandle(vector);
}

void ReleaseProcessMembership(int16_t process) {
    ProcessEntry* ended = ProcessEntryAt(process);
    if (!ended) return;
    // Inside another process the running state is that process's own; on
    // the main stack it is what the last process left, which owns nothing.
    const bool runningElsewhere = CurrentProcessNumber != 0 && CurrentProcessNumber != process;
    // Taken by reference, so that clearing it at the end of the loop empties the ended process's
    // entry even when the vector lives on elsewhere.
    for (Handle& vector : ended->globals.groupSets) {
        bool held = !vector || (runningElsewhere && (vector == MembershipBits || vector == SecondMembershipBits));
        for (int16_t n = 1; n <= ProcessCount() && !held; ++n) {
            // Only entries in use count as holders, and the ended process itself is left out.
            const ProcessEntry* e = ProcessEntryAt(n);
            held = n != process && e && e->inUse &&
                   (e->globals.groupSets[0] == vector || e->globals.groupSets[1] == vector);
        }
        if (!held) {
            // The globals may still name this vector, so they let go of it before it is disposed
            // of.
            if (MembershipBits == vector) MembershipBits = 0;
            if (SecondMembershipBits == vector) SecondMembershipBits = 0;
            if (TbxIsValidHandle(vector)) TbxDisposeHandle(vector);
        }
        vector = 0;
    }
}

void ReleaseCurrentMembership() {
    ReleaseMembershipVector(MembershipBits);
    ReleaseMembershipVector(SecondMembershipBits);
    // Cleared even when a vector was spared: whoever shares it still has the handle, and the
    // current state no longer refers to it.
    MembershipBits = SecondMembershipBits = 0;
}

CurrentUserScope::CurrentUserScope(int16_t user)
    : user_(CurrentUser), allRights_(AllRightsFlag), bits_{MembershipBits, SecondMembershipBits} {
    // The saved vectors are taken out of the globals first; otherwise SetCurrentUser would release
    // the very handles the destructor puts back.
    MembershipBits = SecondMembershipBits = 0;
    SetCurrentUser(user);
}

CurrentUserScope::~CurrentUserScope() {
    // Only the vectors made during the scope are released; the saved ones are excluded because
    // they become current again below.
    for (Handle made : {MembershipBits, SecondMembershipBits})
        if (made != bits_[0] && made != bits_[1]) ReleaseMembershipVector(made);
    // The old state is assigned back directly, not through SetCurrentUser, so returning counts as
    // no new login and recomputes nothing.
    CurrentUser = user_;
    AllRightsFlag = allRights_;
    MembershipBits = bits_[0];
    SecondMembershipBits = bits_[1];
}

// --- Access checks ---

bool IsCurrentUserInGroup(int32_t group) {
    // The module answers 0 for a member. Group 0, open to everybody, and users with all rights are
    // settled without that call.
    if (PasswordModuleActive) {
        if (group == 0 || ModuleAllRights(CurrentUser) == 0) return true;
        PasswordModuleCall call{};
        call.selector = 4;
        call.value = CurrentUser;
        call.group = int16_t(group);
        return CallPasswordModule(&call) == 0;
    }
    if (AllRightsFlag || group == 0) return true;
    const UserGroupTables& t = GetUserGroupTables();
    // The group count is checked as well as the bit, because the vector has spare bits past the
    // last group.
    if (group > 0) return size_t(group) <= t.groups.size() && VectorBit(MembershipBits, group);
    // Group -2 reads bit 2 of the second vector. Widening to 64 bits lets even the lowest 32-bit
    // number be negated, and the size test runs before the plain negation.
    return size_t(-int64_t(group)) <= t.secondGroups.size() && VectorBit(SecondMembershipBits, -group);
}

int32_t DesignAccessGroup() {
    Handle p = gStructure.properties;
    // Missing or too short properties give 0, the group that stands for everybody.
    if (!p || TbxGetHandleSize(p) < kDesignGroupOffset + 4) return 0;
    int32_t group;
    std::memcpy(&group, TbxDeref(p) + kDesignGroupOffset, 4);
    return group;
}

bool CanUseDesignTools() {
    if (PasswordModuleActive) return ModuleAllRights(CurrentUser) == 0 || IsCurrentUserInGroup(DesignAccessGroup());
    // Without properties the design tools are refused here, although DesignAccessGroup would
    // answer 0.
    if (!gStructure.properties) return false;
    int32_t group = DesignAccessGroup();
    // Group 0 normally admits everybody; with this flag set it admits only user 1 or a user with
    // all rights.
    if (group == 0 && DesignToolsForDesignerOnly) return CurrentUser == 1 || AllRightsFlag;
    return IsCurrentUserInGroup(group);
}

bool CanUseUserEnvironment() {
    if (UserEnvironmentGroup == 0) return true;
    // While the module is active, user 1 gets no shortcut of its own; the module's answer decides.
    if (PasswordModuleActive) {
        if (ModuleAllRights(CurrentUser) == 0) return true;
    } else if (CurrentUser == 1 || AllRightsFlag) {
        return true;
    }
    return IsCurrentUserInGroup(UserEnvironmentGroup);
}

namespace {
// Joins the list's common opening string with the one given by second, so both alerts begin alike.
void ShowAccessAlert(int16_t second) {
    uint8_t first[256], rest[256], message[256];
    GetIndexedString(first, kAccessAlertList, kAccessAlertFirst);
    GetIndexedString(rest, kAccessAlertList, second);
    BuildPString(message, sizeof message, {first, rest});
    ShowAlert(message);
}
} // namespace

void ShowAccessDeniedAlert() {
    ShowAccessAlert(kAccessDeniedItem);
    // Set after the alert, so nothing the alert does can replace this code.
    LastError = kAccessDeniedCode;
}

// Unlike the denied alert, this one leaves LastError as it was.
void ShowNoAccessAlert() { ShowAccessAlert(kNoAccessItem); }

bool GetUserMainWindowRect(int16_t user, Rect* rect) {
    Handle record = PasswordModuleLoaded ? 0 : GetUserRecord(user);
    if (!record) return false;
    std::memcpy(rect, TbxDeref(record) + kUserWindowRectOffset, sizeof *rect);
    // Four coordinates of -1 mean that no rectangle was ever stored. They have been copied to rect
    // by then, so the caller must go by the result.
    return !(rect->top == -1 && rect->left == -1 && rect->bottom == -1 && rect->right == -1);
}

// Does nothing when the user has no record or the password module is loaded.
void SetUserMainWindowRect(int16_t user, const Rect& rect) {
    Handle record = PasswordModuleLoaded ? 0 : GetUserRecord(user);
    if (record) std::memcpy(TbxDeref(record) + kUserWindowRectOffset, &rect, sizeof rect);
}

void PasswordSystemHook(int16_t) {}

// Replaces the tables with made-up users and no groups, so both vectors stay 0. Switched off, it
// leaves user 0 with all rights.
void UseTestPasswordSystem(bool on, int16_t current, int16_t users) {
    ClearUserGroupTables();
    UserGroupTables& t = GetUserGroupTables();
    t.errorMark = 0;
    if (on) {
        for (int16_t u = 1; u <= users; ++u) {
            Handle record = TbxNewHandleClear(kUserRecordSize);
            if (!record) continue;
            uint8_t* r = TbxDeref(record);
            r[kUserNameOffset] = 5;
            std::memcpy(r + kUserNameOffset + 1, "User", 4);
            r[kUserNameOffset + 5] = uint8_t('0' + u % 10);
            // These bytes read back as coordinates of -1, so GetUserMainWindowRect reports no
            // stored rectangle for such a user.
            std::memset(r + kUserWindowRectOffset, 0xFF, 16);
            if (u == 1) {
                // A stored form whose password nothing typed can match.
                r[kUserPasswordOffset] = kVerifierMark;
                r[kUserPasswordOffset + 1] = 0xFF;
            }
            t.users.push_back(record);
        }
    }
    CurrentUser = on ? current : 0;
    ReleaseCurrentMembership();
    // Comes after the tables are filled, since the flag depends on user 1's record. SetCurrentUser
    // is not used, so no login is noted.
    AllRightsFlag = ComputeAllRightsFlag(CurrentUser);
    if (on) ComputeMembership();
}
