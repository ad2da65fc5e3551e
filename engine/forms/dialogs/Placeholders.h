// Services of the engine dialogs and lists that the utility layer calls
// before they exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/Presentation.h"

// Makes the window or port the current graphics port.
void SetCurrentPort(GrafPtr port);
