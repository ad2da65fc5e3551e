/*
 * Lets processes take, wait for and release flags by name, all held in one registry sorted by name
 * for binary search. Taking an unknown name creates its entry, and a clear that finds no waiter
 * deletes it again. A process that waits puts the address of a word on its own stack in the flag's
 * waiter list and yields; the clearing process passes ownership on through that word. The registry
 * must be created first, as taking a flag without it fails with 1.
 */
#include "engine/core/NamedFlags.h"

#include "engine/db/Structure.h"
#include "engine/core/Processes.h"
#include "engine/util/memory/PStrings.h"

#include <cstring>
#include <new>

namespace {

NamedFlagRegistry* gRegistry = nullptr;

// The name cut to 31 characters.
void CutName(const uint8_t* name, uint8_t* out) {
    // Names are cut both when stored and when searched, so two names alike in their first 31
    // characters are the same flag.
    uint8_t length = name[0] > 31 ? 31 : name[0];
    out[0] = length;
    std::memcpy(out + 1, name + 1, length);
}

// Whether a flag counts as held by a process other than the running one.
bool HeldByAnother(const NamedFlag* flag) {
    // Under the old rule an owner blocks even itself. Otherwise the owner may take its flag again,
    // and since takes are not counted, one clear gives it up.
    if (OldNamedFlagRule) return flag->owner != 0;
    return flag->owner != CurrentOwnerNumber();
}

void DeleteFlagAt(NamedFlagRegistry* registry, int32_t index) {
    // The pointer must be read before the slot goes, because afterwards the index names the next
    // entry.
    NamedFlag* flag = GetNamedFlagEntry(registry, index);
    registry->DeleteAt(index);
    delete flag;
}

} // namespace

// A flag is itself the array of its waiters.
NamedFlag::NamedFlag() : HandleArray(int16_t(sizeof(NamedFlagWaiter)), 5, 0) {
    name[0] = 0;
}

NamedFlagWaiter* NamedFlag::WaiterAt(int32_t index) {
    return reinterpret_cast<NamedFlagWaiter*>(GetElements()) + index;
}

NamedFlagRegistry::NamedFlagRegistry() : HandleArray(int16_t(sizeof(NamedFlag*)), 5, kHandleArraySorted) {}

NamedFlagRegistry::~NamedFlagRegistry() {
    // The array holds only pointers, so the flags are freed one by one here.
    for (int32_t i = 0; i < count; ++i) delete GetNamedFlagEntry(this, i);
}

int32_t NamedFlagRegistry::CompareElements(const void* a, const void* b) {
    NamedFlag* first;
    NamedFlag* second;
    // Elements are the bytes of a pointer, not a flag, hence the copy before comparing.
    std::memcpy(&first, a, sizeof first);
    std::memcpy(&second, b, sizeof second);
    return CompareNamedFlagNames(first, second);
}

int32_t CompareNamedFlagNames(const NamedFlag* a, const NamedFlag* b) {
    return ComparePStrings(a->name, b->name);
}

void CreateNamedFlagRegistry() {
    if (!gRegistry) gRegistry = new NamedFlagRegistry();
}

void DisposeNamedFlagRegistry() {
    delete gRegistry;
    gRegistry = nullptr;
}

NamedFlagRegistry* GetNamedFlagRegistry() {
    return gRegistry;
}

NamedFlag* GetNamedFlagEntry(NamedFlagRegistry* registry, int32_t index) {
    // Refusing negative indexes lets callers pass the result of a failed search straight in and
    // get null.
    if (!registry || index < 0 || index >= registry->GetCount()) return nullptr;
    NamedFlag* flag;
    std::memcpy(&flag, registry->GetElements() + index * int32_t(sizeof flag), sizeof flag);
    return flag;
}

int16_t GetNamedFlagEntryOwner(const NamedFlag* flag) {
    return flag ? flag->owner : 0;
}

const uint8_t* GetNamedFlagName(const NamedFlag* flag) {
    return flag->name;
}

int32_t FindNamedFlag(NamedFlagRegistry* registry, const uint8_t* name) {
    if (!registry) return -1;
    uint8_t cut[32];
    CutName(name, cut);
    int32_t low = 0, high = registry->GetCount() - 1;
    while (low <= high) {
        int32_t middle = (low + high) / 2;
        int16_t order = ComparePStrings(GetNamedFlagEntry(registry, middle)->name, cut);
        if (order == 0) return middle;
        if (order < 0) low = middle + 1;
        else high = middle - 1;
    }
    // A miss encodes the insertion place. Searching B among A and C ends with low at 1 and gives
    // -2, from which the creator gets -(-2) - 1 = 1.
    return -(low + 1);
}

// Answers 0 when the caller has the flag and 1 when it does not. With ticks of 0 or less a held
// flag is refused at once.
uint8_t FindOrCreateNamedFlag(NamedFlagRegistry* registry, const uint8_t* name, int32_t ticks) {
    if (!registry) return 1;
    int32_t index = FindNamedFlag(registry, name);
    if (index < 0) {
        auto* flag = new NamedFlag();
        if (!flag) return 1;
        CutName(name, flag->name);
        flag->owner = CurrentOwnerNumber();
        if (!registry->InsertAt(&flag, -index - 1)) {
            delete flag;
            return 1;
        }
        return 0;
    }
    NamedFlag* flag = GetNamedFlagEntry(registry, index);
    bool held = HeldByAnother(flag);
    if (!held || ticks <= 0) return held ? 1 : 0;

    // Wait: on a word of this frame, which the clearing process sets to 0
    // when it hands the flag over, for at most the ticks.
    int16_t word = 1;
    int16_t self = GetCurrentProcessNumber();
    int16_t record = CurrentOwnerNumber();
    // The low half carries the process number and the high half the owner number: process 3 with
    // owner 7 packs to 458755. The unsigned casts keep a negative number from spilling into the
    // other half.
    NamedFlagWaiter waiter{&word, int32_t(uint32_t(uint16_t(self)) | uint32_t(uint16_t(record)) << 16)};
    ++flag->busy;
    int32_t added = flag->Add(&waiter);
    --flag->busy;
    if (added < 0) return 1;
    // The word must be registered before the yield, since a clear hands the flag over only to a
    // process still waiting on it. It is unregistered after the yield because it dies with this
    // frame.
    SetProcessWaitWord(&word);
    DelayProcess(self, ticks);
    YieldProcess();
    DelayProcess(self, 0);
    SetProcessWaitWord(nullptr);
    // Other processes ran meanwhile, so the old index and pointer may be stale; the flag may even
    // have been deleted.
    index = FindNamedFlag(registry, name);
    flag = GetNamedFlagEntry(registry, index);
    if (!flag) return 1;
    // The entry is still listed after a timeout and after a hand-over alike, and must go before
    // its word does.
    for (int32_t i = 0; i < flag->GetCount(); ++i)
        if (flag->WaiterAt(i)->word == &word) {
            flag->DeleteAt(i);
            break;
        }
    return flag->owner == record ? 0 : 1;
}

uint8_t SetNamedFlag(const uint8_t* name, int32_t ticks) {
    return FindOrCreateNamedFlag(gRegistry, name, ticks);
}

int16_t GetNamedFlagOwner(const uint8_t* name) {
    return GetNamedFlagEntryOwner(GetNamedFlagEntry(gRegistry, FindNamedFlag(gRegistry, name)));
}

void ClearNamedFlag(const uint8_t* name) {
    int32_t index = FindNamedFlag(gRegistry, name);
    NamedFlag* flag = GetNamedFlagEntry(gRegistry, index);
    if (!flag) return;
    ++flag->busy;
    // Only the owner may clear a flag, except under the old rule, where any process may.
    if (!OldNamedFlagRule && flag->owner != CurrentOwnerNumber()) {
        --flag->busy;
        return;
    }
    flag->owner = 0;
    // The first waiter that still waits takes the flag over before it runs
    // again, so no third process can slip in between.
    for (int32_t i = 0; i < flag->GetCount(); ++i) {
        NamedFlagWaiter waiter = *flag->WaiterAt(i);
        int16_t process = int16_t(waiter.numbers & 0xFFFF);
        // A waiter that no longer waits is refused here and passed over. The first accepted one
        // becomes owner; those after it stay listed for the next clear.
        if (SetProcessWaitWordValue(process, 0, waiter.word)) {
            flag->owner = int16_t(uint32_t(waiter.numbers) >> 16);
            break;
        }
    }
    --flag->busy;
    if (!flag->owner) DeleteFlagAt(gRegistry, index);
}

void ReleaseProcessNamedFlags(int16_t recordNumber) {
    if (!gRegistry || OldNamedFlagRule) return;
    // Runs backwards so that a deletion does not shift entries still to be visited.
    for (int32_t index = gRegistry->GetCount() - 1; index >= 0; --index) {
        NamedFlag* flag = GetNamedFlagEntry(gRegistry, index);
        if (flag->owner != recordNumber) continue;
        // Each waiter still waiting wakes; one that is gone is not written.
        for (int32_t i = 0; i < flag->GetCount(); ++i) {
            NamedFlagWaiter waiter = *flag->WaiterAt(i);
            // Unlike a clear, this wakes the waiters without making one of them owner.
            SetProcessWaitWordValue(int16_t(waiter.numbers & 0xFFFF), 0, waiter.word);
        }
        flag->owner = 0;
        flag->Clear();
        // A flag some call is still working on is not freed under it.
        if (flag->busy == 0) DeleteFlagAt(gRegistry, index);
    }
}
