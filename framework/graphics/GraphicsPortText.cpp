// The font and text side of GraphicsPort: the font state and its lazy GDI
// font, measuring in three character kinds (through the shared width
// cache), the pen kept in fractions, and text output, upright, turned by a
// scalable font, or drawn into a bitmap and turned for the raster families.
#include "framework/graphics/GraphicsPort.h"

#include "framework/foundation/Collation.h"
#include "framework/foundation/FontEnumeration.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/FontWidthCache.h"
#include "framework/graphics/TextLayout.h"
#include "framework/views/looks/Win32Helpers.h"
#include "framework/views/printing/Printer.h"
#include "framework/views/looks/Looks.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/win32/Locale.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace win32;

namespace {

// Cuts toward zero, so callers wanting the nearest number add 0.5 first, as AdvancePen does.
int32_t Trunc(double v) {
    return int32_t(v);
}

// Class 6 stands in when there is no system environment, which selects the wide text calls below.
int32_t OsVersionClass() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? environment->GetOSVersionClass() : 6;
}

COLORREF Ref(uint32_t color) {
    return color & 0x02FFFFFF;
}

// Macintosh bytes as UTF-16, through the collation's table when there is one.
void MacToWide(const uint8_t* bytes, int32_t count, std::u16string& out) {
    // One byte gives one UTF-16 unit, so a count of bytes stays valid for the result. If the
    // collation answers false, the loop rewrites the whole string from the fixed table.
    out.assign(size_t(count), u'\0');
    if (Collation* collation = GetCollation()) {
        const uint8_t* from = bytes;
        char16_t* to = out.data();
        if (collation->MacToUnicode(from, count, to, out.data() + count)) return;
    }
    for (int32_t i = 0; i < count; ++i)
        out[size_t(i)] = MacRomanToUnicode(bytes[i]);
}

// The characters of a string object and their kind (Macintosh text as UTF-16).
void StringText(StringObject* string, std::u16string& wide, std::string& bytes, int32_t& kind) {
    // Exactly one of the two strings is filled, and kind tells which: 2 for wide, otherwise bytes.
    // The characters are copied before the unlock, so the results do not depend on the string
    // object afterwards.
    int32_t length = string->GetLength();
    kind = string->GetCharKind();
    const void* chars = string->LockChars();
    if (kind == 2) {
        wide.assign(static_cast<const char16_t*>(chars), size_t(length));
    } else if (kind == 0) {
        MacToWide(static_cast<const uint8_t*>(chars), length, wide);
        kind = 2;
    } else {
        bytes.assign(static_cast<const char*>(chars), size_t(length));
    }
    string->UnlockChars();
}

// Looks through the 256 ANSI bytes for the one that maps to the character; what has none becomes
// '?'. The result stops at 32 characters, so longer text has to be passed in pieces, as DrawText
// does.
std::string NameAsAnsi(const char16_t* name) {
    std::string ansi;
    for (const char16_t* p = name; *p && ansi.size() < 32; ++p) {
        char16_t c = *p;
        uint8_t byte = '?';
        for (int b = 0; b < 256; ++b)
            if (AnsiByteToUnicode(uint8_t(b)) == c) {
                byte = uint8_t(b);
                break;
            }
        ansi += char(byte);
    }
    return ansi;
}

} // namespace

// --- Font state ---

void GraphicsPort::SetStyleBit(uint8_t bit, bool on) {
    uint8_t style = on ? uint8_t(fontStyle | bit) : uint8_t(fontStyle & ~bit);
    if (style == fontStyle) return;
    fontStyle = style;
    fontDirty = 7;
}

void GraphicsPort::SetFontName(StringObject* name) {
    // Must be as large as fontName, since the copy below takes sizeof fontName bytes from it. A
    // null name counts as an empty one, and the last place is forced to zero so the name stays
    // terminated.
    char16_t wanted[64] = {};
    if (name) name->GetUnicodeText(wanted, 64);
    if (std::u16string(wanted) == std::u16string(fontName)) return;
    std::memcpy(fontName, wanted, sizeof fontName);
    fontName[63] = 0;
    fontDirty = 7;
}

void GraphicsPort::GetFontName(StringObject* name) {
    if (name) name->SetFromUnicodeChars(fontName, 0, int32_t(std::u16string(fontName).size()));
}

// A size of 0 or less may be stored; SelectFont then works with 12 points.
void GraphicsPort::SetTextSize(int16_t points) {
    if (points == fontSize) return;
    fontSize = points;
    fontDirty = 7;
}

void GraphicsPort::SetTextStyle(uint8_t bits) {
    fontStyle = bits;
    fontDirty = 7;
}

void GraphicsPort::ClearTextStyle() {
    if (fontStyle == 0) return;
    fontStyle = 0;
    fontDirty = 7;
}

void GraphicsPort::SetTextAngle(double degrees) {
    // Compared as a float because that is how it is stored. Compared as a double, an angle like
    // 0.1 would never match and the font would be remade on each call.
    if (float(degrees) == textAngle) return;
    textAngle = float(degrees);
    fontDirty = 7;
}

// Takes the font of a role from the appearance, or MS Sans Serif 8 if there is none to be had. The
// style is cleared before bold and italic are set, so an earlier underline does not survive.
void GraphicsPort::SetStandardFont(int32_t role) {
    UnicodeString63 name;
    int16_t size = 0;
    uint8_t bold = 0, italic = 0;
    if (!appearance || !appearance->GetFont(hdc, role, &name, &size, &bold, &italic)) {
        name.SetFromAnsiText("MS Sans Serif");
        size = 8;
        bold = italic = 0;
    }
    SetFontName(&name);
    SetTextSize(size);
    ClearTextStyle();
    SetBold(bold != 0);
    SetItalic(italic != 0);
}

// --- Selecting the font ---

void GraphicsPort::SelectFont(uint16_t flags) {
    if (!hdc) return;
    bool reselect = false;
    auto* printer = static_cast<Printer*>(referencePrinter);
    if (printer && printer->SetMeasuringPort(this)) {
        HDC dc = printer->GetDC();
        // With the same printer context, its font merely has to be selected again at the end. A
        // different context makes the reference font, the ratios and the cache entry stale, so all
        // are renewed.
        if (dc == referenceDc) {
            reselect = true;
        } else {
            if (referenceFont) DeleteObject(referenceFont);
            referenceFont = nullptr;
            referenceDc = dc;
            if (dc) {
                // Printer pixels per port pixel: a 600 dpi printer and a 96 dpi screen give 6.25.
                // Widths measured on the printer are divided by this.
                referenceRatioX = double(GetDeviceCaps(dc, LOGPIXELSX)) / GetDeviceCaps(hdc, LOGPIXELSX);
                referenceRatioY = double(GetDeviceCaps(dc, LOGPIXELSY)) / GetDeviceCaps(hdc, LOGPIXELSY);
            }
            fontDirty = 7;
        }
    }
    // A later step implies the earlier ones. The order of these two lines matters: 4 first brings
    // in 2, and 2 then brings in 1, so 4 becomes 7.
    if (flags & 4) flags |= 2;
    if (flags & 2) flags |= 1;
    if ((fontDirty & 1) && (flags & 1)) {
        std::string face = NameAsAnsi(fontName);
        LOGFONTA* record = FindFontNameRecord(face.c_str());
        if (!record) record = AddFontRecordInFront(face.c_str());
        int16_t points = fontSize > 0 ? fontSize : 12;
        int ppi = GetDeviceCaps(referenceDc ? referenceDc : hdc, LOGPIXELSY);
        // The entry is found by context, face, pixel height and style, with the printer's
        // resolution if there is one. 12 points at 96 dpi give 12 * 96 / 72 = 16 pixels.
        fontEntry = FindFontWidthCache(referenceDc, record, int16_t(MulDiv(points, ppi, 72)), fontStyle);
        fontDirty &= ~1;
    }
    if ((fontDirty & 2) && (flags & 2) && fontEntry) {
        // A copy, because the entry is shared and angle and style belong to this port alone.
        LOGFONTA lf = *fontEntry->logFont;
        int16_t points = fontSize > 0 ? fontSize : 12;
        // GDI counts angles in tenths of a degree, so 45.5 degrees become 455.
        lf.lfEscapement = lf.lfOrientation = Trunc(textAngle * 10);
        lf.lfWeight = fontStyle & 1 ? 700 : 400;
        lf.lfItalic = (fontStyle & 2) != 0;
        lf.lfUnderline = (fontStyle & 4) != 0;
        lf.lfWidth = 0;
        lf.lfOutPrecision = lf.lfClipPrecision = lf.lfQuality = 0;
        // The same font is made a second time at the printer's resolution, so text can be measured
        // there and drawn here.
        if (referencePrinter && referenceDc) {
            lf.lfHeight = -MulDiv(points, GetDeviceCaps(referenceDc, LOGPIXELSY), 72);
            if (HFONT font = CreateFontIndirectA(&lf)) {
                // The new font is selected before the old one is deleted, since a font should not
                // be deleted while a context still uses it.
                SelectObject(referenceDc, font);
                if (referenceFont) DeleteObject(referenceFont);
                referenceFont = font;
            }
        }
        // A negative height asks for the character height without internal leading, the usual
        // meaning of a point size; a positive one would ask for the whole cell. 12 points at 96
        // dpi give -16.
        lf.lfHeight = -MulDiv(points, GetDeviceCaps(hdc, LOGPIXELSY), 72);
        // A font that cannot be made leaves the previous one selected.
        if (HFONT font = CreateFontIndirectA(&lf)) {
            SelectObject(hdc, font);
            if (ownFont) DeleteObject(ownFont);
            ownFont = font;
        }
        fontDirty &= ~2;
    }
    if ((fontDirty & 4) && (flags & 4) && fontEntry) {
        // The TrueType flag belongs to the port, the metrics to the shared
        // entry: read the flag on every new font, so a port meeting an entry
        // another port measured still knows how its text turns.
        TEXTMETRICA tm{};
        GetTextMetricsA(hdc, &tm);
        fontIsTrueType = (tm.tmPitchAndFamily & TMPF_TRUETYPE) != 0;
        // An ascent of -1 marks an entry not measured yet. Leading is taken out of the ascent, so
        // the parts can be added up without counting it twice: tmAscent 15 with internal leading 3
        // and external 0 gives ascent 12 and leading 3.
        if (fontEntry->ascent == -1) {
            int32_t leading = tm.tmInternalLeading + tm.tmExternalLeading;
            if (AnyScale()) {
                // Under a scale the metrics are divided back, so the stored numbers are in the
                // port's unscaled units.
                double f = deviceScaleY * scaleY;
                fontEntry->leading = int16_t(Trunc(leading / f));
                fontEntry->descent = int16_t(Trunc(tm.tmDescent / f));
                fontEntry->ascent = int16_t(Trunc((tm.tmAscent - leading) / f));
            } else {
                fontEntry->leading = int16_t(leading);
                fontEntry->descent = int16_t(tm.tmDescent);
                fontEntry->ascent = int16_t(tm.tmAscent - leading);
            }
        }
        fontDirty = 0;
    }
    // Comes after the steps above, so that a font made anew during this call is the one selected.
    if (reselect && referenceFont && referenceDc) SelectObject(referenceDc, referenceFont);
    if (fontEntry) fontEntry->Touch();
}

// The font comes first, since choosing it also settles fontIsTrueType, which DrawText reads right
// after this call.
void GraphicsPort::PrepareText() {
    SelectFont(7);
    SelectMode(4);
}

// --- Metrics and measuring ---

int32_t GraphicsPort::GetFontAscent() {
    SelectFont(7);
    return fontEntry ? fontEntry->ascent : 0;
}

int32_t GraphicsPort::GetFontDescent() {
    SelectFont(7);
    return fontEntry ? fontEntry->descent : 0;
}

int32_t GraphicsPort::GetFontLeading() {
    SelectFont(7);
    return fontEntry ? fontEntry->leading : 0;
}

// The distance from one line to the next, leading included; GetTextHeight leaves the leading out.
// With ascent 12, descent 3 and leading 3 they give 18 and 15.
int32_t GraphicsPort::GetFontHeight() {
    return GetFontAscent() + GetFontDescent() + GetFontLeading();
}

int32_t GraphicsPort::GetTextHeight() {
    return GetFontAscent() + GetFontDescent();
}

// Answers the width in the port's unscaled units, and 0 for empty text or a port without a
// context. If there is a reference printer its context measures, and the result is brought back by
// the ratio: 625 printer pixels at 6.25 are 100.
double GraphicsPort::MeasureText(const void* text, int32_t count, int32_t kind) {
    if (count < 1 || !text || !hdc) return 0;
    SelectFont(7);
    HDC dc = referenceDc ? referenceDc : hdc;
    SIZE size{0, 0};
    if (kind == 2) {
        GetTextExtentPoint32W(dc, static_cast<const char16_t*>(text), count, &size);
    } else if (kind == 1) {
        GetTextExtentPoint32A(dc, static_cast<const char*>(text), count, &size);
    } else {
        std::u16string wide;
        // Macintosh text is measured as the UTF-16 it will be drawn as. The count needs no change,
        // since a byte gives one unit.
        MacToWide(static_cast<const uint8_t*>(text), count, wide);
        GetTextExtentPoint32W(dc, wide.data(), count, &size);
    }
    if (referencePrinter) return size.cx / referenceRatioX;
    return deviceScaled ? size.cx / deviceScaleX : size.cx;
}

double GraphicsPort::GetStringWidth(StringObject* string) {
    if (!string) return 0;
    int32_t length = string->GetLength();
    const void* chars = string->LockChars();
    double width = MeasureText(chars, length, string->GetCharKind());
    string->UnlockChars();
    return width;
}

double GraphicsPort::GetCharWidth(char16_t character, int32_t kind) {
    // Wide text is read as 16-bit units, other kinds as bytes, so the character is narrowed to a
    // byte before its address is passed on.
    if (kind == 2) return MeasureText(&character, 1, 2);
    uint8_t byte = uint8_t(character);
    return MeasureText(&byte, 1, kind);
}

// Like GetCharWidth for a wide character, but answered from the shared width entry, which suits
// loops over many characters.
double GraphicsPort::GetCachedCharWidth(char16_t character) {
    SelectFont(7);
    if (!fontEntry) return 0;
    if (referencePrinter && referenceDc)
        return fontEntry->GetCharWidth(character, this, referenceDc) / referenceRatioX;
    double width = fontEntry->GetCharWidth(character, this, hdc);
    return deviceScaled ? width / deviceScaleX : width;
}

// --- The pen ---

void GraphicsPort::MoveTo(int32_t x, int32_t y, bool resetRemainder) {
    float oldY = penY;
    if (AnyScale()) {
        penX = float(Trunc(x * FactorX()));
        penY = float(Trunc(y * FactorY()));
    } else {
        penX = float(x);
        penY = float(y);
    }
    // The remainder is the fraction lost when the pen was rounded. It is dropped on request, and
    // with a reference printer also when the pen moves to another line, where it has no meaning.
    if (resetRemainder || (referencePrinter && penY != oldY)) textRemainder = 0;
}

void GraphicsPort::MoveBy(int32_t dx, int32_t dy) {
    if (AnyScale()) {
        penX += float(Trunc(dx * FactorX()));
        penY += float(Trunc(dy * FactorY()));
    } else {
        penX += float(dx);
        penY += float(dy);
    }
}

void GraphicsPort::AdvancePen(double dx) {
    if (AnyScale()) {
        penX += float(Trunc(dx * scaleX * deviceScaleX));
        return;
    }
    // Carries the rounding error on so that it does not pile up. From 10, two steps of 5.4 give
    // 15.4, so pen 15 and remainder 0.4, then 20.8, so pen 21 and remainder -0.2.
    double a = dx + penX + textRemainder;
    penX = float(Trunc(a + 0.5));
    textRemainder = float(a - penX);
}

void GraphicsPort::GetPenPosition(int32_t* x, int32_t* y) {
    if (AnyScale()) {
        *x = Trunc(Trunc(penX) / FactorX());
        *y = Trunc(Trunc(penY) / FactorY());
    } else {
        *x = Trunc(penX);
        *y = Trunc(penY);
    }
}

// Pushes three numbers per position, and RestorePenPosition pops them in reverse. Change the two
// together.
void GraphicsPort::SavePenPosition() {
    penPositionStack.Push(textRemainder);
    penPositionStack.Push(penX);
    penPositionStack.Push(penY);
}

void GraphicsPort::RestorePenPosition() {
    // Without a complete saved position the pen stays where it is.
    if (penPositionStack.GetCount() < 3) return;
    penY = float(penPositionStack.Pop());
    penX = float(penPositionStack.Pop());
    textRemainder = float(penPositionStack.Pop());
}

// --- Drawing text ---

void GraphicsPort::DrawString(StringObject* string) {
    if (!string) return;
    int32_t length = string->GetLength();
    const void* chars = string->LockChars();
    // The characters are copied so that the string can be unlocked before drawing starts. The size
    // in bytes is the length times the size of a character.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(chars),
                              static_cast<const uint8_t*>(chars) + size_t(length) * string->GetCharSize());
    int32_t kind = string->GetCharKind();
    string->UnlockChars();
    DrawText(copy.data(), length, kind);
}

// Draws at the pen and leaves the pen behind the text. Macintosh text is first made UTF-16, so
// from there on just two kinds remain, wide and ANSI.
void GraphicsPort::DrawText(const void* text, int32_t count, int32_t kind) {
    if (!hdc || !text || count < 1) return;
    std::u16string wide;
    std::string ansi;
    if (kind == 0) {
        MacToWide(static_cast<const uint8_t*>(text), count, wide);
        kind = 2;
    } else if (kind == 2) {
        wide.assign(static_cast<const char16_t*>(text), size_t(count));
    } else {
        ansi.assign(static_cast<const char*>(text), size_t(count));
    }
    if (kind == 2 && IsMetafilePort() && (OsVersionClass() == 3 || OsVersionClass() == 5)) {
        ansi.clear();
        // Converted one character at a time because NameAsAnsi stops after 32. A character without
        // an ANSI byte becomes '?'.
        for (char16_t c : wide)
            ansi += NameAsAnsi(std::u16string(1, c).c_str());
        kind = 1;
    }
    PrepareText();
    // Depends on PrepareText having run, which sets fontIsTrueType for the current font. Upright
    // text, scalable fonts and metafiles let GDI do the turning; what remains goes through a
    // bitmap.
    bool direct = textAngle == 0 || fontIsTrueType || IsMetafilePort();
    if (!direct) {
        DrawTurnedText(wide, ansi, kind);
        return;
    }
    // The text calls that follow pass 0, 0 and go by the current position, as GDI does under
    // TA_UPDATECP. This places it at the pen, with the origin added.
    MoveToEx(hdc, Trunc(originX + penX), Trunc(originY + penY), nullptr);
    // With a reference printer the characters are spaced by their printer widths, brought to this
    // port's pixels by DeviceAdvances, so lines run as they would on paper.
    if (referencePrinter && referenceDc && fontEntry) {
        std::vector<int> advances(static_cast<size_t>(count));
        std::vector<uint16_t> widths(static_cast<size_t>(count));
        if (kind == 2) {
            fontEntry->GetCharWidths(wide.data(), widths.data(), count, this, referenceDc);
        } else {
            // The extents answered are cumulative: the widths are their differences.
            std::vector<int> extents(static_cast<size_t>(count));
            // Without a pointer for the fitting count GDI ignores the maximum width, so the 0 cuts
            // nothing off. Extents of 7, 12 and 20 give widths of 7, 5 and 8.
            GetTextExtentExPointA(referenceDc, ansi.data(), count, 0, nullptr, extents.data(), nullptr);
            for (int32_t i = 0; i < count; ++i)
                widths[size_t(i)] = uint16_t(extents[size_t(i)] - (i ? extents[size_t(i) - 1] : 0));
        }
        DeviceAdvances(widths.data(), count, referenceRatioX, textRemainder, advances.data());
        if (kind == 2) {
            ExtTextOutW(hdc, 0, 0, 0, nullptr, wide.data(), UINT(count), advances.data());
        } else if (IsMetafilePort()) {
            // In a metafile the ANSI characters are put out singly, with x tracked here instead of
            // an array of advances.
            int32_t x = Trunc(originX + penX), y = Trunc(originY + penY);
            for (int32_t i = 0; i < count; ++i) {
                // Both bytes of a double-byte character must go out together. A lead byte at the
                // very end has no partner and is drawn alone.
                int n = IsDBCSLeadByte(BYTE(ansi[size_t(i)])) && i + 1 < count ? 2 : 1;
                MoveToEx(hdc, x, y, nullptr);
                TextOutA(hdc, 0, 0, ansi.data() + i, n);
                for (int k = 0; k < n; ++k)
                    x += advances[size_t(i + k)];
                i += n - 1;
            }
            // Leaves the current position behind the last character, because the pen is read back
            // from it below.
            MoveToEx(hdc, x, y, nullptr);
        } else {
            ExtTextOutA(hdc, 0, 0, 0, nullptr, ansi.data(), UINT(count), advances.data());
        }
    } else if (kind == 2) {
        TextOutW(hdc, 0, 0, wide.data(), count);
    } else {
        TextOutA(hdc, 0, 0, ansi.data(), count);
    }
    POINT at;
    // The move serves to read the old position, which GDI has advanced past the text. Taking off
    // the origin turns it into the pen's terms again.
    MoveToEx(hdc, 0, 0, &at);
    penX = float(at.x - originX);
    penY = float(at.y - originY);
}

// For fonts GDI cannot turn: the text is drawn upright into a monochrome bitmap, its bits are
// rotated, and the result is laid on the port. Expects the font to be selected, which DrawText has
// seen to.
void GraphicsPort::DrawTurnedText(const std::u16string& wide, const std::string& ansi, int32_t kind) {
    int32_t count = int32_t(kind == 2 ? wide.size() : ansi.size());
    TEXTMETRICA tm{};
    GetTextMetricsA(hdc, &tm);
    int32_t a = tm.tmAscent, d = tm.tmDescent;
    const void* chars = kind == 2 ? static_cast<const void*>(wide.data()) : ansi.data();
    // MeasureText answers unscaled units, while the bitmap needs the device's size.
    int32_t w = Trunc(MeasureText(chars, count, kind) * deviceScaleX * scaleX);
    int32_t h = a + d;
    double radians = textAngle * 0.017453292519943295;
    // Moves the pen along the slanted baseline. The sine is subtracted since y grows downward: at
    // 90 degrees an advance of 20 moves the pen up by 20.
    auto moveAlong = [&](int32_t advance) {
        penX += float(Trunc(advance * std::cos(radians)));
        penY -= float(Trunc(advance * std::sin(radians)));
    };
    if (w < 1 || h < 1) return;
    // CreateBitmap wants rows filled up to 2 bytes, the device-independent bits further down up to
    // 4. A row of 33 pixels takes 6 bytes in the one and 8 in the other.
    int32_t rowBytes = BitmapRowBytes(w, 1, 2);
    std::vector<uint8_t> white(size_t(rowBytes) * size_t(h), 0xFF);
    HBITMAP bitmap = CreateBitmap(w, h, 1, 1, white.data());
    HDC memory = bitmap ? CreateCompatibleDC(hdc) : nullptr;
    if (!memory) {
        if (bitmap) DeleteObject(bitmap);
        // Without a bitmap nothing is drawn, but the pen still advances by the measured width, so
        // text that follows keeps its place.
        moveAlong(w);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    // SelectObject answers what it displaces, which is how the port's current font is obtained and
    // handed to the memory context. Both contexts get their own back after the text is drawn.
    HGDIOBJ font = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    HGDIOBJ memoryFont = SelectObject(memory, font);
    SetTextAlign(memory, TA_BASELINE | TA_UPDATECP);
    SetBkMode(memory, TRANSPARENT);
    // The baseline lies one ascent below the top, so the glyphs fill rows 0 to a + d - 1.
    // TA_UPDATECP moves the position along, and it is read as the text's advance afterwards.
    MoveToEx(memory, 0, a, nullptr);
    if (kind == 2)
        TextOutW(memory, 0, 0, wide.data(), count);
    else
        TextOutA(memory, 0, 0, ansi.data(), count);
    POINT end;
    MoveToEx(memory, 0, 0, &end);
    SelectObject(memory, memoryFont);
    SelectObject(hdc, font);
    // The text's bits, top row first, ink as 0 bits.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } info{};
    // The negative height asks for the top row first. Colour 0 stays black from the zeroed
    // structure and colour 1 is white, which fits the white ground the text was drawn on.
    info.header = {sizeof(BITMAPINFOHEADER), w, -h, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    info.colors[1] = {255, 255, 255, 0};
    int32_t dibRowBytes = BitmapRowBytes(w, 1, 4);
    std::vector<uint8_t> bits(size_t(dibRowBytes) * size_t(h), 0xFF);
    // GetDIBits requires that the bitmap is not selected into a context at the time.
    SelectObject(memory, oldBitmap);
    GetDIBits(memory, bitmap, 0, UINT(h), bits.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    int32_t ox, oy, rw, rh;
    // The offsets 0 and -a make the start of the baseline the point of rotation, which is where
    // the pen stands. The answered ox and oy are then added to the pen to place the turned bitmap.
    std::vector<uint8_t> turned =
        RotateBitmap(textAngle, bits.data(), dibRowBytes, 0, -a, w, h, &ox, &oy, &rw, &rh, 1, 2, 0xFF);
    DeleteObject(bitmap);
    if (!turned.empty() && rw > 0 && rh > 0) {
        HBITMAP rotated = CreateBitmap(rw, rh, 1, 1, turned.data());
        HGDIOBJ previous = SelectObject(memory, rotated);
        int32_t x = Trunc(originX + ox + penX), y = Trunc(originY + oy + penY);
        SetBkColor(hdc, Ref(backColor));
        ::win32::SetTextColor(hdc, 0);
        // With black as text colour, the inverted source whitens the ink pixels. The and-operation
        // that follows lays the real text colour on that white, where it comes out unchanged.
        BitBlt(hdc, x, y, rw, rh, memory, 0, 0, MERGEPAINT);
        ::win32::SetTextColor(hdc, Ref(textColor));
        BitBlt(hdc, x, y, rw, rh, memory, 0, 0, SRCAND);
        SelectObject(memory, previous);
        DeleteObject(rotated);
        selectedMode = 0; // the colours changed behind SelectMode's back
    }
    DeleteDC(memory);
    // The pen goes on along the turned baseline by the text's advance.
    moveAlong(end.x);
}

// --- Text in a box ---

void GraphicsPort::DrawTextInRectShape(StringObject* string, int32_t horizontal, int32_t vertical,
                                       const Shape& rect, bool truncate) {
    DrawTextInRect(string, horizontal, vertical, rect.x, rect.y, rect.width, rect.height, truncate);
}

// Draws either one line, shortened by an ellipsis, or lines wrapped at spaces. Horizontally 2
// means right, 1 and 3 centre, anything else left; vertically 2 means bottom, 1 and 3 centre,
// anything else top. Empty text or an empty box draws nothing.
void GraphicsPort::DrawTextInRect(StringObject* string, int32_t horizontal, int32_t vertical,
                                  int32_t x, int32_t y, int32_t width, int32_t height,
                                  bool truncate) {
    if (!hdc || !string || width < 1 || height <= 0 || string->GetLength() == 0) return;
    SelectFont(7);
    PrepareText();
    std::u16string wide;
    std::string ansi;
    int32_t kind;
    StringText(string, wide, ansi, kind);
    int32_t count = int32_t(kind == 2 ? wide.size() : ansi.size());
    const void* chars = kind == 2 ? static_cast<const void*>(wide.data()) : ansi.data();
    double textWidth = MeasureText(chars, count, kind);
    int32_t ascent = GetFontAscent(), leading = GetFontLeading();
    int32_t lineHeight = GetFontHeight();
    // Finds the top of a block of lines in the box. With y 10, origin 0, height 50 and a block of
    // 20, the bottom form gives 40 and the centred one 10 + 15 + 1 = 26.
    auto top = [&](int32_t block) {
        if (vertical == 2) return y + originY + height - block;
        if (vertical == 1 || vertical == 3) return y + originY + (height - block) / 2 + 1;
        return y + originY;
    };
    if (truncate) {
        int32_t measured = Trunc(textWidth);
        int32_t fit = count;
        std::u16string wideEllipsis;
        std::string ansiEllipsis;
        if (Trunc(textWidth) >= width) {
            // The one-character ellipsis unless the face draws it too narrow to read.
            char16_t ellipsis = 0x2026;
            bool single = MeasureText(&ellipsis, 1, 2) > 4;
            if (kind == 2)
                wideEllipsis = single ? u"\u2026" : u"...";
            else
                ansiEllipsis = single ? "\x85" : "...";
            double ellipsisWidth = kind == 2 ? MeasureText(wideEllipsis.data(), int32_t(wideEllipsis.size()), 2)
                                             : MeasureText(ansiEllipsis.data(), int32_t(ansiEllipsis.size()), 1);
            // The ellipsis is measured first, and the text gets what it leaves over.
            int32_t room = Trunc(width - ellipsisWidth);
            if (kind == 1) {
                GetTextExtentExPointA(hdc, ansi.data(), count, room, &fit, nullptr, nullptr);
            } else if (OsVersionClass() == 2 || OsVersionClass() == 4 || OsVersionClass() == 6) {
                GetTextExtentExPointW(hdc, wide.data(), count, room, &fit, nullptr, nullptr);
            } else {
                double sum = 0;
                fit = 0;
                // Adds up cached widths until the next character would exceed the room. A
                // character that exactly fills it still counts.
                while (fit < count && (sum += GetCachedCharWidth(wide[size_t(fit)])) <= room)
                    ++fit;
            }
            // Shortened text is treated as filling the box, so right and centred alignment both
            // start at the left edge.
            measured = width;
        }
        int32_t left = x + originX + 1;
        if (horizontal == 2) left = x + originX + width - measured;
        if (horizontal == 1 || horizontal == 3) left = x + originX + (width - measured) / 2;
        int32_t baseline = top(lineHeight) + leading + ascent;
        // The pen is set without the origin because DrawText adds it. The first call leaves the
        // pen behind the text, which is where the ellipsis goes on.
        penX = float(left - originX);
        penY = float(baseline - originY);
        if (fit > 0) DrawText(chars, fit, kind);
        if (!wideEllipsis.empty()) DrawText(wideEllipsis.data(), int32_t(wideEllipsis.size()), 2);
        if (!ansiEllipsis.empty()) DrawText(ansiEllipsis.data(), int32_t(ansiEllipsis.size()), 1);
        return;
    }
    // Wrapped at spaces, line by line. UTF-16 text stays UTF-16 (the wide
    // calls), so characters outside the ANSI page are kept.
    UINT align = TA_BASELINE | TA_LEFT;
    int32_t anchor = x + originX;
    if (horizontal == 2) {
        align = TA_BASELINE | TA_RIGHT;
        anchor += width;
    } else if (horizontal == 1 || horizontal == 3) {
        align = TA_BASELINE | TA_CENTER;
        anchor += width / 2;
    }
    RECT box{x + originX, y + originY, x + originX + width, y + originY + height};
    int32_t block = lineHeight;
    // Estimates the number of lines to place the block: a text 250 wide in a box of 100 gives 250
    // / 100 + 1 = 3. Real wrapping may differ, so this affects placing but not the breaks.
    if (2 * lineHeight < height && Trunc(textWidth) > width)
        block = lineHeight * (Trunc(textWidth) / width + 1);
    // Limited to the box's height, so that an overlong text does not begin above its top.
    int32_t baseline = top(std::min(height, block)) + ascent + leading;
    // These flags go without TA_UPDATECP, so the calls below take explicit coordinates. DrawText
    // relies on the former alignment, which is therefore put back at the end.
    UINT savedAlign = SetTextAlign(hdc, align);
    int savedMode = SetBkMode(hdc, TRANSPARENT);
    auto extent = [&](int32_t from, int32_t n) {
        SIZE size{0, 0};
        if (kind == 2)
            GetTextExtentPoint32W(hdc, wide.data() + from, n, &size);
        else
            GetTextExtentPointA(hdc, ansi.data() + from, n, &size);
        return int32_t(size.cx);
    };
    // The byte is made unsigned before widening; otherwise one above 127 could turn into a wrong
    // 16-bit value.
    auto at = [&](int32_t i) { return kind == 2 ? wide[size_t(i)] : char16_t(uint8_t(ansi[size_t(i)])); };
    // The width still to be drawn. Once it is no more than the box, the search for spaces is
    // skipped and the rest goes out as one line.
    double estimate = textWidth;
    int32_t from = 0;
    while (from < count) {
        int32_t n = count - from, measured = 0;
        if (estimate > width) {
            int32_t best = 0;
            // Finds the last space up to which the text fits, measuring the run with that space
            // included. The space ends its line, so the next one starts with a word.
            for (int32_t i = from; i < count; ++i)
                if (at(i) == u' ') {
                    int32_t e = extent(from, i + 1 - from);
                    if (e > width) break;
                    best = i + 1 - from;
                    measured = e;
                }
            // If no such space is found, the whole rest becomes one line and the box clips it. As
            // n is at least 1, the loop comes to an end.
            if (best > 0) n = best;
            else measured = extent(from, n);
        } else {
            measured = extent(from, n);
        }
        if (kind == 2)
            ExtTextOutW(hdc, anchor, baseline, ETO_CLIPPED, &box, wide.data() + from, UINT(n), nullptr);
        else
            ExtTextOutA(hdc, anchor, baseline, ETO_CLIPPED, &box, ansi.data() + from, UINT(n), nullptr);
        baseline += lineHeight;
        estimate -= measured;
        from += n;
    }
    SetTextAlign(hdc, savedAlign);
    SetBkMode(hdc, savedMode);
}

// --- Reference printer ---

void GraphicsPort::SetReferencePrinter(Printer* printer) {
    // A port with a device scale takes no reference printer, and naming the present one again
    // changes nothing.
    if (deviceScaled || printer == referencePrinter) return;
    // Has to come before the new printer is stored, as it works on the old one and resets the
    // ratios to 1. Those stay in force when the new printer is null.
    ReleaseReferencePrinter();
    referencePrinter = printer;
    referenceDc = printer ? printer->GetDC() : nullptr;
    referenceFont = nullptr;
    textRemainder = 0;
    if (referenceDc && hdc) {
        referenceRatioX = double(GetDeviceCaps(referenceDc, LOGPIXELSX)) / GetDeviceCaps(hdc, LOGPIXELSX);
        referenceRatioY = double(GetDeviceCaps(referenceDc, LOGPIXELSY)) / GetDeviceCaps(hdc, LOGPIXELSY);
    }
    fontDirty = 7;
}

void GraphicsPort::ReleaseReferencePrinter() {
    auto* printer = static_cast<Printer*>(referencePrinter);
    if (!printer) return;
    if (!printer->SetMeasuringPort(this) && referenceDc)
        SelectObject(referenceDc, GetStockObject(SYSTEM_FONT));
    if (referenceFont) DeleteObject(referenceFont);
    printer->SetMeasuringPort(nullptr);
    // Ratios of 1 make divisions by them harmless without a printer. The font is marked stale
    // because its cache entry was chosen for the printer's context.
    referenceRatioX = referenceRatioY = 1.0;
    referencePrinter = nullptr;
    referenceDc = nullptr;
    referenceFont = nullptr;
    textRemainder = 0;
    fontDirty = 7;
}

// Releases the printer's font before the port's own. The cleared handle and the stale mark make
// the next SelectFont build a new font, and a second call finds nothing left to delete.
void GraphicsPort::ReleaseFonts() {
    ReleaseReferencePrinter();
    if (ownFont) DeleteObject(ownFont);
    ownFont = nullptr;
    fontDirty = 7;
}
