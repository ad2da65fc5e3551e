// Delimited and fixed-width text: the value readers, the header readers and
// the writers, byte for byte.
#include "engine/tools/editors/tests/ImportExportFixture.h"

#include "engine/services/Alerts.h"
#include "engine/util/resources/IndexedStrings.h"

#include <cstring>

namespace {

// Runs the text readers on documents given as literal bytes and compares the writers' output as
// whole strings. Reader builds a document with its delimiters and handler, and Next takes one
// value at a time from it; tests of whole records call ReadHeader first, give the resulting
// columns their sources and then read all records or single blocks.
class TextFormats : public ImportExportTest {
protected:
    // A delimited handler over the bytes with the given delimiters.
    ImportExportFormat* Reader(ImportExportSettings* s, const std::string& bytes, const std::string& field,
                               const std::string& record, uint8_t format = kDelimitedFormat) {
        int32_t size = AttachDocument(s, bytes);
        // Both entries are cleared first so that a short delimiter leaves no byte of the default
        // behind: "\t" over CR LF would otherwise keep the LF. An empty string leaves the entry
        // all zero, as fixed width needs. At most four bytes fit.
        std::memset(s->fieldEnd, 0, 4);
        std::memset(s->recordEnd, 0, 4);
        std::memcpy(s->fieldEnd, field.data(), field.size());
        std::memcpy(s->recordEnd, record.data(), record.size());
        ImportExportFormat* handler = nullptr;
        Run([&] {
            handler = NewFormatHandler(s, format, size);
            AttachFormatHandler(s, handler);
        });
        return handler;
    }
    // The outcome is 0 when a field end closed the value and 1 when a record end did. When ok is
    // false the document ended first, yet the text may still hold the characters read up to there.
    struct Value {
        std::string text;
        int32_t outcome;
        bool ok;
    };
    // Reads one value from the current position. The delimiters are taken from the settings at
    // each call, so a test may change them between two values. The maximum has to stay within the
    // 256-byte buffer.
    Value Next(ImportExportFormat* h, int32_t maximum = 255) {
        Value v{};
        Run([&] {
            uint8_t buffer[256];
            int32_t length = 0;
            v.ok = h->ReadDelimitedValue(buffer, &length, &v.outcome, maximum, h->settings->fieldEnd,
                                         h->settings->recordEnd);
            v.text.assign(reinterpret_cast<const char*>(buffer), size_t(length));
        });
        return v;
    }
};

TEST_F(TextFormats, DelimitedValuesEndAtTheirDelimiters) {
    ImportExportSettings* s = NewSettings();
    ImportExportFormat* h = Reader(s, "a\tb\r\nxyAB\r\r\nz", "\t", "\r\n");
    // The two reads happen in written order, so a gets the first value and b the second.
    Value a = Next(h), b = Next(h);
    EXPECT_EQ(a.text, "a");
    EXPECT_EQ(a.outcome, 0);
    EXPECT_EQ(b.text, "b");
    EXPECT_EQ(b.outcome, 1);
    EXPECT_EQ(h->InputPosition(), 5) << "the line feed is consumed";

    // A two-character record end after two other characters.
    std::memcpy(s->recordEnd, "AB\0\0", 4);
    Value xy = Next(h);
    EXPECT_EQ(xy.text, "xy");
    EXPECT_EQ(xy.outcome, 1);

    // CR, CR, LF still ends a CR LF record: the second CR starts the match
    // again.
    std::memcpy(s->recordEnd, "\r\n\0\0", 4);
    // The first CR begins a match that the second CR breaks, so it becomes the value's text; the
    // second CR and the LF then end the record.
    Value cr = Next(h);
    EXPECT_EQ(cr.outcome, 1);
    EXPECT_EQ(cr.text, "\r");
    Value z = Next(h);
    EXPECT_EQ(z.text, "z");
    EXPECT_FALSE(z.ok) << "the document ended";
}

TEST_F(TextFormats, RecordsReadIntoEveryColumnAndEmptyLinesCountOne) {
    ImportExportSettings* s = NewSettings();
    std::string document = "12\tword\t\r\n\r\nlast\r\n";
    ImportExportFormat* h = Reader(s, document, "\t", "\r\n");
    // ReadHeader makes one column for each value of the first record. That record is still data,
    // which is why ReadAll below counts it among its three.
    Run([&] { h->ReadHeader(); });
    ASSERT_EQ(CountColumns(s->importColumns), 3);
    EXPECT_EQ(ColumnAt(s->importColumns, 0)->valueType, 1) << "a number is a real column";
    EXPECT_EQ(ColumnAt(s->importColumns, 1)->valueType, 0);
    EXPECT_EQ(ColumnAt(s->importColumns, 2)->valueType, 0) << "the empty value makes an alpha column";
    // The sources can be given only after ReadHeader, because the import columns do not exist
    // before it.
    GiveImportColumnsSources(s);
    EXPECT_EQ(ReadAll(s), 3);
    EXPECT_EQ(ImportedText(s, 1, 0), "word");
    for (int c = 0; c < 3; ++c) EXPECT_EQ(ImportedText(s, c, 1), "") << "the empty line, column " << c;
    EXPECT_EQ(ImportedText(s, 0, 2), "last");
    EXPECT_EQ(ImportedText(s, 1, 2), "") << "columns after the record's end are empty";
    EXPECT_EQ(h->recordCount, 3);
}

TEST_F(TextFormats, ColumnTitlesNameTheColumnsAndFirstLineSkipsLines) {
    ImportExportSettings* s = NewSettings();
    s->columnTitles = 1;
    s->firstLine = 3;
    ImportExportFormat* h = Reader(s, "skipped\r\nName\tPrice\r\nAnn\t1.5\r\n", "\t", "\r\n");
    Run([&] { h->ReadHeader(); });
    ASSERT_EQ(CountColumns(s->importColumns), 2);
    uint8_t name[256];
    ColumnAt(s->importColumns, 1)->name.GetPascal(name, 255, kMacKind);
    EXPECT_EQ(FromP(name), "Price");
    // The type comes from the data line's 1.5, as the title "Price" is no number.
    EXPECT_EQ(ColumnAt(s->importColumns, 1)->valueType, 1);
    GiveImportColumnsSources(s);
    EXPECT_EQ(ReadAll(s), 1);
    EXPECT_EQ(ImportedText(s, 0, 0), "Ann");
}

TEST_F(TextFormats, ADocumentWithoutRecordEndIsRefusedAtItsHeader) {
    ImportExportSettings* s = NewSettings();
    // The tab would end a first value, but with no CR LF anywhere the first record never closes.
    // The header is refused as a whole, and no column is left from the part that could be read.
    ImportExportFormat* h = Reader(s, "no record end here\tat all", "\t", "\r\n");
    int32_t result = 0;
    Run([&] {
        ShowAlert(P("").data());
        result = h->ReadHeader();
    });
    EXPECT_NE(result, 0);
    EXPECT_EQ(CountColumns(s->importColumns), 0);
    std::string alert, item;
    Run([&] {
        alert = FromP(LastAlertMessage());
        uint8_t text[256];
        GetIndexedString(text, kImportExportAlertList, 6);
        item = FromP(text);
    });
    EXPECT_EQ(alert, item);
}

TEST_F(TextFormats, LongValuesImportWholeAsOneText) {
    ImportExportSettings* s = NewSettings();
    std::string long300(300, 'x');
    // The value is longer than the 255 characters of a Pascal string. Its first and last
    // characters differ from the rest, so a lost or repeated piece at either end shows.
    long300[0] = 'a';
    long300[299] = 'z';
    ImportExportFormat* h = Reader(s, "short\t" + long300 + "\tend\r\n", "\t", "\r\n");
    Run([&] { h->ReadHeader(); });
    ASSERT_EQ(CountColumns(s->importColumns), 3);
    GiveImportColumnsSources(s);
    EXPECT_EQ(ReadAll(s), 1);
    EXPECT_EQ(ImportedText(s, 1, 0), long300);
    EXPECT_EQ(ImportedText(s, 2, 0), "end") << "the value after it is read as it comes";
}

TEST_F(TextFormats, WindowsTextConvertsCharactersBothWays) {
    ImportExportSettings* s = NewSettings();
    s->platform = 2;
    ImportExportFormat* h = Reader(s, "caf\xE9\r\n", "\t", "\r\n");
    EXPECT_EQ(Next(h).text, "caf\x8E") << "Windows 0xE9 is the Macintosh e acute";

    ImportExportSettings* out = NewSettings();
    out->platform = 2;
    // The tab is this export's field end: written as it stands, it would split the value into two
    // columns when read again.
    AddExportColumn(out, 0, "Name", {TextOf("caf\x8E\tx")});
    EXPECT_EQ(Export(out, kDelimitedFormat, 1), "caf\xE9 x\r\n") << "a field end inside a value becomes a space";
    // Changing the platform alone affects the characters only. The record end stays CR LF because
    // ResetDelimiters is not called.
    out->platform = 1;
    EXPECT_EQ(Export(out, kDelimitedFormat, 1), "caf\x8E x\r\n");
}

TEST_F(TextFormats, TheDelimitedWriterWritesTitlesLineNumbersAndTheFileEnd) {
    ImportExportSettings* s = NewSettings();
    s->columnTitles = 1;
    s->lineNumbers = 1;
    s->titleLine = 1;
    s->titleText.SetFromPascal(P("People").data());
    std::memcpy(s->fileEnd, "END", 3);
    AddExportColumn(s, 0, "Name", {TextOf("Ann"), TextOf("Bob")});
    AddExportColumn(s, 9, "Age", {LongOf(-7), LongOf(42)});
    // The line numbers count records, not lines of the document, so the first row is 1 although
    // two lines precede it. The file end follows the last record end directly and gets none of its
    // own.
    EXPECT_EQ(Export(s, kDelimitedFormat, 2), "People\r\nLine\tName\tAge\r\n1\tAnn\t-7\r\n2\tBob\t42\r\nEND");
}

TEST_F(TextFormats, FixedWidthTitlesKeepTheirPaddingAsWidth) {
    ImportExportSettings* s = NewSettings();
    s->columnTitles = 1;
    // With no field end, widths come from the padding: "Name" and 6 spaces make 10, "Age" and 3
    // spaces make 6.
    ImportExportFormat* h = Reader(s, "Name      Age   \r\nAnn       42    \r\nBob       7     \r\n", "", "\r\n",
                                   kFixedWidthFormat);
    Run([&] { h->ReadHeader(); });
    ASSERT_EQ(CountColumns(s->importColumns), 2);
    EXPECT_EQ(ColumnAt(s->importColumns, 0)->width, 10);
    EXPECT_EQ(ColumnAt(s->importColumns, 1)->width, 6);
    uint8_t name[256];
    s->importColumns->name.GetPascal(name, 255, kMacKind);
    EXPECT_EQ(FromP(name), "Name      ") << "named with its padding";
    EXPECT_EQ(ColumnAt(s->importColumns, 1)->valueType, 1);
    GiveImportColumnsSources(s);
    EXPECT_EQ(ReadAll(s), 2);
    // Values keep their padding to the full column width; nothing is trimmed on import.
    EXPECT_EQ(ImportedText(s, 0, 1), "Bob       ");
    EXPECT_EQ(ImportedText(s, 1, 1), "7     ");

    // Single pads between words do not end a column.
    ImportExportSettings* words = NewSettings();
    ImportExportFormat* w = Reader(words, "a b c d\r\n", "", "\r\n", kFixedWidthFormat);
    Run([&] { w->ReadHeader(); });
    EXPECT_EQ(CountColumns(words->importColumns), 1);
}

TEST_F(TextFormats, TheFixedWidthWriterPadsByType) {
    ImportExportSettings* s = NewSettings();
    s->format = kFixedWidthFormat;
    // The reset follows the format change so that the field end is cleared and columns meet
    // without a separator. The pads are set after it, since they are this test's own choice.
    Run([&] { s->ResetDelimiters(); });
    s->columnTitles = 1;
    s->lineNumbers = 1;
    s->numberPad[0] = '0';
    s->datePad[0] = '*';
    std::vector<TypedValue> names, counts, truths;
    // Seven rows make the last line number 7, and its name is too long for the width of 6, so
    // cutting and padding are seen in one line.
    for (int i = 0; i < 7; ++i) {
        names.push_back(TextOf(i == 6 ? "A name too long" : "Ann"));
        counts.push_back(LongOf(i));
        truths.push_back(BooleanOf(i % 2));
    }
    ExportColumn* name = AddExportColumn(s, 0, "Name", names);
    name->width = 6;
    ExportColumn* count = AddExportColumn(s, 9, "N", counts);
    count->width = 3;
    ExportColumn* truth = AddExportColumn(s, 6, "B", truths);
    truth->width = 6;
    std::string out = Export(s, kFixedWidthFormat, 7);
    // Reads as 00000007 for the line number, "A name" cut to 6, 006 for the count of width 3, and
    // *False for 6 % 2 = 0, filled on the left with the date pad to width 6.
    std::string line7 = "00000007A name006*False\r\n";
    // The titles are filled with spaces on the right whatever pad their column's values use: 8 + 6
    // + 3 + 6 characters and CR LF make 25.
    EXPECT_EQ(out.substr(0, 25), "Line    Name  N  B     \r\n");
    EXPECT_EQ(out.substr(out.size() - line7.size()), line7) << "line 7: seven number pads and the digit";
}

} // namespace

namespace {

TEST_F(TextFormats, BlocksLoadTwoHundredRecordsAndTheLastOneHoldsTheRest) {
    ImportExportSettings* s = NewSettings();
    std::string document;
    for (int i = 0; i < 450; ++i) document += std::to_string(i) + "\tname" + std::to_string(i) + "\r\n";
    ImportExportFormat* h = Reader(s, document, "\t", "\r\n");
    Run([&] { h->ReadHeader(); });
    GiveImportColumnsSources(s);
    int32_t result = 0;
    Run([&] {
        // ReadHeader has already moved through the document, so reading goes back to the start
        // before the first block is loaded.
        h->Rewind();
        h->idle = 0;
        h->Prepare();
        EXPECT_EQ(h->BlockSize(), 200) << "no texts, pictures or BLOBs";
        EXPECT_EQ(h->LoadBlock(0, 1), 0);
        EXPECT_EQ(h->blockStart, 0);
        EXPECT_EQ(h->LoadBlock(199, 1), 0) << "a record inside the block loads nothing";
        // The position is still just past the first block, which shows that asking for record 199
        // read nothing further.
        EXPECT_EQ(h->currentRecord, 200);
        EXPECT_EQ(h->LoadBlock(200, 1), 0);
        // The 450 records fall into blocks at 0, 200 and 400. The last load returns the end code
        // although it has filled 50 records, so callers must not take that code for an empty
        // block.
        result = h->LoadBlock(400, 1);
    });
    EXPECT_EQ(result, kEndOfDocument);
    EXPECT_EQ(h->recordCount, 450) << "the count is exact at the end";
    EXPECT_EQ(s->importColumns->ArrayCount(), 50) << "the last block holds the rest";
    EXPECT_EQ(ImportedText(s, 1, 49), "name449");

    // Positioning: back to record 3, one step back from there.
    Run([&] {
        EXPECT_EQ(h->SeekRecord(3), 0);
        EXPECT_EQ(h->currentRecord, 3);
        // A block start beyond any record here keeps the loaded block from passing for the one
        // that holds the wanted record.
        h->blockStart = 0x7FFFFFFF;
        h->StepBack();
        EXPECT_EQ(h->currentRecord, 2);
    });
}

// A block's texts are stored into the blocks the previous block's texts
// held: longer, shorter and empty texts after one another, and the first
// block read again after the last.
TEST_F(TextFormats, TextsOfEachBlockAreTheirOwnWhateverTheBlockBeforeHeld) {
    ImportExportSettings* s = NewSettings();
    // Every ninth text from record 4 on is empty; the others have 1 to 61 characters. Record 0 is
    // one "a", record 1 is 38 times "b", and record 200, which takes record 0's place in the
    // second block, is 20 times "s".
    auto text = [](int i) { return i % 9 == 4 ? std::string() : std::string(size_t(1 + i * 37 % 61), char('a' + i % 26)); };
    std::string document;
    for (int i = 0; i < 450; ++i) document += std::to_string(i) + "\t" + text(i) + "\r\n";
    ImportExportFormat* h = Reader(s, document, "\t", "\r\n");
    Run([&] { h->ReadHeader(); });
    GiveImportColumnsSources(s);
    // Element e of the loaded block has to be record first + e. The columns hold one block at a
    // time, so each check must run before the next load.
    auto expectBlock = [&](int32_t first, int32_t count) {
        ASSERT_EQ(s->importColumns->next->ArrayCount(), count);
        for (int32_t e = 0; e < count; ++e) ASSERT_EQ(ImportedText(s, 1, e), text(first + e)) << "record " << first + e;
    };
    Run([&] {
        h->Rewind();
        h->idle = 0;
        h->Prepare();
        h->LoadBlock(0, 1);
        // The second block is loaded straight over the first, so a text that kept a tail or length
        // from the earlier one would differ from what the lambda gives.
        h->LoadBlock(200, 1);
    });
    expectBlock(200, 200);
    Run([&] { h->LoadBlock(400, 1); });
    expectBlock(400, 50);
    Run([&] {
        h->blockStart = 0x7FFFFFFF;
        // Going back from the 50 records of the last block to a full one checks that elements 50
        // to 199 get their texts again.
        h->LoadBlock(0, 1);
    });
    expectBlock(0, 200);
}

} // namespace
