// The bytes an index leaves behind for a given run of key changes: every
// page's stored image, its place and length in the page address table, the
// root, page count and free chain. The digests below were taken from the
// tree code before its searches and key moves were made faster; any change
// of a split point, a key's place in a page or a page's place in the file
// shows as a different digest.
#include "engine/db/AddressTables.h"
#include "engine/db/DataFile.h"
#include "engine/db/Structure.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/core/ProcessRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

class IndexLayoutTest : public IndexTest {};

uint64_t Mix(uint64_t hash, const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

// The digest of the claimed index as it would be stored.
uint64_t IndexDigest(int16_t index) {
    const IndexDescriptor* d = GetIndexDescriptor(index);
    int32_t head[3] = {d->pageCount, d->root, d->firstFree};
    uint64_t hash = Mix(14695981039346656037ull, head, sizeof head);
    std::vector<uint8_t> image(kIndexScratchSize);
    for (int32_t p = 0; p < GetIndexDescriptor(index)->pageCount; ++p) {
        int32_t length = 0;
        DataAddress address = GetIndexPageAddress(p, index, &length);
        hash = Mix(hash, &address, 4);
        hash = Mix(hash, &length, 4);
        if (address <= 0) continue;
        Handle page = 0;
        EXPECT_TRUE(LoadIndexPage(p, &page)) << "page " << p;
        if (!page) continue;
        int32_t n = 0;
        EXPECT_TRUE(PrepareIndexPageImage(page, image.data(), &n));
        hash = Mix(hash, image.data(), size_t(n));
        ReleaseIndexPage(&page);
    }
    return hash;
}

// Key n of a type: values that repeat (n taken modulo a few hundred by the
// caller) and, for alpha, of every length from 1 to 20.
TypedValue KeyValue(uint8_t type, int32_t n) {
    switch (type) {
    case kFieldAlpha: {
        char text[21] = {};
        int length = 1 + n % 20;
        for (int i = 0; i < length; ++i) text[i] = char('a' + (n * 7 + i * 3) % 26);
        text[0] = char('a' + n % 26);
        return AlphaValue(text);
    }
    case kFieldReal: {
        TypedValue v{};
        v.type = kFieldReal;
        double x = n * 0.37 - 100.0;
        std::memcpy(v.payload, &x, 8);
        return v;
    }
    case kFieldDate: {
        TypedValue v{};
        v.type = kFieldDate;
        int16_t date[3] = {int16_t(1 + n % 28), int16_t(1 + (n / 28) % 12), int16_t(1990 + n / 336)};
        std::memcpy(v.payload, date, 6);
        return v;
    }
    case kFieldInteger:
        return ShortValue(kFieldInteger, int16_t(n * 3 - 900));
    default:
        return LongValue(n * 7 - 5000, type);
    }
}

enum class Order { Ascending, Descending, Random };

struct Case {
    uint8_t type;
    int16_t maxKeys; // 0: the type's own
    Order order;
    uint64_t afterInserts, afterRemovals;
};

// Enters 2000 keys in the order given (records 0 ..), then removes every
// third of them; the digest after each step.
void RunKeys(const Case& c, uint64_t* inserted, uint64_t* removed) {
    constexpr int32_t kKeys = 2000;
    std::vector<int32_t> values(kKeys);
    std::mt19937 random(1234);
    for (int32_t i = 0; i < kKeys; ++i) {
        switch (c.order) {
        case Order::Ascending: values[size_t(i)] = i / 3; break;
        case Order::Descending: values[size_t(i)] = (kKeys - i) / 3; break;
        case Order::Random: values[size_t(i)] = int32_t(random() % 700); break;
        }
    }
    for (int32_t i = 0; i < kKeys; ++i) {
        TypedValue v = KeyValue(c.type, values[size_t(i)]);
        InsertIndexKey(&v, i);
    }
    *inserted = IndexDigest(IndexContext()->indexNumber);
    for (int32_t i = 0; i < kKeys; i += 3) {
        TypedValue v = KeyValue(c.type, values[size_t(i)]);
        RemoveIndexKey(&v, i);
    }
    *removed = IndexDigest(IndexContext()->indexNumber);
}

TEST_F(IndexLayoutTest, KeyRunsLeaveTheSamePagesInEveryOrder) {
    const Case cases[] = {
        {kFieldLong, 0, Order::Ascending, 0xc3bce5e32ccfe31full, 0x7c432f4cfac4a91dull},
        {kFieldLong, 0, Order::Descending, 0x6ec0f2ca0a23e882ull, 0x979ae8cdfc0157cbull},
        {kFieldLong, 0, Order::Random, 0x599f1306dab1b617ull, 0x3a043321488d47b5ull},
        {kFieldLong, 16, Order::Ascending, 0x5ff8da9fea687bcdull, 0xe727780c0fa20b59ull},
        {kFieldLong, 16, Order::Descending, 0x580841e501050d30ull, 0x998ae7467f5bf125ull},
        {kFieldLong, 16, Order::Random, 0xcfbb6578e6c60c9aull, 0xd562f04e1cb17825ull},
        {kFieldTime, 16, Order::Random, 0x119f63d2626ac0cbull, 0x4fa898e9fdc2e74dull},
        {kFieldInteger, 16, Order::Random, 0x0668c42cd73a3b04ull, 0x3201b669778359f7ull},
        {kFieldInteger, 0, Order::Descending, 0xd6e2e06372635438ull, 0xc2fa64587fa39329ull},
        {kFieldDate, 16, Order::Random, 0xeb42e055e92a8361ull, 0xe21c5782d0abe925ull},
        {kFieldDate, 0, Order::Ascending, 0xa367496e90bfd026ull, 0xbd645a3638a92b5cull},
        {kFieldReal, 16, Order::Random, 0x65d9b506f37b14c9ull, 0x14760e8fbbff569full},
        {kFieldReal, 0, Order::Descending, 0x5e7efc724807694dull, 0x362d4215867cdc54ull},
        {kFieldAlpha, 16, Order::Random, 0xcf65d21c294426f1ull, 0xe417d7ca16052148ull},
        {kFieldAlpha, 0, Order::Ascending, 0xad8a454864f0c627ull, 0x1106605e5262b160ull},
        {kFieldAlpha, 0, Order::Random, 0x2264fbe91b2c5cd0ull, 0x743f524f7e827835ull},
    };
    for (const Case& c : cases) {
        int16_t index = AddIndex(c.type, 20, c.maxKeys);
        ASSERT_TRUE(LockIndex(index));
        uint64_t inserted = 0, removed = 0;
        RunKeys(c, &inserted, &removed);
        EXPECT_EQ(inserted, c.afterInserts) << "type " << int(c.type) << " M " << c.maxKeys << " order "
                                            << int(c.order);
        EXPECT_EQ(removed, c.afterRemovals) << "type " << int(c.type) << " M " << c.maxKeys << " order "
                                            << int(c.order);
        CheckedIndexKeys(index);
        UnlockIndex();
    }
}

// A page from the file may leave room between its keys: its key places are
// then read from its offsets, by a search and by a key entered into it.
TEST_F(IndexLayoutTest, APageWithRoomBetweenItsKeysIsSearchedAndEnteredThroughItsOffsets) {
    int16_t index = AddIndex(kFieldLong);
    ASSERT_TRUE(LockIndex(index));
    for (int32_t i = 0; i < 10; ++i) {
        TypedValue v = LongValue((i + 1) * 10);
        InsertIndexKey(&v, i);
    }
    ASSERT_EQ(GetIndexDescriptor(index)->root, 0);
    Handle page = 0;
    ASSERT_TRUE(LoadIndexPage(0, &page));
    DataAddress address = PageOf(page)->address;
    // The same keys, each followed by four unused bytes.
    std::vector<uint8_t> image(8 + 10 * 16 + 10 * 4);
    int16_t head[2] = {10 * 16, 10};
    int32_t leftmost = -1;
    std::memcpy(image.data(), head, 4);
    std::memcpy(image.data() + 4, &leftmost, 4);
    for (int32_t i = 0; i < 10; ++i) {
        std::memcpy(image.data() + 8 + 16 * i, KeyAreaOf(page) + PageOf(page)->offsets[i], 12);
        int32_t offset = 16 * i;
        std::memcpy(image.data() + 8 + 160 + 4 * i, &offset, 4);
    }
    ReleaseIndexPage(&page);
    ASSERT_EQ(SeekDataAddress(address, 0, 1), noErr);
    ASSERT_EQ(WriteFileAt(image.data(), int32_t(image.size()), DataFileRefNum), noErr);
    DropCachedPages(index);
    for (int32_t i = 0; i < 10; ++i) {
        TypedValue v = LongValue((i + 1) * 10);
        EXPECT_EQ(FindRecordByKey(&v, index, 0), i) << i;
    }
    struct Entered {
        int32_t value, record;
    } entered[] = {{55, 10}, {5, 11}, {105, 12}, {10, 13}};
    for (const Entered& e : entered) {
        TypedValue v = LongValue(e.value);
        InsertIndexKey(&v, e.record);
    }
    std::vector<IndexKey> keys = CheckedIndexKeys(index);
    std::vector<int32_t> records;
    for (const IndexKey& k : keys) records.push_back(k.record);
    EXPECT_EQ(records, (std::vector<int32_t>{11, 0, 13, 1, 2, 3, 4, 10, 5, 6, 7, 8, 9, 12}));
    TypedValue v = LongValue(55);
    EXPECT_EQ(FindRecordByKey(&v, index, 0), 10);
    UnlockIndex();
}

} // namespace
