// The record entry and table form commands through method text, over a real
// data file: a new record entered in the input form is stored when accepted
// and not when cancelled; the record at the position is modified only when
// it exists and no other process holds it; nothing starts while the process
// prints; the form choices keep the previous form when the user may not use
// the named one, and note the form's size for the next window.
#include "engine/lang/commands/tests/RecordCommandFixture.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/tests/FormStreams.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/lang/Errors.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/ProcessWindows.h"
#include "engine/lang/Processes.h"
#include "engine/lang/commands/WindowCommands.h"
#include "engine/tools/admin/Placeholders.h"
#include "engine/util/Runtime.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"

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
            InProcess([] { CurrentUserNumber = 0; });
            NoUsersAndGroups = 1;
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
        NoUsersAndGroups = 0;
        // The rights are the process's user's: a user other than the first two.
        InProcess([] { CurrentUserNumber = 2; });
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
    EXPECT_EQ(LastError, 0);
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
