/*
 * Builds the surroundings an index test needs and checks whole index trees. SetUp lays out a data
 * file, a cache and an empty descriptor table; AddIndex then appends descriptors, and the page
 * helpers move cached pages to the file or out of the cache. CheckedIndexKeys walks a tree through
 * the current index context, gathers its keys in order and reconciles the pages it met with the
 * free chain. The index must therefore be locked before its tree is checked.
 */
#include "engine/services/InternationalTables.h"
#include "engine/core/Errors.h"
#include "engine/db/tests/IndexFixture.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/FlushState.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/index/IndexPages.h"
#include "engine/core/ProcessRecord.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <set>
#include <gtest/gtest.h>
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
    // Starts at zero length, since AddIndex enlarges the handle by one descriptor at a time.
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

// Index numbers start at 1: the descriptor goes into array place count, and the count after adding
// it is returned as its number.
int16_t IndexTest::AddIndex(uint8_t keyType, int16_t alphaLength, int16_t maxKeys) {
    int16_t count = IndexDescriptorCount();
    TbxSetHandleSize(gDataFile.indexDescriptors, int32_t(sizeof(IndexDescriptor)) * (count + 1));
    IndexDescriptor d{};
    d.root = -1;
    d.firstFree = -1;
    d.keyType = keyType;
    d.pageListAddress = -1;
    // Half the maximum is what gets stored, so a maximum of 16 becomes 8 and an odd maximum would
    // lose one key.
    d.halfMaxKeys = uint8_t((maxKeys ? maxKeys : MaxKeysPerPage(keyType, alphaLength)) / 2);
    d.field = 1;
    d.table = 1;
    // Dereferenced only after the resize, which may have moved the block.
    TbxDerefAs<IndexDescriptor>(gDataFile.indexDescriptors)[count] = d;
    ++count;
    std::memcpy(TbxDeref(gDataFile.tableDirectory) + 6, &count, 2);
    return count;
}

void IndexTest::WritePage(Handle page) {
    // Room for the key area, an 8-byte head and 4-byte offsets for up to 256 keys.
    std::vector<uint8_t> image(size_t(PageOf(page)->used) + 4 * 256 + 8);
    int32_t length = 0;
    ASSERT_TRUE(PrepareIndexPageImage(page, image.data(), &length));
    ASSERT_EQ(SeekDataAddress(PageOf(page)->address, 0, 1), noErr);
    ASSERT_EQ(WriteFileAt(image.data(), length, DataFileRefNum), noErr);
    // Reached only when the image was prepared and written, so a failed write leaves the page
    // marked.
    PageOf(page)->mustWrite = 0;
}

void IndexTest::DropCachedPages(int16_t index) {
    std::vector<int32_t> pages;
    // Page numbers are collected first, because removing pages during the walk would change the
    // very set being walked.
    ForEachCachedIndexPage(
        index, [](int32_t page, Handle, void* list) { static_cast<std::vector<int32_t>*>(list)->push_back(page); },
        &pages);
    for (int32_t page : pages) RemoveCachedIndexPage(page, index);
}

void IndexTest::SetTableOneRecordCount(int32_t count) {
    Handle directory = gDataFile.tableDirectory;
    // The directory has a 42-byte head and then 32 bytes per table, so one table needs 74 bytes.
    if (TbxGetHandleSize(directory) < 42 + 32) TbxSetHandleSize(directory, 42 + 32);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(TbxDeref(directory));
    std::memset(bytes + 42, 0, 32);
    // The directory's table count becomes 1 whatever it was before; the index count at byte 6 is
    // left alone.
    int16_t tables = 1;
    std::memcpy(bytes, &tables, 2);
    std::memcpy(bytes + 42, &count, 4);
}

// Without a bitmap the result is empty. The count must not exceed the records the bitmap covers,
// as its size is not checked here.
std::vector<int32_t> IndexTest::FoundRecords(int32_t count) {
    std::vector<int32_t> records;
    Handle found = IndexContext()->foundRecords;
    if (!found) return records;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(TbxDeref(found));
    // Bits run from the lowest in each byte: record 10 is in byte 1 under mask 4.
    for (int32_t r = 0; r < count; ++r)
        if (bits[r >> 3] & (1 << (r & 7))) records.push_back(r);
    return records;
}

// The explicit string selects the other overload; passing the pointer on would call this function
// again.
TypedValue AlphaValue(const char* text) { return AlphaValue(std::string(text)); }
TypedValue ShortValue(uint8_t type, int16_t value) { return WordValue(type, value); }
// The swapped arguments select the overload that takes the type first.
TypedValue LongValue(int32_t value, uint8_t type) { return LongValue(type, value); }

namespace {

// Visits the leftmost subtree, then each key followed by its child's subtree, which yields the
// keys in index order.
void WalkIndexTree(int32_t page, int depth, bool isRoot, std::vector<IndexKey>* keys, std::set<int32_t>* reached,
                   int* leafDepth) {
    if (page == -1) {
        // The first missing child fixes the depth for all others. In a tree of just a root, at
        // depth 0, that is depth 1.
        if (*leafDepth < 0) *leafDepth = depth;
        EXPECT_EQ(depth, *leafDepth) << "bottom pages at one depth";
        return;
    }
    EXPECT_TRUE(reached->insert(page).second) << "page " << page << " reached twice";
    Handle h = 0;
    ASSERT_TRUE(LoadIndexPage(page, &h));
    int32_t count = PageOf(h)->count;
    int32_t maxKeys = IndexContext()->maxKeysPerPage;
    EXPECT_LE(count, maxKeys);
    // The root may hold as little as one key; with a maximum of 16, other pages need at least 8.
    if (isRoot)
        EXPECT_GE(count, 1);
    else
        EXPECT_GE(count, maxKeys / 2) << "page " << page;
    // Keys are copied out so that the page can be released before descending, and no page stays
    // held during the recursion.
    std::vector<IndexKey> own(static_cast<size_t>(count));
    for (int32_t i = 1; i <= count; ++i) GetIndexKey(h, int16_t(i), &own[size_t(i - 1)]);
    int32_t leftmost = PageOf(h)->leftmost;
    ReleaseIndexPage(&h);
    WalkIndexTree(leftmost, depth + 1, false, keys, reached, leafDepth);
    for (const IndexKey& key : own) {
        keys->push_back(key);
        WalkIndexTree(key.child, depth + 1, false, keys, reached, leafDepth);
    }
}

} // namespace

std::vector<IndexKey> CheckedIndexKeys(int16_t index) {
    std::vector<IndexKey> keys;
    std::set<int32_t> reached;
    int leafDepth = -1;
    const IndexDescriptor* d = GetIndexDescriptor(index);
    if (d->root != -1) WalkIndexTree(d->root, 0, true, &keys, &reached, &leafDepth);
    uint8_t type = GetIndexDescriptor(index)->keyType;
    for (size_t i = 1; i < keys.size(); ++i) {
        TypedValue previous;
        IndexKeyToValue(type, &keys[i - 1], &previous);
        // A result of 1 would mean that the previous key sorts after this one.
        EXPECT_NE(CompareValueWithIndexKey(&previous, &keys[i], keys[i - 1].record, 1), 1)
            << "keys out of order at " << i;
    }
    // No page leaks: every page is in the tree or on the free chain.
    std::set<int32_t> free;
    // A free page's address entry holds the negated number of the next free page, so -7 leads to
    // page 7, until the end mark.
    for (int32_t p = GetIndexDescriptor(index)->firstFree; p != -1;) {
        EXPECT_TRUE(free.insert(p).second);
        int32_t length;
        DataAddress link = GetIndexPageAddress(p, index, &length);
        p = link == kLastFreeIndexPage ? -1 : -link;
    }
    // With no page in both sets, as checked next, equal totals mean that each page is accounted
    // for once: 5 pages may be 4 in the tree and 1 free.
    EXPECT_EQ(int32_t(reached.size() + free.size()), GetIndexDescriptor(index)->pageCount);
    for (int32_t p : free) EXPECT_EQ(reached.count(p), 0u);
    return keys;
}
