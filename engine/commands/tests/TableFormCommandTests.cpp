// The record entry and table form commands through method text, over a real
// data file: a new record entered in the input form is stored when accepted
// and not when cancelled; the record at the position is modified only when
// it exists and no other process holds it; nothing starts while the process
// prints; the form choices keep the previous form when the user may not use
// the named one, and note the form's size for the next window.
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/tests/FormStreams.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/commands/WindowCommands.h"
#include "engine/db/Users.h"
#include "engine/tools/reports/Labels.h"
#include "engine/services/Printing.h"
#include "engine/core/ProcessEvents.h"
#include "platform/toolbox/Printing.h"
#include "platform/win32/DialogResponder.h"
#include "engine/util/Runtime.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// "Orders" with two forms in a resource file: "Entry" ('FOQZ' 10, open to
// everyone) and "Secret" ('FOQZ' 11, access group 5).
class TableFormCommands : public RecordCommandTest {
protected:
    void SetUp() override {
        RecordCommandTest::SetUp();
        InitResourceManager();
        path = std::filesystem::temp_directory_path() / ("qz_tableform_" + std::to_string(::getpid()) + ".RSR");
        std::filesystem::remove(path);
        file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
        ASSERT_GT(file, 0);
        list = TbxNewHandleClear(kFormListHeaderSize + 2 * kFormListEntrySize);
        int16_t header[3] = {2, 1, 1};
        std::memcpy(TbxDeref(list), header, 6);
        AddForm(1, "\5Entry", 10, 0);
        AddForm(2, "\6Secret", 11, 5);
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, &list, 4);
        gFormRunner = FormRunnerState{};
        Runs() = 0;
        // The forms run in the process's window.
        RunText("vWin:=OpenFormWindow(\"Entry\")");
    }
    void TearDown() override {
        gFormRunner = FormRunnerState{};
        if (restricted) {
            InProcess([] { CurrentUser = 0; });
            UseTestPasswordSystem(false);
        }
        InProcess([] {
            CloseProcessWindowsToLevel(0);
            ResetProcessWindowDefaults();
        });
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, "\0\0\0\0", 4);
        TbxDisposeHandle(list);
        ResetResourceManager();
        std::filesystem::remove(path);
        RecordCommandTest::TearDown();
    }
    void AddForm(int16_t entry, const char* name, int16_t id, int16_t group) {
        uint8_t* at = TbxDeref(list) + kFormListHeaderSize + (entry - 1) * kFormListEntrySize;
        std::memcpy(at + kFormListNameOffset, name, size_t(uint8_t(name[0])) + 1);
        std::memcpy(at + kFormListIdOffset, &id, 2);
        std::memcpy(at + kFormListGroupOffset, &group, 2);
        std::vector<uint8_t> bytes =
            FormStream::Form(1).Field(1, 10, 10, "").NoAttributes().Field(2, 10, 40, "").NoAttributes().End().bytes;
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        AddResource(h, MakeFourCharCode("FOQZ"), id);
        UpdateResourceFile(file);
    }
    // Users and groups in force, the current user outside group 5.
    void RestrictAccess() {
        restricted = true;
        UseTestPasswordSystem(true);
        // The rights are the process's user's: a user other than the first two.
        InProcess([] { CurrentUser = 2; });
    }
    static int& Runs() {
        static int runs = 0;
        return runs;
    }
    static int32_t& SeenRecord() {
        static int32_t record = -9;
        return record;
    }
    // Each form run ends on its first pass with the closing action.
    static void EndWith(uint8_t action) {
        static uint8_t closing = 2;
        closing = action;
        gFormRunner.loopHook = [](FormState* form) {
            if (!form) return;
            ++Runs();
            SeenRecord() = form->recordNumber;
            form->endOfEntry = 1;
            form->closingAction = closing;
            form->cancelled = closing == 1;
        };
    }
    // Another process holds the record's lock.
    void LockByAnotherProcess(int32_t record) {
        InProcess([&] { ASSERT_TRUE(LockRecord(1, record)); });
        Handle pages = gRecordLocks.pageLists[0];
        Handle page;
        std::memcpy(&page, TbxDeref(pages) + 4 * (record / kLockPageRecords), 4);
        int16_t other = 2;
        std::memcpy(TbxDeref(page) + 2 * (record % kLockPageRecords), &other, 2);
    }
    int32_t RecordCount() {
        int32_t n = 0;
        InProcess([&] { n = TableRecordCount(1); });
        return n;
    }
    std::filesystem::path path;
    int16_t file = 0;
    Handle list = 0;
    bool restricted = false;
};

TEST_F(TableFormCommands, ANewRecordIsStoredWhenTheInputFormIsAcceptedAndNotWhenCancelled) {
    struct Case {
        uint8_t action;
        int16_t ok;
        int32_t added;
    };
    for (Case c : {Case{2, 1, 1}, Case{1, 0, 0}}) {
        int32_t before = RecordCount();
        EndWith(c.action);
        RunText("EnterNewRecord([Orders])");
        EXPECT_EQ(Ok(), c.ok) << int(c.action);
        EXPECT_EQ(SeenRecord(), -3) << "the form shows a new record";
        EXPECT_EQ(RecordCount() - before, c.added) << int(c.action);
    }
    EXPECT_EQ(Runs(), 2);
}

TEST_F(TableFormCommands, NoEntryStartsWhileTheProcessPrints) {
    EndWith(2);
    RunText("EnterNewRecord([Orders])");
    ASSERT_EQ(Ok(), 1);
    InProcess([] { CurrentProcessRecord()->printing = 1; });
    RunText("EnterNewRecord([Orders])");
    EXPECT_EQ(Ok(), 1) << "OK stays as it was";
    // Modifying starts with OK at 0.
    RunText("EditRecordAtPosition([Orders])");
    EXPECT_EQ(Ok(), 0);
    InProcess([] { CurrentProcessRecord()->printing = 0; });
    EXPECT_EQ(Runs(), 1);
}

TEST_F(TableFormCommands, TheRecordAtThePositionIsModifiedOnlyWhenItCanBe) {
    int32_t first = NewOrder(1, "one");
    int32_t second = NewOrder(2, "two");
    InProcess([] { SelectAllRecords(1); });
    EndWith(2);
    // Past the last record: no form, OK 0.
    InProcess([] { GetTableContext(1)->position = 2; });
    RunText("EditRecordAtPosition([Orders])");
    EXPECT_EQ(Runs(), 0);
    EXPECT_EQ(Ok(), 0);
    // The second record.
    InProcess([] { GetTableContext(1)->position = 1; });
    RunText("EditRecordAtPosition([Orders])");
    EXPECT_EQ(Runs(), 1);
    EXPECT_EQ(SeenRecord(), Selection()[1]);
    EXPECT_EQ(Ok(), 1);
    // Held by another process: the form does not run.
    InProcess([] {
        UnloadCurrentRecord(1);
        GetTableContext(1)->position = 0;
    });
    LockByAnotherProcess(Selection()[0]);
    RunText("EditRecordAtPosition([Orders])");
    EXPECT_EQ(Runs(), 1);
    EXPECT_EQ(Ok(), 0);
    (void)first;
    (void)second;
}

TEST_F(TableFormCommands, AFormOfAGroupTheUserIsNotInIsNotChosen) {
    RunText("ChooseInputForm([Orders];\"Entry\")");
    InProcess([] { EXPECT_EQ(GetTableContext(1)->inputFormNumber, 1); });
    RestrictAccess();
    RunText("ChooseInputForm([Orders];\"Secret\")");
    RunText("ChooseOutputForm([Orders];\"Secret\")");
    InProcess([] {
        EXPECT_EQ(GetTableContext(1)->inputFormNumber, 1) << "the previous form stays";
        EXPECT_EQ(GetTableContext(1)->outputFormNumber, 0);
    });
    // An unknown name changes nothing and raises no error.
    RunText("ChooseOutputForm([Orders];\"Nothing\")");
    EXPECT_EQ(lastError, 0);
    // The named dialog of a refused form does not run.
    EndWith(2);
    RunText("RunTableFormDialog([Orders];\"Secret\")");
    EXPECT_EQ(Runs(), 0);
    EXPECT_EQ(Ok(), 0);
}

TEST_F(TableFormCommands, ChoosingAFormWithASizeGivesTheNextWindowTheFormsSize) {
    RunText("ChooseOutputForm([Orders];\"Entry\")");
    InProcess([] { EXPECT_EQ(GetProcessWindowDefaults().width, 0) << "without the size parameter nothing is noted"; });
    RunText("ChooseOutputForm([Orders];\"Entry\";*)");
    InProcess([] { EXPECT_EQ(GetTableContext(1)->outputFormNumber, 1); });
    // The form's own size, as the loader gives it.
    int16_t width = 0, height = 0;
    InProcess([&] {
        LoadFormByNumber(10, nullptr, true);
        Handle form = gForms.currentForm;
        ASSERT_NE(form, 0u);
        if (TbxDerefAs<FormObjectRecord>(form)->type == kFormRecordType) {
            width = TbxDerefAs<FormRecord>(form)->width;
            height = TbxDerefAs<FormRecord>(form)->height;
        } else {
            width = GetObjectListRight(form);
            height = GetObjectListBottom(form);
        }
        DisposeFormObject(form);
        gForms.currentForm = 0;
    });
    ProcessWindowDefaults defaults;
    InProcess([&] { defaults = GetProcessWindowDefaults(); });
    EXPECT_GT(width, 0);
    EXPECT_EQ(defaults.width, width);
    EXPECT_EQ(defaults.height, height);

    // The window opened next with an empty rectangle takes the size; the
    // one after it no longer does.
    RunText("vA:=OpenWindowForProcess(30;60;30;60)");
    RunText("vB:=OpenWindowForProcess(30;60;30;60)");
    EXPECT_EQ(lastError, 0);
    WindowPtr first = TbxWindowFromReference(uint32_t(Number("vA")));
    WindowPtr second = TbxWindowFromReference(uint32_t(Number("vB")));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->portRect.right - first->portRect.left, width);
    EXPECT_EQ(first->portRect.bottom - first->portRect.top, height);
    EXPECT_EQ(second->portRect.right - second->portRect.left, 0);
    EXPECT_EQ(second->portRect.bottom - second->portRect.top, 0);
}

TEST_F(TableFormCommands, ANamedFormRunsAsADialogAndOkSaysWhetherItWasAccepted) {
    for (uint8_t action : {uint8_t(2), uint8_t(1)}) {
        EndWith(action);
        RunText("RunTableFormDialog([Orders];\"Entry\")");
        EXPECT_EQ(Ok(), action == 2 ? 1 : 0) << int(action);
    }
    EXPECT_EQ(Runs(), 2);
}

} // namespace

namespace {

// The printing commands over the print manager: pages end on the page
// printer and are kept as their recorded pictures; the page set-up and
// print dialogs ask the responder.
class PrintingCommands : public TableFormCommands {
protected:
    class PrintUser : public win32::DialogResponder {
    public:
        bool AnswerPrintDialog(win32::PrintDialogChoices* choices) override {
            (choices->pageSetup ? pageSetups : jobs)++;
            return choices->pageSetup ? acceptPageSetup : acceptJob;
        }
        // The report editor's window (item dialog 655) is closed at once.
        std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
            if (dialog->dialogId == kReportEditorDialogId) ++reportEditors;
            return std::string();
        }
        void RunFileDialog(win32::FileDialogSession*) override {}
        bool ChooseFolder(const std::string&, std::string*) override { return false; }
        bool ChooseColor(win32::COLORREF*) override { return false; }
        static constexpr int16_t kReportEditorDialogId = 655;
        bool acceptPageSetup = true, acceptJob = true;
        int pageSetups = 0, jobs = 0, reportEditors = 0;
    };
    void SetUp() override {
        TableFormCommands::SetUp();
        ResetPrintJobForTests();
        saved = GlobalPrintRecord();
        GlobalPrintRecord() = TbxNewHandleClear(kPrintRecordSize);
        TbxPrintDefault(GlobalPrintRecord());
        TbxPrKeepPages(true);
        InstallTrapPatches();
        win32::SetDialogResponder(&user);
        // The body band of "Entry": 300 high.
        int16_t top = 0, bottom = 300;
        uint8_t* entry = TbxDeref(list) + kFormListHeaderSize;
        std::memcpy(entry + kFormListHeaderMarkerOffset, &top, 2);
        std::memcpy(entry + kFormListDetailMarkerOffset, &bottom, 2);
        // "Entry" prints a line of text at the band's top.
        std::vector<uint8_t> bytes = FormStream::Form(1).Text("Band").End().bytes;
        Handle form = FindResourceHandle(MakeFourCharCode("FOQZ"), 10);
        ASSERT_NE(form, 0u);
        TbxSetHandleSize(form, int32_t(bytes.size()));
        std::memcpy(TbxDeref(form), bytes.data(), bytes.size());
        MarkResourceChanged(form);
        UpdateResourceFile(file);
    }
    void TearDown() override {
        win32::SetDialogResponder(nullptr);
        InProcess([] { EndPrintJob(); });
        RemoveTrapPatches();
        ResetPrintJobForTests();
        TbxPrKeepPages(false);
        TbxDisposeHandle(GlobalPrintRecord());
        GlobalPrintRecord() = saved;
        // The print dialogs draw check boxes, whose icons stay loaded.
        ReleaseCheckIcons();
        TableFormCommands::TearDown();
    }
    // The report editor runs since the last call.
    int EditorRuns() {
        const int runs = user.reportEditors;
        user.reportEditors = 0;
        return runs;
    }
    // The rows of the page image that hold ink, as the form's top lines of
    // text on the page: the page coordinate of each band's first ink.
    static std::vector<int> InkedBands(Handle page) {
        Surface image;
        std::vector<int> bands;
        if (!TbxPrPageImage(page, GlobalPrintRecord(), image)) return bands;
        int last = -1000;
        for (int y = 0; y < image.height; ++y) {
            bool ink = false;
            for (int x = 0; x < image.width && !ink; ++x) ink = image.Row(y)[x] != 0xFFFFFF;
            if (!ink) continue;
            // Page units (72 an inch) from the printable corner.
            const int unit = (y - 75) * 72 / 300;
            if (unit - last > 100) bands.push_back(unit);
            last = unit;
        }
        return bands;
    }
    PrintUser user;
    Handle saved = 0;
};

TEST_F(PrintingCommands, RecordsPrintedWithAFormStartANewPageWhenTheBandNoLongerFits) {
    NewOrder(1, "one");
    InProcess([] {
        SelectAllRecords(1);
        LoadCurrentRecord(GetSelectedRecordNumber(0, 1), 1, 1, 0);
    });
    for (int i = 0; i < 3; ++i) RunText("PrintRecordWithForm([Orders];\"Entry\")");
    // Two bands on the first page (0 and 300 of 756); the third begins the
    // second page.
    ASSERT_EQ(TbxPrKeptPages().size(), 1u);
    std::vector<int> bands = InkedBands(TbxPrKeptPages()[0]);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_LT(bands[0], 40);
    EXPECT_NEAR(bands[1] - bands[0], 300, 2) << "the second band lies a band lower";
    RunText("vPage:=GetPrintedPageNumber");
    EXPECT_EQ(Number("vPage"), 2);
    // Another process's page break leaves the job alone.
    const int16_t owner = PrintJobOwner;
    PrintJobOwner = int16_t(owner + 1);
    RunText("BreakPrintPage");
    EXPECT_EQ(TbxPrPagesEnded(), 0) << "the second document's page is still open";
    PrintJobOwner = owner;
    // A forced page keeps the job; the plain break ends it.
    RunText("BreakPrintPage(1)");
    EXPECT_EQ(TbxPrPagesEnded(), 1);
    EXPECT_NE(PrintJobOwner, 0);
    RunText("BreakPrintPage");
    EXPECT_EQ(TbxPrPagesEnded(), 2);
    EXPECT_EQ(PrintJobOwner, 0);
    // An unknown form prints nothing.
    RunText("PrintRecordWithForm([Orders];\"Nothing\")");
    EXPECT_EQ(PrintJobOwner, 0);
    EXPECT_EQ(Ok(), 0);
}

TEST_F(PrintingCommands, TheSelectionPrintingParametersGiveTheTableOptionAndName) {
    // The selection prints (one record, one page); the star leaves the
    // dialogs out, ">" keeps the job's own print record.
    NewOrder(1, "one");
    InProcess([] { SelectAllRecords(1); });
    struct Case {
        const char* line;
        int dialogs;
    };
    const Case selections[] = {
        {"PrintSelection", 1},           {"PrintSelection(*)", 0},      {"PrintSelection([Orders])", 1},
        {"PrintSelection([Orders];*)", 0}, {"PrintSelection([Orders];>)", 0}, {"PrintSelection(*;1)", 0},
    };
    for (const Case& c : selections) {
        user.jobs = 0;
        RunText(c.line);
        EXPECT_EQ(user.jobs, c.dialogs) << c.line;
        EXPECT_EQ(Ok(), 1) << c.line;
        EXPECT_EQ(TbxPrPagesEnded(), 1) << c.line;
    }
    // ">" keeps the job's record: the form's stored one is not applied.
    uint8_t* stored = TbxDeref(list) + kFormListHeaderSize + kFormListPrintRecordOffset;
    std::memset(stored, 0, kPrintRecordSize);
    stored[30] = 2; // landscape
    RunText("PrintSelection([Orders];>)");
    EXPECT_EQ(TbxPrintRecordPage(GlobalPrintRecord()).bottom, 756);
    RunText("PrintSelection([Orders];*)");
    EXPECT_EQ(TbxPrintRecordPage(GlobalPrintRecord()).bottom, 576) << "the form's own record";
    // The named form is a label document to use: none of that name exists
    // (nor with the ".QLB" extension), so the label editor is asked for, and
    // without one nothing prints and OK is 0.
    const Case forms[] = {
        {"PrintRecordsWithForm([Orders];\"Entry\")", 0},
        {"PrintRecordsWithForm([Orders];\"Entry\";*)", 0},
        {"PrintRecordsWithForm(\"Entry\";>)", 0},
        {"PrintRecordsWithForm(\"Entry\";*)", 0},
    };
    for (const Case& c : forms) {
        user.jobs = 0;
        RunText(c.line);
        EXPECT_EQ(Ok(), 0) << c.line;
        EXPECT_EQ(user.jobs, c.dialogs) << c.line;
        EXPECT_EQ(TbxPrPagesEnded(), 1) << c.line;
    }
    // While the process prints: runtime error -3 and nothing printed.
    InProcess([] { CurrentProcessRecord()->printing = 1; });
    RunText("PrintSelection([Orders])");
    InProcess([] { CurrentProcessRecord()->printing = 0; });
    EXPECT_EQ(TbxPrPagesEnded(), 1) << "the page of the printout before";
    // Without access to the output form nothing prints.
    InProcess([] { GetTableContext(1)->outputFormNumber = 2; });
    RestrictAccess();
    user.jobs = 0;
    RunText("PrintSelection([Orders])");
    RunText("PrintRecordsWithForm([Orders];\"Secret\")");
    EXPECT_EQ(user.jobs, 0);
    EXPECT_EQ(EditorRuns(), 0);
}

TEST_F(PrintingCommands, ReportsPrintSettingsAndAccumulatedValues) {
    // The star or an unknown document opens the editor, which leaves the
    // table its report; an empty name does nothing.
    RunText("RunReport([Orders];*)");
    EXPECT_EQ(EditorRuns(), 1);
    EXPECT_EQ(Ok(), 1);
    InProcess([] { EXPECT_NE(GetTableContext(1)->rememberedReport, 0u); });
    RunText("RunReport([Orders];\"Missing\")");
    EXPECT_EQ(EditorRuns(), 1);
    RunText("RunReport([Orders];\"\")");
    EXPECT_EQ(EditorRuns(), 0);
    EXPECT_EQ(Ok(), 0);
    // Settings: a cancelled job dialog leaves OK 0 and the chosen flag.
    user.acceptJob = false;
    RunText("ChoosePrintSettings");
    EXPECT_EQ(Ok(), 0);
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->printSettingsChosen, 0); });
    user.acceptJob = true;
    RunText("ChoosePrintSettings");
    EXPECT_EQ(Ok(), 1);
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->printSettingsChosen, 1); });
    EXPECT_EQ(user.pageSetups, 2);
    EXPECT_EQ(user.jobs, 2);
    EXPECT_EQ(PrintJobOwner, 0) << "the manager is closed after the dialogs";
    // Two fields: six accumulation and ten summary entries; a variable
    // keeps its name.
    RunText("SetAccumulatedFields([Orders]id;[Orders]amount)");
    InProcess([] {
        ProcessRecord* p = CurrentProcessRecord();
        EXPECT_EQ(TbxGetHandleSize(p->printAccumulations), 6 * 204);
        EXPECT_EQ(TbxGetHandleSize(p->printSummaries), 10 * 48);
        double first = 0, kindOne = 0;
        std::memcpy(&first, TbxDeref(p->printAccumulations) + 2, 8);
        std::memcpy(&kindOne, TbxDeref(p->printAccumulations) + 204 + 2, 8);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(kindOne, 1e50);
    });
    RunText("vTotal:=0");
    RunText("SetAccumulatedFields(vTotal)");
    InProcess([] {
        ProcessRecord* p = CurrentProcessRecord();
        EXPECT_EQ(TbxGetHandleSize(p->printAccumulations), 3 * 204);
        const uint8_t* entry = TbxDeref(p->printAccumulations);
        EXPECT_EQ(entry[170], 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 173), entry[172]), "vTotal");
    });
    // A form's stored print record becomes the job's, the manager opened
    // for the while; the settings count as chosen.
    InProcess([] { CurrentProcessRecord()->printSettingsChosen = 0; });
    uint8_t* stored = TbxDeref(list) + kFormListHeaderSize + kFormListPrintRecordOffset;
    // A landscape record of three copies, its geometry left inconsistent:
    // the job's record takes it, made consistent by the print manager.
    std::memset(stored, 0, kPrintRecordSize);
    stored[30] = 2;
    const int16_t copies = 3;
    std::memcpy(stored + 66, &copies, 2);
    RunText("UseFormPrintSettings([Orders];\"Entry\")");
    EXPECT_EQ(PrintJobOwner, 0) << "the manager was opened for the while";
    EXPECT_EQ(TbxPrintRecordWord(GlobalPrintRecord(), kPrintRecordCopiesOffset), 3);
    EXPECT_EQ(TbxPrintRecordPage(GlobalPrintRecord()).right, 756) << "landscape";
    EXPECT_FALSE(TbxPrValidate(GlobalPrintRecord()));
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->printSettingsChosen, 1); });
    RunText("SetBreakLevels(2;1)");
    RunText("SetPrintPreview(1=1)");
    InProcess([] {
        ProcessRecord* p = CurrentProcessRecord();
        EXPECT_EQ(p->breakLevels, 2);
        EXPECT_EQ(p->breakHeaderLevel, 1);
        EXPECT_EQ(p->breakSettingsSet, 1);
        EXPECT_EQ(p->printPreview, 1);
    });
    // A selection with records: error 51.
    RunText("CheckEmptySelectionForReport([Orders])");
    EXPECT_EQ(lastError, 0);
    NewOrder(1, "one");
    InProcess([] { SelectAllRecords(1); });
    RunText("CheckEmptySelectionForReport([Orders])");
    EXPECT_EQ(lastError, 51);
}

} // namespace
