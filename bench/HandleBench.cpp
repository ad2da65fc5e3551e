// Handles against the C library, at 1,000 and 100,000 blocks.
//
// Life cycle: allocate N blocks of mixed sizes (16-1039 bytes), resize each
// up to twice its size, then down to half, lock it, touch it, unlock it, and
// release it; the peer runs the same sizes through malloc/realloc/free.
//
// Growth by small steps: N blocks of 16 bytes each grow by 8 bytes at a time,
// block after block, 64 rounds (the way streams and lists append), so that
// neighbours keep a block from always growing where it lies; the peer grows
// the same blocks with realloc.
#include "bench/BenchHarness.h"
#include "platform/toolbox/Memory.h"

#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int32_t kGrowthRounds = 64;
constexpr int32_t kGrowthStep = 8;

std::vector<int32_t> Sizes(size_t n) {
    std::mt19937 rng(12345);
    std::vector<int32_t> sizes(n);
    for (auto& s : sizes)
        s = int32_t(16 + rng() % 1024);
    return sizes;
}

void LifeCycleHandles(benchmark::State& state) {
    auto sizes = Sizes(size_t(state.range(0)));
    std::vector<Handle> hs(sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i)
            hs[i] = TbxNewHandle(sizes[i]);
        for (size_t i = 0; i < sizes.size(); ++i)
            TbxSetHandleSize(hs[i], sizes[i] * 2);
        for (size_t i = 0; i < sizes.size(); ++i)
            TbxSetHandleSize(hs[i], sizes[i] / 2);
        for (size_t i = 0; i < sizes.size(); ++i) {
            TbxLockHandle(hs[i]);
            benchmark::DoNotOptimize(TbxDeref(hs[i])[0] = 1);
            TbxUnlockHandle(hs[i]);
        }
        for (size_t i = 0; i < sizes.size(); ++i)
            TbxDisposeHandle(hs[i]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void LifeCycleMalloc(benchmark::State& state) {
    auto sizes = Sizes(size_t(state.range(0)));
    std::vector<void*> ps(sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i)
            ps[i] = std::malloc(size_t(sizes[i]));
        for (size_t i = 0; i < sizes.size(); ++i)
            ps[i] = std::realloc(ps[i], size_t(sizes[i]) * 2);
        for (size_t i = 0; i < sizes.size(); ++i)
            ps[i] = std::realloc(ps[i], size_t(sizes[i]) / 2);
        for (size_t i = 0; i < sizes.size(); ++i)
            benchmark::DoNotOptimize(static_cast<char*>(ps[i])[0] = 1);
        for (size_t i = 0; i < sizes.size(); ++i)
            std::free(ps[i]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void GrowthHandles(benchmark::State& state) {
    std::vector<Handle> hs(size_t(state.range(0)));
    for (auto _ : state) {
        for (Handle& h : hs)
            h = TbxNewHandle(16);
        for (int32_t round = 1; round <= kGrowthRounds; ++round)
            for (Handle h : hs) {
                TbxSetHandleSize(h, 16 + round * kGrowthStep);
                benchmark::DoNotOptimize(TbxDeref(h)[15 + round * kGrowthStep] = 1);
            }
        for (Handle h : hs)
            TbxDisposeHandle(h);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * kGrowthRounds);
}

void GrowthRealloc(benchmark::State& state) {
    std::vector<void*> ps(size_t(state.range(0)));
    for (auto _ : state) {
        for (void*& p : ps)
            p = std::malloc(16);
        for (int32_t round = 1; round <= kGrowthRounds; ++round)
            for (void*& p : ps) {
                p = std::realloc(p, size_t(16 + round * kGrowthStep));
                benchmark::DoNotOptimize(static_cast<char*>(p)[15 + round * kGrowthStep] = 1);
            }
        for (void* p : ps)
            std::free(p);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * kGrowthRounds);
}

} // namespace

QZ_BENCHMARK_PAIR("Handles/life", "malloc", LifeCycleHandles, LifeCycleMalloc)
    .Arg(1000)
    .Arg(100000)
    .Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("Handles/growth", "realloc", GrowthHandles, GrowthRealloc)
    .Arg(1000)
    .Arg(100000)
    .Unit(benchmark::kMicrosecond);
