#include "framework/views/grid/CellRange.h"

#include <algorithm>
#include <vector>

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

// --- The buckets of a long list ---------------------------------------------

namespace {

// Lists shorter than this are searched from end to end: no buckets.
constexpr int32_t kIndexedLength = 48;
// The buckets form a square of kSide × kSide over the lines the ranges
// reach; a range over more than kMostBuckets of them is kept apart as wide.
constexpr int64_t kSide = 32, kMostBuckets = 36;

} // namespace

struct CellRangeList::Index {
    struct Entry {
        Cell* cell;
        CellRange* range; // the list's object (dangling once dead)
        CellRange shape;  // a copy, to see whether the list still matches
        bool alive;
        // Where it was filed: kNowhere (a short list), kWide, or the
        // buckets [c0, c1] × [r0, r1].
        uint8_t filed = 0;
        uint8_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    };
    enum : uint8_t { kNowhere = 0, kWide = 1, kBuckets = 2 };
    std::vector<Entry> entries; // in list order
    // The entries' shapes again, side by side for the searches.
    struct Box {
        int32_t firstColumn, firstRow, lastColumn, lastRow;
    };
    std::vector<Box> boxes;
    int32_t dead = 0;
    int64_t columnScale = 1, rowScale = 1; // lines per bucket
    std::vector<std::vector<uint32_t>> buckets;
    std::vector<uint32_t> wide;
    std::vector<uint32_t> stamps;
    uint32_t stamp = 0;
    // Lists of near ranges for the steps of an operation's recursion.
    std::vector<std::vector<uint32_t>> spare;
    bool bucketed = false; // a short list is searched from end to end

    static int64_t Bucket(int64_t line, int64_t scale) { return std::clamp<int64_t>((line - 1) / scale, 0, kSide - 1); }

    void File(uint32_t n) {
        Entry& e = entries[n];
        const CellRange& r = e.shape;
        // An empty or inside-out range is looked at by every search: the
        // tests of the steps may still take it for covered.
        if (r.IsEmpty()) {
            e.filed = kWide;
            wide.push_back(n);
            return;
        }
        int64_t c0 = Bucket(r.firstColumn, columnScale), c1 = Bucket(r.lastColumn, columnScale);
        int64_t r0 = Bucket(r.firstRow, rowScale), r1 = Bucket(r.lastRow, rowScale);
        if ((c1 - c0 + 1) * (r1 - r0 + 1) > kMostBuckets) {
            e.filed = kWide;
            wide.push_back(n);
            return;
        }
        e.filed = kBuckets;
        e.c0 = uint8_t(c0), e.c1 = uint8_t(c1), e.r0 = uint8_t(r0), e.r1 = uint8_t(r1);
        for (int64_t row = r0; row <= r1; ++row)
            for (int64_t column = c0; column <= c1; ++column) buckets[size_t(row * kSide + column)].push_back(n);
    }

    // A range cut back in place: it stays filed where it was, which still
    // covers it.
    void Reshape(uint32_t n, const CellRange& r) {
        entries[n].shape = r;
        boxes[n] = {r.firstColumn, r.firstRow, r.lastColumn, r.lastRow};
    }

    // Takes a dead entry out of where it was filed, so that no search looks
    // at it again (the order within a bucket does not matter: Near sorts).
    void Unfile(uint32_t n) {
        Entry& e = entries[n];
        auto drop = [n](std::vector<uint32_t>& from) {
            auto at = std::find(from.begin(), from.end(), n);
            if (at == from.end()) return;
            *at = from.back();
            from.pop_back();
        };
        if (e.filed == kWide) drop(wide);
        else if (e.filed == kBuckets)
            for (int row = e.r0; row <= e.r1; ++row)
                for (int column = e.c0; column <= e.c1; ++column) drop(buckets[size_t(row * kSide + column)]);
        e.filed = kNowhere;
    }

    std::vector<uint32_t> Borrow() {
        if (spare.empty()) return {};
        std::vector<uint32_t> list = std::move(spare.back());
        spare.pop_back();
        return list;
    }
    void GiveBack(std::vector<uint32_t>& list) { spare.push_back(std::move(list)); }
    // One step's list, given back when the step ends.
    struct Scratch {
        Index& index;
        std::vector<uint32_t> list;
        explicit Scratch(Index& index) : index(index), list(index.Borrow()) {}
        ~Scratch() { index.GiveBack(list); }
    };

    void Push(Cell* cell) {
        CellRange* range = RangeOf(cell);
        entries.push_back({cell, range, *range, true});
        boxes.push_back({range->firstColumn, range->firstRow, range->lastColumn, range->lastRow});
        stamps.push_back(0);
        if (bucketed) File(uint32_t(entries.size() - 1));
    }

    void Build(CellRangeList* list) {
        entries.clear();
        boxes.clear();
        stamps.clear();
        wide.clear();
        dead = 0;
        bucketed = list->count_ >= kIndexedLength;
        if (bucketed) {
            buckets.resize(size_t(kSide * kSide));
            for (std::vector<uint32_t>& bucket : buckets) bucket.clear();
        }
        // The scales spread the finite lines the ranges reach over the square.
        int64_t columns = 1, rows = 1;
        for (Cell* cell = list->first_; cell; cell = cell->next) {
            const CellRange& r = *RangeOf(cell);
            for (int64_t v : {int64_t(r.firstColumn), int64_t(r.lastColumn)})
                if (v != kOpen) columns = std::max(columns, v);
            for (int64_t v : {int64_t(r.firstRow), int64_t(r.lastRow)})
                if (v != kOpen) rows = std::max(rows, v);
        }
        columnScale = (columns + kSide - 1) / kSide;
        rowScale = (rows + kSide - 1) / kSide;
        for (Cell* cell = list->first_; cell; cell = cell->next) Push(cell);
    }

    // Whether the entries are the list's ranges, in order and unchanged.
    bool Matches(CellRangeList* list) const {
        Cell* cell = list->first_;
        for (const Entry& e : entries) {
            if (!e.alive) continue;
            if (!cell || cell != e.cell || RangeOf(cell) != e.range) return false;
            const CellRange& r = *e.range;
            if (r.firstColumn != e.shape.firstColumn || r.firstRow != e.shape.firstRow ||
                r.lastColumn != e.shape.lastColumn || r.lastRow != e.shape.lastRow)
                return false;
            cell = cell->next;
        }
        return cell == nullptr;
    }

    static bool Meets(const Box& r, int64_t fc, int64_t fr, int64_t lc, int64_t lr) {
        // An empty range (see CellRange::IsEmpty) meets every search.
        return r.lastColumn == 0 || r.lastRow == 0 || r.lastColumn < r.firstColumn || r.lastRow < r.firstRow ||
               (r.firstColumn <= lc && r.lastColumn >= fc && r.firstRow <= lr && r.lastRow >= fr);
    }

    // The live entries whose shape meets the lines [fc, lc] × [fr, lr], in
    // list order.
    void Near(int64_t fc, int64_t fr, int64_t lc, int64_t lr, std::vector<uint32_t>* out) {
        out->clear();
        auto meets = [&](const Box& r) { return Meets(r, fc, fr, lc, lr); };
        int64_t c0 = Bucket(fc, columnScale), c1 = Bucket(lc, columnScale);
        int64_t r0 = Bucket(fr, rowScale), r1 = Bucket(lr, rowScale);
        if (!bucketed || (c1 - c0 + 1) * (r1 - r0 + 1) > kMostBuckets * 4) {
            for (uint32_t n = 0; n < entries.size(); ++n)
                if (entries[n].alive && meets(boxes[n])) out->push_back(n);
            return;
        }
        if (++stamp == 0) {
            std::fill(stamps.begin(), stamps.end(), 0);
            stamp = 1;
        }
        auto take = [&](uint32_t n) {
            if (stamps[n] == stamp) return;
            stamps[n] = stamp;
            // Only live entries are filed.
            if (meets(boxes[n])) out->push_back(n);
        };
        for (int64_t row = r0; row <= r1; ++row)
            for (int64_t column = c0; column <= c1; ++column)
                for (uint32_t n : buckets[size_t(row * kSide + column)]) take(n);
        for (uint32_t n : wide) take(n);
        // Mostly a handful: put in order by insertion.
        uint32_t* at = out->data();
        size_t count = out->size();
        if (count > 32) {
            std::sort(at, at + count);
            return;
        }
        for (size_t i = 1; i < count; ++i) {
            uint32_t v = at[i];
            size_t j = i;
            for (; j > 0 && at[j - 1] > v; --j) at[j] = at[j - 1];
            at[j] = v;
        }
    }
};

// A step's search: the entries it found and how many entries there were
// then. An entry is never brought back to life nor grown in place (a range
// that grows is taken out and added again), so the entries that meet a part
// of the step's search are among those it found and those added since.
struct CellRangeList::Found {
    const std::vector<uint32_t>& near;
    uint32_t end;
    int64_t fc, fr, lc, lr;

    Found(Index& index, std::vector<uint32_t>& out, int64_t fc, int64_t fr, int64_t lc, int64_t lr,
          const Found* outer)
        : near(out), end(uint32_t(index.entries.size())), fc(fc), fr(fr), lc(lc), lr(lr) {
        // A search within the outer step's is answered from what it found.
        if (outer && fc >= outer->fc && fr >= outer->fr && lc <= outer->lc && lr <= outer->lr) {
            out.clear();
            for (uint32_t n : outer->near)
                if (index.entries[n].alive && Index::Meets(index.boxes[n], fc, fr, lc, lr)) out.push_back(n);
            for (uint32_t n = outer->end; n < end; ++n)
                if (index.entries[n].alive && Index::Meets(index.boxes[n], fc, fr, lc, lr)) out.push_back(n);
            return;
        }
        index.Near(fc, fr, lc, lr, &out);
    }
};

CellRangeList::CellRangeList() = default;

CellRangeList::~CellRangeList() { RemoveAll(false); }

CellRangeList::Index& CellRangeList::MatchingIndex() {
    if (!index_) index_ = std::make_unique<Index>();
    Index& index = *index_;
    // Made again when the list changed behind it, or when it is mostly
    // ranges gone since.
    if (index.entries.empty() || index.dead > count_ || (!index.bucketed && count_ >= kIndexedLength) ||
        (unchecked_ && !index.Matches(this)))
        index.Build(this);
    return index;
}

void CellRangeList::UnlinkIndexed(CellRangeList* list, Index& index, uint32_t n, bool keep) {
    Index::Entry& e = index.entries[n];
    e.alive = false;
    ++index.dead;
    index.Unfile(n);
    list->Unlink(e.cell, keep);
}

void CellRangeList::AppendIndexed(const CellRange& range, CellRangeList* list, Index& index) {
    // Through the plain list, which leaves the index checked.
    intptr_t item = reinterpret_cast<intptr_t>(new CellRange(range));
    list->LinkedList::AddLast(&item);
    index.Push(list->last_);
}

void CellRangeList::Add(const CellRange& r, CellRangeList* list) {
    if (r.IsEmpty()) return;
    AddIndexed(r, list, list->MatchingIndex(), nullptr);
    list->unchecked_ = false;
}

void CellRangeList::Subtract(const CellRange& r, CellRangeList* list) {
    if (r.IsEmpty() || list->count_ == 0) return;
    SubtractIndexed(r, list, list->MatchingIndex(), nullptr);
    list->unchecked_ = false;
}

// The range joins the list: the ranges it contains go; then the first range
// in list order that contains it ends the step, one that touches it along a
// whole side grows by it and is added again, and one it meets leaves the
// pieces of it outside to be added. Only the ranges near r can be any of
// those, so only they are looked at (in list order).
void CellRangeList::AddIndexed(const CellRange& r, CellRangeList* list, Index& index, const Found* outer) {
    if (r.IsEmpty()) return;
    Index::Scratch scratch(index);
    std::vector<uint32_t>& near = scratch.list;
    // A range that touches r along a side lies within one line of it.
    Found found(index, near, int64_t(r.firstColumn) - 1, int64_t(r.firstRow) - 1, int64_t(r.lastColumn) + 1,
                int64_t(r.lastRow) + 1, outer);
    for (uint32_t n : near)
        if (r.Contains(*index.entries[n].range)) UnlinkIndexed(list, index, n, false);
    for (uint32_t n : near) {
        if (!index.entries[n].alive) continue;
        CellRange* a = index.entries[n].range;
        if (a->Contains(r)) return;
        bool sameRows = a->firstRow == r.firstRow && a->lastRow == r.lastRow;
        bool sameColumns = a->firstColumn == r.firstColumn && a->lastColumn == r.lastColumn;
        if ((sameRows && Touch(a->firstColumn, a->lastColumn, r.firstColumn, r.lastColumn)) ||
            (sameColumns && Touch(a->firstRow, a->lastRow, r.firstRow, r.lastRow))) {
            a->UnionBounds(r);
            UnlinkIndexed(list, index, n, true);
            AddIndexed(*a, list, index, nullptr);
            delete a;
            return;
        }
        if (!a->Intersects(r)) continue;
        if (r.firstRow >= a->firstRow && r.lastRow <= a->lastRow &&
            (r.firstColumn >= a->firstColumn || r.lastColumn <= a->lastColumn)) {
            CellRange s = r;
            if (a->lastColumn < r.lastColumn) s.firstColumn = a->lastColumn + 1;
            else s.lastColumn = a->firstColumn - 1;
            AddIndexed(s, list, index, &found);
        } else if (r.firstColumn < a->firstColumn || r.lastColumn > a->lastColumn ||
                   (r.firstRow < a->firstRow && r.lastRow > a->lastRow)) {
            CellRange around = *a;
            CellRange pieces[4];
            int count = 0;
            if (r.firstColumn < around.firstColumn)
                pieces[count++] = CellRange(r.firstColumn, r.firstRow, around.firstColumn - 1, r.lastRow);
            if (r.firstRow < around.firstRow)
                pieces[count++] = CellRange(r.firstColumn, r.firstRow, r.lastColumn, around.firstRow - 1);
            if (around.lastColumn < r.lastColumn)
                pieces[count++] = CellRange(around.lastColumn + 1, r.firstRow, r.lastColumn, r.lastRow);
            if (around.lastRow < r.lastRow)
                pieces[count++] = CellRange(r.firstColumn, around.lastRow + 1, r.lastColumn, r.lastRow);
            for (int i = 0; i < count; ++i)
                if (!pieces[i].IsEmpty()) AddIndexed(pieces[i], list, index, &found);
        } else {
            CellRange s = r;
            if (a->lastRow < r.lastRow) s.firstRow = a->lastRow + 1;
            else s.lastRow = a->firstRow - 1;
            AddIndexed(s, list, index, &found);
        }
        return;
    }
    AppendIndexed(r, list, index);
}

// The range leaves the list: the ranges it contains go with the rest of it
// taken away around them; one that contains it is cut into the pieces
// around it; one that shares its rows or columns is cut back with it, and
// one that meets it otherwise splits it. Only the ranges that meet r are
// looked at (in list order): r only shrinks on the way.
void CellRangeList::SubtractIndexed(const CellRange& range, CellRangeList* list, Index& index, const Found* outer) {
    CellRange r = range;
    if (r.IsEmpty()) return;
    Index::Scratch scratch(index);
    std::vector<uint32_t>& near = scratch.list;
    Found found(index, near, r.firstColumn, r.firstRow, r.lastColumn, r.lastRow, outer);
    for (uint32_t n : near) {
        if (r.IsEmpty()) return;
        Index::Entry& e = index.entries[n];
        CellRange* o = e.range;
        if (r.Contains(*o)) {
            CellRange around = *o;
            UnlinkIndexed(list, index, n, false);
            CellRange pieces[4];
            Around(r, around, pieces);
            for (const CellRange& piece : pieces)
                if (!piece.IsEmpty()) SubtractIndexed(piece, list, index, &found);
            return;
        }
        if (o->Contains(r)) {
            CellRange around = *o;
            UnlinkIndexed(list, index, n, false);
            CellRange pieces[4];
            Around(around, r, pieces);
            for (const CellRange& piece : pieces)
                if (!piece.IsEmpty()) AppendIndexed(piece, list, index);
            return;
        }
        if (o->Intersects(r)) {
            if (o->firstRow == r.firstRow && o->lastRow == r.lastRow) {
                CutAlong(&r.firstColumn, &r.lastColumn, &o->firstColumn, &o->lastColumn);
                index.Reshape(n, *o);
            } else if (o->firstColumn == r.firstColumn && o->lastColumn == r.lastColumn) {
                CutAlong(&r.firstRow, &r.lastRow, &o->firstRow, &o->lastRow);
                index.Reshape(n, *o);
            } else {
                CellRange p = r;
                p.IntersectWith(*o);
                SubtractIndexed(p, list, index, &found);
                CellRange pieces[4];
                Around(r, p, pieces);
                for (const CellRange& piece : pieces)
                    if (!piece.IsEmpty()) SubtractIndexed(piece, list, index, &found);
                return;
            }
        }
    }
}
