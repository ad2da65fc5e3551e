// The value an active object shows: its variable, read as a process or an
// interprocess variable by the object's flag, with the variable's disabled
// bit and whether it changed since the process last looked.
#include "engine/forms/model/Forms.h"

#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kDisabledBit = 0x8000;

// The record of the variable last looked up in the process's or the
// interprocess table; 0 when there is none.
Handle LastFoundVariable(bool interprocess) {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process || process->lastFoundIndex < 1) return 0;
    if (interprocess) return VariableRecordAt(gVariables.interprocessTable, gVariables.interprocessCount, process->lastFoundIndex);
    Handle* table = nullptr;
    int16_t* count = nullptr;
    GetProcessVariableTable(&table, &count);
    return table && count ? VariableRecordAt(*table, *count, process->lastFoundIndex) : 0;
}

void FetchShownVariable(const ActiveObjectRecord* active, TypedValue* value) {
    uint8_t name[32];
    std::memcpy(name, active->variableName, 32);
    name[0] = std::min<uint8_t>(name[0], 31);
    value->type = kUndefinedValue;
    if (active->interprocess) FetchInterprocessVariable(name, value);
    else FetchVariable(name, value);
}

} // namespace

uint8_t IsCurrentVariableDisabled(bool interprocess) {
    Handle record = LastFoundVariable(interprocess);
    if (!record) return 0;
    uint16_t flags;
    std::memcpy(&flags, TbxDeref(record) + kVariableFlags, 2);
    return (flags & kDisabledBit) ? 1 : 0;
}

uint8_t IsObjectVariableDisabled(Handle object) {
    const FormObjectRecord* r = object ? FormObjectOf(object) : nullptr;
    if (!r || r->type != kActiveObjectType) return 0;
    const auto* active = FormObjectAs<ActiveObjectRecord>(object);
    TypedValue value{};
    FetchShownVariable(active, &value);
    return IsCurrentVariableDisabled(active->interprocess != 0);
}

bool FetchObjectVariableValue(Handle object, TypedValue* value, uint8_t* disabled, uint8_t* modified,
                              bool clearModified) {
    *disabled = 0;
    *modified = 0;
    value->type = kUndefinedValue;
    const FormObjectRecord* r = object ? FormObjectOf(object) : nullptr;
    if (!r || r->type != kActiveObjectType) return false;
    const auto* active = FormObjectAs<ActiveObjectRecord>(object);
    const bool interprocess = active->interprocess != 0;
    FetchShownVariable(active, value);
    *disabled = IsCurrentVariableDisabled(interprocess);
    // The change mask holds one bit per process (an interprocess variable)
    // or per entry level (level n owns bit 31 - n); beyond 31 everything
    // counts as changed.
    ProcessRecord* process = CurrentProcessRecord();
    int16_t bit = process ? (interprocess ? process->processNumber : int16_t(31 - process->entryLevel)) : 32;
    Handle record = LastFoundVariable(interprocess);
    if (bit < 0 || bit > 31 || !record) {
        *modified = 1;
    } else {
        uint32_t mask;
        std::memcpy(&mask, TbxDeref(record) + kVariableChangeMask, 4);
        *modified = (mask >> bit) & 1;
        if (clearModified && *modified) {
            mask &= ~(uint32_t(1) << bit);
            std::memcpy(TbxDeref(record) + kVariableChangeMask, &mask, 4);
        }
    }
    return value->type != kUndefinedValue;
}
