#include "engine/lang/commands/Placeholders.h"

#include "engine/lang/Interpreter.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {
TextParameterHook gTextParameterHook = nullptr;
}

// Placeholder until the command dispatcher exists: the parameters come from a test hook.
Handle GetTextParameter(CommandContext* context, int32_t n) {
    return gTextParameterHook ? gTextParameterHook(context, n) : 0;
}

void SetTextParameterHook(TextParameterHook hook) { gTextParameterHook = hook; }

// Placeholder until the folder commands exist: the folder's full path from the catalogue.
void ChooseFolder(const CInfoPBRec* record, uint8_t* path) {
    path[0] = 0;
    Handle text = 0;
    int16_t length = 0;
    if (TbxGetFullPath(-1, record->ioDrDirID, nullptr, &length, &text) != noErr) return;
    bool slash = length > 0 && TbxDeref(text)[length - 1] == '/';
    if (length + (slash ? 0 : 1) <= 255) {
        std::memcpy(path + 1, TbxDeref(text), size_t(length));
        if (!slash) path[1 + length++] = '/';
        path[0] = uint8_t(length);
    }
    TbxDisposeHandle(text);
}

// Placeholder until the file commands exist: the conversion they make.
void PascalToCTextInPlace(uint8_t* buffer) {
    uint8_t length = buffer[0];
    std::memmove(buffer, buffer + 1, length);
    buffer[length] = 0;
}

// Placeholder until the command exists: the range test and the store.
void SetRealComparisonTolerance(double tolerance) {
    if (tolerance >= 0 && tolerance <= 0.001) ComparisonTolerance = tolerance;
}

namespace {
BuiltinCommandHook gBuiltinCommandHook = nullptr;
}

// Placeholder until the command dispatcher exists: a test hook stands for the command.
void ExecuteBuiltinCommand(void** parameters, int16_t count) {
    if (gBuiltinCommandHook) gBuiltinCommandHook(CommandNumber, parameters, count);
}

void SetBuiltinCommandHook(BuiltinCommandHook hook) { gBuiltinCommandHook = hook; }

// Placeholders until the command layer exists: no table context, no keep-type mode.
CommandTableContextRecord* CommandTableContext = nullptr;
int16_t KeepTargetTypeFlag = 0;
// Placeholder until the command tables are built: the names of 'STR#' 8 end at 700.
int16_t HighestCommandNumber = 700;
// Placeholder until the channel commands exist: no channel is ever open.
void CloseProcessChannel(ProcessRecord*) {}
