// The table directory in memory and in the file.
#include "engine/db/AddressTables.h"

#include "engine/services/EngineSettings.h"
#include "engine/db/cache/BlockData.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Random.h"

#include <cstring>

namespace {
// Keeps the table directory as one handle, a header followed by fixed-size entries, and swaps and
// writes it to the data file. The lookups return pointers into that handle's block, so a pointer
// holds good only until the block is resized or moved. The handle stays in the machine's byte
// order, and swapping for the file is done on a copy.
constexpr int16_t kDirectoryDescription = 48;
}

TableDirectoryHeader* TableDirectoryHead() {
    Handle d = gDataFile.tableDirectory;
    if (!d || TbxGetHandleSize(d) < kTableDirectoryHeaderSize) return nullptr;
    return reinterpret_cast<TableDirectoryHeader*>(TbxDeref(d));
}

TableDirectoryEntry* TableDirectoryEntryOf(int16_t table) {
    // Asked on every record loaded and unlocked: the directory's size and
    // place are looked up once for both checks.
    Handle d = gDataFile.tableDirectory;
    if (!d) return nullptr;
    int32_t size = 0;
    // When LiveHandleData gives no pointer, the size and the bytes come from the toolbox calls
    // instead.
    uint8_t* bytes = LiveHandleData(d, &size);
    if (!bytes) size = TbxGetHandleSize(d);
    if (size < kTableDirectoryHeaderSize) return nullptr;
    if (!bytes) bytes = TbxDeref(d);
    const TableDirectoryHeader* head = reinterpret_cast<const TableDirectoryHeader*>(bytes);
    if (table < 1 || table > head->tableCount) return nullptr;
    // Tables count from 1, so table 3 starts two entries after the header.
    int32_t at = kTableDirectoryHeaderSize + kTableDirectoryEntrySize * (table - 1);
    // The header's count is checked against the real size of the block, so a short directory
    // yields null instead of a pointer past its end.
    if (at + kTableDirectoryEntrySize > size) return nullptr;
    return reinterpret_cast<TableDirectoryEntry*>(bytes + at);
}

Handle NewTableDirectory() {
    Handle d = TbxNewHandleClear(kTableDirectoryHeaderSize);
    if (!d) return 0;
    TableDirectoryHeader* head = reinterpret_cast<TableDirectoryHeader*>(TbxDeref(d));
    head->indexTableAddress = kNoDataAddress;
    // The product is formed in unsigned arithmetic, where overflow wraps and is well defined.
    head->identifier = int32_t(uint32_t(int32_t(TbxRandom())) * TbxTickCount());
    int16_t sortOrder;
    std::memcpy(&sortOrder, CustomSettings() + kSortOrderOffset, 2);
    head->sortOrder = sortOrder;
    head->unchangedSinceLogStart = 1;
    return d;
}

void SwapTableDirectory(uint8_t* image, int32_t size, uint8_t toFile) {
    int32_t walked = 0;
    if (toFile)
        SwapStructureToFile(kDirectoryDescription, image, 0, &walked, size);
    else
        SwapStructureFromFile(kDirectoryDescription, image, 0, &walked, size);
}

OSErr WriteTableDirectory(DataAddress address) {
    Handle d = gDataFile.tableDirectory;
    if (!d) return gUtil.LastToolboxError = paramErr;
    int32_t size = TbxGetHandleSize(d);
    // The position is set first because the writes below are passed no address.
    OSErr err = SeekDataAddress(address, 0, 1);
    if (err != noErr) return err;
    if (gDataFile.native) return WriteFileAt(TbxDeref(d), size, DataFileRefNum);
    Handle copy = d;
    // TbxHandToHand replaces the handle in copy with a duplicate, so d still names the live
    // directory, which must not be swapped.
    if (TbxHandToHand(&copy) != noErr || !copy) return gUtil.LastToolboxError = memFullErr;
    SwapTableDirectory(reinterpret_cast<uint8_t*>(TbxDeref(copy)), size, 1);
    err = WriteFileAt(TbxDeref(copy), size, DataFileRefNum);
    TbxDisposeHandle(copy);
    return err;
}
