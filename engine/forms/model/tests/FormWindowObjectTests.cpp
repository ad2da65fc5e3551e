// The objects of a form in use seen through its window: invalidation, moving
// a designated set, the window's size limits, an area redrawn offscreen and
// the forms that subform areas name.
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"

#include "engine/db/TableContext.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/util/Runtime.h"
#include "platform/screen/Regions.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct PStr {
    uint8_t s[256];
    explicit PStr(const std::string& text) {
        s[0] = uint8_t(text.size());
        std::memcpy(s + 1, text.data(), text.size());
    }
};

Handle Named(Handle object, const std::string& name, Rect rect) {
    FormObjectRecord* r = FormObjectOf(object);
    r->name[0] = uint8_t(name.size());
    std::memcpy(r->name + 1, name.data(), name.size());
    r->rect = rect;
    return object;
}

std::vector<int16_t> RectOf(Handle h) {
    const Rect& r = FormObjectOf(h)->rect;
    return {r.top, r.left, r.bottom, r.right};
}

class FormWindowObjects : public FormRuntimeTest {
protected:
    FormState state{};
    Handle form = 0;
    WindowPtr window = nullptr;
    void SetUp() override {
        FormRuntimeTest::SetUp();
        form = NewFormRecord();
        ASSERT_TRUE(SetFormLastPage(form, 2));
        state.pageContainer = form;
        state.currentPage = 1;
    }
    void TearDown() override {
        CurrentFormContext = nullptr;
        if (form) DisposeFormObject(form);
        if (window) {
            ReleasePendingUpdateRegion(window);
            TbxSetPort(nullptr);
            TbxDisposeWindow(window);
        }
        FormRuntimeTest::TearDown();
    }
    void OpenWindow() {
        Rect bounds{100, 100, 300, 400};
        window = TbxNewWindow(nullptr, &bounds, PStr("Form").s, true, 0, InFrontOfAll(), false, 0);
        ASSERT_NE(window, nullptr);
        TbxSetPort(window);
        state.window = window;
        state.contentRect = window->portRect;
    }
    bool Invalid(int16_t h, int16_t v) {
        Handle region = GetWindowUpdateRegion(window);
        return region && TbxPtInRgn(Point{v, h}, region);
    }
};

// Objects named "Box" on page 0, page 1 (the current one) and page 2: each
// moves by the offsets (10 across, 5 down, right and bottom grown by 20 and
// 10 more) or is placed with the star; those of the page shown are
// invalidated where they were and where they are, the other page's not. A
// parked (hidden) object keeps its distance from its place.
TEST_F(FormWindowObjects, DesignatedObjectsMoveAndInvalidateTheirOldAndNewPlaces) {
    struct Case {
        bool place;
        Rect rect;
        std::vector<int16_t> moved; // of an object at {20, 20, 40, 60}
    } cases[] = {
        {false, {5, 10, 10, 20}, {25, 30, 55, 90}},
        {false, {-5, -10, 0, 0}, {15, 10, 35, 50}},
        {true, {5, 10, 50, 100}, {5, 10, 50, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place ? "placed" : "moved");
        OpenWindow();
        Handle shared = Named(NewShapeObjectRecord(), "Box", {20, 20, 40, 60});
        Handle shown = Named(NewShapeObjectRecord(), "Box", {20, 20, 40, 60});
        Handle other = Named(NewShapeObjectRecord(), "Box", {120, 220, 140, 260});
        Handle parked = Named(NewShapeObjectRecord(), "Box", {20, int16_t(20 - 10000), 40, int16_t(60 - 10000)});
        Handle stranger = Named(NewShapeObjectRecord(), "Label", {60, 60, 70, 70});
        FormObjectOf(parked)->hidden = 1;
        AppendFormObject(form, 0, shared);
        AppendFormObject(form, 1, shown);
        AppendFormObject(form, 1, parked);
        AppendFormObject(form, 1, stranger);
        AppendFormObject(form, 2, other);
        const PStr boxName("Box");
        FormObjectSelection selection{nullptr, boxName.s, 0};
        InvalidateSelectedFormObjects(&state, selection, &c.rect, c.place);
        EXPECT_EQ(RectOf(shared), c.moved);
        EXPECT_EQ(RectOf(shown), c.moved);
        std::vector<int16_t> parkedAt = c.moved;
        parkedAt[1] = int16_t(parkedAt[1] - 10000);
        parkedAt[3] = int16_t(parkedAt[3] - 10000);
        EXPECT_EQ(RectOf(parked), parkedAt);
        EXPECT_EQ(RectOf(stranger), (std::vector<int16_t>{60, 60, 70, 70}));
        EXPECT_NE(RectOf(other), (std::vector<int16_t>{120, 220, 140, 260})) << "every page's objects move";
        EXPECT_TRUE(Invalid(21, 21)) << "the old place";
        EXPECT_TRUE(Invalid(int16_t(c.moved[1] + 1), int16_t(c.moved[0] + 1))) << "the new place";
        EXPECT_FALSE(Invalid(221, 121)) << "another page's object";
        EXPECT_FALSE(Invalid(65, 65)) << "an object not designated";
        DisposeFormObject(form);
        form = NewFormRecord();
        ASSERT_TRUE(SetFormLastPage(form, 2));
        state.pageContainer = form;
        ReleasePendingUpdateRegion(window);
        TbxDisposeWindow(window);
        window = nullptr;
    }
}

// The window's scroll offsets move the invalidated rectangle; a list window
// is invalidated whole; a process that serves the web invalidates nothing.
TEST_F(FormWindowObjects, InvalidationFollowsTheScrollAndSkipsTheWeb) {
    OpenWindow();
    Handle box = Named(NewShapeObjectRecord(), "Box", {50, 50, 60, 60});
    AppendFormObject(form, 1, box);
    state.horizontalOffset = 30;
    state.verticalOffset = 20;
    InvalidateFormObjects(&state, box);
    EXPECT_TRUE(Invalid(25, 35));
    EXPECT_FALSE(Invalid(55, 55));

    ReleasePendingUpdateRegion(window);
    CurrentProcessRecord()->webRequest.IsWebProcess = 1;
    InvalidateFormObjects(&state, box);
    EXPECT_FALSE(Invalid(25, 35)) << "the web sees no window";
    CurrentProcessRecord()->webRequest.IsWebProcess = 0;

    state.listForm = 1;
    const Rect none{0, 0, 0, 0};
    const PStr boxName("Box");
    InvalidateSelectedFormObjects(&state, FormObjectSelection{nullptr, boxName.s, 0}, &none, false);
    EXPECT_TRUE(Invalid(290, 190)) << "the whole list window";

    // Without a window (an engine dialog's form) objects still move.
    state.window = nullptr;
    const Rect by{1, 2, 0, 0};
    InvalidateSelectedFormObjects(&state, FormObjectSelection{nullptr, boxName.s, 0}, &by, false);
    EXPECT_EQ(RectOf(box), (std::vector<int16_t>{51, 52, 61, 62}));
}

// The limits of a form window: the form's own without resizing, a fixed size
// as both limits, and for a resizable form the objects of the edge's band:
// one that stays stops the edge at its right, one that grows keeps a width of
// at least 0, one that moves beyond a splitter stops at the splitter (which
// itself stays put across); the frame is taken off.
TEST_F(FormWindowObjects, SizeLimitsComeFromTheFormAndTheObjectsThatFollowTheEdges) {
    OpenWindow();
    struct Case {
        const char* name;
        uint8_t sizing, fixedWidth;
        uint8_t options; // of the object at {20, 120, 60, 250}
        bool splitter;   // a vertical splitter at 100..104
        int16_t frame;   // scroll bars: the content is this much smaller
        std::vector<int16_t> expected; // min width, max width, min height, max height
    } cases[] = {
        {"no resizing", 0, 0, 0x0, false, 0, {50, 32767, 50, 32767}},
        {"object stays", 1, 0, 0x0, false, 0, {250, 32767, 60, 32767}},
        {"object grows", 1, 0, 0xA, false, 0, {170, 32767, 160, 32767}},
        {"object moves", 1, 0, 0x5, false, 0, {50, 32767, 50, 32767}},
        {"moves to the splitter", 1, 0, 0x1, true, 0, {284, 32767, 200, 32767}},
        {"fixed width", 1, 1, 0x0, false, 0, {200, 200, 60, 32767}},
        {"frame taken off", 1, 0, 0x0, false, 15, {235, 32767, 45, 32767}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle object = Named(NewShapeObjectRecord(), "Box", {20, 120, 60, 250});
        FormObjectOf(object)->resizingOptions = c.options;
        AppendFormObject(form, 1, object);
        if (c.splitter) {
            Handle bar = Named(NewActiveObjectRecord(), "Bar", {0, 100, 200, 104});
            FormObjectAs<ActiveObjectRecord>(bar)->kind = kButtonKind;
            FormObjectAs<ActiveObjectRecord>(bar)->subKind = kSplitterSubKind;
            AppendFormObject(form, 1, bar);
        }
        FormRecord* f = FormObjectAs<FormRecord>(form);
        f->sizing = c.sizing;
        f->fixedWidth = c.fixedWidth;
        f->width = 200;
        f->height = 150;
        f->minWidth = f->minHeight = 50;
        f->maxWidth = f->maxHeight = 32767;
        // The window shows 300 x 200; the content is smaller by the frame.
        state.contentRect = Rect{0, 0, int16_t(200 - c.frame), int16_t(300 - c.frame)};
        int16_t limits[4];
        GetFormWindowSizeLimits(&state, &limits[0], &limits[1], &limits[2], &limits[3]);
        EXPECT_EQ(std::vector<int16_t>(limits, limits + 4), c.expected);
        DisposeFormObject(form);
        form = NewFormRecord();
        ASSERT_TRUE(SetFormLastPage(form, 2));
        state.pageContainer = form;
    }
    // A maximum below the minimum is raised to it.
    state.contentRect = window->portRect;
    Handle wide = Named(NewShapeObjectRecord(), "Wide", {0, 0, 10, 400});
    AppendFormObject(form, 1, wide);
    FormRecord* f = FormObjectAs<FormRecord>(form);
    f->sizing = 1;
    f->minWidth = f->minHeight = 50;
    f->maxWidth = f->maxHeight = 300;
    int16_t minWidth, maxWidth, minHeight, maxHeight;
    GetFormWindowSizeLimits(&state, &minWidth, &maxWidth, &minHeight, &maxHeight);
    EXPECT_EQ(minWidth, 400);
    EXPECT_EQ(maxWidth, 400);
}

// An area of the form in use is drawn through a world of its own and copied
// into the window: what lies in the area is drawn, the rest of the objects
// is not; without a world nothing is drawn. The window's form area and the
// process's drawing rectangle are as before afterwards.
TEST_F(FormWindowObjects, AnAreaIsRedrawnThroughTheOffscreenWorld) {
    OpenWindow();
    const RGBColor white{65535, 65535, 65535};
    TbxRGBBackColor(&white);
    Rect all = window->portRect;
    TbxEraseRect(&all);
    Handle box = Named(NewShapeObjectRecord(), "Box", {10, 10, 100, 100});
    std::memset(FormObjectAs<ShapeObjectRecord>(box)->fillPattern, 0xFF, 8);
    std::memset(FormObjectAs<ShapeObjectRecord>(box)->framePattern, 0xFF, 8);
    FormObjectAs<ShapeObjectRecord>(box)->penWidth = 1;
    FormObjectAs<ShapeObjectRecord>(box)->penHeight = 1;
    AppendFormObject(form, 1, box);
    state.formArea = window->portRect;
    CurrentProcessRecord()->drawingRect = window->portRect;
    CurrentFormContext = &state;
    auto at = [&](int h, int v) { return TbxPortSurface(window)->At(h, v) & 0xFFFFFF; };

    ResetOffscreenDrawing();
    TbxFailAllocationsAbove(1500); // below the area's world (20 x 20 pixels)
    const Rect area{40, 40, 60, 60};
    DrawAreaOffscreen(&area);
    TbxClearAllocationFailures();
    EXPECT_EQ(at(50, 50), 0xFFFFFFu) << "no world, nothing drawn";

    DrawAreaOffscreen(&area);
    EXPECT_NE(at(50, 50), 0xFFFFFFu) << "inside the area";
    EXPECT_EQ(at(30, 30), 0xFFFFFFu) << "the object outside the area";
    EXPECT_EQ(gOffscreen.depth, 0);
    EXPECT_EQ(state.formArea.bottom, window->portRect.bottom);
    EXPECT_EQ(CurrentProcessRecord()->drawingRect.right, window->portRect.right);
    ResetOffscreenDrawing();
}

// Subform areas name their table's list and detail forms: a negative
// reference names the table, a positive one the entry of the table list;
// the last form of a name wins, an empty or unknown name changes nothing.
TEST_F(FormWindowObjects, SubformAreasChooseTheirTablesListAndDetailForms) {
    const std::vector<std::string> names = {"Lines", "Detail", "Lines", "Other"};
    Handle list = TbxNewHandleClear(kFormListHeaderSize + int32_t(names.size()) * kFormListEntrySize);
    int16_t count = int16_t(names.size());
    std::memcpy(TbxDeref(list), &count, 2);
    for (size_t i = 0; i < names.size(); ++i) {
        uint8_t* entry = TbxDeref(list) + kFormListHeaderSize + i * kFormListEntrySize;
        entry[kFormListNameOffset] = uint8_t(names[i].size());
        std::memcpy(entry + kFormListNameOffset + 1, names[i].data(), names[i].size());
    }
    Handle definition = GetTableDefinition(2);
    Handle saved = 0;
    std::memcpy(&saved, TbxDeref(definition) + kDefinitionTFQZHandle, 4);
    std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &list, 4);

    struct Case {
        int16_t reference;
        const char* listName;
        const char* detailName;
        int16_t output, input; // table 2's forms afterwards (starting at 9, 9)
    } cases[] = {
        {-2, "Lines", "Detail", 3, 2},
        {1, "lines", "", 3, 9},
        {-2, "Missing", "Other", 9, 4},
        {2, "Lines", "Detail", 9, 9}, // outside the table list
        {0, "Lines", "Detail", 9, 9},
    };
    const int16_t tableList[] = {2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        TableContext* context = GetTableContext(2);
        ASSERT_NE(context, nullptr);
        context->outputFormNumber = context->inputFormNumber = 9;
        Handle area = NewSubformObjectRecord();
        Handle text = NewTextObjectRecord();
        FormObjectOf(text)->next = area;
        auto* s = FormObjectAs<SubformObjectRecord>(area);
        s->tableReference = c.reference;
        std::memcpy(s->listFormName, PStr(c.listName).s, std::strlen(c.listName) + 1);
        std::memcpy(s->detailFormName, PStr(c.detailName).s, std::strlen(c.detailName) + 1);
        ResolveTableReferenceObjects(tableList, 1, text);
        EXPECT_EQ(context->outputFormNumber, c.output);
        EXPECT_EQ(context->inputFormNumber, c.input);
        DisposeFormObject(text);
    }
    std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &saved, 4);
    TbxDisposeHandle(list);
}

} // namespace
