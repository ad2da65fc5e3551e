#include "engine/util/resources/IndexedStrings.h"

#include "engine/plugins/Placeholders.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>

namespace {

const FourCharCode kStringList = MakeFourCharCode("STR#");
const FourCharCode kCommandNames = MakeFourCharCode("THM#");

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

} // namespace

void GetIndexedString(uint8_t* destination, int16_t list, int16_t n) {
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
    bool cached = cache.listId == list && cache.list != 0 && TbxCurResFile() == cache.resFile &&
                  TbxIsValidHandle(cache.list) && TbxDeref(cache.list) != nullptr;
    if (!cached) {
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
    if (n < 1 || n > ListCount(cache.list)) return;
    int32_t offset = cache.item < n ? StepOver(cache.list, cache.offset, n - cache.item - 1)
                                    : StepOver(cache.list, 2, n - 1);
    if (offset < 0) return;
    cache.item = int16_t(n - 1);
    cache.offset = offset;
    CopyItem(cache.list, offset, destination, 256);
}

void GetPluginCommandName(uint8_t* destination, int16_t k, int16_t n) {
    destination[0] = 0;
    PluginEntry* entry = GetPluginEntry(k);
    if (!entry) return;
    int16_t saved = TbxCurResFile();
    if (entry->resFile != -1) TbxUseResFile(entry->resFile);
    Handle list = TbxGet1Resource(kCommandNames, entry->bundleId);
    if (!list) list = GetResourceChecked(kCommandNames, entry->bundleId);
    TbxUseResFile(saved);
    if (!list || n < 1 || n > ListCount(list)) return;
    int32_t offset = StepOver(list, 2, n - 1);
    if (offset >= 0) CopyItem(list, offset, destination, 81);
}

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
