// The callback entry against direct engine calls: one field of each of
// 10,000 records read through the entry (selector 5 to go to a position of
// the selection, selector 17 to read the real field), and the same engine
// calls made in a plain loop. The entry's own work around each request is a
// few stores, so the ratio shows what a plug-in pays for going through it.
#include "bench/BenchHarness.h"
#include "bench/BenchRows.h"
#include "engine/db/tests/CrashWorkload.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Values.h"
#include "engine/plugins/PluginCallback.h"
#include "framework/foundation/PluginInterface.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRecords = 10000;
constexpr int32_t kCacheBytes = 64 * 1024 * 1024;

const std::string& Folder() { return bench::ScratchFolder("qzbench"); }

// The table (k long, r real, s alpha) with kRecords records, all selected.
bool EnsureRecords() {
    static bool ready = [] {
        InitScheduler();
        if (!crash::StartEngine(kCacheBytes, false)) return false;
        if (!crash::CreateDataFile(Folder(), 20).empty()) return false;
        std::vector<crash::Row> rows(static_cast<size_t>(kRecords));
        for (int32_t i = 0; i < kRecords; ++i) {
            rows[size_t(i)].k = i;
            rows[size_t(i)].r = i * 0.5;
            rows[size_t(i)].s = "twenty characters ok";
        }
        crash::RunInProcess([&rows] { bench_rows::StoreRows(rows); });
        return true;
    }();
    return ready;
}

void ThroughTheEntry(benchmark::State& state) {
    if (!EnsureRecords()) state.SkipWithError("no data file");
    double sum = 0;
    for (auto _ : state) {
        crash::RunInProcess([&] {
            SelectAllRecords(1);
            EngineCallbackBlock go;
            std::memset(&go, 0, sizeof go);
            go.tableNumber = 1;
            EngineCallbackBlock read = go;
            read.fieldNumber = 2;
            for (int32_t i = 0; i < kRecords; ++i) {
                go.recordArg = i;
                PluginCallback(5, &go);
                PluginCallback(17, &read);
                sum += read.realValue;
            }
        });
    }
    benchmark::DoNotOptimize(sum);
}

void DirectCalls(benchmark::State& state) {
    if (!EnsureRecords()) state.SkipWithError("no data file");
    double sum = 0;
    for (auto _ : state) {
        crash::RunInProcess([&] {
            SelectAllRecords(1);
            Handle definition = GetTableDefinition(1);
            for (int32_t i = 0; i < kRecords; ++i) {
                TableContext* context = GetTableContext(1);
                context->position = i;
                GotoRecordInTable(GetSelectedRecordNumber(i, 1), 1, 0);
                TypedValue value{};
                GetFieldValue(definition, GetTableContext(1)->recordBuffer, 2, &value);
                double x;
                std::memcpy(&x, value.payload, 8);
                sum += x;
            }
        });
    }
    benchmark::DoNotOptimize(sum);
}

} // namespace

QZ_BENCHMARK_PAIR("Callback/goto-and-read-10000", "direct engine calls", ThroughTheEntry, DirectCalls)
    .Unit(benchmark::kMillisecond);
