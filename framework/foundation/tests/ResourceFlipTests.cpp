#include "framework/foundation/ResourceFlip.h"

#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

ResType Type(const std::string& text) {
    return (ResType(uint8_t(text[0])) << 24) | (ResType(uint8_t(text[1])) << 16) |
           (ResType(uint8_t(text[2])) << 8) | ResType(uint8_t(text[3]));
}

// Converts a copy of `data` held in a heap block of exactly its size, so the
// sanitizer sees any access past the end; answers the converted bytes.
Bytes Flip(int16_t direction, const std::string& type, const Bytes& data, uint8_t* answer) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[data.size()]);
    if (!data.empty()) std::memcpy(block.get(), data.data(), data.size());
    *answer = FlipResourceData(direction, Type(type), int32_t(data.size()), block.get());
    return Bytes(block.get(), block.get() + data.size());
}

// A value placed in the host-order data: a 16-bit number (a count, a width,
// a code that steers the walk) or a single byte (a text length).
struct Put {
    int32_t at;
    uint16_t value;
    bool byte = false;
};

// One resource of a type: its size, the values that steer its walk, and the
// fields expected to be swapped, as "S<offset>" (16 bits) or "L<offset>"
// (32 bits). Every other byte must stay as it was.
struct FlipCase {
    std::string type;
    int32_t size;
    std::vector<Put> puts;
    std::string fields;
};

const std::string kHead = "L0 L4 L8 L12 L16 ";

std::string Shorts(int32_t from, int32_t end) {
    std::string fields;
    for (int32_t at = from; at + 2 <= end; at += 2)
        fields += " S" + std::to_string(at);
    return fields;
}

std::vector<FlipCase> Cases() {
    std::vector<FlipCase> cases = {
        {"XBUT", 56, {}, kHead + "S52 S54"},
        {"XCHK", 54, {}, kHead + "S52"},
        {"XCCH", 26, {}, kHead + "S20 S22 S24"},
        {"XEDT", 58, {}, kHead + "S52 S54 S56"},
        {"XTXT", 24, {}, kHead + "S20 S22"},
        {"XKLI", 22, {}, kHead + "S20"},
        {"XRAD", 54, {}, kHead + "S52"},
        {"XICO", 61, {}, kHead + "S52 S54 S56 S58"},
        {"XMBU", 62, {}, kHead + "S52 S54 L56 S60"},
        {"XDRP", 198, {{64, 2}}, kHead + "S52 S54 S56 L58 S64 S66 S132"},
        {"XDRE", 10, {}, "L0 L4 S8"},
        {"XDVE", 6, {}, "L0"},
        {"XBAR", 56, {{42, 2}}, "L2 L6 S42 L44 S48 L50 S54"},
        {"XMBA", 120, {{106, 2}}, "L2 L6 S106 L108 S112 L114 S118"},
        {"XCOM", 74, {{0, 2}}, "S0 L2 L38"},
        {"XKEY", 14, {{0, 2}}, "S0 L2 L8"},
        {"XCAT", 88, {{0, 2}, {34, 1}, {74, 2}}, "S0 S34 L36 S40 S74 L76 S80 L82 S86"},
        {"XDLC", 46, {{0, 2}}, "S0 L2 S6 S8 S10 S12 S14 L16 L20 L24 S28 S30 S32 S34 S36 L38 L42"},
        {"XDLN", 16, {{0, 2}, {6, 3, true}, {14, 0, true}}, "S0 L2 L10"},
        {"XDOK", 9, {}, "S0 S2 S4 S6"},
        {"XMNU", 134, {{36, 2}}, "L32 S36 S70 S72 L74 L78 S84 S118 S120 L122 L126 S132"},
        {"XMBR", 70, {}, "S64 S66 S68"},
        {"XPRF", 22, {{4, 2}}, "L0 S4 L6 S10 S12 L14 S18 S20"},
        {"XPRO", 46, {{32, 3}}, "S32 L34 L38 L42"},
        {"XTHM", 58, {{36, 2}}, "S32 S34 S36 L38 L42 S46 L48 L52 S56"},
        {"FGET",
         130,
         {{40, 2}, {78, 1}, {120, 2}},
         "S2 S4 S38 S40 L74 S78 L80 L116 S120 L122 L126"},
        {"FPUT", 130, {{40, 2}}, "S2 S4 S38 S40 L74 L78 L82 L118 L122 L126"},
        {"FMAP", 30, {{0, 2}}, "S0 L2 L6 L10 L16 L20 L24"},
        {"BLFI", 14, {{0, 2}}, "S0 L4 L10"},
        {"TIPS", 10, {{0, 2}}, "S0 S2 S4 S6 S8"},
        {"QSAM", 6, {}, "S0 S2"},
        {"macu", 16, {{0, 3}, {2, 2}}, "S0 S2 S4 S10"},
        {"winu", 520, {{0, 1}}, "S0" + Shorts(2, 514)},
        {"umac",
         24,
         {{0, 3}, {2, 2}, {4, 0x41}, {6, 0x42}, {16, 0x100}, {18, 0x100}},
         "S0 S2 S4 S6 S16 S18"},
        {"uwin", 12, {{0, 2}, {2, 1}, {4, 7}, {6, 7}}, "S0 S2 S4 S6"},
        {"DOCK", 8, {}, ""},
        // Counts that ask for more than the data holds stop at its end; a
        // field cut by the end is left alone.
        {"XKEY", 17, {{0, 5}}, "S0 L2 L8"},
        {"XCAT", 44, {{0, 9}, {34, 9}}, "S0 S34 L36 S40"},
        {"XDLN", 9, {{0, 4}, {6, 200, true}}, "S0 L2"},
        {"FGET", 84, {{40, 3}, {78, 1}}, "S2 S4 S38 S40 L74 S78 L80"},
        {"umac", 12, {{0, 2}, {2, 7}, {4, 1}, {6, 1}}, "S0 S2 S4 S6 S10"},
        // A range that runs backwards ends the walk.
        {"umac", 24, {{0, 2}, {2, 2}, {4, 9}, {6, 1}}, "S0 S2 S4 S6"},
    };
    for (const char* table : {"XIC#", "XTH#", "lowr", "lwra", "lwrn", "upra", "uprn", "uppr",
                              "uset", "sort", "char", "diac"})
        cases.push_back({table, 7, {}, "S0 S2 S4"});
    return cases;
}

// The host-order bytes of a case: seeded noise with the steering values set.
Bytes HostBytes(const FlipCase& c, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size_t(c.size));
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    for (const Put& put : c.puts) {
        if (put.byte)
            bytes[size_t(put.at)] = uint8_t(put.value);
        else
            std::memcpy(&bytes[size_t(put.at)], &put.value, 2);
    }
    return bytes;
}

// The same bytes with every listed field reversed.
Bytes FileBytes(const FlipCase& c, Bytes bytes) {
    std::istringstream fields(c.fields);
    std::string field;
    while (fields >> field) {
        size_t at = size_t(std::stoi(field.substr(1)));
        size_t width = field[0] == 'L' ? 4 : 2;
        std::reverse(bytes.begin() + long(at), bytes.begin() + long(at + width));
    }
    return bytes;
}

TEST(ResourceFlip, EveryTypeConvertsItsFieldsBothWays) {
    for (const FlipCase& c : Cases()) {
        SCOPED_TRACE(c.type + " of " + std::to_string(c.size) + " bytes");
        Bytes host = HostBytes(c, uint32_t(c.size));
        Bytes file = FileBytes(c, host);
        uint8_t answer = 0;
        EXPECT_EQ(Flip(0, c.type, host, &answer), file);
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(Flip(1, c.type, file, &answer), host);
        EXPECT_EQ(answer, 1);
    }
}

TEST(ResourceFlip, KeyListExample) {
    // Two records: command 0x01020304 with key bytes 0xAA 0xBB, then 0x0A0B0C0D, 0xCC 0xDD.
    const Bytes file = {0x00, 0x02, 0x01, 0x02, 0x03, 0x04, 0xAA,
                        0xBB, 0x0A, 0x0B, 0x0C, 0x0D, 0xCC, 0xDD};
    const Bytes host = {0x02, 0x00, 0x04, 0x03, 0x02, 0x01, 0xAA,
                        0xBB, 0x0D, 0x0C, 0x0B, 0x0A, 0xCC, 0xDD};
    uint8_t answer = 0;
    EXPECT_EQ(Flip(1, "XKEY", file, &answer), host);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(Flip(0, "XKEY", host, &answer), file);
    EXPECT_EQ(answer, 1);
}

TEST(ResourceFlip, TypesLeftAlone) {
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t answer = 9;
    for (int16_t direction : {0, 1}) {
        // Not ours: the caller may try another converter.
        EXPECT_EQ(Flip(direction, "STR#", data, &answer), data);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(Flip(direction, "xbut", data, &answer), data);
        EXPECT_EQ(answer, 0);
        // Ours, with nothing to convert.
        EXPECT_EQ(Flip(direction, "DOCK", data, &answer), data);
        EXPECT_EQ(answer, 1);
        Bytes three(data.begin(), data.begin() + 3);
        EXPECT_EQ(Flip(direction, "XDVE", three, &answer), three);
        EXPECT_EQ(answer, 1);
    }
    EXPECT_EQ(FlipResourceData(1, Type("XKEY"), 0, nullptr), 1);

    // It is installed as the byte-order routine of resource files.
    ResourceFlipProc routine = FlipResourceData;
    EXPECT_EQ(routine(0, Type("DOCK"), 0, nullptr), 1);
}

TEST(ResourceFlip, CharacterMapOfWidthOneSwaps256Values) {
    Bytes file(600);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = uint8_t(i * 13 + 1);
    file[0] = 0, file[1] = 1; // width 1, stored MSB first
    uint8_t answer = 0;
    Bytes host = Flip(1, "macu", file, &answer);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(host[0], 1);
    EXPECT_EQ(host[1], 0);
    for (size_t at = 2; at < 514; at += 2) {
        ASSERT_EQ(host[at], file[at + 1]) << at;
        ASSERT_EQ(host[at + 1], file[at]) << at;
    }
    EXPECT_TRUE(std::equal(host.begin() + 514, host.end(), file.begin() + 514));
}

// Random types, sizes and contents: no byte outside the data is touched
// (guard bytes here; the sanitizer catches reads on the exact-size copy in
// Flip), and converting to file order and back restores the data.
TEST(ResourceFlip, FuzzStaysInsideTheData) {
    std::vector<std::string> types;
    for (const FlipCase& c : Cases())
        types.push_back(c.type);
    types.push_back("PICT");
    std::mt19937 random(2024);
    constexpr size_t kGuard = 32;
    for (int round = 0; round < 20000; ++round) {
        const std::string& type = types[random() % types.size()];
        size_t size = random() % 4 == 0 ? random() % 16 : random() % 700;
        // Small byte values half of the time, so counts and lengths are small
        // and walks run deep; otherwise any value, so they run off the end.
        uint32_t limit = random() % 2 ? 4 : 256;
        Bytes start(size);
        for (uint8_t& b : start)
            b = uint8_t(random() % limit);

        Bytes guarded(size + 2 * kGuard, 0x5A);
        std::copy(start.begin(), start.end(), guarded.begin() + kGuard);
        int16_t direction = int16_t(random() % 2);
        FlipResourceData(direction, Type(type), int32_t(size), guarded.data() + kGuard);
        for (size_t i = 0; i < kGuard; ++i) {
            ASSERT_EQ(guarded[i], 0x5A) << type << " " << size;
            ASSERT_EQ(guarded[kGuard + size + i], 0x5A) << type << " " << size;
        }

        uint8_t answer = 0;
        Bytes there = Flip(direction, type, start, &answer);
        ASSERT_TRUE(std::equal(there.begin(), there.end(), guarded.begin() + kGuard));
        ASSERT_EQ(Flip(int16_t(1 - direction), type, there, &answer), start) << type << " " << size;
    }
}

TEST(ResourceFlip, SwapHelpers) {
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = uint8_t(i);
    SwapShortArray(bytes, 2);
    SwapLong(bytes + 4);
    SwapDouble(bytes + 8);
    const uint8_t swapped[16] = {1, 0, 3, 2, 7, 6, 5, 4, 15, 14, 13, 12, 11, 10, 9, 8};
    EXPECT_EQ(std::memcmp(bytes, swapped, 16), 0);
    SwapShort(bytes);
    SwapLongArray(bytes + 4, 1);
    SwapDoubleArray(bytes + 8, 1);
    const uint8_t back[16] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(std::memcmp(bytes, back, 16), 0);

    // 1.0 stored high word first, most significant byte first.
    double one = 1.0;
    StoreDoubleMsbFirst(&one);
    const uint8_t stored[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&one, stored, 8), 0);
}

} // namespace
