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
#include "bench/BenchLua.h"
#include "bench/BenchMethods.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/plugins/PluginHost.h"
#include "engine/services/EngineResources.h"
#include "platform/win32/Libraries.h"

#include <cmath>
#include <filesystem>
#include <string>

namespace {

constexpr int kCalls = 100000;

using bench_methods::Method;

// The test plug-in in a plug-in folder of the run's own, loaded as at a
// database open, and the method that calls it.
Method& CallingMethod() {
    static Method method;
    if (method.lines) return method;
    bench_methods::Prepare();
    const std::string program = bench::ScratchFolder("qz_plugin_call") + "/program";
    std::filesystem::create_directories(program + "/WinQZX");
    std::filesystem::copy_file(QZ_TEST_PLUGIN, program + "/WinQZX/QZTest.QZX");
    std::filesystem::copy_file(QZ_TEST_PLUGIN_RSR, program + "/WinQZX/QZTest.RSR");
    SetProgramFileSpec(program + "/qzengine");
    win32::SetProgramFolderForTests(program);
    gDatabase.databaseOpened = 1;
    LoadPlugins();
    BroadcastPluginSelector(kPluginInitialise, 0);
    method = bench_methods::TokenizeMethod({"$s:=0", "$t:=\"abc\"", "For($i;1;" + std::to_string(kCalls) + ")",
                                            "$s:=$s+QZT Bench($i;1.5;\"abc\")", "End for", "s:=$s"});
    return method;
}

double RunOurs() {
    Method& m = CallingMethod();
    double result = NAN;
    bench_methods::RunInProcess([&] {
        bench_methods::RunMethod(m);
        result = bench_methods::ProcessReal("s");
        bench_methods::FreeProcessVariables();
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
    const double expected = L ? bench_lua::Run(L, reference) : NAN;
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
    for (auto _ : state) benchmark::DoNotOptimize(bench_lua::Run(L, reference));
    lua_close(L);
}

QZ_BENCHMARK_PAIR("PluginCall/100000 calls", "Lua 5.4", Ours, Lua).Unit(benchmark::kMillisecond);

} // namespace
