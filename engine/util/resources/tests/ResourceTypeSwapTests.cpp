#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceTypeSwap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

FourCharCode Type(const std::string& t) {
    return (FourCharCode(uint8_t(t[0])) << 24) | (FourCharCode(uint8_t(t[1])) << 16) |
           (FourCharCode(uint8_t(t[2])) << 8) | uint8_t(t[3]);
}
Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + 1);
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class ResourceTypeSwap : public ::testing::Test {
protected:
    void SetUp() override { ResetUtilState(); }
    void TearDown() override { ResetUtilState(); }
    static Bytes From(const std::string& type, Bytes data, uint8_t* known = nullptr) {
        uint8_t k = SwapResourceFromFile(1, Type(type), int32_t(data.size()), data.data());
        if (known) *known = k;
        return data;
    }
};

// A fixture of each known type, laid out in file order (most significant
// byte first), with the counted walks given counts that fit.
TEST_F(ResourceTypeSwap, EveryKnownTypeComesBackFromFileThenToFile) {
    std::vector<std::pair<std::string, Bytes>> fixtures;
    for (const char* t :
         {"****", "HEQZ", "IOth", "List", "Look", "M68K", "MPPC", "MX86", "STR ", "VART", "WNQZ",
          "Webf", "XXQZ", "atbl", "brkl", "brkp", "dbpr", "dbws", "form", "hmpg", "path", "tmpf",
          "webl", "XCXC", "grac", "mem!", "tim!", "RegI", "RegR", "RegS", "DBPR", "FOR#", "LAYc",
          "LIBA", "PRO#", "VEQZ", "enu ", "expl", "exru", "pass", "proc", "rex1", "schd", "stru",
          "x001", "xfon", "POSW", "fbo_", "CPEL", "TRHE", "afgn", "cmps", "cook", "creg", "cset",
          "dusr", "eSSL", "fnum", "fsiz", "shpr", "tmpm", "umod", "wcgi", "wgen", "wjsc", "wlog",
          "wpas", "wpgc", "wprs", "wvar", "xchr", "pver", "PICT", "MEPI", "FIQZ", "TFQZ", "PRQZ",
          "LEQZ", "ENQZ", "WLQZ", "MENQ", "BAQZ", "STQZ", "StyS", "SCD#", "TAB#", "FGps", "FGS#",
          "FGls", "FGpp", "FGlp", "FGdl", "FGb#", "FGa#", "TPQZ", "LiHe", "SYNT", "plpr", "PIWZ",
          "QTab", "QT12"})
        fixtures.push_back({t, Pattern(t[0] == 'Q' && t[1] == 'T' ? 38 : 88)});
    fixtures.push_back({"Fixx", Cat({{5}, Pattern(5)})});
    fixtures.push_back({"fabc", Pattern(48)});
    fixtures.push_back({"labc", Pattern(14)});
    fixtures.push_back({"mabc", Pattern(8)});
    fixtures.push_back({"xabc", Pattern(8)});
    fixtures.push_back({"PIC#", Cat({{0, 2}, Pattern(68)})});
    fixtures.push_back({"clut", Cat({Pattern(6), {0, 1}, Pattern(16)})});
    fixtures.push_back(
        {"NAM#", Cat({{0, 0, 0, 1}, {'P', 'I', 'C', 'T'}, {0, 0, 0, 2}, Pattern(68)})});
    fixtures.push_back({"FON#", Cat({{0, 2}, {0, 9}, {3, 'a', 'b', 'c'}, {1, 2}, {0}, {0}})});
    fixtures.push_back({"Styl", Cat({{0, 1}, {0, 0}, Pattern(238)})});
    fixtures.push_back({"FOQZ", Cat({{3, 3},
                                     {0, 1},
                                     {2, 0},
                                     Pattern(34),
                                     {10, 0},
                                     Pattern(8),
                                     {0, 0, 0, 12},
                                     Pattern(12),
                                     {0, 0}})});
    fixtures.push_back(
        {"CCQZ", Cat({Pattern(8), {0, 1}, {0, 20}, {0, 0}, Pattern(14), {1, 0, 0, 5}, {0, 0}})});
    fixtures.push_back({"PAQZ", Cat({{0, 0}, {0, 1}, {0, 2}, Pattern(32), {0, 2}, Pattern(4)})});
    fixtures.push_back(
        {"QZHE", Cat({{'H', 'x', 'x', 'H'}, Pattern(4), {0, 1}, Pattern(20), Pattern(4)})});
    fixtures.push_back({"MEHE", Cat({{'a', 'b', 'c', 'd'},
                                     {0, 0, 0, 3},
                                     Pattern(4),
                                     {0, 0, 0, 20},
                                     {0, 1, 0, 1},
                                     Pattern(16),
                                     {0, 0, 0, 18},
                                     Pattern(18)})});
    for (const auto& [type, original] : fixtures) {
        uint8_t known = 0;
        Bytes host = From(type, original, &known);
        EXPECT_EQ(known, 1) << type;
        Bytes back = host;
        EXPECT_EQ(SwapResourceToFile(1, Type(type), int32_t(back.size()), back.data()), 1) << type;
        EXPECT_EQ(back, original) << type;
    }
}

TEST_F(ResourceTypeSwap, ConversionsOfNote) {
    EXPECT_EQ(From("XCXC", {1, 2, 3, 4, 5, 6, 7, 8}), (Bytes{4, 3, 2, 1, 8, 7, 6, 5}));
    EXPECT_EQ(From("proc", {1, 2, 3, 4}), (Bytes{2, 1, 4, 3}));
    EXPECT_EQ(From("cook", {1, 2, 3, 4, 5, 6}), (Bytes{4, 3, 2, 1, 5, 6}));
    EXPECT_EQ(From("PRQZ", Pattern(9)), Pattern(9)) << "under 10 bytes";
    EXPECT_EQ(From("PIC#", {0, 1, 9, 9, 9}), (Bytes{1, 0, 9, 9, 9}))
        << "a size that is not count x 34 + 2";
    Bytes styles = Cat({{1, 1}, {2, 2}, Pattern(238)});
    EXPECT_EQ(From("Styl", styles), styles) << "a count above 255 was already in host order";
    EXPECT_EQ(From("FOQZ", {'F', 'O', 'R', 'M', 0, 0, 0, 4}),
              (Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4}));
    EXPECT_EQ(From("FOQZ", {'M', 'R', 'O', 'F', 4, 0, 0, 0}),
              (Bytes{'M', 'R', 'O', 'F', 4, 0, 0, 0}));
    EXPECT_EQ(From("PAQZ", {0, 1, 0, 2, 3}), (Bytes{0, 1, 0, 2, 3}));
    uint8_t known = 1;
    EXPECT_EQ(From("ZZZZ", {1, 2, 3, 4}, &known), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(known, 0);
    Bytes offs = {1, 2, 3, 4};
    EXPECT_EQ(SwapResourceToFile(1, Type("offs"), 4, offs.data()), 0)
        << "not converted towards a file";
    EXPECT_EQ(offs, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(SwapResourceFromFile(0, Type("XCXC"), 4, offs.data()), 1);
    EXPECT_EQ(offs, (Bytes{1, 2, 3, 4}));
}

TEST_F(ResourceTypeSwap, TokenLists) {
    struct Case {
        Bytes list;
        bool malformed;
        Bytes host;
    } cases[] = {
        {{0, 9, 9, 9, 1, 0, 0, 5}, false, {0, 9, 9, 9, 1, 0, 5, 0}},
        {{3, 0, 0, 1, 0, 2, 0, 2, 0, 7, 0, 8}, false, {3, 0, 1, 0, 2, 0, 2, 0, 7, 0, 8, 0}},
        {{9, 0, 2, 'a', 'b', 0, 4, 0}, false, {9, 0, 2, 'a', 'b', 0, 4, 0}},
        {{2, 0, 9, 0, 1, 2, 3, 4}, false, {2, 0, 9, 0, 4, 3, 2, 1}},
        {{40, 0}, true, {40, 0}},
        {{10, 0}, true, {10, 0}},
        {{2, 0, 7, 0}, true, {2, 0, 7, 0}},
        {{1, 0, 0}, true, {1, 0, 0}},
        {{3, 0, 0, 0, 0, 0, 0, 9, 1, 2}, true, {3, 0, 0, 0, 0, 0, 9, 0, 1, 2}},
    };
    for (Case& c : cases) {
        gUtil.SwapOverflowFlag = 0;
        EXPECT_EQ(SwapTypedItemList(1, int32_t(c.list.size()), c.list.data()), c.malformed);
        EXPECT_EQ(gUtil.SwapOverflowFlag, c.malformed ? 1 : 0);
        EXPECT_EQ(c.list, c.host);
    }
}

} // namespace
