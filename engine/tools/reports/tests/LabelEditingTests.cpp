// Editing a label's elements: reordering, framing the selection with
// Command and a digit, duplicates that own their contents, the element
// limit and the arrow keys' smallest size; the edit area's clicks, drags,
// keys and pastes as its procedure receives them.
#include "engine/core/Scheduler.h"
#include "engine/tools/reports/LabelsInternal.h"
#include "engine/tools/reports/tests/LabelFiles.h"

#include "engine/forms/runtime/FormRuntime.h"
#include "engine/util/memory/HandleLock.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Scrap.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Fixture giving every test a new label document. Element indexes are 1-based, and a lower index
// lies further back. The helpers read and write the document directly, so the calls under test are
// the only editing code involved beyond adding the samples.
class LabelEditing : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpLabelPrintSettings();
        TbxResetEnvironment();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs its helpers
        // without a document; TearDown still runs.
        ASSERT_TRUE(NewLabelDocument(true));
    }
    void TearDown() override {
        ResetLabelsForTests();
        TearDownLabelPrintSettings();
    }
    // Elements 1..n are rectangles whose left edge is their number.
    void Rectangles(int n) {
        for (int i = 1; i <= n; ++i) AddSampleRectangle(int16_t(i));
        DeselectAllElements();
    }
    // Reads the left edges from back to front, which names the rectangles made by Rectangles()
    // only as long as a test has not moved them sideways.
    std::vector<int16_t> Order() {
        std::vector<int16_t> lefts;
        for (int16_t i = 1; i <= LabelDocumentPtr()->elementCount; ++i) lefts.push_back(LabelElementsPtr()[i].rect.left);
        return lefts;
    }
    // Replaces the selection by writing the flags, without going through a click. The numbers are
    // current positions, not the rectangles' left edges, and are not checked against elementCount.
    void Select(std::initializer_list<int16_t> which) {
        DeselectAllElements();
        for (int16_t i : which) LabelElementsPtr()[i].selected = 1;
    }
};

TEST_F(LabelEditing, ReorderingKeepsTheSelectedElementsInTheirOrder) {
    Rectangles(5);
    Select({3, 5});
    SendToBack();
    EXPECT_EQ(Order(), (std::vector<int16_t>{3, 5, 1, 2, 4}));
    // No new Select() comes before this: the selected flags travelled with rectangles 3 and 5 to
    // positions 1 and 2, and bringing them to the front still keeps 3 before 5.
    BringToFront();
    EXPECT_EQ(Order(), (std::vector<int16_t>{1, 2, 4, 3, 5}));
    // Position 1 holds rectangle 1 again at this point. One step forward swaps it with its
    // neighbour only, and the step back relies on the selection having followed it to position 2.
    Select({1});
    MoveForward();
    EXPECT_EQ(Order(), (std::vector<int16_t>{2, 1, 4, 3, 5}));
    MoveBackward();
    EXPECT_EQ(Order(), (std::vector<int16_t>{1, 2, 4, 3, 5}));
    SelectAllElements();
    SendToBack();
    EXPECT_EQ(Order(), (std::vector<int16_t>{1, 2, 4, 3, 5})) << "everything selected: nothing to reorder";
}

TEST_F(LabelEditing, CommandAndADigitFramesTheSelectionBehindIt) {
    AddSampleRectangle(0);
    LabelElementsPtr()[1].rect = Rect{10, 10, 20, 30};
    AddSampleRectangle(0);
    LabelElementsPtr()[2].rect = Rect{40, 50, 60, 90};
    AddSampleRectangle(0);
    LabelElementsPtr()[3].rect = Rect{0, 0, 5, 5};
    // The two flag writes below change this to elements 1 and 2. Element 3 stays out, and its
    // corner at 0, 0 would pull the frame's top and left to -3 if it were counted by mistake.
    Select({2, 3});
    LabelElementsPtr()[1].selected = 1;
    LabelElementsPtr()[3].selected = 0;
    // The digit is the margin in points. Elements 1 and 2 together span top 10, left 10, bottom
    // 60, right 90; 3 more on each side gives 7, 7, 63, 93.
    ApplyLabelKey('3', 0x100);
    ASSERT_EQ(LabelDocumentPtr()->elementCount, 4);
    // The frame goes in at the back, so it takes index 1 and the three older elements shift to 2,
    // 3 and 4. It also becomes the whole selection.
    const LabelElement& frame = LabelElementsPtr()[1];
    EXPECT_EQ(frame.kind, kLabelRectangle);
    EXPECT_EQ(frame.rect.top, 7);
    EXPECT_EQ(frame.rect.left, 7);
    EXPECT_EQ(frame.rect.bottom, 63);
    EXPECT_EQ(frame.rect.right, 93);
    EXPECT_EQ(frame.selected, 1);
    EXPECT_EQ(LabelElementsPtr()[2].selected + LabelElementsPtr()[3].selected + LabelElementsPtr()[4].selected, 0);
}

TEST_F(LabelEditing, ADuplicateKeepsItsOwnContentsAfterItsSourceIsDeleted) {
    MakeSampleLabelElements();
    // Of the four sample elements three are copied. The copies follow the originals as 5, 6 and 7,
    // moved by 10, and take over the selection.
    Select({1, 2, 3});
    DuplicateElements();
    ASSERT_EQ(LabelDocumentPtr()->elementCount, 7);
    EXPECT_EQ(LabelElementsPtr()[5].rect.left, LabelElementsPtr()[1].rect.left + 10);
    EXPECT_EQ(LabelElementsPtr()[1].selected, 0);
    EXPECT_EQ(LabelElementsPtr()[5].selected, 1);
    // Selects the originals again, because duplicating left the copies selected. Deleting them
    // moves the old element 4 to index 1 and the copies to 2, 3 and 4.
    Select({1, 2, 3});
    DeleteSelectedElements();
    ASSERT_EQ(LabelDocumentPtr()->elementCount, 4);
    const LabelElement* e = LabelElementsPtr();
    EXPECT_EQ(ElementText(e[2]), "Dear customer");
    ASSERT_NE(e[3].fieldList, 0u);
    // The field list holds pairs of table and field number, so index 3 is the second pair's field.
    // A negative number marks a field that starts a new line: -2 is field 2 on a line of its own.
    EXPECT_EQ(TbxDerefAs<int16_t>(e[3].fieldList)[3], -2);
    ASSERT_NE(e[4].picture, 0u);
    EXPECT_EQ(TbxGetHandleSize(e[4].picture), 14);
}

TEST_F(LabelEditing, TheLimitAndTheSmallestSizeAreRefusedWithTheirBeeps) {
    // Fills the document exactly to the limit, so the next addition is the first one refused.
    // Adding a shape then returns 0, which is no valid element index, and beeps with duration 10.
    Rectangles(500);
    EXPECT_EQ(AddShapeElement(kLabelOval, Rect{0, 0, 10, 10}, 0), 0);
    EXPECT_EQ(TbxSysBeepDurations(), std::vector<int16_t>{10});
    Select({1});
    DuplicateElements();
    EXPECT_EQ(LabelDocumentPtr()->elementCount, 500) << "a duplicate past 500 does nothing";
    // Still the one beep from the refused oval: duplicating past the limit is refused silently.
    EXPECT_EQ(TbxSysBeepDurations().size(), 1u);
    // Element 1 is 10 x 10: Option-left 8 times leaves 2, the ninth beeps.
    for (int i = 0; i < 8; ++i) ApplyLabelKey(28, 0x800);
    EXPECT_EQ(LabelElementsPtr()[1].rect.right - LabelElementsPtr()[1].rect.left, 2);
    // A ninth press would leave a width of 1. It is refused with a beep of 5 and the width stays
    // 2.
    ApplyLabelKey(28, 0x800);
    EXPECT_EQ(LabelElementsPtr()[1].rect.right - LabelElementsPtr()[1].rect.left, 2);
    EXPECT_EQ(TbxSysBeepDurations(), (std::vector<int16_t>{10, 5}));
    // The left edge is still 1, since Option-left moved only the right edge; adding 10 therefore
    // gives 11.
    ApplyLabelKey(29, 0x100);
    EXPECT_EQ(LabelElementsPtr()[1].rect.left, 11) << "Command moves by 10";
}

} // namespace

namespace {

TEST_F(LabelEditing, TheLastLabelOfThePreviewBecomesTheFirstAndTypedCountsKeepItOnTheSheet) {
    LabelDocument* d = LabelDocumentPtr();
    d->labelsAcross = 2;
    d->labelsDown = 7;
    // The counts were written straight into the document, so the label size has to be worked out
    // again before the preview is measured.
    RecomputeLabelSize(true);
    const Rect area{0, 0, 400, 300};
    // Column 2, row 7 is the last of the 2 x 7 labels, number 14. The click lands 2 points inside
    // its corner, clear of the edge.
    const Rect last = PreviewLabelRect(area, 2, 7, nullptr);
    EXPECT_TRUE(ClickSheetPreview(area, Point{int16_t(last.top + 2), int16_t(last.left + 2)}));
    EXPECT_EQ(LabelDocumentPtr()->firstLabel, 14);
    // The first argument chooses the direction: false is down, true is across. Seven down is the
    // present count, so the sheet still has 14 labels and the first label stays.
    SetTypedLabelCount(false, 7);
    EXPECT_EQ(LabelDocumentPtr()->firstLabel, 14);
    // One across and seven down leave 7 labels, so a first label of 14 would be off the sheet and
    // is brought back to 7.
    SetTypedLabelCount(true, 1);
    EXPECT_EQ(LabelDocumentPtr()->firstLabel, 7);
    // Typed counts stay within 1 to 25; the buttons refuse past them.
    SetTypedLabelCount(true, 40);
    EXPECT_EQ(LabelDocumentPtr()->labelsAcross, 25);
    SetTypedLabelCount(true, 0);
    EXPECT_EQ(LabelDocumentPtr()->labelsAcross, 1);
    EXPECT_FALSE(StepLabelCount(true, -1));
    EXPECT_EQ(LabelDocumentPtr()->labelsAcross, 1);
    SetTypedLabelCount(false, 25);
    EXPECT_FALSE(StepLabelCount(false, 1));
    EXPECT_EQ(LabelDocumentPtr()->labelsDown, 25);
    // Only the two refused steps beeped; the typed 40 and 0 were brought into range without a
    // sound.
    EXPECT_EQ(TbxSysBeepDurations(), (std::vector<int16_t>{5, 5}));
    EXPECT_TRUE(StepLabelCount(true, 1));
    EXPECT_EQ(LabelDocumentPtr()->labelsAcross, 2);
}

TEST_F(LabelEditing, LengthsInUnitsAndLabelSizesFromTheTurnedPaper) {
    struct Case {
        int16_t points, unit;
        double shown;
    } cases[] = {{255, 1, 255}, {255, 2, 89.9}, {255, 3, 8.99}, {255, 4, 3.54}, {255, 9, 0}};
    // Units 1 to 4 are points, millimetres, centimetres and inches, at 72 points to the inch; the
    // unknown unit 9 gives 0. Shown lengths are cut off, not rounded: 255 points are 89.96 mm and
    // show as 89.9.
    for (const Case& c : cases) EXPECT_NEAR(PointsToUnit(c.points, c.unit), c.shown, 1e-9) << c.unit;
    // The way back rounds to the nearest point: 90 mm are 255.1 points and become 255, while 12.5
    // points become 13.
    EXPECT_EQ(UnitToPoints(90, 2), 255);
    EXPECT_EQ(UnitToPoints(9, 3), 255);
    EXPECT_EQ(UnitToPoints(1.5, 4), 108);
    EXPECT_EQ(UnitToPoints(12.5, 1), 13);
    // US Letter paper is 612 x 792 points with 18-point margins.
    LabelDocument* d = LabelDocumentPtr();
    d->labelsAcross = 2;
    d->labelsDown = 4;
    RecomputeLabelSize(true);
    // The margins take 18 points at both ends, 36 in all: 756 / 4 = 189 high and 576 / 2 = 288
    // wide.
    EXPECT_EQ(LabelDocumentPtr()->labelHeight, (792 - 36) / 4);
    EXPECT_EQ(LabelDocumentPtr()->labelWidth, (612 - 36) / 2);
    LabelDocumentPtr()->orientation = 1;
    // Setting the orientation alone leaves the old sizes in place. Recomputed, the two paper sides
    // change roles: 576 / 4 = 144 high and 756 / 2 = 378 wide.
    RecomputeLabelSize(true);
    EXPECT_EQ(LabelDocumentPtr()->labelHeight, (612 - 36) / 4) << "the height runs across the paper";
    EXPECT_EQ(LabelDocumentPtr()->labelWidth, (792 - 36) / 2);
}

TEST_F(LabelEditing, ADragAtHalfZoomMovesTheElementsTwiceAsFar) {
    AddSampleRectangle(30);
    LabelDocumentPtr()->editZoom = 0.5;
    // The offset is horizontal first, then vertical, in screen points, and is divided by the zoom:
    // 10 / 0.5 = 20, so left goes from 30 to 50. The top may go negative, as nothing holds the
    // element on the label.
    MoveSelectionByScreenOffset(10, -10);
    EXPECT_EQ(LabelElementsPtr()[1].rect.left, 50);
    EXPECT_EQ(LabelElementsPtr()[1].rect.top, -20);
}

} // namespace

namespace {

TEST_F(LabelEditing, DroppedFieldsJoinAFieldListThatTakesThem) {
    // A date field makes a field list; a second date joins it with "+".
    const int16_t list = DropFieldOnLabel(Point{20, 20}, 1, 2, 4, 0);
    ASSERT_EQ(list, 1);
    // Kept as the height of one line, to compare with once the list has grown.
    const int16_t oneLine = int16_t(LabelElementsPtr()[1].rect.bottom - LabelElementsPtr()[1].rect.top);
    // Points are vertical first. One point inside the corner is enough to hit the list in both of
    // the following drops.
    const Point inside{int16_t(LabelElementsPtr()[1].rect.top + 1), int16_t(LabelElementsPtr()[1].rect.left + 1)};
    EXPECT_EQ(DropFieldOnLabel(inside, 1, 3, 4, 0), 1);
    EXPECT_EQ(LabelElementsPtr()[1].fieldCount, 2);
    EXPECT_NE(ElementText(LabelElementsPtr()[1]).find('+'), std::string::npos);
    // With Shift the next one starts a line, and the list grows by one.
    EXPECT_EQ(DropFieldOnLabel(inside, 1, 5, 4, 0x200), 1);
    // Index 5 is the field number of the third table and field pair; field 5 is stored as -5
    // because Shift made it start a line.
    EXPECT_EQ(TbxDerefAs<int16_t>(LabelElementsPtr()[1].fieldList)[5], -5);
    EXPECT_NE(ElementText(LabelElementsPtr()[1]).find('\r'), std::string::npos);
    EXPECT_EQ(LabelElementsPtr()[1].rect.bottom - LabelElementsPtr()[1].rect.top, 2 * oneLine);
    // A picture field makes a list of its own, which takes nothing more.
    const int16_t picture = DropFieldOnLabel(Point{200, 200}, 1, 6, 3, 0);
    ASSERT_EQ(picture, 2);
    const Point onPicture{int16_t(LabelElementsPtr()[2].rect.top + 1), int16_t(LabelElementsPtr()[2].rect.left + 1)};
    // The returned index tells joining from creating: 2 would mean that the picture's list took
    // the field, 3 is a new element.
    EXPECT_EQ(DropFieldOnLabel(onPicture, 1, 2, 0, 0), 3) << "a new list, not joined";
    EXPECT_EQ(LabelElementsPtr()[2].fieldCount, 1);
    // A subtable field is refused.
    EXPECT_EQ(DropFieldOnLabel(Point{300, 300}, 1, 7, 7, 0), 0);
}

} // namespace

namespace {

TEST_F(LabelEditing, NoOutlineTwiceStaysNoneAndShiftChangesOnlyTheOutlineColours) {
    AddSampleRectangle(1);
    // The sign says whether there is an outline and the size keeps its colour. A plain change of
    // sign would bring the outline back on the second call, which is why the same choice is
    // applied twice.
    LabelElementsPtr()[1].frameBackColor = 256;
    LabelControls none;
    none.frameChosen = false;
    ApplyAttributeToSelection(4, none, 0);
    EXPECT_LT(LabelElementsPtr()[1].frameBackColor, 0);
    ApplyAttributeToSelection(4, none, 0);
    EXPECT_LT(LabelElementsPtr()[1].frameBackColor, 0) << "still none";
    LabelControls chosen;
    chosen.frameChosen = true;
    ApplyAttributeToSelection(4, chosen, 0);
    // The colour from before the outline was removed comes back with it.
    EXPECT_EQ(LabelElementsPtr()[1].frameBackColor, 256);

    LabelControls red;
    red.foreColour = 300;
    // A fill colour different from both the new colour and the outline's, so that an unwanted
    // change to the fill would show.
    LabelElementsPtr()[1].fillColor = 280;
    ApplyAttributeToSelection(1, red, 0x200);
    EXPECT_EQ(LabelElementsPtr()[1].frameColor, 300);
    EXPECT_EQ(LabelElementsPtr()[1].fillColor, 280) << "Shift: the outline only";
    ApplyAttributeToSelection(1, red, 0);
    EXPECT_EQ(LabelElementsPtr()[1].fillColor, 300);
}

} // namespace

namespace {

// The edit area through its procedure, as the dialog sends it events: a
// port to draw into, the pointer scripted on a manual clock and the keys
// held through the event queue.
class LabelEditArea : public LabelEditing {
protected:
    void SetUp() override {
        // The base fixture goes first: the event sent at the end of this method needs the document
        // to exist.
        LabelEditing::SetUp();
        if (!ClockIsManual()) ClockUseManual(1000);
        EventQueueReset();
        TbxOpenCPort(&port);
        TbxGetPort(&saved);
        TbxSetPort(&port);
        Send(6);
    }
    void TearDown() override {
        // A failed ASSERT leaves a test early, perhaps with a key still held, so both are released
        // here and cannot reach the next test.
        EventQueueSetKey(win32::VK_SHIFT, false);
        EventQueueSetKey(win32::VK_CONTROL, false);
        EventQueueReset();
        ClockUseReal();
        TbxSetPort(saved);
        TbxCloseCPort(&port);
        // Tracking yields, and the scheduler may put aside its memory reserve.
        ResetSchedulerGlobals();
        LabelEditing::TearDown();
    }
    // Sends the event with the point and character; the area's reply.
    intptr_t Send(int16_t event, Point where = {}, uint8_t character = 0) {
        // The record is global and carries both the request and the reply. Clearing it keeps an
        // earlier event's firstValue from being taken for this one's answer.
        CurrentFormEvent = FormEventRecord{};
        CurrentFormEvent.eventCode = event;
        CurrentFormEvent.mouseV = where.v;
        CurrentFormEvent.mouseH = where.h;
        CurrentFormEvent.secondValue = character;
        LabelEditAreaProcedure(nullptr, nullptr, nullptr, &kArea, event);
        return CurrentFormEvent.firstValue;
    }
    // A press at the point whose pointer then follows the steps.
    intptr_t Press(Point at, std::vector<PointerStep> steps) {
        // Pointer, button and steps must all be in place before the event is sent, because the
        // procedure follows the whole drag inside that one call. A step is a wait in ticks, a
        // point and whether the button is down.
        EventQueueSetMouse(at);
        EventQueueSetButton(true);
        EventQueueScriptPointer(steps.data(), int(steps.size()));
        return Send(1, at);
    }
    static Point Inside(int16_t element) {
        // Goes through the current screen position, so the point has to be asked for again after
        // an element has moved.
        const Rect r = LabelToScreen(LabelElementsPtr()[element].rect);
        return Point{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
    }
    std::vector<int16_t> Selected() {
        std::vector<int16_t> selected;
        for (int16_t i = 1; i <= LabelDocumentPtr()->elementCount; ++i)
            if (LabelElementsPtr()[i].selected) selected.push_back(i);
        return selected;
    }
    // Top, left, bottom, right: the area is 300 high and 400 wide.
    static constexpr Rect kArea{0, 0, 300, 400};
    GrafPort port{};
    GrafPtr saved = nullptr;
};

TEST_F(LabelEditArea, ClicksSelectDragAndDrawElements) {
    // Taken to the screen and back before use, so the elements lie where the conversion puts them
    // and ScreenToLabel(b) gives the second one's exact starting edge later on.
    const Rect a = LabelToScreen(Rect{20, 20, 60, 80}), b = LabelToScreen(Rect{20, 120, 60, 180});
    ASSERT_EQ(AddShapeElement(kLabelRectangle, ScreenToLabel(a), 0), 1);
    ASSERT_EQ(AddShapeElement(kLabelRectangle, ScreenToLabel(b), 0), 2);
    DeselectAllElements();
    // A quick click selects the one element; Shift adds another.
    EXPECT_EQ(Send(1, Inside(2)), 301);
    EXPECT_EQ(Selected(), std::vector<int16_t>{2});
    // Shift is read from the held keys, not from the event record, so it is set around the click
    // and released before the next press.
    EventQueueSetKey(win32::VK_SHIFT, true);
    Send(1, Inside(1));
    EventQueueSetKey(win32::VK_SHIFT, false);
    EXPECT_EQ(Selected(), (std::vector<int16_t>{1, 2}));
    // Held past the drag delay and moved, both selected elements follow.
    const Rect before = LabelElementsPtr()[1].rect;
    const Point from = Inside(1), to{int16_t(from.v + 12), int16_t(from.h + 30)};
    // The first step waits 30 ticks without moving, which turns the press into a drag. Pressing an
    // element that is already selected keeps the other one selected too.
    Press(from, {{30, from, true}, {5, to, true}, {5, to, false}});
    const double zoom = LabelDocumentPtr()->editZoom;
    // Screen distance is divided by the zoom and cut to a whole point: at a zoom of 2, 30 would
    // become 15.
    EXPECT_EQ(LabelElementsPtr()[1].rect.left - before.left, int16_t(30 / zoom));
    EXPECT_EQ(LabelElementsPtr()[1].rect.top - before.top, int16_t(12 / zoom));
    EXPECT_EQ(LabelElementsPtr()[2].rect.left - ScreenToLabel(b).left, int16_t(30 / zoom));
    // The oval tool draws a new element from press to release; the arrow
    // comes back.
    LabelDocumentPtr()->tool = 4;
    const Point start{200, 40}, end{250, 140};
    Press(start, {{2, Point{220, 90}, true}, {2, end, true}, {2, end, false}});
    ASSERT_EQ(LabelDocumentPtr()->elementCount, 3);
    EXPECT_EQ(LabelElementsPtr()[3].kind, kLabelOval);
    const Rect drawn = LabelToScreen(LabelElementsPtr()[3].rect);
    // One point of tolerance, since the corners were converted to label coordinates and back.
    EXPECT_NEAR(drawn.left, start.h, 1);
    EXPECT_NEAR(drawn.bottom, end.v, 1);
    // Undo takes the oval away again.
    Send(30);
    EXPECT_EQ(LabelDocumentPtr()->elementCount, 2);
    // A click on nothing with the arrow deselects everything.
    LabelDocumentPtr()->tool = 1;
    // Something has to be selected first, or the empty selection afterwards would prove nothing.
    LabelElementsPtr()[1].selected = 1;
    Send(1, Point{290, 390});
    EXPECT_TRUE(Selected().empty());
}

TEST_F(LabelEditArea, KeysMoveBetweenObjectsDeleteAndSelect) {
    AddSampleRectangle(10);
    AddSampleRectangle(20);
    const Point at{40, 40};
    // Element 0 with a point makes a new list; the next call names the list and gives no point, so
    // its field is added to it. The two fields let Backspace take one and leave one.
    const int16_t list = AddFieldToElement(0, &at, 1, 2, 0, true);
    ASSERT_EQ(list, 3);
    AddFieldToElement(list, nullptr, 1, 3, 0, true);
    const struct {
        uint8_t character;
        bool shift;
        intptr_t reply;
    } replies[] = {{9, false, 110}, {13, false, 110}, {9, true, 111}, {1, false, 112}, {'x', false, 0}};
    for (const auto& r : replies) {
        // Set for every row, so the Shift of the third does not carry over into the fourth. The
        // replies tell the keys that leave the area from 'x', which is answered with 0.
        EventQueueSetKey(win32::VK_SHIFT, r.shift);
        EXPECT_EQ(Send(5, {}, r.character), r.reply) << int(r.character);
    }
    EventQueueSetKey(win32::VK_SHIFT, false);
    // Command-A selects every element; Backspace then deletes the
    // rectangles and takes the list's last field only.
    EventQueueSetKey(win32::VK_CONTROL, true);
    Send(5, {}, 'a');
    // The Control key stands for Command here. It is released first so that Backspace arrives as a
    // plain key.
    EventQueueSetKey(win32::VK_CONTROL, false);
    EXPECT_EQ(Selected(), (std::vector<int16_t>{1, 2, 3}));
    Send(5, {}, 8);
    // With both rectangles gone, the list moves from index 3 to index 1.
    ASSERT_EQ(LabelDocumentPtr()->elementCount, 1);
    EXPECT_EQ(LabelElementsPtr()[1].kind, kLabelFieldList);
    EXPECT_EQ(LabelElementsPtr()[1].fieldCount, 1);
    // An arrow moves the selection by one point.
    const int16_t left = LabelElementsPtr()[1].rect.left;
    Send(5, {}, 29);
    EXPECT_EQ(LabelElementsPtr()[1].rect.left, left + 1);
}

TEST_F(LabelEditArea, PastedTextsAndPicturesReplaceTheSelection) {
    AddSampleRectangle(10);
    ASSERT_EQ(TbxZeroScrap(), noErr);
    const char text[] = "Paste me";
    // The 8 counts the characters of "Paste me" without the closing zero byte.
    ASSERT_EQ(TbxPutScrap(8, MakeFourCharCode("TEXT"), text), noErr);
    Send(33);
    ASSERT_EQ(LabelDocumentPtr()->elementCount, 1) << "the selected rectangle goes";
    EXPECT_EQ(LabelElementsPtr()[1].kind, kLabelText);
    EXPECT_EQ(ElementText(LabelElementsPtr()[1]), "Paste me");
    // Command-V pastes a picture, which comes before the text.
    const Rect bounds{0, 0, 20, 30};
    // Drawing is recorded from here until the picture is closed, into the port the fixture made
    // current. The bounds make it 20 high and 30 wide.
    Handle picture = TbxOpenPicture(&bounds);
    TbxPaintOval(&bounds);
    TbxClosePicture();
    TbxZeroScrap();
    {
        // The lock keeps the picture's bytes from moving while a bare pointer to them is in use;
        // it ends before the handle is disposed of.
        HandleLock lock(picture);
        TbxPutScrap(TbxGetHandleSize(picture), MakeFourCharCode("PICT"), TbxDeref(picture));
    }
    TbxPutScrap(8, MakeFourCharCode("TEXT"), text);
    TbxDisposeHandle(picture);
    // With nothing selected the paste adds an element instead of replacing the text, so the count
    // goes to 2.
    DeselectAllElements();
    EventQueueSetKey(win32::VK_CONTROL, true);
    Send(5, {}, 'v');
    EventQueueSetKey(win32::VK_CONTROL, false);
    ASSERT_EQ(LabelDocumentPtr()->elementCount, 2);
    EXPECT_EQ(LabelElementsPtr()[2].kind, kLabelPicture);
    ASSERT_TRUE(LabelElementsPtr()[2].picture);
    Rect frame{};
    TbxGetPictureFrame(LabelElementsPtr()[2].picture, &frame);
    // The width recorded above survives the trip through the scrap, though the original handle is
    // already disposed of.
    EXPECT_EQ(frame.right - frame.left, 30);
    // Undo brings back the document before the paste.
    Send(30);
    EXPECT_EQ(LabelDocumentPtr()->elementCount, 1);
}

} // namespace
