// The loader over damaged and cut resources: a table of the damages that
// must refuse the load (or leave one segment unloaded), then the campaign
// over the builder's resources.
#include "engine/lang/tests/CompiledResourceFuzz.h"

#include "engine/lang/compiled/CompiledManager.h"
#include "engine/lang/tests/CompiledFixture.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace compiled;

namespace {

constexpr FourCharCode kCode = MakeFourCharCode("MX86");
constexpr FourCharCode kVariables = MakeFourCharCode("VART");

// Opens the target's resource file around each test. Run sends resources through the record
// format, so the hand-made damages take the same path as fuzz inputs, including the parser.
class CompiledResourceFuzz : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartCompiledResourceFuzz()); }
    void TearDown() override { EndCompiledResourceFuzz(); }
    static int Run(const std::vector<TestResource>& resources) {
        const std::vector<uint8_t> records = CompiledFuzzRecords(resources, nullptr);
        return FuzzCompiledResources(records.data(), records.size());
    }
};

// The pointer leads into the vector and is lost when the vector grows. The edits below use it
// without a null check, so they may only name resources the standard image has.
TestResource* Find(std::vector<TestResource>& all, FourCharCode type, int16_t id) {
    for (TestResource& r : all)
        if (r.type == type && r.id == id) return &r;
    return nullptr;
}

// Overwrites four bytes in host order, as the header and relocation table store them; at + 4 must
// not pass the end of the bytes.
void PutLong(std::vector<uint8_t>& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST_F(CompiledResourceFuzz, DamagedHeadersAndTablesRefuseTheLoad) {
    using Edit = std::function<void(std::vector<TestResource>&)>;
    auto header = [](size_t field, int32_t value) -> Edit {
        // Field and value are captured by copy because the edit runs long after this call has
        // returned.
        return [=](std::vector<TestResource>& all) { PutLong(Find(all, kCode, 0)->bytes, field, value); };
    };
    // The values are chosen against the standard image. A header copy at 1000 would end at 1064,
    // past the code size of 1024; the image grown to 1100 bytes passes the same limit; a header
    // cut to 40 bytes keeps its first ten longs and loses the flags.
    struct Case {
        const char* what;
        Edit edit;
        // The answer expected from the target: 1 for an accepted load, 0 for a refused one.
        int accepted;
    } cases[] = {
        {"the builder's resources", [](std::vector<TestResource>&) {}, 1},
        {"46 fixed entries", header(kFixedEntries, 46), 0},
        {"a negative method count", header(kMethodCount, -1), 0},
        {"a method count past the entry table's shorts", header(kMethodCount, 40000), 0},
        {"a negative code size", header(kCodeSize, -8), 0},
        {"a code size past the arena", header(kCodeSize, 0x7FFFFFF0), 0},
        {"the header copy past the image", header(kHeaderCopyOffset, 1000), 0},
        {"the header copy with no room for the tolerance", header(kHeaderCopyOffset, 8), 0},
        {"a header cut short", [](std::vector<TestResource>& all) { Find(all, kCode, 0)->bytes.resize(40); }, 0},
        {"an image longer than the code size",
         [](std::vector<TestResource>& all) { Find(all, kCode, -3)->bytes.resize(1100); }, 0},
        {"more interprocess variables than the table holds", header(kInterprocessVariableCount, 7), 0},
        {"an interprocess variable past the image",
         [](std::vector<TestResource>& all) {
             std::vector<uint8_t>& table = Find(all, kVariables, 0)->bytes;
             // The first entry is GBLOB, whose offset -90 is stored big-endian as FF FF FF A6.
             // Changing the leading byte turns it into the large positive 0x7FFFFFA6.
             table[kVariableOffset] = 0x7F;
         },
         0},
        {"an interprocess variable over the header copy",
         [](std::vector<TestResource>& all) {
             std::vector<uint8_t>& table = Find(all, kVariables, 0)->bytes;
             // Interprocess offsets count from the header copy, so an offset of 0 puts the
             // variable right on it.
             std::memset(table.data() + kVariableOffset, 0, 4);
         },
         0},
        // What a process start refuses (the load itself holds).
        {"a process block past its area", header(kProcessBlockOffset, 250), 1},
        {"a process area without room for the block", header(kProcessAreaSize, 8), 1},
        {"more process variables than the table holds", header(kProcessVariableCount, 9), 1},
        // Segments that do not hold together stay unloaded.
        {"a trailer counting past its segment",
         [](std::vector<TestResource>& all) {
             std::vector<uint8_t>& s = Find(all, kCode, 1)->bytes;
             // The low byte of the relocation count goes from 3 to 64. That table would need 256
             // bytes, while the segment has 70.
             s[s.size() - 2] = 0x40;
         },
         1},
        {"a relocation past the code",
         [](std::vector<TestResource>& all) {
             std::vector<uint8_t>& s = Find(all, kCode, 1)->bytes;
             // The trailer takes the last four bytes, so this replaces the last relocation, 20,
             // with an offset far past the 40 code bytes.
             PutLong(s, s.size() - 8, 1000);
         },
         1},
        {"a descriptor displacement past the segment's start",
         [](std::vector<TestResource>& all) {
             // Without code and relocations the descriptor starts at 0, the displacement sits at
             // 12 and the trailer at 14, 18 bytes in all. Writing 00 80 over the displacement
             // changes it from -14 to -32768, far before the segment's start.
             TestCompiledSegment segment = StandardCompiledImage().segments[0];
             segment.code.clear();
             segment.relocations.clear();
             std::vector<uint8_t>& s = Find(all, kCode, 1)->bytes;
             s = BuildSegmentBytes(segment);
             s[s.size() - 6] = 0x00;
             s[s.size() - 5] = 0x80;
         },
         1},
        {"a segment map naming missing segments",
         [](std::vector<TestResource>& all) {
             // The two entries are the ids 9 and 1. No segment resource has id 9, and the third
             // segment has no entry.
             all.push_back({MakeFourCharCode("CRCM"), 0, {9, 0, 1, 0}});
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so one damage does not carry over into the next.
        std::vector<TestResource> all = BuildCompiledResources(StandardCompiledImage());
        c.edit(all);
        EXPECT_EQ(Run(all), c.accepted);
    }
}

TEST_F(CompiledResourceFuzz, DamagedAndCutResourcesKeepTheLoadersPromises) {
    // The file's own tables grow with what is put in it: the count is taken
    // with the file closed.
    EndCompiledResourceFuzz();
    const int32_t handles = TbxLiveHandleCount();
    ASSERT_TRUE(StartCompiledResourceFuzz());
    std::vector<FuzzSeed> seeds;
    // The second seed adds a segment map in shuffled order, so the campaign also covers runs where
    // a map is installed.
    TestCompiledImage mapped = StandardCompiledImage();
    mapped.segmentMap = {2, 3, 1};
    mapped.flags = 0x80000000u;
    for (const TestCompiledImage& image : {StandardCompiledImage(), mapped}) {
        FuzzSeed seed;
        seed.bytes = CompiledFuzzRecords(BuildCompiledResources(image), &seed.sizeFields);
        // An undamaged seed must be accepted; otherwise the campaign would start from input that
        // is refused anyway.
        EXPECT_EQ(FuzzCompiledResources(seed.bytes.data(), seed.bytes.size()), 1);
        seeds.push_back(seed);
    }
    const FuzzCounts counts = RunFuzzCampaign(FuzzCompiledResources, seeds, 120, 300, 20261215);
    // Both outcomes must be frequent, because the target checks different promises after a refused
    // load and after an accepted one.
    EXPECT_GT(counts.accepted, 100);
    EXPECT_GT(counts.refused, 500);
    EndCompiledResourceFuzz();
    EXPECT_EQ(TbxLiveHandleCount(), handles);
    // Opened again so that TearDown finds the state SetUp left.
    ASSERT_TRUE(StartCompiledResourceFuzz());
}

} // namespace
