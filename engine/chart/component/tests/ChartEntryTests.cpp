// The component's entry: initialisation and its checks, what reaches the
// routines and what does not, and the current area across nested calls.
#include "engine/chart/component/ChartArea.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ChartEntry : public ::testing::Test {
protected:
    void TearDown() override {
        TbxSetMemoryPartition(0, 0);
        TbxResetInternationalSettings();
    }
};

TEST_F(ChartEntry, InitialisationStopsOnAnOldEngineOrShortMemory) {
    struct Case {
        int32_t version;
        bool shortMemory;
        int16_t result;
    } cases[] = {{1316, false, 3}, {1317, false, 0}, {1652, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        static int32_t version;
        version = c.version;
        EngineRecorder engine{56};
        engine.Answer(56, [](EngineCallbackBlock* block) { block->long2.Set(version); });
        // The partition leaves less than the half megabyte the component needs.
        if (c.shortMemory) TbxSetMemoryPartition(int32_t(TbxLiveHandleBytes() + 1000), 1);
        intptr_t slot = 0;
        EXPECT_EQ(InitChartComponent(&slot), c.result);
        TbxSetMemoryPartition(0, 0);
        ASSERT_NE(slot, 0);
        SetChartState(Handle(uint32_t(slot)));
        EXPECT_EQ(ChartState()->ready, c.result == 0);
        // A routine of a component that is not ready leaves the answer as the
        // caller preset it; a ready one answers (17: no action yet, 0).
        int32_t reference = -1;
        void* arguments[1] = {&reference};
        intptr_t answer = 77;
        ChartAreaEntry(17, arguments, &slot, &answer);
        EXPECT_EQ(answer, c.result == 0 ? 0 : 77);
        ChartAreaEntry(-2, nullptr, &slot, &answer);
        EXPECT_EQ(slot, 0);
    }
}

TEST_F(ChartEntry, ARoutineBeforeInitialisationIsIgnored) {
    intptr_t slot = 0, answer = -5;
    ChartAreaEntry(17, nullptr, &slot, &answer);
    EXPECT_EQ(answer, -5);
    // A routine sent while initialisation runs (the engine answering 56
    // sends one back) is ignored too.
    static intptr_t* startingSlot;
    static intptr_t nestedAnswer;
    startingSlot = &slot;
    nestedAnswer = -5;
    EngineRecorder engine{56};
    engine.Answer(56, [](EngineCallbackBlock* block) {
        ChartAreaEntry(17, nullptr, startingSlot, &nestedAnswer);
        AnswerEngineInfo(block);
    });
    ChartAreaEntry(-1, nullptr, &slot, &answer);
    EXPECT_EQ(answer, -5) << "initialisation writes no answer";
    EXPECT_EQ(nestedAnswer, -5);
    ChartAreaEntry(-2, nullptr, &slot, &answer);
}

TEST_F(ChartEntry, WithoutItsPreferencesTheTitleSuffixIsStillThere) {
    TbxResetResources();
    StartedChart chart;
    const uint8_t* p = chart.State()->preferences;
    const uint8_t expected[20] = {0, 0, 0, 4, 40, 67, 84, 41};
    EXPECT_EQ(std::memcmp(p, expected, 20), 0);
    EXPECT_TRUE(chart.State()->ready);
}

TEST_F(ChartEntry, OtherSelectorsOnlyPassThroughTheNestingCounter) {
    StartedChart chart;
    const Handle current = chart.State()->currentArea;
    for (int32_t selector : {0, -3, -7, 32768}) {
        SCOPED_TRACE(selector);
        intptr_t answer = 12;
        ChartAreaEntry(selector, nullptr, &chart.slot, &answer);
        EXPECT_EQ(answer, 12);
        EXPECT_EQ(chart.State()->nesting, 0);
        EXPECT_EQ(chart.State()->currentArea, current);
        EXPECT_EQ(chart.State()->commandSource, kCommandFromNothing);
    }
    intptr_t answer = 12;
    ChartAreaEntry(32767, nullptr, &chart.slot, &answer);
    EXPECT_EQ(answer, 12) << "no routine of that number";
    EXPECT_EQ(chart.State()->commandSource, kCommandFromRoutine);
}

// The outer routine makes area A current; recording its result asks the
// engine for the current process, and the engine's handler sends a routine
// back, which makes area B current. When the nested call returns, A is
// current again.
struct Nesting {
    static inline intptr_t* slot = nullptr;
    static inline Handle outer = 0, inner = 0, seenAfterNested = 0;
    static inline int16_t depthInside = 0;
    static inline bool sent = false;
};

TEST_F(ChartEntry, ANestedRoutineLeavesTheOuterCallsAreaCurrent) {
    StartedChart chart;
    Nesting::slot = &chart.slot;
    Nesting::outer = NewAreaRecord();
    Nesting::inner = NewAreaRecord();
    AreaRecord(Nesting::outer)->kind = AreaRecord(Nesting::inner)->kind = kAreaOffscreen;
    Nesting::sent = false;
    EngineRecorder engine{91};
    engine.Answer(91, [](EngineCallbackBlock*) {
        if (Nesting::sent) {
            Nesting::depthInside = ChartState()->nesting;
            return;
        }
        Nesting::sent = true;
        int32_t inner = int32_t(uint32_t(Nesting::inner)), mask = 2;
        void* arguments[2] = {&inner, &mask};
        intptr_t answer = 0;
        ChartAreaEntry(15, arguments, Nesting::slot, &answer);
        Nesting::seenAfterNested = ChartState()->currentArea;
    });
    int32_t outer = int32_t(uint32_t(Nesting::outer)), mask = 1;
    void* arguments[2] = {&outer, &mask};
    intptr_t answer = 0;
    ChartAreaEntry(15, arguments, &chart.slot, &answer);
    EXPECT_EQ(Nesting::depthInside, 2);
    EXPECT_EQ(AreaRecord(Nesting::inner)->actionMask, 2);
    EXPECT_EQ(Nesting::seenAfterNested, Nesting::outer);
    EXPECT_EQ(chart.State()->nesting, 0);
    // The outermost call does not put back what was current before it.
    EXPECT_EQ(chart.State()->currentArea, Nesting::outer);
}

TEST_F(ChartEntry, StartingMakesTheDefaultAreaAndStoppingReleasesEverything) {
    EngineResourceFile resources;
    ASSERT_GT(resources.file(), 0);
    // A first start and stop loads what the toolbox keeps for good.
    { StartedChart warm; }
    TbxIUGetIntl(0);
    const int32_t live = TbxLiveHandleCount();
    StartedChart chart;
    ChartGlobals* state = chart.State();
    EXPECT_TRUE(state->ready);
    EXPECT_NE(state->defaultArea, 0u);
    EXPECT_EQ(state->currentArea, state->defaultArea);
    EXPECT_EQ(AreaRecord(state->defaultArea)->kind, kAreaOffscreen);
    for (int n = 1; n <= kChartMenuCount; ++n) EXPECT_NE(state->menus[n - 1], 0u) << "menu " << n;
    EXPECT_EQ(state->menuMultiCheck[5] + state->menuMultiCheck[9] + state->menuMultiCheck[17], 3);
    EXPECT_FALSE(TbxIsItemEnabled(state->menus[2], 1)) << "Undo starts disabled";
    EXPECT_FALSE(TbxIsItemEnabled(state->menus[24], 0)) << "Arrange starts disabled";
    EXPECT_EQ(state->separatorChars[0], '[');
    EXPECT_EQ(state->separatorChars[1], ']');
    EXPECT_EQ(state->templateOptions, 0x0101);
    EXPECT_GT(state->areaMenuStyle.barHeight, state->areaMenuStyle.baselineOffset);
    EXPECT_EQ(state->basicColors[1], 0xDD0806u << 8);
    chart.Stop();
    EXPECT_EQ(chart.slot, 0);
    EXPECT_EQ(TbxLiveHandleCount(), live);
}

TEST_F(ChartEntry, ShuttingDownWithAreasTheApplicationLeftShowsOneNote) {
    EngineResourceFile resources;
    StartedChart chart;
    for (int i = 0; i < 3; ++i) {
        Handle left = NewAreaRecord();
        AreaRecord(left)->kind = kAreaOffscreen;
        AreaRecord(left)->madeByRoutine = 1;
    }
    static std::string shown;
    shown.clear();
    EngineRecorder engine{249};
    engine.Answer(249, [](EngineCallbackBlock* block) {
        const auto* text = static_cast<const uint8_t*>(block->long1.GetPointer());
        shown.assign(reinterpret_cast<const char*>(text + 1), text[0]);
    });
    chart.Stop();
    ASSERT_EQ(engine.sent.size(), 1u);
    EXPECT_EQ(shown, "Some chart areas made by the application were still open and have been closed.");
    // The default area alone shows nothing.
    StartedChart second;
    EngineRecorder quiet{249};
    second.Stop();
    EXPECT_TRUE(quiet.sent.empty());
}

} // namespace
