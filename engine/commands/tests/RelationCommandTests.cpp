// Relation commands over "Orders" whose alpha "customer" (field 4) relates
// to the indexed "name" of "Customers", which has an alpha "city".
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"

#include <cstring>

namespace {

// Numbers of the relation commands. The two "Old" ones work from the key value as it was when the
// record was loaded, their counterparts from the value now in the record buffer.
enum : int16_t {
    kToOne = 42,
    kStoreOne = 43,
    kToOneOld = 44,
    kFindOrCreate = 65,
    kToMany = 262,
    kToManyOld = 263,
};

// Customers are stored as table 2 and orders as table 1, related by name. The helpers work inside
// the test process on its record buffers, so a test can edit a key without saving it and compare
// the current value with the loaded one.
class RelationCommandTest : public RecordCommandTest {
protected:
    // The third member of a field is the table it relates to, here 2 for "customer", and 0x80
    // marks it as indexed. The related field is not part of this list; LinkDefinitions adds it.
    std::vector<TestTable> Tables() override {
        return {{"Orders",
                 {{"id", kFieldLong, 0, 0x80},
                  {"name", kFieldAlpha, 0, 0},
                  {"amount", kFieldReal, 0, 0},
                  {"customer", kFieldAlpha, 2, 0x80}}},
                {"Customers", {{"name", kFieldAlpha, 0, 0x80}, {"city", kFieldAlpha, 0, 0}}}};
    }
    // Completes the relation with field 1 of "Customers". The number is copied as two bytes
    // because the descriptor is addressed by byte offsets.
    void LinkDefinitions() override {
        int16_t one = 1;
        std::memcpy(FieldDescriptorOf(GetTableDefinition(1), 4) + kFieldRelatedField, &one, 2);
    }
    // Stores a record of the table with alpha values for the fields given.
    int32_t Store(int16_t table, const std::vector<std::pair<int16_t, std::string>>& values) {
        int32_t record = -1;
        InProcess([&] {
            // Loading -3 starts a new, empty record, and fields not listed in the values stay
            // empty.
            LoadCurrentRecord(-3, table, 0, 0);
            TableContext* context = GetTableContext(table);
            for (const auto& [field, text] : values) {
                TypedValue v = AlphaValue(text);
                SetFieldValue(GetTableDefinition(table), context->recordBuffer, field, &v);
            }
            SaveCurrentRecordAndSelect(table);
            // The number is read after the save, when the record has a real one, and before the
            // unload, which leaves the table without a current record so that a later command has
            // to load its own.
            record = GetTableContext(table)->recordNumber;
            UnloadCurrentRecord(table);
        });
        return record;
    }
    void Load(int16_t table, int32_t record) {
        InProcess([&] { GotoRecordInTable(record, table, 1); });
    }
    // Changes only the buffer and saves nothing, so the value as loaded stays different from the
    // current one until the record is loaded again.
    void SetCustomer(const std::string& text) {
        InProcess([&] {
            TypedValue v = AlphaValue(text);
            SetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 4, &v);
        });
    }
    // Gives an empty string when no record is loaded as well as for an empty field; where the
    // difference matters, the tests look at the context too.
    std::string Alpha(int16_t table, int16_t field) {
        std::string text;
        InProcess([&] {
            TableContext* context = GetTableContext(table);
            if (!context || !context->loaded) return;
            TypedValue v{};
            GetFieldValue(GetTableDefinition(table), context->recordBuffer, field, &v);
            text = ValueText(v);
        });
        return text;
    }
    void OnCustomer(int16_t command) {
        RunWith(command, {[&] { AddField(1, 4); }});
    }
};

// The related record becomes both the current record and the whole selection of table 2. When no
// customer matches, both are cleared, so nothing of the earlier match remains.
TEST_F(RelationCommandTest, ToOneFindsTheRelatedRecordOrLeavesNone) {
    int32_t ann = Store(2, {{1, "Ann"}, {2, "Bern"}});
    Store(2, {{1, "Bob"}});
    int32_t order = Store(1, {{4, "Ann"}});
    Load(1, order);
    OnCustomer(kToOne);
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Context(2).recordNumber, ann);
    EXPECT_EQ(Selection(2), (std::vector<int32_t>{ann}));
    SetCustomer("Zed");
    OnCustomer(kToOne);
    EXPECT_FALSE(Context(2).loaded);
    EXPECT_TRUE(Selection(2).empty());
    // From the value as loaded.
    OnCustomer(kToOneOld);
    EXPECT_EQ(Context(2).recordNumber, ann);
}

TEST_F(RelationCommandTest, ACancelledChoiceLeavesTheSourceField) {
    // Two matches are offered to the user; one alone would be taken.
    Store(2, {{1, "Ann"}});
    // A second "Ann" makes the match ambiguous, and field 2 of "Customers", passed as the second
    // item below, asks for a choice between the two.
    Store(2, {{1, "Ann"}, {2, "Lyon"}});
    Load(1, Store(1, {{4, "Ann"}}));
    RunWith(kToOne, {[&] { AddField(1, 4); }, [&] { AddField(2, 2); }});
    // A cancelled choice is not an error: the order keeps its key and no customer becomes current.
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Alpha(1, 4), "Ann");
    EXPECT_FALSE(Context(2).loaded);
    // A choice field outside the related table, and a field without relation.
    RunWith(kToOne, {[&] { AddField(1, 4); }, [&] { AddField(1, 2); }});
    EXPECT_EQ(lastError, 36);
    // The order's "name" relates to nothing, which is error 16, while a choice field of the wrong
    // table, just before, is 36. The storing command reports 16 for an unrelated field as well.
    RunWith(kToOne, {[&] { AddField(1, 2); }});
    EXPECT_EQ(lastError, 16);
    RunWith(kStoreOne, {[&] { AddField(1, 3); }});
    EXPECT_EQ(lastError, 16);
}

TEST_F(RelationCommandTest, FindOrCreateAddsExactlyOneStoredEmptyRecord) {
    int32_t ann = Store(2, {{1, "Ann"}});
    Load(1, Store(1, {{4, "Ann"}}));
    // Ann exists, so she is only found and the count stays 1.
    OnCustomer(kFindOrCreate);
    EXPECT_EQ(Context(2).recordNumber, ann);
    InProcess([] { EXPECT_EQ(CountRecordsInTable(2), 1); });
    SetCustomer("Nobody");
    OnCustomer(kFindOrCreate);
    // The record added for "Nobody" is stored with an empty name and not with the key looked for.
    // The second run therefore finds no match either and adds another: 1 + 1 + 1 = 3.
    OnCustomer(kFindOrCreate);
    InProcess([] { EXPECT_EQ(CountRecordsInTable(2), 3); });
    TableContext context = Context(2);
    EXPECT_GE(context.recordNumber, 0);
    EXPECT_EQ(Selection(2), (std::vector<int32_t>{context.recordNumber}));
    EXPECT_EQ(Alpha(2, 1), "");
}

// Goes the other way, from a customer to its orders. The orders of "Bob" and "Cy" are there to
// show that only those with the customer's own name are selected.
TEST_F(RelationCommandTest, ToManySelectsTheRelatingRecordsOfTheCurrentOrLoadedValue) {
    int32_t ann = Store(2, {{1, "Ann"}});
    int32_t o1 = Store(1, {{4, "Ann"}});
    Store(1, {{4, "Bob"}});
    int32_t o3 = Store(1, {{4, "Ann"}});
    int32_t o4 = Store(1, {{4, "Cy"}});
    Load(2, ann);
    // The item names the related field in "Customers", not the relating field in "Orders". The
    // first order found, o1, also becomes current.
    RunWith(kToMany, {[&] { AddField(2, 1); }});
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Selection(1), (std::vector<int32_t>{o1, o3}));
    EXPECT_EQ(Context(1).recordNumber, o1);
    // The key edited: the loaded value still finds the old relations.
    InProcess([&] {
        // The edit to "Cy" is left unsaved. The loaded value "Ann" still gives o1 and o3, and the
        // edited one gives o4.
        TypedValue v = AlphaValue("Cy");
        SetFieldValue(GetTableDefinition(2), GetTableContext(2)->recordBuffer, 1, &v);
    });
    RunWith(kToManyOld, {[&] { AddField(2, 1); }});
    EXPECT_EQ(Selection(1), (std::vector<int32_t>{o1, o3}));
    RunWith(kToMany, {[&] { AddField(2, 1); }});
    EXPECT_EQ(Selection(1), (std::vector<int32_t>{o4}));
}

TEST_F(RelationCommandTest, SelectionsFollowRelationsBetweenTables) {
    int32_t ann = Store(2, {{1, "Ann"}, {2, "Bern"}});
    Store(2, {{1, "Bob"}, {2, "Genf"}});
    int32_t cy = Store(2, {{1, "Cy"}, {2, "Chur"}});
    int32_t o1 = Store(1, {{4, "Ann"}});
    int32_t o2 = Store(1, {{4, "Cy"}});
    int32_t o3 = Store(1, {{4, "Ann"}});
    // Sets a table's selection directly by record numbers, without a query. The resize comes first
    // because the numbers are then written into the positions it provides.
    auto select = [&](int16_t table, std::vector<int32_t> records) {
        InProcess([&] {
            ResizeSelection(table, int32_t(records.size()));
            for (size_t k = 0; k < records.size(); ++k) SetSelectedRecordNumber(int32_t(k), table, records[k]);
        });
    };
    // The orders of the selected customers, through the orders' field.
    select(2, {ann});
    RunWith(340, {[&] { AddField(1, 4); }});
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Selection(1), (std::vector<int32_t>{o1, o3}));
    EXPECT_EQ(Context(1).recordNumber, o1);
    // A field without a relation raises 63.
    RunWith(340, {[&] { AddField(1, 2); }});
    // The same unrelated field that gives 16 with the commands for a single record gives 63 here.
    EXPECT_EQ(lastError, 63);
    // Along the chain from the orders to the customers.
    select(1, {o2});
    // The first item is the table whose selection is the start, the second the table to reach.
    // Order o2 names "Cy", so the customers' selection becomes that one record, which is also made
    // current.
    RunWith(349, {[&] { AddTable(1); }, [&] { AddTable(2); }});
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Selection(2), (std::vector<int32_t>{cy}));
    EXPECT_EQ(Context(2).recordNumber, cy);
}

} // namespace

namespace {

// Automatic relations that reach into subtables, followed when a record
// becomes current: "Orders" has an alpha "contact" related (through the
// subtable "contacts" of "Customers") to a contact's "name", and a subtable
// "lines" whose long "part" relates to the indexed "code" of "Parts".
class SubtableAutomaticRelationTest : public RecordCommandTest {
protected:
    // "contact" relates to table 2 and is given its path into the subtable in LinkDefinitions. The
    // subtable fields have no definitions of their own yet.
    std::vector<TestTable> Tables() override {
        return {{"Orders", {{"id", kFieldLong, 0, 0x80}, {"contact", kFieldAlpha, 2, 0}, {"lines", kFieldSubtableType, 0, 0}}},
                {"Customers", {{"name", kFieldAlpha, 0, 0x80}, {"contacts", kFieldSubtableType, 0, 0}}},
                {"Parts", {{"code", kFieldLong, 0, 0x80}, {"label", kFieldAlpha, 0, 0}}}};
    }
    void LinkDefinitions() override {
        contacts = NewTestDefinition({{"name", kFieldAlpha, 0, 0}, {"phone", kFieldAlpha, 0, 0}});
        lines = NewTestDefinition({{"part", kFieldLong, 3, 0}});
        // The subtables' definitions are laid out here, before they are linked to the fields of
        // their parent tables.
        for (Handle d : {contacts, lines}) LayOutTestDefinition(d);
        LinkTestSubtable(GetTableDefinition(2), 2, contacts);
        LinkTestSubtable(GetTableDefinition(1), 3, lines);
        // Orders' contact: to field 1 of Customers' field 2, automatic.
        Relate(GetTableDefinition(1), 2, 1, {2});
        // A line's part: to field 1 of Parts, automatic.
        Relate(lines, 1, 1, {});
    }
    // Writes a relation into a field's descriptor: the related field, then the number of subtable
    // levels, then one subtable field for each level. The path {2} is stored as the two 16-bit
    // values 1 and 2; an empty path is stored as the single value 0, for a field of the table
    // itself.
    static void Relate(Handle definition, int16_t field, int16_t relatedField, const std::vector<int16_t>& path) {
        uint8_t* d = FieldDescriptorOf(definition, field);
        auto depth = int16_t(path.size());
        std::memcpy(d + kFieldRelatedField, &relatedField, 2);
        std::memcpy(d + kFieldInvisibleSubtable, &depth, 2);
        for (size_t k = 0; k < path.size(); ++k) std::memcpy(d + kFieldInvisibleSubtable + 2 + 2 * k, &path[k], 2);
        // Added with OR so that the field's other flags, such as its index, are kept.
        d[kFieldFlags] |= uint8_t(kFieldAutomaticRelation);
    }
    // Runs the lines one at a time and names the one that fails. The fatal check leaves only this
    // helper; the test that called it goes on.
    void Run(const std::vector<std::string>& method) {
        for (const std::string& line : method) {
            RunText(line);
            ASSERT_EQ(lastError, 0) << line;
        }
    }
    // Evaluates an expression by assigning it to a variable and reading that back, so a field is
    // read through the language and not from the record buffer.
    std::string Text(const std::string& expression) {
        RunText("vText:=" + expression);
        EXPECT_EQ(lastError, 0) << expression;
        TypedValue v = Variable("vText");
        return ValueText(v);
    }
    Handle contacts = 0, lines = 0;
};

TEST_F(SubtableAutomaticRelationTest, FollowingAutomaticRelationsReachesIntoSubtables) {
    Run({"MakeNewCurrentRecord([Parts])", "[Parts]code:=7", "[Parts]label:=\"bolt\"", "StoreCurrentRecord([Parts])",
         "MakeNewCurrentRecord([Parts])", "[Parts]code:=9", "[Parts]label:=\"nut\"", "StoreCurrentRecord([Parts])",
         "MakeNewCurrentRecord([Customers])", "[Customers]name:=\"Acme\"", "CreateSubrecord([Customers]contacts)",
         "[Customers]contacts'name:=\"Ann\"", "[Customers]contacts'phone:=\"111\"",
         "CreateSubrecord([Customers]contacts)", "[Customers]contacts'name:=\"Bob\"",
         "[Customers]contacts'phone:=\"222\"", "StoreCurrentRecord([Customers])",
         "MakeNewCurrentRecord([Orders])", "[Orders]id:=1", "[Orders]contact:=\"Bob\"",
         "CreateSubrecord([Orders]lines)", "[Orders]lines'part:=7", "CreateSubrecord([Orders]lines)",
         "[Orders]lines'part:=9", "StoreCurrentRecord([Orders])", "StepToFirstSubrecord([Customers]contacts)"});
    // The customer's current contact is Ann before the relations are followed, so the phone "222"
    // read later shows that the command moved it to Bob.
    ASSERT_EQ(Text("[Customers]contacts'name"), "Ann");
    // The part stored last was "nut" and could still be current; without this unload the label
    // check below would pass even if no relation were followed.
    InProcess([] { UnloadCurrentRecord(3); });

    // The walk picks the contact the order names inside the customer that is
    // current, and follows the relation of the line that is current.
    Run({"StepToFirstSubrecord([Orders]lines)", "StepToNextSubrecord([Orders]lines)", "FollowRelationToOne([Orders])"});
    EXPECT_EQ(Text("[Customers]contacts'phone"), "222");
    // The order has lines for parts 7 and 9, and the two steps made the second current. Following
    // the first line's relation would give "bolt".
    EXPECT_EQ(Text("[Parts]label"), "nut");

    // A contact nobody has leaves the subtable without a current subrecord.
    Run({"[Orders]contact:=\"Cy\"", "FollowRelationToOne([Orders])"});
    // No contact is named "Cy", so the earlier match must not stay current; 0 stands for no
    // current subrecord.
    InProcess([&] { EXPECT_EQ(CurrentSubrecordOf(GetTableDefinition(2), 2), 0u); });
}

} // namespace
