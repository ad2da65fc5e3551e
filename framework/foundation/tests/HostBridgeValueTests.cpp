// Values between the engine's records and the framework's typed values,
// variables by name, engine arrays, routine calls and the engine value
// classes, against the engine double.
#include "EngineDouble.h"

#include "framework/foundation/DateValue.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/EngineValues.h"
#include "framework/foundation/HandleItemList.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/RoutineRef.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Memory.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Converts through the ANSI set into a fixed 512-byte buffer, so it suits only the short texts
// compared here.
std::string Text(StringObject* s) {
    char buffer[512];
    s->GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

// Zeroing the whole record matters as much as the type: an array record then starts with count 0
// and no handle, so the first resize or append makes a new handle.
EngineValueRecord NewRecord(uint8_t type) {
    EngineValueRecord record;
    std::memset(&record, 0, sizeof record);
    record.type = type;
    return record;
}

// Disposes of the handles an array or text record holds.
void DisposeRecord(EngineValueRecord* record) {
    // Text records are handled first because their length and handle lie at the start of the data
    // and have their own clearing routine; they have no array handle to dispose of.
    if (record->type == kEngineText) {
        HostBridge::ClearTextRecord(record->data);
        return;
    }
    // Scalars hold no handle and stop here. So does a two-dimensional array, which IsArrayType
    // does not accept; its rows must be disposed of by the caller.
    if (!HostBridge::IsArrayType(record)) return;
    // Shrinking to 0 comes before the handle is disposed of, because elements of a text array hold
    // handles of their own that would otherwise be leaked.
    HostBridge::ResizeArray(record, 0);
    // Element 0 is still in the block after a resize to 0. In a text array it is a 6-byte text
    // record at the very start, so its text is cleared through the dereferenced handle.
    if (record->type == kEngineTextArray) {
        Handle h = record->Read<Handle>(kValueDataHandle);
        HostBridge::ClearTextRecord(TbxDeref(h));
    }
    TbxDisposeHandle(record->Read<Handle>(kValueDataHandle));
    // The zero keeps the record from pointing at a disposed handle if it is used again.
    record->Write<Handle>(kValueDataHandle, 0);
}

// --- Variable names ---

TEST(VariableNames, ThePrefixGivesTheScope) {
    struct Case {
        const char* name;
        // Kind 10 marks a variable. With kind 3 the name is not split, and a leading $ stays part
        // of it.
        int32_t kind;
        // 0 is a local name, 1 a process name, 2 an interprocess name; 3 comes back when the kind
        // is not a variable.
        int32_t scope;
        // A lone < is no prefix and stays in the name. The last row has 40 characters and is cut
        // to 31.
        const char* bare;
    } cases[] = {
        {"<>Total", 10, 2, "Total"},
        {"$x", 10, 0, "x"},
        {"<x", 10, 1, "<x"},
        {"Total", 10, 1, "Total"},
        {"\xD7Total", 10, 2, "Total"}, // the lozenge, in the Macintosh set
        {"$x", 3, 3, "$x"},            // not a variable: unchanged
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", 10, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
    };
    for (const Case& c : cases) {
        MacString255 name;
        // The bytes are read in the Macintosh set, where D7 is the lozenge; in another set that
        // row would not be seen as an interprocess name.
        name.SetFromChars(reinterpret_cast<const uint8_t*>(c.name), 0, int32_t(std::strlen(c.name)),
                          kMacKind);
        // One length byte and 31 characters, the longest bare name.
        uint8_t bare[32];
        EXPECT_EQ(SplitVariableName(bare, &name, c.kind), c.scope) << c.name;
        EXPECT_EQ(GetPascal(bare), c.bare) << c.name;
    }
}

TEST_F(BridgeTest, VariablesAreReadAndWrittenByScope) {
    // Answers 42 for exactly "Total" and 0 for anything else, so reading 42 below also shows that
    // the name arrived unchanged.
    engine.On(kSelReadVariable, [](EngineCallbackBlock& b) {
        auto* record = static_cast<EngineValueRecord*>(b.handle.GetPointer());
        record->type = kEngineLong;
        record->Write<int32_t>(kValuePayload, GetPascal(b.text) == "Total" ? 42 : 0);
    });
    engine.On(kSelReadInterprocessVariable, [](EngineCallbackBlock&) {});
    // Only process stores come through here. The interprocess handler below checks nothing, so
    // that store is checked through the recorded call instead.
    engine.On(kSelStoreVariable, [](EngineCallbackBlock& b) {
        auto* record = static_cast<EngineValueRecord*>(b.handle.GetPointer());
        EXPECT_EQ(record->type, kEngineReal);
        EXPECT_EQ(record->Read<double>(kValuePayload), 2.5);
    });
    engine.On(kSelStoreInterprocessVariable, [](EngineCallbackBlock&) {});

    UnicodeString255 total("Total");
    std::unique_ptr<DataObject> value(bridge->CreateValueForVariable(&total, 10));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetLong(-1), 42);
    EXPECT_EQ(engine.Last(kSelReadVariable).sent, -19);

    UnicodeString255 shared("<>Rate");
    RealValue rate(2.5);
    // The <> prefix picks the interprocess selector and is stripped, so the engine gets the bare
    // "Rate". The last argument, 1, arrives as releaseOldValue.
    EXPECT_TRUE(bridge->StoreVariable(&rate, &shared, 10, 1));
    EXPECT_EQ(engine.Last(kSelStoreInterprocessVariable).sent, -126);
    EXPECT_EQ(GetPascal(engine.Last(kSelStoreInterprocessVariable).in.text), "Rate");
    EXPECT_EQ(engine.Last(kSelStoreInterprocessVariable).in.releaseOldValue, 1);
    UnicodeString255 process("Rate");
    EXPECT_TRUE(bridge->StoreVariable(&rate, &process, 10, 0));
    // Exactly one, because the earlier store of the same bare name went out under the interprocess
    // selector.
    EXPECT_EQ(engine.Count(kSelStoreVariable), 1);

    // Clears the calls recorded so far; otherwise the check for an empty list below would see the
    // earlier reads and stores.
    engine.Forget();
    UnicodeString255 local("$i");
    EngineValueRecord record = NewRecord(kEngineUndefined);
    EXPECT_FALSE(bridge->ReadVariable(&record, &local, 10));
    EXPECT_FALSE(bridge->StoreVariable(&rate, &local, 10, 0));
    EXPECT_TRUE(engine.calls.empty()) << "a local name is not sent";
}

// Item n of string list 3 names the variable for setter n, and the part from the colon on is cut
// off: "vTotal:Real" in item 4 is stored as "vTotal". An empty item still takes up its place in
// the numbering.
TEST_F(BridgeTest, VariablesNamedByTheApplicationStringList) {
    TestResourceFile file;
    file.AddStrings(3, {"vDone:Boolean", "vCount", "", "vTotal:Real"});
    engine.resourceFile = file.Ref();
    // The resource file has to be set before this call, since the bridge picks up the
    // application's settings here.
    bridge->RefreshApplicationInfo();
    std::vector<std::string> names;
    engine.On(kSelStoreVariable,
              [&](EngineCallbackBlock& b) { names.push_back(GetPascal(b.text)); });
    EXPECT_TRUE(bridge->SetBooleanVariable1(true));
    RealValue total(1.5);
    EXPECT_TRUE(bridge->SetVariableFromStrings4(&total));
    EXPECT_EQ(names, (std::vector<std::string>{"vDone", "vTotal"}));
    EXPECT_EQ(engine.Last(kSelStoreVariable).in.releaseOldValue, 1);
}

// --- Type translation ---

TEST(ValueTypes, TranslationTables) {
    // Pairs of framework code and engine type. The two tables are not inverses: 105 and 102 both
    // become 16, which comes back as 102, and 4 becomes 25, which comes back as 12. Codes without
    // an engine type, such as 11 and 108, become 5, undefined.
    const std::pair<int32_t, int32_t> toEngine[] = {
        {1, 6},    {2, 8},    {3, 9},    {4, 25},   {5, 1},    {6, 11},   {7, 4},    {8, 2},
        {9, 30},   {10, 10},  {12, 25},  {13, 23},  {100, 22}, {101, 15}, {102, 16}, {105, 16},
        {103, 26}, {104, 14}, {106, 17}, {107, 18}, {109, 19}, {0, 5},    {11, 5},   {108, 5}};
    for (auto [code, type] : toEngine)
        EXPECT_EQ(HostBridge::ToEngineType(code), type) << code;
    // Pairs of engine type and framework code. Several types share a code (0, 2 and 24 give 8; 18
    // and 21 give 107), and types with no framework value, such as 23, give 0.
    const std::pair<int32_t, int32_t> toFramework[] = {
        {0, 8},    {2, 8},    {24, 8},   {1, 5},    {4, 7},    {6, 1},    {8, 2},    {9, 3},
        {10, 10},  {11, 6},   {14, 104}, {15, 101}, {16, 102}, {17, 106}, {18, 107}, {21, 107},
        {19, 109}, {22, 100}, {30, 9},   {25, 12},  {5, 0},    {23, 0},   {13, 0}};
    for (auto [type, code] : toFramework)
        EXPECT_EQ(HostBridge::ToValueTypeCode(type), code) << type;
    EngineValueRecord record = NewRecord(kEngineRealArray29);
    EXPECT_TRUE(HostBridge::IsNumericArrayType(&record));
    record.type = kEngineTextArray;
    EXPECT_TRUE(HostBridge::IsArrayType(&record) && HostBridge::IsTextArrayType(&record));
    // A two-dimensional array does not count as an array here, so code that branches on
    // IsArrayType must deal with it separately.
    record.type = kEngineArray2D;
    EXPECT_FALSE(HostBridge::IsArrayType(&record));
}

// --- Records and values ---

TEST_F(BridgeTest, ScalarsGoIntoRecordsAndComeBack) {
    struct Case {
        std::unique_ptr<DataObject> value;
        // Chosen by the value, since the record starts undefined. A ShortValue is stored as a
        // long, so its width is lost and it comes back as a long value.
        uint8_t type;
        int32_t code; // of the value made back
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<BooleanValue>(1), kEngineBoolean, kBooleanType});
    cases.push_back({std::make_unique<ShortValue>(-7), kEngineLong, kLongType});
    cases.push_back({std::make_unique<FourByteValue>(70000), kEngineLong, kLongType});
    cases.push_back({std::make_unique<RealValue>(-2.25), kEngineReal, kRealType});
    cases.push_back({std::make_unique<TimeValue>(3661), kEngineTime, kTimeType});
    // 29 February 2000 is a real date, because 2000 is divisible by 400; a wrong leap-year rule
    // would show up here.
    cases.push_back({std::make_unique<DateValue>(DateTriple{29, 2, 2000}), kEngineDate, kDateType});
    cases.push_back(
        {std::make_unique<UnicodeString255>("Total"), kEngineStringVariable, kStringType});
    // 2 to the power 40 has only zeros in its low 32 bits, so a cut to four bytes would give 0 and
    // fail the comparison.
    cases.push_back({std::make_unique<Int64Value>(int64_t(1) << 40), kEngineEightByte, kInt64Type});
    for (Case& c : cases) {
        EngineValueRecord record = NewRecord(kEngineUndefined);
        bridge->ValueToDescriptor(c.value.get(), &record);
        EXPECT_EQ(record.type, c.type) << c.value->GetTypeCode();
        std::unique_ptr<DataObject> back(bridge->CreateValueForDescriptor(&record));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetTypeCode(), c.code);
        // Compare works across types: the long made from ShortValue(-7) must still equal the
        // original short.
        EXPECT_EQ(back->Compare(c.value.get(), 1, -1), 0) << c.value->GetTypeCode();
    }
    Int64Value big(int64_t(1) << 40);
    EngineValueRecord record = NewRecord(kEngineUndefined);
    bridge->FillValueRecord(&big, &record);
    EXPECT_EQ(record.type, kEngineEightByte);
    EXPECT_EQ(record.Read<int64_t>(kValuePayload), int64_t(1) << 40);

    // A text record through a temporary handle string.
    record = NewRecord(kEngineText);
    // The record already has a type, so the value is converted to it instead of choosing one: the
    // number 1234 is stored as the text "1234".
    FourByteValue number(1234);
    bridge->FillValueRecord(&number, &record);
    std::unique_ptr<DataObject> text(bridge->CreateValueForDescriptor(&record));
    EXPECT_EQ(Text(static_cast<StringObject*>(text.get())), "1234");
    DisposeRecord(&record);
}

// An undefined record still gives an object, one of the null type, while a record with no matching
// value class gives a null pointer. Callers have to tell the two apart and check the pointer.
TEST_F(BridgeTest, UndefinedRecordGivesANullValueObject) {
    EngineValueRecord record = NewRecord(kEngineUndefined);
    std::unique_ptr<DataObject> value(bridge->CreateValueForDescriptor(&record));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetTypeCode(), kNullType);
    record.type = kEngineArray2D;
    EXPECT_EQ(bridge->CreateValueForDescriptor(&record), nullptr);
}

TEST_F(BridgeTest, CompiledApplicationsLeaveUndefinedRecordsAlone) {
    // Bit 27 of the flags marks a compiled application. It takes effect only once
    // RefreshApplicationInfo has read the flags, so the order of these two lines matters.
    engine.flags = 1u << 27;
    bridge->RefreshApplicationInfo();
    FourByteValue number(5);
    EngineValueRecord record = NewRecord(kEngineUndefined);
    // In other applications an undefined record takes its type from the value, as with the
    // eight-byte value above; here it must stay undefined.
    bridge->FillValueRecord(&number, &record);
    EXPECT_EQ(record.type, kEngineUndefined);
}

// Fills an array value of the framework into an engine record and back.
template <typename Array>
std::unique_ptr<DataObject> RoundTrip(HostBridge* bridge, Array* array, uint8_t type) {
    EngineValueRecord record = NewRecord(type);
    bridge->FillValueRecord(array, &record);
    std::unique_ptr<DataObject> back(bridge->CreateValueForDescriptor(&record));
    // Checked before DisposeRecord, which resizes the array to 0.
    EXPECT_EQ(HostBridge::GetArrayCount(&record), array->GetCount());
    // The caller reads the returned value after this, so the value must hold its own copy of the
    // elements and not refer to the record's handle.
    DisposeRecord(&record);
    return back;
}

TEST_F(BridgeTest, EveryEngineArrayTypeRoundTrips) {
    ShortArray shorts;
    const int16_t s[3] = {4, -5, 6};
    shorts.SetAll(s, 3);
    LongArray longs;
    const int32_t l[2] = {70000, -1};
    longs.SetAll(l, 2);
    DoubleArray reals;
    reals.AppendReal(2.9, false);
    reals.AppendReal(-0.5, false);
    // Element 1 is left unset, so an empty date has to survive the trip as well.
    DateArray dates(2);
    dates.SetDate(DateTriple{1, 2, 2003}, 2);
    // With element 0 in front, element 1 lies in the first byte of the engine's bits and element 9
    // in the second, so both bytes are tested.
    BitArray bits(10);
    bits.SetBit(9, true);
    bits.SetBit(1, true);
    TimeArray times(1);
    times.SetTime(3600, 1);
    ObjectArray strings(3);
    strings.SetItem(new UnicodeString255("first"), 1);
    strings.SetItem(new UnicodeString255("third"), 3); // element 2 stays empty
    // The current index travels with the array; a value other than the default shows that it is
    // really carried over.
    strings.SetCurrentIndex(3);

    struct Case {
        DynamicArray* array;
        uint8_t type; // the record's type before (5: chosen by the value)
        // The code of the array made back. Time arrays come back as 102, the same as long arrays,
        // because the engine type they share does not tell them apart.
        int32_t code;
    } cases[] = {
        {&shorts, kEngineUndefined, 101},  {&longs, kEngineUndefined, 102},
        {&reals, kEngineUndefined, 104},   {&dates, kEngineUndefined, 106},
        {&bits, kEngineUndefined, 100},    {&times, kEngineUndefined, 102},
        {&strings, kEngineUndefined, 107}, {&strings, kEngineStringArray, 107},
    };
    for (const Case& c : cases) {
        std::unique_ptr<DataObject> back = RoundTrip(bridge, c.array, c.type);
        ASSERT_NE(back, nullptr) << c.code;
        EXPECT_EQ(back->GetTypeCode(), c.code);
        auto* array = static_cast<DynamicArray*>(back.get());
        ASSERT_EQ(array->GetCount(), c.array->GetCount()) << c.code;
        EXPECT_EQ(array->GetCurrentIndex(), c.array->GetCurrentIndex()) << c.code;
        for (int32_t i = 1; i <= array->GetCount(); ++i) {
            UnicodeString255 a, b;
            c.array->GetText(&a, nullptr, i);
            array->GetText(&b, nullptr, i);
            // Text is compared only if the array kept its own type, since another type may format
            // the same number differently. The numbers themselves are compared for all arrays.
            if (c.array->GetTypeCode() == c.code) {
                EXPECT_EQ(Text(&a), Text(&b)) << c.code << " element " << i;
            }
            EXPECT_EQ(c.array->GetReal(i), array->GetReal(i)) << c.code << " element " << i;
            DateTriple d1, d2;
            c.array->GetDate(&d1, i);
            array->GetDate(&d2, i);
            EXPECT_EQ(d1.year, d2.year);
            if (c.code == 100) {
                EXPECT_EQ(c.array->GetBoolean(i), array->GetBoolean(i)) << i;
            }
        }
    }
}

// --- Engine arrays ---

TEST(EngineArrays, ResizingSizesTheHandleForElementZeroToCount) {
    struct Case {
        uint8_t type;
        int32_t n;
        // Count plus one elements: reals 4 x 8 = 32, integers 3 x 2 = 6, dates 2 x 6 = 12, texts 3
        // x 6 = 18. Booleans are packed: 0 to 9 is ten bits, so 2 bytes, and 0 to 7 fits in 1. The
        // string array has 2 bytes besides its two slots of 80.
        int32_t bytes;
    } cases[] = {
        {kEngineBooleanArray, 9, 2}, {kEngineBooleanArray, 7, 1},  {kEngineRealArray, 3, 32},
        {kEngineIntegerArray, 2, 6}, {kEngineLongArray, 0, 4},     {kEngineDateArray, 1, 12},
        {kEngineTextArray, 2, 18},   {kEngineStringArray, 1, 162},
    };
    for (const Case& c : cases) {
        EngineValueRecord record = NewRecord(c.type);
        EXPECT_EQ(HostBridge::ResizeArray(&record, c.n), 0);
        EXPECT_EQ(HostBridge::GetArrayCount(&record), c.n);
        Handle h = record.Read<Handle>(kValueDataHandle);
        EXPECT_EQ(TbxGetHandleSize(h), c.bytes) << int(c.type);
        TbxDisposeHandle(h);
    }
    EngineValueRecord other = NewRecord(kEngineLong);
    // Success is 0. For a record that is no array the result is built from its type, so callers
    // should test for nonzero and not for one error number.
    EXPECT_EQ(HostBridge::ResizeArray(&other, 3), kEngineLong - 14);
}

TEST(EngineArrays, ElementsConvertToTheArraysKind) {
    EngineValueRecord reals = NewRecord(kEngineRealArray);
    HostBridge::AppendArrayReal(&reals, 2.9);
    HostBridge::AppendArrayReal(&reals, -2.9);
    // Reals are cut toward zero, not rounded: 2.9 gives 2 and -2.9 gives -2.
    EXPECT_EQ(HostBridge::GetArrayLong(&reals, 1), 2);
    EXPECT_EQ(HostBridge::GetArrayLong(&reals, 2), -2);
    EXPECT_EQ(HostBridge::GetArrayShort(&reals, 3), 0) << "past the count";
    // Indexes below the range read as zero too, just like those past the count.
    EXPECT_EQ(HostBridge::GetArrayReal(&reals, -1), 0.0);

    EngineValueRecord shorts = NewRecord(kEngineIntegerArray);
    HostBridge::ResizeArray(&shorts, 2);
    HostBridge::SetArrayReal(&shorts, 1, -7.8);
    // Only the low 16 bits are kept: 70000 - 65536 = 4464. No error is reported, so callers must
    // check the range themselves.
    HostBridge::SetArrayLong(&shorts, 2, 70000);
    HostBridge::SetArrayShort(&shorts, 3, 1); // ignored
    EXPECT_EQ(HostBridge::GetArrayShort(&shorts, 1), -7);
    EXPECT_EQ(HostBridge::GetArrayShort(&shorts, 2), 4464);
    // A write past the count does not grow the array; only an append or a resize does.
    EXPECT_EQ(HostBridge::GetArrayCount(&shorts), 2);

    EngineValueRecord longs = NewRecord(kEngineLongArray);
    HostBridge::AppendArrayShort(&longs, -3);
    EXPECT_EQ(HostBridge::GetArrayLong(&longs, 1), -3) << "sign-extended";
    for (EngineValueRecord* r : {&reals, &shorts, &longs})
        TbxDisposeHandle(r->Read<Handle>(kValueDataHandle));
}

TEST(EngineArrays, TextsStringsDatesAndBits) {
    // Taken before any array exists, so the later comparison also catches element texts that were
    // left behind.
    int32_t live = TbxLiveHandleCount();
    EngineValueRecord texts = NewRecord(kEngineTextArray);
    UnicodeString255 one("one"), two("two");
    HostBridge::AppendArrayText(&texts, &one);
    HostBridge::AppendArrayText(&texts, &two);
    UnicodeString255 out("x");
    HostBridge::GetArrayElement(&texts, 2, &out);
    EXPECT_EQ(Text(&out), "two");
    HostBridge::GetArrayElement(&texts, 5, &out);
    EXPECT_EQ(Text(&out), "") << "emptied first";
    HostBridge::DeleteArrayElements(&texts, 1, 5); // n cut to what exists
    EXPECT_EQ(HostBridge::GetArrayCount(&texts), 0);
    // Deleting all elements leaves the array's own handle in place, so it still has to be disposed
    // of.
    TbxDisposeHandle(texts.Read<Handle>(kValueDataHandle));
    EXPECT_EQ(TbxLiveHandleCount(), live) << "the element texts went with them";

    EngineValueRecord strings = NewRecord(kEngineStringArray);
    HostBridge::ResizeArray(&strings, 1); // a new handle: slots of 80
    // Grows to 100 characters, more than a slot of 80 can hold; 79 remain.
    UnicodeString255 longText;
    for (int i = 0; i < 10; ++i)
        longText.AppendText("abcdefghij", kAnsiKind);
    HostBridge::SetArrayElement(&strings, 1, &longText);
    HostBridge::GetArrayElement(&strings, 1, &out);
    EXPECT_EQ(out.GetLength(), 79);
    TbxDisposeHandle(strings.Read<Handle>(kValueDataHandle));

    EngineValueRecord dates = NewRecord(kEngineDateArray);
    HostBridge::ResizeArray(&dates, 1);
    // A year long before 1904 shows that the date is kept by its parts and is not limited by a
    // clock's starting year.
    HostBridge::SetArrayDate(&dates, 1, DateTriple{4, 7, 1776});
    DateTriple date;
    HostBridge::GetArrayDate(&dates, 1, &date);
    EXPECT_EQ(date.year, 1776);
    TbxDisposeHandle(dates.Read<Handle>(kValueDataHandle));

    EngineValueRecord bits = NewRecord(kEngineBooleanArray);
    HostBridge::ResizeArray(&bits, 12);
    for (int32_t i : {3, 9, 12})
        HostBridge::SetArrayBit(&bits, i, true);
    // The second byte holds elements 8 to 15, lowest bit first: 9 sets 0x02 and 12 sets 0x10,
    // together 0x12.
    EXPECT_EQ(TbxDeref(bits.Read<Handle>(kValueDataHandle))[1], 0x12) << "bits 9 and 12";
    HostBridge::DeleteArrayElements(&bits, 4, 5); // 4..8 go; 9 moves to 4
    // 12 - 5 = 7. Element 3 stays where it was, 9 moves to 4 and 12 moves to 7, while 5 was
    // element 10 and is clear.
    EXPECT_EQ(HostBridge::GetArrayCount(&bits), 7);
    EXPECT_TRUE(HostBridge::GetArrayBit(&bits, 3));
    EXPECT_TRUE(HostBridge::GetArrayBit(&bits, 4));
    EXPECT_TRUE(HostBridge::GetArrayBit(&bits, 7));
    EXPECT_FALSE(HostBridge::GetArrayBit(&bits, 5));
    TbxDisposeHandle(bits.Read<Handle>(kValueDataHandle));
}

TEST(EngineArrays, LongArrayElementsMoveDownWhenDeleted) {
    EngineValueRecord longs = NewRecord(kEngineLongArray);
    for (int32_t v : {1, 2, 3, 4})
        HostBridge::AppendArrayLong(&longs, v);
    // Removes 2 elements from the second on, the values 2 and 3, so 4 moves into place 2.
    HostBridge::DeleteArrayElements(&longs, 2, 2);
    ASSERT_EQ(HostBridge::GetArrayCount(&longs), 2);
    EXPECT_EQ(HostBridge::GetArrayLong(&longs, 1), 1);
    EXPECT_EQ(HostBridge::GetArrayLong(&longs, 2), 4);
    // The handle shrinks along with the count: elements 0 to 2 at 4 bytes each.
    EXPECT_EQ(TbxGetHandleSize(longs.Read<Handle>(kValueDataHandle)), 12);
    TbxDisposeHandle(longs.Read<Handle>(kValueDataHandle));
}

TEST(EngineArrays, TwoDimensionalArraysWorkOnTheirRows) {
    // Two rows of long arrays (row 0 first).
    Handle rows = TbxNewHandleClear(3 * kArrayRecordSize);
    // The first byte of each row's record is its type. The rest is zero from the cleared handle,
    // so the rows start empty and own no handles yet.
    for (int32_t r = 0; r <= 2; ++r)
        TbxDeref(rows)[r * kArrayRecordSize] = kEngineLongArray;
    EngineValueRecord table = NewRecord(kEngineArray2D);
    // For a two-dimensional array the payload is the number of rows, not counting row 0.
    table.Write<int32_t>(kValuePayload, 2);
    table.Write<Handle>(kValueDataHandle, rows);

    EXPECT_EQ(HostBridge::Get2DRowType(&table), kEngineLongArray);
    EXPECT_EQ(HostBridge::Resize2DRow(&table, 2, 3), 0);
    EXPECT_EQ(HostBridge::Get2DCount(&table, 2), 3);
    HostBridge::Set2DLong(&table, 2, 3, 99);
    // The row calls convert as the plain array calls do, so 2.9 is stored in the long row as 2.
    HostBridge::Set2DReal(&table, 2, 1, 2.9);
    EXPECT_EQ(HostBridge::Get2DLong(&table, 2, 3), 99);
    EXPECT_EQ(HostBridge::Get2DShort(&table, 2, 1), 2);
    EXPECT_EQ(HostBridge::Get2DReal(&table, 2, 3), 99.0);
    EXPECT_EQ(HostBridge::Resize2DRow(&table, 3, 1), -1) << "no row 3";
    HostBridge::Set2DLong(&table, 0, 0, 5); // row 0 is not the user's
    EXPECT_EQ(HostBridge::Get2DCount(&table, 0), 0);
    // The row calls work on records inside this block; a lock left behind would keep the memory
    // manager from moving it.
    EXPECT_EQ(TbxHGetState(rows) & kHandleLockedBit, 0) << "the rows are unlocked again";

    // Only row 2 was resized, so only it owns a handle. That handle is stored inside the rows
    // block and must be fetched before the block is disposed of.
    Handle row;
    std::memcpy(&row, TbxDeref(rows) + 2 * kArrayRecordSize + kValueDataHandle, 4);
    TbxDisposeHandle(row);
    TbxDisposeHandle(rows);
}

TEST(EngineArrays, StoreTextUsesAtMost32000BytesOfBuffer) {
    UnicodeHandleString text;
    for (int i = 0; i < 2000; ++i)
        text.AppendText("0123456789", kAnsiKind);
    ASSERT_EQ(text.GetLength(), 20000);
    // A text record is six bytes: a two-byte length followed by a four-byte handle.
    uint8_t record[6] = {};
    // Room for 32000 bytes and a block header, not for 2 x 20000 + 1.
    TbxFailAllocationsAbove(32000 + 256);
    HostBridge::StoreText(&text, record);
    TbxClearAllocationFailures();
    int16_t length;
    Handle h;
    // Copied byte by byte because the handle lies at offset 2, where a direct four-byte read could
    // be misaligned.
    std::memcpy(&length, record, 2);
    std::memcpy(&h, record + 2, 4);
    EXPECT_EQ(length, 20000);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TbxGetHandleSize(h), 20000) << "cut to the text";

    UnicodeString255 small("abc");
    // h is deliberately not read again: the checks below work only if the same handle was kept and
    // shrunk to 3 bytes.
    HostBridge::StoreText(&small, record); // the handle reused
    std::memcpy(&length, record, 2);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(TbxGetHandleSize(h), 3);
    EXPECT_EQ(std::memcmp(TbxDeref(h), "abc", 3), 0);
    HostBridge::ClearTextRecord(record);
    EXPECT_EQ(std::memcmp(record, "\0\0\0\0\0\0", 6), 0);
}

// --- Routine calls ---

class RoutineCalls : public BridgeTest {
protected:
    // Sets up an engine that knows one routine, number 17, and answers 0 for other names. A call
    // returns 100 times its number of parameters, so the result shows how many arrived.
    void SetUp() override {
        BridgeTest::SetUp();
        engine.On(kSelMethodNumber, [this](EngineCallbackBlock& b) {
            b.long1.Set(GetPascal(b.text) == known ? 17 : 0);
        });
        engine.On(kSelCallMethod, [this](EngineCallbackBlock& b) {
            // Remembers the block so that the dispose handler can check that it still exists while
            // its records are given back.
            block = b.handle.GetHandle();
            // One record of 260 bytes for the result, then one for each parameter: two parameters
            // make 780 bytes.
            EXPECT_EQ(TbxGetHandleSize(block), (b.long2.Get() + 1) * 260);
            auto* records = reinterpret_cast<EngineValueRecord*>(TbxDeref(block));
            EXPECT_EQ(records[0].type, kEngineUndefined);
            records[0].type = kEngineLong;
            records[0].Write<int32_t>(kValuePayload, b.long2.Get() * 100);
        });
        engine.On(kSelDisposeValue, [this](EngineCallbackBlock& b) {
            // The pointers sent to the engine lead into the block, so each record has to be given
            // back before the block is disposed of.
            ASSERT_TRUE(TbxIsValidHandle(block)) << "the block is still there";
            disposed.push_back(static_cast<uint8_t*>(b.long1.GetPointer()) - TbxDeref(block));
        });
    }
    // Tests may change this to make a name known or unknown in the middle of a run.
    std::string known = "Total";
    Handle block = 0;
    // Offsets in bytes from the start of the block: 0 is the result, 260 the first parameter, 520
    // the second.
    std::vector<ptrdiff_t> disposed;
};

TEST_F(RoutineCalls, AnEmptyListSendsOnlyTheResultRecord) {
    UnicodeString255 name("Total");
    RoutineRef routine(&name);
    std::unique_ptr<DataObject> result(routine.CallWithResult(nullptr));
    // Look up the number, make the call, give back the one record. Even without parameters the
    // result record is sent and given back.
    EXPECT_EQ(engine.Sent(), (std::vector<int16_t>{-117, -118, 410}));
    EXPECT_EQ(engine.Last(kSelCallMethod).in.long1.Get(), 17);
    EXPECT_EQ(engine.Last(kSelCallMethod).in.long2.Get(), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetLong(-1), 0);
    EXPECT_EQ(disposed, (std::vector<ptrdiff_t>{0}));
}

TEST_F(RoutineCalls, ParametersGoInListOrderAndEveryRecordIsGivenBack) {
    UnicodeString255 name("Total");
    RoutineRef routine(&name);
    FourByteValue first(5);
    UnicodeString255 second("abc");
    std::vector<uint8_t> types;
    // Replaces the handler from SetUp in order to note the types too, so it has to fill the list
    // of offsets itself.
    engine.On(kSelDisposeValue, [&](EngineCallbackBlock& b) {
        ASSERT_TRUE(TbxIsValidHandle(block));
        auto* record = static_cast<EngineValueRecord*>(b.long1.GetPointer());
        types.push_back(record->type);
        disposed.push_back(reinterpret_cast<uint8_t*>(record) - TbxDeref(block));
    });
    int32_t live = TbxLiveHandleCount();
    // The parameter list ends with a null pointer; without it the call could not tell where the
    // parameters stop.
    std::unique_ptr<DataObject> result(routine.CallWithResultArgs(&first, &second, nullptr));
    EXPECT_EQ(TbxLiveHandleCount(), live) << "the block is disposed of";
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetLong(-1), 200);
    EXPECT_EQ(types, (std::vector<uint8_t>{kEngineLong, kEngineLong, kEngineStringVariable}));
    EXPECT_EQ(disposed, (std::vector<ptrdiff_t>{0, 260, 520}));
    engine.Forget();
    routine.CallArgs(&first, nullptr);
    // The two 410 calls are for the result and the one parameter: the result record is given back
    // even when the caller does not want the result.
    EXPECT_EQ(engine.Sent(), (std::vector<int16_t>{-118, 410, 410})) << "the number is kept";
}

TEST_F(RoutineCalls, NamesAreResolvedAgainAfterSetNameOrWhenUnknown) {
    UnicodeString255 name("Missing");
    RoutineRef routine(&name);
    // An unknown name stops the call before anything is run, so only the lookup is sent and there
    // is no result object.
    EXPECT_EQ(routine.CallWithResult(nullptr), nullptr);
    EXPECT_EQ(engine.Sent(), (std::vector<int16_t>{-117}));
    routine.Call(nullptr);
    // A number of 0 is not kept as an answer, so a routine that becomes known later is found at
    // the next call.
    EXPECT_EQ(engine.Count(kSelMethodNumber), 2) << "asked again";
    known = "Missing";
    routine.Call(nullptr);
    EXPECT_EQ(routine.GetRoutineNumber(), 17);
    UnicodeString255 other("Total");
    routine.SetName(&other);
    // SetName only forgets the old number; the new name is looked up when the routine is next
    // called.
    EXPECT_EQ(routine.GetRoutineNumber(), 0);
    engine.Forget();
    routine.Call(nullptr);
    // "Total" is not known at this point, because known was changed above. The lookup fails, but
    // this test is only about its being asked.
    EXPECT_EQ(engine.Count(kSelMethodNumber), 1);
    EXPECT_EQ(GetPascal(engine.Last(kSelMethodNumber).in.text), "Total");
}

// --- The engine value classes ---

TEST_F(BridgeTest, NamedVariableValueAsksForItsPointerRecord) {
    Handle given = 0;
    engine.On(kSelVariablePointer, [&](EngineCallbackBlock& b) {
        // The name is put together from scope 2, the lozenge in front, and index 3 in braces
        // behind. Any other name gets no handle back.
        if (GetPascal(b.text) == "\xD7Total{3}") {
            given = TbxNewHandleClear(38);
            TbxDeref(given)[0] = 1;
            // Byte 37 is the last of the 38, so finding the 9 shows that the record was copied to
            // its end.
            TbxDeref(given)[37] = 9;
            b.handle.SetHandle(given);
        }
    });
    int32_t live = TbxLiveHandleCount();
    UnicodeString255 name("Total");
    NamedVariableValue total(&name, 3, 2);
    EXPECT_EQ(TbxLiveHandleCount(), live) << "the engine's handle is disposed of";
    EXPECT_EQ(total.GetKind(), 1);
    EXPECT_EQ(total.GetRecord()[37], 9);

    // Index -1 adds no braces and scope 1 adds no prefix, so the plain name is sent. The engine
    // gives no handle for it, and the record stays zero.
    NamedVariableValue missing(&name, -1, 1);
    EXPECT_EQ(GetPascal(engine.Last(kSelVariablePointer).in.text), "Total");
    EXPECT_EQ(missing.GetKind(), 0) << "zero-filled";
    // The casts to int16_t select the constructors that take numbers: one number makes kind 2, two
    // make kind 3.
    EXPECT_EQ(NamedVariableValue(int16_t(4)).GetKind(), 2);
    EXPECT_EQ(NamedVariableValue(int16_t(4), int16_t(5)).GetKind(), 3);

    // Type 23 carries a handle of the record.
    EngineValueRecord record = NewRecord(kEngineUndefined);
    bridge->ValueToDescriptor(&total, &record);
    EXPECT_EQ(record.type, kEnginePointer);
    Handle pointer = record.Read<Handle>(kValuePayload);
    ASSERT_EQ(TbxGetHandleSize(pointer), 38);
    EXPECT_EQ(std::memcmp(TbxDeref(pointer), total.GetRecord(), 38), 0);
    // The record holds a new handle with its own copy of the 38 bytes, and whoever filled the
    // record must dispose of it.
    TbxDisposeHandle(pointer);

    std::unique_ptr<DataObject> copy(total.Clone());
    EXPECT_EQ(static_cast<NamedVariableValue*>(copy.get())->GetKind(), 1);
}

TEST(EngineValueClasses, BlobsCopyTheirBytes) {
    BlobValue empty;
    std::unique_ptr<DataObject> emptyCopy(empty.Clone());
    EXPECT_EQ(static_cast<BlobValue*>(emptyCopy.get())->GetHandle(), 0u);
    EXPECT_EQ(static_cast<BlobValue*>(emptyCopy.get())->GetSize(), 0);
    EXPECT_EQ(empty.LockData(), nullptr);

    // The zero byte in the middle shows that blobs go by the given size and do not stop like a C
    // string.
    BlobValue bytes("\x01\x00\x02", 3);
    std::unique_ptr<DataObject> copy(bytes.Clone());
    auto* blob = static_cast<BlobValue*>(copy.get());
    // A clone has its own handle, so either blob can be disposed of without harming the other.
    EXPECT_NE(blob->GetHandle(), bytes.GetHandle());
    EXPECT_EQ(blob->GetSize(), 3);
    EXPECT_EQ(std::memcmp(blob->LockData(), "\x01\x00\x02", 3), 0);
    blob->UnlockData();

    // Makes the very next allocation fail, then the limit is lifted before the checks.
    TbxFailAllocationsAfter(0);
    BlobValue noMemory("abcd", 4);
    TbxClearAllocationFailures();
    EXPECT_EQ(noMemory.GetHandle(), 0u);
    // The size is kept although no bytes could be stored, so test the handle and not the size
    // before reading a blob.
    EXPECT_EQ(noMemory.GetSize(), 4);
}

TEST(EngineValueClasses, NeitherComparesNorStreams) {
    BlobValue blob("ab", 2);
    NamedVariableValue variable(int16_t(1));
    RealValue real(1);
    for (DataObject* value : std::initializer_list<DataObject*>{&blob, &variable}) {
        EXPECT_FALSE(value->IsValue());
        EXPECT_EQ(value->Compare(&real, 0, -1), kNotComparable);
        Handle h = 0;
        HandleStream stream(&h);
        stream.OpenForWriting();
        // The refusal comes before anything is written; a type code without its data would throw
        // off the reading of whatever follows.
        EXPECT_EQ(stream.WriteObject(value, true), kNotStreamable);
        EXPECT_EQ(stream.GetLength(), 0) << "not even the type code";
        stream.CloseAfterWriting(true);
        TbxDisposeHandle(h);
    }
    EXPECT_EQ(blob.GetTypeCode(), 9);
    EXPECT_EQ(variable.GetTypeCode(), 13);

    // The tagged reader makes no object for their codes.
    for (int32_t code : {9, 13}) {
        Handle h = 0;
        HandleStream stream(&h);
        stream.OpenForWriting();
        // Writes the bare type code by hand, since WriteObject refuses to produce such a stream.
        stream.WriteLong(code);
        stream.CloseAfterWriting(true);
        stream.OpenForReading();
        EXPECT_EQ(stream.ReadTypedValue(), nullptr);
        stream.Close();
        TbxDisposeHandle(h);
    }
    // Unlike the tagged reader, which gives a null pointer for code 9, this makes an object of the
    // null type.
    std::unique_ptr<DataObject> made(CreateValueOfType(9));
    EXPECT_EQ(made->GetTypeCode(), kNullType);
}

} // namespace
