/*
 * Gives command tests a small database to work on: tables and indexes, a data file, and a process
 * with its table contexts. SetUp builds these in order, since the indexes need the open data file
 * and the linked definitions, and TearDown takes them apart with the data file last. A test queues
 * arguments with the Add methods and RunWith runs the command on them. The helpers that make or
 * read records do so through InProcess and hand back plain values or copies, so a test can compare
 * them outside the process.
 */
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/FormLayouts.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/tools/reports/Labels.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

// The data file half of the fixture: the index test's data file and cache,
// driven from the command harness.
class RecordCommandDatabase : public IndexTest {
public:
    // Opens SetUp and TearDown of the index fixture to callers, so that another fixture can own it
    // as a plain object.
    void Open() { IndexTest::SetUp(); }
    void Close() { IndexTest::TearDown(); }
    int16_t Index(uint8_t type) { return AddIndex(type); }
    // GoogleTest leaves TestBody pure virtual. Without this the class could not be created outside
    // a test.
    void TestBody() override {}
};

// Both are defined here because the unique_ptr to the database needs the complete class in order
// to delete it.
RecordCommandTest::RecordCommandTest() = default;
RecordCommandTest::~RecordCommandTest() = default;

// Tables are numbered from 1 in this order. A test may override the list, but NewOrder needs id,
// name and amount as the first three fields of table 1.
std::vector<TestTable> RecordCommandTest::Tables() {
    return {{"Orders", {{"id", kFieldLong, 0, 0x80}, {"name", kFieldAlpha, 0, 0}, {"amount", kFieldReal, 0, 0}}},
            {"Customers", {{"name", kFieldAlpha, 0, 0}}}};
}

void RecordCommandTest::SetUp() {
    database = std::make_unique<RecordCommandDatabase>();
    database->Open();
    // Tables is virtual, so it is called here and not in the constructor, where the override of a
    // derived test would not be reached yet.
    SetTestTables(Tables());
    LinkDefinitions();
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        Handle definition = GetTableDefinition(t);
        LayOutTestDefinition(definition);
        SetTestTableRecords(t, 0, kNoDeletedRecord);
        for (int16_t f = 1; f <= FieldCountOf(definition); ++f) {
            if (!(FieldFlagsOf(definition, f) & kFieldIndexed)) continue;
            uint8_t type = FieldDescriptorOf(definition, f)[kFieldType];
            int16_t index = database->Index(type);
            IndexDescriptor* descriptor = GetIndexDescriptor(index);
            // Field and index have to name each other: the index descriptor gets field and table,
            // and the field descriptor gets the index number below.
            descriptor->field = f;
            descriptor->table = t;
            std::memcpy(FieldDescriptorOf(definition, f) + kFieldIndexNumber, &index, 2);
        }
    }
    BuildLockMaps(0);
    MakeTestProcessesWithContexts(1);
    LastError = 0;
    result.type = kUndefinedValue;
    // Table 1 is the default for commands that get no table. A test that wants none resets the
    // frame.
    frame.tableDefinition = GetTableDefinition(1);
    frame.table = 1;
}

// Builds a one-page form with an object for each of the given fields, stores it as a resource and
// hangs a form list on the table definition. The list that was there before is kept in givenForms
// for TearDown.
void RecordCommandTest::GiveTableForm(int16_t table, const std::vector<int16_t>& fields) {
    InProcess([&] {
        if (formFile.empty()) {
            // The first call makes the file and later ones add to it. The process id in its name
            // keeps test runs at the same time apart.
            formFile = (std::filesystem::temp_directory_path() / ("qz_forms_" + std::to_string(::getpid()) + ".RSR"))
                           .string();
            std::filesystem::remove(formFile);
            InitResourceManager();
            ASSERT_GT(CreateResourceFileByPath(formFile.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  ")),
                      0);
        }
        Handle definition = GetTableDefinition(table);
        FormLayout layout;
        layout.SetContext(definition);
        layout.MakePages(1);
        layout.SetCurrentPage(1);
        FormObject* after = nullptr;
        int16_t top = 20;
        for (int16_t field : fields) {
            auto* object = new FieldFormObject(&layout);
            object->fieldNumber = field;
            // Objects are 20 high and start 30 apart, so the third field spans 80 to 100.
            object->bounds = Rect{top, 100, int16_t(top + 20), 260};
            layout.InsertObject(object, after);
            after = object;
            top = int16_t(top + 30);
        }
        Handle form = TbxNewHandle(0);
        ASSERT_TRUE(layout.StoreForm(form));
        // The list entry below must carry the same id as the resource, or the form would not be
        // found. Table 2 gets 502.
        const int16_t id = int16_t(500 + table);
        AddResource(form, MakeFourCharCode("FOQZ"), id);
        UpdateResourceFile(CurrentResourceFile());
        GivenForm given{table, TbxNewHandleClear(kFormListHeaderSize + kFormListEntrySize), 0};
        const int16_t header[3] = {1, 1, 1};
        std::memcpy(TbxDeref(given.list), header, 6);
        // Five bytes: the length 4 and the four letters, without the closing zero.
        std::memcpy(TbxDeref(given.list) + kFormListHeaderSize + kFormListNameOffset, "\4Form", 5);
        std::memcpy(TbxDeref(given.list) + kFormListHeaderSize + kFormListIdOffset, &id, 2);
        std::memcpy(&given.saved, TbxDeref(definition) + kDefinitionTFQZHandle, 4);
        std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &given.list, 4);
        givenForms.push_back(given);
        // The table uses the new form, number 1 in the list, for both input and output.
        if (TableContext* context = GetTableContext(table)) context->inputFormNumber = context->outputFormNumber = 1;
    });
}

void RecordCommandTest::TearDown() {
    if (!formFile.empty()) {
        InProcess([&] {
            // Goes backwards because a table may have been given forms twice. The second entry
            // then saved the first list, and only undoing it first brings back the original handle
            // at the end.
            for (auto given = givenForms.rbegin(); given != givenForms.rend(); ++given) {
                std::memcpy(TbxDeref(GetTableDefinition(given->table)) + kDefinitionTFQZHandle, &given->saved, 4);
                TbxDisposeHandle(given->list);
            }
            ResetResourceManager();
        });
        givenForms.clear();
        std::filesystem::remove(formFile);
        formFile.clear();
    }
    // This state belongs to the process, so it is released from inside it, before the harness is
    // torn down.
    InProcess([] {
        ReleaseRecordStacks();
        FreeProcessSets();
        FreeProcessNamedSelections();
        FreeTestTableContexts();
    });
    CommandHarness::TearDown();
    ResetLabelsForTests();
    DisposeExtensionTable();
    ResetNamedSets();
    ResetRecordLocks();
    ClearTestRecordCache();
    SetTestTables({});
    database->Close();
}

// Field 0 stands for the table itself.
void RecordCommandTest::AddTable(int16_t table) { AddField(table, 0); }

void RecordCommandTest::AddField(int16_t table, int16_t field) {
    AssignmentTarget target{};
    target.kind = 3;
    target.owned = 1;
    target.fieldRef.field = field;
    target.fieldRef.table = table;
    target.elementIndex = target.secondElementIndex = -1;
    AddTarget(target);
}

// The outer reference names the subtable field and the path names the field inside it:
// AddSubfield(1, 4, 2) means field 2 in the subtable at field 4 of table 1.
void RecordCommandTest::AddSubfield(int16_t table, int16_t subtableField, int16_t field) {
    AssignmentTarget target{};
    target.kind = 3;
    target.owned = 1;
    target.fieldRef.field = subtableField;
    target.fieldRef.table = table;
    target.fieldRef.levelCount = 1;
    target.fieldRef.path[0] = field;
    target.elementIndex = target.secondElementIndex = -1;
    AddTarget(target);
}

// Clears the items on both sides, so nothing left by an earlier call gets in and nothing stays for
// the next. The functions run before this returns, so they may capture locals by reference.
void RecordCommandTest::RunWith(int16_t command, const std::vector<std::function<void()>>& items) {
    ClearItems();
    for (const auto& add : items) add();
    Run(command);
    ClearItems();
}

int32_t RecordCommandTest::NewOrder(int32_t id, const std::string& name, double amount) {
    int32_t record = -1;
    InProcess([&] {
        Handle definition = GetTableDefinition(1);
        // -3 asks for a new record instead of an existing one.
        LoadCurrentRecord(-3, 1, 0, 0);
        TableContext* context = GetTableContext(1);
        TypedValue v = LongValue(kFieldLong, id);
        SetFieldValue(definition, context->recordBuffer, 1, &v);
        v = AlphaValue(name);
        SetFieldValue(definition, context->recordBuffer, 2, &v);
        v = RealValue(amount);
        SetFieldValue(definition, context->recordBuffer, 3, &v);
        SaveCurrentRecordAndSelect(1);
        // The number is known only after saving and must be read before the record is unloaded.
        record = GetTableContext(1)->recordNumber;
        UnloadCurrentRecord(1);
    });
    return record;
}

// A shallow copy as of now: its numbers stay as they are, but the record buffer still belongs to
// the process. Without a context everything is zero.
TableContext RecordCommandTest::Context(int16_t table) {
    TableContext copy{};
    InProcess([&] {
        if (TableContext* context = GetTableContext(table)) copy = *context;
    });
    return copy;
}

// Record numbers in selection order, and an empty list if the table has no context.
std::vector<int32_t> RecordCommandTest::Selection(int16_t table) {
    std::vector<int32_t> records;
    InProcess([&] {
        TableContext* context = GetTableContext(table);
        for (int32_t p = 0; context && p < context->count; ++p) records.push_back(GetSelectedRecordNumber(p, table));
    });
    return records;
}

// For long fields only, as it takes 4 bytes of the payload. Without a loaded record it gives -1,
// which a stored -1 cannot be told from.
int32_t RecordCommandTest::CurrentLong(int16_t field, int16_t table) {
    int32_t value = -1;
    InProcess([&] {
        TableContext* context = GetTableContext(table);
        if (!context || !context->loaded || !context->recordBuffer) return;
        TypedValue v{};
        GetFieldValue(GetTableDefinition(table), context->recordBuffer, field, &v);
        std::memcpy(&value, v.payload, 4);
    });
    return value;
}
