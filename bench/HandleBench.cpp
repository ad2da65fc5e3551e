// Handles against the C library: allocate N blocks of mixed sizes, resize each
// (up, then down), lock and unlock it, and release it; the same sequence of
// sizes goes through malloc/realloc/free. The ratio of the two times is
// printed at the end.
#include "platform/toolbox/Memory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

std::vector<int32_t> Sizes(size_t n) {
    std::mt19937 rng(12345);
    std::vector<int32_t> sizes(n);
    for (auto& s : sizes) s = int32_t(16 + rng() % 1024);
    return sizes;
}

void RunHandles(const std::vector<int32_t>& sizes, std::vector<Handle>& hs) {
    for (size_t i = 0; i < sizes.size(); ++i) hs[i] = TbxNewHandle(sizes[i]);
    for (size_t i = 0; i < sizes.size(); ++i) TbxSetHandleSize(hs[i], sizes[i] * 2);
    for (size_t i = 0; i < sizes.size(); ++i) TbxSetHandleSize(hs[i], sizes[i] / 2);
    for (size_t i = 0; i < sizes.size(); ++i) {
        TbxLockHandle(hs[i]);
        benchmark::DoNotOptimize(TbxDeref(hs[i])[0] = 1);
        TbxUnlockHandle(hs[i]);
    }
    for (size_t i = 0; i < sizes.size(); ++i) TbxDisposeHandle(hs[i]);
}

void RunMalloc(const std::vector<int32_t>& sizes, std::vector<void*>& ps) {
    for (size_t i = 0; i < sizes.size(); ++i) ps[i] = std::malloc(size_t(sizes[i]));
    for (size_t i = 0; i < sizes.size(); ++i) ps[i] = std::realloc(ps[i], size_t(sizes[i]) * 2);
    for (size_t i = 0; i < sizes.size(); ++i) ps[i] = std::realloc(ps[i], size_t(sizes[i]) / 2);
    for (size_t i = 0; i < sizes.size(); ++i) benchmark::DoNotOptimize(static_cast<char*>(ps[i])[0] = 1);
    for (size_t i = 0; i < sizes.size(); ++i) std::free(ps[i]);
}

void BM_Handles(benchmark::State& state) {
    auto sizes = Sizes(size_t(state.range(0)));
    std::vector<Handle> hs(sizes.size());
    for (auto _ : state) RunHandles(sizes, hs);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Malloc(benchmark::State& state) {
    auto sizes = Sizes(size_t(state.range(0)));
    std::vector<void*> ps(sizes.size());
    for (auto _ : state) RunMalloc(sizes, ps);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_Handles)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Malloc)->Arg(1000)->Arg(100000);

template <typename F> double Seconds(F&& f, int rounds) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintRatio() {
    auto sizes = Sizes(100000);
    std::vector<Handle> hs(sizes.size());
    std::vector<void*> ps(sizes.size());
    double handles = Seconds([&] { RunHandles(sizes, hs); }, 20);
    double mallocs = Seconds([&] { RunMalloc(sizes, ps); }, 20);
    std::printf("handles / malloc time ratio (100000 blocks): %.2f\n", handles / mallocs);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatio();
    return 0;
}
