// The installed event method: what is offered to it, the interrupt key, the
// engine codes, and the notification queue.
#include "engine/core/EventMethod.h"
#include "engine/core/ProcessWindows.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/EventQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Kinds of the events the method was given, in order. It is global because the method is a plain
// function pointer with nowhere to keep state; SetUp empties it.
std::vector<int16_t> gOffered;
// Records the kind before touching the event. A question is answered by writing 1 into the event's
// own message, which is how the asking side learns the reply; the return value is 0 in either
// case.
int32_t RecordingMethod(void* event, int32_t, void*) {
    auto* e = static_cast<ToolboxEvent*>(event);
    gOffered.push_back(e->kind);
    if (e->kind == kEventMethodQuestion) e->message = 1;
    return 0;
}

// Starts each test with an empty event queue, no windows, a new registry and no event method.
// TearDown removes the method first, so RecordingMethod is no longer installed while the processes
// and windows go away.
class EventMethodTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartTestScheduler();
        EventQueueReset();
        TbxResetWindows();
        CreateWindowRegistry(10);
        ResetEventMethod();
        gOffered.clear();
    }
    void TearDown() override {
        ResetEventMethod();
        ClearTestProcesses();
        DisposeWindowRegistry();
        TbxResetWindows();
        EventQueueReset();
    }
    // Opens a visible window from (100, 100) to (200, 300), top and left first, and gives it the
    // kind that decides whether its events are offered. The title is length-prefixed, and the
    // window is registered because it is the registry's windows these tests work with.
    WindowPtr Open(int16_t kind) {
        Rect bounds{100, 100, 200, 300};
        WindowPtr w = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), true, 0,
                                   InFrontOfAll(), true, 0);
        TbxSetWindowKind(w, kind);
        RegisterWindow(w, 1, kDocumentLayer);
        return w;
    }
    // Takes the vertical coordinate first, in the order of Point.
    static ToolboxEvent Click(int16_t v, int16_t h) {
        ToolboxEvent e{};
        e.kind = kMouseDown;
        e.where = Point{v, h};
        return e;
    }
};

TEST_F(EventMethodTest, OffersPaletteEventsOnly) {
    // Before a method is installed nothing is offered.
    ToolboxEvent click = Click(150, 150);
    EXPECT_FALSE(FilterEventForEventMethod(nullptr, &click, 0));
    ASSERT_TRUE(SetEventMethod(&RecordingMethod));
    // The same click at (150, 150) falls inside this window throughout. With kind 8 it is not
    // offered; changing only the kind to 5001 makes it so.
    WindowPtr document = Open(8);
    EXPECT_FALSE(FilterEventForEventMethod(nullptr, &click, 0));
    TbxSetWindowKind(document, 5001);
    EXPECT_TRUE(FilterEventForEventMethod(nullptr, &click, 0));
    // A click outside any window is not offered; engine codes always are.
    ToolboxEvent desk = Click(500, 700);
    EXPECT_FALSE(FilterEventForEventMethod(nullptr, &desk, 0));
    ToolboxEvent quit{};
    // The event has no position of its own, only zeros, and is offered all the same because its
    // kind is an engine code.
    quit.kind = kEventMethodQuit;
    EXPECT_TRUE(FilterEventForEventMethod(nullptr, &quit, 0));
    // Just the palette click and the quit code reached the method; the refused events left no
    // trace.
    EXPECT_EQ(gOffered, (std::vector<int16_t>{kMouseDown, kEventMethodQuit}));
}

TEST_F(EventMethodTest, InterruptKeyBecomesAQuestion) {
    MakeIdleTestProcesses(1);
    CurrentProcessNumber = 1;
    Open(8);
    SetEventMethod(&RecordingMethod);
    // Set as a capital while the key arrives as 'b', so the comparison ignores case.
    gEventMethod.interruptCharacter = 'B';
    ToolboxEvent key{};
    key.kind = kKeyDown;
    key.message = 'b';
    key.modifiers = kCommandKey;
    EXPECT_TRUE(FilterEventForEventMethod(nullptr, &key, 0));
    // The filter rewrites the caller's event in place. As a question it is offered although the
    // only window has kind 8.
    EXPECT_EQ(key.kind, kEventMethodQuestion);
    // Without the command key it is an ordinary key of a document window.
    key = ToolboxEvent{};
    // Starts from a blank event, because the filter changed the kind and the method wrote into the
    // message.
    key.kind = kKeyDown;
    key.message = 'b';
    EXPECT_FALSE(FilterEventForEventMethod(nullptr, &key, 0));
    // True comes from the 1 that RecordingMethod stores in the message. The second variant answers
    // false although a method is installed.
    EXPECT_TRUE(AskEventFilter19(0));
    EXPECT_FALSE(AskEventFilter19NoMethod(0));
    CurrentProcessNumber = 0;
}

TEST_F(EventMethodTest, NullMethodConsumesNothingAndQuitClears) {
    SetEventMethod(&RecordingMethod);
    SetEventCallbackData(7);
    // Removing the method returns false but leaves filtering switched on; the next offer, finding
    // no method, is what switches it off.
    EXPECT_FALSE(SetEventMethod(nullptr));
    EXPECT_TRUE(gEventMethod.filtering);
    // With no method an offered code is not consumed, and filtering stops.
    ToolboxEvent shortage{};
    shortage.kind = kEventMethodMemoryShortage;
    EXPECT_FALSE(FilterEventForEventMethod(nullptr, &shortage, 0));
    EXPECT_FALSE(gEventMethod.filtering);
    SetEventMethod(&RecordingMethod);
    // Clears the method, the callback data 7 and the filtering flag together. Nothing is recorded,
    // so the installed method does not see a quit sent this way.
    SendQuitEventToFilter();
    EXPECT_EQ(GetEventMethod(), nullptr);
    EXPECT_EQ(GetEventCallbackData(), 0);
    EXPECT_FALSE(gEventMethod.filtering);
    EXPECT_TRUE(gOffered.empty());
    // The memory-shortage code is offered once until an offer clears it.
    SetEventMethod(&RecordingMethod);
    // The second call adds nothing, since the first one is still pending.
    SendMemoryShortageEvent();
    SendMemoryShortageEvent();
    EXPECT_EQ(gOffered, std::vector<int16_t>{kEventMethodMemoryShortage});
}

TEST_F(EventMethodTest, NotificationQueuePostsAndTakesInOrder) {
    uint8_t record[kNotificationSize] = {};
    // The kind is the first two bytes of a record. One buffer is reused for kinds 2, 3 and 4, yet
    // 2 comes out first, so posting must copy the record.
    for (int16_t kind = 2; kind <= 4; ++kind) {
        std::memcpy(record, &kind, sizeof kind);
        PostNotification(record);
    }
    EXPECT_EQ(gNotifications.count, 3);
    // Posting takes the queue's lock and must give it back: owner 0 means nobody holds it.
    EXPECT_EQ(gNotifications.owner, 0);
    uint8_t taken[kNotificationSize];
    ASSERT_TRUE(TakeNotification(taken));
    int16_t kind;
    std::memcpy(&kind, taken, sizeof kind);
    EXPECT_EQ(kind, 2);
    // Empties the queue of the two records still in it, kinds 3 and 4.
    ProcessNotifications();
    EXPECT_EQ(gNotifications.count, 0);
    EXPECT_FALSE(TakeNotification(taken));
    PostNotification(record);
    // Releases the storage even with a record still queued, and zeroes both the count and the
    // handle.
    FreeNotificationQueue();
    EXPECT_EQ(gNotifications.count, 0);
    EXPECT_EQ(gNotifications.records, Handle(0));
}

TEST_F(EventMethodTest, ALockedNotificationQueueMakesOtherProcessesWait) {
    MakeIdleTestProcesses(1);
    // Locked from inside process 1, so the owner word holds that process's number.
    RunInTestProcess(1, [] { LockNotificationQueue(); });
    ASSERT_EQ(gNotifications.owner, 1);
    // Another process posting waits on the owner word, adding nothing.
    bool posted = false;
    // The lambda holds a reference to posted, which therefore has to outlive the launched
    // process's work.
    int16_t poster = LaunchTestProcess([&posted] {
        uint8_t record[kNotificationSize] = {5};
        PostNotification(record);
        posted = true;
    });
    // The condition can never become true, so this simply runs the five steps and gives the poster
    // every chance to go wrong.
    RunStepsUntil([] { return false; }, 5);
    EXPECT_FALSE(posted);
    EXPECT_EQ(gNotifications.count, 0);
    // 4 is the state in which the poster sits while it waits for the lock.
    EXPECT_EQ(GetProcessState(poster), 4);
    // Unlocked, the post goes through and frees the lock again.
    RunInTestProcess(1, [] { UnlockNotificationQueue(); });
    // The poster resumes by itself once the owner has unlocked the queue; it is not launched
    // again.
    ASSERT_TRUE(RunStepsUntil([&posted] { return posted; }));
    EXPECT_EQ(gNotifications.count, 1);
    EXPECT_EQ(gNotifications.owner, 0);
}

} // namespace
