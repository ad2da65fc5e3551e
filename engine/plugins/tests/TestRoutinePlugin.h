// An in-process plug-in for tests whose routines run a test body: the
// plug-in table holds it as plug-in 1 (allowed, initialised, without a
// library or resource file) and the routine table the given routines, the
// routine n of the table called with selector n. The body sees a call as the
// interpreter makes it: the argument blocks, their count and the result's
// storage (null for a routine without a result; for a 16- or 32-bit result
// the answer slot itself).
#pragma once

#include "engine/core/MethodTables.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/PluginHost.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

using TestRoutineBody = void (*)(int16_t* status, int16_t routine, void** blocks, int16_t count, void* result);
inline TestRoutineBody gTestRoutineBody = nullptr;
constexpr int16_t kTestRoutineBundle = 15999;

inline void RunTestRoutine(int32_t selector, void* block, intptr_t*, intptr_t* answer) {
    const PluginRoutineTables& t = GetPluginRoutineTables();
    if (!gTestRoutineBody || selector < 1 || selector > t.routineCount) return;
    const PluginCommandEntry entry = reinterpret_cast<const PluginCommandEntry*>(TbxDeref(t.routines))[selector - 1];
    const uint8_t kind = entry.resultType;
    const bool inSlot = kind == 1 || kind == 2 || kind == 9 || kind == 16 || kind == 17;
    void* result = nullptr;
    if (kind != 0 && *answer != -1) result = inSlot ? static_cast<void*>(answer) : reinterpret_cast<void*>(*answer);
    int16_t status = -1;
    gTestRoutineBody(&status, int16_t(selector), static_cast<void**>(block), entry.parameterCount, result);
}

// A routine entry of the name (length-prefixed), parameter kinds and result kind.
inline PluginCommandEntry TestRoutineEntry(const uint8_t* name, const std::vector<uint8_t>& kinds, uint8_t result) {
    PluginCommandEntry e{};
    std::memcpy(e.name, name, size_t(name[0]) + 1);
    e.parameterCount = int16_t(kinds.size());
    for (size_t k = 0; k < kinds.size() && k < size_t(kMaxRoutineParameters); ++k) e.declaration[k] = kinds[k];
    e.resultType = result;
    return e;
}

// A new plug-in table holding only an in-process plug-in of the name (at
// most 31 characters) and entry, allowed and initialised.
inline void InstallInProcessPlugin(const char* name, PluginEntryPoint entry, int16_t capacity) {
    ResetPluginHostState();
    BeginPluginTables(capacity);
    PluginEntry plugin{};
    plugin.name[0] = uint8_t(std::strlen(name));
    std::memcpy(plugin.name + 1, name, plugin.name[0]);
    plugin.bundleId = kTestRoutineBundle;
    plugin.routineListId = kTestRoutineBundle;
    plugin.allowed = 1;
    plugin.initialised = 1;
    plugin.kind = kLibraryPluginKind;
    plugin.instance = kNoLibraryInstance;
    plugin.resFile = -1;
    plugin.entry = entry;
    AppendPluginEntry(plugin);
}

inline void InstallTestRoutines(const std::vector<PluginCommandEntry>& routines, TestRoutineBody body) {
    InstallInProcessPlugin("Test", RunTestRoutine, 2);
    PluginRoutineTables& t = GetPluginRoutineTables();
    t.routines = TbxNewHandleClear(int32_t(sizeof(PluginCommandEntry) * (routines.empty() ? 1 : routines.size())));
    for (size_t i = 0; i < routines.size(); ++i) {
        PluginCommandEntry e = routines[i];
        e.plugin = 1;
        e.routine = int16_t(i + 1);
        e.listId = kTestRoutineBundle;
        std::memcpy(TbxDeref(t.routines) + i * sizeof e, &e, sizeof e);
    }
    t.routineCount = int16_t(routines.size());
    ResetRoutineIndex();
    gTestRoutineBody = body;
}

inline void RemoveTestRoutines() {
    gTestRoutineBody = nullptr;
    ResetPluginHostState();
    ResetRoutineIndex();
}

// An in-process plug-in that publishes hot links: the plug-in table holds it
// as plug-in 1 and the engine serves its calls (CallingPluginId is its bundle
// id until it is removed), so the links and subscriptions made meanwhile are
// its own. Its data requests (-4, -5, -6) are answered by the function: the
// selector, the request's value (a field's text handle, a file reference or
// a subscriber key), the link's name and key; kNoHotLinkData answers none.
using TestHotLinkAnswer = Handle (*)(int16_t selector, int32_t value, const uint8_t* name, int32_t key);
inline TestHotLinkAnswer gTestHotLinkAnswer = nullptr;

inline void RunTestHotLinkPublisher(int32_t selector, void* block, intptr_t*, intptr_t* answer) {
    if (selector > kPluginHotLinkFieldData || selector < kPluginHotLinkKeyData || !gTestHotLinkAnswer) return;
    const auto* request = reinterpret_cast<const HotLinkRequest*>(*answer);
    const Handle data =
        gTestHotLinkAnswer(int16_t(selector), int32_t(reinterpret_cast<intptr_t>(block)), request->name, request->value);
    if (data != kNoHotLinkData) *answer = intptr_t(data);
}

inline void InstallTestHotLinkPublisher(TestHotLinkAnswer answer) {
    InstallInProcessPlugin("Links", RunTestHotLinkPublisher, 1);
    gTestHotLinkAnswer = answer;
    CallingPluginId = kTestRoutineBundle;
}

inline void RemoveTestHotLinkPublisher() {
    gTestHotLinkAnswer = nullptr;
    ResetPluginHostState();
}
