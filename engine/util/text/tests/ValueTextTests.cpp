/*
 * Checks how typed values turn into text and how text is stored back into them. Each test lays out
 * a 16-byte value by hand, with the type in byte 0 and the payload from byte 2, then calls the
 * converters and compares text or raw bytes. Texts, blobs and arrays hold their data in a separate
 * handle, which the fixture disposes after the test. Wording that comes from the engine's string
 * lists is looked up there, not spelled out.
 */
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/core/text/ValueLayout.h"
#include "engine/lang/text/ValueText.h"
#include "platform/toolbox/Memory.h"
#include "TextFixture.h"

#include <vector>

namespace {

class ValueText : public EngineText {
protected:
    // The handles the test owns. Each may be added once only, since teardown disposes every entry.
    std::vector<Handle> handles;
    void TearDown() override {
        // The handles go before the base teardown resets the engine's state and closes its
        // resource file.
        for (Handle h : handles) TbxDisposeHandle(h);
        EngineText::TearDown();
    }
    Handle Keep(Handle h) {
        handles.push_back(h);
        return h;
    }
    Handle Bytes(const std::vector<uint8_t>& bytes) {
        Handle h = Keep(TbxNewHandle(int32_t(bytes.size())));
        // An empty vector may have a null data pointer, so nothing is copied for it.
        if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        return h;
    }
    // An array value of a type over a block.
    static void Array(uint8_t* value, uint8_t type, int32_t count, Handle block, int16_t current) {
        // Clearing first leaves zeros in the bytes that the fields below don't cover. The value
        // refers to the block by handle and does not own it.
        std::memset(value, 0, kValueSize);
        value[0] = type;
        WriteValueField(value, kArrayCountOffset, count);
        WriteValueField(value, kArrayHandleOffset, block);
        WriteValueField(value, kArrayCurrentOffset, current);
    }
    static std::string Text(const uint8_t* value, int32_t index, int16_t flags, int16_t size = 256) {
        // The buffer is fixed at 256 bytes, so a caller's size must not be larger.
        uint8_t out[256];
        TypedValueToText(value, index, out, size, flags);
        return Str(out);
    }
    static std::string Item(int16_t list, int16_t n) {
        // Reading the expected word from the resource list keeps the tests independent of its
        // wording.
        uint8_t out[256];
        GetIndexedString(out, list, n);
        return Str(out);
    }
};

TEST_F(ValueText, ScalarsAsText) {
    uint8_t value[16] = {};
    value[0] = kLongType;
    WriteValueField<int32_t>(value, 2, 255);
    EXPECT_EQ(Text(value, 0, 0), "255");
    EXPECT_EQ(Text(value, 0, kHexadecimal), "0x00FF");
    // The type's name and the separator come from two different lists and stand before the plain
    // number.
    EXPECT_EQ(Text(value, 0, kWithTypeName), Item(22, 34) + Item(852, 10) + "255");
    value[0] = kBooleanType;
    value[2] = 1;
    EXPECT_EQ(Text(value, 0, 0), Item(50, 7));
    value[0] = kUndefinedType;
    EXPECT_EQ(Text(value, 0, 0), Item(50, 9));
    value[0] = kDateType;
    // Day, month and year are three words in that order, while the text follows the start-up
    // settings with the month first: 5 March 1999 gives 03/05/99.
    WriteValueField<int16_t>(value, 2, 5);
    WriteValueField<int16_t>(value, 4, 3);
    WriteValueField<int16_t>(value, 6, 1999);
    EXPECT_EQ(Text(value, 0, 0), "03/05/99");
    value[0] = kTimeType;
    // 3725 seconds are 3600 + 120 + 5, so one hour, two minutes and five seconds.
    WriteValueField<int32_t>(value, 2, 3725);
    EXPECT_EQ(Text(value, 0, 0), "01:02:05");
    value[0] = kRealType;
    WriteValueField(value, 2, 0.1);
    EXPECT_EQ(Text(value, 0, 0), "0.1");
    value[0] = kEightByteType;
    WriteValueField<int64_t>(value, 2, -5000000000LL);
    EXPECT_EQ(Text(value, 0, 0), "-5000000000");
    // Ten digits are more than eight, so the padding goes on to sixteen.
    WriteValueField<int64_t>(value, 2, 0x123456789ALL);
    EXPECT_EQ(Text(value, 0, kHexadecimal), "0x000000123456789A");
    value[0] = 7;
    EXPECT_EQ(Text(value, 0, 0), "") << "a type without a text";
}

TEST_F(ValueText, TextsAndBytes) {
    uint8_t value[16] = {};
    value[0] = kTextType;
    WriteValueField<int16_t>(value, 2, 5);
    WriteValueField(value, kTextHandleOffset, Bytes({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(Text(value, 0, kQuoteTexts), "\"hello\"");
    // The capacity counts the length byte, so a size of 4 leaves room for three characters.
    EXPECT_EQ(Text(value, 0, 0, 4), "hel") << "cut to the buffer's capacity";
    // The length word still says 5 here; without a handle the text is empty all the same.
    WriteValueField<Handle>(value, kTextHandleOffset, 0);
    EXPECT_EQ(Text(value, 0, 0), "") << "no handle";
    value[0] = kBlobType;
    WriteValueField<int32_t>(value, 2, 2);
    WriteValueField(value, kHandleAfterSizeOffset, Bytes({1, 255}));
    // Bytes of a blob are indexed from 0, so index 1 is the second byte, and index 2 is already
    // outside a size of 2. Index -1 stands for the whole blob and gives its size.
    EXPECT_EQ(Text(value, 1, 0), "255");
    EXPECT_EQ(Text(value, 1, kHexadecimal), "0x00FF");
    EXPECT_EQ(Text(value, 2, 0), "") << "outside the data";
    EXPECT_EQ(Text(value, -1, 0), "2 bytes");
}

TEST_F(ValueText, ByteSizesAndPercentages) {
    uint8_t out[256];
    // The change to KB comes at 10 * 1024 = 10240, so 10239 is the last size written out in bytes.
    FormatByteSize(10239, out, 256);
    EXPECT_EQ(Str(out), "10 239 bytes");
    FormatByteSize(10240, out, 256);
    EXPECT_EQ(Str(out), "10 KB");
    EXPECT_EQ(PercentOf(1, 3, out), 33);
    EXPECT_EQ(Str(out), "33");
    // A total of 0 gives 0 instead of a division by zero, and the text buffer may be null when
    // only the number is wanted.
    EXPECT_EQ(PercentOf(5, 0, nullptr), 0);
    // Multiplying 2000000000 by 100 in 32 bits would overflow.
    EXPECT_EQ(PercentOf(2000000000, 2000000000, nullptr), 100) << "no overflow";
}

TEST_F(ValueText, ArraysWholeAndByElement) {
    // The block has a slot for element 0 before the counted ones, so a count of 3 takes four
    // longs.
    int32_t longs[4] = {0, 10, 20, 30};
    Handle block = Keep(TbxNewHandle(sizeof longs));
    std::memcpy(TbxDeref(block), longs, sizeof longs);
    uint8_t value[16];
    Array(value, 16, 3, block, 2);
    // Index -1 asks for the array as a whole and -2 for its current element's index; 0 and above
    // name an element.
    EXPECT_EQ(Text(value, -1, 0), "3" + Item(852, 4));
    EXPECT_EQ(Text(value, -1, kWithCurrentElement), "2\xCA(3" + Item(852, 4) + ")");
    EXPECT_EQ(Text(value, -2, 0), "2");
    EXPECT_EQ(Text(value, 3, 0), "30");
    EXPECT_EQ(Text(value, 4, 0), "") << "outside the count";
    int64_t wide[3] = {0, 1, -7};
    Handle wideBlock = Keep(TbxNewHandle(sizeof wide));
    std::memcpy(TbxDeref(wideBlock), wide, sizeof wide);
    Array(value, 26, 2, wideBlock, 1);
    EXPECT_EQ(Text(value, 2, 0), "-7");
    EXPECT_EQ(SetValueFromText(P("0x10"), value, 1, 0), 0);
    EXPECT_EQ(Text(value, 1, 0), "16");
    // Elements 0 to 3 take one bit each, so a single cleared byte holds them all.
    Handle bits = Keep(TbxNewHandleClear(1));
    Array(value, 22, 3, bits, 0);
    EXPECT_EQ(SetValueFromText(P(Item(50, 7)), value, 2, 0), 0);
    EXPECT_EQ(Text(value, 2, 0), Item(50, 7));
    EXPECT_EQ(Text(value, 1, 0), Item(50, 8));
    // Element i is the bit of value 1 << (i mod 8), as the language's arrays keep it.
    EXPECT_EQ(TbxDeref(bits)[0], 0x04);
    // Only bit 3 is set now, so element 3 reads true and element 2, stored as true above, reads
    // false.
    TbxDeref(bits)[0] = 0x08;
    EXPECT_EQ(Text(value, 3, 0), Item(50, 7));
    EXPECT_EQ(Text(value, 2, 0), Item(50, 8));
}

TEST_F(ValueText, SettingFromText) {
    uint8_t value[16] = {};
    value[0] = kLongType;
    SetValueFromText(P("0x1F"), value, 0, 0);
    EXPECT_EQ(ReadValueField<int32_t>(value, 2), 31);
    // Without the leading 0 the text is not taken as hexadecimal; the letters are skipped and the
    // digit 1 remains.
    SetValueFromText(P("x1F"), value, 0, 0);
    EXPECT_EQ(ReadValueField<int32_t>(value, 2), 1) << "the digits only";
    value[0] = kEightByteType;
    SetValueFromText(P("-9000000000"), value, 0, 0);
    EXPECT_EQ(ReadValueField<int64_t>(value, 2), -9000000000LL);
    // Sixteen F digits set all 64 bits, which read as -1 in a signed value.
    SetValueFromText(P("0xFFFFFFFFFFFFFFFF"), value, 0, 0);
    EXPECT_EQ(ReadValueField<int64_t>(value, 2), -1);
    value[0] = kTextType;
    // Length and handle start at zero, so storing the text has to create the handle. The test then
    // owns it and hands it to Keep.
    WriteValueField<int16_t>(value, 2, 0);
    WriteValueField<Handle>(value, kTextHandleOffset, 0);
    EXPECT_EQ(SetValueFromText(P("new"), value, 0, 0), 0);
    Handle made = Keep(ReadValueField<Handle>(value, kTextHandleOffset));
    EXPECT_EQ(ReadValueField<int16_t>(value, 2), 3);
    EXPECT_EQ(std::memcmp(TbxDeref(made), "new", 3), 0);
    value[0] = kBlobType;
    WriteValueField(value, kHandleAfterSizeOffset, Bytes({0, 0}));
    EXPECT_EQ(SetValueFromText(P("0xFF"), value, 1, 0), 0);
    // A byte holds 0 to 255, so 256 is refused with the result 1.
    EXPECT_EQ(SetValueFromText(P("256"), value, 0, 0), 1) << "not a byte";
    EXPECT_EQ(TbxDeref(ReadValueField<Handle>(value, kHandleAfterSizeOffset))[1], 255);
}

TEST_F(ValueText, TextArraysFindAndStore) {
    // Elements 0 to 2: element 1 without a handle, element 2 "Garden".
    Handle garden = Bytes({'G', 'a', 'r', 'd', 'e', 'n'});
    // An element takes six bytes, a length word and then a handle, so element 2 has its length at
    // 12 and its handle at 14.
    uint8_t elements[18] = {};
    WriteValueField<int16_t>(elements, 12, 6);
    WriteValueField(elements, 14, garden);
    Handle block = Keep(TbxNewHandle(sizeof elements));
    std::memcpy(TbxDeref(block), elements, sizeof elements);
    uint8_t value[16];
    Array(value, 18, 2, block, 1);
    // The @ matches any ending, so Ga@ finds Garden in element 2.
    EXPECT_EQ(FindTextInListItems(P("Ga@"), value), 2);
    EXPECT_EQ(FindTextInListItems(P("x"), value), 0);
    StoreTextInObject(P("zero"), value);
    // The array began with current element 1, so 0 shows that the store moved it to the element it
    // wrote.
    EXPECT_EQ(ReadValueField<int16_t>(value, kArrayCurrentOffset), 0);
    EXPECT_EQ(Text(value, 0, kQuoteTexts), "\"zero\"");
    // Storing created element 0's handle, at byte 2 of the block. It is read out now, while the
    // block still exists, so that teardown can dispose it.
    Keep(ReadValueField<Handle>(TbxDeref(block), 2));
}

TEST_F(ValueText, FieldPointersNameTheirTable) {
    SetTestTables({{"People", {{"Name", 0, 0, 0}, {"Kids", 7, 0, 0}}}});
    PointerRecord record{};
    // Kind 0 is a pointer to a field, named by table and field number; kind 1 below is a pointer
    // to a variable, which carries its own name.
    record.kind = 0;
    record.field.table = 1;
    record.field.field = 1;
    uint8_t out[256];
    PointerValueToText(reinterpret_cast<uint8_t*>(&record), out, 256);
    EXPECT_EQ(Str(out), "->[People]Name");
    // Table 0 names no table, so the brackets stay empty and the field number, still 1, is not
    // shown.
    record.field.table = 0;
    PointerValueToText(reinterpret_cast<uint8_t*>(&record), out, 256);
    EXPECT_EQ(Str(out), "->[]");
    PointerRecord variable{};
    variable.kind = 1;
    variable.scope = 1;
    variable.variable.name[0] = 3;
    std::memcpy(variable.variable.name + 1, "abc", 3);
    // An element number is added in braces after the variable's name.
    variable.variable.element = 4;
    PointerValueToText(reinterpret_cast<uint8_t*>(&variable), out, 256);
    EXPECT_EQ(Str(out), "->abc{4}");
    // The test tables are shared state that the fixture's teardown does not clear by a call of its
    // own, so they are emptied here.
    SetTestTables({});
}

} // namespace
