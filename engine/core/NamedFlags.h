// Named process flags: a process holds a flag by name while it does shared
// work; another process that sets the same name fails at once or waits, for
// at most a number of ticks, until the holder clears it. A flag exists only
// while somebody holds it, and goes when its holder ends.
//
// Owners are record numbers (ProcessRecord::recordNumber). Names are cut to
// 31 characters before any lookup and compared as length-prefixed strings.
// Without a registry every operation fails quietly: setting answers 1,
// reading 0.
#pragma once

#include "engine/util/memory/HandleArray.h"

// One flag: its waiting entries (in arrival order) are the elements.
struct NamedFlagWaiter {
    // The wait word of the waiting process (1 while it waits; 0 wakes it).
    int16_t* word;
    // Low half the waiting process's number, high half its record number.
    int32_t numbers;
};

class NamedFlag : public HandleArray {
public:
    NamedFlag();
    uint8_t name[32];
    // The holder's record number; 0 free.
    int16_t owner = 0;
    // Raised while an operation on the flag is in progress.
    int32_t busy = 0;
    NamedFlagWaiter* WaiterAt(int32_t index);
};

// The flags sorted by name.
class NamedFlagRegistry : public HandleArray {
public:
    NamedFlagRegistry();
    ~NamedFlagRegistry() override;
    int32_t CompareElements(const void* a, const void* b) override;
};

// Made at engine start and freed at quit; null in between.
void CreateNamedFlagRegistry();
void DisposeNamedFlagRegistry();
NamedFlagRegistry* GetNamedFlagRegistry();

// 0: the running process now holds the flag; 1: another holds it (after
// waiting at most `ticks` when ticks is above 0).
uint8_t SetNamedFlag(const uint8_t* name, int32_t ticks);
// The holder's record number; 0 free or unknown.
int16_t GetNamedFlagOwner(const uint8_t* name);
// Releases the flag when the running process holds it; a waiter takes it
// over.
void ClearNamedFlag(const uint8_t* name);
// Releases every flag of the record and wakes their waiters.
void ReleaseProcessNamedFlags(int16_t recordNumber);

// The registry's own operations.
int32_t FindNamedFlag(NamedFlagRegistry* registry, const uint8_t* name);
uint8_t FindOrCreateNamedFlag(NamedFlagRegistry* registry, const uint8_t* name, int32_t ticks);
NamedFlag* GetNamedFlagEntry(NamedFlagRegistry* registry, int32_t index);
int16_t GetNamedFlagEntryOwner(const NamedFlag* flag);
const uint8_t* GetNamedFlagName(const NamedFlag* flag);
int32_t CompareNamedFlagNames(const NamedFlag* a, const NamedFlag* b);
