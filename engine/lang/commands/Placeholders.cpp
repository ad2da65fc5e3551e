#include "engine/lang/commands/Placeholders.h"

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
