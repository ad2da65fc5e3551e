/*
 * Exercises an array that maps keys from 1 up to pointer-sized values and keeps them in a tree of
 * 256-entry blocks, with 0 standing for no entry. Storing a value makes the blocks on the way to
 * it, and storing 0 drops those left empty. Key shifts, value searches and iterators then work on
 * the keys present. Removals take a flag: tests with plain numbers pass true to keep the value,
 * while the test with real objects passes false to have them deleted.
 */
#include "framework/foundation/SparseArray.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<int32_t> Keys(SparseArray& array) {
    std::vector<int32_t> keys;
    // 0 is both the start and the end mark of NextKey, which works because 0 is not a valid key.
    for (int32_t key = array.NextKey(0); key; key = array.NextKey(key))
        keys.push_back(key);
    return keys;
}

// Each level multiplies the limit by 256. Four levels would reach past a 32-bit integer, so their
// limit is 2147483647. The largest key 16777216 already gets a fourth level, although three levels
// have that same number as their limit.
TEST(SparseArrays, LevelsFollowTheLargestKey) {
    struct Case {
        int32_t largest;
        int16_t levels;
        int32_t limit;
    } cases[] = {{0, 1, 256}, {255, 1, 256}, {300, 2, 65536}, {65535, 2, 65536},
                 {70000, 3, 16777216}, {16777216, 4, 2147483647}};
    for (const Case& c : cases) {
        SparseArray array(c.largest);
        EXPECT_EQ(array.GetLevels(), c.levels) << c.largest;
        EXPECT_EQ(array.GetKeyLimit(), c.limit) << c.largest;
    }
    SparseArray small(10);
    small.Set(5, 257);
    EXPECT_EQ(small.GetCount(), 0) << "a key beyond the limit is not stored";
}

TEST(SparseArrays, BlocksExistOnlyWhereEntriesAre) {
    SparseArray array(70000);
    ASSERT_EQ(array.GetLevels(), 3);
    array.Set(77, 70000);
    // The tree is indexed by the key less one, a byte per level: 69999 is 1 * 65536 + 17 * 256 +
    // 111, so the path goes through slots 1, 17 and 111.
    SparseArray::Block* top = array.GetRoot();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->count, 1);
    auto* middle = reinterpret_cast<SparseArray::Block*>(top->entries[(70000 - 1) >> 16]);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->count, 1);
    auto* leaf = reinterpret_cast<SparseArray::Block*>(middle->entries[((70000 - 1) >> 8) & 0xFF]);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->entries[(70000 - 1) & 0xFF], 77);
    EXPECT_EQ(array.Get(70000), 77);
    EXPECT_EQ(array.Get(69999), 0);
    // Clearing the only entry empties the leaf, then the middle block, then the top, so the root
    // is gone as well.
    array.Set(0, 70000);
    EXPECT_EQ(array.GetRoot(), nullptr);
    EXPECT_EQ(array.GetCount(), 0);
    array.Set(0, 12);
    EXPECT_EQ(array.GetRoot(), nullptr) << "storing 0 makes no blocks";
}

TEST(SparseArrays, KeysShiftForInsertionsAndDeletions) {
    SparseArray array(1000);
    for (int32_t key : {3, 5, 9})
        array.Set(key * 10, key);
    // Two keys open up at 5: 3 stays, 5 becomes 7 and 9 becomes 11.
    array.InsertKeys(5, 2);
    EXPECT_EQ(Keys(array), (std::vector<int32_t>{3, 7, 11}));
    EXPECT_EQ(array.Get(7), 50);
    array.InsertKeys(12, 5);
    EXPECT_EQ(Keys(array), (std::vector<int32_t>{3, 7, 11})) << "nothing from the highest key on";

    SparseArray other(1000);
    for (int32_t key : {3, 4, 6})
        other.Set(key * 10, key);
    // Keys 3 and 4 go and 6 moves down by two to 4, so the value found there is 60.
    other.DeleteKeys(3, 2, true);
    EXPECT_EQ(Keys(other), (std::vector<int32_t>{4}));
    EXPECT_EQ(other.Get(4), 60);
    other.ReserveKeys(100000);
    EXPECT_EQ(other.GetLevels(), 3);
    EXPECT_EQ(other.Get(4), 60);

    SparseArray copy(array);
    array.Set(0, 3);
    EXPECT_EQ(copy.Get(3), 30) << "the copy has its own blocks";
    EXPECT_EQ(copy.GetCount(), 3);
}

TEST(SparseArrays, ValueSearches) {
    SparseArray array(300);
    array.Set(20, 2);
    array.Set(300, 300);
    array.Set(40, 4);
    EXPECT_EQ(array.IndexOf(40), 4);
    EXPECT_EQ(array.IndexOf(41), 0);
    EXPECT_EQ(array.NextValue(20), 40);
    EXPECT_EQ(array.PreviousValue(300), 40);
    EXPECT_EQ(array.PreviousValue(20), 0);
    EXPECT_EQ(array.FirstValue(), 20);
    EXPECT_EQ(array.LastValue(), 300);
    // Both inserts use the free key next to the value: 10 goes to key 1 before 20, and 50 to key 5
    // after 40. Nothing shifts, so 300 stays at its key.
    array.InsertBeforeValue(10, 20);
    array.InsertAfterValue(50, 40);
    EXPECT_EQ(Keys(array), (std::vector<int32_t>{1, 2, 4, 5, 300}));
    // 10 sits at key 1, so there is no key before it and 7 is not stored. The count of 4 after one
    // removal from five entries confirms it.
    array.InsertBeforeValue(7, 10);
    EXPECT_EQ(array.Get(0), 0);
    array.RemoveValue(50, true);
    EXPECT_EQ(array.GetCount(), 4);
}

int gDeleted = 0;
struct Owned : RootObject {
    ~Owned() override { ++gDeleted; }
};

TEST(SparseArrays, RemovalsDeleteOwnedValuesUnlessKept) {
    gDeleted = 0;
    {
        SparseArray array(100);
        for (int32_t key = 1; key <= 5; ++key)
            array.Set(reinterpret_cast<intptr_t>(new Owned), key);
        // Remove leaves a gap at key 1 without shifting. DeleteKeys then deletes the objects at 2
        // and 3 and moves 4 and 5 down to 2 and 3, and DetachRoot deletes those last two.
        array.Remove(1, false);
        EXPECT_EQ(gDeleted, 1);
        array.DeleteKeys(2, 2, false);
        EXPECT_EQ(gDeleted, 3);
        EXPECT_EQ(Keys(array), (std::vector<int32_t>{2, 3}));
        array.DetachRoot(false);
        EXPECT_EQ(gDeleted, 5);
    }
}

TEST(SparseArrays, TheIteratorWalksThePresentKeys) {
    SparseArray array(1000);
    array.Set(20, 2);
    array.Set(3000, 300);
    std::unique_ptr<SparseArrayIterator> it(array.NewSparseIterator());
    // A new iterator stands on no key. Next and Previous answer values, not keys, and give 0 once
    // they run off an end.
    EXPECT_EQ(it->GetKey(), 0);
    EXPECT_EQ(it->Next(), 20);
    EXPECT_EQ(it->GetKey(), 2);
    EXPECT_EQ(it->Next(), 3000);
    EXPECT_EQ(it->Current(), 3000);
    EXPECT_EQ(it->Next(), 0);
    EXPECT_EQ(it->Next(), 0);
    SparseArrayIterator back(&array);
    EXPECT_EQ(back.Previous(), 3000);
    EXPECT_EQ(back.GetKey(), 300);
    EXPECT_EQ(back.Previous(), 20);
    EXPECT_EQ(back.Previous(), 0);
    EXPECT_EQ(back.Current(), 0);
    EXPECT_EQ(back.First(), 20);
    EXPECT_EQ(back.Last(), 3000);
    SparseArray wide(2147483647);
    wide.Set(9, 2147483647);
    SparseArrayIterator top(&wide);
    // The entry sits at the largest 32-bit key, so the following step must end the walk without
    // counting past it.
    EXPECT_EQ(top.Next(), 9);
    EXPECT_EQ(top.Next(), 0) << "nothing above the largest key";
}

} // namespace
