// The picture-click fuzz target (see PictureClickFuzz.cpp): it clicks the
// object of the form the test set up.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstddef>

struct FormEventContext;
struct PictureClickFuzzForm {
    FormEventContext* context = nullptr;
    Handle object = 0; // a picture variable shown truncated
};
extern PictureClickFuzzForm gPictureClickFuzzForm;

int PictureClickFuzzInput(const uint8_t* data, size_t size);
