// Changing a menu item's text in place (the rest of the menu calls are in
// Presentation.h).
#pragma once

#include "platform/toolbox/MacTypes.h"

// Gives the item a new text (length-prefixed); its key, mark and style stay.
void TbxSetMenuItemText(Handle menu, int16_t item, const uint8_t* text);
