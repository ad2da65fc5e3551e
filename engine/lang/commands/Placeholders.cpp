#include "engine/lang/commands/Placeholders.h"

namespace {
TextParameterHook gTextParameterHook = nullptr;
}

// Placeholder until the command dispatcher exists: the parameters come from a test hook.
Handle GetTextParameter(CommandContext* context, int32_t n) {
    return gTextParameterHook ? gTextParameterHook(context, n) : 0;
}

void SetTextParameterHook(TextParameterHook hook) { gTextParameterHook = hook; }
