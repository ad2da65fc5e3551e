/*
 * These tests grow, search and shrink index trees and compare the keys left in them with what was
 * put in. A test adds an index and locks it, and from then on inserts, removals and range searches
 * act on the locked index without being told which one. Range searches leave their result as a set
 * of records that FoundRecords reads back. CheckedKeys lists the keys after a change, so a count
 * that differs from the expected one shows a lost or doubled key. Each index is unlocked before
 * the next is added.
 */
#include "engine/services/MainLoop.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/Structure.h"
#include "engine/db/bulk/IndexWalk.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/ProcessRecord.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

class IndexTreeTest : public IndexTest {
protected:
    // Forwards to the fixture under the name that the tests here use.
    std::vector<IndexKey> CheckedKeys(int16_t index) { return CheckedIndexKeys(index); }
};

// With room for 254 keys on a page, the 255th insert overflows the root. One key moves up into a
// new root and the other 254 are shared out, so 127 + 1 + 127 = 255 keys remain.
TEST_F(IndexTreeTest, AFullRootSplitsIntoTwoHalfPages) {
    int16_t index = AddIndex(kFieldLong);
    ASSERT_TRUE(LockIndex(index));
    int32_t m = IndexContext()->maxKeysPerPage;
    ASSERT_EQ(m, 254);
    // The bound is inclusive: keys 0 to 254 make 255 inserts, one more than a page holds.
    for (int32_t i = 0; i <= m; ++i) {
        TypedValue v = LongValue(i * 10);
        InsertIndexKey(&v, i);
    }
    int32_t rootNumber = GetIndexDescriptor(index)->root;
    Handle root = 0;
    ASSERT_TRUE(LoadIndexPage(rootNumber, &root));
    ASSERT_EQ(PageOf(root)->count, 1);
    IndexKey up;
    GetIndexKey(root, 1, &up);
    // A page with one key has two children: the leftmost one, kept in the page itself, and the one
    // carried by the key. Both numbers are copied out before the root is released.
    int32_t left = PageOf(root)->leftmost;
    ReleaseIndexPage(&root);
    for (int32_t child : {left, up.child}) {
        Handle page = 0;
        ASSERT_TRUE(LoadIndexPage(child, &page));
        EXPECT_EQ(PageOf(page)->count, m / 2);
        ReleaseIndexPage(&page);
    }
    EXPECT_EQ(CheckedKeys(index).size(), size_t(m + 1));
    UnlockIndex();
}

// A walk over an index gives the main loop no turn (sums and extremes by
// index, an order by index): a quit signal that comes during it stops it at
// the next page, rather than the quit waiting for the whole tree.
TEST_F(IndexTreeTest, AQuitSignalStopsAWalkAtTheNextPage) {
    SetTableOneRecordCount(1000);
    int16_t index = AddIndex(kFieldLong, 20, 6);
    ASSERT_TRUE(LockIndex(index));
    for (int32_t r = 0; r < 600; ++r) {
        TypedValue v = LongValue(r);
        InsertIndexKey(&v, r);
    }
    int32_t visits = 0;
    // The callback returns true throughout, so a false result here can come only from the signal,
    // which is raised during the first visit.
    bool whole = WalkClaimedIndex(index, 1, [&](const IndexKey&) {
        if (++visits == 1) QuitSignalReceived = 1;
        return true;
    });
    // The flag is global. Left set, it would also stop the second walk below and reach into later
    // tests.
    QuitSignalReceived = 0;
    EXPECT_FALSE(whole);
    EXPECT_LT(visits, 20) << "the walk went on after the signal";
    // Without a signal the walk is whole.
    visits = 0;
    // The comparison is true for every count from 1 up, so this callback counts the keys and lets
    // the walk go on.
    EXPECT_TRUE(WalkClaimedIndex(index, 1, [&](const IndexKey&) { return ++visits > 0; }));
    EXPECT_EQ(visits, 600);
    UnlockIndex();
}

// A removal must match both value and record, and takes out one key even when the pair is stored
// twice. Two equal inserts therefore need two removals before the root becomes -1, the mark of an
// empty index.
TEST_F(IndexTreeTest, RemovingTheOnlyKeyEmptiesTheIndex) {
    int16_t index = AddIndex(kFieldAlpha, 20);
    ASSERT_TRUE(LockIndex(index));
    TypedValue v = AlphaValue("only");
    InsertIndexKey(&v, 7);
    InsertIndexKey(&v, 7);
    EXPECT_EQ(CheckedKeys(index).size(), 2u) << "the same pair twice is two keys";
    RemoveIndexKey(&v, 7);
    TypedValue other = AlphaValue("only");
    RemoveIndexKey(&other, 8);
    EXPECT_EQ(CheckedKeys(index).size(), 1u) << "an absent pair changes nothing";
    RemoveIndexKey(&v, 7);
    EXPECT_EQ(GetIndexDescriptor(index)->root, -1);
    // Page 0, the one page this index used, now heads the list of free pages.
    EXPECT_EQ(GetIndexDescriptor(index)->firstFree, 0) << "the page is freed";
    UnlockIndex();
}

// A typed value of the type drawn from few distinct values, so that values
// repeat across records.
TypedValue RandomValue(uint8_t type, std::mt19937& random) {
    // Twelve possible numbers, 0 to 11, feed every type but text, which draws its own letters.
    int32_t n = int32_t(random() % 12);
    switch (type) {
    case kFieldAlpha: {
        // At most four letters are written into eight zeroed bytes, so the text always ends in a
        // zero.
        char text[8] = {};
        int length = int(random() % 5);
        for (int i = 0; i < length; ++i) text[i] = "abcAB"[random() % 5];
        return AlphaValue(text);
    }
    case kFieldReal:
        // Quarters from -1 to 1.75 are exact in binary and far apart, so equal draws give equal
        // keys and rounding plays no part.
        return RealValue(n / 4.0 - 1);
    case kFieldDate:
        // The remainder and the quotient by 3 together give twelve different dates: 11 becomes 3
        // and 4, for instance.
        return DateValue(int16_t(1 + n % 3), int16_t(1 + n / 3), 2000);
    case kFieldBoolean:
        return ShortValue(kFieldBoolean, int16_t(n & 1));
    case kFieldInteger:
        return ShortValue(kFieldInteger, int16_t(n - 6));
    case kFieldLong:
    case kFieldTime:
        return LongValue(n * 1000 - 5000, type);
    default:
        // The shift moves the number above the low 32 bits, so a comparison of the low half alone
        // would find all these values equal.
        return EightByteValue((int64_t(n) - 6) << 40);
    }
}

// One pair of the reference list, kept exactly as it was given to InsertIndexKey so that the same
// pair can be removed later.
struct Entry {
    TypedValue value;
    int32_t record;
};

// Runs 400 random inserts and removals per key type against a plain list of pairs, comparing the
// key count after each step and the full contents at the end. Text, dates and numbers differ in
// how they are stored and ordered, so each type gets its own tree.
TEST_F(IndexTreeTest, RandomRunsKeepTheTreeWholeForEveryKeyType) {
    SetTableOneRecordCount(1000);
    for (uint8_t type : {kFieldAlpha, kFieldReal, kFieldDate, kFieldBoolean, kFieldInteger, kFieldLong, kFieldTime,
                         kFieldEightByte}) {
        SCOPED_TRACE(int(type));
        int16_t index = AddIndex(type, 20, 6);
        ASSERT_TRUE(LockIndex(index));
        // The seed depends only on the type, so a failing run repeats exactly.
        std::mt19937 random(type + 1);
        std::vector<Entry> present;
        for (int step = 0; step < 400; ++step) {
            // The tree first grows and then shrinks: 250 steps at 70 percent inserts add about 100
            // keys net, and 150 steps at 35 percent take about 45 away. Both splitting and merging
            // of pages thus get work. An empty list forces an insert, since there is nothing to
            // remove.
            bool insert = present.empty() || random() % 100 < (step < 250 ? 70 : 35);
            if (insert) {
                Entry e{RandomValue(type, random), int32_t(random() % 60)};
                InsertIndexKey(&e.value, e.record);
                present.push_back(e);
            } else {
                size_t at = random() % present.size();
                RemoveIndexKey(&present[at].value, present[at].record);
                present.erase(present.begin() + long(at));
            }
            std::vector<IndexKey> keys = CheckedKeys(index);
            ASSERT_EQ(keys.size(), present.size()) << "step " << step;
            // Failures of non-fatal checks do not leave the test by themselves; stopping here
            // keeps the first broken step from being buried under later ones.
            if (HasFailure()) return;
        }
        // The keys are the reference's pairs.
        std::vector<IndexKey> keys = CheckedKeys(index);
        // A multiset is needed because the same value and record can be drawn twice and then count
        // as two keys. It also makes the comparison independent of order.
        std::multiset<std::pair<int32_t, std::vector<uint8_t>>> inTree, expected;
        for (const IndexKey& k : keys) {
            TypedValue v;
            IndexKeyToValue(type, &k, &v);
            // Eight payload bytes suffice: the longest text drawn takes a length byte and four
            // letters.
            inTree.insert({k.record, std::vector<uint8_t>(v.payload, v.payload + 8)});
        }
        for (const Entry& e : present) {
            // Through a key and back, as the tree keeps it.
            IndexKey made{};
            const uint8_t* v = e.value.payload;
            // The length byte is copied along with the text, hence the extra 1.
            if (type == kFieldAlpha) std::memcpy(made.alpha, v, size_t(v[0]) + 1);
            else if (type == kFieldBoolean) made.shortValue = v[0];
            else std::memcpy(&made.eightByte, v, 8);
            TypedValue normal;
            IndexKeyToValue(type, &made, &normal);
            expected.insert({e.record, std::vector<uint8_t>(normal.payload, normal.payload + 8)});
        }
        EXPECT_TRUE(inTree == expected);
        // Emptying it leaves no page in use.
        for (const Entry& e : present) RemoveIndexKey(&e.value, e.record);
        EXPECT_EQ(GetIndexDescriptor(index)->root, -1);
        CheckedKeys(index);
        UnlockIndex();
    }
}

// Searches three small trees by range, wildcard, tolerance, array and preset bounds.
TEST_F(IndexTreeTest, RangesPatternsToleranceAndArrays) {
    SetTableOneRecordCount(200);
    int16_t alpha = AddIndex(kFieldAlpha, 20, 6);
    ASSERT_TRUE(LockIndex(alpha));
    const char* words[] = {"abc", "abd", "b", "ab", "xab", "abc", "c"};
    for (int32_t r = 0; r < 7; ++r) {
        TypedValue v = AlphaValue(words[r]);
        InsertIndexKey(&v, r);
    }
    // The records are row numbers in the word list. "abc" to "b" with the lower end exclusive
    // drops both "abc" rows and leaves 1 and 2; with the upper end exclusive it drops "b" and
    // leaves 0, 1 and 5. A trailing @ matches a prefix, and one at each end matches the text
    // anywhere, which adds "xab".
    struct Case {
        const char* lower;
        const char* upper;
        uint8_t exclusiveLower, exclusiveUpper;
        std::vector<int32_t> records;
    } cases[] = {
        {"abc", "abc", 0, 0, {0, 5}}, {"abc", "b", 1, 0, {1, 2}},  {"abc", "b", 0, 1, {0, 1, 5}},
        {"ab@", "ab@", 0, 0, {0, 1, 3, 5}}, {"@ab@", nullptr, 0, 0, {0, 1, 3, 4, 5}}, {"", "zz", 0, 0, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        TypedValue lower = AlphaValue(c.lower);
        TypedValue upper = c.upper ? AlphaValue(c.upper) : TypedValue{};
        SearchIndexRange(0, 1, 1, &lower, c.upper ? &upper : nullptr, c.exclusiveLower, c.exclusiveUpper, 0);
        EXPECT_EQ(FoundRecords(200), c.records) << c.lower << ".." << (c.upper ? c.upper : "");
    }
    TypedValue pattern = AlphaValue("ab@");
    EXPECT_EQ(FindRecordByKey(&pattern, alpha, 1) >= 0, true);
    EXPECT_EQ(pattern.payload[0], 3) << "the matching key's text is copied back";
    TypedValue first = AlphaValue("abd");
    SearchIndexRange(0, 1, 1, &first, &first, 0, 0, 1);
    EXPECT_EQ(FoundRecords(200), std::vector<int32_t>{1});
    UnlockIndex();

    int16_t real = AddIndex(kFieldReal, 0, 6);
    ASSERT_TRUE(LockIndex(real));
    // Inserting keeps 1.0 and its two close neighbours apart, while a search for 1.0 accepts a
    // difference of 5e-7 and so finds all three.
    double values[] = {1.0, 1.0 + 1e-7, 2.0, 0.5, 1.0 - 5e-7};
    for (int32_t r = 0; r < 5; ++r) {
        TypedValue v = RealValue(values[r]);
        InsertIndexKey(&v, r);
    }
    EXPECT_EQ(CheckedKeys(real).size(), 5u) << "near values are distinct keys";
    TypedValue one = RealValue(1.0);
    SearchIndexRange(0, 1, 1, &one, &one, 0, 0, 0);
    EXPECT_EQ(FoundRecords(200), (std::vector<int32_t>{0, 1, 4})) << "within the tolerance in a search";
    // The array walker: a sorted real array (element 0 unused).
    TypedValue array{};
    array.type = 14;
    int32_t count = 3;
    // The payload of an array value holds the element count in its first four bytes and the handle
    // of the elements in the next four. The count leaves out the unused element 0.
    std::memcpy(array.payload, &count, 4);
    Handle elements = TbxNewHandleClear(8 * 4);
    double wanted[] = {0, 0.5, 1.5, 2.0};
    std::memcpy(TbxDeref(elements), wanted, sizeof wanted);
    std::memcpy(array.payload + 4, &elements, 4);
    SearchIndexRange(0, 1, 1, &array, nullptr, 0, 0, 0);
    // 0.5 finds record 3 and 2.0 finds record 2; 1.5 is in the array but not in the index, and
    // adds nothing.
    EXPECT_EQ(FoundRecords(200), (std::vector<int32_t>{2, 3}));
    TbxDisposeHandle(elements);
    UnlockIndex();

    int16_t longs = AddIndex(kFieldLong);
    ASSERT_TRUE(LockIndex(longs));
    for (int32_t r = 0; r < 100; ++r) {
        TypedValue v = LongValue(r % 10);
        InsertIndexKey(&v, r);
    }
    // This search takes its limits from the global bounds instead of from arguments. Both ends are
    // included: 3 and 4 each occur in 10 of the 100 records, which makes 20.
    SearchBounds.longLower = 3;
    SearchBounds.longUpper = 4;
    std::vector<TestTable> tables{{"T", {{"n", kFieldLong, 0, 0x80}}}};
    SetTestTables(tables);
    SearchIndexWholeRange(GetTableDefinition(1), 1, 1);
    std::vector<int32_t> found = FoundRecords(200);
    EXPECT_EQ(found.size(), 20u);
    for (int32_t r : found) EXPECT_TRUE(r % 10 == 3 || r % 10 == 4);
    SetTestTables({});
    UnlockIndex();
}

} // namespace
