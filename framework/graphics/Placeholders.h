// Services of the graphics layer that other code calls before it exists.
// Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/Presentation.h"

// A packed colour (0x00BBGGRR) as an RGB record of 16-bit channels.
void ColorToRGB(uint32_t color, RGBColor* rgb);
