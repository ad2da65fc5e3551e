// Drives the compressed BLOB fuzz targets with containers and streams that
// the compressors make: every truncation and deterministic mutations of the
// small ones, sampled truncations and mutations of those of a block and
// more, and random bytes.
#include "engine/db/Compression.h"
#include "engine/db/tests/BlobCompressionFuzz.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The generator is seeded with the length, so a given length and kind yield the same bytes in
// every run. The text repeats one phrase without its closing zero.
FuzzBytes Content(size_t n, bool text) {
    static const char kWords[] = "selections, sets and records move between processes as bitmaps; ";
    std::mt19937 rng{uint32_t(n)};
    FuzzBytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = text ? uint8_t(kWords[i % (sizeof kWords - 1)]) : uint8_t(rng());
    return b;
}

// A container of the content, with the offsets of its length fields: the
// header's length and each block's stored length.
FuzzSeed Container(int16_t method, const FuzzBytes& content) {
    Handle h = TbxNewHandle(int32_t(content.size()));
    std::memcpy(TbxDeref(h), content.data(), content.size());
    int32_t n = CompressBlob(method, h);
    EXPECT_GT(n, 0);
    FuzzSeed seed{FuzzBytes(TbxDeref(h), TbxDeref(h) + n), {8}};
    TbxDisposeHandle(h);
    // A block is a 16-byte header, opening with its stored length high byte first, then that many
    // bytes. Random content of 32001 bytes is stored raw, so its length fields lie at 12 and at 12
    // + 16 + 32000 = 32028, and the walk ends at 32045, the container's size.
    for (size_t at = 12; at + 16 <= seed.bytes.size();) {
        seed.sizeFields.push_back(at);
        const uint8_t* p = &seed.bytes[at];
        at += 16 + ((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
    }
    return seed;
}

// A method's stream behind its expected length (two bytes, low first).
FuzzSeed Stream(int32_t (*compress)(const uint8_t*, int32_t, uint8_t*, int32_t), const FuzzBytes& content) {
    FuzzBytes packed(content.size() * 2 + 1024);
    int32_t n = compress(content.data(), int32_t(content.size()), packed.data(), int32_t(packed.size()));
    EXPECT_GE(n, 0);
    // The target reads these two bytes back as data[0] | data[1] << 8, so 300 goes in as 0x2C,
    // 0x01. Contents here stay within 32000 bytes, which the target's modulo leaves unchanged.
    FuzzSeed seed{{uint8_t(content.size()), uint8_t(content.size() >> 8)}, {0}};
    seed.bytes.insert(seed.bytes.end(), packed.begin(), packed.begin() + n);
    return seed;
}

// Sampled truncations and mutations, for seeds too large to cut at every byte.
FuzzCounts Sampled(FuzzTarget target, const std::vector<FuzzSeed>& seeds, int rounds, uint32_t randomSeed) {
    FuzzCounts counts;
    std::mt19937 rng(randomSeed);
    auto run = [&](const FuzzBytes& input) {
        // A copy of exactly the input's length leaves no spare bytes behind it to hide a read past
        // the end.
        std::vector<uint8_t> exact(input);
        (target(exact.empty() ? nullptr : exact.data(), exact.size()) ? counts.accepted : counts.refused)++;
    };
    for (const FuzzSeed& seed : seeds) {
        // These cuts fall around the container's boundaries: the file header ends at 12, the first
        // block header at 28, and 29 is the least size that can be a container.
        for (size_t cut : {size_t(0), size_t(11), size_t(12), size_t(27), size_t(28), size_t(29)})
            if (cut <= seed.bytes.size()) run(FuzzBytes(seed.bytes.begin(), seed.bytes.begin() + long(cut)));
        // Steps of 1 to 4000 bytes give about 16 cuts in a 32000-byte seed. Cuts and mutations
        // draw on the same generator, so changing either shifts the later inputs.
        for (size_t cut = 30; cut < seed.bytes.size(); cut += 1 + rng() % 4000)
            run(FuzzBytes(seed.bytes.begin(), seed.bytes.begin() + long(cut)));
        run(seed.bytes);
        for (int round = 0; round < rounds; ++round) run(MutateSeed(seed, rng));
    }
    return counts;
}

TEST(BlobCompressionFuzz, DamagedContainersAreRefusedCleanlyOrRoundTrip) {
    int32_t handles = TbxLiveHandleCount();
    std::vector<FuzzSeed> small, large;
    for (int16_t method : {int16_t(1), int16_t(2)})
        for (bool text : {true, false}) {
            small.push_back(Container(method, Content(300, text)));
            // One full block, a block with a single byte left over, and three blocks (32000 +
            // 32000 + 6000).
            for (size_t n : {size_t(32000), size_t(32001), size_t(70000)})
                large.push_back(Container(method, Content(n, text)));
        }
    // The undamaged seeds must be accepted first, or the campaign would mutate inputs that were
    // already refused.
    for (const FuzzSeed& seed : small) EXPECT_EQ(FuzzExpandBlob(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FuzzExpandBlob, small, 300, 1000, 20261213);
    FuzzCounts more = Sampled(FuzzExpandBlob, large, 12, 5);
    // Both floors matter: a target that refused or accepted nearly everything would pass its own
    // checks yet exercise only one path.
    EXPECT_GT(counts.accepted + more.accepted, 20);
    EXPECT_GT(counts.refused + more.refused, 1000);
    FuzzCounts info = RunFuzzCampaign(FuzzCompressionInfo, small, 100, 500, 11);
    EXPECT_GT(info.accepted, 300);
    EXPECT_GT(info.refused, 500);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

TEST(BlobCompressionFuzz, DamagedStreamsAreRefusedCleanlyOrRoundTrip) {
    for (auto [target, compress] : {std::make_pair(FuzzLh5Stream, CompressLh5),
                                    std::make_pair(FuzzLzrw3aStream, CompressLzrw3a)}) {
        std::vector<FuzzSeed> small = {Stream(compress, Content(300, true)), Stream(compress, Content(300, false)),
                                       Stream(compress, Content(2000, true))};
        // 32000 is the longest expansion the stream targets ask for, so these seeds cover a whole
        // block.
        std::vector<FuzzSeed> large = {Stream(compress, Content(32000, true)),
                                       Stream(compress, Content(32000, false))};
        for (const FuzzSeed& seed : small) EXPECT_EQ(target(seed.bytes.data(), seed.bytes.size()), 1);
        FuzzCounts counts = RunFuzzCampaign(target, small, 300, 1000, 77);
        FuzzCounts more = Sampled(target, large, 20, 9);
        EXPECT_GT(counts.accepted + more.accepted, 10);
        EXPECT_GT(counts.refused + more.refused, 1000);
    }
}

} // namespace
