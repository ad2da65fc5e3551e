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
