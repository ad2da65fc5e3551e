// The host bridge's database requests and the field stream reaching the
// engine through it, against the engine double's small database.
#include "EngineDouble.h"

#include "framework/foundation/DateValue.h"
#include "framework/foundation/EngineValues.h"
#include "framework/foundation/FieldStream.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/MenuItems.h"
#include "framework/graphics/Pictures.h"
#include "framework/graphics/ResourceMenu.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Text(StringObject* s) {
    char buffer[512];
    s->GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

// Gives the engine double one table whose fields cover the types the bridge handles, plus one of
// type 31 that it does not. Field numbers are positions in this list counted from 1, while the
// tests index the double's own vectors from 0, so field 8 is fields[7].
class BridgeDatabase : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        EngineField date{"Due", kFieldDate};
        date.date[0] = 31;
        date.date[1] = 12;
        date.date[2] = 2004;
        engine.AddTable("Invoices",
                        {{"Number", kFieldAlpha, "INV-7"},
                         {"Total", kFieldReal, "", 99.5},
                         {"Notes", kFieldText, "paid in full"},
                         {"Scan", kFieldPicture, std::string("PICTDATA\0\0\0\0\0\0", 14)},
                         date,
                         {"Paid", kFieldBoolean, "", 0, 0, 1},
                         {"Lines", kFieldInteger, "", 0, 0, -3},
                         {"Customer", kFieldLong, "", 0, 70000},
                         {"At", kFieldTime, "", 0, 3600},
                         {"Attachment", kFieldBlob, std::string("\x01\x02\x00\x03", 4)},
                         {"Odd", 31}});
        // Three selected records make 1 to 3 the valid positions in the selection tests.
        engine.tables[0].selected = 3;
    }
};

// A field menu as lines: a table's title, then "  field value" lines.
std::vector<std::string> FieldMenuLines(ResourceMenu* menu) {
    std::vector<std::string> lines;
    for (MenuItem* item : menu->items) {
        UnicodeString255 text;
        item->GetText(&text);
        lines.push_back(Text(&text));
        auto* fields = static_cast<ResourceMenu*>(item->GetSubmenu(nullptr));
        EXPECT_TRUE(fields && Text(fields->GetTitle()) == Text(&text)) << "the submenu is titled as its table";
        // The EXPECT above only records a failure and goes on, so a missing submenu has to be
        // skipped here before its items are used.
        if (!fields) continue;
        for (MenuItem* field : fields->items) {
            field->GetText(&text);
            char value[16];
            // An item's value packs the table number in the high 16 bits and the field number in
            // the low 16, so 00010002 is field 2 of table 1.
            std::snprintf(value, sizeof value, "%08X", uint32_t(static_cast<FieldMenuItem*>(field)->value));
            lines.push_back("  " + Text(&text) + " " + value);
        }
    }
    return lines;
}

TEST_F(BridgeDatabase, AFieldMenuListsEachTableWithTheFieldsNotExcluded) {
    engine.AddTable("Memo", {{"Body", kFieldText}});
    engine.AddTable("People", {{"Name", kFieldAlpha}, {"Photo", kFieldPicture}, {"Age", kFieldInteger}});
    UnicodeString255 title("Fields");
    // Text, picture and BLOB fields out: their codes plus 1.
    UnicodeString255 excluded;
    const char16_t codes[] = {char16_t(kFieldText + 1), char16_t(kFieldPicture + 1), char16_t(kFieldBlob + 1)};
    // The excluded types travel as characters of a string, so the length is passed explicitly.
    SetStringFromChars(&excluded, codes, 3, kUnicodeKind);
    std::unique_ptr<ResourceMenu> menu(bridge->BuildFieldMenu(nullptr, &title, &excluded, false));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Text(menu->GetTitle()), "Fields");
    std::vector<std::string> expected = {"Invoices",         "  Number 00010001", "  Total 00010002",
                                         "  Due 00010005",   "  Paid 00010006",   "  Lines 00010007",
                                         "  Customer 00010008", "  At 00010009",  "  Odd 0001000B",
                                         "People",           "  Name 00030001",   "  Age 00030003"};
    // Leaving fields or tables out does not renumber the rest: Customer keeps number 8 after Notes
    // and Scan are dropped, and People keeps table number 3 although Memo is gone.
    EXPECT_EQ(FieldMenuLines(menu.get()), expected) << "Memo keeps no field, so it has no item";
    EXPECT_EQ(engine.Last(kSelFieldInfo).in.long4, 0);

    // In the alternate numbering the numbers are the alternate ones.
    engine.alternateTables = {{1, 3}};
    // A null exclusion string leaves nothing out, so Photo comes back as field 2.
    menu.reset(bridge->BuildFieldMenu(nullptr, &title, nullptr, true));
    ASSERT_NE(menu, nullptr);
    expected = {"People", "  Name 00010001", "  Photo 00010002", "  Age 00010003"};
    EXPECT_EQ(FieldMenuLines(menu.get()), expected);
    EXPECT_EQ(engine.Last(kSelFieldInfo).in.long4, kAlternateNumbering);

    // Every field excluded: no menu at all.
    const char16_t all[] = {1, 2, 3, 4, 5, 7, 9, 10, 12, 31, 32};
    SetStringFromChars(&excluded, all, 11, kUnicodeKind);
    engine.alternateTables.clear();
    EXPECT_EQ(bridge->BuildFieldMenu(nullptr, &title, &excluded, false), nullptr);
}

TEST_F(BridgeDatabase, FieldReferenceNameJoinsTableAndFieldNames) {
    // The old content shows that the name is replaced and not appended to.
    UnicodeString255 name("stale");
    bridge->GetFieldReferenceName(&name, 1, 2, false);
    EXPECT_EQ(Text(&name), "[Invoices]Total");
    bridge->GetFieldReferenceName(&name, 5, 2, false);
    EXPECT_EQ(Text(&name), "");
    // Fills the name again, so that the empty result after the next call can only come from the
    // missing field.
    bridge->GetFieldReferenceName(&name, 1, 2, false);
    bridge->GetFieldReferenceName(&name, 1, 40, false);
    EXPECT_EQ(Text(&name), "") << "a missing field";
}

// The last argument of these calls becomes long4 of the request: 0 for the real numbering and
// kAlternateNumbering for the other.
TEST_F(BridgeDatabase, StructureRequestsCarryTheNumberingSwitch) {
    engine.alternateTables = {{1, 1}};
    EXPECT_EQ(bridge->CountTables(false), 1);
    EXPECT_EQ(engine.Last(kSelCountTables).in.long4, 0);
    EXPECT_EQ(bridge->CountTables(true), 1);
    EXPECT_EQ(engine.Last(kSelCountTables).in.long4, kAlternateNumbering);
    EXPECT_EQ(bridge->CountFields(1, true), 11);
    EXPECT_EQ(bridge->GetFieldType(1, 3, false), kFieldText);
    EXPECT_EQ(bridge->GetFieldAttribute(1, 3, false), 77);
    // Table 2 does not exist, and the failure is reported as type -1.
    EXPECT_EQ(bridge->GetFieldType(2, 1, false), -1);
    UnicodeString255 name;
    bridge->GetFieldName(&name, 1, 8, false);
    EXPECT_EQ(Text(&name), "Customer");
}

// The bridge counts positions from 1 and the engine from 0, so going to record 3 sends 2, and the
// position read back is 3 again. With nothing selected the position is 0, which is no valid
// position.
TEST_F(BridgeDatabase, SelectedRecordPositionIsOneBased) {
    EXPECT_EQ(bridge->GetSelectedRecordPosition(1), 1);
    EXPECT_EQ(bridge->GoToSelectedRecord(1, 3, 1, 0), 0);
    const EngineCallbackBlock& in = engine.Last(kSelGoToSelectedRecord).in;
    EXPECT_EQ(in.recordArg, 2);
    EXPECT_EQ(in.flagA, 1);
    EXPECT_EQ(in.flagB, 0);
    EXPECT_EQ(bridge->GetSelectedRecordPosition(1), 3);
    EXPECT_EQ(bridge->CountSelectedRecords(1), 3);
    engine.tables[0].selected = 0;
    EXPECT_EQ(bridge->GetSelectedRecordPosition(1), 0) << "the request fails";
}

// With three records selected, 0 and -1 lie before the first and 4 after the last. All are
// refused, and the engine's position stays where it was.
TEST_F(BridgeDatabase, GoingOutsideTheSelectionLeaves4002) {
    for (int32_t position : {0, 4, -1})
        EXPECT_EQ(bridge->GoToSelectedRecord(1, position, 0, 0), kEngineOutOfSelection) << position;
    EXPECT_EQ(engine.tables[0].position, 0);
}

TEST_F(BridgeDatabase, NumberingTranslationsLeaveNumbersWithoutAnAlternateNumbering) {
    int16_t table = 1, field = 2;
    // Without an alternate numbering the call still answers true and leaves both numbers alone. It
    // costs a single request, and no translation is sent after it.
    EXPECT_TRUE(bridge->MapTableField(&table, &field));
    EXPECT_EQ(table, 1);
    EXPECT_EQ(field, 2);
    EXPECT_EQ(engine.Sent(), (std::vector<int16_t>{-301}));

    // Alternate 4 now stands for real table 1. MapTableField therefore turns 1 into 4, and
    // MapTableToReal turns it back.
    engine.alternateTables = {{4, 1}};
    EXPECT_TRUE(bridge->MapTableField(&table, &field));
    EXPECT_EQ(table, 4);
    EXPECT_EQ(engine.Last(kSelRealFieldToAlternate).in.result, 0) << "cleared before the request";
    EXPECT_TRUE(bridge->MapTableToReal(&table));
    EXPECT_EQ(table, 1);
    table = 2;
    EXPECT_FALSE(bridge->MapTableToAlternate(&table));
    EXPECT_EQ(table, 2) << "unchanged when the engine has no number for it";
    table = 4;
    // Unlike MapTableField, this goes from the alternate number to the real one: 4 becomes 1.
    EXPECT_TRUE(bridge->MapTableNumber(&table, &field));
    EXPECT_EQ(table, 1);
}

// The table number passed in selects the request. With a known table the engine is asked for one
// of its fields and supplies just the field number; with table 0 it is asked for both. The two
// handlers answer with different fields, 2 and 5, so the results show which request was sent.
TEST_F(BridgeDatabase, ChooseFieldAsksForTheFieldsOfAKnownTable) {
    engine.On(kSelChooseTableField, [](EngineCallbackBlock& b) { b.fieldNumber = 2; });
    engine.On(kSelChooseField, [](EngineCallbackBlock& b) {
        b.tableNumber = 1;
        b.fieldNumber = 5;
    });
    int16_t table = 1, field = 0;
    bridge->ChooseField(40, 50, &table, &field, false);
    EXPECT_EQ(table, 1);
    EXPECT_EQ(field, 2);
    EXPECT_EQ(engine.Last(kSelChooseTableField).in.long1.Get(), 40);
    EXPECT_EQ(engine.Last(kSelChooseTableField).in.long2.Get(), 50);
    table = 0;
    bridge->ChooseField(40, 50, &table, &field, false);
    // A count of one proves that the earlier call with a known table did not use this request.
    EXPECT_EQ(engine.Count(kSelChooseField), 1);
    EXPECT_EQ(field, 5);
}

// Copying and cutting send the same request and differ only in flagA, 1 for a copy and 0 for a
// cut. The result code the engine sets for using a selection is passed on unchanged.
TEST_F(BridgeDatabase, NamedSelectionsCarryTheirNameAndCopyFlag) {
    engine.On(kSelStoreNamedSelection, [](EngineCallbackBlock&) {});
    engine.On(kSelUseNamedSelection, [](EngineCallbackBlock& b) { b.result = -9977; });
    UnicodeString255 name("Open invoices");
    EXPECT_EQ(bridge->CopyNamedSelection(1, &name), 0);
    EXPECT_EQ(engine.Last(kSelStoreNamedSelection).in.flagA, 1);
    EXPECT_EQ(GetPascal(engine.Last(kSelStoreNamedSelection).in.text), "Open invoices");
    bridge->CutNamedSelection(1, &name);
    EXPECT_EQ(engine.Last(kSelStoreNamedSelection).in.flagA, 0);
    EXPECT_EQ(bridge->UseNamedSelection(&name), -9977);
}

TEST_F(BridgeDatabase, TheEnginesPictureIsThePictWithSixZeroBytesAfterIt) {
    Rect frame{0, 0, 8, 9};
    PictPicture picture(TbxOpenPicture(&frame), true);
    TbxClosePicture();
    Handle enginePicture = bridge->MakeEnginePicture(&picture, false);
    ASSERT_NE(enginePicture, 0u);
    // These are raw addresses inside the handles' memory. The layout is copied into a string below
    // before enginePicture is disposed of, because bytes dangles from then on.
    const uint8_t* bytes = TbxDeref(enginePicture);
    const uint8_t* pict = TbxDeref(picture.GetHandle());
    int32_t size = picture.GetDataSize();
    ASSERT_EQ(TbxGetHandleSize(enginePicture), size + 6);
    EXPECT_EQ(std::memcmp(bytes, pict, size_t(size)), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + size, 6), std::string(6, '\0'));
    // A field holding that layout reads back as the same PICT.
    std::string layout(reinterpret_cast<const char*>(bytes), size_t(size) + 6);
    engine.AddTable("Scans", {{"Scan", kFieldPicture, layout}});
    // The returned handle belongs to the caller and is separate from the picture's own, which is
    // still compared below.
    TbxDisposeHandle(enginePicture);
    std::unique_ptr<DataObject> value(bridge->CreateValueForField(2, 1, false));
    ASSERT_NE(value, nullptr);
    auto* read = static_cast<Picture*>(value.get());
    ASSERT_EQ(read->GetDataSize(), size);
    EXPECT_EQ(std::memcmp(TbxDeref(read->GetHandle()), TbxDeref(picture.GetHandle()), size_t(size)), 0);
    // An empty picture and a picture that is not a PICT both give a null handle, so callers have
    // to check the result.
    PictPicture empty;
    EXPECT_EQ(bridge->MakeEnginePicture(&empty, false), 0u);
    PlaceholderPicture other;
    EXPECT_EQ(bridge->MakeEnginePicture(&other, false), 0u);
}

// Code 0 marks the fields for which no value may be created. Texts are compared only where the
// table gives one; date, boolean, time and BLOB values are read through their own accessors after
// the loop.
TEST_F(BridgeDatabase, ValuesOfEveryFieldType) {
    struct Case {
        int16_t field;
        int32_t code; // 0: no value
        std::string text;
    } cases[] = {
        {1, kStringType, "INV-7"},
        {2, kRealType, "99.5"},
        {3, kStringType, "paid in full"},
        {4, 0, ""}, // 8 bytes of data: too short to be a picture
        {5, kDateType, ""},
        {6, kBooleanType, ""},
        {7, kShortType, "-3"},
        {8, kLongType, "70000"},
        {9, kTimeType, ""},
        {10, kBlobType, ""},
        {11, 0, ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<DataObject> value(bridge->CreateValueForField(1, c.field, false));
        if (c.code == 0) {
            EXPECT_EQ(value, nullptr) << c.field;
            continue;
        }
        ASSERT_NE(value, nullptr) << c.field;
        EXPECT_EQ(value->GetTypeCode(), c.code) << c.field;
        if (!c.text.empty()) {
            UnicodeString255 text;
            value->GetText(&text, nullptr, -1);
            EXPECT_EQ(Text(&text), c.text) << c.field;
        }
    }
    std::unique_ptr<DataObject> date(bridge->CreateValueForField(1, 5, false));
    DateTriple d;
    date->GetDate(&d, -1);
    EXPECT_EQ(d.day, 31);
    EXPECT_EQ(d.year, 2004);
    std::unique_ptr<DataObject> paid(bridge->CreateValueForField(1, 6, false));
    EXPECT_TRUE(paid->GetBoolean(-1));
    std::unique_ptr<DataObject> at(bridge->CreateValueForField(1, 9, false));
    EXPECT_EQ(at->GetTime(-1), 3600);
    std::unique_ptr<DataObject> blob(bridge->CreateValueForField(1, 10, false));
    auto* b = static_cast<BlobValue*>(blob.get());
    ASSERT_EQ(b->GetSize(), 4);
    // Compared by length, as the data has a zero byte in the middle. LockData needs the matching
    // UnlockData below.
    EXPECT_EQ(std::memcmp(b->LockData(), "\x01\x02\x00\x03", 4), 0);
    b->UnlockData();
}

TEST_F(BridgeDatabase, StoringValuesFillsTheSlotOfTheFieldsType) {
    // Nine times ten characters make 90, ten more than an alpha field takes.
    UnicodeString255 longText;
    for (int i = 0; i < 9; ++i)
        longText.AppendText("0123456789", kAnsiKind);
    EXPECT_TRUE(bridge->StoreFieldValue(&longText, 1, 1, false));
    EXPECT_EQ(engine.tables[0].fields[0].text.size(), 80u) << "alpha cut to 80";

    UnicodeString255 notes("due next week");
    EXPECT_TRUE(bridge->StoreFieldValue(&notes, 1, 3, false));
    // The first 13 characters are compared here, and the length sent with the handle is checked
    // separately below.
    EXPECT_EQ(engine.tables[0].fields[2].text.substr(0, 13), "due next week");
    EXPECT_EQ(engine.writtenLength, 13);

    FourByteValue customer(123456);
    EXPECT_TRUE(bridge->StoreFieldValue(&customer, 1, 8, false));
    EXPECT_EQ(engine.tables[0].fields[7].longValue, 123456);
    DateValue due(DateTriple{1, 2, 2003});
    EXPECT_TRUE(bridge->StoreFieldValue(&due, 1, 5, false));
    EXPECT_EQ(engine.tables[0].fields[4].date[2], 2003);
    RealValue total(12.25);
    EXPECT_TRUE(bridge->StoreFieldValue(&total, 1, 2, false));
    EXPECT_EQ(engine.tables[0].fields[1].real, 12.25);

    // Clears the recorded requests, so the count of 0 below proves that neither refused value
    // reached the engine.
    engine.Forget();
    NullValue none;
    EXPECT_FALSE(bridge->StoreFieldValue(&none, 1, 8, false)) << "not a value";
    EXPECT_FALSE(bridge->StoreFieldValue(&customer, 1, 11, false)) << "a type not handled";
    EXPECT_EQ(engine.Count(kSelSetFieldData), 0);

    engine.refuseWrites = true;
    // When the engine refuses a write, it does not take the text handle over, so the bridge has to
    // dispose of it. An unchanged number of live handles shows that it did.
    int32_t live = TbxLiveHandleCount();
    EXPECT_FALSE(bridge->StoreFieldValue(&notes, 1, 3, false));
    EXPECT_EQ(TbxLiveHandleCount(), live) << "a refused text handle is disposed of";
}

TEST_F(BridgeDatabase, FieldDataGoesOnlyToStreamsOfTextPictureAndBlobFields) {
    // An alpha field has no data handle to stream, so the stream stays empty and opening it for
    // reading fails.
    FieldStream alpha(1, 1, false);
    EXPECT_FALSE(bridge->GetFieldData(&alpha, 1, 1, false));
    EXPECT_EQ(alpha.GetDataHandle(), 0u);
    EXPECT_EQ(alpha.OpenForReading(), kStreamNothingToOpen);

    FieldStream notes(1, 3, false);
    ASSERT_EQ(notes.OpenForReading(), 0);
    // The stream reads directly from the handle the engine supplied, not from a copy of it.
    EXPECT_EQ(notes.GetDataHandle(), engine.fieldHandles.back()) << "the engine's handle";
    char text[32] = {};
    int32_t n = 12;
    notes.Read(text, &n);
    EXPECT_EQ(std::string(text, size_t(n)), "paid in full");
    EXPECT_EQ(notes.Close(), 0);
}

// The bytes collect in the stream's handle and reach the engine when CloseAfterWriting sends that
// same handle with its length, table and field. If the engine refuses, the close reports failure
// and the handle is disposed of.
TEST_F(BridgeDatabase, FieldStreamHandsItsDataToTheEngineAtTheWritingClose) {
    FieldStream out(1, 10, false);
    ASSERT_EQ(out.OpenForWriting(), 0);
    out.Write("\x05\x06\x07", 3);
    EXPECT_EQ(out.CloseAfterWriting(true), 0);
    EXPECT_EQ(engine.tables[0].fields[9].text, "\x05\x06\x07");
    const EngineCallbackBlock& in = engine.Last(kSelSetFieldData).in;
    EXPECT_EQ(in.textHandle, engine.writtenHandle);
    EXPECT_EQ(in.textLength, 3);
    EXPECT_EQ(in.tableNumber, 1);
    EXPECT_EQ(in.fieldNumber, 10);

    engine.refuseWrites = true;
    // Counted before the second stream exists, so a handle left over from it would raise the
    // number.
    int32_t live = TbxLiveHandleCount();
    FieldStream refused(1, 10, false);
    ASSERT_EQ(refused.OpenForWriting(), 0);
    refused.Write("xy", 2);
    EXPECT_EQ(refused.CloseAfterWriting(true), kStreamCloseFailed);
    EXPECT_EQ(TbxLiveHandleCount(), live) << "the refused handle is disposed of";
}

} // namespace
