// Services of the language runtime that the utility layer calls before the
// runtime exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The progress thermometer a language process may have open.
class ProgressThermometer {
public:
    virtual ~ProgressThermometer() = default;
    virtual void SetValue(int32_t value) = 0;
    virtual void Redraw() = 0;
};

class HandleArray;

// The fields of a process record the utility layer reads. stateFlag is the
// record's first byte: deferred calls are queued only for a process whose
// flag is 0. callQueue is null until a call is queued for the process.
struct ProcessRecord {
    uint8_t stateFlag;
    HandleArray* callQueue;
    ProgressThermometer* progressThermometer;
};
// The number of the running process (1 is the user process).
extern int16_t CurrentProcessNumber;
// The number of language processes; records are numbered 1 to this count.
int16_t ProcessCount();
// The record of a process number; null outside 1 to ProcessCount().
ProcessRecord* GetProcessRecord(int16_t number);
// The current process's record (null when the current number names none).
ProcessRecord* CurrentProcessRecord();
// Tests: the number of process records (at most kTestProcessLimit), each
// cleared, and process 1 current.
constexpr int16_t kTestProcessLimit = 8;
void SetTestProcesses(int16_t count);

// The compiled-code manager: its callback (null when no compiled code is
// loaded), the flag that compiled variables are in use, and the request words.
struct CompiledCodeManager {
    void (*callback)();
    uint8_t variablesInUse;
    int16_t selector;
    const uint8_t* name;
    uint32_t address;
};
CompiledCodeManager& GetCompiledCodeManager();

// The base addresses of the process and interprocess variable areas.
uint8_t* ProcessVariableBase();
uint8_t* InterprocessVariableBase();

// Adds the rectangle to the window's pending update region.
void InvalidateWindowRect(void* window, const Rect* rect);

// The project method table: entries numbered from 0, each with the method's
// resource id and a flags byte whose bit 0 means hidden.
struct MethodTableEntry {
    int16_t resourceId;
    uint8_t flags;
};
int16_t MethodTableCount();
MethodTableEntry* MethodTableAt(int16_t index);
// Replaces the table (tests).
void SetTestMethodTable(const MethodTableEntry* entries, int16_t count);
