/*
 * Copies and converts zero-terminated and Pascal strings (length byte first) through MoveBytes. In
 * the Pascal copies, n is the destination's whole size, length byte or terminator included, so
 * longer text is cut.
 */
#include "framework/foundation/TextHelpers.h"

#include "framework/foundation/Bytes.h"

#include <algorithm>

int32_t CStringLength(const char* text) {
    int32_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

int32_t UnicodeTextLength(const uint16_t* text) {
    int32_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

void CStringCopy(const char* source, char* destination) {
    // The extra byte carries the terminating zero; the destination must hold the length plus 1.
    MoveBytes(source, destination, CStringLength(source) + 1);
}

void CopyPascalString(const uint8_t* source, uint8_t* destination, int32_t n) {
    if (n < 1) return;
    // With a source length of 10 and n = 8, 7 bytes are copied.
    int32_t length = std::min<int32_t>(source[0], n - 1);
    MoveBytes(source + 1, destination + 1, length);
    destination[0] = uint8_t(length);
}

void CopyPascalToCString(const uint8_t* source, char* destination, int32_t n) {
    if (n < 1) return;
    int32_t length = std::min<int32_t>(source[0], n - 1);
    MoveBytes(source + 1, destination, length);
    destination[length] = 0;
}

void CopyCStringToPascal(const char* source, uint8_t* destination, int32_t n) {
    if (n < 1) return;
    // The length byte cannot count past 255, whatever room the buffer has.
    int32_t limit = std::min<int32_t>(n - 1, 255);
    int32_t length = 0;
    while (length < limit && source[length] != 0)
        ++length;
    MoveBytes(source, destination + 1, length);
    destination[0] = uint8_t(length);
}

bool CopyBytesIfSameCode(const void* source, int32_t n, int32_t code1, void* destination,
                         int32_t* count, int32_t code2) {
    // A mismatch leaves the destination and *count untouched.
    if (code1 != code2) return false;
    // *count enters as the limit and leaves as the bytes copied; a negative n or limit gives 0.
    int32_t copied = std::max<int32_t>(0, std::min(n, *count));
    MoveBytes(source, destination, copied);
    *count = copied;
    return true;
}
