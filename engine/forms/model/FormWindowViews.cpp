/*
 * Connects form objects and external windows to the framework's drag tracking. DragFormObject and
 * DragExternalArea build a source view and a tracker; once the mouse has travelled far enough, the
 * tracker records the source in the current drag description, and the finder makes views for the
 * objects under the pointer. Such a view is asked whether it takes the drop, by way of the object
 * method, the area or the plug-in, and then draws its highlight. On release the target view copies
 * the description into its form's state and adds the target's half. CurrentFormEvent and the
 * graphics port are borrowed along the way and put back.
 */
#include "engine/forms/model/FormWindowViews.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/ButtonPalettes.h"
#include "engine/forms/model/FormObjectDropTarget.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "framework/foundation/PluginInterface.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/plugins/PluginHost.h"
#include "engine/core/CallChain.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/View.h"
#include "framework/views/WindowView.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Hands the event to the plug-in of an external window through the pending
// event record; the plug-in answers in the record's modifiers (0 for a
// window that is no external window).
uint16_t AskExternalWindow(GrafPort* window, const ToolboxEvent& event) {
    const int16_t n = FindExternalWindow(window);
    if (!n) return 0;
    // The pending event is one shared record, and a drop question may come while another event is
    // being handled. It is saved here, and the reply is read before the saved event overwrites it.
    const AreaEventRecord saved = CurrentFormEvent;
    CurrentFormEvent = AreaEventRecord{event.kind, intptr_t(event.message), int32_t(event.when), event.where.v,
                                       event.where.h, int16_t(event.modifiers)};
    CallExternalWindowPlugin(n, 1);
    const uint16_t answer = uint16_t(CurrentFormEvent.reply);
    CurrentFormEvent = saved;
    return answer;
}

// The key and the drop target of an external window (0 and null for any
// other window).
int32_t ExternalWindowKey(GrafPort* window) {
    // A window that is no external window ends in a null record here, so callers can use a key of
    // 0 as the test for an ordinary form window.
    const ExternalWindowRecord* r = GetExternalWindowRecord(FindExternalWindow(window));
    return r ? r->areaKey : 0;
}
FormObjectDropTarget* ExternalWindowTarget(GrafPort* window) {
    const ExternalWindowRecord* r = GetExternalWindowRecord(FindExternalWindow(window));
    return r ? r->viewObject : nullptr;
}

// The framework's pen codes the tracker uses.
constexpr int16_t kPenModeXor = 2;
constexpr int16_t kPenModeCopy = 0;
constexpr int32_t kPenColorForeground = 10;
constexpr int32_t kPenPatternGrey = 3;
constexpr int32_t kPenPatternSolid = 6;
// The toolbox's pattern exclusive-or mode.
constexpr int16_t kPatternXor = 10;
constexpr int16_t kHighlightPatterns = 256;
constexpr int16_t kRowHighlightPattern = 28;
constexpr int16_t kFrameGrowth = 3;

// Stands in for pointers in event messages: a message carries 32 bits, too few for a 64-bit
// address, so the block is registered and its number is sent. The map only borrows the blocks and
// never frees them.
struct BlockRegistry {
    std::map<int32_t, void*> blocks;
    int32_t next = 1;
};
BlockRegistry& Blocks() {
    static BlockRegistry registry;
    return registry;
}

// RectShape holds position and size, Rect holds edges with the vertical one first. A shape at x
// 10, y 20 with width 30 and height 40 becomes top 20, left 10, bottom 60, right 40.
Rect ToRect(const RectShape& shape) {
    return Rect{int16_t(shape.y), int16_t(shape.x), int16_t(shape.y + shape.height), int16_t(shape.x + shape.width)};
}
RectShape ToShape(const Rect& rect) { return RectShape(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top); }


// Pattern 28 of the drop highlight patterns; grey when the list lacks it.
Pattern RowPattern() {
    // Grey is filled in first, so a missing, short or damaged list still gives a usable pattern.
    Pattern pattern;
    std::memcpy(&pattern, GrayPattern(), sizeof pattern);
    if (Handle list = TbxGetResource(MakeFourCharCode("PAT#"), kHighlightPatterns)) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(TbxDeref(list));
        const int32_t size = TbxGetHandleSize(list);
        // The list starts with a big-endian 16-bit count, followed by patterns of 8 bytes each.
        const int32_t count = size >= 2 ? (p[0] << 8 | p[1]) : 0;
        // Both the count and the real size must cover the pattern. Number 28 starts at byte 2 + 8
        // * 27 = 218, so the handle needs at least 226 bytes.
        if (count >= kRowHighlightPattern && size >= 2 + 8 * kRowHighlightPattern)
            std::memcpy(&pattern, p + 2 + 8 * (kRowHighlightPattern - 1), sizeof pattern);
    }
    return pattern;
}

// The table a field reference names: the object's own, else the running
// form's, else the current process's form's, else 1.
int16_t ReferenceTable(const FieldObjectRecord* field, const FormState* form) {
    if (field->table) return field->table;
    if (form && form->tableNumber) return int16_t(form->tableNumber);
    if (auto* current = static_cast<const FormState*>(CurrentFormContext); current && current->tableNumber)
        return int16_t(current->tableNumber);
    return 1;
}

// Fills the reference for a field (kind 0, by table and field number) or an active object (kind 1,
// by variable name). A null object or another type leaves it zeroed, so kind 0 alone does not
// prove that a field was found.
void DescribeFormObject(Handle object, const FormState* form, ObjectReference* reference) {
    std::memset(reference, 0, sizeof *reference);
    const FormObjectRecord* record = object ? FormObjectOf(object) : nullptr;
    if (!record) return;
    if (record->type == kFieldObjectType) {
        const auto* field = FormObjectAs<FieldObjectRecord>(object);
        reference->kind = 0;
        reference->field = field->field;
        reference->table = ReferenceTable(field, form);
        return;
    }
    if (record->type != kActiveObjectType) return;
    const auto* active = FormObjectAs<ActiveObjectRecord>(object);
    reference->kind = 1;
    reference->scope = active->interprocess ? 2 : 1;
    // Copies as many bytes as the reference's name holds, so the record's variable name must be at
    // least that long.
    std::memcpy(reference->name, active->variableName, sizeof reference->name);
    reference->minusOne = -1;
}

// The object method number: the 32-bit value after a field's colours, the
// 16-bit word after an active object's sub-kind.
int32_t ObjectMethodNumber(Handle object) {
    // The record is read without a null test, so the object must be a valid handle.
    const FormObjectRecord* record = FormObjectOf(object);
    if (record->type == kFieldObjectType) return FormObjectAs<FieldObjectRecord>(object)->methodNumber;
    if (record->type == kActiveObjectType) return FormObjectAs<ActiveObjectRecord>(object)->methodNumber;
    return 0;
}

// Fields and active objects keep the target in different record layouts, so the type decides which
// one is read. The result still belongs to the object, and other types have none.
FormObjectDropTarget* ObjectDropTarget(Handle object) {
    const FormObjectRecord* record = FormObjectOf(object);
    if (record->type == kFieldObjectType)
        return static_cast<FormObjectDropTarget*>(FormObjectAs<FieldObjectRecord>(object)->dropTarget);
    if (record->type == kActiveObjectType)
        return static_cast<FormObjectDropTarget*>(FormObjectAs<ActiveObjectRecord>(object)->dropTarget);
    return nullptr;
}

// Whether the point (form coordinates) lies in the object's rectangle
// widened by its drop target's margins, for a target that takes drops.
bool InsideDropTarget(const DropTarget* target, const Rect& rect, Point point) {
    // A target without flags takes no drops at all, wherever the point lies.
    if (!target || target->GetFlags() == 0) return false;
    int32_t left, top, right, bottom;
    target->GetInsets(&left, &top, &right, &bottom);
    // Left and top edges count as inside, right and bottom do not. With a rectangle from 10 to 50
    // and margins of 5, h is accepted from 5 to 54.
    return point.h >= rect.left - left && point.h < rect.right + right && point.v >= rect.top - top &&
           point.v < rect.bottom + bottom;
}

// The kinds of a drop target as a handle copy of its description (0 none).
Handle KindsOf(const DropTarget* target) {
    // The caller owns the returned handle. It is also 0 when the allocation fails, so a 0 does not
    // always mean that there was no target.
    if (!target) return 0;
    const int32_t size = target->GetDescriptionSize();
    Handle kinds = TbxNewHandle(size);
    if (kinds) std::memcpy(TbxDeref(kinds), target->GetEntries(), size_t(size));
    return kinds;
}

// The slot takes ownership of the new handle and frees the one it held. Passing 0 just empties the
// slot.
void ReplaceKinds(Handle* slot, Handle kinds) {
    if (*slot) TbxDisposeHandle(*slot);
    *slot = kinds;
}

Handle CopyHandle(Handle h) {
    if (!h) return 0;
    const int32_t size = TbxGetHandleSize(h);
    Handle copy = TbxNewHandle(size);
    if (copy) std::memcpy(TbxDeref(copy), TbxDeref(h), size_t(size));
    return copy;
}

// The target's copy of the dragging process's description, delivered; it
// owns a copy of the source kinds.
void CopyForTarget(const DragDescription* from, DragDescription* to) {
    // The old handles must be freed before the assignment overwrites them. For the same reason
    // both arguments have to be different descriptions, or the source would be emptied first.
    ReleaseDragDescription(to);
    *to = *from;
    // After the plain assignment both descriptions hold the same handles. Giving the target its
    // own copy of the source kinds, and no target kinds yet, keeps a handle from being disposed
    // twice.
    to->sourceKinds = CopyHandle(from->sourceKinds);
    to->targetKinds = 0;
    to->delivered = 1;
}

// Runs work with the window's process current, its port set and the
// form's dialog context entered; clip and pen are kept.
template <typename Work> void InWindowContext(GrafPort* window, FormState* form, Work work) {
    // What is entered first is left last: process context, port, dialog context, then clip and
    // pen. The work may change port, clip and pen freely, but a return inside it ends only the
    // work, so the restoring below still runs.
    WindowProcessContext holder{};
    EnterWindowProcessContext(&holder, window);
    GrafPtr savedPort;
    TbxGetPort(&savedPort);
    TbxSetPort(window);
    DialogContextSave dialogSave{};
    if (form && form->dialogContext) EnterDialogContext(form->dialogContext, &dialogSave);
    Handle clip = TbxNewRgn();
    TbxGetClip(clip);
    PenState pen;
    TbxGetPenState(&pen);
    work();
    TbxSetPenState(&pen);
    TbxSetClip(clip);
    TbxDisposeRgn(clip);
    if (form && form->dialogContext) LeaveDialogContext(form->dialogContext, &dialogSave);
    TbxSetPort(savedPort);
    LeaveWindowProcessContext(&holder);
}

// Draws a 2-pixel grey frame 3 pixels outside the rectangle, clipped to the content. In
// exclusive-or mode a second call with the same arguments removes it. Clip and pen stay changed
// afterwards, so it has to be called inside InWindowContext.
void FrameGrown(Rect rect, const Rect& content) {
    TbxInsetRect(&rect, -kFrameGrowth, -kFrameGrowth);
    Rect clip;
    if (!TbxSectRect(&rect, &content, &clip)) return;
    TbxClipRect(&clip);
    TbxPenSize(2, 2);
    TbxPenPat(GrayPattern());
    TbxPenMode(kPatternXor);
    TbxFrameRect(&rect);
}

// Asks the area with a drop event in the process's current event record;
// the area answers in its reply. The form's own event is put back after.
uint16_t AskArea(Handle object, int16_t code, uint32_t message, uint32_t when, Point where) {
    const FormEventRecord saved = CurrentFormEvent;
    // Starts from a fresh record so that nothing of the form's own event is passed to the area as
    // part of the question.
    CurrentFormEvent = FormEventRecord{};
    CurrentFormEvent.eventCode = code;
    CurrentFormEvent.firstValue = intptr_t(message);
    CurrentFormEvent.secondValue = int32_t(when);
    CurrentFormEvent.mouseV = where.v;
    CurrentFormEvent.mouseH = where.h;
    SendAreaEvent(object, kAreaCurrentEvent);
    const uint16_t answer = uint16_t(CurrentFormEvent.reply);
    CurrentFormEvent = saved;
    return answer;
}

} // namespace

// The result is read as bits: 1 draws frames, 2 fills with the row pattern, so 3 does both.
// Without an open database, with properties too short to hold the byte, or with a stored zero,
// frames are used.
int16_t DropHighlightStyle() {
    constexpr int32_t kHighlightStyleOffset = 73;
    Handle properties = gStructure.properties;
    if (!gDatabase.databaseOpened || !properties || TbxGetHandleSize(properties) <= kHighlightStyleOffset) return 1;
    const uint8_t style = TbxDeref(properties)[kHighlightStyleOffset];
    return style ? style : 1;
}

// The block often lives on the caller's stack, so the number must be released as soon as the
// question is answered. Otherwise the map would keep a pointer to a dead block.
int32_t RegisterAreaEventBlock(void* block) {
    BlockRegistry& registry = Blocks();
    const int32_t reference = registry.next++;
    if (registry.next <= 0) registry.next = 1;
    registry.blocks[reference] = block;
    return reference;
}

// A number that was released or never given out yields null, so the receiver has to test the
// result.
void* ResolveAreaEventBlock(int32_t reference) {
    auto& blocks = Blocks().blocks;
    auto it = blocks.find(reference);
    return it == blocks.end() ? nullptr : it->second;
}

void ReleaseAreaEventBlock(int32_t reference) { Blocks().blocks.erase(reference); }

// Frees both handles before the reset, which would otherwise lose them. The description ends up
// empty and may be released again without harm.
void ReleaseDragDescription(DragDescription* description) {
    ReplaceKinds(&description->sourceKinds, 0);
    ReplaceKinds(&description->targetKinds, 0);
    *description = DragDescription{};
}

// --- FormWindowView ---

FormWindowView::FormWindowView(GrafPort* window, const Rect* rect) : Pane(nullptr, nullptr), window(window) {
    windowView = FindViewOfWindow(TbxGetWindowHWND(window));
    // A window that has no framework view yet gets one here, and the flag remembers that this view
    // made it.
    if (!windowView) {
        windowView = new WindowView(window);
        ownsWindowView_ = 1;
    }
    // Without a rectangle the view covers the whole port. Derived classes rely on this and narrow
    // the frame afterwards if they need to.
    const Rect frame = rect ? *rect : window->portRect;
    // Panes live in the window's client coordinates; the port's origin may
    // be moved (the palette, the top band).
    locationH = frame.left - window->portRect.left;
    locationV = frame.top - window->portRect.top;
    width = frame.right - frame.left;
    height = frame.bottom - frame.top;
    SetSuperview(windowView);
}

FormWindowView::~FormWindowView() {
    if (windowView) {
        windowView->RemoveSubview(this);
        superview = nullptr;
        // Views of the same window share one window view, so it is deleted only by the view that
        // made it and only when no other subview is left.
        if (ownsWindowView_ && windowView->CountSubviews() == 0) delete windowView;
    }
}

DropTarget* FormWindowView::GetDropTarget() { return dropTarget; }

void FormWindowView::DescribeObject(ObjectReference* reference) { std::memset(reference, 0, sizeof *reference); }

// Starts a new description for this drag, dropping what the last one left. The source row must
// already be set, which BeginDrag does for form objects. Kinds are copied, so the description does
// not depend on the view staying alive.
void FormWindowView::RecordDragSource(FormObjectDragTracker* tracker) {
    DragDescription* d = CurrentDragDescription();
    ReleaseDragDescription(d);
    d->targetRow = -1;
    d->sourceObject = GetFormObject();
    d->sourceRow = sourceRow;
    ProcessRecord* process = CurrentProcessRecord();
    d->sourceProcess = process ? process->processNumber : 0;
    d->sourceFormState = GetFormContext();
    d->sourceKinds = KindsOf(dropTarget);
    d->dragValue = tracker->GetDragValue();
    d->sourceAreaData = GetAreaData();
    DescribeObject(&d->sourceReference);
}

// Copies the source half from the current description, then adds what only the target knows. The
// target row is the one the last TrackDrop stored, and the process comes from the tracker, which
// must have set it before.
void FormWindowView::DeliverDrop(FormObjectDragTracker* tracker, FormWindowView* source, FormState* form) {
    if (!form) return;
    DragDescription& d = form->drop;
    CopyForTarget(CurrentDragDescription(), &d);
    d.targetObject = GetFormObject();
    d.targetRow = targetRow;
    if (RegionShape* feedback = tracker->GetFeedback()) {
        int32_t h, v;
        source->GetScreenLocation(&h, &v);
        // The feedback is kept relative to the source view, hence the source's screen position.
        // Feedback at x 12, y 8 with the source at 300, 200 gives a drop point of h 312, v 208.
        d.dropPoint = Point{int16_t(feedback->y + v), int16_t(feedback->x + h)};
    }
    int32_t mh, mv;
    tracker->GetCurrentPoint(&mh, &mv, 3);
    d.mousePoint = Point{int16_t(mv), int16_t(mh)};
    d.targetKinds = KindsOf(dropTarget);
    d.targetProcess = tracker->GetDropProcess();
    d.targetAreaData = GetAreaData();
    DescribeObject(&d.targetReference);
}

// Sets up the current description as the question's block and returns its registry number, which
// the caller must release after asking. It runs again whenever the pointer moves, so old kinds are
// replaced rather than just overwritten. The point comes back in screen coordinates.
int32_t FormWindowView::PrepareDropQuestion(DropTarget* drag, int32_t actions, int32_t h, int32_t v, Point* where) {
    DragDescription* d = CurrentDragDescription();
    ReplaceKinds(&d->sourceKinds, KindsOf(drag));
    ReplaceKinds(&d->targetKinds, KindsOf(dropTarget));
    d->dragValue = actions;
    int32_t sh, sv;
    GetScreenLocation(&sh, &sv);
    *where = Point{int16_t(v + sv), int16_t(h + sh)};
    return RegisterAreaEventBlock(d);
}

// An answer of yes or no also means that the other side draws its own highlight. Zero means it
// stayed silent, and the caller's default decides; other values refuse.
bool FormWindowView::AnswerAccepts(uint16_t answer, bool whenSilent, uint8_t* drawsHighlight) {
    *drawsHighlight = answer == kAreaAnswerYes || answer == kAreaAnswerNo;
    if (answer == 0) return whenSilent;
    return answer == kAreaAnswerYes;
}

// --- FormObjectView ---

FormObjectView::FormObjectView(GrafPort* window, Handle object) : FormWindowView(window, nullptr), object(object) {
    // During construction this call reaches FormObjectView's own version, even when a
    // SubObjectView is being built. The window it needs was already stored by the base
    // constructor.
    FormState* form = GetFormContext();
    Rect rect = FormObjectOf(object)->rect;
    if (form) TbxOffsetRect(&rect, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
    // Replaces the whole-window frame the base set. An object at left 200 in a form scrolled by
    // 150, with the port's left at 0, gets a location of 50.
    locationH = rect.left - window->portRect.left;
    locationV = rect.top - window->portRect.top;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    UpdateWindowOrigin(false);
    dropTarget = ObjectDropTarget(object);
    if (dropTarget) dropTarget->SetObject(object, 0, 0, false);
}

FormState* FormObjectView::GetFormContext() { return static_cast<FormState*>(GetWindowFormContext(window)); }

// The record keeps form coordinates; taking off the scroll offsets gives the place in the window's
// port, which is what the drawing code needs.
Rect FormObjectView::ShownRect() {
    Rect rect = FormObjectOf(object)->rect;
    if (FormState* form = GetFormContext())
        TbxOffsetRect(&rect, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
    return rect;
}

void FormObjectView::DescribeObject(ObjectReference* reference) {
    DescribeFormObject(object, GetFormContext(), reference);
}

// After the framework's own test, the object method has the last word. It runs with the drop check
// event and refuses by returning a nonzero number. Since this happens during tracking, the method
// can run many times in one drag.
bool FormObjectView::AcceptsDrop(DropTarget* drag, int32_t actions, int32_t h, int32_t v) {
    if (!Pane::AcceptsDrop(drag, actions, h, v)) return false;
    uint8_t runAs = kDropCheckEvent;
    const int32_t method = ObjectMethodNumber(object);
    // An object that does not listen for the event, or whose method number is 0 or -1, accepts
    // without running anything.
    if (!IsObjectEventInMask(object, kDropCheckEvent, &runAs) || method == 0 || method == -1) return true;
    FormState* form = GetFormContext();
    DialogContext* dialog = form ? form->dialogContext : nullptr;
    DialogContextSave dialogSave{};
    if (dialog) EnterDialogContext(dialog, &dialogSave);
    Handle lines = 0;
    int16_t count = 0;
    LoadMethodCode(int16_t(method), &lines, &count);
    ProcessRecord* process = CurrentProcessRecord();
    PointerRecord reference{};
    MakeObjectReference(FormObjectOf(object), &reference, form ? int16_t(form->tableNumber) : 0);
    void* previous = process->currentObjectReference;
    // The process now points to a local variable, so the previous reference must be back in place
    // before this method returns.
    process->currentObjectReference = &reference;
    const int16_t table = form ? int16_t(form->tableNumber) : 0;
    PushAreaObjectMethodCall(table, form ? form->pageObjects : 0, object);
    Handle block = TbxNewHandleClear(sizeof(TypedValue));
    // Marks the result as undefined before the call, so a method that returns nothing can be told
    // from one that returns a number.
    reinterpret_cast<TypedValue*>(TbxDeref(block))->type = kUndefinedValue;
    InvokeMethodCode(lines, count, form ? form->tableDefinition : 0, nullptr, nullptr, 0, table, runAs,
                     form ? FormStateReference(form) : 0, 0, block, int16_t(method));
    PopCallChain();
    process->currentObjectReference = previous;
    TypedValue result = *reinterpret_cast<TypedValue*>(TbxDeref(block));
    // Undefined and 0 both accept; 1 or -1 refuses.
    const bool refuses = result.type != kUndefinedValue && interp::ValueToLong(&result) != 0;
    // The value's own contents go first, then the handle that carried it.
    DisposeValue(&result);
    TbxDisposeHandle(block);
    DisposeHandleList(&lines, &count);
    if (dialog) LeaveDialogContext(dialog, &dialogSave);
    return !refuses;
}

// Mode 1 only draws, mode 2 only reports the highlight and the row, and other modes do both. All
// drawing is exclusive-or, so drawing the same highlight again erases it.
void FormObjectView::TrackDrop(DropTarget*, int32_t, RectShape* highlight, int32_t h, int32_t v, int32_t mode) {
    const int16_t style = DropHighlightStyle();
    FormState* form = GetFormContext();
    // The highlight passed in is read before it is overwritten below, because an object without
    // rows paints exactly this rectangle.
    Rect reported = ToRect(*highlight);
    int32_t row = -1;
    Rect rowRect{};
    InWindowContext(window, form, [&] {
        const Rect shown = ShownRect();
        const Rect content = form ? form->contentRect : window->portRect;
        if (mode != 2 && (style & 1)) FrameGrown(shown, content);
        int32_t screenH, screenV;
        GetScreenLocation(&screenH, &screenV);
        // The row under the point, in port coordinates of the window.
        const Point at{int16_t(v + locationV + window->portRect.top), int16_t(h + locationH + window->portRect.left)};
        row = RowAtPoint(object, form, at, &rowRect, 0);
        // The clip is widened by the frame's growth, yet held within the form's content, so
        // painting cannot spill over neighbouring parts of the window.
        Rect clip = shown;
        TbxInsetRect(&clip, -kFrameGrowth, -kFrameGrowth);
        Rect within;
        if (TbxSectRect(&clip, &content, &within)) TbxClipRect(&within);
        const Pattern pattern = RowPattern();
        TbxPenMode(kPatternXor);
        if (row < 0) {
            if (mode != 2 && (style & 2)) {
                Rect paint = reported;
                // The reported rectangle is relative to the view, while painting needs port
                // coordinates.
                TbxOffsetRect(&paint, int16_t(locationH + window->portRect.left), int16_t(locationV + window->portRect.top));
                TbxPenPat(&pattern);
                TbxPaintRect(&paint);
            }
            rowRect = shown;
        } else if (mode != 2) {
            if (style & 1) {
                // FrameGrown may have left a pen of 2 by 2, which would make the row frame too
                // thick.
                TbxPenSize(1, 1);
                TbxPenPat(GrayPattern());
                TbxFrameRect(&rowRect);
            }
            if (style & 2) {
                Rect inner = rowRect;
                // Keeps the fill off the 1-pixel row frame; with exclusive-or, painting over it
                // would garble the frame.
                TbxInsetRect(&inner, 1, 1);
                TbxPenPat(&pattern);
                TbxPaintRect(&inner);
            }
        }
    });
    if (mode == 1) return;
    // Back from port to view coordinates, the form in which the rectangle is passed in again next
    // time.
    TbxOffsetRect(&rowRect, int16_t(-locationH - window->portRect.left), int16_t(-locationV - window->portRect.top));
    highlight->Assign(ToShape(rowRect));
    targetRow = row;
}

// Decides which part of the object moves and sets the tracker's outline from it. It must run
// before tracking starts, because the source row stored here is read when the drag is recorded.
void FormObjectView::BeginDrag(FormObjectDragTracker* tracker, Handle dragged, FormState* form,
                               const FormDragEvent* event) {
    Rect rect = FormObjectOf(dragged)->rect;
    if (form) TbxOffsetRect(&rect, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
    int32_t row = -1;
    Rect dragged_rect = rect;
    RegionShape* feedback = nullptr;
    if (event && event->code == kDraggedPartEvent) {
        row = event->row;
        // For a dragged part, the region's bounding box wins over the event's rectangle. An event
        // with neither a region, a row nor a filled rectangle drags the whole object.
        if (event->region) {
            const Rect box = TbxDerefAs<Region>(event->region)->rgnBBox;
            dragged_rect = box;
        } else if (event->row != -1 || !TbxEmptyRect(&event->rect)) {
            dragged_rect = event->rect;
        }
    } else if (event) {
        Rect rowRect{};
        row = RowAtPoint(dragged, form, event->where, &rowRect, 0);
        // A press on a row drags only that row; elsewhere the outline stays that of the whole
        // object.
        if (row >= 0) dragged_rect = rowRect;
    }
    // The outline is relative to the object: a row 40 pixels below the object's top gets y 40. The
    // tracker owns it once SetFeedback has taken it.
    feedback = new RegionShape(dragged_rect.left - rect.left, dragged_rect.top - rect.top,
                               dragged_rect.right - dragged_rect.left, dragged_rect.bottom - dragged_rect.top);
    tracker->SetFeedback(feedback);
    sourceRow = row;
    int32_t screenH, screenV;
    GetScreenLocation(&screenH, &screenV);
    // Unlike the feedback, this rectangle is in screen coordinates.
    tracker->SetHighlight(RectShape(screenH + dragged_rect.left - rect.left, screenV + dragged_rect.top - rect.top,
                                    dragged_rect.right - dragged_rect.left, dragged_rect.bottom - dragged_rect.top));
}

void FormObjectView::AcceptDrop(FormObjectDragTracker* tracker, FormWindowView* source) {
    // Letting go on the object and row where the drag began delivers nothing; another row of the
    // same object counts as a real drop.
    if (object && (source != this || targetRow != sourceRow)) DeliverDrop(tracker, source, GetFormContext());
}

// --- SubObjectView ---

int32_t SubObjectView::GetAreaData() { return FormObjectAs<ActiveObjectRecord>(object)->privateData; }

// The area is asked only after the object method has agreed, and its silence counts as consent.
// The answer also decides whether TrackDrop leaves the highlight to the area.
bool SubObjectView::AcceptsDrop(DropTarget* drag, int32_t actions, int32_t h, int32_t v) {
    if (!FormObjectView::AcceptsDrop(drag, actions, h, v)) return false;
    Point where;
    const int32_t reference = PrepareDropQuestion(drag, actions, h, v, &where);
    const uint16_t answer = AskArea(object, kDropQueryEvent, uint32_t(reference), 0, where);
    ReleaseAreaEventBlock(reference);
    return AnswerAccepts(answer, true, &areaHighlights);
}

void SubObjectView::TrackDrop(DropTarget* drag, int32_t actions, RectShape* highlight, int32_t h, int32_t v,
                              int32_t mode) {
    // An area that gave no clear answer is highlighted like any other object, rows included.
    if (!areaHighlights) {
        FormObjectView::TrackDrop(drag, actions, highlight, h, v, mode);
        return;
    }
    FormState* form = GetFormContext();
    Rect rect = ShownRect();
    InWindowContext(window, form, [&] {
        ProcessRecord* process = CurrentProcessRecord();
        const Rect savedBand = process->drawingRect;
        // The area draws with this rectangle set as the process's drawing rectangle; the old one
        // is put back at the end of the work.
        process->drawingRect = rect;
        int32_t sh, sv;
        GetScreenLocation(&sh, &sv);
        // The block owns its copy of the kinds, freed right after the question, and carries the
        // point in screen coordinates. An area that says yes may have changed the rectangle, which
        // is then taken over.
        DropHighlightBlock block{KindsOf(drag), actions, rect, Point{int16_t(v + sv), int16_t(h + sh)}, int16_t(mode)};
        int32_t reference = RegisterAreaEventBlock(&block);
        uint16_t answer = AskArea(object, kDropHighlightBlockEvent, uint32_t(reference), 0, block.point);
        ReleaseAreaEventBlock(reference);
        if (block.kinds) TbxDisposeHandle(block.kinds);
        if (answer == kAreaAnswerYes) {
            rect = block.rect;
        } else {
            // The second, simpler question passes just a rectangle, with the mode in the time
            // field and the point relative to the view. It gets a copy, so changes the area makes
            // to it are not used.
            Rect asked = rect;
            reference = RegisterAreaEventBlock(&asked);
            answer = AskArea(object, kDropHighlightEvent, uint32_t(reference), uint32_t(mode), Point{int16_t(v), int16_t(h)});
            ReleaseAreaEventBlock(reference);
            // Only an area that stayed silent on this question too gets the standard frame.
            if (answer == 0 && mode != 2) FrameGrown(rect, form ? form->contentRect : window->portRect);
        }
        process->drawingRect = savedBand;
    });
    if (mode == 1) return;
    TbxOffsetRect(&rect, int16_t(-locationH - window->portRect.left), int16_t(-locationV - window->portRect.top));
    highlight->Assign(ToShape(rect));
    targetRow = -1;
}

// --- ExternalAreaView ---

ExternalAreaView::ExternalAreaView(GrafPort* window, int32_t pluginKey)
    : FormWindowView(window, nullptr), pluginKey(pluginKey) {
    // The drop target belongs to the window as a whole, so it comes from the window's record and
    // not from a form object.
    dropTarget = ExternalWindowTarget(window);
}

// Goes through the window's process instead of the window itself, so a drop here lands in the form
// state of that process.
FormState* ExternalAreaView::GetFormContext() {
    return static_cast<FormState*>(GetProcessFormContext(GetWindowProcess(window)));
}

bool ExternalAreaView::AcceptsDrop(DropTarget* drag, int32_t actions, int32_t h, int32_t v) {
    Point where;
    const int32_t reference = PrepareDropQuestion(drag, actions, h, v, &where);
    ToolboxEvent event{kDropQueryEvent, uint32_t(reference), 0, where, 0};
    const uint16_t answer = AskExternalWindow(window, event);
    ReleaseAreaEventBlock(reference);
    // When the plug-in says nothing, the drop is accepted only if the drag carries at least one
    // kind.
    return AnswerAccepts(answer, drag && !drag->IsEmpty(), &pluginHighlights);
}

void ExternalAreaView::TrackDrop(DropTarget* drag, int32_t actions, RectShape* highlight, int32_t h, int32_t v,
                                 int32_t mode) {
    // Without highlighting by the plug-in nothing is drawn, and the whole window is reported as
    // the highlight.
    Rect rect = window->portRect;
    if (pluginHighlights) {
        InWindowContext(window, nullptr, [&] {
            int32_t sh, sv;
            GetScreenLocation(&sh, &sv);
            DropHighlightBlock block{KindsOf(drag), actions, rect, Point{int16_t(v + sv), int16_t(h + sh)},
                                     int16_t(mode)};
            int32_t reference = RegisterAreaEventBlock(&block);
            ToolboxEvent event{kDropHighlightBlockEvent, uint32_t(reference), 0, block.point, 0};
            uint16_t answer = AskExternalWindow(window, event);
            ReleaseAreaEventBlock(reference);
            if (block.kinds) TbxDisposeHandle(block.kinds);
            if (answer == kAreaAnswerYes) {
                rect = block.rect;
                // Leaves only the work passed to InWindowContext; the context is still restored
                // and the rectangle still reported.
                return;
            }
            Rect asked = rect;
            reference = RegisterAreaEventBlock(&asked);
            event = ToolboxEvent{kDropHighlightEvent, uint32_t(reference), uint32_t(mode), Point{int16_t(v), int16_t(h)}, 0};
            answer = AskExternalWindow(window, event);
            ReleaseAreaEventBlock(reference);
            if (answer == 0 && mode != 2) FrameGrown(rect, window->portRect);
        });
    }
    if (mode == 1) return;
    TbxOffsetRect(&rect, int16_t(-locationH - window->portRect.left), int16_t(-locationV - window->portRect.top));
    highlight->Assign(ToShape(rect));
    targetRow = -1;
}

// The base method records the process's form and its view as the source, but the drag began in no
// form object. Those entries are cleared again, while process, kinds and area data stay.
void ExternalAreaView::RecordDragSource(FormObjectDragTracker* tracker) {
    FormWindowView::RecordDragSource(tracker);
    DragDescription* d = CurrentDragDescription();
    d->sourceObject = 0;
    d->sourceFormState = nullptr;
    std::memset(&d->sourceReference, 0, sizeof d->sourceReference);
}

void ExternalAreaView::AcceptDrop(FormObjectDragTracker* tracker, FormWindowView* source) {
    if (source != this || targetRow != sourceRow) DeliverDrop(tracker, source, GetFormContext());
}

// --- The finder ---

FormObjectViewFinder::~FormObjectViewFinder() {
    // The finder owns the views it adopted; each one detaches itself from its window view as it is
    // deleted.
    for (FormWindowView* view : views_) delete view;
}

FormWindowView* FormObjectViewFinder::Adopt(FormWindowView* view) {
    // The framework's own search of the window view must not find the
    // views made here: among overlapping objects the last of the chain
    // decides, even when it refuses.
    view->visible = 0;
    Pane::NoteTreeChange();
    views_.push_back(view);
    return view;
}

// One view is kept per window and object, so the row and highlight state from one mouse move is
// still there for the next. External windows are looked up with object 0.
FormWindowView* FormObjectViewFinder::ViewFor(GrafPort* window, Handle object) const {
    for (FormWindowView* view : views_)
        if (view->window == window && view->GetFormObject() == object) return view;
    return nullptr;
}

Pane* FormObjectViewFinder::FindDropPaneAt(win32::HWND hwnd, int32_t h, int32_t v, DropTarget* drag,
                                           int32_t actions) {
    return FindOrMakeObjectViewAt(this, hwnd, h, v, drag, actions);
}

Pane* FindOrMakeObjectViewAt(FormObjectViewFinder* finder, win32::HWND hwnd, int32_t h, int32_t v, DropTarget* drag,
                             int32_t actions) {
    // Views the framework already knows come first. The call has to name the base class, since an
    // unqualified one would reach the override, which calls this function again without end.
    if (Pane* pane = finder->NativeWindowBinding::FindDropPaneAt(hwnd, h, v, drag, actions)) return pane;
    GrafPort* window = nullptr;
    for (WindowPtr w = TbxFrontWindow(); w && !window; w = TbxGetNextWindow(w))
        if (TbxGetWindowHWND(w) == hwnd) window = w;
    if (!window) return nullptr;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    Pane* result = nullptr;
    auto keep = [&](FormWindowView* view, int32_t ph, int32_t pv) -> Pane* {
        return view->AcceptsDrop(drag, actions, ph, pv) ? view : nullptr;
    };
    if (int32_t key = ExternalWindowKey(window)) {
        const DropTarget* target = ExternalWindowTarget(window);
        // Margins and flags are tested before a view is made, so only windows and objects under
        // the pointer get one.
        if (InsideDropTarget(target, window->portRect, Point{int16_t(v), int16_t(h)})) {
            FormWindowView* view = finder->ViewFor(window, 0);
            if (!view) view = finder->Adopt(new ExternalAreaView(window, key));
            result = keep(view, h - view->locationH, v - view->locationV);
        }
    } else if (auto* form = static_cast<FormState*>(GetWindowFormContext(window))) {
        // Adds the scroll offsets to get form coordinates, in which the records keep their
        // rectangles: h 50 in a form scrolled by 150 is 200.
        const Point point{int16_t(v + form->verticalOffset), int16_t(h + form->horizontalOffset)};
        for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
            const FormObjectRecord* record = FormObjectOf(object);
            if (record->type != kFieldObjectType && record->type != kActiveObjectType) continue;
            if (!InsideDropTarget(ObjectDropTarget(object), record->rect, point)) continue;
            FormWindowView* view = finder->ViewFor(window, object);
            if (!view)
                view = finder->Adopt(IsAreaObject(object) ? new SubObjectView(window, object)
                                                          : new FormObjectView(window, object));
            // The loop goes on after an accepting object, so with overlapping objects each one
            // under the point is asked and its object method may run.
            result = keep(view, point.h - record->rect.left, point.v - record->rect.top);
        }
    }
    TbxSetPort(saved);
    return result;
}

// --- The tracker ---

FormObjectDragTracker::FormObjectDragTracker(FormWindowView* source, const EventRecord& event, int32_t dragValue)
    : DragTracker(source, event), source_(source), dragValue_(dragValue) {
    SetActions(dragValue);
    // Replaces the framework's search with the finder, which makes views for form objects on
    // demand.
    SetPaneLocator(new FormObjectViewFinder);
}

FormObjectDragTracker::~FormObjectDragTracker() { delete feedback_; }

// The tracker owns the region and frees the previous one first, so the region it already holds
// must not be passed in again.
void FormObjectDragTracker::SetFeedback(RegionShape* region) {
    delete feedback_;
    feedback_ = region;
}

void FormObjectDragTracker::Begin(GraphicsPort* port) {
    // Exclusive-or makes framing the same region twice restore the screen, which DrawFeedback uses
    // to erase.
    port->SetPenMode(kPenModeXor);
    port->SetPenColor(kPenColorForeground);
    port->SetPenPattern(kPenPatternGrey);
    dragging_ = 0;
}

void FormObjectDragTracker::DrawFeedback(GraphicsPort* port, bool erase) {
    if (!dragging_ || !feedback_) return;
    // Erasing and drawing are the same operation, so a request that matches the current state has
    // to be skipped: erasing an outline that is not shown would draw it.
    if (erase == !feedbackShown_) return;
    port->FrameRegion(feedback_);
    feedbackShown_ = erase ? 0 : 1;
}

void FormObjectDragTracker::TrackMove(GraphicsPort* port, Pane* previousPane, Pane* newPane, int32_t dh, int32_t dv) {
    if (!dragging_) {
        int32_t th, tv;
        GetTravel(&th, &tv);
        // Small movements still count as a click. Travel of 4 in both directions does nothing; 5
        // in either one starts the drag.
        if (std::abs(th) <= 4 && std::abs(tv) <= 4) return;
        dragging_ = 1;
        if (Handle cursor = TbxGetCursor(kDragCursor)) SetCursorShape(TbxDerefAs<Cursor>(cursor), nullptr);
        // Recorded only now, so a plain click leaves the description of the previous drag
        // untouched.
        source_->RecordDragSource(this);
        // The feedback follows the travel so far.
        if (feedback_) feedback_->MoveTo(feedback_->x + th, feedback_->y + tv);
        DrawFeedback(port, false);
        return;
    }
    // The outline is removed at its old place before the highlights change and the region moves;
    // erasing it later would miss the pixels it was drawn on.
    DrawFeedback(port, true);
    DragTracker::TrackMove(port, previousPane, newPane, dh, dv);
    if (feedback_) feedback_->MoveTo(feedback_->x + dh, feedback_->y + dv);
    DrawFeedback(port, false);
}

Pane* FormObjectDragTracker::FindPaneAt(win32::HWND hwnd, int32_t h, int32_t v) {
    // Until the drag has really begun no target is looked for, so a click runs no object methods.
    return dragging_ ? DragTracker::FindPaneAt(hwnd, h, v) : nullptr;
}

void FormObjectDragTracker::Finish(GraphicsPort* port, Pane* pane) {
    DragTracker::Finish(port, pane);
    dropWindow_ = nullptr;
    dropProcess_ = 0;
    // The class code must be checked before the cast, since the pane may be one of the framework's
    // own.
    if (pane && pane->GetClassCode() == kFormViewClassCode) {
        auto* view = static_cast<FormWindowView*>(pane);
        dropWindow_ = view->window;
        // Window and process are set before AcceptDrop, because the delivery asks the tracker for
        // the process. The feedback is likewise kept until after it, as the drop point is worked
        // out from it.
        dropProcess_ = GetWindowProcess(view->window);
        view->AcceptDrop(this, source_);
    }
    port->SetPenMode(kPenModeCopy);
    port->SetPenPattern(kPenPatternSolid);
    port->SetPenWidth(1);
    SetFeedback(nullptr);
}

// --- Drags the form runtime starts ---

FormState* DragFormObject(Handle object, Point start, const FormDragEvent* event, int32_t dragValue) {
    auto* form = static_cast<FormState*>(CurrentFormContext);
    if (!form || !form->window || !object) return nullptr;
    GrafPort* window = form->window;
    FormObjectView* view =
        IsAreaObject(object) ? new SubObjectView(window, object) : new FormObjectView(window, object);
    // The start point in the view's coordinates.
    const EventRecord press(start.h - window->portRect.left - view->locationH,
                            start.v - window->portRect.top - view->locationV, 0, false, false, false, false, false, 1,
                            0);
    auto* tracker = new FormObjectDragTracker(view, press, dragValue);
    FormDragEvent mouse{};
    // Without an event, one is built from the start point so that BeginDrag can look up the row
    // under it.
    if (!event) {
        mouse.code = 1;
        mouse.where = start;
        event = &mouse;
    }
    view->BeginDrag(tracker, object, form, event);
    tracker->Track();
    // The window must be read before the tracker goes, and the tracker is deleted before the view
    // it points to.
    GrafPort* dropWindow = tracker->GetDropWindow();
    delete tracker;
    delete view;
    if (!dropWindow) return nullptr;
    // A window without a form of its own, such as an external one, falls back to the form of its
    // process.
    if (auto* target = static_cast<FormState*>(GetWindowFormContext(dropWindow))) return target;
    return static_cast<FormState*>(GetProcessFormContext(GetWindowProcess(dropWindow)));
}

FormState* DragExternalArea(GrafPort* window, int32_t pluginKey, Point start, int32_t dragValue) {
    if (!window) return nullptr;
    // The view covers the whole window, so the start point needs only the port's origin taken off.
    // BeginDrag is not called, so the tracker has no outline to draw and the delivery works out no
    // drop point.
    auto* view = new ExternalAreaView(window, pluginKey);
    const EventRecord press(start.h - window->portRect.left, start.v - window->portRect.top, 0, false, false, false,
                            false, false, 1, 0);
    auto* tracker = new FormObjectDragTracker(view, press, dragValue);
    tracker->Track();
    GrafPort* dropWindow = tracker->GetDropWindow();
    delete tracker;
    delete view;
    // Only the drop window's own form counts here, with no fallback to the process's form as in
    // DragFormObject.
    return dropWindow ? static_cast<FormState*>(GetWindowFormContext(dropWindow)) : nullptr;
}
