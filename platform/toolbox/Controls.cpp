/*
 * Keeps a linked list of controls for each window and draws, hit-tests and tracks them. The lists
 * and the control being tracked live in one shared state. Public calls first check their handle
 * against those lists, so a handle that is not linked into one does nothing or answers 0. Changes
 * to value, range or highlight end in TbxDraw1Control, which switches to the owner's port, draws
 * by definition id and switches back. Scroll bars take their geometry from ScrollPartsOf both when
 * drawn and when hit-tested, so what is seen and what is clicked agree. Tracking repeats hit test,
 * highlight and action until the release or until the control goes.
 */
#include "platform/toolbox/Controls.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TrapBases.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace {

// Each window's first control, and the control a tracking holds (cleared
// when that control goes, so the tracking loop sees it).
struct ControlState {
    // A window has an entry only while it has controls: TbxNewControl adds it, and Unlink or
    // TbxKillControls erases it, so a stored handle is not 0.
    std::map<WindowPtr, Handle> lists;
    Handle tracked = 0;
};
// Built on first use, so it does not depend on the order in which static objects of different
// files are initialised.
ControlState& S() {
    static ControlState state;
    return state;
}

// The width of a scroll bar's arrows and the smallest thumb.
constexpr int16_t kArrowSize = 16;
// The side of a check box's or radio button's mark.
constexpr int16_t kMarkSize = 12;

// Null for anything but a live control; callers test the result instead of checking the handle
// themselves. Each call walks the owner's list.
ControlRecord* Rec(Handle control) { return TbxIsControl(control) ? TbxDerefAs<ControlRecord>(control) : nullptr; }

// A square control counts as vertical.
bool Vertical(const ControlRecord* c) {
    return c->contrlRect.bottom - c->contrlRect.top >= c->contrlRect.right - c->contrlRect.left;
}

// The top and left edges belong to the rectangle, the bottom and right do not, so two parts
// sharing an edge never both claim a point.
bool InRect(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

// A scroll bar's pieces: the two arrows, the track between and the thumb.
struct ScrollParts {
    Rect up, down, track, thumb;
};
ScrollParts ScrollPartsOf(const ControlRecord* c) {
    ScrollParts parts{};
    Rect r = c->contrlRect;
    bool vertical = Vertical(c);
    int16_t length = vertical ? int16_t(r.bottom - r.top) : int16_t(r.right - r.left);
    // Half the length at most, so the arrows of a short bar do not overlap: a bar 20 long gets two
    // arrows of 10 and an empty track.
    int16_t arrow = std::min<int16_t>(kArrowSize, int16_t(length / 2));
    if (vertical) {
        parts.up = Rect{r.top, r.left, int16_t(r.top + arrow), r.right};
        parts.down = Rect{int16_t(r.bottom - arrow), r.left, r.bottom, r.right};
        parts.track = Rect{parts.up.bottom, r.left, parts.down.top, r.right};
    } else {
        parts.up = Rect{r.top, r.left, r.bottom, int16_t(r.left + arrow)};
        parts.down = Rect{r.top, int16_t(r.right - arrow), r.bottom, r.right};
        parts.track = Rect{r.top, parts.up.right, r.bottom, parts.down.left};
    }
    // Worked example: a vertical bar from 0 to 200 has arrows of 16 and a track from 16 to 184, so
    // span is 168. With minimum 0, maximum 100 and page 20 the thumb is 168 * 20 / 120 = 28 long.
    // At value 50 it starts (168 - 28) * 50 / 100 = 70 into the track, at 86, and ends at 114.
    int32_t span = vertical ? parts.track.bottom - parts.track.top : parts.track.right - parts.track.left;
    int32_t range = int32_t(c->contrlMax) - c->contrlMin;
    // The thumb's length shows the page against the whole; without a page it
    // is as long as an arrow.
    int32_t thumb = c->contrlPage > 0 && range >= 0 ? span * c->contrlPage / (range + c->contrlPage) : kArrowSize;
    // The lower bound shrinks with the track because std::clamp needs its low limit no greater
    // than its high one.
    thumb = std::clamp<int32_t>(thumb, std::min<int32_t>(kArrowSize, span), span);
    // With nothing to scroll, or no room to move, the thumb is an empty rectangle. DrawScrollBar
    // and TbxTestControl recognise that by right <= left. Leaving here also keeps a zero range out
    // of the division below.
    if (range <= 0 || span <= thumb) {
        parts.thumb = Rect{0, 0, 0, 0};
        return parts;
    }
    int32_t at = (span - thumb) * (int32_t(c->contrlValue) - c->contrlMin) / range;
    parts.thumb = parts.track;
    if (vertical) {
        parts.thumb.top = int16_t(parts.track.top + at);
        parts.thumb.bottom = int16_t(parts.thumb.top + thumb);
    } else {
        parts.thumb.left = int16_t(parts.track.left + at);
        parts.thumb.right = int16_t(parts.thumb.left + thumb);
    }
    return parts;
}

const RGBColor kBlack{0, 0, 0}, kWhite{0xFFFF, 0xFFFF, 0xFFFF}, kFace{0xD4D4, 0xD0D0, 0xC8C8},
    kTrack{0xE8E8, 0xE8E8, 0xE8E8}, kShade{0x8080, 0x8080, 0x8080};

void Fill(const Rect& r, const RGBColor& color) {
    TbxRGBForeColor(&color);
    TbxPaintRect(&r);
}

void Frame(const Rect& r, const RGBColor& color) {
    TbxRGBForeColor(&color);
    TbxFrameRect(&r);
}

// Draws in the port's current font. The left argument counts only when the title is not centred.
void Title(const ControlRecord* c, int16_t left, bool centred, bool dimmed) {
    if (!c->contrlTitle[0]) return;
    FontInfo info;
    TbxGetFontInfo(&info);
    const Rect& r = c->contrlRect;
    int16_t width = TbxStringWidth(c->contrlTitle);
    int16_t h = centred ? int16_t(r.left + (r.right - r.left - width) / 2) : left;
    // The baseline that centres the text's height: in a control 20 high with ascent 12 and descent
    // 3, (20 - 15) / 2 + 12 puts it 14 below the top.
    int16_t v = int16_t(r.top + (r.bottom - r.top - (info.ascent + info.descent)) / 2 + info.ascent);
    TbxRGBForeColor(dimmed ? &kShade : &kBlack);
    TbxMoveTo(h, v);
    TbxDrawString(c->contrlTitle);
}

// An arrow's triangle pointing up, down, left or right.
void Triangle(const Rect& box, bool vertical, bool first, bool dimmed) {
    // Points are given as vertical, then horizontal. In a box centred on (8, 8) the up arrow has
    // its tip at 5 and its base at 10, running from 4 to 12 across.
    int16_t cx = int16_t((box.left + box.right) / 2), cy = int16_t((box.top + box.bottom) / 2);
    Point p[3];
    if (vertical) {
        int16_t tip = first ? int16_t(cy - 3) : int16_t(cy + 3), base = first ? int16_t(cy + 2) : int16_t(cy - 2);
        p[0] = {tip, cx};
        p[1] = {base, int16_t(cx - 4)};
        p[2] = {base, int16_t(cx + 4)};
    } else {
        int16_t tip = first ? int16_t(cx - 3) : int16_t(cx + 3), base = first ? int16_t(cx + 2) : int16_t(cx - 2);
        p[0] = {cy, tip};
        p[1] = {int16_t(cy - 4), base};
        p[2] = {int16_t(cy + 4), base};
    }
    TbxRGBForeColor(dimmed ? &kShade : &kBlack);
    TbxPaintPoly(p, 3);
}

// Paints from back to front: track, arrows, thumb, then the outer frame over their edges. Only the
// arrows show a press; a highlighted page part or thumb looks the same as at rest. An inactive bar
// has grey triangles and no thumb.
void DrawScrollBar(const ControlRecord* c) {
    bool inactive = c->contrlHilite == kControlInactive;
    ScrollParts parts = ScrollPartsOf(c);
    Fill(c->contrlRect, kTrack);
    bool vertical = Vertical(c);
    for (int i = 0; i < 2; ++i) {
        const Rect& box = i == 0 ? parts.up : parts.down;
        bool pressed = c->contrlHilite == (i == 0 ? kInUpButton : kInDownButton);
        Fill(box, pressed ? kShade : kFace);
        Frame(box, kBlack);
        Triangle(box, vertical, i == 0, inactive);
    }
    if (!inactive && parts.thumb.right > parts.thumb.left) {
        Fill(parts.thumb, kFace);
        Frame(parts.thumb, kBlack);
    }
    Frame(c->contrlRect, kBlack);
}

// Expects the owner's port to be current already, which TbxDraw1Control sees to.
void DrawRecord(ControlRecord* c) {
    bool inactive = c->contrlHilite == kControlInactive;
    const Rect& r = c->contrlRect;
    // The low three bits are a variant, so ids 16 to 23 all draw as scroll bars. For the other ids
    // those bits alone choose the look.
    switch (c->procID & ~7) {
    case kScrollBarProc: DrawScrollBar(c); return;
    default: break;
    }
    switch (c->procID & 7) {
    case kCheckBoxProc:
    case kRadioButProc: {
        TbxRGBBackColor(&kWhite);
        TbxEraseRect(&r);
        int16_t top = int16_t(r.top + (r.bottom - r.top - kMarkSize) / 2);
        Rect mark{top, int16_t(r.left + 2), int16_t(top + kMarkSize), int16_t(r.left + 2 + kMarkSize)};
        bool radio = (c->procID & 7) == kRadioButProc;
        bool pressed = c->contrlHilite == kInCheckBox;
        TbxRGBForeColor(pressed ? &kTrack : &kWhite);
        radio ? TbxPaintOval(&mark) : TbxPaintRect(&mark);
        // This colour also serves the dot or cross below, so the mark of an inactive control turns
        // grey along with its outline.
        TbxRGBForeColor(inactive ? &kShade : &kBlack);
        radio ? TbxFrameOval(&mark) : TbxFrameRect(&mark);
        if (c->contrlValue) {
            if (radio) {
                Rect dot = mark;
                // Three off each side of the 12-wide mark leaves a dot 6 wide.
                TbxInsetRect(&dot, 3, 3);
                TbxPaintOval(&dot);
            } else {
                TbxMoveTo(int16_t(mark.left + 2), int16_t(mark.top + 2));
                TbxLineTo(int16_t(mark.right - 3), int16_t(mark.bottom - 3));
                TbxMoveTo(int16_t(mark.right - 3), int16_t(mark.top + 2));
                TbxLineTo(int16_t(mark.left + 2), int16_t(mark.bottom - 3));
            }
        }
        Title(c, int16_t(mark.right + 5), false, inactive);
        return;
    }
    default: {
        bool pressed = c->contrlHilite == kInButton;
        Fill(r, pressed ? kShade : kFace);
        Frame(r, inactive ? kShade : kBlack);
        Title(c, 0, true, inactive);
        return;
    }
    }
}

// Takes the control out of its owner's list without freeing it. The record must still be readable,
// so this comes before TbxDisposeHandle.
void Unlink(Handle control) {
    ControlRecord* c = TbxDerefAs<ControlRecord>(control);
    auto it = S().lists.find(c->contrlOwner);
    if (it == S().lists.end()) return;
    if (it->second == control) {
        it->second = c->nextControl;
    } else {
        for (Handle h = it->second; h; h = TbxDerefAs<ControlRecord>(h)->nextControl) {
            ControlRecord* before = TbxDerefAs<ControlRecord>(h);
            if (before->nextControl == control) {
                before->nextControl = c->nextControl;
                break;
            }
        }
    }
    // Drops the window's entry with its last control.
    if (!it->second) S().lists.erase(it);
}

// Waits for the next tick without spinning (a scripted pointer's next step
// is met by the next TbxStillDown, which moves the manual clock to it).
void WaitForNextTick() {
    // The manual clock is moved on by a tick here instead of being waited for, so tests run
    // without real delays.
    if (ClockIsManual()) {
        ClockAdvanceTicks(1);
        return;
    }
    uint32_t start = TbxTickCount();
    while (TbxTickCount() == start) std::this_thread::sleep_for(std::chrono::milliseconds(4));
}

} // namespace

bool TbxIsControl(Handle control) {
    // The size is checked before the handle is read as a ControlRecord. The owner field serves
    // only as a key for the lookup and is not followed, so a stale window pointer does no harm
    // here.
    if (!control || !TbxIsValidHandle(control) || TbxGetHandleSize(control) < int32_t(sizeof(ControlRecord)))
        return false;
    auto it = S().lists.find(TbxDerefAs<ControlRecord>(control)->contrlOwner);
    if (it == S().lists.end()) return false;
    for (Handle h = it->second; h; h = TbxDerefAs<ControlRecord>(h)->nextControl)
        if (h == control) return true;
    return false;
}

// Returns 0 without a window too. The cleared record starts with no highlight, page, action or
// title.
Handle TbxNewControl(WindowPtr window, const Rect* bounds, const uint8_t* title, bool visible, int16_t value,
                     int16_t min, int16_t max, int16_t procID, intptr_t refCon) {
    if (!window) return 0;
    Handle control = TbxNewHandleClear(int32_t(sizeof(ControlRecord)));
    if (!control) return 0;
    ControlRecord* c = TbxDerefAs<ControlRecord>(control);
    c->contrlOwner = window;
    c->contrlRect = *bounds;
    c->contrlVis = visible ? 255 : 0;
    c->contrlMin = min;
    // A maximum below the minimum is raised to it, which also gives the clamp below valid limits:
    // minimum 10 and maximum 5 become 10 and 10.
    c->contrlMax = std::max(min, max);
    c->contrlValue = std::clamp(value, c->contrlMin, c->contrlMax);
    c->procID = procID;
    c->contrlRfCon = refCon;
    // A Pascal string: the first byte is the length, so length + 1 bytes are copied.
    if (title) std::memcpy(c->contrlTitle, title, size_t(title[0]) + 1);
    // A window's first control creates the entry with value 0, which then ends the list as its
    // nextControl. Linking has to come before drawing, since TbxDraw1Control refuses a handle that
    // is not in a list.
    Handle& first = S().lists[window];
    c->nextControl = first;
    first = control;
    if (visible) TbxDraw1Control(control);
    return control;
}

void TbxDisposeControl(Handle control) {
    if (!TbxIsControl(control)) return;
    // Tells a running TrackControl that its control has gone; it compares this field before
    // touching the control again.
    if (S().tracked == control) S().tracked = 0;
    Unlink(control);
    TbxDisposeHandle(control);
}

void TbxKillControls(WindowPtr window) {
    auto it = S().lists.find(window);
    if (it == S().lists.end()) return;
    Handle h = it->second;
    // The entry goes first, so from here on none of these handles passes TbxIsControl while they
    // are being freed.
    S().lists.erase(it);
    while (h) {
        // Read before the handle is disposed, as the link lies inside the record being freed.
        Handle next = TbxDerefAs<ControlRecord>(h)->nextControl;
        if (S().tracked == h) S().tracked = 0;
        TbxDisposeHandle(h);
        h = next;
    }
}

Handle TbxWindowControlList(WindowPtr window) {
    auto it = S().lists.find(window);
    return it == S().lists.end() ? 0 : it->second;
}

void TbxDrawControls(WindowPtr window) {
    // Oldest first, so that a newer control lies on top where they overlap.
    std::vector<Handle> order;
    for (Handle h = TbxWindowControlList(window); h; h = TbxDerefAs<ControlRecord>(h)->nextControl)
        order.push_back(h);
    for (auto it = order.rbegin(); it != order.rend(); ++it) TbxDraw1Control(*it);
}

// Does nothing, and records nothing, for a hidden control or one whose window has closed. It
// leaves the owner's port with a normal pen, black in front and white behind, not with its former
// colours.
void TbxDraw1Control(Handle control) {
    ControlRecord* c = Rec(control);
    if (!c || !c->contrlVis || !TbxIsWindow(c->contrlOwner)) return;
    char line[48];
    std::snprintf(line, sizeof line, "DrawControl %d %d", c->procID, c->contrlValue);
    TbxRecordPresentation(line);
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(c->contrlOwner);
    TbxPenNormal();
    DrawRecord(c);
    TbxRGBForeColor(&kBlack);
    TbxRGBBackColor(&kWhite);
    TbxSetPort(saved);
}

void TbxShowControl(Handle control) {
    ControlRecord* c = Rec(control);
    if (!c || c->contrlVis) return;
    c->contrlVis = 255;
    TbxDraw1Control(control);
}

// Erases the control's area and also invalidates it, so that whatever lay beneath can be drawn at
// the next update.
void TbxHideControl(Handle control) {
    ControlRecord* c = Rec(control);
    if (!c || !c->contrlVis) return;
    // Cleared first, so a redraw of the window's controls passes this one over.
    c->contrlVis = 0;
    if (!TbxIsWindow(c->contrlOwner)) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(c->contrlOwner);
    TbxEraseRect(&c->contrlRect);
    TbxInvalRect(&c->contrlRect);
    TbxSetPort(saved);
}

void TbxHiliteControl(Handle control, int16_t state) {
    ControlRecord* c = Rec(control);
    // An unchanged state draws nothing, which lets TrackControl call this on each pass without
    // flicker.
    if (!c || c->contrlHilite == uint8_t(state)) return;
    c->contrlHilite = uint8_t(state);
    TbxDraw1Control(control);
}

void TbxSetControlHilite(Handle control, int16_t state) { TbxHiliteControl(control, state); }

int16_t TbxTestControl(Handle control, Point point) {
    ControlRecord* c = Rec(control);
    if (!c || !c->contrlVis || c->contrlHilite == kControlInactive || !InRect(point, c->contrlRect)) return 0;
    if ((c->procID & ~7) == kScrollBarProc) {
        ScrollParts parts = ScrollPartsOf(c);
        if (InRect(point, parts.up)) return kInUpButton;
        if (InRect(point, parts.down)) return kInDownButton;
        // With no thumb, a press on the track hits no part.
        if (parts.thumb.right <= parts.thumb.left) return 0;
        if (InRect(point, parts.thumb)) return kInThumb;
        // The track is what remains, split by the thumb: before it pages up, after it pages down.
        bool before = Vertical(c) ? point.v < parts.thumb.top : point.h < parts.thumb.left;
        return before ? kInPageUp : kInPageDown;
    }
    return (c->procID & 7) == kPushButProc ? kInButton : kInCheckBox;
}

int16_t TbxFindControl(Point point, WindowPtr window, Handle* control) {
    *control = 0;
    // Newest first, the reverse of the drawing order, so the topmost control wins. A hidden or
    // inactive one answers 0 and lets a control beneath it be found.
    for (Handle h = TbxWindowControlList(window); h; h = TbxDerefAs<ControlRecord>(h)->nextControl) {
        if (int16_t part = TbxTestControl(h, point)) {
            *control = h;
            return part;
        }
    }
    return 0;
}

int16_t TbxTrackControl(Handle control, Point start, ControlActionProcPtr action) {
    return TrapRoutineOf<decltype(&trapbase::TrackControl)>(kTrapTrackControl)(control, start, action);
}

int16_t trapbase::TrackControl(Handle control, Point start, void (*action)(Handle control, int16_t part)) {
    int16_t part = TbxTestControl(control, start);
    if (!part) return 0;
    ControlRecord* c = TbxDerefAs<ControlRecord>(control);
    WindowPtr owner = c->contrlOwner;
    // Looked up once, at the press: an action procedure set during tracking takes effect with the
    // next press.
    if (action == UseControlAction()) action = c->contrlAction;
    // Kept so that a tracking started from inside an action procedure hands back to the one around
    // it.
    Handle outer = S().tracked;
    S().tracked = control;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(owner);
    // Has to be asked after anything that can run outside code, before the control or its window
    // is used again.
    auto gone = [&] { return S().tracked != control || !TbxIsWindow(owner); };
    bool down = true;
    while (down && !gone()) {
        Point mouse;
        TbxGetMouse(&mouse);
        TbxGlobalToLocal(&mouse);
        // Tested afresh on each pass because the action may move the thumb. When paging brings the
        // thumb under the mouse, the part becomes kInThumb instead of kInPageDown and the action
        // is no longer called.
        bool inside = TbxTestControl(control, mouse) == part;
        TbxHiliteControl(control, inside ? part : 0);
        // Holding the thumb never calls the action.
        if (inside && action && part != kInThumb) action(control, part);
        if (gone()) break;
        down = TbxStillDown();
        if (down) WaitForNextTick();
    }
    int16_t answer = 0;
    if (!gone()) {
        // The release point: the queued mouse-up's, else the mouse's.
        ToolboxEvent up{};
        Point end;
        if (EventQueueTake(int16_t(1 << kMouseUp), &up, true)) {
            end = up.where;
            TbxGlobalToLocal(&end);
        } else {
            TbxGetMouse(&end);
            TbxGlobalToLocal(&end);
        }
        if (TbxTestControl(control, end) == part) answer = part;
        TbxHiliteControl(control, 0);
    }
    if (S().tracked == control) S().tracked = outer;
    // The port that was current may itself have closed during an action.
    if (TbxIsWindow(saved)) TbxSetPort(saved);
    return answer;
}

int16_t TbxGetControlValue(Handle control) {
    ControlRecord* c = Rec(control);
    return c ? c->contrlValue : 0;
}

// Draws even when the clamped value equals the old one.
void TbxSetControlValue(Handle control, int16_t value) {
    ControlRecord* c = Rec(control);
    if (!c) return;
    c->contrlValue = std::clamp(value, c->contrlMin, std::max(c->contrlMin, c->contrlMax));
    TbxDraw1Control(control);
}

int16_t TbxGetControlMinimum(Handle control) {
    ControlRecord* c = Rec(control);
    return c ? c->contrlMin : 0;
}

void TbxSetControlMinimum(Handle control, int16_t value) {
    ControlRecord* c = Rec(control);
    if (!c) return;
    c->contrlMin = value;
    // The maximum is pushed up if needed, then the value is clamped again: with range 0 to 10 and
    // value 3, a minimum of 20 makes all three 20.
    c->contrlMax = std::max(c->contrlMax, value);
    TbxSetControlValue(control, c->contrlValue);
}

int16_t TbxGetControlMaximum(Handle control) {
    ControlRecord* c = Rec(control);
    return c ? c->contrlMax : 0;
}

void TbxSetControlMaximum(Handle control, int16_t value) {
    ControlRecord* c = Rec(control);
    if (!c) return;
    // Unlike TbxSetControlMinimum this does not move the other limit: a maximum below the minimum
    // becomes the minimum.
    c->contrlMax = std::max(c->contrlMin, value);
    TbxSetControlValue(control, c->contrlValue);
}

void TbxSetCtlMaxAndPage(Handle control, int16_t maximum, int16_t page) {
    ControlRecord* c = Rec(control);
    if (!c) return;
    // Set before the maximum, whose setter redraws, so that the one redraw shows a thumb of the
    // new length. A negative page counts as none.
    c->contrlPage = std::max<int16_t>(0, page);
    TbxSetControlMaximum(control, maximum);
}

intptr_t TbxGetCRefCon(Handle control) {
    ControlRecord* c = Rec(control);
    return c ? c->contrlRfCon : 0;
}

void TbxSetCRefCon(Handle control, intptr_t refCon) {
    if (ControlRecord* c = Rec(control)) c->contrlRfCon = refCon;
}

void TbxSetControlAction(Handle control, ControlActionProcPtr action) {
    if (ControlRecord* c = Rec(control)) c->contrlAction = action;
}
