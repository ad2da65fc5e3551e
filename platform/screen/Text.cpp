/*
 * Opens font files through FreeType, keeps every opened face together with its loaded glyphs, and
 * measures or paints UTF-16 text with them. Opening turns family and style into a file name, then
 * looks in a cache keyed by file, em and angle; a rotated face first opens its upright twin, which
 * supplies its advances. Measuring and drawing both walk the text character by character and share
 * one glyph cache, filled at first use. All this hangs on a single state object without a lock, so
 * calls must not overlap between threads. Closing that state frees the faces, and pointers
 * obtained earlier are dead from then on.
 */
#include "platform/screen/Text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

// One glyph as drawn: its ink (one byte a pixel, 1 for ink) placed from the
// pen at (left, -top), and the pen's advance in whole pixels.
struct Glyph {
    // A glyph fills in two stages: measuring sets only the advance, rendering adds placement and
    // ink. Ink that is still empty after rendering means there is nothing to paint, as for a
    // space.
    bool measured = false;
    bool rendered = false;
    int32_t advance = 0;
    int32_t left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> ink;
};

} // namespace

struct TextFace {
    FT_Face ft = nullptr;
    std::string file;
    FaceDesign design;
    bool designRead = false;
    // Not owned: both faces live in the same map and are closed together, so the pointer holds as
    // long as this face does.
    TextFace* upright = nullptr; // the same face at angle 0 (itself when upright)
    int32_t angleTenths = 0;
    double cosine = 1, sine = 0;
    FaceMetrics metrics{};
    Glyph low[256];
    std::unordered_map<uint32_t, Glyph> high;

    // The reference stays valid while other glyphs are added, because the array is fixed and an
    // unordered_map does not move its elements when it grows.
    Glyph& Slot(uint32_t character) { return character < 256 ? low[character] : high[character]; }
};

namespace {

const char* const kDefaultFolder = "/usr/share/fonts/truetype/dejavu";

using FaceKey = std::tuple<std::string, int32_t, int32_t>; // file, em, angle

struct TextState {
    FT_Library library = nullptr;
    std::string folder = kDefaultFolder;
    std::string error;
    std::map<FaceKey, std::unique_ptr<TextFace>> faces;
    // Counts calls of FT_Load_Char, failed ones too, so a glyph measured first and drawn later
    // counts twice. Closing the faces does not reset it.
    int64_t rendered = 0;
    // The face asked for last and how: text drawing asks for the same one
    // again and again, and finds it here without building its file name.
    struct LastFace {
        std::string family;
        bool bold = false, italic = false;
        int32_t em = 0, angleTenths = 0;
        TextFace* face = nullptr;
    } last;

    ~TextState() { Close(); }
    // The order matters: the shortcut is dropped before the face it points to, and the faces are
    // released before the library, which would otherwise destroy them first. Folder and error text
    // survive, and the library starts again at the next open.
    void Close() {
        last.face = nullptr;
        for (auto& entry : faces)
            FT_Done_Face(entry.second->ft);
        faces.clear();
        if (library) FT_Done_FreeType(library);
        library = nullptr;
    }
};

TextState& T() {
    static TextState state;
    return state;
}

// DejaVu's file names: the family without spaces, then "-Bold", "-Oblique"
// (Serif: "-Italic") or "-BoldOblique".
std::string FaceFile(const char* family, bool bold, bool italic) {
    std::string base;
    for (const char* p = family ? family : "DejaVu Sans"; *p; ++p)
        if (*p != ' ') base += *p;
    bool serif = base.find("Serif") != std::string::npos;
    std::string style;
    if (bold) style += "Bold";
    if (italic) style += serif ? "Italic" : "Oblique";
    // "DejaVu Sans Mono" in bold italic ends in "/DejaVuSansMono-BoldOblique.ttf", "DejaVu Serif"
    // in "/DejaVuSerif-BoldItalic.ttf".
    return T().folder + "/" + base + (style.empty() ? "" : "-" + style) + ".ttf";
}

// Rounds 26.6 fixed point (64 units a pixel) up to whole pixels: 784 units are 12.25 pixels, and
// (784 + 63) >> 6 is 13, while an exact 832 stays 13.
int32_t Ceil26(FT_Pos v) {
    return int32_t((v + 63) >> 6);
}

// Returns the cached glyph, loading it only when the stage asked for is still missing. Measuring
// alone skips the bitmap, and a later drawing call loads the glyph again to add it.
Glyph& LoadGlyph(TextFace* face, uint32_t character, bool render) {
    Glyph& g = face->Slot(character);
    if (g.measured && (g.rendered || !render)) return g;
    // Both stages hint for the mono target, so the advance found by measuring agrees with the one
    // found by drawing.
    FT_Int32 flags = FT_LOAD_TARGET_MONO | (render ? FT_LOAD_RENDER | FT_LOAD_MONOCHROME : 0);
    ++T().rendered;
    if (FT_Load_Char(face->ft, character, flags) != 0) {
        // Marking a failed glyph as complete keeps it from being tried again at each use; it has
        // no ink, and advance 0 unless it was measured before.
        g.measured = g.rendered = true;
        return g;
    }
    FT_GlyphSlot slot = face->ft->glyph;
    // The face's transform also turns the slot's advance, so at an angle its x part is no longer
    // the width. The upright face gives it instead, and the recursion ends there because that face
    // is its own upright. It loads into a different FT_Face, so `slot` here is not overwritten.
    if (face->upright == face)
        g.advance = int32_t((slot->advance.x + 32) >> 6);
    else
        g.advance = LoadGlyph(face->upright, character, false).advance;
    g.measured = true;
    if (!render) return g;
    g.rendered = true;
    const FT_Bitmap& b = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = int32_t(b.width);
    g.rows = int32_t(b.rows);
    g.ink.assign(size_t(g.width) * size_t(g.rows), 0);
    for (int32_t y = 0; y < g.rows; ++y) {
        // Rows lie `pitch` bytes apart, which can be more than the pixels need.
        const uint8_t* row = b.buffer + ptrdiff_t(y) * b.pitch;
        // Mono bitmaps pack eight pixels a byte, leftmost in the top bit: x = 10 is byte 1,
        // shifted right by 5. In other bitmaps a value of 128 or more counts as ink.
        for (int32_t x = 0; x < g.width; ++x)
            g.ink[size_t(y) * size_t(g.width) + size_t(x)] =
                b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                                   : row[x] >= 128;
    }
    return g;
}

void Measure(TextFace* face) {
    FT_Size_Metrics& m = face->ft->size->metrics;
    FaceMetrics& f = face->metrics;
    f.ascent = Ceil26(m.ascender);
    // FreeType's descender is negative below the baseline, hence the sign change before rounding
    // up.
    f.descent = Ceil26(-m.descender);
    // Ascent and descent are rounded up but the line height to nearest, so the difference can fall
    // below zero: 19 - 15 - 5 gives -1, which becomes 0.
    f.externalLeading = std::max(0, int32_t((m.height + 32) >> 6) - f.ascent - f.descent);
    f.averageWidth = LoadGlyph(face->upright, 'x', false).advance;
    f.maxWidth = 0;
    for (uint32_t c = 32; c < 127; ++c)
        f.maxWidth = std::max(f.maxWidth, LoadGlyph(face->upright, c, false).advance);
    FT_Fixed scale = m.y_scale;
    // The position is in font units, negative below the baseline; the scale turns it into 26.6
    // pixels. At small sizes it shrinks to nothing, 50 units >> 6 being 0, and the minimum of 1
    // keeps the line off the baseline.
    f.underlinePosition = std::max(1, int32_t(-FT_MulFix(face->ft->underline_position, scale) >> 6));
    f.lineThickness =
        std::max(1, int32_t((FT_MulFix(face->ft->underline_thickness, scale) + 32) >> 6));
}

TextFace* Open(const std::string& file, int32_t em, int32_t angleTenths) {
    TextState& t = T();
    FaceKey key{file, em, angleTenths};
    auto found = t.faces.find(key);
    if (found != t.faces.end()) return found->second.get();
    TextFace* upright = nullptr;
    // The upright face is opened first, and if that fails its error text already stands.
    if (angleTenths != 0 && !(upright = Open(file, em, 0))) return nullptr;
    if (!t.library && FT_Init_FreeType(&t.library) != 0) {
        t.error = "The font engine could not be started";
        return nullptr;
    }
    FT_Face ft = nullptr;
    if (FT_New_Face(t.library, file.c_str(), 0, &ft) != 0) {
        t.error = "The face file " + file + " could not be read";
        return nullptr;
    }
    if (FT_Set_Pixel_Sizes(ft, 0, FT_UInt(em)) != 0) {
        // No TextFace owns the handle yet, so it has to be released by hand on this path.
        FT_Done_Face(ft);
        t.error = "The face file " + file + " has no size " + std::to_string(em);
        return nullptr;
    }
    auto face = std::make_unique<TextFace>();
    face->ft = ft;
    face->file = file;
    face->upright = upright ? upright : face.get();
    face->angleTenths = angleTenths;
    if (angleTenths) {
        // Tenths of a degree to radians: 900 is 90 degrees, giving cosine 0 and sine 1.
        double radians = angleTenths / 10.0 * 0.017453292519943295;
        face->cosine = std::cos(radians);
        face->sine = std::sin(radians);
        FT_Matrix matrix;
        // The matrix is in 16.16 fixed point, where 65536 is 1, and turns counter-clockwise with y
        // pointing up. It must be set before this face loads a glyph, since cached ink is never
        // turned afterwards.
        matrix.xx = FT_Fixed(std::lround(face->cosine * 65536));
        matrix.xy = FT_Fixed(std::lround(-face->sine * 65536));
        matrix.yx = FT_Fixed(std::lround(face->sine * 65536));
        matrix.yy = FT_Fixed(std::lround(face->cosine * 65536));
        FT_Set_Transform(ft, &matrix, nullptr);
    }
    face->metrics.emPixels = em;
    TextFace* made = face.get();
    t.faces.emplace(key, std::move(face));
    // Size metrics ignore the transform, so a rotated face reports the ascent and descent of its
    // upright twin.
    Measure(made);
    return made;
}

// Decodes one character of UTF-16 at text[i]; `units` is how many it takes.
uint32_t NextCharacter(const char16_t* text, int32_t count, int32_t i, int32_t& units) {
    uint32_t c = text[i];
    units = 1;
    // D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner,
    // also one cut off by `count`, falls through and is returned as it is.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
        units = 2;
        return 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    }
    return c;
}

// The clip as a rectangle when it is one (the common case), so glyphs are
// cut against edges instead of searched in bands.
struct ClipTest {
    // Null when the rectangle alone decides. Otherwise it points at the caller's list, which must
    // outlive this object.
    const BandList* bands = nullptr;
    int32_t left, top, right, bottom;

    ClipTest(const Surface& s, const BandList* clip) : left(0), top(0), right(s.width), bottom(s.height) {
        if (!clip) return;
        if (clip->size() == 1 && (*clip)[0].spans.size() == 2) {
            const RegionBand& b = (*clip)[0];
            left = std::max(left, int32_t(b.spans[0]));
            right = std::min(right, int32_t(b.spans[1]));
            top = std::max(top, int32_t(b.top));
            bottom = std::min(bottom, int32_t(b.bottom));
        } else if (clip->empty()) {
            // An empty list admits no pixel, unlike a null clip, which admits the whole surface.
            right = bottom = 0;
        } else {
            bands = clip;
        }
    }
    bool In(int32_t x, int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom && (!bands || BandsContain(*bands, x, y));
    }
};

void PutGlyph(Surface& s, const Glyph& g, int32_t x, int32_t y, uint32_t color, bool invert,
              const ClipTest& clip) {
    // `top` counts upwards from the baseline while screen rows count downwards, hence the
    // subtraction.
    int32_t x0 = x + g.left, y0 = y - g.top;
    // The crop is in glyph coordinates: with the glyph's left edge at -3 and the clip starting at
    // 0, drawing begins at column 3. This also keeps the writes below inside the surface.
    int32_t fromX = std::max(0, clip.left - x0), toX = std::min(g.width, clip.right - x0);
    int32_t fromY = std::max(0, clip.top - y0), toY = std::min(g.rows, clip.bottom - y0);
    s.MarkDirty(x0 + fromX, y0 + fromY, x0 + toX, y0 + toY);
    for (int32_t row = fromY; row < toY; ++row) {
        const uint8_t* ink = g.ink.data() + size_t(row) * size_t(g.width);
        uint32_t* out = s.Row(y0 + row);
        // The crop has already applied the rectangle, so only a clip in bands needs a test for
        // each pixel. Inverting flips the 24 colour bits and leaves the top byte.
        for (int32_t col = fromX; col < toX; ++col)
            if (ink[col] && (!clip.bands || clip.In(x0 + col, y0 + row)))
                out[x0 + col] = invert ? out[x0 + col] ^ 0xFFFFFF : color;
    }
}

// A line `thickness` pixels thick, `offset` pixels below the baseline, along
// `length` pixels of it.
void BaselineLine(Surface& s, TextFace* face, int32_t x, int32_t y, int32_t length, int32_t offset,
                  int32_t thickness, uint32_t color, bool invert, const ClipTest& clip) {
    for (int32_t t = 0; t < thickness; ++t) {
        double below = offset + t;
        // Below the baseline is the baseline's normal: (sin, cos) on a y-down screen.
        double sx = x + below * face->sine, sy = y + below * face->cosine;
        for (int32_t i = 0; i < length; ++i) {
            // Each point is computed from the start, so rounding does not build up. At 90 degrees
            // x stays put and y falls by one a step, which runs up the screen.
            int32_t px = int32_t(std::lround(sx + i * face->cosine));
            int32_t py = int32_t(std::lround(sy - i * face->sine));
            // The test includes the surface's bounds, so it must come before the row is touched.
            if (!clip.In(px, py)) continue;
            s.Row(py)[px] = invert ? s.Row(py)[px] ^ 0xFFFFFF : color;
            s.MarkDirty(px, py, px + 1, py + 1);
        }
    }
}

} // namespace

void SetFaceFolder(const std::string& folder) {
    // The last-face shortcut does not compare folders and would go on answering with a face from
    // the old one.
    T().Close();
    T().folder = folder;
}

const std::string& FaceFolder() {
    return T().folder;
}

TextFace* OpenTextFace(const char* family, bool bold, bool italic, int32_t emPixels,
                       int32_t angleTenths) {
    emPixels = std::clamp(emPixels, 1, 2048);
    // Brings angles into 0 to 3599 so that equal directions share one face: -900 becomes 2700, and
    // 3600 becomes 0.
    angleTenths %= 3600;
    if (angleTenths < 0) angleTenths += 3600;
    TextState::LastFace& last = T().last;
    const char* name = family ? family : "DejaVu Sans";
    if (last.face && last.bold == bold && last.italic == italic && last.em == emPixels &&
        last.angleTenths == angleTenths && last.family == name)
        return last.face;
    TextFace* face = Open(FaceFile(family, bold, italic), emPixels, angleTenths);
    // Only a success is remembered, so a failed open is tried again and sets its error anew.
    if (face) last = TextState::LastFace{name, bold, italic, emPixels, angleTenths, face};
    return face;
}

const std::string& TextFaceError() {
    return T().error;
}

int32_t EmForCellHeight(const char* family, bool bold, bool italic, int32_t cellPixels) {
    // The cell grows with the em by whole-pixel rounding; take the largest
    // em whose cell still fits.
    int32_t em = std::max(1, cellPixels);
    // Walks down from an em equal to the cell height; em 1 is accepted without a check. Each size
    // tried stays open in the cache.
    while (em > 1) {
        TextFace* face = OpenTextFace(family, bold, italic, em);
        // Without a readable face the cell height itself serves as the em.
        if (!face) return std::max(1, cellPixels);
        if (face->metrics.ascent + face->metrics.descent <= cellPixels) break;
        --em;
    }
    return em;
}

const FaceMetrics& GetFaceMetrics(TextFace* face) {
    return face->metrics;
}

int32_t GlyphAdvance(TextFace* face, uint32_t character) {
    return LoadGlyph(face->upright, character, false).advance;
}

int32_t MeasureUtf16(TextFace* face, const char16_t* text, int32_t count, int32_t* each) {
    int32_t total = 0;
    for (int32_t i = 0; i < count;) {
        int32_t units;
        uint32_t c = NextCharacter(text, count, i, units);
        int32_t advance = GlyphAdvance(face, c);
        total += advance;
        if (each) {
            each[i] = advance;
            // `each` needs room for `count` entries. A character of advance 9 followed by a pair
            // of advance 12 gives 9, 12, 0 and a total of 21.
            if (units == 2) each[i + 1] = 0;
        }
        i += units;
    }
    return total;
}

void FaceDirection(TextFace* face, double& cosine, double& sine) {
    cosine = face->cosine;
    sine = face->sine;
}

void AdvanceAlongBaseline(TextFace* face, int32_t advance, int32_t& x, int32_t& y) {
    if (face->angleTenths == 0) {
        x += advance;
        return;
    }
    // Ten pixels at 30 degrees move x by 9 (8.66 rounded) and y up by 5.
    x += int32_t(std::lround(advance * face->cosine));
    y -= int32_t(std::lround(advance * face->sine));
}

int32_t DrawUtf16(Surface& surface, TextFace* face, int32_t x, int32_t y, const char16_t* text,
                  int32_t count, const int32_t* advances, uint32_t color, bool underline,
                  bool strikeOut, const BandList* clip, bool invert) {
    // On a one-bit surface any colour but exact white is drawn black.
    if (surface.depth == 1) color = color == 0xFFFFFF ? 0xFFFFFF : 0;
    ClipTest test(surface, clip);
    int32_t along = 0;
    for (int32_t i = 0; i < count;) {
        int32_t units;
        uint32_t c = NextCharacter(text, count, i, units);
        const Glyph& g = LoadGlyph(face, c, true);
        int32_t px = x, py = y;
        // The pen is found from the origin and the whole distance so far, not from the previous
        // glyph, so a slanted line does not drift through repeated rounding.
        AdvanceAlongBaseline(face, along, px, py);
        if (!g.ink.empty()) PutGlyph(surface, g, px, py, color, invert, test);
        // Given advances count per unit, so both entries of a surrogate pair are added; the face's
        // own advance is added once a character.
        for (int32_t u = 0; u < units; ++u)
            along += advances ? advances[i + u] : (u == 0 ? g.advance : 0);
        i += units;
    }
    const FaceMetrics& m = face->metrics;
    if (underline)
        BaselineLine(surface, face, x, y, along, m.underlinePosition, m.lineThickness, color, invert,
                     test);
    // Three tenths of the ascent above the baseline: an ascent of 15 gives an offset of -4.
    if (strikeOut)
        BaselineLine(surface, face, x, y, along, -(m.ascent * 3 / 10), m.lineThickness, color,
                     invert, test);
    return along;
}

int64_t TextGlyphsRendered() {
    return T().rendered;
}

void ResetTextFaces() {
    T().Close();
    T().folder = kDefaultFolder;
    T().error.clear();
}

const FaceDesign& GetFaceDesign(TextFace* face) {
    // Read once a face. The numbers are in the file's design units, so em size and angle do not
    // change them.
    if (!face->designRead) {
        face->designRead = true;
        FaceDesign& d = face->design;
        FT_Face ft = face->ft;
        d.file = face->file;
        d.unitsPerEm = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
        d.ascender = ft->ascender;
        d.descender = ft->descender;
        d.box[0] = int32_t(ft->bbox.xMin), d.box[1] = int32_t(ft->bbox.yMin);
        d.box[2] = int32_t(ft->bbox.xMax), d.box[3] = int32_t(ft->bbox.yMax);
        d.italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        d.bold = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        d.fixedPitch = FT_IS_FIXED_WIDTH(ft) != 0;
        const char* name = FT_Get_Postscript_Name(ft);
        d.postscriptName = name ? name : "DejaVuSans";
    }
    return face->design;
}

uint32_t FaceGlyphIndex(TextFace* face, uint32_t character) { return FT_Get_Char_Index(face->ft, character); }

int32_t FaceGlyphDesignAdvance(TextFace* face, uint32_t glyph) {
    // Without scaling FreeType answers in design units; a failed lookup gives 0.
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face->ft, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
    return int32_t(advance);
}
