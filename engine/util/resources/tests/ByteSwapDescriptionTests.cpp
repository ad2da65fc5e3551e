#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The descriptions are parsed with the keywords of the engine's resource file.
class SwapDescriptions : public ::testing::Test {
protected:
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
    static int16_t FromFile(int16_t number, Bytes& data, int32_t* walked = nullptr) {
        return SwapStructureFromFile(number, data.data(), 0, walked, int32_t(data.size()));
    }
    int16_t refNum = -1;
};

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
    const uint8_t pair[] = {4, 'P', 'a', 'i', 'r'};
    EXPECT_EQ(FindSwapDescriptionByName(pair), GetSwapDescription(11));

    Bytes counts = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 9};
    int32_t walked = 0;
    EXPECT_EQ(FromFile(10, counts, &walked), 0);
    EXPECT_EQ(walked, 10);
    EXPECT_EQ(counts, (Bytes{2, 1, 4, 3, 6, 5, 4, 3, 2, 1, 9}))
        << "three words, then one named long";

    // A counted array: the count (2, big-endian) is read after swapping; the
    // array starts at the next multiple of 4.
    Bytes listed = {0, 2, 0xEE, 0xEE, 0, 1, 'a', 'b', 0, 2, 'c', 'd'};
    EXPECT_EQ(FromFile(12, listed), 0);
    EXPECT_EQ(listed, (Bytes{2, 0, 0xEE, 0xEE, 1, 0, 'a', 'b', 2, 0, 'c', 'd'}));
    Bytes none = {0, 0, 1, 2};
    EXPECT_EQ(FromFile(12, none), 0);
    EXPECT_EQ(none, (Bytes{0, 0, 1, 2})) << "a count of 0 converts nothing";

    // Union case 2: a word, a 3-character string, align (to 6), two pairs;
    // then an extended, 3 skipped bytes and the last word.
    Bytes tagged = {0, 2, 0, 9, 3, 'x', 'y', 'z', 0, 1, 'a', 'b', 0, 2, 'c', 'd'};
    tagged.insert(tagged.end(), 13, 0x77);
    tagged.insert(tagged.end(), {0x12, 0x34});
    Bytes expected = {2, 0, 9, 0, 3, 'x', 'y', 'z', 1, 0, 'a', 'b', 2, 0, 'c', 'd'};
    expected.insert(expected.end(), 13, 0x77);
    expected.insert(expected.end(), {0x34, 0x12});
    EXPECT_EQ(FromFile(13, tagged), 0);
    EXPECT_EQ(tagged, expected);
    Bytes unmatched = {0, 5, 1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 0xAB, 0xCD};
    Bytes unmatchedExpected = unmatched;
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
    Bytes odd = {1, 2, 3};
    EXPECT_EQ(FromFile(11, odd), kSwapOverflow) << "the bytes run past the end";
    Bytes whole = {1, 2, 3, 4};
    EXPECT_EQ(FromFile(11, whole), 0);
    EXPECT_EQ(gUtil.SwapOverflowFlag, 0);
}

TEST_F(SwapDescriptions, MalformedTextsAreRefused) {
    std::string longLine = "Long 20\rbyte " + std::string(260, 'x') + "\rend\r";
    std::string manyChildren = "Many 21\r";
    for (int i = 0; i < 61; ++i)
        manyChildren += "byte\r";
    manyChildren += "end\r";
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
        for (int16_t n = 20; n <= 25; ++n)
            EXPECT_EQ(GetSwapDescription(n), nullptr);
    }
    ResetUtilState();
    EXPECT_NE(Parse("Last 26\rbyte\rend\rTrailing 27\rbyte\rend"), 0)
        << "the last line has no line end, so the structure is never closed";
    EXPECT_NE(GetSwapDescription(26), nullptr);
    EXPECT_EQ(GetSwapDescription(27), nullptr);
}

// The descriptions the code converts by number. A number whose owner has not
// landed yet converts nothing until its owner adds it to
// resources/ByteSwapDescriptions.txt and marks it here.
TEST_F(SwapDescriptions, TheEngineFileHoldsEveryLandedDescription) {
    ASSERT_EQ(LoadByteSwapDescriptions("/nonexistent/qzengine"), 0);
    struct Use {
        int16_t number;
        bool landed;
    } uses[] = {{1, true},    {2, true},    {4, true},    {11, false},  {13, false},  {15, false},
                {16, false},  {17, false},  {19, false},  {21, false},  {23, false},  {24, false},
                {25, false},  {27, false},  {28, false},  {29, false},  {30, false},  {31, false},
                {32, false},  {33, false},  {35, false},  {37, false},  {38, false},  {40, false},
                {43, false},  {107, false}, {116, false}, {118, false}, {120, false}, {123, false},
                {125, false}, {126, false}, {127, false}, {128, false}, {129, false}, {134, false},
                {137, false}};
    for (const Use& use : uses) {
        if (use.landed) {
            EXPECT_NE(GetSwapDescription(use.number), nullptr) << use.number;
        }
    }
    // The resource file header: five longs and 16 reserved bytes.
    Bytes header(36, 0);
    header[3] = 1;
    int32_t walked;
    EXPECT_EQ(FromFile(1, header, &walked), 0);
    EXPECT_EQ(walked, 36);
    EXPECT_EQ(header[0], 1);
}

TEST_F(SwapDescriptions, TextBesideTheProgramReplacesTheStoredCopy) {
    char pattern[] = "/tmp/qzswap.XXXXXX";
    fs::path dir = mkdtemp(pattern);
    fs::copy_file(QZ_ENGINE_RESOURCE_FILE, dir / "engine.RSR");
    TbxResetResources();
    int16_t copy = TbxOpenResFile((dir / "engine.RSR").c_str());
    ASSERT_GE(copy, 1);
    std::string text = "Own 30\rlong\rend\r";
    std::ofstream(dir / kByteSwapTextName, std::ios::binary) << text;

    std::string program = (dir / "qzengine").string();
    ASSERT_EQ(LoadByteSwapDescriptions(program), 0);
    EXPECT_FALSE(fs::exists(dir / kByteSwapTextName));
    EXPECT_NE(GetSwapDescription(30), nullptr);
    EXPECT_EQ(GetSwapDescription(1), nullptr) << "the text replaced the stored descriptions";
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
    TbxCloseResFile(copy);

    // Neither a text nor a stored copy: the load fails.
    TbxResetResources();
    ResetUtilState();
    EXPECT_NE(LoadByteSwapDescriptions(program), 0);
    fs::remove_all(dir);
}

} // namespace
