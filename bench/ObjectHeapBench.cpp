// The object heap against the C library: AllocateObject/FreeObject and
// malloc/free run the same allocate/free sequence over the same sizes. The
// sizes are a realistic mix of object sizes (16-256 bytes, mostly small). A
// run first fills the heap with N live blocks (10^5 or 10^6), then churns:
// LIFO bursts (allocate 1-32 blocks, release them newest first) or random
// release (free a random live block, allocate its replacement). Our side
// also reports the heap's chunk count and free/total bytes after the churn.
#include "bench/BenchHarness.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/RootObject.h"

#include <cstdlib>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

namespace {

constexpr size_t kChurnPairs = 200000;

// 16-256 bytes: two in three up to 64, one in four up to 128, the rest up to 256.
std::vector<uint32_t> Sizes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> sizes(n);
    for (auto& s : sizes) {
        uint32_t pick = rng() % 12;
        s = pick < 8 ? 16 + rng() % 49 : pick < 11 ? 65 + rng() % 64 : 129 + rng() % 128;
    }
    return sizes;
}

struct Workload {
    std::vector<uint32_t> fill;   // sizes of the N live blocks
    std::vector<uint32_t> churn;  // sizes allocated during churn
    std::vector<uint32_t> picks;  // random victims (random release)
    std::vector<uint32_t> bursts; // burst lengths (LIFO release)
};

Workload MakeWorkload(size_t live) {
    Workload w{Sizes(live, 1), Sizes(kChurnPairs, 2), {}, {}};
    std::mt19937 rng(3);
    w.picks.resize(kChurnPairs);
    for (auto& p : w.picks)
        p = uint32_t(rng() % live);
    for (size_t total = 0; total < kChurnPairs;) {
        uint32_t b = 1 + rng() % 32;
        w.bursts.push_back(b);
        total += b;
    }
    return w;
}

struct HeapAllocator {
    static void* Get(size_t n) { return AllocateObject(n); }
    static void Put(void* p) { FreeObject(p); }
};
struct MallocAllocator {
    static void* Get(size_t n) { return std::malloc(n); }
    static void Put(void* p) { std::free(p); }
};

template <typename A> void Fill(const Workload& w, std::vector<void*>& live) {
    live.resize(w.fill.size());
    for (size_t i = 0; i < live.size(); ++i) {
        live[i] = A::Get(w.fill[i]);
        static_cast<char*>(live[i])[0] = 1;
    }
}

template <typename A> void Drain(std::vector<void*>& live) {
    for (void* p : live)
        A::Put(p);
    live.clear();
}

template <typename A> void ChurnRandom(const Workload& w, std::vector<void*>& live) {
    for (size_t i = 0; i < kChurnPairs; ++i) {
        void*& slot = live[w.picks[i]];
        A::Put(slot);
        slot = A::Get(w.churn[i]);
        benchmark::DoNotOptimize(static_cast<char*>(slot)[0] = 1);
    }
}

template <typename A> void ChurnLifo(const Workload& w, std::vector<void*>& burst) {
    size_t next = 0;
    for (uint32_t length : w.bursts) {
        burst.clear();
        for (uint32_t k = 0; k < length && next < kChurnPairs; ++k) {
            burst.push_back(A::Get(w.churn[next++]));
            benchmark::DoNotOptimize(static_cast<char*>(burst.back())[0] = 1);
        }
        while (!burst.empty()) {
            A::Put(burst.back());
            burst.pop_back();
        }
    }
}

// A fresh framework heap for each run, so that the figures after churn are its
// own; the program's heap, with the objects of its start-up, comes back after.
class FreshHeap {
public:
    FreshHeap() : saved_(GetFoundationGlobals().objectHeap) {
        GetFoundationGlobals().objectHeap = new ObjectHeap;
    }
    ~FreshHeap() {
        delete GetFoundationGlobals().objectHeap;
        GetFoundationGlobals().objectHeap = saved_;
    }

private:
    ObjectHeap* saved_;
};

void ReportHeap(benchmark::State& state) {
    ObjectHeapStatistics s = GetFoundationGlobals().objectHeap->Statistics();
    state.counters["chunks"] = s.chunkCount;
    state.counters["free_bytes"] = double(s.freeBytes);
    state.counters["total_bytes"] = double(s.totalBytes);
}

template <typename A, bool kRandom> void Churn(benchmark::State& state) {
    constexpr bool kOurs = std::is_same_v<A, HeapAllocator>;
    Workload w = MakeWorkload(size_t(state.range(0)));
    std::unique_ptr<FreshHeap> heap(kOurs ? new FreshHeap : nullptr);
    std::vector<void*> live;
    std::vector<void*> burst;
    burst.reserve(32);
    Fill<A>(w, live);
    for (auto _ : state) {
        if (kRandom)
            ChurnRandom<A>(w, live);
        else
            ChurnLifo<A>(w, burst);
    }
    if (kOurs) ReportHeap(state);
    Drain<A>(live);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kChurnPairs));
}

} // namespace

QZ_BENCHMARK_PAIR("ObjectHeap/random", "malloc", (Churn<HeapAllocator, true>),
                  (Churn<MallocAllocator, true>))
    .Arg(100000)
    .Arg(1000000)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("ObjectHeap/lifo", "malloc", (Churn<HeapAllocator, false>),
                  (Churn<MallocAllocator, false>))
    .Arg(100000)
    .Arg(1000000)
    .Unit(benchmark::kMillisecond);
