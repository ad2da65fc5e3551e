// Faces through FreeType: opened once, glyphs kept, turned text, missing files.
#include "platform/screen/Text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class TextFaceTest : public ::testing::Test {
protected:
    // Opened faces outlast a test body, and so does a folder set with SetFaceFolder. Resetting
    // after each test keeps one test from starting with another's faces or folder.
    void TearDown() override { ResetTextFaces(); }
};

TEST_F(TextFaceTest, AFaceIsOpenedOnceAndItsGlyphsAreRenderedOnce) {
    TextFace* face = OpenTextFace("DejaVu Sans", false, false, 16);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(OpenTextFace("DejaVu Sans", false, false, 16), face);
    EXPECT_NE(OpenTextFace("DejaVu Sans", true, false, 16), face);
    Surface s;
    ResizeSurface(s, 200, 40);
    // The first draw fills the glyph cache. The counter is read after it and compared after the
    // second draw, so the test holds whatever the count was before.
    DrawUtf16(s, face, 2, 20, u"cache me", 8, nullptr, 0, false, false, nullptr);
    int64_t rendered = TextGlyphsRendered();
    int32_t advance = DrawUtf16(s, face, 2, 20, u"cache me", 8, nullptr, 0, false, false, nullptr);
    EXPECT_EQ(TextGlyphsRendered(), rendered);
    EXPECT_EQ(advance, MeasureUtf16(face, u"cache me", 8));
}

TEST_F(TextFaceTest, BoldAndItalicComeFromTheirOwnFiles) {
    for (const char* family : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"})
        for (int style = 0; style < 4; ++style)
            EXPECT_NE(OpenTextFace(family, style & 1, style & 2, 12), nullptr)
                << family << " " << style << ": " << TextFaceError();
}

TEST_F(TextFaceTest, ASurrogatePairIsOneCharacterAdvancingOnce) {
    TextFace* face = OpenTextFace("DejaVu Sans", false, false, 16);
    int32_t each[3] = {-1, -1, -1};
    const char16_t text[] = {u'a', 0xD835, 0xDC00}; // a, then U+1D400
    int32_t total = MeasureUtf16(face, text, 3, each);
    EXPECT_EQ(each[0], GlyphAdvance(face, 'a'));
    EXPECT_EQ(each[1], GlyphAdvance(face, 0x1D400));
    // The pair's whole advance sits on its first unit and the second gets 0, so adding up the
    // array still gives the total.
    EXPECT_EQ(each[2], 0);
    EXPECT_EQ(total, each[0] + each[1]);
}

TEST_F(TextFaceTest, AFaceAtAnAngleRunsAlongItsBaselineWithUprightAdvances) {
    TextFace* upright = OpenTextFace("DejaVu Sans", false, false, 16);
    // The angle is in tenths of a degree, counterclockwise: 900 is a quarter turn, with the text
    // running up the surface.
    TextFace* turned = OpenTextFace("DejaVu Sans", false, false, 16, 900);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(MeasureUtf16(turned, u"Hello", 5), MeasureUtf16(upright, u"Hello", 5));
    Surface s;
    ResizeSurface(s, 100, 100);
    int32_t advance = DrawUtf16(s, turned, 50, 90, u"Hello", 5, nullptr, 0, false, false, nullptr);
    // The bounds start inverted, so the first inked pixel replaces all four.
    int top = 100, bottom = -1, left = 100, right = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if (s.At(x, y) == 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // On a vertical baseline the ink's height stands against the advance. The slack of 3 allows
    // for blank space beside the outer glyphs.
    EXPECT_NEAR(bottom - top + 1, advance, 3);
    EXPECT_LE(right - left + 1, 16);
    EXPECT_LE(right, 50); // the glyphs' tops point left
    int32_t x = 50, y = 90;
    AdvanceAlongBaseline(turned, advance, x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 90 - advance);
    // Angles are taken modulo a turn.
    EXPECT_EQ(OpenTextFace("DejaVu Sans", false, false, 16, 4500), turned);
    // 4500 is 900 + 3600 and -2700 is 900 - 3600, so both must find the face already opened for
    // 900.
    EXPECT_EQ(OpenTextFace("DejaVu Sans", false, false, 16, -2700), turned);
}

TEST_F(TextFaceTest, InkStaysInsideTheClip) {
    TextFace* face = OpenTextFace("DejaVu Sans Mono", false, false, 20);
    Surface s;
    ResizeSurface(s, 100, 30);
    BandList clip = RectBands32(0, 0, 12, 30);
    DrawUtf16(s, face, 0, 22, u"MMMM", 4, nullptr, 0, true, true, &clip);
    int inside = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
            if (s.At(x, y) == 0) {
                EXPECT_LT(x, 12);
                ++inside;
            }
    // Without this check the test would also pass if nothing were drawn.
    EXPECT_GT(inside, 0);
}

TEST_F(TextFaceTest, AMissingFileIsAClearErrorAndTheFolderCanChange) {
    SetFaceFolder("/nonexistent-faces");
    EXPECT_EQ(OpenTextFace("DejaVu Serif", true, true, 12), nullptr);
    EXPECT_EQ(TextFaceError(), "The face file /nonexistent-faces/DejaVuSerif-BoldItalic.ttf could not be read");
    ResetTextFaces();
    // Only the reset lies between the failed open and this one, so the reset must bring the usual
    // folder back.
    EXPECT_NE(OpenTextFace("DejaVu Serif", true, true, 12), nullptr);
}

TEST_F(TextFaceTest, TheCellHeightGivesTheLargestEmThatFits) {
    for (int cell : {10, 13, 16, 20, 37}) {
        int32_t em = EmForCellHeight("DejaVu Sans", false, false, cell);
        const FaceMetrics& m = GetFaceMetrics(OpenTextFace("DejaVu Sans", false, false, em));
        EXPECT_LE(m.ascent + m.descent, cell);
        const FaceMetrics& bigger = GetFaceMetrics(OpenTextFace("DejaVu Sans", false, false, em + 1));
        // One em more must overflow the cell; with the check above, this pins em as the largest
        // that fits.
        EXPECT_GT(bigger.ascent + bigger.descent, cell);
    }
}

} // namespace
