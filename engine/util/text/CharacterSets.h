// The engine's text between its own character set (Mac OS Roman, lines
// ending in a carriage return) and the Windows one (code page 1252, lines
// ending in a carriage return and a line feed).
//
// The bytes 128 to 255 go through one table, each direction the inverse of
// the other: the standard correspondence for every character both sets
// hold (with Mac OS Roman 219 taken as the currency sign, 164), and the 25
// Mac OS Roman bytes without a Windows character paired with the 25
// Windows bytes left over. Only the ellipsis (201, 133 in the table) leaves
// the engine's set as three full stops, and only line feeds are dropped on
// the way in, so a text taken out and back is the same text but for those.
#pragma once

#include <cstdint>

// The table: MacToWindowsByte(b) for b of 128 to 255, and its inverse.
uint8_t MacToWindowsByte(uint8_t b);
uint8_t WindowsToMacByte(uint8_t b);

// Converts length bytes of engine text into destination (which may be the
// source itself) for Windows: 13 becomes 13, 10; 201 becomes three 46;
// 128 and above go through the table. Never writes more than capacity
// bytes: a character whose bytes would pass it ends the conversion. The
// length written.
int32_t ConvertMacToWindows(const uint8_t* source, uint8_t* destination, int32_t length, int32_t capacity);
// Converts Windows text up to length bytes or a zero byte into destination
// (which may be the source itself): 10 is dropped, 128 and above go through
// the table; at most capacity bytes are written. The length written.
int32_t ConvertWindowsToMac(const uint8_t* source, uint8_t* destination, int32_t length, int32_t capacity);
