// A format-0 data file for the tests of its conversion, and the conversion's
// fuzz target.
#pragma once

#include "engine/db/DataFile.h"
#include "platform/toolbox/Files.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What BuildFormatZeroDataFile laid out in table 1's one page of 4-byte
// entries: record 0 in this byte order, record 1 in a segment the file does
// not have, record 2 empty (0), record 3 in the other byte order.
struct FormatZeroLayout {
    DataAddress native = 0;
    DataAddress gone = 0;
    DataAddress other = 0;
    int32_t nativeLength = 18;
    int32_t otherLength = 100;
    DataAddress page = 0;
    DataAddress pageList = 0;
    DataAddress directory = 0;
    DataAddress segmentTable = 0;
};

// Makes the structure's default data file (CreateDataFile), opens the
// database, stores the records above (headers and data) and turns table 1's
// address table and the header back into format 0; everything is closed
// again. The structure needs table 1.
FormatZeroLayout BuildFormatZeroDataFile(FSSpec* structure);

// Opens the database with the main stack's table contexts current, made
// here so that the open fills them in (a process switch during the open may
// leave another process's contexts current).
int16_t OpenOnMainContexts(FSSpec* structure);
// Forgets the open database and everything the open started (the flush
// process with its contexts), then frees the main stack's contexts.
void CloseOpenedDatabase();

// The fuzz target: the bytes are a whole format-0 data file, opened (and
// converted) beside a seed structure. Answers 1 when the open accepted it.
// The environment (engine resources, scheduler, cache area) is the caller's.
int FormatZeroFuzzInput(const uint8_t* data, size_t size);
// The seed's data file and where its parts lie in it (file offsets).
struct FormatZeroSeed {
    std::vector<uint8_t> data;
    size_t directory = 0;
    size_t segmentTable = 0;
    size_t pageList = 0;
    size_t page = 0;
    std::vector<size_t> records;
};
const FormatZeroSeed& FormatZeroFuzzSeed();
// Removes the target's files (the end of a campaign).
void FormatZeroFuzzCleanUp();
