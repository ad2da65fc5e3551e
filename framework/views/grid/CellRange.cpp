#include "framework/views/grid/CellRange.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int64_t kOpen = CellRange::kOpenEnd;

// A bound one past a last bound; past an open end (or anything that would
// leave 32 bits) the piece is empty, which a first bound of kOpenEnd and a
// last bound of 0 say.
int32_t After(int32_t bound) { return int64_t(bound) + 1 > kOpen ? 0 : bound + 1; }

// The bounds of a range without the object. The list's index keeps one per
// range, side by side, and works its operations on these; the tests are
// CellRange's own.
struct Box {
    int32_t firstColumn, firstRow, lastColumn, lastRow;

    bool IsEmpty() const {
        return lastColumn == 0 || lastRow == 0 || lastColumn < firstColumn || lastRow < firstRow;
    }
    bool Contains(const Box& o) const {
        return o.firstColumn >= firstColumn && o.firstRow >= firstRow && o.lastColumn <= lastColumn &&
               o.lastRow <= lastRow;
    }
    bool Intersects(const Box& o) const {
        return !(o.lastColumn < firstColumn || o.lastRow < firstRow || lastColumn < o.firstColumn ||
                 lastRow < o.firstRow);
    }
    // The same two, computed whole: the list's searches ask them of every
    // range near a step, where they are as good as random, so a branch per
    // bound would mostly be mispredicted.
    bool HoldsAll(const Box& o) const {
        return (o.firstColumn >= firstColumn) & (o.firstRow >= firstRow) & (o.lastColumn <= lastColumn) &
               (o.lastRow <= lastRow);
    }
    bool MeetsAll(const Box& o) const {
        return (o.lastColumn >= firstColumn) & (o.lastRow >= firstRow) & (lastColumn >= o.firstColumn) &
               (lastRow >= o.firstRow);
    }
};

Box BoxOf(const CellRange& r) { return {r.firstColumn, r.firstRow, r.lastColumn, r.lastRow}; }

// A piece of a range built from computed bounds: empty when a bound fell
// outside 32 bits (After gave 0 for a first bound) or the piece is empty.
Box Piece(int32_t fc, int32_t fr, int32_t lc, int32_t lr) {
    if (fc == 0 || fr == 0) return {0, 0, 0, 0};
    return {fc, fr, lc, lr};
}

// The parts of outer around inner, which it contains: left and right over
// all of outer's rows, top and bottom over inner's columns. They partition
// outer minus inner; some may be empty.
void Around(const Box& outer, const Box& inner, Box pieces[4]) {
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
    return (int64_t(c) <= int64_t(b) + 1) & (int64_t(d) >= int64_t(a) - 1);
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

// --- The index of the list ---------------------------------------------------

namespace {

// Lists shorter than this are searched from end to end: no buckets.
constexpr uint32_t kIndexedLength = 48;
// The buckets form a square of kSide × kSide over the lines the ranges
// reach; a range over more than kMostBuckets of them is kept apart as wide.
constexpr int64_t kSide = 16, kMostBuckets = 16;
// The entries of gone ranges are dropped (and the rest renumbered) between
// operations once a long list has this many more of them than three times
// its live ones (a short list: 16 more than its live ones). Till then a gone
// entry costs a look in the searches that pass it.
constexpr uint32_t kGoneSlack = 256;

void Detach(LinkedList::Cell* cell, LinkedList::Cell** first, LinkedList::Cell** last) {
    if (cell->previous) cell->previous->next = cell->next;
    else *first = cell->next;
    if (cell->next) cell->next->previous = cell->previous;
    else *last = cell->previous;
}

} // namespace

// One entry per range in list order, from the last time the index was made:
// its bounds, whether it is gone, and its cell in the list. The ranges an
// operation appends get their cells (and objects) only when it ends, so a
// piece made and taken again within one operation costs no allocation; the
// cells of ranges gone meanwhile are used again for them. Between two
// operations the list holds exactly the live entries, in order.
//
// A long list files each entry in the buckets its bounds cover (or as wide)
// when the operation that made it ends: a bucket search looks at the running
// operation's entries one by one, as most are gone again before it ends. A
// gone entry stays filed until a search passes its bucket or the entries are
// renumbered, and searches skip it.
struct CellRangeList::Index {
    enum : uint8_t { kGone = 0, kPlain = 1, kMeetsAll = 2 };
    struct Listing {
        Cell* cell;       // null until the operation that made it ends
        CellRange* range; // the cell's object
    };
    // What a step of an operation found near its range: the entries in
    // found[begin, end), among the first `entries`, whose bounds met the
    // lines [fc, lc] × [fr, lr]. No entry comes back nor grows in place (a
    // range that grows is taken out and added again), so the entries that
    // meet a part of that rectangle are among these and those added since.
    struct Search {
        uint32_t begin, end, entries;
        int32_t fc, fr, lc, lr;
        // How many entries there were at the recursion's first step.
        uint32_t first;
    };

    explicit Index(CellRangeList* list) : list(list) {}

    CellRangeList* list;
    std::vector<Box> boxes;
    // Each entry's bounds as searches compare them: the first column and
    // row, and the complements of the last ones (~x reverses the order
    // without overflow), so that whether it meets a search's lines is four
    // tests of "not above" the search's limit at once. A gone entry's key is
    // all highest, above every limit but the whole plane's; one that meets
    // everything has all lowest.
    struct Key {
        int32_t firstColumn, firstRow, notLastColumn, notLastRow;
    };
    std::vector<Key> keys;
    // An empty or inside-out range meets every search: the tests of the
    // steps may still take it for covered.
    std::vector<uint8_t> kinds;
    std::vector<Listing> listings;
    uint32_t listed = 0; // the entries from here on have no cells yet
    uint32_t live = 0, gone = 0;
    // No fewer than the live entries that meet everything: counted when the
    // entries are filed again, and only raised between.
    uint32_t odd = 0;
    // Cells of ranges gone during the current operation, objects and all.
    std::vector<Cell*> spare;

    bool bucketed = false;
    // Lines per bucket on each axis. A line's bucket is found by a
    // multiplication, not a division: any mapping that keeps the order of
    // the lines does, as filing and searching use the same one.
    struct Scale {
        int64_t last = kSide - 1; // the last line, less one, of the last bucket
        uint64_t times = uint64_t(1) << 32; // 2^32 over the lines per bucket, rounded up
        explicit Scale(int64_t lines = 1) : last(kSide * lines - 1), times(((uint64_t(1) << 32) + lines - 1) / lines) {}
    };
    Scale columnScale, rowScale;
    std::vector<std::vector<uint32_t>> buckets;
    std::vector<uint32_t> wide;
    // How many places the buckets and wide hold in all: no search takes more.
    size_t filed = 0;
    std::vector<uint32_t> stamps;
    uint32_t stamp = 0;
    // The steps' near entries, a stack up to top: each step's above its
    // caller's. Written without a test per entry, so it is kept longer than
    // what it holds.
    std::vector<uint32_t> found;
    uint32_t top = 0;

    static uint8_t KindOf(const Box& b) { return b.IsEmpty() ? kMeetsAll : kPlain; }
    static int64_t Bucket(int64_t line, const Scale& scale) {
        uint64_t offset = uint64_t(std::clamp<int64_t>(line - 1, 0, scale.last));
        return std::min<int64_t>(int64_t((offset * scale.times) >> 32), kSide - 1);
    }

    static Key KeyOf(const Box& b, uint8_t kind) {
        if (kind == kGone) return {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
        if (kind == kMeetsAll) return {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
        return {b.firstColumn, b.firstRow, ~b.lastColumn, ~b.lastRow};
    }

#if defined(__SSE2__)
    using Limit = __m128i;
    static Limit LimitOf(int32_t fc, int32_t fr, int32_t lc, int32_t lr) { return _mm_setr_epi32(lc, lr, ~fc, ~fr); }
    static bool Within(const Key& k, Limit limit) {
        __m128i key = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&k));
        return _mm_movemask_epi8(_mm_cmpgt_epi32(key, limit)) == 0;
    }
    // The other way round: whether a plain entry's range lies inside r is
    // whether its key is nowhere below r's own.
    static Limit FloorOf(const Box& r) { return _mm_setr_epi32(r.firstColumn, r.firstRow, ~r.lastColumn, ~r.lastRow); }
    static bool Above(const Key& k, Limit floor) {
        __m128i key = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&k));
        return _mm_movemask_epi8(_mm_cmpgt_epi32(floor, key)) == 0;
    }
    // Whether a has r's rows, and r's columns, from one comparison.
    static void SameSides(const Box& a, const Box& r, bool* rows, bool* columns) {
        const int equal = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&a)),
                                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&r))));
        *rows = (equal & 0xF0F0) == 0xF0F0;
        *columns = (equal & 0x0F0F) == 0x0F0F;
    }
#else
    using Limit = Key;
    static Limit LimitOf(int32_t fc, int32_t fr, int32_t lc, int32_t lr) { return {lc, lr, ~fc, ~fr}; }
    static bool Within(const Key& k, const Limit& limit) {
        return (k.firstColumn <= limit.firstColumn) & (k.firstRow <= limit.firstRow) &
               (k.notLastColumn <= limit.notLastColumn) & (k.notLastRow <= limit.notLastRow);
    }
    static Limit FloorOf(const Box& r) { return {r.firstColumn, r.firstRow, ~r.lastColumn, ~r.lastRow}; }
    static bool Above(const Key& k, const Limit& floor) {
        return (k.firstColumn >= floor.firstColumn) & (k.firstRow >= floor.firstRow) &
               (k.notLastColumn >= floor.notLastColumn) & (k.notLastRow >= floor.notLastRow);
    }
    static void SameSides(const Box& a, const Box& r, bool* rows, bool* columns) {
        *rows = (a.firstRow == r.firstRow) & (a.lastRow == r.lastRow);
        *columns = (a.firstColumn == r.firstColumn) & (a.lastColumn == r.lastColumn);
    }
#endif

    // Computed whole, without branches: whether an entry meets a search is
    // as good as random, and these tests are most of an operation's work.
    // A gone entry's key is within the whole plane's limit alone, so only a
    // search from the lowest column reads the kind (checkGone).
    bool Meets(uint32_t n, const Limit& limit, bool checkGone) const {
        return Within(keys[n], limit) & !(checkGone && kinds[n] == kGone);
    }

    void Gone(uint32_t n) {
        kinds[n] = kGone;
        keys[n] = KeyOf(boxes[n], kGone);
        --live;
        ++gone;
    }

    // Room for need more entries above top; the address to write them at.
    uint32_t* Room(size_t need) {
        if (found.size() < top + need) found.resize(std::max(found.size() * 2, top + need));
        return found.data() + top;
    }

    void File(uint32_t n) {
        const Box& r = boxes[n];
        if (kinds[n] == kMeetsAll) {
            wide.push_back(n);
            ++filed;
            return;
        }
        int64_t c0 = Bucket(r.firstColumn, columnScale), c1 = Bucket(r.lastColumn, columnScale);
        int64_t r0 = Bucket(r.firstRow, rowScale), r1 = Bucket(r.lastRow, rowScale);
        if ((c1 - c0 + 1) * (r1 - r0 + 1) > kMostBuckets) {
            wide.push_back(n);
            ++filed;
            return;
        }
        filed += size_t((c1 - c0 + 1) * (r1 - r0 + 1));
        for (int64_t row = r0; row <= r1; ++row)
            for (int64_t column = c0; column <= c1; ++column) buckets[size_t(row * kSide + column)].push_back(n);
    }

    // Files every entry again, the buckets spread over the finite lines the
    // live ranges reach.
    void Refile() {
        stamps.assign(boxes.size(), 0);
        stamp = 0;
        wide.clear();
        filed = 0;
        odd = uint32_t(std::count(kinds.begin(), kinds.end(), kMeetsAll));
        bucketed = live >= kIndexedLength;
        if (!bucketed) return;
        buckets.resize(size_t(kSide * kSide));
        for (std::vector<uint32_t>& bucket : buckets) bucket.clear();
        int64_t columns = 1, rows = 1;
        for (uint32_t n = 0; n < boxes.size(); ++n) {
            if (kinds[n] == kGone) continue;
            const Box& r = boxes[n];
            for (int64_t v : {int64_t(r.firstColumn), int64_t(r.lastColumn)})
                if (v != kOpen) columns = std::max(columns, v);
            for (int64_t v : {int64_t(r.firstRow), int64_t(r.lastRow)})
                if (v != kOpen) rows = std::max(rows, v);
        }
        columnScale = Scale((columns + kSide - 1) / kSide);
        rowScale = Scale((rows + kSide - 1) / kSide);
        for (uint32_t n = 0; n < boxes.size(); ++n)
            if (kinds[n] != kGone) File(n);
    }

    // The entries of the list as it stands.
    void Build() {
        boxes.clear();
        keys.clear();
        kinds.clear();
        listings.clear();
        for (Cell* cell = list->first_; cell; cell = cell->next) {
            CellRange* range = RangeOf(cell);
            boxes.push_back(BoxOf(*range));
            kinds.push_back(KindOf(boxes.back()));
            keys.push_back(KeyOf(boxes.back(), kinds.back()));
            listings.push_back({cell, range});
        }
        listed = live = uint32_t(boxes.size());
        gone = 0;
        Refile();
    }

    // Drops the gone entries (between operations: every entry is listed).
    void Compact() {
        uint32_t to = 0;
        for (uint32_t n = 0; n < boxes.size(); ++n) {
            if (kinds[n] == kGone) continue;
            boxes[to] = boxes[n];
            keys[to] = keys[n];
            kinds[to] = kinds[n];
            listings[to] = listings[n];
            ++to;
        }
        boxes.resize(to);
        keys.resize(to);
        kinds.resize(to);
        listings.resize(to);
        listed = live = to;
        gone = 0;
        Refile();
    }

    // Whether the live entries are the list's ranges, in order and unchanged.
    bool Matches() const {
        Cell* cell = list->first_;
        for (uint32_t n = 0; n < boxes.size(); ++n) {
            if (kinds[n] == kGone) continue;
            if (!cell || cell != listings[n].cell || RangeOf(cell) != listings[n].range) return false;
            const CellRange& r = *listings[n].range;
            const Box& b = boxes[n];
            if (r.firstColumn != b.firstColumn || r.firstRow != b.firstRow || r.lastColumn != b.lastColumn ||
                r.lastRow != b.lastRow)
                return false;
            cell = cell->next;
        }
        return cell == nullptr;
    }

    void Append(const Box& b) {
        boxes.push_back(b);
        kinds.push_back(KindOf(b));
        keys.push_back(KeyOf(b, kinds.back()));
        odd += kinds.back() == kMeetsAll;
        listings.push_back({nullptr, nullptr});
        stamps.push_back(0);
        ++live;
    }

    void Remove(uint32_t n) {
        Gone(n);
        Listing& listing = listings[n];
        if (!listing.cell) return;
        Detach(listing.cell, &list->first_, &list->last_);
        --list->count_;
        spare.push_back(listing.cell);
        listing = {nullptr, nullptr};
    }

    // A range cut back in place: it stays filed where it was, which still
    // covers it (one the running operation made is filed when it ends).
    void Reshape(uint32_t n, const Box& b) {
        boxes[n] = b;
        kinds[n] = KindOf(b);
        keys[n] = KeyOf(b, kinds[n]);
        odd += kinds[n] == kMeetsAll;
        if (kinds[n] == kMeetsAll && n < listed) wide.push_back(n), ++filed;
        if (CellRange* range = listings[n].range) range->Set(b.firstColumn, b.firstRow, b.lastColumn, b.lastRow);
    }

    // The end of an operation: the live entries it made join the list, in
    // order, in the cells it freed or in new ones; the cells left over go.
    void List() {
        for (uint32_t n = listed; n < boxes.size(); ++n) {
            if (kinds[n] == kGone) continue;
            if (bucketed) File(n);
            const Box& b = boxes[n];
            Cell* cell;
            CellRange* range;
            if (!spare.empty()) {
                cell = spare.back();
                spare.pop_back();
                range = RangeOf(cell);
                range->Set(b.firstColumn, b.firstRow, b.lastColumn, b.lastRow);
                cell->previous = list->last_;
                cell->next = nullptr;
                if (list->last_) list->last_->next = cell;
                else list->first_ = cell;
                list->last_ = cell;
                ++list->count_;
            } else {
                range = new CellRange(b.firstColumn, b.firstRow, b.lastColumn, b.lastRow);
                intptr_t item = reinterpret_cast<intptr_t>(range);
                Cell* last = list->last_;
                list->LinkedList::AddLast(&item);
                cell = list->last_;
                if (cell == last) { // no memory for the cell: the range is lost
                    delete range;
                    Gone(n);
                    continue;
                }
            }
            listings[n] = {cell, range};
        }
        listed = uint32_t(boxes.size());
        for (Cell* cell : spare) {
            list->DisposeItem(&cell->item);
            std::free(cell);
        }
        spare.clear();
    }

    // Pushes the live entries that meet [fc, lc] × [fr, lr] onto found, in
    // list order.
    void Near(int32_t fc, int32_t fr, int32_t lc, int32_t lr) {
        const Limit limit = LimitOf(fc, fr, lc, lr);
        const bool checkGone = fc == INT32_MIN;
        int64_t c0 = Bucket(fc, columnScale), c1 = Bucket(lc, columnScale);
        int64_t r0 = Bucket(fr, rowScale), r1 = Bucket(lr, rowScale);
        if (!bucketed || (c1 - c0 + 1) * (r1 - r0 + 1) > kMostBuckets * 4) {
            uint32_t* out = Room(boxes.size());
            uint32_t count = 0;
            for (uint32_t n = 0; n < boxes.size(); ++n) {
                out[count] = n;
                count += Meets(n, limit, checkGone);
            }
            top += count;
            return;
        }
        if (++stamp == 0) {
            std::fill(stamps.begin(), stamps.end(), 0);
            stamp = 1;
        }
        uint32_t* out = Room(filed);
        uint32_t count = 0;
        // An entry filed in several of the buckets is taken once.
        auto take = [&](uint32_t n) {
            bool fresh = stamps[n] != stamp;
            stamps[n] = stamp;
            out[count] = n;
            count += fresh & Meets(n, limit, checkGone);
        };
        for (int64_t row = r0; row <= r1; ++row)
            for (int64_t column = c0; column <= c1; ++column) {
                // Gone entries leave the buckets a search passes.
                std::vector<uint32_t>& bucket = buckets[size_t(row * kSide + column)];
                size_t kept = 0;
                for (uint32_t n : bucket) {
                    bucket[kept] = n;
                    kept += kinds[n] != kGone;
                    take(n);
                }
                filed -= bucket.size() - kept;
                bucket.resize(kept);
            }
        for (uint32_t n : wide) take(n);
        // Mostly a handful: put in order by insertion.
        if (count > 32) {
            std::sort(out, out + count);
        } else {
            for (uint32_t i = 1; i < count; ++i) {
                uint32_t v = out[i];
                uint32_t j = i;
                for (; j > 0 && out[j - 1] > v; --j) out[j] = out[j - 1];
                out[j] = v;
            }
        }
        // The entries of the running operation are filed only when it ends;
        // they come after every filed one.
        top += count;
        out = Room(boxes.size() - listed);
        count = 0;
        for (uint32_t n = listed; n < boxes.size(); ++n) {
            out[count] = n;
            count += Meets(n, limit, checkGone);
        }
        top += count;
    }

    // A step's search: within its caller's, it is answered from what that
    // found; else from the buckets.
    Search Collect(int32_t fc, int32_t fr, int32_t lc, int32_t lr, const Search* outer) {
        Search s{top, 0, uint32_t(boxes.size()), fc, fr, lc, lr, outer ? outer->first : uint32_t(boxes.size())};
        if (outer && fc >= outer->fc && fr >= outer->fr && lc <= outer->lc && lr <= outer->lr) {
            const Limit limit = LimitOf(fc, fr, lc, lr);
            const bool checkGone = fc == INT32_MIN;
            uint32_t* out = Room(outer->end - outer->begin + s.entries - outer->entries);
            const uint32_t* in = found.data();
            uint32_t count = 0;
            for (uint32_t i = outer->begin; i < outer->end; ++i) {
                uint32_t n = in[i];
                out[count] = n;
                count += Meets(n, limit, checkGone);
            }
            for (uint32_t n = outer->entries; n < s.entries; ++n) {
                out[count] = n;
                count += Meets(n, limit, checkGone);
            }
            top += count;
        } else {
            Near(fc, fr, lc, lr);
        }
        s.end = top;
        return s;
    }

    // Gives a step's part of found back when it returns.
    struct Release {
        uint32_t& top;
        uint32_t at;
        ~Release() { top = at; }
    };

    // Where the step of a piece cut from r by the range found at i goes on:
    // none found before it met r or touched it along a side, and the piece
    // lies within r with r's rows (columns), so of those only one with the
    // piece's columns (rows) just above or below (beside) it can decide
    // now; else the ranges after i.
    // By columns (kRows false) a range with the piece's columns that touches
    // its rows; by rows the same with rows and columns exchanged.
    template <bool kRows>
    uint32_t SameLinesBefore(const Box& piece, uint32_t begin, uint32_t i) const {
        for (uint32_t j = begin; j < i; ++j) {
            const Box& e = boxes[found[j]];
            const bool same = kRows ? (e.firstRow == piece.firstRow) & (e.lastRow == piece.lastRow)
                                    : (e.firstColumn == piece.firstColumn) & (e.lastColumn == piece.lastColumn);
            if (same && (kRows ? Touch(e.firstColumn, e.lastColumn, piece.firstColumn, piece.lastColumn)
                               : Touch(e.firstRow, e.lastRow, piece.firstRow, piece.lastRow)))
                return j;
        }
        return i + 1;
    }

    void Add(const Box& range, const Search* outer);
    void Subtract(const Box& range, const Search* outer);
};

// The range joins the list: the ranges it contains go; then the first range
// in list order that contains it ends the step, one that touches it along a
// whole side grows by it and is added again, and one it meets leaves the
// pieces of it outside to be added. Only the ranges near r can be any of
// those, so only they are looked at (in list order).
void CellRangeList::Index::Add(const Box& range, const Search* outer) {
    Box r = range;
    if (r.IsEmpty()) return;
    // A range that touches r along a side lies within one line of it. The
    // lines stop at the ends of 32 bits, which no range's bounds pass, so
    // that what meets them stays the same.
    Search s = Collect(r.firstColumn - (r.firstColumn != INT32_MIN), r.firstRow - (r.firstRow != INT32_MIN),
                       r.lastColumn + (r.lastColumn != INT32_MAX), r.lastRow + (r.lastRow != INT32_MAX), outer);
    Release release{top, s.begin};
    // The ranges r contains go. Below an operation's first step (or a step
    // that adds a grown range) only ranges made since can be among them:
    // any older one lay in that step's range and went there. The entries
    // are in order, so those are the last ones found.
    // Nothing below changes where the entries and the found ones lie until
    // the step adds again, after which it returns.
    const Box* const box = boxes.data();
    uint32_t* const near = found.data();
    {
        uint32_t from = s.begin;
        if (outer)
            for (from = s.end; from > s.begin && near[from - 1] >= s.first;) --from;
        uint32_t kept = from;
        // The entries found are live; a plain one's key answers for its
        // bounds, an empty or inside-out one's does not.
        const Key* const key = keys.data();
        const Limit floor = FloorOf(r);
        const bool checkKind = odd != 0;
        for (uint32_t i = from; i < s.end; ++i) {
            uint32_t n = near[i];
            bool contained = checkKind && kinds[n] == kMeetsAll ? r.HoldsAll(box[n]) : Above(key[n], floor);
            if (contained) Remove(n);
            near[kept] = n;
            kept += !contained;
        }
        top = s.end = kept;
    }
    const bool anyOdd = odd != 0;
    // A step whose range leaves one piece goes on with that piece here, in
    // place of a step of its own: nothing has joined the list since r's
    // search, and any range the piece contains lay in r and has gone, so
    // the piece's own step would find the entries found for r that lie
    // near it. Those found here that lie farther from the piece are told
    // apart by touching it exactly (a range within one line of the piece
    // is all the search would have let through).
    bool exact = false;
    uint32_t from = s.begin;
next:
    const Limit limit = LimitOf(r.firstColumn, r.firstRow, r.lastColumn, r.lastRow);
    for (uint32_t i = from; i < s.end; ++i) {
        const uint32_t n = near[i];
        // The first range that contains r, touches it along a whole side or
        // meets it decides the step; containing is meeting.
        bool sameRows, sameColumns;
        SameSides(box[n], r, &sameRows, &sameColumns);
        // A range found lies within one line of r, so one with r's rows or
        // columns touches it along that side; an empty or inside-out range
        // is found wherever it lies, and its key says nothing of meeting.
        bool alongSide = sameRows | sameColumns;
        bool meets;
        const bool oddOne = anyOdd && kinds[n] == kMeetsAll;
        if (oddOne || (exact && alongSide)) {
            const Box& a = box[n];
            alongSide = (sameRows & Touch(a.firstColumn, a.lastColumn, r.firstColumn, r.lastColumn)) |
                        (sameColumns & Touch(a.firstRow, a.lastRow, r.firstRow, r.lastRow));
        }
        if (oddOne) meets = box[n].MeetsAll(r);
        else meets = Within(keys[n], limit);
        if (!(alongSide | meets)) continue;
        const Box a = box[n];
        if (a.Contains(r)) return;
        if (alongSide) {
            Remove(found[i]);
            Add({std::min(a.firstColumn, r.firstColumn), std::min(a.firstRow, r.firstRow),
                 std::max(a.lastColumn, r.lastColumn), std::max(a.lastRow, r.lastRow)},
                nullptr);
            return;
        }
        if (r.firstRow >= a.firstRow && r.lastRow <= a.lastRow &&
            (r.firstColumn >= a.firstColumn || r.lastColumn <= a.lastColumn)) {
            if (a.lastColumn < r.lastColumn) r.firstColumn = a.lastColumn + 1;
            else r.lastColumn = a.firstColumn - 1;
            if (r.IsEmpty()) return;
            exact = true;
            from = SameLinesBefore<false>(r, s.begin, i);
            goto next;
        } else if (r.firstColumn < a.firstColumn || r.lastColumn > a.lastColumn ||
                   (r.firstRow < a.firstRow && r.lastRow > a.lastRow)) {
            Box pieces[4];
            int count = 0;
            if (r.firstColumn < a.firstColumn) pieces[count++] = {r.firstColumn, r.firstRow, a.firstColumn - 1, r.lastRow};
            if (r.firstRow < a.firstRow) pieces[count++] = {r.firstColumn, r.firstRow, r.lastColumn, a.firstRow - 1};
            if (a.lastColumn < r.lastColumn) pieces[count++] = {a.lastColumn + 1, r.firstRow, r.lastColumn, r.lastRow};
            if (a.lastRow < r.lastRow) pieces[count++] = {r.firstColumn, a.lastRow + 1, r.lastColumn, r.lastRow};
            for (int k = 0; k < count; ++k)
                if (!pieces[k].IsEmpty()) Add(pieces[k], &s);
        } else {
            if (a.lastRow < r.lastRow) r.firstRow = a.lastRow + 1;
            else r.lastRow = a.firstRow - 1;
            if (r.IsEmpty()) return;
            exact = true;
            from = SameLinesBefore<true>(r, s.begin, i);
            goto next;
        }
        return;
    }
    Append(r);
}

// The range leaves the list: the ranges it contains go with the rest of it
// taken away around them; one that contains it is cut into the pieces
// around it; one that shares its rows or columns is cut back with it, and
// one that meets it otherwise splits it. Only the ranges that meet r are
// looked at (in list order): r only shrinks on the way.
void CellRangeList::Index::Subtract(const Box& range, const Search* outer) {
    Box r = range;
    if (r.IsEmpty()) return;
    Search s = Collect(r.firstColumn, r.firstRow, r.lastColumn, r.lastRow, outer);
    Release release{top, s.begin};
    for (uint32_t i = s.begin; i < s.end; ++i) {
        if (r.IsEmpty()) return;
        uint32_t n = found[i];
        Box o = boxes[n];
        // Containing is meeting, but for an empty or inside-out range.
        if (!(r.HoldsAll(o) | o.HoldsAll(r) | o.MeetsAll(r))) continue;
        Box pieces[4];
        if (r.Contains(o)) {
            Remove(n);
            Around(r, o, pieces);
            // An inside-out item holds no cells, and the pieces around it
            // overlap and may reach past r (from column or row 1 when a
            // last bound is 0): only their parts in r are taken away.
            if ((o.lastColumn < o.firstColumn) | (o.lastRow < o.firstRow))
                for (Box& piece : pieces)
                    if (!piece.IsEmpty())
                        piece = {std::max(piece.firstColumn, r.firstColumn), std::max(piece.firstRow, r.firstRow),
                                 std::min(piece.lastColumn, r.lastColumn), std::min(piece.lastRow, r.lastRow)};
            for (const Box& piece : pieces)
                if (!piece.IsEmpty()) Subtract(piece, &s);
            return;
        }
        if (o.Contains(r)) {
            Remove(n);
            Around(o, r, pieces);
            for (const Box& piece : pieces)
                if (!piece.IsEmpty()) Append(piece);
            return;
        }
        if (!o.Intersects(r)) continue;
        if (o.firstRow == r.firstRow && o.lastRow == r.lastRow) {
            CutAlong(&r.firstColumn, &r.lastColumn, &o.firstColumn, &o.lastColumn);
            Reshape(n, o);
        } else if (o.firstColumn == r.firstColumn && o.lastColumn == r.lastColumn) {
            CutAlong(&r.firstRow, &r.lastRow, &o.firstRow, &o.lastRow);
            Reshape(n, o);
        } else {
            // Their intersection. It is inside out only when o is (r is not
            // empty, and two ranges that are not inside out and meet share
            // cells): o holds no cells, so r takes nothing from it and goes
            // on. Cutting r around an all-zero intersection would leave the
            // piece from column 1 to r's last column, r itself or more, and
            // the step would meet o again without end.
            Box p = {std::max(r.firstColumn, o.firstColumn), std::max(r.firstRow, o.firstRow),
                     std::min(r.lastColumn, o.lastColumn), std::min(r.lastRow, o.lastRow)};
            if (p.lastColumn < p.firstColumn || p.lastRow < p.firstRow) continue;
            if (odd == 0 && !p.IsEmpty()) {
                // What the step of p would do: every range found before o
                // missed r, or was cut apart from it, so missed p too; o
                // contains p and is not p (else r contained it), so o goes
                // and leaves its pieces around p.
                Remove(n);
                Around(o, p, pieces);
                for (const Box& piece : pieces)
                    if (!piece.IsEmpty()) Append(piece);
            } else {
                Subtract(p, &s);
            }
            Around(r, p, pieces);
            for (const Box& piece : pieces)
                if (!piece.IsEmpty()) Subtract(piece, &s);
            return;
        }
    }
}

CellRangeList::CellRangeList() = default;

CellRangeList::~CellRangeList() { RemoveAll(false); }

CellRangeList::Index& CellRangeList::MatchingIndex() {
    if (!index_) index_ = std::make_unique<Index>(this);
    Index& index = *index_;
    // Made again when the list changed behind it; renumbered when it is
    // mostly ranges gone since, or when it has grown long enough for buckets.
    if (unchecked_ && !index.Matches()) index.Build();
    else if (index.gone > (index.bucketed ? 3 * index.live + kGoneSlack : index.live + 16) ||
             (!index.bucketed && index.live >= kIndexedLength))
        index.Compact();
    return index;
}

void CellRangeList::Add(const CellRange& r, CellRangeList* list) {
    if (r.IsEmpty()) return;
    Index& index = list->MatchingIndex();
    index.Add(BoxOf(r), nullptr);
    index.List();
    list->unchecked_ = false;
}

void CellRangeList::Subtract(const CellRange& r, CellRangeList* list) {
    if (r.IsEmpty() || list->count_ == 0) return;
    Index& index = list->MatchingIndex();
    index.Subtract(BoxOf(r), nullptr);
    index.List();
    list->unchecked_ = false;
}
