#include "framework/views/grid/CellRange.h"

#include <algorithm>

namespace {

constexpr int64_t kOpen = CellRange::kOpenEnd;

// A bound one past a last bound; past an open end (or anything that would
// leave 32 bits) the piece is empty, which a first bound of kOpenEnd and a
// last bound of 0 say.
int32_t After(int32_t bound) { return int64_t(bound) + 1 > kOpen ? 0 : bound + 1; }

// A piece of a range built from computed bounds: empty when a bound fell
// outside 32 bits (After gave 0 for a first bound) or the piece is empty.
CellRange Piece(int32_t fc, int32_t fr, int32_t lc, int32_t lr) {
    if (fc == 0 || fr == 0) return CellRange();
    return CellRange(fc, fr, lc, lr);
}

// The parts of outer around inner, which it contains: left and right over
// all of outer's rows, top and bottom over inner's columns. They partition
// outer minus inner; some may be empty.
void Around(const CellRange& outer, const CellRange& inner, CellRange pieces[4]) {
    pieces[0] = Piece(outer.firstColumn, outer.firstRow, inner.firstColumn - 1, outer.lastRow);
    pieces[1] = Piece(inner.firstColumn, outer.firstRow, inner.lastColumn, inner.firstRow - 1);
    pieces[2] = Piece(inner.firstColumn, After(inner.lastRow), inner.lastColumn, outer.lastRow);
    pieces[3] = Piece(After(inner.lastColumn), outer.firstRow, outer.lastColumn, outer.lastRow);
}

// Insertion and deletion on one axis; the open end never moves.
void Insert(int32_t* first, int32_t* last, int32_t p, int32_t count) {
    if (count < 1) return;
    if (*first >= p) *first = int32_t(std::min<int64_t>(int64_t(*first) + count, kOpen - 1));
    if (*last >= p && *last != kOpen) *last = int32_t(std::min<int64_t>(int64_t(*last) + count, kOpen - 1));
}

void Delete(int32_t* first, int32_t* last, int32_t p, int32_t count) {
    if (count < 1) return;
    int64_t end = int64_t(p) + count; // the first line after the deleted block
    bool open = *last == kOpen;
    if (*first >= end) {
        *first -= count;
        if (!open) *last -= count;
    } else if (*first < p) {
        if (open || *last < p) return;
        if (*last >= end) *last -= count;
        else *last = p - 1;
    } else if (!open && *last < end) {
        *first = *last = 0;
    } else {
        *first = p;
        if (!open) *last -= count;
    }
}

} // namespace

void CellRange::IntersectWith(const CellRange& o) {
    firstColumn = std::max(firstColumn, o.firstColumn);
    firstRow = std::max(firstRow, o.firstRow);
    lastColumn = std::min(lastColumn, o.lastColumn);
    lastRow = std::min(lastRow, o.lastRow);
    if (lastColumn < firstColumn || lastRow < firstRow) Set(0, 0, 0, 0);
}

bool CellRange::ContainsCell(int32_t column, int32_t row) const {
    return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
}

void CellRange::UnionBounds(const CellRange& o) {
    firstColumn = std::min(firstColumn, o.firstColumn);
    firstRow = std::min(firstRow, o.firstRow);
    lastColumn = std::max(lastColumn, o.lastColumn);
    lastRow = std::max(lastRow, o.lastRow);
}

bool CellRange::Equals(const CellRange& o) const {
    return firstColumn == o.firstColumn && firstRow == o.firstRow && lastColumn == o.lastColumn &&
           lastRow == o.lastRow;
}

bool CellRange::IsWholeGrid() const {
    return firstColumn == 1 && firstRow == 1 && lastColumn == kOpenEnd && lastRow == kOpenEnd;
}

void CellRange::AdjustForInsertedColumns(int32_t p, int32_t count) { Insert(&firstColumn, &lastColumn, p, count); }
void CellRange::AdjustForInsertedRows(int32_t p, int32_t count) { Insert(&firstRow, &lastRow, p, count); }
void CellRange::AdjustForDeletedColumns(int32_t p, int32_t count) { Delete(&firstColumn, &lastColumn, p, count); }
void CellRange::AdjustForDeletedRows(int32_t p, int32_t count) { Delete(&firstRow, &lastRow, p, count); }

// --- The list ----------------------------------------------------------------

CellRangeList::~CellRangeList() { RemoveAll(false); }

void CellRangeList::AppendCopies(CellRangeList* other) {
    for (Cell* cell = other->FirstCell(); cell; cell = cell->next)
        AppendCopy(*reinterpret_cast<CellRange*>(cell->item));
}

namespace {

CellRange* RangeOf(LinkedList::Cell* cell) { return reinterpret_cast<CellRange*>(cell->item); }

// Whether the spans a..b and c..d touch or overlap; an open last bound
// touches everything after it.
bool Touch(int32_t a, int32_t b, int32_t c, int32_t d) {
    return int64_t(c) <= int64_t(b) + 1 && int64_t(d) >= int64_t(a) - 1;
}

// Two ranges that share the other axis and overlap partly on this one: each
// keeps its part outside the other (neither contains the other, so neither
// bound computed here passes an open end).
void CutAlong(int32_t* rFirst, int32_t* rLast, int32_t* oFirst, int32_t* oLast) {
    int32_t first = *rFirst, last = *rLast;
    if (first < *oFirst) {
        *rLast = *oFirst - 1;
        *oFirst = last + 1;
    } else {
        *rFirst = *oLast + 1;
        *oLast = first - 1;
    }
}

} // namespace

void CellRangeList::Add(const CellRange& r, CellRangeList* list) {
    if (r.IsEmpty()) return;
    for (Cell* cell = list->first_; cell;) {
        Cell* next = cell->next;
        if (r.Contains(*RangeOf(cell))) list->Unlink(cell, false);
        cell = next;
    }
    for (Cell* cell = list->first_; cell; cell = cell->next) {
        CellRange* a = RangeOf(cell);
        if (a->Contains(r)) return;
        bool sameRows = a->firstRow == r.firstRow && a->lastRow == r.lastRow;
        bool sameColumns = a->firstColumn == r.firstColumn && a->lastColumn == r.lastColumn;
        if ((sameRows && Touch(a->firstColumn, a->lastColumn, r.firstColumn, r.lastColumn)) ||
            (sameColumns && Touch(a->firstRow, a->lastRow, r.firstRow, r.lastRow))) {
            a->UnionBounds(r);
            list->Unlink(cell, true);
            Add(*a, list);
            delete a;
            return;
        }
        if (!a->Intersects(r)) continue;
        if (r.firstRow >= a->firstRow && r.lastRow <= a->lastRow &&
            (r.firstColumn >= a->firstColumn || r.lastColumn <= a->lastColumn)) {
            CellRange s = r;
            if (a->lastColumn < r.lastColumn) s.firstColumn = a->lastColumn + 1;
            else s.lastColumn = a->firstColumn - 1;
            Add(s, list);
        } else if (r.firstColumn < a->firstColumn || r.lastColumn > a->lastColumn ||
                   (r.firstRow < a->firstRow && r.lastRow > a->lastRow)) {
            // Copies: the recursion may destroy a.
            CellRange around = *a;
            CellRange pieces[4];
            int n = 0;
            if (r.firstColumn < around.firstColumn)
                pieces[n++] = CellRange(r.firstColumn, r.firstRow, around.firstColumn - 1, r.lastRow);
            if (r.firstRow < around.firstRow)
                pieces[n++] = CellRange(r.firstColumn, r.firstRow, r.lastColumn, around.firstRow - 1);
            if (around.lastColumn < r.lastColumn)
                pieces[n++] = CellRange(around.lastColumn + 1, r.firstRow, r.lastColumn, r.lastRow);
            if (around.lastRow < r.lastRow)
                pieces[n++] = CellRange(r.firstColumn, around.lastRow + 1, r.lastColumn, r.lastRow);
            for (int i = 0; i < n; ++i)
                if (!pieces[i].IsEmpty()) Add(pieces[i], list);
        } else {
            CellRange s = r;
            if (a->lastRow < r.lastRow) s.firstRow = a->lastRow + 1;
            else s.lastRow = a->firstRow - 1;
            Add(s, list);
        }
        return;
    }
    list->AppendCopy(r);
}

void CellRangeList::Subtract(const CellRange& range, CellRangeList* list) {
    CellRange r = range;
    for (Cell* cell = list->first_; cell;) {
        if (r.IsEmpty()) return;
        CellRange* o = RangeOf(cell);
        Cell* next = cell->next;
        if (r.Contains(*o)) {
            CellRange around = *o;
            list->Unlink(cell, false);
            CellRange pieces[4];
            Around(r, around, pieces);
            for (const CellRange& piece : pieces)
                if (!piece.IsEmpty()) Subtract(piece, list);
            return;
        }
        if (o->Contains(r)) {
            CellRange around = *o;
            list->Unlink(cell, false);
            CellRange pieces[4];
            Around(around, r, pieces);
            for (const CellRange& piece : pieces)
                if (!piece.IsEmpty()) list->AppendCopy(piece);
            return;
        }
        if (o->Intersects(r)) {
            if (o->firstRow == r.firstRow && o->lastRow == r.lastRow) {
                CutAlong(&r.firstColumn, &r.lastColumn, &o->firstColumn, &o->lastColumn);
            } else if (o->firstColumn == r.firstColumn && o->lastColumn == r.lastColumn) {
                CutAlong(&r.firstRow, &r.lastRow, &o->firstRow, &o->lastRow);
            } else {
                CellRange p = r;
                p.IntersectWith(*o);
                Subtract(p, list);
                CellRange pieces[4];
                Around(r, p, pieces);
                for (const CellRange& piece : pieces)
                    if (!piece.IsEmpty()) Subtract(piece, list);
                return;
            }
        }
        cell = next;
    }
}
