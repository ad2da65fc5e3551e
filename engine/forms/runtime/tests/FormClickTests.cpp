// Clicks in a form in use: which object a click hits, the double-click
// interval, cancel buttons and refused entries, grouped toggles, indicators
// and dials, pictures and their trailer, list-form lines and the form's
// scroll bars.
#include "engine/lang/interp/Operators.h"
#include "engine/forms/runtime/tests/FormEventFuzz.h"
#include "engine/forms/runtime/tests/FormWindowFixture.h"

#include "engine/services/EngineGlobals.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Transactions.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/forms/model/RecordListState.h"
#include "framework/foundation/PluginInterface.h"
#include "engine/core/ProcessWindows.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Sends clicks into a form built by hand and checks what they change: the form's state, the
// variables behind its objects, the highlighted records and the picture trailers. Most tests go
// through Click or ClickLine, which fill one mouse-down event and call the handler; others call
// the hit test or the small calculating functions directly. The runtime reports its steps to an
// observer, which notes their names here, so a test can ask whether a step was reached. The
// fixtures also set and restore shared state, such as the double-click time and the current form.
std::vector<std::string> gSteps;
void Observe(const char* step, const FormState*) { gSteps.push_back(step); }
bool Has(const char* step) { return std::find(gSteps.begin(), gSteps.end(), step) != gSteps.end(); }

class FormClicks : public FormWindowTest {
protected:
    void SetUp() override {
        FormWindowTest::SetUp();
        // Clicks start with the button up, whatever ran before.
        EventQueueReset();
        EventQueueSetButton(false);
        gFormRuntime.stepObserver = &Observe;
        gSteps.clear();
        // The double-click time is global, so it is saved and then fixed at 30 ticks; the cases
        // below at 29 and 30 ticks depend on that.
        savedDoubleClick_ = gShell.doubleClickTime;
        gShell.doubleClickTime = 30;
        form.pageObjects = GetPageObjectList(pages, 1);
        form.formArea = Rect{0, 0, kHeight, kWidth};
        CurrentFormContext = &form;
    }
    void TearDown() override {
        ResetUpdateRegions();
        // The current form context points at a member of this fixture and must not outlive it.
        CurrentFormContext = nullptr;
        gShell.doubleClickTime = savedDoubleClick_;
        gFormRuntime.stepObserver = nullptr;
        DisposeEntryText(&form);
        DisposeSavedEntryText(&form);
        // The entry object is cleared before the base fixture is torn down, so the form no longer
        // names an object that may be going away.
        form.entryObject = 0;
        FormWindowTest::TearDown();
    }
    // A real mouse-down at a window point and time.
    void Click(int16_t v, int16_t h, uint32_t when = 100, uint16_t modifiers = 0) {
        event = ToolboxEvent{};
        event.kind = kMouseDown;
        event.where = Point{v, h};
        event.when = when;
        event.modifiers = modifiers;
        context.event = &event;
        HandleFormClick(&context);
    }
    // Reads a variable as a whole number: a long as it is, a real with its fraction cut off. Any
    // other type reads as 0, so a 0 alone does not prove that the variable is a number.
    static int32_t Long(const char* name) {
        uint8_t designator[32] = {uint8_t(std::strlen(name))};
        std::memcpy(designator + 1, name, std::strlen(name));
        TypedValue v{};
        FetchVariable(designator, &v);
        int32_t n = 0;
        if (v.type == kLongValue) std::memcpy(&n, v.payload, 4);
        if (v.type == kRealValue) {
            double d;
            std::memcpy(&d, v.payload, 8);
            n = int32_t(d);
        }
        return n;
    }
    Handle Active(uint8_t kind, const char* name, Rect rect) { return AddVariable(kind, name, rect); }
    // The entry: long field 2 holding a typed number beyond the long range,
    // so that leaving it with its checks is refused.
    Handle EnterRefusedValue(Rect rect) {
        form.modificationAllowed = 1;
        Handle field = AddField(2, rect);
        // The field is marked as edited, so that leaving it counts as an entry to be checked.
        SetObjectEdited(field, true);
        const Rect frame{0, 0, 16, 200};
        // A test may enter a refused value more than once, so the text from before is freed before
        // a new one takes its place.
        DisposeEntryText(&form);
        form.entryText = TbxTENew(&frame, &frame);
        // Eleven nines are far above 2147483647, the largest long.
        TbxTESetText("99999999999", 11, form.entryText);
        form.entryObject = field;
        return field;
    }
    uint32_t savedDoubleClick_ = 0;
};

// --- Hit testing ---

TEST_F(FormClicks, TheLastClickableObjectInTheChainWinsAndHiddenOrDisplayOnlyOnesNeverDo) {
    Handle below = Active(kVariableKind, "vBelow", Rect{10, 10, 60, 110});
    Handle above = Active(kVariableKind, "vAbove", Rect{30, 30, 80, 130});
    Handle hidden = Active(kVariableKind, "vHidden", Rect{0, 0, 100, 200});
    // The hidden object covers both of the others and comes later in the chain. It must be passed
    // over, not just refused, or the points at 20 and 40 would hit nothing.
    FormObjectOf(hidden)->hidden = 1;
    Handle field = AddField(1, Rect{150, 10, 170, 110});
    Handle locked = AddField(2, Rect{150, 200, 170, 300});
    Handle filter = TbxNewHandleClear(EntryFilterSize(0));
    // The filter is what keeps this field from being entered; the field at the same height on the
    // left has none and is hit.
    TbxDerefAs<EntryFilterRecord>(filter)->enterable = 0;
    FormObjectAs<FieldObjectRecord>(locked)->entryFilter = filter;
    Handle box = AddObject(NewBox(Rect{200, 10, 250, 110}), Rect{200, 10, 250, 110});
    Handle area = AddObject(NewFormObjectOfType(kSubformObjectType), Rect{260, 10, 290, 110});
    struct Case {
        Point at;
        Handle hit;
        const char* why;
    };
    const Case cases[] = {
        {{20, 20}, below, "only the first one"},
        {{40, 40}, above, "the later one in the chain, drawn on top"},
        {{5, 150}, 0, "only the hidden one"},
        {{160, 20}, field, "an enterable field"},
        {{160, 250}, 0, "a field its filter keeps from entry"},
        {{220, 20}, 0, "a box takes no clicks"},
        {{270, 20}, 0, "a subform area whose lines cannot be entered"},
    };
    for (const Case& c : cases) EXPECT_EQ(HitTestFormObjects(c.at, &context), c.hit) << c.why;
    // With 0x800 set in its option the same area takes the click it let through before.
    FormObjectAs<SubformObjectRecord>(area)->option = 0x800;
    EXPECT_EQ(HitTestFormObjects(Point{270, 20}, &context), area);
    form.displayOnly = 1;
    EXPECT_EQ(HitTestFormObjects(Point{160, 20}, &context), Handle(0)) << "display only: fields are not hit";
    EXPECT_EQ(HitTestFormObjects(Point{270, 20}, &context), Handle(0));
    EXPECT_EQ(HitTestFormObjects(Point{40, 40}, &context), above) << "active objects still are";
    form.displayOnly = 0;
    // The point moves with the form's scroll offsets.
    form.verticalOffset = 100;
    // The window point 60 plus the offset of 100 is 160 on the form, inside the field's 150 to
    // 170.
    EXPECT_EQ(HitTestFormObjects(Point{60, 20}, &context), field);
    form.verticalOffset = 0;
    (void)box;
}

// The page's rectangles are kept between clicks: an object moved by the
// form's own calls is hit where it now is, and an object moved by a change
// no one noted is not hit where it was.
TEST_F(FormClicks, AMovedObjectIsHitWhereItNowIsAndNotWhereItWas) {
    Handle below = Active(kVariableKind, "vBelow", Rect{10, 10, 60, 110});
    Handle moved = Active(kVariableKind, "vMoved", Rect{100, 10, 150, 110});
    EXPECT_EQ(HitTestFormObjects(Point{20, 20}, &context), below);
    EXPECT_EQ(HitTestFormObjects(Point{120, 20}, &context), moved);
    const Rect over{10, 10, 60, 110};
    // The object is selected by this name below. The seven bytes are the length and its six
    // characters.
    std::memcpy(FormObjectOf(moved)->name, "\6oMoved", 7);
    const FormObjectSelection selection{nullptr, reinterpret_cast<const uint8_t*>("\6oMoved"), 0};
    InvalidateSelectedFormObjects(&form, selection, &over, true);
    // The test stops unless the object was really moved, as the hits below would mean nothing
    // otherwise.
    ASSERT_EQ(FormObjectOf(moved)->rect.top, 10);
    EXPECT_EQ(HitTestFormObjects(Point{20, 20}, &context), moved) << "moved over the first one, later in the chain";
    EXPECT_EQ(HitTestFormObjects(Point{120, 20}, &context), Handle(0)) << "nothing is left where it was";
    // Written straight into its record: found out at the click that would
    // have hit it.
    FormObjectOf(moved)->rect = Rect{300, 10, 350, 110};
    // The kept rectangle still claims this point for the moved object, but its record now says
    // 300, so the click must fall through to the object beneath.
    EXPECT_EQ(HitTestFormObjects(Point{20, 20}, &context), below);
    // A new object in the chain is reached at once.
    Handle added = Active(kVariableKind, "vAdded", Rect{400, 10, 450, 110});
    EXPECT_EQ(HitTestFormObjects(Point{420, 20}, &context), added);
}

// --- Double click ---

TEST_F(FormClicks, ASecondClickOneTickShortOfTheIntervalIsADoubleClickAndOneAtItIsNot) {
    Handle object = Active(kVariableKind, "vPlain", Rect{10, 10, 60, 110});
    Active(kVariableKind, "vOther", Rect{100, 10, 150, 110});
    struct Case {
        uint32_t second;
        int16_t v;
        uint8_t doubleClick;
        const char* why;
    };
    const Case cases[] = {
        {129, 20, 1, "one tick short of 30"},
        {130, 20, 0, "exactly the interval"},
        {110, 120, 0, "another object"},
    };
    for (const Case& c : cases) {
        // Forgets the object of the case before, so that the first click of a new case cannot be
        // taken for a second one.
        form.lastClickObject = 0;
        Click(20, 20, 100);
        EXPECT_EQ(form.doubleClick, 0);
        EXPECT_EQ(form.lastClickObject, object);
        EXPECT_EQ(form.lastClickTime, 100u);
        // The first click is at 100, so 129 is 29 ticks later and 130 is 30. The time in between
        // must be less than 30, and the object must be the same.
        Click(c.v, 20, c.second);
        EXPECT_EQ(form.doubleClick, c.doubleClick) << c.why;
    }
    // A synthetic click records no object.
    form.entryObject = object;
    event = ToolboxEvent{};
    event.kind = kMouseDown;
    event.where = Point{0, kSyntheticEntryClick};
    event.when = 500;
    HandleFormClick(&context);
    EXPECT_EQ(form.lastClickObject, Handle(0));
    EXPECT_EQ(form.lastClickTime, 500u);
    // The same rule for the tick counter wrapping around.
    EXPECT_TRUE(IsWithinDoubleClickTime(5, 0xFFFFFFF0u));
    EXPECT_FALSE(IsWithinDoubleClickTime(14, 0xFFFFFFF0u));
}

// --- Cancel buttons and refused entries ---

TEST_F(FormClicks, ACancelButtonActsOverAnInvalidEntryAndARefusedEntryStopsOtherClicks) {
    Handle cancel = Active(kButtonKind, "bCancel", Rect{10, 10, 30, 90});
    // The first option byte tells the buttons apart: with 1 the button cancels, with 2 the other
    // one below is checked like any other.
    FormObjectAs<ActiveObjectRecord>(cancel)->optionBytes[0] = 1;
    Handle accept = Active(kButtonKind, "bAccept", Rect{10, 100, 30, 180});
    FormObjectAs<ActiveObjectRecord>(accept)->optionBytes[0] = 2;
    StoreLong("bCancel", 0);
    StoreLong("bAccept", 0);

    // The cancel button leaves the invalid entry unchecked and acts.
    EnterRefusedValue(Rect{200, 10, 220, 110});
    // The window's content begins at 40, 40 on the screen, so this is the point 20, 20 of the
    // form. The button state is up, so the press ends over the button.
    EventQueueSetMouse(Point{40 + 20, 40 + 20}); // released over the button (global)
    Click(20, 20);
    EXPECT_EQ(form.entryObject, Handle(0)) << "the entry was left";
    EXPECT_EQ(Long("bCancel"), 1) << "the cancel button acts";
    EXPECT_EQ(form.cancelPressed, 1);

    // Any other button: the entry is checked, refused, and the click stops.
    form.cancelPressed = 0;
    form.cancelled = 0;
    Handle entry = EnterRefusedValue(Rect{230, 10, 250, 110});
    EventQueueSetMouse(Point{40 + 20, 40 + 120});
    // The time is 100 ticks after the first click, well past the interval, and the point lies on
    // the accept button.
    Click(20, 120, 200);
    EXPECT_EQ(form.entryObject, entry) << "the refused entry stays";
    EXPECT_EQ(Long("bAccept"), 0) << "the refused entry stops the click";
    EXPECT_EQ(form.cancelPressed, 0);

    // A synthetic click never presses cancel.
    DisposeEntryText(&form);
    event = ToolboxEvent{};
    event.kind = kMouseDown;
    event.where = Point{0, kSyntheticEntryClick};
    form.entryObject = cancel;
    StoreLong("bCancel", 0);
    HandleFormClick(&context);
    EXPECT_EQ(form.cancelPressed, 0);
    EXPECT_EQ(Long("bCancel"), 0);
}

// --- Kind 9 toggles ---

TEST_F(FormClicks, AToggleTurnsOffItsLetterGroupWhateverItsNewValue) {
    Active(kValueHighlightButtonKind, "aOne", Rect{10, 10, 30, 60});
    Active(kValueHighlightButtonKind, "ATwo", Rect{10, 70, 30, 120});
    Active(kValueHighlightButtonKind, "aThree", Rect{10, 130, 30, 180});
    Active(kInvisibleButtonKind, "aFour", Rect{50, 10, 70, 60});
    Active(kValueHighlightButtonKind, "bOne", Rect{50, 70, 70, 120});
    struct Case {
        int32_t one, two, three;
        int32_t oneAfter;
    };
    // Turning on and turning off both clear the rest of the group.
    const Case cases[] = {{0, 1, 1, 1}, {1, 1, 0, 0}, {7, 0, 1, 1}};
    uint32_t when = 100;
    for (const Case& c : cases) {
        StoreLong("aOne", c.one);
        StoreLong("ATwo", c.two);
        StoreLong("aThree", c.three);
        StoreLong("aFour", 1);
        StoreLong("bOne", 1);
        // Each click comes 100 ticks after the last, so no pair of them counts as a double click.
        Click(20, 20, when += 100);
        EXPECT_EQ(Long("aOne"), c.oneAfter) << c.one;
        EXPECT_EQ(Long("ATwo"), 0) << "upper-cased, the same letter";
        EXPECT_EQ(Long("aThree"), 0);
        EXPECT_EQ(Long("aFour"), 1) << "another kind";
        EXPECT_EQ(Long("bOne"), 1) << "another letter";
    }
    // A variable of another type becomes the real 1.
    uint8_t name[32] = {4, 'a', 'O', 'n', 'e'};
    // A text is neither on nor off, so the click replaces it, and the type changes along with the
    // value.
    TypedValue text = AlphaValue("x");
    StoreVariable(name, &text);
    Click(20, 20, when += 100);
    TypedValue v{};
    FetchVariable(name, &v);
    EXPECT_EQ(v.type, kRealValue);
    EXPECT_EQ(Long("aOne"), 1);
}

// --- Indicators and dials ---

TEST_F(FormClicks, DialAnglesPastTheHalfTurnComeBackToItsEnds) {
    struct AngleCase {
        int32_t angle, clamped;
    };
    // Angles past 180 go to the nearer end: up to 270 they become 180, from 271 on they become 0.
    // Negative angles become 0.
    for (const AngleCase& c : std::vector<AngleCase>{{200, 180}, {300, 0}, {90, 90}, {270, 180}, {271, 0}, {360, 0}, {-30, 0}})
        EXPECT_EQ(ClampDialAngle(c.angle), c.clamped) << c.angle;
    const Point center{100, 100};
    struct PointCase {
        Point pointer;
        int16_t angle;
    };
    // Points are given as vertical, then horizontal. The angle runs from 0 at the left over 90 at
    // the top to 180 at the right; below the center the side decides, so 150, 60 gives 0 and 150,
    // 140 gives 180.
    for (const PointCase& c : std::vector<PointCase>{{{100, 50}, 0}, {{50, 100}, 90}, {{100, 150}, 180}, {{150, 60}, 0},
                                                     {{150, 140}, 180}})
        EXPECT_EQ(DialAngleAt(center, c.pointer), c.angle) << c.pointer.v << "," << c.pointer.h;
    // The value is the angle's share of 180 degrees: 90 gives half of the range. Angles are
    // clamped before they get here, so 200 gives 100 and 300 gives 0.
    EXPECT_DOUBLE_EQ(DialValueAt(0, 100, 0, 90), 50);
    EXPECT_DOUBLE_EQ(DialValueAt(0, 100, 0, ClampDialAngle(200)), 100);
    EXPECT_DOUBLE_EQ(DialValueAt(0, 100, 0, ClampDialAngle(300)), 0);
}

TEST_F(FormClicks, AnIndicatorValueIsRoundedToItsStepAndLimitedToItsMaximum) {
    struct Case {
        double minimum, maximum, step;
        int32_t position, length;
        double value;
    };
    // The position's share of the length is taken of the range and added to the minimum: 50 of 100
    // between 20 and 40 gives 30. Rounding to the step comes before the limit, as 10 with a step
    // of 4 rounds to 12 and is then held at 10.
    const Case cases[] = {
        {0, 100, 10, 47, 100, 50},  // rounded to the nearest step
        {0, 100, 10, 44, 100, 40},
        {0, 10, 4, 100, 100, 10},   // 12 by the step, limited to 10
        {0, 100, 0, 33, 100, 33},   // no step
        {20, 40, 0, 50, 100, 30},
        {0, 100, 0, 150, 100, 100}, // beyond the end
        {0, 100, 0, -20, 100, 0},   // before the start
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(IndicatorValueAt(c.minimum, c.maximum, c.step, c.position, c.length), c.value)
            << c.position << " of " << c.length;

    // Clicked in the form, a horizontal indicator stores into its variable.
    Handle bar = Active(kThermometerKind, "vLevel", Rect{100, 100, 120, 300});
    // The title carries the range of the indicator as minimum, maximum and step, parted by
    // semicolons.
    const char* format = "0;100;10";
    ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(bar);
    a->title[0] = uint8_t(std::strlen(format));
    std::memcpy(a->title + 1, format, std::strlen(format));
    StoreLong("vLevel", 0);
    Click(110, 195);
    EXPECT_EQ(Long("vLevel"), 50) << "95 of 200 points: 47.5, rounded to 50";
}

// --- Pictures ---

TEST_F(FormClicks, APictureTrailerIsReadAndWrittenOnlyWhenThePictureHoldsOne) {
    // The trailer is three words, six bytes, so five bytes cannot hold one. The store must fail
    // and leave the record marked as unchanged.
    Handle tiny = TbxNewHandleClear(5);
    EXPECT_FALSE(StoreTransferMode(tiny, 9, 0, &context));
    EXPECT_EQ(form.recordChanged, 0);
    TbxDisposeHandle(tiny);

    Handle picture = TbxNewHandleClear(16);
    const PictureTrailer first{-2, 0x0102, 8};
    AppendPictureTrailer(picture, &first);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(picture));
    // Bytes 10 to 15 of the 16 are the trailer: -2 is FF FE, then 01 02, then the mode 8 as 00 08.
    // The order is fixed, whatever the machine's own.
    const std::vector<uint8_t> tail(bytes + 10, bytes + 16);
    EXPECT_EQ(tail, (std::vector<uint8_t>{0xFF, 0xFE, 0x01, 0x02, 0x00, 0x08})) << "big-endian words at the end";
    EXPECT_TRUE(StoreTransferMode(picture, 12, 0, &context));
    PictureTrailer trailer{};
    GetPictureTrailer(picture, &trailer);
    EXPECT_EQ(trailer.extra, 12);
    // Storing a mode replaces the last word alone; the origin written before must still be there.
    EXPECT_EQ(trailer.vertical, -2);
    EXPECT_EQ(form.recordChanged, 1);
    TbxDisposeHandle(picture);

    struct Case {
        Point at;
        int16_t mode;
    };
    // The palette is a grid of two rows, 60 points high, and four columns across 300 points. The
    // modes run from 8 to 11 above and from 12 to 15 below. The right and bottom edges are already
    // outside, and a point outside gives 0.
    for (const Case& c : std::vector<Case>{{{0, 0}, 8}, {{59, 299}, 11}, {{60, 0}, 12}, {{119, 299}, 15}, {{120, 0}, 0},
                                           {{10, 300}, 0}, {{-1, 5}, 0}})
        EXPECT_EQ(TransferModeAtPoint(c.at), c.mode) << c.at.v << "," << c.at.h;
    uint8_t title[256] = {};
    TbxGetIndString(title, 4, 45);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Transfer mode");
}

// --- Form scroll bars ---

TEST_F(FormClicks, ScrollBarPartsMoveByArrowsAndPagesWithinTheLimits) {
    struct Case {
        int16_t part, value, maximum, content, thumb, expected;
        const char* why;
    };
    // Two limits hold at once: the bar's maximum and 30000 less the content size. With a maximum
    // of 32000 and a content of 200 the second one decides, at 29800; with a content of 1000 it is
    // 29000.
    const Case cases[] = {
        {kInDownButton, 0, 500, 200, 0, 16, "an arrow moves 16 points"},
        {kInUpButton, 10, 500, 200, 0, 0, "never below 0"},
        {kInPageDown, 100, 500, 200, 0, 300, "a page is the content size"},
        {kInPageDown, 400, 500, 200, 0, 500, "never above the maximum"},
        {kInPageUp, 300, 500, 200, 0, 100, ""},
        {kInThumb, 0, 500, 200, 321, 321, "the thumb's value"},
        {kInDownButton, 29990, 32000, 200, 0, 29800, "never past 30000 less the content"},
        {kInThumb, 0, 32000, 1000, 31000, 29000, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormScrollBarValue(c.part, c.value, c.maximum, c.content, c.thumb), c.expected) << c.why;
}

// Stands in for a plug-in: it answers the request to leave with a refusal and lets other events
// pass unanswered.
void AreaRefusesLeave(Handle, bool) {
    if (CurrentFormEvent.eventCode == kAreaLeft) CurrentFormEvent.reply = kAreaRefusesLeave;
}

TEST_F(FormClicks, AFailedValidationWithAnAreaEntryObjectBlocksTheScroll) {
    Layout();
    form.formArea = Rect{0, 0, 200, 300};
    TbxSetControlMaximum(form.verticalScrollBar, 500);
    // The entered area answers that it may not be left.
    Handle area = Active(kPluginAreaKind, "vArea", Rect{10, 10, 60, 60});
    FormObjectAs<ActiveObjectRecord>(area)->entry = 1;
    form.entryObject = area;
    // The area has to be the entry object, marked as entered and in focus, before the hook is set,
    // so that the refusal answers the scroll's attempt to leave it.
    SetObjectFocus(area, true);
    FormObjectDrawTestHook = &AreaRefusesLeave;
    EXPECT_FALSE(TrackFormScrollBar(&context, form.verticalScrollBar, kInDownButton, Point{50, 390}));
    // The hook is global, so it is dropped right after the one call that needs it.
    FormObjectDrawTestHook = nullptr;
    EXPECT_EQ(form.verticalOffset, 0);
    EXPECT_EQ(form.entryObject, area);
    // With no entry object left to ask, the same distance of 16 points is scrolled. The bar must
    // follow the offset, or its thumb would show another place than the form.
    form.entryObject = 0;
    ScrollFormTo(&context, 0, 16);
    EXPECT_EQ(form.verticalOffset, 16);
    EXPECT_EQ(TbxGetControlValue(form.verticalScrollBar), 16);
}

// --- List forms ---

class ListFormClicks : public FormClicks {
protected:
    static constexpr int32_t kRecords = 10;
    void SetUp() override {
        FormClicks::SetUp();
        SetTestTableRecords(1, kRecords, 17000000);
        ResizeSelection(1, kRecords);
        // Line i holds record i, so the record numbers that Highlighted returns can be read as
        // line numbers.
        for (int32_t i = 0; i < kRecords; ++i) SetSelectedRecordNumber(i, 1, i);
        form.listForm = 1;
        RecordListState& list = *CurrentRecordListState();
        // Below the header of 20 there is room for twelve lines of 20 points, two more than there
        // are records, so a click can land on an empty line.
        list.ListRect = Rect{0, 0, 260, 400};
        list.HeaderHeight = 20;
        list.LineHeight = 20;
        list.ScrollTop = 0;
    }
    void TearDown() override {
        // A double click made the state the opened line's form runs in; the
        // form, built by hand, gets no close that would free it.
        if (form.ownsSubformState) TbxDisposePtr(reinterpret_cast<Ptr>(form.subformState));
        form.subformState = nullptr;
        form.ownsSubformState = 0;
        // Two tests change these: one opens a transaction, the other has the open flag cleared in
        // the middle of a click. Both are set back for the tests that follow.
        CurrentProcessRecord()->inTransaction = 0;
        ListOpenRecordFlag = 0;
        FreeHighlightBitmaps(1);
        ResizeSelection(1, 0);
        ClearTestRecordCache();
        FormClicks::TearDown();
    }
    // A click on a line (from 0) of the list.
    void ClickLine(int32_t line, uint32_t when, uint16_t modifiers = 0) {
        event = ToolboxEvent{};
        event.kind = kMouseDown;
        event.when = when;
        event.modifiers = modifiers;
        event.where = Point{int16_t(20 + line * 20 + 5), 50};
        context.event = &event;
        HandleListFormClick(&context, event.where);
    }
    static std::vector<int32_t> Highlighted() {
        std::vector<int32_t> found;
        // Asks for the next highlighted record from one past the last found, until a negative
        // number says there are no more.
        for (int32_t r = NextHighlightedRecord(0, 1); r >= 0; r = NextHighlightedRecord(r + 1, 1)) found.push_back(r);
        return found;
    }
};

TEST_F(ListFormClicks, ShiftExtendsFromTheFirstHighlightedRecordAndCommandTogglesOneLine) {
    ClickLine(2, 100);
    EXPECT_EQ(Highlighted(), (std::vector<int32_t>{2}));
    ClickLine(5, 200, kShiftKey);
    EXPECT_EQ(Highlighted(), (std::vector<int32_t>{2, 3, 4, 5}));
    // The first highlighted record, 2, is the anchor. The click adds 0 to 2 and does not clear 3
    // to 5, so six lines end up highlighted.
    ClickLine(0, 300, kShiftKey);
    EXPECT_EQ(Highlighted(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5})) << "upwards from the anchor too";
    // With the command key the line's own state is turned over and the others are left as they
    // are: 3 goes off here and 8 comes on below.
    ClickLine(3, 400, kCommandKey);
    EXPECT_EQ(Highlighted(), (std::vector<int32_t>{0, 1, 2, 4, 5}));
    ClickLine(8, 500, kCommandKey);
    EXPECT_EQ(Highlighted(), (std::vector<int32_t>{0, 1, 2, 4, 5, 8}));
    ClickLine(12, 600, kCommandKey);
    EXPECT_EQ(Highlighted().size(), 6u) << "below the last line nothing toggles";
}

TEST_F(ListFormClicks, InsideATransactionTheAnchorMayBeOneOfItsNewRecords) {
    CurrentProcessRecord()->inTransaction = 1;
    GetTableContext(1)->transactionRecordCount = 3;
    SetSelectedRecordNumber(1, 1, kFirstTransactionRecord + 1);
    HighlightRecord(kFirstTransactionRecord + 1, 1);
    ClickLine(3, 100, kShiftKey);
    EXPECT_TRUE(IsRecordHighlighted(kFirstTransactionRecord + 1, 1));
    // The walk over highlighted records from 0 yields the ordinary ones, so the transaction's
    // record is asked for separately above.
    EXPECT_EQ(Highlighted(), (std::vector<int32_t>{2, 3})) << "lines 1 to 3 from the transaction's record";
}

TEST_F(ListFormClicks, ADoubleClickRunsTheDoubleClickMethodsAndOpensUnlessAMethodClearedTheFlag) {
    SetMask(pages, {4, 13});
    struct Case {
        uint32_t second;
        bool clearFlag;
        bool opened;
        bool methods;
    };
    // The first click is at 100, so 129 is a double click and 130 is not. In the second case the
    // methods run, but the cleared flag keeps the record closed.
    const Case cases[] = {{129, false, true, true}, {129, true, false, true}, {130, false, false, false}};
    for (const Case& c : cases) {
        gSteps.clear();
        // Sets the last click back to 0, which makes the first click of the case, at 100, a single
        // one.
        form.listClickTime = 0;
        ClickLine(4, 100);
        EXPECT_EQ(Highlighted(), (std::vector<int32_t>{4}));
        gFormRuntime.stepObserver = c.clearFlag ? +[](const char* step, const FormState*) {
            gSteps.push_back(step);
            // Plays the part of a method that clears the flag. It acts on this step because the
            // flag is looked at after it, before the line is opened.
            if (std::string(step) == "ListDoubleClickMethods") ListOpenRecordFlag = 0;
        }
                                                : &Observe;
        ClickLine(4, c.second);
        EXPECT_EQ(Has("ListDoubleClickMethods"), c.methods) << c.second;
        EXPECT_EQ(Has("OpenLineInInputForm"), c.opened) << c.second << " " << c.clearFlag;
        if (c.methods) {
            // The clicked line is made the current one for the methods, whether or not the record
            // is opened afterwards.
            EXPECT_EQ(GetTableContext(1)->position, 4);
        }
        gFormRuntime.stepObserver = &Observe;
    }
    // Without click events in the form's mask the record opens at once.
    SetMask(pages, {});
    gSteps.clear();
    form.listClickTime = 0;
    ClickLine(6, 100);
    ClickLine(6, 110);
    EXPECT_FALSE(Has("ListDoubleClickMethods"));
    EXPECT_TRUE(Has("OpenLineInInputForm"));
}

} // namespace

namespace {

// A picture variable shown truncated (display format 3).
class PictureClicks : public FormClicks {
protected:
    void SetUp() override {
        FormClicks::SetUp();
        object_ = Active(kVariableKind, "vPicture", Rect{20, 20, 120, 220});
        ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(object_);
        // The format is one character long, and that character is the number 3 itself, not the
        // digit.
        a->title[0] = 1;
        a->title[1] = 3;
        EventQueueReset();
    }
    void TearDown() override {
        EventQueueSetButton(false);
        EventQueueReset();
        FormClicks::TearDown();
    }
    Point Global(Point local) {
        // The conversion works from the current port, so the form window is made current first.
        TbxSetPort(window);
        TbxLocalToGlobal(&local);
        return local;
    }
    Handle object_ = 0;
};

TEST_F(PictureClicks, ADoubleClickWithinTheIntervalChoosesTheModeInThePalette) {
    Handle picture = TbxNewHandleClear(20);
    {
        const PictureTrailer start{0, 0, 8};
        AppendPictureTrailer(picture, &start);
    }
    const Rect rect = FormObjectOf(object_)->rect;
    event = ToolboxEvent{};
    event.kind = kMouseDown;
    event.when = 1000;
    context.event = &event;
    struct Case {
        uint32_t last;
        Point palettePoint; // local to the palette
        int16_t mode;
        bool changed;
    };
    // The event is at 1000. A last click at 971 is 29 ticks back and opens the palette; one at 970
    // is 30 back and does not.
    const Case cases[] = {
        {971, {70, 160}, 14, true},  // one tick short: the palette, the cell of mode 14
        {971, {5, 5}, 8, false},     // the same mode again: no change
        {970, {70, 160}, 8, false},  // exactly the interval: a single click
    };
    for (const Case& c : cases) {
        {
        const PictureTrailer start{0, 0, 8};
        // Writes mode 8 and a zero origin again, as the case before may have stored another mode.
        AppendPictureTrailer(picture, &start);
    }
        form.pictureClickTime = c.last;
        form.recordChanged = 0;
        ToolboxEvent pick{};
        pick.kind = kMouseDown;
        pick.where = Point{int16_t(60 + c.palettePoint.v), int16_t(100 + c.palettePoint.h)};
        EventQueueReset();
        // The choice is posted before the call, because the palette takes its click from the queue
        // while the call is still running. Its corner is at 60, 100 on the screen, so the cell
        // point 70, 160 is posted as 130, 260.
        EventQueuePost(pick);
        EXPECT_EQ(ClickPictureField(Point{30, 30}, &rect, picture, object_, &context), c.changed) << c.last;
        PictureTrailer t{};
        GetPictureTrailer(picture, &t);
        // The cell at 70, 160 is in the second row and third column, 12 + 2 = 14. Picking 8 again
        // reports no change and leaves the record unmarked.
        EXPECT_EQ(t.extra, c.changed ? c.mode : 8);
        EXPECT_EQ(form.recordChanged, c.changed ? 1 : 0);
        EXPECT_EQ(TbxFrontWindow(), window) << "the form window comes back to the front";
    }
    EXPECT_EQ(form.pictureClickTime, 1000u) << "a single click keeps its time";
    TbxDisposeHandle(picture);
}

TEST_F(PictureClicks, ADragMovesTheOriginOnlyPastThreePointsAcrossOrTwoDown) {
    Handle picture = TbxNewHandleClear(20);
    const Rect rect = FormObjectOf(object_)->rect;
    event = ToolboxEvent{};
    event.kind = kMouseDown;
    event.when = 1000;
    context.event = &event;
    struct Case {
        int16_t dv, dh;
        bool moved;
    };
    // Two points in either direction are taken for a shaky click, three are a drag. The last case
    // shows that the distance counts without its sign.
    const Case cases[] = {{0, 2, false}, {2, 0, false}, {0, 3, true}, {3, 0, true}, {-4, -5, true}};
    for (const Case& c : cases) {
        const PictureTrailer placed{10, 20, 9};
        AppendPictureTrailer(picture, &placed);
        // The last click is 1000 ticks back, so the press goes on to the drag and not to the
        // palette.
        form.pictureClickTime = 0;
        EventQueueReset();
        const Point start{50, 50};
        const Point global = Global(start);
        EventQueueSetMouse(global);
        EventQueueSetButton(true);
        static PointerStep steps[2];
        // The pointer first moves with the button still down and is then released in the same
        // place, which ends the tracking.
        steps[0] = PointerStep{1, Point{int16_t(global.v + c.dv), int16_t(global.h + c.dh)}, true};
        steps[1] = PointerStep{1, steps[0].where, false};
        EventQueueScriptPointer(steps, 2);
        EXPECT_EQ(ClickPictureField(start, &rect, picture, object_, &context), c.moved) << c.dv << "," << c.dh;
        PictureTrailer t{};
        GetPictureTrailer(picture, &t);
        // The origin moves by the same distance as the pointer: from 10, 20 the drag by -4, -5
        // leads to 6, 15. The mode 9 stays as it was.
        EXPECT_EQ(t.vertical, c.moved ? 10 + c.dv : 10);
        EXPECT_EQ(t.horizontal, c.moved ? 20 + c.dh : 20);
        EXPECT_EQ(t.extra, 9);
        EventQueueSetButton(false);
    }
    TbxDisposeHandle(picture);
}

using PictureClickFuzz = PictureClicks;

TEST_F(PictureClickFuzz, ShortPicturesAreNeverReadOrWrittenOutsideTheirBytes) {
    // The fuzz input takes nothing but bytes, so the form and the object reach it through this
    // global. It is cleared at the end, as it points into the fixture.
    gPictureClickFuzzForm = PictureClickFuzzForm{&context, object_};
    const std::vector<FuzzSeed> seeds = {
        {{0, 0, 1}, {1}},                                // empty picture, single click
        {{1, 5, 1, 2, 3, 4, 5, 7}, {1}},                 // one byte short of the trailer, double click
        {{2, 5, 9, 9, 9, 9, 9, 4, 4, 4}, {1}},           // short, dragged
        {{1, 6, 0, 0, 0, 0, 0, 8, 3}, {1}},              // the trailer alone, the palette
        {{2, 10, 1, 2, 3, 4, 0, 0, 0, 0, 0, 9, 3, 70, 200, 5}, {1}},
    };
    const FuzzCounts counts = RunFuzzCampaign(PictureClickFuzzInput, seeds, 30, 60, 113);
    // Asks for more than 100 accepted inputs, so that a campaign which turns nearly everything
    // away does not pass unnoticed.
    EXPECT_GT(counts.accepted, 100);
    gPictureClickFuzzForm = PictureClickFuzzForm{};
}

} // namespace

namespace {

// --- Subform lines and rows ---

TEST_F(FormClicks, AClickOnASubformLineSelectsItAndOneBelowTheLastLineDeselects) {
    SubformEntry* entry = AddSubformArea(Rect{100, 10, 250, 300}, 3);
    entry->lineCount = 3;
    Handle area = entry->areaObject;
    FormObjectAs<SubformObjectRecord>(area)->option = 0x400;
    form.pageObjects = GetPageObjectList(pages, 1);
    struct Case {
        int16_t v;
        int16_t selected;
        int32_t position;
        const char* why;
    };
    // Lines begin below the header of 20, 20 points each.
    const Case cases[] = {
        {125, 1, 0, "the first line"},
        {165, 3, 2, "the third"},
        {190, 0, 3, "below the last line: none, the position past the selection"},
        {145, 2, 1, "the second"},
    };
    uint32_t when = 100;
    for (const Case& c : cases) {
        Click(c.v, 50, when += 100);
        // The entry is looked up again after the click, and the checks do not rely on the pointer
        // from before.
        entry = FormSubformEntry(&form, 1);
        EXPECT_EQ(entry->selectedLine, c.selected) << c.why;
        // The selected line counts from 1 and the edited record from 0, so no selection reads as 0
        // and -1.
        EXPECT_EQ(entry->editedRecord, c.selected - 1) << c.why;
        EXPECT_EQ(GetTableContext(2)->position, c.position) << c.why;
    }
    // A click in the header or footer leaves the selection alone.
    Click(105, 50, when += 100);
    Click(245, 50, when += 100);
    EXPECT_EQ(FormSubformEntry(&form, 1)->selectedLine, 2);
    // A refused entry selects nothing.
    EnterRefusedValue(Rect{10, 10, 30, 100});
    Click(125, 50, when += 100);
    EXPECT_EQ(FormSubformEntry(&form, 1)->selectedLine, 2);

    // The rows the window views ask for: the same lines, from 1.
    Rect row{};
    // The third row begins at 100 + 20 + 2 * 20 = 160, and its rectangle is returned together with
    // its number.
    EXPECT_EQ(RowAtPoint(area, &form, Point{165, 50}, &row, 0), 3);
    EXPECT_EQ(row.top, 160);
    EXPECT_EQ(row.bottom, 180);
    EXPECT_EQ(RowAtPoint(area, &form, Point{190, 50}, &row, 0), -1);
    EXPECT_EQ(row.top, 100) << "the area's own rectangle when no row is there";
}

TEST_F(ListFormClicks, TheRowUnderAPointIsTheListLineCountedFromOne) {
    Handle detail = AddField(1, Rect{20, 10, 40, 200});
    Rect row{};
    EXPECT_EQ(RowAtPoint(detail, &form, Point{25, 50}, &row, 0), 1);
    EXPECT_EQ(row.top, 20);
    EXPECT_EQ(row.bottom, 40);
    EXPECT_EQ(RowAtPoint(detail, &form, Point{205, 50}, &row, 0), 10);
    EXPECT_EQ(RowAtPoint(detail, &form, Point{225, 50}, &row, 0), -1) << "below the last record";
    EXPECT_EQ(RowAtPoint(detail, &form, Point{10, 50}, &row, 0), -1) << "in the header";
    // The scroll position is in points: 5 below the header plus 40 is 45, which falls in the third
    // line.
    CurrentRecordListState()->ScrollTop = 40;
    EXPECT_EQ(RowAtPoint(detail, &form, Point{25, 50}, &row, 0), 3) << "scrolled by two lines";
}

} // namespace

namespace {

// --- The open drop-down list ---

TEST_F(FormClicks, AClickOutsideAnOpenDropDownListClosesItAndOneInsideLeavesItToTheList) {
    ResetArrayObjects();
    // The list's window is placed in screen coordinates. The first point below falls inside it,
    // the second on the form window.
    Rect bounds{300, 60, 380, 200};
    WindowPtr list = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\4List"), true, 2, InFrontOfAll(),
                                  false, -1111);
    ASSERT_NE(list, nullptr);
    gArrayObjects.listWindow = list;
    StoreLong("vChoice", 3);
    struct Case {
        Point global;
        bool open;
    };
    // Inside the list's window, then on the form window below it.
    for (const Case& c : {Case{{320, 100}, true}, Case{{100, 100}, false}}) {
        WindowPtr hit = nullptr;
        TbxFindWindow(c.global, &hit);
        // The function is told which window was hit and decides by that: the list's own window
        // leaves it open, another one closes it.
        CloseDropDownPopupOutside(hit);
        EXPECT_EQ(gArrayObjects.listWindow != nullptr, c.open) << c.global.v;
    }
    // The closing is recorded as coming from outside, which sets it apart from a choice; the
    // variable therefore keeps its 3.
    EXPECT_TRUE(gArrayObjects.closedOutside);
    EXPECT_EQ(Long("vChoice"), 3) << "nothing was chosen";
    ResetArrayObjects();
}

} // namespace
