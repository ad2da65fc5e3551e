// The engine's built resource file: it is found beside the program, opens
// through the toolbox resource manager, and holds the tables and settings the
// engine reads at start-up, with the contents they must have.
#include "engine/services/EngineResources.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace {

// Reads the resources the way the engine does: the file opens with the
// framework's conversion installed, so numbers come back in host order.
class EngineResourceFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::ostringstream err;
        refNum = OpenProgramResourceFile(FindEngineResourceFile(), err);
        ASSERT_GE(refNum, 1) << err.str();
    }
    void TearDown() override {
        if (refNum >= 1) TbxCloseResFile(refNum);
    }
    // The resource's data (host order), checked to exist.
    std::vector<uint8_t> Load(const char (&type)[5], int16_t id) {
        Handle h = TbxGet1Resource(MakeFourCharCode(type), id);
        EXPECT_NE(h, 0u) << type << " " << id;
        if (!h) return {};
        const uint8_t* p = TbxDeref(h);
        return std::vector<uint8_t>(p, p + TbxGetHandleSize(h));
    }
    int16_t refNum = -1;
};

uint16_t Word(const std::vector<uint8_t>& data, size_t offset) {
    uint16_t w = 0;
    if (offset + 2 <= data.size()) std::memcpy(&w, &data[offset], 2);
    return w;
}

// 'macu' / 'winu' with one byte a character.
uint16_t ByteToUnicode(const std::vector<uint8_t>& table, uint8_t byte) {
    return byte < 0x80 ? byte : Word(table, 2 + 2 * size_t(byte));
}

// 'umac' / 'uwin': the byte of a character, -1 when it has none.
int UnicodeToByte(const std::vector<uint8_t>& table, uint16_t ch) {
    if (ch < 0x80) return ch;
    size_t entry = (Word(table, 0) + 1) & ~1u;
    size_t pos = 4;
    for (int r = 0, n = Word(table, 2); r < n && pos + 4 <= table.size(); ++r) {
        uint16_t first = Word(table, pos), last = Word(table, pos + 2);
        pos += 4;
        if (ch < first) break;
        if (ch <= last) {
            uint8_t byte = table.at(pos + (ch - first) * entry);
            return byte ? byte : -1;
        }
        pos += size_t(last - first + 1) * entry;
    }
    return -1;
}

// Case tables: ranges of mapped characters; others map to themselves.
uint16_t MapCase(const std::vector<uint8_t>& table, uint16_t ch) {
    size_t pos = 2;
    for (int r = 0, n = Word(table, 0); r < n && pos + 4 <= table.size(); ++r) {
        uint16_t first = Word(table, pos), last = Word(table, pos + 2);
        pos += 4;
        if (ch < first) break;
        if (ch <= last) return Word(table, pos + 2 * size_t(ch - first));
        pos += 2 * size_t(last - first + 1);
    }
    return ch;
}

bool InSet(const std::vector<uint8_t>& table, uint16_t ch) {
    for (int r = 0, n = Word(table, 0); r < n; ++r)
        if (ch >= Word(table, 2 + 4 * size_t(r)) && ch <= Word(table, 4 + 4 * size_t(r)))
            return true;
    return false;
}

// The Macintosh byte of each ANSI byte 0x80-0xFF: the characters both sets
// share pair by identity, the others as the fixed pairing between the sets.
const uint8_t kAnsiToMac[128] = {
    0xAD, 0xB0, 0xE2, 0xC4, 0xE3, 0xC9, 0xA0, 0xE0, 0xF6, 0xE4, 0xDE, 0xDC, 0xCE, 0xB2, 0xB3, 0xB6,
    0xB7, 0xD4, 0xD5, 0xD2, 0xD3, 0xA5, 0xD0, 0xD1, 0xF7, 0xAA, 0xDF, 0xDD, 0xCF, 0xBA, 0xFD, 0xD9,
    0xCA, 0xC1, 0xA2, 0xA3, 0xDB, 0xB4, 0xBD, 0xA4, 0xAC, 0xA9, 0xBB, 0xC7, 0xC2, 0xF0, 0xA8, 0xF8,
    0xA1, 0xB1, 0xC3, 0xC5, 0xAB, 0xB5, 0xA6, 0xE1, 0xFC, 0xC6, 0xBC, 0xC8, 0xF9, 0xDA, 0xD7, 0xC0,
    0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC,
    0xF5, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0xFB, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0xFA, 0xB8, 0xA7,
    0x88, 0x87, 0x89, 0x8B, 0x8A, 0x8C, 0xBE, 0x8D, 0x8F, 0x8E, 0x90, 0x91, 0x93, 0x92, 0x94, 0x95,
    0xFE, 0x96, 0x98, 0x97, 0x99, 0x9B, 0x9A, 0xD6, 0xBF, 0x9D, 0x9C, 0x9E, 0x9F, 0xFF, 0xB9, 0xD8,
};

TEST_F(EngineResourceFile, IsFoundBesideTheProgram) {
    EXPECT_EQ(FindEngineResourceFile(), QZ_ENGINE_RESOURCE_FILE);
    std::ostringstream err;
    EXPECT_EQ(OpenProgramResourceFile("/nonexistent/qzengine.RSR", err), -1);
    EXPECT_NE(err.str().find("it is missing"), std::string::npos) << err.str();
}

// Text converted through UTF-16 between the ANSI code page and the Macintosh
// set gives every pair of the fixed table, in both directions.
TEST_F(EngineResourceFile, WesternTablesGiveTheAnsiMacintoshPairs) {
    std::vector<uint8_t> macu = Load("macu", 0), umac = Load("umac", 0);
    std::vector<uint8_t> winu = Load("winu", 0), uwin = Load("uwin", 0);
    ASSERT_EQ(Word(macu, 0), 1);
    ASSERT_EQ(Word(winu, 0), 1);
    for (int ansi = 0; ansi < 256; ++ansi) {
        int mac = ansi < 0x80 ? ansi : kAnsiToMac[ansi - 0x80];
        EXPECT_EQ(UnicodeToByte(umac, ByteToUnicode(winu, uint8_t(ansi))), mac) << ansi;
        EXPECT_EQ(UnicodeToByte(uwin, ByteToUnicode(macu, uint8_t(mac))), ansi) << mac;
    }
    // A few characters by name: e acute, the euro sign, the currency sign.
    EXPECT_EQ(ByteToUnicode(winu, 0xE9), 0x00E9);
    EXPECT_EQ(ByteToUnicode(macu, 0x8E), 0x00E9);
    EXPECT_EQ(ByteToUnicode(winu, 0x80), 0x20AC);
    EXPECT_EQ(UnicodeToByte(umac, 0x20AC), 0xAD);
    EXPECT_EQ(ByteToUnicode(macu, 0xDB), 0x00A4);
    EXPECT_EQ(UnicodeToByte(umac, 0x4E00), -1); // a character neither set has
}

TEST_F(EngineResourceFile, CaseTablesAndCharacterSets) {
    struct Case {
        uint16_t lower, upper;
    } pairs[] = {{'a', 'A'},     {'z', 'Z'},     {0xE9, 0xC9},   {0xFF, 0x178},
                 {0x153, 0x152}, {0x161, 0x160}, {0x3B1, 0x391}, {0x436, 0x416}};
    for (const char* suffix : {"n", "a"}) {
        char lowerType[5] = {'l', 'w', 'r', suffix[0], 0},
             upperType[5] = {'u', 'p', 'r', suffix[0], 0};
        std::vector<uint8_t> lower = Load(reinterpret_cast<const char(&)[5]>(lowerType), 0);
        std::vector<uint8_t> upper = Load(reinterpret_cast<const char(&)[5]>(upperType), 0);
        for (const Case& c : pairs) {
            EXPECT_EQ(MapCase(upper, c.lower), c.upper) << c.lower;
            EXPECT_EQ(MapCase(lower, c.upper), c.lower) << c.upper;
        }
        EXPECT_EQ(MapCase(upper, '1'), '1');
        EXPECT_EQ(MapCase(upper, 0xDF), 0xDF); // sharp s has no one-character capital
        EXPECT_EQ(MapCase(upper, 0xB5), 0xB5); // the micro sign stays
    }
    std::vector<uint8_t> letters = Load("uset", 0), digits = Load("uset", 1);
    std::vector<uint8_t> spaces = Load("uset", 2), punctuation = Load("uset", 3);
    EXPECT_TRUE(InSet(letters, 'q') && InSet(letters, 0xE9) && !InSet(letters, '4'));
    EXPECT_TRUE(InSet(digits, '4') && !InSet(digits, 'q'));
    EXPECT_TRUE(InSet(spaces, ' ') && InSet(spaces, 0xA0) && !InSet(spaces, 'q'));
    EXPECT_TRUE(InSet(punctuation, ',') && InSet(punctuation, 0x2014) && !InSet(punctuation, 'q'));
}

TEST_F(EngineResourceFile, SettingsAndLanguageNames) {
    std::vector<uint8_t> cust = Load("CUST", 0);
    ASSERT_EQ(cust.size(), 92u);
    auto big16 = [&](size_t o) { return (cust[o] << 8) | cust[o + 1]; };
    auto big32 = [&](size_t o) { return (uint32_t(big16(o)) << 16) | uint32_t(big16(o + 2)); };
    EXPECT_EQ(big32(40), 50000u);
    EXPECT_EQ(big32(44), 300000u);
    EXPECT_EQ(big16(84), 2);
    EXPECT_EQ(big16(86), 768);

    std::vector<uint8_t> int4 = Load("INT4", 0);
    ASSERT_EQ(int4.size(), 34u);
    for (size_t offset : {28, 30, 32})
        EXPECT_EQ((int4[offset] << 8) | int4[offset + 1], '0');

    std::vector<uint8_t> blockSize = Load("mem!", 0), blockCount = Load("mem!", 1);
    ASSERT_EQ(blockSize.size(), 4u);
    ASSERT_EQ(blockCount.size(), 4u);
    EXPECT_EQ(blockSize[1] << 16 | blockSize[2] << 8 | blockSize[3], 768 * 1024);
    EXPECT_EQ(blockCount[3], 2);
    EXPECT_EQ(Load("mem!", -2).size(), 4u);

    // 'XDLN' comes back in host order: a count, then (key, name) entries.
    std::vector<uint8_t> names = Load("XDLN", 128);
    uint16_t count = Word(names, 0);
    size_t pos = 2;
    bool englishFound = false;
    for (uint16_t i = 0; i < count; ++i) {
        ASSERT_LE(pos + 5, names.size());
        uint32_t key = 0;
        std::memcpy(&key, &names[pos], 4);
        std::string name(reinterpret_cast<const char*>(&names[pos + 5]), names[pos + 4]);
        if (key == 1033) englishFound = name == "English (United States)";
        pos += 5 + names[pos + 4];
    }
    EXPECT_EQ(pos, names.size());
    EXPECT_TRUE(englishFound);
}

} // namespace

namespace {

// The busy cursor: every frame 'acur' 1 names is a 'CURS' of the file.
TEST_F(EngineResourceFile, BusyCursorFramesExist) {
    std::vector<uint8_t> acur = Load("acur", 1);
    ASSERT_GE(acur.size(), 4u);
    uint16_t count = Word(acur, 0);
    ASSERT_GT(count, 0);
    ASSERT_EQ(acur.size(), 4u + 4u * count);
    for (uint16_t i = 0; i < count; ++i)
        EXPECT_EQ(Load("CURS", int16_t(Word(acur, 4 + 4 * i))).size(), 68u) << i;
}

} // namespace

namespace {

// Every string list the engine and the framework read by number is in the
// file, with at least the items they read, and those items say something:
// a missing list would make the message shown empty.
TEST_F(EngineResourceFile, StringListsHoldTheItemsTheCodeReads) {
    struct Case {
        int16_t list;
        std::vector<int16_t> items;
    };
    const Case cases[] = {
        {30, {1, 2, 3, 4, 6, 9, 10}},                 // interrupted operations at data file open
        {91, {111, 112, 113, 114, 116, 117, 118}},   // error messages of commands and choosers
        {144, {7}},                                   // a table's interrupted operation
        {164, {7}},                                   // compiled variables without compiled code
        {169, {1, 2, 3}},                             // data file identity
        {400, {1, 7, 9, 10, 12, 14}},                 // structure open messages
        {1012, {2, 23, 25}},                          // conversion questions
        {9003, {1, 2}},                               // boolean texts
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> list = Load("STR#", c.list);
        ASSERT_GE(list.size(), 2u) << c.list;
        for (int16_t item : c.items) {
            EXPECT_LE(item, Word(list, 0)) << "'STR#' " << c.list;
            uint8_t text[256] = {0};
            TbxGetIndString(text, c.list, item);
            EXPECT_GT(text[0], 0) << "'STR#' " << c.list << " item " << item;
        }
    }
    uint8_t text[256];
    TbxGetIndString(text, 9003, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), "True");
}

} // namespace
