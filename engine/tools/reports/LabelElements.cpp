// The elements of a label: fitting the label into the edit area, line
// heights, appending elements and building field lists with the text the
// editor shows for them.
#include "engine/tools/reports/LabelsInternal.h"

#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>
#include <string>

// Places a report label in the editor and manages its elements, which live in one relocatable
// array: slot 0 is a template, and the label's own elements run from 1 to elementCount. Fitting
// happens while the stored edit area is still empty, and moves the elements along with the frame.
// Adding a field appends an element if needed, extends its list of table and field pairs, rebuilds
// the shown text and then sizes the rectangle from that text. Since allocations can move the
// blocks, pointers are fetched again after them, and indexes are what callers keep.
void FitLabelIntoEditArea(const Rect& area) {
    LabelDocument* d = LabelDocumentPtr();
    if (!d) return;
    const bool empty = d->editArea.bottom <= d->editArea.top || d->editArea.right <= d->editArea.left;
    if (!empty) return;
    d->editArea = area;
    const int16_t oldLeft = d->labelFrame.left, oldTop = d->labelFrame.top;
    // A size of at least 1 keeps the zoom division below from dividing by zero.
    const int32_t width = std::max<int32_t>(d->labelWidth, 1), height = std::max<int32_t>(d->labelHeight, 1);
    const int32_t areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
    if (width > areaWidth || height > areaHeight) {
        // The tighter direction decides. A label 800 wide and 300 high in a 400 by 300 area gives
        // min(1.0, 0.5) = 0.5, is shown 400 by 150, and starts 75 below the area's top.
        const double zoom = std::min(double(areaHeight) / height, double(areaWidth) / width);
        d->editZoom = zoom > 0 ? zoom : 1.0;
        const int32_t shownWidth = int32_t(width * d->editZoom), shownHeight = int32_t(height * d->editZoom);
        const int16_t left = int16_t(area.left + (areaWidth - shownWidth) / 2);
        const int16_t top = int16_t(area.top + (areaHeight - shownHeight) / 2);
        // The far edges repeat the near margins, so an odd leftover pixel goes to the frame and it
        // stays centred.
        d->labelFrame = Rect{top, left, int16_t(area.bottom - (top - area.top)), int16_t(area.right - (left - area.left))};
    } else {
        d->editZoom = 1.0;
        const int16_t left = int16_t(area.left + (areaWidth - width) / 2);
        const int16_t top = int16_t(area.top + (areaHeight - height) / 2);
        d->labelFrame = Rect{top, left, int16_t(top + height), int16_t(left + width)};
    }
    // Elements keep their place on the label when the frame moves (a
    // document laid out in another area, or made without the editor).
    const int16_t dh = int16_t(d->labelFrame.left - oldLeft), dv = int16_t(d->labelFrame.top - oldTop);
    // Element rectangles hold unzoomed distances from the frame's corner, so the corner's shift is
    // the whole correction and the zoom plays no part.
    if (dh == 0 && dv == 0) return;
    LabelElement* e = LabelElementsPtr();
    for (int16_t i = 1; e && i <= d->elementCount; ++i) TbxOffsetRect(&e[i].rect, dh, dv);
}

// Selects the font in the current port and leaves it selected; AddFieldToElement relies on that
// when it measures the text's width right afterwards.
int16_t LabelLineHeight(int16_t font, int16_t size, int16_t style) {
    TbxTextFont(font);
    TbxTextSize(size);
    TbxTextFace(style);
    FontInfo info{};
    TbxGetFontInfo(&info);
    return int16_t(info.ascent + info.descent + info.leading + 2);
}

// Counts carriage returns on top of a first line, so missing or empty text is one line and text
// ending in a return counts the empty line after it.
int16_t LabelTextLineCount(const LabelElement& e) {
    int16_t lines = 1;
    if (e.text && e.textLength > 0) {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(TbxDeref(e.text));
        for (int16_t i = 0; i < e.textLength; ++i) lines = int16_t(lines + (t[i] == '\r'));
    }
    return lines;
}

// Gives the top left corner for an element sitting 10 in from the area's left and bottom edges:
// with bottom 300 and height 14, v is 276. A document must exist.
Point DefaultElementPlace(int16_t height) {
    const LabelDocument* d = LabelDocumentPtr();
    return Point{int16_t(d->editArea.bottom - 10 - height), int16_t(d->editArea.left + 10)};
}

// Returns the new element's index, or 0 after a beep when there is no document, the label is full
// or memory runs out. The argument must not point into the element array, which may move before it
// is copied.
int16_t AppendLabelElement(const LabelElement& e) {
    LabelDocument* d = LabelDocumentPtr();
    if (!d || !d->elements || d->elementCount >= kMostLabelElements) {
        TbxSysBeep(10);
        return 0;
    }
    const int16_t n = int16_t(d->elementCount + 1);
    // Slot 0 takes room too: the third element needs four slots.
    TbxSetHandleSize(d->elements, int32_t(sizeof(LabelElement)) * (n + 1));
    if (TbxMemError() != noErr) {
        TbxSysBeep(10);
        return 0;
    }
    d = LabelDocumentPtr();
    TbxDerefAs<LabelElement>(d->elements)[n] = e;
    // Raised last, so a failed resize leaves the count matching the stored elements.
    d->elementCount = n;
    return n;
}

// Rebuilds the whole text from the pairs as [Table]Field, joined by + on the same line and by a
// return before a field that starts a new one. If memory runs out, the length stays as it was.
void BuildFieldListDisplayText(int16_t element) {
    LabelElement* e = LabelElementsPtr();
    if (!e || element < 1 || element > LabelDocumentPtr()->elementCount) return;
    std::string text;
    const int16_t count = e[element].fieldCount;
    for (int16_t i = 0; i < count; ++i) {
        // Looked up anew in each pass, because fetching titles may move the array or the list.
        const int16_t* pair = TbxDerefAs<int16_t>(LabelElementsPtr()[element].fieldList) + 2 * i;
        // A negative field number means the field starts a new line; its magnitude is the field.
        const int16_t table = pair[0], field = pair[1];
        if (i > 0) text += field < 0 ? '\r' : '+';
        uint8_t title[256] = {0};
        Handle definition = GetTableDefinition(table);
        text += '[';
        if (definition) GetTableTitle(definition, title);
        text.append(reinterpret_cast<const char*>(title + 1), title[0]);
        text += ']';
        // Without this, a table with no definition would show leftover title bytes as the field's
        // name.
        title[0] = 0;
        if (definition) GetFieldTitle(definition, int16_t(field < 0 ? -field : field), title);
        text.append(reinterpret_cast<const char*>(title + 1), title[0]);
    }
    // textLength is a 16-bit value, so longer text is cut here.
    const int32_t length = std::min<int32_t>(int32_t(text.size()), 32767);
    LabelElement& target = LabelElementsPtr()[element];
    if (!target.text) {
        Handle h = TbxNewHandle(length);
        if (!h) return;
        LabelElementsPtr()[element].text = h;
    } else {
        TbxSetHandleSize(target.text, length);
        if (TbxMemError() != noErr) return;
    }
    LabelElement& done = LabelElementsPtr()[element];
    if (length > 0) std::memcpy(TbxDeref(done.text), text.data(), size_t(length));
    done.textLength = int16_t(length);
}

namespace {

// The fixed attributes of a field list made from an old record.
void PlainFieldListAttributes(LabelElement* e) {
    *e = LabelElement{};
    e->selected = 1;
    e->thickness = 1;
    // Pattern 20 of the pattern list: plain white (no dots).
    std::memset(e->framePattern, 0, 8);
    std::memset(e->fillPattern, 0, 8);
    e->frameColor = 255;
    e->frameBackColor = 0;
    TbxGetFontName(1, e->fontName);
    e->fontNumber = 1;
    e->style = 1;
    e->fontSize = 9;
    e->justification = 0;
    e->fillColor = 271;
    e->fillBackColor = 0;
    for (int i = 0; i < 4; ++i) e->values[i] = i + 1;
}

} // namespace

// Element 0 asks for a new element, placed at the given point or the default place; other values
// extend that element. Returns the element's index, or 0 on failure.
int16_t AddFieldToElement(int16_t element, const Point* point, int16_t table, int16_t field, int16_t fieldType,
                          bool plain, bool newLine) {
    if (!LabelDocumentPtr() || !LabelElementsPtr()) return 0;
    const bool fresh = element == 0;
    if (fresh) {
        LabelElement e{};
        if (plain) PlainFieldListAttributes(&e);
        else InitElementFromControls(&e, true);
        e.kind = kLabelFieldList;
        element = AppendLabelElement(e);
        if (element == 0) return 0;
    }
    // The first field of a new element has no line to break from, so newLine is ignored there.
    const int16_t stored = int16_t(!fresh && newLine ? -field : field);
    LabelElement* e = &LabelElementsPtr()[element];
    e->kind = kLabelFieldList;
    // A pair is two 16-bit numbers, so a third field brings the list to 12 bytes.
    const int32_t bytes = 4 * (e->fieldCount + 1);
    if (!e->fieldList) {
        Handle h = TbxNewHandle(bytes);
        if (!h) {
            TbxSysBeep(10);
            return 0;
        }
        LabelElementsPtr()[element].fieldList = h;
    } else {
        TbxSetHandleSize(e->fieldList, bytes);
        if (TbxMemError() != noErr) {
            TbxSysBeep(10);
            return 0;
        }
    }
    e = &LabelElementsPtr()[element];
    int16_t* pairs = TbxDerefAs<int16_t>(e->fieldList);
    pairs[2 * e->fieldCount] = table;
    pairs[2 * e->fieldCount + 1] = stored;
    // Must precede the text rebuild, which reads as many pairs as this count says.
    ++e->fieldCount;
    e->lastFieldType = fieldType;
    BuildFieldListDisplayText(element);
    e = &LabelElementsPtr()[element];
    const int16_t lineHeight = LabelLineHeight(e->fontNumber, e->fontSize, e->style);
    int16_t width = 0;
    if (e->text && e->textLength > 0) {
        uint8_t s[256];
        // The width call takes a length-prefixed string, so the first 255 bytes at most are
        // measured.
        s[0] = uint8_t(std::min<int>(e->textLength, 255));
        std::memcpy(s + 1, TbxDeref(e->text), s[0]);
        width = TbxStringWidth(s);
        e = &LabelElementsPtr()[element];
    }
    // Leaves slack around the measured text: 100 becomes 120, or 300 for a plain element.
    width = int16_t(width * (plain ? 3.0 : 1.2));
    if (fresh) {
        const Point at = point ? *point : DefaultElementPlace(lineHeight);
        e->rect = Rect{at.v, at.h, int16_t(at.v + lineHeight), int16_t(at.h + width)};
    } else if (e->rect.bottom - e->rect.top < 2 * lineHeight) {
        // An element less than two lines high is refitted to one line with its bottom kept; a
        // taller one keeps its rectangle.
        e->rect.top = int16_t(e->rect.bottom - lineHeight);
        e->rect.right = int16_t(e->rect.left + width);
    }
    if (!fresh && newLine) e->rect.bottom = int16_t(e->rect.bottom + lineHeight);
    return element;
}

// Starts from the template in slot 0, or from built-in defaults when there is no array yet.
void InitElementFromControls(LabelElement* e, bool selected) {
    const LabelElement* t = LabelElementsPtr();
    if (t) *e = t[0];
    else InitTemplateElement(e);
    e->selected = selected ? 1 : 0;
    e->placing = 0;
    // The template's handles were copied along; dropping them keeps two elements from sharing one
    // block.
    e->text = e->fieldList = e->picture = 0;
    e->textLength = 0;
    e->fieldCount = 0;
    e->format[0] = 0;
    for (int i = 0; i < 4; ++i) e->values[i] = i + 1;
}
