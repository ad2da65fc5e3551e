// Arrays: storage of each type, element access with its conversions and
// errors, appending, searching and deleting.
#include "engine/lang/CompiledCode.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"

#include "engine/core/Errors.h"
#include "engine/lang/interp/Operators.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/text/ValueLayout.h"
#include "engine/util/text/tests/TextFixture.h"

#include <string>

namespace {

// Exercises arrays held in typed value records: declaring, reading, storing, searching, deleting
// and sorting, judged by element values, storage sizes and LastError. Elements are reached through
// the current process record, whose two index fields choose the element, so Store and Get set an
// index before they call the engine. LastError and CompiledModeWord are global and are put back
// around each test. ArraySorting builds on the same fixture and adds sort requests that cover
// several arrays.
class Arrays : public EngineText {
protected:
    ProcessRecord* process = nullptr;
    TypedValue array{};
    void SetUp() override {
        EngineText::SetUp();
        MakeIdleTestProcesses(1);
        process = CurrentProcessRecord();
        // Store and Get set only elementIndex, so one-dimensional tests rely on secondElementIndex
        // staying at -1, which means no second index.
        process->elementIndex = -1;
        process->secondElementIndex = -1;
        array.type = kUndefinedType;
        LastError = 0;
    }
    void TearDown() override {
        // These settings are global. A test that stops at a failed ASSERT would otherwise hand its
        // allocation failures or compiled mode on to the next test.
        TbxClearAllocationFailures();
        DisposeValue(&array);
        CompiledModeWord = 0;
        LastError = 0;
        ResetErrorReporting();
        ClearTestProcesses();
        EngineText::TearDown();
    }
    static uint8_t* B(TypedValue* v) { return reinterpret_cast<uint8_t*>(v); }
    static Handle Storage(TypedValue* v) { return ReadValueField<Handle>(B(v), kArrayHandleOffset); }
    // The value sits at offset 2, after the type byte: eight bytes for a real, else a 32-bit
    // integer that loses any fraction of x.
    static TypedValue Number(uint8_t type, double x) {
        TypedValue v{};
        v.type = type;
        if (type == kRealType) WriteValueField(B(&v), 2, x);
        else WriteValueField(B(&v), 2, int32_t(x));
        return v;
    }
    // The process record keeps this index afterwards, so a later engine call without a new index
    // works on the same element.
    bool Store(int32_t index, const TypedValue& value) {
        process->elementIndex = index;
        return StoreCurrentArrayElement(&array, &value);
    }
    // The result starts zeroed and the call's own outcome is not returned, so a failed read shows
    // in the type and in LastError.
    TypedValue Get(int32_t index) {
        TypedValue v{};
        process->elementIndex = index;
        GetCurrentArrayElement(&array, &v);
        return v;
    }
};

TEST_F(Arrays, DeclarationSizesTheStorage) {
    ASSERT_TRUE(DeclareArray(&array, kLongType, 3, false, 0));
    EXPECT_EQ(array.type, kLongArrayType);
    EXPECT_EQ(ArraySize(&array), 3);
    // Element 0 is stored besides the three declared ones: 4 x 4 = 16 bytes. The loop below reads
    // exactly that many, hence the ASSERT.
    ASSERT_EQ(TbxGetHandleSize(Storage(&array)), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(TbxDeref(Storage(&array))[i], 0);

    // Booleans: 17 bits in whole words; appending the 16th grows 2 bytes to 4.
    ASSERT_TRUE(DeclareArray(&array, kBooleanType, 16, false, 0));
    EXPECT_EQ(TbxGetHandleSize(Storage(&array)), 4);
    ASSERT_TRUE(DeclareArray(&array, kBooleanType, 15, false, 0));
    EXPECT_EQ(TbxGetHandleSize(Storage(&array)), 2);
    AppendBooleanElement(&array, true);
    EXPECT_EQ(ArraySize(&array), 16);
    EXPECT_EQ(TbxGetHandleSize(Storage(&array)), 4);
    TypedValue last = Get(16);
    EXPECT_EQ(last.type, kBooleanType);
    EXPECT_EQ(B(&last)[2], 1);

    // String slots: width 80 gives 82 bytes, width 11 gives 12.
    const struct {
        int16_t width, slot;
    } widths[] = {{80, 82}, {11, 12}};
    for (const auto& w : widths) {
        ASSERT_TRUE(DeclareArray(&array, kAlphaType, 2, false, w.width));
        EXPECT_EQ(array.type, kStringArrayType);
        EXPECT_EQ(StringArraySlotSize(&array), w.slot);
        // The storage opens with the 2-byte slot size, followed by the slots of elements 0 to 2: 2
        // + 3 x 82 = 248 bytes for width 80, and 2 + 3 x 12 = 38 for width 11.
        EXPECT_EQ(TbxGetHandleSize(Storage(&array)), 2 + 3 * w.slot);
    }

    // While compiled code runs, another type is refused unless quiet.
    CompiledModeWord = 1;
    // The array still holds strings from the last declaration, so asking for reals is a change of
    // type.
    EXPECT_FALSE(DeclareArray(&array, kRealType, 2, false, 0));
    EXPECT_EQ(LastError, 61);
    LastError = 0;
    // The fourth argument silences the error but does not permit the change: the call still
    // returns false, and LastError stays 0.
    EXPECT_FALSE(DeclareArray(&array, kRealType, 2, true, 0));
    EXPECT_EQ(LastError, 0);
    CompiledModeWord = 0;
}

// Each empty array holds element 0 alone, cleared (a string array's slot
// size first).
TEST_F(Arrays, EmptyArraysOfOneType) {
    const struct {
        void (*make)(TypedValue*);
        uint8_t type;
        int32_t bytes;
    } cases[] = {{NewRealArray, kRealArrayType, 8},       {NewIntegerArray, kIntegerArrayType, 4},
                 {NewLongArray, kLongArrayType, 4},       {NewDateArray, kDateArrayType, 6},
                 {NewTextArray, kTextArrayType, 6},       {NewPictureArray, kPictureArrayType, 4},
                 {NewBooleanArrayValue, kBooleanArrayType, 2}};
    for (const auto& c : cases) {
        // Releases the storage of the previous kind before the record is filled again.
        DisposeValue(&array);
        c.make(&array);
        EXPECT_EQ(array.type, c.type);
        EXPECT_EQ(ArraySize(&array), 0);
        EXPECT_EQ(ReadValueField<int16_t>(B(&array), 10), 0) << "the current element";
        ASSERT_EQ(TbxGetHandleSize(Storage(&array)), c.bytes) << int(c.type);
        for (int32_t i = 0; i < c.bytes; ++i) EXPECT_EQ(TbxDeref(Storage(&array))[i], 0) << int(c.type);
    }
    DisposeValue(&array);
    // The argument here is the slot size itself, not a text width as in DeclareArray: 2 bytes of
    // slot size and one slot of 10 make 12.
    NewStringArray(&array, 10);
    EXPECT_EQ(array.type, kStringArrayType);
    EXPECT_EQ(StringArraySlotSize(&array), 10);
    EXPECT_EQ(TbxGetHandleSize(Storage(&array)), 12);
    EXPECT_EQ(TbxDeref(Storage(&array))[2], 0) << "element 0 empty";
}

TEST_F(Arrays, ElementAccessConvertsAndChecks) {
    ASSERT_TRUE(DeclareArray(&array, kIntegerType, 3, false, 0));
    TypedValue zero = Get(0);
    EXPECT_EQ(zero.type, kRealType) << "element 0 is readable, and integers read as reals";
    EXPECT_EQ(LastError, 0);
    // One past the last element: the read gives an undefined value and error 53.
    EXPECT_EQ(Get(4).type, kUndefinedType);
    EXPECT_EQ(LastError, 53);
    LastError = 0;

    EXPECT_TRUE(Store(1, Number(kRealType, 2.5)));
    EXPECT_EQ(GetIntegerElement(&array, 1), 2) << "rounded to even";
    EXPECT_TRUE(Store(2, Number(kLongType, 70000)));
    // 70000 - 65536 = 4464; the store succeeds although the value does not fit.
    EXPECT_EQ(GetIntegerElement(&array, 2), 4464) << "the low 16 bits";
    TypedValue date{};
    date.type = kDateType;
    // A date has no conversion to an integer element, so the store is refused with error 54,
    // unlike the numbers above.
    EXPECT_FALSE(Store(3, date));
    EXPECT_EQ(LastError, 54);
    LastError = 0; // the first error of a statement stands
    EXPECT_FALSE(Store(-1, Number(kRealType, 1)));
    EXPECT_EQ(LastError, 53);
}

TEST_F(Arrays, TextsSearchDeleteAndAppend) {
    NewTextArray(&array);
    for (const char* s : {"b", "", "a", ""}) AppendTextElement(&array, P(s));
    EXPECT_EQ(ArraySize(&array), 4);
    EXPECT_EQ(FindTextInArray(&array, P(""), 0), 2) << "the first empty element";
    // The search ignores case: "A" finds the "a" at position 3. A search without a match gives -1.
    EXPECT_EQ(FindTextInArray(&array, P("A"), 1), 3);
    EXPECT_EQ(FindTextInArray(&array, P("z"), 1), -1);
    TypedValue search{};
    search.type = kAlphaType;
    // An octal escape ends at the first character that is no octal digit, so this is a length byte
    // of 1 followed by the letter a.
    std::memcpy(search.payload, "\1a", 2);
    EXPECT_EQ(FindValueInArray(&array, &search, 0), 3);

    // Five elements are asked for from position 4 of 4, so the count is cut to what is there. The
    // next deletion removes "b" and leaves "" and "a".
    DeleteArrayElements(&array, 4, 5);
    EXPECT_EQ(ArraySize(&array), 3) << "only element n goes";
    DeleteArrayElements(&array, 1, 1);
    uint8_t out[256];
    GetTextElementAsPString(&array, 2, out, 255);
    EXPECT_EQ(Str(out), "a");
    // Two elements remain, and with element 0 that makes three slots of 6 bytes, so deleting
    // shrinks the storage too.
    EXPECT_EQ(TbxGetHandleSize(Storage(&array)), 3 * 6);

    // Numbers search across integer, long and real arrays.
    DisposeValue(&array);
    NewLongArray(&array);
    for (int32_t n : {5, 7, 7}) AppendNumberElement(&array, n);
    EXPECT_EQ(FindLongInArray(&array, 7, 0), 2);
    // The start position is itself searched: from 3 the second 7 is found at 3, while the search
    // from 0 above stops at 2.
    EXPECT_EQ(FindRealInArray(&array, 7.0, 3), 3);
    EXPECT_EQ(GetNumberElementAsReal(&array, 1), 5.0);

    // A failing growth leaves the array as it was.
    TbxFailAllocationsAfter(0);
    AppendNumberElement(&array, 9);
    TbxClearAllocationFailures();
    EXPECT_EQ(ArraySize(&array), 3);
}

TEST_F(Arrays, TwoDimensionalRows) {
    ASSERT_TRUE(DeclareArray(&array, kTwoDimensionalArrayType, 2, false, 0));
    TypedValue row{};
    row.type = kUndefinedType;
    ASSERT_TRUE(DeclareArray(&row, kRealType, 3, false, 0));
    // With no second index the store addresses the whole row; with 2, below, it addresses one cell
    // of that row.
    process->secondElementIndex = -1;
    EXPECT_TRUE(Store(1, row)) << "an array becomes the row";
    process->secondElementIndex = 2;
    EXPECT_TRUE(Store(1, Number(kRealType, 4.5)));
    EXPECT_EQ(process->elementIndex, 1);
    EXPECT_EQ(process->secondElementIndex, 2) << "the indexes are put back";
    // Get changes only elementIndex, so the second index is still 2 and this reads row 1, cell 2.
    TypedValue cell = Get(1);
    EXPECT_EQ(ReadValueField<double>(B(&cell), 2), 4.5);
    process->secondElementIndex = -1;
    // A plain number cannot take the place of a whole row, so without a second index it is refused
    // with error 52.
    EXPECT_FALSE(Store(1, Number(kRealType, 1)));
    EXPECT_EQ(LastError, 52);
}

} // namespace

namespace {

// Adds helpers for sorting to the array fixture: one reads a text array back as strings, the other
// packs arrays and keys into a sort request.
class ArraySorting : public Arrays {
protected:
    std::vector<std::string> Texts(TypedValue* a) {
        std::vector<std::string> out;
        // Starts at 1 because element 0 exists in the storage but is not counted by ArraySize.
        for (int32_t i = 1; i <= ArraySize(a); ++i) {
            uint8_t s[256];
            GetTextElementAsPString(a, i, s, 255);
            out.push_back(Str(s));
        }
        return out;
    }
    static ArraySortRequest Request(std::vector<TypedValue*> arrays, std::vector<ArraySortKey> keys) {
        ArraySortRequest r{};
        r.arrayCount = int16_t(arrays.size());
        r.arrays = TbxNewHandle(int32_t(12 * arrays.size()));
        // Copies the 12-byte records, not the elements, so the request refers to the same storage
        // as the caller's arrays. A sort through it is therefore visible in the originals.
        for (size_t i = 0; i < arrays.size(); ++i) std::memcpy(TbxDeref(r.arrays) + 12 * i, arrays[i], 12);
        r.levelCount = int16_t(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) r.keys[i] = keys[i];
        return r;
    }
};

// Stands in for the measure of free stack; at this value SortArray is expected to refuse to start.
int32_t ShortStack() { return 1999; }

TEST_F(ArraySorting, OneArrayInPlace) {
    NewTextArray(&array);
    AppendTextElement(&array, P("only"));
    SortArrayInPlace(&array, 1);
    EXPECT_EQ(LastError, 0);
    EXPECT_EQ(Texts(&array), (std::vector<std::string>{"only"}));
    SetTextElement(&array, 1, P("b"));
    // A null handle is appended as an empty text, which sorts before "a" in the expectation below.
    AppendTextElementFromHandle(&array, 0);
    AppendTextElement(&array, P("a"));
    SortArrayInPlace(&array, 1);
    EXPECT_EQ(Texts(&array), (std::vector<std::string>{"", "a", "b"}));
    // The second argument gives the direction: 1 sorts upwards, 0 downwards.
    SortArrayInPlace(&array, 0);
    EXPECT_EQ(Texts(&array), (std::vector<std::string>{"b", "a", ""}));

    TypedValue flags{};
    flags.type = kUndefinedType;
    DeclareArray(&flags, kBooleanType, 0, false, 0);
    for (bool b : {true, false, true, false}) AppendBooleanElement(&flags, b);
    SortArrayInPlace(&flags, 1);
    std::vector<bool> order;
    for (int32_t i = 1; i <= 4; ++i) {
        // Get reads only the fixture's own array, so the index is set by hand to read flags.
        process->elementIndex = i;
        TypedValue v{};
        GetCurrentArrayElement(&flags, &v);
        order.push_back(v.payload[0] != 0);
    }
    EXPECT_EQ(order, (std::vector<bool>{false, false, true, true}));
    DisposeValue(&flags);
}

TEST_F(ArraySorting, SecondKeysOrderRunsAndListedArraysMoveTogether) {
    TypedValue first{}, second{}, names{}, shorter{};
    NewLongArray(&first);
    NewLongArray(&second);
    NewTextArray(&names);
    NewLongArray(&shorter);
    const struct {
        int32_t a, b;
        const char* name;
    } rows[] = {{2, 9, "x"}, {1, 5, "y"}, {2, 3, "z"}, {1, 7, "w"}};
    for (const auto& row : rows) {
        AppendNumberElement(&first, row.a);
        AppendNumberElement(&second, row.b);
        AppendTextElement(&names, P(row.name));
    }
    for (int32_t n : {40, 30}) AppendNumberElement(&shorter, n);
    // The first number of a key is the position of its array in the list, from 0. The rows order
    // as (1,5) y, (1,7) w, (2,3) z, (2,9) x: the second key decides only where the first is equal.
    ArraySortRequest r = Request({&first, &second, &names, &shorter}, {{0, 1, 0}, {1, 1, 0}});
    EXPECT_EQ(SortArray(&r), 0);
    EXPECT_EQ(Texts(&names), (std::vector<std::string>{"y", "w", "z", "x"}));
    EXPECT_EQ(GetNumberElementAsLong(&second, 1), 5);
    EXPECT_EQ(GetNumberElementAsLong(&second, 4), 9);
    // With two elements against the key arrays' four it cannot follow the reordering, and
    // SortArray still returns 0.
    EXPECT_EQ(GetNumberElementAsLong(&shorter, 1), 40) << "a shorter array stays";

    // Short of stack: nothing moves.
    ArraySortRequest descending = Request({&first, &names}, {{0, 0, 0}});
    // The hook is global, so it is removed again right after the one call it is meant for.
    SetSortStackSpaceHook(ShortStack);
    EXPECT_EQ(SortArray(&descending), -9996);
    SetSortStackSpaceHook(nullptr);
    EXPECT_EQ(LastError, -9996);
    // A downward sort on first, now 1, 1, 2, 2, would have brought z and x to the front, so the
    // unchanged order proves that nothing moved.
    EXPECT_EQ(Texts(&names), (std::vector<std::string>{"y", "w", "z", "x"}));
    for (TypedValue* v : {&first, &second, &names, &shorter}) DisposeValue(v);
    // Frees only the copied records; the element storage went with the values disposed above.
    TbxDisposeHandle(r.arrays);
    TbxDisposeHandle(descending.arrays);
}

} // namespace
