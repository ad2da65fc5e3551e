/*
 * Checks the commands that select the first records by an index, collect a field's distinct
 * values, resize blobs, and read or write single bytes of a field. The orders are stored with
 * their ids out of sequence, so that record order and index order differ and a result shows which
 * of the two was used. Arguments and results pass through the harness's items and variables, and
 * results are also read from the table's selection and current record.
 */
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/core/Arrays.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/lang/interp/tests/ValueBuilders.h"

#include <cstring>

namespace {

class RelatedSelectionTest : public RecordCommandTest {
protected:
    // Orders with ids 30, 10, 50, 20, 40 (records 0..4), all selected.
    void Orders() {
        // The ids below 35 (30, 10 and 20) are named "Low", 50 and 40 "High", which gives field 2
        // two distinct values over five records.
        for (int32_t id : {30, 10, 50, 20, 40}) NewOrder(id, id < 35 ? "Low" : "High", id);
        RunWith(47);
    }
    void FirstByIndex(int16_t field, int32_t count, bool highest = false) {
        std::vector<std::function<void()>> items = {[&] { AddField(1, field); },
                                                    [&] { AddValue(LongValue(kLongValue, count)); }};
        // The operator as a third item turns the choice round, to the highest values of the index.
        if (highest) items.push_back([&] { AddOperator(4); });
        RunWith(350, items);
    }
};

TEST_F(RelatedSelectionTest, FirstRecordsByIndexInRecordOrder) {
    Orders();
    // The two lowest ids are 10 in record 1 and 20 in record 3, hence the selection 1, 3. From the
    // other end 50 and 40 are taken, records 2 and 4.
    FirstByIndex(1, 2);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(CurrentLong(1), 10);
    EXPECT_EQ(Ok(), 1);
    FirstByIndex(1, 2, true);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(CurrentLong(1), 50);
    // Without an index the selection stays and its first record is taken.
    RunWith(47);
    // Moves to the third record first, so that the id 30 read afterwards shows a real return to
    // the first one.
    RunWith(245, {[&] { AddValue(LongValue(kLongValue, 3)); }});
    FirstByIndex(3, 1);
    EXPECT_EQ(Selection().size(), 5u);
    EXPECT_EQ(CurrentLong(1), 30);
    // Count 0 empties the selection and releases the record.
    FirstByIndex(1, 0);
    EXPECT_TRUE(Selection().empty());
    EXPECT_EQ(CurrentLong(1), -1);
}

TEST_F(RelatedSelectionTest, DistinctValuesOfAFieldOverTheSelection) {
    Orders();
    RunWith(339, {[&] { AddField(1, 2); }, [&] { AddVariable("names"); }});
    EXPECT_EQ(Ok(), 1);
    TypedValue names = Variable("names");
    // The values come out sorted: "High" is the first element although record 0 holds "Low".
    ASSERT_EQ(ArraySize(&names), 2);
    uint8_t text[256];
    GetTextElementAsPString(&names, 1, text, 255);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "High");
    RunWith(339, {[&] { AddField(1, 1); }, [&] { AddVariable("ids"); }});
    TypedValue ids = Variable("ids");
    EXPECT_EQ(ArraySize(&ids), 5);
    EXPECT_EQ(GetNumberElementAsLong(&ids, 1), 10);
}

TEST_F(RelatedSelectionTest, BlobSizesChangeAndNewBytesAreZeroOrTheFill) {
    InProcess([] {});
    // Preset to -1, so that the 0 for a variable without a blob must come from the command.
    result = LongValue(kLongValue, -1);
    RunWith(-605, {[&] { AddVariable("never"); }});
    int32_t size;
    std::memcpy(&size, result.payload, 4);
    EXPECT_EQ(size, 0);
    SetVariable("b", testvalues::Blob("abc"));
    RunWith(606, {[&] { AddVariable("b"); }, [&] { AddValue(LongValue(kLongValue, 6)); }});
    EXPECT_EQ(Ok(), 1);
    auto bytes = [&] {
        TypedValue b = Variable("b");
        Handle h;
        // The blob's handle lies 4 bytes into the payload; a null handle reads as an empty string.
        std::memcpy(&h, b.payload + 4, 4);
        return h ? std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : std::string();
    };
    EXPECT_EQ(bytes(), std::string("abc\0\0\0", 6));
    // Only the low byte of the fill counts: 0x1FF fills the two new bytes with FF.
    RunWith(606, {[&] { AddVariable("b"); }, [&] { AddValue(LongValue(kLongValue, 8)); },
                  [&] { AddValue(LongValue(kLongValue, 0x1FF)); }});
    EXPECT_EQ(bytes(), std::string("abc\0\0\0\xff\xff", 8));
    RunWith(606, {[&] { AddVariable("b"); }, [&] { AddValue(LongValue(kLongValue, 2)); }});
    EXPECT_EQ(bytes(), "ab");
}

TEST_F(RelatedSelectionTest, FieldDataBytesReadAndWritten) {
    NewOrder(1, "Abc");
    RunWith(47);
    TypedValue target = LongValue(kLongValue, 99);
    auto read = [&](int32_t offset) {
        // Set to 99 before each read, so that an offset outside the text shows as an untouched
        // target. Offsets count from 0: in "Abc" 1 is 'b' and 3 is just past the end.
        target = LongValue(kLongValue, 99);
        RunWith(2064, {[&] { AddField(1, 2); }, [&] { AddRaw(&target); },
                       [&] { AddValue(LongValue(kLongValue, offset)); }});
        int32_t v;
        std::memcpy(&v, target.payload, 4);
        return v;
    };
    EXPECT_EQ(read(1), 'b');
    EXPECT_EQ(read(3), 99); // past the end: left as it was
    // Again only the low byte is stored: 0x17A writes 7A, which is 'z'.
    RunWith(2065, {[&] { AddField(1, 2); }, [&] { AddValue(LongValue(kLongValue, 0x17A)); },
                   [&] { AddValue(LongValue(kLongValue, 0)); }});
    EXPECT_EQ(read(0), 'z');
}

} // namespace
