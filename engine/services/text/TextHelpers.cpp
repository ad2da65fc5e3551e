/*
 * Searches, trims and converts Pascal strings and runs of bytes, and builds path texts from file
 * locations. When gUtil.DoubleByteMode is set, the searching and cutting routines ask the toolbox
 * for each byte's type, so that half of a two-byte character is not taken for a character of its
 * own. Searches without case go through FindTextNoCase, which picks a method by mode and collation
 * table. Its normalising step returns a length in gUtil.NormalizedLength, which must be read
 * before the next normalisation overwrites it.
 */
#include "engine/services/text/TextHelpers.h"
#include "engine/services/TextTables.h"
#include "engine/services/InternationalTables.h"

#include "engine/util/platform/DocumentHelpers.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Numerics.h"

#include <cstring>

namespace {

// The byte type is above 0 for the second byte of a pair, 0 for a single byte and below 0 for the
// first byte of a pair.
bool IsTrailingByte(const uint8_t* text, int32_t offset) {
    return TbxCharacterByteType(text, int16_t(offset), -2) > 0;
}

bool IsSingleByte(const uint8_t* text, int32_t offset) {
    return TbxCharacterByteType(text, int16_t(offset), -2) == 0;
}

// The map gives each byte a class, and bytes of equal class count as the same letter. A custom
// table takes precedence over the default.
const uint8_t* CollationMap() {
    const InternationalTables& t = GetInternationalTables();
    return t.hasCustomPair ? t.customPair.map : t.defaultPair.map;
}

} // namespace

void UpperCaseShortText(uint8_t* text, int16_t length) {
    if (length <= 0) return;
    // The local Pascal string holds 15 characters; bytes after the fifteenth stay as they were.
    if (length > 15) length = 15;
    uint8_t s[16];
    s[0] = uint8_t(length);
    std::memcpy(s + 1, text, size_t(length));
    TbxUprText(s, 1);
    std::memcpy(text, s + 1, size_t(length));
}

void OSTypeToPString(int32_t code, uint8_t* out) {
    uint8_t bytes[4];
    // Shifting takes the bytes from the low end, so the result does not depend on the machine's
    // byte order. Leading zero bytes are then dropped: 0x00004142 gives "AB", and 0 gives an empty
    // string.
    for (int i = 3; i >= 0; --i) {
        bytes[i] = uint8_t(uint32_t(code) & 0xFF);
        code = int32_t(uint32_t(code) >> 8);
    }
    int first = 0;
    while (first < 4 && bytes[first] == 0) ++first;
    out[0] = uint8_t(4 - first);
    std::memcpy(out + 1, bytes + first, size_t(4 - first));
}

int32_t PStringToCharCode(const uint8_t* string) {
    int16_t count = 0;
    int16_t length = string[0] > 20 ? 20 : string[0];
    // Start -1 means the beginning, but lets a zero byte come back as 0 instead of 1. An empty
    // string also gives 0.
    return CharCodeAt(string + 1, -1, length, &count);
}

int32_t CharCodeAt(const uint8_t* text, int32_t start, int32_t length, int16_t* count) {
    bool defaulted = start == -1;
    if (defaulted) start = 0;
    *count = 0;
    if (start < 0 || start >= length) return 0;
    // Trailing bytes are shifted in behind the first: 0x82 followed by a trailing 0xA0 gives
    // 0x82A0, with a count of 2.
    uint32_t code = text[start];
    int16_t n = 1;
    while (n < 4 && start + n < length && IsTrailingByte(text, start + n)) code = code << 8 | text[start + n++];
    *count = n;
    // At an explicit start a zero byte is reported as 1, which keeps it apart from the 0 of a
    // position outside the text.
    if (code == 0 && !defaulted) return 1;
    return int32_t(code);
}

void CharLengthAt(const uint8_t* text, int32_t position, int32_t end, int16_t* length) {
    if (position < 0 || position >= end) {
        *length = 0;
        return;
    }
    // A first byte with no room for its partner before end counts as one byte, so a caller
    // stepping by this length does not pass end.
    bool pair = gUtil.DoubleByteMode && position + 1 < end && TbxCharacterByteType(text, int16_t(position), -2) < 0;
    *length = pair ? 2 : 1;
}

// Binary search through charCodeIndex, which must list the items of string list 104 in ascending
// order of their character codes. The result is the item number, or 0 when no item has the code.
int16_t FindItemByCharCode(int32_t code) {
    const TextTables& t = GetTextTables();
    int16_t count = t.charCodeCount;
    if (count <= 0) return 0;
    uint8_t item[256];
    auto codeAt = [&](int16_t position) {
        GetIndexedString(item, 104, t.charCodeIndex[position - 1]);
        return PStringToCharCode(item);
    };
    // With 10 entries the probe starts at 5 and the steps run 5, 3, 2, 1.
    int16_t position = int16_t((count + 1) / 2), step = position;
    for (;;) {
        int32_t here = codeAt(position);
        if (here == code) return t.charCodeIndex[position - 1];
        if (step == 1) {
            // The neighbour on the side of the code, once.
            int16_t next = int16_t(here < code ? position + 1 : position - 1);
            if (next >= 1 && next <= count && codeAt(next) == code) return t.charCodeIndex[next - 1];
            return 0;
        }
        // Rounding up keeps the step from reaching 0 and brings it to 1, which ends the loop. The
        // clamps below keep the probe inside the table.
        step = int16_t((step + 1) / 2);
        position = int16_t(here < code ? position + step : position - step);
        if (position < 1) position = 1;
        if (position > count) position = count;
    }
}

void TruncatePString(uint8_t* string, int16_t n) {
    if (n < 0 || string[0] < n) return;
    // If the last byte to be kept is the first half of a pair, it goes too: n = 5 becomes 4 when
    // the fifth byte opens a pair.
    if (gUtil.DoubleByteMode && n >= 1 && TbxCharacterByteType(string + 1, int16_t(n - 1), -2) == -1) --n;
    string[0] = uint8_t(n);
}

int16_t FindPStringPosition(const uint8_t* pattern, const uint8_t* text) {
    int16_t p = pattern[0], t = text[0];
    if (p == 0 || p > t) return 0;
    // A match may begin only on a byte of the same type as the pattern's first, so a single-byte
    // pattern is not found in the second half of a pair.
    int16_t firstClass = gUtil.DoubleByteMode ? TbxCharacterByteType(pattern + 1, 0, -2) : 0;
    for (int16_t at = 0; at + p <= t; ++at) {
        if (gUtil.DoubleByteMode && TbxCharacterByteType(text + 1, at, -2) != firstClass) continue;
        if (std::memcmp(pattern + 1, text + 1 + at, size_t(p)) == 0) return int16_t(at + 1);
    }
    return 0;
}

int16_t FindTextNoCase(const uint8_t* pattern, const uint8_t* text, int16_t patternLength, int16_t textLength) {
    if (patternLength <= 0 || textLength <= 0 || patternLength > textLength) return 0;
    // Equal lengths leave only position 1 possible, so one comparison decides between 1 and 0.
    if (patternLength == textLength) {
        if (gUtil.DoubleByteMode) return CompareTextIntlToolbox(pattern, text, patternLength, textLength) == 0;
        const uint8_t* map = CollationMap();
        for (int16_t i = 0; i < textLength; ++i)
            if (map[pattern[i]] != map[text[i]]) return 0;
        return 1;
    }
    if (!gUtil.DoubleByteMode) {
        const uint8_t* map = CollationMap();
        for (int16_t at = 0; at + patternLength <= textLength; ++at) {
            int16_t i = 0;
            while (i < patternLength && map[pattern[i]] == map[text[at + i]]) ++i;
            if (i == patternLength) return int16_t(at + 1);
        }
        return 0;
    }
    if (GetInternationalTables().doubleByteCollation) return FindTextMatch(text, pattern, textLength, patternLength, 1);
    // Both normalised (they may grow up to twice), then searched whole
    // characters only.
    Handle copy = NewHandleChecked(2 * textLength);
    Ptr key = TbxNewPtr(2 * patternLength);
    int16_t result = 0;
    if (copy && key) {
        std::memcpy(TbxDeref(copy), text, size_t(textLength));
        NormalizeTextForCompare(TbxDeref(copy), textLength);
        // Cut to the normalised length so that the search does not run into the unused rest of the
        // buffer.
        TbxSetHandleSize(copy, gUtil.NormalizedLength);
        std::memcpy(key, pattern, size_t(patternLength));
        NormalizeTextForCompare(key, patternLength);
        int32_t keyLength = gUtil.NormalizedLength;
        // Without a replacement text the call only searches, giving an offset or a negative
        // number. Hits on a trailing byte are passed over, and the search resumes one byte later.
        int32_t found = TbxMunger(copy, 0, key, keyLength, nullptr, 0);
        while (found >= 0 && IsTrailingByte(TbxDeref(copy), found)) found = TbxMunger(copy, found + 1, key, keyLength, nullptr, 0);
        result = found >= 0 ? int16_t(found + 1) : 0;
    }
    // Either allocation can fail alone, so each is released on its own test.
    if (copy) TbxDisposeHandle(copy);
    if (key) TbxDisposePtr(key);
    return result;
}

int16_t FindPStringNoCase(const uint8_t* pattern, const uint8_t* text) {
    return FindTextNoCase(pattern + 1, text + 1, pattern[0], text[0]);
}

// Only the first caret is replaced: "Delete ^?" with "x" gives "Delete x?". Without a caret the
// template is copied unchanged. Since out is written last, it may be the same buffer as either
// input.
void InsertAtCaret(uint8_t* out, const uint8_t* templateText, const uint8_t* insert) {
    uint8_t result[256];
    CopyPString(templateText, result, 256);
    uint8_t caret[2] = {1, '^'};
    int16_t at = FindPStringBytes(caret, result);
    if (at > 0) {
        DeletePStringChars(result, at, 1);
        uint8_t tail[256];
        // The tail has to be saved before the next line shortens result, which would cut it off.
        CopyPSubstring(tail, 256, result, at, 255);
        result[0] = uint8_t(at - 1);
        BuildPString(result, 256, {result, insert, tail});
    }
    CopyPString(result, out, 256);
}

// Leading spaces are removed as well, and control bytes before the last character become
// underscores. In double-byte mode, only single bytes are touched, since half of a pair can have
// the same value as a space.
void TrimTrailingSpaces(uint8_t* string) {
    auto isSpace = [&](int16_t position) {
        return string[position] == ' ' && (!gUtil.DoubleByteMode || IsSingleByte(string + 1, position - 1));
    };
    while (string[0] > 0 && isSpace(string[0])) --string[0];
    int16_t lead = 0;
    while (lead < string[0] && isSpace(int16_t(lead + 1))) ++lead;
    if (lead) DeletePStringChars(string, 1, lead);
    if (string[0] < 2) return;
    for (int16_t i = 1; i < string[0]; ++i)
        if (string[i] < 32 && (!gUtil.DoubleByteMode || IsSingleByte(string + 1, i - 1))) string[i] = '_';
}

void LongToPString(int32_t value, uint8_t* out) { TbxNumToString(value, out); }

// Same result as LongToPString, with the arguments in the other order.
void PStringFromLong(uint8_t* out, int32_t value) { TbxNumToString(value, out); }

void LongToHexText(int32_t value, uint8_t* out, bool pad) {
    static const char digits[] = "0123456789ABCDEF";
    uint32_t v = uint32_t(value);
    char text[8];
    int n = 0;
    // Digits are collected from the low end and written out in reverse; the loop runs at least
    // once so that 0 gives "0". Padding widens to 4 or 8 digits: 0x1A gives "0x001A" and 0x12345
    // gives "0x00012345".
    do {
        text[n++] = digits[v & 15];
        v >>= 4;
    } while (v);
    int width = n;
    if (pad) width = n <= 4 ? 4 : 8;
    int length = 0;
    if (pad) {
        out[++length] = '0';
        out[++length] = 'x';
    }
    for (int i = width - 1; i >= 0; --i) out[++length] = uint8_t(i < n ? text[i] : '0');
    out[0] = uint8_t(length);
}

// Other characters are skipped, so "0x1A" reads as 26. Beyond eight digits the earliest ones are
// shifted out.
int32_t HexTextToLong(const uint8_t* string) {
    uint32_t value = 0;
    for (int i = 1; i <= string[0]; ++i) {
        uint8_t c = string[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit >= 0) value = value << 4 | uint32_t(digit);
    }
    return int32_t(value);
}

int32_t PStringToLong(const uint8_t* string) {
    uint8_t copy[81];
    CopyPString(string, copy, 81);
    if (gUtil.DoubleByteMode) {
        int32_t value = 0;
        TbxStringToNum(copy, &value);
        return value;
    }
    // Characters other than digits and minus are skipped, so "1,234" gives 1234, and each minus
    // flips the sign. The unsigned sum wraps on overflow without undefined behaviour.
    uint32_t value = 0;
    bool negative = false;
    for (int i = 1; i <= copy[0]; ++i) {
        if (copy[i] >= '0' && copy[i] <= '9') value = value * 10 + uint32_t(copy[i] - '0');
        else if (copy[i] == '-') negative = !negative;
    }
    return int32_t(negative ? 0u - value : value);
}

// Numbers 3 and 7 give "3$7.sel".
void BuildSetFileName(int16_t first, int16_t second, uint8_t* out) {
    uint8_t a[16], b[16];
    PStringFromLong(a, first);
    PStringFromLong(b, second);
    uint8_t suffix[5] = {4, '.', 's', 'e', 'l'};
    BuildPString(out, 64, {a, PChar('$'), b, suffix});
}

void GetFileSpecPath(uint8_t* out, const FSSpec* location) {
    out[0] = 0;
    uint8_t name[256];
    // The conversion below works in place, so it is done on a copy and the caller's location stays
    // unchanged.
    std::memcpy(name, location->name, size_t(location->name[0]) + 1);
    TbxTextMacToWin(name + 1, name[0]);
    int32_t folder;
    std::memcpy(&folder, &location->parID, 4);
    Handle path = 0;
    int16_t length = 0;
    if (TbxGetFullPath(location->vRefNum, folder, name, &length, &path) != noErr) return;
    // A path of 255 characters or more leaves out empty instead of being cut to a different path.
    if (length < 255) {
        out[0] = uint8_t(length);
        std::memcpy(out + 1, TbxDeref(path), size_t(length));
        TbxTextWinToMac(out + 1, length);
    }
    TbxDisposeHandle(path);
}

void GetDirectoryPathText(int32_t dirID, uint8_t* out) {
    out[0] = 0;
    uint8_t name[256] = {0};
    // Index -1 asks the catalog for the folder dirID itself; its name comes back in the buffer.
    CInfoPBRec record{name, kToolboxVolume, -1, dirID, 0, 0, 0};
    gUtil.LastToolboxError = TbxPBGetCatInfo(&record);
    if (gUtil.LastToolboxError != noErr) return;
    if (record.ioDrParID == 1) {
        // The volume root: its name is the POSIX root.
        CopyPString(name, out, 256);
        return;
    }
    uint8_t path[256];
    ChooseFolder(&record, path);
    PascalToCTextInPlace(path);
    // The path is C text by now, so its length is measured again and stored as the length byte.
    size_t length = std::strlen(reinterpret_cast<const char*>(path));
    out[0] = uint8_t(length);
    std::memcpy(out + 1, path, length);
    TbxTextWinToMac(out + 1, int32_t(length));
}

void BuildFilePathText(uint8_t* out, const uint8_t* name, int32_t dirID) {
    uint8_t folder[256];
    GetDirectoryPathText(dirID, folder);
    // No separator is added here. If the folder lookup failed, folder is empty and the result is
    // the bare name.
    BuildPString(out, 256, {folder, name});
}
