// Bit and word operations, scans, and the record bitmaps built on them.
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Selections.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Works on packed bitmaps in which bit n sits in byte n >> 3 at position n & 7. Raw routines take
// a pointer and a bit or word count; the record routines derive that count from a table argument,
// and those given a handle also cap it by the handle's size before passing it on. RunningBitNumber
// is shared state: ListNextSetBits advances it from call to call, so a caller sets it to 0 before
// starting on a new bitmap.
int32_t RunningBitNumber = 0;

namespace {

// Copying through memcpy lets p have any alignment.
uint32_t Word32(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
uint16_t Word16(const void* p, int32_t i) {
    uint16_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(p) + 2 * i, 2);
    return w;
}
void PutWord16(void* p, int32_t i, uint16_t w) { std::memcpy(static_cast<uint8_t*>(p) + 2 * i, &w, 2); }

// The bits a table argument stands for.
int32_t BitCountOf(int16_t table) {
    // A negative argument selects the transaction's records: -3 gives the transactionRecordCount
    // of table 3, or 0 when there is no context.
    if (table >= 0) return TableRecordCount(table);
    TableContext* context = GetTableContext(int16_t(-table));
    return context ? context->transactionRecordCount : 0;
}
// Rounds up, so 17 bits need 2 words. The sum is 64-bit because bits + 15 could overflow near
// INT32_MAX.
int32_t WordsOf(int32_t bits) { return bits <= 0 ? 0 : int32_t((int64_t(bits) + 15) / 16); }
int32_t HandleBits(Handle h) { return h ? int32_t(std::min<int64_t>(int64_t(TbxGetHandleSize(h)) * 8, INT32_MAX)) : 0; }
// The words of the table, never more than both handles hold.
int32_t WordsFor(Handle a, Handle b, int16_t table) {
    int32_t words = WordsOf(BitCountOf(table));
    // A null handle brings the count to 0, so the word loops make no pass.
    for (Handle h : {a, b}) words = std::min(words, h ? TbxGetHandleSize(h) / 2 : 0);
    return words;
}

} // namespace

// --- Bits ------------------------------------------------------------------------

void SetMapBit(uint8_t* bitmap, int32_t n) { bitmap[n >> 3] |= uint8_t(1u << (n & 7)); }
void ClearMapBit(uint8_t* bitmap, int32_t n) { bitmap[n >> 3] &= uint8_t(~(1u << (n & 7))); }
bool TestMapBit(const uint8_t* bitmap, int32_t n) { return (bitmap[n >> 3] >> (n & 7)) & 1; }
// Keeps bit n and clears its seven neighbours in the same byte: with n = 10, byte 1 is masked with
// 0x04, so 0x0F becomes 0x04.
void AndMapBit(uint8_t* bitmap, int32_t n) { bitmap[n >> 3] &= uint8_t(1u << (n & 7)); }

// --- Words -----------------------------------------------------------------------

void ClearWords(void* block, int32_t n) {
    // n counts 16-bit words. The test keeps a negative count from turning into a huge size_t.
    if (n > 0) std::memset(block, 0, size_t(n) * 2);
}
void FillWordsWithOnes(void* block, int32_t n) {
    if (n > 0) std::memset(block, 0xFF, size_t(n) * 2);
}
void NotWords(void* block, int32_t n) {
    // The complement is computed as an int, so the cast drops its upper bits.
    for (int32_t i = 0; i < n; ++i) PutWord16(block, i, uint16_t(~Word16(block, i)));
}
void AndWords(void* destination, const void* source, int32_t n) {
    for (int32_t i = 0; i < n; ++i) PutWord16(destination, i, Word16(destination, i) & Word16(source, i));
}
void OrWords(void* destination, const void* source, int32_t n) {
    for (int32_t i = 0; i < n; ++i) PutWord16(destination, i, Word16(destination, i) | Word16(source, i));
}
void AndNotWords(void* destination, const void* source, int32_t n) {
    for (int32_t i = 0; i < n; ++i) PutWord16(destination, i, Word16(destination, i) & uint16_t(~Word16(source, i)));
}
bool BitmapsIntersect(const void* a, const void* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (Word16(a, i) & Word16(b, i)) return true;
    return false;
}

// --- Scans and counts ---------------------------------------------------------------

int32_t NextSetBit(const uint8_t* bitmap, int32_t start, int32_t limit) {
    int32_t n = start < 0 ? 0 : start;
    while (n < limit) {
        // Whole zero words are skipped at word boundaries that the limit
        // does not cut.
        if ((n & 31) == 0 && n <= limit - 32 && Word32(bitmap + (n >> 3)) == 0) {
            // With limit 40 the step is taken at 0 but not at 32, where only 8 bits remain and the
            // byte test below takes over.
            n += 32;
            continue;
        }
        // The byte may reach past the limit. With limit 35 a zero byte at 32 moves n to 40, which
        // ends the loop with -1.
        if ((n & 7) == 0 && bitmap[n >> 3] == 0) {
            n += 8;
            continue;
        }
        if (TestMapBit(bitmap, n)) return n;
        ++n;
    }
    return -1;
}

// n counts from 0, and the scan has no end of its own: the bitmap must hold at least n + 1 set
// bits.
int32_t FindNthSetBit(const uint8_t* bitmap, int32_t n) {
    int32_t remaining = n;
    for (int32_t at = 0;; at += 4) {
        uint32_t word = Word32(bitmap + at);
        if (word == 0) continue;
        int32_t count = word == 0xFFFFFFFFu ? 32 : std::popcount(word);
        // The wanted bit lies beyond this word, so its set bits are counted off.
        if (remaining >= count) {
            remaining -= count;
            continue;
        }
        // remaining drops only on set bits, because && skips the decrement otherwise. Word 0x0D
        // with remaining 1 passes bit 0, ignores clear bit 1 and returns bit 2.
        for (int32_t bit = at * 8;; ++bit)
            if (TestMapBit(bitmap, bit) && remaining-- == 0) return bit;
    }
}

int32_t CountSetBits(const uint8_t* bitmap, int32_t n) {
    if (n <= 0) return 0;
    int32_t count = 0, bytes = n >> 3, i = 0;
    // Eight bytes at a time, the bits summed in place (no call a word).
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, bitmap + i, 8);
        // Sums pairs, then nibbles, then bytes. The multiplication gathers the eight byte sums in
        // the top byte, where the largest total, 64, still fits.
        w = w - ((w >> 1) & 0x5555555555555555ull);
        w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
        w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        count += int32_t((w * 0x0101010101010101ull) >> 56);
    }
    for (; i < bytes; ++i) count += std::popcount(bitmap[i]);
    // Bits of the last byte from n on are masked off: n = 13 counts byte 0 whole and byte 1
    // through mask 0x1F.
    if (n & 7) count += std::popcount(uint8_t(bitmap[bytes] & ((1u << (n & 7)) - 1)));
    return count;
}

// output needs room for one number per set bit below n.
int32_t ListSetBits(const uint8_t* bitmap, int32_t* output, int32_t n) {
    int32_t written = 0;
    for (int32_t bit = NextSetBit(bitmap, 0, n); bit >= 0; bit = NextSetBit(bitmap, bit + 1, n))
        output[written++] = bit;
    return written;
}

// Resumes where the previous call stopped, through cursor, bitPosition and RunningBitNumber. There
// is no limit argument, so at least n more set bits must follow.
void ListNextSetBits(const uint8_t** cursor, int16_t* bitPosition, int32_t* output, int32_t n) {
    const uint8_t* byte = *cursor;
    int16_t position = *bitPosition;
    while (n > 0) {
        // Position 8 may be left over from the previous call. Stepping on only when another bit is
        // wanted avoids reading the byte behind the last one needed.
        if (position >= 8) {
            ++byte;
            position = 0;
            // Clear bytes pass in one step.
            while (*byte == 0) {
                ++byte;
                // Keeps the number in step with the skipped byte: after bytes 0x80, 0x00, 0x01 the
                // numbers listed are 7 and 16.
                RunningBitNumber += 8;
            }
        }
        bool set = (*byte >> position) & 1;
        ++position;
        if (set) {
            *output++ = RunningBitNumber;
            --n;
        }
        ++RunningBitNumber;
    }
    *cursor = byte;
    *bitPosition = position;
}

// Looks at no more than the first 512 bytes, that is 4096 bits. Bytes 0x01, 0x00, 0x80 give 7 + 8
// + 7 = 22.
int32_t LongestZeroRun(Handle bitmap) {
    if (!bitmap) return 0;
    int32_t bytes = std::min<int32_t>(TbxGetHandleSize(bitmap), 512);
    const uint8_t* p = TbxDeref(bitmap);
    int32_t longest = 0, run = 0;
    for (int32_t at = 0; at < bytes;) {
        if ((at & 3) == 0 && at + 4 <= bytes) {
            uint32_t word = Word32(p + at);
            if (word == 0) {
                run += 32;
                at += 4;
                continue;
            }
            if (word == 0xFFFFFFFFu) {
                // A full word ends the run, so the run is recorded before it restarts.
                longest = std::max(longest, run);
                run = 0;
                at += 4;
                continue;
            }
        }
        for (int bit = 0; bit < 8; ++bit) {
            if ((p[at] >> bit) & 1) {
                longest = std::max(longest, run);
                run = 0;
            } else {
                ++run;
            }
        }
        ++at;
    }
    // A run that reaches the end has met no set bit to record it, hence this last comparison.
    return std::max(longest, run);
}

// The scan stops only at an entry other than -1, so the caller must make sure there is one.
int32_t FindFirstNotMinusOne(const void* entries) {
    const uint8_t* p = static_cast<const uint8_t*>(entries);
    int32_t i = 0;
    while (Word32(p + 4 * i) == 0xFFFFFFFFu) ++i;
    return i;
}

// --- Record bitmaps -------------------------------------------------------------------

int32_t NextSetRecordBit(Handle bitmap, int32_t start, int16_t table) {
    if (!bitmap) return -1;
    return NextSetBit(TbxDeref(bitmap), start, std::min(BitCountOf(table), HandleBits(bitmap)));
}

void IntersectRecordBitmaps(Handle destination, Handle source, int16_t table) {
    // Works on the words both handles hold; destination words beyond that count keep their value.
    AndWords(TbxDeref(destination), TbxDeref(source), WordsFor(destination, source, table));
}

void UnionRecordBitmaps(Handle destination, Handle source, int16_t table) {
    OrWords(TbxDeref(destination), TbxDeref(source), WordsFor(destination, source, table));
}

void SubtractRecordBitmaps(Handle destination, Handle source, int16_t table) {
    AndNotWords(TbxDeref(destination), TbxDeref(source), WordsFor(destination, source, table));
}

// Only a pointer is given, so the block must already be large enough for the table's words.
void ClearRecordBitmap(uint8_t* bitmap, int16_t table) { ClearWords(bitmap, WordsOf(BitCountOf(table))); }

// Whole words are inverted: for 20 records, bits 20 to 31 flip as well.
void InvertRecordBitmap(uint8_t* bitmap, int16_t table) { NotWords(bitmap, WordsOf(BitCountOf(table))); }

void FillRecordBitmap(Handle bitmap, int16_t table) {
    if (!bitmap) return;
    int32_t bits = std::min(BitCountOf(table), HandleBits(bitmap));
    // Rounding up can pass the end of an odd-sized handle: 5 bytes hold 40 bits, which round to 3
    // words, while only 2 fit. Bits past the record count in the last word are set too.
    int32_t words = std::min(WordsOf(bits), TbxGetHandleSize(bitmap) / 2);
    // The saved state is put back at the end, so a handle the caller had locked stays locked.
    uint8_t state = TbxHGetState(bitmap);
    TbxLockHandle(bitmap);
    FillWordsWithOnes(TbxDeref(bitmap), words);
    TbxHSetState(bitmap, state);
}

int32_t CountRecordsInBitmap(Handle bitmap, int16_t table) {
    if (!bitmap) return 0;
    return CountSetBits(TbxDeref(bitmap), std::min(BitCountOf(table), HandleBits(bitmap)));
}

void ResizeBitmap(Handle bitmap, int32_t bits) {
    if (!bitmap) return;
    // The size is even, for the word operations, and at least two bytes more than the bits need:
    // 100 bits take 13 bytes and give 16, and 0 bits give 2.
    int32_t size = int32_t(((std::max<int64_t>(bits, 0) + 7) >> 3) + 3) & ~1;
    int32_t old = TbxGetHandleSize(bitmap);
    if (size == old) return;
    CacheResize(bitmap, size);
    // Added bytes are cleared so that new records start unselected. The handle is dereferenced
    // after the resize, as the block may have moved.
    if (gUtil.LastToolboxError == noErr && size > old) std::memset(TbxDeref(bitmap) + old, 0, size_t(size - old));
}

void SizeRecordBitmap(Handle bitmap, int16_t table) {
    // Negative arguments, which stand for transaction records, skip this update.
    if (table > 0) UpdateTableBitmaps(table);
    ResizeBitmap(bitmap, BitCountOf(table));
}
