// Offscreen drawing: one world per outermost bracket, copied once; one owner
// process at a time; the modes; the tiled picture.
#include "engine/forms/model/FormDrawing.h"

#include "engine/services/platform/SystemInfo.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Surface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

WindowPtr NewTestWindow(int16_t top = 100) {
    Rect bounds{top, 100, int16_t(top + 100), 300};
    return TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x06" "Buffer"), true, 0,
                        InFrontOfAll(), false, 0);
}

uint32_t PixelAt(GrafPtr port, int x, int y) { return TbxPortSurface(port)->At(x, y); }

void Paint(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    const Rect r{top, left, bottom, right};
    TbxPaintRect(&r);
}

// Every pixel of the world is `color` inside the rectangle and white
// outside it.
void ExpectErasedIn(GWorldPtr world, const Rect& r, uint32_t color) {
    const Surface* pixels = TbxPortSurface(world);
    ASSERT_NE(pixels, nullptr);
    int wrong = 0;
    for (int32_t y = 0; y < pixels->height; ++y)
        for (int32_t x = 0; x < pixels->width; ++x) {
            const int32_t h = world->portRect.left + x, v = world->portRect.top + y;
            const bool inside = h >= r.left && h < r.right && v >= r.top && v < r.bottom;
            if (pixels->At(x, y) != (inside ? color : kWhite) && wrong++ < 3)
                ADD_FAILURE() << "world pixel " << h << "," << v << " is " << std::hex << pixels->At(x, y);
        }
    EXPECT_EQ(wrong, 0);
}

int CountLines(const char* prefix) {
    int n = 0;
    for (const std::string& line : DrawingLog())
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

class OffscreenDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOffscreenDrawing();
        window_ = NewTestWindow();
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
    }
    void TearDown() override {
        SetDrawingRecording(false);
        TbxClearAllocationFailures();
        ResetOffscreenDrawing();
        TbxSetPort(nullptr);
        if (window_) TbxDisposeWindow(window_);
        TbxResetDevices();
    }
    WindowPtr window_ = nullptr;
};

// Drawing between the brackets reaches the window only at the outermost End,
// in one copy of the outermost rectangle: what a nested bracket draws outside
// that rectangle never shows.
TEST_F(OffscreenDrawing, NestedBracketsCopyOnceAtTheOutermostEnd) {
    SetDrawingRecording(true);
    ClearDrawingLog();
    const Rect outer{10, 10, 50, 60};
    BeginPortOffscreenDrawing(&outer);
    ASSERT_NE(GetOffscreenWorld(), nullptr);
    EXPECT_EQ(MapOffscreenToWindowPort(GetOffscreenWorld()), window_) << "the world stands for the window";
    EXPECT_EQ(MapOffscreenToWindowPort(window_), window_);
    Paint(20, 20, 30, 30);
    GrafPtr current = nullptr;
    TbxGetPort(&current);
    const Rect inner{0, 0, 80, 120};
    BeginPortOffscreenDrawing(&inner);
    EXPECT_EQ(gOffscreen.depth, 2);
    EXPECT_EQ(gOffscreen.useCount, 2) << "the nested bracket draws into the same world";
    Paint(60, 70, 70, 80);
    EndOffscreenDrawing();
    EXPECT_EQ(PixelAt(window_, 25, 25), kWhite) << "nothing shows before the outermost End";
    EXPECT_EQ(CountLines("CopyBits"), 0);
    EndOffscreenDrawing();
    EXPECT_EQ(CountLines("CopyBits"), 1);
    EXPECT_EQ(PixelAt(window_, 25, 25), kBlack);
    EXPECT_EQ(PixelAt(window_, 75, 65), kWhite) << "outside the outermost rectangle";
    EXPECT_EQ(gOffscreen.owner, -1);
    EXPECT_EQ(gOffscreen.depth, 0);
    EXPECT_EQ(gOffscreen.world, nullptr) << "mode 0 makes a world for each use";
    TbxGetPort(&current);
    EXPECT_EQ(current, window_);
    EXPECT_EQ(GetOffscreenWorld(), nullptr);
}

// The End that does not copy gives the window back untouched.
TEST_F(OffscreenDrawing, AnEndWithoutCopyLeavesTheWindowAlone) {
    const Rect r{0, 0, 40, 40};
    BeginPortOffscreenDrawing(&r);
    Paint(0, 0, 40, 40);
    EndPortOffscreenDrawing();
    EXPECT_EQ(PixelAt(window_, 5, 5), kWhite);
    GrafPtr current = nullptr;
    TbxGetPort(&current);
    EXPECT_EQ(current, window_);
    EXPECT_EQ(gOffscreen.depth, 0);
}

// The window bracket buffers the current process's drawing rectangle.
TEST_F(OffscreenDrawing, TheWindowBracketBuffersTheDrawingRectangle) {
    StartTestScheduler();
    bool ran = false;
    LaunchTestProcess([&] {
        TbxSetPort(window_);
        CurrentProcessRecord()->drawingRect = Rect{0, 0, 20, 30};
        BeginWindowOffscreenDrawing();
        Paint(0, 0, 50, 50);
        EndOffscreenDrawing();
        ran = true;
    });
    RunUntilAllEnded();
    ClearTestProcesses();
    ASSERT_TRUE(ran);
    EXPECT_EQ(PixelAt(window_, 25, 15), kBlack);
    EXPECT_EQ(PixelAt(window_, 35, 15), kWhite) << "right of the drawing rectangle";
    EXPECT_EQ(PixelAt(window_, 25, 25), kWhite) << "below it";
}

// Mode -3 never makes a world and leaves the depth at 0; the drawing shows at
// once.
TEST_F(OffscreenDrawing, ModeOffDrawsDirectly) {
    SetOffscreenMode(-3);
    const Rect r{0, 0, 40, 40};
    BeginPortOffscreenDrawing(&r);
    BeginPortOffscreenDrawing(&r);
    Paint(0, 0, 10, 10);
    EXPECT_EQ(PixelAt(window_, 5, 5), kBlack);
    EndOffscreenDrawing();
    EndOffscreenDrawing();
    EXPECT_EQ(gOffscreen.worldsMade, 0);
    EXPECT_EQ(gOffscreen.depth, 0);
    EXPECT_EQ(gOffscreen.owner, -1);
}

// A mode asked for while the drawing is owned waits for the next outermost
// Begin; the answer is the mode asked for before.
TEST_F(OffscreenDrawing, AModeChangeWhileOwnedWaitsForTheNextBegin) {
    const Rect r{0, 0, 40, 40};
    BeginPortOffscreenDrawing(&r);
    EXPECT_EQ(SetOffscreenMode(-3), 0);
    EXPECT_EQ(gOffscreen.activeMode, 0);
    BeginPortOffscreenDrawing(&r);
    EXPECT_EQ(gOffscreen.useCount, 2) << "still offscreen inside the bracket";
    EndOffscreenDrawing();
    EndOffscreenDrawing();
    EXPECT_EQ(SetOffscreenMode(-3), -3);
    const int64_t made = gOffscreen.worldsMade;
    BeginPortOffscreenDrawing(&r);
    EXPECT_EQ(gOffscreen.activeMode, -3);
    EXPECT_EQ(GetOffscreenWorld(), nullptr);
    EndOffscreenDrawing();
    EXPECT_EQ(gOffscreen.worldsMade, made);
}

// A world that cannot be allocated leaves no trace: the drawing reaches the
// window directly and the End copies nothing.
TEST_F(OffscreenDrawing, AWorldThatCannotBeHadDrawsDirectly) {
    for (int32_t mode : {0, -4}) {
        SCOPED_TRACE(mode);
        SetOffscreenMode(mode);
        TbxFailAllocationsAbove(4000);
        const Rect r{0, 0, 40, 40};
        BeginPortOffscreenDrawing(&r);
        EXPECT_EQ(gOffscreen.depth, 0);
        EXPECT_EQ(gOffscreen.owner, -1);
        EXPECT_EQ(GetOffscreenWorld(), nullptr);
        Paint(0, 0, 10, 10);
        EXPECT_EQ(PixelAt(window_, 5, 5), kBlack);
        EndOffscreenDrawing();
        TbxClearAllocationFailures();
        EXPECT_EQ(gOffscreen.worldsMade, 0);
        TbxEraseRect(&r);
    }
}

// A redraw's world shows what a new world shows, whatever the redraw before
// drew: white, and the buffered rectangle erased in the window's background
// colour. Both the world made for each redraw (mode 0) and the kept world's
// first use (mode -4) are checked.
TEST_F(OffscreenDrawing, EachRedrawStartsFromAWorldLikeANewOne) {
    const RGBColor kBlue{0, 0, 65535}, kWhiteColor{65535, 65535, 65535};
    const Rect all = window_->portRect;
    const Rect rects[] = {{10, 10, 50, 60}, all, {0, 40, 100, 120}};
    for (int32_t mode : {0, -4}) {
        for (const Rect& r : rects) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " rect " << r.top << "," << r.left << ","
                                            << r.bottom << "," << r.right);
            ResetOffscreenDrawing();
            BeginPortOffscreenDrawing(&all);
            Paint(all.top, all.left, all.bottom, all.right);
            EndPortOffscreenDrawing();
            SetOffscreenMode(mode);
            TbxRGBBackColor(&kBlue);
            BeginPortOffscreenDrawing(&r);
            GWorldPtr world = GetOffscreenWorld();
            ASSERT_NE(world, nullptr);
            ExpectErasedIn(world, r, 0x0000FF);
            EndOffscreenDrawing();
            TbxRGBBackColor(&kWhiteColor);
            EXPECT_EQ(PixelAt(window_, r.left, r.top), 0x0000FFu);
            EXPECT_EQ(PixelAt(window_, r.right - 1, r.bottom - 1), 0x0000FFu);
            TbxEraseRect(&all);
        }
    }
}

// Mode -4 keeps one screen-sized world: the second redraw makes none; -5
// keeps it and makes none; any other mode releases it.
TEST_F(OffscreenDrawing, TheKeptWorldServesEveryRedraw) {
    SetOffscreenMode(-4);
    const Rect r{10, 10, 60, 90};
    for (int redraw = 0; redraw < 3; ++redraw) {
        BeginPortOffscreenDrawing(&r);
        Paint(int16_t(10 + redraw), 10, int16_t(11 + redraw), 20);
        EndOffscreenDrawing();
    }
    EXPECT_EQ(gOffscreen.worldsMade, 1);
    ASSERT_NE(gOffscreen.world, nullptr);
    EXPECT_GE(gOffscreen.world->portRect.right, GetFullScreenWidth());
    EXPECT_EQ(PixelAt(window_, 15, 12), kBlack);
    EXPECT_EQ(SetOffscreenMode(-5), -4);
    EXPECT_NE(gOffscreen.world, nullptr) << "-5 after -4 keeps the world";
    BeginPortOffscreenDrawing(&r);
    EXPECT_NE(GetOffscreenWorld(), nullptr);
    EXPECT_EQ(gOffscreen.activeMode, -4);
    EndOffscreenDrawing();
    EXPECT_EQ(gOffscreen.worldsMade, 1);
    SetOffscreenMode(0);
    EXPECT_EQ(gOffscreen.world, nullptr) << "released at once with no owner";
}

// A second process's Begin while the first owns the drawing does nothing:
// its drawing shows in its own window at once, and its End is ignored.
TEST_F(OffscreenDrawing, ASecondProcessDrawsDirectlyWhileTheFirstOwnsTheWorld) {
    WindowPtr other = NewTestWindow(300);
    ASSERT_NE(other, nullptr);
    StartTestScheduler();
    std::vector<std::string> trace;
    LaunchTestProcess([&] {
        TbxSetPort(window_);
        const Rect r{0, 0, 40, 40};
        BeginPortOffscreenDrawing(&r);
        Paint(0, 0, 10, 10);
        trace.push_back("first yields");
        YieldProcess();
        YieldProcess();
        trace.push_back(PixelAt(window_, 5, 5) == kWhite ? "first still buffered" : "first shown early");
        EndOffscreenDrawing();
        trace.push_back(PixelAt(window_, 5, 5) == kBlack ? "first copied" : "first lost");
    });
    LaunchTestProcess([&] {
        TbxSetPort(other);
        const Rect r{0, 0, 40, 40};
        BeginPortOffscreenDrawing(&r);
        trace.push_back(GetOffscreenWorld() ? "second buffered" : "second direct");
        Paint(0, 0, 10, 10);
        trace.push_back(PixelAt(other, 5, 5) == kBlack ? "second shown" : "second hidden");
        EndOffscreenDrawing();
        trace.push_back(gOffscreen.depth == 1 ? "owner untouched" : "owner disturbed");
    });
    RunUntilAllEnded();
    ClearTestProcesses();
    TbxDisposeWindow(other);
    EXPECT_EQ(trace, (std::vector<std::string>{"first yields", "second direct", "second shown", "owner untouched",
                                               "first still buffered", "first copied"}));
    EXPECT_EQ(gOffscreen.owner, -1);
}

// Version-2 picture data: host-order size and frame, then big-endian opcodes.
Handle TilePicture() {
    std::vector<uint8_t> b;
    auto host = [&](int16_t w) {
        uint8_t x[2];
        std::memcpy(x, &w, 2);
        b.insert(b.end(), x, x + 2);
    };
    auto word = [&](uint16_t w) {
        b.push_back(uint8_t(w >> 8));
        b.push_back(uint8_t(w));
    };
    auto rect = [&](int16_t t, int16_t l, int16_t bt, int16_t r) {
        word(uint16_t(t)), word(uint16_t(l)), word(uint16_t(bt)), word(uint16_t(r));
    };
    host(0), host(0), host(0), host(10), host(10);
    word(0x0011), word(0x02FF), word(0x0C00), word(0xFFFE), word(0);
    word(0x0048), word(0), word(0x0048), word(0);
    rect(0, 0, 10, 10), word(0), word(0);
    word(0x0031), rect(0, 0, 5, 5); // the tile's top-left quarter painted
    word(0x00FF);
    int16_t size = int16_t(b.size());
    std::memcpy(b.data(), &size, 2);
    Handle h = TbxNewHandle(int32_t(b.size()));
    std::memcpy(TbxDeref(h), b.data(), b.size());
    return h;
}

// A 10 x 10 picture over 25 x 25 is three by three tiles from the corner,
// the last row and column cut by the rectangle; directly and inside a
// bracket alike.
TEST_F(OffscreenDrawing, APictureTilesTheRectangleFromItsCorner) {
    Handle picture = TilePicture();
    for (bool buffered : {false, true}) {
        SCOPED_TRACE(buffered);
        Rect all = window_->portRect;
        TbxEraseRect(&all);
        const Rect r{20, 30, 45, 55};
        if (buffered) BeginPortOffscreenDrawing(&all);
        DrawPictureInObjectRect(picture, &r, false);
        if (buffered) EndOffscreenDrawing();
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                const int x = 30 + column * 10, y = 20 + row * 10;
                EXPECT_EQ(PixelAt(window_, x, y), kBlack) << row << "," << column;
                EXPECT_EQ(PixelAt(window_, x + 4, y + 4), kBlack) << row << "," << column;
                EXPECT_EQ(PixelAt(window_, x + 5, y + 5), kWhite) << row << "," << column;
            }
        EXPECT_EQ(PixelAt(window_, 29, 20), kWhite) << "left of the rectangle";
        EXPECT_EQ(PixelAt(window_, 55, 40), kWhite) << "the third column is cut at the right edge";
        EXPECT_EQ(PixelAt(window_, 54, 44), kBlack);
        EXPECT_EQ(PixelAt(window_, 50, 45), kWhite) << "the third row is cut at the bottom";
        GrafPtr current = nullptr;
        TbxGetPort(&current);
        EXPECT_EQ(current, window_);
    }
    TbxDisposeHandle(picture);
}

// The clip save narrows the port's clip to the rectangle and gives it back.
TEST_F(OffscreenDrawing, TheClipSaveNarrowsAndRestores) {
    Rect all = window_->portRect;
    TbxClipRect(&all);
    ClipAndPort save{};
    const Rect r{10, 10, 20, 20};
    SaveClipAndPort(&save, &r);
    Paint(0, 0, 50, 50);
    EXPECT_EQ(PixelAt(window_, 15, 15), kBlack);
    EXPECT_EQ(PixelAt(window_, 25, 25), kWhite);
    RestoreClipAndPort(&save);
    EXPECT_EQ(save.clip, 0u);
    Paint(0, 0, 50, 50);
    EXPECT_EQ(PixelAt(window_, 25, 25), kBlack);
}

// A small world let go serves the next redraw of a rectangle with the same
// bounds: counted as made, it starts as the new world did (pen, patterns,
// colours, text mode, pixels), whatever was done in it before; a rectangle
// of other bounds gets a world of its own.
TEST_F(OffscreenDrawing, AWorldUsedAgainStartsLikeANewOne) {
    const RGBColor kBlue{0, 0, 65535}, kRed{65535, 0, 0};
    const Pattern kGrey{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
    const Rect r{13, 21, 40, 90};
    TbxRGBBackColor(&kBlue);
    BeginPortOffscreenDrawing(&r);
    GWorldPtr first = GetOffscreenWorld();
    ASSERT_NE(first, nullptr);
    PortDrawingState fresh;
    ASSERT_TRUE(GetPortDrawingState(first, &fresh));
    // Everything a drawing may leave behind.
    TbxPenSize(3, 3);
    TbxPenPat(&kGrey);
    TbxPenMode(10);
    TbxBackPat(&kGrey);
    TbxRGBForeColor(&kRed);
    TbxTextMode(2);
    TbxMoveTo(30, 30);
    const Rect whole = first->portRect;
    TbxClipRect(&whole);
    TbxPaintRect(&whole);
    EndPortOffscreenDrawing();

    const int64_t made = gOffscreen.worldsMade;
    BeginPortOffscreenDrawing(&r);
    GWorldPtr again = GetOffscreenWorld();
    ASSERT_EQ(again, first) << "the world is used again";
    EXPECT_EQ(gOffscreen.worldsMade, made + 1);
    PortDrawingState state;
    ASSERT_TRUE(GetPortDrawingState(again, &state));
    EXPECT_EQ(std::memcmp(&state.pattern, &fresh.pattern, sizeof(Pattern)), 0);
    EXPECT_EQ(std::memcmp(&state.backPattern, &fresh.backPattern, sizeof(Pattern)), 0);
    EXPECT_EQ(state.size.h, fresh.size.h);
    EXPECT_EQ(state.size.v, fresh.size.v);
    EXPECT_EQ(state.mode, fresh.mode);
    EXPECT_EQ(state.location.h, fresh.location.h);
    EXPECT_EQ(state.location.v, fresh.location.v);
    EXPECT_EQ(state.textMode, fresh.textMode);
    EXPECT_EQ(state.fore.red, fresh.fore.red);
    EXPECT_EQ(state.back.blue, fresh.back.blue);
    ExpectErasedIn(again, r, 0x0000FF);
    EndOffscreenDrawing();
    EXPECT_EQ(PixelAt(window_, r.left, r.top), 0x0000FFu);

    const Rect other{13, 21, 41, 90};
    BeginPortOffscreenDrawing(&other);
    EXPECT_NE(GetOffscreenWorld(), nullptr);
    EXPECT_EQ(TbxPortSurface(GetOffscreenWorld())->height, 41 - 8) << "a world of the other bounds";
    EndPortOffscreenDrawing();
}

} // namespace
