// The canvas's tools: what a press, a drag and a key do with each tool. All
// drawing goes into the document's work image; a drag reverts and refreshes
// only the union of the previous and the new box.
#include "engine/tools/pictures/editor/PaintTrackers.h"

#include "engine/tools/pictures/editor/PaintTools.h"
#include "engine/tools/pictures/editor/PictureCanvas.h"
#include "engine/tools/pictures/editor/PictureDocument.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PortVariants.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0;
// Both SetFillPattern and SetPenPattern take this number; Finish uses it to take the ant pattern
// off the pen again.
constexpr int16_t kSolidPattern = 6;

// Asked anew on each call, so a key pressed or let go in the middle of a drag counts from the next
// step on. Without an environment the key reads as up.
bool ShiftDown() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment && environment->IsShiftKeyDown();
}
bool AltDown() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment && environment->IsAltKeyDown();
}
bool CtrlDown() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment && environment->IsControlKeyDown();
}

// The negative inset pushes each side outwards: a 10 by 10 box grown by 3 becomes 16 by 16.
RectShape Grown(const Shape& rect, int32_t by) {
    RectShape grown(rect);
    grown.Inset(-by, -by);
    return grown;
}

} // namespace

// --- Shapes of a drag ---

void SnapLine(int32_t* dx, int32_t* dy) {
    const int32_t ax = std::abs(*dx), ay = std::abs(*dy);
    const int32_t smaller = std::min(ax, ay), larger = std::max(ax, ay);
    // The test is strict: (10, 5) goes to (10, 0), while (-10, 6) becomes (-6, 6), each distance
    // keeping its own sign.
    if (smaller * 2 > larger) {
        *dx = *dx < 0 ? -smaller : smaller;
        *dy = *dy < 0 ? -smaller : smaller;
    } else if (ax < ay) {
        *dx = 0;
    } else {
        *dy = 0;
    }
}

RectShape DragBox(int32_t anchorX, int32_t anchorY, int32_t x, int32_t y, bool square, bool centred) {
    int32_t dx = x - anchorX, dy = y - anchorY;
    // The width is held at 1 or more but a level drag keeps height 0; PressOnPicture lifts nothing
    // from such a box.
    int32_t w = std::max(1, std::abs(dx)), h = std::abs(dy);
    if (square) w = h = std::min(w, h);
    // Returns before the one-pixel correction below: an anchor at (50, 50) dragged by (10, 4)
    // gives (40, 46, 20, 8).
    if (centred) return RectShape(anchorX - w, anchorY - h, 2 * w, 2 * h);
    int32_t left = anchorX, top = anchorY;
    // Takes in the anchor's own pixel when dragging backwards: from 10 to 7 the width 3 becomes 4
    // and left is 7, covering 7 to 10. Working from the anchor, not the point, keeps a squared box
    // attached to the anchor.
    if (dx < 0) {
        ++w;
        left = anchorX - w + 1;
    }
    if (dy < 0) {
        ++h;
        top = anchorY - h + 1;
    }
    return RectShape(left, top, w, h);
}

// --- PaintTracker ---

PaintTracker::PaintTracker(PictureCanvas* canvas, const EventRecord& event)
    : MouseTracker(canvas, event), canvas(canvas), mouseX(event.x), mouseY(event.y) {
    SetWatchedModifiers(true, true, true);
}

// The tracker owns the lasso, so PressOnPicture has to build the selection from it before the
// tracker goes out of scope.
PaintTracker::~PaintTracker() { delete lasso; }

GraphicsPort* PaintTracker::Work() const { return canvas->document->workPort; }

// Sets the work port's pen and fill once for the whole drag; Step relies on them and Finish puts
// the defaults back. The mouse position stays in view coordinates, while the anchor, last point
// and box are in picture coordinates.
void PaintTracker::Begin(GraphicsPort*) {
    int32_t x = mouseX, y = mouseY;
    canvas->ViewToPicture(&x, &y);
    anchorX = lastX = x;
    anchorY = lastY = y;
    box = RectShape(x, y, 0, 0);
    GraphicsPort* work = Work();
    switch (canvas->tool) {
    case kToolPencil: work->SetFillRGB(canvas->penColor); break;
    case kToolLine:
    case kToolRectangle:
    case kToolOval:
        work->SetFillRGB(canvas->penColor);
        work->SetPenRGB(canvas->penColor);
        work->SetPenWidth(int16_t(canvas->penSize));
        break;
    case kToolFilledRectangle:
    case kToolFilledOval:
        work->SetPenRGB(canvas->penColor);
        work->SetFillRGB(canvas->fillColor);
        work->SetFillPattern(kSolidPattern);
        work->SetPenWidth(int16_t(canvas->penSize));
        break;
    case kToolTextBox:
    case kToolRectSelection:
    case kToolOvalSelection:
    case kToolLasso: {
        // A short-lived tool with neither image nor mask, made just for its first ant pattern, so
        // that the dragged outline resembles that of a floating selection.
        PaintTool antsSource(nullptr, RectShape(0, 0, 0, 0), false, false);
        work->SetPenPatternBits(antsSource.antPatterns[0]);
        work->SetPenRGB(kBlack);
        work->SetFillRGB(kWhite);
        work->SetBackRGB(kWhite);
        if (canvas->tool == kToolLasso) {
            lasso = new PolygonShape();
            lasso->AddPoint(x, y);
        }
        break;
    }
    case kToolEraser: work->SetFillRGB(canvas->fillColor); break;
    // A click alone picks the colour under it.
    case kToolPenDropper:
    case kToolFillDropper: PickColour(x, y); break;
    default: break;
    }
}

void PaintTracker::PickColour(int32_t x, int32_t y) {
    // Dragging a dropper off the picture leaves the last colour picked in place.
    if (x < 0 || y < 0 || x >= canvas->document->width || y >= canvas->document->height) return;
    const uint32_t colour = Work()->GetPixel(x, y) & 0xFFFFFF;
    if (canvas->tool == kToolFillDropper) {
        canvas->fillColor = colour;
        if (Command* command = canvas->FindCommand(302)) command->SetLongValue(canvas, int32_t(colour), true);
    } else {
        canvas->penColor = colour;
        if (Command* command = canvas->FindCommand(301)) command->SetLongValue(canvas, int32_t(colour), true);
    }
}

// Box and line tools revert their previous drawing and start again from the anchor; brushes and
// the lasso add a segment to what is already there. Either way the end of the step repaints both
// the old and the new area.
void PaintTracker::Step(int32_t x, int32_t y) {
    GraphicsPort* work = Work();
    FramedPictureDocument* document = canvas->document;
    const int32_t size = canvas->penSize;
    const RectShape previous = box;
    switch (canvas->tool) {
    case kToolPencil:
        // The first Shift step whose two distances differ chooses the axis, and it then holds
        // until the end of the drag, even with Shift released. From (10, 10) to (12, 17) the lock
        // is 1 and x stays 10.
        if (ShiftDown() && directionLock == 0 && std::abs(x - lastX) != std::abs(y - lastY))
            directionLock = std::abs(x - lastX) < std::abs(y - lastY) ? 1 : 2;
        if (directionLock == 1) x = lastX;
        if (directionLock == 2) y = lastY;
        [[fallthrough]];
    case kToolEraser:
        DrawBrushLine(work, size, lastX, lastY, x, y);
        // Covers this segment alone, not the whole stroke: brush strokes are not reverted between
        // steps, so nothing older needs repainting.
        box = RectShape::FromCorners(std::min(lastX, x), std::min(lastY, y), std::max(lastX, x) + 1,
                                     std::max(lastY, y) + 1);
        break;
    case kToolLine: {
        // The brush is centred on the line and reaches past the box, hence the margin; without the
        // revert, the line of each earlier step would remain.
        document->RevertRect(Grown(box, size));
        int32_t dx = x - anchorX, dy = y - anchorY;
        if (ShiftDown()) SnapLine(&dx, &dy);
        // Clamped after snapping. The end may lie on the width or height itself, one past the last
        // pixel.
        x = std::clamp(anchorX + dx, 0, int32_t(document->width));
        y = std::clamp(anchorY + dy, 0, int32_t(document->height));
        if (AltDown())
            work->DrawLine(anchorX, anchorY, x, y);
        else
            DrawBrushLine(work, size, anchorX, anchorY, x, y);
        box = RectShape::FromCorners(std::min(anchorX, x), std::min(anchorY, y), std::max(anchorX, x) + 1,
                                     std::max(anchorY, y) + 1);
        canvas->ShowStatus(321, x - anchorX, y - anchorY);
        break;
    }
    case kToolRectangle:
    case kToolFilledRectangle:
    case kToolOval:
    case kToolFilledOval:
    case kToolTextBox:
    case kToolRectSelection:
    case kToolOvalSelection:
        document->RevertRect(Grown(box, size));
        box = DragBox(anchorX, anchorY, x, y, ShiftDown(), CtrlDown());
        switch (canvas->tool) {
        case kToolFilledRectangle: work->DrawRectShape(box); break;
        case kToolOval:
        case kToolOvalSelection: work->FrameOvalShape(box); break;
        case kToolFilledOval: work->DrawOval(box); break;
        default: work->FrameRectShape(box); break;
        }
        canvas->ShowStatus(321, box.width, box.height);
        break;
    case kToolLasso:
        // These segments stay in the work image during the drag; PressOnPicture reverts them
        // before it lifts the pixels. The box grows with the path until Finish replaces it with
        // the polygon's own.
        work->DrawLine(lastX, lastY, x, y);
        if (lasso) lasso->AddPoint(x, y);
        box.UnionWith(RectShape(std::min(lastX, x), std::min(lastY, y), std::abs(x - lastX) + 1,
                                std::abs(y - lastY) + 1));
        break;
    case kToolPenDropper:
    case kToolFillDropper: PickColour(x, y); break;
    default: break;
    }
    RectShape refreshed = Grown(previous, size + 1);
    refreshed.UnionWith(Grown(box, size + 1));
    canvas->RefreshPicture(refreshed);
    // Stored after the pencil's lock has changed x or y, so the next step starts from the locked
    // column or row.
    lastX = x;
    lastY = y;
}

void PaintTracker::TrackMove(GraphicsPort*, Pane*, Pane*, int32_t dh, int32_t dv) {
    // The movement is summed in view pixels and the sum is converted. At zoom 4, four moves of one
    // pixel thus add up to one picture pixel instead of each being rounded away.
    mouseX += dh;
    mouseY += dv;
    int32_t x = mouseX, y = mouseY;
    canvas->ViewToPicture(&x, &y);
    Step(x, y);
}

// The work port is shared with the later drawing, so the pen and fill that Begin set must not
// outlast the drag.
void PaintTracker::Finish(GraphicsPort*, Pane*) {
    GraphicsPort* work = Work();
    work->SetPenRGB(kBlack);
    work->SetPenPattern(kSolidPattern);
    work->SetFillRGB(kWhite);
    work->SetFillPattern(kSolidPattern);
    work->SetBackRGB(kWhite);
    work->SetPenWidth(1);
    if (canvas->tool == kToolLasso && lasso) {
        lasso->ClosePath();
        box = RectShape(lasso->x, lasso->y, lasso->width, lasso->height);
    }
    canvas->ClearStatus(321);
}

// --- SelectionTracker ---

SelectionTracker::SelectionTracker(PictureCanvas* canvas, const EventRecord& event)
    : MouseTracker(canvas, event), canvas(canvas), document(canvas->document),
      selection(canvas->document->GetSelection()), mouseX(event.x), mouseY(event.y) {
    SetWatchedModifiers(false, true, true);
}

void SelectionTracker::Begin(GraphicsPort*) {
    int32_t x = mouseX, y = mouseY;
    canvas->ViewToPicture(&x, &y);
    lastX = x;
    lastY = y;
    part = selection->HitTest(x, y);
    const RectShape& b = selection->bounds;
    // The last column and row inside the box: x 10 and width 5 give 14. The corner opposite the
    // grabbed handle becomes the fixed point of the resize.
    const int32_t right = b.x + b.width - 1, bottom = b.y + b.height - 1;
    switch (part) {
    case 6: fixedX = right, fixedY = bottom; break;
    case 7: fixedX = b.x, fixedY = bottom; break;
    case 8: fixedX = b.x, fixedY = b.y; break;
    case 9: fixedX = right, fixedY = b.y; break;
    default: break;
    }
    canvas->SetCanvasCursor(part == 1 ? 556 : (part == 6 || part == 8) ? 9005 : 9006);
    // Saved once at the press, which makes the whole drag a single step of undo however many moves
    // it takes.
    selection->previousBounds = selection->bounds;
    selection->undoState = 2;
    previousBounds = selection->bounds;
    if (selection->showHandles) canvas->RefreshPicture(Grown(selection->bounds, 4));
}

void SelectionTracker::Step(int32_t x, int32_t y, bool shift, bool alt) {
    const RectShape old = selection->bounds;
    if (part == 1) {
        // Moves by the distance since the last step. The bounds are not clamped, so a drag can
        // take the selection past the picture's edge, unlike the arrow keys.
        int32_t dx = x - lastX, dy = y - lastY;
        // With both keys held neither lock applies. The last point still follows the mouse, so
        // letting go of a key causes no jump.
        if (shift && !alt) dx = 0;
        if (alt && !shift) dy = 0;
        selection->bounds.x += dx;
        selection->bounds.y += dy;
    } else {
        // Crossing the fixed corner flips the box to its other side. Fixed at 20 and dragged to
        // 15, the width is 5 + 1 = 6 and the left edge 20 - 6 + 1 = 15, so both end pixels are
        // inside.
        const int32_t w = std::max(1, std::abs(x - fixedX)) + (x < fixedX ? 1 : 0);
        const int32_t h = std::max(1, std::abs(y - fixedY)) + (y < fixedY ? 1 : 0);
        selection->bounds = RectShape(x < fixedX ? fixedX - w + 1 : fixedX, y < fixedY ? fixedY - h + 1 : fixedY, w, h);
    }
    canvas->ShowSelectionMove(old);
    canvas->ShowStatus(321, selection->bounds.width, selection->bounds.height);
    previousBounds = selection->bounds;
    lastX = x;
    lastY = y;
}

void SelectionTracker::TrackMove(GraphicsPort*, Pane*, Pane*, int32_t dh, int32_t dv) {
    mouseX += dh;
    mouseY += dv;
    int32_t x = mouseX, y = mouseY;
    canvas->ViewToPicture(&x, &y);
    Step(x, y, ShiftDown(), AltDown());
}

void SelectionTracker::Finish(GraphicsPort*, Pane*) {
    canvas->SetCanvasCursor(555);
    canvas->ClearStatus(321);
}

// --- The canvas's presses and keys ---

bool PictureCanvas::HandleMouseDown(EventRecord* event) {
    if (!document) return true;
    if (!isTarget) RequestTarget();
    // Handled ahead of EnsureOpen, so zooming does not ask for permission to edit.
    if (tool == kToolZoom) {
        ZoomIn();
        Refresh(false);
        return true;
    }
    // EnsureOpen gives 2 when it has just put its question to the user; that press does not draw,
    // and the next one does.
    if (EnsureOpen() != 1) return true;
    PressOnPicture(event);
    return true;
}

namespace {

// The selection a finished drag of a selection or text tool makes over the
// box (picture coordinates); null when none can be made.
PaintTool* MakeDraggedSelection(int16_t tool, FramedPictureDocument* document, RectShape box, PolygonShape* lasso) {
    // Tries a region selection first and falls back to the rectangle, oval or polygon tool when
    // the region or its images cannot be made. The caller owns the result.
    GraphicsPort* work = document->workPort;
    const RectShape picture(0, 0, document->width, document->height);
    if (tool == kToolTextBox) {
        auto* text = new TextPaintTool(work, box);
        text->showHandles = 1;
        return text;
    }
    box.IntersectWith(picture);
    if (box.width <= 0 || box.height <= 0) return nullptr;
    PaintTool* made = nullptr;
    if (tool == kToolRectSelection) {
        RegionShape area(box);
        if (area.GetRegion()) made = new RegionPaintTool(work, box, area);
        if (!made || !made->IsUsable()) {
            delete made;
            made = new RectPaintTool(work, box);
        }
    } else if (tool == kToolOvalSelection) {
        std::unique_ptr<RegionShape> oval(RegionShape::MakeOval(box));
        if (oval && oval->GetRegion()) {
            oval->Intersect(RegionShape(picture));
            oval->UpdateBounds();
            made = new RegionPaintTool(work, box, *oval);
        }
        if (!made || !made->IsUsable()) {
            delete made;
            made = new OvalPaintTool(work, box);
        }
    } else if (tool == kToolLasso && lasso) {
        RegionShape area(*lasso);
        if (area.GetRegion()) {
            // A lasso can run outside the picture while the box is already clipped to it; the
            // region is cut the same way so that the two agree.
            area.Intersect(RegionShape(picture));
            area.UpdateBounds();
            made = new RegionPaintTool(work, box, area);
        }
        if (!made || !made->IsUsable()) {
            delete made;
            made = new PolygonPaintTool(work, box, *lasso);
        }
    }
    return made;
}

} // namespace

void PictureCanvas::PressOnPicture(EventRecord* event) {
    int32_t x = event->x, y = event->y;
    ViewToPicture(&x, &y);
    if (PaintTool* selection = document->GetSelection()) {
        const int32_t part = selection->HitTest(x, y);
        // A press outside the selection merges it and does nothing else: drawing takes another
        // press.
        if (part == 0) {
            document->MergeSelection(true);
            Redraw(false);
        } else if (selection->IsText() && event->IsMultiClick()) {
            Notify(kCanvasTextDoubleClickMessage);
        } else {
            // Stamped before the tracker moves anything, so the copy stays where the selection lay
            // at the press.
            if (event->option && event->shift) selection->AddStamp();
            selection->showOutline = 0;
            SelectionTracker tracker(this, *event);
            tracker.Track();
            selection->showOutline = 1;
            ShowSelectionMove(selection->bounds);
            modified = 1;
            Notify(kCanvasChangedMessage);
        }
        return;
    }
    // Makes the picture so far the state that Undo reverts to, so Undo takes back just what
    // follows.
    document->Commit();
    const int16_t kept = tool;
    // Borrows a dropper for one press: the fill dropper for the bucket or pen dropper, else the
    // pen dropper. The field is set directly, which leaves the tool buttons alone, and is put back
    // at the end.
    if (event->option) {
        tool = (tool == kToolPenDropper || tool == kToolBucket) ? kToolFillDropper : kToolPenDropper;
        SetCanvasCursor(CursorOfTool(tool));
    }
    if (PointInImage(event->x, event->y)) {
        if (tool == kToolBucket) {
            GraphicsPort* work = document->workPort;
            const uint32_t under = work->GetPixel(x, y) & 0xFFFFFF;
            // A frame one pixel outside the picture stops the flood at its edges. It must differ
            // from the colour being filled, so it is white over black and black over any other
            // colour.
            work->SetPenRGB(under == kBlack ? kWhite : kBlack);
            work->FrameRect(-1, -1, document->width + 2, document->height + 2);
            work->SetPenRGB(kBlack);
            work->FloodFill(x, y, fillColor);
            Redraw(false);
            modified = 1;
        } else {
            PaintTracker tracker(this, *event);
            tracker.Track();
            modified = 1;
            if (tracker.box.width > 0 && tracker.box.height > 0 &&
                (tool == kToolTextBox || (tool >= kToolRectSelection && tool <= kToolLasso))) {
                // Takes the dragged outline out of the work image first; otherwise it would be
                // lifted together with the pixels.
                document->Revert();
                LiftSelection(MakeDraggedSelection(tool, document, tracker.box, tracker.lasso));
            }
        }
        Notify(kCanvasChangedMessage);
    }
    if (tool != kept) {
        tool = kept;
        SetCanvasCursor(CursorOfTool(kept));
    }
}

bool PictureCanvas::SelectionKey(KeyEvent* key) {
    PaintTool* selection = document ? document->GetSelection() : nullptr;
    if (!selection) return false;
    int32_t dx = 0, dy = 0;
    switch (key->keyCode) {
    case kKeyLeftArrow: dx = -1; break;
    case kKeyRightArrow: dx = 1; break;
    case kKeyUpArrow: dy = -1; break;
    case kKeyDownArrow: dy = 1; break;
    case kKeyBackspace: Clear(); return true;
    case kKeyEnter:
        // With Shift the selection leaves a copy and goes on floating; without it, it is merged.
        if (key->IsShiftDown()) {
            selection->AddStamp();
        } else {
            document->MergeSelection(true);
        }
        Redraw(false);
        modified = 1;
        return true;
    default: return false;
    }
    if (key->IsCtrlDown() && document->mode == 1) {
        if (dx < 0) document->PreviousColumn();
        if (dx > 0) document->NextColumn();
        if (dy < 0) document->PreviousRow();
        if (dy > 0) document->NextRow();
        Redraw(false);
        return true;
    }
    RectShape moved = selection->bounds;
    moved.x += dx;
    moved.y += dy;
    // A move past the edge is refused but the key still counts as used, so it does not reach the
    // Scroller. In a picture 100 wide, a box at 90 of width 10 cannot go right: 91 + 10 is over
    // 100.
    if (moved.x < 0 || moved.y < 0 || moved.x + moved.width > document->width ||
        moved.y + moved.height > document->height)
        return true;
    const RectShape old = selection->bounds;
    selection->previousBounds = old;
    selection->undoState = 2;
    // Must be set before ShowSelectionMove, which repaints the union of the old bounds and the
    // selection's current ones.
    selection->bounds = moved;
    ShowSelectionMove(old);
    Redraw(false);
    modified = 1;
    return true;
}

int32_t PictureCanvas::HandleKeyDown(void* keyEvent) {
    auto* key = static_cast<KeyEvent*>(keyEvent);
    if (key && SelectionKey(key)) return 0;
    return Scroller::HandleKeyDown(keyEvent);
}
