/*
 * Checks the foundation's collections through their public calls: linked lists, lists stored in a
 * handle, ordered lists of records, and iterators over nested collections. Items go in by address
 * and come back through positions that start at 1, with a zero item standing for "nothing there".
 * Small helpers copy a list into a vector, so that a test can compare the whole contents after a
 * few edits. The two list families treat insertion positions and absent items differently, and the
 * tests pin down both behaviours. The tree tests share one fixture of three linked lists and drive
 * the iterators by numeric move modes.
 */
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleItemList.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/LinkedList.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Reads through GetAt from 1 up to and including GetCount(), so an error in either shows up as a
// wrong vector.
std::vector<intptr_t> Items(ValueCollection& list) {
    std::vector<intptr_t> items;
    for (int32_t n = 1; n <= list.GetCount(); ++n)
        items.push_back(ItemValue(list.GetAt(n)));
    return items;
}

// Passes the address of the loop variable, which holds another value on the next turn, so the list
// has to copy the item during AddLast. On a unique list fewer items than values may result.
template <class List> void Fill(List& list, std::vector<intptr_t> values) {
    for (intptr_t v : values)
        list.AddLast(&v);
}

TEST(LinkedLists, InsertAfterPlacesTheItemAfterTheNthOrAtAnEnd) {
    // In a list of three, 0 and -4 both put the 9 in front, while 3 and 7 both put it at the end:
    // n is held to 0..count.
    struct Case {
        int32_t n;
        std::vector<intptr_t> expected;
    } cases[] = {{0, {9, 1, 2, 3}}, {1, {1, 9, 2, 3}}, {3, {1, 2, 3, 9}}, {7, {1, 2, 3, 9}}, {-4, {9, 1, 2, 3}}};
    for (const Case& c : cases) {
        LinkedList list(5);
        Fill(list, {1, 2, 3});
        intptr_t x = 9;
        // The answer is 4 wherever the item lands, so for a linked list it is the new count and
        // not the position.
        EXPECT_EQ(list.InsertAfter(&x, c.n), 4);
        EXPECT_EQ(Items(list), c.expected) << "n = " << c.n;
        EXPECT_EQ(list.GetTag(), 5);
    }
}

TEST(LinkedLists, UniqueListsIgnoreRepeatsButNotZero) {
    LinkedList list(0);
    list.SetUnique(true);
    // The second 5 is dropped but both zeros stay, which leaves three items.
    Fill(list, {5, 5, 0, 0});
    EXPECT_EQ(Items(list), (std::vector<intptr_t>{5, 0, 0}));
    intptr_t five = 5;
    // 5 is already in the list, so nothing is added and the answer is the unchanged count, 3.
    EXPECT_EQ(list.AddFirst(&five), 3);
    EXPECT_EQ(list.IndexOf(&five), 1);
}

TEST(LinkedLists, OutOfRangePositionsAnswerTheEmptyItem) {
    LinkedList list(0);
    Fill(list, {4, 5, 6});
    EXPECT_EQ(ItemValue(list.GetAt(0)), 0);
    EXPECT_EQ(ItemValue(list.GetAt(4)), 0);
    intptr_t x = 99;
    // Positions 0 and 4 lie just outside the three items, so these two writes and the removal must
    // leave 4, 5, 6 untouched.
    list.SetAt(&x, 0);
    list.SetAt(&x, 4);
    list.RemoveAt(4, false);
    EXPECT_EQ(Items(list), (std::vector<intptr_t>{4, 5, 6}));
    intptr_t five = 5, absent = 42;
    EXPECT_EQ(ItemValue(list.NextOf(&five)), 6);
    EXPECT_EQ(ItemValue(list.PreviousOf(&five)), 4);
    EXPECT_EQ(ItemValue(list.NextOf(&absent)), 0);
    // 99 goes before the 5, giving 4, 99, 5, 6. With an absent reference item InsertAfterItem
    // appends instead, hence the second 99 at the end; handle lists put such an item first.
    list.InsertBeforeItem(&x, &five);
    list.InsertAfterItem(&x, &absent);
    EXPECT_EQ(Items(list), (std::vector<intptr_t>{4, 99, 5, 6, 99}));
}

TEST(LinkedLists, TheIteratorWalksBothWaysAndStaysPastTheEnd) {
    LinkedList list(0);
    Fill(list, {10, 20, 30});
    // A new iterator stands before the first item, so one call of Next is needed to reach 10.
    LinkedListIterator it(&list);
    EXPECT_EQ(ItemValue(it.Next()), 10);
    EXPECT_EQ(it.GetIndex(), 1);
    it.Next();
    it.Next();
    // Next is repeated after the end to show that the iterator does not wrap round to 10, although
    // its index reads 0 there.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ItemValue(it.Next()), 0);
        EXPECT_EQ(it.GetIndex(), 0);
    }
    // On a new iterator Previous starts from the other end and answers the last item, 30 at index
    // 3.
    LinkedListIterator back(&list);
    EXPECT_EQ(ItemValue(back.Previous()), 30);
    EXPECT_EQ(back.GetIndex(), 3);
    back.MoveTo(2);
    EXPECT_EQ(ItemValue(back.Current()), 20);
    EXPECT_EQ(ItemValue(back.Next()), 30);
    intptr_t key = 20;
    // The iterator stands on 30 at this point, so the search must also find an item behind the
    // current position; it then stays on the match, index 2.
    EXPECT_EQ(ItemValue(back.FindMatching(&key)), 20);
    EXPECT_EQ(back.GetIndex(), 2);
    back.MoveTo(9);
    EXPECT_EQ(back.GetIndex(), 0);
    // The caller owns the iterator made by the list. Started with -1, it answers the first item
    // from Current without a move.
    std::unique_ptr<ListIterator> fresh(list.NewListIterator(-1));
    EXPECT_EQ(ItemValue(fresh->Current()), 10);
    LinkedListIterator none(nullptr);
    EXPECT_EQ(ItemValue(none.Next()), 0);
}

// Shared by all Counted objects, so a test has to reset it before it counts.
int gDestroyed = 0;
struct Counted : RootObject {
    ~Counted() override { ++gDestroyed; }
};

// The flag of RemoveAt and RemoveAll decides who disposes: true hands the object back undeleted,
// false deletes it. Of four objects, one is detached and deleted by the test (1), one is deleted
// by RemoveAt (2), and the last two by RemoveAll (4).
TEST(LinkedLists, ListCollectionsOwnTheirObjects) {
    gDestroyed = 0;
    {
        ListCollection list;
        for (int i = 0; i < 4; ++i)
            list.AddLastValue(reinterpret_cast<intptr_t>(new Counted));
        auto* kept = reinterpret_cast<Counted*>(list.ValueAt(1));
        list.RemoveAt(1, true);
        EXPECT_EQ(gDestroyed, 0);
        delete kept;
        list.RemoveAt(1, false);
        EXPECT_EQ(gDestroyed, 2);
        list.RemoveAll(false);
        EXPECT_EQ(gDestroyed, 4);
        list.AddLastValue(reinterpret_cast<intptr_t>(new Counted));
        list.RemoveAll(true); // destruction would not dispose either
        EXPECT_EQ(gDestroyed, 4);
    }
}

// --- Handle lists --------------------------------------------------------------

TEST(HandleLists, TheHandleGrowsElevenItemsAtATime) {
    PointerList pointers;
    HandlePointerList handlePointers;
    // The casts give both elements one type, which the braced list needs, and the same checks then
    // run on both classes through their common base.
    for (HandleItemList* list : {static_cast<HandleItemList*>(&pointers),
                                 static_cast<HandleItemList*>(&handlePointers)}) {
        // The value needs more than 32 bits, so an item cut to four bytes would fail the
        // comparison at position 12.
        intptr_t v = intptr_t(0x1234567800000001LL);
        EXPECT_EQ(list->AddLast(&v), 1);
        EXPECT_EQ(GetHandleManager()->GetHandleSize(list->GetHandle()), 11 * 8);
        // Eleven items fill the first allocation; the twelfth forces a second step to 22 items, or
        // 176 bytes.
        for (int i = 2; i <= 12; ++i)
            list->AddLast(&v);
        EXPECT_EQ(list->GetCapacity(), 22);
        EXPECT_EQ(GetHandleManager()->GetHandleSize(list->GetHandle()), 22 * 8);
        EXPECT_EQ(ItemValue(list->GetAt(12)), v) << "pointer-sized items";
        list->RemoveAt(1, false);
        EXPECT_EQ(GetHandleManager()->GetHandleSize(list->GetHandle()), 22 * 8) << "no shrink";
        list->RemoveAll(true);
        EXPECT_EQ(GetHandleManager()->GetHandleSize(list->GetHandle()), 0);
        EXPECT_EQ(list->GetCapacity(), 0);
    }
    // These items are six bytes long, so the first step of eleven takes 66 bytes, and the item for
    // a position out of range is six zero bytes.
    FieldRefList refs;
    const uint8_t zero[6] = {};
    EXPECT_EQ(std::memcmp(refs.GetAt(0), zero, 6), 0);
    const uint8_t ref[6] = {1, 2, 3, 4, 5, 6};
    refs.AddLast(ref);
    EXPECT_EQ(GetHandleManager()->GetHandleSize(refs.GetHandle()), 66);
    EXPECT_EQ(std::memcmp(refs.GetAt(1), ref, 6), 0);
    EXPECT_EQ(refs.IndexOf(ref), 1);
}

TEST(HandleLists, InsertionIsPositionalAndUniqueListsAnswerTheExistingPosition) {
    HandlePointerList list;
    Fill(list, {7, 8});
    intptr_t five = 5, nine = 9, four = 4, three = 3, absent = 42, seven = 7;
    // 5 goes first, giving 5, 7, 8. InsertAfter with n = 2 then makes the 9 item 2, whereas a
    // linked list would place it after item 2.
    EXPECT_EQ(list.AddFirst(&five), 3);
    EXPECT_EQ(list.InsertAfter(&nine, 2), 4);
    EXPECT_EQ(Items(list), (std::vector<intptr_t>{5, 9, 7, 8}));
    list.InsertAfter(&four, 100);
    EXPECT_EQ(Items(list), (std::vector<intptr_t>{5, 9, 7, 8, 4}));
    // Neither call finds its reference item, so each puts the 3 in front, whether "before" or
    // "after" was asked.
    list.InsertBeforeItem(&three, &absent);
    list.InsertAfterItem(&three, &absent);
    EXPECT_EQ(Items(list), (std::vector<intptr_t>{3, 3, 5, 9, 7, 8, 4}));
    EXPECT_EQ(ItemValue(list.NextOf(&absent)), 3) << "an absent item's next is the first";
    EXPECT_EQ(ItemValue(list.PreviousOf(&absent)), 0);
    // Only one of the two equal items goes, so seven items become six.
    list.Remove(&three, false);
    EXPECT_EQ(list.GetCount(), 6);

    PointerList unique;
    unique.SetUnique(true);
    EXPECT_EQ(unique.AddLast(&seven), 1);
    EXPECT_EQ(unique.AddLast(&seven), 1);
    EXPECT_EQ(unique.GetCount(), 1);
    PointerList copy(unique);
    EXPECT_TRUE(copy.IsUnique());
    EXPECT_NE(copy.GetHandle(), unique.GetHandle());
    EXPECT_EQ(Items(copy), (std::vector<intptr_t>{7}));
}

TEST(HandleLists, TheListIteratorWorksOnPositions) {
    PointerList list;
    Fill(list, {1, 2, 3});
    HandlePointerListIterator it(&list);
    EXPECT_EQ(ItemValue(it.Current()), 1) << "before the first answers the first";
    EXPECT_EQ(ItemValue(it.Last()), 3);
    EXPECT_EQ(ItemValue(it.Current()), 3);
    // Past the end Current answers zero, unlike on the new iterator above, where it answered the
    // first item. The two states must therefore stay distinct.
    EXPECT_EQ(ItemValue(it.Next()), 0);
    EXPECT_EQ(ItemValue(it.Current()), 0);
    EXPECT_EQ(it.GetIndex(), 0);
    // After MoveTo(-1) the next Previous starts from the last item, 3.
    it.MoveTo(-1);
    EXPECT_EQ(ItemValue(it.Previous()), 3);
    EXPECT_EQ(ItemValue(it.Previous()), 2);
    intptr_t key = 1;
    EXPECT_EQ(ItemValue(it.FindMatching(&key)), 1);
    EXPECT_EQ(ItemValue(it.Previous()), 0);
    it.MoveTo(4);
    EXPECT_EQ(it.GetIndex(), 0);
}

// The table of child collections: pairs of a position and a collection.
struct Pair {
    // Items are read back by casting the address from GetAt to this struct, so its layout must
    // match the bytes the list stores.
    int32_t position;
    int32_t reserved;
    Collection* child;
};

std::vector<int32_t> Positions(OrderedList& list) {
    std::vector<int32_t> positions;
    for (int32_t n = 1; n <= list.GetCount(); ++n)
        positions.push_back(static_cast<const Pair*>(list.GetAt(n))->position);
    return positions;
}

TEST(OrderedLists, ItemRelativeOperationsLocateTheItemByIndexOf) {
    LinkedList a(1), b(2);
    // `other` shares its position with p2 but has another child, so it must not be taken for p2.
    Pair p1{1, 0, &a}, p2{2, 0, &a}, p3{3, 0, &a}, other{2, 0, &b}, absent{9, 0, &a};
    OrderedList list;
    list.AddLast(&p1);
    list.AddLast(&p2);
    Pair x{10, 0, &b}, y{20, 0, &b}, z{30, 0, &b}, w{40, 0, &b};
    // From 1, 2 the first call gives 1, 10, 2 and the second 1, 10, 20, 2.
    list.InsertAfterItem(&x, &p1);
    list.InsertBeforeItem(&y, &p2);
    EXPECT_EQ(Positions(list), (std::vector<int32_t>{1, 10, 20, 2}));
    list.InsertAfterItem(&z, &absent);
    list.InsertBeforeItem(&w, &other);
    EXPECT_EQ(Positions(list), (std::vector<int32_t>{40, 30, 1, 10, 20, 2}))
        << "both halves count, and an absent item puts the new one first";
    list.InsertAfter(&p3, 0);
    list.InsertAfter(&p3, 99);
    EXPECT_EQ(Positions(list), (std::vector<int32_t>{3, 40, 30, 1, 10, 20, 2, 3}))
        << "InsertAfter makes the item item n, clamped to 1..count + 1";
    EXPECT_EQ(static_cast<const Pair*>(list.NextOf(&p1))->position, 10);
    EXPECT_EQ(static_cast<const Pair*>(list.NextOf(&absent))->position, 3)
        << "absent: the first item";
    EXPECT_EQ(static_cast<const Pair*>(list.PreviousOf(&p1))->position, 30);
    EXPECT_EQ(static_cast<const Pair*>(list.PreviousOf(&absent))->child, nullptr);
    EXPECT_EQ(static_cast<const Pair*>(list.NextOf(&p2))->position, 3);
    // p3 stands at both ends; the removal takes the first match and leaves the one at the end.
    list.Remove(&p3, true);
    EXPECT_EQ(Positions(list), (std::vector<int32_t>{40, 30, 1, 10, 20, 2, 3}));
}

TEST(OrderedLists, CopiesAndAssignmentsOwnADuplicateOfTheHandle) {
    LinkedList a(1);
    OrderedList list;
    list.SetUnique(true);
    // Twelve items pass the first step of eleven, so the capacity of 22 differs from the count and
    // a copy must carry over both.
    for (int32_t p = 1; p <= 12; ++p) {
        Pair pair{p, 0, &a};
        list.AddLast(&pair);
    }
    ASSERT_EQ(list.GetCapacity(), 22);
    OrderedList copy(list);
    EXPECT_NE(copy.GetHandle(), list.GetHandle());
    EXPECT_EQ(copy.GetCount(), 12);
    EXPECT_EQ(copy.GetCapacity(), 22);
    EXPECT_TRUE(copy.IsUnique());
    EXPECT_EQ(Positions(copy), Positions(list));
    Pair thirteen{13, 0, &a};
    copy.AddLast(&thirteen);
    copy.RemoveAt(1, true);
    EXPECT_EQ(list.GetCount(), 12);
    EXPECT_EQ(Positions(list).front(), 1) << "the lists share nothing";
    // After one addition and one removal the copy holds 2 to 13, so the existing item 13 is found
    // at position 12 and nothing is added.
    EXPECT_EQ(copy.AddLast(&thirteen), 12) << "the unique flag came with the copy";
    EXPECT_EQ(copy.GetCount(), 12);

    OrderedList assigned;
    Pair one{1, 0, &a};
    assigned.AddLast(&one);
    Handle before = assigned.GetHandle();
    assigned = list;
    EXPECT_NE(assigned.GetHandle(), before);
    EXPECT_NE(assigned.GetHandle(), list.GetHandle());
    EXPECT_EQ(Positions(assigned), Positions(list));
    EXPECT_EQ(assigned.GetCapacity(), 22);
    EXPECT_TRUE(assigned.IsUnique());
    assigned = assigned;
    EXPECT_EQ(assigned.GetCount(), 12) << "assigning a list to itself keeps it";

    // The duplicate of a 22-item handle is above this limit, so the copy gets none. The failure is
    // cleared before the checks because the last one has to allocate again.
    TbxFailAllocationsAbove(100);
    OrderedList failed(list);
    TbxClearAllocationFailures();
    EXPECT_EQ(failed.GetCount(), 0)
        << "without a duplicate the copy is empty, never over a short handle";
    EXPECT_EQ(failed.GetCapacity(), 0);
    EXPECT_EQ(static_cast<const Pair*>(failed.GetAt(1))->child, nullptr);
    EXPECT_EQ(failed.AddLast(&thirteen), 1);
}

TEST(OrderedLists, RoomAndGrowth) {
    LinkedList a(1);
    Pair pair{1, 0, &a};
    OrderedList list;
    EXPECT_TRUE(list.EnsureRoom(5));
    EXPECT_EQ(list.GetCapacity(), 15);
    EXPECT_EQ(GetHandleManager()->GetHandleSize(list.GetHandle()), 15 * OrderedList::kItemSize);
    EXPECT_TRUE(list.EnsureRoom(3));
    EXPECT_EQ(list.GetCapacity(), 15) << "enough room already";
    for (int i = 0; i < 15; ++i)
        list.AddLast(&pair);
    // The list is full at 15, so the next item needs a larger handle. The refusal is a negative
    // answer and the count stays as it was.
    TbxFailAllocationsAfter(0);
    EXPECT_LT(list.AddLast(&pair), 0) << "a handle that cannot grow refuses the insertion";
    TbxClearAllocationFailures();
    EXPECT_EQ(list.GetCount(), 15);
    // The item addresses point into the handle's own block, so they are used only between
    // LockItems and UnlockItems. Valid positions are 1 to the count; 0 and 16 give null.
    list.LockItems();
    EXPECT_EQ(static_cast<Pair*>(list.ItemAddress(15))->position, 1);
    EXPECT_EQ(list.ItemAddress(16), nullptr);
    EXPECT_EQ(list.ItemAddress(0), nullptr);
    list.UnlockItems();
}

// --- Tree iterators ------------------------------------------------------------

// Where the deepest level of a tree iterator stands: its item.
intptr_t At(Iterator* it) {
    // The cast is unchecked: the deepest collection has to be a ValueCollection, as the lists used
    // here are.
    Iterator* deepest = it->GetDeepest();
    return ItemValue(static_cast<ValueCollection*>(deepest->GetCollection())->GetAt(deepest->GetPosition()));
}

TEST(TreeIterators, WithoutChildrenModeFourWalksTheItems) {
    PointerList list;
    Fill(list, {1, 2, 3});
    EXPECT_EQ(list.GetTotalCount(), 3);
    std::unique_ptr<Iterator> it(list.MakeIterator(1, 0));
    std::vector<intptr_t> seen{At(it.get())};
    for (int i = 0; i < 2; ++i) {
        it->Move(0, 4);
        EXPECT_FALSE(it->IsOutOfRange());
        seen.push_back(At(it.get()));
    }
    EXPECT_EQ(seen, (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_TRUE(it->IsAtLast());
    it->Move(0, 4);
    EXPECT_TRUE(it->IsOutOfRange());
    // Mode 1 goes to the position given, here 0, which is out of range and still counts as being
    // at the first.
    it->Move(0, 1);
    EXPECT_TRUE(it->IsOutOfRange());
    EXPECT_TRUE(it->IsAtFirst());
}

// Top (1, 2, 3); item 1 has the child (11, 12), item 3 the child (31):
// depth first 1, 11, 12, 2, 3, 31.
struct TwoLevels {
    // The lists are filled before the iterator is made, because a child is attached to the item
    // where the iterator stands: item 1 first, then item 3 after the move.
    TwoLevels() {
        Fill(top, {1, 2, 3});
        Fill(first, {11, 12});
        Fill(third, {31});
        std::unique_ptr<Iterator> it(top.MakeIterator(1, 0));
        it->AttachChild(&first);
        it->Move(3, 1);
        it->AttachChild(&third);
    }
    // The numbers are tags, by which a test can tell which list an iterator has reached.
    LinkedList top{1};
    LinkedList first{2};
    LinkedList third{3};
};

TEST(TreeIterators, ChildCollectionsAreVisitedDepthFirst) {
    TwoLevels tree;
    EXPECT_EQ(tree.top.GetTotalCount(), 6);
    const std::vector<intptr_t> order{1, 11, 12, 2, 3, 31};
    // Mode 0 counts through the children too: position 3 is 12, the second item of the first
    // child, and not the top list's 3.
    for (int32_t n = 1; n <= 6; ++n) {
        std::unique_ptr<Iterator> it(tree.top.MakeIterator(n, 0));
        EXPECT_EQ(At(it.get()), order[size_t(n - 1)]) << "mode 0, flat position " << n;
        EXPECT_FALSE(it->IsOutOfRange());
    }
    std::unique_ptr<Iterator> it(tree.top.MakeIterator(1, 0));
    std::vector<intptr_t> forward{At(it.get())};
    for (;;) {
        it->Move(0, 4);
        if (it->IsOutOfRange()) break;
        forward.push_back(At(it.get()));
    }
    EXPECT_EQ(forward, order);
    std::unique_ptr<Iterator> back(tree.top.MakeIterator(6, 0));
    // Flat position 6 is 31, one level below the top, so the depth is 2 and the tag is that of the
    // third list.
    EXPECT_EQ(back->GetDepth(), 2);
    EXPECT_EQ(back->GetTag(), 3);
    std::vector<intptr_t> backward{At(back.get())};
    for (;;) {
        // Mode 5 is the exact reverse of mode 4: a child's items come before their parent, so 31
        // is followed by 3, and 2 by 12.
        back->Move(0, 5);
        if (back->IsOutOfRange()) break;
        backward.push_back(At(back.get()));
    }
    EXPECT_EQ(backward, (std::vector<intptr_t>{31, 3, 2, 12, 11, 1}));

    std::unique_ptr<Iterator> last(tree.top.MakeIterator(1, 0));
    EXPECT_TRUE(last->HasChildren());
    // Mode 11 goes down from item 1 to the last item of its child, 12; mode 12 below climbs back
    // to the parent.
    last->Move(0, 11);
    EXPECT_EQ(At(last.get()), 12);
    // The clone keeps its own place on 12 while the iterator it came from moves on.
    std::unique_ptr<Iterator> copy(last->Clone());
    EXPECT_EQ(At(copy.get()), 12);
    last->Move(0, 12);
    EXPECT_EQ(At(last.get()), 1);
    EXPECT_EQ(last->GetDepth(), 1);
    last->Move(0, 12);
    EXPECT_TRUE(last->IsOutOfRange()) << "the top level cannot be left";
    copy->Move(0, 8);
    EXPECT_EQ(At(copy.get()), 2) << "the child ran out: its parent moves on";
}

} // namespace
