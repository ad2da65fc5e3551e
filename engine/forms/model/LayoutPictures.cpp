// A layout drawn into a recorded picture: the form at rest, without record
// values; variables are invisible and fields show their names.
#include "engine/forms/model/FormLayouts.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/RecordLists.h"

#include "engine/db/Structure.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/ObjectDrawingParts.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/ProcessWindows.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/screen/TickClock.h"

#include <algorithm>
#include <cstring>

namespace {

// Hands a part to the object's look (its own, its layout's, or the current).
int32_t DrawLookPart(const FormObject* o, int16_t part, int32_t variant, const Rect* rect, int32_t state = 0) {
    // Message 3 asks a look to draw. Its answer is returned because some callers, such as the
    // oval, finish the drawing themselves when it is not zero.
    LookMessage m = {};
    m.message = 3;
    m.part = part;
    m.variant = int16_t(variant);
    m.rect = *rect;
    m.flags = uint8_t(state);
    m.foreColorCode = o->foreColor;
    m.backColorCode = o->backColor;
    return CallObjectLook(&m, reinterpret_cast<void*>(o->GetObjectLookProc()));
}

Rect Moved(const Rect& r, int16_t dh, int16_t dv) {
    Rect m = r;
    TbxOffsetRect(&m, dh, dv);
    return m;
}

// Bounds can be stored with their corners reversed, which is how a line keeps its direction.
// Drawing needs top above bottom and left before right, so each shape passes its moved bounds
// through here.
Rect OrderlyRect(Rect r) {
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    if (r.left > r.right) std::swap(r.left, r.right);
    return r;
}

void SetForeValue(int32_t value) {
    RGBColor c;
    ColorValueToRGB(value, &c);
    TbxRGBForeColor(&c);
}

// Reinterprets the eight bytes in place without copying, so they must outlive the drawing call
// that uses the pattern.
const Pattern* AsPattern(const uint8_t* bytes) {
    return reinterpret_cast<const Pattern*>(bytes);
}

// Undoes the pen size, pattern and colours set by PrepareDrawing, so that the next object in the
// picture does not inherit them.
void EndShape(const ShapeFormObject*) {
    TbxPenNormal();
    ResetPenAndColors();
}

} // namespace

// --- Preparing the port ---

void FormObject::PrepareDrawing() {
    SetLookColors(foreColor, backColor, GetObjectLookProc());
}

void ShapeFormObject::PrepareDrawing() {
    FormObject::PrepareDrawing();
    // A pen of zero or negative size would draw nothing, so it is raised to one pixel.
    TbxPenSize(penWidth > 0 ? penWidth : 1, penHeight > 0 ? penHeight : 1);
    TbxPenPat(AsPattern(framePattern));
}

void TextFormObject::PrepareDrawing() {
    FormObject::PrepareDrawing();
    // A style sheet of -1 means the object carries its own face, font and size; otherwise the
    // sheet supplies them and the object's style is passed along.
    if (styleSheet == -1) {
        TbxTextFace(uint8_t(style));
        TbxTextFont(font);
        TbxTextSize(size);
    } else {
        ApplyStyleSheet(styleSheet, style);
    }
}

void ActiveFormObject::PrepareDrawing() {
    // Colours are set here through SetListItemColors, which also takes the object's kind, so the
    // base class's PrepareDrawing is not called.
    SetListItemColors(foreColor, backColor, Kind(), GetObjectLookProc());
    if (styleSheet == -1) {
        TbxTextFace(uint8_t(style));
        TbxTextFont(font);
        TbxTextSize(size);
    } else {
        ApplyStyleSheet(styleSheet, style);
    }
}

void FieldFormObject::PrepareDrawing() {
    ActiveFormObject::PrepareDrawing();
    Handle table = FieldTable();
    // Field numbers start at 1. When the table is gone or no longer has that field, the font and
    // colours set above are kept and the look is not consulted.
    if (!table || fieldNumber < 1 || fieldNumber > FieldCountOf(table)) return;
    LookMessage m = {};
    m.message = 5;
    // Type 6 is the boolean field and uses the same part number, 7, when it is drawn and tracked.
    // For other fields the message also says whether the field is not enterable.
    m.part = GetFieldType() == 6 ? 7 : 8;
    m.objectKind = m.part == 8 && !IsEnterable();
    m.foreColorCode = foreColor;
    m.backColorCode = backColor;
    CallObjectLook(&m, reinterpret_cast<void*>(GetObjectLookProc()));
}

// --- Drawing ---

void RectFormObject::Draw(int16_t dh, int16_t dv) {
    Rect r = OrderlyRect(Moved(bounds, dh, dv));
    // The look draws first, so the fill and frame of the object itself go on top of it.
    if (borderStyle != 0) DrawLookPart(this, 2, borderStyle, &r);
    PrepareDrawing();
    // This must follow PrepareDrawing, which has just set the pen to the object's own frame
    // pattern.
    if (borderStyle == 2) TbxPenPat(&TbxDrawingGlobals()->gray);
    if (fill) TbxFillRect(&r, AsPattern(fillPattern));
    if (frame) TbxFrameRect(&r);
    EndShape(this);
}

void RoundRectFormObject::Draw(int16_t dh, int16_t dv) {
    Rect r = OrderlyRect(Moved(bounds, dh, dv));
    // With a border style the look draws the entire shape; the object's fill and frame settings
    // then have no effect.
    if (borderStyle != 0) {
        DrawLookPart(this, 10, borderStyle, &r);
        return;
    }
    PrepareDrawing();
    if (fill) TbxFillRoundRect(&r, 15, 15, AsPattern(fillPattern));
    if (frame) TbxFrameRoundRect(&r, 10, 10);
    EndShape(this);
}

void OvalFormObject::Draw(int16_t dh, int16_t dv) {
    Rect r = OrderlyRect(Moved(bounds, dh, dv));
    // A styled oval without fill skips the preparation and leaves the drawing to the look.
    if (fill || borderStyle == 0) {
        PrepareDrawing();
        if (fill) TbxFillOval(&r, AsPattern(fillPattern));
    }
    if (borderStyle == 0) {
        if (frame) TbxFrameOval(&r);
    } else if (DrawLookPart(this, 9, borderStyle, &r) != 0 && frame) {
        TbxFrameOval(&r);
    }
    EndShape(this);
}

void LineFormObject::Draw(int16_t dh, int16_t dv) {
    // The direction has to be read from the raw bounds, because OrderlyRect discards it. Left 10,
    // right 50, top 40, bottom 20 has one reversed axis and rises; with both axes reversed, or
    // neither, the line falls.
    bool rising = (bounds.right < bounds.left) != (bounds.bottom < bounds.top);
    Rect r = OrderlyRect(Moved(bounds, dh, dv));
    if (borderStyle != 0) {
        // For a line the variant carries the direction instead of the border style.
        DrawLookPart(this, 1, rising, &r);
        return;
    }
    if (!frame) return;
    PrepareDrawing();
    // An exactly vertical or horizontal line has an empty rectangle, so it is widened by the pen.
    // With left and right both 30 and a pen 2 wide, right becomes 32.
    if (r.left == r.right) r.right = int16_t(r.right + std::max<int16_t>(penWidth, 1));
    else if (r.top == r.bottom) r.bottom = int16_t(r.bottom + std::max<int16_t>(penHeight, 1));
    DrawRectDiagonal(&r, rising, std::max<int16_t>(penWidth, 1), std::max<int16_t>(penHeight, 1));
    EndShape(this);
}

void GridFormObject::Draw(int16_t dh, int16_t dv) {
    Rect r = OrderlyRect(Moved(bounds, dh, dv));
    PrepareDrawing();
    if (fill) TbxFillRect(&r, AsPattern(fillPattern));
    int16_t pw = std::max<int16_t>(penWidth, 1), ph = std::max<int16_t>(penHeight, 1);
    // Takes the end points of one inner line as a rectangle with equal left and right, or equal
    // top and bottom, so both the look and the plain pen can use it.
    auto line = [&](Rect l) {
        if (borderStyle != 0) DrawLookPart(this, 1, borderStyle, &l);
        else {
            TbxMoveTo(l.left, l.top);
            TbxLineTo(l.right, l.bottom);
        }
    };
    if (borderStyle != 0) DrawLookPart(this, 8, borderStyle, &r, 255);
    else TbxFrameRect(&r);
    int16_t x = r.left;
    for (int16_t i = 1; i < columns; ++i) {
        // Each step divides what is left by the columns still to come, which spreads the rounding.
        // A width of 100 in 3 columns puts lines at 33 and 66, giving 33, 33 and 34. A single
        // column draws no line, and the divisor never falls below 2.
        x = int16_t(x + (r.right - x) / (columns - i + 1));
        // The line ends one pen height early because the pen hangs below its coordinates and would
        // otherwise cross the outer frame. The horizontal lines below do the same with the pen
        // width.
        line(Rect{r.top, x, int16_t(r.bottom - ph), x});
    }
    int16_t y = r.top;
    for (int16_t i = 1; i < rows; ++i) {
        y = int16_t(y + (r.bottom - y) / (rows - i + 1));
        line(Rect{y, r.left, y, int16_t(r.right - pw)});
    }
    EndShape(this);
}

namespace {

// An empty picture: a grey cross on the top-left corner and a black frame.
void DrawEmptyPicture(const Rect& r) {
    TbxPenNormal();
    SetForeValue(0);
    TbxFrameRect(&r);
    SetForeValue(0x808080);
    TbxMoveTo(int16_t(r.left - 4), r.top);
    TbxLineTo(int16_t(r.left + 4), r.top);
    TbxMoveTo(r.left, int16_t(r.top - 4));
    TbxLineTo(r.left, int16_t(r.top + 4));
    SetForeValue(0);
}

} // namespace

void PictureFormObject::Draw(int16_t dh, int16_t dv) {
    Rect r = OrderlyRect(Moved(bounds, dh, dv));
    ClipAndPort saved;
    SaveClipAndPort(&saved, &r);
    if (!transparent) TbxEraseRect(&r);
    if (picture) {
        Rect frame;
        TbxGetPictureFrame(picture, &frame);
        // Mode 1 centres the picture using its recorded frame. The other two modes receive the
        // object's rectangle and the transparency setting instead.
        if (displayMode == 1) {
            Rect centred = CenteredRect(r, frame);
            DrawPictureSafely(picture, &centred);
        } else if (displayMode == 2) {
            DrawPictureInObjectRect(picture, &r, transparent);
        } else {
            DrawPictureTransparent(picture, &r, transparent);
        }
    } else if (borderStyle == 0) {
        DrawEmptyPicture(r);
    }
    RestoreClipAndPort(&saved);
}

void StaticPictureFormObject::Draw(int16_t dh, int16_t dv) {
    // The library picture is loaded for this one drawing and released at the end on both paths, so
    // an early return in between would leave it loaded.
    LoadLibraryPicture();
    if (picture) {
        PictureFormObject::Draw(dh, dv);
    } else {
        Rect r = OrderlyRect(Moved(bounds, dh, dv));
        TbxEraseRect(&r);
        SetColorsByCode(205, 0);
        TbxTextFont(1);
        TbxTextSize(9);
        TbxTextFace(0);
        FontInfo info = {};
        TbxGetFontInfo(&info);
        uint8_t text[256] = {};
        GetIndexedString(text, 679, 1);
        // The text position is a baseline, so leading and ascent are added to put the top of the
        // letters about 4 pixels below the edge.
        TbxMoveTo(int16_t(r.left + 4), int16_t(r.top + info.ascent + info.leading + 4));
        TbxDrawString(text);
        SetForeValue(0);
        TbxPenNormal();
        TbxFrameRect(&r);
    }
    ReleaseLibraryPicture();
}

void GroupFormObject::Draw(int16_t dh, int16_t dv) {
    // Members get the same offset as the group because their bounds are not relative to it. A
    // group within the group draws its own members in turn, and the outline comes last, on top of
    // them.
    for (FormObject* o = firstMember; o; o = o->next) o->Draw(dh, dv);
    if (borderStyle != 0) {
        Rect r = OrderlyRect(Moved(bounds, dh, dv));
        r.top = int16_t(r.top + 1);
        r.left = int16_t(r.left + 1);
        r.bottom = int16_t(r.bottom - 1);
        DrawLookPart(this, 8, 255, &r);
    }
}

void TextFormObject::Draw(int16_t dh, int16_t dv) {
    Rect r = OrderlyRect(Moved(bounds, dh, dv));
    PrepareDrawing();
    if (borderStyle != 0) DrawLookPart(this, 8, borderStyle, &r);
    if (opaque) {
        // A pattern whose first four bytes are all 0xFF is painted white rather than as its own
        // bits; the later four bytes are not looked at.
        uint32_t firstLong;
        std::memcpy(&firstLong, fillPattern, 4);
        if (firstLong == 0xFFFFFFFFu) TbxFillRect(&r, &TbxDrawingGlobals()->white);
        else TbxFillRect(&r, AsPattern(fillPattern));
    }
    if (!text) return;
    int32_t length = TbxGetHandleSize(text);
    Handle shown = text;
    Handle copy = 0;
    // Text starting with ":" is a string reference. It is resolved in a Pascal string, which
    // limits it to 255 characters; longer text is shown as it stands.
    if (length > 0 && length <= 255 && TbxDeref(text)[0] == ':') {
        uint8_t work[256];
        work[0] = uint8_t(length);
        std::memcpy(work + 1, TbxDeref(text), size_t(length));
        ResolveStringReference(work);
        copy = TbxNewHandle(work[0]);
        if (copy) std::memcpy(TbxDeref(copy), work + 1, work[0]);
    } else if (length > 2 && TbxDeref(text)[0] == '<' && TbxDeref(text)[1] == '?') {
        // References are expanded in a copy, so the object's stored text stays as the designer
        // wrote it. If the copy can't be allocated, the unexpanded text is drawn.
        copy = TbxNewHandle(length);
        if (copy) {
            std::memcpy(TbxDeref(copy), TbxDeref(text), size_t(length));
            ExpandTextReferences(copy, 0, 0);
        }
    }
    if (copy) shown = copy;
    TbxTextMode(1);
    // The size is asked for again because the resolved or expanded copy can differ in length from
    // the original.
    DrawTextInBox(TbxDeref(shown), TbxGetHandleSize(shown), &r, ResolveJustification(justification));
    // Only the temporary copy is disposed of; the object's own text handle is left alone.
    if (copy) TbxDisposeHandle(copy);
    ResetPenAndColors();
}

void GroupBoxFormObject::Draw(int16_t dh, int16_t dv) {
    Rect r = OrderlyRect(Moved(bounds, dh, dv));
    PrepareDrawing();
    DrawFramedTextFrame(&r, text, justification, reinterpret_cast<void*>(GetObjectLookProc()));
    ResetPenAndColors();
}

namespace {

// A vertical scroll bar's shape in the 16 pixels right of a rectangle.
void DrawScrollBarShape(const Rect& r) {
    // The bar lies outside the rectangle passed in, so a caller that clips must allow 16 more
    // pixels at the right.
    Rect track = {r.top, r.right, r.bottom, int16_t(r.right + 16)};
    TbxFillRect(&track, &TbxDrawingGlobals()->ltGray);
    TbxFrameRect(&track);
    for (int end = 0; end < 2; ++end) {
        Rect button = end == 0 ? Rect{track.top, track.left, int16_t(track.top + 16), track.right}
                               : Rect{int16_t(track.bottom - 16), track.left, track.bottom, track.right};
        TbxEraseRect(&button);
        TbxFrameRect(&button);
        int16_t cx = int16_t(button.left + 8), cy = int16_t(button.top + 8);
        for (int16_t i = 0; i < 4; ++i) {
            // Four rows, 1, 3, 5 and 7 pixels wide, build each arrow. For a button with its top at
            // 0 the centre is 8: the upper arrow runs from row 6 down to 9, the lower one from row
            // 9 up to 6.
            int16_t y = end == 0 ? int16_t(cy - 2 + i) : int16_t(cy + 1 - i);
            TbxMoveTo(int16_t(cx - i), y);
            TbxLineTo(int16_t(cx + i), y);
        }
    }
}

} // namespace

void MultiFormObject::Draw(int16_t dh, int16_t dv) {
    Rect r = OrderlyRect(Moved(bounds, dh, dv));
    ClipAndPort saved;
    Rect wide = r;
    // The clip is widened so that the scroll bar drawn beside the subform is not cut off.
    wide.right = int16_t(wide.right + 16);
    SaveClipAndPort(&saved, &wide);
    // The subform's picture is made on first use and kept in formHandle for later drawings. The
    // list form is preferred over the detail form, and an index of 0 means no form of that name
    // was found, which leaves just the frame.
    if (!formHandle && GetSubformTable()) {
        Handle table = GetSubformTable();
        int16_t index = FindFormIndexByName(table, listFormName[0] ? listFormName : detailFormName);
        if (index) formHandle = NoFormObjectHandler(table, index);
    }
    if (formHandle) {
        Rect frame;
        TbxGetPictureFrame(formHandle, &frame);
        // The picture is placed at its own size from the top-left corner instead of being scaled
        // to the object.
        Rect at = {r.top, r.left, int16_t(r.top + frame.bottom - frame.top), int16_t(r.left + frame.right - frame.left)};
        DrawPictureSafely(formHandle, &at);
    } else {
        TbxFrameRect(&r);
    }
    DrawScrollBarShape(r);
    if (borderStyle != 0) DrawLookPart(this, 8, 6, &wide);
    RestoreClipAndPort(&saved);
}

// A field with an object method shows a black right triangle in its top-left
// corner on ports without colour; the legs are at most 15 pixels and never
// longer than the field is wide or high.
void FieldFormObject::DrawMethodMark(const Rect& r) const {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    // Colour ports have the top bits of portVersion set, which makes it negative; for those no
    // mark is drawn.
    if (methodNumber == 0 || !port || port->portVersion < 0) return;
    const int16_t leg = std::min<int16_t>({15, int16_t(r.right - r.left), int16_t(r.bottom - r.top)});
    if (leg <= 0) return;
    const Point corners[3] = {{r.top, r.left}, {r.top, int16_t(r.left + leg)}, {int16_t(r.top + leg), r.left}};
    PenState pen;
    TbxGetPenState(&pen);
    TbxPenMode(kPatCopy);
    if (GetOffscreenWorld()) {
        static const Pattern kBlack = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
        TbxPenPat(&kBlack);
    }
    TbxPaintPoly(corners, 3);
    // The pen is restored before the frame, so the frame uses the caller's pen and not the one
    // chosen for the triangle.
    TbxSetPenState(&pen);
    TbxFrameRect(&r);
}

void FieldFormObject::Draw(int16_t dh, int16_t dv) {
    Rect r = OrderlyRect(Moved(bounds, dh, dv));
    ClipAndPort saved;
    SaveClipAndPort(&saved, &r);
    PrepareDrawing();
    if (!transparent) TbxEraseRect(&r);
    uint8_t label[300] = {};
    // A field from a table other than the layout's gets its table name in front, between two
    // engine strings. If those were "[" and "]", the label would read "[Orders]Name".
    if (tableNumber != 0 && layout && FieldTable() != layout->table) {
        uint8_t mark[256] = {}, tableName[64] = {};
        GetIndexedString(mark, 104, 2);
        std::memcpy(label + 1, mark + 1, mark[0]);
        label[0] = mark[0];
        GetTableName(tableNumber, tableName);
        std::memcpy(label + 1 + label[0], tableName + 1, tableName[0]);
        label[0] = uint8_t(label[0] + tableName[0]);
        GetIndexedString(mark, 104, 3);
        std::memcpy(label + 1 + label[0], mark + 1, mark[0]);
        label[0] = uint8_t(label[0] + mark[0]);
    }
    const uint8_t* fieldName = GetTableFieldName();
    // The field name is cut to the room left in a Pascal string: after a prefix of 10 characters
    // at most 245 are copied.
    int n = std::min<int>(fieldName[0], 255 - label[0]);
    std::memcpy(label + 1 + label[0], fieldName + 1, size_t(n));
    label[0] = uint8_t(label[0] + n);
    int16_t type = GetFieldType();
    if (type == 6) {
        uint8_t title[256];
        GetDisplayFormat(title);
        ResolveStringReference(title);
        LookMessage m = {};
        m.message = 3;
        m.part = 7;
        m.rect = r;
        m.title = title;
        m.foreColorCode = foreColor;
        m.backColorCode = backColor;
        int32_t answer = CallObjectLook(&m, reinterpret_cast<void*>(GetObjectLookProc()));
        // A look that answers zero has drawn the field itself. Otherwise the choices are drawn
        // with the value 2, which is neither of the two choices, since no record is involved.
        if (answer != 0) DrawBooleanChoices(&r, 2, title);
        if (borderStyle != 0) DrawLookPart(this, 8, 0, &r);
    } else {
        FontInfo info = {};
        TbxGetFontInfo(&info);
        // Mode 1 only adds the dark pixels of the letters and lets the background show through;
        // mode 0 also paints behind them.
        TbxTextMode(transparent ? 1 : 0);
        // Double-byte right-to-left systems end the label at the right edge.
        const bool rightToLeft = GetSystemTextDirection() == -1 && gUtil.DoubleByteMode != 0;
        int16_t h = rightToLeft ? int16_t(r.right - 2 - TbxStringWidth(label)) : int16_t(r.left + 2);
        TbxMoveTo(h, int16_t(r.top + info.ascent + info.leading));
        TbxDrawString(label);
        if (borderStyle != 0) DrawLookPart(this, 8, 0, &r);
        else TbxFrameRect(&r);
    }
    RestoreClipAndPort(&saved);
    // The scroll bar lies to the right of the field, outside the clip used above, so it can only
    // be drawn once that clip is restored.
    if (scrollBar && type == 2) DrawScrollBarShape(r);
    DrawMethodMark(r);
    TbxPenNormal();
    ResetPenAndColors();
}

// --- The page picture ---

Handle FormLayout::MakePagePicture(bool markedOnly, int16_t page, bool withBackground, bool withLook,
                                   std::vector<int16_t>* visited) {
    // A negative page stands for the current one. The current page is stored before anything is
    // read from the page table, where page 0 and the other pages are looked up; the current page's
    // objects come from the layout's own list, as they do for marked objects whatever page is
    // asked for.
    StoreCurrentPage();
    if (page < 0) page = currentPage;
    if (!pages || page > pages->lastPage) return 0;
    FormObject* objects = (page == currentPage || markedOnly) ? first : pages->pages[size_t(page)].first;
    // Page 0 serves as background for the other pages, so it is left out when it is itself the
    // page drawn, or when only marked objects are wanted.
    FormObject* background = withBackground && !markedOnly && page != 0 ? pages->pages[0].first : nullptr;
    if (markedOnly && !FirstFlaggedFormElement(objects) && !background) return 0;
    if (!objects && !background) return 0;
    // The origin is zero while the picture is recorded and put back at the end. The early returns
    // stand before this point; a return added later would have to restore it.
    int16_t savedH = originH, savedV = originV;
    originH = originV = 0;
    // The inherited form widens the page, so it is made before the size.
    Handle inherited = withBackground ? GetInheritedFormPicture(visited) : 0;
    Rect frame;
    int16_t dh = 0, dv = 0;
    if (!markedOnly) {
        ComputeSize();
        frame = Rect{0, 0, height, width};
    } else {
        bool any = false;
        for (FormObject* o = objects; o; o = o->next) {
            if (!o->mark) continue;
            Rect f;
            o->GetFrameRect(&f);
            // The first marked object starts the frame, which holds nothing before then, and the
            // others extend it.
            if (!any) frame = f;
            else TbxUnionRect(&frame, &f, &frame);
            any = true;
        }
        // Moves the marked objects so that the picture starts at 0,0. If their joint frame has
        // left 30, top 20, right 100 and bottom 90, the offsets are -30 and -20 and the picture is
        // 70 by 70.
        dh = int16_t(-frame.left);
        dv = int16_t(-frame.top);
        TbxOffsetRect(&frame, dh, dv);
    }
    ClipAndPort saved;
    SaveClipAndPort(&saved);
    // The spool procedures are installed before the picture opens and removed before it closes, so
    // they surround the entire recording.
    PictureSpoolRecord* spool = InstallPictureSpoolProcs();
    Handle picture = TbxOpenPicture(&frame);
    TbxClipRect(&frame);
    // Recording order is stacking order: the look's background, the inherited form, page 0, then
    // the page's own objects on top.
    if (withLook) CallLookForRect(&frame, lookProc);
    if (inherited) {
        Rect f, meet;
        TbxGetPictureFrame(inherited, &f);
        TbxOffsetRect(&f, originH, originV);
        // An inherited form that doesn't touch the picture's frame is not recorded at all.
        if (TbxSectRect(&f, &frame, &meet)) DrawPictureSafely(inherited, &f);
    }
    for (FormObject* o = background; o; o = o->next) o->Draw(dh, dv);
    for (FormObject* o = objects; o; o = o->next)
        if (!markedOnly || o->mark) o->Draw(dh, dv);
    RemovePictureSpoolProcs(&spool, picture);
    TbxClosePicture();
    RestoreClipAndPort(&saved);
    originH = savedH;
    originV = savedV;
    return picture;
}

// --- Drawing helpers ---

void AddRectToUpdateArea(UpdateArea* area, const Rect* rect) {
    Rect r = OrderlyRect(*rect);
    TbxOffsetRect(&r, area->originH, area->originV);
    // The margin of 5 pixels also covers what is drawn slightly outside an object's bounds.
    TbxInsetRect(&r, -5, -5);
    // Until holds is set the stored rectangle has no meaning, so the first one replaces it and
    // later ones are joined to it.
    if (area->holds) TbxUnionRect(&area->rect, &r, &area->rect);
    else area->rect = r;
    area->holds = 1;
}

void AddObjectToUpdateArea(UpdateArea* area, const FormObject* object) {
    AddRectToUpdateArea(area, &object->bounds);
}

void InvalidateUpdateArea(UpdateArea* area) {
    if (!area->holds || !area->window) return;
    // The window's port stays current after the call. The margin below is added to the stored
    // rectangle itself, so a second call on the same area would widen it by another 16 pixels.
    TbxSetPort(static_cast<GrafPtr>(area->window));
    TbxInsetRect(&area->rect, -16, -16);
    InvalidateWindowRect(area->window, &area->rect);
}

namespace {

constexpr int16_t kPatternList = 9000;

} // namespace

// Returns the pattern's position counted from 1, or 0 if the list is absent or has no such
// pattern. Of duplicates the first is found.
int16_t FindListPattern(const uint8_t* pattern) {
    Handle list = GetResource(MakeFourCharCode("PAT#"), kPatternList, 1);
    if (!list) return 0;
    LockResource(list);
    int16_t found = 0, count = 0;
    int32_t size = TbxGetHandleSize(list);
    if (size >= 2) std::memcpy(&count, TbxDeref(list), 2);
    // The count stored in the resource is checked against its real size. A list of 18 bytes holds
    // two patterns: the second ends at 2 + 16 = 18, and a third would need 26.
    for (int16_t i = 0; i < count && 2 + (i + 1) * 8 <= size; ++i) {
        if (std::memcmp(TbxDeref(list) + 2 + i * 8, pattern, 8) == 0) {
            found = int16_t(i + 1);
            break;
        }
    }
    UnlockResource(list);
    ReleaseResource(list);
    return found;
}

void GetListPattern(uint8_t* pattern, int16_t position) {
    // Clearing the result first means a missing list or a position out of range yields eight zero
    // bytes.
    std::memset(pattern, 0, 8);
    Handle list = GetResource(MakeFourCharCode("PAT#"), kPatternList, 1);
    if (!list) return;
    LockResource(list);
    int16_t count = 0;
    int32_t size = TbxGetHandleSize(list);
    if (size >= 2) std::memcpy(&count, TbxDeref(list), 2);
    // Positions count from 1, as FindListPattern returns them, so position 2 is read from byte 10.
    if (position >= 1 && position <= count && 2 + position * 8 <= size)
        std::memcpy(pattern, TbxDeref(list) + 2 + (position - 1) * 8, 8);
    UnlockResource(list);
    ReleaseResource(list);
}

MovingPatternFrame::MovingPatternFrame(int16_t list, int16_t limit) {
    patterns = GetResource(MakeFourCharCode("PAT#"), list, 1);
    if (patterns && TbxGetHandleSize(patterns) >= 2) {
        std::memcpy(&used, TbxDeref(patterns), 2);
        // The stored count is limited to the patterns that really fit, and then to the caller's
        // limit. A resource of 34 bytes allows (34 - 2) / 8 = 4.
        used = int16_t(std::clamp<int32_t>(used, 0, (TbxGetHandleSize(patterns) - 2) / 8));
        used = std::min(used, limit);
    }
    TakePosition(list);
}

MovingPatternFrame::~MovingPatternFrame() {
    // The resource is held for the object's whole life because TakePosition reads from it at each
    // step.
    if (patterns) ReleaseResource(patterns);
}

void MovingPatternFrame::TakePosition(int16_t at) {
    position = at;
    if (!patterns || at < 0 || at >= used) return;
    const uint8_t* next = TbxDeref(patterns) + 2 + at * 8;
    for (int i = 0; i < 8; ++i) {
        // The difference is what turns the old pattern into the new one by exclusive or. With 0xF0
        // on screen and 0x78 next, it is 0x88, and 0xF0 xor 0x88 gives 0x78. It must be computed
        // before current is overwritten.
        difference[i] = uint8_t(current[i] ^ next[i]);
        current[i] = next[i];
    }
}

// Both kinds of drawing go through here with a normal one-pixel pen, so an exclusive-or frame
// covers exactly the pixels of the copied one. The caller's pen state is put back afterwards.
void MovingPatternFrame::FrameIn(const uint8_t* pattern, int16_t mode) const {
    PenState pen;
    TbxGetPenState(&pen);
    TbxPenNormal();
    TbxPenMode(mode);
    TbxPenPat(AsPattern(pattern));
    TbxFrameRect(&rect);
    TbxSetPenState(&pen);
}

void MovingPatternFrame::Draw() const {
    // Paints the full current pattern. It has to come before the first Step, which only applies
    // differences to what is already on screen.
    FrameIn(current, kPatCopy);
}

void MovingPatternFrame::Step() {
    const uint32_t now = TbxTickCount();
    // A tick is a sixtieth of a second, so the pattern advances at most about every 0.27 seconds
    // however often this is called.
    if (!running || now - lastStep < 16) return;
    // After the last usable pattern the sequence starts again at 0.
    TakePosition(position + 1 >= used ? 0 : int16_t(position + 1));
    FrameIn(difference, kPatXor);
    lastStep = now;
}
