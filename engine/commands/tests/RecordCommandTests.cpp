/*
 * Exercises, by command number, the stepping, narrowing and jumping within a table's selection and
 * the creating, copying, storing, stacking and erasing of records. The tests run the commands on
 * orders in a real data file and then look at the process's table context: position, loaded flag,
 * record number and selection. The context carries over from one command to the next within a
 * test, so the order of the calls is part of what is checked. Positions and record numbers count
 * from 0, so the ids 10, 20 and 30 stand for records 0, 1 and 2.
 */
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/Transactions.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"

namespace {

class RecordSelectionCommands : public RecordCommandTest {
protected:
    // Three stored orders (ids 10, 20, 30), all selected, none current.
    void ThreeOrders() {
        for (int32_t id : {10, 20, 30}) NewOrder(id);
        RunWith(47);
        RunWith(212);
    }
};

TEST_F(RecordSelectionCommands, StepsThroughTheSelectionAndPastItsEnds) {
    ThreeOrders();
    RunWith(50);
    EXPECT_EQ(Context().position, 0);
    EXPECT_EQ(CurrentLong(1), 10);
    RunWith(51);
    RunWith(51);
    EXPECT_EQ(CurrentLong(1), 30);
    RunWith(51); // past the last: the count, no record
    EXPECT_EQ(Context().position, 3);
    EXPECT_FALSE(Context().loaded);
    RunWith(51);
    EXPECT_EQ(Context().position, 3);
    RunWith(200);
    EXPECT_EQ(Context().position, 2);
    EXPECT_EQ(CurrentLong(1), 30);
    RunWith(50);
    RunWith(110); // before the first record
    // 17000000 is the position that stands for "before the first record". Stepping forward from it
    // must land on position 0 and not on 17000001, which the next step checks.
    EXPECT_EQ(Context().position, 17000000);
    EXPECT_FALSE(Context().loaded);
    RunWith(51);
    EXPECT_EQ(Context().position, 0);
    EXPECT_EQ(CurrentLong(1), 10);
}

// With nothing selected the position stays 0 in both directions: neither the "before the first"
// value 17000000 nor a position past an end may appear.
TEST_F(RecordSelectionCommands, EmptySelectionHasNoRecordAtAnyEnd) {
    for (int16_t command : {50, 51, 200}) {
        RunWith(command);
        EXPECT_EQ(Context().position, 0) << command;
        EXPECT_FALSE(Context().loaded) << command;
    }
}

TEST_F(RecordSelectionCommands, TableComesFromReferenceDefaultOrError) {
    NewOrder(1);
    RunWith(68, {[&] { AddTable(2); }});
    EXPECT_EQ(Context(2).recordNumber, -3);
    EXPECT_NE(Context(1).recordNumber, -3);
    // A fresh frame has no default table, so command 68 without a table item has nothing to work
    // on and raises error 5.
    frame = ExecutionFrame{};
    RunWith(68);
    EXPECT_EQ(lastError, 5);
    // The star without a default table works on table 1.
    RunWith(145, {[&] { AddStar(); }});
    EXPECT_EQ(lastError, 0);
    EXPECT_TRUE(Context(1).tableReadOnly);
}

TEST_F(RecordSelectionCommands, ReadOnlyMarksWithTheStarCoverEveryTable) {
    RunWith(145, {[&] { AddStar(); }});
    EXPECT_TRUE(Context(1).tableReadOnly);
    EXPECT_TRUE(Context(2).tableReadOnly);
    // Clearing the mark for table 2 alone must leave the mark that the star set on table 1.
    RunWith(146, {[&] { AddTable(2); }});
    EXPECT_TRUE(Context(1).tableReadOnly);
    EXPECT_FALSE(Context(2).tableReadOnly);
}

TEST_F(RecordSelectionCommands, JumpToPositionKeepsThePositionOutsideTheSelection) {
    ThreeOrders();
    // The command's argument counts from 1 and the context's position from 0: argument 2 gives
    // position 1, the order with id 20. With three orders 0 and 4 are the nearest arguments
    // outside the range, and both leave position and record alone.
    RunWith(245, {[&] { AddValue(LongValue(kFieldLong, 2)); }});
    EXPECT_EQ(Context().position, 1);
    EXPECT_EQ(CurrentLong(1), 20);
    for (int32_t n : {0, 4}) {
        RunWith(245, {[&] { AddValue(LongValue(kFieldLong, n)); }});
        EXPECT_EQ(Context().position, 1) << n;
        EXPECT_EQ(CurrentLong(1), 20) << n;
    }
}

TEST_F(RecordSelectionCommands, ShrinkAndTruncateNarrowTheSelection) {
    ThreeOrders();
    RunWith(52); // nothing current until read
    EXPECT_EQ(CurrentLong(1), 10);
    RunWith(51);
    // The step before made position 1 current, so command 189 leaves record 1 as the whole
    // selection.
    RunWith(189);
    EXPECT_EQ(Selection(), std::vector<int32_t>{1});
    RunWith(47);
    // Keeps the first two of the three selected records and makes the first of them current. A
    // negative count, as in the next run, works like zero: the selection is emptied and the record
    // released.
    RunWith(351, {[&] { AddValue(LongValue(kFieldLong, 2)); }});
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(CurrentLong(1), 10);
    RunWith(351, {[&] { AddValue(LongValue(kFieldLong, -1)); }});
    EXPECT_TRUE(Selection().empty());
    EXPECT_FALSE(Context().loaded);
    RunWith(68);
    RunWith(47);
    RunWith(68);
    RunWith(189); // a new unsaved record empties the selection
    EXPECT_TRUE(Selection().empty());
    // Without a default table and without a table item command 351 raises error 1, where command
    // 68 raises 5 in the same state.
    frame = ExecutionFrame{};
    RunWith(351, {[&] { AddValue(LongValue(kFieldLong, 1)); }});
    EXPECT_EQ(lastError, 1);
}

TEST_F(RecordSelectionCommands, CloneThenStoreMakesASecondEqualRecord) {
    int32_t first = NewOrder(7, "Smith", 12.5);
    RunWith(242, {[&] { AddValue(LongValue(kFieldLong, first)); }});
    int16_t holder = 0;
    // Lock state is asked for inside the test process. The jump by number has loaded the original
    // with a lock, so its holder is not 0; the copy made by command 225 must give that lock up.
    InProcess([&] { holder = GetLockingProcess(1, first); });
    EXPECT_NE(holder, 0);
    RunWith(225);
    InProcess([&] { holder = GetLockingProcess(1, first); });
    EXPECT_EQ(holder, 0);
    // -3 is the number of a new record that is not yet stored. Command 53 gives it a real number,
    // and the selection becomes that one record.
    EXPECT_EQ(Context().recordNumber, -3);
    RunWith(53);
    int32_t second = Context().recordNumber;
    EXPECT_NE(second, first);
    EXPECT_GE(second, 0);
    EXPECT_EQ(Selection(), std::vector<int32_t>{second});
    RunWith(47);
    EXPECT_EQ(Selection().size(), 2u);
    RunWith(242, {[&] { AddValue(LongValue(kFieldLong, second)); }});
    EXPECT_EQ(CurrentLong(1), 7);
    std::string name;
    double amount = 0;
    // The copy is read back from its stored form, fields 2 and 3 straight from the record buffer,
    // so that the name and the amount are checked as well as the id.
    InProcess([&] {
        TypedValue v{};
        GetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 2, &v);
        name = ValueText(v);
        GetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 3, &v);
        std::memcpy(&amount, v.payload, 8);
    });
    EXPECT_EQ(name, "Smith");
    EXPECT_EQ(amount, 12.5);
}

TEST_F(RecordSelectionCommands, JumpToRecordNumberChecksTheRange) {
    ThreeOrders();
    RunWith(242, {[&] { AddValue(LongValue(kFieldLong, 2)); }});
    EXPECT_EQ(CurrentLong(1), 30);
    EXPECT_EQ(Selection(), std::vector<int32_t>{2});
    // Three orders have the numbers 0 to 2, so 3 is the first one out of range. The failed jump
    // also drops the record that was current, unlike the jump by position, which keeps it.
    RunWith(242, {[&] { AddValue(LongValue(kFieldLong, 3)); }});
    EXPECT_EQ(lastError, -10503);
    EXPECT_FALSE(Context().loaded);
    EXPECT_EQ(Context().position, 0);
}

TEST_F(RecordSelectionCommands, JumpInsideATransactionReachesItsNewRecords) {
    NewOrder(1);
    InProcess([] { StartTransaction(0); });
    NewOrder(2);
    NewOrder(3); // k = 2 creations
    // Records created inside a transaction are numbered from 18000000 until it ends. The first
    // order made after the start, id 2, has that number, while 18000003 lies beyond the two
    // creations and is refused.
    RunWith(242, {[&] { AddValue(LongValue(kFieldLong, 18000000)); }});
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(CurrentLong(1), 2);
    RunWith(242, {[&] { AddValue(LongValue(kFieldLong, 18000003)); }});
    EXPECT_EQ(lastError, -10503);
    InProcess([] { CancelTransaction(); });
}

TEST_F(RecordSelectionCommands, EraseStackAndRelease) {
    ThreeOrders();
    RunWith(50);
    RunWith(58); // erases record 0 by its number
    RunWith(47);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 2}));
    RunWith(212);
    // Command 212 has just released the record, so there is nothing to push and error 42 is
    // raised.
    RunWith(176);
    EXPECT_EQ(lastError, 42);
    RunWith(50);
    RunWith(176);
    RunWith(51);
    EXPECT_EQ(CurrentLong(1), 30);
    // Order 20 was pushed and order 30 became current after it; the pop brings 20 back, still
    // locked by this process and writable.
    RunWith(177);
    EXPECT_EQ(CurrentLong(1), 20);
    int16_t holder = -1;
    InProcess([&] { holder = GetLockingProcess(1, 1); });
    EXPECT_EQ(holder, 1);
    EXPECT_EQ(Context().readOnly, 0);
    RunWith(66);
    EXPECT_TRUE(Selection().empty());
    RunWith(47);
    EXPECT_EQ(Selection(), std::vector<int32_t>{});
}

TEST_F(RecordSelectionCommands, BrowsingNeedsStack) {
    ThreeOrders();
    ClearItems();
    int32_t reported = 0;
    InProcess([&] {
        // Deep recursion is not needed: the check reads the free stack, so a
        // process left with less than the need is made by using it up.
        struct Deep {
            static void Use(int32_t* out, ExecutionFrame* frame, int depth) {
                // Uses up at least 4 KB of stack per level. The volatile writes and the read after
                // the call keep the array in the frame, so the recursion really consumes the stack
                // until no more than 11000 bytes are left.
                volatile char pad[4096];
                pad[0] = char(depth);
                if (GetStackSpace() > 11000) Use(out, frame, depth + 1);
                else {
                    // The command is started directly at this depth, with the frame, number and
                    // error set by hand, because the low stack lasts only as long as these calls
                    // do.
                    CurrentExecutionFrame = frame;
                    CommandNumber = 59;
                    LastError = 0;
                    ExecuteBuiltinCommand(nullptr, 0);
                    *out = LastError;
                }
                (void)pad[0];
            }
        };
        Deep::Use(&reported, &frame, 0);
    });
    EXPECT_EQ(reported, -9996);
}

} // namespace

namespace {

// The table is given no form here, so there is nothing to draw in; the command must still end
// without an error and leave the current record and the selection as they were.
TEST_F(RecordCommandTest, DrawingARecordWithoutAnInputFormDrawsNothing) {
    NewOrder(1, "a");
    RunWith(47);
    RunWith(105);
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(CurrentLong(1), 1);
    EXPECT_EQ(Selection().size(), 1u);
}

} // namespace
