// Object bounds of a form in use, the variable an object shows and the line
// of an array list under a point.
#include "engine/forms/runtime/tests/EntryFixture.h"

#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Arrays.h"
#include "engine/core/Variables.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

namespace {

// Checks where a form object lands on the screen, whether storing a variable's value reports a
// change, and how points and text turn into lines. The class opens a window and ties it to a form
// state that is otherwise zeroed, so a test sets just the offsets, markers and flags it needs and
// compares whole rectangles, given as top, left, bottom, right. A visitor pairs an object's handle
// with the form for the calls that need both.
class ObjectBounds : public EntryTest {
protected:
    void SetUp() override {
        EntryTest::SetUp();
        Rect bounds{40, 40, 440, 640};
        // The name is a length byte followed by its letters. The literal is split because F is a
        // hex digit: written in one piece, the escape would swallow it.
        window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04" "Form"), true, 0,
                              InFrontOfAll(), false, 0);
        ASSERT_NE(window, nullptr);
        TbxSetPort(window);
        form.window = window;
    }
    void TearDown() override {
        ResetRecordLists();
        TbxResetWindows();
        EntryTest::TearDown();
    }
    static bool SameRect(const Rect& a, const Rect& b) {
        return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
    }
    WindowPtr window = nullptr;
    FormState form{};
};

TEST_F(ObjectBounds, AHiddenObjectIsParkedOutsideEveryWindowAndComesBackExactly) {
    Handle object = FieldObject(1);
    const Rect own{10, 10, 30, 100};
    FormObjectOf(object)->rect = own;
    const FormObjectVisitor v{object, &form};
    // Hidden: a rectangle given for it is parked once.
    FormObjectOf(object)->hidden = 1;
    SetObjectDisplayBounds(v, &own);
    Rect shown;
    GetObjectDisplayBounds(v, &shown);
    EXPECT_LT(shown.right, 0) << "left of every window";
    EXPECT_TRUE(SameRect(shown, Rect{10, int16_t(10 - 10000), 30, int16_t(100 - 10000)}));
    SetObjectDisplayBounds(v, &shown);
    Rect again;
    GetObjectDisplayBounds(v, &again);
    EXPECT_TRUE(SameRect(again, shown)) << "a parked rectangle is not parked twice";
    // Shown again by the same distance: the rectangle is its own.
    FormObjectOf(object)->hidden = 0;
    // Clearing the flag does not move the stored rectangle, so the distance is added back by hand:
    // -9990 + 10000 is 10 again and -9900 + 10000 is 100.
    FormObjectOf(object)->rect.left = int16_t(FormObjectOf(object)->rect.left + 10000);
    FormObjectOf(object)->rect.right = int16_t(FormObjectOf(object)->rect.right + 10000);
    GetObjectDisplayBounds(v, &again);
    EXPECT_TRUE(SameRect(again, own));
    // A visible object keeps what it is given.
    const Rect moved{50, 60, 70, 80};
    SetObjectDisplayBounds(v, &moved);
    GetObjectDisplayBounds(v, &again);
    EXPECT_TRUE(SameRect(again, moved));
}

TEST_F(ObjectBounds, WindowAndInvalidationBoundsFollowTheFormKind) {
    Handle field = FieldObject(1);
    FormObjectOf(field)->rect = Rect{100, 50, 120, 150};
    form.horizontalOffset = 20;
    form.verticalOffset = 30;
    Rect r;
    GetObjectWindowBounds({field, &form}, &r);
    // The scroll is subtracted: 100 - 30 and 120 - 30 give 70 and 90, 50 - 20 and 150 - 20 give 30
    // and 130.
    EXPECT_TRUE(SameRect(r, Rect{70, 30, 90, 130})) << "moved by the form's scroll";
    FormObjectAs<FieldObjectRecord>(field)->focusFrame = 1;
    FormObjectAs<FieldObjectRecord>(field)->scrollBar = 1;
    GetObjectInvalidationBounds({field, &form}, &r);
    // Starting from the window bounds 70, 30, 90, 130, the frame takes 4 on every side and the
    // scroll bar 16 more at the bottom: 90 + 4 + 16 = 110.
    EXPECT_TRUE(SameRect(r, Rect{66, 26, 110, 134})) << "room for the frame and the scroll bar";
    // A list form: a detail object is invalidated through the current line.
    form.listForm = 1;
    // The field's top of 100 lies between the two markers, which makes it a detail object; the
    // header below ends above 40 and the footer starts past 140.
    form.listHeaderMarker = 40;
    form.listDetailMarker = 140;
    form.listHorizontalScroll = 5;
    CurrentRecordListState()->Band = Rect{200, 0, 220, 500};
    GetObjectInvalidationBounds({field, &form}, &r);
    EXPECT_TRUE(SameRect(r, Rect{200, 0, 220, 500}));
    GetObjectWindowBounds({field, &form}, &r);
    // The distance from the header marker is kept from the band's top: 200 + (100 - 40) = 260, and
    // 280 for the bottom. The form's offsets of 20 and 30 no longer count.
    EXPECT_TRUE(SameRect(r, Rect{260, 50, 280, 150})) << "placed on the current line";
    Handle header = FieldObject(2);
    FormObjectOf(header)->rect = Rect{10, 50, 30, 150};
    EXPECT_TRUE(IsObjectInListHeader({header, &form}, true));
    EXPECT_FALSE(IsObjectInListDetail({header, &form}, true, true));
    GetObjectWindowBounds({header, &form}, &r);
    EXPECT_TRUE(SameRect(r, Rect{10, 45, 30, 145})) << "the header follows the horizontal scroll";
    Handle footer = FieldObject(3);
    FormObjectOf(footer)->rect = Rect{150, 50, 170, 150};
    EXPECT_FALSE(IsObjectInListDetail({footer, &form}, true, false));
    EXPECT_TRUE(IsObjectInListDetail({footer, &form}, true, true));
}

TEST_F(ObjectBounds, StoringTheSameValueTwiceLeavesTheVariableUnmarked) {
    Handle object = VariableObject("vCount");
    TypedValue five{};
    five.type = kLongValue;
    const int32_t n = 5;
    std::memcpy(five.payload, &n, 4);
    const FormObjectVisitor v{object, &form};
    TypedValue value = five;
    EXPECT_TRUE(StoreObjectVariableValue(v, &value));
    TypedValue seen{};
    uint8_t disabled = 0, modified = 0;
    // This fetch also takes the mark away. Otherwise the first store would still show as modified
    // in the second fetch, and the refused equal value could not be told from it.
    FetchObjectVariableValue(object, &seen, &disabled, &modified, true);
    EXPECT_EQ(modified, 1);
    value = five;
    EXPECT_FALSE(StoreObjectVariableValue(v, &value));
    FetchObjectVariableValue(object, &seen, &disabled, &modified, true);
    EXPECT_EQ(modified, 0) << "an equal value is not stored";
    const int32_t six = 6;
    std::memcpy(value.payload, &six, 4);
    EXPECT_TRUE(StoreObjectVariableValue(v, &value));
    FetchObjectVariableValue(object, &seen, &disabled, &modified, true);
    EXPECT_EQ(modified, 1);
}

TEST_F(ObjectBounds, ArrayListLinesUnderAPoint) {
    Handle object = VariableObject("aNames");
    auto* a = FormObjectAs<ActiveObjectRecord>(object);
    a->kind = kScrollableAreaKind;
    a->font = 0;
    a->size = 12;
    FormObjectOf(object)->rect = Rect{100, 20, 300, 220};
    TypedValue array{};
    NewTextArray(&array);
    for (const char* name : {"Ann", "Bob", "Cy", "Di", "Ed"}) AppendTextElement(&array, Pascal(name).data());
    StoreVariable(Pascal("aNames").data(), &array);
    FontInfo info{};
    TbxTextFont(0);
    TbxTextSize(12);
    TbxTextFace(0);
    TbxGetFontInfo(&info);
    const int16_t h = int16_t(info.ascent + info.descent + info.leading);
    ASSERT_GT(h, 0);
    struct Case {
        int16_t v;
        int16_t first;
        int16_t line;
    };
    const Case cases[] = {{100, 0, 1}, {int16_t(100 + h), 0, 2}, {int16_t(100 + 4 * h + 1), 0, 5},
                          {int16_t(100 + 5 * h), 0, -1}, {100, 2, 3}, {int16_t(100 + 3 * h), 2, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        a = FormObjectAs<ActiveObjectRecord>(object);
        a->state = c.first;
        Rect r{};
        EXPECT_EQ(ArrayListLineAtPoint(object, &form, Point{c.v, 40}, &r), c.line);
        EXPECT_EQ(r.left, 21);
        EXPECT_EQ(r.right, 220 - 16);
        if (c.line > 0) {
            EXPECT_EQ(r.top, 100 + (c.line - c.first - 1) * h + 1);
            EXPECT_EQ(r.bottom, 100 + (c.line - c.first) * h - 1);
        } else {
            EXPECT_EQ(r.top, 100 + (5 - c.first) * h) << "the area below the last line";
            EXPECT_EQ(r.bottom, 300);
        }
    }
    FormObjectAs<ActiveObjectRecord>(object)->kind = kButtonKind;
    Rect r{};
    EXPECT_EQ(ArrayListLineAtPoint(object, &form, Point{100, 40}, &r), -1);
}

TEST_F(ObjectBounds, TextLinesInARectangle) {
    const Rect narrow{0, 0, 100, 60}, wide{0, 0, 100, 2000};
    const std::string text = "one two three four five six seven";
    EXPECT_EQ(TextLineCount(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), &wide, 0, 12, 0), 1);
    // Where the narrow text breaks depends on the font's widths, so the test asks for more than
    // two lines, not for an exact number.
    EXPECT_GT(TextLineCount(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), &narrow, 0, 12, 0),
              2);
    EXPECT_EQ(TextLineCount(reinterpret_cast<const uint8_t*>("a\rb\rc"), 5, &wide, 0, 12, 0), 3);
}

} // namespace
