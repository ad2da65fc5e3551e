// What the test plug-in's selector 1 writes back: the answers of the
// requests it made through the engine's entry.
#pragma once

#include <cstdint>

struct TestPluginReport {
    int32_t tableCount;    // 9
    int16_t fieldResult;   // 12 on table 1, field 1
    int32_t fieldType;
    uint8_t fieldName[32];
    int16_t storeResult;   // 20 of "vPlugin" := 1234
    int16_t readResult;    // 19 of "vPlugin"
    int32_t readBack;
    int16_t refusedResult; // 531
};

// What the test plug-in's selector 2 asks and answers: a project method
// call (118) with the caller's value records.
struct TestPluginMethodCall {
    int32_t method;
    int32_t count;
    uint32_t records; // the handle of the value records, 0 for none
    int32_t marker;   // `long3`
    int16_t result;
};

// The plug-in's entry: selector, parameter, its global-data slot, its answer.
using TestPluginEntry = void (*)(int32_t selector, void* parameter, void** globals, int32_t* answer);
