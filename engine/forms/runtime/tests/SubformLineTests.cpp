// Subform lines over a real data file: table 1 "Invoices" whose field 2
// "lines" is a subtable, table 2 "Items" whose "invoice" follows an
// automatic relation to the invoice's "id". A form of a new invoice shows
// one subform area (the subtable's, or the related table's); its subform
// state stands for the line's input form, whose handlers are the
// recording ones, so the tests read what the line's form was sent.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/services/Alerts.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/db/AddressTables.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/forms/model/Forms.h"
#include "engine/db/Users.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/Bits.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the life of a subform line against real records: adding, opening, moving, accepting and
// cancelling, for subrecords and for related records. The outer `form` shows the invoice and `sub`
// plays the line's input form. A test usually opens a line with OpenLineInInputForm, changes its
// record, then calls EndLineForm, which marks `sub` as ended and sends an event to the outer form,
// whose routing does the saving, dropping or moving. The outcome is read from the selection, the
// record buffers and the steps collected in gSteps.
struct Step {
    std::string step;
    const FormState* form;
};
// Filled by Record while it is installed as the step observer. SetUp empties it, but EndLineForm
// does not, so a test that asks about its latest steps clears it first.
std::vector<Step> gSteps;
// The form is kept as a bare address, for telling the outer form from the line's form. It is
// compared and never followed.
void Record(const char* step, const FormState* form) { gSteps.push_back({step, form}); }

// Values for closingAction, which EndLineForm puts into the line's form to say how the user left
// it.
enum : uint8_t { kCancel = 1, kAccept = 2, kNext = 3, kPrevious = 4, kNextPage = 8, kPreviousPage = 9, kFirstPage = 10,
                 kLastPage = 11 };

// Holds one invoice in entry and at most one subform area. Engine calls that depend on the current
// process go through InProcess, while Context and Selection let a test read table state from
// outside.
class SubformLines : public RecordCommandTest {
protected:
    // The definition of the subrecords, linked to field 2 of table 1. Subrecord buffers are read,
    // written and freed with it, not with the invoice's definition.
    Handle subtable = 0;
    Handle area = 0, lineObjects = 0;
    // `sub` is hung into `form` as its subformState, so an event sent to `form` can reach it.
    FormState form{}, sub{};
    FormEventContext context{};
    ToolboxEvent event{};

    std::vector<TestTable> Tables() override {
        return {{"Invoices", {{"id", kFieldLong, 0, 0}, {"lines", kFieldSubtableType, 0, 0}}},
                {"Items", {{"invoice", kFieldLong, 0, 0}, {"label", kFieldAlpha, 0, 0}}}};
    }
    void LinkDefinitions() override {
        subtable = NewTestDefinition({{"n", kFieldLong, 0, 0}, {"s", kFieldAlpha, 0, 0}});
        LayOutTestDefinition(subtable);
        LinkTestSubtable(GetTableDefinition(1), 2, subtable);
        // Items' invoice follows Invoices' id.
        uint8_t* d = FieldDescriptorOf(GetTableDefinition(2), 1);
        // The relation is two 16-bit numbers in the descriptor, copied bytewise: table 1, field 1,
        // the invoice's "id".
        const int16_t table = 1, field = 1;
        std::memcpy(d + kFieldRelatedTable, &table, 2);
        std::memcpy(d + kFieldRelatedField, &field, 2);
        // The flags are read, extended and written back, so that bits already set on the field
        // survive.
        uint16_t flags;
        std::memcpy(&flags, d + kFieldFlags, 2);
        flags |= kFieldAutomaticRelation;
        std::memcpy(d + kFieldFlags, &flags, 2);
    }
    void SetUp() override {
        RecordCommandTest::SetUp();
        gSteps.clear();
        InProcess([&] {
            // Record number -3 asks for a new record. Its id of 42 is the value a related item has
            // to carry to belong to this invoice.
            LoadCurrentRecord(-3, 1, 0, 0);
            TypedValue id = LongValue(kFieldLong, 42);
            SetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 1, &id);
        });
        form.tableNumber = 1;
        form.tableDefinition = GetTableDefinition(1);
        // Taken after the load, which is what puts the new record's buffer into the context.
        form.record = Context(1).recordBuffer;
        form.formLoaded = 1;
        form.modificationAllowed = 1;
        form.subformState = &sub;
        form.pendingPage = -1;
        sub.subformCount = -1;
        sub.formLoaded = 1;
        sub.pendingPage = -1;
        sub.pageContainer = NewFormRecord();
        // Three pages give the page moves a first, a middle and a last page.
        SetFormLastPage(sub.pageContainer, 3);
        context.form = &form;
        context.event = &event;
    }
    void TearDown() override {
        // The observer is a global, so it is removed before the cleanup, which should not be
        // recorded, and before the next test.
        gFormRuntime.stepObserver = nullptr;
        // The entry can still refer to lineObjects, so it is dropped while that object exists.
        DropEntry();
        if (form.editedLineCopy) FreeRecordBuffer(subtable, form.editedLineCopy);
        if (form.subformEntries) TbxDisposeHandle(form.subformEntries);
        if (lineObjects) DisposeFormObject(lineObjects);
        if (area) DisposeFormObject(area);
        // A close of the line's form disposes its pages: only what the line's
        // form still holds is ours to free.
        if (sub.pageContainer) DisposeFormObject(sub.pageContainer);
        // The form has no window: the entry clipped the screen port.
        GrafPtr screen = TbxScreenPort();
        // The screen port outlives the test. Its region is disposed and the field zeroed, so that
        // the port does not keep a freed region.
        if (screen->clipRgn) TbxDisposeRgn(screen->clipRgn);
        screen->clipRgn = 0;
        RecordCommandTest::TearDown();
    }

    // One subform area of 3 lines of 20 (a header of 10, no footer) over
    // the subtable field (2) or the related table (-2), lines enterable.
    SubformEntry* AddArea(int16_t reference) {
        area = NewFormObjectOfType(kSubformObjectType);
        // A height of 70 is the header of 10 plus three lines of 20, which is where the three
        // visible lines come from.
        FormObjectOf(area)->rect = Rect{0, 0, 70, 200};
        FormObjectAs<SubformObjectRecord>(area)->tableReference = reference;
        FormObjectAs<SubformObjectRecord>(area)->option = kSubformLinesEnterable;
        // The line form is reduced to one enterable variable, which gives entry into a line
        // somewhere to go.
        lineObjects = NewActiveObjectRecord();
        auto* value = FormObjectAs<ActiveObjectRecord>(lineObjects);
        value->kind = kEnterableVariableKind;
        value->entry = 1;
        std::memcpy(value->variableName, "\6vValue", 7);
        // The entry is filled in by hand and not built from a form list, so the tests fix its
        // geometry themselves.
        form.subformEntries = TbxNewHandleClear(int32_t(sizeof(SubformEntry)));
        form.subformCount = 1;
        form.currentSubformArea = area;
        SubformEntry* entry = Entry();
        entry->areaObject = area;
        entry->objects = lineObjects;
        // A positive reference is a field of the form's own table and so uses the subtable's
        // definition. A negative one names a related table, here table 2.
        entry->tableDefinition = reference > 0 ? subtable : GetTableDefinition(2);
        entry->headerHeight = 10;
        entry->lineHeight = 20;
        // Line indexes start at 0, so -1 stands for no line being edited.
        entry->editedRecord = -1;
        return entry;
    }
    // Looked up anew at each use. Some tests replace the entries handle, and a pointer kept from
    // before would then point into freed memory.
    SubformEntry* Entry() { return FormSubformEntry(&form, 1); }
    // The line's entered object and its text go (the entry left the area).
    void DropEntry() {
        DisposeEntryText(&form);
        DisposeSavedEntryText(&form);
        form.entryObject = 0;
    }

    // Saves an item of the invoice with the label; its record number, put
    // at the end of the process's selection of items.
    int32_t NewItem(const std::string& label) {
        int32_t number = -1;
        InProcess([&] {
            // A new item is made, given the invoice's id 42 as its link and then its label, and
            // saved. Calls append to the selection in order, so the first item made is the first
            // line.
            LoadCurrentRecord(-3, 2, 0, 0);
            TypedValue v = LongValue(kFieldLong, 42);
            SetFieldValue(GetTableDefinition(2), GetTableContext(2)->recordBuffer, 1, &v);
            v = AlphaValue(label);
            SetFieldValue(GetTableDefinition(2), GetTableContext(2)->recordBuffer, 2, &v);
            SaveNewRecord(2, 0);
            // Read after the save, which replaces the -3 of a new record, and before the unload.
            number = GetTableContext(2)->recordNumber;
            AppendSavedRecordToSelection(2, number);
            UnloadCurrentRecord(2);
        });
        return number;
    }
    std::string ItemLabel(int32_t record) {
        std::string label;
        InProcess([&] {
            // Loads the record by its number and unloads it again, so table 2 has no current
            // record afterwards. Checks on the current record therefore have to come before this
            // call.
            LoadCurrentRecord(record, 2, 0, 0);
            TypedValue v{};
            GetFieldValue(GetTableDefinition(2), GetTableContext(2)->recordBuffer, 2, &v);
            // The payload starts with a length byte, and the characters follow it.
            label.assign(reinterpret_cast<const char*>(v.payload + 1), v.payload[0]);
            DisposeValue(&v);
            UnloadCurrentRecord(2);
        });
        return label;
    }
    // A subrecord appended to the invoice's lines with n, once the line
    // before it is deselected (as a click below the last line does).
    Handle NewSubrecord(int32_t n) {
        Handle line = 0;
        InProcess([&] {
            // With a current line, AddSubformLine would enter that line again. Clearing the line,
            // the selection and the current subrecord makes it append one.
            Entry()->lineRecord = 0;
            Entry()->selectedLine = 0;
            SetCurrentSubrecordOf(form.tableDefinition, 2, 0);
            DropEntry();
            AddSubformLine(&context);
            // AddSubformLine leaves the new line's buffer in the entry, which is how the caller
            // learns its handle.
            line = Entry()->lineRecord;
            TypedValue v = LongValue(kFieldLong, n);
            SetFieldValue(subtable, line, 1, &v);
        });
        return line;
    }
    int32_t SubrecordN(Handle line) {
        TypedValue v{};
        GetFieldValue(subtable, line, 1, &v);
        int32_t n;
        std::memcpy(&n, v.payload, 4);
        return n;
    }
    // Ends the line's form as the user did and lets the form route one
    // event (a mouse-up, which nothing else handles).
    void EndLineForm(uint8_t action, bool cancelled) {
        // These three fields are what a finished line's form looks like from outside. Nothing is
        // decided here: the dispatch to the outer form below finds them and acts.
        sub.endOfEntry = 1;
        sub.cancelled = cancelled;
        sub.closingAction = action;
        event = ToolboxEvent{};
        event.kind = 2;
        // Installed for this one dispatch, so steps from opening or preparing a line are not
        // recorded.
        gFormRuntime.stepObserver = Record;
        InProcess([&] { DispatchFormEvent(&form, &event); });
        gFormRuntime.stepObserver = nullptr;
    }
    // Looks through every step recorded since the last clear. The form is compared as well,
    // because the outer form can take the same step.
    bool SubformClosed() const {
        for (const Step& s : gSteps)
            if (s.form == &sub && s.step == "CloseFormForEvent") return true;
        return false;
    }
};

TEST_F(SubformLines, AddingToAnEmptySubtableMakesTheFirstSubrecord) {
    AddArea(2);
    Handle first = NewSubrecord(1);
    ASSERT_NE(first, Handle(0));
    // The index of GetNthSubrecord starts at 0, and so does editedRecord below: the first line is
    // 0 although lineCount is 1.
    EXPECT_EQ(GetNthSubrecord(form.tableDefinition, form.record, 2, 0), first);
    EXPECT_EQ(CountSubrecords(form.tableDefinition, form.record, 2), 1);
    EXPECT_EQ(GetSubrecordsOfField(form.tableDefinition, form.record, 2), first) << "the list's own chain too";
    EXPECT_EQ(Entry()->lineCount, 1);
    EXPECT_EQ(Entry()->editedRecord, 0);
    // The lowest bit of the first changedFields byte marks a new subrecord. The cancel test clears
    // and sets this same bit to choose between dropping a line and restoring it.
    EXPECT_TRUE(TbxDerefAs<RecordBuffer>(first)->changedFields[0] & 1) << "marked new";
    // With a current line, adding enters that line.
    InProcess([&] { AddSubformLine(&context); });
    EXPECT_EQ(CountSubrecords(form.tableDefinition, form.record, 2), 1);
    EXPECT_EQ(Entry()->lineRecord, first);
    Handle second = NewSubrecord(2);
    EXPECT_EQ(GetNthSubrecord(form.tableDefinition, form.record, 2, 1), second);
    InProcess([&] {
        EXPECT_EQ(CurrentSubrecordOf(form.tableDefinition, 2), second);
        EXPECT_EQ(LastSubrecordOfField(2, &context), second);
        EXPECT_EQ(LastSubrecordInList(2, &context), second);
        // Walking back from the second line gives the first, and from the first gives 0, which
        // ends the walk.
        EXPECT_EQ(PreviousSubrecord(2, second, &context), first);
        EXPECT_EQ(PreviousSubrecord(2, first, &context), Handle(0));
    });
}

// The new line's index equals the number of lines before it, and the view moves just far enough to
// make it the third one shown. With 5 lines from 0, the new index is 5 and the first visible line
// becomes 5 - 2 = 3. From 4, indexes 4 to 6 already show, so nothing moves.
TEST_F(SubformLines, AHiddenLastLineScrollsByExactlyTheMissingLines) {
    // The area shows 3 lines.
    struct Case {
        int16_t existing, firstVisible, expectedFirst;
    };
    const Case cases[] = {
        {0, 0, 0},  // the new line is the first
        {2, 0, 0},  // the third line still shows
        {3, 0, 1},  // one line short
        {5, 0, 3},  // three lines short
        {5, 2, 3},  // scrolled part of the way already
        {5, 4, 4},  // shown already
    };
    for (const Case& c : cases) {
        // From the second case on, the area and the invoice are replaced. The old invoice still
        // carries the lines of the case before, which would spoil the count of existing lines.
        if (form.subformEntries) {
            TbxDisposeHandle(form.subformEntries);
            DisposeFormObject(lineObjects);
            DisposeFormObject(area);
            InProcess([&] {
                UnloadCurrentRecord(1);
                LoadCurrentRecord(-3, 1, 0, 0);
            });
            // The new invoice has its own buffer, and the form has to follow it or lines would go
            // to the record just unloaded.
            form.record = Context(1).recordBuffer;
        }
        AddArea(2);
        for (int16_t i = 0; i < c.existing; ++i) NewSubrecord(i);
        // Set after the existing lines were made, because adding those can scroll the area as
        // well.
        Entry()->firstVisibleLine = c.firstVisible;
        NewSubrecord(99);
        EXPECT_EQ(Entry()->firstVisibleLine, c.expectedFirst) << c.existing << " lines from " << c.firstVisible;
        EXPECT_EQ(Entry()->editedRecord, c.existing);
    }
}

TEST_F(SubformLines, ANewRelatedLineIsASavedRecordWithItsLinkValue) {
    AddArea(-2);
    // One item already in the selection makes the order visible: the added line has to come last,
    // with index 1.
    NewItem("old");
    InProcess([&] { AddSubformLine(&context); });
    ASSERT_EQ(Context(2).count, 2);
    const int32_t added = Selection(2).back();
    // Zero or more means the record has a number in the file, unlike the -3 of an unsaved one.
    EXPECT_GE(added, 0);
    EXPECT_EQ(Entry()->lineCount, 2);
    EXPECT_EQ(Entry()->editedRecord, 1);
    EXPECT_EQ(Context(2).recordNumber, added) << "the new line is the current record";
    InProcess([&] {
        TypedValue v{};
        GetFieldValue(GetTableDefinition(2), GetTableContext(2)->recordBuffer, 1, &v);
        int32_t invoice;
        std::memcpy(&invoice, v.payload, 4);
        EXPECT_EQ(invoice, 42) << "the invoice's id copied";
    });
}

TEST_F(SubformLines, WithoutCreationRightsOrASaveNoLineIsAdded) {
    AddArea(-2);
    // Without the table's creation group: the alert, and nothing changes.
    Handle saved = gStructure.properties;
    // A zeroed table of properties stands in for the structure's own. Skipping one entry past the
    // header reaches table 2, whose creation group is set to 5.
    gStructure.properties = TbxNewHandleClear(kPropertiesHeaderSize + 2 * kPropertiesEntrySize);
    const int16_t group = 5;
    std::memcpy(TbxDeref(gStructure.properties) + kPropertiesHeaderSize + kPropertiesEntrySize + kCreateAccessGroup,
                &group, 2);
    // An empty message beforehand proves that the text compared below came from this call.
    LastAlertMessage()[0] = 0;
    InProcess([&] {
        // Passwords are on for this one call, so that the group is checked here and the rest of
        // the test runs without restriction.
        UseTestPasswordSystem(true);
        AddSubformLine(&context);
        UseTestPasswordSystem(false);
    });
    TbxDisposeHandle(gStructure.properties);
    gStructure.properties = saved;
    uint8_t expected[256];
    GetIndexedString(expected, kLineCreationAlertList, kLineCreationAlertItem);
    // Without this, a missing string would compare equal to an empty alert and the test would pass
    // for nothing.
    ASSERT_GT(expected[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(LastAlertMessage() + 1), LastAlertMessage()[0]),
              std::string(reinterpret_cast<char*>(expected + 1), expected[0]));
    EXPECT_EQ(Context(2).count, 0);
    EXPECT_EQ(Entry()->lineCount, 0);
    // A record that cannot be saved (the table is full) gives no line either.
    SetTestTableRecords(2, 16777215, kNoDeletedRecord);
    InProcess([&] { AddSubformLine(&context); });
    // Back to 0 records, which is the true count, since neither attempt saved anything.
    SetTestTableRecords(2, 0, kNoDeletedRecord);
    EXPECT_EQ(Context(2).count, 0);
    EXPECT_EQ(Context(2).loaded, 0) << "the unsaved record is released";
    EXPECT_EQ(Entry()->editedRecord, -1);
}

TEST_F(SubformLines, EnteringAnAreaOrEditingALineTakesItsRecord) {
    SubformEntry* entry = AddArea(-2);
    const int32_t first = NewItem("first");
    const int32_t second = NewItem("second");
    // Entering the area scrolls it back and makes the first line current.
    entry->firstVisibleLine = 1;
    InProcess([&] { EnterSubformArea(area, &context); });
    EXPECT_EQ(Entry()->firstVisibleLine, 0);
    EXPECT_EQ(Entry()->editedRecord, 0);
    EXPECT_EQ(Context(2).recordNumber, first);
    EXPECT_EQ(form.currentSubformArea, area);
    EXPECT_EQ(form.entryObject, lineObjects) << "the line's first enterable object";
    // Editing the selected line opens its record in the line's input form.
    Entry()->selectedLine = 2;
    InProcess([&] { EditSubformLine(&context); });
    // The number of the entry whose line is open in the input form, counted from 1. It is 0 when
    // no line is open.
    EXPECT_EQ(form.editedSubformEntry, 1);
    EXPECT_EQ(sub.recordNumber, second);
    EXPECT_EQ(Context(2).position, 1);
    EXPECT_EQ(Context(2).recordNumber, second);
    // Without a line, a new record.
    EndLineForm(kCancel, true);
    // Both marks have to go: no selected line and no edited line is the state in which editing
    // means a new record.
    Entry()->selectedLine = 0;
    Entry()->editedRecord = -1;
    InProcess([&] { EditSubformLine(&context); });
    EXPECT_EQ(sub.recordNumber, -3);
    EXPECT_EQ(Context(2).recordNumber, -3);
    EndLineForm(kCancel, true);
    EXPECT_EQ(Selection(2), (std::vector<int32_t>{first, second})) << "the new record was never saved";
}

TEST_F(SubformLines, LeavingTheRecordClosesTheLinesForm) {
    AddArea(2);
    // Set by hand, this makes the line's form count as open without a line being loaded.
    form.editedSubformEntry = 1;
    event = ToolboxEvent{};
    event.kind = kFormLeaveRecord;
    gFormRuntime.stepObserver = Record;
    InProcess([&] { DispatchFormEvent(&form, &event); });
    gFormRuntime.stepObserver = nullptr;
    ASSERT_GE(gSteps.size(), 2u);
    EXPECT_TRUE(SubformClosed()) << "event 22 reached the line's form as 17";
    // Steps of the outer form are turned into an empty string and pass. What must not appear is
    // the line's form leaving the record itself.
    for (const Step& s : gSteps) EXPECT_NE(s.form == &sub ? s.step : "", "LeaveFormRecord");
    // Being the last step shows the order: the line's form closes first, and then the outer form
    // leaves its record.
    EXPECT_EQ(gSteps.back().step, "LeaveFormRecord");
    EXPECT_EQ(gSteps.back().form, &form);
}

TEST_F(SubformLines, NextOnTheLastRelatedLineSavesItAndStays) {
    AddArea(-2);
    NewItem("a");
    const int32_t last = NewItem("b");
    form.editedSubformEntry = 1;
    InProcess([&] {
        // The position has to match the record being opened. `last` is the second of two items, so
        // position 1, which gives it a previous record and no next one.
        GetTableContext(2)->position = 1;
        OpenLineInInputForm(last, 1, true, &context);
        TypedValue v = AlphaValue("changed");
        SetFieldValue(GetTableDefinition(2), GetTableContext(2)->recordBuffer, 2, &v);
    });
    EXPECT_EQ(sub.recordNumber, last);
    EXPECT_EQ(sub.hasNextRecord, 0);
    EXPECT_EQ(sub.hasPreviousRecord, 1);
    gSteps.clear();
    EndLineForm(kNext, false);
    EXPECT_FALSE(SubformClosed()) << "the line's form stays open";
    EXPECT_EQ(form.editedSubformEntry, 1);
    // Next has nowhere to go from position 1 of two, so the same line is loaded again after the
    // save.
    EXPECT_EQ(Context(2).position, 1);
    EXPECT_EQ(Context(2).recordNumber, last) << "the line's record is current again";
    EXPECT_EQ(sub.recordNumber, last);
    EXPECT_EQ(sub.endOfEntry, 0) << "the line's form goes on";
    EXPECT_EQ(ItemLabel(last), "changed");
    // Previous moves to the first line.
    EndLineForm(kPrevious, false);
    // From position 1, Previous reaches position 0, where a next record exists again.
    EXPECT_EQ(Context(2).position, 0);
    EXPECT_NE(sub.recordNumber, last);
    EXPECT_EQ(sub.hasNextRecord, 1);
}

TEST_F(SubformLines, AcceptSavesTheLineAndANewRelatedLineIsFollowedByAnother) {
    AddArea(-2);
    const int32_t item = NewItem("item");
    form.editedSubformEntry = 1;
    InProcess([&] {
        GetTableContext(2)->position = 0;
        OpenLineInInputForm(item, 1, true, &context);
        // The change sits in the buffer of table 2's current record. The label read after the
        // accept shows that it was written out.
        TypedValue v = AlphaValue("accepted");
        SetFieldValue(GetTableDefinition(2), GetTableContext(2)->recordBuffer, 2, &v);
    });
    gSteps.clear();
    EndLineForm(kAccept, false);
    EXPECT_EQ(ItemLabel(item), "accepted");
    EXPECT_TRUE(SubformClosed());
    EXPECT_EQ(form.editedSubformEntry, 0);
    // A new record accepted is saved, joins the lines, and a new one opens.
    form.editedSubformEntry = 1;
    InProcess([&] {
        OpenLineInInputForm(-3, 1, true, &context);
        TypedValue v = AlphaValue("new");
        SetFieldValue(GetTableDefinition(2), GetTableContext(2)->recordBuffer, 2, &v);
    });
    // Drops the close recorded by the first accept, which would otherwise make SubformClosed
    // answer true for the second.
    gSteps.clear();
    EndLineForm(kAccept, false);
    EXPECT_FALSE(SubformClosed());
    EXPECT_EQ(form.editedSubformEntry, 1);
    EXPECT_EQ(sub.recordNumber, -3) << "the next new line";
    EXPECT_EQ(Context(2).recordNumber, -3);
    // Checked with ASSERT because the next line indexes the second element. The third record,
    // still being entered, is not in the selection.
    ASSERT_EQ(Selection(2).size(), 2u);
    EXPECT_EQ(ItemLabel(Selection(2)[1]), "new");
}

TEST_F(SubformLines, ACancelledLineIsDroppedWhenNewAndOtherwiseOnlyLosesItsChanges) {
    // Related table.
    AddArea(-2);
    const int32_t kept = NewItem("kept");
    const int32_t added = NewItem("added");
    form.editedSubformEntry = 1;
    InProcess([&] {
        GetTableContext(2)->position = 0;
        OpenLineInInputForm(kept, 1, true, &context);
        TypedValue v = AlphaValue("typed");
        SetFieldValue(GetTableDefinition(2), GetTableContext(2)->recordBuffer, 2, &v);
    });
    // A cancel on an existing record keeps it in the selection and leaves "typed" unwritten.
    EndLineForm(kCancel, true);
    EXPECT_EQ(ItemLabel(kept), "kept");
    EXPECT_EQ(Selection(2), (std::vector<int32_t>{kept, added}));
    EXPECT_EQ(form.editedSubformEntry, 0);
    // A new line whose record was saved meanwhile, with its new mark.
    form.editedSubformEntry = 1;
    InProcess([&] {
        GetTableContext(2)->position = 1;
        OpenLineInInputForm(added, 1, true, &context);
        TbxDerefAs<RecordBuffer>(sub.record)->changedFields[0] |= 1;
    });
    // Recreates a line that began as new and got saved during entry: the form says -3 while the
    // record has a real number. The cancel must then take it out of the selection and out of the
    // table.
    sub.recordNumber = -3;
    EndLineForm(kCancel, true);
    EXPECT_EQ(Selection(2), (std::vector<int32_t>{kept}));
    InProcess([&] { EXPECT_EQ(CountRecordsInTable(2), 1); });

    // Subtable.
    TbxDisposeHandle(form.subformEntries);
    // The handle was just disposed. AddArea stores a new one for the subtable area.
    form.subformEntries = 0;
    DisposeFormObject(lineObjects);
    DisposeFormObject(area);
    AddArea(2);
    EXPECT_EQ(form.record, Context(1).recordBuffer) << "the invoice stays the form's record";
    Handle existing = NewSubrecord(7);
    // Without its new mark the subrecord counts as an existing line. With the mark, a cancel would
    // be a case for dropping it.
    TbxDerefAs<RecordBuffer>(existing)->changedFields[0] &= uint8_t(~1);
    form.editedSubformEntry = 1;
    InProcess([&] {
        // Subrecords have no record number to open by. The entry's lineRecord says which line is
        // meant, and the number passed is 0 for an existing one and -3 for a new one.
        Entry()->lineRecord = existing;
        OpenLineInInputForm(0, 1, true, &context);
        TypedValue v = LongValue(kFieldLong, 8);
        SetFieldValue(subtable, sub.record, 1, &v);
    });
    EndLineForm(kCancel, true);
    ASSERT_EQ(CountSubrecords(form.tableDefinition, form.record, 2), 1);
    EXPECT_EQ(SubrecordN(GetNthSubrecord(form.tableDefinition, form.record, 2, 0)), 7) << "the line as it was";
    form.editedSubformEntry = 1;
    InProcess([&] { OpenLineInInputForm(-3, 1, true, &context); });
    // Opening a new subrecord links it at once, so the count is 2 before anything is accepted, and
    // the cancel has to unlink it. A new related record joins the selection when it is saved.
    EXPECT_EQ(CountSubrecords(form.tableDefinition, form.record, 2), 2);
    EndLineForm(kCancel, true);
    EXPECT_EQ(CountSubrecords(form.tableDefinition, form.record, 2), 1) << "the new line unlinked";
    EXPECT_EQ(SubrecordN(GetNthSubrecord(form.tableDefinition, form.record, 2, 0)), 7);
}

// The cases stay within pages 1 to 3: Next from 2 gives 3 and from 3 stays at 3, and Previous from
// 1 stays at 1. Each move ends the line's form and opens the same line again on the resulting
// page.
TEST_F(SubformLines, PageMovesStayWithinTheLinesForm) {
    AddArea(2);
    Handle line = NewSubrecord(1);
    struct Case {
        int16_t page;
        uint8_t action;
        int16_t expected;
    };
    const Case cases[] = {
        {1, kPreviousPage, 1}, {3, kNextPage, 3}, {2, kNextPage, 3}, {2, kPreviousPage, 1},
        {2, kFirstPage, 1},    {1, kLastPage, 3},
    };
    for (const Case& c : cases) {
        form.editedSubformEntry = 1;
        InProcess([&] {
            // Set for every case, because the line to open is taken from the entry.
            Entry()->lineRecord = line;
            OpenLineInInputForm(0, c.page, true, &context);
        });
        ASSERT_EQ(sub.currentPage, c.page);
        EndLineForm(c.action, false);
        EXPECT_EQ(sub.currentPage, c.expected) << c.page << " action " << int(c.action);
        EXPECT_EQ(form.editedSubformEntry, 1) << "the line is open again";
        EXPECT_EQ(Entry()->lineRecord, line);
    }
}

// A method run for a form reads the form's event through the language: the
// event function and the phase functions answer from the event the method
// was called with, and while the form enters a new record of its table the
// sequence number is the counter + 1, not taken.
TEST_F(SubformLines, AMethodOfTheFormSeesItsEventAndANewRecordsNumberThroughTheLanguage) {
    // The frame holds a reference to the form and not its address, so it can be found out that the
    // form is gone once the reference is released.
    frame.contextLong = FormStateReference(&form);
    // Event 1 belongs to none of the three phases, so every phase function has to answer false for
    // it.
    struct Case {
        uint8_t event;
        bool phase3, phase10, groupB;
    } cases[] = {{3, true, false, false}, {10, false, true, false}, {13, false, false, true}, {1, false, false, false}};
    for (const Case& c : cases) {
        frame.secondContextByte = c.event;
        RunText("vEvent:=GetFormEvent");
        RunText("vThree:=InPhase3");
        RunText("vTen:=InPhase10");
        RunText("vGroup:=InPhaseGroupB");
        EXPECT_EQ(Number("vEvent"), c.event);
        EXPECT_EQ(Number("vThree") != 0, c.phase3) << int(c.event);
        EXPECT_EQ(Number("vTen") != 0, c.phase10) << int(c.event);
        EXPECT_EQ(Number("vGroup") != 0, c.groupB) << int(c.event);
    }
    // The frame keeps the old reference on purpose. Looking it up now finds no form, and the event
    // is 0 although the frame's event byte is still set.
    ReleaseFormStateReference(&form);
    RunText("vEvent:=GetFormEvent");
    EXPECT_EQ(Number("vEvent"), 0) << "a form no longer in use gives no event";
    frame.contextLong = 0;
    frame.secondContextByte = 0;

    // The directory entry is packed: its counter is read by value.
    const auto Counter = [] { return int32_t(TableDirectoryEntryOf(1)->counter); };
    const int32_t counter = Counter();
    InProcess([&] { IncludeInBitSet(CurrentProcessRecord()->busyTables, 1, 32); });
    // Asked twice, because a number taken on the first call would make the second answer counter +
    // 2.
    for (int i = 0; i < 2; ++i) {
        RunText("vNumber:=GetSequenceNumber([Invoices])");
        EXPECT_EQ(Number("vNumber"), counter + 1) << "asked again: still not taken";
        EXPECT_EQ(Counter(), counter);
    }
    // With table 1 no longer marked busy, the same call returns counter + 1 again but now advances
    // the counter.
    InProcess([&] { std::memset(CurrentProcessRecord()->busyTables, 0, 32); });
    RunText("vNumber:=GetSequenceNumber([Invoices])");
    EXPECT_EQ(Number("vNumber"), counter + 1);
    EXPECT_EQ(Counter(), counter + 1) << "outside the entry the number is taken";
}

// The subrecord commands take the subtable's form by name (its first 31
// characters, compared as variable names) and refuse one whose access group
// leaves the user out: the form is run only when found and allowed.
TEST_F(SubformLines, TheSubrecordCommandsRunTheNamedFormOnlyWhenTheUserMayUseIt) {
    // 44 characters long. Its first 31, "Line form with a name that goes", are what the list
    // stores, so the full name given to the command has to match the cut one.
    const std::string longName = "Line form with a name that goes past its cut";
    Handle list = TbxNewHandleClear(kFormListHeaderSize + 2 * kFormListEntrySize);
    const int16_t header[3] = {2, 1, 2};
    std::memcpy(TbxDeref(list), header, 6);
    const std::string names[2] = {longName.substr(0, 31), "Other"};
    for (int16_t n = 0; n < 2; ++n) {
        uint8_t* entry = TbxDeref(list) + kFormListHeaderSize + n * kFormListEntrySize;
        // Names are stored with a length byte in front, so the characters start one byte further
        // on.
        entry[kFormListNameOffset] = uint8_t(names[n].size());
        std::memcpy(entry + kFormListNameOffset + 1, names[n].data(), names[n].size());
        const int16_t id = int16_t(30 + n);
        std::memcpy(entry + kFormListIdOffset, &id, 2);
    }
    Handle stored;
    std::memcpy(&stored, TbxDeref(subtable) + kDefinitionTFQZHandle, 4);
    std::memcpy(TbxDeref(subtable) + kDefinitionTFQZHandle, &list, 4);
    // Writes the group of the first form, the long-named one. "Other" keeps group 0, which shuts
    // nobody out.
    auto setGroup = [&](int16_t group) {
        std::memcpy(TbxDeref(list) + kFormListHeaderSize + kFormListGroupOffset, &group, 2);
    };
    // Static, so that the observer below can write it without capturing anything.
    static int16_t gLoadedIndex;
    gFormRuntime.stepObserver = [](const char* step, const FormState*) {
        // The subtable's form (the access alert is a form too).
        if (std::string(step) == "LoadFormForEvent" && gFormRunner.subtableInputForm)
            gLoadedIndex = gFormRunner.subtableInputForm;
    };
    // "oth@" finds "Other" by its beginning and without regard to case, while "Others" finds
    // nothing, since a name without @ has to match as a whole.
    struct Case {
        std::string name;
        int16_t group;
        bool userInGroup;
        int16_t loaded; // the form index the run loads, 0 none
    } cases[] = {
        {longName, 0, false, 1},         {"Other", 0, false, 2}, {"oth@", 0, false, 2},
        {longName, 3, false, 0},         {longName, 3, true, 1}, {"Others", 0, false, 0},
    };
    int16_t user = 0;
    InProcess([&] { user = CurrentUser; });
    for (const Case& c : cases) {
        setGroup(c.group);
        // The user is the process's: user 2, without all rights while
        // passwords are on.
        UseTestPasswordSystem(!c.userInGroup);
        InProcess([&] {
            CurrentUser = c.userInGroup ? user : 2;
            // The flag depends on the user, so it is worked out again after each change of user.
            AllRightsFlag = ComputeAllRightsFlag(CurrentUser);
        });
        // Reset to -1, so that a command that loads no form is told apart from one that repeats
        // the form of the case before.
        gLoadedIndex = -1;
        RunText("AddSubrecordWithForm([Invoices]lines;\"" + c.name + "\")");
        EXPECT_EQ(gLoadedIndex, c.loaded ? c.loaded : -1) << c.name << " group " << c.group;
        // Back at 0 after the command whether or not a form ran, so the choice does not carry over
        // to a later run.
        EXPECT_EQ(gFormRunner.subtableInputForm, 0) << c.name;
    }
    UseTestPasswordSystem(false);
    InProcess([&] {
        CurrentUser = user;
        AllRightsFlag = 1;
    });
    gFormRuntime.stepObserver = nullptr;
    // The subtable gets its own form list back before the temporary one is disposed.
    std::memcpy(TbxDeref(subtable) + kDefinitionTFQZHandle, &stored, 4);
    TbxDisposeHandle(list);
}

TEST_F(SubformLines, CancelTransactionEndsTheSubtableEntryOfTheMethodsForm) {
    AddArea(2);
    Handle line = NewSubrecord(3);
    form.editedSubformEntry = 1;
    InProcess([&] {
        Entry()->lineRecord = line;
        OpenLineInInputForm(0, 1, true, &context);
    });
    gSteps.clear();
    gFormRuntime.stepObserver = Record;
    // Gives the command the form it is run for. The pointer is reset right after, because `form`
    // ends with the test.
    InProcess([&] { CurrentFormContext = &form; });
    RunText("CancelCurrentTransaction");
    InProcess([&] { CurrentFormContext = nullptr; });
    gFormRuntime.stepObserver = nullptr;
    EXPECT_EQ(lastError, 0);
    EXPECT_TRUE(SubformClosed());
    EXPECT_EQ(form.editedSubformEntry, 0);
    // The line's form is on no page once its entry has ended. Pages count from 1.
    EXPECT_EQ(sub.currentPage, 0);
}

} // namespace
