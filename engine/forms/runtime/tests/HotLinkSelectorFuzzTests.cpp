// The hot-link selector fuzz target driven as a campaign over request
// sequences: publishing with and without dependencies, subscribing,
// notifying, reading, checking for cycles and deleting.
#include "engine/forms/runtime/tests/HotLinkSelectorFuzz.h"

#include "engine/forms/runtime/tests/FormRuntimeFixture.h"
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace {

// One request: selector (index), name, key, second name, second key, table,
// field, flags, the two handle choices, and four bytes of its own.
FuzzBytes RequestBytes(std::initializer_list<uint8_t> bytes) {
    FuzzBytes b(bytes);
    b.resize(14, 0x41);
    return b;
}

FuzzSeed Sequence(std::initializer_list<FuzzBytes> requests) {
    FuzzSeed seed;
    for (const FuzzBytes& r : requests) seed.bytes.insert(seed.bytes.end(), r.begin(), r.end());
    return seed;
}

class HotLinkSelectorFuzz : public FormRuntimeTest {
protected:
    // Every change of the list is written and forced to the disk: the
    // scratch folder lies in memory where the system has such a folder.
    void SetUp() override {
        FormRuntimeTest::SetUp();
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "qz_hot_links_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        PrepareHotLinkFuzzWorld(folder);
    }
    void TearDown() override {
        ReleaseHotLinkFuzzWorld();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        FormRuntimeTest::TearDown();
    }
    std::string folder;
};

TEST_F(HotLinkSelectorFuzz, RequestsKeepTheListWholeAndRefusalsChangeNothing) {
    // Selector indexes: 0 publish, 1 delete, 2 notify, 3 read, 4 subscribe,
    // 5 add key, 6 find, 7 remove key, 8 cycle.
    const FuzzBytes publishA = RequestBytes({0, 0, 0, 0, 0, 1, 2, 0, 1, 0});
    const FuzzBytes publishB = RequestBytes({0, 1, 0, 0, 0, 0, 0, 0, 4, 3});
    const FuzzBytes dependOnA = RequestBytes({0, 1, 0, 0, 0, 3, 0, 0, 4 | 4 << 3, 2 | 3 << 3});
    const FuzzBytes fromFile = RequestBytes({0, 2, 1, 3, 0, 0, 0, 2, 0, 0});
    const std::vector<FuzzSeed> seeds = {
        Sequence({publishA, publishB, dependOnA, RequestBytes({2, 0, 0}), RequestBytes({3, 1, 0})}),
        Sequence({publishA, RequestBytes({5, 0, 0, 0, 2}), RequestBytes({3, 0, 0}), RequestBytes({3, 0, 0, 0, 0, 0, 0, 16}),
                  RequestBytes({7, 0, 0, 0, 2})}),
        Sequence({publishA, publishB, RequestBytes({4, 0, 0, 0, 1, 0, 0, 2}), RequestBytes({4, 4, 3, 0, 1, 0, 0, 0, 4, 2}),
                  RequestBytes({1, 0, 0}), RequestBytes({6, 1, 0})}),
        Sequence({publishA, RequestBytes({0, 0, 0, 0, 0, 1, 2, 1}), RequestBytes({0, 0, 0, 0, 0, 3, 2, 32, 4, 4}),
                  RequestBytes({5, 0, 0, 0, 2, 0, 0, 32, 0, 0})}),
        Sequence({publishA, publishB, dependOnA, RequestBytes({8, 0, 0, 1, 0}), RequestBytes({8, 1, 0, 0, 0}),
                  RequestBytes({8, 7, 4, 6, 4})}),
        Sequence({fromFile, RequestBytes({3, 2, 1}), RequestBytes({0, 6, 2}), RequestBytes({4, 4, 0, 0, 3, 0, 0, 4 | 8})}),
    };
    for (const FuzzSeed& seed : seeds) HotLinkSelectorFuzzInput(seed.bytes.data(), seed.bytes.size());
    const FuzzCounts counts = RunFuzzCampaign(HotLinkSelectorFuzzInput, seeds, 30, 100, 962);
    EXPECT_GT(counts.accepted, 300);
}

} // namespace
