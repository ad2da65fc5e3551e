// Dynamic arrays and handle streams against the standard library.
//
// Sorting: DynamicArray::Sort (the iterative quicksort over the handle, with
// the element comparison through the array's virtual CompareElements)
// against std::sort of the same data: 100,000 random longs, 100,000 random
// reals, and 10,000 strings (an ObjectArray of UTF-16 strings against
// std::sort of the same string objects under the same collation
// comparison). Each pass loads the unsorted data first, on both sides.
//
// Streams: a HandleStream writing 10 MB of 4-byte values with WriteLong
// against appending the same values to a std::vector<uint8_t>.
#include "bench/BenchHarness.h"
#include "framework/foundation/Collation.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int32_t kNumbers = 100000;
constexpr int32_t kStrings = 10000;
// At 4 bytes a value, 10,485,760 bytes make 2,621,440 values.
constexpr int32_t kStreamValues = 10 * 1024 * 1024 / 4;

// The fixed seed gives the same sequence on every run, so both sides sort identical data. The
// generator's 32-bit results are cast to signed, so about half the values are negative.
std::vector<int32_t> RandomLongs() {
    std::mt19937 random(1);
    std::vector<int32_t> values(kNumbers);
    for (auto& v : values)
        v = int32_t(random());
    return values;
}

std::vector<double> RandomReals() {
    std::mt19937_64 random(2);
    std::uniform_real_distribution<double> spread(-1e6, 1e6);
    std::vector<double> values(kNumbers);
    for (auto& v : values)
        v = spread(random);
    return values;
}

// Strings of 4-12 lower-case letters.
std::vector<UnicodeString15*> RandomStrings() {
    std::mt19937 random(3);
    std::vector<UnicodeString15*> strings(kStrings);
    for (auto*& s : strings) {
        char text[16];
        // The remainder runs from 0 to 8, so n is 4 to 12; with the closing zero at most 13 of the
        // 16 bytes are used.
        int n = 4 + int(random() % 9);
        for (int i = 0; i < n; ++i)
            text[i] = char('a' + random() % 26);
        text[n] = 0;
        s = new UnicodeString15(text);
    }
    return strings;
}

// Loading is part of the timed pass: SetAll fills a fresh array from the unsorted data, since
// sorting one array again would start from sorted input. The source vector is never changed.
void SortLongsArray(const std::vector<int32_t>& data) {
    LongArray array;
    array.SetAll(data.data(), int32_t(data.size()));
    array.Sort(false);
    // Element numbers start at 1, so this reads the same place as copy[0] on the other side;
    // DoNotOptimize keeps the compiler from dropping the result as unused.
    benchmark::DoNotOptimize(array.GetLong(1));
}

void SortLongsStd(const std::vector<int32_t>& data) {
    std::vector<int32_t> copy = data;
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy[0]);
}

void SortRealsArray(const std::vector<double>& data) {
    DoubleArray array;
    array.SetAll(data.data(), int32_t(data.size()));
    array.Sort(false);
    benchmark::DoNotOptimize(array.GetReal(1));
}

void SortRealsStd(const std::vector<double>& data) {
    std::vector<double> copy = data;
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy[0]);
}

void SortStringsArray(const std::vector<UnicodeString15*>& data) {
    ObjectArray array(int32_t(data.size()));
    // Each pass sorts clones, so the shared originals keep their order. The i + 1 turns the
    // vector's index into the array's position, which counts from 1.
    for (int32_t i = 0; i < int32_t(data.size()); ++i)
        array.SetItem(static_cast<StringObject*>(data[size_t(i)]->Clone()), i + 1);
    array.Sort(false);
    benchmark::DoNotOptimize(array.GetItem(1));
}

void SortStringsStd(const std::vector<UnicodeString15*>& data) {
    std::vector<StringObject*> copy(data.size());
    for (size_t i = 0; i < data.size(); ++i)
        copy[i] = static_cast<StringObject*>(data[i]->Clone());
    Collation& collation = CurrentCollation();
    // A strict less-than: strings that compare equal give false both ways, which std::sort
    // requires of its comparator.
    std::sort(copy.begin(), copy.end(), [&](StringObject* a, StringObject* b) {
        return collation.CompareStrings(a, b, 0) < 0;
    });
    benchmark::DoNotOptimize(copy[0]);
    // The clones belong to this pass, so deleting them is timed along with cloning and sorting.
    for (StringObject* s : copy)
        delete s;
}

void StreamHandle() {
    Handle h = 0;
    {
        // The stream works through the address of h, which starts at 0. The inner block destroys
        // the stream before the handle is measured and disposed of.
        HandleStream stream(&h);
        stream.OpenForWriting();
        for (int32_t i = 0; i < kStreamValues; ++i)
            stream.WriteLong(i);
        stream.CloseAfterWriting(true);
    }
    benchmark::DoNotOptimize(GetHandleManager()->GetHandleSize(h));
    GetHandleManager()->DisposeHandle(h);
}

void StreamVector() {
    // Nothing is reserved, so the time includes the vector's reallocations as it grows.
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < kStreamValues; ++i) {
        uint8_t value[4];
        std::memcpy(value, &i, 4);
        bytes.insert(bytes.end(), value, value + 4);
    }
    benchmark::DoNotOptimize(bytes.data());
}

const std::vector<int32_t>& Longs() {
    // Built at the first call and kept until the program ends, so both sides read one set of
    // numbers.
    static const std::vector<int32_t> data = RandomLongs();
    return data;
}
const std::vector<double>& Reals() {
    static const std::vector<double> data = RandomReals();
    return data;
}

void SortLongsOurs(benchmark::State& state) {
    for (auto _ : state)
        SortLongsArray(Longs());
}
void SortLongsPeer(benchmark::State& state) {
    for (auto _ : state)
        SortLongsStd(Longs());
}
void SortRealsOurs(benchmark::State& state) {
    for (auto _ : state)
        SortRealsArray(Reals());
}
void SortRealsPeer(benchmark::State& state) {
    for (auto _ : state)
        SortRealsStd(Reals());
}

// The strings are objects of the framework's heap, so each run makes its own.
template <void (*Sort)(const std::vector<UnicodeString15*>&)>
void SortStrings(benchmark::State& state) {
    // Made before the timed loop and deleted after it, so the loop times only Sort. The harness
    // has started the framework by the time this runs.
    std::vector<UnicodeString15*> strings = RandomStrings();
    for (auto _ : state)
        Sort(strings);
    for (UnicodeString15* s : strings)
        delete s;
}

void StreamOurs(benchmark::State& state) {
    for (auto _ : state)
        StreamHandle();
    // The widening to 64 bits comes first: at 10,485,760 bytes an iteration, a 32-bit product
    // would overflow from 205 iterations on.
    state.SetBytesProcessed(int64_t(state.iterations()) * kStreamValues * 4);
}
void StreamPeer(benchmark::State& state) {
    for (auto _ : state)
        StreamVector();
    state.SetBytesProcessed(int64_t(state.iterations()) * kStreamValues * 4);
}

} // namespace

// The 100000 is part of the name, not an Arg: kNumbers sets the size, so the two have to change
// together.
QZ_BENCHMARK_PAIR("Sort/longs/100000", "std::sort", SortLongsOurs, SortLongsPeer)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Sort/reals/100000", "std::sort", SortRealsOurs, SortRealsPeer)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Sort/strings/10000", "std::sort", SortStrings<SortStringsArray>,
                  SortStrings<SortStringsStd>)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("HandleStream/WriteLong/10MB", "std::vector", StreamOurs, StreamPeer)
    .Unit(benchmark::kMillisecond);
