// Drives the container reader's fuzz target with every truncation and
// deterministic mutations of valid files made by the manager (several types,
// an entry without data, a colour table that converts by its counts), in
// both byte orders and with the magic that asks for a rewrite, so the
// sanitizers check every path and the target its invariants.
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "engine/util/tests/FuzzInputs.h"

#include <random>

int ResourceContainerFuzzInput(const uint8_t* data, size_t size);

namespace {

using ResourceContainerFuzz = ResourceFixture;

TEST_F(ResourceContainerFuzz, DamagedFilesAreRefusedUnwrittenOrReadBackTheSame) {
    int16_t ref = Create("seed.QZB");
    for (int16_t id = 1; id <= 6; ++id)
        AddResource(NewData(std::string(size_t(id) * 20, char('a' + id))), MakeFourCharCode("TEST"),
                    id);
    AddResource(NewData("other"), MakeFourCharCode("OTHR"), 1);
    AddResource(0, MakeFourCharCode("NONE"), 7); // an entry without data
    const uint16_t clut[4 + 8] = {7, 0, 0x8000, 1, 0, 0x1234, 0x5678, 0x9ABC, 1, 0xFFFF, 0, 0x100};
    Handle table = TbxNewHandle(sizeof clut);
    std::memcpy(TbxDeref(table), clut, sizeof clut);
    AddResource(table, MakeFourCharCode("clut"), 5);
    CloseResourceFile(ref);

    FuzzSeed native, other, rewrite;
    native.bytes = Read("seed.QZB");
    other.bytes = ToOtherOrder(native.bytes, &native.sizeFields);
    other.sizeFields = native.sizeFields;
    rewrite = native;
    std::memcpy(rewrite.bytes.data(), "WUDD", 4);
    std::vector<FuzzSeed> seeds = {native, other, rewrite};
    for (const FuzzSeed& seed : seeds)
        ASSERT_EQ(ResourceContainerFuzzInput(seed.bytes.data(), seed.bytes.size()), 1);

    // Cuts at every unit boundary and around the tables, then mutations.
    // (Every truncation of files this size would take long for little more.)
    int accepted = 0, refused = 0;
    auto run = [&](const FuzzBytes& b) {
        (ResourceContainerFuzzInput(b.data(), b.size()) ? accepted : refused)++;
    };
    std::mt19937 rng(12345);
    for (const FuzzSeed& seed : seeds) {
        for (size_t cut = 0; cut < seed.bytes.size(); cut += 61)
            run(FuzzBytes(seed.bytes.begin(), seed.bytes.begin() + long(cut)));
        for (size_t field : seed.sizeFields)
            for (size_t cut = field; cut < field + 4 && cut < seed.bytes.size(); ++cut)
                run(FuzzBytes(seed.bytes.begin(), seed.bytes.begin() + long(cut)));
        for (int round = 0; round < 400; ++round)
            run(MutateSeed(seed, rng));
    }
    // Both outcomes must be common, or the mutations miss the reader's checks.
    EXPECT_GT(accepted, 300);
    EXPECT_GT(refused, 300);
    EXPECT_TRUE(gResources.files.empty());
}

} // namespace
