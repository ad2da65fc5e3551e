// How a form window follows what happened to it between events: its scroll
// position and the native controls riding on it, the automatic scrolling to
// the entry object, the layout after a resize, objects moved at run time,
// and what is noted before and redrawn after a method.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"

#include "engine/services/MenuBars.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

// Taken off the form area's right and bottom when the form has scroll bars. LayoutFormWindow makes
// the bars themselves 16 wide, so their outer edge falls one pixel outside the window.
constexpr int16_t kScrollBarWidth = 15;
// Unused window bars are moved to this coordinate both ways instead of being disposed of, so their
// handles in the form stay valid.
constexpr int16_t kParkedBar = -1000;
// Space ScrollToEntryObject leaves above the target and, when the wide margin doesn't fit, to its
// left.
constexpr int16_t kScrollMargin = 10;
constexpr int16_t kWideLeftMargin = 80;
// The message an area object gets when the form scrolled or it moved.
constexpr int16_t kAreaMovedMessage = 25;
// Activation, deactivation and a new menu bar, told to an area entry object.
constexpr int16_t kAreaActivateMessage = 21;
constexpr int16_t kAreaDeactivateMessage = 22;
constexpr int16_t kAreaMenuBarMessage = 40;

// Counts the RefreshFormAfterMethod calls in progress, over all forms; the window is laid out and
// redrawn only while it is 1.
int16_t gRefreshNesting = 0;

// The text scroll bar of a field or of a variable showing text (0 none).
Handle FieldScrollBar(Handle object) {
    // A null object gives 0, which MoveControlBy and PlaceControl take as "no control", so callers
    // can pass the result on unchecked.
    if (!object) return 0;
    if (FormObjectOf(object)->type == kFieldObjectType)
        return Handle(uint32_t(FormObjectAs<FieldObjectRecord>(object)->scrollBar));
    // The type is checked before the cast, and the kind before longs[0] is read: only for the two
    // variable kinds is that slot taken as a control handle.
    if (FormObjectOf(object)->type != kActiveObjectType) return 0;
    const auto* active = FormObjectAs<ActiveObjectRecord>(object);
    return active->kind == kEnterableVariableKind || active->kind == kVariableKind ? Handle(uint32_t(active->longs[0]))
                                                                                   : 0;
}

// Shifts a control by a distance. TbxMoveControl wants an absolute position, so the distance is
// added to the control's present rectangle. Null and handles that are no control are ignored.
void MoveControlBy(Handle control, int16_t dh, int16_t dv) {
    if (!control || !TbxIsControl(control)) return;
    const Rect r = TbxDerefAs<ControlRecord>(control)->contrlRect;
    TbxMoveControl(control, int16_t(r.left + dh), int16_t(r.top + dv));
}

// Takes window coordinates, so callers subtract the form's scroll offset from an object's
// rectangle first. Null and handles that are no control are ignored.
void PlaceControl(Handle control, const Rect& r) {
    if (!control || !TbxIsControl(control)) return;
    TbxMoveControl(control, r.left, r.top);
    TbxSizeControl(control, int16_t(r.right - r.left), int16_t(r.bottom - r.top));
}

// True for the objects that are redrawn with DisplayHierListObject. The type test comes first
// because only an active object's record has a kind to read.
bool IsListKind(Handle object) {
    if (FormObjectOf(object)->type != kActiveObjectType) return false;
    const uint8_t kind = FormObjectAs<ActiveObjectRecord>(object)->kind;
    return kind == 23 || kind == 24;
}

// Tells an area object it moved, through its drawing routine.
void TellAreaMoved(Handle object, FormState* form) {
    CurrentFormEvent.eventCode = kAreaMovedMessage;
    RunThenRedrawForm(object, 1, form);
}

// Every chain of the form's pages, one at a time and cut at the page's
// last object (page 0's chain is joined to the current page's).
template <typename F>
void ForEachPageChain(Handle container, F f) {
    if (!container || FormObjectOf(container)->type != kFormRecordType) return;
    FormRecord* record = FormObjectAs<FormRecord>(container);
    for (int16_t p = 0; p <= record->lastPage; ++p) {
        // The record pointer is derived again on each turn, since the callback may have caused the
        // block behind the handle to move.
        record = FormObjectAs<FormRecord>(container);
        const Handle first = record->pages[p].first, last = record->pages[p].last;
        if (!first || !last) continue;
        // The link after the page's last object is kept, cut for the callback and then put back.
        // Without the cut, page 0's walk would run on into the current page, whose objects would
        // then be handled twice. The callback must leave the last object in existence, as its link
        // is written afterwards.
        const Handle after = FormObjectOf(last)->next;
        FormObjectOf(last)->next = 0;
        f(first);
        FormObjectOf(last)->next = after;
    }
}

// A null window gives an empty rectangle, so size comparisons can be made without a separate test.
Rect PortRect(WindowPtr window) { return window ? window->portRect : Rect{0, 0, 0, 0}; }

} // namespace

// Compares the scroll position with the one noted at the previous call, notes the new one, and
// only on a difference tells the area and list objects. List forms take the position from the
// process's list state, other forms from their own offsets.
void UpdateFormScrollPosition(FormState* form) {
    if (!form) return;
    bool changed;
    if (form->listForm) {
        RecordListState& lists = *CurrentRecordListState();
        changed = form->listHorizontalScroll != lists.ScrollLeft;
        // Old position minus new: scrolling from 0 to 30 gives -30, which moves the controls left.
        // It must be taken before the noted position is overwritten on the next line.
        const int16_t dh = int16_t(form->listHorizontalScroll - lists.ScrollLeft);
        form->listHorizontalScroll = lists.ScrollLeft;
        if (changed && form->pageControls) {
            // Page controls above the list header ride with the list.
            const int32_t count = TbxGetHandleSize(form->pageControls) / 8;
            // Entries are 8 bytes long with the control handle in the first 4. The block is
            // dereferenced anew on each turn because moving a control may move memory.
            for (int32_t i = 0; i < count; ++i) {
                Handle control = 0;
                std::memcpy(&control, TbxDeref(form->pageControls) + i * 8, 4);
                if (TbxIsControl(control) && TbxDerefAs<ControlRecord>(control)->contrlRect.top < form->listHeaderArea.bottom)
                    MoveControlBy(control, dh, 0);
            }
        }
    } else {
        // These noted offsets are separate from the control offsets MoveNativeControls keeps, so
        // each function detects a scroll for itself, whichever runs first.
        changed = form->lastHorizontalOffset != form->horizontalOffset || form->lastVerticalOffset != form->verticalOffset;
        form->lastHorizontalOffset = form->horizontalOffset;
        form->lastVerticalOffset = form->verticalOffset;
    }
    if (!changed) return;
    // The new position is already noted here, so a hidden object that is skipped is not told of
    // this scroll by a later call.
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
        if (FormObjectOf(object)->hidden) continue;
        if (IsAreaObject(object)) TellAreaMoved(object, form);
        else if (IsListKind(object)) DisplayHierListObject(object);
    }
}

// Brings the native controls and the entry text to the current scroll offset. The distance is the
// offset they were last placed for minus the present one: 0 and 40 give -40, so they move up by
// 40. The offset is noted at the end, so a second call without a scroll does nothing.
void MoveNativeControls(FormEventContext* context) {
    FormState* form = context->form;
    const int16_t dh = int16_t(form->controlHorizontalOffset - form->horizontalOffset);
    const int16_t dv = int16_t(form->controlVerticalOffset - form->verticalOffset);
    if (!dh && !dv) return;
    if (form->entryText) {
        // Both rectangles move by the same distance, which keeps the text's own scrolling inside
        // the field as it was.
        TERec* te = TbxDerefAs<TERec>(form->entryText);
        TbxOffsetRect(&te->destRect, dh, dv);
        TbxOffsetRect(&te->viewRect, dh, dv);
        TbxTECalText(form->entryText);
    }
    // Only the controls move. The objects' rectangles are in form coordinates and don't change
    // with scrolling.
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next)
        MoveControlBy(FieldScrollBar(object), dh, dv);
    for (int16_t i = 1; i <= form->subformCount; ++i)
        if (SubformEntry* entry = FormSubformEntry(form, i)) MoveControlBy(entry->scrollBar, dh, dv);
    // Unlike in a list form's horizontal scroll, the page controls move here wherever they stand,
    // and in both directions.
    if (form->pageControls) {
        const int32_t count = TbxGetHandleSize(form->pageControls) / 8;
        for (int32_t i = 0; i < count; ++i) {
            Handle control = 0;
            std::memcpy(&control, TbxDeref(form->pageControls) + i * 8, 4);
            MoveControlBy(control, dh, dv);
        }
    }
    form->controlHorizontalOffset = form->horizontalOffset;
    form->controlVerticalOffset = form->verticalOffset;
}

// Changes the scroll offset when the object being entered is not wholly inside the form area, then
// redraws and sets the scroll bars. A current subform area takes precedence over the entry object,
// and a form with a dialog context is left alone.
void ScrollToEntryObject(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("ScrollToEntryObject", form);
    if (form->dialogContext) return;
    const Handle target = form->currentSubformArea ? form->currentSubformArea : form->entryObject;
    if (!target) return;
    Rect r = FormObjectOf(target)->rect;
    TbxOffsetRect(&r, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
    // Noted before the offset changes, so that the distance MoveNativeControls computes afterwards
    // is this scroll alone. The controls must therefore already stand at the present offset when
    // this function is called.
    form->controlHorizontalOffset = form->horizontalOffset;
    form->controlVerticalOffset = form->verticalOffset;
    const Rect& area = form->formArea;
    if (r.top >= area.top && r.left >= area.left && r.bottom <= area.bottom && r.right <= area.right) return;
    const int32_t height = r.bottom - r.top, width = r.right - r.left;
    const int32_t areaHeight = area.bottom - area.top, areaWidth = area.right - area.left;
    // Form coordinates of the target.
    const int32_t top = r.top + form->verticalOffset - area.top;
    // Like top, this is the offset that would put the target exactly at the edge of the form area;
    // subtracting a margin from it moves the target inwards by that much.
    const int32_t left = r.left + form->horizontalOffset - area.left;
    int32_t vertical = form->verticalOffset, horizontal = form->horizontalOffset;
    // A top edge outside the area scrolls whatever the target's height. With the area starting at
    // 0, a target at form position 500 gives offset 490 and appears at 10.
    if (r.top < area.top || r.top >= area.bottom) {
        vertical = std::max<int32_t>(top - kScrollMargin, 0);
    } else if (r.bottom > area.bottom && height < areaHeight - 20) {
        vertical = std::max<int32_t>(top - kScrollMargin, 0);
    }
    // A target sticking out on the right scrolls only if it fits with a margin of 10 on both
    // sides. In an area 400 wide, a target 100 wide gets the margin of 80, as 180 fits; one 350
    // wide gets 10, as 430 does not.
    if ((r.right > area.right && width < areaWidth - 20) || r.left < area.left) {
        // Wide margin when the right edge still shows with it.
        horizontal = width + kWideLeftMargin <= areaWidth ? left - kWideLeftMargin : left - kScrollMargin;
        horizontal = std::max<int32_t>(horizontal, 0);
    }
    // Limiting the offsets to 0 or more can lead back to the present position, and then no redraw
    // is needed.
    if (vertical == form->verticalOffset && horizontal == form->horizontalOffset) return;
    form->verticalOffset = int16_t(vertical);
    form->horizontalOffset = int16_t(horizontal);
    if (form->window) {
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(form->window);
        RedrawFormWindow(context);
        TbxSetPort(saved);
    }
    // On these forms the bars' values are the offsets themselves, in pixels, unlike the scaled
    // record count of a list form.
    if (form->verticalScrollBar) TbxSetControlValue(form->verticalScrollBar, form->verticalOffset);
    if (form->horizontalScrollBar) TbxSetControlValue(form->horizontalScrollBar, form->horizontalOffset);
}

// Sets a text's scroll bar from its edit record, counting in lines and not in pixels.
void SyncTextScrollBar(Handle textEdit, Handle control, Handle object, FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("SyncTextScrollBar", form);
    if (!textEdit || !control || !TbxIsControl(control)) return;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    // Setting a control's values draws it, so drawing is first limited to the form area. The clip
    // stays in force after the return.
    if (port) TbxClipRect(&form->formArea);
    const TERec* te = TbxDerefAs<TERec>(textEdit);
    // At least 1, because it is the divisor in the two lines below.
    const int16_t h = std::max<int16_t>(te->lineHeight, 1);
    // Scrolling text moves its destination rectangle up past the view: view top 100, destination
    // top 64 and lines of 12 give 36 / 12 = 3 lines scrolled off.
    const int16_t first = int16_t((te->viewRect.top - te->destRect.top) / h);
    // Lines that don't fit, plus one: 20 lines in a view 60 high with lines of 12 give 20 - 5 + 1
    // = 16. Text of 3 lines would give -1 and is held at 0.
    const int16_t maximum = std::max<int16_t>(int16_t(te->nLines - (te->viewRect.bottom - te->viewRect.top) / h + 1), 0);
    TbxSetControlMaximum(control, maximum);
    TbxSetControlValue(control, first);
    // An active object keeps the scrolling in its own record as pixels, rounded down to whole
    // lines: 3 lines of 12 are kept as 36.
    if (object && FormObjectOf(object)->type == kActiveObjectType)
        FormObjectAs<ActiveObjectRecord>(object)->state = int16_t(first * h);
}

// The form's entry text and the bar of its entry object. Without an entry object the bar is 0 and
// the other overload returns at once.
void SyncTextScrollBar(FormEventContext* context) {
    FormState* form = context->form;
    SyncTextScrollBar(form->entryText, FieldScrollBar(form->entryObject), form->entryObject, context);
}

// Fills the process's list state from the form's markers. With keepScroll it stops after the line,
// header and footer heights. Otherwise it also works out the content size and the scroll bars'
// maximums, and saves the state with the form.
void SetUpListFormGeometry(FormState* form, bool keepScroll) {
    if (!form) return;
    RecordListState& lists = *CurrentRecordListState();
    // Zeroed, so that a form without a list entry ends up with a line height of 1 and no header or
    // footer.
    FormListEntryInfo info{};
    Handle list = 0;
    if (form->tableDefinition) std::memcpy(&list, TbxDeref(form->tableDefinition) + kDefinitionTFQZHandle, 4);
    if (list) ReadFormListEntry(list, form->listFormIndex, &info);
    // Markers are vertical positions, and the heights are the distances between them: header 40,
    // detail 60 and break 75 give a line of 20, a header of 40 and a footer of 15. The minimum of
    // 1 keeps the line height from being 0 or negative.
    lists.LineHeight = std::max<int32_t>(info.detailMarker - info.headerMarker, 1);
    lists.HeaderHeight = std::max<int32_t>(info.headerMarker, 0);
    lists.FooterHeight = std::max<int32_t>(info.breakMarker - info.detailMarker, 0);
    form->listHeaderMarker = info.headerMarker;
    form->listDetailMarker = info.detailMarker;
    // Leaves before SaveFormDrawingState, so the new heights are then in the process's list state
    // but not yet saved with the form.
    if (keepScroll) return;
    const TableContext* table = GetTableContext(int16_t(form->tableNumber));
    const int32_t count = table ? table->count : 0;
    // The list form's first page decides the width if the list state has such a form; otherwise
    // the objects of this form's page do.
    Handle chain = lists.ListForm ? GetPageObjectList(lists.ListForm, 1) : form->pageObjects;
    lists.ContentWidth = chain ? GetObjectListRight(chain) : 0;
    lists.TotalHeight = lists.LineHeight * count;
    if (form->verticalScrollBar)
        TbxSetControlMaximum(form->verticalScrollBar, int16_t(count / GetRecordListScrollScale()));
    // LayoutFormWindow starts the form area at 0, so its right edge is its width. Content 900 wide
    // in an area of 640 leaves 260 to scroll; with nothing beyond, bar and scroll position both
    // return to 0.
    const int32_t beyond = lists.ContentWidth - form->formArea.right;
    if (form->horizontalScrollBar) {
        TbxSetControlMaximum(form->horizontalScrollBar, int16_t(std::max<int32_t>(beyond, 0)));
        if (beyond <= 0) TbxSetControlValue(form->horizontalScrollBar, 0);
    }
    if (beyond <= 0) lists.ScrollLeft = 0;
    SaveFormDrawingState(form);
}

// Works out the form area anew from the window's present size, then adjusts the objects, the
// scroll bars and the list areas or scroll maximums. The port in force before the call is restored
// before any resize methods run.
void LayoutFormWindow(FormEventContext* context, bool runResizeMethods) {
    FormState* form = context->form;
    NoteFormStep("LayoutFormWindow", form);
    if (!form->window) return;
    GrafPtr savedPort = nullptr;
    TbxGetPort(&savedPort);
    TbxSetPort(form->window);
    // The information band lies above the port's origin.
    TbxSetOrigin(int16_t(-form->originOffset), int16_t(-GetInfoBandHeight(form)));
    // Read only after the origin is set, because that changes the port rectangle's coordinates.
    // With a band 20 high the top is -20, and the form area below starts at 0.
    const Rect window = PortRect(form->window);
    form->windowRect = window;
    Rect area = window;
    area.left = 0;
    area.top = std::max<int16_t>(window.top, 0);
    if (form->scrollBars) {
        area.bottom = int16_t(area.bottom - kScrollBarWidth);
        area.right = int16_t(area.right - kScrollBarWidth);
    }
    form->formArea = area;
    // Objects that follow the window move by the change since the last
    // layout only.
    const Rect& last = form->lastWindowRect;
    // An empty last rectangle means no layout has been done yet: the objects keep their designed
    // places and this layout only notes the size.
    if (form->followWindowSize && !TbxEmptyRect(&last)) {
        // Differences of width and height, not of position, so a changed origin moves nothing: 600
        // wide before and 640 now gives 40.
        const int16_t dh = int16_t((window.right - window.left) - (last.right - last.left));
        const int16_t dv = int16_t((window.bottom - window.top) - (last.bottom - last.top));
        if (dh || dv) {
            // The old window size as a rectangle starting at 0, 0: the size the objects were last
            // laid out for.
            Rect content = last;
            TbxOffsetRect(&content, int16_t(-content.left), int16_t(-content.top));
            // Every page is resized, not just the one shown, since the size change is measured
            // once and would be missed by the other pages.
            ForEachPageChain(form->pageContainer, [&](Handle chain) { ResizeFormObjects(chain, dh, dv, &content); });
            if (form->entryObject) MoveFormObject(form, form->entryObject, &FormObjectOf(form->entryObject)->rect, false);
        }
    }
    // The window's scroll bars, or parked outside it.
    if (form->scrollBars) {
        // Rectangles are given as top, left, bottom, right. In a window 600 wide and 400 high
        // starting at 0, the vertical bar spans 585 to 601 across and -1 to 386 down; the
        // horizontal one spans -1 to 586 across and 385 to 401 down. Outer borders fall outside
        // the window, and the bars share one pixel.
        PlaceControl(form->verticalScrollBar, Rect{int16_t(area.top - 1), area.right, int16_t(window.bottom - 14),
                                                   int16_t(area.right + 16)});
        PlaceControl(form->horizontalScrollBar, Rect{int16_t(window.bottom - 15), int16_t(window.left - 1),
                                                     int16_t(window.bottom + 1), int16_t(window.right - 14)});
    } else {
        for (Handle bar : {form->verticalScrollBar, form->horizontalScrollBar})
            if (bar && TbxIsControl(bar)) TbxMoveControl(bar, kParkedBar, kParkedBar);
    }
    if (form->listForm) {
        if (!form->buttonPalette) {
            RecordListState& lists = *CurrentRecordListState();
            const int16_t oldBottom = form->formArea.bottom;
            // The area's bottom rises by the distance between the two markers: 40 and 60 take off
            // 20. The strip taken off becomes listBodyArea.
            form->formArea.bottom = int16_t(form->formArea.bottom + form->listHeaderMarker - form->listDetailMarker);
            form->listBodyArea = Rect{form->formArea.bottom, form->formArea.left, oldBottom, form->formArea.right};
            form->listHeaderArea = Rect{0, form->formArea.left, int16_t(form->formArea.top + lists.HeaderHeight),
                                        form->formArea.right};
        }
        // Comes after the form area is set, because its right edge decides how far the list can
        // scroll sideways.
        SetUpListFormGeometry(form, false);
    } else if (form->pageObjects) {
        const int16_t height = int16_t(area.bottom - area.top), width = int16_t(area.right - area.left);
        int16_t right, bottom;
        // The part of the objects' extent that doesn't fit becomes the scroll range. The present
        // value is added to it, so the maximum never falls below the current position.
        GetObjectListExtent(form->pageObjects, &right, &bottom);
        if (Handle bar = form->verticalScrollBar)
            TbxSetControlMaximum(bar, int16_t(std::max(0, bottom - height) + TbxGetControlValue(bar)));
        if (Handle bar = form->horizontalScrollBar)
            TbxSetControlMaximum(bar, int16_t(std::max(0, right - width) + TbxGetControlValue(bar)));
    }
    TbxClipRect(&window);
    // Noted only now, because last above is a reference to this same field and the size change is
    // measured against it.
    form->lastWindowRect = window;
    TbxSetPort(savedPort);
    // The methods run last, with the new size already noted: a layout they cause for the same size
    // finds no change and doesn't move the objects again.
    if (runResizeMethods) RunResizeEventMethods(context);
}

// Gives an object a new rectangle, in form coordinates, and takes along what is tied to it: the
// entry text if it is the entry object, and its text scroll bar. Without redraw, areas are not
// told and a subform's bar is not placed.
void MoveFormObject(FormState* form, Handle object, const Rect* rect, bool redraw) {
    if (!object || !rect) return;
    // Both rectangles are copied before the write, because the caller may pass a pointer to the
    // object's own rectangle, as LayoutFormWindow does.
    const Rect old = FormObjectOf(object)->rect;
    const Rect now = *rect;
    FormObjectOf(object)->rect = now;
    const int16_t dh = int16_t(now.left - old.left), dv = int16_t(now.top - old.top);
    if (form && object == form->entryObject && form->entryText) {
        TERec* te = TbxDerefAs<TERec>(form->entryText);
        TbxOffsetRect(&te->destRect, dh, dv);
        // The view moves with the object and grows by the same amount, which keeps its inset: an
        // object going from 20 to 30 high turns a view of 16 into 26.
        te->viewRect = Rect{int16_t(te->viewRect.top + dv), int16_t(te->viewRect.left + dh),
                            int16_t(te->viewRect.top + dv + (now.bottom - now.top) - (old.bottom - old.top) +
                                    (te->viewRect.bottom - te->viewRect.top)),
                            int16_t(te->viewRect.left + dh + (now.right - now.left) - (old.right - old.left) +
                                    (te->viewRect.right - te->viewRect.left))};
        // The text wraps at the view's new right edge, so the line breaks have to be calculated
        // again.
        te->destRect.right = te->viewRect.right;
        TbxTECalText(form->entryText);
    }
    if (Handle bar = FieldScrollBar(object)) {
        // Controls live in window coordinates, so the scroll offsets are subtracted. Without a
        // form they count as 0.
        const int16_t horizontal = form ? form->horizontalOffset : 0, vertical = form ? form->verticalOffset : 0;
        PlaceControl(bar, Rect{int16_t(now.top - vertical), int16_t(now.right - horizontal), int16_t(now.bottom - vertical),
                               int16_t(now.right - horizontal + 16)});
    }
    if (!redraw) return;
    if (IsAreaObject(object)) {
        TellAreaMoved(object, form);
    } else if (FormObjectOf(object)->type == kSubformObjectType && form) {
        // Index 0 means the area has no entry in the form. Its bar takes the last 16 pixels inside
        // the right edge, while a text's bar stands just outside it.
        if (int16_t index = FindFormObjectEntryIndex(object, form))
            if (SubformEntry* entry = FormSubformEntry(form, index))
                PlaceControl(entry->scrollBar, Rect{int16_t(now.top - form->verticalOffset),
                                                    int16_t(now.right - form->horizontalOffset - 16),
                                                    int16_t(now.bottom - form->verticalOffset),
                                                    int16_t(now.right - form->horizontalOffset)});
    } else if (IsListKind(object)) {
        DisplayHierListObject(object);
    } else if (GetObjectLookPart(object)) {
        RedrawFormObject(object, 0);
    }
}

// Applies a window's size change to a chain of objects by their option bits: 1 moves and 2 widens
// horizontally, 4 moves and 8 heightens vertically. Moving wins if both bits of a direction are
// set. Options 6 with changes of 40 and 10 widen the object by 40 and move it down by 10.
void ApplyWindowResize(Handle objects, int16_t horizontalChange, int16_t verticalChange, FormState* form, bool redraw) {
    for (Handle object = objects; object; object = FormObjectOf(object)->next) {
        const uint8_t options = FormObjectOf(object)->resizingOptions;
        Rect r = FormObjectOf(object)->rect;
        if (options & 1) TbxOffsetRect(&r, horizontalChange, 0);
        else if (options & 2) r.right = int16_t(r.right + horizontalChange);
        if (options & 4) TbxOffsetRect(&r, 0, verticalChange);
        else if (options & 8) r.bottom = int16_t(r.bottom + verticalChange);
        // Objects whose rectangle stays the same are skipped, which spares them a needless redraw.
        if (!TbxEqualRect(&r, &FormObjectOf(object)->rect)) MoveFormObject(form, object, &r, redraw);
    }
}

void InvalidateFormObject(FormState* form, Handle object) {
    if (form && object) InvalidateFormObject(FormObjectVisitor{object, form});
}

// Notes the window size, the selection and record counters and the subforms' line counts before a
// method runs. RefreshFormAfterMethod compares them with the state afterwards, so it must be
// called after this.
void PrepareFormForMethod(bool resetEntryLevel, FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("PrepareFormForMethod", form);
    ProcessRecord* process = CurrentProcessRecord();
    if (resetEntryLevel && process) {
        // Drops requests to go to a field or object that an earlier method left behind.
        form->gotoField = 0;
        form->gotoTable = 0;
        form->gotoObjectName[0] = 0;
        const int16_t level = process->entryLevel;
        // Each entry level has one bit, counted from the top: level 0 is bit 31 and level 3 is bit
        // 28. The range test keeps the shift within the 32 bits. Clearing it makes the later
        // TakeModifiedSummary speak only of what happens from here on.
        if (level >= 0 && level < 32) gFormRuntime.modifiedSummary &= ~(1u << (31 - level));
    }
    form->windowScreenRect = PortRect(form->window);
    const TableContext* table = GetTableContext(int16_t(form->tableNumber));
    if (form->listForm) {
        form->listSelectionCounter = table ? table->changeCount : 0;
        SaveFormDrawingState(form);
    } else {
        form->redisplayedEntryObject = form->entryObject;
        form->savedSelectionCount = table ? table->changeCount : 0;
        form->savedRecordCounter = table ? table->currentRecordChangeCount : 0;
        for (int16_t i = 1; i <= form->subformCount; ++i) {
            SubformEntry* entry = FormSubformEntry(form, i);
            if (!entry) continue;
            // The count as it is now becomes the one the refresh compares with.
            entry->lastLineCount = entry->lineCount;
            const auto* area = FormObjectAs<SubformObjectRecord>(entry->areaObject);
            // A negative reference is a related table's number with its sign changed: -7 stands
            // for table 7. Other areas have no such counters and are judged by their line count.
            if (area && area->tableReference < 0)
                if (const TableContext* related = GetTableContext(int16_t(-area->tableReference))) {
                    entry->selectionCounters[0] = related->changeCount;
                    entry->selectionCounters[1] = related->currentRecordChangeCount;
                }
        }
    }
}

// Puts a list form back to the first line of a changed selection, with its scroll range,
// highlighting and kept line values renewed. Other forms, and forms without a table, are left
// alone.
void ShowNewListSelection(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("ShowNewListSelection", form);
    const int16_t tableNumber = int16_t(form->tableNumber);
    TableContext* table = GetTableContext(tableNumber);
    if (!form->listForm || !table) return;
    // The list's own geometry first: forms the method ran in this process
    // (a record's input form, another list) drew with the process's list
    // state. A new selection: back to its first line, kept as the list's
    // state, which the next event starts from.
    RestoreFormDrawingState(context);
    RecordListState& lists = *CurrentRecordListState();
    lists.ScrollTop = 0;
    lists.TotalHeight = lists.LineHeight * table->count;
    SaveFormDrawingState(form);
    form->listScrollPosition = 0;
    // Taking over the counter and clearing the flag marks this selection as shown; otherwise the
    // next refresh would start the list from the top again.
    form->listSelectionCounter = table->changeCount;
    table->changed = 0;
    if (!form->keepHighlightOnNewSelection) FreeHighlightBitmaps(tableNumber);
    if (form->window) {
        GrafPtr savedPort = nullptr;
        TbxGetPort(&savedPort);
        TbxSetPort(form->window);
        // The form area is measured from this origin, so it has to be set before the area is
        // invalidated.
        TbxSetOrigin(int16_t(-form->originOffset), int16_t(-GetInfoBandHeight(form)));
        InvalidateCurrentPortRect(&form->formArea);
        TbxSetPort(savedPort);
    }
    if (form->verticalScrollBar) {
        TbxSetControlMaximum(form->verticalScrollBar, int16_t(table->count / GetRecordListScrollScale()));
        TbxSetControlValue(form->verticalScrollBar, 0);
    }
    PublishUserSet(context);
    // The values kept of the lines shown are those of the old selection.
    if (form->listLineCache) ClearLineValueCache(form->listLineCache);
}

// Brings the form up to date with what a method changed, by comparing with the values noted by
// PrepareFormForMethod. A full refresh also handles the menu bar, pending windows, print jobs and
// stored fields.
void RefreshFormAfterMethod(bool full, FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("RefreshFormAfterMethod", form);
    // Only the outermost refresh redraws: a line's methods run while the
    // window is being drawn.
    struct Nesting {
        // The destructor lowers the count again on whatever way the function is left.
        Nesting() { ++gRefreshNesting; }
        ~Nesting() { --gRefreshNesting; }
    } nesting;
    const int16_t tableNumber = int16_t(form->tableNumber);
    TableContext* table = GetTableContext(tableNumber);
    if (table) form->recordNumber = table->recordNumber;
    // A full refresh notes a record the methods modified.
    if (full && table && table->modified) form->recordChanged = 1;
    if (full && !form->subformLineMethod) InstallFormMenuBar(context);
    bool storedAtLevel = false;
    if (full) {
        ProcessRecord* process = CurrentProcessRecord();
        // The debugger shows the window a method asked for, a print job the
        // methods began ends, and windows they opened above the form's go.
        ShowPendingDebugWindow(process ? process->currentLanguageWindow : nullptr);
        ReleasePrintJobUnlessPrinting(form);
        if (process && form->methodWindowLevel > 0 && process->windowLevelCount > form->methodWindowLevel)
            CloseProcessWindowsToLevel(form->methodWindowLevel);
        // Fields stored at this entry level change the record (noted once
        // the subform areas are done: their lines stay where they were).
        storedAtLevel = TakeModifiedSummary(process ? process->entryLevel : 0);
    }
    GrafPtr savedPort = nullptr;
    TbxGetPort(&savedPort);
    if (form->window) {
        // The subform areas invalidated below are given relative to this port and origin.
        TbxSetPort(form->window);
        TbxSetOrigin(int16_t(-form->originOffset), int16_t(-GetInfoBandHeight(form)));
    }
    if (form->listForm) {
        if (table && (table->changeCount != form->listSelectionCounter || table->changed)) ShowNewListSelection(context);
    } else {
        if (form->subtableForm) SyncFormRecordBuffer(form);
        // Either another selection or another current record counts. The position starts at 0, so
        // record 4 of 5 is the last and has no next one, and a selection of one record has neither
        // neighbour.
        if (table && (table->changeCount != form->savedSelectionCount ||
                      table->currentRecordChangeCount != form->savedRecordCounter)) {
            form->recordChanged = 1;
            form->hasNextRecord = table->position + 1 < table->count;
            form->hasPreviousRecord = table->position > 0;
            form->record = table->recordBuffer;
            form->recordNumber = table->recordNumber;
        }
        for (int16_t i = 1; i <= form->subformCount; ++i) {
            SubformEntry* entry = FormSubformEntry(form, i);
            if (!entry || !entry->areaObject) continue;
            const auto* area = FormObjectAs<SubformObjectRecord>(entry->areaObject);
            // Stays at the present count when the area has no table reference, or refers to a
            // subtable while the form has no record.
            int16_t count = entry->lineCount;
            bool changed = false;
            if (area->tableReference < 0) {
                const TableContext* related = GetTableContext(int16_t(-area->tableReference));
                // Limited to 32767, the largest value the 16-bit line count can hold.
                count = related ? int16_t(std::min<int32_t>(related->count, 32767)) : 0;
                changed = related && (related->changeCount != entry->selectionCounters[0] ||
                                      related->currentRecordChangeCount != entry->selectionCounters[1]);
            } else if (area->tableReference > 0 && form->record) {
                count = CountSubrecords(form->tableDefinition, form->record, area->tableReference);
            }
            // A changed record renews the area even if the number of lines is the same, since the
            // lines may belong to another record.
            if (count == entry->lastLineCount && !changed && !form->recordChanged) continue;
            // The selected line is kept if there are still enough lines; otherwise nothing is
            // selected or being edited.
            if (entry->selectedLine > count) {
                entry->selectedLine = 0;
                entry->editedRecord = -1;
            }
            entry->firstVisibleLine = 0;
            entry->lineCount = count;
            entry->lastLineCount = count;
            if (entry->lineCache) ClearLineValueCache(entry->lineCache);
            if (entry->scrollBar) {
                SetSubformScrollMaximum(entry, count);
                TbxSetControlValue(entry->scrollBar, 0);
            }
            if (form->window) {
                Rect r = FormObjectOf(entry->areaObject)->rect;
                TbxOffsetRect(&r, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
                InvalidateCurrentPortRect(&r);
            }
        }
    }
    if (storedAtLevel) form->recordChanged = 1;
    form->displayChanged = 1;
    if (!form->dialogContext && form->window && tableNumber > 0 && !form->subformLineMethod) {
        uint8_t title[256], name[256];
        GetIndexedString(title, 33, 9);
        GetTableName(tableNumber, name);
        // Both texts start with a length byte, so the result can hold 255 characters: after a
        // prefix of 10, at most 245 of the table name are added.
        const int n = std::min<int>(name[0], 255 - title[0]);
        std::memcpy(title + 1 + title[0], name + 1, size_t(n));
        title[0] = uint8_t(title[0] + n);
        SetWindowTitleIfChanged(form->window, title);
    }
    // An inner refresh leaves redrawAfterMethod set, so the outermost one still does the redraw.
    if (form->window && gRefreshNesting == 1) {
        const Rect now = PortRect(form->window);
        const Rect& before = form->windowScreenRect;
        // Only width and height are compared, because setting the origin shifts the coordinates
        // without changing the size. A changed size needs a new layout before the redraw, here
        // without running the resize methods.
        if (now.right - now.left == before.right - before.left && now.bottom - now.top == before.bottom - before.top) {
            if (form->redrawAfterMethod) {
                form->redrawAfterMethod = 0;
                RedrawFormWindow(context);
            }
        } else {
            LayoutFormWindow(context, false);
            RedrawFormWindow(context);
        }
    }
    TbxSetPort(savedPort);
}

void InstallFormMenuBar(FormEventContext* context) {
    FormState* form = context->form;
    // The sign of the number is dropped before it is used as the menu bar's number; 0 leaves the
    // present menu bar in place.
    if (form->menuBar) SetProcessMenuBar(int16_t(form->menuBar < 0 ? -form->menuBar : form->menuBar));
    if (!form->changeMethodRunning && form->entryObject && IsAreaObject(form->entryObject)) {
        CurrentFormEvent.eventCode = kAreaMenuBarMessage;
        RunThenRedrawForm(form->entryObject, 1, form);
    }
}

// Switches the form between active and inactive: tells an area entry object, switches the entry
// text, sets the scroll bars and, on a redraw with an open database, runs the form's method for
// it.
void ActivateFormWindow(FormEventContext* context, bool activate, bool redraw) {
    FormState* form = context->form;
    NoteFormStep("ActivateFormWindow", form);
    if (!form->window) return;
    GrafPtr savedPort = nullptr;
    TbxGetPort(&savedPort);
    TbxSetPort(form->window);
    TbxClipRect(&form->window->portRect);
    SyncFormRecordBuffer(form);
    // Worked out before formActive is overwritten, so that an area entry object is not told the
    // same state twice unless a redraw is asked for.
    const bool changed = (form->formActive != 0) != activate;
    if (form->entryObject && IsAreaObject(form->entryObject) && (changed || redraw)) {
        CurrentFormEvent.eventCode = activate ? kAreaActivateMessage : kAreaDeactivateMessage;
        RunThenRedrawForm(form->entryObject, 1, form);
    }
    form->formActive = activate ? 1 : 0;
    if (form->entryText) {
        if (activate) TbxTEActivate(form->entryText);
        else TbxTEDeactivate(form->entryText);
    }
    // Active: every bar of the form enabled; inactive bars dim on a redraw.
    const int16_t hilite = activate ? 0 : 255;
    // 0 draws a control as usable and 255 as inactive. Deactivating without a redraw leaves the
    // bars as they look now.
    if (activate || redraw) {
        for (Handle bar : {form->verticalScrollBar, form->horizontalScrollBar})
            if (bar && TbxIsControl(bar)) TbxSetControlHilite(bar, hilite);
        for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next)
            if (Handle bar = FieldScrollBar(object); bar && TbxIsControl(bar)) TbxSetControlHilite(bar, hilite);
        for (int16_t i = 1; i <= form->subformCount; ++i)
            if (SubformEntry* entry = FormSubformEntry(form, i); entry && entry->scrollBar && TbxIsControl(entry->scrollBar))
                TbxSetControlHilite(entry->scrollBar, hilite);
    }
    if (redraw && gDatabase.databaseOpened) {
        // The form's methods hear of the activation with the entry text parked.
        const Handle text = form->entryText;
        // While entryText is 0, MoveNativeControls and MoveFormObject leave the edit record alone
        // if the method causes them to run. The handle is put back after the call.
        form->parkedEntryText = text;
        form->entryText = 0;
        ClearRelatedFieldFlags(context);
        if (form->listForm) PublishUserSet(context);
        CallFormObjectMethod(form->tableDefinition, form->record, 0, 0, 0,
                             activate ? Handle(uint32_t(-5)) : Handle(uint32_t(-6)),
                             activate ? kMethodActivated : kMethodDeactivated, context);
        // Read again because the method may have changed which form the context points to.
        form = context->form;
        form->entryText = text;
        form->parkedEntryText = 0;
    }
    // Done with the window's port still set, and after the method, so the entry object is drawn
    // again in its final state.
    if (form->entryObject) InvalidateFormObject(form, form->entryObject);
    TbxSetPort(savedPort);
}
