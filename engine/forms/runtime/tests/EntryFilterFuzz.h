// The data-entry fuzz target (see EntryFilterFuzz.cpp) and the table its
// check mode enters values into.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstddef>

// The check mode works while a definition and a record buffer are set.
struct EntryCheckFuzzTable {
    Handle definition = 0;
    Handle record = 0;
    int16_t table = 0;
};
extern EntryCheckFuzzTable gEntryCheckFuzzTable;

int EntryFilterFuzzInput(const uint8_t* data, size_t size);
// Table 1 "Entries" of the test structure with a field of every entered
// type (alpha, real, text, date, integer, long, time, eight-byte, boolean)
// and a record buffer for it, kept in gEntryCheckFuzzTable; and their end.
void PrepareEntryCheckTable();
void ReleaseEntryCheckTable();
