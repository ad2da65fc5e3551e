// Drives the journal reader's fuzz target with journals the engine wrote
// (entries in several places, a second segment's file absent) and their
// truncations and mutations.
#include "engine/db/RollbackJournal.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/util/tests/FuzzInputs.h"

#include <vector>

int JournalFuzzInput(const uint8_t* data, size_t size);
extern std::vector<uint8_t> JournalFuzzBase;

namespace {

using JournalFuzz = IndexTest;

TEST_F(JournalFuzz, DamagedJournalsReplayTheirValidPrefixOrAreRefused) {
    NoteRecordedSegmentEnds();
    const int32_t places[] = {256, 1024, 1152, 2048};
    for (int32_t at : places) {
        std::vector<uint8_t> bytes(100, uint8_t(at));
        ASSERT_EQ(SeekDataAddress(at, 0, 1), noErr);
        ASSERT_EQ(WriteFileAt(bytes.data(), int32_t(bytes.size()), DataFileRefNum), noErr);
    }
    ResetRollbackJournal();
    CloseAllSegments();
    FuzzSeed seed;
    seed.bytes = ReadFile("Base.QZD.QZJ");
    seed.sizeFields = {8, 12, 12 + 260, 12 + 260 + 4 + 8};
    JournalFuzzBase = ReadFile("Base.QZD");
    ASSERT_FALSE(seed.bytes.empty());
    ASSERT_EQ(JournalFuzzInput(seed.bytes.data(), seed.bytes.size()), 1) << "the engine's own journal replays";
    FuzzCounts counts = RunFuzzCampaign(JournalFuzzInput, {seed}, 300, 100, 77);
    EXPECT_GT(counts.accepted, 100);
    JournalFuzzBase.clear();
}

} // namespace
