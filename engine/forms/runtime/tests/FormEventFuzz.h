// The form-event fuzz targets (see FormEventFuzz.cpp). Events: 12 bytes an
// event, at most 64 events, dispatched to a loaded two-field form of table 1.
// Picture clicks: the object of the form the test set up is clicked.
// The libFuzzer program's input: a mode byte (even: events, odd: picture
// clicks on a form the target makes itself), then that mode's input.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstddef>
#include <cstdint>

int FormEventFuzzInput(const uint8_t* data, size_t size);

struct FormEventContext;
struct PictureClickFuzzForm {
    FormEventContext* context = nullptr;
    Handle object = 0; // a picture variable shown truncated
};
extern PictureClickFuzzForm gPictureClickFuzzForm;

int PictureClickFuzzInput(const uint8_t* data, size_t size);

int PictureClickFuzzOnOwnForm(const uint8_t* data, size_t size);
int FormEventFuzzProgramInput(const uint8_t* data, size_t size);
