#include "engine/db/Structure.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/util/text/tests/TextFixture.h"

#include <string>

int FormListLookupFuzzInput(const uint8_t* data, size_t size);

namespace {

// A list of the names with the default input form, and the offsets of its
// count and default fields.
FuzzSeed FormList(const std::vector<std::string>& names, int16_t input) {
    FuzzSeed seed{FuzzBytes(kFormListHeaderSize + names.size() * kFormListEntrySize, 0), {0, 2}};
    int16_t count = int16_t(names.size());
    std::memcpy(seed.bytes.data(), &count, 2);
    std::memcpy(seed.bytes.data() + 2, &input, 2);
    for (size_t i = 0; i < names.size(); ++i) {
        uint8_t* entry = seed.bytes.data() + kFormListHeaderSize + i * kFormListEntrySize;
        entry[kFormListNameOffset] = uint8_t(names[i].size());
        std::memcpy(entry + kFormListNameOffset + 1, names[i].data(), std::min<size_t>(names[i].size(), 31));
        int16_t id = int16_t(500 + i);
        std::memcpy(entry + kFormListIdOffset, &id, 2);
        seed.sizeFields.push_back(kFormListHeaderSize + i * kFormListEntrySize + kFormListNameOffset);
    }
    return seed;
}

class FormListLookupFuzz : public EngineText {};

TEST_F(FormListLookupFuzz, DamagedListsAreReadWithinTheirBytesAndAnswerTheSame) {
    std::vector<FuzzSeed> seeds = {FormList({"Input", "List", "Entry@", std::string(31, 'w')}, 2),
                                   FormList({"One"}, 1)};
    // A name length above 31 and a count far past the handle.
    FuzzSeed wild = FormList({"Long", "Other"}, 9);
    wild.bytes[kFormListHeaderSize + kFormListNameOffset] = 200;
    wild.bytes[0] = 0xFF;
    wild.bytes[1] = 0x7F;
    seeds.push_back(wild);
    for (const FuzzSeed& seed : seeds) ASSERT_EQ(FormListLookupFuzzInput(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FormListLookupFuzzInput, seeds, 300, 100, 62);
    EXPECT_GT(counts.accepted, 300);
    EXPECT_GT(counts.refused, 50);
}

} // namespace
