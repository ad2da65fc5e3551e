#include "tools/rescomp/FormSource.h"
#include "tools/rescomp/ResourceDump.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<uint8_t> CompileForm(const std::string& body, std::string* error = nullptr) {
    ResourceSourceSet set;
    std::string message;
    const bool ok = ParseResourceSource("form 7 \"dialog\" purgeable\n" + body + "end\n", "f.txt", set, message);
    if (error) *error = message;
    if (!ok) return {};
    EXPECT_EQ(set.resources.size(), 1u);
    EXPECT_EQ(set.resources[0].type, MakeFourCharCode("FOQZ"));
    EXPECT_EQ(set.resources[0].id, 7);
    EXPECT_EQ(set.resources[0].name, "dialog");
    EXPECT_EQ(set.resources[0].attributes, 32);
    return set.resources[0].data;
}

// The stream's bytes, most significant first: the version byte twice, the
// last page, then each page's objects and its end.
TEST(FormSource, ObjectLinesCompileToTheStoredStream) {
    const Bytes data = CompileForm("  page 1\n"
                                   "    text 10 20 30 300 text=\"Sure?\" size=10\n"
                                   "  end page\n"
                                   "  page 2\n"
                                   "    variable 50 220 70 300 name=\"bOK\" kind=2 title=\"OK\" tip=4\n"
                                   "    group 0 0 100 100\n"
                                   "      line 1 2 3 4 penwidth=-1\n"
                                   "    end group\n"
                                   "  end page\n");
    Bytes expected = {13, 13, 0, 2};
    // text: head, rectangle, fill pattern, face, byte, font, size 10,
    // justification, colours, length 5, "Sure?" and its pad byte
    Bytes text = {5, 0, 0, 10, 0, 20, 0, 30, 1, 44};
    text.insert(text.end(), 8, 0xFF);
    text.insert(text.end(), {0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 5, 'S', 'u', 'r', 'e', '?', 0});
    expected.insert(expected.end(), text.begin(), text.end());
    expected.insert(expected.end(), {0, 0});
    Bytes variable = {9, 0, 0, 50, 0, 220, 0, 70, 1, 44, 3, 'b', 'O', 'K', 0, 0, 0, 0, 0, 0, 0, 0};
    // font, face, byte, size 12, option, justification, colours, kind 2,
    // sub-kind, method, entry, events, options, option 5, title "OK"
    variable.insert(variable.end(), {0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    variable.insert(variable.end(), {2, 'O', 'K', 0});
    variable.insert(variable.end(), {0xFF, 0xFE, 0, 4, 0, 0}); // the tip marker, tip 4, no attributes
    expected.insert(expected.end(), variable.begin(), variable.end());
    Bytes group = {18, 0, 0, 0, 0, 0, 0, 100, 0, 100, 6, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0xFF, 0xFF, 0, 1, 0, 0};
    group.insert(group.end(), 8, 0);
    group.insert(group.end(), 8, 0xFF);
    group.insert(group.end(), {0, 0, 0, 0, 0, 0});
    expected.insert(expected.end(), group.begin(), group.end());
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(data, expected);

    // The entry attributes: a word 1, then the block with its defaults and
    // what was set.
    const Bytes field = CompileForm("page 1\n field 0 0 10 10 attr.filter=\"###\" attr.enterable=0\nend page\n");
    ASSERT_GE(field.size(), 4u + 30 + 2 + 2 + 68 + 4 + 2);
    const size_t block = 4 + 30 + 2 + 2; // header, field body with an empty format, the word
    EXPECT_EQ(field[block - 2], 0);
    EXPECT_EQ(field[block - 1], 1);
    EXPECT_EQ(Bytes(field.begin() + block, field.begin() + block + 4), (Bytes{0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(field[block + 10], 5) << "minimum's type: none";
    EXPECT_EQ(field[block + 34], 0) << "not enterable";
    EXPECT_EQ(Bytes(field.begin() + block + 68, field.end()), (Bytes{3, '#', '#', '#', 0, 0}));
}

// A variable name past the stream's 11 characters makes the form chunked,
// most significant byte first: 'FORM' of type 'LAYO', the version, the
// last page, the empty page 0, then each object after the attribute chunks
// it takes, and each page's end.
TEST(FormSource, ALongNameWritesTheChunkedLayout) {
    const Bytes data = CompileForm("page 1\n"
                                   " variable 1 2 3 4 name=\"ext_EtikArea\" kind=11 fore=2 tip=9 attr.filter=\"#\"\n"
                                   " rect 5 6 7 8\n"
                                   "end page\n");
    auto chunk = [](const char* id, Bytes body) {
        Bytes out(id, id + 4);
        const uint32_t n = uint32_t(body.size());
        out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        out.insert(out.end(), body.begin(), body.end());
        if (n % 2) out.push_back(0);
        return out;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes full(8, 0xFF), none(8, 0);
    // The variable's colours by code (2 on 0) with the default patterns and pen.
    const Bytes draw = chunk("DRAW", join({none, full, {0, 1, 0, 1, 0, 2, 0, 0, 0, 1, 0}}));
    const Bytes font = chunk("FONT", {0, 0, 0, 12, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0});
    // The entry attributes as the stream holds them, the default value and
    // the filter as names.
    Bytes attributes = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 5, 0};
    attributes.insert(attributes.end(), 10, 0);
    attributes.insert(attributes.end(), {5, 0});
    attributes.insert(attributes.end(), 10, 0);
    attributes.insert(attributes.end(), {1, 0, 0, 1, '#'});
    const Bytes satt = chunk("SATT", attributes);
    const Bytes name = {12, 'e', 'x', 't', '_', 'E', 't', 'i', 'k', 'A', 'r', 'e', 'a'};
    // head: rectangle, option, entry, spare word, tip 9, method, empty
    // format with its pad; the name in 13 bytes; kind 11, sub-kind, the
    // option bytes, option 5; no look or border, the object's name, the
    // narrow events, the focus frame, flags, scroll bar, tip pair,
    // transparency, option long and the last option.
    const Bytes variable = chunk(
        "VAR ", join({{0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 13}, name,
                      {0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, name,
                      {0, 0x98, 0x01, 0xF0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    const Bytes rect = join({chunk("DRAW", join({none, full, {0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0}})),
                             chunk("RECT", {0, 5, 0, 6, 0, 7, 0, 8})});
    const Bytes layout =
        join({{'L', 'A', 'Y', 'O'}, chunk("Vers", {0, 3}), chunk("PAG#", {0, 1}), chunk("PAGE", {0, 0}), draw, font, satt,
              variable, rect, chunk("PAGE", {0, 1})});
    EXPECT_EQ(data, chunk("FORM", layout));

    // Names past 31 characters, and objects the layout does not take here.
    struct Case {
        const char* line;
        const char* message;
    };
    const Case refused[] = {
        {" variable 0 0 1 1 name=\"a_name_of_32_characters_is_long_\"\n", "at most 31 characters"},
        {" variable 0 0 1 1 name=\"a_long_name_xx\"\n subform 0 0 1 1\n", "cannot hold a subform"},
        {" variable 0 0 1 1 name=\"a_long_name_xx\"\n text 0 0 1 1 fore=300\n", "colours 0 to 7"},
    };
    for (const Case& c : refused) {
        std::string error;
        EXPECT_TRUE(CompileForm(std::string("page 1\n") + c.line + "end page\n", &error).empty()) << c.line;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// The body of the n-th chunk of the id in a chunked form (empty: none).
Bytes ChunkBody(const Bytes& data, const char* id, int n = 0) {
    for (size_t at = 0; at + 8 <= data.size();) {
        const uint32_t length = uint32_t(data[at + 4]) << 24 | uint32_t(data[at + 5]) << 16 |
                                uint32_t(data[at + 6]) << 8 | data[at + 7];
        const bool found = std::equal(id, id + 4, data.begin() + std::ptrdiff_t(at)) && n-- == 0;
        if (found) return Bytes(data.begin() + std::ptrdiff_t(at + 8), data.begin() + std::ptrdiff_t(at + 8 + length));
        // Groups ('FORM') are entered: their type follows the length.
        at += std::equal(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + 4), "FORM")
                  ? 12
                  : 8 + length + (length % 2);
    }
    return {};
}

TEST(FormSource, ObjectNamesAndPageZeroWriteTheChunkedLayout) {
    const Bytes data = CompileForm("page 1\n"
                                   " group 1 2 30 40 name=\"@Field\"\n"
                                   "  text 1 2 10 40 text=\"Table:\" name=\"TablePopUp\"\n"
                                   "  variable 12 2 30 40 name=\"l_Fields\" kind=23 object=\"@Field\"\n"
                                   " end group\n"
                                   " text 31 2 40 40 text=\"plain\"\n"
                                   " variable 41 2 50 40 name=\"b_OK\" kind=2\n"
                                   "end page\n");
    ASSERT_GE(data.size(), 4u);
    ASSERT_TRUE(std::equal(data.begin(), data.begin() + 4, "FORM")) << "a name needs the chunked layout";
    // The group: its rectangle, then the name, no look, no border, no flag.
    EXPECT_EQ(ChunkBody(data, "GRUP"),
              Bytes({0, 1, 0, 2, 0, 30, 0, 40, 6, '@', 'F', 'i', 'e', 'l', 'd', 0, 0, 0, 0, 0, 0, 0}));
    auto holds = [](const Bytes& body, const std::string& text) {
        Bytes named{uint8_t(text.size())};
        named.insert(named.end(), text.begin(), text.end());
        return std::search(body.begin(), body.end(), named.begin(), named.end()) != body.end();
    };
    EXPECT_TRUE(holds(ChunkBody(data, "TEXT", 0), "TablePopUp"));
    EXPECT_FALSE(holds(ChunkBody(data, "TEXT", 1), "TablePopUp"));
    // A variable keeps its own name and takes the object name; one without
    // keeps its name as the object's.
    const Bytes list = ChunkBody(data, "VAR ", 0), ok = ChunkBody(data, "VAR ", 1);
    EXPECT_TRUE(holds(list, "l_Fields"));
    EXPECT_TRUE(holds(list, "@Field"));
    auto count = [](const Bytes& body, const Bytes& what) {
        int n = 0;
        for (auto at = body.begin(); (at = std::search(at, body.end(), what.begin(), what.end())) != body.end(); ++at)
            ++n;
        return n;
    };
    EXPECT_EQ(count(ok, {4, 'b', '_', 'O', 'K'}), 2);

    // Page 0, the objects of every page, stands before the first page mark.
    const Bytes paged = CompileForm("page 0\n variable 1 2 3 4 name=\"bOK\" kind=2\nend page\n"
                                    "page 1\n variable 5 6 7 8 name=\"one\" kind=2\nend page\n");
    const Bytes pageMark = {'P', 'A', 'G', 'E', 0, 0, 0, 2, 0, 0}, okName = {3, 'b', 'O', 'K'},
                oneName = {3, 'o', 'n', 'e'};
    const auto mark = std::search(paged.begin(), paged.end(), pageMark.begin(), pageMark.end());
    ASSERT_NE(mark, paged.end());
    EXPECT_LT(std::search(paged.begin(), paged.end(), okName.begin(), okName.end()), mark);
    EXPECT_GT(std::search(paged.begin(), paged.end(), oneName.begin(), oneName.end()), mark);

    std::string error;
    EXPECT_TRUE(CompileForm("page 1\n group 0 0 1 1 name=\"a_name_of_32_characters_is_long_\"\n end group\nend page\n",
                            &error)
                    .empty());
    EXPECT_NE(error.find("1 to 31 characters"), std::string::npos) << error;
}

TEST(FormSource, FaultsAreReportedWithTheirLine) {
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"text 0 0 1 1\n", "f.txt:2: objects go inside 'page N'"},
        {"page 2\nend page\n", "f.txt:2: page 2 comes where page 1 is due"},
        {"page 1\n", "f.txt:3: page 1 has no 'end page'"},
        {"page 1\n button 0 0 1 1\nend page\n", "f.txt:3: unknown object type 'button'"},
        {"page 1\n text 0 0 1\nend page\n", "f.txt:3: 'text' needs its rectangle"},
        {"page 1\n text 0 0 1 x\nend page\n", "f.txt:3: a rectangle is four 16-bit numbers, not 'x'"},
        {"page 1\n text 0 0 1 1 size=9 size=10\nend page\n", "f.txt:3: 'size' is set twice"},
        {"page 1\n text 0 0 1 1 colour=3\nend page\n", "f.txt:3: 'text' has no setting 'colour'"},
        {"page 1\n text 0 0 1 1 size=\"12\"\nend page\n", "f.txt:3: 'size' takes a number"},
        {"page 1\n text 0 0 1 1 text=5\nend page\n", "f.txt:3: 'text' takes a quoted text"},
        {"page 1\n variable 0 0 1 1 name=\"thirty-two characters, too long!\"\nend page\n",
         "f.txt:3: 'name' holds at most 31"},
        {"page 1\n rect 0 0 1 1 fillpattern=FF\nend page\n", "f.txt:3: 'fillpattern' takes 8 bytes"},
        {"page 1\n field 0 0 1 1 attributes=0 attr.list1=3\nend page\n", "f.txt:3: 'attributes=0' says"},
        {"page 1\n group 0 0 1 1\nend page\n", "f.txt:4: a group is left open"},
        {"page 1\n end group\nend page\n", "f.txt:3: 'end group' without a group"},
        {"page 1\nend page\nend page\n", "f.txt:4: objects go inside"},
        {"page 1\n text 0 0 1 1 size=\nend page\n", "f.txt:3: 'size=' has no value"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(CompileForm(c.body, &error).empty()) << c.body;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.body << "\nerror: " << error;
    }
    ResourceSourceSet set;
    std::string error;
    EXPECT_FALSE(ParseResourceSource("form 1\npage 1\nend page\n", "f.txt", set, error));
    EXPECT_EQ(error, "f.txt:1: form 1 has no 'end'");
}

// Every kind of object, written back by the dump as form lines that
// compile to the same bytes; bytes the lines cannot carry stay hex.
TEST(FormSource, TheDumpWritesFormsBackByteForByte) {
    const Bytes all = CompileForm(
        "page 1\n"
        " field 1 2 3 4 face=1 byte9=2 font=3 size=9 field=7 option=1 table=2 events=1 justify=2 entry=0 "
        "byte21=5 fore=1000 back=1001 method=12 format=\"###,##0.00\" tip=0 attributes=3 attr.list1=4 "
        "attr.byte2=1 attr.byte3=2 attr.list2=5 attr.byte6=3 attr.byte7=4 attr.list3=6 attr.mintype=1 "
        "attr.byte11=7 attr.min=0123456789ABCDEF0011 attr.maxtype=11 attr.byte23=8 attr.max=FFEEDDCCBBAA99887766 "
        "attr.byte35=9 attr.default=\"dflt\" attr.filter=\"&9\"\n"
        " variable 5 6 7 8 name=\"\\xA5vIPC\" font=-3 face=4 byte23=1 size=-10 kind=6 subkind=1 option3=2 option4=1 "
        "option5=-7 title=\"caf\\x8E \\\"quoted\\\"\"\n"
        " roundrect 0 0 9 9 fill=1 comment=1 fillpattern=AA55AA55AA55AA55 framepattern=0102030400000000\n"
        " oval -5 -5 5 5\n"
        " grid 0 0 50 50 rows=3 columns=4\n"
        " picture 0 0 20 20 data=00112233445566778899AB\n"
        "end page\n"
        "page 2\n"
        " subform 0 0 100 200 option=1 byte10=255 byte11=1 table=-3 listform=\"List\" detailform=\"Detail form\"\n"
        " framedtext 0 0 10 10 text=\"odd\" justify=-1\n"
        " group 1 1 2 2\n"
        "  group 1 1 2 2\n"
        "  end group\n"
        " end group\n"
        "end page\n"
        "page 3\n"
        "end page\n");
    ASSERT_FALSE(all.empty());

    std::vector<SourceResource> resources(3);
    for (SourceResource& r : resources) r.type = MakeFourCharCode("FOQZ");
    resources[0].id = 1;
    resources[0].data = all;
    resources[1].id = 2;
    resources[1].data = all;
    resources[1].data[6 + 8 + 1] ^= 0x40; // bytes after the field's end: not a line
    resources[1].data.back() = 1;
    resources[2].id = 3;
    resources[2].data = {0, 13, 0, 0}; // a version word the compiler never writes

    const std::string text = FormatResourceSource(resources);
    ResourceSourceSet set;
    std::string error;
    ASSERT_TRUE(ParseResourceSource(text, "dump.txt", set, error)) << error << "\n" << text;
    ASSERT_EQ(set.resources.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(set.resources[i].data, resources[i].data) << i << "\n" << text;
    EXPECT_EQ(text.rfind("form 1\n    page 1\n        field 1 2 3 4 face=1", 0), 0u) << text;
    EXPECT_NE(text.find("resource 'FOQZ' 2\n    hex"), std::string::npos);
    EXPECT_NE(text.find("resource 'FOQZ' 3\n    hex"), std::string::npos);
    EXPECT_NE(text.find("        oval -5 -5 5 5\n"), std::string::npos) << "defaults are left out";

    // Damaged streams never read outside their bytes and either come back
    // as form lines that compile to them, or are refused.
    std::mt19937 random(7);
    for (int trial = 0; trial < 2000; ++trial) {
        Bytes damaged = all;
        const int changes = 1 + int(random() % 4);
        for (int k = 0; k < changes; ++k) damaged[random() % damaged.size()] = uint8_t(random());
        if (trial % 3 == 0) damaged.resize(random() % damaged.size());
        std::string lines;
        if (!FormatFormStream(damaged, 0, lines)) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ResourceSourceSet again;
        ASSERT_TRUE(ParseResourceSource("form 1\n" + lines + "end\n", "d.txt", again, error)) << error << lines;
        EXPECT_EQ(again.resources[0].data, damaged);
    }
}

} // namespace
