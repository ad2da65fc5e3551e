// A port's drawing procedures: every drawing call and the picture player
// reach the slot set for it with the toolbox's verb and shape, the standard
// procedures draw what the plain calls draw, and the port capture watches
// the pixels under a point.
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Worlds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An offscreen world, 60 rows by 80 columns, that is the current port for as long as the object
// lives. Each one remembers the port it replaced, so several in a test stack up: drawing goes to
// the newest, and they unwind in reverse order.
class World {
public:
    World() {
        TbxGetGWorld(&savedPort_, &savedDevice_);
        const Rect bounds{0, 0, 60, 80};
        TbxNewGWorld(&world_, 32, &bounds);
        TbxSetGWorld(world_, 0);
    }
    ~World() {
        // The old port comes back before the world is disposed, so the current port is never a
        // world that is gone.
        TbxSetGWorld(savedPort_, savedDevice_);
        TbxDisposeGWorld(world_);
    }
    GWorldPtr port() const { return world_; }
    const Surface& pixels() const { return *TbxPortSurface(world_); }

private:
    GWorldPtr world_ = nullptr, savedPort_ = nullptr;
    GDHandle savedDevice_ = 0;
};

// One list for all replacements, which are plain functions and carry no state. It lasts from test
// to test, so it is cleared before the drawing that is to be counted.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
std::string Verb(const char* shape, int16_t verb) { return std::string(shape) + " " + std::to_string(verb); }
// Each replacement notes its call and draws through the standard procedure.
void OnText(int16_t n, const void* text, Point a, Point b) {
    Calls().push_back("text " + std::string(static_cast<const char*>(text), size_t(n)));
    TbxStdText(n, text, a, b);
}
void OnLine(Point to) {
    Calls().push_back("line " + std::to_string(to.h) + "," + std::to_string(to.v));
    TbxStdLine(to);
}
void OnRect(int16_t verb, const Rect* r) {
    Calls().push_back(Verb("rect", verb));
    TbxStdRect(verb, r);
}
void OnRRect(int16_t verb, const Rect* r, int16_t w, int16_t h) {
    Calls().push_back(Verb("rrect", verb));
    TbxStdRRect(verb, r, w, h);
}
void OnOval(int16_t verb, const Rect* r) {
    Calls().push_back(Verb("oval", verb));
    TbxStdOval(verb, r);
}
void OnArc(int16_t verb, const Rect* r, int16_t start, int16_t arc) {
    Calls().push_back(Verb("arc", verb));
    TbxStdArc(verb, r, start, arc);
}
// The point count is noted too: a filled triangle reads as poly 4 3, verb 4 with three points.
void OnPoly(int16_t verb, const Point* points, int16_t n) {
    Calls().push_back(Verb("poly", verb) + " " + std::to_string(n));
    TbxStdPoly(verb, points, n);
}
void OnRgn(int16_t verb, Handle region) {
    Calls().push_back(Verb("rgn", verb));
    TbxStdRgn(verb, region);
}

// One call for each drawing procedure, in the order of kEveryCall, with frame as verb 0, paint 1,
// invert 3 and fill 4. Moving the pen and building the region reach no procedure, so they leave no
// entry. A change here needs the same change in that list.
void DrawEveryShape() {
    const Pattern grey{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
    const Rect a{5, 5, 20, 30}, b{25, 5, 40, 30}, c{5, 40, 20, 70}, d{25, 40, 40, 70};
    TbxMoveTo(2, 50);
    TbxLineTo(70, 55);
    TbxFrameRect(&a);
    TbxFillRoundRect(&b, 8, 8, &grey);
    TbxPaintOval(&c);
    TbxFrameArc(&d, 45, 180);
    const Point tri[3] = {{44, 5}, {58, 20}, {44, 35}};
    TbxFillPoly(tri, 3, &grey);
    Handle region = TbxNewRgn();
    const Rect r{44, 50, 58, 76};
    TbxRectRgn(region, &r);
    TbxInvertRgn(region);
    TbxDisposeRgn(region);
    TbxMoveTo(40, 58);
    TbxDrawText("Ab", 0, 2);
}

QDProcs Replacements() {
    QDProcs procs;
    // Fills in every standard procedure first, so a slot not replaced below still draws as usual.
    TbxSetStdProcs(&procs);
    procs.textProc = reinterpret_cast<void*>(&OnText);
    procs.lineProc = reinterpret_cast<void*>(&OnLine);
    procs.rectProc = reinterpret_cast<void*>(&OnRect);
    procs.rRectProc = reinterpret_cast<void*>(&OnRRect);
    procs.ovalProc = reinterpret_cast<void*>(&OnOval);
    procs.arcProc = reinterpret_cast<void*>(&OnArc);
    procs.polyProc = reinterpret_cast<void*>(&OnPoly);
    procs.rgnProc = reinterpret_cast<void*>(&OnRgn);
    return procs;
}

const std::vector<std::string> kEveryCall = {"line 70,55", "rect 0", "rrect 4", "oval 1", "arc 0",
                                             "poly 4 3",   "rgn 3",  "text Ab"};

TEST(DrawingProcs, EveryCallReachesItsProcedureAndTheStandardOnesDrawTheSame) {
    World plain;
    DrawEveryShape();
    // Becomes the current port on construction, so the second drawing lands here while the first
    // world keeps its pixels for the comparison.
    World replaced;
    QDProcs procs = Replacements();
    TbxSetPortGrafProcs(replaced.port(), &procs);
    Calls().clear();
    DrawEveryShape();
    // Takes the replacements off again before the local they sit in goes out of scope.
    TbxSetPortGrafProcs(replaced.port(), nullptr);
    EXPECT_EQ(Calls(), kEveryCall);
    EXPECT_EQ(replaced.pixels().pixels, plain.pixels().pixels);
    Pattern fill;
    TbxGetFillPattern(&fill);
    // The inverting and the text that follow the polygon must leave the fill pattern alone; its
    // first row is still 0xAA.
    EXPECT_EQ(fill.pat[0], 0xAA) << "the last fill's pattern";
}

TEST(DrawingProcs, APlayedPictureReachesEachProcedureOnce) {
    // The picture is recorded from the same shapes, so playing it has to give the same list of
    // calls as drawing them directly.
    World recorder;
    const Rect frame{0, 0, 60, 80};
    Handle picture = TbxOpenPicture(&frame);
    DrawEveryShape();
    TbxClosePicture();
    // Plays the picture with no procedures set, as the reference for the pixels. Both plays use
    // the frame it was recorded in, so nothing is scaled.
    World direct;
    TbxDrawPicture(picture, &frame);
    World replaced;
    QDProcs procs = Replacements();
    TbxSetPortGrafProcs(replaced.port(), &procs);
    Calls().clear();
    TbxDrawPicture(picture, &frame);
    TbxSetPortGrafProcs(replaced.port(), nullptr);
    EXPECT_EQ(Calls(), kEveryCall);
    EXPECT_EQ(replaced.pixels().pixels, direct.pixels().pixels);
    TbxDisposeHandle(picture);
}

TEST(DrawingProcs, PortCaptureTurnsTheWordNegativeOverThePointAndPutsThePixelsBack) {
    World world;
    const Rect black{0, 0, 60, 10};
    TbxPaintRect(&black); // pixels already inked stay out of the word
    // One row of 16 pixels, columns 8 to 23, with column 8 as the word's top bit. Columns 8 and 9
    // are already black from the paint above, yet the word starts at 0.
    const Rect row{30, 8, 31, 24};
    ASSERT_TRUE(TbxBeginPortCapture(&row));
    EXPECT_FALSE(TbxBeginPortCapture(&row)) << "one capture at a time";
    EXPECT_EQ(TbxPortCaptureWord(), 0);
    // Covers columns 12 to 29. Within the row that is pixels 4 to 15, the low twelve bits, so the
    // word stays positive.
    const Rect right{20, 12, 40, 30};
    TbxPaintRect(&right);
    EXPECT_EQ(uint16_t(TbxPortCaptureWord()), 0x0FFFu) << "pixels 4 to 15";
    // Covers columns 7 and 8, and column 8 is the top bit: it turns the signed word negative
    // although that pixel was black before the capture.
    const Rect onPoint{28, 7, 32, 9};
    TbxPaintRect(&onPoint);
    EXPECT_LT(TbxPortCaptureWord(), 0);
    TbxEndPortCapture();
    EXPECT_EQ(world.pixels().At(8, 30) & 0xFFFFFF, 0u) << "drawn after the capture began";
    // Column 9 was not drawn on during the capture, so its black can only come from the pixels
    // saved at the start.
    EXPECT_EQ(world.pixels().At(9, 30) & 0xFFFFFF, 0u) << "under the first paint, put back";
    EXPECT_EQ(TbxPortCaptureWord(), 0);
}

TEST(DrawingProcs, StuffHexTakesTwoDigitsAByte) {
    uint8_t out[8] = {};
    // The length byte says 15 digits, an odd number: seven pairs fill seven bytes, and the single
    // F at the end writes nothing, so the eighth byte keeps its 0. Upper and lower case letters
    // both count as digits.
    TbxStuffHex(out, reinterpret_cast<const uint8_t*>("\x0F" "FF00ff00aA55a5F"));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0xFF, 0, 0xFF, 0, 0xAA, 0x55, 0xA5, 0}));
}

} // namespace
