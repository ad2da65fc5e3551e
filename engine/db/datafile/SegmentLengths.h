// The lengths of the open segment files as last seen, so that a save does
// not ask the system for them every time. Nothing shortens a segment file
// while it is open, so a length seen is never more than the file's length
// now: room it shows is there, and only a shortfall needs the file asked.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The file's length as last seen, read from the file when unknown or when
// refresh is set; 0 with the error when it cannot be read.
OSErr SegmentFileLength(int16_t fileRef, int32_t* length, bool refresh);
// Sets the file's length and remembers it.
OSErr SetSegmentFileLength(int16_t fileRef, int32_t length);
// Forgets what was seen of a file that is being closed.
void ForgetSegmentFileLength(int16_t fileRef);
