/*
 * Checks the byte-swap descriptions: texts that give each structure a number, a name and a list of
 * elements, by which buffers are converted between file and host byte order in place. A test first
 * parses a text into the shared utility state, then looks descriptions up or walks byte buffers
 * with them and compares the bytes, the status and the walked length. The keywords come from an
 * open resource file, so the fixture opens the engine's before any parse. Parsed descriptions stay
 * until ResetUtilState, and a number can be defined just once, so tests that try many texts reset
 * between them. The last tests load descriptions the way the program does, from its resource file
 * or from a text beside it.
 */
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The descriptions are parsed with the keywords of the engine's resource file.
class SwapDescriptions : public ::testing::Test {
protected:
    // Both resets come before the open, so descriptions and resource files of an earlier test
    // cannot show through. A failed open ends the test here, since no keyword could be read.
    void SetUp() override {
        ResetUtilState();
        TbxResetResources();
        refNum = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GE(refNum, 1);
    }
    void TearDown() override {
        TbxResetResources();
        ResetUtilState();
    }
    static OSErr Parse(const std::string& text) {
        return ParseByteSwapDescriptions(reinterpret_cast<const uint8_t*>(text.data()),
                                         int32_t(text.size()));
    }
    // Swaps in place and passes the vector's whole size as the limit of the walk, so a test sets
    // the limit by the size of its data. The 0 asks for conversion; -1 in its place means the file
    // is already in host order.
    static int16_t FromFile(int16_t number, Bytes& data, int32_t* walked = nullptr) {
        return SwapStructureFromFile(number, data.data(), 0, walked, int32_t(data.size()));
    }
    int16_t refNum = -1;
};

// Each structure uses another line end: CR, LF, CR LF and LF CR, and all four must parse. Pair
// stands before Listed and Tagged, which repeat it by name.
const char* kFixture = "Counts 10\r"
                       "short [3]\r"
                       "long size\r"
                       "end\r"
                       "Pair 11\n"
                       "short\n"
                       "byte [2]\n"
                       "end\n"
                       "Listed 12\r\n"
                       "short n\r\n"
                       "align4\r\n"
                       "array n Pair\r\n"
                       "end\r\n"
                       "Tagged 13\n\r"
                       "short tag\n\r"
                       "union tag\n\r"
                       "case 1\n\r"
                       "long\n\r"
                       "endcase\n\r"
                       "case 2\n\r"
                       "short\n\r"
                       "pstring\n\r"
                       "align2\n\r"
                       "repeat 2 Pair\n\r"
                       "endcase\n\r"
                       "endunion\n\r"
                       "extended\n\r"
                       "skip 3\n\r"
                       "short last\n\r"
                       "end\n\r";

TEST_F(SwapDescriptions, CountsNamesArraysAndUnions) {
    ASSERT_EQ(Parse(kFixture), 0);
    ASSERT_NE(GetSwapDescription(10), nullptr);
    EXPECT_EQ(GetSwapDescription(9), nullptr);
    // Names are looked up as length-prefixed strings: the 4 counts the characters after it.
    const uint8_t pair[] = {4, 'P', 'a', 'i', 'r'};
    EXPECT_EQ(FindSwapDescriptionByName(pair), GetSwapDescription(11));

    // Three words (6 bytes) and a long (4 bytes) make the 10 bytes walked. The eleventh byte, 9,
    // lies past the structure and must stay as it is.
    Bytes counts = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 9};
    int32_t walked = 0;
    EXPECT_EQ(FromFile(10, counts, &walked), 0);
    EXPECT_EQ(walked, 10);
    EXPECT_EQ(counts, (Bytes{2, 1, 4, 3, 6, 5, 4, 3, 2, 1, 9}))
        << "three words, then one named long";

    // A counted array: the count (2, big-endian) is read after swapping; the
    // array starts at the next multiple of 4.
    Bytes listed = {0, 2, 0xEE, 0xEE, 0, 1, 'a', 'b', 0, 2, 'c', 'd'};
    // The count takes bytes 0 and 1, align4 moves on from 2 to 4, and the pairs start at 4 and 8.
    // In each pair the word is swapped and the two single bytes stay, as does the 0xEE padding.
    EXPECT_EQ(FromFile(12, listed), 0);
    EXPECT_EQ(listed, (Bytes{2, 0, 0xEE, 0xEE, 1, 0, 'a', 'b', 2, 0, 'c', 'd'}));
    Bytes none = {0, 0, 1, 2};
    // After the count the walk stands at 2 and align4 moves it to 4, which is exactly the size of
    // the data, so an empty array at the very end is no overflow.
    EXPECT_EQ(FromFile(12, none), 0);
    EXPECT_EQ(none, (Bytes{0, 0, 1, 2})) << "a count of 0 converts nothing";

    // Union case 2: a word, a 3-character string, align (to 6), two pairs;
    // then an extended, 3 skipped bytes and the last word.
    Bytes tagged = {0, 2, 0, 9, 3, 'x', 'y', 'z', 0, 1, 'a', 'b', 0, 2, 'c', 'd'};
    // The 13 equal bytes cover the extended (10) and the skip (3). They say nothing about byte
    // order inside the extended; the unmatched data below does, with the distinct bytes 1 to 10
    // that must keep their order.
    tagged.insert(tagged.end(), 13, 0x77);
    tagged.insert(tagged.end(), {0x12, 0x34});
    Bytes expected = {2, 0, 9, 0, 3, 'x', 'y', 'z', 1, 0, 'a', 'b', 2, 0, 'c', 'd'};
    expected.insert(expected.end(), 13, 0x77);
    expected.insert(expected.end(), {0x34, 0x12});
    EXPECT_EQ(FromFile(13, tagged), 0);
    EXPECT_EQ(tagged, expected);
    Bytes unmatched = {0, 5, 1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 0xAB, 0xCD};
    Bytes unmatchedExpected = unmatched;
    // Just the tag and the last word change. These indexes count before two bytes are taken out of
    // both vectors; the 17 bytes left are the tag (2), the extended (10), the skip (3) and the
    // last word (2).
    std::swap(unmatchedExpected[0], unmatchedExpected[1]);
    std::swap(unmatchedExpected[17], unmatchedExpected[18]);
    // No case: the union converts nothing; the walk goes on after it.
    unmatched.erase(unmatched.begin() + 2, unmatched.begin() + 4);
    unmatchedExpected.erase(unmatchedExpected.begin() + 2, unmatchedExpected.begin() + 4);
    EXPECT_EQ(FromFile(13, unmatched), 0);
    EXPECT_EQ(unmatched, unmatchedExpected);
}

TEST_F(SwapDescriptions, SelectorsAreHostValuesInBothDirections) {
    ASSERT_EQ(Parse(kFixture), 0);
    Bytes host = {2, 0, 0xEE, 0xEE, 1, 0, 'a', 'b', 2, 0, 'c', 'd'};
    Bytes file = host;
    // Going to the file, the count must be read before it is swapped. Read afterwards, the bytes
    // 0, 2 would give 512 on a little-endian host, and the walk would run far past these 12 bytes.
    EXPECT_EQ(SwapStructureToFile(12, file.data(), 0, nullptr, int32_t(file.size())), 0);
    EXPECT_EQ(file, (Bytes{0, 2, 0xEE, 0xEE, 0, 1, 'a', 'b', 0, 2, 'c', 'd'}));
    EXPECT_EQ(FromFile(12, file), 0);
    EXPECT_EQ(file, host);
    EXPECT_EQ(SwapStructureFromFile(12, file.data(), -1, nullptr, 12), 0);
    EXPECT_EQ(file, host) << "no-swap -1: a file in host order";
}

TEST_F(SwapDescriptions, MissingNumbersAndShortBuffers) {
    ASSERT_EQ(Parse(kFixture), 0);
    Bytes data = {1, 2, 3, 4};
    // Starts at a value other than 0, so the 0 expected below proves that the call sets it even
    // when the number has no description.
    int32_t walked = 9;
    EXPECT_EQ(FromFile(77, data, &walked), 0);
    EXPECT_EQ(walked, 0);
    EXPECT_EQ(FromFile(0, data), 0);
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4}));

    // Three words and a long need 10 bytes: 7 hold three words, and the long
    // that only starts inside is left alone.
    Bytes cut = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(FromFile(10, cut), kSwapOverflow);
    EXPECT_EQ(gUtil.SwapOverflowFlag, 1);
    EXPECT_EQ(cut, (Bytes{2, 1, 4, 3, 6, 5, 7}));
    // A Pair takes 4 bytes, a word and two single bytes. Bytes that need no conversion still count
    // against the limit, so 3 bytes overflow and 4 fit exactly.
    Bytes odd = {1, 2, 3};
    EXPECT_EQ(FromFile(11, odd), kSwapOverflow) << "the bytes run past the end";
    Bytes whole = {1, 2, 3, 4};
    EXPECT_EQ(FromFile(11, whole), 0);
    // The flag tells of the latest walk: one that fits clears what the overflow before it had set.
    EXPECT_EQ(gUtil.SwapOverflowFlag, 0);
}

TEST_F(SwapDescriptions, MalformedTextsAreRefused) {
    // Two texts are too long to write out: one has a line of 265 characters, the other a structure
    // of 61 elements.
    std::string longLine = "Long 20\rbyte " + std::string(260, 'x') + "\rend\r";
    std::string manyChildren = "Many 21\r";
    for (int i = 0; i < 61; ++i)
        manyChildren += "byte\r";
    manyChildren += "end\r";
    // In order: an array counted by an unknown field, an array of an unknown structure, a union on
    // an unknown field, an element outside any structure, the two built above, and a structure
    // without its end.
    const std::string texts[] = {"Bad 22\rarray nothing Pair\rend\r",
                                 "Bad 23\rshort n\rarray n Nothing\rend\r",
                                 "Bad 24\runion missing\rendunion\rend\r",
                                 "short\r",
                                 longLine,
                                 manyChildren,
                                 "Open 25\rshort\r"};
    for (const std::string& text : texts) {
        ResetUtilState();
        EXPECT_NE(Parse(text), 0) << text;
        // The texts use different numbers, so the whole range is checked each time: a refused
        // structure must not stay behind half built under its number.
        for (int16_t n = 20; n <= 25; ++n)
            EXPECT_EQ(GetSwapDescription(n), nullptr);
    }
    ResetUtilState();
    EXPECT_NE(Parse("Last 26\rbyte\rend\rTrailing 27\rbyte\rend"), 0)
        << "the last line has no line end, so the structure is never closed";
    // A structure counts once its own end line is read, so the failure in the one after it does
    // not take it back.
    EXPECT_NE(GetSwapDescription(26), nullptr);
    EXPECT_EQ(GetSwapDescription(27), nullptr);
}

TEST_F(SwapDescriptions, NegativeCountsAreRefused) {
    // A negative count would walk backwards, before the data.
    const std::string texts[] = {
        "Neg 40\rbyte [-64]\rshort\rend\r",    "Neg 40\rskip -64\rshort\rend\r",
        "Neg 40\rshort [-2]\rend\r",           "Neg 40\rlong [-1]\rend\r",
        "Neg 40\rextended [-3]\rshort\rend\r", "Pair 11\rshort\rend\rNeg 40\rrepeat -1 Pair\rend\r",
        "Neg 40\rskip 4000000000\rend\r"};
    // The last text has no minus sign, but 4000000000 is above the signed 32-bit maximum of
    // 2147483647 and would wrap to -294967296, so it must be refused like the others.
    for (const std::string& text : texts) {
        ResetUtilState();
        EXPECT_EQ(Parse(text), kSwapTextError) << text;
        EXPECT_EQ(GetSwapDescription(40), nullptr) << text;
    }
}

// Arrays of later descriptions hold on to the one they name, so a number
// is defined once; a second definition is refused at its own line.
TEST_F(SwapDescriptions, ANumberDefinedTwiceIsRefusedAtItsLine) {
    ASSERT_EQ(Parse("Pair 11\rshort\rend\rTwice 12\rrepeat 2 Pair\rend\r"), 0);
    SwapElement* first = GetSwapDescription(11);
    EXPECT_EQ(Parse("\rOther 13\rbyte\rend\rPair 11\rlong\rend\r"), kSwapTextError);
    EXPECT_EQ(ByteSwapTextErrorLine(), 5);
    EXPECT_EQ(GetSwapDescription(11), first);
    EXPECT_NE(GetSwapDescription(13), nullptr) << "the descriptions before the error stay";
    EXPECT_EQ(Parse("Pair 14\rlong\rend\rPair 14\rshort\rend\r"), kSwapTextError)
        << "twice in one text";
    EXPECT_EQ(ByteSwapTextErrorLine(), 4);
    // Number 12 repeats Pair twice, at one word each, so it covers 4 bytes. Had the refused long
    // taken Pair's place, it would need 8 and overflow these 5.
    Bytes data = {0, 1, 0, 2, 0xAA};
    EXPECT_EQ(FromFile(12, data), 0);
    EXPECT_EQ(data, (Bytes{1, 0, 2, 0, 0xAA})) << "two pairs of one word each, as first defined";
    EXPECT_EQ(Parse("Fine 15\rbyte\rend\r"), 0);
    // A parse that succeeds clears the error line left by the one before.
    EXPECT_EQ(ByteSwapTextErrorLine(), 0);
}

// Nesting (arrays count the levels of the description they repeat) is
// bounded, so no text can make the parse or a walk exhaust the stack.
TEST_F(SwapDescriptions, NestingDeeperThan32LevelsIsRefused) {
    std::string chain = "L0 100\rshort\rend\r";
    // Each structure repeats the one before it and so adds two levels, itself and its array.
    // Fifteen of them add 30 levels to L0's own and fit; the sixteenth, number 116, brings 32 on
    // top of L0 and is refused.
    for (int level = 1; level < 40; ++level)
        chain += "L" + std::to_string(level) + " " + std::to_string(100 + level) + "\rrepeat 1 L" +
                 std::to_string(level - 1) + "\rend\r";
    EXPECT_EQ(Parse(chain), kSwapTextError);
    EXPECT_NE(GetSwapDescription(115), nullptr);
    EXPECT_EQ(GetSwapDescription(116), nullptr) << "a structure holding an array: two levels each";
    Bytes word = {0, 7};
    EXPECT_EQ(FromFile(115, word), 0);
    EXPECT_EQ(word, (Bytes{7, 0})) << "15 arrays deep down to one word";

    ResetUtilState();
    std::string unions = "Deep 200\rshort tag\r";
    for (int level = 0; level < 40; ++level)
        unions += "union tag\rcase 0\rshort tag\r";
    // Closes as many levels as were opened, so the depth is what gets refused and not a missing
    // end.
    for (int level = 0; level < 40; ++level)
        unions += "endcase\rendunion\r";
    unions += "end\r";
    EXPECT_EQ(Parse(unions), kSwapTextError);
    EXPECT_EQ(GetSwapDescription(200), nullptr);
}

TEST_F(SwapDescriptions, AWalkPastTheEndCountsTheBytesInsideTheData) {
    // Each count fits in 32 bits, but together they reach 4000000000, past the signed maximum. A
    // position that wrapped to a negative value would pass for one inside the data; instead the
    // walk must report overflow and a length held to the 10 bytes present.
    ASSERT_EQ(Parse("Huge 16\rbyte [2000000000]\rbyte [2000000000]\rshort\rend\r"), 0);
    Bytes data(10, 0);
    int32_t walked = -1;
    EXPECT_EQ(FromFile(16, data, &walked), kSwapOverflow);
    EXPECT_EQ(walked, 10);
}

// The descriptions of the engine's own resource file, every one: each is
// found by its number and its name and walks a zeroed record within its
// bytes. Those of the container (1 to 4) are pinned by size.
TEST_F(SwapDescriptions, EveryDescriptionOfTheEngineFileLoads) {
    // The folder does not exist, so no text can lie beside the program and the copy stored in the
    // open resource file is read.
    ASSERT_EQ(LoadByteSwapDescriptions("/nonexistent/qzengine"), 0);
    Handle stored = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
    ASSERT_NE(stored, 0u);
    // The test reads the stored text with a small scanner of its own, so the names and numbers it
    // expects do not come from the parser under test.
    std::string text(reinterpret_cast<char*>(TbxDeref(stored)), size_t(TbxGetHandleSize(stored)));
    // The keywords that open and close a level, by their kinds.
    auto keyword = [](int kind) {
        uint8_t word[256];
        // Entries of a string list are numbered from 1 and kinds from 0, hence the + 1. Taking the
        // words from the list keeps the scan below in step with the file's own keywords.
        TbxGetIndString(word, kByteSwapKeywordList, int16_t(kind + 1));
        return std::string(reinterpret_cast<char*>(word + 1), word[0]);
    };
    std::vector<std::string> keywords;
    for (int kind = 1; kind < 18; ++kind)
        keywords.push_back(keyword(kind));
    auto isKeyword = [&](const std::string& w) {
        return !w.empty() && std::find(keywords.begin(), keywords.end(), w) != keywords.end();
    };
    std::vector<std::pair<std::string, int>> described;
    int depth = 0;
    std::string line;
    for (char c : text) {
        // Either character ends a line. A two-character line end therefore gives an extra empty
        // line, which is skipped below.
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        line.clear();
        if (first.empty()) continue;
        if (!isKeyword(first)) {
            // A name at depth 0 starts a description and has its number as the second word. A name
            // further in is not recorded but still opens a level, so that its closing keyword
            // keeps the depth balanced.
            if (depth == 0) described.push_back({first, std::stoi(second)});
            ++depth;
        } else if (first == keyword(12) || first == keyword(13)) {
            ++depth;
        } else if (first == keyword(8) || first == keyword(14) || first == keyword(15)) {
            --depth;
        }
    }
    ASSERT_GE(described.size(), 3u);
    for (const auto& [name, number] : described) {
        SwapElement* d = GetSwapDescription(int16_t(number));
        ASSERT_NE(d, nullptr) << name;
        uint8_t pascal[256] = {uint8_t(name.size())};
        std::memcpy(pascal + 1, name.data(), name.size());
        EXPECT_EQ(FindSwapDescriptionByName(pascal), d) << name;
        Bytes zeros(4096, 0);
        int32_t walked = 0;
        // With zeros as data every counted array is empty, so the length walked comes from the
        // fixed parts, and 4096 bytes must be enough for it.
        EXPECT_EQ(FromFile(int16_t(number), zeros, &walked), 0) << name;
        EXPECT_GT(walked, 0) << name;
    }
    struct Size {
        int16_t number;
        int32_t bytes;
    } sizes[] = {{1, 36}, {2, 20}, {4, 6}, {31, 16}};
    // Two of the sizes can be added up from the layouts tested below: number 1 is five longs and
    // 16 bytes, 36 in all, and number 31 is four words and two longs, 16 in all.
    for (const Size& size : sizes) {
        Bytes zeros(64, 0);
        int32_t walked = 0;
        EXPECT_EQ(FromFile(size.number, zeros, &walked), 0);
        EXPECT_EQ(walked, size.bytes) << size.number;
    }
    // The resource file header: five longs and 16 reserved bytes.
    Bytes header(36, 0);
    // A big-endian 1 in the first long: its low byte must move from index 3 to index 0.
    header[3] = 1;
    EXPECT_EQ(FromFile(1, header), 0);
    EXPECT_EQ(header[0], 1);
    // Tokenised code's header: four words, then two longs.
    Bytes code = {0, 0, 0, 24, 0, 1, 0, 2, 0, 0, 1, 2, 0xA, 0xB, 0xC, 0xD};
    // The words turn in twos (0, 24 becomes 24, 0) and the longs in fours (0, 0, 1, 2 becomes 2,
    // 1, 0, 0), so a wrong border between them at byte 8 would show.
    EXPECT_EQ(FromFile(31, code), 0);
    EXPECT_EQ(code, (Bytes{0, 0, 24, 0, 1, 0, 2, 0, 2, 1, 0, 0, 0xD, 0xC, 0xB, 0xA}));
}

TEST_F(SwapDescriptions, TextBesideTheProgramReplacesTheStoredCopy) {
    char pattern[] = "/tmp/qzswap.XXXXXX";
    fs::path dir = mkdtemp(pattern);
    // Loading a text writes it into the resource file, so the test works on a copy and leaves the
    // engine's file unchanged.
    fs::copy_file(QZ_ENGINE_RESOURCE_FILE, dir / "engine.RSR");
    TbxResetResources();
    int16_t copy = TbxOpenResFile((dir / "engine.RSR").c_str());
    ASSERT_GE(copy, 1);
    std::string text = "Own 30\rlong\rend\r";
    // The stream is a temporary, closed at the end of this statement, so the text is complete on
    // disk before the load looks for it. Binary mode keeps the CR line ends as written.
    std::ofstream(dir / kByteSwapTextName, std::ios::binary) << text;

    // No file of this name is created; the path serves to name the folder in which the text is
    // looked for.
    std::string program = (dir / "qzengine").string();
    ASSERT_EQ(LoadByteSwapDescriptions(program), 0);
    EXPECT_FALSE(fs::exists(dir / kByteSwapTextName));
    EXPECT_NE(GetSwapDescription(30), nullptr);
    EXPECT_EQ(GetSwapDescription(1), nullptr) << "the text replaced the stored descriptions";
    // Closed here and opened again below, so the checks that follow read what was really stored in
    // the file.
    TbxCloseResFile(copy);

    // The next start reads the stored copy.
    ResetUtilState();
    TbxResetResources();
    copy = TbxOpenResFile((dir / "engine.RSR").c_str());
    ASSERT_GE(copy, 1);
    Handle stored = TbxGet1Resource(kByteSwapResourceType, kByteSwapResourceId);
    ASSERT_NE(stored, 0u);
    EXPECT_EQ(
        std::string(reinterpret_cast<char*>(TbxDeref(stored)), size_t(TbxGetHandleSize(stored))),
        text);
    ASSERT_EQ(LoadByteSwapDescriptions(program), 0);
    EXPECT_NE(GetSwapDescription(30), nullptr);

    // A text with a mistake is refused at its line and stays beside the
    // program for correction; the stored copy is kept.
    std::ofstream(dir / kByteSwapTextName, std::ios::binary) << "Bad 32\rshort [-1]\rend\r";
    EXPECT_EQ(LoadByteSwapDescriptions(program), kSwapTextError);
    EXPECT_EQ(ByteSwapTextErrorLine(), 2);
    EXPECT_TRUE(fs::exists(dir / kByteSwapTextName));
    stored = TbxGet1Resource(kByteSwapResourceType, kByteSwapResourceId);
    ASSERT_NE(stored, 0u);
    EXPECT_EQ(
        std::string(reinterpret_cast<char*>(TbxDeref(stored)), size_t(TbxGetHandleSize(stored))),
        text);
    fs::remove(dir / kByteSwapTextName);
    TbxCloseResFile(copy);

    // A program file without a folder has no text beside it: a text in the
    // current folder is not read (nor deleted).
    ResetUtilState();
    TbxResetResources();
    copy = TbxOpenResFile((dir / "engine.RSR").c_str());
    std::ofstream(dir / kByteSwapTextName, std::ios::binary) << "Stray 31\rlong\rend\r";
    fs::path before = fs::current_path();
    // The stray text now lies in the current folder, where a lookup by its bare name would find
    // it. Both an empty path and a plain file name must not lead there.
    fs::current_path(dir);
    for (const char* bare : {"", "qzengine"}) {
        // Clears the descriptions before each load, so that number 30 can come from this load
        // alone.
        ResetUtilState();
        EXPECT_EQ(LoadByteSwapDescriptions(bare), 0) << bare;
        EXPECT_EQ(GetSwapDescription(31), nullptr) << bare;
        EXPECT_NE(GetSwapDescription(30), nullptr) << "the stored copy, read instead";
    }
    // The current folder belongs to the whole process and this one is deleted at the end, so the
    // old one is put back first.
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(dir / kByteSwapTextName));
    fs::remove(dir / kByteSwapTextName);
    TbxCloseResFile(copy);

    // Neither a text nor a stored copy: the load fails.
    TbxResetResources();
    ResetUtilState();
    EXPECT_NE(LoadByteSwapDescriptions(program), 0);
    fs::remove_all(dir);
}

} // namespace
