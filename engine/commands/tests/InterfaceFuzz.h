// The clipboard and menu item text commands as fuzz targets. Built into the
// interface command tests (driven there by seeds, their truncations and
// deterministic mutations) and, with QZ_FUZZ and clang, as libFuzzer
// programs of their own.
//
// FuzzClipboardCommands: byte 0 picks a command (400 to 403, 521 to 524),
// byte 1 the clipboard's type (TEXT, PICT, a type of the input's bytes)
// and the parameter's type text (the same, another, or three characters),
// byte 2 whether the data is grown to a length around 32,767; the rest is
// the data put on the clipboard and handed to the command. What the
// command reads back equals what the clipboard holds, within the limits;
// what it puts reads back the same bytes; a refused read gives an empty
// value and leaves no handle behind. Answers 1 when OK came back 1.
//
// FuzzMenuItemTexts: byte 0 picks 411, 412 or 348, byte 1 the item; the
// rest is the text (a handle whose tail is poisoned). The menu starts with
// three items whose second has a key, style and mark; afterwards its item
// count and every item's text, key, style and mark are what the commands'
// parsing gives. Answers 1 when the menu changed.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzClipboardCommands(const uint8_t* data, size_t size);
int FuzzMenuItemTexts(const uint8_t* data, size_t size);

// The process the targets run in (current on the caller's stack, never
// yielding); the menu target also needs StartMenuFuzz's structure.
void StartInterfaceFuzz();
void EndInterfaceFuzz();
bool StartMenuFuzz();
void EndMenuFuzz();
