#include "engine/lang/commands/Placeholders.h"

#include "platform/toolbox/Memory.h"

#include <cstring>

// Placeholder until the command tables are built: the data stays as it is, and the type counts as
// known.
uint8_t FlipEngineResourceByteOrder(int32_t, int16_t, FourCharCode, int32_t, void*) {
    return 1;
}

namespace {
TextParameterHook gTextParameterHook = nullptr;
}

// Placeholder until the command dispatcher exists: the parameters come from a test hook.
Handle GetTextParameter(CommandContext* context, int32_t n) {
    return gTextParameterHook ? gTextParameterHook(context, n) : 0;
}

void SetTextParameterHook(TextParameterHook hook) { gTextParameterHook = hook; }

// Placeholder until the folder commands exist: the folder's full path from the catalogue.
void ChooseFolder(const CInfoPBRec* record, char* path, int32_t size) {
    path[0] = 0;
    Handle text = 0;
    int16_t length = 0;
    if (TbxGetFullPath(-1, record->ioDrDirID, nullptr, &length, &text) != noErr) return;
    bool slash = length > 0 && TbxDeref(text)[length - 1] == '/';
    if (length + (slash ? 0 : 1) < size) {
        std::memcpy(path, TbxDeref(text), size_t(length));
        if (!slash) path[length++] = '/';
        path[length] = 0;
    }
    TbxDisposeHandle(text);
}
