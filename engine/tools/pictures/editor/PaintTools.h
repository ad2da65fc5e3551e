// Floating selections: the piece of picture (or text box) the selection
// tools, Select All, Paste and the text tool lift above a document's work
// image until it is merged into it or dropped. A selection keeps its own
// images (the pixels, and a one-bit mask for the oval and polygon shapes),
// where it lies now and came from, the stamps left behind while dragged, and
// one step of undo. It draws itself into any port, animates its outline
// (marching ants from 'PAT#' 550), answers hit tests, and copies itself to
// the clipboard as 'PICT' (its image) and 'sinf' (its shape):
//
//   'sinf', least significant byte first, each code a 32-bit value (so
//   "RECT" is stored T, C, E, R): 'RECT' (rectangles and text), 'OVAL',
//   'POLY' then the polygon's stream form ('POLY', 16-bit count, 32-bit x
//   and y pairs), or 'RGN_', a 32-bit length n and n bytes of the region's
//   'Wrgn' form.
//
// A PaintTool is not a framework object: it comes from the ordinary
// allocator and goes through its virtual destructor.
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/Shapes.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

class DibSectionPort;
class GraphicsPort;

constexpr FourCharCode kSelectionInfoType = 0x73696E66; // 'sinf'
constexpr FourCharCode kRectShapeCode = 0x52454354;     // 'RECT'
constexpr FourCharCode kOvalShapeCode = 0x4F56414C;     // 'OVAL'
constexpr FourCharCode kPolygonShapeCode = 0x504F4C59;  // 'POLY'
constexpr FourCharCode kRegionShapeCode = 0x52474E5F;   // 'RGN_'
constexpr FourCharCode kTextSelectionTag = 0x54455854;  // 'TEXT'
constexpr int16_t kAntPatternsId = 550;

// One copy of a selection left behind.
class PaintToolStamp : public RootObject {
public:
    PaintToolStamp(const Shape& where, int16_t clear) : bounds(where), clearMode(clear) {}
    RectShape bounds;
    int16_t clearMode;
};

// The text of a text box and how it is drawn.
class TextToolSettings : public RootObject {
public:
    TextToolSettings();
    ~TextToolSettings() override;
    void Draw(GraphicsPort* port, const Shape& rect);

    MacHandleString* text;
    int32_t justification = 0;
    MacString255 fontName;
    int16_t fontSize = 12;
    // An RGB value (COLORREF); a new text box is black.
    int32_t textColor = 0;
    uint8_t bold = 0, italic = 0, underline = 0, outline = 0, shadow = 0, condensed = 0, extended = 0;
};

class PaintTool {
public:
    // An erased colour image when withImage, an erased one-bit mask when
    // withMask, of the rectangle's size.
    PaintTool(GraphicsPort* port, const Shape& rect, bool withMask, bool withImage);
    virtual ~PaintTool();
    PaintTool(const PaintTool&) = delete;
    PaintTool& operator=(const PaintTool&) = delete;

    virtual void Draw(GraphicsPort* port);
    virtual void DrawImage(GraphicsPort*) {}
    virtual void DrawOutline(GraphicsPort*) {}
    virtual void PunchHole(GraphicsPort* port);
    virtual void DrawMasked(GraphicsPort* port);
    virtual bool ContainsPoint(int32_t, int32_t) { return false; }
    virtual void Fill(uint32_t newFillColor, uint32_t penColor, int16_t pattern);
    // -1 when the lift itself was undone (the caller drops the selection
    // and reverts the work image).
    virtual int32_t Undo(GraphicsPort* port);
    virtual bool PutShapeOnClipboard();
    // Empties the clipboard, puts the image as 'PICT', then the shape.
    virtual bool CopyToClipboard();

    void AddStamp();
    bool HasStamps() const { return !stamps.empty(); }
    void DrawStamps(GraphicsPort* port, bool forget);
    // 0 outside, 1 inside, 6 to 9 a handle (top left, top right, bottom
    // right, bottom left).
    int32_t HitTest(int32_t x, int32_t y);
    void SetClearMode(bool flag);
    void AnimateOutline(GraphicsPort* port);
    void AdvancePhase() { antPhase = int16_t(antPhase >= 6 ? 0 : antPhase + 1); }
    void DrawHandles(GraphicsPort* port);
    bool IsText() const { return kindTag == kTextSelectionTag; }
    // Whether the images the selection needs could be made.
    bool IsUsable() const { return usable; }

    RectShape bounds;
    RectShape sourceRect;
    DibSectionPort* imagePort = nullptr;
    DibSectionPort* maskPort = nullptr;
    FourCharCode kindTag = 0;
    uint8_t antPatterns[8][8] = {};
    int16_t antPhase = 0;
    int16_t showOutline = 1;
    int16_t showHandles = 0;
    int16_t clearMode = 0;
    int16_t filled = 0;
    uint32_t fillColor = 0;
    int16_t undoState = 0;
    RectShape previousBounds;
    int16_t previousFilled = 0;
    uint32_t previousFillColor = 0;
    int16_t previousClearMode = 0;
    std::vector<PaintToolStamp*> stamps;

protected:
    // The selection drawn once at its bounds (its pixels, or its hole).
    void DrawOnce(GraphicsPort* port);
    // The one-bit mask pixel at a point of the bounds is black.
    bool MaskAt(int32_t x, int32_t y);
    // Writes the 'sinf' stream's first code and, through extra, the rest.
    bool WriteShapeInfo(FourCharCode code, const std::vector<uint8_t>& extra);
    bool usable = true;
};

class RectPaintTool : public PaintTool {
public:
    // The pixels of the rectangle of the port.
    RectPaintTool(GraphicsPort* port, const Shape& rect);
    // A pasted picture (PICT data).
    explicit RectPaintTool(Handle pict);
    void DrawImage(GraphicsPort* port) override;
    void DrawOutline(GraphicsPort* port) override;
    void PunchHole(GraphicsPort* port) override;
    bool ContainsPoint(int32_t x, int32_t y) override;
};

class OvalPaintTool : public PaintTool {
public:
    OvalPaintTool(GraphicsPort* port, const Shape& rect);
    explicit OvalPaintTool(Handle pict);
    void DrawImage(GraphicsPort* port) override { DrawMasked(port); }
    void DrawOutline(GraphicsPort* port) override;
    bool ContainsPoint(int32_t x, int32_t y) override;
    bool PutShapeOnClipboard() override;

private:
    void MakeMask();
};

class TextPaintTool : public PaintTool {
public:
    TextPaintTool(GraphicsPort* port, const Shape& rect);
    ~TextPaintTool() override;
    void DrawImage(GraphicsPort* port) override;
    void DrawOutline(GraphicsPort* port) override;
    void PunchHole(GraphicsPort*) override {}
    bool ContainsPoint(int32_t x, int32_t y) override;
    // A text box has no pixels: nothing goes on the clipboard.
    bool CopyToClipboard() override { return false; }

    TextToolSettings* settings;
};

class PolygonPaintTool : public PaintTool {
public:
    // The polygon in the port's coordinates; the tool keeps its own copy,
    // moved so that its box starts at (0, 0).
    PolygonPaintTool(GraphicsPort* port, const Shape& rect, const PolygonShape& polygon);
    PolygonPaintTool(Handle pict, const PolygonShape& polygon);
    ~PolygonPaintTool() override;
    void DrawImage(GraphicsPort* port) override { DrawMasked(port); }
    void DrawOutline(GraphicsPort* port) override;
    bool ContainsPoint(int32_t x, int32_t y) override;
    bool PutShapeOnClipboard() override;

    PolygonShape* polygon;

private:
    void MakeMask();
};

class RegionPaintTool : public PaintTool {
public:
    // The region in the port's coordinates (the tool keeps a copy at 0, 0).
    RegionPaintTool(GraphicsPort* port, const Shape& rect, const RegionShape& area);
    RegionPaintTool(Handle pict, const RegionShape& area);
    ~RegionPaintTool() override;
    void DrawImage(GraphicsPort* port) override;
    void DrawOutline(GraphicsPort* port) override;
    void PunchHole(GraphicsPort* port) override;
    bool ContainsPoint(int32_t x, int32_t y) override;
    bool PutShapeOnClipboard() override;

    RegionShape* region;

private:
    // The region moved to the bounds (the caller's).
    RegionShape* RegionAtBounds();
};

// Squares of size × size painted with the fill brush, centred on every
// point of the line (a Bresenham walk along the longer axis).
void DrawBrushLine(GraphicsPort* port, int32_t size, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// --- Pasting ---
// What a 'sinf' item says: the shape, and the polygon's points or the
// region's 'Wrgn' data. An item whose counts or lengths run past its bytes
// (or that is too short for its code) reads as a rectangle; an unknown code
// as Unknown (nothing is pasted).
struct SelectionInfo {
    enum Kind { Rectangle, Oval, Polygon, Region, Unknown } kind = Rectangle;
    std::vector<int32_t> points; // x, y pairs
    std::vector<uint8_t> region;
};
SelectionInfo ReadSelectionInfo(const uint8_t* data, int32_t size);
// The selection a pasted picture (PICT data) makes with its 'sinf' item
// (none: a rectangle); null for an unknown shape or when its images cannot
// be made. The tool of the shape (11, 12 or 13) goes to *tool.
PaintTool* MakePastedSelection(Handle pict, const uint8_t* info, int32_t infoSize, int16_t* tool);
