// Drives the explorer's fuzz targets with every truncation and deterministic
// mutations of the stored nodes the writers made (every type, both byte
// orders), of constant lists and of token lists, and with random bytes.
#include "engine/tools/debugger/tests/ExplorerNodeFuzz.h"

#include "engine/services/EngineResources.h"
#include "engine/db/Structure.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/interp/tests/TestCode.h"
#include "engine/tools/debugger/ExplorerNodes.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ExplorerNodeFuzz : public ::testing::Test {
protected:
    // Each test starts without tables, watch list or sorted command list left by an earlier one,
    // so no result depends on the order of the tests.
    void TearDown() override {
        EndExplorerNodeFuzz();
        ResetSortedCommandList();
    }
};

// Puts the swap byte in front of the written form, which makes the result a complete input for
// FuzzStoredExplorerNode. The watch row test strips that byte again.
FuzzBytes Stored(ExplorerNode* node, uint8_t swap) {
    BufferByteStream stream;
    stream.swap = swap;
    EXPECT_EQ(WriteExplorerNode(node, &stream), 0);
    Handle h = 0;
    stream.TakeBuffer(&h);
    FuzzBytes bytes{swap};
    bytes.insert(bytes.end(), TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    TbxDisposeHandle(h);
    return bytes;
}

TEST_F(ExplorerNodeFuzz, StoredNodesAreRefusedCleanlyOrWriteBack) {
    // An empty input must return before its null pointer is read.
    FuzzStoredExplorerNode(nullptr, 0);
    const uint8_t name[] = "\005vList", group[] = "\006Colors";
    std::vector<std::unique_ptr<ExplorerNode>> nodes;
    nodes.emplace_back(new ExplorerVariableNode(3, name));
    nodes.emplace_back(new ExplorerVariableNode(2, name));
    nodes.emplace_back(new ExplorerLocalVariableNode(name));
    nodes.emplace_back(new ExplorerParameterNode(3));
    nodes.emplace_back(new ExplorerConstantNode(name));
    nodes.emplace_back(new ExplorerConstantGroupNode(17000, group));
    nodes.emplace_back(new ExplorerTableNode(2));
    nodes.emplace_back(new ExplorerFieldNode(int16_t(1), int16_t(2)));
    nodes.emplace_back(new ExplorerExpressionNode(GetTableDefinition(1), Tokens("vList{2}+[1:2]")));
    // Each kind from 1 to 13 must be known to the factory; a null node stops the test at the
    // assertion below.
    for (int32_t kind = 1; kind <= 13; ++kind) nodes.emplace_back(CreateExplorerNode(1, kind));
    for (int32_t type : {6, 7, 11, 12, 13, 18, 21, 28, 45, 46, 49}) nodes.emplace_back(CreateExplorerNode(type, 0));
    std::vector<FuzzSeed> seeds;
    // With 9 nodes built by hand, 13 branch kinds and 11 further types, this makes 33 nodes and,
    // in two byte orders, 66 seeds. Their offsets are shifted by the leading swap byte, so the
    // type word begins at 1 and a branch's kind at 5.
    for (uint8_t swap : {0, 1})
        for (auto& node : nodes) {
            ASSERT_NE(node, nullptr);
            // The type word, and for a branch its kind, are size fields too.
            seeds.push_back({Stored(node.get(), swap), {1, 5, 9, 13}});
        }
    for (const FuzzSeed& seed : seeds)
        EXPECT_EQ(FuzzStoredExplorerNode(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FuzzStoredExplorerNode, seeds, 40, 400, 20261215);
    // Both floors are needed: a campaign that was nearly all refused, or nearly all accepted,
    // would pass the target's own checks while leaving one of the two paths almost untried.
    EXPECT_GT(counts.accepted, 200);
    EXPECT_GT(counts.refused, 200);
}

TEST_F(ExplorerNodeFuzz, ConstantListsGiveShortNamesOrNothing) {
    // After a leading word of 3, low byte first, come three strings with their length in front: 7
    // for "Red:100", 4 for "Blue" and 0 for an empty one.
    FuzzBytes list = {3, 0, 7, 'R', 'e', 'd', ':', '1', '0', '0', 4, 'B', 'l', 'u', 'e', 0};
    ASSERT_EQ(FuzzConstantList(list.data(), list.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FuzzConstantList, {{list, {0}}}, 300, 300, 20261216);
    EXPECT_GT(counts.accepted, 100);
}

TEST_F(ExplorerNodeFuzz, TokenListsNeverGiveAnExpressionThroughTheStrictEntry) {
    std::vector<FuzzSeed> seeds;
    // The list mixes references the strict entry takes, such as vA{3} and [1:2], with code it must
    // refuse, such as m:Compute, and a group that never closes.
    for (const char* code : {"vA{3}", "vA{3}{4}", "<>gA{1}+2", "vA{({2}", "[1:2]", "m:Compute", "vA{{2}}+1", "$3{1}"}) {
        Handle tokens = Tokens(code);
        const int32_t count = CodeByteCount(tokens);
        // The leading 1 becomes position 1 + 1 = 2 in the target. Only the records follow, because
        // the target builds its own code header.
        FuzzBytes bytes{1};
        bytes.insert(bytes.end(), TbxDeref(tokens) + kCodeHeaderSize, TbxDeref(tokens) + kCodeHeaderSize + count);
        DisposeCode(tokens);
        seeds.push_back({bytes, {1, 3}});
    }
    FuzzCounts counts = RunFuzzCampaign(FuzzNodeTokens, seeds, 60, 300, 20261217);
    EXPECT_GT(counts.accepted, 20);
    EXPECT_GT(counts.refused, 100);
}

// The watch list's stored rows (the 'dbws' resource and the 'QZwt'
// clipboard data, which another program may have put there).
TEST_F(ExplorerNodeFuzz, StoredWatchRowsAreRefusedCleanlyOrStoreBack) {
    const uint8_t name[] = "\005vList";
    ExplorerVariableNode variable(3, name);
    ExplorerTableNode table(2);
    std::vector<FuzzSeed> seeds;
    for (uint8_t swap : {0, 1}) {
        // Header, then per row: flag 1, the node, the row state; flag 0.
        FuzzBytes bytes = {swap, 0, uint8_t(swap ? 0 : 5), uint8_t(swap ? 5 : 0)};
        std::vector<size_t> sizeFields;
        for (ExplorerNode* node : {static_cast<ExplorerNode*>(&variable), static_cast<ExplorerNode*>(&table)}) {
            bytes.push_back(1);
            // Noted after the flag byte, so the offset is that of the node's type word: 4 header
            // bytes and 1 flag put the first at 5.
            sizeFields.push_back(bytes.size());
            FuzzBytes stored = Stored(node, swap);
            // The swap byte that Stored puts in front is skipped, since the order of all rows is
            // given once, in the stream's header.
            bytes.insert(bytes.end(), stored.begin() + 1, stored.end());
            const uint8_t state[4] = {0, 0, 0, 0};
            bytes.insert(bytes.end(), state, state + 4);
        }
        bytes.push_back(0);
        seeds.push_back({bytes, sizeFields});
    }
    // The unchanged seeds must be accepted first; otherwise the campaign would only mutate bytes
    // that were already refused.
    for (const FuzzSeed& seed : seeds) EXPECT_EQ(FuzzWatchRows(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FuzzWatchRows, seeds, 30, 200, 20261218);
    EXPECT_GT(counts.accepted, 10);
    EXPECT_GT(counts.refused, 100);
    // The same bytes pasted from the clipboard into a list that holds a row.
    for (const FuzzSeed& seed : seeds) EXPECT_EQ(FuzzPastedWatchRows(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts pasted = RunFuzzCampaign(FuzzPastedWatchRows, seeds, 30, 200, 20261219);
    // Accepted here means that a row was added behind the kept one, so this floor shows that
    // mutated clipboard data still reaches the list.
    EXPECT_GT(pasted.accepted, 10);
}

} // namespace
