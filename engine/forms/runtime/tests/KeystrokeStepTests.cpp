// The key routine's small steps: the keystroke method and the key it hands
// back, the arrow keys between radio buttons, and fitting the window to the
// form's size limits.
#include "engine/forms/runtime/tests/FormWindowFixture.h"

#include "engine/forms/model/Forms.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gSteps;
FormState* gChangingForm = nullptr;
int32_t gNewKey = 0;
// The object's method changes the keystroke as a method would.
void SeeStep(const char* step, const FormState*) {
    gSteps.push_back(step);
    if (gChangingForm && std::string(step) == "ObjectMethod") gChangingForm->keystroke = gNewKey;
}
void NoCode(int16_t, Handle* list, int16_t* count) {
    *list = 0;
    *count = 0;
}

class KeystrokeSteps : public FormWindowTest {
protected:
    void SetUp() override {
        FormWindowTest::SetUp();
        SetCompanionResourceHook(&NoCode);
        gSteps.clear();
        gChangingForm = &form;
        gFormRuntime.stepObserver = &SeeStep;
    }
    void TearDown() override {
        gFormRuntime.stepObserver = nullptr;
        gChangingForm = nullptr;
        SetCompanionResourceHook(nullptr);
        FormWindowTest::TearDown();
    }
    Handle Radio(const char* name, int16_t top) {
        return AddVariable(kRadioButtonKind, name, Rect{top, 10, int16_t(top + 16), 100});
    }
};

TEST_F(KeystrokeSteps, AKeystrokeMethodHandsBackTheKeyItLeft) {
    Handle entry = AddVariable(kEnterableVariableKind, "vText", Rect{10, 10, 30, 200});
    FormObjectAs<ActiveObjectRecord>(entry)->methodNumber = 5;
    form.entryObject = entry;
    struct Case {
        int32_t mask;
        bool after;
        int32_t left;
        int32_t expected;
        bool runs;
    };
    const Case cases[] = {
        {0, false, 'x', 'a', false},        // the mask lacks 17: the key as typed
        {1 << 17, false, 'b', 'b', true},   // changed by the method
        {1 << 17, false, 0, 0, true},       // refused
        {1 << 17, true, 'c', 'a', false},   // after the key needs 28
        {1 << 28, true, 'c', 'c', true},
    };
    for (const Case& c : cases) {
        FormObjectAs<ActiveObjectRecord>(entry)->eventMask = c.mask;
        gNewKey = c.left;
        gSteps.clear();
        EXPECT_EQ(RunKeystrokeMethod('a', c.after, &context), c.expected) << c.left;
        const bool ran = std::find(gSteps.begin(), gSteps.end(), "ObjectMethod") != gSteps.end();
        EXPECT_EQ(ran, c.runs) << c.left;
    }
    // No entry object: nothing runs.
    form.entryObject = 0;
    EXPECT_EQ(RunKeystrokeMethod('q', false, &context), 'q');
}

TEST_F(KeystrokeSteps, RadioArrowsWrapWithinTheGroupAndSkipOthers) {
    Handle a1 = Radio("aOne", 10);
    Handle b1 = Radio("bOne", 30);
    Handle a2 = Radio("Atwo", 50); // the letter is compared upper-cased
    Handle plain = AddVariable(kButtonKind, "aButton", Rect{70, 10, 86, 100});
    Handle a3 = Radio("aThree", 90);
    Handle chain = form.pageObjects;
    struct Case {
        Handle from;
        bool backwards;
        Handle expected;
    };
    const Case cases[] = {
        {a1, false, a2}, {a2, false, a3}, {a3, false, a1}, // wraps forwards
        {a3, true, a2},  {a2, true, a1},  {a1, true, a3},  // and backwards
        {b1, false, b1}, {b1, true, b1},                  // alone in its group
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindNextRadioButton(c.from, chain, c.backwards), c.expected)
            << FormObjectAs<ActiveObjectRecord>(c.from)->variableName + 1 << (c.backwards ? " back" : " forward");
    EXPECT_EQ(FindNextRadioButton(plain, chain, false), Handle(0)) << "no radio button";
    // A hidden button is no member.
    FormObjectOf(a2)->hidden = 1;
    EXPECT_EQ(FindNextRadioButton(a1, chain, false), a3);
}

TEST_F(KeystrokeSteps, TheWindowFollowsTheFormsLimits) {
    struct Case {
        bool widthFollows, heightFollows;
        int16_t minW, maxW, minH, maxH;
        int16_t width, height;
    };
    // The window is 400 by 300; the last window rectangle 250 by 200.
    form.lastWindowRect = Rect{0, 0, 200, 250};
    const Case cases[] = {
        {true, true, 100, 500, 100, 500, 400, 300},  // within the limits: unchanged
        {true, true, 100, 350, 320, 500, 350, 320},  // limited both ways
        {false, true, 100, 500, 100, 500, 250, 300}, // a fixed width: the last rectangle's
        {false, false, 0, 0, 0, 0, 250, 200},
    };
    for (const Case& c : cases) {
        TbxSizeWindow(window, kWidth, kHeight, false);
        form.widthResizable = c.widthFollows;
        form.heightResizable = c.heightFollows;
        form.minimumWidth = c.minW;
        form.maximumWidth = c.maxW;
        form.minimumHeight = c.minH;
        form.maximumHeight = c.maxH;
        FitWindowToForm(&context);
        EXPECT_EQ(window->portRect.right - window->portRect.left, c.width);
        EXPECT_EQ(window->portRect.bottom - window->portRect.top, c.height);
    }
}

} // namespace
