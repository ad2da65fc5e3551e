// Our documents read back the same values and rewrite the same bytes; the
// fuzz target of the readers runs over our writers' documents, their size
// and count fields set to the limits, their truncations and mutations.
#include "engine/tools/editors/tests/ImportExportFixture.h"

#include "engine/core/Errors.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/HandleStream.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

int FuzzImportDocument(const uint8_t* data, size_t size);

namespace {

class ImportDocumentFuzz : public ImportExportTest {
protected:
    // A small table of every kind of value.
    void Fill(ImportExportSettings* s, bool wide) {
        AddExportColumn(s, 0, "Name", {TextOf("Caf\x8E"), TextOf(wide ? std::string(300, 'w') : "Bob")})->width = 12;
        AddExportColumn(s, 1, "Price", {RealOf(12.25), RealOf(-0.5)});
        AddExportColumn(s, 9, "Count", {LongOf(-5), LongOf(1200)});
        AddExportColumn(s, 4, "When", {DateOf(5, 3, 2024), DateOf(31, 12, 1999)});
        AddExportColumn(s, 6, "Ok", {BooleanOf(true), BooleanOf(false)});
    }
    std::string Document(uint8_t format, bool titles = false) {
        ImportExportSettings* s = NewSettings();
        s->columnTitles = titles ? 1 : 0;
        if (format == kFixedWidthFormat) {
            s->format = format;
            Run([&] { s->ResetDelimiters(); });
        }
        Fill(s, false);
        return Export(s, format, 2);
    }
    // Reads the document with the format's reader and writes what it read
    // with the same format: the bytes written.
    std::string Rewrite(const std::string& document, uint8_t format, bool titles) {
        ImportExportSettings* in = NewSettings();
        in->columnTitles = titles ? 1 : 0;
        // A short fixed-width document is read as such when asked for (as
        // the editor asks); its probe alone would take it for delimited text.
        if (format == kFixedWidthFormat) in->format = format;
        int32_t size = AttachDocument(in, document, "ours" + std::to_string(format));
        bool chosen = false;
        Run([&] {
            chosen = CreateFormatHandler(in, size, DocumentTypeOfFormat(format));
            if (chosen) in->handler->ReadHeader();
        });
        EXPECT_TRUE(chosen);
        if (!chosen) return "";
        EXPECT_EQ(in->format, format);
        GiveImportColumnsSources(in);
        int32_t records = ReadAll(in);
        ImportExportSettings* out = NewSettings();
        out->columnTitles = in->columnTitles;
        out->format = format;
        std::memcpy(out->fieldEnd, in->fieldEnd, 4);
        std::memcpy(out->recordEnd, in->recordEnd, 4);
        Run([&] {
            ExportColumn** at = &out->exportColumns;
            for (ExportColumn* c = in->importColumns; c; c = c->next) {
                auto* source = new ColumnSource;
                uint8_t name[256];
                c->name.GetPascal(name, 255, kMacKind);
                source->Set(0, 0, name);
                auto* column = new VariableColumn(source, nullptr);
                // The line formats keep their numbers; every other value is
                // the text that was read.
                bool keepType = format == kDbfFormat || format == kNativeFormat;
                column->valueType = keepType || c->valueType == 1 ? c->valueType : uint8_t(0);
                column->width = c->width;
                column->SetArrayFromValue(&c->array);
                *at = column;
                at = &column->next;
            }
        });
        return Export(out, format, records);
    }
};

TEST_F(ImportDocumentFuzz, OurDocumentsReadBackTheSameAndRewriteTheSameBytes) {
    struct Case {
        uint8_t format;
        bool titles;
    } cases[] = {{kDelimitedFormat, false}, {kFixedWidthFormat, true}, {kDifFormat, false},
                 {kSylkFormat, false},      {kDbfFormat, false},       {kNativeFormat, false}};
    for (const Case& c : cases) {
        std::string document = Document(c.format, c.titles);
        std::string again = Rewrite(document, c.format, c.titles);
        EXPECT_EQ(again, document) << "format " << int(c.format);
    }
}

TEST_F(ImportDocumentFuzz, TheReadersHoldTheirInvariantsOverSeedsAtTheLimits) {
    std::vector<FuzzSeed> seeds;
    auto add = [&](const std::string& bytes, std::vector<size_t> fields) {
        FuzzSeed seed;
        seed.bytes.assign(bytes.begin(), bytes.end());
        seed.sizeFields = std::move(fields);
        seeds.push_back(seed);
    };
    // The DBF header's count, header and record lengths, a field's width;
    // the native count, column count and first record's length.
    std::string dbf = Document(kDbfFormat);
    add(dbf, {4, 8, 10, 32 + 16});
    std::string native = Document(kNativeFormat);
    size_t firstRecord = native.find("\x04" "Ok") + 3 + 2;
    add(native, {14, 18, firstRecord});
    // The numbers of the line formats: DIF vectors and tuples, SYLK rows and
    // columns, at the limits as texts too.
    std::string dif = Document(kDifFormat);
    add(dif, {dif.find("0,5") + 2, dif.find("0,2\r") + 2});
    std::string limits = dif;
    limits.replace(limits.find("0,5"), 3, "0,32767");
    limits.replace(limits.find("0,2\r"), 3, "0,2147483647");
    add(limits, {});
    std::string sylk = Document(kSylkFormat);
    add(sylk, {sylk.find("Y1") + 1, sylk.find("X2") + 1});
    std::string rows = sylk;
    rows.replace(rows.find("Y2"), 2, "Y2147483647");
    add(rows, {});
    add(Document(kDelimitedFormat), {});
    add(Document(kFixedWidthFormat, true), {});
    // A settings stream: the title's character count, the table number (its
    // column list follows) and the column count.
    ImportExportSettings* s = NewSettings();
    s->table = 1;
    s->titleText.SetFromPascal(P("T").data());
    AddExportColumn(s, 0, "v", {});
    std::string stream;
    Run([&] {
        Handle h = 0;
        HandleStream out(&h);
        out.OpenForWriting();
        s->WriteSettings(&out);
        out.CloseAfterWriting(true);
        stream.assign(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
        TbxDisposeHandle(h);
    });
    size_t columns = stream.size() - (2 + 4 + 4 + 4 + 2 + 1 + 2 + 4 + 2);
    add(stream, {55, 7, columns});

    uint8_t messages = gErrors.ErrorMessagesOn;
    gErrors.ErrorMessagesOn = 0;
    MakeTestProcessCurrent(1);
    for (const FuzzSeed& seed : seeds) EXPECT_EQ(FuzzImportDocument(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FuzzImportDocument, seeds, 30, 200, 0x58310093);
    gErrors.ErrorMessagesOn = messages;
    EXPECT_GT(counts.accepted, 0);
}

// DBF documents whose headers lie, read through the header and then record
// by record to their end, as an import reads them: a record count far past
// the records there are, a record length past the file's end, and 40,000
// field descriptors over records that hold fewer bytes than those fields
// (the first 2046, as many as a header's length can describe, become
// columns). Each reads the records it holds and no more, and passes the
// fuzz target's checks.
TEST_F(ImportDocumentFuzz, TheDbfRecordReaderStopsWhereLyingHeadersEnd) {
    auto putShort = [](std::string& d, size_t at, int32_t v) {
        d[at] = char(v & 0xFF);
        d[at + 1] = char((v >> 8) & 0xFF);
    };
    auto putLong = [&](std::string& d, size_t at, int32_t v) {
        putShort(d, at, v & 0xFFFF);
        putShort(d, at + 2, int32_t(uint32_t(v) >> 16));
    };
    const std::string ours = Document(kDbfFormat); // two records
    std::string counted = ours;
    putLong(counted, 4, 1000000);
    std::string longRecords = ours;
    putShort(longRecords, 10, 30000);
    // 40,000 one-byte text fields; the header says 32767 bytes a record and
    // a header length the descriptors run past; two records of that length.
    std::string many = std::string("\x03\x18\x01\x01", 4) + std::string(28, '\0');
    putLong(many, 4, 2);
    putShort(many, 8, 0x7FFF);
    putShort(many, 10, 0x7FFF);
    for (int f = 0; f < 40000; ++f) {
        std::string field(32, '\0');
        field[0] = 'F';
        field[11] = 'C';
        field[16] = 1;
        many += field;
    }
    many += '\r';
    many += ' ' + std::string(0x7FFE, 'a') + ' ' + std::string(0x7FFE, 'b') + '\x1A';
    const struct {
        const char* name;
        const std::string& bytes;
        int32_t records;
        int columns;
    } cases[] = {{"a lying record count", counted, 2, 5},
                 {"a record length past the file", longRecords, 1, 5},
                 {"40,000 field descriptors", many, -1, 2046}};
    uint8_t messages = gErrors.ErrorMessagesOn;
    gErrors.ErrorMessagesOn = 0;
    MakeTestProcessCurrent(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FuzzImportDocument(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), 1);
        ImportExportSettings* in = NewSettings();
        int32_t size = AttachDocument(in, c.bytes, "lying.dbf");
        bool chosen = false;
        Run([&] {
            chosen = CreateFormatHandler(in, size, kDbfDocumentType);
            if (chosen) in->handler->ReadHeader();
        });
        ASSERT_TRUE(chosen);
        EXPECT_EQ(CountColumns(in->importColumns), c.columns);
        GiveImportColumnsSources(in);
        const int32_t read = ReadAll(in, 1000);
        if (c.records >= 0) {
            EXPECT_EQ(read, c.records);
        }
        // No more records than the bytes after the descriptors could hold.
        EXPECT_LE(read, 2);
    }
    gErrors.ErrorMessagesOn = messages;
}

} // namespace
