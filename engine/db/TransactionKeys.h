// The transaction's own index keys. A process in a transaction keeps, per
// index, an added-keys tree and a removed-keys tree with the page format of
// the committed tree; its pages are the process's own copies (in memory, or
// in its transaction file when memory ran short). The committed tree
// changes only when the validation writes the records back.
//
// Searches and scans inside a transaction combine the three trees: the
// committed keys, less the removed ones, plus the added ones.
#pragma once

#include "engine/db/Indexes.h"

#include <functional>

// Bits of the process's index transaction flags, set by LockIndex.
constexpr uint8_t kIndexInTransaction = 0x01;
// Pages are loaded, allocated, saved and freed in the process's copy.
constexpr uint8_t kIndexOnTransactionCopy = 0x02;

enum class TransactionKeyTree : uint8_t { Added = 1, Removed = 2 };

// True when the running process is in a transaction and has claimed an
// index: the claimed index's root of the tree (-1 while it has none).
bool GetTransactionKeyRoot(TransactionKeyTree tree, int32_t* root);
// Walks one transaction tree of the claimed index in key order (ascending
// or descending); the visitor answers false to end the walk. False when the
// walk ended early or a page could not be read; nothing is walked outside a
// transaction.
bool WalkTransactionKeys(TransactionKeyTree tree, uint8_t ascending,
                         const std::function<bool(const IndexKey& key)>& visit);

// Makes the transaction's per-index entries of the running process cover
// every index (new entries have no trees); false without memory.
bool PrepareTransactionIndexContexts();

// --- Used by the tree operations and searches of the claimed index ---
// The process works on its transaction copy while a TransactionCopy lives.
class TransactionCopy {
public:
    TransactionCopy();
    ~TransactionCopy();
    TransactionCopy(const TransactionCopy&) = delete;
    TransactionCopy& operator=(const TransactionCopy&) = delete;

private:
    uint8_t saved_;
};
bool OnTransactionCopy();
// Stores a tree's new root in the claimed index's entry.
void SetTransactionKeyRoot(TransactionKeyTree tree, int32_t root);
