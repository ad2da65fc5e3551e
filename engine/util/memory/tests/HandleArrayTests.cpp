/*
 * Checks an array of fixed-size elements kept in a relocatable memory block, mostly through a
 * subclass that holds 16-bit numbers and supplies their ordering. A test fills an array, calls the
 * operation in question and compares a copy of the elements with the expected list. The lock,
 * detach and failure tests also look at the block itself, and the failure test puts the global
 * allocation switches back before it ends.
 */
#include "engine/util/memory/HandleArray.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// An array of 16-bit numbers ordered by value; it remembers which elements
// the bisection compared the key with.
class ShortArray : public HandleArray {
public:
    explicit ShortArray(int16_t flags = 0) : HandleArray(2, 4, flags) {}
    // Both numbers widen to int before the subtraction, so even -32768 against 32767 gives -65535
    // and keeps its sign.
    int32_t CompareElements(const void* a, const void* b) override {
        int16_t x = *static_cast<const int16_t*>(a), y = *static_cast<const int16_t*>(b);
        return x - y;
    }
    // Copies the elements out, so the result stays valid when a later call moves the block.
    std::vector<int16_t> Values() {
        const int16_t* p = reinterpret_cast<const int16_t*>(GetElements());
        return std::vector<int16_t>(p, p + GetCount());
    }
    int32_t Capacity() const { return capacity; }
    Handle Block() const { return elements; }
};

// Uses Append, so the values stay in the order given whatever the flags say. The caller must
// delete the array.
ShortArray* Make(std::initializer_list<int16_t> values, int16_t flags = 0) {
    ShortArray* a = new ShortArray(flags);
    for (int16_t v : values) a->Append(&v);
    return a;
}

TEST(HandleArrayTest, EmptyArray) {
    ShortArray a;
    int16_t key = 3;
    int32_t index = 99;
    EXPECT_EQ(a.IndexOf(&key), -1);
    // A failed search still sets the index, to the place where the key would go: 99 becomes 0
    // here.
    EXPECT_FALSE(a.BinarySearch(&key, &index));
    EXPECT_EQ(index, 0);
    a.RemoveLast();
    a.DeleteAt(0);
    a.Sort(true);
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_NE(a.Block(), 0u);
}

TEST(HandleArrayTest, InsertAndRemoveClampTheirIndexes) {
    ShortArray* a = Make({1, 2, 3, 4, 5});
    int16_t v = 9;
    EXPECT_TRUE(a->InsertAt(&v, -5));
    EXPECT_TRUE(a->InsertAt(&v, a->GetCount() + 10));
    EXPECT_EQ(a->Values(), (std::vector<int16_t>{9, 1, 2, 3, 4, 5, 9}));
    a->DeleteAt(0);
    a->RemoveLast();
    // Five elements are left, so a count of 100 from index 2 is cut to the three that exist.
    a->RemoveRange(2, 100);
    EXPECT_EQ(a->Values(), (std::vector<int16_t>{1, 2}));
    a->RemoveRange(5, 1);
    a->DeleteAt(-1);
    EXPECT_EQ(a->GetCount(), 2);
    delete a;
}

TEST(HandleArrayTest, SortedAddKeepsOrderAndGoesBeforeTheMetEqual) {
    ShortArray* a = Make({}, kHandleArraySorted);
    for (int16_t v : {5, 1, 4, 1, 3, 9, 2, 6}) a->Add(&v);
    EXPECT_EQ(a->Values(), (std::vector<int16_t>{1, 1, 2, 3, 4, 5, 6, 9}));
    // Ordered by tens, so equal elements stay apart: the bisection of
    // [10, 30, 31, 32, 70] for 33 meets index 2 first.
    struct ByTens : ShortArray {
        ByTens() : ShortArray(kHandleArraySorted) {}
        int32_t CompareElements(const void* x, const void* y) override {
            return *static_cast<const int16_t*>(x) / 10 - *static_cast<const int16_t*>(y) / 10;
        }
    } tens;
    // Append puts values at the end without ordering them, so this list must already be in order
    // by tens for the bisection in Add to work.
    for (int16_t v : {10, 30, 31, 32, 70}) tens.Append(&v);
    int16_t equal = 33;
    EXPECT_EQ(tens.Add(&equal), 2);
    EXPECT_EQ(tens.Values(), (std::vector<int16_t>{10, 30, 33, 31, 32, 70}));
    delete a;
}

TEST(HandleArrayTest, NestedLocksTouchTheBlockOnce) {
    ShortArray a;
    a.Lock();
    a.Lock();
    a.Unlock();
    EXPECT_TRUE(TbxHGetState(a.Block()) & kHandleLockedBit);
    a.Unlock();
    EXPECT_FALSE(TbxHGetState(a.Block()) & kHandleLockedBit);
    // This lock is taken behind the array's back, so the array's own lock count is still zero when
    // Unlock is called.
    TbxLockHandle(a.Block());
    a.Unlock();
    EXPECT_TRUE(TbxHGetState(a.Block()) & kHandleLockedBit) << "an unmatched Unlock does nothing";
    TbxUnlockHandle(a.Block());
}

TEST(HandleArrayTest, DetachGivesExactlyTheElements) {
    ShortArray* a = Make({1, 2, 3});
    // Three elements and room for seven more make a capacity of 10, so the detach has to trim the
    // block to 3 * 2 = 6 bytes.
    a->EnsureRoom(7, 0);
    EXPECT_EQ(a->Capacity(), 10);
    Handle old = a->Block();
    Handle h = a->DetachHandle();
    EXPECT_EQ(h, old);
    EXPECT_EQ(TbxGetHandleSize(h), 6);
    EXPECT_EQ(a->GetCount(), 0);
    EXPECT_NE(a->Block(), h);
    EXPECT_EQ(a->GetHandleSize(), 0);
    a->AttachHandle(h);
    EXPECT_EQ(a->Values(), (std::vector<int16_t>{1, 2, 3}));
    delete a;
}

TEST(HandleArrayTest, AllocateAtEndAndMemoryFailures) {
    ShortArray* a = Make({7});
    EXPECT_EQ(a->AllocateAtEnd(3, 1), 1);
    EXPECT_EQ(a->Values(), (std::vector<int16_t>{7, 0, 0, 0}));
    TbxFailAllocationsAbove(0);
    TbxSetMoveOnResize(true);
    EXPECT_EQ(a->AllocateAtEnd(50, 1), -1);
    // Uses up the spare capacity first, because only an append that has to grow the block can
    // fail.
    int16_t v = 1;
    while (a->GetCount() < a->Capacity()) a->Append(&v);
    int32_t count = a->GetCount();
    EXPECT_EQ(a->Append(&v), -1);
    EXPECT_FALSE(a->InsertAt(&v, 0));
    TbxSetMoveOnResize(false);
    TbxClearAllocationFailures();
    EXPECT_EQ(a->GetCount(), count);
    delete a;
}

TEST(HandleArrayTest, SortsBothWays) {
    std::vector<std::vector<int16_t>> inputs = {{4}, {2, 1}, {1, 2}, {5, 3, 5, 1, 9, 3, 3, 0, 7, 5, 2, 8, 1, 1}};
    std::vector<int16_t> big;
    // 7919 leaves 1 when divided by 37, so the values climb from 0 to 36 again and again, giving
    // long runs of equal elements once sorted.
    for (int i = 0; i < 300; ++i) big.push_back(int16_t((i * 7919) % 37));
    inputs.push_back(big);
    for (const auto& input : inputs) {
        for (bool ascending : {true, false}) {
            ShortArray a;
            for (int16_t v : input) a.Append(&v);
            a.Sort(ascending);
            std::vector<int16_t> expected = input;
            if (ascending)
                std::sort(expected.begin(), expected.end());
            else
                std::sort(expected.rbegin(), expected.rend());
            EXPECT_EQ(a.Values(), expected);
        }
    }
}

TEST(HandleArrayTest, DefaultComparisonIsByAddress) {
    HandleArray a(2, 4, 0);
    int16_t v = 3;
    a.Append(&v);
    a.Append(&v);
    EXPECT_EQ(a.IndexOf(&v), -1) << "a copy elsewhere is not found";
    // The offset is in bytes, so 2 is the address of the second element.
    EXPECT_EQ(a.IndexOf(a.GetElements() + 2), 1);
}

} // namespace
