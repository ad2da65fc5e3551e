/*
 * Checks the conversion of resource data between file order (most significant byte first) and host
 * order, by type. The fixture parses byte-swap descriptions first, because the walks over the data
 * call them. From and To then convert a copy of some bytes, and the tests compare the result with
 * bytes written out by hand or with the original after a round trip. gUtil.SwapOverflowFlag tells
 * whether a count or length ran past the data. The expected host bytes are least significant
 * first, so the tests assume such a machine.
 */
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Packs the characters with the first in the top byte, so t needs at least four of them.
FourCharCode Type(const std::string& t) {
    return (FourCharCode(uint8_t(t[0])) << 24) | (FourCharCode(uint8_t(t[1])) << 16) |
           (FourCharCode(uint8_t(t[2])) << 8) | uint8_t(t[3]);
}
// The step of 7 makes neighbouring bytes differ (1, 8, 15, 22 for seed 1), so a swap cannot go
// unnoticed. The values repeat only after 256 bytes.
Bytes Pattern(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + seed);
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The descriptions the walks call, with layouts of our own that tell their
// fields apart: each swaps a different first value, so a walk that hands a
// description the wrong bytes, or none, shows in the converted bytes.
std::string FixtureDescriptions() {
    // Each description is a name with a number, its fields and "end", with a carriage return after
    // each line. Group has a variable length: 2 + 32 + 2 + 2 = 38 bytes, then 2 for each member
    // its count names.
    std::string text = "Kind19 24\rlong\rbyte [34]\rend\r"
                       "Kind9 25\rshort\rbyte [40]\rend\r"
                       "Flagged 27\rlong [2]\rbyte [60]\rend\r"
                       "Kind5 28\rshort [2]\rbyte [24]\rend\r"
                       "Kind1 29\rlong\rbyte [24]\rend\r"
                       "Kind11 30\rshort\rbyte [46]\rend\r"
                       "MethodHead 31\rshort [8]\rend\r"
                       "Kind2 32\rshort\rlong\rbyte [28]\rend\r"
                       "Record44 16\rlong\rbyte [40]\rend\r"
                       "Record18 17\rshort\rbyte [16]\rend\r"
                       "Font48 33\rlong [12]\rend\r"
                       "Header 11\rshort [5]\rend\r"
                       "User112 38\rshort [56]\rend\r"
                       "User96 107\rshort [48]\rend\r"
                       "Member 39\rshort\rend\r"
                       "Group 40\rshort count\rbyte [32]\rshort\rshort\rarray count Member\rend\r";
    // These share one 6-byte layout, a long and a short, so the round trip covers them but cannot
    // tell one from another.
    for (int n :
         {13, 15, 19, 21, 23, 35, 37, 43, 116, 118, 120, 123, 125, 126, 127, 128, 129, 134, 137})
        text += "Generic" + std::to_string(n) + " " + std::to_string(n) + "\rlong\rshort\rend\r";
    return text;
}

// The keywords come from the engine's resource file; the descriptions from
// the fixture text above.
class ResourceTypeSwap : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUtilState();
        TbxResetResources();
        ASSERT_GE(TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE), 1);
        std::string text = FixtureDescriptions();
        ASSERT_EQ(ParseByteSwapDescriptions(reinterpret_cast<const uint8_t*>(text.data()),
                                            int32_t(text.size())),
                  noErr);
    }
    void TearDown() override {
        TbxResetResources();
        ResetUtilState();
    }
    // The data is taken by value, so the caller's bytes stay as they were for a later comparison.
    // The first argument, 1, asks for conversion; with 0 the bytes are left alone.
    static Bytes From(const std::string& type, Bytes data, uint8_t* known = nullptr) {
        uint8_t k = SwapResourceFromFile(1, Type(type), int32_t(data.size()), data.data());
        if (known) *known = k;
        return data;
    }
    static Bytes To(const std::string& type, Bytes data) {
        SwapResourceToFile(1, Type(type), int32_t(data.size()), data.data());
        return data;
    }
};

// A fixture of each known type, laid out in file order (most significant
// byte first), with the counted walks given counts that fit.
TEST_F(ResourceTypeSwap, EveryKnownTypeComesBackFromFileThenToFile) {
    // Types known to need nothing keep their bytes; every other known type
    // changes some.
    const std::vector<std::string> nothing = {"****", "HEQZ", "IOth", "List", "Look", "M68K",
                                              "MPPC", "MX86", "STR ", "VART", "WNQZ", "Webf",
                                              "XXQZ", "atbl", "brkl", "brkp", "dbpr", "dbws",
                                              "form", "hmpg", "path", "tmpf", "webl"};
    std::vector<std::pair<std::string, Bytes>> fixtures;
    for (const std::string& t : nothing)
        fixtures.push_back({t, Pattern(88)});
    fixtures.push_back({"Fixx", Cat({{5}, Pattern(5)})});
    // Fixtures before this index must keep their bytes and those after it must change. A new type
    // has to be added on the right side of this line.
    const size_t unchanged = fixtures.size();
    for (const char* t :
         {"XCXC", "grac", "mem!", "tim!", "RegI", "RegR", "RegS", "DBPR", "FOR#", "LAYc", "LIBA",
          "PRO#", "VEQZ", "enu ", "expl", "exru", "pass", "proc", "rex1", "schd", "stru", "x001",
          "xfon", "POSW", "fbo_", "CPEL", "TRHE", "afgn", "cmps", "cook", "creg", "cset", "dusr",
          "eSSL", "fnum", "fsiz", "shpr", "tmpm", "umod", "wcgi", "wgen", "wjsc", "wlog", "wpas",
          "wpgc", "wprs", "wvar", "xchr", "pver", "PICT", "MEPI", "FIQZ", "TFQZ", "PRQZ", "LEQZ",
          "ENQZ", "WLQZ", "MENQ", "BAQZ", "STQZ", "StyS", "SCD#", "TAB#", "FGps", "FGS#", "FGls",
          "FGpp", "FGlp", "FGdl", "FGb#", "FGa#", "TPQZ", "LiHe", "plpr", "PIWZ", "QTab", "QT12"})
        fixtures.push_back({t, Pattern(t[0] == 'Q' && t[1] == 'T' ? 38 : 88)});
    // These names stand for types chosen by their first letter or given a size of their own, so
    // each gets its own length.
    fixtures.push_back({"fabc", Pattern(48)});
    fixtures.push_back({"labc", Pattern(14)});
    fixtures.push_back({"mabc", Pattern(8)});
    fixtures.push_back({"xabc", Pattern(8)});
    // The count is 2 and the size 2 + 2 x 34 = 70, the only size at which the entries are
    // converted along with the count.
    fixtures.push_back({"PIC#", Cat({{0, 2}, Pattern(68)})});
    // The count is that of the last entry, so 1 means two entries of four words, 16 bytes.
    fixtures.push_back({"clut", Cat({Pattern(6), {0, 1}, Pattern(16)})});
    // One user and one group, without a mark in front: 96 bytes of user, then a group with one
    // member, 2 + 32 + 2 + 2 + 2 = 40 bytes.
    fixtures.push_back(
        {"PAQZ",
         Cat({{0, 1}, {0, 1}, Pattern(96), {0, 1}, Pattern(32), {0, 1}, Pattern(2), {0, 9}})});
    for (size_t i = 0; i < fixtures.size(); ++i) {
        const auto& [type, original] = fixtures[i];
        uint8_t known = 0;
        Bytes host = From(type, original, &known);
        EXPECT_EQ(known, 1) << type;
        EXPECT_EQ(gUtil.SwapOverflowFlag, 0) << type;
        if (i < unchanged)
            EXPECT_EQ(host, original) << type;
        else
            EXPECT_NE(host, original) << type;
        // Converting the host bytes back must give the file bytes again, so the two directions
        // have to find the same counts although they meet them in opposite orders.
        Bytes back = host;
        EXPECT_EQ(SwapResourceToFile(1, Type(type), int32_t(back.size()), back.data()), 1) << type;
        EXPECT_EQ(back, original) << type;
    }
}

// One piece of a resource in both orders: what the file holds and what the
// host reads.
struct Piece {
    Bytes file, host;
};
// Bytes that neither direction may touch, such as names, padding and tags.
Piece Same(Bytes b) {
    return {b, b};
}
// W(0x1234) is 12 34 in the file and 34 12 in the host.
Piece W(uint16_t v) {
    return {{uint8_t(v >> 8), uint8_t(v)}, {uint8_t(v), uint8_t(v >> 8)}};
}
Piece L(uint32_t v) {
    return {{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)},
            {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}
// n bytes of which the first value (16 or 32 bits) is swapped: the fixture
// descriptions' shape.
Piece FirstWord(size_t n, uint8_t seed) {
    // Only the first two bytes trade places. If the walk started the description at the wrong
    // offset, the swap would land elsewhere and the comparison would fail.
    Bytes b = Pattern(n, seed), h = b;
    std::swap(h[0], h[1]);
    return {b, h};
}
Piece FirstLong(size_t n, uint8_t seed) {
    Bytes b = Pattern(n, seed), h = b;
    std::swap(h[0], h[3]);
    std::swap(h[1], h[2]);
    return {b, h};
}
Piece Words(std::initializer_list<uint16_t> values) {
    Piece p;
    for (uint16_t v : values) {
        Piece w = W(v);
        p.file.insert(p.file.end(), w.file.begin(), w.file.end());
        p.host.insert(p.host.end(), w.host.begin(), w.host.end());
    }
    return p;
}

// The pieces are joined in order into a file image and a host image. With overflow set, only the
// flag is checked and the converted bytes are left open.
struct Layout {
    const char* what;
    const char* type;
    std::vector<Piece> pieces;
    bool overflow;
};

// The counted layouts pinned byte for byte in both directions.
TEST_F(ResourceTypeSwap, CountedLayoutsConvertTheBytesTheirCountsName) {
    // Matches the Kind2 description: the short 0x1122, the long 0x33445566 and 28 untouched bytes,
    // 34 in all.
    Piece kind2 = {Cat({{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, Pattern(28, 9)}),
                   Cat({{0x22, 0x11, 0x66, 0x55, 0x44, 0x33}, Pattern(28, 9)})};
    // In the method list, 34 is the 16-byte head plus an 18-byte token list, and the head's second
    // word repeats that 18. Its failing twin names 60 token bytes where 4 remain. In the font list
    // a name is a length byte and its characters, padded to even: "abc" takes 4 bytes and an empty
    // name 2. The failing font list counts 3 fonts but has bytes for one.
    const Layout layouts[] = {
        {"form list: version byte repeated, kinds 1, 2, a group holding kind 5, 10, 19",
         "FOQZ",
         {Same({3, 3}),
          W(1),
          Same({1, 0}),
          FirstLong(28, 2),
          Same({2, 'h', 'i', 0}),
          W(0xFFFE),
          W(7),
          W(1),
          {Cat({{1, 2, 3, 4, 5, 6, 7, 8}, Pattern(60, 4)}),
           Cat({{4, 3, 2, 1, 8, 7, 6, 5}, Pattern(60, 4)})},
          Same({1, 'x'}),
          Same({2, 0}),
          kind2,
          Same({18, 0}),
          Words({1, 2, 3, 4}),
          Same({5, 0}),
          {Cat({{0, 1, 0, 2}, Pattern(24, 5)}), Cat({{1, 0, 2, 0}, Pattern(24, 5)})},
          W(3),
          Same({'a', 'b', 'c', 0}),
          Same({0, 0}), // ends the group
          Same({10, 0}),
          Words({5, 6, 7, 8}),
          L(12),
          Words({9, 10, 11, 12, 13}),
          Same({0xEE, 0xEE}),
          Same({19, 0}),
          FirstLong(38, 6),
          Same({0, 0})},
         false},
        {"form list kind 9 with its extra long, no flag",
         "FOQZ",
         {Same({1, 1}), W(1), Same({9, 0}), FirstWord(6, 3), Same({5, 7}), L(9),
          Same(Pattern(30, 8)), Same({0, 0}), W(0)},
         false},
        {"method list: header, one method, its token list",
         "CCQZ",
         {Words({1, 2, 3, 4, 1}), W(34), Words({0xAA, 18, 3, 4, 5, 6, 7, 8}), Same({1, 0}), W(5),
          Same({9, 0, 2, 'a', 'b', 0}), Same({2, 0, 9, 0}), L(0x01020304)},
         false},
        {"method list whose token list runs past the data",
         "CCQZ",
         {Words({0, 0, 0, 0, 1}), W(40), Words({0, 60, 0, 0, 0, 0, 0, 0}), Same({0, 0, 0, 0})},
         true},
        {"name index: one group of two names",
         "NAM#",
         {L(1),
          {{'P', 'I', 'C', 'T'}, {'T', 'C', 'I', 'P'}},
          L(2),
          W(7),
          Same(Pattern(32, 1)),
          W(8),
          Same(Pattern(32, 2))},
         false},
        {"font list: two fonts, names padded to even",
         "FON#",
         {W(2), W(9), Same({3, 'a', 'b', 'c'}), W(10), Same({0, 0})},
         false},
        {"font list whose count passes its data", "FON#", {W(3), W(9), Same({1, 'a'})}, true},
        {"help resource, layout A",
         "QZHE",
         {{{'H', 'x', 'x', 'H'}, {'H', 'x', 'x', 'H'}},
          L(0x01020304),
          W(1),
          L(5),
          Words({1, 2, 3, 4, 5, 6, 7, 8}),
          L(0x0A0B0C0D)},
         false},
        {"help resource, layout B",
         "MEHE",
         {{{'a', 'b', 'c', 'd'}, {'d', 'c', 'b', 'a'}},
          L(3),
          Same({1, 2, 3, 0}),
          L(24),
          W(1),
          W(1),
          L(1),
          L(2),
          L(3),
          L(4),
          Words({5, 6}),
          L(18),
          Words({1, 2, 3, 4}),
          Same({0x77, 0x88}),
          Words({5, 6, 7, 8})},
         false},
        {"style sheet: one 238-byte record, its word at 32",
         "Styl",
         {W(1), W(5), Same(Pattern(32, 1)), W(0x1234), Same(Pattern(204, 3))},
         false},
    };
    for (const Layout& layout : layouts) {
        Bytes file, host;
        for (const Piece& p : layout.pieces) {
            file.insert(file.end(), p.file.begin(), p.file.end());
            host.insert(host.end(), p.host.begin(), p.host.end());
        }
        // Guards the table itself: a piece whose two sides differ in length would shift everything
        // after it.
        ASSERT_EQ(file.size(), host.size()) << layout.what;
        uint8_t known = 0;
        Bytes converted = From(layout.type, file, &known);
        EXPECT_EQ(known, 1) << layout.what;
        EXPECT_EQ(gUtil.SwapOverflowFlag, layout.overflow ? 1 : 0) << layout.what;
        if (layout.overflow) continue;
        EXPECT_EQ(converted, host) << layout.what;
        // The same pieces serve for the way back, starting from the host image and not from the
        // bytes just converted, so an error in one direction cannot hide one in the other.
        EXPECT_EQ(To(layout.type, host), file) << layout.what;
        EXPECT_EQ(gUtil.SwapOverflowFlag, 0) << layout.what;
    }
}

// A marked users-and-groups resource with the engine's own descriptions:
// the three header words, each user's fields and each group's counts, owner
// and members convert, names and passwords stay, and the way back gives the
// same bytes.
TEST_F(ResourceTypeSwap, MarkedUsersResourceWithTheEngineDescriptions) {
    // The fixture's descriptions have to go first. The path names no file, so the load must
    // succeed without it, and the conversions below need the descriptions it brings.
    DisposeByteSwapDescriptions();
    ASSERT_EQ(LoadByteSwapDescriptions("/nonexistent/qzengine"), 0);
    std::vector<Piece> pieces = {W(0xA0A0), W(2), W(2)};
    // Each user is 4 + 80 + 12 x 2 + 4 = 112 bytes. The second one starts with a negative long,
    // and four words are 0xFFFF, which look the same in either order.
    for (uint16_t u = 1; u <= 2; ++u)
        for (Piece p : {L(u == 2 ? 0xFFFFEEA4 : 0), Same(Pattern(80, uint8_t(u))),
                        Words({1, 2, 3, 4, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, uint16_t(40 + u), 16,
                               12, 2026}),
                        L(0x00010000u + u)})
            pieces.push_back(p);
    // The first group has no members and ends after its 38 bytes; the second has two, -11 and
    // 15001, and takes 42.
    for (Piece p : {W(0), Same(Pattern(32, 5)), W(0), W(2), //
                    W(2), Same(Pattern(32, 6)), W(2), W(1), Words({uint16_t(-11), 15001})})
        pieces.push_back(p);
    Bytes file, host;
    for (const Piece& p : pieces) {
        file.insert(file.end(), p.file.begin(), p.file.end());
        host.insert(host.end(), p.host.begin(), p.host.end());
    }
    // 6 bytes of header, 224 of users and 80 of groups make 310.
    ASSERT_EQ(file.size(), size_t(6 + 2 * 112 + 38 + 42));
    EXPECT_EQ(From("PAQZ", file), host);
    EXPECT_EQ(gUtil.SwapOverflowFlag, 0);
    EXPECT_EQ(To("PAQZ", host), file);
    // Here the output of one direction feeds the other, as happens when a resource is read and
    // then saved.
    EXPECT_EQ(To("PAQZ", From("PAQZ", file)), file);
    EXPECT_EQ(gUtil.SwapOverflowFlag, 0);
}

// Groups inside groups: each level is walked without growing the stack, so a
// resource of a million nested groups converts like any other.
TEST_F(ResourceTypeSwap, DeeplyNestedGroupsConvertWithoutRecursion) {
    // With one stack frame for each level, a million levels would exhaust an ordinary stack.
    constexpr size_t kDepth = 1000000;
    Bytes file = {4, 4, 0, 1}, host = {4, 4, 1, 0};
    file.reserve(4 + 10 * kDepth + 2);
    host.reserve(file.capacity());
    for (size_t i = 0; i < kDepth; ++i) {
        uint8_t level = uint8_t(i);
        // Tag 18 opens a group with four words, 10 bytes in all. The first word carries the level
        // modulo 256, so a walk that loses its place meets different bytes.
        file.insert(file.end(), {18, 0, 0, level, 0, 2, 0, 3, 0, 4});
        host.insert(host.end(), {18, 0, level, 0, 2, 0, 3, 0, 4, 0});
    }
    // One end mark closes only the innermost group. The data then stops with the others still
    // open, and that must not raise the overflow flag.
    file.insert(file.end(), {0, 0});
    host.insert(host.end(), {0, 0});
    EXPECT_EQ(From("FOQZ", file), host);
    EXPECT_EQ(gUtil.SwapOverflowFlag, 0);
    EXPECT_EQ(To("FOQZ", host), file);
}

TEST_F(ResourceTypeSwap, ConversionsOfNote) {
    // Three plain shapes: longs throughout, words throughout, and one long followed by bytes that
    // stay.
    EXPECT_EQ(From("XCXC", {1, 2, 3, 4, 5, 6, 7, 8}), (Bytes{4, 3, 2, 1, 8, 7, 6, 5}));
    EXPECT_EQ(From("proc", {1, 2, 3, 4}), (Bytes{2, 1, 4, 3}));
    EXPECT_EQ(From("cook", {1, 2, 3, 4, 5, 6}), (Bytes{4, 3, 2, 1, 5, 6}));
    EXPECT_EQ(From("PRQZ", Pattern(9)), Pattern(9)) << "under 10 bytes";
    // One entry would need 36 bytes and there are 5, so the count is converted and the rest left
    // alone.
    EXPECT_EQ(From("PIC#", {0, 1, 9, 9, 9}), (Bytes{1, 0, 9, 9, 9}))
        << "a size that is not count x 34 + 2";
    // Read from the file the count is 0x0101, or 257, which is over the limit of 255, so nothing
    // is converted.
    Bytes styles = Cat({{1, 1}, {2, 2}, Pattern(238)});
    EXPECT_EQ(From("Styl", styles), styles) << "a count above 255 was already in host order";
    // Data that starts with these four letters, in either order, is passed over whole, the length
    // after them included.
    EXPECT_EQ(From("FOQZ", {'F', 'O', 'R', 'M', 0, 0, 0, 4}),
              (Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4}));
    EXPECT_EQ(From("FOQZ", {'M', 'R', 'O', 'F', 4, 0, 0, 0}),
              (Bytes{'M', 'R', 'O', 'F', 4, 0, 0, 0}));
    EXPECT_EQ(From("PAQZ", {0, 1, 0, 2, 3}), (Bytes{0, 1, 0, 2, 3}));
    // The second byte is overwritten with the first, not swapped, so the 9 is gone afterwards.
    EXPECT_EQ(From("FOQZ", {3, 9, 0, 0}), (Bytes{3, 3, 0, 0})) << "the version byte repeated";
    // Starts at 1 so that the check below proves the call cleared it; further down it starts at 0
    // for the opposite reason.
    uint8_t known = 1;
    EXPECT_EQ(From("ZZZZ", {1, 2, 3, 4}, &known), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(known, 0);
    // The command syntax graphs go to the commands' own walk: a count too
    // large for the data converts the count alone.
    known = 0;
    // The four bytes are one count, 0x00010002 or 65538, with no data behind it.
    EXPECT_EQ(From("SYNT", {0, 1, 0, 2}, &known), (Bytes{2, 0, 1, 0}));
    EXPECT_EQ(known, 1);
    Bytes offs = {1, 2, 3, 4};
    EXPECT_EQ(SwapResourceToFile(1, Type("offs"), 4, offs.data()), 0)
        << "not converted towards a file";
    EXPECT_EQ(offs, (Bytes{1, 2, 3, 4}));
    // With 0 as the first argument the type is still reported as known, but the bytes stay in file
    // order.
    EXPECT_EQ(SwapResourceFromFile(0, Type("XCXC"), 4, offs.data()), 1);
    EXPECT_EQ(offs, (Bytes{1, 2, 3, 4}));
}

TEST_F(ResourceTypeSwap, TokenLists) {
    // The tag is the first byte of each item. After tag 3 come three words, the third a count of
    // the words that follow: 2 covers the 7 and the 8. In the last case it says 9 with one word
    // left, so the list is malformed, yet the three words before stay swapped. Unknown tags and a
    // word cut short are malformed too.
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
        // The function is called directly here, so the flag an earlier malformed case set is
        // cleared by hand.
        gUtil.SwapOverflowFlag = 0;
        EXPECT_EQ(SwapTypedItemList(1, int32_t(c.list.size()), c.list.data()), c.malformed);
        EXPECT_EQ(gUtil.SwapOverflowFlag, c.malformed ? 1 : 0);
        // The list is converted in place, and for malformed ones too this pins how far the walk
        // got.
        EXPECT_EQ(c.list, c.host);
    }
}

} // namespace
