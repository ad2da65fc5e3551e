// Form drawing against cairo and plain loops.
//
// Drawing: a form of 200 objects (60 fields with values, 40 texts, 40 shapes
// and lines, 30 buttons and check boxes, 20 pictures, 10 grids) drawn by
// DrawFormObjectsClipped into an 800 x 600 window inside an offscreen
// bracket in mode -4, the copy to the window included; cairo draws the
// same rectangles, lines, DejaVu texts and images into an ARGB32 surface
// and copies it once. Goal: ours / cairo at most 3. Two counters beside it:
// the plain memcpy of 800 x 600 pixels (the floor of any buffered redraw)
// and the worlds made per redraw (0 once the screen-sized world exists).
//
// Type-ahead: FindElementByTypeAhead over a text array of 10,000 elements
// against a plain loop over the same texts with the same comparison. Goal:
// at most 2.
#include "engine/forms/looks/Looks.h"
#include "bench/BenchHarness.h"
#include "engine/db/Cache.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Records.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/text/TextComparison.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cairo.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Redraws a form and searches a text array, each beside a hand-written peer. TheScene builds the
// record, the window and the chain of form objects once, and the benchmarks other than the copy
// floor share them; TheTypeAhead adds its array on top. Objects and cairo's shapes are matched by
// order alone: both sides count cells up from 0 through fields, texts, shapes, buttons, pictures
// and grids, and the scene's texts follow the same order. A change to the order, the counts or the
// even-odd rules on one side therefore has to be made on the other too.
constexpr int kWidth = 800, kHeight = 600;
// The counts add up to 200, which fills the 20 x 10 cells that Cell() lays out. One object more
// would land at top 600, below the window.
constexpr int kFields = 60, kTexts = 40, kShapes = 40, kButtons = 30, kPictures = 20, kGrids = 10;
constexpr int kElements = 10000;

// A string with its length in the first byte. The text may have at most 255 characters, since the
// length byte and the array hold no more; bytes after the text are left unset. A temporary lives
// to the end of the full expression, long enough for a call that takes its s.
struct PStr {
    uint8_t s[256];
    explicit PStr(const std::string& text) {
        s[0] = uint8_t(text.size());
        std::memcpy(s + 1, text.data(), text.size());
    }
};

// The looks' part of the drawing: push buttons and check boxes through the
// engine's painters, as a look does.
int32_t BenchLook(LookMessage* m) {
    // Messages other than 3 go on to the current look, so this one replaces nothing but the
    // drawing of parts.
    if (m->message != 3) return CallCurrentLook(m);
    const bool enabled = (m->flags & 2) != 0;
    // Bit 2 of the flags means enabled, and this painter takes the opposite, hence the negation.
    // Parts 5 and 6 share one painter, told apart by its first argument. Any other part draws
    // nothing and still returns 1.
    if (m->part == 4) DrawLookButton(&m->rect, 0, !enabled, false, (m->flags & 32) != 0, m->title);
    else if (m->part == 5 || m->part == 6) DrawIconButton(m->part == 6, &m->rect, m->title, m->value, enabled, false, false);
    return 1;
}

// A 40 x 30 picture: a filled rectangle and an oval.
Handle NewBenchPicture() {
    // The first ten bytes are kept free for the size and the frame, which are copied in the
    // machine's own byte order, while the words after them are appended high byte first.
    std::vector<uint8_t> b(10, 0);
    const int16_t frame[4] = {0, 0, 30, 40};
    std::memcpy(b.data() + 2, frame, 8);
    auto word = [&b](uint16_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    };
    for (uint16_t w : {0x0011, 0x02FF, 0x0C00, 0xFFFE, 0, 0x0048, 0, 0x0048, 0, 0, 0, 30, 40, 0, 0}) word(w);
    for (uint16_t w : {0x001A, 0xFFFF, 0x8000, 0, 0x0031, 0, 0, 30, 40}) word(w);
    for (uint16_t w : {0x001A, 0, 0, 0xFFFF, 0x0051, 5, 5, 25, 35, 0x00FF}) word(w);
    // The size can be filled in once everything has been appended: 10 bytes and 34 words make 78.
    const uint16_t size = uint16_t(b.size());
    std::memcpy(b.data(), &size, 2);
    // The caller gets a new handle each time, so the picture objects of the scene do not share
    // one.
    Handle h = TbxNewHandle(int32_t(b.size()));
    std::memcpy(TbxDeref(h), b.data(), b.size());
    return h;
}

// Where each object lies: a grid of 20 x 10 cells of 40 x 60.
Rect Cell(int i, int inset = 2) {
    // Cells run left to right, then down. Cell(21) starts at left 40, top 60, and with inset 2
    // gives top 62, left 42, bottom 118, right 78.
    const int16_t left = int16_t((i % 20) * 40), top = int16_t((i / 20) * 60);
    return {int16_t(top + inset), int16_t(left + inset), int16_t(top + 60 - inset), int16_t(left + 40 - inset)};
}

// chain is the first form object; the others hang from it through next. fieldNames is kept here
// because the test table holds bare pointers into its strings.
struct Scene {
    WindowPtr window = nullptr;
    Handle definition = 0, record = 0, chain = 0;
    std::vector<std::string> fieldNames;
    std::vector<std::string> texts; // what the cairo side draws
};

Scene& TheScene() {
    // Built on the first call and kept until the program ends, so the setup is not repeated when a
    // benchmark is run again. The steps depend on each other: the table exists before its
    // definition is fetched, and a process is current before its record is given the window's
    // rectangle.
    static Scene* made = [] {
        auto* scene = new Scene;
        InitCacheArea(4 << 20);
        TestTable table{"Bench", {}};
        // Without the reserve, a growing vector would move its strings, and short ones carry their
        // characters inside themselves, so the pointers taken by c_str() would dangle.
        scene->fieldNames.reserve(kFields);
        for (int f = 0; f < kFields; ++f) {
            scene->fieldNames.push_back("F" + std::to_string(f));
            table.fields.push_back({scene->fieldNames.back().c_str(), kFieldAlpha, 0, 0});
        }
        SetTestTables({table});
        gDatabase.databaseOpened = 1;
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
        scene->definition = GetTableDefinition(1);
        LayOutTestDefinition(scene->definition);
        NewRecordBuffer(scene->definition, &scene->record, 0);
        Rect bounds{40, 40, int16_t(40 + kHeight), int16_t(40 + kWidth)};
        scene->window = TbxNewWindow(nullptr, &bounds, PStr("Bench form").s, true, 0, InFrontOfAll(), false, 0);
        TbxSetPort(scene->window);
        CurrentProcessRecord()->drawingRect = scene->window->portRect;
        Handle last = 0;
        // Appends at the tail, so the chain keeps the order in which the cells are handed out. The
        // first object becomes the head, as there is no last one to link from.
        auto add = [&](Handle h) {
            if (!scene->chain) scene->chain = h;
            else FormObjectOf(last)->next = h;
            last = h;
        };
        int cell = 0;
        // Fields count from 1. The record is addressed with the negative number, the form object
        // with the positive one, so field 7 is stored as -7 and shown as 7.
        for (int f = 1; f <= kFields; ++f) {
            TypedValue value{};
            const std::string text = "Value " + std::to_string(f);
            SetValueFromPString(PStr(text).s, &value);
            SetFieldValue(scene->definition, scene->record, int16_t(-f), &value);
            // The loop's own value is disposed once the field is set, before the next round
            // declares a new one.
            DisposeValue(&value);
            scene->texts.push_back(text);
            Handle h = NewFieldObjectRecord();
            FieldObjectRecord* field = FormObjectAs<FieldObjectRecord>(h);
            field->field = int16_t(f);
            field->size = 12;
            field->foreColor = -1;
            field->backColor = -2;
            field->header.rect = Cell(cell++);
            add(h);
        }
        for (int t = 0; t < kTexts; ++t) {
            const std::string words = "Label " + std::to_string(t);
            scene->texts.push_back(words);
            Handle h = NewTextObjectRecord();
            TextObjectRecord* text = FormObjectAs<TextObjectRecord>(h);
            text->header.rect = Cell(cell++);
            text->size = 12;
            text->foreColor = -1;
            text->backColor = -2;
            // This text has neither a length byte nor a terminator, so textLength has to agree
            // with the handle's size.
            text->text = TbxNewHandle(int32_t(words.size()));
            std::memcpy(TbxDeref(text->text), words.data(), words.size());
            text->textLength = int16_t(words.size());
            add(h);
        }
        for (int s = 0; s < kShapes; ++s) {
            // Even numbers are rectangles and odd ones lines, the same test that cairo's side
            // applies.
            Handle h = NewFormObjectOfType(s % 2 ? kLineObjectType : kRectObjectType);
            ShapeObjectRecord* shape = FormObjectAs<ShapeObjectRecord>(h);
            shape->header.rect = Cell(cell++);
            shape->penWidth = shape->penHeight = 1;
            shape->fill = 1;
            shape->foreColor = -1;
            shape->backColor = -2;
            std::memset(shape->framePattern, 0xFF, 8);
            add(h);
        }
        for (int b = 0; b < kButtons; ++b) {
            Handle h = NewActiveObjectRecord();
            ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(h);
            a->kind = b % 2 ? kCheckBoxKind : kButtonKind;
            // The inset of 4 instead of 2 leaves a button 32 x 52 pixels; cairo passes the same
            // inset.
            a->header.rect = Cell(cell++, 4);
            a->size = 12;
            a->foreColor = -1;
            a->backColor = -2;
            // Routes the painting of the button to BenchLook above.
            a->lookProc = reinterpret_cast<void*>(&BenchLook);
            // Four bytes are the length and up to three characters, enough for the longest title,
            // B29.
            std::memcpy(a->title, PStr("B" + std::to_string(b)).s, 4);
            // Button titles follow the 60 field values and 40 labels, so title b is at index 100 +
            // b.
            scene->texts.push_back("B" + std::to_string(b));
            add(h);
        }
        for (int p = 0; p < kPictures; ++p) {
            Handle h = NewPictureObjectRecord();
            PictureObjectRecord* picture = FormObjectAs<PictureObjectRecord>(h);
            picture->header.rect = Cell(cell++);
            picture->displayMode = 3;
            picture->picture = NewBenchPicture();
            add(h);
        }
        for (int g = 0; g < kGrids; ++g) {
            Handle h = NewGridObjectRecord();
            GridObjectRecord* grid = FormObjectAs<GridObjectRecord>(h);
            grid->header.rect = Cell(cell++);
            grid->penWidth = grid->penHeight = 1;
            grid->columns = 3;
            grid->foreColor = -1;
            grid->backColor = -2;
            grid->rows = 3;
            std::memset(grid->framePattern, 0xFF, 8);
            add(h);
        }
        // Set once, after the objects are built; RedrawForm relies on it and does not set it
        // again.
        SetOffscreenMode(-4);
        return scene;
    }();
    return *made;
}

// Begin and End have to stay paired around the drawing. Neither is given a window, so they depend
// on the port and the mode that TheScene left behind.
void RedrawForm(Scene& scene) {
    BeginWindowOffscreenDrawing();
    DrawFormObjectsClipped(scene.definition, scene.record, scene.chain, true, false, nullptr, false);
    EndOffscreenDrawing();
}

void DrawOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    // This redraw is outside the timing, and the counter is read after it, so making the world
    // does not show in the count per redraw.
    RedrawForm(scene); // the kept world is made once
    const int64_t before = gOffscreen.worldsMade;
    int64_t redraws = 0;
    for (auto _ : state) {
        RedrawForm(scene);
        ++redraws;
    }
    state.counters["worlds per redraw"] = double(gOffscreen.worldsMade - before) / double(redraws ? redraws : 1);
}

void DrawCairo(benchmark::State& state) {
    Scene& scene = TheScene();
    // Cairo draws into pixels, and window stands for the destination of the one copy. cairo
    // borrows the buffer, so it may not be resized while the surface exists.
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFFFFFFFF), window(pixels.size());
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_font_face_t* face = cairo_toy_font_face_create("DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                                                         CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, 12);
    // The images: the bench picture's pixels, a 40 x 30 ARGB32 surface.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
    {
        // The image is painted once, before the timing, so the loop pays for placing it and not
        // for drawing its shapes.
        cairo_t* ic = cairo_create(image);
        cairo_set_source_rgb(ic, 1, 0.5, 0);
        cairo_paint(ic);
        cairo_set_source_rgb(ic, 0, 0, 1);
        cairo_arc(ic, 20, 15, 10, 0, 6.2832);
        cairo_fill(ic);
        cairo_destroy(ic);
    }
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // Starts again at 0 with each redraw. The loops below have to take cells in the order of
        // TheScene: 0 to 99 fields and texts, 100 to 139 shapes, 140 to 169 buttons, 170 to 189
        // pictures, 190 to 199 grids.
        int cell = 0;
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        for (int i = 0; i < kFields + kTexts; ++i) {
            const Rect r = Cell(cell++);
            cairo_move_to(cr, r.left, r.top + 12);
            cairo_show_text(cr, scene.texts[size_t(i)].c_str());
        }
        for (int s = 0; s < kShapes; ++s) {
            const Rect r = Cell(cell++);
            if (s % 2) {
                // The half pixel centres the 1 wide line on whole pixels.
                cairo_move_to(cr, r.left + 0.5, r.top + 0.5);
                cairo_line_to(cr, r.right - 0.5, r.bottom - 0.5);
            } else {
                cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1);
            }
            cairo_stroke(cr);
        }
        for (int b = 0; b < kButtons; ++b) {
            const Rect r = Cell(cell++, 4);
            cairo_set_source_rgb(cr, 0.87, 0.87, 0.87);
            cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
            // Keeps the path after filling, so the stroke can outline the same rectangle in black.
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_stroke(cr);
            cairo_move_to(cr, r.left + 4, r.top + 14);
            cairo_show_text(cr, scene.texts[size_t(kFields + kTexts + b)].c_str());
        }
        for (int p = 0; p < kPictures; ++p) {
            const Rect r = Cell(cell++);
            // The image is 40 wide and the cell 36, so the clip cuts off four columns. A clip can
            // only shrink, so without the restore the next picture would meet an empty area and
            // vanish.
            cairo_save(cr);
            cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
            cairo_clip(cr);
            cairo_set_source_surface(cr, image, r.left, r.top);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (int g = 0; g < kGrids; ++g) {
            const Rect r = Cell(cell++);
            cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1);
            for (int i = 1; i < 3; ++i) {
                // The division is done in integers before the half is added: a cell 36 x 56 gets
                // upright lines at 12.5 and 24.5 and level ones at 18.5 and 37.5. Two lines each
                // way give the 3 columns and 3 rows of the form's grid.
                const double x = r.left + (r.right - r.left) * i / 3 + 0.5, y = r.top + (r.bottom - r.top) * i / 3 + 0.5;
                cairo_move_to(cr, x, r.top);
                cairo_line_to(cr, x, r.bottom);
                cairo_move_to(cr, r.left, y);
                cairo_line_to(cr, r.right, y);
            }
            cairo_stroke(cr);
        }
        // The copy reads the pixels directly, so cairo must have written everything to them first.
        cairo_surface_flush(surface);
        std::memcpy(window.data(), pixels.data(), pixels.size() * 4);
        benchmark::DoNotOptimize(window.data());
    }
    // The surface over pixels is released before the vector frees the memory.
    cairo_surface_destroy(image);
    cairo_font_face_destroy(face);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void CopyFloor(benchmark::State& state) {
    // Moves 800 * 600 * 4 = 1,920,000 bytes, as much as cairo's side copies once per redraw.
    std::vector<uint32_t> from(size_t(kWidth) * kHeight, 0x123456), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
    }
}

// The type-ahead scene: a text array of kElements elements in a variable
// that a drop-down list object shows.
struct TypeAheadScene {
    Handle object = 0;
    std::vector<std::string> texts;
};

TypeAheadScene& TheTypeAhead() {
    static TypeAheadScene* made = [] {
        // Called for its effect: it sets up the current process before the array is stored as a
        // variable.
        TheScene();
        auto* scene = new TypeAheadScene;
        TypedValue array{};
        NewTextArray(&array);
        for (int i = 0; i < kElements; ++i) {
            std::string text;
            // The texts are the same in each run. x starts from the index and is stepped with
            // wrapping 32-bit arithmetic, and the letter comes from its upper half. For index 0, x
            // is 0 and then 12345, both 0 after the shift, so the text begins with aa.
            uint32_t x = uint32_t(i) * 2654435761u;
            for (int k = 0; k < 8; ++k, x = x * 1103515245u + 12345u) text += char('a' + (x >> 16) % 26);
            // Both lists grow together, so texts[i] is element i + 1 of the array and both
            // searches see the same data in the same order.
            scene->texts.push_back(text);
            AppendTextElement(&array, PStr(text).s);
        }
        StoreVariable(PStr("aBench").s, &array);
        scene->object = NewActiveObjectRecord();
        ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(scene->object);
        a->kind = kDropDownListKind;
        // Seven bytes are the length and the six letters. The name must match the one the array
        // was stored under, since the search reaches the array through the object.
        std::memcpy(a->variableName, PStr("aBench").s, 7);
        return scene;
    }();
    return *made;
}

void TypeAheadOurs(benchmark::State& state) {
    TypeAheadScene& scene = TheTypeAhead();
    TypedValue array{};
    // Fetched once, so the timing covers the search and not the lookup of the variable.
    FetchArrayObjectValue(scene.object, &array, nullptr);
    uint32_t when = 1000;
    for (auto _ : state) {
        when += 100; // a pause: each search starts a new text
        benchmark::DoNotOptimize(FindElementByTypeAhead(scene.object, &array, 'm', when));
    }
}

void TypeAheadLoop(benchmark::State& state) {
    TypeAheadScene& scene = TheTypeAhead();
    const uint8_t typed[2] = {1, 'm'};
    for (auto _ : state) {
        // Finds the smallest text that does not sort before the typed letter, counted from 1, or 0
        // if there is none. A low byte of 2 is taken as sorting before. With kab, mzz, mab, pab
        // the first is skipped, mzz is taken, mab replaces it and pab does not, so the result is
        // 3.
        int best = 0;
        const std::string* bestText = nullptr;
        for (int i = 0; i < kElements; ++i) {
            const std::string& t = scene.texts[size_t(i)];
            // The comparison needs length-prefixed text, so converting the strings is part of the
            // loop's measured time.
            PStr text(t);
            if ((CompareText(text.s + 1, typed + 1, text.s[0], typed[0], 1) & 0xFF) == 2) continue;
            if (bestText) {
                PStr other(*bestText);
                // An equal text does not replace the best one, so the earliest of several equal
                // elements wins.
                if ((CompareText(text.s + 1, other.s + 1, text.s[0], other.s[0], 1) & 0xFF) != 2) continue;
            }
            best = i + 1;
            bestText = &t;
        }
        benchmark::DoNotOptimize(best);
    }
}

} // namespace

QZ_BENCHMARK_PAIR("FormDraw/a 200-object form redrawn in mode -4, copy included",
                  "cairo drawing the same into an ARGB32 surface and one copy", DrawOurs, DrawCairo)
    .Unit(benchmark::kMicrosecond);
// Runs the same redraw a second time against the bare copy. The shared scene and the untimed first
// redraw in DrawOurs keep the two measurements alike.
QZ_BENCHMARK_PAIR("FormDraw/the same redraw", "memcpy of 800 x 600 pixels (the floor)", DrawOurs, CopyFloor)
    .Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("FormDraw/type-ahead over 10,000 elements", "a plain loop with the same comparison",
                  TypeAheadOurs, TypeAheadLoop)
    .Unit(benchmark::kMicrosecond);
