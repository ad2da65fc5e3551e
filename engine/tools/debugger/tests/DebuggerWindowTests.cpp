// The debugger window: its stored preferences, a scripted session through
// the event queue in a method that runs (a breakpoint set in the marker
// column, stepping, running on and aborting, the watch list), its keys and
// commands, the call-chain pane, and a screenshot.
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/services/EngineResources.h"
#include "engine/services/TextTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/forms/items/DialogItems.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/DebuggerWindow.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/core/resources/ResourceModules.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/Input.h"
#include "engine/services/InternationalTables.h"
#include "engine/util/UtilState.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/lang/text/TextServices.h"
#include "platform/toolbox/International.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace testvalues;

namespace {

// Items of the window in the order BuildPanes makes them.
enum : int32_t { kCodeListItem = 5, kChainItem = 6, kAbortButton = 9, kRunButton = 11, kStepButton = 14 };

// Answers each stop of the debugger: what the test wants to see, then the
// button to press (its item number; 0 presses nothing).
class StopResponder final : public win32::DialogResponder {
public:
    std::function<int32_t(int32_t stop)> onStop;
    std::function<std::string(win32::EngineDialog*)> onDialog;
    int32_t stops = 0;
    std::string AnswerEngineDialog(win32::EngineDialog* d) override {
        if (!d->name.empty()) return onDialog ? onDialog(d) : std::string();
        const int32_t press = onStop ? onStop(++stops) : 0;
        return press ? std::to_string(press) : std::string();
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

struct HookState {
    std::function<void()> body;
    int32_t calls = 0;
} gHook;

void Hook(int16_t*, int16_t, void**, int16_t, void*) {
    ++gHook.calls;
    if (gHook.body) gHook.body();
}

class DebuggerWindowTest : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        UseShippedSyntax();
        ClockUseManual(1000);
        CreateDebuggerObject();
        AttachCallChainToProcess(CurrentProcessRecord());
        DefineRoutines({{"hook", {}}}, Hook);
        savedOpened = gDatabase.databaseOpened;
        gDatabase.databaseOpened = 1;
        gHook = HookState{};
        win32::SetDialogResponder(&responder);
        EventQueueReset();
    }
    void TearDown() override {
        win32::SetDialogResponder(nullptr);
        interp::gLineForms = interp::LineForms::All;
        ProcessRecord* p = CurrentProcessRecord();
        if (p->debuggerWindow) CloseDebuggerWindow(p->debuggerWindow);
        if (p->parkedDebuggerWindow) CloseDebuggerWindow(p->parkedDebuggerWindow);
        p->debuggerWindow = p->parkedDebuggerWindow = nullptr;
        ResetProcessDebugState(p);
        DestroyDebuggerObject();
        gDatabase.databaseOpened = savedOpened;
        gHook = HookState{};
        EventQueueReset();
        ClockUseReal();
        ResetSortedCommandList();
        InterpFixture::TearDown();
    }
    CallChain* Chain() { return static_cast<CallChain*>(CurrentProcessRecord()->callChain); }
    // The newest entry's call record (in a routine: the method that called it).
    ExecutionFrame* Newest() {
        CallChainItem entry{};
        return GetCallChainEntry(Chain(), Chain()->Count() - 1, &entry) ? entry.code : nullptr;
    }
    DebuggerWindow* Window() { return DebuggerWindowOf(CurrentProcessRecord()->debuggerWindow); }
    // The newest method's statements known to the debugger as loaded code
    // (its breakpoints' markers written into them).
    void NoteNewestCodeLoaded() {
        ExecutionFrame* record = Newest();
        ASSERT_NE(record, nullptr);
        DebuggerNoteFormResourceLoaded(record->methodNumber, record->methodLines,
                                       int16_t(std::abs(record->methodLineCount)));
    }
    // A click in the code list's marker column beside a line.
    void PostMarkerClick(int16_t line) {
        DebuggerWindow* w = Window();
        ASSERT_NE(w, nullptr);
        Rect r = w->codeList->LineRect(line);
        Point where{int16_t((r.top + r.bottom) / 2), int16_t(w->codeList->bounds.left + 6)};
        GrafPtr saved;
        TbxGetPort(&saved);
        TbxSetPort(w->window);
        TbxLocalToGlobal(&where);
        TbxSetPort(saved);
        EventQueueSetMouse(where);
        EventQueuePost(ToolboxEvent{kMouseDown, 0, TbxTickCount(), where, 0});
        EventQueuePost(ToolboxEvent{kMouseUp, 0, TbxTickCount(), where, kButtonUp});
    }
    void PostKey(uint8_t keyCode, uint8_t character, uint16_t modifiers = 0) {
        EventQueuePost(ToolboxEvent{kKeyDown, uint32_t((keyCode << 8) | character), TbxTickCount(), Point{0, 0},
                                    modifiers});
    }

    StopResponder responder;
    uint8_t savedOpened = 0;
};

TEST_F(DebuggerWindowTest, PreferencesRoundTripAndAShortStreamLeavesTheDefaults) {
    const Rect place{60, 70, 380, 590};
    const int16_t percent[3] = {40, 30, 70};
    const int32_t flags[2] = {0x29, 0x13};
    Handle stored = WriteDebuggerPreferences(place, percent, flags);
    ASSERT_NE(stored, 0u);
    // Header (4 bytes), version, rectangle, percentages, two flag words.
    EXPECT_EQ(TbxGetHandleSize(stored), 4 + 2 + 8 + 6 + 8);
    Rect rect{};
    int16_t read[3] = {50, 50, 50};
    int32_t readFlags[2] = {0, 0};
    bool flagsRead = false;
    ASSERT_TRUE(ReadDebuggerPreferences(stored, &rect, read, readFlags, &flagsRead));
    EXPECT_TRUE(flagsRead);
    EXPECT_EQ(std::memcmp(&rect, &place, sizeof rect), 0);
    EXPECT_EQ(read[0], 40);
    EXPECT_EQ(read[2], 70);
    EXPECT_EQ(readFlags[0], 0x29);
    EXPECT_EQ(readFlags[1], 0x13);

    // Cut inside the percentages: nothing replaces a default.
    TbxSetHandleSize(stored, 4 + 2 + 8 + 3);
    Rect untouched{1, 2, 3, 4};
    int16_t defaults[3] = {50, 50, 50};
    EXPECT_FALSE(ReadDebuggerPreferences(stored, &untouched, defaults, readFlags, &flagsRead));
    EXPECT_EQ(untouched.top, 1);
    EXPECT_EQ(defaults[0], 50);
    // Without the flag words the rest is taken and the flags are not.
    TbxSetHandleSize(stored, 4 + 2 + 8 + 6 + 2);
    const int16_t written[3] = {10, 20, 30};
    std::memcpy(TbxDeref(stored) + 14, written, sizeof written);
    EXPECT_TRUE(ReadDebuggerPreferences(stored, &untouched, defaults, readFlags, &flagsRead));
    EXPECT_FALSE(flagsRead);
    EXPECT_EQ(defaults[1], 20);
    TbxDisposeHandle(stored);

    const int16_t savedUser = CurrentUser;
    for (const auto& [user, id] : std::vector<std::pair<int16_t, int16_t>>{{0, -1}, {-2, -1}, {3, -3}}) {
        CurrentUser = user;
        EXPECT_EQ(DebuggerPreferencesId(), id) << user;
    }
    CurrentUser = savedUser;
}

// The 'dbpr' reader: a refused stream leaves every default; an accepted one
// writes back to a stream that reads the same, and a whole stream in this
// machine's order writes back to the same bytes after the stream header
// and the version word (any version is read; the writer writes 1).
int FuzzDebuggerPreferences(const uint8_t* data, size_t size) {
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    Rect rect{1, 2, 3, 4};
    int16_t percent[3] = {50, 50, 50};
    int32_t flags[2] = {7, 8};
    bool flagsRead = false;
    const bool accepted = ReadDebuggerPreferences(input.handle, &rect, percent, flags, &flagsRead);
    FuzzCheck(size_t(TbxGetHandleSize(input.handle)) == size &&
                  (size == 0 || std::memcmp(TbxDeref(input.handle), data, size) == 0),
              "the stored stream is left as it was");
    if (!accepted) {
        FuzzCheck(rect.top == 1 && rect.right == 4 && percent[0] == 50 && percent[2] == 50 && flags[0] == 7 &&
                      !flagsRead,
                  "a refused stream changes nothing");
    } else {
        Handle back = WriteDebuggerPreferences(rect, percent, flags);
        FuzzCheck(back != 0, "an accepted stream writes back");
        Rect again{};
        int16_t percentAgain[3] = {};
        int32_t flagsAgain[2] = {};
        bool readAgain = false;
        FuzzCheck(ReadDebuggerPreferences(back, &again, percentAgain, flagsAgain, &readAgain) && readAgain &&
                      std::memcmp(&again, &rect, sizeof rect) == 0 &&
                      std::memcmp(percentAgain, percent, sizeof percent) == 0 && flagsAgain[0] == flags[0] &&
                      flagsAgain[1] == flags[1],
                  "what was written reads the same");
        Handle native = WriteDebuggerPreferences(Rect{}, percent, flags);
        if (flagsRead && size == size_t(TbxGetHandleSize(back)) && native && data[0] == TbxDeref(native)[0])
            FuzzCheck(std::memcmp(TbxDeref(back) + 6, data + 6, size - 6) == 0,
                      "a whole stream writes back to its bytes (after the header and version)");
        if (native) TbxDisposeHandle(native);
        TbxDisposeHandle(back);
    }
    DisposeFuzzInput(&input);
    return accepted ? 1 : 0;
}

TEST_F(DebuggerWindowTest, StoredPreferencesAreRefusedCleanlyOrReadBackTheSame) {
    const int16_t percent[3] = {35, 60, 45};
    const int32_t flags[2] = {0x2B, 0x05};
    Handle stored = WriteDebuggerPreferences(Rect{40, 30, 420, 610}, percent, flags);
    ASSERT_NE(stored, 0u);
    FuzzBytes bytes(TbxDeref(stored), TbxDeref(stored) + TbxGetHandleSize(stored));
    TbxDisposeHandle(stored);
    // The version word at 4 and the flag words at 20 and 24 stand for the
    // fields whose size a damage may change.
    std::vector<FuzzSeed> seeds{{bytes, {4, 20, 24}}};
    EXPECT_EQ(FuzzDebuggerPreferences(bytes.data(), bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FuzzDebuggerPreferences, seeds, 400, 300, 20261216);
    EXPECT_GT(counts.accepted, 100);
    EXPECT_GT(counts.refused, 20);
}

TEST_F(DebuggerWindowTest, AScriptedSessionSetsABreakpointStepsAndRunsOn) {
    DefineMethods({{"Main", {"vN:=1", "r:hook", "vN:=2", "vN:=3", "vN:=4"}}});
    SetVar("vN", Real(0));
    std::vector<std::pair<double, int16_t>> seen;
    int32_t firstCommand = -1;
    gHook.body = [&] {
        ExecutionFrame* record = Newest();
        ASSERT_NE(record, nullptr);
        // The method's statements are known to the debugger as loaded code.
        DebuggerNoteFormResourceLoaded(record->methodNumber, record->methodLines,
                                       int16_t(std::abs(record->methodLineCount)));
        firstCommand = RunDebugger(record);
    };
    int32_t acts = 0;
    responder.onStop = [&](int32_t) {
        DebuggerWindow* w = Window();
        // The user's first acts, one at a time: a click beside line 4,
        // then F10.
        if (acts == 0) {
            ++acts;
            PostMarkerClick(4);
            return 0;
        }
        if (acts == 1) {
            ++acts;
            EXPECT_EQ(GetDebuggerState()->breakpoints.GetCount(), 1) << "the click made a breakpoint";
            PostKey(0x6D, 0x10);
            return 0;
        }
        seen.push_back({RealVar("vN"), w ? w->codeList->currentLine : int16_t(-1)});
        return int32_t(seen.size() == 1 ? kStepButton : kRunButton);
    };
    EXPECT_EQ(RunLines({"m:Main"}), 0);
    EXPECT_EQ(firstCommand, kDebugStep) << "F10 steps";
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<double, int16_t>{1, 3})) << "the step stops before the next line";
    EXPECT_EQ(seen[1], (std::pair<double, int16_t>{2, 4})) << "a step, then the breakpoint's line";
    EXPECT_EQ(RealVar("vN"), 4) << "run on to the end";
    DebuggerState* state = GetDebuggerState();
    ASSERT_EQ(state->breakpoints.GetCount(), 1);
    EXPECT_EQ(state->breakpoints.At(0)->statement, 4);
    EXPECT_EQ(CurrentProcessRecord()->debuggerWindow, nullptr) << "parked when the method ended";
    EXPECT_NE(CurrentProcessRecord()->parkedDebuggerWindow, nullptr);

    // The next run (its code loaded anew) stops at the breakpoint; Abort
    // ends the method there.
    seen.clear();
    gHook.body = [&] {
        ExecutionFrame* record = Newest();
        DebuggerNoteFormResourceLoaded(record->methodNumber, record->methodLines,
                                       int16_t(std::abs(record->methodLineCount)));
    };
    responder.onStop = [&](int32_t) {
        seen.push_back({RealVar("vN"), Window() ? Window()->codeList->currentLine : int16_t(-1)});
        return kAbortButton;
    };
    EXPECT_EQ(RunLines({"m:Main"}), kDebuggerAbortError);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::pair<double, int16_t>{2, 4}));
    EXPECT_EQ(RealVar("vN"), 2) << "the breakpoint's line never ran";
}

// A breakpoint in a loop body stops at its own line on the turns its skip
// count leaves, whichever form the method's lines run in: the compact
// instructions must give the line check every turn, as the tokens do.
TEST_F(DebuggerWindowTest, ABreakpointInALoopBodyStopsAtItsLineOnTheRightTurnsInEveryForm) {
    DefineMethods({{"Main", {"r:hook", "vN:=0", "For(vI;1;5)", "vN:=vN+vI", "End for", "vN:=vN*10"}}});
    ProjectMethodRef reference(100, true);
    const int32_t id = GetDebuggerState()->AddBreakpoint(&reference, 4, true);
    ASSERT_GT(id, 0);
    BreakpointEntry* breakpoint = GetDebuggerState()->FindBreakpoint(id);
    ASSERT_NE(breakpoint, nullptr);
    breakpoint->skipCount = 1;
    gHook.body = [&] { NoteNewestCodeLoaded(); };
    // At each stop: the turn, the line shown and the sum so far.
    struct Stop {
        double turn;
        int16_t line;
        double sum;
        bool operator==(const Stop&) const = default;
    };
    std::vector<Stop> stops;
    responder.onStop = [&](int32_t) {
        stops.push_back({RealVar("vI"), Window() ? Window()->codeList->currentLine : int16_t(-1), RealVar("vN")});
        return int32_t(kRunButton);
    };
    const struct {
        interp::LineForms forms;
        const char* name;
    } cases[] = {
        {interp::LineForms::TokensOnly, "tokens only"},
        {interp::LineForms::WithoutMethodForms, "without method forms"},
        {interp::LineForms::WithoutCompactForm, "without the compact form"},
        {interp::LineForms::All, "compact form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stops.clear();
        breakpoint->runningSkipCount = breakpoint->skipCount;
        interp::gLineForms = c.forms;
        const int64_t compactRuns = interp::CompactMethodRuns();
        const int16_t error = RunLines({"m:Main"});
        const bool ranCompact = interp::CompactMethodRuns() > compactRuns;
        interp::gLineForms = interp::LineForms::All;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(ranCompact, c.forms == interp::LineForms::All);
        // Turn 1 is skipped, turn 2 stops before its line ran, and so on.
        EXPECT_EQ(stops, (std::vector<Stop>{{2, 4, 1}, {4, 4, 6}}));
        EXPECT_EQ(RealVar("vN"), 150) << "every turn ran once the debugger let it go";
    }
}

// A breakpoint's condition runs in the stopping method before its line:
// false lets the line run, true stops, and one that fails stops with its
// error in the window (where the chain's title stands).
TEST_F(DebuggerWindowTest, ABreakpointStopsOnlyWhereItsConditionHoldsOrFails) {
    DefineMethods({{"Main", {"r:hook", "vN:=0", "For($i;1;5)", "vTurn:=$i", "vN:=vN+$i", "End for", "vN:=vN*10"}}});
    gHook.body = [&] { NoteNewestCodeLoaded(); };
    struct Stop {
        double turn;
        int16_t line;
        std::string note;
    };
    std::vector<Stop> stops;
    responder.onStop = [&](int32_t) {
        DebuggerWindow* w = Window();
        std::string note;
        if (w && w->chainTitle && w->chainTitle->text) {
            const uint8_t* text = TbxDeref(w->chainTitle->text);
            note.assign(reinterpret_cast<const char*>(text + 1), text[0]);
        }
        stops.push_back({RealVar("vTurn"), w ? w->codeList->currentLine : int16_t(-1), note});
        return int32_t(kRunButton);
    };
    const std::string failed = "The breakpoint's condition failed with error ";
    const struct {
        const char* condition;
        int16_t line;
        std::vector<double> turns;
        bool fails;
    } cases[] = {
        {"1=2", 5, {}, false},
        {"$i=3", 5, {3}, false},
        // Comparing a number with a text fails at the line after the loop,
        // which runs once.
        {"$i=\"x\"", 7, {5}, true},
    };
    DebuggerState* state = GetDebuggerState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        state->ClearBreakpoints();
        ProjectMethodRef reference(100, true);
        const int32_t id = state->AddBreakpoint(&reference, c.line, true);
        ASSERT_GT(id, 0);
        uint8_t text[256];
        int32_t length = int32_t(std::strlen(c.condition));
        std::memcpy(text, c.condition, size_t(length));
        ASSERT_TRUE(state->SetBreakpointCondition(id, text, &length, 255));
        ASSERT_GT(length, 0) << "the condition tokenizes";
        ArmDebuggerLineChecks();
        stops.clear();
        SetVar("vTurn", Real(0));
        // The engine's texts are in the chain of resource files, as when the
        // program runs.
        TbxUseResFile(EngineResourceFileRef());
        EXPECT_EQ(RunLines({"m:Main"}), 0);
        EXPECT_EQ(RealVar("vN"), 150) << "every line ran";
        ASSERT_EQ(stops.size(), c.turns.size());
        for (size_t i = 0; i < stops.size(); ++i) {
            EXPECT_EQ(stops[i].turn, c.turns[i]);
            EXPECT_EQ(stops[i].line, c.line);
            EXPECT_EQ(stops[i].note.rfind(failed, 0) == 0, c.fails) << stops[i].note;
            if (c.fails) {
                EXPECT_GT(stops[i].note.size(), failed.size()) << "with the error's number";
            }
        }
    }
}

// Command 3 runs on asking to trace the next process; showing a call record
// takes the request back, and command 2 asks nothing. A method whose code a
// module keeps out of use (state 3) is not shown.
TEST_F(DebuggerWindowTest, TraceTheNextProcessIsAskedByCommandThreeAndShowingARecordClearsIt) {
    DefineMethods({{"Main", {"vN:=1", "r:hook", "vN:=2"}}});
    gScheduler.traceNextProcess = 0;
    bool shownHidden = true;
    gHook.body = [&] {
        ExecutionFrame* record = Newest();
        DebuggerWindow* w = EnterDebuggerWindow(record);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->HandleDebuggerCommand(kDebugTrace, 0));
        EXPECT_EQ(gScheduler.traceNextProcess, 0) << "command 2 traces nothing further";
        EXPECT_TRUE(w->HandleDebuggerCommand(kDebugNoTrace, 0));
        EXPECT_EQ(w->endingCommand, kDebugNoTrace);
        EXPECT_EQ(gScheduler.traceNextProcess, 1) << "command 3 asks to trace the next process";
        w->ShowCallRecord(record);
        EXPECT_EQ(gScheduler.traceNextProcess, 0) << "showing a record takes the request back";
        EXPECT_EQ(w->endingCommand, 0) << "and the loop's end";

        // The method's code held by a module in state 3: nothing is shown
        // and the request stands.
        w->HandleDebuggerCommand(kDebugNoTrace, 0);
        w->shownRecord = nullptr;
        gResourceModules = new ResourceModuleSet();
        auto* module = new ResourceModule();
        module->lists[0]->AddValue(ModuleTypedEntry{record->methodNumber, 3});
        gResourceModules->modules.AddValue(module);
        w->ShowCallRecord(record);
        shownHidden = w->shownRecord != nullptr;
        EXPECT_EQ(gScheduler.traceNextProcess, 1);
        EXPECT_EQ(w->endingCommand, kDebugNoTrace);
        gResourceModules->reachAll = 1;
        w->ShowCallRecord(record);
        EXPECT_EQ(w->shownRecord, record) << "reach-all shows it";
        delete gResourceModules;
        gResourceModules = nullptr;
    };
    EXPECT_EQ(RunLines({"m:Main"}), 0);
    EXPECT_EQ(gHook.calls, 1);
    EXPECT_FALSE(shownHidden);
    gScheduler.traceNextProcess = 0;
}

TEST_F(DebuggerWindowTest, EscapeDoesNothingAndTheCommandsDoWhatTheirButtonsSay) {
    DefineMethods({{"Inner", {"vN:=1", "r:hook", "vN:=2"}}, {"Outer", {"m:Inner", "vM:=1", "vM:=2"}}});
    SetVar("vN", Real(0));
    SetVar("vM", Real(0));
    gHook.body = [&] {
        ExecutionFrame* record = Newest();
        DebuggerWindow* w = EnterDebuggerWindow(record);
        ASSERT_NE(w, nullptr);
        // Escape and Return end nothing.
        ToolboxEvent escape{kKeyDown, uint32_t((0x35 << 8) | 27), 0, Point{0, 0}, 0};
        w->KeyDown(&escape);
        EXPECT_EQ(w->endCode, 0);
        ToolboxEvent ret{kKeyDown, uint32_t((0x24 << 8) | 13), 0, Point{0, 0}, 0};
        w->KeyDown(&ret);
        EXPECT_EQ(w->endCode, 0);
        // The call-chain pane: Inner (newest) then Outer, each with its
        // parameters 0 (the result) only when it has a parameter list.
        ASSERT_NE(w->chainPane, nullptr);
        EXPECT_EQ(ListObjectGetRelatedItem(w->chainPane->listObject, -1, kRelFirstChild) >= 0, true);
        const int32_t built = w->chainPane->builtSequence;
        w->chainPane->Rebuild(false);
        EXPECT_EQ(w->chainPane->builtSequence, built) << "no rebuild while the chain stays";
        // Command 4 marks Outer's next statement; command 5 then steps.
        EXPECT_TRUE(w->HandleDebuggerCommand(kDebugStepOut, 0));
        CallChainItem outer{};
        ASSERT_TRUE(GetCallChainEntry(Chain(), Chain()->Count() - 2, &outer));
        DebuggerNoteFormResourceLoaded(outer.code->methodNumber, outer.code->methodLines,
                                       int16_t(std::abs(outer.code->methodLineCount)));
        w->HandleDebuggerCommand(kDebugStepOut, 0);
        EXPECT_EQ(GetDebuggerState()->StatementMarker(outer.code->methodLines, 2), kReturnMark);
        EXPECT_TRUE(w->HandleDebuggerCommand(kDebugStep, 0));
        EXPECT_EQ(record->stepFlag, 1);
        EXPECT_EQ(w->endingCommand, kDebugStep);
    };
    std::vector<double> stopsAt;
    responder.onStop = [&](int32_t) {
        stopsAt.push_back(RealVar("vN") * 10 + RealVar("vM"));
        return kRunButton;
    };
    EXPECT_EQ(RunLines({"m:Outer"}), 0);
    // The step stops before Inner's "vN:=2", the return mark before
    // Outer's "vM:=1".
    EXPECT_EQ(stopsAt, (std::vector<double>{10, 20}));
    EXPECT_EQ(GetDebuggerState()->HasReturnMarks(), false) << "the mark is taken when it stops";
}

TEST_F(DebuggerWindowTest, ClosingWithSavingStoresThePreferencesAndShiftIgnoresThem) {
    DefineMethods({{"Main", {"vN:=1", "r:hook"}}});
    SetVar("vN", Real(0));
    gHook.body = [&] {
        DebuggerWindow* w = EnterDebuggerWindow(Newest());
        ASSERT_NE(w, nullptr);
        Handle text = TbxNewHandle(2);
        std::memcpy(TbxDeref(text), "vN", 2);
        w->HandleDebuggerCommand(kDebugWatchText, intptr_t(text));
        // The first divider dragged to 30 % of the space under the buttons.
        const Rect port = w->window->portRect;
        const int16_t place = int16_t(48 + (port.bottom - 48) * 30 / 100);
        Rect moved{place, 0, int16_t(place + 5), port.right};
        w->dividers[0]->SetBounds(&moved, false);
        w->LayoutChanged();
        EXPECT_EQ(w->percentages[0], 30);
        w->SaveDebuggerPreferences(false);
    };
    RunLines({"m:Main"});
    ProcessRecord* p = CurrentProcessRecord();
    ASSERT_NE(p->debuggerResources[0], 0u);
    ASSERT_NE(p->debuggerResources[1], 0u);
    Rect rect{};
    int16_t percent[3] = {};
    int32_t flags[2] = {};
    bool flagsRead = false;
    ASSERT_TRUE(ReadDebuggerPreferences(p->debuggerResources[0], &rect, percent, flags, &flagsRead));
    EXPECT_NEAR(percent[0], 30, 1);
    EXPECT_EQ(flags[0] & kPaneWatchList, kPaneWatchList);

    // A new window of the process takes the rows kept; with Shift held it
    // takes none. (The method calls' ends park the window.)
    ShowPendingDebugWindow(nullptr);
    ASSERT_NE(p->parkedDebuggerWindow, nullptr);
    CloseDebuggerWindow(p->parkedDebuggerWindow);
    p->parkedDebuggerWindow = nullptr;
    int32_t rows = -1;
    gHook.body = [&] {
        DebuggerWindow* w = EnterDebuggerWindow(Newest());
        ASSERT_NE(w, nullptr);
        rows = ListObjectGetItemCount(w->watchList->listObject);
    };
    RunLines({"m:Main"});
    EXPECT_EQ(rows, 1);
    ShowPendingDebugWindow(nullptr);
    ASSERT_NE(p->parkedDebuggerWindow, nullptr);
    CloseDebuggerWindow(p->parkedDebuggerWindow);
    p->parkedDebuggerWindow = nullptr;
    EventQueueSetKey(win32::VK_SHIFT, true);
    rows = -1;
    RunLines({"m:Main"});
    EventQueueSetKey(win32::VK_SHIFT, false);
    EXPECT_EQ(rows, 0) << "Shift held: no stored rows";
}

TEST_F(DebuggerWindowTest, TheWindowShowsTheCodeTheChainAndTheWatchList) {
    DefineMethods({{"Inner", {"vN:=vN+1", "r:hook", "vN:=vN*2"}}, {"Outer", {"vA{2}:=5", "m:Inner(3;\"two\")"}}});
    SetVar("vN", Real(4));
    TypedValue array = Undefined();
    ASSERT_TRUE(DeclareArray(&array, kRealValue, 3, true, 0));
    SetVar("vA", array);
    gHook.body = [&] {
        ExecutionFrame* record = Newest();
        DebuggerNoteFormResourceLoaded(record->methodNumber, record->methodLines,
                                       int16_t(std::abs(record->methodLineCount)));
        DebuggerWindow* w = EnterDebuggerWindow(record);
        ASSERT_NE(w, nullptr);
        TbxSizeWindow(w->window, 720, 520, false);
        w->Resized();
        CallChainItem entry{};
        GetCallChainEntry(Chain(), Chain()->Count() - 1, &entry);
        GetDebuggerState()->AddBreakpoint(entry.reference, 3, true);
        for (const char* name : {"vN", "vA"}) {
            Handle text = TbxNewHandle(int32_t(std::strlen(name)));
            std::memcpy(TbxDeref(text), name, std::strlen(name));
            w->HandleDebuggerCommand(kDebugWatchText, intptr_t(text));
        }
        // The array's row open on its elements.
        const int32_t first = ListObjectGetRelatedItem(w->watchList->listObject, -1, kRelFirstChild);
        ListObjectApplyToItem(w->watchList->listObject, ListObjectGetRelatedItem(w->watchList->listObject, first, kRelNextSibling), 1);
        w->ShowCallRecord(record);
        w->chainPane->Rebuild(true);
        w->Draw();
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        EXPECT_TRUE(SavePortPng(w->window, std::string(QZ_SCREENSHOT_DIR) + "/debugger-window.png"));
        EXPECT_EQ(ListObjectGetItemCount(w->watchList->listObject) >= 2, true);
    };
    RunLines({"m:Outer"});
    EXPECT_EQ(gHook.calls, 1);
}

TEST_F(DebuggerWindowTest, TheBreakpointDialogClampsTheSkipCountAndCancelGivesBackTheCondition) {
    DebuggerState* state = GetDebuggerState();
    MethodRefKind5 reference(1);
    const int32_t id = state->AddBreakpoint(&reference, 3, true);
    ASSERT_GT(id, 0);
    uint8_t before[] = "vN>1";
    int32_t length = 4;
    ASSERT_TRUE(state->SetBreakpointCondition(id, before, &length, 255));
    // Engine forms read their stored objects through the byte-swap
    // descriptions and compare names with the international tables.
    if (!gUtil.byteSwap) {
        ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
    }
    const TextTables savedTables = GetTextTables();
    LoadInternationalTables();
    InitTextServices();
    CurrentProcessRecord()->engineContext = 1;
    uint8_t opening[256];
    state->FindBreakpoint(id)->GetConditionText(opening, 255);
    const std::string expected(reinterpret_cast<char*>(opening + 1), opening[0]);
    struct Case {
        const char* skip;
        const char* condition;
        const char* press;
        bool lock;
        int32_t temporaryChoice;
        bool confirmed;
        int16_t skipAfter;
        uint8_t storedAfter;
    } cases[] = {
        {"5000", nullptr, "bOK", false, 0, true, 1000, 1},
        {"-3", nullptr, "bOK", false, 0, true, 0, 1},
        {"7", "vN=9", "bCancel", false, 0, false, 0, 1},
        {"2", nullptr, "bOK", true, 1, true, 2, 1},
        {"2", nullptr, "bOK", false, 1, true, 2, 0},
    };
    bool shot = false;
    for (const Case& c : cases) {
        bool temporaryEnabled = true;
        responder.onDialog = [&](win32::EngineDialog* d) -> std::string {
            if (d->name != "BreakPoint") return "";
            temporaryEnabled = d->enabled["cBreakv5"];
            if (WindowPtr shown = d->window ? TbxWindowFromReference(d->window) : nullptr; shown && !shot) {
                std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
                shot = SavePortPng(shown, std::string(QZ_SCREENSHOT_DIR) + "/breakpoint-dialog.png");
            }
            d->numbers["vSkipCount"] = std::atoi(c.skip);
            if (c.condition) d->texts["vCondition"] = c.condition;
            if (c.temporaryChoice) {
                d->numbers["cBreakv5"] = 1;
                d->numbers["cBreakv6"] = 0;
            }
            return c.press;
        };
        EXPECT_EQ(EditBreakpoint(id, c.lock), c.confirmed) << c.skip;
        BreakpointEntry* b = state->FindBreakpoint(id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->skipCount, c.skipAfter) << c.skip;
        EXPECT_EQ(b->stored, c.storedAfter) << c.skip;
        EXPECT_EQ(temporaryEnabled, !c.lock) << "the lock disables the temporary choice";
        uint8_t condition[256];
        b->GetConditionText(condition, 255);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(condition + 1), condition[0]), expected)
            << "Cancel gives back the condition of the opening";
        b->stored = 1;
    }
    EXPECT_TRUE(shot);
    EXPECT_FALSE(EditBreakpoint(id + 100)) << "no such breakpoint";
    CurrentProcessRecord()->engineContext = 0;
    ReleaseCheckIcons();
    ResetUtilState();
    TbxResetInternationalSettings();
    GetTextTables() = savedTables;
    ResetSortedCommandList();
}

} // namespace
