// The parts of forms as HTML that work on object records alone: which
// objects appear, the reading order, the list areas of a list form and the
// web number series.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/plugins/tests/TestRoutinePlugin.h"
#include "engine/util/Runtime.h"
#include "engine/web/HtmlForms.h"
#include "engine/web/HtmlFormsInternal.h"
#include "engine/web/tests/WebFixture.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

namespace {

// Builds a lone record for the table and layout tests. A type that is not active, field or text
// gets a shape record, so lines and rectangles share one constructor and are told apart by the
// type written afterwards. The rect is given as top, left, bottom, right. The kind is stored for
// active objects alone, as the other records are not viewed as ActiveObjectRecord here. The caller
// must dispose of the result.
Handle Object(uint8_t type, Rect r, uint8_t kind = 0) {
    Handle o = type == kActiveObjectType ? NewActiveObjectRecord()
               : type == kFieldObjectType ? NewFieldObjectRecord()
               : type == kTextObjectType  ? NewTextObjectRecord()
                                          : NewShapeObjectRecord();
    FormObjectOf(o)->type = type;
    FormObjectOf(o)->rect = r;
    if (type == kActiveObjectType) FormObjectAs<ActiveObjectRecord>(o)->kind = kind;
    return o;
}

// Links the records through next in the order given and answers the first, or 0 for an empty
// vector. The bound is written as i + 1 < size because size() - 1 would wrap around for an empty
// vector.
Handle Chain(const std::vector<Handle>& objects) {
    for (size_t i = 0; i + 1 < objects.size(); ++i) FormObjectOf(objects[i])->next = objects[i + 1];
    return objects.empty() ? 0 : objects[0];
}

// A form list of one entry with its header, detail and break markers and
// its footer's bottom.
Handle FormList(int16_t header, int16_t detail, int16_t breakMarker, int16_t footer) {
    // The cleared handle makes every byte not written below read as zero. The fields are copied in
    // at byte offsets, so the entry needs no particular alignment.
    Handle list = TbxNewHandleClear(kFormListHeaderSize + kFormListEntrySize);
    const int16_t head[3] = {1, 0, 1};
    std::memcpy(TbxDeref(list), head, 6);
    uint8_t* entry = TbxDeref(list) + kFormListHeaderSize;
    const int16_t id = 1;
    std::memcpy(entry + kFormListIdOffset, &id, 2);
    std::memcpy(entry + kFormListHeaderMarkerOffset, &header, 2);
    std::memcpy(entry + kFormListDetailMarkerOffset, &detail, 2);
    std::memcpy(entry + kFormListBreakMarkerOffset, &breakMarker, 2);
    std::memcpy(entry + kFormListFooterBottomOffset, &footer, 2);
    return list;
}

int16_t LastPage(Handle record) { return FormObjectAs<FormRecord>(record)->lastPage; }
// The first object of a page is the container itself, and its rect gives the bounds of the area.
Rect ContainerRect(Handle record, int16_t page) {
    return FormObjectOf(FormObjectAs<FormRecord>(record)->pages[page].first)->rect;
}
// Starts behind the container, so a page holding nothing but its container gives an empty vector.
// The page must have a first object, since its next is read unchecked.
std::vector<Handle> PageObjects(Handle record, int16_t page) {
    std::vector<Handle> objects;
    for (Handle o = FormObjectOf(FormObjectAs<FormRecord>(record)->pages[page].first)->next; o;
         o = FormObjectOf(o)->next)
        objects.push_back(o);
    return objects;
}

using HtmlFormTest = WebTest;

// Neighbouring rows mostly differ in one input, which shows what decides. Without a context,
// fields and buttons vanish while text and variables stay. A rectangle needs level 3 and still
// does not appear in a list form. At level 2 a line in a box 1 high appears, but one crossing a
// box of 40 by 100 does not.
TEST_F(HtmlFormTest, WhichObjectsAppear) {
    const struct {
        uint8_t type;
        Rect rect;
        uint8_t kind;
        bool hidden;
        int32_t level;
        bool listForm, contextless, shown;
    } cases[] = {
        {kFieldObjectType, {0, 0, 20, 100}, 0, false, 2, false, false, true},
        {kFieldObjectType, {0, 0, 20, 100}, 0, true, 2, false, false, false},
        {kFieldObjectType, {0, 0, 20, 100}, 0, false, 2, false, true, false},
        {kTextObjectType, {0, 0, 20, 100}, 0, false, 2, false, true, true},
        {kRectObjectType, {0, 0, 20, 100}, 0, false, 2, false, false, false},
        {kRectObjectType, {0, 0, 20, 100}, 0, false, 3, false, false, true},
        {kRectObjectType, {0, 0, 20, 100}, 0, false, 3, true, false, false},
        {kLineObjectType, {10, 0, 11, 100}, 0, false, 2, false, false, true},
        {kLineObjectType, {0, 0, 40, 100}, 0, false, 2, false, false, false},
        {kActiveObjectType, {0, 0, 20, 100}, kButtonKind, false, 2, false, false, true},
        {kActiveObjectType, {0, 0, 20, 100}, kTabControlKind, false, 2, false, false, true},
        {kActiveObjectType, {0, 0, 20, 100}, kThermometerKind, false, 2, false, false, false},
        {kActiveObjectType, {0, 0, 20, 100}, kVariableKind, false, 2, false, true, true},
        {kActiveObjectType, {0, 0, 20, 100}, kButtonKind, false, 2, false, true, false},
    };
    for (const auto& c : cases) {
        Handle o = Object(c.type, c.rect, c.kind);
        FormObjectOf(o)->hidden = c.hidden;
        EXPECT_EQ(IsFormObjectRenderedInHtml(o, c.level, c.listForm, c.contextless), c.shown)
            << int(c.type) << " kind " << int(c.kind) << " level " << c.level;
        DisposeFormObject(o);
    }
}

// The object at top 11 comes before the one at top 10: tops this close count as one row, and there
// left 5 beats left 200. The object at top 50 belongs to a later row, so its small left does not
// help it.
TEST_F(HtmlFormTest, ObjectsReadTopToBottomThenLeftToRight) {
    Handle a = Object(kTextObjectType, {50, 10, 60, 20});
    Handle b = Object(kTextObjectType, {10, 200, 20, 220});
    Handle c = Object(kTextObjectType, {11, 5, 20, 20});
    Handle head = Chain({a, b, c});
    // The head goes in by address because sorting may put another object first, as it does here.
    // From then on the chain must be walked and disposed of from the new head.
    SortFormObjectsByPosition(&head);
    EXPECT_EQ(head, c);
    EXPECT_EQ(FormObjectOf(c)->next, b);
    EXPECT_EQ(FormObjectOf(b)->next, a);
    DisposeFormObject(head);
}

TEST_F(HtmlFormTest, ListAreasComeFromContainersAndMarkers) {
    // Header above 30, rows from 30 to 60, the footer from 80 to 120.
    Handle headerBox = Object(kRectObjectType, {0, 0, 30, 300});
    Handle rowBox = Object(kRectObjectType, {30, 0, 60, 300});
    Handle nearEdge = Object(kLineObjectType, {30, 2, 60, 3});
    Handle split = Object(kLineObjectType, {30, 150, 60, 151});
    Handle title = Object(kTextObjectType, {5, 160, 20, 200});
    Handle left = Object(kFieldObjectType, {35, 10, 50, 100});
    Handle right = Object(kFieldObjectType, {35, 170, 50, 250});
    Handle footerText = Object(kTextObjectType, {90, 10, 100, 100});
    Handle objects = Chain({headerBox, rowBox, nearEdge, split, title, left, right, footerText});
    // The four values are the header, detail and break markers and the footer's bottom, matching
    // the boxes above. The gap from 60 to 80 lies between the rows and the footer and holds no
    // object.
    Handle list = FormList(30, 60, 80, 120);
    Handle header = 0;
    // The row and footer areas come back as the result and the header areas through the last
    // argument. Both are disposed of separately from the source chain below, so the split must
    // leave that chain usable and put no source record into its results.
    Handle rows = SplitListFormAreas(objects, list, 1, &header);
    // These two must stop the test, since the checks that follow read through both handles.
    ASSERT_NE(rows, 0u);
    ASSERT_NE(header, 0u);
    // The line 2 pixels from the edge splits nothing; the one at 150 splits
    // both containers.
    ASSERT_EQ(LastPage(rows), 3);
    EXPECT_EQ(ContainerRect(rows, 2).right, 150);
    EXPECT_EQ(ContainerRect(rows, 3).left, 150);
    ASSERT_EQ(LastPage(header), 3);
    EXPECT_EQ(ContainerRect(header, 2).bottom, 30) << "a header container ends at the header marker";
    // Objects go to their container with coordinates relative to it.
    ASSERT_EQ(PageObjects(rows, 2).size(), 1u);
    // The field's top of 35 less the container's top of 30 gives 5.
    EXPECT_EQ(FormObjectOf(PageObjects(rows, 2)[0])->rect.top, 5);
    ASSERT_EQ(PageObjects(rows, 3).size(), 1u);
    // The right field starts at 170 and its container at 150, which leaves 20. The title in the
    // header goes from 160 to 10 in the same way.
    EXPECT_EQ(FormObjectOf(PageObjects(rows, 3)[0])->rect.left, 20);
    ASSERT_EQ(PageObjects(header, 3).size(), 1u);
    EXPECT_EQ(FormObjectOf(PageObjects(header, 3)[0])->rect.left, 10);
    // The footer is moved up by the break marker and, without a button of
    // its own, gets the done button.
    const std::vector<Handle> footer = PageObjects(rows, 1);
    ASSERT_EQ(footer.size(), 2u);
    // A set, so the check does not depend on where in the chain the added button is put.
    std::set<std::string> names;
    for (Handle o : footer) {
        if (FormObjectOf(o)->type == kTextObjectType) {
            // 90 less the break marker of 80.
            EXPECT_EQ(FormObjectOf(o)->rect.top, 10);
        }
        if (FormObjectOf(o)->type == kActiveObjectType) {
            const auto* active = FormObjectAs<ActiveObjectRecord>(o);
            // The name is a length byte followed by its characters, with no terminator to rely on.
            names.insert(std::string(reinterpret_cast<const char*>(active->variableName + 1), active->variableName[0]));
        }
    }
    EXPECT_EQ(names, std::set<std::string>{"zzzdone"});
    DisposeFormObject(rows);
    DisposeFormObject(header);
    DisposeFormObject(objects);
    TbxDisposeHandle(list);

    // A footer with a button keeps it alone.
    Handle button = Object(kActiveObjectType, {90, 10, 110, 60}, kButtonKind);
    list = FormList(30, 60, 80, 120);
    // A caller with no use for the header areas passes null. The button's top of 90 lies in the
    // footer between 80 and 120, so one object on page 1 means that no done button was added
    // beside it.
    rows = SplitListFormAreas(button, list, 1, nullptr);
    EXPECT_EQ(PageObjects(rows, 1).size(), 1u);
    DisposeFormObject(rows);
    DisposeFormObject(button);
    TbxDisposeHandle(list);
}

// The plug-in area of the page tests: its answer to the appearance event
// and the events it saw.
int16_t gAreaAnswer = 0;
// Holds the event codes in order of arrival. It is a global, like its neighbours, because the
// routine gets no pointer to the test's own data; each case must reset it.
std::vector<int16_t> gAreaEvents;
// The address handed back with event 130, or 0 if none came.
intptr_t gAreaFreed = 0;
const char kAreaText[] = "<B>area</B>";

// Stands in for a plug-in. Event 128 asks for the appearance, and the text's address and length
// are filled in whatever the reply is, so a test can see that replies other than 1 ignore them.
// Event 130 returns the text, which is static here and is only noted.
void AreaRoutine(int16_t*, int16_t, void** blocks, int16_t, void*) {
    auto* event = static_cast<AreaEventRecord*>(blocks[0]);
    gAreaEvents.push_back(event->eventCode);
    if (event->eventCode == 128) {
        event->reply = gAreaAnswer;
        event->firstValue = reinterpret_cast<intptr_t>(kAreaText);
        // The length leaves out the terminating NUL, giving 11 bytes.
        event->secondValue = int32_t(sizeof kAreaText - 1);
    } else if (event->eventCode == 130) {
        gAreaFreed = event->firstValue;
    }
}

TEST_F(HtmlFormTest, PluginAreasAppearAsTheyAnswer) {
    UseProcess();
    // The stopped clock fixes the 1234 that appears in the expected image and map URLs.
    ClockUseManual(1234);
    InstallTestRoutines({TestRoutineEntry(reinterpret_cast<const uint8_t*>("\004Area"), {0, 0, 0, 0}, 0)},
                        AreaRoutine);
    Handle area = Object(kActiveObjectType, {10, 10, 60, 110}, kPluginAreaKind);
    auto* active = FormObjectAs<ActiveObjectRecord>(area);
    // The title holds the name the routine was installed under. Both copies include the length
    // byte, hence 5 bytes for four characters and 6 for five.
    std::memcpy(active->title, "\004Area", 5);
    std::memcpy(active->variableName, "\005vArea", 6);
    HtmlContext html;
    // Context 7 and page 3 give the ##7.3 of the absolute links, escaped as %23%237.3.
    html.contextNumber = 7;
    html.pageCounter = 3;
    const Rect line{10, 10, 60, 110};
    // Answer 0 draws nothing, 1 inserts the area's own HTML, 2 gives an image and 3 wraps that
    // image in a link to a server-side map. A relative link drops the leading slash and the
    // context number and keeps only the page.
    const struct {
        int16_t answer;
        bool relative;
        std::string html;
        std::vector<int16_t> events;
    } cases[] = {
        {0, false, "", {128}},
        {1, false, "<B>area</B>", {128, 130}},
        {2, false, "<IMG Src=\"/QZimg/QZVar.vArea/1234/%23%237.3\"  Align=\"top\">", {128}},
        {3, false, "<A HREF=\"/QZmap/QZVar.vArea/1234/%23%237.3/\"><IMG ISMAP Src=\"/QZimg/QZVar.vArea/1234/%23%237.3\"  Align=\"top\"></A>",
         {128}},
        {3, true, "<A HREF=\"QZmap/QZVar.vArea/1234/3/\"><IMG ISMAP Src=\"QZimg/QZVar.vArea/1234/3\"  Align=\"top\"></A>", {128}},
    };
    // One area serves all cases, so the answer and both records of what happened are set anew each
    // time. Only answer 1 takes the text, and only then does event 130 follow.
    for (const auto& c : cases) {
        gAreaAnswer = c.answer;
        gAreaEvents.clear();
        gAreaFreed = 0;
        html.relativeLinks = c.relative;
        EXPECT_EQ(ObjectHtml(html, area, line), c.html) << "answer " << c.answer;
        EXPECT_EQ(gAreaEvents, c.events) << "answer " << c.answer;
        if (c.answer == 1) {
            EXPECT_EQ(gAreaFreed, reinterpret_cast<intptr_t>(kAreaText)) << "the text goes back to be freed";
        }
    }
    EXPECT_EQ(CurrentFormEvent.eventCode, 0) << "the form's own event is back";
    DisposeFormObject(area);
    // The routines and the clock are shared by the whole process and would leak into later tests.
    // The checks above are expectations that do not return early, so this is reached even after a
    // mismatch.
    RemoveTestRoutines();
    ClockUseReal();
}

TEST_F(HtmlFormTest, WebNumbersArePositiveAndFollowEachOther) {
    // The start is taken as it comes, since earlier use may have advanced the series; only the
    // sign and the step of one are fixed.
    const int32_t first = NextWebContextNumber();
    EXPECT_GT(first, 0);
    for (int i = 1; i < 100; ++i) {
        const int32_t next = NextWebContextNumber();
        EXPECT_GT(next, 0);
        EXPECT_EQ(next, first + i);
    }
}

}  // namespace
