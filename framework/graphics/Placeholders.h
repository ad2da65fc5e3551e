// Services of the graphics layer that other code calls before it exists.
// Each is deleted by the issue that builds it.
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/toolbox/Presentation.h"

// The toolbox library's way to have a picture built around image data it
// delivers: the operation and its data; the picture handle, 0 for none.
intptr_t BuildPictFromImageCallback(intptr_t operation, void* data);
