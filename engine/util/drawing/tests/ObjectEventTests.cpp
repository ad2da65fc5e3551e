// Event 16 given to a form object: a plug-in area that wants area events
// sees its block first and may consume the event; otherwise the object is
// redrawn for event 16, and the pending entries its method added go to the
// form runtime.
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/MethodTables.h"
#include "engine/plugins/tests/TestRoutinePlugin.h"
#include "engine/util/Drawing.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// What the plug-in and the object method saw, and how they answer.
struct Seen {
    bool blockSeen = false;
    AreaEventBlock block{};
    int16_t blockEvent = 0;
    bool redrawn = false;
    AreaEventRecord atRedraw{};
    // The answers.
    int16_t areaAnswer = 0;
    bool methodAddsEntries = false;
    bool methodAsksHandling = false;
    Handle added[2] = {0, 0};
};
Seen gSeen;

// The area's routine, called through the plug-in host: it is handed the
// address of the code of the process's current event record, and reads the
// block and answers there.
void AreaRoutine(int16_t*, int16_t routine, void** blocks, int16_t count, void*) {
    ASSERT_EQ(count, 4);
    EXPECT_EQ(routine, 1);
    auto* event = reinterpret_cast<AreaEventRecord*>(blocks[0]);
    EXPECT_EQ(event, &CurrentFormEvent) << "the area works in the current event itself";
    gSeen.blockSeen = true;
    gSeen.blockEvent = event->eventCode;
    std::memcpy(&gSeen.block, reinterpret_cast<const void*>(event->firstValue), sizeof gSeen.block);
    event->reply = gSeen.areaAnswer;
}

void Answer(Handle, bool) {
    gSeen.redrawn = true;
    gSeen.atRedraw = CurrentFormEvent;
    auto* form = static_cast<FormState*>(CurrentFormContext);
    if (gSeen.methodAddsEntries)
        for (Handle entry : gSeen.added) AddPendingFormEntry(form, entry);
    if (gSeen.methodAsksHandling) CurrentFormEvent.mouseV = -1;
}

class ObjectEvent : public ::testing::Test {
protected:
    void SetUp() override {
        // One plug-in routine, "AreaPlug", of plug-in 1.
        // Area routines get four blocks: the event, the rectangle, the name, the data.
        InstallTestRoutines({TestRoutineEntry(reinterpret_cast<const uint8_t*>("\x08" "AreaPlug"), {0, 0, 0, 0}, 0)},
                            AreaRoutine);
        object = TbxNewHandleClear(sizeof(ActiveObjectRecord));
        data = TbxNewHandleClear(8);
        auto* record = TbxDerefAs<ActiveObjectRecord>(object);
        record->header.type = kActiveObjectType;
        record->kind = kPluginAreaKind;
        record->header.rect = Rect{1, 2, 30, 40};
        std::memcpy(record->title, "\x08" "AreaPlug", 9);
        record->interprocess = 7;
        record->defaultValues = data;
        record->longs[0] = 1234;
        FormObjectDrawTestHook = Answer;
        gSeen = Seen{};
        for (Handle& entry : gSeen.added) entry = TbxNewHandle(1);
        older = TbxNewHandle(1);
        AddPendingFormEntry(&form, older);
        CurrentFormContext = &form;
    }
    void TearDown() override {
        CurrentFormContext = nullptr;
        FormObjectDrawTestHook = nullptr;
        CurrentFormEvent = AreaEventRecord{};
        while (CountPendingFormEntries(&form) > 0)
            HandlePendingFormEntry(&form, PendingFormEntryAt(&form, 0), 0);
        for (Handle entry : gSeen.added) TbxDisposeHandle(entry);
        TbxDisposeHandle(older);
        TbxDisposeHandle(data);
        TbxDisposeHandle(object);
        RemoveTestRoutines();
    }
    FormState form{};
    Handle object = 0, data = 0, older = 0;
};

TEST_F(ObjectEvent, AnAreaSeesItsBlockThenTheObjectIsRedrawnAndItsPendingEntriesHandled) {
    struct {
        const char* what;
        bool wantsAreaEvents;
        int16_t areaAnswer;
        bool methodAsksHandling;
        bool blockSeen, redrawn;
        int32_t pendingAfter; // the older entry counts
    } cases[] = {
        {"area, then method handling its entries", true, 0, true, true, true, 1},
        {"area consumes the event", true, 0x600, true, true, false, 1},
        {"no area events; entries left pending", false, 0, false, false, true, 3},
        {"no area events; entries handled", false, 0, true, false, true, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        GetPluginEntry(1)->version660 = c.wantsAreaEvents;
        gSeen.blockSeen = gSeen.redrawn = false;
        gSeen.areaAnswer = c.areaAnswer;
        gSeen.methodAddsEntries = true;
        gSeen.methodAsksHandling = c.methodAsksHandling;
        const uint8_t state = TbxHGetState(object);
        CallFormObjectEvent(object, 0x1205, -3, 300, 9);
        EXPECT_EQ(gSeen.blockSeen, c.blockSeen);
        EXPECT_EQ(gSeen.redrawn, c.redrawn);
        if (c.blockSeen) {
            EXPECT_EQ(gSeen.blockEvent, 602);
            EXPECT_EQ(gSeen.block.marker, 0x606);
            EXPECT_EQ(gSeen.block.value1, 0x05) << "the low bytes of the first two";
            EXPECT_EQ(gSeen.block.value2, 0xFD);
            EXPECT_EQ(gSeen.block.value3, 300);
            EXPECT_EQ(gSeen.block.value4, 9);
            EXPECT_EQ(TbxHGetState(data) & 0x80, 0) << "the private data is unlocked again";
            EXPECT_EQ(CurrentFormEvent.firstValue == 0 || c.redrawn, true) << "no address of the block is left";
        }
        if (c.redrawn) {
            EXPECT_EQ(gSeen.atRedraw.eventCode, 16);
            EXPECT_EQ(gSeen.atRedraw.firstValue, 0x1205);
            EXPECT_EQ(gSeen.atRedraw.reply, -3);
            EXPECT_EQ(gSeen.atRedraw.secondValue, 300);
            EXPECT_EQ(gSeen.atRedraw.mouseV, 9);
            EXPECT_EQ(gSeen.atRedraw.mouseH, 7) << "the object's byte";
        }
        EXPECT_EQ(CountPendingFormEntries(&form), c.pendingAfter);
        EXPECT_EQ(PendingFormEntryAt(&form, c.pendingAfter - 1), older) << "the older entry stays";
        EXPECT_EQ(TbxHGetState(object), state) << "the object's handle state is put back";
        EXPECT_EQ(TbxDerefAs<ActiveObjectRecord>(object)->longs[0], 1234) << "300 is no table";
        // Back to the older entry alone.
        while (CountPendingFormEntries(&form) > 1)
            HandlePendingFormEntry(&form, PendingFormEntryAt(&form, 0), 0);
    }
}

// The pending list: newest first; handing an entry takes it out, and the
// last one frees the list.
TEST_F(ObjectEvent, ThePendingListKeepsTheNewestFirst) {
    ASSERT_TRUE(AddPendingFormEntry(&form, gSeen.added[0]));
    ASSERT_TRUE(AddPendingFormEntry(&form, gSeen.added[1]));
    EXPECT_EQ(CountPendingFormEntries(&form), 3);
    EXPECT_EQ(PendingFormEntryAt(&form, 0), gSeen.added[1]);
    EXPECT_EQ(PendingFormEntryAt(&form, 2), older);
    EXPECT_EQ(PendingFormEntryAt(&form, 3), 0u);
    HandlePendingFormEntry(&form, gSeen.added[0], 5);
    EXPECT_EQ(CountPendingFormEntries(&form), 2);
    EXPECT_EQ(PendingFormEntryAt(&form, 1), older);
    HandlePendingFormEntry(&form, gSeen.added[0], 5); // no longer there: nothing
    HandlePendingFormEntry(&form, gSeen.added[1], 5);
    HandlePendingFormEntry(&form, older, 5);
    EXPECT_EQ(form.pendingEntries, 0u);
}

} // namespace
