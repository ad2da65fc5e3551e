// The engine callback entry as outside callers reach it in the program: the
// host bridge holds the engine's own entry, no engine double.
#include "engine/chart/ChartComponent.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/LogFile.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "engine/util/UtilState.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/tests/FoundationTestEnvironment.h"
#include "framework/graphics/Shapes.h"
#include "platform/win32/Gdi.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

namespace {

// A block full of a recognisable pattern, so that any byte the entry writes
// shows.
EngineCallbackBlock PatternBlock() {
    EngineCallbackBlock block;
    auto* bytes = reinterpret_cast<uint8_t*>(&block);
    for (size_t i = 0; i < sizeof block; ++i) bytes[i] = uint8_t(0xA5 ^ i);
    return block;
}

// Whether two blocks differ only in `result` and `realFormat`.
bool SameButResultAndFormat(EngineCallbackBlock a, EngineCallbackBlock b) {
    a.result = b.result = 0;
    a.realFormat = b.realFormat = 0;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct CallbackEntry : ::testing::Test {
    void SetUp() override { GetFoundationGlobals().engineCallback = &PluginCallback; }
    void TearDown() override {
        ResetFoundationGlobals();
        MakeFoundationAsAtStartup();
        ResetPluginHostState();
        SetRecordIODepth(0);
        gLog.holderProcess = 0;
    }
};

// A request nobody answers is refused with -1 in `result`, and the answer
// fields keep what the caller put there: a refusal never reads as success.
TEST_F(CallbackEntry, UnansweredBridgeRequestIsRefusedAndLeavesAnswersAlone) {
    EngineCallbackBlock block = PatternBlock();
    block.result = 0;
    EngineCallbackBlock before = block;
    // A drop target request whose handle is no handle is refused.
    EXPECT_EQ(HostBridge::Call(kSelMakeDropTarget, &block), -1);
    EXPECT_EQ(block.result, -1);
    EXPECT_EQ(block.realFormat, 1);
    EXPECT_TRUE(SameButResultAndFormat(block, before));
}

// Every selector from 1 to 530 outside the unused ranges has a handler; the
// unused ones, 0, 531 and the far ends refuse with -1 and touch nothing else.
TEST_F(CallbackEntry, UnusedSelectorsAndOutOfRangeAreRefused) {
    // 186 and 429 to 431 belong to no family either: they have no handler.
    std::set<int> unused{98, 99, 102, 103, 167, 186, 429, 430, 431, 440};
    for (auto [a, b] : std::vector<std::pair<int, int>>{
             {32, 38}, {109, 111}, {187, 199}, {265, 299}, {362, 378}, {443, 499}})
        for (int n = a; n <= b; ++n) unused.insert(n);
    for (int n = 1; n <= kLastEngineSelector; ++n)
        EXPECT_EQ(EngineSelectorHandlerOf(int16_t(n)) == nullptr, unused.count(n) == 1) << n;

    std::vector<int> refused(unused.begin(), unused.end());
    refused.insert(refused.end(), {0, 531, 600, 32767, -32768, -531});
    for (int n : refused) {
        EngineCallbackBlock block = PatternBlock();
        block.realFormat = 0;
        EngineCallbackBlock before = block;
        PluginCallback(int16_t(n), &block);
        EXPECT_EQ(block.result, -1) << n;
        EXPECT_EQ(block.realFormat, 1) << n;
        EXPECT_TRUE(SameButResultAndFormat(block, before)) << n;
    }
}

// The requests the entry answers itself, each sent positive and negated: the
// sign never changes the answer.
TEST_F(CallbackEntry, InlineAnswersAreTheSameForEitherSign) {
    struct Case {
        int16_t selector;
        int16_t result;
        int32_t long1, long2, handle; // -2: left as the caller set it
    };
    const Case cases[] = {
        {45, 0, 1, -2, -2},     {119, -1, -2, 10000, -2}, {129, 0, -2, -2, 0},
        {154, 0, -2, -2, -2},   {155, 0, -2, -2, -2},     {441, 0, -2, -2, -2},
        {344, 0, -2, -2, -2},   {345, 0, -2, -2, -2},     {415, 0, -2, -2, -2},
        {439, 0, -2, -2, -2},   {100, -1, -2, -2, -2},    {127, -1, -2, -2, -2},
        {436, -1, -2, -2, -2},
        // Rows whose service nobody has described stay without a handler.
        {121, -1, -2, -2, -2},  {159, -1, -2, -2, -2},    {163, -1, -2, -2, -2},
    };
    for (const Case& c : cases) {
        for (int sign : {1, -1}) {
            EngineCallbackBlock block = PatternBlock();
            EngineCallbackBlock before = block;
            PluginCallback(int16_t(sign * c.selector), &block);
            SCOPED_TRACE(sign * c.selector);
            EXPECT_EQ(block.result, c.result);
            EXPECT_EQ(block.long1.Get(), c.long1 == -2 ? before.long1.Get() : c.long1);
            EXPECT_EQ(block.long2.Get(), c.long2 == -2 ? before.long2.Get() : c.long2);
            EXPECT_EQ(block.handle.Get(), c.handle == -2 ? before.handle.Get() : c.handle);
            before.long1 = block.long1;
            before.long2 = block.long2;
            before.handle = block.handle;
            EXPECT_TRUE(SameButResultAndFormat(block, before));
        }
    }
    PluginCallback(39, nullptr);
    EngineCallbackBlock block = PatternBlock();
    PluginCallback(-39, &block);
    PluginCallback(107, &block);
    EXPECT_EQ(GetPluginHostState().firstFlagWord, 1);
    EXPECT_EQ(GetPluginHostState().secondFlagWord, 1);
    PluginCallback(108, &block);
    EXPECT_EQ(GetPluginHostState().secondFlagWord, 0);
}

// The engine services answered from the running program's state: the form
// context's window (81), the preferred look (164) and the print layer's
// saved resource file (426).
TEST_F(CallbackEntry, EngineStateServicesAnswerFromTheProgram) {
    EngineCallbackBlock block = PatternBlock();
    PluginCallback(81, &block);
    EXPECT_EQ(block.result, 0);
    EXPECT_EQ(block.handle.GetPointer(), nullptr) << "no form context";
    FormState form{};
    form.window = reinterpret_cast<WindowPtr>(&form);
    void* saved = CurrentFormContext;
    CurrentFormContext = &form;
    PluginCallback(-81, &block);
    CurrentFormContext = saved;
    EXPECT_EQ(block.handle.GetPointer(), static_cast<void*>(&form));

    block = PatternBlock();
    PluginCallback(164, &block);
    EXPECT_EQ(block.result, 0);
    EXPECT_EQ(block.long1.Get(), GetPreferredLook());
    block = PatternBlock();
    PluginCallback(426, &block);
    EXPECT_EQ(block.result, 0);
    EXPECT_EQ(block.long4.Get(), 0) << "no print job saved a file";
}

// The window services, the change watches and the report documents have
// their handlers; a watch for a key nobody has is dropped quietly, while a
// report column command without a document and a drop target nobody has
// answer -1.
TEST_F(CallbackEntry, LaterSelectorsReachTheirHandlers) {
    struct Case {
        int16_t selector;
        EngineSelectorHandler handler;
        bool refused;
    };
    const Case cases[] = {
        {23, HandleWindowServiceSelector, false},   {153, HandleWindowServiceSelector, true},
        {524, HandleWindowServiceSelector, true},   {525, HandleWindowServiceSelector, true},
        {500, HandleWatchAndColumnSelector, false},  {527, HandleReportSelector, true},
        {530, HandleReportSelector, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EngineSelectorHandlerOf(c.selector), c.handler) << c.selector;
        EngineCallbackBlock block = PatternBlock();
        PluginCallback(c.selector, &block);
        EXPECT_EQ(block.result != 0, c.refused) << c.selector;
    }
}

// The chart's forwarder sends its requests negated to the same handlers.
TEST_F(CallbackEntry, ChartForwarderReachesTheEntry) {
    EngineCallbackBlock block = PatternBlock();
    ForwardToPluginCallback(45, &block);
    EXPECT_EQ(block.result, 0);
    EXPECT_EQ(block.long1.Get(), 1);
}

// The chart component started and stopped through its entry against the
// engine's own answers: the version it reads and what it leaves behind.
TEST_F(CallbackEntry, TheChartComponentStartsAgainstTheRealEngineAndLeavesNothingBehind) {
    intptr_t slot = 0, answer = -1;
    // A first start and stop makes what the toolbox keeps for good (its
    // screen device, its international record).
    ChartAreaEntry(-1, nullptr, &slot, &answer);
    ChartAreaEntry(-2, nullptr, &slot, &answer);
    const int32_t live = TbxLiveHandleCount();
    ChartAreaEntry(-1, nullptr, &slot, &answer);
    ASSERT_NE(slot, 0);
    EXPECT_EQ(answer, -1);
    SetChartState(Handle(uint32_t(slot)));
    const ChartGlobals* chart = ChartState();
    EXPECT_EQ(chart->engineVersion, 1652);
    EXPECT_FALSE(chart->engineFindsFiles);
    EXPECT_TRUE(chart->ready);
    ChartAreaEntry(-2, nullptr, &slot, &answer);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(ChartState(), nullptr);
    EXPECT_EQ(TbxLiveHandleCount(), live);
    TbxResetInternationalSettings();
}

// What a handler sees of the entry's globals, and what the caller finds after.
struct Seen {
    int32_t depth = -1;
    int calls = 0;
};
Seen gSeen;
int16_t gNestedSelector = 0;

void WatchingHandler(int16_t, EngineCallbackBlock* block) {
    const int32_t depth = RecordIODepth();
    gSeen.depth = depth;
    ++gSeen.calls;
    LastError = -43;
    gUtil.ReserveReleaseAllowed = 0;
    IncrementRecordIODepth();
    block->result = 4004;
    if (gNestedSelector) {
        EngineCallbackBlock inner = PatternBlock();
        int16_t selector = gNestedSelector;
        gNestedSelector = 0;
        gUtil.ReserveReleaseAllowed = 1;
        PluginCallback(selector, &inner);
        // The nested call put back what this handler had before it.
        EXPECT_EQ(gUtil.ReserveReleaseAllowed, 1);
        EXPECT_EQ(LastError, 0);
        EXPECT_EQ(RecordIODepth(), depth + 1);
        EXPECT_EQ(inner.result, 4004);
    }
}

struct WatchedEntry : CallbackEntry {
    void SetUp() override {
        CallbackEntry::SetUp();
        previous = SwapEngineSelectorHandler(45, WatchingHandler);
        gSeen = {};
    }
    void TearDown() override {
        SwapEngineSelectorHandler(45, previous);
        gUtil.ReserveReleaseAllowed = 0;
        LastError = 0;
        gNestedSelector = 0;
        CallbackEntry::TearDown();
    }
    EngineSelectorHandler previous = nullptr;
};

// The entry puts back the record I/O depth (0 inside while a process holds
// the log file), the memory-shortage gate and a cleared last error, even when
// the handler fails and when it calls back into the entry.
TEST_F(WatchedEntry, GlobalsAreRestoredAroundEveryCall) {
    for (int16_t holder : {0, 3}) {
        for (bool nested : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "holder " << holder << " nested " << nested);
            gLog.holderProcess = holder;
            SetRecordIODepth(2);
            gUtil.ReserveReleaseAllowed = 1;
            LastError = 0;
            gSeen = {};
            gNestedSelector = nested ? int16_t(-45) : int16_t(0);
            EngineCallbackBlock block = PatternBlock();
            PluginCallback(45, &block);
            EXPECT_EQ(block.result, 4004);
            EXPECT_EQ(gSeen.calls, nested ? 2 : 1);
            EXPECT_EQ(gSeen.depth, holder > 0 ? 0 : (nested ? 3 : 2));
            EXPECT_EQ(RecordIODepth(), 2);
            EXPECT_EQ(gUtil.ReserveReleaseAllowed, 1);
            EXPECT_EQ(LastError, 0);
        }
    }
}

// While the current process holds callbacks, the guarded record, selection and
// variable requests do nothing and answer 0; the others still run.
TEST_F(WatchedEntry, CallbackHoldSkipsGuardedSelectors) {
    StartTestScheduler();
    MakeIdleTestProcesses(1);
    RunInTestProcess(1, [] {
        for (uint8_t hold : {0, 1}) {
            CurrentProcessRecord()->callbackHold = hold;
            for (int16_t selector : {1, 8, 13, 22, 24, 31, 40, 49, 51, 63, 73, 126, 166}) {
                ASSERT_TRUE(IsSelectorHeld(selector)) << selector;
                // The selector's own handler stands aside: only the gate is watched.
                EngineSelectorHandler own = SwapEngineSelectorHandler(selector, WatchingHandler);
                gSeen = {};
                EngineCallbackBlock block = PatternBlock();
                EngineCallbackBlock before = block;
                PluginCallback(selector, &block);
                SwapEngineSelectorHandler(selector, own);
                EXPECT_EQ(gSeen.calls, hold ? 0 : 1) << selector;
                EXPECT_EQ(block.result, hold ? 0 : 4004) << selector;
                if (hold) {
                    EXPECT_TRUE(SameButResultAndFormat(block, before)) << selector;
                }
            }
            for (int16_t selector : {9, 10, 23, 50, 60, 64, 127})
                EXPECT_FALSE(IsSelectorHeld(selector)) << selector;
            EngineCallbackBlock block = PatternBlock();
            PluginCallback(45, &block); // not guarded: the watching handler runs
            EXPECT_EQ(block.result, 4004);
        }
        CurrentProcessRecord()->callbackHold = 0;
    });
    ClearTestProcesses();
}

// A rectangle and a region shape sent by the framework's bridge reach
// selector 180 as the engine reads them: the rectangle's four sides, the
// area's data in the long value, the Windows region as a whole pointer;
// the record that comes back is the engine's area.
TEST_F(CallbackEntry, RegionAreasMadeThroughTheBridge) {
    HostBridge* bridge = InitHostBridge(PluginCallback);
    ASSERT_NE(bridge, nullptr);
    FormState form{};
    void* saved = CurrentFormContext;
    auto side = [](const uint8_t* record, int k) {
        int16_t v;
        std::memcpy(&v, record + offsetof(PluginRegionArea, bounds) + 2 * k, 2);
        return int(v);
    };
    auto data = [](const uint8_t* record) {
        int32_t v;
        std::memcpy(&v, record + offsetof(PluginRegionArea, procedureData), 4);
        return v;
    };
    const int16_t rect[4] = {10, 20, 110, 220};
    uint8_t record[kRegionRecordSize] = {};
    CurrentFormContext = nullptr;
    EXPECT_FALSE(bridge->ConvertRegionA(rect, 77, 5, 6, record)) << "no form to put it in";
    CurrentFormContext = &form;
    ASSERT_TRUE(bridge->ConvertRegionA(rect, 77, 5, 6, record));
    EXPECT_EQ((std::vector<int>{side(record, 0), side(record, 1), side(record, 2), side(record, 3)}),
              (std::vector<int>{10, 20, 110, 220}));
    EXPECT_EQ(data(record), 77);
    int16_t kind = 0;
    std::memcpy(&kind, record, 2);
    EXPECT_EQ(kind, 100);

    RegionShape shape(win32::CreateRectRgn(1, 2, 30, 40), true);
    std::memset(record, 0, sizeof record);
    ASSERT_TRUE(bridge->ConvertRegionB(&shape, 88, 0, 0, record));
    EXPECT_EQ((std::vector<int>{side(record, 0), side(record, 1), side(record, 2), side(record, 3)}),
              (std::vector<int>{2, 1, 40, 30}));
    EXPECT_EQ(data(record), 88);
    EXPECT_EQ(GetPluginHostState().regionAreas.size(), 2u);
    CurrentFormContext = saved;
}

} // namespace
