/*
 * Stores items of one fixed size packed in a single relocatable handle, numbered from 1, with 0
 * meaning no item. Reading copies the item into a buffer of the list, so the answer outlives the
 * lock but not the next read. For direct access, LockItems must come before ItemAddress and
 * UnlockItems after it; the storage does not grow through EnsureRoom in between. The iterator
 * keeps only a position and reads through the list.
 */
#include "framework/foundation/HandleItemList.h"

#include "framework/foundation/Bytes.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"

namespace {

HandleManager* Manager() {
    return GetHandleManager();
}

} // namespace

HandleItemList::HandleItemList(int32_t itemSize)
    : items_(Manager()->NewEmptyHandle()), itemSize_(itemSize) {}

HandleItemList::HandleItemList(const HandleItemList& other)
    : ValueCollection(other.tag_), items_(Manager()->DuplicateHandle(other.items_)),
      count_(other.count_), reserved_(other.reserved_), capacity_(other.capacity_),
      itemSize_(other.itemSize_) {
    unique_ = other.unique_;
    // Without a duplicate the copy becomes an empty list; count and capacity must then be 0 to
    // match the empty handle.
    if (!items_) {
        items_ = Manager()->NewEmptyHandle();
        count_ = capacity_ = 0;
    }
}

HandleItemList& HandleItemList::operator=(const HandleItemList& other) {
    // Assigning a list to itself would otherwise dispose of the very handle that is to be
    // duplicated.
    if (this == &other) return *this;
    UnlockItems();
    Manager()->DisposeHandle(items_);
    items_ = Manager()->DuplicateHandle(other.items_);
    count_ = other.count_;
    reserved_ = other.reserved_;
    capacity_ = other.capacity_;
    itemSize_ = other.itemSize_;
    unique_ = other.unique_;
    if (!items_) {
        items_ = Manager()->NewEmptyHandle();
        count_ = capacity_ = 0;
    }
    return *this;
}

HandleItemList::~HandleItemList() {
    if (items_) {
        UnlockItems();
        Manager()->SetHandleSize(items_, 0);
        Manager()->DisposeHandle(items_);
    }
    count_ = reserved_ = capacity_ = 0;
}

// Callers get zeroed bytes instead of null, so an answer can be read without a test. An item that
// is itself all zero looks the same.
const void* HandleItemList::EmptyItem() {
    FillBytes(answer_, sizeof answer_, 0);
    return answer_;
}

const void* HandleItemList::Answer(const void* item) {
    // Clearing the whole buffer leaves zeros behind a short item: after a 4-byte item, the bytes
    // from the fifth on are 0.
    FillBytes(answer_, sizeof answer_, 0);
    MoveBytes(item, answer_, itemSize_);
    return answer_;
}

// Locks are not counted here: one UnlockItems ends the access, and addresses from ItemAddress are
// void from then on.
void HandleItemList::LockItems() {
    locked_ = static_cast<uint8_t*>(Manager()->LockHandle(items_));
}

void HandleItemList::UnlockItems() {
    if (!locked_) return;
    Manager()->UnlockHandle(items_);
    locked_ = nullptr;
}

void* HandleItemList::ItemAddress(int32_t n) {
    if (!locked_ || n < 1 || n > count_) return nullptr;
    return locked_ + int64_t(n - 1) * itemSize_;
}

bool HandleItemList::EnsureRoom(int32_t n) {
    if (capacity_ >= n) return true;
    // Ten spare items save a resize at each insertion: asking for 20 makes room for 30. The 64-bit
    // product lets the limit be tested before it is narrowed.
    int64_t bytes = (int64_t(n) + 10) * itemSize_;
    // Refused while locked, because growing may move the block and leave locked_ pointing at the
    // old place.
    if (locked_ || bytes > INT32_MAX || !Manager()->SetHandleSize(items_, int32_t(bytes))) return false;
    capacity_ = n + 10;
    return true;
}

// The item lands at position n itself, and later ones move up. Success answers the new count, not
// the position: inserting at 2 in a list of three gives 4. A list with unique_ set adds no equal
// item and answers the position of the existing one.
int32_t HandleItemList::InsertAfter(const void* item, int32_t n) {
    if (unique_) {
        if (int32_t existing = IndexOf(item)) return existing;
    }
    // Positions outside the list are brought to its ends: with three items, 9 becomes 4 and
    // appends, 0 becomes 1 and inserts in front.
    if (n > count_ + 1) n = count_ + 1;
    if (n < 1) n = 1;
    if (capacity_ < count_ + 1) {
        int64_t bytes = (int64_t(count_) + 11) * itemSize_;
        if (bytes > INT32_MAX || !Manager()->SetHandleSize(items_, int32_t(bytes)))
            return Manager()->GetLastError() != 0 ? -Manager()->GetLastError() : -1;
        capacity_ = count_ + 11;
    }
    auto* base = static_cast<uint8_t*>(Manager()->LockHandle(items_));
    uint8_t* at = base + int64_t(n - 1) * itemSize_;
    // Opens the gap before the item is written. With four items and n = 2, three items move up;
    // source and target overlap, so MoveBytes has to cope with that.
    MoveBytes(at, at + itemSize_, (count_ - n + 1) * itemSize_);
    MoveBytes(item, at, itemSize_);
    Manager()->UnlockHandle(items_);
    return ++count_;
}

// Each call refills the same buffer, so a caller who needs two items at once must copy the first.
const void* HandleItemList::GetAt(int32_t n) {
    if (n < 1 || n > count_) return EmptyItem();
    auto* base = static_cast<uint8_t*>(Manager()->LockHandle(items_));
    const void* answer = Answer(base + int64_t(n - 1) * itemSize_);
    Manager()->UnlockHandle(items_);
    return answer;
}

void HandleItemList::SetAt(const void* item, int32_t n) {
    if (n < 1 || n > count_) return;
    auto* base = static_cast<uint8_t*>(Manager()->LockHandle(items_));
    MoveBytes(item, base + int64_t(n - 1) * itemSize_, itemSize_);
    Manager()->UnlockHandle(items_);
}

void HandleItemList::RemoveAt(int32_t n, bool keep) {
    if (n < 1 || n > count_) return;
    // The item is disposed of while still in the list, before the gap closes over it; keep leaves
    // that to the caller.
    if (!keep) DisposeItem(GetAt(n));
    auto* base = static_cast<uint8_t*>(Manager()->LockHandle(items_));
    uint8_t* at = base + int64_t(n - 1) * itemSize_;
    // Removing 2 of five items moves three down. The capacity stays, so a later insertion can use
    // the room.
    MoveBytes(at + itemSize_, at, (count_ - n) * itemSize_);
    Manager()->UnlockHandle(items_);
    --count_;
}

void HandleItemList::RemoveAll(bool keep) {
    if (!keep)
        for (int32_t n = count_; n >= 1; --n)
            DisposeItem(GetAt(n));
    // Any lock is dropped before the block shrinks. With the capacity back at 0, the next
    // insertion sizes the handle anew.
    UnlockItems();
    Manager()->SetHandleSize(items_, 0);
    count_ = reserved_ = capacity_ = 0;
}

// The caller owns the iterator. A position outside the list gives one that stands on no item.
ListIterator* HandleItemList::NewListIterator(int32_t n) {
    auto* iterator = new HandleItemListIterator(this);
    iterator->MoveTo(n);
    return iterator;
}

// Compares raw bytes, so any padding inside an item must be filled alike for two items to be
// equal.
bool HandleItemList::CompareItems(const void* a, const void* b) {
    return EqualBytes(a, b, itemSize_);
}

// Answers the first match when there are duplicates, and 0 when there is none.
int32_t HandleItemList::IndexOf(const void* item) {
    if (count_ == 0) return 0;
    // The item may be our own answer buffer: compare against a copy.
    alignas(8) uint8_t key[16] = {};
    // The key holds 16 bytes, which is the largest item size this search can take.
    MoveBytes(item, key, itemSize_);
    auto* base = static_cast<uint8_t*>(Manager()->LockHandle(items_));
    int32_t found = 0;
    for (int32_t n = 1; n <= count_ && !found; ++n)
        if (CompareItems(key, base + int64_t(n - 1) * itemSize_)) found = n;
    Manager()->UnlockHandle(items_);
    return found;
}

const void* HandleItemList::Find(const void* item) {
    int32_t n = IndexOf(item);
    return n ? GetAt(n) : EmptyItem();
}

Iterator* HandleItemList::NewIterator() {
    return new ListIteratorImpl(this);
}

// --- The list iterator -------------------------------------------------------

void HandleItemListIterator::Reset(ValueCollection* list) {
    // The list must really be a HandleItemList, as the cast is not checked. Position -1 means not
    // started, 0 on no item, and 1 up to the count an item. Removing an item does not adjust the
    // position, so the next one slides under it.
    list_ = static_cast<HandleItemList*>(list);
    position_ = -1;
}

const void* HandleItemListIterator::Empty() {
    FillBytes(empty_, sizeof empty_, 0);
    return empty_;
}

// With two items, a new iterator gives 1, then 2, then the empty item, and stays at 0 until it is
// moved. The count is read at each call, so items appended during the walk are reached too.
const void* HandleItemListIterator::Next() {
    if (!list_) return Empty();
    if (position_ == -1) return First();
    if (position_ >= 1 && position_ < list_->GetCount()) return list_->GetAt(++position_);
    position_ = 0;
    return Empty();
}

// On an iterator not yet started this also moves to the first item.
const void* HandleItemListIterator::Current() {
    if (!list_) return Empty();
    if (position_ == -1) return First();
    if (position_ >= 1 && position_ <= list_->GetCount()) return list_->GetAt(position_);
    return Empty();
}

// Not started means beginning from the end. Stepping back from item 1 leaves position 0, from
// which neither direction goes on.
const void* HandleItemListIterator::Previous() {
    if (!list_) return Empty();
    if (position_ == -1) return Last();
    if (position_ > 1) return list_->GetAt(--position_);
    position_ = 0;
    return Empty();
}

const void* HandleItemListIterator::First() {
    if (list_ && list_->GetCount() > 0) {
        position_ = 1;
        return list_->GetAt(1);
    }
    position_ = 0;
    return Empty();
}

const void* HandleItemListIterator::Last() {
    if (!list_) return Empty();
    // An empty list gives position 0, for which GetAt answers the empty item.
    position_ = list_->GetCount();
    return list_->GetAt(position_);
}

const void* HandleItemListIterator::FindMatching(const void* key) {
    if (!list_) return Empty();
    // IndexOf has finished with the key before GetAt refills the buffer, so the key may be an
    // earlier answer of the list. No match leaves position 0.
    position_ = list_->IndexOf(key);
    return list_->GetAt(position_);
}

void HandleItemListIterator::MoveTo(int32_t n) {
    int32_t count = list_ ? list_->GetCount() : 0;
    // With five items, 3 is taken as it is, -1 rewinds to not started, and 6 or -2 become 0.
    position_ = (n == -1 || (n >= 0 && n <= count)) ? n : 0;
}
