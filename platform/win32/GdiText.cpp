// The GDI's text calls: fonts resolved to DejaVu faces (Text.h), text
// measured and drawn on the context's surface.
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Raster.h"
#include "platform/screen/Text.h"
#include "platform/win32/GdiTextTarget.h"
#include "platform/win32/Locale.h"
#include "platform/win32/MetafileSink.h"
#include "platform/win32/Paths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace win32 {

namespace {

// Resolve's answer, shared by measuring, metrics and drawing. A null `face` makes those calls
// answer FALSE; a null `family` only means that the font's name is not in the family table, and
// text is then still drawn with the fallback face.
struct ResolvedFont {
    TextFace* face = nullptr; // null: the face file could not be read
    bool trueType = true;
    const FontFamily* family = nullptr;
};

// The family of a record's name (which need not end in a zero).
const FontFamily* FamilyOf(const LOGFONTA& font) {
    // One byte longer than the record's field and zeroed, so a name that fills the whole field
    // still ends in a zero for FindFontFamily.
    char name[sizeof font.lfFaceName + 1] = {};
    std::memcpy(name, font.lfFaceName, sizeof font.lfFaceName);
    return FindFontFamily(name);
}

// Turns the context's logical font into an open face sized in device pixels. The height is scaled
// first and its sign then chooses the meaning: -12 at a scaleY of 2 asks for an em of 24 pixels,
// while +12 asks for the em whose cell is 24 pixels high.
ResolvedFont Resolve(const TextTarget& t) {
    const LOGFONTA& lf = t.font;
    ResolvedFont r;
    r.family = FamilyOf(lf);
    const char* face = r.family ? r.family->face : "DejaVu Sans";
    r.trueType = !r.family || !r.family->raster;
    bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
    double height = lf.lfHeight * t.scaleY;
    // The clamp keeps a tiny negative height, such as -1 at a scale of 0.25, from rounding to an
    // em of 0.
    int32_t em = height < 0 ? std::max(1, int32_t(std::lround(-height)))
                            : EmForCellHeight(face, bold, italic,
                                              height > 0 ? int32_t(std::lround(height)) : 16);
    // Only the escapement of a non-raster family reaches the face, so everything later that
    // follows FaceDirection relies on this line to keep raster families upright.
    r.face = OpenTextFace(face, bold, italic, em, r.trueType ? lf.lfEscapement : 0);
    return r;
}

// Gives exactly one UTF-16 unit per byte, so extents and advances indexed by character fit the
// ANSI text as well. The max stops a negative count from turning into a huge size.
std::u16string FromAnsi(LPCSTR text, int count) {
    std::u16string wide(size_t(std::max(count, 0)), u'\0');
    for (int i = 0; i < count; ++i)
        wide[size_t(i)] = AnsiByteToUnicode(uint8_t(text[i]));
    return wide;
}

// Divides by the scale and rounds halves away from zero: 15 pixels at a scale of 2 give 8. The
// scale must not be 0.
int32_t ToLogical(int32_t device, double scale) {
    return int32_t(std::lround(device / scale));
}

// The common body of the GetTextExtent calls. The call is recorded before the context is checked,
// so a measurement that fails still leaves its line. For a bad context the outputs are left
// untouched; for a missing face they are filled from zero advances and the answer is FALSE.
BOOL Extent(HDC dc, const char* call, const std::u16string& text, int maxExtent, int* fit,
            int* extents, SIZE* size) {
    if (IsDrawingRecording()) RecordDrawing(std::string(call) + " " + std::to_string(text.size()));
    TextTargetScope scope(dc, false);
    if (!scope.valid()) return FALSE;
    ResolvedFont f = Resolve(scope.target);
    int32_t count = int32_t(text.size());
    std::vector<int32_t> each(text.size());
    int32_t total = f.face ? MeasureUtf16(f.face, text.data(), count, each.data()) : 0;
    double sx = scope.target.scaleX;
    int32_t sum = 0, fitted = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The running device sum is converted, not each advance, so rounding errors do not pile
        // up. Three advances of 3 pixels at a scale of 2 give extents 2, 3 and 5, where rounding
        // each one alone would end at 6.
        sum += each[size_t(i)];
        int32_t logical = ToLogical(sum, sx);
        if (extents) extents[i] = logical;
        // `fitted == i` holds only while every earlier character fitted, so the count stops at the
        // first one that does not. With extents 2, 3 and 5 and a maxExtent of 3 the answer is 2.
        if (logical <= maxExtent && fitted == i) fitted = i + 1;
    }
    if (fit) *fit = fitted;
    if (size) {
        size->cx = ToLogical(total, sx);
        size->cy = f.face ? ToLogical(GetFaceMetrics(f.face).ascent + GetFaceMetrics(f.face).descent,
                                      scope.target.scaleY)
                          : 0;
    }
    return f.face ? TRUE : FALSE;
}

// Hands a run to the context's metafile, if it records one, with the
// advance of each character: those given, else the font's (logical).
void RecordInMetafile(HDC dc, int x, int y, UINT options, const RECT* rect, bool wide,
                      std::string bytes, std::u16string text, const int* advances) {
    MetafileSink* sink = MetafileSinkOf(dc);
    if (!sink) return;
    MetafileSink::TextRun run;
    run.x = x;
    run.y = y;
    // Both ETO options speak about the rectangle, so without one they are dropped and the sink
    // never sees an option whose rectangle was not set.
    run.options = rect ? options : 0;
    if (rect) run.rect = *rect;
    run.wide = wide;
    run.bytes = std::move(bytes);
    run.text = std::move(text);
    if (advances) {
        // Reads one value per UTF-16 unit of the text, so the caller's array must be at least that
        // long.
        run.advances.assign(advances, advances + run.text.size());
    } else {
        // With no valid context or no face the advances stay empty, and the run is still handed to
        // the sink.
        TextTargetScope scope(dc, false);
        ResolvedFont f = scope.valid() ? Resolve(scope.target) : ResolvedFont{};
        if (f.face) {
            std::vector<int32_t> each(run.text.size());
            MeasureUtf16(f.face, run.text.data(), int32_t(run.text.size()), each.data());
            int32_t sum = 0, placed = 0;
            for (int32_t advance : each) {
                sum += advance;
                int32_t at = ToLogical(sum, scope.target.scaleX);
                // Stores the difference between rounded positions, so the logical advances add up
                // to the rounded total. Three advances of 3 pixels at a scale of 2 become 2, 1 and
                // 2, which sum to 5.
                run.advances.push_back(at - placed);
                placed = at;
            }
        }
    }
    sink->Text(run);
}

// `options` is a pointer so that TextOut can pass null and leave the field out of its line, while
// ExtTextOut writes it even when it is 0.
void RecordRun(const char* call, int x, int y, const UINT* options, const std::string& text,
               const int* advances, size_t count) {
    if (!IsDrawingRecording()) return;
    std::string line = std::string(call) + " " + std::to_string(x) + " " + std::to_string(y);
    if (options) line += " " + std::to_string(*options);
    line += " " + text;
    if (advances) {
        line += " dx";
        for (size_t i = 0; i < count; ++i)
            line += " " + std::to_string(advances[i]);
    }
    RecordDrawing(line);
}

// The corners are put in order after mapping because a mapping with a negative extent can swap
// left with right or top with bottom.
BandList DeviceRect(HDC dc, const RECT& r) {
    POINT a = TextDevicePoint(dc, r.left, r.top), b = TextDevicePoint(dc, r.right, r.bottom);
    return RectBands32(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                       std::max(a.y, b.y));
}

// The one path of TextOut and ExtTextOut.
BOOL DrawRun(HDC dc, int x, int y, UINT options, const RECT* rect, const std::u16string& text,
             const int* advances) {
    TextTargetScope scope(dc, true);
    if (!scope.valid()) return FALSE;
    TextTarget& t = scope.target;
    ResolvedFont f = Resolve(t);
    // Done before the face is checked, so the rectangle is filled even when the font's file is
    // missing and the call answers FALSE. The mask drops the palette-relative flag of a colour,
    // here and in the fills below.
    if (t.surface && rect && (options & ETO_OPAQUE))
        FillBands(*t.surface, DeviceRect(dc, *rect), SolidPaint(PixelFromColorRef(t.backColor & 0xFFFFFF)),
                  t.clip);
    if (!f.face) return FALSE;
    int32_t count = int32_t(text.size());
    std::vector<int32_t> each(text.size());
    int32_t width = 0;
    if (advances) {
        // Each advance is rounded to whole pixels before it is added, so `width` is exactly the
        // distance the glyphs will cover and alignment agrees with what is drawn.
        for (int32_t i = 0; i < count; ++i)
            width += each[size_t(i)] = int32_t(std::lround(advances[i] * t.scaleX));
    } else {
        width = MeasureUtf16(f.face, text.data(), count, each.data());
    }
    bool updateCp = t.textAlign & TA_UPDATECP;
    POINT logical = updateCp ? t.position : POINT{x, y};
    POINT origin = TextDevicePoint(dc, logical.x, logical.y);
    const FaceMetrics& m = GetFaceMetrics(f.face);
    // Offsets from the reference point to the start of the baseline, measured along the text and
    // downwards across it. TA_LEFT and TA_BASELINE need none.
    int32_t along = 0, below = 0;
    // The alignment values share bits: TA_CENTER (6) contains TA_RIGHT (2), and TA_BASELINE (24)
    // contains TA_BOTTOM (8). The masked value must therefore be compared whole; testing single
    // bits would take centred text for right-aligned.
    UINT horizontal = t.textAlign & TA_CENTER, vertical = t.textAlign & TA_BASELINE;
    if (horizontal == TA_RIGHT) along = -width;
    if (horizontal == TA_CENTER) along = -width / 2;
    if (vertical == TA_TOP) below = m.ascent;
    if (vertical == TA_BOTTOM) below = -m.descent;
    double cosine, sine;
    FaceDirection(f.face, cosine, sine);
    // Turns the offsets into the text's direction, with device y growing downwards. For text
    // running straight up (cosine 0, sine 1), right-aligned and 40 wide with an ascent of 10, the
    // baseline starts 10 pixels right of the point and 40 below it.
    int32_t bx = origin.x + int32_t(std::lround(along * cosine + below * sine));
    int32_t by = origin.y + int32_t(std::lround(-along * sine + below * cosine));
    if (t.surface) {
        // Declared outside the inner block because `clip` may point at it until the glyphs are
        // drawn.
        BandList clipped;
        const BandList* clip = t.clip;
        if (rect && (options & ETO_CLIPPED)) {
            clipped = clip ? CombineBands(*clip, DeviceRect(dc, *rect), RegionOperation::Intersection)
                           : DeviceRect(dc, *rect);
            clip = &clipped;
        }
        // The cell is a polygon, not a rectangle, because it turns with the text. It has to be
        // filled before DrawUtf16, or it would cover the glyphs.
        if (t.backMode == OPAQUE) {
            // The cell: ascent above the baseline to descent below, along the advance.
            auto corner = [&](int32_t a, int32_t b) {
                return BandPoint{int32_t(std::lround(bx + a * cosine + b * sine)),
                                 int32_t(std::lround(by - a * sine + b * cosine))};
            };
            BandPoint cell[4] = {corner(0, -m.ascent), corner(width, -m.ascent),
                                 corner(width, m.descent), corner(0, m.descent)};
            FillBands(*t.surface, PolygonBands(cell, 4, false),
                      SolidPaint(PixelFromColorRef(t.backColor & 0xFFFFFF)), clip);
        }
        DrawUtf16(*t.surface, f.face, bx, by, text.data(), count, each.data(),
                  PixelFromColorRef(t.textColor & 0xFFFFFF), t.font.lfUnderline != 0,
                  t.font.lfStrikeOut != 0, clip);
    }
    // Runs even without a surface, so an information context also tracks its position.
    // Left-aligned text moves it forward by the width, right-aligned text back, and centred text
    // leaves it in place. The y term is subtracted because a positive sine runs up the device.
    if (updateCp) {
        int32_t moved = horizontal == TA_LEFT ? width : horizontal == TA_RIGHT ? -width : 0;
        POINT end{logical.x + ToLogical(int32_t(std::lround(moved * cosine)), t.scaleX),
                  logical.y - ToLogical(int32_t(std::lround(moved * sine)), t.scaleY)};
        MoveToEx(dc, end.x, end.y, nullptr);
    }
    return TRUE;
}

} // namespace

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) return nullptr;
    LOGFONTA a;
    // Copies everything ahead of the name in one go, which relies on both records having the same
    // layout up to lfFaceName.
    std::memcpy(&a, font, offsetof(LOGFONTA, lfFaceName));
    std::u16string name;
    for (size_t i = 0; i < 32 && font->lfFaceName[i]; ++i)
        name += font->lfFaceName[i];
    std::string ansi = AnsiFromUtf8(Utf8FromWide(name));
    std::memset(a.lfFaceName, 0, sizeof a.lfFaceName);
    // Copies at most one byte less than the field holds, so the zero from the memset always ends
    // the name.
    std::memcpy(a.lfFaceName, ansi.data(), std::min(ansi.size(), sizeof a.lfFaceName - 1));
    return CreateFontIndirectA(&a);
}

// On failure the caller's record is left untouched, as it is cleared only once the face is known
// to exist.
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    if (!metrics) return FALSE;
    TextTargetScope scope(dc, false);
    if (!scope.valid()) return FALSE;
    const TextTarget& t = scope.target;
    ResolvedFont f = Resolve(t);
    if (!f.face) return FALSE;
    const FaceMetrics& m = GetFaceMetrics(f.face);
    double sx = t.scaleX, sy = t.scaleY;
    std::memset(metrics, 0, sizeof *metrics);
    metrics->tmAscent = ToLogical(m.ascent, sy);
    metrics->tmDescent = ToLogical(m.descent, sy);
    // Summed from the rounded parts, so height equals ascent plus descent exactly in logical units
    // too.
    metrics->tmHeight = metrics->tmAscent + metrics->tmDescent;
    metrics->tmInternalLeading = std::max(0, metrics->tmHeight - ToLogical(m.emPixels, sy));
    metrics->tmExternalLeading = ToLogical(m.externalLeading, sy);
    metrics->tmAveCharWidth = ToLogical(m.averageWidth, sx);
    metrics->tmMaxCharWidth = ToLogical(m.maxWidth, sx);
    metrics->tmWeight = t.font.lfWeight ? t.font.lfWeight : 400;
    metrics->tmDigitizedAspectX = metrics->tmDigitizedAspectY = t.pixelsPerInch;
    metrics->tmFirstChar = 32;
    metrics->tmLastChar = 255;
    metrics->tmDefaultChar = 31;
    metrics->tmBreakChar = 32;
    metrics->tmItalic = t.font.lfItalic;
    metrics->tmUnderlined = t.font.lfUnderline;
    metrics->tmStruckOut = t.font.lfStrikeOut;
    BYTE family = f.family ? f.family->pitchAndFamily : BYTE(0x22);
    bool fixed = (family & 3) == 1;
    // The pitch bit is set for fonts that are not fixed. An unknown name starts from 0x22, whose
    // low two bits are not 1, and ends as 0x20 | 1 | 2 | 4 = 0x27.
    metrics->tmPitchAndFamily =
        BYTE((family & 0xF0) | (fixed ? 0 : TMPF_FIXED_PITCH) | (f.trueType ? TMPF_VECTOR | TMPF_TRUETYPE : 0));
    metrics->tmCharSet = 0;
    return TRUE;
}

// Copies field by field because the character fields are wider here, so the two records do not
// share a layout.
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
    TEXTMETRICA narrow;
    if (!metrics || !GetTextMetricsA(dc, &narrow)) return FALSE;
    std::memset(metrics, 0, sizeof *metrics);
    metrics->tmHeight = narrow.tmHeight;
    metrics->tmAscent = narrow.tmAscent;
    metrics->tmDescent = narrow.tmDescent;
    metrics->tmInternalLeading = narrow.tmInternalLeading;
    metrics->tmExternalLeading = narrow.tmExternalLeading;
    metrics->tmAveCharWidth = narrow.tmAveCharWidth;
    metrics->tmMaxCharWidth = narrow.tmMaxCharWidth;
    metrics->tmWeight = narrow.tmWeight;
    metrics->tmOverhang = narrow.tmOverhang;
    metrics->tmDigitizedAspectX = narrow.tmDigitizedAspectX;
    metrics->tmDigitizedAspectY = narrow.tmDigitizedAspectY;
    // The narrow characters are below 0x80 or the font's last (0xFF), the
    // same in UTF-16.
    metrics->tmFirstChar = narrow.tmFirstChar;
    metrics->tmLastChar = narrow.tmLastChar;
    metrics->tmDefaultChar = narrow.tmDefaultChar;
    metrics->tmBreakChar = narrow.tmBreakChar;
    metrics->tmItalic = narrow.tmItalic;
    metrics->tmUnderlined = narrow.tmUnderlined;
    metrics->tmStruckOut = narrow.tmStruckOut;
    metrics->tmPitchAndFamily = narrow.tmPitchAndFamily;
    metrics->tmCharSet = narrow.tmCharSet;
    return TRUE;
}

// An empty text is valid and measures 0 wide with the full cell height. The maxExtent of 0 has no
// effect, since no `fit` is asked for.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
    if (!text || count < 0) return FALSE;
    return Extent(dc, "GetTextExtentPoint32A", FromAnsi(text, count), 0, nullptr, nullptr, size);
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
    if (!text || count < 0) return FALSE;
    return Extent(dc, "GetTextExtentPoint32W", std::u16string(text, size_t(count)), 0, nullptr,
                  nullptr, size);
}

BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int count, SIZE* size) {
    if (!text || count < 0) return FALSE;
    return Extent(dc, "GetTextExtentPointA", FromAnsi(text, count), 0, nullptr, nullptr, size);
}

BOOL GetTextExtentExPointA(HDC dc, LPCSTR text, int count, int maxExtent, int* fit, int* extents,
                           SIZE* size) {
    if (!text || count < 0) return FALSE;
    return Extent(dc, "GetTextExtentExPointA", FromAnsi(text, count), maxExtent, fit, extents,
                  size);
}

BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, int* fit,
                           int* extents, SIZE* size) {
    if (!text || count < 0) return FALSE;
    return Extent(dc, "GetTextExtentExPointW", std::u16string(text, size_t(count)), maxExtent, fit,
                  extents, size);
}

// The metafile and the recorder get the run before DrawRun, which may move the current position,
// so they hold the text ahead of that move. Both keep it even if drawing then answers FALSE.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    if (!text || count < 0) return FALSE;
    RecordInMetafile(dc, x, y, 0, nullptr, false, std::string(text, size_t(count)),
                     FromAnsi(text, count), nullptr);
    RecordRun("TextOutA", x, y, nullptr, std::string(text, size_t(count)), nullptr, 0);
    return DrawRun(dc, x, y, 0, nullptr, FromAnsi(text, count), nullptr);
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    if (!text || count < 0) return FALSE;
    std::u16string wide(text, size_t(count));
    RecordInMetafile(dc, x, y, 0, nullptr, true, AnsiFromUtf8(Utf8FromWide(wide)), wide, nullptr);
    RecordRun("TextOutW", x, y, nullptr, Utf8FromWide(wide), nullptr, 0);
    return DrawRun(dc, x, y, 0, nullptr, wide, nullptr);
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const int* advances) {
    // Null text is accepted with a count of 0, which lets a caller use ETO_OPAQUE just to fill the
    // rectangle.
    if (!text && count) return FALSE;
    std::string bytes = text ? std::string(text, count) : std::string();
    RecordInMetafile(dc, x, y, options, rect, false, bytes, FromAnsi(bytes.data(), int(count)),
                     advances);
    RecordRun("ExtTextOutA", x, y, &options, bytes, advances, count);
    return DrawRun(dc, x, y, options, rect, FromAnsi(bytes.data(), int(count)), advances);
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const int* advances) {
    if (!text && count) return FALSE;
    std::u16string wide = text ? std::u16string(text, count) : std::u16string();
    RecordInMetafile(dc, x, y, options, rect, true, AnsiFromUtf8(Utf8FromWide(wide)), wide,
                     advances);
    RecordRun("ExtTextOutW", x, y, &options, Utf8FromWide(wide), advances, count);
    return DrawRun(dc, x, y, options, rect, wide, advances);
}

BOOL IsDBCSLeadByte(BYTE) {
    return FALSE;
}

// Works on magnitudes and puts the sign back afterwards, so halves round away from zero on both
// sides: 5 × 3 / 2 gives (15 + 1) / 2 = 8, and -5 × 3 / 2 gives -8. A result that does not fit an
// int also answers -1, which a caller cannot tell from a true -1.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    int64_t product = int64_t(a) * b;
    int64_t magnitude = (std::llabs(product) + std::llabs(int64_t(c)) / 2) / std::llabs(int64_t(c));
    int64_t result = (product < 0) != (c < 0) ? -magnitude : magnitude;
    if (result > INT32_MAX || result < INT32_MIN) return -1;
    return int(result);
}

} // namespace win32
