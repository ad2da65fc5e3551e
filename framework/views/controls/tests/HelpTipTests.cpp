// The tip manager (its flag, and the tip request it hands to the engine
// with the pane's screen rectangle) and the hover state machine of a command
// control on the manual tick clock.
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/tests/EngineDouble.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/ViewsGlobals.h"
#include "framework/views/controls/HelpTips.h"
#include "framework/views/controls/tests/ControlFixture.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/TickClock.h"
#include "platform/win32/Input.h"

#include <array>
#include <string>

namespace {

// Drives tip sending and hover behaviour through Google Test fixtures, without a real engine or a
// real clock. The base fixture routes the host bridge into an engine double, whose handler copies
// every tip request into the fixture for the tests to compare. A derived fixture adds a window, a
// command host and one control, then feeds it mouse events, clock ticks and idle passes. The tip
// manager's flag is shared through the views globals, so tests set it before the mouse enters:
// clear means show at once, set means wait first.
class HelpTips : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        InitHostBridge(EngineDouble::Entry);
        // Rectangle and text are copied while the request is being handled, so the checks never
        // read the sender's storage after the call has returned.
        engine.On(kSelShowToolTip, [this](EngineCallbackBlock& b) {
            auto* rect = static_cast<const int16_t*>(b.long1.GetPointer());
            shownRect = {rect[0], rect[1], rect[2], rect[3]};
            const uint8_t* text = b.alphaValue;
            // The text has its length in byte 0 and its characters from byte 1: "Save (Ctrl+S)"
            // arrives as 13 followed by 13 characters.
            shownText.assign(reinterpret_cast<const char*>(text + 1), text[0]);
            ++shown;
        });
    }
    void TearDown() override {
        DisposeHostBridge();
        // The engine double is a member of this fixture and dies with it, so the global callback
        // must not outlive the test.
        GetFoundationGlobals().engineCallback = nullptr;
        HostBridge::RegisterResourceEntries(nullptr);
        ViewFixture::TearDown();
    }

    EngineDouble engine;
    // Kept in the order sent: top, left, bottom, right.
    std::array<int16_t, 4> shownRect{};
    std::string shownText;
    // Counts requests, so a tip shown anew can be told from one that merely stays up.
    int shown = 0;
};

TEST_F(HelpTips, TheTipCarriesTheTextAndThePanesScreenRectangle) {
    WindowView* window = OpenWindow(200, 120);
    RectShape frame(30, 20, 60, 24);
    auto* pane = new Pane(window, &frame);
    TipManager manager;
    UnicodeString255 text("Save (Ctrl+S)");
    manager.ShowTip(&text, pane, nullptr);
    ASSERT_EQ(shown, 1);
    int32_t h, v;
    // The expected rectangle is worked out from the pane's own screen position, so the test holds
    // wherever the window opens.
    pane->GetScreenLocation(&h, &v);
    EXPECT_EQ(shownRect, (std::array<int16_t, 4>{int16_t(v), int16_t(h), int16_t(v + 24), int16_t(h + 60)}));
    EXPECT_EQ(h, window->locationH + 30);
    EXPECT_EQ(shownText, "Save (Ctrl+S)");
    EXPECT_EQ(engine.Last(kSelShowToolTip).in.long2.Get(), 0);
    // A point is given in the pane's coordinates and sent on the screen.
    PointShape at(5, 7);
    manager.ShowTip(&text, pane, &at);
    const EngineCallbackBlock& block = engine.Last(kSelShowToolTip).in;
    // With a point given, the request is tagged and carries horizontal before vertical, the
    // reverse of the rectangle's order: (5, 7) becomes h + 5 and v + 7.
    EXPECT_EQ(block.long2.Get(), int32_t(MakeFourCharCode("WHER")));
    EXPECT_EQ(block.long3.Get(), h + 5);
    EXPECT_EQ(block.long4, v + 7);
}

TEST_F(HelpTips, TheFlagStartsClearAndTheManagerIsTheViewsOne) {
    TipManager manager;
    EXPECT_EQ(manager.GetTipFlag(), 0);
    manager.SetTipFlag(1);
    EXPECT_EQ(manager.GetTipFlag(), 1);
    // Constructing a manager does not register it; the global getter stays null until the views
    // globals are given one.
    EXPECT_EQ(GetTipManager(), nullptr);
    GetViewsGlobals().tipManager = new TipManager;
    EXPECT_EQ(GetTipManager(), GetViewsGlobals().tipManager);
    // Without a bridge nothing is sent and nothing breaks.
    DisposeHostBridge();
    UnicodeString255 text("Save");
    RectShape frame(0, 0, 10, 10);
    Pane pane(nullptr, &frame);
    GetTipManager()->ShowTip(&text, &pane, nullptr);
    EXPECT_EQ(shown, 0);
}

class HoverTips : public HelpTips {
protected:
    void SetUp() override {
        HelpTips::SetUp();
        GetViewsGlobals().tipManager = new TipManager;
        window = OpenWindow(300, 120);
        host = new CommandHost(window);
        host->Add(7, "Save");
        control = new SampleControl(host, 7, 40, 30);
        // The cursor starts inside the control, because idle passes compare its position with the
        // control's rectangle.
        PointAt(5, 5);
    }
    // The mouse at a point of the control's.
    void PointAt(int32_t h, int32_t v) {
        int32_t left, top;
        control->GetScreenLocation(&left, &top);
        win32::SetCursorPosition(left + h, top + v);
    }
    void Enter() {
        EventRecord event;
        control->MouseEntered(&event);
    }
    void Move() {
        EventRecord event;
        control->MouseMovedWithin(&event);
    }
    void Leave() {
        EventRecord event;
        control->MouseExited(&event);
    }
    // The argument is the busy state; a pass made with true shows no tip.
    void IdlePass() { window->PropagateIdle(false); }
    TipManager* Tips() { return GetTipManager(); }

    WindowView* window = nullptr;
    CommandHost* host = nullptr;
    SampleControl* control = nullptr;
};

TEST_F(HoverTips, AfterATipWentAwayTheNextShowsAtTheFirstIdlePass) {
    // A clear flag skips the wait, so the clock is never advanced in this test.
    Tips()->SetTipFlag(0);
    Enter();
    EXPECT_EQ(control->tipState, kTipArmed);
    IdlePass();
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(control->tipState, kTipShown);
    EXPECT_EQ(shownText, "Save");
    int32_t h, v;
    control->GetScreenLocation(&h, &v);
    EXPECT_EQ(shownRect, (std::array<int16_t, 4>{int16_t(v), int16_t(h), int16_t(v + 20), int16_t(h + 60)}));
    // The host is asked for permission once for the one tip shown.
    EXPECT_EQ(host->tipQuestions, 1);
}

TEST_F(HoverTips, AfterTheUserActedTheTipWaitsForThirtyTicksOfRest) {
    Tips()->SetTipFlag(1);
    Enter();
    IdlePass();
    ClockAdvanceTicks(29);
    IdlePass();
    EXPECT_EQ(shown, 0);
    // Moving starts the wait again.
    Move();
    // 58 ticks have passed since entering but only 29 since the move, so the tip is still held
    // back; one more tick makes 30.
    ClockAdvanceTicks(29);
    IdlePass();
    EXPECT_EQ(shown, 0);
    ClockAdvanceTicks(1);
    IdlePass();
    EXPECT_EQ(shown, 1);
    // Moving within a shown tip changes nothing.
    Move();
    IdlePass();
    EXPECT_EQ(control->tipState, kTipShown);
    EXPECT_EQ(shown, 1);
}

TEST_F(HoverTips, AShownTipGoesWhenTheMouseLeavesOrAfterTenDelays) {
    Tips()->SetTipFlag(1);
    Enter();
    ClockAdvanceTicks(30);
    IdlePass();
    ASSERT_EQ(control->tipState, kTipShown);
    // Outside the rectangle (tested on idle passes): gone, flag cleared.
    PointAt(61, 5);
    IdlePass();
    EXPECT_EQ(control->tipState, kTipIdle);
    EXPECT_EQ(Tips()->GetTipFlag(), 0);
    // Leaving clears it too.
    PointAt(5, 5);
    Enter();
    IdlePass();
    ASSERT_EQ(shown, 2);
    // Set by hand because showing without a wait left the flag clear; otherwise the clearing by
    // Leave could not be seen.
    Tips()->SetTipFlag(1);
    Leave();
    EXPECT_EQ(control->tipState, kTipIdle);
    EXPECT_EQ(Tips()->GetTipFlag(), 0);
    // Resting on past 300 ticks since the wait began spends the tip until
    // the mouse leaves and comes back.
    Enter();
    IdlePass();
    ASSERT_EQ(shown, 3);
    // With the flag clear the wait counts as already 30 ticks old on entering, so 270 more reach
    // exactly 300 and the tip stays; tick 301 spends it.
    ClockAdvanceTicks(270);
    IdlePass();
    EXPECT_EQ(control->tipState, kTipShown);
    ClockAdvanceTicks(1);
    IdlePass();
    EXPECT_EQ(control->tipState, kTipSpent);
    ClockAdvanceTicks(100);
    IdlePass();
    Move();
    IdlePass();
    EXPECT_EQ(shown, 3);
    Leave();
    Enter();
    IdlePass();
    EXPECT_EQ(shown, 4);
}

TEST_F(HoverTips, AClickEndsTheTipForTheRestOfTheHover) {
    Enter();
    IdlePass();
    ASSERT_EQ(shown, 1);
    EventRecord press = Press(5, 5);
    control->HandleMouseDown(&press);
    EXPECT_EQ(control->tipState, kTipSpent);
    // 60 ticks is twice the delay, so a tip that was merely waiting would have shown by now.
    ClockAdvanceTicks(60);
    IdlePass();
    EXPECT_EQ(shown, 1);
    // A click before the tip showed spends it as well.
    Leave();
    // Set after Leave, since leaving can clear the flag.
    Tips()->SetTipFlag(1);
    Enter();
    control->HandleMouseDown(&press);
    ClockAdvanceTicks(60);
    IdlePass();
    EXPECT_EQ(shown, 1);
}

TEST_F(HoverTips, TheTextIsTheTitleAndTheBindingsText) {
    host->bindings.push_back(new KeyBinding(7, 'S', false, false, false, 0));
    Enter();
    IdlePass();
    EXPECT_EQ(shownText, "Save (S)");
    // An empty title without a binding shows nothing.
    host->Add(8, "");
    control->BindCommand(8);
    Leave();
    Enter();
    IdlePass();
    EXPECT_EQ(shown, 1);
    // Nothing was sent, so the control stays armed instead of counting the tip as shown.
    EXPECT_EQ(control->tipState, kTipArmed);
}

TEST_F(HoverTips, NoTipWhenRefusedBusyUnboundOrDisabled) {
    struct Case {
        const char* name;
        bool allow, busy;
        int32_t commandId;
        bool tips;
    } cases[] = {{"refused", false, false, 7, true},
                 {"busy", true, true, 7, true},
                 {"unbound", true, false, 0, true},
                 {"tips off", true, false, 7, false}};
    // Each row spoils one condition of an otherwise tip-worthy hover. The flag is cleared before
    // entering, so a missing tip comes from the refusal and not from the delay.
    for (const Case& c : cases) {
        host->allowTips = c.allow;
        control->BindCommand(c.commandId);
        control->EnableTips(c.tips);
        EXPECT_EQ(control->TipsEnabled(), c.tips);
        Tips()->SetTipFlag(0);
        Enter();
        window->PropagateIdle(c.busy);
        EXPECT_EQ(shown, 0) << c.name;
        Leave();
        EventRecord press = Press(5, 5);
        control->HandleMouseDown(&press);
        // A click spends the hover only while tips are enabled; the disabled state is not
        // overwritten by it.
        EXPECT_EQ(control->tipState, c.tips ? kTipSpent : kTipsDisabled) << c.name;
        Leave();
    }
    // With all conditions restored the tip shows, so no refusal in the loop left a lasting effect.
    host->allowTips = true;
    control->BindCommand(7);
    control->EnableTips(true);
    Enter();
    IdlePass();
    EXPECT_EQ(shown, 1);
}

} // namespace
