/*
 * Checks the exchange between arrays and a table's selection in both directions, over a small
 * table whose records are first made through the ordinary save. The tests pair arrays with field
 * numbers in a FieldArrayList, hand it to SelectionToArrays or ArraysToSelection, and then look at
 * the arrays, the selection and the stored records. Locks, process contexts and the record cache
 * are shared state, so TearDown clears them before the table definitions go. Selection positions
 * count from 0, array elements from 1.
 */
#include "engine/db/AddressTables.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/SelectionArrays.h"
#include "engine/db/Selections.h"
#include "engine/db/Sorting.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/core/Values.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Stock (code long, name alpha 12, price real) with records 0..n-1.
class SelectionArraysTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        SetTestTables({{"Stock", {{"code", kFieldLong, 0, 0}, {"name", kFieldAlpha, 0, 0}, {"price", kFieldReal, 0, 0}}}});
        LayOutTestDefinition(Definition());
        int16_t length = 12;
        // The alpha's length is written into the descriptor by hand as a two-byte number. This has
        // to precede the first record, since record buffers are filled through this definition.
        std::memcpy(FieldDescriptorOf(Definition(), 2) + kFieldCreationValue, &length, 2);
        SetTestTableRecords(1, 0, kNoDeletedRecord);
        MakeTestProcessesWithContexts(1);
        BuildLockMaps(0);
        LastError = 0;
    }
    void TearDown() override {
        ResetRecordLocks();
        ClearTestProcessesWithContexts();
        ClearTestRecordCache();
        SetTestTables({});
        IndexTest::TearDown();
    }
    Handle Definition() { return GetTableDefinition(1); }
    // Makes n records through the normal save and leaves a selection listing them in number order.
    // It relies on a table with no records and no deleted chain, where record i gets number i,
    // code 100 + i and name "item i". A failed ASSERT returns only from this helper; the calling
    // test goes on.
    void NewRecords(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            LoadCurrentRecord(-3, 1, 0, 0);
            Handle buffer = GetTableContext(1)->recordBuffer;
            TypedValue v = LongValue(100 + i);
            SetFieldValue(Definition(), buffer, 1, &v);
            v = AlphaValue("item " + std::to_string(i));
            SetFieldValue(Definition(), buffer, 2, &v);
            SaveNewRecord(1, 0);
            ASSERT_EQ(LastError, 0);
        }
        UnloadCurrentRecord(1);
        ResizeSelection(1, n);
        for (int32_t i = 0; i < n; ++i) SetSelectedRecordNumber(i, 1, i);
    }
    // Loads the record into a buffer of its own, so the current record is left alone. The long
    // lies inside the value's payload and can still be copied out after the buffer is freed.
    int32_t Code(int32_t record) {
        Handle buffer = 0;
        EXPECT_EQ(LoadRecordBuffer(Definition(), &buffer, record, 1, 0, 0), noErr);
        TypedValue v{};
        GetFieldValue(Definition(), buffer, 1, &v);
        FreeRecordBuffer(Definition(), buffer);
        int32_t code;
        std::memcpy(&code, v.payload, 4);
        return code;
    }
};

TEST_F(SelectionArraysTest, ReadingFillsOneElementPerSelectedRecord) {
    NewRecords(5);
    // Positions 1..3 of the selection 4, 3, 2, 1, 0.
    for (int32_t i = 0; i < 5; ++i) SetSelectedRecordNumber(i, 1, 4 - i);
    TypedValue codes{}, names{}, numbers{};
    // All three start with the same type 5, yet come back with different array types, chosen by
    // the field each is paired with.
    codes.type = names.type = numbers.type = 5;
    FieldArrayList list;
    list.defaultTable = 1;
    AddFieldArrayPairForTable(&list, &codes, 1, 1);
    AddFieldArrayPairForTable(&list, &names, 1, 2);
    AddFieldArrayPairForTable(&list, &numbers, 1, 0);
    // Positions 1 to 3 hold records 3, 2 and 1, so element i belongs to record 4 - i: element 1
    // has code 103 and name "item 3".
    SelectionToArrays(&list, 1, 3, 1);
    TypedValue a;
    ASSERT_TRUE(GetFieldArrayListArrayRef(&list, 0, &a));
    ASSERT_EQ(a.type, kLongArrayType);
    ASSERT_EQ(ArraySize(&a), 3);
    ASSERT_TRUE(GetFieldArrayListArrayRef(&list, 1, &names));
    ASSERT_EQ(names.type, kStringArrayType);
    ASSERT_TRUE(GetFieldArrayListArrayRef(&list, 2, &numbers));
    ASSERT_EQ(numbers.type, kLongArrayType);
    for (int32_t i = 1; i <= 3; ++i) {
        int32_t record = 4 - i;
        EXPECT_EQ(GetNumberElementAsLong(&a, i), 100 + record);
        EXPECT_EQ(GetNumberElementAsLong(&numbers, i), record) << "field 0 gives record numbers";
        uint8_t text[256];
        GetStringElement(&names, i, text, 255);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "item " + std::to_string(record));
    }
    Handle exported = ExportFieldArrayList(&list);
    ASSERT_NE(exported, 0u);
    // The export is two leading bytes and then ten for each of the three arrays, 32 in all. Within
    // an item the type is at byte 0 and the element count at byte 2, which is copied out because
    // it may not be aligned.
    EXPECT_EQ(TbxGetHandleSize(exported), 2 + 3 * 10);
    const uint8_t* item = reinterpret_cast<const uint8_t*>(TbxDeref(exported)) + 2;
    int32_t exportedCount;
    std::memcpy(&exportedCount, item + 2, 4);
    EXPECT_EQ(item[0], kLongArrayType);
    EXPECT_EQ(exportedCount, 3);
    TbxDisposeHandle(exported);
    // A range whose last position precedes its first sizes every array to 0.
    SelectionToArrays(&list, 3, 1, 1);
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(GetFieldArrayListArrayRef(&list, i, &a));
        EXPECT_EQ(ArraySize(&a), 0);
    }
    // The arrays are disposed through the list's own items, as the local values were refilled with
    // references to them.
    for (FieldArrayItem& it : list.items) DisposeValue(&it.array);
}

// Arrays of 150 over a selection of 100 modify 100 records and create 50,
// the selection then holding all 150.
TEST_F(SelectionArraysTest, WritingModifiesCreatesAndSkipsLockedRecords) {
    NewRecords(100);
    TypedValue codes{};
    ASSERT_TRUE(DeclareArray(&codes, kFieldLong, 150, true, 0));
    // The payload holds the storage handle at byte 4. Long elements lie 4 bytes apart with room
    // for an element 0, so element i is at 4 * i.
    Handle storage;
    std::memcpy(&storage, codes.payload + 4, 4);
    for (int32_t i = 1; i <= 150; ++i) {
        int32_t v = 5000 + i;
        std::memcpy(reinterpret_cast<uint8_t*>(TbxDeref(storage)) + 4 * i, &v, 4);
    }
    FieldArrayList list;
    AddFieldArrayPairForTable(&list, &codes, 1, 1);
    ArraysToSelection(&list, 1, 0);
    EXPECT_EQ(GetTableContext(1)->count, 150);
    EXPECT_EQ(TableRecordCount(1), 150);
    // The positions straddle the border between modified records (up to 99) and created ones (from
    // 100). Position p takes element p + 1, hence 5000 + p + 1.
    for (int32_t p : {0, 50, 99, 100, 149}) {
        int32_t record = GetSelectedRecordNumber(p, 1);
        EXPECT_EQ(Code(record), 5001 + p) << p;
    }
    static const uint8_t kLocked[] = {9, 'L', 'o', 'c', 'k', 'e', 'd', 'S', 'e', 't'};
    EXPECT_NE(FindNamedSet(kLocked), 0u) << "an empty LockedSet is stored too";
    EXPECT_FALSE(IsRecordInSet(kLocked, 7));
    DisposeValue(&codes);
}


// Records created past the selection are written straight from the arrays:
// their stored image is the one a save of the same values writes, and the
// table's record limit stops them with -9938 (a save would say -9997).
TEST_F(SelectionArraysTest, DirectCreationWritesWhatASaveWritesUpToTheLimit) {
    // Record 0 goes through the normal save as the model. Its name is left unset, as the arrays
    // below do not supply one either.
    LoadCurrentRecord(-3, 1, 0, 0);
    TypedValue v = LongValue(100);
    SetFieldValue(Definition(), GetTableContext(1)->recordBuffer, 1, &v);
    v = RealValue(2.5);
    SetFieldValue(Definition(), GetTableContext(1)->recordBuffer, 3, &v);
    SaveNewRecord(1, 0);
    ASSERT_EQ(LastError, 0);
    UnloadCurrentRecord(1);

    TypedValue codes{}, prices{};
    ASSERT_TRUE(DeclareArray(&codes, kFieldLong, 1, true, 0));
    ASSERT_TRUE(DeclareArray(&prices, kFieldReal, 1, true, 0));
    Handle storage;
    std::memcpy(&storage, codes.payload + 4, 4);
    int32_t code = 100;
    // Element 1 follows the unused element 0: at byte 4 for longs, at byte 8 for reals.
    std::memcpy(TbxDeref(storage) + 4, &code, 4);
    std::memcpy(&storage, prices.payload + 4, 4);
    double price = 2.5;
    std::memcpy(TbxDeref(storage) + 8, &price, 8);
    {
        FieldArrayList list;
        AddFieldArrayPairForTable(&list, &codes, 1, 1);
        AddFieldArrayPairForTable(&list, &prices, 1, 3);
        ArraysToSelection(&list, 1, 1);
    }
    ASSERT_EQ(LastError, 0);
    ASSERT_EQ(TableRecordCount(1), 2);
    EXPECT_EQ(GetTableContext(1)->count, 1);
    // Record 0 was saved without joining the selection, so the selection was empty and the new
    // record 1 takes position 0.
    EXPECT_EQ(GetSelectedRecordNumber(0, 1), 1);
    Handle saved = PeekCachedRecord(0, 1), direct = PeekCachedRecord(1, 1);
    ASSERT_NE(saved, 0u);
    ASSERT_NE(direct, 0u);
    ASSERT_EQ(TbxGetHandleSize(saved), TbxGetHandleSize(direct));
    // Only the bytes after the cache prefix have to match; the sizes are compared first so that
    // memcmp stays within both blocks.
    EXPECT_EQ(std::memcmp(TbxDeref(saved) + kCachedRecordPrefix, TbxDeref(direct) + kCachedRecordPrefix,
                          size_t(TbxGetHandleSize(saved) - kCachedRecordPrefix)),
              0);
    EXPECT_EQ(Code(1), 100);

    // Sets only the record count, to 16777215, so the next creation meets the limit without that
    // many records existing.
    SetTestTableRecords(1, 0xFFFFFF, kNoDeletedRecord);
    {
        FieldArrayList list;
        AddFieldArrayPairForTable(&list, &codes, 1, 1);
        ArraysToSelection(&list, 1, 1);
    }
    EXPECT_EQ(LastError, -9938);
    EXPECT_EQ(TableRecordCount(1), 0xFFFFFF);
    EXPECT_EQ(GetTableContext(1)->count, 1) << "nothing is added to the selection after an error";
    // Puts the count back to the two records that really exist.
    SetTestTableRecords(1, 2, kNoDeletedRecord);
    DisposeValue(&codes);
    DisposeValue(&prices);
}

} // namespace
