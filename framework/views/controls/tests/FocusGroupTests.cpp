// Focus groups in real window views: the messages panes send up their
// superviews, Tab through the window's key handling, activation and idle
// passes, listeners that leave while they are told, destroyed panes and
// groups shared between windows.
#include "framework/foundation/LinkedList.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/ViewsGlobals.h"
#include "framework/views/controls/FocusGroups.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/toolbox/Presentation.h"

#include <functional>
#include <utility>
#include <vector>

namespace {

using Change = std::pair<Pane*, Pane*>;

// A pane that can take the focus, logs the target changes it hears and the
// port that was current when a key reached it.
class FocusPane : public Pane {
public:
    // A member joins the group while it is being built, so the order of construction is the order
    // in which Tab visits the panes. Passing false gives a pane that can listen or take chained
    // keys without being offered the focus.
    FocusPane(View* superview, int32_t h, bool member = true) : Pane(superview, &frame_) {
        MoveTo(h, 10, false);
        SetSize(40, 20, false);
        if (member) SetFocusMember(true);
    }
    // The change is logged before onChange runs, so a callback that unsubscribes or deletes panes
    // cannot lose the entry.
    void TargetChanged(Pane* oldTarget, Pane* newTarget) override {
        heard.push_back({oldTarget, newTarget});
        if (onChange) onChange();
    }
    bool CanResignTarget() override { return canResign; }
    // The default answer of 1 means the key was not used, which lets Tab go on to the group. A
    // test sets 0 to have the pane use the key up.
    int32_t HandleKeyDown(void*) override {
        TbxGetPort(&portAtKey);
        ++keys;
        return keyAnswer;
    }
    void KeyReleased(void*) override {
        TbxGetPort(&portAtRelease);
        ++releases;
    }

    std::vector<Change> heard;
    std::function<void()> onChange;
    bool canResign = true;
    int32_t keyAnswer = 1;
    int keys = 0, releases = 0;
    GrafPtr portAtKey = nullptr, portAtRelease = nullptr;

private:
    // The base constructor gets this frame's address before the pane's own members exist, so the
    // frame is static.
    static inline RectShape frame_{0, 0, 40, 20};
};

KeyBinding TabKey(bool shift = false) { return KeyBinding(0, 9, false, false, shift, 0); }

// Opens one window with a content view and works on the window's own focus group. Panes are added
// to the content view, so their messages pass through a superview before they reach the window.
class FocusGroups : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        window = OpenWindow(300, 200);
        content = new View(window);
        group = window->GetFocusGroup();
    }
    FocusPane* Add(int32_t h, bool member = true) { return new FocusPane(content, h, member); }
    // Sends Tab through the window's key handling, as a real key would go. The answer is 0 when
    // the focus moved and 1 when it stayed where it was.
    int32_t Tab(bool shift = false) {
        KeyBinding key = TabKey(shift);
        return window->HandleKeyDown(&key);
    }

    WindowView* window = nullptr;
    View* content = nullptr;
    FocusGroup* group = nullptr;
};

TEST_F(FocusGroups, TabWithOneEnabledMemberTakesItAndThenKeepsIt) {
    FocusPane* only = Add(10);
    FocusPane* outsider = Add(60, false);
    ASSERT_EQ(group->target, nullptr);
    EXPECT_EQ(Tab(), 0);
    EXPECT_EQ(group->target, only);
    EXPECT_TRUE(only->isTarget);
    // Taking the focus also makes the pane's group the current one.
    EXPECT_EQ(FocusGroup::GetCurrentGroup(), group);
    // The walk wraps round to the same pane: nothing changed.
    EXPECT_EQ(Tab(), 1);
    EXPECT_EQ(group->target, only);
    EXPECT_FALSE(outsider->isTarget);
    EXPECT_EQ(only->GetTarget(), only);
    EXPECT_EQ(only->GetFocusGroup(), group);
}

TEST_F(FocusGroups, TabWalksTheMembersInJoiningOrderSkippingThoseThatRefuse) {
    FocusPane* a = Add(10);
    FocusPane* b = Add(60);
    FocusPane* c = Add(110);
    // A hidden pane stays a member but refuses the focus, so the walk has to step over it.
    b->SetVisible(false);
    std::vector<Pane*> visited;
    // Four presses go round the two willing panes twice. Shift is held on the second and fourth.
    for (int n = 0; n < 4; ++n) {
        // Shift does not turn the walk round.
        EXPECT_EQ(Tab(n % 2 == 1), 0);
        visited.push_back(group->target);
    }
    EXPECT_EQ(visited, (std::vector<Pane*>{a, c, a, c}));
    EXPECT_FALSE(a->isTarget);
    EXPECT_TRUE(c->isTarget);
    // A member that leaves the group is no longer offered the focus.
    a->SetFocusMember(false);
    // With a gone and b hidden, c is the only candidate left, so the walk comes back to it and
    // reports no change.
    EXPECT_EQ(Tab(), 1);
    EXPECT_EQ(group->target, c);
}

TEST_F(FocusGroups, ATargetThatRefusesToResignKeepsTheFocus) {
    FocusPane* a = Add(10);
    FocusPane* b = Add(60);
    ASSERT_TRUE(a->RequestTarget());
    // The old target is asked before anything moves, so one refusal blocks Tab, a request from
    // another pane and the group's own key handling alike.
    a->canResign = false;
    EXPECT_EQ(Tab(), 1);
    EXPECT_FALSE(b->RequestTarget());
    EXPECT_FALSE(b->isTarget);
    EXPECT_EQ(group->target, a);
    KeyBinding tab = TabKey();
    EXPECT_EQ(group->HandleKey(&tab, false), 1);
    EXPECT_EQ(group->target, a);
    a->canResign = true;
    EXPECT_TRUE(b->RequestTarget());
    EXPECT_EQ(group->target, b);
}

TEST_F(FocusGroups, RequestingTheFocusTellsListenersOfTheMoveAndTheResignation) {
    FocusPane* a = Add(10);
    FocusPane* b = Add(60);
    FocusPane* listener = Add(110, false);
    listener->ListenForTargetChanges(true);
    ASSERT_TRUE(a->RequestTarget());
    EXPECT_EQ(listener->heard, (std::vector<Change>{{nullptr, a}}));
    listener->heard.clear();
    // B's own -1990 finds it the target already: no third change.
    EXPECT_TRUE(b->RequestTarget());
    // The group already has b as its target when a is told to resign. The listener therefore hears
    // the move from a to b first, and the resignation of a after it.
    EXPECT_EQ(listener->heard, (std::vector<Change>{{a, b}, {a, nullptr}}));
    EXPECT_FALSE(a->isTarget);
    EXPECT_TRUE(b->isTarget);
    EXPECT_EQ(group->target, b);
    // Asking again while the target is refused without a word.
    listener->heard.clear();
    EXPECT_TRUE(b->RequestTarget());
    // A request from the pane that is the target already is answered with false and starts no
    // notification.
    EXPECT_EQ(group->HandleMessage(b, kMessageRequestTarget, 0), false);
    EXPECT_TRUE(listener->heard.empty());
}

TEST_F(FocusGroups, APaneThatMakesItselfTheTargetPushesTheOldOneOut) {
    FocusPane* a = Add(10);
    FocusPane* b = Add(60);
    FocusPane* listener = Add(110, false);
    listener->ListenForTargetChanges(true);
    a->RequestTarget();
    listener->heard.clear();
    // Clearing the current group shows that BecomeTarget sets it again by itself, without a
    // request to the group first.
    GetViewsGlobals().currentFocusGroup = nullptr;
    b->BecomeTarget();
    EXPECT_EQ(listener->heard, (std::vector<Change>{{a, b}, {a, nullptr}}));
    EXPECT_EQ(group->target, b);
    EXPECT_FALSE(a->isTarget);
    EXPECT_EQ(FocusGroup::GetCurrentGroup(), group);
    // Resigning by itself: one change to none, no resign asked back.
    listener->heard.clear();
    b->ResignTarget(nullptr);
    EXPECT_EQ(listener->heard, (std::vector<Change>{{b, nullptr}}));
    EXPECT_EQ(group->target, nullptr);
    // A resignation from a pane that is not the target changes nothing.
    listener->heard.clear();
    // The group compares the sender with its target, so a late resignation cannot take the focus
    // away from another pane.
    a->ResignTarget(nullptr);
    EXPECT_TRUE(listener->heard.empty());
}

TEST_F(FocusGroups, ListenersThatLeaveDuringANotificationGoWhenThePassEnds) {
    FocusPane* a = Add(10);
    FocusPane* first = Add(60, false);
    FocusPane* second = Add(110, false);
    FocusPane* third = Add(160, false);
    for (FocusPane* listener : {first, second, third}) listener->ListenForTargetChanges(true);
    // The first listener unsubscribes the second (later in the list) and
    // itself: the second is skipped, the first was already told.
    first->onChange = [&] {
        // Both removals are only noted in pendingRemovals while the pass runs, so the list being
        // walked keeps its links and its count of 3.
        second->ListenForTargetChanges(false);
        first->ListenForTargetChanges(false);
        EXPECT_EQ(group->listeners->GetCount(), 3);
    };
    a->RequestTarget();
    EXPECT_EQ(first->heard.size(), 1u);
    // A listener noted for removal is passed over even though it is still in the list.
    EXPECT_TRUE(second->heard.empty());
    EXPECT_EQ(third->heard.size(), 1u);
    // The end of the pass unlinks the two that left and empties the list of pending removals.
    EXPECT_EQ(group->listeners->GetCount(), 1);
    EXPECT_EQ(group->pendingRemovals->GetCount(), 0);
    // Outside a notification the listener goes at once.
    third->ListenForTargetChanges(false);
    EXPECT_EQ(group->listeners->GetCount(), 0);
    a->ResignTarget(nullptr);
    EXPECT_EQ(third->heard.size(), 1u);
}

TEST_F(FocusGroups, AListenerDestroyedDuringANotificationIsNotToldAgain) {
    FocusPane* a = Add(10);
    FocusPane* killer = Add(60, false);
    FocusPane* victim = Add(110, false);
    FocusPane* after = Add(160, false);
    for (FocusPane* listener : {killer, victim, after}) listener->ListenForTargetChanges(true);
    killer->onChange = [&] {
        // The killer hears the later resignation as well, so the callback must not delete the
        // victim twice.
        if (!victim) return;
        delete victim;
        victim = nullptr;
    };
    // The destroyed listener stays linked (never called) until the pass ends.
    a->RequestTarget();
    EXPECT_EQ(after->heard.size(), 1u);
    // Only the killer and the last listener remain once the pass has ended.
    EXPECT_EQ(group->listeners->GetCount(), 2);
    // A second notification walks the cleaned list and must reach both remaining listeners without
    // touching the destroyed one.
    a->ResignTarget(nullptr);
    EXPECT_EQ(after->heard.size(), 2u);
    EXPECT_EQ(killer->heard.size(), 2u);
}

TEST_F(FocusGroups, DeactivationResignsAndActivationGivesTheFocusToTheDefaultTarget) {
    FocusPane* a = Add(10);
    FocusPane* b = Add(60);
    FocusPane* listener = Add(110, false);
    listener->ListenForTargetChanges(true);
    b->MakeDefaultTarget();
    // The default target belongs to the group, so asking a different member gives the same pane.
    EXPECT_EQ(a->GetDefaultTarget(), b);
    a->RequestTarget();
    listener->heard.clear();
    window->ResignTarget(nullptr);
    // Deactivating the window reports the loss of a twice, unlike a pane that resigns by itself,
    // which is reported once.
    EXPECT_EQ(listener->heard, (std::vector<Change>{{a, nullptr}, {a, nullptr}}));
    EXPECT_EQ(group->target, nullptr);
    EXPECT_FALSE(a->isTarget);
    EXPECT_EQ(FocusGroup::GetCurrentGroup(), nullptr);
    listener->heard.clear();
    window->BecomeTarget();
    // The focus goes to the default target b and not back to a, which held it before the window
    // was deactivated.
    EXPECT_EQ(listener->heard, (std::vector<Change>{{nullptr, b}}));
    EXPECT_EQ(group->target, b);
    EXPECT_TRUE(b->isTarget);
    EXPECT_EQ(FocusGroup::GetCurrentGroup(), group);
}

TEST_F(FocusGroups, AnIdlePassGivesTheFocusToTheFirstMemberThatAccepts) {
    FocusPane* hidden = Add(10);
    FocusPane* shown = Add(60);
    hidden->SetVisible(false);
    // A pass with true hands out no focus, so the target stays empty until the pass with false.
    window->PropagateIdle(true);
    EXPECT_EQ(group->target, nullptr);
    window->PropagateIdle(false);
    // The hidden pane joined first but refuses, so the pass goes on to the next member.
    EXPECT_EQ(group->target, shown);
    // With a target the pass changes nothing.
    hidden->SetVisible(true);
    window->PropagateIdle(false);
    EXPECT_EQ(group->target, shown);
    // The default target comes first.
    shown->ResignTarget(nullptr);
    hidden->MakeDefaultTarget();
    window->PropagateIdle(false);
    EXPECT_EQ(group->target, hidden);
}

TEST_F(FocusGroups, WithoutMoveOnTabTabLeavesTheGroupForwardsOrBackwards) {
    struct Case {
        bool shift, canResign;
        int32_t answer;
    } cases[] = {{false, true, 2}, {true, true, 3}, {false, false, 1}, {true, false, 1}};
    for (const Case& c : cases) {
        FocusPane* a = Add(10);
        // A round in which the focus leaves also clears the current group, so each round activates
        // the window again.
        window->BecomeTarget();
        ASSERT_TRUE(a->RequestTarget());
        a->canResign = c.canResign;
        KeyBinding tab = TabKey(c.shift);
        // With false as the second argument, Tab gives the focus up instead of walking on. The
        // answer 2 means it left forwards, 3 backwards with Shift, and 1 that the target refused
        // to resign.
        EXPECT_EQ(group->HandleKey(&tab, false), c.answer) << c.shift << c.canResign;
        bool left = c.answer != 1;
        EXPECT_EQ(group->target, left ? nullptr : a);
        EXPECT_EQ(FocusGroup::GetCurrentGroup(), left ? nullptr : group);
        a->canResign = true;
        // The pane is deleted so that the next round starts with a group holding only its own
        // pane.
        delete a;
    }
    // Another key that the target leaves is not used.
    KeyBinding letter(0, 65, false, false, false, 0);
    EXPECT_EQ(group->HandleKey(&letter, false), 1);
}

TEST_F(FocusGroups, KeysAndReleasesReachTheTargetWithItsWindowPortCurrent) {
    FocusPane* a = Add(10);
    FocusPane* chained = Add(60, false);
    // The target answers 1, so the key goes on to the chained pane, whose 0 uses it up. Tab
    // therefore never reaches the walk and the focus stays on a.
    a->nextKeyHandler = chained;
    a->RequestTarget();
    WindowView* other = OpenWindow(100, 100);
    // Another window's port is made current first. This shows that the group switches to the
    // target's window for the call and puts the earlier port back afterwards.
    TbxSetPort(other->GetWindow());
    chained->keyAnswer = 0;
    EXPECT_EQ(Tab(), 0);
    EXPECT_EQ(a->keys, 1);
    EXPECT_EQ(chained->keys, 1);
    EXPECT_EQ(a->portAtKey, window->GetWindow());
    EXPECT_EQ(group->target, a);
    GrafPtr now = nullptr;
    TbxGetPort(&now);
    EXPECT_EQ(now, other->GetWindow());
    // Releases are passed to the target with the same switching and restoring of the port.
    window->KeyReleased(nullptr);
    EXPECT_EQ(a->releases, 1);
    EXPECT_EQ(a->portAtRelease, window->GetWindow());
    TbxGetPort(&now);
    EXPECT_EQ(now, other->GetWindow());
}

TEST_F(FocusGroups, DestroyingTheTargetOrTheDefaultTargetForgetsIt) {
    FocusPane* a = Add(10);
    FocusPane* b = Add(60);
    FocusPane* listener = Add(110, false);
    listener->ListenForTargetChanges(true);
    a->RequestTarget();
    b->MakeDefaultTarget();
    listener->heard.clear();
    delete a;
    // The destroyed pane is compared here by its address alone; it is never used again.
    EXPECT_EQ(listener->heard, (std::vector<Change>{{a, nullptr}}));
    EXPECT_EQ(group->target, nullptr);
    EXPECT_EQ(group->members->GetCount(), 1);
    delete b;
    // The group drops its pointer to the default target too, so a later idle pass or activation
    // does not reach a deleted pane.
    EXPECT_EQ(group->defaultTarget, nullptr);
    EXPECT_EQ(group->members->GetCount(), 0);
    delete listener;
    EXPECT_EQ(group->listeners->GetCount(), 0);
    // With no members left, Tab finds nobody to take the focus and is reported as unused.
    EXPECT_EQ(Tab(), 1);
}

TEST_F(FocusGroups, AWindowThatAdoptsAnotherGroupBringsItsPanesAndSharesTheGroup) {
    FocusPane* a = Add(10);
    WindowView* second = OpenWindow(200, 100);
    auto* secondContent = new View(second);
    auto* c = new FocusPane(secondContent, 10);
    c->ListenForTargetChanges(true);
    // The panes already in the second window move with it: c is now both a member and a listener
    // of the shared group.
    second->SetFocusGroup(group);
    EXPECT_EQ(second->GetFocusGroup(), group);
    EXPECT_EQ(group->members->GetCount(), 2);
    EXPECT_EQ(group->listeners->GetCount(), 1);
    intptr_t uses = 0;
    // The count is written through the pointer passed as the message argument. Each window that
    // holds the group counts as one use, so two windows give 2.
    group->HandleMessage(a, kMessageGroupUseCount, reinterpret_cast<intptr_t>(&uses));
    EXPECT_EQ(uses, 2);
    // Tab now walks across both windows' panes.
    EXPECT_EQ(Tab(), 0);
    EXPECT_EQ(group->target, a);
    EXPECT_EQ(Tab(), 0);
    // Members keep their joining order across windows, so c, which came in with the second window,
    // follows a.
    EXPECT_EQ(group->target, c);
    // The second window goes; the group stays with the first.
    delete second;
    // The window was deleted by hand, so the fixture must drop its own record of it.
    Forget(second);
    group->HandleMessage(a, kMessageGroupUseCount, reinterpret_cast<intptr_t>(&uses));
    EXPECT_EQ(uses, 1);
    EXPECT_EQ(group->members->GetCount(), 1);
    // The target c went with its window, so the surviving group has no target and only a as a
    // member.
    EXPECT_EQ(group->target, nullptr);
}

} // namespace
