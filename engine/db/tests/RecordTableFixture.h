// Record tables for tests of the record code: a real one-segment data file in
// a temporary folder of its own, made on first use, whose table directory
// gets an entry for each table of the open structure (SetTestTables first).
#pragma once

#include "platform/toolbox/MacTypes.h"

// Sets the table's record count and the head of its deleted chain.
void SetTestTableRecords(int16_t table, int32_t count, int32_t firstDeleted);
// Stores one address entry through the real address table (the record must
// be below the count or equal to it).
void SetTestRecordAddress(int16_t table, int32_t record, int32_t address, int32_t length);
// Frees the cached records and closes and deletes the data file.
void ClearTestRecordCache();
