// Objects bound to array variables: their texts, keys, type-ahead, combo box
// values, pop-up menus and the drop-down list.
#include "engine/forms/model/FormDrawing.h"

#include "engine/forms/model/Forms.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/core/ProcessBodies.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const uint8_t* kName = reinterpret_cast<const uint8_t*>("\006aItems");

// Answers list dialogs for the test and keeps what was offered: the dialog number, the lines and
// the line selected at first. The answer is the number of a line counted from 1, or 0 for no
// choice; the other dialogs are refused.
class ListResponder : public win32::DialogResponder {
public:
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    int32_t ChooseListItem(int32_t dialogId, const std::vector<std::string>& lines, int32_t selected) override {
        seenDialog = dialogId;
        seenLines = lines;
        seenSelected = selected;
        return answer;
    }
    int32_t answer = 0, seenDialog = 0, seenSelected = 0;
    std::vector<std::string> seenLines;
};

std::string Str(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Builds a string with a length byte in front, so the text may have at most 255 characters. Used
// as PStr(text).s, the buffer lasts only to the end of that statement, so its address must not be
// kept.
struct PStr {
    uint8_t s[256];
    explicit PStr(const std::string& text) {
        s[0] = uint8_t(text.size());
        std::memcpy(s + 1, text.data(), text.size());
    }
};

// Prepares a drop-down list at 20, 20, 40, 140 bound to the variable in kName. The variable has no
// value until a test stores one, and a test that needs another kind of object changes the record.
class ArrayObjects : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        MakeIdleTestProcesses(1);
        // The type-ahead text and the open list live in the global gArrayObjects, so it is reset
        // before and after each test.
        ResetArrayObjects();
        object_ = NewActiveObjectRecord();
        ActiveObjectRecord* a = Record();
        a->kind = kDropDownListKind;
        std::memcpy(a->variableName, kName, kName[0] + 1u);
        a->header.rect = Rect{20, 20, 40, 140};
    }
    void TearDown() override {
        // A responder is a local of its test and is already gone here, so the pointer to it is
        // dropped first.
        win32::SetDialogResponder(nullptr);
        DisposeFormObject(object_);
        ResetArrayObjects();
        ClearTestProcesses();
        EngineText::TearDown();
    }
    ActiveObjectRecord* Record() { return FormObjectAs<ActiveObjectRecord>(object_); }
    // Stores a text array with the given current element; the default 0 means that none is chosen.
    static void StoreTexts(const std::vector<std::string>& texts, int16_t current = 0) {
        TypedValue array{};
        NewTextArray(&array);
        for (const std::string& t : texts) AppendTextElement(&array, PStr(t).s);
        std::memcpy(array.payload + 8, &current, 2);
        Replace(&array);
    }
    // Stores the array in place of the variable's value, which it frees.
    static void Replace(TypedValue* array) {
        // Fetched before the store, because afterwards the variable leads to the new array. On the
        // first store of a test there is no value yet and nothing to dispose.
        TypedValue old = Fetch();
        StoreVariable(kName, array);
        if (old.type != kUndefinedValue) DisposeValue(&old);
    }
    static TypedValue Fetch() {
        TypedValue v{};
        FetchVariable(kName, &v);
        return v;
    }
    static int16_t Current() {
        TypedValue v = Fetch();
        int16_t current;
        std::memcpy(&current, v.payload + 8, 2);
        return current;
    }
    // Hands the key straight to the object without the event queue. The time in `when` is what
    // type-ahead measures its pause by, so the tests set it themselves. The result says whether
    // the object used the key.
    bool Key(uint8_t character, uint32_t when) {
        ToolboxEvent event{};
        event.kind = kKeyDown;
        event.message = character;
        event.when = when;
        return HandleArrayObjectKey(object_, &event);
    }
    Handle object_ = 0;
};

TEST_F(ArrayObjects, OnlyArraysOfShownTypesAreAccepted) {
    TypedValue v{};
    v.type = kLongValue;
    StoreVariable(kName, &v);
    TypedValue fetched{};
    EXPECT_FALSE(FetchArrayObjectValue(object_, &fetched, nullptr));
    EXPECT_FALSE(Key('a', 10)) << "no array: keys are not used";
    StoreTexts({"one"});
    EXPECT_TRUE(FetchArrayObjectValue(object_, &fetched, nullptr));
    uint8_t text[256];
    EXPECT_TRUE(GetArrayElementDisplayText(object_, 1, &fetched, text));
    EXPECT_EQ(Str(text), "one");
    // Element 0 exists in an array beside the counted ones, so with one text the valid numbers are
    // 0 and 1. Both 2 and -1 fail, and the failing call for 2 leaves an empty text.
    EXPECT_TRUE(GetArrayElementDisplayText(object_, 0, &fetched, text));
    EXPECT_FALSE(GetArrayElementDisplayText(object_, 2, &fetched, text)) << "past the end";
    EXPECT_EQ(text[0], 0);
    EXPECT_FALSE(GetArrayElementDisplayText(object_, -1, &fetched, text));
}

TEST_F(ArrayObjects, NumbersAreShownThroughTheDisplayFormat) {
    TypedValue array{};
    NewLongArray(&array);
    AppendNumberElement(&array, 1234);
    Replace(&array);
    TypedValue fetched{};
    ASSERT_TRUE(FetchArrayObjectValue(object_, &fetched, nullptr));
    uint8_t text[256];
    GetArrayElementDisplayText(object_, 1, &fetched, text);
    EXPECT_EQ(Str(text), "1234");
    // The title serves as the display format for numbers. Until it is set, 1234 appears as plain
    // digits.
    std::memcpy(Record()->title, "\005#,###", 6);
    GetArrayElementDisplayText(object_, 1, &fetched, text);
    EXPECT_EQ(Str(text), "1,234");
}

// Type-ahead: keys within 45 ticks build one text; the smallest element not
// below it is chosen; a pause starts again.
TEST_F(ArrayObjects, TypeAheadFollowsTheBufferAndThePause) {
    StoreTexts({"apple", "berry", "beta", "cherry"}, 1);
    // The texts build up as b, be, bet, which choose berry, berry and beta. The c comes 46 ticks
    // after the t and starts again: c and ca both choose cherry. The last a comes 80 ticks later,
    // stands alone and chooses apple.
    struct Step {
        uint8_t key;
        uint32_t when;
        int16_t expected;
    } steps[] = {{'b', 1000, 2}, {'e', 1030, 2}, {'t', 1060, 3}, {'c', 1106, 4}, {'a', 1120, 4}, {'a', 1200, 1}};
    for (const Step& s : steps) {
        EXPECT_TRUE(Key(s.key, s.when));
        EXPECT_EQ(Current(), s.expected) << char(s.key) << " at " << s.when;
    }
    // Only the key after the last pause is left in the buffer.
    EXPECT_EQ(Str(gArrayObjects.typeAhead), "a");
    // "z" matches nothing: the current element becomes 0.
    EXPECT_TRUE(Key('z', 1300));
    EXPECT_EQ(Current(), 0);
}

TEST_F(ArrayObjects, TheBufferHoldsTenCharacters) {
    StoreTexts({"a"});
    // The keys come one tick apart, so no pause empties the buffer; of 14 keys those beyond its
    // length are not added.
    for (int i = 0; i < 14; ++i) Key('a', uint32_t(100 + i));
    EXPECT_EQ(gArrayObjects.typeAhead[0], kTypeAheadLength);
}

// Arrows step over separators and never choose one, even at the ends.
TEST_F(ArrayObjects, ArrowsSkipSeparators) {
    // Elements 1, 3, 4 and 6 are separators, which leaves 2 and 5. Right goes from 2 over 3 and 4
    // to 5; down finds only the separator 6 and stays; left returns to 2, and up stays there
    // because 1 is a separator.
    StoreTexts({"-", "one", "-", "-", "two", "-"}, 2);
    Record()->eventMask = 0x20000; // up and down step too
    struct Step {
        uint8_t key;
        int16_t expected;
    } steps[] = {{kRightArrowKey, 5}, {kDownArrowKey, 5}, {kLeftArrowKey, 2}, {kUpArrowKey, 2}};
    for (const Step& s : steps) {
        EXPECT_TRUE(Key(s.key, 0));
        EXPECT_EQ(Current(), s.expected) << int(s.key);
    }
    TypedValue v = Fetch();
    EXPECT_FALSE(IsSelectableElement(object_, &v, 1));
    EXPECT_TRUE(IsSelectableElement(object_, &v, 2));
    // Element 7 is past the end of the six and so cannot be chosen.
    EXPECT_FALSE(IsSelectableElement(object_, &v, 7));
    // Backspace and Delete are refused, so the caller learns that the list made no use of them.
    EXPECT_FALSE(Key(kBackspaceKey, 0));
    EXPECT_FALSE(Key(kDeleteKey, 0));
}

// The typed text goes into element 0 by the array's type: a long rounds by
// the current rounding direction; the current element becomes 0.
TEST_F(ArrayObjects, AComboBoxStoresTheTypedTextAsElementZero) {
    Record()->kind = kComboBoxKind;
    // The rounding direction belongs to the whole thread, so it is put back right after the call
    // and before the checks.
    const int saved = std::fegetround();
    // The typed 12.7 becomes 13 when rounding to nearest and 12 when rounding down.
    for (auto [mode, expected] : {std::pair{FE_TONEAREST, 13}, std::pair{FE_DOWNWARD, 12}}) {
        TypedValue array{};
        NewLongArray(&array);
        for (int32_t n : {5, 6, 7}) AppendNumberElement(&array, n);
        // Starting from current element 2 and flag3 0 lets the checks below show that storing the
        // text sets the one to 0 and the other to 1.
        int16_t current = 2;
        std::memcpy(array.payload + 8, &current, 2);
        Replace(&array);
        Record()->flag3 = 0;
        std::fesetround(mode);
        EXPECT_TRUE(StoreComboBoxText(object_, PStr("12.7").s));
        std::fesetround(saved);
        TypedValue v = Fetch();
        EXPECT_EQ(GetNumberElementAsLong(&v, 0), expected);
        EXPECT_EQ(Current(), 0);
        EXPECT_EQ(Record()->flag3, 1);
    }
    // Choosing copies the element's text into element 0.
    StoreTexts({"alpha", "beta"});
    TypedValue v = Fetch();
    // Element 0 now holds "beta", so storing "beta" once more finds no difference and flag3 stays
    // 0.
    CopyElementToElementZero(object_, &v, 2);
    uint8_t text[256];
    GetArrayElementDisplayText(object_, 0, &v, text);
    EXPECT_EQ(Str(text), "beta");
    Record()->flag3 = 0;
    EXPECT_TRUE(StoreComboBoxText(object_, PStr("beta").s));
    EXPECT_EQ(Record()->flag3, 0) << "the same text changes nothing";
}

TEST_F(ArrayObjects, TheDropButtonAndTheTextRectangle) {
    // The button covers the last 16 columns before the right edge 140, so 124 to 139 hit and 123
    // and 140 do not. The offset is added to the mouse position first: 100 + 30 = 130 hits.
    struct Case {
        int16_t x, offset;
        bool hit;
    } cases[] = {{123, 0, false}, {124, 0, true}, {139, 0, true}, {140, 0, false}, {100, 30, true}, {-1000, 0, false}};
    for (const Case& c : cases) {
        ToolboxEvent event{};
        // The vertical position 500 is far below the object, which shows that only the horizontal
        // one is tested.
        event.where = Point{500, c.x};
        EXPECT_EQ(HitTestDropButton(object_, &event, c.offset), c.hit) << c.x << " + " << c.offset;
    }
    Rect r = Record()->header.rect;
    InsetPopupTextRect(object_, &r);
    EXPECT_EQ(r.left, 22);
    EXPECT_EQ(r.top, 22);
    EXPECT_EQ(r.bottom, 38);
    // The right side gives up 18 pixels, the 16 of the drop button and the 2 taken from the other
    // sides: 140 - 18 = 122.
    EXPECT_EQ(r.right, 122);
    EXPECT_TRUE(HasOwnPicture(object_));
    Record()->kind = kPopUpMenuKind;
    EXPECT_FALSE(HasOwnPicture(object_));
}

// A pop-up menu shows at most 255 elements, as menu 990, the current one
// under the mouse; the choice is stored.
TEST_F(ArrayObjects, APopUpMenuShowsTheFirst255) {
    Record()->kind = kPopUpMenuKind;
    TypedValue array{};
    NewLongArray(&array);
    // Each value is ten times its element number, so the last line shown, the 255th, must read
    // 2550.
    for (int32_t n = 1; n <= 300; ++n) AppendNumberElement(&array, n * 10);
    int16_t current = 7;
    std::memcpy(array.payload + 8, &current, 2);
    Replace(&array);
    ListResponder responder;
    responder.answer = 200;
    win32::SetDialogResponder(&responder);
    EXPECT_TRUE(TrackPopupMenuObject(object_));
    EXPECT_EQ(responder.seenDialog, 990);
    ASSERT_EQ(responder.seenLines.size(), 255u);
    EXPECT_EQ(responder.seenLines[0], "10");
    EXPECT_EQ(responder.seenLines[254], "2550");
    EXPECT_EQ(responder.seenSelected, 7);
    EXPECT_EQ(Current(), 200);
    EXPECT_EQ(TbxGetMenuHandle(990), 0u) << "the menu is gone afterwards";
    // With the answer 0 nothing is chosen: the call gives false and element 200 from the first run
    // stays current.
    responder.answer = 0;
    EXPECT_FALSE(TrackPopupMenuObject(object_));
    EXPECT_EQ(Current(), 200);
}

} // namespace

namespace {

// The drop-down list runs in a process of its own here, so the test can look
// at it while it waits for events: the variable is an interprocess one.
class DropDownList : public ArrayObjects {
protected:
    void SetUp() override {
        ArrayObjects::SetUp();
        // With a manual clock the time passes only as the test lets it.
        ClockUseManual(1000);
        EventQueueReset();
        // Makes the object look for its variable among the interprocess ones, which is why the
        // tests here store and read through StoreShared, StoreSharedTexts and SharedCurrent.
        Record()->interprocess = 1;
        Record()->size = 12;
        Rect bounds{100, 100, 300, 400};
        window_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04" "Form"), true, 0,
                               InFrontOfAll(), false, 0);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        // Interprocess variables do not belong to the test's process, so their table is disposed
        // here, and the change is announced before anything looks up a variable again.
        DisposeVariableTable(&gVariables.interprocessTable, &gVariables.interprocessCount);
        VariableTablesChanged();
        EventQueueReset();
        if (window_) TbxDisposeWindow(window_);
        ArrayObjects::TearDown();
    }
    static void StoreShared(int count, int16_t current) {
        TypedValue array{};
        NewTextArray(&array);
        for (int i = 1; i <= count; ++i) AppendTextElement(&array, PStr("item " + std::to_string(i)).s);
        std::memcpy(array.payload + 8, &current, 2);
        StoreInterprocessVariable(kName, &array);
    }
    static void StoreSharedTexts(const std::vector<std::string>& texts, int16_t current) {
        TypedValue array{};
        NewTextArray(&array);
        for (const std::string& t : texts) AppendTextElement(&array, PStr(t).s);
        std::memcpy(array.payload + 8, &current, 2);
        StoreInterprocessVariable(kName, &array);
    }
    static int16_t SharedCurrent() {
        TypedValue v{};
        FetchInterprocessVariable(kName, &v);
        int16_t current;
        std::memcpy(&current, v.payload + 8, 2);
        return current;
    }
    // Turns a point of the form window, vertical part first, into screen coordinates. The
    // conversion uses the current port, so the window is made the port beforehand.
    Point Global(int16_t v, int16_t h) {
        TbxSetPort(window_);
        Point p{v, h};
        TbxLocalToGlobal(&p);
        return p;
    }
    // Opens the list in a process, the opening click pressed on the object
    // and released at `release` (global).
    int16_t Open(Point release, bool* done, bool* result) {
        const Point press = Global(30, 60);
        EventQueueSetMouse(press);
        // The button is already down at 30, 60, inside the object, when the process starts, as it
        // would be after a real click.
        EventQueueSetButton(true);
        // Static storage keeps the steps valid after Open has returned, while the test is still
        // running them.
        static PointerStep steps[2];
        // The first step moves the mouse with the button held, the second lets the button go at
        // the same place.
        steps[0] = {2, release, true};
        steps[1] = {2, release, false};
        EventQueueScriptPointer(steps, 2);
        // The values are copied into locals so that the process does not depend on the fixture.
        // `done` and `result` are pointers to the test's variables, which must last until the
        // process has ended.
        Handle object = object_;
        WindowPtr window = window_;
        return LaunchTestProcess([object, window, done, result] {
            TbxSetPort(window);
            *result = TrackListObjectClick(object);
            *done = true;
        });
    }
    WindowPtr window_ = nullptr;
};

TEST_F(DropDownList, ItOpensScrolledToTheCurrentElementAndAClickElsewhereClosesIt) {
    StoreShared(20, 10);
    bool done = false, result = true;
    Open(Global(30, 60), &done, &result);
    // Waits until the list is open and the opening click has been released; the limit of 200 steps
    // keeps a failure from hanging the test.
    RunStepsUntil([&] { return done || (gArrayObjects.listWindow && !TbxStillDown()); }, 200);
    // A condition that stays false runs all ten steps, giving the list time to close if the
    // release had wrongly counted as a choice.
    RunStepsUntil([] { return false; }, 10);
    ASSERT_FALSE(done) << "released outside the list, it stays open";
    ASSERT_NE(gArrayObjects.listWindow, nullptr);
    EXPECT_TRUE(TbxMouseCaptured());
    const ArrayObjectState& s = gArrayObjects;
    const Rect content = TbxWindowContentRect(s.listWindow);
    // The list starts at the object's bottom, 40, and one pixel to the right of its left edge, 20.
    const Point objectBottom = Global(40, 21);
    EXPECT_EQ(content.top, objectBottom.v);
    EXPECT_EQ(content.left, objectBottom.h);
    EXPECT_LE(content.bottom - content.top, 120);
    EXPECT_EQ(content.bottom - content.top, s.visibleLines * s.lineHeight);
    // The height is limited to 120 pixels and cut to whole lines: a line height of 16 would give 7
    // lines and 112 pixels.
    EXPECT_EQ(s.visibleLines, 120 / s.lineHeight);
    EXPECT_NE(s.listScrollBar, 0u) << "20 lines do not fit";
    EXPECT_EQ(s.firstVisible, 10) << "scrolled to the current element";
    EXPECT_EQ(s.selectedLine, 10);
    EXPECT_EQ(TbxGetWRefCon(s.listWindow), -1111);
    uint8_t title[256];
    TbxGetWTitle(s.listWindow, title);
    EXPECT_EQ(Str(title), "Combo QZ");
    // The open list over its form window, as the screen shows it.
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SaveScreenPng(std::string(QZ_SCREENSHOT_DIR) + "/drop-down-open.png"));

    ToolboxEvent click{};
    click.kind = kMouseDown;
    // Row 190 lies in the form window but below the list, which ends at row 160 at the latest, and
    // far from the object.
    click.where = Global(190, 290);
    // The mouse is moved as well as the click posted, so the position read from the mouse agrees
    // with the one in the event.
    EventQueueSetMouse(click.where);
    EventQueuePost(click);
    EXPECT_TRUE(RunStepsUntil([&] { return done; }, 500));
    EXPECT_FALSE(result) << "nothing is chosen by a click away from the object";
    EXPECT_EQ(SharedCurrent(), 10);
    EXPECT_EQ(gArrayObjects.listWindow, nullptr);
    EXPECT_FALSE(TbxMouseCaptured());
    ClearTestProcesses();
}

// Near the bottom of the screen the list opens above the object; the arrow
// keys skip the separator and Return takes the highlighted line.
TEST_F(DropDownList, NearTheBottomItOpensAboveAndKeysChoose) {
    const Rect screen = TbxScreenBounds();
    // The fixture's window is replaced by one that starts 60 pixels above the bottom of the
    // screen. The object's lower edge, 40, is then 20 pixels from the bottom, too little for four
    // lines. TearDown disposes the new window.
    TbxDisposeWindow(window_);
    Rect bounds{int16_t(screen.bottom - 60), 100, int16_t(screen.bottom - 10), 400};
    window_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04" "Form"), true, 0, InFrontOfAll(),
                           false, 0);
    ASSERT_NE(window_, nullptr);
    StoreSharedTexts({"apple", "-", "cherry", "date"}, 1);
    bool done = false, result = false;
    // The form window is no process's here: the keys reach the list's
    // process as the one that captures events.
    SetEventCaptureProcess(Open(Global(30, 60), &done, &result));
    RunStepsUntil([&] { return done || (gArrayObjects.listWindow && !TbxStillDown()); }, 200);
    ASSERT_NE(gArrayObjects.listWindow, nullptr);
    const Rect content = TbxWindowContentRect(gArrayObjects.listWindow);
    EXPECT_EQ(content.bottom, Global(20, 21).v) << "it ends at the object's top";
    EXPECT_EQ(gArrayObjects.listScrollBar, 0u) << "four lines fit";
    for (uint8_t key : {kDownArrowKey, kReturnKey}) {
        ToolboxEvent press{};
        press.kind = kKeyDown;
        press.message = key;
        EventQueuePost(press);
        // Five steps let the list's process take this key before the next one is posted.
        RunStepsUntil([] { return false; }, 5);
        // The checks belong to the first key, while the list is still open. The value is already
        // stored then, before Return confirms it.
        if (key == kDownArrowKey) {
            EXPECT_EQ(gArrayObjects.selectedLine, 3) << "the separator is skipped";
            EXPECT_EQ(SharedCurrent(), 3) << "a move is stored at once";
        }
    }
    EXPECT_TRUE(RunStepsUntil([&] { return done; }, 500));
    EXPECT_TRUE(result);
    EXPECT_EQ(SharedCurrent(), 3);
    EXPECT_EQ(gArrayObjects.listWindow, nullptr);
    // The capture is a global setting that names a process that has ended, so it is cleared before
    // the next test.
    SetEventCaptureProcess(0);
    ClearTestProcesses();
}

} // namespace
