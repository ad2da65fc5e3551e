// The one PDF document writer of the printers: pages are added one at a
// time and written to the file as each ends, so a document of any length
// holds at most one page in memory.
//
// A page is either an image page (the Win32 printer's: one page image
// filling a page of its size at its resolution) or a drawn page, whose
// content is built by drawing calls in device pixels (PdfPage): rectangles
// and band lists as paths, fills with 8 x 8 tiling patterns, images, and
// text as text in the TrueType faces the screen draws with, each run at its
// point with every character at the advance the caller gives, so a reader
// extracts the text and renders it where the page images have it. Faces are
// embedded whole (once per document, with the widths and a ToUnicode map of
// the glyphs used) when the document closes.
//
// Objects are numbered as they are written; 1 is the catalog and 2 the page
// tree, both written at the end with the cross-reference table, so every
// offset in the table is that of its object.
#pragma once

#include "platform/screen/Regions.h"
#include "platform/screen/Surface.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct TextFace;

namespace win32 {

class PdfDocument;

// How a drawn page's device pixels lie on the page: `scale` points a
// pixel, device (0, 0) at (originX, originY) points from the page's
// top-left, rows going down.
struct PdfDeviceMapping {
    double scale = 72.0 / 300.0;
    double originX = 0, originY = 0;
};

// The content of the drawn page in progress (PdfDocument::BeginPage).
// Coordinates are device pixels; colours are 0x00RRGGBB.
class PdfPage {
public:
    // Drawing from now on stays inside the bands (null: the whole page).
    void SetClip(const BandList* clip);
    // The bands (or one rectangle: left, top, right, bottom) filled with a
    // colour.
    void FillBands(const BandList& bands, uint32_t color);
    void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color);
    // The bands filled with an 8 x 8 pattern (one byte a row, the high bit
    // leftmost) whose cells lie on the device grid from (0, 0): 1 bits in
    // `ink`, 0 bits in `paper`, or left alone when `paperToo` is false.
    void FillBandsWithPattern(const BandList& bands, const uint8_t pattern[8], uint32_t ink, uint32_t paper,
                              bool paperToo);
    // A text run: the UTF-16 units drawn with the face from the baseline's
    // start at (x, y), each unit followed by its advance in pixels.
    void Text(TextFace* face, int32_t x, int32_t y, const char16_t* text, int32_t count, const int32_t* advances,
              uint32_t color);
    // The pixels (0x00RRGGBB) of a surface, or of its part `from` (left, top,
    // right, bottom), stretched over the device rectangle.
    void Image(const Surface& pixels, int32_t left, int32_t top, int32_t right, int32_t bottom);
    // A one-bit stencil (rows of `width` bytes, 1 = ink) painted in the
    // colour over the device rectangle; 0 bits are left alone.
    void Stencil(const std::vector<uint8_t>& ink, int32_t width, int32_t height, int32_t left, int32_t top,
                 int32_t right, int32_t bottom, uint32_t color);

private:
    friend class PdfDocument;
    void SetColor(uint32_t color);
    void Rects(const BandList& bands);
    void Emit(const char* format, ...);

    PdfDocument* document_ = nullptr;
    PdfDeviceMapping mapping_;
    std::string content_;
    uint32_t color_ = 0xFFFFFFFFu; // none set since the last state restore
    std::map<std::string, int32_t> fonts_, patterns_, images_; // resource name -> object
    std::map<int32_t, std::string> fontNames_, patternNames_;  // object -> resource name
};

class PdfDocument {
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Creates the file and writes the header; false when it cannot be made.
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    // An image page: the pixels fill a page of their size at the resolution.
    bool AddImagePage(const Surface& page, int dpiX, int dpiY);
    // A drawn page of the size in points, with the device mapping given.
    PdfPage* BeginPage(double width, double height, const PdfDeviceMapping& mapping);
    bool EndPage();
    // Writes the faces, the page tree, the catalog, the cross-reference
    // table and the trailer, and closes the file (an open page is ended
    // first); false when a write failed. A document closed without a page
    // gets one empty page of US Letter size, so that it stays readable.
    bool Close();
    int32_t PageCount() const { return int32_t(pages_.size()); }
    // Whether every write so far succeeded.
    bool Good() const { return good_; }

private:
    friend class PdfPage;
    struct FontUse {
        TextFace* face = nullptr; // any size of the face's file
        int32_t object = 0;       // the Type0 font
        std::map<uint32_t, std::pair<int32_t, uint32_t>> glyphs; // glyph -> (width per 1000, character)
    };
    int32_t NewObject();
    void BeginObject(int32_t number);
    void Write(const void* data, size_t size);
    void WriteText(const std::string& text);
    // A stream object with its dictionary entries (deflated when asked).
    int32_t WriteStream(const std::string& dictionary, const std::string& data, bool deflate);
    int32_t FontObject(TextFace* face);
    FontUse& FontOf(TextFace* face);
    int32_t PatternObject(const uint8_t pattern[8], uint32_t ink, uint32_t paper, bool paperToo);
    void WriteFonts();

    std::FILE* file_ = nullptr;
    long position_ = 0;
    bool good_ = true;
    std::vector<long> offsets_; // by object number - 1; -1 until written
    std::vector<int32_t> pages_;
    std::unique_ptr<PdfPage> page_;
    double pageWidth_ = 0, pageHeight_ = 0;
    std::map<std::string, FontUse> fonts_; // by face file
    std::map<std::string, int32_t> patterns_;
};

} // namespace win32
