// What the test plug-in shares with the tests: the records its routines 1
// and 2 fill, the script of its answers and the log of its calls, reached
// through its exports "QZTestScript" and "QZTestLog".
#pragma once

#include <cstdint>

// Routine 1: the answers of the requests it made through the engine's entry.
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

// Routine 2: a project method call (118) with the caller's value records.
struct TestPluginMethodCall {
    int32_t method;
    int32_t count;
    uint32_t records; // the handle of the value records, 0 for none
    int32_t marker;   // `long3`
    int16_t result;
};

// The answer a slot is left with when the script says not to answer.
constexpr intptr_t kTestLeaveSlot = INTPTR_MIN;

// What the plug-in answers; the tests set it before they load or call it.
struct TestPluginScript {
    intptr_t initialiseAnswer;       // -1
    int32_t interfaceVersion;        // written into the init block
    intptr_t memoryAnswer;           // -10
    intptr_t processAnswer;          // -3, -4
    intptr_t hotLinkAnswers[3];      // -4, -5, -6 (kTestLeaveSlot: no answer)
    int32_t windowKey;               // the key given at event 16; 0 refuses the window
    intptr_t closeAnswer;            // the first value left at the close (122 refuses)
    intptr_t minimumSize;            // event 50: width | height << 16; 0 no answer, -1 no resizing
    intptr_t keyAnswer;              // the first value left after a key (112: not handled)
    uint8_t drawOffscreen;           // event 20's answer
    // Called on each update (event 6) with the rectangle the area got.
    void (*draw)(const void* rect);
};

// One call the plug-in saw.
struct TestPluginCall {
    int32_t selector;
    intptr_t block;      // the block as given (for broadcasts the plain value)
    int16_t eventCode;   // area calls: the event record's code
    intptr_t message;    // ... its first value
    int16_t modifiers;   // ... its reply word
    int32_t privateData; // ... the area's private data
    intptr_t slot;       // the global-data slot's value on entry
    intptr_t answer;     // the answer slot's value on entry
    // Routine calls: what the first argument held (as a 64-bit number or
    // the first 8 bytes).
    int64_t argument;
    double real;
    uint8_t text[64];
};
struct TestPluginLog {
    int32_t count;
    TestPluginCall calls[512];
};

// The plug-in's routines, by their position in its list.
enum : int32_t {
    kTestRequests = 1,
    kTestCallMethod = 2,
    kTestInteger = 3,
    kTestBoolean = 4,
    kTestLong = 5,
    kTestReal = 6,
    kTestEightByte = 7,
    kTestExtended = 8,
    kTestString = 9,
    kTestText = 10,
    kTestDate = 11,
    kTestPicture = 12,
    kTestBlob = 13,
    kTestTime = 14,
    kTestArray = 15,
    kTestPointer = 16,
    kTestBench = 17,
    kTestArea = 18,
    kTestMenuItem = 19,
};

using TestPluginScriptExport = TestPluginScript* (*)();
using TestPluginLogExport = TestPluginLog* (*)();
