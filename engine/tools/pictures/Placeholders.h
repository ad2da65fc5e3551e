// Services of the pictures subsystem that the database engine uses before
// the pictures subsystem exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Opens the picture editor on a picture with a title and options; true with
// the edited picture (the caller's) when the user accepted.
bool StandalonePictureEditor(Handle picture, const uint8_t* title, int32_t options, Handle* edited);
