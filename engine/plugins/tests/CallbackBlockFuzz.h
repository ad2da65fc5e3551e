// The callback entry's block fuzz target (CallbackBlockFuzz.cpp) and the
// world it runs in: a scratch engine resource file with resources of one
// type, and a named set that refused requests must leave alone.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstddef>
#include <cstdint>

struct CallbackFuzzWorld {
    int16_t resourceFile = 0;
    FourCharCode resourceType = 0;
    const uint8_t* setName = nullptr;
};
void SetCallbackFuzzWorld(const CallbackFuzzWorld& world);

// 1 when the request was done, 0 when it was refused or not sent.
int CallbackBlockFuzzInput(const uint8_t* data, size_t size);
