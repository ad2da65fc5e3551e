// The runners reached from method text: the selection display command shows
// the one record of a selection in its input form and sets OK from its end,
// and the frame a form's window had at close is where the window-opening
// command puts the form's next window.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/services/LanguageProcesses.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/model/tests/FormStreams.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// "People" with its input form "Input" ('FOQZ' 10) in a resource file.
class FormRunnerCommands : public CommandHarness {
protected:
    void SetUp() override {
        CommandHarness::SetUp();
        InitResourceManager();
        path = std::filesystem::temp_directory_path() / ("qz_runcmd_" + std::to_string(::getpid()) + ".RSR");
        std::filesystem::remove(path);
        file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
        ASSERT_GT(file, 0);
        SetTestTables({{"People", {{"Name", 0, 0, 0}}}});
        LayOutTestDefinition(GetTableDefinition(1));
        list = TbxNewHandleClear(kFormListHeaderSize + kFormListEntrySize);
        int16_t header[3] = {1, 1, 1}, id = 10;
        std::memcpy(TbxDeref(list), header, 6);
        uint8_t* entry = TbxDeref(list) + kFormListHeaderSize;
        std::memcpy(entry + kFormListNameOffset, "\5Input", 6);
        std::memcpy(entry + kFormListIdOffset, &id, 2);
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, &list, 4);
        std::vector<uint8_t> bytes = FormStream::Form(1).Field(1, 0, 0, "").NoAttributes().End().bytes;
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        AddResource(h, MakeFourCharCode("FOQZ"), 10);
        UpdateResourceFile(file);
        frame.table = 1;
        frame.tableDefinition = GetTableDefinition(1);
        gFormRunner = FormRunnerState{};
        // The process's contexts of the test's table.
        InProcess([] { SetUpTableContexts(0); });
    }
    void TearDown() override {
        gFormRunner = FormRunnerState{};
        InProcess([] {
            CloseProcessWindowsToLevel(0);
            if (TableContext* context = GetTableContext(1); context && context->recordBuffer) {
                FreeRecordBuffer(GetTableDefinition(1), context->recordBuffer);
                context->recordBuffer = 0;
            }
            ReleaseTableContexts(CurrentProcessRecord(), false);
        });
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, "\0\0\0\0", 4);
        TbxDisposeHandle(list);
        frame.tableDefinition = 0;
        frame.table = 0;
        SetTestTables({});
        ResetResourceManager();
        std::filesystem::remove(path);
        CommandHarness::TearDown();
    }
    // The form ends with the closing action on its first pass.
    static uint8_t& EndAction() {
        static uint8_t action = 2;
        return action;
    }
    static uint8_t& SawList() {
        static uint8_t list = 9;
        return list;
    }
    static void EndOnFirstPass() {
        gFormRunner.loopHook = [](FormState* form) {
            if (!form) return;
            SawList() = form->listForm;
            form->endOfEntry = 1;
            form->closingAction = EndAction();
            form->cancelled = EndAction() == 1;
        };
    }
    std::filesystem::path path;
    int16_t file = 0;
    Handle list = 0;
};

TEST_F(FormRunnerCommands, BrowsingAOneRecordSelectionShowsTheRecordFormAndSetsOkFromItsEnd) {
    InProcess([] {
        ResizeSelection(1, 1);
        SetSelectedRecordNumber(0, 1, 0);
    });
    // The form runs in the process's current form window.
    RunText("vWin:=OpenFormWindow(\"Input\")");
    EndOnFirstPass();
    for (uint8_t action : {uint8_t(2), uint8_t(1)}) {
        EndAction() = action;
        SawList() = 9;
        RunText("BrowseSelection([People])");
        EXPECT_EQ(SawList(), 0) << "the record form, not the list";
        EXPECT_EQ(Ok(), action == 2 ? 1 : 0) << int(action);
    }
}

TEST_F(FormRunnerCommands, TheFrameSavedAtCloseIsWhereTheFormsNextWindowOpens) {
    // The first window at the command's own place makes the empty 'POSW'.
    RunText("vWin:=OpenFormWindow(\"Input\";*)");
    ASSERT_NE(Number("vWin"), 0);
    WindowPtr first = TbxWindowFromReference(uint32_t(Number("vWin")));
    ASSERT_NE(first, nullptr);
    TbxMoveWindow(first, 200, 150, false);
    Rect moved{};
    GetWindowRectGlobal(first, &moved);
    InProcess([] {
        ResizeSelection(1, 1);
        SetSelectedRecordNumber(0, 1, 0);
    });
    EndAction() = 2;
    EndOnFirstPass();
    RunText("BrowseSelection([People])");
    // The next window of the form opens where the form's window was.
    RunText("vNext:=OpenFormWindow(\"Input\";*)");
    WindowPtr next = TbxWindowFromReference(uint32_t(Number("vNext")));
    ASSERT_NE(next, nullptr);
    Rect placed{};
    GetWindowRectGlobal(next, &placed);
    EXPECT_EQ(placed.top, moved.top);
    EXPECT_EQ(placed.left, moved.left);
    // Another context adds its own entry; the first still reads back.
    Handle frames = GetResource(MakeFourCharCode("POSW"), 10, 0);
    ASSERT_NE(frames, 0u);
    EXPECT_EQ(TbxGetHandleSize(frames), kWindowFrameEntrySize);
    EXPECT_TRUE(WriteWindowFrame(frames, 2, Rect{1, 2, 3, 4}, true));
    EXPECT_EQ(TbxGetHandleSize(frames), 2 * kWindowFrameEntrySize);
    Rect read{};
    ASSERT_TRUE(ReadWindowFrame(frames, 1, &read));
    EXPECT_EQ(read.top, moved.top);
}

} // namespace
