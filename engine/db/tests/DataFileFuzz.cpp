// Fuzz target for the data file's readers: the bytes are segment 1 of a data
// file, in a file of their own opened for reading only. The target reads the
// header, the segment table, the table directory and the index descriptors as
// the open does, then every record address of every table, the deleted
// chain, every index page address, and the allocation bitmaps over each
// record. Driven by the unit tests; with QZ_FUZZ_MAIN (the data_file_fuzz
// program) it is also the libFuzzer entry. Beyond not reaching outside its
// buffers:
// - a refused file answers one of the readers' codes;
// - no chain walk is endless and no allocation passes what the file can
//   justify (the readers bound every count by the file);
// - the file's bytes and length never change;
// - no handle or cache block outlives the target.
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/cache/BufferBlocks.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/DataFile.h"
#include "engine/db/FlushState.h"
#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int16_t kMostTables = 64;
constexpr int32_t kMostRecords = 9000;
constexpr int16_t kMostIndexes = 16;
constexpr int32_t kMostPages = 1200;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Handle LongAt(Handle h, int32_t i) {
    Handle v;
    std::memcpy(&v, TbxDeref(h) + 4 * i, 4);
    return v;
}

void ReleaseTableOfBlocks(Handle* table) {
    if (!*table) return;
    for (int32_t i = 0; i < CacheBlockSize(*table) / 4; ++i)
        if (Handle block = LongAt(*table, i)) CacheRelease(block);
    CacheRelease(*table);
    *table = 0;
}

// Everything the lookups cached, then the data file state.
void ReleaseAll() {
    for (TableDescriptor& d : gStructure.tables) {
        ReleaseTableOfBlocks(&d.loadedPages);
        if (d.pageList) CacheRelease(d.pageList);
        d.pageList = 0;
    }
    gStructure.tables.clear();
    for (int16_t i = 1; GetIndexDescriptor(i); ++i) {
        IndexDescriptor* d = GetIndexDescriptor(i);
        Handle pages = d->addressPages, list = d->pageList;
        ReleaseTableOfBlocks(&pages);
        if (list) CacheRelease(list);
        d = GetIndexDescriptor(i);
        d->addressPages = d->pageList = 0;
    }
    CloseAllSegments();
    CloseSegmentsAndDiscardTable(int16_t(gDataFile.segments.size()));
    ResetDataFileState();
    ResetFlushState();
}

bool KnownCode(OSErr err) {
    static const OSErr kCodes[] = {3, -9952, -9950, eofErr, -10503, -10504, -9997, memFullErr};
    return std::find(std::begin(kCodes), std::end(kCodes), err) != std::end(kCodes);
}

void ReadEverything() {
    const TableDirectoryHeader* head = TableDirectoryHead();
    int16_t tables = std::min<int16_t>(int16_t(head->tableCount), kMostTables);
    gStructure.tables.resize(size_t(tables));
    for (int16_t t = 1; t <= tables; ++t) {
        const TableDirectoryEntry* entry = TableDirectoryEntryOf(t);
        int32_t records = std::min<int32_t>(int32_t(entry->recordCount), kMostRecords);
        for (int32_t r = 0; r < records; ++r) {
            int32_t length = 0;
            DataAddress address = GetRecordAddress(r, t, &length);
            if (address > 0 && length > 0) TestAllocationRange(address, std::min(length, 1 << 20));
        }
        // The deleted chain: at most one step a record.
        int32_t slot = TableDirectoryEntryOf(t)->firstDeleted;
        for (int32_t steps = 0; slot != kNoDeletedRecord && steps <= records; ++steps) {
            int32_t length = 0;
            DataAddress address = GetRecordAddress(slot, t, &length);
            if (address >= 0 || address == -2) break;
            slot = -address - 1;
        }
    }
    for (int16_t i = 1; i <= kMostIndexes && GetIndexDescriptor(i); ++i) {
        int32_t pages = std::min<int32_t>(int32_t(GetIndexDescriptor(i)->pageCount), kMostPages);
        for (int32_t p = 0; p < pages; ++p) {
            int32_t length = 0;
            GetIndexPageAddress(p, i, &length);
        }
    }
    // The bitmaps over the whole of segment 1.
    const DataSegment* first = SegmentEntry(1);
    TestAllocationRange(0, first->allocatedEnd);
}

} // namespace

int DataFileFuzzInput(const uint8_t* data, size_t size) {
    // A cache area whose first batch of master pointers is made already, so
    // that the blocks in use before and after a run compare.
    static const bool area = [] {
        if (!InitCacheArea(1 << 20)) return false;
        std::vector<Handle> warm;
        for (int i = 0; i < 16; ++i)
            warm.push_back(CacheAllocate(8, 0));
        for (Handle h : warm)
            CacheRelease(h);
        return true;
    }();
    (void)area;
    const std::string path = "/tmp/qz_datafile_fuzz_" + std::to_string(::getpid()) + ".QZD";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    // The lookups report damage: the reports stay silent, and their damage
    // lists are emptied after each run.
    // No resource file is searched meanwhile: a message loaded from one would
    // stay with its file.
    ResetErrorReporting();
    gErrors.ErrorMessagesOn = 0;
    int16_t resourceFile = TbxCurResFile();
    TbxUseResFile(0);
    int32_t handles = TbxLiveHandleCount();
    ReleaseKeptRecordBufferBlocks(); // blocks kept for the next buffer are no one's
    int32_t blocks = CacheBlocksInUse();
    ResetDataFileState();
    ResetFlushState();
    ResetCacheDirectory();
    gStructure.tables.clear();

    FSSpec location;
    TbxPathToFSSpec(path.c_str(), &location);
    int16_t ref = 0;
    FuzzCheck(TbxFSpOpenDF(&location, fsRdPerm, &ref) == noErr, "the input opens");
    DataFileHeader header;
    uint8_t native = 1;
    OSErr err = ReadDataFileHeader(ref, &header, &native);
    if (err == noErr) {
        gDataFile.header = header;
        gDataFile.native = native;
        SegmentState first;
        first.fileRef = ref;
        first.open = 1;
        first.writeProtected = 1;
        err = ReadSegmentTable(first);
        ref = 0; // the segment table owns it now
    }
    if (err == noErr) err = ReadTableDirectory();
    if (err == noErr) err = ReadIndexDescriptors();
    bool accepted = err == noErr;
    FuzzCheck(accepted || KnownCode(err), "a refused file answers a known code");
    if (accepted) ReadEverything();
    if (ref) TbxFSClose(ref);
    ReleaseAll();
    ResetErrorReporting();
    TbxUseResFile(resourceFile);
    FuzzCheck(ReadFile(path) == Bytes(data, data + size), "the file is never written");
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle outlives the target");
    ReleaseKeptRecordBufferBlocks();
    FuzzCheck(CacheBlocksInUse() == blocks, "no cache block outlives the target");
    std::remove(path.c_str());
    return accepted ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/toolbox/Resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The other byte order is read through the engine's swap descriptions.
    if (!gUtil.byteSwap && TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE) >= 1)
        LoadByteSwapDescriptions("");
    DataFileFuzzInput(data, size);
    return 0;
}
#endif
