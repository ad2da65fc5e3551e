#include "engine/forms/model/Forms.h"

#include "engine/app/EngineResources.h"
#include "engine/util/Placeholders.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct PText {
    uint8_t s[256];
    explicit PText(const std::string& text) {
        s[0] = uint8_t(text.size());
        std::memcpy(s + 1, text.data(), text.size());
    }
};

// The engine's own resource file, for its list separator and boolean words.
class IndicatorFormats : public ::testing::Test {
protected:
    int16_t file = -1;
    void SetUp() override {
        ResetUtilState();
        file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file, 0) << QZ_ENGINE_RESOURCE_FILE;
        TbxSetResFileFlipProc(file, FlipEngineFileResource);
    }
    void TearDown() override {
        if (file > 0) TbxCloseResFile(file);
        ResetUtilState();
    }
};

TEST_F(IndicatorFormats, FormatItems) {
    double minimum, maximum, step, fourth;
    int16_t flags = -1;
    uint8_t label[256];
    ParseIndicatorFormat(PText("0;100").s, &minimum, &maximum, &step, &fourth, &flags, label);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 100);
    EXPECT_TRUE(RealsNearlyEqual(&step, &kNoValueReal));
    EXPECT_TRUE(RealsNearlyEqual(&fourth, &kNoValueReal));
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(label[0], 0);
    ParseIndicatorFormat(PText("-5;5;0.5;;18;###;x").s, &minimum, &maximum, &step, nullptr, &flags, label);
    EXPECT_EQ(minimum, -5);
    EXPECT_EQ(step, 0.5);
    EXPECT_EQ(flags, 18);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(label + 1), label[0]), "###;x") << "the rest of the text";
}

TEST_F(IndicatorFormats, LabelsTakeTheirRoom) {
    GrafPtr port;
    TbxGetPort(&port);
    int16_t size = port->txSize;
    TbxTextSize(16); // digits 10 pixels wide: ascent 15, descent 4, no leading
    const PText label("12345");
    struct Case {
        Rect rect;
        int16_t flags;
        Rect expected;
    } cases[] = {
        {{0, 0, 30, 200}, 0x12, {15, 0, 26, 150}},
        {{0, 0, 30, 200}, 0x13, {15, 50, 26, 200}},
        {{0, 0, 30, 200}, 0x04, {0, 0, 30, 200}},
        {{0, 0, 200, 100}, 0x10, {0, 50, 176, 50}},
        {{0, 0, 200, 100}, 0x11, {24, 50, 200, 50}},
    };
    for (const Case& c : cases) {
        Rect r = c.rect;
        AdjustIndicatorRectForLabels(&r, c.flags, label.s);
        EXPECT_EQ((std::vector<int16_t>{r.top, r.left, r.bottom, r.right}),
                  (std::vector<int16_t>{c.expected.top, c.expected.left, c.expected.bottom, c.expected.right}))
            << "flags " << c.flags;
    }
    TbxTextSize(size);
}

TEST_F(IndicatorFormats, BooleanKeys) {
    const PText yesNo("Yes;No");
    struct Case {
        uint8_t character;
        int16_t value, expected;
    } cases[] = {
        {'n', 1, 0}, {'N', -1, 0}, {'y', 0, 1}, {' ', 0, 1}, {' ', -1, 1}, {' ', 1, 0},
        {28, 1, 0},  {'x', 1, 1},  {'x', 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BooleanKeyValue(c.character, c.value, yesNo.s), c.expected) << c.character << " on " << c.value;
    // The format's own initials come last and win.
    EXPECT_EQ(BooleanKeyValue('n', 0, PText("Nord;Sud").s), 1);
    EXPECT_EQ(BooleanKeyValue('s', 1, PText("Nord;Sud").s), 0);

    // Through an event, with the engine's words for an empty format; the
    // change is invalidated, and a mouse-up keeps the value.
    ToolboxEvent key{kKeyDown, 'n', 0, {}, 0};
    Rect rect{0, 0, 20, 100};
    EXPECT_EQ(HandleBooleanFieldKey(&key, &rect, 1, PText("").s), 0);
    key.kind = kMouseUp;
    EXPECT_EQ(HandleBooleanFieldKey(&key, &rect, 1, PText("").s), 1);
}

} // namespace
