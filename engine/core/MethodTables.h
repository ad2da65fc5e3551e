// What code can call besides built-in commands: the project methods of the
// method table loaded with the structure, and the routines plug-ins add.
// Names compare with the engine's text ordering, the wildcard active.
#pragma once

#include "platform/toolbox/MacTypes.h"

// A project method entry of the method table ('TPQZ' 0): 44 bytes, the name
// first, the id of its code resource 'CCQZ' at 32 and a flags byte at 34
// whose bit 0 hides the method (its code is in no loaded module).
struct MethodTableEntry {
    uint8_t name[32];
    int16_t resourceId;
    uint8_t flags;
    uint8_t rest[9];
};
static_assert(sizeof(MethodTableEntry) == 44, "a method entry is 44 bytes");
// The open structure's table: its count and entry n (from 0; null outside).
// The entry handed out may be written, so asking for one counts as a change.
int16_t MethodTableCount();
MethodTableEntry* MethodTableAt(int16_t index);

// Moves whenever a method directory may have changed: loaded, replaced,
// grown, an entry renamed or removed, or the collation tables its names
// are compared with loaded again. Every path that does so calls the note;
// what keeps answers found in a directory holds them while the count stays.
void NoteMethodDirectoryChanged();
uint32_t MethodDirectoryChangeCount();

// 1-based position of the first entry of that name, 0 when none.
int16_t FindMethodByName(Handle table, int16_t count, const uint8_t* name);
// A caller's own note of one name's answer (a call line keeps one for the
// method it calls): it stands while the directory, its count and size, its
// change count and the collation it was found under are the same.
struct MethodNameMemo {
    Handle table = 0;
    int16_t count = -1;
    int16_t position = 0;
    int32_t size = -1;
    uint32_t changes = 0;
    const void* collation = nullptr;
};
// FindMethodByName, answered from the memo while it stands (the name must be
// the one the memo was made for), and noting the answer in it otherwise.
int16_t FindMethodByNameNoted(Handle table, int16_t count, const uint8_t* name, MethodNameMemo* memo);
// Sorts index entries first..last (16-bit positions from 0 into a table of
// 44-byte entries) by name.
void SortMethodIndex(Handle table, Handle index, int16_t first, int16_t last);
// 1-based position of the first entry whose resource id is the number, 0 when none.
int16_t FindMethodByNumberInTable(Handle table, int16_t count, int16_t number);

// The routine number (1-based position in the routine table) of a name or
// an encoded reference (mark 2, bundle id, routine index, and in the 7-byte
// form a 'CPEL' position); 0 when none.
int16_t FindRoutineByName(const uint8_t* name);
// 1-based position of the last plug-in entry with the bundle id (and the
// resource file number, unless -2); 0 when none.
int16_t FindPluginByBundleAndFile(int16_t bundleId, int16_t resFile);
int16_t FindPluginByBundleId(int16_t bundleId);
// The routine number of the plug-in's routine n (its place in the plug-in's
// routine list); 0 when the plug-in has none there. Items of a list that
// declare no routine take no place in the table, so n is looked for rather
// than added to the plug-in's routine base.
int16_t FindPluginRoutine(int16_t plugin, int16_t n);
// The number of 'CPEL' record n (from 0), -1 for -1 or past the count.
int16_t GetRoutineEntryNumber(int16_t n);
// out := the routine's name for code: the 5-byte encoded reference for a
// routine of a plug-in with a bundle id from 10000 to 14999, else its name
// cut to 31 characters.
void GetRoutineName(uint8_t* out, int16_t routine);
// Forgets the sorted routine index (the routine table changed).
void ResetRoutineIndex();
