// Services of users, passwords and maintenance that the utility layer calls
// before they exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

// Scrambles or unscrambles data with the users-and-groups key (applying it
// twice restores the data).
void ScrambleWithKeyOf(void* data, int32_t length, const void* keyRecord);

// The current user's number (0 or -1: no current user), and whether an
// external password module answers for the users.
extern int16_t CurrentUserNumber;
extern uint8_t PasswordModuleActive;
// The position of a user in the password module's list.
int16_t UserNumberToListPosition(int16_t user);
// Asks the password module for the user at a list position: name receives a
// length-prefixed string (256 bytes), value the module's value for the user.
void GetModuleUserInfo(int16_t position, uint8_t* name, int32_t* value);
// The user's record: 4 bytes, then the name as a length-prefixed string; 0
// when there is no such user.
Handle GetUserRecord(int16_t user);
// Tests: users 1 to n with these record names, and the names the password
// module gives for them; no current user and no module.
void SetTestUsers(const std::vector<std::string>& recordNames,
                  const std::vector<std::string>& moduleNames);

// --- The current user, as a language process carries it ---
// The two group bit arrays of the current user (null: none).
extern void* CurrentUserGroups[2];
// True while the application has no users-and-groups system.
extern uint8_t NoUsersAndGroups;
// The current user may do everything: user 0 or 1, or no users-and-groups
// system (recomputed whenever the user changes with a process switch).
extern uint8_t CurrentUserAllRights;
// True when the current user belongs to the group (always true without a
// users-and-groups system).
bool IsCurrentUserInGroup(int16_t group);
// Tells the user that the access group refuses what was asked.
void ShowAccessDeniedAlert();
// Whether the current user may use the user environment.
bool CanUseUserEnvironment();
// Makes a user current.
void SetCurrentUser(int16_t user);
// Whether a typed password (length-prefixed) matches a user's stored
// 16-byte password field, compared in constant time.
bool PasswordMatches(const uint8_t* stored, const uint8_t* typed);
// The main window's place kept in a user's record.
void GetUserMainWindowRect(int16_t user, Rect* rect);
void SetUserMainWindowRect(int16_t user, const Rect& rect);

// Computes the data offset of every field of a table definition and the
// record data size: alpha, boolean and integer 2 bytes, real 10, date 6, long
// and time 4, eight-byte 8, subtable 8 (byte 9 set), text, picture and BLOB
// nothing (byte 8 set); another type takes the size of the field before it.
void ComputeRecordLayout(Handle definition);

// --- Maintenance ---
// Whether the current user may use the design tools.
bool CanUseDesignTools();
// Enter a damaged record (numbers below 18000000) or index in the lists the
// maintenance tools repair from.
void AddDamagedRecord(int16_t table, int32_t record);
void AddDamagedIndex(int16_t index);
// Tests: the lists as entered, and emptying them.
struct DamagedRecordEntry {
    int16_t table;
    int32_t record;
};
const std::vector<DamagedRecordEntry>& DamagedRecordList();
const std::vector<int16_t>& DamagedIndexList();
void ClearDamagedLists();
using DamagedRecord = DamagedRecordEntry;
inline const std::vector<DamagedRecord>& DamagedRecords() { return DamagedRecordList(); }
void ClearDamagedRecords();

// Computes the data offset of every field of a table definition and the
// record data size: alpha, boolean and integer 2 bytes, real 10, date 6, long
// and time 4, eight-byte 8, subtable 8 (byte 9 set), text, picture and BLOB
// nothing (byte 8 set); another type takes the size of the field before it.
void ComputeRecordLayout(Handle definition);

// The user and group tables the structure's users-and-groups resources fill:
// main users 1.., main groups 15001..; second users -11.., second groups
// -15001... Each record is its own handle (users 112 bytes, groups 36 bytes
// and 2 per member, the member count at +32). errorMark: loading the main
// tables failed. designer: the current user is the Designer.
struct UserGroupTables {
    std::vector<Handle> users, groups, secondUsers, secondGroups;
    uint8_t errorMark = 0;
    uint8_t designer = 0;
};
UserGroupTables& GetUserGroupTables();
// Frees every record of the four tables and empties them.
void ClearUserGroupTables();

// --- Passwords at the database open ---
// Loads the external password module; 0 when there is none or it loaded.
int16_t LoadPasswordModule();
// The login at start-up: name receives the user's name, or the cancel
// marker when the user cancelled; the answer is the login level (user 1
// Designer, 2 Administrator, 0 none). upgrade: asked for an older format.
int16_t AskStartupPassword(uint8_t* name, uint8_t upgrade);
// Brings an older structure format up to the current one; false on failure.
bool UpgradeStructureFormat();
// The structure check offered at open; 0, -128 (cancelled) or its error.
int16_t CheckStructureResources();

// Unloads the external password module at quit.
void UnloadPasswordModule();

// --- The window reference list ---
// A record of the list: its kind byte first; the context value of kinds 1
// and 2, and that of kind 5.
struct ListedWindowRecord {
    uint8_t kind;
    uint8_t reserved[3];
    int32_t contextValue;
    int32_t kind5ContextValue;
};
// The record handle the list keeps for a window, or 0.
Handle FindListedWindowRef(void* window);

// --- Subform pictures of form layouts, before the structure tools exist ---
// The picture of form index of a table's form list, drawn for a subform
// area of a form at rest; 0 when there is none.
Handle NoFormObjectHandler(Handle tableDefinition, int16_t formIndex);
