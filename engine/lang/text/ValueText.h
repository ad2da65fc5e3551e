// Language values as short display texts for the debugger, the runtime
// explorer and the diagnostic pages, and typed texts back into values.
//
// An element index of -1 selects an array as a whole (its count), -2 its
// current element number, 0 and above one element. Display flags: 1 quote
// texts, 2 integers and bytes in hexadecimal, 4 prefix the type name, 8 show
// the current element with an array's count. Value layouts: ValueLayout.h.
//
// Eight-byte values (type 25, and the elements of type 26) show as decimal
// text, or with flag 2 as "0x" and 16 hexadecimal digits, and are set from a
// decimal or "0x" text.
#pragma once

#include "platform/toolbox/MacTypes.h"

enum : int16_t { kQuoteTexts = 1, kHexadecimal = 2, kWithTypeName = 4, kWithCurrentElement = 8 };

// out (size bytes) receives at most size - 1 characters.
void TypedValueToText(const uint8_t* value, int32_t index, uint8_t* out, int16_t size, int16_t flags);
void PointerValueToText(const uint8_t* record, uint8_t* out, int16_t size);
// 0 when the value was set; 1 when the index or the type leaves it
// unchanged; memFullErr when a text could not be stored (the old one stays).
OSErr SetValueFromText(const uint8_t* text, uint8_t* value, int32_t index, int32_t column);
// "0x"/"0X" texts as hexadecimal, others by PStringToLong.
int32_t TextToLongHexAware(const uint8_t* text);
// The type byte; *length the string length (types 0, 24), the element count
// (type 21) or 0.
uint8_t GetValueLength(const uint8_t* value, int16_t* length);
void ValueTypeName(uint8_t type, int16_t length, uint8_t* out, int16_t size);
void FormatByteSize(int32_t bytes, uint8_t* out, int16_t size);
// part x 100 / whole truncated (0 for a whole of 0); out, when given, its text.
int32_t PercentOf(int32_t part, int32_t whole, uint8_t* out);

// The number (1 to count) of the first element of a text (18) or alpha (21)
// array matching the pattern with the wildcard; 0 when none.
int32_t FindTextInListItems(const uint8_t* pattern, const uint8_t* value);
// Stores the string into element 0 of a text or alpha array and makes 0
// the current element.
void StoreTextInObject(const uint8_t* string, uint8_t* value);

constexpr int16_t kValueWordsList = 50;
constexpr int16_t kValueDisplayList = 852;
