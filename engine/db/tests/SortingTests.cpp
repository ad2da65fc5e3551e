#include "engine/services/InternationalTables.h"
#include "engine/services/Progress.h"
#include "engine/db/Cache.h"
#include "engine/db/Selections.h"
#include "engine/db/Sorting.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/BulkFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum : int16_t { kNumber = 1, kName = 2, kWhen = 3, kAmount = 4, kNotes = 5, kBig = 6 };

// The records in the order of a stable sort of their names by CompareText,
// equal names in record order: what a sort on the name must give.
std::vector<int32_t> CollationOrder(const std::vector<BulkRow>& rows, std::vector<int32_t> records) {
    std::stable_sort(records.begin(), records.end(), [&](int32_t x, int32_t y) {
        const std::string& a = rows[size_t(x)].name;
        const std::string& b = rows[size_t(y)].name;
        int c = CompareText(reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data()),
                            int16_t(a.size()), int16_t(b.size()), 0) & 0xFF;
        return c == 2 || (c == 0 && x < y);
    });
    return records;
}

class SortingTest : public BulkTest {
protected:
    void SetUp() override {
        BulkTest::SetUp();
        RecordedProgressCalls().clear();
    }
    void TearDown() override {
        SetSelectionSortStackHook(nullptr);
        InterruptedFlag = 0;
        FreeTableOrderList(1);
        BulkTest::TearDown();
    }
    // Ten records: Number 100 + i, Name, Amount (records 2, 5 and 9 equal).
    void TenRows() {
        std::vector<BulkRow> rows;
        const char* names[] = {"pear", "apple", "fig", "kiwi", "Banana", "date", "lime", "Cherry", "plum", "grape"};
        for (int i = 0; i < 10; ++i) {
            BulkRow row{100 + i, names[i], int16_t(1 + i), 3, int16_t(2000 + (i * 7) % 10), double((i * 37) % 11)};
            if (i == 2 || i == 5 || i == 9) row.amount = 4.5, row.day = 1, row.year = 2001;
            row.big = i % 2 ? 7 : int64_t(1) << 40;
            rows.push_back(row);
        }
        WriteRows(rows);
    }
    int16_t Ok() { return CurrentProcessRecord()->ok; }
    // Sorts the selection on the name ascending, then descending: the
    // collation's order with ties in record order, then that list reversed.
    void ExpectNameSortsBothWays(const std::vector<BulkRow>& rows, const std::vector<int32_t>& selection,
                                 const std::string& what) {
        std::vector<int32_t> expected = CollationOrder(rows, selection);
        for (uint8_t ascending : {1, 0}) {
            SelectRecords(selection);
            AddOrderByEntry(1, 1, ascending, kName, 0, 0);
            EXPECT_EQ(SortSelection(1, 0, 0, 0), 1);
            std::vector<int32_t> want(expected);
            if (!ascending) std::reverse(want.begin(), want.end());
            EXPECT_EQ(Selection(), want) << what << (ascending ? "ascending" : "descending");
            FreeTableOrderList(1);
        }
    }
};

TEST_F(SortingTest, EqualKeysFollowTheRecordNumberOneWayOrTheOther) {
    TenRows();
    struct Case {
        std::vector<std::pair<int16_t, uint8_t>> criteria; // field, ascending
        std::vector<int32_t> expected;
    };
    for (const Case& c : std::vector<Case>{
             {{{kAmount, 1}}, {2, 5, 9}},            // key sort ascending
             {{{kAmount, 0}}, {9, 5, 2}},            // key sort descending: the list reversed
             {{{kAmount, 1}, {kWhen, 1}}, {9, 5, 2}}, // record sort: equal in every level
             {{{kBig, 1}}, {9, 5, 2}},               // eight-byte: a record sort, equal values
         }) {
        SelectRecords({5, 9, 2});
        for (auto [field, ascending] : c.criteria) AddOrderByEntry(1, 1, ascending, field, 0, 0);
        EXPECT_EQ(SortSelection(1, 0, 0, 0), 1);
        EXPECT_EQ(Selection(), c.expected) << c.criteria.size() << " criteria on field " << c.criteria[0].first;
        EXPECT_EQ(Ok(), 1);
        FreeTableOrderList(1);
    }
}

TEST_F(SortingTest, ValuesOfEveryKindSortTheWholeSelection) {
    TenRows();
    struct Case {
        int16_t field;
        uint8_t ascending;
        std::vector<int32_t> expected;
    };
    for (const Case& c : std::vector<Case>{
             {kName, 1, {1, 4, 7, 5, 2, 9, 3, 6, 0, 8}}, // international order: case folded
             {kNumber, 0, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
             {kWhen, 1, {0, 2, 5, 9, 3, 6, 8, 1, 4, 7}},
             {kBig, 0, {8, 6, 4, 2, 0, 9, 7, 5, 3, 1}}, // by value; equal ones in descending record order
         }) {
        SelectRecords({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        AddOrderByEntry(1, 1, c.ascending, c.field, 0, 0);
        EXPECT_EQ(SortSelection(1, 0, 0, 0), 1);
        EXPECT_EQ(Selection(), c.expected) << "field " << c.field;
        FreeTableOrderList(1);
    }
}

// Many texts equal under the collation (case folded) and some equal to the
// letter, sorted both ways: each order is the collation's, ties broken by
// the record number (the smaller first ascending, the list reversed
// descending), as a stable sort by the same comparison gives it.
TEST_F(SortingTest, TextsEqualUnderTheCollationKeepTheRecordOrder) {
    const char* names[] = {"b", "B", "a", "ab", "A", "", "abc", "Ab", "ba", "aB", "b", "a"};
    std::vector<BulkRow> rows;
    for (int i = 0; i < 60; ++i) rows.push_back({i, names[(i * 7) % 12], 1, 1, 2000, 0});
    WriteRows(rows);
    std::vector<int32_t> selection;
    for (int i = 0; i < 60; ++i) selection.push_back((i * 17) % 60);
    ExpectNameSortsBothWays(rows, selection, "");
}

// Texts the collation folds (case, marks, ligatures), the wildcard, NUL
// bytes, bytes past 127 and long equal prefixes, each three times in a
// scrambled selection. Under the toolbox order and under a custom
// collation pair, both ways, the sort gives the order of a stable sort by
// CompareText with ties in record order; the values handed to the index
// builder follow their records.
TEST_F(SortingTest, TrickyTextsSortAsTheCollationComparesThem) {
    using namespace std::string_literals;
    const std::vector<std::string> texts = {
        "", "\0"s, "a", "A", "\x87" /* a acute */, "\xE7" /* A acute */, "\xBE" /* ae */, "\xAE" /* AE */, "ae",
        "AE", "@", "a@", "@a", "@@", "ab\0"s, "ab\0\0"s, "ab", "ab\x01", "a\0b"s, "\xFF", "\xD8", "\xA7" /* sharp s */,
        "ss", "SS", "\x80\x81", "zz", "abcdefg", "abcdefgh", "abcdefgH", "ABCDEFGH", "abcdefgi", "abcdefghi",
        "abcdefgha", "abcdefghb", "ABCDEFGHB", "abcdefgh\0"s, "abcdefgh\0a"s, "abcdefghijklmnopqrst",
        "abcdefghijklmnopqrsT", "ABCDEFGHIJKLMNOPQRS", "abcdefghijklmnopqrs\x87", "abcdefghijklmnopqrsa",
        "abcdefghijklmnopqrs\x8A"};
    const int32_t n = int32_t(texts.size()) * 3;
    std::vector<BulkRow> rows;
    for (int32_t i = 0; i < n; ++i) rows.push_back({i, texts[size_t(i * 7 % int32_t(texts.size()))], 1, 1, 2000, 0});
    WriteRows(rows);
    std::vector<int32_t> selection, all;
    for (int32_t i = 0; i < n; ++i) selection.push_back(i * 17 % n), all.push_back(i);

    // A custom pair that orders as a total order: case and marks folded
    // first, then each byte's rank within its folded class.
    InternationalTables& tables = GetInternationalTables();
    struct Restore {
        InternationalTables& tables;
        CollationTables pair;
        uint8_t has;
        ~Restore() {
            tables.customPair = pair;
            tables.hasCustomPair = has;
        }
    } restore{tables, tables.customPair, tables.hasCustomPair};
    const uint8_t* base = TbxBaseCharacterTable();
    CollationTables custom;
    std::memcpy(custom.map, base, 256);
    std::vector<int> bytes(256);
    for (int c = 0; c < 256; ++c) bytes[size_t(c)] = c;
    std::stable_sort(bytes.begin(), bytes.end(), [&](int x, int y) { return base[x] < base[y]; });
    for (int rank = 0; rank < 256; ++rank) custom.order[bytes[size_t(rank)]] = uint8_t(rank);

    for (bool customPair : {false, true}) {
        tables.customPair = custom;
        tables.hasCustomPair = customPair;
        ASSERT_EQ(TextOrderKeyMap() != nullptr, !customPair);
        ExpectNameSortsBothWays(rows, selection, customPair ? "custom pair, " : "toolbox order, ");
        Handle values = 0;
        uint8_t heap = 0;
        int16_t size = 0;
        ASSERT_TRUE(SortSelectionWithDisplay(1, kName, &values, &heap, &size));
        std::vector<int32_t> order = Selection();
        EXPECT_EQ(order, CollationOrder(rows, all)) << (customPair ? "custom pair" : "toolbox order");
        ASSERT_EQ(size, 22);
        for (int32_t i = 0; i < n && i < int32_t(order.size()); ++i) {
            const uint8_t* slot = TbxDeref(values) + i * size;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot + 1), slot[0]), rows[size_t(order[size_t(i)])].name)
                << "slot " << i;
        }
        if (heap)
            TbxDisposeHandle(values);
        else
            CacheRelease(values);
    }
}

TEST_F(SortingTest, OrderListsRefuseWhatCannotBeACriterion) {
    TenRows();
    AddOrderByEntry(1, 1, 1, kNotes, 0, 0);
    AddOrderByEntry(1, 1, 1, 0, 0, 0);
    AddOrderByEntry(1, 0, 1, 0, 0, 0);
    EXPECT_EQ(GetTableContext(1)->orderEntryCount, 0);
    AddOrderByEntry(1, 1, 1, kNumber, 0, 0);
    EXPECT_EQ(GetTableContext(1)->orderEntryCount, 1);
    SelectRecords({7});
    EXPECT_EQ(SortSelection(1, 0, 0, 0), 1) << "one record: nothing to do";
    EXPECT_EQ(Selection(), (std::vector<int32_t>{7}));
    EXPECT_TRUE(RecordedProgressCalls().empty());
    // A used list is dropped by the next entry.
    AddOrderByEntry(1, 1, 0, kAmount, 0, 0);
    EXPECT_EQ(GetTableContext(1)->orderEntryCount, 1);
}

TEST_F(SortingTest, AnEmptyListAsksTheOrderDialogWhoseCancelStopsTheSort) {
    TenRows();
    SelectRecords({3, 1, 2});
    EXPECT_EQ(SortSelection(1, 0, 0, 0), 0) << "no one answers the dialog: cancelled";
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{3, 1, 2}));
}

TEST_F(SortingTest, StackShortageAndTheStopRequestEndTheSortWithOkZero) {
    TenRows();
    SelectRecords({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    AddOrderByEntry(1, 1, 1, kName, 0, 0);
    SetSelectionSortStackHook([]() -> int32_t { return 100; });
    LastError = 0;
    EXPECT_EQ(SortSelection(1, 0, 0, 0), 0);
    EXPECT_EQ(LastError, -9996);
    EXPECT_EQ(Ok(), 0);
    SetSelectionSortStackHook(nullptr);
    LastError = 0;
    FreeTableOrderList(1);
    AddOrderByEntry(1, 1, 1, kNumber, 0, 0);
    AddOrderByEntry(1, 1, 1, kName, 0, 0);
    InterruptedFlag = 1;
    RecordedProgressCalls().clear();
    EXPECT_EQ(SortSelection(1, 0, 0, 0), 0);
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(ProgressNesting(), 0) << "every open thermometer was closed";
}

TEST_F(SortingTest, ProgressCountsComparisonsAgainstTheExpectedCount) {
    std::vector<BulkRow> rows;
    for (int i = 0; i < 600; ++i) rows.push_back({(i * 7919) % 600, "n" + std::to_string(i)});
    WriteRows(rows);
    SelectAllRecords(1);
    AddOrderByEntry(1, 1, 1, kNumber, 0, 0);
    AddOrderByEntry(1, 1, 1, kName, 0, 0);
    EXPECT_EQ(SortSelection(1, 0, 0, 0), 1);
    const std::vector<std::string>& calls = RecordedProgressCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().rfind("open ", 0), 0u);
    EXPECT_EQ(calls.back(), "close");
    // 600 records: floor(600 x ln 601 / ln 2) + 1 comparisons expected.
    bool sawUpdate = false;
    for (const std::string& call : calls)
        if (call.rfind("update ", 0) == 0 && call.find(" 5539") != std::string::npos) sawUpdate = true;
    EXPECT_TRUE(sawUpdate);
    std::vector<int32_t> sorted = Selection();
    for (int32_t i = 0; i < 600; ++i) EXPECT_EQ((sorted[size_t(i)] * 7919) % 600, i);
}

TEST_F(SortingTest, TheIndexBuilderGetsTheSortedValuesBack) {
    TenRows();
    Handle values = 0;
    uint8_t heap = 0;
    int16_t size = 0;
    ASSERT_TRUE(SortSelectionWithDisplay(1, kNumber, &values, &heap, &size));
    EXPECT_EQ(size, 4);
    std::vector<int32_t> numbers(10);
    std::memcpy(numbers.data(), TbxDeref(values), 40);
    EXPECT_EQ(numbers, (std::vector<int32_t>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109}));
    if (heap) TbxDisposeHandle(values);
    EXPECT_EQ(GetTableContext(1)->count, 10);
}

} // namespace
