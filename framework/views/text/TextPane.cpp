/*
 * Runs an editable text field on a styled TextEdit record that the pane owns from constructor to
 * destructor. Keys, clicks, edit commands and SetText change the record and then ask for a
 * refresh, and DrawContent paints it through one world shared by the text panes. When a filter is
 * set, key presses, mouse clicks and value text go to it instead of straight to the pane's plain
 * methods. The record's rectangles are in window coordinates, so each change of place or size must
 * end in PlaceRectangles. The modified flag decides whether undo, which here reloads the stored
 * value, is offered.
 */
#include "framework/views/text/TextPane.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/Colors.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/View.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/CommandControls.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/text/EntryFilters.h"
#include "framework/views/text/TextPaneSupport.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/win32/FrameWindows.h"

#include <vector>

namespace {

// The world every text pane draws through.
SharedTextWorld& World() {
    // Built on the first call, then the same object for drawing and for TermTextPaneModule.
    static SharedTextWorld world;
    return world;
}

constexpr int32_t kEditFontRole = 5;

} // namespace

TextPane::TextPane(View* superview, const Shape* frame) : Pane(superview, frame) {
    cursorId = 1;
    if (!frame) SetSize(5, 5, false);
    GrafPtr window = GetWindow();
    PortContextSaver saver(window);
    MacString255 name;
    int16_t points = 8;
    uint8_t bold = 0, italic = 0;
    if (!GetAppearanceFont(nullptr, kEditFontRole, &name, &points, &bold, &italic)) {
        name.SetFromMacText("MS Sans Serif");
        points = 8;
    }
    // A length byte and up to 255 characters fill the 256 bytes exactly.
    uint8_t pascal[256]{};
    name.GetPascal(pascal, 255, kMacKind);
    int16_t font = 0;
    TbxGetFNum(pascal, &font);
    // The record's one run takes the current port's font, size and face:
    // the edit font for the moment of its making.
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    int16_t savedFont = port ? port->txFont : 0, savedSize = port ? port->txSize : 0;
    int16_t savedFace = port ? port->txFace : 0;
    if (port) {
        port->txFont = font;
        port->txSize = TextPaneFontSize(points);
        port->txFace = 0;
    }
    Rect r{0, 0, 0, 0};
    record = TbxTEStyleNew(&r, &r);
    // The port is restored before the record is tested, so a failed creation does not leave the
    // edit font in it.
    if (port) {
        port->txFont = savedFont;
        port->txSize = savedSize;
        port->txFace = savedFace;
    }
    if (!record) return;
    PlaceRectangles();
    // Outside a drawing call the record holds no port; RefreshRect lends it the window's and puts
    // the old value back.
    Record()->inPort = nullptr;
    TbxTESetSelect(0, 0, record);
    TbxTECalText(record);
    TbxTEDeactivate(record);
}

TextPane::~TextPane() {
    // Passing null frees the filter if the pane owns it.
    SetFilter(nullptr, false);
    if (record) TbxTEDispose(record);
}

TERec* TextPane::Record() const { return record ? TbxDerefAs<TERec>(record) : nullptr; }

// Fits the record to the pane's frame, building each Rect as top, left, bottom, right. Lines are
// recalculated only when the left, top or right edge changed; a new height alone leaves the line
// breaks as they are.
void TextPane::PlaceRectangles() {
    if (!record) return;
    TERec* r = Record();
    Rect frame{int16_t(y), int16_t(x), int16_t(y + height), int16_t(x + width)};
    bool moved = frame.left != r->destRect.left || frame.top != r->destRect.top || frame.right != r->destRect.right;
    // Must come before destRect is overwritten, since the shift is the difference between the old
    // and new corner: a pane going from x 10 to x 30 moves selRect by 20.
    TbxOffsetRect(&r->selRect, int16_t(frame.left - r->destRect.left), int16_t(frame.top - r->destRect.top));
    r->destRect = frame;
    r->viewRect = frame;
    if (moved) TbxTECalText(record);
}

int32_t TextPane::MoveTo(int32_t h, int32_t v, bool redraw) {
    int32_t answer = Pane::MoveTo(h, v, redraw);
    PlaceRectangles();
    return answer;
}

void TextPane::SetSize(int32_t newWidth, int32_t newHeight, bool) {
    // The base stores the new size first because PlaceRectangles reads it. The caller's redraw
    // wish is ignored, so a caller that needs a repaint must ask for one.
    Pane::SetSize(newWidth, newHeight, false);
    PlaceRectangles();
}

void TextPane::UpdateWindowOrigin(bool parentScrolls) {
    Pane::UpdateWindowOrigin(parentScrolls);
    PlaceRectangles();
}

void TextPane::DrawContent(GraphicsPort* port) {
    if (IsVisible()) DrawRecordThroughWorld(&World(), record, this, port, nullptr);
}

// Draws at once, straight into the window, only when drawNow is set and the record, the window and
// Guard() allow it; otherwise the base handles the request.
void TextPane::RefreshRect(int32_t h, int32_t v, int32_t w, int32_t ht, bool drawNow) {
    GrafPtr window = GetWindow();
    if (!drawNow || !record || !window || !Guard()) {
        Pane::RefreshRect(h, v, w, ht, drawNow);
        return;
    }
    PortContextSaver saver(window);
    // From pane to window coordinates: h 2, v 3, w 10, ht 4 in a pane at x 100, y 50 gives left
    // 102, top 53, right 112, bottom 57.
    Rect area{int16_t(v + y), int16_t(h + x), int16_t(v + y + ht), int16_t(h + x + w)};
    RGBColor savedBack{};
    TbxGetBackColor(&savedBack);
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    TbxRGBBackColor(&white);
    TbxEraseRect(&area);
    TERec* r = Record();
    GrafPtr savedPort = r->inPort;
    r->inPort = window;
    TbxTEUpdate(&area, record);
    // Record() is fetched again because a pointer taken from a handle may be stale after a toolbox
    // call.
    Record()->inPort = savedPort;
    TbxRGBBackColor(&savedBack);
    win32::RECT done{area.left, area.top, area.right, area.bottom};
    // Takes the area just drawn out of the window's pending update, so it is not painted a second
    // time.
    win32::ValidateRect(GetHwnd(), &done);
}

Pane* TextPane::Clone(View* newSuperview, GraphicsPort* port) {
    auto* copy = new TextPane(newSuperview);
    copy->CopyFrom(newSuperview, this, port);
    // Runs after CopyFrom so the rectangles match the frame the copy ends up with.
    copy->PlaceRectangles();
    return copy;
}

// --- Text ---

void TextPane::SetText(StringObject* string) {
    // Replaces the whole text and leaves the caret at the start. A null string, or one whose state
    // is not 0, leaves the pane empty. The modified flag is not touched; Revert clears it itself.
    if (!record) return;
    TbxTESetSelect(0, kTEMaxLength, record);
    TbxTEDelete(record);
    if (string && string->GetState(-1) == 0) {
        if (string->IsMac()) {
            void* chars = string->LockChars();
            TbxTEInsert(chars, string->GetLength(), record);
            string->UnlockChars();
        } else {
            // The buffer is larger than the character count, 112 bytes for 12 characters, and only
            // the n bytes the conversion reports are inserted.
            std::vector<uint8_t> bytes(size_t(string->GetLength()) + 100);
            int32_t n = string->CopyMacCharacters(bytes.data(), int32_t(bytes.size()));
            TbxTEInsert(bytes.data(), n, record);
        }
    }
    TbxTESetSelect(0, 0, record);
    Refresh(false);
}

void TextPane::GetText(StringObject* string) {
    TERec* r = Record();
    if (!r || r->teLength == 0) {
        string->SetEmpty(false);
        return;
    }
    string->SetFromChars(reinterpret_cast<const uint8_t*>(TbxDeref(r->hText)), 0, r->teLength, kMacKind);
}

void TextPane::SetValueText(StringObject* string) {
    if (filter) filter->SetText(this, string);
    else SetText(string);
}

void TextPane::GetValueText(StringObject* string) {
    if (filter) filter->GetText(this, string);
    else GetText(string);
}

void TextPane::SetFilter(CharFilter* newFilter, bool owned) {
    // Setting the same filter again keeps it alive and changes only who owns it.
    if (filter && ownsFilter && filter != newFilter) delete filter;
    filter = newFilter;
    ownsFilter = owned;
}

void TextPane::GetSelection(int32_t* start, int32_t* end) {
    TERec* r = Record();
    *start = r ? r->selStart : 0;
    *end = r ? r->selEnd : 0;
}

int32_t TextPane::GetSelectionStart() { return Record() ? Record()->selStart : 0; }

bool TextPane::SetSelection(int32_t start, int32_t end) {
    if (!record || !Guard()) return false;
    TbxTESetSelect(start, end, record);
    Refresh(false);
    return true;
}

void TextPane::SelectAll() { SetSelection(0, Record() ? Record()->teLength : 0); }

// Reloads the text from the command's value when the superview is a command control; otherwise the
// newly made string goes in as it is. The flag is cleared last, so it ends at 0 whatever a filter
// does while taking the text.
void TextPane::Revert() {
    MacString255 text;
    if (superview && superview->IsCommandControl()) {
        Command* command = static_cast<CommandControl*>(static_cast<Pane*>(superview))->GetCommand();
        if (command && command->GetValue()) command->GetValue()->GetText(&text, nullptr, -1);
    }
    SetValueText(&text);
    modified = 0;
}

void TextPane::SetJustification(int32_t kind) {
    // Kinds 0 to 2 are mapped below; other values pass through as toolbox alignment codes.
    int16_t just = int16_t(kind);
    if (kind == 0) just = kTEJustForceLeft;
    else if (kind == 1) just = kTEJustCenter;
    else if (kind == 2) just = kTEJustRight;
    TbxTESetAlignment(just, record);
    if (IsVisible()) Refresh(false);
}

// --- Keys and clicks ---

int32_t TextPane::HandleKeyDown(void* keyEvent) {
    auto* key = static_cast<KeyEvent*>(keyEvent);
    if (filter && key && Guard()) return filter->HandleKey(key, this);
    return HandleKeyPlain(key);
}

// Returns 0 when the key was used and 1 when the caller may use it, as for Tab, Return, Enter, the
// up and down arrows and Ctrl combinations.
int32_t TextPane::HandleKeyPlain(KeyEvent* key) {
    if (!record || !key || key->IsCtrlDown() || !Guard()) return 1;
    TERec* r = Record();
    int32_t s = r->selStart, e = r->selEnd;
    switch (key->keyCode) {
    case kKeyTab:
    case kKeyReturn:
    case kKeyUpArrow:
    case kKeyDownArrow:
    case kKeyEnter:
        return 1;
    case kKeyLeftArrow:
    case kKeyRightArrow:
        MoveHorizontally(record, key->keyCode == kKeyRightArrow, key->IsShiftDown(), &anchor, false);
        break;
    case kKeyDelete:
        if (s == e && e >= r->teLength) break;
        // Forward delete is a step right followed by a backspace: in "abc" with the caret at 1, it
        // moves to 2 and the backspace removes "b", leaving the caret at 1. With a selection, the
        // backspace alone removes it.
        if (s == e) TbxTESetSelect(s + 1, s + 1, record);
        anchor = 0;
        TbxTEKey(8, record);
        break;
    case kKeyBackspace:
        anchor = 0;
        TbxTEKey(8, record);
        break;
    default: {
        MacString255 typed;
        if (key->character != 0) typed.SetFromUnicodeChar(key->character);
        uint8_t bytes[8];
        int32_t n = typed.CopyMacCharacters(bytes, int32_t(sizeof bytes));
        int32_t count = 0;
        for (int32_t i = 0; i < n; ++i) {
            // Bytes outside the class are skipped. If none is left, or the key has no character,
            // the count stays 0 and the key is handed back with nothing changed.
            if (!IsCharOfClass(bytes[i], 0)) continue;
            anchor = 0;
            TbxTEKey(bytes[i], record);
            ++count;
        }
        if (count == 0) return 1;
        break;
    }
    }
    modified = 1;
    Refresh(false);
    return 0;
}

void TextPane::TrackClick(EventRecord* event) {
    if (!record || !Guard()) return;
    PortContextSaver saver(GetWindow());
    // Point takes the vertical value first; a click at x 4, y 6 in a pane at x 100, y 50 becomes v
    // 56, h 104.
    Point where{int16_t(event->y + y), int16_t(event->x + x)};
    TbxTEClick(where, event->shift != 0, record);
    Refresh(false);
}

bool TextPane::HandleMouseDown(EventRecord* event) {
    if (filter) filter->HandleClick(event, this);
    else TrackClick(event);
    return true;
}

// --- Edit commands ---

bool TextPane::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    // Codes outside 1 to 7, and all codes when there is no record, go to the base.
    if (code < 1 || code > 7 || !record) return Pane::HandleMessage(sender, code, argument);
    PortContextSaver saver(GetWindow());
    TERec* r = Record();
    switch (code) {
    case 1: Revert(); break;
    case 2: break;
    case 3:
        TbxTECut(record);
        modified = 1;
        break;
    case 4: TbxTECopy(record); break;
    case 5:
        TbxTEPaste(record);
        modified = 1;
        break;
    case 6:
        // Clear with nothing selected empties the whole field.
        if (r->selStart == r->selEnd) TbxTESetSelect(0, kTEMaxLength, record);
        TbxTEDelete(record);
        modified = 1;
        break;
    case 7: TbxTESetSelect(0, kTEMaxLength, record); break;
    default: break;
    }
    Refresh(false);
    return true;
}

// Undo is bit 0, so a modified pane adds 1: copy (8) and select all (64) make 72, or 73 with undo.
// The sum relies on EditCommandBits leaving bit 0 clear.
int32_t TextPane::GetEditCommandFlags() { return record ? EditCommandBits(Record()) + (modified ? 1 : 0) : 0; }

bool TextPane::AcceptsClipboardType(uint32_t type) { return type == MakeFourCharCode("TEXT"); }

// --- Target and activation ---

bool TextPane::BecomeTarget() {
    if (record && IsVisible()) TbxTEActivate(record);
    return Pane::BecomeTarget();
}

bool TextPane::ResignTarget(Pane* next) {
    if (record && Guard()) TbxTEDeactivate(record);
    return Pane::ResignTarget(next);
}

void TextPane::WindowTargetChanged(bool active) {
    if (!record || !Guard()) return;
    if (active) TbxTEActivate(record);
    else TbxTEDeactivate(record);
}

void TextPane::Idle(bool) {
    if (!record || !Guard()) return;
    // The caret state is compared around the idle call so that a repaint is asked for only when
    // the caret has blinked, not on each idle pass.
    uint8_t shown = Record()->caretState;
    TbxTEIdle(record);
    if (Record()->caretState != shown) Refresh(false);
}

// Meant for shutdown, once no text pane will draw again, since they all share this world.
void TermTextPaneModule() { DisposeTextWorld(&World()); }
