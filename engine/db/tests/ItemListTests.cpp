/*
 * Builds item lists byte by byte, walks them from a block of their exact size, and checks which
 * items are reported or that the list is refused. The writer appends items in order and remembers
 * where their counts and lengths lie. The same lists then serve as seeds for the fuzz target,
 * which mutates them at those places. A list must end exactly where its last sequence does, so the
 * writer's padding and sizes matter to the byte.
 */
#include "engine/db/ItemLists.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Returns 1 for a list the walk accepted and 0 for one it refused or that was not tried.
int ItemListFuzzInput(const uint8_t* data, size_t size);

namespace {

// Writes item lists as the older form editor stored them.
struct ItemListWriter {
    // The list opens with kind 13 and, at offset 2, the number of sequences, which stays 0 until
    // Sequences is called.
    std::vector<uint8_t> bytes{13, 0, 0, 0};
    // Offsets of the count and length fields, handed to the fuzz campaign with the bytes. The
    // sequence count is the first of them.
    std::vector<size_t> sizeFields{2};
    void Sequences(int16_t n) { std::memcpy(bytes.data() + 2, &n, 2); }
    // Appends a zeroed item and returns its offset. An offset stays valid when a later append
    // moves the vector's storage, as a pointer would not.
    size_t Item(uint8_t kind, size_t size) {
        size_t at = bytes.size();
        bytes.resize(at + size, 0);
        bytes[at] = kind;
        return at;
    }
    void Word(size_t at, int16_t v) { std::memcpy(bytes.data() + at, &v, 2); }
    // Writes a length byte and the text, then pads to an even size: "tail" takes 5 bytes and gets
    // one more, while "Click" takes 6 and gets none.
    void String(const std::string& s) {
        bytes.push_back(uint8_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        if (bytes.size() % 2) bytes.push_back(0);
    }
    // Writes what follows a button or named item: optionally a four-byte piece starting with -2,
    // then either a lone zero word or a 70-byte piece starting with 1 and followed by a string.
    void Tail(bool skipped, bool more) {
        if (skipped) {
            size_t at = Item(0, 4);
            Word(at, -2);
        }
        size_t at = Item(0, more ? 70 : 2);
        Word(at, more ? 1 : 0);
        if (more) String("tail");
    }
    void Button(int16_t resource, bool skipped = false, bool more = false) { // kind 1
        size_t at = Item(1, 30);
        Word(at + 28, resource);
        String("Click");
        Tail(skipped, more);
    }
    void Named(const std::string& name, int16_t resource) { // kind 9
        size_t at = Item(9, 44);
        // The name's length byte is at 10 and its text starts at 11. The resource number at 36 is
        // written afterwards, so a name may have at most 25 characters.
        bytes[at + 10] = uint8_t(name.size());
        std::memcpy(bytes.data() + at + 11, name.data(), name.size());
        Word(at + 36, resource);
        String("script");
        Tail(false, false);
    }
    void Data(uint8_t kind, int16_t length) { // kinds 5 and 20
        // The data is rounded up to an even size but the length field keeps the true one: a length
        // of 3 gives 32 + 4 = 36 bytes.
        size_t at = Item(kind, 32 + size_t((length + 1) & ~1));
        Word(at + 30, length);
        sizeFields.push_back(at + 30);
    }
    void Block(int32_t length) { // kind 10
        size_t at = Item(10, 14 + size_t((length + 1) & ~1));
        std::memcpy(bytes.data() + at + 10, &length, 4);
        sizeFields.push_back(at + 10);
    }
    void End() { Item(0, 2); }
    void Nested() { Item(18, 10); } // its sequence follows, ended by End()
};

struct Report {
    int16_t resource;
    std::string name;
};

// The 3 and 4 are the values Walk hands in, so each report also proves that the walk passes them
// through unchanged. The name is copied because Walk disposes of the list before the reports are
// read.
void Collect(int16_t resource, const uint8_t* name, int32_t context, int32_t value, void* user) {
    EXPECT_EQ(context, 3);
    EXPECT_EQ(value, 4);
    static_cast<std::vector<Report>*>(user)->push_back(
        {resource, std::string(reinterpret_cast<const char*>(name + 1), name[0])});
}

bool Walk(const std::vector<uint8_t>& bytes, std::vector<Report>* reports) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    // An empty vector may have a null data pointer, so nothing is copied for it.
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    bool ok = WalkCodeItems(nullptr, h, 3, Collect, 4, reports);
    TbxDisposeHandle(h);
    return ok;
}

// Two sequences: a button, a named item inside a nested sequence, fixed
// items, data items and a kind-1 item without a resource.
ItemListWriter Sample() {
    ItemListWriter w;
    w.Sequences(2);
    w.Button(300, true, true);
    w.Nested();
    w.Named("Inner", 301);
    w.Item(19, 40);
    // Closes the nested sequence only; the items after it belong to the first sequence again.
    w.End();
    w.Named("After", 302);
    w.Item(2, 36);
    w.Item(11, 50);
    w.End();
    w.Data(5, 3);
    w.Data(20, 0);
    w.Block(5);
    w.Button(0);
    w.End();
    return w;
}

TEST(ItemLists, ReportsResourceItemsInOrder) {
    std::vector<Report> reports;
    ASSERT_TRUE(Walk(Sample().bytes, &reports));
    ASSERT_EQ(reports.size(), 3u) << "resource 0 is not reported";
    EXPECT_EQ(reports[0].resource, 300);
    // A button has no name of its own in the list and is reported under this fixed text.
    EXPECT_EQ(reports[0].name, " ...");
    EXPECT_EQ(reports[1].resource, 301) << "the nested sequence is walked first";
    EXPECT_EQ(reports[1].name, "Inner");
    EXPECT_EQ(reports[2].resource, 302);
}

TEST(ItemLists, RefusedLists) {
    std::vector<uint8_t> good = Sample().bytes;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Sample is accepted as it stands, so each altered copy is refused for its one change.
    cases.push_back({"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({"one byte more", longer});
    std::vector<uint8_t> wrongKind = good;
    wrongKind[0] = 12;
    cases.push_back({"not kind 13", wrongKind});
    std::vector<uint8_t> noSequences = good;
    noSequences[2] = noSequences[3] = 0;
    cases.push_back({"no sequences", noSequences});
    ItemListWriter negative;
    negative.Sequences(1);
    negative.Data(5, 4);
    // The item is 32 + 4 = 36 bytes long and still the last one, so its length field lies 30 bytes
    // into the final 36. Passing -4 to Data instead would make the item only 28 bytes long, too
    // short to hold that field.
    negative.Word(negative.bytes.size() - 36 + 30, -4);
    negative.End();
    cases.push_back({"a negative length", negative.bytes});
    ItemListWriter unknown;
    unknown.Sequences(1);
    unknown.Item(7, 36);
    unknown.End();
    cases.push_back({"an unknown kind", unknown.bytes});
    cases.push_back({"empty", {}});
    ItemListWriter truncated;
    truncated.Sequences(1);
    truncated.Item(9, 20); // its fields at 36 and 44 lie past the end
    cases.push_back({"fields past the end", truncated.bytes});
    for (const Case& c : cases) {
        std::vector<Report> reports;
        EXPECT_FALSE(Walk(c.bytes, &reports)) << c.what;
    }
}

TEST(ItemLists, FuzzedListsAreRefusedOrWalkedTheSame) {
    std::vector<FuzzSeed> seeds;
    ItemListWriter sample = Sample();
    seeds.push_back({sample.bytes, sample.sizeFields});
    ItemListWriter deep;
    deep.Sequences(1);
    for (int i = 0; i < 5; ++i) deep.Nested();
    deep.Button(9);
    // Six ends: one for each of the five nested sequences and one for the outer sequence.
    for (int i = 0; i < 6; ++i) deep.End();
    seeds.push_back({deep.bytes, deep.sizeFields});
    // Seeds must be accepted themselves, or the mutations would start from lists that are already
    // refused.
    for (const FuzzSeed& seed : seeds) ASSERT_EQ(ItemListFuzzInput(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(ItemListFuzzInput, seeds, 400, 200, 2027);
    // The two lower limits make sure the campaign reached both outcomes and did not pass by
    // refusing or accepting nearly everything.
    EXPECT_GT(counts.accepted, 50);
    EXPECT_GT(counts.refused, 500);
}

} // namespace
