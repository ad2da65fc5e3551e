// The drawing calls' opcodes in an open picture (PictureRecording.h).
//
// The recorder keeps the port state the picture holds so far and, before
// each drawing opcode, appends the opcodes of what differs, so a picture
// carries exactly the state its drawing needs and nothing twice.
#include "platform/toolbox/PictureRecording.h"

#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The state the picture holds: the player's starting state until changed.
struct RecordedState {
    // Compared only while clipWide is false; for a wide clip the bands have no say in whether a
    // clip opcode is sent.
    BandList clip;
    bool clipWide = true;
    // Starts from PortDrawingState's defaults, so a port still at those values sends no pen or
    // colour opcodes. SyncState does not compare the location in it.
    PortDrawingState pen;
    Pattern fill{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    Point ovalSize{0, 0};
    // Text goes with its whole state the first time, as the player draws
    // in the port's own font until the picture names one.
    bool textSent = false;
    int16_t font = 0, size = 0, face = 0;
};

// One state for the whole process, shared by SyncState and RecordPictureShape and cleared by
// ResetPictureRecorder.
RecordedState& R() {
    static RecordedState state;
    return state;
}

// Appends the low 16 bits, high byte first, whatever the host's byte order: -2 goes out as FF FE.
// The cast to unsigned keeps the shift free of the sign.
void Word(std::vector<uint8_t>& out, int32_t value) {
    out.push_back(uint8_t(uint32_t(value) >> 8));
    out.push_back(uint8_t(value));
}

void RectWords(std::vector<uint8_t>& out, const Rect& r) {
    Word(out, r.top), Word(out, r.left), Word(out, r.bottom), Word(out, r.right);
}

// Vertical before horizontal, the order picture data uses for points.
void PointWords(std::vector<uint8_t>& out, Point p) { Word(out, p.v), Word(out, p.h); }

void PatternBytes(std::vector<uint8_t>& out, uint16_t opcode, const Pattern& p) {
    Word(out, opcode);
    out.insert(out.end(), p.pat, p.pat + 8);
}

bool SamePattern(const Pattern& a, const Pattern& b) { return std::memcmp(a.pat, b.pat, 8) == 0; }
bool SameColor(const RGBColor& a, const RGBColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

bool SameBands(const BandList& a, const BandList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].top != b[i].top || a[i].bottom != b[i].bottom || a[i].spans != b[i].spans) return false;
    return true;
}

// A clip that leaves nothing of the 16-bit plane out.
bool IsWideClip(const BandList& bands) {
    // Spans are pairs of left and right edges, so two entries mean one unbroken run. The bounds
    // are tested with <= and >= because a region may reach one further, to -32768.
    return bands.size() == 1 && bands[0].spans.size() == 2 && bands[0].top <= -32767 &&
           bands[0].bottom >= 32767 && bands[0].spans[0] <= -32767 && bands[0].spans[1] >= 32767;
}

// Ends an opcode on a word boundary, as version-2 data keeps them.
void Pad(std::vector<uint8_t>& out) {
    // Evenness is judged on this buffer alone, so the buffer itself has to begin on a word
    // boundary of the picture.
    if (out.size() % 2) out.push_back(0);
}

// Bits to be combined into a mask. The clip and the two colours have no bit because SyncState
// checks them whatever the mask says.
enum Needs : unsigned { kPen = 1, kBack = 2, kFill = 4, kText = 8 };

// The state opcodes of what the drawing needs and the picture lacks. False
// when the current port is not recording.
bool SyncState(std::vector<uint8_t>& out, unsigned needs, const Pattern* fill = nullptr) {
    // Leaves before the recorded state is touched, so a call that is not recorded cannot mark
    // anything as sent.
    if (!RecordsIntoPicture()) return false;
    GrafPtr port = TbxRecordingPort();
    RecordedState& r = R();
    PortDrawingState now;
    GetPortDrawingState(port, &now);
    // The clip.
    BandList clip = port->clipRgn ? ReadRegionBands(port->clipRgn) : BandList{};
    // A port without a clip region counts as wide open, the same as one whose region covers the
    // plane.
    bool wide = !port->clipRgn || IsWideClip(clip);
    // Bands are compared only when both clips are narrow. Two wide clips count as equal even if
    // their edges differ slightly, and a fresh picture with a wide clip gets no clip opcode.
    if (wide != r.clipWide || (!wide && !SameBands(clip, r.clip))) {
        Word(out, 0x0001);
        if (wide) {
            // A rectangular region's size: 2 bytes for the size word itself and 8 for the box.
            Word(out, 10);
            RectWords(out, Rect{-32767, -32767, 32767, 32767});
        } else {
            AppendClassicRegion(out, clip);
        }
        r.clip = std::move(clip);
        r.clipWide = wide;
    }
    // The colours every drawing uses.
    if (!SameColor(now.fore, r.pen.fore)) {
        Word(out, 0x001A);
        Word(out, now.fore.red), Word(out, now.fore.green), Word(out, now.fore.blue);
        r.pen.fore = now.fore;
    }
    if (!SameColor(now.back, r.pen.back)) {
        Word(out, 0x001B);
        Word(out, now.back.red), Word(out, now.back.green), Word(out, now.back.blue);
        r.pen.back = now.back;
    }
    // Pen changes wait until a drawing uses the pen. If the pen grows and the next call is an
    // erase, the new size goes out with the next frame, paint or line instead.
    if (needs & kPen) {
        if (now.size.h != r.pen.size.h || now.size.v != r.pen.size.v) {
            Word(out, 0x0007);
            PointWords(out, now.size);
            r.pen.size = now.size;
        }
        if (now.mode != r.pen.mode) {
            Word(out, 0x0008);
            Word(out, now.mode);
            r.pen.mode = now.mode;
        }
        if (!SamePattern(now.pattern, r.pen.pattern)) {
            PatternBytes(out, 0x0009, now.pattern);
            r.pen.pattern = now.pattern;
        }
    }
    if ((needs & kBack) && !SamePattern(now.backPattern, r.pen.backPattern)) {
        PatternBytes(out, 0x0002, now.backPattern);
        r.pen.backPattern = now.backPattern;
    }
    // The fill pattern comes with the call, not from the port, so a null one leaves the recorded
    // pattern as it is.
    if ((needs & kFill) && fill && !SamePattern(*fill, r.fill)) {
        PatternBytes(out, 0x000A, *fill);
        r.fill = *fill;
    }
    if (needs & kText) {
        // Until textSent is set, font, face and size go out even when they equal the zeros in
        // RecordedState, since those zeros do not describe the player's port.
        if (!r.textSent || port->txFont != r.font) {
            Word(out, 0x0003);
            Word(out, port->txFont);
        }
        if (!r.textSent || port->txFace != r.face) {
            Word(out, 0x0004);
            // The face takes a single byte, so the opcode must be padded here; otherwise the text
            // mode or size opcode that may follow would start at an odd offset.
            out.push_back(uint8_t(port->txFace));
            Pad(out);
        }
        // Unlike the font, the mode has a known starting value in PortDrawingState, so it needs no
        // textSent test.
        if (now.textMode != r.pen.textMode) {
            Word(out, 0x0005);
            Word(out, now.textMode);
            r.pen.textMode = now.textMode;
        }
        if (!r.textSent || port->txSize != r.size) {
            Word(out, 0x000D);
            Word(out, port->txSize);
        }
        // Set after the font, face and size tests, as all three read it.
        r.textSent = true;
        r.font = port->txFont, r.face = port->txFace, r.size = port->txSize;
    }
    return true;
}

// What each verb needs: frame and paint the pen, erase the background
// pattern, fill its pattern, invert nothing but the clip.
unsigned NeedsOfVerb(int verb) {
    switch (verb) {
    case 0:
    case 1: return kPen;
    case 2: return kBack;
    case 4: return kFill;
    default: return 0;
    }
}

// Hands over the state opcodes and the drawing opcode as one buffer, in that order, so the drawing
// is read with its state already set. The constant true lets the recorders return this call
// directly.
bool Finish(std::vector<uint8_t>& out) {
    Pad(out);
    PutRecordedPictureData(out);
    return true;
}

} // namespace

// TbxOpenPicture calls this for each new picture. Without it the state sent to the previous
// picture would count as held by the new one, and its opcodes would be left out.
void ResetPictureRecorder() { R() = RecordedState{}; }

bool RecordsIntoPicture() {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    // With no picture open TbxRecordingPort is null, so the test of port keeps two nulls from
    // counting as a match.
    return port && port == TbxRecordingPort();
}

void AppendClassicRegion(std::vector<uint8_t>& out, const BandList& bands) {
    Rect box = BandsBounds(bands);
    // An empty region is written like a rectangle, as size 10 and its box with no rows.
    bool rectangle = bands.empty() || (bands.size() == 1 && bands[0].spans.size() == 2);
    std::vector<uint8_t> rows;
    if (!rectangle) {
        // Each row where the region changes: the edges of the rows above and
        // below it that differ (the region turns on or off there).
        const std::vector<int16_t> none;
        const std::vector<int16_t>* above = &none;
        int32_t aboveBottom = INT32_MIN;
        auto row = [&](int32_t v, const std::vector<int16_t>& before, const std::vector<int16_t>& after) {
            std::vector<int16_t> points;
            CombineSpanLists(before, after, RegionOperation::Xor, points);
            // Touching bands with the same spans have no difference, so no row is written between
            // them.
            if (points.empty()) return;
            Word(rows, v);
            // The spans of the difference are its inversion points.
            for (int16_t h : points) Word(rows, h);
            Word(rows, 0x7FFF);
        };
        for (const RegionBand& band : bands) {
            // A gap between bands: the upper band is closed at its own bottom first, and the next
            // one then opens against nothing.
            if (band.top != aboveBottom && !above->empty()) {
                row(aboveBottom, *above, none);
                above = &none;
            }
            // For touching bands with spans 0-10 and then 0-20, the difference is 10-20, so the
            // row holds just the points 10 and 20.
            row(band.top, *above, band.spans);
            above = &band.spans;
            aboveBottom = band.bottom;
        }
        // Closes the last band at its bottom edge. One band from 0 to 10 with spans 0-5 and 10-15
        // gives two rows of 6 words and the end word, 26 bytes, so the region's size is 36.
        if (!above->empty()) row(aboveBottom, *above, none);
        Word(rows, 0x7FFF);
    }
    // Must come before the size word is written, so that the size drops to 10 along with the rows.
    if (10 + rows.size() > 0x7FFF) rows.clear();
    Word(out, int32_t(10 + rows.size()));
    RectWords(out, box);
    out.insert(out.end(), rows.begin(), rows.end());
}

bool RecordPictureShape(uint16_t kind, int verb, const Rect& rect, const Pattern* fill, int16_t a, int16_t b) {
    std::vector<uint8_t> out;
    if (!SyncState(out, NeedsOfVerb(verb), fill)) return false;
    // The oval size is an opcode of its own that later rounded rectangles reuse. It is checked
    // here and not in SyncState because it arrives as arguments: a is the width and b the height,
    // hence the swapped order in Point.
    if (kind == 0x0040 && (a != R().ovalSize.h || b != R().ovalSize.v)) {
        Word(out, 0x000B);
        PointWords(out, Point{b, a});
        R().ovalSize = Point{b, a};
    }
    // The verb is the offset within the family: painting (1) a rounded rectangle (0x0040) gives
    // 0x0041.
    Word(out, kind + verb);
    RectWords(out, rect);
    if (kind == 0x0060) Word(out, a), Word(out, b);
    return Finish(out);
}

bool RecordPictureLine(Point from, Point to) {
    std::vector<uint8_t> out;
    if (!SyncState(out, kPen)) return false;
    // Both ends are written, so the line does not depend on a pen position, which the recorder
    // does not track.
    Word(out, 0x0020);
    PointWords(out, from);
    PointWords(out, to);
    return Finish(out);
}

bool RecordPicturePoly(int verb, const Point* points, int16_t count, const Pattern* fill) {
    std::vector<uint8_t> out;
    if (!SyncState(out, NeedsOfVerb(verb), fill)) return false;
    // As many points as a 16-bit size holds.
    int32_t n = std::clamp<int32_t>(count, 0, (0x7FFF - 10) / 4);
    if (!points || n == 0) return true;
    // Starts from the first point and not from zeros, which would stretch the box to the origin.
    Rect box{points[0].v, points[0].h, points[0].v, points[0].h};
    for (int32_t i = 1; i < n; ++i) {
        box.top = std::min(box.top, points[i].v), box.bottom = std::max(box.bottom, points[i].v);
        box.left = std::min(box.left, points[i].h), box.right = std::max(box.right, points[i].h);
    }
    Word(out, 0x0070 + verb);
    // The size counts its own word, the box and 4 bytes a point: 22 for three points.
    Word(out, 10 + 4 * n);
    RectWords(out, box);
    for (int32_t i = 0; i < n; ++i) PointWords(out, points[i]);
    return Finish(out);
}

bool RecordPictureRegion(int verb, Handle region, const Pattern* fill) {
    std::vector<uint8_t> out;
    if (!SyncState(out, NeedsOfVerb(verb), fill)) return false;
    if (!region) return true;
    Word(out, 0x0080 + verb);
    AppendClassicRegion(out, ReadRegionBands(region));
    return Finish(out);
}

bool RecordPictureText(Point at, const uint8_t* bytes, int32_t count) {
    std::vector<uint8_t> out;
    if (!SyncState(out, kText)) return false;
    // The opcode's count is a single byte, so anything past 255 bytes is cut off here.
    count = std::clamp<int32_t>(count, 0, 255);
    if (!bytes || count == 0) return true;
    Word(out, 0x0028);
    PointWords(out, at);
    // With this one-byte count an even number of characters leaves the opcode odd: 4 characters
    // make 2 + 4 + 1 + 4 = 11 bytes, which Finish pads to 12.
    out.push_back(uint8_t(count));
    out.insert(out.end(), bytes, bytes + count);
    return Finish(out);
}

bool RecordPictureBits(const BitMap* source, const Rect& sourceRect, const Rect& destinationRect, int16_t mode,
                       Handle maskRegion) {
    std::vector<uint8_t> out;
    if (!SyncState(out, 0)) return false;
    if (!source || !source->baseAddr) return true;
    Rect inside;
    if (!TbxSectRect(&sourceRect, &source->bounds, &inside)) return true;
    // The destination of the part of the source that lies in its bounds.
    Rect destination = destinationRect;
    // Clipping the source must shrink the destination in proportion, or the remaining part would
    // be stretched over the whole of it. With source columns 0-100, bounds ending at 50 and
    // destination 200-400, the right edge becomes 200 + 50 * 200 / 100 = 300. The divisors are not
    // zero, as the source rectangle overlaps the bounds.
    if (!TbxEqualRect(&inside, &sourceRect)) {
        int32_t sw = sourceRect.right - sourceRect.left, sh = sourceRect.bottom - sourceRect.top;
        int32_t dw = destinationRect.right - destinationRect.left, dh = destinationRect.bottom - destinationRect.top;
        // The product of two 16-bit spans can pass 32 bits, hence the 64-bit step before the
        // division.
        auto h = [&](int32_t x) { return int16_t(destinationRect.left + int64_t(x - sourceRect.left) * dw / sw); };
        auto v = [&](int32_t y) { return int16_t(destinationRect.top + int64_t(y - sourceRect.top) * dh / sh); };
        destination = Rect{v(inside.top), h(inside.left), v(inside.bottom), h(inside.right)};
    }
    int32_t width = inside.right - inside.left, height = inside.bottom - inside.top;
    // The top bit of rowBytes marks a pixel map; with it clear this is a plain one-bit map.
    if (!(source->rowBytes & int16_t(0x8000))) {
        // One bit a pixel: the part copied, its first column at bit 7.
        int32_t rowBytes = (width + 15) / 16 * 2;
        // The zeros matter, as the loop below only sets bits and the padding at each row's end
        // stays untouched.
        std::vector<uint8_t> bits(size_t(rowBytes) * size_t(height), 0);
        const auto* from = reinterpret_cast<const uint8_t*>(source->baseAddr);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = from + int64_t(inside.top - source->bounds.top + y) * source->rowBytes;
            for (int32_t x = 0; x < width; ++x) {
                // Columns count from the left of the map's bounds, not from coordinate 0. Column
                // 10 is in byte 1 under mask 0x20.
                int32_t column = inside.left - source->bounds.left + x;
                if (row[column / 8] & (0x80 >> (column % 8)))
                    bits[size_t(y) * size_t(rowBytes) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            }
        }
        // Rows shorter than 8 bytes are stored raw, and the opcode has to say which form follows:
        // 48 pixels (6 bytes) use 0x0090, 49 pixels (8 bytes) use 0x0098, each one higher with a
        // mask region.
        bool packed = rowBytes >= 8;
        Word(out, packed ? (maskRegion ? 0x0099 : 0x0098) : (maskRegion ? 0x0091 : 0x0090));
        Word(out, rowBytes);
        // The copied bits start at their own origin, so the same zero-based rectangle serves as
        // both the map's bounds and the source rectangle.
        const Rect bounds{0, 0, int16_t(height), int16_t(width)};
        RectWords(out, bounds);
        RectWords(out, bounds);
        RectWords(out, destination);
        Word(out, mode);
        // The mask region belongs between the mode and the rows.
        if (maskRegion) AppendClassicRegion(out, ReadRegionBands(maskRegion));
        std::vector<uint8_t> packedRow(size_t(rowBytes) * 2 + 16);
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = bits.data() + size_t(y) * size_t(rowBytes);
            if (!packed) {
                out.insert(out.end(), row, row + rowBytes);
                continue;
            }
            // The packer moves both pointers on, so they are set afresh for each row, and the
            // distance end has moved is the packed length.
            Ptr in = reinterpret_cast<Ptr>(row), end = reinterpret_cast<Ptr>(packedRow.data());
            TbxPackBits(&in, &end, int16_t(rowBytes));
            size_t n = size_t(end - reinterpret_cast<Ptr>(packedRow.data()));
            // The width of the count depends on the unpacked row length, not on n: 2000 pixels
            // (250 bytes) use a byte, 2001 (252 bytes) a word.
            if (rowBytes > 250) Word(out, int32_t(n));
            else out.push_back(uint8_t(n));
            out.insert(out.end(), packedRow.begin(), packedRow.begin() + long(n));
        }
        return Finish(out);
    }
    Surface pixels;
    if (!BitMapPixels(source, pixels)) return true;
    // The pixels are gathered into rows of exactly width, the layout AppendDirectBitsOpcode
    // expects, with the top byte cleared.
    std::vector<uint32_t> part(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            part[size_t(y) * size_t(width) + size_t(x)] =
                pixels.Row(inside.top - source->bounds.top + y)[inside.left - source->bounds.left + x] & 0xFFFFFF;
    // The null source rectangle means all of part, which was already cut to the bounds above.
    AppendDirectBitsOpcode(out, part.data(), width, height, destination, nullptr, mode, maskRegion);
    return Finish(out);
}
