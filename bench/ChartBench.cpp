// Charts drawn through their objects into a 32-bit world of 1600 x 1000
// pixels, against cairo drawing the same marks without antialiasing into an
// RGB24 image surface over a buffer of the same layout:
// - a column chart of 1,000 bars (one series, solid fills, 1-pixel frames,
//   axes and labels), against cairo filling and framing its 1,000 bar
//   rectangles;
// - a line chart of 10,000 points (one series, a 1-pixel line, no markers,
//   axes and labels), against cairo stroking the same polyline 1 pixel
//   wide.
#include "bench/BenchHarness.h"

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/charts/LineChart.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/ObjectDrawing.h"
#include "engine/chart/drawing/Units.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Worlds.h"

#include <cairo.h>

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

} // namespace

QZ_BENCHMARK_PAIR("Chart/lines", "cairo", LinesOurs, LinesCairo).Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Chart/columns", "cairo", ColumnsOurs, ColumnsCairo).Unit(benchmark::kMillisecond);
