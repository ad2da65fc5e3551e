// Resource containers and string lists against the standard library.
//
// Containers: a "SERV" block of N resources of one type written by Update
// (so its entries come sorted, which makes the container's unbalanced id
// tree a list) is parsed into a ResourceContainer and every id is looked up
// with HasResource, in a shuffled order. The peer walks the same block's
// entries into a std::map keyed by (type, id) and looks the same ids up with
// find.
//
// Strings: 10,000 ResourceFile::GetIndexedString calls over one 'STR#' list
// of a container (each item in turn), against indexing a
// std::vector<std::string> holding the same items and copying the item out.
#include "bench/BenchHarness.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ResourceContainer.h"
#include "framework/foundation/StringObject.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr ResType kType = 0x44415441; // 'DATA'
constexpr int32_t kStringCalls = 10000;

// The block of n resources (ids 1..n, 8 bytes each) as Update writes it.
std::vector<uint8_t> MakeBlock(int32_t n) {
    HandleManager* m = GetHandleManager();
    Handle h = m->NewHandle(0, 0);
    {
        ResourceContainer container(h, true);
        for (int32_t id = 1; id <= n; ++id) {
            uint8_t data[8] = {uint8_t(id), uint8_t(id >> 8), 1, 2, 3, 4, 5, 6};
            container.AddResource(kType, int16_t(id), nullptr, data, sizeof data);
        }
        container.Update();
    }
    auto* p = static_cast<const uint8_t*>(m->LockHandle(h));
    std::vector<uint8_t> block(p, p + m->GetHandleSize(h));
    m->UnlockHandle(h);
    m->DisposeHandle(h);
    return block;
}

std::vector<int16_t> ShuffledIds(int32_t n) {
    std::vector<int16_t> ids;
    for (int32_t id = 1; id <= n; ++id)
        ids.push_back(int16_t(id));
    std::shuffle(ids.begin(), ids.end(), std::mt19937(12345));
    return ids;
}

using EntryMap = std::map<std::pair<uint32_t, int16_t>, uint32_t>;

// The peer's parse: the same walk over a host-order block (marker, type,
// name, size, id, data and filler), each entry's data offset into the map.
void ParseIntoMap(const std::vector<uint8_t>& block, EntryMap* map) {
    uint32_t count;
    std::memcpy(&count, block.data() + 8, 4);
    size_t at = 12;
    for (uint32_t i = 0; i < count && at + 48 <= block.size(); ++i) {
        uint32_t type, size;
        int16_t id;
        std::memcpy(&type, &block[at + 4], 4);
        std::memcpy(&size, &block[at + 40], 4);
        std::memcpy(&id, &block[at + 44], 2);
        if (size > block.size() - at - 48) break;
        map->emplace(std::make_pair(type, id), uint32_t(at + 48));
        at += 48 + ((size + 3) & ~3u);
    }
}

// One run of each side: parse, then look every id up; answers the hits.
int32_t RunContainer(const std::vector<uint8_t>& block, const std::vector<int16_t>& ids) {
    ResourceContainer container(block.data(), int32_t(block.size()));
    int32_t hits = 0;
    for (int16_t id : ids)
        hits += container.HasResource(kType, id);
    return hits;
}

int32_t RunMap(const std::vector<uint8_t>& block, const std::vector<int16_t>& ids) {
    EntryMap map;
    ParseIntoMap(block, &map);
    int32_t hits = 0;
    for (int16_t id : ids)
        hits += map.find(std::make_pair(kType, id)) != map.end();
    return hits;
}

void BM_ContainerParseAndLookup(benchmark::State& state) {
    auto block = MakeBlock(int32_t(state.range(0)));
    auto ids = ShuffledIds(int32_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RunContainer(block, ids));
}

void BM_MapParseAndLookup(benchmark::State& state) {
    auto block = MakeBlock(int32_t(state.range(0)));
    auto ids = ShuffledIds(int32_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RunMap(block, ids));
}

// The parse alone, to tell its share from the lookups'.
void BM_ContainerParse(benchmark::State& state) {
    auto block = MakeBlock(int32_t(state.range(0)));
    for (auto _ : state) {
        ResourceContainer container(block.data(), int32_t(block.size()));
        benchmark::DoNotOptimize(container.IsValid());
    }
}

BENCHMARK(BM_ContainerParse)
    ->Name("ResourceContainer/parse alone")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// --- Strings of one list ---

std::vector<std::string> Items(int32_t n) {
    std::vector<std::string> items;
    for (int32_t i = 1; i <= n; ++i)
        items.push_back("Item number " + std::to_string(i));
    return items;
}

// A container holding the items as 'STR#' 128 (host order).
struct StringListContainer {
    Handle block;
    ResourceContainer* container;

    explicit StringListContainer(const std::vector<std::string>& items) {
        std::vector<uint8_t> data(2);
        auto count = uint16_t(items.size());
        std::memcpy(data.data(), &count, 2);
        for (const std::string& s : items) {
            data.push_back(uint8_t(s.size()));
            data.insert(data.end(), s.begin(), s.end());
        }
        block = GetHandleManager()->NewHandle(0, 0);
        container = new ResourceContainer(block, true);
        container->AddResource(0x53545223, 128, nullptr, data.data(), int32_t(data.size()));
    }
    ~StringListContainer() {
        delete container;
        GetHandleManager()->DisposeHandle(block);
    }
};

int32_t RunIndexedStrings(ResourceContainer* container, int32_t listSize) {
    UnicodeString255 string;
    int32_t total = 0;
    for (int32_t i = 0; i < kStringCalls; ++i) {
        container->GetIndexedString(&string, 128, int16_t(i % listSize + 1));
        total += string.GetLength();
    }
    return total;
}

int32_t RunVectorStrings(const std::vector<std::string>& items) {
    std::string string;
    int32_t total = 0;
    for (int32_t i = 0; i < kStringCalls; ++i) {
        string = items[size_t(i) % items.size()];
        total += int32_t(string.size());
        benchmark::DoNotOptimize(string.data());
    }
    return total;
}

void BM_GetIndexedString(benchmark::State& state) {
    auto items = Items(int32_t(state.range(0)));
    StringListContainer list(items);
    for (auto _ : state)
        benchmark::DoNotOptimize(RunIndexedStrings(list.container, int32_t(items.size())));
}

void BM_VectorString(benchmark::State& state) {
    auto items = Items(int32_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RunVectorStrings(items));
}

} // namespace

QZ_BENCHMARK_PAIR("ResourceContainer/parse and lookup", "std::map", BM_ContainerParseAndLookup,
                  BM_MapParseAndLookup)
    .Arg(1000)
    .Arg(10000)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("ResourceContainer/GetIndexedString", "std::vector", BM_GetIndexedString,
                  BM_VectorString)
    .Arg(100)
    .Arg(10000)
    .Unit(benchmark::kMillisecond);
