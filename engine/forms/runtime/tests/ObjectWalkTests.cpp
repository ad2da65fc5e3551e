// The walks over a form's objects: which methods run for one event, in what
// order, what stops them, and what they leave as it was.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"

#include "engine/db/Records.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/SharedMethodCode.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Steps = std::vector<std::string>;
// Shared by the observer and the tests because an observer is installed as a plain function and
// can carry no state of its own. SetUp and Walk empty it; a test that calls a runtime function
// directly clears it first.
Steps gSteps;
// The language error the n-th object method leaves (0: none).
int gFailAtObject = 0;

// Notes the step before counting, so the count includes the method now announced: with
// gFailAtObject at 2, LastError is set during the second "ObjectMethod" and at no other step. The
// zero check comes before the count, so other tests never raise the error.
void SeeStep(const char* step, const FormState*) {
    gSteps.push_back(step);
    if (std::string(step) == "ObjectMethod" && gFailAtObject &&
        int(std::count(gSteps.begin(), gSteps.end(), "ObjectMethod")) == gFailAtObject)
        LastError = -10000;
}

// Stands in for the lookup of stored method code and answers that there is none. Steps are still
// noted for such methods, so a test can check the order of a walk without running any code.
void NoCode(int16_t, Handle* list, int16_t* count) {
    *list = 0;
    *count = 0;
}

class ObjectWalks : public FormRuntimeTest {
protected:
    // The form record the walks run over. It owns the objects that Add appends, and TearDown
    // disposes of it after each test.
    Handle pages = 0;
    void SetUp() override {
        FormRuntimeTest::SetUp();
        pages = NewFormRecord();
        // Gives the form pages 0 to 2 before Add appends to them.
        SetFormLastPage(pages, 2);
        SetCompanionResourceHook(&NoCode);
        gSteps.clear();
        gFailAtObject = 0;
        gFormRuntime.stepObserver = &SeeStep;
    }
    void TearDown() override {
        gFormRuntime.stepObserver = nullptr;
        SetCompanionResourceHook(nullptr);
        // The method number sits in the table definition, outside this fixture, so it is put back
        // to 0 while the base fixture still stands.
        SetTableMethod(0);
        DisposeFormObject(pages);
        LastError = 0;
        ResetFormRuntimeState();
        FormRuntimeTest::TearDown();
    }
    // Writes the two bytes straight into the definition's block at its offset; memcpy makes no
    // demand on alignment. With 0 the walk notes no "TableMethod" step.
    static void SetTableMethod(int16_t number) {
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTriggerMethod, &number, 2);
    }
    // An object of the type on the page, with a method and a mask; its top
    // at y (10 pixels high) and, for a field, its field number.
    Handle Add(uint8_t type, int16_t page, int16_t method, std::initializer_list<int> mask, int16_t y = 0,
               int16_t fieldNumber = 1) {
        Handle object = NewFormObjectOfType(type);
        FormObjectOf(object)->rect = Rect{y, 0, int16_t(y + 10), 50};
        if (type == kFieldObjectType) {
            FormObjectAs<FieldObjectRecord>(object)->methodNumber = method;
            FormObjectAs<FieldObjectRecord>(object)->field = fieldNumber;
        } else if (type == kActiveObjectType) {
            FormObjectAs<ActiveObjectRecord>(object)->methodNumber = method;
        }
        // Text objects take no mask here, so the mask argument is ignored for them.
        if (type == kFieldObjectType || type == kActiveObjectType) SetMask(object, mask);
        AppendFormObject(pages, page, object);
        return object;
    }
    // Starts from an empty list and returns a copy, so successive walks in one test do not add up.
    // Without a form state the walk gets the pages alone.
    Steps Walk(uint8_t event, FormState* form = nullptr) {
        gSteps.clear();
        RunFormObjectMethodsForEvent(GetTableDefinition(1), 0, 1, 0, 0, 1, event, pages, form);
        return gSteps;
    }
};

// Of the six objects, methods 5, 6 and 8 run, one on each page. The other three each fail one
// condition: a method number of 0, a type that has no method, and a mask holding 4 when the event
// is 3.
TEST_F(ObjectWalks, EveryPageIsWalkedUnderEachObjectsMaskThenTheTableMethod) {
    Add(kActiveObjectType, 0, 5, {3});
    Add(kFieldObjectType, 1, 6, {3});
    Add(kFieldObjectType, 1, 0, {3});   // no method
    Add(kTextObjectType, 2, 0, {});      // not a kind that runs
    Add(kActiveObjectType, 2, 7, {4});   // the event is not in its mask
    Add(kActiveObjectType, 2, 8, {3});
    SetTableMethod(12);
    struct Case {
        const char* what;
        std::initializer_list<int> formMask;
        Steps steps;
    };
    const Case cases[] = {
        {"the form has the event", {3}, {"ObjectMethod", "ObjectMethod", "ObjectMethod", "TableMethod"}},
        {"the form lacks it: nothing at all", {4}, {}},
    };
    for (const Case& c : cases) {
        SetMask(pages, c.formMask);
        EXPECT_EQ(Walk(3), c.steps) << c.what;
    }
    SetTableMethod(0);
    // The last case left the form's mask at {4}, which would silence the whole walk. With {3}
    // back, the missing table step can come from the method number alone.
    SetMask(pages, {3});
    EXPECT_EQ(Walk(3), (Steps{"ObjectMethod", "ObjectMethod", "ObjectMethod"})) << "no table method";
}

// Method 6 has stored code (an empty list of lines); every other number has
// none.
void CodeForSixOnly(int16_t number, Handle* list, int16_t* count) {
    *list = number == 6 ? TbxNewHandle(0) : 0;
    *count = 0;
}

TEST_F(ObjectWalks, OnlyMethodsWithCodeRunWithTheirObjectCurrent) {
    Add(kActiveObjectType, 1, 5, {3});
    Add(kFieldObjectType, 1, 6, {3});
    Add(kActiveObjectType, 1, 7, {3});
    SetMask(pages, {3});
    SetCompanionResourceHook(&CodeForSixOnly);
    // Static so that the observer, a lambda without captures, can reach it. It outlives the test
    // body, hence the clear before use.
    static std::vector<bool> objectCurrent;
    objectCurrent.clear();
    // Samples the process at the moment each object method is announced. All three objects note a
    // step, but the reference is set just for number 6, the one with stored code, which gives
    // false, true, false.
    gFormRuntime.stepObserver = [](const char* step, const FormState*) {
        gSteps.push_back(step);
        if (std::string(step) == "ObjectMethod")
            objectCurrent.push_back(CurrentProcessRecord()->currentObjectReference != nullptr);
    };
    ProcessRecord* process = CurrentProcessRecord();
    // Kept to show that the walk restores the earlier reference and does not simply leave the last
    // object's behind.
    void* before = process->currentObjectReference;
    FormState form{};
    EXPECT_EQ(Walk(3, &form), (Steps{"ObjectMethod", "ObjectMethod", "ObjectMethod"}));
    EXPECT_EQ(objectCurrent, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(process->currentObjectReference, before);
    ReleaseFormStateReference(&form);
}

// Methods 5 to 8 are lined up and the error appears during the second. That step is already noted,
// the third and fourth objects are not reached, and the table method still gets its step.
TEST_F(ObjectWalks, ALanguageErrorStopsTheWalkAtTheNextObject) {
    for (int i = 0; i < 4; ++i) Add(kActiveObjectType, 1, int16_t(5 + i), {3});
    SetMask(pages, {3});
    SetTableMethod(12);
    gFailAtObject = 2;
    EXPECT_EQ(Walk(3), (Steps{"ObjectMethod", "ObjectMethod", "TableMethod"}));
}

// Objects that share a method with no stored code are passed over once the
// first of them found it missing; each still notes its step, an object of
// another number between them is still asked, and the walk leaves the state
// a load that found nothing leaves.
TEST_F(ObjectWalks, ObjectsSharingAMethodWithoutCodeEachNoteTheirStep) {
    // Takes out the NoCode hook set by SetUp, so that the lookup itself has to report the code as
    // not found.
    SetCompanionResourceHook(nullptr);
    // The order covers a repeat right after the first miss, a different number in between, and a
    // return to the first number after it.
    for (int16_t method : {31001, 31001, 31002, 31001, 31001}) Add(kFieldObjectType, 1, method, {3});
    SetMask(pages, {3});
    for (const char* walk : {"first walk", "both known missing"}) {
        gForms.companionList = 0;
        // A count of 7 and an error of 0 are values the walk must overwrite. In the second round
        // both numbers are already known to be missing, yet the same count and error must be left.
        gForms.companionCount = 7;
        gUtil.LastToolboxError = 0;
        EXPECT_EQ(Walk(3), Steps(5, "ObjectMethod")) << walk;
        EXPECT_EQ(gForms.companionCount, 0) << walk;
        EXPECT_EQ(gUtil.LastToolboxError, kResErrNotFound) << walk;
        EXPECT_TRUE(CompanionCodeKnownMissing(31001)) << walk;
        EXPECT_TRUE(CompanionCodeKnownMissing(31002)) << walk;
    }
}

TEST_F(ObjectWalks, TheFirstDisplayWalkNeedsAListedForm) {
    // The tables here list no forms: the walk for event 1 loads nothing and
    // runs nothing, not even the table method, whatever the form state.
    SetTableMethod(12);
    FormState list{};
    list.listForm = 1;
    // The cast gives every element of the braced list the same type; a bare nullptr would not
    // compile here. The last entry is a marker passed in place of a form state.
    for (FormState* form : {static_cast<FormState*>(nullptr), &list, kNoFormStateNoTableMethod}) {
        gSteps.clear();
        RunFormObjectMethodsForEvent1(GetTableDefinition(1), 0, 1, 0, 1, form);
        EXPECT_EQ(gSteps, Steps{});
    }
}

TEST_F(ObjectWalks, AWalkWithAFormStateJoinsItsCurrentPageAgain) {
    Handle onZero = Add(kActiveObjectType, 0, 5, {3});
    Handle onTwo = Add(kFieldObjectType, 2, 6, {3});
    SetMask(pages, {3});
    FormState form{};
    form.pageContainer = pages;
    form.currentPage = 2;
    // Objects are linked through their own next fields, so joining page 0 in front of page 2 makes
    // onZero point to onTwo and the list begin at onZero.
    form.pageObjects = GetPageObjectList(pages, 2);
    ASSERT_EQ(form.pageObjects, onZero);
    // Two steps, not three: onTwo can be reached both from page 0's joined chain and from page 2
    // itself, but must run once.
    EXPECT_EQ(Walk(3, &form), (Steps{"ObjectMethod", "ObjectMethod"}));
    EXPECT_EQ(form.pageObjects, onZero);
    EXPECT_EQ(FormObjectOf(onZero)->next, onTwo) << "page 0 joined in front of the current page";
}

// Methods 5 and 7 run. Method 6 has the event in its mask but belongs to a field object, and
// method 8 belongs to an active object whose mask lacks event 1.
TEST_F(ObjectWalks, TheDialogWalkRunsActiveObjectsOnlyAndKeepsThePage) {
    Add(kActiveObjectType, 0, 5, {1});
    Add(kFieldObjectType, 1, 6, {1});
    Add(kActiveObjectType, 2, 7, {1});
    Add(kActiveObjectType, 2, 8, {2});
    FormState form{};
    form.currentPage = 1;
    SetMask(pages, {1});
    gSteps.clear();
    // Four zero bytes passed as the form's code. The handle stays the test's own through both
    // walks and is disposed of at the end.
    Handle code = TbxNewHandleClear(4);
    RunDialogObjectMethodsForEvent1(pages, code, 0, 3, 0, &form);
    EXPECT_EQ(gSteps, (Steps{"ObjectMethod", "ObjectMethod", "FormMethod"}));
    EXPECT_EQ(form.currentPage, 1);
    SetMask(pages, {2});
    gSteps.clear();
    RunDialogObjectMethodsForEvent1(pages, code, 0, 3, 0, &form);
    EXPECT_EQ(gSteps, Steps{}) << "the form's mask lacks event 1";
    TbxDisposeHandle(code);
}

TEST_F(ObjectWalks, AnAreaRunsTheObjectsThatMeetItsBand) {
    Handle chain = NewFormObjectOfType(kActiveObjectType);
    FormObjectOf(chain)->rect = Rect{0, 0, 10, 50};
    FormObjectAs<ActiveObjectRecord>(chain)->methodNumber = 1;
    SetMask(chain, {2});
    Handle tail = chain;
    // Captures by reference so that tail moves on with each object. This chain is built by hand
    // and is not part of pages, so the test disposes of it itself.
    auto append = [&](uint8_t type, int16_t y, int16_t fieldNumber) {
        Handle object = NewFormObjectOfType(type);
        FormObjectOf(object)->rect = Rect{y, 0, int16_t(y + 10), 50};
        if (type == kFieldObjectType) {
            FormObjectAs<FieldObjectRecord>(object)->methodNumber = 2;
            FormObjectAs<FieldObjectRecord>(object)->field = fieldNumber;
        } else {
            FormObjectAs<ActiveObjectRecord>(object)->methodNumber = 2;
        }
        SetMask(object, {2});
        FormObjectOf(tail)->next = object;
        tail = object;
    };
    append(kFieldObjectType, 20, 1);  // rows 20-30
    append(kFieldObjectType, 40, 2);  // rows 40-50
    append(kActiveObjectType, 60, 0); // rows 60-70
    struct Case {
        const char* what;
        int16_t top, bottom, field;
        size_t runs;
    };
    // A band's edges count as inside: 30 to 40 meets rows 20-30 at their bottom and rows 40-50 at
    // their top, so two run, while 71 is just past row 70. Field 0 sets no filter; any other
    // number leaves out active objects too.
    const Case cases[] = {
        {"the whole area", 0, 100, 0, 4},
        {"a band touching two objects' edges", 30, 40, 0, 2},
        {"a band below everything", 71, 90, 0, 0},
        {"only field 2", 0, 100, 2, 1},
        {"field 1 outside the band", 35, 100, 1, 0},
    };
    for (const Case& c : cases) {
        gSteps.clear();
        RunAreaObjectMethods(GetTableDefinition(1), 0, chain, chain, 1, 2, c.top, c.bottom, c.field);
        // Counts steps of every kind, so 4 for the whole area also shows that no table or form
        // method was added.
        EXPECT_EQ(gSteps.size(), c.runs) << c.what;
    }
    DisposeFormObject(chain);
}

TEST_F(ObjectWalks, AFormHasMethodsWhenItsTableHasOne) {
    EXPECT_FALSE(FormHasMethodsForEvent(GetTableDefinition(1), 1, 3)) << "no table method and no listed form";
    SetTableMethod(12);
    EXPECT_TRUE(FormHasMethodsForEvent(GetTableDefinition(1), 1, 3));
    // A null definition answers false even though table 1 now has a method.
    EXPECT_FALSE(FormHasMethodsForEvent(0, 1, 3));
}

TEST_F(ObjectWalks, SavingANewRecordRunsNoMethodWithoutAnInputForm) {
    // The record code asks for the validate event of the table's input
    // form; a table without forms runs nothing and the save goes on.
    SetTableMethod(12);
    gSteps.clear();
    // The pages argument is 0, so the walk has to find the form by its number. None is found, and
    // the table's method 12 stays silent too.
    RunFormObjectMethodsForEvent(GetTableDefinition(1), 0, TableInputFormNumber(1, nullptr), 0, -3, 1, 3, 0, nullptr);
    EXPECT_EQ(gSteps, Steps{});
}

TEST_F(ObjectWalks, LeavingAnObjectRunsItsMethodForEvent14WithTheChangeFlagSet) {
    Handle field = Add(kFieldObjectType, 1, 6, {14});
    SetMask(pages, {14});
    FormState form{};
    form.tableNumber = 1;
    form.tableDefinition = GetTableDefinition(1);
    form.pageContainer = pages;
    FormEventContext context{};
    context.form = &form;
    uint8_t flagDuringMethod = 0;
    // These statics point at locals of this test for the observer's sake. TearDown removes the
    // observer before anything else, so they are not followed once the locals are gone.
    static FormState* watched;
    static uint8_t* seen;
    watched = &form;
    seen = &flagDuringMethod;
    gFormRuntime.stepObserver = [](const char* step, const FormState*) {
        gSteps.push_back(step);
        // The flag is back at 0 when the call returns, so it has to be read while the object's
        // method is being announced.
        if (std::string(step) == "ObjectMethod") *seen = watched->changeMethodRunning;
    };
    RunObjectExitMethod(form.tableDefinition, 0, field, 0, 0, &context);
    EXPECT_EQ(gSteps, (Steps{"ClearRelatedFieldFlags", "ObjectMethod", "TableMethod", "FormMethod"}));
    EXPECT_EQ(flagDuringMethod, 1);
    EXPECT_EQ(form.changeMethodRunning, 0);
}

TEST_F(ObjectWalks, SyncingTheRecordUsesTheFormsPathAndPutsTheProcesssBack) {
    ProcessRecord* process = CurrentProcessRecord();
    // Gives the process a path of one level while the form's saved depth is 0. The two differ, so
    // the checks after the sync would notice a path that was not put back.
    process->subtableLevelCount = 1;
    process->subtableLevels[0] = 3;
    Handle current = TbxNewHandleClear(8);
    GetTableContext(1)->recordBuffer = current;
    GetTableContext(1)->loaded = 1;
    FormState form{};
    form.tableNumber = 1;
    form.tableDefinition = GetTableDefinition(1);
    form.savedPathDepth = 0;
    SyncFormRecordBuffer(&form);
    EXPECT_EQ(form.record, current);
    EXPECT_EQ(process->subtableLevelCount, 1);
    EXPECT_EQ(process->subtableLevels[0], 3);
    form.listForm = 1;
    // The same form now drops its record; the handle itself survives, since the test still
    // disposes of it below.
    SyncFormRecordBuffer(&form);
    EXPECT_EQ(form.record, Handle(0)) << "a list form holds no record";
    process->subtableLevelCount = 0;
    process->subtableLevels[0] = 0;
    // The table context must let go of the buffer before the handle is disposed of, or it would
    // keep a dangling one.
    GetTableContext(1)->recordBuffer = 0;
    GetTableContext(1)->loaded = 0;
    TbxDisposeHandle(current);
}

} // namespace
