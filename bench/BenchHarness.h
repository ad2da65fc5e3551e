// The benchmark harness shared by every benchmark in bench/.
//
// A benchmark measures a workload twice in the same process: once through
// our code and once through a named peer doing the same job (the C library,
// the standard library, another engine). Google Benchmark times both; when
// all have run, one table gives for each workload our time, the peer's time
// and the ratio ours / peer, read from Google Benchmark's own results (the
// median when repetitions are asked for).
//
// A benchmark file registers its pairs at namespace scope, and the settings
// given after the registration apply to both sides:
//
//   void SortOurs(benchmark::State& state) { ... }
//   void SortStd(benchmark::State& state) { ... }
//   QZ_BENCHMARK_PAIR("Sort/longs", "std::sort", SortOurs, SortStd)
//       .Arg(1000)
//       .Arg(100000)
//       .Unit(benchmark::kMillisecond);
//
// Google Benchmark names the two "Sort/longs/ours/1000" and
// "Sort/longs/std::sort/1000", which is what --benchmark_filter matches.
// The harness's main starts the program's framework before the first
// benchmark and ends it after the last; a benchmark that fails (SkipWithError)
// makes the binary exit with status 1.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace bench {

// A scratch folder "/tmp/<stem>.XXXXXX" for the program's data files, made
// at the first call and removed with everything in it when the program
// ends. Data files of a million rows take hundreds of megabytes, so none may
// stay behind.
const std::string& ScratchFolder(const char* stem);

using Function = void (*)(benchmark::State&);

class Pair {
public:
    Pair(const char* workload, const char* peer, Function ours, Function theirs);

    Pair& Arg(int64_t value);
    Pair& Unit(benchmark::TimeUnit unit);
    // Any other setting, applied to both sides.
    Pair& Apply(void (*settings)(benchmark::internal::Benchmark*));

private:
    benchmark::internal::Benchmark* ours_;
    benchmark::internal::Benchmark* theirs_;
};

// Registers a pair; it lives until the program ends.
Pair& RegisterPair(const char* workload, const char* peer, Function ours, Function theirs);

} // namespace bench

#define QZ_BENCHMARK_CONCAT2(a, b) a##b
#define QZ_BENCHMARK_CONCAT(a, b) QZ_BENCHMARK_CONCAT2(a, b)
#define QZ_BENCHMARK_PAIR(workload, peer, ours, theirs)                                            \
    [[maybe_unused]] static ::bench::Pair& QZ_BENCHMARK_CONCAT(qzBenchmarkPair, __COUNTER__) =     \
        ::bench::RegisterPair(workload, peer, ours, theirs)
