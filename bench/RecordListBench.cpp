// A record list over a real selection against SQLite and cairo.
//
// The scene: the records benchmark's table (k long indexed, r real, s alpha
// 20, t text) with 10,000 records (QZ_BENCH_LIST_RECORDS gives another
// count: 40,000 and 1,000,000 show the scale), and a list form of 8 field
// objects over them (each field twice) with 30 visible lines of 18 pixels
// in an 800 x 600 window. The peer reads the same rows from SQLite (LIMIT 30
// OFFSET k), formats the 8 values alike and draws them with cairo
// (DejaVu Sans) into an ARGB32 surface of the window's size.
//
// - Fast-path redraw (the line template drawn once, values per line): at
//   most 2x the peer.
// - Cache replay (the values from the line-value cache, no record loaded):
//   at most 1x the peer; its record loads and method runs are counted (0).
// - General-path redraw (a plug-in area in the line forces it), page down
//   and thumb to the end: against the peer reading the same rows.
// - One-line scroll down: at most 0.2x our fast-path redraw.
#include "bench/BenchHarness.h"
#include "bench/BenchRows.h"
#include "engine/db/tests/CrashWorkload.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/core/Scheduler.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cairo.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The list takes 784 of the window's 800 pixels of width, which leaves 16 for the vertical bar.
// Its height is 20 + 30 * 18 + 20 = 580, so exactly 30 whole lines show between header and footer.
constexpr int kWidth = 800, kHeight = 600;
constexpr int16_t kHeader = 20, kLine = 18, kFooter = 20, kVisible = 30;
constexpr int kColumns = 8, kColumnWidth = 96;
const Rect kList{0, 0, int16_t(kHeader + kVisible * kLine + kFooter), int16_t(kWidth - 16)};

// A value that is no number reads as 0 and is raised to 100, like every smaller count. The floor
// keeps the table longer than the 30 visible lines, so the last scroll position and the peer's
// last offset stay above zero.
int32_t RecordCount() {
    const char* n = std::getenv("QZ_BENCH_LIST_RECORDS");
    return n ? std::max(100, std::atoi(n)) : 10000;
}

const std::string& Folder() { return bench::ScratchFolder("qzlistbench"); }

// Built once from a fixed seed and read by both sides, so the engine and SQLite hold the same
// values in the same order. k runs from 1 upward without gaps, and r lies between 0.00 and
// 9999.99. Adding or reordering a random() call changes every value after it.
const std::vector<crash::Row>& Rows() {
    static std::vector<crash::Row> rows = [] {
        std::vector<crash::Row> made;
        std::mt19937 random(1717);
        for (int32_t i = 0; i < RecordCount(); ++i) {
            crash::Row row;
            row.k = i + 1;
            row.r = (random() % 1000000) / 100.0;
            row.s = std::string(20, ' ');
            for (char& c : row.s) c = char('a' + random() % 26);
            row.t = "Note " + std::to_string(random() % 100000);
            made.push_back(row);
        }
        return made;
    }();
    return rows;
}

// One scene serves all our benchmarks. A benchmark that changes it must put it back before it
// ends, or the next one measures something else.
struct Scene {
    WindowPtr window = nullptr;
    Handle form = 0, area = 0, verticalBar = 0;
    bool ready = false;
};

// Builds the engine, data file, window and form on the first successful call and returns the same
// scene afterwards. A failed start leaves ready false, which InList turns into a skipped
// benchmark, and the next call tries again.
Scene& TheScene() {
    static Scene scene;
    if (scene.ready) return scene;
    InitScheduler();
    // The order matters: the engine must run before the data file is made, and the rows are stored
    // only after both succeed. CreateDataFile reports success with an empty result.
    if (!crash::StartEngine(256 << 20, true) || !crash::CreateDataFile(Folder(), 20).empty()) return scene;
    crash::RunInProcess([] { bench_rows::StoreRows(Rows()); });
    SelectLook(0);
    Rect bounds{40, 40, int16_t(40 + kHeight), int16_t(40 + kWidth)};
    // The title is a Pascal string: the \4 is its length byte, for the four letters that follow.
    scene.window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\4List"), true, 0, InFrontOfAll(),
                                false, 0);
    TbxSetPort(scene.window);
    Rect side{0, int16_t(kWidth - 16), kList.bottom, kWidth};
    scene.verticalBar = TbxNewControl(scene.window, &side, reinterpret_cast<const uint8_t*>("\0"), true, 0, 0, 100, 16, 0);
    scene.form = NewFormRecord();
    SetFormLastPage(scene.form, 1);
    // Each pass adds a title in the header band and a field in the first line's band. Column c
    // starts at 4 + 96c and is 88 wide, so the last one covers 676 to 764 and stays inside the
    // list's 784.
    for (int c = 0; c < kColumns; ++c) {
        const int16_t left = int16_t(4 + c * kColumnWidth);
        Handle title = NewTextObjectRecord();
        auto* text = FormObjectAs<TextObjectRecord>(title);
        const std::string words = "Column " + std::to_string(c + 1);
        text->header.rect = Rect{2, left, 18, int16_t(left + kColumnWidth - 8)};
        text->size = 12;
        text->face = 1;
        text->foreColor = -1;
        text->backColor = -2;
        text->text = TbxNewHandle(int32_t(words.size()));
        std::memcpy(TbxDeref(FormObjectAs<TextObjectRecord>(title)->text), words.data(), words.size());
        FormObjectAs<TextObjectRecord>(title)->textLength = int16_t(words.size());
        AppendFormObject(scene.form, 1, title);
        Handle h = NewFieldObjectRecord();
        auto* field = FormObjectAs<FieldObjectRecord>(h);
        // The four fields repeat over the eight columns: c = 0 to 7 gives 1, 2, 3, 4, 1, 2, 3, 4.
        // PeerPage picks its columns with the same c % 4, so both draw the same values in the same
        // places.
        field->field = int16_t(c % 4 + 1);
        field->size = 12;
        field->foreColor = -1;
        field->backColor = -2;
        // The field's rectangle covers only the first line, from 20 to 38. It must match
        // HeaderHeight and LineHeight, which InList sets from the same constants.
        field->header.rect = Rect{kHeader, left, int16_t(kHeader + kLine), int16_t(left + kColumnWidth - 8)};
        AppendFormObject(scene.form, 1, h);
    }
    // A plug-in area in the line: shown, it forces the general path.
    scene.area = NewActiveObjectRecord();
    FormObjectAs<ActiveObjectRecord>(scene.area)->kind = kPluginAreaKind;
    // From 770 to 780 the area lies right of the last field, which ends at 764, so showing it
    // covers no value.
    FormObjectOf(scene.area)->rect = Rect{kHeader, 770, int16_t(kHeader + kLine), 780};
    // Hidden by default, so redraws take the fast path unless GeneralRedraw shows it.
    FormObjectOf(scene.area)->hidden = 1;
    AppendFormObject(scene.form, 1, scene.area);
    // Set last, so a scene counts as ready only when it is complete.
    scene.ready = true;
    return scene;
}

// Runs the benchmark's loop in one language process whose list shows the
// table's whole selection from the top.
template <typename Body> void InList(benchmark::State& state, Body body) {
    Scene& scene = TheScene();
    if (!scene.ready) {
        state.SkipWithError("no data file");
        // With the error set, this loop ends without running an iteration.
        for (auto _ : state) {
        }
        return;
    }
    crash::RunInProcess([&] {
        ResetRecordLists();
        SelectAllRecords(1);
        RecordListState* s = CurrentRecordListState();
        s->ListRect = kList;
        s->HeaderHeight = kHeader;
        s->LineHeight = kLine;
        s->FooterHeight = kFooter;
        // Height of all lines in pixels: 10,000 records give 180,000. The scrolling benchmarks
        // derive their last position from it.
        s->TotalHeight = RecordCount() * kLine;
        s->ContentWidth = kList.right;
        s->ListForm = scene.form;
        s->ScrollingEnabled = 1;
        s->VerticalBar = scene.verticalBar;
        TbxSetPort(scene.window);
        // Cleared after the setup, so the counters below cover only what the body does.
        gRecordLists.recordLoads = 0;
        gRecordLists.methodRuns = 0;
        body(scene, *s);
        // Totals over the whole body, including redraws outside the timed loop, and not averages
        // per iteration.
        state.counters["record loads"] = double(gRecordLists.recordLoads);
        state.counters["method runs"] = double(gRecordLists.methodRuns);
        ResetRecordLists();
    });
    state.counters["records"] = double(RecordCount());
}

// The redraw benchmarks share this one call. Which path it takes depends on the state set
// beforehand: whether the plug-in area is hidden and whether a cache is current.
void Redraw() { RedrawRecordList(1, &kList, true, false); }

// Also serves as the baseline of the one-line scroll, so a change here moves that ratio too.
void FastRedraw(benchmark::State& state) {
    InList(state, [&](Scene&, RecordListState&) {
        for (auto _ : state) Redraw();
    });
}

void GeneralRedraw(benchmark::State& state) {
    InList(state, [&](Scene& scene, RecordListState&) {
        FormObjectOf(scene.area)->hidden = 0;
        for (auto _ : state) Redraw();
        // The form outlives this benchmark. Left visible, the area would push every later redraw
        // onto the general path.
        FormObjectOf(scene.area)->hidden = 1;
    });
}

// The first redraw fills the cache and is not timed. The counters are then cleared again, so they
// show only the replays, and a single record load makes the benchmark fail instead of reporting a
// misleading time.
void CacheReplay(benchmark::State& state) {
    InList(state, [&](Scene&, RecordListState& s) {
        Handle cache = NewLineValueCache();
        s.CurrentCache = cache;
        Redraw(); // fills it
        gRecordLists.recordLoads = 0;
        gRecordLists.methodRuns = 0;
        for (auto _ : state) {
            // The rewind is part of each replay and is timed with it.
            RewindLineValueCache(cache);
            Redraw();
        }
        if (gRecordLists.recordLoads != 0) state.SkipWithError("a replay loaded records");
        // Detached before it is disposed, so the list state never refers to a disposed cache.
        s.CurrentCache = 0;
        DisposeLineValueCaches(cache);
    });
}

// Scrolls down one line per iteration. With 10,000 records the last position is 180,000 - 540 =
// 179,460, reached after 9,970 steps. The jump back to the top and its full redraw run with the
// clock paused, since they would distort the cost of one line.
void LineScroll(benchmark::State& state) {
    InList(state, [&](Scene& scene, RecordListState& s) {
        Redraw();
        const int32_t last = s.TotalHeight - kVisible * kLine;
        for (auto _ : state) {
            if (s.ScrollTop >= last) {
                state.PauseTiming();
                s.ScrollTop = 0;
                Redraw();
                state.ResumeTiming();
            }
            // 21 is the Toolbox part code of a scroll bar's down arrow; PageDown passes 23 for the
            // page-down region and ThumbToEnd 129 for the thumb.
            ScrollRecordList(scene.verticalBar, 21, 1, &kList, scene.verticalBar, 0, nullptr);
        }
    });
}

void PageDown(benchmark::State& state) {
    InList(state, [&](Scene& scene, RecordListState& s) {
        const int32_t last = s.TotalHeight - kVisible * kLine;
        for (auto _ : state) {
            // Only the position goes back to the top here, with no redraw and no pause, so each
            // iteration still draws through a single page-down call.
            if (s.ScrollTop >= last) s.ScrollTop = 0;
            ScrollRecordList(scene.verticalBar, 23, 1, &kList, scene.verticalBar, 0, nullptr);
        }
    });
}

void ThumbToEnd(benchmark::State& state) {
    InList(state, [&](Scene& scene, RecordListState& s) {
        for (auto _ : state) {
            // Going back to the top first makes each iteration cover the whole distance. The
            // control is then set to its maximum, as if the thumb had been dragged there, before
            // the scroll call handles it.
            s.ScrollTop = 0;
            TbxSetControlValue(scene.verticalBar, TbxGetControlMaximum(scene.verticalBar));
            ScrollRecordList(scene.verticalBar, 129, 1, &kList, scene.verticalBar, 0, nullptr);
        }
    });
}

// --- The peer ---

struct Peer {
    sqlite3* db = nullptr;
    sqlite3_stmt* page = nullptr;
    // The surface draws straight into this memory, so the vector must not be resized or freed
    // while the surface exists.
    std::vector<uint32_t> pixels;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    cairo_font_face_t* face = nullptr;
};

Peer& ThePeer() {
    // Never freed, so the database, statement and surface stay valid until the process ends.
    static Peer* made = [] {
        auto* peer = new Peer;
        sqlite3_open(":memory:", &peer->db);
        sqlite3_exec(peer->db, "CREATE TABLE t(k INTEGER, r REAL, s TEXT, t TEXT)", nullptr, nullptr, nullptr);
        bench_rows::InsertRows(peer->db, Rows(), true);
        // The 30 repeats kVisible and must change with it. SQLite steps over the skipped rows to
        // reach an offset, so a page near the end costs more as the table grows.
        sqlite3_prepare_v2(peer->db, "SELECT k, r, s, t FROM t LIMIT 30 OFFSET ?", -1, &peer->page, nullptr);
        peer->pixels.assign(size_t(kWidth) * kHeight, 0xFFFFFFFF);
        peer->surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(peer->pixels.data()),
                                                            CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
        peer->cr = cairo_create(peer->surface);
        cairo_set_antialias(peer->cr, CAIRO_ANTIALIAS_NONE);
        peer->face = cairo_toy_font_face_create("DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_face(peer->cr, peer->face);
        cairo_set_font_size(peer->cr, 12);
        return peer;
    }();
    return *made;
}

// The page of 30 rows from the offset, formatted and drawn with the header.
void PeerPage(int32_t offset) {
    Peer& peer = ThePeer();
    cairo_t* cr = peer.cr;
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Clears the previous page, since all pages are drawn on the same surface.
    cairo_rectangle(cr, 0, 0, kList.right, kList.bottom);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    char text[64];
    for (int c = 0; c < kColumns; ++c) {
        std::snprintf(text, sizeof text, "Column %d", c + 1);
        cairo_move_to(cr, 4 + c * kColumnWidth, 15);
        cairo_show_text(cr, text);
    }
    sqlite3_bind_int(peer.page, 1, offset);
    int line = 0;
    while (sqlite3_step(peer.page) == SQLITE_ROW) {
        // The text's baseline lies 13 pixels into its line: 33 for the first line and 555 for the
        // thirtieth.
        const double base = kHeader + line * kLine + 13;
        for (int c = 0; c < kColumns; ++c) {
            switch (c % 4) {
            case 0: std::snprintf(text, sizeof text, "%d", sqlite3_column_int(peer.page, 0)); break;
            case 1: std::snprintf(text, sizeof text, "%.2f", sqlite3_column_double(peer.page, 1)); break;
            default:
                std::snprintf(text, sizeof text, "%s",
                              reinterpret_cast<const char*>(sqlite3_column_text(peer.page, c % 4)));
                break;
            }
            cairo_move_to(cr, 4 + c * kColumnWidth, base);
            cairo_show_text(cr, text);
        }
        ++line;
    }
    // The statement must be reset before the next call can bind another offset.
    sqlite3_reset(peer.page);
    cairo_surface_flush(peer.surface);
    benchmark::DoNotOptimize(peer.pixels.data());
}

void PeerTop(benchmark::State& state) {
    for (auto _ : state) PeerPage(0);
}

// Starts at offset 30, like the first page down from the top. With 10,000 records it goes on to
// 9,960; the next step would pass 9,970, so it returns to 0.
void PeerPages(benchmark::State& state) {
    const int32_t last = RecordCount() - kVisible;
    int32_t offset = 0;
    for (auto _ : state) {
        offset = offset + kVisible > last ? 0 : offset + kVisible;
        PeerPage(offset);
    }
}

void PeerEnd(benchmark::State& state) {
    for (auto _ : state) PeerPage(RecordCount() - kVisible);
}

} // namespace

QZ_BENCHMARK_PAIR("RecordList/fast-path redraw", "SQLite LIMIT 30 and cairo", FastRedraw, PeerTop)
    .Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("RecordList/cache replay", "SQLite LIMIT 30 and cairo", CacheReplay, PeerTop)
    .Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("RecordList/general-path redraw", "SQLite LIMIT 30 and cairo", GeneralRedraw, PeerTop)
    .Unit(benchmark::kMicrosecond);
// The baseline is our own full redraw, so the ratio shows what share of it a one-line scroll
// costs.
QZ_BENCHMARK_PAIR("RecordList/one-line scroll down", "our fast-path redraw", LineScroll, FastRedraw)
    .Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("RecordList/page down", "SQLite LIMIT 30 OFFSET k and cairo", PageDown, PeerPages)
    .Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("RecordList/thumb to the end", "SQLite LIMIT 30 OFFSET end and cairo", ThumbToEnd, PeerEnd)
    .Unit(benchmark::kMicrosecond);
