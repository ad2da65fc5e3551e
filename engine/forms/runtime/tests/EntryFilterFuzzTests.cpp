// The data-entry fuzz target driven as two campaigns: filter texts with keys
// and clicks, and typed texts left through the entry checks of every type.
#include "engine/forms/runtime/tests/EntryFilterFuzz.h"

#include "engine/db/tests/DataFileFixture.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Offset 0 is the even mode byte, 1 the filter's length and 2 the filter itself, so the value's
// length byte follows at 2 + filter.size(). For "(###) ###-####", 14 characters, that is offset
// 16. Filter mode takes the value length modulo 32, so a seed value must stay under 32 characters.
FuzzSeed FilterSeed(const std::string& filter, const std::string& value, const std::string& ops) {
    FuzzSeed seed;
    seed.bytes.push_back(0);
    seed.bytes.push_back(uint8_t(filter.size()));
    seed.bytes.insert(seed.bytes.end(), filter.begin(), filter.end());
    seed.bytes.push_back(uint8_t(value.size()));
    seed.bytes.insert(seed.bytes.end(), value.begin(), value.end());
    seed.bytes.insert(seed.bytes.end(), ops.begin(), ops.end());
    seed.sizeFields = {1, 2 + filter.size()};
    return seed;
}

using EntryFilterFuzz = FormRuntimeTest;

TEST_F(EntryFilterFuzz, FiltersKeepTheirTemplateAndTheValueItsEntryPositions) {
    // Operations: an even byte then a key, an odd byte then a click offset.
    const uint8_t ops[] = {0, '1', 0, 'a', 0, 8, 0, 28, 0, 29, 1, 3, 0, '9', 0, 127};
    // The operations contain zero bytes, so the string needs the explicit size: built from a plain
    // C string it would end at once.
    const std::string keys(reinterpret_cast<const char*>(ops), sizeof ops);
    const std::vector<FuzzSeed> seeds = {
        FilterSeed("(###) ###-####", "4155551234", keys),
        FilterSeed("~A###", "abc", keys),
        FilterSeed("&9###", "1x2", keys),
        FilterSeed("!*##", "", keys),
        FilterSeed("&9", "12", keys),
        FilterSeed("&\"-;a-f\"###/##", "-b", keys),
        FilterSeed(std::string(200, '#') + "-" + std::string(54, '#'), "", keys),
        FilterSeed("|name", "", keys),
    };
    for (const FuzzSeed& seed : seeds) EntryFilterFuzzInput(seed.bytes.data(), seed.bytes.size());
    const FuzzCounts counts = RunFuzzCampaign(EntryFilterFuzzInput, seeds, 40, 100, 121);
    // Filter mode answers 1 only for a filter that gave at least one segment.
    EXPECT_GT(counts.accepted, 500);
}

class EntryCheckFuzz : public FormRuntimeTest {
protected:
    void SetUp() override {
        FormRuntimeTest::SetUp();
        // Check mode returns 0 at once without a definition, so the table must be ready before the
        // first input or nothing is tested.
        PrepareEntryCheckTable();
    }
    void TearDown() override {
        // Release also clears the global table, so a check-mode input run later returns early
        // instead of using a freed record.
        ReleaseEntryCheckTable();
        FormRuntimeTest::TearDown();
    }
};

FuzzSeed CheckSeed(uint8_t field, const std::string& text) {
    FuzzSeed seed;
    // Fields count from 1 here, but the target computes 1 + byte % 9: field 4 is sent as 3 and
    // comes back as "Due". The zero flag leaves the checks on.
    seed.bytes = {1, uint8_t(field - 1), 0};
    seed.bytes.insert(seed.bytes.end(), text.begin(), text.end());
    return seed;
}

TEST_F(EntryCheckFuzz, TypedTextsAreStoredWholeOrNotAtAll) {
    // No one answers the alerts: each ends as the headless dialog does.
    ScriptedResponder user;
    // The numbers sit at or just past their type's limits; the 90 and 85 digit texts pass the
    // 80-character limit and so are entered a second time, cut.
    const std::vector<FuzzSeed> seeds = {
        CheckSeed(1, "Smith"), CheckSeed(2, "12.5"), CheckSeed(2, "-1e300"), CheckSeed(3, "A note\rtwo lines"),
        CheckSeed(4, "3/14/2015"), CheckSeed(5, "32767"), CheckSeed(5, "32768"), CheckSeed(6, "-2147483648"),
        CheckSeed(7, "12:34:56"), CheckSeed(8, "-9223372036854775808"), CheckSeed(8, "9223372036854775808"),
        CheckSeed(2, std::string(90, '7')), CheckSeed(8, std::string(85, '1')),
    };
    for (const FuzzSeed& seed : seeds) EntryFilterFuzzInput(seed.bytes.data(), seed.bytes.size());
    // The longest entry text.
    FuzzBytes longest(3 + 32767, '5');
    longest[0] = 1;
    // Byte 2 picks 1 + 2 % 9 = 3, "Notes", a text field, where the 80-character limit does not
    // apply.
    longest[1] = 2;
    longest[2] = 0;
    EntryFilterFuzzInput(longest.data(), longest.size());
    const FuzzCounts counts = RunFuzzCampaign(EntryFilterFuzzInput, seeds, 60, 100, 122);
    EXPECT_GT(counts.accepted, 100);
    EXPECT_GT(counts.refused, 50);
}

} // namespace
