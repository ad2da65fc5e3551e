// Bulk operations under test: a table of stored records written into a
// one-segment data file ("Bulk.QZD") at chosen places, a cache area, and a
// test process with table contexts.
//
// Table 1 "Items": Number (long), Name (alpha 20), When (date), Amount
// (real), Notes (text), Big (eight-byte).
#pragma once

#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/tests/RecordFixture.h"

#include <vector>

struct BulkRow {
    int32_t number = 0;
    std::string name;
    int16_t day = 1, month = 1, year = 2000;
    double amount = 0;
    int64_t big = 0;
};

class BulkTest : public DataFileTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the rows as records 0..n-1; gaps[i] > 0 leaves that many free
    // units before record i. Every record's address entry is set.
    void WriteRows(const std::vector<BulkRow>& rows, const std::vector<int32_t>& gaps = {});
    static RecordBytes RowBytes(const BulkRow& row, bool other = false);
    // The table's selection made of these records, in order.
    void SelectRecords(const std::vector<int32_t>& records);
    std::vector<int32_t> Selection();
    // Enters the stored image of record r in the cache, as a read would.
    void CacheRecord(int32_t r);
    std::vector<DataAddress> addresses;
    std::vector<RecordBytes> stored;
};
