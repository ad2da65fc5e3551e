// Chart routines on drawing objects and their attributes. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"

#include "engine/chart/component/ChartArea.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/drawing/ObjectDrawing.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Worlds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Exercises the routines that make, read, change and draw objects of the default area, calling
// them by number through Run with pointers to the arguments and reading the outcome through
// LastError. The tests' area argument of -1 names the default area. An object reference is an id,
// 0 for the selection, -1 for the area's whole list or -2 for the current attributes that new
// objects take. Positions go in as points from the page's top-left and are compared with stored
// units, 1024 to a point. As a later routine replaces the error, LastError has to be read before
// the next call.
constexpr int32_t P = 1024;

// Adds shorthands for making, finding and counting objects in the default area. Tests hold on to
// ids and turn them into handles through Object when they need to look at stored fields.
class ObjectRoutines : public ChartRoutines {
protected:
    // Fetched from the area's settings at each call, so expected positions follow the page the
    // area has at that moment.
    UnitsRect Page() { return DefaultArea()->Get<UnitsRect>(kSetPageRect); }
    // A rectangle from positions in points off the page's top-left.
    UnitsRect OnPage(double left, double top, double right, double bottom) {
        // Stored vertical positions grow upwards, so distances down the page are subtracted from
        // page.top while distances to the right are added to page.left. A point 10 right and 20
        // down is page.left + 10240, page.top - 20480. The corners are not sorted, which lets the
        // line and polygon tests use the result as plain points.
        const UnitsRect page = Page();
        return UnitsRect{int32_t(page.top - top * P), int32_t(page.left + left * P), int32_t(page.top - bottom * P),
                         int32_t(page.left + right * P)};
    }
    Handle Object(intptr_t id) { return FindObjectById(DefaultArea()->objectList, int32_t(id), true); }
    // Routines 58 to 61 over a rectangle; the sixth argument as the routine takes it.
    intptr_t Make(int32_t routine, double left, double top, double right, double bottom, void* last = nullptr) {
        // The routines take pointers, so the arguments live in locals that last for the whole
        // call.
        int32_t area = -1;
        double r[4] = {left, top, right, bottom};
        // -1 lies outside the arrow values 0 to 3, so a line made without a last argument takes
        // the area's current arrow ends.
        int16_t ends = -1;
        // Square corners for routine 60. Routine 61 is handed the same variable to fill its sixth
        // place.
        double diameter = 0;
        if (!last) last = routine == 59 ? static_cast<void*>(&ends) : static_cast<void*>(&diameter);
        return Run(routine, {&area, &r[0], &r[1], &r[2], &r[3], last});
    }
    intptr_t Rectangle(double left, double top, double right, double bottom) { return Make(60, left, top, right, bottom); }
    int16_t Count(int32_t reference) {
        int32_t area = -1;
        // The narrowing keeps the failure answer, as -32000 fits in 16 bits. Counting is a routine
        // call too and replaces the error left by the one before.
        return int16_t(Run(88, {&area, &reference}));
    }
};

// Text the way a method passes it: a 16-bit length and a handle.
struct TextArgument {
    // Makes a block of exactly the text's length, with no length byte or closing zero. The count
    // travels separately in bytes.
    explicit TextArgument(const std::string& s) : handle(TbxNewHandle(int32_t(s.size()))) {
        std::memcpy(TbxDeref(handle), s.data(), s.size());
        const int16_t length = int16_t(s.size());
        std::memcpy(bytes, &length, 2);
        // Copied byte by byte because the handle starts at offset 2, where a four-byte value is
        // not aligned. For "Hello" the first two bytes hold 5 and the next four the handle.
        std::memcpy(bytes + 2, &handle, 4);
    }
    // The argument owns its text block, so it has to stay in scope until the routine it is passed
    // to has returned.
    ~TextArgument() { TbxDisposeHandle(handle); }
    Handle handle;
    uint8_t bytes[6];
};

TEST_F(ObjectRoutines, NewObjectsAreCheckedPlacedAndTakeTheCurrentAttributes) {
    // The current pen is 2 points wide and the corner radius of the area is
    // not what routine 60 asks.
    int32_t area = -1, current = -2, colour = -1;
    int16_t pattern = -1;
    double width = 2;
    // The pattern and colour of -1 are no valid values and leave the current ones alone. One
    // usable value, here the width, is enough for the routine to answer 0.
    Run(72, {&area, &current, &pattern, &colour, &width});
    ASSERT_EQ(LastError(), 0);

    // The two distances reach error 39 by different ways: 8000 makes a side too long, while the
    // rectangle at -5000 is just 10 points wide and is refused for its position.
    const double huge = 8000, away = 5000;
    // Refused rows carry kind 0, which is not compared because the loop moves on before reading
    // the object.
    struct Case {
        int32_t routine;
        double left, top, right, bottom;
        OSErr error;
        uint8_t kind;
    } cases[] = {
        {60, 20, 30, 120, 80, 0, kObjectRectangle},
        {60, 120, 80, 20, 30, 0, kObjectRectangle},    // corners in any order
        {60, 20, 30, 20.5, 80, 39, 0},                  // half a point wide
        {60, 0, 0, huge, 10, 39, 0},                    // over 7776 points
        {60, -away, -away, -away + 10, -away + 10, 39, 0},  // off the page
        {61, 10, 10, 60, 40, 0, kObjectArc},
        {61, 10, 10, 10, 40, 39, 0},
        {59, 10, 10, 10, 90, 0, kObjectLine},           // a line may be upright
        {59, 10, 10, huge, 10, 39, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.routine << " " << c.left << "," << c.top << "," << c.right << "," << c.bottom);
        // Taken before Make, so that a refused call can be shown to have added nothing. The second
        // count comes after LastError, which it would otherwise overwrite.
        const int16_t before = Count(-1);
        const intptr_t id = Make(c.routine, c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(LastError(), c.error);
        if (c.error) {
            EXPECT_EQ(id, -32000);
            EXPECT_EQ(Count(-1), before);
            continue;
        }
        ASSERT_GT(id, 0);
        Handle object = Object(id);
        ASSERT_TRUE(object);
        EXPECT_EQ(ObjectKind(object), c.kind);
        EXPECT_FALSE(ObjectFlags(object) & kObjectSelected) << "made, not selected";
        // The width is a 16-bit number of units: 2 points are 2048, and the widest line of 16
        // points is 16384, which still fits.
        EXPECT_EQ(ObjectGet<int16_t>(object, kShapePen + kPenWidth), 2 * P) << "the current pen";
        // Lines are left out because they keep the direction they were given; their ends are
        // compared further down.
        if (c.kind != kObjectLine) {
            const UnitsRect r = GetObjectRect(object), want = OnPage(c.left, c.top, c.right, c.bottom);
            // With the axis pointing up, the larger value is the top. For the corners (120, 80)
            // and (20, 30) the stored top is page.top - 30 * 1024 and the bottom page.top - 80 *
            // 1024.
            EXPECT_EQ(r.top, std::max(want.top, want.bottom));
            EXPECT_EQ(r.left, std::min(want.left, want.right));
            EXPECT_EQ(r.bottom, std::min(want.top, want.bottom));
            EXPECT_EQ(r.right, std::max(want.left, want.right));
        }
    }
    EXPECT_TRUE(DefaultArea()->modified);

    // The corner diameter of routine 60 gives the radius; 0 to 100 points.
    for (double diameter : {0.0, 100.0, 100.5, -1.0}) {
        // Both limits are accepted themselves, so 100.5 and -1 probe just outside them.
        const intptr_t id = Make(60, 10, 10, 60, 60, &diameter);
        if (diameter > 100 || diameter < 0) {
            EXPECT_EQ(LastError(), 40) << diameter;
            EXPECT_EQ(id, -32000);
        } else {
            ASSERT_EQ(LastError(), 0);
            // The argument is a diameter and the field a radius: 100 points give 100 * 1024 / 2 =
            // 51200 units. It is stored uncut although the rectangle's sides are only 50 points
            // long.
            EXPECT_EQ(ObjectGet<int32_t>(Object(id), kRectRadius), int32_t(diameter * P / 2));
        }
    }
    // The arrow ends of a line: 0 to 3, other values keep the current ones.
    for (int16_t ends : {int16_t(3), int16_t(4)}) {
        const intptr_t id = Make(59, 10, 10, 50, 50, &ends);
        ASSERT_EQ(LastError(), 0);
        // The value 4 is not an error. The call succeeds and the line takes the area's setting
        // instead.
        EXPECT_EQ(ObjectBytes(Object(id))[kLineArrowEnds], ends == 3 ? 3 : DefaultArea()->Get<uint8_t>(kSetArrowEnds));
    }
    // A line keeps its ends where they were given.
    const intptr_t line = Make(59, 100, 10, 30, 70);
    // Read as two points, not as a rectangle: the first end is at 100 across and the second at 30,
    // so sorting them would swap the ends.
    const UnitsRect ends = OnPage(100, 10, 30, 70);
    EXPECT_EQ(ObjectGet<int32_t>(Object(line), kLineFirstH), ends.left);
    EXPECT_EQ(ObjectGet<int32_t>(Object(line), kLineFirstV), ends.top);
    EXPECT_EQ(ObjectGet<int32_t>(Object(line), kLineSecondH), ends.right);
}

TEST_F(ObjectRoutines, ATextObjectHoldsItsTextInTheCurrentStyle) {
    // The size sits two bytes into the text settings. It has to be set before the object is made,
    // since the text takes the style current at that moment.
    DefaultArea()->Put<int16_t>(kSetTextFont + 2, 18);
    TextArgument hello("Hello"), empty("");
    // Top and bottom are both 20, so the routine has to find a height itself while the width of
    // 180 points is kept.
    const intptr_t id = Make(58, 20, 20, 200, 20, hello.bytes);
    ASSERT_EQ(LastError(), 0);
    Handle text = Object(id);
    ASSERT_EQ(ObjectKind(text), kObjectText);
    // The object stores a handle to its text record as a 32-bit number. The pointer made from it
    // is good only while the block stays where it is, so the record is read before further toolbox
    // calls.
    const TERec* record = reinterpret_cast<const TERec*>(TbxDeref(Handle(ObjectGet<int32_t>(text, kTextEdit))));
    EXPECT_EQ(record->teLength, 5);
    // The text block has no closing zero, so the length is given when the string is built.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(record->hText)), 5), "Hello");
    ::TextStyle style{};
    int16_t lineHeight = 0, ascent = 0;
    TbxTEGetStyleAt(0, &style, &lineHeight, &ascent, Handle(ObjectGet<int32_t>(text, kTextEdit)));
    EXPECT_EQ(style.tsSize, 18);
    const UnitsRect r = GetObjectRect(text);
    EXPECT_EQ(r.right - r.left, 180 * P);
    EXPECT_GT(r.top - r.bottom, 0) << "a height of 0 is given one";

    // The rectangle is a good one here, so 38 comes from the empty text. The next call turns this
    // round with good text in a rectangle 8980 points wide.
    EXPECT_EQ(Make(58, 20, 20, 200, 60, empty.bytes), -32000);
    EXPECT_EQ(LastError(), 38);
    EXPECT_EQ(Make(58, 20, 20, 9000, 60, hello.bytes), -32000);
    EXPECT_EQ(LastError(), 39);
}

// Routine 19 runs the style and colour menus: bold switched on and off
// and plain on the selected text, the text, fill and line colours of the
// items chosen, each change undone by the Edit menu's first item; with
// nothing selected the area's current colour changes.
TEST_F(ObjectRoutines, TheStyleAndColourMenusChangeTheSelectionAndAreUndone) {
    int32_t area = -1;
    TextArgument sales("Sales");
    const intptr_t text = Make(58, 20, 20, 200, 20, sales.bytes);
    const intptr_t box = Rectangle(20, 60, 120, 120);
    ASSERT_GT(text, 0);
    ASSERT_GT(box, 0);
    int32_t all = -1, current = -2;
    int16_t select = 1;
    // Routine 75 with 1 selects and with 0 deselects. Both the text and the rectangle are selected
    // for the menu codes that follow.
    Run(75, {&area, &all, &select});
    // Takes the code by value so that its address can be passed on. The codes used here are 9001
    // plain, 9002 bold, 9003 italic, 10002 text colour, 19002 and 19003 fill colour, 21002 line
    // colour and 2001 undo.
    auto menu = [&](int32_t code) {
        Run(19, {&area, &code});
        return LastError();
    };
    // Routine 69 fills in font, size and justification as well, so variables for them must be
    // passed even though just the face and colour are handed back.
    auto textStyle = [&](int32_t reference) {
        int16_t font = 0, size = 0, face = 0, justification = 0;
        int32_t colour = 0;
        Run(69, {&area, &reference, &font, &size, &face, &colour, &justification});
        return std::pair<int16_t, int32_t>(face, colour);
    };
    auto paint = [&](int32_t routine, int32_t reference) {
        int16_t pattern = 0;
        int32_t colour = 0;
        double width = 0;
        // The two argument lists differ: routine 71 reads a line and needs a place for its width,
        // routine 73 reads a fill and has none.
        if (routine == 71) Run(71, {&area, &reference, &pattern, &colour, &width});
        else Run(73, {&area, &reference, &pattern, &colour});
        return colour;
    };
    const int32_t id = int32_t(text), rectangle = int32_t(box);
    ASSERT_EQ(menu(9002), 0);
    EXPECT_EQ(textStyle(id).first, kBold) << "bold";
    ASSERT_EQ(menu(9003), 0);
    EXPECT_EQ(textStyle(id).first, kBold | kItalic) << "italic added, bold kept";
    // The same code as two steps before, now with bold already set: it removes that bit and leaves
    // italic.
    ASSERT_EQ(menu(9002), 0);
    EXPECT_EQ(textStyle(id).first, kItalic) << "bold switched off";
    ASSERT_EQ(menu(9001), 0);
    EXPECT_EQ(textStyle(id).first, 0) << "plain";

    // The colour items stand for the palette's cells here.
    uint32_t second = 0, third = 0;
    // The last digits of the colour codes match these cells: item 2 of a colour menu gives cell 2,
    // item 3 cell 3.
    ASSERT_TRUE(GetPaletteColor(DefaultArea(), 2, &second));
    ASSERT_TRUE(GetPaletteColor(DefaultArea(), 3, &third));
    const int32_t kept = paint(71, rectangle);
    ASSERT_EQ(menu(10002), 0);
    // The palette packs a colour as 0xRRGGBB00 while routines give 0x00BBGGRR, the same four bytes
    // reversed. For example 0x11223300 is read back as 0x00332211.
    EXPECT_EQ(uint32_t(textStyle(id).second), __builtin_bswap32(second)) << "text colour";
    ASSERT_EQ(menu(19003), 0);
    EXPECT_EQ(uint32_t(paint(73, rectangle)), __builtin_bswap32(third)) << "fill colour";
    // Undone at once (any other routine forgets what undo keeps).
    ASSERT_EQ(menu(21002), 0);
    // Nothing may come between the change and the undo. Even reading the colour through paint is
    // another routine and would drop what undo keeps.
    ASSERT_EQ(menu(2001), 0) << "undo";
    EXPECT_EQ(paint(71, rectangle), kept) << "the line colour as it was";
    EXPECT_EQ(uint32_t(paint(73, rectangle)), __builtin_bswap32(third)) << "the fill stays";
    // Choosing the same item again and finding the new colour confirms that the item does change
    // the line.
    ASSERT_EQ(menu(21002), 0);
    EXPECT_EQ(uint32_t(paint(71, rectangle)), __builtin_bswap32(second)) << "line colour";

    // Nothing selected: the area's current fill colour.
    select = 0;
    Run(75, {&area, &all, &select});
    ASSERT_EQ(menu(19002), 0);
    // The area's current fill is read with -2. The rectangle must keep the third colour, because
    // it is no longer selected.
    EXPECT_EQ(uint32_t(paint(73, current)), __builtin_bswap32(second));
    EXPECT_EQ(uint32_t(paint(73, rectangle)), __builtin_bswap32(third));
}

TEST_F(ObjectRoutines, APolygonFromArraysClosesOnARepeatedFirstPoint) {
    int32_t area = -1;
    // The element type of the horizontal array can be chosen, while the vertical one is long, so
    // the vertical positions are whole points.
    auto polygon = [&](std::vector<double> xs, std::vector<double> ys, uint8_t xType = kRealArrayType) {
        TypedValue x = Array(xType), y = Array(kLongArrayType);
        for (double v : xs) {
            if (xType == kRealArrayType) AppendRealElement(&x, v);
            else if (xType == kIntegerArrayType) AppendIntegerElement(&x, int16_t(v));
            else AppendTextElement(&x, reinterpret_cast<const uint8_t*>("\001x"));
        }
        for (double v : ys) AppendNumberElement(&y, int32_t(v));
        const intptr_t id = Run(62, {&area, &x, &y});
        // Both arrays belong to the test and are disposed as soon as the routine returns. The
        // polygon's points are read after that, so they have to be the object's own.
        DisposeValue(&x);
        DisposeValue(&y);
        return id;
    };
    // Four points whose last is the first: a closed triangle.
    intptr_t id = polygon({10, 60, 35, 10}, {50, 50, 10, 50});
    ASSERT_EQ(LastError(), 0);
    Handle triangle = Object(id);
    ASSERT_EQ(ObjectKind(triangle), kObjectPolygon);
    EXPECT_TRUE(ObjectFlags(triangle) & kObjectClosed);
    const Handle points = Handle(ObjectGet<int32_t>(triangle, kPolyPoints));
    // The repeated fourth point is not stored. It turns into the closed flag, leaving three
    // points.
    ASSERT_EQ(PointCount(points), 3);
    // Points are numbered from 1, so number 3 is the third one given, (35, 10). The rectangle with
    // equal corners serves to convert that one point.
    EXPECT_EQ(GetPoint(points, 3).x, OnPage(35, 10, 35, 10).left);
    EXPECT_EQ(GetPoint(points, 3).y, OnPage(35, 10, 35, 10).top);
    // Four different points stay open.
    id = polygon({10, 60, 35, 20}, {50, 50, 10, 30}, kIntegerArrayType);
    ASSERT_EQ(LastError(), 0);
    EXPECT_FALSE(ObjectFlags(Object(id)) & kObjectClosed);
    EXPECT_EQ(PointCount(Handle(ObjectGet<int32_t>(Object(id), kPolyPoints))), 4);

    // A polygon may be flat in one direction if it reaches far enough in the other: 0 by 20 points
    // passes, 0.8 by 0 gives 39. A position of 9000 points still fits in 32-bit units and is
    // refused with 39, while 1e12 points cannot be held in them and gives 50.
    struct Case {
        std::vector<double> xs, ys;
        uint8_t xType;
        OSErr error;
    } failures[] = {
        {{10, 20}, {10, 20}, kRealArrayType, 49},                    // two points
        {{10, 20, 10}, {10, 40, 10}, kRealArrayType, 49},            // two once closed
        {{10, 20, 30}, {10, 20}, kRealArrayType, 49},                // counts differ
        {{10, 20, 30}, {10, 20, 30}, kTextArrayType, 35},
        {{10, 10, 10}, {10, 20, 30}, kRealArrayType, 0},             // flat one way is allowed
        {{10, 10.5, 10.8}, {10, 10, 10}, kRealArrayType, 39},        // flat and under a point wide
        {{10, 9000, 20}, {10, 20, 30}, kRealArrayType, 39},
        {{10, 1e12, 20}, {10, 20, 30}, kRealArrayType, 50},
    };
    for (const Case& c : failures) {
        const intptr_t made = polygon(c.xs, c.ys, c.xType);
        EXPECT_EQ(LastError(), c.error) << c.xs[1];
        if (c.error) {
            EXPECT_EQ(made, -32000);
        }
    }
}

TEST_F(ObjectRoutines, CountsKindsLayersAndBoundsOfObjectsAndGroups) {
    int32_t area = -1;
    // An empty area or selection counts as 0 without failing, whereas asking routine 64 for an id
    // there is an error.
    EXPECT_EQ(Count(-1), 0);
    EXPECT_EQ(Count(0), 0);
    const intptr_t a = Rectangle(10, 10, 50, 40), b = Rectangle(100, 20, 140, 60);
    const intptr_t oval = Make(61, 200, 100, 260, 150);
    // The two rectangles become a group.
    SetObjectSelected(Object(a), true);
    SetObjectSelected(Object(b), true);
    // The flags are set on the objects directly, so the area's selection is rebuilt from them
    // before it is grouped.
    RebuildSelectionGroup(DefaultArea());
    GroupSelection(DefaultArea());
    // The group's id is looked up by kind in the area's list. Ids are above 0, so 0 remains if no
    // group was made.
    int32_t group = 0;
    for (int16_t i = 0; i < ObjectListCount(DefaultArea()->objectList); i++)
        if (ObjectKind(ObjectListAt(DefaultArea()->objectList, i)) == kObjectGroup)
            group = ObjectGet<int32_t>(ObjectListAt(DefaultArea()->objectList, i), kObjId);
    ASSERT_GT(group, 0);

    // A group counts as one object of the area, so the group and the oval make 2. Its own id
    // counts the members instead, and an object that is no group counts as 1.
    EXPECT_EQ(Count(-1), 2);
    EXPECT_EQ(Count(0), 1) << "the group is selected";
    EXPECT_EQ(Count(group), 2);
    EXPECT_EQ(Count(int32_t(oval)), 1);
    EXPECT_EQ(Count(int32_t(a)), -32000) << "a member is not at the top";
    EXPECT_EQ(LastError(), 12);
    EXPECT_EQ(Count(-5), -32000);
    EXPECT_EQ(LastError(), 11);

    // Kinds: groups are searched for the id.
    struct Kind {
        // The whole area mixes a group, 11, with an oval, 8, and so has no single kind: error 36.
        // The selection holds just the group and answers 11. The member gives its kind here
        // although counting refused the same id with 12.
        int32_t reference;
        intptr_t code;
        OSErr error;
    } kinds[] = {{group, 11, 0}, {int32_t(a), 6, 0}, {int32_t(oval), 8, 0}, {-1, -32000, 36}, {0, 11, 0}, {99, -32000, 12}};
    for (const Kind& k : kinds) {
        int32_t reference = k.reference;
        EXPECT_EQ(Run(65, {&area, &reference}), k.code) << k.reference;
        EXPECT_EQ(LastError(), k.error) << k.reference;
    }

    // Layers: the area's current value, then every object's.
    int32_t current = -2, all = -1, value = 7;
    // With -2 the value goes to the area's current layer and existing objects stay on 0. The next
    // rectangle made takes 7.
    Run(67, {&area, &current, &value});
    EXPECT_EQ(Run(66, {&area, &current}), 7);
    EXPECT_EQ(Rectangle(300, 10, 320, 30) > 0, true);
    EXPECT_EQ(Run(66, {&area, &all}), -32000) << "the new rectangle took layer 7, the others 0";
    EXPECT_EQ(LastError(), 36);
    value = 3;
    Run(67, {&area, &all, &value});
    EXPECT_EQ(Run(66, {&area, &all}), 3);
    // -32000 stands for a value not given. As it is the call's only value, nothing is left to set
    // and the layer stays 3.
    value = -32000;
    Run(67, {&area, &all, &value});
    EXPECT_EQ(LastError(), 45);
    EXPECT_EQ(Run(66, {&area, &all}), 3);

    // Bounds in points off the page's top-left; a failure leaves -32000.0.
    double r[4] = {0, 0, 0, 0};
    // The group's bounds enclose both members: (10, 10, 50, 40) and (100, 20, 140, 60) together
    // give (10, 10, 140, 60).
    int32_t reference = group;
    Run(68, {&area, &reference, &r[0], &r[1], &r[2], &r[3]});
    ASSERT_EQ(LastError(), 0);
    EXPECT_DOUBLE_EQ(r[0], 10);
    EXPECT_DOUBLE_EQ(r[1], 10);
    EXPECT_DOUBLE_EQ(r[2], 140);
    EXPECT_DOUBLE_EQ(r[3], 60);
    reference = int32_t(a);
    // The array still holds the group's bounds at this point, so finding -32000.0 in it shows that
    // a failing call writes its outputs too.
    Run(68, {&area, &reference, &r[0], &r[1], &r[2], &r[3]});
    EXPECT_EQ(LastError(), 12) << "no group search";
    for (double v : r) EXPECT_EQ(v, -32000.0);
}

// Routine 64: the id at an index of the area's list, the selection or a
// group's members; each failure keeps its own error and answers -32000.
TEST_F(ObjectRoutines, TheIdAtAnIndexKeepsEachErrorOfItsRow) {
    int32_t area = -1;
    auto idAt = [&](int32_t reference, int32_t index) {
        // The id is stored before LastError is called, so the pair holds the answer and the error
        // of the same call.
        const intptr_t id = Run(64, {&area, &reference, &index});
        return std::pair<intptr_t, int16_t>(id, LastError());
    };
    using Answer = std::pair<intptr_t, int16_t>;
    EXPECT_EQ(idAt(-1, 1), Answer(-32000, 16)) << "an empty area";
    const intptr_t a = Rectangle(10, 10, 50, 40), b = Rectangle(100, 20, 140, 60), c = Rectangle(200, 20, 240, 60);
    SetObjectSelected(Object(a), true);
    SetObjectSelected(Object(b), true);
    RebuildSelectionGroup(DefaultArea());
    GroupSelection(DefaultArea());
    const Handle list = DefaultArea()->objectList;
    ASSERT_EQ(ObjectListCount(list), 2);
    // No order is assumed in the area's list after grouping: whichever of its two objects is not c
    // must be the group. The members' order is taken from the group's list in the same way.
    const intptr_t first = ObjectGet<int32_t>(ObjectListAt(list, 0), kObjId);
    const intptr_t second = ObjectGet<int32_t>(ObjectListAt(list, 1), kObjId);
    const intptr_t group = first == c ? second : first;
    ASSERT_EQ(ObjectKind(Object(group)), kObjectGroup);
    const intptr_t firstMember = ObjectGet<int32_t>(ObjectListAt(Handle(ObjectGet<int32_t>(Object(group), kGroupMembers)), 0), kObjId);
    const intptr_t secondMember = firstMember == a ? b : a;
    // Grouping leaves the new group selected, which would give the row for an empty selection an
    // answer.
    DeselectAll(DefaultArea());
    struct Case {
        int32_t reference, index;
        Answer answer;
    } cases[] = {
        {0, 1, {-32000, 15}},                 // nothing selected
        {-1, 1, {first, 0}},                  // the area's list
        {-1, 2, {second, 0}},
        {-1, 3, {-32000, 14}},                // past the end
        {-1, 0, {-32000, 14}},
        {int32_t(group), 1, {firstMember, 0}}, // a group's members
        {int32_t(group), 2, {secondMember, 0}},
        {int32_t(group), 3, {-32000, 14}},
        {int32_t(c), 1, {-32000, 13}},        // not a group
        {int32_t(a), 1, {-32000, 12}},        // a member is not at the top
        {-5, 1, {-32000, 11}},
    };
    for (const Case& k : cases) EXPECT_EQ(idAt(k.reference, k.index), k.answer) << k.reference << " " << k.index;
    SetObjectSelected(Object(c), true);
    RebuildSelectionGroup(DefaultArea());
    EXPECT_EQ(idAt(0, 1), Answer(c, 0)) << "the selection";
    // Indexes start at 1 and just c is selected, so 2 is already past the end.
    EXPECT_EQ(idAt(0, 2), Answer(-32000, 14));
}

TEST_F(ObjectRoutines, LinesAndFillsAreReadAndSetByPatternColourAndWidth) {
    int32_t area = -1;
    const int32_t rect = int32_t(Rectangle(10, 10, 50, 40)), line = int32_t(Make(59, 60, 10, 90, 40));
    // In a pen to be set, a pattern of -32000, a colour of -1 and a width of -32000.0 leave their
    // part as it is. In a pen read back, -32000 means that no single value could be given.
    struct Pen {
        int16_t pattern;
        int32_t colour;
        double width;
    };
    auto readLine = [&](int32_t reference) {
        Pen p{0, 0, 0};
        Run(71, {&area, &reference, &p.pattern, &p.colour, &p.width});
        return p;
    };
    auto setLine = [&](int32_t reference, Pen p) {
        Run(72, {&area, &reference, &p.pattern, &p.colour, &p.width});
        return LastError();
    };
    // The current pen of a new area: solid black, a quarter point.
    Pen p = readLine(-2);
    EXPECT_EQ(p.pattern, 3);
    EXPECT_EQ(p.colour, 0);
    // A quarter point is 256 units, so the stored width needs no rounding.
    EXPECT_DOUBLE_EQ(p.width, 0.25);

    // Values set then read back; colours come back as given (0x00BBGGRR).
    struct Case {
        Pen set;
        OSErr error;
        Pen read;
    } cases[] = {
        {{5, 0x0000FF, 3}, 0, {5, 0x0000FF, 3}},
        {{-32000, 0x00FF00, -32000.0}, 0, {5, 0x00FF00, 3}},    // only the colour
        {{1, -1, 16}, 0, {1, 0x00FF00, 16}},                    // no line, widest
        {{2, -1, 0}, 0, {2, 0x00FF00, 0}},
        {{37, -1, 17}, 45, {2, 0x00FF00, 0}},                   // nothing valid: nothing changes
        {{36, -1, -32000.0}, 0, {36, 0x00FF00, 0}},
    };
    // The rows build on each other and have to run in this order. The second sets just a colour
    // and reads back pattern 5 and width 3 from the first. In the fifth, pattern 37 and width 17
    // are each one past the largest accepted, and with no colour given nothing remains to set, so
    // it answers 45.
    for (const Case& c : cases) {
        EXPECT_EQ(setLine(rect, c.set), c.error) << c.set.pattern;
        const Pen got = readLine(rect);
        EXPECT_EQ(got.pattern, c.read.pattern) << c.set.pattern;
        EXPECT_EQ(got.colour, c.read.colour) << c.set.pattern;
        EXPECT_DOUBLE_EQ(got.width, c.read.width) << c.set.pattern;
    }
    // Kept packed as 0xRRGGBB00: the green given is the second byte.
    Handle shape = Object(rect);
    EXPECT_EQ(uint32_t(ObjectGet<int32_t>(shape, kShapePen + kPaintColor)), 0x00FF0000u);

    // Over both objects: the rectangle and the line differ in all but the
    // pattern... and in nothing the line and rectangle cannot share.
    setLine(line, {3, 0x0000FF, 1});
    int32_t all = -1;
    p = readLine(all);
    EXPECT_EQ(LastError(), 36) << "pattern, colour and width all differ";
    EXPECT_EQ(p.pattern, -32000);
    EXPECT_EQ(p.width, -32000.0);
    setLine(line, {36, -1, -32000.0});
    p = readLine(all);
    // One value in common is enough for success. The parts that differ are still marked in the
    // outputs.
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(p.pattern, 36);
    EXPECT_EQ(p.colour, -32000);
    // In a call that succeeds, differing widths, here 0 and 1, read as -1.0. The value -32000.0
    // appeared above, where the call failed.
    EXPECT_DOUBLE_EQ(p.width, -1.0);

    // Fills: a line has none.
    auto readFill = [&](int32_t reference, int16_t* pattern, int32_t* colour) {
        Run(73, {&area, &reference, pattern, colour});
        return LastError();
    };
    int16_t pattern = 3;
    int32_t colour = 0x336699;
    int32_t reference = rect;
    Run(74, {&area, &reference, &pattern, &colour});
    ASSERT_EQ(LastError(), 0);
    int16_t gotPattern = 0;
    int32_t gotColour = 0;
    EXPECT_EQ(readFill(rect, &gotPattern, &gotColour), 0);
    EXPECT_EQ(gotPattern, 3);
    EXPECT_EQ(gotColour, 0x336699);
    // Both variables still hold 3 and 0x336699 from the rectangle, so the next two checks show
    // that the failed read replaced them.
    EXPECT_EQ(readFill(line, &gotPattern, &gotColour), 52);
    EXPECT_EQ(gotPattern, -32000);
    EXPECT_EQ(gotColour, -32000);
    pattern = -1;
    colour = -5;
    Run(74, {&area, &reference, &pattern, &colour});
    // Pattern and colour are both unusable, which leaves nothing to set. One good value of the two
    // would have been applied.
    EXPECT_EQ(LastError(), 45);
    // The current fill goes to the next object.
    reference = -2;
    pattern = 10;
    colour = 0xFF;
    Run(74, {&area, &reference, &pattern, &colour});
    // The rectangle is made while the arguments are worked out, after the current fill was
    // changed, and so takes pattern 10 and colour 0xFF.
    EXPECT_EQ(readFill(int32_t(Rectangle(100, 100, 150, 150)), &gotPattern, &gotColour), 0);
    EXPECT_EQ(gotPattern, 10);
    EXPECT_EQ(gotColour, 0xFF);
    // References: -3 is not one, and an id must exist.
    EXPECT_EQ(readFill(-3, &gotPattern, &gotColour), 11);
    EXPECT_EQ(readFill(99, &gotPattern, &gotColour), 12);
}

TEST_F(ObjectRoutines, ArraysOfReferencesSetEachObjectsLineAndFill) {
    int32_t area = -1;
    const int32_t first = int32_t(Rectangle(10, 10, 50, 40)), second = int32_t(Rectangle(60, 10, 90, 40));
    TypedValue references = Array(kLongArrayType), patterns = Array(kIntegerArrayType), colours = Array(kRealArrayType),
               widths = Array(kRealArrayType);
    // No object has the id 99. It stands in the middle to show what happens to the elements after
    // a failing one.
    for (int32_t r : {first, 99, second}) AppendNumberElement(&references, r);
    for (int16_t p : {4, 5, 6}) AppendIntegerElement(&patterns, p);
    for (double c : {1.0, 2.0, 3.0}) AppendRealElement(&colours, c);
    for (double w : {1.0, 2.0, 3.0}) AppendRealElement(&widths, w);
    Run(118, {&area, &references, &patterns, &colours, &widths});
    EXPECT_EQ(LastError(), 12) << "the missing object is reported";
    // The arrays are matched by position even past the missing object: the second rectangle is the
    // third element and takes width 3, not 2.
    EXPECT_EQ(ObjectGet<int16_t>(Object(second), kShapePen + kPenWidth), 3 * P) << "and the others are set";
    EXPECT_EQ(ObjectGet<int16_t>(Object(first), kShapePen + kPenWidth), 1 * P);
    EXPECT_EQ(ObjectBytes(Object(first))[kShapePen + kPaintMode], 2);
    // A pattern from the area's table is copied into the object as eight bytes. Pattern 6 is entry
    // 2, 16 bytes into the table, which puts pattern 4 at entry 0.
    EXPECT_EQ(std::memcmp(ObjectBytes(Object(second)) + kShapePen + kPaintPattern,
                          DefaultArea()->settings + kSetPenPatterns + 2 * 8, 8), 0);
    Run(119, {&area, &references, &patterns, &colours});
    EXPECT_EQ(LastError(), 12);
    // The colour 3.0 is read as 0x00000003, a red of 3, and is stored with its bytes reversed as
    // 0x03000000.
    EXPECT_EQ(uint32_t(ObjectGet<int32_t>(Object(second), kShapeFill + kPaintColor)), 0x03000000u);
    EXPECT_EQ(std::memcmp(ObjectBytes(Object(second)) + kShapeFill + kPaintPattern,
                          DefaultArea()->settings + kSetFillPatterns + 2 * 8, 8), 0);

    // Kinds and lengths.
    TypedValue integers = Array(kIntegerArrayType), shorter = Array(kRealArrayType), empty = Array(kLongArrayType);
    AppendIntegerElement(&integers, 1);
    AppendRealElement(&shorter, 1);
    Run(118, {&area, &integers, &patterns, &colours, &widths});
    EXPECT_EQ(LastError(), 35) << "references must be real or long";
    Run(119, {&area, &references, &patterns, &shorter});
    EXPECT_EQ(LastError(), 35) << "lengths differ";
    // An array without its elements' handle.
    TypedValue bare{};
    // Apart from the type everything is zero, so there is no block of elements behind this value.
    // It is left out of the disposal below because it owns nothing.
    bare.type = kLongArrayType;
    Run(119, {&area, &bare, &bare, &bare});
    EXPECT_EQ(LastError(), -109);
    for (TypedValue* v : {&references, &patterns, &colours, &widths, &integers, &shorter, &empty}) DisposeValue(v);
}

// The objects of the default area drawn onto a white page the size of the
// first 300 by 200 points.
std::unique_ptr<GWorldPtr, void (*)(GWorldPtr*)> DrawPage(ChartArea* area, const char* png) {
    GWorldPtr savedPort = nullptr, world = nullptr;
    GDHandle savedDevice = 0;
    // The drawing needs a port and device of its own, so the current ones are kept and set again
    // before returning.
    TbxGetGWorld(&savedPort, &savedDevice);
    const Rect bounds{0, 0, 200, 300};
    EXPECT_EQ(TbxNewGWorld(&world, 32, &bounds), noErr);
    TbxSetGWorld(world, 0);
    int32_t x, y;
    int16_t h, v;
    // Drawing goes by the area's origins and zoom, which the tests share. They are read here and
    // put back afterwards so that taking a picture leaves the area as it was.
    GetUnitsOrigin(area, &x, &y);
    GetViewOrigin(area, &h, &v);
    const Fixed zoom = GetAreaZoom(area);
    const UnitsRect page = area->Get<UnitsRect>(kSetPageRect);
    // With the page's corner at the view's origin and a zoom of 100%, one point is one pixel. The
    // pixel at (50, 40) then lies 50 points right of and 40 below the page's corner.
    SetUnitsOrigin(area, page.left, page.top);
    SetViewOrigin(area, 0, 0);
    SetAreaZoom(area, kZoom100);
    DrawObjectsInRect(area, &page, area->objectList);
    SetUnitsOrigin(area, x, y);
    SetViewOrigin(area, h, v);
    SetAreaZoom(area, zoom);
    SavePortPng(world, std::string(QZ_SCREENSHOT_DIR "/") + png);
    TbxSetGWorld(savedPort, savedDevice);
    // The result owns the drawing world, and its deleter disposes the world before the small block
    // holding the pointer. A surface taken from it may be used only while the result is in scope.
    return {new GWorldPtr(world), [](GWorldPtr* w) {
                TbxDisposeGWorld(*w);
                delete w;
            }};
}

TEST_F(ObjectRoutines, AMadeRectangleIsDrawnWhereItWasMovedAndResized) {
    int32_t area = -1, current = -2, red = 0x0000FF;
    int16_t solid = 3;
    // Set before the rectangle is made, since new objects take the current fill. The red is
    // 0x0000FF as an argument and 0xFF0000 as a pixel.
    Run(74, {&area, &current, &solid, &red});
    const intptr_t id = Rectangle(20, 20, 80, 60);
    ASSERT_EQ(LastError(), 0);
    {
        auto page = DrawPage(DefaultArea(), "chart-routine-rectangle.png");
        const Surface& pixels = *TbxPortSurface(*page);
        // The mask drops the top byte of the 32-bit pixel, which carries no colour.
        EXPECT_EQ(pixels.At(50, 40) & 0xFFFFFF, 0xFF0000u) << "filled red";
        EXPECT_EQ(pixels.At(150, 40) & 0xFFFFFF, 0xFFFFFFu);
    }
    // Moved so that its top-left corner is at (120, 30); not given keeps
    // the other coordinate.
    int32_t reference = int32_t(id);
    double left = 120, top = 30;
    Run(76, {&area, &reference, &left, &top});
    ASSERT_EQ(LastError(), 0);
    // The test asks for at least one of bits 6 to 9, not for a particular one.
    EXPECT_TRUE(DefaultArea()->changeFlags & 0x3C0);
    double r[4];
    Run(68, {&area, &reference, &r[0], &r[1], &r[2], &r[3]});
    EXPECT_DOUBLE_EQ(r[0], 120);
    EXPECT_DOUBLE_EQ(r[1], 30);
    // Moving keeps the size: 60 points wide, the rectangle now runs from 120 to 180.
    EXPECT_DOUBLE_EQ(r[2], 180);
    top = -32000.0;
    left = 121;
    Run(76, {&area, &reference, &left, &top});
    Run(68, {&area, &reference, &r[0], &r[1], &r[2], &r[3]});
    EXPECT_DOUBLE_EQ(r[0], 121);
    EXPECT_DOUBLE_EQ(r[1], 30);
    // Off the page (or partly off it): 23 and it stays.
    for (double l : {-5.0, -100.0, 1e7}) {
        left = l;
        top = 30;
        // At -5 the rectangle would span -5 to 55, and being partly off the page is enough for a
        // refusal. 1e7 points would not even fit in 32-bit units.
        Run(76, {&area, &reference, &left, &top});
        EXPECT_EQ(LastError(), 23) << l;
    }
    Run(68, {&area, &reference, &r[0], &r[1], &r[2], &r[3]});
    EXPECT_DOUBLE_EQ(r[0], 121);
    // Resized: 100 by 20 points, the top-left corner kept; a width of 0 is 1 point.
    double width = 100, height = 20;
    Run(77, {&area, &reference, &width, &height});
    ASSERT_EQ(LastError(), 0);
    Run(68, {&area, &reference, &r[0], &r[1], &r[2], &r[3]});
    EXPECT_DOUBLE_EQ(r[0], 121);
    EXPECT_DOUBLE_EQ(r[1], 30);
    // The kept left edge plus the new width gives 121 + 100 = 221, and the top plus the height 30
    // + 20 = 50.
    EXPECT_DOUBLE_EQ(r[2], 221);
    EXPECT_DOUBLE_EQ(r[3], 50);
    width = 0;
    height = -32000.0;
    Run(77, {&area, &reference, &width, &height});
    Run(68, {&area, &reference, &r[0], &r[1], &r[2], &r[3]});
    // A width of 0 becomes 1 point, so the right edge is 122. The height was not given and stays
    // 20.
    EXPECT_DOUBLE_EQ(r[2], 122);
    EXPECT_DOUBLE_EQ(r[3], 50);
    width = 100;
    // Makes the rectangle 100 points wide again for the drawing, where it covers 121 to 221 across
    // and 30 to 50 down. The pixels at (170, 40) and (170, 60) are then inside and just below it.
    Run(77, {&area, &reference, &width, &height});

    auto page = DrawPage(DefaultArea(), "chart-routine-rectangle-moved.png");
    const Surface& pixels = *TbxPortSurface(*page);
    EXPECT_EQ(pixels.At(50, 40) & 0xFFFFFF, 0xFFFFFFu) << "gone from where it was";
    EXPECT_EQ(pixels.At(170, 40) & 0xFFFFFF, 0xFF0000u) << "drawn where it went";
    EXPECT_EQ(pixels.At(170, 60) & 0xFFFFFF, 0xFFFFFFu) << "below its new height";
}

TEST_F(ObjectRoutines, APictureBecomesAnObjectAndAPictureOfObjectsGivesThemBack) {
    int32_t area = -1;
    // A plain picture of 40 by 30 points.
    const Rect frame{0, 0, 30, 40};
    // What is painted until the picture is closed is recorded in it. The frame is given as top,
    // left, bottom, right, hence 40 wide and 30 high.
    Handle plain = TbxOpenPicture(&frame);
    TbxPaintRect(&frame);
    TbxClosePicture();
    int32_t handle = int32_t(uint32_t(plain));
    double left = 50, top = 60;
    const intptr_t id = Run(63, {&area, &handle, &left, &top});
    ASSERT_EQ(LastError(), 0);
    Handle object = Object(id);
    ASSERT_EQ(ObjectKind(object), kObjectPicture);
    EXPECT_NE(Handle(ObjectGet<int32_t>(object, kPictHandle)), plain) << "the object keeps a copy";
    int32_t reference = int32_t(id);
    double r[4];
    Run(68, {&area, &reference, &r[0], &r[1], &r[2], &r[3]});
    EXPECT_DOUBLE_EQ(r[0], 50);
    EXPECT_DOUBLE_EQ(r[1], 60);
    // The picture keeps its own size at the given position: 50 + 40 = 90 across and 60 + 30 = 90
    // down.
    EXPECT_DOUBLE_EQ(r[2], 90);
    EXPECT_DOUBLE_EQ(r[3], 90);
    // Possible while the object lives on, because its picture is a separate handle.
    TbxDisposeHandle(plain);

    // A picture of a rectangle with the objects in it (routine 9): the
    // rectangle itself comes back, placed at the position.
    const intptr_t rect = Rectangle(10, 10, 30, 20);
    reference = int32_t(rect);
    const intptr_t picture = Run(9, {&area, &reference});
    ASSERT_EQ(LastError(), 0);
    handle = int32_t(picture);
    left = 200;
    top = 100;
    const intptr_t copy = Run(63, {&area, &handle, &left, &top});
    ASSERT_EQ(LastError(), 0);
    // The drawing data carried in the picture is preferred to the picture itself, otherwise this
    // would be a picture object like the one above.
    EXPECT_EQ(ObjectKind(Object(copy)), kObjectRectangle);
    reference = int32_t(copy);
    Run(68, {&area, &reference, &r[0], &r[1], &r[2], &r[3]});
    EXPECT_DOUBLE_EQ(r[0], 200);
    EXPECT_DOUBLE_EQ(r[1], 100);
    EXPECT_DOUBLE_EQ(r[2], 220);
    // The picture answered by routine 9 belongs to the caller and is no longer needed once the
    // copy is made.
    TbxDisposeHandle(Handle(uint32_t(picture)));

    handle = 0;
    EXPECT_EQ(Run(63, {&area, &handle, &left, &top}), -32000);
    // A handle of 0 gives the toolbox's parameter error here, unlike routine 7, which answers 8
    // for the same value.
    EXPECT_EQ(LastError(), -50);
}

} // namespace
