// The optional external password module: a shared library named
// "Gatekeep.386" in the program's folder (never the structure's: a data
// folder must not bring code in), with one entry, "PassMain", that takes the
// address of a PasswordModuleCall and answers 0 for success or yes. While it
// is in use the module, not the structure's tables, says who the current user
// is, whether that user may use an access group, whether the user has all
// rights, and which entries (names and numbers) access-group lists offer.
//
// A structure opened once with a module is bound to it: "PWxx" 0 of the
// structure (2 bytes, big-endian) keeps the module's identifier, and a later
// open without the module, or with one answering another identifier, is
// refused with -9936.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstddef>

// The record of one call, as the module reads it. Offsets of the 32-bit
// layout are kept for every 16-bit field; the two addresses of selector 6
// are pointer-sized at 16 and 24, so the record is 32 bytes.
struct PasswordModuleCall {
    int16_t selector;  // 1 open, 2 close, 3 current user, 4 access, 5 entry count,
                       // 6 entry, 7 all rights
    int16_t value;     // +2: user (3 out, 4 and 7 in), entry index (6), 0 (1)
    int16_t group;     // +4: the access group's low 16 bits (4)
    int16_t unused6;
    int16_t identifier; // +8: the module's identifier (1, out)
    int16_t unused10;
    int32_t unused12;
    uint8_t* name;      // +16: a 256-byte buffer for the entry's name (6)
    int16_t* number;    // +24: receives the entry's number (6)
};
static_assert(offsetof(PasswordModuleCall, identifier) == 8);
static_assert(offsetof(PasswordModuleCall, name) == 16);
static_assert(offsetof(PasswordModuleCall, number) == 24);
static_assert(sizeof(PasswordModuleCall) == 32);
// The entry's type.
using PasswordModuleEntry = int16_t (*)(PasswordModuleCall* call);

// The library's file name and entry.
constexpr const char* kPasswordModuleFile = "Gatekeep.386";
constexpr const char* kPasswordModuleEntryName = "PassMain";
// The refusal of a module that is missing, foreign or without its entry.
constexpr int16_t kPasswordModuleRefused = -9936;

// Set while the library is bound (loaded) and while it answers for the users
// (in use); both are set and cleared together.
extern uint8_t PasswordModuleLoaded;
extern uint8_t PasswordModuleActive;

// Loads the module at the database open. Unless skipBindingCheck, "PWxx" 0
// is the identifier required; the first open with a module records its
// identifier there. 0 when no module is present and the structure is not
// bound, or when the module loaded and matched; -9936 or the module's own
// refusal otherwise. The current resource file is kept.
int16_t LoadPasswordModule(uint8_t skipBindingCheck);
// At quit: close call, library freed, flags cleared.
void UnloadPasswordModule();

// One call of the module with the selector and value (and group); the
// module's answer, or -1 without a module.
int16_t CallPasswordModule(PasswordModuleCall* call);
// Selector 7 for a user: 0 when the user has all rights.
int16_t ModuleAllRights(int16_t user);
// The module's entries: their count (0 on failure) and entry `index`
// (1-based, selector 6): its name into `name` (256 bytes, emptied on
// failure) and its number (0 on failure).
int16_t GetModuleEntryCount();
void GetModuleUserInfo(int16_t index, uint8_t* name, int32_t* number);
// The name of the entry whose number is `number` (empty when none).
void GetModuleEntryName(int16_t number, uint8_t* name);

// The list mapping of access-group lists while the module is in use:
// position 1 stands for number 0, position p > 1 for the number of entry
// p - 1. A number no entry has is position 1.
int16_t UserNumberToListPosition(int16_t number);
int16_t ListPositionToUserNumber(int16_t position);

// Tests: answers calls through an entry of the test's own in place of a
// library (null: no module); both flags follow.
void UsePasswordModuleEntryForTests(PasswordModuleEntry entry);
