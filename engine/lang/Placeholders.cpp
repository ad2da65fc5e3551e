#include "engine/lang/Placeholders.h"

namespace {
// The process records until the scheduler exists: the user process alone
// unless a test asks for more.
struct TestProcesses {
    int16_t count = 1;
    ProcessRecord records[kTestProcessLimit] = {};
} testProcesses;
} // namespace

// Placeholder until the scheduler exists.
int16_t CurrentProcessNumber = 1;

// Placeholder until the scheduler exists: the test process records.
int16_t ProcessCount() {
    return testProcesses.count;
}

// Placeholder until the scheduler exists.
ProcessRecord* GetProcessRecord(int16_t number) {
    return number >= 1 && number <= testProcesses.count ? &testProcesses.records[number - 1]
                                                        : nullptr;
}

// Placeholder until the scheduler exists.
ProcessRecord* CurrentProcessRecord() {
    return GetProcessRecord(CurrentProcessNumber);
}

// Placeholder until the scheduler exists.
void SetTestProcesses(int16_t count) {
    testProcesses = TestProcesses();
    testProcesses.count = count < kTestProcessLimit ? count : kTestProcessLimit;
    CurrentProcessNumber = 1;
}

// Placeholder until compiled code can be loaded: no callback, nothing in use.
CompiledCodeManager& GetCompiledCodeManager() {
    static CompiledCodeManager manager{nullptr, 0, 0, nullptr, 0};
    return manager;
}

// Placeholder until the variable areas exist: none.
uint8_t* ProcessVariableBase() {
    return nullptr;
}

// Placeholder until the variable areas exist: none.
uint8_t* InterprocessVariableBase() {
    return nullptr;
}

// Placeholder until windows keep update regions: nothing to add to.
void InvalidateWindowRect(void*, const Rect*) {}

namespace {
struct TestMethodTable {
    int16_t count = 0;
    MethodTableEntry entries[64] = {};
} testMethods;
} // namespace

// Placeholder until the method table exists: the methods tests set.
int16_t MethodTableCount() { return testMethods.count; }

// Placeholder until the method table exists.
MethodTableEntry* MethodTableAt(int16_t index) {
    return index >= 0 && index < testMethods.count ? &testMethods.entries[index] : nullptr;
}

// Placeholder until the method table exists.
void SetTestMethodTable(const MethodTableEntry* entries, int16_t count) {
    testMethods.count = count < 0 ? 0 : (count > 64 ? 64 : count);
    for (int16_t i = 0; i < testMethods.count; ++i) testMethods.entries[i] = entries[i];
}
