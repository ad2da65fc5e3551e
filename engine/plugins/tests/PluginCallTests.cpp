// Calling plug-ins: the life-cycle broadcasts, the one door into a plug-in,
// compiled code's calls, and routines called from method text.
#include "engine/plugins/tests/PluginHostFixture.h"

#include "engine/services/TextTables.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/Errors.h"
#include "engine/core/Arrays.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/MethodTables.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// In-process plug-ins that note their calls: plug-in k answers answers[k]
// (kTestLeaveSlot: leaves the slot), writes versions[k] into the init block
// and counts its calls in its global-data slot.
struct Seen {
    int16_t plugin;
    int32_t selector;
    intptr_t block;
    intptr_t answerOnEntry;
    int16_t file;
};
std::vector<Seen> gSeen;
intptr_t gAnswers[5];
int32_t gVersions[5];
GrafPort gOtherPort{};
bool gMovePort = false;

template <int K> void Fake(int32_t selector, void* block, intptr_t* slot, intptr_t* answer) {
    gSeen.push_back({K, selector, reinterpret_cast<intptr_t>(block), *answer, TbxCurResFile()});
    if (selector == kPluginInitialise) static_cast<PluginInitBlock*>(block)->interfaceVersion = gVersions[K];
    if (gAnswers[K] != kTestLeaveSlot) *answer = gAnswers[K];
    ++*slot;
    if (gMovePort) TbxSetPort(&gOtherPort);
}
const PluginEntryPoint kFakes[] = {nullptr, Fake<1>, Fake<2>, Fake<3>, Fake<4>};

class PluginCalls : public PluginHostTest {
protected:
    void SetUp() override {
        PluginHostTest::SetUp();
        gSeen.clear();
        gMovePort = false;
        for (int k = 0; k < 5; ++k) {
            gAnswers[k] = kTestLeaveSlot;
            gVersions[k] = 0x660;
        }
    }
    void TearDown() override {
        GetCompiledPluginCall() = CompiledPluginCall{};
        PluginHostTest::TearDown();
    }
    // n in-process plug-ins with these bundle ids, allowed, their routine
    // "Fake k" each.
    void Fakes(const std::vector<int16_t>& bundles) {
        BeginPluginTables(int16_t(bundles.size() + 1));
        for (size_t i = 0; i < bundles.size(); ++i) {
            PluginEntry e{};
            e.bundleId = bundles[i];
            e.routineListId = int16_t(bundles[i] + 1);
            e.routineBase = int16_t(i);
            e.allowed = 1;
            e.kind = kLibraryPluginKind;
            e.instance = kNoLibraryInstance;
            e.resFile = -1;
            e.entry = kFakes[i + 1];
            AppendPluginEntry(e);
            const std::string name = "Fake " + std::to_string(i + 1);
            std::vector<uint8_t> prototype{uint8_t(name.size())};
            prototype.insert(prototype.end(), name.begin(), name.end());
            AddPluginRoutine(e.routineListId, int16_t(i + 1), 1, prototype.data());
        }
        ResetRoutineIndex();
    }
    std::vector<int16_t> Order(int32_t selector) const {
        std::vector<int16_t> order;
        for (const Seen& s : gSeen)
            if (s.selector == selector) order.push_back(s.plugin);
        return order;
    }
};

TEST_F(PluginCalls, TheInitialisationGoesInLoadOrderAndTheShutDownBackwards) {
    Fakes({12001, 12002, 12003});
    BroadcastPluginSelector(kPluginInitialise, 0);
    BroadcastPluginSelector(kPluginShutDown, 0);
    EXPECT_EQ(Order(kPluginInitialise), (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(Order(kPluginShutDown), (std::vector<int16_t>{3, 2, 1}));
    const auto* init = reinterpret_cast<const PluginInitBlock*>(gSeen[0].block);
    EXPECT_NE(init, nullptr);
    EXPECT_EQ(gSeen[0].answerOnEntry, -1) << "the answer slot starts at -1";
}

TEST_F(PluginCalls, TheCollectedAnswer) {
    struct Case {
        const char* what;
        int32_t selector;
        std::vector<intptr_t> initAnswers, answers; // per plug-in; kTestLeaveSlot: none
        int32_t result;
        std::vector<int16_t> reached;
    } cases[] = {
        {"an answer of -1 keeps the one before", kPluginInitialise, {}, {7, -1, kTestLeaveSlot}, 7, {1, 2, 3}},
        {"the last answer not -1 wins", kPluginInitialise, {}, {7, 8, -1}, 8, {1, 2, 3}},
        {"only those that answered 1022 get -10; -1 counts there", kPluginMemoryShortage,
         {1022, 0, 1022}, {5, 9, -1}, -1, {1, 3}},
        {"the last answer of -10 is the result", kPluginMemoryShortage, {1022, 0, 1022}, {-1, 9, 5}, 5, {1, 3}},
        {"-10 reaching nobody", kPluginMemoryShortage, {0, 0, 0}, {5, 5, 5}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fakes({12001, 12002, 12003});
        gSeen.clear();
        if (c.selector != kPluginInitialise) {
            for (size_t k = 0; k < 3; ++k) gAnswers[k + 1] = c.initAnswers[k];
            BroadcastPluginSelector(kPluginInitialise, 0);
            gSeen.clear();
        }
        for (size_t k = 0; k < 3; ++k) gAnswers[k + 1] = c.answers[k];
        EXPECT_EQ(BroadcastPluginSelector(c.selector, 0), c.result);
        EXPECT_EQ(Order(c.selector), c.reached);
    }
}

TEST_F(PluginCalls, ProcessBroadcastsNeedVersion0x650AndCarryTheNumber) {
    Fakes({12001, 12002});
    gVersions[1] = 0x64F;
    gVersions[2] = 0x650;
    BroadcastPluginSelector(kPluginInitialise, 0);
    gSeen.clear();
    BroadcastPluginSelector(kPluginProcessCreated, 0, 6);
    BroadcastPluginSelector(kPluginProcessReleased, 0, 6);
    ASSERT_EQ(gSeen.size(), 2u);
    for (const Seen& s : gSeen) {
        EXPECT_EQ(s.plugin, 2);
        EXPECT_EQ(s.block, 6) << "the process number as a plain value";
        EXPECT_EQ(s.answerOnEntry, -1);
    }
    EXPECT_FALSE(GetPluginEntry(1)->version650);
    EXPECT_TRUE(GetPluginEntry(2)->version650);
    EXPECT_FALSE(GetPluginEntry(2)->version660);
}

TEST_F(PluginCalls, BroadcastsNeedAnOpenDatabaseOrAPluginNumber) {
    Fakes({12001, 12002});
    gDatabase.databaseOpened = 0;
    EXPECT_EQ(BroadcastPluginSelector(kPluginInitialise, 0), 0);
    EXPECT_TRUE(gSeen.empty());
    gAnswers[2] = 4;
    EXPECT_EQ(BroadcastPluginSelector(kPluginInitialise, 2), 4);
    EXPECT_EQ(Order(kPluginInitialise), (std::vector<int16_t>{2}));
    gDatabase.databaseOpened = 1;
    gSeen.clear();
    BroadcastPluginSelector(kPluginShutDown, 0);
    EXPECT_EQ(Order(kPluginShutDown), (std::vector<int16_t>{2})) << "only what saw a broadcast gets -2";
}

TEST_F(PluginCalls, TheChartComponentsSlotGoesToItsKeeper) {
    Fakes({14500, 12002});
    *ChartGlobalSlot() = 0;
    BroadcastPluginSelector(kPluginInitialise, 0);
    EXPECT_EQ(*ChartGlobalSlot(), 1) << "the slot the component counted its call in";
    GetPluginEntry(1)->allowed = 0;
    GetPluginEntry(1)->globalSlot = 40;
    BroadcastPluginSelector(kPluginShutDown, 0);
    EXPECT_EQ(*ChartGlobalSlot(), 40) << "kept after the component's turn, called or not";
}

TEST_F(PluginCalls, ThePluginSeesTheStructuresFileAndTheCallerItsPort) {
    Fakes({12001});
    const std::string path = folder / "Structure.RSR";
    TbxCreateResFile(path.c_str());
    const int16_t structure = TbxOpenResFile(path.c_str());
    ASSERT_GT(structure, 0);
    const int16_t savedStructure = gScheduler.structureResourceFile;
    gScheduler.structureResourceFile = structure;
    GrafPort mine{};
    TbxSetPort(&mine);
    gMovePort = true;
    ASSERT_EQ(EngineResourceFileRef(), engineFile);
    TbxUseResFile(engineFile);
    intptr_t answer = 0;
    CallPluginEntry(1, 1, nullptr, &GetPluginEntry(1)->globalSlot, &answer);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].file, structure) << "off the engine's own file";
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    EXPECT_EQ(port, &mine) << "the port comes back";
    gScheduler.structureResourceFile = savedStructure;
    TbxCloseResFile(structure);
    TbxUseResFile(engineFile);
}

TEST_F(PluginCalls, APluginTheUserMayNotUseIsNotCalled) {
    Fakes({12001});
    GetPluginEntry(1)->allowed = 0;
    intptr_t answer = 0;
    LastError = 0;
    CallPluginEntry(1, 1, nullptr, &GetPluginEntry(1)->globalSlot, &answer);
    EXPECT_EQ(LastError, -9949);
    LastError = 443;
    CallPluginEntry(1, 1, nullptr, &GetPluginEntry(1)->globalSlot, &answer);
    EXPECT_EQ(LastError, 0) << "the silent marker asks for no report";
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(PluginCalls, CompiledCodeFindsRoutinesByNameAndByNumber) {
    Fakes({12001, 15500});
    // A bundle below 15000 is found whatever resource file the 'CPEL'
    // record names.
    GetPluginEntry(1)->resFile = -1;
    GetCompiledPluginCall().cpelIndex = 0;
    CallPluginRoutineByNumber(12001, 1);
    EXPECT_EQ(Order(1), (std::vector<int16_t>{1}));
    // From 15000 on, the structure's version word below 565 finds none
    // (a library's resource file is always a real one).
    GetPluginEntry(2)->resFile = 40;
    LastError = 0;
    CallPluginRoutineByNumber(15500, 1);
    EXPECT_EQ(LastError, -9939);
    EXPECT_EQ(Order(1), (std::vector<int16_t>{1}));
    GetPluginEntry(2)->resFile = -1;
    LastError = 0;
    CallPluginRoutineByName(PS("\x06" "Fake 2"));
    EXPECT_EQ(Order(1), (std::vector<int16_t>{1, 2}));
    CallPluginRoutineByName(PS("\x07" "Nothing"));
    EXPECT_EQ(LastError, -9939);
    LastError = 0;

    // Those calls asked for the version word with no structure file: they
    // left no level behind, so a structure's toolbox file opens afterwards.
    TbxCreateResFile((folder / "Base.RSR").c_str());
    FSSpec location;
    TbxPathToFSSpec((folder / "Base.QZB").c_str(), &location);
    FSSpec* saved = StructureFileLocation;
    StructureFileLocation = &location;
    EXPECT_TRUE(OpenStructureResourceFile());
    CloseStructureResourceFile();
    StructureFileLocation = saved;
    EXPECT_EQ(StructureToolboxRef(), -1);
}

// --- Routines from method text, through the loaded test plug-in ---

class RoutinesFromText : public PluginHostTest {
protected:
    // Real arrays of a chart from arrays: three categories (aC), two series
    // names (aN) and their six values (aV).
    static void DeclareChartArrays() {
        RunInTestProcess(1, [] {
            for (auto [name, count] : {std::pair{"aC", 3}, std::pair{"aN", 2}, std::pair{"aV", 6}}) {
                TypedValue array{};
                DeclareArray(&array, kRealValue, count, true, 0);
                uint8_t designator[32] = {uint8_t(std::strlen(name))};
                std::memcpy(designator + 1, name, designator[0]);
                StoreVariable(designator, &array);
            }
        });
    }
    void SetUp() override {
        PluginHostTest::SetUp();
        LoadTextTables();
        ResetCommandSyntax();
        ResetCommandNameIndex();
        InstallTestPlugin();
        LoadPlugins();
        BroadcastPluginSelector(kPluginInitialise, 0);
    }
    void TearDown() override {
        ResetCommandSyntax();
        ResetCommandNameIndex();
        PluginHostTest::TearDown();
        // The tables of the built-in defaults again, as the text tests leave them.
        ResetUtilState();
        LoadTextTables();
        TbxResetInternationalSettings();
    }
    // Runs the lines in the process; the error it stopped with.
    int16_t Run(const std::string& line) {
        int16_t error = 0;
        RunInTestProcess(1, [&] {
            TbxUseResFile(engineFile);
            Handle code = TbxNewHandleClear(kNewCodeSize);
            Handle text = TbxNewHandle(int32_t(line.size()));
            std::memcpy(TbxDeref(text), line.data(), line.size());
            TokenizeFormula(0, code, text, int32_t(line.size()), 0);
            TbxDisposeHandle(text);
            LastError = 0;
            TypedValue ignored{};
            ExecuteMethod(0, nullptr, nullptr, code, 1, &ignored, 0, 0, 0, 0, 0, -1, 0, nullptr);
            DisposeValue(&ignored);
            TbxDisposeHandle(code);
            error = LastError;
            LastError = 0;
        });
        return error;
    }
    TypedValue Var(const std::string& name) {
        TypedValue v{};
        RunInTestProcess(1, [&] {
            uint8_t n[32] = {uint8_t(name.size())};
            std::memcpy(n + 1, name.data(), name.size());
            FetchVariable(n, &v);
        });
        return v;
    }
    double Number(const std::string& name) {
        TypedValue v = Var(name);
        double x = 0;
        if (v.type == kRealValue) std::memcpy(&x, v.payload, 8);
        else if (v.type == kLongValue || v.type == kTimeValue) {
            int32_t n;
            std::memcpy(&n, v.payload, 4);
            x = n;
        }
        return x;
    }
    const TestPluginCall& LastCall() { return Log(2)->calls[Log(2)->count - 1]; }
};

TEST_F(RoutinesFromText, EachParameterKindArrivesAndEachResultComesBack) {
    struct Case {
        std::vector<std::string> lines;
        std::string result;
        double expected;
        std::string changed; // a variable the routine changed
        double changedTo;
    } cases[] = {
        {{"vI:=20", "vR:=QZT Integer(vI)"}, "vR", 40, "vI", 21},
        {{"vL:=1000", "vR:=QZT Long(vL)"}, "vR", 2000, "vL", 1001},
        {{"vX:=1.25", "vR:=QZT Real(vX)"}, "vR", 2.5, "vX", 1.75},
        {{"vR:=QZT Eight(3.5)"}, "vR", 14, "", 0},
        {{"vR:=QZT Extended(2.5)"}, "vR", -2.5, "", 0},
        {{"vR:=QZT Text(\"hello\")"}, "vR", 5, "", 0},
        {{"vR:=QZT Time(vH)"}, "vR", 660, "vH", 601},
    };
    // A time of ten minutes, a date, a true boolean and a long array of 3.
    RunInTestProcess(1, [] {
        // Names travel in 32-byte buffers.
        auto store = [](const char* name, const TypedValue& value) {
            uint8_t designator[32] = {uint8_t(std::strlen(name))};
            std::memcpy(designator + 1, name, designator[0]);
            StoreVariable(designator, &value);
        };
        TypedValue time{};
        time.type = kTimeValue;
        const int32_t seconds = 600;
        std::memcpy(time.payload, &seconds, 4);
        store("vH", time);
        TypedValue date{};
        date.type = kDateValue;
        const int16_t dmy[3] = {31, 1, 2024};
        std::memcpy(date.payload, dmy, 6);
        store("vD", date);
        TypedValue yes{};
        yes.type = kBooleanValue;
        yes.payload[0] = 1;
        store("vT", yes);
        TypedValue array{};
        array.type = kUndefinedValue;
        DeclareArray(&array, kLongValue, 3, true, 0);
        store("aL", array);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        for (const std::string& line : c.lines) ASSERT_EQ(Run(line), 0) << line;
        EXPECT_DOUBLE_EQ(Number(c.result), c.expected);
        if (!c.changed.empty()) {
            EXPECT_DOUBLE_EQ(Number(c.changed), c.changedTo);
        }
    }
    ASSERT_EQ(Run("vS:=QZT String(\"abc\")"), 0);
    TypedValue s = Var("vS");
    ASSERT_EQ(s.type, kTextValue);
    int16_t length;
    std::memcpy(&length, s.payload, 2);
    Handle h;
    std::memcpy(&h, s.payload + 2, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(length)), "abc!");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(LastCall().text + 1), LastCall().text[0]), "abc");
    ASSERT_EQ(Run("vD:=QZT Date(vD)"), 0);
    TypedValue d = Var("vD");
    ASSERT_EQ(d.type, kDateValue);
    int16_t date[3];
    std::memcpy(date, d.payload, 6);
    EXPECT_EQ(date[0], 31);
    EXPECT_EQ(date[1], 1);
    EXPECT_EQ(date[2], 2025);
    ASSERT_EQ(Run("vB:=QZT Boolean(vT)"), 0);
    EXPECT_DOUBLE_EQ(Number("vB"), 0) << "a 16-bit result is a real";
    // An array by reference arrives whole.
    ASSERT_EQ(Run("QZT Array(aL)"), 0);
    EXPECT_EQ(LastCall().argument >> 32, kEngineLongArray);
    EXPECT_EQ(int32_t(LastCall().argument), 3);
}

// The chart component's routines by the names plug-in 1 gives them: a
// rectangle made, measured and counted from method text.
TEST_F(RoutinesFromText, ChartObjectRoutinesByName) {
    ASSERT_EQ(Run("vId:=CT New Rectangle(-1;20;30;120;80;0)"), 0);
    const double id = Number("vId");
    ASSERT_GT(id, 0);
    for (const char* side : {"vL", "vT", "vR", "vB"}) ASSERT_EQ(Run(std::string(side) + ":=0.0"), 0);
    ASSERT_EQ(Run("CT Move Objects(-1;vId;40;50)"), 0);
    ASSERT_EQ(Run("CT Object Bounds(-1;vId;vL;vT;vR;vB)"), 0);
    const std::pair<const char*, double> bounds[] = {{"vL", 40}, {"vT", 50}, {"vR", 140}, {"vB", 100}};
    for (const auto& [side, value] : bounds) EXPECT_DOUBLE_EQ(Number(side), value) << side;
    ASSERT_EQ(Run("vN:=CT Count Objects(-1;-1)"), 0);
    EXPECT_DOUBLE_EQ(Number("vN"), 1);
    ASSERT_EQ(Run("vBad:=CT New Oval(-1;20;30;20.5;80)"), 0);
    EXPECT_DOUBLE_EQ(Number("vBad"), -32000) << "refused: the result says so";
    // Code keeps the routine as (bundle, place in the list); the list has
    // empty places before it, and the name comes back all the same.
    const uint8_t name[] = "\020CT New Rectangle";
    const int16_t routine = FindRoutineByName(name);
    ASSERT_GT(routine, 0);
    uint8_t encoded[32], spelled[32];
    GetRoutineName(encoded, routine);
    ASSERT_EQ(encoded[0], 5);
    EXPECT_EQ(FindRoutineByName(encoded), routine);
    GetMethodTokenName(spelled, encoded);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(spelled + 1), spelled[0]), "CT New Rectangle");
}

// The chart component is plug-in 1: its routines are called by their names
// with their results, as any plug-in's.
TEST_F(RoutinesFromText, AChartRoutineIsCalledByItsName) {
    // No one answers the creation dialog: it is cancelled, code 20.
    ASSERT_EQ(Run("vR:=CT Chart Creation Dialog(-1;1)"), 0);
    EXPECT_DOUBLE_EQ(Number("vR"), 20);
    // The dialog's radio buttons keep their icons once drawn.
    ReleaseCheckIcons();
    // A chart over the fields of no table: the routine fails, its result
    // is the value of nothing made.
    ASSERT_EQ(Run("vR:=CT Chart From Three Fields(-1;100;2;1;1;0;1;2;3)"), 0);
    EXPECT_DOUBLE_EQ(Number("vR"), -32000);
}

// The chart component's axis routines by their names: a 3D chart from
// arrays turned to another view, and an axis it has not.
TEST_F(RoutinesFromText, ChartAxisRoutinesAnswerToTheirNames) {
    DeclareChartArrays();
    for (const char* line : {"CT Graph From Data(-1;100;2;aC;aN;aV)", "CT Set View Angles(-1;-1;45;-32000)",
                             "vA:=0", "vB:=0", "CT View Angles(-1;-1;vA;vB)"})
        ASSERT_EQ(Run(line), 0) << line;
    EXPECT_DOUBLE_EQ(Number("vA"), 45);
    EXPECT_DOUBLE_EQ(Number("vB"), 10) << "-32000 leaves the second angle";
    for (const char* line : {"vP:=7", "vO:=7", "vF:=7", "vT:=\"x\"", "CT Axis Labels(-1;-1;3;vP;vO;vT;vF)"})
        ASSERT_EQ(Run(line), 0) << line;
    EXPECT_DOUBLE_EQ(Number("vP"), -32000);
    EXPECT_DOUBLE_EQ(Number("vF"), -32000);
    // The component's list has empty items before it: the name still finds
    // its own routine, and the tokenized name reads back as it was written.
    const uint8_t* name = PS("\016CT View Angles");
    const int16_t routine = FindRoutineByName(name);
    ASSERT_GT(routine, 0);
    EXPECT_EQ(reinterpret_cast<const PluginCommandEntry*>(TbxDeref(GetPluginRoutineTables().routines))[routine - 1].routine,
              48);
    uint8_t encoded[32], back[32];
    GetRoutineName(encoded, routine);
    GetMethodTokenName(back, encoded);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back + 1), back[0]), "CT View Angles");
}

// Text arguments of a column chart's setters arrive as any routine's: a
// legend name as a text (length and handle), a value-label format as a
// string; each reads back through its getter.
TEST_F(RoutinesFromText, ChartTextSettersTakeTheirTextsByName) {
    DeclareChartArrays();
    const auto text = [&](const std::string& name) {
        TypedValue v = Var(name);
        if (v.type == kStringValue) return std::string(reinterpret_cast<const char*>(v.payload + 3), v.payload[2]);
        if (v.type != kTextValue) return std::string("<not a text>");
        int16_t length;
        Handle h;
        std::memcpy(&length, v.payload, 2);
        std::memcpy(&h, v.payload + 2, 4);
        return h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(length)) : std::string();
    };
    for (const char* line : {"CT Graph From Data(-1;2;2;aC;aN;aV)", "CT Set Legend Name(-1;-1;2;\"Revenue 2026\")",
                             "vName:=CT Get Legend Name(-1;-1;2)", "vOther:=CT Get Legend Name(-1;-1;1)",
                             "CT Set Legend Name(-1;-1;9;\"Beyond\")", "vBeyond:=CT Get Legend Name(-1;-1;9)"})
        ASSERT_EQ(Run(line), 0) << line;
    EXPECT_EQ(text("vName"), "Revenue 2026");
    EXPECT_NE(text("vOther"), "Revenue 2026");
    EXPECT_EQ(text("vBeyond"), "") << "an entry beyond the list is not made";
    for (const char* line : {"CT Set Value Labels(-1;-1;1;2;0;\"###,##0.00\")", "vM:=0", "vC:=0", "vO:=0",
                             "vF:=\"\"", "CT Get Value Labels(-1;-1;vM;vC;vO;vF)"})
        ASSERT_EQ(Run(line), 0) << line;
    EXPECT_DOUBLE_EQ(Number("vM"), 1);
    EXPECT_DOUBLE_EQ(Number("vC"), 2);
    EXPECT_EQ(text("vF"), "###,##0.00");
}

} // namespace

TEST_F(RoutinesFromText, ChartRoutinesAreCalledByTheirNames) {
    // Plug-in 1's colour routines: a colour made from its components, then
    // taken apart into variables; a component out of range is the routine's
    // error, not the method's.
    ASSERT_EQ(Run("vC:=CT Colour From Components(65535;32768;0)"), 0);
    EXPECT_DOUBLE_EQ(Number("vC"), 0x80FF);
    for (const char* line : {"vR:=0", "vG:=0", "vB:=0", "CT Colour Components(vC;vR;vG;vB)"}) ASSERT_EQ(Run(line), 0) << line;
    EXPECT_DOUBLE_EQ(Number("vR"), 65535);
    EXPECT_DOUBLE_EQ(Number("vG"), 0x8080);
    EXPECT_DOUBLE_EQ(Number("vB"), 0);
    ASSERT_EQ(Run("vC:=CT Colour From Components(70000;0;0)"), 0);
    EXPECT_DOUBLE_EQ(Number("vC"), -32000);
}

// The chart routines named last: offscreen areas, the error, event and menu
// methods, the last error and action, options, the page size, pictures,
// objects by index and selected, and a chart's type, grid lines, value
// scale and options, each called by its name.
TEST_F(RoutinesFromText, EveryFamilyOfChartRoutinesAnswersToItsName) {
    DeclareChartArrays();
    RunInTestProcess(1, [] {
        TypedValue options{};
        DeclareArray(&options, kRealValue, 0, true, 0);
        StoreVariable(PS("\002aO"), &options);
    });
    const char* lines[] = {
        "vA:=CT New Offscreen Area",
        "CT Set Error Method(\"\")",
        "CT Set Event Method(\"\")",
        "CT Set Menu Method(vA;\"\")",
        "CT Set Event Mask(vA;16)",
        "CT Set Page Size(vA;400;300)",
        "vW:=0", "vH:=0", "CT Page Size(vA;vW;vH)",
        "vO:=CT Get Option(vA;3)",
        "v1:=0", "v2:=0", "v3:=0", "v4:=0", "CT Get Layout(vA;v1;v2;v3;v4)",
        "vR:=CT New Rectangle(vA;20;30;120;80;0)",
        "vNone:=CT Object Id At(vA;0;1)",
        "vT:=\"\"", "vE:=CT Last Error(vT)",
        "CT Select Objects(vA;vR;1)",
        "vS:=CT Count Objects(vA;0)",
        "vP:=CT Picture(vA;0)",
        "CT Graph From Data(vA;2;2;aC;aN;aV)",
        "vAction:=CT Last Action(vA)",
        "vC:=CT Object Id At(vA;-1;2)",
        "CT Set Chart Type(vA;vC;3)",
        "vTy:=CT Chart Type(vA;vC)",
        "CT Show Grid Lines(vA;vC;2;1;1)",
        "CT Set Value Scale(vA;vC;0;0;0;0;0;100;25;5)",
        "f1:=0", "f2:=0", "f3:=0", "f4:=0", "vMin:=0", "vMax:=0", "vMaj:=0", "vMin2:=0",
        "CT Value Scale(vA;vC;f1;f2;f3;f4;vMin;vMax;vMaj;vMin2)",
        "CT Get Option Array(vA;vC;aO)",
        "x1:=0", "x2:=0", "x3:=0", "x4:=0", "x5:=0", "x6:=0", "x7:=0", "x8:=0",
        "CT X Value Scale(vA;vC;x1;x2;x3;x4;x5;x6;x7;x8)",
        "vXE:=CT Last Error(vT)",
        "CT Release Offscreen Area(vA)",
    };
    for (const char* line : lines) ASSERT_EQ(Run(line), 0) << line;
    const std::pair<const char*, double> expected[] = {
        {"vW", 400}, {"vH", 300}, {"vO", 1}, {"v3", 2}, {"vNone", -32000}, {"vE", 15}, {"vS", 1},
        {"vAction", 16}, {"vTy", 3}, {"f1", 0}, {"vMax", 100}, {"vMaj", 25}, {"vXE", 31}, {"x6", -32000},
        {"vA", 0},
    };
    for (const auto& [name, value] : expected) EXPECT_DOUBLE_EQ(Number(name), value) << name;
    EXPECT_GT(Number("vR"), 0);
    EXPECT_GT(Number("vC"), Number("vR"));
    const TypedValue text = Var("vT");
    int16_t length = 0;
    if (text.type == kStringValue) length = text.payload[2];
    else if (text.type == kTextValue) std::memcpy(&length, text.payload, 2);
    EXPECT_GT(length, 0) << "the text of the error last met";
    const TypedValue picture = Var("vP");
    EXPECT_EQ(picture.type, kPictureValue) << "a picture of the selection";
    const TypedValue options = Var("aO");
    EXPECT_GT(ArraySize(&options), 0) << "the column chart's options";
}

// A hot link published by an area is read by a second area through the
// engine; once saved under a name and its area gone, the engine reads it
// from the document's file.
TEST_F(RoutinesFromText, AHotLinkIsReadFromItsAreaThenFromTheFileItWasSavedTo) {
    // Relative names go to the test's folder, the process's default one.
    FSSpec inside{};
    TbxPathToFSSpec((folder / "x").c_str(), &inside);
    int16_t wd = 0;
    ASSERT_EQ(TbxGetFolderVolumeRef(-1, inside.parID, &wd), noErr);
    RunInTestProcess(1, [wd] { TbxSetVol(nullptr, wd); });
    DisposeHotLinks();
    const char* lines[] = {
        "vA:=CT New Offscreen Area",
        "vB:=CT New Offscreen Area",
        "vR:=CT New Rectangle(vA;20;30;220;130;0)",
        "CT Publish Hot Link(vA;vR;\"Sales\")",
        "vT:=\"\"", "vE1:=CT Last Error(vT)",
        "vFirst:=CT Subscribe To Hot Link(vB;\"Sales\")",
        "vE2:=CT Last Error(vT)",
        "CT Save File(vA;\"Sales.QCT\";\"\";0)",
        "vE3:=CT Last Error(vT)",
        "CT Release Offscreen Area(vA)",
        "vSecond:=CT Subscribe To Hot Link(vB;\"Sales\")",
        "vE4:=CT Last Error(vT)",
        "l1:=0.0", "t1:=0.0", "r1:=0.0", "b1:=0.0",
        "CT Object Bounds(vB;vSecond;l1;t1;r1;b1)",
    };
    for (const char* line : lines) ASSERT_EQ(Run(line), 0) << line;
    for (const char* error : {"vE1", "vE2", "vE3", "vE4"}) EXPECT_DOUBLE_EQ(Number(error), 0) << error;
    EXPECT_GT(Number("vFirst"), 0) << "the picture from the publishing area";
    EXPECT_GT(Number("vSecond"), Number("vFirst")) << "the picture from the file";
    EXPECT_TRUE(std::filesystem::exists(folder / "Sales.QCT"));
    EXPECT_GE(Number("r1") - Number("l1"), 200) << "the rectangle's picture";
    EXPECT_GE(Number("b1") - Number("t1"), 100);
    ASSERT_EQ(Run("CT Release Offscreen Area(vB)"), 0);
    DisposeHotLinks();
    RunInTestProcess(1, [] { TbxSetVol(nullptr, 0); });
}

