// The report writers' lists: 8-byte elements (pairs of 32-bit words) side
// by side in one relocatable handle, 1-based, the null element (all bytes
// 0) outside 1..count. They are HandleItemLists (framework/foundation) of
// item size 8: an insertion that finds the handle full grows it to the
// needed count + 10, a failed resize refuses it (answering 0 or less), and
// positions outside the list are clamped (InsertAfter) or ignored. Lists of
// pointers are the framework's GenericPtrList and ObjectPtrList
// (PointerLists.h).
//
// Iterators (NewListIterator) are the pointer lists' PointerListIterator:
// -1 before the start; Next after the last element gives the null element
// at position 0 and the Next after that the first again; Current at any
// position from 1 to the count gives the element there.
//
// ReportColumnList keeps its elements sorted by its Compare: Add inserts at
// the sorted place (a binary search), SetAt adds instead of overwriting,
// IndexOf is a binary search, FindByKey finds an element by its key, and
// with the unique flag (SetUnique) an add of an element the search finds
// answers that element's position.
#pragma once

#include "framework/foundation/HandleItemList.h"
#include "framework/foundation/RootObject.h"

// A pair of 32-bit words: a row range (first, last) or an id (key, number).
struct ReportPair {
    int32_t first;
    int32_t second;
};
static_assert(sizeof(ReportPair) == 8, "the lists' elements are 8 bytes");

class ReportItemList : public HandleItemList {
public:
    ReportItemList() : HandleItemList(int32_t(sizeof(ReportPair))) {}
    ListIterator* NewListIterator(int32_t n) override;
    // The pair at a position (the null pair outside the list).
    ReportPair PairAt(int32_t n);
    int32_t AddPair(ReportPair pair) { return Add(&pair); }
};

// The rows of spreadsheet detail lines of one break level (first, last).
class RowRangeList : public ReportItemList {};

class ReportList : public ReportItemList {};

class ReportColumnList : public ReportList {
public:
    int32_t Add(const void* item) override;
    void SetAt(const void* item, int32_t) override { Add(item); }
    int32_t IndexOf(const void* item) override;
    // -1, 0 or 1 as a lies before, with or after b; the column list itself
    // orders nothing (every pair is equal).
    virtual int32_t Compare(const void* a, const void* b);
    // An element against a key: the column list knows no keys (-1000).
    virtual int32_t CompareKey(const void* element, int32_t key);
    // The position of the element with the key (binary search), 0 when none.
    int32_t FindByKey(int32_t key);
};

// Numbered fonts and formats of the SYLK writer: (key, number), sorted by
// key (signed).
class SylkIdList : public ReportColumnList {
public:
    int32_t Compare(const void* a, const void* b) override;
    int32_t CompareKey(const void* element, int32_t key) override;
};

// A holder of one handle that must go on every path: the destructor
// disposes of it when it is not 0.
class ReportAreaHelper : public RootObject {
public:
    ReportAreaHelper() = default;
    ReportAreaHelper(const ReportAreaHelper&) = delete;
    ReportAreaHelper& operator=(const ReportAreaHelper&) = delete;
    ~ReportAreaHelper() override;
    Handle handle = 0;
};
