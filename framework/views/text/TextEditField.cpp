/*
 * Edits styled text by turning field calls into TextEdit calls on the record of the pane that the
 * constructor creates. A typical change opens the pane's undo bracket, alters the record, closes
 * the bracket, has the pane measure its image again and marks the field as modified. Brackets
 * nest, so an insertion that deletes the selection and then sets a default font is still one undo
 * step. The font, size and colour setters ask the matching getter first and leave the record alone
 * when the selection already has the value.
 */
#include "framework/views/text/TextEditField.h"

#include "framework/foundation/StringObject.h"
#include "framework/graphics/Shapes.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// FindText builds each candidate in a MacString255, so a longer pattern could not be compared
// whole.
constexpr int32_t kLongestPattern = 255;

// The caller owns the new handle. It is 0 when the allocation fails, and a size of 0 copies
// nothing.
Handle CopyBytes(const void* data, int32_t size) {
    Handle h = TbxNewHandle(size);
    if (h && size > 0) std::memcpy(TbxDeref(h), data, size_t(size));
    return h;
}

} // namespace

// The pane is made before anything else is set, because GetRecord and the methods built on it
// reach through it without a null check.
TextEditField::TextEditField(View* superview, bool verticalBar, bool horizontalBar, const Shape* frame)
    : EditField(superview, verticalBar, horizontalBar, frame) {
    RectShape inner(0, 0, width, height);
    pane = new TextEditPane(this, this, &inner);
    SetScrolledPane(pane, true);
    editable = 1;
    userFlag = 1;
    modified = 0;
}

// The pane is the scrolled pane, released with the field's views.
TextEditField::~TextEditField() = default;

// Lines are computed before the image is measured, since AdjustImageSize reads the record's line
// count and heights. Bringing the selection into view comes last because it depends on both.
void TextEditField::Rewrap() {
    TbxTECalText(GetRecord());
    pane->AdjustImageSize(false);
    ShowWhenShown();
}

void TextEditField::ShowWhenShown() {
    if (!IsVisible()) return;
    ShowSelection();
    pane->Refresh(false);
}

// TextEdit takes the wanted attributes in mode and clears those that differ within the selection.
// Asking for one attribute therefore leaves mode at 0 when the selection is mixed, and the answer
// is false.
bool TextEditField::Continuous(int16_t mode, TextStyle* style) {
    *style = TextStyle{};
    return TbxTEContinuousStyle(&mode, style, GetRecord()) && mode != 0;
}

bool TextEditField::InsertText(const void* text, int32_t length, bool replaceAll) {
    // Text that the insertion replaces does not count. With 32000 characters of which 500 are
    // selected, 31500 remain, so 1200 more reach exactly 32700 and pass, while 1201 are refused.
    int64_t after = replaceAll ? length : int64_t(length) + pane->GetRemainingLength();
    if (after > kTextFieldLimit || !GetRecord()) {
        TbxSysBeep(1);
        return false;
    }
    pane->BeginChange(false);
    // Runs its own bracket inside this one. The pane takes its snapshot only at the outermost
    // level, so undo goes back to the text as it was before the deletion.
    DeleteSelection(replaceAll);
    if (length < 1 || !text) {
        ApplyDefaultFont(0);
    } else if (replaceAll) {
        TbxTESetText(text, length, GetRecord());
    } else {
        TbxTEInsert(text, length, GetRecord());
    }
    if (replaceAll) pane->ScrollTo(0, 0);
    pane->EndChange(true);
    pane->AdjustImageSize(false);
    SetModified(true);
    return true;
}

// Answers a fresh copy that the caller must release, and 0 when the pane has no record. An empty
// selection gives a handle of size 0.
Handle TextEditField::CopyTextHandle(bool whole) {
    TERec* r = pane->Record();
    if (!r) return 0;
    int32_t from = whole ? 0 : r->selStart, to = whole ? r->teLength : r->selEnd;
    return CopyBytes(TbxDeref(r->hText) + from, to - from);
}

void TextEditField::DeleteSelection(bool selectAllFirst) {
    pane->BeginChange(false);
    if (selectAllFirst) SelectAll();
    TbxTEDelete(GetRecord());
    if (selectAllFirst) pane->ScrollTo(0, 0);
    pane->EndChange(true);
    Rewrap();
    SetModified(true);
}

int32_t TextEditField::GetTextLength(bool whole) { return pane->GetTextLength(whole); }

// Kinds 0 to 2 are translated to TextEdit's constants; another value is passed on as it is.
void TextEditField::SetJustification(int32_t kind) {
    int16_t just = int16_t(kind);
    if (kind == 0) just = kTEJustForceLeft;
    else if (kind == 1) just = kTEJustCenter;
    else if (kind == 2) just = kTEJustRight;
    pane->BeginChange(true);
    TbxTESetAlignment(just, GetRecord());
    pane->EndChange(true);
    if (IsVisible()) pane->Refresh(false);
    SetModified(true);
}

void TextEditField::SetFontNumber(int16_t font) {
    int16_t current = 0;
    // A selection of mixed fonts makes the getter answer false, so the font is applied even if the
    // reported number happens to match. An early return leaves both the undo entry and the
    // modified state as they were.
    if (GetFontNumber(&current) && current == font) return;
    TextStyle style{};
    style.tsFont = font;
    pane->BeginChange(true);
    TbxTESetStyle(kTEDoFont, &style, false, GetRecord());
    pane->EndChange(true);
    Rewrap();
    SetModified(true);
}

void TextEditField::SetFontSize(int16_t size) {
    int16_t current = 0;
    if (GetFontSize(&current) && current == size) return;
    TextStyle style{};
    style.tsSize = size;
    pane->BeginChange(true);
    TbxTESetStyle(kTEDoSize, &style, false, GetRecord());
    pane->EndChange(true);
    Rewrap();
    SetModified(true);
}

void TextEditField::ApplyFace(uint8_t bit, bool on) {
    pane->BeginChange(true);
    // The face mode adds a bit to every run; its toggle removes a bit only
    // when every run has it, so a removal first gives it to all.
    TextStyle style{};
    style.tsFace = bit;
    TbxTESetStyle(kTEDoFace, &style, on, GetRecord());
    // Only the last of the two calls asks for a redraw, so the passing state in which every run
    // has the face is not asked for.
    if (!on) TbxTESetStyle(kTEDoFace | kTEDoToggle, &style, true, GetRecord());
    TbxTECalText(GetRecord());
    pane->EndChange(true);
    pane->AdjustImageSize(false);
    ShowWhenShown();
}

void TextEditField::SetPlain() {
    TextStyle style{};
    TbxTESetStyle(kTEDoFace, &style, false, GetRecord());
    if (IsVisible()) pane->Refresh(false);
    SetModified(true);
}

void TextEditField::SetBackColor(int32_t color) { pane->SetBackgroundColor(color); }

void TextEditField::SetTextColor(int32_t color) {
    int32_t current = 0;
    if (GetTextColor(&current) && current == color) return;
    TextStyle style{};
    style.tsColor = ColorRefToRGB(color);
    pane->BeginChange(true);
    TbxTESetStyle(kTEDoColor, &style, false, GetRecord());
    pane->EndChange(true);
    // Colour does not change line breaks or heights, so unlike the font and size setters this one
    // needs no Rewrap.
    ShowWhenShown();
    SetModified(true);
}

// The outer bracket gathers the setters the base class may call into one undo step.
void TextEditField::ApplyDefaultFont(int32_t role) {
    pane->BeginChange(true);
    EditField::ApplyDefaultFont(role);
    pane->EndChange(true);
}

bool TextEditField::GetFontNumber(int16_t* font) {
    TextStyle style;
    bool common = Continuous(kTEDoFont, &style);
    *font = style.tsFont;
    return common;
}

bool TextEditField::GetFontName(StringObject* name) {
    int16_t font = 0;
    bool common = GetFontNumber(&font);
    uint8_t pascal[256]{};
    // The name is filled in even when the selection mixes fonts; only the answer tells the caller
    // that it does not hold throughout.
    TbxGetFontName(font, pascal);
    name->SetFromAnsiPascal(pascal);
    return common;
}

bool TextEditField::GetFace(uint8_t* face) {
    TextStyle style;
    bool common = Continuous(kTEDoFace, &style);
    *face = style.tsFace;
    return common;
}

bool TextEditField::GetFontSize(int16_t* size) {
    TextStyle style;
    bool common = Continuous(kTEDoSize, &style);
    *size = style.tsSize > 0 ? style.tsSize : 8;
    return common;
}

bool TextEditField::GetTextColor(int32_t* color) {
    TextStyle style;
    // ColorRefToRGB stores each 8-bit component twice in 16 bits, so the low byte gives it back:
    // 0x80 is stored as 0x8080 and read as 0x80.
    bool common = Continuous(kTEDoColor, &style);
    *color = (style.tsColor.red & 0xFF) | (style.tsColor.green & 0xFF) << 8 | (style.tsColor.blue & 0xFF) << 16;
    return common;
}

// The record keeps its selection within the text whether or not the field
// is the target; it has no port of its own, so nothing draws here.
void TextEditField::SetSelection(int32_t start, int32_t end) {
    TERec* r = pane->Record();
    if (!r) return;
    // In a text of 10 characters, 4 to 99 selects 4 to 10, and 12 to 99 puts the caret at 10.
    start = std::max(start, 0);
    end = std::min<int32_t>(end, r->teLength);
    TbxTESetSelect(std::min<int32_t>(start, r->teLength), end, GetRecord());
    if (IsVisible()) pane->Refresh(false);
}

void TextEditField::GetSelection(int32_t* start, int32_t* end) {
    TERec* r = pane->Record();
    *start = r ? r->selStart : 0;
    *end = r ? r->selEnd : 0;
}

void TextEditField::ShowSelection() { pane->ShowSelection(); }

int32_t TextEditField::FindText(int32_t start, StringObject* pattern, bool select) {
    int32_t n = pattern ? pattern->GetLength() : 0;
    TERec* r = pane->Record();
    if (!r || n > kLongestPattern) return -1;
    const auto* text = reinterpret_cast<const uint8_t*>(TbxDeref(r->hText));
    int32_t length = r->teLength;
    MacString255 candidate;
    int32_t found = -1;
    // The last position tried is the one where the pattern ends exactly at the end of the text:
    // with 10 characters and a pattern of 3 that is 7.
    for (int32_t p = std::max(start, 0); p + n <= length; ++p) {
        candidate.SetFromChars(text, p, n, kMacKind);
        if (candidate.CompareString(pattern, 0) == 0) {
            found = p;
            break;
        }
    }
    if (select && found >= 0) SetSelection(found, found + n);
    return found;
}

bool TextEditField::ReplaceText(int32_t start, int32_t length, StringObject* string) {
    int32_t n = string ? string->GetLength() : 0;
    // A length of -1 stands for the length of the new string. When start is also -1 the current
    // selection is replaced and length plays no part.
    if (length == -1) length = n;
    TERec* r = pane->Record();
    if (!r) return false;
    if (start == -1) {
        if (int64_t(pane->GetRemainingLength()) + n > kTextFieldLimit) return false;
    } else {
        if (start < 0 || length < 0 || int64_t(start) + length > r->teLength) return false;
        // What is taken out makes room for what comes in: at 32690 characters, replacing 5 with 15
        // gives 32700 and passes. The sums are done in 64 bits so that large arguments cannot
        // overflow.
        if (int64_t(r->teLength) + n - length > kTextFieldLimit) return false;
    }
    std::vector<uint8_t> bytes(size_t(n) * 2 + 1);
    int32_t count = string ? string->CopyMacCharacters(bytes.data(), int32_t(bytes.size())) : 0;
    // Opened before the range is selected, so the undo entry records the selection the user had
    // and not the replaced range.
    pane->BeginChange(false);
    if (start != -1) {
        PushSelection();
        SetSelection(start, start + length);
    }
    TbxTEDelete(GetRecord());
    if (count > 0) TbxTEInsert(bytes.data(), count, GetRecord());
    pane->EndChange(true);
    pane->AdjustImageSize(false);
    SetModified(true);
    if (start != -1) PopSelection();
    return true;
}

// The pane swaps the current state with the saved one, which is why Redo can simply call this
// again.
void TextEditField::Undo() {
    pane->Undo();
    pane->AdjustImageSize(true);
    SetModified(true);
}

bool TextEditField::SetStyles(const void* data, int32_t size, bool wholeScrap) {
    if (!data || size < kStyleScrapHeader || !GetRecord()) return false;
    pane->BeginChange(true);
    // When the copy cannot be made, scrap is 0 and the runs are applied one by one below instead.
    Handle scrap = wholeScrap ? CopyBytes(data, size) : 0;
    if (scrap) {
        TbxTEApplyStyleScrap(0, kTEMaxLength, scrap, false, GetRecord());
        TbxDisposeHandle(scrap);
    } else {
        const auto* bytes = static_cast<const uint8_t*>(data);
        int16_t count = 0;
        std::memcpy(&count, bytes, 2);
        // The count in the data is limited to the runs that fit in size, so data that announces 5
        // runs but holds 3 is read as 3.
        count = int16_t(std::clamp<int32_t>(count, 0, (size - kStyleScrapHeader) / int32_t(sizeof(StyleRun))));
        PushSelection();
        for (int32_t i = 0; i < count; ++i) {
            StyleRun run, next{};
            // Copied out byte by byte because the caller's data need not be aligned for a
            // StyleRun.
            std::memcpy(&run, bytes + kStyleScrapHeader + sizeof(StyleRun) * size_t(i), sizeof run);
            int32_t end = kTEMaxLength;
            if (i + 1 < count) {
                std::memcpy(&next, bytes + kStyleScrapHeader + sizeof(StyleRun) * size_t(i + 1), sizeof next);
                // A run ends where the next one starts, and the last reaches the end of the text:
                // starts of 0, 5 and 12 give 0 to 5, 5 to 12 and 12 to the end.
                end = next.start;
            }
            TbxTESetSelect(std::max(run.start, 0), std::max(end, 0), GetRecord());
            TextStyle style{run.style.font, run.style.face, 0, run.style.size, run.style.color};
            TextStyle plain{};
            // The face mode adds bits: start from plain so the run's face is
            // exactly its own.
            TbxTESetStyle(kTEDoFace, &plain, false, GetRecord());
            TbxTESetStyle(kTEDoAll, &style, false, GetRecord());
        }
        PopSelection();
    }
    pane->EndChange(true);
    Rewrap();
    SetModified(true);
    return true;
}

Handle TextEditField::GetStyleHandle() { return GetRecord() ? TbxGetStylScrap(GetRecord()) : 0; }
