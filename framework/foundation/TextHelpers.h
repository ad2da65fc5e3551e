// Plain helpers over raw text buffers. Two forms of text meet here: the
// zero-terminated form passed to the system, and the engine's native
// length-prefixed form (a length byte followed by up to 255 bytes). The
// helpers copy bytes and know nothing of character sets.
#pragma once

#include <cstdint>

// Number of bytes before the first zero byte.
int32_t CStringLength(const char* text);
// Number of 16-bit units before the first zero unit.
int32_t UnicodeTextLength(const uint16_t* text);
// Copies the source's bytes and its zero byte. Source first.
void CStringCopy(const char* source, char* destination);

// Copies a length-prefixed string into a buffer of n bytes: the length byte
// and the characters, at most n bytes in all. A string that does not fit is
// cut to n - 1 characters and its length byte says so. Nothing is written
// when n is below 1. Source and destination may overlap.
void CopyPascalString(const uint8_t* source, uint8_t* destination, int32_t n);
// Copies at most n - 1 characters of a length-prefixed string and a zero
// byte into a buffer of n bytes. Nothing is written when n is below 1.
// Source and destination may overlap.
void CopyPascalToCString(const uint8_t* source, char* destination, int32_t n);
// Copies a zero-terminated text into a length-prefixed buffer of n bytes:
// at most n - 1 characters and never more than 255, so the length byte
// always holds the number copied. Nothing is written when n is below 1.
void CopyCStringToPascal(const char* source, uint8_t* destination, int32_t n);

// When code1 equals code2: copies min(n, *count) bytes from source to
// destination, stores that number in *count and answers true. Otherwise
// answers false and copies nothing. Source and destination may overlap.
bool CopyBytesIfSameCode(const void* source, int32_t n, int32_t code1, void* destination,
                         int32_t* count, int32_t code2);
