// The form runner's record moves and the form life cycle against their peers.
//
// The scene: a stored form of 50 fields (one per field of the table) in an
// 800 x 600 window, run through the life-cycle events as the runner sends
// them.
// - 1,000 record moves: each puts the next row's 50 values into the form's
//   record and sends leave record (22) and record display (21), then the
//   window's update draws the form. The peer steps the same 1,000 rows of
//   50 texts in SQLite, formats each value alike and draws it with cairo.
//   Goal: at most 3.
// - Opening and closing the form (16, 21, 70, 17) against loading the
//   stored form and disposing it alone. Goal: at most 3.
#include "bench/BenchHarness.h"
#include "engine/db/Cache.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/tests/FormStreams.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cairo.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 800, kHeight = 600, kFields = 50, kRows = 1000;
// The number ties three places together: the resource stored, the form list entry and the direct
// load in LoadAndDispose. It must stay a 16-bit type, because the list entry takes exactly two
// bytes from its address.
constexpr int16_t kFormId = 10;

std::string Value(int row, int field) { return "R" + std::to_string(row) + " F" + std::to_string(field); }

// Built once and shared by the benchmarks that run our engine, then kept until the process ends.
// The definition holds the handle of list, so list has to live as long as the definition does.
struct Scene {
    WindowPtr window = nullptr;
    Handle definition = 0, list = 0;
    std::vector<std::string> names;
    std::vector<std::vector<TypedValue>> rows;
};

Scene& TheScene() {
    static Scene* made = [] {
        auto* scene = new Scene;
        InitCacheArea(8 << 20);
        TestTable table{"Bench", {}};
        // The table fields keep c_str pointers into these strings. Without the reserve, a growing
        // vector would move the strings and leave the earlier pointers dangling.
        scene->names.reserve(kFields);
        for (int f = 0; f < kFields; ++f) {
            scene->names.push_back("F" + std::to_string(f));
            table.fields.push_back({scene->names.back().c_str(), kFieldAlpha, 0, 0});
        }
        SetTestTables({table});
        // Set by hand, since the scene describes its table in memory instead of opening a
        // database.
        gDatabase.databaseOpened = 1;
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        LoadFirstProcessState();
        scene->definition = GetTableDefinition(1);
        LayOutTestDefinition(scene->definition);
        Handle record = 0;
        NewRecordBuffer(scene->definition, &record, 0);
        GetTableContext(1)->recordBuffer = record;
        // The same record number that NewForm gives to the form, so the form and the table context
        // agree on the current record.
        GetTableContext(1)->recordNumber = -3;
        GetTableContext(1)->loaded = 1;
        // The stored form and the table's form list in a resource file.
        InitResourceManager();
        // The process id in the name keeps two runs at the same time from writing to one file.
        const std::string path =
            (std::filesystem::temp_directory_path() / ("qz_runner_bench_" + std::to_string(::getpid()) + ".RSR"))
                .string();
        std::filesystem::remove(path);
        // The scratch file goes when the run ends, not left behind per run.
        static const struct RemovedAtExit {
            std::string path;
            // The overload with an error code reports a failed removal without throwing; an
            // exception leaving a destructor would end the program.
            ~RemovedAtExit() {
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
            }
        } removed{path};
        int16_t file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
        FormStream s = FormStream::Form(1);
        for (int f = 1; f <= kFields; ++f) s.Field(int16_t(f), 0, 0, "").NoAttributes();
        s.End();
        Handle stored = TbxNewHandle(int32_t(s.bytes.size()));
        std::memcpy(TbxDeref(stored), s.bytes.data(), s.bytes.size());
        AddResource(stored, MakeFourCharCode("FOQZ"), kFormId);
        UpdateResourceFile(file);
        scene->list = TbxNewHandleClear(kFormListHeaderSize + kFormListEntrySize);
        // Three 16-bit values make up the 6 bytes copied next. The rest of the header and entry
        // stays zero from the cleared allocation.
        int16_t header[3] = {1, 1, 1};
        std::memcpy(TbxDeref(scene->list), header, 6);
        uint8_t* entry = TbxDeref(scene->list) + kFormListHeaderSize;
        // A length byte of 5 and the five letters make 6 bytes; the closing zero of the literal is
        // not copied.
        std::memcpy(entry + kFormListNameOffset, "\5Input", 6);
        std::memcpy(entry + kFormListIdOffset, &kFormId, 2);
        // Stores the 4-byte handle itself, not a copy of the list.
        std::memcpy(TbxDeref(scene->definition) + kDefinitionTFQZHandle, &scene->list, 4);
        // The order is top, left, bottom, right: 40, 40, 640, 840 gives a window 600 high and 800
        // wide.
        Rect bounds{40, 40, int16_t(40 + kHeight), int16_t(40 + kWidth)};
        scene->window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\5Bench"), true, 0,
                                     InFrontOfAll(), false, 0);
        TbxSetPort(scene->window);
        // All 50,000 values are made ahead, so the timed moves don't pay for formatting them. Row
        // 3, field 7 holds "R3 F7".
        scene->rows.resize(kRows);
        for (int r = 0; r < kRows; ++r)
            for (int f = 0; f < kFields; ++f) scene->rows[size_t(r)].push_back(AlphaValue(Value(r, f)));
        return scene;
    }();
    return *made;
}

// Sends one event straight to the form's dispatcher. An update first marks the whole port as
// needing a redraw, so that each one covers the full form and not just what changed. TbxInvalRect
// works on the current port, which TheScene set to this window.
void Send(FormState* form, int16_t code) {
    ToolboxEvent event{};
    event.kind = code;
    if (code == kFormUpdate) {
        Rect whole = form->window->portRect;
        TbxInvalRect(&whole);
        event.message = TbxWindowReference(form->window);
    }
    DispatchFormEvent(form, &event);
}

// Each call starts from a zeroed state, but window, definition and record are the scene's, so
// forms made here should be open one at a time.
FormState NewForm(Scene& scene) {
    FormState form{};
    form.window = scene.window;
    form.tableDefinition = scene.definition;
    form.tableNumber = 1;
    form.recordNumber = -3;
    form.modificationAllowed = 1;
    form.scrollBars = 1;
    form.subformCount = -1;
    return form;
}

// Loading and closing stay outside the timed loop. One iteration is 1,000 moves, so a result of 50
// ms means 50 microseconds per move.
void MovesOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    FormState form = NewForm(scene);
    Send(&form, kFormLoad);
    if (!form.formLoaded) state.SkipWithError("the form did not load");
    // Fetched once, so the loop relies on the table context keeping this buffer while the events
    // run.
    Handle record = GetTableContext(1)->recordBuffer;
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r) {
            // Fields are passed as negative numbers counted from one: f = 0 becomes -1 and f = 49
            // becomes -50.
            for (int f = 0; f < kFields; ++f) SetFieldValue(scene.definition, record, int16_t(-(f + 1)), &scene.rows[size_t(r)][size_t(f)]);
            Send(&form, kFormLeaveRecord);
            Send(&form, kFormShowRecord);
            Send(&form, kFormUpdate);
        }
    }
    Send(&form, kFormAboutToClose);
    Send(&form, kFormClose);
}

void MovesSqlite(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    std::string create = "CREATE TABLE t(";
    // Gives "f0 TEXT, f1 TEXT" and so on up to f49, with the comma only from the second column.
    for (int f = 0; f < kFields; ++f) create += (f ? ", f" : "f") + std::to_string(f) + " TEXT";
    create += ")";
    sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::string insert = "INSERT INTO t VALUES(";
    for (int f = 0; f < kFields; ++f) insert += f ? ", ?" : "?";
    insert += ")";
    sqlite3_stmt* put = nullptr;
    sqlite3_prepare_v2(db, insert.c_str(), -1, &put, nullptr);
    for (int r = 0; r < kRows; ++r) {
        for (int f = 0; f < kFields; ++f) {
            std::string v = Value(r, f);
            // Parameters count from 1. SQLite must take its own copy, because v is gone before the
            // statement is stepped.
            sqlite3_bind_text(put, f + 1, v.c_str(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_step(put);
        // A stepped statement has to be reset before new values can be bound to it.
        sqlite3_reset(put);
    }
    sqlite3_finalize(put);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Cairo draws straight into this vector, 4 bytes a pixel and 3,200 a row, so it must outlive
    // the surface.
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFFFFFFFF);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_RGB24, kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_font_face_t* face =
        cairo_toy_font_face_create("DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, 12);
    sqlite3_stmt* step = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &step, nullptr);
    for (auto _ : state) {
        // Rewinds the query, so that every iteration walks all 1,000 rows again.
        sqlite3_reset(step);
        while (sqlite3_step(step) == SQLITE_ROW) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            for (int f = 0; f < kFields; ++f) {
                char text[64];
                std::snprintf(text, sizeof text, "%s", reinterpret_cast<const char*>(sqlite3_column_text(step, f)));
                // Showing text moves the current point, so it is set again for each of the 50
                // texts, which all land on the same spot.
                cairo_move_to(cr, 20, 35);
                cairo_show_text(cr, text);
            }
            cairo_surface_flush(surface);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    // The statement goes before the connection, as sqlite3_close refuses to close while one is
    // still open.
    sqlite3_finalize(step);
    cairo_font_face_destroy(face);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    sqlite3_close(db);
}

void LifeCycleOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        FormState form = NewForm(scene);
        Send(&form, kFormLoad);
        if (!form.formLoaded) {
            state.SkipWithError("the form did not load");
            break;
        }
        Send(&form, kFormShowRecord);
        Send(&form, kFormAboutToClose);
        Send(&form, kFormClose);
    }
}

void LoadAndDispose(benchmark::State& state) {
    // Called only for its effect: the load below needs the resource file, even when this benchmark
    // runs alone.
    TheScene();
    for (auto _ : state) {
        FormLoadingChain chain;
        LoadFormByNumber(kFormId, &chain, true);
        Handle form = gForms.currentForm;
        // Cleared before the form is disposed, so the global never points to a freed form and a
        // failed load can't pass off the previous one as its own.
        gForms.currentForm = 0;
        if (!form) {
            state.SkipWithError("the form did not load");
            break;
        }
        DisposeFormObject(form);
    }
}

} // namespace

QZ_BENCHMARK_PAIR("FormRunner/1000 record moves, 50 fields", "SQLite + cairo", MovesOurs, MovesSqlite)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("FormRunner/open and close", "LoadFormByNumber + DisposeFormObject", LifeCycleOurs, LoadAndDispose)
    .Unit(benchmark::kMicrosecond);
