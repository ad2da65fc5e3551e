// Drawing into an open picture: the calls' opcodes land in the picture (and
// not on the port), and the picture plays back to the pixels the same calls
// draw directly, at its own size and scaled.
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A bare port of its own surface, (0, 0) at its top-left, clipped to itself.
struct TestPort {
    TestPort(int16_t width, int16_t height) {
        port.portRect = Rect{0, 0, height, width};
        AttachPortSurface(&port, width, height);
        port.clipRgn = TbxNewRgn();
        TbxRectRgn(port.clipRgn, &port.portRect);
    }
    ~TestPort() {
        TbxDisposeRgn(port.clipRgn);
        DetachPortSurface(&port);
    }
    const std::vector<uint32_t>& Pixels() { return TbxPortSurface(&port)->pixels; }
    GrafPort port{};
};

// Makes the port current for the scope and puts the one before back.
class UsePort {
public:
    explicit UsePort(GrafPtr port) {
        TbxGetPort(&saved_);
        TbxSetPort(port);
    }
    ~UsePort() { TbxSetPort(saved_); }

private:
    GrafPtr saved_ = nullptr;
};

Bytes OpcodesOf(Handle picture) {
    const uint8_t* p = TbxDeref(picture);
    return Bytes(p + 40, p + TbxGetHandleSize(picture)); // past the size, frame and header
}

TEST(PictureRecording, DrawingCallsAppendTheirOpcodesWithTheStateTheyNeed) {
    TestPort target(40, 30);
    UsePort use(&target.port);
    TbxPenNormal();
    // A clip wide open records no clip.
    Rect wide{-32767, -32767, 32767, 32767};
    TbxClipRect(&wide);
    Rect frame{0, 0, 20, 30};
    Handle picture = TbxOpenPicture(&frame);
    ASSERT_NE(picture, 0);
    TbxPenSize(2, 2);
    TbxMoveTo(1, 1);
    TbxLineTo(10, 5);
    const RGBColor red{0xFFFF, 0, 0}, black{0, 0, 0};
    TbxRGBForeColor(&red);
    Rect box{2, 3, 8, 9};
    TbxPaintRect(&box);
    TbxPaintRect(&box); // nothing new to say about the state
    TbxRGBForeColor(&black);
    TbxTextFont(3);
    TbxTextSize(9);
    TbxTextFace(1);
    TbxMoveTo(4, 15);
    TbxDrawString(reinterpret_cast<const uint8_t*>("\x02" "Ab"));
    TbxClosePicture();
    Point pen;
    TbxGetPen(&pen);
    EXPECT_GT(pen.h, 4) << "the pen moves as if the text were drawn";
    const Bytes expected = {
        0x00, 0x07, 0x00, 0x02, 0x00, 0x02,                         // pen size 2 × 2
        0x00, 0x20, 0x00, 0x01, 0x00, 0x01, 0x00, 0x05, 0x00, 0x0A, // line (1, 1) to (10, 5)
        0x00, 0x1A, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,             // red in front
        0x00, 0x31, 0x00, 0x02, 0x00, 0x03, 0x00, 0x08, 0x00, 0x09, // paint rectangle
        0x00, 0x31, 0x00, 0x02, 0x00, 0x03, 0x00, 0x08, 0x00, 0x09, // again
        0x00, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // black again
        0x00, 0x03, 0x00, 0x03,                                     // font 3
        0x00, 0x04, 0x01, 0x00,                                     // bold, padded
        0x00, 0x0D, 0x00, 0x09,                                     // 9 points
        0x00, 0x28, 0x00, 0x0F, 0x00, 0x04, 0x02, 'A', 'b', 0x00,   // text at (4, 15), padded
        0x00, 0xFF,
    };
    EXPECT_EQ(OpcodesOf(picture), expected);
    int16_t size;
    std::memcpy(&size, TbxDeref(picture), 2);
    EXPECT_EQ(size, int16_t(TbxGetHandleSize(picture)));
    // The pen was hidden: the port holds none of it.
    for (uint32_t pixel : target.Pixels()) ASSERT_EQ(pixel & 0xFFFFFF, 0xFFFFFFu);
    TbxDisposeHandle(picture);
    TbxTextFont(0), TbxTextSize(0), TbxTextFace(0);
    TbxPenNormal();
}

std::vector<uint8_t>& Spooled() {
    static std::vector<uint8_t> bytes;
    return bytes;
}

void Spool(const void* data, int16_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    Spooled().insert(Spooled().end(), p, p + count);
}

// A spooler's picture-data procedure receives the drawing opcodes (the
// picture stays empty); a region goes in its classic form; another port's
// drawing is not recorded and draws.
TEST(PictureRecording, OpcodesGoThroughThePictureDataProcedureAndRegionsInTheirClassicForm) {
    TestPort recording(40, 30), other(40, 30);
    UsePort use(&recording.port);
    Rect wide{-32767, -32767, 32767, 32767};
    TbxClipRect(&wide);
    QDProcs procs;
    TbxSetStdProcs(&procs);
    procs.putPicProc = reinterpret_cast<void*>(&Spool);
    TbxSetPortGrafProcs(&recording.port, &procs);
    Spooled().clear();
    Rect frame{0, 0, 20, 30};
    Handle picture = TbxOpenPicture(&frame);
    // An L: rows 0-1 from 0 to 6, rows 2-3 from 0 to 2.
    Handle region = TbxNewRgn(), part = TbxNewRgn();
    Rect a{0, 0, 4, 2}, b{0, 2, 2, 6};
    TbxRectRgn(region, &a);
    TbxRectRgn(part, &b);
    TbxUnionRgn(region, part, region);
    TbxInvertRgn(region);
    TbxSetPort(&other.port);
    Rect dot{0, 0, 1, 1};
    TbxPaintRect(&dot);
    TbxSetPort(&recording.port);
    TbxClosePicture();
    TbxSetPortGrafProcs(&recording.port, nullptr);
    EXPECT_EQ(TbxGetHandleSize(picture), kEmptyPictureSize);
    const Bytes expected = {
        0x00, 0x83, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x06, // invert region, 36 bytes, box
        0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x7F, 0xFF,                         // row 0: on at 0, off at 6
        0x00, 0x02, 0x00, 0x02, 0x00, 0x06, 0x7F, 0xFF,                         // row 2: 2 to 6 turn off
        0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x7F, 0xFF,                         // row 4: the rest
        0x7F, 0xFF,
    };
    EXPECT_EQ(Spooled(), expected);
    EXPECT_EQ(other.Pixels()[0] & 0xFFFFFF, 0u) << "the other port draws";
    TbxDisposeRgn(region);
    TbxDisposeRgn(part);
    TbxDisposeHandle(picture);
}

// Everything the scene draws, every coordinate and size times k.
void DrawScene(int16_t k) {
    auto R = [k](int t, int l, int b, int r) {
        return Rect{int16_t(t * k), int16_t(l * k), int16_t(b * k), int16_t(r * k)};
    };
    TbxPenNormal();
    TbxPenSize(int16_t(2 * k), int16_t(k));
    TbxMoveTo(int16_t(3 * k), int16_t(3 * k));
    TbxLineTo(int16_t(40 * k), int16_t(12 * k));
    TbxPenSize(k, k);
    Rect r = R(15, 4, 30, 24);
    TbxFrameRect(&r);
    const RGBColor blue{0, 0, 0xFFFF}, green{0, 0x8000, 0}, black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    TbxRGBForeColor(&blue);
    r = R(17, 6, 28, 22);
    TbxPaintOval(&r);
    TbxRGBForeColor(&green);
    r = R(15, 30, 35, 60);
    TbxPaintRoundRect(&r, int16_t(8 * k), int16_t(6 * k));
    TbxRGBForeColor(&black);
    r = R(36, 4, 60, 28);
    TbxFillArc(&r, 45, 200, &TbxDrawingGlobals()->gray);
    r = R(36, 32, 60, 56);
    TbxPenPat(&TbxDrawingGlobals()->dkGray);
    TbxFrameOval(&r);
    TbxPenPat(&TbxDrawingGlobals()->black);
    const Point triangle[] = {{int16_t(62 * k), int16_t(4 * k)}, {int16_t(62 * k), int16_t(30 * k)},
                              {int16_t(78 * k), int16_t(17 * k)}};
    TbxPaintPoly(triangle, 3);
    TbxFramePoly(triangle, 3);
    Handle region = TbxNewRgn(), part = TbxNewRgn();
    r = R(62, 34, 78, 44);
    TbxRectRgn(region, &r);
    r = R(66, 44, 72, 58);
    TbxRectRgn(part, &r);
    TbxUnionRgn(region, part, region);
    TbxPaintRgn(region);
    TbxDisposeRgn(region);
    TbxDisposeRgn(part);
    // Clipped: half the rectangle shows.
    Handle clip = TbxNewRgn();
    TbxGetClip(clip);
    r = R(0, 62, 80, 70);
    TbxClipRect(&r);
    r = R(4, 62, 20, 78);
    TbxPaintRect(&r);
    TbxSetClip(clip);
    TbxDisposeRgn(clip);
    // Text, bold, white on black.
    r = R(22, 62, 36, 118);
    TbxPaintRect(&r);
    TbxRGBForeColor(&white);
    TbxTextFont(0);
    TbxTextSize(int16_t(10 * k));
    TbxTextFace(1);
    TbxMoveTo(int16_t(64 * k), int16_t(33 * k));
    TbxDrawString(reinterpret_cast<const uint8_t*>("\x05" "Hello"));
    TbxRGBForeColor(&black);
    TbxTextFace(0);
    TbxTextSize(0);
    // A one-bit image (ink in the fore colour) and a colour one.
    static const uint8_t ink[8 * 2] = {0xFF, 0x0F, 0x81, 0x0F, 0x81, 0xF0, 0xFF, 0xF0,
                                       0x00, 0xAA, 0x3C, 0x55, 0x3C, 0xAA, 0x00, 0x55};
    BitMap bits{};
    bits.baseAddr = reinterpret_cast<Ptr>(const_cast<uint8_t*>(ink));
    bits.rowBytes = 2;
    bits.bounds = Rect{0, 0, 8, 16};
    GrafPtr port;
    TbxGetPort(&port);
    Rect from{0, 0, 8, 16};
    TbxRGBForeColor(&blue);
    r = R(42, 62, 50, 78);
    TbxCopyBits(&bits, &port->portBits, &from, &r, kSrcCopy, 0);
    TbxRGBForeColor(&black);
    std::vector<uint32_t> colours(12 * 6);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = uint32_t(i * 0x030507) & 0xFFFFFF;
    PixMap map{};
    map.baseAddr = reinterpret_cast<Ptr>(colours.data());
    map.rowBytes = int16_t(0x8000 | 12 * 4);
    map.bounds = Rect{0, 0, 6, 12};
    map.pixelSize = 32;
    map.cmpCount = 3;
    map.cmpSize = 8;
    map.pixelType = 16;
    Rect part2{1, 2, 5, 12}; // a part of the image
    r = R(54, 62, 58, 72);
    TbxCopyBits(reinterpret_cast<BitMap*>(&map), &port->portBits, &part2, &r, kSrcCopy, 0);
    TbxPenNormal();
}

TEST(PictureRecording, ARecordedPicturePlaysBackToThePixelsDrawnDirectly) {
    constexpr int16_t kWidth = 120, kHeight = 80;
    TestPort direct(kWidth, kHeight), recording(kWidth, kHeight), played(kWidth, kHeight);
    TestPort direct2(2 * kWidth, 2 * kHeight), played2(2 * kWidth, 2 * kHeight);
    {
        UsePort use(&direct.port);
        DrawScene(1);
    }
    {
        UsePort use(&direct2.port);
        DrawScene(2);
    }
    Handle picture;
    {
        UsePort use(&recording.port);
        Rect frame{0, 0, kHeight, kWidth};
        picture = TbxOpenPicture(&frame);
        ASSERT_NE(picture, 0);
        DrawScene(1);
        TbxClosePicture();
    }
    for (uint32_t pixel : recording.Pixels()) ASSERT_EQ(pixel & 0xFFFFFF, 0xFFFFFFu) << "nothing drawn while recording";
    {
        UsePort use(&played.port);
        Rect at{0, 0, kHeight, kWidth};
        TbxDrawPicture(picture, &at);
    }
    {
        UsePort use(&played2.port);
        Rect at{0, 0, 2 * kHeight, 2 * kWidth};
        TbxDrawPicture(picture, &at);
    }
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(&played2.port, (std::filesystem::path(QZ_SCREENSHOT_DIR) / "picture-recording.png").string());
    auto differing = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
        return n;
    };
    EXPECT_EQ(differing(played.Pixels(), direct.Pixels()), 0) << "at its size";
    EXPECT_EQ(differing(played2.Pixels(), direct2.Pixels()), 0) << "scaled by 2";
    // Recorded again from its playing, it plays the same.
    Handle copy;
    {
        UsePort use(&recording.port);
        Rect frame{0, 0, kHeight, kWidth};
        copy = TbxOpenPicture(&frame);
        TbxDrawPicture(picture, &frame);
        TbxClosePicture();
    }
    TestPort again(kWidth, kHeight);
    {
        UsePort use(&again.port);
        Rect at{0, 0, kHeight, kWidth};
        TbxDrawPicture(copy, &at);
    }
    EXPECT_EQ(differing(again.Pixels(), direct.Pixels()), 0) << "a picture drawn into a picture";
    TbxDisposeHandle(copy);
    TbxDisposeHandle(picture);
}

} // namespace
