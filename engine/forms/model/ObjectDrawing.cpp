// Drawing a form's object chains into the current port: the chain walk with
// its visible-area test, and the static objects (shapes, grids, pictures,
// groups, texts and subform areas). Fields and active objects are drawn in
// ActiveObjectDrawing.cpp.
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormDrawing.h"

#include "engine/forms/model/ObjectDrawingParts.h"

#include "engine/db/Structure.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/Drawing.h"
#include "engine/services/PictureCaches.h"
#include "engine/util/memory/PStrings.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Worlds.h"

#include <algorithm>
#include <cstring>

// Objects store their rectangles in form coordinates, and this scroll offset, vertical first and
// horizontal second, turns them into port coordinates. The chain walk shifts the visible area the
// other way, tests each object against it and hands those that meet it to a switch on the object's
// type. The painters for static objects set their own colours and pen, may pass part or all of the
// drawing to a look procedure as a message, and reset pen and colours after drawing. An object
// must stay locked while it is drawn, since painters keep pointers into its record.
int16_t FormScroll[2] = {0, 0};
ObjectDrawingState gObjectDrawing;

namespace {

constexpr Pattern kWhitePattern{{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Pattern kBlackPattern{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};
// 0xAAAA in each channel, two thirds of full brightness.
constexpr RGBColor kBorderGrey{43690, 43690, 43690};
// A frame pattern whose first long is this draws no frame.
constexpr uint8_t kNoFrame[4] = {1, 2, 3, 4};

// Only the first four of the pattern's eight bytes decide.
bool IsNoFrame(const uint8_t* pattern) { return std::memcmp(pattern, kNoFrame, 4) == 0; }

// A view, not a copy: it points into the object's record and is good only while that record stays
// in place.
const Pattern* AsPattern(const uint8_t* bytes) { return reinterpret_cast<const Pattern*>(bytes); }

void Line(int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
    TbxMoveTo(h1, v1);
    TbxLineTo(h2, v2);
}

} // namespace

// The picture comments a recorded picture keeps the pen's scale with.
static void EmitScaleComment(int16_t h, int16_t v) {
    if (!TbxIsRecordingPicture()) return;
    // A Point holds v before h, so the arguments change places here. The data handle belongs to
    // this function and is freed after the comment is recorded.
    const Point scale{v, h};
    Handle data = TbxNewHandle(sizeof scale);
    if (!data) return;
    std::memcpy(TbxDeref(data), &scale, sizeof scale);
    TbxPicComment(182, sizeof scale, data);
    TbxDisposeHandle(data);
}

// Opens a scaled stretch of the recording; each caller closes it with EmitLineScaleComment once
// its lines are drawn. Outside a recording neither has any effect.
void EmitPenScaleComment() { EmitScaleComment(4, 1); }

void EmitLineScaleComment() {
    if (!TbxIsRecordingPicture()) return;
    EmitScaleComment(1, 1);
    // The zero-length line is recorded after the new scale, and the pen then goes back to 1 by 1.
    // Without a recording the pen size stays as the caller set it.
    TbxLine(0, 0);
    TbxPenSize(1, 1);
}

namespace {

// The window form area of the running process (the current port's
// rectangle without a process).
Rect WindowFormArea() {
    ProcessRecord* process = GetCurrentProcessNumber() ? CurrentProcessRecord() : nullptr;
    // A process whose drawing rectangle is empty is treated like no process. If there is no port
    // either, the area comes out empty.
    if (process && !TbxEmptyRect(&process->drawingRect)) return process->drawingRect;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    return port ? port->portRect : Rect{0, 0, 0, 0};
}

// Sends a shape's look message (part kind, the look part as its word, the
// fill flag as value); the rectangle the look gives back, and whether it
// answered non-zero.
int32_t SendShapeMessage(int16_t part, int32_t lookPart, uint8_t fill, int32_t fore, int32_t back, void* proc,
                         Rect* rect) {
    LookMessage message{};
    message.message = 3;
    message.part = part;
    message.variant = int16_t(lookPart);
    message.rect = *rect;
    message.value = fill;
    message.foreColorCode = fore;
    message.backColorCode = back;
    // The look may change the rectangle, and the caller goes on with the changed one. A final 0
    // means that neither the return value nor the result field asked the sender to draw; what
    // follows from that depends on the shape.
    const int32_t answer = CallObjectLook(&message, proc);
    *rect = message.rect;
    // The looks leave a part to its sender through the result word.
    return answer ? answer : message.result;
}

// --- Shapes ---

// A rectangle drawn in one of the border styles (pen width below 0).
void DrawBorderStyle(const Rect& r, int16_t style) {
    const bool alternate = LookWantsAlternateColors();
    // Lines draw the pixel below and to the right of their coordinates, so the last row and column
    // are one less than the rectangle's edges: for 0 to 20, row 19.
    const int16_t t = r.top, l = r.left, b = int16_t(r.bottom - 1), rt = int16_t(r.right - 1);
    TbxPenNormal();
    auto color = [](const RGBColor& c) { TbxRGBForeColor(&c); };
    switch (style) {
    case -1:
        if (!alternate) {
            color(kBlack);
            TbxFrameRect(&r);
            Rect inner = r;
            TbxInsetRect(&inner, 1, 1);
            color(kBorderGrey);
            TbxFrameRect(&inner);
        } else {
            // An etched frame: a black rectangle with a white copy one pixel down and right. With
            // the right edge at 100, the black side is in column 98 and the white one in column
            // 99.
            color(kWhite);
            Line(int16_t(l + 1), int16_t(t + 1), int16_t(rt - 2), int16_t(t + 1));
            Line(int16_t(l + 1), int16_t(t + 1), int16_t(l + 1), int16_t(b - 2));
            Line(rt, t, rt, b);
            Line(l, b, rt, b);
            color(kBlack);
            Line(l, t, int16_t(rt - 1), t);
            Line(int16_t(rt - 1), t, int16_t(rt - 1), int16_t(b - 1));
            Line(l, t, l, int16_t(b - 1));
            Line(l, int16_t(b - 1), int16_t(rt - 1), int16_t(b - 1));
        }
        break;
    case -2: {
        // The white pattern has no bits set and so shows the background colour; that colour must
        // be white for the fill to be white. This is the only style that covers the interior.
        TbxRGBBackColor(&kWhite);
        TbxFillRect(&r, &kWhitePattern);
        color(kBlack);
        Line(l, t, rt, t);
        Line(l, t, l, b);
        // The white sides come after the black ones and take the two corners they share.
        color(kWhite);
        Line(l, b, rt, b);
        Line(rt, t, rt, b);
        int32_t fore = 0, back = 0;
        ResolveColorCodes(501, 0, &fore, &back);
        RGBColor inner;
        ColorValueToRGB(fore, &inner);
        color(inner);
        Line(int16_t(l + 1), int16_t(b - 1), int16_t(rt - 1), int16_t(b - 1));
        Line(int16_t(rt - 1), int16_t(t + 1), int16_t(rt - 1), int16_t(b - 1));
        break;
    }
    // Dark above and left, light below and right: a sunken edge. The default case swaps the two
    // for a raised edge and also serves every style below -3.
    case -3:
        color(kBlack);
        Line(l, t, rt, t);
        Line(l, t, l, b);
        color(alternate ? kWhite : kBorderGrey);
        Line(l, b, rt, b);
        Line(rt, t, rt, b);
        break;
    default:
        color(alternate ? kWhite : kBorderGrey);
        Line(l, t, rt, t);
        Line(l, t, l, b);
        color(kBlack);
        Line(l, b, rt, b);
        Line(rt, t, rt, b);
        break;
    }
}

enum class ShapeKind { kRect, kRoundRect, kOval };

// Works in a fixed order: border style, look, fill, frame. A negative pen width selects a border
// style for plain rectangles only, and that path skips the look message and the patterns
// altogether.
void DrawShape(Handle object, ShapeKind kind) {
    ShapeObjectRecord* shape = FormObjectAs<ShapeObjectRecord>(object);
    // Kept as a local copy, because the look may adjust it and the stored rectangle must not
    // change.
    Rect r = OffsetObjectRect(shape->header.rect);
    if (kind == ShapeKind::kRect && shape->penWidth < 0) {
        DrawBorderStyle(r, shape->penWidth);
        ResetPenAndColors();
        return;
    }
    // For a plain rectangle the answer does not end the drawing: the fill and frame below still
    // follow, in the rectangle the look returned.
    if (shape->lookPart) {
        const int16_t part = kind == ShapeKind::kRect ? 2 : kind == ShapeKind::kRoundRect ? 10 : 9;
        int32_t answer = SendShapeMessage(part, shape->lookPart, shape->fill, shape->foreColor, shape->backColor,
                                          shape->lookProc, &r);
        // A look that leaves the answer at 0 has drawn the rounded shapes
        // itself.
        if (answer == 0 && kind != ShapeKind::kRect) {
            ResetPenAndColors();
            return;
        }
    }
    SetLookColors(shape->foreColor, shape->backColor, reinterpret_cast<LookProc>(shape->lookProc));
    const bool framed = !IsNoFrame(shape->framePattern);
    // The scale comment goes out only if a frame will be drawn, since the matching closing comment
    // is sent inside the frame branch.
    if (shape->pictureComment && framed) EmitPenScaleComment();
    TbxPenSize(shape->penWidth, shape->penHeight);
    // Filled before framed, so that the frame's pen lies on top of the fill.
    if (shape->fill) {
        if (kind == ShapeKind::kRect) TbxFillRect(&r, AsPattern(shape->fillPattern));
        else if (kind == ShapeKind::kRoundRect) TbxFillRoundRect(&r, 15, 15, AsPattern(shape->fillPattern));
        else TbxFillOval(&r, AsPattern(shape->fillPattern));
    }
    if (framed) {
        TbxPenPat(AsPattern(shape->framePattern));
        if (kind == ShapeKind::kRect) TbxFrameRect(&r);
        else if (kind == ShapeKind::kRoundRect) TbxFrameRoundRect(&r, 10, 10);
        else TbxFrameOval(&r);
        if (shape->pictureComment) EmitLineScaleComment();
    }
    ResetPenAndColors();
}

void DrawLineObject(Handle object) {
    ShapeObjectRecord* line = FormObjectAs<ShapeObjectRecord>(object);
    Rect r = OffsetObjectRect(line->header.rect);
    if (line->penWidth < 0) {
        // An etched line: black along it, white beside it.
        TbxPenNormal();
        // A line may be stored with its ends in either order, so the edges are sorted before the
        // direction is judged.
        Rect box{std::min(r.top, r.bottom), std::min(r.left, r.right), std::max(r.top, r.bottom),
                 std::max(r.left, r.right)};
        // Equal width and height count as vertical. A box from (10, 10) to (200, 10) is
        // horizontal: black on row 10, white on row 11.
        const bool horizontal = box.bottom - box.top < box.right - box.left;
        TbxRGBForeColor(&kBlack);
        Line(box.left, box.top, horizontal ? box.right : box.left, horizontal ? box.top : box.bottom);
        TbxRGBForeColor(&kWhite);
        if (horizontal) Line(box.left, int16_t(box.top + 1), box.right, int16_t(box.top + 1));
        else Line(int16_t(box.left + 1), box.top, int16_t(box.left + 1), box.bottom);
        ResetPenAndColors();
        return;
    }
    // Unlike a rectangle, a line is finished once its look answers 0; any other answer leads to
    // the normal drawing below.
    if (line->lookPart &&
        SendShapeMessage(1, line->lookPart, line->fill, line->foreColor, line->backColor, line->lookProc, &r) == 0) {
        ResetPenAndColors();
        return;
    }
    SetLookColors(line->foreColor, line->backColor, reinterpret_cast<LookProc>(line->lookProc));
    if (!IsNoFrame(line->framePattern)) {
        if (line->pictureComment) EmitPenScaleComment();
        TbxPenSize(line->penWidth, line->penHeight);
        TbxPenPat(AsPattern(line->framePattern));
        // For a line, `fill` does not mean filling: it selects the rising diagonal.
        DrawRectDiagonal(&r, line->fill != 0, line->penWidth, line->penHeight);
        if (line->pictureComment) EmitLineScaleComment();
    }
    ResetPenAndColors();
}

// Draws fill, outer frame and inner lines in that order. With a look part, the frame and every
// inner line become separate look messages; without one they are drawn directly with the grid's
// pen.
void DrawGridObject(Handle object) {
    GridObjectRecord* grid = FormObjectAs<GridObjectRecord>(object);
    Rect r = OffsetObjectRect(grid->header.rect);
    LookProc proc = reinterpret_cast<LookProc>(grid->lookProc);
    SetLookColors(grid->foreColor, grid->backColor, proc);
    if (grid->pictureComment) EmitPenScaleComment();
    TbxPenSize(grid->penWidth, grid->penHeight);
    if (grid->fill) TbxFillRect(&r, AsPattern(grid->fillPattern));
    TbxPenPat(AsPattern(grid->framePattern));
    auto gridLine = [&](int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
        if (!grid->lookPart) return Line(h1, v1, h2, v2);
        LookMessage message{};
        message.message = 3;
        message.part = 1;
        message.variant = int16_t(grid->lookPart);
        // A Rect lists top, left, bottom, right, so the line's ends are given v first.
        message.rect = {v1, h1, v2, h2};
        CallObjectLook(&message, nullptr);
    };
    if (grid->lookPart) {
        LookMessage message{};
        message.message = 3;
        message.part = 8;
        message.objectKind = 255;
        message.variant = int16_t(grid->lookPart);
        message.rect = r;
        CallObjectLook(&message, nullptr);
    } else {
        TbxFrameRect(&r);
    }
    int32_t x = r.left;
    for (int32_t i = 1; i < grid->columns; ++i) {
        // Each step divides the width still left by the columns still left, so rounding never
        // piles up at the end. For 0 to 10 in 3 columns: 10 / 3 = 3, then 3 + 7 / 2 = 6, giving
        // widths 3, 3 and 4. The divisor is at least 2 inside the loop, and with 0 or 1 columns
        // there is no inner line.
        x += (r.right - x) / (grid->columns - i + 1);
        // The pen hangs below its point, so the line stops one pen height early to stay inside the
        // frame.
        gridLine(int16_t(x), r.top, int16_t(x), int16_t(r.bottom - grid->penHeight));
    }
    // An area without height gets no row lines.
    if (r.bottom - r.top > 0) {
        int32_t y = r.top;
        for (int32_t i = 1; i < grid->rows; ++i) {
            y += (r.bottom - y) / (grid->rows - i + 1);
            gridLine(r.left, int16_t(y), int16_t(r.right - grid->penWidth), int16_t(y));
        }
    }
    if (grid->pictureComment) EmitLineScaleComment();
    ResetPenAndColors();
}

// --- Pictures ---

// Whether the structure's customisation record asks pictures not to
// erase what lies behind them.
bool PicturesKeepBackground() {
    Handle custom = TbxGetResource(MakeFourCharCode("CUST"), 0);
    // The flag is the two bytes at offset 68, so a shorter record cannot hold it. A missing or
    // short record counts as no, and the background is erased.
    if (!custom || TbxGetHandleSize(custom) < 70) return false;
    int16_t keep;
    std::memcpy(&keep, TbxDeref(custom) + 68, 2);
    return keep != 0;
}

// A grey cross on the top-left corner and a grey frame: an object whose
// picture is missing.
void DrawMissingPicture(const Rect& r) {
    TbxPenNormal();
    TbxRGBForeColor(&kBorderGrey);
    Line(int16_t(r.left - 4), r.top, int16_t(r.left + 4), r.top);
    Line(r.left, int16_t(r.top - 4), r.left, int16_t(r.top + 4));
    TbxFrameRect(&r);
}

// A library picture is attached only for the time of drawing, while a plain picture object keeps
// its own handle. Everything acquired here (attachment, lock, clip) is given back before
// returning.
void DrawPictureObject(Handle object) {
    FormObjectRecord* header = FormObjectOf(object);
    const bool library = header->type == kLibraryPictureObjectType;
    if (library) AttachLibraryPicture(object);
    uint8_t state = TbxHGetState(object);
    TbxLockHandle(object);
    // The header is fetched again because attaching came in between; the earlier pointer served
    // only to read the type.
    header = FormObjectOf(object);
    Handle picture;
    bool transparent;
    int16_t mode;
    if (library) {
        const LibraryPictureObjectRecord* p = FormObjectAs<LibraryPictureObjectRecord>(object);
        picture = p->picture;
        transparent = p->transparent != 0;
        mode = p->displayMode;
    } else {
        const PictureObjectRecord* p = FormObjectAs<PictureObjectRecord>(object);
        picture = p->picture;
        transparent = p->transparent != 0;
        mode = p->displayMode;
    }
    Rect r = OffsetObjectRect(header->rect);
    Handle saved = TbxNewRgn();
    // If no region can be made, the picture is still drawn, only without the narrower clip.
    if (saved) {
        TbxGetClip(saved);
        ClipToRectAndRegion(saved, &r);
    }
    if (!transparent && !PicturesKeepBackground()) TbxFillRect(&r, &kWhitePattern);
    // A null or empty picture handle shows the placeholder instead. Otherwise mode 1 centres the
    // picture in its own size and may reach past the object, mode 2 is left to
    // DrawPictureInObjectRect, and any other mode goes to DrawPictureTransparent.
    if (picture && TbxGetHandleSize(picture) > 0) {
        Rect frame;
        TbxGetPictureFrame(picture, &frame);
        if (mode == 1) {
            Rect at = CenteredRect(r, frame);
            DrawPictureSafely(picture, &at);
        } else if (mode == 2) {
            DrawPictureInObjectRect(picture, &r, transparent);
        } else {
            DrawPictureTransparent(picture, &r, transparent);
        }
    } else {
        DrawMissingPicture(r);
    }
    if (saved) {
        TbxSetClip(saved);
        TbxDisposeRgn(saved);
    }
    // The former lock state returns before the detach, and the picture field is then cleared so
    // that the object keeps no handle from this drawing.
    TbxHSetState(object, state);
    if (library) {
        DetachLibraryPicture(object);
        FormObjectAs<LibraryPictureObjectRecord>(object)->picture = 0;
    }
    ResetPenAndColors();
}

// --- Groups, texts, subform areas ---

void DrawGroupObject(Handle object) {
    const GroupObjectRecord* group = FormObjectAs<GroupObjectRecord>(object);
    // Without a frame style a group shows nothing of its own.
    if (group->frameStyle == 0 || group->header.hidden) return;
    LookMessage message{};
    message.message = 3;
    message.part = 8;
    message.objectKind = 255;
    message.variant = group->frameStyle;
    message.rect = OffsetObjectRect(group->header.rect);
    message.foreColorCode = 255;
    message.backColorCode = 0;
    CallObjectLook(&message, group->lookProc);
    ResetPenAndColors();
}

void SetTextFont(int16_t font, int16_t size, int16_t face) {
    TbxTextFont(font);
    TbxTextSize(size);
    TbxTextFace(face);
}

void DrawTextObjectBody(Handle object) {
    // A copy of the record, so later calls cannot invalidate it. The text handle inside is still
    // the object's own and is not freed here.
    TextObjectRecord text = *FormObjectAs<TextObjectRecord>(object);
    Rect r = text.header.rect;
    FitRectToFontWhilePrinting(&r, text.font, text.size, text.face);
    r = OffsetObjectRect(r);
    SetLookColors(text.foreColor, text.backColor, reinterpret_cast<LookProc>(text.lookProc));
    SetTextFont(text.font, text.size, text.face);
    TbxTextMode(kSrcOr);
    if (text.opaque) {
        static const uint8_t kAllOnes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        if (std::memcmp(text.fillPattern, kAllOnes, 4) == 0) {
            // Painted in the background colour: the colours swapped over white.
            GrafPtr port;
            TbxGetPort(&port);
            RGBColor fore, back;
            TbxGetPortColors(port, &fore, &back);
            // A solid pattern paints in the foreground colour, so the background colour takes that
            // place for the fill. Both go back right after, or the text would be drawn in the
            // colour of its own background.
            TbxRGBForeColor(&back);
            TbxRGBBackColor(&fore);
            TbxFillRect(&r, &kBlackPattern);
            TbxRGBForeColor(&fore);
            TbxRGBBackColor(&back);
        } else {
            TbxFillRect(&r, AsPattern(text.fillPattern));
        }
    }
    if (text.text) {
        // The drawing call gets a raw pointer to the characters, so the handle is locked around
        // it. Restoring the saved state, rather than unlocking, keeps a lock that was already
        // there.
        uint8_t state = TbxHGetState(text.text);
        TbxLockHandle(text.text);
        DrawTextInBox(reinterpret_cast<const uint8_t*>(TbxDeref(text.text)), TbxGetHandleSize(text.text), &r,
                      ResolveJustification(text.justification));
        TbxHSetState(text.text, state);
    }
    TbxTextMode(kSrcCopy);
    // The look draws last, on top of the text and in the rectangle that was fitted for printing.
    if (text.lookPart) {
        LookMessage message{};
        message.message = 3;
        message.part = 8;
        message.variant = int16_t(text.lookPart);
        message.rect = r;
        CallObjectLook(&message, text.lookProc);
    }
    ResetPenAndColors();
}

void DrawFramedTextObject(Handle object) {
    TextObjectRecord text = *FormObjectAs<TextObjectRecord>(object);
    Rect r = text.header.rect;
    FitRectToFontWhilePrinting(&r, text.font, text.size, text.face);
    r = OffsetObjectRect(r);
    TbxPenNormal();
    // Colours and font matter only if there is text; the frame call is made either way, with a
    // null handle for an empty object.
    if (text.text) {
        SetLookColors(text.foreColor, text.backColor, reinterpret_cast<LookProc>(text.lookProc));
        SetTextFont(text.font, text.size, text.face);
    }
    DrawFramedTextFrame(&r, text.text, text.justification, text.lookProc);
    ResetPenAndColors();
}

// `areaNames` adds a white box with the name of the area's source; the look part is drawn with or
// without it.
void DrawSubformAreaName(Handle object, Handle tableDefinition, bool areaNames) {
    const SubformObjectRecord area = *FormObjectAs<SubformObjectRecord>(object);
    Rect r = OffsetObjectRect(area.header.rect);
    if (areaNames) {
        TbxFillRect(&r, &kWhitePattern);
        TbxPenNormal();
        SetTextFont(0, 0, 0);
        TbxRGBForeColor(&kBlack);
        TbxTextMode(kSrcCopy);
        TbxPenMode(kPatXor);
        FontInfo info{};
        TbxGetFontInfo(&info);
        uint8_t name[256] = {0};
        // The sign tells what the reference is: 5 is field 5 of the given table definition, -5 is
        // table 5, whose name is set between two resource strings, and 0 leaves the name empty.
        if (area.tableReference > 0 && tableDefinition) {
            if (const uint8_t* field = FieldDescriptorOf(tableDefinition, area.tableReference))
                std::memcpy(name, field + kFieldName, std::min<size_t>(field[kFieldName], 31) + 1);
        } else if (area.tableReference < 0) {
            uint8_t open[256], close[256], table[32];
            TbxGetIndString(open, 104, 2);
            TbxGetIndString(close, 104, 3);
            GetTableName(int16_t(-area.tableReference), table);
            Concat3PStrings(name, open, table, close);
        }
        Handle saved = TbxNewRgn();
        if (saved) {
            // Keeps a long name inside the area; the previous clip is put back before the frame is
            // drawn.
            TbxGetClip(saved);
            ClipToRectAndRegion(saved, &r);
        }
        TbxMoveTo(int16_t(r.left + 2), int16_t(r.top + info.ascent + info.leading));
        TbxDrawString(name);
        if (saved) {
            TbxSetClip(saved);
            TbxDisposeRgn(saved);
        }
        TbxPenMode(kPatCopy);
        TbxFrameRect(&r);
    }
    if (area.lookPart) {
        LookMessage message{};
        message.message = 3;
        message.part = 8;
        message.variant = int16_t(area.lookPart);
        message.objectKind = 6;
        message.rect = r;
        // Only the look sees the extra 16 pixels on the right; the white box and its frame keep
        // the object's own width.
        message.rect.right = int16_t(message.rect.right + 16);
        message.foreColorCode = 1000;
        message.backColorCode = 1001;
        CallObjectLook(&message, area.lookProc);
    }
    ResetPenAndColors();
}

// An active object drawn without data: its frame only.
void DrawActiveObjectFrame(Handle object) {
    const ActiveObjectRecord* active = FormObjectAs<ActiveObjectRecord>(object);
    if (active->header.hidden) return;
    Rect r = OffsetObjectRect(active->header.rect);
    // The colours come first, because erasing paints with the background colour.
    SetObjectColors(active->foreColor, active->backColor, object, 0);
    TbxEraseRect(&r);
    LookMessage message{};
    message.message = 3;
    message.foreColorCode = active->foreColor;
    message.backColorCode = active->backColor;
    // A look object is always sent to its look, even with a part of 0. Other kinds need a part and
    // otherwise remain an erased rectangle.
    if (active->kind == kLookObjectKind) {
        message.part = 17;
        message.variant = int16_t(active->lookPart);
        message.rect = r;
        CallObjectLook(&message, active->lookProc);
    } else if (active->lookPart) {
        message.part = 8;
        message.variant = int16_t(active->lookPart);
        message.objectKind = active->kind;
        message.rect = r;
        // These two kinds hand their look a rectangle one pixel smaller on each side.
        if (active->kind == kScrollableAreaKind || active->kind == kHierarchicalListKind)
            TbxInsetRect(&message.rect, 1, 1);
        message.flags = 2;
        CallObjectLook(&message, active->lookProc);
    }
    ResetPenAndColors();
}

// Draws one object of a chain by its type.
void DrawChainObject(Handle object, Handle tableDefinition, Handle record, bool withData, bool areaNames,
                     Handle currentObject, bool redraw) {
    switch (FormObjectOf(object)->type) {
    case kFieldObjectType:
        // Without data the field is drawn with a null record, even if the caller passed one.
        DrawFieldObject(object, tableDefinition, withData ? record : 0, currentObject);
        break;
    case kRectObjectType:
        DrawShape(object, ShapeKind::kRect);
        break;
    case kRoundRectObjectType:
        DrawShape(object, ShapeKind::kRoundRect);
        break;
    case kOvalObjectType:
        DrawShape(object, ShapeKind::kOval);
        break;
    case kLineObjectType:
        DrawLineObject(object);
        break;
    case kGridObjectType:
        DrawGridObject(object);
        break;
    case kTextObjectType: {
        const TextObjectRecord* text = FormObjectAs<TextObjectRecord>(object);
        // References that were not expanded are never shown as such.
        if (text->text &&
            TextHasReference(reinterpret_cast<const uint8_t*>(TbxDeref(text->text)), TbxGetHandleSize(text->text)))
            break;
        DrawTextObjectBody(object);
        break;
    }
    case kActiveObjectType:
        if (withData) DrawFormObject(object, currentObject, redraw);
        else DrawActiveObjectFrame(object);
        break;
    case kPictureObjectType:
    case kLibraryPictureObjectType:
        DrawPictureObject(object);
        break;
    case kSubformObjectType:
        // Subform areas are left out entirely when the form is drawn without data.
        if (withData) DrawSubformAreaName(object, tableDefinition, areaNames);
        break;
    case kGroupObjectType:
        DrawGroupObject(object);
        break;
    case kFramedTextObjectType:
        DrawFramedTextObject(object);
        break;
    default:
        break;
    }
}

} // namespace

// --- Shared parts ---

Rect OffsetObjectRect(Rect rect) {
    // The rectangle is a copy, so the object keeps its form coordinates. With FormScroll {100,
    // 20}, top 150 and left 30 become 50 and 10.
    TbxOffsetRect(&rect, int16_t(-FormScroll[1]), int16_t(-FormScroll[0]));
    return rect;
}

// An object's own look procedure takes precedence; a null one falls back to the current look.
int32_t CallObjectLook(LookMessage* message, void* procedure) {
    if (procedure) return reinterpret_cast<LookProc>(procedure)(message);
    return CallCurrentLook(message);
}

// The frame keeps its size and is never scaled: 40 wide in a box from 0 to 100 gives 30 to 70, and
// 140 wide gives -20 to 120, past both edges.
Rect CenteredRect(const Rect& box, const Rect& frame) {
    const int16_t width = int16_t(frame.right - frame.left), height = int16_t(frame.bottom - frame.top);
    const int16_t left = int16_t(box.left + (box.right - box.left - width) / 2);
    const int16_t top = int16_t(box.top + (box.bottom - box.top - height) / 2);
    return {top, left, int16_t(top + height), int16_t(left + width)};
}

// --- The face ---

bool ObjectIntersectsArea(const Rect* area, const Rect* rect, uint8_t type) {
    Rect r = *rect, meet;
    if (type == kLineObjectType) {
        r = {std::min(rect->top, rect->bottom), std::min(rect->left, rect->right), std::max(rect->top, rect->bottom),
             std::max(rect->left, rect->right)};
        // An empty rectangle intersects nothing, so a level or upright line would never be drawn.
        // One pixel of thickness prevents that: a line along row 50 is tested as 50 to 51.
        if (r.left == r.right) ++r.right;
        if (r.top == r.bottom) ++r.bottom;
    }
    return TbxSectRect(area, &r, &meet);
}

// Besides naming the part, a non-zero result earns the object a wider margin in the chain walk's
// visibility test. Null objects and types not listed give 0.
int32_t GetObjectLookPart(Handle object) {
    const FormObjectRecord* header = object ? FormObjectOf(object) : nullptr;
    if (!header) return 0;
    switch (header->type) {
    case kFieldObjectType:
        return FormObjectAs<FieldObjectRecord>(object)->lookPart;
    case kRectObjectType:
    case kRoundRectObjectType:
    case kOvalObjectType:
    case kLineObjectType:
        return FormObjectAs<ShapeObjectRecord>(object)->lookPart;
    case kTextObjectType:
        return FormObjectAs<TextObjectRecord>(object)->lookPart;
    case kActiveObjectType:
        return FormObjectAs<ActiveObjectRecord>(object)->lookPart;
    case kGroupObjectType:
        // A group's frame style is what its look draws.
        return FormObjectAs<GroupObjectRecord>(object)->frameStyle;
    case kGridObjectType:
        return FormObjectAs<GridObjectRecord>(object)->lookPart;
    default:
        return 0;
    }
}

// Does nothing unless the process is printing. A rectangle lower than one line grows upwards, so
// its bottom edge holds: 100 to 110 with a line height of 15 becomes 95 to 110. The port's font is
// borrowed for measuring and put back.
void FitRectToFontWhilePrinting(Rect* rect, int16_t font, int16_t size, int16_t face) {
    if (!IsCurrentProcessPrinting()) return;
    GrafPtr port;
    TbxGetPort(&port);
    if (!port) return;
    const int16_t oldFont = port->txFont, oldSize = port->txSize, oldFace = port->txFace;
    SetTextFont(font, size, face);
    FontInfo info{};
    TbxGetFontInfo(&info);
    const int16_t line = int16_t(info.ascent + info.descent + info.leading);
    if (rect->bottom - rect->top < line) rect->top = int16_t(rect->bottom - line);
    SetTextFont(oldFont, oldSize, oldFace);
}

// Code 0 follows the system's text direction: -1 when that is -1, otherwise -2. Code 10 always
// gives -2, and other codes are shifted by 10, so 11 becomes 1 and 9 becomes -1.
int16_t ResolveJustification(int16_t code) {
    if (code == 0) return GetSystemTextDirection() == -1 ? -1 : -2;
    if (code == 10) return -2;
    return int16_t(code - 10);
}

// The pen's size is taken off the right and bottom ends because it hangs that way from its point:
// in a rectangle 100 wide, a pen 2 wide stops at 98 and covers 98 and 99.
void DrawRectDiagonal(const Rect* rect, bool rising, int16_t penWidth, int16_t penHeight) {
    if (rising) Line(rect->left, int16_t(rect->bottom - penHeight), int16_t(rect->right - penWidth), rect->top);
    else Line(rect->left, rect->top, int16_t(rect->right - penWidth), int16_t(rect->bottom - penHeight));
}

// Draws nothing if there is no port or no region to save the clip in. The objects are drawn in
// chain order, so later ones cover earlier ones.
void DrawFormObjectsClipped(Handle tableDefinition, Handle record, Handle chain, bool withData, bool areaNames,
                            const FormState* state, bool redraw) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port) return;
    Handle saved = TbxNewRgn();
    if (!saved) return;
    TbxGetClip(saved);
    const Rect formArea = WindowFormArea();
    ClipToRectAndRegion(saved, &formArea);
    Rect visible = TbxRegionBounds(port->clipRgn);
    // The opposite shift to OffsetObjectRect: scrolled down by 100, a clip from 0 to 300 covers
    // form rows 100 to 400. Objects can then be tested without moving each one.
    TbxOffsetRect(&visible, FormScroll[1], FormScroll[0]);
    void* formLook = nullptr;
    // The form supplies its own look only when the page container really is a form record;
    // otherwise a null look is passed on.
    if (state && state->pageContainer && FormObjectOf(state->pageContainer)->type == kFormRecordType)
        formLook = FormObjectAs<FormRecord>(state->pageContainer)->lookProc;
    CallLookForRect(&formArea, reinterpret_cast<LookProc>(formLook));
    TbxPenMode(kPatCopy);
    TbxPenPat(&kBlackPattern);
    const Handle current = state ? state->entryObject : 0;
    for (Handle object = chain; object;) {
        const FormObjectRecord* header = FormObjectOf(object);
        if (!header) break;
        // Taken before drawing, so the walk needs nothing from the object once its painter has
        // run.
        const Handle next = header->next;
        Rect test = header->rect;
        const bool defaultButton = header->type == kActiveObjectType &&
                                   FormObjectAs<ActiveObjectRecord>(object)->kind == kDefaultButtonKind;
        // Looks and default buttons may draw beyond their rectangle, so they are tested with 3
        // more pixels on each side. Only this copy grows, not the object.
        if (GetObjectLookPart(object) || defaultButton) TbxInsetRect(&test, -3, -3);
        if (header->type != kFormRecordType && ObjectIntersectsArea(&visible, &test, header->type)) {
            // Painters hold pointers into the record across calls that may move memory, so it is
            // locked for the drawing and then returned to its former state.
            uint8_t lock = TbxHGetState(object);
            TbxLockHandle(object);
            DrawChainObject(object, tableDefinition, record, withData, areaNames, current, redraw);
            TbxHSetState(object, lock);
        }
        object = next;
    }
    // Later drawing in the port needs the clip it had before. The font is not saved: it is set to
    // font 1, size 12, plain.
    TbxSetClip(saved);
    TbxDisposeRgn(saved);
    SetTextFont(1, 12, 0);
}

// When set, it takes the place of all drawing in RedrawFormObject and is called even for a null
// object, because it is checked first.
void (*FormObjectDrawTestHook)(Handle, bool) = nullptr;

// Draws one object outside the chain walk, with no visibility test and no clip of its own, so the
// caller's clip decides what shows.
void RedrawFormObject(Handle object, int16_t flag) {
    if (FormObjectDrawTestHook) {
        FormObjectDrawTestHook(object, true);
        return;
    }
    const FormObjectRecord* header = object ? FormObjectOf(object) : nullptr;
    if (!header) return;
    uint8_t lock = TbxHGetState(object);
    TbxLockHandle(object);
    const bool area = header->type == kActiveObjectType &&
                      (FormObjectAs<ActiveObjectRecord>(object)->kind == kChartAreaKind ||
                       FormObjectAs<ActiveObjectRecord>(object)->kind == kPluginAreaKind);
    // Chart and plug-in areas get an event instead of a redraw when the flag is set; with flag 0
    // they are drawn like other active objects.
    if (area && flag) SendAreaEvent(object, kAreaCurrentEvent);
    else if (header->type == kActiveObjectType) DrawFormObject(object, 0, flag != 0);
    else DrawChainObject(object, 0, 0, true, false, 0, flag != 0);
    TbxHSetState(object, lock);
}
