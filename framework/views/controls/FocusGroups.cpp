#include "framework/views/controls/FocusGroups.h"

#include "framework/foundation/LinkedList.h"
#include "framework/views/Pane.h"
#include "framework/views/ViewsGlobals.h"
#include "framework/views/controls/KeyEvent.h"
#include "platform/toolbox/Presentation.h"

namespace {

constexpr uint16_t kTabKey = 9;

Pane* PaneOf(const LinkedList::Cell* cell) { return reinterpret_cast<Pane*>(cell->item); }

bool Holds(LinkedList* list, Pane* pane) { return list->IndexOf(&pane) > 0; }

void AddOnce(LinkedList* list, Pane* pane) {
    if (!Holds(list, pane)) list->AddLastValue(reinterpret_cast<intptr_t>(pane));
}

void Drop(LinkedList* list, Pane* pane) { list->Remove(&pane, true); }

// Runs a call on the target with the target's window port current (and
// clipped to its whole rectangle), as the target's drawing expects; the
// port that was current comes back afterwards.
template <typename Call>
auto WithPortOf(Pane* pane, Call call) {
    GrafPtr previous = nullptr;
    TbxGetPort(&previous);
    GrafPort* own = pane->GetWindow();
    bool switched = own && own != previous;
    if (switched) {
        TbxSetPort(own);
        TbxClipRect(&own->portRect);
    }
    auto answer = call();
    if (switched) TbxSetPort(previous);
    return answer;
}

} // namespace

FocusGroup::FocusGroup(Pane* owner)
    : owner(owner), members(new LinkedList(-1)), listeners(new LinkedList(-1)), pendingRemovals(new LinkedList(-1)) {}

FocusGroup::~FocusGroup() {
    if (GetViewsGlobals().currentFocusGroup == this) GetViewsGlobals().currentFocusGroup = nullptr;
    delete members;
    delete listeners;
    delete pendingRemovals;
}

FocusGroup* FocusGroup::GetCurrentGroup() { return GetViewsGlobals().currentFocusGroup; }

bool FocusGroup::CanTargetResign() { return !target || target->CanResignTarget(); }

void FocusGroup::NotifyTargetChange(Pane* oldTarget, Pane* newTarget) {
    if (listeners->GetCount() == 0) return;
    ++notifyDepth;
    // A listener that subscribes meanwhile is appended and told too; one
    // that leaves stays linked (pendingRemovals) until the outermost pass
    // ends, so the walk never steps on a freed cell.
    for (LinkedList::Cell* cell = listeners->FirstCell(); cell; cell = cell->next) {
        Pane* listener = PaneOf(cell);
        if (!Holds(pendingRemovals, listener)) listener->TargetChanged(oldTarget, newTarget);
    }
    --notifyDepth;
    if (notifyDepth != 0) return;
    while (LinkedList::Cell* cell = pendingRemovals->FirstCell()) {
        Pane* pane = PaneOf(cell);
        pendingRemovals->RemoveAt(1, true);
        Drop(listeners, pane);
    }
}

void FocusGroup::DropListener(Pane* pane) {
    if (notifyDepth > 0) {
        if (Holds(listeners, pane)) AddOnce(pendingRemovals, pane);
    } else {
        Drop(listeners, pane);
    }
}

void FocusGroup::TakeOver(FocusGroup* other) {
    if (!other || other == this) return;
    for (LinkedList::Cell* cell = other->members->FirstCell(); cell; cell = cell->next) AddOnce(members, PaneOf(cell));
    for (LinkedList::Cell* cell = other->listeners->FirstCell(); cell; cell = cell->next)
        AddOnce(listeners, PaneOf(cell));
    other->members->RemoveAll(true);
    other->listeners->RemoveAll(true);
}

bool FocusGroup::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    auto* word = reinterpret_cast<intptr_t*>(argument);
    switch (code) {
    case kMessageGetFocusGroup: *word = reinterpret_cast<intptr_t>(this); return true;
    case kMessageMergeGroup: TakeOver(reinterpret_cast<FocusGroup*>(sender)); return true;
    case kMessageUseGroup: useCount += argument ? 1 : -1; return true;
    case kMessageGroupUseCount: *word = useCount; return true;
    case kMessageFocusMember:
        if (argument)
            AddOnce(members, sender);
        else
            Drop(members, sender);
        return true;
    case kMessageListenTargets:
        if (argument) {
            AddOnce(listeners, sender);
            // Subscribing again within the pass that noted its leaving
            // keeps it.
            Drop(pendingRemovals, sender);
        } else {
            DropListener(sender);
        }
        return true;
    case kMessageMakeDefaultTarget: defaultTarget = sender; return true;
    case kMessageGetDefaultTarget: *word = reinterpret_cast<intptr_t>(defaultTarget); return true;
    case kMessageRequestTarget:
        if (sender == target || !CanTargetResign()) return false;
        MakeTarget(sender);
        return true;
    case kMessageGetTarget: *word = reinterpret_cast<intptr_t>(target); return true;
    case kMessageBecameTarget:
        // The sender has marked itself already: the old target resigns (its
        // -1989 clears target), nothing more is asked of the sender.
        if (target && target != sender) {
            Pane* old = target;
            NotifyTargetChange(old, sender);
            old->ResignTarget(sender);
        }
        GetViewsGlobals().currentFocusGroup = this;
        target = sender;
        return true;
    case kMessageResignedTarget:
        if (sender == target) {
            NotifyTargetChange(sender, nullptr);
            target = nullptr;
        }
        return true;
    case kMessagePaneDestroyed:
        if (sender == target) {
            NotifyTargetChange(sender, nullptr);
            target = nullptr;
        }
        if (sender == defaultTarget) defaultTarget = nullptr;
        Drop(members, sender);
        DropListener(sender);
        return true;
    default: return false;
    }
}

// The old target (if any) resigns to found, whose own -1990 then finds it
// the target already and only makes the group current.
void FocusGroup::MakeTarget(Pane* found) {
    Pane* old = target;
    NotifyTargetChange(old, found);
    if (old) old->ResignTarget(found);
    target = found;
    if (found) found->BecomeTarget();
}

void FocusGroup::SwitchToNext() {
    if (target) {
        if (!target->CanResignTarget()) return;
        // A target inside a nested group (a docking view's) moves within it.
        FocusGroup* serving = target->GetFocusGroup();
        if (serving && serving != this) {
            serving->SwitchToNext();
            return;
        }
    }
    LinkedList::Cell* start = members->FirstCell();
    if (target)
        for (LinkedList::Cell* cell = members->FirstCell(); cell; cell = cell->next)
            if (PaneOf(cell) == target) {
                start = cell->next;
                break;
            }
    Pane* found = nullptr;
    for (LinkedList::Cell* cell = start; cell && !found; cell = cell->next)
        if (PaneOf(cell)->CanBecomeTarget()) found = PaneOf(cell);
    for (LinkedList::Cell* cell = members->FirstCell(); cell && !found; cell = cell->next)
        if (PaneOf(cell)->CanBecomeTarget()) found = PaneOf(cell);
    if (found != target) MakeTarget(found);
}

int32_t FocusGroup::HandleKey(void* keyEvent, bool moveOnTab) {
    if (target) {
        Pane* pane = target;
        int32_t answer = WithPortOf(pane, [&] { return pane->PassKeyDown(keyEvent); });
        if (answer != 1) return answer;
    }
    // The framework's key event: the key code and its modifier bits.
    auto* key = static_cast<KeyBinding*>(keyEvent);
    if (!key || key->keyCode != kTabKey) return 1;
    if (moveOnTab) {
        Pane* before = target;
        SwitchToNext();
        return target != before ? 0 : 1;
    }
    if (!CanTargetResign()) return 1;
    Deactivate();
    return (key->flags & kKeyFlagShift) ? 3 : 2;
}

void FocusGroup::Activate() {
    GetViewsGlobals().currentFocusGroup = this;
    if (target || !defaultTarget) return;
    Pane* chosen = defaultTarget;
    NotifyTargetChange(nullptr, chosen);
    // A listener may have given the focus to a pane of its own meanwhile.
    if (!target && defaultTarget == chosen) chosen->BecomeTarget();
}

void FocusGroup::Deactivate() {
    // Only this group's own standing is given up: a window activated before
    // this one was deactivated keeps its group current.
    if (GetViewsGlobals().currentFocusGroup == this) GetViewsGlobals().currentFocusGroup = nullptr;
    if (!target) return;
    Pane* old = target;
    NotifyTargetChange(old, nullptr);
    old->ResignTarget(nullptr);
}

void FocusGroup::EnsureTarget() {
    if (target) return;
    if (defaultTarget) {
        Pane* chosen = defaultTarget;
        NotifyTargetChange(nullptr, chosen);
        if (!target && defaultTarget == chosen) chosen->BecomeTarget();
        return;
    }
    SwitchToNext();
}

void FocusGroup::KeyUp() {
    if (!target) return;
    Pane* pane = target;
    WithPortOf(pane, [&] {
        pane->KeyReleased(nullptr);
        return 0;
    });
}
