#include "engine/lang/Placeholders.h"

// Placeholder until process records exist: one record with no thermometer open.
ProcessRecord* CurrentProcessRecord() {
    static ProcessRecord record{nullptr, 0};
    return &record;
}

// Placeholder until compiled code can be loaded: no callback, nothing in use.
CompiledCodeManager& GetCompiledCodeManager() {
    static CompiledCodeManager manager{nullptr, 0, 0, nullptr, 0};
    return manager;
}

// Placeholder until the variable areas exist: none.
uint8_t* ProcessVariableBase() { return nullptr; }

// Placeholder until the variable areas exist: none.
uint8_t* InterprocessVariableBase() { return nullptr; }

// Placeholder until windows keep update regions: nothing to add to.
void InvalidateWindowRect(void*, const Rect*) {}

// Placeholder until language variables exist: the value stays in the process record.
void SetOKVariable() {}
