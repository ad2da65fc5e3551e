/*
 * Reads a list of forms held in a handle: a header with the entry count at 0 and default form
 * numbers at 2 and 4, then fixed-size entries reached by 1-based number through one bounds check.
 */
#include "engine/db/Structure.h"

#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

Handle TableFormList(Handle definition) {
    if (!definition || TbxGetHandleSize(definition) < kDefinitionTFQZHandle + 4) return 0;
    Handle list;
    std::memcpy(&list, TbxDeref(definition) + kDefinitionTFQZHandle, 4);
    return list;
}

int16_t FormListCount(Handle list) {
    int32_t size = list ? TbxGetHandleSize(list) : 0;
    if (size < kFormListHeaderSize) return 0;
    int16_t count;
    std::memcpy(&count, TbxDeref(list), 2);
    int32_t whole = (size - kFormListHeaderSize) / kFormListEntrySize;
    // The stored count is not relied on beyond the whole entries that fit: 10 with room for 3
    // gives 3, and a negative count gives 0.
    return int16_t(std::clamp<int32_t>(count, 0, whole));
}

namespace {
const uint8_t* Entry(Handle list, int16_t entry) {
    if (entry < 1 || entry > FormListCount(list)) return nullptr;
    // Points into the list's own block, so it must be used before the list is resized.
    return TbxDeref(list) + kFormListHeaderSize + (entry - 1) * kFormListEntrySize;
}
} // namespace

int16_t FormListEntryId(Handle list, int16_t entry) { return FormListEntryWord(list, entry, kFormListIdOffset); }

int16_t FormListEntryWord(Handle list, int16_t entry, int32_t offset) {
    const uint8_t* e = Entry(list, entry);
    if (!e || offset < 0 || offset + 2 > kFormListEntrySize) return 0;
    int16_t word;
    std::memcpy(&word, e + offset, 2);
    return word;
}

int16_t FormListDefaultForm(Handle list, bool output) {
    if (!list || TbxGetHandleSize(list) < kFormListHeaderSize) return 0;
    int16_t number;
    std::memcpy(&number, TbxDeref(list) + (output ? 4 : 2), 2);
    // A default naming no present entry, such as 5 in a list of 3, reads as 0.
    return number >= 1 && number <= FormListCount(list) ? number : 0;
}

void FormListEntryName(Handle list, int16_t entry, uint8_t* name) {
    const uint8_t* e = Entry(list, entry);
    name[0] = 0;
    if (!e) return;
    const uint8_t* stored = e + kFormListNameOffset;
    // Cut to 31 characters, so the caller's buffer needs 32 bytes.
    name[0] = std::min<uint8_t>(stored[0], 31);
    std::memcpy(name + 1, stored + 1, name[0]);
}
