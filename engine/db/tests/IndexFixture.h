// Indexes for tests: an open one-segment data file ("Base.QZD"), a cache
// area, a table directory and a descriptor table to which tests add indexes.
#pragma once

#include "engine/db/tests/RecordFixture.h"

#include "engine/db/Indexes.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/tests/RecordFixture.h"

#include <vector>

class IndexTest : public DataFileTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Adds a descriptor for the key type (alpha: of the declared length)
    // with the given maximum keys per page (0: the type's own); its number.
    int16_t AddIndex(uint8_t keyType, int16_t alphaLength = 20, int16_t maxKeys = 0);
    // Writes a cached page's stored image at its address, as the flush does.
    void WritePage(Handle page);
    // Drops every cached index page (as a write-back would after a flush).
    void DropCachedPages(int16_t index);
    // Gives table 1 of the directory the record count (searches size their
    // bitmaps by it).
    void SetTableOneRecordCount(int32_t count);
    // The records marked in the found-records bitmap, below the table's count.
    std::vector<int32_t> FoundRecords(int32_t count);
    int16_t segmentRef = 0;
};

// The keys of the whole tree of the claimed index in order, checking the
// invariants on the way (key order, M/2 <= N <= M below the root, one depth
// for every bottom page, every page in the tree or on the free chain once).
std::vector<IndexKey> CheckedIndexKeys(int16_t index);

// Typed values for keys and searches (the others: RecordFixture.h).
TypedValue AlphaValue(const char* text);
TypedValue ShortValue(uint8_t type, int16_t value);
TypedValue LongValue(int32_t value, uint8_t type = 9);
