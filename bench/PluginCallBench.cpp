// A plug-in routine called from method text, against Lua 5.4 calling a C
// function from a Lua loop.
//
// Ours: the test plug-in (QZTest.QZX, a shared object loaded by the plug-in
// host from the program's plug-in folder) registers "QZT Bench(&L&R&T):L";
// a method, tokenized once, calls it 100,000 times with a long, a real and
// a text and sums its answers, in a language process under the scheduler.
// Every call goes the whole way: the interpreter fills the argument blocks,
// the host makes the structure's file current, sets the in-call flag and
// the calling plug-in, enters the library and brings the result back.
// Lua: the same loop calling a C function registered with lua_register that
// takes an integer, a number and a string and answers their sum the same
// way. Each run's sum is checked against Lua's.
#include "bench/BenchHarness.h"

#include "engine/app/InternationalTables.h"
#include "engine/app/LanguageProcesses.h"
#include "engine/app/TextTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/lang/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Scheduler.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/Variables.h"
#include "engine/plugins/PluginHost.h"
#include "engine/app/EngineResources.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Libraries.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kCalls = 100000;

Handle TokenizeLine(const std::string& text) {
    Handle code = TbxNewHandleClear(kNewCodeSize);
    Handle source = TbxNewHandle(int32_t(text.size()));
    std::memcpy(TbxDeref(source), text.data(), text.size());
    TokenizeFormula(0, code, source, int32_t(text.size()), 1);
    TbxDisposeHandle(source);
    return code;
}

struct Method {
    Handle lines = 0;
    int16_t count = 0;
};

Method TokenizeMethod(const std::vector<std::string>& text) {
    Method m;
    m.lines = TbxNewHandle(int32_t(4 * text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        Handle code = TokenizeLine(text[i]);
        std::memcpy(TbxDeref(m.lines) + 4 * i, &code, 4);
    }
    m.count = int16_t(-int16_t(text.size()));
    return m;
}

std::function<void()> gWork;
bool gWorkDone = false;
void RunWork() {
    gWork();
    gWorkDone = true;
}
void RunInProcess(const std::function<void()>& work) {
    gWork = work;
    gWorkDone = false;
    static const uint8_t kName[] = {5, 'b', 'e', 'n', 'c', 'h'};
    CreateLanguageProcess(RunWork, -1, 40000, kName, 0);
    while (!gWorkDone) ScheduleProcesses(0);
    ScheduleProcesses(0);
}

// The test plug-in in a plug-in folder of the run's own, loaded as at a
// database open, and the method that calls it.
Method& CallingMethod() {
    static Method method;
    if (method.lines) return method;
    LoadInternationalTables();
    LoadTextTables();
    InitScheduler();
    const std::string program = bench::ScratchFolder("qz_plugin_call") + "/program";
    std::filesystem::create_directories(program + "/WinQZX");
    std::filesystem::copy_file(QZ_TEST_PLUGIN, program + "/WinQZX/QZTest.QZX");
    std::filesystem::copy_file(QZ_TEST_PLUGIN_RSR, program + "/WinQZX/QZTest.RSR");
    SetProgramFileSpec(program + "/qzengine");
    win32::SetProgramFolderForTests(program);
    gDatabase.databaseOpened = 1;
    LoadPlugins();
    BroadcastPluginSelector(kPluginInitialise, 0);
    method = TokenizeMethod({"$s:=0", "$t:=\"abc\"", "For($i;1;" + std::to_string(kCalls) + ")",
                             "$s:=$s+QZT Bench($i;1.5;\"abc\")", "End for", "s:=$s"});
    return method;
}

double RunOurs() {
    Method& m = CallingMethod();
    double result = NAN;
    RunInProcess([&] {
        RunMethodWithFrame(0, m.lines, m.count, 0, nullptr, nullptr, 0, 0, 0, 0, -1, 0, 0);
        static const uint8_t kName[32] = {1, 's'};
        TypedValue v;
        FetchVariable(kName, &v);
        if (v.type == 1) std::memcpy(&result, v.payload, 8);
        LastError = 0;
        Handle* table;
        int16_t* count;
        GetProcessVariableTable(&table, &count);
        if (table) DisposeVariableTable(table, count);
    });
    return result;
}

int Bench(lua_State* L) {
    const lua_Integer n = luaL_checkinteger(L, 1);
    const lua_Number r = luaL_checknumber(L, 2);
    size_t length = 0;
    luaL_checklstring(L, 3, &length);
    lua_pushinteger(L, n + lua_Integer(r) + lua_Integer(length));
    return 1;
}

const char* const kLuaProgram =
    "local s, t = 0, 'abc' for i = 1, 100000 do s = s + bench(i, 1.5, t) end return s";

double RunLua(lua_State* L, int reference) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) return NAN;
    const double x = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return x;
}

lua_State* NewLua(int* reference) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "bench", Bench);
    if (luaL_loadstring(L, kLuaProgram) != LUA_OK) {
        lua_close(L);
        return nullptr;
    }
    *reference = luaL_ref(L, LUA_REGISTRYINDEX);
    return L;
}

void Ours(benchmark::State& state) {
    int reference = 0;
    lua_State* L = NewLua(&reference);
    const double expected = L ? RunLua(L, reference) : NAN;
    if (L) lua_close(L);
    for (auto _ : state) {
        const double x = RunOurs();
        if (!(std::fabs(x - expected) < 0.5)) {
            state.SkipWithError(("our sum " + std::to_string(x) + " is not Lua's " + std::to_string(expected)).c_str());
            break;
        }
    }
}

void Lua(benchmark::State& state) {
    int reference = 0;
    lua_State* L = NewLua(&reference);
    if (!L) {
        state.SkipWithError("the Lua program does not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunLua(L, reference));
    lua_close(L);
}

QZ_BENCHMARK_PAIR("PluginCall/100000 calls", "Lua 5.4", Ours, Lua).Unit(benchmark::kMillisecond);

} // namespace
