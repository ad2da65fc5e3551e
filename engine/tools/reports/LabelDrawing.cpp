// Drawing a label's elements, in the editor (zoomed, with handles) and on
// paper (placed at the label's origin), and the text of a field list for the
// current records.
#include "engine/tools/reports/LabelsInternal.h"

#include "engine/util/memory/HandleLock.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/core/Values.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// String list and item holding the separator that goes between two field values printed on the
// same line.
constexpr int16_t kLabelStrings = 1301;
constexpr int16_t kSeparatorItem = 5;
// Floor for the zoomed font size: 9 points at zoom 0.5 truncates to 4 and is raised to 6.
constexpr int16_t kSmallestLabelFont = 6;
constexpr int16_t kCorner = 16;

// Gives 0 both for a table without a context and for one with no record loaded, which callers
// treat as having no value to show.
Handle CurrentRecordBuffer(int16_t table) {
    TableContext* context = GetTableContext(table);
    return context && context->loaded ? context->recordBuffer : 0;
}

// The field number is not checked here, so callers must first know that it lies between 1 and the
// field count.
int16_t FieldTypeOf(Handle definition, int16_t field) {
    int16_t type = 0;
    std::memcpy(&type, FieldDescriptorOf(definition, field) + kFieldType, 2);
    return type;
}

bool FieldExists(int16_t table, int16_t field) {
    Handle definition = table > 0 ? GetTableDefinition(table) : 0;
    return definition && field >= 1 && field <= FieldCountOf(definition);
}

// A zero or negative size yields an empty handle, and then bytes may be null. The result is 0 only
// when the allocation fails. The caller owns the handle.
Handle HandleFromBytes(const void* bytes, int32_t size) {
    Handle h = TbxNewHandle(std::max<int32_t>(size, 0));
    if (h && size > 0) std::memcpy(TbxDeref(h), bytes, size_t(size));
    return h;
}

// Grows the handle and copies in behind the first *length bytes: length 5 and count 3 resize it to
// 8 and write at offset 5. If the resize fails, *length stays put, so it still matches the text
// really stored. A block that bytes points into must be locked, because resizing can move memory.
void Append(Handle h, int32_t* length, const void* bytes, int32_t count) {
    if (count <= 0) return;
    TbxSetHandleSize(h, *length + count);
    if (TbxMemError() != noErr) return;
    std::memcpy(TbxDeref(h) + *length, bytes, size_t(count));
    *length += count;
}

} // namespace

// Answers -1 for a missing table or a field out of range, which keeps it apart from type 0, a real
// field type.
int16_t LabelFieldType(int16_t table, int16_t field) {
    Handle definition = table > 0 ? GetTableDefinition(table) : 0;
    return definition && field > 0 && field <= FieldCountOf(definition) ? FieldTypeOf(definition, field) : -1;
}

// Scales about the label frame's top left corner, which therefore stays fixed at every zoom. With
// zoom 2 and the frame at 10, a coordinate of 25 becomes 2 * 15 + 10 = 40. A zoom of zero or less
// counts as 1.
Rect LabelToScreen(const Rect& r) {
    const LabelDocument* d = LabelDocumentPtr();
    const double z = d->editZoom > 0 ? d->editZoom : 1.0;
    const int16_t oh = d->labelFrame.left, ov = d->labelFrame.top;
    auto map = [z](int16_t p, int16_t o) { return int16_t(int32_t(z * (p - o)) + o); };
    return Rect{map(r.top, ov), map(r.left, oh), map(r.bottom, ov), map(r.right, oh)};
}

// Inverse of LabelToScreen up to truncation. At zoom 1.5 an offset of 3 goes to 4 on screen and
// comes back as 2, so repeated round trips drift.
Rect ScreenToLabel(const Rect& r) {
    const LabelDocument* d = LabelDocumentPtr();
    const double z = d->editZoom > 0 ? d->editZoom : 1.0;
    const int16_t oh = d->labelFrame.left, ov = d->labelFrame.top;
    auto map = [z](int16_t p, int16_t o) { return int16_t(int32_t((p - o) / z) + o); };
    return Rect{map(r.top, ov), map(r.left, oh), map(r.bottom, ov), map(r.right, oh)};
}

// Returns the byte count and puts a new handle in *out, which the caller must dispose of even when
// the count is 0. Without a definition or a loaded record, *out is 0 and *type is -1. The field
// must already be known to exist, since its descriptor is read unchecked.
int32_t FormatFieldForLabel(const LabelElement& e, int16_t table, int16_t field, int16_t* type, Handle* out) {
    *out = 0;
    *type = -1;
    Handle definition = GetTableDefinition(table);
    Handle record = CurrentRecordBuffer(table);
    if (!definition || !record) return 0;
    *type = FieldTypeOf(definition, field);
    TypedValue value{};
    GetFieldValue(definition, record, field, &value);
    uint8_t text[256] = {0};
    bool asText = true;
    switch (*type) {
    // Pascal string: the length byte is copied along with the characters, hence the + 1.
    case 0: std::memcpy(text, value.payload, size_t(std::min<int>(value.payload[0], 255)) + 1); break;
    case 1: {
        double real;
        std::memcpy(&real, value.payload, 8);
        NumberText number{};
        RealToText(&real, &number);
        number.real = real;
        // An empty element format keeps the plain conversion made by RealToText.
        if (e.format[0]) FormatNumber(&number, e.format);
        std::memcpy(text, number.text, size_t(std::min<int>(number.text[0], 80)) + 1);
        break;
    }
    case 4: {
        DateRecord date{};
        std::memcpy(&date, value.payload, 6);
        int32_t form = 0;
        // For dates the element's format is a form number: its digits are gathered and other
        // characters ignored. "3" gives form 3, while "12" or no digits at all falls outside 1 to
        // 6 and becomes form 4.
        for (int i = 1; i <= e.format[0]; ++i)
            if (e.format[i] >= '0' && e.format[i] <= '9') form = form * 10 + (e.format[i] - '0');
        if (form < 1 || form > 6) form = 4;
        // An all-zero date leaves the text empty, so the length comes out as 0 and a field list
        // handles it like any other empty value.
        if (date.year != 0 || date.month != 0 || date.day != 0) DateToText(&date, text, int16_t(form));
        break;
    }
    case 6: BooleanToText(value.payload[0], text); break;
    case 8:
    case 9: {
        int32_t n = 0;
        // Type 8 is stored in two bytes and type 9 in four; both are widened to n and then share
        // the number formatting.
        if (*type == 8) {
            int16_t s;
            std::memcpy(&s, value.payload, 2);
            n = s;
        } else {
            std::memcpy(&n, value.payload, 4);
        }
        NumberText number{};
        PStringFromLong(number.text, n);
        number.real = n;
        if (e.format[0]) FormatNumber(&number, e.format);
        std::memcpy(text, number.text, size_t(std::min<int>(number.text[0], 80)) + 1);
        break;
    }
    case 11: {
        int32_t seconds;
        std::memcpy(&seconds, value.payload, 4);
        // Same digit gathering as for dates, but with forms 1 to 5 and form 1 as the fallback.
        int32_t form = 0;
        for (int i = 1; i <= e.format[0]; ++i)
            if (e.format[i] >= '0' && e.format[i] <= '9') form = form * 10 + (e.format[i] - '0');
        if (form < 1 || form > 5) form = 1;
        SecondsToTimeText(seconds, text, int16_t(form));
        break;
    }
    default: asText = false; break;
    }
    int32_t length = 0;
    if (asText) {
        length = text[0];
        *out = HandleFromBytes(text + 1, length);
    } else if (value.type == 2 || value.type == 3 || value.type == 30) {
        // A text field's value holds its length and handle, a picture's or
        // BLOB's its handle, as the record stores them.
        int16_t n = -1;
        Handle h = 0;
        if (value.type == 2) std::memcpy(&n, value.payload, 2);
        std::memcpy(&h, value.payload + 2, 4);
        // A stored length of zero or more is capped by the handle's real size, so 300 against a
        // 120-byte handle gives 120. The preset -1, kept for pictures and BLOBs, takes the whole
        // handle.
        length = h ? (n < 0 ? TbxGetHandleSize(h) : std::min<int32_t>(n, TbxGetHandleSize(h))) : 0;
        *out = HandleFromBytes(h ? TbxDeref(h) : nullptr, length);
    } else {
        *out = HandleFromBytes(nullptr, 0);
    }
    // Text, picture and BLOB handles stay the record's.
    if (value.type != 2 && value.type != 3 && value.type != 30) DisposeValue(&value);
    return length;
}

// Appends one value to a list being built and returns whether it was skipped, which must be passed
// in as previousSkipped for the next field. A negative field number means the value starts a new
// line. For "Bob", an empty new-line field, then "Paris" on the same line, the second is skipped
// and the third takes over its line break: "Bob", return, "Paris".
bool AppendFieldValueText(const LabelElement& e, int16_t table, int16_t field, int32_t* length, Handle text,
                          bool previousSkipped) {
    const bool newLine = field < 0;
    uint8_t separator[256] = {0};
    if (newLine || previousSkipped) {
        separator[0] = 1;
        separator[1] = '\r';
    } else {
        GetIndexedString(separator, kLabelStrings, kSeparatorItem);
    }
    int16_t type = 0;
    Handle value = 0;
    const int32_t n = FormatFieldForLabel(e, table, int16_t(newLine ? -field : field), &type, &value);
    bool skipped = false;
    if (n == 0) {
        // An empty value on its own line leaves no empty line; one on the
        // same line keeps only the separator.
        if (newLine || *length == 0) skipped = true;
        else Append(text, length, separator + 1, separator[0]);
    } else {
        // No separator goes before the first text, so leading empty values leave no trace.
        if (*length > 0) Append(text, length, separator + 1, separator[0]);
        // Append resizes the text handle, which can move other blocks, so the value must stay
        // locked while its dereferenced pointer is in use.
        HandleLock lock(value);
        Append(text, length, TbxDeref(value), n);
    }
    if (value) TbxDisposeHandle(value);
    return skipped;
}

// Returns -1 when there is no list or its first field is missing, 1 when the first field is a
// picture and *out holds its data, and 0 when *out holds text. The caller disposes of *out. A
// picture in first place ends the list there; later fields are ignored.
int16_t BuildFieldListPrintText(const LabelElement& e, int32_t* length, Handle* out) {
    *length = 0;
    *out = 0;
    if (!e.fieldList || e.fieldCount < 1) return -1;
    // Each entry is a table and field pair of two 16-bit numbers. The count is held to what the
    // handle contains: 10 bytes hold 2 pairs even if fieldCount says 3.
    const int16_t count = std::min<int16_t>(e.fieldCount, int16_t(TbxGetHandleSize(e.fieldList) / 4));
    std::vector<int16_t> pairs(size_t(count) * 2);
    std::memcpy(pairs.data(), TbxDeref(e.fieldList), pairs.size() * 2);
    // The sign only marks a new line, which means nothing for the first field, so it is dropped.
    const int16_t table = pairs[0], field = int16_t(std::abs(pairs[1]));
    if (!FieldExists(table, field)) return -1;
    int16_t type = 0;
    Handle first = 0;
    *length = FormatFieldForLabel(e, table, field, &type, &first);
    *out = first;
    if (type == 3) return 1;
    // With no record loaded for the first field there is no handle yet; later fields may belong to
    // other tables and need one to grow.
    if (!*out) *out = TbxNewHandle(0);
    bool skipped = *length == 0;
    for (int16_t i = 1; i < count && *out; ++i) {
        const int16_t t = pairs[2 * i], f = pairs[2 * i + 1];
        // A field that no longer exists is passed over without a separator, and the skipped state
        // carries on to the next one.
        if (!FieldExists(t, int16_t(std::abs(f)))) continue;
        skipped = AppendFieldValueText(e, t, f, length, *out, skipped);
    }
    return 0;
}

// Element indexes start at 1. The origin matters only when printing, where zoom is 1 and handles
// are left out; the editor places the element through LabelToScreen instead.
void DrawLabelElement(int16_t index, int16_t originH, int16_t originV, bool print) {
    LabelDocument* d = LabelDocumentPtr();
    if (!d || index < 1 || index > d->elementCount) return;
    // Works on a copy, so nothing below depends on the element array staying where it is while
    // drawing calls run.
    const LabelElement e = LabelElementsPtr()[index];
    const double zoom = print ? 1.0 : (d->editZoom > 0 ? d->editZoom : 1.0);
    Rect r = e.rect;
    // Moves the element from label to paper coordinates: frame left 20, origin 100 and element
    // left 30 give 110.
    if (print) TbxOffsetRect(&r, int16_t(originH - d->labelFrame.left), int16_t(originV - d->labelFrame.top));
    else r = LabelToScreen(r);
    PenState pen;
    // Covers the pen only. Text font, face, size and mode, and the colours, are not put back at
    // the end.
    TbxGetPenState(&pen);
    const DrawingGlobals* g = TbxDrawingGlobals();
    // A negative background colour means transparent: colour 0 is passed and the Or modes below
    // let what lies underneath show through. Kept as a lambda because a field list has to set
    // these colours again after its frame.
    auto fillColours = [&e] { SetColorsByCode(e.fillColor, e.fillBackColor < 0 ? 0 : e.fillBackColor); };
    fillColours();
    TbxPenMode(e.fillBackColor >= 0 ? kPatCopy : kPatOr);
    Pattern fill;
    std::memcpy(fill.pat, e.fillPattern, 8);
    Pattern frame;
    std::memcpy(frame.pat, e.framePattern, 8);
    TbxPenPat(&fill);
    const bool textual = e.kind == kLabelText || e.kind == kLabelFieldList;
    if (textual) {
        TbxTextMode(e.fillBackColor >= 0 ? kSrcCopy : kSrcOr);
        TbxTextFace(e.style);
        TbxTextFont(ValidFontNumber(e.fontNumber));
        TbxTextSize(std::max<int16_t>(int16_t(e.fontSize * zoom), kSmallestLabelFont));
    }
    const int16_t corner = int16_t(kCorner * zoom);
    switch (e.kind) {
    case kLabelText:
        // An empty text element paints nothing, not even its background.
        if (e.text && e.textLength > 0) {
            TbxPaintRect(&r);
            HandleLock lock(e.text);
            DrawTextInBox(reinterpret_cast<const uint8_t*>(TbxDeref(e.text)), e.textLength, &r, e.justification);
        }
        break;
    case kLabelRectangle: TbxPaintRect(&r); break;
    case kLabelRoundRect: TbxPaintRoundRect(&r, corner, corner); break;
    case kLabelOval: TbxPaintOval(&r); break;
    case kLabelPicture:
        if (e.picture) {
            TbxDrawPicture(e.picture, &r);
        } else {
            // Without a picture, a placeholder is drawn: a filled box with a frame and both
            // diagonals. The ends stop one short of right and bottom because the pen draws to the
            // right of and below its position.
            TbxPenPat(&g->black);
            TbxPaintRect(&r);
            TbxPenMode(kPatCopy);
            SetColorsByCode(e.frameColor, 0);
            TbxFrameRect(&r);
            TbxMoveTo(r.left, r.top);
            TbxLineTo(int16_t(r.right - 1), int16_t(r.bottom - 1));
            TbxMoveTo(r.left, int16_t(r.bottom - 1));
            TbxLineTo(int16_t(r.right - 1), r.top);
        }
        break;
    default: break;
    }
    // Relies on the order of the kind constants from rectangle to line. A thickness of 0 means no
    // outline, so a line element then draws nothing. Field lists frame themselves further down.
    const bool outlined = e.kind >= kLabelRectangle && e.kind <= kLabelLine && e.thickness > 0;
    if (outlined) {
        SetColorsByCode(e.frameColor, e.frameBackColor < 0 ? 0 : e.frameBackColor);
        TbxPenPat(&frame);
        // Low zoom must not make an outline vanish: thickness 1 at zoom 0.5 truncates to 0 and is
        // raised to 1.
        const int16_t size = std::max<int16_t>(1, int16_t(e.thickness * zoom));
        TbxPenSize(size, size);
        switch (e.kind) {
        case kLabelRectangle: TbxFrameRect(&r); break;
        case kLabelRoundRect: TbxFrameRoundRect(&r, corner, corner); break;
        case kLabelOval: TbxFrameOval(&r); break;
        case kLabelLine:
            // For a line, justification holds its direction: 0 falls from top left, 1 rises from
            // bottom left, 2 is vertical along the left edge, and the rest are horizontal along
            // the top.
            switch (e.justification) {
            case 0:
                TbxMoveTo(r.left, r.top);
                TbxLineTo(r.right, r.bottom);
                break;
            case 1:
                TbxMoveTo(r.left, r.bottom);
                TbxLineTo(r.right, r.top);
                break;
            case 2:
                TbxMoveTo(int16_t(r.left + 1), r.top);
                TbxLineTo(int16_t(r.left + 1), r.bottom);
                break;
            default:
                TbxMoveTo(r.left, int16_t(r.top + 1));
                TbxLineTo(r.right, int16_t(r.top + 1));
                break;
            }
            break;
        default: break;
        }
    }
    if (e.kind == kLabelFieldList) {
        SetColorsByCode(e.frameColor, e.frameBackColor < 0 ? 0 : e.frameBackColor);
        Rect grown = r;
        if (e.thickness > 0) {
            const int16_t t = std::max<int16_t>(1, int16_t(e.thickness * zoom));
            // The frame goes outside the element, because framing draws inward from the given
            // rectangle. With edges at 10 and 50 and t = 2, the grown edges are 8 and 52, and the
            // border stops just short of the contents.
            TbxInsetRect(&grown, int16_t(-t), int16_t(-t));
            TbxPenPat(&frame);
            TbxPenSize(t, t);
        } else {
            // An element without thickness gets a thin gray outline, so it can still be seen in
            // the editor.
            TbxInsetRect(&grown, -1, -1);
            TbxPenPat(&g->gray);
            TbxPenSize(1, 1);
        }
        if (!print) TbxFrameRect(&grown);
        TbxPenPat(&fill);
        TbxPaintRect(&r);
        TbxPenSize(1, 1);
        // The frame colours are still set here; the text needs the element's own.
        fillColours();
        // The editor shows the text stored in the element, while printing builds it from the
        // current records.
        if (!print) {
            if (e.text && e.textLength > 0) {
                HandleLock lock(e.text);
                DrawTextInBox(reinterpret_cast<const uint8_t*>(TbxDeref(e.text)), e.textLength, &r, e.justification);
            }
        } else {
            int32_t length = 0;
            Handle text = 0;
            const int16_t kind = BuildFieldListPrintText(e, &length, &text);
            if (kind == 0 && length > 0) {
                HandleLock lock(text);
                DrawTextInBox(reinterpret_cast<const uint8_t*>(TbxDeref(text)), length, &r, e.justification);
            } else if (kind == 1 && text && length >= 10) {
                // A picture at its own size from the element's corner, cut
                // at the element's rectangle.
                Rect own{};
                TbxGetPictureFrame(text, &own);
                // Only the size of the picture's frame is used, since its own top left need not be
                // zero.
                const Rect at{r.top, r.left, int16_t(r.top + (own.bottom - own.top)),
                              int16_t(r.left + (own.right - own.left))};
                Handle saved = TbxNewRgn();
                Handle clip = TbxNewRgn();
                if (saved && clip) {
                    TbxGetClip(saved);
                    // Intersecting with the present clip keeps any limit already in force as well
                    // as the element's rectangle. If either region could not be created, the clip
                    // is left as it was.
                    WriteRegionBands(clip, CombineBands(ReadRegionBands(saved), RectBands(r), RegionOperation::Intersection));
                    TbxSetClip(clip);
                }
                TbxDrawPicture(text, &at);
                if (saved && clip) TbxSetClip(saved);
                if (saved) TbxDisposeRgn(saved);
                if (clip) TbxDisposeRgn(clip);
            }
            if (text) TbxDisposeHandle(text);
        }
    }
    if (!print && LabelElementsPtr()[index].selected) DrawElementHandles(index);
    TbxSetPenState(&pen);
}

// A font number with no name is not installed, and font 1 is used in its place.
int16_t ValidFontNumber(int16_t font) {
    uint8_t name[256] = {0};
    TbxGetFontName(font, name);
    return name[0] ? font : 1;
}

// Expects a valid index and changes pen mode, pattern and colours without restoring them;
// DrawLabelElement restores the pen afterwards.
void DrawElementHandles(int16_t index) {
    const LabelElement& e = LabelElementsPtr()[index];
    const Rect r = LabelToScreen(e.rect);
    const DrawingGlobals* g = TbxDrawingGlobals();
    TbxPenMode(kPatCopy);
    TbxPenPat(&g->black);
    SetColorsByCode(1000, 1001);
    Point corners[4] = {{r.top, r.left}, {r.top, r.right}, {r.bottom, r.left}, {r.bottom, r.right}};
    int count = 4;
    // A line has handles at its two ends only, picked by the same direction codes that
    // DrawLabelElement uses. The default case keeps the top left corner set above.
    if (e.kind == kLabelLine) {
        count = 2;
        switch (e.justification) {
        case 1:
            corners[0] = Point{r.bottom, r.left};
            corners[1] = Point{r.top, r.right};
            break;
        case 2:
            corners[0] = Point{r.top, r.left};
            corners[1] = Point{r.bottom, r.left};
            break;
        case 3:
            corners[0] = Point{r.top, r.left};
            corners[1] = Point{r.top, r.right};
            break;
        default:
            corners[1] = Point{r.bottom, r.right};
            break;
        }
    }
    for (int i = 0; i < count; ++i) {
        // The offsets are applied after zooming, so handles stay 4 units wide at every zoom: a
        // corner at 100 gives 98 to 102.
        const Rect handle{int16_t(corners[i].v - 2), int16_t(corners[i].h - 2), int16_t(corners[i].v + 2),
                          int16_t(corners[i].h + 2)};
        TbxPaintRect(&handle);
    }
}
