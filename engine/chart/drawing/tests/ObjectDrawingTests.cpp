// Drawing objects: pens and fills from their specifications in each drawing
// mode, the picture comments of recorded pictures (read back by a comment
// procedure of a port that plays the picture), shapes checked by pixels,
// turned bitmaps, transparent text and the hidden window.
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/ObjectDrawing.h"
#include "engine/chart/drawing/PictureObjects.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Worlds.h"

#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A white 32-bit world of 200 x 200 pixels made current for the test.
class Page {
public:
    Page() {
        TbxGetGWorld(&savedPort_, &savedDevice_);
        const Rect bounds{0, 0, 200, 200};
        TbxNewGWorld(&world_, 32, &bounds);
        TbxSetGWorld(world_, 0);
        TbxPenNormal();
    }
    ~Page() {
        TbxSetGWorld(savedPort_, savedDevice_);
        TbxDisposeGWorld(world_);
    }
    GWorldPtr port() const { return world_; }
    bool Ink(int x, int y) const { return (TbxPortSurface(world_)->At(x, y) & 0xFFFFFF) != 0xFFFFFF; }
    uint32_t Pixel(int x, int y) const { return TbxPortSurface(world_)->At(x, y) & 0xFFFFFF; }
    int InkCount(int left, int top, int right, int bottom) const {
        int n = 0;
        for (int y = top; y < bottom; y++)
            for (int x = left; x < right; x++) n += Ink(x, y);
        return n;
    }

private:
    GWorldPtr world_ = nullptr, savedPort_ = nullptr;
    GDHandle savedDevice_ = 0;
};

// Points are units of 1/1024 point; at 100 % one point is one pixel, y up
// from the view's top-left (0, 0).
constexpr int32_t P = 1024;
UnitsRect Box(int left, int top, int right, int bottom) { return UnitsRect{-top * P, left * P, -bottom * P, right * P}; }

void SetSolidPen(Handle object, uint32_t color, int16_t width) {
    uint8_t* pen = ObjectBytes(object) + kShapePen;
    pen[kPaintMode] = 1;
    std::memcpy(pen + kPaintColor, &color, 4);
    const int16_t solid = 1;
    std::memcpy(pen + kPaintValue, &solid, 2);
    std::memcpy(pen + kPenWidth, &width, 2);
}

void SetSolidFill(Handle object, uint32_t color) {
    uint8_t* fill = ObjectBytes(object) + kShapeFill;
    fill[kPaintMode] = 1;
    std::memcpy(fill + kPaintColor, &color, 4);
    const int16_t solid = 1;
    std::memcpy(fill + kPaintValue, &solid, 2);
}

// What a played picture hands its port's procedures: comments by kind
// (with the rotation angle of 200 and the fraction of 182) and bit copies.
std::vector<std::string>& Played() {
    static std::vector<std::string> log;
    return log;
}
void LogComment(int16_t kind, int16_t size, Handle data) {
    std::string entry = std::to_string(kind);
    if (kind == kCommentRotateBegin && size == 8) {
        int16_t angle;
        std::memcpy(&angle, TbxDeref(data) + 2, 2);
        entry += "(" + std::to_string(angle) + ")";
    }
    if (kind == kCommentLineWidth && size == 4) {
        int16_t f[2];
        std::memcpy(f, TbxDeref(data), 4);
        entry += "(" + std::to_string(f[0]) + "/" + std::to_string(f[1]) + ")";
    }
    Played().push_back(entry);
}
void LogBits(const BitMap* source, const Rect* from, const Rect* to, int16_t mode, Handle mask) {
    Played().push_back("bits");
    TbxStdBits(source, from, to, mode, mask);
}

// Records the object drawn in the recording mode, then plays the picture
// into a port whose procedures log what reaches them.
std::vector<std::string> RecordAndPlay(ChartArea* area, Handle object) {
    Page target;
    const Rect frame{0, 0, 200, 200};
    Handle picture = TbxOpenPicture(&frame);
    area->recordingMode = 1;
    DrawDrawingObject(area, object);
    area->recordingMode = 0;
    TbxClosePicture();
    Page player;
    QDProcs procs;
    TbxSetStdProcs(&procs);
    procs.commentProc = reinterpret_cast<void*>(&LogComment);
    procs.bitsProc = &LogBits;
    TbxSetPortGrafProcs(player.port(), &procs);
    Played().clear();
    TbxDrawPicture(picture, &frame);
    TbxSetPortGrafProcs(player.port(), nullptr);
    TbxDisposeHandle(picture);
    return Played();
}

// The comments of interest only (line widths left out).
std::vector<std::string> Without182(std::vector<std::string> log) {
    std::erase_if(log, [](const std::string& s) { return s.rfind("182", 0) == 0; });
    return log;
}

TEST(DrawingEnvironment, PensFollowTheDrawingModes) {
    Page page;
    auto area = NewArea();
    uint8_t pen[kPenSpecSize] = {1, 0};
    const uint32_t red = 0xFF000000u;
    std::memcpy(pen + kPaintColor, &red, 4);
    const int16_t solid = 1, quarter = 256;
    std::memcpy(pen + kPaintValue, &solid, 2);
    std::memcpy(pen + kPenWidth, &quarter, 2);
    PenState state;

    ApplyLineStyle(area.get(), pen);
    TbxGetPenState(&state);
    EXPECT_EQ(state.pnSize.h, 1);
    area->hitTestMode = 1;
    ApplyLineStyle(area.get(), pen);
    TbxGetPenState(&state);
    EXPECT_EQ(state.pnSize.h, 2) << "a quarter point is clicked as 2 points";
    area->hitTestMode = 0;

    // Solid value 0 paints the empty pattern.
    const int16_t none = 0;
    std::memcpy(pen + kPaintValue, &none, 2);
    ApplyLineStyle(area.get(), pen);
    TbxGetPenState(&state);
    EXPECT_EQ(state.pnPat.pat[0], 0);
    RGBColor fore;
    TbxGetForeColor(&fore);
    EXPECT_EQ(fore.red, 0xFFFF);

    // In outline mode every pen is black and solid.
    BeginOutlineMode(area.get());
    ApplyLineStyle(area.get(), pen);
    EndOutlineMode(area.get());
    TbxGetPenState(&state);
    TbxGetForeColor(&fore);
    EXPECT_EQ(state.pnPat.pat[0], 0xFF);
    EXPECT_EQ(fore.red, 0);
    EXPECT_EQ(area->outlineDepth, 0);

    // A quarter-point pen says 1/4 in a recorded picture.
    Handle line = 0;
    ASSERT_EQ(CreateLineObject(area.get(), {-10 * P, 10 * P}, {-10 * P, 100 * P}, &line), noErr);
    SetSolidPen(line, 0, 256);
    const auto played = RecordAndPlay(area.get(), line);
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.front(), "182(1/4)");
    EXPECT_EQ(played.back(), "182(1/1)");
    DisposeDrawingObject(area.get(), &line);
}

TEST(ObjectDrawing, RecordedPicturesCarryRotationGroupAndPolygonComments) {
    Page page;
    auto area = NewArea();
    // A turned picture: its own drawing between the rotation comments, then
    // the turned bitmap between the PostScript ones.
    Handle inner = 0;
    {
        const Rect r{0, 0, 20, 40};
        inner = TbxOpenPicture(&r);
        TbxFrameRect(&r);
        TbxClosePicture();
    }
    const UnitsRect box = Box(20, 20, 60, 40);
    Handle picture = 0;
    ASSERT_EQ(CreatePictureObject(area.get(), inner, &box, &picture), noErr);
    ObjectPut<int16_t>(picture, kObjRotation, 90);
    EXPECT_EQ(RecordAndPlay(area.get(), picture),
              (std::vector<std::string>{"202", "200(270)", "201", "190", "bits", "191"}));

    // A turned rounded rectangle.
    const UnitsRect rr = Box(10, 10, 80, 50);
    Handle shape = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &rr, 8 * P, &shape), noErr);
    SetSolidPen(shape, 0, 1024);
    ObjectPut<int16_t>(shape, kObjRotation, 30);
    EXPECT_EQ(Without182(RecordAndPlay(area.get(), shape)),
              (std::vector<std::string>{"202", "200(330)", "201", "190", "191"}));

    // Nested groups, with a hidden member left out; a closed polygon.
    Handle points = 0;
    ASSERT_EQ(NewPointList(3, &points), noErr);
    SetPoint(points, 1, {-10 * P, 10 * P});
    SetPoint(points, 2, {-50 * P, 30 * P});
    SetPoint(points, 3, {-10 * P, 50 * P});
    Handle polygon = 0;
    ASSERT_EQ(CreatePolygonObject(area.get(), points, true, &polygon), noErr);
    Handle hidden = 0;
    ASSERT_EQ(CopyDrawingObject(area.get(), shape, &hidden), noErr);
    SetObjectFlags(hidden, kObjectHidden);
    Handle innerList = 0, outerList = 0, innerGroup = 0, outerGroup = 0;
    ASSERT_EQ(NewObjectList(0, &innerList), noErr);
    ASSERT_EQ(AppendObjectToList(polygon, innerList), noErr);
    ASSERT_EQ(AppendObjectToList(hidden, innerList), noErr);
    ASSERT_EQ(CreateGroupObject(area.get(), innerList, &innerGroup), noErr);
    ASSERT_EQ(NewObjectList(0, &outerList), noErr);
    ASSERT_EQ(AppendObjectToList(innerGroup, outerList), noErr);
    ASSERT_EQ(CreateGroupObject(area.get(), outerList, &outerGroup), noErr);
    EXPECT_EQ(RecordAndPlay(area.get(), outerGroup),
              (std::vector<std::string>{"140", "140", "160", "165", "161", "141", "141"}));

    DisposeDrawingObject(area.get(), &picture);
    DisposeDrawingObject(area.get(), &shape);
    DisposeDrawingObject(area.get(), &outerGroup);
}

TEST(ObjectDrawing, OpenPolygonsFillWholeAndLinesStopShortOfTheirArrows) {
    Page page;
    auto area = NewArea();
    // An open triangle: filled as a triangle, its third side (the bottom)
    // not stroked.
    Handle points = 0;
    ASSERT_EQ(NewPointList(3, &points), noErr);
    SetPoint(points, 1, {-90 * P, 10 * P});
    SetPoint(points, 2, {-10 * P, 50 * P});
    SetPoint(points, 3, {-90 * P, 90 * P});
    Handle triangle = 0;
    ASSERT_EQ(CreatePolygonObject(area.get(), points, false, &triangle), noErr);
    SetSolidPen(triangle, 0, 1024);
    SetSolidFill(triangle, 0x00FF0000u); // green
    DrawDrawingObject(area.get(), triangle);
    EXPECT_EQ(page.Pixel(50, 80), 0x00FF00u) << "inside, near the open side";
    EXPECT_EQ(page.Pixel(50, 89), 0x00FF00u) << "the open side is not stroked";
    EXPECT_EQ(page.Pixel(30, 50), 0u) << "a stroked side";
    DisposeDrawingObject(area.get(), &triangle);

    // A line with both arrow ends: style 0 draws no heads, style 1 heads
    // whose base the stroke stops at.
    Page lines;
    Handle line = 0;
    ASSERT_EQ(CreateLineObject(area.get(), {-150 * P, 20 * P}, {-150 * P, 180 * P}, &line), noErr);
    SetSolidPen(line, 0, 1024);
    ObjectBytes(line)[kLineArrowEnds] = 3;
    ObjectBytes(line)[kLineArrowStyle] = 0;
    DrawDrawingObject(area.get(), line);
    EXPECT_EQ(lines.InkCount(0, 140, 200, 160), 161) << "the plain stroke, both ends included";
    EXPECT_FALSE(lines.Ink(25, 147));
    ObjectBytes(line)[kLineArrowStyle] = 1;
    DrawDrawingObject(area.get(), line);
    EXPECT_TRUE(lines.Ink(25, 147)) << "a head spreads across the line";
    // A 4-point pen: L = 2 x 4096 + 10240 units = 18 points, the stroke
    // starts L cos 22.5 deg (16.6 points) in; near the tip the head is
    // narrower than the pen, so the pen's lower rows stay white there.
    SetSolidPen(line, 0, 4096);
    Page plain;
    ObjectBytes(line)[kLineArrowStyle] = 0;
    DrawStraightLineObject(area.get(), line);
    EXPECT_TRUE(plain.Ink(24, 152));
    Page stroke;
    ObjectBytes(line)[kLineArrowStyle] = 1;
    DrawStraightLineObject(area.get(), line);
    EXPECT_FALSE(stroke.Ink(24, 152)) << "the stroke stops short of the tip";
    EXPECT_TRUE(stroke.Ink(24, 150)) << "the head";
    EXPECT_TRUE(stroke.Ink(38, 152)) << "the stroke past the head's base";
    DisposeDrawingObject(area.get(), &line);
}

// A picture of every kind of operation, and a pixel map.
Handle EveryOperationPicture() {
    const Rect frame{0, 0, 100, 100};
    Handle picture = TbxOpenPicture(&frame);
    const Pattern grey{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
    TbxMoveTo(5, 95);
    TbxLineTo(95, 90);
    const Rect a{5, 5, 20, 30}, b{25, 5, 40, 30}, c{5, 40, 20, 70}, d{25, 40, 40, 70};
    TbxFrameRect(&a);
    TbxFillRoundRect(&b, 8, 8, &grey);
    TbxPaintOval(&c);
    TbxFrameArc(&d, 45, 180);
    const Point tri[3] = {{44, 5}, {58, 20}, {44, 35}};
    TbxPaintPoly(tri, 3);
    Handle region = TbxNewRgn();
    const Rect r{44, 50, 58, 76};
    TbxRectRgn(region, &r);
    TbxFrameRgn(region);
    TbxDisposeRgn(region);
    TbxMoveTo(10, 80);
    TbxDrawText("Ab", 0, 2);
    uint8_t bits[2 * 8];
    std::memset(bits, 0xF0, sizeof bits);
    const BitMap map{reinterpret_cast<Ptr>(bits), 2, Rect{0, 0, 8, 16}};
    const Rect to{60, 80, 68, 96};
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    TbxCopyBits(&map, &port->portBits, &map.bounds, &to, kSrcCopy, 0);
    TbxPicComment(130, 0, 0);
    TbxClosePicture();
    return picture;
}

TEST(DrawingEnvironment, ReplacementProceduresDrawThePictureOntoTheSavedPortInThePrinterMode) {
    auto area = NewArea();
    Handle picture = 0;
    {
        Page recorder;
        picture = EveryOperationPicture();
    }
    const Rect frame{0, 0, 100, 100};
    Page direct;
    TbxDrawPicture(picture, &frame);
    Page saved;
    SetDrawingRecording(true);
    ClearDrawingLog();
    InstallDrawingProcs(area.get(), picture, &frame);
    std::vector<std::string> calls;
    const std::vector<std::string> drawing = {"LineTo", "FrameRoundRect", "PaintRoundRect", "FillRoundRect", "FrameRect",
                                              "PaintOval", "FrameArc", "PaintPoly", "FrameRgn", "DrawText",
                                              "CopyBits", "PicComment"};
    for (const std::string& line : DrawingLog()) {
        const std::string call = line.substr(0, line.find(' '));
        if (std::find(drawing.begin(), drawing.end(), call) != drawing.end()) calls.push_back(call);
    }
    SetDrawingRecording(false);
    // Each operation once on the saved port, the fill as a paint, the
    // rectangle as a rounded one of no corner.
    EXPECT_EQ(calls, (std::vector<std::string>{"LineTo", "FrameRoundRect", "PaintRoundRect", "PaintOval", "FrameArc",
                                               "PaintPoly", "FrameRgn", "DrawText", "CopyBits"}));
    PenState pen;
    TbxGetPenState(&pen);
    EXPECT_EQ(pen.pnMode, kPrinterPenMode);
    GrafPtr current = nullptr;
    TbxGetPort(&current);
    EXPECT_EQ(current, saved.port());
    EXPECT_EQ(area->tempDrawPort, nullptr);
    EXPECT_EQ(TbxPortSurface(saved.port())->pixels, TbxPortSurface(direct.port())->pixels);
    SavePortPng(saved.port(), QZ_SCREENSHOT_DIR "/chart-replacement-procs.png");
    // The comment reaches a picture the saved port records.
    Handle outer = TbxOpenPicture(&frame);
    InstallDrawingProcs(area.get(), picture, &frame);
    TbxClosePicture();
    Page player;
    QDProcs procs;
    TbxSetStdProcs(&procs);
    procs.commentProc = reinterpret_cast<void*>(&LogComment);
    TbxSetPortGrafProcs(player.port(), &procs);
    Played().clear();
    TbxDrawPicture(outer, &frame);
    TbxSetPortGrafProcs(player.port(), nullptr);
    EXPECT_EQ(Played(), std::vector<std::string>{"130"});
    TbxDisposeHandle(outer);
    TbxDisposeHandle(picture);
}

TEST(DrawingEnvironment, TurnedBitmapsHoldTheirCornersAndStayWhiteOutside) {
    auto area = NewArea();
    const Rect bounds{0, 0, 10, 40};
    CachedBitmap source{};
    ASSERT_EQ(NewCachedBitmap(area.get(), false, 1, &bounds, &source), noErr);
    std::memset(TbxDeref(source.pixels), 0xFF, size_t(source.size));
    CachedBitmap turned{};
    ASSERT_EQ(RotateBitmap(area.get(), 30, &bounds, &source, &turned), noErr);
    const Rect& b = turned.bounds;
    // 40 x 10 turned by 30 degrees: 40 cos 30 + 10 sin 30 = 39.6 wide,
    // 40 sin 30 + 10 cos 30 = 28.7 high.
    EXPECT_NEAR(b.right - b.left, 40, 1);
    EXPECT_NEAR(b.bottom - b.top, 29, 1);
    const Rect ink = InkBounds(&turned);
    EXPECT_GE(ink.left, b.left);
    EXPECT_LE(ink.right, b.right);
    // The corners of the bounds lie outside the turned source: white.
    auto bit = [&](int x, int y) {
        return (TbxDeref(turned.pixels)[y * turned.rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
    };
    EXPECT_EQ(bit(0, 0), 0);
    EXPECT_EQ(bit(b.right - b.left - 1, b.bottom - b.top - 1), 0);
    EXPECT_EQ(bit((b.right - b.left) / 2, (b.bottom - b.top) / 2), 1) << "the centre is inked";
    DisposeCachedBitmap(area.get(), &turned);
    // By 90 degrees the sides swap.
    ASSERT_EQ(RotateBitmap(area.get(), 90, &bounds, &source, &turned), noErr);
    EXPECT_EQ(turned.bounds.right - turned.bounds.left, 10);
    EXPECT_EQ(turned.bounds.bottom - turned.bounds.top, 40);
    DisposeCachedBitmap(area.get(), &turned);
    DisposeCachedBitmap(area.get(), &source);
}

// Turning moves pixels alike at every depth: one irregular pattern inked at
// 1, 8 and 32 bits comes out with its ink in the same places at each angle.
TEST(DrawingEnvironment, TurnedBitmapsPlaceInkAlikeAtEveryDepth) {
    auto area = NewArea();
    const Rect bounds{0, 0, 7, 13};
    auto inked = [](int x, int y) { return (x * 7 + y * 3) % 5 == 0 || x == 12; };
    // The pattern at a depth; which pixels of a turned bitmap hold ink.
    auto turnedInk = [&](int16_t depth, int16_t angle, Rect* turnedBounds) {
        CachedBitmap source{};
        EXPECT_EQ(NewCachedBitmap(area.get(), false, depth, &bounds, &source), noErr);
        uint8_t* bits = TbxDeref(source.pixels);
        std::memset(bits, depth == 32 ? 0xFF : 0, size_t(source.size));
        for (int y = 0; y < 7; y++)
            for (int x = 0; x < 13; x++) {
                if (!inked(x, y)) continue;
                uint8_t* row = bits + y * source.rowBytes;
                if (depth == 1) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
                if (depth == 8) row[x] = 5;
                if (depth == 32) std::memset(row + 4 * x, 0, 4);
            }
        CachedBitmap turned{};
        EXPECT_EQ(RotateBitmap(area.get(), angle, &bounds, &source, &turned), noErr);
        *turnedBounds = turned.bounds;
        std::string ink;
        const uint8_t* out = TbxDeref(turned.pixels);
        for (int y = 0; y < turned.bounds.bottom - turned.bounds.top; y++) {
            const uint8_t* row = out + y * turned.rowBytes;
            for (int x = 0; x < turned.bounds.right - turned.bounds.left; x++) {
                const bool on = depth == 1   ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                : depth == 8 ? row[x] == 5
                                             : row[4 * x] == 0 && row[4 * x + 1] == 0 && row[4 * x + 2] == 0;
                ink += on ? '#' : '.';
            }
            ink += '\n';
        }
        DisposeCachedBitmap(area.get(), &turned);
        DisposeCachedBitmap(area.get(), &source);
        return ink;
    };
    for (int16_t angle : {0, 30, 90, 180, 270, 333}) {
        Rect at8, at1, at32;
        const std::string reference = turnedInk(8, angle, &at8);
        EXPECT_NE(reference.find('#'), std::string::npos) << angle;
        EXPECT_EQ(turnedInk(1, angle, &at1), reference) << angle;
        EXPECT_EQ(turnedInk(32, angle, &at32), reference) << angle;
        auto same = [](const Rect& a, const Rect& b) {
            return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
        };
        EXPECT_TRUE(same(at1, at8) && same(at32, at8)) << angle;
    }
}

TEST(DrawingEnvironment, TheHiddenWindowIsNeverVisible) {
    auto area = NewArea();
    GrafPtr before = nullptr;
    TbxGetPort(&before);
    GrafPtr window = nullptr;
    ASSERT_EQ(OpenHiddenAreaWindow(area.get(), &window), 0);
    ASSERT_NE(window, nullptr);
    GrafPtr after = nullptr;
    TbxGetPort(&after);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(TbxIsWindowVisible(window));
    EXPECT_NE(TbxFrontWindow(), window);
    area->drawingWindow = window;
    CloseHiddenAreaWindow(area.get());
    EXPECT_EQ(area->drawingWindow, window) << "kept unless marked temporary";
    area->dropDrawingWindow = 1;
    CloseHiddenAreaWindow(area.get());
    EXPECT_EQ(area->drawingWindow, nullptr);
}

TEST(TextObjects, TextsDrawOverTheirBackgroundAtAnyZoomAndFramesGrowOutward) {
    Page page;
    auto area = NewArea();
    Handle text = NewTestTextObject(area.get(), "Wide", Box(10, 10, 90, 40));
    // A grey background stays where the text has no ink.
    const Rect all{0, 0, 200, 200};
    Pattern grey;
    MakeSolidPattern(1, &grey);
    RGBColor g{0x8000, 0x8000, 0x8000};
    TbxRGBForeColor(&g);
    TbxFillRect(&all, &grey);
    TbxForeColor(kBlackColor);
    const TrapRoutine erase = TbxNGetTrapAddress(kTrapEraseRect, 1);
    DrawDrawingObject(area.get(), text);
    EXPECT_EQ(TbxNGetTrapAddress(kTrapEraseRect, 1), erase);
    EXPECT_EQ(page.Pixel(80, 35), 0x808080u) << "not erased";
    int black = 0;
    for (int y = 10; y < 40; y++)
        for (int x = 10; x < 90; x++) black += page.Pixel(x, y) == 0;
    EXPECT_GT(black, 20);

    // At 150 % the same drawing scaled: about 2.25 times the black pixels.
    Page zoomed;
    SetAreaZoom(area.get(), 0x18000);
    DrawDrawingObject(area.get(), text);
    // The black pixels' extent grows by the zoom.
    auto extent = [](const Page& p, int* left, int* right) {
        *left = 200, *right = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 200; x++)
                if (p.Pixel(x, y) == 0) *left = std::min(*left, x), *right = std::max(*right, x + 1);
    };
    int l100, r100, l150, r150;
    extent(page, &l100, &r100);
    extent(zoomed, &l150, &r150);
    EXPECT_NEAR(double(r150 - l150) / (r100 - l100), 1.5, 0.15);
    EXPECT_NEAR(l150, l100 * 1.5, 2);
    SavePortPng(zoomed.port(), QZ_SCREENSHOT_DIR "/chart-text-150.png");
    EXPECT_EQ(TbxNGetTrapAddress(kTrapEraseRect, 1), erase);
    SetAreaZoom(area.get(), kZoom100);

    // A frame of 4 points lies 2 points out at the top and left, 1 at the
    // bottom and right.
    ObjectPut<int16_t>(text, kTextFrameWidth, 4096);
    const UnitsRect r = GetObjectRect(text), f = TextFrameRect(text);
    EXPECT_EQ(f.top - r.top, 2048);
    EXPECT_EQ(r.left - f.left, 2048);
    EXPECT_EQ(r.bottom - f.bottom, 1024);
    EXPECT_EQ(f.right - r.right, 1024);
    DisposeDrawingObject(area.get(), &text);
}

} // namespace
