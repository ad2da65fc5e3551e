// The subform entries of a page: which areas get one, and the line markers
// clamped to the area.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"

#include "engine/db/TableContext.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/tests/FormStreams.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/resources/ResourceManager.h"

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// Builds subform entries from hand-made pages and checks which areas receive one, how the line
// form's markers become heights, and which table, record and definition an object resolves to. The
// fixture opens a temporary resource file holding form 300 and points `form` and `context` at a
// one-page form of table 1. Each test installs table 2's form list with SetLineForm and adds areas
// with AddArea before it calls BuildSubformEntries, because the entries are derived from both.
// Results are read back through Entry, and TearDown undoes the change to table 2's shared
// definition.
class SubformEntries : public FormRuntimeTest {
protected:
    std::filesystem::path path;
    int16_t file = 0;
    Handle list = 0, savedList = 0;
    Handle pages = 0;
    FormState form{};
    FormEventContext context{};
    void SetUp() override {
        FormRuntimeTest::SetUp();
        // The process id in the name keeps test processes running side by side from sharing one
        // file. A leftover of the same name is removed before the file is created.
        path = std::filesystem::temp_directory_path() / ("qz_subforms_" + std::to_string(::getpid()) + ".RSR");
        std::filesystem::remove(path);
        file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
        ASSERT_GT(file, 0);
        FormStream lineForm = FormStream::Form(0);
        Handle h = TbxNewHandle(int32_t(lineForm.bytes.size()));
        std::memcpy(TbxDeref(h), lineForm.bytes.data(), lineForm.bytes.size());
        AddResource(h, MakeFourCharCode("FOQZ"), 300);
        UpdateResourceFile(file);
        pages = NewFormRecord();
        SetFormLastPage(pages, 1);
        form.tableNumber = 1;
        form.tableDefinition = GetTableDefinition(1);
        form.pageContainer = pages;
        context.form = &form;
    }
    // Entries go before the pages, since an entry holds the handle of its area object, which
    // belongs to those pages.
    void TearDown() override {
        ReleaseSubformEntries(&form);
        DisposeFormObject(pages);
        if (list) {
            // The definition gets its own list back before ours is disposed, so table 2 is never
            // left holding a freed handle.
            std::memcpy(TbxDeref(GetTableDefinition(2)) + kDefinitionTFQZHandle, &savedList, 4);
            TbxDisposeHandle(list);
        }
        CloseResourceFile(file);
        std::filesystem::remove(path);
        ResetFormsState();
        FormRuntimeTest::TearDown();
    }
    // Table 2's form list: one form "Lines" (resource 300) with the markers.
    void SetLineForm(int16_t header, int16_t detail, int16_t footer) {
        // Runs on the first call of a test. A second pass would save our own list as the original,
        // and TearDown would then put a disposed handle back. Later calls just rewrite the same
        // entry with new markers.
        if (!list) {
            list = TbxNewHandleClear(kFormListHeaderSize + kFormListEntrySize);
            std::memcpy(&savedList, TbxDeref(GetTableDefinition(2)) + kDefinitionTFQZHandle, 4);
            std::memcpy(TbxDeref(GetTableDefinition(2)) + kDefinitionTFQZHandle, &list, 4);
        }
        uint8_t* bytes = TbxDeref(list);
        int16_t one = 1, id = 300;
        std::memcpy(bytes, &one, 2);
        std::memcpy(bytes + 4, &one, 2); // the default list form
        uint8_t* entry = bytes + kFormListHeaderSize;
        std::memcpy(entry + kFormListNameOffset, "\5Lines", 6);
        std::memcpy(entry + kFormListIdOffset, &id, 2);
        std::memcpy(entry + kFormListHeaderMarkerOffset, &header, 2);
        std::memcpy(entry + kFormListDetailMarkerOffset, &detail, 2);
        std::memcpy(entry + kFormListBreakMarkerOffset, &footer, 2);
    }
    Handle AddArea(int16_t reference, int16_t height) {
        Handle area = NewFormObjectOfType(kSubformObjectType);
        // With the top at 0, the bottom coordinate is the area's height.
        FormObjectOf(area)->rect = Rect{0, 0, height, 200};
        FormObjectAs<SubformObjectRecord>(area)->tableReference = reference;
        // Spelled in lower case while the list stores "Lines": an entry is expected to be found
        // regardless of case.
        std::memcpy(FormObjectAs<SubformObjectRecord>(area)->listFormName, "\5lines", 6);
        AppendFormObject(pages, 1, area);
        // Fetched again after the append so that the form sees the page's list with the new area
        // in it.
        form.pageObjects = GetPageObjectList(pages, 1);
        return area;
    }
    // `n` counts from 1, like the entry numbers of the form, while the array behind the handle
    // starts at 0.
    const SubformEntry& Entry(int16_t n) { return TbxDerefAs<SubformEntry>(form.subformEntries)[n - 1]; }
};

// Four areas go in and one entry comes out, so entry numbers count the usable areas and not the
// areas on the page: the fourth area becomes entry 1.
TEST_F(SubformEntries, OnlyAreasOnAUsableTableGetAnEntry) {
    SetLineForm(10, 30, 40);
    AddArea(0, 100);   // no table
    AddArea(2, 100);   // field 2 of table 1 is no subtable field
    AddArea(-9, 100);  // no such table
    Handle used = AddArea(-2, 100);
    BuildSubformEntries(&context);
    ASSERT_EQ(form.subformCount, 1);
    EXPECT_EQ(Entry(1).areaObject, used);
    EXPECT_EQ(Entry(1).formIndex, 1);
    EXPECT_EQ(Entry(1).formNumber, 300);
    EXPECT_EQ(Entry(1).editedRecord, -1);
    EXPECT_EQ(Entry(1).selectedLine, 0);
    EXPECT_NE(Entry(1).objects, Handle(0));
    // While a form enters a new record of the table, its lines are not shown.
    ReleaseSubformEntries(&form);
    // Bit 2 stands for table 2 in a set of 32 bytes. While it is set, the area that had an entry a
    // moment ago gets none.
    IncludeInBitSet(CurrentProcessRecord()->busyTables, 2, 32);
    BuildSubformEntries(&context);
    EXPECT_EQ(form.subformCount, 0);
    std::memset(CurrentProcessRecord()->busyTables, 0, 32);
    // A list form has no entries.
    ReleaseSubformEntries(&form);
    form.listForm = 1;
    BuildSubformEntries(&context);
    EXPECT_EQ(form.subformCount, 0);
    // The handle exists even with no entries in it, so subformCount, not the handle, tells whether
    // there are any.
    EXPECT_NE(form.subformEntries, Handle(0));
}

// Markers are positions from the top of the line form, and heights are the differences between
// them: 10, 30, 40 gives a header of 10, a line of 30 - 10 = 20 and a footer of 40 - 30 = 10. In
// the last case the footer of 270 is cut to 35 and the line to 5, so that 10 + 5 + 35 fills the
// area of 50 exactly.
TEST_F(SubformEntries, TheLineMarkersAreClampedToTheArea) {
    struct Case {
        int16_t header, detail, footer, height;
        int16_t headerHeight, lineHeight, footerHeight;
    };
    const Case cases[] = {
        {10, 30, 40, 100, 10, 20, 10}, // as stored
        {20, 20, 20, 100, 20, 1, 0},   // the line at least 1
        {-5, 10, 5, 100, 0, 15, 0},    // header and footer at least 0
        {200, 210, 220, 100, 95, 5, 0}, // the header at most the area less 5
        {10, 30, 90, 100, 10, 20, 60}, // a footer within what is left
        {10, 30, 300, 50, 10, 5, 35},  // the footer within the area, the line within what is left
    };
    for (const Case& c : cases) {
        // Each case needs fresh pages. The previous area is on a usable table too, so left in
        // place it would give a second entry and fail the count of 1.
        ReleaseSubformEntries(&form);
        DisposeFormObject(pages);
        pages = NewFormRecord();
        SetFormLastPage(pages, 1);
        // The form still holds the handle of the pages just disposed, so it has to be pointed at
        // the new ones before anything is built.
        form.pageContainer = pages;
        SetLineForm(c.header, c.detail, c.footer);
        AddArea(-2, c.height);
        BuildSubformEntries(&context);
        ASSERT_EQ(form.subformCount, 1) << c.header;
        EXPECT_EQ(Entry(1).headerHeight, c.headerHeight) << c.header << " " << c.detail << " " << c.footer;
        EXPECT_EQ(Entry(1).lineHeight, c.lineHeight) << c.header << " " << c.detail << " " << c.footer;
        EXPECT_EQ(Entry(1).footerHeight, c.footerHeight) << c.header << " " << c.detail << " " << c.footer;
    }
}

// Entry 0 means that the object is not a built area, which holds for an ordinary field and for an
// area before the build.
TEST_F(SubformEntries, AnObjectsEntryAndTheTableItsMethodWorksOn) {
    SetLineForm(10, 30, 40);
    Handle field = NewFormObjectOfType(kFieldObjectType);
    AppendFormObject(pages, 1, field);
    Handle area = AddArea(-2, 100);
    EXPECT_EQ(FindFormObjectEntryIndex(area, &form), 0) << "no entries built yet";
    BuildSubformEntries(&context);
    EXPECT_EQ(FindFormObjectEntryIndex(area, &form), 1);
    EXPECT_EQ(FindFormObjectEntryIndex(field, &form), 0);
    // Two different numbers, 7 for the form and 12 for table 2, show which side a result came
    // from.
    form.recordNumber = 7;
    GetTableContext(2)->recordNumber = 12;
    Handle record = TbxNewHandleClear(8);
    Handle other = TbxNewHandleClear(8);
    GetTableContext(2)->recordBuffer = other;
    // The first columns are the input and the last four the expected results. For a line (entry
    // 1), table and record number come from table 2, yet the definition and record passed in come
    // back unchanged.
    struct Case {
        const char* what;
        uint8_t fieldTable;
        int16_t entry;
        bool loaded;
        int16_t table;
        int32_t recordNumber;
        Handle definition, record;
    };
    const Case cases[] = {
        {"the form's own field", 0, 0, true, 1, 7, GetTableDefinition(1), record},
        {"a line of the related table", 0, 1, true, 2, 12, GetTableDefinition(1), record},
        {"a field of another table", 2, 0, true, 2, 12, GetTableDefinition(2), other},
        {"a field of another table not loaded", 2, 0, false, 2, 12, GetTableDefinition(2), 0},
    };
    for (const Case& c : cases) {
        FormObjectAs<FieldObjectRecord>(field)->table = c.fieldTable;
        // The buffer stays set in the last case. It is this flag alone that makes the record come
        // back as 0.
        GetTableContext(2)->loaded = c.loaded;
        // Cleared for each case, so that a result the call fails to write cannot pass with the
        // value of the case before.
        Handle definition = 0, out = 0;
        int32_t number = 0;
        int16_t table = 0;
        GetObjectTableContext(GetTableDefinition(1), record, field, &definition, &out, c.entry, &number, &table, &form);
        EXPECT_EQ(table, c.table) << c.what;
        EXPECT_EQ(number, c.recordNumber) << c.what;
        EXPECT_EQ(definition, c.definition) << c.what;
        EXPECT_EQ(out, c.record) << c.what;
    }
    // Table 2's context outlives the two handles, so it has to let go of the buffer before they
    // are disposed.
    GetTableContext(2)->recordBuffer = 0;
    GetTableContext(2)->loaded = 0;
    TbxDisposeHandle(record);
    TbxDisposeHandle(other);
}

} // namespace
