/*
 * Turns arrow keys and mouse presses on a chart page into edits of its objects: moving, resizing,
 * reshaping, selecting, and drawing new shapes, lines, polygons and text. ClickInPage picks the
 * path from the current tool. The tracking loops then follow the pointer with XOR feedback, where
 * drawing the same thing twice erases it, so each loop remembers what it last drew. Moves and
 * resizes are previewed on copies, and the real objects change once, after the button is released.
 * The functions that change the area set its changed marks, action code and mostly an undo record,
 * which takes over the list of affected objects.
 */
#include "engine/chart/editor/MouseTracking.h"

#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/editor/ChartEditor.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/ObjectHandles.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/editor/ChartTypeChanges.h"
#include "engine/chart/editor/TableCharts.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Lengths are kept in units of 1/1024 point, so a step of one point is 1024 and 200 points are
// 204800.
constexpr int32_t kPointUnits = 1024;
constexpr int16_t kOffThePage = 23;

// The setting holds four consecutive 32-bit values in the order top, left, bottom, right, the
// order UnitsRect is filled in throughout. As y grows upward, top is the larger number.
UnitsRect PageRect(const ChartArea* area) {
    return UnitsRect{area->Get<int32_t>(kSetPageRect), area->Get<int32_t>(kSetPageRect + 4),
                     area->Get<int32_t>(kSetPageRect + 8), area->Get<int32_t>(kSetPageRect + 12)};
}

// Whether every object of the list (members of groups counted), moved by
// (dh, dv), still meets the page (y grows upward).
bool ListMeetsPage(const UnitsRect& page, Handle list, int32_t dh, int32_t dv) {
    // An empty list passes, and null entries are skipped. One object outside is enough to refuse
    // the whole move.
    for (int16_t i = 0, n = ObjectListCount(list); i < n; i++) {
        const Handle object = ObjectListAt(list, i);
        if (!object) continue;
        if (ObjectKind(object) == kObjectGroup) {
            if (!ListMeetsPage(page, Handle(ObjectGet<int32_t>(object, kGroupMembers)), dh, dv)) return false;
            continue;
        }
        const UnitsRect r = GetObjectRect(object);
        // Touching counts as meeting, since the comparisons include equality. With page.left at 0
        // and an object's right edge at 1024, a move of -1024 still passes and one of -1025 fails.
        const bool meets = r.left + dh <= page.right && r.right + dh >= page.left && r.top + dv >= page.bottom &&
                           r.bottom + dv <= page.top;
        if (!meets) return false;
    }
    return true;
}

// Control makes an arrow key move by one grid step; without it the step is one point.
int32_t KeyStep(const ChartArea* area) {
    return (TbxCurrentModifiers() & kControlKey) ? area->Get<int32_t>(kSetGridStep) : kPointUnits;
}

// Whether the selection can be resized as a whole: one object other than a
// group, one group whose members share its rotation, or several objects
// none of which is rotated.
bool FreelyResizable(Handle selection) {
    // An empty selection would count as resizable here, so callers check for one themselves.
    const int16_t count = ObjectListCount(selection);
    if (count == 1) {
        const Handle object = ObjectListAt(selection, 0);
        if (ObjectKind(object) != kObjectGroup) return true;
        // Members are compared with the rotation of the group itself, not with zero: a group
        // turned as a whole passes, while a single member at another angle fails it.
        const int16_t turn = ObjectGet<int16_t>(object, kObjRotation);
        const Handle members = Handle(ObjectGet<int32_t>(object, kGroupMembers));
        for (int16_t i = 0; i < ObjectListCount(members); i++)
            if (ObjectGet<int16_t>(ObjectListAt(members, i), kObjRotation) != turn) return false;
        return true;
    }
    for (int16_t i = 0; i < count; i++)
        if (ObjectGet<int16_t>(ObjectListAt(selection, i), kObjRotation) != 0) return false;
    return true;
}

// Scales the target to the rectangle, undoably; false (everything as it
// was, error 23 shown) when an object would leave the page.
bool ApplyResize(ChartArea* area, Handle target, const UnitsRect& before, const UnitsRect& after, Handle resized);

} // namespace

// Moves by an exact offset, with no page check: NudgeSelection and TrackMoveSelection limit the
// offset before they call. If the list of selected objects can't be built, nothing has been
// changed yet.
void MoveSelectionBy(ChartArea* area, int32_t dh, int32_t dv) {
    Handle moved = 0;
    if (BuildSelectedList(area, area->objectList, &moved) != noErr || !moved) return;
    BeginChartBusy();
    MarkChartChanged(area);
    // The old place has to be invalidated before the offset and the new place after it; with just
    // one of the two, a stale image would stay or the moved objects would not be redrawn.
    InvalidateListIfVisible(area, moved);
    BeginUndoRecord(area, kUndoMove);
    // The undo record keeps the list from here on, so it isn't disposed in this function. The two
    // extras beside it hold the offset.
    area->undoData = moved;
    SetUndoExtraLong(area, 0, dh);
    SetUndoExtraLong(area, 1, dv);
    OffsetObjectList(area, dh, dv, moved);
    SetObjectListChangedFlag(moved, true);
    area->changeFlags |= 0x1;
    RecomputeSelectionBounds(area);
    InvalidateListIfVisible(area, moved);
    area->actionCode = 8;
    EndChartBusy();
}

// The arrows move just the right and bottom edges, so the top left corner stays put. Left and
// right narrow and widen, up and down shorten and lengthen. Several objects are scaled together
// through the selection group.
void ResizeSelectionByKey(ChartArea* area, uint8_t arrow) {
    const Handle selection = GetSelectionList(area);
    if (!selection || ObjectListCount(selection) == 0 || !FreelyResizable(selection)) return;
    const int32_t step = KeyStep(area);
    const Handle target = ObjectListCount(selection) == 1 ? ObjectListAt(selection, 0) : area->selectionGroup;
    const UnitsRect before = GetObjectRect(target);
    UnitsRect after = before;
    switch (arrow) {
    case 28: after.right -= step; break;
    case 29: after.right += step; break;
    case 30: after.bottom += step; break;
    case 31: after.bottom -= step; break;
    default: return;
    }
    // An edge never reaches or passes the opposite one (y grows upward).
    if (after.right <= after.left || after.bottom >= after.top) return;
    // This list goes to ApplyResize, which stores it in the undo record when it succeeds. After a
    // refusal it still belongs to the caller and is disposed here.
    Handle resized = 0;
    if (BuildSelectedList(area, area->objectList, &resized) != noErr || !resized) return;
    if (!ApplyResize(area, target, before, after, resized)) DisposeChartHandle(resized);
}

void NudgeSelection(ChartArea* area, uint8_t arrow) {
    const Handle selection = GetSelectionList(area);
    if (!selection || ObjectListCount(selection) == 0) return;
    const int32_t step = KeyStep(area);
    int32_t dh = 0, dv = 0;
    switch (arrow) {
    case 28: dh = -step; break;
    case 29: dh = step; break;
    case 30: dv = step; break;
    case 31: dv = -step; break;
    default: return;
    }
    // The check comes before any change, so a refused nudge leaves the objects and the present
    // undo record as they were.
    if (!ListMeetsPage(PageRect(area), selection, dh, dv)) {
        ShowChartError(area, kOffThePage);
        return;
    }
    MoveSelectionBy(area, dh, dv);
}

// --- Mouse tracking ---

namespace {

constexpr int32_t kLargestExtent = 0x798000;   // 7776 points
constexpr int32_t kAutoscrollLimit = 0x7AA000; // 7848 points
constexpr int32_t kTextBoxSide = 204800;       // 200 points
// One unit less than 18 points (18 * 1024 = 18432). A dragged text box this narrow or narrower is
// replaced by the standard box of 200 by 200 points.
constexpr int32_t kNarrowestTextBox = 18431;
constexpr int32_t kClosingDistance = 3072;     // 3 points at 100 %
// Serves both as the action code reported for a double-click and as the number of the bit tested
// in the area's action mask.
constexpr int16_t kAreaWantsDoubleClick = 12;

// Counts each framing of the selection band, erasures included, over all drags; RubberBandDrawings
// hands it out.
int gBandDrawings = 0;

// The conversion uses the current port, so the window being tracked must be the port when this is
// called.
Point LocalMouse() {
    Point p;
    TbxGetMouse(&p);
    TbxGlobalToLocal(&p);
    return p;
}

bool SamePoint(Point a, Point b) { return a.h == b.h && a.v == b.v; }

// Drops other modifier bits, such as Caps Lock, so that they can't look like a change of keys to
// the loops that compare this value.
uint16_t TrackedModifiers() { return TbxCurrentModifiers() & (kShiftKey | kOptionKey | kCommandKey | kControlKey); }

// The passes of a tracking loop while the button is held: each pass gives
// background tasks their time and moves the rulers' marks. With the clock
// run by hand the pointer moves only by its script, so a loop that stops
// meeting new steps ends as a release would.
class HeldButton {
public:
    explicit HeldButton(ChartArea* area) : area_(area) {}
    bool Next(Point* mouse, uint16_t* modifiers) {
        // The loop also ends after 1000 passes in a row without a change, so a script that leaves
        // the button down can't hold it for ever.
        if (!TbxStillDown() || idle_ >= 1000) return false;
        *mouse = LocalMouse();
        *modifiers = TrackedModifiers();
        // The remembered point starts at -32768, -32768, outside normal coordinates, so the first
        // pass counts as a movement.
        if (!SamePoint(*mouse, last_) || *modifiers != lastModifiers_) idle_ = 0;
        else ++idle_;
        last_ = *mouse;
        lastModifiers_ = *modifiers;
        UpdateRulerMarks(area_, *mouse, true, false);
        // A wait that answers true resets the count as a movement does, so passes add up to the
        // limit only while nothing happens at all.
        if (EventQueueWaitATick()) idle_ = 0;
        return true;
    }

private:
    ChartArea* area_;
    Point last_{-32768, -32768};
    uint16_t lastModifiers_ = 0;
    int idle_ = 0;
};

bool Autoscrolls(const ChartArea* area, Point mouse) {
    return area->settings[kSetAutoscroll] && !TbxPtInRect(mouse, &area->viewRect);
}

// Whether the mouse left the start pixel while the button was down.
bool WaitForDragStart(ChartArea* area, Point start) {
    // A false answer means a plain click. Callers use it to decide between click and drag before
    // they change or draw much.
    HeldButton held(area);
    Point mouse;
    uint16_t modifiers;
    while (held.Next(&mouse, &modifiers))
        if (!SamePoint(mouse, start)) return true;
    return false;
}

// Rounds to the nearest multiple of the step, working on the magnitude so that both directions
// behave alike. With step 10, 16 gives 20 and -16 gives -20, while the exact half 15 goes down to
// 10. A step of zero or less returns the offset unchanged, which also avoids a division by zero.
int32_t SnapOffset(int32_t offset, int32_t step) {
    if (step <= 0) return offset;
    const int32_t magnitude = std::abs(offset), below = magnitude / step * step;
    const int32_t rounded = magnitude - below > step - (magnitude - below) ? below + step : below;
    return offset < 0 ? -rounded : rounded;
}

int32_t SnappedOffset(const ChartArea* area, int32_t offset) {
    return area->settings[kSetSnapToGrid] ? SnapOffset(offset, area->Get<int32_t>(kSetGridStep)) : offset;
}

// The point moved onto the horizontal, the vertical or a diagonal through
// the start.
UnitsPoint ConstrainTo45Degrees(UnitsPoint start, UnitsPoint point) {
    int32_t dx = point.x - start.x, dy = point.y - start.y;
    // 64-bit values are needed because a page-sized distance times 39321 doesn't fit in 32 bits.
    const int64_t ax = std::abs(int64_t(dx)), ay = std::abs(int64_t(dy));
    const int64_t difference = std::abs(ax - ay);
    // 39321 / 65536 is about 0.6: when the two distances differ by less than that share of either
    // one, the point goes to the diagonal, otherwise to the nearer axis. For (100, 50) the
    // difference 50 is below 59, giving (100, 100). For (100, 30) the difference 70 is above both
    // 59 and 17, giving (100, 0).
    if (difference < (ax * 39321 >> 16) || difference < (ay * 39321 >> 16)) {
        const int32_t larger = int32_t(std::max(ax, ay));
        dx = dx < 0 ? -larger : larger;
        dy = dy < 0 ? -larger : larger;
    } else if (ax < ay) {
        dx = 0;
    } else {
        dy = 0;
    }
    // UnitsPoint takes y before x.
    return UnitsPoint{start.y + dy, start.x + dx};
}

// The points may come in any order; the result has top >= bottom and left <= right, as the extent
// checks and the feedback expect.
UnitsRect RectOfPoints(UnitsPoint a, UnitsPoint b) {
    return UnitsRect{std::max(a.y, b.y), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x)};
}

bool WithinExtent(const UnitsRect& r, int32_t limit) {
    return int64_t(r.right) - r.left <= limit && int64_t(r.top) - r.bottom <= limit;
}

// The XOR pen of feedback: one pixel, black unless a pattern is given.
class FeedbackPen {
public:
    // Saves the port's pen and the destructor restores it, so the object must live until the last
    // erasure of its loop. Callers close its scope before later work that should get the ordinary
    // pen back.
    explicit FeedbackPen(const Pattern* pattern = nullptr, int16_t width = 1) {
        TbxGetPenState(&saved_);
        TbxPenNormal();
        if (pattern) TbxPenPat(pattern);
        TbxPenSize(width, width);
        TbxPenMode(kPatXor);
    }
    ~FeedbackPen() { TbxSetPenState(&saved_); }

private:
    PenState saved_;
};

void FrameFeedback(ChartArea* area, const UnitsRect& r) {
    Rect view;
    UnitsRectToViewRect(area, &r, &view);
    // An empty rectangle would not be framed at all, so a flat one is opened to one pixel and a
    // drag along a single axis stays visible.
    if (view.right <= view.left) view.right = int16_t(view.left + 1);
    if (view.bottom <= view.top) view.bottom = int16_t(view.top + 1);
    TbxFrameRect(&view);
}

void SegmentFeedback(ChartArea* area, UnitsPoint a, UnitsPoint b) {
    const Point from = UnitsPointToViewPoint(area, a), to = UnitsPointToViewPoint(area, b);
    TbxMoveTo(from.h, from.v);
    TbxLineTo(to.h, to.v);
}

bool MeetsPage(ChartArea* area, Handle object) {
    UnitsRect bounds;
    GetObjectBounds(area, object, &bounds);
    const UnitsRect page = PageRect(area);
    return UnitsRectsIntersect(&bounds, &page);
}

// Mode 0 in the pen settings uses a width of one point in place of the stored one. The result is
// at least one pixel, so the feedback doesn't vanish at a small zoom.
int16_t PenPixels(ChartArea* area) {
    const uint8_t* pen = area->settings + kSetPen;
    int16_t mode;
    std::memcpy(&mode, pen + kPaintMode, 2);
    int16_t width;
    std::memcpy(&width, pen + kPenWidth, 2);
    if (mode == 0) width = 1024;
    return int16_t(std::max<int32_t>(1, UnitsToViewLength(area, width)));
}

// A new object joins the area selected, with an undo record that takes it
// off again.
void AddNewObject(ChartArea* area, Handle object, bool ownInvalidation) {
    // Takes over the object: if the area doesn't accept it, it is disposed here and the caller
    // must not use it again.
    if (AddObjectToArea(area, object) != noErr) {
        InvalidateObjectIfVisible(area, object);
        DisposeDrawingObject(area, &object);
        return;
    }
    MarkChartChanged(area);
    SetObjectSelected(object, true);
    if (ownInvalidation) {
        InvalidateObjectIfVisible(area, object);
    } else if (const GrafPtr window = area->editorWindow ? area->editorWindow : area->formPort) {
        Rect r;
        GetObjectViewRect(area, object, &r);
        // The negative inset grows the rectangle by five pixels on each side, to cover what is
        // drawn a little outside it, such as handles.
        TbxInsetRect(&r, -5, -5);
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        // Invalidation acts on the current port, so the window is made current for the call and
        // the former port put back.
        TbxSetPort(window);
        TbxInvalRect(&r);
        TbxSetPort(saved);
    }
    RebuildSelectionGroup(area);
    Handle list = 0;
    // If this list can't be made, the object stays in the area but gets no undo record.
    if (NewObjectList(0, &list) == noErr && AppendObjectToList(object, list) == noErr) {
        BeginUndoRecord(area, kUndoAdd);
        area->undoData = list;
    } else {
        DisposeChartHandle(list);
    }
    area->actionCode = 5;
}

// --- The new shape ---

// Mouse, key and release events move the new shape's corner; H and V lock
// the horizontal and vertical sides; the first button event ends it.
Handle TrackNewShape(ChartArea* area, Handle shape, Point start) {
    // The function owns the shape it is given: it returns it placed, or disposes it and returns 0.
    // A press without movement creates nothing.
    if (!WaitForDragStart(area, start)) {
        DisposeDrawingObject(area, &shape);
        return 0;
    }
    const UnitsPoint anchor = ViewPointToUnits(area, start);
    // A turned shape, or a group with a turned member, is kept square while it is dragged, as if
    // Shift were down.
    bool square = ObjectGet<int16_t>(shape, kObjRotation) != 0;
    if (ObjectKind(shape) == kObjectGroup) {
        const Handle members = Handle(ObjectGet<int32_t>(shape, kGroupMembers));
        for (int16_t i = 0; i < ObjectListCount(members); i++)
            if (ObjectGet<int16_t>(ObjectListAt(members, i), kObjRotation) != 0) square = true;
    }
    FeedbackPen pen;
    BeginOutlineMode(area);
    bool lockH = false, lockV = false;
    UnitsRect rect = RectOfPoints(anchor, anchor), shown{};
    bool drawn = false, frameShown = false;
    // Erasing repeats the last drawing, so this must be called with the frame flag that was in
    // force then, and before the shown rectangle is replaced.
    const auto drawFeedback = [&](bool frame) {
        if (frame) {
            FrameFeedback(area, shown);
        } else {
            ScaleDrawingObject(area, &shown, shape);
            DrawDrawingObject(area, shape);
        }
    };
    Point mouse = start;
    uint16_t modifiers = TrackedModifiers();
    for (int idle = 0; idle < 1000;) {
        TbxStillDown(); // the pointer's script moves on
        ToolboxEvent event{};
        const int16_t mask = int16_t(1 << kMouseDown | 1 << kMouseUp | 1 << kKeyDown);
        if (TbxGetNextEvent(mask, &event)) {
            // The release that ends the drag arrives here as an event, so the loop needs no
            // separate test of the button.
            if (event.kind == kMouseDown || event.kind == kMouseUp) break;
            const char c = char(event.message & 0xFF);
            if (c == 'h' || c == 'H') lockH = !lockH;
            if (c == 'v' || c == 'V') lockV = !lockV;
            modifiers = event.modifiers & (kShiftKey | kOptionKey | kCommandKey | kControlKey);
            mouse = LocalMouse();
            idle = 0;
        } else {
            const Point now = LocalMouse();
            const uint16_t keys = TrackedModifiers();
            if (SamePoint(now, mouse) && keys == modifiers) {
                if (!EventQueueWaitATick()) ++idle;
            } else {
                idle = 0;
            }
            mouse = now;
            modifiers = keys;
        }
        UpdateRulerMarks(area, mouse, true, false);
        if (Autoscrolls(area, mouse) && drawn) {
            // The feedback is erased before the view scrolls, because scrolling would carry its
            // pixels away from where a second XOR drawing would hit them. Clearing the flag makes
            // the same pass draw it again at the new place.
            drawFeedback(frameShown);
            drawn = false;
            AutoScroll(area, mouse);
        }
        const UnitsPoint at = ViewPointToUnits(area, mouse);
        int32_t width = std::min(std::abs(at.x - anchor.x), kLargestExtent);
        int32_t height = std::min(std::abs(at.y - anchor.y), kLargestExtent);
        // The longer side wins: a drag of 300 by 120 becomes 300 by 300.
        if ((modifiers & kShiftKey) || square) width = height = std::max(width, height);
        // The anchor stays a corner whichever way the mouse goes; the rectangle is laid out on the
        // mouse's side of it in each direction.
        UnitsRect next{at.y >= anchor.y ? anchor.y + height : anchor.y, at.x >= anchor.x ? anchor.x : anchor.x - width,
                       at.y >= anchor.y ? anchor.y : anchor.y - height, at.x >= anchor.x ? anchor.x + width : anchor.x};
        // Locked sides keep their last values. If a lock is set before the sides have opened, that
        // direction stays flat, and a shape still flat at the end is dropped below.
        if (lockH) next.left = rect.left, next.right = rect.right;
        if (lockV) next.top = rect.top, next.bottom = rect.bottom;
        // A flat rectangle is shown as a frame even without Option, so the shape itself isn't
        // scaled to a width or height of zero.
        const bool frame = (modifiers & kOptionKey) || next.left == next.right || next.top == next.bottom;
        if (drawn && UnitsRectsEqual(&next, &shown) && frame == frameShown) continue;
        if (drawn) drawFeedback(frameShown);
        rect = shown = next;
        frameShown = frame;
        drawFeedback(frame);
        drawn = true;
    }
    if (drawn) drawFeedback(frameShown);
    EndOutlineMode(area);
    if (rect.left == rect.right || rect.top == rect.bottom) {
        DisposeDrawingObject(area, &shape);
        return 0;
    }
    // The scaling is repeated at the end because with Option down the loop draws frames alone and
    // leaves the shape at an earlier size.
    ScaleDrawingObject(area, &rect, shape);
    if (!MeetsPage(area, shape)) {
        DisposeDrawingObject(area, &shape);
        ShowChartError(area, kOffThePage);
        return 0;
    }
    return shape;
}

// --- Lines and polygons ---

// The segment from a fixed point to the mouse while the button is held;
// the end answered (the start when nothing moved). A turned line's end is
// found in its own frame.
UnitsPoint TrackLineSegment(ChartArea* area, UnitsPoint start, Handle turned) {
    const int16_t angle = turned ? ObjectGet<int16_t>(turned, kObjRotation) : 0;
    const UnitsPoint centre = turned ? GetObjectCenter(turned) : UnitsPoint{};
    UnitsPoint end = start;
    bool drawn = false;
    HeldButton held(area);
    Point mouse;
    uint16_t modifiers;
    while (held.Next(&mouse, &modifiers)) {
        bool scroll = Autoscrolls(area, mouse);
        UnitsPoint at;
        if (angle) {
            // The mouse is turned back by the line's angle about its centre, giving a point
            // comparable with the line's own stored ends. Snapping is then applied to the distance
            // from the start, and Shift has no effect on this path.
            const UnitsPoint raw = RotateUnitsPoint(ViewPointToUnitsPoint(area, mouse), centre.x, centre.y, int16_t(-angle));
            at = UnitsPoint{start.y + SnappedOffset(area, raw.y - start.y), start.x + SnappedOffset(area, raw.x - start.x)};
        } else {
            at = ViewPointToUnits(area, mouse);
            if (modifiers & kShiftKey) at = ConstrainTo45Degrees(start, at);
        }
        const UnitsRect bounds = RectOfPoints(start, at);
        if (!WithinExtent(bounds, kLargestExtent)) {
            // Past 7776 points the last accepted end stays. Scrolling goes on until 7848 points
            // and stops beyond that, so the view doesn't run away from a segment that can't grow.
            at = end;
            if (!WithinExtent(bounds, kAutoscrollLimit)) scroll = false;
        }
        if (scroll) {
            if (drawn) SegmentFeedback(area, start, end);
            drawn = false;
            AutoScroll(area, mouse);
        }
        if (drawn && UnitsPointsEqual(at, end)) continue;
        if (drawn) SegmentFeedback(area, start, end);
        end = at;
        SegmentFeedback(area, start, end);
        drawn = true;
    }
    if (drawn) SegmentFeedback(area, start, end);
    return end;
}

// Returns 0 for a click, a line without length, a failed creation or a line off the page, and has
// then disposed what it made. The present undo record is dropped as soon as the drag begins.
Handle TrackNewLine(ChartArea* area, Point start) {
    if (!WaitForDragStart(area, start)) return 0;
    DiscardChartUndo(area);
    const UnitsPoint from = ViewPointToUnits(area, start);
    UnitsPoint to;
    {
        FeedbackPen pen(nullptr, PenPixels(area));
        to = TrackLineSegment(area, from, 0);
    }
    if (UnitsPointsEqual(from, to)) return 0;
    Handle line = 0;
    if (CreateLineObject(area, from, to, &line) != noErr) return 0;
    if (!MeetsPage(area, line)) {
        InvalidateObjectIfVisible(area, line);
        DisposeDrawingObject(area, &line);
        ShowChartError(area, kOffThePage);
        return 0;
    }
    return line;
}

// With the XOR pen one call draws the segments and the next with the same points erases them.
void PolylineFeedback(ChartArea* area, const std::vector<UnitsPoint>& points) {
    for (size_t i = 1; i < points.size(); i++) SegmentFeedback(area, points[i - 1], points[i]);
}

// The points of a polygon, click by click, with a rubber segment from the
// last one to the mouse; answers whether the drawing goes on to a polygon.
bool TrackPolygonPoints(ChartArea* area, std::vector<UnitsPoint>& points, bool* closed) {
    // The catch distance is divided by the zoom, a 16.16 fixed-point factor, so it stays the same
    // on screen. At 100 % it is 3072 units, at 200 % it is 1536.
    const int32_t closing = std::max<int32_t>(1, int32_t((int64_t(kClosingDistance) << 16) / GetAreaZoom(area)));
    PolylineFeedback(area, points);
    UnitsPoint rubber = points.back();
    bool rubberShown = false;
    // The rubber segment starts at the last point, so it must be erased before a point is added or
    // removed; afterwards the second drawing would miss the first.
    const auto dropRubber = [&] {
        if (rubberShown) SegmentFeedback(area, points.back(), rubber);
        rubberShown = false;
    };
    // Measures the box around all points so far plus the new one, so the polygon as a whole stays
    // within the largest extent, not just its newest side.
    const auto fits = [&](UnitsPoint p) {
        UnitsRect bounds = RectOfPoints(points.front(), p);
        for (const UnitsPoint& q : points) ExtendUnitsRect(&bounds, q);
        return WithinExtent(bounds, kLargestExtent);
    };
    bool going = true, made = true;
    for (int idle = 0; going && idle < 1000;) {
        TbxStillDown();
        ToolboxEvent event{};
        const int16_t mask = int16_t(1 << kMouseDown | 1 << kMouseUp | 1 << kKeyDown | 1 << kKeyUp | 1 << kAutoKey);
        if (TbxGetNextEvent(mask, &event)) {
            idle = 0;
            if (event.kind == kMouseDown) {
                // The place comes from the event rather than from the present mouse position, as
                // the pointer may have moved on since the click.
                Point local = event.where;
                TbxGlobalToLocal(&local);
                UnitsPoint at = ViewPointToUnits(area, local);
                if (event.modifiers & kShiftKey) at = ConstrainTo45Degrees(points.back(), at);
                dropRubber();
                const UnitsPoint first = points.front();
                // Clicking the last point again ends the drawing with the polygon left open. This
                // is tested before the closeness to the first point, which would close it.
                if (UnitsPointsEqual(at, points.back())) {
                    going = false;
                } else if (std::abs(at.x - first.x) <= closing && std::abs(at.y - first.y) <= closing) {
                    *closed = true;
                    // The point near the start isn't added: the closed flag stands for the side
                    // back to the first point.
                    going = false;
                } else if (fits(at)) {
                    SegmentFeedback(area, points.back(), at);
                    points.push_back(at);
                }
                continue;
            }
            if (event.kind != kKeyDown && event.kind != kAutoKey) continue;
            const uint8_t c = uint8_t(event.message & 0xFF);
            // Character 3 is the Enter key. It ends the drawing with the points set so far, closed
            // when Option is down.
            if (c == 3) {
                dropRubber();
                *closed = (event.modifiers & kOptionKey) != 0;
                going = false;
            } else if (c == 8 || c == 127) {
                // Backspace and forward delete take off the last point. With one point left they
                // cancel the drawing, which the caller learns from the false answer.
                dropRubber();
                if (points.size() < 2) {
                    made = false;
                    going = false;
                } else {
                    SegmentFeedback(area, points[points.size() - 2], points.back());
                    points.pop_back();
                }
            }
            continue;
        }
        const Point mouse = LocalMouse();
        UpdateRulerMarks(area, mouse, true, false);
        UnitsPoint at = ViewPointToUnits(area, mouse);
        if (TrackedModifiers() & kShiftKey) at = ConstrainTo45Degrees(points.back(), at);
        // A place too far away leaves the rubber segment at its last good end.
        if (!fits(at)) at = rubber;
        if (rubberShown && UnitsPointsEqual(at, rubber)) {
            if (!EventQueueWaitATick()) ++idle;
            continue;
        }
        idle = 0;
        dropRubber();
        rubber = at;
        SegmentFeedback(area, points.back(), rubber);
        rubberShown = true;
    }
    dropRubber();
    // Erases the fixed segments: those drawn at the start and those added by clicks have each been
    // drawn once, and the deleted ones were already erased.
    PolylineFeedback(area, points);
    return made;
}

Handle TrackNewPolygon(ChartArea* area, Point start) {
    const UnitsPoint from = ViewPointToUnits(area, start);
    std::vector<UnitsPoint> points{from};
    bool closed = false;
    {
        FeedbackPen pen(nullptr, PenPixels(area));
        // A first drag gives the first side at once; a plain click leaves one point, and the sides
        // then follow click by click.
        if (WaitForDragStart(area, start)) {
            const UnitsPoint to = TrackLineSegment(area, from, 0);
            if (UnitsPointsEqual(from, to)) return 0;
            points.push_back(to);
        }
        // Cutting the list down to one point sends a cancelled drawing through the branch for too
        // few points.
        if (!TrackPolygonPoints(area, points, &closed)) points.resize(1);
    }
    // Two points or fewer make no polygon. The area they covered is invalidated, widened by the
    // pen width and two points more.
    if (points.size() < 3) {
        UnitsRect bounds = RectOfPoints(points.front(), points.front());
        for (const UnitsPoint& q : points) ExtendUnitsRect(&bounds, q);
        const int32_t grow = area->Get<int16_t>(kSetPen + kPenWidth) + 2048;
        InsetUnitsRect(&bounds, -grow, -grow);
        if (const GrafPtr window = area->editorWindow ? area->editorWindow : area->formPort) {
            Rect r;
            UnitsRectToViewRect(area, &bounds, &r);
            GrafPtr saved = nullptr;
            TbxGetPort(&saved);
            TbxSetPort(window);
            TbxInvalRect(&r);
            TbxSetPort(saved);
        }
        return 0;
    }
    Handle list = 0;
    if (NewPointList(int16_t(points.size()), &list) != noErr) return 0;
    // The points of a point list are numbered from 1.
    for (size_t i = 0; i < points.size(); i++) SetPoint(list, int16_t(i + 1), points[i]);
    Handle polygon = 0;
    if (CreatePolygonObject(area, list, closed, &polygon) != noErr) {
        // The point list is disposed here just when the creation fails; after a success it belongs
        // to the polygon.
        DisposeChartHandle(list);
        return 0;
    }
    if (!MeetsPage(area, polygon)) {
        InvalidateObjectIfVisible(area, polygon);
        DisposeDrawingObject(area, &polygon);
        ShowChartError(area, kOffThePage);
        return 0;
    }
    return polygon;
}

// Class 1 tools drag a copy of a prototype, and the other class draws a line when its first
// sub-kind is 0 and a polygon otherwise. The shape gets the current attributes before tracking, so
// the preview shows them; lines and polygons get them afterwards, as they don't exist before.
void CreateWithTool(ChartArea* area, int16_t tool, Point point) {
    const ChartTool& entry = ChartState()->toolTable[tool];
    DiscardChartUndo(area);
    DeselectAll(area);
    Handle object = 0;
    if (entry.toolClass == 1) {
        if (!entry.prototype || CopyDrawingObject(area, entry.prototype, &object) != noErr) return;
        ApplyCurrentAttributes(area, object);
        object = TrackNewShape(area, object, point);
    } else if (entry.subKind[0] == 0) {
        object = TrackNewLine(area, point);
        if (object) ApplyCurrentAttributes(area, object);
    } else {
        object = TrackNewPolygon(area, point);
        if (object) ApplyCurrentAttributes(area, object);
    }
    if (object) {
        const uint8_t kind = ObjectKind(object);
        int16_t penMode;
        std::memcpy(&penMode, ObjectBytes(object) + kObjKindData, 2);
        // Lines and polygons with pen mode 0, and lines with arrow ends, are invalidated through
        // the object itself. Other objects use their view rectangle grown by five pixels.
        const bool own = ((kind == kObjectPolygon || kind == kObjectLine) && penMode == 0) ||
                         (kind == kObjectLine && ObjectBytes(object)[kLineArrowEnds] != 0);
        AddNewObject(area, object, own);
    }
    // Unless the tool is sticky, the arrow comes back even when the drag produced no object.
    if (!area->settings[kSetToolSticky]) SelectTool(area, 0);
}

// --- Text ---

// A box dragged out with a frame that follows the mouse; empty when it
// was a click.
UnitsRect TrackTextBox(ChartArea* area, Point start) {
    UnitsRect box{};
    if (!WaitForDragStart(area, start)) return box;
    const UnitsPoint anchor = ViewPointToUnits(area, start);
    FeedbackPen pen;
    bool drawn = false;
    HeldButton held(area);
    Point mouse;
    uint16_t modifiers;
    while (held.Next(&mouse, &modifiers)) {
        if (Autoscrolls(area, mouse)) {
            if (drawn) FrameFeedback(area, box);
            drawn = false;
            AutoScroll(area, mouse);
        }
        const UnitsRect next = RectOfPoints(anchor, ViewPointToUnits(area, mouse));
        if (drawn && UnitsRectsEqual(&next, &box)) continue;
        if (drawn) FrameFeedback(area, box);
        box = next;
        FrameFeedback(area, box);
        drawn = true;
    }
    if (drawn) FrameFeedback(area, box);
    return box;
}

// The port's text settings and colour are switched to the chart's for measuring the font and
// making the record. Both are put back before the error is looked at, so a failure leaves the port
// as it was.
void CreateTextAt(ChartArea* area, Point point) {
    UnitsRect box = TrackTextBox(area, point);
    TextState savedText;
    SaveTextState(&savedText);
    RGBColor savedColor;
    GetForeColorRGB(&savedColor);
    TbxTextFont(area->Get<int16_t>(kSetTextFont));
    TbxTextSize(area->Get<int16_t>(kSetTextFont + 2));
    TbxTextFace(area->Get<int16_t>(kSetTextFont + 4));
    TbxTextMode(kSrcOr);
    SetChartForeColor(uint32_t(area->Get<int32_t>(kSetTextColor)));
    if (box.right - box.left <= kNarrowestTextBox) {
        // The first baseline passes through the click.
        const UnitsPoint at = ViewPointToUnits(area, point);
        FontInfo font{};
        TbxGetFontInfo(&font);
        // Adding the ascent puts the baseline at the click. For a click at a height of 500 points
        // and an ascent of 12, the box runs from 512 down to 312.
        const int32_t top = at.y + PointsToUnits(font.ascent);
        box = UnitsRect{top, at.x, top - kTextBoxSide, at.x + kTextBoxSide};
    }
    Rect destination;
    UnitsRectToViewRectUnscaled(area, &box, &destination);
    Rect view = destination;
    // The view rectangle is left open downward, so text that grows past the bottom of the box
    // isn't cut off there.
    view.bottom = 32000;
    TEHandle record = 0;
    Handle object = 0;
    OSErr err = NewTextEditRecord(area, &destination, &view, &record);
    if (err == noErr) {
        SetTextJustificationInPort(area, false, area->Get<int8_t>(kSetJustification), record);
        err = CreateTextObject(area, record, &box, &object);
    }
    RestoreTextState(&savedText);
    SetForeColorRGB(&savedColor);
    if (err != noErr) return;
    if (AddObjectToArea(area, object) != noErr) {
        InvalidateObjectIfVisible(area, object);
        DisposeDrawingObject(area, &object);
        return;
    }
    MarkChartChanged(area);
    SetObjectSelected(object, true);
    RebuildSelectionGroup(area);
    SetEditedTextObject(area, object);
    area->actionCode = 5;
}

void TextToolClick(ChartArea* area, Point point, uint16_t modifiers) {
    // Text is edited at 100 % zoom alone; at other zooms the click is ignored before anything is
    // deselected.
    if (GetAreaZoom(area) != kZoom100) return;
    const Handle found = FindTextObjectAtPoint(area, ViewPointToUnitsPoint(area, point), area->editedText, area->objectList);
    // Another text becomes the sole selection and the edited text before it gets the click, so the
    // same click also places the insertion point.
    if (found && found != area->editedText) {
        DiscardChartUndo(area);
        DeselectAll(area);
        SetObjectSelected(found, true);
        ToggleObjectHandles(area, found);
        SetEditedTextObject(area, found);
        RebuildSelectionGroup(area);
        ClickTextObject(area, found, point, (modifiers & kShiftKey) != 0);
        return;
    }
    if (found) {
        // Option-click asks for a field reference, as the Text menu does.
        if ((modifiers & kOptionKey) && MenuItemEnabled(area, 7, 1)) {
            GetMenuHandler(area, 7, 1);
            return;
        }
        ClickTextObject(area, found, point, (modifiers & kShiftKey) != 0);
        UpdateEditorMenus(area);
        return;
    }
    DiscardChartUndo(area);
    DeselectAll(area);
    CreateTextAt(area, point);
}

// --- The arrow tool ---

// A band of diagonal stripes that march every 5 ticks while the mouse
// moves; the rectangle answered spans the anchor and the release point.
Rect TrackSelectionRectangle(ChartArea* area, Point start) {
    Rect band{start.v, start.h, start.v, start.h};
    if (!WaitForDragStart(area, start)) return band;
    static constexpr uint8_t kStripes[8][8] = {
        {0xF8, 0x7C, 0x3E, 0x1F, 0x8F, 0xC7, 0xE3, 0xF1}, {0x7C, 0x3E, 0x1F, 0x8F, 0xC7, 0xE3, 0xF1, 0xF8},
        {0x3E, 0x1F, 0x8F, 0xC7, 0xE3, 0xF1, 0xF8, 0x7C}, {0x1F, 0x8F, 0xC7, 0xE3, 0xF1, 0xF8, 0x7C, 0x3E},
        {0x8F, 0xC7, 0xE3, 0xF1, 0xF8, 0x7C, 0x3E, 0x1F}, {0xC7, 0xE3, 0xF1, 0xF8, 0x7C, 0x3E, 0x1F, 0x8F},
        {0xE3, 0xF1, 0xF8, 0x7C, 0x3E, 0x1F, 0x8F, 0xC7}, {0xF1, 0xF8, 0x7C, 0x3E, 0x1F, 0x8F, 0xC7, 0xE3}};
    Point anchor = start;
    int stripe = 0;
    Pattern pattern;
    std::memcpy(pattern.pat, kStripes[0], 8);
    FeedbackPen pen(&pattern);
    // Draws and erases alike, always with the pattern and band in force at the moment.
    const auto frame = [&] {
        TbxPenPat(&pattern);
        TbxFrameRect(&band);
        gBandDrawings++;
    };
    const auto spanning = [&](Point mouse) {
        return Rect{std::min(anchor.v, mouse.v), std::min(anchor.h, mouse.h), std::max(anchor.v, mouse.v),
                    std::max(anchor.h, mouse.h)};
    };
    bool drawn = false;
    uint32_t drawnAt = 0;
    HeldButton held(area);
    Point mouse = start;
    uint16_t modifiers;
    while (held.Next(&mouse, &modifiers)) {
        if (Autoscrolls(area, mouse)) {
            if (drawn) frame();
            drawn = false;
            int16_t h, v;
            GetViewOrigin(area, &h, &v);
            AutoScroll(area, mouse);
            int16_t h2, v2;
            GetViewOrigin(area, &h2, &v2);
            // The band is kept in view coordinates, so the anchor must move against the scroll to
            // stay at its place on the page. If the view origin goes from 100 to 110, an anchor at
            // 50 becomes 40.
            anchor.h = int16_t(anchor.h - (h2 - h));
            anchor.v = int16_t(anchor.v - (v2 - v));
            band = spanning(mouse);
            frame();
            drawn = true;
            drawnAt = TbxTickCount();
            continue;
        }
        const Rect next = spanning(mouse);
        if (drawn && TbxEqualRect(&next, &band)) continue;
        // Redraws wait for the fifth tick, which sets the speed of the stripes. A skipped position
        // isn't lost, as a later pass or the end takes the mouse again.
        if (drawn && TbxTickCount() - drawnAt <= 4) continue;
        // The old band is erased before the pattern advances: XOR with a different pattern would
        // leave dots behind.
        if (drawn) frame();
        stripe = (stripe + 1) % 8;
        std::memcpy(pattern.pat, kStripes[stripe], 8);
        band = next;
        frame();
        drawn = true;
        drawnAt = TbxTickCount();
    }
    if (drawn) frame();
    // Computed again from the last mouse position, because the final movement may have fallen
    // within the waiting time and never been drawn.
    band = spanning(mouse);
    return band;
}

// The movement limits of the list's objects (members of groups counted):
// none may leave the page entirely.
void MovementLimits(const UnitsRect& page, Handle list, int32_t* left, int32_t* right, int32_t* up, int32_t* down) {
    // The four limits are only lowered, so the caller must first set them to the largest movement
    // it allows. Groups are entered, so each member narrows them too.
    for (int16_t i = 0, n = ObjectListCount(list); i < n; i++) {
        const Handle object = ObjectListAt(list, i);
        if (!object) continue;
        if (ObjectKind(object) == kObjectGroup) {
            MovementLimits(page, Handle(ObjectGet<int32_t>(object, kGroupMembers)), left, right, up, down);
            continue;
        }
        // Each limit is the distance at which the object's far edge would touch the page edge. An
        // object with its right edge at 5000 on a page starting at 0 may go 5000 to the left.
        const UnitsRect r = GetObjectRect(object);
        *left = std::min(*left, r.right - page.left);
        *right = std::min(*right, page.right - r.left);
        *up = std::min(*up, page.top - r.bottom);
        *down = std::min(*down, r.top - page.bottom);
    }
}

// Previews the move on a copy and leaves the real objects in place until the end, when
// MoveSelectionBy applies the last offset shown and makes the undo record.
void TrackMoveSelection(ChartArea* area, Point start) {
    if (!WaitForDragStart(area, start)) return;
    DiscardChartUndo(area);
    Handle moved = 0, copy = 0, group = 0;
    if (BuildSelectedList(area, area->objectList, &moved) != noErr || !moved) return;
    UnitsRect page = PageRect(area);
    int32_t left = kLargestExtent, right = kLargestExtent, up = kLargestExtent, down = kLargestExtent;
    MovementLimits(page, moved, &left, &right, &up, &down);
    const UnitsRect from = GetObjectRect(area->selectionGroup);
    if (CopyObjectList(area, moved, &copy) != noErr || CreateGroupObject(area, copy, &group) != noErr) {
        if (copy) DisposeObjectList(area, &copy);
        DisposeChartHandle(moved);
        return;
    }
    static const Pattern kGrey{{0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77}};
    FeedbackPen pen(&kGrey);
    BeginOutlineMode(area);
    const UnitsPoint anchor = ViewPointToUnitsPoint(area, start);
    int32_t dx = 0, dy = 0, shownDx = 0, shownDy = 0;
    bool drawn = false, objectsShown = false;
    const auto draw = [&](int32_t x, int32_t y, bool objects) {
        if (objects) {
            // The copy is moved out, drawn and moved back, so each offset counts from the starting
            // place and none add up.
            OffsetObject(area, x, y, group);
            DrawDrawingObject(area, group);
            OffsetObject(area, -x, -y, group);
        } else {
            UnitsRect r = from;
            r.left += x, r.right += x, r.top += y, r.bottom += y;
            FrameFeedback(area, r);
        }
    };
    HeldButton held(area);
    Point mouse;
    uint16_t modifiers;
    while (held.Next(&mouse, &modifiers)) {
        if (Autoscrolls(area, mouse)) {
            if (drawn) draw(shownDx, shownDy, objectsShown);
            drawn = false;
            AutoScroll(area, mouse);
        }
        const UnitsPoint at = ViewPointToUnitsPoint(area, mouse);
        // The order matters: the offset is snapped, then constrained by Shift, and last clamped,
        // so that the page limit has the final word.
        UnitsPoint offset{SnappedOffset(area, at.y - anchor.y), SnappedOffset(area, at.x - anchor.x)};
        if (modifiers & kShiftKey) offset = ConstrainTo45Degrees(UnitsPoint{0, 0}, offset);
        dx = std::clamp(offset.x, -left, right);
        dy = std::clamp(offset.y, -down, up);
        // A clamped offset has left the grid, so it is snapped again, and clamped again as
        // rounding may pass the limit. With step 10 and limit 23, 40 becomes 23 and then 20; with
        // limit 27 it becomes 27, 30 and again 27.
        if (dx != offset.x) dx = std::clamp(SnappedOffset(area, dx), -left, right);
        if (dy != offset.y) dy = std::clamp(SnappedOffset(area, dy), -down, up);
        const bool objects = (modifiers & kOptionKey) != 0;
        if (drawn && dx == shownDx && dy == shownDy && objects == objectsShown) continue;
        if (drawn) draw(shownDx, shownDy, objectsShown);
        shownDx = dx, shownDy = dy, objectsShown = objects;
        draw(dx, dy, objects);
        drawn = true;
    }
    if (drawn) draw(shownDx, shownDy, objectsShown);
    EndOutlineMode(area);
    DisposeObjectList(area, &copy);
    DisposeGroupShell(area, &group);
    // This list served just the limits and the copy; MoveSelectionBy builds its own for the undo
    // record.
    DisposeChartHandle(moved);
    // A drag that ends where it began moves nothing and makes no undo record.
    if (drawn && (shownDx || shownDy)) MoveSelectionBy(area, shownDx, shownDy);
}

// Inverts five by five pixels around the point; a second call at the same place restores them.
void InvertHandleSquare(ChartArea* area, UnitsPoint at) {
    const Point p = UnitsPointToViewPoint(area, at);
    const Rect square{int16_t(p.v - 2), int16_t(p.h - 2), int16_t(p.v + 3), int16_t(p.h + 3)};
    TbxInvertRect(&square);
}

// The caller keeps the list after a false answer; after a true one it belongs to the undo record,
// with the former rectangle beside it in the extras.
bool ApplyResize(ChartArea* area, Handle target, const UnitsRect& before, const UnitsRect& after, Handle resized) {
    BeginChartBusy();
    DiscardChartUndo(area);
    InvalidateListIfVisible(area, resized);
    UnitsRect to = after;
    // The objects are scaled first and checked afterwards, as the places of group members are
    // known only then. A failure scales the target back to its former rectangle.
    if (ScaleDrawingObject(area, &to, target) != noErr || !ListMeetsPage(PageRect(area), resized, 0, 0)) {
        UnitsRect back = before;
        ScaleDrawingObject(area, &back, target);
        EndChartBusy();
        ShowChartError(area, kOffThePage);
        return false;
    }
    MarkChartChanged(area);
    SetObjectListChangedFlag(resized, true);
    area->changeFlags |= 0x1;
    BeginUndoRecord(area, kUndoResize);
    area->undoData = resized;
    std::memcpy(area->undoExtras, &before, sizeof before);
    RecomputeSelectionBounds(area);
    InvalidateListIfVisible(area, resized);
    area->actionCode = 9;
    EndChartBusy();
    return true;
}

void TrackResizeSelection(ChartArea* area, const HandleHit& hit, Point start) {
    {
        // The grabbed handle is shown inverted until the mouse moves or the button is released.
        FeedbackPen pen;
        InvertHandleSquare(area, hit.position);
        const bool dragged = WaitForDragStart(area, start);
        InvertHandleSquare(area, hit.position);
        if (!dragged) return;
    }
    DiscardChartUndo(area);
    const Handle selection = GetSelectionList(area);
    if (!selection || !ObjectListCount(selection)) return;
    const bool free = FreelyResizable(selection);
    const bool corner = hit.edgesH && hit.edgesV;
    // A selection that isn't freely resizable can be dragged by a corner alone, and then keeps its
    // proportions.
    if (!free && !corner) return;
    const bool single = ObjectListCount(selection) == 1;
    const Handle target = single ? ObjectListAt(selection, 0) : area->selectionGroup;
    const int16_t angle = single ? ObjectGet<int16_t>(target, kObjRotation) : 0;
    const UnitsRect before = GetObjectRect(target);
    const UnitsPoint centre = GetObjectCenter(target);
    // For a single turned object the mouse is turned back about the object's centre, so a drag
    // runs along the object's own sides rather than along the page.
    const auto unturned = [&](Point mouse) {
        const UnitsPoint p = ViewPointToUnitsPoint(area, mouse);
        return angle ? RotateUnitsPoint(p, centre.x, centre.y, int16_t(-angle)) : p;
    };
    const UnitsPoint anchor = unturned(start);
    const int32_t width = before.right - before.left, height = before.top - before.bottom;
    // A flat target has no ratio to keep; this also prevents a division by zero below.
    const bool aspectPossible = width != 0 && height != 0;
    Handle resized = 0, copy = 0, group = 0;
    if (BuildSelectedList(area, area->objectList, &resized) != noErr || !resized) return;
    if (CopyObjectList(area, resized, &copy) != noErr || CreateGroupObject(area, copy, &group) != noErr) {
        if (copy) DisposeObjectList(area, &copy);
        DisposeChartHandle(resized);
        return;
    }
    FeedbackPen pen;
    BeginOutlineMode(area);
    UnitsRect now = before, shown = before;
    bool drawn = false, objectsShown = false;
    const auto draw = [&](const UnitsRect& r, bool objects) {
        if (objects) {
            // Scaling goes to an absolute rectangle, so the copy needn't be put back after each
            // drawing as it is in a move.
            UnitsRect to = r;
            ScaleDrawingObject(area, &to, group);
            DrawDrawingObject(area, group);
        } else {
            FrameFeedback(area, r);
        }
    };
    HeldButton held(area);
    Point mouse;
    uint16_t modifiers;
    while (held.Next(&mouse, &modifiers)) {
        bool scroll = Autoscrolls(area, mouse);
        const UnitsPoint at = unturned(mouse);
        int32_t dx = SnappedOffset(area, at.x - anchor.x), dy = SnappedOffset(area, at.y - anchor.y);
        // In the hit, edgesH is 2 for the left edge and 8 for the right, edgesV is 1 for the top
        // and 4 for the bottom, and 0 means that the direction isn't dragged.
        if (!hit.edgesH) dx = 0;
        if (!hit.edgesV) dy = 0;
        const bool keep = aspectPossible && (!free || (corner && (modifiers & kShiftKey)));
        if (keep) {
            // Growths of the width and height; the larger movement leads.
            const int32_t growX = hit.edgesH == 8 ? dx : -dx, growY = hit.edgesV == 4 ? -dy : dy;
            // With a target 200 wide and 100 high the ratio is 0.5. Dragging the bottom right
            // corner by dx 40 and dy -10 gives growths of 40 and 10; the width leads, the height
            // grows by 20, and dy becomes -20, for a result of 240 by 120.
            const double ratio = double(std::abs(height)) / std::abs(width);
            int32_t gx = growX, gy = growY;
            if (std::abs(dx) >= std::abs(dy)) gy = int32_t(growX * ratio);
            else gx = int32_t(growY / ratio);
            dx = hit.edgesH == 8 ? gx : -gx;
            dy = hit.edgesV == 4 ? -gy : gy;
        }
        UnitsRect next = before;
        if (hit.edgesH == 2) next.left += dx;
        if (hit.edgesH == 8) next.right += dx;
        if (hit.edgesV == 1) next.top += dy;
        if (hit.edgesV == 4) next.bottom += dy;
        // An edge pulled past the opposite one swaps places with it, so the rectangle stays
        // ordered for the size limits and the scaling.
        if (next.left > next.right) std::swap(next.left, next.right);
        if (next.bottom > next.top) std::swap(next.bottom, next.top);
        if (next.right - next.left > kLargestExtent) {
            // At the limit the edge being dragged gives way and the opposite one holds; scrolling
            // stops too, as the rectangle can't grow further.
            hit.edgesH == 2 ? next.left = next.right - kLargestExtent : next.right = next.left + kLargestExtent;
            scroll = false;
        }
        if (next.top - next.bottom > kLargestExtent) {
            hit.edgesV == 4 ? next.bottom = next.top - kLargestExtent : next.top = next.bottom + kLargestExtent;
            scroll = false;
        }
        if (scroll) {
            if (drawn) draw(shown, objectsShown);
            drawn = false;
            AutoScroll(area, mouse);
        }
        // Scaling to a flat rectangle is avoided: such a size is shown as a frame even with Option
        // down.
        const bool objects = (modifiers & kOptionKey) && next.left != next.right && next.top != next.bottom;
        now = next;
        if (drawn && UnitsRectsEqual(&next, &shown) && objects == objectsShown) continue;
        if (drawn) draw(shown, objectsShown);
        shown = next;
        objectsShown = objects;
        draw(shown, objects);
        drawn = true;
    }
    if (drawn) draw(shown, objectsShown);
    EndOutlineMode(area);
    DisposeObjectList(area, &copy);
    DisposeGroupShell(area, &group);
    // The list is disposed when the size is unchanged or the resize was refused; otherwise the
    // undo record holds it.
    if (UnitsRectsEqual(&now, &before) || !ApplyResize(area, target, before, now, resized)) DisposeChartHandle(resized);
}

void TrackLineEnd(ChartArea* area, Handle line, int16_t end) {
    const UnitsPoint moving = GetReshapePoint(line, end);
    // A line's ends are numbered 1 and 2, so 3 minus one gives the other.
    const UnitsPoint fixed = GetReshapePoint(line, int16_t(3 - end));
    {
        FeedbackPen pen;
        Point start = UnitsPointToViewPoint(area, moving);
        if (const int16_t angle = ObjectGet<int16_t>(line, kObjRotation)) {
            const UnitsPoint c = GetObjectCenter(line);
            // The ends are stored unturned, so the handle of a turned line has to be turned about
            // its centre to be inverted where it is seen.
            start = UnitsPointToViewPoint(area, RotateUnitsPoint(moving, c.x, c.y, angle));
        }
        const Point mouse = LocalMouse();
        InvertHandleSquare(area, ViewPointToUnitsPoint(area, start));
        const bool dragged = WaitForDragStart(area, mouse);
        InvertHandleSquare(area, ViewPointToUnitsPoint(area, start));
        if (!dragged) return;
    }
    DiscardChartUndo(area);
    MarkChartChanged(area);
    UnitsPoint to;
    {
        const uint8_t* style = GetObjectStyleBlock(line);
        int16_t width = 1024;
        if (style) std::memcpy(&width, style + kPenWidth, 2);
        FeedbackPen pen(nullptr, int16_t(std::max<int32_t>(1, UnitsToViewLength(area, width))));
        to = TrackLineSegment(area, fixed, ObjectGet<int16_t>(line, kObjRotation) ? line : 0);
    }
    // An end released at its old place changes nothing. One dropped on the fixed end goes on,
    // since the step below gives the line a minimum extent.
    if (UnitsPointsEqual(to, moving) || UnitsPointsEqual(to, fixed)) {
        if (!UnitsPointsEqual(to, fixed)) return;
    }
    if (UnitsPointsEqual(to, moving)) return;
    // The undo record must be started before the point is set; the page check below also relies on
    // it to take the change back.
    BeginReshapeUndo(area, line, end);
    // The line keeps a point of extent on each axis it extended on.
    if (std::abs(to.x - fixed.x) < kPointUnits && std::abs(to.y - fixed.y) < kPointUnits) {
        // If the line ran from x 0 to 5000 at one height and its end is dropped at x 300, the end
        // goes to 1024. The height is left alone, as the line had no extent there.
        if (moving.x != fixed.x) to.x = fixed.x + (to.x < fixed.x ? -kPointUnits : kPointUnits);
        if (moving.y != fixed.y) to.y = fixed.y + (to.y < fixed.y ? -kPointUnits : kPointUnits);
    }
    Rect oldBounds;
    // Taken before the change, because the old place can't be worked out afterwards and still has
    // to be redrawn.
    GetObjectBoundsWithHandles(area, line, &oldBounds);
    const UnitsPoint oldCentre = GetObjectCenter(line);
    SetReshapePoint(line, end, to);
    RecomputeLineBounds(line);
    if (const int16_t angle = ObjectGet<int16_t>(line, kObjRotation)) {
        // The turned line stays where it was on the page: its fixed end too.
        const UnitsPoint c = GetObjectCenter(line);
        // New bounds mean a new centre of rotation, which would shift the whole line on the page.
        // The fixed end is turned about both centres, and the line is moved by the difference.
        const UnitsPoint shown = RotateUnitsPoint(fixed, oldCentre.x, oldCentre.y, angle);
        const UnitsPoint now = RotateUnitsPoint(fixed, c.x, c.y, angle);
        OffsetObject(area, shown.x - now.x, shown.y - now.y, line);
    }
    if (!MeetsPage(area, line)) {
        // The undo record just made restores the line, and is then discarded so that the refused
        // change can't be brought back by a redo.
        UndoOrRedo(area);
        DiscardChartUndo(area);
        ShowChartError(area, kOffThePage);
        return;
    }
    if (const GrafPtr window = area->editorWindow ? area->editorWindow : area->formPort) {
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(window);
        TbxInvalRect(&oldBounds);
        TbxSetPort(saved);
    }
    InvalidateObjectIfVisible(area, line);
    RecomputeSelectionBounds(area);
    SetObjectChangedFlag(line, true);
    area->changeFlags |= 0x1;
    area->actionCode = 13;
}

bool AnySelectedChartPart(Handle list) {
    bool any = false;
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (h && ObjectKind(h) == kObjectChart && ChartPartState(h)) any = true;
    }
    return any;
}

// A press is tested against the handles of the selection first, then against the objects, and last
// taken as one on empty page. A handle thus wins over an object lying beneath it.
void ArrowToolClick(ChartArea* area, Point point, uint16_t modifiers) {
    const Handle selection = GetSelectionList(area);
    HandleHit hit{};
    const bool onHandle = selection && ObjectListCount(selection) &&
                          FindHandleAtPoint(area, point, selection, area->Get<int8_t>(kSetHandleMode), &hit);
    const Handle body = onHandle ? Handle(0) : FindObjectAtPoint(area, point, area->objectList);
    const bool shift = modifiers & kShiftKey, option = modifiers & kOptionKey, command = modifiers & kCommandKey,
               control = modifiers & kControlKey;
    if (body) {
        const bool selected = ObjectFlags(body) & kObjectSelected;
        if (shift) {
            // Selected chart parts are cleared before Shift changes the selection.
            if (selection && AnySelectedChartPart(selection))
                for (int16_t i = 0; i < ObjectListCount(selection); i++)
                    if (const Handle h = ObjectListAt(selection, i); ObjectKind(h) == kObjectChart)
                        SetChartPartState(area, 0, h);
            SetObjectSelected(body, !selected);
            ToggleObjectHandles(area, body);
            RebuildSelectionGroup(area);
            return;
        }
        // An unselected object becomes the sole selection and the code goes on, so one press can
        // both select and drag.
        if (!selected) {
            DeselectAll(area);
            SetObjectSelected(body, true);
            ToggleObjectHandles(area, body);
            RebuildSelectionGroup(area);
        } else if (ObjectKind(body) == kObjectChart && GetSingleSelectedObject(area, true) == body) {
            if (control) {
                PopUpChartTypeMenu(area, point, body);
                return;
            }
            if (command) {
                int32_t part = 0;
                HitTestChartPart(area, &part, point, body);
                // The first Command-click on a part selects it, and one on the part already
                // selected drags it.
                if (part != ChartPartState(body)) {
                    SetChartPartState(area, part, body);
                    area->menusStale = 1;
                } else if (part) {
                    DragChartPart(area, point, body);
                }
                return;
            }
            // A plain click on a chart with a selected part just gives up the part; the drag of
            // the whole chart needs another press.
            if (ChartPartState(body)) {
                SetChartPartState(area, 0, body);
                area->menusStale = 1;
                return;
            }
        }
        if (ChartState()->clickIsDouble) {
            area->actionCode = kAreaWantsDoubleClick;
            // The area always gets the action code, but the chart type command runs here only for
            // a chart and when the mask doesn't have this bit set.
            if (!(area->actionMask >> kAreaWantsDoubleClick & 1) && ObjectKind(body) == kObjectChart) {
                ChartState()->commandSource = kCommandFromDoubleClick;
                RunChartTypeCommand(area, body);
            }
            return;
        }
        if (!command && !control) TrackMoveSelection(area, point);
        return;
    }
    if (onHandle) {
        if (!(ObjectFlags(hit.object) & kObjectSelected)) return;
        if (hit.result == 3) {
            // This kind of handle is an end of a line; for other objects, or with Command and
            // Option both down, the press does nothing.
            if (ObjectKind(hit.object) == kObjectLine && !(command && option)) TrackLineEnd(area, hit.object, hit.vertex);
            return;
        }
        TrackResizeSelection(area, hit, point);
        return;
    }
    const Rect band = TrackSelectionRectangle(area, point);
    // A band without width or height counts as a click on empty page and falls through to the
    // deselection below.
    if (band.right > band.left && band.bottom > band.top) {
        int16_t mode = command ? 1 : 0;
        // With this preference bit set, mode 1 is the default and Control asks for mode 0; without
        // it, mode 0 is the default and Command asks for mode 1.
        if (ChartState()->preferences[1] & 0x80) mode = control ? 0 : 1;
        SelectObjectsInRect(area, mode, !shift, shift ? 2 : 1, &band);
        if (!area->editedText) SelectTool(area, 0);
        return;
    }
    SelectTool(area, 0);
    // Shift keeps the selection, so a stray click while adding objects doesn't lose it.
    if (!shift) {
        DeselectAll(area);
        area->Put<int8_t>(kSetHandleMode, 2);
    }
}

} // namespace

int RubberBandDrawings() { return gBandDrawings; }

void ClickInPage(ChartArea* area, Point point, uint16_t modifiers) {
    const int16_t tool = area->Get<int8_t>(kSetCurrentTool);
    // Checked first because the number indexes the tool table.
    if (tool < 0 || tool >= kChartToolCount) return;
    const uint8_t toolClass = ChartState()->toolTable[tool].toolClass;
    // The tool's class decides before its number: classes 1 and 2 create objects, tool 0 is the
    // arrow, and what remains is treated as the text tool.
    if (toolClass == 1 || toolClass == 2) CreateWithTool(area, tool, point);
    else if (tool == 0) ArrowToolClick(area, point, modifiers);
    else TextToolClick(area, point, modifiers);
}

// The clicked point isn't used: for a single selected chart the type menu opens at the box's top
// left corner, and otherwise the dialog for a new chart is run.
void ClickInformationBox(ChartArea* area, Point) {
    const Handle single = GetSingleSelectedObject(area, false);
    if (single && ObjectKind(single) == kObjectChart) {
        PopUpChartTypeMenu(area, Point{area->infoBoxRect.top, area->infoBoxRect.left}, single);
        return;
    }
    CreateChartFromDialog(area, 0);
}
