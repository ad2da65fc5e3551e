#include "engine/lang/Errors.h"
#include "engine/db/tests/IndexFixture.h"

#include "engine/app/Placeholders.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/FlushState.h"
#include "engine/db/Placeholders.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/index/IndexPages.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

void IndexTest::SetUp() {
    DataFileTest::SetUp();
    StartTestScheduler();
    ASSERT_TRUE(InitCacheArea(8 * 1024 * 1024));
    ResetIndexState();
    ResetFlushState();
    LoadInternationalTables();
    LayOutTestDataFile(*this, 1, 128, true);
    segmentRef = SegmentRuntime(1)->fileRef;
    gDataFile.indexDescriptors = TbxNewHandleClear(0);
}

void IndexTest::TearDown() {
    ReleaseIndexPageDirectory();
    ResetIndexState();
    ResetRollbackJournal();
    DataFileTest::TearDown();
    FreeCacheArea();
    ClearTestProcesses();
    ResetErrorReporting();
}

int16_t IndexTest::AddIndex(uint8_t keyType, int16_t alphaLength, int16_t maxKeys) {
    int16_t count = IndexDescriptorCount();
    TbxSetHandleSize(gDataFile.indexDescriptors, int32_t(sizeof(IndexDescriptor)) * (count + 1));
    IndexDescriptor d{};
    d.root = -1;
    d.firstFree = -1;
    d.keyType = keyType;
    d.pageListAddress = -1;
    d.halfMaxKeys = uint8_t((maxKeys ? maxKeys : MaxKeysPerPage(keyType, alphaLength)) / 2);
    d.field = 1;
    d.table = 1;
    TbxDerefAs<IndexDescriptor>(gDataFile.indexDescriptors)[count] = d;
    ++count;
    std::memcpy(TbxDeref(gDataFile.tableDirectory) + 6, &count, 2);
    return count;
}

void IndexTest::WritePage(Handle page) {
    std::vector<uint8_t> image(size_t(PageOf(page)->used) + 4 * 256 + 8);
    int32_t length = 0;
    ASSERT_TRUE(PrepareIndexPageImage(page, image.data(), &length));
    ASSERT_EQ(SeekDataAddress(PageOf(page)->address, 0, 1), noErr);
    ASSERT_EQ(WriteFileAt(image.data(), length, DataFileRefNum), noErr);
    PageOf(page)->mustWrite = 0;
}

void IndexTest::DropCachedPages(int16_t index) {
    std::vector<int32_t> pages;
    ForEachCachedIndexPage(
        index, [](int32_t page, Handle, void* list) { static_cast<std::vector<int32_t>*>(list)->push_back(page); },
        &pages);
    for (int32_t page : pages) RemoveCachedIndexPage(page, index);
}

void IndexTest::SetTableOneRecordCount(int32_t count) {
    Handle directory = gDataFile.tableDirectory;
    if (TbxGetHandleSize(directory) < 42 + 32) TbxSetHandleSize(directory, 42 + 32);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(TbxDeref(directory));
    std::memset(bytes + 42, 0, 32);
    int16_t tables = 1;
    std::memcpy(bytes, &tables, 2);
    std::memcpy(bytes + 42, &count, 4);
}

std::vector<int32_t> IndexTest::FoundRecords(int32_t count) {
    std::vector<int32_t> records;
    Handle found = IndexContext()->foundRecords;
    if (!found) return records;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(TbxDeref(found));
    for (int32_t r = 0; r < count; ++r)
        if (bits[r >> 3] & (1 << (r & 7))) records.push_back(r);
    return records;
}

TypedValue AlphaValue(const char* text) { return AlphaValue(std::string(text)); }
TypedValue ShortValue(uint8_t type, int16_t value) { return WordValue(type, value); }
TypedValue LongValue(int32_t value, uint8_t type) { return LongValue(type, value); }
