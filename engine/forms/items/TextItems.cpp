/*
 * Implements the static and the editable text items of a dialog. A static item holds a
 * length-prefixed string in a handle and resizes its bounds whenever the text is set, while an
 * editable one leaves its text, selection and text drawing to a TextEdit record. That record
 * exists once Create has succeeded, and the methods that need it test for it first. Focus and
 * activation switch the record on and off, and keys, clicks, drops and edit commands are turned
 * into TextEdit calls.
 */
#include "engine/forms/items/DialogItems.h"
#include "engine/forms/items/ItemDrawing.h"

#include "engine/util/Drawing.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cstring>

namespace {
// Makes the owner's window the current port for the saver's lifetime.
class OwnerPort {
public:
    explicit OwnerPort(WindowPtr window) {
        TbxGetPort(&saved);
        // With no window the current port stays as it is, and the destructor sets that same port
        // again.
        if (window) TbxSetPort(window);
    }
    ~OwnerPort() { TbxSetPort(saved); }

private:
    GrafPtr saved = nullptr;
};
} // namespace

// --- StaticTextItem ---

StaticTextItem::StaticTextItem() {
    typeCode = MakeFourCharCode("sTxt");
    GetLookBackgroundColor(&backColor);
}

StaticTextItem::~StaticTextItem() {
    if (text) TbxDisposeHandle(text);
}

bool StaticTextItem::Create(const uint8_t* data, const ItemStyle*) {
    // Room for one length byte and 255 characters, the most SetText can copy. The length is
    // cleared first because SetText returns early on null data.
    text = NewHandleChecked(256);
    if (!text) return false;
    TbxDeref(text)[0] = 0;
    SetText(data);
    return true;
}

void StaticTextItem::SetText(const uint8_t* data) {
    if (!data || !text) return;
    std::memcpy(TbxDeref(text), data, size_t(data[0]) + 1);
    FitToText();
}

// Keeps the top left corner and moves the other two edges. With ascent 9, descent 3 and a string
// 40 wide, an item at top 10, left 20 gets bottom 22 and right 65. The font must be set before
// measuring, as both measurements depend on the port.
void StaticTextItem::FitToText() {
    if (!text) return;
    OwnerPort port(GetWindow());
    PortState state;
    SavePortState(&state);
    TbxTextFont(font);
    TbxTextSize(size);
    TbxTextFace(face);
    FontInfo info{};
    TbxGetFontInfo(&info);
    uint8_t copy[256];
    std::memcpy(copy, TbxDeref(text), size_t(TbxDeref(text)[0]) + 1);
    bounds.bottom = int16_t(bounds.top + info.ascent + info.descent);
    bounds.right = int16_t(bounds.left + TbxStringWidth(copy) + 5);
    RestorePortState(&state);
}

void StaticTextItem::DrawContent() {
    if (!text) return;
    PortState state;
    SavePortState(&state);
    TbxPenNormal();
    TbxRGBBackColor(&backColor);
    TbxRGBForeColor(&textColor);
    TbxEraseRect(&bounds);
    TbxTextFont(font);
    TbxTextSize(size);
    TbxTextFace(face);
    TbxTextMode(1);
    // The string pointer is used across the drawing call, so the block must not move. Restoring
    // the saved state, rather than unlocking, keeps a handle locked that was locked before.
    uint8_t handleState = TbxHGetState(text);
    TbxLockHandle(text);
    const uint8_t* string = reinterpret_cast<const uint8_t*>(TbxDeref(text));
    DrawTextInBox(string + 1, string[0], &bounds, justification);
    TbxHSetState(text, handleState);
    RestorePortState(&state);
}

// --- EditTextItem ---

EditTextItem::EditTextItem() {
    typeCode = MakeFourCharCode("Edit");
    acceptsFocus = 1;
    frameKind = kLookFrame;
}

EditTextItem::~EditTextItem() {
    // The dialog must not keep a target pointer to a deleted item.
    if (owner && owner->target == this) owner->target = nullptr;
    if (textEdit) TbxTEDispose(textEdit);
}

bool EditTextItem::Create(const uint8_t*, const ItemStyle* style) {
    face = 0;
    OwnerPort port(GetWindow());
    FontInfo info{};
    {
        PortState state;
        SavePortState(&state);
        TbxTextFont(font);
        TbxTextSize(size);
        TbxTextFace(face);
        TbxGetFontInfo(&info);
        RestorePortState(&state);
    }
    // At least 1, since the height is divided by it below. With a line height of 13, a field 40
    // high holds 3 lines and becomes 39 high; one 10 high gets 1 line and grows to 13.
    int16_t lineHeight = int16_t(std::max(1, info.ascent + info.descent + info.leading));
    // The field shows whole lines: its height is rounded down to a whole
    // number of lines, never below one line.
    int32_t lines = std::max(1, (bounds.bottom - bounds.top) / lineHeight);
    bounds.bottom = int16_t(bounds.top + lines * lineHeight);
    textEdit = TbxTENew(&bounds, &bounds);
    if (!textEdit) return false;
    TERec* record = TbxDerefAs<TERec>(textEdit);
    // A negative crOnly breaks lines at returns only, without wrapping at the right edge.
    record->crOnly = -1;
    record->txFont = font;
    record->txFace = face;
    record->txSize = size;
    record->just = justification;
    record->lineHeight = lineHeight;
    record->fontAscent = info.ascent;
    // The font fields were written directly into the record, so the line starts have to be
    // computed again.
    TbxTECalText(textEdit);
    if (style) {
        maximumLength = style->maximumLength;
        editValue1 = style->editValue1;
        editValue2 = style->editValue2;
    }
    return true;
}

void EditTextItem::DrawContent() {
    if (!textEdit) return;
    GrafPtr port;
    TbxGetPort(&port);
    RGBColor fore, back;
    TbxGetPortColors(port, &fore, &back);
    TbxRGBBackColor(&kItemWhite);
    RGBColor text;
    TbxGetSysColorRGB(8, &text);
    TbxRGBForeColor(&text);
    TbxEraseRect(&bounds);
    TERec* record = TbxDerefAs<TERec>(textEdit);
    if (record->inPort == port) {
        TbxTEUpdate(&bounds, textEdit);
    } else {
        // Drawn elsewhere (an offscreen image): the record draws there for
        // the update and goes back to the owner's window.
        record->inPort = port;
        TbxTEUpdate(&bounds, textEdit);
        // Dereferenced again because the update may move the record in memory.
        TbxDerefAs<TERec>(textEdit)->inPort = GetWindow();
    }
    TbxRGBBackColor(&back);
}

void EditTextItem::AdjustCursor(Point, uint16_t) { TbxSetCursor(TbxGetCursor(1)); }

bool EditTextItem::ContainsPoint(Point point) {
    return enabled && available && editable && TbxPtInRect(point, &bounds);
}

bool EditTextItem::Idle() {
    if (active && textEdit) TbxTEIdle(textEdit);
    return true;
}

void EditTextItem::TrackClick(Point* point, uint16_t modifiers, bool released) {
    if (released || !textEdit) return;
    if (owner) {
        owner->BeginTracking();
        owner->SetTarget(this);
    }
    TbxTEActivate(textEdit);
    TbxTEClick(*point, (modifiers & kShiftKey) != 0, textEdit);
}

FourCharCode EditTextItem::AcceptDrag(Point, DialogItem*, Handle, DragState*) { return kDragText; }

// The dropped text replaces the current selection; the drop point isn't used.
int32_t EditTextItem::ReceiveDrop(DialogItem*, Point, void* data, int32_t length, FourCharCode kind) {
    if (kind != kDragText || length <= 0 || !textEdit) return 0;
    TbxTEDelete(textEdit);
    TbxTEInsert(data, length, textEdit);
    return 0;
}

// Enter, Tab, Return and Escape give false and are not typed into the field. An arrow collapses a
// selection to its side, so 2 to 5 becomes 2 on left and 5 on right; a bare caret at 4 moves to 3
// or 5, and beeps at the ends of the text.
bool EditTextItem::HandleKey(int16_t character, uint16_t) {
    if (!textEdit) return false;
    TERec* record = TbxDerefAs<TERec>(textEdit);
    int32_t start = record->selStart, end = record->selEnd, length = record->teLength;
    switch (character) {
    case 3:
    case 9:
    case 13:
    case 27: return false;
    case 28: // left arrow
        if (start == end && start == 0) TbxSysBeep(1);
        else TbxTESetSelect(start == end ? start - 1 : start, start == end ? start - 1 : start, textEdit);
        return true;
    case 29: // right arrow
        if (start == end && end == length) TbxSysBeep(1);
        else TbxTESetSelect(start == end ? end + 1 : end, start == end ? end + 1 : end, textEdit);
        return true;
    case 30: TbxTESetSelect(0, 0, textEdit); return true;
    case 31: TbxTESetSelect(length, length, textEdit); return true;
    default: {
        ItemClipSaver clip;
        TbxClipRect(&bounds);
        TbxTEKey(character, textEdit);
        return true;
    }
    }
}

bool EditTextItem::CanBecomeCurrent() { return true; }

bool EditTextItem::Cut() {
    if (textEdit) TbxTECut(textEdit);
    return true;
}
bool EditTextItem::Copy() {
    if (textEdit) TbxTECopy(textEdit);
    return true;
}
bool EditTextItem::Paste() {
    if (textEdit) TbxTEPaste(textEdit);
    return true;
}
bool EditTextItem::Clear() {
    if (textEdit) TbxTEDelete(textEdit);
    return true;
}
bool EditTextItem::SelectAll() {
    if (textEdit) TbxTESetSelect(0, 32000, textEdit);
    return true;
}

bool EditTextItem::HandleCommand(int32_t command, intptr_t value, intptr_t sender) {
    switch (command) {
    case -2: return Cut();
    case -3: return Copy();
    case -4: return Paste();
    case -5: return SelectAll();
    case -6: return Clear();
    default: return DialogItem::HandleCommand(command, value, sender);
    }
}

void EditTextItem::SetEnabled(bool flag, bool redraw) {
    // The dialog moves on to another item before the base class disables this one, and only if
    // this one is active.
    if (active && !flag && owner) owner->SelectNextItem();
    DialogItem::SetEnabled(flag, redraw);
}

void EditTextItem::SetBounds(const Rect* rect, bool redraw) {
    if (rect->top == bounds.top && rect->left == bounds.left && rect->bottom == bounds.bottom &&
        rect->right == bounds.right)
        return;
    // The record's rectangles change before the base call, so a redraw from there already uses the
    // new ones. The height isn't rounded to whole lines as in Create.
    if (textEdit) {
        TERec* record = TbxDerefAs<TERec>(textEdit);
        record->destRect = *rect;
        record->viewRect = *rect;
    }
    DialogItem::SetBounds(rect, redraw);
}

// Expects a zero-terminated string, unlike StaticTextItem::SetText, which reads a length byte
// first.
void EditTextItem::SetText(const uint8_t* data) {
    if (!textEdit || !data) return;
    TbxTESetText(data, int32_t(std::strlen(reinterpret_cast<const char*>(data))), textEdit);
    Invalidate();
}

void EditTextItem::FocusChanged(bool focused) {
    if (!active || !textEdit) return;
    if (focused) TbxTEActivate(textEdit);
    else TbxTEDeactivate(textEdit);
}

// The flag is kept even without a record. Activation selects the whole text, as TextEdit limits
// the end 32000 to the text length, so the next typed character replaces it.
void EditTextItem::SetActive(bool flag) {
    active = flag ? 1 : 0;
    if (!textEdit) return;
    if (flag) {
        TbxTEActivate(textEdit);
        TbxTESetSelect(0, 32000, textEdit);
    } else {
        TbxTEDeactivate(textEdit);
    }
}
