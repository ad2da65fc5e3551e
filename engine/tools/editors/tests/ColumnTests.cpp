// Column items: value texts, captures from records, stores into arrays and
// assignments into fields.
#include "engine/tools/editors/tests/ImportExportFixture.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/lang/text/NumberFormats.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// Gives the tests one table, People, with an empty record buffer to fill and read. Fields are
// numbered from 1 in the order listed, so Name is 1, Notes 2, Ok 3, Born 4, Wide 5, Count 6 and
// Price 7; the tests use these bare numbers.
class Columns : public ImportExportTest {
protected:
    void SetUp() override {
        ImportExportTest::SetUp();
        SetTestTables({{"People",
                        {{"Name", kFieldAlpha, 0, 0},
                         {"Notes", kFieldText, 0, 0},
                         {"Ok", kFieldBoolean, 0, 0},
                         {"Born", kFieldDate, 0, 0},
                         {"Wide", kFieldEightByte, 0, 0},
                         {"Count", kFieldLong, 0, 0},
                         {"Price", kFieldReal, 0, 0}}}});
        definition = GetTableDefinition(1);
        LayOutTestDefinition(definition);
        Run([&] { NewRecordBuffer(definition, &buffer, 0); });
    }
    void TearDown() override {
        // The buffer goes first, because freeing it takes the table definition, which
        // SetTestTables clears at the end.
        Run([&] { FreeRecordBuffer(definition, buffer); });
        ImportExportTest::TearDown();
        SetTestTables({});
    }
    // An import column whose source is field f of the table.
    ExportColumn* ImportInto(ImportExportSettings* s, int16_t f) {
        ExportColumn* c = nullptr;
        Run([&] {
            c = s->AppendImportColumn(0, nullptr, 0, nullptr);
            ColumnSource source;
            source.Set(definition, f, nullptr);
            c->SetSource(&source, false);
        });
        return c;
    }
    // Reads the value back from the record buffer, so the tests see what an assignment really left
    // in the field and not what the column holds.
    TypedValue Field(int16_t f) {
        TypedValue v;
        Run([&] { GetFieldValue(definition, buffer, f, &v); });
        return v;
    }
    Handle definition = 0;
    Handle buffer = 0;
};

TEST_F(Columns, BooleanFormatsGiveTheirWordsAndTheFalseWordForFalse) {
    ImportExportSettings* s = NewSettings();
    ExportColumn* c = AddExportColumn(s, 6, "Ok", {BooleanOf(true), BooleanOf(false)});
    // The word before the semicolon stands for true and the one after it for false.
    c->displayFormat.SetFromPascal(P("Yes;No").data());
    EXPECT_EQ(Export(s, kDelimitedFormat, 2), "Yes\r\nNo\r\n");
    // Without a display format the words come from the string list, so the same column and values
    // give other texts.
    c->displayFormat.SetEmpty(false);
    EXPECT_EQ(Export(s, kDelimitedFormat, 2), "True\r\nFalse\r\n") << "items 7 and 8 of list 50";
}

TEST_F(Columns, ImportsIntoFieldsConvertByTheFieldsType) {
    ImportExportSettings* s = NewSettings();
    ExportColumn* name = ImportInto(s, 1);
    ExportColumn* wide = ImportInto(s, 5);
    ExportColumn* count = ImportInto(s, 6);
    ExportColumn* none = nullptr;
    std::string hundred(100, 'n');
    Run([&] {
        none = s->AppendImportColumn(0, nullptr, 0, nullptr);
        name->StoreText(P(hundred).data(), 0, false);
        wide->StoreText(P("-9000000000").data(), 0, false);
        count->StoreText(P("12").data(), 0, false);
        none->StoreText(P("ignored").data(), 0, false);
        EXPECT_EQ(none->array.type, kUndefinedValue) << "a column without source stores nothing";
        // These three go to fields of the column's own kind. The two crossed assignments further
        // down then overwrite fields 6 and 5, so the checks at the end see the crossed results for
        // both and the straight one only for Name.
        name->AssignElementToField(definition, buffer, 1, 0);
        wide->AssignElementToField(definition, buffer, 5, 0);
        count->AssignElementToField(definition, buffer, 6, 0);
        // An eight-byte value into a long field keeps its low 32 bits; a
        // long into an eight-byte field is widened.
        wide->AssignElementToField(definition, buffer, 6, 0);
        count->AssignElementToField(definition, buffer, 5, 0);
    });
    TypedValue alpha = Field(1);
    EXPECT_EQ(ValueText(alpha), std::string(80, 'n')) << "an alpha field keeps the first 80 characters";
    TypedValue longValue = Field(6);
    int32_t low;
    std::memcpy(&low, longValue.payload, 4);
    // Worked out, -9000000000 has the low bits 3884901888, which read as a signed 32-bit number is
    // -410065408.
    EXPECT_EQ(low, int32_t(int64_t(-9000000000) & 0xFFFFFFFF));
    TypedValue eight = Field(5);
    EXPECT_EQ(GetEightByteValue(&eight), 12);
}

TEST_F(Columns, EightByteColumnsWriteTheirDecimalTextAndFillEightByteFields) {
    ImportExportSettings* s = NewSettings();
    // INT64_MAX shows whether all digits survive: a double can't hold 9223372036854775807 exactly,
    // so a detour through floating point would change the text or the value read back.
    AddExportColumn(s, 25, "Wide", {EightByteOf(-9000000000123), EightByteOf(INT64_MAX)});
    EXPECT_EQ(Export(s, kDelimitedFormat, 2), "-9000000000123\r\n9223372036854775807\r\n");
    ExportColumn* wide = ImportInto(s, 5);
    Run([&] {
        wide->StoreText(P("9223372036854775807").data(), 0, false);
        wide->AssignElementToField(definition, buffer, 5, 0);
    });
    TypedValue eight = Field(5);
    EXPECT_EQ(GetEightByteValue(&eight), INT64_MAX);
}

TEST_F(Columns, FieldColumnsCaptureTheCurrentRecord) {
    // 400 characters are more than a Pascal text can hold, so this field tests the long text route
    // from the record through the column to the document.
    std::string notes(400, 'x');
    Run([&] {
        TypedValue v = AlphaValue("Ann");
        SetFieldValue(definition, buffer, 1, &v);
        TypedValue ok = WordValue(kFieldBoolean, 1);
        SetFieldValue(definition, buffer, 3, &ok);
        TypedValue born = DateValue(2, 1, 1990);
        SetFieldValue(definition, buffer, 4, &born);
        TypedValue wide = EightByteValue(1234567890123);
        SetFieldValue(definition, buffer, 5, &wide);
        TypedValue text = DataValue(kFieldText, notes);
        SetFieldValue(definition, buffer, 2, &text);
    });
    ImportExportSettings* s = NewSettings();
    s->table = 1;
    // All seven fields become columns, in field order. The line expected below follows that order
    // and not the order in which the values were set.
    Run([&] { s->BuildExportColumnsFromFields(); });
    ASSERT_EQ(CountColumns(s->exportColumns), 7);
    Run([&] {
        TableContext state{};
        state.recordBuffer = buffer;
        // Capture copies nothing into the document itself: it fills element 0 of each column from
        // the record buffer in the context, and Export then writes that one element.
        for (ExportColumn* c = s->exportColumns; c; c = c->next) c->Capture(&state, 0);
    });
    std::string line = Export(s, kDelimitedFormat, 1);
    // Count and Price were not set, so the new buffer's values for them are written as 0.
    EXPECT_EQ(line, "Ann\t" + notes + "\tTrue\t01/02/90\t1234567890123\t0\t0\r\n");
}

TEST_F(Columns, TextsLongerThan255AreWrittenWholeByEveryTextWriter) {
    std::string text(300, 'q');
    // The different last character marks the end of the text, so the search fails if a writer
    // drops even the final character. Fixed width is not among the formats because it cuts a value
    // to its column's width.
    text[299] = 'Z';
    for (uint8_t format : {kDelimitedFormat, kDifFormat, kSylkFormat, kNativeFormat}) {
        ImportExportSettings* s = NewSettings();
        AddExportColumn(s, 2, "Notes", {TextOf(text)});
        std::string document = Export(s, format, 1);
        EXPECT_NE(document.find(text), std::string::npos) << "format " << int(format);
    }
}

TEST_F(Columns, TypesAcceptedAndDecimalPlaces) {
    ImportExportSettings* s = NewSettings();
    ExportColumn* real = AddExportColumn(s, 1, "Price", {});
    ExportColumn* alpha = AddExportColumn(s, 0, "Name", {});
    ExportColumn* integer = AddExportColumn(s, 8, "Small", {});
    // The bare numbers are value types. A real column takes the types 9 and 25 but not alpha, type
    // 0; the column of type 8 takes 9 but refuses the real type, 1.
    EXPECT_TRUE(real->AcceptsFieldType(9));
    EXPECT_TRUE(real->AcceptsFieldType(25));
    EXPECT_FALSE(real->AcceptsFieldType(0));
    EXPECT_TRUE(alpha->AcceptsFieldType(2));
    EXPECT_TRUE(integer->AcceptsFieldType(9));
    EXPECT_FALSE(integer->AcceptsFieldType(1));
    // Decimal places are counted from the display format: two digits after the point give 2, and a
    // format without a point gives 0.
    real->displayFormat.SetFromPascal(P("###,##0.00").data());
    EXPECT_EQ(real->DecimalPlaces(), 2);
    real->displayFormat.SetFromPascal(P("###").data());
    EXPECT_EQ(real->DecimalPlaces(), 0);
    EXPECT_EQ(real->DefaultWidth(), 16);
    EXPECT_EQ(alpha->DefaultWidth(), 80);
}

} // namespace

#include "engine/db/tests/TableContextFixture.h"
#include "engine/forms/model/FormLayouts.h"
#include "engine/util/resources/ResourceManager.h"

#include <filesystem>

namespace {

// Columns from the table's input or output form: its field objects and its
// enterable (and, for exports, non-enterable) variables, in object order.
TEST_F(Columns, FormsGiveTheirFieldsAndVariablesAsColumns) {
    std::string path = *folder / "forms.RSR";
    Handle list = 0;
    Handle saved = 0;
    int16_t file = 0;
    Run([&] {
        InitResourceManager();
        file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
        ASSERT_GT(file, 0);
        FormLayout layout;
        layout.SetContext(definition);
        layout.MakePages(1);
        layout.SetCurrentPage(1);
        auto* field = new FieldFormObject(&layout);
        // Field 7 is Price, which is why the first export column is later expected to be of the
        // real type.
        field->fieldNumber = 7;
        auto* entered = new VariableFormObject(&layout);
        entered->SetVariableName(P("vEntered").data());
        // An activeKind of 0 makes the variable enterable and 1, set on the next one, does not.
        // Exports take both, while imports skip the second.
        entered->activeKind = 0;
        auto* shown = new VariableFormObject(&layout);
        shown->SetVariableName(P("vShown").data());
        shown->activeKind = 1;
        // Each object is inserted behind the one before it, which fixes the order field, vEntered,
        // vShown that the column checks rely on.
        layout.InsertObject(field, nullptr);
        layout.InsertObject(entered, field);
        layout.InsertObject(shown, entered);
        Handle form = TbxNewHandle(0);
        ASSERT_TRUE(layout.StoreForm(form));
        // The resource number 500 has to match the id put into the form list below, as that entry
        // is what ties the table to this form.
        AddResource(form, MakeFourCharCode("FOQZ"), 500);
        UpdateResourceFile(file);
        // The table's form list: one form, the input and the output form.
        list = TbxNewHandleClear(kFormListHeaderSize + kFormListEntrySize);
        int16_t header[3] = {1, 1, 1};
        std::memcpy(TbxDeref(list), header, 6);
        int16_t id = 500;
        std::memcpy(TbxDeref(list) + kFormListHeaderSize + kFormListIdOffset, &id, 2);
        // The definition's own handle is saved before the test's list takes its place, so that it
        // can be put back at the end.
        std::memcpy(&saved, TbxDeref(definition) + kDefinitionTFQZHandle, 4);
        std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &list, 4);
        UseTestTableContexts();
        GetTableContext(1)->inputFormNumber = 1;
        GetTableContext(1)->outputFormNumber = 1;
    });
    ImportExportSettings* exporting = NewSettings();
    exporting->table = 1;
    Run([&] { exporting->BuildExportColumnsFromForm(); });
    EXPECT_EQ(exporting->useForm, 1);
    ASSERT_EQ(CountColumns(exporting->exportColumns), 3);
    Handle fieldTable = 0;
    int16_t fieldNumber = 0;
    uint8_t name[256];
    exporting->exportColumns->GetSource(&fieldTable, &fieldNumber, name);
    EXPECT_EQ(fieldTable, definition);
    EXPECT_EQ(fieldNumber, 7);
    EXPECT_EQ(exporting->exportColumns->valueType, kFieldReal);
    // ColumnAt counts from zero: 0 is the field, 1 is vEntered and 2 is vShown.
    ColumnAt(exporting->exportColumns, 2)->GetSource(&fieldTable, &fieldNumber, name);
    EXPECT_EQ(FromP(name), "vShown");

    ImportExportSettings* importing = NewSettings();
    importing->table = 1;
    Run([&] {
        ExportColumn* last = nullptr;
        // Three empty columns are made for a form with only two importable objects, so the last
        // one shows what happens to a column with nothing to receive.
        for (int i = 0; i < 3; ++i) last = importing->AppendImportColumn(0, nullptr, 0, last);
        importing->AssignImportSourcesFromForm();
    });
    ColumnAt(importing->importColumns, 1)->GetSource(&fieldTable, &fieldNumber, name);
    EXPECT_EQ(FromP(name), "vEntered");
    EXPECT_EQ(ColumnAt(importing->importColumns, 2)->source, nullptr) << "a non-enterable variable is not imported";
    Run([&] {
        FreeTestTableContexts();
        // The saved handle goes back before the list is disposed of, so the definition doesn't
        // point at a freed handle when TearDown uses it.
        std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &saved, 4);
        TbxDisposeHandle(list);
        ResetResourceManager();
    });
    std::filesystem::remove(path);
}

} // namespace

namespace {

// Exports and imports treat the unsupported fields differently. Exports leave them out, so four
// fields give two columns and When moves up to index 1. Imports match columns to fields by
// position, so Photo and Data keep their places and When stays at index 3, as field 4.
TEST_F(ImportExportTest, PicturesSubtablesAndBlobsAreLeftOutOfFieldColumns) {
    SetTestTables({{"Mixed",
                    {{"Name", kFieldAlpha, 0, 0},
                     {"Photo", kFieldPicture, 0, 0},
                     {"Data", kFieldBlob, 0, 0},
                     {"When", kFieldDate, 0, 0}}}});
    ImportExportSettings* s = NewSettings();
    s->table = 1;
    Run([&] {
        s->BuildExportColumnsFromFields();
        ExportColumn* last = nullptr;
        // Five columns for four fields, so that the last one lies beyond the table's fields.
        for (int i = 0; i < 5; ++i) last = s->AppendImportColumn(0, nullptr, 0, last);
        s->FillImportSourcesFromFields();
    });
    ASSERT_EQ(CountColumns(s->exportColumns), 2);
    EXPECT_EQ(ColumnAt(s->exportColumns, 1)->valueType, kFieldDate);
    // Starts at -1, a value that neither check expects, so a GetSource call that wrote nothing
    // would be noticed.
    int16_t field = -1;
    ColumnAt(s->importColumns, 3)->GetSource(nullptr, &field, nullptr);
    EXPECT_EQ(field, 4);
    ColumnAt(s->importColumns, 1)->GetSource(nullptr, &field, nullptr);
    EXPECT_EQ(field, 0) << "a picture field gives its column an empty source";
    EXPECT_EQ(ColumnAt(s->importColumns, 4)->source, nullptr) << "columns beyond the fields keep their source";
    SetTestTables({});
}

} // namespace
