// Byte items named by stable keys: adding an item answers its key, which
// stays the item's until it is removed, whatever happens to other items.
// The items live in the variable block list (key = position); a removed
// item keeps its place and its key goes on the free list, from which the
// next addition takes a key again. Used as the text table
// of the outline lists, whose entries keep the key of each of their texts.
#pragma once

#include "engine/util/memory/NumberArrays.h"
#include "engine/util/memory/VariableBlockArray.h"

#include <vector>

class KeyedPairArray : public VariableBlockArray {
public:
    KeyedPairArray(int16_t itemGrowStep, int16_t byteGrowStep)
        : VariableBlockArray(itemGrowStep, byteGrowStep, 0) {}

    // The key of the new item, or -1 when memory fails.
    virtual int32_t AddPair(const void* source, int32_t size);
    // False for a key that names no item, or when memory fails (the item
    // then stays as it was).
    virtual bool ReplacePair(int32_t key, const void* source, int32_t size);
    // A key that names no item is ignored.
    virtual void RemovePair(int32_t key);
    // The item's bytes (good until the next change) and size; null and 0 for
    // a key that names no item.
    const uint8_t* GetPair(int32_t key, int32_t* size);
    // Removes every item and frees every key.
    void ClearPairs();
    // Whether the key names an item.
    bool HasKey(int32_t key);
    // Number of items.
    int32_t GetPairCount() { return GetCount() - freeCount; }

protected:
    bool Store(int32_t key, const void* source, int32_t size);
    bool IsFree(int32_t key) const {
        return size_t(key) / 64 < freeBits.size() && (freeBits[size_t(key) / 64] >> (key % 64) & 1);
    }
    void FreeKey(int32_t key);
    // The largest free key (the next one taken), or -1.
    int32_t LargestFreeKey() const;
    void TakeFreeKey(int32_t key);
    // The free keys as a bit per key, with a bit per word of them that has
    // any set, so that freeing, testing and finding the largest free key
    // cost no shifting of other keys.
    std::vector<uint64_t> freeBits, freeWords;
    int32_t freeCount = 0;
};

// The text table of the outline lists: texts of at most 255 characters.
class KeyedPairTable : public KeyedPairArray {
public:
    KeyedPairTable() : KeyedPairArray(16, 256) {}
    // Copies the text (cut to 255 characters) into a length-prefixed string;
    // an empty string for a key that names no text.
    void GetText(int32_t key, uint8_t* text);
};
