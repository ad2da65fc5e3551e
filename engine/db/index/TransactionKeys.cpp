// The transaction's added-keys and removed-keys trees of each index: their
// roots in the process's per-index entries and the copy mode in which the
// page primitives work on the process's own pages.
#include "engine/db/TransactionKeys.h"

#include "engine/db/bulk/IndexWalk.h"
#include "engine/db/index/IndexPages.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// One entry per index: a long 0, the added-keys root, the removed-keys root.
constexpr int32_t kEntrySize = 12;

// Indexes count from 1. Index 3 needs a block of at least 36 bytes and has its entry at byte 24; a
// smaller block gives null. The result points into the handle's block, so use it before anything
// can resize that block.
int32_t* EntryOf(ProcessRecord* process, int16_t index) {
    if (!process || !process->indexContexts || index < 1) return nullptr;
    if (TbxGetHandleSize(process->indexContexts) < index * kEntrySize) return nullptr;
    return reinterpret_cast<int32_t*>(TbxDeref(process->indexContexts) + (index - 1) * kEntrySize);
}

// Position 0 of an entry is the long 0, so the roots are at 1 and 2.
int Slot(TransactionKeyTree tree) { return tree == TransactionKeyTree::Added ? 1 : 2; }

} // namespace

// Makes room for one entry per index, and for one when there are none. The block only grows, so
// roots already entered keep their places.
bool PrepareTransactionIndexContexts() {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process) return false;
    int32_t count = IndexDescriptorCount();
    int32_t wanted = (count > 0 ? count : 1) * kEntrySize;
    int32_t old = process->indexContexts ? TbxGetHandleSize(process->indexContexts) : 0;
    if (old >= wanted) return true;
    if (!process->indexContexts) {
        Handle h = TbxNewHandle(wanted);
        if (!h) return false;
        // The record is fetched anew after an allocation instead of trusting the earlier pointer.
        CurrentProcessRecord()->indexContexts = h;
    } else {
        TbxSetHandleSize(process->indexContexts, wanted);
        // The size reached tells whether the resize worked.
        if (TbxGetHandleSize(CurrentProcessRecord()->indexContexts) < wanted) return false;
    }
    process = CurrentProcessRecord();
    // Only the added entries are filled. Growing from 24 to 48 bytes writes those at 24 and 36,
    // with -1 as the root of a tree not yet begun.
    for (int32_t at = old; at + kEntrySize <= wanted; at += kEntrySize) {
        const int32_t entry[3] = {0, -1, -1};
        std::memcpy(TbxDeref(process->indexContexts) + at, entry, kEntrySize);
    }
    return true;
}

// False means there is no transaction on the index or no entry. True can still come with -1, for a
// tree that has no root yet.
bool GetTransactionKeyRoot(TransactionKeyTree tree, int32_t* root) {
    *root = -1;
    ProcessRecord* process = CurrentProcessRecord();
    if (!process || !process->inTransaction || !(process->indexTransactionFlags & kIndexInTransaction))
        return false;
    int32_t* entry = EntryOf(process, process->indexNumber);
    if (!entry) return false;
    *root = entry[Slot(tree)];
    return true;
}

// Without an entry the root is dropped silently, so PrepareTransactionIndexContexts has to have
// made room first.
void SetTransactionKeyRoot(TransactionKeyTree tree, int32_t root) {
    ProcessRecord* process = CurrentProcessRecord();
    if (int32_t* entry = process ? EntryOf(process, process->indexNumber) : nullptr) entry[Slot(tree)] = root;
}

bool WalkTransactionKeys(TransactionKeyTree tree, uint8_t ascending,
                         const std::function<bool(const IndexKey& key)>& visit) {
    int32_t root = -1;
    // Outside a transaction there are no keys to visit, which counts as a completed walk.
    if (!GetTransactionKeyRoot(tree, &root)) return true;
    // Must live until the walk returns, so that its page reads go to the process's own pages.
    TransactionCopy copy;
    return WalkIndexTree(root, ascending, visit);
}

TransactionCopy::TransactionCopy() {
    ProcessRecord* process = IndexContext();
    // The whole flag byte is kept, so copies can nest: an inner one restores the mode that the
    // outer one set. Other flags changed in between are put back too.
    saved_ = process->indexTransactionFlags;
    process->indexTransactionFlags = uint8_t(saved_ | kIndexOnTransactionCopy);
}

TransactionCopy::~TransactionCopy() { IndexContext()->indexTransactionFlags = saved_; }

bool OnTransactionCopy() { return IndexContext()->indexTransactionFlags & kIndexOnTransactionCopy; }
