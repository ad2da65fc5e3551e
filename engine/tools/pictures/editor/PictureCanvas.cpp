/*
 * Shows a picture document in a scrolling, zoomable pane, runs its edit commands, and puts that
 * pane into an editor view with docks and key bindings. Changes go to the document's work image,
 * with any floating selection drawn over it, and the pane is painted from the document. EnsureOpen
 * has to let editing begin before tools, Paste or Select All change anything. After a change of
 * zoom, pane size or document, UpdateImageSize must run, since coordinate conversion and drawing
 * depend on the offsets it computes. The editor view turns command codes into calls on its current
 * canvas and hands canvas notifications to its supervisor.
 */
#include "engine/tools/pictures/editor/PictureCanvas.h"

#include "engine/services/Alerts.h"
#include "engine/services/EngineResources.h"
#include "engine/tools/pictures/editor/PaintTools.h"
#include "engine/tools/pictures/editor/PictureDocument.h"
#include "framework/foundation/Clipboard.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/CursorManager.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PortVariants.h"
#include "framework/views/controls/Command.h"
#include "framework/views/scrolling/ScrollingView.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0;
constexpr uint32_t kBackdrop = 0x00C0C0C0;
// Zoom limits: the zoom tool goes up to 40, the zoom-in command is offered
// below 20, and a zoom set by value (command 310) takes 1 to 10.
constexpr int16_t kMostZoom = 40;
constexpr int16_t kMostOfferedZoom = 20;
constexpr int16_t kMostSetZoom = 10;
// At zoom 2, lines along every second row and column would hide three of every four pixels, so the
// grid waits for 3.
constexpr int16_t kLeastGridZoom = 3;
constexpr uint32_t kIdleTicks = 10;
// The confirmation shown before the first change of a picture.
constexpr int16_t kConfirmEditItem = 2;


// Relies on the selection tools having consecutive numbers. The text box tool is not among them,
// though it too makes a floating selection.
bool IsSelectionTool(int16_t tool) { return tool >= kToolRectSelection && tool <= kToolLasso; }

// When set, it answers the editor's questions in place of the confirmation alert; null brings the
// alert back.
PictureEditorAsk gAsk = nullptr;

} // namespace

void SetPictureEditorAsk(PictureEditorAsk ask) { gAsk = ask; }

bool AskPictureEditorQuestion(int16_t item) {
    // Holds a Pascal string: a length byte and up to 255 characters. Zeroed, it reads as an empty
    // string if nothing is filled in.
    uint8_t question[256] = {0};
    TbxGetIndString(question, kPictureEditorStrings, item);
    return gAsk ? gAsk(question) : ShowConfirmAlert(question);
}

int32_t CursorOfTool(int16_t tool) {
    switch (tool) {
    case kToolPencil: return 551;
    case kToolLine:
    case kToolRectangle:
    case kToolFilledRectangle:
    case kToolOval:
    case kToolFilledOval:
    case kToolTextBox:
    case kToolRectSelection:
    case kToolOvalSelection:
    case kToolLasso: return 552;
    case kToolEraser: return 553;
    case kToolBucket: return 554;
    case kToolPenDropper:
    case kToolFillDropper: return 557;
    case kToolZoom: return 560;
    default: return 0;
    }
}

// --- PictureCanvas ---

PictureCanvas::PictureCanvas(View* superview, const Shape* frame, SiblingList list)
    : Scroller(superview, frame), siblings(std::move(list)) {
    // A canvas made without a list starts its own; Clone passes its list on, so the copies know
    // each other.
    if (!siblings) siblings = std::make_shared<std::vector<PictureCanvas*>>();
    siblings->push_back(this);
    focusMember = 1;
    Reset();
}

PictureCanvas::~PictureCanvas() {
    // Commits pending changes before the canvas goes. The document is not owned here, but it must
    // still exist at this point.
    if (modified && document && document->IsOpen()) document->Commit();
    // The list holds plain pointers, so a canvas left in it would be written to by a later
    // EnsureOpen of a sibling.
    siblings->erase(std::remove(siblings->begin(), siblings->end(), this), siblings->end());
}

// A command that cannot be found is skipped, here and in the helpers below, so the canvas also
// works where no such commands are loaded.
void PictureCanvas::SetCommandLong(int32_t commandId, int32_t value) {
    if (Command* command = FindCommand(commandId)) command->SetLongValue(this, value, true);
}

void PictureCanvas::EnableCommand(int32_t commandId, bool flag) {
    if (Command* command = FindCommand(commandId)) command->SetEnabled(flag, true);
}

void PictureCanvas::ShowStatus(int32_t commandId, int32_t first, int32_t second) {
    Command* command = FindCommand(commandId);
    if (!command) return;
    // Two 32-bit numbers take at most 11 characters each; with the comma and the final zero that
    // makes 24.
    char text[40];
    std::snprintf(text, sizeof text, "%d,%d", int(first), int(second));
    MacString255 value;
    value.SetFromAnsiText(text);
    command->SetStringValue(this, &value, true);
}

void PictureCanvas::ClearStatus(int32_t commandId) {
    Command* command = FindCommand(commandId);
    if (!command) return;
    MacString255 empty;
    command->SetStringValue(this, &empty, true);
}

void PictureCanvas::SetCanvasCursor(int32_t cursor) {
    // Remembered even without a cursor manager, because Idle compares it to tell whether the
    // dropper cursor is showing.
    cursorId = cursor;
    if (CursorManager* cursors = GetGraphicsGlobals().cursorManager) cursors->SetCursor(cursor);
}

// Enters through the canvas's own HandleMessage, which passes codes it does not handle to the
// Scroller. The sender must be the canvas, as the editor view casts it back to one.
void PictureCanvas::Notify(int32_t code, intptr_t argument) { HandleMessage(this, code, argument); }

bool PictureCanvas::CanEdit() const { return document && !document->isLocked; }

// Restores the pencil, black on white, at zoom 1, but keeps the document. The image size stays 0
// until UpdateImageSize runs, so a caller has to follow with that.
void PictureCanvas::Reset() {
    zoom = 1;
    penColor = kBlack;
    fillColor = kWhite;
    penSize = 1;
    gridLines = 0;
    gridStyle = 2;
    modified = 0;
    editingOpen = 0;
    previousTool = 1;
    SetTool(kToolPencil, true);
    ScrollTo(0, 0, false, false);
    imageWidth = imageHeight = 0;
    imageArea = RectShape(0, 0, 0, 0);
    UpdateZoomCommands();
    SetCommandLong(301, int32_t(penColor));
    SetCommandLong(302, int32_t(fillColor));
    SetCommandLong(350, 1);
}

void PictureCanvas::UpdateEditCommands() {
    const bool editable = CanEdit();
    SetCommandLong(322, editable ? 0 : 1);
    for (int32_t commandId : {301, 302, 350}) EnableCommand(commandId, editable);
    EnableCommand(900, editable);
    for (int32_t n = kToolPencil; n <= kToolZoom; ++n) EnableCommand(900 + n, editable);
    // The fill dropper's number lies outside the run from pencil to zoom, so it needs a line of
    // its own here and in SetTool.
    EnableCommand(900 + kToolFillDropper, editable);
}

// Null is allowed and empties the view. The pointer is set first because the update calls below
// read the size and lock from it.
void PictureCanvas::SetDocument(FramedPictureDocument* newDocument) {
    document = newDocument;
    zoom = 1;
    modified = 0;
    editingOpen = 0;
    UpdateEditCommands();
    UpdateZoomCommands();
    UpdateSizeDisplay();
    Refresh(false);
}

void PictureCanvas::SetTool(int16_t newTool, bool updateButtons) {
    previousTool = tool;
    tool = newTool;
    SetCanvasCursor(CursorOfTool(newTool));
    // A floating selection survives a change to another selection tool or to zoom; any other tool,
    // the text box included, merges it first.
    if (newTool != kToolZoom && document && document->GetSelection() &&
        !(IsSelectionTool(newTool) && document->GetSelection())) {
        document->MergeSelection(true);
        Redraw(false);
    }
    if (!updateButtons) return;
    // Command 900 holds the code of the chosen tool's button, 900 plus its number, while each
    // button's own command is set to 1 or 0.
    SetCommandLong(900, 900 + newTool);
    for (int32_t n = kToolPencil; n <= kToolZoom; ++n) SetCommandLong(900 + n, n == newTool ? 1 : 0);
    SetCommandLong(900 + kToolFillDropper, newTool == kToolFillDropper ? 1 : 0);
}

void PictureCanvas::UpdateZoomCommands() {
    EnableCommand(200, document && zoom < kMostOfferedZoom);
    EnableCommand(201, document && zoom >= 2);
}

void PictureCanvas::SetZoom(int16_t newZoom) {
    // A value out of range is ignored, not clamped, and the zoom stays as it was.
    if (newZoom < 1 || newZoom > kMostSetZoom) return;
    zoom = newZoom;
    UpdateImageSize(true);
    UpdateZoomCommands();
}

// Does not repaint; HandleMouseDown and the editor view's commands call Refresh after it.
void PictureCanvas::ZoomIn() {
    if (zoom >= kMostZoom) return;
    ++zoom;
    UpdateImageSize(true);
    UpdateZoomCommands();
}

void PictureCanvas::ZoomOut() {
    if (zoom <= 1) return;
    --zoom;
    UpdateImageSize(true);
    UpdateZoomCommands();
}

void PictureCanvas::UpdateSizeDisplay() {
    if (document)
        ShowStatus(324, document->width, document->height);
    else
        ClearStatus(324);
    UpdateImageSize(true);
}

// Recomputes the scaled size, the centring offsets and the scroll position together. The argument
// is not used.
void PictureCanvas::UpdateImageSize(bool) {
    imageWidth = document ? zoom * document->width : 0;
    imageHeight = document ? zoom * document->height : 0;
    SetImageSize(imageWidth, imageHeight, false, true);
    imageArea = RectShape(0, 0, imageWidth, imageHeight);
    int32_t h = scrollX, v = scrollY;
    centerOffsetX = centerOffsetY = 0;
    // An image narrower than the pane is centred with no scroll: 200 in 300 gets the offset 150 -
    // 100 = 50. A wider one limits the scroll: 500 in 300 allows at most 200.
    if (imageWidth < width) {
        centerOffsetX = width / 2 - imageWidth / 2;
        h = 0;
    } else if (h > imageWidth - width) {
        h = imageWidth - width;
    }
    if (imageHeight < height) {
        centerOffsetY = height / 2 - imageHeight / 2;
        v = 0;
    } else if (v > imageHeight - height) {
        v = imageHeight - height;
    }
    if (h != scrollX || v != scrollY) ScrollTo(h, v, false, false);
    imageArea.x += centerOffsetX;
    imageArea.y += centerOffsetY;
}

void PictureCanvas::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    // The base class comes first because UpdateImageSize reads the new width and height.
    Scroller::SetSize(newWidth, newHeight, redraw);
    UpdateImageSize(true);
}

void PictureCanvas::ViewToPicture(int32_t* x, int32_t* y) const {
    int32_t ox = 0, oy = 0;
    // In mode 2 the work port has a shifted origin and picture points are relative to it;
    // RefreshPicture adds the same origin back.
    if (document && document->mode == 2 && document->workPort) {
        ox = document->workPort->originX;
        oy = document->workPort->originY;
    }
    // Rounds down for negative values too. At zoom 4, -1 gives -1 where plain division gives 0,
    // which would count points just left of the image as its first column.
    auto divide = [](int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    *x = divide(*x - centerOffsetX, zoom) - ox;
    *y = divide(*y - centerOffsetY, zoom) - oy;
}

// Does not allow for the work port's origin: the rectangle has to be in whole-document
// coordinates.
RectShape PictureCanvas::PictureToView(const Shape& rect) const {
    return RectShape(rect.x * zoom + centerOffsetX, rect.y * zoom + centerOffsetY, rect.width * zoom,
                     rect.height * zoom);
}

RectShape PictureCanvas::VisiblePictureRect() const {
    if (!document) return RectShape(0, 0, 0, 0);
    // The near edges round down and the far edges up, so pixels that show in part are included. At
    // zoom 4, scrolled by 6 in a pane 20 wide without centring, left is 1 and right is 29 / 4 = 7,
    // giving columns 1 to 6.
    const int32_t left = std::max<int32_t>(0, (scrollX - centerOffsetX) / zoom);
    const int32_t top = std::max<int32_t>(0, (scrollY - centerOffsetY) / zoom);
    const int32_t right = std::min<int32_t>(document->width, (scrollX + width - centerOffsetX + zoom - 1) / zoom);
    const int32_t bottom = std::min<int32_t>(document->height, (scrollY + height - centerOffsetY + zoom - 1) / zoom);
    return RectShape(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

void PictureCanvas::DrawGrid(GraphicsPort* port) {
    if (zoom < kLeastGridZoom || !document) return;
    const int32_t left = imageArea.x, top = imageArea.y;
    // Style 1 uses the port's current pen and includes the far edges; other styles draw white
    // inner lines. For an image 12 wide at zoom 4 that means lines at 12, 8 and 4, against 4 and
    // 8.
    if (gridStyle == 1) {
        for (int32_t y = imageHeight; y >= 1; y -= zoom) port->DrawLine(left, top + y, left + imageWidth, top + y);
        for (int32_t x = imageWidth; x >= 1; x -= zoom) port->DrawLine(left + x, top, left + x, top + imageHeight);
        return;
    }
    port->SetPenRGB(kWhite);
    for (int32_t y = zoom; y < imageHeight; y += zoom) port->DrawLine(left, top + y, left + imageWidth - 1, top + y);
    for (int32_t x = zoom; x < imageWidth; x += zoom) port->DrawLine(left + x, top, left + x, top + imageHeight - 1);
    port->SetPenRGB(kBlack);
}

void PictureCanvas::DrawContent(GraphicsPort* port) {
    const uint32_t keptFill = port->GetFillRGB();
    port->SetFillRGB(kBackdrop);
    port->PaintRect(scrollX, scrollY, width, height);
    port->SetFillRGB(keptFill);
    if (!document) return;
    // The border lies one pixel outside the image and is drawn only when centring leaves room on
    // some side.
    if (centerOffsetX || centerOffsetY) {
        port->SetPenRGB(kBlack);
        port->FrameRect(imageArea.x - 1, imageArea.y - 1, imageArea.width + 2, imageArea.height + 2);
    }
    // A closed document shows just its source. An open one whose editing has not begun in this
    // canvas draws the source and then goes on to the content below.
    if (!document->IsOpen() || !editingOpen) {
        document->DrawSource(port, imageArea);
        if (!document->IsOpen()) return;
    }
    const RectShape visible = VisiblePictureRect();
    if (visible.width > 0 && visible.height > 0) document->DrawTo(visible, port, PictureToView(visible), 0);
    if (gridLines == 1) DrawGrid(port);
}

void PictureCanvas::Redraw(bool immediate) {
    if (!immediate || !document || !document->workPort) {
        Refresh(false);
        return;
    }
    if (PaintTool* selection = document->GetSelection()) {
        // Clears the selection's area before drawing it again, so that its earlier drawing does
        // not show through.
        document->RevertRect(selection->bounds);
        selection->Draw(document->workPort);
    }
    GraphicsPort* port = PreparePort();
    if (!port) return;
    const RectShape visible = VisiblePictureRect();
    document->DrawTo(visible, port, PictureToView(visible), 0);
    if (gridLines == 1) DrawGrid(port);
    ReleasePort();
}

// Paints at once instead of waiting for a refresh, which lets drags and the moving outline follow
// each step. The rectangle is in the work port's coordinates; anything outside the document is cut
// off.
void PictureCanvas::RefreshPicture(const Shape& rect) {
    if (!document || !document->workPort) return;
    RectShape area(rect);
    area.x += document->workPort->originX;
    area.y += document->workPort->originY;
    area.IntersectWith(RectShape(0, 0, document->width, document->height));
    if (area.width <= 0 || area.height <= 0) return;
    GraphicsPort* port = PreparePort();
    if (!port) return;
    document->DrawTo(area, port, PictureToView(area), 0);
    // The picture pixels just painted cover the grid lines in this area, so the grid has to follow
    // them.
    if (gridLines == 1) DrawGrid(port);
    ReleasePort();
}

// Returns 0 when editing is refused, 1 when the document is open, and 2 when the question has just
// been put. HandleMouseDown goes on only with 1, while Paste and SelectAll take either 1 or 2.
int32_t PictureCanvas::EnsureOpen() {
    if (!document || document->isLocked) return 0;
    if (document->IsOpen()) return 1;
    // The receiver answers through this address during the call; if nobody answers it stays 0 and
    // the document is not opened.
    int16_t allowed = 0;
    Notify(kCanvasMayEditMessage, reinterpret_cast<intptr_t>(&allowed));
    if (!allowed) return editingOpen;
    // Read before the question, since the sibling update and the return value both depend on
    // whether the user had already confirmed.
    const bool confirmed = document->editConfirmed != 0;
    if (!confirmed) {
        if (!AskPictureEditorQuestion(kConfirmEditItem)) {
            Notify(kCanvasRefusedMessage);
            return 0;
        }
    }
    if (document->Open()) {
        editingOpen = 1;
        Notify(kCanvasOpenedMessage);
        if (confirmed)
            for (PictureCanvas* sibling : *siblings) sibling->editingOpen = 1;
    }
    UpdateEditCommands();
    Refresh(false);
    return !confirmed ? 2 : editingOpen;
}

void PictureCanvas::ShowSelectionMove(const Shape& oldBounds) {
    PaintTool* selection = document ? document->GetSelection() : nullptr;
    if (!selection) return;
    // The selection must already have its new bounds: the union then covers the place it left and
    // the place it took. Callers whose selection has not moved pass its own bounds to redraw it
    // there.
    RectShape covered(oldBounds);
    covered.UnionWith(selection->bounds);
    // The margin takes in what is drawn just outside the bounds, such as the outline.
    covered.Inset(-5, -5);
    document->RevertRect(covered);
    selection->Draw(document->workPort);
    RefreshPicture(covered);
}

// Takes over the selection: an unusable one is deleted, any other goes to the document, and null
// is ignored.
void PictureCanvas::LiftSelection(PaintTool* selection) {
    if (!selection) return;
    if (!selection->IsUsable()) {
        delete selection;
        return;
    }
    // The order matters. The hole goes into the picture port, Revert brings it into the work
    // image, and the selection is then drawn over it; drawn before the revert, it would be wiped
    // out.
    selection->PunchHole(document->GetPicturePort());
    document->SetSelection(selection);
    document->Revert();
    selection->Draw(document->workPort);
    modified = 1;
    Redraw(false);
}

// --- Edit commands ---

void PictureCanvas::Undo() {
    if (!document || !document->IsOpen()) return;
    PaintTool* selection = document->GetSelection();
    if (IsSelectionTool(tool) && selection) {
        // With -1 the lift itself has been taken back, so the selection goes. Otherwise it keeps
        // floating in its earlier state and is drawn afresh over the reverted image.
        if (selection->Undo(document->GetPicturePort()) == -1) {
            document->DropSelection(true);
        } else {
            document->Revert();
            selection->Draw(document->workPort);
        }
    } else {
        document->Revert();
    }
    Redraw(false);
}

void PictureCanvas::Copy() {
    if (PaintTool* selection = document ? document->GetSelection() : nullptr) selection->CopyToClipboard();
}

void PictureCanvas::Cut() {
    if (!document || !document->GetSelection()) return;
    Copy();
    // The hole was made when the selection was lifted, so dropping it unmerged is what removes its
    // pixels.
    document->DropSelection(true);
    Redraw(false);
    modified = 1;
}

void PictureCanvas::Paste() {
    const int32_t ready = EnsureOpen();
    if (ready != 1 && ready != 2) return;
    // Nothing is pasted while another selection floats; the document holds one at a time.
    if (!IsOnClipboard(kClipboardPicture) || document->GetSelection()) return;
    document->Commit();
    Handle pict = ReadClipboardOfType(kClipboardPicture);
    Handle info = ReadClipboardOfType(kSelectionInfoType);
    int16_t newTool = kToolRectSelection;
    PaintTool* pasted = nullptr;
    if (pict) {
        // The block behind a handle may move while unlocked, and the raw pointer taken from it
        // must stay valid during the call.
        if (info) TbxLockHandle(info);
        pasted = MakePastedSelection(pict, info ? reinterpret_cast<const uint8_t*>(TbxDeref(info)) : nullptr,
                                     info ? TbxGetHandleSize(info) : 0, &newTool);
        if (info) TbxUnlockHandle(info);
    }
    if (pict) TbxDisposeHandle(pict);
    if (info) TbxDisposeHandle(info);
    if (!pasted) return;
    // Selects the tool matching the pasted shape, which Undo checks before it lets the selection
    // handle the step. No hole is punched here, as the pixels did not come from this picture.
    SetTool(newTool, true);
    document->SetSelection(pasted);
    document->Revert();
    pasted->Draw(document->workPort);
    modified = 1;
    Redraw(false);
}

void PictureCanvas::Clear() {
    if (!document || !document->IsOpen()) return;
    if (PaintTool* selection = document->GetSelection()) {
        // The selection is not dropped: it goes on floating in clear mode.
        selection->SetClearMode(true);
        ShowSelectionMove(selection->bounds);
        Redraw(false);
        return;
    }
    // Committing before the erase lets Undo bring the picture back.
    document->Commit();
    document->workPort->EraseRect(0, 0, document->width, document->height);
    modified = 1;
    Redraw(false);
}

void PictureCanvas::SelectAll() {
    if (!document || document->GetSelection()) return;
    const int32_t ready = EnsureOpen();
    if (ready != 1 && ready != 2) return;
    document->Commit();
    auto* selection = new RectPaintTool(document->workPort, RectShape(0, 0, document->width, document->height));
    selection->undoState = 0;
    SetTool(kToolRectSelection, true);
    LiftSelection(selection);
}

void PictureCanvas::FillSelection() {
    PaintTool* selection = document ? document->GetSelection() : nullptr;
    if (!selection) return;
    selection->Fill(fillColor, penColor, 6);
    ShowSelectionMove(selection->bounds);
    modified = 1;
}

int32_t PictureCanvas::GetEditCommandFlags() {
    // As sums of bits, 49 is 1 + 16 + 32; a floating selection adds 4 + 8 to it, and a document
    // without one adds 64.
    if (!document) return 49;
    return document->GetSelection() ? 61 : 113;
}

bool PictureCanvas::AcceptsClipboardType(FourCharCode type) { return type == kClipboardPicture; }

// --- Events ---

bool PictureCanvas::BecomeTarget() {
    const bool became = Scroller::BecomeTarget();
    // Tells the editor view which canvas its commands should act on from now on.
    Notify(kCanvasBecameTargetMessage, reinterpret_cast<intptr_t>(this));
    return became;
}

bool PictureCanvas::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    switch (code) {
    case 1: Undo(); return true;
    case 3: Cut(); return true;
    case 4: Copy(); return true;
    case 5: Paste(); return true;
    case 6: Clear(); return true;
    case 7: SelectAll(); return true;
    default: return Scroller::HandleMessage(sender, code, argument);
    }
}

void PictureCanvas::Idle(bool) {
    const uint32_t now = TbxTickCount();
    // The unsigned difference stays right when the tick counter wraps around to 0.
    if (now - lastIdleTick < kIdleTicks) return;
    lastIdleTick = now;
    if (!document) return;
    PaintTool* selection = document->GetSelection();
    SystemEnvironment* environment = GetSystemEnvironment();
    // The dropper cursor appears only while nothing floats, as PressOnPicture swaps in a dropper
    // only then. Once Alt is up, the next branch restores the tool's own cursor.
    if (!selection && environment && environment->IsAltKeyDown())
        SetCanvasCursor(CursorOfTool(kToolPenDropper));
    else if (cursorId == CursorOfTool(kToolPenDropper) && tool != kToolPenDropper && tool != kToolFillDropper)
        SetCanvasCursor(CursorOfTool(tool));
    if (selection && document->workPort) {
        selection->AnimateOutline(document->workPort);
        RectShape area = selection->bounds;
        area.Inset(-5, -5);
        RefreshPicture(area);
    }
}

int32_t PictureCanvas::GetCursorAt(EventRecord* event) {
    if (!document) return 0;
    if (document->isLocked) return 558;
    if (PaintTool* selection = document->GetSelection()) {
        int32_t x = event->x, y = event->y;
        ViewToPicture(&x, &y);
        // Handles and the inside take precedence over the tool; a point outside the selection
        // falls through to the tool's cursor.
        switch (selection->HitTest(x, y)) {
        case 1: return 555;
        case 6:
        case 8: return 9005;
        case 7:
        case 9: return 9006;
        default: break;
        }
    }
    if (tool == kToolZoom) {
        SystemEnvironment* environment = GetSystemEnvironment();
        return environment && environment->IsControlKeyDown() ? 559 : 560;
    }
    return CursorOfTool(tool);
}

void PictureCanvas::MouseMovedWithin(EventRecord* event) {
    SetCanvasCursor(GetCursorAt(event));
    if (!document || !PointInImage(event->x, event->y)) {
        ClearStatus(320);
        return;
    }
    int32_t x = event->x, y = event->y;
    ViewToPicture(&x, &y);
    ShowStatus(320, x, y);
}

void PictureCanvas::MouseExited(EventRecord*) {
    SetCanvasCursor(0);
    ClearStatus(320);
}

Pane* PictureCanvas::Clone(View* newSuperview, GraphicsPort* port) {
    auto* copy = new PictureCanvas(newSuperview, nullptr, siblings);
    copy->CopyFrom(newSuperview, this, port);
    copy->document = document;
    copy->zoom = zoom;
    copy->editingOpen = editingOpen;
    // The image size has to be known before ScrollTo, as the copy starts with none and the scroll
    // position depends on it.
    copy->UpdateImageSize(true);
    copy->ScrollTo(scrollX, scrollY, false, false);
    return copy;
}

bool PictureCanvas::HandleContextMouseDown(EventRecord* event) {
    EnableCommand(360, true);
    ToolboxResourceFile engineFile(EngineResourceFileRef());
    // The event's point includes the scroll offset, which is taken off to place the menu relative
    // to the pane's visible part.
    PopUpMenu(&engineFile, kPictureEditorMenu, event->x - scrollX, event->y - scrollY, 0);
    return true;
}

// --- PictureEditorView ---

PictureEditorView::PictureEditorView(FormDialog* owner, AreaCreationRecord* record, ResourceFile* resources)
    : DockingView(owner, nullptr, record) {
    // The engine's own resource file serves when none is given; the member keeps it open for the
    // view's lifetime.
    if (!resources) engineFile = std::make_unique<ToolboxResourceFile>(EngineResourceFileRef());
    ResourceFile* file = resources ? resources : engineFile.get();
    LoadCommands(file, kPictureEditorCommands);
    LoadKeyBindings(file, kPictureEditorKeys);
    if (GraphicsPort* port = PreparePort()) {
        LoadDocks(port, file, kPictureEditorDocks, file);
        ReleasePort();
    }
    // The same value UpdateEditCommands gives when there is no document to edit.
    if (Command* command = FindCommand(322)) command->SetLongValue(this, 1, false);
    if (Command* command = FindCommand(350)) {
        command->SetEnabled(true, false);
        command->SetLongValue(this, 351, false);
    }
    scrolling = new ScrollingView(this, true, true);
    canvas = new PictureCanvas(scrolling, nullptr, nullptr);
    scrolling->SetScrolledPane(canvas, true);
    SetContentPane(scrolling);
    canvas->Reset();
    canvas->UpdateImageSize(true);
    // The message carries the address of this local, which holds the canvas pointer, so it is
    // valid only during the call.
    intptr_t word = reinterpret_cast<intptr_t>(canvas);
    HandleMessage(canvas, kMessageMakeDefaultTarget, reinterpret_cast<intptr_t>(&word));
}

PictureEditorView::~PictureEditorView() {
    if (supervisor) supervisor->EditorViewClosing(this);
}

void PictureEditorView::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    DockingView::SetSize(newWidth, newHeight, redraw);
    if (canvas) canvas->UpdateImageSize(true);
}

bool PictureEditorView::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    switch (code) {
    case kCanvasBecameTargetMessage:
        // Commands follow whichever canvas last became the target.
        canvas = reinterpret_cast<PictureCanvas*>(argument);
        return true;
    case kCanvasChangedMessage:
    case kCanvasTextDoubleClickMessage:
    case kCanvasMayEditMessage:
    case kCanvasOpenedMessage:
    case kCanvasRefusedMessage:
        if (supervisor) supervisor->CanvasMessage(static_cast<PictureCanvas*>(sender), code, argument);
        return true;
    default: break;
    }
    Command* command = FindCommand(code);
    const int32_t value = command ? command->GetValueLong() : 0;
    // Codes above 900 name a tool directly, so 903 selects tool 3. Code 900 itself is left out
    // because it holds the current choice and is no button.
    if (code >= 900 && code <= 900 + kToolFillDropper && code != 900) {
        if (canvas) canvas->SetTool(int16_t(code - 900), true);
        return true;
    }
    switch (code) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        // The canvas handles each of these codes itself, so they do not come back to this view.
        if (canvas) canvas->HandleMessage(this, code, argument);
        return true;
    case 100:
        if (canvas) canvas->SetTool(int16_t(value), false);
        return true;
    case 200:
        if (canvas) {
            canvas->ZoomIn();
            canvas->Refresh(false);
        }
        return true;
    case 201:
        if (canvas) {
            canvas->ZoomOut();
            canvas->Refresh(false);
        }
        return true;
    case 202:
        if (canvas) {
            canvas->gridLines = int16_t(value);
            canvas->Refresh(false);
        }
        return true;
    case 301:
        // Sets the canvas's field alone, since the command already holds the new value.
        if (canvas) canvas->penColor = uint32_t(value);
        return true;
    case 302:
        if (canvas) canvas->fillColor = uint32_t(value);
        return true;
    case 306:
    case 360:
        if (canvas) canvas->FillSelection();
        return true;
    case 310: {
        DataObject* data = command ? command->GetValue() : nullptr;
        // A command without a value counts as zoom 0, which the range check turns away without a
        // repaint.
        const int32_t zoom = data ? value : 0;
        if (canvas && zoom >= 1 && zoom <= kMostSetZoom) {
            canvas->SetZoom(int16_t(zoom));
            canvas->Refresh(false);
        }
        return true;
    }
    case 330:
        if (canvas) canvas->penSize = value;
        // Passes the size on to command 350, so that both controls show the same number.
        if (Command* size = FindCommand(350)) size->SetLongValue(this, value, true);
        return true;
    case 350:
        if (canvas) canvas->penSize = value;
        return true;
    default: return DockingView::HandleMessage(sender, code, argument);
    }
}
