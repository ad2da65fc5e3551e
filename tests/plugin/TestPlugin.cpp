// A plug-in for the tests: a shared object built against the plug-in
// interface header alone, loaded with dlopen and given the engine's entry.
// Selector -1 hands it the entry; selector 1 runs its requests and writes
// what came back into the caller's record; selector 2 calls a project
// method as the caller's record says; -2 forgets the entry.
#include "framework/foundation/PluginInterface.h"
#include "tests/plugin/TestPluginReport.h"

#include <cstring>

namespace {

EngineCallbackBlock NewBlock() {
    EngineCallbackBlock block;
    std::memset(&block, 0, sizeof block);
    return block;
}

void SetName(EngineCallbackBlock* block, const char* name) {
    block->text[0] = uint8_t(std::strlen(name));
    std::memcpy(block->text + 1, name, block->text[0]);
}

void RunRequests(EngineCallbackEntry entry, TestPluginReport* report) {
    EngineCallbackBlock block = NewBlock();
    entry(kSelCountTables, &block);
    report->tableCount = block.long1.Get();

    block = NewBlock();
    block.tableNumber = 1;
    block.fieldNumber = 1;
    entry(kSelFieldInfo, &block);
    report->fieldResult = block.result;
    report->fieldType = block.long1.Get();
    std::memcpy(report->fieldName, block.text, sizeof report->fieldName);

    EngineValueRecord value;
    std::memset(&value, 0, sizeof value);
    value.type = kEngineLong;
    value.Write<int32_t>(kValuePayload, 1234);
    block = NewBlock();
    SetName(&block, "vPlugin");
    block.handle.SetPointer(&value);
    entry(kSelStoreVariable, &block);
    report->storeResult = block.result;

    EngineValueRecord read;
    std::memset(&read, 0, sizeof read);
    block = NewBlock();
    SetName(&block, "vPlugin");
    block.handle.SetPointer(&read);
    entry(kSelReadVariable, &block);
    report->readResult = block.result;
    report->readBack = read.type == kEngineLong ? read.Read<int32_t>(kValuePayload) : -1;

    block = NewBlock();
    entry(531, &block);
    report->refusedResult = block.result;
}

void CallMethod(EngineCallbackEntry entry, TestPluginMethodCall* call) {
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(call->method);
    block.long2.Set(call->count);
    block.long3.Set(call->marker);
    block.handle.Set(int32_t(call->records));
    entry(kSelCallMethod, &block);
    call->result = block.result;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void QuazPack(int32_t selector, void* parameter, void** globals,
                                                              int32_t* answer) {
    switch (selector) {
    case -1: *globals = parameter; *answer = 0; break;
    case -2: *globals = nullptr; *answer = 0; break;
    case 1:
    case 2: {
        if (!*globals) {
            *answer = -1;
            break;
        }
        auto entry = reinterpret_cast<EngineCallbackEntry>(*globals);
        if (selector == 1) RunRequests(entry, static_cast<TestPluginReport*>(parameter));
        else CallMethod(entry, static_cast<TestPluginMethodCall*>(parameter));
        *answer = 0;
        break;
    }
    default: *answer = -1; break;
    }
}
