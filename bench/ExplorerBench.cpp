// The explorer's outline: 10,000 process variables listed under the
// process-variables branch, one array of 100 elements open. Each round every
// value changes, the outline is refreshed (each line's node brings itself up
// to date, the open array rebuilds its element lines) and its visible page is
// drawn. The peer is cairo drawing the same page's two columns of texts into
// an image of the pane's size, after snprintf formatted all 10,000 values
// (the list pane benchmark's peer, extended; goal at most 3×).
#include "bench/BenchHarness.h"

#include "engine/services/InternationalTables.h"
#include "engine/services/TextTables.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/forms/items/DialogItems.h"
#include "engine/core/Arrays.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/tools/debugger/ExplorerNodes.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kVariables = 10000, kArrayElements = 100;
constexpr int16_t kWidth = 480, kHeight = 400, kRowHeight = 16;
const uint8_t kEmpty[1] = {0};

// Names told apart by letters ("vValueaaab" ...): the table orders them
// by the engine's collation.
std::string NameOf(int32_t n) {
    std::string name = "vValue";
    for (int32_t p = 26 * 26 * 26; p >= 1; p /= 26) name += char('a' + (n / p) % 26);
    return name;
}

TypedValue RealValue(double x) {
    TypedValue v{};
    v.type = kRealValue;
    std::memcpy(v.payload, &x, sizeof x);
    return v;
}

void Store(const std::string& name, TypedValue* value) {
    uint8_t designator[32] = {uint8_t(name.size())};
    std::memcpy(designator + 1, name.data(), name.size());
    StoreVariable(designator, value);
}

struct Scene {
    WindowPtr window = nullptr;
    ItemDialog* dialog = nullptr;
    ExplorerListPane* pane = nullptr;
    int32_t round = 0;
};

Scene& TheScene() {
    static Scene scene = [] {
        Scene made;
        // Names order by the engine's collation and texts.
        LoadInternationalTables();
        LoadTextTables();
        MakeIdleTestProcesses(1);
        UseTestTableContexts();
        // The array first ("vArray" sorts before the other values).
        TypedValue array{};
        array.type = kUndefinedValue;
        DeclareArray(&array, kRealValue, kArrayElements, true, 0);
        Store("vArray", &array);
        for (int32_t n = 1; n <= kVariables; ++n) {
            TypedValue value = RealValue(n);
            Store(NameOf(n), &value);
        }
        Rect frame{40, 0, int16_t(40 + kHeight + 8), int16_t(kWidth + 8)};
        made.window = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\x05" "Bench"), true, 0,
                                   InFrontOfAll(), false, 0);
        TbxSetPort(made.window);
        made.dialog = new ItemDialog();
        made.dialog->OpenInWindow(made.window);
        made.pane = new ExplorerListPane();
        Rect bounds{4, 4, int16_t(4 + kHeight), int16_t(4 + kWidth)};
        made.pane->Init(made.dialog, &bounds, true, kEmpty, nullptr, -1);
        ExplorerNode* branch = CreateExplorerNode(1, 4);
        const int32_t line = InsertExplorerLine(made.pane, -1, -1, branch);
        delete branch;
        ListObjectApplyToItem(made.pane->listObject, line, 1);
        const int32_t first = ListObjectGetRelatedItem(made.pane->listObject, line, kRelFirstChild);
        ListObjectApplyToItem(made.pane->listObject, first, 1);
        return made;
    }();
    return scene;
}

void RefreshOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    TbxSetPort(scene.window);
    Handle* table = nullptr;
    int16_t* count = nullptr;
    GetProcessVariableTable(&table, &count);
    if (!table || !count || *count != kVariables + 1) {
        state.SkipWithError("the variables are not there");
        return;
    }
    for (auto _ : state) {
        ++scene.round;
        // Every value changes in place, as methods change them.
        for (int16_t i = 1; i < *count; ++i) {
            Handle record = VariableRecordAt(*table, *count, int16_t(i + 1));
            const double x = scene.round * 0.5 + i;
            std::memcpy(TbxDeref(record) + kVariableValue + 2, &x, sizeof x);
        }
        scene.pane->RefreshLines(false);
        scene.pane->DrawContent();
        benchmark::DoNotOptimize(scene.pane->listObject);
    }
}

void RefreshCairo(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    std::vector<std::string> names(kVariables + 1), values(kVariables + 1);
    for (int32_t n = 1; n <= kVariables; ++n) names[size_t(n)] = NameOf(n);
    int32_t round = 0;
    const int32_t pageRows = kHeight / kRowHeight;
    for (auto _ : state) {
        ++round;
        char text[64];
        for (int32_t n = 1; n <= kVariables; ++n) {
            std::snprintf(text, sizeof text, "%.15g", round * 0.5 + n);
            values[size_t(n)] = text;
        }
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (int32_t row = 0; row < pageRows; ++row) {
            const size_t n = size_t(row + 1);
            const double y = row * kRowHeight + 12;
            cairo_move_to(cr, 20, y);
            cairo_show_text(cr, names[n].c_str());
            cairo_move_to(cr, kWidth * 2 / 3, y);
            cairo_show_text(cr, values[n].c_str());
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

QZ_BENCHMARK_PAIR("Explorer/10000 variables changed, outline refreshed and its page drawn",
                  "cairo page texts + snprintf of every value", RefreshOurs, RefreshCairo)
    .Unit(benchmark::kMillisecond);

} // namespace
