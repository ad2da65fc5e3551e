// Event records: the button state a toolbox event gives, the message word of
// kind 39, copies without the toolbox event, and click counting.
#include "framework/views/controls/EventRecord.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds event records from toolbox events, from explicit values, from other records and from the
// live input state, and checks what each way fills in. The fixture resets the event queue and puts
// the clock on manual before each test, because records read the live button and click counting
// depends on time. Click counts run on from one record to the next, so the order of the
// CountClicks calls matters.
class EventRecords : public ::testing::Test {
protected:
    void SetUp() override {
        EventQueueReset();
        ClockUseManual(1000);
    }
    void TearDown() override {
        EventQueueReset();
        ClockUseReal();
    }
    static ToolboxEvent Event(int16_t kind, int16_t h, int16_t v, uint16_t modifiers, uint32_t message = 0) {
        ToolboxEvent event{};
        event.kind = kind;
        event.message = message;
        event.when = 4321;
        // Point takes the vertical coordinate first, while this helper takes h first.
        event.where = Point{v, h};
        event.modifiers = modifiers;
        return event;
    }
};

TEST_F(EventRecords, TheEventKindDecidesTheButtonAndKind39KeepsItsMessageWord) {
    struct Case {
        int16_t kind;
        bool buttonHeld;
        uint8_t buttonUp;
        int16_t extra;
    } cases[] = {
        {kMouseUp, true, 1, 0},       // a release whatever the live state
        {kMouseDown, false, 0, 0},    // a press whatever the live state
        {39, true, 0, int16_t(0xBEEF)}, // other kinds read the live button
        {39, false, 1, int16_t(0xBEEF)},
        {kKeyDown, false, 1, 0},
    };
    for (const Case& c : cases) {
        // The live button must be set before the record is built, as the constructor is what reads
        // it.
        EventQueueSetButton(c.buttonHeld);
        EventRecord record(Event(c.kind, -3, 700, kControlKey | kShiftKey, 0x1234BEEF));
        EXPECT_EQ(record.buttonUp, c.buttonUp) << c.kind;
        // Only the low word of the message is kept: 0x1234BEEF gives 0xBEEF, which is -16657 as a
        // signed 16-bit number.
        EXPECT_EQ(record.extra, c.extra) << c.kind;
        EXPECT_EQ(record.x, -3);
        EXPECT_EQ(record.y, 700);
        EXPECT_EQ(record.whereX, -3);
        EXPECT_EQ(record.when, 4321u);
        EXPECT_EQ(record.secondary, 1);
        EXPECT_EQ(record.shift, 1);
        EXPECT_EQ(record.command, 0);
        EXPECT_EQ(record.option, 0);
        EXPECT_EQ(record.hasToolboxEvent, 1);
    }
}

TEST_F(EventRecords, EachModifierBitSetsItsOwnFlag) {
    EventRecord record(Event(kMouseDown, 0, 0, kCommandKey | kOptionKey));
    EXPECT_EQ(record.command, 1);
    EXPECT_EQ(record.option, 1);
    EXPECT_EQ(record.secondary, 0);
    EXPECT_EQ(record.shift, 0);
}

TEST_F(EventRecords, ACopyCarriesEverythingButTheToolboxEvent) {
    ToolboxEvent event = Event(39, 10, 20, kShiftKey, 0x7777);
    EventRecord record(event);
    // Offset moves x and y but leaves whereX and whereY at the original point. So 10, 20 becomes
    // 5, 15 in the first pair only, and the toolbox event itself stays as it was.
    record.Offset(-5, -5);
    record.clickCount = 3;
    ToolboxEvent out{};
    record.GetToolboxEvent(&out);
    EXPECT_EQ(std::memcmp(&out, &event, sizeof event), 0);

    EventRecord copy(record);
    EXPECT_EQ(copy.hasToolboxEvent, 0);
    // A filled-in event shows that the copy writes nothing at all, rather than zeros.
    ToolboxEvent untouched = Event(5, 1, 2, 3);
    ToolboxEvent before = untouched;
    copy.GetToolboxEvent(&untouched);
    EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
    EXPECT_EQ(copy.x, 5);
    EXPECT_EQ(copy.y, 15);
    EXPECT_EQ(copy.whereX, 10);
    EXPECT_EQ(copy.whereY, 20);
    EXPECT_EQ(copy.clickCount, 3);
    EXPECT_EQ(copy.extra, 0x7777);
    EXPECT_EQ(copy.shift, 1);
}

TEST_F(EventRecords, TheSecondClickOfADoubleClickIsAMultiClickButNoTripleClick) {
    EventRecord first(100, 100, ClockTicks(), false, false, false, false, false, 0, 0);
    EXPECT_EQ(first.CountClicks(), 1);
    EXPECT_FALSE(first.IsMultiClick());
    ClockAdvanceTicks(5);
    EventRecord second(101, 102, TbxTickCount(), false, false, false, false, false, 0, 0);
    // The second click comes 5 ticks later and only 1 and 2 pixels away, so it continues the
    // series that another record began.
    EXPECT_EQ(second.CountClicks(), 2);
    EXPECT_TRUE(second.IsMultiClick());
    EXPECT_FALSE(second.IsTripleClick());
    EXPECT_EQ(second.GetClickCount(), 2);
    // Too far from the last one: a new series.
    EventRecord away(140, 102, TbxTickCount(), false, false, false, false, false, 0, 0);
    // It lies 39 pixels from the last click at the same tick, so distance alone starts the new
    // series.
    EXPECT_EQ(away.CountClicks(), 1);
}

TEST_F(EventRecords, TheLiveStateReadsTheMouseAndButton) {
    EventQueueSetMouse(Point{33, 44});
    EventQueueSetButton(true);
    EventRecord live;
    EXPECT_EQ(live.hasToolboxEvent, 0);
    EXPECT_EQ(live.buttonUp, 0);
    EXPECT_EQ(live.clickCount, 0);
    // Without an Offset both pairs of coordinates still agree.
    EXPECT_EQ(live.whereX, live.x);
    EXPECT_EQ(live.whereY, live.y);
}

} // namespace
