// GraphicsPort: every framework drawing goes through one, bound to one GDI
// device context. It keeps the drawing state (pen, fill, background and
// text colours, patterns, transfer modes), an origin in device units, a
// drawing scale and a device scale, and stacks that save origins, scales,
// clip regions and pen positions. Setters only store values and mark the
// GDI object that depends on them dirty; the pen and brushes are made and
// selected the next time an operation needs them.
//
// Coordinates are port coordinates (x right, y down; boxes as x, y, width,
// height) converted to device coordinates by one of four forms: unscaled
// (x + originX), the edge form for boxes (trunc(originX + x × fx), the far
// edge from the far coordinate), the extent form for clipping and
// visibility (right = trunc(width × fx + left)) and the line form
// (trunc(x × fx) + originX). fx is scaleX × deviceScaleX.
#pragma once

#include "framework/foundation/HandleStack.h"
#include "framework/foundation/RootObject.h"
#include "framework/graphics/Shapes.h"
#include "platform/win32/Gdi.h"

struct BitMap;
struct PixMap;
#include <string>
#include <vector>

class Appearance;
class ColorIcon;
class PictureShape;
class Pane;
class Printer;
class StringObject;

class GraphicsPort : public RootObject {
public:
    explicit GraphicsPort(win32::HDC dc);
    ~GraphicsPort() override;

    // --- Port variants (nothing in the base) ---
    virtual void BeginBuffering(Pane* pane);
    virtual void FlushBufferRegion(RegionShape* region, bool keep);
    virtual void FlushBufferRect(RectShape* rect, bool keep);
    virtual void FlushBuffer(bool keep);
    virtual void ResetState();
    virtual void CancelBuffering();
    virtual bool IsMetafilePort() { return false; }
    virtual bool IsBasicPort() { return false; }
    virtual int32_t GetWidth() { return 0; }
    virtual int32_t GetHeight() { return 0; }

    // --- Life cycle ---
    void AttachDC(win32::HDC dc);
    void ReleaseDC();
    void ResetDrawingState();
    win32::HDC GetDC() const { return hdc; }

    // --- Looks ---
    int16_t SetAppearance(int16_t index);
    int16_t GetAppearanceIndex() const { return appearanceIndex; }
    Appearance* GetAppearance() const { return appearance; }
    void DrawStandardElement(int32_t type, int32_t state, int32_t x, int32_t y, int32_t width,
                             int32_t height, StringObject* label, int32_t flag);

    // --- Origin and scale ---
    void OffsetOrigin(int32_t dx, int32_t dy);
    void RestoreOrigin();
    bool PushScale(double fx, double fy);
    void PopScale();
    void GetScale(double* fx, double* fy) const;
    void SetScale(double fx, double fy);
    void GetLocalOrigin(int32_t* x, int32_t* y);
    void GetBufferOffset(int32_t* x, int32_t* y);
    void GetOrigin(int32_t* x, int32_t* y) const {
        *x = originX;
        *y = originY;
    }

    // --- Clipping ---
    void SaveClip(bool excludeAll);
    void RestoreClip();
    void SetClipRectShape(const Shape& rect, bool intersect);
    void SetDeviceClipRect(const Shape& rect, bool intersect);
    void SetClipRegion(win32::HRGN region, bool intersect);
    void SelectClipRegion(win32::HRGN region);
    void ClipToRegion(RegionShape* region, bool intersect);
    void SetClipPaneRect(Pane* pane, const Shape* rect, bool intersect);
    // The region (at its place inside the pane, less the pane's scroll
    // offset) placed like SetClipPaneRect: moved, never resized.
    void SetClipPaneRegion(Pane* pane, win32::HRGN region, bool intersect);
    // Whether the pane's frame, placed with the drawing scale only, is visible.
    bool IsRectVisible(Pane* pane);
    // The context's clipping region into the shape; without one the
    // rectangle -32768, -32768, 65535 × 65535.
    void GetClipRegion(RegionShape* region);
    bool IntersectsClip(win32::HRGN region);
    bool IsRectShapeVisible(const Shape& rect);
    bool IsDeviceRectVisible(const Shape& rect);
    bool IsBuffering() const { return hdc != attachedDc; }
    void PushDrawingFlag(uint8_t value);
    void PopDrawingFlag();
    uint8_t GetDrawingFlag() const { return drawingFlag; }

    // --- Colours ---
    uint32_t SetPenColor(int32_t index);
    uint32_t SetPenRGB(uint32_t color);
    uint32_t SetPenColorRGB(uint8_t r, uint8_t g, uint8_t b);
    uint32_t SetFillColor(int32_t index);
    uint32_t SetFillRGB(uint32_t color);
    uint32_t SetFillColorRGB(uint8_t r, uint8_t g, uint8_t b);
    bool SetBackColor(int32_t index);
    bool SetBackRGB(uint32_t color);
    bool SetBackColorRGB(uint8_t r, uint8_t g, uint8_t b);
    uint32_t SetTextColor(int32_t index);
    uint32_t SetTextRGB(uint32_t color);
    uint32_t SetTextColorRGB(uint8_t r, uint8_t g, uint8_t b);
    uint32_t SetCopyForeColor(int32_t index);
    uint32_t SetCopyForeRGB(uint32_t color);
    uint32_t SetCopyForeColorRGB(uint8_t r, uint8_t g, uint8_t b);
    uint32_t SetCopyBackColor(int32_t index);
    uint32_t SetCopyBackRGB(uint32_t color);
    uint32_t SetCopyBackColorRGB(uint8_t r, uint8_t g, uint8_t b);
    uint32_t GetPenColor() const { return penColor & 0x02FFFFFF; }
    uint32_t GetFillRGB() const { return fillColor & 0xFFFFFF; }
    uint32_t GetBackRGB() const { return backColor & 0xFFFFFF; }
    uint32_t GetCopyForeRGB() const { return copyForeColor & 0xFFFFFF; }
    uint32_t GetCopyBackRGB() const { return copyBackColor & 0xFFFFFF; }
    // The colours split into their red, green and blue bytes.
    void GetPenComponents(uint8_t* red, uint8_t* green, uint8_t* blue) const;
    void GetFillComponents(uint8_t* red, uint8_t* green, uint8_t* blue) const;
    void GetBackComponents(uint8_t* red, uint8_t* green, uint8_t* blue) const;
    void GetTextComponents(uint8_t* red, uint8_t* green, uint8_t* blue) const;

    // --- Patterns, width and modes ---
    static void GetStandardPattern(int32_t index, uint8_t pattern[8]);
    void SetPenPattern(int32_t index);
    void SetFillPattern(int32_t index);
    void SetPenPatternBits(const uint8_t pattern[8]);
    void SetFillPatternBits(const uint8_t pattern[8]);
    void GetPenPattern(uint8_t pattern[8]) const;
    void GetFillPattern(uint8_t pattern[8]) const;
    void SetPenWidth(int16_t width);
    int32_t GetPenWidth() const { return penWidth; }
    void SetPenStyle(int16_t style);
    int16_t GetPenStyle() const { return penStyle; }
    int16_t SetPenMode(int16_t mode);
    int16_t SetTextMode(int16_t mode);
    int16_t GetPenMode() const { return penMode; }
    int16_t GetTextMode() const { return textMode; }
    // The pattern controls bracket their drawing with these; the port needs
    // nothing done around it.
    void BeginPatternDrawing() {}
    void EndPatternDrawing() {}

    // --- Preparation ---
    void PreparePen(bool withNullBrush);
    void PrepareBrush(bool withNullPen);
    void PrepareBackground();
    void RestoreAfterBackground();
    void RestoreAfterPen(bool flag);
    void RestoreAfterBrush(bool flag);
    void SelectMode(int16_t mode);

    // --- Drawing ---
    int32_t DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    int32_t DrawLineBy(int32_t x, int32_t y, int32_t dx, int32_t dy);
    int32_t DrawTwoLines(int32_t x, int32_t y, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2);
    int32_t DrawTwoLinesTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
    // From (x, y) along `count` relative vectors (pairs); the first is
    // always drawn, the list ends at the first later (0, 0).
    int32_t DrawPolylineBy(int32_t x, int32_t y, const int32_t* vectors, int32_t count);
    void DrawLineShape(const LineShape& line);
    void PaintRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void DrawRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void FrameRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void EraseRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void InvertRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void PaintRectShape(const Shape& r) { PaintRect(r.x, r.y, r.width, r.height); }
    void DrawRectShape(const Shape& r) { DrawRect(r.x, r.y, r.width, r.height); }
    void FrameRectShape(const Shape& r) { FrameRect(r.x, r.y, r.width, r.height); }
    void EraseRectShape(const Shape& r) { EraseRect(r.x, r.y, r.width, r.height); }
    void InvertRectShape(const Shape& r) { InvertRect(r.x, r.y, r.width, r.height); }
    void PaintRectShapeStippled(const Shape& r);
    void PaintOval(int32_t x, int32_t y, int32_t width, int32_t height);
    void FrameOval(int32_t x, int32_t y, int32_t width, int32_t height);
    void DrawOval(const Shape& box);
    void PaintOvalShape(const Shape& box) { PaintOval(box.x, box.y, box.width, box.height); }
    void FrameOvalShape(const Shape& box) { FrameOval(box.x, box.y, box.width, box.height); }
    void EraseOvalShape(const Shape& box);
    void DrawRoundRect(const RoundRectShape& r);
    void PaintRoundRect(const RoundRectShape& r);
    void FrameRoundRect(const RoundRectShape& r);
    void EraseRoundRect(const RoundRectShape& r);
    void DrawPolygon(const PolygonShape& p);
    void PaintPolygon(const PolygonShape& p);
    void FramePolygon(const PolygonShape& p);
    void ErasePolygon(const PolygonShape& p);
    void InvertPolygon(const PolygonShape& p);
    void PaintRegion(RegionShape* region);
    void EraseRegion(RegionShape* region);
    void InvertRegion(RegionShape* region);
    void FrameRegion(RegionShape* region);
    void FrameRegionInverted(RegionShape* region);
    uint32_t SetPixel(int32_t x, int32_t y, uint32_t color);
    uint32_t GetPixel(int32_t x, int32_t y);
    void FloodFill(int32_t x, int32_t y, uint32_t color);
    // Called on the source port.
    void CopyPixels(const Shape& sourceRect, GraphicsPort* destination,
                    const Shape& destinationRect, int16_t mode);
    static uint32_t RopForMode(int16_t mode);
    // Called on the source port: copies into the pane's window, clipped to
    // the pane's visible region (nothing when that is empty).
    void CopyBitsToPane(const Shape& sourceRect, Pane* pane, const Shape& destinationRect,
                        int16_t mode);
    // A new bitmap of the same description and pixels; null for none.
    win32::HBITMAP CopyBitmap(win32::HBITMAP bitmap);
    // A monochrome bitmap of a toolbox bit map (its 1 bits black).
    static win32::HBITMAP BuildMonoBitmap(const BitMap& record);
    // A bitmap compatible with the port of a toolbox pixel map: direct
    // pixels as 24 bits, indexed ones through the map's colour table; null
    // for a form it cannot read.
    win32::HBITMAP BuildDibFromPixMap(const PixMap& map);
    // The 16 × 16 square of the grow box at (x, y) in look colour 18, with
    // the "GrowWin95" icon over it where the system has one.
    void DrawGrowBox(int32_t x, int32_t y);

    // --- Colour icons and picture shapes (GraphicsPortIcons.cpp) ---
    // Mode 0 the icon through its mask; 1 its shape in look colour 21; 2 the
    // same over a light copy one unit right and down (embossed); 3 the
    // light shape only.
    void DrawColorIcon(ColorIcon* icon, int32_t mode);
    void DrawColorIconMode1(ColorIcon* icon) { DrawColorIcon(icon, 1); }
    void DrawColorIconEmbossed(ColorIcon* icon) { DrawColorIcon(icon, 2); }
    void DrawColorIconShape(ColorIcon* icon) { DrawColorIcon(icon, 3); }
    // Plays the shape's picture (made an enhanced metafile on first draw)
    // by its display mode.
    void DrawPictureShape(PictureShape* shape);
    // The picture's and the shape's rectangles in device coordinates (the
    // extent form) for the display mode; all 0 without a picture.
    void GetPictureShapeRects(PictureShape* shape, win32::RECT* picture, win32::RECT* frame);

    // Device coordinates of a box in the edge form (right and bottom from
    // the far edge) and the extent form.
    void EdgeBox(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* l, int32_t* t,
                 int32_t* r, int32_t* b);
    void ExtentBox(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* l, int32_t* t,
                   int32_t* r, int32_t* b);

    // --- Fonts and measuring (GraphicsPortText.cpp) ---
    // Each setter marks the font dirty (7) when the value changes;
    // SetTextStyle always does.
    void SetFontName(StringObject* name);
    void GetFontName(StringObject* name);
    void SetTextSize(int16_t points);
    int16_t GetTextSize() const { return fontSize; }
    void SetBold(bool on) { SetStyleBit(1, on); }
    void SetItalic(bool on) { SetStyleBit(2, on); }
    void SetUnderline(bool on) { SetStyleBit(4, on); }
    void SetOutline(bool on) { SetStyleBit(8, on); }
    void SetShadow(bool on) { SetStyleBit(0x10, on); }
    void SetCondensed(bool on) { SetStyleBit(0x20, on); }
    void SetExtended(bool on) { SetStyleBit(0x40, on); }
    bool IsBold() const { return fontStyle & 1; }
    bool IsItalic() const { return fontStyle & 2; }
    bool IsUnderline() const { return fontStyle & 4; }
    bool IsOutline() const { return fontStyle & 8; }
    bool IsShadow() const { return fontStyle & 0x10; }
    bool IsCondensed() const { return fontStyle & 0x20; }
    bool IsExtended() const { return fontStyle & 0x40; }
    void SetTextStyle(uint8_t bits);
    uint8_t GetTextStyle() const { return fontStyle; }
    void ClearTextStyle();
    void SetTextAngle(double degrees);
    double GetTextAngle() const { return textAngle; }
    // The look's font of the role; "MS Sans Serif" 8 when it has none.
    void SetStandardFont(int32_t role);
    // Text is measured on the printer's context and advanced in fractions
    // of device pixels so that it lines up as it will print.
    void SetReferencePrinter(Printer* printer);
    void ReleaseReferencePrinter();
    // Flags 1 (find the width-cache entry), 2 (make the GDI font), 4 (read
    // the metrics); 4 implies 2 and 2 implies 1.
    void SelectFont(uint16_t flags);
    int32_t GetFontAscent();
    int32_t GetFontDescent();
    int32_t GetFontLeading();
    int32_t GetFontHeight();
    int32_t GetTextHeight();
    // Widths in port units of text of a character kind (0 Macintosh, 1 ANSI,
    // 2 UTF-16).
    double MeasureText(const void* text, int32_t count, int32_t kind);
    double GetStringWidth(StringObject* string);
    double GetCharWidth(char16_t character, int32_t kind);
    double GetCachedCharWidth(char16_t character);
    // The pen, in device units from the origin, with the fraction text left.
    void MoveTo(int32_t x, int32_t y, bool resetRemainder);
    void MoveBy(int32_t dx, int32_t dy);
    void AdvancePen(double dx);
    void GetPenPosition(int32_t* x, int32_t* y);
    void SavePenPosition();
    void RestorePenPosition();
    // Text colours and background mode on the context before text output.
    void PrepareText();
    // Text at the pen, which it advances.
    void DrawText(const void* text, int32_t count, int32_t kind);
    void DrawString(StringObject* string);
    // Text in a box: horizontal and vertical justification 0 left or top,
    // 2 right or bottom, 1 and 3 centred; cut with an ellipsis when
    // `truncate`, else wrapped at spaces.
    void DrawTextInRect(StringObject* string, int32_t horizontal, int32_t vertical, int32_t x,
                        int32_t y, int32_t width, int32_t height, bool truncate);
    void DrawTextInRectShape(StringObject* string, int32_t horizontal, int32_t vertical,
                             const Shape& rect, bool truncate);

protected:
    friend class DevicePort;
    void SetStyleBit(uint8_t bit, bool on);
    // Deletes the port's fonts (the context is being released).
    void ReleaseFonts();
    void DrawTurnedText(const std::u16string& wide, const std::string& ansi, int32_t kind);
    double FactorX() const;
    double FactorY() const;
    bool AnyScale() const { return scaled || deviceScaled; }
    win32::HPEN MakePen();
    win32::HBRUSH MakePatternBrush(const uint8_t pattern[8], uint32_t color);
    uint32_t StoredColor(uint32_t color) const;
    void ReadPaletteSize();
    void Select(win32::HGDIOBJ object, bool push);
    void DrawLineCore(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* error);
    void BoxCall(int kind, int32_t x, int32_t y, int32_t width, int32_t height, bool plusOne,
                 int32_t cw, int32_t ch);
    void PolygonCall(const PolygonShape& p);
    void DeleteIconDc();
    // A box of the pane in device coordinates (SetClipPaneRect's placement)
    // with the factors given.
    void PaneBox(Pane* pane, int32_t x, int32_t y, int32_t w, int32_t h, bool scale, double fx,
                 double fy, int32_t* l, int32_t* t, int32_t* r, int32_t* b);

public:
    win32::HDC hdc = nullptr;
    win32::HDC attachedDc = nullptr;
    int16_t appearanceIndex = -3;
    Appearance* appearance = nullptr;
    LongStack selectedObjectStack;
    ByteStack drawingFlagStack;
    LongStack originStack;
    LongStack clipStack;
    DoubleStack penPositionStack;
    DoubleStack scaleStack;
    int32_t penWidth = 1;
    uint32_t penColor = 0xFFFFFFFF;
    uint8_t penPattern[8] = {};
    uint8_t penUsesPixels = 0;
    uint8_t fillPattern[8] = {};
    uint32_t fillColor = 0xFFFFFFFF, backColor = 0xFFFFFFFF, textColor = 0xFFFFFFFF;
    uint32_t copyForeColor = 0, copyBackColor = 0xFFFFFF;
    int16_t penMode = 0;
    int16_t textMode = 0;
    int16_t penStyle = 0;
    int16_t fontSize = -1;
    uint8_t fontStyle = 0;
    uint16_t fontDirty = 7;
    float penX = 0, penY = 0, textAngle = 0, textRemainder = 0;
    uint8_t drawingFlag = 0;
    uint8_t scaled = 0;
    double scaleX = 1, scaleY = 1;
    int32_t originX = 0, originY = 0;
    uint8_t deviceScaled = 0;
    double deviceScaleX = 1, deviceScaleY = 1;
    double referenceRatioX = 1, referenceRatioY = 1;
    uint8_t penDirty = 1, brushDirty = 1, backBrushDirty = 1;
    win32::HBRUSH frameBrush = nullptr;
    uint8_t frameBrushPattern[8] = {};
    uint32_t frameBrushColor = 0xFFFFFFFF;
    win32::HBRUSH backBrush = nullptr;
    win32::HPEN ownPen = nullptr;
    win32::HBRUSH ownBrush = nullptr;
    int16_t selectedMode = 0;
    uint32_t savedTextAlign = 0;
    win32::HDC iconDc = nullptr;
    win32::HGDIOBJ savedBrush = nullptr, savedPen = nullptr, savedFont = nullptr;
    uint32_t savedTextColor = 0, savedBackColor = 0;
    char16_t fontName[64] = {};
    uint8_t fontIsTrueType = 0;
    class FontWidthCache* fontEntry = nullptr;
    void* referencePrinter = nullptr;
    win32::HDC referenceDc = nullptr;
    win32::HFONT referenceFont = nullptr;
    win32::HFONT ownFont = nullptr; // the font made for hdc, deleted when displaced

    // The pens and brushes the port made, kept while it lives so that a
    // colour or pattern coming back reuses its object (most recent last).
    // Drawing into a metafile bypasses them: there every object the port
    // selects is recorded where it is made and deleted.
    struct CachedPen {
        uint32_t color;
        uint8_t pattern[8];
        uint32_t style;
        int32_t width, osClass;
        uint8_t usesPixels;
        win32::HPEN pen;
    };
    struct CachedBrush {
        uint32_t color;
        uint8_t pattern[8];
        uint8_t deviceScaled;
        win32::HBRUSH brush;
    };
    std::vector<CachedPen> penCache;
    std::vector<CachedBrush> brushCache;
    // Cached objects that were still selected somewhere when they left the
    // cache: deleted once that is over (at the latest with the port).
    std::vector<win32::HGDIOBJ> retiredObjects;
    // Regions for SaveClip, kept after RestoreClip for the next save.
    std::vector<win32::HRGN> clipPool;
    bool CachesObjects();
    win32::HPEN CachedPenFor();
    win32::HBRUSH CachedBrushFor();
    void RetireObject(win32::HGDIOBJ object);
    void DropObjectCache();
};
