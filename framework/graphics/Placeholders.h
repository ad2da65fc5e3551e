// Services of the graphics layer that other code calls before it exists.
// Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/Presentation.h"

// A packed colour (0x00BBGGRR) as an RGB record of 16-bit channels.
void ColorToRGB(uint32_t color, RGBColor* rgb);

// The toolbox library's way to have a picture built around image data it
// delivers: the operation and its data; the picture handle, 0 for none.
intptr_t BuildPictFromImageCallback(intptr_t operation, void* data);
