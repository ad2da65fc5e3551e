// DIF, SYLK, DBF and the native format: their documents pinned byte for
// byte, read back, and the documents of other programs.
#include "engine/tools/editors/tests/ImportExportFixture.h"

#include "engine/services/EngineResources.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/lang/text/NumberFormats.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/Collation.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <ctime>

namespace {

// Exports small sets of columns and compares the resulting bytes with literal documents, then
// feeds those bytes, or handwritten ones, back through the import side. An export test fills a
// settings object with AddExportColumn and calls Export, which returns the document as a string. A
// reading test passes a string to Open, which lets the format's handler read the header, and then
// calls ReadAll before looking at single values with ImportedText. Open has to come first, because
// the header decides which import columns exist and they need sources before records can be stored
// in them.
class DocumentFormats : public ImportExportTest {
protected:
    // Attaches the document and reads its header through the format's
    // own handler (chosen by its document type); import columns get
    // variable sources.
    ImportExportFormat* Open(ImportExportSettings* s, const std::string& bytes, uint32_t type) {
        int32_t size = AttachDocument(s, bytes);
        bool chosen = false;
        // The header is read only once a handler was chosen. The flag starts as false, so the
        // expectation after the run also fails if the choice never took place.
        Run([&] {
            chosen = CreateFormatHandler(s, size, type);
            if (chosen) s->handler->ReadHeader();
        });
        EXPECT_TRUE(chosen);
        // Reading the header is what makes the import columns, so their sources can only be
        // attached at this point, before the first record is read.
        GiveImportColumnsSources(s);
        return s->handler;
    }
    // Asks the engine for its own name and version as a Pascal string, so that the DIF and SYLK
    // headers expected below follow the engine.
    static std::string Name() {
        uint8_t name[256];
        EngineNameAndVersion(name);
        return FromP(name);
    }
};

TEST_F(DocumentFormats, DifDocumentsDeclareTheirShapeAndReadBack) {
    ImportExportSettings* s = NewSettings();
    AddExportColumn(s, 0, "Name", {TextOf("Ann"), TextOf("Bob"), TextOf("")});
    AddExportColumn(s, 1, "Price", {RealOf(1.5), RealOf(-2), RealOf(0)});
    std::string dif = Export(s, kDifFormat, 3);
    std::string name = Name();
    // Without this check a name shorter than five characters would make the unsigned subtraction
    // below wrap around, and substr would throw.
    ASSERT_GE(name.size(), 5u);
    EXPECT_EQ(name.substr(name.size() - 5), "6.7.4");
    // VECTORS carries the 2 columns and TUPLES the 3 records. Each record opens with -1,0 and BOT.
    // A text cell is 1,0 followed by the quoted string on its own line, and a number is 0 and the
    // value followed by V. The empty text of the third record still takes its cell, so the number
    // after it stays in column two.
    std::string expected = "TABLE\r\n0,1\r\n\"" + name + "\"\r\nVECTORS\r\n0,2\r\n\"\"\r\nTUPLES\r\n0,3\r\n\"\"\r\n"
                           "DATA\r\n0,0\r\n\"\"\r\n"
                           "-1,0\r\nBOT\r\n1,0\r\n\"Ann\"\r\n0,1.5\r\nV\r\n"
                           "-1,0\r\nBOT\r\n1,0\r\n\"Bob\"\r\n0,-2\r\nV\r\n"
                           "-1,0\r\nBOT\r\n1,0\r\n\"\"\r\n0,0\r\nV\r\n"
                           "-1,0\r\nEOD\r\n";
    EXPECT_EQ(dif, expected);

    ImportExportSettings* back = NewSettings();
    ImportExportFormat* h = Open(back, dif, kDifDocumentType);
    ASSERT_EQ(back->format, kDifFormat);
    ASSERT_EQ(CountColumns(back->importColumns), 2);
    // The header lines name no column types, so these come from the cells: indicator 1 gives a
    // text column and indicator 0 a numeric one.
    EXPECT_EQ(back->importColumns->valueType, 0) << "a string column is alpha";
    EXPECT_EQ(back->importColumns->next->valueType, 1) << "a numeric column is real";
    EXPECT_EQ(h->recordCount, 3);
    EXPECT_EQ(ReadAll(back), 3);
    // ImportedText takes the column and then the record, both counted from 0, so this is the first
    // column of the second record.
    EXPECT_EQ(ImportedText(back, 0, 1), "Bob");
    EXPECT_EQ(ImportedText(back, 1, 1), "-2");
    EXPECT_EQ(ImportedText(back, 0, 2), "");
}

TEST_F(DocumentFormats, DifCellsOfAnotherIndicatorStoreNothingAndShortDocumentsStop) {
    ImportExportSettings* s = NewSettings();
    std::string head = "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,2\r\n\"\"\r\nTUPLES\r\n0,1000000\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n"
                       "-1,0\r\nBOT\r\n1,0\r\n\"a\"\r\n0,1\r\nV\r\n";
    // The second record has a first cell with indicator 2, which is neither text nor number. Its
    // string line must still be consumed, or the 0,2 after it would be taken for the wrong cell.
    std::string document = head + "-1,0\r\nBOT\r\n2,0\r\n\"skipped\"\r\n0,2\r\nV\r\n-1,0\r\nEOD\r\n";
    ImportExportFormat* h = Open(s, document, kDifDocumentType);
    ASSERT_EQ(CountColumns(s->importColumns), 2);
    EXPECT_EQ(ReadAll(s), 2);
    EXPECT_EQ(ImportedText(s, 0, 1), "") << "indicator 2 leaves the column without a value";
    // The value after the skipped cell lands in its own column and does not slide into the empty
    // one.
    EXPECT_EQ(ImportedText(s, 1, 1), "2");
    EXPECT_EQ(h->recordCount, 2) << "the declared million tuples end at the data";
}

TEST_F(DocumentFormats, SylkRecordsAreCellLinesAndReadBack) {
    ImportExportSettings* s = NewSettings();
    AddExportColumn(s, 0, "Name", {TextOf("Ann"), TextOf("Bob")});
    AddExportColumn(s, 9, "Age", {LongOf(7), LongOf(-42)});
    AddExportColumn(s, 6, "Ok", {BooleanOf(true), BooleanOf(false)});
    std::string sylk = Export(s, kSylkFormat, 2);
    // Y appears only in the first cell of a row, and the later cells give X alone. Rows and
    // columns count from 1. Booleans go out as quoted words, while numbers stand without quotes.
    EXPECT_EQ(sylk, "ID;P" + Name() + "\r\n"
                    "C;Y1;X1;K\"Ann\"\r\nC;X2;K7\r\nC;X3;K\"True\"\r\n"
                    "C;Y2;X1;K\"Bob\"\r\nC;X2;K-42\r\nC;X3;K\"False\"\r\nE\r\n");

    ImportExportSettings* back = NewSettings();
    Open(back, sylk, kSylkDocumentType);
    ASSERT_EQ(CountColumns(back->importColumns), 3);
    // Age went out as kind 9 and comes back as kind 1, because an unquoted cell says only that it
    // holds a number.
    EXPECT_EQ(back->importColumns->next->valueType, 1) << "an unquoted value is a real column";
    EXPECT_EQ(ReadAll(back), 2);
    EXPECT_EQ(ImportedText(back, 0, 1), "Bob");
    EXPECT_EQ(ImportedText(back, 1, 1), "-42");

    // An empty column list writes the frame and no cell.
    ImportExportSettings* empty = NewSettings();
    // Two records are asked for, yet without columns no C line appears between the ID and E lines.
    EXPECT_EQ(Export(empty, kSylkFormat, 2), "ID;P" + Name() + "\r\nE\r\n");
}

TEST_F(DocumentFormats, SylkCellsSkipColumnsAndEndRecordsByRow) {
    ImportExportSettings* s = NewSettings();
    // The P, F, B and O lines ahead of the cells are not cell records and must not disturb the
    // reading. Row 1 is full, row 2 has no X2, and row 3 has only X2, so both a gap inside a row
    // and a row starting late are covered.
    std::string document = "ID;PWXL;N;E\r\nP;PGeneral\r\nF;P0;DG0G8;M255\r\nB;Y3;X3;D0 0 2 2\r\nO;L;D;V0;K47\r\n"
                           "C;Y1;X1;K\"a\"\r\nC;X2;K\"b\"\r\nC;X3;K\"c\"\r\n"
                           "C;Y2;X1;K\"d\"\r\nC;X3;K\"f\"\r\nC;Y3;X2;K\"h\"\r\nE\r\n";
    Open(s, document, kSylkDocumentType);
    ASSERT_EQ(CountColumns(s->importColumns), 3);
    EXPECT_EQ(ReadAll(s), 3);
    EXPECT_EQ(ImportedText(s, 2, 0), "c");
    EXPECT_EQ(ImportedText(s, 0, 1), "d");
    EXPECT_EQ(ImportedText(s, 1, 1), "") << "X3 after X1 skips column 2";
    EXPECT_EQ(ImportedText(s, 2, 1), "f");
    // Row 3 starts at X2, so its value belongs to the second column even though it is the first
    // cell of its row.
    EXPECT_EQ(ImportedText(s, 1, 2), "h");

    // Rows that go backwards are passed over, so every read moves on.
    ImportExportSettings* back = NewSettings();
    Open(back, "ID;P\r\nC;Y1;X1;K1\r\nC;Y5;X1;K5\r\nC;Y3;X1;K3\r\nE\r\n", kSylkDocumentType);
    // Y1 is followed by Y5, and the missing rows 2 to 4 count as records, which makes 5. The Y3
    // line after that lies behind the current row and adds nothing.
    EXPECT_EQ(ReadAll(back, 50), 5);
}

TEST_F(DocumentFormats, DbfDocumentsFollowTheHeaderAndRecordTables) {
    ImportExportSettings* s = NewSettings();
    ExportColumn* name = AddExportColumn(s, 0, "A long column title", {TextOf("Caf\x8E"), TextOf("Bob")});
    // The width becomes the length of the character field, so the four characters of the first
    // name are padded with eight spaces.
    name->width = 12;
    AddExportColumn(s, 4, "When", {DateOf(5, 3, 2024), DateOf(31, 12, 1999)});
    AddExportColumn(s, 6, "Ok", {BooleanOf(true), BooleanOf(false)});
    std::string dbf = Export(s, kDbfFormat, 2);
    // The header is 32 bytes, three descriptors of 32 and one closing byte, together 129. A record
    // is one flag byte plus 12, 8 and 1 bytes, together 22. One end byte follows the two records.
    ASSERT_EQ(dbf.size(), 129u + 2 * 22 + 1);
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    // The header carries the date of the export, so it is built from the clock: the year modulo
    // 100, and the month plus one because tm_mon counts from 0. Then come the record count, header
    // length and record length, low byte first. The explicit sizes keep the zero bytes, at which a
    // plain literal would end.
    std::string header = std::string("\x03", 1) + char((today.tm_year + 1900) % 100) + char(today.tm_mon + 1) +
                         char(today.tm_mday) + std::string("\x02\0\0\0\x81\0\x16\0", 8) + std::string(20, '\0');
    EXPECT_EQ(dbf.substr(0, 32), header) << "header length 129, record length 22";
    // A descriptor has the name in bytes 0 to 10, the type letter in byte 11, the width in byte 16
    // and the decimals in byte 17.
    EXPECT_EQ(dbf.substr(32, 32), std::string("A long col\0C\0\0\0\0\x0C\0", 18) + std::string(14, '\0'))
        << "a title of 19 characters: its first 10 and a zero byte";
    EXPECT_EQ(dbf.substr(64, 18), std::string("When\0\0\0\0\0\0\0D\0\0\0\0\x08\0", 18));
    EXPECT_EQ(dbf.substr(96, 18), std::string("Ok\0\0\0\0\0\0\0\0\0L\0\0\0\0\x01\0", 18));
    // The closing byte stands right after the last descriptor, at 32 + 3 * 32 = 128.
    EXPECT_EQ(uint8_t(dbf[128]), 0x0D);
    // The leading space marks a record that is not deleted. The date is written as year, month and
    // day, so 5 March 2024 gives 20240305.
    EXPECT_EQ(dbf.substr(129, 22), " Caf\xE9        20240305T") << "the Windows e acute, padded";
    EXPECT_EQ(dbf.substr(151, 22), " Bob         19991231F");
    EXPECT_EQ(uint8_t(dbf.back()), 0x1A);

    ImportExportSettings* back = NewSettings();
    Open(back, dbf, kDbfDocumentType);
    ASSERT_EQ(CountColumns(back->importColumns), 3);
    uint8_t title[256];
    back->importColumns->name.GetPascal(title, 255, kMacKind);
    EXPECT_EQ(FromP(title), "A long col");
    EXPECT_EQ(back->importColumns->next->valueType, 4);
    EXPECT_EQ(ReadAll(back), 2);
    // The accented letter is back in its Macintosh code, and the eight padding spaces are kept as
    // part of the value.
    EXPECT_EQ(ImportedText(back, 0, 0), "Caf\x8E        ");
}

// An alpha field's column is as wide as the field; a field without a length
// of its own (as an imported table's may be) gives 80, never a column of no
// width whose values would be written away.
TEST_F(DocumentFormats, DbfAlphaFieldColumnsAreTheFieldsLengthOr80) {
    SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}, {"Code", kFieldAlpha, 0, 0}}}});
    Run([] {
        const int16_t length = 20;
        // Both fields were declared with length 0. Writing 20 into the descriptor of field 2
        // leaves Name as the one without a length.
        std::memcpy(FieldDescriptorOf(GetTableDefinition(1), 2) + kFieldCreationValue, &length, 2);
    });
    ImportExportSettings* s = NewSettings();
    s->table = 1;
    Run([&] { s->BuildExportColumnsFromFields(); });
    ASSERT_EQ(CountColumns(s->exportColumns), 2);
    std::string dbf = Export(s, kDbfFormat, 0);
    // The header is 32 + 2 * 32 + 1 = 97 bytes even with no records, so the byte positions read
    // below exist.
    ASSERT_GE(dbf.size(), 97u);
    EXPECT_EQ(uint8_t(dbf[32 + 11]), 'C');
    EXPECT_EQ(uint8_t(dbf[32 + 16]), 80) << "no length of its own";
    EXPECT_EQ(uint8_t(dbf[64 + 16]), 20) << "the field's length";
    EXPECT_EQ(dbf.substr(10, 2), std::string("\x65\0", 2)) << "record length 1 + 80 + 20";
    // Takes the test's table away again, so that it does not stay in place for whatever runs next.
    SetTestTables({});
}

TEST_F(DocumentFormats, DbfReadingPassesOverDeletedRecordsAndTypesNumbers) {
    // Two numbers (one with decimals), a boolean; three records, the second
    // deleted.
    std::string header = std::string("\x03\x18\x01\x01\x03\0\0\0\x81\0\x0B\0", 12) + std::string(20, '\0');
    // Builds one 32-byte descriptor. Bytes that are not set stay zero, which also ends a name
    // shorter than its 11 bytes.
    auto field = [](const char* name, char type, int width, int decimals) {
        std::string d(32, '\0');
        std::memcpy(&d[0], name, std::strlen(name));
        d[11] = type;
        d[16] = char(width);
        d[17] = char(decimals);
        return d;
    };
    // Each record is 1 + 4 + 5 + 1 = 11 bytes, the 0x0B of the header. The asterisk marks the
    // second as deleted. In the third, -7 and -2.25 touch, so only the field widths can separate
    // them.
    std::string dbf = header + field("COUNT", 'N', 4, 0) + field("PRICE", 'N', 5, 2) + field("OK", 'L', 1, 0) + "\r" +
                      " 1234 1.50y" + "*9999 9.99T" + "   -7-2.25N" + "\x1A";
    ImportExportSettings* s = NewSettings();
    Open(s, dbf, kBinaryDocumentType);
    ASSERT_EQ(CountColumns(s->importColumns), 3);
    EXPECT_EQ(s->importColumns->valueType, 9) << "N without decimals: a long integer column";
    EXPECT_EQ(s->importColumns->next->valueType, 1) << "N with decimals: a real column";
    EXPECT_EQ(ReadAll(s), 2) << "the deleted record is passed over uncounted";
    std::string truth;
    // The word for true is asked of the engine, so the check does not depend on its wording.
    Run([&] {
        uint8_t word[256];
        BooleanToText(1, word);
        truth = FromP(word);
    });
    EXPECT_EQ(ImportedText(s, 2, 0), truth) << "'y' reads true";
    // Index 1 is the third record of the document, since the deleted one takes no place among the
    // values.
    EXPECT_EQ(ImportedText(s, 1, 1), "-2.25");
}

TEST_F(DocumentFormats, DbfWidthsStopAt254AndTheCountFollowsTheRecordsWritten) {
    ImportExportSettings* s = NewSettings();
    ExportColumn* wide = AddExportColumn(s, 2, "Notes", {TextOf("x")});
    wide->width = 300;
    std::string dbf = Export(s, kDbfFormat, 1);
    EXPECT_EQ(uint8_t(dbf[32 + 16]), 254);
    EXPECT_EQ(dbf.substr(10, 2), std::string("\xFF\0", 2)) << "1 + 254";
    // One descriptor makes the header 32 + 32 + 1 = 65 bytes, followed by one record of 255 and
    // the end byte.
    ASSERT_EQ(dbf.size(), 65u + 255 + 1);

    // A run that wrote fewer records than declared gives the true count.
    std::string bytes = Export(s, kDbfFormat, 5, 1);
    // Bytes 4 to 7 hold the record count, low byte first: 1 for the record written, not the 5
    // declared.
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x01\0\0\0", 4));
}

TEST_F(DocumentFormats, TheFilterTablesAreTheWesternPairingBothWays) {
    std::string toDbf, fromDbf;
    Run([&] {
        int16_t previous = TbxCurResFile();
        TbxUseResFile(EngineResourceFileRef());
        Handle a = TbxGet1Resource(0x43464C54, 431), b = TbxGet1Resource(0x43464C54, 432);
        // The current resource file is put back before the assertion, because a failing ASSERT
        // leaves the lambda at once.
        TbxUseResFile(previous);
        ASSERT_TRUE(a && b);
        toDbf.assign(reinterpret_cast<const char*>(TbxDeref(a)), size_t(TbxGetHandleSize(a)));
        fromDbf.assign(reinterpret_cast<const char*>(TbxDeref(b)), size_t(TbxGetHandleSize(b)));
    });
    // An ASSERT inside the lambda ends only the lambda, so the sizes are checked again here before
    // the loop indexes 256 entries of both strings.
    ASSERT_EQ(toDbf.size(), 256u);
    ASSERT_EQ(fromDbf.size(), 256u);
    EXPECT_EQ(0, std::memcmp(toDbf.data(), GetMacToAnsiTable(), 256));
    // Going out and back must return each of the 256 codes, which also means that no two codes
    // share a target in the first table.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(uint8_t(fromDbf[uint8_t(toDbf[i])]), i);
}

TEST_F(DocumentFormats, NativeDocumentsKeepEveryValueWhole) {
    ImportExportSettings* s = NewSettings();
    std::string text(5000, 't');
    // A different last character shows that the text arrives with its end, not merely with the
    // right length.
    text[4999] = 'z';
    std::string picture = std::string("PICT\0\x01\x02", 7) + std::string(50, '\x7F');
    std::string blob = std::string("\0\x01\x02\x03\xFF", 5);
    AddExportColumn(s, 2, "Text", {TextOf(text), TextOf("short")});
    AddExportColumn(s, 3, "Picture", {BlockOf(kPictureValue, picture), BlockOf(kPictureValue, "")});
    AddExportColumn(s, 30, "Blob", {BlockOf(kBlobValue, blob), BlockOf(kBlobValue, "b")});
    AddExportColumn(s, 25, "Wide", {EightByteOf(0x123456789ABCDEF0), EightByteOf(-1)});
    std::string native = Export(s, kNativeFormat, 2);
    // Byte 12 is the value order, 1 here, and the last two bytes are the column count 4, high byte
    // first.
    EXPECT_EQ(native.substr(0, 20), std::string("QZIE\xF0\x01\x06\x74\0\x01\0\x01\x01\0\0\0\0\x02\0\x04", 20))
        << "the column count after the columns equals their number";
    // The first column follows as a length byte, its name, and its kind 2 in two bytes.
    EXPECT_EQ(native.substr(20, 7), std::string("\x04Text\0\x02", 7));

    ImportExportSettings* back = NewSettings();
    Open(back, native, kNativeDocumentType);
    ASSERT_EQ(back->format, kNativeFormat);
    ASSERT_EQ(CountColumns(back->importColumns), 4);
    EXPECT_EQ(ColumnAt(back->importColumns, 3)->valueType, 25);
    EXPECT_EQ(ReadAll(back), 2);
    EXPECT_EQ(ImportedText(back, 0, 0), text);
    EXPECT_EQ(ImportedText(back, 0, 1), "short");
    Run([&] {
        TypedValue value;
        ColumnAt(back->importColumns, 1)->ElementAsValue(0, &value);
        int32_t size;
        Handle h;
        std::memcpy(&size, value.payload, 4);
        // The payload is raw bytes with the handle at offset 4, so it is copied out. The
        // comparison uses the handle's own size, which catches both lost and surplus bytes.
        std::memcpy(&h, value.payload + 4, 4);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))), picture);
        // The value is released before the same variable receives the next one.
        DisposeValue(&value);
        ColumnAt(back->importColumns, 2)->ElementAsValue(0, &value);
        EXPECT_EQ(value.type, kBlobValue);
        std::memcpy(&h, value.payload + 4, 4);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))), blob);
        DisposeValue(&value);
        ColumnAt(back->importColumns, 3)->ElementAsValue(0, &value);
        EXPECT_EQ(value.type, kEightByteValue);
        // This number needs more than the 53 significant bits of a double, so a detour through a
        // real would change its low digits.
        EXPECT_EQ(GetEightByteValue(&value), 0x123456789ABCDEF0);
        DisposeValue(&value);
    });

    // Written on a machine with the other value order (byte 12 is 0): the
    // values are swapped on reading.
    ImportExportSettings* other = NewSettings();
    AddExportColumn(other, 2, "T", {TextOf("abc")});
    std::string swapped = Export(other, kNativeFormat, 1);
    swapped[12] = 0;
    // The document ends with the two length bytes and abc, so the length starts five bytes before
    // the end. Swapping its bytes would turn 3 into 768 for a reader that ignored byte 12. The
    // characters are single bytes and stay as they are.
    size_t length = swapped.size() - 5; // the text's 16-bit length
    std::swap(swapped[length], swapped[length + 1]);
    ImportExportSettings* reader = NewSettings();
    Open(reader, swapped, kNativeDocumentType);
    EXPECT_EQ(ReadAll(reader), 1);
    EXPECT_EQ(ImportedText(reader, 0, 0), "abc");

    // Not native: the third header word differs.
    std::string wrong = native;
    wrong[11] = 2;
    ImportExportSettings* refused = NewSettings();
    int32_t size = AttachDocument(refused, wrong, "wrong");
    // Starts as true, so the refusal has to come from the call itself. Open is not used here
    // because it expects a handler to be chosen.
    bool chosen = true;
    Run([&] { chosen = CreateFormatHandler(refused, size, kNativeDocumentType); });
    EXPECT_FALSE(chosen);
}

} // namespace
