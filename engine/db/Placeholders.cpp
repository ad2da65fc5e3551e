#include "engine/db/Placeholders.h"

#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "platform/toolbox/Memory.h"

// Placeholder until the cache area exists: the cache is always full.
Handle CacheAllocate(int32_t size, uint8_t fallback) {
    if (!fallback) {
        gUtil.LastToolboxError = memFullErr;
        return 0;
    }
    uint8_t saved = gUtil.ReserveReleaseAllowed;
    gUtil.ReserveReleaseAllowed = 0;
    Handle h = size >= 0 ? TbxNewHandle(size) : 0;
    gUtil.ReserveReleaseAllowed = saved;
    gUtil.LastToolboxError = TbxMemError();
    return h;
}

// Placeholder until the cache area exists: every block is a toolbox handle.
int32_t CacheBlockSize(Handle block) {
    gUtil.LastToolboxError = 0;
    return TbxGetHandleSize(block);
}

// Placeholder until the database engine's byte helpers exist.
void BytesToPString(const uint8_t* bytes, int32_t length, uint8_t* destination) {
    if (length < 0) length = 0;
    if (length > 255) length = 255;
    TbxBlockMove(bytes, destination + 1, length);
    destination[0] = uint8_t(length);
}

// Placeholder until the database engine's byte helpers exist.
void PStringToBytes(const uint8_t* string, uint8_t* destination) {
    TbxBlockMove(string + 1, destination, string[0]);
}

// Placeholder until the structure options are read when a database opens.
uint8_t WildcardEndsOnly = 0;

namespace {
struct PlaceholderStructure {
    int16_t fieldCounts[255] = {};
    int16_t tableCount = 0;
};
PlaceholderStructure& Structure() {
    static PlaceholderStructure structure;
    return structure;
}
} // namespace

// Placeholder until the structure's table definitions are read: the counts tests set.
int16_t TableFieldCount(int16_t table) {
    const PlaceholderStructure& s = Structure();
    return table >= 1 && table <= s.tableCount ? s.fieldCounts[table - 1] : -1;
}

// Placeholder until the structure's table definitions are read.
void SetPlaceholderTableFieldCounts(const int16_t* fieldCounts, int16_t tableCount) {
    PlaceholderStructure& s = Structure();
    s.tableCount = tableCount < 0 ? 0 : (tableCount > 255 ? 255 : tableCount);
    for (int16_t i = 0; i < s.tableCount; ++i) s.fieldCounts[i] = fieldCounts[i];
}
