/*
 * Builds, cuts, joins, searches and converts length-prefixed strings in buffers the caller
 * supplies. Most of the care goes into overlap: when an output is also an input, the code saves a
 * copy, shifts bytes in a chosen order or picks another route. The longer concatenations are
 * layered on the shorter ones, each guarding its own last operand and leaving the others to the
 * layer below. The joining functions take no size, so their output buffer must hold the joined
 * length, up to 256 bytes.
 */
#include "engine/util/memory/PStrings.h"

#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

// Appends items until limit characters are in. With size 6, the character a and then "hello" give
// "ahell".
void BuildPString(uint8_t* out, int16_t size, std::initializer_list<PItem> items) {
    if (size < 1) return;
    if (size > 256) size = 256; // a length byte counts at most 255 characters
    bool inPlace = false;
    for (const PItem& item : items)
        if (item.string == out) inPlace = true;
    uint8_t temporary[256];
    uint8_t* target = inPlace ? temporary : out;
    int limit = size - 1;
    int length = 0;
    for (const PItem& item : items) {
        if (length >= limit) break;
        // A null string marks a character item, so a null string pointer passed as an item appends
        // the character 0.
        if (!item.string) {
            target[1 + length++] = item.character;
            continue;
        }
        int n = item.string[0];
        if (n > limit - length) n = limit - length;
        std::memmove(target + 1 + length, item.string + 1, size_t(n));
        length += n;
    }
    target[0] = uint8_t(length);
    if (inPlace) CopyPSubstring(out, size, temporary, 1, int16_t(length));
}

void CopyPString(const uint8_t* source, uint8_t* destination, int16_t size) {
    if (size <= 0) return;
    int n = source[0];
    if (n > size - 1) n = size - 1;
    // memmove allows overlap, so a string can be shortened in place by passing it as both source
    // and destination.
    std::memmove(destination + 1, source + 1, size_t(n));
    destination[0] = uint8_t(n);
}

void CopyPSubstring(uint8_t* out, int16_t size, const uint8_t* source, int16_t position, int16_t count) {
    // The caller keeps position within 1..source[0] + 1; the available count
    // is taken in 8-bit arithmetic as the routine always has.
    int available = uint8_t(source[0] - position + 1);
    // For "hello", position 4 and count 9, two characters are available and the result is "lo".
    // Position 6 gives 0 available and an empty string.
    int16_t n = count < available ? count : int16_t(available);
    if (n > int16_t(size - 1)) n = int16_t(size - 1);
    if (n < 0) n = 0;
    std::memmove(out + 1, source + position, size_t(n));
    out[0] = uint8_t(n);
}

// The offset counts from the length byte, so 1 is the first character. The source's length isn't
// consulted: the caller must keep the range inside it. Only the low 8 bits of count are used, for
// the length and the move alike.
void PStringFromRange(uint8_t* destination, const uint8_t* source, int16_t offset, int16_t count) {
    destination[0] = uint8_t(count);
    std::memmove(destination + 1, source + offset, uint8_t(count));
}

int16_t PStringLength(const uint8_t* s) { return s[0]; }

void InsertPString(const uint8_t* inserted, uint8_t* target, int16_t position) {
    uint8_t copy[256];
    // Opening the gap shifts the target's own characters, so a string inserted into itself is read
    // from a copy.
    if (inserted == target) {
        std::memcpy(copy, inserted, size_t(inserted[0]) + 1);
        inserted = copy;
    }
    int n = inserted[0];
    if (n > 255 - target[0]) n = 255 - target[0];
    // The tail moves first, before the new characters take its place. Inserting "bc" at 2 in "ad"
    // moves d to position 4 and gives "abcd"; at target[0] + 1 the tail is empty and this is an
    // append.
    TbxBlockMove(target + position, target + position + n, target[0] - position + 1);
    TbxBlockMove(inserted + 1, target + position, n);
    target[0] = uint8_t(target[0] + n);
}

void DeletePStringChars(uint8_t* s, int16_t position, int16_t count) {
    // Cuts the count at the string's end: for "hello", position 4 and count 9 it becomes 2,
    // leaving "hel". A position past the end gives 0 or less and changes nothing.
    if (position + count > s[0] + 1) count = int16_t(s[0] - position + 1);
    if (count <= 0) return;
    TbxBlockMove(s + position + count, s + position, s[0] - position - count + 1);
    s[0] = uint8_t(s[0] - count);
}

int16_t ComparePStrings(const uint8_t* a, const uint8_t* b) {
    int n = a[0] < b[0] ? a[0] : b[0];
    for (int i = 1; i <= n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    // Callers should test the sign, not for -1 or 1: "ab" against "abcd" gives -2.
    return int16_t(a[0] - b[0]);
}

namespace {

// Appends b's characters to out, keeping at most 255 characters.
void AppendPString(uint8_t* out, const uint8_t* b) {
    int n = b[0];
    if (n > 255 - out[0]) n = 255 - out[0];
    std::memmove(out + 1 + out[0], b + 1, size_t(n));
    // The length is written last, because the old one places the new characters.
    out[0] = uint8_t(out[0] + n);
}

} // namespace

void ConcatPStrings(uint8_t* out, const uint8_t* a, const uint8_t* b) {
    if (out == a) {
        AppendPString(out, b);
    } else if (out == b) {
        // Copying a over out would destroy b, so a is inserted in front instead. If the result is
        // too long, the end of a is cut.
        InsertPString(a, out, 1);
    } else {
        std::memmove(out, a, size_t(a[0]) + 1);
        AppendPString(out, b);
    }
}

void Concat3PStrings(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c) {
    uint8_t last[256];
    // Only c needs saving, since ConcatPStrings copes with out being a or b but overwrites out
    // before c is read.
    if (out == c) {
        std::memcpy(last, c, size_t(c[0]) + 1);
        c = last;
    }
    ConcatPStrings(out, a, b);
    AppendPString(out, c);
}

void Concat4PStrings(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d) {
    uint8_t last[256];
    if (out == d) {
        std::memcpy(last, d, size_t(d[0]) + 1);
        d = last;
    }
    Concat3PStrings(out, a, b, c);
    AppendPString(out, d);
}

void Concat5PStrings(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d,
                     const uint8_t* e) {
    uint8_t last[256];
    if (out == e) {
        std::memcpy(last, e, size_t(e[0]) + 1);
        e = last;
    }
    Concat4PStrings(out, a, b, c, d);
    AppendPString(out, e);
}

void Concat8PStrings(uint8_t* out, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3, const uint8_t* s4,
                     const uint8_t* s5, const uint8_t* s6, const uint8_t* s7, const uint8_t* s8) {
    uint8_t front[256];
    // The front half is joined in its own buffer before out is written, so out may be any of the
    // eight inputs. With 200 characters in s5 to s8, only the first 55 of the front fit.
    Concat4PStrings(front, s1, s2, s3, s4);
    Concat4PStrings(out, s5, s6, s7, s8);
    ConcatPStrings(out, front, out);
}

int16_t FindPStringBytes(const uint8_t* pattern, const uint8_t* text) {
    // The number of places where the pattern can start: "lo" in "hello" has 4. Staying within them
    // keeps the memcmp inside the text.
    int last = text[0] - pattern[0] + 1;
    if (last < 1) return 0;
    // An empty pattern is found at 1, even in an empty text.
    if (pattern[0] == 0) return 1;
    // Each place where the first byte is, then the rest there: the first
    // place that holds the whole pattern, as a comparison at every place.
    const uint8_t* end = text + last + 1;
    for (const uint8_t* at = text + 1; at < end; ++at) {
        at = static_cast<const uint8_t*>(std::memchr(at, pattern[1], size_t(end - at)));
        if (!at) return 0;
        if (std::memcmp(at + 1, pattern + 2, size_t(pattern[0] - 1)) == 0) return int16_t(at - text);
    }
    return 0;
}

char* PStringToCStringInPlace(uint8_t* s) {
    int n = s[0];
    std::memmove(s, s + 1, size_t(n));
    // The terminator lands where the last character was, so the text needs no extra byte. The
    // length is lost, and a zero among the characters ends the text early.
    s[n] = 0;
    return reinterpret_cast<char*>(s);
}

uint8_t* CStringToPStringInPlace(char* s) {
    size_t n = strnlen(s, 255);
    // The characters move up before the length is stored, since byte 0 still holds the first one.
    // Text past 255 characters is cut.
    std::memmove(s + 1, s, n);
    s[0] = char(n);
    return reinterpret_cast<uint8_t*>(s);
}

bool CStringEqualsPString(const char* text, const uint8_t* s) {
    // Equal lengths are required first, which keeps memcmp within both strings.
    return std::strlen(text) == s[0] && std::memcmp(text, s + 1, s[0]) == 0;
}

uint8_t ByteAt(const uint8_t* text, int32_t position) { return text[position]; }

void SetByteAt(uint8_t* buffer, int32_t position, uint8_t value) { buffer[position] = value; }

void ReplaceMarkerPrefix(uint8_t* s) {
    // A name that is only the mark stays as it is.
    if (s[0] <= 1 || s[1] != kInterprocessMark) return;
    DeletePStringChars(s, 1, 1);
    // s is both output and last item, so BuildPString takes its in-place route; a result over 255
    // characters loses its end.
    BuildPString(s, 256, {gUtil.InterprocessPrefix, s});
}
