// The list's operations against the plain algorithm they stand for: every
// range of the list, in list order, checked against each range in turn,
// which is the only rule that fixes the pieces and their order. The list
// keeps an index and lists what an operation made only when it ends; the
// plain form below keeps a vector of ranges and looks at all of them at
// every step. Random sequences with touching, overlapping and containing
// ranges, single cells, empty ranges and bounds next to the open end, and
// lists changed in place between operations, must give the same pieces in
// the same order after every operation.
#include "framework/views/grid/CellRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t kOpen = CellRange::kOpenEnd;

// --- The plain algorithm ------------------------------------------------------

int32_t After(int32_t bound) { return int64_t(bound) + 1 > kOpen ? 0 : bound + 1; }

CellRange Piece(int32_t fc, int32_t fr, int32_t lc, int32_t lr) {
    return fc == 0 || fr == 0 ? CellRange() : CellRange(fc, fr, lc, lr);
}

// outer minus inner, which it contains: left, top, bottom, right.
void Around(const CellRange& outer, const CellRange& inner, CellRange pieces[4]) {
    pieces[0] = Piece(outer.firstColumn, outer.firstRow, inner.firstColumn - 1, outer.lastRow);
    pieces[1] = Piece(inner.firstColumn, outer.firstRow, inner.lastColumn, inner.firstRow - 1);
    pieces[2] = Piece(inner.firstColumn, After(inner.lastRow), inner.lastColumn, outer.lastRow);
    pieces[3] = Piece(After(inner.lastColumn), outer.firstRow, outer.lastColumn, outer.lastRow);
}

bool Touch(int32_t a, int32_t b, int32_t c, int32_t d) {
    return int64_t(c) <= int64_t(b) + 1 && int64_t(d) >= int64_t(a) - 1;
}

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

struct Plain {
    std::vector<CellRange> items;

    void Add(const CellRange& r) {
        if (r.IsEmpty()) return;
        for (size_t i = 0; i < items.size();) {
            if (r.Contains(items[i])) items.erase(items.begin() + long(i));
            else ++i;
        }
        for (size_t i = 0; i < items.size(); ++i) {
            CellRange a = items[i];
            if (a.Contains(r)) return;
            bool sameRows = a.firstRow == r.firstRow && a.lastRow == r.lastRow;
            bool sameColumns = a.firstColumn == r.firstColumn && a.lastColumn == r.lastColumn;
            if ((sameRows && Touch(a.firstColumn, a.lastColumn, r.firstColumn, r.lastColumn)) ||
                (sameColumns && Touch(a.firstRow, a.lastRow, r.firstRow, r.lastRow))) {
                a.UnionBounds(r);
                items.erase(items.begin() + long(i));
                Add(a);
                return;
            }
            if (!a.Intersects(r)) continue;
            if (r.firstRow >= a.firstRow && r.lastRow <= a.lastRow &&
                (r.firstColumn >= a.firstColumn || r.lastColumn <= a.lastColumn)) {
                CellRange s = r;
                if (a.lastColumn < r.lastColumn) s.firstColumn = a.lastColumn + 1;
                else s.lastColumn = a.firstColumn - 1;
                Add(s);
            } else if (r.firstColumn < a.firstColumn || r.lastColumn > a.lastColumn ||
                       (r.firstRow < a.firstRow && r.lastRow > a.lastRow)) {
                std::vector<CellRange> pieces;
                if (r.firstColumn < a.firstColumn) pieces.emplace_back(r.firstColumn, r.firstRow, a.firstColumn - 1, r.lastRow);
                if (r.firstRow < a.firstRow) pieces.emplace_back(r.firstColumn, r.firstRow, r.lastColumn, a.firstRow - 1);
                if (a.lastColumn < r.lastColumn) pieces.emplace_back(a.lastColumn + 1, r.firstRow, r.lastColumn, r.lastRow);
                if (a.lastRow < r.lastRow) pieces.emplace_back(r.firstColumn, a.lastRow + 1, r.lastColumn, r.lastRow);
                for (const CellRange& piece : pieces)
                    if (!piece.IsEmpty()) Add(piece);
            } else {
                CellRange s = r;
                if (a.lastRow < r.lastRow) s.firstRow = a.lastRow + 1;
                else s.lastRow = a.firstRow - 1;
                Add(s);
            }
            return;
        }
        items.push_back(r);
    }

    void Subtract(const CellRange& range) {
        CellRange r = range;
        for (size_t i = 0; i < items.size(); ++i) {
            if (r.IsEmpty()) return;
            CellRange o = items[i];
            CellRange pieces[4];
            if (r.Contains(o)) {
                items.erase(items.begin() + long(i));
                Around(r, o, pieces);
                for (const CellRange& piece : pieces)
                    if (!piece.IsEmpty()) Subtract(piece);
                return;
            }
            if (o.Contains(r)) {
                items.erase(items.begin() + long(i));
                Around(o, r, pieces);
                for (const CellRange& piece : pieces)
                    if (!piece.IsEmpty()) items.push_back(piece);
                return;
            }
            if (!o.Intersects(r)) continue;
            CellRange& kept = items[i];
            if (o.firstRow == r.firstRow && o.lastRow == r.lastRow) {
                CutAlong(&r.firstColumn, &r.lastColumn, &kept.firstColumn, &kept.lastColumn);
            } else if (o.firstColumn == r.firstColumn && o.lastColumn == r.lastColumn) {
                CutAlong(&r.firstRow, &r.lastRow, &kept.firstRow, &kept.lastRow);
            } else {
                CellRange p = r;
                p.IntersectWith(o);
                Subtract(p);
                Around(r, p, pieces);
                for (const CellRange& piece : pieces)
                    if (!piece.IsEmpty()) Subtract(piece);
                return;
            }
        }
    }
};

// --- The campaign -------------------------------------------------------------

std::string Text(const CellRange& r) {
    return "(" + std::to_string(r.firstColumn) + "," + std::to_string(r.firstRow) + "," +
           std::to_string(r.lastColumn) + "," + std::to_string(r.lastRow) + ")";
}

// Empty when the list holds the plain form's ranges in its order.
std::string Difference(CellRangeList* list, const Plain& plain) {
    if (list->GetCount() != int32_t(plain.items.size()))
        return "count " + std::to_string(list->GetCount()) + " against " + std::to_string(plain.items.size());
    size_t i = 0;
    for (LinkedList::Cell* cell = list->FirstCell(); cell; cell = cell->next, ++i) {
        const CellRange& r = *reinterpret_cast<CellRange*>(cell->item);
        if (!r.Equals(plain.items[i]))
            return "item " + std::to_string(i + 1) + " is " + Text(r) + " against " + Text(plain.items[i]);
    }
    return {};
}

struct Campaign {
    const char* name;
    uint32_t seed;
    int operations;
    int32_t span;    // first bounds from 1 to span
    int32_t largest; // sizes from 0 to largest - 1
    int openEvery;   // a last bound is the open end one time in this many (0: never)
    int nearEndEvery; // a range sits on the last lines before the open end one time in this many
    int oddEvery;    // an empty or inside-out range one time in this many
    int changeEvery; // the list is changed in place one time in this many
    int32_t reaches; // the length the list must reach at some step
};

class Runner {
public:
    explicit Runner(const Campaign& c) : c_(c), random_(c.seed) {}

    int32_t Below(int32_t n) { return int32_t(random_() % uint32_t(n)); }
    bool OneIn(int n) { return n > 0 && random_() % uint32_t(n) == 0; }

    CellRange NextRange() {
        if (OneIn(c_.oddEvery)) {
            switch (Below(4)) {
            case 0: return CellRange();
            case 1: return CellRange(5, 5, 4, 9);                    // inside out
            case 2: return CellRange(1 + Below(c_.span), 3, 0, 7); // last column 0
            default: return CellRange(3, 3, 3, 3);                   // one cell
            }
        }
        if (OneIn(c_.nearEndEvery)) {
            // On the last lines: one past them is where the bounds could wrap.
            int32_t first = int32_t(kOpen) - Below(4);
            int32_t last = std::min<int64_t>(kOpen, int64_t(first) + Below(3));
            bool columns = Below(2) == 0;
            int32_t other = 1 + Below(c_.span);
            return columns ? CellRange(first, other, last, other + Below(c_.largest))
                           : CellRange(other, first, other + Below(c_.largest), last);
        }
        int32_t column = 1 + Below(c_.span), row = 1 + Below(c_.span);
        int32_t lastColumn = OneIn(c_.openEvery) ? int32_t(kOpen) : column + Below(c_.largest);
        int32_t lastRow = OneIn(c_.openEvery) ? int32_t(kOpen) : row + Below(c_.largest);
        return CellRange(column, row, lastColumn, lastRow);
    }

    // A change made through the list interface, the same on both sides: a
    // range moved in place, one taken out, or a range appended as it is
    // (possibly overlapping the others, or empty).
    void Change(CellRangeList* list, Plain* plain) {
        int32_t count = list->GetCount();
        int kind = Below(3);
        if (count == 0 || kind == 2) {
            CellRange r = NextRange();
            list->AppendCopy(r);
            plain->items.push_back(r);
        } else if (kind == 0) {
            int32_t n = 1 + Below(count);
            int32_t by = 1 + Below(3);
            list->RangeAt(n)->AdjustForInsertedRows(1, by);
            plain->items[size_t(n - 1)].AdjustForInsertedRows(1, by);
        } else {
            int32_t n = 1 + Below(count);
            list->RemoveAt(n, false);
            plain->items.erase(plain->items.begin() + (n - 1));
        }
    }

    // The step at which the list and the plain form parted, or empty.
    std::string Run() {
        CellRangeList list;
        Plain plain;
        for (int i = 0; i < c_.operations; ++i) {
            std::string step;
            if (OneIn(c_.changeEvery)) {
                Change(&list, &plain);
                step = "change";
            } else {
                CellRange r = NextRange();
                if (Below(10) >= 6) {
                    CellRangeList::Subtract(r, &list);
                    plain.Subtract(r);
                    step = "subtract " + Text(r);
                } else {
                    CellRangeList::Add(r, &list);
                    plain.Add(r);
                    step = "add " + Text(r);
                }
            }
            std::string difference = Difference(&list, plain);
            if (!difference.empty()) return "step " + std::to_string(i + 1) + " " + step + ": " + difference;
            longest = std::max(longest, list.GetCount());
        }
        return {};
    }

    int32_t longest = 0;

private:
    Campaign c_;
    std::mt19937 random_;
};

} // namespace

TEST(CellRangeListOrder, TheSamePiecesInTheSameOrderAsThePlainAlgorithm) {
    const Campaign campaigns[] = {
        // Long lists (buckets, gone entries renumbered) of touching and
        // overlapping ranges, with open ends.
        {"long, open ends", 1214, 4000, 200, 20, 50, 0, 0, 0, 400},
        // A small corner: mostly containing and touching ranges, short lists.
        {"small corner", 7, 3000, 12, 6, 0, 0, 0, 0, 10},
        // Single cells and thin lines: many touching pieces to merge.
        {"cells and lines", 11, 3000, 40, 2, 0, 0, 0, 0, 100},
        // Bounds on the last lines before the open end, and open ends often.
        {"next to the open end", 23, 2000, 30, 8, 5, 6, 0, 0, 20},
        // Empty and inside-out ranges given, and the list changed in place
        // (moved, removed, appended as is) between operations.
        {"changed in place", 42, 3000, 60, 10, 20, 20, 15, 12, 48},
        // Ranges far apart: a long list of ranges that seldom meet.
        {"far apart", 5, 2000, 100000, 30, 30, 0, 0, 0, 400},
    };
    for (const Campaign& c : campaigns) {
        SCOPED_TRACE(c.name);
        Runner runner(c);
        EXPECT_EQ(runner.Run(), "");
        // Long enough, where asked, to be searched through the buckets (48
        // ranges or more) as well as from end to end.
        EXPECT_GE(runner.longest, c.reaches);
    }
}


// Ranges from the most negative lines to the open end: a step searching the
// whole plane, in an index long enough for buckets that still holds the
// entries of ranges gone before.
TEST(CellRangeListOrder, AWholePlaneStepAfterRangesWentAway) {
    struct Case {
        const char* name;
        bool subtract;
        CellRange range;
    } cases[] = {
        {"add from one past the lowest line", false, CellRange(INT32_MIN + 1, INT32_MIN + 1, kOpen, kOpen)},
        {"add from the lowest line", false, CellRange(INT32_MIN, INT32_MIN, kOpen, kOpen)},
        {"subtract everything", true, CellRange(INT32_MIN, INT32_MIN, kOpen, kOpen)},
        {"subtract the lowest lines", true, CellRange(INT32_MIN, INT32_MIN, 4, kOpen)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellRangeList list;
        Plain plain;
        auto apply = [&](bool subtract, const CellRange& r) {
            if (subtract) CellRangeList::Subtract(r, &list), plain.Subtract(r);
            else CellRangeList::Add(r, &list), plain.Add(r);
        };
        // 60 cells apart, then every third taken away again.
        for (int32_t i = 0; i < 60; ++i) apply(false, CellRange(1 + 3 * (i % 10), 1 + 3 * (i / 10), 1 + 3 * (i % 10), 1 + 3 * (i / 10)));
        for (int32_t i = 0; i < 60; i += 3) apply(true, CellRange(1 + 3 * (i % 10), 1 + 3 * (i / 10), 1 + 3 * (i % 10), 1 + 3 * (i / 10)));
        ASSERT_EQ(Difference(&list, plain), "");
        apply(c.subtract, c.range);
        EXPECT_EQ(Difference(&list, plain), "");
        // And the list goes on working after it.
        apply(false, CellRange(2, 2, 9, 9));
        apply(true, CellRange(3, 1, 3, 20));
        EXPECT_EQ(Difference(&list, plain), "");
    }
}
