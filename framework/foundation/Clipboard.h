// The clipboard as typed data: the toolbox scrap calls (platform/toolbox/
// Scrap.h) under four-character types; the framework itself uses "TEXT"
// (Macintosh character set) and "PICT". Missing data gives null or false;
// the caller owns every handle and object returned.
#pragma once

#include "platform/toolbox/MacTypes.h"

class Picture;
class StringObject;

constexpr FourCharCode kClipboardText = 0x54455854;    // 'TEXT'
constexpr FourCharCode kClipboardPicture = 0x50494354; // 'PICT'

// True when the clipboard holds more than 0 bytes of the type.
bool IsOnClipboard(FourCharCode type);
// The size, or a negative error when the type is absent.
int32_t GetClipboardSize(FourCharCode type);
// A new handle holding the data, or null.
Handle ReadClipboardOfType(FourCharCode type);
bool WriteClipboardOfType(FourCharCode type, const void* address, int32_t size);
void ClearClipboard();
// A new MacHandleString holding the "TEXT" data, or null.
StringObject* ReadClipboardText();
bool ReadClipboardTextInto(StringObject* string);
// The string's characters in its own byte form, as "TEXT".
bool CopyTextToClipboard(StringObject* string);
// Puts the picture's PICT data on the clipboard as "PICT" (a picture of
// another kind is converted first); false when no PICT data could be made.
bool CopyPictureToClipboard(Picture* picture);
// A new PICT picture of the "PICT" data, or null when there is none.
Picture* ReadClipboardPicture();
