// The structure's users and groups: 'PAQZ' 0 holds the main user and group
// tables, 'PAQZ' 1 the second pair. Stored form (after unscrambling): the
// marker 0xA0A0, the user count and the group count (16-bit each), 112-byte
// user records, then per group its member count n (16-bit) and its record of
// 36 + 2n bytes. Resources without the marker start with the counts and hold
// older 96-byte user records.
#pragma once

#include "platform/toolbox/MacTypes.h"

constexpr int32_t kUserRecordSize = 112;
constexpr int32_t kOldUserRecordSize = 96;
constexpr int32_t kGroupRecordSize = 36;
// The user record's password field (16 bytes) and start-up method name (32
// bytes, its tail after the name filled with random bytes when stored).
constexpr int32_t kUserPasswordOffset = 36;
constexpr int32_t kUserStartupMethodOffset = 52;

// Fills the tables (engine/db/Users.h's UserGroupTables) from 'PAQZ' 1 (the
// second tables) and 'PAQZ' 0 (the main ones). A missing 'PAQZ' 0, a
// resource whose counts pass its data, or a failed allocation is shown with
// error text 7 and leaves empty main tables with the error mark set.
void LoadUsersAndGroupsFromStructure(uint8_t unscramble);
// Whether 'PAQZ' id (unscrambled) reads whole: its counts stay inside its
// data. A missing resource is sound here; its loader decides.
bool UsersResourceIsSound(int16_t id);
// Writes the tables into 'PAQZ' 0 and 1 of the structure; short passwords
// get random bytes after them. An error is shown in context 9.
void StoreUsersAndGroups(uint8_t scramble);
// Stores the tables, writes the structure file and flushes its volume; the
// flush result becomes LastError.
void SaveUsersAndGroupsToStructure();
