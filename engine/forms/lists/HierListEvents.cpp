// Clicks, keys, type-ahead and in-place editing of a hierarchical list.
#include "engine/forms/lists/HierListParts.h"

#include <algorithm>
#include <cstring>
#include "engine/util/Drawing.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

// Turns mouse and key events into selection, scrolling, expanding and text editing of a
// hierarchical list. Clicks and keys come in through separate handlers, which first make the list
// current and then either feed the open editing record or change `selectedLine`, `topLineOffset`
// and an item's `expanded` state. Line numbers start at 1, and `topLineOffset` is the number of
// lines scrolled off above. An edit belongs to the selected line, so it has to be ended before
// that line changes. The type-ahead buffer and its time are global, shared by all lists; byte 0 of
// the buffer holds the length and up to ten characters follow.
uint8_t TypeAheadBuffer[11] = {0};
uint32_t TypeAheadTicks = 0;

namespace {

// Measured in event ticks: a key that comes this long or longer after the previous one starts a
// new search text.
constexpr uint32_t kTypeAheadPause = 46;
constexpr uint8_t kTypeAheadLength = 10;
enum : int16_t {
    kEnterKey = 3,
    kBackspaceKey = 8,
    kTabKey = 9,
    kReturnKey = 13,
    kEscapeKey = 27,
    kLeftArrow = 28,
    kRightArrow = 29,
    kUpArrow = 30,
    kDownArrow = 31,
    kDeleteKey = 127,
};

// Item 0 is never selectable. An item's own `selectable` flag counts only while the list has
// `selectableOnly` set.
bool Selectable(const HierList* list, HierItem item) {
    return item && (!list->selectableOnly || HierItemPtr(item)->selectable);
}

// The text rectangle grown by 2 on each side, which covers the two one-pixel borders that
// BeginHierListItemEdit draws. A view from 20 to 34 gives 18 to 36. The editing record must exist.
Rect EditFrame(const HierList* list) {
    Rect r = TbxDerefAs<TERec>(list->editRecord)->viewRect;
    TbxInsetRect(&r, -2, -2);
    return r;
}

void DisposeEditRecord(HierList* list) {
    Handle te = list->editRecord;
    if (!te) return;
    // The frame is worked out from the record, so this has to come before the record is disposed
    // of.
    Rect frame = EditFrame(list);
    // Cleared before the disposal, so that the list never names a record that is already gone.
    list->editRecord = 0;
    TbxTEDispose(te);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (port) TbxInvalRect(&frame);
    if (list->editOwner) {
        Handle* slot = static_cast<Handle*>(list->editOwner);
        // The owner's slot is cleared only if it still holds this record; another handle put there
        // since is left alone.
        if (*slot == te) *slot = 0;
    }
}

// The item of the selected line as the list shows it now. The lines are not
// rebuilt first: a rebuild ends the edit, which would come back here, and the
// text belongs to the line the user typed into. After a change the shown
// lines may name an item taken out since: then there is none.
HierItem EditedLineItem(HierList* list) {
    const int16_t line = list->selectedLine;
    if (!list->lines || line < 1 || line > list->lineCount) return 0;
    HierItem item = TbxDerefAs<HierItem>(list->lines)[line - 1];
    HierItem previous = 0, parent = 0;
    // The search through the tree is needed only after a change; otherwise the shown lines are
    // taken as they are.
    if (list->changed && !FindHierListItemRecursive(list->firstItem, item, &previous, &parent)) return 0;
    return item;
}

// Takes the editing record's text (up to 255 characters) into the selected item.
void TakeEditedText(HierList* list) {
    HierItem item = EditedLineItem(list);
    if (!item) return;
    Handle text = TbxTEGetText(list->editRecord);
    uint8_t taken[256];
    // The cap lets the length fit the single length byte: a text of 300 characters is cut to 255,
    // and a missing text becomes an empty string.
    int32_t length = text ? std::min<int32_t>(TbxGetHandleSize(text), 255) : 0;
    taken[0] = uint8_t(length);
    if (length) std::memcpy(taken + 1, TbxDeref(text), size_t(length));
    bool keep = list->keepEditOnSelect;
    // Taking the text must not end the editing through the rebuild it causes.
    list->keepEditOnSelect = 1;
    SetHierListItemText(list, item, taken);
    // The caller's setting is put back, so the protection lasts only for this one text change.
    list->keepEditOnSelect = keep;
    list->lastEditedLine = list->selectedLine;
}

// Selects a line and redraws the old and new lines.
void MoveSelection(HierList* list, int16_t line) {
    int16_t old = list->selectedLine;
    list->selectedLine = line;
    if (!list->laidOut) return;
    if (old >= 1 && old != line) RedrawHierListLine(list, old, false);
    RedrawHierListLine(list, line, true);
}

// Brings the selected line into view as a toggle does.
void BringSelectionIntoView(HierList* list) {
    int16_t line = list->selectedLine;
    // Visible lines run from `topLineOffset` + 1 to `topLineOffset` + `visibleLineCount`; a
    // selection in that range, or none at all, needs no scrolling.
    if (line < 1 || (line > list->topLineOffset && line <= list->topLineOffset + list->visibleLineCount)) return;
    list->topLineOffset = int16_t(std::max(0, std::min(line - 1, list->lineCount - list->visibleLineCount)));
    if (list->laidOut) RedrawHierListLines(list);
    if (HasHierListControl(list)) TbxSetControlValue(list->scrollBar, list->topLineOffset);
}

void SelectLineScrolling(HierList* list, int16_t line) {
    if (line > list->topLineOffset && line <= list->topLineOffset + list->visibleLineCount) {
        MoveSelection(list, line);
        return;
    }
    list->selectedLine = line;
    int32_t top = line <= list->visibleLineCount ? 0 : line - list->visibleLineCount / 2;
    list->topLineOffset = int16_t(std::max<int32_t>(0, std::min<int32_t>(top, list->lineCount - list->visibleLineCount)));
    if (HasHierListControl(list)) TbxSetControlValue(list->scrollBar, list->topLineOffset);
    if (list->laidOut) RedrawHierListLines(list);
}

GrafPtr CurrentPort() {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    return port;
}

void TypeAhead(HierList* list, int16_t character, uint32_t when) {
    // The subtraction is unsigned, so it stays right when the tick count wraps around.
    if (when - TypeAheadTicks >= kTypeAheadPause) TypeAheadBuffer[0] = 0;
    // Once ten characters are held, further ones are dropped, but they still renew the time and
    // repeat the search.
    if (TypeAheadBuffer[0] < kTypeAheadLength) TypeAheadBuffer[++TypeAheadBuffer[0]] = uint8_t(character);
    TypeAheadTicks = when;
    int16_t line = FindHierListLineByPrefix(list, GetSelectedHierListItem(list));
    // Without a match the selection stays where it was.
    if (line > 0) SelectLineScrolling(list, line);
    UpdateHierListDialogButtons(list, CurrentPort());
}

// The character of a key event (from the extra word when the message's high
// word is -1, the event then marked translated).
int16_t EventCharacter(ToolboxEvent* event) {
    if ((event->message >> 16) == 0xFFFF) {
        event->modifiers = uint16_t(event->modifiers | 1);
        return int16_t(event->when & 0xFF);
    }
    return int16_t(event->message & 0xFF);
}

} // namespace

// --- Editing ---

void BeginHierListItemEdit(HierList* list) {
    HierItem item = GetSelectedHierListItem(list);
    if (!item || list->editRecord) return;
    // Comes before the line's rectangle is taken, since scrolling would move the line.
    RevealHierListSelectionIfHidden(list);
    const HierListItem* p = HierItemPtr(item);
    Rect r = HierListLineRect(list, list->selectedLine);
    r.left = HierListTextStart(list, item);
    r.right = int16_t(list->contentRect.right - 2);
    TbxTextFont(list->fontNumber);
    TbxTextSize(list->fontSize);
    TbxTextFace(p->style);
    Handle te = TbxTENew(&r, &r);
    if (!te) return;
    TERec* record = TbxDerefAs<TERec>(te);
    // The record takes over the list's line height and baseline, so the text does not shift when
    // editing starts.
    record->lineHeight = list->lineHeight;
    record->fontAscent = int16_t(list->leading + list->ascent);
    TbxTEAutoView(true, te);
    TbxTESetText(HierItemPtr(item)->text + 1, HierItemPtr(item)->text[0], te);
    // Selects the whole text, so the first key typed replaces it. A click passed on afterwards
    // sets the insertion point instead.
    TbxTESetSelect(0, 32767, te);
    list->editRecord = te;
    TbxTEActivate(te);
    TbxTEUpdate(&r, te);
    Rect frame = r;
    // Black outside and white inside: the outer border is 2 pixels from the text and the inner one
    // 1 pixel. EditFrame must match this to erase it fully.
    TbxInsetRect(&frame, -2, -2);
    TbxForeColor(kBlackColor);
    TbxFrameRect(&frame);
    TbxInsetRect(&frame, 1, 1);
    TbxForeColor(kWhiteColor);
    TbxFrameRect(&frame);
    TbxForeColor(kBlackColor);
    if (list->editOwner) *static_cast<Handle*>(list->editOwner) = te;
}

// Stores the text and closes the edit. The text is taken first because it is read from the record.
// With no line selected there is nowhere to put it, and it is dropped.
void EndHierListItemEdit(HierList* list) {
    if (!list->editRecord) return;
    if (list->selectedLine > 0) {
        TakeEditedText(list);
        list->userActed = 1;
    }
    DisposeEditRecord(list);
}

// Stores the text but leaves the record open, and does not set `userActed`.
void CommitHierListItemEdit(HierList* list) {
    if (list->editRecord && list->selectedLine > 0) TakeEditedText(list);
}

// Closes the edit without storing, so the item keeps the text it last received.
void CancelHierListItemEdit(HierList* list) { DisposeEditRecord(list); }

// Ends the edit if this event should do so, and tells whether it did. The event itself is not used
// up: a plain Return passed on to HandleHierListEvent afterwards finds no edit and, in
// `entryMode`, can move the selection down a line.
bool EndHierListEditOnEvent(HierList* list, const ToolboxEvent* event) {
    if (!list->editRecord) return false;
    bool ends = false;
    if (event->kind == kMouseDown) {
        Point local = event->where;
        TbxGlobalToLocal(&local);
        Handle control = 0;
        bool inBar = HasHierListControl(list) && TbxFindControl(local, CurrentPort(), &control) && control == list->scrollBar;
        Rect frame = EditFrame(list);
        // Only a click within the list, but outside both the text frame and the scroll bar, ends
        // the edit. Scrolling or clicking elsewhere leaves it open.
        ends = !inBar && TbxPtInRect(local, &list->objectRect) && !TbxPtInRect(local, &frame);
    } else if (event->kind == kKeyDown || event->kind == kAutoKey) {
        // Reads the character as EventCharacter does, but without marking the event, which is
        // const here.
        int16_t c = (event->message >> 16) == 0xFFFF ? int16_t(event->when & 0xFF) : int16_t(event->message & 0xFF);
        ends = c == kUpArrow || c == kDownArrow || c == kReturnKey || c == kEnterKey;
    }
    if (ends) EndHierListItemEdit(list);
    return ends;
}

// In `entryMode` the list counts as busy even with no edit open, since a plain key may start one
// there.
bool IsHierListBusy(const HierList* list) { return list->editRecord != 0 || list->entryMode; }

// --- Toggling ---

void ToggleHierListItem(HierList* list, WindowPtr window) {
    SetHierListLineColors(list);
    BringSelectionIntoView(list);
    HierItem item = GetSelectedHierListItem(list);
    if (item && HierItemPtr(item)->firstChild) {
        if (HierItemPtr(item)->expanded)
            CollapseHierListItemTree(item);
        else
            HierItemPtr(item)->expanded = 1;
        list->changed = 1;
        RebuildHierListLines(list);
        // The rebuild renumbers the lines, so the selection is found again by item and not by its
        // old number.
        list->selectedLine = FindHierListLineOfItem(list, item);
        SetHierListScrollRange(list);
        // Closing an item can leave the old offset beyond the shortened list. If 5 lines remain
        // with 10 visible and an offset of 20, then 5 < 31 and the offset goes back to 0.
        if (list->lineCount < list->visibleLineCount + list->topLineOffset + 1 && list->topLineOffset > 0) {
            list->topLineOffset = int16_t(std::max(0, list->lineCount - list->visibleLineCount - 1));
            if (HasHierListControl(list)) TbxSetControlValue(list->scrollBar, list->topLineOffset);
        }
        if (list->laidOut) RedrawHierListLines(list);
    }
    UpdateHierListDialogButtons(list, window);
}

// Follows a press on the triangle until release. Returns -1 if the press missed it, 0 if the
// button was let go outside and 1 if inside. Only 1 should toggle the item.
int16_t TrackHierListTriangle(HierList* list, HierItem item, int16_t line, Point point) {
    Rect line_ = HierListLineRect(list, line);
    // The target is a 16-pixel strip at the left edge of the content, the same for every depth.
    Rect hit{line_.top, int16_t(list->contentRect.left + 2), line_.bottom, int16_t(list->contentRect.left + 18)};
    if (!TbxPtInRect(point, &hit)) return -1;
    bool inside = true;
    DrawHierListTriangle(list, item, line, true);
    while (TbxStillDown()) {
        Point mouse;
        TbxGetMouse(&mouse);
        const bool now = TbxPtInRect(mouse, &hit);
        // Redraws only when the mouse crosses the edge, not on each pass of the loop.
        if (now != inside) DrawHierListTriangle(list, item, line, now);
        inside = now;
    }
    DrawHierListTriangle(list, item, line, false);
    return inside ? 1 : 0;
}

// --- Clicks ---

int16_t HandleHierListClick(HierList* list, const ToolboxEvent* event, int16_t* itemHit) {
    if (!list->active) return 0;
    CurrentHierList = list;
    SetHierListLineColors(list);
    Point local = event->where;
    TbxGlobalToLocal(&local);
    Handle control = 0;
    int16_t part = HasHierListControl(list) ? TbxFindControl(local, CurrentPort(), &control) : 0;
    if (part && control == list->scrollBar) {
        // The caller recognises a scroll bar hit by the raised number: item 5 comes back as 2005.
        if (itemHit) *itemHit = int16_t(*itemHit + 2000);
        TrackHierListScrollBar(control, list, local, part);
        return 0;
    }
    if (!TbxPtInRect(local, &list->frameRect)) return 0;
    if (list->editRecord) {
        Rect frame = EditFrame(list);
        if (TbxPtInRect(local, &frame)) {
            TbxTEClick(local, (event->modifiers & kShiftKey) != 0, list->editRecord);
            return 0;
        }
        // A click outside the text first stores the edit, then goes on as an ordinary click on a
        // line.
        EndHierListItemEdit(list);
    }
    RefreshHierListLines(list);
    // Guards the division below against a line height of zero.
    if (list->lineHeight <= 0) return 0;
    int16_t line = int16_t((local.v - list->contentRect.top) / list->lineHeight + list->topLineOffset + 1);
    if (line < 1 || line > list->lineCount) return 0;
    HierItem item = GetHierListLineItem(list, line);
    int16_t result = 0;
    // The distance between the two times whichever is later, so the unsigned result cannot wrap to
    // a huge value.
    uint32_t since = event->when > list->lastClickTicks ? event->when - list->lastClickTicks
                                                         : list->lastClickTicks - event->when;
    if (line == list->selectedLine && since < TbxGetDblTime() && Selectable(list, item)) {
        list->userActed = 1;
        result = 1;
        const HierListItem* p = HierItemPtr(item);
        if (list->inEngineDialog) {
            // In such a dialog, styled or non-selectable items toggle; a plain one reports the
            // open button's item, as if that button had been clicked.
            if (p->style != 0 || !p->selectable)
                ToggleHierListItem(list, CurrentPort());
            else if (itemHit)
                *itemHit = list->openButtonItem;
        } else if (p->firstChild && list->doubleClickToggles) {
            ToggleHierListItem(list, CurrentPort());
        } else if (p->enterable && list->editable && list->clickEditsSelected) {
            BeginHierListItemEdit(list);
            // Passes the click on, so the insertion point lands under the mouse and the text is no
            // longer selected whole.
            if (list->editRecord) TbxTEClick(local, false, list->editRecord);
        }
    } else if (Selectable(list, item)) {
        int16_t triangle = -1;
        if (HierItemPtr(item)->firstChild && list->triangleAppearance) {
            triangle = TrackHierListTriangle(list, item, line, local);
            // Letting go outside the triangle abandons the click: neither the selection nor
            // `userActed` changes.
            if (triangle == 0) return 0;
        }
        list->userActed = 1;
        MoveSelection(list, line);
        if (!(event->modifiers & kCommandKey)) {
            const HierListItem* p = HierItemPtr(item);
            // Without drawn triangles, the click's indentation column must equal the item's depth.
            // At 16 pixels per level, a click 36 pixels in is column 2 and toggles only an item of
            // depth 2.
            bool toggles = p->firstChild && (list->triangleAppearance
                                                 ? triangle == 1
                                                 : (local.h - list->contentRect.left) / HierListIndentation(list) == p->depth);
            if (toggles)
                ToggleHierListItem(list, CurrentPort());
            else
                list->lastClickTicks = event->when;
        } else if (HierItemPtr(item)->enterable && list->editable && !list->inEngineDialog) {
            BeginHierListItemEdit(list);
            if (list->editRecord) TbxTEClick(local, false, list->editRecord);
        }
    }
    UpdateHierListDialogButtons(list, CurrentPort());
    return result;
}

// --- Keys ---

int16_t HandleHierListEvent(HierList* list, ToolboxEvent* event) {
    if (!list->active || (event->kind != kKeyDown && event->kind != kAutoKey)) return 0;
    CurrentHierList = list;
    SetHierListLineColors(list);
    int16_t c = EventCharacter(event);
    bool command = (event->modifiers & kCommandKey) != 0, shift = (event->modifiers & kShiftKey) != 0;
    bool special = c == kReturnKey || c == kEscapeKey || (c >= kLeftArrow && c <= kDownArrow);
    if (!special) {
        if (list->editRecord) {
            RevealHierListSelectionIfHidden(list);
            // Backspace passes even when the filter does not list it, so text can always be
            // erased. A refused character only beeps.
            if (c == kBackspaceKey || !list->filterChars || BitSetContains(list->allowedChars, c, 32)) {
                TbxTEKey(c, list->editRecord);
                event->modifiers = uint16_t(event->modifiers | 1);
            } else {
                TbxSysBeep(8);
            }
            return 0;
        }
        if (list->inEngineDialog) return 0;
        list->userActed = 1;
        // Plain keys search by type-ahead, except in `entryMode`, where they start editing and the
        // search needs Command and Shift.
        if ((command && shift) || !list->entryMode) {
            if (c == kBackspaceKey || c == kDeleteKey || c == kTabKey) return 0;
            TypeAhead(list, c, event->when);
            return 1;
        }
        HierItem selected = GetSelectedHierListItem(list);
        if (selected && HierItemPtr(selected)->enterable && list->editable) {
            BeginHierListItemEdit(list);
            if (list->editRecord) {
                // The new edit has its whole text selected, so this key replaces the old text.
                TbxTEKey(c, list->editRecord);
                event->modifiers = uint16_t(event->modifiers | 1);
            }
        }
        return 0;
    }
    list->userActed = 1;
    if (list->selectedLine < 1) return 1;
    BringSelectionIntoView(list);
    HierItem selected = GetSelectedHierListItem(list);
    switch (c) {
    case kReturnKey:
        // With an edit open, Return only stores and closes it; the selection does not move on with
        // the same key.
        if (list->editRecord) {
            EndHierListItemEdit(list);
        } else if (command) {
            if (HierItemPtr(selected)->enterable && list->editable) BeginHierListItemEdit(list);
        } else if (list->entryMode && list->selectedLine < list->lineCount &&
                   Selectable(list, GetHierListLineItem(list, int16_t(list->selectedLine + 1)))) {
            int16_t next = int16_t(list->selectedLine + 1);
            // Scrolls first, so that the next line is in view when MoveSelection draws it.
            if (next > list->topLineOffset + list->visibleLineCount) ScrollHierListLineDown(list);
            MoveSelection(list, next);
        }
        break;
    case kEscapeKey:
        if (list->editRecord) CancelHierListItemEdit(list);
        break;
    case kLeftArrow:
    case kRightArrow:
        if (list->editRecord) {
            TbxTEKey(c, list->editRecord);
            // Moving the insertion point within the text does not count as a user action, so the
            // flag set above is taken back.
            list->userActed = 0;
        } else if (HierItemPtr(selected)->firstChild) {
            ToggleHierListItem(list, CurrentPort());
        }
        break;
    case kUpArrow:
    case kDownArrow: {
        int16_t next = int16_t(list->selectedLine + (c == kUpArrow ? -1 : 1));
        // The arrows stop at either end and at a neighbour that cannot be selected; they do not
        // skip over it, and an open edit then stays open.
        if (next >= 1 && next <= list->lineCount && Selectable(list, GetHierListLineItem(list, next))) {
            // Has to come before `selectedLine` changes, because the text is stored in whichever
            // line is selected.
            EndHierListItemEdit(list);
            if (next <= list->topLineOffset) {
                list->selectedLine = next;
                ScrollHierListLineUp(list);
                // The line just left is now one below the new selection and still shows as
                // selected, so it is redrawn plain.
                if (list->laidOut) RedrawHierListLine(list, int16_t(next + 1), false);
            } else if (next > list->topLineOffset + list->visibleLineCount) {
                // The old line is redrawn plain while `topLineOffset` still places it where it
                // stands; the scroll comes after.
                if (list->laidOut) RedrawHierListLine(list, list->selectedLine, false);
                list->selectedLine = next;
                ScrollHierListLineDown(list);
            } else {
                MoveSelection(list, next);
            }
        }
        UpdateHierListDialogButtons(list, CurrentPort());
        break;
    }
    default: break;
    }
    return 1;
}

// Finds the line to select for the typed text, or 0 if there is none. It need not begin with that
// text: the pick is the item that sorts first among those not sorting before it. With "M" typed,
// Apple is passed over, Tulip is taken, and a later Mint replaces it.
int16_t FindHierListLineByPrefix(HierList* list, HierItem startItem) {
    RefreshHierListLines(list);
    HierItem selected = startItem ? startItem : GetSelectedHierListItem(list);
    if (!selected) return 0;
    // The chain searched: the children of an expanded parent, else the
    // selected item's own chain after it.
    const HierListItem* s = HierItemPtr(selected);
    HierItem parent = s->parent;
    int16_t from = s->line;
    if (s->firstChild && s->expanded) parent = selected;
    int16_t best = 0;
    HierItem bestItem = 0;
    for (int16_t line = int16_t(from + 1); line <= list->lineCount; ++line) {
        HierItem item = GetHierListLineItem(list, line);
        const HierListItem* p = HierItemPtr(item);
        // The search ends at the first line with another parent, so it does not run on into a
        // different branch.
        if (p->parent != parent) break;
        if (!Selectable(list, item)) continue;
        // A result of 2 is used here as "the first name sorts before the second".
        if (CompareVariableNames(p->text, TypeAheadBuffer) == 2) continue;
        // Only a name sorting strictly earlier replaces the best one, so of equal names the upper
        // line wins.
        if (!bestItem || CompareVariableNames(p->text, HierItemPtr(bestItem)->text) == 2) {
            best = line;
            bestItem = item;
        }
    }
    return best;
}
