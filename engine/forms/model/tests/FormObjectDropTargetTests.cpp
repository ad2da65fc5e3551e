// The drop targets of form objects: the kind they register and whether the
// bound object can be dragged.
#include "engine/forms/model/FormObjectDropTarget.h"

#include "engine/forms/model/Forms.h"
#include "engine/util/Runtime.h"

#include <gtest/gtest.h>

namespace {

// Each row gives the two constructor flags, the object's kind and the exclude argument, then the
// expected answers. Rows four and five differ only in that argument, which alone stops the
// hierarchical list from being dragged; the chart area in row six has it set too and can still be
// dragged.
TEST(FormObjectDropTargets, TheFlagsDecideDraggingExceptForAreasAndExcludedLists) {
    const struct {
        bool draggable, droppable;
        uint8_t kind;
        bool excludeLists;
        bool flag1024, canDrag;
    } cases[] = {
        {true, false, kEnterableVariableKind, false, false, true},
        {false, true, kEnterableVariableKind, false, true, false},
        {true, true, kPluginAreaKind, false, true, false},
        {true, false, kHierarchicalListKind, false, false, true},
        {true, false, kHierarchicalListKind, true, false, false},
        {true, false, kChartAreaKind, true, false, true},
    };
    for (const auto& c : cases) {
        Handle object = NewActiveObjectRecord();
        FormObjectAs<ActiveObjectRecord>(object)->kind = c.kind;
        FormObjectDropTarget target(c.draggable, c.droppable);
        EXPECT_EQ(target.HasFlags(kDroppableObjectFlag), c.flag1024) << int(c.kind);
        EXPECT_EQ(target.CountEntries(false, true) > 0, c.droppable);
        // Dragging depends on the bound object, so the answer is false here even in the rows whose
        // draggable flag is true.
        EXPECT_FALSE(target.CanDrag()) << "nothing bound yet";
        target.SetObject(object, 0, 0, c.excludeLists);
        EXPECT_EQ(target.object, object);
        EXPECT_EQ(target.CanDrag(), c.canDrag) << int(c.kind) << " " << c.excludeLists;
        DisposeFormObject(object);
    }
    // A target made from another's description keeps its kinds and flags.
    FormObjectDropTarget original(true, true);
    // Only the entries are handed over, so the flag checked next has to travel inside them.
    FormObjectDropTarget copy(original.GetEntries());
    EXPECT_TRUE(copy.HasFlags(kDroppableObjectFlag));
    EXPECT_EQ(copy.CountEntries(true, true), 1);
}

} // namespace
