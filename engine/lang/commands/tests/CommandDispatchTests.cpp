// The dispatcher: which numbers run, its own cases and the epilogue.
#include "engine/lang/commands/tests/CommandHarness.h"

#include "engine/app/EngineSettings.h"
#include "engine/app/Placeholders.h"
#include "engine/lang/Errors.h"
#include "engine/lang/Processes.h"
#include "platform/screen/TickClock.h"

#include <cstring>
#include <set>

using namespace testvalues;

namespace {

// Counts the callback's calls with selector 9, by which the tests see that a compiled method was
// stopped.
int gCompiledSelector9 = 0;
void CompiledCallback() {
    if (GetCompiledCodeManager().selector == 9) ++gCompiledSelector9;
}

int16_t gSetError = 0;
int gHookCalls = 0;
// Replaces the command's own work: whatever the number, it leaves the error chosen by the test in
// LastError, and counts its calls.
void SetErrorHook(int16_t, void**, int16_t) {
    ++gHookCalls;
    LastError = gSetError;
}

// The settings bytes and the compiled-code callback are shared state, so the settings are zeroed
// both before and after each test and the callback is removed afterwards.
class CommandDispatch : public CommandHarness {
protected:
    void SetUp() override {
        CommandHarness::SetUp();
        std::memset(CustomSettings(), 0, 8);
        gCompiledSelector9 = 0;
        gHookCalls = 0;
    }
    void TearDown() override {
        std::memset(CustomSettings(), 0, 8);
        GetCompiledCodeManager().callback = nullptr;
        CommandHarness::TearDown();
    }
    // The busy setting is a 16-bit value at offset 4 of the settings.
    static void SetBusySetting(int16_t value) { std::memcpy(CustomSettings() + 4, &value, 2); }
    // The mark lies in the process record, so it is read and cleared from inside the process.
    uint32_t BusyMark() {
        uint32_t mark = 0;
        InProcess([&] { mark = CurrentProcessRecord()->busyCursorStart; });
        return mark;
    }
    void ClearBusyMark() {
        InProcess([&] { CurrentProcessRecord()->busyCursorStart = 0; });
    }
};

// Numbers expected to have no implementation: 19 single ones and the ranges of 17, 5, 8 and 32
// numbers, 81 together.
const std::set<int> kNoCase = [] {
    std::set<int> s = {69, 92, 115, 141, 142, 173, 183, 196, 211, 217, 272, 337, 374, 427, 429, 451, 455, 518, 636};
    for (int n = 123; n <= 139; ++n) s.insert(n);
    for (int n = 406; n <= 410; ++n) s.insert(n);
    for (int n = 414; n <= 421; ++n) s.insert(n);
    for (int n = 568; n <= 599; ++n) s.insert(n);
    return s;
}();
// Numbers the dispatcher runs itself, or whose body lies elsewhere.
const std::set<int> kOwnCase = {156, 157, 158, 175, 181, 214, 215, 240, 241, 311, 433, 434, 688, 689, 690, 691, 694};

TEST_F(CommandDispatch, EveryNumberOfTheFirstTableHasItsCaseOrNone) {
    // Guards the list itself: a number entered twice or lost would change the size.
    EXPECT_EQ(kNoCase.size(), 81u);
    for (int n = 1; n <= 700; ++n) {
        // These three are expected to have no implementation either, but stand outside the set, so
        // the epilogue test does not run them.
        bool none = kNoCase.count(n) || n == 495 || n == 637 || n == 696;
        bool implemented = FindCommandImplementation(int16_t(n)) != nullptr || kOwnCase.count(n);
        // Exactly one of the two must hold, so the test fails both for a command that has gone
        // missing and for one that has appeared.
        EXPECT_NE(none, implemented) << n;
    }
    for (int n = 2049; n <= 2065; ++n) EXPECT_EQ(FindCommandImplementation(int16_t(n)) != nullptr, n != 2063) << n;
    for (int n : {0, 701, 2048, 2063, 2066, -32768}) EXPECT_EQ(FindCommandImplementation(int16_t(n)), nullptr) << n;
}

// The epilogue is seen through the busy mark: with the setting on and the clock at 1000, a mark
// cleared before the run must read 1000 after it.
TEST_F(CommandDispatch, NumbersWithoutACaseSetNoErrorButRunTheEpilogue) {
    ClockUseManual(1000);
    SetBusySetting(1);
    for (int n : kNoCase) {
        ClearBusyMark();
        Run(int16_t(n));
        EXPECT_EQ(lastError, 0) << n;
        EXPECT_EQ(BusyMark(), 1000u) << n;
    }
    // Numbers outside both tables, with the gap 2063; here the error and the undefined result are
    // checked, not the mark.
    for (int n : {0, 701, 2048, 2063, 2066, -32768}) {
        ClearBusyMark();
        Run(int16_t(n));
        EXPECT_EQ(lastError, 0) << n;
        EXPECT_EQ(result.type, kUndefinedValue) << n;
    }
}

// Uses the same clock and setting as the test above, so a mark still 0 shows that the epilogue was
// skipped.
TEST_F(CommandDispatch, CountMinusOneRunsNothingNotEvenTheEpilogue) {
    ClockUseManual(1000);
    SetBusySetting(1);
    ClearBusyMark();
    RunRaw(156, false, -1);
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(BusyMark(), 0u);
}

TEST_F(CommandDispatch, OwnCasesSetResultsAndErrors) {
    Run(-214);
    EXPECT_EQ(result.type, kBooleanValue);
    EXPECT_EQ(result.payload[0], 1);
    Run(215);
    EXPECT_EQ(result.payload[0], 0);
    Run(156);
    EXPECT_EQ(lastError, 2000);
    // 175 and 181 are a pair: the first sets the hidden flag in the process record and the second
    // clears it.
    Run(175);
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->thermometerHidden, 1); });
    Run(181);
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->thermometerHidden, 0); });
    // Without the SSL library: OK 0 and message 113.
    InProcess([] { CurrentProcessRecord()->ok = 1; });
    Run(688);
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(lastError, 1);
}

TEST_F(CommandDispatch, BusyCursorMarkAndNesting) {
    ClockUseManual(500);
    // Setting 0: the mark is never set.
    ClearBusyMark();
    Run(311);
    EXPECT_EQ(BusyMark(), 0u);
    SetBusySetting(1);
    // Inside an engine dialog or a plug-in's call: no busy cursor.
    InProcess([] { CurrentProcessRecord()->engineContext = 1; });
    Run(311);
    EXPECT_EQ(BusyMark(), 0u);
    InProcess([] { CurrentProcessRecord()->engineContext = 0; });
    Run(311);
    EXPECT_EQ(BusyMark(), 500u);
    // The clock now stands at 700, so a mark set anew would read 700 instead of 500.
    ClockAdvanceTicks(200);
    Run(311);
    EXPECT_EQ(BusyMark(), 500u); // the mark stays until the process waits
}

// The count of stops is never reset within the test: it reaches 1 in the first run, and staying 1
// shows that each later run did not stop.
TEST_F(CommandDispatch, CompiledModeErrors) {
    GetCompiledCodeManager().callback = CompiledCallback;
    SetBuiltinCommandHook(SetErrorHook);
    // Without an error method any error stops the compiled method.
    gSetError = 12;
    Run(16);
    EXPECT_EQ(gHookCalls, 1);
    EXPECT_EQ(gCompiledSelector9, 1);
    // With an error method, 10001 neither runs it nor stops.
    InProcess([] { CurrentProcessRecord()->ErrorMethodActive = 1; });
    gSetError = 10001;
    Run(16);
    EXPECT_EQ(gCompiledSelector9, 1);
    // The error method ran (here: found nothing) and the status word is not
    // -2000: no stop.
    gSetError = 12;
    Run(16);
    EXPECT_EQ(gCompiledSelector9, 1);
    // No error: nothing.
    gSetError = 0;
    // The state of the first run again, except that the error is 0, so the unchanged count shows
    // that the error caused the stop.
    InProcess([] { CurrentProcessRecord()->ErrorMethodActive = 0; });
    Run(16);
    EXPECT_EQ(gCompiledSelector9, 1);
}

} // namespace
