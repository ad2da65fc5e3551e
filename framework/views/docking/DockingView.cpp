/*
 * Runs a toolbar-carrying view inside an area of the engine's window. Engine events enter through
 * HandleAreaEvent, which turns them into clicks, keys, drawing, focus changes, edit commands and
 * drops, and answers in the same record. The view's x and y are window points, so events have them
 * subtracted and drawing ports are offset by them. Damage gathers in invalidRegion and refreshTime
 * holds a deadline; the idle event hands both on, and the draw event draws through that region.
 * Toolbars come from a container whose handle stays in storedToolbars, where SaveLayout later
 * writes the layout.
 */
#include "framework/views/docking/DockingView.h"

#include "framework/foundation/Collection.h"
#include "framework/foundation/LinkedList.h"
#include "framework/foundation/ResourceContainer.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/foundation/DockLayout.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/ClipboardTypeList.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PortVariants.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/DropTarget.h"
#include "framework/views/FormDialog.h"
#include "framework/views/KeyResources.h"
#include "framework/views/WindowView.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/CommandTable.h"
#include "framework/views/controls/FocusGroups.h"
#include "framework/views/docking/FloatingToolbarWindow.h"
#include "framework/views/toolbars/Toolbars.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

namespace {

constexpr int32_t kTitleMax = 40;
// Counted in the ticks of GetTicks, from the latest call of ScheduleRefresh.
constexpr uint32_t kRefreshDelay = 2;
// Texts 3 and 4 of this list are the general undo and redo wordings, used when the target supplies
// none.
constexpr int16_t kEditTextsList = 9002;

// The clock for deadlines and event times; it reads 0 while there is no system environment.
uint32_t Now() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? environment->GetTicks() : 0;
}

}  // namespace

// The host is built without a superview; AttachToArea joins it to a window view when a record is
// given. That call stands last because it reads the owner and standalone state set before it.
DockingView::DockingView(FormDialog* owner, StringObject* newTitle, AreaCreationRecord* record)
    : DockHostView(nullptr),
      commandTable(new CommandTable()),
      ownerDialog(owner),
      keyBindings(new ListCollection()),
      areaClip(new RegionShape()),
      invalidRegion(new RegionShape()) {
    ownHitArea = 1;
    // Having no owner dialog is what makes a view standalone here. Drawing, the appearance on
    // opening and the loading of custom toolbars depend on it.
    standalone = owner ? 0 : 1;
    if (owner) owner->AddHostedPane(this);
    id = 0;
    if (newTitle) {
        viewTitle.CopyFrom(newTitle);
        if (viewTitle.GetLength() > kTitleMax) viewTitle.SetLength(kTitleMax);
    }
    AttachToArea(record);
}

// An id already registered keeps its place in the list but gets a new entry. The old entry is
// destroyed, so a pointer that FindRegistration gave for it is no longer valid.
void DockingView::AddRegistration(int32_t registrationId, StringObject* name) {
    auto made = std::make_unique<Registration>();
    made->id = registrationId;
    if (name) made->name.CopyFrom(name);
    for (auto& entry : registrations)
        if (entry->id == registrationId) {
            entry = std::move(made);
            return;
        }
    registrations.push_back(std::move(made));
}

// The entry stays owned by the view. Adding other ids leaves the pointer valid, since the list
// holds pointers and not the entries themselves.
DockingView::Registration* DockingView::FindRegistration(int32_t registrationId) {
    for (const auto& entry : registrations)
        if (entry->id == registrationId) return entry.get();
    return nullptr;
}

DockingView::~DockingView() {
    closing = 1;
    // The owner dialog deletes the panes it still lists when it goes; a view
    // deleted first must not be deleted again there.
    if (ownerDialog) ownerDialog->RemoveHostedPane(this);
    // Bars and floating windows go while the view is still whole.
    for (ToolBarControl* bar : std::vector<ToolBarControl*>(floatingBars)) bar->EndFloating();
    // The focus group is counted: the last user deletes it, any other just gives up its share.
    if (focusGroup) {
        if (focusGroup->useCount <= 1)
            delete focusGroup;
        else
            --focusGroup->useCount;
        focusGroup = nullptr;
    }
    keyBindings->RemoveAll(false);
    delete keyBindings;
    // The view leaves the window view before the subviews are counted, so a count of 0 means
    // nobody else is using it.
    if (windowView) {
        windowView->RemoveSubview(this);
        // A window view found for the window belongs to whoever made it.
        if (ownsWindowView_ && windowView->CountSubviews() == 0) {
            delete windowView;
            windowView = nullptr;
        }
    }
    if (storedToolbars) TbxDisposeHandle(storedToolbars);
    delete areaClip;
    delete invalidRegion;
    delete commandTable;
}

// HandleHostedAreaEvent compares this code before it casts a pane to this class, so another kind
// of pane must not answer it.
int32_t DockingView::GetClassCode() { return int32_t(MakeFourCharCode("PLUG")); }

// Sets the starting state, then takes window, binding and frame from the record. Without a record
// it stops after the starting state, leaving the view with no window view from here.
void DockingView::AttachToArea(AreaCreationRecord* record) {
    if (!focusGroup) focusGroup = new FocusGroup(this);
    drawsBackgroundElement = 1;
    mouseDown = keyHandled = drawingBegun = 0;
    paneUnderMouse = nullptr;
    HostBridge* bridge = GetHostBridge();
    process = bridge ? bridge->GetCurrentProcess() : 0;
    // -2 stands for no appearance of its own: PreparePort and DrawUpdate then leave the port's
    // appearance as it is.
    appearanceIndex = -2;
    if (!record) return;
    GrafPtr engineWindow = nullptr;
    // The window is found through the current port, so the engine's window must be the port when a
    // view is made with a record.
    TbxGetPort(&engineWindow);
    if (engineWindow) {
        windowView = FindViewOfWindow(TbxGetWindowHWND(engineWindow));
        if (!windowView) {
            windowView = new WindowView(engineWindow, this);
            // Remembered so that the destructor deletes a window view made here, but not one that
            // was found.
            ownsWindowView_ = 1;
        }
        windowView->AddSubview(this);
    }
    if (record->viewPlace) *record->viewPlace = this;
    focusStyle = record->focusStyle;
    // When the record comes with an opening event (16), that event names the bound object in its
    // second value, and -1 means 0. Otherwise the record's own field counts.
    if (record->event && record->event->eventCode == 16)
        boundObject = record->event->secondValue == -1 ? 0 : int16_t(record->event->secondValue);
    else
        boundObject = record->boundObject;
    pageNumber = record->page;
    if (IsBound()) {
        variableName.SetFromPascal(record->variableName);
    } else {
        // An unbound view has no focus style and belongs to no page; event 71 passes it by.
        focusStyle = 0;
        pageNumber = -1;
    }
    MoveTo(record->left, record->top, false);
    // An unbound view is one row taller than its area: top 10 and bottom 110 give a height of 101,
    // against 100 when bound. The qualified call skips the host's own SetSize.
    Pane::SetSize(record->right - record->left, record->bottom - record->top + (IsBound() ? 0 : 1), false);
}

// --- Geometry ---

int32_t DockingView::MoveTo(int32_t h, int32_t v, bool redraw) {
    x = h;
    y = v;
    // The view's place lives in x and y alone. Its location stays 0, and the subviews must work
    // out their window origins again after each move.
    locationH = locationV = 0;
    for (int32_t n = 1; Pane* pane = GetSubview(n); ++n) pane->UpdateWindowOrigin(false);
    if (redraw) Refresh(false);
    return 0;
}

// Takes window points. The far edges are outside: with x 10 and width 100, h runs from 10 to 109.
bool DockingView::ContainsPoint(int32_t h, int32_t v) { return h >= x && h < x + width && v >= y && v < y + height; }

// Turns window points into view points before the search among the subviews.
Pane* DockingView::FindTarget(int32_t h, int32_t v, bool forFocus) { return View::FindTarget(h - x, v - y, forFocus); }

// Answers whether the frame changed, so that the caller can skip invalidating. The extra row is
// added before the comparison; otherwise a view that gets it would seem changed at every event.
bool DockingView::TakeFrame(const Rect& area) {
    bool taller = !IsBound() && !ownerDialog && !standalone && !bottomBar;
    int32_t w = area.right - area.left, h = area.bottom - area.top + (taller ? 1 : 0);
    if (area.left == x && area.top == y && w == width && h == height) return false;
    MoveTo(area.left, area.top, false);
    // The virtual call, unlike the one in AttachToArea, so the host's override learns of the new
    // size.
    SetSize(w, h, false);
    return true;
}

void DockingView::GetVisibleRegion(RegionShape* region) { region->CopyRegion(*areaClip); }

// --- Drawing ---

GraphicsPort* DockingView::PreparePort() {
    // A second call before ReleasePort gets null, which keeps the origin from being offset twice.
    // A caller that got null must not release the port.
    if (!windowView || drawingBegun) return nullptr;
    GraphicsPort* port = windowView->PreparePort();
    if (!port) return nullptr;
    drawingBegun = 1;
    if (appearanceIndex != -2) port->SetAppearance(appearanceIndex);
    port->OffsetOrigin(x, y);
    return port;
}

// Undoes PreparePort: first the origin, then the window view's port. Does nothing when no drawing
// was begun.
void DockingView::ReleasePort() {
    if (!drawingBegun || !windowView) return;
    if (windowView->port) windowView->port->RestoreOrigin();
    windowView->ReleasePort();
    drawingBegun = 0;
}

// Draws the part of the view that lies in invalidRegion. The region is left as it was;
// HandleAreaEvent clears it afterwards.
void DockingView::DrawUpdate() {
    // A view of its own (bound, owned or standalone) draws where the engine
    // is drawing: a port of the moment over the current port's context; an
    // editor window's view through its window view's port.
    bool ownArea = IsBound() || ownerDialog || standalone;
    std::unique_ptr<DevicePort> temporary;
    GrafPtr current = nullptr;
    GraphicsPort* port = nullptr;
    if (ownArea || !windowView || !windowView->GetWindow()) {
        TbxGetPort(&current);
        win32::HDC dc = current ? TbxGetPortHDC(current) : nullptr;
        if (!dc) return;
        temporary = std::make_unique<DevicePort>(dc);
        port = temporary.get();
        int32_t look = 0;
        if (HostBridge* bridge = GetHostBridge()) look = bridge->GetCurrentLookIndex();
        // The engine's current look is set first, and an appearance of the view's own then
        // replaces it.
        port->SetAppearance(int16_t(look));
        if (appearanceIndex != -2) port->SetAppearance(appearanceIndex);
        port->OffsetOrigin(x, y);
    } else if (!(port = PreparePort())) {
        return;
    }
    // Only what waits for drawing is drawn; the region is in window points.
    port->SaveClip(false);
    RegionShape waiting(*invalidRegion);
    // The copy is moved into view points, because the port's origin is already at the view: damage
    // at 110 in a view at 100 is clipped at 10. The original must stay in window points for the
    // idle event.
    if (!waiting.IsEmptyBox()) waiting.MoveTo(waiting.x - x, waiting.y - y);
    port->ClipToRegion(&waiting, true);
    Render(port);
    // Goes on to the window view for an editor window's view; a view with an area of its own
    // leaves it out.
    if (!ownArea) HandleMessage(this, -973, 0);
    port->RestoreClip();
    if (temporary) {
        port->RestoreOrigin();
        temporary->ReleaseDC();
        TbxFlushPortDrawing(current);
    } else {
        ReleasePort();
    }
}

void DockingView::DrawContent(GraphicsPort* port) {
    if (plainDrawing) return;
    if (drawsBackgroundElement) {
        port->DrawStandardElement(0, 0, 0, 0, width, height, nullptr, 0);
    } else {
        port->SetFillColor(0);
        port->PaintRect(0, 0, width, height);
    }
}

// Each call starts the delay anew, so a burst of changes ends in one refresh: calls at ticks 100
// and 101 move the deadline from 102 to 103.
void DockingView::ScheduleRefresh() { refreshTime = Now() + kRefreshDelay; }

// Adds the pane's box to the damage for the idle event to pass on. A null pane adds no damage but
// still schedules the refresh, which also updates the edit menu.
void DockingView::InvalidatePane(Pane* pane) {
    ScheduleRefresh();
    if (!pane) return;
    int32_t h = pane->x, v = pane->y;
    invalidRegion->UnionRect(h, v, pane->width, pane->height);
}

// --- Focus ---

bool DockingView::IsActive() { return windowView && windowView->IsActive(); }

// Hides the floating windows without touching savedVisibility, from which BecomeTarget later
// restores them. It does not ask for consent; callers that need it call CanResignTarget first.
bool DockingView::ResignTarget(Pane*) {
    if (focusGroup) focusGroup->Deactivate();
    isTarget = 0;
    for (ToolBarControl* bar : floatingBars)
        if (bar->floatingWindow) bar->floatingWindow->SetVisible(false);
    return true;
}

// isTarget must be set before UpdateEditMenu, which otherwise looks at the group's default target
// and sends nothing to the engine.
bool DockingView::BecomeTarget() {
    isTarget = 1;
    if (focusGroup) focusGroup->Activate();
    UpdateEditMenu(true);
    for (ToolBarControl* bar : floatingBars)
        if (bar->floatingWindow) bar->floatingWindow->SetVisible(bar->savedVisibility != 0);
    return true;
}

bool DockingView::CanResignTarget() { return !focusGroup || focusGroup->CanTargetResign(); }

// Before a press goes to the panes, the focused pane must agree to give up focus if the press lies
// outside it. If it refuses, the press is swallowed and reported as handled. Releases are not held
// back.
bool DockingView::DispatchMouseEvent(EventRecord* event) {
    if (!event->buttonUp && focusGroup && focusGroup->target) {
        Pane* target = focusGroup->target;
        bool inside = false;
        // A target in another window, such as a floating bar's, counts as outside, since its
        // points can't be compared with the event's.
        if (target->GetWindowView() == windowView) {
            int32_t h = 0, v = 0;
            // Sums the locations up to this view to get the target's corner in view points: a
            // field at 5 in a bar at 40 starts at 45.
            for (Pane* pane = target; pane && pane != this; pane = pane->superview) {
                h += pane->locationH;
                v += pane->locationV;
            }
            inside = event->x >= h && event->x < h + target->width && event->y >= v && event->y < v + target->height;
        }
        if (!inside && !target->CanResignTarget()) return true;
    }
    return View::DispatchMouseEvent(event);
}

// --- Commands and keys ---

void DockingView::LoadCommands(ResourceFile* file, int16_t resourceId) { commandTable->Load(file, resourceId); }

void DockingView::LoadKeyBindings(ResourceFile* file, int16_t resourceId) {
    ::LoadKeyBindings(keyBindings, file, resourceId);
}

Command* DockingView::AddCommand(int32_t commandId, StringObject* commandTitle) {
    return commandTable->CreateCommand(commandId, commandTitle);
}

void DockingView::RemoveCommand(int32_t commandId) { commandTable->DeleteCommand(commandId); }

Command* DockingView::FindCommand(int32_t commandId) { return commandTable->GetCommand(commandId); }

// The first binding of a command wins; null when it has none.
KeyBinding* DockingView::FindKeyBinding(int32_t commandId) {
    for (LinkedList::Cell* cell = keyBindings->FirstCell(); cell; cell = cell->next) {
        auto* binding = reinterpret_cast<KeyBinding*>(cell->item);
        if (binding && binding->commandId == commandId) return binding;
    }
    return nullptr;
}

namespace {

// Reads the clipboard's types afresh at each call and stops at the first one the target takes.
// Types are numbered from 1.
bool AcceptsAClipboardType(Pane* target) {
    ClipboardTypeList* types = GetGraphicsGlobals().clipboardTypeList;
    if (!types) return false;
    int32_t count = types->Refresh();
    for (int32_t n = 1; n <= count; ++n)
        if (target->AcceptsClipboardType(types->GetAvailableType(n))) return true;
    return false;
}

} // namespace

// Works out which edit commands apply and under what names, stores that in the command table, and
// tells the engine while the view is the target. With force the engine is told even if nothing
// changed.
void DockingView::UpdateEditMenu(bool force) {
    Pane* target = nullptr;
    if (focusGroup) target = isTarget ? focusGroup->target : focusGroup->defaultTarget;
    // A hidden target can't take edit commands, so the view stands in for it, provided it is
    // visible itself. With neither, the flags are 0 and everything is off.
    if (target && target != this && !target->IsVisible()) target = nullptr;
    if (!target && IsVisible()) target = this;
    int32_t flags = target ? target->GetEditCommandFlags() : 0;
    // Paste only when the target takes a type the clipboard holds, undo and
    // redo only when it can undo.
    if ((flags & 16) && !AcceptsAClipboardType(target)) flags &= ~16;
    // Bit 1 is undo, 2 redo and 16 paste: flags of 19 become 16 when the target can't undo. A set
    // bit implies a target, as without one the flags start at 0.
    if ((flags & 3) && !target->CanUndo()) flags &= ~3;
    UnicodeString255 undoText, redoText;
    ResourceFile* texts = GetAppResourceFile();
    if ((flags & 1) && target)
        target->GetUndoText(&undoText);
    else if (texts)
        texts->GetIndexedString(&undoText, kEditTextsList, 3);
    if ((flags & 2) && target)
        target->GetRedoText(&redoText);
    else if (texts)
        texts->GetIndexedString(&redoText, kEditTextsList, 4);
    bool changed = commandTable->UpdateEditCommands(uint8_t(flags), &undoText, &redoText, force);
    // Another view may hold the focus while this one is not the target, so its state must stay out
    // of the engine's menu.
    if ((changed || force) && isTarget)
        if (HostBridge* bridge = GetHostBridge()) bridge->SetEditMenuState(flags, &undoText, &redoText);
    editFlags = flags;
}

// --- Messages ---

bool DockingView::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    if (code >= kMessageGetFocusGroup && code <= kMessageResignedTarget)
        return focusGroup && focusGroup->HandleMessage(sender, code, argument);
    // Edit commands belong to the focused pane; without one they are answered false and do not
    // reach the owner.
    if (code >= 1 && code <= 7) {
        Pane* target = focusGroup ? focusGroup->target : nullptr;
        return target && target->HandleMessage(sender, code, argument);
    }
    switch (code) {
    case 33: return CustomiseToolbars();
    case kMessagePaneDestroyed:
        // Cleared before the group hears of it, so that neither message -984 nor the idle event
        // meets a deleted pane.
        if (sender == paneUnderMouse) paneUnderMouse = nullptr;
        return focusGroup && focusGroup->HandleMessage(sender, code, argument);
    // Deactivation gives up the focus first and then tells the panes. Activation below goes the
    // other way round, so panes know the window is active before one takes the focus.
    case -998:
        ResignTarget(nullptr);
        PropagateWindowTargetChanged(false);
        Refresh(true);
        return uint8_t(argument) != 0;
    case -997:
        PropagateWindowTargetChanged(true);
        BecomeTarget();
        Refresh(true);
        return uint8_t(argument) != 0;
    case -996:
        // A bound view that isn't the target first sends its variable name to the engine. isTarget
        // is read after that call, so a focus change made during it shows in the answer.
        if (!isTarget && !focusChangeForced && IsBound())
            if (HostBridge* bridge = GetHostBridge()) bridge->SendVariableName(&variableName, focusStyle ? 2 : 1);
        return isTarget != 0;
    case -995: return IsActive();
    case -993:
        PropagateIdle(true);
        return uint8_t(argument) != 0;
    // The argument is the address of a pointer-sized place that receives the pane, or null when
    // there is none.
    case -984: *reinterpret_cast<intptr_t*>(argument) = reinterpret_cast<intptr_t>(paneUnderMouse); return true;
    case -973:
        if (IsBound()) return true;
        return windowView && windowView->HandleMessage(sender, code, argument);
    case -994: return HandleOtherMessage(sender, code, argument);
    default: break;
    }
    // Codes below 1 not handled above end here. Positive ones are commands for the owner dialog,
    // or for HandleOtherMessage when there is no owner.
    if (code < 1) return false;
    if (!ownerDialog) return HandleOtherMessage(sender, code, argument);
    // A command's message carries its value: the owner acts on both.
    bool answer = ownerDialog->QueryCommand(code, int32_t(argument), 0);
    // The answer is taken before the owner's update ends and returned unchanged.
    ownerDialog->EndUpdate();
    return answer;
}

// --- Area events ---

void DockingView::Press(AreaEventRecord* record, bool release, bool auxiliary) {
    SystemEnvironment* environment = GetSystemEnvironment();
    int16_t clicks = release ? 0 : 1;
    // The area's record carries the click's place and time, not its
    // modifiers: they are the keyboard's as the click is handled, and the
    // panes read them from the event as from any other click.
    const uint16_t modifiers = TbxCurrentModifiers();
    EventRecord event(record->mouseH - x, record->mouseV - y, Now(), release, (modifiers & kControlKey) != 0,
                      (modifiers & kCommandKey) != 0, (modifiers & kOptionKey) != 0, (modifiers & kShiftKey) != 0,
                      clicks, 0);
    PropagateIdle(true);
    // A release asks the environment whether the button is in fact still down; without an
    // environment it counts as up.
    mouseDown = release ? uint8_t(environment && environment->IsMouseButtonDown()) : 1;
    if (auxiliary)
        View::DispatchAuxiliaryEvent(&event);
    else
        DispatchMouseEvent(&event);
    ScheduleRefresh();
    // The area's click counts as handled whatever the panes answered.
    record->firstValue = kAreaResultHandled;
}

// Fills keyEvent from the record and the keyboard's present modifiers; false when that gives no
// usable key.
bool DockingView::ReadKey(const AreaEventRecord& record) {
    ToolboxEvent event{};
    event.kind = kKeyDown;
    event.message = uint32_t(record.firstValue);
    event.modifiers = TbxCurrentModifiers();
    // The top two flag bits outlive the Clear, which would otherwise wipe them between keys.
    uint8_t keep = keyEvent.flags & 0xC0;
    keyEvent.Clear();
    keyEvent.flags |= keep;
    return keyEvent.SetFromToolboxEvent(event);
}

// Offers a key to the focus group, then to the view, then to the key bindings, and goes on only
// while the answer is 1, not handled. Answers 2 and 3 move the focus forward and backward out of
// the area. A key that can't be read leaves the record untouched.
void DockingView::HandleKeyEvent(AreaEventRecord* record) {
    if (!ReadKey(*record)) return;
    // Makes the idle event watch for the key's release, on which the group gets KeyUp.
    keyHandled = 1;
    int32_t result = kAreaResultNotHandled;
    if (record->firstValue != 0) {
        PropagateIdle(true);
        // Without a focus group the key starts out as not handled, so the bindings still get their
        // chance.
        int32_t answer = focusGroup ? focusGroup->HandleKey(&keyEvent, tabFlag != 0) : 1;
        // Not the group's target, the view has the key first itself; a key
        // it takes is handled, and the form must not act on it again.
        if (answer == 1 && !isTarget) answer = HandleKeyDown(&keyEvent);
        if (answer == 1) {
            for (LinkedList::Cell* cell = keyBindings->FirstCell(); cell; cell = cell->next) {
                auto* binding = reinterpret_cast<KeyBinding*>(cell->item);
                if (!binding || !binding->Matches(keyEvent)) continue;
                Command* command = FindCommand(binding->commandId);
                // The first matching binding decides. If its command is unknown or disabled, later
                // bindings are not tried and the key goes back as not handled.
                if (!command || !command->IsEnabled()) break;
                // A toggling command changes its value before the message goes out, so the handler
                // sees the new state: 0 becomes 1, anything else 0.
                if (binding->toggles) command->SetLongValue(this, command->GetValueLong() ? 0 : 1, true);
                HandleMessage(this, binding->commandId, 0);
                answer = 0;
                break;
            }
        }
        result = answer == 1 ? kAreaResultNotHandled
                 : answer == 2 ? kAreaResultFocusForward
                 : answer == 3 ? kAreaResultFocusBackward
                               : kAreaResultHandled;
    }
    record->firstValue = result;
    ScheduleRefresh();
}

// Events 80, 82 and 83 ask about, deliver and track a drop. If the bridge, an engine version that
// knows drops, the drop target or the description is missing, the record keeps its reply.
void DockingView::HandleDropEvent(AreaEventRecord* record) {
    HostBridge* bridge = GetHostBridge();
    DropTarget* target = GetDropTarget();
    auto* drag = reinterpret_cast<AreaDragRecord*>(record->firstValue);
    if (!bridge || bridge->GetEngineVersion() < kFirstDropVersion || !target || !drag || !drag->description) return;
    DropTarget description(const_cast<void*>(drag->description), false);
    int32_t h = record->mouseH - x, v = record->mouseV - y;
    switch (record->eventCode) {
    case 80:
        record->reply = int16_t(AcceptsDrop(&description, drag->actions, h, v) ? kAreaReplyAccepted : kAreaReplyRefused);
        break;
    case 82:
        PrepareDrop(record);
        ReceiveDrop(&description, drag->actions, h, v);
        break;
    default: {
        RectShape highlight = RectShape::FromCorners(drag->left, drag->top, drag->right, drag->bottom);
        TrackDrop(&description, drag->actions, &highlight, h, v, drag->phase);
        // Outside phase 1 the highlight that TrackDrop left is written back into the drag record,
        // narrowed to the record's 16-bit corners.
        if (drag->phase != 1) {
            drag->left = int16_t(highlight.x);
            drag->top = int16_t(highlight.y);
            drag->right = int16_t(highlight.x + highlight.width);
            drag->bottom = int16_t(highlight.y + highlight.height);
        }
        record->reply = int16_t(kAreaReplyAccepted);
    }
    }
}

// Runs an edit command on the focused pane, if the command is known and enabled, as UpdateEditMenu
// last left it. The refresh is scheduled in either case, so the menu catches up.
void DockingView::HandleEditCommand(int32_t command) {
    Command* entry = FindCommand(command);
    if (entry && entry->IsEnabled() && focusGroup) {
        Pane* target = focusGroup->target;
        // Undo alone has a fallback: when the focused pane offers none, the view takes it if it
        // offers undo itself, and otherwise nothing happens.
        if (command == 1 && target && !(target->GetEditCommandFlags() & 1))
            target = (GetEditCommandFlags() & 1) ? this : nullptr;
        if (target) {
            PropagateIdle(true);
            target->HandleMessage(this, command, 0);
        }
    }
    ScheduleRefresh();
}

// Every event of the area comes through here. Cases end with break and not return, because the
// engine's port has to be put back at the end. Answers go into firstValue or reply, depending on
// the event, and firstValue is also the result.
int32_t DockingView::HandleAreaEvent(AreaEventRecord* record) {
    GrafPtr enginePort = nullptr;
    TbxGetPort(&enginePort);
    switch (record->eventCode) {
    case 0: {
        if (keyHandled) {
            ScheduleRefresh();
            SystemEnvironment* environment = GetSystemEnvironment();
            // While a key is still held, the rest of the idle work waits; the refresh deadline set
            // just above is pushed on with it.
            if (environment && environment->IsKeyDownInGroup(true)) break;
            keyHandled = 0;
            if (focusGroup) focusGroup->KeyUp();
        }
        if (paneUnderMouse && windowView) {
            int32_t h, v;
            windowView->GetMouseLocation(&h, &v);
            // Once the mouse is outside the view, the pane last under it is told so, in view
            // points, and forgotten, so it hears of the exit once.
            if (!ContainsPoint(h, v)) {
                EventRecord exit(h - x, v - y, Now(), false, false, false, false, false, 0, 0);
                paneUnderMouse->MouseExited(&exit);
                paneUnderMouse = nullptr;
            }
        }
        if (IsActive() && isTarget && focusGroup) focusGroup->EnsureTarget();
        PropagateIdle(false);
        // A deadline of 0 means that no refresh is due.
        if (refreshTime != 0 && Now() >= refreshTime) {
            if (isTarget) UpdateEditMenu(false);
            if (windowView && !invalidRegion->IsEmptyBox()) {
                // The damage now belongs to the window, which will ask for drawing; clearing it
                // here keeps it from being sent again.
                InvalidateNativeWindowRegion(windowView->GetHwnd(), invalidRegion, false);
                invalidRegion->Clear();
            }
            refreshTime = 0;
        }
        break;
    }
    case 1: Press(record, false, false); break;
    case 2: Press(record, true, false); break;
    case 39: Press(record, false, true); break;
    case 3:
    case 5: HandleKeyEvent(record); break;
    case 4:
        keyHandled = 0;
        if (focusGroup) focusGroup->KeyUp();
        break;
    case 6: {
        if (record->secondValue != 0) {
            record->reply = int16_t(kAreaResultNotHandled);
            break;
        }
        // The window's origin must be current before the new frame is compared and applied.
        if (windowView) windowView->UpdateWindowOrigin(false);
        if (auto* area = reinterpret_cast<const Rect*>(record->firstValue); area && TakeFrame(*area)) {
            if (windowView) InvalidateNativeWindowRegion(windowView->GetHwnd(), nullptr, true);
            invalidRegion->Clear();
        }
        // The engine asked for drawing, so the whole view is damaged, in its new frame if that
        // changed. DrawUpdate clips to this region and would otherwise leave out the undamaged
        // parts.
        invalidRegion->UnionRect(x, y, width, height);
        DrawUpdate();
        invalidRegion->Clear();
        refreshTime = 0;
        break;
    }
    case 16:
        appearanceIndex = int16_t(ownerDialog || standalone ? 2 : -2);
        focusChangeForced = 0;
        AreaOpened(0, 0);
        // The engine gets the view's address as the area's value, unless the record already holds
        // one.
        if (record->firstValue == 0) record->firstValue = reinterpret_cast<intptr_t>(this);
        PropagateWindowTargetChanged(true);
        ScheduleRefresh();
        break;
    case 17:
        PropagateIdle(true);
        if (focusGroup) focusGroup->Deactivate();
        // When the engine is closing for good, CanCloseArea is not asked and the view can't
        // refuse. Otherwise a refusal goes back as kAreaResultKeepOpen.
        if (record->firstValue == kAreaResultClosing || CanCloseArea(record->firstValue != kAreaResultClosing)) {
            AreaClosing();
            Close();
            // Written after Close, so the view must outlive that call.
            closing = 1;
        } else {
            record->firstValue = kAreaResultKeepOpen;
        }
        break;
    case 18:
        // A repeated event at the same place is dropped, so panes hear of real movement. The
        // points stay window points here, as the window view does the tracking.
        if (record->mouseH == lastMouseH && record->mouseV == lastMouseV) break;
        lastMouseH = record->mouseH;
        lastMouseV = record->mouseV;
        if (windowView) {
            EventRecord moved(record->mouseH, record->mouseV, Now(), false, false, false, false, false, 0, 0);
            windowView->TrackMouseOver(&moved);
        }
        break;
    case 20: record->firstValue = CanBecomeTarget() ? kAreaResultFocusable : 0; break;
    case 21:
        PropagateIdle(true);
        // A second value of 1 means that the window's activation changed along with the focus, so
        // the panes are told; losing the focus works the same way.
        if (record->secondValue == 1) PropagateWindowTargetChanged(true);
        if (!isTarget) {
            if (CanBecomeTarget())
                BecomeTarget();
            else
                record->reply = int16_t(kAreaResultNotHandled);
        }
        break;
    case 22:
        PropagateIdle(true);
        if (record->secondValue == 1) PropagateWindowTargetChanged(false);
        if (CanResignTarget()) {
            if (record->firstValue == 1)
                AreaLosingFocus();
            else
                ResignTarget(nullptr);
        } else {
            // A refusal to give up the focus goes into firstValue, whereas a refusal to take it,
            // above, goes into reply.
            record->firstValue = kAreaResultKeepFocus;
        }
        break;
    case 25:
        if (auto* area = reinterpret_cast<const Rect*>(record->firstValue)) {
            // Copied first, so that TakeFrame uses the rectangle as it arrived, whatever updating
            // the origin does to the engine's own.
            Rect copy = *area;
            if (windowView) windowView->UpdateWindowOrigin(false);
            TakeFrame(copy);
        }
        break;
    // Events 30 to 35 stand for commands 1 and 3 to 7; command 2, redo, has no event here.
    case 30: HandleEditCommand(1); break;
    case 31: HandleEditCommand(3); break;
    case 32: HandleEditCommand(4); break;
    case 33: HandleEditCommand(5); break;
    case 34: HandleEditCommand(6); break;
    case 35: HandleEditCommand(7); break;
    case 38:
        // Here the reply field is input: 1 gives the focus without asking CanBecomeTarget,
        // anything else takes it away if the view agrees.
        if (record->reply == 1)
            BecomeTarget();
        else if (CanResignTarget())
            ResignTarget(nullptr);
        else
            record->firstValue = kAreaResultKeepFocus;
        break;
    case 43: UpdateEditMenu(false); break;
    case 71:
        // A bound view on page 0 keeps its visibility through page changes; one on page 2 shows
        // when the second value is 2 and hides otherwise.
        if (IsBound() && pageNumber != 0) SetVisible(record->secondValue == pageNumber);
        break;
    case 80:
    case 82:
    case 83: HandleDropEvent(record); break;
    default: record->reply = int16_t(kAreaResultNotHandled); break;
    }
    TbxSetPort(enginePort);
    return int32_t(record->firstValue);
}

// The way in for callers that hold a plain pane. A null pane or event, or a pane of another class
// code, answers 0; the code is what makes the cast valid.
int32_t HandleHostedAreaEvent(Pane* pane, AreaEventRecord* event) {
    if (!pane || !event || pane->GetClassCode() != int32_t(MakeFourCharCode("PLUG"))) return 0;
    return static_cast<DockingView*>(pane)->HandleAreaEvent(event);
}

// --- Toolbars ---

void DockingView::LoadDocks(GraphicsPort* port, ResourceFile* file, int16_t resourceId, ResourceFile* frameworkFile) {
    // Kept because LoadCustomToolbars and SaveLayout look up the layout under this id.
    id = resourceId;
    DockLayoutDescription layout;
    if (!ReadDockLayout(file, resourceId, &layout)) return;
    if (layout.menuBarId != 0) buttonMenuBar = new ButtonMenuBar(this, port, file, layout.menuBarId, frameworkFile);
    if (layout.bottomBarId != 0) new DockBar(this, port, file, layout.bottomBarId);
    // The bars get the host as they are made and no pointer is kept here, so joining it is left to
    // their constructors. LayoutDocks runs once, after the last one.
    for (int16_t barId : layout.barIds) new ToolBarControl(this, port, file, barId);
    LayoutDocks();
}

// Loads commands, key bindings and bars from the stored container, or from one built anew and
// stored in its place. The view's id must already be set, since it selects the profile and the
// resources. False when the view is neither owned nor standalone, or no container could be had.
bool DockingView::LoadCustomToolbars(StringObject* name, ResourceFile* frameworkFile, GraphicsPort* port) {
    if (!ownerDialog && !standalone) return false;
    HostBridge* bridge = GetHostBridge();
    ToolboxResourceFile* engineFile = bridge ? bridge->OpenEngineResourceFile() : nullptr;
    // Stays 0 when the framework has no profile for this id, so a stored container must then carry
    // version 0 to be used.
    int32_t wanted = 0;
    ToolbarProfile profile;
    if (ReadToolbarProfile(frameworkFile, int16_t(id), &profile)) wanted = profile.version;

    // The stored container is used only whole and of the framework's
    // version; anything else is rebuilt from the framework's resources.
    Handle block = 0;
    if (engineFile) {
        if (Handle stored = engineFile->GetNamedResource(kDockResourceType, name, nullptr)) {
            int32_t size = engineFile->GetResourceSize(stored);
            // The bytes are copied into a handle of our own, because the stored resource is
            // released at once and its file closed before loading.
            block = TbxNewHandle(size);
            if (block) std::memcpy(TbxDeref(block), engineFile->LockResource(stored), size_t(size));
            engineFile->UnlockResource(stored);
            engineFile->ReleaseResource(stored);
        }
    }
    if (block) {
        // Wholeness is checked before anything reads the block as a container.
        bool usable = IsWholeContainer(block);
        if (usable) {
            ResourceContainer check(block, false);
            int32_t version = 0;
            usable = ReadDockVersion(&check, &version) && version == wanted;
        }
        if (!usable) {
            TbxDisposeHandle(block);
            block = 0;
        }
    }
    if (!block) {
        block = BuildToolbarContainer(frameworkFile, int16_t(id));
        if (block && engineFile) {
            // The old resource goes first, so that the name does not stand for two.
            engineFile->RemoveResourceByName(kDockResourceType, name);
            // The handle stays locked while AddResource works from a plain pointer into it.
            TbxLockHandle(block);
            engineFile->AddResource(kDockResourceType, engineFile->UniqueId(kDockResourceType), name, TbxDeref(block),
                                    TbxGetHandleSize(block));
            TbxUnlockHandle(block);
            engineFile->Update();
        }
    }
    // Closed on success and failure alike, before the early return below; the block no longer
    // depends on the file.
    if (bridge) bridge->CloseEngineResourceFile();
    if (!block) return false;
    {
        ResourceContainer toolbars(block, false);
        LoadCommands(&toolbars, int16_t(id));
        LoadKeyBindings(&toolbars, int16_t(id));
        LoadDocks(port, &toolbars, int16_t(id), frameworkFile);
    }
    // The previous container is given up once the new one has been loaded. The view owns the new
    // handle, and the destructor disposes of it.
    if (storedToolbars) TbxDisposeHandle(storedToolbars);
    storedToolbars = block;
    return true;
}

// Collects one entry for each bar and lets SaveDockLayout write them into storedToolbars. The
// callbacks hold plain pointers to the bars, so no bar may go away before they have run.
int32_t DockingView::SaveLayout(StringObject* name) {
    std::vector<DockLayoutBar> bars;
    auto add = [&](ToolBarControl* bar) {
        bars.push_back({int16_t(bar->id), [bar](ResourceFile* container) { bar->SaveState(container); }});
    };
    // The button menu bar stands first: its id is the layout's first
    // value, so it saves its entry without being listed.
    if (buttonMenuBar) add(buttonMenuBar);
    // The order is left, top, right, bottom, then floating, and within an area the layout order.
    // The button menu bar is skipped, having been added already, or it would be saved twice.
    for (auto* list : {&leftBars, &topBars, &rightBars, &bottomBars, &floatingBars})
        for (ToolBarControl* bar : *list)
            if (bar != buttonMenuBar) add(bar);
    // The bottom bar writes its entry last, as the layout's own object.
    DockBar* foot = bottomBar;
    std::function<void(ResourceFile*)> saveFoot;
    // Without a bottom bar the function stays empty, so it has to be tested before it is called.
    if (foot) saveFoot = [foot](ResourceFile* container) { foot->SaveState(container); };
    return SaveDockLayout(storedToolbars, int16_t(id), noSave != 0, bars, saveFoot, name);
}
