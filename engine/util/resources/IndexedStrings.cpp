#include "engine/util/resources/IndexedStrings.h"

#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

const FourCharCode kStringList = MakeFourCharCode("STR#");

} // namespace

namespace string_lists {

int16_t ListCount(Handle list) {
    if (TbxGetHandleSize(list) < 2) return 0;
    int16_t count;
    std::memcpy(&count, TbxDeref(list), 2);
    return count;
}

// Steps over `items` items from offset; -1 when the walk leaves the block.
int32_t StepOver(Handle list, int32_t offset, int32_t items) {
    int32_t size = TbxGetHandleSize(list);
    const uint8_t* block = TbxDeref(list);
    for (int32_t k = 0; k < items; ++k) {
        if (offset >= size) return -1;
        offset += block[offset] + 1;
    }
    return offset < size ? offset : -1;
}

// Copies the item at offset when it lies wholly inside the block.
void CopyItem(Handle list, int32_t offset, uint8_t* destination, int16_t size) {
    const uint8_t* item = TbxDeref(list) + offset;
    if (offset + item[0] + 1 > TbxGetHandleSize(list)) return;
    CopyPString(item, destination, size);
}

} // namespace string_lists

using namespace string_lists;

namespace {

void BuildDateMask(uint8_t* destination) {
    static const uint8_t month[] = "\2MM", day[] = "\2DD", year[] = "\2YY";
    static const uint8_t* const orders[6][3] = {{month, day, year}, {day, month, year},
                                                {year, month, day}, {month, year, day},
                                                {day, year, month}, {year, day, month}};
    Handle intl = TbxIUGetIntl(0);
    if (!intl) return;
    uint8_t order = TbxDeref(intl)[7];
    uint8_t separator = TbxDeref(intl)[9];
    if (order > 5) return;
    const uint8_t* const* parts = orders[order];
    BuildPString(destination, 81,
                 {parts[0], PChar(separator), parts[1], PChar(separator), parts[2]});
}

// The item offsets of the lists read lately, so that any item of a long
// list costs one step: offsets[k] is where item k + 1 starts, known up to the
// items read so far. An index is dropped when its list's block changes size,
// and an offset is taken only while the item before it still leads there
// (an item rewritten in place to another length drops the index).
struct ItemIndex {
    int32_t size = 0;
    std::vector<int32_t> offsets;
};
constexpr size_t kMostIndexedLists = 32;
std::unordered_map<Handle, ItemIndex> gItemIndexes;

// The list used last, found without a look-up.
Handle gLastList = 0;
ItemIndex* gLastIndex = nullptr;

ItemIndex& IndexOf(Handle list, int32_t size) {
    if (list == gLastList && gLastIndex->size == size) return *gLastIndex;
    auto found = gItemIndexes.find(list);
    if (found == gItemIndexes.end() && gItemIndexes.size() >= kMostIndexedLists) gItemIndexes.clear();
    ItemIndex& index = gItemIndexes[list];
    if (index.size != size || index.offsets.empty()) {
        index.size = size;
        index.offsets.assign(1, 2);
    }
    gLastList = list;
    gLastIndex = &index;
    return index;
}

// The offset of item n (1 or more) of the list's block through the list's
// index; -1 when the walk leaves the block.
int32_t IndexedOffset(Handle list, const uint8_t* block, int32_t size, int16_t n) {
    ItemIndex& index = IndexOf(list, size);
    std::vector<int32_t>& offsets = index.offsets;
    const size_t known = offsets.size();
    if (size_t(n) <= known) {
        // The usual case once the list has been read through: one look-up,
        // checked against the item before it.
        int32_t at = offsets[size_t(n - 1)];
        if (n == 1) return at < size ? at : -1;
        int32_t previous = offsets[size_t(n - 2)];
        if (previous + block[previous] + 1 == at) return at < size ? at : -1;
        offsets.assign(1, 2);
    }
    while (offsets.size() < size_t(n)) {
        int32_t at = offsets.back();
        if (at >= size) return -1;
        offsets.push_back(at + block[at] + 1);
    }
    int32_t at = offsets[size_t(n - 1)];
    return at < size ? at : -1;
}

// The item's copy goes to the library's copy through a pointer: seeing the
// length bounded by its byte, the compiler expanded it inline to a string
// move whose start-up cost was most of a read.
void* (*volatile const CopyBytes)(void*, const void*, size_t) = std::memcpy;

// Copies k (1 to 256) bytes: the short items most lists hold move in two
// overlapping fixed-size moves, the rest through the library's copy.
inline void CopyShort(uint8_t* destination, const uint8_t* source, size_t k) {
    if (k >= 8 && k <= 64) {
        if (k >= 32) {
            uint8_t head[32], tail[32];
            std::memcpy(head, source, 32);
            std::memcpy(tail, source + k - 32, 32);
            std::memcpy(destination, head, 32);
            std::memcpy(destination + k - 32, tail, 32);
        } else if (k >= 16) {
            uint8_t head[16], tail[16];
            std::memcpy(head, source, 16);
            std::memcpy(tail, source + k - 16, 16);
            std::memcpy(destination, head, 16);
            std::memcpy(destination + k - 16, tail, 16);
        } else {
            uint64_t head, tail;
            std::memcpy(&head, source, 8);
            std::memcpy(&tail, source + k - 8, 8);
            std::memcpy(destination, &head, 8);
            std::memcpy(destination + k - 8, &tail, 8);
        }
        return;
    }
    CopyBytes(destination, source, k);
}

} // namespace

void ForgetIndexedStringOffsets() {
    gItemIndexes.clear();
    gLastList = 0;
    gLastIndex = nullptr;
}

namespace {
// The usual read answered without the general path: an item of the list
// read last, from the file current then, whose offset is already known and
// still follows from the item before it. The handle is checked live before
// its block is touched; anything else (another list or file, a purged or
// resized block, an item not reached yet) takes the general path.
bool ReadKnownItem(uint8_t* destination, int16_t list, int16_t n) {
    const IndexedStringCache& cache = gUtil.indexCache;
    if (cache.listId != list || cache.list != gLastList || !gLastIndex || gUtil.DoubleByteMode) return false;
    const tbxmem::Slot* slot = tbxmem::LiveSlot(cache.list);
    if (!slot || !slot->data || slot->size != gLastIndex->size || n < 1) return false;
    const std::vector<int32_t>& offsets = gLastIndex->offsets;
    if (size_t(n) > offsets.size() || TbxCurResFile() != cache.resFile) return false;
    const uint8_t* block = slot->data;
    const int32_t size = slot->size;
    int16_t count;
    std::memcpy(&count, block, 2);
    const int32_t at = offsets[size_t(n - 1)];
    if (n > count || at >= size) return false;
    if (n > 1) {
        const int32_t previous = offsets[size_t(n - 2)];
        if (previous + block[previous] + 1 != at) return false;
    }
    const uint8_t* item = block + at;
    if (at + item[0] + 1 > size) return false;
    // What the general path leaves behind: the memory result of its size
    // query and the item read last.
    tbxmem::gHot.lastError = noErr;
    gUtil.indexCache.item = int16_t(n - 1);
    gUtil.indexCache.offset = at;
    CopyShort(destination, item, size_t(item[0]) + 1);
    return true;
}

// Everything but the usual read, kept out of line so that the usual read
// pays for no more than it uses.
[[gnu::noinline]] void ReadItem(uint8_t* destination, int16_t list, int16_t n);
} // namespace

void GetIndexedString(uint8_t* destination, int16_t list, int16_t n) {
    if (!ReadKnownItem(destination, list, n)) ReadItem(destination, list, n);
}

namespace {
void ReadItem(uint8_t* destination, int16_t list, int16_t n) {
    destination[0] = 0;
    if (gUtil.DoubleByteMode && list == kDateFormatList) {
        if (n == 4) {
            BuildDateMask(destination);
            return;
        }
        if (n <= 3) list = kDoubleByteTextsList;
    }
    IndexedStringCache& cache = gUtil.indexCache;
    // The file is compared before the handle is touched: when the list's file
    // has closed since, its handle is gone and must not be dereferenced.
    const uint8_t* block = nullptr;
    if (cache.listId == list && cache.list != 0 && TbxCurResFile() == cache.resFile && TbxIsValidHandle(cache.list))
        block = TbxDeref(cache.list);
    if (!block) {
        cache.listId = list;
        cache.list = TbxGetResource(kStringList, list);
        cache.offset = 2;
        cache.item = 0;
        cache.resFile = TbxCurResFile();
    }
    if (!cache.list) {
        TbxGetIndString(destination, list, n);
        return;
    }
    if (!block) block = TbxDeref(cache.list);
    int32_t size = TbxGetHandleSize(cache.list);
    int16_t count = 0;
    if (size >= 2) std::memcpy(&count, block, 2);
    if (n < 1 || n > count) return;
    int32_t offset = IndexedOffset(cache.list, block, size, n);
    if (offset < 0) return;
    cache.item = int16_t(n - 1);
    cache.offset = offset;
    // Only an item lying wholly inside the block is read.
    const uint8_t* item = block + offset;
    if (offset + item[0] + 1 <= size) CopyBytes(destination, item, size_t(item[0]) + 1);
}

} // namespace

void GetStringByNumber(uint8_t* destination, int16_t number) {
    destination[0] = 0;
    if (number <= 2048) {
        Handle h = TbxGetString(number);
        if (h && TbxGetHandleSize(h) > 0 && TbxDeref(h)[0] < TbxGetHandleSize(h))
            CopyPString(TbxDeref(h), destination, 256);
        return;
    }
    uint8_t item[256];
    TbxGetIndString(item, int16_t(number / 256), int16_t(number % 256));
    CopyPString(item, destination, 256);
}

void GetResourceNameText(uint8_t* destination, FourCharCode type, int16_t id) {
    destination[0] = 0;
    Handle h = GetResourceChecked(type, id);
    if (!h) return;
    uint8_t name[256] = {0};
    TbxGetResInfo(h, nullptr, nullptr, name);
    CopyPString(name, destination, 81);
}
