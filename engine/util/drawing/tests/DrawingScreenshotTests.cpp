// One picture of the engine's drawing helpers, saved as
// screenshots/engine-drawing.png in the build folder: texts in boxes at the
// four justifications (wrapped and cut), the eight colour codes and the
// palette entries, and a picture engraved and recoloured.
#include "engine/util/Drawing.h"
#include "engine/util/drawing/tests/DrawingFixture.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using DrawingScreenshot = DrawingPort;

const uint8_t* Bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Resets the colours first, so a label does not take on those of the swatch or sample drawn before
// it. The position is horizontal first, the reverse of a Rect's order.
void Label(int16_t h, int16_t v, const char* text) {
    ResetPortColors();
    TbxMoveTo(h, v);
    TbxDrawText(text, 0, int16_t(std::strlen(text)));
}

// A small picture: a frame, a disc and a label, in black, red and grey.
void DrawSample(const Rect& r) {
    // Each 16-bit channel repeats one byte, so this red is the pixel 0xDD0806.
    const RGBColor black{0, 0, 0}, red{0xDDDD, 0x0808, 0x0606}, grey{0x8888, 0x8888, 0x8888};
    TbxRGBForeColor(&black);
    TbxFrameRect(&r);
    // 32 pixels across and 8 in from the corner, which puts the centre at 24, 24, the point the
    // recolouring check samples.
    Rect disc{int16_t(r.top + 8), int16_t(r.left + 8), int16_t(r.top + 40), int16_t(r.left + 40)};
    TbxRGBForeColor(&red);
    TbxPaintOval(&disc);
    Rect bar{int16_t(r.top + 12), int16_t(r.left + 50), int16_t(r.top + 20), int16_t(r.right - 8)};
    TbxRGBForeColor(&grey);
    TbxPaintRect(&bar);
    TbxRGBForeColor(&black);
    TbxMoveTo(int16_t(r.left + 50), int16_t(r.top + 38));
    TbxDrawText("Tools", 0, 5);
}

TEST_F(DrawingScreenshot, TextsColoursAndPictures) {
    // Replaces the 400 by 300 surface from SetUp, which is too small for a layout that reaches 620
    // across and 324 down.
    Open(640, 420);
    const Rect all{0, 0, 420, 640};
    TbxEraseRect(&all);
    const char* text = "The quick brown fox jumps over the lazy dog.\rA second paragraph follows.";
    const int16_t justifications[] = {-2, 0, -1, 1};
    const char* names[] = {"forced left", "default", "right", "centred"};
    const int16_t line = CurrentLineHeight();
    for (int i = 0; i < 4; ++i) {
        // Boxes 145 wide at steps of 155 start at 10, 165, 320 and 475, so the last ends at 620.
        const int16_t left = int16_t(10 + i * 155);
        Label(left, 16, names[i]);
        Rect wrapped{24, left, 104, int16_t(left + 145)};
        TbxFrameRect(&wrapped);
        DrawTextInBox(Bytes(text), int32_t(std::strlen(text)), &wrapped, justifications[i]);
        // Two pixels higher than one line, so the text cannot fit and the cutting shows.
        Rect cut{112, left, int16_t(112 + line + 2), int16_t(left + 145)};
        TbxFrameRect(&cut);
        DrawTextInBox(Bytes(text), int32_t(std::strlen(text)), &cut, justifications[i]);
    }
    // The colour codes 0-7 and the palette entries (codes 256-511).
    Label(10, 150, "colour codes 0-7");
    for (int16_t code = 0; code < 8; ++code) {
        // Swatches are 24 wide at steps of 30: code 2 runs from 70 to 94, and the check below
        // reads it at 75.
        Rect swatch{158, int16_t(10 + code * 30), 182, int16_t(34 + code * 30)};
        SetColorsByCode(code, 0);
        TbxPaintRect(&swatch);
        // Without this the outline would be drawn in the swatch's own colour.
        ResetPortColors();
        TbxFrameRect(&swatch);
    }
    Label(260, 150, "palette entries");
    for (int16_t entry = 0; entry < 256; ++entry) {
        // Eight rows of 32 cells, 10 pixels each: entry 33 is in the second row and column, with
        // its top at 168 and left at 270.
        Rect cell{int16_t(158 + entry / 32 * 10), int16_t(260 + entry % 32 * 10), int16_t(168 + entry / 32 * 10),
                  int16_t(270 + entry % 32 * 10)};
        SetColorsByCode(int16_t(256 + entry), 0);
        TbxPaintRect(&cell);
    }
    ResetPortColors();
    // A picture as drawn, engraved, and recoloured through the bits procedure.
    Label(10, 256, "picture");
    Label(220, 256, "engraved");
    Label(430, 256, "recoloured");
    const Rect plain{264, 10, 324, 200}, engraved{264, 220, 324, 410};
    DrawSample(plain);
    DrawSample(engraved);
    // Works on what is already in the rectangle, so the sample has to be drawn before it.
    EngraveRectContents(&engraved);
    std::vector<uint32_t> pixels(190 * 60);
    // Points at the port's live surface, so the file saved at the end also holds what is drawn
    // after this line. Another Open in between would detach it.
    Surface* surface = TbxPortSurface(&port_);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 190; ++x)
            pixels[size_t(y * 190 + x)] = surface->At(10 + x, 264 + y);
    PixMap map{};
    map.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    // The top bit marks the record as a PixMap, which matters because it is passed as a BitMap
    // below; the rest is the row length, 190 * 4 = 760 bytes.
    map.rowBytes = int16_t(0x8000 | 190 * 4);
    map.bounds = Rect{0, 0, 60, 190};
    map.pixelSize = 32;
    map.cmpCount = 3;
    map.cmpSize = 8;
    const RGBColor face = gUtil.StandardColors.FaceGray;
    TbxRGBBackColor(&face);
    const Rect recoloured{264, 430, 324, 620}, source{0, 0, 60, 190};
    BitsProcSave save{};
    // The same save record goes to the install and the removal, and only the copy between them is
    // meant to go through the recolouring procedure.
    InstallRecolorBitsProc(&save);
    TbxCopyBits(reinterpret_cast<const BitMap*>(&map), &port_.portBits, &source, &recoloured, kSrcCopy, 0);
    RemoveTransparentBitsProc(&save);
    ResetPortColors();

    EXPECT_EQ(Pixel(10 + 24 * 0 + 5, 170), 0x000000u) << "code 0 is black";
    EXPECT_EQ(Pixel(10 + 30 * 2 + 5, 170), 0xDD0806u) << "code 2 is red";
    // Five across and four down from the corner: inside the frame line and outside the disc, so
    // this is background.
    EXPECT_EQ(Pixel(225, 268), 0xDDDDDDu) << "the engraved picture lies on the face grey";
    EXPECT_EQ(Pixel(430 + 24, 264 + 24), 0xFFFFFFu) << "the red disc is recoloured to the highlight colour";
    // Does nothing if the folder is there; otherwise the save would have nowhere to write.
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SaveSurfacePng(*surface, std::string(QZ_SCREENSHOT_DIR) + "/engine-drawing.png"));
}

} // namespace
