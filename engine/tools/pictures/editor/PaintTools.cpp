/*
 * Holds a selection lifted from a port or pasted from the clipboard as an object that can be
 * drawn, hit-tested, filled, stamped, undone and copied. The shared base keeps the pixels in
 * imagePort, a black-on-white shape in maskPort where one is needed, and the place on the page in
 * bounds; sourceRect is the same area measured from the image's own origin. Drawing goes from Draw
 * through DrawStamps and DrawOnce to the image or hole routine of the shape. Copying writes a PICT
 * and then a coded shape record, which ReadSelectionInfo parses and MakePastedSelection turns back
 * into a tool. Constructors can fail to get their ports, so usable has to be tested before a tool
 * is used.
 */
#include "engine/tools/pictures/editor/PaintTools.h"

#include "engine/tools/pictures/editor/PictureDocument.h"
#include "framework/foundation/Clipboard.h"
#include "framework/foundation/HandleStream.h"
#include "framework/graphics/PictPicture.h"
#include "framework/graphics/PictureShape.h"
#include "framework/graphics/PortVariants.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0;
constexpr int16_t kSolidPattern = 6;
constexpr int32_t kHandleSize = 5;
// Distance by which the hit area reaches beyond the bounds on each side, and the side of a
// corner's hit square. The drawn square, kHandleSize, is one pixel larger.
constexpr int32_t kHandleGrow = 4;

// The eight outline patterns of 'PAT#' 550 (after its 2-byte count); a
// dotted pattern when the resource is missing.
void LoadAntPatterns(uint8_t patterns[8][8]) {
    Handle list = TbxGetResource(MakeFourCharCode("PAT#"), kAntPatternsId);
    // Eight patterns of eight bytes follow the count, so anything shorter than 66 bytes would make
    // the copy read past the resource.
    if (list && TbxGetHandleSize(list) >= 2 + 64) {
        std::memcpy(patterns, TbxDeref(list) + 2, 64);
        return;
    }
    // Each row is 0xCC rotated right by (row + p) % 4 bits: 0xCC, 0x66, 0x33, 0x99. The next
    // pattern starts one step further on, so showing the patterns in turn makes the diagonal
    // stripes appear to move.
    for (int p = 0; p < 8; ++p)
        for (int row = 0; row < 8; ++row)
            patterns[p][row] = uint8_t(0xCC >> ((row + p) % 4) | 0xCC << (8 - (row + p) % 4));
}

// A one-bit image erased to white, meaning nothing is inside the shape yet; MakeMask paints the
// inside black. Null for an empty size or when the bitmap cannot be made, and otherwise the caller
// owns it.
DibSectionPort* NewMask(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* port = new DibSectionPort(width, height, 1);
    if (!port->dibSection) {
        delete port;
        return nullptr;
    }
    port->SetBackRGB(kWhite);
    port->SetFillRGB(kBlack);
    port->EraseRect(0, 0, width, height);
    return port;
}

// A picture (PICT data) drawn into a new image of its size; null when the
// data has no size or the image cannot be made.
DibSectionPort* ImageOfPicture(Handle pict, RegionShape* inside, int32_t* width, int32_t* height) {
    auto* picture = new PictPicture(pict, false);
    PictureShape shape(picture);
    *width = shape.width;
    *height = shape.height;
    DibSectionPort* image = NewPictureImage(*width, *height);
    if (!image) return nullptr;
    // The clip limits drawing to the region, so pixels outside it stay as NewPictureImage left
    // them. It is restored before the image is handed over, or later drawing into the image would
    // be cut as well.
    if (inside) {
        image->SaveClip(false);
        image->ClipToRegion(inside, false);
    }
    DrawPictThroughWorld(pict, image, *width, *height);
    if (inside) image->RestoreClip();
    return image;
}

} // namespace

// --- TextToolSettings ---

TextToolSettings::TextToolSettings() : text(new MacHandleString()) { fontName.SetFromAnsiText("System"); }

TextToolSettings::~TextToolSettings() { delete text; }

// The clip keeps long text from spilling outside rect. The port's earlier text style is not saved:
// it is cleared at the end, and the text colour becomes the pen colour.
void TextToolSettings::Draw(GraphicsPort* port, const Shape& rect) {
    port->SetFontName(&fontName);
    port->SetBold(bold);
    port->SetItalic(italic);
    port->SetUnderline(underline);
    port->SetOutline(outline);
    port->SetShadow(shadow);
    port->SetCondensed(condensed);
    port->SetExtended(extended);
    port->SetTextSize(fontSize);
    port->SetTextRGB(uint32_t(textColor));
    port->SaveClip(false);
    port->SetClipRectShape(rect, true);
    port->DrawTextInRectShape(text, justification, 0, rect, false);
    port->RestoreClip();
    port->ClearTextStyle();
    port->SetTextRGB(port->GetPenColor());
}

// --- PaintTool ---

PaintTool::PaintTool(GraphicsPort*, const Shape& rect, bool withMask, bool withImage)
    : bounds(rect), sourceRect(0, 0, rect.width, rect.height), previousBounds(rect) {
    LoadAntPatterns(antPatterns);
    if (withImage) {
        imagePort = NewPictureImage(rect.width, rect.height);
        // One failed port makes the tool unusable for good, whatever the other one does. The oval,
        // polygon and region constructors stop on this flag before they touch the ports.
        usable = usable && imagePort;
    }
    if (withMask) {
        maskPort = NewMask(rect.width, rect.height);
        usable = usable && maskPort;
    }
}

PaintTool::~PaintTool() {
    delete imagePort;
    delete maskPort;
    for (PaintToolStamp* stamp : stamps)
        delete stamp;
}

void PaintTool::DrawOnce(GraphicsPort* port) {
    if (clearMode)
        PunchHole(port);
    else
        DrawImage(port);
}

// Stamps go down first so that the current selection lies on top of them, with outline and handles
// last. Each call with the outline shown also moves the pattern on, so a redraw counts as an
// animation step.
void PaintTool::Draw(GraphicsPort* port) {
    if (!port) return;
    DrawStamps(port, false);
    DrawOnce(port);
    if (showOutline) {
        port->SetPenPatternBits(antPatterns[antPhase]);
        DrawOutline(port);
        port->SetPenPattern(kSolidPattern);
        AdvancePhase();
        if (showHandles) DrawHandles(port);
    }
}

void PaintTool::PunchHole(GraphicsPort* port) {
    if (maskPort) maskPort->CopyPixels(sourceRect, port, bounds, 5);
}

// Both copies use the same source and destination, so mask and image stay aligned and scale
// together when bounds differs in size from sourceRect. The mask has to go first, since it
// prepares the pixels that the image copy combines with.
void PaintTool::DrawMasked(GraphicsPort* port) {
    if (!maskPort || !imagePort) return;
    maskPort->CopyPixels(sourceRect, port, bounds, 5);
    imagePort->CopyPixels(sourceRect, port, bounds, 9);
}

void PaintTool::Fill(uint32_t newFillColor, uint32_t, int16_t) {
    previousFilled = filled;
    previousFillColor = fillColor;
    // Tells Undo which pair of values to exchange. Only the latest kind of change is remembered,
    // so an earlier move or clear can no longer be undone after a fill.
    undoState = 3;
    filled = 1;
    fillColor = newFillColor;
}

// Returns -1 only in state 0, where the selection is redrawn without outline or fill; in the other
// states it returns 0 and leaves the drawing to the caller. States 2 and 3 swap values, so a
// second call brings the change back. State 5 takes off one stamp per call, newest first.
int32_t PaintTool::Undo(GraphicsPort* port) {
    switch (undoState) {
    case 0:
        showOutline = 0;
        filled = 0;
        Draw(port);
        return -1;
    case 2: std::swap(bounds, previousBounds); break;
    case 3:
        std::swap(filled, previousFilled);
        std::swap(fillColor, previousFillColor);
        break;
    case 4: clearMode = previousClearMode; break;
    case 5:
        if (!stamps.empty()) {
            delete stamps.back();
            stamps.pop_back();
        }
        break;
    default: break;
    }
    return 0;
}

void PaintTool::AddStamp() {
    // A stamp with the same bounds is not added twice, even if its clear mode differs. In that
    // case undoState also stays as it was, so Undo does not remove an older stamp for it.
    for (PaintToolStamp* stamp : stamps)
        if (stamp->bounds.Equals(bounds)) return;
    stamps.push_back(new PaintToolStamp(bounds, clearMode));
    undoState = 5;
}

void PaintTool::DrawStamps(GraphicsPort* port, bool forget) {
    // DrawOnce reads bounds and clearMode from the tool, so each stamp's values are put there for
    // its turn and the tool's own are put back afterwards. The image is shared by all stamps; only
    // place, size and clear mode are kept per stamp.
    const RectShape own = bounds;
    const int16_t ownClear = clearMode;
    for (PaintToolStamp* stamp : stamps) {
        bounds = stamp->bounds;
        clearMode = stamp->clearMode;
        DrawOnce(port);
    }
    bounds = own;
    clearMode = ownClear;
    if (!forget) return;
    for (PaintToolStamp* stamp : stamps)
        delete stamp;
    stamps.clear();
}

// Gives 0 outside, 1 inside the shape and 6 to 9 on a corner, clockwise from the top left. Corners
// are tested before the shape because they lie outside bounds, where ContainsPoint would refuse
// them.
int32_t PaintTool::HitTest(int32_t x, int32_t y) {
    if (!showHandles) return ContainsPoint(x, y) ? 1 : 0;
    RectShape grown = bounds;
    grown.Inset(-kHandleGrow, -kHandleGrow);
    if (!grown.ContainsPoint(x, y)) return 0;
    // For bounds at (10, 10) of 20 by 20, grown is at (6, 6) of 28 by 28, and r and b are 6 + 28 -
    // 4 = 30. These are the same corner origins DrawHandles uses, so the two have to change
    // together.
    const int32_t l = grown.x, t = grown.y, r = grown.x + grown.width - kHandleGrow, b = grown.y + grown.height - kHandleGrow;
    const struct {
        int32_t x, y, handle;
    } corners[] = {{l, t, 6}, {r, t, 7}, {l, b, 9}, {r, b, 8}};
    for (const auto& c : corners)
        if (RectShape(c.x, c.y, kHandleGrow, kHandleGrow).ContainsPoint(x, y)) return c.handle;
    return ContainsPoint(x, y) ? 1 : 0;
}

void PaintTool::SetClearMode(bool flag) {
    previousClearMode = clearMode;
    undoState = 4;
    clearMode = flag ? 1 : 0;
}

// Redraws just the outline in the next pattern, without the image or stamps, so it can run
// repeatedly at little cost. The solid pattern is put back because the port is shared with other
// drawing.
void PaintTool::AnimateOutline(GraphicsPort* port) {
    if (!port) return;
    port->SetPenPatternBits(antPatterns[antPhase]);
    DrawOutline(port);
    port->SetPenPattern(kSolidPattern);
    AdvancePhase();
}

void PaintTool::DrawHandles(GraphicsPort* port) {
    const int32_t l = bounds.x, t = bounds.y, w = bounds.width, h = bounds.height;
    const int32_t places[4][2] = {{l - 4, t - 4}, {l - 4, t + h}, {l + w, t - 4}, {l + w, t + h}};
    for (const auto& p : places) {
        port->EraseRect(p[0], p[1], kHandleSize, kHandleSize);
        port->FrameRect(p[0], p[1], kHandleSize, kHandleSize);
    }
}

bool PaintTool::MaskAt(int32_t x, int32_t y) {
    if (!maskPort || bounds.width <= 0 || bounds.height <= 0) return false;
    // Scales the page position to the mask, which keeps its first size when the selection is
    // resized. With bounds at x 20 and 100 wide over a mask 50 wide, x 60 gives 40 * 50 / 100 =
    // 20. The product is formed in 64 bits so that it cannot overflow.
    const int32_t mx = int32_t(int64_t(x - bounds.x) * sourceRect.width / bounds.width);
    const int32_t my = int32_t(int64_t(y - bounds.y) * sourceRect.height / bounds.height);
    return (maskPort->GetPixel(mx, my) & 0xFFFFFF) == kBlack;
}

// Writes the four-byte shape code followed by extra, the layout ReadSelectionInfo expects. It adds
// to the clipboard without clearing it, so it can follow the picture.
bool PaintTool::WriteShapeInfo(FourCharCode code, const std::vector<uint8_t>& extra) {
    Handle data = 0;
    bool written = false;
    {
        // A stream made without a byte order writes the least significant
        // byte first.
        HandleStream stream(&data);
        if (stream.OpenForWriting() == 0) {
            stream.WriteLong(int32_t(code));
            if (!extra.empty()) stream.WriteBytes(extra.data(), int32_t(extra.size()));
            written = stream.CloseAfterWriting(true) == 0;
        }
    }
    // The stream has been closed and destroyed by now, so the handle holds the complete record. It
    // is freed below whether or not the clipboard accepted it.
    if (written) written = WriteClipboardOfType(kSelectionInfoType, TbxDeref(data), TbxGetHandleSize(data));
    if (data) TbxDisposeHandle(data);
    return written;
}

bool PaintTool::PutShapeOnClipboard() { return WriteShapeInfo(kRectShapeCode, {}); }

bool PaintTool::CopyToClipboard() {
    if (!imagePort) return false;
    // Clearing has to come before both writes, or it would remove the picture or the shape record.
    // A tool without an image returns earlier and leaves the clipboard alone.
    ClearClipboard();
    Handle pict = imagePort->MakePictData();
    if (!pict) return false;
    const bool copied = WriteClipboardOfType(kClipboardPicture, TbxDeref(pict), TbxGetHandleSize(pict));
    TbxDisposeHandle(pict);
    return copied && PutShapeOnClipboard();
}

// --- Rectangles ---

RectPaintTool::RectPaintTool(GraphicsPort* port, const Shape& rect) : PaintTool(port, rect, false, true) {
    if (imagePort && port) port->CopyPixels(rect, imagePort, sourceRect, 0);
}

RectPaintTool::RectPaintTool(Handle pict) : PaintTool(nullptr, RectShape(0, 0, 0, 0), false, false) {
    int32_t w = 0, h = 0;
    imagePort = ImageOfPicture(pict, nullptr, &w, &h);
    // The base was built with an empty rectangle because the size is known only once the picture
    // has been drawn. All three rectangles start at the origin; placing the selection is left to
    // the caller.
    bounds = sourceRect = previousBounds = RectShape(0, 0, w, h);
    usable = imagePort != nullptr;
    // Undo has nothing to take back in state 1, and PunchHole erases nothing in it, so a pasted
    // rectangle does not blank the page beneath it.
    undoState = 1;
}

void RectPaintTool::DrawImage(GraphicsPort* port) {
    if (filled) {
        // The fill replaces the image on screen but leaves imagePort untouched, so undoing the
        // fill shows the old pixels again.
        const uint32_t kept = port->GetFillRGB();
        port->SetFillRGB(fillColor);
        port->PaintRectShape(bounds);
        port->SetFillRGB(kept);
        return;
    }
    if (imagePort) imagePort->CopyPixels(sourceRect, port, bounds, 0);
}

void RectPaintTool::DrawOutline(GraphicsPort* port) { port->FrameRectShape(bounds); }

void RectPaintTool::PunchHole(GraphicsPort* port) {
    if (undoState == 0) port->EraseRectShape(bounds);
}

bool RectPaintTool::ContainsPoint(int32_t x, int32_t y) { return bounds.ContainsPoint(x, y); }

// --- Ovals ---

void OvalPaintTool::MakeMask() {
    if (!maskPort) return;
    maskPort->SetFillRGB(kBlack);
    maskPort->PaintOval(0, 0, sourceRect.width, sourceRect.height);
}

OvalPaintTool::OvalPaintTool(GraphicsPort* port, const Shape& rect) : PaintTool(port, rect, true, true) {
    if (!usable) return;
    port->CopyPixels(rect, imagePort, sourceRect, 0);
    // The mask has to be painted before the next copy uses it; while it is still all white it
    // describes no oval.
    MakeMask();
    // White around the oval.
    maskPort->CopyPixels(sourceRect, imagePort, sourceRect, 1);
}

OvalPaintTool::OvalPaintTool(Handle pict) : PaintTool(nullptr, RectShape(0, 0, 0, 0), false, false) {
    int32_t w = 0, h = 0;
    imagePort = ImageOfPicture(pict, nullptr, &w, &h);
    bounds = sourceRect = previousBounds = RectShape(0, 0, w, h);
    maskPort = NewMask(w, h);
    usable = imagePort && maskPort;
    // MakeMask takes the oval's size from sourceRect, so this has to follow the assignment above.
    // It does nothing when the mask could not be made.
    MakeMask();
    undoState = 1;
}

void OvalPaintTool::DrawOutline(GraphicsPort* port) { port->FrameOvalShape(bounds); }

bool OvalPaintTool::ContainsPoint(int32_t x, int32_t y) { return bounds.ContainsPoint(x, y) && MaskAt(x, y); }

bool OvalPaintTool::PutShapeOnClipboard() { return WriteShapeInfo(kOvalShapeCode, {}); }

// --- Text boxes ---

TextPaintTool::TextPaintTool(GraphicsPort* port, const Shape& rect)
    : PaintTool(port, rect, false, false), settings(new TextToolSettings()) {
    kindTag = kTextSelectionTag;
}

TextPaintTool::~TextPaintTool() { delete settings; }

void TextPaintTool::DrawImage(GraphicsPort* port) { settings->Draw(port, bounds); }

void TextPaintTool::DrawOutline(GraphicsPort* port) { port->FrameRectShape(bounds); }

bool TextPaintTool::ContainsPoint(int32_t x, int32_t y) { return bounds.ContainsPoint(x, y); }

// --- Polygons ---

void PolygonPaintTool::MakeMask() {
    if (!maskPort || !polygon) return;
    maskPort->SetFillRGB(kBlack);
    maskPort->PaintPolygon(*polygon);
}

PolygonPaintTool::PolygonPaintTool(GraphicsPort* port, const Shape& rect, const PolygonShape& shape)
    : PaintTool(port, rect, true, true), polygon(new PolygonShape()) {
    for (int32_t i = 0; i < shape.GetCount(); ++i) {
        const win32::POINT p = shape.GetPoint(i);
        polygon->AddPoint(p.x, p.y);
    }
    // Points are kept relative to the image's corner, which is where MakeMask paints them. Without
    // this the shape would land at its page position, partly or wholly off the mask.
    polygon->MoveTo(0, 0);
    if (!usable) return;
    port->CopyPixels(rect, imagePort, sourceRect, 0);
    MakeMask();
    maskPort->CopyPixels(sourceRect, imagePort, sourceRect, 1);
}

PolygonPaintTool::PolygonPaintTool(Handle pict, const PolygonShape& shape)
    : PaintTool(nullptr, RectShape(0, 0, 0, 0), false, false), polygon(new PolygonShape()) {
    for (int32_t i = 0; i < shape.GetCount(); ++i) {
        const win32::POINT p = shape.GetPoint(i);
        polygon->AddPoint(p.x, p.y);
    }
    polygon->MoveTo(0, 0);
    int32_t w = 0, h = 0;
    imagePort = ImageOfPicture(pict, nullptr, &w, &h);
    bounds = sourceRect = previousBounds = RectShape(0, 0, w, h);
    maskPort = NewMask(w, h);
    usable = imagePort && maskPort;
    MakeMask();
    undoState = 1;
}

PolygonPaintTool::~PolygonPaintTool() { delete polygon; }

void PolygonPaintTool::DrawOutline(GraphicsPort* port) {
    // The polygon is moved to the page only for this drawing and then returned to the origin,
    // where the mask and the clipboard record expect it.
    polygon->MoveTo(bounds.x, bounds.y);
    port->FramePolygon(*polygon);
    polygon->MoveTo(0, 0);
}

bool PolygonPaintTool::ContainsPoint(int32_t x, int32_t y) { return bounds.ContainsPoint(x, y) && MaskAt(x, y); }

bool PolygonPaintTool::PutShapeOnClipboard() {
    Handle data = 0;
    std::vector<uint8_t> extra;
    {
        HandleStream stream(&data);
        if (stream.OpenForWriting() == 0) {
            polygon->WriteToStream(&stream);
            if (stream.CloseAfterWriting(true) == 0 && data) {
                const auto* p = reinterpret_cast<const uint8_t*>(TbxDeref(data));
                // The bytes are copied out because the handle is freed before WriteShapeInfo runs.
                // If streaming fails, extra stays empty and the method returns false without
                // writing a record.
                extra.assign(p, p + TbxGetHandleSize(data));
            }
        }
    }
    if (data) TbxDisposeHandle(data);
    return !extra.empty() && WriteShapeInfo(kPolygonShapeCode, extra);
}

// --- Regions ---

RegionPaintTool::RegionPaintTool(GraphicsPort* port, const Shape& rect, const RegionShape& area)
    : PaintTool(port, rect, false, true), region(new RegionShape(area)) {
    // Makes the region relative to the lifted rectangle: a region at x 30 in a rectangle at x 20
    // is kept at x 10. RegionAtBounds adds the current bounds back.
    region->MoveTo(region->x - rect.x, region->y - rect.y);
    if (!usable) return;
    imagePort->SaveClip(false);
    imagePort->ClipToRegion(region, false);
    port->CopyPixels(rect, imagePort, sourceRect, 0);
    imagePort->RestoreClip();
}

RegionPaintTool::RegionPaintTool(Handle pict, const RegionShape& area)
    : PaintTool(nullptr, RectShape(0, 0, 0, 0), false, false), region(new RegionShape(area)) {
    int32_t w = 0, h = 0;
    imagePort = ImageOfPicture(pict, region, &w, &h);
    bounds = sourceRect = previousBounds = RectShape(0, 0, w, h);
    usable = imagePort != nullptr;
    undoState = 1;
}

RegionPaintTool::~RegionPaintTool() { delete region; }

// Returns a fresh copy at the page position, which the caller deletes. The stored region is never
// moved here, so hit tests and clipboard data keep their relative coordinates.
RegionShape* RegionPaintTool::RegionAtBounds() {
    auto* moved = new RegionShape(*region);
    moved->MoveTo(region->x + bounds.x, region->y + bounds.y);
    return moved;
}

void RegionPaintTool::DrawImage(GraphicsPort* port) {
    if (!imagePort) return;
    RegionShape* at = RegionAtBounds();
    port->SaveClip(false);
    // The region does the work of a mask here: the whole rectangle is copied, but only pixels
    // inside the region reach the port.
    port->ClipToRegion(at, true);
    imagePort->CopyPixels(sourceRect, port, bounds, 0);
    port->RestoreClip();
    delete at;
}

void RegionPaintTool::DrawOutline(GraphicsPort* port) {
    RegionShape* at = RegionAtBounds();
    port->FrameRegion(at);
    delete at;
}

void RegionPaintTool::PunchHole(GraphicsPort* port) {
    RegionShape* at = RegionAtBounds();
    port->EraseRegion(at);
    delete at;
}

bool RegionPaintTool::ContainsPoint(int32_t x, int32_t y) {
    return bounds.ContainsPoint(x, y) && region->ContainsPoint(x - bounds.x, y - bounds.y);
}

bool RegionPaintTool::PutShapeOnClipboard() {
    Handle data = region->ExportData();
    if (!data) return false;
    const int32_t n = TbxGetHandleSize(data);
    // Four bytes of length, then the exported region. The reader needs the length to check that
    // the data was not cut short.
    std::vector<uint8_t> extra(4 + size_t(n));
    std::memcpy(extra.data(), &n, 4); // least significant byte first, as the stream writes it
    std::memcpy(extra.data() + 4, TbxDeref(data), size_t(n));
    TbxDisposeHandle(data);
    return WriteShapeInfo(kRegionShapeCode, extra);
}

// --- Brush lines ---

void DrawBrushLine(GraphicsPort* port, int32_t size, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!port || size <= 0) return;
    // An odd size centres on the point, size 5 covering x - 2 to x + 2; an even size leans left
    // and up, size 4 covering x - 2 to x + 1.
    const int32_t half = size / 2;
    auto square = [&](int32_t x, int32_t y) { port->PaintRect(x - half, y - half, size, size); };
    square(x1, y1);
    const int32_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int32_t sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    const int32_t longer = std::max(dx, dy), shorter = std::min(dx, dy);
    // Whole-number line stepping: one pixel along the longer axis each time, and one along the
    // shorter when error reaches longer. From (0, 0) to (4, 2) error starts at 2 and the squares
    // fall on (1, 1), (2, 1), (3, 2) and (4, 2). The last one always lands on the end point, and a
    // line of no length leaves just the first square.
    int32_t error = longer / 2, x = x1, y = y1;
    for (int32_t step = 0; step < longer; ++step) {
        error += shorter;
        if (dx >= dy) {
            x += sx;
            if (error >= longer) error -= longer, y += sy;
        } else {
            y += sy;
            if (error >= longer) error -= longer, x += sx;
        }
        square(x, y);
    }
}

// --- Pasting ---

namespace {

uint32_t Little32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
int16_t Little16(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

} // namespace

// Missing, short or damaged data gives the default info, the same answer as the rectangle code,
// while a code it does not know gives Unknown. The kind is set only after the lengths have been
// checked, so a polygon or region result always has its data.
SelectionInfo ReadSelectionInfo(const uint8_t* data, int32_t size) {
    SelectionInfo info;
    if (!data || size < 4) return info;
    switch (Little32(data)) {
    case kRectShapeCode: return info;
    case kOvalShapeCode: info.kind = SelectionInfo::Oval; return info;
    case kPolygonShapeCode: {
        // 'POLY', then the polygon: 'POLY', its count and the points.
        if (size < 10 || Little32(data + 4) != kPolygonShapeCode) return info;
        const int16_t count = Little16(data + 8);
        // Each point is two 32-bit values, so a triangle needs 10 + 3 * 8 = 34 bytes. This check
        // keeps the loop below inside the data.
        if (count < 3 || 10 + int64_t(count) * 8 > size) return info;
        for (int32_t i = 0; i < count * 2; ++i)
            info.points.push_back(int32_t(Little32(data + 10 + 4 * i)));
        info.kind = SelectionInfo::Polygon;
        return info;
    }
    case kRegionShapeCode: {
        if (size < 8) return info;
        const int32_t length = int32_t(Little32(data + 4));
        // The sum is made in 64 bits because a length near the 32-bit limit would wrap round and
        // pass the test.
        if (length <= 0 || 8 + int64_t(length) > size) return info;
        info.region.assign(data + 8, data + 8 + length);
        info.kind = SelectionInfo::Region;
        return info;
    }
    default: info.kind = SelectionInfo::Unknown; return info;
    }
}

PaintTool* MakePastedSelection(Handle pict, const uint8_t* data, int32_t size, int16_t* tool) {
    SelectionInfo info = data ? ReadSelectionInfo(data, size) : SelectionInfo{};
    PaintTool* made = nullptr;
    int16_t chosen = 11;
    switch (info.kind) {
    // An unknown shape code pastes nothing, unlike absent or damaged data, which falls back to the
    // default kind.
    case SelectionInfo::Unknown: return nullptr;
    case SelectionInfo::Oval:
        made = new OvalPaintTool(pict);
        chosen = 12;
        break;
    case SelectionInfo::Polygon: {
        PolygonShape polygon;
        for (size_t i = 0; i + 1 < info.points.size(); i += 2)
            polygon.AddPoint(info.points[i], info.points[i + 1]);
        made = new PolygonPaintTool(pict, polygon);
        chosen = 13;
        break;
    }
    case SelectionInfo::Region: {
        Handle bytes = TbxNewHandle(int32_t(info.region.size()));
        RegionShape area;
        if (bytes) {
            std::memcpy(TbxDeref(bytes), info.region.data(), info.region.size());
            area.ImportData(bytes);
            TbxDisposeHandle(bytes);
        }
        // Data that is not a region leaves it empty: a rectangle is pasted.
        if (!area.IsEmptyBox()) {
            made = new RegionPaintTool(pict, area);
            chosen = 13;
        }
        break;
    }
    default: break;
    }
    if (!made) made = new RectPaintTool(pict);
    // A picture that gives no image ends here with null, without a second try as a rectangle. The
    // tool number is stored only after this test, so a failed paste leaves the caller's value
    // alone; on success the caller owns the result.
    if (!made->IsUsable()) {
        delete made;
        return nullptr;
    }
    if (tool) *tool = chosen;
    return made;
}
