// EditField: the abstract editable text field. It fixes the operations every
// text field offers (text, selection, styles, colours, undo, loading from
// resources) and does those that need no knowledge of the text engine:
// loading text and styles from a resource file, the text from and into a
// string object, the default font from the pane's look, publishing the
// selection's font state to the font commands, colour packing and a stack
// of saved selections.
//
// Offsets are character offsets from 0; a selection is start ≤ end. Colours
// are COLORREFs: red in the low byte, green in the second, blue in the
// third. The replace-all flag means throughout: false replaces the
// selection, true the whole text; the whole-text flag reads the whole text
// (true) or the selection (false).
//
// The field is a scrolling view: its scrolled pane shows the text and its
// own scroll bars follow it.
#pragma once

#include "framework/foundation/HandleStack.h"
#include "framework/views/scrolling/ScrollingView.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

class ResourceFile;
class StringObject;

// The commands that show the selection's font state.
enum : int32_t {
    kFontNameCommand = 541,
    kFontSizeCommand = 542,
    kTextColorCommand = 544,
    kBoldCommand = 545,
    kItalicCommand = 546,
    kUnderlineCommand = 547,
};
// A size command's value is this plus the size in points.
constexpr int32_t kFontSizeCommandBase = 600;

// Face bits of a style.
enum : uint8_t {
    kFaceBold = 1,
    kFaceItalic = 2,
    kFaceUnderline = 4,
    kFaceOutline = 8,
    kFaceShadow = 16,
    kFaceCondensed = 32,
    kFaceExtended = 64,
};

class EditField : public ScrollingView {
public:
    // The two flags ask for a vertical and a horizontal scroll bar.
    EditField(View* superview, bool verticalBar, bool horizontalBar, const Shape* frame = nullptr);
    explicit EditField(View* superview = nullptr, const Shape* frame = nullptr)
        : EditField(superview, false, false, frame) {}
    ~EditField() override;

    virtual bool IsModified() { return modified != 0; }
    virtual void SetModified(bool flag) { modified = flag; }
    virtual bool IsEditable() { return editable != 0; }
    virtual void SetEditable(bool flag) { editable = flag; }
    virtual bool GetUserFlag() { return userFlag != 0; }
    virtual void SetUserFlag(bool flag) { userFlag = flag; }
    virtual bool InsertText(const void*, int32_t, bool) { return false; }
    // Text ("TEXT"), text with styles ("styl"), or the native styled text
    // (a type with "HE" in one half); false, after emptying a replace-all
    // field, when nothing could be loaded.
    virtual bool LoadTextResource(ResourceFile* file, ResType type, int16_t id, bool replaceAll);
    // Reserved slots of the operation table: no behaviour in any field.
    virtual bool ReservedQuery(intptr_t, intptr_t) { return false; }
    virtual bool SetTextFromString(StringObject* string, bool replaceAll);
    virtual bool AssignText(StringObject* string, bool replaceAll) { return SetTextFromString(string, replaceAll); }
    // A new handle with a copy of the text; 0 when the field has none.
    virtual Handle CopyTextHandle(bool) { return 0; }
    virtual void ReservedAction(intptr_t, intptr_t) {}
    virtual void GetText(StringObject* string, bool wholeText);
    virtual bool ReservedTransfer(intptr_t, intptr_t, intptr_t) { return false; }
    // Second names of CopyTextHandle and InsertText, which a field forwards.
    virtual Handle CopyTextHandleAlias(bool wholeText) { return CopyTextHandle(wholeText); }
    virtual bool InsertTextAlias(const void* text, int32_t length, bool replaceAll) {
        return InsertText(text, length, replaceAll);
    }
    virtual void DeleteSelection(bool selectAllFirst) = 0;
    virtual int32_t GetTextLength(bool wholeText) = 0;
    // 0 left, 1 centre, 2 right.
    virtual void SetJustification(int32_t kind) = 0;
    virtual void SetFontNumber(int16_t font) = 0;
    virtual void SetFontSize(int16_t size) = 0;
    virtual void SetBold(bool on) = 0;
    virtual void SetItalic(bool on) = 0;
    virtual void SetUnderline(bool on) = 0;
    virtual void SetOutline(bool on) = 0;
    virtual void SetShadow(bool on) = 0;
    virtual void SetCondensed(bool on) = 0;
    virtual void SetExtended(bool on) = 0;
    virtual void SetPlain() = 0;
    virtual void SetBackColorRGB(uint8_t red, uint8_t green, uint8_t blue);
    virtual void SetBackColor(int32_t color) = 0;
    virtual void SetTextColorRGB(uint8_t red, uint8_t green, uint8_t blue);
    virtual void SetTextColor(int32_t color) = 0;
    // The look's font of the role ("MS Sans Serif" 8 plain without one):
    // plain, then font, size, bold and italic.
    virtual void ApplyDefaultFont(int32_t role);
    virtual void SetFontByName(StringObject* name);
    virtual void SetBackColorIndex(int32_t index);
    virtual void SetTextColorIndex(int32_t index);
    // The selection's font, face, size and colour to the font commands.
    virtual void PublishFontState();
    // Each answers whether the value is the same over the whole selection.
    virtual bool GetFontName(StringObject* name) = 0;
    virtual bool GetFace(uint8_t* face) = 0;
    virtual bool GetFontSize(int16_t* size) = 0;
    virtual bool GetTextColor(int32_t* color) = 0;
    virtual void SetSelection(int32_t start, int32_t end) = 0;
    virtual void GetSelection(int32_t* start, int32_t* end) = 0;
    virtual void ShowSelection() = 0;
    virtual void SelectAll() { SetSelection(0, 0x7FFFFFFF); }
    virtual void SetCaret(bool atEnd);
    virtual void PushSelection();
    // Selects the last pushed selection (0 to 0 when none is saved).
    virtual void PopSelection();
    // The first offset from start where the pattern occurs, or -1.
    virtual int32_t FindText(int32_t start, StringObject* pattern, bool select) = 0;
    // start -1: the selection; length -1: the string's length.
    virtual bool ReplaceText(int32_t start, int32_t length, StringObject* string) = 0;
    virtual void EnableUndo() = 0;
    virtual void DisableUndo() = 0;
    virtual bool IsUndoEnabled() = 0;
    virtual void ClearUndo() = 0;
    virtual void Redo() = 0;
    virtual void Undo() = 0;
    bool CanUndo() override = 0;
    // A style scrap (a 16-bit run count, then 20-byte runs, host order).
    virtual bool SetStyles(const void*, int32_t, bool) { return false; }
    virtual Handle GetStyleHandle() { return 0; }

    LongStack selectionStarts;
    LongStack selectionEnds;
    uint8_t modified = 0;
    uint8_t editable = 1;
    uint8_t userFlag = 1;

private:
    bool LoadNativeStyledText(ResourceFile* file, ResType type, int16_t id, bool replaceAll);
};

// The engine's native styled text as read from its resource (host order):
// the text, its style scrap and, from the stream layout, a selection.
struct NativeStyledText {
    std::vector<uint8_t> text;
    std::vector<uint8_t> scrap;
    bool hasSelection = false;
    int32_t selStart = 0, selEnd = 0;
};
// Reads either layout: version 1 (a high half of 1: the text, a style record
// of runs naming entries of a style table, the table) or the "HECO" stream
// (tag, version 128, scrap, text, four values ending with the selection).
// Every length is bounded by the bytes given; false, with `out` empty, for
// anything else.
bool ReadNativeStyledText(const uint8_t* data, int32_t size, NativeStyledText* out);

// A COLORREF of three bytes.
constexpr int32_t PackColorRef(uint8_t red, uint8_t green, uint8_t blue) {
    return int32_t(red) | int32_t(green) << 8 | int32_t(blue) << 16;
}
