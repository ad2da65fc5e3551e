// Drives the handle stream and forms list fuzz targets with every truncation
// and deterministic mutations of streams and lists written as the engine
// writes them, and with random bytes.
#include "engine/util/runtime/tests/RuntimeFuzz.h"

#include "engine/db/Structure.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Handles of the given texts written one after another; the size fields are
// at each handle's start (after the swap byte).
FuzzSeed Stream(const std::vector<std::string>& texts) {
    FuzzSeed seed{{0}, {}};
    for (const std::string& text : texts) {
        seed.sizeFields.push_back(seed.bytes.size());
        BufferByteStream out;
        Handle h = text.empty() ? 0 : TbxNewHandle(int32_t(text.size()));
        if (h) std::memcpy(TbxDeref(h), text.data(), text.size());
        EXPECT_EQ(WriteHandleToStream(&out, h), 0);
        if (h) TbxDisposeHandle(h);
        Handle bytes = 0;
        out.TakeBuffer(&bytes);
        seed.bytes.insert(seed.bytes.end(), TbxDeref(bytes), TbxDeref(bytes) + TbxGetHandleSize(bytes));
        TbxDisposeHandle(bytes);
    }
    return seed;
}

// A forms list of the named entries with ids from 128; the count is at 0.
FuzzSeed List(const std::vector<std::string>& names) {
    FuzzSeed seed{FuzzBytes(kFormListHeaderSize + names.size() * kFormListEntrySize, 0), {0}};
    int16_t count = int16_t(names.size());
    std::memcpy(seed.bytes.data(), &count, 2);
    for (size_t i = 0; i < names.size(); ++i) {
        uint8_t* entry = seed.bytes.data() + kFormListHeaderSize + i * kFormListEntrySize;
        entry[kFormListNameOffset] = uint8_t(names[i].size());
        std::memcpy(entry + kFormListNameOffset + 1, names[i].data(), names[i].size());
        int16_t id = int16_t(128 + i % 2);
        std::memcpy(entry + kFormListIdOffset, &id, 2);
    }
    return seed;
}

TEST(RuntimeFuzz, DamagedHandleStreamsAreRefusedCleanlyOrReadBackTheSame) {
    ResetUtilState();
    int32_t handles = TbxLiveHandleCount();
    std::vector<FuzzSeed> seeds = {Stream({"one handle"}), Stream({"a", "", std::string(300, 'x'), "tail"}),
                                   Stream({std::string(40, '\0')})};
    for (const FuzzSeed& seed : seeds) EXPECT_GT(FuzzHandleStream(seed.bytes.data(), seed.bytes.size()), 0);
    // The same streams marked swapped: their sizes read in the other order.
    for (size_t i = 0; i < 3; ++i) {
        FuzzSeed swapped = seeds[i];
        swapped.bytes[0] = 1;
        seeds.push_back(swapped);
    }
    FuzzCounts counts = RunFuzzCampaign(FuzzHandleStream, seeds, 150, 1500, 20261213);
    EXPECT_GT(counts.accepted, 500);
    EXPECT_GT(counts.refused, 500);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

TEST(RuntimeFuzz, DamagedFormsListsAreWalkedWithinTheirBlock) {
    ResetUtilState();
    int32_t handles = TbxLiveHandleCount();
    std::vector<FuzzSeed> seeds = {List({"Input"}), List({"Input", "Output", "Dialog"}), List({})};
    EXPECT_GT(FuzzFormsList(seeds[1].bytes.data(), seeds[1].bytes.size()), 0);
    FuzzCounts counts = RunFuzzCampaign(FuzzFormsList, seeds, 150, 1500, 20261214);
    EXPECT_GT(counts.accepted, 300);
    EXPECT_GT(counts.refused, 300);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
    FormsListChanged = 0;
}

} // namespace
