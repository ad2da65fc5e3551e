// The catalogue calls the engine's path helpers use: a folder's own record,
// the full path of a name in a folder, and the conversion of texts between
// the Macintosh character set and the Windows code page (1252).
//
// Paths are POSIX paths in the Windows code page (the 8-bit text the file
// layer keeps names in). The volume root is the POSIX root "/", folder id 2;
// its parent id is 1.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct CInfoPBRec {
    uint8_t* ioNamePtr; // receives the folder's name (256 bytes), or null
    int16_t ioVRefNum;
    int16_t ioFDirIndex; // -1: the folder ioDrDirID itself
    int32_t ioDrDirID;   // the folder asked for
    int32_t ioDrParID;   // out: the id of its parent folder
    OSErr ioResult;
    uint8_t ioFlAttrib;  // out: 0x10 for a folder
};
// Index -1: answers the folder's name ("/" for the root) and its parent.
// Index 0: the entry ioNamePtr names (a name or path, relative to the folder
// ioDrDirID, 0 the default folder): its attributes, fnfErr when missing.
// dirNFErr for an unknown folder id, paramErr for another index.
OSErr TbxPBGetCatInfo(CInfoPBRec* pb);
// *path := a new handle holding the full path of the name in the folder
// (the folder itself for an empty name), *length its length (no
// terminator). dirNFErr for an unknown folder; memFullErr.
OSErr TbxGetFullPath(int16_t vRefNum, int32_t dirID, const uint8_t* name, int16_t* length, Handle* path);
// In place, byte for byte; a character the other set lacks becomes '?'.
void TbxTextMacToWin(uint8_t* text, int32_t length);
void TbxTextWinToMac(uint8_t* text, int32_t length);
// A length-prefixed string as a zero-terminated text, byte for byte (the
// double-byte conversion: no character set change).
void TbxPStringToCString(const uint8_t* string, char* text);
