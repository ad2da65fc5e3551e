#include "engine/util/memory/KeyedPairArray.h"

#include <cstring>

bool KeyedPairArray::HasKey(int32_t key) {
    if (key < 0 || key >= GetCount()) return false;
    int32_t at;
    return !freeKeys.BinarySearch(&key, &at);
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
    if (int32_t n = freeKeys.GetCount()) {
        int32_t key = reinterpret_cast<int32_t*>(freeKeys.GetElements())[n - 1];
        if (!Store(key, source, size)) return -1;
        freeKeys.RemoveLast();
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
        while (int32_t n = freeKeys.GetCount()) {
            int32_t last = reinterpret_cast<int32_t*>(freeKeys.GetElements())[n - 1];
            if (last != GetCount() - 1) break;
            freeKeys.RemoveLast();
            DeleteLast();
        }
        return;
    }
    // The bytes stay until the key is taken again.
    freeKeys.Add(&key);
}

const uint8_t* KeyedPairArray::GetPair(int32_t key, int32_t* size) {
    *size = 0;
    if (!HasKey(key)) return nullptr;
    return GetItemPointer(key, size);
}

void KeyedPairArray::ClearPairs() {
    Clear();
    freeKeys.Clear();
}

void KeyedPairTable::GetText(int32_t key, uint8_t* text) {
    int32_t size;
    const uint8_t* bytes = GetPair(key, &size);
    if (size > 255) size = 255;
    text[0] = static_cast<uint8_t>(size);
    if (size) std::memcpy(text + 1, bytes, size);
}
