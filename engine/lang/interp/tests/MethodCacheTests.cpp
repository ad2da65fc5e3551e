// Project methods read from a structure file through the resource manager
// (no loader hook), so that every call goes through the method cache: an
// edit, a removal, a purge or a closed file must show at the next call, and
// a method edited while it runs finishes its old lines.
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/forms/model/Forms.h"
#include "engine/forms/model/SharedMethodCode.h"
#include "engine/core/Processes.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/lang/Commands.h"
#include "engine/util/resources/ResourceManager.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "platform/toolbox/Memory.h"

#include <unistd.h>

#include <filesystem>
#include <functional>

using namespace testvalues;

namespace {

constexpr FourCharCode kCodeType = MakeFourCharCode("CCQZ");

// The stored form of a method: two header longs, the line count, then each
// line's tokens as a block (its size, then its bytes).
Handle CodeResource(const std::vector<std::string>& lines) {
    int16_t count = 0;
    Handle list = Lines(lines, &count);
    std::vector<uint8_t> bytes(10, 0);
    std::memcpy(bytes.data() + 8, &count, 2);
    for (size_t i = 0; i < lines.size(); ++i) {
        Handle line;
        std::memcpy(&line, TbxDeref(list) + 4 * i, 4);
        int16_t size = int16_t(TbxGetHandleSize(line));
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&size), reinterpret_cast<uint8_t*>(&size) + 2);
        bytes.insert(bytes.end(), TbxDeref(line), TbxDeref(line) + size);
    }
    DisposeLines(list);
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

void StoreMethod(int16_t id, const std::vector<std::string>& lines) { AddResource(CodeResource(lines), kCodeType, id); }

// The sizes the command "InsertArrayElements" was given.
std::vector<double> gSizes;
void SeeSize(int16_t command, void** parameters, int16_t count) {
    if (command == 227 && count >= 2) gSizes.push_back(interp::NumberAsReal(static_cast<const TypedValue*>(parameters[1])));
}

// The routine "swap" stores new lines for the method of resource 100.
void Swap(int16_t*, int16_t, void**, int16_t, void*) { StoreMethod(100, {"seen:=seen+100"}); }

// The routine "pause" gives the slice away.
void Pause(int16_t*, int16_t, void**, int16_t, void*) { YieldProcess(); }

// Runs the method in a language process of its own; its error goes to
// *error.
void Launch(const char* method, int16_t* error) {
    LaunchTestProcess([=] {
        uint8_t found = 0;
        std::vector<uint8_t> name = PName(method);
        RunMethodByName(name.data(), &found);
        *error = found ? LastError : -1;
        LastError = 0;
    });
}

class MethodCache : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        SetCompanionResourceHook(nullptr);
        // Creating the file goes through the framework's disk files.
        if (!GetFoundationGlobals().handleManager) {
            ownHandleManager = true;
            GetFoundationGlobals().handleManager = new ToolboxHandleManager;
        }
        InitResourceManager();
        path = (std::filesystem::temp_directory_path() /
                ("qz_methods_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".QZB"))
                   .string();
        std::filesystem::remove(path);
        file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
        ASSERT_GT(file, 0);
    }
    void TearDown() override {
        ResetResourceManager();
        std::filesystem::remove(path);
        if (ownHandleManager) {
            delete GetFoundationGlobals().handleManager;
            GetFoundationGlobals().handleManager = nullptr;
        }
        InterpFixture::TearDown();
    }
    // Runs "seen:=0" and the method call; the value of seen after it.
    double Seen(const std::string& call) {
        Run("seen:=0");
        Run(call);
        return RealVar("seen");
    }
    std::string path;
    int16_t file = 0;
    bool ownHandleManager = false;
};

TEST_F(MethodCache, EveryChangeOfTheStoredMethodShowsAtTheNextCall) {
    DefineMethods({{"Act", {}}});
    StoreMethod(100, {"seen:=1"});
    struct Step {
        const char* what;
        std::function<void()> change;
        double seen;
    };
    const std::vector<Step> steps = {
        {"first call", [] {}, 1},
        {"called again", [] {}, 1},
        {"replaced", [] { StoreMethod(100, {"seen:=2"}); }, 2},
        {"edited in its handle and marked changed",
         [] {
             Handle stored = GetResource(kCodeType, 100, 1);
             Handle edited = CodeResource({"seen:=3"});
             TbxSetHandleSize(stored, TbxGetHandleSize(edited));
             std::memcpy(TbxDeref(stored), TbxDeref(edited), size_t(TbxGetHandleSize(edited)));
             TbxDisposeHandle(edited);
             MarkResourceChanged(stored);
         },
         3},
        {"written and purged", [this] {
             UpdateResourceFile(file);
             ReleaseResource(GetResource(kCodeType, 100, 1));
             PurgeResourceData(1 << 20);
         }, 3},
        {"closed and opened again", [this] {
             CloseResourceFile(file);
             file = OpenResourceFileByPath(path.c_str());
         }, 3},
        {"replaced after the reopening", [] { StoreMethod(100, {"seen:=4"}); }, 4},
        {"removed",
         [] {
             Handle stored = GetResource(kCodeType, 100, 1);
             RemoveResource(stored);
             TbxDisposeHandle(stored); // a removed resource's data is the caller's
         },
         0},
        {"added again", [] { StoreMethod(100, {"seen:=5"}); }, 5},
        {"its file closed", [this] { CloseResourceFile(file); }, 0},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_DOUBLE_EQ(Seen("m:Act"), step.seen) << step.what;
    }
}

TEST_F(MethodCache, TheSameLinesServeWhileTheMethodIsUnchanged) {
    StoreMethod(100, {"seen:=1", "seen:=seen+1"});
    StoreMethod(101, {"other:=1"});
    std::shared_ptr<const SharedMethodCode> first = LoadSharedMethodCode(100);
    ASSERT_NE(first->lines, 0u);
    EXPECT_EQ(first->count, -2);
    EXPECT_EQ(LoadSharedMethodCode(100), first);
    // Another resource read and released moves the change count; the bytes
    // of this one are the same, so its lines stay.
    LoadSharedMethodCode(101);
    EXPECT_EQ(LoadSharedMethodCode(100), first);
    StoreMethod(100, {"seen:=7"});
    std::shared_ptr<const SharedMethodCode> second = LoadSharedMethodCode(100);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->count, -1);
    // The old lines live on for whoever still runs them.
    EXPECT_EQ(TbxGetHandleSize(first->lines), 8);
    EXPECT_EQ(LoadSharedMethodCode(99)->lines, 0u) << "a missing method";
}

TEST_F(MethodCache, AMethodEditedWhileItRunsFinishesItsOldLines) {
    DefineRoutines({{"swap", {}, 0}}, Swap);
    DefineMethods({{"Act", {}}});
    StoreMethod(100, {"seen:=seen+1", "r:swap", "seen:=seen+10"});
    EXPECT_DOUBLE_EQ(Seen("m:Act"), 11);
    EXPECT_DOUBLE_EQ(Seen("m:Act"), 100);
}

// The method's compact form is made at its first call and serves the calls
// after it: the structures' scans it keeps must send every call down the
// branch its own parameter picks.
TEST_F(MethodCache, TheMethodFormServesEveryBranchOfLaterCalls) {
    DefineMethods({{"Pick", {}}});
    StoreMethod(100, {"$0:=0", "Case of", ": ($1=1)", "$0:=10", ": ($1=2)", "If ($1>5)", "$0:=-1", "Else", "$0:=20",
                      "End if", "Else", "$n:=0", "While ($n<$1)", "$n:=$n+1", "If ($n=2)", "$0:=$0+100", "Else",
                      "$0:=$0+1", "End if", "End while", "End case"});
    EXPECT_EQ(RunLines({"total:=0", "For($i;1;4)", "total:=total*1000+m:Pick($i)", "End for"}), 0);
    EXPECT_DOUBLE_EQ(RealVar("total"), ((10.0 * 1000 + 20) * 1000 + 102) * 1000 + 103);
    std::shared_ptr<const SharedMethodCode> code = LoadSharedMethodCode(100);
    ASSERT_TRUE(code->form) << "the calls made the method's form";
    EXPECT_EQ(RunLines({"again:=m:Pick(3)+m:Pick(1)"}), 0);
    EXPECT_DOUBLE_EQ(RealVar("again"), 112);
    StoreMethod(100, {"$0:=$1*2"});
    EXPECT_EQ(RunLines({"edited:=m:Pick(3)"}), 0);
    EXPECT_DOUBLE_EQ(RealVar("edited"), 6) << "an edited method runs its new lines";
    EXPECT_NE(LoadSharedMethodCode(100), code);
}

// A method run by name, as the error method and the start-up methods are,
// runs in its form as well: the scans it keeps send every run down the
// branch of that run, and an edit shows at the next run.
TEST_F(MethodCache, AMethodRunByNameRunsInItsFormAndSeesItsEdits) {
    DefineMethods({{"Act", {}}});
    StoreMethod(100, {"If (pick=1)", "seen:=10", "Else", "seen:=20", "End if", "seen:=seen+1"});
    std::vector<uint8_t> name = PName("Act");
    struct Case {
        double pick;
        double seen;
    };
    for (const Case& run : {Case{1, 11}, Case{2, 21}, Case{1, 11}}) {
        SetVar("pick", Real(run.pick));
        uint8_t found = 0;
        RunMethodByName(name.data(), &found);
        EXPECT_EQ(found, 1);
        EXPECT_DOUBLE_EQ(RealVar("seen"), run.seen) << "pick " << run.pick;
    }
    ASSERT_TRUE(LoadSharedMethodCode(100)->form) << "the runs made the method's form";
    StoreMethod(100, {"seen:=pick*2"});
    uint8_t found = 0;
    RunMethodByName(name.data(), &found);
    EXPECT_DOUBLE_EQ(RealVar("seen"), 2) << "an edited method runs its new lines";
}

TEST_F(MethodCache, RecursiveAndNestedCallsShareTheirMethods) {
    DefineMethods({{"Sum", {}}, {"Twice", {}}});
    StoreMethod(100, {"$x:=$1", "If ($1>0)", "$r:=m:Sum($1-1)", "Else", "$r:=0", "End if", "$0:=$x+$r"});
    StoreMethod(101, {"$0:=m:Sum($1)+m:Sum($1)"});
    EXPECT_EQ(RunLines({"total:=0", "For($i;1;3)", "total:=total+m:Twice($i)", "End for"}), 0);
    EXPECT_DOUBLE_EQ(RealVar("total"), 2 * (1 + 3 + 6));
    EXPECT_EQ(RunLines({"again:=m:Sum(6)"}), 0);
    EXPECT_DOUBLE_EQ(RealVar("again"), 21);
}

// The walk a command line noted lives with its method's lines: later calls
// of the unchanged method take it, and an edited method's line is walked
// afresh, so that its new argument reaches the command.
TEST_F(MethodCache, ACommandLinesNotedWalkGoesWithItsMethodsLines) {
    UseShippedSyntax();
    SetBuiltinCommandHook(SeeSize);
    gSizes.clear();
    DefineMethods({{"Grow", {}}});
    StoreMethod(100, {"@227(a;2)"});
    int64_t before = interp::CommandPlansRun();
    EXPECT_EQ(RunLines({"For($i;1;3)", "m:Grow", "End for"}), 0);
    EXPECT_EQ(interp::CommandPlansRun() - before, 2) << "the calls after the first took the noted walk";
    StoreMethod(100, {"@227(a;5)"});
    EXPECT_EQ(RunLines({"m:Grow"}), 0);
    SetBuiltinCommandHook(nullptr);
    EXPECT_EQ(gSizes, (std::vector<double>{2, 2, 2, 5}));
}

// Two processes run the one form of a method read from the structure, by
// its compact instructions and decoded conditions, each giving the slice
// away in the middle of its loop; the method is edited while both are in
// it. Each finishes the lines it started with; the next run takes the new
// ones.
TEST_F(MethodCache, AMethodEditedWhileTwoProcessesRunItFinishesItsOldLinesInBoth) {
    StartTestScheduler();
    DefineRoutines({{"pause", {}, 0}}, Pause);
    DefineMethods({{"Work", {}}});
    StoreMethod(100, {"$n:=0", "While ($n<4)", "$n:=$n+1", "If ($n%2=0)", "<>seen:=<>seen+1", "Else",
                      "<>seen:=<>seen+10", "End if", "r:pause", "End while"});
    SetShared("seen", Real(0));
    const int64_t runs = interp::CompactMethodRuns(), conditions = interp::DecodedConditionsRun();
    int16_t first = 99, second = 99;
    Launch("Work", &first);
    Launch("Work", &second);
    ASSERT_TRUE(RunStepsUntil([] { return SharedReal("seen") >= 20; })) << "both are in the loop";
    std::shared_ptr<const SharedMethodCode> running = LoadSharedMethodCode(100);
    ASSERT_TRUE(running->form) << "the one form both run";
    StoreMethod(100, {"<>seen:=<>seen+1000"});
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_DOUBLE_EQ(SharedReal("seen"), 2 * (10 + 1 + 10 + 1)) << "each finished the old lines";
    EXPECT_EQ(interp::CompactMethodRuns() - runs, 2);
    EXPECT_EQ(interp::DecodedConditionsRun() - conditions, 2 * (5 + 4));
    Launch("Work", &first);
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(first, 0);
    EXPECT_DOUBLE_EQ(SharedReal("seen"), 1044) << "the next run took the edited lines";
    EXPECT_NE(LoadSharedMethodCode(100), running);
}

} // namespace
