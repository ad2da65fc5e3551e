// Drives the debugger's stored-form fuzz targets with every truncation and
// deterministic mutations of lists and references the writers made, and with
// random bytes.
#include "engine/tools/debugger/tests/DebuggerStateFuzz.h"

#include "engine/services/EngineResources.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/MethodTables.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

namespace {

// Frees the handle once its bytes are copied, so a caller may reuse the variable for the next
// list.
FuzzBytes Taken(Handle h) {
    FuzzBytes bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    TbxDisposeHandle(h);
    return bytes;
}

class DebuggerStateFuzz : public ::testing::Test {
protected:
    void SetUp() override { ResetUtilState(); }
    void TearDown() override {
        // Also clears the prepared flag, so the next test's first target call builds the structure
        // afresh.
        EndDebuggerStateFuzz();
        // Tokenizing a condition builds the command order on first use.
        ResetSortedCommandList();
    }
};

// Writes one list of each sort with the real writers, checks that the untouched bytes are
// accepted, then runs the mutations over them.
TEST_F(DebuggerStateFuzz, StoredListsAreRefusedCleanlyOrHoldTogether) {
    // The targets make their structure on first use: a first call does.
    FuzzBreakpointList(nullptr, 0);
    DebuggerState& state = *GetDebuggerState();
    // Breakpoints of every stored reference kind, one with a condition.
    ProjectMethodRef method(40, true);
    TableMethodRef table(4, 1), trigger(7, 2);
    MethodRefKind5 database(1);
    std::unique_ptr<MethodRefKind2> object(MethodRefKind2::ForFormIndex(1, 0, 0));
    std::unique_ptr<MethodRefKind3> form(MethodRefKind3::ForFormIndex(2, 0));
    // Counts up with each breakpoint, so the six references sit on statements 1 to 6.
    int16_t line = 1;
    for (MethodRef* r : std::vector<MethodRef*>{&method, &table, &trigger, &database, object.get(), form.get()})
        ASSERT_GT(state.AddBreakpoint(r, line++, true), 0);
    uint8_t text[16] = "1+2";
    int32_t length = 3;
    state.SetBreakpointCondition(state.breakpoints.At(0)->id, text, &length, 15);
    Handle h = 0;
    ASSERT_EQ(state.WriteBreakpoints(&h), 0);
    FuzzBytes breakpoints = Taken(h);
    // Catches of every tag.
    state.AddCommandCatch(12);
    state.AddCatch(state.MakeCatchFromText(reinterpret_cast<const uint8_t*>("vTotal"), 6));
    state.AddCatch(state.MakeCatchFromText(reinterpret_cast<const uint8_t*>("vTotal+1"), 8));
    auto* named = new MethodCatch();
    // Six bytes are copied: the length byte 5 and the five letters.
    std::memcpy(named->name, "\5Tally", 6);
    state.AddCatch(named);
    ASSERT_EQ(state.WriteCatches(&h), 0);
    FuzzBytes catches = Taken(h);
    // The count at 4 and the condition's length of the first entry at 14.
    std::vector<FuzzSeed> breakpointSeeds{{breakpoints, {4, 14}}};
    std::vector<FuzzSeed> catchSeeds{{catches, {4, 18}}};
    // The lists are emptied before the targets run. A target counts live handles before it reads
    // and expects the same number after a refusal, so handles held by old entries would upset that
    // comparison.
    state.ReadBreakpoints(0);
    state.ReadCatches(0);
    // A seed that is itself refused would leave the campaign mutating bytes that never get past
    // the reader's first checks.
    for (const FuzzSeed& seed : breakpointSeeds) EXPECT_EQ(FuzzBreakpointList(seed.bytes.data(), seed.bytes.size()), 1);
    for (const FuzzSeed& seed : catchSeeds) EXPECT_EQ(FuzzCatchList(seed.bytes.data(), seed.bytes.size()), 1);

    FuzzCounts lists = RunFuzzCampaign(FuzzBreakpointList, breakpointSeeds, 300, 300, 20261101);
    // Both outcomes need a minimum, because a reader that refused everything or accepted
    // everything could otherwise pass unnoticed.
    EXPECT_GT(lists.accepted, 20);
    EXPECT_GT(lists.refused, 300);
    FuzzCounts kept = RunFuzzCampaign(FuzzCatchList, catchSeeds, 300, 300, 20261102);
    EXPECT_GT(kept.accepted, 20);
    EXPECT_GT(kept.refused, 300);
}

TEST_F(DebuggerStateFuzz, MethodReferencesAreRefusedCleanlyOrWriteBack) {
    FuzzMethodReference(nullptr, 0);
    std::vector<FuzzSeed> seeds;
    ProjectMethodRef method(40, true);
    TableMethodRef table(4, 1);
    MethodRefKind5 database(2);
    std::unique_ptr<MethodRefKind2> object(MethodRefKind2::ForFormIndex(1, 0, 0));
    std::memcpy(object->objectName, "\6vTotal", 7);
    CallChainMethodRef plugin(6, 0);
    // Each reference is written in both byte orders, which makes ten seeds from five references.
    for (uint8_t swap : {0, 1})
        for (MethodRef* r : std::vector<MethodRef*>{&method, &table, &database, object.get(), &plugin}) {
            BufferByteStream stream;
            stream.swap = swap;
            ASSERT_EQ(WriteMethodRef(stream, r), 0);
            Handle h = 0;
            stream.TakeBuffer(&h);
            // The target takes its first byte as the byte order, so it is put before the written
            // reference and must match the order used to write it.
            FuzzBytes bytes{swap};
            FuzzBytes written = Taken(h);
            bytes.insert(bytes.end(), written.begin(), written.end());
            // Offset 1 is where the reference itself begins, just after the order byte; its kind
            // is stored there.
            seeds.push_back({bytes, {1}});
        }
    for (const FuzzSeed& seed : seeds) EXPECT_EQ(FuzzMethodReference(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FuzzMethodReference, seeds, 200, 500, 20261103);
    EXPECT_GT(counts.accepted, 200);
    EXPECT_GT(counts.refused, 100);
}

} // namespace
