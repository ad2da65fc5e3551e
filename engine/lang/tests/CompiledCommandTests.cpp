// The compiled-code manager reached from method text and from the variable
// layer: the comparison level's command passing the tolerance to loaded
// code, a pointer naming a compiled variable, and a process's local frame.
#include "engine/lang/tests/MethodTextFixture.h"

#include "engine/lang/CompiledCode.h"
#include "engine/core/Processes.h"
#include "engine/lang/compiled/CompiledManager.h"
#include "engine/lang/compiled/RuntimeEntries.h"
#include "engine/lang/tests/CompiledFixture.h"
#include "engine/lang/tests/CompiledResourceBuilder.h"

#include <cstring>

using namespace compiled;

namespace {

// Runs method text with the standard compiled image loaded. Loading does not switch compiled mode
// on, so a test that needs it does so itself, around the steps concerned.
class CompiledFromMethods : public MethodTextTest {
protected:
    void SetUp() override {
        MethodTextTest::SetUp();
        ASSERT_TRUE(resources.Open(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        resources.Install(BuildCompiledResources(StandardCompiledImage()));
        // A request fills the shared call words and then calls the manager, which leaves its
        // answer in the same words.
        CompiledCall().selector = kCompiledLoad;
        CompiledCodeManager();
        ASSERT_EQ(CompiledCall().code, 0);
    }
    void TearDown() override {
        CompiledModeWord = 0;
        CompiledCallbackPointer = nullptr;
        ComparisonTolerance = kDefaultComparisonTolerance;
        // The reset comes before the resources close, because loaded segments live in the resource
        // file's own handles.
        ResetCompiledCode();
        resources.Close();
        MethodTextTest::TearDown();
    }
    // Compiled mode as the open would switch it on.
    static void CompiledMode(bool on) {
        // The mode word and the callback are switched together, so compiled mode is never on
        // without a manager to call.
        CompiledModeWord = on ? 1 : 0;
        CompiledCallbackPointer = on ? reinterpret_cast<void*>(&CompiledCodeManager) : nullptr;
    }
    CompiledResourceFile resources;
};

// The comparison level's command hands the new tolerance to the loaded code
// (selector 17) only in compiled mode.
TEST_F(CompiledFromMethods, TheComparisonLevelReachesTheLoadedCode) {
    EXPECT_EQ(RunLine(code, "SetRealComparisonLevel(0.0001)"), 0);
    // The difference of 0.00001 is below the new level but above the 1e-6 the standard image
    // starts with, so -1 shows that the level was not passed on.
    EXPECT_EQ(CompareRealsWithTolerance(1.0, 1.00001), -1) << "not compiled mode: the image keeps its tolerance";
    CompiledMode(true);
    EXPECT_EQ(RunLine(code, "SetRealComparisonLevel(0.0002)"), 0);
    CompiledMode(false);
    EXPECT_EQ(CompareRealsWithTolerance(1.0, 1.00001), 0);
    // With 0.0002 passed on, 0.00001 counts as equal while 0.0003 still does not.
    EXPECT_EQ(CompareRealsWithTolerance(1.0, 1.0003), -1);
}

TEST_F(CompiledFromMethods, APointerNamingACompiledVariableGetsItsReference) {
    CompiledCall().selector = kCompiledProcessStart;
    CompiledCodeManager();
    ASSERT_NE(CompiledProcessBlock, nullptr);
    PointerRecord record{};
    record.kind = 1;
    record.scope = 1;
    record.variable.name[0] = 6;
    std::memcpy(record.variable.name + 1, "vcount", 6);
    record.variable.element = -1;
    Handle h = TbxNewHandle(sizeof record);
    std::memcpy(TbxDeref(h), &record, sizeof record);
    TypedValue pointer{};
    pointer.type = kPointerValue;
    std::memcpy(pointer.payload, &h, 4);
    ResolveCompiledPointer(&pointer);
    // The name starts at offset 2 of the record, so this reads its length byte, still the 6 of
    // "vcount".
    EXPECT_EQ(TbxDeref(h)[2], 6) << "outside compiled mode the name stays";
    CompiledMode(true);
    ResolveCompiledPointer(&pointer);
    CompiledMode(false);
    const uint8_t* name = TbxDeref(h) + 2;
    // The name is replaced within the record: length 5, then a byte of 3, then the four bytes of
    // the reference.
    EXPECT_EQ(name[0], 5);
    EXPECT_EQ(name[1], 3);
    uint32_t reference;
    std::memcpy(&reference, name + 2, 4);
    EXPECT_EQ(reference, CompiledReferenceOf(CompiledProcessBlock) + 32) << "VCOUNT, found whatever its case";
    CompiledCall().selector = kCompiledProcessEnd;
    CompiledCodeManager();
    TbxDisposeHandle(h);
}

TEST_F(CompiledFromMethods, AProcessCarriesItsLocalFrame) {
    // The fields are written straight into process 1's entry, to show that the getter reads the
    // frame of the process it is asked for.
    ProcessEntryAt(1)->globals.compiledFrame.word1 = 7;
    ProcessEntryAt(1)->globals.compiledFrame.long4 = 99;
    const CompiledFrameWords frame = GetProcessLocalFrame(1);
    EXPECT_EQ(frame.word1, 7);
    EXPECT_EQ(frame.long4, 99);
    EXPECT_EQ(GetProcessLocalFrame(999).word1, 0) << "an unknown process has none";
}

} // namespace
