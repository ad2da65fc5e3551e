// Drives the structure reader's fuzz target: each resource of the seed
// structure replaced by cuts and mutations of its own bytes, and the whole
// structure file cut and mutated, so the sanitizers check every path of the
// check and the loaders and the target its invariants.
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "engine/util/tests/FuzzInputs.h"

#include <random>

int StructureReaderFuzzInput(const uint8_t* data, size_t size);
int StructureReaderResourceCount();
const std::vector<uint8_t>& StructureReaderSeedFile();
std::vector<uint8_t> StructureReaderSeedResource(int index);

namespace {

using StructureReaderFuzz = ResourceFixture;

TEST_F(StructureReaderFuzz, DamagedStructuresAreRefusedUnwrittenOrLoadWithinTheirData) {
    const int count = StructureReaderResourceCount();
    ASSERT_GT(count, 10);
    std::vector<FuzzSeed> seeds;
    for (int i = 0; i < count; ++i) {
        FuzzSeed seed;
        seed.bytes = {uint8_t(i)};
        Bytes resource = StructureReaderSeedResource(i);
        seed.bytes.insert(seed.bytes.end(), resource.begin(), resource.end());
        // The leading counts of every resource are worth edge values.
        for (size_t at = 1; at < seed.bytes.size() && at < 12; at += 2) seed.sizeFields.push_back(at);
        seeds.push_back(seed);
    }
    FuzzSeed whole;
    whole.bytes = {uint8_t(count)};
    std::vector<size_t> fields;
    ToOtherOrder(StructureReaderSeedFile(), &fields);
    whole.bytes.insert(whole.bytes.end(), StructureReaderSeedFile().begin(), StructureReaderSeedFile().end());
    for (size_t f : fields) whole.sizeFields.push_back(f + 1);
    for (const FuzzSeed& seed : seeds)
        ASSERT_EQ(StructureReaderFuzzInput(seed.bytes.data(), seed.bytes.size()), 1) << int(seed.bytes[0]);
    ASSERT_EQ(StructureReaderFuzzInput(whole.bytes.data(), whole.bytes.size()), 1);
    seeds.push_back(whole);

    int accepted = 0, refused = 0;
    auto run = [&](const FuzzBytes& b) { (StructureReaderFuzzInput(b.data(), b.size()) ? accepted : refused)++; };
    std::mt19937 rng(20260425);
    for (const FuzzSeed& seed : seeds) {
        size_t step = seed.bytes.size() > 400 ? seed.bytes.size() / 40 : 7;
        for (size_t cut = 1; cut < seed.bytes.size(); cut += step)
            run(FuzzBytes(seed.bytes.begin(), seed.bytes.begin() + long(cut)));
        for (int round = 0; round < 150; ++round) run(MutateSeed(seed, rng));
    }
    // Both outcomes must be common, or the mutations miss the checks.
    EXPECT_GT(accepted, 200);
    EXPECT_GT(refused, 200);
}

} // namespace
