// Key-level edits of one cached page, used by the tree operations and the
// index builder. Each marks the page modified; those that grow the page
// answer false when its block cannot grow.
#pragma once

#include "engine/db/Indexes.h"

#include <vector>

std::vector<IndexKey> PageKeys(Handle page);
// Replaces the page's keys and leftmost child.
bool SetPageKeys(Handle page, const std::vector<IndexKey>& keys, int32_t leftmost);
// Enters a key at position (from 1; count + 1 appends).
bool InsertPageKey(Handle page, int16_t position, const IndexKey* key);
void RemovePageKey(Handle page, int16_t position);
bool ReplacePageKey(Handle page, int16_t position, const IndexKey* key);
