// The web form bridge: a form set up for a browser in a hidden window and
// closed again (also around a page change), the page's objects in reading
// order, what posted bodies do to variables, fields, radio groups, buttons,
// pictures and the end of entry, the refresh requests, and the variables a
// method run from a posted request receives.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/tests/FormDataFileFixture.h"
#include "engine/forms/runtime/tests/FormEntryFixture.h"

#include "engine/services/EngineResources.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/core/Arrays.h"
#include "engine/core/MethodTables.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Variables.h"
#include "engine/util/Drawing.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The variable routines take names with a length byte in front: "vHue" becomes 4, v, H, u, e. The
// buffer holds 32 bytes, so a name may have at most 31 characters; nothing here checks that.
void StoreNumber(const char* name, int32_t n) {
    uint8_t designator[32] = {uint8_t(std::strlen(name))};
    std::memcpy(designator + 1, name, designator[0]);
    TypedValue v = LongValue(kLongValue, n);
    StoreVariable(designator, &v);
}
// Answers 0 both for a variable holding 0 and for one of another type, so a test that must tell
// the two apart should expect a nonzero number.
int32_t LongOf(const char* name) {
    uint8_t designator[32] = {uint8_t(std::strlen(name))};
    std::memcpy(designator + 1, name, designator[0]);
    TypedValue v{};
    FetchVariable(designator, &v);
    int32_t n = 0;
    if (v.type == kLongValue) std::memcpy(&n, v.payload, 4);
    return n;
}
void StoreText(const char* name, const std::string& text) {
    uint8_t designator[32] = {uint8_t(std::strlen(name))};
    std::memcpy(designator + 1, name, designator[0]);
    TypedValue v = DataValue(kTextValue, text);
    StoreVariable(designator, &v);
}

// The handle is exactly as long as the text, with no closing zero, because a posted body is
// measured by its handle size. Empty text gives a zero-length handle. Whoever calls this disposes
// of it.
Handle Body(const std::string& text) {
    Handle h = TbxNewHandle(int32_t(text.size()));
    if (!text.empty()) std::memcpy(TbxDeref(h), text.data(), text.size());
    return h;
}

// Kept in a function's static because the step observer is a plain function without captures. The
// list outlives a single test, so the fixture clears it before installing the observer.
std::vector<std::string>& BridgeSteps() {
    static std::vector<std::string> steps;
    return steps;
}
// Lets through three bridge steps and drops the rest, so the tests can compare whole sequences
// without listing unrelated steps of the form runtime.
void Record(const char* step, const FormState*) {
    const std::string s(step);
    if (s == "SetUpWebForm" || s == "CloseWebForm" || s == "NotifyAreaObjectsOfClose") BridgeSteps().push_back(s);
}

// --- Set-up and close ---

class WebFormSetUp : public FormRunnerTest {
protected:
    void SetUp() override {
        FormRunnerTest::SetUp();
        // As in the program, windows are registered as they are made.
        CreateWindowRegistry(10);
        InstallTrapPatches();
        form.tableNumber = 1;
        form.tableDefinition = GetTableDefinition(1);
        form.webForm = 1;
        form.subformCount = -1;
        form.pendingPage = -1;
        // The context points at the fixture's own form and event, so a test may mix events sent
        // through Send with direct calls such as SetUpWebForm and both work on the same state.
        context.form = &form;
        context.event = &event;
        BridgeSteps().clear();
        gFormRuntime.stepObserver = &Record;
    }
    // Undoes SetUp in reverse. The observer goes first, so closing down the rest records no steps.
    void TearDown() override {
        gFormRuntime.stepObserver = nullptr;
        RemoveTrapPatches();
        DisposeWindowRegistry();
        FormRunnerTest::TearDown();
    }
    // Walks the toolbox's whole window list, hidden windows included. Tests compare the count with
    // one taken at their start, not with a fixed number.
    static int WindowCount() {
        int n = 0;
        for (WindowRecord* w = AsWindowRecord(TbxLMGetWindowList()); w; w = w->nextWindow) ++n;
        return n;
    }
    // The event is cleared before its kind is set, so nothing from the previous one carries over.
    // It must be the member and not a local, since the context keeps a pointer to it.
    void Send(int16_t code) {
        event = ToolboxEvent{};
        event.kind = code;
        DispatchFormEvent(&form, &event);
    }
    FormState form{};
    FormEventContext context{};
    ToolboxEvent event{};
};

TEST_F(WebFormSetUp, TheFormRunsInAHiddenWindowThatGoesAtClose) {
    const int windows = WindowCount();
    Send(kFormLoad);
    EXPECT_EQ(BridgeSteps(), std::vector<std::string>{"SetUpWebForm"});
    ASSERT_EQ(form.formLoaded, 1);
    EXPECT_EQ(form.endOfEntry, 0);
    ASSERT_NE(form.window, nullptr);
    EXPECT_EQ(WindowCount(), windows + 1);
    // Two separate facts: the engine's own mark that the window is meant to be hidden, and the
    // toolbox's view that it is not showing.
    EXPECT_TRUE(GetWindowHiddenMark(form.window));
    EXPECT_FALSE(TbxIsWindowVisible(form.window));
    Rect frame{};
    GetWindowRectGlobal(form.window, &frame);
    EXPECT_EQ(frame.right - frame.left, 250);
    EXPECT_EQ(frame.bottom - frame.top, 250);
    // The test sets no form number, and the load then settles on the input form of the table given
    // in SetUp.
    EXPECT_EQ(form.formResourceNumber, kInputId) << "the table's input form";
    EXPECT_EQ(form.currentPage, 1);
    EXPECT_NE(form.pageObjects, Handle(0));
    Send(kFormClose);
    EXPECT_EQ(BridgeSteps().back(), "CloseWebForm");
    EXPECT_EQ(form.window, nullptr);
    EXPECT_EQ(form.pageContainer, Handle(0));
    EXPECT_EQ(WindowCount(), windows);
}

TEST_F(WebFormSetUp, AFormThatCannotLoadEndsCancelledAndStillReleasesItsWindow) {
    const int windows = WindowCount();
    form.formNumber = 9; // no such entry in the table's form list
    Send(kFormLoad);
    EXPECT_EQ(form.formLoaded, 0);
    EXPECT_EQ(form.endOfEntry, 1);
    EXPECT_EQ(form.cancelled, 1);
    // The close is sent although the load failed. The window count is compared after it, so a
    // window left behind by the failed load would show up here.
    Send(kFormClose);
    EXPECT_EQ(form.window, nullptr);
    EXPECT_EQ(WindowCount(), windows);
}

TEST_F(WebFormSetUp, APageIsOrderedRowFirstThenColumnAndAPageChangeGoesThroughTheBridge) {
    Handle pages = NewFormRecord();
    SetFormLastPage(pages, 2);
    // Builds a button by hand and appends it to a page. The action code goes in the first option
    // byte and the name is stored with its length byte; with the defaults the button has neither a
    // name nor an action.
    auto add = [&](int16_t page, Rect rect, const char* name = "", uint8_t action = 0) {
        Handle o = NewActiveObjectRecord();
        auto* a = FormObjectAs<ActiveObjectRecord>(o);
        a->kind = kButtonKind;
        a->optionBytes[0] = action;
        a->variableName[0] = uint8_t(std::strlen(name));
        std::memcpy(a->variableName + 1, name, a->variableName[0]);
        a->header.rect = rect;
        AppendFormObject(pages, page, o);
        return o;
    };
    // The buttons are added in the reverse of the expected order, so keeping the order of
    // insertion would fail. Tops 50 and 51 count as one row, which leaves lefts 200 and 20 to
    // decide; sorting by exact top would give top, right, left instead.
    Handle right = add(1, Rect{50, 200, 60, 300});
    Handle left = add(1, Rect{51, 20, 61, 100}, "bNext", 8);
    Handle top = add(1, Rect{10, 100, 20, 150});
    add(2, Rect{5, 5, 10, 10});
    form.pageContainer = pages;
    form.currentPage = 1;
    // A page change keeps the form: the set-up takes the container as it is.
    SetUpWebForm(&context, 1);
    std::vector<Handle> order;
    for (Handle o = form.pageObjects; o; o = FormObjectOf(o)->next) order.push_back(o);
    EXPECT_EQ(order, (std::vector<Handle>{top, left, right})) << "a top within a pixel counts as the same row";
    // The browser pressed the next-page button.
    StoreNumber("bNext", 0);
    BridgeSteps().clear();
    Handle body = Body("QZvar.bNext=1");
    BindPostedFormData(&context, body);
    TbxDisposeHandle(body);
    // The order matters: the page's area objects are told while their window still exists, then
    // the old window goes, and then the next page is set up.
    EXPECT_EQ(BridgeSteps(), (std::vector<std::string>{"NotifyAreaObjectsOfClose", "CloseWebForm", "SetUpWebForm"}));
    EXPECT_EQ(form.currentPage, 2);
    // The same container handle comes through the change of page, so the form is not loaded again
    // and both pages stay in it.
    EXPECT_EQ(form.pageContainer, pages);
    EXPECT_NE(form.window, nullptr) << "the new page has its own hidden window";
    CloseWebForm(&context, 0);
    EXPECT_EQ(form.window, nullptr);
}

TEST_F(WebFormSetUp, ARefreshRebindsVariablesAndRunsTheTimerMethodsOfAnAskedProcess) {
    Send(kFormLoad);
    ASSERT_EQ(form.formLoaded, 1);
    Handle bar = NewActiveObjectRecord();
    auto* a = FormObjectAs<ActiveObjectRecord>(bar);
    a->kind = kEnterableVariableKind;
    std::memcpy(a->variableName, "\4vHue", 5);
    a->entry = 1;
    // The object is appended after the load, so the page's list is fetched again below to be sure
    // it leads to the new object; binding looks for variables among the page's objects.
    AppendFormObject(form.pageContainer, 1, bar);
    form.pageObjects = GetPageObjectList(form.pageContainer, 1);
    StoreNumber("vHue", 1);
    std::vector<std::string> seen;
    // The observer is a lambda without captures, so it reaches the local list through this static
    // pointer. It must be replaced before that list goes out of scope, which happens near the end
    // of the test.
    static std::vector<std::string>* watched = nullptr;
    watched = &seen;
    gFormRuntime.stepObserver = [](const char* step, const FormState*) { watched->push_back(step); };
    // A refresh text may start with a slash, and its prefix is recognised here with a capital V,
    // unlike the prefix in the other posted bodies.
    Handle text = Body("/QZVar.vHue=7");
    HandleWebFormRefresh(&context, text);
    TbxDisposeHandle(text);
    EXPECT_EQ(LongOf("vHue"), 7);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "RefreshFormNow"), 0);
    // The refresh pass runs only when the process asked for one.
    const int16_t number = CurrentProcessNumber;
    // Redraw requests are looked up by process number. The loop borrows number 1 and the old
    // number is put back afterwards, so later tests see no change.
    CurrentProcessNumber = 1;
    for (bool asked : {false, true}) {
        seen.clear();
        // Both the steps and the request are cleared on each pass, so the second pass cannot count
        // something left by the first.
        ClearFormRedrawRequest(CurrentProcessNumber);
        if (asked) RequestFormCall(-1);
        ASSERT_EQ(IsFormRedrawRequested(CurrentProcessNumber), asked);
        text = Body("QZRefresh");
        HandleWebFormRefresh(&context, text);
        TbxDisposeHandle(text);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "RefreshFormNow"), asked ? 1 : 0) << asked;
        // The flag is down after the refresh in both passes: a request is used up by the pass it
        // causes and does not run the form's refresh again next time.
        EXPECT_FALSE(IsFormRedrawRequested(CurrentProcessNumber));
    }
    CurrentProcessNumber = number;
    gFormRuntime.stepObserver = &Record;
    Send(kFormClose);
}

// --- Posted bodies ---

class WebFormPosts : public FormEntryTest {
protected:
    void SetUp() override {
        FormEntryTest::SetUp();
        TbxSetResFileFlipProc(file, FlipEngineFileResource);
        form.webForm = 1;
        form.subformCount = 0;
        form.pendingPage = -1;
    }
    // A boolean field's slot holds the number 1 or 2 where other slots hold a real handle. Those
    // slots are zeroed before the base tear-down, so that code taking a slot for a handle does not
    // follow such a number.
    void TearDown() override {
        // Criteria of query forms are the form's, boolean slots hold states.
        if (form.queryCriteria) {
            const int32_t n = TbxGetHandleSize(form.queryCriteria) / int32_t(sizeof(Handle));
            for (int32_t i = 0; i < n; ++i)
                if (FieldDescriptorOf(definition, int16_t(i + 1))[kFieldType] == kFieldBoolean)
                    std::memset(TbxDeref(form.queryCriteria) + i * int32_t(sizeof(Handle)), 0, sizeof(Handle));
        }
        FormEntryTest::TearDown();
    }
    // Clears the three results of the previous post first, so a test can post repeatedly to one
    // form and read what the latest body did. The body stays the caller's and is disposed of here.
    void Post(const std::string& body) {
        form.endOfEntry = form.cancelled = form.closingAction = 0;
        Handle h = Body(body);
        BindPostedFormData(&context, h);
        TbxDisposeHandle(h);
    }
    std::string Alpha(int16_t field) {
        TypedValue v{};
        GetFieldValue(definition, record, field, &v);
        return std::string(reinterpret_cast<const char*>(v.payload + 1), v.payload[0]);
    }
    // Takes four bytes of the payload without looking at the type, so it is meant for long fields.
    int32_t LongField(int16_t field) {
        TypedValue v{};
        GetFieldValue(definition, record, field, &v);
        int32_t n;
        std::memcpy(&n, v.payload, 4);
        return n;
    }
    bool BooleanField(int16_t field) {
        TypedValue v{};
        GetFieldValue(definition, record, field, &v);
        return v.payload[0] != 0;
    }
    // A variable of another type answers with its type number in angle brackets, so a failed
    // comparison shows what was found and does not look like empty text.
    static std::string TextOf(const char* name) {
        uint8_t designator[32] = {uint8_t(std::strlen(name))};
        std::memcpy(designator + 1, name, designator[0]);
        TypedValue v{};
        FetchVariable(designator, &v);
        if (v.type != kTextValue) return "<type " + std::to_string(v.type) + ">";
        return ValueText(v);
    }
    // An array variable of n longs with its current element.
    static void StoreArray(const char* name, int32_t n, int16_t current) {
        TypedValue v{};
        NewLongArray(&v);
        for (int32_t i = 1; i <= n; ++i) AppendNumberElement(&v, i * 10);
        std::memcpy(v.payload + kValueArrayCurrent - 2, &current, 2);
        uint8_t designator[32] = {uint8_t(std::strlen(name))};
        std::memcpy(designator + 1, name, designator[0]);
        StoreVariable(designator, &v);
    }
    static int16_t CurrentOf(const char* name) {
        uint8_t designator[32] = {uint8_t(std::strlen(name))};
        std::memcpy(designator + 1, name, designator[0]);
        TypedValue v{};
        FetchVariable(designator, &v);
        int16_t current;
        std::memcpy(&current, v.payload + kValueArrayCurrent - 2, 2);
        return current;
    }
    bool Ended() const { return form.endOfEntry != 0; }
};

TEST_F(WebFormPosts, OneLineEndIsDroppedFromTheBody) {
    // The page needs an enterable object for the field; without one the posted item would be
    // skipped and nothing stored.
    Field(kName);
    struct Case {
        const char* body;
        // CR LF and LF CR each count as one line end, so both characters go. Two LFs are two line
        // ends, so "Ada\n\n" keeps the first. In the last row the plus becomes a space and %61
        // becomes "a", giving "A da".
        const char* stored;
    } cases[] = {{"QZfield-0-1=Ada\r\n", "Ada"}, {"QZfield-0-1=Ada\n\r", "Ada"}, {"QZfield-0-1=Ada\r", "Ada"},
                 {"QZfield-0-1=Ada\n", "Ada"},   {"QZfield-0-1=Ada\n\n", "Ada\n"}, {"QZfield-0-1=Ada", "Ada"},
                 {"QZfield-0-1=A+d%61", "A da"}};
    for (const Case& c : cases) {
        Post(c.body);
        EXPECT_EQ(Alpha(kName), c.stored) << c.body;
    }
}

TEST_F(WebFormPosts, TheEndOfEntryComesFromNamesTheDoneButtonAndTheMandatoryCheck) {
    Field(kName);
    // The rows run in order on one form. Action 2 goes with accepting and 1 with cancelling, and
    // accept wins in either order. The name need not be exactly "cancel", as bCancel shows, but
    // the same words as a field's value end nothing.
    struct Case {
        const char* body;
        bool ended, cancelled;
        uint8_t action;
    } cases[] = {
        {"QZvar.zzzdone=Done", true, false, 2},
        {"cancel=1&accept=1", true, false, 2},          // accept wins over cancel
        {"accept=1&cancel=1", true, false, 2},
        {"bCancel=1", true, true, 1},
        {"QZfield-0-1=acceptable", false, false, 0},    // only a name counts
        {"QZfield-0-1=cancel", false, false, 0},
        {"QZvar.nothing=1&QZfield-0-1=Bob", false, false, 0},
    };
    for (const Case& c : cases) {
        Post(c.body);
        EXPECT_EQ(Ended(), c.ended) << c.body;
        EXPECT_EQ(form.cancelled != 0, c.cancelled) << c.body;
        EXPECT_EQ(form.closingAction, c.action) << c.body;
    }
    EXPECT_EQ(Alpha(kName), "Bob") << "items naming nothing are skipped, the rest applies";
    // A missing mandatory value keeps an input form open, not a list form.
    SetFlags(kAge, kEnterable | kModifiable | kMandatory);
    ScriptedResponder user;
    user.answers = {"bOK", "bOK"};
    Post("QZvar.zzzdone=Done");
    EXPECT_FALSE(Ended());
    EXPECT_EQ(user.shown.size(), 1u) << "the missing value is told";
    form.listForm = 1;
    Post("QZvar.zzzdone=Done");
    EXPECT_TRUE(Ended());
}

TEST_F(WebFormPosts, ButtonsRadioGroupsCheckBoxesAndListsTakeWhatWasPosted) {
    // Action 1 makes this button cancel the form, while bPlain with action 0 ends nothing. That
    // difference shows which of two posted buttons was performed.
    Handle cancel = Variable(kButtonKind, "bStop", 1);
    Variable(kButtonKind, "bPlain", 0);
    Variable(kCheckBoxKind, "cOn");
    Variable(kRadioButtonKind, "rA");
    Variable(kRadioButtonKind, "rB");
    Variable(kPopUpMenuKind, "aList");
    for (const char* name : {"bStop", "bPlain", "cOn", "rA", "rB"}) StoreLong(name, 0);
    StoreArray("aList", 3, 1);
    // Two buttons: only the last one is performed.
    Post("QZvar.bStop=1&QZvar.bPlain=1");
    EXPECT_FALSE(Ended());
    // With bStop last the form is cancelled, and its variable becomes 1 although the posted value
    // is the text "Stop": being posted counts, not the value.
    Post("QZvar.bPlain=1&QZvar.bStop=Stop");
    EXPECT_TRUE(Ended());
    EXPECT_EQ(form.cancelled, 1);
    EXPECT_EQ(Long("bStop"), 1);
    // A check box is on when posted, whatever the value, and off otherwise.
    Post("QZvar.cOn=no");
    EXPECT_EQ(Long("cOn"), 1);
    // Browsers send nothing for an unticked box, so a post that leaves cOn out has to turn it off.
    Post("QZvar.rA=1");
    EXPECT_EQ(Long("cOn"), 0);
    // The radio group's item names the chosen button.
    StoreLong("rA", 1);
    Post("QZradio.r=rB");
    EXPECT_EQ(Long("rB"), 1);
    EXPECT_EQ(Long("rA"), 0);
    // A list takes the element; one outside the array is refused.
    Post("QZvar.aList=2");
    EXPECT_EQ(CurrentOf("aList"), 2);
    // The array has three elements, so 9 is refused. The earlier choice of 2 is gone as well, and
    // the refusal outweighs the done button in the same body.
    Post("QZvar.aList=9&QZvar.zzzdone=1");
    EXPECT_EQ(CurrentOf("aList"), 0) << "the post's start leaves no element chosen";
    EXPECT_FALSE(Ended()) << "a refused value keeps the page";
    (void)cancel;
}

TEST_F(WebFormPosts, FieldsAreWrittenOnlyThroughEnterableObjectsOfThePage) {
    Field(kAge);
    Field(kActive);
    Handle notes = Field(kNotes);
    Field(1, 2); // Cities' name
    // Table 2 gets a record of its own by hand. In an item's name, table 0 means the form's table
    // and 2 means that table, whose values go into the buffer held by its context, so the buffer
    // must be there and marked loaded before the post.
    Handle city = 0;
    NewRecordBuffer(GetTableDefinition(2), &city, 0);
    GetTableContext(2)->recordBuffer = city;
    GetTableContext(2)->loaded = 1;
    GetTableContext(2)->recordNumber = -3;
    Post("QZfield-0-2=41&QZfield-0-8=on&QZfield-2-1=Lyon&QZfield-0-6=Long%0Dtext");
    EXPECT_EQ(LongField(kAge), 41);
    EXPECT_TRUE(BooleanField(kActive));
    TypedValue v{};
    GetFieldValue(GetTableDefinition(2), city, 1, &v);
    EXPECT_EQ(ValueText(v), "Lyon");
    GetFieldValue(definition, record, kNotes, &v);
    EXPECT_EQ(ValueText(v), "Long\rtext");
    // The field's changed bit follows what changed.
    auto changed = [&](int16_t f) { return (TbxDerefAs<RecordBuffer>(record)->changedFields[f >> 3] >> (f & 7)) & 1; };
    // The first post changed the age and so set its bit. It is cleared here so that a set bit
    // afterwards could come from the second post alone.
    TbxDerefAs<RecordBuffer>(record)->changedFields[kAge >> 3] = 0;
    Post("QZfield-0-2=41&QZfield-0-8=anything");
    EXPECT_EQ(changed(kAge), 0) << "the same value changes nothing";
    EXPECT_FALSE(BooleanField(kActive)) << "only \"on\" is true";
    // No enterable object for it, a number past 16 bits, a missing table or
    // field: the item is skipped.
    Post("QZfield-0-1=Ann&QZfield-65537-2=7&QZfield-9-1=x&QZfield-0-99=x&QZfield-0-2=5");
    EXPECT_EQ(Alpha(kName), "");
    EXPECT_EQ(LongField(kAge), 5);
    FormObjectOf(notes)->hidden = 1;
    Post("QZfield-0-6=gone");
    GetFieldValue(definition, record, kNotes, &v);
    EXPECT_EQ(ValueText(v), "Long\rtext") << "a hidden object takes nothing";
    // A value its checks refuse is not stored and keeps the page.
    Handle attributes = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
    auto* e = TbxDerefAs<EntryFilterRecord>(attributes);
    e->list1 = e->list2 = e->list3 = -1;
    e->minimumType = 5;
    e->maximumType = 1;
    const double most = 100;
    std::memcpy(e->maximum, &most, 8);
    e->enterable = 1;
    for (Handle o = form.pageObjects; o; o = FormObjectOf(o)->next)
        if (FormObjectOf(o)->type == kFieldObjectType && FormObjectAs<FieldObjectRecord>(o)->field == kAge)
            FormObjectAs<FieldObjectRecord>(o)->entryFilter = attributes;
    ScriptedResponder user;
    // The body also asks to accept, but the refused value wins and the page stays. The second post
    // sends the same request with a value that passes, and the entry ends.
    Post("QZfield-0-2=500&accept=1");
    EXPECT_EQ(LongField(kAge), 5);
    EXPECT_FALSE(Ended());
    EXPECT_TRUE(user.shown.empty()) << "no alert for a browser";
    Post("QZfield-0-2=50&accept=1");
    EXPECT_EQ(LongField(kAge), 50);
    EXPECT_TRUE(Ended());
    // The context lets go of the buffer before it is freed, so table 2 is not left pointing at
    // released memory.
    GetTableContext(2)->recordBuffer = 0;
    GetTableContext(2)->loaded = 0;
    FreeRecordBuffer(GetTableDefinition(2), city);
}

TEST_F(WebFormPosts, AQueryFormFillsItsCriteria) {
    Field(kCity);
    Field(kActive);
    form.queryMode = 1;
    // One slot per field, zero meaning no criterion. Field n sits in slot n - 1, so the city,
    // field 3, is the third handle.
    form.queryCriteria = TbxNewHandleClear(FieldCountOf(definition) * int32_t(sizeof(Handle)));
    auto slot = [&](int16_t field) {
        Handle h;
        std::memcpy(&h, TbxDeref(form.queryCriteria) + (field - 1) * int32_t(sizeof(Handle)), sizeof h);
        return h;
    };
    // %40 is the character "@". The text criterion is kept as bare characters, its length being
    // the handle's size with no length byte in front.
    Post("QZfield-0-3=Par%40&QZfield-0-8=on");
    ASSERT_NE(slot(kCity), Handle(0));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(slot(kCity))), size_t(TbxGetHandleSize(slot(kCity)))),
              "Par@");
    // A boolean needs three states: 1 searches for true, 2 for false and 0 not at all. The number
    // is put straight into the slot in place of a handle.
    EXPECT_EQ(slot(kActive), Handle(1));
    Post("QZfield-0-8=off");
    EXPECT_EQ(slot(kActive), Handle(2));
    Post("");
    EXPECT_EQ(slot(kActive), Handle(0)) << "not posted: not searched";
    EXPECT_EQ(Alpha(kCity), "") << "the record is not written";
    // The city's slot still has a handle after several posts that leave the field out, unlike the
    // boolean's slot, which an empty post sets back to 0.
    Post("QZfield-2-1=x");
    EXPECT_NE(slot(kCity), Handle(0)) << "another table's item is skipped";
}

TEST_F(WebFormPosts, AnImageInputClicksThePictureButtonUnderThePoint) {
    Handle picture = NewPictureObjectRecord();
    FormObjectAs<PictureObjectRecord>(picture)->webNumber = 12;
    // The posted x and y count from the picture's top left corner, here top 100 and left 10. So
    // (5, 5) is the point 105 down, 15 across, outside the button, and (25, 25) is 125 down, 35
    // across, inside its 120 to 140 by 30 to 60.
    AddObject(picture, Rect{100, 10, 200, 110});
    Handle button = Variable(kInvisibleButtonKind, "bHot", 1);
    FormObjectOf(button)->rect = Rect{120, 30, 140, 60};
    StoreLong("bHot", 0);
    Post("12.x=5&12.y=5");
    EXPECT_FALSE(Ended()) << "no button under (105, 15)";
    // The offsets are kept on the form even when the click meets no button.
    EXPECT_EQ(form.originOffset, 5);
    EXPECT_EQ(form.lastHorizontalOffset, 5);
    Post("12.x=25&12.y=25");
    EXPECT_TRUE(Ended());
    EXPECT_EQ(form.cancelled, 1);
    EXPECT_EQ(Long("bHot"), 1) << "the cell clicked";
    EXPECT_EQ(form.entryObject, Handle(0));
}

TEST_F(WebFormPosts, PlainNamesSetProcessVariablesOnlyWithoutAForm) {
    Variable(kEnterableVariableKind, "vText");
    StoreText("vText", "");
    StoreLong("a_b", 3);
    // %01 decodes to a control character, which is dropped from the start of the text before it is
    // stored.
    Post("a.b=42&QZvar.vText=%01Hi");
    EXPECT_EQ(Long("a_b"), 3) << "with a form the engine's own names alone count";
    EXPECT_EQ(TextOf("vText"), "Hi") << "posted text never marks itself as a page";
    // Without a context the rules turn round: plain names set variables and prefixed ones are
    // passed over. The dot in a.b becomes an underscore, since the value arrives in a_b. That
    // variable was a long and receives the number 42; "plain" did not exist and becomes text.
    Handle body = Body("a.b=42&plain=x&QZvar.vText=no");
    BindPostedFormData(nullptr, body);
    TbxDisposeHandle(body);
    EXPECT_EQ(Long("a_b"), 42) << "the variable keeps its type";
    EXPECT_EQ(TextOf("plain"), "x");
    EXPECT_EQ(TextOf("vText"), "Hi") << "prefixed names need a form";
}

// --- A method run from a posted request ---

class WebRequestMethod : public FormDataFile {
protected:
    // The method copies a_b as it runs, so vSeen can hold the posted text only if the items were
    // bound beforehand.
    const char* Description() const override {
        return "structure Base\n"
               "table People\n"
               "field Name alpha 20\n"
               "method Record\n"
               "  vSeen:=a_b\n"
               "end method\n";
    }
};

TEST_F(WebRequestMethod, ThePostedItemsAreItsVariablesBeforeItRuns) {
    std::string seen;
    ASSERT_TRUE(InProcess([&] {
        WebRequestState& web = CurrentProcessRecord()->webRequest;
        // The request names its method by a number counted from 1, so the table's index 0 is
        // stored as 1.
        for (int16_t i = 0; i < MethodTableCount(); ++i)
            if (CompareVariableNames(MethodTableAt(i)->name, reinterpret_cast<const uint8_t*>("\6Record")) == 0)
                web.RequestedMethod = int16_t(i + 1);
        web.PostedBody = Body("a.b=Posted");
        RunWebRequestMethod(10);
        TypedValue v{};
        FetchVariable(reinterpret_cast<const uint8_t*>("\5vSeen"), &v);
        if (v.type == kTextValue) seen = ValueText(v);
        // The body is released and its place in the process's record zeroed together, so the
        // record keeps no handle to memory that is gone.
        TbxDisposeHandle(web.PostedBody);
        web.PostedBody = 0;
    }));
    EXPECT_EQ(seen, "Posted");
}

} // namespace
