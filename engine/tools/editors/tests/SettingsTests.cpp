// The settings object: defaults, delimiters and its stored form.
#include "engine/tools/editors/tests/ImportExportFixture.h"

#include "engine/services/Alerts.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/util/resources/IndexedStrings.h"
#include "framework/foundation/HandleStream.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// Checks defaults, delimiters, the stored form and the column lists by writing settings to bytes
// and reading them into a second object. Stored and ReadBack are the two halves of that round
// trip; Distinct supplies values in which a swapped or skipped member shows, and ExpectSameMembers
// compares the result. The last test adds table contexts and a selection, which it frees itself.
class Settings : public ImportExportTest {
protected:
    // The settings' stored form, written in the given data order.
    std::string Stored(ImportExportSettings* settings, int16_t order = kLsbFirst) {
        std::string bytes;
        Run([&] {
            Handle h = 0;
            HandleStream stream(&h);
            stream.OpenForWriting();
            // The order has to be set before WriteSettings, since it decides how every multi-byte
            // value and the marker byte at offset 6 are written.
            stream.SetByteOrder(order, -3);
            settings->WriteSettings(&stream);
            // The stream is closed before the handle's size and bytes are taken, and the bytes are
            // copied out before the handle is disposed of.
            stream.CloseAfterWriting(true);
            bytes.assign(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
            TbxDisposeHandle(h);
        });
        return bytes;
    }
    // Loads stored bytes into the given settings and returns what ReadSettings answers. No byte
    // order is passed in: the reader has to find it from the bytes themselves. A false result does
    // not mean the settings are unchanged, as members read before a failure stay set.
    bool ReadBack(ImportExportSettings* settings, const std::string& bytes) {
        bool ok = false;
        Run([&] {
            MemoryStream stream(bytes.data(), int32_t(bytes.size()));
            stream.OpenForReading();
            AttachBareHandler(settings);
            ok = settings->ReadSettings(&stream);
        });
        return ok;
    }
    // A settings object whose members all differ from the defaults.
    ImportExportSettings* Distinct() {
        ImportExportSettings* s = NewSettings();
        s->table = 0;
        s->format = 3;
        // The two bytes differ, so a value written in the wrong order shows: least significant
        // first, 0x0102 is stored as 02 01.
        s->savedInputForm = 0x0102;
        s->formNumber = 0x0304;
        s->delimiterDisplay = 3;
        // The entries use one, two and three of their four bytes, which shows that the unused
        // zeros are stored too and that each entry keeps a fixed width.
        const uint8_t entries[6][4] = {{'a', 0, 0, 0}, {'b', 'c', 0, 0}, {'d', 0, 0, 0},
                                       {';', 0, 0, 0}, {'#', '#', '!', 0}, {'Z', 0, 0, 0}};
        uint8_t* targets[6] = {s->alphaPad, s->numberPad, s->datePad, s->fieldEnd, s->recordEnd, s->fileEnd};
        for (int i = 0; i < 6; ++i) std::memcpy(targets[i], entries[i], 4);
        // The pointers stand in stored order: flag i is expected at offset 39 + i, so the order
        // here and the byte test have to change together.
        uint8_t* flags[12] = {&s->reservedFlag1, &s->platform,     &s->conversion,  &s->useForm,
                              &s->reservedFlag2, &s->reservedFlag3, &s->allRecords, &s->advanced,
                              &s->createTable,   &s->titleLine,    &s->columnTitles, &s->lineNumbers};
        // Values 10 to 21 are all different, so two exchanged flags are noticed, and none is 0 or
        // 1, so a flag reduced to a truth value is noticed as well.
        for (int i = 0; i < 12; ++i) *flags[i] = uint8_t(10 + i);
        s->firstLine = 0x01020304;
        s->titleText.SetFromPascal(P("Title").data());
        s->arrays = 1;
        s->importMode = 2;
        s->newTableName.SetFromPascal(P("New").data());
        return s;
    }
    // Compares the pads and ends over all four bytes, zeros included, and the texts through
    // CompareString, where 0 means equal. A new stored member needs its own line here to be
    // covered by the round trip.
    static void ExpectSameMembers(ImportExportSettings* a, ImportExportSettings* b) {
        EXPECT_EQ(a->table, b->table);
        EXPECT_EQ(a->format, b->format);
        EXPECT_EQ(a->savedInputForm, b->savedInputForm);
        EXPECT_EQ(a->formNumber, b->formNumber);
        EXPECT_EQ(a->delimiterDisplay, b->delimiterDisplay);
        EXPECT_EQ(0, std::memcmp(a->alphaPad, b->alphaPad, 4));
        EXPECT_EQ(0, std::memcmp(a->numberPad, b->numberPad, 4));
        EXPECT_EQ(0, std::memcmp(a->recordEnd, b->recordEnd, 4));
        EXPECT_EQ(0, std::memcmp(a->fileEnd, b->fileEnd, 4));
        EXPECT_EQ(a->lineNumbers, b->lineNumbers);
        EXPECT_EQ(a->platform, b->platform);
        EXPECT_EQ(a->firstLine, b->firstLine);
        EXPECT_EQ(a->importMode, b->importMode);
        EXPECT_EQ(a->arrays, b->arrays);
        EXPECT_EQ(0, a->titleText.CompareString(&b->titleText, 1));
        EXPECT_EQ(0, a->newTableName.CompareString(&b->newTableName, 1));
    }
};

TEST_F(Settings, NewSettingsTakeTheDelimiterDefaultsOfTheirPlatformAndFormat) {
    ImportExportSettings* s = NewSettings();
    const uint8_t tab[4] = {9, 0, 0, 0}, crlf[4] = {13, 10, 0, 0}, none[4] = {0, 0, 0, 0};
    EXPECT_EQ(s->platform, 2);
    EXPECT_EQ(0, std::memcmp(s->fieldEnd, tab, 4));
    EXPECT_EQ(0, std::memcmp(s->recordEnd, crlf, 4)) << "Windows text ends records with CR LF";
    EXPECT_EQ(0, std::memcmp(s->fileEnd, none, 4));
    EXPECT_EQ(s->formNumber, 1);
    EXPECT_EQ(s->firstLine, 1);
    uint8_t name[256];
    s->newTableName.GetPascal(name, 255, kMacKind);
    EXPECT_EQ(FromP(name).substr(0, 5), "Table") << "item 15 of list 22 and the table count plus one";

    // ResetDelimiters works from the platform and format the settings hold when it is called, so
    // both are assigned first. Platform 1 gives a lone CR where platform 2 gave CR LF.
    Run([&] {
        s->platform = 1;
        s->format = kFixedWidthFormat;
        s->ResetDelimiters();
    });
    const uint8_t cr[4] = {13, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(s->fieldEnd, none, 4)) << "fixed width has no field end";
    EXPECT_EQ(0, std::memcmp(s->recordEnd, cr, 4));
}

// Walks the stored form from front to back. The part before the title has a fixed size: 4 version,
// 2 check, 1 marker, 2 table, 1 format, 2 + 2 forms, 1 display, 24 delimiters, 12 flags and 4
// first line make 55 bytes. A member inserted there moves every later offset and makes older
// stored settings unreadable in the same layout.
TEST_F(Settings, TheStoredFormFollowsTheOffsetTableByteForByte) {
    ImportExportSettings* s = Distinct();
    std::string bytes = Stored(s);
    ASSERT_GE(bytes.size(), 55u);
    auto at = [&](size_t i) { return uint8_t(bytes[i]); };
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x74\x06\x01\xF0", 4)) << "the version word, least significant first";
    // The length is given because the literal holds a zero, at which a plain C string would end.
    EXPECT_EQ(bytes.substr(4, 2), std::string("\x01\x00", 2)) << "the check word";
    EXPECT_EQ(at(6), 2) << "the marker of a little-endian stream";
    EXPECT_EQ(bytes.substr(7, 2), std::string("\x00\x00", 2));
    EXPECT_EQ(at(9), 3);
    EXPECT_EQ(bytes.substr(10, 2), "\x02\x01");
    EXPECT_EQ(bytes.substr(12, 2), "\x04\x03");
    EXPECT_EQ(at(14), 3);
    EXPECT_EQ(bytes.substr(15, 24), std::string("a\0\0\0bc\0\0d\0\0\0;\0\0\0##!\0Z\0\0\0", 24));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(at(39 + i), 10 + i) << "flag at " << 39 + i;
    EXPECT_EQ(bytes.substr(51, 4), "\x04\x03\x02\x01") << "the first line";
    // The title: count 5, kind 0 (Macintosh), the characters and a zero.
    EXPECT_EQ(bytes.substr(55, 14), std::string("\x05\0\0\0\0\0\0\0Title\0", 14));
    // The title takes 8 bytes of count and kind, 5 characters and a zero, 14 in all, so the next
    // member lies at 55 + 14 = 69.
    EXPECT_EQ(at(69), 1) << "arrays";
    EXPECT_EQ(bytes.substr(70, 2), std::string("\x02\x00", 2)) << "import mode";
    EXPECT_EQ(bytes.substr(72, 12), std::string("\x03\0\0\0\0\0\0\0New\0", 12));
    EXPECT_EQ(bytes.substr(84), std::string(4, '\0')) << "no document: an empty name; table 0: no column list";
}

TEST_F(Settings, BothByteOrdersReadBackToTheSameMembers) {
    ImportExportSettings* s = Distinct();
    s->table = 0;
    for (int16_t order : {kLsbFirst, kMsbFirst}) {
        std::string bytes = Stored(s, order);
        EXPECT_EQ(uint8_t(bytes[6]), order == kLsbFirst ? 2 : 1);
        ImportExportSettings* back = NewSettings();
        EXPECT_TRUE(ReadBack(back, bytes));
        ExpectSameMembers(s, back);
    }
}

TEST_F(Settings, AWrongCheckWordIsRefusedWithAlert14AndNothingRead) {
    ImportExportSettings* s = Distinct();
    std::string bytes = Stored(s);
    // The check word 1 is stored as 01 00, so changing byte 4 makes it 2 and leaves the rest of
    // the document intact.
    bytes[4] = 2;
    ImportExportSettings* back = NewSettings();
    int16_t table = back->table;
    uint8_t format = back->format;
    // An alert shown beforehand replaces any message left by earlier work, so the text found later
    // has to come from the refusal.
    Run([] { ShowAlert(P("").data()); });
    EXPECT_FALSE(ReadBack(back, bytes));
    EXPECT_EQ(back->format, format);
    EXPECT_EQ(back->table, table);
    std::string alert;
    uint8_t item[256];
    Run([&] {
        alert = FromP(LastAlertMessage());
        GetIndexedString(item, kImportExportAlertList, 5);
    });
    EXPECT_EQ(alert, FromP(item));
    // Without this, a missing list item and a missing alert would compare equal as two empty
    // texts.
    EXPECT_FALSE(alert.empty());
}

TEST_F(Settings, AStreamThatFailsPartWayIsNotReadAsGood) {
    ImportExportSettings* s = Distinct();
    std::string bytes = Stored(s);
    ImportExportSettings* back = NewSettings();
    // The title starts at 55, so 60 bytes end inside its count and kind, while the first line at
    // 51 to 54 is complete. ReadSettings therefore fails with earlier members already changed.
    EXPECT_FALSE(ReadBack(back, bytes.substr(0, 60)));
    EXPECT_EQ(back->firstLine, s->firstLine) << "what was read before the failure is kept";
}

TEST_F(Settings, ColumnListsStoreANameForVariablesOnlyAndImportListsGrow) {
    SetTestTables({{"Items", {{"Name", kFieldAlpha, 0, 0}, {"Price", kFieldReal, 0, 0}}}});
    ImportExportSettings* s = NewSettings();
    s->table = 1;
    Run([&] {
        // The handler is attached first because the field column made below is given it.
        AttachBareHandler(s);
        auto* field = new ColumnSource;
        field->Set(GetTableDefinition(1), 2, nullptr);
        s->exportColumns = new FieldColumn(field, s->handler);
    });
    AddExportColumn(s, 0, "vName", {});
    std::string bytes = Stored(s);
    // After the empty title, arrays, import mode, the new table's name and
    // the empty document name.
    size_t list = 55 + 4 + 1 + 2 + (8 + size_t(s->newTableName.GetLength()) + 1) + 4;
    // An empty text is stored as its 4-byte count alone, while one with characters takes 8 +
    // length + 1 bytes. That is why the offset adds 4 for the title and the document name but a
    // longer sum for the table name.
    std::string columns = bytes.substr(list);
    EXPECT_EQ(columns.substr(0, 2), std::string("\x02\x00", 2)) << "two items";
    EXPECT_EQ(columns.substr(2, 4), std::string("\x01\x00\x02\x00", 4)) << "a field: table and field, no name";
    EXPECT_EQ(uint8_t(columns[6]), kFieldReal);
    EXPECT_EQ(columns.substr(7, 2), std::string("\x10\x00", 2)) << "the column's width";
    // A field item takes 13 bytes: 4 for table and field, 1 type, 2 width and 6 more. After the
    // 2-byte count the second item thus starts at 2 + 13 = 15.
    EXPECT_EQ(columns.substr(15, 4), std::string(4, '\0')) << "a variable: 0, 0";
    EXPECT_EQ(columns.substr(19, 14), std::string("\x05\0\0\0\0\0\0\0vName\0", 14)) << "then its name";

    // Four stored columns into an import list of two: the two are kept and
    // two more appended.
    std::string four = std::string("\x04\x00", 2);
    // Each item is 23 bytes: 4 zeros for a variable, 10 for the name "v", type 1, width 5 in two
    // bytes and 6 zeros.
    for (int i = 0; i < 4; ++i) four += std::string("\0\0\0\0\x01\0\0\0\0\0\0\0v\0\x01\x05\0\0\0\0\0\0\0", 23);
    ImportExportSettings* target = NewSettings();
    ExportColumn* first = nullptr;
    ExportColumn* second = nullptr;
    Run([&] {
        first = target->AppendImportColumn(0, nullptr, 0, nullptr);
        second = target->AppendImportColumn(0, nullptr, 0, first);
        MemoryStream stream(four.data(), int32_t(four.size()));
        stream.OpenForReading();
        target->ReadImportColumns(&stream);
    });
    ASSERT_EQ(CountColumns(target->importColumns), 4);
    // The same objects stay at the front of the list, so pointers to columns made before the read
    // remain usable.
    EXPECT_EQ(target->importColumns, first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(ColumnAt(target->importColumns, 3)->valueType, 1);
    EXPECT_EQ(ColumnAt(target->importColumns, 3)->width, 5);
    SetTestTables({});
}

TEST_F(Settings, ImportColumnsLinkAfterTheGivenItemOrAtTheEnd) {
    ImportExportSettings* s = NewSettings();
    Run([&] {
        // The columns are made in the order a, c, b: without a given item c goes to the end, and
        // b, given a, is put between them, which leaves a, b, c.
        ExportColumn* a = s->AppendImportColumn(0, P("a").data(), 0, nullptr);
        ExportColumn* c = s->AppendImportColumn(0, P("c").data(), 0, nullptr);
        ExportColumn* b = s->AppendImportColumn(0, P("b").data(), 0, a);
        EXPECT_EQ(a->next, b);
        EXPECT_EQ(b->next, c);
    });
}

} // namespace

#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/TableContextFixture.h"

namespace {

TEST_F(Settings, AllRecordsRunsSelectEveryRecordAndGiveTheSelectionBack) {
    SetTestTables({{"Items", {{"Name", kFieldAlpha, 0, 0}}}});
    ImportExportSettings* s = NewSettings();
    int32_t during = 0, after = 0, first = 0;
    Run([&] {
        SetTestTableRecords(1, 10, 17000000);
        UseTestTableContexts();
        ResizeSelection(1, 3);
        // Selects records 2, 4 and 6, a choice that a selection of every record could not be
        // mistaken for.
        for (int32_t i = 0; i < 3; ++i) SetSelectedRecordNumber(i, 1, 2 * i + 2);
        // The flag has to be set before SetImportExportTable, which widens the selection from 3
        // records to 10 and keeps the old one for RestoreTableSelection.
        s->allRecords = 1;
        s->SetImportExportTable(1);
        during = GetTableContext(1)->count;
        s->RestoreTableSelection();
        after = GetTableContext(1)->count;
        // The count alone would also be 3 for three wrong records, so the first record number is
        // checked too.
        first = GetSelectedRecordNumber(0, 1);
        FreeTestTableContexts();
        ClearTestRecordCache();
    });
    EXPECT_EQ(during, 10) << "every record is selected for the run";
    EXPECT_EQ(after, 3) << "the kept selection comes back";
    EXPECT_EQ(first, 2);
    SetTestTables({});
}

} // namespace
