// The system's tool tip: a balloon with a text centred on a rectangle.
// Headless, it only records the call ("TipBalloon <text>") so that tests can
// read the text shown.
#pragma once

#include "platform/toolbox/MacTypes.h"

// text: length-prefixed; rect: the object the tip belongs to.
void TbxShowTipBalloon(const uint8_t* text, const Rect* rect);
