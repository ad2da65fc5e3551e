// Length-prefixed strings: byte 0 is the length (0 to 255, read unsigned),
// bytes 1 to length the characters; positions are 1-based. Where an operation
// takes a size it is the destination buffer's size in bytes, length byte
// included, so a buffer of size n holds n - 1 characters. Every operation cuts
// rather than overflows, and an output may also be one of the inputs where
// stated. Nothing here allocates; temporaries are 256-byte stack buffers.
#pragma once

#include <cstdint>
#include <initializer_list>

// One item of BuildPString: a character, or a string whose characters are
// appended. (Items are tagged so that a string is never confused with a
// character code, whatever its address.)
struct PItem {
    const uint8_t* string; // null for a character item
    uint8_t character;
    PItem(const uint8_t* s) : string(s), character(0) {}
};
inline PItem PChar(uint8_t c) {
    PItem item(nullptr);
    item.character = c;
    return item;
}

// out := the items in order, cut to size - 1 characters (255 at most, so a
// size above 256 counts as 256). An item may be out itself (append or
// prepend in place).
void BuildPString(uint8_t* out, int16_t size, std::initializer_list<PItem> items);
// Nothing when size <= 0; else copies min(source[0], size - 1) characters.
void CopyPString(const uint8_t* source, uint8_t* destination, int16_t size);
// min(count, source[0] - position + 1, size - 1) characters from position.
void CopyPSubstring(uint8_t* out, int16_t size, const uint8_t* source, int16_t position, int16_t count);
// destination := count bytes from source + offset.
void PStringFromRange(uint8_t* destination, const uint8_t* source, int16_t offset, int16_t count);
int16_t PStringLength(const uint8_t* s);
// Inserts in front of position (1 to target[0] + 1); only the first
// 255 - target[0] characters of inserted go in.
void InsertPString(const uint8_t* inserted, uint8_t* target, int16_t position);
void DeletePStringChars(uint8_t* s, int16_t position, int16_t count);
// Unsigned bytes: -1 or 1 at the first difference, else a[0] - b[0].
int16_t ComparePStrings(const uint8_t* a, const uint8_t* b);
// out := a b; out may be a (append) or b (prepend: all of b is kept).
void ConcatPStrings(uint8_t* out, const uint8_t* a, const uint8_t* b);
void Concat3PStrings(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c);
void Concat4PStrings(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d);
void Concat5PStrings(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d,
                     const uint8_t* e);
// Over 255 characters, all of s5 to s8 are kept and the end of s1 to s4 dropped.
void Concat8PStrings(uint8_t* out, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3, const uint8_t* s4,
                     const uint8_t* s5, const uint8_t* s6, const uint8_t* s7, const uint8_t* s8);
// 1-based position of pattern in text, byte for byte; 0 when absent.
int16_t FindPStringBytes(const uint8_t* pattern, const uint8_t* text);
// The same buffer as zero-terminated text, and back.
char* PStringToCStringInPlace(uint8_t* s);
uint8_t* CStringToPStringInPlace(char* s);
bool CStringEqualsPString(const char* text, const uint8_t* s);
uint8_t ByteAt(const uint8_t* text, int32_t position);
void SetByteAt(uint8_t* buffer, int32_t position, uint8_t value);
// The interprocess mark at the start of a name (s holds 256 bytes) is shown
// as InterprocessPrefix.
void ReplaceMarkerPrefix(uint8_t* s);

constexpr uint8_t kInterprocessMark = 215;
