// The toolbox library's highlight colour, which the looks ask for to choose
// a text colour that reads on it.
#pragma once

#include "platform/toolbox/Presentation.h"

// Fills the colour (three 16-bit components); the presentation's highlight
// is fixed: the classic scheme's selection blue, (0, 0, 128).
void TbxQueryColorRGB(RGBColor* color);
