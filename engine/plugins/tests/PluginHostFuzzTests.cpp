// The plug-in host's fuzz campaigns: a plug-in's resources, cut and
// mutated, through the loader; ".lks" files through the hot-link reader.
#include "engine/plugins/tests/PluginHostFixture.h"
#include "engine/plugins/tests/PluginHostFuzz.h"

#include "engine/db/StructureEditing.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds well-formed inputs for the two fuzz targets, makes sure that they are accepted as they
// stand, and hands them to RunFuzzCampaign to be mutated. Each seed carries the offsets of its
// lengths and counts along with its bytes. Plug-in seeds are put together by hand, while hot-link
// seeds are built as live records and written by the engine's own writer. The floors on accepted
// and refused inputs make a campaign fail if nearly all its inputs end the same way.
Bytes StringList(const std::vector<std::string>& items) {
    Bytes list{uint8_t(items.size() >> 8), uint8_t(items.size())};
    for (const std::string& s : items) {
        list.push_back(uint8_t(s.size()));
        list.insert(list.end(), s.begin(), s.end());
    }
    return list;
}

class PluginHostFuzzCampaigns : public PluginHostTest {
protected:
    void SetUp() override {
        // The base comes first because it provides the folder used on the next line; TearDown goes
        // the other way round.
        PluginHostTest::SetUp();
        StartPluginHostFuzz(folder / "fuzz", QZ_TEST_PLUGIN);
    }
    void TearDown() override {
        EndPluginHostFuzz();
        PluginHostTest::TearDown();
    }
};

TEST_F(PluginHostFuzzCampaigns, PluginResources) {
    const Bytes bundle{0, 1, 0, 0, 0, 0, 0, 0, 0x31, 0x9D};
    // Beta has an unknown parameter letter and a result letter that is refused, yet the whole seed
    // must still load.
    const Bytes routines = StringList({"Alpha(&L&S):R", "_Menu", "%Hidden", "Beta(&Q):Y", "Gamma", "Delta(&8&Y&Z):N"});
    const Bytes themes = StringList({"One", "Two"});
    const Bytes fonts{1, 2, 0, 1, 3, 2};
    const Bytes group{0, 0, 0, 0};
    Bytes cpel{0, 1};
    cpel.resize(2 + 64);
    std::memcpy(cpel.data() + 2, "\x04" "Fuzz", 5);
    std::vector<FuzzSeed> seeds;
    // The second set has an empty third piece, which keeps the themes in fourth place.
    for (const auto& set : {std::vector<Bytes>{bundle, routines, fonts, themes, group, cpel},
                            std::vector<Bytes>{bundle, routines, Bytes{}, themes},
                            std::vector<Bytes>{bundle, routines}}) {
        FuzzSeed seed;
        seed.bytes = PluginResourceInput(set);
        // The lengths before the pieces, and the counts of the lists.
        size_t at = 0;
        for (const Bytes& piece : set) {
            seed.sizeFields.push_back(at);
            at += 2 + piece.size();
        }
        // The string list's count follows the first length, the bundle and the second length: 2 +
        // 10 + 2 = 14.
        seed.sizeFields.push_back(2 + bundle.size() + 2);
        seeds.push_back(seed);
    }
    ASSERT_EQ(PluginResourceFuzzInput(seeds[0].bytes.data(), seeds[0].bytes.size()), 1) << "the whole seed loads";
    const FuzzCounts counts = RunFuzzCampaign(PluginResourceFuzzInput, seeds, 12, 40, 13120);
    EXPECT_GT(counts.accepted, 20);
    EXPECT_GT(counts.refused, 20);
}

TEST_F(PluginHostFuzzCampaigns, LksFiles) {
    // Seeds written by the writer: hot links with lists, rows and ties.
    std::vector<FuzzSeed> seeds;
    for (int variant = 0; variant < 3; ++variant) {
        const int32_t count = variant + 1;
        gHotLinks.records = TbxNewHandleClear(count * kHotLinkRecordBytes);
        gHotLinks.count = count;
        for (int32_t i = 1; i <= count; ++i) {
            HotLinkRecord r{};
            r.name[0] = 2;
            r.name[1] = 'L';
            r.name[2] = uint8_t('0' + i - 1);
            if (variant == 2 && i == 1) {
                // Word 0 is not counted, so two related links take three words, or 6 bytes.
                const int16_t list[] = {0, 2, 3};
                r.relatedLinks = TbxNewHandle(6);
                std::memcpy(TbxDeref(r.relatedLinks), list, 6);
                r.relatedCount = 2;
            }
            if (variant >= 1) {
                r.fieldBitmap = TbxNewHandleClear(kHotLinkBitmapRow);
                r.bitmapTables = 1;
            }
            r.bound = uint8_t(i == 2);
            r.table = int16_t(i == 2 ? 2 : 0);
            *HotLinkAt(i) = r;
        }
        ASSERT_EQ(WriteLksFile(), noErr);
        std::ifstream in(folder / "fuzz/Base.lks", std::ios::binary);
        FuzzSeed seed;
        seed.bytes.assign(std::istreambuf_iterator<char>(in), {});
        // The file's record count, then the related count and the row count of the first record,
        // which starts at byte 4.
        seed.sizeFields = {0, 4 + 50, 4 + 56};
        seeds.push_back(seed);
        // The next variant overwrites the records handle, so this list has to go first.
        DisposeHotLinks();
    }
    for (const FuzzSeed& seed : seeds) ASSERT_EQ(LksFileFuzzInput(seed.bytes.data(), seed.bytes.size()), 1);
    const FuzzCounts counts = RunFuzzCampaign(LksFileFuzzInput, seeds, 40, 100, 13122);
    EXPECT_GT(counts.accepted, 30);
    EXPECT_GT(counts.refused, 30);
}

} // namespace
