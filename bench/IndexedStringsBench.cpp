// The engine's string lists against a vector: 10,000 reads of items of one
// 'STR#' list through GetIndexedString (the way messages, keywords and names
// are read), in a fixed random order, against indexing a
// std::vector<std::string> holding the same items with the same numbers and
// copying each out as a length-prefixed string into the same kind of
// 256-byte buffer. The list lives in a resource file of its own made in a
// temporary folder, and stays loaded as the engine's lists do.
#include "bench/BenchHarness.h"

#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int16_t kListId = 30123;
constexpr int32_t kReads = 10000;

std::vector<std::string> Items(int32_t n) {
    std::vector<std::string> items;
    std::mt19937 random(17);
    for (int32_t i = 0; i < n; ++i) items.push_back("item " + std::to_string(i) + std::string(random() % 30, 'x'));
    return items;
}

std::vector<int16_t> Order(int32_t n) {
    std::vector<int16_t> order;
    std::mt19937 random(23);
    for (int32_t i = 0; i < kReads; ++i) order.push_back(int16_t(random() % uint32_t(n) + 1));
    return order;
}

// A resource file holding the items as list kListId, current while it lives.
struct ListFile {
    std::string folder;
    int16_t ref = 0;
    int16_t saved = 0;
    explicit ListFile(const std::vector<std::string>& items) {
        char pattern[] = "/tmp/qzstrings.XXXXXX";
        folder = mkdtemp(pattern);
        std::string path = folder + "/Strings.RSR";
        saved = TbxCurResFile();
        TbxCreateResFile(path.c_str());
        ref = TbxOpenResFile(path.c_str());
        std::vector<uint8_t> bytes(2);
        int16_t count = int16_t(items.size());
        std::memcpy(bytes.data(), &count, 2);
        for (const std::string& item : items) {
            bytes.push_back(uint8_t(item.size()));
            bytes.insert(bytes.end(), item.begin(), item.end());
        }
        Handle list = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(list), bytes.data(), bytes.size());
        TbxAddResource(list, MakeFourCharCode("STR#"), kListId, reinterpret_cast<const uint8_t*>("\0"));
    }
    ~ListFile() {
        if (ref > 0) TbxCloseResFile(ref);
        TbxUseResFile(saved);
        std::string path = folder + "/Strings.RSR";
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
};

void IndexedStringOurs(benchmark::State& state) {
    int32_t n = int32_t(state.range(0));
    std::vector<std::string> items = Items(n);
    std::vector<int16_t> order = Order(n);
    ListFile file(items);
    if (file.ref <= 0) state.SkipWithError("no resource file");
    uint8_t out[256];
    int32_t total = 0;
    for (auto _ : state) {
        for (int16_t k : order) {
            GetIndexedString(out, kListId, k);
            total += out[0];
        }
    }
    // Every item read must be the vector's.
    for (int32_t i = 0; i < 100; ++i) {
        GetIndexedString(out, kListId, order[size_t(i)]);
        if (std::string(reinterpret_cast<char*>(out + 1), out[0]) != items[size_t(order[size_t(i)] - 1)])
            state.SkipWithError("an item read differs");
    }
    benchmark::DoNotOptimize(total);
}

void IndexedStringVector(benchmark::State& state) {
    int32_t n = int32_t(state.range(0));
    std::vector<std::string> items = Items(n);
    std::vector<int16_t> order = Order(n);
    uint8_t out[256];
    int32_t total = 0;
    for (auto _ : state) {
        for (int16_t k : order) {
            const std::string& item = items[size_t(k - 1)];
            out[0] = uint8_t(item.size());
            std::memcpy(out + 1, item.data(), item.size());
            benchmark::DoNotOptimize(out);
            total += out[0];
        }
    }
    benchmark::DoNotOptimize(total);
}

} // namespace

QZ_BENCHMARK_PAIR("Strings/GetIndexedString", "std::vector", IndexedStringOurs, IndexedStringVector)
    .Arg(100)
    .Arg(10000)
    .Unit(benchmark::kMicrosecond);
