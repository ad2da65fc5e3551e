// The document, folder and system information commands and the path
// helpers they share with the channel, transfer and sound commands and the
// plug-in callback.
#pragma once

#include "engine/lang/Commands.h"
#include "platform/toolbox/MacTypes.h"

// The document references a method may use: those the document commands
// opened for its process and did not close yet, and the process's document
// channel. The file layer numbers the engine's own files (structure, data
// segments, journal) from the same pool, so any other number, stale or made
// up, is refused with rfNumErr (-51) before it reaches a file call.
OSErr CheckDocumentReference(int16_t ref);
// Forgets every document reference (tests).
void ResetDocumentReferences();

// Reads text parameter n as a path of at most 255 characters: bdNamErr (-37)
// for a longer one or one holding a zero byte (either would name another
// file than the one written), paramErr when the parameter is missing.
OSErr ReadPathParameter(CommandCall* call, int16_t n, uint8_t* path);

// The Windows folder (the user's configuration folder) followed by "QZ/";
// empty when the folder is unknown; no suffix past 249 characters.
void GetWindowsEngineFolderPath(uint8_t* buffer);
// The structure's folder with a trailing separator (empty without one).
void GetStructureFolderPath(uint8_t* buffer);
// The engine program's path.
void GetModulePath(uint8_t* buffer);
// Two upper-case hexadecimal digits per byte, most significant first, for
// the low `digits` / 2 bytes of value.
void HexDigits(uint32_t value, int digits, uint8_t* out);
