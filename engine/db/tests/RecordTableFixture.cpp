#include "engine/db/tests/RecordTableFixture.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/FlushState.h"
#include "engine/db/Placeholders.h"
#include "engine/db/Structure.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {
std::string gFolder;

// A new one-segment data file with a table directory entry per table.
void OpenTestDataFile() {
    if (!gFolder.empty()) return;
    char pattern[] = "/tmp/qz-records-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    gFolder = pattern;
    std::string path = gFolder + "/Base.QZD";
    // A new data file starts as zeros, as its creation writes them.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    static const char kZeros[18432] = {};
    std::fwrite(kZeros, 1, sizeof kZeros, f);
    std::fclose(f);
    ResetDataFileState();
    ResetFlushState();
    ResetDataFileHeader();
    gDataFile.tableDirectory = NewTableDirectory();
    FSSpec location;
    ASSERT_EQ(TbxPathToFSSpec(path.c_str(), &location), noErr);
    SegmentState runtime;
    ASSERT_EQ(TbxFSpOpenDF(&location, fsRdWrPerm, &runtime.fileRef), noErr);
    runtime.open = 1;
    DataSegment entry{};
    entry.allocatedEnd = -1;
    entry.unit = 128;
    entry.unitShift = 7;
    ASSERT_TRUE(AppendSegmentEntry(entry, runtime));
    ASSERT_EQ(LayOutFirstSegment(), noErr);
    while (TableDirectoryHead()->tableCount < GetTableCount())
        ASSERT_EQ(ExtendTableDirectory(), noErr);
}

void ReleaseAddressTables() {
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        TableDescriptor* d = GetTableDescriptor(t);
        if (d->loadedPages) {
            for (int32_t p = 0; p < CacheBlockSize(d->loadedPages) / 4; ++p) {
                Handle page;
                std::memcpy(&page, TbxDeref(d->loadedPages) + 4 * p, 4);
                if (page) CacheRelease(page);
            }
            CacheRelease(d->loadedPages);
        }
        if (d->pageList) CacheRelease(d->pageList);
        d->loadedPages = d->pageList = 0;
    }
}
} // namespace

void SetTestTableRecords(int16_t table, int32_t count, int32_t firstDeleted) {
    OpenTestDataFile();
    TableDirectoryEntry* entry = TableDirectoryEntryOf(table);
    ASSERT_NE(entry, nullptr) << "table " << table << " is not in the structure";
    entry->recordCount = count;
    entry->firstDeleted = firstDeleted;
}

void SetTestRecordAddress(int16_t table, int32_t record, int32_t address, int32_t length) {
    OpenTestDataFile();
    ASSERT_EQ(SetRecordAddress(record, table, address, length), noErr);
}

void ClearTestRecordCache() {
    for (int16_t t = 1; t <= GetTableCount(); ++t)
        DisposeRecordTree(&GetTableDescriptor(t)->recordCacheRoot);
    if (gFolder.empty()) return;
    ReleaseAddressTables();
    CloseAllSegments();
    CloseSegmentsAndDiscardTable(int16_t(gDataFile.segments.size()));
    ResetDataFileState();
    ResetFlushState();
    std::filesystem::remove_all(gFolder);
    gFolder.clear();
}
