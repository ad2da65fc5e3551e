/*
 * Checks how record buffers store, convert, grow, copy and remember field values, and that the
 * quick reading of stored reals agrees with the full one. A buffer is a handle whose header leads
 * to one slot per field and to an array of handles for values kept outside the buffer. Values go
 * in through SetFieldValue and come out through GetFieldValue as TypedValues, read against a table
 * definition that need not be the one the buffer was made with. The fixture builds a People table
 * with a linked subtable, and the tests compare both the values and the slots, flags and sizes
 * behind them. Buffers must be freed while their definition still exists, before TearDown empties
 * the test tables.
 */
#include "engine/db/Records.h"
#include "engine/db/cache/FieldLayout.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using interp::Get;

// The pointer leads into a movable block, so the tests fetch it again after calls that change the
// buffer.
RecordBuffer* Header(Handle buffer) { return TbxDerefAs<RecordBuffer>(buffer); }
// Field numbers start at 1 and the slots at 0. This returns a copy, so writing to it would not
// change the buffer.
FieldSlot SlotOf(Handle buffer, int16_t field) { return TbxDerefAs<FieldSlot>(Header(buffer)->fieldSlots)[field - 1]; }
Handle SeparateOf(Handle buffer, int16_t field) { return TbxDerefAs<Handle>(Header(buffer)->separateHandles)[field - 1]; }

// A value as text, the way the cases of the conversion table spell it.
std::string Show(const TypedValue& v) {
    char text[128];
    switch (v.type) {
    case kFieldAlpha:
    case kFieldText:
        return ValueText(v);
    case kFieldReal:
        // The %g format drops trailing zeros and keeps six significant digits, enough for the
        // short reals these tests use.
        std::snprintf(text, sizeof text, "%g", Get<double>(&v, 2));
        return text;
    case kFieldDate:
        std::snprintf(text, sizeof text, "%d/%d/%d", Get<int16_t>(&v, 2), Get<int16_t>(&v, 4), Get<int16_t>(&v, 6));
        return text;
    case kFieldBoolean:
    case kFieldInteger:
        return std::to_string(Get<int16_t>(&v, 2));
    case kFieldLong:
    case kFieldTime:
        return std::to_string(Get<int32_t>(&v, 2));
    case kFieldEightByte:
        return std::to_string(Get<int64_t>(&v, 2));
    default:
        return "?";
    }
}

class RecordBuffers : public ::testing::Test {
protected:
    // The subtable is linked as field 7 before either definition is laid out, and the table
    // contexts come last, once table 1 is complete. The error is cleared so that a test sees only
    // what its own calls leave there.
    void SetUp() override {
        SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}, {"Age", kFieldLong, 0, 0}, {"Notes", kFieldText, 0, 0},
                                   {"Photo", kFieldPicture, 0, 0}, {"Born", kFieldDate, 0, 0}, {"Size", kFieldReal, 0, 0},
                                   {"Kids", kFieldSubtableType, 0, 0}}}});
        people = GetTableDefinition(1);
        kids = NewTestDefinition({{"First", kFieldAlpha, 0, 0}, {"Toy", kFieldText, 0, 0}});
        LinkTestSubtable(people, 7, kids);
        LayOutTestDefinition(people);
        LayOutTestDefinition(kids);
        UseTestTableContexts();
        gUtil.LastToolboxError = 0;
    }
    void TearDown() override {
        FreeTestTableContexts();
        SetTestTables({});
    }
    // A buffer of a one-field definition of the type holding the value.
    Handle Stored(uint8_t type, const TypedValue& value) {
        // Each call makes a new definition, so a test may retype its one field without touching
        // other cases. The caller frees the buffer and passes single when doing so.
        single = NewTestDefinition({{"F", type, 0, 0}});
        LayOutTestDefinition(single);
        Handle buffer = 0;
        NewRecordBuffer(single, &buffer, 0);
        SetFieldValue(single, buffer, -1, &value);
        return buffer;
    }
    Handle people = 0, kids = 0, single = 0;
};

TEST_F(RecordBuffers, MissingFieldsReadAsTheEmptyValueOfTheirType) {
    // This definition has one field, so a buffer made from it has no slot for fields 2 and up of
    // People.
    Handle stored = NewTestDefinition({{"Name", kFieldAlpha, 0, 0}});
    LayOutTestDefinition(stored);
    Handle buffer = 0;
    NewRecordBuffer(stored, &buffer, 0);
    TypedValue name = AlphaValue("X");
    SetFieldValue(stored, buffer, -1, &name);
    for (int16_t field : {0, 2, 3, 5, 6}) {
        TypedValue v;
        // Filling the value with junk first shows that the read writes the zeros itself, over the
        // eight bytes from offset 2 on.
        std::memset(&v, 0x5A, sizeof v);
        GetFieldValue(people, buffer, field, &v);
        // Field 0 has no descriptor to take a type from, and it reads as an empty alpha.
        EXPECT_EQ(v.type, field == 0 ? uint8_t(kFieldAlpha) : FieldDescriptorOf(people, field)[kFieldType]) << field;
        EXPECT_EQ(Get<int32_t>(&v, 2), 0) << field;
        EXPECT_EQ(Get<int32_t>(&v, 6), 0) << field;
    }
    TypedValue v;
    GetFieldValue(people, buffer, 1, &v);
    EXPECT_EQ(ValueText(v), "X");
    FreeRecordBuffer(stored, buffer);
}

TEST_F(RecordBuffers, AlphasStayInlineOnlyAtTheirStoredLength) {
    Handle buffer = 0;
    NewRecordBuffer(people, &buffer, 0);
    // The terms are Name, Age, Born, Size and Kids. The text and the picture live in handles of
    // their own and take no room here.
    EXPECT_EQ(Header(buffer)->dataSize, 2 + 4 + 6 + 10 + 8);
    TypedValue one = AlphaValue("A");
    SetFieldValue(people, buffer, -1, &one);
    EXPECT_EQ(SlotOf(buffer, 1).separate, 0);
    EXPECT_EQ(Header(buffer)->needsRepacking, 0);
    // The inline room is two bytes: a length byte and one character. "A" fills it exactly, while
    // "" needs one byte and "Ann" four, so both go to a separate handle. Being shorter is not
    // enough to stay inline.
    for (const char* text : {"", "Ann"}) {
        Handle b = 0;
        NewRecordBuffer(people, &b, 0);
        TypedValue v = AlphaValue(text);
        SetFieldValue(people, b, -1, &v);
        EXPECT_EQ(SlotOf(b, 1).separate, 1) << text;
        EXPECT_NE(SeparateOf(b, 1), 0u) << text;
        EXPECT_EQ(Header(b)->needsRepacking, 1) << text;
        TypedValue back;
        GetFieldValue(people, b, 1, &back);
        EXPECT_EQ(ValueText(back), text);
        FreeRecordBuffer(people, b);
    }
    std::string long90(90, 'x');
    // The 'y' is the 80th character, so the comparison fails if the cut comes one character early
    // or late.
    long90[79] = 'y';
    TypedValue big = AlphaValue(long90);
    SetFieldValue(people, buffer, -1, &big);
    TypedValue back;
    GetFieldValue(people, buffer, 1, &back);
    EXPECT_EQ(ValueText(back), long90.substr(0, 80));
    FreeRecordBuffer(people, buffer);
}

TEST_F(RecordBuffers, TextsAndPicturesAreHandedOutWithTheirLength) {
    Handle buffer = 0;
    NewRecordBuffer(people, &buffer, 0);
    TypedValue text = DataValue(kFieldText, std::string(70000, 't'));
    SetFieldValue(people, buffer, -3, &text);
    TypedValue back;
    GetFieldValue(people, buffer, 3, &back);
    // The length is a 16-bit word, which cannot hold 70000, so it reads -1 and the real length has
    // to come from the handle.
    EXPECT_EQ(Get<int16_t>(&back, 2), -1);
    EXPECT_EQ(Get<Handle>(&back, 4), Get<Handle>(&text, 4));
    TypedValue small = DataValue(kFieldText, "hello");
    // The buffer holds the very handle it was given, not a copy. The test lets the old one go
    // before the next store puts another in its place, and back is not used again until it has
    // been refilled.
    TbxDisposeHandle(Get<Handle>(&text, 4));
    SetFieldValue(people, buffer, -3, &small);
    GetFieldValue(people, buffer, 3, &back);
    EXPECT_EQ(Get<int16_t>(&back, 2), 5);

    TypedValue picture = DataValue(kFieldPicture, "PICT");
    SetFieldValue(people, buffer, -4, &picture);
    GetFieldValue(people, buffer, 4, &back);
    EXPECT_EQ(ValueText(back), "PICT");
    // The slot is written in place because SlotOf gives only a copy. With this offset the read
    // must fail: it gives a null handle and length 0, and leaves its error in gUtil.
    TbxDerefAs<FieldSlot>(Header(buffer)->fieldSlots)[3].offset = -30001;
    GetFieldValue(people, buffer, 4, &back);
    EXPECT_EQ(Get<Handle>(&back, 4), 0u);
    EXPECT_EQ(Get<int16_t>(&back, 2), 0);
    EXPECT_EQ(gUtil.LastToolboxError, -4000);
    EXPECT_EQ(SeparateOf(buffer, 4), 0u) << "the picture that cannot be delivered is let go";
    FreeRecordBuffer(people, buffer);
}

// The stored type of the case's field changes to the target type, as after
// a structure change; the stored value is then read through the conversion.
TEST_F(RecordBuffers, ValuesConvertFromTheirStoredType) {
    // Narrowing depends on the source. The alpha "40000" wraps to 40000 - 65536 = -25536, while a
    // long or time of 40000 gives 0. The long 32767 passes, but -32768 gives 0. A real of 90.9
    // becomes the time 90, so the fraction is dropped, yet 0.25 is a true boolean because anything
    // but zero counts. Pairs with no conversion, such as dates to numbers or eight-byte integers
    // to longs, give the empty value of the target type.
    struct Case {
        uint8_t from;
        TypedValue value;
        uint8_t to;
        const char* expected;
    } cases[] = {
        {kFieldAlpha, AlphaValue("12.5"), kFieldReal, "12.5"},
        {kFieldAlpha, AlphaValue("12"), kFieldLong, "12"},
        {kFieldAlpha, AlphaValue("40000"), kFieldInteger, "-25536"},
        {kFieldAlpha, AlphaValue("abc"), kFieldText, "abc"},
        {kFieldReal, RealValue(2.5), kFieldAlpha, "2.5"},
        {kFieldReal, RealValue(-2.5), kFieldLong, "-2"},
        {kFieldReal, RealValue(2.5), kFieldInteger, "2"},
        {kFieldReal, RealValue(0.25), kFieldBoolean, "1"},
        {kFieldReal, RealValue(0), kFieldBoolean, "0"},
        {kFieldReal, RealValue(90.9), kFieldTime, "90"},
        {kFieldReal, RealValue(1), kFieldDate, "0/0/0"},
        {kFieldDate, DateValue(3, 4, 2001), kFieldReal, "0"},
        {kFieldDate, DateValue(3, 4, 2001), kFieldLong, "0"},
        {kFieldDate, DateValue(3, 4, 2001), kFieldBoolean, "0"},
        {kFieldBoolean, WordValue(kFieldBoolean, 1), kFieldLong, "1"},
        {kFieldBoolean, WordValue(kFieldBoolean, 1), kFieldTime, "0"},
        {kFieldBoolean, WordValue(kFieldBoolean, 1), kFieldReal, "1"},
        {kFieldInteger, WordValue(kFieldInteger, -7), kFieldLong, "-7"},
        {kFieldInteger, WordValue(kFieldInteger, -7), kFieldReal, "-7"},
        {kFieldInteger, WordValue(kFieldInteger, 5), kFieldBoolean, "1"},
        {kFieldInteger, WordValue(kFieldInteger, 5), kFieldDate, "0/0/0"},
        {kFieldLong, LongValue(kFieldLong, 40000), kFieldInteger, "0"},
        {kFieldLong, LongValue(kFieldLong, 32767), kFieldInteger, "32767"},
        {kFieldLong, LongValue(kFieldLong, -32768), kFieldInteger, "0"},
        {kFieldLong, LongValue(kFieldLong, 123456), kFieldAlpha, "123456"},
        {kFieldLong, LongValue(kFieldLong, 123456), kFieldTime, "123456"},
        {kFieldLong, LongValue(kFieldLong, 7), kFieldReal, "7"},
        {kFieldTime, LongValue(kFieldTime, 40000), kFieldInteger, "0"},
        {kFieldTime, LongValue(kFieldTime, 3600), kFieldLong, "3600"},
        {kFieldTime, LongValue(kFieldTime, 3), kFieldBoolean, "1"},
        {kFieldEightByte, EightByteValue(5), kFieldLong, "0"},
        {kFieldLong, LongValue(kFieldLong, 5), kFieldEightByte, "0"},
    };
    for (const Case& c : cases) {
        Handle buffer = Stored(c.from, c.value);
        // Only the definition changes. The slot still records the type the value was stored with,
        // and the difference between the two is what makes the read convert.
        FieldDescriptorOf(single, 1)[kFieldType] = c.to;
        TypedValue got;
        GetFieldValue(single, buffer, 1, &got);
        EXPECT_EQ(got.type, c.to);
        EXPECT_EQ(Show(got), c.expected) << int(c.from) << " -> " << int(c.to);
        FreeRecordBuffer(single, buffer);
    }
}

TEST_F(RecordBuffers, AConversionToTextMovesTheFieldToATextHandle) {
    Handle buffer = Stored(kFieldLong, LongValue(kFieldLong, 42));
    FieldDescriptorOf(single, 1)[kFieldType] = kFieldText;
    TypedValue got;
    GetFieldValue(single, buffer, 1, &got);
    EXPECT_EQ(ValueText(got), "42");
    // This read changes the buffer. The new text handle is put in the field's slot and the same
    // handle is given out, so it belongs to the buffer and the caller must not dispose of it.
    EXPECT_EQ(SlotOf(buffer, 1).storedType, kFieldText);
    EXPECT_EQ(SlotOf(buffer, 1).separate, 1);
    EXPECT_EQ(SeparateOf(buffer, 1), Get<Handle>(&got, 4));
    EXPECT_EQ(Header(buffer)->needsRepacking, 1);
    FreeRecordBuffer(single, buffer);

    // Picture and BLOB targets give nothing and drop the slot's offset.
    buffer = Stored(kFieldLong, LongValue(kFieldLong, 42));
    FieldDescriptorOf(single, 1)[kFieldType] = kFieldBlob;
    GetFieldValue(single, buffer, 1, &got);
    EXPECT_EQ(Get<Handle>(&got, 4), 0u);
    EXPECT_EQ(SlotOf(buffer, 1).offset, 0);
    FreeRecordBuffer(single, buffer);
}

TEST_F(RecordBuffers, TheFirstChangeKeepsTheRecordAsItWas) {
    Handle buffer = 0;
    NewRecordBuffer(people, &buffer, 0);
    TypedValue age = LongValue(kFieldLong, 30);
    // The negative number stores into field 2 without keeping the earlier record, which is how the
    // tests put in starting values.
    SetFieldValue(people, buffer, -2, &age);
    EXPECT_EQ(Header(buffer)->savedCopy, 0u);
    // Cleared here so that the check below can only pass through the next store.
    GetTableContext(1)->modified = 0;
    TypedValue older = LongValue(kFieldLong, 31);
    SetFieldValue(people, buffer, 2, &older);
    EXPECT_EQ(GetTableContext(1)->modified, 1);
    ASSERT_NE(Header(buffer)->savedCopy, 0u);
    TypedValue now, before;
    GetFieldValue(people, buffer, 2, &now);
    // The old value comes from the saved copy, made before 31 went in, so it still reads 30.
    GetOldFieldValue(people, buffer, 2, &before);
    EXPECT_EQ(Show(now), "31");
    EXPECT_EQ(Show(before), "30");
    FreeRecordBuffer(people, buffer);
}

// A new record's first change keeps no copy until the record as it was is
// read: then it is the empty record, for the buffer and for a copy of it,
// whatever changed in between.
TEST_F(RecordBuffers, ANewRecordKeepsTheEmptyRecordAsItWas) {
    Handle buffer = 0;
    NewRecordBuffer(people, &buffer, 0);
    TypedValue name = AlphaValue("Ann"), age = LongValue(kFieldLong, 30);
    SetFieldValue(people, buffer, 1, &name);
    SetFieldValue(people, buffer, 2, &age);
    // This is nonzero from the first change on, although nothing has asked for the old record yet.
    ASSERT_NE(Header(buffer)->savedCopy, 0u);
    Handle copy = 0;
    CopyRecordBuffer(people, buffer, &copy, 0, 0);
    ASSERT_NE(copy, 0u);
    TypedValue older = LongValue(kFieldLong, 31);
    // The copy is changed before its old record is first read, and that change must not show up in
    // the old values.
    SetFieldValue(people, copy, 2, &older);
    for (Handle h : {buffer, copy}) {
        TypedValue was;
        GetOldFieldValue(people, h, 1, &was);
        EXPECT_EQ(Show(was), "");
        GetOldFieldValue(people, h, 2, &was);
        EXPECT_EQ(Show(was), "0");
        // A store after the old record has been read must not replace it: the old age stays 0, not
        // 30 or 31.
        SetFieldValue(people, h, 2, &older);
        GetOldFieldValue(people, h, 2, &was);
        EXPECT_EQ(Show(was), "0");
    }
    TypedValue now;
    GetFieldValue(people, buffer, 1, &now);
    EXPECT_EQ(Show(now), "Ann");
    FreeRecordBuffer(people, copy);
    FreeRecordBuffer(people, buffer);
}

TEST_F(RecordBuffers, SettingAFieldBeyondTheBufferGrowsIt) {
    Handle stored = NewTestDefinition({{"Name", kFieldAlpha, 0, 0}});
    LayOutTestDefinition(stored);
    Handle buffer = 0;
    NewRecordBuffer(stored, &buffer, 0);
    TypedValue size = RealValue(1.75);
    SetFieldValue(people, buffer, -6, &size);
    // The buffer grows just as far as the field that is set, to 6 and not to the 7 fields of
    // People. The slots between take their types from People and hold empty values, so Born reads
    // 0/0/0.
    EXPECT_EQ(Header(buffer)->fieldCount, 6);
    TypedValue back;
    GetFieldValue(people, buffer, 6, &back);
    EXPECT_EQ(Show(back), "1.75");
    GetFieldValue(people, buffer, 5, &back);
    EXPECT_EQ(Show(back), "0/0/0");
    EXPECT_EQ(SlotOf(buffer, 2).storedType, kFieldLong);
    FreeRecordBuffer(people, buffer);
}

TEST_F(RecordBuffers, ACopyHasTheDefinitionsLayoutAndItsOwnSubrecords) {
    // An old layout: Name and Age were a long and an alpha, and there was no
    // more.
    Handle old = NewTestDefinition({{"Name", kFieldLong, 0, 0}, {"Age", kFieldAlpha, 0, 0}});
    // The types are the reverse of those in People, so copying has to convert both fields: the
    // long 77 becomes an alpha and the alpha "9" a long. The five fields the old layout lacks get
    // empty slots of the right type.
    LayOutTestDefinition(old);
    Handle buffer = 0;
    NewRecordBuffer(old, &buffer, 0);
    TypedValue n = LongValue(kFieldLong, 77), a = AlphaValue("9");
    SetFieldValue(old, buffer, -1, &n);
    SetFieldValue(old, buffer, -2, &a);

    Handle copy = 0;
    CopyRecordBuffer(people, buffer, &copy, 1, 1);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(Header(copy)->fieldCount, 7);
    for (int16_t f = 1; f <= 7; ++f) EXPECT_EQ(SlotOf(copy, f).storedType, FieldDescriptorOf(people, f)[kFieldType]);
    TypedValue v;
    GetFieldValue(people, copy, 1, &v);
    EXPECT_EQ(Show(v), "77");
    GetFieldValue(people, copy, 2, &v);
    EXPECT_EQ(Show(v), "9");
    // Each buffer is freed with the definition whose layout it has: the copy already has that of
    // People, the original still the old one.
    FreeRecordBuffer(people, copy);
    FreeRecordBuffer(old, buffer);

    // Subrecords: two kids, the second selected and current; one deleted.
    NewRecordBuffer(people, &buffer, 0);
    Handle kid[3];
    for (int i = 0; i < 3; ++i) {
        NewRecordBuffer(kids, &kid[i], 0);
        TypedValue first = AlphaValue(std::string(1, char('a' + i)));
        SetFieldValue(kids, kid[i], -1, &first);
    }
    // The field holds only the first handle of the chain; the rest follow through nextSubrecord,
    // which is why kid[1] can be linked after the store.
    TypedValue all = ChainValue(kid[0]);
    SetFieldValue(people, buffer, -7, &all);
    Header(kid[0])->nextSubrecord = kid[1];
    SetSubrecordsOfField(people, buffer, 7, kid[1]);
    SetSubtableFieldExtra(people, buffer, 7, kid[2]);
    Handle list = FindTableListRecord(people);
    // Entry 6 of the table list belongs to field 7. Putting kid[1] there makes it the current
    // subrecord, which the copy has to carry over.
    std::memcpy(TbxDeref(list) + kListRecordHeaderSize + kListRecordEntrySize * 6 + kListEntrySubrecord, &kid[1], 4);

    CopyRecordBuffer(people, buffer, &copy, 1, 1);
    TypedValue chain;
    GetFieldValue(people, copy, 7, &chain);
    // A subtable value has its handle at offset 2, unlike texts and pictures, which have it at 4.
    Handle c0 = Get<Handle>(&chain, 2);
    ASSERT_NE(c0, 0u);
    EXPECT_NE(c0, kid[0]);
    Handle c1 = Header(c0)->nextSubrecord;
    ASSERT_NE(c1, 0u);
    EXPECT_EQ(Header(c1)->nextSubrecord, 0u);
    // The chain must lead to the copy's own subrecord. Were it still kid[1], it would dangle once
    // the original is freed.
    EXPECT_EQ(GetSubrecordsOfField(people, copy, 7), c1) << "the selected chain is rebuilt";
    EXPECT_EQ(Header(c1)->nextSelectedSubrecord, 0u);
    Handle deleted = GetSubtableFieldExtra(people, copy, 7);
    ASSERT_NE(deleted, 0u);
    GetFieldValue(kids, deleted, 1, &v);
    EXPECT_EQ(Show(v), "c");
    // The copy remembers which subrecord was current as a bit in that subrecord's changedFields.
    // This lets the table list be set again later without a pointer to the original.
    EXPECT_TRUE(Header(c1)->changedFields[kCurrentSubrecordBit >> 3] & (1 << (kCurrentSubrecordBit & 7)));
    // The entry is wiped first, so that finding c1 there proves RestoreCurrentSubrecords found it
    // from the bit.
    std::memset(TbxDeref(list) + kListRecordHeaderSize + kListRecordEntrySize * 6 + kListEntrySubrecord, 0, 4);
    RestoreCurrentSubrecords(people, copy);
    Handle current;
    std::memcpy(&current, TbxDeref(list) + kListRecordHeaderSize + kListRecordEntrySize * 6 + kListEntrySubrecord, 4);
    EXPECT_EQ(current, c1);
    ResetSubtableStates(people);
    std::memcpy(&current, TbxDeref(list) + kListRecordHeaderSize + kListRecordEntrySize * 6 + kListEntrySubrecord, 4);
    EXPECT_EQ(current, 0u);

    MarkAllFieldFlags(people, copy);
    EXPECT_TRUE(AnyFieldFlagSet(copy, people));
    // Marking reaches down into the subrecords as well as the record's own fields.
    EXPECT_EQ(Header(c1)->modifiedFields[0], 0xFF);
    ClearModifiedFieldFlags(people, copy);
    // Field f has bit f, so the seven fields are bits 1 to 7 and those are cleared. Bit 0 belongs
    // to no field and stays set.
    EXPECT_EQ(Header(copy)->modifiedFields[0], 0x01);
    FreeRecordBuffer(people, copy);
    FreeRecordBuffer(people, buffer);
}

// Stored reals are read with a shortcut for the exact ones: the same bits as
// the full conversion in every rounding direction, for exact and inexact
// values, at the edges of the double range, subnormals, infinities and NaNs.
TEST(StoredReals, ReadTheSameAsTheFullConversionInEveryRoundingDirection) {
    using Bytes = std::array<uint8_t, 10>;
    std::vector<Bytes> cases;
    for (double x : {0.0, -0.0, 1.0, -2.5, 1e-3, 0.1, 1e300, -1e-300, 2.2250738585072014e-308,
                     1.7976931348623157e308, 4.9e-324}) {
        Bytes b;
        DoubleToMacExtended(x, b.data());
        cases.push_back(b);
        // The same value with bits a double has no room for.
        for (uint8_t low : {uint8_t(0x01), uint8_t(0x04), uint8_t(0x80)}) {
            Bytes c = b;
            c[9] |= low;
            cases.push_back(c);
        }
        Bytes d = b;
        // This is the highest of the 11 extra bits. For a normal double it lies exactly halfway
        // between two neighbours, the tie that rounding to nearest has to settle.
        d[8] |= 0x04;
        cases.push_back(d);
    }
    // Doubles over the whole range, each bit of the fraction and exponent met.
    uint64_t seed = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        double x;
        std::memcpy(&x, &seed, 8);
        // Infinities and NaNs are skipped here and added by hand below.
        if (!std::isfinite(x)) continue;
        Bytes b;
        DoubleToMacExtended(x, b.data());
        cases.push_back(b);
    }
    cases.push_back({0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0});          // infinity
    cases.push_back({0xFF, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0});          // NaN
    // The exponent is stored with 16383 added: 0x43FE is 17406, and 17406 - 16383 is 1023. The
    // 0x80 after it is the integer bit, which an extended stores and a double leaves out.
    cases.push_back({0x43, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0});          // 2^1023
    cases.push_back({0x43, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0});          // 2^1024: too large
    cases.push_back({0x3C, 0x01, 0x80, 0, 0, 0, 0, 0, 0, 0});          // 2^-1022
    cases.push_back({0x3C, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0});          // 2^-1023: subnormal
    cases.push_back({0x40, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0});          // no integer bit
    cases.push_back({0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x08});       // extended subnormal
    // The rounding direction outlives the test, so it is put back at the end. The loop uses EXPECT
    // because a failing ASSERT would return before that.
    int saved = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
        std::fesetround(mode);
        for (const Bytes& b : cases) {
            double full = 0;
            MacExtendedToDouble(b.data(), &full);
            double quick = fieldlayout::StoredReal(b.data());
            // Comparing the bytes tells 0.0 from -0.0 and lets a NaN equal itself; == would get
            // both the wrong way round.
            EXPECT_EQ(std::memcmp(&full, &quick, 8), 0) << "mode " << mode << ", " << full << " against " << quick;
        }
    }
    std::fesetround(saved);
}

} // namespace

namespace {

// The state of a buffer's field that a copy must reproduce: the slot, the
// stored text (inline or separate), the marks and the sizes.
std::string FieldState(Handle buffer, int16_t field) {
    const RecordBuffer* h = Header(buffer);
    FieldSlot slot = SlotOf(buffer, field);
    std::string text;
    if (slot.separate) {
        Handle s = SeparateOf(buffer, field);
        // A separate field with no handle counts as an empty text.
        if (s) text.assign(reinterpret_cast<const char*>(TbxDeref(s)), size_t(TbxGetHandleSize(s)));
    } else {
        const uint8_t* p = TbxDeref(buffer) + kRecordBufferHeaderSize + slot.offset;
        // The length byte is taken along with the characters, so two fields with the same text but
        // different length bytes would not compare equal.
        text.assign(reinterpret_cast<const char*>(p), size_t(p[0]) + 1);
    }
    // The low bit comes first in each byte, and the field number is used as it is, without
    // subtracting 1.
    auto bit = [](const uint8_t* bits, int f) { return (bits[f >> 3] >> (f & 7)) & 1; };
    return std::to_string(slot.storedType) + "/" + std::to_string(slot.separate) + "/" + std::to_string(slot.offset) +
           "/" + std::to_string(bit(h->changedFields, field)) + std::to_string(bit(h->modifiedFields, field)) + "/" +
           std::to_string(h->packedDataSize) + "/" + std::to_string(h->needsRepacking) + "/" + text;
}

} // namespace

TEST_F(RecordBuffers, ACopyOfAnAlphaIsTheCopyItsValueWouldMake) {
    // The copy takes an alpha field straight from the buffer; the reference
    // is the copy made through the field's value, as a method would.
    const std::vector<std::string> texts = {"", "x", "ab", std::string(20, 'k'), std::string(80, 'm'),
                                            std::string(90, 'z')};
    for (const std::string& before : texts) {
        for (const std::string& now : texts) {
            Handle buffer = 0;
            NewRecordBuffer(people, &buffer, 0);
            TypedValue a = AlphaValue(before), b = AlphaValue(now);
            // An empty earlier text leaves the field as the new buffer made it. Storing "" is a
            // different case, since it moves the field to a separate handle.
            if (!before.empty()) SetFieldValue(people, buffer, -1, &a);
            SetFieldValue(people, buffer, -1, &b); // stored over the earlier text
            Handle copy = 0, reference = 0;
            CopyRecordBuffer(people, buffer, &copy, 0, 0);
            // The reference is a fresh buffer, not the source. After "ab" and then "x" the source
            // keeps its separate handle, but a fresh store of "x" fits inline, and the copy must
            // look like the latter.
            NewRecordBuffer(people, &reference, 0);
            TypedValue v;
            GetFieldValue(people, buffer, 1, &v);
            SetFieldValue(people, reference, -1, &v);
            ASSERT_NE(copy, 0u);
            EXPECT_EQ(FieldState(copy, 1), FieldState(reference, 1)) << before.size() << " then " << now.size();
            GetFieldValue(people, copy, 1, &v);
            EXPECT_EQ(ValueText(v), now.substr(0, 80));
            FreeRecordBuffer(people, reference);
            FreeRecordBuffer(people, copy);
            FreeRecordBuffer(people, buffer);
        }
    }
}

TEST_F(RecordBuffers, StoringAnAlphaKeepsThePackedSizeOverEveryPlaceItCanLie) {
    // Each text either fits the inline room exactly, goes to a separate
    // block, or resizes the one it has; the packed size follows each text's
    // even width.
    Handle buffer = 0;
    NewRecordBuffer(people, &buffer, 0);
    // An alpha takes its characters and a length byte, rounded up to an even size: 0 and 1
    // characters take 2 bytes, 30 take 32 and 200 take 202.
    auto even = [](size_t n) { return int32_t((n + 2) & ~size_t(1)); };
    int32_t packed = Header(buffer)->packedDataSize;
    FieldSlot first = SlotOf(buffer, 1);
    ASSERT_FALSE(first.separate);
    // This points into the movable buffer, so its length byte is read before the first store.
    const uint8_t* inlineBytes = TbxDeref(buffer) + kRecordBufferHeaderSize + first.offset;
    // The room is the gap up to the next field's data; the length byte takes one of those bytes,
    // so the text that fits is one shorter.
    int32_t room = SlotOf(buffer, 2).offset - first.offset;
    ASSERT_GT(room, 0);
    std::string fits(size_t(room - 1), 'i');
    size_t stored = inlineBytes[0];
    const std::vector<std::string> texts = {fits, "", std::string(30, 'a'), "b", std::string(200, 'c')};
    bool wasSeparate = false;
    for (const std::string& text : texts) {
        TypedValue v = AlphaValue(text);
        SetFieldValue(people, buffer, 1, &v);
        // Only the difference is added: going from "" to 30 characters adds 32 - 2 = 30, and going
        // back to "b" takes 30 off. The 200 characters count in full, although reading gives back
        // 80.
        packed += even(text.size()) - even(stored);
        stored = text.size();
        EXPECT_EQ(Header(buffer)->packedDataSize, packed) << text.size();
        bool separate = SlotOf(buffer, 1).separate;
        // This is tested first because "b" would fit the inline room, but a field that has moved
        // out does not move back in when a shorter text is stored.
        if (wasSeparate) {
            EXPECT_TRUE(separate) << "a separate block is resized";
        } else if (text.size() + 1 == size_t(room)) {
            EXPECT_FALSE(separate) << "fits the room it has";
        }
        wasSeparate = separate;
        GetFieldValue(people, buffer, 1, &v);
        EXPECT_EQ(ValueText(v), text.substr(0, 80));
    }
    EXPECT_TRUE(Header(buffer)->needsRepacking);
    FreeRecordBuffer(people, buffer);
}
