// The picture player: the one walk over a picture's opcodes, played onto a
// target (PictureTargets.h): the current port for TbxDrawPicture, a PDF
// page for the print manager.
//
// The walk reads through one bounded cursor over the locked handle: a read
// past the end fails the cursor and ends the picture, so a damaged picture
// draws what came before the damage and nothing else. Coordinates map from
// the frame onto the destination by the ratio of their sizes; pen sizes, oval
// sizes and text sizes scale with them.
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/PictureTargets.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Startup.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

int32_t PictFixedDataLength(uint16_t op) {
    if (op >= 0x8000 && op <= 0x80FF) return 0;
    if (op >= 0x0100 && op <= 0x01FF) return 2;
    if (op == 0x0200) return 4;
    if (op == 0x02FF) return 2;
    if (op >= 0x0300 && op <= 0x0BFF) return 22;
    if (op >= 0x0C00 && op <= 0x7EFF) return 24;
    if (op >= 0x7F00 && op <= 0x7FFF) return 254;
    if (op > 0x00FF) return -1;
    switch (op) {
    case 0x0000: return 0;
    case 0x0003: case 0x0004: case 0x0005: case 0x0008: case 0x000D: case 0x0011:
    case 0x0015: case 0x0016: case 0x0023: case 0x00A0: return 2;
    case 0x0006: case 0x0007: case 0x000B: case 0x000C: case 0x000E: case 0x000F:
    case 0x0021: return 4;
    case 0x001A: case 0x001B: case 0x001D: case 0x001F: case 0x0022: return 6;
    case 0x0002: case 0x0009: case 0x000A: case 0x0010: case 0x0020: case 0x002E: return 8;
    case 0x002D: return 10;
    case 0x0017: case 0x0018: case 0x0019: case 0x001C: case 0x001E: return 0;
    default: break;
    }
    if (op >= 0x0068 && op <= 0x006F) return 4;
    // Rectangles, rounded rectangles and ovals take a rectangle; their
    // same-shape forms and those of polygons and regions take nothing.
    if ((op >= 0x0030 && op <= 0x0037) || (op >= 0x0040 && op <= 0x0047) || (op >= 0x0050 && op <= 0x0057))
        return 8;
    if ((op >= 0x0038 && op <= 0x003F) || (op >= 0x0048 && op <= 0x004F) || (op >= 0x0058 && op <= 0x005F) ||
        (op >= 0x0078 && op <= 0x007F) || (op >= 0x0088 && op <= 0x008F))
        return 0;
    if (op >= 0x0060 && op <= 0x0067) return 12;
    if (op >= 0x00B0 && op <= 0x00CF) return 0;
    return -1;
}

void TbxUnpackBits(Ptr* source, Ptr* destination, int16_t destinationBytes) {
    if (destinationBytes <= 0) return;
    int32_t used = 0;
    // The caller vouches for the source: it is read as far as the rows need.
    UnpackBits(reinterpret_cast<const uint8_t*>(*source), INT32_MAX, reinterpret_cast<uint8_t*>(*destination),
               destinationBytes, &used);
    *source += used;
    *destination += destinationBytes;
}

namespace {

// A bounded big-endian reader over the picture's bytes.
struct Cursor {
    const uint8_t* data;
    int32_t size;
    int32_t at;
    bool ok = true;

    bool Has(int64_t n) {
        if (!ok || n < 0 || at + n > size) ok = false;
        return ok;
    }
    uint8_t U8() { return Has(1) ? data[at++] : 0; }
    uint16_t U16() {
        if (!Has(2)) return 0;
        uint16_t v = uint16_t(data[at] << 8 | data[at + 1]);
        at += 2;
        return v;
    }
    int16_t S16() { return int16_t(U16()); }
    int32_t S32() {
        uint32_t high = U16();
        return int32_t(high << 16 | U16());
    }
    void Skip(int64_t n) {
        if (Has(n)) at += int32_t(n);
    }
    Rect ReadRect() {
        Rect r;
        r.top = S16(), r.left = S16(), r.bottom = S16(), r.right = S16();
        return r;
    }
    Point ReadPoint() {
        Point p;
        p.v = S16(), p.h = S16();
        return p;
    }
    const uint8_t* Bytes(int64_t n) {
        if (!Has(n)) return nullptr;
        const uint8_t* p = data + at;
        at += int32_t(n);
        return p;
    }
};

int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

// The picture being played, for the image hook's reader.
struct Player;
Player* gPlaying = nullptr;

// The current port as a target: its drawing calls. The port's pen, text
// and clip are saved before the picture first changes them and put back by
// Finish; a picture that changes nothing leaves no trace.
class PortTarget : public PictureTarget {
public:
    explicit PortTarget(GrafPtr port) : port_(port) {}

    void PenSize(int16_t width, int16_t height) override {
        TouchPen();
        TbxPenSize(width, height);
    }
    void PenMode(int16_t mode) override {
        TouchPen();
        TbxPenMode(mode);
    }
    void PenPattern(const Pattern& pattern) override {
        TouchPen();
        TbxPenPat(&pattern);
    }
    void BackPattern(const Pattern& pattern) override { TbxBackPat(&pattern); }
    void ForeColor(const RGBColor& color) override { TbxRGBForeColor(&color); }
    void BackColor(const RGBColor& color) override { TbxRGBBackColor(&color); }
    void TextFont(int16_t font) override {
        TouchText();
        TbxTextFont(font);
    }
    void TextFace(int16_t face) override {
        TouchText();
        TbxTextFace(face);
    }
    void TextSize(int16_t size) override {
        TouchText();
        TbxTextSize(size);
    }
    void TextMode(int16_t mode) override {
        TouchText();
        TbxTextMode(mode);
    }
    void ClipRegion(Handle region) override {
        // The picture's clip lies within the port's own.
        if (!TouchClip() || !TbxDeref(originalClip_)) return;
        Rect outer = (*TbxDerefAs<::Region>(originalClip_)).rgnBBox;
        Rect inner = (*TbxDerefAs<::Region>(region)).rgnBBox;
        Rect both;
        TbxSectRect(&outer, &inner, &both);
        if ((*TbxDerefAs<::Region>(region)).rgnSize <= 10 && (*TbxDerefAs<::Region>(originalClip_)).rgnSize <= 10) {
            TbxClipRect(&both);
            return;
        }
        // A shaped clip keeps to the port's own shape too.
        Handle shared = TbxNewRgn();
        if (!shared) return;
        TbxSectRgn(region, originalClip_, shared);
        TbxSetClip(shared);
        TbxDisposeRgn(shared);
    }
    void Line(Point from, Point to) override {
        TouchPen();
        TbxMoveTo(from.h, from.v);
        TbxLineTo(to.h, to.v);
    }
    void Shape(uint16_t kind, int verb, const Rect& rect, const Pattern* fill, int16_t a, int16_t b) override;
    void Poly(int verb, const Point* points, int16_t n, const Pattern* fill) override {
        TouchPen();
        switch (verb) {
        case 0: TbxFramePoly(points, n); break;
        case 1: TbxPaintPoly(points, n); break;
        case 2: TbxErasePoly(points, n); break;
        case 3: TbxInvertPoly(points, n); break;
        default: TbxFillPoly(points, n, fill); break;
        }
    }
    void Region(int verb, Handle region, const Pattern* fill) override {
        TouchPen();
        switch (verb) {
        case 0: TbxFrameRgn(region); break;
        case 1: TbxPaintRgn(region); break;
        case 2: TbxEraseRgn(region); break;
        case 3: TbxInvertRgn(region); break;
        default: TbxFillRgn(region, fill); break;
        }
    }
    void Text(Point at, const uint8_t* bytes, int16_t count) override {
        TouchPen();
        TbxMoveTo(at.h, at.v);
        TbxDrawText(bytes, 0, count);
    }
    void Bits(const BitMap* source, const Rect& sourceRect, const Rect& destinationRect, int16_t mode,
              Handle maskRegion) override {
        TbxCopyBits(source, &port_->portBits, &sourceRect, &destinationRect, mode, maskRegion);
    }
    uint32_t* DirectPixels(const Rect& destinationRect, int32_t width, int32_t height, int32_t* stride) override {
        return TbxDirectCopyPixels(destinationRect, width, height, stride);
    }
    // The port's comment procedure meets the picture's comments; without
    // one they go on into a picture the port records.
    void Comment(int16_t kind, int16_t size, Handle data) override {
        QDProcs* procs = TbxGetPortGrafProcs(port_);
        if (procs && procs->commentProc) reinterpret_cast<CommentProc>(procs->commentProc)(kind, size, data);
        else TbxPicComment(kind, size, data);
    }
    GrafPtr ImagePort() override { return port_; }

    // Puts back what the picture changed.
    void Finish() {
        if (originalClip_) {
            TbxSetClip(originalClip_);
            TbxDisposeRgn(originalClip_);
            originalClip_ = 0;
        }
        if (penTouched_) {
            TbxPenNormal();
            TbxMoveTo(savedPen_.h, savedPen_.v);
        }
        if (textTouched_) {
            TbxTextFont(savedFont_);
            TbxTextSize(savedSize_);
            TbxTextFace(savedFace_);
            TbxTextMode(savedMode_);
        }
    }

private:
    // Drawing starts from the normal pen, wherever the caller's pen was.
    void TouchPen() {
        if (penTouched_) return;
        penTouched_ = true;
        TbxGetPen(&savedPen_);
        TbxPenNormal();
    }
    void TouchText() {
        if (textTouched_) return;
        textTouched_ = true;
        savedFont_ = port_->txFont, savedSize_ = port_->txSize, savedFace_ = port_->txFace;
        PortTextTarget target;
        if (TbxPortTextTarget(target)) savedMode_ = *target.textMode;
    }
    // False for a port without a clip region of its own: the picture's clip
    // is then not applied.
    bool TouchClip() {
        if (originalClip_) return true;
        if (!port_->clipRgn) return false;
        originalClip_ = TbxNewRgn();
        if (originalClip_) TbxGetClip(originalClip_);
        return originalClip_ != 0;
    }

    GrafPtr port_;
    bool penTouched_ = false;
    Point savedPen_{0, 0};
    bool textTouched_ = false;
    int16_t savedFont_ = 0, savedSize_ = 0, savedFace_ = 0, savedMode_ = 1;
    Handle originalClip_ = 0;
};

void PortTarget::Shape(uint16_t kind, int verb, const Rect& rect, const Pattern* fill, int16_t a, int16_t b) {
    TouchPen();
    const Rect* r = &rect;
    switch (kind) {
    case 0x0030:
        switch (verb) {
        case 0: TbxFrameRect(r); break;
        case 1: TbxPaintRect(r); break;
        case 2: TbxEraseRect(r); break;
        case 3: TbxInvertRect(r); break;
        default: TbxFillRect(r, fill); break;
        }
        return;
    case 0x0040:
        switch (verb) {
        case 0: TbxFrameRoundRect(r, a, b); break;
        case 1: TbxPaintRoundRect(r, a, b); break;
        case 2: TbxEraseRoundRect(r, a, b); break;
        case 3: TbxInvertRoundRect(r, a, b); break;
        default: TbxFillRoundRect(r, a, b, fill); break;
        }
        return;
    case 0x0050:
        switch (verb) {
        case 0: TbxFrameOval(r); break;
        case 1: TbxPaintOval(r); break;
        case 2: TbxEraseOval(r); break;
        case 3: TbxInvertOval(r); break;
        default: TbxFillOval(r, fill); break;
        }
        return;
    default:
        switch (verb) {
        case 0: TbxFrameArc(r, a, b); break;
        case 1: TbxPaintArc(r, a, b); break;
        case 2: TbxEraseArc(r, a, b); break;
        case 3: TbxInvertArc(r, a, b); break;
        default: TbxFillArc(r, a, b, fill); break;
        }
        return;
    }
}

struct Player {
    Player(const uint8_t* data, int32_t size, const Rect& frame, const Rect& destination, PictureTarget& target)
        : target(target), in{data, size, 10}, frame(frame), destination(destination), frameWidth(frame.right - frame.left),
          frameHeight(frame.bottom - frame.top), destinationWidth(destination.right - destination.left),
          destinationHeight(destination.bottom - destination.top) {}

    PictureTarget& target;
    Cursor in;
    bool version2 = false;
    Rect frame;
    Rect destination;
    // The frame's size, never 0.
    int32_t frameWidth, frameHeight, destinationWidth, destinationHeight;
    Point pen{0, 0};      // in picture coordinates
    Point textAt{0, 0};   // the text origin, in picture coordinates
    Point ovalSize{0, 0};
    Rect lastRect{0, 0, 0, 0};
    Rect lastRoundRect{0, 0, 0, 0};
    Rect lastOval{0, 0, 0, 0};
    Rect lastArc{0, 0, 0, 0};
    std::vector<Point> lastPoly;
    Handle lastRegion = 0;
    // A picture starts with a black fill pattern, as the recorder assumes.
    Pattern fillPattern{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    uint8_t header[24]{};
    int32_t imageLeft = 0; // bytes of a QuickTime image the hook may still read

    int16_t MapH(int32_t h) const {
        return Clamp16(destination.left + int64_t(h - frame.left) * destinationWidth / frameWidth);
    }
    int16_t MapV(int32_t v) const {
        return Clamp16(destination.top + int64_t(v - frame.top) * destinationHeight / frameHeight);
    }
    int16_t ScaleH(int32_t n) const { return Clamp16(int64_t(n) * destinationWidth / frameWidth); }
    int16_t ScaleV(int32_t n) const { return Clamp16(int64_t(n) * destinationHeight / frameHeight); }
    Rect Map(const Rect& r) const { return Rect{MapV(r.top), MapH(r.left), MapV(r.bottom), MapH(r.right)}; }
    Point MapPoint(Point p) const { return Point{MapV(p.v), MapH(p.h)}; }

    // A region in its classic form (size, bounding box, then for each row
    // its v, the h of its inversion points and 0x7FFF, and 0x7FFF), mapped,
    // as a new region handle; 0 when the data is inconsistent.
    Handle ReadRegion();
    void ReadPattern(Pattern* pattern) {
        if (const uint8_t* p = in.Bytes(8)) std::memcpy(pattern->pat, p, 8);
    }
    // A pixel pattern: its one-bit pattern stands for it; the rest is passed.
    void ReadPixelPattern(Pattern* pattern);
    void ReadColor(bool fore);
    void Text(int32_t count);
    void Shape(uint16_t op);
    void Bits(uint16_t op);
    void Image(uint16_t op);
    // Past an opcode the player does not draw: its published length.
    void SkipUnknown(uint16_t op);
    void Align() {
        if (version2 && (in.at & 1)) in.Skip(1);
    }
    void Play();
};

Handle Player::ReadRegion() {
    int32_t start = in.at;
    int32_t size = in.U16();
    Rect box = in.ReadRect();
    if (!in.ok || size < 10) {
        in.ok = false;
        return 0;
    }
    BandList bands;
    if (size == 10) {
        bands = RectBands(Map(box));
    } else {
        // Inversion points: each row's list toggles the spans from that row on.
        std::vector<int16_t> inside;
        int32_t end = start + size;
        int16_t previousRow = 0;
        bool any = false;
        while (in.ok && in.at + 2 <= end) {
            int16_t v = in.S16();
            if (v == 0x7FFF) break;
            if (any && !inside.empty() && v > previousRow) {
                RegionBand band{MapV(previousRow), MapV(v), {}};
                for (int16_t h : inside) band.spans.push_back(MapH(h));
                if (band.top < band.bottom) bands.push_back(std::move(band));
            }
            std::vector<int16_t> points;
            for (int16_t h = in.S16(); in.ok && h != 0x7FFF && in.at <= end; h = in.S16()) points.push_back(h);
            for (int16_t h : points) {
                auto at = std::lower_bound(inside.begin(), inside.end(), h);
                if (at != inside.end() && *at == h) inside.erase(at);
                else inside.insert(at, h);
            }
            if (inside.size() & 1) in.ok = false;
            previousRow = v;
            any = true;
        }
        if (!in.ok || in.at > end) {
            in.ok = false;
            return 0;
        }
        in.at = end;
        // Spans that mapped onto nothing are dropped.
        for (RegionBand& band : bands) {
            std::vector<int16_t> spans;
            for (size_t i = 0; i + 1 < band.spans.size(); i += 2)
                if (band.spans[i] < band.spans[i + 1]) spans.insert(spans.end(), {band.spans[i], band.spans[i + 1]});
            band.spans = std::move(spans);
        }
        bands.erase(std::remove_if(bands.begin(), bands.end(), [](const RegionBand& b) { return b.spans.empty(); }),
                    bands.end());
    }
    Handle region = TbxNewRgn();
    if (region && !WriteRegionBands(region, bands)) {
        TbxDisposeRgn(region);
        return 0;
    }
    return region;
}

void Player::ReadPixelPattern(Pattern* pattern) {
    int16_t type = in.S16();
    ReadPattern(pattern);
    if (type == 2) {
        in.Skip(6); // the colour the pattern dithers
        return;
    }
    in.Skip(4); // base address
    int32_t rowBytes = in.U16() & 0x7FFF;
    Rect bounds = in.ReadRect();
    in.Skip(36);
    in.Skip(6);
    int32_t entries = in.S16();
    in.Skip((int64_t(entries) + 1) * 8);
    int32_t rows = int32_t(bounds.bottom) - bounds.top;
    if (rows < 0) in.ok = false;
    if (rowBytes < 8) {
        in.Skip(int64_t(rows) * rowBytes);
        return;
    }
    for (int32_t row = 0; row < rows && in.ok; ++row) in.Skip(rowBytes > 250 ? in.U16() : in.U8());
}

void Player::ReadColor(bool fore) {
    RGBColor color;
    color.red = in.U16(), color.green = in.U16(), color.blue = in.U16();
    if (!in.ok) return;
    if (fore) target.ForeColor(color);
    else target.BackColor(color);
}

void Player::Text(int32_t count) {
    const uint8_t* chars = in.Bytes(count);
    if (!chars || count == 0) return;
    target.Text(Point{MapV(textAt.v), MapH(textAt.h)}, chars, int16_t(count));
}

void Player::Shape(uint16_t op) {
    int verb = op & 7; // frame, paint, erase, invert, fill
    if (verb > 4) return;
    uint16_t kind = op & 0xFFF0;
    bool same = (op & 0x08) != 0;
    const Pattern* fill = verb == 4 ? &fillPattern : nullptr;
    switch (kind) {
    case 0x0030: {
        if (!same) lastRect = in.ReadRect();
        Rect r = Map(lastRect);
        if (in.ok) target.Shape(kind, verb, r, fill, 0, 0);
        return;
    }
    case 0x0040: {
        if (!same) lastRoundRect = in.ReadRect();
        Rect r = Map(lastRoundRect);
        int16_t w = ScaleH(ovalSize.h), h = ScaleV(ovalSize.v);
        if (in.ok) target.Shape(kind, verb, r, fill, w, h);
        return;
    }
    case 0x0050: {
        if (!same) lastOval = in.ReadRect();
        Rect r = Map(lastOval);
        if (in.ok) target.Shape(kind, verb, r, fill, 0, 0);
        return;
    }
    case 0x0060: {
        if (!same) lastArc = in.ReadRect();
        int16_t start = in.S16(), angle = in.S16();
        Rect r = Map(lastArc);
        if (in.ok) target.Shape(kind, verb, r, fill, start, angle);
        return;
    }
    case 0x0070: {
        if (!same) {
            int32_t size = in.U16();
            in.Skip(8); // bounding box
            if (size < 10 || (size - 10) % 4 != 0) in.ok = false;
            lastPoly.clear();
            for (int32_t i = 0; i < (size - 10) / 4 && in.ok; ++i) lastPoly.push_back(in.ReadPoint());
        }
        if (!in.ok || lastPoly.empty()) return;
        std::vector<Point> points;
        for (const Point& p : lastPoly) points.push_back(Point{MapV(p.v), MapH(p.h)});
        int16_t n = int16_t(std::min<size_t>(points.size(), 32767));
        target.Poly(verb, points.data(), n, fill);
        return;
    }
    case 0x0080: {
        if (!same) {
            if (lastRegion) TbxDisposeRgn(lastRegion);
            lastRegion = ReadRegion();
        }
        if (!in.ok || !lastRegion) return;
        target.Region(verb, lastRegion, fill);
        return;
    }
    default: return;
    }
}

// Rows of packed data: each row's byte count (a word above 250 row bytes)
// and its PackBits bytes, unpacked into rowBytes bytes; rows below 8 bytes
// are stored as they are.
bool ReadRows(Cursor& in, int32_t rowBytes, int32_t rows, bool packed, bool wordCounts, std::vector<uint8_t>& out) {
    // Every byte is written below before it is used (a row that cannot be
    // read fails the whole), so the rows are not cleared first.
    out.resize(size_t(rowBytes) * size_t(rows));
    for (int32_t row = 0; row < rows; ++row) {
        uint8_t* target = out.data() + size_t(row) * size_t(rowBytes);
        if (!packed || rowBytes < 8) {
            const uint8_t* p = in.Bytes(rowBytes);
            if (!p) return false;
            std::memcpy(target, p, size_t(rowBytes));
            continue;
        }
        int32_t count = wordCounts ? in.U16() : in.U8();
        const uint8_t* p = in.Bytes(count);
        if (!p || !UnpackBits(p, count, target, rowBytes, nullptr)) return false;
    }
    return true;
}

// Red, green and blue planes of a row as 32-bit pixels, in the widest
// registers the processor has.
__attribute__((target_clones("avx512f", "avx2", "default"))) void MergePlanes(
    const uint8_t* __restrict planes, int32_t width, uint32_t* __restrict out) {
    const uint8_t* __restrict r = planes;
    const uint8_t* __restrict g = planes + width;
    const uint8_t* __restrict b = planes + 2 * size_t(width);
    for (int32_t x = 0; x < width; ++x) out[x] = uint32_t(r[x]) << 16 | uint32_t(g[x]) << 8 | b[x];
}

// Run-length packed 16-bit pixels: the flag byte's runs count words.
bool UnpackWords(const uint8_t* data, int32_t length, uint8_t* out, int32_t size) {
    int32_t at = 0, written = 0;
    while (written < size) {
        if (at >= length) return false;
        int8_t n = int8_t(data[at++]);
        if (n == -128) continue;
        int32_t words = n < 0 ? 1 - n : n + 1;
        int32_t literalBytes = n < 0 ? 2 : words * 2;
        if (at + literalBytes > length || written + words * 2 > size) return false;
        for (int32_t i = 0; i < words; ++i)
            std::memcpy(out + written + 2 * i, data + at + (n < 0 ? 0 : 2 * i), 2);
        at += literalBytes;
        written += words * 2;
    }
    return true;
}

void Player::Bits(uint16_t op) {
    bool direct = op == 0x009A || op == 0x009B;
    bool withRegion = op == 0x0091 || op == 0x0099 || op == 0x009B;
    bool packed = op != 0x0090 && op != 0x0091;
    if (direct) in.Skip(4); // base address
    int32_t rowBytesWord = in.U16();
    Rect bounds = in.ReadRect();
    bool pixMap = direct || (rowBytesWord & 0x8000);
    int32_t rowBytes = rowBytesWord & 0x3FFF;
    int16_t packType = 0, pixelSize = 1, componentCount = 1;
    std::vector<uint32_t> table;
    if (pixMap) {
        in.Skip(2); // version
        packType = in.S16();
        in.Skip(4 + 8); // pack size, resolutions
        in.Skip(2);     // pixel type
        pixelSize = in.S16();
        componentCount = in.S16();
        in.Skip(2 + 4 + 4 + 4); // component size, plane bytes, table, reserved
        if (!direct) {
            in.Skip(4 + 2); // seed, flags
            int32_t entries = in.S16() + 1;
            if (entries < 0 || entries > 256) in.ok = false;
            table.assign(256, 0);
            for (int32_t i = 0; i < entries && in.ok; ++i) {
                int32_t value = in.U16(), r = in.U16(), g = in.U16(), b = in.U16();
                table[size_t(value & 0xFF)] = uint32_t(r >> 8) << 16 | uint32_t(g >> 8) << 8 | uint32_t(b >> 8);
            }
        }
    }
    Rect sourceRect = in.ReadRect();
    Rect destinationRect = in.ReadRect();
    int16_t mode = in.S16();
    Handle mask = withRegion ? ReadRegion() : 0;
    int32_t width = int32_t(bounds.right) - bounds.left, rows = int32_t(bounds.bottom) - bounds.top;
    if (!in.ok || width <= 0 || rows <= 0 || rowBytes <= 0 ||
        !(pixelSize == 1 || pixelSize == 2 || pixelSize == 4 || pixelSize == 8 || pixelSize == 16 ||
          pixelSize == 32) ||
        int64_t(width) * (pixelSize == 32 && packType == 2 ? 24 : pixelSize) > int64_t(rowBytes) * 8 + 7) {
        in.ok = false;
        if (mask) TbxDisposeRgn(mask);
        return;
    }
    // The rows must be about what is left (PackBits gives at most 64 bytes
    // for every one it reads, and planes take 3 bytes a pixel of 4), and an
    // image is at most 16 million pixels.
    int64_t remaining = int64_t(in.size) - in.at;
    if (int64_t(rowBytes) * rows > 128 * remaining || int64_t(width) * rows > (int64_t(1) << 24)) {
        in.ok = false;
        if (mask) TbxDisposeRgn(mask);
        return;
    }
    std::vector<uint8_t> rowsData;
    // Everything but one-bit bit maps reaches the port as 32-bit pixels;
    // every one of them is written before the map is drawn, so the buffer
    // is not cleared first.
    std::unique_ptr<uint32_t[]> pixels;
    auto allocate = [&] {
        pixels.reset(new (std::nothrow) uint32_t[size_t(width) * size_t(rows)]);
        return pixels != nullptr;
    };
    bool read;
    const bool converted = direct && pixelSize == 32 && (packType == 4 || packType == 2) && rowBytes >= 8;
    // A whole image copied one for one is written straight into the
    // target's pixels where it can take them; rows read before damage in
    // the data stay drawn.
    uint32_t* inPlace = nullptr;
    int32_t inPlaceStride = 0;
    if (converted && mode == 0 && !mask && width * 4 <= 0x3FFF && TbxEqualRect(&sourceRect, &bounds))
        inPlace = target.DirectPixels(Map(destinationRect), width, rows, &inPlaceStride);
    if (converted) {
        // Component planes (red, green, blue, alpha first when four), or
        // rows of three bytes a pixel, one row at a time.
        const int32_t stored = packType == 2 ? width * 3 : width * componentCount;
        const int32_t skip = componentCount == 4 && packType != 2 ? width : 0;
        std::vector<uint8_t> row(static_cast<size_t>(stored));
        read = packType == 2 || componentCount == 3 || componentCount == 4;
        if (read && !inPlace) read = allocate();
        for (int32_t y = 0; read && y < rows; ++y) {
            read = ReadRows(in, stored, 1, packType == 4, rowBytes > 250, row);
            if (!read) break;
            uint32_t* out = inPlace ? inPlace + size_t(y) * size_t(inPlaceStride) : pixels.get() + size_t(y) * size_t(width);
            if (packType == 2) {
                for (int32_t x = 0; x < width; ++x)
                    out[x] = uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
            } else {
                MergePlanes(row.data() + skip, width, out);
            }
        }
    } else if (direct && pixelSize == 16 && packType != 1 && rowBytes >= 8) {
        read = true;
        std::vector<uint8_t> words(size_t(rowBytes) * size_t(rows));
        for (int32_t y = 0; y < rows && read; ++y) {
            int32_t count = rowBytes > 250 ? in.U16() : in.U8();
            const uint8_t* p = in.Bytes(count);
            read = p && UnpackWords(p, count, words.data() + size_t(y) * size_t(rowBytes), rowBytes);
        }
        rowsData = std::move(words);
    } else {
        read = ReadRows(in, rowBytes, rows, packed && !(direct && packType == 1), rowBytes > 250, rowsData);
    }
    if (!read) {
        in.ok = false;
        if (mask) TbxDisposeRgn(mask);
        return;
    }
    if (inPlace) return;
    PixMap map{};
    BitMap* source = reinterpret_cast<BitMap*>(&map);
    BitMap plain{};
    if (!pixMap && pixelSize == 1) {
        plain.baseAddr = reinterpret_cast<Ptr>(rowsData.data());
        plain.rowBytes = int16_t(rowBytes);
        plain.bounds = bounds;
        source = &plain;
    } else {
        if (!converted && !allocate()) {
            if (mask) TbxDisposeRgn(mask);
            return;
        }
        for (int32_t y = 0; !converted && y < rows; ++y) {
            uint32_t* out = pixels.get() + size_t(y) * size_t(width);
            const uint8_t* row = rowsData.data() + size_t(y) * size_t(rowBytes);
            if (pixelSize == 16) {
                for (int32_t x = 0; x < width; ++x) {
                    uint32_t v = uint32_t(row[2 * x]) << 8 | row[2 * x + 1];
                    uint32_t r = v >> 10 & 31, g = v >> 5 & 31, b = v & 31;
                    out[x] = (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
                }
            } else if (pixelSize == 32) {
                for (int32_t x = 0; x < width; ++x)
                    out[x] = uint32_t(row[4 * x + 1]) << 16 | uint32_t(row[4 * x + 2]) << 8 | row[4 * x + 3];
            } else {
                UnpackRow(row, pixelSize, width, table.data(), int32_t(table.size()), true, out);
            }
        }
        map.baseAddr = reinterpret_cast<Ptr>(pixels.get());
        map.rowBytes = int16_t(0x8000 | ((width * 4) & 0x3FFF));
        map.bounds = bounds;
        map.pixelSize = 32;
        map.cmpCount = 3;
        map.cmpSize = 8;
        map.pixelType = 16;
    }
    // Only the source that lies in the image is copied, to the part of the
    // destination it maps to.
    Rect inside;
    if (!TbxSectRect(&sourceRect, &bounds, &inside)) {
        if (mask) TbxDisposeRgn(mask);
        return;
    }
    if (!TbxEqualRect(&inside, &sourceRect)) {
        int32_t sw = sourceRect.right - sourceRect.left, sh = sourceRect.bottom - sourceRect.top;
        int32_t dw = destinationRect.right - destinationRect.left, dh = destinationRect.bottom - destinationRect.top;
        auto h = [&](int32_t x) { return Clamp16(destinationRect.left + int64_t(x - sourceRect.left) * dw / sw); };
        auto v = [&](int32_t y) { return Clamp16(destinationRect.top + int64_t(y - sourceRect.top) * dh / sh); };
        destinationRect = Rect{v(inside.top), h(inside.left), v(inside.bottom), h(inside.right)};
        sourceRect = inside;
    }
    Rect mapped = Map(destinationRect);
    if (width * 4 <= 0x3FFF) target.Bits(source, sourceRect, mapped, mode, mask);
    if (mask) TbxDisposeRgn(mask);
}

void ReadImageBytes(void* address, int32_t count) {
    if (!address || count <= 0) return;
    auto* out = static_cast<uint8_t*>(address);
    Player* p = gPlaying;
    int32_t n = 0;
    if (p && p->in.ok) {
        n = std::min(count, std::min(p->imageLeft, p->in.size - p->in.at));
        if (n > 0) std::memcpy(out, p->in.data + p->in.at, size_t(n));
        p->in.at += std::max(n, 0);
        p->imageLeft -= std::max(n, 0);
    }
    if (n < count) std::memset(out + std::max(n, 0), 0, size_t(count - std::max(n, 0)));
}

void Player::Image(uint16_t op) {
    int32_t start = in.at;
    int32_t length = in.S32();
    if (!in.ok || length < 0 || !in.Has(length)) {
        in.ok = false;
        return;
    }
    TbxImageCallback hook = TbxCallbackHook();
    GrafPtr port = target.ImagePort();
    if (hook && port) {
        in.at = start;
        imageLeft = 4 + length;
        PictImageRequest request{};
        request.context = TbxGetPortHDC(port);
        request.reader = ReadImageBytes;
        request.bounds = frame;
        std::memcpy(request.header, header, sizeof header);
        int32_t originH = port->portRect.left, originV = port->portRect.top;
        request.destination[0] = destination.left - originH;
        request.destination[1] = destination.top - originV;
        request.destination[2] = destination.right - originH;
        request.destination[3] = destination.bottom - originV;
        request.opcode = int16_t(op);
        hook(kPictImageOperation, &request);
    }
    // Whatever the hook did, the picture goes on after the image.
    in.at = start + 4 + length;
}

void Player::SkipUnknown(uint16_t op) {
    int32_t fixed = PictFixedDataLength(op);
    if (fixed >= 0) {
        in.Skip(fixed);
        return;
    }
    if ((op >= 0x0024 && op <= 0x0027) || op == 0x002F || (op >= 0x0092 && op <= 0x0097) ||
        (op >= 0x009C && op <= 0x009F) || (op >= 0x00A2 && op <= 0x00AF)) {
        in.Skip(in.U16());
        return;
    }
    if ((op >= 0x00D0 && op <= 0x00FE) || op >= 0x8100) {
        in.Skip(in.S32());
        return;
    }
    in.ok = false;
}

void Player::Play() {
    for (int32_t count = 0; in.ok; ++count) {
        Align();
        uint16_t op = version2 ? in.U16() : in.U8();
        if (!in.ok || op == 0x00FF) return;
        switch (op) {
        case 0x0000:
        case 0x001E: break;
        case 0x0001: {
            Handle region = ReadRegion();
            if (!region) break;
            target.ClipRegion(region);
            TbxDisposeRgn(region);
            break;
        }
        case 0x0002: {
            Pattern p;
            ReadPattern(&p);
            target.BackPattern(p);
            break;
        }
        case 0x0003: {
            int16_t font = in.S16();
            if (in.ok) target.TextFont(font);
            break;
        }
        case 0x0004: {
            // One byte in both versions; a version-2 picture pads it to the
            // next word, which the alignment before the next opcode skips.
            int16_t face = in.U8();
            if (in.ok) target.TextFace(face);
            break;
        }
        case 0x0005: {
            int16_t mode = in.S16();
            if (in.ok) target.TextMode(mode);
            break;
        }
        case 0x0007: {
            Point size = in.ReadPoint();
            if (in.ok)
                target.PenSize(std::max<int16_t>(ScaleH(size.h), size.h > 0),
                               std::max<int16_t>(ScaleV(size.v), size.v > 0));
            break;
        }
        case 0x0008: {
            int16_t mode = in.S16();
            if (in.ok) target.PenMode(mode);
            break;
        }
        case 0x0009: {
            Pattern p;
            ReadPattern(&p);
            if (in.ok) target.PenPattern(p);
            break;
        }
        case 0x000A: ReadPattern(&fillPattern); break;
        case 0x000B: ovalSize = in.ReadPoint(); break;
        case 0x000C: {
            // The origin moves: later coordinates are read in the new system.
            int16_t dh = in.S16(), dv = in.S16();
            frame.left = Clamp16(frame.left + dh), frame.right = Clamp16(frame.right + dh);
            frame.top = Clamp16(frame.top + dv), frame.bottom = Clamp16(frame.bottom + dv);
            break;
        }
        case 0x000D: {
            // Size 0 is the text path's default of 12 points, scaled as any other.
            int16_t size = in.S16();
            if (size <= 0) size = 12;
            if (in.ok) target.TextSize(std::max<int16_t>(1, ScaleV(size)));
            break;
        }
        case 0x0011: in.Skip(version2 ? 2 : 1); break;
        case 0x0012:
        case 0x0013:
        case 0x0014: {
            Pattern p;
            ReadPixelPattern(&p);
            if (!in.ok) break;
            if (op == 0x0012) target.BackPattern(p);
            else if (op == 0x0013) target.PenPattern(p);
            else fillPattern = p;
            break;
        }
        case 0x001A: ReadColor(true); break;
        case 0x001B: ReadColor(false); break;
        case 0x0020: {
            Point from = in.ReadPoint(), to = in.ReadPoint();
            if (in.ok) target.Line(MapPoint(from), MapPoint(to));
            pen = to;
            break;
        }
        case 0x0021: {
            Point to = in.ReadPoint();
            if (in.ok) target.Line(MapPoint(pen), MapPoint(to));
            pen = to;
            break;
        }
        case 0x0022:
        case 0x0023: {
            Point from = op == 0x0022 ? in.ReadPoint() : pen;
            int8_t dh = int8_t(in.U8()), dv = int8_t(in.U8());
            Point to{Clamp16(from.v + dv), Clamp16(from.h + dh)};
            if (in.ok) target.Line(MapPoint(from), MapPoint(to));
            pen = to;
            break;
        }
        case 0x0028: {
            textAt = in.ReadPoint();
            Text(in.U8());
            break;
        }
        case 0x0029:
        case 0x002A:
        case 0x002B: {
            int32_t dh = op != 0x002A ? in.U8() : 0, dv = op != 0x0029 ? in.U8() : 0;
            textAt = Point{Clamp16(textAt.v + dv), Clamp16(textAt.h + dh)};
            Text(in.U8());
            break;
        }
        case 0x002C: {
            int32_t length = in.U16();
            in.Skip(length);
            break;
        }
        case 0x0090:
        case 0x0091:
        case 0x0098:
        case 0x0099:
        case 0x009A:
        case 0x009B: Bits(op); break;
        case 0x00A0: target.Comment(int16_t(in.U16()), 0, 0); break;
        case 0x00A1: {
            const int16_t kind = int16_t(in.U16());
            const uint16_t size = in.U16();
            const uint8_t* bytes = in.Bytes(size);
            if (!bytes) break;
            Handle data = TbxNewHandle(size);
            if (!data) break;
            std::memcpy(TbxDeref(data), bytes, size);
            target.Comment(kind, int16_t(size), data);
            TbxDisposeHandle(data);
            break;
        }
        case 0x0C00: {
            // Kept in host order, as the image hook receives it: version,
            // reserved, two resolutions, the source rectangle, reserved.
            static const int kFieldSizes[] = {2, 2, 4, 4, 2, 2, 2, 2, 4};
            if (const uint8_t* p = in.Bytes(24)) {
                int at = 0;
                for (int size : kFieldSizes) {
                    for (int i = 0; i < size; ++i) header[at + i] = p[at + size - 1 - i];
                    at += size;
                }
            }
            break;
        }
        case 0x8200:
        case 0x8201: Image(op); break;
        default:
            if (op >= 0x0030 && op <= 0x008F) Shape(op);
            else SkipUnknown(op);
            break;
        }
    }
}

} // namespace

bool PlayPictureOnto(Handle picture, const Rect& destination, PictureTarget& target) {
    int32_t size = TbxGetHandleSize(picture);
    if (size < 12) return false;
    int16_t words[5];
    std::memcpy(words, TbxDeref(picture), sizeof words);
    Rect frame{words[1], words[2], words[3], words[4]};
    if (frame.right <= frame.left || frame.bottom <= frame.top) return false;
    TbxLockHandle(picture);
    const uint8_t* data = TbxDeref(picture);
    Player player(data, size, frame, destination, target);
    if (data[10] == 0x11 && data[11] == 0x01) {
        player.in.at = 12;
    } else if (size >= 14 && data[10] == 0x00 && data[11] == 0x11 && data[12] == 0x02 && data[13] == 0xFF) {
        player.version2 = true;
        player.in.at = 14;
    } else {
        TbxUnlockHandle(picture);
        return false;
    }
    Player* outer = gPlaying;
    gPlaying = &player;
    player.Play();
    gPlaying = outer;
    if (player.lastRegion) TbxDisposeRgn(player.lastRegion);
    TbxUnlockHandle(picture);
    return true;
}

void PlayPictureOpcodes(Handle picture, const Rect* destination) {
    GrafPtr port;
    TbxGetPort(&port);
    if (!port || !destination) return;
    PortTarget target(port);
    PlayPictureOnto(picture, *destination, target);
    target.Finish();
}
