/*
 * Sets up a one-table database in which tests can run bulk operations over records on disk or in
 * the cache. Rows are encoded, laid out in a data file and registered by address; a record can
 * then be placed in the cache from the same bytes. WriteRows fills the address and byte lists that
 * CacheRecord reads, so it has to run first. Selections are set and read back through table 1.
 */
#include "engine/db/tests/BulkFixture.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Errors.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

void BulkTest::SetUp() {
    DataFileTest::SetUp();
    ASSERT_TRUE(InitCacheArea(8 * 1024 * 1024));
    SetTestTables({{"Items",
                    {{"Number", kFieldLong, 0, 0},
                     {"Name", kFieldAlpha, 0, 0},
                     {"When", kFieldDate, 0, 0},
                     {"Amount", kFieldReal, 0, 0},
                     {"Notes", kFieldText, 0, 0},
                     {"Big", kFieldEightByte, 0, 0}}}});
    LayOutTestDefinition(GetTableDefinition(1));
    // The alpha's declared length.
    int16_t length = 20;
    // Fields count from 1, so 2 is the alpha Name. The two bytes are copied because the descriptor
    // is raw memory.
    std::memcpy(FieldDescriptorOf(GetTableDefinition(1), 2) + kFieldCreationValue, &length, 2);
    MakeTestProcessesWithContexts(1);
    BuildLockMaps(0);
    LastError = 0;
}

void BulkTest::TearDown() {
    // Locks, processes and cached records go before the cache area is freed, and the base fixture
    // comes down last.
    ResetRecordLocks();
    ClearTestProcessesWithContexts();
    ClearTestRecordCache();
    SetTestTables({});
    FreeCacheArea();
    DataFileTest::TearDown();
}

RecordBytes BulkTest::RowBytes(const BulkRow& row, bool other) {
    RecordWriter w(other);
    // Values must follow the field order declared in SetUp. The text field is always empty.
    w.Long(kFieldLong, row.number).Alpha(row.name).Date(row.day, row.month, row.year).Real(row.amount);
    w.Data(kFieldText, "").EightByte(row.big);
    return w.Bytes();
}

void BulkTest::WriteRows(const std::vector<BulkRow>& rows, const std::vector<int32_t>& gaps) {
    Bytes file(1024, 0);
    SetTestTableRecords(1, int32_t(rows.size()), 17000000);
    addresses.clear();
    stored.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        // A gap counts 128-byte units left empty before its row; rows beyond the end of the list
        // have none.
        if (i < gaps.size() && gaps[i] > 0) file.resize(file.size() + 128 * size_t(gaps[i]), 0);
        RecordBytes bytes = StoredRecordBytes(RowBytes(rows[i]), kRecordMarkNative, int32_t(i), 1);
        int32_t at = int32_t(file.size());
        file.insert(file.end(), bytes.begin(), bytes.end());
        // Records start on 128-byte boundaries. One of 200 bytes at 1024 ends at 1224 and is
        // padded to 1280, but its registered length stays 200.
        file.resize((file.size() + 127) / 128 * 128, 0);
        SetTestRecordAddress(1, int32_t(i), at, int32_t(bytes.size()));
        addresses.push_back(at);
        stored.push_back(bytes);
    }
    WriteFile("Bulk.QZD", file);
    AddOpenSegment("Bulk.QZD", int32_t(file.size()));
}

void BulkTest::SelectRecords(const std::vector<int32_t>& records) {
    // The selection is sized before its entries are set by zero-based position.
    ResizeSelection(1, int32_t(records.size()));
    for (size_t i = 0; i < records.size(); ++i) SetSelectedRecordNumber(int32_t(i), 1, records[i]);
}

std::vector<int32_t> BulkTest::Selection() {
    std::vector<int32_t> out;
    TableContext* context = GetTableContext(1);
    for (int32_t i = 0; i < context->count; ++i) out.push_back(GetSelectedRecordNumber(i, 1));
    return out;
}

void BulkTest::CacheRecord(int32_t r) {
    const RecordBytes& bytes = stored[size_t(r)];
    int32_t n = int32_t(bytes.size()) - kStoredRecordHeaderSize;
    Handle image = CacheAllocate(n + kCachedRecordPrefix, 2);
    ASSERT_NE(image, 0u);
    std::memset(TbxDeref(image), 0, kCachedRecordPrefix);
    // The cached image swaps the stored header for a zeroed prefix that holds the record's file
    // address at offset 2.
    std::memcpy(TbxDeref(image) + 2, &addresses[size_t(r)], 4);
    std::memcpy(TbxDeref(image) + kCachedRecordPrefix, bytes.data() + kStoredRecordHeaderSize, size_t(n));
    ASSERT_TRUE(StoreRecordInCache(r, 1, image));
}
