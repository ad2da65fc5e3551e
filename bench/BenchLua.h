// The Lua side of the language benchmarks: a chunk loaded once and kept in
// the registry, run with lua_pcall. Include it only in a benchmark linked
// with Lua.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cmath>

namespace bench_lua {

// Runs the chunk kept at reference; its first result as a number (NaN when
// the run fails).
inline double Run(lua_State* L, int reference) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
        lua_pop(L, 1);
        return NAN;
    }
    const double x = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return x;
}

} // namespace bench_lua
