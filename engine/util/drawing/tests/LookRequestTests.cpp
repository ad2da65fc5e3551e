// Requests to the default look: frames of a part and variant, a caller's
// draw record prepared, and a progress bar with its values handed over.
#include "engine/forms/looks/Looks.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/util/Drawing.h"
#include "engine/util/drawing/tests/DrawingFixture.h"
#include "platform/screen/DrawingRecorder.h"

#include <string>
#include <vector>

namespace {

class LookRequests : public DrawingPort {
protected:
    void SetUp() override {
        // The base opens the port first, and the look calls are cleared after it, so counts start
        // at zero for the test's own requests.
        DrawingPort::SetUp();
        ClearLookCalls();
    }
    void TearDown() override {
        ClearLookCalls();
        DrawingPort::TearDown();
    }
};

TEST_F(LookRequests, FramesGoToTheDefaultLookInItsStandardColours) {
    // The two digits in each function's name are the part and variant expected in its request.
    struct Case {
        void (*draw)(const Rect*);
        int16_t part, variant;
    } cases[] = {{&DrawLookFrame24, 2, 4}, {&DrawLookFrame84, 8, 4}, {&DrawLookFrame25, 2, 5}, {&DrawLookFrame15, 1, 5}};
    const Rect r{10, 20, 40, 120};
    int32_t calls = 0;
    for (const Case& c : cases) {
        // A colour the look does not use, so the check at the end of the loop passes only if the
        // drawing call itself reset it.
        const RGBColor red{65535, 0, 0};
        TbxRGBForeColor(&red);
        c.draw(&r);
        // Exactly one request for each frame. The assertion stops the test here, since the last
        // message would otherwise be that of an earlier case.
        ASSERT_EQ(LookCallCount(3), ++calls);
        const LookMessage& m = LastLookMessage(3);
        EXPECT_EQ(m.message, 3);
        EXPECT_EQ(m.part, c.part);
        EXPECT_EQ(m.variant, c.variant);
        EXPECT_EQ(m.rect.left, 20);
        EXPECT_EQ(m.rect.bottom, 40);
        EXPECT_EQ(m.flags, 0);
        EXPECT_EQ(m.foreColorCode, -2) << "the background code comes first";
        EXPECT_EQ(m.backColorCode, -1);
        EXPECT_EQ(m.reserved2, 0);
        RGBColor fore;
        GetPortForeColor(&port_, &fore);
        EXPECT_TRUE(EqualRGB(&fore, &gUtil.StandardColors.DefaultTextColor)) << "the colours are reset after";
    }
    EXPECT_EQ(LookCallCount(1), 0);
}

TEST_F(LookRequests, ADrawRecordIsPreparedForAProgressPart) {
    LookMessage m{};
    // The caller's flag must survive, 0x01 with 0x12 giving 0x13, while the message and the two
    // reserved values are set to be overwritten.
    m.flags = 0x01;
    m.reserved1 = 99;
    m.reserved2 = 7;
    m.message = 4;
    const Rect r{1, 2, 3, 4};
    InitLookDrawRecord(&r, &m);
    EXPECT_EQ(m.flags, 0x13) << "0x12 added to the flags the caller set";
    EXPECT_EQ(m.part, 11);
    EXPECT_EQ(m.message, 3);
    EXPECT_EQ(m.rect.right, 4);
    // The reverse of the frame requests, which carry -2 in front and -1 behind.
    EXPECT_EQ(m.foreColorCode, -1);
    EXPECT_EQ(m.backColorCode, -2);
    EXPECT_EQ(m.reserved1, 0);
    EXPECT_EQ(m.reserved2, 0);
}

TEST_F(LookRequests, AThermometerHandsItsValuesToTheDefaultLook) {
    // The expected length is the longer side of the rectangle, as in 210 - 10 = 200, and kept is
    // the title cut to 31 bytes: the last one has 40 and ends at "thirty-o".
    struct Case {
        Rect rect;
        const char* title;
        int32_t length;
        std::string kept;
    } cases[] = {
        {{10, 10, 26, 210}, "\x06" "Saving", 200, "Saving"},       // wider than high
        {{10, 10, 310, 26}, "", 300, ""},                            // higher than wide
        {{0, 0, 20, 20}, "\x28" "A title that runs past thirty-one bytes!", 20, "A title that runs past thirty-o"},
    };
    for (const Case& c : cases) {
        ClearLookCalls();
        LookMessage m{};
        InitLookDrawRecord(&c.rect, &m);
        // Cleared after the record is prepared, so the first colour lines found below come from
        // the bar.
        ClearDrawingLog();
        // 0 and 1000 must come back as minimum and maximum, 42.5 as both the current and the
        // fourth value, and 3 as the flags.
        DrawThermometerBar(&m, 0, 42.5, 42.5, 1000, 3, reinterpret_cast<const uint8_t*>(c.title));
        // The colour request, then the drawing (which asks look 3 for its
        // colours once more), all to look 3.
        EXPECT_EQ(LookCallCount(3), 3);
        const LookMessage& seen = LastLookMessage(3);
        EXPECT_EQ(seen.reserved1, c.length);
        EXPECT_EQ(seen.currentValue, 42.5);
        // The message the look received carried the settings, while the caller's own record must
        // be left without them.
        ASSERT_NE(seen.settings, nullptr);
        EXPECT_EQ(m.settings, nullptr) << "the caller's message does not keep the call's data";
        EXPECT_EQ(m.reserved2, 0);
        const std::vector<std::string> colours = Recorded("RGB");
        // Guards the two index reads that follow.
        ASSERT_GE(colours.size(), 2u);
        EXPECT_EQ(colours[0], "ForeColor 0 0 0") << "the alternate text colour";
        // 56797 is 0xDDDD, the 16-bit form of the grey byte 0xDD.
        EXPECT_EQ(colours[1], "BackColor 56797 56797 56797") << "on the face grey";
        const IndicatorSettings& data = LastIndicatorSettings();
        EXPECT_EQ(data.minimum, 0.0);
        EXPECT_EQ(data.maximum, 1000.0);
        EXPECT_EQ(data.fourth, 42.5);
        EXPECT_EQ(data.flags, 3);
        // The title is kept as a counted string: the length in format[0], the text from format +
        // 1.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.format + 1), data.format[0]), c.kept);
    }
}

} // namespace
