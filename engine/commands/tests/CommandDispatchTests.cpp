// The dispatcher: which numbers run, its own cases and the epilogue.
#include "engine/lang/CompiledCode.h"
#include "engine/commands/tests/CommandHarness.h"

#include "engine/services/EngineSettings.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/tests/TempFolder.h"

#include <cstring>
#include <set>
#include <string>

using namespace testvalues;

namespace {

// Runs commands by number and checks what surrounds their bodies: which numbers have one, when the
// process gives up its turn, which default folder a body sees, how the busy cursor advances and
// when an error stops compiled code. A positive number runs a command as a statement, a negative
// one as a function. Hooks and callbacks are plain functions, so they report through globals that
// a test reads after the run. Some checks rely on a second process, whose turn counter shows
// whether a switch took place, others on a clock moved by hand.
int gCompiledSelector9 = 0;
void CompiledCallback() {
    if (CompiledCall().selector == kCompiledStopMethod) ++gCompiledSelector9;
}

int16_t gSetError = 0;
int gHookCalls = 0;
void SetErrorHook(int16_t, void**, int16_t) {
    ++gHookCalls;
    LastError = gSetError;
}

// Starts and ends each test with the busy-cursor setting at 0: it lies at bytes 4 and 5 of the
// custom settings, within the 8 bytes cleared here.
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
        SetCompiledCodeStandIn(nullptr);
        CommandHarness::TearDown();
    }
    static void SetBusySetting(int16_t value) { std::memcpy(CustomSettings() + 4, &value, 2); }
    uint32_t BusyMark() {
        uint32_t mark = 0;
        InProcess([&] { mark = CurrentProcessRecord()->busyCursorStart; });
        return mark;
    }
    void ClearBusyMark() {
        InProcess([&] { CurrentProcessRecord()->busyCursorStart = 0; });
    }
};

// A second process that counts its turns and notes the default folder it
// finds, until told to stop.
int gOtherTurns = 0;
int16_t gOtherFolder = 0;
bool gOtherStop = false;
// Each turn adds one and yields, so a higher gOtherTurns between two points of another process
// proves that a switch happened there. The loop ends at its next turn after gOtherStop is set.
void LaunchOtherProcess() {
    gOtherTurns = 0;
    gOtherStop = false;
    LaunchTestProcess([] {
        while (!gOtherStop) {
            ++gOtherTurns;
            TbxGetVol(nullptr, &gOtherFolder);
            YieldProcess();
        }
    });
}

// Runs a command in the running process, as the interpreter calls it.
void Dispatch(int16_t command, void** parameters = nullptr, int16_t count = 0) {
    // The number travels in a global; the call itself carries only the parameters.
    CommandNumber = command;
    ExecuteBuiltinCommand(parameters, count);
}

int16_t DefaultFolder() {
    int16_t folder = 0;
    TbxGetVol(nullptr, &folder);
    return folder;
}

int16_t gFolderInside = 0, gFolderAfterYield = 0;
bool gYieldInHook = false;
void FolderHook(int16_t, void**, int16_t) {
    gFolderInside = DefaultFolder();
    if (gYieldInHook) YieldProcess();
    gFolderAfterYield = DefaultFolder();
}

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
    // A set drops duplicates, so a number entered twice or lost shows up in this count.
    EXPECT_EQ(kNoCase.size(), 81u);
    for (int n = 1; n <= 700; ++n) {
        // These three have no implementation either, but they stay out of kNoCase, so the epilogue
        // test below does not run them.
        bool none = kNoCase.count(n) || n == 495 || n == 637 || n == 696;
        bool implemented = FindCommandImplementation(int16_t(n)) != nullptr || kOwnCase.count(n);
        // Unequal flags mean that exactly one holds: a number in neither list without an
        // implementation fails, and so does one listed as empty that has one.
        EXPECT_NE(none, implemented) << n;
    }
    for (int n = 2049; n <= 2065; ++n) EXPECT_EQ(FindCommandImplementation(int16_t(n)) != nullptr, n != 2063) << n;
    // The edges of both tables, the gap at 2063, and -32768, whose positive counterpart does not
    // fit an int16_t.
    for (int n : {0, 701, 2048, 2063, 2066, -32768}) EXPECT_EQ(FindCommandImplementation(int16_t(n)), nullptr) << n;
}

TEST_F(CommandDispatch, NumbersWithoutACaseSetNoErrorButRunTheEpilogue) {
    ClockUseManual(1000);
    SetBusySetting(1);
    for (int n : kNoCase) {
        // A mark once set is kept, so without clearing it the first number's mark would pass for
        // every later one.
        ClearBusyMark();
        Run(int16_t(n));
        EXPECT_EQ(lastError, 0) << n;
        EXPECT_EQ(BusyMark(), 1000u) << n;
    }
    for (int n : {0, 701, 2048, 2063, 2066, -32768}) {
        ClearBusyMark();
        Run(int16_t(n));
        EXPECT_EQ(lastError, 0) << n;
        EXPECT_EQ(result.type, kUndefinedValue) << n;
    }
}

TEST_F(CommandDispatch, CountMinusOneRunsNothingNotEvenTheEpilogue) {
    ClockUseManual(1000);
    SetBusySetting(1);
    ClearBusyMark();
    // 156 normally sets error 2000, so an error of 0 shows that its body did not run; the mark
    // still at 0 shows the same for the epilogue.
    RunRaw(156, false, -1);
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(BusyMark(), 0u);
}

TEST_F(CommandDispatch, ANullParameterPointerGivesNoParameters) {
    // Were the count of 3 passed on, the implementations would read items
    // that do not exist.
    AddValue(Text("abcdef"));
    AddValue(Long(2));
    AddValue(Long(3));
    Run(-12);
    EXPECT_EQ(TextOf(result), "bcd");
    for (int16_t n : {-12, -233}) {
        // The earlier text is released and replaced by an undefined value, so it can neither leak
        // nor pass for the new result.
        InProcess([&] { DisposeValue(&result); });
        result = Undefined();
        RunRaw(n, true, 3);
        EXPECT_EQ(lastError, 0) << n;
        EXPECT_EQ(TextOf(result), "") << n;
    }
}

TEST_F(CommandDispatch, OnlyAStatementGivesUpTheSlice) {
    LaunchOtherProcess();
    InProcess([] {
        CommandResultSlot = nullptr;
        TypedValue value{};
        CommandResultSlot = &value;
        // Uses up the time slice, once for both calls: the function leaves it used up, and the
        // statement that follows then switches.
        ClockAdvanceMilliseconds(1000);
        int before = gOtherTurns;
        Dispatch(-214);
        EXPECT_EQ(value.type, kBooleanValue);
        EXPECT_EQ(value.payload[0], 1);
        EXPECT_EQ(gOtherTurns, before) << "a function never switches";
        value = TypedValue{};
        Dispatch(214);
        EXPECT_EQ(value.payload[0], 1);
        EXPECT_GT(gOtherTurns, before) << "the slice was used up";
        CommandResultSlot = nullptr;
    });
    gOtherStop = true;
}

TEST_F(CommandDispatch, DialogCommandsOfAnAbortingProcessOnlyYield) {
    LaunchOtherProcess();
    for (int16_t n : {40, 56, 57, 59, 204}) {
        InProcess([&] {
            TypedValue value{};
            value.type = kUndefinedValue;
            CommandResultSlot = &value;
            CurrentProcessRecord()->abort = 1;
            LastError = 0;
            int before = gOtherTurns;
            // As a function the epilogue never switches: only the yield does.
            Dispatch(int16_t(-n));
            EXPECT_GT(gOtherTurns, before) << n;
            EXPECT_EQ(LastError, 0) << n;
            EXPECT_EQ(value.type, kUndefinedValue) << n;
            CurrentProcessRecord()->abort = 0;
            CommandResultSlot = nullptr;
        });
    }
    // Another command of an aborting process, as a function, does not yield.
    InProcess([] {
        TypedValue value{};
        CommandResultSlot = &value;
        CurrentProcessRecord()->abort = 1;
        int before = gOtherTurns;
        // 215 is the counterpart: with the abort flag set it does not switch, so the yields above
        // come from the listed commands and not from the flag alone.
        Dispatch(-215);
        EXPECT_EQ(gOtherTurns, before);
        CurrentProcessRecord()->abort = 0;
        CommandResultSlot = nullptr;
    });
    gOtherStop = true;
}

TEST_F(CommandDispatch, DocumentCommandsRunInTheStructuresFolder) {
    TempFolder structure;
    FSSpec location{};
    TbxPathToFSSpec((structure / "base.QZB").c_str(), &location);
    FSSpec* saved = StructureFileLocation;
    StructureFileLocation = &location;
    int16_t structureFolder = 0;
    int32_t folder = 0;
    std::memcpy(&folder, &location.parID, 4);
    ASSERT_EQ(TbxGetFullPathName(location.vRefNum, folder, &structureFolder), noErr);
    const std::set<int> scoped = [] {
        std::set<int> s = {39,  74,  75,  77,  84,  85,  86,  87,  159, 167, 168, 184, 185, 197, 205, 264, 265,
                           266, 290, 357, 358, 359, 496, 497, 525, 526, 540, 541, 678, 680, 693, 694, 695, 700};
        for (int n = 473; n <= 479; ++n) s.insert(n);
        for (int n = 528; n <= 531; ++n) s.insert(n);
        return s;
    }();
    // The hook runs instead of the bodies, so the loop can send every number from 1 to 2066
    // without parameters.
    SetBuiltinCommandHook(FolderHook);
    InProcess([&] {
        for (int n = 1; n <= 2066; ++n) {
            // Cleared each time, so a number that does not reach the hook counts as outside the
            // folder and does not inherit the previous number's reading.
            gFolderInside = 0;
            Dispatch(int16_t(n));
            EXPECT_EQ(gFolderInside == structureFolder, scoped.count(n) == 1) << n;
            EXPECT_EQ(DefaultFolder(), kToolboxVolume) << n;
        }
    });
    // A command that yields inside the scope: the other process keeps its
    // own folder meanwhile, and this one finds the structure's again.
    LaunchOtherProcess();
    gYieldInHook = true;
    InProcess([&] {
        int before = gOtherTurns;
        // Cleared so that the value checked below must come from a turn taken during this
        // dispatch.
        gOtherFolder = 0;
        Dispatch(159);
        EXPECT_GT(gOtherTurns, before);
        EXPECT_EQ(gOtherFolder, kToolboxVolume);
        EXPECT_EQ(gFolderInside, structureFolder);
        // The default folder has to be switched along with the processes: the other one ran under
        // kToolboxVolume in between.
        EXPECT_EQ(gFolderAfterYield, structureFolder);
        EXPECT_EQ(DefaultFolder(), kToolboxVolume);
    });
    gYieldInHook = false;
    gOtherStop = true;
    EXPECT_EQ(DefaultFolder(), kToolboxVolume);
    // location is about to go out of scope, so the global must not keep pointing at it.
    StructureFileLocation = saved;
}

TEST_F(CommandDispatch, OwnCasesSetResultsAndErrors) {
    Run(-214);
    EXPECT_EQ(result.type, kBooleanValue);
    EXPECT_EQ(result.payload[0], 1);
    Run(215);
    EXPECT_EQ(result.payload[0], 0);
    Run(156);
    EXPECT_EQ(lastError, 2000);
    Run(175);
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->thermometerHidden, 1); });
    Run(181);
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->thermometerHidden, 0); });
    // Without the SSL library: OK 0 (in the variable too) and message 113.
    InProcess([] { CurrentProcessRecord()->ok = 1; });
    // OK is set to 1 in the record and in the variable, so the 0 expected below must come from the
    // command.
    SetVariable("OK", Real(1));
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
    // At tick 700 the mark still reads 500: it dates the start of the busy time, not the latest
    // command.
    ClockAdvanceTicks(200);
    Run(311);
    EXPECT_EQ(BusyMark(), 500u); // the mark stays until the process waits
}

// The animated cursor of a resource file of three frames, shown over a
// window of the running process.
class BusyCursorDispatch : public CommandDispatch {
protected:
    void SetUp() override {
        CommandDispatch::SetUp();
        TbxResetWindows();
        CreateWindowRegistry(10);
        path_ = folder_ / "Cursor.RSR";
        TbxCreateResFile(path_.c_str());
        file_ = TbxOpenResFile(path_.c_str());
        ASSERT_GT(file_, 0);
        // Three frames, then the cursor ids 21, 22 and 23, with a zero word after each number.
        int16_t acur[8] = {3, 0, 21, 0, 22, 0, 23, 0};
        Add(MakeFourCharCode("acur"), 1, acur, sizeof acur);
        uint8_t image[68] = {};
        for (int16_t id = 21; id <= 23; ++id) Add(MakeFourCharCode("CURS"), id, image, sizeof image);
        savedEngineFile_ = gScheduler.engineResourceFile;
        gScheduler.engineResourceFile = file_;
        ResetBusyCursor();
        // Makes the next busy cursor load its frames. It drops to 0 once they are loaded, which
        // the tests take as a sign that the cursor appeared.
        gBusyCursor.needsLoad = 1;
        Rect bounds{100, 100, 200, 300};
        WindowPtr w = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), true, 0, InFrontOfAll(),
                                   true, 0);
        RegisterWindow(w, 1, 4);
        TbxClearPresentationLog();
    }
    void TearDown() override {
        ResetBusyCursor();
        // The frames came from the file closed below, so the next use must load again.
        gBusyCursor.needsLoad = 1;
        MethodByNameNesting = 0;
        gScheduler.engineResourceFile = savedEngineFile_;
        TbxCloseResFile(file_);
        DisposeWindowRegistry();
        TbxResetWindows();
        CommandDispatch::TearDown();
    }
    static void Add(ResType type, int16_t id, const void* bytes, int32_t size) {
        Handle h = TbxNewHandle(size);
        std::memcpy(TbxDeref(h), bytes, size_t(size));
        // The resource map takes over the handle, so it is not disposed here. The name is an empty
        // Pascal string.
        TbxAddResource(h, type, id, reinterpret_cast<const uint8_t*>("\0"));
    }
    int CursorsShown() {
        int n = 0;
        for (const std::string& line : TbxPresentationLog()) n += line.rfind("SetCursor", 0) == 0;
        return n;
    }
    TempFolder folder_;
    std::string path_;
    int16_t file_ = 0, savedEngineFile_ = 0;
};

TEST_F(BusyCursorDispatch, AppearsAfterNinetyTicksAndStepsAtMostEveryFifteen) {
    // In ticks: the mark is set at 1000, 1090 is still too early, 1091 shows frames 0 and 1, 1106
    // frame 2 and 1121 frame 0 again, which makes four cursors.
    ClockUseManual(1000);
    SetBusySetting(1);
    ClearBusyMark();
    Run(311);
    ClockAdvanceTicks(90);
    Run(311);
    EXPECT_EQ(gBusyCursor.needsLoad, 1) << "90 ticks are not more than 90";
    EXPECT_EQ(CursorsShown(), 0);
    ClockAdvanceTicks(1);
    Run(311);
    EXPECT_EQ(gBusyCursor.needsLoad, 0);
    EXPECT_EQ(gBusyCursor.frameCount, 3);
    // Loaded and shown at frame 0, then stepped at once to frame 1.
    EXPECT_EQ(CursorsShown(), 2);
    EXPECT_EQ(gBusyCursor.currentFrame, 1);
    // A command runs at each of the 14 ticks, so the step depends on elapsed time and not on the
    // number of commands.
    for (int tick = 0; tick < 14; ++tick) {
        ClockAdvanceTicks(1);
        Run(311);
    }
    EXPECT_EQ(gBusyCursor.currentFrame, 1) << "14 ticks later";
    ClockAdvanceTicks(1);
    Run(311);
    EXPECT_EQ(gBusyCursor.currentFrame, 2);
    ClockAdvanceTicks(15);
    Run(311);
    EXPECT_EQ(gBusyCursor.currentFrame, 0) << "back to the first frame after the last";
    EXPECT_EQ(CursorsShown(), 4);
    // Waiting for an event clears the mark: the next command starts again.
    ClearBusyMark();
    // Fifteen ticks would be enough for a step, but this command only sets a new mark at 1136 and
    // nothing is shown.
    ClockAdvanceTicks(15);
    Run(311);
    EXPECT_EQ(CursorsShown(), 4);
}

TEST_F(BusyCursorDispatch, NotWhileAMethodFoundByNameRuns) {
    ClockUseManual(1000);
    SetBusySetting(1);
    ClearBusyMark();
    Run(311);
    ClockAdvanceTicks(200);
    MethodByNameNesting = 1;
    Run(311);
    EXPECT_EQ(gBusyCursor.needsLoad, 1);
    EXPECT_EQ(CursorsShown(), 0);
    EXPECT_EQ(BusyMark(), 1000u) << "the mark is still kept";
    MethodByNameNesting = 0;
    // The clock has not moved: 200 ticks after the mark is more than 90, so the cursor appears as
    // soon as the nesting is over.
    Run(311);
    EXPECT_EQ(gBusyCursor.needsLoad, 0);
    EXPECT_EQ(CursorsShown(), 2);
}

TEST_F(CommandDispatch, CompiledModeErrors) {
    SetCompiledCodeStandIn(CompiledCallback);
    SetBuiltinCommandHook(SetErrorHook);
    // Without an error method any error stops the compiled method.
    gSetError = 12;
    Run(16);
    EXPECT_EQ(gHookCalls, 1);
    // Not reset between the steps, so staying at 1 below means that no further stop was sent.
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
    // Back to having no error method, as in the first step where 12 did stop the compiled method,
    // so here it is the missing error that prevents a stop.
    InProcess([] { CurrentProcessRecord()->ErrorMethodActive = 0; });
    Run(16);
    EXPECT_EQ(gCompiledSelector9, 1);
}

} // namespace
