/*
 * Tests typed stacks that keep their values in a single handle, and a cell list that owns the
 * objects appended to it. Push answers the new count, and Pop answers the type's empty value when
 * nothing is left. Popping hands an object over to the caller, while clearing or destroying the
 * container deletes what is still inside. The leak checks compare the use of the shared object
 * heap before and after, and forced allocation failures have to be lifted again within each test.
 */
#include "framework/foundation/CellList.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HandleStack.h"
#include "framework/foundation/ObjectHeap.h"

#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(Stacks, LongStackGrowsByTenAndPopsInReverse) {
    LongStack stack;
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.Pop(), 0) << "empty before the first push";
    // Pointer-sized values: the high half must survive.
    const intptr_t base = intptr_t(0x7654321000000000LL);
    // Ten values fill the first step of growth, and the eleventh takes the capacity to 20, which
    // is 160 bytes at 8 bytes each.
    for (int32_t i = 1; i <= 11; ++i)
        EXPECT_EQ(stack.Push(base + i), i);
    EXPECT_EQ(stack.GetCapacity(), 20);
    EXPECT_EQ(GetHandleManager()->GetHandleSize(stack.GetHandle()), 20 * 8);
    EXPECT_EQ(GetHandleManager()->IsHandleLocked(stack.GetHandle()), 1);
    for (int32_t i = 11; i >= 1; --i)
        EXPECT_EQ(stack.Pop(), base + i);
    EXPECT_EQ(stack.Pop(), 0) << "the twelfth pop";
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(Stacks, RemoveAllKeepsTheHandleAndItsSize) {
    ShortStack stack;
    // Fifteen pushes grow the stack to 20 slots. RemoveAll resets only the count, so the next push
    // answers 1 and fits without a new allocation.
    for (int16_t i = 0; i < 15; ++i)
        stack.Push(i);
    Handle handle = stack.GetHandle();
    stack.RemoveAll();
    EXPECT_TRUE(stack.IsEmpty());
    TbxFailAllocationsAfter(0); // a resize that allocated would fail the push
    EXPECT_EQ(stack.Push(-5), 1);
    TbxClearAllocationFailures();
    EXPECT_EQ(stack.GetHandle(), handle);
    EXPECT_EQ(stack.GetCapacity(), 20);
    EXPECT_EQ(GetHandleManager()->GetHandleSize(handle), 20 * 2);
    EXPECT_EQ(stack.Pop(), -5);
}

TEST(Stacks, EveryTypedStackAnswersItsEmptyValue) {
    ByteStack bytes;
    DoubleStack doubles;
    ObjectStack objects;
    bytes.Push(0xAB);
    doubles.Push(2.5);
    EXPECT_EQ(bytes.Pop(), 0xAB);
    EXPECT_EQ(bytes.Pop(), 0);
    EXPECT_EQ(doubles.Pop(), 2.5);
    EXPECT_EQ(doubles.Pop(), 0.0);
    EXPECT_EQ(objects.Pop(), nullptr);
}

TEST(Stacks, APushThatCannotGrowDoesNotTake) {
    LongStack stack;
    TbxFailAllocationsAfter(0);
    // A refused push answers the unchanged count: 0 on an empty stack here, and 10 further down
    // where 11 would mean success. The caller has to compare the count to notice.
    EXPECT_EQ(stack.Push(42), 0);
    EXPECT_TRUE(stack.IsEmpty());
    TbxClearAllocationFailures();
    for (int i = 0; i < 10; ++i)
        stack.Push(i);
    TbxFailAllocationsAfter(0);
    EXPECT_EQ(stack.Push(10), 10) << "the eleventh needs a bigger handle";
    TbxClearAllocationFailures();
    EXPECT_EQ(stack.Pop(), 9);
}

// Counts the live objects of the class below; each test that uses it sets it back to 0 first.
int gAlive = 0;
class Counted : public RootObject {
public:
    explicit Counted(int id = 0) : id(id) { ++gAlive; }
    ~Counted() override { --gAlive; }
    int id;
};

TEST(Stacks, AnObjectStackDeletesItsObjects) {
    gAlive = 0;
    int64_t used = GetFoundationGlobals().objectHeap->GetUsedBytes();
    {
        auto* stack = new ObjectStack;
        for (int i = 0; i < 12; ++i)
            stack->Push(new Counted(i));
        RootObject* top = stack->Pop();
        EXPECT_EQ(static_cast<Counted*>(top)->id, 11);
        // A popped object is no longer the stack's, so the test deletes it. That leaves 11 of the
        // 12 for the stack's destructor.
        delete top;
        EXPECT_EQ(gAlive, 11);
        delete stack;
    }
    EXPECT_EQ(gAlive, 0);
    EXPECT_EQ(GetFoundationGlobals().objectHeap->GetUsedBytes(), used) << "no block left behind";
}

TEST(CellList, AppendsPopsFirstAndClearsWhatItOwns) {
    gAlive = 0;
    // Taken before the list exists, so the comparison at the end covers the list, its cells and
    // its objects.
    int64_t used = GetFoundationGlobals().objectHeap->GetUsedBytes();
    auto* list = new CellList;
    EXPECT_EQ(list->PopFirst(), nullptr);
    for (int i = 1; i <= 4; ++i) {
        CellList::Cell* cell = list->Append(new Counted(i));
        EXPECT_EQ(static_cast<Counted*>(cell->object)->id, i);
    }
    EXPECT_EQ(list->GetCount(), 4);
    RootObject* first = list->PopFirst();
    EXPECT_EQ(static_cast<Counted*>(first)->id, 1);
    EXPECT_EQ(list->GetCount(), 3);
    // PopFirst took the object out of the list, so Clear will not delete it and the test has to.
    delete first;
    list->Clear();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(gAlive, 0) << "Clear deletes the objects";
    list->Append(new Counted(9));
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetHead()->next, nullptr) << "a cleared list starts again from its head";
    delete list;
    EXPECT_EQ(gAlive, 0) << "the destructor clears";
    EXPECT_EQ(GetFoundationGlobals().objectHeap->GetUsedBytes(), used);
}

} // namespace
