// Services of the utility layer that other code calls before they are built.
// Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Resets the current port's colours: the default text colour in front,
// white behind.
void ResetPortColors();

// Drops the cached style-sheet handle at quit.
void ForgetStyleSheets();

// --- Form objects ---
// The 32-bit colour values of an object's stored foreground and background
// codes (0-7 standard colours, 1000 and 1001 the look's defaults -1 and -2,
// others colour-table entries).
void ResolveColorCodes(int16_t foreground, int16_t background, int32_t* foregroundValue, int32_t* backgroundValue);
