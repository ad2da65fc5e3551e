/*
 * Keeps a styled TextEdit record in step with a scrolling pane and feeds it keys, clicks and edit
 * commands. The record's rectangles are derived from the pane's position, size and scroll offset,
 * so changes to those lead to PlaceRectangles, which wraps the text again when needed. Drawing
 * goes through an offscreen world shared between panes, while the record itself starts out without
 * a port. Edits are enclosed in BeginChange and EndChange, which save the earlier text and styles,
 * and Undo swaps that saved state with the current one. After an edit the image height is measured
 * again so that scrolling matches the text.
 */
#include "framework/views/text/TextEditPane.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/View.h"
#include "framework/views/scrolling/ScrollBar.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/looks/Appearance.h"
#include "framework/views/text/EditField.h"
#include "framework/views/text/TextPane.h"
#include "framework/views/text/TextPaneSupport.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Worlds.h"
#include "platform/win32/Gdi.h"

#include <algorithm>
#include <cstring>

namespace {

// What all TextEdit panes share: the offscreen world they draw through and
// the pane whose click is being tracked (only for the length of
// TbxTEClick).
struct TextPaneGlobals {
    SharedTextWorld world;
    TextEditPane* clicking = nullptr;
};

// Built on the first call, so it does not depend on the order in which global objects are
// constructed.
TextPaneGlobals& Globals() {
    static TextPaneGlobals globals;
    return globals;
}

// The largest 16-bit coordinate, used as the bottom of the destination rectangle so that the text
// has no lower limit of its own.
constexpr int16_t kFarBottom = 32767;
constexpr int32_t kBackgroundColorIndex = 27;
// The framework's context menu of a text field.
constexpr int16_t kTextContextMenuId = 540;

// The runs of start to end (the record's selection moved there for the
// call and put back).
Handle StylesOf(TEHandle te, int32_t start, int32_t end) {
    TERec* r = TbxDerefAs<TERec>(te);
    int16_t s = r->selStart, e = r->selEnd;
    // The fields are written directly, so the visible selection is not touched through TextEdit.
    // In a text of 100 characters, 40 to 500 becomes 40 to 100, and the end cannot fall before the
    // start.
    r->selStart = int16_t(std::clamp<int32_t>(start, 0, r->teLength));
    r->selEnd = int16_t(std::clamp<int32_t>(end, r->selStart, r->teLength));
    Handle styles = TbxGetStylScrap(te);
    // The call may allocate memory and move the record's block, so the pointer is fetched again
    // before the selection is put back.
    r = TbxDerefAs<TERec>(te);
    r->selStart = s;
    r->selEnd = e;
    return styles;
}

// A copy of the record's text, exactly its length.
Handle CopyText(TEHandle te) {
    Handle copy = TbxDerefAs<TERec>(te)->hText;
    // Replaces the local handle with a duplicate; the record keeps its own text handle.
    if (TbxHandToHand(&copy) != noErr) return 0;
    // The record's text block may be larger than the text. Undo takes the text length from the
    // size of this handle, so the excess has to go.
    TbxSetHandleSize(copy, TbxDerefAs<TERec>(te)->teLength);
    return copy;
}

// Clearing the handle makes a second call harmless and marks the slot as empty for CanUndo and
// BeginChange.
void Dispose(Handle* h) {
    if (*h) TbxDisposeHandle(*h);
    *h = 0;
}

} // namespace

// The click loop: the record calls it while the button stays down. Inside
// the view the selection just follows the pointer; outside it, the text
// scrolls towards the pointer where the owner shows a bar for that axis.
bool TrackTextClick(TEHandle) {
    TextEditPane* pane = Globals().clicking;
    // A true answer lets TextEdit go on tracking the click, whether or not anything was scrolled.
    if (!pane) return true;
    Point mouse{0, 0};
    TbxGetMouse(&mouse);
    pane->AutoScroll(mouse);
    return true;
}

TextEditPane::TextEditPane(View* superview, EditField* field, const Shape* frame)
    : Scroller(superview, frame), owner(field) {
    Rect r{0, 0, 0, 0};
    GrafPtr window = GetWindow();
    PortContextSaver port(window);
    if (window) {
        int32_t color = 0xFFFFFF;
        if (Appearance* look = GetAppearance(GetEffectiveAppearanceIndex())) {
            int32_t c = look->GetColor(kBackgroundColorIndex);
            // A negative colour from the appearance means there is none to use, and white stays.
            if (c >= 0) color = c;
        }
        background = ColorRefToRGB(color);
        cursorId = 1;
    }
    record = TbxTEStyleNew(&r, &r);
    // The pane then lives on without a record, which is why its entry points test for one.
    if (!record) return;
    PlaceRectangles();
    // Cleared before the calls below, so that they have no port to draw in; the text appears
    // through DrawContent.
    Record()->inPort = nullptr;
    TbxTECalText(record);
    TbxTESetSelect(0, 0, record);
    TbxTEDeactivate(record);
}

// The pointer holds only until a call that may move memory, so callers fetch it again after
// TextEdit calls.
TERec* TextEditPane::Record() const { return record ? TbxDerefAs<TERec>(record) : nullptr; }

TextEditPane::~TextEditPane() {
    // The click loop finds its pane through this pointer and must not reach one that is gone.
    if (Globals().clicking == this) Globals().clicking = nullptr;
    if (record) TbxTEDispose(record);
    for (Handle* h : {&undoText, &undoStyles, &pendingText, &pendingStyles}) Dispose(h);
}

void TextEditPane::PlaceRectangles() {
    if (!record) return;
    TERec* r = Record();
    // The view lies one pixel inside the pane, and the text is shifted against it by the scroll.
    // With y 10, height 100 and scrollY 30, the view runs from 11 to 109 and the text starts at
    // -19.
    Rect view{int16_t(y + 1), int16_t(x + 1), int16_t(y + height - 1), int16_t(x + width - 1)};
    Rect dest{int16_t(view.top - scrollY), int16_t(view.left - scrollX), kFarBottom, int16_t(view.right - scrollX)};
    bool rewrap = dest.left != r->destRect.left || dest.right != r->destRect.right || dest.top != r->destRect.top;
    // The shift is measured against the old destination rectangle, so it must be taken before that
    // is overwritten. The selection rectangle moves by the same amount and stays with its text.
    int16_t dh = int16_t(dest.left - r->destRect.left), dv = int16_t(dest.top - r->destRect.top);
    TbxOffsetRect(&r->selRect, dh, dv);
    r->viewRect = view;
    r->destRect = dest;
    if (rewrap) TbxTECalText(record);
}

int32_t TextEditPane::MoveTo(int32_t h, int32_t v, bool redraw) {
    // The base class is told not to redraw, because the record still stands at the old place until
    // PlaceRectangles has run.
    int32_t answer = Scroller::MoveTo(h, v, false);
    PlaceRectangles();
    if (redraw) Refresh(false);
    return answer;
}

void TextEditPane::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    if (newWidth == width && newHeight == height) return;
    Scroller::SetSize(newWidth, newHeight, false);
    PlaceRectangles();
    // A new width changes the wrapping and with it the number of lines, so the image is measured
    // after the rectangles are placed.
    AdjustImageSize(redraw);
}

void TextEditPane::UpdateWindowOrigin(bool parentScrolls) {
    Scroller::UpdateWindowOrigin(parentScrolls);
    PlaceRectangles();
}

// All three rectangles move together, so the width of the text is unchanged and no new wrapping is
// needed.
void TextEditPane::MoveRecord(int16_t dh, int16_t dv) {
    TERec* r = Record();
    TbxOffsetRect(&r->destRect, dh, dv);
    TbxOffsetRect(&r->viewRect, dh, dv);
    TbxOffsetRect(&r->selRect, dh, dv);
}

void TextEditPane::SetModifiedOwner() {
    if (owner) owner->SetModified(true);
}

// Needs a record; callers test for one first.
void TextEditPane::Select(int32_t start, int32_t end) { TbxTESetSelect(start, end, record); }

// --- Drawing ---

void TextEditPane::DrawContent(GraphicsPort* port) {
    if (!record || !IsVisible() || width <= 0 || height <= 0) return;
    TERec* r = Record();
    // The view is two pixels smaller than the pane in each direction. Any other difference means
    // the size changed after the rectangles were last placed.
    if (r->viewRect.right - r->viewRect.left != width - 2 || r->viewRect.bottom - r->viewRect.top != height - 2)
        PlaceRectangles();
    // The record already stands where the scroll puts the text: take back
    // the origin shift the scroller gave the port.
    port->OffsetOrigin(scrollX, scrollY);
    DrawRecordThroughWorld(&Globals().world, record, this, port, &background);
    port->RestoreOrigin();
}

// --- Keys ---

int32_t TextEditPane::HandleShiftVertical(bool up) {
    // A set verticalAnchor means that the end of the selection stays fixed and its start moves;
    // otherwise the start stays fixed and the end moves. Keys 30 and 31 are TextEdit's up and down
    // arrows, which leave a plain caret, so the selection is rebuilt around the fixed end each
    // time.
    TERec* r = Record();
    int32_t s = r->selStart, e = r->selEnd;
    auto caret = [&] { return int32_t(Record()->selStart); };
    if (up) {
        if (verticalAnchor) {
            TbxTEKey(30, record);
            Select(caret(), e);
            return 0;
        }
        if (s == e) verticalAnchor = 1;
        Select(e, e);
        TbxTEKey(30, record);
        int32_t c = caret();
        Select(0, 0);
        Refresh(true);
        // From 10 to 50, a caret that moves up to 30 shrinks the selection to 10 to 30. From 10 to
        // 20, a caret that lands on 3 has passed the fixed start, so the selection becomes 3 to 10
        // and the anchor changes over.
        if (c > s) {
            Select(s, c);
        } else {
            verticalAnchor = 1;
            Select(c, s);
        }
        return 0;
    }
    if (verticalAnchor) {
        TbxTEKey(31, record);
        int32_t c = caret();
        // The reverse crossing: with 10 to 20 fixed at 20, a caret that lands on 35 gives 20 to 35
        // and clears the anchor, while one on 15 gives 15 to 20.
        if (c > e) {
            verticalAnchor = 0;
            Select(e, c);
        } else {
            Select(c, e);
        }
        return 0;
    }
    Select(e, e);
    TbxTEKey(31, record);
    int32_t c = caret();
    Select(0, 0);
    Refresh(true);
    Select(s, c);
    return 0;
}

int32_t TextEditPane::HandleKeyDown(void* keyEvent) {
    auto* key = static_cast<KeyEvent*>(keyEvent);
    // An answer of 1 means the key was not taken and 0 that it was. Ctrl combinations are left to
    // others.
    if (!record || !key || !isTarget || !IsVisible() || key->IsCtrlDown()) return 1;
    bool shift = key->IsShiftDown();
    TERec* r = Record();
    int32_t s = r->selStart, e = r->selEnd;
    switch (key->keyCode) {
    case kKeyPageUp:
    case kKeyPageDown:
        HandleScrollKey(key);
        break;
    case kKeyLeftArrow:
    case kKeyRightArrow:
        MoveHorizontally(record, key->keyCode == kKeyRightArrow, shift, &horizontalAnchor, verticalAnchor != 0);
        break;
    case kKeyUpArrow:
    case kKeyDownArrow:
        if (shift) {
            HandleShiftVertical(key->keyCode == kKeyUpArrow);
        } else {
            TbxTEKey(key->keyCode == kKeyUpArrow ? 30 : 31, record);
            verticalAnchor = 0;
        }
        break;
    case kKeyBackspace:
        horizontalAnchor = verticalAnchor = 0;
        SetModifiedOwner();
        BeginChange(false);
        TbxTEKey(8, record);
        EndChange(true);
        break;
    case kKeyDelete:
        horizontalAnchor = verticalAnchor = 0;
        SetModifiedOwner();
        // With only a caret, the character after it is selected first, so at 5 the range is 5 to
        // 6. This precedes BeginChange, so undo selects the restored character.
        if (s == e) Select(s, s + 1);
        BeginChange(false);
        TbxTEDelete(record);
        EndChange(true);
        break;
    default: {
        // A selected character makes room for the typed one: a full text of 32700 refuses a key at
        // a bare caret but accepts it over a selection.
        if (GetRemainingLength() + 1 > kTextFieldLimit) return 1;
        BeginChange(false);
        MacString255 typed;
        // A character in the event takes precedence; Tab and Return are recognised by key code
        // only when it has none.
        if (key->character != 0) typed.SetFromUnicodeChar(key->character);
        else if (key->keyCode == kKeyTab) typed.SetFromChar(9, kMacKind);
        else if (key->keyCode == kKeyReturn) typed.SetFromChar(13, kMacKind);
        uint8_t bytes[8];
        int32_t n = typed.CopyMacCharacters(bytes, int32_t(sizeof bytes));
        int32_t count = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (!IsCharOfClass(bytes[i], 0)) continue;
            SetModifiedOwner();
            horizontalAnchor = verticalAnchor = 0;
            TbxTEKey(bytes[i], record);
            ++count;
        }
        // The snapshot is taken before it is known whether a byte will be accepted. If none was,
        // it is dropped and the earlier saved text and styles stay in place.
        EndChange(count > 0);
        if (count == 0) {
            TbxSysBeep(1);
            return 1;
        }
        break;
    }
    }
    AdjustImageSize(true);
    ShowSelection();
    return 0;
}

// --- Edit commands ---

bool TextEditPane::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    // Without a record, even the edit commands go to the base class.
    if (code < kEditUndo || code > kEditSelectAll || !record) return Scroller::HandleMessage(sender, code, argument);
    PortContextSaver port(GetWindow());
    TERec* r = Record();
    int32_t s = r->selStart, e = r->selEnd;
    switch (code) {
    case kEditUndo:
    case kEditRedo:
        // Serves both commands, since a second call swaps the states back.
        Undo();
        SetModifiedOwner();
        AdjustImageSize(true);
        break;
    case kEditCut:
        BeginChange(false);
        TbxTECut(record);
        EndChange(true);
        AdjustImageSize(false);
        SetModifiedOwner();
        break;
    case kEditCopy:
        BeginChange(false);
        TbxTECopy(record);
        EndChange(true);
        break;
    case kEditPaste: {
        int32_t offset = 0;
        // Without a handle the call only measures the clipboard's text, and a negative answer
        // means there is none. Testing the length before BeginChange leaves the undo entry alone
        // when the paste is refused.
        int32_t length = TbxGetScrap(0, MakeFourCharCode("TEXT"), &offset);
        if (length < 0 || int64_t(length) + GetRemainingLength() > kTextFieldLimit) break;
        BeginChange(false);
        TbxTEStylePaste(record);
        EndChange(true);
        // Pasted styles can change line heights, which AdjustImageSize is about to read.
        TbxTECalText(record);
        AdjustImageSize(false);
        SetModifiedOwner();
        break;
    }
    case kEditClear:
        horizontalAnchor = verticalAnchor = 0;
        // With only a caret, Clear removes the following character, as the Delete key does.
        if (s == e) Select(s, s + 1);
        BeginChange(false);
        TbxTEDelete(record);
        EndChange(true);
        AdjustImageSize(false);
        SetModifiedOwner();
        break;
    case kEditSelectAll:
        Select(0, kTEMaxLength);
        Refresh(false);
        break;
    default:
        break;
    }
    return true;
}

int32_t TextEditPane::GetEditCommandFlags() {
    if (!record) return 0;
    return EditCommandBits(Record()) + (CanUndo() ? 3 : 0);
}

bool TextEditPane::AcceptsClipboardType(uint32_t type) { return type == MakeFourCharCode("TEXT"); }

// --- Mouse ---

bool TextEditPane::HandleMouseDown(EventRecord* event) {
    if (!record || !IsVisible() || !CanBecomeTarget()) return true;
    if (!isTarget && !RequestTarget()) return true;
    PortContextSaver port(GetWindow());
    TextPaneGlobals& g = Globals();
    // The click loop receives only the record, so the pane has to be left where the loop can find
    // it for the length of TbxTEClick.
    g.clicking = this;
    TbxTESetClickLoop(TrackTextClick, record);
    // The record follows the pointer in the port's local coordinates, which
    // may sit apart from the window's (a frame, a moved origin): the record
    // is moved into them for the tracking, from where the press fell.
    Point where{int16_t(event->y - scrollY + y), int16_t(event->x - scrollX + x)};
    Point mouse = where;
    TbxGetMouse(&mouse);
    // A press at 40, 50 in the record's coordinates that the port reports at 45, 62 moves the
    // record by 5 and 12, so both agree on the character under the pointer.
    int16_t dh = int16_t(mouse.h - where.h), dv = int16_t(mouse.v - where.v);
    MoveRecord(dh, dv);
    TbxTEClick(mouse, event->shift != 0, record);
    MoveRecord(int16_t(-dh), int16_t(-dv));
    TbxTESetClickLoop(nullptr, record);
    g.clicking = nullptr;
    Refresh(false);
    return true;
}

// The selection's font state goes to the font commands first, so the
// menu's font items show it.
bool TextEditPane::HandleContextMouseDown(EventRecord* event) {
    if (!owner || !CanBecomeTarget()) return true;
    owner->PublishFontState();
    if (ResourceFile* framework = GetAppResourceFile())
        PopUpMenu(framework, kTextContextMenuId, event->x, event->y, 0);
    return true;
}

// Decides which axes may scroll during a click, and whether the image is wider than the pane.
bool TextEditPane::OwnerShowsBar(bool horizontal) {
    if (!owner) return false;
    ScrollBar* bar = horizontal ? owner->GetHorizontalScrollBar() : owner->GetVerticalScrollBar();
    return bar && bar->IsVisible();
}

bool TextEditPane::AutoScroll(Point mouse) {
    if (!record) return false;
    const Rect view = Record()->viewRect;
    int32_t dh = 0, dv = 0;
    if (OwnerShowsBar(false)) {
        // Scrolls down only while text remains below: with an image of 500 in a pane of 200, as
        // long as scrollY is under 300.
        if (mouse.v > view.bottom && scrollY < imageHeight - height) dv = GetLineStep(false);
        else if (mouse.v < view.top && scrollY > 0) dv = -GetLineStep(true);
    }
    if (OwnerShowsBar(true)) {
        if (mouse.h > view.right) dh = GetHorizontalLineStep(false);
        else if (mouse.h < view.left) dh = -GetHorizontalLineStep(true);
    }
    if (dh == 0 && dv == 0) return false;
    if (dv != 0) {
        TERec* r = Record();
        TbxTESetSelect(r->selStart, r->selStart, record);
    }
    ScrollBy(dh, dv);
    if (owner) owner->Refresh(true);
    return true;
}

int32_t TextEditPane::GetLineStep(bool up) {
    TERec* r = Record();
    // The probe lies five pixels outside the view's top edge when going up and five inside it when
    // going down, so the step is taken from the line near that edge.
    Point at{int16_t(up ? r->viewRect.top - 5 : r->viewRect.top + 5), r->viewRect.left};
    int16_t offset = TbxTEGetOffset(at, record);
    r = Record();
    for (int32_t line = 0; line < r->nLines; ++line)
        if (r->lineStarts[line] >= offset) return TbxTEGetHeight(line + 1, line + 1, record);
    return 20;
}

// --- Scrolling ---

void TextEditPane::ScrollTo(int32_t h, int32_t v, bool notify, bool arg) {
    // The position is limited to what the image leaves over: an image of 500 in a pane of 200
    // turns 400 into 300, and an image smaller than the pane gives 0.
    Scroller::ScrollTo(std::min(h, std::max(0, imageWidth - width)), std::min(v, std::max(0, imageHeight - height)),
                       notify, arg);
    PlaceRectangles();
}

void TextEditPane::SetImageSize(int32_t newWidth, int32_t newHeight, bool remember, bool notify) {
    Scroller::SetImageSize(newWidth, newHeight, remember, notify);
    // A smaller image may leave the old position past its end. At scrollY 300 in a pane of 200,
    // shrinking the image to 400 brings the position back to 200.
    ScrollTo(scrollX, scrollY, false, false);
}

void TextEditPane::ScrollBy(int32_t dh, int32_t dv) {
    // Inside its field the pane lets the field do the scrolling; on its own it scrolls itself.
    if (owner && owner == superview) {
        owner->ScrollBy(dh, dv, true);
        return;
    }
    ScrollTo(scrollX + dh, scrollY + dv);
    Refresh(false);
}

void TextEditPane::ShowSelection() {
    if (!record) return;
    TERec* r = Record();
    int16_t left = r->destRect.left, top = r->destRect.top;
    // TextEdit scrolls to the selection only while automatic scrolling is on. It is switched off
    // again so that other calls do not move the record without the scroller knowing.
    TbxTEAutoView(true, record);
    TbxTESelView(record);
    TbxTEAutoView(false, record);
    r = Record();
    // The text moves against the scroll: a top that went from 11 to -19 means the scroll position
    // grows by 30.
    if (r->destRect.left != left || r->destRect.top != top) {
        // The record scrolled itself; the scroller takes the same amount
        // and the owner's bars follow.
        OffsetScrollPosition(left - r->destRect.left, top - r->destRect.top);
        if (owner && owner == superview) owner->HandleMessage(this, -983, false);
    }
}

// The record's lines are current here: the engine re-wraps on every edit
// and the pane on every change of its rectangles.
void TextEditPane::AdjustImageSize(bool refresh) {
    if (!record) return;
    TERec* r = Record();
    // An empty text still counts as one line.
    int32_t lines = std::max<int32_t>(r->nLines, 1);
    int32_t h = TbxTEGetHeight(lines, 1, record) + 2;
    // Three lines of 12 need 38 with the two border pixels, but a pane of 100 keeps the image at
    // 100. The lower bound is itself held to 32767, because std::clamp requires it not to exceed
    // the upper one.
    h = std::clamp(h, std::min(height, 32767), 32767);
    // With a horizontal bar the image takes the full 16-bit width; without one it is as wide as
    // the pane, which leaves nothing to scroll sideways.
    int32_t w = OwnerShowsBar(true) ? 32767 : width;
    if (w != imageWidth || h != imageHeight) SetImageSize(w, h, true, false);
    if (IsVisible()) Refresh(refresh);
}

void TextEditPane::SetBackgroundColor(int32_t color) { background = ColorRefToRGB(color); }

// --- Target and activation ---

bool TextEditPane::BecomeTarget() {
    if (record && IsVisible()) TbxTEActivate(record);
    return Scroller::BecomeTarget();
}

bool TextEditPane::ResignTarget(Pane* next) {
    // The test asks whether the pane is the target, so it comes before the base class handles the
    // resignation.
    if (record && IsTargetAndShown()) TbxTEDeactivate(record);
    return Scroller::ResignTarget(next);
}

void TextEditPane::WindowTargetChanged(bool active) {
    if (!record || !IsTargetAndShown()) return;
    if (active) {
        // Puts back the range saved at the last deactivation, so this call relies on a matching
        // earlier one with active false.
        Select(inactiveStart, inactiveEnd);
        TbxTEActivate(record);
    } else {
        TbxTEDeactivate(record);
        inactiveStart = Record()->selStart;
        inactiveEnd = Record()->selEnd;
    }
}

void TextEditPane::Idle(bool) {
    if (!record || !IsTargetAndShown()) return;
    // TextEdit blinks the caret by changing this state. Comparing it before and after limits the
    // redraw to the calls in which the caret really changed.
    uint8_t shown = Record()->caretState;
    TbxTEIdle(record);
    if (Record()->caretState != shown) Refresh(false);
}

// --- Lengths ---

int32_t TextEditPane::GetTextLength(bool whole) {
    if (!record) return 0;
    TERec* r = Record();
    return whole ? r->teLength : r->selEnd - r->selStart;
}

// The length the text would have with its selection removed: 100 characters with 20 selected give
// 80. The limit checks add the incoming text to this.
int32_t TextEditPane::GetRemainingLength() {
    if (!record) return 0;
    TERec* r = Record();
    return r->teLength - (r->selEnd - r->selStart);
}

// --- Undo ---

bool TextEditPane::CanUndo() { return undoStyles && (undoText || styleOnly); }

// Only the outermost call takes a snapshot, and its argument decides the kind for the whole nest.
// An outer bracket must therefore pass false if anything inside it changes text. Each call needs
// its EndChange, with undoEnabled unchanged between them.
bool TextEditPane::BeginChange(bool styleOnlyChange) {
    if (!undoEnabled || !record) return false;
    if (nesting == 0) {
        TERec* r = Record();
        pendingStart = r->selStart;
        pendingEnd = r->selEnd;
        Dispose(&pendingStyles);
        Dispose(&pendingText);
        if (styleOnlyChange) {
            // A style change saves only the styles of the selection, which Undo later puts back
            // over the same range.
            pendingStyles = TbxGetStylScrap(record);
        } else {
            pendingStyles = StylesOf(record, 0, kTEMaxLength);
            pendingText = CopyText(record);
        }
        styleOnly = styleOnlyChange;
    }
    ++nesting;
    return pendingStyles && (styleOnly || pendingText);
}

void TextEditPane::EndChange(bool commit) {
    if (!undoEnabled || nesting <= 0) return;
    // Inner calls only lower the count, so their commit argument has no effect.
    if (nesting == 1) {
        if (commit) {
            if (!styleOnly) {
                Dispose(&undoText);
                undoText = pendingText;
                // Ownership passes to the undo slot; without the clearing, the next BeginChange
                // would release a handle still in use there.
                pendingText = 0;
            }
            Dispose(&undoStyles);
            undoStyles = pendingStyles;
            pendingStyles = 0;
            undoStart = pendingStart;
            undoEnd = pendingEnd;
        } else {
            Dispose(&pendingText);
            Dispose(&pendingStyles);
        }
    }
    // A new change ends any redo, so the next Undo goes back and not forward.
    undone = 0;
    --nesting;
}

void TextEditPane::ClearUndo() {
    Dispose(&undoStyles);
    Dispose(&undoText);
}

// Applies a whole-range style scrap to start..end of the record.
void TextEditPane::ReplaceStyles(int32_t start, int32_t end, Handle scrap) {
    if (scrap) TbxTEApplyStyleScrap(start, end, scrap, false, record);
}

void TextEditPane::Undo() {
    if (!record || !CanUndo()) return;
    TERec* r = Record();
    int32_t currentStart = r->selStart, currentEnd = r->selEnd;
    if (styleOnly) {
        // The current styles are read before they are overwritten, and become the entry for the
        // next call.
        Handle taken = StylesOf(record, undoStart, undoEnd);
        ReplaceStyles(undoStart, undoEnd, undoStyles);
        Dispose(&undoStyles);
        undoStyles = taken;
    } else {
        Handle styles = StylesOf(record, 0, kTEMaxLength);
        Handle text = CopyText(record);
        // Both copies are needed for the way back. If either fails, the record and the undo entry
        // are left as they were.
        if (!styles || !text) {
            Dispose(&styles);
            Dispose(&text);
            return;
        }
        // TextEdit reads through a bare pointer here, so the block must not move during the call.
        TbxLockHandle(undoText);
        TbxTESetText(TbxDeref(undoText), TbxGetHandleSize(undoText), record);
        TbxUnlockHandle(undoText);
        // Styles follow the text because their ranges refer to its characters.
        ReplaceStyles(0, kTEMaxLength, undoStyles);
        Dispose(&undoText);
        Dispose(&undoStyles);
        undoText = text;
        undoStyles = styles;
    }
    // Alternates between undo and redo. Typing one character at 5 leaves the caret at 6: the first
    // call selects 5 and keeps 6 in the pending fields, and the second returns to 6.
    undone = !undone;
    if (undone) {
        Select(undoStart, undoEnd);
        pendingStart = currentStart;
        pendingEnd = currentEnd;
    } else {
        Select(pendingStart, pendingEnd);
    }
}

// Red is in the lowest byte, then green and blue. Multiplying by 257 repeats the byte in both
// halves, so 0xFF becomes 0xFFFF and 0x80 becomes 0x8080, which covers the full 16-bit range.
RGBColor ColorRefToRGB(int32_t color) {
    return RGBColor{uint16_t((color & 0xFF) * 257), uint16_t(((color >> 8) & 0xFF) * 257),
                    uint16_t(((color >> 16) & 0xFF) * 257)};
}

// --- The module ---

void InitTextFieldModule() {}

void TermTextFieldModule() {
    // The world belongs to the module and not to a single pane, so it is released here and not in
    // a pane's destructor.
    DisposeTextWorld(&Globals().world);
    Globals().clicking = nullptr;
    TermTextPaneModule();
}
