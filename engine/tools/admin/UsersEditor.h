// The users-and-groups editor's services: the users-and-groups file
// ("QZUG", which carries the administrator's users and groups, the
// structure's 'PAQZ' 1, from one application to another), plug-in access,
// the user and group dialogs, and the lists and drops of the editor.
#pragma once

#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

// A users-and-groups file: type "QZUG", extension ".QZU".
constexpr FourCharCode kUsersFileType = MakeFourCharCode("QZUG");
constexpr int16_t kUsersExportErrorText = 73;
constexpr int16_t kUsersImportErrorText = 74;

// Whether a users resource image (host order, unscrambled) walks whole: the
// mark or the counts, counts not below 0, each group's count equal to the
// one in its record, and the walk ending exactly at the end.
bool UsersImageIsWhole(const uint8_t* bytes, int32_t size);

// Writes the second tables, as the structure stores them, to the file (made
// again when it exists); an error shows message 73 with its code.
OSErr ExportUsersAndGroups(const FSSpec& file);
// Reads a file written so: it must walk whole before anything changes (else
// message 74 and the tables and 'PAQZ' 1 stay as they were). Accepted, it
// becomes 'PAQZ' 1, the tables are loaded again, and the first table's
// groups lose the second-table users and groups the file no longer has.
OSErr ImportUsersAndGroups(const FSSpec& file);
// The same through the save and open dialogs (string list 141 item 5 is the
// save prompt); a cancelled dialog does nothing.
void SaveUsersAndGroups();
void LoadUsersAndGroups();

// --- Plug-in access ---

struct TypedValue;
struct HierList;

// The access group a plug-in is kept for: structure resource "carg" with
// the plug-in's number as its id, 4 bytes big-endian (0, everybody, when
// missing).
constexpr FourCharCode kPluginAccessType = MakeFourCharCode("carg");
int32_t ReadPluginAccessGroup(int16_t plugin);
// Stores the group (the resource made when missing) and writes the
// structure's resource map.
void StorePluginAccessGroup(int16_t plugin, int32_t group);

// An access-group list: position 1 is "none"; then, without the password
// module, the groups of the group table and those of the second table;
// with it, the module's entries.
void FillPasswordModuleUserList(TypedValue* array);
void FillUserHierList(HierList* list);
// Position and access-group number, both ways, by the rule of the lists
// (group table p - 1, second table -(p - M - 1); the module's entries).
int16_t AccessGroupToListPosition(int32_t group);
int32_t ListPositionToAccessGroup(int16_t position);

// The "EditPassModule" dialog: each loaded plug-in (not the built-in chart
// component) with the access group kept for it. Users 1 and 2 only (user
// 0 while AllRightsFlag is set).
void PasswordModuleDialog();
// The dialog that runs now (tests' responders); null when none.
struct DialogContext;
DialogContext* PluginAccessContext();

// --- The user and group dialogs ---

// Who edits what: the designer (user 1, or 0 with all rights) the first
// tables; anybody else the second tables and, of the first, only its own
// user record.
bool MayEditUser(int16_t user);
bool MayEditGroup(int32_t group);
// "EditUser" on a user's record (its password shown as a fixed
// placeholder; "bChange" asks for a new one twice in "EditPass2"). On OK the
// name must be unique among the live users of both tables (else message
// 1027 item 13 and the dialog stays); a new password is stored only as its
// verifier. A user the current one may not edit: a beep. True when accepted.
bool EditUserDialog(int16_t user);
// "EditGroup" on a group (1.. the group table, -1.. the second): its name
// and owner; the owner always ends up among the members.
bool EditGroupDialog(int32_t group);

// --- The editor's lists and drops ---

// What the editor's four lists hold: every user of both tables (deleted
// ones too: 1..N, then -11, -12, ...), the groups the current user sees
// (access-group numbers: 1..M, then -1, -2, ...), the groups that list the
// selected user, and the members of the selected group (member numbers).
struct PasswordEditorLists {
    std::vector<int16_t> users;
    std::vector<int32_t> groups;
    std::vector<int32_t> memberOf;
    std::vector<int16_t> members;
};
// Fills the lists for a selected user and group (0: none). Users other than
// 0, 1 and 2 without all rights see only the groups they own.
void FillPasswordEditorLists(PasswordEditorLists* lists, int16_t selectedUser, int32_t selectedGroup);
// Before the editor opens, and before a command makes a user: an
// application without users gets user 1 (string list 133 item 1) and user 2,
// a copy named by string list 132 item 7. Without memory for them the table
// stays empty.
void EnsureEditorUsers();
// A user (its number) or a group (its member number, ±15000 + n) dropped on
// a group: 1 added, 0 already listed (nothing changes), -1 refused with a
// beep (the group belongs to user 1 and the current user is not the
// designer's side).
int16_t DropMemberOnGroup(int32_t group, int16_t member);
// A member dragged out of the group's list: removed, the later ones moving
// up. False when there is no such member.
bool RemoveGroupMember(int32_t group, int16_t member);

// --- The editor window ---

struct Rect;
struct ToolboxEvent;
// Where the command that opens the editor places its window (may change it).
using EditorPlacement = void (*)(Rect* rectangle);
// The editor's window handler: 0 opens the window (one at a time; a second
// opening shows string list 176 item 1) and answers it, 1 passes an event
// (mouse, grow, zoom, drag, command keys), 2 closes it (the window
// rectangle into "pass", the tables stored and the structure header
// written), 3 activates (menus), 4 updates (draws), 5 the cursor, 6 stores
// the rectangle.
void* EditPasswordSystem(Handle editor, int16_t message, const ToolboxEvent* event, const uint8_t* title,
                         EditorPlacement place);
// The "PASS" window kind's handler (click, close, update, show).
void PasswordWindowKindHandler(void* window, intptr_t refCon, int16_t message, const uint8_t* text,
                               intptr_t value);
// Opens the editor from a registered window handle, with its title.
void OpenPasswordEditorEntry(Handle registered, const uint8_t* title);
// The menus: 271 (1 edit user, 2 new user, 4 edit group, 5 new group, 7
// export, 8 import, 10 plug-in access), 261 (4 save, 5 a beep, 10 print),
// 262 (9 the clipboard window).
void PasswordEditorMenuCommand(int16_t menu, int16_t item);
struct PasswordEditorMenuState {
    bool editUser = false, newUser = false, editGroup = false, newGroup = false, exportImport = false;
};
// Enables the items by the rules and answers them.
PasswordEditorMenuState UpdatePasswordEditorMenus();
// Prints both lists through the print manager.
void PrintUsersAndGroups();
// The open editor (tests and the menus): whether it is open, its window,
// a row selected in a list (0 users, 1 groups, 2 the user's groups, 3 the
// group's members; rows 1-based), the values a list shows, a list's frame
// and its first visible row (0-based).
bool PasswordEditorOpen();
struct GrafPort;
GrafPort* PasswordEditorWindow();
void SelectPasswordEditorRow(int16_t list, int16_t row);
void PasswordEditorRows(int16_t list, std::vector<int32_t>* rows);
Rect PasswordEditorListFrame(int16_t list);
int16_t PasswordEditorFirstRow(int16_t list);
