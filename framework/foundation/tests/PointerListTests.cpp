/*
 * Checks lists of pointers and of owned objects whose positions count from 1, with position 0
 * standing for no item, and the iterator that walks them. The generic list runs through growth,
 * clamped inserts, lookup and unique adds. The object list counts destructor calls to show which
 * removals release an object. The iterator test covers the states before the first item and past
 * the last, from which stepping forward starts over.
 */
#include "framework/foundation/PointerLists.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An object that counts its releases.
struct Counted : RootObject {
    explicit Counted(int* released) : released_(released) {}
    ~Counted() override { ++*released_; }
    int* released_;
};

intptr_t At(GenericPtrList& list, int32_t n) { return ItemValue(list.GetAt(n)); }

TEST(PointerListTest, PositionsGrowthAndTheNullItem) {
    GenericPtrList list;
    EXPECT_EQ(list.GetItemSize(), int32_t(sizeof(void*)));
    EXPECT_TRUE(list.IsEmpty());
    list.AddPointer(reinterpret_cast<void*>(1));
    EXPECT_EQ(list.GetCapacity(), 11); // the first item makes room for 11
    for (intptr_t v = 2; v <= 11; ++v) list.AddPointer(reinterpret_cast<void*>(v));
    EXPECT_EQ(list.GetCapacity(), 11);
    list.AddPointer(reinterpret_cast<void*>(12));
    EXPECT_EQ(list.GetCapacity(), 22); // the 12th grows it to 22
    EXPECT_EQ(list.GetCount(), 12);
    EXPECT_EQ(At(list, 0), 0);
    EXPECT_EQ(At(list, 13), 0);
    EXPECT_EQ(list.PointerAt(12), reinterpret_cast<void*>(12));
    // InsertAfter(item, n) makes it item n, clamped to 1..count + 1.
    struct {
        int32_t position;
        intptr_t value;
        int32_t at;
    } inserts[] = {{0, 100, 1}, {-3, 101, 1}, {14 + 5, 102, 15}, {5, 103, 5}};
    // The list holds 14 items by the third insert, so position 19 is clamped to 15.
    for (auto& c : inserts) {
        list.InsertAfter(&c.value, c.position);
        EXPECT_EQ(At(list, c.at), c.value) << c.position;
    }
    EXPECT_EQ(list.GetCount(), 16);
    intptr_t twelve = 12;
    // Three of the four inserts went in front of the original item 12, which moves it to 15.
    EXPECT_EQ(list.IndexOf(&twelve), 15);
    intptr_t missing = 999;
    EXPECT_EQ(list.IndexOf(&missing), 0);
    EXPECT_EQ(ItemValue(list.Find(&missing)), 0);
    // A unique list answers the position of a listed value.
    list.SetUnique(true);
    EXPECT_EQ(list.Add(&twelve), 15);
    EXPECT_EQ(list.GetCount(), 16);
    list.RemoveAll(false);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 0);
}

TEST(PointerListTest, AnObjectListReleasesWhatItRemovesUnlessKept) {
    int released = 0;
    auto* kept = new Counted(&released);
    {
        ObjectPtrList list;
        for (int i = 0; i < 4; ++i) list.AddObject(new Counted(&released));
        list.AddObject(kept);
        EXPECT_EQ(list.ObjectAt(5), kept);
        // With false the removed object is released; with true it is left to the caller.
        list.RemoveAt(2, false);
        EXPECT_EQ(released, 1);
        list.RemoveAt(9, false); // outside: nothing
        list.RemoveAt(0, false);
        EXPECT_EQ(released, 1);
        // Removing item 2 moved kept from position 5 to 4.
        list.Remove(list.GetAt(4), true); // the kept object
        EXPECT_EQ(released, 1);
        EXPECT_EQ(list.GetCount(), 3);
        // Releases the three objects left, taking the count from 1 to 4.
        list.RemoveAll(false);
        EXPECT_EQ(released, 4);
        // A list destroyed without emptying releases nothing.
        list.AddObject(kept);
    }
    EXPECT_EQ(released, 4);
    delete kept;
}

TEST(PointerListTest, AnIteratorRunsOffTheEndAndStartsAgain) {
    GenericPtrList list;
    for (intptr_t v : {7, 8, 9}) list.AddPointer(reinterpret_cast<void*>(v));
    // -1 starts before the first item. The iterator belongs to the caller, who deletes it below.
    ListIterator* iterator = list.NewListIterator(-1);
    std::vector<intptr_t> seen;
    std::vector<int32_t> positions;
    for (int i = 0; i < 5; ++i) {
        seen.push_back(ItemValue(iterator->Next()));
        positions.push_back(iterator->GetIndex());
    }
    // Running off the end gives one null item at position 0, and the step after that begins again
    // at 7.
    EXPECT_EQ(seen, (std::vector<intptr_t>{7, 8, 9, 0, 7}));
    EXPECT_EQ(positions, (std::vector<int32_t>{1, 2, 3, 0, 1}));
    // Backwards: from before the start the last item; from the first, none.
    struct {
        int32_t from;
        intptr_t previous;
        int32_t at;
    } backwards[] = {{-1, 9, 3}, {3, 8, 2}, {1, 0, 0}, {0, 0, 0}};
    // Before the start (-1) and no item (0) differ here: going back from -1 gives the last item,
    // from 0 nothing.
    for (auto& c : backwards) {
        iterator->MoveTo(c.from);
        EXPECT_EQ(ItemValue(iterator->Previous()), c.previous) << c.from;
        EXPECT_EQ(iterator->GetIndex(), c.at) << c.from;
    }
    iterator->MoveTo(7); // outside: no item
    EXPECT_EQ(iterator->GetIndex(), 0);
    EXPECT_EQ(ItemValue(iterator->Current()), 0);
    iterator->MoveTo(-1);
    // Before the start, Current gives the first item.
    EXPECT_EQ(ItemValue(iterator->Current()), 7);
    intptr_t eight = 8;
    EXPECT_EQ(ItemValue(iterator->FindMatching(&eight)), 8);
    EXPECT_EQ(iterator->GetIndex(), 2);
    EXPECT_EQ(ItemValue(iterator->Last()), 9);
    EXPECT_EQ(ItemValue(iterator->Current()), 9);
    delete iterator;
    GenericPtrList empty;
    ListIterator* none = empty.NewListIterator(-1);
    EXPECT_EQ(ItemValue(none->First()), 0);
    EXPECT_EQ(none->GetIndex(), 0);
    EXPECT_EQ(ItemValue(none->Next()), 0);
    delete none;
}

} // namespace
