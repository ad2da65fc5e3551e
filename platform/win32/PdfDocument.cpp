/*
 * Writes a PDF to disk object by object, holding the page in progress as text in memory. Drawing
 * calls on a PdfPage append operators to that text, and EndPage writes it with a dictionary of the
 * resources it names. Images and patterns go to the file as they are drawn, but fonts only get a
 * number then and are written by Close, when the glyphs used by all pages are known. Open comes
 * first and Close last, because Close turns the offsets noted by BeginObject into the
 * cross-reference table that makes the file readable.
 */
#include "platform/win32/PdfDocument.h"

#include "platform/screen/Text.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>

namespace win32 {

namespace {

// A real as PDF writes it: at most four decimals, no trailing zeros.
std::string Real(double v) {
    // Infinity and NaN have no form in PDF and would spoil the whole content stream.
    if (!std::isfinite(v)) v = 0;
    // to_chars gives the bytes "%.4f" would, at a fraction of the cost: a
    // page of text writes one of these for nearly every glyph.
    char text[48];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 4).ptr;
    std::string s(text, end);
    // "12.5000" becomes "12.5" and "3.0000" becomes "3". The point is checked for first so that
    // zeros of a whole number are not cut.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // A tiny negative value such as -0.00001 rounds to "-0.0000" and is trimmed to "-0".
    if (s == "-0") s = "0";
    return s;
}

// One byte of the color scaled to the range 0 to 1: 0x80 gives 128 / 255, written as "0.502".
std::string Component(uint32_t color, int shift) { return Real(((color >> shift) & 0xFF) / 255.0); }

std::string Rgb(uint32_t color) {
    return Component(color, 16) + " " + Component(color, 8) + " " + Component(color, 0);
}

// Deflated bytes; the input unchanged when it would not shrink or zlib fails.
bool Deflate(const std::string& data, int level, std::string& out) {
    // compressBound is the worst case, so the output has room even for data that does not pack.
    // compress2 then sets size to the bytes really written. On failure callers use their own data
    // instead of out.
    uLongf size = compressBound(uLong(data.size()));
    out.resize(size);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), level) != Z_OK)
        return false;
    out.resize(size);
    return true;
}

// Maps device pixels, counted down from the top, to PDF points, counted up from the bottom. With
// scale 0.12, origin 0 and page height 792, pixel row 600 lands at 792 - 72 = 720.
std::string Matrix(const PdfDeviceMapping& m, double pageHeight) {
    return Real(m.scale) + " 0 0 " + Real(-m.scale) + " " + Real(m.originX) + " " + Real(pageHeight - m.originY);
}

// A font file as a document embeds it: its bytes' count and the bytes
// deflated (or as they are when they would not pack). Read and packed once
// a process; every later document reuses them.
struct PackedFont {
    // The size before packing, which the font stream must state as /Length1 beside its packed
    // /Length.
    size_t length = 0;
    bool packed = false;
    std::string body;
};

// The reference stays good after the lock is released, since entries are never removed and a map
// does not move its elements.
const PackedFont& PackFontFile(const std::string& file) {
    static std::map<std::string, PackedFont> cache;
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    auto found = cache.find(file);
    if (found != cache.end()) return found->second;
    std::string bytes;
    if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
        std::fclose(in);
    }
    PackedFont font;
    font.length = bytes.size();
    font.packed = Deflate(bytes, Z_DEFAULT_COMPRESSION, font.body);
    if (!font.packed) font.body = std::move(bytes);
    return cache.emplace(file, std::move(font)).first->second;
}

// Four digits make one two-byte code, as the font's Identity-H encoding expects: 0x1A gives
// "001A". Bits above the low 16 are dropped.
std::string Hex4(uint32_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[(v >> 12) & 15], kDigits[(v >> 8) & 15], kDigits[(v >> 4) & 15], kDigits[v & 15]};
}

} // namespace

// --- Pages ---

void PdfPage::Emit(const char* format, ...) {
    // Text beyond this buffer is cut, so only short operators come through here; Text builds its
    // runs of unbounded length in a string.
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf answers the length the full text would have, which can exceed what the buffer
    // holds.
    if (n > 0) content_.append(text, size_t(std::min<int>(n, sizeof text - 1)));
}

void PdfPage::SetColor(uint32_t color) {
    // With the top byte cleared, no color can equal 0xFFFFFFFF, the mark for "not known" that
    // SetClip and FillBandsWithPattern leave in color_.
    color &= 0xFFFFFF;
    if (color == color_) return;
    color_ = color;
    content_ += Rgb(color) + " rg\n";
}

// Only adds rectangles to the path; the caller must end it with a fill or a clip. Spans are pairs
// of left and right: a band from 10 to 12 with spans 0, 5, 8, 9 gives "0 10 5 2 re" and "8 10 1 2
// re".
void PdfPage::Rects(const BandList& bands) {
    for (const RegionBand& band : bands)
        for (size_t i = 0; i + 1 < band.spans.size(); i += 2)
            Emit("%d %d %d %d re\n", band.spans[i], band.top, band.spans[i + 1] - band.spans[i], band.bottom - band.top);
}

// A PDF clip can only shrink, so the old one is undone by restoring the saved state. That also
// drops the device matrix, which is set again, and keeps one q open for EndPage to close.
void PdfPage::SetClip(const BandList* clip) {
    // The state goes back to the page's own, then takes the clip.
    content_ += "Q q " + Matrix(mapping_, document_->pageHeight_) + " cm\n";
    // The restore brought back the earlier fill color, so the next fill must state its own.
    color_ = 0xFFFFFFFFu;
    if (!clip) return;
    // An empty list hides everything, unlike null, which means no clip. The rectangle of no size
    // gives the clip operator a path to work on.
    if (clip->empty()) {
        content_ += "0 0 0 0 re W n\n";
        return;
    }
    Rects(*clip);
    content_ += "W n\n";
}

void PdfPage::FillBands(const BandList& bands, uint32_t color) {
    if (bands.empty()) return;
    SetColor(color);
    Rects(bands);
    content_ += "f\n";
}

void PdfPage::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color) {
    if (right <= left || bottom <= top) return;
    SetColor(color);
    Emit("%d %d %d %d re f\n", left, top, right - left, bottom - top);
}

void PdfPage::FillBandsWithPattern(const BandList& bands, const uint8_t pattern[8], uint32_t ink, uint32_t paper,
                                   bool paperToo) {
    if (bands.empty()) return;
    // The pattern object can go to the file at once because this page's own stream is still in
    // memory and no other object is open.
    int32_t object = document_->PatternObject(pattern, ink, paper, paperToo);
    // The lookup inserts an empty name before the size is read, so the first pattern is P1. Later
    // uses of the same object find their name here.
    std::string& name = patternNames_[object];
    if (name.empty()) {
        name = "P" + std::to_string(patternNames_.size());
        patterns_[name] = object;
    }
    content_ += "/Pattern cs /" + name + " scn\n";
    // The fill is now in the pattern color space. Forgetting the color makes the next SetColor
    // write "rg", which leaves that space.
    color_ = 0xFFFFFFFFu;
    Rects(bands);
    content_ += "f\n";
}

void PdfPage::Text(TextFace* face, int32_t x, int32_t y, const char16_t* text, int32_t count, const int32_t* advances,
                   uint32_t color) {
    if (!face || count <= 0) return;
    // Registers the font file with the document. FontOf gives it an object number only, so the
    // page can refer to a font that is written later.
    PdfDocument::FontUse& font = document_->FontOf(face);
    std::string& name = fontNames_[font.object];
    if (name.empty()) {
        name = "F" + std::to_string(fontNames_.size());
        fonts_[name] = font.object;
    }
    const FaceDesign& design = GetFaceDesign(face);
    // Held at 1 or more because it divides the advances below.
    const int32_t size = std::max(1, GetFaceMetrics(face).emPixels);
    SetColor(color);
    // The -1 turns the glyphs over again: the page matrix flips the y axis, and without it they
    // would stand on their heads.
    std::string run = "BT /" + name + " " + std::to_string(size) + " Tf 1 0 0 -1 " + std::to_string(x) + " " +
                      std::to_string(y) + " Tm [";
    // Each glyph's own width is its design advance per 1000; the number
    // before the next one moves it to where the caller's advance puts it.
    // Units without a glyph move the pen only.
    double pending = 0;
    bool inString = false;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t character = text[i];
        uint32_t glyph = FaceGlyphIndex(face, character);
        // An advance of 7 pixels at size 12 is 583.33. After a glyph 556 wide, pending becomes
        // -27.33 and the next glyph starts that much further on.
        double wanted = double(advances[i]) * 1000.0 / size;
        if (glyph == 0) {
            // Added up rather than written, so several units without a glyph in a row become one
            // number before the next glyph.
            pending -= wanted;
            continue;
        }
        auto found = font.glyphs.find(glyph);
        int32_t width;
        if (found == font.glyphs.end()) {
            // The rounded width is what WriteFonts puts in the font's width table, so it must also
            // be the one used for the corrections here. The character kept is the first that used
            // the glyph.
            width = int32_t(std::lround(FaceGlyphDesignAdvance(face, glyph) * 1000.0 / design.unitsPerEm));
            font.glyphs.emplace(glyph, std::make_pair(width, character));
        } else {
            width = found->second.first;
        }
        // A correction this small is dropped, which keeps neighbouring glyphs in one string and
        // the stream short.
        if (std::fabs(pending) >= 0.05) {
            if (inString) run += ">";
            inString = false;
            run += Real(pending);
        }
        if (!inString) run += "<";
        inString = true;
        run += Hex4(glyph);
        pending = width - wanted;
    }
    if (inString) run += ">";
    run += "] TJ ET\n";
    content_ += run;
}

void PdfPage::Image(const Surface& pixels, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (pixels.width <= 0 || pixels.height <= 0 || right <= left || bottom <= top) return;
    std::string rgb(size_t(pixels.width) * size_t(pixels.height) * 3, '\0');
    // Both bounds are tested, so a pixel list shorter than the stated size leaves the rest black
    // and a longer one is cut.
    for (size_t p = 0; p < pixels.pixels.size() && 3 * p + 2 < rgb.size(); ++p) {
        uint32_t v = pixels.pixels[p];
        rgb[3 * p] = char(v >> 16), rgb[3 * p + 1] = char(v >> 8), rgb[3 * p + 2] = char(v);
    }
    // Each call writes an image object of its own, even for pixels drawn before.
    int32_t object = document_->WriteStream("/Type /XObject /Subtype /Image /Width " + std::to_string(pixels.width) +
                                                " /Height " + std::to_string(pixels.height) +
                                                " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                            rgb, true);
    std::string name = "I" + std::to_string(images_.size() + 1);
    images_[name] = object;
    // An image fills a unit square with its top row at 1. Multiplying by the negative height from
    // bottom puts that row at top: for 10 to 30, -20 * 1 + 30 = 10.
    Emit("q %d 0 0 %d %d %d cm /%s Do Q\n", right - left, -(bottom - top), left, bottom, name.c_str());
}

void PdfPage::Stencil(const std::vector<uint8_t>& ink, int32_t width, int32_t height, int32_t left, int32_t top,
                      int32_t right, int32_t bottom, uint32_t color) {
    if (width <= 0 || height <= 0 || ink.size() < size_t(width) * size_t(height) || right <= left || bottom <= top)
        return;
    // Rows are padded to whole bytes, so a width of 10 takes 2.
    const int32_t rowBytes = (width + 7) / 8;
    std::string bits(size_t(rowBytes) * size_t(height), '\0');
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (ink[size_t(y) * size_t(width) + size_t(x)]) bits[size_t(y) * rowBytes + size_t(x / 8)] |= char(0x80 >> (x & 7));
    // The Decode array makes set bits paint; by default an image mask paints where bits are clear.
    int32_t object = document_->WriteStream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                                                " /Height " + std::to_string(height) +
                                                " /ImageMask true /BitsPerComponent 1 /Decode [1 0]",
                                            bits, true);
    std::string name = "I" + std::to_string(images_.size() + 1);
    images_[name] = object;
    // A mask has no color of its own and takes the current fill color, so this has to come before
    // it is drawn.
    SetColor(color);
    Emit("q %d 0 0 %d %d %d cm /%s Do Q\n", right - left, -(bottom - top), left, bottom, name.c_str());
}

// --- The document ---

PdfDocument::PdfDocument() = default;

// Finishes a document left open, but the result is lost; call Close to learn whether the file was
// written.
PdfDocument::~PdfDocument() {
    if (file_) Close();
}

// Object numbers start at 1, so number n has its offset in slot n - 1. The slot stays -1 until
// BeginObject, which lets an object be referred to before it is written.
int32_t PdfDocument::NewObject() {
    offsets_.push_back(-1);
    return int32_t(offsets_.size());
}

void PdfDocument::Write(const void* data, size_t size) {
    if (!file_ || size == 0) return;
    // One short write marks the document bad until the next Open, so callers need not check each
    // piece.
    if (std::fwrite(data, 1, size, file_) != size) good_ = false;
    position_ += long(size);
}

void PdfDocument::WriteText(const std::string& text) { Write(text.data(), text.size()); }

void PdfDocument::BeginObject(int32_t number) {
    // The offset is taken just before the object's first byte, so every byte of the file has to
    // pass through Write to keep the count right.
    offsets_[size_t(number - 1)] = position_;
    WriteText(std::to_string(number) + " 0 obj\n");
}

int32_t PdfDocument::WriteStream(const std::string& dictionary, const std::string& data, bool deflate) {
    int32_t number = NewObject();
    // Content streams favour speed; the bulk of a document is its pages.
    std::string packed;
    bool packedOk = deflate && Deflate(data, Z_BEST_SPEED, packed);
    const std::string& body = packedOk ? packed : data;
    BeginObject(number);
    // The length counts only the body, not the line break before "endstream", and is the packed
    // size when the filter is named.
    WriteText("<< " + dictionary + " /Length " + std::to_string(body.size()) +
              (packedOk ? " /Filter /FlateDecode" : "") + " >>\nstream\n");
    Write(body.data(), body.size());
    WriteText("\nendstream\nendobj\n");
    return number;
}

bool PdfDocument::Open(const std::string& path) {
    // Finishes the earlier document first, so that its file is complete and closed before the
    // state is cleared.
    if (file_) Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    good_ = true;
    position_ = 0;
    offsets_.clear();
    pages_.clear();
    fonts_.clear();
    patterns_.clear();
    // The second line is a comment of four bytes above 127, the customary sign to other programs
    // that the file is binary.
    WriteText("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // These two must be taken first: pages name object 2 as their parent and the trailer names
    // object 1, long before Close writes them.
    NewObject(); // 1: the catalog
    NewObject(); // 2: the page tree
    return good_;
}

bool PdfDocument::AddImagePage(const Surface& page, int dpiX, int dpiY) {
    if (!file_ || page.width <= 0 || page.height <= 0 || dpiX <= 0 || dpiY <= 0) return false;
    if (page_) EndPage();
    std::string rgb(size_t(page.width) * size_t(page.height) * 3, '\0');
    for (size_t p = 0; p < page.pixels.size() && 3 * p + 2 < rgb.size(); ++p) {
        uint32_t v = page.pixels[p];
        rgb[3 * p] = char(v >> 16), rgb[3 * p + 1] = char(v >> 8), rgb[3 * p + 2] = char(v);
    }
    // Pixels become points of 1/72 inch: 2550 pixels at 300 dpi give 612.
    const std::string w = Real(page.width * 72.0 / dpiX), h = Real(page.height * 72.0 / dpiY);
    int32_t image = WriteStream("/Type /XObject /Subtype /Image /Width " + std::to_string(page.width) + " /Height " +
                                    std::to_string(page.height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                rgb, true);
    // No flip is needed here, because this page keeps PDF's own upward y axis and the image's top
    // row already lies at the top.
    int32_t content = WriteStream("", "q " + w + " 0 0 " + h + " 0 0 cm /P Do Q", false);
    int32_t number = NewObject();
    BeginObject(number);
    WriteText("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Contents " +
              std::to_string(content) + " 0 R /Resources << /XObject << /P " + std::to_string(image) +
              " 0 R >> >> >>\nendobj\n");
    pages_.push_back(number);
    return good_;
}

// The document owns the page. The pointer ends with EndPage, with the next BeginPage or
// AddImagePage, and with Close.
PdfPage* PdfDocument::BeginPage(double width, double height, const PdfDeviceMapping& mapping) {
    if (!file_) return nullptr;
    if (page_) EndPage();
    page_ = std::make_unique<PdfPage>();
    page_->document_ = this;
    page_->mapping_ = mapping;
    pageWidth_ = width;
    // Kept beside the page because SetClip and PatternObject rebuild the matrix from it later.
    pageHeight_ = height;
    page_->content_ = "q " + Matrix(mapping, height) + " cm\n";
    return page_.get();
}

bool PdfDocument::EndPage() {
    if (!page_) return false;
    // Taken out of the member, so the document has no current page from here on and this one is
    // destroyed on return.
    std::unique_ptr<PdfPage> page = std::move(page_);
    // Closes the one q that BeginPage opened and SetClip renews.
    page->content_ += "Q\n";
    int32_t content = WriteStream("", page->content_, true);
    std::string resources;
    auto dictionary = [&](const char* kind, const std::map<std::string, int32_t>& entries) {
        // A kind the page did not use is left out of the dictionary.
        if (entries.empty()) return;
        resources += std::string(" /") + kind + " <<";
        for (const auto& [name, object] : entries) resources += " /" + name + " " + std::to_string(object) + " 0 R";
        resources += " >>";
    };
    dictionary("Font", page->fonts_);
    dictionary("Pattern", page->patterns_);
    dictionary("XObject", page->images_);
    int32_t number = NewObject();
    BeginObject(number);
    WriteText("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Real(pageWidth_) + " " + Real(pageHeight_) +
              "] /Contents " + std::to_string(content) + " 0 R /Resources <<" + resources + " >> >>\nendobj\n");
    pages_.push_back(number);
    return good_;
}

PdfDocument::FontUse& PdfDocument::FontOf(TextFace* face) {
    // Keyed by the font file, so faces of different sizes from one file share an object and one
    // set of glyphs.
    FontUse& use = fonts_[GetFaceDesign(face).file];
    if (!use.object) {
        // The first face seen is asked again for its design in WriteFonts, so it has to stay alive
        // until Close.
        use.face = face;
        use.object = NewObject();
    }
    return use;
}

int32_t PdfDocument::PatternObject(const uint8_t pattern[8], uint32_t ink, uint32_t paper, bool paperToo) {
    const PdfDeviceMapping& mapping = page_ ? page_->mapping_ : PdfDeviceMapping{};
    // A pattern is placed by the page's base coordinates, not by the matrix in its content. The
    // mapping is therefore part of the object and of its key, and a page of another height needs
    // its own copy.
    std::string matrix = Matrix(mapping, pageHeight_);
    char key[96];
    std::snprintf(key, sizeof key, "%02X%02X%02X%02X%02X%02X%02X%02X %06X %06X %d ", pattern[0], pattern[1],
                  pattern[2], pattern[3], pattern[4], pattern[5], pattern[6], pattern[7], ink & 0xFFFFFF,
                  paper & 0xFFFFFF, paperToo ? 1 : 0);
    int32_t& object = patterns_[key + matrix];
    if (object) return object;
    std::string cell;
    // Without paper the clear bits paint nothing and what lies below shows through.
    if (paperToo) cell += Rgb(paper) + " rg 0 0 8 8 re f\n";
    cell += Rgb(ink) + " rg\n";
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8;) {
            if (!(pattern[y] & (0x80 >> x))) {
                ++x;
                continue;
            }
            // Neighbouring set bits become one rectangle: a row of 0xCC gives two, at 0 and at 4,
            // each 2 wide.
            int start = x;
            while (x < 8 && (pattern[y] & (0x80 >> x))) ++x;
            cell += std::to_string(start) + " " + std::to_string(y) + " " + std::to_string(x - start) + " 1 re\n";
        }
    cell += "f\n";
    object = WriteStream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 8 8] /XStep 8 "
                         "/YStep 8 /Resources << >> /Matrix [" +
                             matrix + "]",
                         cell, false);
    return object;
}

// Each font takes five objects: the file, its descriptor, the glyph font, the map to Unicode, and
// last the one whose number the pages already use.
void PdfDocument::WriteFonts() {
    for (auto& [file, use] : fonts_) {
        const FaceDesign& design = GetFaceDesign(use.face);
        const PackedFont& packed = PackFontFile(file);
        int32_t fontFile = NewObject();
        BeginObject(fontFile);
        const std::string& body = packed.body;
        WriteText("<< /Length " + std::to_string(body.size()) + " /Length1 " + std::to_string(packed.length) +
                  (packed.packed ? " /Filter /FlateDecode" : "") + " >>\nstream\n");
        Write(body.data(), body.size());
        WriteText("\nendstream\nendobj\n");

        // Design units become thousandths of the em, the measure PDF uses: 1434 of 2048 gives 700.
        auto scaled = [&](int32_t v) { return std::to_string(std::lround(v * 1000.0 / design.unitsPerEm)); };
        const std::string name = design.postscriptName;
        // 32 says the font uses ordinary letters, 64 that it is italic and 1 that it has a fixed
        // pitch; an italic fixed-pitch face gives 97.
        int32_t flags = 32 | (design.italic ? 64 : 0) | (design.fixedPitch ? 1 : 0);
        int32_t descriptor = NewObject();
        BeginObject(descriptor);
        WriteText("<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) +
                  " /FontBBox [" + scaled(design.box[0]) + " " + scaled(design.box[1]) + " " + scaled(design.box[2]) +
                  " " + scaled(design.box[3]) + "] /ItalicAngle " + (design.italic ? "-11" : "0") + " /Ascent " +
                  scaled(design.ascender) + " /Descent " + scaled(design.descender) + " /CapHeight " +
                  scaled(design.ascender) + " /StemV " + (design.bold ? "120" : "80") + " /FontFile2 " +
                  std::to_string(fontFile) + " 0 R >>\nendobj\n");

        // Each entry is a glyph and its width, such as "36 [667]". These are the widths Text
        // reckoned with, so the corrections in its runs come out right.
        std::string widths;
        for (const auto& [glyph, entry] : use.glyphs)
            widths += std::to_string(glyph) + " [" + std::to_string(entry.first) + "] ";
        int32_t cid = NewObject();
        BeginObject(cid);
        // The identity map makes the codes in the page strings glyph indexes of the embedded file.
        WriteText("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                  " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                  std::to_string(descriptor) + " 0 R /DW 1000 /W [" + widths + "] /CIDToGIDMap /Identity >>\nendobj\n");

        // Drawing does not need this map; it tells a reader which character each glyph stands for,
        // so text can be searched and copied.
        std::string map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                          "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                          "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                          "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        std::vector<std::pair<uint32_t, uint32_t>> chars;
        for (const auto& [glyph, entry] : use.glyphs) chars.emplace_back(glyph, entry.second);
        // A character map allows at most 100 entries in a block, so 250 glyphs are written as 100,
        // 100 and 50.
        for (size_t at = 0; at < chars.size(); at += 100) {
            size_t n = std::min<size_t>(100, chars.size() - at);
            map += std::to_string(n) + " beginbfchar\n";
            for (size_t i = at; i < at + n; ++i) map += "<" + Hex4(chars[i].first) + "> <" + Hex4(chars[i].second) + ">\n";
            map += "endbfchar\n";
        }
        map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        int32_t toUnicode = WriteStream("", map, true);

        BeginObject(use.object);
        WriteText("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [" +
                  std::to_string(cid) + " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>\nendobj\n");
    }
}

bool PdfDocument::Close() {
    if (!file_) return false;
    if (page_) EndPage();
    // A document without pages gets one empty page of 612 by 792 points, so that the page tree has
    // a child.
    if (pages_.empty()) {
        BeginPage(612, 792, PdfDeviceMapping{});
        EndPage();
    }
    // After the last page, when no more glyphs can be added, and before the table, which needs the
    // offsets of the font objects.
    WriteFonts();
    BeginObject(2);
    std::string kids;
    for (int32_t page : pages_) kids += std::to_string(page) + " 0 R ";
    WriteText("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) + " >>\nendobj\n");
    BeginObject(1);
    WriteText("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    // Taken before the table is written, since the end of the file must give the offset where it
    // starts.
    long xref = position_;
    // One more than the objects, because entry 0 heads the list of free numbers.
    WriteText("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n");
    for (long offset : offsets_) {
        char line[24];
        // Each entry must be exactly 20 bytes with its line end, as readers find entry n by
        // multiplying. A number never written would show as 0 rather than -1.
        std::snprintf(line, sizeof line, "%010ld 00000 n \n", std::max(offset, 0L));
        WriteText(line);
    }
    WriteText("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
              std::to_string(xref) + "\n%%EOF\n");
    bool ok = good_ && std::ferror(file_) == 0;
    // fclose stands first so the file is closed even after an error. It also writes out what was
    // still buffered, so a full disk may show only here.
    ok = std::fclose(file_) == 0 && ok;
    // With this null, the destructor and a second Close do nothing.
    file_ = nullptr;
    fonts_.clear();
    patterns_.clear();
    return ok;
}

} // namespace win32
