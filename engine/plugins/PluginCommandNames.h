// The command names a plug-in lists in its own 'THM#' resource.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Item n of the 'THM#' list of plug-in k, at most 80 characters.
void GetPluginCommandName(uint8_t* destination, int16_t k, int16_t n);
