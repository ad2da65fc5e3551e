// Texts in boxes, checked through the recorded text calls: which bytes each
// line draws, and where the pen ends.
#include "engine/util/Drawing.h"
#include "engine/util/drawing/tests/DrawingFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextLayout.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The text calls take unsigned bytes while std::string holds char. The pointer lives only as long
// as the string: in Bytes("some text") the temporary lasts to the end of the full expression, long
// enough for the call it is passed to.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Expected widths are measured at run time rather than written as pixel numbers, so the cases do
// not depend on one font's metrics.
int16_t Width(const std::string& s) { return TbxTextWidth(s.data(), 0, int16_t(s.size())); }

class TextInBox : public DrawingPort {
protected:
    // Clears the log first, so the result holds only what this call drew; the tests read each
    // returned string as one line. The box is taken by value because the draw call gets a pointer
    // to it.
    std::vector<std::string> Draw(const std::string& text, Rect box, int16_t justification) {
        ClearDrawingLog();
        DrawTextInBox(Bytes(text), int32_t(text.size()), &box, justification);
        return Recorded("DrawText ");
    }
    // Switches the toolbox's script settings and the engine's own flag together, so the engine's
    // cuts and the TbxCharacterByteType checks on them go by the same script.
    void UseTwoByteScript() {
        TbxSetInternationalSettings(InternationalSettings{'.', 0, '/', 2, 0, 1});
        gUtil.DoubleByteMode = 1;
    }
};

// Pins the height at which wrapping starts. With a line height of 12, a box 18 high draws one cut
// line and a box 19 high draws two.
TEST_F(TextInBox, ABoxOfOneAndAHalfLinesDrawsOneLineAndOnePixelMoreWraps) {
    const int16_t line = CurrentLineHeight();
    const std::string text = "alpha beta alpha beta";
    const int16_t width = int16_t(Width("alpha beta ") + 2);
    std::vector<std::string> one = Draw(text, Rect{10, 10, int16_t(10 + line * 3 / 2), int16_t(10 + width)}, -2);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(text.compare(0, one[0].size(), one[0]), 0) << "the one line is the text's start: " << one[0];
    // These two checks hold the cut from both sides: the drawn text fits the box, and the same
    // text with one more byte does not.
    EXPECT_LE(Width(one[0]), width);
    EXPECT_GT(Width(text.substr(0, one[0].size() + 1)), width) << "cut at the last character that fits";
    std::vector<std::string> wrapped =
        Draw(text, Rect{10, 10, int16_t(10 + line * 3 / 2 + 1), int16_t(10 + width)}, -2);
    EXPECT_EQ(wrapped, (std::vector<std::string>{"alpha beta ", "alpha beta"}))
        << "two lines fit from a line top of box top less the leading";
}

TEST_F(TextInBox, ASingleLineIsCutWithoutEllipsisAndKeepsAnOversizedFirstCharacter) {
    const int16_t line = CurrentLineHeight();
    struct Case {
        std::string text;
        int16_t width;
        std::string drawn;
    } cases[] = {
        {"Wide", 1, "W"},                              // the first character shows even when wider
        {"Short", 300, "Short"},                       // fits: drawn whole
        {"first\rsecond", 300, "first"},               // one line ends at the return
        {"abcdefghij", Width("abcd"), "abcd"},         // cut at a character, no word break
        {"ab cdefghij", Width("ab cde"), "ab cde"},    // even across a space
    };
    for (const Case& c : cases) {
        // A box exactly one line high stays under the one and a half lines at which wrapping
        // starts, so each case takes the single-line path.
        std::vector<std::string> drawn = Draw(c.text, Rect{0, 0, line, c.width}, -2);
        ASSERT_EQ(drawn.size(), 1u) << c.text;
        EXPECT_EQ(drawn[0], c.drawn) << c.text;
    }
}

// Left-aligned text starts one pixel inside the box, right-aligned text ends on its edge, and
// centred text halves the free width. With a 31 pixel label in this 200 pixel box, (200 - 31) / 2
// = 84, so the pen ends at 30 + 84 + 31 = 145.
TEST_F(TextInBox, JustificationPlacesTheLineInTheBox) {
    const int16_t line = CurrentLineHeight();
    const std::string text = "Label";
    const int16_t w = Width(text);
    const Rect box{20, 30, int16_t(20 + line), 230};
    struct Case {
        int16_t justification;
        int16_t endOfLine;
    } cases[] = {
        {-2, int16_t(30 + 1 + w)}, {0, int16_t(30 + 1 + w)}, {-1, 230}, {1, int16_t(30 + (200 - w) / 2 + w)}};
    for (const Case& c : cases) {
        // The returned lines are ignored here; only the pen position left behind by the drawing
        // matters.
        Draw(text, box, c.justification);
        Point pen;
        TbxGetPen(&pen);
        EXPECT_EQ(pen.h, c.endOfLine) << c.justification;
        EXPECT_EQ(pen.v, 20 + [] {
            FontInfo font;
            TbxGetFontInfo(&font);
            return font.ascent;
        }()) << "the baseline lies an ascent below the top";
    }
}

// A kept trailing space would count in the width used for placing, and shift centred or
// right-aligned text to the left of where it should look. Left-aligned lines start at the same
// place either way.
TEST_F(TextInBox, WrappedLinesDropTrailingSpacesUnlessLeftAligned) {
    const std::string text = "aaa bbb ccc";
    const int16_t width = int16_t(Width("aaa bbb ") + 2);
    const Rect box{0, 0, 200, width};
    struct Case {
        int16_t justification;
        std::vector<std::string> lines;
    } cases[] = {
        {-2, {"aaa bbb ", "ccc"}},
        {0, {"aaa bbb ", "ccc"}},
        {1, {"aaa bbb", "ccc"}},
        {-1, {"aaa bbb", "ccc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Draw(text, box, c.justification), c.lines) << c.justification;
}

TEST_F(TextInBox, ReturnsForceLinesAndLongParagraphsComeInPiecesOfAtMostAThousandBytes) {
    // So wide that width never causes a break here, leaving only returns and the thousand-byte
    // limit.
    const Rect wide{0, 0, 300, 30000};
    EXPECT_EQ(Draw("ab\rcd", wide, -2), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(Draw("ab\r\rcd", wide, -2), (std::vector<std::string>{"ab", "cd"})) << "an empty paragraph only takes a line";
    const std::string long1500(1500, 'i');
    std::vector<std::string> pieces = Draw(long1500, wide, -2);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].size(), 1000u);
    EXPECT_EQ(pieces[1].size(), 500u);
    // Drawing stops once a line would start at the box's bottom; line tops
    // begin a leading above the box.
    const int16_t line = CurrentLineHeight();
    FontInfo font;
    TbxGetFontInfo(&font);
    // Counts the line tops above the bottom, at most the four paragraphs there are. With a line
    // height of 12 and a leading of 2, the tops -2, 10 and 22 lie above 24, giving three lines;
    // without leading, 0 and 12 give two.
    size_t expected = 0;
    for (int32_t top = -font.leading; top < 2 * line && expected < 4; top += line)
        ++expected;
    EXPECT_EQ(Draw("a\rb\rc\rd", Rect{0, 0, int16_t(2 * line), 100}, -2).size(), expected);
}

TEST_F(TextInBox, MeasuringWrapsLikeDrawing) {
    const int16_t line = CurrentLineHeight();
    // Starting at -1 shows that the zeros expected below were really written by the call.
    int16_t widest = -1, height = -1;
    EXPECT_EQ(MeasureTextInBox(Bytes("some text"), 9, &widest, &height, 0), line);
    EXPECT_EQ(widest, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(MeasureTextInBox(Bytes("x"), 0, &widest, &height, 100), line);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(MeasureTextInBox(Bytes("ab\rlonger"), 9, &widest, &height, 300), line);
    EXPECT_EQ(height, 2 * line);
    EXPECT_EQ(widest, Width("longer") + 1);
    // The length byte is 11. The literal is split because the letters after it are hex digits and
    // would otherwise be read as part of the escape.
    const uint8_t pstring[] = "\x0B" "aaa bbb ccc";
    EXPECT_EQ(MeasurePStringInBox(pstring, &widest, &height, int16_t(Width("aaa bbb ") + 2)), line);
    EXPECT_EQ(height, 2 * line);
    EXPECT_EQ(widest, Width("aaa bbb ") + 1) << "measured lines keep their spaces";
}

// For "abc def", six characters fit but the break goes back behind the space, giving 4. Without a
// space the cut falls at the last character that fits, and a width of 0 still yields 1, so a
// caller looping over the text moves on.
TEST_F(TextInBox, FittingAWidthBreaksAfterASpaceAndTakesAtLeastOneByte) {
    struct Case {
        std::string text;
        int16_t width;
        int32_t fit;
    } cases[] = {
        {"", 100, 0},
        {"abc", 300, 3},
        {"abc def", Width("abc de"), 4},
        {"abcdef", Width("abc"), 3},
        {"abcdef", 0, 1},
        {std::string(1200, 'i'), 30000, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitTextInWidth(Bytes(c.text), int32_t(c.text.size()), c.width), c.fit) << c.text.substr(0, 20);
}

TEST_F(TextInBox, ATwoByteLineNeverEndsOnAFirstByte) {
    UseTwoByteScript();
    // Two-byte characters (first bytes 0x82, 0x83) between single bytes.
    const std::string text = "ab\x82\xA0\x82\xA1\x83\x40 c\x82\xA2\x82\xA3xyz\x82\xA4";
    const int16_t full = Width(text);
    // Trying each width up to the full one moves the cut through the whole text, including
    // positions in the middle of a pair.
    for (int16_t width = 1; width <= full; ++width) {
        int32_t n = FitTextInWidth(Bytes(text), int32_t(text.size()), width);
        ASSERT_GE(n, 1);
        // A byte type of -1 marks the first byte of a two-byte character, so the last byte taken
        // must not have it.
        EXPECT_NE(TbxCharacterByteType(text.data(), int16_t(n - 1), 0), -1) << "width " << width;
        std::vector<std::string> drawn = Draw(text, Rect{0, 0, CurrentLineHeight(), width}, -2);
        ASSERT_EQ(drawn.size(), 1u);
        // An empty line has no last byte to look at; its size less one would not be a valid
        // offset.
        if (!drawn[0].empty()) {
            EXPECT_NE(TbxCharacterByteType(text.data(), int16_t(drawn[0].size() - 1), 0), -1) << "width " << width;
        }
        // The tall box makes the text wrap, and centring also drops trailing spaces. Byte types
        // are worked out from the start of each line, so they are relative to that line and not to
        // the whole text.
        for (const std::string& line : Draw(text, Rect{0, 0, 400, width}, 1)) {
            if (!line.empty()) {
                EXPECT_NE(TbxCharacterByteType(line.data(), int16_t(line.size() - 1), 0), -1) << "width " << width;
            }
        }
    }
}

// A library that lays the text out itself: its line starts (in a text
// without the line feeds that begin lines), or one line of its own count and
// width.
std::vector<int32_t> gStarts;
// Copies the starts as four-byte offsets into the caller's table, which must have room for them:
// three starts fill 12 bytes and give a count of 3.
bool BreakLines(const Rect*, const void*, int32_t, int16_t, Handle table, int32_t* count) {
    std::memcpy(TbxDeref(table), gStarts.data(), gStarts.size() * 4);
    *count = int32_t(gStarts.size());
    return true;
}
// Answers 3 bytes and 40 pixels whatever the text is, so a result placed by these numbers can be
// told from one the engine measured.
bool FitLine(const Rect*, const void*, int32_t, int16_t, int32_t* count, int16_t* width) {
    *count = 3;
    *width = 40;
    return true;
}

TEST_F(TextInBox, TheLibrarysOwnLayoutIsDrawnLineByLine) {
    const TbxTextLayout layout{&FitLine, &BreakLines};
    TbxSetTextLayout(&layout);
    const int16_t line = CurrentLineHeight();
    const std::string text = "one two\nthree\nfour";
    // Offsets 0, 7 and 12 leave out the line feeds: each skipped one moves
    // the later lines on by a byte.
    gStarts = {0, 7, 12};
    // With the line feeds counted, offset 7 becomes byte 8, the start of "three", and 12 becomes
    // byte 14, the start of "four".
    EXPECT_EQ(Draw(text, Rect{0, 0, 300, 200}, -2), (std::vector<std::string>{"one two", "three", "four"}));
    // Lines stop at the box's bottom; an offset past the text draws nothing
    // past it.
    gStarts = {0, 4, 400};
    FontInfo font;
    TbxGetFontInfo(&font);
    // The bottom is chosen so that the third line's top, two line heights less the leading, falls
    // exactly on it and is not drawn. The second line runs from 4 towards 400 and is held to the
    // text's end.
    EXPECT_EQ(Draw(text, Rect{0, 0, int16_t(2 * line - font.leading), 200}, -2), (std::vector<std::string>{"one ", "two\nthree\nfour"}));
    // One line: the library's count and width place it (right: its end at
    // the box's right edge).
    EXPECT_EQ(Draw("abcdef", Rect{0, 10, line, 110}, -1), (std::vector<std::string>{"abc"}));
    Point pen;
    TbxGetPen(&pen);
    // The line starts at 110 - 40 = 70, but the pen then advances by the real width of the three
    // characters drawn.
    EXPECT_EQ(pen.h, 110 - 40 + Width("abc")) << "placed by the width the library gave";
    // The layout is a local of this test and the setting outlives it, so it has to be taken out
    // before returning.
    TbxSetTextLayout(nullptr);
}

} // namespace
