// The progress thermometer in a tight loop: 1,000,000 updates of an open
// thermometer with no redraw due (the case of an operation that reports
// every record), in a language process as such operations run; the peer is
// the floor of any update, a loop that reads the tick clock and stores the
// value.
#include "bench/BenchHarness.h"
#include "engine/services/Progress.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Windows.h"

namespace {

constexpr int32_t kUpdates = 1000000;
const uint8_t kTitle[] = "\007Sorting";

void UpdateOurs(benchmark::State& state) {
    ClockUseManual(1000);
    MakeIdleTestProcesses(1);
    RunInTestProcess(1, [&] {
        OpenProgress(kTitle, 0, 0, 0);
        // The first update draws; the clock stands, so no other does.
        UpdateProgress(0, kUpdates);
        for (auto _ : state) {
            for (int32_t i = 0; i < kUpdates; ++i) UpdateProgress(i, kUpdates);
        }
        CloseProgress();
    });
    ClearTestProcesses();
    ClockUseReal();
}

volatile uint32_t gStored = 0;

void UpdateFloor(benchmark::State& state) {
    ClockUseManual(1000);
    for (auto _ : state) {
        for (int32_t i = 0; i < kUpdates; ++i) gStored = TbxTickCount() + uint32_t(i);
    }
    ClockUseReal();
}

} // namespace

QZ_BENCHMARK_PAIR("Progress/1M updates", "tick read and store", UpdateOurs, UpdateFloor)
    .Unit(benchmark::kMillisecond);
