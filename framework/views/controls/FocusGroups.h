// FocusGroup: which pane of a window takes the keyboard (its target). Every
// window view owns one. Panes join and leave it, subscribe to target
// changes and ask for the focus by sending the focus messages (-2000 to
// -1989) up their superviews; the window view hands those, and -999 (a pane
// is being destroyed), to HandleMessage. The window view also passes its
// keys to HandleKey (which moves the target on Tab) and tells the group of
// activation, deactivation, idle passes and key releases.
//
// At most one group is current in the whole framework: the group of the
// active window (ViewsGlobals::currentFocusGroup).
//
// The lists hold panes without owning them. While target-change
// notifications run (notifyDepth > 0) a listener that leaves is only noted in
// pendingRemovals, so the listener list stays stable while it is walked; the
// notes are applied when the outermost notification ends.
#pragma once

#include "framework/foundation/RootObject.h"

#include <cstdint>

class LinkedList;
class Pane;

class FocusGroup : public RootObject {
public:
    // Use count 1, no target, empty lists.
    explicit FocusGroup(Pane* owner);
    // No longer current; the lists go, the panes stay.
    ~FocusGroup() override;

    // True when the code is one of the group's (-2000 to -1989, -999).
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument);
    // 0 the key was used, 1 not used, 2 or 3: the focus should leave the
    // group forwards (Tab) or backwards (Shift+Tab).
    int32_t HandleKey(void* keyEvent, bool moveOnTab);
    // Moves the target to the next member that accepts it, wrapping round.
    void SwitchToNext();
    // The owning window was activated: the group becomes current and, without
    // a target, the default target takes the focus.
    void Activate();
    // The owning window was deactivated: no group is current and the target
    // resigns.
    void Deactivate();
    // An idle pass of the active window: a group without a target gives the
    // focus to its default target, else to the first member that accepts.
    void EnsureTarget();
    // A key was released: the target's key-up hook.
    void KeyUp();
    // The target's CanResignTarget; true without a target.
    bool CanTargetResign();
    static FocusGroup* GetCurrentGroup();

    Pane* owner;
    int32_t useCount = 1;
    int32_t notifyDepth = 0;
    Pane* target = nullptr;
    Pane* defaultTarget = nullptr;
    LinkedList* members;
    LinkedList* listeners;
    LinkedList* pendingRemovals;

private:
    void NotifyTargetChange(Pane* oldTarget, Pane* newTarget);
    // Out of the listeners, or noted for the end of the running notification.
    void DropListener(Pane* pane);
    // The members and listeners of another group move into this one.
    void TakeOver(FocusGroup* other);
    void MakeTarget(Pane* found);
};
