// The edit and drop-down controls' readers as a fuzz target, run by the
// control-description campaign for 'XEDT' and 'XDRP' inputs.
#pragma once

#include "platform/toolbox/Resources.h"

#include <cstddef>
#include <cstdint>

// Builds the control of the type from the bytes (stored as resource 1 of a
// scratch file) and checks what it read; 1 when a list was made.
int EditDropDescriptionFuzzInput(ResType type, const uint8_t* data, size_t size);
// Removes the scratch file.
void EditDropDescriptionFuzzDone();
