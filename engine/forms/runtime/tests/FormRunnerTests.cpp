// The form runners and the form life cycle: where form windows open, which
// form a run loads and what refuses it, the closing actions, the event
// wait, the window given back as it was found, and the web request loop.
#include "engine/forms/runtime/tests/FormRunnerFixture.h"

#include "engine/services/EngineQuit.h"
#include "engine/services/KeyboardSettings.h"
#include "engine/core/Variables.h"
#include "engine/util/memory/Bits.h"
#include "engine/db/DatabaseOpen.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/tests/ChunkBuilder.h"
#include "platform/toolbox/Files.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/db/Users.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using Steps = std::vector<std::string>;
// A refused load shows the load and the close with no refresh between them; a form that really ran
// shows the refresh in the middle. Comparing against the two lists therefore tells a refusal from
// a normal run.
const Steps kLoadFailed = {"LoadFormForEvent", "CloseFormForEvent"};
const Steps kLoadedAndClosed = {"LoadFormForEvent", "RefreshAreasBeforeClose", "CloseFormForEvent"};

// Runs a form on table 1 and hands back the runner's answer: 1 when a pass ended the form with
// action 2, 0 when it ended with action 1 or the form could not be shown. The default record -3 is
// the same number the hand-built form states below carry.
uint8_t RunRecordForm(int32_t record = -3, uint8_t saveAllowed = 1) {
    return RunFormInWindow(GetTableDefinition(1), GetTableContext(1), record, 1, saveAllowed, 0, 1);
}

// The window starts at top 45, left 10. A size that does not fit is cut at right 1014 and bottom
// 763 while the corner stays put. A high process number instead shifts the window, and the shift
// stops with the size intact: for process 40, 1014 - 114 is still 900 and 758 - 158 is still 600.
// The dialog has equal side margins, 412 on the left and 1024 - 612 on the right.
TEST(FormWindowPlace, RecordListAndDialogWindowsFollowTheScreen) {
    struct Case {
        const char* name;
        uint8_t kind;
        int16_t width, height, process;
        // Rect runs top, left, bottom, right while the size columns run width, height, so {45, 10,
        // 266, 331} is 331 - 10 = 321 wide and 266 - 45 = 221 high.
        Rect expected;
    } cases[] = {
        {"record, first processes", kRecordFormWindow, 321, 221, 1, {45, 10, 266, 331}},
        {"record, process 3", kRecordFormWindow, 321, 221, 3, {45, 10, 266, 331}},
        {"record, process 5 moves 20 right, 40 down", kRecordFormWindow, 321, 221, 5, {85, 30, 306, 351}},
        {"record wider than the screen", kRecordFormWindow, 2000, 900, 1, {45, 10, 763, 1014}},
        {"far process kept 10 from the edges", kRecordFormWindow, 900, 600, 40, {158, 114, 758, 1014}},
        {"list", kListFormWindow, 421, 330, 1, {45, 10, 375, 431}},
        {"dialog centred", kDialogFormWindow, 200, 100, 1, {349, 412, 449, 612}},
    };
    for (const Case& c : cases) {
        Rect r = FormWindowRect(c.kind, c.width, c.height, c.process);
        EXPECT_EQ(r.top, c.expected.top) << c.name;
        EXPECT_EQ(r.left, c.expected.left) << c.name;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
        EXPECT_EQ(r.right, c.expected.right) << c.name;
    }
}

// The answer is the newly opened window, or null when nothing was opened, so null after a
// successful first call means the existing window stayed in use. The calls build on each other
// through the process's window levels and must keep their order.
TEST_F(FormRunnerTest, OpenFormWindowMeasuresTheFormAndReusesAPlainWindowOfTheSameWidth) {
    ProcessRecord* p = CurrentProcessRecord();
    FormState form{};
    form.tableNumber = 1;
    form.tableDefinition = GetTableDefinition(1);
    // The input form's page reaches 120 x 40: + 21 with scroll bars.
    GrafPort* record = OpenFormWindow(&form, kRecordFormWindow, 1, 0);
    // An assertion rather than an expectation, because the next lines read through the pointer.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->portRect.right - record->portRect.left, 141);
    EXPECT_EQ(record->portRect.bottom - record->portRect.top, 61);
    EXPECT_EQ(p->windowLevelCount, 1);
    // The new window also becomes the process's current language window.
    EXPECT_EQ(p->currentLanguageWindow, record);
    // A plain top entry 5 points from the width asked is reused as it is.
    EXPECT_EQ(OpenFormWindow(&form, kRecordFormWindow, 1, 0), nullptr);
    EXPECT_EQ(p->windowLevelCount, 1);
    // Without scroll bars the width differs by 16: the window is replaced.
    GrafPort* plain = OpenFormWindow(&form, kRecordFormWindow, 0, 0);
    ASSERT_NE(plain, nullptr);
    // The page's 120 plus a margin of 5; with scroll bars the margin is 21, which gives the 141
    // above.
    EXPECT_EQ(plain->portRect.right - plain->portRect.left, 125);
    // Still one level: the replaced window's entry is taken over, not stacked under the new one.
    EXPECT_EQ(p->windowLevelCount, 1);
    // The list form (output form): 330 high with scroll bars, 314 without.
    GrafPort* listWindow = OpenFormWindow(&form, kListFormWindow, 1, 0);
    ASSERT_NE(listWindow, nullptr);
    EXPECT_EQ(listWindow->portRect.bottom - listWindow->portRect.top, 330);
    // A kept top entry is left alone; no form opens nothing.
    TbxDerefAs<WindowLevelEntry>(p->windowLevels)[p->windowLevelCount - 1].flag = 1;
    EXPECT_EQ(OpenFormWindow(&form, kDialogFormWindow, 0, 1), nullptr);
    EXPECT_EQ(OpenFormWindow(&form, kDialogFormWindow, 0, 7), nullptr);
}

TEST_F(FormRunnerTest, FormZeroTakesTheInputFormOrTheListsOutputForm) {
    int16_t loaded = 0;
    // Starts at 9, which is neither answer, so a form that never ran cannot pass for a record form
    // or a list.
    uint8_t list = 9;
    // The function given to Play runs inside the form's passes. What the checks need is copied to
    // locals there, because they run after the form has closed.
    Play([&](FormState* form) {
        loaded = form->formResourceNumber;
        list = form->listForm;
        End(form, 2);
    });
    // Watch starts the step record afresh, so it has to come right before the run whose steps are
    // compared.
    Watch();
    EXPECT_EQ(RunRecordForm(), 1);
    EXPECT_EQ(loaded, kInputId);
    EXPECT_EQ(list, 0);
    EXPECT_EQ(Steps(), kLoadedAndClosed);
    // Two records: the list, always in the output form.
    ResizeSelection(1, 2);
    // The third argument forces the list. It is 0 here, so the two selected records alone bring
    // the list about.
    RunSelectionForm(1, 1, 0, 1);
    EXPECT_EQ(loaded, kOutputId);
    EXPECT_EQ(list, 1);
    EXPECT_EQ(CurrentProcessRecord()->ok, 1);
}

// Each row spoils the form list, the form resource or the access rights in its own way, and the
// run must answer 0 without a single pass. The rows share one form list, so a row has to leave it
// as it was for the next.
TEST_F(FormRunnerTest, AFormThatCannotBeShownEndsCancelledWithCloseOnly) {
    struct Case {
        const char* name;
        // Gets the test as a pointer, since the lambdas in the table capture nothing and still
        // have to reach the fixture's list and helpers.
        std::function<void(FormRunnerTest*)> arrange;
        // An empty alert, like an error of 0, means that the row makes no check of it.
        std::string alert;
        int16_t error;
    } cases[] = {
        {"no form at all", [](FormRunnerTest* t) { std::memset(TbxDeref(t->list), 0, 6); }, ListText(160, 1), 0},
        {"a form resource that is missing", [](FormRunnerTest* t) { t->Entry(1, "Input", 99); },
         ListText(91, 14) + " (form \"Input\" of table [People] in Runner.QZB)", -9988},
        // Its group ended early by a damaged length: three objects of nine,
        // and no end of page 1.
        {"a chunked form cut before its last page ends",
         [](FormRunnerTest* t) {
             ChunkBuilder c(false);
             size_t group = c.Group("LAYO");
             c.Chunk("PAG#").N16(1).End();
             c.Chunk("PAGE").N16(0).End();
             for (int i = 0; i < 3; ++i) c.Chunk("RECT").Rect(0, 0, 10, 10).End();
             c.EndGroup(group);
             // Resource 12 exists and is found, so this row fails while the form is being read;
             // the row before it points to resource 99, which is not there at all. Both have to
             // end in the same alert text and error.
             t->StoreForm(12, c.bytes);
             t->Entry(1, "Entry", 12);
         },
         ListText(91, 14) + " (form \"Entry\" of table [People] in Runner.QZB)", -9988},
        {"no access to the form", [](FormRunnerTest* t) { t->SetFormGroup(1, 3); }, "", 0},
    };
    // The alert names the structure file; the structure problems register
    // goes in its resource file.
    TempFolder folder;
    TbxCreateResFile((folder / "Runner.RSR").c_str());
    FSSpec structure{};
    TbxPathToFSSpec((folder / "Runner.QZB").c_str(), &structure);
    // The global is pointed at a local variable, so the old value must be put back before the test
    // returns.
    FSSpec* savedLocation = StructureFileLocation;
    StructureFileLocation = &structure;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the list's header and two entries, which covers what the rows change in the list;
        // it is copied back after the run.
        uint8_t saved[kFormListHeaderSize + 2 * kFormListEntrySize];
        std::memcpy(saved, TbxDeref(list), sizeof saved);
        UseTestPasswordSystem(true);
        c.arrange(this);
        // Alert and error are emptied for each row. Two rows in succession expect -9988, and the
        // second could otherwise pass on what the first left behind.
        LastAlertMessage()[0] = 0;
        LastError = 0;
        int passes = 0;
        Play([&](FormState* form) {
            ++passes;
            End(form, 2);
        });
        Watch();
        EXPECT_EQ(RunRecordForm(), 0);
        EXPECT_EQ(passes, 0);
        EXPECT_EQ(Steps(), kLoadFailed) << "70 is not sent";
        if (!c.alert.empty()) {
            EXPECT_EQ(Alert(), c.alert);
        }
        if (c.error) {
            EXPECT_EQ(LastError, c.error);
        }
        std::memcpy(TbxDeref(list), saved, sizeof saved);
        UseTestPasswordSystem(false);
    }
    // The two form resources that could not be read are noted for the
    // maintenance tools; a form list without the form is no damaged form.
    std::vector<int32_t> noted;
    int32_t reports = 0;
    EXPECT_TRUE(ReadDamageRegister(MakeFourCharCode("RegS"), 1, &noted, &reports));
    const int32_t form = int32_t(MakeFourCharCode("FOQZ"));
    // The list holds the resource type once for missing resource 99 and once for damaged resource
    // 12. The rows without a form list and without access add nothing, hence two reports.
    EXPECT_EQ(noted, (std::vector<int32_t>{form, form}));
    EXPECT_EQ(reports, 2);
    StructureFileLocation = savedLocation;
}

// The same table and the same user are run twice. The list is refused with -9991 before it shows,
// while the subtable form loads and closes normally although the group is still in force.
TEST_F(FormRunnerTest, ListFormsNeedReadAccessToTheirTableSubtableFormsDoNot) {
    // The table's load group 5, which the current user is not in.
    Handle properties = TbxNewHandleClear(kPropertiesHeaderSize + kPropertiesEntrySize * 2);
    int16_t group = 5;
    // The first entry after the header belongs to table 1, so its group is written at the header
    // size plus the field's offset, with no entry size added.
    std::memcpy(TbxDeref(properties) + kPropertiesHeaderSize + kLoadAccessGroup, &group, 2);
    Handle savedProperties = gStructure.properties;
    gStructure.properties = properties;
    UseTestPasswordSystem(true);
    Play([](FormState* form) { End(form, 2); });
    ResizeSelection(1, 2);
    Watch();
    // The third argument forces the list form here, so it is the list's access check that refuses
    // the run.
    RunSelectionForm(1, 1, 1, 1);
    EXPECT_EQ(CurrentProcessRecord()->ok, 0);
    EXPECT_EQ(Steps(), kLoadFailed);
    EXPECT_EQ(LastError, -9991);
    // A subtable form was reached through its parent: no table check.
    Handle sub = 0;
    NewRecordBuffer(GetTableDefinition(1), &sub, 0);
    // Names the form the subtable run takes, so it has to be set before the run starts.
    gFormRunner.subtableInputForm = 1;
    Watch();
    // A subtable run passes no table context; its record buffer comes in as the last argument
    // instead. The sixth argument, 0 in the other runs, is 1 here.
    EXPECT_EQ(RunFormInWindow(GetTableDefinition(1), nullptr, -3, 1, 1, 1, 1, sub), 1);
    EXPECT_EQ(Steps(), kLoadedAndClosed);
    FreeRecordBuffer(GetTableDefinition(1), sub);
    UseTestPasswordSystem(false);
    // The saved properties go back first. Disposing the handle before that would leave the
    // structure pointing at freed memory.
    gStructure.properties = savedProperties;
    TbxDisposeHandle(properties);
}

TEST_F(FormRunnerTest, DeleteWithoutSaveIsIgnoredAndTheLastRecordsNextClosesTheForm) {
    // Delete in a form that may not save: the form goes on.
    int passes = 0;
    // Pass 1 asks for action 7, delete, and is ignored because saving is not allowed. Pass 2 then
    // ends with 1, which makes the result 0. A count of one pass would mean that the delete had
    // closed the form.
    Play([&](FormState* form) { End(form, ++passes == 1 ? 7 : 1); });
    EXPECT_EQ(RunRecordForm(-3, 0), 0);
    EXPECT_EQ(passes, 2);
    EXPECT_FALSE(FormDeletedRecordFlag());
    // Next on the last record: saved (nothing changed) and closed.
    ResizeSelection(1, 2);
    // The selection holds record 4 at index 0 and record 6 at index 1. Position 1 is thus the last
    // record, the one the form is opened on.
    SetSelectedRecordNumber(0, 1, 4);
    SetSelectedRecordNumber(1, 1, 6);
    GetTableContext(1)->position = 1;
    passes = 0;
    Play([&](FormState* form) {
        ++passes;
        End(form, 3);
    });
    Watch();
    EXPECT_EQ(RunRecordForm(6), 1);
    EXPECT_EQ(passes, 1);
    // The position stays on the last record instead of stepping past the end of the selection.
    EXPECT_EQ(GetTableContext(1)->position, 1);
    EXPECT_EQ(Steps(), kLoadedAndClosed);
}

TEST_F(FormRunnerTest, ANamedFormRunsAsADialogOverTheCurrentRecord) {
    struct Case {
        // A length-prefixed string: in "\6output" the first byte says that six characters follow.
        // The trace text therefore starts one byte in.
        const char* name;
        uint8_t endAction;
        uint8_t result;
        int16_t form; // the resource loaded, 0 when nothing ran
    } cases[] = {
        {"\6output", 2, 1, kOutputId}, // names compare as variable names do
        {"\5Input", 1, 0, kInputId},
        {"\7Missing", 2, 0, 0},
        {"", 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name[0] ? c.name + 1 : "no name");
        int16_t loaded = 0;
        uint8_t displayOnly = 0;
        Play([&](FormState* form) {
            loaded = form->formResourceNumber;
            displayOnly = form->displayOnly;
            End(form, c.endAction);
        });
        Watch();
        EXPECT_EQ(RunNamedFormDialog(1, reinterpret_cast<const uint8_t*>(c.name[0] ? c.name : "\0")), c.result);
        EXPECT_EQ(loaded, c.form);
        if (c.form) {
            EXPECT_EQ(displayOnly, 1);
            EXPECT_EQ(Steps(), kLoadedAndClosed);
        } else {
            // An unknown name stops before the load event. That differs from a form whose loading
            // fails, which still sends the load and the close.
            EXPECT_TRUE(Steps().empty()) << "no form, nothing sent";
        }
    }
}

// The form state is built by hand and the load and close events are dispatched directly, so no
// runner stands between the test and the dispatcher.
TEST_F(FormRunnerTest, AQueryFormHasAnEmptyCriterionPerFieldAndItsCloseFreesThem) {
    FormState form{};
    form.window = window;
    form.tableDefinition = GetTableDefinition(1);
    form.tableNumber = 1;
    form.recordNumber = -3;
    form.queryMode = 1;
    form.subformCount = -1;
    ToolboxEvent event{};
    event.kind = kFormLoad;
    DispatchFormEvent(&form, &event);
    ASSERT_TRUE(form.formLoaded);
    ASSERT_NE(form.queryCriteria, Handle(0));
    const int32_t slots = FieldCountOf(GetTableDefinition(1));
    // One handle per field lies in a single block, so the slot of the field with index i is found
    // i handle sizes from its start.
    ASSERT_EQ(TbxGetHandleSize(form.queryCriteria), slots * int32_t(sizeof(Handle)));
    for (int32_t i = 0; i < slots; ++i) {
        Handle h;
        std::memcpy(&h, TbxDeref(form.queryCriteria) + i * int32_t(sizeof(Handle)), sizeof h);
        EXPECT_EQ(h, Handle(0)) << "slot " << i;
    }
    // A criterion typed into the second field goes with the form.
    Handle typed = TbxNewHandle(3);
    std::memcpy(TbxDeref(typed), "Ada", 3);
    // One handle size into the block is the second field's slot. From here on the form owns the
    // handle: its close disposes it, so the test must not do so again.
    std::memcpy(TbxDeref(form.queryCriteria) + sizeof(Handle), &typed, sizeof typed);
    event = ToolboxEvent{};
    event.kind = kFormClose;
    DispatchFormEvent(&form, &event);
    EXPECT_EQ(form.queryCriteria, Handle(0));
    // An empty queryCriteria alone would also be seen if the block were dropped and its criteria
    // leaked; this shows that the criterion itself was freed.
    EXPECT_FALSE(TbxIsValidHandle(typed));
}

TEST_F(FormRunnerTest, TheLoadCollectsTheKeySetAndTableMethodSizesAFixedFormAndMakesTheAskedPalette) {
    Handle pages = NewFormRecord();
    SetFormLastPage(pages, 1);
    FormRecord* record = FormObjectAs<FormRecord>(pages);
    // The fixed size flags make the load resize the window to 250 by 180, checked on the port
    // rectangle afterwards.
    record->fixedWidth = record->fixedHeight = 1;
    record->width = 250;
    record->height = 180;
    Handle go = NewActiveObjectRecord();
    ActiveObjectRecord* button = FormObjectAs<ActiveObjectRecord>(go);
    button->kind = kButtonKind;
    button->size = 12;
    // The button's key is 'g', which must turn up among the form's key equivalents after the load.
    button->optionBytes[1] = 'g';
    // Four bytes: the length byte 3 and the three characters of the name.
    std::memcpy(button->variableName, "\3bGo", 4);
    FormObjectOf(go)->rect = Rect{10, 10, 30, 80};
    AppendFormObject(pages, 1, go);
    const TypedValue zero = LongValue(kLongValue, 0);
    StoreVariable(reinterpret_cast<const uint8_t*>("\3bGo"), &zero);
    // Changing the cancel key to 'q' must put 'q' in the key set and keep 27 out of it.
    gKeyboardSettings.cancelKey = 'q';
    // The palette hangs on the window's registry entry.
    RegisterWindow(window, 1, 8);
    const int16_t tableMethod = 9;
    std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTriggerMethod, &tableMethod, 2);
    FormState form{};
    form.window = window;
    form.tableDefinition = GetTableDefinition(1);
    form.tableNumber = 1;
    form.recordNumber = -3;
    form.pageContainer = pages;
    form.buttonPalette = 1;
    form.subformCount = -1;
    ToolboxEvent event{};
    event.kind = kFormLoad;
    DispatchFormEvent(&form, &event);
    // The shared keyboard settings and the table's method number are put back before the first
    // assertion, because a failed assertion leaves the test at once and later tests would inherit
    // the changes.
    ResetKeyboardSettings();
    std::memset(TbxDeref(GetTableDefinition(1)) + kDefinitionTriggerMethod, 0, 2);
    ASSERT_TRUE(form.formLoaded);
    EXPECT_EQ(form.tableMethodNumber, tableMethod) << "the table method goes with the form";
    for (int key : {3, 9, 13, int('g'), int('q')})
        EXPECT_TRUE(BitSetContains(form.keyEquivalents, int16_t(key), 32)) << key;
    EXPECT_FALSE(BitSetContains(form.keyEquivalents, 27, 32)) << "the cancel key is the settings' one";
    EXPECT_EQ(window->portRect.right - window->portRect.left, 250);
    EXPECT_EQ(window->portRect.bottom - window->portRect.top, 180);
    EXPECT_NE(form.palette, nullptr);
    event = ToolboxEvent{};
    event.kind = kFormClose;
    DispatchFormEvent(&form, &event);
    EXPECT_EQ(form.palette, nullptr) << "the close disposes the palette";
    UnregisterWindow(window);
}

// The rule turns between 3 and 4: intervals of 1 to 3, and -1, give a wait of 0 ticks, while 0 and
// intervals from 4 up give 3.
TEST_F(FormRunnerTest, AShortTimerPollsAnyOtherWaitsThreeTicks) {
    struct Case {
        int32_t interval;
        int32_t ticks;
    } cases[] = {{1, 0}, {3, 0}, {-1, 0}, {0, 3}, {4, 3}, {60, 3}};
    for (const Case& c : cases) {
        int passes = 0;
        // The start value -2 is none of the expected waits, so a run that never reaches its second
        // pass is noticed.
        int32_t seen = -2;
        Play([&](FormState* form) {
            // Two passes are needed. The first only sets the interval, the runner then waits by
            // it, and the second reads the ticks that wait used.
            if (++passes == 1) form->timerInterval = c.interval;
            else {
                seen = gFormRunner.lastWaitTicks;
                End(form, 2);
            }
        });
        RunRecordForm();
        EXPECT_EQ(seen, c.ticks) << "timer " << c.interval;
    }
}

TEST_F(FormRunnerTest, AParkedWindowComesBackAndARunRecordThatCannotBeMadeAnswersZero) {
    // The window comes back by 10000 in both directions, whichever coordinate was parked: left
    // -9990 becomes 10 and top 50 becomes 10050.
    TbxMoveWindow(window, -9990, 50, false);
    Play([](FormState* form) { End(form, 2); });
    EXPECT_EQ(RunRecordForm(), 1);
    Rect global{};
    GetWindowRectGlobal(window, &global);
    EXPECT_EQ(global.left, 10);
    EXPECT_EQ(global.top, 10050);

    int passes = 0;
    Play([&](FormState* form) {
        ++passes;
        End(form, 2);
    });
    Watch();
    // Allocations fail from the very first one. The answer is kept in a local so that the failures
    // can be switched off again before the checks run.
    TbxFailAllocationsAfter(0);
    uint8_t result = RunRecordForm();
    TbxClearAllocationFailures();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(passes, 0);
    // The run gives up before the load event, so there is no close to send either.
    EXPECT_TRUE(Steps().empty());
}

TEST_F(FormRunnerTest, OneRecordOpensTheRecordFormUnlessTheListIsForced) {
    ResizeSelection(1, 1);
    SetSelectedRecordNumber(0, 1, 0);
    // The columns are the force flag, the closing action, the expected list flag and the expected
    // ok. Ok follows the closing action, 1 for 2 and 0 for 1, and does not depend on which kind of
    // form was shown.
    struct Case {
        uint8_t forced;
        uint8_t endAction;
        uint8_t list;
        int16_t ok;
    } cases[] = {{0, 2, 0, 1}, {1, 2, 1, 1}, {0, 1, 0, 0}};
    for (const Case& c : cases) {
        uint8_t list = 9;
        Play([&](FormState* form) {
            list = form->listForm;
            End(form, c.endAction);
        });
        RunSelectionForm(1, 1, c.forced, 1);
        EXPECT_EQ(list, c.list) << int(c.forced);
        EXPECT_EQ(CurrentProcessRecord()->ok, c.ok) << int(c.forced);
    }
}

TEST_F(FormRunnerTest, AFormLoadedWhileItsProcessEndsStaysOpenAndCountsAsBusy) {
    ProcessRecord* p = CurrentProcessRecord();
    int16_t before = FormBusyCounter;
    p->abort = 1;
    int passes = 0;
    uint8_t kept = 0;
    int16_t during = 0;
    Play([&](FormState* form) {
        kept = form->keepOpenOnAbort;
        during = FormBusyCounter;
        // Pass 1 leaves the form without an action, so a second pass happens only if the process's
        // abort did not close it. Pass 2 then ends it.
        if (++passes == 2) End(form, 2);
    });
    RunRecordForm();
    p->abort = 0;
    EXPECT_EQ(passes, 2) << "the dispatcher's abort rule left it open";
    EXPECT_EQ(kept, 1);
    // The run raises the busy counter by one while its form is open and lowers it again at the
    // end, also with the abort set.
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(FormBusyCounter, before);
}

TEST_F(FormRunnerTest, TheWindowIsGivenBackAsFoundAlsoUnderANestedForm) {
    RegisterWindow(window, 1, 8);
    const Rect bar{0, 0, 16, 100};
    // The control stands for what the window held before the run. While the form is open it is
    // hidden and marked 66; afterwards it is visible again and its mark reads 255.
    Handle engineControl = TbxNewControl(window, &bar, reinterpret_cast<const uint8_t*>("\0"), true, 0, 0, 1, 16, -1);
    void* outer = nullptr;
    void* inner = nullptr;
    void* afterInner = nullptr;
    intptr_t markDuring = 0;
    bool visibleDuring = true;
    int depth = 0;
    Play([&](FormState* form) {
        if (depth == 0) {
            outer = form;
            markDuring = TbxGetCRefCon(engineControl);
            visibleDuring = TbxDerefAs<ControlRecord>(engineControl)->contrlVis;
            // The nested run calls this same function. The depth must be raised first, or the
            // inner form would take the outer branch as well and start runs without end.
            ++depth;
            RunRecordForm();
            afterInner = GetWindowFormContext(window);
            End(form, 2);
        } else {
            inner = form;
            EXPECT_EQ(GetWindowFormContext(window), form);
            End(form, 2);
        }
    });
    EXPECT_EQ(RunRecordForm(), 1);
    EXPECT_EQ(markDuring, 66);
    EXPECT_FALSE(visibleDuring);
    EXPECT_NE(inner, nullptr);
    EXPECT_EQ(afterInner, outer) << "the inner form gave the outer one its context back";
    // Nothing was attached to the window before the outer run, so nothing may remain after it.
    EXPECT_EQ(GetWindowFormContext(window), nullptr);
    EXPECT_EQ(TbxGetCRefCon(engineControl), 255);
    EXPECT_TRUE(TbxDerefAs<ControlRecord>(engineControl)->contrlVis);
    TbxDisposeControl(engineControl);
    UnregisterWindow(window);
}

TEST_F(FormRunnerTest, TheFrameSavedAtCloseIsReadBackForItsContext) {
    // The resource starts empty, so the single entry found afterwards must have come from the
    // close of this run.
    Handle frames = TbxNewHandle(0);
    AddResource(frames, MakeFourCharCode("POSW"), kInputId);
    UpdateResourceFile(file);
    Play([](FormState* form) { End(form, 2); });
    RunRecordForm();
    Handle stored = GetResource(MakeFourCharCode("POSW"), kInputId, 0);
    ASSERT_NE(stored, 0u);
    ASSERT_EQ(TbxGetHandleSize(stored), kWindowFrameEntrySize);
    // Compared byte by byte because the stored order does not follow the machine's: a top of 300
    // would be the bytes 1 and 44, as 256 + 44 = 300.
    const uint8_t* e = TbxDeref(stored);
    Rect global{};
    GetWindowRectGlobal(window, &global);
    // Five big-endian words: the context, then top, left, bottom, right.
    const uint8_t expected[10] = {0, 1, uint8_t(global.top >> 8), uint8_t(global.top),
                                  uint8_t(global.left >> 8), uint8_t(global.left), uint8_t(global.bottom >> 8),
                                  uint8_t(global.bottom), uint8_t(global.right >> 8), uint8_t(global.right)};
    EXPECT_EQ(std::memcmp(e, expected, 10), 0);
}

// An entry is 10 bytes, a context and four coordinates. The last argument says whether the list
// may grow; overwriting an entry that exists works without it.
TEST(WindowFrames, SameContextOverwritesAnotherAppendsAndDamagedListsAreLeftAlone) {
    Handle h = TbxNewHandle(0);
    const Rect a{1, 2, 3, 4}, b{10, 20, 30, 40}, c{-5, -6, 700, 800};
    EXPECT_TRUE(WriteWindowFrame(h, 1, a, true));
    EXPECT_TRUE(WriteWindowFrame(h, 2, b, true));
    EXPECT_TRUE(WriteWindowFrame(h, 1, c, false)) << "overwriting needs no room";
    EXPECT_FALSE(WriteWindowFrame(h, 3, a, false)) << "write-protected: nothing appended";
    // Two contexts at 10 bytes each: the second write for context 1 took its old place and the
    // refused context 3 left no trace.
    EXPECT_EQ(TbxGetHandleSize(h), 20);
    Rect r{};
    ASSERT_TRUE(ReadWindowFrame(h, 1, &r));
    // Coordinates are signed words, so a frame partly off the screen keeps its negative top.
    EXPECT_EQ(r.top, -5);
    EXPECT_EQ(r.right, 800);
    ASSERT_TRUE(ReadWindowFrame(h, 2, &r));
    EXPECT_EQ(r.left, 20);
    EXPECT_FALSE(ReadWindowFrame(h, 3, &r));
    // A size that is not a number of entries: refused, left byte for byte.
    TbxSetHandleSize(h, 23);
    // 23 bytes are two entries and 3 left over. The bytes are copied first so that the comparison
    // covers both the size and the content after the refused calls.
    std::vector<uint8_t> before(TbxDeref(h), TbxDeref(h) + 23);
    EXPECT_FALSE(WriteWindowFrame(h, 1, b, true));
    EXPECT_FALSE(ReadWindowFrame(h, 1, &r));
    EXPECT_EQ(std::vector<uint8_t>(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)), before);
    TbxDisposeHandle(h);
    // A null handle is answered with false as well.
    EXPECT_FALSE(WriteWindowFrame(0, 1, a, true));
}

// --- The web request loop ---
class WebFormLoop : public FormRunnerTest {
protected:
    // The base set-up comes first, because the web state lives in the current process's record.
    void SetUp() override {
        FormRunnerTest::SetUp();
        web().IsWebProcess = 1;
        web().IsContextProcess = 1;
        web().WebTimeoutTicks = 600;
    }
    // The reverse order: the web state and the abort flag are cleared while the process record is
    // still there, and only then does the base take things down.
    void TearDown() override {
        web() = WebRequestState{};
        CurrentProcessRecord()->abort = 0;
        FormRunnerTest::TearDown();
    }
    static WebRequestState& web() { return CurrentProcessRecord()->webRequest; }
    // The connection process: each wait gets the next request (kind, or -1
    // for none: the wait times out; -2: the context ends).
    void Requests(std::vector<int16_t> kinds) {
        // The list is kept in the fixture because the function given to Play goes on reading it
        // after this method has returned.
        pending = std::move(kinds);
        served = 0;
        Play([this](FormState* form) {
            // A call with a form is a form pass and takes no request; only the calls without one
            // stand for a wait.
            if (form) return;
            // Once the list is used up the connection counts as closed, so a loop that asks for
            // more than the test provides ends instead of waiting on.
            if (served >= pending.size()) {
                web().ConnectionClosed = 1;
                return;
            }
            int16_t kind = pending[served++];
            if (kind == -2) {
                web().ContextEnded = 1;
                // A cleared wait word means that the wait was answered. For -1 it is left alone,
                // and that is how the time-out comes about.
                web().WaitWord = 0;
                return;
            }
            if (kind == -1) return;
            web().RequestKind = kind;
            web().WaitWord = 0;
        });
    }
    // A static counter, because the step observer captures nothing. It survives from test to test,
    // so the test using it sets it to 0 first.
    static int& Posts() {
        static int n = 0;
        return n;
    }
    std::vector<int16_t> pending;
    size_t served = 0;
};

TEST_F(WebFormLoop, ATimeOutAbortsTheProcessWithOkZero) {
    Requests({-1});
    // Ok starts at 1, so the 0 afterwards must come from the loop.
    CurrentProcessRecord()->ok = 1;
    RunFormEventLoop();
    EXPECT_EQ(CurrentProcessRecord()->ok, 0);
    EXPECT_EQ(CurrentProcessRecord()->abort, 1);
    EXPECT_EQ(web().WaitWord, 0);
}

// A web process without a context (a context-less action) is never handed
// another request: its loop does not wait for one but ends the method.
TEST_F(WebFormLoop, AProcessWithoutAContextEndsInsteadOfWaiting) {
    web().IsContextProcess = 0;
    // Two requests lie ready, so a served count of 0 shows that the loop never asked, not that
    // there was nothing to get.
    Requests({16, 3});
    CurrentProcessRecord()->ok = 1;
    LastError = 0;
    RunFormEventLoop();
    EXPECT_EQ(served, 0u) << "it never waited";
    EXPECT_EQ(CurrentProcessRecord()->ok, 0);
    EXPECT_EQ(CurrentProcessRecord()->abort, 1);
    EXPECT_EQ(LastError, -1000);
}

TEST_F(WebFormLoop, FormPagesAreServedAndTheCallerGetsWhatItMustDispatch) {
    // 16: the page is sent and the loop waits again; 3 goes to the caller.
    Requests({16, 16, 3});
    RunFormEventLoop();
    // Both 16s were dealt with inside the loop; the 3 ended it and was left, marked as taken, for
    // the caller.
    EXPECT_EQ(served, 3u);
    EXPECT_EQ(web().RequestKind, 3);
    EXPECT_EQ(web().RequestTaken, 1);
    EXPECT_EQ(CurrentProcessRecord()->abort, 0);
    // The context ends: the page goes once more and last error is -1000.
    Requests({16, -2});
    LastError = 0;
    RunFormEventLoop();
    EXPECT_EQ(LastError, -1000);
    EXPECT_EQ(CurrentProcessRecord()->abort, 1);
}

TEST_F(WebFormLoop, AMethodNumberFromTheRequestOutsideTheMethodsRunsNothing) {
    // Zero, a negative number and one far too high must each give error -9990.
    for (int16_t number : {int16_t(0), int16_t(-4), int16_t(500)}) {
        web().RequestedMethod = number;
        LastError = 0;
        RunWebRequestMethod(8);
        EXPECT_EQ(LastError, -9990) << number;
    }
    // Kinds 8, 10 and 11 are run (and refused here) inside the loop.
    for (int16_t kind : {int16_t(8), int16_t(10), int16_t(11)}) {
        web().RequestedMethod = 77;
        Requests({kind, 3});
        LastError = 0;
        RunFormEventLoop();
        // Two served means that the refused method did not end the loop: it waited again and
        // returned only for the 3.
        EXPECT_EQ(served, 2u) << kind;
    }
}

TEST_F(WebFormLoop, AWebRecordFormTakesPostsAndEndsWhenItsConnectionCloses) {
    Requests({3, 14});
    Posts() = 0;
    static int setUps = 0;
    // The initialiser above runs only once per program run, so this resets the count when the test
    // is repeated.
    setUps = 0;
    gFormRuntime.stepObserver = [](const char* step, const FormState* form) {
        if (std::string(step) == "BindPostedFormData") ++Posts();
        // The runner marks the form a web form: the bridge sets it up.
        if (std::string(step) == "SetUpWebForm" && form && form->webForm) ++setUps;
    };
    // After 3 and 14 the list is empty, so the next wait reports the closed connection, and the
    // form ends with 0 although no pass gave it an action.
    EXPECT_EQ(RunRecordForm(), 0) << "the closed connection cancels";
    EXPECT_EQ(Posts(), 1);
    EXPECT_EQ(setUps, 1);
}

} // namespace

namespace {

TEST_F(FormRunnerTest, TheRecordFormOpensAtItsPlaceShowingTheRecordAndIsSavedAsAScreenshot) {
    // The automatic-form-window option: the runner opens the record window.
    gDatabase.hasCompiledCode = 1;
    Handle definition = GetTableDefinition(1);
    Handle record = 0;
    NewRecordBuffer(definition, &record, 0);
    TypedValue name = AlphaValue("Ada Lovelace");
    SetFieldValue(definition, record, 1, &name);
    DisposeValue(&name);
    TableContext* context = GetTableContext(1);
    // The context only borrows the buffer made here. It is detached again at the end before the
    // buffer is freed, so the context is never left with a freed handle.
    context->recordBuffer = record;
    context->recordNumber = -3;
    context->loaded = 1;
    Rect global{};
    int ink = 0;
    bool saved = false;
    Play([&](FormState* form) {
        ToolboxEvent update{};
        update.kind = kFormUpdate;
        update.message = TbxWindowReference(form->window);
        Rect whole = form->window->portRect;
        TbxSetPort(form->window);
        // The whole port is marked for redrawing before the update event is dispatched, so that
        // the picture and the pixel count cover the complete form.
        TbxInvalRect(&whole);
        DispatchFormEvent(form, &update);
        GetWindowRectGlobal(form->window, &global);
        const Surface& s = *TbxPortSurface(form->window);
        // Counts the pure black pixels in a strip 100 wide and 20 high, 2000 points in all, of
        // which more than 20 must be black.
        for (int y = 20; y < 40; ++y)
            for (int x = 20; x < 120; ++x) ink += s.At(x, y) == 0x000000u;
        const std::string dir = QZ_SCREENSHOT_DIR;
        std::filesystem::create_directories(dir);
        saved = SavePortPng(form->window, dir + "/record-form.png");
        End(form, 2);
    });
    EXPECT_EQ(RunRecordForm(), 1);
    gDatabase.hasCompiledCode = 0;
    EXPECT_EQ(global.left, 10);
    EXPECT_EQ(global.top, 45);
    // The input form's 120 plus 21 for scroll bars, at the same corner, left 10 and top 45, that
    // the placement test expects for the first processes.
    EXPECT_EQ(global.right - global.left, 141);
    EXPECT_GT(ink, 20) << "the name is drawn in its field";
    EXPECT_TRUE(saved);
    context->recordBuffer = 0;
    context->loaded = 0;
    context->recordNumber = -1;
    FreeRecordBuffer(definition, record);
}

} // namespace
