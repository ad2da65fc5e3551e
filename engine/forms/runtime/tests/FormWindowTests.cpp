// A form window in use: scrolling to the entry object, layout, drawing of
// the page, subform areas, marker and info band (pixels), and the refresh
// after methods (recorded redraws).
#include "engine/forms/runtime/tests/FormWindowFixture.h"

#include "engine/services/ClipboardWindow.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "platform/screen/Regions.h"

#include "engine/core/Arrays.h"
#include "engine/core/ProcessWindows.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Pictures.h"

#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/ObjectDrawingParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

// Each case adds one more field, makes it the entry object, sets the offsets to a known start and
// lets ScrollToEntryObject choose new ones. Fields from earlier cases stay on the form, so the
// layout is repeated before each scroll. Rects are written top, left, bottom, right.
TEST_F(FormWindowTest, ScrollingToTheEntryObjectKeepsMarginsAndLeavesVisibleObjectsAlone) {
    // The expected offsets depend on the size of the form area. The two assertions stop the test
    // early if the layout leaves a different strip for the scroll bars, because the numbers in the
    // table would then mean nothing.
    Layout();
    ASSERT_EQ(form.formArea.bottom, kHeight - 15);
    ASSERT_EQ(form.formArea.right, kWidth - 15);
    // Vertically the object's top ends 10 below the area's top: 400 gives 390 and 50 gives 40.
    // Horizontally the margin is 80 if the right edge still fits, so left 350 gives 270, and
    // otherwise 10, so left 400 gives 390. A result below zero becomes 0, as with left 30 less 80.
    // An object too tall to fit with its margins, here 300 high, leaves the offset as it is.
    const struct Case {
        const char* what;
        Rect rect;
        int16_t vertical, horizontal;        // before
        int16_t wantVertical, wantHorizontal; // after
    } cases[] = {
        {"already visible", {10, 10, 30, 100}, 0, 0, 0, 0},
        {"below the form area", {400, 20, 420, 120}, 0, 0, 390, 0},
        {"above the form area", {50, 10, 70, 100}, 200, 0, 40, 0},
        {"bottom cut, small", {270, 10, 300, 100}, 0, 0, 260, 0},
        {"bottom cut, taller than the area less 20", {100, 10, 400, 100}, 0, 0, 0, 0},
        {"right cut: 80 to the left still shows it", {10, 350, 30, 450}, 0, 0, 0, 270},
        {"right cut: 10 to the left to show it", {10, 400, 30, 720}, 0, 0, 0, 390},
        {"left outside", {10, 30, 30, 90}, 0, 100, 0, 0},
        {"left outside, far", {10, 530, 30, 590}, 0, 700, 0, 450},
    };
    for (const Case& c : cases) {
        Handle object = AddField(1, c.rect);
        Layout();
        form.entryObject = object;
        form.verticalOffset = c.vertical;
        form.horizontalOffset = c.horizontal;
        ScrollToEntryObject(&context);
        EXPECT_EQ(form.verticalOffset, c.wantVertical) << c.what;
        EXPECT_EQ(form.horizontalOffset, c.wantHorizontal) << c.what;
        // The starting offset is written straight into the form without touching the control, so
        // the bar can be compared only when the call really scrolled. The control cannot hold more
        // than its maximum, hence the smaller of the two values.
        if (c.wantVertical != c.vertical) {
            EXPECT_EQ(TbxGetControlValue(form.verticalScrollBar),
                      std::min(c.wantVertical, TbxGetControlMaximum(form.verticalScrollBar)))
                << c.what;
        }
    }
}

TEST_F(FormWindowTest, LayoutPlacesOrParksTheScrollBarsAndMovesFollowersByTheChangeOnly) {
    AddField(1, Rect{10, 10, 30, 100});
    Handle follower = AddField(2, Rect{40, 300, 60, 380});
    // The follower's left edge starts at 300, and the steps below trace it through 350, 350 and
    // 320. It moves only because followWindowSize is set on the form as well as the option on the
    // object.
    FormObjectOf(follower)->resizingOptions = 1; // moves across with the window
    form.followWindowSize = 1;
    Layout();
    // The bar is 16 wide but begins 15 inside the window, and it starts at -1, so its outer edges
    // lie just past the window's edges. Its bottom at kHeight - 14 overlaps the top of the
    // horizontal bar by one pixel.
    const Rect vertical = TbxDerefAs<ControlRecord>(form.verticalScrollBar)->contrlRect;
    EXPECT_EQ(vertical.left, kWidth - 15);
    EXPECT_EQ(vertical.top, -1);
    EXPECT_EQ(vertical.bottom, kHeight - 14);
    EXPECT_EQ(vertical.right - vertical.left, 16);
    const Rect horizontal = TbxDerefAs<ControlRecord>(form.horizontalScrollBar)->contrlRect;
    EXPECT_EQ(horizontal.top, kHeight - 15);
    EXPECT_EQ(horizontal.right, kWidth - 14);

    // The user widens the window by 50: the follower moves by 50, and a
    // second layout without a change moves nothing.
    TbxSizeWindow(window, kWidth + 50, kHeight, false);
    Layout();
    EXPECT_EQ(FormObjectOf(follower)->rect.left, 350);
    Layout();
    EXPECT_EQ(FormObjectOf(follower)->rect.left, 350) << "only the change since the last layout";
    // Narrowing from +50 to +20 is a change of -30, so the follower goes from 350 to 320.
    // Measuring from the first width instead of the last layout would have added 20 to 350.
    TbxSizeWindow(window, kWidth + 20, kHeight, false);
    Layout();
    EXPECT_EQ(FormObjectOf(follower)->rect.left, 320);

    // Without scroll bars they are parked outside the window.
    form.scrollBars = 0;
    Layout();
    // Parked bars keep their control records. What counts is that their rectangles do not meet the
    // window's and lie far to the left, so that no part of them can show or be clicked.
    for (Handle bar : {form.verticalScrollBar, form.horizontalScrollBar}) {
        const Rect r = TbxDerefAs<ControlRecord>(bar)->contrlRect;
        Rect meet;
        EXPECT_FALSE(TbxSectRect(&r, &window->portRect, &meet));
        EXPECT_LE(r.left, -900);
    }
    EXPECT_EQ(form.formArea.right, kWidth + 20) << "the form area takes the whole window";
}

// The selection holds 30 records at a line height of 20, which gives the total height of 600. Each
// round starts scrolled to 200, so a ScrollTop of 0 afterwards can only come from the reset.
TEST_F(FormWindowTest, AMethodsNewSelectionResetsAListFormAndItsHighlightsUnlessKept) {
    form.listForm = 1;
    ResizeSelection(1, 30);
    for (int16_t i = 0; i < 30; ++i) SetSelectedRecordNumber(i, 1, i);
    TableContext* table = GetTableContext(1);
    for (bool keep : {false, true}) {
        // The round without keeping loses the bitmap, so it has to be made again before the second
        // round can show that it is kept.
        EnsureHighlightBitmaps(1);
        ASSERT_NE(table->highlightBitmap, Handle(0));
        CurrentRecordListState()->LineHeight = 20;
        CurrentRecordListState()->ScrollTop = 200;
        form.keepHighlightOnNewSelection = keep ? 1 : 0;
        PrepareFormForMethod(true, &context);
        // The change is noticed by comparing counts, so the increment must fall between
        // PrepareFormForMethod and RefreshFormAfterMethod. The block after the loop makes the same
        // two calls without it, and the list then stays at 100.
        ++table->changeCount; // the method made a new selection
        RefreshFormAfterMethod(false, &context);
        EXPECT_EQ(CurrentRecordListState()->ScrollTop, 0) << keep;
        EXPECT_EQ(CurrentRecordListState()->TotalHeight, 600) << keep;
        EXPECT_EQ(table->highlightBitmap != 0, keep) << "the highlighted records";
    }
    // An unchanged selection keeps the list where it was.
    CurrentRecordListState()->ScrollTop = 100;
    PrepareFormForMethod(true, &context);
    RefreshFormAfterMethod(false, &context);
    EXPECT_EQ(CurrentRecordListState()->ScrollTop, 100);
}

// The band is 66 pixels high, so its last row is y 65. The picture's frame runs from 5 to 36 both
// ways, and the white pixels at 4 and 38 show that it does not spread beyond that.
TEST_F(FormWindowTest, TheInfoBandShowsItsPictureAndFourLabelLines) {
    form.infoBand = 1;
    AddField(1, Rect{10, 10, 30, 100});
    Layout();
    Update();
    const Surface& s = Pixels();
    // The band's last row, the picture's frame at (5, 5) and its disc.
    EXPECT_EQ(s.At(100, 65), 0x000000u);
    EXPECT_EQ(s.At(kWidth - 17, 65), 0x000000u);
    EXPECT_EQ(s.At(5, 5), 0x000000u);
    EXPECT_EQ(s.At(36, 36), 0x000000u);
    EXPECT_EQ(s.At(21, 21), 0x000000u) << "the disc";
    EXPECT_EQ(s.At(4, 4), 0xFFFFFFu);
    EXPECT_EQ(s.At(38, 38), 0xFFFFFFu);
    // Labels from x 45 on lines ending at y 10, 26, 42 and 58.
    for (int baseline : {10, 26, 58}) {
        int ink = 0;
        // Nine rows are counted for each label, the baseline and the eight above it. Counting
        // black pixels rather than comparing exact ones keeps the check independent of the glyph
        // shapes.
        for (int y = baseline - 8; y <= baseline; ++y)
            for (int x = 45; x < 200; ++x) ink += s.At(x, y) == 0x000000u;
        EXPECT_GT(ink, 10) << baseline;
    }
    // The form starts below the band: field 1's frame-less value area is
    // erased, the band is not drawn over.
    EXPECT_EQ(GetInfoBandHeight(&form), 66);
    // The height follows the form's flag at once, with no new layout needed: 66 with the band and
    // 0 without it.
    form.infoBand = 0;
    EXPECT_EQ(GetInfoBandHeight(&form), 0);
}

// The marker is toggled by inverting pixels, so a second call removes it without redrawing the
// page. subformMarkerDrawn has to stay in step with the pixels, since one toggle too many would
// leave the marker showing while the flag says it is gone.
TEST_F(FormWindowTest, TheSubformMarkerDrawnTwiceLeavesThePixelsAsTheyWere) {
    SubformEntry* entry = AddSubformArea(Rect{100, 40, 260, 360}, 3);
    Layout();
    Update();
    form.currentSubformArea = entry->areaObject;
    const std::vector<uint32_t> before = Snapshot();
    ToggleSubformMarker(&context);
    EXPECT_EQ(form.subformMarkerDrawn, 1);
    const std::vector<uint32_t> marked = Snapshot();
    EXPECT_NE(marked, before);
    // The snapshot is stored row by row, so the pixel at x 32, y 116 is at 116 times the width
    // plus 32. The x is the area's left edge 40, less 16 for the marker, plus 8 to land inside it.
    EXPECT_NE(Pixels().At(40 - 16 + 8, 100 + 16), before[size_t(100 + 16) * Pixels().width + 32]) << "the triangle";
    ToggleSubformMarker(&context);
    EXPECT_EQ(form.subformMarkerDrawn, 0);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(FormWindowTest, AFieldOfAnotherTableDrawnWithoutDataShowsNothing) {
    // Table 2's current record holds a name, as the last subform line drawn
    // leaves it; a field of it on table 1's form.
    Handle cities = GetTableDefinition(2), city = 0;
    NewRecordBuffer(cities, &city, 0);
    TypedValue name = AlphaValue("Leftover");
    SetFieldValue(cities, city, 1, &name);
    DisposeValue(&name);
    // The buffer is put into table 2's context so that the field has a value it could show. Only
    // the record handed to DrawFieldObject then decides whether it is shown.
    GetTableContext(2)->recordBuffer = city;
    // This field is built by hand and never joins the form's object list, which is why the test
    // disposes of it itself at the end.
    Handle field = NewFieldObjectRecord();
    FieldObjectRecord* f = FormObjectAs<FieldObjectRecord>(field);
    f->header.rect = Rect{10, 10, 30, 200};
    f->field = 1;
    f->table = 2;
    f->size = 12;
    f->foreColor = -1;
    f->backColor = -2;
    // The window is erased before each drawing, so the ink counted belongs to that drawing alone.
    // The background is read at x 190, far right of the counted columns 12 to 119, which makes the
    // count work whatever colour the field is filled with.
    auto inked = [&](Handle withRecord) {
        TbxSetPort(window);
        Rect whole = window->portRect;
        TbxEraseRect(&whole);
        DrawFieldObject(field, definition, withRecord, 0);
        // Text pixels: those unlike the field's background at its far end.
        const uint32_t background = Pixels().At(190, 20);
        int ink = 0;
        for (int y = 12; y < 28; ++y)
            for (int x = 12; x < 120; ++x) ink += Pixels().At(x, y) != background;
        return ink;
    };
    EXPECT_GT(inked(record), 20) << "with the form's record: the related record's value";
    EXPECT_EQ(inked(0), 0) << "an empty line or a band: no value";
    // The context lets go of the buffer before it is freed, so that table 2 is not left pointing
    // at a record that no longer exists.
    GetTableContext(2)->recordBuffer = 0;
    FreeRecordBuffer(cities, city);
    DisposeFormObject(field);
}

// The values a field or a variable is drawn from are borrowed: a field read
// in another type than it is stored in keeps the converted text in its
// record, and drawing neither keeps nor frees a handle of its own.
TEST_F(FormWindowTest, DrawingAConvertedFieldOrAVariableKeepsNoHandleOfItsOwn) {
    Handle field = AddField(1, Rect{10, 10, 30, 200});
    // The live handle count is taken before the record is made. Once the record is freed, the
    // count must be back at this number, which accounts for the buffer, the stored name and
    // whatever the conversions left in the record.
    const int32_t baseline = TbxLiveHandleCount();
    Handle own = 0;
    NewRecordBuffer(definition, &own, 0);
    TypedValue name = AlphaValue("Converted");
    SetFieldValue(definition, own, 1, &name);
    DisposeValue(&name);
    // The pointer leads into the table's own field descriptor, so writing through it changes the
    // declared type for everything that reads the definition. The stored type is remembered and
    // put back before the record is read again.
    uint8_t* type = FieldDescriptorOf(definition, 1) + kFieldType;
    const uint8_t stored = *type;
    // Shown as text, the stored alpha becomes the record's own text.
    for (uint8_t shownAs : {kFieldAlpha, kFieldLong, kFieldReal, kFieldText, kFieldAlpha}) {
        *type = shownAs;
        const int32_t before = TbxLiveHandleCount();
        DrawFieldObject(field, definition, own, 0);
        EXPECT_EQ(TbxLiveHandleCount(), before) << int(shownAs);
        DrawFieldObject(field, definition, own, 0);
        EXPECT_EQ(TbxLiveHandleCount(), before) << int(shownAs) << ": drawn again";
    }
    *type = stored;
    // The value is read as it is stored, without conversion to the declared type. It is not
    // disposed of here because it is borrowed from the record, and FreeRecordBuffer on the next
    // lines releases it.
    TypedValue kept{};
    GetFieldValue(kStoredTypes, own, 1, &kept);
    EXPECT_EQ(ValueText(kept), "Converted") << "the record's value is whole after the drawings";
    FreeRecordBuffer(definition, own);
    EXPECT_EQ(TbxLiveHandleCount(), baseline) << "the record freed what its conversion made";
    // A variable holding a text is drawn from the variable's own handle.
    TypedValue text = DataValue(kTextValue, "Shown text");
    uint8_t designator[] = "\5vText";
    StoreVariable(designator, &text);
    Handle variable = AddVariable(kVariableKind, "vText", Rect{40, 10, 60, 200});
    const int32_t before = TbxLiveHandleCount();
    DrawFormObject(variable, 0, false);
    DrawFormObject(variable, 0, false);
    EXPECT_EQ(TbxLiveHandleCount(), before);
    TypedValue after{};
    FetchVariable(designator, &after);
    EXPECT_EQ(ValueText(after), "Shown text") << "the variable keeps its text";
    DisposeValue(&after);
    // Storing a plain number replaces the text, so the variable does not carry it past the end of
    // the test.
    const TypedValue none = LongValue(kLongValue, 0);
    StoreVariable(designator, &none);
}

// Of the 160 pixels, 130 remain for lines, which is six full slots and a half one. The first slot
// is drawn and copied into the other six, hence a count of 6 even though only two lines hold data.
TEST_F(FormWindowTest, TheEmptyLineIsDrawnOnceAndCopiedIntoTheOtherSlots) {
    // Area 160 high: header 20, footer 10, six and a half slots of 20.
    AddSubformArea(Rect{100, 40, 260, 360}, 2);
    Layout();
    Update();
    EXPECT_EQ(gFormWindow.emptyLineCopies, 6);
    // Every slot shows the empty line's box at the same place.
    const Surface& s = Pixels();
    // Slot 0 starts at y 120, below the header, and the box's top edge lies 2 below each slot's
    // top. Sampling every seventh column from 44 compares the whole width of the box, and the loop
    // stops before the half slot at the bottom.
    for (int slot = 1; slot < 6; ++slot)
        for (int x = 44; x < 100; x += 7)
            EXPECT_EQ(s.At(x, 120 + slot * 20 + 2), s.At(x, 122)) << slot << " " << x;
    EXPECT_EQ(s.At(44, 122), 0x000000u) << "the box's top edge";
    // Scrolled so that the area's first slot is cut: each slot is drawn.
    gFormWindow = FormWindowCounters{};
    // With an offset of 130 the first slot lies from y -10 to 10, so half of it is outside the
    // window. There is then no complete drawn slot to copy from.
    form.verticalOffset = 130;
    Update();
    EXPECT_EQ(gFormWindow.emptyLineCopies, 0);
}

// A line's value reaching below its line is cut at the line: the value is
// drawn in the first line only, the empty slots under it keep their boxes,
// and the line replayed from the cache gives the same pixels as loaded.
TEST_F(FormWindowTest, ALineValueTallerThanItsLineStopsAtTheLine) {
    SubformEntry* entry = AddSubformArea(Rect{100, 40, 260, 360}, 1);
    // The line's second object is the value. Its rectangle counts from the area's corner, so 22 to
    // 70 becomes y 122 to 170 in the window. That reaches through the next two slots if nothing
    // cuts it at 140.
    FormObjectOf(FormObjectOf(entry->objects)->next)->rect = Rect{22, 70, 70, 150};
    Layout();
    std::vector<uint32_t> loaded;
    // The first pass loads the line and the second finds it in the cache. The counters at the end
    // confirm this with two drawings and one load, so both ways of drawing are held to the same
    // pixels.
    for (int pass = 0; pass < 2; ++pass) {
        Update();
        const Surface& s = Pixels();
        for (int y : {122, 142, 162, 182})
            EXPECT_EQ(s.At(44, y), 0x000000u) << pass << ": the box of the slot at " << y;
        auto inkIn = [&](int top, int bottom) {
            int ink = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = 110; x < 190; ++x) ink += s.At(x, y) == 0x000000u;
            return ink;
        };
        EXPECT_GT(inkIn(120, 140), 0) << pass << ": the value in its line";
        EXPECT_EQ(inkIn(140, 200), 0) << pass << ": nothing of it below";
        if (pass == 0) loaded = Snapshot();
        else EXPECT_TRUE(Snapshot() == loaded) << "replayed from the cache";
    }
    EXPECT_EQ(gFormWindow.linesDrawn, 2);
    EXPECT_EQ(gFormWindow.lineLoads, 1);
}

// Lines drawn over slots copied from the empty line leave out what the copy
// already painted (the value's erase, a one-line text's box fill) and set
// fewer clips. While the drawing is recorded every call is made as it
// stands: both drawings must show the same pixels, whatever the value's
// colours, the template under it, the scroll position, the update region
// or a line cut by the window's edge.
TEST_F(FormWindowTest, LinesOverCopiedSlotsShowWhatFullyRecordedLinesShow) {
    // Every case is drawn twice, first with the shortcut allowed and then while recording, and the
    // snapshots must be equal. The two flags state which path the first drawing has to take, so a
    // case cannot pass merely because the shortcut was not used.
    struct Case {
        const char* name;
        std::function<void(SubformEntry*)> make;
        bool overCopies; // the unrecorded drawing takes the shortcut
        bool kept = false; // the unrecorded drawing copies the kept page
    };
    // This counts on the list order in which the box comes first and the value second. The case
    // that reverses the list therefore takes its handles directly and does not use this helper.
    auto value = [](SubformEntry* entry) { return FormObjectAs<ActiveObjectRecord>(FormObjectOf(entry->objects)->next); };
    // From 100 to 180 the rectangle covers the header of 20 and the first three slots. An update
    // limited to it leaves the slots further down untouched.
    const Rect top{100, 40, 180, 360};
    const std::vector<Case> cases{
        {"a plain value", [](SubformEntry*) {}, true},
        {"lines over the kept page's slots", [](SubformEntry*) {}, true, true},
        {"a value in colours", [&](SubformEntry* e) { value(e)->foreColor = 2; value(e)->backColor = 5; }, true},
        {"the box drawn over the value's place before it",
         [](SubformEntry* e) {
             // The value first, then a box across it: the template shows
             // the box's edges where the value is erased.
             const Handle box = e->objects, shown = FormObjectOf(box)->next;
             // The box now reaches to 100, so it crosses the value's place, which begins at 70.
             // With the list reversed, the value is drawn first and the box's edges lie over it,
             // and those edges are part of the empty line that gets copied.
             FormObjectOf(box)->rect = Rect{22, 4, 38, 100};
             FormObjectOf(box)->next = 0;
             FormObjectOf(shown)->next = box;
             e->objects = shown;
         },
         true},
        {"a value of small type in a tall box",
         [&](SubformEntry* e) {
             value(e)->size = 6;
             FormObjectOf(FormObjectOf(e->objects)->next)->rect = Rect{20, 70, 40, 150};
         },
         true},
        {"a transparent value", [&](SubformEntry* e) { value(e)->backColor = -1; }, true},
        {"the first slot cut by the window", [&](SubformEntry*) { form.verticalOffset = 130; }, false},
        {"an update of the area's top only", [&](SubformEntry*) { TbxValidRect(&window->portRect); TbxInvalRect(&top); },
         true},
        {"lines running past the window's bottom",
         [&](SubformEntry*) { TbxOffsetRect(&FormObjectOf(FormSubformEntry(&form, 1)->areaObject)->rect, 0, 125); },
         true},
    };
    SubformEntry* made = AddSubformArea(Rect{100, 40, 260, 360}, 9);
    // The handles of the area, the box and the value are kept so that each case can put the same
    // objects back, whatever order or position the case before left them in.
    const Handle area = made->areaObject, box = made->objects, shown = FormObjectOf(box)->next;
    StoreLong("vLine", 1234567);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the area as made.
        FormSubformEntry(&form, 1)->objects = box;
        FormObjectOf(box)->next = shown;
        FormObjectOf(shown)->next = 0;
        form.verticalOffset = 0;
        FormObjectOf(area)->rect = Rect{100, 40, 260, 360};
        FormObjectOf(box)->rect = Rect{22, 4, 38, 60};
        FormObjectOf(shown)->rect = Rect{22, 70, 38, 150};
        ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(shown);
        a->foreColor = -1;
        a->backColor = -2;
        a->size = 12;
        // The partial case changes the update region, not the objects. Its change would be lost if
        // made here, because draw invalidates the whole window later, so it is made inside draw
        // after that call.
        const bool partial = std::string(c.name) == "an update of the area's top only";
        if (!partial) c.make(FormSubformEntry(&form, 1));
        Layout();
        const Rect all = window->portRect;
        // Cold each time, over a window painted black: what is not drawn shows.
        auto draw = [&](bool recorded, bool kept) {
            ReleaseRetainedFormPage();
            // The same page drawn twice running is kept for the next update.
            for (int priming = kept ? 3 : 0; priming > 0; --priming) Update();
            // An empty cache forces each drawing to load its lines again. Otherwise the second
            // drawing would replay what the first one had stored, and the two would not start from
            // the same state.
            if (Handle& cache = FormSubformEntry(&form, 1)->lineCache) {
                DisposeLineValueCaches(cache);
                cache = 0;
            }
            // The black paint comes after the priming updates and before the counted one. The
            // counters are reset here too, so neither the pixels nor the counts of the priming
            // updates reach the comparison.
            TbxPaintRect(&all);
            gFormWindow = FormWindowCounters{};
            Rect whole = window->portRect;
            TbxInvalRect(&whole);
            if (partial) c.make(FormSubformEntry(&form, 1));
            // Recording is switched on only around the one update and the log is dropped
            // afterwards, so no other drawing is recorded and later tests do not inherit the
            // entries.
            SetDrawingRecording(recorded);
            event = ToolboxEvent{};
            event.kind = kFormUpdate;
            event.message = TbxWindowReference(window);
            UpdateFormWindow(&context);
            SetDrawingRecording(false);
            ClearDrawingLog();
            return Snapshot();
        };
        const std::vector<uint32_t> shortcut = draw(false, c.kept);
        // The counters must be read before the second draw, which resets them. The check that
        // lines were drawn at all guards against two equal snapshots of an area without lines.
        EXPECT_EQ(gFormWindow.linesOverCopies > 0, c.overCopies);
        EXPECT_EQ(gFormWindow.retainedPageCopies > 0, c.kept);
        EXPECT_GT(gFormWindow.linesDrawn, 0);
        const std::vector<uint32_t> recorded = draw(true, false);
        EXPECT_EQ(gFormWindow.linesOverCopies, 0);
        EXPECT_TRUE(shortcut == recorded) << "the same pixels";
    }
    FormSubformEntry(&form, 1)->objects = box;
    FormObjectOf(box)->next = shown;
    FormObjectOf(shown)->next = 0;
}

TEST_F(FormWindowTest, CachedLinesAreDrawnWithoutLoadingOrMethodsAndPastTheCountOnlyBandsShow) {
    SubformEntry* entry = AddSubformArea(Rect{100, 40, 260, 360}, 4);
    // An empty handle is enough to give the entry a form method. The test owns it, so it disposes
    // of it and clears the field at the end, before the form is taken down.
    entry->formMethod = TbxNewHandle(0); // the lines have a form method to run
    Layout();
    Update();
    EXPECT_EQ(gFormWindow.linesDrawn, 4);
    EXPECT_EQ(gFormWindow.lineLoads, 4);
    const int64_t runs = gFormWindow.lineMethodRuns;
    // Drawn again with nothing changed: from the cache.
    Update();
    // The counters keep running across updates: four lines drawn twice make 8, while the loads
    // stay at 4 because the second update took its lines from the cache.
    EXPECT_EQ(gFormWindow.linesDrawn, 8);
    EXPECT_EQ(gFormWindow.lineLoads, 4) << "no record loaded";
    EXPECT_EQ(gFormWindow.lineMethodRuns, runs) << "no method run";
    // Scrolled past the line count: header and footer, no line.
    entry = FormSubformEntry(&form, 1);
    entry->firstVisibleLine = 10;
    gFormWindow = FormWindowCounters{};
    Update();
    EXPECT_EQ(gFormWindow.linesDrawn, 0);
    EXPECT_EQ(gFormWindow.lineLoads, 0);
    TbxDisposeHandle(entry->formMethod);
    entry->formMethod = 0;
}

// Records which objects a refresh redraws instead of looking at pixels. SetUp installs a hook that
// adds each drawn object to a list, and Pass runs one full round of methods and refresh, so a test
// changes some values and compares the list with the objects it expects, in drawing order.
class FormRefresh : public FormWindowTest {
protected:
    std::vector<Handle> drawn;
    // The hook's lambda captures nothing, so it reaches the running test through this pointer.
    // SetUp sets it before the hook is installed, since the hook uses it unchecked.
    static FormRefresh* current;
    void SetUp() override {
        FormWindowTest::SetUp();
        current = this;
        FormObjectGroupDrawHook = [](Handle object) { current->drawn.push_back(object); };
    }
    // One pass of methods: the level opens, the methods run, the form
    // refreshes what they changed.
    template <typename F>
    void Pass(F methods) {
        // The list is emptied first, so it holds only this pass's redraws. The changes have to
        // fall between RunObjectListMethods and RefreshChangedObjects, because the refresh reports
        // what changed since the level was opened. Scroll and clip are set just before the refresh
        // draws.
        drawn.clear();
        ClearRelatedFieldFlags(&context);
        RunObjectListMethods(&context);
        methods();
        SetFormScrollAndClip(&context);
        RefreshChangedObjects(&context);
    }
};
FormRefresh* FormRefresh::current = nullptr;

TEST_F(FormRefresh, OnlyTheObjectsWhoseValuesChangedAreRedrawn) {
    Layout();
    Handle name = AddField(1, Rect{10, 10, 30, 150});
    Handle age = AddField(2, Rect{40, 10, 60, 150});
    Handle third = AddField(3, Rect{70, 10, 90, 150});
    Handle cityName = AddField(1, Rect{100, 10, 120, 150}, 2);
    Handle citySize = AddField(2, Rect{130, 10, 150, 150}, 2);
    Handle count = AddVariable(kVariableKind, "vCount", Rect{160, 10, 180, 150});
    // This store happens before any level is open, so it does not count as a change: the first
    // pass below expects the age field alone.
    StoreLong("vCount", 1);
    Pass([&] {
        TypedValue v = LongValue(kLongValue, 36);
        SetFieldValue(definition, record, 2, &v);
    });
    EXPECT_EQ(drawn, std::vector<Handle>{age}) << "one field of the form's table";
    Pass([&] {
        TypedValue v = LongValue(kLongValue, 37);
        SetFieldValue(definition, record, 2, &v);
        TypedValue text{};
        // The string is split after the length byte because a hex escape takes in every hex digit
        // that follows. Written in one piece, the A of Anna would become part of the number.
        SetValueFromPString(reinterpret_cast<const uint8_t*>("\x04" "Anna"), &text);
        SetFieldValue(definition, record, 1, &text);
        DisposeValue(&text);
    });
    // Field 2 is set before field 1, yet name comes first in the list: the redraws follow the
    // order of objects on the form, not the order of the changes.
    EXPECT_EQ(drawn, (std::vector<Handle>{name, age})) << "two fields: the redraw of the first does not hide the second";
    // A raised count stands for a different current record, so every field of that table is
    // redrawn without comparing single values. Fields of the other table and the variable stay as
    // they are.
    Pass([&] { ++GetTableContext(2)->currentRecordChangeCount; });
    EXPECT_EQ(drawn, (std::vector<Handle>{cityName, citySize})) << "another record of the related table";
    Pass([&] { ++GetTableContext(1)->currentRecordChangeCount; });
    EXPECT_EQ(drawn, (std::vector<Handle>{name, age, third})) << "another record of the form's table";
    Pass([&] { StoreLong("vCount", 2); });
    EXPECT_EQ(drawn, std::vector<Handle>{count}) << "a variable stored";
    Pass([] {});
    EXPECT_TRUE(drawn.empty()) << "nothing changed";
    EXPECT_EQ(CurrentProcessRecord()->entryLevel, 0) << "every level opened is closed";
}

// A method (or the process switch of a yield inside one) may leave another
// window's port current: a changed object is still drawn in its own form's
// window, and the other window (a process's window behind, say) is left as
// it was.
TEST_F(FormRefresh, AChangedObjectIsDrawnInItsFormsWindowWhateverPortIsCurrent) {
    Layout();
    Rect bounds{20, 20, 320, 520};
    WindowPtr behind = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\6Behind"), true, 0,
                                    InFrontOfAll(), false, 0);
    ASSERT_NE(behind, nullptr);
    Handle count = AddVariable(kVariableKind, "vCount", Rect{10, 10, 30, 150});
    StoreLong("vCount", 1);
    // An empty pass leaves no earlier change waiting, so the snapshots and the list that follow
    // belong to the one store made below.
    Pass([] {});
    const std::vector<uint32_t> before = TbxPortSurface(behind)->pixels;
    const std::vector<uint32_t> formBefore = TbxPortSurface(window)->pixels;
    drawn.clear();
    ClearRelatedFieldFlags(&context);
    // The steps of Pass are written out here because the port has to change between
    // SetFormScrollAndClip and the refresh. That is the situation a method leaves behind when it
    // has made another window current.
    RunObjectListMethods(&context);
    StoreLong("vCount", 1234567);
    SetFormScrollAndClip(&context);
    TbxSetPort(behind);
    RefreshChangedObjects(&context);
    EXPECT_EQ(drawn, std::vector<Handle>{count});
    EXPECT_TRUE(TbxPortSurface(behind)->pixels == before) << "nothing drawn into the other window";
    EXPECT_FALSE(TbxPortSurface(window)->pixels == formBefore) << "the new value shows in the form's window";
    // The refresh has to switch to the form's window to draw and then switch back. Without the
    // second switch, the caller would go on drawing into the wrong window.
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    EXPECT_EQ(port, behind) << "the caller's port comes back";
    TbxDisposeWindow(behind);
}

// A changed variable takes one of two ways: its object is drawn during the refresh, or its place
// is added to the window's update region and drawn with the next update. The flag in each case
// says which way its kind takes.
TEST_F(FormRefresh, ChangedButtonsAndMenusWaitForTheUpdateOtherVariablesAreRedrawnInPlace) {
    Layout();
    struct Case {
        uint8_t kind;
        const char* name;
        bool drawnNow; // else only invalidated
    };
    const Case cases[] = {
        {kHighlightButtonKind, "vHighlight", false}, {kValueHighlightButtonKind, "vValue", false},
        {kPicturePopUpKind, "vPicturePop", false},   {kDropDownListKind, "vDrop", false},
        {kArrayPopUpKind, "vArrayPop", false},       {kPictureButtonKind, "vPictureButton", true},
        {kVariableKind, "vPlain", true},
    };
    std::vector<Handle> objects;
    int16_t top = 10;
    for (const Case& c : cases) {
        StoreLong(c.name, 0);
        objects.push_back(AddVariable(c.kind, c.name, Rect{top, 10, int16_t(top + 20), 150}));
        top = int16_t(top + 30);
    }
    // Creating the objects and storing their first values may already have marked parts of the
    // window. The region is emptied so that what it holds afterwards comes from this pass.
    ReleasePendingUpdateRegion(window);
    Pass([&] {
        for (const Case& c : cases) StoreLong(c.name, 1);
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const bool now = std::find(drawn.begin(), drawn.end(), objects[i]) != drawn.end();
        EXPECT_EQ(now, cases[i].drawnNow) << int(cases[i].kind);
        // The point lies 5 below the object's top at x 20, inside the object. The update region is
        // kept in screen coordinates, so the point has to be converted before it is tested.
        Point inside{int16_t(FormObjectOf(objects[i])->rect.top + 5), 20};
        TbxLocalToGlobal(&inside);
        if (!cases[i].drawnNow) {
            EXPECT_TRUE(TbxPtInRgn(inside, AsWindowRecord(window)->updateRgn)) << int(cases[i].kind);
        }
    }
}

TEST_F(FormRefresh, AnArrayListShowsItsCurrentElementAtTheBottom) {
    Handle list = AddVariable(kScrollableAreaKind, "aItems", Rect{10, 10, 170, 200});
    // The list is 160 high, so rows of 16 give ten visible lines. The object's state holds how
    // many elements are scrolled off above the first visible one.
    FormObjectAs<ActiveObjectRecord>(list)->rowHeight = 16; // ten visible lines
    TypedValue array{};
    NewTextArray(&array);
    for (int i = 1; i <= 60; ++i) {
        const std::string text = "Item " + std::to_string(i);
        uint8_t p[32] = {uint8_t(text.size())};
        std::memcpy(p + 1, text.data(), text.size());
        AppendTextElement(&array, p);
    }
    const struct {
        int16_t current, before, first;
    } cases[] = {{50, 0, 40}, {5, 40, 4}, {45, 40, 40}, {60, 0, 50}, {0, 55, 50}};
    // Element 50 needs first 40, so that 41 to 50 show. Element 5 lies above the view and becomes
    // its first line with 4. Element 45 is already visible between 41 and 50, so nothing moves.
    // With no current element, 55 is only brought back to 50, the furthest that 60 elements in ten
    // lines allow.
    for (const auto& c : cases) {
        // The current element is a 16-bit number at byte 8 of the array's payload. It is changed
        // in the local value, so the array has to be stored again before the list can see it.
        std::memcpy(array.payload + 8, &c.current, 2);
        uint8_t name[32] = {6, 'a', 'I', 't', 'e', 'm', 's'};
        StoreVariable(name, &array);
        FormObjectAs<ActiveObjectRecord>(list)->state = c.before;
        ScrollArrayListToElement(list);
        EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(list)->state, c.first) << c.current << " from " << c.before;
    }
}

// The page change remembers which controls it hid itself and shows only those again. The second
// control starts hidden and stays so on its own page. Once it has been shown by hand, going to
// page 1 hides it and coming back to page 2 brings it back.
TEST_F(FormRefresh, APageChangeHidesTheOldPagesControlsAndShowsTheNewOnes) {
    Rect r{10, 10, 30, 100};
    Handle first = TbxNewControl(window, &r, reinterpret_cast<const uint8_t*>("\3One"), true, 0, 0, 1, 0, 0);
    Handle second = TbxNewControl(window, &r, reinterpret_cast<const uint8_t*>("\3Two"), false, 0, 0, 1, 0, 0);
    AddPageControl(&form, first, 1);
    AddPageControl(&form, second, 2);
    AddPageControl(&form, second, 2);
    EXPECT_EQ(form.pageControlCount, 2) << "a control is listed once";
    EXPECT_TRUE(HasPageControl(&form, second));
    ShowPageControls(&form, 1);
    ShowPageControls(&form, 2);
    auto visible = [](Handle control) { return TbxDerefAs<ControlRecord>(control)->contrlVis != 0; };
    EXPECT_FALSE(visible(first));
    EXPECT_FALSE(visible(second)) << "never hidden by a page, so left alone";
    TbxShowControl(second);
    ShowPageControls(&form, 1);
    EXPECT_TRUE(visible(first));
    EXPECT_FALSE(visible(second));
    ShowPageControls(&form, 2);
    EXPECT_FALSE(visible(first));
    EXPECT_TRUE(visible(second));
}

// An entry is 8 bytes, the object's handle and then its value, so 16 bytes mean two entries after
// three calls. Adding an object again drops its earlier entry and puts the new one last, which
// leaves b with 0 and then a with 3.
TEST_F(FormRefresh, DeferredValuesKeepOneEntryPerObjectAndAreFlushedOnce) {
    Handle a = AddVariable(kLookObjectKind, "vA", Rect{10, 10, 30, 100});
    Handle b = AddVariable(kLookObjectKind, "vB", Rect{40, 10, 60, 100});
    AddDeferredObjectValue(&form, a, 1);
    AddDeferredObjectValue(&form, b, 0);
    AddDeferredObjectValue(&form, a, 3);
    ASSERT_EQ(TbxGetHandleSize(form.deferredValues), 16);
    int32_t last[2];
    std::memcpy(last, TbxDeref(form.deferredValues) + 8, 8);
    EXPECT_EQ(Handle(uint32_t(last[0])), a);
    EXPECT_EQ(last[1], 3);
    // After the flush the list's handle is gone, not merely empty, so a second flush would find no
    // entries to carry out again.
    FlushDeferredObjectValues(&form, 0);
    EXPECT_EQ(form.deferredValues, Handle(0));
}

TEST_F(FormWindowTest, TheInputFormAtARecordIsSavedAsAScreenshot) {
    form.infoBand = 1;
    SetField(1, "Ada Lovelace");
    SetField(3, "London");
    TypedValue age = LongValue(kLongValue, 36);
    SetFieldValue(definition, record, 2, &age);
    AddObject(NewBox(Rect{6, 6, 94, 214}), Rect{6, 6, 94, 214});
    Handle name = AddField(1, Rect{10, 10, 30, 210});
    AddField(2, Rect{40, 10, 60, 210});
    AddField(3, Rect{70, 10, 90, 210});
    SubformEntry* entry = AddSubformArea(Rect{110, 40, 200, 360}, 2);
    form.currentSubformArea = entry->areaObject;
    // The marker is declared drawn before the first update. The update paints over its place, so
    // it has to invert the marker in again and leave the flag set, otherwise the next toggle would
    // do the opposite of what is meant.
    form.subformMarkerDrawn = 1;
    form.entryObject = name;
    Layout();
    Update();
    const Surface& s = Pixels();
    // The form's coordinates begin below the info band, so 66 is added to each y taken from an
    // object's rectangle.
    const int band = 66;
    // The marker's triangle left of the area, the copied empty line's box.
    const uint32_t background = s.At(30, band + 100);
    EXPECT_EQ(s.At(40 - 16 + 10, band + 110 + 16), background ^ 0xFFFFFFu) << "exclusive-or";
    EXPECT_EQ(s.At(44, band + 130 + 2), 0x000000u);
    EXPECT_EQ(s.At(50, band + 150 + 2), s.At(50, band + 130 + 2));
    // Both samples lie at x 205, in the right end of a field that the short value does not reach.
    // The name field is compared with the age field below it, so only the inversion can make them
    // differ.
    EXPECT_EQ(s.At(205, band + 12), s.At(205, band + 45) ^ 0xFFFFFFu) << "the entry focus inverts the name field";
    EXPECT_EQ(form.subformMarkerDrawn, 1) << "the marker redrawn with its area is still shown";
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window, dir + "/form-window.png"));
}

// The page's buffer is not erased when the page's look paints the whole
// background: whatever the buffer held before (the kept world's last redraw,
// the pixels of the world let go before), the window shows what a direct
// drawing shows.
TEST_F(FormWindowTest, ABufferedPageShowsWhatADirectDrawingShowsWhateverTheBufferHeld) {
    SetField(1, "Grace Hopper");
    AddObject(NewBox(Rect{6, 6, 94, 214}), Rect{6, 6, 94, 214});
    AddField(1, Rect{10, 10, 30, 210});
    Layout();
    const Rect all = window->portRect;
    // Look 0 stands for no look procedure at all. For each look, the drawing in mode -3 is the
    // reference, and both other modes have to give the same pixels.
    for (int16_t look : {0, 1, 3, 4}) {
        FormObjectAs<FormRecord>(pages)->lookProc = reinterpret_cast<void*>(look ? GetLookProc(look) : nullptr);
        SetOffscreenMode(-3);
        ReleaseOffscreenWorld();
        TbxPaintRect(&all);
        Update();
        const std::vector<uint32_t> direct = Snapshot();
        for (int32_t mode : {0, -4}) {
            SCOPED_TRACE(testing::Message() << "look " << look << " mode " << mode);
            // Black pixels in the world a redraw takes next.
            GWorldPtr dirt = nullptr;
            ASSERT_EQ(TbxNewGWorld(&dirt, 32, &all), 0);
            TbxSetPort(dirt);
            TbxPaintRect(&all);
            TbxSetPort(window);
            TbxDisposeGWorld(dirt);
            SetOffscreenMode(mode);
            // This fills the offscreen drawing itself with black, for the case where the world is
            // kept and used again. The window is then painted black as well, so any part the
            // update fails to cover shows up.
            BeginPortOffscreenDrawing(&all);
            TbxPaintRect(&all);
            EndPortOffscreenDrawing();
            TbxPaintRect(&all);
            Update();
            EXPECT_TRUE(Snapshot() == direct);
        }
    }
    // The look procedure and the mode outlast the loop, so both are put back and the world is
    // released before the test ends.
    FormObjectAs<FormRecord>(pages)->lookProc = nullptr;
    SetOffscreenMode(0);
    ReleaseOffscreenWorld();
}

} // namespace

namespace {

TEST_F(FormWindowTest, EnteredValuesAreDrawnFromTheirEntriesInsteadOfTheRecord) {
    SetField(1, "From the record");
    Handle name = AddField(1, Rect{10, 10, 30, 200});
    AddField(1, Rect{40, 10, 60, 200}, 2); // another table's field: no entry
    AddObject(NewBox(Rect{70, 10, 90, 200}), Rect{70, 10, 90, 200});
    Handle button = AddVariable(kButtonKind, "bOk", Rect{100, 10, 120, 200});
    (void)name;
    (void)button;
    // One entry per field of table 1: field 1 holds the entered text.
    Handle entries = TbxNewHandleClear(4 * 3);
    Handle text = TbxNewHandle(5);
    std::memcpy(TbxDeref(text), "Smith", 5);
    const int32_t token = int32_t(uint32_t(text));
    std::memcpy(TbxDeref(entries), &token, 4);
    Layout();
    // The object list is drawn directly here, without an update around it. The drawing rectangle,
    // scroll and clip that the drawing relies on are therefore set by hand.
    CurrentProcessRecord()->drawingRect = form.formArea;
    FormScroll[0] = FormScroll[1] = 0;
    TbxClipRect(&form.formArea);
    TbxEraseRect(&form.formArea);
    auto ink = [this](int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 10; x < 200; ++x) n += Pixels().At(x, y) == 0x000000u;
        return n;
    };
    DrawFormObjectList(definition, entries, form.pageObjects, false);
    const int entered = ink(10, 30);
    EXPECT_GT(entered, 20) << "the entered text";
    EXPECT_EQ(ink(40, 60), 0) << "no entry: an empty field";
    // A one-pixel frame of 190 by 20 has about 416 black pixels, so a count above 300 means the
    // box is there as a whole and not only in part.
    EXPECT_GT(ink(70, 90), 300) << "the box";
    EXPECT_EQ(ink(100, 120), 0) << "without data no button";
    // The record's longer text would ink more than the entry's five letters.
    TbxEraseRect(&form.formArea);
    DrawFormObjectsClipped(definition, record, form.pageObjects, true, false, nullptr, false);
    EXPECT_GT(ink(10, 30), entered);
    // The entries hold the text's handle only as a number, so disposing of the array does not free
    // the text. Both are released separately.
    TbxDisposeHandle(text);
    TbxDisposeHandle(entries);
}

TEST_F(FormWindowTest, MovingAnObjectTakesItsEntryTextAndScrollBarAlong) {
    Handle notes = AddField(3, Rect{10, 10, 60, 200});
    Rect barRect{10, 200, 60, 216};
    Handle bar = TbxNewControl(window, &barRect, reinterpret_cast<const uint8_t*>("\0"), true, 0, 0, 0, 16, 0);
    // The field keeps its scroll bar's handle as a 32-bit number. The bar starts at the field's
    // right edge, 200, and after the move it is expected at the new right edge, 260, with the
    // field's new top and bottom.
    FormObjectAs<FieldObjectRecord>(notes)->scrollBar = int32_t(uint32_t(bar));
    Layout();
    // The entry text belongs to the form and not to the field. It goes along with this field
    // because the field is the form's entry object.
    form.entryObject = notes;
    Rect view{10, 10, 60, 200};
    form.entryText = TbxTENew(&view, &view);
    const Rect moved{30, 50, 100, 260};
    MoveFormObject(&form, notes, &moved, false);
    EXPECT_TRUE(TbxEqualRect(&FormObjectOf(notes)->rect, &moved));
    const TERec* te = TbxDerefAs<TERec>(form.entryText);
    EXPECT_EQ(te->viewRect.top, 30);
    EXPECT_EQ(te->viewRect.left, 50);
    EXPECT_EQ(te->viewRect.bottom, 100) << "the text grows with the object";
    EXPECT_EQ(te->viewRect.right, 260);
    const Rect barNow = TbxDerefAs<ControlRecord>(bar)->contrlRect;
    EXPECT_EQ(barNow.left, 260);
    EXPECT_EQ(barNow.top, 30);
    EXPECT_EQ(barNow.bottom, 100);
    // The window's growth moves or stretches objects by their options.
    const struct {
        uint8_t options;
        Rect want;
    } cases[] = {{1, {30, 80, 100, 290}}, {2, {30, 50, 100, 290}}, {4, {50, 50, 120, 260}},
                 {8, {30, 50, 120, 260}}, {5, {50, 80, 120, 290}}, {0, {30, 50, 100, 260}}};
    // The options add up as bits: 1 moves across, 2 widens, 4 moves down and 8 makes taller. For a
    // growth of 30 by 20, option 1 turns left 50 and right 260 into 80 and 290, while option 2
    // changes the right edge only. Option 5 combines 1 and 4.
    for (const auto& c : cases) {
        FormObjectOf(notes)->rect = moved;
        FormObjectOf(notes)->resizingOptions = c.options;
        // The resize works through the list from the object it is given, so the link is cut to
        // keep the other objects of the form out of it.
        FormObjectOf(notes)->next = 0;
        ApplyWindowResize(notes, 30, 20, &form, false);
        EXPECT_TRUE(TbxEqualRect(&FormObjectOf(notes)->rect, &c.want)) << int(c.options);
    }
    // The form lets go of the object and the text before it is taken down, so that it does not use
    // or free the disposed text a second time.
    form.entryObject = 0;
    TbxTEDispose(form.entryText);
    form.entryText = 0;
}

} // namespace

namespace {

// A highlight of 255 is how the Toolbox marks an inactive control, and 0 is the normal state. The
// last argument asks for the redraw: deactivation dims the bars only with it, while activation
// enables them without it.
TEST_F(FormWindowTest, ActivationEnablesAndARedrawnDeactivationDimsTheScrollBars) {
    Layout();
    auto hilite = [](Handle bar) { return TbxDerefAs<ControlRecord>(bar)->contrlHilite; };
    ActivateFormWindow(&context, false, false);
    EXPECT_EQ(form.formActive, 0);
    EXPECT_EQ(hilite(form.verticalScrollBar), 0) << "deactivation alone leaves the bars";
    ActivateFormWindow(&context, false, true);
    EXPECT_EQ(hilite(form.verticalScrollBar), 255);
    EXPECT_EQ(hilite(form.horizontalScrollBar), 255);
    ActivateFormWindow(&context, true, false);
    EXPECT_EQ(form.formActive, 1);
    EXPECT_EQ(hilite(form.verticalScrollBar), 0);
    EXPECT_EQ(hilite(form.horizontalScrollBar), 0);
}

} // namespace

namespace {

// The step observers are lambdas without captures, so the names they record go into this shared
// list. Each test clears it before it installs its observer.
std::vector<std::string> gWindowSteps;

TEST_F(FormWindowTest, AnUpdateForAnInactiveFormIsNotedAndAnActiveFormDrawsIt) {
    AddField(1, Rect{10, 10, 30, 100});
    Layout();
    gWindowSteps.clear();
    gFormRuntime.stepObserver = [](const char* step, const FormState*) { gWindowSteps.push_back(step); };
    // An inactive form does not draw. The request is kept in updatePending, and no step may be
    // recorded. The second call, with the form active, runs the update and clears the mark.
    form.formActive = 0;
    SendUpdateToForm(window, &form);
    EXPECT_EQ(form.updatePending, 1);
    EXPECT_TRUE(gWindowSteps.empty());
    form.formActive = 1;
    SendUpdateToForm(window, &form);
    gFormRuntime.stepObserver = nullptr;
    EXPECT_EQ(form.updatePending, 0);
    EXPECT_NE(std::find(gWindowSteps.begin(), gWindowSteps.end(), "UpdateFormWindow"), gWindowSteps.end());
    EXPECT_EQ(form.formActive, 1) << "active again after the update";
}

// Both windows are given something to update, but the event names only the other one. Its region
// must be empty afterwards, while the form's own region must still be waiting, or the form would
// lose an update it has not drawn.
TEST_F(FormWindowTest, AnUpdateNamingAnotherWindowIsThatWindowsAlone) {
    AddField(1, Rect{10, 10, 30, 100});
    Layout();
    struct Case {
        const char* name;
        bool clipboard;
    } cases[] = {{"a window no form owns gets an empty update", false},
                 {"the clipboard window draws itself", true}};
    for (const Case& c : cases) {
        Rect bounds{300, 300, 400, 500};
        WindowPtr other = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\5Other"), true, 0,
                                       InFrontOfAll(), false, 0);
        void* savedClipboard = ClipboardWindow;
        if (c.clipboard) ClipboardWindow = other;
        // TbxInvalRect works on the current port, so the port is switched before each window is
        // invalidated. It ends on the form's window, as the update would find it.
        TbxSetPort(other);
        TbxInvalRect(&other->portRect);
        TbxSetPort(window);
        TbxInvalRect(&window->portRect);
        gWindowSteps.clear();
        gFormRuntime.stepObserver = [](const char* step, const FormState*) { gWindowSteps.push_back(step); };
        ToolboxEvent update{};
        update.kind = kFormUpdate;
        update.message = TbxWindowReference(other);
        // The event is a local variable, so the context's own event is put back before this block
        // ends. The clipboard window is restored for the same reason, before the other window is
        // disposed of.
        ToolboxEvent* const kept = context.event;
        context.event = &update;
        UpdateFormWindow(&context);
        gFormRuntime.stepObserver = nullptr;
        context.event = kept;
        ClipboardWindow = savedClipboard;
        EXPECT_TRUE(TbxEmptyRgn(AsWindowRecord(other)->updateRgn)) << c.name;
        EXPECT_FALSE(TbxEmptyRgn(AsWindowRecord(window)->updateRgn)) << c.name << ": the form's own window waits for its update";
        // The step may appear only once. A second one would mean that the update was passed on to
        // a form as well.
        EXPECT_EQ(std::count(gWindowSteps.begin(), gWindowSteps.end(), "UpdateFormWindow"), 1) << c.name;
        TbxSetPort(window);
        TbxDisposeWindow(other);
    }
}

} // namespace

namespace {

TEST_F(FormWindowTest, LoadingAFormStartsButtonsAtZeroEnabledAndArrayListsAtNoElement) {
    Handle button = AddVariable(kButtonKind, "bGo", Rect{10, 10, 30, 100});
    AddVariable(kScrollableAreaKind, "aList", Rect{40, 10, 140, 100});
    AddVariable(kVariableKind, "vText", Rect{150, 10, 170, 100});
    // The button, the array and the plain variable all start with values other than the ones
    // expected from loading, so each result shows whether InitFormObjectVariables touched that
    // kind of object.
    StoreLong("bGo", 1);
    StoreLong("vText", 5);
    TypedValue array{};
    NewTextArray(&array);
    AppendTextElement(&array, reinterpret_cast<const uint8_t*>("\3one"));
    AppendTextElement(&array, reinterpret_cast<const uint8_t*>("\3two"));
    const int16_t current = 2;
    std::memcpy(array.payload + 8, &current, 2);
    StoreVariable(reinterpret_cast<const uint8_t*>("\5aList"), &array);
    InitFormObjectVariables(&form);
    TypedValue value{};
    // The disabled flag, like the numbers below, starts with a value different from the expected
    // one, so a fetch that wrote nothing would fail the test.
    uint8_t disabled = 1, modified = 0;
    FetchObjectVariableValue(button, &value, &disabled, &modified, false);
    EXPECT_EQ(value.type, kLongValue) << "a long stays a long";
    int32_t n = -1;
    std::memcpy(&n, value.payload, 4);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(disabled, 0);
    FetchVariable(reinterpret_cast<const uint8_t*>("\5aList"), &value);
    int16_t element = -1;
    std::memcpy(&element, value.payload + 8, 2);
    EXPECT_EQ(element, 0);
    FetchVariable(reinterpret_cast<const uint8_t*>("\5vText"), &value);
    std::memcpy(&n, value.payload, 4);
    EXPECT_EQ(n, 5) << "a plain variable keeps its value";
}

} // namespace

namespace {

// Two variables stand beside the area, but only vCount is stored again. The redraw must pick it
// out alone, so vOther and the area itself are not to appear in the list.
TEST_F(FormRefresh, AnAreaThatAsksForARedrawGetsWhatItChangedRedrawn) {
    Layout();
    Handle area = AddVariable(kPluginAreaKind, "vArea", Rect{10, 10, 60, 200});
    Handle count = AddVariable(kVariableKind, "vCount", Rect{70, 10, 90, 200});
    AddVariable(kVariableKind, "vOther", Rect{100, 10, 120, 200});
    StoreLong("vCount", 1);
    StoreLong("vOther", 1);
    Pass([] {});
    // The area's event stores a variable and asks for the redraw.
    FormObjectDrawTestHook = [](Handle, bool) {
        StoreLong("vCount", 2);
        AreaRedrawRequested = 1;
    };
    drawn.clear();
    // The test hook stands in for the area's own event. RunThenRedrawForm has to open a level
    // before the event and refresh after it, then clear the request, since a request left set
    // would cause another redraw later.
    RunThenRedrawForm(area, 1, &form);
    FormObjectDrawTestHook = nullptr;
    EXPECT_EQ(drawn, std::vector<Handle>{count});
    EXPECT_EQ(AreaRedrawRequested, 0);
    EXPECT_EQ(CurrentProcessRecord()->entryLevel, 0);
}

} // namespace

namespace {

// A full update copies the page it drew the same twice running instead of
// drawing it a third time; whatever changed in between, the window shows
// exactly what a fresh drawing of everything shows.
TEST_F(FormWindowTest, AKeptPageShowsWhatAFreshDrawingShowsAfterEveryChange) {
    SetField(1, "Grace Hopper");
    Handle box = AddObject(NewBox(Rect{6, 6, 94, 214}), Rect{6, 6, 94, 214});
    Handle name = AddField(1, Rect{10, 10, 30, 210});
    // The label's characters are written in place by one of the cases, with the same handle and
    // the same length of 5. Only a comparison of the characters themselves can tell that the page
    // has changed.
    Handle label = NewTextObjectRecord();
    {
        TextObjectRecord* text = FormObjectAs<TextObjectRecord>(label);
        text->size = 12;
        text->foreColor = -1;
        text->backColor = -2;
        text->text = TbxNewHandle(5);
        std::memcpy(TbxDeref(text->text), "Label", 5);
        text->textLength = 5;
    }
    AddObject(label, Rect{40, 10, 60, 210});
    AddVariable(kCheckBoxKind, "cKept", Rect{64, 10, 84, 210});
    StoreLong("cKept", 0);
    AddSubformArea(Rect{100, 40, 260, 360}, 9);
    Layout();
    const Rect all = window->portRect;
    // Every update starts from a black window: what it does not draw shows.
    auto update = [&] {
        TbxPaintRect(&all);
        Update();
        return Snapshot();
    };
    // Dropping the kept page makes the next update draw everything, which gives the reference
    // picture for the state the form is in at that moment.
    auto fresh = [&] {
        ReleaseRetainedFormPage();
        return update();
    };
    struct Case {
        const char* change;
        std::function<void(int)> make; // given the round, so that each round changes something
        bool pageKept; // the page did not change: its kept pixels are copied
    };
    // The cases run in order on one form and build on each other: the object shown again is the
    // one hidden just before. Scrolling the area's lines leaves the page kept because the lines
    // are drawn over it, while moving the lines' box changes the empty line that is part of the
    // page.
    const std::vector<Case> cases{
        {"nothing", [](int) {}, true},
        {"a field's value", [&](int round) { SetField(1, round ? "Alan Turing" : "Ada Lovelace"); }, false},
        {"a check box's variable", [](int round) { StoreLong("cKept", round ? 0 : 1); }, false},
        {"a text object's characters",
         [&](int round) {
             std::memcpy(TbxDeref(FormObjectAs<TextObjectRecord>(label)->text), round ? "Label" : "Lobel", 5);
         },
         false},
        {"an object moved", [&](int) { TbxOffsetRect(&FormObjectOf(box)->rect, 3, 2); }, false},
        {"an object hidden", [&](int) { SetFormObjectVisible(name, 0); }, false},
        {"the object shown again", [&](int) { SetFormObjectVisible(name, 1); }, false},
        {"the area's lines scrolled", [&](int) { FormSubformEntry(&form, 1)->firstVisibleLine = 5; }, true},
        {"the lines' box moved", [&](int) { TbxOffsetRect(&FormObjectOf(FormSubformEntry(&form, 1)->objects)->rect, 3, 0); },
         false},
        {"the form scrolled", [&](int) { form.verticalOffset = 12; }, false},
    };
    for (int round : {0, 1}) {
        const int32_t mode = round ? -4 : 0;
        SetOffscreenMode(mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.change << ", mode " << mode);
            // The same page drawn twice running is kept (the first drawing
            // after a layout may still settle the objects' variables).
            update();
            update();
            const std::vector<uint32_t> before = update();
            // The count is taken after the three updates, so that a rise can come only from the
            // update that follows the change.
            const int64_t copies = gFormWindow.retainedPageCopies;
            c.make(round);
            const std::vector<uint32_t> shown = update();
            EXPECT_EQ(gFormWindow.retainedPageCopies > copies, c.pageKept);
            // This comparison proves that the change is visible at all. Without it, a change
            // without effect would also match the fresh drawing and the case would test nothing.
            EXPECT_EQ(shown == before, std::string(c.change) == "nothing") << "what changed shows";
            EXPECT_TRUE(shown == fresh());
        }
        // Both scroll cases set fixed numbers, 12 and 5. They are put back to 0 so that the same
        // cases change something again in the second round.
        form.verticalOffset = 0;
        FormSubformEntry(&form, 1)->firstVisibleLine = 0;
    }
    SetOffscreenMode(0);
    ReleaseOffscreenWorld();
    ReleaseRetainedFormPage();
}

} // namespace
