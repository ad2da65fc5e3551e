// The process commands through method text, with three idle processes of
// the real scheduler on the manual clock: another process's variables,
// starting processes, formula text, process states and properties, form
// signals and named flags.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/core/MethodTables.h"
#include "engine/core/NamedFlags.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/core/CallChain.h"
#include "engine/util/Runtime.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/core/resources/ResourceModules.h"
#include "engine/lang/text/FormulaText.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "engine/core/ProcessWindows.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace testvalues;

// Runs each command as a line of method text in process 1 and checks the outcome in variables,
// lastError and the scheduler's own state. The fixture supplies idle processes 1 to 3 and a named
// flag registry; SetIn and GetIn step into another process to write or read its variables, and
// PayloadOf copies the typed bytes out of such a value. Tests that start processes first install a
// one-entry method directory. Time stands still unless a test advances the manual clock, so
// anything that waits needs something else to move it on.
template <typename T> T PayloadOf(const TypedValue& value) {
    T out;
    std::memcpy(&out, reinterpret_cast<const uint8_t*>(&value) + kValuePayload, sizeof out);
    return out;
}

class ProcessCommands : public CommandHarness {
protected:
    // The harness comes first, then processes left by an earlier test are cleared, so the three
    // new ones get the numbers 1 to 3 that the tests rely on.
    void SetUp() override {
        CommandHarness::SetUp();
        ClearTestProcesses();
        MakeIdleTestProcesses(3);
        CreateNamedFlagRegistry();
    }
    void TearDown() override {
        // The variables of processes 2 and 3 are disposed from inside each process, because
        // GetProcessVariableTable takes no process number. This has to come before the harness is
        // torn down.
        for (int16_t p = 2; p <= 3; ++p)
            RunInTestProcess(p, [] {
                Handle* table;
                int16_t* count;
                GetProcessVariableTable(&table, &count);
                // A missing table or a negative count means there is nothing to dispose of.
                if (table && count && *count >= 0) DisposeVariableTable(table, count);
            });
        DisposeNamedFlagRegistry();
        ClearFormCallRequests();
        // The structure's directory points at this handle, so both of its fields are cleared along
        // with it; otherwise the next test would find a disposed method table.
        if (methods_) {
            TbxDisposeHandle(methods_);
            gStructure.methodDirectory = 0;
            gStructure.methodCount = 0;
        }
        CommandHarness::TearDown();
    }
    static void SetIn(int16_t p, const std::string& name, const TypedValue& value) {
        RunInTestProcess(p, [&] {
            // A designator is the name behind its length byte. The 32 bytes leave room for 31
            // characters, so longer names must not be passed to this helper or to GetIn.
            uint8_t designator[32] = {uint8_t(name.size())};
            std::memcpy(designator + 1, name.data(), name.size());
            StoreVariable(designator, &value);
        });
    }
    static TypedValue GetIn(int16_t p, const std::string& name) {
        // Zeroed first, so the value is defined even if the fetch stores nothing.
        TypedValue value{};
        RunInTestProcess(p, [&] {
            uint8_t designator[32] = {uint8_t(name.size())};
            std::memcpy(designator + 1, name.data(), name.size());
            FetchVariable(designator, &value);
        });
        return value;
    }
    // One project method, "Worker", whose code is missing: a process that
    // runs it ends at once.
    void AddWorkerMethod() {
        methods_ = TbxNewHandleClear(int32_t(sizeof(MethodTableEntry)));
        auto* entry = TbxDerefAs<MethodTableEntry>(methods_);
        // Seven bytes: the length 6 and the six letters.
        std::memcpy(entry->name, "\006Worker", 7);
        // The number under which the method's code is looked up.
        // AStartedMethodRunsTheStructuresCode stores code under this same number; elsewhere there
        // is none.
        entry->resourceId = 29999;
        gStructure.methodDirectory = methods_;
        gStructure.methodCount = 1;
        // Comes after both directory fields are set, so the new table and its count are seen
        // together.
        NoteMethodDirectoryChanged();
    }
    std::string TextVariable(const std::string& name) { return TextOf(Variable(name)); }
    Handle methods_ = 0;
};

// Goes through writing, reading and copying between processes 1 and 2. The variables in process 2
// are made first with fixed types, because the type of the receiving variable decides what
// arrives.
TEST_F(ProcessCommands, AnotherProcessVariablesAreWrittenReadAndCopied) {
    SetIn(2, "vText", Text("old"));
    SetIn(2, "vNum", Real(0));
    SetIn(2, "vLong", Long(0));
    // -2 names process 2; each value is converted into the type of the
    // variable it goes to (a number does not become text); the lone variable
    // at the end is error 54 after the pairs before it.
    RunText("SetOtherProcessVariables(-2;vText;12;vNum;5;vLong;2.6;vNum)");
    EXPECT_EQ(lastError, 54);
    // The 12 was refused by the text variable, yet the pairs after it still went through.
    EXPECT_EQ(TextOf(GetIn(2, "vText")), "old");
    EXPECT_EQ(PayloadOf<double>(GetIn(2, "vNum")), 5.0);
    EXPECT_EQ(GetIn(2, "vLong").type, kLongValue);
    // 2.6 is rounded to 3 on its way into the long variable, not cut to 2.
    EXPECT_EQ(PayloadOf<int32_t>(GetIn(2, "vLong")), 3);
    RunText("SetOtherProcessVariables(2;vText;\"new\")");
    EXPECT_EQ(TextOf(GetIn(2, "vText")), "new");

    SetVariable("mine", Long(0));
    // Here the other process's variable comes first and the caller's second. The real 5.0 arrives
    // in mine as the long 5.
    RunText("GetOtherProcessVariables(2;vNum;mine)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Variable("mine").type, kLongValue) << "converted into the caller's type";
    EXPECT_EQ(Number("mine"), 5);

    ReplaceVariable("mine", Real(42));
    SetVariable("mineText", Text("copied"));
    // Pairs name the destination first: process 2's vNum receives the caller's mine, which is 42.
    RunText("CopyVariablesToOtherProcess(2;vNum;mine;vText;mineText)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(PayloadOf<double>(GetIn(2, "vNum")), 42.0);
    EXPECT_EQ(TextOf(GetIn(2, "vText")), "copied");

    // A process number that names no process does nothing.
    RunText("SetOtherProcessVariables(9;vText;\"x\")");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(TextOf(GetIn(2, "vText")), "copied");
}

// The name passed has 34 characters. Three groups of ten and the D make 31, so the final 123 is
// dropped without an error.
TEST_F(ProcessCommands, APointerByNameHoldsTheFirst31Characters) {
    RunText("vP:=GetVariablePointerByName(\"A123456789B123456789C123456789D123\")");
    ASSERT_EQ(lastError, 0);
    TypedValue p = Variable("vP");
    ASSERT_EQ(p.type, kPointerValue);
    PointerRecord record{};
    // The pointer value holds a handle, so the record is copied out of the handle's block before
    // its fields are read.
    std::memcpy(&record, TbxDeref(PayloadOf<Handle>(p)), sizeof record);
    EXPECT_EQ(record.kind, 1);
    EXPECT_EQ(record.scope, 1);
    const int32_t element = record.variable.element;
    EXPECT_EQ(element, -1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.variable.name + 1), record.variable.name[0]),
              "A123456789B123456789C123456789D");
}

// Character 215 in front marks an interprocess variable. The mark turns into scope 2, where a
// plain name gives 1, and it is not kept as part of the stored name.
TEST_F(ProcessCommands, APointerToAnInterprocessVariable) {
    RunText("vP:=GetVariablePointerByName(CharacterFromCode(215)+\"vShared\")");
    ASSERT_EQ(lastError, 0);
    TypedValue p = Variable("vP");
    ASSERT_EQ(p.type, kPointerValue);
    PointerRecord record{};
    std::memcpy(&record, TbxDeref(PayloadOf<Handle>(p)), sizeof record);
    EXPECT_EQ(record.scope, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.variable.name + 1), record.variable.name[0]), "vShared");
}

// All three idle processes share the name "test", so the lookup has more than one match to choose
// from. An unknown name gives 0, and a number without a process gives the state -100.
TEST_F(ProcessCommands, ProcessNumbersStatesAndTheRunningMethod) {
    RunText("vN:=GetProcessNumberByName(\"test\")");
    EXPECT_EQ(Number("vN"), 3) << "the last process of that name";
    RunText("vN:=GetProcessNumberByName(\"nobody\")");
    EXPECT_EQ(Number("vN"), 0);
    RunText("vN:=GetCurrentProcess");
    EXPECT_EQ(Number("vN"), 1);
    const struct {
        const char* line;
        double state;
    } states[] = {
        {"vS:=GetProcessStateCode(0)", -100},
        {"vS:=GetProcessStateCode(99)", -100},
        {"vS:=GetProcessStateCode(1)", 0},
    };
    for (const auto& c : states) {
        RunText(c.line);
        EXPECT_EQ(Number("vS"), c.state) << c.line;
    }
    RunText("vC:=CountProcesses");
    EXPECT_EQ(Number("vC"), 3);
    RunText("vC:=ProcessConstantOne");
    EXPECT_EQ(Number("vC"), 1);

    AddWorkerMethod();
    // Puts method 1, the Worker, on process 1's call chain as if it were running. The command then
    // has a name to report; after the pop the chain is empty again and so is the answer.
    InProcess([] { PushMethodCall(1, 0); });
    RunText("vName:=GetRunningMethodName");
    InProcess([] { PopCallChain(); });
    EXPECT_EQ(TextVariable("vName"), "Worker");
    RunText("vName:=GetRunningMethodName");
    EXPECT_EQ(TextVariable("vName"), "");
}

// Covers the cases where no process may start before the ones where one does, so the process count
// tells them apart.
TEST_F(ProcessCommands, StartingAProcess) {
    AddWorkerMethod();
    // The star with a running process's name answers it and starts nothing.
    RunText("vN:=StartProcess(\"Worker\";0;\"test\";*)");
    EXPECT_EQ(Number("vN"), 3);
    // Still three, so the 3 answered above is the existing process and not a new one.
    EXPECT_EQ(ProcessCount(), 3);
    // A method nobody has starts nothing.
    RunText("vN:=StartProcess(\"Nobody\";0)");
    EXPECT_EQ(Number("vN"), 0);
    EXPECT_EQ(ProcessCount(), 3);
    // Stacks below 16000 bytes get 16000. The worker ends at once (its code
    // is missing); its entry, the fourth, keeps the size it had.
    auto stackOf = [&](const char* line) {
        RunText(line);
        EXPECT_EQ(lastError, 0) << line;
        // Four after every start: the worker from the line before has ended, and its place is used
        // again.
        EXPECT_EQ(ProcessCount(), 4) << line;
        const ProcessEntry* entry = ProcessEntryAt(4);
        return entry ? entry->stackSize : -1;
    };
    const int32_t small = stackOf("vN:=StartProcess(\"Worker\";1000;\"w\";1;\"two\")");
    const int32_t least = stackOf("vN:=StartProcess(\"Worker\";16000)");
    const int32_t large = stackOf("vN:=StartProcess(\"Worker\";64000)");
    // The sizes are compared with each other and not with 16000, so the test does not depend on
    // how the scheduler rounds or pads a stack.
    EXPECT_EQ(small, least);
    EXPECT_LT(least, large);
}

// The code of a started method is the structure's, read from it whatever
// engine resource file is current (a file that holds code of the same
// number is passed over), and that file is current again afterwards.
TEST_F(ProcessCommands, AStartedMethodRunsTheStructuresCode) {
    // Two resource files hold code for the same method number: the structure's sets the variable
    // to 1, the other's to 2. The other file is current when the process starts, so a plain search
    // from the current file would give 2.
    AddWorkerMethod();
    // An interprocess variable (its mark is character 215) tells which code ran.
    const std::string from = "\xD7" "vFrom";
    // Starts from 0, a value neither piece of code stores, so a method that never ran is told
    // apart from both.
    RunText(from + ":=0");
    SetCompanionResourceHook(nullptr);
    // Remembers whether the test made the handle manager itself, since just that one may be
    // deleted at the end.
    const bool ownHandleManager = !GetFoundationGlobals().handleManager;
    if (ownHandleManager) GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    InitResourceManager();
    // The stored form of a method: two header longs, the line count, then
    // each line's tokens (their size, then the bytes).
    auto storeCode = [](const std::string& line) {
        Handle lines = TokenizeTextLines(0, reinterpret_cast<const uint8_t*>(line.data()), int32_t(line.size()));
        ASSERT_NE(lines, Handle(0));
        Handle code;
        // The tokenizer returns a block of handles, one for each line. With a single line, the
        // first four bytes are the handle of its tokens.
        std::memcpy(&code, TbxDeref(lines), 4);
        const int16_t count = 1, size = int16_t(TbxGetHandleSize(code));
        // Ten bytes of header: eight zero bytes for the two longs, then the line count at offset
        // 8. The token size and the tokens are appended after them.
        std::vector<uint8_t> bytes(10, 0);
        std::memcpy(bytes.data() + 8, &count, 2);
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 2);
        bytes.insert(bytes.end(), TbxDeref(code), TbxDeref(code) + size);
        TbxDisposeHandle(code);
        TbxDisposeHandle(lines);
        Handle stored = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(stored), bytes.data(), bytes.size());
        // The resource goes into the current file. Each storeCode call therefore has to follow
        // directly after the file it is meant for has been created.
        AddResource(stored, MakeFourCharCode("CCQZ"), 29999);
    };
    // The process id in the name keeps test runs going on at the same time from using each other's
    // files.
    const std::string base = (std::filesystem::temp_directory_path() / ("qz_start_" + std::to_string(::getpid()))).string();
    const int16_t structure = CreateResourceFileByPath((base + ".QZB").c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
    ASSERT_GT(structure, 0);
    storeCode(from + ":=1");
    const int16_t other = CreateResourceFileByPath((base + ".RSR").c_str(), MakeFourCharCode("RSRC"), MakeFourCharCode("QZ  "));
    ASSERT_GT(other, 0);
    storeCode(from + ":=2");
    ASSERT_EQ(CurrentResourceFile(), other);
    const int16_t savedStructure = StructureResourceRef;
    // Makes the first file the structure while the second stays current, which is the situation
    // under test. The old reference is put back below.
    StructureResourceRef = structure;

    std::vector<WindowPtr> windows;
    // Notes the windows that exist already, so that the clean-up can tell the new process's window
    // from them.
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w)) windows.push_back(w);
    RunText("vN:=StartProcess(\"Worker\";0)");
    EXPECT_GT(Number("vN"), 3);
    EXPECT_TRUE(RunStepsUntil([] {
        // Nothing else moves the manual clock here, so each check adds a tick. The wait ends when
        // the fourth entry is gone or no longer in use.
        ClockAdvanceTicks(1);
        return !ProcessEntryAt(4) || !ProcessEntryAt(4)->inUse;
    })) << "the process ran its method and ended";
    // An interprocess variable is shared, so process 1 can read what the finished process stored.
    RunText("vRan:=" + from);
    EXPECT_EQ(Number("vRan"), 1) << "the structure's code ran";
    EXPECT_EQ(CurrentResourceFile(), other);

    // The process's default window stays with the test (no window layer
    // patches close it); it is hidden, so the walk starts at the list's
    // head, not at the front visible window. The interprocess variable goes too.
    for (WindowPtr w = TbxLMGetWindowList(); w;) {
        // The next window is fetched before this one may be disposed of, since the link is lost
        // with the window.
        WindowPtr next = TbxGetNextWindow(w);
        if (std::find(windows.begin(), windows.end(), w) == windows.end()) TbxDisposeWindow(w);
        w = next;
    }
    ResetVariableState();
    StructureResourceRef = savedStructure;
    ResetResourceManager();
    std::filesystem::remove(base + ".QZB");
    std::filesystem::remove(base + ".RSR");
    if (ownHandleManager) {
        delete GetFoundationGlobals().handleManager;
        GetFoundationGlobals().handleManager = nullptr;
    }
}

// The module set is made just for this test. ExecuteFormulaText runs its text as if it stood in
// the calling method, so vX is process 1's own variable: 1 + 4 = 5. Empty text runs nothing and is
// no error.
TEST_F(ProcessCommands, FormulaTextRunsInTheMethodContext) {
    gResourceModules = new ResourceModuleSet();
    RunText("ExecuteFormulaText(\"vX:=GetCurrentProcess+4\")");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Number("vX"), 5);
    EXPECT_EQ(gResourceModules->reachAll, 0) << "every module is reachable only while the text runs";
    RunText("ExecuteFormulaText(\"\")");
    EXPECT_EQ(lastError, 0);
    delete gResourceModules;
    // Set back to null, so nothing later reaches the deleted set.
    gResourceModules = nullptr;
}

// Three small commands that share no state. The flag is set to 1 first so that clearing it can be
// seen, and the platform number is asked for with both a real and a long variable to show that
// each keeps its type.
TEST_F(ProcessCommands, EntryContinueAndPlatform) {
    RunText("RefuseEntry");
    EXPECT_EQ(lastError, 1004) << "-4 outside data entry, through the runtime error dialog";
    gCaptureSettings.eventContinue = 1;
    RunText("ClearContinueFlag");
    EXPECT_EQ(gCaptureSettings.eventContinue, 0);
    SetVariable("vLong", Long(0));
    SetVariable("vReal", Real(0));
    SetVariable("vVersion", Long(0));
    RunText("GetPlatformInfo(vReal)");
    RunText("GetPlatformInfo(vLong;vVersion)");
    EXPECT_EQ(Variable("vReal").type, kRealValue);
    EXPECT_EQ(Number("vReal"), 3.0);
    EXPECT_EQ(Variable("vLong").type, kLongValue);
    EXPECT_EQ(Number("vLong"), 3);
    // Just checked to be nonzero, so the test is not tied to one system version.
    EXPECT_NE(Number("vVersion"), 0);
}

// The states seen here are 0 for a process free to run, 5 for a suspended one and 1 for a delayed
// one. Suspending and delaying refuse processes 1 and 2, so process 3 serves for the cases that
// work.
TEST_F(ProcessCommands, PausingDelayingAndProperties) {
    // Processes 1 and 2 are the engine's: no pause, no delay.
    for (const char* line : {"SuspendProcess(1)", "SuspendProcess(2)", "DelayProcessFor(2;100)"}) {
        RunText(line);
        EXPECT_EQ(GetProcessState(1), 0) << line;
        EXPECT_EQ(GetProcessState(2), 0) << line;
    }
    RunText("SuspendProcess(3)");
    EXPECT_EQ(GetProcessState(3), 5);
    RunText("ContinueProcess(3)");
    EXPECT_EQ(GetProcessState(3), 0);
    // Paused directly through the scheduler, because the command has just been shown to refuse
    // process 2.
    PauseProcess(2);
    RunText("ContinueProcess(2)");
    EXPECT_EQ(GetProcessState(2), 0) << "continuing has no limit";
    RunText("DelayProcessFor(3;100)");
    EXPECT_EQ(GetProcessState(3), 1);
    // Ends the delay as well, so the properties read below show state 0 and not 1.
    RunText("ContinueProcess(3)");

    // A value the command would hardly produce, so it shows that the time is not written for a
    // process that does not exist, while the name, state and visibility are.
    SetVariable("vTime", Long(77));
    RunText("GetProcessProperties(0;vName;vState;vTime;vVisible;vOne;vTwo)");
    EXPECT_EQ(TextVariable("vName"), "");
    EXPECT_EQ(Number("vState"), -100);
    EXPECT_EQ(Number("vTime"), 77) << "left as it was";
    EXPECT_EQ(Number("vVisible"), 0);
    RunText("GetProcessProperties(3;vName;vState;vTime;vVisible)");
    EXPECT_EQ(TextVariable("vName"), "test");
    EXPECT_EQ(Number("vState"), 0);
    EXPECT_EQ(Number("vVisible"), 1);
}

// The signal -1 reaches processes 1 to 31, and 32 is the first beyond the range. Numbers outside
// it, such as 40 and 0, mark nobody.
TEST_F(ProcessCommands, FormSignalsReachProcessesBelow32) {
    RunText("SignalProcessForm(-1)");
    EXPECT_TRUE(IsFormCallRequested(1));
    EXPECT_TRUE(IsFormCallRequested(31));
    EXPECT_FALSE(IsFormCallRequested(32));
    // Needed because -1 marked process 3 too; without it the later checks would see old requests.
    ClearFormCallRequests();
    RunText("SignalProcessForm(40)");
    RunText("SignalProcessForm(0)");
    for (int16_t n : {0, 1, 3, 31}) EXPECT_FALSE(IsFormCallRequested(n)) << n;
    RunText("SignalProcessForm(3)");
    EXPECT_TRUE(IsFormCallRequested(3));
}

// Process 2 holds the flag while process 1 asks for it with a limit of 30 ticks, gets 1 for busy,
// and then succeeds once the flag has been released.
TEST_F(ProcessCommands, ANamedFlagWaitsItsTicksWhileAnotherHoldsIt) {
    // Static, so the lambdas that capture nothing can still use it.
    static const uint8_t kName[] = {5, 'S', 't', 'o', 'c', 'k'};
    RunInTestProcess(2, [] { SetNamedFlag(kName, 0); });
    RunText("vTaken:=IsNamedFlagTaken(\"Stock\")");
    EXPECT_EQ(Number("vTaken"), 1);
    // A ticker process keeps the manual clock going while process 1 waits.
    bool stop = false;
    // Without this process the wait for 30 ticks would never end, since the clock stands still. It
    // yields after each tick to let process 1 look at the time again.
    LaunchTestProcess([&] {
        while (!stop) {
            ClockAdvanceTicks(1);
            YieldProcess();
        }
    });
    const uint32_t before = TbxTickCount();
    RunText("vBusy:=TakeNamedFlag(\"Stock\";30)");
    // At least 30, not exactly 30, since further ticks may pass before process 1 gets its turn.
    EXPECT_GE(TbxTickCount() - before, 30u);
    EXPECT_EQ(Number("vBusy"), 1) << "another still holds it";
    stop = true;
    // Released from inside process 2, the holder.
    RunInTestProcess(2, [] { ClearNamedFlag(kName); });
    RunText("vBusy:=TakeNamedFlag(\"Stock\")");
    EXPECT_EQ(Number("vBusy"), 0);
    // The second request did not just find the flag free; it left process 1 as the owner.
    EXPECT_EQ(GetNamedFlagOwner(kName), 1);
    RunText("ReleaseNamedFlag(\"Stock\")");
    RunText("vTaken:=IsNamedFlagTaken(\"Stock\")");
    EXPECT_EQ(Number("vTaken"), 0);
}

// The screen before and after process 3's windows are hidden and shown
// again (kept as PNG files under the build folder): its window goes from
// the screen and comes back, process 2's stays.
TEST_F(ProcessCommands, HidingAProcessTakesItsWindowsFromTheScreen) {
    TbxResetWindows();
    // The registry records which process owns a window, and the hide and show commands work by
    // process number, so it has to exist before any window is opened.
    CreateWindowRegistry(10);
    auto open = [](int16_t owner, int16_t left, const char* title) {
        Rect bounds{120, left, 260, int16_t(left + 220)};
        uint8_t name[32] = {uint8_t(std::strlen(title))};
        std::memcpy(name + 1, title, name[0]);
        WindowPtr w = TbxNewWindow(nullptr, &bounds, name, true, 0, InFrontOfAll(), true, 0);
        // Taken out and entered again, so that the window belongs to the given owner and not to
        // the process that runs the test.
        UnregisterWindow(w);
        RegisterWindow(w, owner, kDocumentLayer);
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(w);
        Rect inside{10, 10, 100, 200};
        // Fills part of the content, so the window has pixels that differ from what lies behind
        // it.
        TbxPaintRect(&inside);
        TbxSetPort(saved);
        return w;
    };
    WindowPtr kept = open(2, 40, "Process 2");
    WindowPtr hidden = open(3, 300, "Process 3");
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    auto screen = [&](const char* name) {
        // Composes the whole screen at this moment, saves it as a picture and also returns it, so
        // that pixels can be compared later without reading the files.
        Surface surface;
        EXPECT_TRUE(ComposeScreen(surface));
        EXPECT_TRUE(SaveSurfacePng(surface, dir + "/" + name));
        return surface;
    };
    const Surface before = screen("process-windows-shown.png");
    RunText("HideProcessWindows(3)");
    EXPECT_EQ(lastError, 0);
    EXPECT_FALSE(TbxIsWindowVisible(hidden));
    EXPECT_TRUE(TbxIsWindowVisible(kept));
    const Surface during = screen("process-windows-hidden.png");
    RunText("ShowProcessWindows(3)");
    EXPECT_TRUE(TbxIsWindowVisible(hidden));
    const Surface after = screen("process-windows-shown-again.png");
    // A pixel of process 3's painted content, and one of process 2's.
    auto at = [](const Surface& s, int x, int y) { return s.At(x, y); };
    // Process 3's window starts at 300, 120, so its painted part covers x 310 to 500 and y 130 to
    // 220, and the point 400, 200 lies inside. The point 140, 200 lies in the painted part of
    // process 2's window, which covers x 50 to 240.
    EXPECT_NE(at(before, 400, 200), at(during, 400, 200));
    EXPECT_EQ(at(before, 400, 200), at(after, 400, 200));
    EXPECT_EQ(at(before, 140, 200), at(during, 140, 200));
    // Each window leaves the registry before it is disposed of, so the registry never holds a
    // window that is gone.
    for (WindowPtr w : {kept, hidden}) {
        UnregisterWindow(w);
        TbxDisposeWindow(w);
    }
    DisposeWindowRegistry();
    TbxResetWindows();
}

} // namespace
