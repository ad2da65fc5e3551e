// The toolbox text calls over the DejaVu faces (Text.h in platform/screen).
#include "platform/toolbox/Text.h"

#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Raster.h"
#include "platform/screen/Regions.h"
#include "platform/screen/ScreenDamage.h"
#include "platform/screen/Text.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TrapBases.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The face of a font number, size and style.
TextFace* FaceOf(int16_t font, int16_t size, int16_t face) {
    // An unknown font number falls back to the first family, and a size of 0 or less to 12.
    const win32::FontFamily* family = win32::FindFontFamilyByNumber(font);
    if (!family) family = &win32::FontFamilyAt(0);
    return OpenTextFace(family->face, face & kBold, face & kItalic, size > 0 ? size : 12);
}

GrafPtr Current() {
    GrafPtr port;
    TbxGetPort(&port);
    return port;
}

// The "%password" font: whatever the face, every character shows (and is
// measured and recorded) as a bullet, so typed passwords never reach a
// screen, a picture or the drawing log.
constexpr int16_t kPasswordFont = 102;
constexpr uint8_t kMacBullet = 0xA5;
// Accepts having no current port, which PortFace and StyleExtra do not: they read the port without
// a check.
bool PasswordFont() {
    GrafPtr port = Current();
    return port && port->txFont == kPasswordFont;
}

TextFace* PortFace() {
    GrafPtr port = Current();
    return FaceOf(port->txFont, port->txSize, port->txFace);
}

// Pixels added to each character by condensing (-1) and extending (+1),
// and by the frame of an outline (1) or a shadow (2).
int32_t StyleExtra() { return TbxStyleExtraAdvance(Current()->txFace); }

// The pixels of outlined or shadowed text at (x, y): the glyphs drawn on a
// surface of their own become hollow, framed one pixel round; a shadow adds
// the frame again one pixel right and below.
BandList FramedTextBands(TextFace* face, int32_t x, int32_t y, const char16_t* text, int32_t count,
                         const int32_t* advances, int32_t width, bool underline, bool shadow) {
    const FaceMetrics& m = GetFaceMetrics(face);
    // Leaves room for ink that reaches outside the advance widths or the ascent and descent, such
    // as a slanted last letter.
    constexpr int32_t kMargin = 3;
    Surface glyphs;
    BandList frame;
    if (!ResizeSurface(glyphs, width + 2 * kMargin, m.ascent + m.descent + 2 * kMargin)) return frame;
    DrawUtf16(glyphs, face, kMargin, kMargin + m.ascent, text, count, advances, 0x000000, underline, false, nullptr);
    // Maps the private surface back to the target: its point (3, 3 + ascent), where the text was
    // drawn, lands on (x, y).
    int32_t left = x - kMargin, top = y - m.ascent - kMargin;
    BandList ink;
    for (int32_t row = 0; row < glyphs.height; ++row) {
        const uint32_t* pixels = glyphs.Row(row);
        for (int32_t col = 0; col < glyphs.width;) {
            // Any pixel that is not pure white counts as ink, so grey edge pixels belong to the
            // glyph. This relies on the surface starting out white.
            if ((pixels[col] & 0xFFFFFF) == 0xFFFFFF) {
                ++col;
                continue;
            }
            int32_t start = col;
            while (col < glyphs.width && (pixels[col] & 0xFFFFFF) != 0xFFFFFF) ++col;
            // A whole horizontal run is added at once, one pixel high, rather than pixel by pixel.
            CombineBandsInto(ink, RectBands32(left + start, top + row, left + col, top + row + 1),
                             RegionOperation::Union);
        }
    }
    // The union of the ink moved to its nine neighbouring positions is the glyph grown by one
    // pixel on every side.
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) CombineBandsInto(frame, OffsetBands(ink, dx, dy), RegionOperation::Union);
    // Must come before the ink is taken out, so that the shadow is cast by the solid grown shape
    // and not by a hollow one.
    if (shadow) CombineBandsInto(frame, OffsetBands(frame, 1, 1), RegionOperation::Union);
    // Removing the ink leaves the letters hollow. What was behind them shows through, since only
    // the frame is painted.
    CombineBandsInto(frame, ink, RegionOperation::Difference);
    return frame;
}

// Does no masking, unlike the overload with a scratch. Callers that measure text of the port must
// put in the bullet themselves, as TbxByteWidths does.
std::u16string FromMac(const uint8_t* bytes, int32_t count) {
    std::u16string text(size_t(std::max(count, 0)), u'\0');
    for (int32_t i = 0; i < count; ++i)
        text[size_t(i)] = MacRomanToUnicode(bytes[i]);
    return text;
}

// Room for n values of T, on the stack for a string's worth: nearly every
// text measured or drawn is one, and each used to cost an allocation.
template <typename T> class Scratch {
public:
    // The values start uninitialised for up to 256 items, so the caller must fill them before
    // reading. A count of 256 stays inline; 257 goes to the heap.
    explicit Scratch(int32_t n) {
        if (n > kInline) {
            heap_.resize(size_t(n));
            data_ = heap_.data();
        }
    }
    // A copy's data_ would still point into the array of the object it was copied from.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* data() { return data_; }

private:
    static constexpr int32_t kInline = 256;
    T inline_[kInline];
    std::vector<T> heap_;
    T* data_ = inline_;
};

// The text as UTF-16 in the scratch (every MacRoman byte is one unit).
const char16_t* FromMac(const uint8_t* bytes, int32_t count, Scratch<char16_t>& scratch) {
    // The scratch must have been made for at least count units; nothing checks it here.
    char16_t* text = scratch.data();
    const bool masked = PasswordFont();
    for (int32_t i = 0; i < count; ++i)
        text[i] = MacRomanToUnicode(masked ? kMacBullet : bytes[i]);
    return text;
}

// The bytes as the log and pictures keep them (bullets in the password font).
std::string Recorded(const uint8_t* bytes, int32_t count) {
    if (count <= 0) return std::string();
    if (PasswordFont()) return std::string(size_t(count), char(kMacBullet));
    return std::string(reinterpret_cast<const char*>(bytes), size_t(count));
}

int32_t Width(const uint8_t* bytes, int32_t count) {
    TextFace* face = PortFace();
    if (!face || count <= 0) return 0;
    Scratch<char16_t> scratch(count);
    // The style's extra pixels apply to every character, the last included: five characters in
    // extended shadow add 5 * (1 + 2) = 15.
    return MeasureUtf16(face, FromMac(bytes, count, scratch), count) + StyleExtra() * count;
}

int16_t Clamp16(int32_t v) {
    return int16_t(std::clamp(v, -32768, 32767));
}

void RecordPortText(const char* call, int16_t value) {
    if (!IsDrawingRecording()) return;
    char line[48];
    std::snprintf(line, sizeof line, "%s %d 0", call, value);
    RecordDrawing(line);
}

// Text into the open picture, in pieces of at most 255 bytes each starting
// where the one before ends; the pen moves as if drawn.
bool DrawIntoPicture(const uint8_t* bytes, int32_t count) {
    // False tells StdDraw to go on to the surface. True means the text went into the picture and
    // no pixels are to be drawn.
    if (count <= 0 || !RecordsIntoPicture()) return false;
    for (int32_t at = 0; at < count;) {
        int32_t piece = std::min(count - at, 255);
        Point pen;
        TbxGetPen(&pen);
        // The string has to live until the recording call returns, since that call gets a pointer
        // into it.
        const std::string shown = Recorded(bytes + at, piece);
        RecordPictureText(pen, reinterpret_cast<const uint8_t*>(shown.data()), piece);
        // Moving the pen gives the next piece its start: 600 bytes are recorded as pieces of 255,
        // 255 and 90.
        TbxMove(Clamp16(Width(bytes + at, piece)), 0);
        at += piece;
    }
    return true;
}

// The current port's text target, or null when it has no surface. One
// record serves every call (no call draws text from inside another): its
// clip keeps its room, so taking the target allocates nothing.
PortTextTarget* CurrentTextTarget() {
    static PortTextTarget target;
    return TbxPortTextTarget(target) ? &target : nullptr;
}

void StdDraw(const uint8_t* bytes, int32_t count) {
    if (DrawIntoPicture(bytes, count)) return;
    TextFace* face = PortFace();
    // The target is taken only when there is something to draw, and without a surface the call
    // ends with the pen unmoved.
    PortTextTarget* taken = count > 0 && face ? CurrentTextTarget() : nullptr;
    if (!taken) return;
    PortTextTarget& target = *taken;
    Scratch<char16_t> scratch(count);
    const char16_t* text = FromMac(bytes, count, scratch);
    Scratch<int32_t> measured(count);
    int32_t* advances = measured.data();
    int32_t width = MeasureUtf16(face, text, count, advances);
    // The extra goes into both the single advances and the total, so that the glyphs, the
    // background and the pen agree.
    int32_t extra = StyleExtra();
    if (extra != 0)
        for (int32_t i = 0; i < count; ++i)
            advances[i] += extra;
    width += extra * count;
    // The pen is in the port's coordinates; dx and dy carry it over to those of the surface.
    int32_t x = target.pen->h + target.dx, y = target.pen->v + target.dy;
    int16_t mode = *target.textMode;
    // Copy mode first paints the text's cell, from ascent to descent, in the background colour; in
    // the other modes what lies behind stays visible.
    if (mode == kSrcCopy) {
        const FaceMetrics& m = GetFaceMetrics(face);
        FillRect(*target.surface, x, y - m.ascent, x + width, y + m.descent, SolidPaint(target.back),
                 &target.clip);
    }
    int16_t style = Current()->txFace;
    // Mode 3 draws the glyphs in the background colour. Mode 2 inverts the pixels beneath, so the
    // colour does not matter there.
    uint32_t color = mode == 3 ? target.back : target.fore;
    if (style & (kOutline | kShadow)) {
        BandList frame = FramedTextBands(face, x, y, text, count, advances, width,
                                         style & kUnderline, style & kShadow);
        FillBands(*target.surface, frame, SolidPaint(color, mode == 2 ? kR2Not : kR2CopyPen), &target.clip);
    } else {
        DrawUtf16(*target.surface, face, x, y, text, count, advances, color,
                  style & kUnderline, false, &target.clip, mode == 2);
    }
    // Kept within 16 bits, so a very long text stops the pen at 32767 rather than wrapping it to
    // the left.
    target.pen->h = Clamp16(target.pen->h + width);
}

// Text goes through the current port's text procedure when it has one.
void Draw(const uint8_t* bytes, int32_t count) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    QDProcs* procs = port ? TbxGetPortGrafProcs(port) : nullptr;
    if (procs && procs->textProc) {
        const Point one{1, 1};
        // The procedure replaces the drawing wholly, pen movement included. It can call TbxStdText
        // for the usual result, which goes to StdDraw and not back through here, so there is no
        // loop. The two points are a scale of 1 to 1.
        reinterpret_cast<TextProc>(procs->textProc)(int16_t(count), bytes, one, one);
        return;
    }
    StdDraw(bytes, count);
}

const uint8_t* Bytes(const void* text) {
    return static_cast<const uint8_t*>(text);
}

} // namespace

void TbxTextFace(int16_t face) {
    Current()->txFace = face;
    RecordPortText("TextFace", face);
}

void TbxTextFont(int16_t font) {
    Current()->txFont = font;
    RecordPortText("TextFont", font);
}

void TbxTextSize(int16_t size) {
    Current()->txSize = size;
    RecordPortText("TextSize", size);
}

void TbxTextMode(int16_t mode) {
    // The mode is written through the text target, so a port without a surface keeps its old mode,
    // though the call is still logged.
    if (PortTextTarget* target = CurrentTextTarget()) *target->textMode = mode;
    RecordPortText("TextMode", mode);
}

void trapbase::GetFontInfo(FontInfo* info) {
    TextFace* face = PortFace();
    if (!face) {
        *info = FontInfo{0, 0, 0, 0};
        return;
    }
    const FaceMetrics& m = GetFaceMetrics(face);
    *info = FontInfo{Clamp16(m.ascent), Clamp16(m.descent), Clamp16(m.maxWidth + StyleExtra()),
                     Clamp16(m.externalLeading)};
}

void TbxGetFontInfo(FontInfo* info) {
    // Goes through the routine looked up for the trap instead of calling the base version above
    // directly.
    TrapRoutineOf<decltype(&trapbase::GetFontInfo)>(kTrapGetFontInfo)(info);
}

int16_t TbxStringWidth(const uint8_t* text) {
    // The first byte is the length, so at most 255 characters are measured.
    return text ? Clamp16(Width(text + 1, text[0])) : 0;
}

int16_t TbxTextWidth(const void* text, int16_t first, int16_t count) {
    if (!text || first < 0 || count <= 0) return 0;
    return Clamp16(Width(Bytes(text) + first, count));
}

int16_t TbxCharWidth(int16_t character) {
    // Only the low byte is the character; the high byte is ignored.
    uint8_t byte = uint8_t(character);
    return Clamp16(Width(&byte, 1));
}

void TbxByteWidths(int16_t widths[256]) {
    TextFace* face = PortFace();
    const int32_t extra = StyleExtra();
    const bool masked = PasswordFont();
    for (int c = 0; c < 256; ++c) {
        // In the password font all 256 entries come out as the bullet's width, so the table gives
        // nothing away and matches what is drawn.
        const uint8_t byte = masked ? kMacBullet : uint8_t(c);
        std::u16string text = FromMac(&byte, 1);
        widths[c] = face ? Clamp16(MeasureUtf16(face, text.data(), 1) + extra) : 0;
    }
}

// Fills count + 1 entries, each the distance from the start to the edge before that character.
// Advances of 7 and 5 with one extra pixel each give 0, 8, 14. Without text or a face the entries
// are all 0.
void TbxMeasureText(int16_t count, const void* text, int16_t* locations) {
    if (!locations) return;
    locations[0] = 0;
    TextFace* face = PortFace();
    if (!text || count <= 0 || !face) {
        for (int16_t i = 1; i <= std::max<int16_t>(count, 0); ++i)
            locations[i] = 0;
        return;
    }
    int32_t extra = StyleExtra(), sum = 0;
    const bool masked = PasswordFont();
    for (int16_t i = 0; i < count; ++i) {
        // The sum runs in 32 bits and is clamped only when stored, so positions past 32767 stay at
        // that limit and never go backwards.
        sum += GlyphAdvance(face, MacRomanToUnicode(masked ? kMacBullet : Bytes(text)[i])) + extra;
        locations[i + 1] = Clamp16(sum);
    }
}

void TbxDrawText(const void* text, int16_t first, int16_t count) {
    bool valid = text && first >= 0 && count > 0;
    // A call with invalid arguments is still logged, with nothing after the name, and then draws
    // nothing.
    if (IsDrawingRecording()) {
        std::string line = "DrawText ";
        if (valid) line += Recorded(Bytes(text) + first, count);
        RecordDrawing(line);
    }
    if (valid) Draw(Bytes(text) + first, count);
}

// The two scale points are ignored: the text is drawn at its own size.
void TbxStdText(int16_t byteCount, const void* text, Point, Point) {
    if (text && byteCount > 0) StdDraw(Bytes(text), byteCount);
}

void TbxDrawString(const uint8_t* text) {
    if (!text) return;
    if (IsDrawingRecording()) RecordDrawing("DrawString " + Recorded(text + 1, text[0]));
    Draw(text + 1, text[0]);
}

void TbxDrawChar(int16_t character) {
    // The password font logs the bullet's code, 165, in place of the character typed.
    RecordDrawing("DrawChar " + std::to_string(PasswordFont() ? kMacBullet : character));
    uint8_t byte = uint8_t(character);
    Draw(&byte, 1);
}

void DrawTitleInto(Surface& surface, const Rect& box, const uint8_t* title) {
    TextFace* face = FaceOf(0, 12, 0);
    if (!face || !title || !title[0]) return;
    std::u16string text = FromMac(title + 1, title[0]);
    int32_t width = MeasureUtf16(face, text.data(), int32_t(text.size()));
    const FaceMetrics& m = GetFaceMetrics(face);
    // Centred both ways. In a box 100 wide and 20 high, a title 40 wide with ascent 12 and descent
    // 3 starts 30 from the left, its baseline (20 - 15) / 2 + 12 = 14 below the top.
    int32_t x = box.left + (box.right - box.left - width) / 2;
    int32_t y = box.top + (box.bottom - box.top - m.ascent - m.descent) / 2 + m.ascent;
    BandList clip = RectBands32(box.left, box.top, box.right, box.bottom);
    DrawUtf16(surface, face, x, y, text.data(), int32_t(text.size()), nullptr, 0, false, false,
              &clip);
}

// Measures in font 0 at size 12 whatever the current port holds, and so without the password
// font's masking.
int32_t SystemTextWidth(const uint8_t* text, int32_t length) {
    TextFace* face = FaceOf(0, 12, 0);
    if (!face || length <= 0) return 0;
    std::u16string units = FromMac(text, length);
    return MeasureUtf16(face, units.data(), int32_t(units.size()));
}

void SystemTextMetrics(int32_t* ascent, int32_t* descent) {
    // Without a face it answers 12 and 3, so callers can still lay out their lines.
    TextFace* face = FaceOf(0, 12, 0);
    *ascent = face ? GetFaceMetrics(face).ascent : 12;
    *descent = face ? GetFaceMetrics(face).descent : 3;
}

void DrawSystemTextInto(Surface& surface, int32_t x, int32_t y, const uint8_t* text, int32_t length, uint32_t color) {
    TextFace* face = FaceOf(0, 12, 0);
    if (!face || length <= 0) return;
    std::u16string units = FromMac(text, length);
    DrawUtf16(surface, face, x, y, units.data(), int32_t(units.size()), nullptr, color, false, false, nullptr);
}

namespace {
int16_t gHilitedMenu = 0;
} // namespace

int16_t HilitedMenu() { return gHilitedMenu; }

void SetHilitedMenu(int16_t menuID) {
    // An unchanged menu damages nothing, which spares a redraw of the bar.
    if (menuID == gHilitedMenu) return;
    gHilitedMenu = menuID;
    Rect screen = TbxScreenBounds();
    // The whole bar is marked, since both the title that loses the highlight and the one that
    // gains it change.
    DamageScreen(Rect{screen.top, screen.left, int16_t(screen.top + kMenuBarHeight), screen.right});
}

std::vector<MenuBarTitle> MenuBarTitles() {
    std::vector<MenuBarTitle> titles;
    Handle list = TbxGetMenuBar();
    if (!list) return titles;
    int16_t count;
    // The list starts with a 16-bit count, and its 4-byte handles follow from offset 4. They are
    // copied out with memcpy, which needs no alignment.
    std::memcpy(&count, TbxDeref(list), 2);
    TextFace* face = FaceOf(0, 12, 0);
    int32_t x = 10;
    for (int16_t i = 0; i < count && face; ++i) {
        Handle menu;
        std::memcpy(&menu, TbxDeref(list) + 4 + 4 * i, 4);
        if (!TbxIsValidHandle(menu)) continue;
        const uint8_t* title = TbxDerefAs<MenuInfo>(menu)->menuData;
        std::u16string text = FromMac(title + 1, title[0]);
        int32_t width = MeasureUtf16(face, text.data(), int32_t(text.size()));
        // Each box reaches 5 pixels past its text on both sides, so neighbours touch without a
        // gap: a first title 30 wide takes 5 to 45, and the next begins at 45.
        titles.push_back({menu, Rect{0, int16_t(x - 5), int16_t(kMenuBarHeight - 1), int16_t(x + width + 5)}});
        x += width + 10;
    }
    // The list is disposed of here, but the menu handles in the result are not copies: they hold
    // only as long as the menus do.
    TbxDisposeHandle(list);
    return titles;
}

void DrawMenuBarInto(Surface& surface) {
    FillRect(surface, 0, 0, surface.width, kMenuBarHeight - 1, SolidPaint(0xFFFFFF), nullptr);
    FillRect(surface, 0, kMenuBarHeight - 1, surface.width, kMenuBarHeight, SolidPaint(0), nullptr);
    for (const MenuBarTitle& title : MenuBarTitles()) {
        const uint8_t* text = TbxDerefAs<MenuInfo>(title.menu)->menuData;
        Rect box = title.box;
        DrawTitleInto(surface, box, text);
        // Inverted after the title is drawn, so black on white turns to white on black. A hilited
        // menu of 0 means none.
        if (gHilitedMenu && TbxDerefAs<MenuInfo>(title.menu)->menuID == gHilitedMenu)
            FillRect(surface, box.left, box.top, box.right, box.bottom, SolidPaint(0, kR2Not), nullptr);
    }
}

TextFace* TbxFaceOfStyle(int16_t font, int16_t size, int16_t face) { return FaceOf(font, size, face); }

int32_t TbxStyleExtraAdvance(int16_t face) {
    // Shadow wins over outline when both are set. A condensed shadow comes to 2 - 1 = 1 pixel for
    // each character.
    int32_t framed = face & kShadow ? 2 : face & kOutline ? 1 : 0;
    return (face & kExtend ? 1 : 0) - (face & kCondense ? 1 : 0) + framed;
}

void TbxTextBox(const void* text, int32_t length, const Rect* box, int16_t justification) {
    if (!box) return;
    if (IsDrawingRecording()) {
        char line[64];
        std::snprintf(line, sizeof line, "TextBox %d %d %d %d", box->top, box->left, box->bottom, box->right);
        RecordDrawing(line);
    }
    const uint8_t* bytes = Bytes(text);
    if (!bytes || length <= 0 || box->right <= box->left || box->bottom <= box->top) return;
    Handle kept = TbxNewRgn();
    // The port's clip is kept so that it can be put back at the end; the text is drawn under its
    // intersection with the box.
    if (kept) TbxGetClip(kept);
    Handle inside = TbxNewRgn();
    if (inside && kept) {
        TbxRectRgn(inside, box);
        BandList both = CombineBands(ReadRegionBands(kept), ReadRegionBands(inside), RegionOperation::Intersection);
        WriteRegionBands(inside, both);
        TbxSetClip(inside);
    }
    FontInfo info;
    TbxGetFontInfo(&info);
    const int32_t width = box->right - box->left;
    int32_t baseline = box->top + info.ascent;
    int32_t at = 0;
    // A line is drawn as long as its top lies inside the box, so the last one may be cut by the
    // clip.
    while (at < length && baseline - info.ascent < box->bottom) {
        // The longest run from `at` that fits, broken after a space when
        // one lies in it.
        int32_t end = at, lastBreak = -1;
        while (end < length && bytes[end] != '\r') {
            // A single character is taken even when it is wider than the box; otherwise the loop
            // would never advance.
            if (Width(bytes + at, end - at + 1) > width && end > at) break;
            if (bytes[end] == ' ') lastBreak = end + 1;
            ++end;
        }
        int32_t next = end;
        // When the line is full, it goes back to just after its last space. If "one tw" of "one
        // two" fits, the line ends at 4 and the next starts with "two". Without a space, the word
        // is split where it stopped fitting. A return is skipped but not drawn, so two in a row
        // leave an empty line.
        if (end < length && bytes[end] != '\r' && lastBreak > at) end = next = lastBreak;
        else if (end < length && bytes[end] == '\r') next = end + 1;
        // Trailing spaces are neither drawn nor measured, so centred and right-aligned lines sit
        // by their visible text.
        int32_t shown = end;
        while (shown > at && bytes[shown - 1] == ' ') --shown;
        int32_t lineWidth = Width(bytes + at, shown - at);
        int32_t left = box->left;
        // 1 centres and -1 aligns right; any other value aligns left.
        if (justification == 1) left += (width - lineWidth) / 2;
        else if (justification == -1) left += width - lineWidth;
        TbxMoveTo(Clamp16(left), Clamp16(baseline));
        // The offset is added to the pointer, not passed as first, because first is only 16 bits
        // and the text may be longer.
        if (shown > at) TbxDrawText(bytes + at, 0, int16_t(std::min(shown - at, 32767)));
        at = next;
        baseline += info.ascent + info.descent + info.leading;
    }
    if (kept) {
        // Must run on the way out, or the caller's port would stay clipped to the box.
        TbxSetClip(kept);
        TbxDisposeRgn(kept);
    }
    if (inside) TbxDisposeRgn(inside);
}

namespace {
int16_t gRegionMode = 0;
}

void TbxSetRegionMode(int16_t mode, int16_t a, int16_t b) {
    // Only the mode is kept for TbxGetRegionMode; a and b go no further than the drawing log.
    gRegionMode = mode;
    if (IsDrawingRecording()) {
        char line[64];
        std::snprintf(line, sizeof line, "SetRegionMode %d %d %d", mode, a, b);
        RecordDrawing(line);
    }
}

int16_t TbxGetRegionMode() { return gRegionMode; }
