// The scrap to and from the system clipboard: the shell's side of the
// toolbox library's clipboard callback. Text changes line ends and character
// set, pictures become bitmaps or metafiles and come back as pictures, and
// every other type travels in a private format of its own ("MAC " and the
// type's four characters, the data after a 32-bit length).
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

// The library's clipboard callback (the scrap's operation codes, Scrap.h):
// registers "Mac-PICT" and "Rich Text Format" on first use and the private
// format of the type, then puts, reads, notes a change or switches the
// rendering mode (on: the library calls the framework's processes every
// 120 ticks and its option 6 is 0; off: the interval from before comes back
// and option 6 is 64). Answers the data length of a read, 0 for the other
// operations, or noTypeErr (-102) or the memory error.
int32_t RegisterPictClipboardFormat(int16_t operation, uint32_t format, Handle data, FourCharCode type,
                                    const void* bytes, int32_t length);

// Puts the type's data on the (open) clipboard; 0, or -102 or the memory
// error when nothing was put.
int32_t ConvertScrapToClipboard(const void* bytes, int32_t length, FourCharCode type);
// Reads the format as the type into the handle (resized); the length, or
// -102 when the clipboard has no such data, or the memory error. The
// clipboard is open.
int32_t ConvertClipboardToScrap(uint32_t format, FourCharCode type, Handle data);

// The private clipboard format of a scrap type ("MAC " and its four
// characters), registered on first use and kept in the type table.
uint32_t PrivateClipboardFormat(FourCharCode type);

// The clipboard changed under the engine: the kept picture goes. A change
// before the engine has started (its clipboard settings read) is only
// noted; the next read deals with it first.
void ClipboardChanged();
// The copy of the last picture put on the clipboard (0 when none is kept).
Handle KeptClipboardPicture();
// Whether a change noted before start-up waits for the next read.
bool ClipboardConversionPending();

// Reads the clipboard settings of QZ.INI "All" (which marks the engine as
// started for the clipboard): the library's bitmap
// kinds for the clipboard ("DIB", "DIB16", "DIB8"), "PostScriptDontErase"
// (toolbox option 157) and "ClipPrintLayout", kept for printing.
void ReadClipboardSettings();
// "ClipPrintLayout" as read (1 until read).
int32_t ClipPrintLayout();
// The library's bitmap-kind flags the settings gave (drawing for the
// clipboard puts them back after clearing 0x0400).
int32_t ClipboardDibFlags();

// Tests: forgets the registered formats and the conversion's state.
void ResetClipboardConversion();
