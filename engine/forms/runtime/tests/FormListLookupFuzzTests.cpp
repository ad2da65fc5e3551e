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

#include "engine/forms/runtime/tests/FormDataFileFixture.h"

int FormListTableFuzzInput(const uint8_t* data, size_t size);

namespace {

// The application builder's database, its table's list replaced by each
// damaged one in turn.
class FormListTableFuzz : public FormDataFile {};

TEST_F(FormListTableFuzz, TheInputFormAndASubformAreaReadADamagedListWithinItsEntries) {
    // The fixture's own list (its output form is the default list form and
    // its markers lie within an area), and one naming the output form.
    FuzzSeed own{FuzzBytes(TbxDeref(list), TbxDeref(list) + TbxGetHandleSize(list)), {0, 2, 4}};
    FuzzSeed named = FormList({"Input", "Output"}, 1);
    // The area's name is the input's last 32 bytes: a length and its text.
    FuzzBytes name(32, 0);
    std::memcpy(name.data(), "\6Output", 7);
    named.bytes.insert(named.bytes.end(), name.begin(), name.end());
    for (int16_t i = 0; i < 2; ++i) {
        const int16_t id = int16_t(i == 0 ? kDataFileInputId : kDataFileOutputId);
        std::memcpy(named.bytes.data() + kFormListHeaderSize + i * kFormListEntrySize + kFormListIdOffset, &id, 2);
    }
    // A name no entry has, and no default list form to fall back on.
    FuzzSeed unknown = named;
    std::memcpy(unknown.bytes.data() + unknown.bytes.size() - 32, "\7Missing", 8);
    const std::vector<FuzzSeed> seeds = {own, named, unknown};
    // An unnamed area takes the default list form, a named one its own; an
    // unknown name without a default finds none.
    EXPECT_EQ(FormListTableFuzzInput(own.bytes.data(), own.bytes.size()), 2);
    EXPECT_EQ(FormListTableFuzzInput(named.bytes.data(), named.bytes.size()), 2);
    EXPECT_EQ(FormListTableFuzzInput(unknown.bytes.data(), unknown.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FormListTableFuzzInput, seeds, 60, 30, 64);
    EXPECT_GT(counts.accepted, 60);
    EXPECT_GT(counts.refused, 20);
}

} // namespace
