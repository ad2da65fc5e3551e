/*
 * Checks pictures from both ends: recordings are compared byte for byte with the opcodes expected,
 * and playing is compared pixel for pixel with the same drawing made directly. Hand-built data
 * comes from Pict, whose End returns a handle; PicturePlayTest plays it into one window, beside a
 * twin for direct drawing, and compares or counts surface pixels. Pixel counts rest on a window
 * starting white, so a test that draws twice erases first or adds up the counts. Other tests cover
 * offscreen worlds, and damaged data goes through PicturePlayerFuzzInput, which makes its own
 * checks.
 */
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Returns a copy, so the bytes can still be compared after the handle is disposed.
std::vector<uint8_t> Bytes(Handle h) {
    const uint8_t* p = TbxDeref(h);
    return std::vector<uint8_t>(p, p + TbxGetHandleSize(h));
}

// The size word and frame are host-order numbers in memory (as a loaded 'PICT'
// resource holds them); the opcodes stay big-endian.
TEST(Pictures, ARecordedPictureIsAVersion2PictWithItsFrame) {
    // A negative top and a right edge above 255 test sign and byte order: -2 must appear as FF FE
    // and 300 as 01 2C in the source rectangle.
    Rect frame{-2, 3, 40, 300};
    Handle picture = TbxOpenPicture(&frame);
    ASSERT_NE(picture, 0);
    TbxClosePicture();
    // Five 16-bit words, 10 bytes: the size, then top, left, bottom and right. They are copied out
    // as they stand because they are in host order.
    int16_t header[5];
    std::memcpy(header, TbxDeref(picture), sizeof header);
    // 42 is the 10 bytes of size and frame, 30 of version and header opcodes, and 2 of end opcode.
    EXPECT_EQ(header[0], 42);
    EXPECT_EQ(header[1], -2);
    EXPECT_EQ(header[2], 3);
    EXPECT_EQ(header[3], 40);
    EXPECT_EQ(header[4], 300);
    std::vector<uint8_t> expected = {
        0x00, 0x11, 0x02, 0xFF,                         // version 2
        0x0C, 0x00, 0xFF, 0xFE, 0x00, 0x00,             // extended header
        0x00, 0x48, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00, // 72 dpi
        0xFF, 0xFE, 0x00, 0x03, 0x00, 0x28, 0x01, 0x2C, // source rectangle
        0x00, 0x00, 0x00, 0x00,                         // reserved
        0x00, 0xFF,                                     // end
    };
    std::vector<uint8_t> bytes = Bytes(picture);
    // The first 10 bytes are left out, as their byte order depends on the machine; from there on
    // the order is fixed.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 10, bytes.end()), expected);
    Rect read;
    TbxGetPictureFrame(picture, &read);
    EXPECT_EQ(read.top, -2);
    EXPECT_EQ(read.right, 300);
    TbxDisposeHandle(picture);
}

// The source picture holds no drawing, so playing it adds no opcodes and the open picture keeps
// its empty size. The call is still logged.
TEST(Pictures, DrawingIntoAnOpenPictureIsRecordedNotStored) {
    TbxClearPresentationLog();
    Rect frame{0, 0, 10, 20}, inner{1, 2, 5, 6};
    Handle source = TbxOpenPicture(&frame);
    TbxClosePicture();
    Handle picture = TbxOpenPicture(&frame);
    TbxDrawPicture(source, &inner);
    TbxDrawPicture(0, &inner);
    TbxClosePicture();
    EXPECT_EQ(TbxGetHandleSize(picture), kEmptyPictureSize);
    const auto& log = TbxPresentationLog();
    // Two opens, two closes and one draw: the draw of the null picture leaves no entry.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3], "DrawPicture 1 2 5 6");
    TbxDisposeHandle(source);
    TbxDisposeHandle(picture);
}

// The procedure slot takes a plain function with no context argument, so what it receives is
// gathered in this shared store. A test has to clear it before recording.
std::vector<uint8_t>& Spooled() {
    static std::vector<uint8_t> bytes;
    return bytes;
}

// The count is in bytes, and each call appends, so an opcode handed over in several pieces still
// ends up as one run.
void Spool(const void* data, int16_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    Spooled().insert(Spooled().end(), p, p + count);
}

// Comments reach the picture through the recording port's procedures: the
// standard ones append short and long comments (a long one never reads past
// its handle); a spooler's picture-data procedure in the slot receives the
// opcodes instead of the picture.
TEST(Pictures, CommentsGoThroughTheRecordingPortsPictureDataProcedure) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    // This test borrows whatever port is current, so its procedures are remembered here and put
    // back near the end.
    QDProcs* before = TbxGetPortGrafProcs(port);
    Rect frame{0, 0, 10, 20};
    Handle data = TbxNewHandle(3);
    std::memcpy(TbxDeref(data), "\x01\x02\x03", 3);
    Handle picture = TbxOpenPicture(&frame);
    EXPECT_EQ(TbxRecordingPort(), port);
    // With no data the comment takes the short form: opcode A0 and the kind alone, 100 being 00
    // 64.
    TbxPicComment(100, 0, 0);
    TbxPicComment(101, 3, data);
    // Asks for 50 bytes of a 3-byte handle. The recorded length must be 3, the handle's own size,
    // for a player to find the next opcode.
    TbxPicComment(102, 50, data);
    TbxClosePicture();
    EXPECT_EQ(TbxRecordingPort(), nullptr);
    std::vector<uint8_t> bytes = Bytes(picture);
    std::vector<uint8_t> expected = {0x00, 0xA0, 0x00, 0x64,                                     // short
                                     0x00, 0xA1, 0x00, 0x65, 0x00, 0x03, 1, 2, 3, 0x00,           // long, padded
                                     0x00, 0xA1, 0x00, 0x66, 0x00, 0x03, 1, 2, 3, 0x00,           // cut to the handle
                                     0x00, 0xFF};
    // Byte 40 is where drawing opcodes begin: 10 bytes of size and frame, then 30 of version and
    // header. The pad byte after three data bytes is not counted in the recorded length.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.end()), expected);
    // The player skips the comments and reaches the end.
    TbxClearPresentationLog();
    Rect at{0, 0, 10, 20};
    TbxDrawPicture(picture, &at);
    TbxDisposeHandle(picture);

    // The port is given the address of this local, so the old procedures must be back in place
    // before the test returns. The standard ones are filled in first so that a single slot
    // differs.
    QDProcs procs;
    TbxSetStdProcs(&procs);
    procs.putPicProc = reinterpret_cast<void*>(&Spool);
    TbxSetPortGrafProcs(port, &procs);
    Spooled().clear();
    picture = TbxOpenPicture(&frame);
    TbxPicComment(7, 0, 0);
    TbxClosePicture();
    // The header and the end opcode still go to the handle; the comment's four bytes are what the
    // procedure gets.
    EXPECT_EQ(TbxGetHandleSize(picture), kEmptyPictureSize);
    EXPECT_EQ(Spooled(), (std::vector<uint8_t>{0x00, 0xA0, 0x00, 0x07}));
    TbxSetPortGrafProcs(port, before);
    // Outside a recording a comment goes nowhere.
    TbxPicComment(8, 0, 0);
    // The count stays at the four bytes of the recorded comment.
    EXPECT_EQ(Spooled().size(), 4u);
    TbxDisposeHandle(picture);
    TbxDisposeHandle(data);
}

TEST(Pictures, AnOffscreenWorldHasClearedBitsOfItsBounds) {
    GWorldPtr world = nullptr;
    Rect bounds{0, 0, 3, 17};
    ASSERT_EQ(TbxNewGWorld(&world, 1, &bounds), 0);
    ASSERT_NE(world, nullptr);
    // 17 one-bit pixels need 3 bytes, yet a row takes 4; three such rows make the 12 bytes checked
    // below.
    EXPECT_EQ(world->portBits.rowBytes, 4);
    EXPECT_EQ(world->portRect.right, 17);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(world->portBits.baseAddr[i], 0);
    TbxClearPresentationLog();
    world->portBits.baseAddr[0] = 0x81;
    TbxCopyBits(&world->portBits, &world->portBits, &bounds, &bounds, kSrcXorMode, 0);
    // The logged bits are the three bytes that hold one row of 17 pixels, starting with the 81
    // just stored.
    EXPECT_EQ(TbxPresentationLog().back(), "CopyBits 0 0 3 17 mode 2 bits 810000");
    // A source rectangle reaching past the bit map records only what lies in it.
    const Rect outside[] = {{-5, 0, -2, 17}, {3, 0, 6, 17}, {0, -40, 3, 200}};
    // The first two rectangles lie wholly above and wholly below rows 0 to 3, so no bits are
    // logged. The third spans 240 columns and is cut to the 4 bytes that a row of the map has.
    const char* const recorded[] = {"bits ", "bits ", "bits 81000000"};
    for (int i = 0; i < 3; ++i) {
        TbxCopyBits(&world->portBits, &world->portBits, &outside[i], &bounds, kSrcXorMode, 0);
        const std::string& last = TbxPresentationLog().back();
        EXPECT_EQ(last.substr(last.find("bits ")), recorded[i]) << i;
    }
    TbxDisposeGWorld(world);
}

// Small and large worlds alike (a large bit map comes from the system rather
// than the heap) give cleared, writable bits over the whole map.
TEST(Pictures, WorldsOfEverySizeHaveClearedWritableBits) {
    struct Case {
        int16_t depth;
        Rect bounds;
    };
    // The sizes run from 12 bytes, through 128 KB for the 1024 × 1024 one-bit map, to 1,920,000
    // bytes for 600 rows of 800 pixels at 4 bytes. The last case has its origin at a negative
    // coordinate.
    const Case cases[] = {{1, {0, 0, 3, 17}}, {1, {0, 0, 1024, 1024}}, {32, {0, 0, 600, 800}}, {8, {-5, -5, 0, 0}}};
    for (const Case& c : cases) {
        GWorldPtr world = nullptr;
        ASSERT_EQ(TbxNewGWorld(&world, c.depth, &c.bounds), 0);
        // The row bytes pass through uint16_t so that a value with the top bit set is not
        // sign-extended into an enormous size.
        const size_t bytes = size_t(uint16_t(world->portBits.rowBytes)) *
                             size_t(std::max(0, c.bounds.bottom - c.bounds.top));
        uint8_t* bits = world->portBits.baseAddr;
        ASSERT_NE(bits, nullptr);
        // The first, middle and last byte; touching the last shows that the bits span the whole
        // map. A new case needs at least three bytes, since an offset visited twice would hold 5A
        // instead of 0.
        for (size_t at : {size_t(0), bytes / 2, bytes ? bytes - 1 : 0}) {
            EXPECT_EQ(bits[at], 0) << c.bounds.bottom << " at " << at;
            bits[at] = 0x5A;
            EXPECT_EQ(bits[at], 0x5A);
        }
        TbxDisposeGWorld(world);
    }
}

// A clip set while drawing into a world goes with the world.
TEST(Pictures, AWorldsClipGoesWithTheWorld) {
    // Counted before the world exists, so the world's own handles and the clip set on it must both
    // be gone for the numbers to match.
    const int32_t live = TbxLiveHandleCount();
    GWorldPtr world = nullptr;
    Rect bounds{0, 0, 8, 8};
    ASSERT_EQ(TbxNewGWorld(&world, 32, &bounds), 0);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(world);
    Rect clip{1, 1, 4, 4};
    TbxClipRect(&clip);
    // The saved port comes back before the world is disposed, so the current port is never one
    // that has been freed.
    TbxSetPort(saved);
    TbxDisposeGWorld(world);
    EXPECT_EQ(TbxLiveHandleCount(), live);
}

} // namespace

// --- Playing ---------------------------------------------------------------

#include "platform/screen/Png.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/ResourceByteOrder.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/DrawnOverWorlds.h"

namespace {

// Version-2 PICT data in memory: host-order size and frame, big-endian
// opcodes, each opcode's data padded to an even length.
struct Pict {
    // The leading zero holds the place of the size word, which End fills in. The version 2 header
    // brings the buffer to 40 bytes, an even length that Pad relies on; 0x00480000 is 72 in 16.16
    // fixed point.
    explicit Pict(Rect frame, bool version2 = true) {
        Host(0), Host(frame.top), Host(frame.left), Host(frame.bottom), Host(frame.right);
        if (!version2) {
            Byte(0x11), Byte(0x01);
            return;
        }
        W(0x0011), W(0x02FF), W(0x0C00), W(0xFFFE), W(0), L(0x00480000), L(0x00480000);
        R(frame), L(0);
    }
    // The high byte goes first whatever the machine. Returning the object lets an opcode and its
    // operands be written as one chain.
    Pict& W(uint16_t w) { return Byte(uint8_t(w >> 8)).Byte(uint8_t(w)); }
    Pict& L(uint32_t v) { return W(uint16_t(v >> 16)).W(uint16_t(v)); }
    Pict& Byte(uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    // Writes top, left, bottom, right. Points written with W follow the same habit, vertical
    // before horizontal.
    Pict& R(Rect r) { return W(uint16_t(r.top)).W(uint16_t(r.left)).W(uint16_t(r.bottom)).W(uint16_t(r.right)); }
    // Tests the whole buffer's length, which works because the version 2 header is even: an odd
    // total means the current opcode's data is odd.
    Pict& Pad() {
        if (bytes.size() & 1) Byte(0);
        return *this;
    }
    // Pass the same version as to the constructor, as it decides between a two-byte and a one-byte
    // end opcode. The size word is written last, when the length is known, and keeps just the low
    // 16 bits. The caller owns the handle.
    Handle End(bool version2 = true) {
        if (version2) Pad().W(0x00FF);
        else Byte(0xFF);
        int16_t size = int16_t(bytes.size());
        std::memcpy(bytes.data(), &size, 2);
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        return h;
    }
    // Copies the number as it lies in memory, unlike W: the size and frame are in host order.
    void Host(int16_t w) {
        uint8_t b[2];
        std::memcpy(b, &w, 2);
        bytes.insert(bytes.end(), b, b + 2);
    }
    std::vector<uint8_t> bytes;
};

// A 16 × 4 one-bit image: a checker of two-pixel cells.
constexpr uint8_t kImageRows[4][2] = {{0xCC, 0xCC}, {0xCC, 0xCC}, {0x33, 0x33}, {0x33, 0x33}};

// Packed-bits rectangle of the image (row bytes 2: rows stored as they are).
void AddBits(Pict& p, Rect destination, int16_t mode) {
    // Bounds, source and destination follow in that order. With fewer than 8 row bytes the format
    // has no packing, so no count byte precedes a row, and the 8 bytes of image need no pad.
    p.W(0x0098).W(2).R(Rect{0, 0, 4, 16}).R(Rect{0, 0, 4, 16}).R(destination).W(uint16_t(mode));
    for (auto& row : kImageRows) p.Byte(row[0]).Byte(row[1]);
}

// Direct bits of a 10 × 2 image: the left half red, the right blue, rows
// packed as component planes (row bytes 40: byte counts).
void AddDirectBits(Pict& p, Rect destination) {
    // The row bytes are 10 pixels × 4 bytes, with the high bit marking a pixel map rather than a
    // bit map.
    p.W(0x009A).L(0xFF).W(0x8000 | 40).R(Rect{0, 0, 2, 10});
    p.W(0).W(4).L(0).L(0x00480000).L(0x00480000).W(16).W(32).W(3).W(8).L(0).L(0).L(0);
    p.R(Rect{0, 0, 2, 10}).R(destination).W(0);
    for (int row = 0; row < 2; ++row) {
        // Red plane 5 × FF, 5 × 00; green 10 × 00; blue 5 × 00, 5 × FF.
        std::vector<uint8_t> packed = {0xFC, 0xFF, 0xFC, 0x00, 0xF7, 0x00, 0xFC, 0x00, 0xFC, 0xFF};
        // One count byte suffices for rows this short. A run byte b repeats the next byte 257 - b
        // times: FC gives 5 and F7 gives 10, so these 10 bytes unpack to 30, three planes of 10.
        p.Byte(uint8_t(packed.size()));
        for (uint8_t b : packed) p.Byte(b);
    }
    p.Pad();
}

// Draws the AddBits image straight into the current port. Only the destination is scaled; the
// source stays 16 × 4, so the copy does the stretching just as the player must.
void DirectBits(Rect destination, int16_t mode, int scale) {
    BitMap map{};
    std::vector<uint8_t> rows;
    for (auto& row : kImageRows) rows.insert(rows.end(), row, row + 2);
    // The map points into the vector, which therefore has to outlive the copy below.
    map.baseAddr = reinterpret_cast<Ptr>(rows.data());
    map.rowBytes = 2;
    map.bounds = Rect{0, 0, 4, 16};
    GrafPtr port;
    TbxGetPort(&port);
    Rect source{0, 0, 4, 16};
    Rect at{int16_t(destination.top * scale), int16_t(destination.left * scale), int16_t(destination.bottom * scale),
            int16_t(destination.right * scale)};
    TbxCopyBits(&map, &port->portBits, &source, &at, mode, 0);
}

// Two windows of equal size, one drawn into directly and one played into. Their content is 160
// pixels wide, which is why tests find pixel (x, y) at index y * 160 + x.
class PicturePlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the windows are made, so the handles they own are part of what TearDown
        // expects to get back.
        handles_ = TbxLiveHandleCount();
        Rect bounds{100, 50, 200, 210}; // 160 × 100 content
        // The literal is split after the length byte because D is a hexadecimal digit and would
        // otherwise be read as part of the escape.
        direct_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x06" "Direct"), true, 0,
                               InFrontOfAll(), false, 0);
        played_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x06" "Played"), true, 0,
                               InFrontOfAll(), false, 0);
        ASSERT_NE(direct_, nullptr);
        ASSERT_NE(played_, nullptr);
    }
    // The windows go first, since their handles would spoil the count. Clearing the hook here
    // covers a test that stops early at a failed assertion.
    void TearDown() override {
        TbxResetWindows();
        TbxSetCallbackHook(nullptr);
        EXPECT_EQ(TbxLiveHandleCount(), handles_);
    }
    const std::vector<uint32_t>& Pixels(WindowPtr w) { return TbxPortSurface(w)->pixels; }
    // Compares whole pixel values by index, which needs both surfaces to be the same size, as
    // SetUp makes them.
    int Differences() {
        int n = 0;
        for (size_t i = 0; i < Pixels(direct_).size(); ++i) n += Pixels(direct_)[i] != Pixels(played_)[i];
        return n;
    }
    int Count(WindowPtr w, uint32_t color) {
        int n = 0;
        for (uint32_t p : Pixels(w)) n += p == color;
        return n;
    }
    // Takes over the picture and disposes it, so a caller needs a new one for each play. The
    // window played into stays the current port.
    void Play(Handle picture, Rect at) {
        TbxSetPort(played_);
        TbxDrawPicture(picture, &at);
        TbxDisposeHandle(picture);
    }
    WindowPtr direct_ = nullptr;
    WindowPtr played_ = nullptr;
    int32_t handles_ = 0;
};

// The shapes drawn directly at scale s, and the same as opcodes.
void DrawShapes(int s) {
    // Casts after multiplying, as the product is an int and Rect holds 16-bit fields.
    auto S = [s](int16_t t, int16_t l, int16_t b, int16_t r) {
        return Rect{int16_t(t * s), int16_t(l * s), int16_t(b * s), int16_t(r * s)};
    };
    TbxPenSize(int16_t(2 * s), int16_t(2 * s));
    TbxMoveTo(int16_t(2 * s), int16_t(3 * s));
    TbxLineTo(int16_t(60 * s), int16_t(30 * s));
    // Pen sizes scale with the picture.
    TbxPenSize(int16_t(s), int16_t(s));
    Rect r = S(5, 5, 20, 30);
    TbxPaintRect(&r);
    Rect oval = S(10, 35, 40, 70);
    TbxFrameOval(&oval);
    RGBColor red{0xFFFF, 0, 0};
    TbxRGBForeColor(&red);
    Rect inner = S(12, 40, 30, 60);
    TbxPaintOval(&inner);
    RGBColor black{0, 0, 0};
    // Back to black, both for the shapes that follow and because the port keeps its colour when
    // this function runs again at another scale.
    TbxRGBForeColor(&black);
    // Has to come after the painted rectangle: the two overlap in rows 5 to 8, where black turns
    // white.
    Rect inverted = S(2, 2, 8, 50);
    TbxInvertRect(&inverted);
    Point poly[] = {{int16_t(30 * s), int16_t(5 * s)}, {int16_t(45 * s), int16_t(25 * s)}, {int16_t(45 * s), int16_t(5 * s)}};
    TbxPaintPoly(poly, 3);
    // The rectangle is given unscaled because DirectBits multiplies it itself.
    DirectBits(Rect{2, 56, 6, 72}, 0, s);
}

// Repeats DrawShapes at scale 1, step for step; a change to one needs the same change in the
// other, in the same order, as shapes overlap. The frame is 50 high and 80 wide, so at twice the
// size it fills the 160 × 100 window.
Handle ShapesPicture() {
    Pict p(Rect{0, 0, 50, 80});
    p.W(0x0007).W(2).W(2);                       // pen size
    // Vertical comes before horizontal here, the reverse of the arguments of TbxMoveTo and
    // TbxLineTo.
    p.W(0x0020).W(3).W(2).W(30).W(60);          // line from (2, 3) to (60, 30)
    p.W(0x0007).W(1).W(1);
    p.W(0x0031).R(Rect{5, 5, 20, 30});          // paint rect
    p.W(0x0050).R(Rect{10, 35, 40, 70});        // frame oval
    p.W(0x001A).W(0xFFFF).W(0).W(0);            // red
    p.W(0x0051).R(Rect{12, 40, 30, 60});        // paint oval
    p.W(0x001A).W(0).W(0).W(0);
    p.W(0x0033).R(Rect{2, 2, 8, 50});           // invert rect
    p.W(0x0071).W(22).R(Rect{5, 30, 25, 45}).W(30).W(5).W(45).W(25).W(45).W(5);
    // Three data bytes need a pad byte, or the next opcode would start at an odd offset.
    p.W(0x00A1).W(200).W(3).Byte(1).Byte(2).Byte(3).Pad(); // a comment, passed over
    AddBits(p, Rect{2, 56, 6, 72}, 0);
    return p.End();
}

TEST_F(PicturePlayTest, APicturePlaysToThePixelsDrawnDirectlyAtItsSizeAndScaled) {
    for (int scale : {1, 2}) {
        TbxSetPort(direct_);
        Rect all{0, 0, 100, 160};
        // Both windows are erased in each round, since the shapes of scale 1 would otherwise
        // remain under those of scale 2.
        TbxEraseRect(&all);
        DrawShapes(scale);
        TbxSetPort(played_);
        TbxEraseRect(&all);
        Play(ShapesPicture(), Rect{0, 0, int16_t(50 * scale), int16_t(80 * scale)});
        EXPECT_EQ(Differences(), 0) << "scale " << scale;
        // Two blank windows would also show no differences; these lower bounds make sure that
        // something was drawn.
        EXPECT_GT(Count(played_, 0xFF0000), 100) << "scale " << scale;
        EXPECT_GT(Count(played_, 0x000000), 300) << "scale " << scale;
    }
}

// What a person sees: the picture at its size and twice it, side by side.
TEST_F(PicturePlayTest, TheShapesPictureIsSavedAsAScreenshot) {
    Rect bounds{100, 50, 220, 310};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x08Pictures"), true, 0,
                                    InFrontOfAll(), false, 0);
    TbxSetPort(window);
    // The first rectangle is 80 × 50, the frame's own size, and the second 160 × 100. They sit 10
    // pixels apart in a window of 260 × 120.
    Rect one{10, 10, 60, 90}, two{10, 100, 110, 260};
    Handle picture = ShapesPicture();
    TbxDrawPicture(picture, &one);
    TbxDrawPicture(picture, &two);
    TbxDisposeHandle(picture);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    std::string path = (std::filesystem::path(QZ_SCREENSHOT_DIR) / "pictures-played.png").string();
    ASSERT_TRUE(SavePortPng(window, path));
    Surface back;
    ASSERT_TRUE(LoadSurfacePng(path, back));
    // Reading the file back and comparing whole pixels shows that saving loses nothing.
    EXPECT_EQ(back.pixels, TbxPortSurface(window)->pixels);
}

TEST_F(PicturePlayTest, ThePortIsAsBeforeAfterAPicture) {
    TbxSetPort(played_);
    Rect clip{0, 0, 100, 100};
    TbxClipRect(&clip);
    TbxTextFont(3);
    TbxTextSize(9);
    TbxMoveTo(7, 8);
    Pict p(Rect{0, 0, 20, 20});
    p.W(0x0001).W(10).R(Rect{0, 0, 5, 5}); // a clip of its own
    // Changes font, size and pen and paints nothing, so black pixels found later come from the
    // test's own rectangle.
    p.W(0x0003).W(20).W(0x000D).W(24).W(0x0007).W(5).W(5);
    Play(p.End(), Rect{0, 0, 20, 20});
    Point pen;
    TbxGetPen(&pen);
    EXPECT_EQ(pen.h, 7);
    EXPECT_EQ(pen.v, 8);
    EXPECT_EQ(played_->txFont, 3);
    EXPECT_EQ(played_->txSize, 9);
    Rect r{0, 0, 100, 160};
    TbxPaintRect(&r); // clipped as before, one-pixel pen
    // The rectangle is 160 wide and the port's clip cuts it to 100. Had the picture's 5 × 5 clip
    // stayed, 25 pixels would be black.
    EXPECT_EQ(Count(played_, 0x000000), 100 * 100);
}

TEST_F(PicturePlayTest, AClipRegionLimitsTheRestOfThePicture) {
    Pict p(Rect{0, 0, 100, 160});
    // Rows 10-20: columns 10-30; rows 20-30: columns 10-30 and 50-60.
    p.W(0x0001).W(10 + 2 * 14 + 2).R(Rect{10, 10, 30, 60});
    // Each line is a row, the columns where the region switches from there on, and 7FFF as its
    // end. Row 10 switches on 10 to 30, row 20 adds 50 to 60, and row 30 switches both off. The
    // lines hold 4 + 4 + 6 words, the 14 in the length above; 10 bytes of size and box and the
    // final 7FFF complete it.
    p.W(10).W(10).W(30).W(0x7FFF);
    p.W(20).W(50).W(60).W(0x7FFF);
    p.W(30).W(10).W(30).W(50).W(60).W(0x7FFF);
    p.W(0x7FFF);
    p.W(0x0031).R(Rect{0, 0, 100, 160});
    Play(p.End(), Rect{0, 0, 100, 160});
    // Ten rows of 20 pixels, then ten rows of 20 + 10. Column 55 is checked in row 25, inside the
    // second block, and in row 15, above it.
    EXPECT_EQ(Count(played_, 0x000000), 10 * 20 + 10 * 30);
    EXPECT_EQ(Pixels(played_)[size_t(25 * 160 + 55)], 0x000000u);
    EXPECT_EQ(Pixels(played_)[size_t(15 * 160 + 55)], 0xFFFFFFu);
}

// A picture with a shaped clip of its own played into a port clipped to a
// bar paints only where both allow: nothing outside the bar changes.
TEST_F(PicturePlayTest, AShapedClipStaysInsideThePortsClip) {
    Pict p(Rect{0, 0, 100, 160});
    // Rows 10-20: columns 10-30; rows 20-30: columns 10-30 and 50-60.
    p.W(0x0001).W(10 + 2 * 14 + 2).R(Rect{10, 10, 30, 60});
    p.W(10).W(10).W(30).W(0x7FFF);
    p.W(20).W(50).W(60).W(0x7FFF);
    p.W(30).W(10).W(30).W(50).W(60).W(0x7FFF);
    p.W(0x7FFF);
    p.W(0x0031).R(Rect{0, 0, 100, 160});
    // The clip belongs to the port, so it still holds when Play makes the same window current
    // again.
    TbxSetPort(played_);
    const Rect bar{0, 20, 100, 55};
    TbxClipRect(&bar);
    Play(p.End(), Rect{0, 0, 100, 160});
    const Rect all{0, 0, 100, 160};
    TbxClipRect(&all);
    // Inside both: rows 10-30 of columns 20-30, rows 20-30 of 50-55.
    EXPECT_EQ(Count(played_, 0x000000), 20 * 10 + 10 * 5);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160; ++x) {
            // Columns of the bar are passed over; outside it each pixel must still be white.
            if (x >= 20 && x < 55) continue;
            ASSERT_EQ(Pixels(played_)[size_t(y * 160 + x)], 0xFFFFFFu) << x << "," << y;
        }
}

TEST_F(PicturePlayTest, DirectBitsInComponentPlanesPlayInColour) {
    Pict p(Rect{0, 0, 2, 10});
    AddDirectBits(p, Rect{0, 0, 2, 10});
    // 10 × 2 is stretched to 20 × 4, so each colour covers 10 columns of 4 rows. The pixels
    // checked are the first and last of the image.
    Play(p.End(), Rect{10, 20, 14, 40}); // twice the size
    EXPECT_EQ(Count(played_, 0xFF0000), 4 * 10);
    EXPECT_EQ(Count(played_, 0x0000FF), 4 * 10);
    EXPECT_EQ(Pixels(played_)[size_t(10 * 160 + 20)], 0xFF0000u);
    EXPECT_EQ(Pixels(played_)[size_t(13 * 160 + 39)], 0x0000FFu);
}

// A metafile of a white 30 × 20 ground with a red and a blue block on it.
win32::HENHMETAFILE BlocksMetafile() {
    // With no file name the metafile is kept in memory. RECT lists left before top, and a COLORREF
    // has red in its low byte, so 0x0000FF here is the block that tests find as 0xFF0000 on a
    // surface.
    win32::HDC dc = win32::CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    struct Block {
        win32::RECT r;
        win32::COLORREF color;
    } blocks[] = {{{0, 0, 30, 20}, 0xFFFFFF}, {{2, 3, 12, 9}, 0x0000FF}, {{20, 10, 28, 18}, 0xFF0000}};
    for (const Block& b : blocks) {
        win32::HBRUSH brush = win32::CreateSolidBrush(b.color);
        win32::FillRect(dc, &b.r, brush);
        win32::DeleteObject(brush);
    }
    // Closing ends the device context and yields the metafile, which the caller must delete.
    return win32::CloseEnhMetaFile(dc);
}

TEST_F(PicturePlayTest, AMetafileDrawnIntoAPictureKeepsEveryPixelAsDirectBits) {
    win32::HENHMETAFILE metafile = BlocksMetafile();
    ASSERT_NE(metafile, nullptr);
    // Without a recording nothing is drawn anywhere.
    TbxDrawObjectIntoPicture(metafile);
    Rect frame{0, 0, 20, 30};
    Handle picture = TbxOpenPicture(&frame);
    ASSERT_NE(picture, Handle(0));
    TbxDrawObjectIntoPicture(metafile);
    // A null metafile must add nothing: the recording is expected to hold a single image.
    TbxDrawObjectIntoPicture(nullptr);
    TbxClosePicture();
    // Header, one direct-bits opcode, the end: more than an empty picture,
    // and the opcode right after the header.
    ASSERT_GT(TbxGetHandleSize(picture), kEmptyPictureSize);
    const uint8_t* p = TbxDeref(picture);
    EXPECT_EQ(p[40], 0x00);
    EXPECT_EQ(p[41], 0x9A);
    // The destination is 30 × 20, the frame's size, so blocks keep their pixel counts: 10 × 6 red
    // and 8 × 8 blue. Play disposes the picture, and p must not be used after it.
    Play(picture, Rect{10, 20, 30, 50});
    EXPECT_EQ(Count(played_, 0xFF0000), 10 * 6);
    EXPECT_EQ(Count(played_, 0x0000FF), 8 * 8);
    EXPECT_EQ(Pixels(played_)[size_t((10 + 3) * 160 + 20 + 2)], 0xFF0000u);
    // Column 27 of row 17 is the last pixel of the blue block, whose right and bottom edges, 28
    // and 18, are exclusive.
    EXPECT_EQ(Pixels(played_)[size_t((10 + 17) * 160 + 20 + 27)], 0x0000FFu);
    EXPECT_EQ(Pixels(played_)[size_t((10 + 0) * 160 + 20 + 0)], 0xFFFFFFu);
    win32::DeleteEnhMetaFile(metafile);
}

TEST_F(PicturePlayTest, AVersion1PicturePlaysItsByteOpcodes) {
    Pict p(Rect{0, 0, 20, 20}, false);
    p.Byte(0x31).R(Rect{2, 3, 6, 9});     // paint rect
    // Version 1 opcodes are single bytes and need no padding. The line starts at row 10, column 0,
    // with its offsets given as one byte each, horizontal first.
    p.Byte(0x22).W(10).W(0).Byte(5).Byte(0); // short line from (0, 10), 5 right
    Play(p.End(false), Rect{0, 0, 20, 20});
    // The rectangle gives 4 × 6 pixels. The line covers columns 0 to 5 with both ends drawn, so 6
    // more.
    EXPECT_EQ(Count(played_, 0x000000), 4 * 6 + 6);
}

struct HookCall {
    int calls = 0;
    PictImageRequest request{};
    std::vector<uint8_t> data;
};
// The hook is a plain function, so it reports through this global; the test resets it before
// installing the hook.
HookCall gHook;

// Answers 0 to other operations. For an image, the first read yields the big-endian length and the
// second goes on from there, so the reader keeps its place between calls. The length must be at
// least 1, as one byte less is read.
intptr_t RecordingHook(intptr_t operation, void* data) {
    if (operation != kPictImageOperation) return 0;
    auto* request = static_cast<PictImageRequest*>(data);
    ++gHook.calls;
    gHook.request = *request;
    uint8_t length[4];
    request->reader(length, 4);
    int32_t n = length[0] << 24 | length[1] << 16 | length[2] << 8 | length[3];
    // Reads one byte less than there is: the player skips the rest.
    gHook.data.assign(size_t(n - 1), 0);
    request->reader(gHook.data.data(), n - 1);
    return 0;
}

TEST_F(PicturePlayTest, AQuickTimeImageReachesTheHookOrIsSkipped) {
    auto picture = [] {
        Pict p(Rect{5, 5, 45, 85});
        p.W(0x8200).L(6).Byte(1).Byte(2).Byte(3).Byte(4).Byte(5).Byte(6);
        p.W(0x0031).R(Rect{5, 5, 10, 10});
        return p.End();
    };
    // The frame starts at (5, 5) and the destination at (0, 0) with the same size, so the 5 × 5
    // rectangle after the image lands in the window's corner.
    Play(picture(), Rect{0, 0, 40, 80});
    EXPECT_EQ(Count(played_, 0x000000), 25); // skipped, and the picture goes on
    gHook = HookCall{};
    TbxSetCallbackHook(RecordingHook);
    Play(picture(), Rect{10, 20, 50, 100});
    ASSERT_EQ(gHook.calls, 1);
    EXPECT_EQ(gHook.request.opcode, int16_t(0x8200));
    EXPECT_EQ(gHook.request.bounds.top, 5);
    EXPECT_EQ(gHook.request.bounds.right, 85);
    // The destination is ordered left, top, right, bottom, unlike Rect: {10, 20, 50, 100} arrives
    // as 20, 10, 100, 50.
    EXPECT_EQ(gHook.request.destination[0], 20);
    EXPECT_EQ(gHook.request.destination[1], 10);
    EXPECT_EQ(gHook.request.destination[2], 100);
    EXPECT_EQ(gHook.request.destination[3], 50);
    EXPECT_EQ(gHook.request.context, TbxGetPortHDC(played_));
    int16_t version;
    std::memcpy(&version, gHook.request.header, 2);
    // The header must reach the hook in host order: its stored bytes FF FE, read unconverted on a
    // little-endian machine, would give -257.
    EXPECT_EQ(version, -2);
    EXPECT_EQ(gHook.data, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // The second 25 lie at (20, 10), clear of the first. They appear only if the player steps over
    // the byte that the hook left unread and finds the next opcode.
    EXPECT_EQ(Count(played_, 0x000000), 25 + 25);
}

TEST_F(PicturePlayTest, AResourceAndARecordedPictureAnswerTheSameFrame) {
    Rect frame{-3, 4, 50, 70};
    Handle recorded = TbxOpenPicture(&frame);
    TbxClosePicture();
    // The resource as stored: all of it big-endian, converted on loading.
    std::vector<uint8_t> stored = {0, 42, 0xFF, 0xFD, 0, 4, 0, 50, 0, 70};
    // The type is 'PICT' in ASCII. The conversion works in place, so it has to come before the
    // bytes are copied into the handle.
    ASSERT_TRUE(ConvertStandardResource(1, 0x50494354, int32_t(stored.size()), stored.data()));
    Handle resource = TbxNewHandle(int32_t(stored.size()));
    std::memcpy(TbxDeref(resource), stored.data(), stored.size());
    Rect a, b;
    TbxGetPictureFrame(recorded, &a);
    TbxGetPictureFrame(resource, &b);
    EXPECT_TRUE(TbxEqualRect(&a, &b));
    EXPECT_EQ(b.top, -3);
    TbxDisposeHandle(recorded);
    TbxDisposeHandle(resource);
}

TEST(UnpackBitsTest, TheClassicCallMovesBothPointers) {
    // FD repeats AA 4 times (257 - 253), 02 copies the next 3 bytes, 80 produces nothing, and 00
    // copies one byte, 9. That uses 9 bytes of input for 8 of output.
    uint8_t packed[] = {0xFD, 0xAA, 0x02, 1, 2, 3, 0x80, 0x00, 9};
    uint8_t out[8] = {};
    Ptr source = reinterpret_cast<Ptr>(packed), destination = reinterpret_cast<Ptr>(out);
    TbxUnpackBits(&source, &destination, 8);
    EXPECT_EQ(source, reinterpret_cast<Ptr>(packed) + 9);
    EXPECT_EQ(destination, reinterpret_cast<Ptr>(out) + 8);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 1, 2, 3, 9}));
}

} // namespace

// Declared outside the unnamed namespace so that it names the function defined in
// PicturePlayerFuzz.cpp; inside, it would be a different, internal one. No header ties the two
// together, so the signatures must be kept equal by hand.
int PicturePlayerFuzzInput(const uint8_t* data, size_t size);

namespace {

TEST_F(PicturePlayTest, DamagedAndCutPicturesEndWithoutReadingPastTheirBytes) {
    std::vector<std::vector<uint8_t>> seeds;
    // Between them the seeds hold shapes, a comment, plain and direct bits, a shaped clip, a
    // skipped image and text, so damage can fall on each of these.
    for (Handle h : {ShapesPicture(), [] {
             Pict p(Rect{0, 0, 2, 10});
             AddDirectBits(p, Rect{0, 0, 2, 10});
             p.W(0x0001).W(10 + 2 * 8 + 2).R(Rect{1, 1, 5, 5}).W(1).W(1).W(5).W(0x7FFF).W(5).W(1).W(5).W(0x7FFF).W(0x7FFF);
             p.W(0x8201).L(2).W(0);
             p.W(0x0028).W(5).W(5).Byte(3).Byte('a').Byte('b').Byte('c');
             return p.End();
         }()}) {
        seeds.emplace_back(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
        TbxDisposeHandle(h);
    }
    // A fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 random(2127);
    int drawn = 0;
    // The current port has a surface, so PicturePlayerFuzzInput draws into it and does not make a
    // window for each input.
    TbxSetPort(played_);
    for (const auto& seed : seeds) {
        // Tries each prefix, from no bytes to the whole picture, so the data ends once at each
        // possible place.
        for (size_t cut = 0; cut <= seed.size(); ++cut) drawn += PicturePlayerFuzzInput(seed.data(), cut);
        for (int round = 0; round < 100; ++round) {
            std::vector<uint8_t> damaged = seed;
            // Makes one to four changes. The size test comes before each because a removal
            // shortens the data; above 12 bytes the modulo below cannot be zero.
            for (int k = 0, n = 1 + int(random() % 4); k < n && damaged.size() > 12; ++k) {
                // Starts at 10, so the size word and the frame stay as they were and damage falls
                // on the opcodes.
                size_t at = 10 + random() % (damaged.size() - 10);
                switch (random() % 4) {
                case 0: damaged[at] ^= uint8_t(1 << (random() % 8)); break;
                case 1: damaged[at] = std::array<uint8_t, 4>{0, 0xFF, 0x7F, 0x80}[random() % 4]; break;
                case 2: damaged.erase(damaged.begin() + long(at)); break;
                default: damaged.insert(damaged.begin() + long(at), uint8_t(random())); break;
                }
            }
            drawn += PicturePlayerFuzzInput(damaged.data(), damaged.size());
        }
    }
    // Counts inputs of at least 12 bytes, whether or not they painted anything.
    EXPECT_GT(drawn, 0);
}

} // namespace

// --- Worlds made one after another ------------------------------------------

namespace {

// A world made where another was just let go shows what a fresh world
// shows: white, but for the rectangle its maker paints at once (erased here
// in red). While a region gathers the drawing nothing is painted, so the
// world stays white there too.
TEST(Pictures, AWorldAfterAnotherShowsWhatAFreshWorldShows) {
    struct Case {
        const char* name;
        Rect before, bounds;
        bool drawnOver;
        Rect erased;
        bool regionOpen;
    };
    // Rectangles are top, left, bottom, right. In "reaching outside" the erase covers more than
    // the world, so red is expected in rows -5 to 20 and columns 0 to 40. The empty rectangle has
    // its bottom above its top, so no pixel is red.
    const Case cases[] = {
        {"nothing drawn over", {0, 0, 60, 80}, {0, 0, 60, 80}, false, {10, 20, 30, 50}, false},
        {"a rectangle inside", {0, 0, 60, 80}, {0, 0, 60, 80}, true, {10, 20, 30, 50}, false},
        {"the whole world", {0, 0, 60, 80}, {0, 0, 60, 80}, true, {0, 0, 60, 80}, false},
        {"reaching outside", {0, 0, 60, 80}, {-5, -5, 40, 40}, true, {-10, 0, 20, 100}, false},
        {"an empty rectangle", {0, 0, 60, 80}, {0, 0, 60, 80}, true, {30, 30, 10, 10}, false},
        {"smaller than the last", {0, 0, 60, 80}, {0, 0, 40, 60}, true, {5, 5, 20, 20}, false},
        {"larger than the last", {0, 0, 40, 60}, {0, 0, 60, 80}, true, {5, 5, 20, 20}, false},
        {"while a region gathers", {0, 0, 60, 80}, {0, 0, 60, 80}, true, {0, 0, 60, 80}, true},
    };
    const RGBColor kRed{65535, 0, 0};
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first world is painted black all over and let go, so stale pixels in the next one
        // would show as black, distinct from the white and red expected.
        GWorldPtr dirty = nullptr;
        ASSERT_EQ(TbxNewGWorld(&dirty, 32, &c.before), 0);
        TbxSetPort(dirty);
        TbxPaintRect(&c.before);
        TbxSetPort(saved);
        TbxDisposeGWorld(dirty);
        // Opened before the world is made, so that its making and the erase both happen while a
        // region gathers.
        if (c.regionOpen) TbxOpenRgn();
        GWorldPtr world = nullptr;
        // Passing the rectangle announces the erase that follows, so both must use the same one;
        // nullptr goes with no erase at all.
        ASSERT_EQ(TbxNewGWorldDrawnOver(&world, 32, &c.bounds, c.drawnOver ? &c.erased : nullptr), 0);
        TbxSetPort(world);
        TbxRGBBackColor(&kRed);
        if (c.drawnOver) TbxEraseRect(&c.erased);
        if (c.regionOpen) {
            // Closing ends the gathering, so that the next case can paint again. The outline
            // gathered is not needed and is disposed.
            Handle gathered = TbxNewRgn();
            TbxCloseRgn(gathered);
            TbxDisposeRgn(gathered);
        }
        TbxSetPort(saved);
        const Surface* pixels = TbxPortSurface(world);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(pixels->width, c.bounds.right - c.bounds.left);
        ASSERT_EQ(pixels->height, c.bounds.bottom - c.bounds.top);
        int wrong = 0;
        for (int32_t y = 0; y < pixels->height; ++y)
            for (int32_t x = 0; x < pixels->width; ++x) {
                // Surface pixel (0, 0) is the top left of the bounds: with a left edge of -5, x =
                // 5 is column 0 in the coordinates used for the erase.
                const int32_t h = c.bounds.left + x, v = c.bounds.top + y;
                const bool red = c.drawnOver && !c.regionOpen && h >= c.erased.left && h < c.erased.right &&
                                 v >= c.erased.top && v < c.erased.bottom;
                // Each wrong pixel is counted, but just the first three are described, so one bad
                // fill does not flood the output.
                if (pixels->At(x, y) != (red ? 0xFF0000u : 0xFFFFFFu) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << h << "," << v << " is " << std::hex << pixels->At(x, y);
            }
        EXPECT_EQ(wrong, 0);
        // The surface belongs to the world, so it is disposed only after the pixels have been
        // read.
        TbxDisposeGWorld(world);
    }
}

} // namespace
