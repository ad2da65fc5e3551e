// The drop-down list of a drop-down list object or combo box: a window of
// the array's lines under the object, at most 120 pixels high, with a
// scroll bar when the lines do not all fit. One list is open at a time; it
// runs its own event loop inside the calling process.
#include "engine/forms/model/FormDrawing.h"

#include "engine/forms/model/ArrayObjectParts.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Windows.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/core/Processes.h"
#include "platform/win32/Input.h"
#include "platform/win32/SystemInfo.h"

#include <algorithm>
#include <cstring>

namespace {

// Caps the list at whole lines: with a line height of 16, 120 / 16 gives 7 lines, so the window is
// 112 pixels high rather than 120.
constexpr int16_t kListHeightLimit = 120;
constexpr int16_t kListWindowDefinition = 34;
constexpr int16_t kScrollBarDefinition = 16;
constexpr int32_t kListWindowKind = 6;
// The list window's reference constant: a 32-bit marker, as stored before.
constexpr intptr_t kListWindowReference = -1111;
constexpr int16_t kScrollBarWidth = 16;

// The array value the open list shows (sharing the variable's elements).
TypedValue gListValue{};

// Writes back whatever gListValue holds, so the object's array must have been fetched into it
// first.
void StoreListValue(const ActiveObjectRecord* active) { StoreArrayObjectVariable(active, &gListValue); }

bool IsComboBox(const ActiveObjectRecord* active) { return active->kind == kComboBoxKind; }

// Works on the current port. It runs once in the form's port to measure the line height and again
// in the list window's port, and the two must agree or the text would not fit its rows.
void SetObjectFont(const ActiveObjectRecord* active) {
    TbxTextFont(active->font);
    TbxTextSize(active->size);
    TbxTextFace(active->face);
}

// The justification of the lines: 0 reads as right-aligned on a
// right-to-left system.
uint8_t ListJustification(const ActiveObjectRecord* active) {
    // Only a stored 0 is affected by the system's direction; other codes pass through. DrawLine
    // then takes 9 as right-aligned, 11 as centred and the rest as left-aligned.
    uint8_t j = active->justification;
    if (j == 0 && GetSystemTextDirection() == -1) j = 9;
    return j;
}

void SetPackedColors(uint32_t fore, uint32_t back) {
    SetForeColorPacked(fore);
    SetBackColorPacked(back);
}

Rect LineRect(int32_t line) {
    const ArrayObjectState& s = gArrayObjects;
    const int16_t top = int16_t((line - s.firstVisible) * s.lineHeight);
    int16_t right = s.listWindow->portRect.right;
    if (s.listScrollBar) right = int16_t(right - kScrollBarWidth);
    return Rect{top, 0, int16_t(top + s.lineHeight), right};
}

// Draws into the current port, so callers make the list window current first. Lines scrolled out
// of view are skipped, which lets HighlightLine pass a selected line that no longer shows.
void DrawLine(int32_t line, bool highlighted) {
    ArrayObjectState& s = gArrayObjects;
    if (line < s.firstVisible || line >= s.firstVisible + s.visibleLines) return;
    const Rect r = LineRect(line);
    uint8_t text[256];
    GetArrayElementDisplayText(s.listObject, line, &gListValue, text);
    // Both cases set both colours because they stay in the port from one line to the next; the
    // erase below paints the row in the new background, so a redraw fully replaces the old
    // highlight.
    if (highlighted) SetPackedColors(win32::GetSysColor(14), win32::GetSysColor(13));
    else SetPackedColors(win32::GetSysColor(8), win32::GetSysColor(5));
    TbxEraseRect(&r);
    const ActiveObjectRecord* active = ArrayObjectRecord(s.listObject);
    if (highlighted && active && active->kind == kArrayPopUpKind) {
        TbxPenNormal();
        TbxPenPat(&TbxDrawingGlobals()->gray);
        TbxFrameRect(&r);
        // Takes the grey pattern off the pen again, or a separator drawn later would come out
        // grey.
        TbxPenNormal();
    }
    // The text is length-prefixed, so this matches an element that is exactly "-". It becomes a
    // rule across the middle of its row: top 32 and line height 16 put it at 40.
    if (text[0] == 1 && text[1] == '-') {
        const int16_t middle = int16_t(r.top + s.lineHeight / 2);
        TbxMoveTo(r.left, middle);
        TbxLineTo(int16_t(r.right - 1), middle);
        return;
    }
    FontInfo info{};
    TbxGetFontInfo(&info);
    // The row height is leading, ascent and descent together, so this leaves exactly the descent
    // below the baseline. With leading 1, ascent 12 and descent 3, the baseline is 13 below the
    // top of a 16-pixel row.
    const int16_t baseline = int16_t(r.top + info.leading + info.ascent);
    const int16_t space = int16_t(r.right - r.left - 4);
    const int16_t width = TbxTextWidth(text + 1, 0, text[0]);
    // Two pixels stay free at each side. In a row 100 wide, a text of 40 starts at 2 when
    // left-aligned, at 100 - 2 - 40 = 58 for code 9, and at 2 + (96 - 40) / 2 = 30 for code 11.
    int16_t x = int16_t(r.left + 2);
    if (s.justification == 9) x = int16_t(r.right - 2 - width);
    else if (s.justification == 11) x = int16_t(r.left + 2 + (space - width) / 2);
    TbxMoveTo(x, baseline);
    if (width > space && (s.justification == 0 || s.justification == 10)) DrawTextTruncated(text + 1, text[0], space);
    else TbxDrawText(text + 1, 0, text[0]);
}

// Repaints the visible rows and marks the selected one, so selectedLine and firstVisible must be
// up to date before the call. The caller's port is put back, since this also runs while the form's
// port is current.
void DrawDropDownListLines() {
    ArrayObjectState& s = gArrayObjects;
    if (!s.listWindow) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(s.listWindow);
    for (int32_t k = 0; k < s.visibleLines; ++k) {
        const int32_t line = s.firstVisible + k;
        if (line <= ArraySize(&gListValue)) DrawLine(line, line == s.selectedLine);
    }
    TbxSetPort(saved);
}

void HighlightLine(int32_t line, bool on) {
    ArrayObjectState& s = gArrayObjects;
    // A line below 1 means that nothing is selected, so there is no row to change.
    if (!s.listWindow || line < 1) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(s.listWindow);
    DrawLine(line, on);
    TbxSetPort(saved);
}

void SetFirstVisible(int32_t first) {
    ArrayObjectState& s = gArrayObjects;
    if (s.listScrollBar) {
        TbxSetControlValue(s.listScrollBar, int16_t(first - 1));
        first = TbxGetControlValue(s.listScrollBar) + 1;
    }
    if (first == s.firstVisible) return;
    s.firstVisible = first;
    DrawDropDownListLines();
}

void ScrollDropDownListToSelection() {
    const ArrayObjectState& s = gArrayObjects;
    if (s.selectedLine < 1) return;
    if (s.selectedLine < s.firstVisible) SetFirstVisible(s.selectedLine);
    else if (s.selectedLine >= s.firstVisible + s.visibleLines) SetFirstVisible(s.selectedLine - s.visibleLines + 1);
}

// Moves the highlight to the line; with `store`, the array's current
// element follows at once and the object is redrawn later.
void SelectLine(int32_t line, bool store) {
    ArrayObjectState& s = gArrayObjects;
    if (line == s.selectedLine) return;
    // The old row must lose its highlight while firstVisible still places it. The new selectedLine
    // is then set before scrolling, because a scroll repaints the rows and reads it to choose the
    // highlighted one.
    HighlightLine(s.selectedLine, false);
    s.selectedLine = line;
    ScrollDropDownListToSelection();
    HighlightLine(line, true);
    // Mouse movement stops here and leaves the variable alone until the list ends; keys go on and
    // store each step.
    if (!store) return;
    const ActiveObjectRecord* active = ArrayObjectRecord(s.listObject);
    if (!active) return;
    SetArrayCurrentElement(&gListValue, int16_t(line));
    StoreListValue(active);
}

// Tick of the last scroll step, shared by the scroll bar's tracking and by drags beyond the list's
// edges, so both keep the same pace.
uint32_t gLastScrollTick = 0;

// The scroll bar's action: one line for the arrows, a page less one line
// for the page parts; slower near the bar than far from it.
void ScrollDropDownList(Handle control, int16_t part) {
    ArrayObjectState& s = gArrayObjects;
    if (!s.listScrollBar || control != s.listScrollBar) return;
    Point mouse;
    TbxGetMouse(&mouse);
    const Rect& barRect = reinterpret_cast<ControlRecord*>(TbxDeref(control))->contrlRect;
    const bool near = mouse.v >= barRect.top - 20 && mouse.v <= barRect.bottom + 20;
    const uint32_t now = TbxTickCount();
    // A call that comes too soon is dropped, as this is called over and over while the button is
    // held. The unsigned difference stays right when the tick counter wraps.
    if (now - gLastScrollTick < uint32_t(near ? 8 : 4)) return;
    gLastScrollTick = now;
    int16_t delta = 0;
    if (part == kInUpButton) delta = -1;
    else if (part == kInDownButton) delta = 1;
    else if (part == kInPageUp) delta = int16_t(-(s.visibleLines - 1));
    else if (part == kInPageDown) delta = int16_t(s.visibleLines - 1);
    const int16_t old = TbxGetControlValue(control);
    TbxSetControlValue(control, int16_t(old + delta));
    const int16_t now_value = TbxGetControlValue(control);
    // At either end of its range the bar keeps its old value, so nothing is repainted.
    if (now_value == old) return;
    // The bar counts from 0 and the lines from 1.
    s.firstVisible = now_value + 1;
    DrawDropDownListLines();
}

// The line under a point of the list window (local), 0 outside its lines.
int32_t LineAt(Point local) {
    const ArrayObjectState& s = gArrayObjects;
    if (local.v < 0 || local.v >= s.visibleLines * s.lineHeight) return 0;
    return s.firstVisible + local.v / s.lineHeight;
}

// Tests the whole window, scroll bar included. The comparisons are strict, so the pixels on the
// left and top edges count as outside.
bool InsideList(Point local) {
    const ArrayObjectState& s = gArrayObjects;
    const Rect& r = s.listWindow->portRect;
    return local.h > r.left && local.h < r.right && local.v > r.top && local.v < r.bottom;
}

// The conversion uses the current port, so the list window is made current just for it; the window
// must be open.
Point LocalToList(Point global) {
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(gArrayObjects.listWindow);
    TbxGlobalToLocal(&global);
    TbxSetPort(saved);
    return global;
}

// Follows the mouse while the button stays down; the selection is accepted
// at the release.
void DragSelection() {
    ArrayObjectState& s = gArrayObjects;
    // The window is tested on each pass because YieldProcess lets other processes run, and one of
    // them may close the list through CloseDropDownPopupOutside.
    while (s.listWindow && TbxStillDown()) {
        Point mouse;
        TbxGetMouse(&mouse);
        const Point local = LocalToList(mouse);
        const int16_t width = s.listWindow->portRect.right;
        // Above or below the rows, but within the list's width, the drag scrolls and leaves
        // selectedLine as it is, so a release there accepts the line highlighted last.
        if (local.h >= 0 && local.h < width && local.v < 0 && s.listScrollBar) {
            ScrollDropDownList(s.listScrollBar, kInUpButton);
        } else if (local.h >= 0 && local.h < width && local.v >= s.visibleLines * s.lineHeight && s.listScrollBar) {
            ScrollDropDownList(s.listScrollBar, kInDownButton);
        } else if (InsideList(local)) {
            const int32_t line = LineAt(local);
            // Over a separator the selection becomes 0, so releasing the button there chooses
            // nothing.
            SelectLine(IsSelectableElement(s.listObject, &gListValue, line) ? line : 0, false);
        } else {
            SelectLine(0, false);
        }
        YieldProcess();
    }
}

// Accepted takes the highlighted line, which may be 0 for none; ClickedElsewhere keeps it only if
// the click was on the object; Closed drops it.
enum class ListEnd { Accepted, ClickedElsewhere, Closed };

// The port of the form the list belongs to.
GrafPtr gFormPort = nullptr;

// Only marks the object's rectangle for redrawing. The drawing itself follows when RunListLoop
// passes the form window's update event on.
void InvalidateObjectInForm() {
    const ActiveObjectRecord* active = ArrayObjectRecord(gArrayObjects.listObject);
    if (!active || !gFormPort) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(gFormPort);
    Rect r = ScrolledObjectRect(active);
    TbxInvalRect(&r);
    TbxSetPort(saved);
}

// The open list's own event loop; how it ended, and the global point of an
// ending click.
ListEnd RunListLoop(Point* clickedAt) {
    ArrayObjectState& s = gArrayObjects;
    // A point the mouse will not be at, so the first pass without an event counts as a move and
    // can highlight the line under the pointer.
    Point last{-32768, -32768};
    for (;;) {
        if (!s.listWindow) return s.closedOutside ? (*clickedAt = s.closedAt, ListEnd::ClickedElsewhere) : ListEnd::Closed;
        ToolboxEvent event{};
        // A wait that brings no event still reaches the default case below, which follows the
        // mouse.
        if (!WaitEventNested(-1, &event)) event.kind = kNullEvent;
        // Tested again because the list can be closed while this process waits; going on would use
        // a null window.
        if (!s.listWindow) {
            if (!s.closedOutside) return ListEnd::Closed;
            *clickedAt = s.closedAt;
            return ListEnd::ClickedElsewhere;
        }
        switch (event.kind) {
        case kMouseDown: {
            WindowPtr window = nullptr;
            TbxFindWindow(event.where, &window);
            if (window != s.listWindow) {
                *clickedAt = event.where;
                return ListEnd::ClickedElsewhere;
            }
            Point local = LocalToList(event.where);
            Handle control = 0;
            GrafPtr saved = nullptr;
            TbxGetPort(&saved);
            TbxSetPort(s.listWindow);
            const int16_t part = TbxFindControl(local, s.listWindow, &control);
            if (control && control == s.listScrollBar) {
                // The thumb is tracked without an action, and the lines are repainted once, from
                // the bar's final value. The other parts scroll while the button is held. Either
                // way the loop goes on and the list stays open.
                if (part == kInThumb) {
                    TbxTrackControl(control, local, nullptr);
                    SetFirstVisible(TbxGetControlValue(control) + 1);
                } else if (part) {
                    TbxTrackControl(control, local, &ScrollDropDownList);
                }
                TbxSetPort(saved);
                break;
            }
            TbxSetPort(saved);
            DragSelection();
            return ListEnd::Accepted;
        }
        case kKeyDown:
        case kAutoKey: {
            const uint8_t key = uint8_t(event.message & 0xFF);
            // Ignored here so that they do not reach the type-ahead text as characters.
            if (key == kBackspaceKey || key == kDeleteKey) break;
            if (key == kEscapeKey) {
                SelectLine(0, false);
                return ListEnd::Accepted;
            }
            if (key == kEnterKey || key == kReturnKey) return ListEnd::Accepted;
            int32_t target;
            // Relies on the four arrow codes being consecutive, 28 to 31. Left and up step back,
            // right and down step forward.
            if (key >= kLeftArrowKey && key <= kDownArrowKey) {
                const int32_t step = key == kLeftArrowKey || key == kUpArrowKey ? -1 : 1;
                target = FindNextSelectableElement(s.listObject, &gListValue, s.selectedLine, step);
                // The search may end outside the lines or on a separator. The clamp brings it back
                // into range, and the test below then keeps the old selection if that line cannot
                // be chosen. The size is at least 1 here, since no list opens without lines.
                target = std::clamp<int32_t>(target, 1, ArraySize(&gListValue));
                if (!IsSelectableElement(s.listObject, &gListValue, target)) target = s.selectedLine;
            } else {
                target = FindElementByTypeAhead(s.listObject, &gListValue, key, event.when);
            }
            if (target == 0 || target == s.selectedLine) break;
            SelectLine(target, true);
            InvalidateObjectInForm();
            break;
        }
        case kUpdateEvent:
            if (TbxWindowFromReference(event.message) == s.listWindow) {
                // The bracket clears the window's pending update; without it the same update event
                // would keep coming back.
                TbxBeginUpdate(s.listWindow);
                DrawDropDownListLines();
                TbxEndUpdate(s.listWindow);
            } else {
                // Another form window still gets its update while the list is open.
                DispatchFormEvent(static_cast<FormState*>(GetWindowFormContext(TbxWindowFromReference(event.message))),
                                  &event);
            }
            break;
        default: {
            Point mouse;
            TbxGetMouse(&mouse);
            // A mouse at rest changes nothing, so a line picked with the keys is not taken back by
            // the pointer lying over another one.
            if (mouse.h == last.h && mouse.v == last.v) break;
            last = mouse;
            const Point local = LocalToList(mouse);
            if (!InsideList(local)) break;
            const int32_t line = LineAt(local);
            // Unlike in a drag, a separator or a point outside the list leaves the last highlight
            // standing.
            if (line != s.selectedLine && IsSelectableElement(s.listObject, &gListValue, line)) SelectLine(line, false);
            break;
        }
        }
    }
}

void CloseList(win32::HWND focus, GrafPtr port) {
    ArrayObjectState& s = gArrayObjects;
    TbxCaptureMouse(0);
    // The window is already gone when CloseDropDownPopupOutside closed the list; the port and the
    // focus still have to be restored here.
    if (s.listWindow) {
        if (s.listScrollBar) TbxDisposeControl(s.listScrollBar);
        TbxDisposeWindow(s.listWindow);
    }
    s.listWindow = nullptr;
    s.listScrollBar = 0;
    TbxSetPort(port);
    win32::SetFocus(focus);
    FlushProcessEvents();
}

} // namespace

// Opens the window, follows the opening press, runs the event loop if that press made no
// selection, and applies the chosen line after closing. It refuses while a list is open, because
// gArrayObjects and gListValue hold the state of just one.
bool TrackListObjectClick(Handle object) {
    ArrayObjectState& s = gArrayObjects;
    ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active || s.listWindow) return false;
    s.listObject = object;
    uint8_t disabled = 0;
    if (!FetchArrayObjectValue(object, &gListValue, &disabled) || disabled) return false;
    const int16_t look = ArrayObjectLook(active);
    if (IsComboBox(active) && (look == 4 || look == 5)) {
        // These looks drop a pop-up menu from the button instead.
        const int16_t left = active->header.rect.left;
        // The object's own rectangle is narrowed to its last 25 pixels while the menu is tracked,
        // then restored whether or not something was chosen. With right at 200, left is 175
        // meanwhile.
        active->header.rect.left = int16_t(active->header.rect.right - 25);
        const bool chosen = TrackPopupMenuObject(object);
        active = ArrayObjectRecord(object);
        if (chosen && FetchArrayObjectValue(object, &gListValue, nullptr)) {
            CopyElementToElementZero(object, &gListValue, ArrayCurrentElement(&gListValue));
            active->flag3 = 1;
        }
        active->header.rect.left = left;
        return chosen;
    }
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    gFormPort = port;
    // Cleared so that the end of an earlier list is not taken for the end of this one.
    s.closedOutside = false;
    win32::HWND focus = win32::GetFocus();
    s.firstVisible = 1;
    SetObjectFont(active);
    FontInfo info{};
    TbxGetFontInfo(&info);
    s.lineHeight = int16_t(info.ascent + info.descent + info.leading);
    s.justification = ListJustification(active);
    const int32_t count = ArraySize(&gListValue);
    // Guards the division below and the one in LineAt.
    if (s.lineHeight <= 0) return false;
    // A line height of 16 gives 7 rows for 30 elements and 3 rows for 3. An empty array gives 0,
    // and no window is opened.
    s.visibleLines = std::min<int32_t>(kListHeightLimit / s.lineHeight, count);
    if (s.visibleLines <= 0) return false;
    const int16_t height = int16_t(s.visibleLines * s.lineHeight);
    const Rect object_ = ScrolledObjectRect(active);
    Point topLeft{object_.bottom, int16_t(object_.left + 1)}, topRight{object_.bottom, int16_t(object_.right - 2)};
    Point objectTop{object_.top, object_.left};
    // These conversions need the form's port, so they come before the list window is made current.
    TbxLocalToScreen(&topLeft);
    TbxLocalToScreen(&topRight);
    TbxLocalToScreen(&objectTop);
    Rect bounds{topLeft.v, topLeft.h, int16_t(topLeft.v + height), topRight.h};
    Handle gray = TbxGetGrayRgn();
    const Rect desktop = gray ? TbxRegionBounds(gray) : Rect{};
    if (gray) TbxDisposeRgn(gray);
    // With the desktop ending at 768, an object from 740 to 760 and a height of 112, the list
    // would reach 872; it is placed from 628 to 740 instead.
    if (bounds.bottom > desktop.bottom) {
        // No room below: the list ends at the object's top instead.
        bounds.bottom = objectTop.v;
        bounds.top = int16_t(objectTop.v - height);
    }
    // A combo box opens with no line highlighted, since its own value is element 0. Set before the
    // window exists, so that the first drawing already marks the right line.
    s.selectedLine = IsComboBox(active) ? 0 : ArrayCurrentElement(&gListValue);
    SetNextWindowKind(kListWindowKind);
    s.listWindow = TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x08" "Combo QZ"), true,
                                 kListWindowDefinition, InFrontOfAll(), false, kListWindowReference);
    if (!s.listWindow) return false;
    TbxCaptureMouse(1);
    TbxSetPort(s.listWindow);
    // The new window's port has its own font settings, so the font measured above is set again
    // here.
    SetObjectFont(active);
    const int16_t width = int16_t(bounds.right - bounds.left);
    if (count > s.visibleLines) {
        const Rect bar{0, int16_t(width - 15), height, int16_t(width + 1)};
        s.listScrollBar = TbxNewControl(s.listWindow, &bar, reinterpret_cast<const uint8_t*>(""), true, 0, 0,
                                        int16_t(count - s.visibleLines), kScrollBarDefinition, 0);
        if (s.listScrollBar) {
            TbxSetControlValue(s.listScrollBar, int16_t(s.selectedLine - 1));
            s.firstVisible = TbxGetControlValue(s.listScrollBar) + 1;
        }
    }
    DrawDropDownListLines();

    // The opening click: into the list drags a selection; released outside,
    // the list stays open for the next event.
    ListEnd end = ListEnd::Accepted;
    Point clickedAt{-32768, -32768};
    bool dragged = false;
    while (s.listWindow && TbxStillDown()) {
        Point mouse;
        TbxGetMouse(&mouse);
        if (InsideList(LocalToList(mouse))) {
            DragSelection();
            dragged = true;
            break;
        }
        YieldProcess();
    }
    // After a drag the choice is already made and end stays Accepted. If the list was closed
    // during the wait above, the loop notices at once and returns.
    if (!dragged) end = RunListLoop(&clickedAt);
    int32_t chosen = s.selectedLine;
    if (end == ListEnd::Closed) chosen = 0;
    if (end == ListEnd::ClickedElsewhere) {
        // A click on the object itself keeps the highlighted element.
        Point local = clickedAt;
        // The click is a global point while object_ is in the form's coordinates, so the form's
        // port must be current for the conversion.
        TbxSetPort(port);
        TbxGlobalToLocal(&local);
        if (!TbxPtInRect(local, &object_)) chosen = 0;
    }
    CloseList(focus, port);
    // Looked up again because other events ran while the list was open; without a record there is
    // nothing to store into.
    active = ArrayObjectRecord(object);
    if (!active || chosen == 0) return false;
    if (IsComboBox(active)) {
        CopyElementToElementZero(object, &gListValue, chosen);
        active->flag3 = 1;
        return true;
    }
    FetchArrayObjectValue(object, &gListValue, nullptr);
    // Keys may have stored this element already; then there is nothing to store or redraw, but the
    // answer is still true.
    if (chosen != ArrayCurrentElement(&gListValue)) {
        SetArrayCurrentElement(&gListValue, int16_t(chosen));
        StoreListValue(active);
        Rect r = ScrolledObjectRect(active);
        TbxInvalRect(&r);
    }
    return true;
}

// Disposes of the list from outside its loop. Clearing the two pointers both tells RunListLoop to
// end and keeps CloseList from disposing of them again; the port and the focus are left to
// CloseList.
void CloseDropDownPopupOutside(void* clickedWindow) {
    ArrayObjectState& s = gArrayObjects;
    if (!s.listWindow || clickedWindow == s.listWindow) return;
    // The list's loop sees its window gone and ends as for a click outside:
    // nothing is chosen unless the click was on the object itself.
    TbxGetMouse(&s.closedAt);
    // Tells RunListLoop that closedAt is valid and that the list ended by a click, not by a plain
    // closing.
    s.closedOutside = true;
    if (s.listScrollBar) TbxDisposeControl(s.listScrollBar);
    TbxDisposeWindow(s.listWindow);
    s.listWindow = nullptr;
    s.listScrollBar = 0;
    TbxCaptureMouse(0);
}
