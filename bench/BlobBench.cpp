// BLOB and text commands against their peers in the same binary:
// - a 100,000-element real array written into a BLOB by VariableToBlob and
//   read back by BlobToVariable, against Lua 5.4's string.pack and
//   string.unpack of the same values (a table packed into a string of
//   doubles and unpacked into a new table);
// - ConvertMacToWindowsText on 32,000 bytes of engine text, against glibc's
//   iconv from "MACINTOSH" to "CP1252" on the same bytes.
// Our side runs the commands as method text in a language process, each
// iteration one statement line through the interpreter and the dispatcher.
#include "bench/BenchHarness.h"
#include "bench/BenchMethods.h"

#include "engine/services/InternationalTables.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/services/TextTables.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Variables.h"
#include "engine/core/interp/ValueAccess.h"
#include "platform/toolbox/Memory.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <iconv.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kElements = 100000;
constexpr int kTextBytes = 32000;

using bench_methods::TokenizeLine;

void RunLine(Handle code) {
    TypedValue result{};
    ExecuteMethod(0, nullptr, nullptr, code, 1, &result, 0, 0, 0, 0, 0, -1, 0, nullptr);
    DisposeValue(&result);
}

void RunInProcess(const std::function<void()>& work) { bench_methods::RunInProcess(work, "blob"); }

void FreeVariables() { bench_methods::FreeProcessVariables(); }

double Value(int i) { return i * 0.5 - 1234.25; }

// Runs the lines once as a method, then disposes of them.
void RunMethod(const std::vector<std::string>& text) {
    bench_methods::Method method = bench_methods::TokenizeMethod(text);
    bench_methods::RunMethod(method);
    bench_methods::DisposeMethod(method);
}

// --- Real arrays through a BLOB ---

void ArrayOurs(benchmark::State& state) {
    RunInProcess([&] {
        const std::string n = std::to_string(kElements);
        RunMethod({"DeclareRealArray(aR;" + n + ")", "For($i;1;" + n + ")", "aR{$i}:=$i*0.5-1234.25", "End for"});
        Handle write = TokenizeLine("VariableToBlob(aR;vB)");
        Handle read = TokenizeLine("BlobToVariable(vB;aBack)");
        for (auto _ : state) {
            RunLine(write);
            RunLine(read);
        }
        RunMethod({"$n:=GetArraySize(aBack)", "s:=$n+aBack{" + n + "}"});
        uint8_t name[] = {1, 's'};
        TypedValue check{};
        FetchVariable(name, &check);
        const double s = check.type == vt::Real ? interp::Get<double>(&check, vt::Payload) : 0;
        if (s != kElements + Value(kElements)) state.SkipWithError("the array did not come back");
        TbxDisposeHandle(write);
        TbxDisposeHandle(read);
        FreeVariables();
    });
}

void ArrayLua(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string program = "local n = " + std::to_string(kElements) +
                                "\nlocal t = {}\nfor i = 1, n do t[i] = i * 0.5 - 1234.25 end\n"
                                "local f = string.rep('d', n)\n"
                                "return function() local s = string.pack(f, table.unpack(t)); "
                                "local back = {string.unpack(f, s)}; return back[n] end";
    if (luaL_loadstring(L, program.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        state.SkipWithError("Lua program failed");
        lua_close(L);
        return;
    }
    const int run = luaL_ref(L, LUA_REGISTRYINDEX);
    double last = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, run);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        last = lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    if (last != Value(kElements)) state.SkipWithError("Lua's array did not come back");
    lua_close(L);
}

QZ_BENCHMARK_PAIR("Blob/real array 100000", "Lua string.pack", ArrayOurs, ArrayLua)
    .Unit(benchmark::kMillisecond);

// --- Text to the Windows character set ---

// Engine text every byte of which both character sets hold.
std::string EngineText() {
    const char* line = "Caf\x8E au lait, cr\x8Fme br\x9Bl\x8E" "e \x80 la fa\x8Don de Gen\x8Bve\r";
    std::string text;
    while (text.size() < size_t(kTextBytes)) text += line;
    text.resize(kTextBytes);
    return text;
}

void TextOurs(benchmark::State& state) {
    RunInProcess([&] {
        const std::string text = EngineText();
        TypedValue value{};
        Handle h = TbxNewHandle(kTextBytes);
        std::memcpy(TbxDeref(h), text.data(), text.size());
        interp::SetText(&value, int16_t(kTextBytes), h);
        uint8_t name[] = {2, 'v', 'T'};
        StoreVariable(name, &value);
        Handle convert = TokenizeLine("vW:=ConvertMacToWindowsText(vT)");
        for (auto _ : state) RunLine(convert);
        TbxDisposeHandle(convert);
        FreeVariables();
    });
}

void TextIconv(benchmark::State& state) {
    iconv_t cd = iconv_open("CP1252", "MACINTOSH");
    if (cd == iconv_t(-1)) {
        state.SkipWithError("iconv has no MACINTOSH to CP1252");
        return;
    }
    std::string text = EngineText();
    // Lines end in CR LF on the Windows side, as ours.
    std::vector<char> out(size_t(kTextBytes) * 3);
    for (auto _ : state) {
        char* in = text.data();
        size_t inLeft = text.size();
        char* to = out.data();
        size_t outLeft = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &inLeft, &to, &outLeft) == size_t(-1)) {
            state.SkipWithError("iconv refused the text");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
}

QZ_BENCHMARK_PAIR("Text/to Windows 32000 bytes", "glibc iconv", TextOurs, TextIconv)
    .Unit(benchmark::kMicrosecond);

} // namespace
