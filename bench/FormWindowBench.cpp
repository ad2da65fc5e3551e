// A form window's update event against the drawing underneath it.
//
// The scene: an 800 x 600 form window whose page holds 200 objects (60
// fields with values, 60 texts, 40 shapes and lines, 40 buttons and check
// boxes) and one subform area of 50 visible lines of 10 over a related
// selection of 10,000 records, each line a box and a variable; the lines'
// form has a form method for event 8.
//
// - Full update, cold (line records loaded, their methods run) against the
//   page drawn alone by DrawFormObjectsClipped in the same offscreen
//   bracket: the runtime's overhead. Goal: at most 1.3.
// - Full update with the lines in the line-value cache (and the page, with
//   the area's bands, kept from the updates before) against cairo drawing
//   the same 50 line texts and boxes. Goal: at most 2, with 0 record loads
//   (a counter). The cold update drops both caches first.
// - The refresh pass after a method changed one field against the full
//   cached update. Goal: at most 0.1.
#include "bench/BenchHarness.h"
#include "engine/db/Cache.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cairo.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 800, kHeight = 600;
// The four counts add up to 200, one grid cell for each object; at ten cells to a row they fill 20
// rows. A larger total would run on below the window's 600 pixels after about 21 rows.
constexpr int kFields = 60, kTexts = 60, kShapes = 40, kButtons = 40;
// The related selection is 200 times longer than what shows: 50 lines of 10 pixels need 500 pixels
// of height, and the area's rectangle is worked out from these two values.
constexpr int kLines = 50, kLineHeight = 10, kRelated = 10000;

// Builds a length-prefixed string: byte 0 holds the count and the characters follow without a
// terminator. The text must have at most 255 characters, since both the count byte and the array
// end there. Bytes past the count are left unset, so readers have to go by the count.
struct PStr {
    uint8_t s[256];
    explicit PStr(const std::string& text) {
        s[0] = uint8_t(text.size());
        std::memcpy(s + 1, text.data(), text.size());
    }
};

// Look procedure of the page's buttons and check boxes. It draws message 3 itself and passes every
// other message to CallCurrentLook. Flag 2 means enabled and is handed to DrawLookButton inverted,
// while DrawIconButton takes it as it is.
int32_t BenchLook(LookMessage* m) {
    if (m->message != 3) return CallCurrentLook(m);
    const bool enabled = (m->flags & 2) != 0;
    if (m->part == 4) DrawLookButton(&m->rect, 0, !enabled, false, (m->flags & 32) != 0, m->title);
    else if (m->part == 5 || m->part == 6) DrawIconButton(m->part == 6, &m->rect, m->title, m->value, enabled, false, false);
    // Message 3 is answered with 1 even when the part is none of 4, 5 and 6 and nothing was drawn.
    return 1;
}

// The page's objects in a grid of 20 x 10 cells of 40 x 60 over the left
// half, the area on the right.
Rect Cell(int i, int inset = 2) {
    // Cells are 40 wide and 28 high, ten to a row. Object 199 gets left 360 and top 532, so with
    // the inset of 2 it ends at 398 across and 558 down, left of the subform area that starts at
    // 420.
    const int16_t left = int16_t((i % 10) * 40), top = int16_t((i / 10) * 28);
    return {int16_t(top + inset), int16_t(left + inset), int16_t(top + 28 - inset), int16_t(left + 40 - inset)};
}

// What the benchmarks share. The context points at the form and the event stored in this same
// struct, so a Scene must stay at one address once it is set up.
struct Scene {
    WindowPtr window = nullptr;
    Handle definition = 0, record = 0, pages = 0;
    FormState form{};
    FormEventContext context{};
    ToolboxEvent event{};
    Handle changedField = 0;
    std::vector<std::string> fieldNames;
};

// Builds the scene on the first call and hands out that same object afterwards; it is not freed.
// Caches and field values therefore carry over from one benchmark to the next, and a benchmark
// that depends on the cache state has to set it up before its loop.
Scene& TheScene() {
    static Scene* made = [] {
        auto* scene = new Scene;
        InitCacheArea(8 << 20);
        TestTable table{"Bench", {}};
        // The table description takes c_str() pointers into these strings. Reserving room for all
        // 60 keeps the vector from reallocating, which would move short strings and leave the
        // earlier pointers dangling.
        scene->fieldNames.reserve(kFields);
        for (int f = 0; f < kFields; ++f) {
            scene->fieldNames.push_back("F" + std::to_string(f));
            table.fields.push_back({scene->fieldNames.back().c_str(), kFieldAlpha, 0, 0});
        }
        SetTestTables({table, {"Lines", {{"Name", kFieldAlpha, 0, 0}}}});
        gDatabase.databaseOpened = 1;
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        LoadFirstProcessState();
        scene->definition = GetTableDefinition(1);
        LayOutTestDefinition(scene->definition);
        LayOutTestDefinition(GetTableDefinition(2));
        NewRecordBuffer(scene->definition, &scene->record, 0);
        // The table context, the form and the scene hold the same record handle, so a value set
        // through scene->record is the one the form shows.
        GetTableContext(1)->recordBuffer = scene->record;
        GetTableContext(1)->recordNumber = -3;
        GetTableContext(1)->loaded = 1;
        Rect bounds{40, 40, int16_t(40 + kHeight), int16_t(40 + kWidth)};
        scene->window = TbxNewWindow(nullptr, &bounds, PStr("Bench form").s, true, 0, InFrontOfAll(), false, 0);
        TbxSetPort(scene->window);
        scene->pages = NewFormRecord();
        SetFormLastPage(scene->pages, 1);
        // Runs on through the four loops below: fields take cells 0 to 59, texts 60 to 119, shapes
        // 120 to 159 and buttons 160 to 199.
        int cell = 0;
        for (int f = 1; f <= kFields; ++f) {
            TypedValue value{};
            SetValueFromPString(PStr("Value " + std::to_string(f)).s, &value);
            SetFieldValue(scene->definition, scene->record, int16_t(-f), &value);
            DisposeValue(&value);
            Handle h = NewFieldObjectRecord();
            FieldObjectRecord* field = FormObjectAs<FieldObjectRecord>(h);
            field->field = int16_t(f);
            field->size = 12;
            field->foreColor = -1;
            field->backColor = -2;
            field->header.rect = Cell(cell++);
            AppendFormObject(scene->pages, 1, h);
            if (f == 7) scene->changedField = h;
        }
        for (int t = 0; t < kTexts; ++t) {
            const std::string words = "Label " + std::to_string(t);
            Handle h = NewTextObjectRecord();
            TextObjectRecord* text = FormObjectAs<TextObjectRecord>(h);
            text->header.rect = Cell(cell++);
            text->size = 12;
            text->foreColor = -1;
            text->backColor = -2;
            // The handle holds the bare characters with no count byte in front; the length is kept
            // apart in textLength.
            text->text = TbxNewHandle(int32_t(words.size()));
            std::memcpy(TbxDeref(text->text), words.data(), words.size());
            text->textLength = int16_t(words.size());
            AppendFormObject(scene->pages, 1, h);
        }
        for (int s = 0; s < kShapes; ++s) {
            // Even numbers become rectangles and odd ones lines, 20 of each.
            Handle h = NewFormObjectOfType(s % 2 ? kLineObjectType : kRectObjectType);
            ShapeObjectRecord* shape = FormObjectAs<ShapeObjectRecord>(h);
            shape->header.rect = Cell(cell++);
            shape->penWidth = shape->penHeight = 1;
            shape->foreColor = -1;
            shape->backColor = -2;
            std::memset(shape->framePattern, 0xFF, 8);
            AppendFormObject(scene->pages, 1, h);
        }
        for (int b = 0; b < kButtons; ++b) {
            Handle h = NewActiveObjectRecord();
            ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(h);
            a->kind = b % 2 ? kCheckBoxKind : kButtonKind;
            a->header.rect = Cell(cell++, 4);
            a->size = 12;
            a->foreColor = -1;
            a->backColor = -2;
            a->lookProc = reinterpret_cast<void*>(&BenchLook);
            // Four bytes are the count and up to three characters, enough for the longest title,
            // "B39". A longer title would need a larger copy.
            std::memcpy(a->title, PStr("B" + std::to_string(b)).s, 4);
            const PStr name("b" + std::to_string(b));
            // Copies the count byte and the characters. Each button has a variable of its own, b0
            // to b39, set to a real zero below so that it exists before the first drawing.
            std::memcpy(a->variableName, name.s, size_t(name.s[0]) + 1);
            TypedValue zero{};
            zero.type = kRealValue;
            StoreVariable(name.s, &zero);
            AppendFormObject(scene->pages, 1, h);
        }
        // The subform area: header 10, 50 lines of 10, footer 10.
        Handle area = NewFormObjectOfType(kSubformObjectType);
        FormObjectAs<SubformObjectRecord>(area)->tableReference = -2;
        // The height is 10 of header, 500 of lines and 10 of footer, so the area runs from 20 to
        // 540 and its first line starts at 30. CairoLines repeats these numbers and must change
        // with them.
        FormObjectOf(area)->rect = Rect{20, 420, int16_t(20 + 20 + kLines * kLineHeight), 780};
        AppendFormObject(scene->pages, 1, area);
        FormState& form = scene->form;
        form.window = scene->window;
        form.tableNumber = 1;
        form.tableDefinition = scene->definition;
        form.record = scene->record;
        form.pageContainer = scene->pages;
        // Fetched after the last append, when page 1 holds the 200 grid objects and the subform
        // area.
        form.pageObjects = GetPageObjectList(scene->pages, 1);
        form.currentPage = 1;
        form.formLoaded = 1;
        // The cleared memory leaves the entry's lineCache at 0, which DropCaches reads as nothing
        // to dispose. Entries are counted from 1.
        form.subformEntries = TbxNewHandleClear(int32_t(sizeof(SubformEntry)));
        form.subformCount = 1;
        SubformEntry* entry = FormSubformEntry(&form, 1);
        Handle box = NewFormObjectOfType(kRectObjectType);
        ShapeObjectRecord* shape = FormObjectAs<ShapeObjectRecord>(box);
        shape->header.rect = Rect{11, 2, 19, 30};
        shape->penWidth = shape->penHeight = 1;
        std::memset(shape->framePattern, 0xFF, 8);
        Handle value = NewActiveObjectRecord();
        ActiveObjectRecord* variable = FormObjectAs<ActiveObjectRecord>(value);
        variable->kind = kVariableKind;
        variable->size = 9;
        variable->header.rect = Rect{10, 40, 20, 300};
        std::memcpy(variable->variableName, "\5vLine", 6);
        // Chains the variable behind the box; entry->objects below gets only the head of this
        // list.
        FormObjectOf(box)->next = value;
        entry->areaObject = area;
        entry->objects = box;
        entry->tableDefinition = GetTableDefinition(2);
        entry->headerHeight = 10;
        entry->lineHeight = kLineHeight;
        entry->footerHeight = 10;
        entry->editedRecord = -1;
        entry->formMethod = TbxNewHandle(0);
        ResizeSelection(2, kRelated);
        // Record i sits at position i, so the selection is the table's records in plain order.
        for (int i = 0; i < kRelated; ++i) SetSelectedRecordNumber(i, 2, i);
        TypedValue text{};
        SetValueFromPString(PStr("A line of the related table").s, &text);
        // Stored once for the whole scene: the 50 lines show this one variable and so have the
        // same text, the one cairo draws.
        StoreVariable(PStr("vLine").s, &text);
        scene->context.form = &form;
        scene->context.event = &scene->event;
        LayoutFormWindow(&scene->context, false);
        SetOffscreenMode(-4);
        return scene;
    }();
    return *made;
}

// Runs one whole-window update. The rectangle is invalidated in the current port, so the scene's
// window must be the current port on entry. The event is filled in anew each time because the
// context points at the scene's single event record.
void Update(Scene& scene) {
    Rect whole = scene.window->portRect;
    TbxInvalRect(&whole);
    scene.event.kind = kFormUpdate;
    scene.event.message = TbxWindowReference(scene.window);
    UpdateFormWindow(&scene.context);
}

// Drops the lines' cache and the page pixels kept from the last updates, so
// that the next update draws everything.
void DropCaches(Scene& scene) {
    // The entry is looked up on each call, and its lineCache is zeroed after disposal so that a
    // second drop in a row does not dispose the same cache twice.
    SubformEntry* entry = FormSubformEntry(&scene.form, 1);
    if (entry->lineCache) DisposeLineValueCaches(entry->lineCache);
    entry->lineCache = 0;
    ReleaseRetainedFormPage();
}

void UpdateCold(benchmark::State& state) {
    Scene& scene = TheScene();
    Update(scene);
    for (auto _ : state) {
        // Dropping the caches is inside the timed loop, so its cost counts towards the cold
        // update.
        DropCaches(scene);
        Update(scene);
    }
}

void PageAlone(benchmark::State& state) {
    Scene& scene = TheScene();
    TbxSetPort(scene.window);
    // This loop draws without going through UpdateFormWindow, so the port and the drawing
    // rectangle are set by hand before the offscreen bracket opens.
    CurrentProcessRecord()->drawingRect = scene.form.formArea;
    for (auto _ : state) {
        BeginWindowOffscreenDrawing();
        DrawFormObjectsClipped(scene.definition, scene.record, scene.form.pageObjects, true, false, &scene.form, false);
        EndOffscreenDrawing();
    }
}

void UpdateCached(benchmark::State& state) {
    Scene& scene = TheScene();
    DropCaches(scene);
    Update(scene); // fills the cache
    // The counters in gFormWindow run on across benchmarks, so only the difference from these
    // starting values belongs to this run.
    const int64_t loads = gFormWindow.lineLoads;
    const int64_t kept = gFormWindow.retainedPageCopies;
    int64_t updates = 0;
    for (auto _ : state) {
        Update(scene);
        ++updates;
    }
    state.counters["record loads"] = double(gFormWindow.lineLoads - loads);
    // An average per update: 1 means each update copied the kept page once. The divisor falls back
    // to 1 so that a run without iterations does not divide by zero. The record loads above are a
    // total instead, since a single one already fails the run.
    state.counters["kept page copied"] = double(gFormWindow.retainedPageCopies - kept) / double(updates ? updates : 1);
    if (gFormWindow.lineLoads != loads) state.SkipWithError("a cached update loaded records");
}

void CairoLines(benchmark::State& state) {
    // Cairo draws straight into this vector, at 4 bytes a pixel and 3,200 a row, so it has to
    // outlive the surface.
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFFFFFFFF);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_font_face_t* face = cairo_toy_font_face_create("DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                                                         CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, 9);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 420, 30, 360, kLines * kLineHeight);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        for (int line = 0; line < kLines; ++line) {
            const double top = 30 + line * kLineHeight;
            // Covers the same pixels as the form's box: a 1-pixel stroke centred on 422.5 with
            // width 27 inks 422 to 450, which is the area's left edge 420 plus the box's 2 to 30.
            // The half pixels keep the stroke on whole pixels.
            cairo_rectangle(cr, 422.5, top + 1.5, 27, 7);
            cairo_stroke(cr);
            cairo_move_to(cr, 460, top + 9);
            cairo_show_text(cr, "A line of the related table");
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(pixels.data());
    }
    cairo_font_face_destroy(face);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Times one refresh pass without an update event. The field is changed after the object methods
// have run and before RefreshChangedObjects, the place where a method's change would fall.
void RefreshOneField(benchmark::State& state) {
    Scene& scene = TheScene();
    TbxSetPort(scene.window);
    int n = 0;
    for (auto _ : state) {
        ClearRelatedFieldFlags(&scene.context);
        RunObjectListMethods(&scene.context);
        TypedValue value{};
        // Counts 1 to 9, then 0, and round again, so successive passes store different texts of
        // equal length and each has a change to show.
        SetValueFromPString(PStr("Changed " + std::to_string(++n % 10)).s, &value);
        SetFieldValue(scene.definition, scene.record, 7, &value);
        DisposeValue(&value);
        SetFormScrollAndClip(&scene.context);
        RefreshChangedObjects(&scene.context);
    }
}

// The loop of UpdateCached without its counters, as the yardstick for the refresh pass. The update
// before the loop fills the caches, so no cold update is timed.
void UpdateCachedPeer(benchmark::State& state) {
    Scene& scene = TheScene();
    DropCaches(scene);
    Update(scene);
    for (auto _ : state) Update(scene);
}

} // namespace

QZ_BENCHMARK_PAIR("FormWindow/full update, cold (line records loaded, methods run)",
                  "DrawFormObjectsClipped of the page alone", UpdateCold, PageAlone)
    .Unit(benchmark::kMicrosecond);
// The two sides differ in extent: ours answers an update of the entire window, page included,
// while cairo draws only the 50 boxes and texts on a white ground.
QZ_BENCHMARK_PAIR("FormWindow/full update, lines from the cache", "cairo drawing the 50 lines", UpdateCached,
                  CairoLines)
    .Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("FormWindow/refresh after one field changed", "the full cached update", RefreshOneField,
                  UpdateCachedPeer)
    .Unit(benchmark::kMicrosecond);
