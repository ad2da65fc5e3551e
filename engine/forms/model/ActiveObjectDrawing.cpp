// Drawing fields and active objects: values turned into text by type and
// display format, pictures in their display modes, and buttons, check
// boxes, lists and indicators handed to the look.
#include "engine/forms/looks/Looks.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/FormDrawing.h"

#include "engine/forms/model/ArrayObjectParts.h"
#include "engine/forms/model/ObjectDrawingParts.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "framework/foundation/PluginInterface.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Values.h"
#include "engine/services/PictureCaches.h"
#include "engine/services/Printing.h"
#include "engine/util/Drawing.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/HighlightColor.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Worlds.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr Pattern kWhitePattern{{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Pattern kGrayPattern{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
// A picture value's trailer: a 4-byte point and a 2-byte transfer mode
// after a picture of at least its 10-byte header.
constexpr int32_t kPictureHeaderSize = 10;
constexpr int32_t kPictureTrailerSize = 6;

// The high byte comes first, and the cast restores the sign: bytes 0xFF 0xFB give -5.
int16_t Read16(const uint8_t* p) { return int16_t(p[0] << 8 | p[1]); }

// The date or time form a display format names: its first character when
// that is below 32, else 0.
int16_t FormatNumberOf(const uint8_t* format) { return format[0] && format[1] < 32 ? format[1] : 0; }

// A first character below 32 is a form number and not a mask, so such a number keeps its plain
// text. The copy takes the length byte too, so out needs room for 256 bytes.
void NumberDisplayText(NumberText* number, const uint8_t* format, uint8_t* out) {
    if (format[0] && format[1] >= 32) FormatNumber(number, format);
    std::memcpy(out, number->text, number->text[0] + 1u);
}

// The text of a value of any type but text and picture, by the display
// format; false for a type nothing is shown for.
bool ValueDisplayText(const TypedValue* value, const uint8_t* format, uint8_t* out) {
    // Empty first, so out is a valid string even when the answer is false.
    out[0] = 0;
    NumberText number{};
    switch (value->type) {
    case kRealValue: {
        double real;
        std::memcpy(&real, value->payload, 8);
        RealToText(&real, &number);
        NumberDisplayText(&number, format, out);
        return true;
    }
    case kIntegerValue: {
        int16_t v;
        std::memcpy(&v, value->payload, 2);
        LongToNumberText(v, &number);
        NumberDisplayText(&number, format, out);
        return true;
    }
    case kLongValue: {
        int32_t v;
        std::memcpy(&v, value->payload, 4);
        LongToNumberText(v, &number);
        NumberDisplayText(&number, format, out);
        return true;
    }
    case kEightByteValue: {
        const double real = double(GetEightByteValue(value));
        RealToText(&real, &number);
        NumberDisplayText(&number, format, out);
        return true;
    }
    case kDateValue: {
        DateRecord date{};
        std::memcpy(&date, value->payload, 6);
        DateToText(&date, out, FormatNumberOf(format));
        return true;
    }
    case kTimeValue: {
        int32_t seconds;
        std::memcpy(&seconds, value->payload, 4);
        // The low three bits choose the time form, so a format character of 12 asks for form 4;
        // dates get the whole number.
        SecondsToTimeText(seconds, out, int16_t(FormatNumberOf(format) & 7));
        return true;
    }
    case kAlphaValue:
    case kStringValue: {
        // An alpha's length byte opens the payload, while a string's lies at kValueStringText, an
        // offset that runs 2 ahead of offsets into the payload.
        const uint8_t* text = value->type == kAlphaValue ? value->payload : value->payload + kValueStringText - 2;
        std::memcpy(out, text, text[0] + 1u);
        if (format[0] && format[1] >= 32) {
            // With a mask, at most the first 80 characters take part; without one the text goes
            // out at its full length.
            out[0] = std::min<uint8_t>(out[0], 80);
            FormatTextWithMask(out, format);
        }
        return true;
    }
    default:
        return false;
    }
}

// A value's text drawn in the box: text values from their handle, others
// through ValueDisplayText.
void DrawValueText(const TypedValue* value, const uint8_t* format, const Rect* box, int16_t justification) {
    if (value->type == kTextValue) {
        int16_t length;
        Handle text;
        std::memcpy(&length, value->payload, 2);
        std::memcpy(&text, value->payload + 2, 4);
        if (!text || length <= 0) return;
        // The stored length is held to the handle's real size, so a length larger than the block
        // cannot read past its end.
        const int32_t count = std::min<int32_t>(length, TbxGetHandleSize(text));
        // DrawTextInBox gets a bare pointer into the block, which would go stale if the block
        // moved while drawing. Putting the old state back, and not simply unlocking, keeps a lock
        // the caller may already hold.
        uint8_t state = TbxHGetState(text);
        TbxLockHandle(text);
        DrawTextInBox(reinterpret_cast<const uint8_t*>(TbxDeref(text)), count, box, justification);
        TbxHSetState(text, state);
        return;
    }
    uint8_t text[256];
    if (ValueDisplayText(value, format, text)) DrawTextInBox(text + 1, text[0], box, justification);
}

// Copies the port's clip into a new region, then narrows the clip to the rectangle. The caller
// owns the result and hands it to RestoreClip once, which sets the old clip and frees the region.
// If no region can be made the answer is 0, the clip stays as it was, and the drawing goes ahead
// without the narrowing. Calls may nest, as each one holds its own copy.
Handle SaveClipTo(const Rect* rect) {
    Handle saved = TbxNewRgn();
    if (!saved) return 0;
    TbxGetClip(saved);
    ClipToRectAndRegion(saved, rect);
    return saved;
}

void RestoreClip(Handle saved) {
    if (!saved) return;
    TbxSetClip(saved);
    TbxDisposeRgn(saved);
}

void SetTextFont(int16_t font, int16_t size, int16_t face) {
    TbxTextFont(font);
    TbxTextSize(size);
    TbxTextFace(face);
}

// Whether the object's window is active; while drawing offscreen, the
// window the world stands for.
bool ObjectWindowActive() {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    return port && IsWindowActive(MapOffscreenToWindowPort(port));
}

// The picture at its own size at the rectangle's top-left moved by the
// origin in its trailer, with the trailer's transfer mode.
void DrawPictureOnBackground(Handle picture, const Rect* rect) {
    const int32_t size = TbxGetHandleSize(picture);
    // A value too short for a trailer after its header has none: nothing is
    // drawn rather than reading outside it.
    if (size < kPictureHeaderSize + kPictureTrailerSize) return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(picture));
    const uint8_t* trailer = bytes + size - kPictureTrailerSize;
    // The trailer's point is stored vertical first, then horizontal.
    const int16_t v = Read16(trailer), h = Read16(trailer + 2);
    int16_t mode = Read16(trailer + 4);
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    const int32_t width = frame.right - frame.left, height = frame.bottom - frame.top;
    // The sums are made in 32 bits and held to the 16-bit range: a top of 100 moved by 32700
    // becomes 32767, where a plain cast would wrap it to -32736 and put the picture on the
    // opposite side.
    auto edge = [](int32_t x) { return int16_t(std::clamp<int32_t>(x, -32767, 32767)); };
    Rect at{edge(rect->top + v), edge(rect->left + h), edge(rect->top + v + height), edge(rect->left + h + width)};
    // The two copy modes need no image of their own. The inverted one flips the whole of rect, so
    // the area around the picture is inverted too.
    if (mode == kSrcCopy || mode == kNotSrcCopy) {
        DrawPictureSafely(picture, &at);
        if (mode == kNotSrcCopy) TbxInvertRect(rect);
        return;
    }
    if (mode == kSrcOr) mode = kSrcXor;
    if (width <= 0 || height <= 0) return;
    // The image covers only what can show: the picture's place within the
    // port's clip, so a picture that claims a huge frame costs no more than
    // the window.
    GWorldPtr port;
    GDHandle device;
    TbxGetGWorld(&port, &device);
    Rect shown = port->portRect;
    if (port->clipRgn) {
        const Rect clip = TbxRegionBounds(port->clipRgn);
        if (!TbxSectRect(&shown, &clip, &shown)) return;
    }
    // Nothing of the picture can show, so no offscreen world is made.
    if (!TbxSectRect(&shown, &at, &shown)) return;
    GWorldPtr world = nullptr;
    // The world is just as large as the visible part, with its origin at 0,0.
    const Rect bounds{0, 0, int16_t(shown.bottom - shown.top), int16_t(shown.right - shown.left)};
    if (TbxNewGWorld(&world, 0, &bounds) != noErr || !world) return;
    TbxSetGWorld(world, 0);
    Rect placed = at;
    // Shifts the picture so that its first visible pixel lands at 0,0 of the world. A picture at
    // top -50, left 20 in a clip starting at 0,0 has its visible part begin at top 0, left 20, so
    // it is placed at top -50, left 0.
    TbxOffsetRect(&placed, int16_t(-shown.left), int16_t(-shown.top));
    DrawPictureSafely(picture, &placed);
    // The earlier port must be current again before the copy draws into it, and before the world
    // is disposed of.
    TbxSetGWorld(port, device);
    Handle pixels = TbxGetGWorldPixMap(world);
    TbxCopyBits(reinterpret_cast<const BitMap*>(TbxDeref(pixels)), &port->portBits, &bounds, &shown, mode, 0);
    TbxDisposeGWorld(world);
}

// The picture of a variable or field value (its data handle at payload 4).
Handle PictureOfValue(const TypedValue* value) {
    Handle picture;
    // A variable's picture keeps its handle at kValueBlockHandle, less the 2 by which that offset
    // runs ahead of the payload; a field's picture has it 2 bytes into the payload.
    std::memcpy(&picture, value->payload + (value->type == kPictureValue ? kValueBlockHandle - 2 : 2), 4);
    return picture;
}

// --- Look messages ---

} // namespace

// Sets up a drawing message for an enabled object: flag 2 means enabled, and the low bit of
// subKind moves up to flag 128, so a subKind of 3 gives 0x82. Callers clear flag 2 or replace the
// flags afterwards. The rectangle is copied and may be changed freely, but the title is only
// pointed to, so the object's record must stay in place until the look has been called.
void InitLookMessage(LookMessage* message, const ActiveObjectRecord* active, int16_t part, const Rect* rect) {
    *message = LookMessage{};
    message->message = 3;
    message->part = part;
    message->variant = int16_t(active->lookPart);
    message->rect = *rect;
    message->flags = uint8_t((active->subKind & 1) << 7 | 2);
    message->title = active->title;
    message->foreColorCode = active->foreColor;
    message->backColorCode = active->backColor;
}

namespace {

// The type is checked before the record is read as an active object, since kind means nothing in
// another object's record. A null handle answers false.
bool IsButtonObject(Handle object) {
    const FormObjectRecord* header = object ? FormObjectOf(object) : nullptr;
    if (!header || header->type != kActiveObjectType) return false;
    const uint8_t kind = FormObjectAs<ActiveObjectRecord>(object)->kind;
    return kind == kButtonKind || kind == kDefaultButtonKind;
}

// Buttons, check boxes and radio buttons are left out of a printed form.
bool ControlsHiddenInPrint() { return IsCurrentProcessPrinting() && gObjectDrawing.hideControlsInPrint; }

// Values outside 16 bits are held at the limits and not cut: a long of 65536 becomes 32767, where
// a plain cast would give 0 and show a check box as off. Types without a number here give 0.
int16_t ValueAsNumber(const TypedValue* value) {
    switch (value->type) {
    case kRealValue: {
        double real;
        std::memcpy(&real, value->payload, 8);
        return int16_t(std::clamp<int32_t>(RoundRealToLong(&real), -32768, 32767));
    }
    case kIntegerValue: {
        int16_t v;
        std::memcpy(&v, value->payload, 2);
        return v;
    }
    case kLongValue: {
        int32_t v;
        std::memcpy(&v, value->payload, 4);
        return int16_t(std::clamp<int32_t>(v, -32768, 32767));
    }
    case kBooleanValue:
        return value->payload[0];
    default:
        return 0;
    }
}

// Longs are read here in full, since ValueAsNumber would hold them at 32767 and an indicator with
// a larger scale would stop there. Integers and booleans lose nothing by going through it.
double ValueAsReal(const TypedValue* value) {
    switch (value->type) {
    case kRealValue: {
        double real;
        std::memcpy(&real, value->payload, 8);
        return real;
    }
    case kEightByteValue:
        return double(GetEightByteValue(value));
    case kLongValue: {
        int32_t v;
        std::memcpy(&v, value->payload, 4);
        return v;
    }
    default:
        return ValueAsNumber(value);
    }
}

// --- Kinds ---

void DrawEntryObjectText(const ActiveObjectRecord* active, const TypedValue* value, const Rect* rect) {
    // A transparent object keeps what is already behind it, so its new text is drawn over whatever
    // the caller left there.
    if (!active->transparent) {
        TbxEraseRect(rect);
        TbxFillRect(rect, &kWhitePattern);
    }
    SetTextFont(active->font, active->size, active->face);
    // This mode sets the pixels of the letters and leaves the ground between them alone.
    TbxTextMode(kSrcOr);
    Handle saved = SaveClipTo(rect);
    // Stored codes lie 10 above the ones used for drawing, which frees 0 to mean the default: 9
    // becomes -1 (right), 11 becomes 1 (centred).
    const int16_t justification = active->justification ? int16_t(active->justification - 10) : ResolveJustification(0);
    // A variable has no separate format; its title holds the display format.
    DrawValueText(value, active->title, rect, justification);
    RestoreClip(saved);
    if (active->inverted) TbxInvertRect(rect);
    TbxPenPat(&kGrayPattern);
    TbxPenMode(kPatCopy);
}

void DrawPopupMenuObject(Handle object, const TypedValue* value, bool disabled, const Rect* rect) {
    const ActiveObjectRecord* active = FormObjectAs<ActiveObjectRecord>(object);
    // A title of just an exclamation mark asks for a popup that draws nothing at all.
    if (active->title[0] == 1 && active->title[1] == '!') return;
    // The frame gives up one pixel on the right and bottom for its shadow. In a box of 100 by 20
    // the frame covers 99 by 19, and the same shape moved by 1,1 ends exactly at the box's edge.
    // The shadow is painted first, so erasing the frame leaves just its rim.
    Rect frame = *rect;
    frame.right = int16_t(frame.right - 1);
    frame.bottom = int16_t(frame.bottom - 1);
    Rect shadow = frame;
    TbxOffsetRect(&shadow, 1, 1);
    TbxPenNormal();
    TbxPaintRect(&shadow);
    TbxEraseRect(&frame);
    TbxFrameRect(&frame);
    Rect inner = frame;
    TbxInsetRect(&inner, 1, 1);
    uint8_t text[256] = {0};
    bool shown = false;
    if (IsArrayValueType(value->type)) {
        const int16_t current = ArrayCurrentElement(value);
        // Element 0 may have a text too, but with no element chosen the box must stay blank, hence
        // the test on current.
        shown = GetArrayElementDisplayText(object, current, value, text) && current >= 1;
    }
    Handle saved = SaveClipTo(&inner);
    if (shown) DrawTextInBox(text + 1, text[0], &inner, -2);
    else TbxEraseRect(&inner);
    RestoreClip(saved);
    // Comes after the clip is put back, since it covers the frame and shadow outside inner.
    if (disabled) EngraveRectContents(rect);
}

void DrawLookPopupObject(Handle object, const TypedValue* value, bool disabled, const Rect* rect) {
    const ActiveObjectRecord* active = FormObjectAs<ActiveObjectRecord>(object);
    if (active->title[0] == 1 && active->title[1] == '!') return;
    SetTextFont(active->font, active->size, active->face);
    LookMessage message;
    InitLookMessage(&message, active, 14, rect);
    // Replaces the flags that InitLookMessage set, so the bit taken from subKind is dropped here.
    message.flags = disabled ? 0 : 2;
    uint8_t text[256] = {0};
    if (active->kind == kArrayPopUpKind && IsArrayValueType(value->type))
        GetArrayElementDisplayText(object, ArrayCurrentElement(value), value, text);
    // The look shows the message's title, so the current element's text stands in for the object's
    // own. Other kinds than the array popup pass an empty text. The buffer is local and must
    // outlive the call below.
    message.title = text;
    CallObjectLook(&message, active->lookProc);
}

void DrawScrollableArea(Handle object, const TypedValue* value, bool disabled, const Rect* rect) {
    const ActiveObjectRecord* active = FormObjectAs<ActiveObjectRecord>(object);
    Rect area = *rect;
    // With longs[0] set, 16 pixels at the right are kept out of the rows, the clip and the
    // engraving.
    if (active->longs[0]) area.right = int16_t(area.right - 16);
    Handle saved = SaveClipTo(&area);
    if (!active->transparent) TbxEraseRect(&area);
    SetTextFont(active->font, active->size, active->face);
    int16_t rowHeight = active->rowHeight;
    // The height divides below, so it must end up at least 1: first the object's own, then the
    // font's line height, then 1.
    if (rowHeight <= 0) rowHeight = CurrentLineHeight();
    if (rowHeight <= 0) rowHeight = 1;
    // Rounds up, so a row that fits only in part is drawn as well: a height of 100 with rows of 16
    // gives 7, and the clip cuts the last one.
    const int32_t rows = (area.bottom - area.top + rowHeight - 1) / rowHeight;
    // The state word is the first visible row counted from 0, as scrolling
    // and hit testing count it.
    const int32_t first = std::max<int32_t>(active->state, 0) + 1;
    // Rows count from 1, so 0 highlights none of them.
    const int32_t selected = IsArrayValueType(value->type) ? ArrayCurrentElement(value) : 0;
    const int16_t justification = active->justification ? int16_t(active->justification - 10) : ResolveJustification(0);
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t n = first + i;
        Rect row{int16_t(area.top + i * rowHeight), area.left, int16_t(area.top + (i + 1) * rowHeight), area.right};
        uint8_t text[256];
        if (value->type == kPictureArrayType) {
            // A picture element fills its row.
            if (n >= 1 && n <= ArraySize(value)) {
                TypedValue element{};
                GetArrayElement(value, n, 0, false, &element);
                if (Handle picture = ReadValueField<Handle>(reinterpret_cast<const uint8_t*>(&element),
                                                            kHandleAfterSizeOffset))
                    DrawPictureTransparent(picture, &row, true);
            }
        } else if (IsArrayValueType(value->type) && GetArrayElementDisplayText(object, n, value, text) && n >= 1) {
            DrawTextInBox(text + 1, text[0], &row, justification);
        }
        // Stands apart from the drawing of the element, so a chosen row is highlighted even when
        // it has nothing to show. On paper the highlight is left out.
        if (n == selected && !IsCurrentProcessPrinting()) HighlightRect(&row, true, false);
    }
    RestoreClip(saved);
    if (disabled) EngraveRectContents(&area);
}

// An enabled button of these kinds has no picture of its own; only the value kind shows anything,
// by inverting what lies under it when its value is 1. Inverting twice undoes itself, so the
// ground must have been drawn afresh before each call. Both pointers name the same record, the
// second for writing.
void DrawHighlightButton(const ActiveObjectRecord* active, ActiveObjectRecord* writable, const TypedValue* value,
                         bool disabled, const Rect* rect) {
    if (disabled) {
        if (active->kind != kInvisibleButtonKind) EngraveRectContents(rect);
        return;
    }
    if (active->kind != kValueHighlightButtonKind) return;
    const int16_t shown = ValueAsNumber(value);
    // The number is kept in the record even when printing leaves the inversion out.
    writable->state = shown;
    if (shown == 1 && !IsPrintingToPrinterPort()) TbxInvertRect(rect);
}

// Sends an external area an update event, the engine's event put back after.
void SendAreaUpdate(Handle object) {
    // The event is cleared before its code is set, so the area finds nothing left over from the
    // event being handled, and the old one is put back whole.
    const FormEventRecord saved = CurrentFormEvent;
    CurrentFormEvent = FormEventRecord{};
    CurrentFormEvent.eventCode = kUpdateEvent;
    SendAreaEvent(object, kAreaCurrentEvent);
    CurrentFormEvent = saved;
}

} // namespace

// The low four bits of a first character below 32: 0x13 gives mode 3. A null or empty format, or
// one that starts with ordinary text, gives 0, which stretches the picture to its box.
int16_t PictureDisplayMode(const uint8_t* format) {
    return format && format[0] && format[1] < 32 ? int16_t(format[1] & 0x0F) : 0;
}

// Draws a picture in a box by mode: 1 centres it at its own size, 3 puts it over the background by
// its trailer, 4 puts it at the top left at its own size, 5 does so too but shrinks it when it is
// too large, and 6 shrinks it likewise and centres it. Any other mode stretches it to the box.
void DrawPictureValue(Handle picture, const Rect* rect, int16_t mode) {
    const bool empty = !picture || TbxGetHandleSize(picture) <= 0;
    // Mode 3 needs the pixels already there. The others clear the box first, even without a
    // picture, so that an emptied value wipes out the old image.
    if (mode != 3) TbxFillRect(rect, &kWhitePattern);
    if (empty) return;
    // Locked because the drawing below reads the picture's bytes through pointers. Both ways out
    // put the old state back.
    uint8_t state = TbxHGetState(picture);
    TbxLockHandle(picture);
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    const int32_t width = frame.right - frame.left, height = frame.bottom - frame.top;
    const int32_t boxWidth = rect->right - rect->left, boxHeight = rect->bottom - rect->top;
    Rect at = *rect;
    switch (mode) {
    case 1:
        at = CenteredRect(*rect, frame);
        break;
    case 3:
        DrawPictureOnBackground(picture, rect);
        TbxHSetState(picture, state);
        return;
    case 4:
        at = {rect->top, rect->left, int16_t(rect->top + height), int16_t(rect->left + width)};
        break;
    case 5:
    case 6: {
        // Pictures that fit are not enlarged, and an empty frame is left out because its sides
        // divide below.
        int32_t w = width, h = height;
        if ((w > boxWidth || h > boxHeight) && w > 0 && h > 0) {
            // The larger of the two ratios decides: the picture keeps its shape.
            if (int64_t(w) * boxHeight > int64_t(h) * boxWidth) {
                // A picture 400 wide and 100 high in a box 200 by 100 compares 40000 with 20000,
                // so the width decides: the height becomes 100 * 200 / 400 = 50. The products are
                // made in 64 bits since two 16-bit spans can overflow 32.
                h = int32_t(int64_t(h) * boxWidth / w);
                w = boxWidth;
            } else {
                w = int32_t(int64_t(w) * boxHeight / h);
                h = boxHeight;
            }
        }
        at = {rect->top, rect->left, int16_t(rect->top + h), int16_t(rect->left + w)};
        if (mode == 6) at = CenteredRect(*rect, at);
        break;
    }
    default:
        break;
    }
    // Modes 1 and 4 keep the picture's own size, which may be larger than the box.
    Handle saved = SaveClipTo(rect);
    DrawPictureSafely(picture, &at);
    RestoreClip(saved);
    TbxHSetState(picture, state);
}

// A stored code wins. Without one, numbers go to the right (-1), as does all text when the system
// writes from right to left; the rest is forced to the left (-2).
int16_t FieldTextJustification(int16_t code, uint8_t fieldType) {
    if (code) return int16_t(code - 10);
    const bool number = fieldType == kFieldReal || fieldType == kFieldInteger || fieldType == kFieldLong;
    return number || GetSystemTextDirection() == -1 ? -1 : -2;
}

// Draws one field in three stages. It settles which table and record the value comes from, then
// draws the value by the field's type: pictures by their display mode, booleans through the look
// as a pair, the rest as text. Last comes the look's frame, over the contents. With no record the
// value stays undefined, so the background and frame still appear but no text does.
void DrawFieldObject(Handle object, Handle tableDefinition, Handle record, Handle currentObject) {
    const FieldObjectRecord* field = FormObjectAs<FieldObjectRecord>(object);
    if (field->header.hidden) return;
    Rect r = field->header.rect;
    FitRectToFontWhilePrinting(&r, field->font, field->size, field->face);
    // A field of another table shows that table's current record, unless the
    // object is drawn without data (a table's form given no record: an empty
    // line of a subform, a header band), where it shows nothing either.
    Handle definition = tableDefinition;
    if (field->table && (!tableDefinition || TableNumberOf(tableDefinition) != field->table)) {
        definition = GetTableDefinition(field->table);
        TableContext* context = GetTableContext(field->table);
        // With no tableDefinition at all, the table's current record is used even though none was
        // passed in. A table without a context gives no record.
        record = context && (record || !tableDefinition) ? context->recordBuffer : 0;
    }
    SetObjectColors(field->foreColor, field->backColor, object, definition);
    r = OffsetObjectRect(r);
    // A field number the table does not have keeps this type, so the object takes the text branch
    // below.
    uint8_t fieldType = kFieldAlpha;
    if (definition && field->field >= 1 && field->field <= FieldCountOf(definition))
        fieldType = FieldDescriptorOf(definition, field->field)[kFieldType];
    TypedValue value{};
    value.type = kUndefinedValue;
    if (record && definition) GetFieldValue(definition, record, field->field, &value);
    const bool active = ObjectWindowActive();
    const bool current = currentObject == object;
    if (fieldType == kFieldPicture) {
        // Mode 3 returns from DrawPictureValue before that sets a clip, and its picture may reach
        // beyond the box, so the clip is set here.
        Handle saved = SaveClipTo(&r);
        // Any other value type, such as undefined when there is no record, passes no picture,
        // which blanks the box in all modes but 3.
        DrawPictureValue(value.type == kFieldPicture ? PictureOfValue(&value) : 0, &r,
                         PictureDisplayMode(field->format));
        RestoreClip(saved);
    } else if (fieldType == kFieldBoolean) {
        LookMessage message{};
        message.message = 3;
        message.part = 7;
        message.variant = int16_t(field->lookPart);
        message.rect = r;
        message.flags = 2 | (current && active ? 8 : 0);
        // The format of a boolean field holds the titles of the pair, as in "Yes;No".
        message.title = field->format;
        message.value = value.type == kBooleanValue ? value.payload[0] : 0;
        message.foreColorCode = field->foreColor;
        message.backColorCode = field->backColor;
        CallObjectLook(&message, field->lookProc);
    } else {
        if (!field->transparent) TbxFillRect(&r, &kWhitePattern);
        SetTextFont(field->font, field->size, field->face);
        TbxTextMode(kSrcOr);
        Handle saved = SaveClipTo(&r);
        DrawValueText(&value, field->format, &r, FieldTextJustification(field->justification, fieldType));
        RestoreClip(saved);
    }
    if (field->lookPart) {
        LookMessage message{};
        message.message = 3;
        message.part = 8;
        message.variant = int16_t(field->lookPart);
        message.objectKind = 0;
        message.rect = r;
        const EntryFilterRecord* entry =
            field->entryFilter ? reinterpret_cast<const EntryFilterRecord*>(TbxDeref(field->entryFilter)) : nullptr;
        if (entry && !entry->enterable) message.objectKind = 1;
        // A field whose entry filter names a list gets a frame 16 pixels wider than its own box.
        // Only the message's copy of the rectangle changes.
        if (entry && entry->list1 != -1) message.rect.right = int16_t(message.rect.right + 16);
        // A boolean field is left out because its focus was already passed to the look with the
        // pair above.
        const bool focus = current && field->focusFrame && active && fieldType != kFieldBoolean;
        message.flags = 2 | (focus ? 8 : 0);
        CallObjectLook(&message, field->lookProc);
    }
    // Leaves the port in a known state for whatever is drawn next.
    TbxTextMode(kSrcOr);
    ResetPenAndColors();
}

// Draws one active object: settles its rectangle and colours, fetches its variable's value, draws
// it by kind, and finally lets the look add its frame on top. Null handles, other object types and
// hidden objects are passed over. currentObject decides which button shows as default, and redraw
// matters only to chart and plug-in areas, which are then not asked to draw again.
void DrawFormObject(Handle object, Handle currentObject, bool redraw) {
    ActiveObjectRecord* active = FormObjectAs<ActiveObjectRecord>(object);
    if (!active || active->header.type != kActiveObjectType || active->header.hidden) return;
    Rect r = active->header.rect;
    FitRectToFontWhilePrinting(&r, active->font, active->size, active->face);
    r = OffsetObjectRect(r);
    if (active->kind == kScrollableAreaKind && active->transparent) SetLookColors(-1, -2, nullptr);
    else SetObjectColors(active->foreColor, active->backColor, object, 0);
    TbxPenNormal();
    TypedValue value{};
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
    const bool windowActive = ObjectWindowActive();
    // Holds nothing yet: each case that calls the look must fill it with InitLookMessage first.
    LookMessage message;
    switch (active->kind) {
    case kEnterableVariableKind:
    case kVariableKind:
        if (value.type == kPictureValue) DrawPictureValue(PictureOfValue(&value), &r, PictureDisplayMode(active->title));
        else DrawEntryObjectText(active, &value, &r);
        break;
    case kButtonKind:
    case kDefaultButtonKind: {
        if (ControlsHiddenInPrint()) break;
        Rect grown = r;
        // A negative inset grows the clip by 5 pixels on each side, so what the look draws just
        // outside the button is not cut off.
        TbxInsetRect(&grown, -5, -5);
        Handle saved = SaveClipTo(&grown);
        SetTextFont(active->font, active->size, active->face);
        InitLookMessage(&message, active, 4, &r);
        if (disabled) message.flags &= ~2;
        // A default button shows as default until another button has the focus.
        const bool isDefault = currentObject == object ||
                               (active->kind == kDefaultButtonKind && !IsButtonObject(currentObject));
        if (isDefault) message.flags |= 32;
        CallObjectLook(&message, active->lookProc);
        RestoreClip(saved);
        break;
    }
    case kRadioButtonKind:
    case kCheckBoxKind: {
        if (ControlsHiddenInPrint()) break;
        SetTextFont(active->font, active->size, active->face);
        InitLookMessage(&message, active, active->kind == kRadioButtonKind ? 5 : 6, &r);
        if (disabled) message.flags &= ~2;
        const bool threeState = (active->subKind & 1) != 0;
        const int16_t number = value.type == kBooleanValue ? 0 : ValueAsNumber(&value);
        // A three-state box holds the number between 0 and 2, so 7 shows as 2 and -3 as 0; a
        // two-state box shows any number but 0 as on, so -3 is on there.
        message.value = threeState ? std::clamp<int16_t>(number, 0, 2) : int16_t(number != 0);
        CallObjectLook(&message, active->lookProc);
        break;
    }
    case kPopUpMenuKind:
        DrawPopupMenuObject(object, &value, disabled != 0, &r);
        break;
    case kScrollableAreaKind:
        DrawScrollableArea(object, &value, disabled != 0, &r);
        break;
    case kInvisibleButtonKind:
    case kHighlightButtonKind:
    case kValueHighlightButtonKind:
        DrawHighlightButton(active, active, &value, disabled != 0, &r);
        break;
    case kChartAreaKind:
    case kPluginAreaKind:
        // These areas are drawn by their own code when the update event reaches them, not by the
        // look.
        if (!redraw && !active->noAreaDraw) SendAreaUpdate(object);
        break;
    case kThermometerKind:
    case kRulerKind:
    case kDialKind:
        InitLookMessage(&message, active, active->kind == kThermometerKind ? 11 : active->kind == kRulerKind ? 12 : 13,
                        &r);
        TbxTextMode(kSrcOr);
        // Sets the flags afresh, so what InitLookMessage put there is dropped; flag 2 again means
        // enabled.
        message.flags = 16 | (disabled ? 0 : 2);
        // Passed as a real, so longs and fractions reach the look without the 16-bit limit of
        // message.value.
        message.currentValue = ValueAsReal(&value);
        CallObjectLook(&message, active->lookProc);
        break;
    case kTabControlKind:
        DrawTabControlObject(object, &r, active->lookProc);
        break;
    case kPicturePopUpKind:
        DrawPictureMenuObject(object, &r);
        break;
    case kPushButton3DKind:
    case kPushButton3DKind + 1:
    case kPushButton3DKind + 2:
        DrawThreeDButtonObject(object, &r);
        break;
    case kDropDownListKind:
    case kComboBoxKind:
        DrawArrayObjectFromVariable(object);
        break;
    case kDropDownListKind + 1:
        DrawButtonGridObject(object, &r);
        break;
    case kPictureButtonKind:
        DrawPictureButtonObject(object, &r);
        break;
    case kHierarchicalListKind: {
        int32_t list = 0;
        // The variable holds the list's reference as a long. Any other type leaves 0, and when no
        // list is found nothing is drawn.
        if (value.type == kLongValue) std::memcpy(&list, value.payload, 4);
        if (HierList* shown = HierListFromRef(list)) RedrawHierListLines(shown);
        break;
    }
    case kHierarchicalListKind + 1: {
        // Looks 1 and 2 draw the popup from the list itself and draw nothing without one. The
        // other looks draw the box through the look, whether or not a list was found.
        const int16_t look = GetLookIndex(active->lookProc);
        int32_t list = 0;
        if (value.type == kLongValue) std::memcpy(&list, value.payload, 4);
        HierList* shown = HierListFromRef(list);
        if ((look == 1 || look == 2) && shown) {
            // DrawHierPopupObject is given nothing but the list, so the place to draw must be
            // stored there first.
            shown->objectRect = r;
            DrawHierPopupObject(shown);
            if (disabled) EngraveRectContents(&r);
        } else if (look != 1 && look != 2)
            DrawLookPopupObject(object, &value, disabled != 0, &r);
        break;
    }
    case kArrayPopUpKind: {
        const int16_t look = GetLookIndex(active->lookProc);
        if (look == 1) DrawPopupMenuObject(object, &value, disabled != 0, &r);
        else if (look == 4 || look == 5) DrawLookPopupObject(object, &value, disabled != 0, &r);
        else DrawArrayObjectFromVariable(object);
        break;
    }
    case kLookObjectKind:
        InitLookMessage(&message, active, 17, &r);
        CallObjectLook(&message, active->lookProc);
        break;
    default:
        break;
    }
    // The calls above run looks and area code that may move the object's block, so the record is
    // looked up again before it is read.
    active = FormObjectAs<ActiveObjectRecord>(object);
    if (active->lookPart && active->kind != kLookObjectKind) {
        InitLookMessage(&message, active, 8, &r);
        message.value = 0;
        message.objectKind = active->kind;
        const EntryFilterRecord* entry =
            active->entryFilter ? reinterpret_cast<const EntryFilterRecord*>(TbxDeref(active->entryFilter)) : nullptr;
        if (active->kind == kEnterableVariableKind && entry && entry->list1 != -1) {
            // An enterable variable with a choice list is announced as kind 6 and gets a frame 16
            // pixels wider, as a field does.
            message.objectKind = 6;
            message.rect.right = int16_t(message.rect.right + 16);
        }
        // The low bit of state marks the object with the focus. Enterable variables must also ask
        // for a focus frame, and no object shows one in an inactive window.
        const bool focus = (active->state & 1) && (active->kind != kEnterableVariableKind || active->focusFrame) &&
                           windowActive;
        message.flags = (message.flags & ~8) | (focus ? 8 : 0);
        CallObjectLook(&message, active->lookProc);
    }
    ResetPortColors();
}

// --- Drop-down lists and combo boxes ---

void DrawArrayObjectFromVariable(Handle object) {
    // Fetches the text for a drop-down list or combo box and hands it to DrawArrayObject. A
    // missing array still draws the box, without text and disabled.
    const ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active) return;
    TypedValue array{};
    uint8_t disabled = 1;
    uint8_t text[256] = {0};
    bool hasText = false;
    if (FetchArrayObjectValue(object, &array, &disabled)) {
        // A combo box shows element 0 of its array, a list the element that is chosen.
        const int32_t element = active->kind == kComboBoxKind ? 0 : ArrayCurrentElement(&array);
        hasText = GetArrayElementDisplayText(object, element, &array, text);
    } else {
        // Set again because the failed fetch was given the address and may have written to it.
        disabled = 1;
    }
    const Rect r = ScrolledObjectRect(active);
    DrawArrayObject(object, &r, hasText ? text : nullptr, disabled != 0);
}

// Draws the box, its arrow and its text in one of two ways. A combo box under look 4 or 5 has its
// parts drawn by the look; anything else gets a sunken frame, a raised button and an arrow drawn
// here line by line. Both ways leave textRect as the space for the text, which is then cleared and
// written in the object's colours. A null text draws the box alone.
void DrawArrayObject(Handle object, const Rect* rect, const uint8_t* text, bool disabled) {
    const ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active || !rect) return;
    ResetPenAndColors();
    const int16_t look = ArrayObjectLook(active);
    const bool comboBox = active->kind == kComboBoxKind;
    const int16_t t = rect->top, l = rect->left, b = rect->bottom, r = rect->right;
    Rect textRect = *rect;
    LookMessage message;
    if (comboBox && (look == 4 || look == 5)) {
        InitLookMessage(&message, active, 14, rect);
        message.flags = 2;
        // The popup part stops 23 pixels short of the right edge; the frame drawn next uses the
        // full rectangle, because the message is filled in anew.
        message.rect.right = int16_t(message.rect.right - 23);
        CallObjectLook(&message, active->lookProc);
        InitLookMessage(&message, active, 8, rect);
        message.reserved1 = 4;
        message.flags = (active->state & 1) && ObjectWindowActive() ? 8 | 2 : 2;
        CallObjectLook(&message, active->lookProc);
        InsetPopupTextRect(object, &textRect);
    } else {
        CallLookForRect(rect, AppearanceLook3);
        TbxPenNormal();
        // One bent line of two strokes through three points. Points are given as x then y, unlike
        // a Rect, which starts with its top. In a box 100 wide and 20 high at 0,0 the first run
        // goes from 0,19 up to 0,0 and right to 98,0.
        struct Run {
            int16_t color;
            int16_t points[6];
        };
        const Run runs[] = {
            {kButtonShadowColor, {l, int16_t(b - 1), l, t, int16_t(r - 2), t}},
            {kButtonShadowColor, {int16_t(r - 17), int16_t(b - 4), int16_t(r - 4), int16_t(b - 4), int16_t(r - 4),
                                  int16_t(t + 3)}},
            {kButtonHighlightColor, {int16_t(r - 1), t, int16_t(r - 1), int16_t(b - 1), l, int16_t(b - 1)}},
            {kButtonHighlightColor, {int16_t(r - 5), int16_t(t + 3), int16_t(r - 17), int16_t(t + 3), int16_t(r - 17),
                                     int16_t(b - 5)}},
            {kButtonTextColor, {int16_t(l + 1), int16_t(b - 3), int16_t(l + 1), int16_t(t + 1), int16_t(r - 3),
                                int16_t(t + 1)}},
            {kButtonTextColor, {int16_t(r - 18), int16_t(b - 3), int16_t(r - 3), int16_t(b - 3), int16_t(r - 3),
                                int16_t(t + 1)}},
        };
        // The order matters where runs share a corner: the later colour ends up on top.
        for (const Run& run : runs) {
            SetForeColorPacked(GetStandardColor(run.color));
            TbxMoveTo(run.points[0], run.points[1]);
            TbxLineTo(run.points[2], run.points[3]);
            TbxLineTo(run.points[4], run.points[5]);
        }
        const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0};
        TbxRGBBackColor(&white);
        TbxRGBForeColor(&black);
        // In a box from 0 to 20 with its right edge at 100, the arrow's top is 5, and its
        // rectangle spans 5 to 17 down and 84 to 96 across.
        const int16_t arrowTop = int16_t(t + (b - t - 10) / 2);
        Rect arrow{arrowTop, int16_t(r - 16), int16_t(arrowTop + 12), int16_t(r - 4)};
        // The engine's own drop arrow.
        if (Handle picture = GetLibraryPictureHandle(-806, nullptr)) {
            DrawPictureSafely(picture, &arrow);
            ReleaseLibraryPictureHandle(-806, picture);
        }
        // Stops 18 pixels short of the right edge, so clearing and writing the text leave the
        // arrow button alone.
        textRect = {int16_t(t + 2), int16_t(l + 2), int16_t(b - 2), int16_t(r - 18)};
    }
    // The frame above changed both colours, so the object's own are set only now, before the
    // text's ground is erased.
    SetLookColors(active->foreColor, active->backColor, reinterpret_cast<LookProc>(active->lookProc));
    // When disabled, the ground that the look or frame left stays behind the text.
    if (!disabled) {
        // An array popup with a nonzero state is shown as selected: a highlight ground inside a
        // grey outline.
        if (active->kind == kArrayPopUpKind && active->state != 0) {
            RGBColor highlight;
            TbxQueryColorRGB(&highlight);
            TbxRGBBackColor(&highlight);
            TbxEraseRect(&textRect);
            ResetPenAndColors();
            TbxPenPat(&kGrayPattern);
            TbxFrameRect(&textRect);
            TbxPenNormal();
        } else {
            TbxEraseRect(&textRect);
        }
    }
    // A combo box with a nonzero state gets its cleared ground but no text from here.
    if (text && !(comboBox && active->state != 0)) {
        SetTextFont(active->font, active->size, active->face);
        FontInfo info{};
        TbxGetFontInfo(&info);
        TbxTextMode(kSrcOr);
        int16_t justification = active->justification;
        // Without a stored code, text goes to the right when the system writes from right to left;
        // 9 is the stored code for right.
        if (justification == 0 && GetSystemTextDirection() == -1) justification = 9;
        const int16_t width = TbxStringWidth(text);
        const int16_t boxWidth = int16_t(textRect.right - textRect.left);
        const bool leftAligned = justification == 0 || justification == 10;
        // Only left-aligned text is shortened when too wide: in a box of 100 anything over 96 is
        // cut to 96. Centred and right-aligned text is drawn whole and the clip trims it.
        if (width <= boxWidth - 4 || !leftAligned) {
            int16_t x = int16_t(textRect.left + 1);
            if (justification == 9) x = int16_t(textRect.right - width - 2);
            else if (justification == 11) x = int16_t(textRect.left + 1 + (boxWidth - width) / 2);
            Handle saved = SaveClipTo(&textRect);
            // Text is placed by its baseline, so the ascent is added to put the tops of the
            // letters at the top of the box.
            TbxMoveTo(x, int16_t(textRect.top + info.ascent));
            TbxDrawString(text);
            RestoreClip(saved);
        } else {
            TbxMoveTo(int16_t(textRect.left + 1), int16_t(textRect.top + info.ascent));
            DrawPStringTruncated(text, int16_t(boxWidth - 4));
        }
        TbxTextMode(kSrcCopy);
    }
}
