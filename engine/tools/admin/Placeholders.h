// Services of users, passwords and maintenance that the utility layer calls
// before they exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Scrambles or unscrambles data with the users-and-groups key (applying it
// twice restores the data).
void ScrambleWithKeyOf(void* data, int32_t length, const void* keyRecord);
