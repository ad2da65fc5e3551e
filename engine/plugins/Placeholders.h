// Services of other subsystems that the plug-in host's callers use before
// those subsystems exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Selector families of the callback entry served later; each answers -1 as a
// selector without a handler does.
struct EngineCallbackBlock;
void HandleWatchAndColumnSelector(int16_t selector, EngineCallbackBlock* block);
