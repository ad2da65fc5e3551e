// Standard colours by index and fonts by role, as the current look answers
// them, and the conversions between the framework's colour values (red in
// the low byte, green in the next, blue in the third) and toolbox colours.
#pragma once

#include "platform/toolbox/Presentation.h"

#include <cstdint>

class StringObject;

// Each byte of a colour value times 257 as a toolbox colour channel.
void ColorToRGB(uint32_t color, RGBColor* rgb);
// The current look's colour of the index; before the looks exist, the
// fixed table (white, greys 1 to 9, black 10, then red, green, blue,
// yellow, magenta, cyan for 11 to 16), -1 for any other index.
int32_t GetStandardColorRGB(int32_t index);
void SplitColor(uint32_t color, uint8_t* red, uint8_t* green, uint8_t* blue);
void GetStandardColorComponents(int32_t index, uint8_t* red, uint8_t* green, uint8_t* blue);
// The current look's font of the role; false when there is no look yet.
bool GetAppearanceFont(void* deviceContext, int32_t role, StringObject* name, int16_t* size,
                       uint8_t* style, uint8_t* style2);
