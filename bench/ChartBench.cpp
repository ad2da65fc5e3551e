// Charts drawn through their objects into a 32-bit world of 1600 x 1000
// pixels, against cairo drawing the same marks without antialiasing into an
// RGB24 image surface over a buffer of the same layout:
// - a column chart of 1,000 bars (one series, solid fills, 1-pixel frames,
//   axes and labels), against cairo filling and framing its 1,000 bar
//   rectangles;
// - a line chart of 10,000 points (one series, a 1-pixel line, no markers,
//   axes and labels), against cairo stroking the same polyline 1 pixel
//   wide;
// - a chart from 100,000 records (a category among 12, a real value) with
//   equal categories merged and their values summed, every field read
//   through the callback entry into an offscreen area, against SQLite's
//   SELECT k, SUM(r) FROM t GROUP BY k over the same rows.
#include "bench/BenchHarness.h"
#include "bench/BenchRows.h"
#include "engine/db/tests/CrashWorkload.h"

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/charts/LineChart.h"
#include "engine/chart/ChartComponent.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/ObjectDrawing.h"
#include "engine/chart/drawing/Units.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Worlds.h"
#include "engine/db/Selections.h"
#include "engine/core/Arrays.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Values.h"

#include <cairo.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int16_t kWidth = 1600, kHeight = 1000;
constexpr int32_t kBars = 1000;
constexpr int32_t kPoints = 10000;

// A chart object over one series of the values, its plot sized to fill the
// world, laid out and placed at the world's corner.
struct ChartScene {
    std::unique_ptr<ChartArea> area;
    Handle object = 0;
    GWorldPtr world = nullptr;

    ChartScene(uint8_t type, const std::vector<double>& values) {
        area = std::make_unique<ChartArea>();
        std::memset(area.get(), 0, sizeof(ChartArea));
        InitViewTransform(area.get());
        Handle series = 0, block = 0, categories = 0, names = 0, record = 0;
        NewHandlePairList(area.get(), 0, &series);
        NewSeriesBlock(area.get(), 0, kValueReal, int32_t(values.size()), &block);
        for (size_t k = 0; k < values.size(); k++) WriteSeriesEntry(area.get(), int32_t(k + 1), &values[k], block);
        AppendSeriesEntry(series, 1, 0, block);
        NewSeriesBlock(area.get(), 0, kValueInteger, int32_t(values.size()), &categories);
        for (size_t k = 0; k < values.size(); k++) {
            const int32_t number = int32_t(k + 1);
            WriteSeriesEntry(area.get(), number, &number, categories);
        }
        NewSeriesBlock(area.get(), 0, kValueInteger, 1, &names);
        const Rect none{0, 0, 0, 0};
        NewChartRecord(area.get(), type, 1, &none, 0, 0, 0, 0, series, categories, names, &record);
        // Solid fills and 1-pixel frames.
        uint8_t* fill = ChartListEntry(ChartHandleAt(record, kChSeriesFills), kPaintSpecSize, 1);
        const int16_t solid = 10000;
        const RGBColor blue{0x2222, 0x4444, 0xCCCC};
        const uint32_t packed = PackRGB(&blue);
        std::memcpy(fill + kPaintValue, &solid, 2);
        std::memcpy(fill + kPaintColor, &packed, 4);
        ChartPut<Rect>(record, kChPlot, Rect{0, 0, int16_t(kHeight - 60), int16_t(kWidth - 80)});
        SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, record);
        const Rect bounds = ChartGet<Rect>(record, kChBounds);
        MoveChartRecord(area.get(), int16_t(-bounds.left), int16_t(-bounds.top), record);
        const UnitsRect frame{0, 0, int32_t(bounds.bottom - bounds.top) << 10, int32_t(bounds.right - bounds.left) << 10};
        CreateChartObject(area.get(), &frame, record, &object);
        SyncChartObjectBounds(area.get(), object);
        const Rect world{0, 0, kHeight, kWidth};
        TbxNewGWorld(&this->world, 32, &world);
    }
    void Draw() {
        GWorldPtr savedPort;
        GDHandle savedDevice;
        TbxGetGWorld(&savedPort, &savedDevice);
        TbxSetGWorld(world, 0);
        const Rect all{0, 0, kHeight, kWidth};
        TbxEraseRect(&all);
        DrawDrawingObject(area.get(), object);
        TbxSetGWorld(savedPort, savedDevice);
    }
    Handle Record() const { return ChartRecordOf(object); }
};

ChartScene& Columns() {
    static ChartScene* scene = [] {
        std::vector<double> values;
        for (int32_t i = 0; i < kBars; i++) values.push_back(10 + (i * 37) % 90);
        return new ChartScene(2, values);
    }();
    return *scene;
}

void ColumnsOurs(benchmark::State& state) {
    ChartScene& scene = Columns();
    for (auto _ : state) scene.Draw();
}

// The rectangles the chart laid out for its first series' categories 1 to
// count (bars, or the squares around line points).
std::vector<Rect> LaidOut(ChartScene& scene, int32_t count) {
    std::vector<Rect> out;
    for (int32_t c = 1; c <= count; c++) {
        Rect r;
        if (ColumnBar(scene.Record(), c, 1, &r)) out.push_back(r);
    }
    return out;
}

// A cairo context over a white 32-bit image of the chart's size, 1-pixel
// lines without antialiasing: the peer's canvas.
struct CairoCanvas {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0xFFFFFF);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_RGB24, kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(surface);
    CairoCanvas() {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(cr, 1);
    }
    ~CairoCanvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void Clear() {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    void Finish() {
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(pixels.data());
    }
};

void ColumnsCairo(benchmark::State& state) {
    const std::vector<Rect> bars = LaidOut(Columns(), kBars);
    if (bars.size() != size_t(kBars)) state.SkipWithError("the column chart laid out no bars");
    CairoCanvas canvas;
    cairo_t* cr = canvas.cr;
    for (auto _ : state) {
        canvas.Clear();
        for (const Rect& b : bars) {
            cairo_set_source_rgb(cr, 0x22 / 255.0, 0x44 / 255.0, 0xCC / 255.0);
            cairo_rectangle(cr, b.left, b.top, b.right - b.left, b.bottom - b.top);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_rectangle(cr, b.left + 0.5, b.top + 0.5, b.right - b.left - 1, b.bottom - b.top - 1);
            cairo_stroke(cr);
        }
        canvas.Finish();
    }
}

ChartScene& Lines() {
    static ChartScene* scene = [] {
        std::vector<double> values;
        for (int32_t i = 0; i < kPoints; i++) values.push_back(10 + (i * 37) % 90);
        auto* made = new ChartScene(4, values);
        // A line without markers.
        ChartBytes(made->Record())[kLineMarkers] = 0;
        return made;
    }();
    return *scene;
}

void LinesOurs(benchmark::State& state) {
    ChartScene& scene = Lines();
    for (auto _ : state) scene.Draw();
}

void LinesCairo(benchmark::State& state) {
    const std::vector<Rect> points = LaidOut(Lines(), kPoints);
    if (points.size() != size_t(kPoints)) state.SkipWithError("the line chart laid out no points");
    CairoCanvas canvas;
    cairo_t* cr = canvas.cr;
    for (auto _ : state) {
        canvas.Clear();
        cairo_set_source_rgb(cr, 0x22 / 255.0, 0x44 / 255.0, 0xCC / 255.0);
        cairo_move_to(cr, points[0].left + 4.5, points[0].top + 4.5);
        for (size_t i = 1; i < points.size(); i++) cairo_line_to(cr, points[i].left + 4.5, points[i].top + 4.5);
        cairo_stroke(cr);
        canvas.Finish();
    }
}

// --- A chart from the records of a table ---

constexpr int32_t kRecords = 100000;
constexpr int32_t kCategories = 12;
constexpr int32_t kCacheBytes = 64 * 1024 * 1024;

const std::string& Folder() { return bench::ScratchFolder("qzbench"); }

const std::vector<crash::Row>& Rows() {
    static const std::vector<crash::Row> rows = bench_rows::RandomRows(kRecords, 26, kCategories);
    return rows;
}

// The data file with the rows as records of table 1 (k long, r real, s
// alpha), and the chart component started; its globals' slot.
intptr_t* EnsureTableChart() {
    static intptr_t slot = 0;
    static bool ready = [] {
        InitScheduler();
        if (!crash::StartEngine(kCacheBytes, false)) return false;
        if (!crash::CreateDataFile(Folder(), 20).empty()) return false;
        crash::RunInProcess([] {
            bench_rows::StoreRows(Rows());
            intptr_t answer = -1;
            ChartAreaEntry(-1, nullptr, &slot, &answer);
        });
        return slot != 0;
    }();
    return ready ? &slot : nullptr;
}

void TableChartOurs(benchmark::State& state) {
    intptr_t* slot = EnsureTableChart();
    if (!slot) {
        state.SkipWithError("no data file or chart component");
        return;
    }
    int16_t error = 0;
    for (auto _ : state) {
        crash::RunInProcess([&] {
            SelectAllRecords(1);
            intptr_t area = 0, id = 0, code = 0;
            ChartAreaEntry(10, nullptr, slot, &area);
            int32_t reference = int32_t(area);
            int16_t type = 2, placement = 2, merge = 1, table = 1, category = 1;
            TypedValue fields{};
            DeclareArray(&fields, kIntegerArrayType, 0, true, 0);
            AppendIntegerElement(&fields, 2);
            void* chart[] = {&reference, &type, &placement, &merge, &table, &category, &fields};
            ChartAreaEntry(26, chart, slot, &id);
            uint8_t message[256] = {0};
            void* last[] = {message};
            ChartAreaEntry(13, last, slot, &code);
            if (code != 0 || id <= 0) error = int16_t(code ? code : -1);
            DisposeValue(&fields);
            void* release[] = {&reference};
            ChartAreaEntry(11, release, slot, &code);
        });
    }
    if (error) state.SkipWithError("routine 26 failed");
}

sqlite3* EnsurePeer() {
    static sqlite3* db = nullptr;
    if (db) return db;
    std::string path = Folder() + "/peer.sqlite";
    std::remove(path.c_str());
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return nullptr;
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE t(k INTEGER, r REAL, s TEXT);", nullptr, nullptr, nullptr);
    bench_rows::InsertRows(db, Rows(), false);
    return db;
}

void TableChartSqlite(benchmark::State& state) {
    sqlite3* db = EnsurePeer();
    if (!db) {
        state.SkipWithError("no peer database");
        return;
    }
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT k, SUM(r) FROM t GROUP BY k", -1, &select, nullptr);
    int32_t groups = 0;
    for (auto _ : state) {
        groups = 0;
        double sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            ++groups;
            sum += sqlite3_column_double(select, 1);
        }
        sqlite3_reset(select);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(select);
    if (groups != kCategories) state.SkipWithError("the peer found other groups");
}

} // namespace

QZ_BENCHMARK_PAIR("Chart/from-100000-records-merged", "SQLite GROUP BY", TableChartOurs, TableChartSqlite)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Chart/lines", "cairo", LinesOurs, LinesCairo).Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Chart/columns", "cairo", ColumnsOurs, ColumnsCairo).Unit(benchmark::kMillisecond);
