// Facts about the system and the engine's blocks outside the toolbox heap:
// machine and user names, screen and mouse state, the version flags, the
// system colours, the print settings' method, locked memory and the
// language processes' stacks.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The computer and user names as strings of the toolbox set.
void GetComputerNameText(uint8_t* buffer);
void GetUserNameText(uint8_t* buffer);
