#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"

#include "engine/services/EngineResources.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Presentation.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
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
        // Booleans are drawn as they are with no database open: no look.
        ResetCurrentLook();
        file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file, 0) << QZ_ENGINE_RESOURCE_FILE;
        TbxSetResFileFlipProc(file, FlipEngineFileResource);
    }
    void TearDown() override {
        if (file > 0) TbxCloseResFile(file);
        ReleaseCheckIcons();
        // A click with no look of the field's own selects the database's
        // look, which would then draw every later test's booleans.
        ResetCurrentLook();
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

namespace {

// A window whose port is current, for the boolean drawings.
struct BooleanWindow {
    WindowPtr window = nullptr;
    BooleanWindow() {
        Rect bounds{60, 60, 300, 420};
        window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x08" "Booleans"), true, 0,
                              InFrontOfAll(), false, 0);
        TbxSetPort(window);
    }
    ~BooleanWindow() { TbxResetWindows(); }
    uint32_t At(int16_t h, int16_t v) { return TbxPortSurface(window)->Row(v)[h]; }
    // How many pixels of the rectangle are black, white or neither.
    void Count(Rect r, int* black, int* white, int* other) {
        *black = *white = *other = 0;
        for (int16_t v = r.top; v < r.bottom; ++v)
            for (int16_t h = r.left; h < r.right; ++h) {
                const uint32_t p = At(h, v) & 0xFFFFFF;
                ++(p == 0 ? *black : p == 0xFFFFFF ? *white : *other);
            }
    }
};

} // namespace

// A boolean drawn as one check box or as two radio buttons for -1, 0 and 1:
// the box is crossed for true, light grey for undefined and empty for false;
// the chosen circle is marked in black, both are grey for undefined. The
// sheet is saved for a reviewer.
TEST_F(IndicatorFormats, BooleanChoicesAreDrawnAsBoxOrCircles) {
    BooleanWindow w;
    ASSERT_NE(w.window, nullptr);
    const Rect all{0, 0, 240, 360};
    TbxEraseRect(&all);
    const int16_t values[] = {-1, 0, 1};
    for (int k = 0; k < 3; ++k) {
        const int16_t top = int16_t(10 + 70 * k);
        Rect box{top, 10, int16_t(top + 20), 170};
        DrawBooleanChoices(&box, values[k], PText("Paid").s);
        Rect pair{top, 180, int16_t(top + 20), 350};
        DrawBooleanChoices(&pair, values[k], PText("Yes;No").s);
        Rect words{int16_t(top + 30), 10, int16_t(top + 50), 350};
        DrawBooleanChoices(&words, values[k], PText("").s);
    }
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(w.window, std::string(QZ_SCREENSHOT_DIR) + "/boolean-choices.png"));

    int black, white, other;
    for (int k = 0; k < 3; ++k) {
        const int16_t top = int16_t(10 + 70 * k), center = int16_t(top + 10);
        SCOPED_TRACE("value " + std::to_string(values[k]));
        // Inside the check box (12 x 12 at left + 4, without its frame).
        w.Count({int16_t(center - 5), 15, int16_t(center + 5), 25}, &black, &white, &other);
        EXPECT_EQ(black > 0, values[k] != 0) << "grey or crossed, else empty";
        EXPECT_EQ(black > 30, false) << "never filled black";
        EXPECT_EQ((w.At(20, int16_t(center - 1)) & 0xFFFFFF) == 0, values[k] == 1) << "the cross";
        // The centres of the two circles: the first at 184..196, the second
        // after "Yes" and 49 pixels.
        const int16_t secondLeft = int16_t(180 + TbxStringWidth(PText("Yes").s) + 49);
        int firstBlack, secondBlack;
        w.Count({int16_t(center - 2), 188, int16_t(center + 2), 192}, &firstBlack, &white, &other);
        const int firstWhite = white;
        w.Count({int16_t(center - 2), int16_t(secondLeft + 4), int16_t(center + 2), int16_t(secondLeft + 8)},
                &secondBlack, &white, &other);
        const int secondWhite = white;
        EXPECT_EQ(firstBlack == 16, values[k] == 1) << "the first circle marked";
        EXPECT_EQ(secondBlack == 16, values[k] == 0) << "the second circle marked";
        EXPECT_EQ(firstBlack > 0 && firstWhite > 0, values[k] == -1) << "grey when undefined";
        EXPECT_EQ(secondBlack > 0 && secondWhite > 0, values[k] == -1) << "grey when undefined";
    }
}

// Written right to left, the check box sits 16 pixels inside the right edge
// and its title ends 20 pixels before it; the left side stays blank.
TEST_F(IndicatorFormats, ARightToLeftCheckBoxSitsAtTheRightEdge) {
    BooleanWindow w;
    ASSERT_NE(w.window, nullptr);
    const Rect all{0, 0, 240, 360};
    TbxEraseRect(&all);
    TbxSetSysJust(-1);
    Rect box{10, 10, 30, 170};
    DrawBooleanChoices(&box, 1, PText("Paid").s);
    TbxSetSysJust(0);
    int black, white, other;
    // The crossed box: 12 x 12 from right - 16, framed.
    EXPECT_EQ(w.At(154, 14) & 0xFFFFFF, 0u) << "the frame's top-left corner";
    EXPECT_EQ(w.At(165, 25) & 0xFFFFFF, 0u) << "the frame's bottom-right corner";
    EXPECT_EQ(w.At(159, 19) & 0xFFFFFF, 0u) << "the cross";
    // The title ends 20 pixels before the right edge, nothing right of it
    // but the box.
    const int16_t titleWidth = TbxStringWidth(PText("Paid").s);
    w.Count({10, int16_t(150 - titleWidth), 30, 150}, &black, &white, &other);
    EXPECT_GT(black, 0) << "the title";
    w.Count({10, 150, 30, 154}, &black, &white, &other);
    EXPECT_EQ(black, 0) << "the gap before the box";
    w.Count({10, 10, 30, int16_t(148 - titleWidth)}, &black, &white, &other);
    EXPECT_EQ(black, 0) << "the left side";
}

namespace {

int16_t gTrackedValue = 0;
int32_t gTrackedFlags = 0;
int16_t gAnswer = 0;
int32_t TrackingLook(LookMessage* message) {
    gTrackedValue = message->value;
    gTrackedFlags = message->flags;
    message->answer = 1;
    message->value = gAnswer;
    return 0;
}

ToolboxEvent Key(char c) {
    ToolboxEvent e{};
    e.kind = kKeyDown;
    e.message = uint8_t(c);
    return e;
}

} // namespace

// Keys choose by the choices' initials or toggle; a click goes to the
// field's look, a three-state field's undefined value travelling as 2.
TEST_F(IndicatorFormats, BooleanFieldsAnswerKeysAndTrackedClicks) {
    BooleanWindow w;
    const Rect r{10, 10, 30, 200};
    const PText choices("Yes;No");
    const uint8_t* yesNo = choices.s;
    ToolboxEvent n = Key('n'), space = Key(' '), x = Key('x'), y = Key('Y');
    EXPECT_EQ(HandleBooleanFieldEvent(&n, &r, 1, yesNo, nullptr, false), 0);
    EXPECT_EQ(HandleBooleanFieldEvent(&space, &r, 0, yesNo, nullptr, false), 1);
    EXPECT_EQ(HandleBooleanFieldEvent(&x, &r, 1, yesNo, nullptr, false), 1);
    EXPECT_EQ(HandleBooleanFieldEvent(&y, &r, 0, yesNo, nullptr, false), 1);

    Handle record = NewFieldObjectRecord();
    ASSERT_NE(record, 0u);
    auto* field = FormObjectAs<FieldObjectRecord>(record);
    field->lookProc = reinterpret_cast<void*>(&TrackingLook);
    ToolboxEvent click{};
    click.kind = kMouseDown;
    gAnswer = 2;
    EXPECT_EQ(HandleBooleanFieldEvent(&click, &r, -1, yesNo, field, true), -1) << "2 comes back as undefined";
    EXPECT_EQ(gTrackedValue, 2);
    EXPECT_EQ(gTrackedFlags, 0x80 | 0x2 | 0x8);
    gAnswer = 1;
    EXPECT_EQ(HandleBooleanFieldEvent(&click, &r, 0, yesNo, field, false), 1);
    EXPECT_EQ(gTrackedFlags, 0x2 | 0x8);
    field->lookProc = nullptr;
    EXPECT_EQ(HandleBooleanFieldEvent(&click, &r, 0, yesNo, field, false), 0) << "no look answers yet";
    DisposeFormObject(record);
}
