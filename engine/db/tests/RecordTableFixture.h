// Record tables for tests of the record code: the table directory and the
// record address tables built in memory, as the address table code holds
// them once loaded (whole cached pages, unchanged, so nothing is written), in
// the open data file's directory or in one the fixture makes.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Sets the table's record count and the head of its deleted chain (the
// directory grows to hold the table).
void SetTestTableRecords(int16_t table, int32_t count, int32_t firstDeleted);
// Stores one address entry in the table's cached address page.
void SetTestRecordAddress(int16_t table, int32_t record, int32_t address, int32_t length);
// Frees the cached records and address pages, and the directory when the
// fixture made it.
void ClearTestRecordCache();
