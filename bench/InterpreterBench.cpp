// The interpreter against Lua 5.4, on the same six programs.
//
// Ours: each program is a method written in the language, tokenized once
// by the tokenizer, and run (in the timed part) in a language process under
// the real scheduler, stepped from the main stack until the process ends.
// Lua: the same program as a chunk loaded once with luaL_loadstring and run
// with lua_pcall. Every run's result is checked against Lua's.
//
// 1. counting: a loop of 10,000,000 turns adding to a long (constants
//    written 0x...) and to a real;
// 2. concatenation: 1,000 rounds each appending 1,000 one-character texts to
//    an empty text;
// 3. array: a long array of 1,000,000 elements declared (as the declaring
//    command does), filled and summed;
// 4. calls: 100,000 calls of a project method with two parameters
//    ($0:=$1+$2), stored in a structure file and read through the resource
//    manager at each call, as an application's methods are;
// 5. report: the 10,000 lines of a report built as texts (a label, a
//    number, a tab, a real, a carriage return) into a text array, their
//    lengths summed; Lua builds the same lines into a table and joins them
//    with table.concat.
// 6. event calls: what a form's event method does all day, 100,000 calls
//    of a project method with two parameters that puts them in a local
//    array of its own and answers their sum (stored like "Add"); Lua calls
//    a local function that builds a table of the two.
#include "bench/BenchHarness.h"
#include "bench/BenchLua.h"
#include "bench/BenchMethods.h"

#include "engine/db/Structure.h"
#include "engine/core/Arrays.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Variables.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// --- Our side ---

using bench_methods::Method;
using bench_methods::TokenizeMethod;

// Stores a method as its code resource ('CCQZ': two header longs, the line
// count, then each line's tokens as a 16-bit size and the bytes) in the
// current file of the resource manager.
void StoreMethod(const Method& m, int16_t id) {
    int32_t n = TbxGetHandleSize(m.lines) / 4;
    std::vector<uint8_t> bytes(10, 0);
    std::memcpy(bytes.data() + 8, &m.count, 2);
    for (int32_t i = 0; i < n; ++i) {
        Handle code;
        std::memcpy(&code, TbxDeref(m.lines) + 4 * i, 4);
        int16_t size = int16_t(TbxGetHandleSize(code));
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&size), reinterpret_cast<uint8_t*>(&size) + 2);
        bytes.insert(bytes.end(), TbxDeref(code), TbxDeref(code) + size);
    }
    Handle resource = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(resource), bytes.data(), bytes.size());
    AddResource(resource, MakeFourCharCode("CCQZ"), id);
}

// A structure file holding the project methods "Add" of program 4 and
// "Pair" of program 6, which every call reads through the resource manager
// as an application's calls do. The file is unlinked at once: the open
// reference keeps it until exit.
void StoreCalled(const Method& add, const Method& pair) {
    InitResourceManager();
    std::string path =
        (std::filesystem::temp_directory_path() / ("qz_bench_methods_" + std::to_string(::getpid()) + ".QZB")).string();
    std::filesystem::remove(path);
    int16_t file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
    StoreMethod(add, 1);
    StoreMethod(pair, 2);
    UpdateResourceFile(file);
    std::filesystem::remove(path);
}

struct Engine {
    bool ready = false;
    Method programs[6];
};

Engine& Ours() {
    static Engine engine;
    if (engine.ready) return engine;
    bench_methods::Prepare();
    engine.programs[0] = TokenizeMethod({"$s:=0x0", "$r:=0", "For($i;1;10000000)", "$s:=$s+0x3", "$r:=$r+0.5",
                                         "End for", "s:=$s", "r:=$r"});
    engine.programs[1] = TokenizeMethod(
        {"For($k;1;1000)", "$t:=\"\"", "For($j;1;1000)", "$t:=$t+\"a\"", "End for", "End for", "t:=$t"});
    engine.programs[2] = TokenizeMethod({"For($i;1;1000000)", "a{$i}:=$i", "End for", "$s:=0", "For($i;1;1000000)",
                                         "$s:=$s+a{$i}", "End for", "s:=$s"});
    // "Add" and "Pair" go into the method table before the calls are
    // tokenized.
    Method add = TokenizeMethod({"$0:=$1+$2"});
    Method pair = TokenizeMethod({"DeclareRealArray($a;2)", "$a{1}:=$1", "$a{2}:=$2", "$0:=$a{1}+$a{2}"});
    StoreCalled(add, pair);
    gStructure.methodDirectory = TbxNewHandleClear(88);
    std::memcpy(TbxDeref(gStructure.methodDirectory), "\3Add", 4);
    std::memcpy(TbxDeref(gStructure.methodDirectory) + 44, "\4Pair", 5);
    for (int16_t resource = 1; resource <= 2; ++resource)
        std::memcpy(TbxDeref(gStructure.methodDirectory) + 44 * (resource - 1) + 32, &resource, 2);
    gStructure.methodCount = 2;
    engine.programs[3] = TokenizeMethod({"$s:=0", "For($i;1;100000)", "$s:=Add($s;1)", "End for", "s:=$s"});
    engine.programs[4] = TokenizeMethod(
        {"DeclareTextArray(lines;10000)", "$n:=0", "For($i;1;10000)",
         "lines{$i}:=\"Line \"+ToText($i)+CharacterFromCode(9)+ToText($i*2.5)+CharacterFromCode(13)",
         "$n:=$n+TextLength(lines{$i})", "End for", "s:=$n"});
    engine.programs[5] = TokenizeMethod({"$s:=0", "For($i;1;100000)", "$s:=Pair($s;$i)", "End for", "s:=$s"});
    engine.ready = true;
    return engine;
}

// Runs program p once in a process; the result its variable holds.
double RunOurs(int p) {
    Engine& e = Ours();
    double result = NAN;
    bench_methods::RunInProcess([&] {
        if (p == 2) {
            TypedValue array{};
            array.type = 5;
            DeclareArray(&array, 9, 1000000, true, 0);
            static const uint8_t kArray[] = {1, 'a'};
            StoreVariable(kArray, &array);
        }
        bench_methods::RunMethod(e.programs[p]);
        result = bench_methods::ProcessReal(p == 1 ? "t" : "s");
        if (p == 0) result += bench_methods::ProcessReal("r") * 1e-9;
        bench_methods::FreeProcessVariables();
    });
    return result;
}

// --- Lua's side ---

const char* const kLuaPrograms[6] = {
    "local s, r = 0, 0.0 for i = 1, 10000000 do s = s + 3 r = r + 0.5 end return s + r * 1e-9",
    "local t for k = 1, 1000 do t = '' for j = 1, 1000 do t = t .. 'a' end end return #t",
    "local a = {} for i = 1, 1000000 do a[i] = i end local s = 0 for i = 1, 1000000 do s = s + a[i] end return s",
    "local function add(a, b) return a + b end local s = 0 for i = 1, 100000 do s = add(s, 1) end return s",
    "local t = {} for i = 1, 10000 do t[i] = 'Line ' .. i .. '\\t' .. string.format('%g', i * 2.5) .. '\\r' end "
    "return #table.concat(t)",
    "local function pair(a, b) local t = {a, b} return t[1] + t[2] end local s = 0 for i = 1, 100000 do "
    "s = pair(s, i) end return s",
};

double LuaAnswer(int p) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_loadstring(L, kLuaPrograms[p]);
    int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    double x = bench_lua::Run(L, reference);
    lua_close(L);
    return x;
}

template <int P> void Ours(benchmark::State& state) {
    double expected = LuaAnswer(P);
    for (auto _ : state) {
        double x = RunOurs(P);
        if (std::fabs(x - expected) > 1e-6) {
            state.SkipWithError(("our result " + std::to_string(x) + " is not Lua's " + std::to_string(expected)).c_str());
            break;
        }
    }
}

template <int P> void Lua(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, kLuaPrograms[P]) != LUA_OK) {
        state.SkipWithError("the Lua program does not load");
        lua_close(L);
        return;
    }
    int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) benchmark::DoNotOptimize(bench_lua::Run(L, reference));
    lua_close(L);
}

QZ_BENCHMARK_PAIR("Interpreter/counting", "Lua 5.4", Ours<0>, Lua<0>).Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Interpreter/concatenation", "Lua 5.4", Ours<1>, Lua<1>).Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Interpreter/array", "Lua 5.4", Ours<2>, Lua<2>).Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Interpreter/calls", "Lua 5.4", Ours<3>, Lua<3>).Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Interpreter/report", "Lua 5.4", Ours<4>, Lua<4>).Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Interpreter/event calls", "Lua 5.4", Ours<5>, Lua<5>).Unit(benchmark::kMillisecond);

} // namespace
