// The plug-in area's event block: its offsets as plug-ins read them, and
// every field filled from an active object record. The plug-in header is
// included beside the engine's structure and value headers on purpose.
#include "engine/db/Structure.h"
#include "engine/forms/model/FormObjectDropTarget.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Values.h"
#include "engine/util/Drawing.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

// Serves as a recognisable address to store in the record and compare in the block; its result
// plays no part in the test.
int32_t FixtureLook(void*) { return 0; }

// The numbers are a binary contract: moving a field breaks plug-ins that were built against the
// old layout. They assume 8-byte pointers, as the step from privateData at 16 to privateSize at 24
// shows.
TEST(AreaEventBlock, OffsetsArePinned) {
    struct Field {
        size_t offset, expected;
    } fields[] = {
        {offsetof(AreaEventBlock, marker), 0},        {offsetof(AreaEventBlock, font), 2},
        {offsetof(AreaEventBlock, justification), 4}, {offsetof(AreaEventBlock, size), 6},
        {offsetof(AreaEventBlock, face), 7},          {offsetof(AreaEventBlock, foreColor), 8},
        {offsetof(AreaEventBlock, backColor), 12},    {offsetof(AreaEventBlock, privateData), 16},
        {offsetof(AreaEventBlock, privateSize), 24},  {offsetof(AreaEventBlock, value2), 28},
        {offsetof(AreaEventBlock, value1), 29},       {offsetof(AreaEventBlock, value4), 30},
        {offsetof(AreaEventBlock, value3), 32},       {offsetof(AreaEventBlock, lookProc), 40},
        {offsetof(AreaEventBlock, hasDropEntries), 48}, {offsetof(AreaEventBlock, lookNumber), 50},
        {offsetof(AreaEventRecord, eventCode), 0},    {offsetof(AreaEventRecord, firstValue), 8},
        {offsetof(AreaEventRecord, secondValue), 16}, {offsetof(AreaEventRecord, mouseV), 20},
        {offsetof(AreaEventRecord, mouseH), 22},      {offsetof(AreaEventRecord, reply), 24},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.offset, f.expected);
    // The size is pinned too: lookNumber starts at 50, and alignment to 8 bytes rounds the block
    // up to 56.
    EXPECT_EQ(sizeof(AreaEventBlock), 56u);
}

TEST(AreaEventBlock, FilledFromTheObjectRecord) {
    Handle object = TbxNewHandleClear(sizeof(ActiveObjectRecord));
    Handle data = TbxNewHandleClear(12);
    ASSERT_NE(object, 0u);
    ASSERT_NE(data, 0u);
    std::memcpy(TbxDeref(data), "private data", 12);
    // Taken after both allocations, since under classic Memory Manager rules an allocation may
    // move an unlocked block and leave an earlier pointer stale.
    ActiveObjectRecord* record = TbxDerefAs<ActiveObjectRecord>(object);
    record->font = 21;
    record->justification = 3;
    record->size = 14;
    record->face = 5;
    record->foreColor = 0x123456;
    record->backColor = -2;
    record->defaultValues = data;
    record->lookProc = reinterpret_cast<void*>(&FixtureLook);
    AreaEventBlock block;
    // Filled with junk so that a field the function neither clears nor sets would show up as 0xAB
    // bytes. The zero checks on value1 and value3 depend on this.
    std::memset(&block, 0xAB, sizeof block);
    FillAreaEventBlock(object, &block);
    EXPECT_EQ(block.marker, 0x606);
    EXPECT_EQ(block.font, 21);
    EXPECT_EQ(block.justification, 3);
    EXPECT_EQ(block.size, 14);
    EXPECT_EQ(block.face, 5);
    EXPECT_EQ(block.foreColor, 0x123456);
    EXPECT_EQ(block.backColor, -2);
    // The block points into the handle itself and holds no copy, so the addresses must match as
    // well as the bytes.
    EXPECT_EQ(block.privateData, static_cast<void*>(TbxDeref(data)));
    EXPECT_EQ(block.privateSize, 12);
    EXPECT_EQ(std::memcmp(block.privateData, "private data", 12), 0);
    EXPECT_EQ(block.lookProc, reinterpret_cast<void*>(&FixtureLook));
    EXPECT_EQ(block.hasDropEntries, 0) << "no framework object";
    EXPECT_EQ(block.value1, 0) << "the caller's values start cleared";
    EXPECT_EQ(block.value3, 0);
    // Bit 0x80 of the handle state is the lock bit.
    EXPECT_NE(TbxHGetState(data) & 0x80, 0) << "the data stays locked for the caller";

    // An area whose drop target offers a kind to drags says so; one that
    // only takes drops offers none.
    for (const bool offers : {true, false}) {
        // The two flags are opposites, so each pass gives the target one ability: first offering
        // to drags, then taking drops.
        auto* target = new FormObjectDropTarget(offers, !offers);
        TbxDerefAs<ActiveObjectRecord>(object)->dropTarget = target;
        FillAreaEventBlock(object, &block);
        EXPECT_EQ(block.hasDropEntries, offers ? 1 : 0) << offers;
        // The record lets go of the target before it is deleted, so it does not keep a dangling
        // pointer.
        TbxDerefAs<ActiveObjectRecord>(object)->dropTarget = nullptr;
        delete target;
    }

    record = TbxDerefAs<ActiveObjectRecord>(object);
    // The block still holds the data pointer and size 12 from the last fill, so null and 0 below
    // prove that a refill clears old values. The test keeps its own copy of the data handle and
    // disposes of it separately.
    record->defaultValues = 0;
    FillAreaEventBlock(object, &block);
    EXPECT_EQ(block.privateData, nullptr);
    EXPECT_EQ(block.privateSize, 0);
    TbxDisposeHandle(data);
    TbxDisposeHandle(object);
}

} // namespace
