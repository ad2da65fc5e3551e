#include "framework/views/grid/CellRange.h"
#include "framework/views/grid/tests/CellRangeFuzz.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// Found by the test macros through the range's own namespace.
bool operator==(const CellRange& a, const CellRange& b) { return a.Equals(b); }
void PrintTo(const CellRange& r, std::ostream* os) {
    *os << "(" << r.firstColumn << "," << r.firstRow << "," << r.lastColumn << "," << r.lastRow << ")";
}

namespace {

constexpr int32_t kOpen = CellRange::kOpenEnd;

std::vector<CellRange> Ranges(CellRangeList* list) {
    std::vector<CellRange> out;
    for (int32_t i = 1; i <= list->GetCount(); ++i) out.push_back(*list->RangeAt(i));
    return out;
}

int64_t CellCount(CellRangeList* list) {
    int64_t n = 0;
    for (const CellRange& r : Ranges(list))
        n += (int64_t(r.lastColumn) - r.firstColumn + 1) * (int64_t(r.lastRow) - r.firstRow + 1);
    return n;
}

// That the list's ranges are disjoint and cover exactly the cells set in
// the model (a square of side × side cells, row by row).
void ExpectCovers(CellRangeList* list, const std::vector<uint8_t>& model, int32_t side) {
    std::vector<uint8_t> seen(model.size(), 0);
    for (const CellRange& r : Ranges(list)) {
        if (r.IsEmpty()) continue;
        for (int32_t y = r.firstRow; y <= r.lastRow; ++y)
            for (int32_t x = r.firstColumn; x <= r.lastColumn; ++x) {
                ASSERT_EQ(seen[size_t(y) * side + size_t(x)], 0) << x << "," << y;
                seen[size_t(y) * side + size_t(x)] = 1;
            }
    }
    ASSERT_EQ(seen, model);
}

struct ListCase {
    const char* name;
    std::vector<CellRange> start;
    bool subtract;
    CellRange operand;
    std::vector<CellRange> expected;
};

} // namespace

TEST(CellRangeList, AddAndSubtractGiveTheExpectedRanges) {
    const ListCase cases[] = {
        {"columns that touch merge", {{1, 1, 1, 5}}, false, {2, 1, 2, 5}, {{1, 1, 2, 5}}},
        {"rows that touch merge", {{1, 1, 1, 5}}, false, {1, 6, 1, 9}, {{1, 1, 1, 9}}},
        {"a row piece joins an open row", {{5, 3, kOpen, 3}}, false, {1, 3, 4, 3}, {{1, 3, kOpen, 3}}},
        {"a covered range changes nothing", {{1, 1, 4, 4}}, false, {2, 2, 3, 3}, {{1, 1, 4, 4}}},
        {"a covering range replaces the items", {{2, 2, 2, 2}, {4, 4, 5, 5}}, false, {1, 1, 6, 6}, {{1, 1, 6, 6}}},
        {"a hole cuts four pieces",
         {{1, 1, 3, 3}},
         true,
         {2, 2, 2, 2},
         {{1, 1, 1, 3}, {2, 1, 2, 1}, {2, 3, 2, 3}, {3, 1, 3, 3}}},
        {"the whole grid empties the list", {{1, 1, 3, 3}, {7, 2, kOpen, 9}}, true, {1, 1, kOpen, kOpen}, {}},
        {"a range apart changes nothing", {{1, 1, 3, 3}}, true, {5, 5, 6, 6}, {{1, 1, 3, 3}}},
        {"an empty range changes nothing", {{1, 1, 3, 3}}, true, {2, 2, 1, 1}, {{1, 1, 3, 3}}},
        // One past an open end is nothing: the kept piece stays, and the
        // removed cells do not come back.
        {"open row end cut from an open row", {{1, 1, kOpen, 1}}, true, {3, 1, kOpen, 1}, {{1, 1, 2, 1}}},
        {"open column end cut from an open column", {{1, 1, 1, kOpen}}, true, {1, 3, 1, kOpen}, {{1, 1, 1, 2}}},
        {"an open block holding an open item",
         {{2, 2, kOpen, kOpen}},
         true,
         {1, 1, kOpen, kOpen},
         {}},
        {"open item cut at its open corner",
         {{1, 1, kOpen, kOpen}},
         true,
         {3, 3, kOpen, kOpen},
         {{1, 1, 2, kOpen}, {3, 1, kOpen, 2}}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        CellRangeList list;
        for (const CellRange& r : c.start) list.AppendCopy(r);
        CellRange operand = c.operand;
        if (c.subtract) CellRangeList::Subtract(operand, &list);
        else CellRangeList::Add(operand, &list);
        EXPECT_TRUE(operand.Equals(c.operand)) << "the operand is never changed";
        EXPECT_EQ(Ranges(&list), c.expected);
    }
}

TEST(CellRangeList, SubtractingOneCellLeavesEightCells) {
    CellRangeList list;
    list.AppendCopy({1, 1, 3, 3});
    CellRangeList::Subtract({2, 2, 2, 2}, &list);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(CellCount(&list), 8);
}

// An inside-out range put in the list through its list interface holds no
// cells: a subtraction that meets its bounds takes nothing from it and goes
// on with the ranges after it, and one that holds it drops it and takes
// nothing outside the subtracted range. These used to recurse without end
// (the first three) or take cells from beyond the range (the last two).
TEST(CellRangeList, SubtractingOverAnInsideOutItemEndsAndTakesOnlyItsCells) {
    const ListCase cases[] = {
        {"rows inside out, two cells over them", {{1, 2, 2, 1}}, true, {1, 1, 1, 2}, {{1, 2, 2, 1}}},
        {"columns inside out, rows past them", {{5, 5, 4, 9}}, true, {1, 6, 10, 10}, {{5, 5, 4, 9}}},
        {"ranges before and after it",
         {{1, 1, 2, 2}, {5, 5, 4, 9}, {7, 7, 8, 8}, {9, 9, 12, 9}},
         true,
         {3, 6, 10, 10},
         {{1, 1, 2, 2}, {5, 5, 4, 9}, {11, 9, 12, 9}}},
        {"a last column 0 within the range", {{1, 1, 2, 9}, {7, 3, 0, 7}}, true, {4, 1, 10, 10}, {{1, 1, 2, 9}}},
        {"a first column past the range's end", {{9, 5, 4, 9}, {8, 1, 9, 2}}, true, {1, 1, 6, 10}, {{8, 1, 9, 2}}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        CellRangeList list;
        for (const CellRange& r : c.start) list.AppendCopy(r);
        CellRangeList::Subtract(c.operand, &list);
        EXPECT_EQ(Ranges(&list), c.expected);
    }
}

TEST(CellRange, ValueOperations) {
    CellRange a(1, 1, 3, 3), b(5, 5, 6, 6);
    CellRange meet = a;
    meet.IntersectWith(b);
    EXPECT_TRUE(meet.Equals(CellRange(0, 0, 0, 0)));
    EXPECT_TRUE(meet.IsEmpty());
    EXPECT_FALSE(a.Intersects(b));
    CellRange box = a;
    box.UnionBounds(b);
    EXPECT_TRUE(box.Equals(CellRange(1, 1, 6, 6)));
    EXPECT_TRUE(box.Contains(b));
    EXPECT_FALSE(b.Contains(box));
    EXPECT_TRUE(CellRange(1, 1, kOpen, kOpen).IsWholeGrid());
    EXPECT_FALSE(CellRange(1, 2, kOpen, kOpen).IsWholeGrid());
    EXPECT_TRUE(CellRange(2, 1, kOpen, 1).ContainsCell(500000, 1));
    EXPECT_TRUE(CellRange(3, 1, 2, 4).IsEmpty());
    EXPECT_TRUE(CellRange(1, 1, 0, 4).IsEmpty());
}

TEST(CellRange, InsertionsAndDeletionsMoveTheBounds) {
    struct Case {
        bool insert;
        int32_t first, last;
        int32_t position, count;
        int32_t newFirst, newLast;
    };
    const Case cases[] = {
        {false, 2, 4, 3, 2, 2, 2},         {false, 3, 8, 3, 2, 3, 6},   {false, 3, 4, 3, 2, 0, 0},
        {false, 5, kOpen, 3, 2, 3, kOpen}, {false, 1, kOpen, 3, 2, 1, kOpen}, {false, 1, 2, 3, 2, 1, 2},
        {false, 4, 9, 3, 2, 3, 7},         {true, 3, 5, 3, 2, 5, 7},    {true, 1, 4, 3, 2, 1, 6},
        {true, 1, 2, 3, 2, 1, 2},          {true, 4, kOpen, 3, 2, 6, kOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.insert ? "insert " : "delete ") << c.first << ".." << c.last);
        CellRange columns(c.first, 7, c.last, 7), rows(7, c.first, 7, c.last);
        if (c.insert) {
            columns.AdjustForInsertedColumns(c.position, c.count);
            rows.AdjustForInsertedRows(c.position, c.count);
        } else {
            columns.AdjustForDeletedColumns(c.position, c.count);
            rows.AdjustForDeletedRows(c.position, c.count);
        }
        EXPECT_EQ(columns.firstColumn, c.newFirst);
        EXPECT_EQ(columns.lastColumn, c.newLast);
        EXPECT_EQ(columns.firstRow, 7);
        EXPECT_EQ(rows.firstRow, c.newFirst);
        EXPECT_EQ(rows.lastRow, c.newLast);
        EXPECT_EQ(rows.lastColumn, 7);
        if (c.newLast == 0) {
            EXPECT_TRUE(columns.IsEmpty());
        }
    }
}

// The campaign: random sequences of additions and subtractions, open ends
// and the last lines before them included, checked against a set of cells.
TEST(CellRangeList, RandomSequencesStayDisjointAndExact) {
    std::mt19937 random(20261214);
    for (int sequence = 0; sequence < 400; ++sequence) {
        std::vector<uint8_t> bytes(5 * (1 + random() % 40));
        for (uint8_t& byte : bytes) byte = uint8_t(random());
        std::string failure = RunCellRangeSequence(bytes.data(), bytes.size());
        ASSERT_EQ(failure, "") << "sequence " << sequence;
    }
}

namespace {

// A long run of additions and subtractions of random ranges: the list
// grows past the length at which it keeps buckets, so every step goes
// through them.
struct LongRun {
    uint32_t seed;
    int operations;
    int32_t span, largest, openEvery; // 0: no open ends
    int32_t count;                    // the list's length at the end
    uint64_t hash;                    // of its ranges in list order
};

void RunLong(const LongRun& run, CellRangeList* list) {
    std::mt19937 random(run.seed);
    for (int i = 0; i < run.operations; ++i) {
        int32_t column = int32_t(random() % uint32_t(run.span)) + 1;
        int32_t row = int32_t(random() % uint32_t(run.span)) + 1;
        int32_t w = int32_t(random() % uint32_t(run.largest)), h = int32_t(random() % uint32_t(run.largest));
        bool openColumn = run.openEvery && random() % uint32_t(run.openEvery) == 0;
        bool openRow = run.openEvery && random() % uint32_t(run.openEvery) == 0;
        bool subtract = random() % 10 >= 6;
        CellRange range(column, row, openColumn ? kOpen : std::min(run.span, column + w),
                        openRow ? kOpen : std::min(run.span, row + h));
        if (subtract) CellRangeList::Subtract(range, list);
        else CellRangeList::Add(range, list);
    }
}

uint64_t HashOf(CellRangeList* list) {
    uint64_t h = 1469598103934665603ull;
    for (const CellRange& r : Ranges(list))
        for (int32_t v : {r.firstColumn, r.firstRow, r.lastColumn, r.lastRow}) {
            h ^= uint32_t(v);
            h *= 1099511628211ull;
        }
    return h;
}

} // namespace

// The ranges a long run leaves, in their order, are the ones the list gave
// when it searched all of itself at every step (pinned from that version).
TEST(CellRangeList, LongRunsLeaveTheSameRangesInTheSameOrder) {
    const LongRun runs[] = {
        {1214, 10000, 200, 20, 50, 1028, 0x138634f6e18222faull},
        {7, 3000, 60, 12, 0, 248, 0x3804170b8dbc01dull},
        {99, 5000, 1000, 200, 10, 301, 0x344e7b3f1a744459ull},
        {5, 2000, 30, 30, 5, 21, 0xdffad1cb78dbf2e5ull},
        {31, 4000, 400, 3, 0, 2412, 0x5888ae744270f0ecull},
    };
    for (const LongRun& run : runs) {
        SCOPED_TRACE(run.seed);
        CellRangeList list;
        RunLong(run, &list);
        EXPECT_EQ(list.GetCount(), run.count);
        EXPECT_EQ(HashOf(&list), run.hash);
        // Disjoint: the cells counted range by range are the distinct cells.
        std::vector<uint8_t> cells(size_t(run.span + 2) * size_t(run.span + 2), 0);
        int64_t finite = 0;
        for (const CellRange& r : Ranges(&list)) {
            for (int32_t y = r.firstRow; y <= std::min(r.lastRow, run.span); ++y)
                for (int32_t x = r.firstColumn; x <= std::min(r.lastColumn, run.span); ++x) {
                    ASSERT_EQ(cells[size_t(y) * size_t(run.span + 2) + size_t(x)], 0) << x << "," << y;
                    cells[size_t(y) * size_t(run.span + 2) + size_t(x)] = 1;
                    ++finite;
                }
        }
        EXPECT_GT(finite, 0);
    }
}

// Ranges changed in place between operations (as inserting lines does to a
// selection) are seen by the next operation, whatever the list kept: the
// list covers exactly the cells of a plain set after every step.
TEST(CellRangeList, RangesChangedInPlaceAreSeenByTheNextOperation) {
    constexpr int32_t kSide = 220;
    std::vector<uint8_t> model(size_t(kSide) * kSide, 0);
    auto apply = [&](const CellRange& r, uint8_t value) {
        for (int32_t y = r.firstRow; y <= r.lastRow; ++y)
            for (int32_t x = r.firstColumn; x <= r.lastColumn; ++x) model[size_t(y) * kSide + size_t(x)] = value;
    };
    auto check = [&](CellRangeList* list) { ExpectCovers(list, model, kSide); };
    CellRangeList list;
    for (int32_t n = 0; n < 60; ++n) {
        CellRange cell(1 + 3 * n, 1, 1 + 3 * n, 1);
        CellRangeList::Add(cell, &list);
        apply(cell, 1);
    }
    ASSERT_EQ(list.GetCount(), 60);
    // Every range moves down ten rows, as inserted rows would move them.
    std::fill(model.begin(), model.end(), 0);
    for (int32_t i = 1; i <= list.GetCount(); ++i) {
        list.RangeAt(i)->AdjustForInsertedRows(1, 10);
        apply(*list.RangeAt(i), 1);
    }
    const struct {
        bool subtract;
        CellRange range;
    } steps[] = {{true, {1, 11, 30, 11}}, {false, {2, 11, 2, 11}}, {false, {32, 11, 33, 11}}, {true, {40, 1, 60, 20}}};
    for (const auto& step : steps) {
        if (step.subtract) CellRangeList::Subtract(step.range, &list);
        else CellRangeList::Add(step.range, &list);
        apply(step.range, step.subtract ? 0 : 1);
        check(&list);
    }
    // A range made empty in place stays an item and covers nothing.
    int32_t count = list.GetCount();
    CellRange gone = *list.RangeAt(1);
    list.RangeAt(1)->AdjustForDeletedRows(11, 1);
    apply(gone, 0);
    CellRangeList::Add(CellRange(200, 20, 200, 20), &list);
    apply(CellRange(200, 20, 200, 20), 1);
    check(&list);
    EXPECT_EQ(list.GetCount(), count + 1);
    EXPECT_TRUE(list.RangeAt(1)->IsEmpty());
}

// Each way a caller reaches the ranges or the cells between two operations
// (a cell's item, as clamping the selection does; a range taken out and
// appended again, as merging pieces does; an item replaced; an iterator's
// item) is seen by the next operation, with no other look at the list
// between: the list covers exactly the cells of a plain set after it.
TEST(CellRangeList, ChangesThroughTheListInterfaceAreSeenByTheNextOperation) {
    constexpr int32_t kSide = 220;
    using Change = void (*)(CellRangeList*);
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"cell item moved down",
         [](CellRangeList* list) {
             for (LinkedList::Cell* cell = list->FirstCell(); cell; cell = cell->next)
                 reinterpret_cast<CellRange*>(cell->item)->AdjustForInsertedRows(1, 10);
         }},
        {"range taken out and appended again",
         [](CellRangeList* list) {
             // Found through the plain list: only the removal and the
             // append tell the list.
             auto* range = reinterpret_cast<CellRange*>(list->LinkedList::FirstCell()->item);
             list->RemoveRange(range, true);
             range->AdjustForInsertedColumns(1, 100);
             list->AddLastValue(reinterpret_cast<intptr_t>(range));
         }},
        {"item replaced",
         [](CellRangeList* list) {
             auto* old = reinterpret_cast<CellRange*>(list->LinkedList::CellAt(2)->item);
             intptr_t item = reinterpret_cast<intptr_t>(new CellRange(150, 150, 151, 151));
             list->SetAt(&item, 2);
             delete old;
         }},
        {"iterator item moved right",
         [](CellRangeList* list) {
             ListIterator* it = list->NewListIterator(1);
             auto* range = reinterpret_cast<CellRange*>(*static_cast<const intptr_t*>(it->Current()));
             range->AdjustForInsertedColumns(1, 50);
             delete it;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CellRangeList list;
        // 60 separate cells: enough for the list to keep buckets.
        for (int32_t n = 0; n < 60; ++n) CellRangeList::Add(CellRange(1 + 3 * n, 1, 1 + 3 * n, 1), &list);
        CellRangeList::Add(CellRange(190, 190, 190, 190), &list);
        c.change(&list);
        std::vector<uint8_t> model(size_t(kSide) * kSide, 0);
        auto apply = [&](const CellRange& r, uint8_t value) {
            for (int32_t y = r.firstRow; y <= r.lastRow; ++y)
                for (int32_t x = r.firstColumn; x <= r.lastColumn; ++x) model[size_t(y) * kSide + size_t(x)] = value;
        };
        // The model is what the list covers after the change.
        for (LinkedList::Cell* cell = list.LinkedList::FirstCell(); cell; cell = cell->next)
            apply(*reinterpret_cast<CellRange*>(cell->item), 1);
        const struct {
            bool subtract;
            CellRange range;
        } steps[] = {{true, {1, 1, 60, 11}}, {false, {100, 11, 110, 12}}, {false, {149, 149, 152, 152}}, {true, {1, 1, 200, 200}}};
        for (const auto& step : steps) {
            if (step.subtract) CellRangeList::Subtract(step.range, &list);
            else CellRangeList::Add(step.range, &list);
            apply(step.range, step.subtract ? 0 : 1);
            ExpectCovers(&list, model, kSide);
        }
    }
}
