// Dialog items, the item dialog's core, the window handler (dispatch, the
// modal loop and drags between items) and the registries, driven with small
// item kinds of the tests' own.
#include "engine/forms/items/DialogItems.h"
#include "engine/forms/looks/Looks.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const uint8_t kEmpty[1] = {0};

// An item that counts what happens to it and plays either side of a drag.
class ProbeItem : public DialogItem {
public:
    // A false return here makes Init give -1 and keeps the item out of the dialog's list, which
    // the failed-create test relies on.
    bool Create(const uint8_t*, const ItemStyle*) override { return !failCreate; }
    // Counted before the base does its work, so a test can tell exactly how many invalidations one
    // call such as SetBounds caused.
    void Invalidate() override {
        ++invalidations;
        DialogItem::Invalidate();
    }
    // Asked of the source when a drag begins. The kinds added here are what the handler later
    // matches against a target's answer; with an empty list nothing is offered, so no target can
    // match.
    void PrepareDrag(Point*, DragState* state) override {
        for (FourCharCode kind : offers) state->AddKind(kind);
        state->outline = bounds;
    }
    // Answers its fixed kind without looking at what is offered, so the matching has to happen in
    // the handler. The count shows how often the handler asked.
    FourCharCode AcceptDrag(Point, DialogItem*, Handle, DragState*) override {
        ++acceptCalls;
        return accepts;
    }
    // Toggles rather than sets, so the highlight has to be called in pairs: one call on entering
    // and one at the end leave this false, and an unbalanced call shows up in the assertion.
    void HiliteDropTarget(DragState* state) override {
        highlighted = !highlighted;
        DialogItem::HiliteDropTarget(state);
    }
    // Hands out a fresh toolbox block and keeps no pointer to it. The three bytes carry no
    // terminator, so whoever reads them has to go by the length.
    bool GetDragData(FourCharCode, void** data, int32_t* length) override {
        Ptr block = TbxNewPtr(3);
        std::memcpy(block, "abc", 3);
        *data = block;
        *length = 3;
        return true;
    }
    int32_t ReceiveDrop(DialogItem*, Point point, void* data, int32_t length, FourCharCode kind) override {
        // Copies the bytes by length into a string, so the test can look at them after the drag,
        // whatever has become of the block by then.
        received = std::string(static_cast<char*>(data), length);
        receivedKind = kind;
        dropPoint = point;
        return 0;
    }
    // Stands for a click on the item. A non-zero endOnHit goes into the owner's endCode, which is
    // how an item ends the modal loop; zero counts the click and leaves the dialog running.
    bool Hit(Point, uint16_t) override {
        ++hits;
        if (endOnHit && owner) owner->endCode = endOnHit;
        return true;
    }
    bool failCreate = false;
    int invalidations = 0;
    int acceptCalls = 0;
    int hits = 0;
    int32_t endOnHit = 0;
    bool highlighted = false;
    std::vector<FourCharCode> offers;
    // Rejecting is the default, so a probe takes part in a drag as a target once a test gives it a
    // kind.
    FourCharCode accepts = kRejectDrop;
    std::string received;
    FourCharCode receivedKind = 0;
    Point dropPoint{};
};

// A dialog that notes the operations the handler calls.
class ProbeDialog : public ItemDialog {
public:
    void Update() override {
        calls.push_back("Update");
        ItemDialog::Update();
    }
    void KeyDown(const ToolboxEvent* event) override {
        // The character sits in the low byte of the message, so a press of 'k' is noted as
        // "KeyDown 107".
        calls.push_back("KeyDown " + std::to_string(event->message & 0xFF));
        ItemDialog::KeyDown(event);
    }
    // Unlike the other overrides this one does not call the base, so activation events leave a
    // note here and have no further effect on the dialog.
    void ActivateWindow(bool active) override { calls.push_back(active ? "Activate" : "Deactivate"); }
    void MouseDown(const ToolboxEvent* event) override {
        calls.push_back("MouseDown");
        ItemDialog::MouseDown(event);
    }
    std::vector<std::string> calls;
};

class DialogItems : public ::testing::Test {
protected:
    void SetUp() override {
        // A manual clock keeps tick-dependent behaviour the same from run to run, and the queue is
        // emptied so that events left by an earlier test cannot reach this one.
        ClockUseManual(500);
        EventQueueReset();
        Rect frame{60, 60, 260, 360};
        window = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1D"), true, 0, InFrontOfAll(),
                              true, 0);
        TbxSetPort(window);
        dialog = new ProbeDialog();
        // The window has to exist first. The tests take the dialog's windowHandler for granted
        // after this call.
        dialog->OpenInWindow(window);
    }
    void TearDown() override {
        // The dialog goes while its window still exists. The responder is cleared as well, because
        // tests register one that lives on their own stack.
        delete dialog;
        TbxDisposeWindow(window);
        EventQueueReset();
        win32::SetDialogResponder(nullptr);
    }
    // Items are numbered in the order they are added, starting at 1. The tests do not delete what
    // this returns, in contrast to an item whose Init failed.
    ProbeItem* Add(Rect bounds, bool enabled = true) {
        auto* item = new ProbeItem();
        // An EXPECT is needed here: the ASSERT macros return without a value, which does not
        // compile in a function that returns a pointer.
        EXPECT_GE(item->Init(dialog, &bounds, enabled, kEmpty, nullptr, -1), 0);
        return item;
    }
    Point Global(Point local) {
        TbxSetPort(window);
        TbxLocalToGlobal(&local);
        return local;
    }

    WindowPtr window = nullptr;
    ProbeDialog* dialog = nullptr;
};

TEST_F(DialogItems, FrameBoundsAndContainment) {
    ProbeItem* item = Add(Rect{20, 30, 60, 130});
    ProbeItem* bar = Add(Rect{20, 130, 60, 146});
    Rect frame;
    item->GetFrameRect(&frame);
    // The frame lies 5 pixels outside the bounds: 20 - 5 = 15 at the top and 130 + 5 = 135 at the
    // right.
    EXPECT_EQ(frame.top, 15);
    EXPECT_EQ(frame.right, 135);
    // One item serves as both bars. The bottom is expected to grow by 21, though the bar is 40
    // high, so the room left for a bar does not follow from that bar's own height.
    item->AttachVerticalScrollBar(bar);
    item->AttachHorizontalScrollBar(bar);
    item->GetFrameRect(&frame);
    EXPECT_EQ(frame.top, 20 - 5);
    EXPECT_EQ(frame.left, 30 - 5);
    EXPECT_EQ(frame.bottom, 60 + 21);
    EXPECT_EQ(frame.right, 130 + 21);

    struct Case {
        bool enabled, available, inside;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    // The same item passes through all four states. A point inside its bounds counts as contained
    // when the item is both enabled and available; with either missing, ItemAt must not return it.
    for (const Case& c : cases) {
        item->SetEnabled(c.enabled, false);
        item->SetAvailable(c.available);
        EXPECT_EQ(item->ContainsPoint(Point{40, 50}), c.inside) << c.enabled << c.available;
        EXPECT_EQ(dialog->ItemAt(Point{40, 50}) == item, c.inside) << "clicks pass through to what lies below";
        EXPECT_EQ(item->CanBecomeCurrent(), false) << "the base item takes no focus";
    }

    // Earlier steps may have invalidated the item already, so the checks compare with the count at
    // this point instead of a fixed number.
    int before = item->invalidations;
    // The argument points at the item's own bounds, so the comparison with the old rectangle must
    // come before anything is overwritten.
    item->SetBounds(&item->bounds, true);
    EXPECT_EQ(item->invalidations, before) << "the same rectangle invalidates nothing";
    // The bottom, 40, lies above the top, 50. The height must come out as 0 and not as -10.
    Rect upsideDown{50, 30, 40, 130};
    item->SetBounds(&upsideDown, true);
    EXPECT_EQ(item->bounds.bottom - item->bounds.top, 0);
    EXPECT_EQ(item->invalidations, before + 2) << "the old place and the new";

    int16_t font, size;
    uint8_t face;
    item->SetTextStyle(3, 14, 2);
    item->GetTextStyle(&font, &size, &face);
    EXPECT_EQ(font + size + face, 3 + 14 + 2);
}

TEST_F(DialogItems, FramesAndFocusRingsAreDrawnByLookThree) {
    ProbeItem* item = Add(Rect{20, 30, 60, 130});
    // The base item refuses focus, so without this SetCurrentItem would fail and no ring would be
    // drawn.
    item->acceptsFocus = 1;
    item->SetFrameKind(kLookFrame);
    ASSERT_TRUE(dialog->SetCurrentItem(item));
    // Look calls add up in a shared record, so it is emptied before each Draw whose calls are
    // counted.
    ClearLookCalls();
    item->Draw();
    ASSERT_EQ(LookCallCount(3), 2) << "the frame, then the focus ring";
    // The ring is drawn after the frame, so the last message recorded for look 3 is the ring's.
    const LookMessage& ring = LastLookMessage(3);
    EXPECT_EQ(ring.message, 3);
    EXPECT_EQ(ring.part, 8);
    EXPECT_EQ(ring.flags, 0x0A);
    EXPECT_EQ(ring.rect.top, 19) << "one pixel outside the bounds";
    EXPECT_EQ(ring.rect.right, 131);
    dialog->SetCurrentItem(nullptr);
    ClearLookCalls();
    item->Draw();
    EXPECT_EQ(LookCallCount(3), 1) << "no ring once the item is no longer current";
    EXPECT_EQ(LastLookMessage(3).variant, 4) << "the sunken entry frame";
    // The frame sits one pixel inside the bounds, 20 + 1 = 21, where the focus ring sat one pixel
    // outside at 19.
    EXPECT_EQ(LastLookMessage(3).rect.top, 21);
    EXPECT_EQ(LastLookMessage(3).foreColorCode, 1000);
    // The record is not part of the fixture, so it is emptied here and the next test does not
    // start with these calls.
    ClearLookCalls();
}

TEST_F(DialogItems, FailedCreateAddsNothingAndTheBaseRefusesDrops) {
    auto* item = new ProbeItem();
    item->failCreate = true;
    Rect r{0, 0, 10, 10};
    int32_t count = dialog->CountItems();
    // Init reports the failed Create as -1 and the dialog does not take the item over, so the test
    // still owns it and deletes it below.
    EXPECT_EQ(item->Init(dialog, &r, true, kEmpty, nullptr, -1), -1);
    EXPECT_EQ(dialog->CountItems(), count);
    delete item;

    // Constructed but not initialised: it has no owner and no place in a list, so these are the
    // values a caller meets before Init.
    DialogItem plain;
    void* data = &plain;
    int32_t length = 5;
    EXPECT_EQ(plain.AcceptDrag(Point{0, 0}, &plain, 0, nullptr), kRejectDrop);
    EXPECT_FALSE(plain.GetDragData(kDragText, &data, &length));
    EXPECT_EQ(plain.GetValue(), -1);
    EXPECT_EQ(plain.GetCommand(), 0);
    EXPECT_EQ(plain.index, -1);
    EXPECT_EQ(plain.typeCode, MakeFourCharCode("none"));
    EXPECT_EQ(plain.styleA, -1);
}

TEST_F(DialogItems, RegistriesLiveFromStartToEnd) {
    // The metrics and both registries exist from this call until DisposeDialogItemFactories, so
    // creating a dialog by code has to happen between the two.
    RegisterDialogItemFactories();
    ASSERT_NE(DialogMetrics(), nullptr);
    EXPECT_EQ(DialogMetrics()->margin, 10);
    EXPECT_EQ(DialogMetrics()->second, 20);
    EXPECT_EQ(DialogMetrics()->third, 90);
    EXPECT_EQ(CreateItemDialogByCode(MakeFourCharCode("zzzz"), window), nullptr) << "an unknown code";
    EXPECT_EQ(CreateItemDialogByCode(MakeFourCharCode("stdw"), nullptr), nullptr) << "no window";
    Rect frame{300, 60, 400, 260};
    WindowPtr other = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1O"), true, 0,
                                   InFrontOfAll(), true, 0);
    // A plain dialog reads the engine's empty item list 0.
    const int16_t engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(engineFile, 0);
    ItemDialog* made = CreateItemDialogByCode(MakeFourCharCode("stdw"), other);
    // The file has to be open only while the dialog reads its list; the dialog is used and deleted
    // after the file is closed.
    TbxCloseResFile(engineFile);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->window, other);
    // The window's reference value holds the dialog's address, which gives a way from a window
    // back to its dialog.
    EXPECT_EQ(TbxGetWRefCon(other), reinterpret_cast<intptr_t>(made));
    EXPECT_NE(made->windowHandler, nullptr);
    // Deleted before its window is disposed. The call after it shows that null is accepted too.
    DeleteObjectIfSet(made);
    DeleteObjectIfSet(nullptr);
    TbxDisposeWindow(other);

    // A registry of its own, apart from the engine's. It stores plain pointers, so the addresses
    // of two ints will do in place of maker routines.
    TypeCodeRegistry registry;
    int first = 1, second = 2;
    void* found = nullptr;
    registry.Register(MakeFourCharCode("vScr"), &first);
    registry.Register(MakeFourCharCode("hScr"), &first);
    registry.Register(MakeFourCharCode("vScr"), &second);
    EXPECT_TRUE(registry.Lookup(MakeFourCharCode("vScr"), &found));
    EXPECT_EQ(found, &first) << "the first registration wins";
    EXPECT_FALSE(registry.Lookup(MakeFourCharCode("none"), &found));
    // The lookup before this left the address of first in found; a failed lookup has to clear it,
    // so a caller cannot go on with a stale pointer.
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(AddItemOfKind(dialog, MakeFourCharCode("nope"), &frame, true, nullptr, nullptr), 0)
        << "a code no kind answers makes no item";

    // The fixture's dialog is still open and is deleted in TearDown, so its destructor has to
    // manage without the registries. After this call creation by code gives null even for a known
    // code and a valid window.
    DisposeDialogItemFactories();
    EXPECT_EQ(DialogMetrics(), nullptr);
    EXPECT_EQ(ItemKindRegistry(), nullptr);
    EXPECT_EQ(CreateItemDialogByCode(MakeFourCharCode("stdw"), window), nullptr);
}

TEST_F(DialogItems, DragsGoToTheItemThatAcceptsAnOfferedKind) {
    ProbeItem* source = Add(Rect{10, 10, 40, 100});
    ProbeItem* wrongKind = Add(Rect{60, 10, 100, 100});
    ProbeItem* target = Add(Rect{60, 150, 100, 280});
    source->offers = {kDragText};
    wrongKind->accepts = kDragFieldRef;
    target->accepts = kDragText;
    WindowHandler* handler = dialog->windowHandler;
    Point start{20, 20};
    // Starts the drag state, collects the source's kinds and marks both the handler and the dialog
    // as tracking. EndDrag has to undo all of it, which the last three checks confirm.
    handler->BeginDrag(&start, source);
    EXPECT_EQ(dialog->tracking, 1);
    EXPECT_EQ(handler->trackingDepth, 1);

    Point onWrong{80, 50};
    // The point is inside wrongKind, so it is asked and answers kDragFieldRef. The source offered
    // kDragText alone, so the handler leaves the target empty.
    handler->TrackDrag(&onWrong);
    EXPECT_EQ(wrongKind->acceptCalls, 1);
    EXPECT_FALSE(wrongKind->highlighted) << "the kind it takes is not offered";
    EXPECT_EQ(handler->dragState->target, nullptr);

    // Both points lie in the target's bounds, 60 to 100 down and 150 to 280 across. They differ so
    // that the drop can be traced to the later one, at 210.
    Point onTarget{80, 200}, stillOnTarget{85, 210};
    handler->TrackDrag(&onTarget);
    handler->TrackDrag(&stillOnTarget);
    EXPECT_EQ(target->acceptCalls, 1) << "moving inside the accepted region asks nothing again";
    EXPECT_TRUE(target->highlighted);

    // Released outside the window: the drop happens at the last point inside.
    Point outside{150, 900};
    // The window is 300 pixels wide, so 900 is far outside it. The drop still goes to the target
    // last tracked, with the last point inside, whose horizontal value is 210.
    handler->EndDrag(&outside);
    EXPECT_EQ(target->received, "abc");
    EXPECT_EQ(target->receivedKind, kDragText);
    EXPECT_EQ(target->dropPoint.h, 210);
    EXPECT_FALSE(target->highlighted) << "unhighlighted at the end";
    EXPECT_EQ(handler->trackingDepth, 0);
    EXPECT_EQ(handler->dragState, nullptr);
    EXPECT_EQ(dialog->tracking, 0);
}

TEST_F(DialogItems, EventsReachOnlyTheirOwnDialog) {
    WindowHandler* handler = dialog->windowHandler;
    Rect frame{300, 60, 400, 260};
    WindowPtr other = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1O"), true, 0,
                                   InFrontOfAll(), true, 0);
    EXPECT_EQ(handler->ResponderForWindow(other), nullptr);
    EXPECT_EQ(handler->ResponderForWindow(window), dialog);
    // Update and activate events name their window by a reference in the message field, and
    // WindowOfEvent reads it from there.
    ToolboxEvent update{kUpdateEvent, TbxWindowReference(other), 0, Point{0, 0}, 0};
    ToolboxEvent activate{kActivateEvent, TbxWindowReference(other), 0, Point{0, 0}, 1};
    // Both events resolve to no responder, so DispatchEvent is called with null and has to cope
    // with that.
    for (const ToolboxEvent& e : {update, activate}) handler->DispatchEvent(&e, handler->ResponderForWindow(WindowOfEvent(&e)));
    EXPECT_TRUE(dialog->calls.empty());
    // A content click in another window brings it to the front, and nothing else.
    TbxSelectWindow(window);
    Point inOther{350, 150};
    // A click carries no window reference, so the window has to be found from the point: 350 down
    // and 150 across is inside the other window and below this one.
    ToolboxEvent click{kMouseDown, 0, 0, inOther, 0};
    handler->DispatchEvent(&click, handler->ResponderForWindow(WindowOfEvent(&click)));
    EXPECT_EQ(TbxFrontWindow(), other);
    EXPECT_TRUE(dialog->calls.empty());

    // A command key that no menu takes goes to the dialog as a key.
    ToolboxEvent key{kKeyDown, 'k', 0, Point{0, 0}, kCommandKey};
    handler->DispatchEvent(&key, dialog);
    ToolboxEvent mine{kUpdateEvent, TbxWindowReference(window), 0, Point{0, 0}, 0};
    handler->DispatchEvent(&mine, handler->ResponderForWindow(WindowOfEvent(&mine)));
    // The whole list is compared, so it also shows that none of the other window's events left a
    // trace.
    EXPECT_EQ(dialog->calls, (std::vector<std::string>{"KeyDown 107", "Update"}));
    TbxDisposeWindow(other);
}

TEST_F(DialogItems, ZoomingOutAndBackIn) {
    // A copy and not a reference, because zooming changes the port rectangle that it is compared
    // with afterwards.
    const Rect before = window->portRect;
    TbxZoomWindow(window, kInZoomOut, false);
    Rect screen = TbxScreenBounds();
    // Zoomed out, the content is 8 pixels narrower than the screen.
    EXPECT_EQ(window->portRect.right - window->portRect.left, screen.right - screen.left - 8);
    TbxZoomWindow(window, kInZoomIn, false);
    EXPECT_EQ(window->portRect.right, before.right);
    EXPECT_EQ(window->portRect.bottom, before.bottom);
    TbxZoomWindow(window, kInZoomIn, false);
    EXPECT_EQ(window->portRect.bottom, before.bottom) << "zooming in twice changes nothing";
}

// Answers each dialog with the given item number; counts the asks.
class ItemResponder : public win32::DialogResponder {
public:
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        ++asks;
        // The description is copied, so a test can look at it after the loop has ended. The hook
        // runs before the answer is returned, so what it changes is already in place when the loop
        // goes on.
        seen = *dialog;
        if (onAsk) onAsk();
        return answer;
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::string answer;
    int asks = 0;
    win32::EngineDialog seen;
    std::function<void()> onAsk;
};

class ModalLoop : public DialogItems {
protected:
    // The loop runs on the test's stack with process 1's record current, so
    // its waits read the toolbox queue the responder's clicks go to.
    void SetUp() override {
        // The window and dialog come first, then the process. TearDown goes the other way,
        // clearing the process records before the dialog is deleted.
        DialogItems::SetUp();
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
    }
    void TearDown() override {
        ClearTestProcesses();
        DialogItems::TearDown();
    }
    int32_t Run() { return RunOwnerModalLoop(dialog); }
};

TEST_F(ModalLoop, TheResponderPlaysTheUser) {
    ProbeItem* plain = Add(Rect{10, 10, 30, 80});
    ProbeItem* ender = Add(Rect{40, 10, 60, 80});
    ender->endOnHit = 7;
    // With nobody to answer, the loop must return instead of waiting for ever.
    EXPECT_EQ(Run(), 1) << "no responder: the dialog ends as cancelled";

    // The result of a run is kept in endCode, so it is cleared before each new run; otherwise an
    // old code could pass for the new result.
    dialog->endCode = 0;
    ItemResponder responder;
    win32::SetDialogResponder(&responder);
    // An answer is an item number written as text. The ender was added second, so it is "2".
    responder.answer = "2";
    EXPECT_EQ(Run(), 7) << "item 2's own click path ends the dialog";
    EXPECT_EQ(ender->hits, 1);
    EXPECT_EQ(plain->hits, 0);
    EXPECT_EQ(responder.seen.enabled.at("2"), true);
    // The responder sees each item's value under its number; -1 is what the base item gives for
    // GetValue.
    EXPECT_EQ(responder.seen.numbers.at("1"), -1);

    dialog->endCode = 0;
    responder.answer = "";
    EXPECT_EQ(Run(), 1) << "an empty answer is Escape";

    // A process asked to stop ends the loop with its stop flag.
    dialog->endCode = 0;
    responder.answer = "1";
    // Item 1 does not end the dialog when hit, so the 5 can come only from the stop flag set while
    // the loop is asking.
    responder.onAsk = [] { CurrentProcessRecord()->abort = 5; };
    EXPECT_EQ(Run(), 5);
    // The record outlives the run, so a flag left set would stop the next run as well.
    CurrentProcessRecord()->abort = 0;

    // Answers that never end the dialog are given up on.
    dialog->endCode = 0;
    // Without this the hook would set the stop flag again. Item 1 is now hit on each ask with
    // endOnHit at 0, so the loop has to give up by itself, after 65 asks, with the cancel code 1.
    responder.onAsk = nullptr;
    responder.asks = 0;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(responder.asks, 65);
}

TEST_F(DialogItems, PostedMessagesArriveOnceAndForgedOnesNever) {
    class Taker : public EventResponder {
    public:
        bool HandleMessage(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override {
            got.push_back({a, b, c, d});
            return true;
        }
        std::vector<std::vector<intptr_t>> got;
    };
    Taker taker;
    auto* gone = new Taker();
    ASSERT_TRUE(PostResponderMessage(&taker, 1, 2, 3, 4));
    ASSERT_TRUE(PostResponderMessage(gone, 5, 6, 7, 8));
    delete gone; // its message must not reach freed memory
    // Deleting the receiver does not take its message off the count; that happens when the message
    // is dispatched.
    EXPECT_EQ(PendingResponderMessages(), 2);
    WindowHandler* handler = dialog->windowHandler;
    // The message field holds an id that PostResponderMessage did not hand out. It has to be
    // looked up among the pending ones and must not be used as an address.
    ToolboxEvent forged{kResponderMessageEvent, 0xDEADBEEFu, 0, Point{0, 0}, 0};
    handler->DispatchEvent(&forged, nullptr);
    EXPECT_EQ(PendingResponderMessages(), 2) << "an unknown id frees nothing";
    // The loop after this drains the queue, with a mask of -1 that lets all event kinds through.
    // Both posted messages are dispatched and leave the pending count, but only the living taker
    // receives one.
    ToolboxEvent event{};
    while (EventQueueTake(-1, &event, true)) handler->DispatchEvent(&event, nullptr);
    ASSERT_EQ(taker.got.size(), 1u);
    // The first two values change places on the way: posted as 1, 2, 3, 4, they reach
    // HandleMessage as 2, 1, 3, 4.
    EXPECT_EQ(taker.got[0], (std::vector<intptr_t>{2, 1, 3, 4}));
    EXPECT_EQ(PendingResponderMessages(), 0);
}

} // namespace
