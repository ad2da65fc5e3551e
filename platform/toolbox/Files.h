// The file calls the engine's helpers need until the full file layer exists:
// open and close a file's data by path, and read or set its length and the
// position of the next transfer. Files are ordinary POSIX files; a reference
// number names an open file.
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Resources.h" // fnfErr, ioErr, eofErr, wrPermErr

enum : OSErr { rfNumErr = -51, posErr = -40 };
// Positioning modes of TbxSetFPos.
enum : int16_t { fsAtMark = 0, fsFromStart = 1, fsFromLEOF = 2, fsFromMark = 3 };

// Opens for reading and writing (read only when it cannot be written).
OSErr TbxFSOpenPath(const char* path, int16_t* refNum);
OSErr TbxFSClose(int16_t refNum);
OSErr TbxGetEOF(int16_t refNum, int32_t* length);
OSErr TbxSetEOF(int16_t refNum, int32_t length);
OSErr TbxGetFPos(int16_t refNum, int32_t* position);
// A position before the start gives posErr and leaves the mark.
OSErr TbxSetFPos(int16_t refNum, int16_t mode, int32_t offset);
