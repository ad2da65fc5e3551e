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

// The fields of the current process record the utility layer reads.
struct ProcessRecord {
    ProgressThermometer* progressThermometer;
    // The OK value commands set: 1 success, 0 failure.
    int16_t ok;
};
// The current process's record.
ProcessRecord* CurrentProcessRecord();
// Stores the current process's OK value into the language variable "OK".
void SetOKVariable();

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
