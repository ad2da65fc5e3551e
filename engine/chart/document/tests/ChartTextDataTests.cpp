// Chart data from tab-and-return text: the series, categories and names a
// table of text gives, the kinds of its columns, the texts refused, and
// the same under any bytes.
#include "engine/chart/document/ChartTextData.h"
#include "engine/chart/document/tests/ChartFuzzInputs.h"

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/tests/TestArea.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The handle is exactly as long as the text, with no closing zero. An empty text skips the copy
// and gives a handle of no length; the caller disposes of it.
Handle TextHandle(const std::string& text) {
    Handle h = TbxNewHandle(int32_t(text.size()));
    if (!text.empty()) std::memcpy(TbxDeref(h), text.data(), text.size());
    return h;
}

// Reads entry n, counted from 1, as a Pascal string: entry[0] is the length and the characters
// start at entry[1]. The 256 bytes hold the longest such string, 255 characters and the length
// byte.
std::string Alpha(Handle block, int32_t n) {
    uint8_t entry[256] = {0};
    ReadSeriesEntry(nullptr, n, entry, block);
    return std::string(reinterpret_cast<const char*>(entry + 1), entry[0]);
}

// What a text gives: the error, and the series' kinds and values, the
// categories and the names when read.
struct Read {
    OSErr error = noErr;
    // One element per series, in step with values; both stay empty when the text is refused.
    std::vector<int16_t> kinds;
    std::vector<std::vector<double>> values;
    std::vector<std::string> categories, names;
};

// Gives back plain copies, so a test has no handles to dispose of. The text's handle goes before
// the results are read, so the blocks have to stand without it.
Read ReadText(ChartArea* area, const std::string& text) {
    Read read;
    Handle h = TextHandle(text), series = 0, categories = 0, names = 0;
    read.error = ChartDataFromText(area, h, &series, &categories, &names);
    TbxDisposeHandle(h);
    if (read.error != noErr) {
        EXPECT_FALSE(series || categories || names) << "a refused text makes nothing";
        return read;
    }
    // Series and their entries count from 1, while the vectors filled here count from 0.
    for (int16_t s = 1; s <= SeriesCount(series); ++s) {
        Handle block = SeriesValues(series, s);
        read.kinds.push_back(SeriesBlockKind(block));
        read.values.emplace_back();
        for (int32_t n = 1; n <= SeriesEntryCount(block); ++n)
            read.values.back().push_back(GetSeriesValue(area, 0, n, block));
    }
    for (int32_t n = 1; n <= SeriesEntryCount(categories); ++n) read.categories.push_back(Alpha(categories, n));
    for (int32_t n = 1; n <= SeriesEntryCount(names); ++n) read.names.push_back(Alpha(names, n));
    DisposeHandlePairList(area, &series);
    DisposeSeriesBlock(area, &categories);
    DisposeSeriesBlock(area, &names);
    return read;
}

class ChartTextData : public ::testing::Test {
protected:
    std::unique_ptr<ChartArea> area = NewArea();
};

} // namespace

TEST_F(ChartTextData, ATableGivesItsSeriesCategoriesAndNames) {
    for (const char* breakText : {"\r", "\r\n"}) {
        const std::string b = breakText;
        // The leading tab leaves the corner cell empty: the first row then names the two series,
        // and the first column the two categories. Column Q holds 0.5 and 6, so one real cell
        // makes the whole column real.
        const Read read = ReadText(area.get(), "\tP\tQ" + b + "r\t2\t0.5" + b + "s\t4\t6" + b);
        ASSERT_EQ(read.error, noErr) << (b.size() == 2 ? "CR LF" : "CR");
        EXPECT_EQ(read.kinds, (std::vector<int16_t>{kValueInteger, kValueReal}));
        EXPECT_EQ(read.values, (std::vector<std::vector<double>>{{2, 4}, {0.5, 6}}));
        EXPECT_EQ(read.categories, (std::vector<std::string>{"r", "s"})) << "a final break adds no row";
        EXPECT_EQ(read.names, (std::vector<std::string>{"P", "Q"}));
    }
}

// 70000 is past the 16-bit range and makes its column long, while 2147483648 is one past the
// largest 32-bit integer and makes it real. An empty cell leaves the kind to the others, and a
// column of empty cells counts as integer.
TEST_F(ChartTextData, ColumnsTakeTheWidestKindOfTheirCells) {
    const struct {
        const char* column;
        int16_t kind;
    } cases[] = {
        {"70000\r1", kValueLong},  {"1\r1.5", kValueReal}, {"1\r\r3", kValueInteger}, {"\r", kValueInteger},
        {"1/2/2003\r3/4/2005", kValueDate}, {"-32768\r32767", kValueInteger}, {"2147483648\r1", kValueReal},
    };
    for (const auto& c : cases) {
        std::string text = "\tA";
        std::string cell;
        std::string column = c.column;
        int row = 0;
        // Runs one step past the end so that the last cell is added too. A column of 1, nothing
        // and 3 becomes three rows under the heading A, labelled 1, 2 and 3, the second with an
        // empty cell.
        for (size_t i = 0; i <= column.size(); ++i) {
            if (i == column.size() || column[i] == '\r') {
                text += "\r" + std::to_string(++row) + "\t" + cell;
                cell.clear();
            } else {
                cell += column[i];
            }
        }
        const Read read = ReadText(area.get(), text);
        ASSERT_EQ(read.error, noErr) << c.column;
        EXPECT_EQ(read.kinds, std::vector<int16_t>{c.kind}) << c.column;
    }
    TextCellValue value;
    const uint8_t date[] = "3/4/2005";
    // The length is 8, without the closing zero. The date is kept as day, month, year, so the
    // text's 3/4/2005 gives 4, 3 and 2005.
    ASSERT_EQ(ParseTextCell(date, 8, &value), kValueDate);
    EXPECT_EQ(value.date[0], 4) << "month, day, year by default";
    EXPECT_EQ(value.date[1], 3);
    EXPECT_EQ(value.date[2], 2005);
}

// Shape and content are refused with different errors. A row shorter than the headings, headings
// without rows, an empty text or a single column is no table; a word or a date among plain numbers
// is a table that gives no values.
TEST_F(ChartTextData, TextsThatAreNoTableOrHoldWordsAmongNumbersAreRefused) {
    const struct {
        const char* text;
        OSErr error;
    } cases[] = {
        {"\tP\tQ\rr\t2\rs\t4\t6", kErrTextNotATable}, {"\tP\rr\tword\rs\t4", kErrTextNotNumbers},
        {"", kErrTextNotATable},                       {"\tP", kErrTextNotATable},
        {"a\rb", kErrTextNotATable},                  {"\tP\rr\t1/2/2003\rs\t4", kErrTextNotNumbers},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadText(area.get(), c.text).error, c.error) << c.text;
    int32_t columns = 0, rows = 0;
    const uint8_t grid[] = "a\tb\r\nc\td\r\n";
    // Ten bytes are passed, two rows of five: CR LF counts as one break, and the last break opens
    // no third row.
    EXPECT_TRUE(CheckTextGrid(grid, 10, &columns, &rows));
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 2);
}

TEST_F(ChartTextData, ChosenColumnsAreReadAsValueBlocks) {
    Handle text = TextHandle("\tA\tB\tC\rx\t1\t2.5\t7\ry\t3\t4\t8");
    // Columns count from 1 with the row labels as column 1, and 0 asks for nothing. So 4 and 2 ask
    // for C and A: blocks[0] gets 7 and 8, blocks[1] gets 1 and 3.
    const int16_t columns[3] = {4, 2, 0};
    // Not set here, so the check that blocks[2] is empty relies on the reader clearing a slot it
    // was not asked to fill.
    Handle blocks[3];
    int32_t count = 0;
    ASSERT_EQ(ChartDataFromTextColumns(area.get(), text, columns, blocks, &count), noErr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(GetSeriesValue(area.get(), 0, 2, blocks[0]), 8);
    EXPECT_EQ(GetSeriesValue(area.get(), 0, 1, blocks[1]), 1);
    EXPECT_FALSE(blocks[2]);
    for (Handle& block : blocks) DisposeSeriesBlock(area.get(), &block);
    // The table has four columns, the labels included, so 5 is one past the last.
    const int16_t wide[3] = {5, 0, 0};
    EXPECT_EQ(ChartDataFromTextColumns(area.get(), text, wide, blocks, &count), kErrTextNotATable);
    TbxDisposeHandle(text);

    // A table of one column: its values, or its words as categories; a
    // whole chart still needs two columns (the cases above).
    text = TextHandle("Units\r3\r70000\r");
    // The heading is not counted as a row, so the count is 2, and 70000 makes the column long.
    const int16_t only[3] = {1, 0, 0};
    ASSERT_EQ(ChartDataFromTextColumns(area.get(), text, only, blocks, &count), noErr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(SeriesBlockKind(blocks[0]), kValueLong);
    EXPECT_EQ(GetSeriesValue(area.get(), 0, 2, blocks[0]), 70000);
    for (Handle& block : blocks) DisposeSeriesBlock(area.get(), &block);
    EXPECT_EQ(TextColumnHeadings(text), (std::vector<std::string>{"Units"}));
    TbxDisposeHandle(text);
    text = TextHandle("Region\rNorth\rSouth");
    Handle words = 0;
    ASSERT_EQ(ChartColumnFromText(area.get(), text, 1, &words), noErr);
    EXPECT_EQ(SeriesBlockKind(words), kValueAlpha);
    uint8_t entry[256] = {0};
    ReadSeriesEntry(area.get(), 2, entry, words);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entry + 1), entry[0]), "South");
    DisposeSeriesBlock(area.get(), &words);
    EXPECT_EQ(ChartColumnFromText(area.get(), text, 2, &words), kErrTextNotATable);
    TbxDisposeHandle(text);
}

TEST_F(ChartTextData, AnyBytesAreReadAsATableOrRefused) {
    const std::vector<FuzzSeed> seeds = {
        {{'\t', 'P', '\t', 'Q', '\r', 'r', '\t', '2', '\t', '0', '.', '5', '\r', 's', '\t', '4', '\t', '6'}, {}},
        {{'\t', 'A', '\r', '\n', 'x', '\t', '1', '/', '2', '/', '3', '\r', '\n'}, {}},
        {{'a', '\t', '\t', '\t', '\r', '\t', '\t', '\t', '\r'}, {}},
    };
    // The campaign runs ChartTextDataFuzzInput, whose own checks do the testing. Both counts must
    // be above zero, or the inputs would have tried one path and left the other alone.
    const FuzzCounts counts = RunFuzzCampaign(&ChartTextDataFuzzInput, seeds, 30, 30, 0x1193);
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
}
