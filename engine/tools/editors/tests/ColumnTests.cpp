// Column items: value texts, captures from records, stores into arrays and
// assignments into fields.
#include "engine/tools/editors/tests/ImportExportFixture.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/util/text/NumberFormats.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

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
    c->displayFormat.SetFromPascal(P("Yes;No").data());
    EXPECT_EQ(Export(s, kDelimitedFormat, 2), "Yes\r\nNo\r\n");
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
    EXPECT_EQ(low, int32_t(int64_t(-9000000000) & 0xFFFFFFFF));
    TypedValue eight = Field(5);
    EXPECT_EQ(GetEightByteValue(&eight), 12);
}

TEST_F(Columns, EightByteColumnsWriteTheirDecimalTextAndFillEightByteFields) {
    ImportExportSettings* s = NewSettings();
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
    Run([&] { s->BuildExportColumnsFromFields(); });
    ASSERT_EQ(CountColumns(s->exportColumns), 7);
    Run([&] {
        TableContext state{};
        state.recordBuffer = buffer;
        for (ExportColumn* c = s->exportColumns; c; c = c->next) c->Capture(&state, 0);
    });
    std::string line = Export(s, kDelimitedFormat, 1);
    EXPECT_EQ(line, "Ann\t" + notes + "\tTrue\t01/02/90\t1234567890123\t0\t0\r\n");
}

TEST_F(Columns, TextsLongerThan255AreWrittenWholeByEveryTextWriter) {
    std::string text(300, 'q');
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
    EXPECT_TRUE(real->AcceptsFieldType(9));
    EXPECT_TRUE(real->AcceptsFieldType(25));
    EXPECT_FALSE(real->AcceptsFieldType(0));
    EXPECT_TRUE(alpha->AcceptsFieldType(2));
    EXPECT_TRUE(integer->AcceptsFieldType(9));
    EXPECT_FALSE(integer->AcceptsFieldType(1));
    real->displayFormat.SetFromPascal(P("###,##0.00").data());
    EXPECT_EQ(real->DecimalPlaces(), 2);
    real->displayFormat.SetFromPascal(P("###").data());
    EXPECT_EQ(real->DecimalPlaces(), 0);
    EXPECT_EQ(real->DefaultWidth(), 16);
    EXPECT_EQ(alpha->DefaultWidth(), 80);
}

} // namespace
