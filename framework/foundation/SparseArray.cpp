/*
 * Stores pointer-sized values under positive keys in a tree whose blocks fan out 256 ways, going
 * down one byte of key - 1 per level. Single entries are added, replaced and removed by Set, which
 * keeps the block counts and count_ in step. Searches by value or by neighbour run through NextKey
 * and PreviousKey, which pass over whole subtrees. Shifting keys or changing the depth goes
 * through Rebuild, which takes the entries out and stores them again. The iterator holds a key
 * instead of a block address and asks the tree afresh at each step.
 */
#include "framework/foundation/SparseArray.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"

#include <utility>
#include <vector>

namespace {

// The byte of key - 1 that a level uses.
int32_t Slot(int32_t key, int16_t level) {
    // With key 70000, key - 1 is 0x1116F, so level 3 uses entry 1, level 2 entry 17 and level 1
    // entry 111.
    return int32_t((uint32_t(key - 1) >> (8 * (level - 1))) & 0xFF);
}

// The number of keys a block of a level covers.
int64_t Span(int16_t level) {
    // Callers pass level - 1 to get the width of one entry: 1 at level 1, 256 at level 2. Four
    // levels span 2^32, hence the 64-bit result.
    return int64_t(1) << (8 * level);
}

// The value must be the address of a RootObject; an array holding plain numbers has to pass keep
// as true wherever it is offered.
void DeleteValue(intptr_t value) {
    delete reinterpret_cast<RootObject*>(value);
}

} // namespace

int16_t SparseArray::LevelsFor(int32_t largestKey) {
    return largestKey < 256 ? 1 : largestKey < 65536 ? 2 : largestKey < 16777216 ? 3 : 4;
}

SparseArray::SparseArray(int32_t largestKey) : Collection(-1), levels_(LevelsFor(largestKey)) {}

SparseArray::SparseArray(const SparseArray& other)
    : Collection(-1), levels_(other.levels_), count_(other.count_),
      root_(other.root_ ? CopyTree(other.root_, other.levels_) : nullptr) {}

SparseArray::~SparseArray() {
    DetachRoot(true);
}

int32_t SparseArray::GetKeyLimit() const {
    // Four levels could address 2^32 keys, more than int32_t holds, so the limit is capped there.
    return levels_ == 4 ? 2147483647 : int32_t(Span(levels_));
}

SparseArray::Block* SparseArray::NewBlock() {
    return static_cast<Block*>(GetHandleManager()->NewPointerClear(int32_t(sizeof(Block))));
}

void SparseArray::FreeTree(Block* block, int16_t level, bool keep) {
    for (intptr_t entry : block->entries) {
        if (!entry) continue;
        // Children go before their parent, because their addresses are read from the parent's
        // entries.
        if (level > 1) FreeTree(reinterpret_cast<Block*>(entry), int16_t(level - 1), keep);
        else if (!keep) DeleteValue(entry);
    }
    GetHandleManager()->DisposePointer(block);
}

// Copies entries and count together, then replaces each child address by that of its own copy. At
// level 1 the values stay as they are, so two arrays may hold the same object and only one of them
// may delete it.
SparseArray::Block* SparseArray::CopyTree(const Block* block, int16_t level) {
    Block* copy = NewBlock();
    *copy = *block;
    if (level > 1)
        for (intptr_t& entry : copy->entries)
            if (entry) entry = reinterpret_cast<intptr_t>(CopyTree(reinterpret_cast<Block*>(entry), int16_t(level - 1)));
    return copy;
}

void SparseArray::DetachRoot(bool keep) {
    if (root_) FreeTree(root_, levels_, keep);
    root_ = nullptr;
    count_ = 0;
}

intptr_t SparseArray::Get(int32_t key) {
    if (key < 1 || key > GetKeyLimit()) return 0;
    Block* block = root_;
    for (int16_t level = levels_; block && level > 1; --level)
        block = reinterpret_cast<Block*>(block->entries[Slot(key, level)]);
    return block ? block->entries[Slot(key, 1)] : 0;
}

// Replacing a value does not delete the old one. Blocks on the way down are made as needed and
// remembered in path, so that the cleanup at the end can climb back up.
void SparseArray::Set(intptr_t value, int32_t key) {
    if (key < 1 || key > GetKeyLimit()) return;
    Block* path[4] = {};
    if (!root_) {
        if (!value || !(root_ = NewBlock())) return;
    }
    Block* block = root_;
    for (int16_t level = levels_; level > 1; --level) {
        path[level - 1] = block;
        intptr_t& entry = block->entries[Slot(key, level)];
        if (!entry) {
            // Removing from a range that has no block is already done, so no block is made for it.
            if (!value) return;
            Block* made = NewBlock();
            if (!made) return;
            entry = reinterpret_cast<intptr_t>(made);
            ++block->count;
        }
        block = reinterpret_cast<Block*>(entry);
    }
    path[0] = block;
    intptr_t& slot = block->entries[Slot(key, 1)];
    if (slot == value) return;
    // A replacement lowers count_ here and raises it again below, while the block's count stays
    // the same, since the entry remains in use.
    if (slot) {
        --count_;
        if (!value) --block->count;
    } else {
        ++block->count;
    }
    if (value) ++count_;
    slot = value;
    // Empty blocks go, up to the root.
    for (int16_t level = 1; level <= levels_ && path[level - 1]->count == 0; ++level) {
        GetHandleManager()->DisposePointer(path[level - 1]);
        if (level == levels_) {
            root_ = nullptr;
        } else {
            // The parent loses an entry along with the freed block, so its own count may now be 0
            // and the next round tests it. Removing the last key of a two-level array frees the
            // value block, then the root.
            path[level]->entries[Slot(key, int16_t(level + 1))] = 0;
            --path[level]->count;
        }
    }
}

void SparseArray::Remove(int32_t key, bool keep) {
    intptr_t value = Get(key);
    if (!value) return;
    // The entry leaves the tree before the object is deleted, so the array no longer refers to it
    // by then.
    Set(0, key);
    if (!keep) DeleteValue(value);
}

template <typename Visit> void SparseArray::ForEach(Block* block, int16_t level, int64_t base, Visit visit) {
    for (int32_t i = 0; i < 256; ++i) {
        intptr_t entry = block->entries[i];
        if (!entry) continue;
        int64_t start = base + i * Span(int16_t(level - 1));
        if (level > 1) ForEach(reinterpret_cast<Block*>(entry), int16_t(level - 1), start, visit);
        else visit(int32_t(start + 1), entry);
    }
}

int32_t SparseArray::NextKey(int64_t after) {
    // Descends to the lowest entry whose key is above after, passing over
    // blocks whose whole range lies at or below it.
    struct Search {
        static int32_t In(Block* block, int16_t level, int64_t base, int64_t after) {
            int64_t span = Span(int16_t(level - 1));
            for (int32_t i = 0; i < 256; ++i) {
                intptr_t entry = block->entries[i];
                int64_t first = base + i * span + 1;
                // With after = 300 in two levels, entry 0 covers keys 1 to 256 and is passed over,
                // while entry 1 covers 257 to 512 and is searched.
                if (!entry || first + span - 1 <= after) continue;
                if (level == 1) return int32_t(first);
                // A result of 0 means the block holds keys only up to after, and the loop goes on
                // to the next entry.
                if (int32_t key = In(reinterpret_cast<Block*>(entry), int16_t(level - 1), first - 1, after)) return key;
            }
            return 0;
        }
    };
    return root_ ? Search::In(root_, levels_, 0, after) : 0;
}

int32_t SparseArray::PreviousKey(int64_t before) {
    struct Search {
        static int32_t In(Block* block, int16_t level, int64_t base, int64_t before) {
            int64_t span = Span(int16_t(level - 1));
            for (int32_t i = 255; i >= 0; --i) {
                intptr_t entry = block->entries[i];
                int64_t first = base + i * span + 1;
                // The mirror of NextKey: a range is passed over when its first key is already at
                // or above before.
                if (!entry || first >= before) continue;
                if (level == 1) return int32_t(first);
                if (int32_t key = In(reinterpret_cast<Block*>(entry), int16_t(level - 1), first - 1, before)) return key;
            }
            return 0;
        }
    };
    return root_ ? Search::In(root_, levels_, 0, before) : 0;
}

int32_t SparseArray::IndexOf(intptr_t value) {
    // Walks the present keys in ascending order, so the cost grows with the number of entries. A
    // value of 0 is not found, as it is not stored.
    for (int32_t key = NextKey(0); key; key = NextKey(key))
        if (Get(key) == value) return key;
    return 0;
}

intptr_t SparseArray::Find(intptr_t value) {
    return IndexOf(value) ? value : 0;
}

void SparseArray::RemoveValue(intptr_t value, bool keep) {
    if (int32_t key = IndexOf(value)) Remove(key, keep);
}

void SparseArray::InsertAfterValue(intptr_t value, intptr_t existing) {
    int32_t key = IndexOf(existing);
    if (key && key < 2147483647) Set(value, key + 1);
}

void SparseArray::InsertBeforeValue(intptr_t value, intptr_t existing) {
    int32_t key = IndexOf(existing);
    if (key > 1) Set(value, key - 1);
}

intptr_t SparseArray::NextValue(intptr_t value) {
    int32_t key = IndexOf(value);
    int32_t next = key ? NextKey(key) : 0;
    return next ? Get(next) : 0;
}

intptr_t SparseArray::PreviousValue(intptr_t value) {
    int32_t key = IndexOf(value);
    int32_t previous = key ? PreviousKey(key) : 0;
    return previous ? Get(previous) : 0;
}

intptr_t SparseArray::FirstValue() {
    int32_t key = NextKey(0);
    return key ? Get(key) : 0;
}

intptr_t SparseArray::LastValue() {
    // 2^32 lies above any int32_t key, so the search starts from the very end.
    int32_t key = PreviousKey(int64_t(1) << 32);
    return key ? Get(key) : 0;
}

// The entries are copied out before anything is freed. DetachRoot must run before levels_ changes,
// as it walks the old tree by the old depth, while Set needs the new one.
template <typename MapKey> void SparseArray::Rebuild(int16_t levels, MapKey mapKey, bool keepDropped) {
    std::vector<std::pair<int32_t, intptr_t>> entries;
    entries.reserve(size_t(count_));
    if (root_) ForEach(root_, levels_, 0, [&](int32_t key, intptr_t value) { entries.emplace_back(key, value); });
    DetachRoot(true);
    levels_ = levels;
    for (auto [key, value] : entries) {
        int32_t moved = mapKey(key);
        if (moved) Set(value, moved);
        else if (!keepDropped) DeleteValue(value);
    }
}

void SparseArray::InsertKeys(int32_t key, int32_t n) {
    if (count_ == 0 || PreviousKey(int64_t(1) << 32) < key || n <= 0) return;
    // With key 5 and n 3, key 4 stays and key 5 becomes 8. A sum beyond INT32_MAX maps to 0, which
    // drops the entry without deleting its value.
    Rebuild(levels_, [&](int32_t k) { return k < key ? k : int32_t(int64_t(k) + n > INT32_MAX ? 0 : k + n); }, true);
}

void SparseArray::DeleteKeys(int32_t key, int32_t n, bool keep) {
    if (count_ == 0 || n <= 0) return;
    int64_t end = int64_t(key) + n;
    // With key 5 and n 3, end is 8: keys 5 to 7 are dropped and key 8 becomes 5.
    Rebuild(levels_, [&](int32_t k) { return k < key ? k : k < end ? 0 : int32_t(k - n); }, keep);
}

void SparseArray::ReserveKeys(int32_t largestKey) {
    int16_t levels = LevelsFor(largestKey);
    if (levels == levels_) return;
    Rebuild(levels, [](int32_t k) { return k; }, true);
}

SparseArrayIterator* SparseArray::NewSparseIterator() {
    return new SparseArrayIterator(this);
}

// --- The iterator ----------------------------------------------------------------

void SparseArrayIterator::Reset(SparseArray* array) {
    array_ = array;
    // Without an array the position starts as finished, so Next and Previous answer 0.
    position_ = array ? -1 : 0;
}

// Reaching key 0 ends the walk in both directions until First, Last or Reset sets the position
// again.
intptr_t SparseArrayIterator::MoveTo(int32_t key) {
    position_ = key;
    return key ? array_->Get(key) : 0;
}

intptr_t SparseArrayIterator::Next() {
    if (!array_ || position_ == 0) return 0;
    // The search needs only the old key, so the current entry may be removed between two steps.
    return MoveTo(array_->NextKey(position_ == -1 ? 0 : position_));
}

intptr_t SparseArrayIterator::Previous() {
    if (!array_ || position_ == 0) return 0;
    return MoveTo(array_->PreviousKey(position_ == -1 ? int64_t(1) << 32 : position_));
}

intptr_t SparseArrayIterator::First() {
    position_ = -1;
    return Next();
}

intptr_t SparseArrayIterator::Last() {
    position_ = -1;
    return Previous();
}

intptr_t SparseArrayIterator::Current() {
    return position_ > 0 ? array_->Get(position_) : 0;
}
