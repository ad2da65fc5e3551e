// Drives the chunk file reader's fuzz target with every truncation and
// deterministic mutations of files made by the chunk writers, with 'FORM',
// 'LIST', 'CAT ' and 'PROP' nesting, in both byte orders, and with random
// bytes; a sample of the inputs is also read over a file stream, which must
// see the same as the memory stream.
#include "engine/util/resources/tests/ChunkStreamFuzz.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

int32_t Id(const char (&code)[5]) {
    return int32_t(MakeFourCharCode(code));
}
ChunkNode Data(const char (&id)[5], FuzzBytes bytes) {
    return {Id(id), 0, int32_t(bytes.size()), bytes, {}};
}
ChunkNode Group(const char (&id)[5], const char (&type)[5], std::vector<ChunkNode> children) {
    return {Id(id), MakeFourCharCode(type), 0, {}, children};
}

void Put32(FuzzBytes& out, uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

// The file of the chunks by hand, in either byte order, with the data of
// 16-bit and 32-bit chunks in that order too; the offsets of the length
// fields go to *fields. Fills in the group lengths.
void Serialise(ChunkNode& node, bool bigEndian, FuzzBytes& out, std::vector<size_t>* fields) {
    Put32(out, uint32_t(node.id), bigEndian);
    size_t lengthAt = out.size();
    fields->push_back(lengthAt);
    Put32(out, 0, bigEndian);
    size_t start = out.size();
    if (node.groupType) {
        Put32(out, node.groupType, bigEndian);
        for (ChunkNode& child : node.children)
            Serialise(child, bigEndian, out, fields);
    } else {
        FuzzBytes data = node.data;
        size_t unit = ReadMethodOf(node.id) == kReadShorts  ? 2
                      : ReadMethodOf(node.id) == kReadLongs ? 4
                                                            : 1;
        if (bigEndian)
            for (size_t at = 0; at + unit <= data.size(); at += unit)
                std::reverse(data.begin() + long(at), data.begin() + long(at + unit));
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() & 1) out.push_back(0);
    }
    if (node.groupType) node.length = int32_t(out.size() - start);
    FuzzBytes length;
    Put32(length, uint32_t(node.length), bigEndian);
    std::copy(length.begin(), length.end(), out.begin() + long(lengthAt));
}

// What the target's handlers capture of the chunks: half-read chunks keep
// only the half read.
ChunkNode Captured(ChunkNode node) {
    if (ReadsHalfOf(node.id) && !node.groupType) node.data.resize(size_t(node.length / 2));
    for (ChunkNode& child : node.children)
        child = Captured(child);
    return node;
}

std::vector<ChunkNode> Files() {
    // Ids by how the handlers read them: TXT0 bytes, SHT1 16-bit values,
    // LON2 32-bit values, STR3 strings, SKIP the first half only.
    ChunkNode strings = Data("STR3", {3, 'a', 'b', 'c', 4, 'w', 'x', 'y', 'z', 0, 9});
    return {
        Group("FORM", "ETI4",
              {Data("TXT0", {'a', 'b', 'c'}), Data("SHT1", {1, 2, 3, 4, 5}),
               Data("LON2", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), strings,
               Data("SKIP", {1, 2, 3, 4, 5, 6, 7}), Data("EMP0", {}),
               Group("FORM", "SUB1", {Data("TXT0", {'x'})})}),
        Group("LIST", "ETI4",
              {Group("PROP", "ETI4", {Data("SHT1", {9, 8, 7, 6})}),
               Group("FORM", "ETI4", {Data("TXT0", {'a'})}),
               Group("FORM", "LBL2", {Data("LON2", {1, 2, 3, 4})})}),
        Group("CAT ", "ETI4",
              {Group("FORM", "AAAA", {Data("TXT0", {1, 2})}),
               Group("LIST", "BBBB",
                     {Group("PROP", "BBBB", {strings}),
                      Group("FORM", "BBBB", {Data("SKIP", {1, 2, 3, 4, 5, 6})})}),
               Group("CAT ", "CCCC", {Group("FORM", "CCCC", {Data("EMP0", {})})})}),
        Group("FORM", "NEST",
              {Group("LIST", "INNR", {Group("FORM", "INNR", {Data("SHT1", {5, 6})})}),
               Group("CAT ", "INNR", {Group("FORM", "INNR", {})}),
               Group("PROP", "INNR", {Data("TXT0", {7})})}),
        Group("FORM", "NONE", {}),
    };
}

Handle ToHandle(const FuzzBytes& b) {
    Handle h = TbxNewHandle(int32_t(b.size()));
    if (!b.empty()) std::memcpy(TbxDeref(h), b.data(), b.size());
    return h;
}

int32_t CaptureFromMemory(const FuzzBytes& bytes, ChunkNode* top) {
    Handle h = ToHandle(bytes);
    ChunkStream* s = OpenHandleStream(h, 0);
    int32_t status = CaptureChunkFile(s, top);
    CloseStream(s);
    TbxDisposeHandle(h);
    return status;
}

int32_t CaptureFromFile(const FuzzBytes& bytes, const std::string& path, ChunkNode* top) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    int16_t refNum = 0;
    EXPECT_EQ(TbxFSOpenPath(path.c_str(), &refNum), 0);
    ChunkStream* s = OpenFileStream(refNum);
    int32_t status = CaptureChunkFile(s, top);
    EXPECT_EQ(CloseStream(s), 0);
    return status;
}

TEST(ChunkStreamFuzz, DamagedFilesAreRefusedCleanlyOrHoldTogether) {
    int32_t handles = TbxLiveHandleCount();
    std::vector<FuzzSeed> seeds;
    for (ChunkNode file : Files()) {
        FuzzSeed little, big;
        Serialise(file, false, little.bytes, &little.sizeFields);
        Serialise(file, true, big.bytes, &big.sizeFields);
        FuzzBytes written;
        ASSERT_TRUE(WriteChunkTree(file, &written));
        EXPECT_EQ(written, little.bytes) << "the writers make the file by hand";
        for (const FuzzBytes* bytes : {&little.bytes, &big.bytes}) {
            ChunkNode top;
            ASSERT_EQ(CaptureFromMemory(*bytes, &top), 0);
            EXPECT_EQ(top, Captured(file)) << "in either byte order";
            EXPECT_EQ(FuzzChunkStream(bytes->data(), bytes->size()), 1);
        }
        seeds.push_back(little);
        seeds.push_back(big);
    }
    FuzzCounts counts = RunFuzzCampaign(FuzzChunkStream, seeds, 1000, 2000, 20261212);
    // Both outcomes must be common, or the mutations miss the reader's checks.
    EXPECT_GT(counts.accepted, 400);
    EXPECT_GT(counts.refused, 2000);

    // A sample over a file stream, which must see what the memory stream sees.
    char pattern[] = "/tmp/qzchunkfuzz.XXXXXX";
    close(mkstemp(pattern));
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        FuzzBytes bytes = MutateSeed(seeds[size_t(round) % seeds.size()], rng);
        ChunkNode fromMemory, fromFile;
        int32_t status = CaptureFromMemory(bytes, &fromMemory);
        ASSERT_EQ(CaptureFromFile(bytes, pattern, &fromFile), status) << "round " << round;
        EXPECT_EQ(fromFile, fromMemory) << "round " << round;
    }
    std::filesystem::remove(pattern);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

} // namespace
