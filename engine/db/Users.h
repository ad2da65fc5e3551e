// Users, groups and the access checks of the whole engine.
//
// An application may keep users and groups ('PAQZ' 0 and 1 of the structure,
// read and written by engine/db/UsersAndGroups.h). Every protected object (a
// project method, a table's load, save and delete rights, a menu item, a
// plug-in, the design tools, the user environment) stores an access-group
// number, and the engine asks IsCurrentUserInGroup before it runs, shows or
// changes the object.
//
// User numbers: 1..N the user table (1 the designer, 2 the administrator),
// -11, -12, ... the second user table (entry i is -10 - i); 0 no user chosen;
// -1 the user the password module names none.
// Access-group numbers (what objects store): 1..M the group table, -1..-K the
// second table (entry i is -i), 0 no restriction. Member numbers (inside a
// group's member list and for GetGroupRecord): above 15000 group n - 15000
// of the group table, below -15000 entry -n - 15000 of the second table,
// anything else a user number.
//
// UserRecord (112 bytes; host order in memory, big-endian where stored):
// +0 deleted mark (live 0, deleted -4444, tested on its low 16 bits), +4
// name (length-prefixed, 30 characters as entered), +36 password (16 bytes,
// see Passwords.h), +52 start-up method name (32 bytes), +84 main window
// rectangle (all -1: none), +92 second rectangle, +100 uses, +102 day, +104
// month, +106 year of the last use, +108 the user's own access group.
// GroupRecord (36 + 2n bytes): +0 name (32 bytes), +32 member count n, +34
// owner (a user number), +36 the n member numbers.
//
// The current user's state (CurrentUser, AllRightsFlag and the two
// membership vectors) belongs to the running language process: the scheduler
// keeps it in the process's slots and restores it at each switch, recomputing
// AllRightsFlag by ComputeAllRightsFlag. The tables and CurrentPassword are
// shared by every process.
#pragma once

#include "engine/db/UsersAndGroups.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

constexpr int32_t kUserDeletedOffset = 0;
constexpr int32_t kUserNameOffset = 4;
constexpr int32_t kUserWindowRectOffset = 84;
constexpr int32_t kUserSecondRectOffset = 92;
constexpr int32_t kUserUsesOffset = 100;
constexpr int32_t kUserLastUseOffset = 102; // day, month, year (16-bit each)
constexpr int32_t kUserGroupOffset = 108;
constexpr int16_t kDeletedUserMark = -4444;
constexpr int32_t kGroupMemberCountOffset = 32;
constexpr int32_t kGroupOwnerOffset = 34;
constexpr int32_t kGroupMembersOffset = 36;
constexpr int16_t kGroupMemberBase = 15000;
// The longest user name kept (characters).
constexpr int kUserNameLimit = 30;

// The four tables: one handle per record, in table order (user n of the user
// table is users[n - 1]). errorMark: the users were found damaged at the
// last load (the main tables are then empty). designer: the current user is
// the designer (read by the index checks of the open).
struct UserGroupTables {
    std::vector<Handle> users, groups, secondUsers, secondGroups;
    uint8_t errorMark = 0;
    uint8_t designer = 0;
};
UserGroupTables& GetUserGroupTables();
// Frees every record of the four tables and empties them.
void ClearUserGroupTables();

// --- The current user (per language process) ---
extern int16_t CurrentUser;
extern uint8_t AllRightsFlag;
// Bit g of MembershipBits: the user belongs to group g of the group table;
// bit i of SecondMembershipBits: to group -i. Each is (count + 8) / 8 + 2
// bytes for its table's count; null before any user was made current.
extern Handle MembershipBits;
extern Handle SecondMembershipBits;

// Whether users must give a password: the users were found damaged, or the
// user table has users and user 1 has a password.
bool PasswordSystemIsOn();
// The one rule of the all-rights flag: user 1, or the password system off
// (which an empty user table not found damaged is too). Nobody else has all
// rights: user 0 is no user.
uint8_t ComputeAllRightsFlag(int16_t user);

// --- Lookups ---
// The record handle of a user or of a group (by member number); null outside
// the tables (and for a record shorter than its fixed part).
Handle GetUserRecord(int16_t user);
Handle GetGroupRecord(int16_t member);
// With the password module loaded: false. Otherwise true outside both tables
// and for a deleted slot.
bool IsUserDeleted(int16_t user);
// False when a live user of either table other than `user` has exactly that
// name (0 checks against everybody).
bool IsUserNameUnique(const uint8_t* name, int16_t user);
// The designer and the administrator (user 0 only with AllRightsFlag); with
// the password module, its all-rights answer.
bool IsPrivilegedUser(int16_t user);
// Calls each live user of the user table then of the second table with its
// number and record, in table order, until the routine answers false.
template <typename Visit> void ForEachLiveUser(Visit visit);

// --- Making a user current ---
// Makes `user` current: new membership vectors (the previous ones are
// released unless another process shares them; a caller that keeps them to
// restore them takes them out of the globals first), AllRightsFlag by the
// rule, the use noted in the user's record, and the membership of both
// tables.
void SetCurrentUser(int16_t user);
// Notes a log-in in the user's record: today's date and one use more.
void NoteUserLogIn(int16_t user);
// Fills the membership vectors of CurrentUser (allocating them when
// missing): the groups that list the user, directly or through member
// groups. Each group is examined once, so groups that contain each other end.
void ComputeMembership();
// Disposes a membership vector unless another process still holds it (a new
// process shares its creator's vectors).
void ReleaseMembershipVector(Handle vector);
// An ended process's vectors go, unless another live process (running or
// not) still holds them.
void ReleaseProcessMembership(int16_t process);
// The running state's vectors go (the program ends).
void ReleaseCurrentMembership();
// A scope that puts a user's vectors back later keeps them meanwhile: a kept
// vector is never released.
void KeepMembershipVectors(Handle first, Handle second);
void EndKeepingMembershipVectors(Handle first, Handle second);
// Installs a user for the scope's life and gives the caller's user state back
// at its end (the vectors made meanwhile are freed).
class CurrentUserScope {
public:
    explicit CurrentUserScope(int16_t user);
    ~CurrentUserScope();
    CurrentUserScope(const CurrentUserScope&) = delete;
    CurrentUserScope& operator=(const CurrentUserScope&) = delete;

private:
    int16_t user_;
    uint8_t allRights_;
    Handle bits_[2];
};

// --- Access checks ---
// True when the current user belongs to the access group: group 0 and a user
// with all rights always; a group beyond its table never. With the password
// module loaded, the module answers.
bool IsCurrentUserInGroup(int32_t group);
// The design tools (error dialog editing and tracing, the process menu, the
// runtime explorer shortcut, new tables from the import).
bool CanUseDesignTools();
// The user environment (the start-up process's menus and event loop).
bool CanUseUserEnvironment();
// The alerts of a refusal: access denied (objects that open records or
// editors; LastError becomes -9991) and no access (menu items).
void ShowAccessDeniedAlert();
void ShowNoAccessAlert();
// The design-access group of the database properties ('PRQZ' 0, 32-bit at
// +48); 0 when none is set or no structure is open.
int32_t DesignAccessGroup();
// What the open keeps for these checks: byte 6 of the structure's 'BBOX' 0
// (design tools for the designer alone when no design group is set) and the
// user-environment group ('umod' -1).
extern uint8_t DesignToolsForDesignerOnly;
extern int32_t UserEnvironmentGroup;

// The main window's place kept in a user's record (all -1: none kept); the
// password module keeps no places.
bool GetUserMainWindowRect(int16_t user, Rect* rect);
void SetUserMainWindowRect(int16_t user, const Rect& rect);

// An empty hook the users-and-groups commands call.
void PasswordSystemHook(int16_t selector);

// Tests: a password system of `users` users (user 1 with a password, no
// groups) with `current` current, or (off) empty tables and user 0 with all
// rights; the membership vectors are made anew either way.
void UseTestPasswordSystem(bool on, int16_t current = 2, int16_t users = 3);

// --- Inline definitions ---
template <typename Visit> void ForEachLiveUser(Visit visit) {
    const UserGroupTables& t = GetUserGroupTables();
    for (size_t i = 0; i < t.users.size(); ++i) {
        int16_t user = int16_t(i + 1);
        Handle record = GetUserRecord(user);
        if (record && !IsUserDeleted(user) && !visit(user, record)) return;
    }
    for (size_t i = 0; i < t.secondUsers.size(); ++i) {
        int16_t user = int16_t(-10 - int32_t(i) - 1);
        Handle record = GetUserRecord(user);
        if (record && !IsUserDeleted(user) && !visit(user, record)) return;
    }
}
