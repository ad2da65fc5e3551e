// Services of the built-in commands that the utility layer calls before the
// commands exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/Catalog.h"

// The folder helpers: the path text of the folder a catalogue record
// describes, in the Windows code page and ending with a separator, as a
// zero-terminated text of at most size - 1 bytes (empty when the folder is
// unknown or the path does not fit).
void ChooseFolder(const CInfoPBRec* record, char* path, int32_t size);
