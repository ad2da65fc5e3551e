/*
 * Turns one picture into one page of a PDF. AddPicturePdfPage opens the page, lets the picture
 * walk call back into a PdfTarget, then ends the page. The target remembers the pen, colour and
 * text settings the walk sends, and a later drawing call uses those then in force, so the order of
 * calls matters. Lines and shapes become lists of pixel bands that Paint fills, while text and
 * images reach the page by routes of their own.
 */
#include "platform/toolbox/PicturePdf.h"

#include "platform/screen/Regions.h"
#include "platform/screen/Text.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/PictureTargets.h"
#include "platform/toolbox/Text.h"
#include "platform/win32/PdfDocument.h"

#include <algorithm>
#include <vector>

namespace {

// Keeps the high byte of each 16-bit component, as 0xRRGGBB: red 0x8000, green 0xFFFF, blue 0
// gives 0x80FF00.
uint32_t PixelOf(const RGBColor& c) { return uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | (c.blue >> 8); }

constexpr Pattern kBlack{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
constexpr Pattern kWhite{{0, 0, 0, 0, 0, 0, 0, 0}};

// The picture's drawing onto a PDF page, with the state the player starts
// every picture from: the normal pen, black on white, text in the system
// font at 12 in srcOr, no clip of its own.
class PdfTarget : public PictureTarget {
public:
    // The area only bounds later clips and masks; no clip is set on the page here.
    PdfTarget(win32::PdfPage& page, const Rect& area) : page_(page), area_(RectBands(area)) {}

    // Point holds v before h, so the height goes first.
    void PenSize(int16_t width, int16_t height) override { penSize_ = Point{height, width}; }
    void PenMode(int16_t mode) override { penMode_ = mode; }
    void PenPattern(const Pattern& pattern) override { penPattern_ = pattern; }
    void BackPattern(const Pattern& pattern) override { backPattern_ = pattern; }
    void ForeColor(const RGBColor& color) override { fore_ = PixelOf(color); }
    void BackColor(const RGBColor& color) override { back_ = PixelOf(color); }
    void TextFont(int16_t font) override { font_ = font; }
    void TextFace(int16_t face) override { face_ = face; }
    void TextSize(int16_t size) override { size_ = size; }
    void TextMode(int16_t mode) override { textMode_ = mode; }
    void ClipRegion(Handle region) override {
        // Each new clip replaces the last one rather than narrowing it, and is bounded by the
        // destination area.
        clip_ = CombineBands(ReadRegionBands(region), area_, RegionOperation::Intersection);
        page_.SetClip(&clip_);
    }

    void Line(Point from, Point to) override { Paint(LineCallBands(from, to, penSize_), penPattern_, penMode_); }
    // For round rectangles a and b are the oval's width and height, for arcs the start and arc
    // angles; the walk passes 0 for the other kinds.
    void Shape(uint16_t kind, int verb, const Rect& rect, const Pattern* fill, int16_t a, int16_t b) override {
        Apply(verb, ShapeCallBands(kind, verb, rect, penSize_, a, b), fill);
    }
    void Poly(int verb, const Point* points, int16_t count, const Pattern* fill) override {
        Apply(verb, PolyCallBands(verb, points, count, penSize_), fill);
    }
    void Region(int verb, Handle region, const Pattern* fill) override {
        Apply(verb, RegionCallBands(verb, ReadRegionBands(region), penSize_), fill);
    }
    void Text(Point at, const uint8_t* bytes, int16_t count) override;
    void Bits(const BitMap* source, const Rect& sourceRect, const Rect& destinationRect, int16_t mode,
              Handle maskRegion) override;

private:
    // Framing and painting share a case because the outline is already worked out in the bands.
    // Erasing and filling copy their pattern whatever the pen mode is, and a fill without a
    // pattern draws nothing.
    void Apply(int verb, const BandList& bands, const Pattern* fill) {
        switch (verb) {
        case 0:
        case 1: Paint(bands, penPattern_, penMode_); break;
        case 2: Paint(bands, backPattern_, kPatCopy); break;
        case 3: break; // inversion: nothing a PDF can show
        default:
            if (fill) Paint(bands, *fill, kPatCopy);
            break;
        }
    }
    // The pattern's 1 bits in the fore colour and its 0 bits in the back
    // colour, as the mode combines them: copy paints both, or only the 1
    // bits, bic the 1 bits in the back colour; exclusive-or draws nothing.
    void Paint(const BandList& bands, const Pattern& pattern, int16_t mode) {
        if (bands.empty()) return;
        uint8_t rows[8];
        bool allInk = true, allPaper = true;
        for (int i = 0; i < 8; ++i) {
            // Bit 2 of the mode inverts the pattern: a black pattern in mode 12 becomes all 0
            // bits, and since 12 & 3 is 0 the bands are then filled in the back colour.
            rows[i] = uint8_t(mode & 4 ? ~pattern.pat[i] : pattern.pat[i]);
            allInk = allInk && rows[i] == 0xFF;
            allPaper = allPaper && rows[i] == 0;
        }
        // The low two bits pick the transfer, so pattern modes 8 to 11 act as 0 to 3.
        switch (mode & 3) {
        case 0:
            // A uniform pattern needs no tiling and goes out as a plain fill.
            if (allInk || allPaper) page_.FillBands(bands, allInk ? fore_ : back_);
            else page_.FillBandsWithPattern(bands, rows, fore_, back_, true);
            return;
        case 1:
        case 3: {
            uint32_t ink = (mode & 3) == 1 ? fore_ : back_;
            // With no 1 bits there is nothing to paint in these modes, so an all-0 pattern is
            // skipped.
            if (allInk) page_.FillBands(bands, ink);
            else if (!allPaper) page_.FillBandsWithPattern(bands, rows, ink, 0, false);
            return;
        }
        default: return;
        }
    }

    // Belongs to the document, so the target must not be used after the page ends.
    win32::PdfPage& page_;
    BandList area_;
    BandList clip_;
    Point penSize_{1, 1};
    int16_t penMode_ = kPatCopy;
    Pattern penPattern_ = kBlack;
    Pattern backPattern_ = kWhite;
    uint32_t fore_ = 0, back_ = 0xFFFFFF;
    int16_t font_ = 0, face_ = 0, size_ = 12, textMode_ = 1;
};

void PdfTarget::Text(Point at, const uint8_t* bytes, int16_t count) {
    ::TextFace* face = TbxFaceOfStyle(font_, size_, face_);
    // The walk passes its byte count through, so an empty run must stop here, before the buffers
    // are sized from it.
    if (!face || count <= 0) return;
    std::u16string text(size_t(count), u'\0');
    for (int16_t i = 0; i < count; ++i) text[size_t(i)] = MacRomanToUnicode(bytes[i]);
    std::vector<int32_t> advances(size_t(count), 0);
    int32_t width = MeasureUtf16(face, text.data(), count, advances.data());
    const int32_t extra = TbxStyleExtraAdvance(face_);
    // The style's extra goes into each advance and, count times, into the width, so that the
    // background and underline stay as long as the text: 5 characters measuring 30 with an extra
    // of 1 give 35.
    for (int32_t& a : advances) a += extra;
    width += extra * count;
    const FaceMetrics& m = GetFaceMetrics(face);
    // Painted before the characters, which would otherwise be covered. The point lies on the
    // baseline, with v growing downward.
    if (textMode_ == kSrcCopy) page_.FillRect(at.h, at.v - m.ascent, at.h + width, at.v + m.descent, back_);
    // Mode 3 draws the characters in the back colour, and the underline follows.
    const uint32_t color = textMode_ == 3 ? back_ : fore_;
    page_.Text(face, at.h, at.v, text.data(), count, advances.data(), color);
    if (face_ & kUnderline)
        page_.FillRect(at.h, at.v + m.underlinePosition, at.h + width, at.v + m.underlinePosition + m.lineThickness,
                       color);
}

void PdfTarget::Bits(const BitMap* source, const Rect& sourceRect, const Rect& destinationRect, int16_t mode,
                     Handle maskRegion) {
    Surface pixels;
    if (!BitMapPixels(source, pixels)) return;
    // The part of the source within its bounds, in the surface's own rows.
    const Rect& bounds = source->bounds;
    // Bounds need not start at 0, so the offsets are taken from their corner: bounds.left 10 and
    // sourceRect.left 30 give column 20. The destination is not adjusted here, as the walk has
    // already cut both rectangles to the image together.
    int32_t left = std::max<int32_t>(sourceRect.left, bounds.left) - bounds.left;
    int32_t top = std::max<int32_t>(sourceRect.top, bounds.top) - bounds.top;
    int32_t right = std::min<int32_t>(sourceRect.right, bounds.right) - bounds.left;
    int32_t bottom = std::min<int32_t>(sourceRect.bottom, bounds.bottom) - bounds.top;
    right = std::min(right, pixels.width), bottom = std::min(bottom, pixels.height);
    if (right <= left || bottom <= top) return;
    Surface part;
    if (!ResizeSurface(part, right - left, bottom - top)) return;
    for (int32_t y = top; y < bottom; ++y)
        std::copy_n(pixels.Row(y) + left, right - left, part.Row(y - top));
    // The mask holds for this image alone. A return added between here and the last line would
    // leave it clipping later drawing.
    if (maskRegion) {
        BandList mask = ReadRegionBands(maskRegion);
        BandList inside = clip_.empty() ? CombineBands(mask, area_, RegionOperation::Intersection)
                                        : CombineBands(mask, clip_, RegionOperation::Intersection);
        page_.SetClip(&inside);
    }
    // The top bit of rowBytes marks a pixel map; the walk sets it on images it has expanded to 32
    // bits.
    const bool oneBit = !(source->rowBytes & int16_t(0x8000));
    if (oneBit && (mode & 3) == 1) {
        // srcOr: the ink alone, in the fore colour.
        std::vector<uint8_t> ink(size_t(part.width) * size_t(part.height), 0);
        // One byte a pixel, row by row: 1 wherever the colour is not white, ignoring the top byte.
        for (int32_t y = 0; y < part.height; ++y)
            for (int32_t x = 0; x < part.width; ++x)
                ink[size_t(y) * size_t(part.width) + size_t(x)] = (part.Row(y)[x] & 0xFFFFFF) != 0xFFFFFF;
        page_.Stencil(ink, part.width, part.height, destinationRect.left, destinationRect.top, destinationRect.right,
                      destinationRect.bottom, fore_);
    } else {
        // Other modes and depths are placed as a full image, white pixels included.
        page_.Image(part, destinationRect.left, destinationRect.top, destinationRect.right, destinationRect.bottom);
    }
    if (maskRegion) page_.SetClip(clip_.empty() ? nullptr : &clip_);
}

} // namespace

bool AddPicturePdfPage(win32::PdfDocument& pdf, Handle picture, const PdfPageGeometry& geometry) {
    win32::PdfDeviceMapping mapping;
    // Points per device pixel: 72 / 300 = 0.24, so the default 2400 x 3150 destination covers 576
    // x 756 points, leaving 18 on each side of a 612 x 792 sheet. The lower limit of 1 prevents a
    // division by zero.
    mapping.scale = 72.0 / std::max(1, geometry.dpi);
    mapping.originX = geometry.originX;
    mapping.originY = geometry.originY;
    win32::PdfPage* page = pdf.BeginPage(geometry.sheetWidth, geometry.sheetHeight, mapping);
    if (!page) return false;
    if (picture) {
        PdfTarget target(*page, geometry.destination);
        // The result is not checked: a picture that cannot be played still leaves a page to be
        // ended.
        PlayPictureOnto(picture, geometry.destination, target);
    }
    return pdf.EndPage();
}
