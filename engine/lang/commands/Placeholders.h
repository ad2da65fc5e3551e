// Services of the built-in commands that the utility layer calls before the
// commands exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Converts 'SYNT' resources between byte orders in the given direction
// (non-zero: file to host); answers whether the type is known.
uint8_t FlipEngineResourceByteOrder(int32_t size, int16_t direction, FourCharCode type,
                                    int32_t size2, void* data);
