/*
 * Follows one table of texts through additions, removals, replacements and clearing, to show that
 * a key keeps naming its text until it is removed. The steps share that table and build on each
 * other, so moving or adding one changes the keys expected later.
 */
#include "engine/util/memory/KeyedPairArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Text(KeyedPairTable& table, int32_t key) {
    // Holds the length byte and the longest text it can describe, 255 characters.
    uint8_t text[256];
    table.GetText(key, text);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

TEST(KeyedPairArray, KeysStayWithTheirItemsAndFreedKeysAreReused) {
    KeyedPairTable table;
    const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(table.AddPair(words[i], int32_t(std::strlen(words[i]))), i);
    table.RemovePair(3);
    table.RemovePair(1);
    table.RemovePair(1); // a second removal of a key is ignored
    EXPECT_EQ(table.GetPairCount(), 3);
    EXPECT_EQ(Text(table, 2), "gamma") << "removals leave the other keys alone";
    EXPECT_EQ(Text(table, 4), "epsilon");
    EXPECT_EQ(Text(table, 1), "") << "a removed key names nothing";
    int32_t three = table.AddPair("three", 5);
    int32_t one = table.AddPair("one", 3);
    // Only the sum is checked, so keys 1 and 3 may come back in either order.
    EXPECT_EQ(three + one, 1 + 3) << "the freed keys come back";
    EXPECT_EQ(table.AddPair("five", 4), 5);
    EXPECT_TRUE(table.ReplacePair(2, "a much longer gamma", 19));
    EXPECT_EQ(Text(table, 2), "a much longer gamma");
    EXPECT_EQ(Text(table, three), "three");
    EXPECT_EQ(Text(table, one), "one");
    EXPECT_FALSE(table.ReplacePair(9, "x", 1));
    EXPECT_FALSE(table.ReplacePair(-1, "x", 1));
    // Removing the last keys shrinks the array; the freed keys at its end go.
    table.RemovePair(4);
    // Key 4 stays as a free slot while key 5 is in use; removing 5 lets both go, and the count
    // drops from 6 to 4.
    table.RemovePair(5);
    EXPECT_EQ(table.GetCount(), 4);
    EXPECT_EQ(table.AddPair("next", 4), 4);
    std::string longText(300, 'x');
    int32_t key = table.AddPair(longText.data(), 300);
    EXPECT_EQ(Text(table, key).size(), 255u) << "a text comes back cut to 255";
    table.ClearPairs();
    EXPECT_EQ(table.GetPairCount(), 0);
    EXPECT_EQ(table.AddPair("first", 5), 0);
}

} // namespace
