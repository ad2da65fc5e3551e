/*
 * Checks index pages from the single key up to the stored page: key sizes and ordering, the free
 * page chain, the compact form kept in the cache, and reading from the file. A page test adds an
 * index, locks it, works on its pages and unlocks it, since the page calls work on the index that
 * is locked. MakePage builds a saved page, and KeysOf and SameKeys compare its keys before and
 * after a round trip. To reach the file reader, a test writes the page out and drops the cached
 * copies first. Several tests change global settings, which they put back for the tests that
 * follow.
 */
#include "engine/core/Errors.h"
#include "engine/db/Cache.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/Structure.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/core/ProcessRecord.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Larger entries leave room for fewer keys: a long takes 12 bytes and gives 254, a date takes 14
// and gives 226. Boolean and integer keys stop at 256. Alpha and text give 128 here whatever the
// length, zero and negative lengths included.
TEST(IndexKeyGeometry, MaxKeysFollowTheKeySize) {
    struct Case {
        uint8_t type;
        int16_t alphaLength;
        int16_t keys;
    } cases[] = {
        {kFieldLong, 0, 254},     {kFieldTime, 0, 254},      {kFieldDate, 0, 226},   {kFieldInteger, 0, 256},
        {kFieldBoolean, 0, 256},  {kFieldEightByte, 0, 204}, {kFieldReal, 0, 184},   {kFieldAlpha, 20, 128},
        {kFieldAlpha, 80, 128},   {kFieldAlpha, 0, 128},     {kFieldAlpha, -3, 128}, {kFieldText, 0, 128},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaxKeysPerPage(c.type, c.alphaLength), c.keys) << int(c.type) << "/" << c.alphaLength;
    // An alpha entry is the length byte, the characters and 8 bytes for record and child, rounded
    // up to an even size: 80 + 1 + 8 = 89 becomes 90, while 21 + 1 + 8 = 30 stays.
    EXPECT_EQ(IndexKeySize(kFieldAlpha, 80), 90);
    EXPECT_EQ(IndexKeySize(kFieldAlpha, 21), 30);
}

// The key holds a length byte followed by the characters, without a terminator, so the text must
// fit the key's alpha field. The record number matters when two values are equal.
IndexKey AlphaKey(const char* text, int32_t record) {
    IndexKey key{};
    key.record = record;
    key.child = -1;
    key.alpha[0] = uint8_t(std::strlen(text));
    std::memcpy(key.alpha + 1, text, key.alpha[0]);
    return key;
}

// The result is 0 for equal, 1 when the value sorts after the key and 2 when it sorts before. The
// last argument is 0 for a search and 1 for an insertion, which is stricter: it takes patterns
// literally and reals exactly. The record number decides between equal values, so duplicates have
// a fixed order in the tree.
TEST(IndexKeyComparison, ModesRecordsAndTypes) {
    TypedValue pattern = AlphaValue("ab@");
    IndexKey abc = AlphaKey("abc", 5);
    EXPECT_EQ(CompareValueWithIndexKey(&pattern, &abc, -1, 0), 0) << "a pattern matches in searches";
    EXPECT_NE(CompareValueWithIndexKey(&pattern, &abc, -1, 1), 0) << "but not in insertion";
    TypedValue same = AlphaValue("abc");
    EXPECT_EQ(CompareValueWithIndexKey(&same, &abc, 3, 1), 2) << "equal values: a smaller record is smaller";
    EXPECT_EQ(CompareValueWithIndexKey(&same, &abc, 9, 1), 1);
    EXPECT_EQ(CompareValueWithIndexKey(&same, &abc, 5, 1), 0);
    TypedValue b = AlphaValue("b");
    EXPECT_EQ(CompareValueWithIndexKey(&b, &abc, -1, 1), 1);

    IndexKey real{};
    real.real = 1.0;
    TypedValue near = RealValue(1.0 + 1e-7);
    EXPECT_EQ(CompareValueWithIndexKey(&near, &real, -1, 0), 0) << "within the tolerance in a search";
    EXPECT_EQ(CompareValueWithIndexKey(&near, &real, -1, 1), 1) << "distinct in insertion";

    IndexKey date{};
    // Dates are stored as day, month, year. Comparing the fields in that order would put 1 January
    // 2000 before 31 December 1999, because 1 is less than 31, so the year has to be compared
    // first.
    date.date[0] = 31, date.date[1] = 12, date.date[2] = 1999;
    TypedValue next = DateValue(1, 1, 2000);
    EXPECT_EQ(CompareValueWithIndexKey(&next, &date, -1, 1), 1);

    IndexKey big{};
    // A negative value against one that needs more than 32 bits: an unsigned comparison would put
    // -5 above it, and the expected 2 rules that out.
    big.eightByte = int64_t(1) << 40;
    TypedValue small = EightByteValue(-5);
    EXPECT_EQ(CompareValueWithIndexKey(&small, &big, -1, 1), 2) << "type 25 keys are ordered by value";
    IndexKey word{};
    word.shortValue = -3;
    TypedValue minus = ShortValue(kFieldInteger, -4);
    EXPECT_EQ(CompareValueWithIndexKey(&minus, &word, -1, 1), 2);
}

class IndexPageTest : public IndexTest {};

// Free pages form a chain, last freed first, kept in the address table: a free page's entry holds
// minus the number of the next one. Page 0 can be a link too, so the end of the chain needs a
// marker of its own. Freeing 0 and then 2 gives the chain 2, 0, end, and allocating hands out 2
// and then 0.
TEST_F(IndexPageTest, FreedPagesAreReusedAndTheChainEnds) {
    int16_t index = AddIndex(kFieldLong);
    ASSERT_TRUE(LockIndex(index));
    // The claim is counted on its holder while it lasts: a holder switched
    // out meanwhile takes no window handler (they could ask for the claim).
    EXPECT_EQ(IndexContext()->indexClaimsHeld, 1);
    Handle pages[3];
    int32_t numbers[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(AllocateIndexPage(&numbers[i], &pages[i]));
        EXPECT_EQ(numbers[i], i);
        ASSERT_TRUE(SaveIndexPage(numbers[i], pages[i]));
    }
    // Freeing also gives up the caller's handle and sets it to 0, so pages 0 and 2 need no release
    // later.
    FreeIndexPage(0, &pages[0]);
    EXPECT_EQ(pages[0], 0u);
    EXPECT_EQ(GetIndexDescriptor(index)->firstFree, 0);
    int32_t length = 0;
    EXPECT_EQ(GetIndexPageAddress(0, index, &length), kLastFreeIndexPage);
    FreeIndexPage(2, &pages[2]);
    EXPECT_EQ(GetIndexPageAddress(2, index, &length), 0) << "minus the next free page, 0";

    int32_t number = -1;
    Handle page = 0;
    ASSERT_TRUE(AllocateIndexPage(&number, &page));
    EXPECT_EQ(number, 2);
    EXPECT_EQ(GetIndexDescriptor(index)->firstFree, 0);
    ReleaseIndexPage(&page);
    ASSERT_TRUE(AllocateIndexPage(&number, &page));
    EXPECT_EQ(number, 0) << "freeing page 0 and allocating gives page 0 again";
    EXPECT_EQ(GetIndexDescriptor(index)->firstFree, -1) << "the end marker gives -1";
    // Both allocations were served from the chain, so the index did not grow beyond the three
    // pages made at first.
    EXPECT_EQ(GetIndexDescriptor(index)->pageCount, 3);
    ReleaseIndexPage(&page);
    // Page 1 was not freed and is still held from the loop, so it is released before the index is
    // unlocked.
    ReleaseIndexPage(&pages[1]);
    UnlockIndex();
    EXPECT_TRUE(GetIndexDescriptor(index)->flags & kIndexDescriptorChanged);
    EXPECT_EQ(GetIndexDescriptor(index)->claim, 0);
    EXPECT_EQ(IndexContext()->indexClaimsHeld, 0);
}

// Fills a fresh page with keys made by the maker, saved and released.
template <typename Maker> int32_t MakePage(int16_t count, uint8_t keyType, Maker make) {
    int32_t number;
    Handle page;
    EXPECT_TRUE(AllocateIndexPage(&number, &page));
    int32_t used = 0;
    for (int16_t i = 0; i < count; ++i) {
        IndexKey key{};
        // The key starts zeroed with no child, so a maker sets just the fields its case is about.
        key.child = -1;
        make(i, &key);
        // The block must have room for the new entry before its offset and bytes are written. The
        // page and key area are looked up again after each resize instead of being kept in a
        // pointer, as the block may have moved.
        EXPECT_TRUE(ResizeIndexPage(page, used + KeyEntrySizeOf(keyType, &key)));
        PageOf(page)->offsets[i] = used;
        PackIndexKey(keyType, &key, KeyAreaOf(page) + used);
        used += KeyEntrySizeOf(keyType, &key);
    }
    // The header gets its totals once the keys are in place. They have to be right before the
    // save, because U and N are what a reader uses to find the offsets and keys.
    PageOf(page)->used = int16_t(used);
    PageOf(page)->count = count;
    EXPECT_TRUE(SaveIndexPage(number, page));
    ReleaseIndexPage(&page);
    return number;
}

// GetIndexKey counts keys from 1 while the vector counts from 0. The page must be in its expanded
// form, which is why the callers pass pages that LoadIndexPage returned.
std::vector<IndexKey> KeysOf(Handle page) {
    std::vector<IndexKey> keys(size_t(PageOf(page)->count));
    for (int16_t i = 1; i <= PageOf(page)->count; ++i) GetIndexKey(page, i, &keys[size_t(i - 1)]);
    return keys;
}

// Keys are compared in packed form and for the entry's size alone, so fields of IndexKey that the
// type does not store cannot cause a difference. The buffers of 128 bytes hold the longest entry,
// 90 bytes for an alpha of 80.
bool SameKeys(uint8_t type, const std::vector<IndexKey>& a, const std::vector<IndexKey>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        uint8_t pa[128] = {}, pb[128] = {};
        PackIndexKey(type, &a[i], pa);
        PackIndexKey(type, &b[i], pb);
        if (std::memcmp(pa, pb, size_t(KeyEntrySizeOf(type, &a[i]))) != 0) return false;
    }
    return true;
}

// The cases vary what a compact form could save on: equal values, equal records, and numbers of
// different widths. Records from 70000 up need more than 16 bits, those from 20000000 more than
// 24, and children of i * 3000 pass 65535 at i = 22. Each page must shrink when compacted and give
// back the same keys when loaded.
TEST_F(IndexPageTest, EveryKeyTypeRoundTripsThroughTheCompactForm) {
    struct Case {
        uint8_t type;
        int16_t count;
        void (*make)(int16_t, IndexKey*);
    } cases[] = {
        {kFieldBoolean, 15, [](int16_t i, IndexKey* k) { k->shortValue = i < 10 ? 0 : 1, k->record = i; }},
        {kFieldInteger, 40, [](int16_t i, IndexKey* k) { k->shortValue = int16_t(i - 20), k->record = 70000 + i; }},
        {kFieldInteger, 40, [](int16_t, IndexKey* k) { k->shortValue = 7, k->record = 3; }},
        {kFieldLong, 30, [](int16_t i, IndexKey* k) { k->longValue = i * 100000, k->child = i * 3000; }},
        {kFieldTime, 30, [](int16_t i, IndexKey* k) { k->longValue = 42, k->record = 20000000 + i; }},
        {kFieldDate, 20, [](int16_t i, IndexKey* k) { k->date[0] = i, k->date[1] = 2, k->date[2] = 2001; }},
        {kFieldReal, 20, [](int16_t i, IndexKey* k) { k->real = i / 3.0, k->child = 1 << 20; }},
        {kFieldAlpha, 20, [](int16_t i, IndexKey* k) {
             // Lengths run from 0 to 6, so keys 0, 7 and 14 are empty strings and the compact form
             // has to keep them as such.
             k->alpha[0] = uint8_t(i % 7);
             std::memset(k->alpha + 1, 'a' + i, k->alpha[0]);
         }},
        {kFieldAlpha, 20, [](int16_t, IndexKey* k) { std::memcpy(k->alpha, "\3abc", 4); }},
    };
    for (const Case& c : cases) {
        int16_t index = AddIndex(c.type);
        ASSERT_TRUE(LockIndex(index));
        int32_t number = MakePage(c.count, c.type, c.make);
        Handle page = 0;
        ASSERT_TRUE(LoadIndexPage(number, &page));
        std::vector<IndexKey> before = KeysOf(page);
        int32_t sizeBefore = CacheBlockSize(page);
        // The loaded page has to be released first, since a pinned page is not compacted.
        ReleaseIndexPage(&page);
        Handle cached = LookupCachedIndexPage(number, index, 0);
        // The fields are set by hand to make the page idle without writing it to the file. The pin
        // count is then raised to 1 and put back to 0 to show that it alone holds compaction off.
        PageOf(cached)->mustWrite = 0;
        PageOf(cached)->pinCount = 1;
        EXPECT_EQ(CompactIdleIndexPage(cached), 0) << "a pinned page stays";
        PageOf(cached)->pinCount = 0;
        int32_t saved = CompactIdleIndexPage(cached);
        EXPECT_GT(saved, 0) << int(c.type);
        EXPECT_EQ(CacheBlockSize(cached), sizeBefore - saved);
        EXPECT_TRUE(PageOf(cached)->compacted);
        if (c.type == kFieldBoolean) {
            // With all false keys before the true ones, the count of false keys is enough to
            // restore each value. The block is then a 24-byte header, the 2-byte count and 3 bytes
            // for each of the 15 keys, 71 bytes in all.
            int16_t falseCount;
            std::memcpy(&falseCount, reinterpret_cast<uint8_t*>(PageOf(cached)) + 24, 2);
            EXPECT_EQ(falseCount, 10) << "a boolean page keeps one count";
            EXPECT_EQ(CacheBlockSize(cached), 24 + 2 + 15 * 3);
        }
        // Looking a page up in the cache gives the block as it lies there, compacted or not.
        // Loading it expands it again, so code that reads keys can rely on the full form.
        ASSERT_TRUE(LoadIndexPage(number, &page));
        EXPECT_FALSE(PageOf(page)->compacted);
        EXPECT_TRUE(SameKeys(c.type, KeysOf(page), before)) << int(c.type);
        ReleaseIndexPage(&page);
        UnlockIndex();
    }
}

TEST_F(IndexPageTest, CompactionSettingAndTypeTwentyFiveLeavePagesAlone) {
    int16_t index = AddIndex(kFieldEightByte);
    ASSERT_TRUE(LockIndex(index));
    int32_t number = MakePage(5, kFieldEightByte, [](int16_t i, IndexKey* k) { k->eightByte = i; });
    Handle cached = LookupCachedIndexPage(number, index, 0);
    PageOf(cached)->mustWrite = 0;
    EXPECT_EQ(CompactIdleIndexPage(cached), 0);
    UnlockIndex();
    index = AddIndex(kFieldLong);
    ASSERT_TRUE(LockIndex(index));
    number = MakePage(5, kFieldLong, [](int16_t i, IndexKey* k) { k->longValue = i; });
    cached = LookupCachedIndexPage(number, index, 0);
    PageOf(cached)->mustWrite = 0;
    // The same page is tried with the setting off and then on, which shows that the setting and
    // not the page prevented compaction. It stays at 1 afterwards, as the round trip test above
    // needs compaction.
    CompactIdlePagesSetting = 0;
    EXPECT_EQ(CompactIdleIndexPage(cached), 0);
    CompactIdlePagesSetting = 1;
    EXPECT_GT(CompactIdleIndexPage(cached), 0);
    UnlockIndex();
}

TEST_F(IndexPageTest, PagesReadBackFromTheFileInEitherByteOrder) {
    for (uint8_t native : {1, 0}) {
        // The byte order is set before the page is made, so that it is both written and read back
        // in that order.
        gDataFile.native = native;
        int16_t index = AddIndex(kFieldDate);
        ASSERT_TRUE(LockIndex(index));
        int32_t number = MakePage(12, kFieldDate, [](int16_t i, IndexKey* k) {
            k->date[0] = int16_t(i + 1), k->date[1] = 3, k->date[2] = 1990, k->record = i * 7, k->child = i - 1;
        });
        Handle page = 0;
        ASSERT_TRUE(LoadIndexPage(number, &page));
        std::vector<IndexKey> before = KeysOf(page);
        WritePage(page);
        ReleaseIndexPage(&page);
        // With the page still cached, the next load would not go to the file and the byte order
        // would go untested. The drop comes after the write and the release, when the file holds
        // the only copy needed.
        DropCachedPages(index);
        ASSERT_TRUE(LoadIndexPage(number, &page));
        EXPECT_TRUE(SameKeys(kFieldDate, KeysOf(page), before));
        EXPECT_EQ(PageOf(page)->leftmost, -1);
        // The stored size is the 8-byte header, 12 entries of 14 bytes (6 for the date, 8 for
        // record and child) and 12 offsets of 4 bytes: 8 + 168 + 48 = 224.
        EXPECT_EQ(PageOf(page)->storedSize, 8 + 12 * 14 + 12 * 4);
        EXPECT_EQ(PageOf(page)->keepWeight, 1) << "a page read alone";
        ReleaseIndexPage(&page);
        UnlockIndex();
    }
    gDataFile.native = 1;
}

// Five pages are made and written one after another so that they lie side by side in the file,
// which a single read of several pages depends on. The page asked for gets keep weight 1 and the
// ones read along with it get 2, unpinned because nobody holds them yet.
TEST_F(IndexPageTest, ReadAheadTakesAdjacentPagesInOneRead) {
    int16_t index = AddIndex(kFieldLong);
    ASSERT_TRUE(LockIndex(index));
    for (int p = 0; p < 5; ++p) {
        int32_t number = MakePage(10, kFieldLong, [p](int16_t i, IndexKey* k) { k->longValue = p * 100 + i; });
        Handle page = 0;
        ASSERT_TRUE(LoadIndexPage(number, &page));
        WritePage(page);
        ReleaseIndexPage(&page);
    }
    DropCachedPages(index);
    int32_t before = TbxFileTransferCount();
    Handle page = 0;
    ASSERT_TRUE(LoadIndexPage(1, &page));
    EXPECT_EQ(TbxFileTransferCount() - before, 1) << "pages 1 to 4 in one read";
    EXPECT_EQ(PageOf(page)->keepWeight, 1);
    for (int32_t q = 2; q < 5; ++q) {
        Handle cached = LookupCachedIndexPage(q, index, 0);
        ASSERT_NE(cached, 0u) << q;
        EXPECT_EQ(PageOf(cached)->keepWeight, 2);
        EXPECT_EQ(PageOf(cached)->pinCount, 0);
        IndexKey key;
        GetIndexKey(cached, 3, &key);
        // Key 3 was made with i = 2, so page 4 must give 402. A page cut from the wrong place in
        // the combined read would show here.
        EXPECT_EQ(key.longValue, q * 100 + 2);
    }
    EXPECT_EQ(LookupCachedIndexPage(0, index, 0), 0u) << "the run starts at the page asked for";
    ReleaseIndexPage(&page);
    UnlockIndex();
}

TEST_F(IndexPageTest, DamagedStoredPagesAreRefused) {
    // The limit of 128 keys is what makes a stored N of 200 too large.
    int16_t index = AddIndex(kFieldLong, 0, 128);
    ASSERT_TRUE(LockIndex(index));
    int32_t number = MakePage(3, kFieldLong, [](int16_t i, IndexKey* k) { k->longValue = i; });
    Handle page = 0;
    ASSERT_TRUE(LoadIndexPage(number, &page));
    // The address is copied while the page is held, because the test later overwrites the stored
    // bytes directly in the file.
    DataAddress address = PageOf(page)->address;
    WritePage(page);
    ReleaseIndexPage(&page);
    DropCachedPages(index);
    struct Damage {
        int32_t at;
        std::vector<uint8_t> bytes;
        OSErr expected;
    } damages[] = {
        {2, {200, 0}, -10501},                    // N above M
        {2, {0xFF, 0xFF}, -10501},                // N negative
        {0, {0xF0, 0x7F}, -10501},                // U beyond the stored length
        {8 + 36, {0x40, 0, 0, 0}, -10501},        // an offset past U
        {8 + 36 + 4, {0xFE, 0xFF, 0xFF, 0xFF}, -10501}, // a negative offset
    };
    // The whole stored page: the header, three long entries of 12 bytes and three offsets of 4
    // bytes. The offset table therefore starts at 8 + 36 = 44, and with U = 36 an offset of 0x40,
    // or 64, lies past the keys.
    std::vector<uint8_t> good(8 + 36 + 12);
    ASSERT_EQ(ReadAtDataAddress(good.data(), int32_t(good.size()), address, 0, 1), noErr);
    for (const Damage& d : damages) {
        // Starting from the good bytes each time leaves one damage per round, so an error can be
        // put down to that damage.
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + d.at, d.bytes.data(), d.bytes.size());
        ASSERT_EQ(SeekDataAddress(address, 0, 1), noErr);
        ASSERT_EQ(WriteFileAt(bad.data(), int32_t(bad.size()), DataFileRefNum), noErr);
        // Both are cleared in each round, otherwise the error left by the round before would
        // satisfy the checks below.
        IndexErrorFlag = 0;
        LastError = 0;
        EXPECT_FALSE(LoadIndexPage(number, &page));
        EXPECT_EQ(page, 0u);
        EXPECT_EQ(LastError, d.expected) << d.at;
        EXPECT_TRUE(IndexErrorFlag);
    }
    int32_t length = 0;
    GetIndexPageAddress(number, index, &length);
    // The length is kept and the address alone becomes 0, so the refusal comes from the address
    // check. It has an error number of its own, apart from the -10501 of a damaged page.
    SetIndexPageAddress(number, index, 0, length);
    LastError = 0;
    EXPECT_FALSE(LoadIndexPage(number, &page));
    EXPECT_EQ(LastError, -10500) << "an address that is not positive";
    UnlockIndex();
}

} // namespace
