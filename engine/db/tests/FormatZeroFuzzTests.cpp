// Drives the format-0 conversion's fuzz target: the seed data file cut, and
// mutated where the conversion reads (header, segment table, table
// directory, page list, the page of 4-byte entries, the record headers).
#include "engine/db/Cache.h"
#include "engine/db/tests/FormatZeroFuzz.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "engine/util/tests/FuzzInputs.h"

#include <random>

namespace {

class FormatZeroFuzz : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        StartTestScheduler();
        InitCacheArea(4 << 20);
    }
    void TearDown() override {
        FormatZeroFuzzCleanUp();
        ClearTestProcesses();
        FreeCacheArea();
        ResourceFixture::TearDown();
    }
};

TEST_F(FormatZeroFuzz, DamagedOldDataFilesAreRefusedUnwrittenOrConvertWithTheirRecords) {
    const FormatZeroSeed& seed = FormatZeroFuzzSeed();
    ASSERT_FALSE(seed.data.empty());
    ASSERT_EQ(FormatZeroFuzzInput(seed.data.data(), seed.data.size()), 1) << "the seed converts";

    // Each region with the offsets of its counts and addresses.
    struct Region {
        size_t at;
        size_t size;
        std::vector<size_t> fields;
    };
    std::vector<Region> regions = {
        {0, 64, {0, 8, 12, 16, 20}},
        {seed.segmentTable, 64, {0, 4, 8, 12}},
        {seed.directory, 74, {0, 2, 6, 42, 46, 50, 54}},
        {seed.pageList, 16, {0, 4}},
        {seed.page, 16, {0, 4, 8, 12}},
    };
    for (size_t record : seed.records) regions.push_back({record, 16, {0, 2, 6, 10}});

    int accepted = 0, refused = 0;
    auto run = [&](const FuzzBytes& b) { (FormatZeroFuzzInput(b.data(), b.size()) ? accepted : refused)++; };
    for (size_t cut : {size_t(3), size_t(40), seed.directory + 20, seed.page + 8, seed.data.size() / 2,
                       seed.data.size() - 1})
        if (cut < seed.data.size()) run(FuzzBytes(seed.data.begin(), seed.data.begin() + long(cut)));
    std::mt19937 rng(20260512);
    for (int round = 0; round < 15; ++round) {
        for (const Region& region : regions) {
            if (region.at + region.size > seed.data.size()) continue;
            FuzzSeed part;
            part.bytes.assign(seed.data.begin() + long(region.at), seed.data.begin() + long(region.at + region.size));
            part.sizeFields = region.fields;
            FuzzBytes mutated = MutateSeed(part, rng);
            mutated.resize(region.size, 0);
            FuzzBytes file = seed.data;
            std::copy(mutated.begin(), mutated.end(), file.begin() + long(region.at));
            run(file);
        }
    }
    // Both outcomes must be common, or the mutations miss the checks.
    EXPECT_GT(accepted, 20);
    EXPECT_GT(refused, 20);
}

} // namespace
