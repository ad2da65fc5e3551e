// The byte-order callback the toolbox library is handed: its type list, the
// conversion of each kind of type, counts read in the host's order, and the
// menu bar and menu descriptions that let a structure of the other byte
// order load its menus.
#include "engine/services/ResourceByteOrder.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>

namespace {

using ByteOrder = ResourceFixture;

Bytes Counting(size_t n) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), uint8_t(0));
    return b;
}

// The bytes with the fields at the offsets reversed (width 2 or 4).
Bytes Swapped(Bytes b, std::initializer_list<std::pair<int, int>> fields) {
    for (auto [at, width] : fields) std::reverse(b.begin() + at, b.begin() + at + width);
    return b;
}

Bytes Flipped(FourCharCode type, Bytes b, int16_t direction) {
    FlipResourceByteOrderOfType(direction, type, int32_t(b.size()), b.data());
    return b;
}

void PutBig16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

TEST_F(ByteOrder, TheTypeListIsReversedAndIndexed) {
    const uint32_t* list = ByteOrderTypeList();
    EXPECT_EQ(list[0], 0x6E63694Du) << "'Micn' with its bytes reversed";
    EXPECT_EQ(ByteOrderTypeAt(8), MakeFourCharCode("CUST"));
    EXPECT_EQ(ByteOrderTypeAt(28), MakeFourCharCode("QBNX"));
    EXPECT_EQ(ByteOrderTypeAt(72), MakeFourCharCode("QBNX")) << "it stands twice";
    EXPECT_EQ(ByteOrderTypeAt(178), MakeFourCharCode("SCSS"));
    EXPECT_EQ(ByteOrderTypeAt(179), 0u);
    // The callback by index converts as by type, and answers 1 for any index.
    Bytes b = Counting(92);
    EXPECT_EQ(FlipResourceByteOrder(1, 8, int32_t(b.size()), b.data()), 1);
    EXPECT_EQ(b, Flipped(MakeFourCharCode("CUST"), Counting(92), 1));
    EXPECT_EQ(FlipResourceByteOrder(1, 500, int32_t(b.size()), b.data()), 1);
}

// Fixed layouts, converted to the host's order.
TEST_F(ByteOrder, FixedLayoutsByType) {
    auto words = [](int from, int to) {
        std::vector<std::pair<int, int>> f;
        for (int at = from; at + 2 <= to; at += 2) f.push_back({at, 2});
        return f;
    };
    struct Case {
        FourCharCode type;
        size_t size;
        std::vector<std::pair<int, int>> fields;
    };
    std::vector<Case> cases;
    {
        auto f = words(0, 40);
        f.push_back({40, 4});
        f.push_back({44, 4});
        for (auto w : words(48, 92)) f.push_back(w);
        cases.push_back({MakeFourCharCode("CUST"), 92, f});
    }
    cases.push_back({MakeFourCharCode("ExtW"), 80, {{0, 4}, {40, 4}}});
    cases.push_back({MakeFourCharCode("ISO "), 40, {}});
    cases.push_back({MakeFourCharCode("Html"), 40, {}});
    cases.push_back({MakeFourCharCode("Micn"), 11, words(0, 11)});
    cases.push_back({MakeFourCharCode("QZTY"), 10, {{0, 4}, {4, 4}}});
    cases.push_back({MakeFourCharCode("CHR#"), 10, {{0, 2}}});
    cases.push_back({MakeFourCharCode("fsiz"), 10, {{0, 4}}});
    cases.push_back({MakeFourCharCode("Eti4"), 20, words(0, 16)});
    cases.push_back({MakeFourCharCode("vers"), 20, words(0, 6)});
    cases.push_back({MakeFourCharCode("MMQZ"), 40, {{32, 2}}});
    cases.push_back({MakeFourCharCode("TOOL"), 30, {{0, 2}, {2, 4}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 4}}});
    cases.push_back({MakeFourCharCode("euro"), 20, words(0, 16)});
    {
        auto f = words(0, 6);
        f.push_back({6, 4});
        for (auto w : words(10, 16)) f.push_back(w);
        f.push_back({16, 4});
        for (auto w : words(20, 42)) f.push_back(w);
        cases.push_back({MakeFourCharCode("snd "), 50, f});
    }
    cases.push_back({MakeFourCharCode("W4CA"), 294, words(288, 294)});
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> fields = c.fields;
        Bytes expected = Counting(c.size);
        for (auto [at, width] : fields) std::reverse(expected.begin() + at, expected.begin() + at + width);
        EXPECT_EQ(Flipped(c.type, Counting(c.size), 1), expected) << c.type;
        EXPECT_EQ(Flipped(c.type, expected, 0), Counting(c.size)) << c.type << " back";
    }
}

// Counts steer the walk in the host's order both ways: only the entries the
// count names are converted, and a round trip gives the bytes back.
TEST_F(ByteOrder, CountedTypesReadTheirCountInTheHostsOrder) {
    // 'QBND': count 2 (big-endian), three entries' room.
    Bytes qbnd = Counting(2 + 3 * 8);
    PutBig16(qbnd, 0, 2);
    Bytes expected = Swapped(qbnd, {{0, 2}, {2, 4}, {6, 2}, {8, 2}, {10, 4}, {14, 2}, {16, 2}});
    EXPECT_EQ(Flipped(MakeFourCharCode("QBND"), qbnd, 1), expected);
    EXPECT_EQ(Flipped(MakeFourCharCode("QBND"), expected, 0), qbnd);
    // 'W4TA': count 2 at 358, entries of 42 bytes from 360.
    Bytes w4ta = Counting(360 + 3 * 42);
    PutBig16(w4ta, 358, 2);
    Bytes native = Flipped(MakeFourCharCode("W4TA"), w4ta, 1);
    EXPECT_EQ(native, Swapped(w4ta, {{354, 2}, {356, 2}, {358, 2}, {392, 2}, {394, 2}, {396, 2}, {398, 2},
                                     {434, 2}, {436, 2}, {438, 2}, {440, 2}}));
    EXPECT_EQ(Flipped(MakeFourCharCode("W4TA"), native, 0), w4ta) << "to file order and back";
    // 'MITM': two strings (padded to even lengths), then words at 8, 10, the
    // count c at 12 and c + 1 words.
    Bytes mitm(40, 0xEE);
    mitm[0] = 2; // "ab" + pad: 4 bytes
    mitm[4] = 1; // "c": 2 bytes
    PutBig16(mitm, 6 + 12, 1);
    EXPECT_EQ(Flipped(MakeFourCharCode("MITM"), mitm, 1),
              Swapped(mitm, {{14, 2}, {16, 2}, {18, 2}, {20, 2}, {22, 2}}));
    // 'MMBR': words at 0 and 2 (count 1), then a word, a string, a count d
    // and d words.
    Bytes mmbr(20, 0x11);
    PutBig16(mmbr, 2, 1);
    mmbr[6] = 3; // "xyz": 4 bytes
    PutBig16(mmbr, 10, 2);
    EXPECT_EQ(Flipped(MakeFourCharCode("MMBR"), mmbr, 1),
              Swapped(mmbr, {{0, 2}, {2, 2}, {4, 2}, {10, 2}, {12, 2}, {14, 2}}));
    // 'RegS': twelve longs, the count at 40, entries of 268 bytes.
    Bytes regs(48 + 268, 0x22);
    regs[40] = regs[41] = regs[42] = 0;
    regs[43] = 1;
    Bytes regsNative = Flipped(MakeFourCharCode("RegS"), regs, 1);
    EXPECT_EQ(Flipped(MakeFourCharCode("RegS"), regsNative, 0), regs);
    int32_t count;
    std::memcpy(&count, regsNative.data() + 40, 4);
    EXPECT_EQ(count, 1);
}

// A structure of the other byte order: its menu bars and menus convert
// through descriptions 35 and 37.
TEST_F(ByteOrder, MenuBarsAndMenusOfTheOtherOrderConvert) {
    // 'BAQZ': 1 menu, use 0, 8 spare bytes, menu 10 with handle slot 0x01020304.
    Bytes bar = {0, 1, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 0, 10, 1, 2, 3, 4};
    Bytes barNative = {1, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 10, 0, 4, 3, 2, 1};
    Bytes b = bar;
    ASSERT_EQ(SwapResourceFromFile(1, MakeFourCharCode("BAQZ"), int32_t(b.size()), b.data()), 1);
    EXPECT_EQ(b, barNative);
    // 'MENQ': one item whose icon is 7, group 5 and picture 128.
    Bytes menu(24 + 86, 0);
    menu[1] = 1;
    menu[2] = 4;
    std::memcpy(menu.data() + 3, "File", 4);
    uint8_t* item = menu.data() + 24;
    item[0] = 4;
    std::memcpy(item + 1, "Open", 4);
    item[65] = 0x05;
    item[67] = 7;
    item[68] = 'O';
    item[73] = 5;
    item[85] = 128;
    Bytes m = menu;
    ASSERT_EQ(SwapResourceFromFile(1, MakeFourCharCode("MENQ"), int32_t(m.size()), m.data()), 1);
    int16_t count, icon, group;
    int32_t picture;
    std::memcpy(&count, m.data(), 2);
    std::memcpy(&icon, m.data() + 24 + 66, 2);
    std::memcpy(&group, m.data() + 24 + 72, 2);
    std::memcpy(&picture, m.data() + 24 + 82, 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(icon, 7);
    EXPECT_EQ(group, 5);
    EXPECT_EQ(picture, 128);
    EXPECT_EQ(m[24 + 68], 'O') << "the key byte stays";
    EXPECT_EQ(std::memcmp(m.data() + 2, menu.data() + 2, 16), 0) << "the title stays";
    ASSERT_EQ(SwapResourceToFile(1, MakeFourCharCode("MENQ"), int32_t(m.size()), m.data()), 1);
    EXPECT_EQ(m, menu);
}

} // namespace
