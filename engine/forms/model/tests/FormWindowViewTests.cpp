// Dragging form objects under the scripted mouse: the travel that starts a
// drag, which of overlapping objects takes the drop, the object method and
// the area that refuse it, rows of a list dropped on themselves, the
// description the target window receives, and the drop highlight styles.
#include "engine/forms/model/FormWindowViews.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "framework/foundation/PluginInterface.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"

#include "engine/forms/model/FormObjectDropTarget.h"
#include "engine/forms/runtime/tests/FormWindowFixture.h"
#include "engine/core/ProcessWindows.h"
#include "engine/lang/interp/tests/TestCode.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "platform/screen/EventQueue.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/BufferStrings.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/DropTarget.h"

#include <gtest/gtest.h>

#include <map>

namespace {

std::map<int16_t, std::vector<std::string>> gMethods;
// Stands in for the loading of method code: the number is looked up in gMethods and the lines
// found there are turned into a list. A number without an entry leaves both the list and the count
// at 0.
void LoadMethod(int16_t number, Handle* list, int16_t* count) {
    *list = 0;
    *count = 0;
    auto found = gMethods.find(number);
    if (found != gMethods.end()) *list = Lines(found->second, count);
}

// The answer the test area gives to event 80, and the events it saw.
uint16_t gAreaAnswer = 0;
std::vector<int16_t> gAreaEvents;
// Records each event code but replies to the drop question alone. The reply travels through
// CurrentFormEvent, since the procedure returns nothing.
void TestArea(const uint8_t*, int32_t*, const uint8_t*, const Rect*, int16_t code) {
    gAreaEvents.push_back(code);
    if (code == kDropQueryEvent) CurrentFormEvent.reply = int16_t(gAreaAnswer);
}

// Each test works with two drag descriptions: the current one, filled when a drag starts, and
// form.drop, the copy the target's window receives. Comparing them tells a drag that never started
// from one that started and was refused.
class FormDrags : public FormWindowTest {
protected:
    void SetUp() override {
        FormWindowTest::SetUp();
        RegisterWindow(window, CurrentProcessRecord()->processNumber, 8);
        // The window now refers to a member of this fixture, so TearDown must put nullptr back
        // before the fixture goes away.
        ExchangeWindowFormContext(window, &form);
        form.contentRect = window->portRect;
        CurrentFormContext = &form;
        CurrentProcessRecord()->noYield = 1;
        SetCompanionResourceHook(&LoadMethod);
        // The methods and area events are globals that outlive a test; without clearing, a method
        // from an earlier test could answer in this one.
        gMethods.clear();
        gAreaAnswer = 0;
        gAreaEvents.clear();
        *CurrentDragDescription() = DragDescription{};
        EventQueueReset();
    }
    void TearDown() override {
        // Both descriptions are released while the window and its form context are still in place;
        // the base fixture is torn down last.
        ClearDrop(&form.drop);
        ClearDrop(CurrentDragDescription());
        SetCompanionResourceHook(nullptr);
        SetEngineAreaProcedure(1, nullptr);
        CurrentProcessRecord()->engineContext = 0;
        CurrentFormContext = nullptr;
        ExchangeWindowFormContext(window, nullptr);
        UnregisterWindow(window);
        EventQueueReset();
        LastError = 0;
        FormWindowTest::TearDown();
    }
    static void ClearDrop(DragDescription* d) { ReleaseDragDescription(d); }
    // A variable object that can be dragged and/or dropped on.
    Handle Droppable(const char* name, Rect rect, bool draggable, bool droppable, uint8_t kind = kEnterableVariableKind) {
        Handle object = AddVariable(kind, name, rect);
        FormObjectAs<ActiveObjectRecord>(object)->dropTarget = new FormObjectDropTarget(draggable, droppable);
        return object;
    }
    // The conversion uses the current port, so the window must be set as the port first, as Drag
    // does before it builds its steps.
    static Point Global(Point local) {
        TbxLocalToGlobal(&local);
        return local;
    }
    // Presses at `from`, moves through `path` and releases at its end (port
    // coordinates), dragging the object; the form state it was dropped on.
    FormState* Drag(Handle object, Point from, std::vector<Point> path) {
        TbxSetPort(window);
        std::vector<PointerStep> steps;
        for (Point p : path) steps.push_back(PointerStep{3, Global(p), true});
        // The last point comes twice, first with the button down and then with it up, so the
        // release happens where the pointer already is. The path must therefore hold at least one
        // point.
        steps.push_back(PointerStep{3, Global(path.back()), false});
        EventQueueReset();
        // The press itself is no step of the script: the mouse is put at the start with the button
        // already down, and the scripted steps take over from there.
        EventQueueSetMouse(Global(from));
        EventQueueSetButton(true);
        EventQueueScriptPointer(steps.data(), int(steps.size()));
        return DragFormObject(object, from, nullptr, kDroppableObjectFlag);
    }
    // Stores a text array of the names in the variable aNames.
    static void StoreNames(std::initializer_list<const char*> names) {
        TypedValue array{};
        NewTextArray(&array);
        for (const char* name : names) {
            // The text is built with its length in front, in 64 bytes, so a name may have at most
            // 63 characters.
            uint8_t text[64] = {uint8_t(std::strlen(name))};
            std::memcpy(text + 1, name, text[0]);
            AppendTextElement(&array, text);
        }
        uint8_t variable[32] = {6, 'a', 'N', 'a', 'm', 'e', 's'};
        StoreVariable(variable, &array);
    }
};

// The travel counts for each axis alone: 4 across and 4 down is about 5.7 pixels in a straight
// line and still starts nothing, while 5 along one axis is enough.
TEST_F(FormDrags, FourPixelsOfTravelNeverStartADragAndFiveDo) {
    Handle source = Droppable("vSource", Rect{200, 20, 230, 120}, true, false);
    Handle target = Droppable("vTarget", Rect{40, 200, 100, 320}, false, true);
    const Point start{215, 60};
    struct Case {
        int16_t dh, dv;
        bool starts;
    };
    for (const Case& c : {Case{4, 4, false}, Case{-4, 4, false}, Case{5, 0, true}, Case{0, -5, true}}) {
        SCOPED_TRACE(testing::Message() << c.dh << "," << c.dv);
        ClearDrop(CurrentDragDescription());
        // 77 is a mark that no started drag leaves behind: recording the source replaces it with
        // -1, so finding it again proves that the drag never began.
        CurrentDragDescription()->sourceRow = 77;
        // A Point holds v before h: with dh 5 and dv 0 the start {215, 60} becomes {215, 65}. All
        // four ends stay inside the source, which takes no drops, so even a started drag returns
        // nullptr.
        const Point moved{int16_t(start.v + c.dv), int16_t(start.h + c.dh)};
        EXPECT_EQ(Drag(source, start, {moved, moved}), nullptr) << "no drop target there";
        const DragDescription& d = *CurrentDragDescription();
        if (c.starts) {
            EXPECT_EQ(d.sourceObject, source);
            EXPECT_EQ(d.sourceRow, -1) << "the whole object";
            EXPECT_EQ(d.targetRow, -1);
            EXPECT_EQ(d.dragValue, kDroppableObjectFlag);
            EXPECT_EQ(d.sourceFormState, &form);
            EXPECT_EQ(d.sourceReference.kind, 1);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.sourceReference.name + 1), 7), "vSource");
            EXPECT_NE(d.sourceKinds, 0u);
        } else {
            EXPECT_EQ(d.sourceRow, 77) << "the source was never recorded";
        }
    }
    // Released over the target: the window's form state gets the copy.
    ClearDrop(CurrentDragDescription());
    // The path first crosses {100, 120}, left of the target, and ends at {70, 250}, inside its
    // 40..100 by 200..320.
    EXPECT_EQ(Drag(source, start, {Point{100, 120}, Point{70, 250}}), &form);
    EXPECT_EQ(form.drop.delivered, 1);
    EXPECT_EQ(form.drop.targetObject, target);
    EXPECT_EQ(form.drop.sourceObject, source);
    EXPECT_EQ(form.drop.targetReference.kind, 1);
    EXPECT_EQ(form.drop.targetProcess, CurrentProcessRecord()->processNumber);
    EXPECT_EQ(form.drop.mousePoint.h, Global(Point{70, 250}).h);
    EXPECT_EQ(form.drop.mousePoint.v, Global(Point{70, 250}).v);
}

TEST_F(FormDrags, TheLaterOfOverlappingTargetsDecidesEvenWhenItRefuses) {
    Handle source = Droppable("vSource", Rect{200, 20, 230, 120}, true, false);
    Handle first = Droppable("vFirst", Rect{40, 150, 120, 300}, false, true);
    Handle second = Droppable("vSecond", Rect{80, 200, 160, 380}, false, true);
    // At v 100, h 250 both rectangles apply (40..120 by 150..300 and 80..160 by 200..380); at v 50
    // the second has not begun. The paths below first pass {150, 150}, which is in neither.
    const Point overlap{100, 250}, firstOnly{50, 160};
    const Point start{215, 60};
    EXPECT_EQ(Drag(source, start, {Point{150, 150}, overlap}), &form);
    EXPECT_EQ(form.drop.targetObject, second);
    // The delivery just checked has to be released, or the 0 expected after the refused drag would
    // be compared with an old 1.
    ClearDrop(&form.drop);
    // The second object's method answers 1 to event 21: it refuses.
    gMethods[7] = {"$0:=1"};
    // 7 is the key under which LoadMethod finds the lines set above.
    FormObjectAs<ActiveObjectRecord>(second)->methodNumber = 7;
    SetMask(second, {21});
    EXPECT_EQ(Drag(source, start, {Point{150, 150}, overlap}), nullptr);
    EXPECT_EQ(form.drop.delivered, 0) << "the first would accept, but the later decides";
    // The refusal holds for the second object's own area only; where the first lies alone, it
    // still takes the drop.
    EXPECT_EQ(Drag(source, start, {Point{150, 150}, firstOnly}), &form);
    EXPECT_EQ(form.drop.targetObject, first);
    ClearDrop(&form.drop);
    // Without event 21 in its mask the method is not asked.
    SetMask(second, {});
    EXPECT_EQ(Drag(source, start, {Point{150, 150}, overlap}), &form);
    EXPECT_EQ(form.drop.targetObject, second);
    ClearDrop(&form.drop);
    // A method answering 0 accepts.
    gMethods[7] = {"$0:=0"};
    // The event goes back into the mask so that the method is asked again; with the empty mask the
    // drop would be accepted whatever it answers.
    SetMask(second, {21});
    EXPECT_EQ(Drag(source, start, {Point{150, 150}, overlap}), &form);
    EXPECT_EQ(form.drop.targetObject, second);
}

TEST_F(FormDrags, ADropOnTheRowItCameFromIsNotDelivered) {
    Handle list = Droppable("aNames", Rect{40, 20, 240, 220}, true, true, kScrollableAreaKind);
    StoreNames({"Ann", "Bob", "Cy", "Di", "Ed"});
    FontInfo info{};
    TbxTextFont(0);
    TbxTextSize(12);
    TbxTextFace(0);
    TbxGetFontInfo(&info);
    // The rows are expected to be one line of this font high, starting at the list's top of 40.
    // Row n has its middle at 40 + (n - 1) * line + line / 2: for a line of 16 that is 48 for row
    // 1 and 80 for row 3.
    const int16_t line = int16_t(info.ascent + info.descent + info.leading);
    const Point row1{int16_t(40 + line / 2), 60}, row1Right{int16_t(40 + line / 2), 120};
    const Point row3{int16_t(40 + 2 * line + line / 2), 60};
    // Moving from h 60 to 120 is far enough to start a drag without leaving row 1, so the nullptr
    // comes from the row rule and not from too little travel. The source row checked below
    // confirms that it started.
    EXPECT_EQ(Drag(list, row1, {row1Right, row1Right}), nullptr) << "same row of the same list";
    EXPECT_EQ(form.drop.delivered, 0);
    EXPECT_EQ(CurrentDragDescription()->sourceRow, 1);
    EXPECT_EQ(Drag(list, row1, {row1Right, row3}), &form);
    EXPECT_EQ(form.drop.delivered, 1);
    EXPECT_EQ(form.drop.sourceRow, 1);
    EXPECT_EQ(form.drop.targetRow, 3);
    EXPECT_EQ(form.drop.targetObject, list);
}

TEST_F(FormDrags, AnAreaAnswersTheDropQuestion) {
    Handle source = Droppable("vSource", Rect{200, 20, 230, 120}, true, false);
    Handle area = Droppable("area", Rect{40, 150, 140, 350}, false, true, kPluginAreaKind);
    // Five bytes are the length byte and the four letters; the literal's closing zero is left out.
    std::memcpy(FormObjectAs<ActiveObjectRecord>(area)->title, "\004area", 5);
    StoreLong("area#", 1);
    // The procedure and the process's engineContext are both taken back in TearDown, so TestArea
    // does not answer for areas of later tests.
    SetEngineAreaProcedure(1, &TestArea);
    CurrentProcessRecord()->engineContext = 1;
    const struct {
        uint16_t answer;
        bool accepted;
    } cases[] = {{kAreaAnswerNo, false}, {kAreaAnswerYes, true}, {0, true}, {1, false}};
    // Besides the two named answers, 0 accepts and a plain 1 refuses, the same sense as the $0 of
    // an object method.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        gAreaAnswer = c.answer;
        gAreaEvents.clear();
        ClearDrop(&form.drop);
        FormState* dropped = Drag(source, Point{215, 60}, {Point{150, 150}, Point{90, 250}});
        EXPECT_EQ(dropped != nullptr, c.accepted);
        EXPECT_EQ(form.drop.delivered, c.accepted ? 1 : 0);
        // This has to stop the test when it fails, because front() on an empty vector is
        // undefined.
        ASSERT_FALSE(gAreaEvents.empty());
        EXPECT_EQ(gAreaEvents.front(), kDropQueryEvent);
    }
}

TEST_F(FormDrags, HighlightStylesFramePaintOrBoth) {
    Handle list = Droppable("aNames", Rect{40, 40, 240, 240}, false, true, kScrollableAreaKind);
    StoreNames({"Ann", "Bob", "Cy"});
    // The view is driven directly, without a drag, so the pixels that change between two snapshots
    // come from the highlight alone.
    FormObjectView view(window, list);
    struct Case {
        int16_t style;
        bool framed, painted;
    };
    // The style is the open database's properties byte 73.
    Handle properties = TbxNewHandleClear(kPropertiesHeaderSize);
    const Handle keptProperties = gStructure.properties;
    const int16_t keptOpen = gDatabase.databaseOpened;
    gStructure.properties = properties;
    for (const Case& c : {Case{0, true, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true},
                          Case{-1, true, false}}) {
        SCOPED_TRACE(c.style);
        // -1: style 2 in the properties of a database that is not open.
        TbxDeref(properties)[73] = uint8_t(c.style < 0 ? 2 : c.style);
        // Case -1 stores style 2 but closes the database, and expects the frame of style 0: the
        // stored byte counts only while a database is open.
        gDatabase.databaseOpened = c.style >= 0;
        TbxSetPort(window);
        Rect whole = window->portRect;
        TbxEraseRect(&whole);
        const std::vector<uint32_t> before = Snapshot();
        RectShape highlight;
        // The point is counted from the object's corner: 30 across and 5 down from {40, 40} falls
        // in row 1.
        view.TrackDrop(nullptr, 0, &highlight, 30, 5, 0);
        EXPECT_EQ(view.targetRow, 1);
        const std::vector<uint32_t> after = Snapshot();
        auto changed = [&](int h, int v) {
            const size_t at = size_t(v) * size_t(Pixels().width) + size_t(h);
            return before[at] != after[at];
        };
        // The object's frame, 3 pixels out; the inside of row 1.
        bool frame = false, paint = false;
        // The frame is looked for above the object's top of 40, at v 37 and 38, where painting a
        // row does not reach.
        for (int h = 37; h < 240; ++h) frame |= changed(h, 37) || changed(h, 38);
        // The paint is looked for at v 44, inside row 1, and from h 50 to 199, clear of the frame
        // at the sides.
        for (int h = 50; h < 200; ++h) paint |= changed(h, 44);
        EXPECT_EQ(frame, c.framed);
        EXPECT_EQ(paint, c.painted);
        // Drawing it again takes it away.
        view.TrackDrop(nullptr, 0, &highlight, 30, 5, 1);
        // The whole picture is compared, so a single pixel left anywhere by the removal fails the
        // test.
        EXPECT_EQ(Snapshot(), before);
    }
    // The globals get their old values before the handle is disposed of, so gStructure never
    // refers to a freed one. The checks above are all EXPECTs, which let the test run on to this
    // point after a failure.
    gStructure.properties = keptProperties;
    gDatabase.databaseOpened = keptOpen;
    TbxDisposeHandle(properties);
}

} // namespace

namespace {

// A plug-in's external window as far as it goes without the plug-in: the
// view covers the window and, with nobody answering the drop question,
// takes a drag that offers something and highlights the whole window.
TEST_F(FormDrags, AnExternalAreaCoversItsWindowWhileNoPluginAnswers) {
    TbxSetPort(window);
    ExternalAreaView view(window, 7);
    EXPECT_EQ(view.GetAreaData(), 7);
    EXPECT_EQ(view.locationH, 0);
    EXPECT_EQ(view.locationV, 0);
    EXPECT_EQ(view.width, window->portRect.right - window->portRect.left);
    EXPECT_EQ(view.height, window->portRect.bottom - window->portRect.top);
    // The view is expected to give the form context of the process that owns the window.
    EXPECT_EQ(view.GetFormContext(), GetProcessFormContext(GetWindowProcess(window)));

    EXPECT_FALSE(view.AcceptsDrop(nullptr, 0, 10, 10)) << "nothing offered";
    DropTarget drag;
    UnicodeString40 text("TEXT");
    ASSERT_TRUE(drag.AddKind(true, false, &text));
    EXPECT_TRUE(view.AcceptsDrop(&drag, 0, 10, 10)) << "a silent plug-in takes what is offered";
    EXPECT_EQ(view.pluginHighlights, 0) << "and leaves the highlight to the engine";

    RectShape highlight;
    // A row is planted first, so that the -1 below shows that TrackDrop reset it.
    view.targetRow = 3;
    view.TrackDrop(&drag, 0, &highlight, 10, 10, 0);
    EXPECT_EQ(highlight.width, view.width);
    EXPECT_EQ(highlight.height, view.height);
    EXPECT_EQ(view.targetRow, -1) << "an external window has no rows";
    RectShape untouched;
    // The last argument of 1 asks for removal, as in the highlight test above; the fresh shape
    // must come back as empty as it went in.
    view.TrackDrop(&drag, 0, &untouched, 10, 10, 1);
    EXPECT_TRUE(untouched.IsEmpty()) << "removing the highlight reports nothing";
}

} // namespace
