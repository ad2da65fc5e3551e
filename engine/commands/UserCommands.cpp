// The users and groups commands: the users-and-groups editor, the log-in,
// the current user's password, the lists of users and groups, their
// properties, deleting users, checking a password and group membership by
// name. Users and groups are the structure's (engine/db/Users.h);
// every change is stored at once.
//
// With the outside password module loaded the engine's own tables are not
// used: these commands then do nothing, except naming the current user and
// the log-in, which asks the module.
#include "engine/commands/CommandTable.h"
#include "engine/lang/Commands.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/services/ConsoleResponder.h"
#include "engine/services/MenuBars.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Passwords.h"
#include "engine/tools/admin/UsersEditor.h"
#include "engine/db/Users.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Desktop.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

constexpr int16_t kNotAllowed = -9937;
constexpr int16_t kNoSuchEntry = -9979;

bool InWebProcess() {
    const ProcessRecord* p = CurrentProcessRecord();
    return p && p->webRequest.IsWebProcess;
}

void StoreOk(int16_t ok) {
    SetProcessOk(ok);
    SetOKVariableLong(ok);
}

// Belongs after the last change to a record: the commands edit the records in memory and call this
// once before they return, so a later edit would not be stored by that call.
void StoreTables() {
    StoreUsersAndGroups(1);
    if (StructureResourceRef > 0) UpdateResourceFile(StructureResourceRef);
}

// --- Reading and writing records ---

int16_t Word(Handle h, int32_t at) {
    // A null handle or a word reaching past the record reads as 0, so callers can pass the record
    // of a missing entry without a test.
    int16_t v = 0;
    if (h && at + 2 <= TbxGetHandleSize(h)) std::memcpy(&v, TbxDeref(h) + at, 2);
    return v;
}
// Does not grow the record: a word that would pass its end is dropped without a sign. SetMembers
// therefore resizes before it writes.
void PutWord(Handle h, int32_t at, int16_t v) {
    if (h && at + 2 <= TbxGetHandleSize(h)) std::memcpy(TbxDeref(h) + at, &v, 2);
}
// A length-prefixed name in a record's 32 bytes at `at`, held to `limit`.
void NameAt(Handle h, int32_t at, uint8_t* out, int limit = 31) {
    // The name comes out empty for a missing record or a field cut off by its end. The buffer must
    // hold 32 bytes, and the default limit keeps an oversized length byte from pointing past them.
    out[0] = 0;
    if (!h || at + 32 > TbxGetHandleSize(h)) return;
    std::memcpy(out, TbxDeref(h) + at, 32);
    if (out[0] > limit) out[0] = uint8_t(limit);
}
void PutName(Handle h, int32_t at, const uint8_t* name, int limit) {
    if (!h || at + 32 > TbxGetHandleSize(h)) return;
    // All 32 bytes are replaced, with zeros behind the characters, so nothing of a longer old name
    // stays in the record. A limit above 31 would overrun this buffer.
    uint8_t bytes[32] = {0};
    bytes[0] = uint8_t(std::min<int>(name[0], limit));
    std::memcpy(bytes + 1, name + 1, bytes[0]);
    std::memcpy(TbxDeref(h) + at, bytes, 32);
}

// A group's members: at most as many as its record holds.
std::vector<int16_t> Members(Handle group) {
    std::vector<int16_t> members;
    if (!group) return members;
    const int32_t size = TbxGetHandleSize(group);
    // The stored count is held to what the record has room for: with four bytes behind
    // kGroupMembersOffset, room is 2, so a count of 5 yields two members and a negative one none.
    const int32_t room = size > kGroupMembersOffset ? (size - kGroupMembersOffset) / 2 : 0;
    const int32_t count = std::clamp<int32_t>(Word(group, kGroupMemberCountOffset), 0, room);
    for (int32_t i = 0; i < count; ++i) members.push_back(Word(group, kGroupMembersOffset + 2 * i));
    return members;
}
bool SetMembers(Handle group, const std::vector<int16_t>& members) {
    // Resized first, because PutWord drops words past the end. When that fails the function
    // returns before the count or the list is written.
    TbxSetHandleSize(group, kGroupMembersOffset + 2 * int32_t(members.size()));
    if (TbxMemError() != noErr) return false;
    PutWord(group, kGroupMemberCountOffset, int16_t(members.size()));
    for (size_t i = 0; i < members.size(); ++i) PutWord(group, kGroupMembersOffset + 2 * int32_t(i), members[i]);
    return true;
}

// Callers take anything between the two bounds as a user number. The base itself is no group,
// since GroupNumbers starts one beyond it on either side.
bool IsGroupNumber(int32_t n) { return n > kGroupMemberBase || n < -kGroupMemberBase; }

// Every group number of both tables, in table order.
std::vector<int16_t> GroupNumbers() {
    const UserGroupTables& t = GetUserGroupTables();
    std::vector<int16_t> numbers;
    // The number is the position counted from 1 plus the base, mirrored below zero for the second
    // table: the third entries are base + 3 and -(base + 3). SetGroupProperties must number new
    // groups the same way.
    for (size_t i = 0; i < t.groups.size(); ++i) numbers.push_back(int16_t(kGroupMemberBase + 1 + i));
    for (size_t i = 0; i < t.secondGroups.size(); ++i) numbers.push_back(int16_t(-kGroupMemberBase - 1 - int32_t(i)));
    return numbers;
}
// Every user number of both tables, deleted ones included.
std::vector<int16_t> UserNumbers() {
    const UserGroupTables& t = GetUserGroupTables();
    std::vector<int16_t> numbers;
    // First-table users count 1, 2, 3; second-table users count -11, -12, -13. The number follows
    // from the position, so taking an entry out of a table would renumber those after it.
    for (size_t i = 0; i < t.users.size(); ++i) numbers.push_back(int16_t(i + 1));
    for (size_t i = 0; i < t.secondUsers.size(); ++i) numbers.push_back(int16_t(-11 - int32_t(i)));
    return numbers;
}
bool IsUserInTables(int16_t user) {
    const UserGroupTables& t = GetUserGroupTables();
    return (user >= 1 && user <= int32_t(t.users.size())) ||
           (user <= -11 && -user - 10 <= int32_t(t.secondUsers.size()));
}

// The user reached from the group through its members and their member
// groups; each group is walked once, so groups that list each other end.
bool IsReachable(int16_t group, int16_t user, std::vector<int16_t>* walked) {
    // The walked list is shared by the whole recursion, so a caller starts each question with an
    // empty one. If A lists B, and B lists A and user 5, the walk goes A, B, turns back at A and
    // then finds 5; for user 6 it ends with false.
    if (std::find(walked->begin(), walked->end(), group) != walked->end()) return false;
    walked->push_back(group);
    for (int16_t member : Members(GetGroupRecord(group))) {
        if (member == user) return true;
        if (IsGroupNumber(member) && IsReachable(member, user, walked)) return true;
    }
    return false;
}

// Parameter n as a name: a string of up to 80 characters cut to `limit`.
void NameParameter(CommandCall* call, int16_t n, uint8_t* name, int limit) {
    // The buffer must take a full 256-byte string; cutting then changes the length byte alone. A
    // text of 100 characters with limit 31 goes to 80, then to 31.
    GetStringParameter(call, n, name);
    if (name[0] > 80) name[0] = 80;
    if (name[0] > limit) name[0] = uint8_t(limit);
}

// The password parameter, whole: a password keeps all its characters, up
// to the 255 a string holds. A longer text is refused with error 9 (the text
// is too long) rather than cut: a cut one would be another password. False
// when refused.
bool PasswordParameter(CommandCall* call, int16_t n, uint8_t* password) {
    password[0] = 0;
    if (Handle text = GetTextParameter(call, n)) {
        const bool tooLong = TbxGetHandleSize(text) > 255;
        // This copy holds the password as typed, so it is zeroed before its memory is released.
        std::memset(TbxDeref(text), 0, size_t(TbxGetHandleSize(text)));
        TbxDisposeHandle(text);
        if (tooLong) {
            RaiseCommandError(9, call);
            return false;
        }
    }
    GetStringParameter(call, n, password);
    return true;
}

void StoreNames(CommandCall* call, int16_t n, const std::vector<std::vector<uint8_t>>& names) {
    // Resize, fill, store is the required order: the element call names no parameter, so it works
    // on the array the resize call has set up. Elements count from 1.
    ResizeTextArrayParameter(call, n, int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i) SetTextArrayElement(int32_t(i + 1), names[i].data());
    StoreTextArrayParameter(call, n);
}
void StoreNumbers(CommandCall* call, int16_t n, const std::vector<int16_t>& numbers) {
    TypedValue value{};
    if (ResizeNumberArrayParameter(call, n, int32_t(numbers.size()), &value)) return;
    for (size_t i = 0; i < numbers.size(); ++i) SetNumberArrayElement(&value, int32_t(i + 1), numbers[i]);
    StoreNumberArrayParameter(call, n, &value);
}

void SetDateVariable(CommandCall* call, int16_t n, int16_t day, int16_t month, int16_t year) {
    DateTimeRecord date{};
    date.day = day;
    date.month = month;
    date.year = year;
    SetDateVariableParameter(call, n, &date);
}

// The placement of the editor's window: kept when it is a rectangle whose
// title strip shows on the desktop, else a standard place.
void PlaceEditorWindow(Rect* r) {
    // Just the top 18 rows count, the part by which a person can drag the window: a top of 55
    // gives a strip from 55 to 73.
    Rect strip{r->top, r->left, int16_t(r->top + 18), r->right};
    Rect desktop{};
    if (Handle gray = TbxGetGrayRgn()) std::memcpy(&desktop, TbxDeref(gray) + offsetof(Region, rgnBBox), sizeof desktop);
    // Touching an edge is not enough: on a desktop ending at 1024 a window with its left at 1024
    // fails and goes to top 55, left 20, bottom 250, right 400. An inverted or zero-width
    // rectangle fails too.
    const bool shows = r->left < r->right && strip.left < desktop.right && strip.right > desktop.left &&
                       strip.top < desktop.bottom && strip.bottom > desktop.top;
    if (!shows) *r = Rect{55, 20, 250, 400};
}

} // namespace

void EditUsersAndGroups(CommandCall*) {
    if (InWebProcess() || PasswordModuleActive) return;
    StoreOk(0);
    // The editor waits for a person's clicks: with no one at the screen it
    // is refused (OK stays 0) and says so, instead of waiting for ever.
    if (!win32::PersonAtScreen()) {
        SayOnConsole("the users-and-groups editor needs a person at the screen: it was not opened");
        return;
    }
    Handle menus = TbxGetMenuBar();
    SwitchMenuBar(12);
    TbxInitCursor();
    uint8_t title[256];
    GetIndexedString(title, 56, 4);
    Handle editor = TbxNewHandleClear(420);
    // The second argument selects the step: 0 opens and returns the window, 1 passes an event, 3
    // and 6 activate and deactivate, 4 updates, 2 closes. The same editor handle goes into each
    // call, so it must outlive the loop.
    WindowPtr window = editor ? static_cast<WindowPtr>(EditPasswordSystem(editor, 0, nullptr, title, PlaceEditorWindow)) : nullptr;
    if (window) {
        StoreOk(1);
        for (bool open = true; open;) {
            ToolboxEvent event{};
            WaitProcessEvent(-2, &event);
            ProcessRecord* p = CurrentProcessRecord();
            // An aborted process leaves the loop, not the function, so the window is still closed
            // and the menu bar restored below. OK stays 1.
            if (p && p->abort) break;
            WindowPtr target = reinterpret_cast<WindowPtr>(event.message);
            switch (event.kind) {
            case kMouseDown: {
                WindowPtr hit = nullptr;
                const int16_t part = TbxFindWindow(event.where, &hit);
                if (hit == window && part == kInGoAway) {
                    if (TbxTrackGoAway(window, event.where)) open = false;
                } else if (hit == window && part == kInContent) {
                    if (TbxFrontWindow() != window) TbxSelectWindow(window);
                    EditPasswordSystem(editor, 1, &event, title, PlaceEditorWindow);
                } else if (part != kInContent) {
                    // Clicks in title bars, the menu bar and the like go to the editor whatever
                    // window they hit; a content click in another window is ignored.
                    EditPasswordSystem(editor, 1, &event, title, PlaceEditorWindow);
                }
                break;
            }
            case kKeyDown:
            case kAutoKey: EditPasswordSystem(editor, 1, &event, title, PlaceEditorWindow); break;
            case kUpdateEvent:
                if (target == window) EditPasswordSystem(editor, 4, &event, title, PlaceEditorWindow);
                break;
            case kActivateEvent:
                // Bit 0 of the modifiers tells activation from deactivation: set gives step 3,
                // clear gives step 6.
                if (target == window)
                    EditPasswordSystem(editor, (event.modifiers & 1) ? 3 : 6, &event, title, PlaceEditorWindow);
                break;
            default: break;
            }
        }
        EditPasswordSystem(editor, 2, nullptr, title, PlaceEditorWindow);
    }
    TbxHiliteMenu(0);
    TbxClearMenuBar();
    if (menus) {
        TbxSetMenuBar(menus);
        TbxDisposeHandle(menus);
    }
    RequestMenuBarUpdate();
    if (editor) TbxDisposeHandle(editor);
}

void AskUserLogin(CommandCall*) {
    // OK starts at 1, and just a cancelled log-in through the engine's own tables turns it to 0. A
    // web process, the module's log-in and a structure that asks for no password keep this 1.
    StoreOk(1);
    if (InWebProcess()) return;
    if (PasswordModuleActive) {
        AskStartupPassword(1);
        return;
    }
    if (GetUserGroupTables().errorMark || PasswordSystemIsOn()) {
        AskStartupPassword(0);
        if (LoginWasCancelled()) StoreOk(0);
    }
}

void ChangeCurrentUserPassword(CommandCall* call) {
    if (PasswordModuleActive || !IsUserInTables(CurrentUser)) return;
    uint8_t password[256];
    if (!PasswordParameter(call, 1, password)) return;
    Handle record = GetUserRecord(CurrentUser);
    uint8_t stored[kPasswordFieldSize];
    // Each step that can fail comes before the copy into the record, and the scrambled form is
    // made in a local buffer, so a refusal leaves the old password in place.
    if (!record || !ScramblePassword(stored, password)) return;
    std::memcpy(TbxDeref(record) + kUserPasswordOffset, stored, sizeof stored);
    StoreTables();
}

void GetCurrentUser(CommandCall* call) {
    uint8_t name[256] = {0};
    GetCurrentUserName(name);
    SetStringResult(call, name);
}

void GetUserList(CommandCall* call) {
    if (PasswordModuleActive) return;
    std::vector<std::vector<uint8_t>> names;
    const std::vector<int16_t> numbers = UserNumbers();
    for (int16_t user : numbers) {
        uint8_t name[32];
        NameAt(GetUserRecord(user), kUserNameOffset, name);
        // Kept as length byte plus characters: a three-letter name takes four bytes. A user
        // without a record adds an empty name, so names and numbers stay in step by position.
        names.emplace_back(name, name + 1 + name[0]);
    }
    StoreNames(call, 1, names);
    StoreNumbers(call, 2, numbers);
}

void GetGroupList(CommandCall* call) {
    if (PasswordModuleActive) return;
    std::vector<std::vector<uint8_t>> names;
    const std::vector<int16_t> numbers = GroupNumbers();
    for (int16_t group : numbers) {
        uint8_t name[32];
        NameAt(GetGroupRecord(group), 0, name);
        names.emplace_back(name, name + 1 + name[0]);
    }
    StoreNames(call, 1, names);
    StoreNumbers(call, 2, numbers);
}

void GetUserProperties(CommandCall* call) {
    if (PasswordModuleActive) return;
    const int16_t user = int16_t(GetLongParameter(call, 1));
    // A deleted user is treated as a missing one. The readers below accept a null record, so the
    // variables are set to empty values before the error is reported at the end.
    Handle record = IsUserDeleted(user) ? 0 : GetUserRecord(user);
    static const uint8_t kEmpty[1] = {0};
    uint8_t name[32] = {0}, startup[32] = {0};
    NameAt(record, kUserNameOffset, name);
    NameAt(record, kUserStartupMethodOffset, startup);
    SetStringVariableParameter(call, 2, name);
    SetStringVariableParameter(call, 3, startup);
    // The password is never given back.
    SetStringVariableParameter(call, 4, kEmpty);
    // The count is stored in 16 bits and read back unsigned: 40000 is held as -25536 and returned
    // as 40000.
    SetLongVariableParameter(call, 5, record ? uint16_t(Word(record, kUserUsesOffset)) : 0);
    SetDateVariable(call, 6, Word(record, kUserLastUseOffset), Word(record, kUserLastUseOffset + 2),
                    Word(record, kUserLastUseOffset + 4));
    if (call->parameterCount >= 7) {
        std::vector<int16_t> groups;
        if (record)
            for (int16_t group : GroupNumbers()) {
                const std::vector<int16_t> members = Members(GetGroupRecord(group));
                // Numbers 0 to 2 are listed in all groups whatever the member lists say. Other
                // users need a direct entry; nested groups are not followed here, unlike in
                // IsReachable.
                if ((user >= 0 && user <= 2) || std::find(members.begin(), members.end(), user) != members.end())
                    groups.push_back(group);
            }
        StoreNumbers(call, 7, groups);
    }
    if (!record) ReportError(107, kNoSuchEntry);
}

void SetUserProperties(CommandCall* call) {
    if (PasswordModuleActive) return;
    if (!IsPrivilegedUser(CurrentUser)) {
        ReportError(106, kNotAllowed);
        SetLongResult(call, 0);
        return;
    }
    int16_t user = int16_t(GetLongParameter(call, 1));
    // The password first: one that is refused changes nothing.
    const bool keepPassword = IsStarParameter(call, 4);
    uint8_t password[256] = {0};
    if (!keepPassword && !PasswordParameter(call, 4, password)) {
        SetLongResult(call, 0);
        return;
    }
    uint8_t name[256];
    NameParameter(call, 2, name, kUserNameLimit);
    UserGroupTables& t = GetUserGroupTables();
    Handle record = 0;
    if (user == -1 || user == -2) {
        // The Designer and the Administrator come first: a new user never
        // takes their numbers (with their privileges), whatever made the
        // structure.
        EnsureEditorUsers();
        const bool numbered = !t.users.empty();
        if (numbered && IsUserNameUnique(name, 0) && (record = TbxNewHandleClear(kUserRecordSize))) {
            for (int32_t at = kUserWindowRectOffset; at < kUserUsesOffset; at += 2) PutWord(record, at, -1);
            std::vector<Handle>& table = user == -1 ? t.users : t.secondUsers;
            table.push_back(record);
            // The record was just appended, so the table size is its position: the fifth
            // first-table user gets 5, the third second-table user gets -13, matching UserNumbers.
            user = user == -1 ? int16_t(table.size()) : int16_t(-10 - int32_t(table.size()));
        }
    } else if (!IsUserDeleted(user) && IsUserNameUnique(name, user)) {
        record = GetUserRecord(user);
    }
    // A name in use, a deleted or missing user and a failed allocation all arrive here, before any
    // field has been written.
    if (!record) {
        ReportError(106, kNoSuchEntry);
        SetLongResult(call, 0);
        return;
    }
    PutName(record, kUserNameOffset, name, kUserNameLimit);
    uint8_t startup[256];
    NameParameter(call, 3, startup, 31);
    PutName(record, kUserStartupMethodOffset, startup, 31);
    if (!keepPassword) {
        uint8_t stored[kPasswordFieldSize];
        if (ScramblePassword(stored, password)) std::memcpy(TbxDeref(record) + kUserPasswordOffset, stored, sizeof stored);
    }
    PutWord(record, kUserUsesOffset, int16_t(GetLongParameter(call, 5)));
    DateTimeRecord date{};
    GetDateParameter(call, 6, &date);
    PutWord(record, kUserLastUseOffset, date.day);
    PutWord(record, kUserLastUseOffset + 2, date.month);
    PutWord(record, kUserLastUseOffset + 4, date.year);
    std::vector<int32_t> wanted;
    if (call->parameterCount >= 7 && GetNumberArrayParameter(call, 7, &wanted)) {
        for (int16_t group : GroupNumbers()) {
            Handle g = GetGroupRecord(group);
            std::vector<int16_t> members = Members(g);
            // Removed first and added back when wanted, so the user appears at most once and
            // leaves the groups not named. Without the array parameter memberships stay as they
            // are.
            members.erase(std::remove(members.begin(), members.end(), user), members.end());
            if (std::find(wanted.begin(), wanted.end(), group) != wanted.end()) members.push_back(user);
            SetMembers(g, members);
        }
    }
    StoreTables();
    SetLongResult(call, user);
}

void GetGroupProperties(CommandCall* call) {
    if (PasswordModuleActive) return;
    const int16_t group = int16_t(GetLongParameter(call, 1));
    Handle record = IsGroupNumber(group) ? GetGroupRecord(group) : 0;
    uint8_t name[32] = {0};
    NameAt(record, 0, name);
    SetStringVariableParameter(call, 2, name);
    SetLongVariableParameter(call, 3, Word(record, kGroupOwnerOffset));
    if (call->parameterCount >= 4) StoreNumbers(call, 4, Members(record));
    if (!record) ReportError(108, kNoSuchEntry);
}

void SetGroupProperties(CommandCall* call) {
    if (PasswordModuleActive) return;
    int16_t group = int16_t(GetLongParameter(call, 1));
    UserGroupTables& t = GetUserGroupTables();
    Handle record = 0;
    if (group == -1 || group == -2) {
        if ((record = TbxNewHandleClear(kGroupRecordSize))) {
            // The creator owns the new group until the owner parameter further down names a user
            // who is not deleted.
            PutWord(record, kGroupOwnerOffset, CurrentUser);
            std::vector<Handle>& table = group == -1 ? t.groups : t.secondGroups;
            table.push_back(record);
            const int16_t count = int16_t(table.size());
            group = int16_t(group == -1 ? count + kGroupMemberBase : -(count + kGroupMemberBase));
        }
    } else if (IsGroupNumber(group) && (record = GetGroupRecord(group))) {
        if (Word(record, kGroupOwnerOffset) != CurrentUser && !IsPrivilegedUser(CurrentUser)) {
            ReportError(106, kNotAllowed);
            SetLongResult(call, 0);
            return;
        }
    }
    if (!record) {
        ReportError(106, kNoSuchEntry);
        SetLongResult(call, 0);
        return;
    }
    uint8_t name[256];
    NameParameter(call, 2, name, 31);
    PutName(record, 0, name, 31);
    const int16_t owner = int16_t(GetLongParameter(call, 3));
    // A deleted owner is not accepted; the group keeps the one it has.
    if (!IsUserDeleted(owner)) PutWord(record, kGroupOwnerOffset, owner);
    std::vector<int32_t> wanted;
    if (call->parameterCount >= 4 && GetNumberArrayParameter(call, 4, &wanted)) {
        std::vector<int16_t> members;
        for (int32_t n : wanted) {
            // Skipped before narrowing, because 70000 cast to int16_t would become 4464 and name a
            // different entry.
            if (n < INT16_MIN || n > INT16_MAX) continue;
            const bool exists = IsGroupNumber(n) ? GetGroupRecord(int16_t(n)) != 0 : !IsUserDeleted(int16_t(n));
            if (exists) members.push_back(int16_t(n));
        }
        // The list replaces the old members as a whole, in the order given, without the numbers
        // that were found to have no user or group.
        SetMembers(record, members);
    }
    StoreTables();
    SetLongResult(call, group);
}

void DeleteUser(CommandCall* call) {
    if (PasswordModuleActive) return;
    const int16_t user = int16_t(GetLongParameter(call, 1));
    if (!IsPrivilegedUser(CurrentUser) || user == 1 || user == 2) {
        ReportError(106, kNotAllowed);
        return;
    }
    Handle record = GetUserRecord(user);
    if (!record) {
        ReportError(106, kNoSuchEntry);
        return;
    }
    const int32_t mark = kDeletedUserMark;
    // The mark goes into the record and the handle stays in the table, so the numbers of other
    // users, and the group lists that hold them, remain valid.
    std::memcpy(TbxDeref(record) + kUserDeletedOffset, &mark, 4);
    StoreTables();
}

void TestUserDeleted(CommandCall* call) {
    SetBooleanResult(call, IsUserDeleted(int16_t(GetLongParameter(call, 1))));
}

void CheckUserPassword(CommandCall* call) {
    if (PasswordModuleActive) {
        SetBooleanResult(call, 0);
        return;
    }
    const int16_t user = int16_t(GetLongParameter(call, 1));
    uint8_t password[256];
    if (!PasswordParameter(call, 2, password)) {
        SetBooleanResult(call, 0);
        return;
    }
    Handle record = IsUserDeleted(user) ? 0 : GetUserRecord(user);
    if (!record) {
        ReportError(107, kNoSuchEntry);
        SetBooleanResult(call, 0);
        return;
    }
    uint8_t stored[kPasswordFieldSize];
    std::memcpy(stored, TbxDeref(record) + kUserPasswordOffset, sizeof stored);
    SetBooleanResult(call, PasswordMatches(stored, password));
}

void IsUserInGroupByName(CommandCall* call) {
    // False is set first, so each early return below already has its answer.
    SetBooleanResult(call, 0);
    if (PasswordModuleActive) return;
    uint8_t userName[256], groupName[256];
    NameParameter(call, 1, userName, 31);
    NameParameter(call, 2, groupName, 31);
    // 0 works as not found because no user or group has that number. The loops run to the end, so
    // with several matches the last one counts.
    int16_t user = 0, group = 0;
    for (int16_t n : UserNumbers()) {
        uint8_t name[32];
        NameAt(GetUserRecord(n), kUserNameOffset, name);
        // The record test matters because NameAt gives an empty name for a missing record, which
        // could match an empty argument.
        if (GetUserRecord(n) && ComparePStringsWildcard(name, userName) == 0) user = n;
    }
    for (int16_t n : GroupNumbers()) {
        uint8_t name[32];
        NameAt(GetGroupRecord(n), 0, name);
        if (GetGroupRecord(n) && ComparePStringsWildcard(name, groupName) == 0) group = n;
    }
    if (!user || !group) return;
    std::vector<int16_t> walked;
    SetBooleanResult(call, IsReachable(group, user, &walked));
}
