// Services of the debugger window and the runtime explorer that others call
// before they exist. Each goes when what it stands for is built.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Opens the runtime explorer (the design user's key chord), and forgets its
// window and object at the database's close.
void OpenRuntimeExplorer();
void ResetRuntimeExplorer();
