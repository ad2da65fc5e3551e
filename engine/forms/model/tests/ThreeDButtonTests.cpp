// Three-dimensional buttons: what the look is handed, what a tracked click
// stores, the radio groups by initial letter, and the momentary kinds.
#include "engine/forms/model/RecordLists.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Worlds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs three-dimensional buttons against TestLookProc, which records the messages it is handed and
// plays the user's part in a tracked click. Add gives a form object its kind, look and variable
// and links it into the chain. A click goes from the tracking function to the look, and an
// accepted answer ends up in the variable, where Get reads it. Drawing hands the look a message
// too, so tests inspect the last one recorded. gLook is shared by the tests and is replaced in
// SetUp.
const uint8_t* P(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// A look that keeps what it is handed and answers a tracked click with the
// state it is told to.
struct TestLook {
    std::vector<LookMessage> messages;
    bool completes = true;
    int16_t answer = -1; // -1: the opposite of the value handed
};
TestLook gLook;
int32_t TestLookProc(LookMessage* message) {
    // Copied before the answer is written, so a recorded message shows the value handed in: the
    // grid test finds 2 here although 5 is answered.
    gLook.messages.push_back(*message);
    if (message->message == 4) {
        message->answer = gLook.completes ? 1 : 0;
        // The value changes even when the click is not completed, so a caller that stored it
        // without checking answer would flip the toggle.
        message->value = gLook.answer >= 0 ? gLook.answer : int16_t(message->value ? 0 : 1);
    }
    return 0;
}

class ThreeDButtons : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        MakeIdleTestProcesses(1);
        LoadFirstProcessState();
        gLook = TestLook{};
        Rect bounds{60, 60, 260, 360};
        window_ = TbxNewWindow(nullptr, &bounds, P("\002UI"), true, 0, InFrontOfAll(), false, 0);
        TbxSetPort(window_);
    }
    void TearDown() override {
        DisposeFormObject(chain_);
        TbxSetPort(nullptr);
        if (window_) TbxDisposeWindow(window_);
        ClearTestProcesses();
        EngineText::TearDown();
    }
    // Adds a button of the kind on variable `name` to the chain.
    Handle Add(uint8_t kind, const char* name, int32_t value) {
        Handle h = NewActiveObjectRecord();
        auto* a = FormObjectAs<ActiveObjectRecord>(h);
        a->kind = kind;
        a->lookProc = reinterpret_cast<void*>(&TestLookProc);
        a->header.rect = Rect{10, 10, 40, 60};
        a->variableName[0] = uint8_t(std::strlen(name));
        std::memcpy(a->variableName + 1, name, a->variableName[0]);
        Set(name, value);
        // Appends at the tail, so chain_ stays the first button and the objects keep the order in
        // which they were added.
        if (last_) FormObjectOf(last_)->next = h;
        else chain_ = h;
        last_ = h;
        return h;
    }
    static void Set(const char* name, int32_t n) {
        TypedValue v{};
        v.type = kLongValue;
        std::memcpy(v.payload, &n, 4);
        // Room for the length byte and at most 31 characters of name.
        uint8_t p[32] = {uint8_t(std::strlen(name))};
        std::memcpy(p + 1, name, p[0]);
        StoreVariable(p, &v);
    }
    static int32_t Get(const char* name) {
        uint8_t p[32] = {uint8_t(std::strlen(name))};
        std::memcpy(p + 1, name, p[0]);
        TypedValue v{};
        FetchVariable(p, &v);
        // No test stores -99, so a missing variable or one of another type cannot pass for a 0.
        int32_t n = -99;
        if (v.type == kLongValue) std::memcpy(&n, v.payload, 4);
        // A real is accepted as well and cut to an integer, so the tests do not depend on which
        // numeric type was stored.
        if (v.type == kRealValue) {
            double d;
            std::memcpy(&d, v.payload, 8);
            n = int32_t(d);
        }
        return n;
    }
    WindowPtr window_ = nullptr;
    Handle chain_ = 0, last_ = 0;
};

TEST_F(ThreeDButtons, ARadioButtonTurnsOffItsGroupByInitialLetter) {
    // Kinds count from kPushButton3DKind: 0 is a push button, 1 a toggle, 2 a radio button. The
    // group is searched for among state.pageObjects, so the whole chain is hooked in there before
    // the click.
    Handle one = Add(kPushButton3DKind + 2, "aOne", 0);
    Add(kPushButton3DKind + 2, "Another", 1);
    Add(kPushButton3DKind + 2, "bOther", 1);
    Add(kPushButton3DKind + 1, "aToggle", 1); // not a radio button
    FormState state{};
    state.pageObjects = chain_;
    EXPECT_TRUE(TrackButtonObjectClick(one, false, &state, 0));
    EXPECT_EQ(Get("aOne"), 1);
    EXPECT_EQ(Get("Another"), 0) << "same letter, other case";
    EXPECT_EQ(Get("bOther"), 1);
    EXPECT_EQ(Get("aToggle"), 1);
    // The first click has already left messages, so the second is judged by the count not growing.
    const size_t looked = gLook.messages.size();
    EXPECT_FALSE(TrackButtonObjectClick(one, false, &state, 0)) << "already on";
    EXPECT_EQ(gLook.messages.size(), looked) << "the look is not asked";
}

// A pressed button recolours what its own surface shows under it, in a
// window and in an offscreen world alike; an unpressed one leaves it.
TEST_F(ThreeDButtons, APressedButtonRecoloursTheSurfaceUnderIt) {
    const RGBColor red{65535, 0, 0};
    const uint32_t redPixel = PixelFromRGB16(65535, 0, 0);
    const RGBColor& h = gUtil.StandardColors.HighlightColor;
    const uint32_t highlight = PixelFromRGB16(h.red, h.green, h.blue);
    // With a red highlight a recoloured pixel would look untouched and the cases below would prove
    // nothing.
    ASSERT_NE(highlight, redPixel);
    Handle push = Add(kPushButton3DKind, "push", 1);
    Handle toggle = Add(kPushButton3DKind + 1, "tog", 1);
    GWorldPtr world = nullptr;
    const Rect worldBounds{0, 0, 100, 100};
    ASSERT_EQ(TbxNewGWorld(&world, 32, &worldBounds), noErr);
    const struct {
        GrafPtr port;
        Handle button;
        bool recoloured;
    } cases[] = {{window_, toggle, true}, {window_, push, false}, {world, toggle, true}, {world, push, false}};
    const Rect r{10, 10, 40, 60};
    for (const auto& c : cases) {
        TbxSetPort(c.port);
        // Painted afresh for each case, because a pressed button drawn before has changed the same
        // area.
        TbxRGBForeColor(&red);
        TbxPaintRect(&r);
        const Surface* surface = TbxPortSurface(c.port);
        ASSERT_TRUE(surface);
        // The point h 30, v 20 lies inside r. Taking off the port's origin turns it into a surface
        // position; with an origin of 0, 0 it stays 30, 20.
        const int x = 30 - c.port->portRect.left, y = 20 - c.port->portRect.top;
        ASSERT_EQ(surface->At(x, y) & 0xFFFFFF, redPixel);
        DrawThreeDButtonObject(c.button, &r);
        EXPECT_EQ(surface->At(x, y) & 0xFFFFFF, c.recoloured ? highlight : redPixel)
            << (c.port == world ? "world " : "window ") << (c.recoloured ? "pressed" : "unpressed");
        // Row 60 is below the button's bottom edge of 40, so neither the red paint nor the
        // recolouring may reach it.
        EXPECT_EQ(surface->At(x, 60 - c.port->portRect.top) & 0xFFFFFF, 0xFFFFFFu) << "outside the button";
    }
    // Makes the window current again so that the world is not the current port when it is disposed
    // of.
    TbxSetPort(window_);
    TbxDisposeGWorld(world);
}

TEST_F(ThreeDButtons, AToggleChangesOnlyOnACompletedClick) {
    Handle toggle = Add(kPushButton3DKind + 1, "tog", 0);
    FormState state{};
    state.pageObjects = chain_;
    const struct {
        bool completes;
        int32_t expected;
    } steps[] = {{true, 1}, {true, 0}, {false, 0}, {true, 1}};
    // The steps build on each other: 0 becomes 1, then 0, stays 0 when the click is given up, and
    // becomes 1 again.
    for (const auto& step : steps) {
        gLook.completes = step.completes;
        EXPECT_EQ(TrackButtonObjectClick(toggle, false, &state, 0), step.completes);
        EXPECT_EQ(Get("tog"), step.expected);
        const LookMessage& m = gLook.messages.back();
        EXPECT_EQ(m.message, 4);
        EXPECT_EQ(m.part, 15);
        EXPECT_EQ(m.flags & 2, 2);
    }
}

TEST_F(ThreeDButtons, APushButtonStoresOneAndIsDrawnUnpressed) {
    Handle push = Add(kPushButton3DKind, "push", 1);
    const Rect r{10, 10, 40, 60};
    DrawThreeDButtonObject(push, &r);
    ASSERT_FALSE(gLook.messages.empty());
    EXPECT_EQ(gLook.messages.back().value, 0) << "never pressed";
    // Cleared first, so the 1 read below can only come from the click.
    Set("push", 0);
    EXPECT_TRUE(TrackButtonObjectClick(push, false, nullptr, 0));
    EXPECT_EQ(Get("push"), 1);
    // The stored 3 must reach the look as 1: it is handed pressed or unpressed, not the variable's
    // number.
    Handle toggle = Add(kPushButton3DKind + 1, "tog", 3);
    DrawThreeDButtonObject(toggle, &r);
    EXPECT_EQ(gLook.messages.back().value, 1) << "a toggle that is not 0 is pressed";
    EXPECT_EQ(gLook.messages.back().flags, 0);
}

TEST_F(ThreeDButtons, ADisabledButtonIgnoresClicks) {
    Handle toggle = Add(kPushButton3DKind + 1, "off", 0);
    // The variable's disabled bit.
    Handle* table = nullptr;
    int16_t* count = nullptr;
    GetProcessVariableTable(&table, &count);
    ASSERT_TRUE(table && count);
    Handle record = VariableRecordAt(*table, *count, FindVariableInProcessTable(P("\003off")));
    ASSERT_TRUE(record);
    uint16_t flags;
    // Read, changed and written back as 16 bits, so the record's other flags survive.
    std::memcpy(&flags, TbxDeref(record) + kVariableFlags, 2);
    flags |= 0x8000;
    std::memcpy(TbxDeref(record) + kVariableFlags, &flags, 2);
    EXPECT_FALSE(TrackButtonObjectClick(toggle, false, nullptr, 0));
    EXPECT_TRUE(gLook.messages.empty()) << "the look is not asked";
    EXPECT_EQ(Get("off"), 0);
    const Rect r{10, 10, 40, 60};
    DrawThreeDButtonObject(toggle, &r);
    // Exactly one message, the drawing's, also confirms that the refused click sent none.
    ASSERT_EQ(gLook.messages.size(), 1u) << "still drawn, over its engraved content";
    EXPECT_EQ(gLook.messages.back().value, 0);
}

TEST_F(ThreeDButtons, AGridStoresTheCellTheLookAnswers) {
    Handle grid = Add(kButtonGrid3DKind, "cell", 2);
    gLook.answer = 5;
    EXPECT_TRUE(TrackButtonGridClick(grid));
    EXPECT_EQ(Get("cell"), 5);
    EXPECT_EQ(gLook.messages.back().part, 16);
    EXPECT_EQ(gLook.messages.back().value, 2);
    // The look still answers 5, which the variable now holds; an unchanged cell counts as no
    // click.
    EXPECT_FALSE(TrackButtonGridClick(grid)) << "the same cell again";
}

TEST_F(ThreeDButtons, MomentaryKindsAreTheButtonsTheRuntimeSetsBack) {
    // Kind 27 is decided by its title: the one ending in 32 is momentary, the one ending in 1 is
    // not. An octal escape stops after three digits, so "\0102;1;x;32" is the length 8 followed by
    // "2;1;x;32".
    const struct {
        uint8_t kind;
        const char* title;
        bool momentary;
    } cases[] = {
        {2, "", true},          {7, "", true},   {8, "", true},  {18, "", true},  {28, "", true},
        {29, "", true},         {19, "", false}, {20, "", false}, {0, "", false},
        {27, "\0102;1;x;32", true}, {27, "\0072;1;x;1", false},
    };
    for (const auto& c : cases) {
        Handle h = Add(c.kind, "m", 0);
        // Copies the length byte with the text: 9 bytes for a length of 8, and just the zero for
        // an empty title.
        std::memcpy(FormObjectAs<ActiveObjectRecord>(h)->title, c.title, size_t(uint8_t(c.title[0])) + 1);
        EXPECT_EQ(IsMomentaryButtonObject(h), c.momentary) << int(c.kind) << " " << c.title + 1;
    }
    ReleasePictureCellDescription();
}

} // namespace
