// In-order walks of the claimed index's tree for the scans and the index
// builder: each key is handed to a visitor, ascending or descending; the
// visitor answers false to end the walk.
#pragma once

#include "engine/db/Indexes.h"

#include <functional>
#include <vector>

using IndexKeyVisitor = std::function<bool(const IndexKey& key)>;
// Walks the tree of the claimed index from its root; false when the walk
// was ended by the visitor or a page could not be loaded.
bool WalkClaimedIndex(int16_t index, uint8_t ascending, const IndexKeyVisitor& visit);
// The same from any root page of the claimed index (a transaction's own
// trees are walked this way, on the process's copy).
bool WalkIndexTree(int32_t root, uint8_t ascending, const IndexKeyVisitor& visit);
// Walks the claimed index as the running process sees it: inside a
// transaction the committed keys the transaction removed are passed over and
// the keys it added are merged in, in key order; otherwise the committed
// tree alone.
bool WalkIndexWithTransactionKeys(int16_t index, uint8_t ascending, const IndexKeyVisitor& visit);
// The keys of the tree (the claimed index), in ascending order.
std::vector<IndexKey> CollectIndexKeys(int16_t index);

// A bitmap (toolbox handle) of the table's current selection, bit n for
// record n, sized for the table's record count; null without memory.
Handle SelectionBitmap(int16_t table);
// The selection taken as a bitmap: a bitmap-form selection's own bitmap is
// handed over, a list is turned into one; the selection becomes an empty
// list either way. The count it held.
Handle TakeSelectionAsBitmap(int16_t table, int32_t* count);
// The selection becomes the records in order.
void SetSelectionRecords(int16_t table, const std::vector<int32_t>& records);
