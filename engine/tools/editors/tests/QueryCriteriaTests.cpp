// Query criteria lines: their text conversions and the 'RECH' document.
#include "engine/db/tests/StructureFixture.h"
#include "engine/tools/editors/Queries.h"
#include "engine/tools/editors/tests/ImportExportFixture.h"
#include "engine/db/Structure.h"
#include "engine/core/Values.h"
#include "engine/lang/text/NumberFormats.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes criteria lines through their whole use: a value is set from text, converted between field
// types, tested against field values, and written to and read back from a document. Line() gives a
// bare line, TextToLineValue or a typed setter fills it, and LineWord, LineLong and their like
// read it; for documents Hold() copies lines into handles. Texts pass as Pascal strings with the
// length byte first, made by P() and read by FromP(), so P() suits at most 255 characters: a
// length of 256 would be stored as 0.
std::vector<uint8_t> P(const std::string& text) {
    std::vector<uint8_t> p(text.size() + 1);
    p[0] = uint8_t(text.size());
    std::memcpy(p.data() + 1, text.data(), text.size());
    return p;
}

// Goes by the length byte alone, so whatever lies in the buffer after the text doesn't matter.
std::string FromP(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

class QueryCriteriaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The language's words for true and false.
        ReopenEngineResources();
        // Fields are numbered 1 to 5 in this order. Only Name carries 0x80, which the index checks
        // depend on, and field 9 in the tests is deliberately past the end.
        SetTestTables({{"People",
                        {{"Name", kFieldAlpha, 0, 0x80}, {"Score", kFieldReal, 0, 0}, {"Born", kFieldDate, 0, 0},
                         {"Member", kFieldBoolean, 0, 0}, {"Age", kFieldLong, 0, 0}}}});
    }
    void TearDown() override {
        for (Handle h : owned) TbxDisposeHandle(h);
        SetTestTables({});
    }
    // Registers a handle for disposal in TearDown, which also runs when an ASSERT leaves a test
    // early. Pass each handle once, or it would be disposed of twice.
    Handle Own(Handle h) {
        owned.push_back(h);
        return h;
    }
    // The line starts zeroed, so its value bytes are known when tests compare whole lines with
    // memcmp. The table stays 0, which the index checks below accept for a search in table 1.
    static QueryCriteriaLine Line(int16_t field, uint8_t comparator, uint8_t conjunction) {
        QueryCriteriaLine line{};
        line.field = field;
        line.comparator = comparator;
        line.conjunction = conjunction;
        line.valueType = kQueryNoValue;
        return line;
    }
    // Lines and empty paths in two new handles.
    void Hold(const std::vector<QueryCriteriaLine>& list, Handle* lines, Handle* paths) {
        *lines = Own(TbxNewHandleClear(int32_t(list.size() * sizeof(QueryCriteriaLine))));
        *paths = Own(TbxNewHandleClear(int32_t(list.size() * sizeof(QueryPath))));
        // An empty list leaves two handles of size 0 and nothing to copy.
        if (!list.empty()) std::memcpy(TbxDeref(*lines), list.data(), list.size() * sizeof(QueryCriteriaLine));
    }
    // Copies the bytes out, so the result stays valid when the handle's block moves or is disposed
    // of.
    std::vector<uint8_t> Bytes(Handle h) {
        auto* p = reinterpret_cast<uint8_t*>(TbxDeref(h));
        return std::vector<uint8_t>(p, p + TbxGetHandleSize(h));
    }
    std::vector<Handle> owned;
};

TEST_F(QueryCriteriaTest, TypedTextsStoreTheirValues) {
    struct Case {
        const char* text;
        uint8_t type;
        int64_t expected;
    } cases[] = {
        {"0", kFieldBoolean, 0}, {"1", kFieldBoolean, 1}, {"12", kFieldInteger, 12},
        {"-70000", kFieldLong, -70000}, {"70000", kFieldInteger, int16_t(70000)},
        {"-9223372036854775808", kFieldEightByte, INT64_MIN}, {"123456789012", kFieldEightByte, 123456789012},
    };
    // A number too large for an integer field keeps its low 16 bits: 70000 - 65536 = 4464 is what
    // the line holds.
    for (const Case& c : cases) {
        QueryCriteriaLine line = Line(1, kCompareEqual, 0);
        TextToLineValue(P(c.text).data(), c.type, &line);
        EXPECT_EQ(line.valueType, c.type) << c.text;
        // The reader must fit the width the type is stored in; integers and booleans both take one
        // 16-bit word.
        int64_t got = c.type == kFieldEightByte ? LineEightBytes(&line)
                      : c.type == kFieldLong    ? LineLong(&line)
                                                : LineWord(&line);
        EXPECT_EQ(got, c.expected) << c.text;
    }
    // The language's word for true.
    uint8_t word[256];
    BooleanToText(1, word);
    ASSERT_GT(word[0], 0);
    QueryCriteriaLine line = Line(1, kCompareEqual, 0);
    TextToLineValue(word, kFieldBoolean, &line);
    EXPECT_EQ(LineWord(&line), 1);
    // Text beyond the limit is cut, and the length byte in value[0] tells the cut length, not 90.
    TextToLineValue(P(std::string(90, 'x')).data(), kFieldAlpha, &line);
    EXPECT_EQ(line.value[0], kQueryValueTextMax);
    uint8_t text[81];
    // The line's valueType is still alpha from the step before; LineValueTextByType goes by the
    // type it is passed, so only the value bytes need setting.
    SetLineWord(&line, 1);
    LineValueTextByType(&line, kFieldBoolean, text);
    EXPECT_EQ(FromP(text), "True");
    SetLineEightBytes(&line, -42);
    LineValueTextByType(&line, kFieldEightByte, text);
    EXPECT_EQ(FromP(text), "-42");
}

TEST_F(QueryCriteriaTest, AnAlphaValueShownUnderADateFieldBecomesEmpty) {
    QueryCriteriaLine line = Line(1, kCompareEqual, 0);
    TextToLineValue(P("Smith").data(), kFieldAlpha, &line);
    // Changes the value along with the type. Otherwise the length byte and letters of Smith would
    // be read as a day, month and year.
    ConvertLineValueToType(&line, kFieldDate);
    EXPECT_EQ(line.valueType, kFieldDate);
    // The empty date: day, month and year all 0.
    EXPECT_EQ(LineWord(&line, 0), 0);
    EXPECT_EQ(LineWord(&line, 1), 0);
    EXPECT_EQ(LineWord(&line, 2), 0);
    // The same seen through the line's field: "Born" is a date field.
    QueryCriteriaLine born = Line(3, kCompareEqual, 0);
    TextToLineValue(P("Smith").data(), kFieldAlpha, &born);
    QueryPath path{};
    uint8_t text[81];
    // Asking for the text also converts the line in place, as the checks on born show: its alpha
    // value is gone afterwards.
    LineValueToText(GetTableDefinition(1), &born, &path, text);
    EXPECT_EQ(born.valueType, kFieldDate);
    EXPECT_EQ(LineWord(&born, 2), 0);
    EXPECT_EQ(LineFieldType(GetTableDefinition(1), &born, &path), kFieldDate);
    // "Name" is indexed, "Born" is not; a wildcard inside the value keeps
    // the index out.
    QueryCriteriaLine name = Line(1, kCompareEqual, 0);
    TextToLineValue(P("Sm@").data(), kFieldAlpha, &name);
    EXPECT_TRUE(LineIndexable(GetTableDefinition(1), 1, &name, &path, '@', false));
    // With the wildcard last, Sm@ still gives a fixed beginning to look up; in S@h text follows
    // it. The final argument set to true lifts this rule for the same value.
    TextToLineValue(P("S@h").data(), kFieldAlpha, &name);
    EXPECT_FALSE(LineIndexable(GetTableDefinition(1), 1, &name, &path, '@', false));
    EXPECT_TRUE(LineIndexable(GetTableDefinition(1), 1, &name, &path, '@', true));
    EXPECT_FALSE(LineIndexable(GetTableDefinition(1), 1, &born, &path, '@', false));
    // The line now names another table than the searched one, so that table's index is no use to
    // it.
    name.table = 2;
    EXPECT_FALSE(LineIndexable(GetTableDefinition(1), 1, &name, &path, '@', false));
    // A field number past the table's end gives no type at all instead of a neighbour's.
    born.field = 9;
    EXPECT_EQ(LineFieldType(GetTableDefinition(1), &born, &path), kQueryNoValue);
    // A number typed under a long field keeps its value under a real one.
    TextToLineValue(P("250").data(), kFieldLong, &line);
    ConvertLineValueToType(&line, kFieldReal);
    EXPECT_EQ(LineReal(&line), 250.0);
}

TEST_F(QueryCriteriaTest, DocumentHoldsBigEndianLinesAndReadsBack) {
    QueryCriteriaLine a = Line(2, kCompareLess, 0), b = Line(9, kCompareEqual, kConjunctionOr);
    a.valueType = kFieldReal;
    SetLineReal(&a, -2.5);
    // Field 9 is past the table's five: its value bytes travel untouched.
    b.valueType = kFieldLong;
    SetLineLong(&b, 0x01020304);
    Handle lines, paths;
    Hold({a, b}, &lines, &paths);
    Handle doc = Own(QueryDocumentBytes(lines, paths, 2, 1));
    ASSERT_NE(doc, 0u);
    std::vector<uint8_t> bytes = Bytes(doc);
    // The document is a 2-byte count, then all lines at 96 bytes each, then all paths at 12 each:
    // 2 + 2 * 96 + 2 * 12 = 218. The second line therefore starts at 98, not at 110.
    ASSERT_EQ(bytes.size(), 2u + 2 * 108);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 2);
    // -2.5 as an 80-bit extended: 2.5 is 1.25 * 2^1, so the exponent is 16383 + 1 = 0x4000, with
    // the sign bit 0xC000, and the mantissa 1.25 begins with 0xA0. The value starts 8 bytes into
    // its line.
    const uint8_t extended[10] = {0xC0, 0x00, 0xA0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data() + 2 + 8, extended, 10), 0);
    EXPECT_EQ(bytes[2 + 1], 2); // field number, big-endian
    int32_t raw = 0x01020304;
    EXPECT_EQ(std::memcmp(bytes.data() + 2 + 96 + 8, &raw, 4), 0);
    // The caller's lines stay in memory order.
    EXPECT_EQ(std::memcmp(TbxDeref(lines), &a, sizeof a), 0);

    // The reader sizes the handles itself, so they can start empty.
    Handle readLines = Own(TbxNewHandle(0)), readPaths = Own(TbxNewHandle(0));
    int16_t count = -1;
    ASSERT_TRUE(ReadQueryDocumentBytes(bytes.data(), int32_t(bytes.size()), 1, readLines, readPaths, &count));
    ASSERT_EQ(count, 2);
    auto* read = reinterpret_cast<QueryCriteriaLine*>(TbxDeref(readLines));
    EXPECT_EQ(LineReal(&read[0]), -2.5);
    EXPECT_EQ(LineLong(&read[1]), 0x01020304);
    EXPECT_EQ(read[1].conjunction, kConjunctionOr);
    Handle again = Own(QueryDocumentBytes(readLines, readPaths, count, 1));
    // Writing what was read must give the same bytes, which also covers the parts not checked one
    // by one.
    EXPECT_EQ(Bytes(again), bytes);

    // With a count of 0 the handles aren't needed, and the document is the count alone.
    Handle empty = Own(QueryDocumentBytes(0, 0, 0, 1));
    EXPECT_EQ(Bytes(empty), (std::vector<uint8_t>{0, 0}));
}

TEST_F(QueryCriteriaTest, UntrustworthyDocumentsAreRefusedLeavingTheLines) {
    QueryCriteriaLine a = Line(1, kCompareEqual, 0);
    TextToLineValue(P("Smith").data(), kFieldAlpha, &a);
    Handle lines, paths;
    Hold({a}, &lines, &paths);
    std::vector<uint8_t> good = Bytes(Own(QueryDocumentBytes(lines, paths, 1, 1)));
    // Each variant spoils one thing in a good document of 2 + 108 = 110 bytes. Here the big-endian
    // count 00 01 becomes FF 01, which is -255; the next two are 109 and 111 bytes long, though
    // the size has to fit the count exactly.
    auto negative = good;
    negative[0] = 0xFF;
    auto shorter = good;
    shorter.pop_back();
    auto longer = good;
    longer.push_back(0);
    auto longPath = good;
    longPath[2 + 96 + 1] = 6;
    auto longValue = good;
    // Byte 10 is the length byte of the line's text, and 81 is more than a line's text may have.
    longValue[2 + 8] = 81;
    // The targets are the handles that hold the line already, so the reader has to check the whole
    // document before it changes either handle or the count.
    for (const auto& bad : {negative, shorter, longer, longPath, longValue}) {
        int16_t count = 1;
        EXPECT_FALSE(ReadQueryDocumentBytes(bad.data(), int32_t(bad.size()), 1, lines, paths, &count));
        EXPECT_EQ(count, 1);
        EXPECT_EQ(TbxGetHandleSize(lines), 96);
        EXPECT_EQ(std::memcmp(TbxDeref(lines), &a, sizeof a), 0);
    }
}

TEST_F(QueryCriteriaTest, SavingOverAQueryFileReplacesIt) {
    TempFolder folder;
    // Longer than the 110 bytes written over it, so old bytes left at the end would show in the
    // file's size.
    folder.Write("query.QZQ", std::string(500, 'z'));
    FSSpec file{};
    ASSERT_EQ(TbxPathToFSSpec((folder / "query.QZQ").c_str(), &file), noErr);
    QueryCriteriaLine a = Line(5, kCompareGreater, 0);
    TextToLineValue(P("40").data(), kFieldLong, &a);
    Handle lines, paths;
    Hold({a}, &lines, &paths);
    ASSERT_TRUE(WriteQueryFile(&file, lines, paths, 1, 1));
    EXPECT_EQ(folder.Read("query.QZQ").size(), 2u + 108);
    Handle readLines = Own(TbxNewHandle(0)), readPaths = Own(TbxNewHandle(0));
    int16_t count = 0;
    ASSERT_TRUE(ReadQueryFile(&file, 1, readLines, readPaths, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(LineLong(reinterpret_cast<QueryCriteriaLine*>(TbxDeref(readLines))), 40);
}

TEST_F(QueryCriteriaTest, LinesTestFieldValuesByType) {
    auto value = [](uint8_t type, const std::string& text) {
        TypedValue v{};
        v.type = type;
        if (type == kFieldAlpha) {
            v.payload[0] = uint8_t(text.size());
            std::memcpy(v.payload + 1, text.data(), text.size());
        }
        return v;
    };
    auto number = [](uint8_t type, int64_t n) {
        TypedValue v{};
        v.type = type;
        if (type == kFieldInteger || type == kFieldBoolean) {
            auto w = int16_t(n);
            std::memcpy(v.payload, &w, 2);
            // A boolean's value is set in the first byte of the payload, whichever byte order the
            // 16-bit copy above has.
            if (type == kFieldBoolean) v.payload[0] = uint8_t(n);
        } else if (type == kFieldEightByte) {
            SetEightByteValue(&v, n);
        } else {
            auto l = int32_t(n);
            std::memcpy(v.payload, &l, 4);
        }
        return v;
    };
    // The text x becomes the line's value in the type of v, and v stands on the left: -5 less than
    // 0 is true. Alpha texts compare without regard to case, and contains is false for numbers
    // even when they are equal. The eight-byte pair differs by 1, which a comparison through
    // doubles would lose.
    struct Case {
        TypedValue v;
        uint8_t comparator;
        const char* x;
        LineVerdict expected;
    } cases[] = {
        {value(kFieldAlpha, "Smith"), kCompareEqual, "smith", LineVerdict::kTrue},
        {value(kFieldAlpha, "Smith"), kCompareEqual, "Sm@", LineVerdict::kTrue},
        {value(kFieldAlpha, "Smith"), kCompareContains, "mit", LineVerdict::kTrue},
        {value(kFieldAlpha, "Smith"), kCompareNotContains, "mit", LineVerdict::kFalse},
        {value(kFieldAlpha, "Smith"), kCompareGreater, "Jones", LineVerdict::kTrue},
        {value(kFieldAlpha, "Smith"), kCompareLess, "Jones", LineVerdict::kFalse},
        {number(kFieldLong, -5), kCompareLess, "0", LineVerdict::kTrue},
        {number(kFieldLong, 7), kCompareGreaterOrEqual, "7", LineVerdict::kTrue},
        {number(kFieldLong, 7), kCompareContains, "7", LineVerdict::kFalse},
        {number(kFieldInteger, -32768), kCompareLess, "0", LineVerdict::kTrue},
        {number(kFieldBoolean, 1), kCompareEqual, "1", LineVerdict::kTrue},
        {number(kFieldEightByte, INT64_MIN), kCompareLess, "-9223372036854775807", LineVerdict::kTrue},
        {number(kFieldEightByte, 5), kCompareNotEqual, "5", LineVerdict::kFalse},
    };
    for (const Case& c : cases) {
        QueryCriteriaLine line = Line(1, c.comparator, 0);
        TextToLineValue(P(c.x).data(), c.v.type, &line);
        EXPECT_EQ(TestLineOnValue(c.v.type, &c.v, &line, false), c.expected)
            << int(c.v.type) << " " << int(c.comparator) << " " << c.x;
    }
    // Eight-byte values are never read from raw records; a comparator the
    // line does not know decides nothing.
    TypedValue big = number(kFieldEightByte, 1);
    QueryCriteriaLine line = Line(1, kCompareEqual, 0);
    EXPECT_EQ(TestLineOnValue(kFieldEightByte, &big, &line, true), LineVerdict::kUndecided);
    // No comparator has this number, so the answer is undecided and not false, which would wrongly
    // count as a failed match.
    line.comparator = 9;
    EXPECT_EQ(TestLineOnValue(kFieldLong, &big, &line, false), LineVerdict::kUndecided);
}

TEST_F(QueryCriteriaTest, QueryFormTextsGiveComparatorAndValue) {
    // A two-character sign has to be recognised before its first character: read as a plain
    // less-than, <=12 would leave =12 for the value. Text without a sign means equal, and a sign
    // without a value gives 0.
    struct Case {
        const char* text;
        uint8_t comparator;
        int32_t value;
    } cases[] = {
        {"12", kCompareEqual, 12}, {"#12", kCompareNotEqual, 12}, {"<=12", kCompareLessOrEqual, 12},
        {"<12", kCompareLess, 12}, {"=12", kCompareEqual, 12},    {">=12", kCompareGreaterOrEqual, 12},
        {">12", kCompareGreater, 12}, {">", kCompareGreater, 0},
    };
    for (const Case& c : cases) {
        // Left without initial values, so the function itself has to set each part that is checked
        // below.
        QueryCriteriaLine line;
        LineFromQueryFormText(P(c.text).data(), 5, kFieldLong, kConjunctionAnd, &line);
        EXPECT_EQ(line.comparator, c.comparator) << c.text;
        EXPECT_EQ(LineLong(&line), c.value) << c.text;
        EXPECT_EQ(line.field, 5);
        EXPECT_EQ(line.conjunction, kConjunctionAnd);
    }
    QueryCriteriaLine line;
    // The sign is taken off before the text is cut: of 104 characters 102 remain, still over the
    // limit, and value[1] is S and not the sign.
    LineFromQueryFormText(P("<=Sm" + std::string(100, 'i')).data(), 1, kFieldAlpha, kConjunctionAnd, &line);
    EXPECT_EQ(line.value[0], kQueryValueTextMax);
    EXPECT_EQ(line.value[1], 'S');
    // A boolean takes only the word for true: digits are false here.
    LineFromQueryFormText(P("1").data(), 4, kFieldBoolean, kConjunctionAnd, &line);
    EXPECT_EQ(LineWord(&line), 0);
}

} // namespace
