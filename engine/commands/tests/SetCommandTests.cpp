/*
 * Runs the set and named selection commands by number against a small table of orders: making,
 * filling, combining, counting, using and clearing them. Names pushes the names a command takes,
 * and outcomes are read from the selection, result or lastError. Sets and named selections last
 * from one command to the next, so the steps of a test depend on their order.
 */
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/db/NamedSets.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"

#include <cstring>

namespace {

class SetCommands : public RecordCommandTest {
protected:
    // Five orders (ids 1 to 5), all selected.
    void FiveOrders() {
        for (int32_t id = 1; id <= 5; ++id) NewOrder(id);
        RunWith(47);
    }
    // Runs a command whose items are names (and a table first when given).
    void Names(int16_t command, std::vector<std::string> names, int16_t table = 0) {
        std::vector<std::function<void()>> items;
        if (table) items.push_back([this, table] { AddTable(table); });
        for (const auto& n : names) items.push_back([this, n] { AddValue(AlphaValue(n)); });
        RunWith(command, items);
    }
    int32_t Count(const std::string& name) {
        // Preset to -1 so that a command which stores no count cannot pass with a number left from
        // an earlier one.
        result = LongValue(kLongValue, -1);
        Names(-195, {name});
        int32_t v;
        std::memcpy(&v, result.payload, 4);
        return v;
    }
    // Makes the set of the records at the positions (1-based) of the
    // selection of all records.
    void SetOf(const std::string& name, std::vector<int32_t> positions) {
        // The set starts empty; each round then makes the record at p current and adds that one
        // record.
        Names(140, {name});
        for (int32_t p : positions) {
            RunWith(245, {[&] { AddValue(LongValue(kLongValue, p)); }});
            Names(119, {name});
        }
        RunWith(47);
    }
};

TEST_F(SetCommands, CombinesCountsAndUsesSets) {
    FiveOrders();
    // As record numbers A is 0, 1, 2 and B is 1, 2, 3. They share 1 and 2, together hold four
    // records, and only record 0 is in A but not in B.
    SetOf("A", {1, 2, 3});
    SetOf("B", {2, 3, 4});
    Names(121, {"A", "B", "AB"});
    EXPECT_EQ(Count("AB"), 2);
    Names(120, {"A", "B", "AorB"});
    EXPECT_EQ(Count("AorB"), 4);
    Names(122, {"A", "B", "AnotB"});
    EXPECT_EQ(Count("AnotB"), 1);
    Names(600, {"AnotB", "C"});
    EXPECT_EQ(Count("C"), 1);
    Names(118, {"AB"});
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 2}));
    RunWith(50);
    result.type = kUndefinedValue;
    // The selection is now records 1 and 2, both in A, so the current record is found there until
    // 561 takes it out.
    Names(-273, {"A"});
    EXPECT_EQ(result.payload[0], 1);
    Names(561, {"A"});
    Names(-273, {"A"});
    EXPECT_EQ(result.payload[0], 0);
}

TEST_F(SetCommands, SetFromSelectionRemembersTheCurrentRecord) {
    FiveOrders();
    RunWith(245, {[&] { AddValue(LongValue(kLongValue, 4)); }});
    Names(116, {"S"});
    // Cuts the selection to one record, so the five records and the position seen next must come
    // from the set. Position 3 is 0-based, the fourth record.
    RunWith(351, {[&] { AddValue(LongValue(kLongValue, 1)); }});
    Names(118, {"S"});
    EXPECT_EQ(Selection().size(), 5u);
    EXPECT_EQ(Context().position, 3);
    EXPECT_EQ(CurrentLong(1), 4);
    Names(117, {"S"});
    Names(118, {"S"});
    EXPECT_EQ(lastError, 39);
}

TEST_F(SetCommands, ErrorsComeFromTheDatabaseLayer) {
    FiveOrders();
    Names(140, {"Orders"});
    // This set belongs to table 2, and combining sets of two tables raises 35, while a name
    // without a set raises 39.
    Names(140, {"Others"}, 2);
    Names(121, {"Orders", "Others", "R"});
    EXPECT_EQ(lastError, 35);
    Names(121, {"Orders", "Missing", "R"});
    EXPECT_EQ(lastError, 39);
    Names(-195, {"Missing"});
    EXPECT_EQ(lastError, 39);
}

TEST_F(SetCommands, NamedSelectionsKeepTheOrder) {
    FiveOrders();
    RunWith(351, {[&] { AddValue(LongValue(kLongValue, 3)); }});
    Names(331, {"Three"});
    // Selects all five again; otherwise the three records would still be selected and the check
    // would prove nothing.
    RunWith(47);
    Names(332, {"Three"});
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1, 2}));
    Names(334, {"Moved"});
    RunWith(47);
    Names(332, {"Moved"});
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 1, 2}));
    Names(333, {"Three"});
    Names(332, {"Three"});
    // A cleared named selection raises -9977, not the 39 of a missing set.
    EXPECT_EQ(lastError, -9977);
}

} // namespace
