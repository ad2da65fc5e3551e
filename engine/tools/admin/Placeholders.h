// Services of the structure tools that the database open calls before they
// exist. Each goes when what it stands for is built.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

// Brings an older structure format up to the current one; false on failure.
bool UpgradeStructureFormat();
// The structure check offered at open; 0, -128 (cancelled) or its error.
int16_t CheckStructureResources();

// The users-and-groups editor's window handler: message 0 opens the editor
// window (placed through `place`) and answers it, 1 passes an event, 2
// closes it, 3 and 6 activate and deactivate, 4 updates. Until the editor
// exists the window never opens; the calls are counted for tests.
struct Rect;
struct ToolboxEvent;
using EditorPlacement = void (*)(Rect* rectangle);
void* EditPasswordSystem(Handle editor, int16_t message, const ToolboxEvent* event, const uint8_t* title,
                         EditorPlacement place);
int32_t EditPasswordSystemCalls();
