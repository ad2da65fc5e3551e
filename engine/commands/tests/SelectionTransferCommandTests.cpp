/*
 * Checks the commands that move data between selections, sets and arrays: field values out to an
 * array and back, record numbers or flags in an array made into a selection or a set, and sets and
 * named selections read out as arrays. Each test makes orders, runs commands by number with the
 * items the lambdas push, then reads back a variable, the selection or lastError. Record numbers
 * start at 0.
 */
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/db/NamedSets.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/core/text/ValueLayout.h"

#include <cstring>

namespace {

class SelectionTransferTest : public RecordCommandTest {
protected:
    // Orders 1..n (ids 10, 20, ...), all selected.
    void Orders(int32_t n) {
        for (int32_t i = 1; i <= n; ++i) NewOrder(i * 10, "N" + std::to_string(i), i * 1.5);
        RunWith(47);
    }
    // Reads from element zero up to and including the size, so an array of three elements gives
    // four numbers; this is why the expected lists begin with one extra entry.
    std::vector<int32_t> Longs(const std::string& name) {
        std::vector<int32_t> out;
        TypedValue v = Variable(name);
        for (int32_t i = 0; i <= ArraySize(&v); ++i) out.push_back(GetNumberElementAsLong(&v, i));
        return out;
    }
    TypedValue LongArray(std::vector<int32_t> elements) {
        TypedValue v{};
        NewLongArray(&v);
        for (int32_t e : elements) AppendNumberElement(&v, e);
        return v;
    }
    // Both ends are 1-based and included: 2 to 4 gives the ids 20, 30 and 40.
    void Range(int32_t first, int32_t last) {
        RunWith(368, {[&] { AddValue(LongValue(kLongValue, first)); }, [&] { AddValue(LongValue(kLongValue, last)); },
                      [&] { AddField(1, 1); }, [&] { AddVariable("ids"); }});
    }
};

TEST_F(SelectionTransferTest, SelectionRangesGoIntoArrays) {
    Orders(6);
    RunWith(260, {[&] { AddField(1, 1); }, [&] { AddVariable("ids"); }});
    EXPECT_EQ(Longs("ids"), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60}));
    Range(2, 4);
    EXPECT_EQ(Longs("ids"), (std::vector<int32_t>{0, 20, 30, 40}));
    // A first position past the last empties the array, which still held three ids from the call
    // before.
    Range(5, 3);
    TypedValue empty = Variable("ids");
    EXPECT_EQ(ArraySize(&empty), 0);
}

TEST_F(SelectionTransferTest, ArraysWrittenBackCreateRecords) {
    Orders(2);
    SetVariable("ids", LongArray({7, 8, 9}));
    // Three elements meet two selected records: 7 and 8 replace the ids 10 and 20, and 9 needs a
    // third record.
    RunWith(261, {[&] { AddVariable("ids"); }, [&] { AddField(1, 1); }});
    RunWith(47);
    RunWith(260, {[&] { AddField(1, 1); }, [&] { AddVariable("back"); }});
    EXPECT_EQ(Longs("back"), (std::vector<int32_t>{0, 7, 8, 9}));
}

TEST_F(SelectionTransferTest, SubtableFieldsAndNonVariablesEndTheWalk) {
    Orders(2);
    RunWith(260, {[&] { AddField(1, 1); }, [&] { AddValue(LongValue(kLongValue, 1)); }});
    EXPECT_EQ(lastError, 30);
}

TEST_F(SelectionTransferTest, ArraysBecomeSelectionsAndSets) {
    Orders(5);
    TypedValue reals{};
    NewRealArray(&reals);
    // Real elements are cut to whole record numbers, not rounded, so 3.9 means record 3. The
    // selection keeps the array's order, 3 before 1.
    AppendRealElement(&reals, 3.9);
    AppendRealElement(&reals, 1);
    SetVariable("r", reals);
    RunWith(640, {[&] { AddVariable("r"); }});
    EXPECT_EQ(Selection(), (std::vector<int32_t>{3, 1}));

    // A record number outside the table stores nothing.
    SetVariable("bad", LongArray({2, 5}));
    // Five records are numbered 0 to 4, so 5 is outside. The valid 2 is not selected either: the
    // earlier selection stays whole.
    RunWith(640, {[&] { AddVariable("bad"); }});
    EXPECT_EQ(lastError, -10503);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{3, 1}));

    // Ten booleans over five records: only the table's records count.
    TypedValue bits{};
    DeclareArray(&bits, kBooleanArrayType, 9, true, 0);
    // Element i is bit i & 7 of byte i >> 3, lowest bit first: element 9 is bit 1 of byte 1.
    // Elements 6 and 9 lie past the last record, 4.
    for (int32_t i : {1, 4, 6, 9}) TbxDeref(ReadValueField<Handle>(reinterpret_cast<uint8_t*>(&bits), kArrayHandleOffset))[i >> 3] |= uint8_t(1 << (i & 7));
    SetVariable("b", bits);
    RunWith(641, {[&] { AddVariable("b"); }, [&] { AddValue(AlphaValue("S")); }});
    Handle set = 0;
    InProcess([&] { set = FindNamedSet(reinterpret_cast<const uint8_t*>("\x01S")); });
    ASSERT_TRUE(set);
    EXPECT_EQ(NamedSetBitCount(set), 5);
    RunWith(118, {[&] { AddValue(AlphaValue("S")); }});
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 4}));

    SetVariable("t", AlphaValue("x"));
    RunWith(640, {[&] { AddVariable("t"); }});
    EXPECT_EQ(lastError, 54);
}

TEST_F(SelectionTransferTest, SetsAndNamedSelectionsBecomeArrays) {
    NewOrder(1);
    RunWith(47);
    RunWith(116, {[&] { AddValue(AlphaValue("One")); }});
    RunWith(646, {[&] { AddVariable("flags"); }, [&] { AddValue(AlphaValue("One")); }});
    TypedValue flags = Variable("flags");
    EXPECT_EQ(flags.type, kBooleanArrayType);
    // Here the element's index is the record number, so a single record fills element zero alone
    // and the size is 0.
    EXPECT_EQ(ArraySize(&flags), 0);
    RunWith(646, {[&] { AddVariable("flags"); }, [&] { AddValue(AlphaValue("None")); }});
    EXPECT_EQ(lastError, 39);

    Orders(3);
    RunWith(47);
    RunWith(331, {[&] { AddValue(AlphaValue("Three")); }});
    RunWith(647, {[&] { AddVariable("numbers"); }, [&] { AddValue(AlphaValue("Three")); }});
    // Orders(3) adds to the order made above, so four record numbers, 0 to 3, follow the -1 in
    // element zero.
    EXPECT_EQ(Longs("numbers"), (std::vector<int32_t>{-1, 0, 1, 2, 3}));
    // Outside a list form nothing happens and nothing is raised.
    RunWith(656, {[&] { AddValue(AlphaValue("One")); }});
    EXPECT_EQ(lastError, 0);
}

} // namespace
