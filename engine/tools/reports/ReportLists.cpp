/*
 * Stores pairs of 32-bit words and finds them by binary search. Add and IndexOf follow the virtual
 * Compare, and FindByKey follows CompareKey, so a derived list must make both agree on one order,
 * as SylkIdList does with the first word. Positions count from 1, which leaves 0 free to mean not
 * found or not added.
 */
#include "engine/tools/reports/ReportLists.h"

#include "engine/util/memory/MemoryWrappers.h"
#include "framework/foundation/PointerLists.h"

#include <cstring>

ListIterator* ReportItemList::NewListIterator(int32_t n) {
    auto* iterator = new PointerListIterator(this);
    iterator->MoveTo(n);
    return iterator;
}

// The pair is copied out, so it stays good when the list's block moves or grows.
ReportPair ReportItemList::PairAt(int32_t n) {
    ReportPair pair;
    std::memcpy(&pair, GetAt(n), sizeof pair);
    return pair;
}

int32_t ReportColumnList::Compare(const void*, const void*) { return 0; }

// A value outside -1 to 1 makes FindByKey stop at once and answer 0.
int32_t ReportColumnList::CompareKey(const void*, int32_t) { return -1000; }

int32_t ReportColumnList::IndexOf(const void* item) {
    ReportPair key;
    std::memcpy(&key, item, sizeof key);
    int32_t low = 1, high = count_;
    while (low <= high) {
        int32_t middle = (low + high) / 2;
        ReportPair at = PairAt(middle);
        int32_t order = Compare(&at, &key);
        if (order == 0) return middle;
        if (order < 0) low = middle + 1;
        else high = middle - 1;
    }
    return 0;
}

int32_t ReportColumnList::FindByKey(int32_t key) {
    int32_t low = 1, high = count_;
    while (low <= high) {
        int32_t middle = (low + high) / 2;
        ReportPair at = PairAt(middle);
        int32_t order = CompareKey(&at, key);
        if (order == 0) return middle;
        if (order == -1) low = middle + 1;
        else if (order == 1) high = middle - 1;
        else return 0;
    }
    return 0;
}

int32_t ReportColumnList::Add(const void* item) {
    ReportPair element;
    std::memcpy(&element, item, sizeof element);
    if (unique_)
        if (int32_t existing = IndexOf(&element)) return existing;
    // The place: past every smaller element, before the first larger one.
    int32_t low = 0, high = count_ - 1, place = count_;
    // Here place counts from 0. For 25 among 10, 20, 30 it starts at 3; 20 is smaller and sets it
    // to 2, 30 is larger and leaves it there, so a successful Add answers position 3.
    while (low <= high) {
        int32_t middle = (low + high) / 2;
        ReportPair at = PairAt(middle + 1);
        int32_t order = Compare(&at, &element);
        if (order == 0) {
            place = middle;
            break;
        }
        if (order < 0) {
            low = middle + 1;
            place = middle + 1;
        } else {
            high = middle - 1;
            place = place < middle ? place : middle;
        }
    }
    // The unique test is done: the insertion itself must not repeat it.
    const uint8_t unique = unique_;
    unique_ = 0;
    int32_t count = InsertAfter(&element, place + 1);
    unique_ = unique;
    return count > 0 ? place + 1 : 0;
}

// Only the first word counts, so two pairs with one key are equal whatever their numbers.
int32_t SylkIdList::Compare(const void* a, const void* b) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : x > y ? 1 : 0;
}

int32_t SylkIdList::CompareKey(const void* element, int32_t key) {
    int32_t x;
    std::memcpy(&x, element, 4);
    return x < key ? -1 : x > key ? 1 : 0;
}

ReportAreaHelper::~ReportAreaHelper() {
    if (handle) DisposeHandleChecked(handle);
    handle = 0;
}
