/*
 * Implements a growable array of fixed-size elements, numbered from one and stored back to back in
 * a memory handle. Growth and shrinkage go through SetCount, which keeps its old count when memory
 * can't be had, so callers compare the count afterwards. OpenGap and DeleteRange shift elements
 * with MoveElements, and the typed appenders share one template. Arrays may be linked into a group
 * that acts like the columns of a table: appending can extend all members, and sorting one
 * reorders the others by the same permutation. Element addresses hold only between Lock and
 * Unlock.
 */
#include "framework/foundation/DynamicArray.h"

#include "framework/foundation/Bytes.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/LinkedList.h"
#include "framework/foundation/Stream.h"

#include <cstring>
#include <utility>

namespace {

HandleManager* Manager() {
    return GetHandleManager();
}

// The members of a linked group other than the array itself.
template <typename Visit> void ForOtherMembers(ListCollection* group, DynamicArray* self, Visit visit) {
    if (!group) return;
    // The next cell is read after visit returns, so visit must not remove members from the group.
    for (LinkedList::Cell* cell = group->FirstCell(); cell; cell = cell->next) {
        auto* member = reinterpret_cast<DynamicArray*>(cell->item);
        if (member != self) visit(member);
    }
}

} // namespace

DynamicArray::DynamicArray(int32_t elementSize)
    : Collection(-1), elementSize_(elementSize), elements_(Manager()->NewHandleClear(0, 0)) {}

// The current index starts at the last element instead of following other's, and the group link
// isn't taken over. If the handle can't be duplicated, the result is an empty array with a handle
// of its own.
DynamicArray::DynamicArray(const DynamicArray& other)
    : Collection(-1), header_(other.header_), elementSize_(other.elementSize_),
      capacity_(other.capacity_), count_(other.count_), current_(other.count_),
      elements_(Manager()->DuplicateHandle(other.elements_)), sorted_(other.sorted_) {
    if (!elements_) {
        elements_ = Manager()->NewHandleClear(0, 0);
        capacity_ = count_ = current_ = 0;
    }
}

DynamicArray::~DynamicArray() {
    // Leaves the group first, so that no other member goes on visiting a destroyed array.
    LinkWith(nullptr);
    Manager()->DisposeHandle(elements_);
}

uint8_t* DynamicArray::Lock() {
    return static_cast<uint8_t*>(Manager()->LockHandle(elements_));
}

void DynamicArray::Unlock() {
    Manager()->UnlockHandle(elements_);
}

void DynamicArray::ReadAt(int32_t index, void* out) {
    MoveBytes(Address(Lock(), index), out, elementSize_);
    Unlock();
}

void DynamicArray::WriteAt(int32_t index, const void* value) {
    MoveBytes(value, Address(Lock(), index), elementSize_);
    Unlock();
}

void DynamicArray::ZeroElements(uint8_t* base, int32_t from, int32_t to) {
    // Both ends are included, and to below from means an empty range.
    if (to >= from) FillBytes(Address(base, from), (to - from + 1) * elementSize_, 0);
}

void DynamicArray::ExchangeElements(uint8_t* base, int32_t a, int32_t b) {
    // One element must fit in this buffer, so elementSize_ may not exceed 256 for arrays that are
    // sorted or reversed.
    uint8_t buffer[256];
    uint8_t* pa = Address(base, a);
    uint8_t* pb = Address(base, b);
    std::memcpy(buffer, pa, size_t(elementSize_));
    std::memcpy(pa, pb, size_t(elementSize_));
    std::memcpy(pb, buffer, size_t(elementSize_));
}

void DynamicArray::SetCount(int32_t n, bool exact) {
    if (n < 0) n = 0;
    // An unchanged count returns before the capacity is looked at, so exact doesn't trim spare
    // room in that case.
    if (n == count_) return;
    if (n > capacity_ || exact) {
        int32_t capacity = CapacityFor(n);
        // Computed in 64 bits so that a huge count is refused here instead of wrapping to a small
        // size. Count and capacity are unchanged on this return.
        int64_t bytes = BytesFor(capacity);
        if (bytes > INT32_MAX || !Manager()->SetHandleSize(elements_, int32_t(bytes))) return;
        capacity_ = capacity;
    }
    // Elements coming into the count are zero, whatever the kept allocation held.
    if (n > count_) {
        ZeroElements(Lock(), count_ + 1, n);
        Unlock();
    }
    count_ = n;
    if (current_ > n) current_ = n;
}

bool DynamicArray::ResolveIndex(int32_t* index) const {
    // -1 stands for the current element. After a failure the index is -1 as well, so the result
    // must be tested before the index is used again.
    if (*index == -1) *index = current_;
    if (*index < 1 || *index > count_) {
        *index = -1;
        return false;
    }
    return true;
}

void DynamicArray::SetCurrentIndex(int32_t n) {
    current_ = n < 0 ? 0 : n > count_ ? count_ : n;
}

void DynamicArray::MoveElements(int32_t from, int32_t to, int32_t n) {
    if (from < 1 || to < 1 || from > count_ || to > count_ || from == to || n < 1) return;
    // The moved run may reach past the count but not past the capacity; the sums are 64-bit so
    // they can't overflow.
    if (int64_t(to) - 1 + n > capacity_ || int64_t(from) - 1 + n > capacity_) return;
    uint8_t* base = Lock();
    MoveBytes(Address(base, from), Address(base, to), n * elementSize_);
    // Clears just the vacated places that the moved run doesn't cover. Moving 3 elements from 2 to
    // 4 fills 4 to 6 and clears 2 to 3; moving 3 from 4 to 2 fills 2 to 4 and clears 5 to 6.
    if (to > from) ZeroElements(base, from, (to < from + n ? to : from + n) - 1);
    else ZeroElements(base, (to + n > from ? to + n : from), from + n - 1);
    Unlock();
}

void DynamicArray::OpenGap(int32_t at, int32_t n, bool keepOrder) {
    if (n < 1) return;
    int32_t old = count_;
    // The count grows first because MoveElements rejects a target beyond it. An unchanged count
    // means that the growth failed and nothing may be shifted.
    SetCount(count_ + n, false);
    if (count_ == old) return;
    // With 5 elements, a gap of 2 at 3 moves elements 3 to 5 up to 5 to 7 and leaves 3 and 4 zero.
    // At old + 1 there is nothing to shift.
    if (at >= 1 && at <= old) MoveElements(at, at + n, old - at + 1);
    if (sorted_ && !keepOrder) Sort(false);
}

void DynamicArray::DeleteRange(int32_t at, int32_t n) {
    if (at < 1 || at > count_ || n < 1) return;
    // A range running past the end is cut: with 6 elements, deleting 4 from index 5 deletes 2.
    if (n > count_ - at + 1) n = count_ - at + 1;
    // Must come before the move, which overwrites these elements.
    DisposeElements(at, n);
    if (at + n <= count_) MoveElements(at + n, at, count_ - at - n + 1);
    SetCount(count_ - n, true);
}

template <typename Store> int32_t DynamicArray::Append(bool alsoLinked, Store store) {
    int32_t kept = current_;
    // The new element is the current one while store runs; the caller's current index is put back
    // afterwards.
    current_ = count_ + 1;
    int32_t index = current_;
    // Keeps the order even in a sorted array, since sorting now could carry the still-zero element
    // away from index before store fills it.
    OpenGap(count_ + 1, 1, true);
    // The other members get a zero element at the same index, which keeps the rows of the group
    // aligned.
    if (alsoLinked) ForOtherMembers(linked_, this, [&](DynamicArray* m) { m->OpenGap(index, 1, true); });
    store(index);
    current_ = kept > count_ ? count_ : kept;
    return index;
}

// The typed appenders differ in the setter they pass; it runs after the gap is open and writes to
// the new index in this array alone.
int32_t DynamicArray::AppendBoolean(uint8_t value, bool alsoLinked) {
    return Append(alsoLinked, [&](int32_t i) { SetBoolean(value, i); });
}
int32_t DynamicArray::AppendShort(int16_t value, bool alsoLinked) {
    return Append(alsoLinked, [&](int32_t i) { SetShort(value, i); });
}
int32_t DynamicArray::AppendLong(int32_t value, bool alsoLinked) {
    return Append(alsoLinked, [&](int32_t i) { SetLong(value, i); });
}
int32_t DynamicArray::AppendReal(double value, bool alsoLinked) {
    return Append(alsoLinked, [&](int32_t i) { SetReal(value, i); });
}
int32_t DynamicArray::AppendTime(int32_t seconds, bool alsoLinked) {
    return Append(alsoLinked, [&](int32_t i) { SetTime(seconds, i); });
}
int32_t DynamicArray::AppendDate(const DateTriple& date, bool alsoLinked) {
    return Append(alsoLinked, [&](int32_t i) { SetDate(date, i); });
}
int32_t DynamicArray::AppendConverted(DataObject* value, bool alsoLinked) {
    return Append(alsoLinked, [&](int32_t i) { ConvertFrom(value, i); });
}
int32_t DynamicArray::AppendString(StringObject* string, bool alsoLinked) {
    return Append(alsoLinked, [&](int32_t i) { SetFromString(string, i); });
}

void DynamicArray::SetSorted(bool flag) {
    bool was = sorted_ != 0;
    sorted_ = flag ? 1 : 0;
    // Sorts on the change from off to on. Setting the flag again doesn't sort again, and clearing
    // it leaves the order as it is.
    if (flag && !was) Sort(false);
}

// --- Sorting -------------------------------------------------------------------

void DynamicArray::SortStore(uint8_t* base, int32_t* permutation, bool descending) {
    int32_t direction = descending ? -1 : 1;
    QuickSort([&](int32_t a, int32_t b) { return CompareElements(Address(base, a), Address(base, b)) * direction < 0; },
              [&](int32_t a, int32_t b) {
                  ExchangeElements(base, a, b);
                  // Swapped in step with the elements, so each slot ends up holding the old
                  // zero-based position of the element now there.
                  if (permutation) std::swap(permutation[a - 1], permutation[b - 1]);
              });
}

void DynamicArray::Sort(bool descending) {
    if (count_ < 2) return;
    bool permuteGroup = false;
    if (linked_) {
        bool equal = true;
        ForOtherMembers(linked_, this, [&](DynamicArray* m) { equal = equal && m->count_ == count_; });
        // One permutation can't fit members of different lengths, so the whole sort is skipped.
        if (!equal) return;
        permuteGroup = linked_->GetCount() > 1;
    }
    int32_t* permutation = nullptr;
    if (permuteGroup) {
        permutation = static_cast<int32_t*>(Manager()->NewPointer(count_ * int32_t(sizeof(int32_t))));
        // Without the permutation the others couldn't follow, so this array stays unsorted too.
        if (!permutation) return;
        for (int32_t i = 0; i < count_; ++i)
            permutation[i] = i;
    }
    SortStore(Lock(), permutation, descending);
    Unlock();
    if (permutation) {
        // For 30, 10, 20 sorted ascending the permutation is 1, 2, 0: each other member moves its
        // second element first, its third second and its first last.
        ForOtherMembers(linked_, this, [&](DynamicArray* m) { m->Permute(permutation); });
        Manager()->DisposePointer(permutation);
    }
}

void DynamicArray::Reverse() {
    uint8_t* base = Lock();
    // Swaps pairs from the ends inwards; with 5 elements, 1 with 5 and 2 with 4, and the middle
    // one stays. Linked members aren't reversed along with it.
    for (int32_t i = 1; i <= count_ / 2; ++i)
        ExchangeElements(base, i, count_ + 1 - i);
    Unlock();
}

void DynamicArray::Permute(const int32_t* order) {
    if (count_ < 1 || elementSize_ < 1) return;
    int32_t bytes = count_ * elementSize_;
    // Reads come from a copy because a place may be overwritten before its old element is needed
    // elsewhere.
    auto* copy = static_cast<uint8_t*>(Manager()->NewPointer(bytes));
    if (!copy) return;
    uint8_t* base = Lock();
    std::memcpy(copy, Address(base, 1), size_t(bytes));
    // order must hold count_ zero-based positions, which Sort ensures by comparing the counts. An
    // entry out of range leaves its place unchanged.
    for (int32_t i = 0; i < count_; ++i)
        if (order[i] >= 0 && order[i] < count_)
            std::memcpy(Address(base, i + 1), copy + int64_t(order[i]) * elementSize_, size_t(elementSize_));
    Unlock();
    Manager()->DisposePointer(copy);
}

void DynamicArray::CopyFrom(DynamicArray* other) {
    if (other == this) return;
    DisposeElements(1, count_);
    Handle copy = Manager()->DuplicateHandle(other->elements_);
    if (!copy) return;
    header_ = other->header_;
    elementSize_ = other->elementSize_;
    capacity_ = other->capacity_;
    count_ = other->count_;
    current_ = other->current_;
    Manager()->DisposeHandle(elements_);
    elements_ = copy;
    // Comes last, when the new handle and count are in place, so it works on this array's copies
    // and not on other's elements. The sorted flag and group link stay this array's own.
    DuplicateElements();
}

// --- Linked groups ---------------------------------------------------------------

void DynamicArray::LinkWith(DynamicArray* other) {
    // Leaves the present group before joining another, so an array is in one group at a time; a
    // null other just leaves.
    if (linked_) {
        ListCollection* group = linked_;
        intptr_t self = reinterpret_cast<intptr_t>(this);
        group->Remove(&self, true);
        linked_ = nullptr;
        // A group of one has no purpose, so the last member is unlinked and the shared list
        // deleted. If other was that member, the code below starts a new group for the two.
        if (group->GetCount() <= 1) {
            if (group->GetCount() == 1) reinterpret_cast<DynamicArray*>(group->ValueAt(1))->linked_ = nullptr;
            group->RemoveAll(true);
            delete group;
        }
    }
    if (!other || other == this) return;
    if (!other->linked_) {
        other->linked_ = new ListCollection;
        other->linked_->AddLastValue(reinterpret_cast<intptr_t>(other));
    }
    linked_ = other->linked_;
    linked_->AddLastValue(reinterpret_cast<intptr_t>(this));
}

// --- Reading a stream form ----------------------------------------------------------

int32_t ReadStreamCount(Stream* stream) {
    // Returned unchecked; SizeForRead tests the stream's error and the range before the count is
    // used.
    return stream->ReadLong();
}

bool DynamicArray::SizeForRead(Stream* stream, int32_t count, int64_t bytes, int32_t* result) {
    *result = stream->GetError();
    // Checked first, since a count from a failed read means nothing. This exit leaves the array as
    // it was, while the later failures empty it.
    if (*result != 0) return false;
    // A damaged count must not size the store, nor the read overrun it.
    if (count < 0 || !stream->HasBytesLeft(bytes)) {
        SetCount(0, true);
        *result = stream->GetError() != 0 ? stream->GetError() : kStreamEndOfData;
        return false;
    }
    SetCount(count, false);
    // SetCount reports nothing itself, so a differing count is the sign that memory ran out.
    if (count_ != count) {
        SetCount(0, true);
        // The fallback code covers a manager that recorded no error, so a false answer always
        // comes with a nonzero result.
        int32_t error = Manager()->GetLastError();
        *result = error != 0 ? error : kStreamNoMemory;
        return false;
    }
    return true;
}
