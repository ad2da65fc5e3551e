// The order and the gates of a form's object, table and form methods for
// one event, and what a call leaves as it was.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"

#include "engine/db/NamedSets.h"
#include "engine/db/TableContext.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/forms/model/Forms.h"
#include "engine/util/Runtime.h"

#include <string>

namespace {

// Calls the runtime's method dispatch on a small hand-built form and compares the steps it reports
// with the expected list. SetMask decides which events an object or a form hears, Call runs one
// event, and SeeStep records each step in gSteps. The companion resource hook supplies no code, so
// the steps stand for the methods. Where a method's effect matters, SeeStep plays it by swapping
// the table's current record. The last two tests check the named set "UserSet", built from a
// table's highlight bitmap.
std::vector<std::string> gSteps;
// The record SeeStep makes current during the object's method; 0 means no swap. The test that sets
// it also disposes it.
Handle gNewRecord = 0;
void SeeStep(const char* step, const FormState*) {
    gSteps.push_back(step);
    // The object's method makes another record of the form's table current.
    if (gNewRecord && std::string(step) == "ObjectMethod") {
        GetTableContext(1)->recordBuffer = gNewRecord;
        GetTableContext(1)->loaded = 1;
    }
}

// Answers each request with no list and a count of 0, so a method number such as 7 leads to a
// reported step but to no code.
void NoCode(int16_t, Handle* list, int16_t* count) {
    *list = 0;
    *count = 0;
}

class FormMethods : public FormRuntimeTest {
protected:
    FormState form{};
    FormEventContext context{};
    Handle pages = 0;
    Handle field = 0;
    Handle button = 0;
    void SetUp() override {
        FormRuntimeTest::SetUp();
        pages = NewFormRecord();
        SetFormLastPage(pages, 1);
        field = NewFormObjectOfType(kFieldObjectType);
        button = NewFormObjectOfType(kActiveObjectType);
        // A Pascal string: the length byte 6 and six letters, 7 bytes in all without the closing
        // zero.
        std::memcpy(FormObjectAs<ActiveObjectRecord>(button)->variableName, "\6bOkay1", 7);
        FormObjectAs<ActiveObjectRecord>(button)->kind = kButtonKind;
        form.tableNumber = 1;
        form.tableDefinition = GetTableDefinition(1);
        form.pageContainer = pages;
        form.subformCount = 0;
        // A marker: finding "before" after a call shows that the object's own name did not stay.
        std::memcpy(form.currentObjectName, "\6before", 7);
        context.form = &form;
        SetCompanionResourceHook(&NoCode);
        gSteps.clear();
        gNewRecord = 0;
        gFormRuntime.stepObserver = &SeeStep;
    }
    void TearDown() override {
        gFormRuntime.stepObserver = nullptr;
        SetCompanionResourceHook(nullptr);
        // The table may still hold the record SeeStep put there, which its test has already
        // disposed, so it is cleared before the base class tears down.
        GetTableContext(1)->recordBuffer = 0;
        GetTableContext(1)->loaded = 0;
        DisposeFormObject(field);
        DisposeFormObject(button);
        DisposeFormObject(pages);
        ResetFormRuntimeState();
        FormRuntimeTest::TearDown();
    }
    // Returns the steps of this call alone. Method 0 means the object has no method. Entry 0 is
    // the main form, and 1 is its first subform entry.
    std::vector<std::string> Call(Handle object, uint8_t event, int16_t method = 7, int16_t entry = 0) {
        gSteps.clear();
        CallFormObjectMethod(form.tableDefinition, form.record, method, entry, 0, object, event, &context);
        return gSteps;
    }
};

using Steps = std::vector<std::string>;

TEST_F(FormMethods, ObjectThenTableThenFormEachUnderItsOwnersMask) {
    struct Case {
        const char* what;
        std::initializer_list<int> objectMask;
        std::initializer_list<int> formMask;
        int16_t method;
        uint8_t event;
        Steps steps;
    };
    // The object's method needs a method number and the event in the object's mask, while the
    // table's and the form's methods go together under the form's mask. In the last case event 13
    // is in neither mask, but both hold 4, the click, and that is enough.
    const Case cases[] = {
        {"all have it", {20}, {20}, 7, 20, {"ObjectMethod", "TableMethod", "FormMethod"}},
        {"only the object", {20}, {4}, 7, 20, {"ObjectMethod"}},
        {"only the form", {4}, {20}, 7, 20, {"TableMethod", "FormMethod"}},
        {"no object method", {20}, {20}, 0, 20, {"TableMethod", "FormMethod"}},
        {"a double click heard as a click", {4}, {4}, 7, 13, {"ObjectMethod", "TableMethod", "FormMethod"}},
    };
    for (const Case& c : cases) {
        SetMask(field, c.objectMask);
        SetMask(pages, c.formMask);
        EXPECT_EQ(Call(field, c.event, c.method), c.steps) << c.what;
    }
    // A list form has no table method.
    form.listForm = 1;
    SetMask(pages, {20});
    EXPECT_EQ(Call(0, 20, 0), (Steps{"FormMethod"}));
}

TEST_F(FormMethods, TheObjectsThatStandForNoneRunAsTheirOwnEvents) {
    // Object -1 given with event 4 runs as 10, -5 as 11, -6 as 12: the
    // object method always (no mask to ask), the others under the form's.
    for (auto [object, event] : {std::pair{Handle(-1), 10}, {Handle(-5), 11}, {Handle(-6), 12}}) {
        SetMask(pages, {event});
        EXPECT_EQ(Call(object, 4), (Steps{"ObjectMethod", "TableMethod", "FormMethod"})) << event;
        // The number passed in, 4, is now in the form's mask, yet the table and form methods stay
        // silent: the event is renumbered before the mask is asked.
        SetMask(pages, {4});
        EXPECT_EQ(Call(object, 4), (Steps{"ObjectMethod"})) << event;
    }
}

TEST_F(FormMethods, TheObjectsNameStaysOnlyAfterTheEventsThatReportIt) {
    // 14 and 15 are in the mask, so for them the method runs and "before" must have been put back.
    // Event 1 is not in it, so there the object's method is not called at all.
    SetMask(button, {4, 13, 15, 17, 19, 20, 14});
    for (uint8_t event : {4, 13, 17, 19, 20}) {
        // Set again for each event, since the one before leaves "bOkay1" behind.
        std::memcpy(form.currentObjectName, "\6before", 7);
        Call(button, event);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(form.currentObjectName + 1), form.currentObjectName[0]), "bOkay1")
            << int(event);
    }
    for (uint8_t event : {14, 15, 1}) {
        std::memcpy(form.currentObjectName, "\6before", 7);
        Call(button, event);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(form.currentObjectName + 1), form.currentObjectName[0]), "before")
            << int(event);
    }
}

TEST_F(FormMethods, TheFormHoldsTheRecordTheMethodLeftAndThePathIsAsBefore) {
    ProcessRecord* process = CurrentProcessRecord();
    // Two levels, 4 and 9, stand for a path in use when the event arrives; the call must hand back
    // both the count and all six numbers.
    process->subtableLevelCount = 2;
    const int16_t path[6] = {4, 9, 0, 0, 0, 0};
    std::memcpy(process->subtableLevels, path, sizeof path);
    Handle stale = TbxNewHandleClear(8);
    form.record = stale;
    gNewRecord = TbxNewHandleClear(8);
    SetMask(field, {20});
    SetMask(pages, {20});
    // During the object's method SeeStep makes gNewRecord current in table 1, and the form must
    // then take it from there in place of the stale one.
    Call(field, 20);
    EXPECT_EQ(form.record, gNewRecord);
    EXPECT_EQ(process->subtableLevelCount, 2);
    EXPECT_EQ(std::memcmp(process->subtableLevels, path, sizeof path), 0);
    EXPECT_EQ(process->currentObjectReference, nullptr);
    EXPECT_EQ(form.inObjectMethod, 0);
    EXPECT_EQ(form.displaySuspended, 0);
    TbxDisposeHandle(stale);
    TbxDisposeHandle(gNewRecord);
    // Otherwise SeeStep would make the disposed record current at the next object method.
    gNewRecord = 0;
}

TEST_F(FormMethods, ASubformEventReachesTheMainFormWhenOnlyItsMaskHasIt) {
    Handle area = NewFormObjectOfType(kSubformObjectType);
    FormObjectAs<SubformObjectRecord>(area)->tableReference = -2;
    Handle lineForm = NewFormRecord();
    SubformEntry entry{};
    entry.areaObject = area;
    entry.objects = lineForm;
    entry.tableDefinition = GetTableDefinition(2);
    // The entries are kept by value in one block, so the form sees the copy and later changes to
    // the local entry would not reach it.
    form.subformEntries = TbxNewHandleClear(int32_t(sizeof entry));
    std::memcpy(TbxDeref(form.subformEntries), &entry, sizeof entry);
    form.subformCount = 1;
    SetMask(lineForm, {1});
    SetMask(pages, {20});
    // The step names don't say which form ran, so the masks do: one pair of steps comes from the
    // main form here and from the subform in the next call. With event 20 in both masks the pair
    // comes twice.
    EXPECT_EQ(Call(0, 20, 0, 1), (Steps{"TableMethod", "FormMethod"}));
    SetMask(lineForm, {20});
    SetMask(pages, {1});
    EXPECT_EQ(Call(0, 20, 0, 1), (Steps{"TableMethod", "FormMethod"}));
    SetMask(pages, {20});
    EXPECT_EQ(Call(0, 20, 0, 1), (Steps{"TableMethod", "FormMethod", "TableMethod", "FormMethod"}));
    EXPECT_EQ(form.subformMethod, 0);
    TbxDisposeHandle(form.subformEntries);
    DisposeFormObject(lineForm);
    DisposeFormObject(area);
}

TEST_F(FormMethods, AListFormsLayoutPublishesItsHighlightedRecordsAsUserSet) {
    TableContext* table = GetTableContext(1);
    table->highlightBitmap = TbxNewHandleClear(40);
    table->highlightBitCount = 300;
    TbxDeref(table->highlightBitmap)[0] = 0x81;
    // 300 bits end in byte 37, so byte 39 is padding. Finding it in the set shows that the whole
    // bitmap is copied, not just the counted bits.
    TbxDeref(table->highlightBitmap)[39] = 0x10;
    form.listForm = 1;
    // 29 is the event RunResizeEventMethods sends, so the form's method runs. No table method is
    // expected, as this is a list form.
    SetMask(pages, {29});
    gSteps.clear();
    RunResizeEventMethods(&context);
    EXPECT_EQ(gSteps, (Steps{"FormMethod"}));
    const uint8_t name[] = "\7UserSet";
    Handle set = FindNamedSet(name);
    ASSERT_NE(set, Handle(0));
    EXPECT_EQ(NamedSetTable(set), 1);
    EXPECT_EQ(NamedSetBitCount(set), 300);
    // A header of 100 bytes and the 40 bytes of the bitmap.
    ASSERT_EQ(TbxGetHandleSize(set), 140);
    EXPECT_EQ(std::memcmp(TbxDeref(set) + kNamedSetHeader, TbxDeref(table->highlightBitmap), 40), 0);
    DeleteNamedSet(name);
    TbxDisposeHandle(table->highlightBitmap);
    table->highlightBitmap = 0;
    table->highlightBitCount = 0;
}

TEST_F(FormMethods, InsideATransactionUserSetsCopyHoldsTheTransactionsHighlightedRecords) {
    TableContext* table = GetTableContext(1);
    table->highlightBitmap = TbxNewHandleClear(4);
    table->highlightBitCount = 30;
    TbxDeref(table->highlightBitmap)[0] = 0x02;
    // The two bitmaps differ in size, count and bits set (30 bits with 0x02 in byte 0, 20 bits
    // with 0x05 in byte 2), so a mix-up between the set and its copy would show.
    table->transactionHighlightBitmap = TbxNewHandleClear(3);
    table->transactionRecordCount = 20;
    TbxDeref(table->transactionHighlightBitmap)[2] = 0x05;
    form.listForm = 1;
    const uint8_t name[] = "\7UserSet";
    // Outside a transaction the copy is left alone.
    PublishUserSet(&context);
    EXPECT_EQ(FindTransactionSetCopy(name), Handle(0));
    ProcessRecord* p = CurrentProcessRecord();
    p->inTransaction = 1;
    PublishUserSet(&context);
    Handle set = FindNamedSet(name);
    Handle copy = FindTransactionSetCopy(name);
    ASSERT_NE(set, Handle(0));
    ASSERT_NE(copy, Handle(0));
    EXPECT_EQ(NamedSetBitCount(set), 30);
    EXPECT_EQ(TbxDeref(set)[kNamedSetHeader], 0x02);
    EXPECT_EQ(NamedSetTable(copy), 1);
    EXPECT_EQ(NamedSetBitCount(copy), 20);
    // The same 100 byte header and 3 bytes, enough for 20 bits.
    ASSERT_EQ(TbxGetHandleSize(copy), 103);
    EXPECT_EQ(TbxDeref(copy)[kNamedSetHeader + 2], 0x05);
    // Deleting the set by name takes the transaction's copy with it; inTransaction is still 1 at
    // this point.
    DeleteNamedSet(name);
    EXPECT_EQ(FindTransactionSetCopy(name), Handle(0));
    p->inTransaction = 0;
    TbxDisposeHandle(table->highlightBitmap);
    TbxDisposeHandle(table->transactionHighlightBitmap);
    table->highlightBitmap = table->transactionHighlightBitmap = 0;
    table->highlightBitCount = table->transactionRecordCount = 0;
}

} // namespace
