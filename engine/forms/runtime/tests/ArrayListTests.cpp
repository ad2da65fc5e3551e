// Array lists of a form in use drawn and scrolled with the lists linked to
// them, the services on single objects the event code uses, the band
// preparation of active objects, and choice lists loaded into variables.
#include "engine/forms/runtime/tests/FormWindowFixture.h"

#include "engine/forms/lists/HierLists.h"
#include "engine/core/Arrays.h"
#include "framework/views/Pane.h"
#include "framework/views/controls/EventRecord.h"
#include "platform/screen/DrawingRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Tests array lists and other active objects by building a small form and calling the runtime
// services directly. Helpers store text arrays under variable names and add list objects of those
// names. A test then scrolls, draws or prepares the objects and reads the outcome from three
// places: the object's record, its scroll bar control and the drawing log. The form context and
// the drawing log are global, so teardown resets them for the next test.
class ArrayLists : public FormWindowTest {
protected:
    // The scroll bars made by AddList. A list's record holds its bar just as a number, so the
    // handles are also kept here for TearDown to dispose.
    std::vector<Handle> bars;
    // The bars go first because they were created in the fixture's window; the base teardown runs
    // last.
    void TearDown() override {
        for (Handle bar : bars) TbxDisposeControl(bar);
        SetDrawingRecording(false);
        ClearDrawingLog();
        CurrentFormContext = nullptr;
        FormWindowTest::TearDown();
    }
    // Stores under the name a text array holding "Item 1" up to "Item <count>", with the given
    // element as the current one. The numbered texts let a test tell from the drawing log which
    // lines were shown.
    static void StoreItems(const char* name, int count, int16_t current) {
        TypedValue array{};
        NewTextArray(&array);
        for (int i = 1; i <= count; ++i) {
            const std::string text = "Item " + std::to_string(i);
            // A length byte followed by the characters: "Item 60" gives 7 and then seven bytes.
            // The buffer leaves room for 31 characters.
            uint8_t p[32] = {uint8_t(text.size())};
            std::memcpy(p + 1, text.data(), text.size());
            AppendTextElement(&array, p);
        }
        // The number of the current element is a 16-bit value at offset 8 of the array's payload.
        // The choice list test reads it back from the same place.
        std::memcpy(array.payload + 8, &current, 2);
        Replace(name, &array);
    }
    // A store that frees the variable's old value.
    static void Replace(const char* name, const TypedValue* value) {
        uint8_t designator[32] = {uint8_t(std::strlen(name))};
        std::memcpy(designator + 1, name, std::strlen(name));
        TypedValue old{};
        // The old value has to be fetched before the store, as the name leads to the new value
        // afterwards. An undefined variable has nothing to dispose.
        FetchVariable(designator, &old);
        if (old.type != kUndefinedValue) DisposeValue(&old);
        StoreVariable(designator, value);
    }
    static void ReplaceLong(const char* name, int32_t n) {
        const TypedValue v = LongValue(kLongValue, n);
        Replace(name, &v);
    }
    // A list of ten 16-point lines, with a scroll bar when asked.
    Handle AddList(const char* name, int16_t left, bool withBar) {
        // From 10 to 170 is 160 points, which at 16 points a row makes the ten visible lines the
        // expected numbers below rest on.
        Handle list = AddVariable(kScrollableAreaKind, name, Rect{10, left, 170, int16_t(left + 120)});
        auto* a = FormObjectAs<ActiveObjectRecord>(list);
        a->rowHeight = 16;
        if (withBar) {
            // The bar covers the rightmost 16 of the list's 120 points.
            Rect r{10, int16_t(left + 104), 170, int16_t(left + 120)};
            Handle bar = TbxNewControl(window, &r, reinterpret_cast<const uint8_t*>("\0"), true, 0, 0, 0, 16, 0);
            bars.push_back(bar);
            // The record keeps the bar as a signed 32-bit number. Readers go back through
            // uint32_t, so that a high bit is not sign-extended on the way to a Handle.
            a->longs[0] = int32_t(uint32_t(bar));
        }
        return list;
    }
    // "aNames" with a scroll bar, linked to "aCodes" beside it, both of
    // count items.
    std::pair<Handle, Handle> LinkedPair(int count, int16_t namesCurrent, int16_t codesCurrent) {
        StoreItems("aNames", count, namesCurrent);
        StoreItems("aCodes", count, codesCurrent);
        Handle names = AddList("aNames", 10, true);
        Handle codes = AddList("aCodes", 140, false);
        // The first list is marked as head and points to the second, which has no bar of its own
        // and so moves only through this link.
        FormObjectAs<ActiveObjectRecord>(names)->groupHead = 1;
        FormObjectAs<ActiveObjectRecord>(names)->groupLink = codes;
        return {names, codes};
    }
    // The count of lines scrolled off the top, so 40 means that element 41 is the first one
    // visible.
    static int16_t First(Handle list) { return FormObjectAs<ActiveObjectRecord>(list)->state; }
    // The item texts the last drawing showed, in order.
    static std::vector<std::string> ItemsDrawn() {
        // Keeps each log line from "Item " onwards and skips lines without it, so frames and other
        // drawing do not disturb the comparison.
        std::vector<std::string> items;
        for (const std::string& line : DrawingLog()) {
            const size_t at = line.find("Item ");
            if (at != std::string::npos) items.push_back(line.substr(at));
        }
        return items;
    }
};

TEST_F(ArrayLists, TheCurrentElementShowsAtTheBottomInEveryLinkedList) {
    // With 60 elements and ten lines, element 50 at the bottom gives 50 - 10 = 40 as the position
    // and 60 - 10 = 50 as the bar's maximum. The second list's own current element, 0, has no say.
    const auto [names, codes] = LinkedPair(60, 50, 0);
    CurrentFormContext = &form;
    ScrollArrayListToElement(names);
    EXPECT_EQ(First(names), 40) << "lines 41 to 50";
    EXPECT_EQ(First(codes), 40) << "the linked list follows";
    EXPECT_EQ(TbxGetControlValue(Handle(uint32_t(FormObjectAs<ActiveObjectRecord>(names)->longs[0]))), 40);
    EXPECT_EQ(TbxGetControlMaximum(Handle(uint32_t(FormObjectAs<ActiveObjectRecord>(names)->longs[0]))), 50);
    // Recording starts after the scrolling, so the log holds just what the next call draws.
    SetDrawingRecording(true);
    DrawArrayListObject(names, &form);
    std::vector<std::string> expected;
    // The head's ten lines come first, then the linked list's ten. Both arrays hold the same
    // texts, hence the same run twice.
    for (int round = 0; round < 2; ++round)
        for (int i = 41; i <= 50; ++i) expected.push_back("Item " + std::to_string(i));
    EXPECT_EQ(ItemsDrawn(), expected) << "both lists, lines 41 to 50";
    // The page's own drawing of the list starts at the same line.
    ClearDrawingLog();
    // Drawn this way, the head does not bring its linked list along: ten lines, not twenty.
    DrawFormObject(names, 0, false);
    EXPECT_EQ(ItemsDrawn(), std::vector<std::string>(expected.begin(), expected.begin() + 10));
    // A short array, no longer linked, draws only its own elements.
    FormObjectAs<ActiveObjectRecord>(names)->groupHead = 0;
    StoreItems("aCodes", 3, 0);
    FormObjectAs<ActiveObjectRecord>(codes)->state = 0;
    ClearDrawingLog();
    DrawArrayListObject(codes, &form);
    EXPECT_EQ(ItemsDrawn(), (std::vector<std::string>{"Item 1", "Item 2", "Item 3"}));
}

TEST_F(ArrayLists, AScrollBarMovesItsListsByLineOrPageWithinTheElements) {
    // 25 elements in ten lines let the position run from 0 to 15. A page is ten lines: 3 goes to
    // 13, while 14 would reach 24 and stops at 15. Paging up from 3 stops at 0.
    const auto [names, codes] = LinkedPair(25, 1, 1);
    Handle bar = Handle(uint32_t(FormObjectAs<ActiveObjectRecord>(names)->longs[0]));
    const struct {
        int16_t before, part, after;
    } cases[] = {
        {0, kInUpButton, 0},       {0, kInUpButton + 1, 1}, {3, kInPageUp, 0},
        {3, kInPageUp + 1, 13},    {14, kInPageUp + 1, 15}, {15, kInUpButton + 1, 15},
    };
    for (const auto& c : cases) {
        // Just the head's position is set; the linked list still has the one from the previous
        // case and must be brought to the same line.
        FormObjectAs<ActiveObjectRecord>(names)->state = c.before;
        ScrollArrayListsByControl(&form, bar, c.part);
        EXPECT_EQ(First(names), c.after) << c.before << " part " << c.part;
        EXPECT_EQ(First(codes), c.after) << "linked";
        EXPECT_EQ(TbxGetControlValue(bar), c.after);
    }
    // The thumb: the control's own value.
    TbxSetControlValue(bar, 7);
    ScrollArrayListsByControl(&form, bar, 129);
    EXPECT_EQ(First(names), 7);
    // A number names the element to show.
    TypedValue twenty{};
    twenty.type = kLongValue;
    const int32_t n = 20;
    std::memcpy(twenty.payload, &n, 4);
    FormObjectAs<ActiveObjectRecord>(names)->state = 0;
    ScrollArrayListToValue(names, &twenty);
    EXPECT_EQ(First(names), 10);
}

TEST_F(ArrayLists, EventsDescribeObjectsAndObjectsTellTheirValues) {
    StoreLong("vCount", 7);
    Handle count = AddVariable(kVariableKind, "vCount", Rect{10, 10, 30, 100});
    Handle age = AddField(2, Rect{40, 10, 60, 100});
    TypedValue v = LongValue(kLongValue, 36);
    SetFieldValue(definition, record, 2, &v);

    ObjectEventDescription d{};
    DescribeObjectForEvent(&d, FormObjectVisitor{count, &form});
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.name + 1), d.name[0]), "vCount");
    EXPECT_EQ(d.field, 0);
    // The description is reused on purpose: the name left by the variable must be emptied when a
    // field is described.
    DescribeObjectForEvent(&d, FormObjectVisitor{age, &form});
    EXPECT_EQ(d.name[0], 0);
    EXPECT_EQ(d.field, 2);
    EXPECT_EQ(d.table, 1);

    TypedValue value{};
    ASSERT_TRUE(FetchObjectValue(FormObjectVisitor{count, &form}, &value));
    EXPECT_EQ(value.type, kLongValue);
    ASSERT_TRUE(FetchObjectValue(FormObjectVisitor{age, &form}, &value));
    int32_t shown = 0;
    std::memcpy(&shown, value.payload, 4);
    EXPECT_EQ(shown, 36);

    CurrentFormContext = &form;
    // With field 2 designated, asking about 2 gives false and asking about 3 gives true.
    form.gotoField = 2;
    EXPECT_FALSE(IsFieldOtherThanDesignated(2));
    EXPECT_TRUE(IsFieldOtherThanDesignated(3));
}

TEST_F(ArrayLists, ABandsButtonsAndIndicatorsStartAtZeroOrKeepTheirNumbers) {
    struct Case {
        uint8_t kind;
        const char* name;
        uint8_t type; // of the value before
        bool reset;
        uint8_t typeAfter;
        double realAfter;
    };
    // A reset zeroes the number but keeps its type, long or real. Without a reset, the long 5
    // stays, whereas the text "x" is no number and becomes a real 0.
    const Case cases[] = {
        {kButtonKind, "bOK", kLongValue, false, kLongValue, 5},
        {kCheckBoxKind, "cOn", kRealValue, true, kRealValue, 0},
        {kThermometerKind, "tHeat", kLongValue, true, kLongValue, 0},
        {kRadioButtonKind, "rOne", kAlphaValue, false, kRealValue, 0},
    };
    for (const Case& c : cases) {
        Handle o = AddVariable(c.kind, c.name, Rect{10, 10, 30, 100});
        TypedValue v{};
        if (c.type == kLongValue) v = LongValue(kLongValue, 5);
        else if (c.type == kRealValue) {
            v.type = kRealValue;
            const double five = 5;
            std::memcpy(v.payload, &five, 8);
        } else {
            v.type = kAlphaValue;
            v.payload[0] = 1;
            v.payload[1] = 'x';
        }
        SetObjectVariableValue(o, &v);
        int16_t added = 0;
        // The band 0 to 50 meets the object at 10 to 30. No array for scroll bars is passed, so
        // its capacity is 0.
        PrepareActiveObjectsOfBand(o, nullptr, 0, &added, 0, 50, c.reset);
        TypedValue after{};
        GetObjectVariableValue(o, &after);
        EXPECT_EQ(after.type, c.typeAfter) << c.name;
        double real = 0;
        if (after.type == kLongValue) {
            int32_t n;
            std::memcpy(&n, after.payload, 4);
            real = n;
        } else {
            std::memcpy(&real, after.payload, 8);
        }
        EXPECT_EQ(real, c.realAfter) << c.name;
    }
    // Only objects meeting the band count; a button makes it clickable, an
    // array list with a scroll bar hands its bar on.
    Handle button = NewVariableObject(kButtonKind, "bFar");
    FormObjectOf(button)->rect = Rect{200, 10, 220, 100};
    StoreItems("aNames", 25, 1);
    Handle list = AddList("aNames", 10, true);
    FormObjectOf(list)->next = button;
    Handle controls[4] = {};
    int16_t added = 0;
    // The band 0 to 100 meets the list but not the button at 200 to 220, so one bar is handed on,
    // its maximum set to 25 - 10 = 15. The band 150 to 250 meets the button, and the result turns
    // false.
    EXPECT_TRUE(PrepareActiveObjectsOfBand(list, controls, 4, &added, 0, 100, false));
    EXPECT_EQ(added, 1);
    EXPECT_EQ(controls[0], Handle(uint32_t(FormObjectAs<ActiveObjectRecord>(list)->longs[0])));
    EXPECT_EQ(TbxGetControlMaximum(controls[0]), 15);
    added = 0;
    EXPECT_FALSE(PrepareActiveObjectsOfBand(list, controls, 4, &added, 150, 250, false)) << "the button's band";
    // Unlinked before it is disposed, or the list would still point to a freed object.
    FormObjectOf(list)->next = 0;
    DisposeFormObject(button);
}

TEST_F(ArrayLists, ChoiceListItemsFillAnArrayKeepingItsCurrentElement) {
    Handle popup = AddVariable(kPopUpMenuKind, "aColor", Rect{10, 10, 30, 100});
    // "STR#", a count and the items.
    const uint8_t items[] = {'S', 'T', 'R', '#', 0, 3, 3, 'R', 'e', 'd', 5, 'G', 'r', 'e', 'e', 'n', 4, 'B', 'l', 'u', 'e'};
    Handle h = TbxNewHandle(int32_t(sizeof items));
    std::memcpy(TbxDeref(h), items, sizeof items);
    FormObjectAs<ActiveObjectRecord>(popup)->defaultValues = h;
    struct Case {
        int16_t before; // -1: no array before
        int16_t after;
    };
    // The loaded array has three elements. With no array before, element 1 becomes current; 2
    // still exists and stays; 9 is past the end and becomes 3.
    for (const Case c : {Case{-1, 1}, Case{2, 2}, Case{9, 3}}) {
        if (c.before >= 0) StoreItems("aColor", 10, c.before);
        else ReplaceLong("aColor", 4);
        LoadChoiceListIntoArray(popup, false);
        TypedValue array{};
        GetObjectVariableValue(popup, &array);
        ASSERT_EQ(array.type, kTextArrayType);
        EXPECT_EQ(ArraySize(&array), 3);
        int16_t current = 0;
        std::memcpy(&current, array.payload + 8, 2);
        EXPECT_EQ(current, c.after) << c.before;
    }
    // A web process fills only an undefined variable.
    ReplaceLong("aColor", 4);
    LoadChoiceListIntoArray(popup, true);
    TypedValue kept{};
    GetObjectVariableValue(popup, &kept);
    EXPECT_EQ(kept.type, kLongValue);
}

// Notes where a click arrived in the view's own coordinates. The start value of -1 shows when no
// click came, and returning true reports the click as handled.
class ClickedView : public Pane {
public:
    int32_t x = -1, y = -1;
    bool HandleMouseDown(EventRecord* event) override {
        event->GetXY(&x, &y);
        return true;
    }
};

TEST_F(ArrayLists, AClickOnAnObjectsViewArrivesFromTheObjectsCorner) {
    Handle area = AddVariable(kPluginAreaKind, "aArea", Rect{40, 60, 140, 260});
    ToolboxEvent click{};
    click.kind = kFormMouseDown;
    EXPECT_FALSE(ForwardClickToObjectView(FormObjectVisitor{area, &form}, &click, Point{50, 70})) << "no view";
    ClickedView view;
    FormObjectAs<ActiveObjectRecord>(area)->areaHost = &view;
    EXPECT_TRUE(ForwardClickToObjectView(FormObjectVisitor{area, &form}, &click, Point{50, 70}));
    // The point is vertical first, like the rectangle: 50 - 40 = 10 down and 70 - 60 = 10 across
    // from the object's corner.
    EXPECT_EQ(view.x, 10);
    EXPECT_EQ(view.y, 10);
    // The view lives on the stack, so the record must let go of it before the test returns.
    FormObjectAs<ActiveObjectRecord>(area)->areaHost = nullptr;
}

TEST_F(ArrayLists, AListWithTheFocusIsFramedInAnActiveWindowAndTwiceIsUnframed) {
    Handle list = AddVariable(kHierarchicalListKind, "hItems", Rect{40, 40, 140, 200});
    // The frame needs all three: the list as entry object, the focus flag and a highlighted
    // window.
    form.entryObject = list;
    form.listHasFocus = 1;
    reinterpret_cast<WindowRecord*>(window)->hilited = 1;
    const std::vector<uint32_t> before = Snapshot();
    DrawEntryFocus(&context);
    const std::vector<uint32_t> framed = Snapshot();
    EXPECT_NE(framed, before);
    // The frame lies 3 points outside the list, the inside left alone.
    const auto changed = [&](int left, int right, int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += Pixels().At(x, y) != before[size_t(y) * Pixels().width + x];
        return n;
    };
    EXPECT_GT(changed(37, 39, 40, 140), 0);
    EXPECT_EQ(changed(41, 199, 41, 139), 0);
    // Drawing the frame a second time must restore every pixel, so callers remove it with the same
    // call that drew it.
    DrawEntryFocus(&context);
    EXPECT_EQ(Snapshot(), before);
    reinterpret_cast<WindowRecord*>(window)->hilited = 0;
    DrawEntryFocus(&context);
    EXPECT_EQ(Snapshot(), before) << "an inactive window shows no frame";
    form.entryObject = 0;
}

} // namespace
