/*
 * Checks the highlight bitmaps kept in a table context: how they grow with the record count, how
 * records numbered from 18000000 use a separate bitmap inside a transaction, and what freeing
 * resets. Each test starts with one process and one table of three records. Highlights are set by
 * record and table number, then read back singly, by walking or by counting. The tests change the
 * record count and the process's transaction flag midway, so the order of their steps matters.
 */
#include "engine/db/AddressTables.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Processes.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

namespace {

class Highlights : public ::testing::Test {
protected:
    void SetUp() override {
        SetTestTables({{"Items", {{"Name", kFieldAlpha, 0, 0}}}});
        SetTestTableRecords(1, 3, 17000000);
        MakeTestProcessesWithContexts(1);
    }
    void TearDown() override {
        // The flag sits in the current process's record, so it is reset while that process still
        // exists.
        CurrentProcessRecord()->inTransaction = 0;
        ClearTestProcessesWithContexts();
        ClearTestRecordCache();
        SetTestTables({});
    }
    static TableContext* Context() { return GetTableContext(1); }
    // Each search resumes one past the last hit, and a negative result ends the walk.
    static std::vector<int32_t> All(int16_t table) {
        std::vector<int32_t> found;
        for (int32_t r = NextHighlightedRecord(0, table); r >= 0; r = NextHighlightedRecord(r + 1, table))
            found.push_back(r);
        return found;
    }
};

TEST_F(Highlights, TheBitmapGrowsWithTheTable) {
    HighlightRecord(1, 1);
    EXPECT_EQ(Context()->highlightBitCount, 3);
    SetTestTableRecords(1, 10, 17000000);
    Context()->highlightRedraw = 0;
    HighlightRecord(5, 1);
    EXPECT_EQ(Context()->highlightBitCount, 10);
    // Ten records need (10 + 7) / 8 = 2 bytes, and with the 2 extra bytes the handle must hold at
    // least 4.
    EXPECT_GE(TbxGetHandleSize(Context()->highlightBitmap), (10 + 7) / 8 + 2);
    EXPECT_EQ(Context()->highlightRedraw, 1);
    EXPECT_EQ(All(1), (std::vector<int32_t>{1, 5}));
    EXPECT_EQ(CountHighlightedRecords(1), 2);
    UnhighlightRecord(1, 1);
    EXPECT_FALSE(IsRecordHighlighted(1, 1));
    EXPECT_TRUE(IsRecordHighlighted(5, 1));

    // 8 records all highlighted, then 40: the new ones are not.
    SetTestTableRecords(1, 8, 17000000);
    ClearTableBitmaps(1);
    // Eight highlights fill exactly one byte, so any bit wrongly set while growing to 40 shows up
    // in records 8 to 39.
    for (int32_t r = 0; r < 8; ++r) HighlightRecord(r, 1);
    SetTestTableRecords(1, 40, 17000000);
    UpdateTableBitmaps(1);
    EXPECT_EQ(Context()->highlightBitCount, 40);
    for (int32_t r = 8; r < 40; ++r) EXPECT_FALSE(IsRecordHighlighted(r, 1)) << r;
    EXPECT_EQ(CountHighlightedRecords(1), 8);
}

TEST_F(Highlights, TransactionRecordsUseTheirOwnBitmap) {
    Context()->highlightRedraw = 0;
    HighlightRecord(18000002, 1);
    EXPECT_EQ(Context()->highlightRedraw, 1) << "outside a transaction only the redraw flag";
    EXPECT_FALSE(IsRecordHighlighted(18000002, 1));
    EXPECT_EQ(Context()->transactionHighlightBitmap, 0u);
    FreeHighlightBitmaps(1);

    CurrentProcessRecord()->inTransaction = 1;
    Context()->transactionRecordCount = 3;
    HighlightRecord(18000002, 1);
    HighlightRecord(2, 1);
    EXPECT_TRUE(IsRecordHighlighted(18000002, 1));
    EXPECT_FALSE(IsRecordHighlighted(18000001, 1));
    // The walk with table -1 yields just the regular record, while the count below includes the
    // transaction record too.
    EXPECT_EQ(All(-1), (std::vector<int32_t>{2}));
    EXPECT_EQ(CountHighlightedRecords(1), 2);
    UnhighlightRecord(2, 1);
    EXPECT_FALSE(IsRecordHighlighted(2, 1));

    // The live ones go into the selection after the regular records.
    HighlightRecord(0, 1);
    // Record 18000002 is still highlighted from above and becomes live through this cache entry;
    // record 2 was unhighlighted, which leaves two records for the selection.
    EnterRecordInCache(18000002, 1, TbxNewHandleClear(8));
    HighlightedToSelection(1);
    ASSERT_EQ(Context()->count, 2);
    EXPECT_EQ(GetSelectedRecordNumber(0, 1), 0);
    EXPECT_EQ(GetSelectedRecordNumber(1, 1), 18000002);
}

TEST_F(Highlights, FreeingForgetsEveryHighlight) {
    HighlightRecord(0, 1);
    HighlightRecord(2, 1);
    // Set beforehand so that the zero expected below can come only from the freeing.
    Context()->changed = 1;
    FreeHighlightBitmaps(1);
    EXPECT_EQ(Context()->highlightBitmap, 0u);
    EXPECT_EQ(Context()->highlightBitCount, 0);
    EXPECT_EQ(Context()->changed, 0);
    for (int32_t r : {0, 1, 2, 3, 18000000}) EXPECT_FALSE(IsRecordHighlighted(r, 1)) << r;
    EXPECT_EQ(NextHighlightedRecord(0, 1), -1);
    EXPECT_EQ(CountHighlightedRecords(1), 0);
    UnhighlightRecord(1, 1); // without a bitmap: nothing to clear
    EXPECT_EQ(Context()->highlightBitmap, 0u);
}

} // namespace
