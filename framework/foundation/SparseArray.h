// SparseArray: 1-based keys up to 2^31 - 1 mapped to pointer-sized values
// through a radix tree of 256-entry blocks.
//
// A block is a pointer block of the handle manager, zeroed when made: 256
// pointer-sized entries and, last, the 32-bit count of its non-zero entries.
// The entries of a level-1 block are the values; those of higher levels
// point to blocks of the level below. A key k is used as k - 1: level 1 takes
// its bits 0-7, level 2 bits 8-15, level 3 bits 16-23, level 4 bits 24-30. A
// value of 0 is an absent entry; blocks exist only for key ranges that hold
// an entry (a block whose count falls to 0 is freed, up to the root). Values
// are usually objects the array owns where an operation says it deletes
// them. Keys shift (InsertKeys, DeleteKeys) by rebuilding the whole tree.
//
// Levels by the largest expected key m: below 256 one, below 65536 two,
// below 16777216 three, otherwise four; the key limit is 256, 65536,
// 16777216 or 2147483647. Keys outside 1..limit are absent and not stored.
#pragma once

#include "framework/foundation/Collection.h"

class SparseArrayIterator;

class SparseArray : public Collection {
public:
    struct Block {
        intptr_t entries[256];
        int32_t count;
    };

    explicit SparseArray(int32_t largestKey);
    // The same levels and a copy of every block (the values are shared).
    SparseArray(const SparseArray& other);
    // Frees the blocks without deleting the values.
    ~SparseArray() override;

    int32_t GetCount() override { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    int32_t GetKeyLimit() const;
    int16_t GetLevels() const { return levels_; }
    Block* GetRoot() const { return root_; }

    intptr_t Get(int32_t key);
    // Storing 0 removes the entry without deleting anything.
    void Set(intptr_t value, int32_t key);
    // Unless keep, the value is deleted as an object.
    void Remove(int32_t key, bool keep);
    void RemoveValue(intptr_t value, bool keep);
    // The lowest key holding the value, 0 when none.
    int32_t IndexOf(intptr_t value);
    intptr_t Find(intptr_t value);
    // Set at the key after (before) the one holding existing; nothing when
    // existing is absent (or, before, at key 1).
    void InsertAfterValue(intptr_t value, intptr_t existing);
    void InsertBeforeValue(intptr_t value, intptr_t existing);
    intptr_t NextValue(intptr_t value);
    intptr_t PreviousValue(intptr_t value);
    intptr_t FirstValue();
    intptr_t LastValue();
    // Keys from key on move up by n (the caller keeps them within the limit).
    void InsertKeys(int32_t key, int32_t n);
    // Keys key..key + n - 1 are dropped (their values deleted unless keep);
    // the keys above move down by n.
    void DeleteKeys(int32_t key, int32_t n, bool keep);
    // Rebuilds the tree with the levels for a new largest key.
    void ReserveKeys(int32_t largestKey);
    // Frees every block, deleting the values unless keep.
    void DetachRoot(bool keep);
    // A new iterator over the array (the tree iterator of collections has
    // another shape, so this one has its own name).
    SparseArrayIterator* NewSparseIterator();

    // The lowest present key above after (0 starts below key 1), or 0.
    int32_t NextKey(int64_t after);
    // The highest present key below before, or 0.
    int32_t PreviousKey(int64_t before);

private:
    static int16_t LevelsFor(int32_t largestKey);
    Block* NewBlock();
    void FreeTree(Block* block, int16_t level, bool keep);
    Block* CopyTree(const Block* block, int16_t level);
    // Calls visit(key, value) for every entry in ascending key order.
    template <typename Visit> void ForEach(Block* block, int16_t level, int64_t base, Visit visit);
    // Rebuilds the tree from its entries, each mapped to a new key (0 drops it).
    template <typename MapKey> void Rebuild(int16_t levels, MapKey mapKey, bool keepDropped);

    int16_t levels_;
    int32_t count_ = 0;
    Block* root_ = nullptr;
};

// Walks the keys of a SparseArray. Position: -1 before the first entry, 0
// after the last, otherwise the current key.
class SparseArrayIterator : public RootObject {
public:
    explicit SparseArrayIterator(SparseArray* array) { Reset(array); }
    void Reset(SparseArray* array);
    intptr_t Next();
    intptr_t Previous();
    intptr_t First();
    intptr_t Last();
    intptr_t Current();
    int32_t GetKey() const { return position_ == -1 ? 0 : position_; }

private:
    intptr_t MoveTo(int32_t key);

    SparseArray* array_ = nullptr;
    int32_t position_ = -1;
};
