// What the rest of the engine uses of the engine dialogs' helpers.
#pragma once

#include "platform/toolbox/Presentation.h"

// Makes a window's or port's drawing port the current one; every drawing of
// the forms and dialogs goes through it.
void SetCurrentPort(GrafPtr port);
