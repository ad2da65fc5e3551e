// Custom table and field titles, the character-set conversions and the
// small text, font, number and picture information commands, through
// method text.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/commands/TitleCommands.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/util/text/CharacterSets.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/Memory.h"

#include <string>
#include <vector>

namespace {

class TitleCommands : public CommandHarness {
protected:
    void SetUp() override {
        CommandHarness::SetUp();
        std::vector<TestField> ten;
        for (int i = 1; i <= 10; ++i) ten.push_back({"F", 0, 0, 0});
        ten[4] = {"Lines", kFieldSubtableType, 0, 0};
        SetTestTables({{"People", ten}, {"Orders", {{"Number", 0, 0, 0}}}});
        subtable = NewTestDefinition({{"Item", 0, 0, 0}, {"Count", 0, 0, 0}});
        LinkTestSubtable(GetTableDefinition(1), 5, subtable);
        InitTitleRegistry();
    }
    void TearDown() override {
        DisposeTableTitleOrder();
        FreeTitleRegistry();
        SetTestTables({});
        CommandHarness::TearDown();
    }
    std::string TableTitle(int16_t table) {
        uint8_t title[256];
        GetTableTitle(GetTableDefinition(table), title);
        return std::string(reinterpret_cast<char*>(title + 1), title[0]);
    }
    Handle subtable = 0;
};

// Every table number is checked first: a 0 anywhere changes nothing. A
// title is cut to 31 characters; the order list follows the arrays.
TEST_F(TitleCommands, TableTitlesAndTheirOrder) {
    RunText("DeclareTextArray(aTitle;2)");
    RunText("DeclareLongArray(aTable;2)");
    RunText("aTitle{1}:=\"" + std::string(40, 'x') + "\"");
    RunText("aTitle{2}:=\"Persons\"");
    RunText("aTable{1}:=2");
    RunText("aTable{2}:=0");
    RunText("SetTableTitles(aTitle;aTable)");
    EXPECT_EQ(lastError, 53);
    EXPECT_EQ(TableTitle(2), "Orders");
    EXPECT_EQ(TableTitleOrder(), Handle(0));
    RunText("aTable{2}:=1");
    RunText("SetTableTitles(aTitle;aTable)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(TableTitle(2), std::string(31, 'x'));
    EXPECT_EQ(TableTitle(1), "Persons");
    Handle order = TableTitleOrder();
    ASSERT_NE(order, Handle(0));
    ASSERT_EQ(TbxGetHandleSize(order), 8);
    Handle first;
    std::memcpy(&first, TbxDeref(order), 4);
    EXPECT_EQ(first, FindCustomTitles(GetTableDefinition(2)));
    // Arrays of the wrong kinds: error 52.
    RunText("SetTableTitles(aTable;aTable)");
    EXPECT_EQ(lastError, 52);
}

// Only the numbers of fields the table has, in array order; a field that is
// not a subtable field is refused with 6; a subtable field names its
// subtable.
TEST_F(TitleCommands, FieldTitles) {
    RunText("DeclareTextArray(aTitle;3)");
    RunText("DeclareLongArray(aField;3)");
    RunText("aTitle{1}:=\"third\"");
    RunText("aTitle{2}:=\"none\"");
    RunText("aTitle{3}:=\"first\"");
    RunText("aField{1}:=3");
    RunText("aField{2}:=99");
    RunText("aField{3}:=1");
    RunText("SetFieldTitles([People];aTitle;aField)");
    EXPECT_EQ(lastError, 0);
    Handle entry = FindCustomTitles(GetTableDefinition(1));
    ASSERT_NE(entry, Handle(0));
    ASSERT_EQ(CustomFieldTitleCount(entry), 2);
    uint8_t title[256];
    int16_t field = 0;
    CustomFieldTitleAt(entry, 0, title, &field);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "third");
    EXPECT_EQ(field, 3);
    CustomFieldTitleAt(entry, 1, title, &field);
    EXPECT_EQ(field, 1);
    RunText("SetFieldTitles([People]F;aTitle;aField)");
    EXPECT_EQ(lastError, 6);
    RunText("SetFieldTitles([People]Lines;aTitle;aField)");
    EXPECT_EQ(lastError, 0);
    Handle sub = FindCustomTitles(subtable);
    ASSERT_NE(sub, Handle(0));
    EXPECT_EQ(CustomFieldTitleCount(sub), 1) << "the subtable has two fields";
}

class TextCommands : public CommandHarness {
protected:
    std::string Text(const std::string& name) { return testvalues::TextOf(Variable(name)); }
};

// The 128-entry table: both directions over every entry, and the 25 pairs
// of characters one set has and the other lacks.
TEST(CharacterSets, TheTableIsItsOwnInverse) {
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(WindowsToMacByte(MacToWindowsByte(uint8_t(b))), b) << b;
        EXPECT_EQ(MacToWindowsByte(WindowsToMacByte(uint8_t(b))), b) << b;
    }
    const int pairs[][2] = {{173, 128}, {176, 129}, {178, 141}, {179, 142}, {182, 143}, {183, 144}, {184, 222},
                            {185, 254}, {186, 157}, {189, 166}, {195, 178}, {197, 179}, {198, 185}, {215, 190},
                            {218, 189}, {222, 138}, {223, 154}, {240, 173}, {245, 208}, {249, 188}, {250, 221},
                            {251, 215}, {253, 158}, {254, 240}, {255, 253}, {219, 164}, {201, 133}, {128, 196},
                            {165, 149}, {202, 160}};
    for (const auto& pair : pairs) EXPECT_EQ(MacToWindowsByte(uint8_t(pair[0])), pair[1]) << pair[0];
}

// Returns and ellipses grow the text; a text of 32,767 ellipses fills its
// buffer, no further, and keeps 32,000 bytes.
TEST(CharacterSets, ConversionsStayInTheirBuffers) {
    const uint8_t text[] = {13, 201, 'a'};
    uint8_t out[16];
    ASSERT_EQ(ConvertMacToWindows(text, out, 3, 16), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "\r\n...a");
    EXPECT_EQ(ConvertMacToWindows(text, out, 3, 4), 2) << "the ellipsis does not fit";
    const uint8_t windows[] = {13, 10, 128, 0, 'x'};
    ASSERT_EQ(ConvertWindowsToMac(windows, out, 5, 16), 2);
    EXPECT_EQ(out[0], 13);
    EXPECT_EQ(out[1], 173);
    std::vector<uint8_t> ellipses(32767, 201);
    std::vector<uint8_t> buffer(96000 + 16, 0xEE);
    EXPECT_EQ(ConvertMacToWindows(ellipses.data(), buffer.data(), 32767, 96000), 96000);
    for (size_t i = 96000; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE);
    // In place: the same buffer grows.
    std::vector<uint8_t> same(64, 0);
    same[0] = 13;
    same[1] = 201;
    EXPECT_EQ(ConvertMacToWindows(same.data(), same.data(), 2, 64), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(same.data()), 5), "\r\n...");
}

// Every byte to Windows and back: the same text but for the ellipsis (three
// full stops) and line feeds (dropped).
TEST_F(TextCommands, RoundTripsAndLimits) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(char(b));
    ReplaceVariable("vT", testvalues::Text(all));
    RunText("vW:=ConvertMacToWindowsText(vT)");
    RunText("vBack:=ConvertWindowsToMacText(vW)");
    std::string expected;
    for (char c : all) {
        if (uint8_t(c) == 10) continue;
        if (uint8_t(c) == 201) expected += "...";
        else expected.push_back(c);
    }
    EXPECT_EQ(Text("vBack"), expected);
    ReplaceVariable("vT", testvalues::Text(std::string(32767, char(201))));
    RunText("vW:=ConvertMacToWindowsText(vT)");
    EXPECT_EQ(Text("vW"), std::string(32000, '.'));
    ReplaceVariable("vT", testvalues::Text(std::string(32767, 'a')));
    RunText("vW:=ConvertWindowsToMacText(vT)");
    EXPECT_EQ(Text("vW").size(), 32000u);
    RunText("vH:=ConvertTextToHtml(\"a<b & c\")");
    EXPECT_EQ(Text("vH"), "a&#60;b &#38; c");
    RunText("vH:=ConvertTextToHtml(\"\")");
    EXPECT_EQ(Text("vH"), "");
    RunText("vR:=SquareRoot(2.25)");
    EXPECT_DOUBLE_EQ(Number("vR"), 1.5);
}

// The size, frame and the three values after a picture; nothing without one.
TEST_F(TextCommands, PictureInformation) {
    ReplaceVariable("vW", testvalues::Real(9));
    ReplaceVariable("vH", testvalues::Real(9));
    ReplaceVariable("v1", testvalues::Real(9));
    ReplaceVariable("v2", testvalues::Real(9));
    ReplaceVariable("v3", testvalues::Real(9));
    RunText("GetPictureProperties(vNone;vW;vH;v1;v2;v3)");
    for (const char* name : {"vW", "vH", "v1", "v2", "v3"}) EXPECT_EQ(Number(name), 0) << name;
    RunText("vN:=GetPictureSize(vNone)");
    EXPECT_EQ(Number("vN"), 0);
    // Size word, frame (top 10, left 20, bottom 40, right 70) in this
    // machine's order, an end opcode, then the values 1, -2 and 300.
    std::vector<uint8_t> pict(10 + 2 + 6, 0);
    const int16_t frame[] = {10, 20, 40, 70};
    std::memcpy(pict.data() + 2, frame, 8);
    const uint8_t trailer[] = {0, 1, 0xFF, 0xFE, 1, 44};
    std::memcpy(pict.data() + 12, trailer, 6);
    TypedValue v{};
    Handle h = TbxNewHandle(int32_t(pict.size()));
    std::memcpy(TbxDeref(h), pict.data(), pict.size());
    interp::SetDataValue(&v, vt::Picture, int32_t(pict.size()), h);
    ReplaceVariable("vP", v);
    RunText("GetPictureProperties(vP;vW;vH;v1;v2;v3)");
    EXPECT_EQ(Number("vW"), 50);
    EXPECT_EQ(Number("vH"), 30);
    EXPECT_EQ(Number("v1"), 1);
    EXPECT_EQ(Number("v2"), -2);
    EXPECT_EQ(Number("v3"), 300);
    RunText("vN:=GetPictureSize(vP)");
    EXPECT_EQ(Number("vN"), 18);
}

// Fonts: the list holds the names the menu offers, and a name and its
// number answer each other.
TEST_F(TextCommands, Fonts) {
    RunText("GetFontList(aFonts)");
    EXPECT_EQ(lastError, 0);
    RunText("vN:=GetArraySize(aFonts)");
    ASSERT_GT(Number("vN"), 0);
    RunText("vName:=aFonts{1}");
    RunText("vNumber:=GetFontNumber(vName)");
    RunText("vBack:=GetFontName(vNumber)");
    EXPECT_EQ(Text("vBack"), Text("vName"));
}

} // namespace
