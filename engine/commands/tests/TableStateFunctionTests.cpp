/*
 * Runs numbered functions and commands against a small database and checks what they report about
 * the selection, the current record, tables, the default table and fields. RunWith takes a
 * negative number for a function, whose answer lands in the shared result, and a positive one for
 * a command, which moves the state on or fills variables. Refusals are read from lastError, and
 * the default table sits in frame. Order matters within a test, since a question is answered from
 * the state the earlier calls left.
 */
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/core/Arrays.h"
#include "engine/core/Processes.h"
#include "engine/core/interp/ValueAccess.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

class TableStateFunctions : public RecordCommandTest {
protected:
    // Runs a function on table 1 (or the default table) into a long result.
    int32_t Long(int16_t command, bool withTable = false) {
        // Preset to -99, so a function that delivers nothing shows up as a wrong number instead of
        // an old answer. The type is not checked afterwards: the payload is taken as a 4-byte
        // long.
        result = LongValue(kFieldLong, -99);
        RunWith(int16_t(-command), withTable ? std::vector<std::function<void()>>{[&] { AddTable(1); }}
                                              : std::vector<std::function<void()>>{});
        int32_t v;
        std::memcpy(&v, result.payload, 4);
        return v;
    }
    bool Boolean(int16_t command) {
        // Cleared first, so the type check below proves that this call delivered a boolean.
        result.type = kUndefinedValue;
        RunWith(int16_t(-command));
        EXPECT_EQ(result.type, kBooleanValue) << command;
        return result.payload[0] != 0;
    }
};

TEST_F(TableStateFunctions, PositionAnswersAtBothEnds) {
    // Empty selection: before the first record, and after the last at 0.
    EXPECT_TRUE(Boolean(198));
    EXPECT_TRUE(Boolean(36));
    EXPECT_EQ(Long(246), 0);
    for (int32_t id : {1, 2}) NewOrder(id);
    // After this command both new records are in the selection and the first one is current, so
    // the position is 1 and neither end is reported.
    RunWith(47);
    EXPECT_FALSE(Boolean(198));
    EXPECT_FALSE(Boolean(36));
    EXPECT_EQ(Long(246), 1);
    // 76 gets table 1 as an item, while 83 gets no item and falls back on the default table. Both
    // count the same two records.
    EXPECT_EQ(Long(76, true), 2);
    EXPECT_EQ(Long(83), 2);
    RunWith(110); // before the first: 17000000
    EXPECT_TRUE(Boolean(198));
    EXPECT_FALSE(Boolean(36));
    EXPECT_EQ(Long(246), 0);
    // Moving past the last of two records gives position 3, one more than the count, whereas the
    // place before the first is 0.
    RunWith(200);
    RunWith(51); // past the last
    EXPECT_TRUE(Boolean(36));
    EXPECT_EQ(Long(246), 3);
}

TEST_F(TableStateFunctions, RecordStateFlags) {
    EXPECT_FALSE(Boolean(669));
    // Without a current record the answer is -1; after 68 it is -3. Both are negative, so a test
    // for "below zero" cannot tell them apart.
    EXPECT_EQ(Long(243), -1);
    RunWith(68);
    EXPECT_TRUE(Boolean(668));
    EXPECT_TRUE(Boolean(669));
    EXPECT_EQ(Long(243), -3);
    EXPECT_TRUE(Boolean(314));
    EXPECT_FALSE(Boolean(362));
    RunWith(145);
    EXPECT_TRUE(Boolean(362));
    // A fresh frame has no default table, so 76 without a table item has nothing to count and
    // raises error 5.
    frame = ExecutionFrame{};
    RunWith(-76);
    EXPECT_EQ(lastError, 5);
}

TEST_F(TableStateFunctions, SequenceNumberIsTakenOncePerRecord) {
    RunWith(68);
    int32_t first = Long(244);
    // The second question about the same record must not draw another number; the next one is
    // drawn for the record that the second 68 starts.
    EXPECT_EQ(Long(244), first);
    RunWith(53);
    RunWith(68);
    EXPECT_EQ(Long(244), first + 1);
    // The table's counter holds the last number handed out, not the next one: after first and
    // first + 1 it stands at first + 1.
    int32_t counter = TableDirectoryEntryOf(1)->counter;
    EXPECT_EQ(counter, first + 1);
}

TEST_F(TableStateFunctions, TableReferencesAndNames) {
    EXPECT_EQ(Long(254), 2);
    // The structure has tables 1 and 2, so 0 and 3 are the nearest numbers outside the range on
    // either side.
    for (int32_t t : {0, 3}) {
        RunWith(-252, {[&] { AddValue(LongValue(kFieldLong, t)); }});
        EXPECT_EQ(lastError, 53) << t;
    }
    RunWith(-252, {[&] { AddValue(LongValue(kFieldLong, 2)); }});
    ASSERT_EQ(result.type, kPointerValue);
    TypedValue pointer = result;
    // Reset without disposing, because the copy in pointer refers to the same handle. Disposing
    // here would pass a dead handle to the next call.
    result.type = kUndefinedValue;
    RunWith(-256, {[&] { AddValue(pointer); }}); // the item owns the pointer now
    EXPECT_EQ(ValueText(result), "Customers");
    InProcess([&] { DisposeValue(&result); });
    RunWith(-255, {[&] { AddValue(LongValue(kFieldLong, 1)); }});
    // With no long preset in result, the count arrives as a real and is read as 8 bytes.
    double fields;
    std::memcpy(&fields, result.payload, 8);
    EXPECT_EQ(fields, 3);
    // Field 4 is one past the three fields counted above.
    RunWith(-253, {[&] { AddValue(LongValue(kFieldLong, 1)); }, [&] { AddValue(LongValue(kFieldLong, 4)); }});
    EXPECT_EQ(lastError, 53);
}

TEST_F(TableStateFunctions, DefaultTablePointerIsNilWithoutADefaultTable) {
    frame = ExecutionFrame{};
    RunWith(-363);
    ASSERT_EQ(result.type, kPointerValue);
    Handle h;
    std::memcpy(&h, result.payload, sizeof h);
    // The payload holds just a handle; the pointer's contents are in the block behind it.
    const auto* record = reinterpret_cast<const PointerRecord*>(TbxDeref(h));
    EXPECT_EQ(record->kind, 1);
    EXPECT_EQ(record->scope, 1);
    EXPECT_EQ(record->variable.name[0], 0);
    int32_t element = record->variable.element;
    EXPECT_EQ(element, -1);
    RunWith(46, {[&] { AddTable(2); }});
    EXPECT_EQ(frame.table, 2);
    RunWith(-363);
    std::memcpy(&h, result.payload, sizeof h);
    // With a default table the same function answers a pointer to that table, so the record is now
    // read through its field part instead of its variable part.
    EXPECT_EQ(reinterpret_cast<const PointerRecord*>(TbxDeref(h))->field.table, 2);
}

TEST_F(TableStateFunctions, FieldPropertiesIntoVariables) {
    // The items are the table, the field and then the variables to fill, in that order.
    RunWith(258, {[&] { AddValue(LongValue(kFieldLong, 1)); }, [&] { AddValue(LongValue(kFieldLong, 1)); },
                  [&] { AddVariable("type"); }, [&] { AddVariable("length"); }, [&] { AddVariable("indexed"); }});
    TypedValue type = Variable("type"), indexed = Variable("indexed");
    // The type number comes back as a real, while the indexed answer below is a single flag byte.
    double t;
    std::memcpy(&t, type.payload, 8);
    EXPECT_EQ(t, double(kFieldLong));
    EXPECT_EQ(indexed.payload[0], 1);
}

// The characters of an alpha, string or text value.
std::string Chars(const TypedValue& v) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
    // A string keeps its characters inside the value: the length byte at offset 4, the text from
    // offset 5. "before" gives a length of 6 and fills offsets 5 to 10.
    if (v.type == kStringValue) return std::string(reinterpret_cast<const char*>(bytes + 5), bytes[4]);
    return ValueText(v);
}

// The old value is the one the record was loaded with, typed by the field;
// without a field it is 0.
TEST_F(TableStateFunctions, OldFieldValuesAreTheLoadedOnes) {
    // The name holds 20 characters.
    InProcess([] {
        int16_t length = 20;
        std::memcpy(FieldDescriptorOf(GetTableDefinition(1), 2) + kFieldCreationValue, &length, 2);
    });
    NewOrder(7, "before", 2.5);
    RunWith(47);
    RunText("[Orders]amount:=9.25");
    RunText("[Orders]name:=\"after\"");
    RunText("[Orders]id:=8");
    ASSERT_EQ(lastError, 0);
    auto old = [&](int16_t field) {
        // Frees the answer of the previous call, so a returned value with a handle is good only
        // until old runs again.
        InProcess([&] { DisposeValue(&result); });
        result.type = kUndefinedValue;
        RunWith(-35, {[&] { field ? AddField(1, field) : AddTable(1); }});
        EXPECT_EQ(lastError, 0);
        return result;
    };
    // Brings both number types to a double, so one table of cases can hold them: the long 7
    // compares as 7.0.
    auto number = [](const TypedValue& v) {
        if (v.type != kLongValue) return interp::Get<double>(&v, kValuePayload);
        return double(interp::Get<int32_t>(&v, kValuePayload));
    };
    struct {
        int16_t field;
        uint8_t type;
        double value;
    } numbers[] = {{3, kRealValue, 2.5}, {1, kLongValue, 7}, {0, kRealValue, 0}};
    for (const auto& c : numbers) {
        TypedValue v = old(c.field);
        EXPECT_EQ(v.type, c.type) << c.field;
        EXPECT_EQ(number(v), c.value) << c.field;
    }
    TypedValue name = old(2);
    ASSERT_EQ(name.type, kStringValue);
    EXPECT_EQ(Chars(name), "before");
    // The width is the 20 set in the field definition, not the 6 characters the value holds.
    EXPECT_EQ(interp::Get<int16_t>(&name, kValuePayload), 20);
    // The assignment did reach the record: the current id is 8 while its old value is still 7.
    EXPECT_EQ(CurrentLong(1), 8);
}

TEST_F(TableStateFunctions, FieldEntryPropertiesFromTheFlags) {
    InProcess([] {
        uint8_t* d = FieldDescriptorOf(GetTableDefinition(1), 2);
        // Added to the flags the field already has, so its other properties stay as they were.
        uint16_t flags = FieldFlagsOf(GetTableDefinition(1), 2) | 0x2000 | 0x0400;
        std::memcpy(d + kFieldFlags, &flags, 2);
    });
    // Longs of -1 stand in every variable first, so an answer that was never written is noticed.
    for (auto* v : {"list", "mandatory", "enterable", "modifiable"}) SetVariable(v, testvalues::Long(-1));
    RunWith(685, {[&] { AddValue(LongValue(kFieldLong, 1)); }, [&] { AddValue(LongValue(kFieldLong, 2)); },
                  [&] { AddVariable("list"); }, [&] { AddVariable("mandatory"); }, [&] { AddVariable("enterable"); },
                  [&] { AddVariable("modifiable"); }});
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Chars(Variable("list")), "");
    EXPECT_EQ(Variable("mandatory").payload[0], 1);
    EXPECT_EQ(Variable("enterable").payload[0], 0);
    EXPECT_EQ(Variable("modifiable").payload[0], 1);
    // A field number out of range leaves the variables as they were.
    SetVariable("modifiable", testvalues::Long(-1));
    RunWith(685, {[&] { AddValue(LongValue(kFieldLong, 1)); }, [&] { AddValue(LongValue(kFieldLong, 9)); },
                  [&] { AddVariable("list"); }, [&] { AddVariable("mandatory"); }, [&] { AddVariable("enterable"); },
                  [&] { AddVariable("modifiable"); }});
    // Still the long set just before the call, so the refused call wrote nothing here.
    EXPECT_EQ(Variable("modifiable").type, kLongValue);
}

} // namespace
