// The event queue under the toolbox event calls: order and masks, waits on
// the manual clock, a post from another thread, the mouse and the keys.
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Fixture for the event queue, whose state, like that of the keys and the clock, outlives a single
// test. Each test therefore starts from a reset queue and a manual clock at tick 5000, and hands
// back the real clock at the end. The helpers post a bare event, told apart by its message number,
// and drain the events that match a mask.
class EventQueue : public ::testing::Test {
protected:
    void SetUp() override {
        EventQueueReset();
        win32::ResetInput();
        ClockUseManual(5000);
    }
    void TearDown() override {
        EventQueueReset();
        win32::ResetInput();
        ClockUseReal();
    }
    static void Post(int16_t kind, uint32_t message) {
        ToolboxEvent event{};
        event.kind = kind;
        event.message = message;
        EventQueuePost(event);
    }
    // Takes matching events until none is left and lists their messages in the order they came;
    // events outside the mask stay queued.
    static std::vector<uint32_t> Drain(int16_t mask) {
        std::vector<uint32_t> messages;
        ToolboxEvent event;
        while (TbxGetNextEvent(mask, &event)) messages.push_back(uint32_t(event.message));
        return messages;
    }
};

TEST_F(EventQueue, EventsComeBackInOrderAndByMask) {
    Post(kKeyDown, 1);
    Post(kMouseDown, 2);
    Post(kKeyDown, 3);
    Post(kMouseUp, 4);
    ToolboxEvent event;
    // A mask has one bit for each event kind, at the position of the kind's number; -1 sets them
    // all.
    EXPECT_TRUE(TbxEventAvail(1 << kMouseDown, &event));
    EXPECT_EQ(uint32_t(event.message), 2u);
    EXPECT_EQ(EventQueueCount(), 4) << "EventAvail leaves the event queued";
    // The keys are taken from between the mouse events, which must keep their own order for the
    // next drain.
    EXPECT_EQ(Drain(1 << kKeyDown), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(Drain(-1), (std::vector<uint32_t>{2, 4}));
    // A call that finds nothing still fills the event in, as a null event.
    EXPECT_FALSE(TbxEventAvail(-1, &event));
    EXPECT_EQ(int16_t(event.kind), kNullEvent);
}

TEST_F(EventQueue, FlushingStopsAtTheFirstEventOfTheStopMask) {
    Post(kKeyDown, 1);
    Post(kMouseDown, 2);
    Post(kKeyDown, 3);
    Post(kUpdateEvent, 4);
    Post(kKeyDown, 5);
    // Message 2 stays because its kind is not in the first mask. The update event stops the flush,
    // so key 5 behind it survives although keys are being flushed.
    TbxFlushEvents(1 << kKeyDown, 1 << kUpdateEvent);
    EXPECT_EQ(Drain(-1), (std::vector<uint32_t>{2, 4, 5}));
}

TEST_F(EventQueue, HighLevelEventsGoWithBitTen) {
    Post(kHighLevelEvent, 1);
    Post(kKeyDown, 2);
    // -1025 is every bit except bit 10 (-1 - 1024), so the high-level event stays queued for the
    // next drain.
    EXPECT_EQ(Drain(-1025), (std::vector<uint32_t>{2}));
    EXPECT_EQ(Drain(1 << 10), (std::vector<uint32_t>{1}));
}

TEST_F(EventQueue, WaitsMoveTheManualClockAndNeverFurther) {
    ToolboxEvent event;
    EXPECT_FALSE(TbxWaitNextEvent(-1, &event, 30, 0));
    EXPECT_EQ(int16_t(event.kind), kNullEvent);
    EXPECT_EQ(TbxTickCount(), 5030u) << "exactly the sleep";
    EXPECT_EQ(uint32_t(event.when), 5030u);

    ToolboxEvent due{};
    due.kind = kKeyDown;
    due.message = 'a';
    // Due ten ticks after the present 5030: out of reach for a sleep of 0, but within the sleep of
    // 30, which would otherwise run to 5060.
    EventQueuePostAt(due, 5040);
    EXPECT_FALSE(TbxWaitNextEvent(-1, &event, 0, 0));
    EXPECT_EQ(TbxTickCount(), 5030u) << "sleep 0 never moves the clock";
    EXPECT_TRUE(TbxWaitNextEvent(-1, &event, 30, 0));
    EXPECT_EQ(uint32_t(event.message), uint32_t('a'));
    EXPECT_EQ(uint32_t(event.when), 5040u);
    EXPECT_EQ(TbxTickCount(), 5040u) << "the wait ends when the event falls due";
}

TEST_F(EventQueue, APostFromAnotherThreadEndsAWaitForEver) {
    std::thread poster([] {
        ToolboxEvent event{};
        event.kind = kKeyDown;
        event.message = 'z';
        EventQueuePost(event);
    });
    ToolboxEvent event;
    // The post may land before the wait begins or during it; both must pass, because a posted
    // event stays queued until it is taken.
    EXPECT_TRUE(TbxWaitNextEvent(-1, &event, kSleepForever, 0));
    EXPECT_EQ(uint32_t(event.message), uint32_t('z'));
    poster.join();
}

TEST_F(EventQueue, AWakeEndsAWaitForEverWithANullEvent) {
    // A wake that comes before the wait begins is forgotten by it, so the
    // waker keeps waking until the wait has ended.
    std::atomic<bool> ended{false};
    std::thread waker([&ended] {
        while (!ended) {
            EventQueueWake();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ToolboxEvent event;
    EXPECT_FALSE(TbxWaitNextEvent(-1, &event, kSleepForever, 0));
    // Must be set before the join, or the waker would loop for ever and the join never return.
    ended = true;
    EXPECT_EQ(int16_t(event.kind), kNullEvent);
    waker.join();
}

TEST_F(EventQueue, NullEventsCarryTheMouseAndTheModifiers) {
    EventQueueSetMouse(Point{40, 70});
    ToolboxEvent event;
    TbxGetNextEvent(-1, &event);
    EXPECT_EQ(int16_t(event.where.v), 40);
    EXPECT_EQ(int16_t(event.where.h), 70);
    // With no key held, the button-up flag is the only modifier. The button is pressed next, so
    // the loop below can expect the key's flag alone.
    EXPECT_EQ(uint16_t(event.modifiers), kButtonUp);
    EventQueueSetButton(true);
    const struct {
        int key;
        uint16_t modifier;
    } keys[] = {{win32::VK_CONTROL, kCommandKey},
                {win32::VK_SHIFT, kShiftKey},
                {win32::VK_MENU, kOptionKey},
                {win32::VK_LWIN, kControlKey}};
    for (const auto& k : keys) {
        EventQueueSetKey(k.key, true);
        TbxGetNextEvent(-1, &event);
        EXPECT_EQ(uint16_t(event.modifiers), k.modifier) << k.key;
        // Released before the next round, so that each comparison sees a single modifier.
        EventQueueSetKey(k.key, false);
    }
    uint8_t map[16];
    EventQueueSetKey(win32::VK_SHIFT, true);
    TbxGetKeys(map);
    // Key 56 is bit 0 of byte 7 (56 = 7 * 8 + 0), and the first bit of a byte is 0x80.
    EXPECT_EQ(map[7], 0x80) << "key 56, counted from the most significant bit";
    EXPECT_TRUE(TbxButton());
}

TEST_F(EventQueue, StillDownEndsAtAQueuedMouseUp) {
    EventQueueSetButton(true);
    EXPECT_TRUE(TbxStillDown());
    // Posts only the event; the button state set above stays down. The queued mouse-up alone must
    // therefore end StillDown, which looks at it without taking it.
    Post(kMouseUp, 0);
    EXPECT_FALSE(TbxStillDown());
    EXPECT_EQ(EventQueueCount(), 1);
    EXPECT_FALSE(TbxWaitMouseUp());
    EXPECT_EQ(EventQueueCount(), 0) << "WaitMouseUp takes the mouse-up";
}

TEST_F(EventQueue, APointerScriptMeetsEveryStepOfATrackingLoopWithoutSpinning) {
    EventQueueSetMouse(Point{10, 10});
    EventQueueSetButton(true);
    // The first number is a delay after the step before, so the steps fall at ticks 5000, 5004 and
    // 5010. The last one releases the button.
    const PointerStep steps[] = {{0, Point{10, 20}, true}, {4, Point{10, 30}, true}, {6, Point{12, 30}, false}};
    EventQueueScriptPointer(steps, 3);
    std::vector<int16_t> seen;
    int polls = 0;
    // The cap of 100 polls lets a script that never ends fail the checks below instead of hanging
    // the test.
    while (TbxStillDown() && ++polls < 100) {
        Point where;
        TbxGetMouse(&where);
        seen.push_back(where.h);
    }
    // Only the horizontal positions of the two pressed steps appear: the release ends the loop
    // before its point is read.
    EXPECT_EQ(seen, (std::vector<int16_t>{20, 30})) << "each step met once, in order";
    EXPECT_EQ(TbxTickCount(), 5010u) << "the clock moved to each step and stopped at the release";
    EXPECT_FALSE(TbxButton());
    ToolboxEvent up;
    ASSERT_TRUE(TbxGetNextEvent(1 << kMouseUp, &up));
    // The mouse-up carries the point of the release step, whose vertical 12 differs from the 10 of
    // the earlier steps.
    EXPECT_EQ(up.where.v, 12);
    EXPECT_FALSE(EventQueuePollPointer()) << "the script is spent";

    // A press in a script posts its mouse-down; a reset forgets the script.
    const PointerStep press[] = {{1, Point{1, 2}, true}, {1, Point{1, 2}, false}};
    EventQueueScriptPointer(press, 2);
    EXPECT_TRUE(EventQueuePollPointer());
    ASSERT_TRUE(TbxGetNextEvent(1 << kMouseDown, &up));
    EventQueueReset();
    EXPECT_FALSE(EventQueuePollPointer());
}

} // namespace
