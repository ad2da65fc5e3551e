// The descriptor table, the claiming of an index by a process, and the
// engine's index gates.
#include "engine/db/Indexes.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/FlushState.h"
#include "engine/db/TransactionKeys.h"
#include "engine/db/cache/BlockData.h"
#include "engine/db/index/IndexPages.h"
#include "engine/core/Processes.h"

#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// The claimed-index context while no process runs (tests, start-up).
ProcessRecord engineIndexContext{};

bool GateTaken(int16_t index) { return gIndex.gates[index >> 3] & (1 << (index & 7)); }

// True when it had to wait: other processes ran meanwhile, and whatever the
// caller resolved before (a descriptor's place) is looked up again.
bool TakeGate(int16_t index) {
    bool waited = false;
    while (GateTaken(index)) {
        YieldProcess();
        waited = true;
    }
    gIndex.gates[index >> 3] |= uint8_t(1 << (index & 7));
    return waited;
}

void ReleaseGate(int16_t index) { gIndex.gates[index >> 3] &= uint8_t(~(1 << (index & 7))); }

} // namespace

ProcessRecord* IndexContext() {
    ProcessRecord* record = CurrentProcessRecord();
    return record ? record : &engineIndexContext;
}

int16_t IndexDescriptorCount() {
    if (!gDataFile.tableDirectory || !gDataFile.indexDescriptors) return 0;
    int16_t count = 0;
    std::memcpy(&count, TbxDeref(gDataFile.tableDirectory) + 6, 2);
    int32_t room = TbxGetHandleSize(gDataFile.indexDescriptors) / int32_t(sizeof(IndexDescriptor));
    return int16_t(count < room ? count : room);
}

IndexDescriptor* GetIndexDescriptor(int16_t index) {
    // Asked a score of times for every key a save inserts: each table is
    // looked up once when both are live handles.
    if (index >= 1 && gDataFile.tableDirectory && gDataFile.indexDescriptors) {
        int32_t directorySize = 0, size = 0;
        const uint8_t* directory = LiveHandleData(gDataFile.tableDirectory, &directorySize);
        uint8_t* descriptors = directory ? LiveHandleData(gDataFile.indexDescriptors, &size) : nullptr;
        if (descriptors) {
            int16_t count;
            std::memcpy(&count, directory + 6, 2);
            int32_t room = size / int32_t(sizeof(IndexDescriptor));
            if (index > (count < room ? count : room)) return nullptr;
            return reinterpret_cast<IndexDescriptor*>(descriptors) + (index - 1);
        }
    }
    if (index < 1 || index > IndexDescriptorCount()) return nullptr;
    return TbxDerefAs<IndexDescriptor>(gDataFile.indexDescriptors) + (index - 1);
}

bool LockIndex(int16_t index) {
    if (index < 1 || index > IndexDescriptorCount() || index >= 8192) return false;
    // A transaction keeps an added-keys and a removed-keys tree per index.
    ProcessRecord* process = CurrentProcessRecord();
    bool transaction = process && process->inTransaction;
    if (transaction && !PrepareTransactionIndexContexts()) return false;
    // Every key a save inserts claims its index: the descriptor is looked
    // up again only after other processes ran (nothing else here allocates).
    IndexDescriptor* descriptor;
    while ((descriptor = GetIndexDescriptor(index)) != nullptr && descriptor->claim > 15) YieldProcess();
    if (!descriptor) return false;
    descriptor->claim = kIndexClaimed;
    ProcessRecord* context = IndexContext();
    ++context->indexClaimsHeld;
    if (TakeGate(index)) descriptor = GetIndexDescriptor(index);
    context->indexNumber = index;
    context->scanMode = 0;
    context->indexTransactionFlags = transaction ? kIndexInTransaction : 0;
    context->maxKeysPerPage = int16_t(2 * descriptor->halfMaxKeys);
    context->indexLockState[0] = descriptor->pageCount;
    context->indexLockState[1] = descriptor->root;
    context->indexLockState[2] = descriptor->firstFree;
    context->keyType = descriptor->keyType;
    ReleaseGate(index);
    return true;
}

void UnlockIndex() {
    ProcessRecord* context = IndexContext();
    int16_t index = context->indexNumber < 0 ? int16_t(-context->indexNumber) : context->indexNumber;
    context->indexNumber = index;
    if (context->indexClaimsHeld > 0) --context->indexClaimsHeld;
    IndexDescriptor* descriptor = GetIndexDescriptor(index);
    if (descriptor) {
        if (TakeGate(index)) descriptor = GetIndexDescriptor(index);
        if (descriptor->pageCount != context->indexLockState[0] || descriptor->root != context->indexLockState[1] ||
            descriptor->firstFree != context->indexLockState[2]) {
            descriptor->flags |= kIndexDescriptorChanged;
            gFlush.changedBlocks = 1;
        }
        if (descriptor->claim == 1) {
            descriptor->claim = 0;
            IndexJobKey key = IndexJobKeyOf(*descriptor);
            ReleaseGate(index);
            RemoveIndexJobsForKey(key);
            QueueIndexDiscard(index);
        } else {
            if (descriptor->claim >= kIndexClaimed) descriptor->claim = uint8_t(descriptor->claim - kIndexClaimed);
            ReleaseGate(index);
        }
    }
    SwitchIfSliceElapsed();
}

void ResetIndexState() {
    delete[] gIndex.readAheadBuffer;
    delete[] gIndex.scratch;
    gIndex = IndexState{};
    IndexErrorFlag = 0;
    CompactIdlePagesSetting = 1;
    if (engineIndexContext.foundRecords) TbxDisposeHandle(engineIndexContext.foundRecords);
    engineIndexContext = ProcessRecord{};
    ResetIndexJobs();
}
