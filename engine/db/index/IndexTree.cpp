// The B-tree operations on the claimed index: entering, removing and
// finding a key.
//
// Pages are handled through their handles only: any allocation may move an
// unpinned block, and every page on the path is pinned while it is used.
// Splits, borrowing and merging rebuild the pages concerned from their
// unpacked keys; entering a key into a page with room moves the entries in
// place.
#include "engine/core/Values.h"
#include "engine/db/index/IndexTree.h"

#include "engine/db/Cache.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/TransactionKeys.h"
#include "engine/db/AddressTables.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessRecord.h"
#include "engine/util/UtilState.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// A tree deeper than this is damaged (with at least 128 keys a page, four
// levels already hold every page an index may have).
constexpr int kMaxTreeDepth = 16;

uint8_t KeyTypeOf(Handle page) { return PageOf(page)->keyType; }

// Where key i (from 1) of a page starts: for a key type of fixed size whose
// entries fill the used bytes exactly, at (i - 1) times the size, without
// reading the offset table (the entries always lie in key order, so a page
// whose used bytes are the count times the size has no other layout);
// otherwise through the table.
struct KeyPlaces {
    const uint8_t* keys;
    const int32_t* offsets;
    int32_t fixed; // the entry size when the places are computed, else 0

    explicit KeyPlaces(const IndexPageHeader* header)
        : keys(reinterpret_cast<const uint8_t*>(header) + kIndexKeyAreaOffset), offsets(header->offsets) {
        int32_t size = header->keyType == kFieldAlpha ? 0 : IndexKeySize(header->keyType, 0);
        fixed = size > 0 && int32_t(header->used) == size * header->count ? size : 0;
    }
    const uint8_t* operator[](int32_t i) const { return keys + (fixed ? (i - 1) * fixed : offsets[i - 1]); }
};

// Fetches the keys the first levels of a halving over [l, h] may probe, all
// at once: a page out of the processor's cache then costs about one wait
// for them instead of one per probe. The levels are unrolled at compile
// time: the fetches cost a few instructions each, not a call.
template <int Levels>
[[gnu::always_inline]] inline void PrefetchProbes(const KeyPlaces& places, int32_t l, int32_t h) {
    if constexpr (Levels > 0) {
        if (h < l) return;
        int32_t m = (l + h) / 2;
        __builtin_prefetch(places[m]);
        PrefetchProbes<Levels - 1>(places, l, m - 1);
        PrefetchProbes<Levels - 1>(places, m + 1, h);
    }
}

// The halving itself, over a comparison of the value with key i (1: the
// value after it, 2: before it, 0: equal).
template <typename Compare>
[[gnu::always_inline]] inline void HalveWith(const KeyPlaces& places, int32_t count, bool stopAtEqual,
                                             Compare compare, int32_t* lo, int32_t* hi, int32_t* mid) {
    int32_t l = 1, h = count, m = 0;
    if (places.fixed) PrefetchProbes<3>(places, l, h);
    while (h >= l) {
        m = (l + h) / 2;
        if (places.fixed) {
            // Both keys the next probe may ask for are fetched while this
            // one is compared: a page out of the processor's cache costs a
            // wait per probe otherwise.
            __builtin_prefetch(places[(l + m - 1) / 2 > 0 ? (l + m - 1) / 2 : 1]);
            __builtin_prefetch(places[(m + 1 + h) / 2 <= count ? (m + 1 + h) / 2 : m]);
        }
        int16_t r = compare(places[m]);
        if (r != 1) h = m - 1;
        if (r != 2) l = m + 1;
        if (r == 0 && stopAtEqual) break;
    }
    *lo = l;
    *hi = h;
    *mid = m;
}

// Halving over the page's keys: lo and hi as the descent leaves them. With
// stopAtEqual the halving ends at the first equal key.
void Halve(Handle page, const TypedValue* value, int32_t record, uint8_t exact, bool stopAtEqual, int32_t* lo,
           int32_t* hi, int32_t* mid) {
    // Nothing here allocates: the page is resolved once for the whole
    // halving instead of twice a probe.
    const IndexPageHeader* header = PageOf(page);
    const KeyPlaces places(header);
    const uint8_t keyType = header->keyType;
    if ((keyType == kFieldLong || keyType == kFieldTime) && value->type == keyType) {
        // A long or time against keys of its own type, compared here as
        // CompareValueWithKeyEntry does (by value, then by record): every
        // key a save enters into such an index probes some twenty keys.
        const int32_t search = LoadAt<int32_t>(value->payload);
        HalveWith(
            places, header->count, stopAtEqual,
            [search, record](const uint8_t* entry) -> int16_t {
                const int32_t key = LoadAt<int32_t>(entry + 8);
                if (search != key) return search > key ? 1 : 2;
                const int32_t keyRecord = LoadAt<int32_t>(entry);
                if (record == -1 || record == keyRecord) return 0;
                return record < keyRecord ? 2 : 1;
            },
            lo, hi, mid);
        return;
    }
    HalveWith(
        places, header->count, stopAtEqual,
        [value, keyType, record, exact](const uint8_t* entry) {
            return CompareValueWithKeyEntry(value, keyType, entry, record, exact);
        },
        lo, hi, mid);
}

int32_t ChildAt(Handle page, int32_t position) {
    const IndexPageHeader* header = PageOf(page);
    if (position == 0) return header->leftmost;
    return LoadAt<int32_t>(KeyPlaces(header)[position] + 4);
}

int16_t HalfKeys() { return int16_t(IndexContext()->maxKeysPerPage / 2); }

IndexKey MakeKey(const TypedValue* value, int32_t record, uint8_t keyType) {
    IndexKey key{};
    key.record = record;
    key.child = -1;
    const uint8_t* v = value->payload;
    switch (keyType) {
    case 0:
        key.alpha[0] = std::min<uint8_t>(v[0], 80);
        std::memcpy(key.alpha + 1, v + 1, key.alpha[0]);
        break;
    case 1:
        std::memcpy(&key.real, v, 8);
        break;
    case 4:
        std::memcpy(key.date, v, 6);
        break;
    case 6:
        key.shortValue = value->type == 6 ? (v[0] ? 1 : 0) : LoadAt<int16_t>(v);
        break;
    case 8:
        key.shortValue = LoadAt<int16_t>(v);
        break;
    case 9:
    case 11:
        key.longValue = LoadAt<int32_t>(v);
        break;
    default:
        key.eightByte = LoadAt<int64_t>(v);
        break;
    }
    return key;
}

bool SkippedForBuild(int32_t record) {
    return gIndex.buildIndex != 0 && gIndex.buildIndex == IndexContext()->indexNumber && record > gIndex.buildRecord;
}

// --- Entering ---

constexpr int kFailed = -1, kDone = 0, kCarry = 1;

int InsertInto(int32_t pageNumber, const TypedValue* value, int32_t record, IndexKey* carry, int depth) {
    if (pageNumber == -1) {
        *carry = MakeKey(value, record, IndexContext()->keyType);
        return kCarry;
    }
    if (depth > kMaxTreeDepth) {
        FailIndexOperation(-10501);
        return kFailed;
    }
    Handle page = 0;
    if (!LoadIndexPage(pageNumber, &page)) return kFailed;
    int32_t lo, hi, mid;
    Halve(page, value, record, 1, true, &lo, &hi, &mid);
    int result = InsertInto(ChildAt(page, hi), value, record, carry, depth + 1);
    if (result != kCarry) {
        ReleaseIndexPage(&page);
        return result;
    }
    int16_t maxKeys = IndexContext()->maxKeysPerPage;
    if (PageOf(page)->count < maxKeys) {
        bool ok = InsertPageKey(page, int16_t(hi + 1), carry);
        if (!ok) FailIndexOperation(-108);
        ok = ok && SaveIndexPage(pageNumber, page);
        ReleaseIndexPage(&page);
        return ok ? kDone : kFailed;
    }
    // A full page splits: of the M + 1 keys the first M / 2 stay, the next
    // goes up and the rest move to a new page.
    std::vector<IndexKey> keys = PageKeys(page);
    keys.insert(keys.begin() + hi, *carry);
    int32_t h = maxKeys / 2;
    int32_t newNumber = -1;
    Handle newPage = 0;
    if (!AllocateIndexPage(&newNumber, &newPage)) {
        ReleaseIndexPage(&page);
        return kFailed;
    }
    IndexKey up = keys[size_t(h)];
    std::vector<IndexKey> right(keys.begin() + h + 1, keys.end());
    keys.resize(size_t(h));
    bool ok = SetPageKeys(newPage, right, up.child) && SetPageKeys(page, keys, PageOf(page)->leftmost);
    if (!ok) FailIndexOperation(-108);
    ok = ok && SaveIndexPage(newNumber, newPage) && SaveIndexPage(pageNumber, page);
    ReleaseIndexPage(&newPage);
    ReleaseIndexPage(&page);
    if (!ok) return kFailed;
    up.child = newNumber;
    *carry = up;
    return kCarry;
}

// --- Removing ---

constexpr int kAbsent = 0, kRemoved = 1, kUnderflow = 2;

// The state of a page after the repair of one of its children.
int AfterRepair(int parentUnderflow) {
    return parentUnderflow < 0 ? kFailed : (parentUnderflow ? kUnderflow : kRemoved);
}

bool Underflows(Handle page) { return PageOf(page)->count < HalfKeys(); }

// Repairs the underflowing child at position c of the parent (0: the
// leftmost child) by borrowing from or merging with a sibling; answers
// whether the parent underflows in its turn (-1 on an error).
int Repair(Handle parent, int32_t c) {
    int32_t half = HalfKeys();
    int32_t count = PageOf(parent)->count;
    int32_t childNumber = ChildAt(parent, c);
    Handle child = 0, sibling = 0;
    if (!LoadIndexPage(childNumber, &child)) return -1;
    std::vector<IndexKey> parentKeys = PageKeys(parent);
    std::vector<IndexKey> childKeys = PageKeys(child);
    int parentUnderflow = 0;
    bool ok = true;
    int32_t siblingNumber;
    if (c < count) {
        siblingNumber = parentKeys[size_t(c)].child;
        if (!LoadIndexPage(siblingNumber, &sibling)) {
            ReleaseIndexPage(&child);
            return -1;
        }
        std::vector<IndexKey> siblingKeys = PageKeys(sibling);
        IndexKey separator = parentKeys[size_t(c)];
        separator.child = PageOf(sibling)->leftmost;
        childKeys.push_back(separator);
        int32_t a = int32_t(siblingKeys.size());
        int32_t d = (a - half + 1) / 2;
        if (d < 1) {
            childKeys.insert(childKeys.end(), siblingKeys.begin(), siblingKeys.end());
            parentKeys.erase(parentKeys.begin() + c);
            ok = SetPageKeys(child, childKeys, PageOf(child)->leftmost) &&
                 SetPageKeys(parent, parentKeys, PageOf(parent)->leftmost);
            FreeIndexPage(siblingNumber, &sibling);
            parentUnderflow = int32_t(parentKeys.size()) < half;
        } else {
            childKeys.insert(childKeys.end(), siblingKeys.begin(), siblingKeys.begin() + (d - 1));
            IndexKey newSeparator = siblingKeys[size_t(d - 1)];
            int32_t siblingLeftmost = newSeparator.child;
            newSeparator.child = siblingNumber;
            parentKeys[size_t(c)] = newSeparator;
            siblingKeys.erase(siblingKeys.begin(), siblingKeys.begin() + d);
            ok = SetPageKeys(child, childKeys, PageOf(child)->leftmost) &&
                 SetPageKeys(sibling, siblingKeys, siblingLeftmost) &&
                 SetPageKeys(parent, parentKeys, PageOf(parent)->leftmost);
            ok = ok && SaveIndexPage(siblingNumber, sibling);
            ReleaseIndexPage(&sibling);
        }
        ok = ok && SaveIndexPage(childNumber, child);
        ReleaseIndexPage(&child);
    } else {
        siblingNumber = ChildAt(parent, c - 1);
        if (!LoadIndexPage(siblingNumber, &sibling)) {
            ReleaseIndexPage(&child);
            return -1;
        }
        std::vector<IndexKey> leftKeys = PageKeys(sibling);
        IndexKey separator = parentKeys[size_t(c - 1)];
        separator.child = PageOf(child)->leftmost;
        int32_t u = int32_t(leftKeys.size());
        int32_t v = (u + 1 - half) / 2;
        if (v < 1) {
            leftKeys.push_back(separator);
            leftKeys.insert(leftKeys.end(), childKeys.begin(), childKeys.end());
            parentKeys.erase(parentKeys.begin() + (c - 1));
            ok = SetPageKeys(sibling, leftKeys, PageOf(sibling)->leftmost) &&
                 SetPageKeys(parent, parentKeys, PageOf(parent)->leftmost);
            FreeIndexPage(childNumber, &child);
            parentUnderflow = int32_t(parentKeys.size()) < half;
        } else {
            std::vector<IndexKey> moved(leftKeys.end() - (v - 1), leftKeys.end());
            moved.push_back(separator);
            moved.insert(moved.end(), childKeys.begin(), childKeys.end());
            IndexKey newSeparator = leftKeys[size_t(u - v)];
            int32_t childLeftmost = newSeparator.child;
            newSeparator.child = childNumber;
            parentKeys[size_t(c - 1)] = newSeparator;
            leftKeys.resize(size_t(u - v));
            ok = SetPageKeys(child, moved, childLeftmost) &&
                 SetPageKeys(sibling, leftKeys, PageOf(sibling)->leftmost) &&
                 SetPageKeys(parent, parentKeys, PageOf(parent)->leftmost);
            ok = ok && SaveIndexPage(childNumber, child);
            ReleaseIndexPage(&child);
        }
        ok = ok && SaveIndexPage(siblingNumber, sibling);
        ReleaseIndexPage(&sibling);
    }
    if (child) ReleaseIndexPage(&child);
    if (!ok) {
        FailIndexOperation(-108);
        return -1;
    }
    return parentUnderflow;
}

// Takes the largest key of the subtree into *largest; kUnderflow when the
// subtree's root page underflowed, kRemoved otherwise, kFailed on an error.
int TakeLargest(int32_t pageNumber, IndexKey* largest, int depth) {
    if (depth > kMaxTreeDepth) {
        FailIndexOperation(-10501);
        return kFailed;
    }
    Handle page = 0;
    if (!LoadIndexPage(pageNumber, &page)) return kFailed;
    int32_t count = PageOf(page)->count;
    if (count < 1) {
        ReleaseIndexPage(&page);
        FailIndexOperation(-10501);
        return kFailed;
    }
    int result;
    if (PageOf(page)->leftmost == -1) {
        GetIndexKey(page, int16_t(count), largest);
        RemovePageKey(page, int16_t(count));
        result = Underflows(page) ? kUnderflow : kRemoved;
    } else {
        result = TakeLargest(ChildAt(page, count), largest, depth + 1);
        if (result == kUnderflow) {
            result = AfterRepair(Repair(page, count));
        }
    }
    if (result != kFailed && !SaveIndexPage(pageNumber, page)) result = kFailed;
    ReleaseIndexPage(&page);
    return result;
}

int RemoveFrom(int32_t pageNumber, const TypedValue* value, int32_t record, int depth) {
    if (pageNumber == -1) return kAbsent;
    if (depth > kMaxTreeDepth) {
        FailIndexOperation(-10501);
        return kFailed;
    }
    Handle page = 0;
    if (!LoadIndexPage(pageNumber, &page)) return kFailed;
    int32_t lo, hi, mid;
    Halve(page, value, record, 1, true, &lo, &hi, &mid);
    int result;
    if (lo - hi >= 2) {
        int32_t leftChild = ChildAt(page, mid - 1);
        if (leftChild == -1) {
            RemovePageKey(page, int16_t(mid));
            result = Underflows(page) ? kUnderflow : kRemoved;
        } else {
            IndexKey largest;
            int taken = TakeLargest(leftChild, &largest, depth + 1);
            if (taken == kFailed) {
                result = kFailed;
            } else {
                IndexKey removed;
                GetIndexKey(page, int16_t(mid), &removed);
                largest.child = removed.child;
                if (!ReplacePageKey(page, int16_t(mid), &largest)) {
                    FailIndexOperation(-108);
                    result = kFailed;
                } else if (taken == kUnderflow) {
                    result = AfterRepair(Repair(page, mid - 1));
                } else {
                    result = kRemoved;
                }
            }
        }
    } else {
        result = RemoveFrom(ChildAt(page, hi), value, record, depth + 1);
        if (result == kUnderflow) {
            result = AfterRepair(Repair(page, hi));
        }
    }
    if ((result == kRemoved || result == kUnderflow) && !SaveIndexPage(pageNumber, page)) result = kFailed;
    ReleaseIndexPage(&page);
    return result;
}

} // namespace

// --- Page key helpers ---

std::vector<IndexKey> PageKeys(Handle page) {
    std::vector<IndexKey> keys(static_cast<size_t>(std::max<int16_t>(PageOf(page)->count, 0)));
    for (size_t i = 0; i < keys.size(); ++i) GetIndexKey(page, int16_t(i + 1), &keys[i]);
    return keys;
}

bool SetPageKeys(Handle page, const std::vector<IndexKey>& keys, int32_t leftmost) {
    uint8_t keyType = KeyTypeOf(page);
    int32_t used = 0;
    for (const IndexKey& key : keys) used += KeyEntrySizeOf(keyType, &key);
    if (keys.size() > 256 || !ResizeIndexPage(page, used)) return false;
    IndexPageHeader* header = PageOf(page);
    uint8_t* area = KeyAreaOf(page);
    int32_t at = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        header->offsets[i] = at;
        PackIndexKey(keyType, &keys[i], area + at);
        at += KeyEntrySizeOf(keyType, &keys[i]);
    }
    header->used = int16_t(used);
    header->count = int16_t(keys.size());
    header->leftmost = leftmost;
    header->modified = 1;
    return true;
}

bool InsertPageKey(Handle page, int16_t position, const IndexKey* key) {
    uint8_t keyType = KeyTypeOf(page);
    int32_t size = KeyEntrySizeOf(keyType, key);
    int32_t count = PageOf(page)->count;
    if (count >= 256 || !ResizeIndexPage(page, PageOf(page)->used + size)) return false;
    IndexPageHeader* header = PageOf(page);
    uint8_t* area = KeyAreaOf(page);
    int32_t used = header->used;
    int32_t at = position <= count ? header->offsets[position - 1] : used;
    std::memmove(area + at + size, area + at, size_t(used - at));
    // Every entry stored at or after the insertion point moves up. A page of
    // fixed-size keys filling its used bytes fills them again afterwards,
    // one more key long: the offsets from the position on are their places.
    if (KeyPlaces(header).fixed) {
        for (int32_t i = position - 1; i <= count; ++i) header->offsets[i] = i * size;
    } else {
        for (int32_t i = 0; i < count; ++i)
            if (header->offsets[i] >= at) header->offsets[i] += size;
        std::memmove(header->offsets + position, header->offsets + position - 1,
                     size_t(4 * (count - position + 1)));
    }
    header->offsets[position - 1] = at;
    PackIndexKey(keyType, key, area + at);
    header->used = int16_t(used + size);
    header->count = int16_t(count + 1);
    header->modified = 1;
    return true;
}

void RemovePageKey(Handle page, int16_t position) {
    IndexPageHeader* header = PageOf(page);
    uint8_t* area = KeyAreaOf(page);
    int32_t count = header->count, used = header->used;
    int32_t at = header->offsets[position - 1];
    int32_t size = KeyEntrySize(header->keyType, area + at);
    std::memmove(area + at, area + at + size, size_t(used - at - size));
    std::memmove(header->offsets + position - 1, header->offsets + position, size_t(4 * (count - position)));
    for (int32_t i = 0; i < count - 1; ++i)
        if (header->offsets[i] > at) header->offsets[i] -= size;
    header->used = int16_t(used - size);
    header->count = int16_t(count - 1);
    header->modified = 1;
}

bool ReplacePageKey(Handle page, int16_t position, const IndexKey* key) {
    RemovePageKey(page, position);
    return InsertPageKey(page, position, key);
}

// --- The operations ---

namespace {

// Enters the key in the tree at *root (a new root when the old one splits).
void InsertIntoTree(int32_t* root, const TypedValue* value, int32_t record) {
    IndexKey carry{};
    if (InsertInto(*root, value, record, &carry, 0) != kCarry) return;
    int32_t rootNumber = -1;
    Handle page = 0;
    if (!AllocateIndexPage(&rootNumber, &page)) return;
    bool ok = SetPageKeys(page, std::vector<IndexKey>{carry}, *root);
    if (!ok) FailIndexOperation(-108);
    ok = ok && SaveIndexPage(rootNumber, page);
    ReleaseIndexPage(&page);
    if (ok) *root = rootNumber;
}

// Removes the key from the tree at *root (an emptied root gives way to its
// only child).
void RemoveFromTree(int32_t* root, const TypedValue* value, int32_t record) {
    if (*root == -1) return;
    int32_t rootNumber = *root;
    if (RemoveFrom(rootNumber, value, record, 0) != kUnderflow) return;
    Handle page = 0;
    if (!LoadIndexPage(rootNumber, &page)) return;
    if (PageOf(page)->count == 0) {
        int32_t leftmost = PageOf(page)->leftmost;
        FreeIndexPage(rootNumber, &page);
        *root = leftmost;
    } else {
        ReleaseIndexPage(&page);
    }
}

// A transaction tree of the claimed index, changed on the process's copy.
template <typename Change> void ChangeTransactionTree(TransactionKeyTree tree, Change change) {
    int32_t root = -1;
    if (!GetTransactionKeyRoot(tree, &root)) return;
    TransactionCopy copy;
    change(&root);
    SetTransactionKeyRoot(tree, root);
}

bool InTransactionIndex() {
    int32_t root;
    return GetTransactionKeyRoot(TransactionKeyTree::Added, &root);
}

} // namespace

void InsertIndexKey(const TypedValue* value, int32_t record) {
    int16_t index = IndexContext()->indexNumber;
    // Nothing allocates before the root is read: the descriptor found here
    // is where it stays until then.
    IndexDescriptor* descriptor = GetIndexDescriptor(index);
    if (!descriptor) return;
    if (InTransactionIndex()) {
        // The committed tree stays as it is until the validation.
        if (record < kFirstTransactionRecord)
            ChangeTransactionTree(TransactionKeyTree::Removed,
                                  [&](int32_t* root) { RemoveFromTree(root, value, record); });
        ChangeTransactionTree(TransactionKeyTree::Added, [&](int32_t* root) { InsertIntoTree(root, value, record); });
        return;
    }
    if (SkippedForBuild(record)) return;
    int32_t root = descriptor->root;
    InsertIntoTree(&root, value, record);
    GetIndexDescriptor(index)->root = root;
}

void RemoveIndexKey(const TypedValue* value, int32_t record) {
    int16_t index = IndexContext()->indexNumber;
    // Nothing allocates before the root is read: the descriptor found here
    // is where it stays until then.
    IndexDescriptor* descriptor = GetIndexDescriptor(index);
    if (!descriptor) return;
    if (InTransactionIndex()) {
        if (record < kFirstTransactionRecord)
            ChangeTransactionTree(TransactionKeyTree::Removed,
                                  [&](int32_t* root) { InsertIntoTree(root, value, record); });
        ChangeTransactionTree(TransactionKeyTree::Added, [&](int32_t* root) { RemoveFromTree(root, value, record); });
        return;
    }
    if (SkippedForBuild(record)) return;
    int32_t root = descriptor->root;
    RemoveFromTree(&root, value, record);
    GetIndexDescriptor(index)->root = root;
}

namespace {

// The first key of the tree in key order that matches the value (exact or
// not) and that accept takes; false when there is none.
bool FindFirst(int32_t pageNumber, const TypedValue* value, uint8_t exact,
               const std::function<bool(const IndexKey&)>& accept, IndexKey* found, int depth) {
    if (pageNumber == -1) return false;
    if (depth > kMaxTreeDepth) {
        FailIndexOperation(-10501);
        return false;
    }
    Handle page = 0;
    if (!LoadIndexPage(pageNumber, &page)) return false;
    int32_t count = PageOf(page)->count;
    bool result = false, done = false;
    for (int32_t i = 1; i <= count && !done; ++i) {
        IndexKey key;
        GetIndexKey(page, int16_t(i), &key);
        int16_t r = CompareValueWithIndexKey(value, &key, -1, exact);
        if (r == 1) continue;
        result = FindFirst(ChildAt(page, i - 1), value, exact, accept, found, depth + 1);
        if (result || r == 2) done = true;
        else if (accept(key)) *found = key, result = done = true;
    }
    if (!done) result = FindFirst(ChildAt(page, count), value, exact, accept, found, depth + 1);
    ReleaseIndexPage(&page);
    return result;
}

bool DescendToMatch(int32_t pageNumber, const TypedValue* value, IndexKey* found) {
    for (int depth = 0; pageNumber != -1; ++depth) {
        if (depth > kMaxTreeDepth) {
            FailIndexOperation(-10501);
            return false;
        }
        Handle page = 0;
        if (!LoadIndexPage(pageNumber, &page)) return false;
        int32_t lo, hi, mid;
        Halve(page, value, -1, 0, true, &lo, &hi, &mid);
        if (lo - hi >= 2) {
            GetIndexKey(page, int16_t(mid), found);
            ReleaseIndexPage(&page);
            return true;
        }
        pageNumber = ChildAt(page, hi);
        ReleaseIndexPage(&page);
    }
    return false;
}

// True when the tree holds the key (value, record) itself.
bool TreeHoldsKey(int32_t pageNumber, const TypedValue* value, int32_t record) {
    for (int depth = 0; pageNumber != -1; ++depth) {
        if (depth > kMaxTreeDepth) return false;
        Handle page = 0;
        if (!LoadIndexPage(pageNumber, &page)) return false;
        int32_t lo, hi, mid;
        Halve(page, value, record, 1, true, &lo, &hi, &mid);
        if (lo - hi >= 2) {
            ReleaseIndexPage(&page);
            return true;
        }
        pageNumber = ChildAt(page, hi);
        ReleaseIndexPage(&page);
    }
    return false;
}

// The committed key is still the record's in the transaction: the
// transaction did not remove it.
bool NotRemovedInTransaction(const IndexKey& key) {
    int32_t removed = -1;
    if (!GetTransactionKeyRoot(TransactionKeyTree::Removed, &removed) || removed == -1) return true;
    TypedValue value{};
    IndexKeyToValue(IndexContext()->keyType, &key, &value);
    TransactionCopy copy;
    return !TreeHoldsKey(removed, &value, key.record);
}

// The first matching key: in a transaction a committed one the transaction
// did not remove, else one the transaction added.
bool FindInIndex(const TypedValue* value, uint8_t exact, const std::function<bool(const IndexKey&)>& accept,
                 IndexKey* found) {
    const IndexDescriptor* descriptor = GetIndexDescriptor(IndexContext()->indexNumber);
    if (!descriptor) return false;
    int32_t committed = descriptor->root;
    int32_t added = -1;
    if (!GetTransactionKeyRoot(TransactionKeyTree::Added, &added))
        return FindFirst(committed, value, exact, accept, found, 0);
    auto committedAccept = [&](const IndexKey& key) { return accept(key) && NotRemovedInTransaction(key); };
    if (FindFirst(committed, value, exact, committedAccept, found, 0)) return true;
    TransactionCopy copy;
    return FindFirst(added, value, exact, accept, found, 0);
}

} // namespace

int32_t FindRecordByKey(TypedValue* value, int16_t index, uint8_t copyBack) {
    (void)index;
    IndexKey key;
    if (!InTransactionIndex()) {
        // Outside a transaction the first matching key met on the way down.
        const IndexDescriptor* descriptor = GetIndexDescriptor(IndexContext()->indexNumber);
        if (!descriptor || !DescendToMatch(descriptor->root, value, &key)) return -1;
    } else if (!FindInIndex(value, 0, [](const IndexKey&) { return true; }, &key)) {
        return -1;
    }
    if (copyBack && value->type == 0) std::memcpy(value->payload, key.alpha, size_t(key.alpha[0]) + 1);
    return key.record;
}

int32_t FindExactRecordByKey(const TypedValue* value, int32_t exclude) {
    IndexKey key;
    if (!FindInIndex(value, 1, [&](const IndexKey& k) { return k.record != exclude; }, &key)) return -1;
    return key.record;
}
