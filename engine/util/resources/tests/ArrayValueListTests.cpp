/*
 * Checks the array-backed lists, their cursors and their tree iterator. Positions count from 1, 0
 * stands for no element, and a lookup that finds nothing answers the address of a default value,
 * which reads as 0 here.
 */
#include "engine/util/resources/ArrayValueList.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Copies two bytes from the answered address, so it suits only lists of 16-bit values.
int16_t At(const void* answer) {
    int16_t v;
    std::memcpy(&v, answer, 2);
    return v;
}

TEST(ArrayValueLists, DefaultsInsertionUniqueAndCapacity) {
    ModuleComponentList list;
    for (int16_t v : {10, 20, 30})
        list.AddValue(v);
    EXPECT_EQ(At(list.GetAt(0)), 0);
    EXPECT_EQ(At(list.GetAt(4)), 0);
    EXPECT_EQ(list.InsertAt(40, 99), 4); // appended
    EXPECT_EQ(list.GetValue(4), 40);
    EXPECT_EQ(list.InsertAt(5, 0), 5); // in front
    EXPECT_EQ(list.GetValue(1), 5);
    list.SetUnique(true);
    // The list is now 5, 10, 20, 30, 40; adding 10 again answers its existing position 2 and
    // leaves the count at 5.
    EXPECT_EQ(list.AddValue(10), 2);
    EXPECT_EQ(list.GetCount(), 5);
    // Around an element that is not there: the first element, and the default.
    int16_t absent = 77;
    EXPECT_EQ(At(list.NextOf(&absent)), 5);
    EXPECT_EQ(At(list.PreviousOf(&absent)), 0);
    EXPECT_EQ(At(list.Find(&absent)), 0);
    list.SetAt(&absent, 9); // outside: ignored
    list.SetAt(&absent, 0);
    EXPECT_EQ(list.IndexOfValue(77), 0);
    list.RemoveAll(false);
    list.AddValue(1);
    EXPECT_EQ(list.GetCapacity(), 11);
}

TEST(ArrayValueLists, ModuleListHoldsWholeAddresses) {
    ModuleList list;
    // Both addresses need more than 32 bits, so a list that kept only four bytes of each would
    // fail here. They are compared but never dereferenced.
    auto* first = reinterpret_cast<ResourceModule*>(uintptr_t(0x123456789AB0));
    auto* second = reinterpret_cast<ResourceModule*>(uintptr_t(0x7FFF00000010));
    list.AddValue(first);
    list.AddValue(second);
    EXPECT_EQ(list.GetValue(2), second);
    EXPECT_EQ(list.IndexOfValue(first), 1);
}

TEST(ArrayValueLists, CursorStepsAndPositions) {
    ModuleComponentList list;
    std::unique_ptr<ListIterator> cursor(list.NewListIterator(-1));
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(At(cursor->First()), 0); // empty: ran off at once
    EXPECT_EQ(cursor->GetIndex(), 0);
    for (int16_t v : {10, 20, 30})
        list.AddValue(v);
    // Position -1 lets the cursor enter from either end: Next then gives the first element and
    // Previous the last.
    cursor->MoveTo(-1);
    EXPECT_EQ(At(cursor->Next()), 10);
    EXPECT_EQ(At(cursor->Next()), 20);
    EXPECT_EQ(At(cursor->Next()), 30);
    EXPECT_EQ(At(cursor->Current()), 30); // the last position answers its element
    EXPECT_EQ(At(cursor->Next()), 0);
    EXPECT_EQ(cursor->GetIndex(), 0);
    // Running off the end leaves the cursor at 0, not -1, so Previous does not come back to 30.
    EXPECT_EQ(At(cursor->Previous()), 0);
    cursor->MoveTo(-1);
    EXPECT_EQ(At(cursor->Previous()), 30);
    EXPECT_EQ(At(cursor->Previous()), 20);
    int16_t key = 10;
    EXPECT_EQ(At(cursor->FindMatching(&key)), 10);
    EXPECT_EQ(cursor->GetIndex(), 1);
    // With three elements, position 4 is outside and becomes 0.
    cursor->MoveTo(4);
    EXPECT_EQ(cursor->GetIndex(), 0);
    // A cursor without a list answers the default until Reset gives it one.
    ArrayValueListCursor<int16_t> loose;
    EXPECT_EQ(At(loose.Next()), 0);
    loose.Reset(&list);
    EXPECT_EQ(At(loose.Last()), 30);
}

TEST(ArrayValueLists, TreeIteratorWalksTheElements) {
    ModuleTypedList list;
    for (int16_t id : {1, 2, 3})
        list.AddValue({id, 0});
    std::unique_ptr<Iterator> it(list.MakeIterator(1, 1));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->GetCollection(), &list);
    EXPECT_TRUE(it->IsAtFirst());
    // Two moves take the iterator from position 1 to 3, the last; the clone must start from there,
    // not from the first element.
    it->Move(0, 4);
    it->Move(0, 4);
    EXPECT_TRUE(it->IsAtLast());
    std::unique_ptr<Iterator> copy(it->Clone());
    EXPECT_EQ(copy->GetPosition(), 3);
}

} // namespace
