/*
 * Keeps item keys stable by marking removed positions free instead of closing the gap. AddPair
 * refills the largest free key before it appends, and RemovePair trims free keys from the end. Two
 * bitmap levels and freeCount describe the same set of keys and must change together, through
 * FreeKey and TakeFreeKey.
 */
#include "engine/util/memory/KeyedPairArray.h"

#include <algorithm>
#include <cstring>

bool KeyedPairArray::HasKey(int32_t key) {
    if (key < 0 || key >= GetCount()) return false;
    return !IsFree(key);
}

void KeyedPairArray::FreeKey(int32_t key) {
    // Key 4100 is bit 4 of freeBits[64], and word 64 is bit 0 of freeWords[1].
    const size_t word = size_t(key) / 64;
    if (freeBits.size() <= word) freeBits.resize(word + 1, 0);
    if (freeWords.size() <= word / 64) freeWords.resize(word / 64 + 1, 0);
    freeBits[word] |= uint64_t(1) << (key % 64);
    freeWords[word / 64] |= uint64_t(1) << (word % 64);
    ++freeCount;
}

int32_t KeyedPairArray::LargestFreeKey() const {
    for (size_t s = freeWords.size(); s-- > 0;) {
        // Zero words must be skipped because __builtin_clzll is undefined for 0. A set summary bit
        // guarantees that its freeBits word is nonzero.
        if (!freeWords[s]) continue;
        const size_t word = s * 64 + size_t(63 - __builtin_clzll(freeWords[s]));
        return int32_t(word * 64 + size_t(63 - __builtin_clzll(freeBits[word])));
    }
    return -1;
}

void KeyedPairArray::TakeFreeKey(int32_t key) {
    const size_t word = size_t(key) / 64;
    freeBits[word] &= ~(uint64_t(1) << (key % 64));
    // The summary bit goes only when the word's last free key does; otherwise LargestFreeKey would
    // read an empty word.
    if (!freeBits[word]) freeWords[word / 64] &= ~(uint64_t(1) << (word % 64));
    --freeCount;
}

bool KeyedPairArray::Store(int32_t key, const void* source, int32_t size) {
    // Bytes of the same size are written in place; others move the items
    // after them.
    int32_t oldSize;
    uint8_t* bytes = GetItemPointer(key, &oldSize);
    if (oldSize == size) {
        if (size) std::memcpy(bytes, source, size);
        return true;
    }
    return SetAt(key, source, size);
}

int32_t KeyedPairArray::AddPair(const void* source, int32_t size) {
    if (freeCount) {
        const int32_t key = LargestFreeKey();
        // The key is taken only after the store succeeds, so a failure leaves it free.
        if (!Store(key, source, size)) return -1;
        TakeFreeKey(key);
        return key;
    }
    return Append(source, size);
}

bool KeyedPairArray::ReplacePair(int32_t key, const void* source, int32_t size) {
    return HasKey(key) && Store(key, source, size);
}

void KeyedPairArray::RemovePair(int32_t key) {
    if (!HasKey(key)) return;
    // The last item goes with its key; others keep their place so the keys
    // after them stay valid.
    if (key == GetCount() - 1) {
        DeleteLast();
        // Free keys that now lie at the end go too.
        while (freeCount && LargestFreeKey() == GetCount() - 1) {
            // Taken before DeleteLast, which changes GetCount. With key 3 free among 0 to 4,
            // removing 4 also drops 3 and leaves three positions.
            TakeFreeKey(GetCount() - 1);
            DeleteLast();
        }
        return;
    }
    // The bytes stay until the key is taken again.
    FreeKey(key);
}

const uint8_t* KeyedPairArray::GetPair(int32_t key, int32_t* size) {
    *size = 0;
    if (!HasKey(key)) return nullptr;
    return GetItemPointer(key, size);
}

void KeyedPairArray::ClearPairs() {
    Clear();
    freeBits.clear();
    freeWords.clear();
    freeCount = 0;
}

void KeyedPairTable::GetText(int32_t key, uint8_t* text) {
    int32_t size;
    const uint8_t* bytes = GetPair(key, &size);
    // A missing key gives size 0, so its null pointer is never copied from. The text buffer needs
    // up to 256 bytes.
    if (size > 255) size = 255;
    text[0] = static_cast<uint8_t>(size);
    if (size) std::memcpy(text + 1, bytes, size);
}
