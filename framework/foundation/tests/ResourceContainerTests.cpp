// The "SERV" container: layout, ids, use counts, updates, and the parser as a
// fuzz target driven by deterministic mutations.
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ResourceContainer.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const ResType kData = MakeFourCharCode("DATA");

std::vector<uint8_t> Bytes(Handle h) {
    HandleManager* m = GetHandleManager();
    auto* p = static_cast<uint8_t*>(m->LockHandle(h));
    std::vector<uint8_t> v(p, p + m->GetHandleSize(h));
    m->UnlockHandle(h);
    return v;
}

class Container : public ::testing::Test {
protected:
    void TearDown() override {
        TbxClearAllocationFailures();
        GetHandleManager()->DisposeHandle(block);
    }
    Handle block = GetHandleManager()->NewEmptyHandle();
};

TEST_F(Container, NewContainerWrittenAtOnceIsTheBareHeader) {
    {
        ResourceContainer c(block, true);
        EXPECT_EQ(c.Update(), 0);
    }
    std::vector<uint8_t> expected = {'S', 'E', 'R', 'V', '0', '0', '1', '0', 0, 0, 0, 0};
    EXPECT_EQ(Bytes(block), expected);
}

TEST_F(Container, OneResourceTakesHeaderHeadDataAndFiller) {
    {
        ResourceContainer c(block, true);
        EXPECT_EQ(c.AddResource(kData, 9, nullptr, "abcde", 5), 9);
    }
    std::vector<uint8_t> b = Bytes(block);
    ASSERT_EQ(b.size(), 68u);
    EXPECT_EQ(b[8], 1);
    EXPECT_EQ(b[12], 0xA1);
    EXPECT_EQ(b[15], 0x8E);
    EXPECT_EQ(std::memcmp(b.data() + 60, "abcde", 5), 0);
    ResourceContainer again(block, false);
    EXPECT_TRUE(again.IsValid());
    EXPECT_EQ(again.GetSizeOnDisk(kData, 9), 5);
}

TEST_F(Container, AddingAUsedIdPicksAnotherAndKeepsTheOld) {
    ResourceContainer c(block, true);
    ASSERT_EQ(c.AddResource(kData, 4, nullptr, "old", 3), 4);
    int16_t other = c.AddResource(kData, 4, nullptr, "new", 3);
    EXPECT_NE(other, 4);
    EXPECT_NE(other, -1);
    Handle h = c.GetResource(kData, 4, nullptr);
    EXPECT_EQ(std::memcmp(c.LockResource(h), "old", 3), 0);
    c.UnlockResource(h);
    c.ReleaseResource(h);
}

TEST_F(Container, IdsByIndexNamesAndTypesInOrder) {
    ResourceContainer c(block, true);
    UnicodeString63 name;
    for (int16_t id : {7, 3, 5}) {
        name.SetFromAnsiText(id == 3 ? "three" : "other");
        c.AddResource(kData, id, &name, "x", 1);
    }
    c.AddResource(MakeFourCharCode("AAAA"), 1, nullptr, "y", 1);
    EXPECT_EQ(c.GetIdByIndex(kData, 2), 5);
    EXPECT_EQ(c.GetIdByIndex(kData, 4), -1);
    EXPECT_EQ(c.GetIdByName(kData, "THREE"), 3);
    // The first of two equal names in tree order: node 7 before its subtree.
    EXPECT_EQ(c.GetIdByName(kData, "other"), 7);
    UnicodeString15 number;
    number.SetFromAnsiText("5");
    Handle byNumber = c.GetNamedResource(kData, &number, nullptr);
    EXPECT_EQ(c.GetResourceId(byNumber), 5);
    c.ReleaseResource(byNumber);
    LongArray* types = c.GetTypes();
    ASSERT_EQ(types->GetCount(), 2);
    int32_t first = 0;
    types->GetElement(1, &first);
    EXPECT_EQ(ResType(first), MakeFourCharCode("AAAA"));
    delete types;
}

// A type of many entries is looked up through a sorted list of its ids: it
// must follow every change of the tree (ids added above, below and between,
// removed, the type emptied and filled again), written back and read again.
TEST_F(Container, ManyIdsAreFoundAfterEveryChange) {
    ResourceContainer c(block, true);
    std::vector<int16_t> present;
    auto expectExactly = [&](ResourceContainer& container, const char* step) {
        for (int16_t id = -5; id <= 120; ++id) {
            bool expected = std::find(present.begin(), present.end(), id) != present.end();
            ASSERT_EQ(container.HasResource(kData, id), expected) << step << ": id " << id;
        }
    };
    for (int16_t id = 40; id >= 2; id -= 2) { // descending: a list to the left
        c.AddResource(kData, id, nullptr, "x", 1);
        present.push_back(id);
    }
    expectExactly(c, "descending");
    for (int16_t id : {100, 41, 1, 101}) { // above, between, below, above
        c.AddResource(kData, id, nullptr, "x", 1);
        present.push_back(id);
        expectExactly(c, "added");
    }
    for (int16_t id : {20, 100, 2, 101}) {
        EXPECT_TRUE(c.RemoveResourceById(kData, id));
        present.erase(std::find(present.begin(), present.end(), id));
        expectExactly(c, "removed");
    }
    ASSERT_EQ(c.Update(), 0);
    ResourceContainer again(block, false);
    expectExactly(again, "read again");
    EXPECT_TRUE(c.RemoveAllOfType(kData));
    present.clear();
    expectExactly(c, "emptied");
    for (int16_t id = 1; id <= 30; ++id) {
        c.AddResource(kData, id, nullptr, "x", 1);
        present.push_back(id);
    }
    expectExactly(c, "filled again");
}

TEST_F(Container, UseCountsDecideWhenAHandleGoes) {
    {
        ResourceContainer c(block, true);
        c.AddResource(kData, 1, nullptr, "abc", 3);
        c.AddResource(kData, 2, nullptr, "xyz", 3);
    }
    ResourceContainer c(block, false);
    Handle h = c.GetResource(kData, 1, nullptr);
    EXPECT_EQ(c.GetResource(kData, 1, nullptr), h);
    c.ReleaseResource(h);
    EXPECT_TRUE(TbxIsValidHandle(h));
    c.ReleaseResource(h);
    EXPECT_FALSE(TbxIsValidHandle(h));

    // A changed one survives its release and reaches the block at Update.
    Handle changed = c.GetResource(kData, 2, nullptr);
    ASSERT_TRUE(c.SetResourceSize(changed, 4));
    std::memcpy(c.LockResource(changed), "wxyz", 4);
    c.UnlockResource(changed);
    c.ReleaseResource(changed);
    EXPECT_TRUE(TbxIsValidHandle(changed));
    EXPECT_EQ(c.Update(), 0);
    ResourceContainer again(block, false);
    Handle back = again.GetResource(kData, 2, nullptr);
    EXPECT_EQ(again.GetResourceSize(back), 4);
    EXPECT_EQ(std::memcmp(again.LockResource(back), "wxyz", 4), 0);
    again.UnlockResource(back);
    again.ReleaseResource(back);
}

TEST_F(Container, MemoryShortageDuringUpdateChangesNothing) {
    ResourceContainer c(block, true);
    c.AddResource(kData, 1, nullptr, "abc", 3);
    ASSERT_EQ(c.Update(), 0);
    std::vector<uint8_t> before = Bytes(block);
    c.AddResource(kData, 2, nullptr, "defg", 4);
    int failures = 0;
    for (int64_t allowed = 0; allowed < 4; ++allowed) {
        TbxFailAllocationsAfter(allowed);
        int32_t result = c.Update();
        TbxClearAllocationFailures();
        if (result == 0) break;
        ++failures;
        EXPECT_EQ(result, 100);
        EXPECT_EQ(Bytes(block), before);
        EXPECT_TRUE(c.IsChanged());
        EXPECT_TRUE(c.HasResource(kData, 2));
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(c.Update(), 0);
    EXPECT_EQ(Bytes(block).size(), 12u + 52u + 52u);
}

TEST_F(Container, OppositeOrderBlockIsReadAndWrittenBackInHostOrder) {
    // Header "VRES", version and count reversed; one entry of 'STR ' id 3.
    std::vector<uint8_t> b = {'V', 'R', 'E', 'S', '0', '1', '0', '0', 0, 0, 0, 1,
                              0x8E, 0x8E, 0xA1, 0xA1, 'S', 'T', 'R', ' '};
    uint8_t name[32] = {2, 'h', 'i'};
    b.insert(b.end(), name, name + 32);
    b.insert(b.end(), {0, 0, 0, 3, 0, 3, 0, 0, 2, 'o', 'k', 0});
    HandleManager* m = GetHandleManager();
    m->SetHandleSize(block, int32_t(b.size()));
    std::memcpy(m->LockHandle(block), b.data(), b.size());
    m->UnlockHandle(block);
    {
        ResourceContainer c(block, false);
        ASSERT_TRUE(c.IsValid());
        UnicodeString15 s;
        c.GetIndexedString(&s, 3, 0);
        char text[16];
        s.GetCString(text, sizeof text, kAnsiKind);
        EXPECT_STREQ(text, "ok");
        EXPECT_EQ(c.GetIdByName(kResTypeStr, "hi"), 3);
    }
    std::vector<uint8_t> after = Bytes(block);
    EXPECT_EQ(std::memcmp(after.data(), "SERV0010", 8), 0);
    EXPECT_EQ(after[12], 0xA1);
}

TEST_F(Container, DestroyedWhileChangedWritesItselfBack) {
    {
        ResourceContainer c(block, true);
        c.AddResource(kData, 1, nullptr, "abc", 3);
    }
    {
        ResourceContainer c(block, false);
        EXPECT_TRUE(c.RemoveResourceById(kData, 1));
        EXPECT_FALSE(c.HasResource(kData, 1));
    }
    EXPECT_EQ(Bytes(block).size(), 12u);
}

TEST(ContainerInvalid, AnswersEmptyAndUpdate400) {
    const char junk[] = "not a container";
    ResourceContainer c(junk, int32_t(sizeof junk));
    EXPECT_FALSE(c.IsValid());
    EXPECT_EQ(c.Update(), 400);
    EXPECT_EQ(c.GetResource(kData, 1, nullptr), 0u);
    EXPECT_EQ(c.AddResource(kData, 1, nullptr, "x", 1), -1);
}

std::vector<uint8_t> Seed(bool opposite) {
    Handle h = GetHandleManager()->NewEmptyHandle();
    {
        ResourceContainer c(h, true);
        for (int16_t i = 0; i < 6; ++i) {
            std::vector<uint8_t> data(size_t(i * 3), uint8_t(i));
            UnicodeString15 name;
            name.SetFromAnsiText(i % 2 ? "odd" : "even");
            c.AddResource(i % 3 ? kData : kResTypeStrList, int16_t(i * 7 - 10), &name, data.data(),
                          int32_t(data.size()));
        }
    }
    std::vector<uint8_t> b = Bytes(h);
    GetHandleManager()->DisposeHandle(h);
    if (opposite) {
        std::memcpy(b.data(), "VRES", 4);
        std::swap(b[4], b[7]);
        std::swap(b[5], b[6]);
        std::reverse(b.begin() + 8, b.begin() + 12);
        for (size_t at = 12; at + 48 <= b.size();) {
            uint32_t size;
            std::memcpy(&size, &b[at + 40], 4);
            std::reverse(b.begin() + long(at), b.begin() + long(at) + 4);
            std::reverse(b.begin() + long(at) + 4, b.begin() + long(at) + 8);
            std::reverse(b.begin() + long(at) + 40, b.begin() + long(at) + 44);
            std::reverse(b.begin() + long(at) + 44, b.begin() + long(at) + 46);
            at += 48 + ((size + 3) & ~3u);
        }
    }
    return b;
}

// The target checks its invariants itself; here both outcomes must be
// common, or the mutations miss the parser's checks.
TEST(ContainerFuzz, RandomTruncatedAndLyingBlocks) {
    std::mt19937 random(20240611);
    std::vector<std::vector<uint8_t>> seeds = {Seed(false), Seed(true)};
    int accepted = 0, refused = 0;
    auto run = [&](const uint8_t* data, size_t size) {
        (ResourceContainerFuzzOne(data, size) ? accepted : refused)++;
    };
    for (const auto& seed : seeds) {
        EXPECT_EQ(ResourceContainerFuzzOne(seed.data(), seed.size()), 1);
        for (size_t cut = 0; cut <= seed.size(); cut += 3)
            run(seed.data(), cut);
        for (int round = 0; round < 400; ++round) {
            std::vector<uint8_t> b = seed;
            int edits = 1 + int(random() % 4);
            for (int e = 0; e < edits; ++e) {
                size_t at = random() % b.size();
                switch (random() % 3) {
                case 0: b[at] = uint8_t(random()); break;
                case 1: // a lying 32-bit field (counts and sizes near 2^32)
                    if (at + 4 <= b.size()) {
                        uint32_t v = random() % 2 ? 0xFFFFFFFFu - random() % 8 : random();
                        std::memcpy(&b[at], &v, 4);
                    }
                    break;
                default: b.resize(at); break;
                }
                if (b.empty()) break;
            }
            run(b.data(), b.size());
        }
    }
    std::vector<uint8_t> noise(4096);
    for (int round = 0; round < 50; ++round) {
        for (auto& byte : noise)
            byte = uint8_t(random());
        std::memcpy(noise.data(), round % 2 ? "SERV" : "VRES", 4);
        run(noise.data(), noise.size());
    }
    EXPECT_GT(accepted, 400);
    EXPECT_GT(refused, 50);
}

} // namespace

namespace {

// A 'STR#' list in host order: the count, then length-prefixed items.
std::vector<uint8_t> StringList(const std::vector<std::string>& items, uint16_t count) {
    std::vector<uint8_t> data(2);
    std::memcpy(data.data(), &count, 2);
    for (const std::string& s : items) {
        data.push_back(uint8_t(s.size()));
        data.insert(data.end(), s.begin(), s.end());
    }
    return data;
}

std::string Item(ResourceFile& file, int16_t id, int16_t index) {
    UnicodeString255 s;
    file.GetIndexedString(&s, id, index);
    char text[300];
    s.GetCString(text, sizeof text, kAnsiKind);
    return text;
}

} // namespace

// Items come from the index of their offsets: in any order, past a list
// that ends before its count, and afresh after the list is replaced.
TEST_F(Container, IndexedStringsInAnyOrderAndAfterTheListChanges) {
    ResourceContainer c(block, true);
    std::vector<std::string> items;
    for (int i = 1; i <= 3000; ++i) items.push_back("item " + std::to_string(i));
    std::vector<uint8_t> list = StringList(items, uint16_t(items.size()));
    ASSERT_EQ(c.AddResource(kResTypeStrList, 9, nullptr, list.data(), int32_t(list.size())), 9);
    std::vector<int16_t> order;
    for (int16_t i = 1; i <= 3000; ++i) order.push_back(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int16_t i : order) ASSERT_EQ(Item(c, 9, i), items[size_t(i - 1)]);
    EXPECT_EQ(Item(c, 9, 3001), "") << "past the count";

    // The list is replaced by a shorter one that claims more items than it
    // holds: nothing of the old index is used.
    ASSERT_TRUE(c.RemoveResourceById(kResTypeStrList, 9));
    std::vector<uint8_t> cut = StringList({"alpha", "beta"}, 40);
    ASSERT_EQ(c.AddResource(kResTypeStrList, 9, nullptr, cut.data(), int32_t(cut.size())), 9);
    EXPECT_EQ(Item(c, 9, 2), "beta");
    EXPECT_EQ(Item(c, 9, 1), "alpha");
    EXPECT_EQ(Item(c, 9, 3), "") << "the list ends before its count";
    EXPECT_EQ(Item(c, 9, 40), "");
}

// The items of a list's bytes, walked afresh: what every read must give.
std::vector<std::string> ParseList(const std::vector<uint8_t>& list) {
    uint16_t count = 0;
    std::memcpy(&count, list.data(), 2);
    std::vector<std::string> items;
    for (size_t at = 2; items.size() < count && at < list.size(); at += 1 + list[at])
        items.emplace_back(reinterpret_cast<const char*>(list.data()) + at + 1, list[at]);
    return items;
}

// A list rewritten in place (same block, same size, same count, items of
// other lengths) is read afresh, in every order, by whichever way the writer
// came by the list's address: no offset kept of the old items is used. In
// the rewrites after the first three, the item before the one read still
// leads where it used to (a byte inside a moved item holds its old length),
// while the items before it moved.
TEST_F(Container, IndexedStringsFollowAListRewrittenInPlace) {
    const std::vector<std::string> before = {"ab", "cde", "f", "ghij"};
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> rewrites = {
        {before, {"abc", "de", "fgh", "ij"}},
        {before, {"a", "bcdef", "g", "hij"}},
        {before, {"", "abcdef", "", "hijk"}},
        // Old offsets 2, 7, 10, 12: item 2's old length (2) now lies at 7,
        // inside the new item 2, so 7 + 1 + 2 still leads to the old item 3.
        {{"aaaa", "bb", "c", "dd"}, {"aa", "x\x02yzw", "c", "d"}},
        // Old offsets 2, 4, 6, 8: the byte at 4 (item 2's old length, 1) is
        // inside the new item 1, and so is the one at 6 for item 3.
        {{"a", "b", "c", "de"}, {"p\x01q\x01s", "", "", ""}},
    };
    enum class Writer { Container, Manager, Toolbox, HeldFromBefore };
    for (Writer writer : {Writer::Container, Writer::Manager, Writer::Toolbox, Writer::HeldFromBefore}) {
        for (const auto& [old, fresh] : rewrites) {
            std::vector<uint8_t> oldBytes = StringList(old, 4), freshBytes = StringList(fresh, 4);
            ASSERT_EQ(oldBytes.size(), freshBytes.size());
            const std::vector<std::string> expected = ParseList(freshBytes);
            ASSERT_EQ(expected, fresh);
            std::vector<int16_t> order = {1, 2, 3, 4};
            do {
                SCOPED_TRACE(std::to_string(int(writer)) + " " + fresh[1] + " order " + std::to_string(order[0]) +
                             std::to_string(order[1]) + std::to_string(order[2]) + std::to_string(order[3]));
                ResourceContainer c(block, true);
                ASSERT_EQ(c.AddResource(kResTypeStrList, 9, nullptr, oldBytes.data(), int32_t(oldBytes.size())), 9);
                Handle h = c.GetResource(kResTypeStrList, 9, nullptr);
                // A writer that locked the list before it was read, and
                // writes through the address it kept.
                uint8_t* held = nullptr;
                if (writer == Writer::HeldFromBefore) held = static_cast<uint8_t*>(c.LockResource(h));
                for (int16_t i = 1; i <= 4; ++i) ASSERT_EQ(Item(c, 9, i), old[size_t(i - 1)]);
                switch (writer) {
                case Writer::Container:
                    std::memcpy(c.LockResource(h), freshBytes.data(), freshBytes.size());
                    c.UnlockResource(h);
                    break;
                case Writer::Manager:
                    std::memcpy(GetHandleManager()->LockHandle(h), freshBytes.data(), freshBytes.size());
                    GetHandleManager()->UnlockHandle(h);
                    break;
                case Writer::Toolbox:
                    TbxLockHandle(h);
                    std::memcpy(TbxDeref(h), freshBytes.data(), freshBytes.size());
                    TbxUnlockHandle(h);
                    break;
                case Writer::HeldFromBefore:
                    std::memcpy(held, freshBytes.data(), freshBytes.size());
                    break;
                }
                for (int pass = 0; pass < 2; ++pass)
                    for (int16_t i : order) EXPECT_EQ(Item(c, 9, i), expected[size_t(i - 1)]) << "item " << i;
                c.ReleaseResource(h);
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
}
