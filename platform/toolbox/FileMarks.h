// Setting a file's mark without asking the system for the file's length: for
// a caller that keeps the length itself (the data file's segments) and has
// checked the position against it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The mark := position (0 or more); no system call. rfNumErr for a reference
// of no open file, posErr for a negative position.
OSErr TbxSetFPosKnown(int16_t refNum, int32_t position);
