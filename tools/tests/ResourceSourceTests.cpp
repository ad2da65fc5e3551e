/*
 * Checks the resource source language in both directions, in memory and without files. Source
 * texts go through ParseResourceSource, and the tests compare the resulting types, ids, names,
 * attributes and big-endian bytes, or the start of the error message for faulty texts. The last
 * test builds resources by hand, turns them into text with FormatResourceSource and parses that
 * text again, so the dump and the parser must agree on every form the dump chooses. Text is UTF-8
 * in the source and one Mac Roman byte per character in the data.
 */
#include "tools/rescomp/ResourceDump.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A failed parse is recorded but does not stop the caller, so callers assert the number of
// resources before they index into the set.
ResourceSourceSet ParseOk(const std::string& text) {
    ResourceSourceSet set;
    std::string error;
    EXPECT_TRUE(ParseResourceSource(text, "test.txt", set, error)) << error;
    return set;
}

TEST(ResourceSource, FieldLinesBuildBigEndianData) {
    ResourceSourceSet set = ParseOk("# settings\n"
                                    "resource 'CUST' 5 \"Name\" purgeable locked 0x80\n"
                                    "    u8 1 0xFF 'a'\n"
                                    "    u16 0x1234 'ab'   # trailing comment\n"
                                    "    i16 -2\n"
                                    "    u32 'TEXT' 7\n"
                                    "    i32 -1\n"
                                    "    hex 00A1 b2\n"
                                    "    pstr \"Hi\"\n"
                                    "    cstr \"x\"\n"
                                    "    chars \"é\" \"\\r\\x7F\"\n"
                                    "    zeros 2\n"
                                    "end\n");
    ASSERT_EQ(set.resources.size(), 1u);
    const SourceResource& r = set.resources[0];
    EXPECT_EQ(r.type, MakeFourCharCode("CUST"));
    EXPECT_EQ(r.id, 5);
    EXPECT_TRUE(r.hasName);
    EXPECT_EQ(r.name, "Name");
    // Named attributes and plain numbers are combined bit by bit: purgeable 32, locked 16 and 0x80
    // give 0xB0.
    EXPECT_EQ(r.attributes, 32 | 16 | 0x80);
    EXPECT_EQ(r.line, 2);
    // Fields follow one another without padding: the three u8 bytes put the first u16 at offset 3.
    // A literal fills its field, so 'ab' is one u16 and 'TEXT' one u32. The pstr starts with its
    // length 2, the cstr ends with a zero, and chars adds neither.
    Bytes expected = {1,   0xFF, 'a', 0x12, 0x34, 'a',  'b',  0xFF, 0xFE, 'T',  'E',  'X',
                      'T', 0,    0,   0,    7,    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xA1, 0xB2,
                      2,   'H',  'i', 'x',  0,    0x8E, 0x0D, 0x7F, 0,    0};
    EXPECT_EQ(r.data, expected);
}

TEST(ResourceSource, StringListWritesCountThenItems) {
    ResourceSourceSet set = ParseOk("resource 'STR#' -3\n"
                                    "    string \"One\"\n"
                                    "    string \"\"\n"
                                    "    string \"Quote \\\" and \\\\ ≠\"\n"
                                    "end\n");
    ASSERT_EQ(set.resources.size(), 1u);
    EXPECT_EQ(set.resources[0].id, -3);
    EXPECT_FALSE(set.resources[0].hasName);
    // A two-byte count of 3 comes first, then a length byte before each string; the empty string
    // is a lone 0. The last has length 15, since an escaped quote or backslash counts once and ≠
    // is the one byte 0xAD.
    Bytes expected = {0,   3,   3,   'O', 'n', 'e', 0,   15,  'Q',  'u', 'o', 't',
                      'e', ' ', '"', ' ', 'a', 'n', 'd', ' ', '\\', ' ', 0xAD};
    EXPECT_EQ(set.resources[0].data, expected);
}

// Numbered items leave the items before them empty; unnumbered ones follow on.
TEST(ResourceSource, NumberedStringsLeaveTheGapsEmpty) {
    ResourceSourceSet set = ParseOk("resource 'STR#' 35\n"
                                    "    string 3 \"Three\"\n"
                                    "    string \"Four\"\n"
                                    "    string 7 \"\"\n"
                                    "end\n");
    ASSERT_EQ(set.resources.size(), 1u);
    // The count is the highest item number, 7, though the source has three string lines. Items 1
    // and 2 are empty, "Four" takes number 4 after "Three", and the three closing zeros are items
    // 5, 6 and 7.
    Bytes expected = {0, 7, 0, 0, 5, 'T', 'h', 'r', 'e', 'e', 4, 'F', 'o', 'u', 'r', 0, 0, 0};
    EXPECT_EQ(set.resources[0].data, expected);
}

TEST(ResourceSource, ErrorsGiveFileAndLine) {
    struct Case {
        const char* text;
        const char* message; // expected after "test.txt:"
    } cases[] = {
        {"resource 'ABCD' 1\nend\n", "1: unknown resource type 'ABCD'"},
        {"\nresource 'CUST'\nend\n", "2: missing resource id"},
        {"resource 'CUST' 40000\nend\n", "1: value 40000 does not fit in 16 signed bits"},
        {"resource 'CUST' 1\n  u16 12x\nend\n", "2: bad number '12x'"},
        {"resource 'CUST' 1\n  u8 256\nend\n", "2: value 256 does not fit in 8 unsigned bits"},
        {"resource 'CUST' 1\n  u16\nend\n", "2: missing value after 'u16'"},
        {"resource 'CUST' 1\n  pstr\nend\n", "2: missing quoted text after 'pstr'"},
        {"resource 'CUST' 1\n  hex ABC\nend\n", "2: bad hex bytes 'ABC'"},
        {"resource 'CUST' 1\n  word 3\nend\n", "2: unknown line 'word'"},
        {"resource 'CUST' 1\n  u32 'ab'\nend\n", "2: character literal 'ab' must have 4 byte(s)"},
        {"resource 'CUST' 1\n  chars \"€\"\nend\n", "2: character U+20AC has no place"},
        {"resource 'CUST' 1\n  chars \"open\nend\n", "2: quoted text is not closed"},
        {"resource 'CUST' 1 shiny\nend\n", "1: unknown attribute 'shiny'"},
        {"\n\nresource 'CUST' 1\n  u8 1\n", "3: resource 'CUST' 1 has no 'end'"},
        {"resource 'CUST' 1\nresource 'CUST' 2\n", "2: the resource above has no 'end'"},
        {"u8 1\n", "1: expected 'resource', 'form', 'syntax' or 'type', found 'u8'"},
        {"resource 'CUST' 1\nend\nresource 'CUST' 1\nend\n",
         "3: resource 'CUST' 1 is defined twice"},
        {"resource 'STR#' 1\n  u8 1\n  string \"a\"\nend\n", "3: 'string' lines cannot follow"},
        {"resource 'CUST' 1\n  string \"a\"\nend\n", "2: 'string' lines belong to 'STR#'"},
        {"resource 'CUS' 1\nend\n", "1: a resource type is four characters"},
        {"resource 'STR#' 1\n  string 2 \"a\"\n  string 2 \"b\"\nend\n", "3: string 2 comes after item 2"},
        {"resource 'STR#' 1\n  string \"a\"\n  string 1 \"b\"\nend\n", "3: string 1 comes after item 1"},
        {"resource 'STR#' 1\n  string 0 \"a\"\nend\n", "2: value 0 does not fit"},
        {"resource 'STR#' 1\n  string 32768 \"a\"\nend\n", "2: value 32768 does not fit"},
        {"resource 'STR#' 1\n  string 32767 \"a\"\n  string \"b\"\nend\n", "3: a string list has too many items"},
        {"resource 'STR#' 1\n  string 2\nend\n", "2: 'string' takes one quoted text"},
    };
    for (const Case& c : cases) {
        // A fresh set for each case, since many of them define 'CUST' 1 and a resource defined
        // twice is itself an error.
        ResourceSourceSet set;
        std::string error;
        EXPECT_FALSE(ParseResourceSource(c.text, "test.txt", set, error)) << c.text;
        // Only the beginning is compared, so the table can leave out the end of a long message,
        // such as the range after "does not fit".
        EXPECT_EQ(error.rfind(std::string("test.txt:") + c.message, 0), 0u)
            << "source: " << c.text << "\nerror: " << error;
    }
}

// The same type without its declaration is the first case of the error table above.
TEST(ResourceSource, DeclaredTypeIsAccepted) {
    ResourceSourceSet set = ParseOk("type 'ABCD'\nresource 'ABCD' 1\n  u8 1\nend\n");
    ASSERT_EQ(set.resources.size(), 1u);
    EXPECT_EQ(set.resources[0].type, MakeFourCharCode("ABCD"));
}

// The dump's text, read back, gives the same resources; the forms chosen
// for each type keep every byte, well formed or not.
TEST(ResourceDump, TextReadsBackToTheSameResources) {
    std::vector<SourceResource> resources;
    auto add = [&](const char* type, int16_t id, const char* name, int16_t attrs, Bytes data) {
        SourceResource r;
        // MakeFourCharCode takes an array of five chars, and the cast turns the pointer back into
        // one. Each type passed to add must therefore be a literal of four characters and its
        // terminator.
        r.type = MakeFourCharCode(reinterpret_cast<const char(&)[5]>(*type));
        r.id = id;
        // A null name means no name at all, which the flag keeps apart from an empty one.
        r.hasName = name != nullptr;
        if (name) r.name = name;
        r.attributes = attrs;
        r.data = std::move(data);
        resources.push_back(std::move(r));
    };
    add("STR#", 1, "List \"q\" \\", 32, {0, 2, 1, 'a', 3, 0xDB, '\r', 0x01});
    add("STR#", 2, nullptr, 0, {0, 0});         // empty list
    add("STR#", 3, nullptr, 0, {0, 2, 5, 'a'}); // malformed: count beyond the data
    add("STR#", 11, nullptr, 0, {0, 6, 0, 1, 'a', 0, 0, 1, 'b', 0}); // gaps and an empty last item
    add("STR ", 4, "\xA5", 4, {2, 'h', 0x7F});
    add("STR ", 5, nullptr, 0, {9, 'h'}); // malformed
    add("TEXT", 6, nullptr, 0x81, {'a', '\r', 'b', '\n', 0, '\r'});
    add("TEXT", 7, nullptr, 0, {});
    add("CUST", 8, nullptr, 0, Bytes(40, 0xA5));
    // The parser refuses a type it does not know, so such a resource reads back only if the dump
    // declares the type before using it.
    add("WXYZ", -9, "unknown", 0, {1, 2, 3});
    add("\x8BX\x96\xBF", 10, nullptr, 0, {4});

    std::string text = FormatResourceSource(resources);
    ResourceSourceSet set;
    std::string error;
    ASSERT_TRUE(ParseResourceSource(text, "dump.txt", set, error)) << error << "\n" << text;
    // The loop below pairs resources by position, so the dump must keep their order as well as
    // their number.
    ASSERT_EQ(set.resources.size(), resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        SCOPED_TRACE(text);
        EXPECT_EQ(set.resources[i].type, resources[i].type);
        EXPECT_EQ(set.resources[i].id, resources[i].id);
        EXPECT_EQ(set.resources[i].hasName, resources[i].hasName);
        EXPECT_EQ(set.resources[i].name, resources[i].name);
        EXPECT_EQ(set.resources[i].attributes, resources[i].attributes);
        EXPECT_EQ(set.resources[i].data, resources[i].data) << i;
    }
    EXPECT_NE(text.find("string \"¤\\r\\x01\""), std::string::npos);
    // The quoted text closes right after the carriage return, so the dump starts a new piece there
    // and each line of a text stays readable.
    EXPECT_NE(text.find("chars \"a\\r\""), std::string::npos);
    // A number is written where empty items were skipped: item 1 before "a", items 3 and 4 before
    // "b". The empty sixth item has to be written out, or the count would come back as 5.
    EXPECT_NE(text.find("    string 2 \"a\"\n    string 5 \"b\"\n    string \"\"\nend"), std::string::npos);
}

} // namespace
