// The ports' fonts: the font state and when it marks the font, the standard
// fonts, the pen kept in fractions, the face records, and the shared width
// cache (measuring once, dropping the least recently used entry).
#include "framework/foundation/LinkedList.h"
#include "framework/graphics/FontWidthCache.h"
#include "framework/graphics/tests/TextFixture.h"

#include <algorithm>
#include <cmath>

using namespace win32;

namespace {

using FontTest = TextFixture;

// A setter that changes something raises fontDirty to 7, and one that stores the value already
// there leaves it alone. Each step zeroes the field first, so that a 7 can only come from the call
// just made.
TEST_F(FontTest, SettersMarkTheFontOnlyWhenTheValueChanges) {
    GraphicsPort port(dc_);
    port.fontDirty = 0;
    port.SetBold(true);
    EXPECT_EQ(port.fontDirty, 7);
    port.fontDirty = 0;
    port.SetBold(true);
    EXPECT_EQ(port.fontDirty, 0);
    EXPECT_TRUE(port.IsBold());
    port.SetTextStyle(port.GetTextStyle()); // always marks
    EXPECT_EQ(port.fontDirty, 7);
    port.fontDirty = 0;
    // This really removes the bold set above, and so leaves ClearTextStyle below with nothing to
    // clear.
    port.SetTextStyle(0);
    EXPECT_EQ(port.fontDirty, 7);
    port.fontDirty = 0;
    port.ClearTextStyle(); // nothing set: no mark
    EXPECT_EQ(port.fontDirty, 0);
    // Pairs each style setter and getter with the one bit it owns in the text style.
    struct Bit {
        void (GraphicsPort::*set)(bool);
        bool (GraphicsPort::*is)() const;
        uint8_t bit;
    } bits[] = {{&GraphicsPort::SetBold, &GraphicsPort::IsBold, 1},
                {&GraphicsPort::SetItalic, &GraphicsPort::IsItalic, 2},
                {&GraphicsPort::SetUnderline, &GraphicsPort::IsUnderline, 4},
                {&GraphicsPort::SetOutline, &GraphicsPort::IsOutline, 8},
                {&GraphicsPort::SetShadow, &GraphicsPort::IsShadow, 0x10},
                {&GraphicsPort::SetCondensed, &GraphicsPort::IsCondensed, 0x20},
                {&GraphicsPort::SetExtended, &GraphicsPort::IsExtended, 0x40}};
    // Each pass starts from style 0 and returns to it, so the whole style can be compared with a
    // single bit. A setter that touched a neighbour's bit would show at once.
    for (const Bit& b : bits) {
        (port.*b.set)(true);
        EXPECT_EQ(port.GetTextStyle(), b.bit);
        EXPECT_TRUE((port.*b.is)());
        (port.*b.set)(false);
        EXPECT_EQ(port.GetTextStyle(), 0);
    }
    port.fontDirty = 0;
    Name(port, "Arial");
    EXPECT_EQ(port.fontDirty, 7);
    port.fontDirty = 0;
    Name(port, "Arial");
    // Size and angle go back in as they stand; the angle of a new port is already 0.
    port.SetTextSize(port.GetTextSize());
    port.SetTextAngle(0);
    EXPECT_EQ(port.fontDirty, 0);
    UnicodeString63 back;
    port.GetFontName(&back);
    EXPECT_EQ(back.GetLength(), 5);
}

TEST_F(FontTest, StandardFontsComeFromTheLookOrFallBackToMsSansSerif8) {
    GraphicsPort port(dc_);
    // Bold is set first so that the 0 expected below proves the fallback resets the style along
    // with the name and size.
    port.SetBold(true);
    port.SetStandardFont(99); // the look has no answer
    UnicodeString63 name, expected;
    port.GetFontName(&name);
    expected.SetFromAnsiText("MS Sans Serif");
    EXPECT_EQ(name.CompareString(&expected, 0), 0);
    EXPECT_EQ(port.GetTextSize(), 8);
    EXPECT_EQ(port.GetTextStyle(), 0);
    port.SetStandardFont(6); // the look's Times New Roman 10
    port.GetFontName(&name);
    expected.SetFromAnsiText("Times New Roman");
    EXPECT_EQ(name.CompareString(&expected, 0), 0);
    EXPECT_EQ(port.GetTextSize(), 10);
}

TEST_F(FontTest, ThePenAdvancesInWholePixelsAndKeepsTheFraction) {
    GraphicsPort port(dc_);
    port.MoveTo(0, 0, true);
    // The sums run 0 + 0.4 = 0.4, which stays at pixel 0; 0.4 + 0.4 = 0.8, which rounds to pixel 1
    // and leaves -0.2; then -0.2 + 0.4 = 0.2, which moves nothing.
    const float x[] = {0, 1, 1}, r[] = {0.4f, -0.2f, 0.2f};
    for (int i = 0; i < 3; ++i) {
        port.AdvancePen(0.4);
        EXPECT_EQ(port.penX, x[i]);
        EXPECT_NEAR(port.textRemainder, r[i], 1e-6);
    }
    // The saved position is pixel 1 with 0.2 left over. MoveTo drops the fraction to 0, so getting
    // 0.2 back shows that the fraction is saved with the pixel.
    port.SavePenPosition();
    port.MoveTo(50, 60, true);
    port.MoveBy(5, -10);
    int32_t px, py;
    port.GetPenPosition(&px, &py);
    EXPECT_EQ(px, 55);
    EXPECT_EQ(py, 50);
    EXPECT_EQ(port.textRemainder, 0);
    port.RestorePenPosition();
    EXPECT_EQ(port.penX, 1);
    EXPECT_NEAR(port.textRemainder, 0.2, 1e-6);
    // Scaled ports keep device units: MoveTo and AdvancePen scale, GetPenPosition scales back.
    port.SetScale(2, 2);
    port.MoveTo(10, 10, true);
    EXPECT_EQ(port.penX, 20);
    // 1.6 at scale 2 is 3.2 device units: the pen goes from 20 to 23. Read back, 23 / 2 = 11.5 is
    // reported as 11.
    port.AdvancePen(1.6);
    EXPECT_EQ(port.penX, 23);
    port.GetPenPosition(&px, &py);
    EXPECT_EQ(px, 11);
    EXPECT_EQ(py, 10);
}

TEST_F(FontTest, AFaceMissingFromTheFontListGetsARecordAtTheFront) {
    // One record is in the list beforehand, so the count of 2 and the place at index 0 both tell
    // where the new face went.
    AddFontRecordInFront("Arial");
    GraphicsPort port(dc_);
    Name(port, "Nonesuch Grotesk");
    port.SetTextSize(12);
    port.SelectFont(1);
    ASSERT_EQ(CountFontRecords(), 2);
    LOGFONTA* front = FontRecordAt(0);
    EXPECT_STREQ(front->lfFaceName, "Nonesuch Grotesk");
    // The record carries no height; the size belongs to the port's font entry, so one record can
    // serve a face at several sizes.
    EXPECT_EQ(front->lfHeight, 0);
    ASSERT_NE(port.fontEntry, nullptr);
    EXPECT_EQ(port.fontEntry->logFont, front);
    EXPECT_EQ(port.fontEntry->pixelSize, 16); // 12 points at 96 pixels an inch
    // A listed face uses its record; a second port shares the entry.
    GraphicsPort other(dc_);
    Name(other, "Nonesuch Grotesk");
    other.SetTextSize(12);
    other.SelectFont(1);
    EXPECT_EQ(other.fontEntry, port.fontEntry);
    EXPECT_EQ(CountFontRecords(), 2);
}

TEST_F(FontTest, MetricsAndMeasuresFollowTheFace) {
    GraphicsPort port(dc_);
    Name(port, "Arial");
    // 9 points × 96 / 72 = 12 pixels. The height of 15 is ascent 9 + descent 3 + leading 3, while
    // the text height of 12 leaves the leading out.
    port.SetTextSize(9); // 12 pixels
    EXPECT_EQ(port.GetFontAscent(), 12 - 3);
    EXPECT_EQ(port.GetFontDescent(), 3);
    EXPECT_EQ(port.GetFontLeading(), 3);
    EXPECT_EQ(port.GetFontHeight(), 15);
    EXPECT_EQ(port.GetTextHeight(), 12);
    EXPECT_TRUE(port.fontIsTrueType);
    EXPECT_EQ(port.MeasureText("Hello", 5, 1), 31);
    // The length counts characters, not bytes: 5 serves the char16_t text as well as the char
    // text.
    EXPECT_EQ(port.MeasureText(u"Hello", 5, 2), 31);
    EXPECT_EQ(port.MeasureText("Hello", 5, 0), 31);
    EXPECT_EQ(port.MeasureText("Hello", 0, 1), 0);
    EXPECT_EQ(port.GetCharWidth(u'H', 2), port.GetCachedCharWidth(u'H'));
    UnicodeString63 hello;
    hello.SetFromAnsiText("Hello");
    EXPECT_EQ(port.GetStringWidth(&hello), 31);
    Name(port, "MS Sans Serif");
    // Called for its effect, not its result: the new name has only marked the font, and asking for
    // a metric brings fontIsTrueType up to date.
    port.GetFontAscent();
    EXPECT_FALSE(port.fontIsTrueType);
}

TEST_F(FontTest, AWarmWidthCacheMeasuresWithoutTextCalls) {
    GraphicsPort port(dc_);
    Name(port, "Times New Roman");
    port.SetTextSize(12);
    double sum = 0;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        sum += port.GetCachedCharWidth(c);
    // Recording starts after the warming loop, whose measuring calls would otherwise be in the
    // log.
    SetDrawingRecording(true);
    double again = 0;
    for (int i = 0; i < 10000; ++i) {
        double w = port.GetCachedCharWidth(char16_t(u'a' + i % 26));
        // The first 26 widths are added in the same order as before, so the two floating-point
        // sums can be compared exactly.
        if (i < 26) again += w;
    }
    EXPECT_EQ(again, sum);
    // rfind with position 0 asks whether the line starts with the name; other recorded calls do
    // not count.
    EXPECT_TRUE(std::none_of(DrawingLog().begin(), DrawingLog().end(), [](const std::string& line) {
        return line.rfind("GetTextExtent", 0) == 0;
    }));
}

TEST_F(FontTest, AFullCacheDropsTheLeastRecentlyUsedEntryOnlyAfterAMinuteIdle) {
    ClockUseManual(1000);
    ListCollection* list = GetGraphicsGlobals().fontCacheList;
    LOGFONTA* face = AddFontRecordInFront("Arial");
    std::vector<FontWidthCache*> made;
    for (int16_t size = 1; size <= kFontCacheLimit; ++size) {
        // Size s sits at index s - 1, and each entry is one tick younger than the one before it.
        made.push_back(FindFontWidthCache(nullptr, face, size, 0));
        ClockAdvanceTicks(1);
    }
    ASSERT_EQ(list->GetCount(), kFontCacheLimit);
    // Within the minute nothing goes, however full the list.
    ClockAdvanceTicks(kFontCacheIdleTicks - kFontCacheLimit);
    FontWidthCache* kept = FindFontWidthCache(nullptr, face, 100, 0);
    EXPECT_EQ(list->GetCount(), kFontCacheLimit + 1);
    EXPECT_EQ(reinterpret_cast<FontWidthCache*>(list->ValueAt(1)), kept);
    // The oldest (size 1) is now more than 3600 ticks idle, and goes; the
    // new entry is first.
    ClockAdvanceTicks(2);
    // Two ticks on, sizes 1 and 2 are both over the limit. Touching size 2 saves it, and size 3 is
    // exactly at the limit, so size 1 alone may go: one out, one in, and the count stays the same.
    made[1]->Touch();
    FontWidthCache* fresh = FindFontWidthCache(nullptr, face, 200, 0);
    EXPECT_EQ(list->GetCount(), kFontCacheLimit + 1);
    EXPECT_EQ(reinterpret_cast<FontWidthCache*>(list->ValueAt(1)), fresh);
    for (int32_t i = 1; i <= list->GetCount(); ++i)
        EXPECT_NE(reinterpret_cast<FontWidthCache*>(list->ValueAt(i))->pixelSize, 1);
    // A match is found, not made.
    EXPECT_EQ(FindFontWidthCache(nullptr, face, 2, 0), made[1]);
    EXPECT_EQ(list->GetCount(), kFontCacheLimit + 1);
}

} // namespace
