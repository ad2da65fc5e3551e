// Text faces: the DejaVu faces every font family is drawn with, through
// FreeType, and the glyphs they put on a surface.
//
// Glyphs are monochrome and hinted (FreeType's mono target) and advances
// are whole hinted pixels, so measuring and drawing give the same numbers
// on every machine with Debian's FreeType and DejaVu. Ascent, descent and
// the line gap come from the face's size metrics, rounded outwards.
//
// A face is opened once for each family, style, em size and angle and kept
// (with the glyphs it has drawn) until ResetTextFaces; callers hold the
// pointer as a key and never free it. A face at an angle draws its glyphs
// rotated counter-clockwise and moves along the rotated baseline; its
// advances are those of the upright face.
#pragma once

#include "platform/screen/Regions.h"
#include "platform/screen/Surface.h"

#include <cstdint>
#include <string>

struct TextFace;

struct FaceMetrics {
    int32_t emPixels;
    int32_t ascent;          // above the baseline, whole pixels
    int32_t descent;         // below it
    int32_t externalLeading; // the face's line gap beyond ascent + descent
    int32_t averageWidth;    // the advance of "x"
    int32_t maxWidth;        // the widest advance of the printable ASCII range
    int32_t underlinePosition; // pixels below the baseline
    int32_t lineThickness;
};

// The folder the face files are read from (the DejaVu folder of Debian's
// fonts-dejavu packages); tests point it elsewhere.
void SetFaceFolder(const std::string& folder);
const std::string& FaceFolder();

// The face of a DejaVu family ("DejaVu Sans", "DejaVu Serif", "DejaVu Sans
// Mono") at `emPixels` (1 to 2048), bold from the Bold file, italic from the
// Oblique or Italic one, rotated by `angleTenths` tenths of a degree. Null
// when its file cannot be read; TextFaceError then says which and why.
TextFace* OpenTextFace(const char* family, bool bold, bool italic, int32_t emPixels,
                       int32_t angleTenths = 0);
const std::string& TextFaceError();
// The em size of a family whose cell (ascent + descent) is `cellPixels`.
int32_t EmForCellHeight(const char* family, bool bold, bool italic, int32_t cellPixels);

const FaceMetrics& GetFaceMetrics(TextFace* face);
// The advance of one character (a code point) in whole pixels.
int32_t GlyphAdvance(TextFace* face, uint32_t character);
// The advance of UTF-16 text (a surrogate pair is one character; its second
// unit advances nothing); `each`, when given, receives one advance a unit.
int32_t MeasureUtf16(TextFace* face, const char16_t* text, int32_t count, int32_t* each = nullptr);

// Draws UTF-16 text with its baseline origin at device (x, y): each unit's
// glyph, then the pen moved by advances[i] (null: the face's own advances)
// along the face's baseline. Underline and strike-out are lines as long as
// the text. Pixels outside `clip` (null: the surface) are left alone. Answers
// the advance along the baseline. With `invert` the ink inverts the pixels
// it covers instead of painting them.
int32_t DrawUtf16(Surface& surface, TextFace* face, int32_t x, int32_t y, const char16_t* text,
                  int32_t count, const int32_t* advances, uint32_t color, bool underline,
                  bool strikeOut, const BandList* clip, bool invert = false);

// The baseline's direction on the screen: (cosine, -sine) is along it, (sine,
// cosine) points below it.
void FaceDirection(TextFace* face, double& cosine, double& sine);
// The end of a run of `advance` pixels from (x, y) along the face's baseline.
void AdvanceAlongBaseline(TextFace* face, int32_t advance, int32_t& x, int32_t& y);

// What embedding a face in a document needs (the PDF writer): its file, the
// design units of its em, its ascender and descender, its bounding box
// (left, bottom, right, top), its style and its PostScript name.
struct FaceDesign {
    std::string file;
    int32_t unitsPerEm = 1000;
    int32_t ascender = 0, descender = 0;
    int32_t box[4] = {0, 0, 0, 0};
    bool italic = false, bold = false, fixedPitch = false;
    std::string postscriptName;
};
const FaceDesign& GetFaceDesign(TextFace* face);
// The glyph of a character in the face's file (0: the face has none) and a
// glyph's advance in design units.
uint32_t FaceGlyphIndex(TextFace* face, uint32_t character);
int32_t FaceGlyphDesignAdvance(TextFace* face, uint32_t glyph);

// Glyphs rendered since the start (a cache miss each), for tests of the caches.
int64_t TextGlyphsRendered();
// Tests: closes every face and forgets the folder set.
void ResetTextFaces();
