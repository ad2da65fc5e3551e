// What an entry starts beyond its own object: the related record of a
// related field looked up, the entered object's text following a method's
// change, and updates of the process's other windows.
#include "engine/forms/runtime/tests/FormEntryFixture.h"

#include "engine/db/CurrentRecords.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/core/Scheduler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives ValidateAndStoreEntry without typing events, through a text record of its own. The tests
// also change state outside the form: the process's relation switches, gRelatedLookup and table
// 2's selection count. TearDown clears the switches and gRelatedLookup, while a test that changes
// a count, a window pointer or the front process puts it back itself.
class RelatedEntry : public FormEntryTest {
protected:
    TEHandle te = 0;
    void SetUp() override {
        FormEntryTest::SetUp();
        const Rect frame{0, 0, 20, 200};
        te = TbxTENew(&frame, &frame);
    }
    void TearDown() override {
        TbxTEDispose(te);
        CurrentProcessRecord()->relationFlags[0] = CurrentProcessRecord()->relationFlags[1] = 0;
        gRelatedLookup = RelatedLookupState{};
        FormEntryTest::TearDown();
    }
    // The object passed in decides which field is entered, so this also serves for the name field.
    // The check context is filled by hand from the fixture's form, with `te` standing in for the
    // form's own entry text.
    bool EnterCity(Handle object, const std::string& text) {
        TbxTESetText(text.data(), int32_t(text.size()), te);
        EntryCheckContext check;
        check.objects = form.pageObjects;
        check.definition = definition;
        check.record = record;
        check.object = object;
        check.table = 1;
        check.textEdit = te;
        check.form = &form;
        return ValidateAndStoreEntry(&check);
    }
};

TEST_F(RelatedEntry, AnEnteredRelatedFieldHasItsRelatedRecordLookedUp) {
    Handle city = Field(kCity);
    struct Case {
        const char* what;
        uint16_t flags;
        uint8_t firstSwitch, secondSwitch;
        bool lookedUp;
    };
    // Either flag bit on the field, or either process-wide switch, is enough by itself to start
    // the lookup; the first row is the control with none set.
    const Case cases[] = {
        {"no relation setting", 0, 0, 0, false},
        {"automatic relation", 0x40, 0, 0, true},
        {"looked up on entry", 0x10, 0, 0, true},
        {"every relation automatic", 0, 1, 0, true},
        {"every relation looked up on entry", 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SetFlags(kCity, kEnterable | kModifiable | c.flags);
        CurrentProcessRecord()->relationFlags[0] = c.firstSwitch;
        CurrentProcessRecord()->relationFlags[1] = c.secondSwitch;
        // The related table's selection: a lookup that finds nothing empties it.
        GetTableContext(2)->count = 3;
        EXPECT_TRUE(EnterCity(city, "Paris")) << c.what;
        // No record of table 2 matches "Paris", so a lookup leaves 0 and an untouched 3 means that
        // none ran. The count is set again on each pass because the case before may have emptied
        // it.
        EXPECT_EQ(GetTableContext(2)->count, c.lookedUp ? 0 : 3) << c.what;
        EXPECT_EQ(FieldFlagsOf(definition, kCity), kEnterable | kModifiable | c.flags) << "the flags as they were";
        EXPECT_EQ(CurrentProcessRecord()->entryLevel, 0) << "the refresh closes the level it opened";
        EXPECT_FALSE(gRelatedLookup.pending);
    }
    GetTableContext(2)->count = 0;
    // A field without a related table looks nothing up.
    SetFlags(kName, kEnterable | kModifiable | 0x40);
    // The name field now carries 0x40, the bit that made the city field look up, so a count still
    // at 3 shows that the flag alone is not enough.
    GetTableContext(2)->count = 3;
    EXPECT_TRUE(EnterCity(Field(kName), "Ann"));
    EXPECT_EQ(GetTableContext(2)->count, 3);
    GetTableContext(2)->count = 0;
}

TEST_F(RelatedEntry, TheRelatedRecordMadeCurrentIsTheOneTheLeavingStepFinds) {
    Handle cities = GetTableDefinition(2);
    Handle buffer = 0;
    NewRecordBuffer(cities, &buffer, 0);
    TypedValue paris{};
    paris.type = kAlphaValue;
    paris.payload[0] = 5;
    std::memcpy(paris.payload + 1, "Paris", 5);
    SetFieldValue(cities, buffer, 1, &paris);
    TableContext* related = GetTableContext(2);
    // The context borrows the buffer. It must be detached again before FreeRecordBuffer, or the
    // context would keep a freed handle.
    related->recordBuffer = buffer;
    related->recordNumber = 4;
    related->loaded = 1;
    EXPECT_EQ(FindRelatedRecord(&paris, 1, 2), 4) << "the current record holds the value";
    TypedValue lyon = paris;
    // The copy keeps the old bytes past the new length: the payload reads "Lyons" but its length
    // byte is 4, so the comparison has to stop at the length.
    lyon.payload[0] = 4;
    std::memcpy(lyon.payload + 1, "Lyon", 4);
    EXPECT_EQ(FindRelatedRecord(&lyon, 1, 2), -1) << "another value goes to the index (none here)";
    related->recordBuffer = 0;
    related->recordNumber = -1;
    related->loaded = 0;
    FreeRecordBuffer(cities, buffer);
}

TEST_F(RelatedEntry, ARefreshPutsTheNewValueIntoTheEnteredObjectsText) {
    Handle name = Field(kName);
    EnterFormObject(&context, name);
    ASSERT_EQ(form.entryObject, name);
    ClearRelatedFieldFlags(&context);
    RunObjectListMethods(&context);
    TypedValue v{};
    v.type = kAlphaValue;
    v.payload[0] = 4;
    std::memcpy(v.payload + 1, "Zoey", 4);
    // Writes to the record, not to the text being edited, as a method would; "Zoey" can then reach
    // the entry text only through the refresh.
    SetFieldValue(definition, record, kName, &v);
    RefreshChangedObjects(&context);
    EXPECT_EQ(EntryText(), "Zoey");
}

TEST_F(RelatedEntry, AnotherWindowsUpdateGoesToItsOwnFormOrIsNoted) {
    Rect bounds{60, 60, 200, 300};
    WindowPtr other = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\5Other"), true, 0,
                                   InFrontOfAll(), false, 0);
    ASSERT_NE(other, nullptr);
    ProcessRecord* process = CurrentProcessRecord();
    // A local that the process record points to for a while, so the saved pointers must be back
    // before the test returns.
    FormState owner{};
    owner.window = other;
    void* savedWindow = process->mainWindow;
    void* savedContext = process->defaultFormContext;
    process->mainWindow = other;
    process->defaultFormContext = &owner;
    event.kind = kUpdateEvent;
    event.message = TbxWindowReference(other);
    owner.formActive = 0;
    UpdateFormWindow(&context);
    EXPECT_EQ(owner.updatePending, 1) << "an inactive form notes it";
    process->mainWindow = savedWindow;
    process->defaultFormContext = savedContext;
    event = ToolboxEvent{};
    TbxDisposeWindow(other);
    // The port is set to the fixture's window so that later drawing does not go to the disposed
    // one.
    TbxSetPort(window);

    const int16_t front = gScheduler.frontProcess;
    gScheduler.frontProcess = CurrentProcessNumber;
    EXPECT_TRUE(CurrentProcessOwnsFrontWindow());
    gScheduler.frontProcess = int16_t(-CurrentProcessNumber);
    EXPECT_TRUE(CurrentProcessOwnsFrontWindow()) << "the number counts without its sign";
    // Differs from the current number in more than its sign: for process 1, both 1 and -1 match
    // but 2 does not.
    gScheduler.frontProcess = int16_t(CurrentProcessNumber + 1);
    EXPECT_FALSE(CurrentProcessOwnsFrontWindow());
    gScheduler.frontProcess = front;
}

} // namespace
