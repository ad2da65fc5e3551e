/*
 * Draws a dialog's icons, pictures, shapes, separators and buttons with toolbox calls or through
 * the current look, and turns clicks on the buttons and look items into commands for their owner.
 * SetText gives icons and pictures a resource ID, which DrawContent loads while drawing. A picture
 * button follows a press across calls, from TrackClick through TrackMove to the releasing
 * TrackClick, and ends in Hit, while separators and look items finish the gesture inside the
 * pressing call. Create needs bounds set beforehand, since separators and picture buttons derive
 * their size from them.
 */
#include "engine/forms/items/DialogItems.h"
#include "engine/forms/items/ItemDrawing.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/ToolBar.h"
#include "engine/forms/looks/Looks.h"
#include "engine/core/Processes.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/services/PictureCaches.h"
#include "engine/util/Drawing.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

// The ID is stored high byte first and is signed: bytes 0x01 0x02 give 258, and 0xFF 0x80 give
// -128. A null pointer gives 0.
int16_t ReadResourceId(const uint8_t* value) {
    return value ? int16_t(uint16_t(value[0]) << 8 | value[1]) : 0;
}

int16_t DefaultDialogFont() {
    return gShell.fontRecord.dialogFont ? gShell.fontRecord.dialogFont : gShell.fonts.otherFont;
}

// Leaves the pen at the second point, so a caller can carry on with TbxLineTo, as RectItem does.
void Line(int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
    TbxMoveTo(h1, v1);
    TbxLineTo(h2, v2);
}

// A raised (up) or sunken (down) button face in the rectangle.
void DrawButtonFace(const Rect* rect, bool down) {
    // Changes the port's fore and back colours and does not put them back, so DrawUp and DrawDown
    // hold an ItemColorSaver around the call.
    Rect face = *rect;
    TbxInsetRect(&face, 2, 2);
    TbxRGBBackColor(&kItemLightGrey);
    TbxEraseRect(&face);
    // The pen paints to the right of and below its coordinate, so the last column and row inside
    // the rectangle are right - 1 and bottom - 1.
    int16_t left = rect->left, top = rect->top, right = int16_t(rect->right - 1), bottom = int16_t(rect->bottom - 1);
    TbxRGBForeColor(down ? &kItemBlack : &kItemWhite);
    Line(left, bottom, left, top);
    Line(left, top, right, top);
    TbxRGBForeColor(down ? &kItemDarkGrey : &kItemBlack);
    // The bottom and right edges are drawn after the left and top ones, so they own the two
    // corners where the colours meet.
    if (!down) {
        Line(left, bottom, right, bottom);
        Line(right, bottom, right, top);
        TbxRGBForeColor(&kItemDarkGrey);
        Line(int16_t(left + 1), int16_t(bottom - 1), int16_t(right - 1), int16_t(bottom - 1));
        Line(int16_t(right - 1), int16_t(bottom - 1), int16_t(right - 1), int16_t(top + 1));
    } else {
        Line(int16_t(left + 1), int16_t(bottom - 1), int16_t(left + 1), int16_t(top + 1));
        Line(int16_t(left + 1), int16_t(top + 1), int16_t(right - 1), int16_t(top + 1));
        TbxRGBForeColor(&kItemWhite);
        Line(left, bottom, right, bottom);
        Line(right, bottom, right, top);
    }
}

} // namespace

// --- Icon and picture ---

IconItem::IconItem() { typeCode = MakeFourCharCode("ICON"); }

// The value is a two-byte resource ID, not a string.
void IconItem::SetText(const uint8_t* value) {
    iconId = ReadResourceId(value);
    Invalidate();
}

void IconItem::DrawContent() {
    ItemColorSaver colors;
    TbxRGBBackColor(&kItemLightGrey);
    TbxRGBForeColor(&kItemBlack);
    // A colour icon wins over a plain one with the same ID. TbxGetCIcon builds a new handle that
    // must be disposed of, whereas the plain icon is a resource and is released. With neither
    // present, nothing is drawn.
    if (Handle color = TbxGetCIcon(iconId)) {
        TbxPlotCIcon(&bounds, color);
        TbxDisposeCIcon(color);
        return;
    }
    if (Handle icon = TbxGetIcon(iconId)) {
        TbxPlotIcon(&bounds, icon);
        TbxReleaseResource(icon);
    }
}

PictureItem::PictureItem() { typeCode = MakeFourCharCode("PICT"); }

void PictureItem::SetText(const uint8_t* value) {
    pictureId = ReadResourceId(value);
    Invalidate();
}

void PictureItem::DrawContent() {
    ItemColorSaver colors;
    TbxRGBBackColor(&kItemLightGrey);
    TbxRGBForeColor(&kItemBlack);
    if (Handle picture = TbxGetPicture(pictureId)) TbxDrawPicture(picture, &bounds);
}

UserItem::UserItem() {
    typeCode = MakeFourCharCode("uItm");
    acceptsFocus = 1;
}

// --- Shapes ---

bool ShapeItem::ContainsPoint(Point) { return false; }
bool ShapeItem::GetOpaqueRegion(Handle) { return false; }

RectItem::RectItem() { typeCode = MakeFourCharCode("Rect"); }

// Builds an etched frame from a white outline and a dark grey one shifted by a pixel. With bounds
// 0,0,10,10 the grey frame covers pixels 0 to 8, with white at row and column 9 and along the
// inner top and left at 1. Grey has to come last, because the inner white lines run on to pixel 8.
void RectItem::DrawContent() {
    ItemColorSaver colors;
    TbxPenNormal();
    TbxRGBForeColor(&kItemWhite);
    Line(int16_t(bounds.left + 1), int16_t(bounds.bottom - 2), int16_t(bounds.left + 1), int16_t(bounds.top + 1));
    TbxLineTo(int16_t(bounds.right - 2), int16_t(bounds.top + 1));
    Line(bounds.left, int16_t(bounds.bottom - 1), int16_t(bounds.right - 1), int16_t(bounds.bottom - 1));
    TbxLineTo(int16_t(bounds.right - 1), bounds.top);
    TbxRGBForeColor(&kItemDarkGrey);
    Rect frame{bounds.top, bounds.left, int16_t(bounds.bottom - 1), int16_t(bounds.right - 1)};
    TbxFrameRect(&frame);
}

LineItem::LineItem() { typeCode = MakeFourCharCode("Line"); }

void LineItem::DrawContent() {
    ItemColorSaver colors;
    TbxPenNormal();
    TbxPenSize(penWidth, penHeight);
    TbxRGBForeColor(&kItemDarkGrey);
    bool shadow = LookWantsAlternateColors() || LookIsNotPlain();
    // The longer side decides the direction, and equal sides give a vertical line. The white
    // shadow uses the same pen size one pixel further on, so it covers part of a thicker grey
    // line.
    if (bounds.right - bounds.left > bounds.bottom - bounds.top) {
        Line(bounds.left, bounds.top, bounds.right, bounds.top);
        if (shadow) {
            TbxRGBForeColor(&kItemWhite);
            Line(bounds.left, int16_t(bounds.top + 1), bounds.right, int16_t(bounds.top + 1));
        }
    } else {
        Line(bounds.left, bounds.top, bounds.left, bounds.bottom);
        if (shadow) {
            TbxRGBForeColor(&kItemWhite);
            Line(int16_t(bounds.left + 1), bounds.top, int16_t(bounds.left + 1), bounds.bottom);
        }
    }
    // Pen size belongs to the port and would otherwise carry over into whatever is drawn next.
    TbxPenNormal();
}

RectFrameItem::RectFrameItem() {
    typeCode = MakeFourCharCode("eRec");
    // The look's background is read once here, and DrawContent fills with the stored colour.
    GetLookBackgroundColor(&fillColor);
}

void RectFrameItem::DrawContent() {
    ItemColorSaver colors;
    TbxPenNormal();
    Rect inside = bounds;
    // The fill stays one pixel inside bounds, and of that margin just the bottom row is then
    // drawn, in black.
    TbxInsetRect(&inside, 1, 1);
    TbxRGBBackColor(&fillColor);
    TbxEraseRect(&inside);
    TbxRGBForeColor(&kItemBlack);
    Line(bounds.left, int16_t(bounds.bottom - 1), int16_t(bounds.right - 1), int16_t(bounds.bottom - 1));
}

// --- Separator ---

namespace {
constexpr int16_t kSeparatorThickness = 5;
}

SeparatorItem::SeparatorItem() {
    typeCode = MakeFourCharCode("eSEP");
    ownCursor = 1;
}

// Fixes the direction from the initial shape: 200 wide by 8 high becomes horizontal and 5 high,
// while a square becomes vertical. SetBounds relies on this choice and does not work it out again,
// so a later rectangle of another shape cannot turn the bar.
bool SeparatorItem::Create(const uint8_t*, const ItemStyle*) {
    horizontal = bounds.right - bounds.left > bounds.bottom - bounds.top ? 1 : 0;
    if (horizontal) bounds.bottom = int16_t(bounds.top + kSeparatorThickness);
    else bounds.right = int16_t(bounds.left + kSeparatorThickness);
    if (WindowPtr window = GetWindow()) dragLimits = window->portRect;
    return true;
}

void SeparatorItem::SetBounds(const Rect* rect, bool redraw) {
    Rect thick = *rect;
    if (horizontal) thick.bottom = int16_t(thick.top + kSeparatorThickness);
    else thick.right = int16_t(thick.left + kSeparatorThickness);
    DialogItem::SetBounds(&thick, redraw);
}

void SeparatorItem::DrawContent() {
    ItemColorSaver colors;
    CallLookForRect(&bounds, nullptr);
    LookMessage message{};
    message.message = kLookDrawPart;
    message.part = kLookSeparatorPart;
    message.variant = 5;
    // The look gets a strip one pixel thick at the top or left edge, although bounds, and so the
    // bar dragged in TrackClick, are five thick.
    message.rect = horizontal ? Rect{bounds.top, bounds.left, int16_t(bounds.top + 1), bounds.right}
                              : Rect{bounds.top, bounds.left, bounds.bottom, int16_t(bounds.left + 1)};
    message.foreColorCode = 1000;
    message.backColorCode = 1001;
    AppearanceLook3(&message);
}

void SeparatorItem::AdjustCursor(Point, uint16_t) { TbxSetCursor(TbxGetCursor(horizontal ? 352 : 500)); }

// Runs the whole drag in its own loop until the button goes up, so the later release call has
// nothing to do. Bounds stay unchanged during the loop and serve as the fixed starting point.
void SeparatorItem::TrackClick(Point* point, uint16_t, bool released) {
    if (released) return;
    // The bar keeps its thickness away from both ends of its way.
    int16_t low = horizontal ? dragLimits.top : dragLimits.left;
    int16_t high = horizontal ? dragLimits.bottom : dragLimits.right;
    low = int16_t(low + kSeparatorThickness);
    // One thickness is for the bar itself and one for the gap after it. With limits 0 to 300 the
    // bar's top or left may run from 5 to 290, and at 290 it ends at 295.
    high = int16_t(high - 2 * kSeparatorThickness);
    Rect bar = bounds;
    Point last = *point;
    bool shown = false;
    // Painting in XOR mode twice at the same place restores the pixels, and shown records whether
    // an outline is currently on screen. The lambda reads bar by reference, so the old outline
    // must be painted away before bar moves.
    auto paint = [&] {
        TbxPaintRect(&bar);
        shown = !shown;
    };
    if (TbxStillDown()) {
        TbxPenSize(1, 1);
        TbxPenPat(GrayPattern());
        TbxPenMode(kPatXor);
        paint();
    }
    while (TbxStillDown()) {
        Point mouse;
        TbxGetMouse(&mouse);
        TbxGlobalToLocal(&mouse);
        if (mouse.v != last.v || mouse.h != last.h) {
            int32_t start = horizontal ? bounds.top : bounds.left;
            int32_t moved = horizontal ? mouse.v - point->v : mouse.h - point->h;
            // Position comes from the start plus the total movement, so clamping leaves no error
            // when the mouse comes back: a start of 100, a click at 102 and a mouse at 150 give
            // 148. std::max keeps the range valid in a tiny window, where limits 0 to 12 would
            // give low 5 and high 2.
            int16_t place = int16_t(std::clamp<int32_t>(start + moved, low, std::max(low, high)));
            paint();
            if (horizontal) TbxOffsetRect(&bar, 0, int16_t(place - bar.top));
            else TbxOffsetRect(&bar, int16_t(place - bar.left), 0);
            paint();
            last = mouse;
        }
        SwitchIfSliceElapsed();
    }
    // The last outline must go while the XOR pen is still set, hence before TbxPenNormal.
    if (shown) paint();
    TbxPenNormal();
    // The new place is stored without a redraw, because the owner lays out and draws afterwards.
    SetBounds(&bar, false);
    if (owner) {
        owner->LayoutChanged();
        owner->Draw();
    }
}

// --- Picture button ---

PixelBufferItem::PixelBufferItem() {
    typeCode = MakeFourCharCode("Pixb");
    ownCursor = 1;
}

PixelBufferItem::~PixelBufferItem() {
    if (title) TbxDisposeHandle(title);
    // The library handle is given back with the number it was fetched under, so pictureNumber and
    // picture must change together.
    if (picture) ReleaseLibraryPictureHandle(pictureNumber, picture);
}

bool PixelBufferItem::Create(const uint8_t* data, const ItemStyle*) {
    if (data && data[0]) {
        // The title is a length-prefixed string, so four characters take five bytes. An empty
        // string or a failed allocation leaves title null and the item is treated as untitled.
        // This must precede FitToPicture, which tests title.
        title = TbxNewHandle(data[0] + 1);
        if (title) std::memcpy(TbxDeref(title), data, size_t(data[0]) + 1);
    }
    FitToPicture(&bounds);
    return true;
}

void PixelBufferItem::GetPictureSize(int16_t* height, int16_t* width) {
    *height = 22;
    *width = 22;
}

// Height follows the picture size, but a titled button keeps the width it was given, leaving room
// for the text. An untitled one at left 5 with a width of 22 ends at 27.
void PixelBufferItem::FitToPicture(Rect* rect) {
    int16_t height, width;
    GetPictureSize(&height, &width);
    rect->bottom = int16_t(rect->top + height);
    if (!title) rect->right = int16_t(rect->left + width);
}

void PixelBufferItem::SetBounds(const Rect* rect, bool redraw) {
    Rect fitted = *rect;
    FitToPicture(&fitted);
    DialogItem::SetBounds(&fitted, redraw);
}

void PixelBufferItem::SetPictureNumber(int16_t number) {
    // The old picture is released before pictureNumber is overwritten, because the release needs
    // the old number. Nothing is redrawn here.
    if (picture) ReleaseLibraryPictureHandle(pictureNumber, picture);
    pictureNumber = number;
    picture = GetLibraryPictureHandle(number, nullptr);
}

namespace {
// Covers the button face at the left of bounds and leaves out the title area.
Rect ButtonRect(PixelBufferItem* item) {
    int16_t height, width;
    item->GetPictureSize(&height, &width);
    return Rect{item->bounds.top, item->bounds.left, int16_t(item->bounds.top + height),
                int16_t(item->bounds.left + width)};
}
} // namespace

void PixelBufferItem::DrawUp() {
    ItemColorSaver colors;
    Rect button = ButtonRect(this);
    DrawButtonFace(&button, false);
    if (!picture) return;
    Rect inside = button;
    TbxInsetRect(&inside, 3, 3);
    TbxDrawPicture(picture, &inside);
}

void PixelBufferItem::DrawDown() {
    ItemColorSaver colors;
    Rect button = ButtonRect(this);
    DrawButtonFace(&button, true);
    if (!picture) return;
    Rect inside = button;
    TbxInsetRect(&inside, 3, 3);
    // Shifting the picture one pixel right and down makes the face look pushed in.
    TbxOffsetRect(&inside, 1, 1);
    TbxDrawPicture(picture, &inside);
}

void PixelBufferItem::DrawDisabled() { DrawUp(); }

void PixelBufferItem::DrawContent() {
    ItemColorSaver colors;
    TbxPenNormal();
    if (title) {
        RGBColor back;
        GetLookBackgroundColor(&back);
        TbxRGBBackColor(&back);
        // The title lies outside the button face, so its background has to be cleared here for old
        // text to disappear.
        TbxEraseRect(&bounds);
    }
    if (!enabled) DrawDisabled();
    else if (title && toggled) DrawDown();
    else DrawUp();
    if (!title) return;
    int16_t height, width;
    GetPictureSize(&height, &width);
    TbxTextFont(DefaultDialogFont());
    TbxTextSize(gShell.fonts.otherSize);
    TbxTextFace(0);
    FontInfo info{};
    TbxGetFontInfo(&info);
    int16_t lineHeight = int16_t(info.ascent + info.descent + info.leading);
    TbxRGBForeColor(&kItemBlack);
    // Centres the line and then goes down to the baseline: with a height of 22, ascent 9, descent
    // 2 and leading 1, the line is 12 high and the baseline falls at 5 + 9 = 14 below the top.
    TbxMoveTo(int16_t(bounds.left + width + 5),
              int16_t(bounds.top + (bounds.bottom - bounds.top - lineHeight) / 2 + info.ascent));
    // The title sits in a relocatable block that may move during a toolbox call, so a copy is
    // drawn. 256 bytes hold the longest string, 255 characters and the length byte.
    uint8_t text[256];
    std::memcpy(text, TbxDeref(title), size_t(TbxDeref(title)[0]) + 1);
    TbxDrawString(text);
}

void PixelBufferItem::TrackClick(Point* point, uint16_t modifiers, bool released) {
    if (!released) {
        // The value 2 equals neither result of the inside test, so the first TrackMove sees a
        // change. It is also nonzero, so a release without any move still counts as a hit.
        pressed = 2;
        if (owner) owner->BeginTracking();
        return;
    }
    if (pressed) {
        // Hit flips toggled afterwards, so this draws the state the button is about to have. The
        // item is used again after Hit and therefore has to outlive the command it sends.
        if (IsToggle() && !toggled) DrawDown();
        else DrawUp();
        Hit(*point, modifiers);
    }
    pressed = 0;
    if (owner) owner->EndTracking();
}

void PixelBufferItem::TrackMove(Point* point) {
    uint8_t inside = TbxPtInRect(*point, &bounds) ? 1 : 0;
    // A toggle that is already on keeps its face during the drag, but pressed is still updated, so
    // releasing outside bounds causes no hit.
    if (inside != pressed && !(IsToggle() && toggled)) {
        if (inside) DrawDown();
        else DrawUp();
    }
    pressed = inside;
}

void PixelBufferItem::SetValue(int32_t value) {
    if (IsToggle()) toggled = value != 0 ? 1 : 0;
}

// A button that is no toggle reports -1, which Hit also passes to the owner as the command's
// value.
int32_t PixelBufferItem::GetValue() { return IsToggle() ? toggled : -1; }
void PixelBufferItem::SetCommand(int32_t code) { command = code; }
int32_t PixelBufferItem::GetCommand() { return command; }

bool PixelBufferItem::Hit(Point, uint16_t) {
    // The flip comes before the command, so the owner receives the new state of a toggle: 1 when
    // it was off.
    toggled = toggled ? 0 : 1;
    if (owner) owner->HandleCommand(command, GetValue(), reinterpret_cast<intptr_t>(this));
    return true;
}

bool PixelBufferItem::PerformHit(Point point, uint16_t modifiers) {
    bool answer = DialogItem::PerformHit(point, modifiers);
    Invalidate();
    return answer;
}

void PixelBufferItem::AdjustCursor(Point point, uint16_t modifiers) {
    DialogItem::AdjustCursor(point, modifiers);
    // String list entries count from 1, so a tipIndex below 1 means the button has no tip.
    if (tipIndex < 1 || !ShouldShowToolTip()) return;
    uint8_t tip[256];
    // Keeps the buffer a valid empty string if no string is loaded.
    tip[0] = 0;
    TbxGetIndString(tip, tipListId, tipIndex);
    GrafPtr saved;
    TbxGetPort(&saved);
    // Bounds are in the window's coordinates, so its port is made current for the tip and the
    // earlier port is set again afterwards.
    if (WindowPtr window = GetWindow()) TbxSetPort(window);
    ShowToolTip(tip, &bounds, 0, 0);
    TbxSetPort(saved);
}

// --- Tool bar button ---

namespace {
// The 20-point square of a tool bar button, raised or sunken, with its
// picture (dimmed when asked).
void DrawToolBarSquare(PixelBufferItem* item, bool down, bool dimmed) {
    ItemColorSaver colors;
    const Rect& b = item->bounds;
    Rect square{b.top, b.left, int16_t(b.top + 20), int16_t(b.left + 20)};
    EraseRectWithSystemColors(&square);
    int16_t left = square.left, top = square.top, right = int16_t(square.right - 1), bottom = int16_t(square.bottom - 1);
    TbxPenNormal();
    TbxRGBForeColor(down ? &kItemBlack : &kItemWhite);
    Line(left, bottom, left, top);
    Line(left, top, right, top);
    TbxRGBForeColor(down ? &kItemWhite : &kItemBlack);
    Line(left, bottom, right, bottom);
    Line(right, bottom, right, top);
    if (!down) {
        const RGBColor medium{0x8080, 0x8080, 0x8080};
        TbxRGBForeColor(&medium);
        Line(int16_t(left + 1), int16_t(bottom - 1), int16_t(right - 1), int16_t(bottom - 1));
        Line(int16_t(right - 1), int16_t(bottom - 1), int16_t(right - 1), int16_t(top + 1));
    }
    if (!item->picture) return;
    Rect inside = square;
    // Leaves 16 by 16 points of the 20-point square for the picture.
    TbxInsetRect(&inside, 2, 2);
    if (down) TbxOffsetRect(&inside, 1, 1);
    TbxDrawPicture(item->picture, &inside);
    if (dimmed) {
        // Every other pixel goes back to the background.
        TbxPenPat(GrayPattern());
        // This mode affects the pixels where the pattern is set and leaves the others alone, so it
        // must follow the drawing of the picture.
        TbxPenMode(kPatBic);
        TbxPaintRect(&inside);
        TbxPenNormal();
    }
}
} // namespace

// Slightly larger than the 20-point square that is drawn, which leaves a gap of one point below
// and three to the right.
void ToolBarButtonItem::GetPictureSize(int16_t* height, int16_t* width) {
    *height = 21;
    *width = 23;
}
// Passes on the disabled state, so a disabled button stays dimmed even when it is drawn through
// DrawUp.
void ToolBarButtonItem::DrawUp() { DrawToolBarSquare(this, false, !enabled); }
void ToolBarButtonItem::DrawDown() { DrawToolBarSquare(this, true, false); }
void ToolBarButtonItem::DrawDisabled() { DrawToolBarSquare(this, false, true); }

// --- Look item ---

LookItem::LookItem(int16_t part) {
    message.part = part;
    message.flags = kLookEnabled;
    // The message points into this same object, and DoLook sets the pointer again before each call
    // to the look.
    message.title = titleBuffer;
}

bool LookItem::Create(const uint8_t* data, const ItemStyle*) {
    // Longer titles are cut to 63 characters, so one of 80 loses its last 17. Null data gives an
    // empty title.
    uint8_t length = data ? std::min<uint8_t>(data[0], 63) : 0;
    titleBuffer[0] = length;
    if (length) std::memcpy(titleBuffer + 1, data + 1, length);
    message.rect = bounds;
    return true;
}

// One message is reused for drawing and tracking. Bounds, title and the enabled flag are refreshed
// each time and the output fields cleared, so an old answer cannot be taken for a new one, while
// message.value carries over between calls.
int32_t LookItem::DoLook(int16_t code) {
    TbxTextFont(DefaultDialogFont());
    TbxTextSize(gShell.fonts.otherSize);
    TbxTextFace(0);
    message.message = code;
    // Changes just the enabled bit and keeps the other flags.
    message.flags = uint8_t(enabled ? message.flags | kLookEnabled : message.flags & ~kLookEnabled);
    message.rect = bounds;
    message.title = titleBuffer;
    message.result = 0;
    message.answer = 0;
    message.reserved1 = 0;
    message.lineDirection = 0;
    AppearanceLook3(&message);
    return message.answer;
}

void LookItem::DrawContent() { DoLook(kLookDrawPart); }

void LookItem::TrackClick(Point* point, uint16_t modifiers, bool released) {
    if (released) return;
    if (owner) owner->ClearTrackedItem();
    // The look follows the mouse inside this call, and a nonzero answer counts as a hit. Hit then
    // sends message.value as it stands after tracking.
    if (DoLook(kLookTrackPart) != 0) Hit(*point, modifiers);
}

// The value is narrowed to 16 bits, so 70000 would be kept as 4464.
void LookItem::SetValue(int32_t value) { message.value = int16_t(value); }
int32_t LookItem::GetValue() { return message.value; }
void LookItem::SetCommand(int32_t code) { command = code; }
int32_t LookItem::GetCommand() { return command; }

bool LookItem::PerformHit(Point point, uint16_t modifiers) {
    // Swaps 0 and 1 before the base call, so code that reads GetValue during the hit sees the new
    // state. This works as a toggle just for those two values.
    message.value = int16_t(1 - message.value);
    bool answer = DialogItem::PerformHit(point, modifiers);
    Invalidate();
    return answer;
}

bool LookItem::Hit(Point, uint16_t) {
    // The item's own address goes along as the last argument, which lets the owner tell which item
    // sent the command.
    if (owner) owner->HandleCommand(command, GetValue(), reinterpret_cast<intptr_t>(this));
    return true;
}

bool LookItem::GetOpaqueRegion(Handle) { return false; }
