// Drives the resource file reader's fuzz target with deterministic mutations
// of valid files made by the manager, so the sanitizers check every path.
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ResourceFork.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Valid seed files: an empty one, one of a single resource, and one with
// several types, names and attributes.
std::vector<Bytes> MakeSeeds() {
    TbxResetResources();
    char pattern[] = "/tmp/qzfuzz.XXXXXX";
    fs::path dir = mkdtemp(pattern);
    std::vector<Bytes> seeds;
    for (int variant = 0; variant < 3; ++variant) {
        std::string path = (dir / ("seed" + std::to_string(variant))).string();
        TbxCreateResFile(path.c_str());
        int16_t ref = TbxOpenResFile(path.c_str());
        for (int i = 0; i < variant * 4; ++i) {
            Handle h = TbxNewHandle(i * 3);
            for (int j = 0; j < i * 3; ++j)
                TbxDeref(h)[j] = uint8_t(j * 31 + i);
            uint8_t name[8] = {3, 'r', 'e', uint8_t('0' + i)};
            ResType type = MakeFourCharCode(i % 2 ? "AAAA" : "STR#");
            TbxAddResource(h, i % 3 ? type : MakeFourCharCode("zzzz"), int16_t(i * 1000 - 2000),
                           i % 2 ? name : nullptr);
            TbxSetResAttrs(h, int16_t(resChanged | (i % 2 ? resPurgeable : 0)));
        }
        TbxCloseResFile(ref);
        std::ifstream in(path, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove_all(dir);
    return seeds;
}

// Offsets worth overwriting: the header, the fixed map fields, and the first
// type and reference entries.
std::vector<size_t> FieldOffsets(const Bytes& b) {
    std::vector<size_t> fields = {0, 4, 8, 12};
    if (b.size() < 16) return fields;
    size_t map = (size_t(b[4]) << 24) | (size_t(b[5]) << 16) | (size_t(b[6]) << 8) | b[7];
    for (size_t at = 16; at <= 40 && map + at < b.size(); at += 2)
        fields.push_back(map + at);
    for (size_t at = 0; at < 48; at += 2)
        fields.push_back(map + 28 + at);
    fields.push_back(256);
    return fields;
}

Bytes Mutate(const Bytes& seed, std::mt19937& rng) {
    Bytes b = seed;
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    int steps = 1 + int(rng() % 3);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 5) {
        case 0: // bit flips
            for (int i = 0, n = 1 + int(rng() % 4); i < n && !b.empty(); ++i)
                b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1: // truncation
            b.resize(pick(b.size() + 1));
            break;
        case 2: { // a field overwritten with an edge value
            std::vector<size_t> fields = FieldOffsets(b);
            size_t at = fields[pick(fields.size())];
            const uint32_t values[] = {0,
                                       1,
                                       0xFFFF,
                                       0xFFFFFFFF,
                                       0x7FFFFFFF,
                                       uint32_t(b.size()),
                                       uint32_t(b.size() - 1),
                                       uint32_t(b.size() + 1),
                                       256,
                                       uint32_t(rng())};
            uint32_t v = values[pick(std::size(values))];
            size_t width = rng() % 2 ? 4 : 2;
            for (size_t i = 0; i < width && at + i < b.size(); ++i)
                b[at + i] = uint8_t(v >> (8 * (width - 1 - i)));
            break;
        }
        case 3: // random bytes appended
            for (int i = 0, n = int(rng() % 64); i < n; ++i)
                b.push_back(uint8_t(rng()));
            break;
        default: // a piece of the file copied elsewhere in it
            if (b.size() > 8) {
                size_t from = pick(b.size() - 4), to = pick(b.size() - 4);
                size_t n = 1 + pick(std::min<size_t>(16, b.size() - std::max(from, to)));
                std::memmove(b.data() + to, b.data() + from, n);
            }
            break;
        }
    }
    return b;
}

TEST(ResourceFileFuzz, MutatedFilesNeverReadOutsideTheirBytes) {
    std::vector<Bytes> seeds = MakeSeeds();
    ASSERT_EQ(seeds.size(), 3u);
    for (const Bytes& seed : seeds)
        ASSERT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);

    // Both outcomes must be common, or the mutations are not reaching the map.
    int accepted = 0, refused = 0;
    std::mt19937 rng(20261212);
    for (int round = 0; round < 40000; ++round) {
        Bytes mutant = Mutate(seeds[size_t(round) % seeds.size()], rng);
        // An exact-size heap copy, so that a read one byte past the end is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(mutant.size(), 1)]);
        std::memcpy(exact.get(), mutant.data(), mutant.size());
        const uint8_t* bytes = mutant.empty() ? nullptr : exact.get();
        LLVMFuzzerTestOneInput(bytes, mutant.size());
        ForkHeader header;
        std::vector<ForkEntry> entries;
        (ReadResourceFork(bytes, mutant.size(), &header, &entries) == noErr ? accepted : refused)++;
    }
    EXPECT_GT(accepted, 2000);
    EXPECT_GT(refused, 2000);
}

} // namespace
