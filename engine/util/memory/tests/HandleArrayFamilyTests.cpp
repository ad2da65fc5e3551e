/*
 * Tests the handle-based arrays: sorted numbers, packed pairs, keyed entries, byte ranges, owned
 * handles, archived objects and variable-size items, along with the linked list sort. The
 * Structure fixture installs test tables for the lists built from a database structure and for the
 * relation search. The other tests need no tables and build their arrays locally. Counting live
 * objects and checking handles shows who disposes what.
 */
#include "engine/services/InternationalTables.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/util/memory/HandleList.h"
#include "engine/util/memory/LinkedListSort.h"
#include "engine/util/memory/NumberArrays.h"
#include "engine/util/memory/PointerArray.h"
#include "engine/util/memory/VariableBlockArray.h"
#include "framework/foundation/LinkedList.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// T must have the array's element size, since the bytes are copied without a check.
template <typename T> std::vector<T> Values(HandleArray& a) {
    std::vector<T> v(size_t(a.GetCount()));
    if (!v.empty()) std::memcpy(v.data(), a.GetElements(), v.size() * sizeof(T));
    return v;
}

class Structure : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUtilState();
        LoadInternationalTables();
    }
    // The test tables are shared state, so they are emptied before another test can see them.
    void TearDown() override { SetTestTables({}); }
};

TEST_F(Structure, FieldsAndTablesInNameOrder) {
    SetTestTables(
        {{"Zeta",
          {{"Delta", 0, 0, 0}, {"Bravo", 0, 0, 0}, {"Charlie", 0, 0, 0}, {"Alpha", 0, 0, 0}}},
         {"Alpha", {{"A", 0, 0, 0}, {"B", 0, 0, 0}, {"C", 0, 0, 0}}},
         {"Mid", {}}});
    // By name, table 1 runs Alpha (4), Bravo (2), Charlie (3), Delta (1); the array holds the
    // field numbers in that order.
    FieldNumberArray reversed;
    reversed.SetAllFields(1);
    EXPECT_EQ(reversed.GetTableNumber(), 1);
    EXPECT_EQ(Values<int16_t>(reversed), (std::vector<int16_t>{4, 2, 3, 1}));
    FieldNumberArray ascending;
    ascending.SetAllFields(2);
    EXPECT_EQ(Values<int16_t>(ascending), (std::vector<int16_t>{1, 2, 3}));
    TableNumberArray tables;
    tables.SetAllTables();
    EXPECT_EQ(Values<int16_t>(tables), (std::vector<int16_t>{2, 3, 1}));
}

// A list longer than a fresh block's spare room is made whole, not empty.
TEST_F(Structure, LongFieldListIsComplete) {
    // Field n is named "F(201-n)", so name order reverses field order.
    std::vector<std::string> names;
    // Padding to three digits makes text order agree with number order; unpadded, F10 would come
    // before F2.
    for (int i = 200; i >= 1; --i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d", i);
        names.push_back(name);
    }
    // The fields are built only once names is complete, so the c_str pointers are not upset by the
    // vector growing.
    std::vector<TestField> fields;
    for (const std::string& name : names)
        fields.push_back({name.c_str(), 0, 0, 0});
    SetTestTables({{"Wide", fields}});
    FieldNumberArray all;
    all.SetAllFields(1);
    std::vector<int16_t> got = Values<int16_t>(all);
    ASSERT_EQ(got.size(), 200u);
    EXPECT_EQ(got.front(), 200);
    EXPECT_EQ(got.back(), 1);
}

TEST_F(Structure, RelationSearchFollowsRelationsAndEndsOnCycles) {
    // 1 -> 2 -> 3 -> 1 form a cycle; 4 is reached only from 3; 5 from no table.
    SetTestTables({{"One", {{"Note", 2, 4, 0}, {"Link", 8, 2, 0}}},
                   {"Two", {{"Back", 8, 1, 0}, {"Next", 8, 3, 0}}},
                   {"Three", {{"Loop", 8, 1, 0}, {"Far", 9, 4, 0}}},
                   {"Four", {}},
                   {"Five", {}}});
    // The answer is the field of the starting table whose path leads to the target, or -1. From 1
    // to 4 the path runs through Two and Three, so the answer is Link, field 2; Note also names
    // table 4, but its type 2 is not followed as a relation.
    struct Case {
        int16_t from, target;
        uint8_t skip;
        int16_t field;
    } cases[] = {{1, 2, 0, 2}, {1, 4, 0, 2}, {1, 5, 0, -1}, {3, 2, 0, 1}, {2, 5, 0, -1}};
    for (const Case& c : cases) {
        // The search records the tables it has been to, which is what ends it on a cycle. A list
        // left over from an earlier search would hide tables, so each search gets a new one.
        ShortHandleArray visited(4, 0);
        EXPECT_EQ(FindRelationField(GetTableDefinition(c.from), c.target, c.skip, &visited),
                  c.field)
            << c.from << " to " << c.target;
    }
    // A flagged relation is passed over only when asked.
    SetTestTables({{"One", {{"Flagged", 8, 2, 64}}}, {"Two", {}}});
    ShortHandleArray visited(4, 0), again(4, 0);
    EXPECT_EQ(FindRelationField(GetTableDefinition(1), 2, 1, &visited), -1);
    EXPECT_EQ(FindRelationField(GetTableDefinition(1), 2, 0, &again), 1);
}

TEST(HandleArrayFamily, NumericOrderings) {
    ShortHandleArray shorts(2, kHandleArraySorted);
    for (int16_t v : {3, -5, 0})
        shorts.Add(&v);
    EXPECT_EQ(Values<int16_t>(shorts), (std::vector<int16_t>{-5, 0, 3}));
    LongHandleArray longs(2, kHandleArraySorted);
    for (int32_t v : {1, -70000})
        AddLong(&longs, v);
    EXPECT_EQ(Values<int32_t>(longs), (std::vector<int32_t>{-70000, 1}));
    // Compared as signed, 4294967295 would be -1 and sort before 1.
    UnsignedHandleArray unsignedValues(2, kHandleArraySorted);
    for (uint32_t v : {4294967295u, 1u})
        unsignedValues.Add(&v);
    EXPECT_EQ(Values<uint32_t>(unsignedValues), (std::vector<uint32_t>{1u, 4294967295u}));
}

TEST(HandleArrayFamily, ShortPairs) {
    UnsignedHandleArray pairs(4, 0);
    // The first value takes the high 16 bits and the second the low 16. The sign bits of -1 must
    // not spill over the 2, hence 0x0002FFFF.
    ASSERT_EQ(AddShortPair(&pairs, 2, -1), 0);
    EXPECT_EQ(Values<uint32_t>(pairs)[0], 0x0002FFFFu);
    int16_t second = 0;
    EXPECT_EQ(GetShortPair(&pairs, 0, &second), 2);
    EXPECT_EQ(second, -1);
}

TEST(HandleArrayFamily, ObjectEntries) {
    ObjectEntryArray entries(4, kHandleArraySorted);
    // The low 32 bits of high are zero, so a key cut to 32 bits would sort before 16 or pass for
    // no key at all.
    uintptr_t high = uintptr_t(1) << 40, low = 16;
    // A zero key is turned away without an entry, as the count of 3 further down confirms.
    EXPECT_EQ(AddObjectEntryOnce(&entries, 7, 0), 0);
    EXPECT_EQ(AddObjectEntryOnce(&entries, 7, high), 0);
    EXPECT_EQ(AddObjectEntryOnce(&entries, 9, low), 0)
        << "a pointer-size key above 32 bits sorts after";
    // The key is already present: the result is 1 and its value stays 7.
    EXPECT_EQ(AddObjectEntryOnce(&entries, 11, high), 1);
    int16_t value = 0;
    EXPECT_TRUE(FindObjectEntry(&entries, high, &value));
    EXPECT_EQ(value, 7);
    // Returns the value found under the old key and enters it under the new one, 32.
    EXPECT_EQ(ReplaceObjectEntry(&entries, high, 32), 7);
    EXPECT_EQ(entries.GetCount(), 3) << "the old entry stays";
    EXPECT_EQ(ReplaceObjectEntry(&entries, 48, 64), 0);
    EXPECT_EQ(RemoveEntryByKey(&entries, low), 9);
    // Removal returns the removed value, or 0 once the key is gone.
    EXPECT_EQ(RemoveEntryByKey(&entries, low), 0);
    EXPECT_EQ(GetPairEntryAddress(&entries, 0)->key, 32u);
}

TEST(HandleArrayFamily, RangeBlockArrayRanges) {
    RangeBlockArray bytes(8);
    EXPECT_EQ(bytes.AppendBytes("abcde", 5), 0);
    EXPECT_EQ(bytes.GetHandleSize(), 8);
    EXPECT_TRUE(bytes.InsertBytes("WXYZ", 2, 4));
    EXPECT_EQ(bytes.GetHandleSize(), 16) << "the next multiple of the step strictly above 9";
    // Insert positions are clamped, -4 to the start and 99 to the end, giving "<abWXYZcde>".
    EXPECT_TRUE(bytes.InsertBytes("<", -4, 1));
    EXPECT_TRUE(bytes.InsertBytes(">", 99, 1));
    // 8 + 5 = 13 lies past the 11 bytes held, so the whole request is dropped, not shortened.
    bytes.RemoveBytes(8, 5);
    EXPECT_EQ(bytes.GetCount(), 11) << "a range past the end removes nothing";
    bytes.RemoveBytes(3, 4);
    char out[8] = {};
    bytes.ReadBytes(out, 0, 7);
    EXPECT_EQ(std::string(out, 7), "<abcde>");
}

TEST(HandleArrayFamily, HandleListDisposesWhatItOwns) {
    Handle kept = TbxNewHandle(1);
    {
        // The last argument makes the list own its handles; borrowed passes 0 and must leave kept
        // alone.
        HandleList owned(2, 0, 1);
        for (int i = 0; i < 3; ++i) {
            Handle h = TbxNewHandle(4);
            owned.Append(&h);
        }
        // A zero handle in an owning list has to be tolerated by the disposal.
        Handle none = 0;
        owned.Append(&none);
        HandleList borrowed(2, 0, 0);
        borrowed.Append(&kept);
        // The entries are zeroed but stay counted, so no stale handle is left to be disposed again
        // when the list goes.
        owned.DisposeAllHandles();
        EXPECT_EQ(owned.GetCount(), 4);
        EXPECT_EQ(Values<Handle>(owned), (std::vector<Handle>{0, 0, 0, 0}));
    }
    EXPECT_TRUE(TbxIsValidHandle(kept));
    TbxDisposeHandle(kept);
}

// An archived object of two classes: a 16-bit value, written as such.
class Item : public PersistentObject {
public:
    // The alive count shows whether the array deletes its objects, and deletes them just once.
    explicit Item(int32_t classId, int16_t value = 0) : classId(classId), value(value) { ++alive; }
    ~Item() override { --alive; }
    int32_t WriteData(ByteStream& s) override { return s.WriteShort(&value); }
    int32_t ReadData(ByteStream& s, int32_t) override { return s.ReadShort(&value); }
    int32_t classId;
    int16_t value;
    static int alive;
};
int Item::alive = 0;

class ItemArray : public PointerArray {
public:
    ItemArray() : PointerArray(2, 1, 1) {}
    // Reading an archive calls this with each stored class id; a null result is how an unknown id
    // is refused.
    PersistentObject* CreateItem(int32_t id) override {
        return id == 7 || id == 8 ? new Item(id) : nullptr;
    }
    int32_t ItemClassId(PersistentObject* o) override { return static_cast<Item*>(o)->classId; }
    Item* At(int32_t i) { return static_cast<Item*>(*ItemAt(i)); }
    void Push(Item* item) {
        PersistentObject* p = item;
        Append(&p);
    }
};

std::vector<uint8_t> Bytes(Handle h) {
    return std::vector<uint8_t>(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
}

TEST(HandleArrayFamily, PointerArrayArchivesWithClassIds) {
    Handle archive;
    {
        ItemArray items;
        items.Push(new Item(7, 0x1111));
        items.Push(new Item(8, 0x2222));
        ASSERT_EQ(WriteObjectToHandle(&items, &archive), 0);
    }
    // The array went out of scope and took both of its objects with it.
    EXPECT_EQ(Item::alive, 0);
    // After the 4-byte header come the marker -1, the count 2, and for each object a 32-bit class
    // id followed by its own data, here a 16-bit value.
    EXPECT_EQ(Bytes(archive),
              (std::vector<uint8_t>{0, 0, 5, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0,    0,
                                    7, 0, 0, 0, 0x11, 0x11, 8,    0,    0, 0, 0x22, 0x22}));
    {
        ItemArray items;
        ASSERT_EQ(ReadObjectFromHandle(&items, archive), 0);
        ASSERT_EQ(items.GetCount(), 2);
        EXPECT_EQ(items.At(0)->classId, 7);
        EXPECT_EQ(items.At(1)->value, 0x2222);
        // An index outside does nothing, while a range running past the end is cut short: 1 to 9
        // removes the one object there. VariableBlockArray refuses such a range outright.
        items.DeleteAt(5);
        items.RemoveRange(1, 9);
        EXPECT_EQ(Item::alive, 1);
    }
    EXPECT_EQ(Item::alive, 0);

    // Refusals: no version marker; an unknown class id (the objects made so far go).
    std::vector<std::vector<uint8_t>> bad = {
        {0, 0, 5, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 5, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 7, 0, 0, 0, 1, 0, 9, 0, 0, 0, 1, 0}};
    // The first archive has 1 where the marker -1 belongs. The second fails at class id 9, by
    // which time the object with id 7 exists and has to be deleted.
    int32_t expected[] = {-1, -108};
    for (size_t i = 0; i < bad.size(); ++i) {
        Handle h = TbxNewHandle(int32_t(bad[i].size()));
        std::memcpy(TbxDeref(h), bad[i].data(), bad[i].size());
        ItemArray items;
        EXPECT_EQ(ReadObjectFromHandle(&items, h), expected[i]);
        EXPECT_EQ(items.GetCount(), 0);
        EXPECT_EQ(Item::alive, 0);
        TbxDisposeHandle(h);
    }
    TbxDisposeHandle(archive);
}

std::vector<std::string> Items(VariableBlockArray& a) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < a.GetCount(); ++i) {
        int32_t size;
        // The pointer is used at once, before anything could move the data.
        uint8_t* p = a.GetItemPointer(i, &size);
        out.emplace_back(reinterpret_cast<char*>(p), size_t(size));
    }
    return out;
}

TEST(HandleArrayFamily, VariableBlockArrayItems) {
    VariableBlockArray a(2, 16, 0);
    EXPECT_EQ(a.Add("abc", 3), 0);
    // An empty item still takes an index; it shares offset 3 with the item after it.
    EXPECT_EQ(a.Add("", 0), 1);
    EXPECT_EQ(a.Add("12345", 5), 2);
    int32_t size;
    EXPECT_EQ(a.GetItemPointer(1, &size) - a.GetItemPointer(0, &size), 3);
    EXPECT_EQ(a.GetItemPointer(2, &size) - a.GetItemPointer(0, &size), 3);
    char out[4] = {};
    // The reported size is the number of bytes copied, 2, not the item's 3.
    a.GetItem(0, out, 2, &size);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(std::string(out, 2), "ab");

    a.DeleteAt(1);
    EXPECT_EQ(Items(a), (std::vector<std::string>{"abc", "12345"}));
    EXPECT_EQ(a.GetDataSize(), 8);
    // The list is now "abc", "", "12345", and the range removed next covers the last two.
    EXPECT_TRUE(a.InsertAt("", 1, 0));
    a.RemoveRange(1, 2);
    EXPECT_EQ(Items(a), (std::vector<std::string>{"abc"}));
    a.RemoveRange(0, 2);
    EXPECT_EQ(a.GetCount(), 1) << "a range running past the end removes nothing";

    // The list becomes "xy", "abc". Index 5 is then refused, since 2 is the highest place an item
    // can go in.
    EXPECT_TRUE(a.InsertAt("xy", 0, 2));
    EXPECT_FALSE(a.InsertAt("z", 5, 1));
    EXPECT_TRUE(a.SetAt(0, "long", 4));
    EXPECT_TRUE(a.SetAt(1, "", 0));
    EXPECT_TRUE(a.InsertAt("end", 2, 3));
    EXPECT_EQ(Items(a), (std::vector<std::string>{"long", "", "end"}));
    // The first call drops "end" and its 3 bytes, the second an empty item with no bytes, leaving
    // the 4 of "long".
    a.DeleteLast();
    a.DeleteLast();
    EXPECT_EQ(Items(a), (std::vector<std::string>{"long"}));
    EXPECT_EQ(a.GetDataSize(), 4);
}

TEST(HandleArrayFamily, VariableBlockArraySetAtFailureKeepsItem) {
    VariableBlockArray a(2, 16, 0);
    a.Add("abc", 3);
    a.Add("de", 2);
    a.Lock(); // a locked block cannot grow
    // 4096 bytes exceed any spare room left by a grow step of 16, so the insertion has to ask for
    // a larger block.
    std::vector<char> big(4096, 'x');
    EXPECT_FALSE(a.SetAt(0, big.data(), int32_t(big.size())));
    a.Unlock();
    // SetAt gives up before it removes the old bytes or moves an offset, so the second item is
    // still found too.
    EXPECT_EQ(Items(a), (std::vector<std::string>{"abc", "de"}));
}

// Items ordered by their text; the sorted flag inserts in order.
class TextItems : public VariableBlockArray {
public:
    TextItems() : VariableBlockArray(2, 16, kHandleArraySorted) {}
    int32_t CompareItems(const void* key, int32_t keySize, const void* item,
                         int32_t itemSize) override {
        // The sizes are passed along because the items are stored without a terminator.
        int c = std::string(static_cast<const char*>(key), size_t(keySize))
                    .compare(std::string(static_cast<const char*>(item), size_t(itemSize)));
        // Reduces the comparison to -1, 0 or 1.
        return (c > 0) - (c < 0);
    }
};

TEST(HandleArrayFamily, SortedVariableBlockArray) {
    TextItems a;
    for (const char* s : {"pear", "apple", "", "fig"})
        a.Add(s, int32_t(std::strlen(s)));
    EXPECT_EQ(Items(a), (std::vector<std::string>{"", "apple", "fig", "pear"}));
    int32_t index;
    EXPECT_TRUE(a.BinarySearch("fig", 3, &index));
    EXPECT_EQ(index, 2);
    // The search tries "fig" at 2 and then "pear" at 3, and ends at 3, where "kiwi" would go.
    EXPECT_FALSE(a.BinarySearch("kiwi", 4, &index));
    EXPECT_EQ(index, 3);
}

} // namespace

namespace {

// Returns 1 only when a is strictly greater, so equal values need no exchange; context counts the
// calls.
int32_t Greater(intptr_t* a, intptr_t* b, void* context) {
    ++*static_cast<int*>(context);
    return *a > *b ? 1 : 0;
}

TEST(HandleArrayFamily, SortLinkedListMovesOnlyTheItems) {
    LinkedList list(0);
    for (intptr_t v : {5, -2, 9, 0, 5})
        list.AddLastValue(v);
    // Kept to show that the sort moves values between cells and leaves the cells where they are.
    LinkedList::Cell* firstCell = list.FirstCell();
    int calls = 0;
    SortLinkedList(&list, Greater, &calls);
    std::vector<intptr_t> values;
    // Positions in the linked list count from 1, unlike the arrays above.
    for (int32_t i = 1; i <= list.GetCount(); ++i)
        values.push_back(list.ValueAt(i));
    EXPECT_EQ(values, (std::vector<intptr_t>{-2, 0, 5, 5, 9}));
    EXPECT_EQ(list.FirstCell(), firstCell);
    EXPECT_GT(calls, 0);
    LinkedList single(0);
    single.AddLastValue(1);
    // A list of one item must be left without a single comparison.
    calls = 0;
    SortLinkedList(&single, Greater, &calls);
    EXPECT_EQ(calls, 0);
}

} // namespace
