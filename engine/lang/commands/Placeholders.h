// Services of the built-in commands that commands built before the
// dispatcher call. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The running command's context, as the dispatcher hands it to a command.
struct CommandContext;

// A new handle holding the characters (Macintosh set, no terminator) of text
// parameter n (1-based) of the running command; 0 when there is none. The
// caller disposes of it.
Handle GetTextParameter(CommandContext* context, int32_t n);

// Tests: the parameters a command sees (a null hook: none).
using TextParameterHook = Handle (*)(CommandContext* context, int32_t n);
void SetTextParameterHook(TextParameterHook hook);
