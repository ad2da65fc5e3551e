// The process family of the callback entry on the real scheduler with the
// manual clock: processes named by their slot numbers, the event-hook list,
// the backup control's refusals and the stack check.
#include "engine/services/EngineMenus.h"
#include "engine/services/ToolBar.h"
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/forms/model/Forms.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Windows.h"
#include "engine/db/Backup.h"
#include "engine/db/LogFile.h"
#include "engine/db/WriteBack.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/services/Printing.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sends numbered requests through the plug-in callback entry and checks what they do to processes,
// the print job, event hooks, backups, windows, the edit menu and the current form. A test fills a
// zeroed block with arguments, passes it to Call and reads the answer from the same block, so a
// reused block carries old arguments and answers into the next request. The fixture supplies two
// idle processes in slots 1 and 2, and requests that depend on who is asking run inside
// RunInTestProcess. Teardown resets processes, plug-in state and backup state; tests that change
// the window registry, menus or form context put those back themselves.
class ProcessSelectors : public ::testing::Test {
protected:
    // The scheduler has to be started first, because the two idle processes are made on it. They
    // take slots 1 and 2, the slots the tests name.
    void SetUp() override {
        StartTestScheduler();
        MakeIdleTestProcesses(2);
    }
    void TearDown() override {
        ClearTestProcesses();
        ResetPluginHostState();
        ResetBackupState();
    }
    // The whole block is zeroed, so an argument that a test does not set is a known 0 and not
    // whatever was on the stack.
    static EngineCallbackBlock Block() {
        EngineCallbackBlock block;
        std::memset(&block, 0, sizeof block);
        return block;
    }
    // The result is read from the block after the call. The answers overwrite the block in place,
    // so a caller that needs its arguments again must set them again.
    static int16_t Call(int16_t selector, EngineCallbackBlock* block) {
        PluginCallback(selector, block);
        return block->result;
    }
    // Turns a slot into the scheduler's process number, which GetProcessState expects, while the
    // requests take the slot. The slot must hold a process, since the record is dereferenced
    // unchecked.
    static int16_t Number(int16_t slot) { return ProcessRecordAt(slot)->processNumber; }
};

TEST_F(ProcessSelectors, PauseResumeDelayAndYieldWorkOnSlots) {
    EngineCallbackBlock block = Block();
    // Slot 2 stays in long1 for the pause, the resume and the delay that follow; they all act on
    // the same process.
    block.long1.Set(2);
    EXPECT_EQ(Call(87, &block), 0);
    EXPECT_EQ(GetProcessState(Number(2)), 5);
    EXPECT_EQ(Call(88, &block), 0);
    EXPECT_NE(GetProcessState(Number(2)), 5);
    // For 89, long2 is the length of the delay. The resume after it is sent to a process that is
    // delayed, not paused, and must also answer 0.
    block.long2.Set(600);
    EXPECT_EQ(Call(89, &block), 0);
    EXPECT_EQ(GetProcessState(Number(2)), 1) << "delayed";
    EXPECT_EQ(Call(88, &block), 0);
    // A slot without a process is left alone.
    block.long1.Set(40);
    EXPECT_EQ(Call(87, &block), 0);

    // Set on the last line of the process body, so it also proves that the process came back from
    // 122 and ran to its end.
    bool yielded = false;
    RunInTestProcess(1, [&] {
        EngineCallbackBlock inside = Block();
        EXPECT_EQ(Call(91, &inside), 0);
        EXPECT_EQ(inside.long1.Get(), 1) << "the slot, not the scheduler's number";
        EXPECT_EQ(Call(122, &inside), 0);
        yielded = true;
    });
    EXPECT_TRUE(yielded);
}

TEST_F(ProcessSelectors, ThePrintJobHasOneOwnerPrintLoopsNestAndProgressWindowsSwitch) {
    int16_t first = 0;
    RunInTestProcess(1, [&] {
        first = CurrentProcessNumber;
        EngineCallbackBlock block = Block();
        // A value that is neither 0 nor a process number, so the 0 read afterwards must have been
        // written by the request.
        block.long1.Set(-5);
        EXPECT_EQ(Call(120, &block), 0);
        EXPECT_EQ(block.long1.Get(), 0) << "taken";
    });
    RunInTestProcess(2, [&] {
        EngineCallbackBlock block = Block();
        EXPECT_EQ(Call(120, &block), 0);
        EXPECT_EQ(block.long1.Get(), first) << "another process owns it";
        // Process 2 asks for the release without owning the job. The owner is checked after this
        // process is done and must still be set.
        Call(105, &block);
    });
    EXPECT_NE(PrintJobOwner, 0) << "only the owner releases it";
    RunInTestProcess(1, [&] {
        EngineCallbackBlock block = Block();
        Call(105, &block);
    });
    EXPECT_EQ(PrintJobOwner, 0);
    RunInTestProcess(2, [&] {
        EngineCallbackBlock block = Block();
        // Once process 1 has released the job, another process gets 0 from 104, the same answer
        // that 120 gave for a free job.
        EXPECT_EQ(Call(104, &block), 0);
        EXPECT_EQ(block.long1.Get(), 0);
        Call(105, &block);
    });
    EXPECT_EQ(PrintJobOwner, 0);

    RunInTestProcess(1, [&] {
        EngineCallbackBlock block = Block();
        // The argument and the stored byte have opposite senses: 0 turns the windows off and
        // stores 1, while 1 turns them on and stores 0.
        block.long1.Set(0);
        Call(57, &block);
        EXPECT_EQ(CurrentProcessRecord()->progressState[0], 1) << "progress windows off";
        block.long1.Set(1);
        Call(57, &block);
        EXPECT_EQ(CurrentProcessRecord()->progressState[0], 0);
    });

    EngineCallbackBlock block = Block();
    // 70 counts up, 71 counts down and 72 reads the count: 0, 1, 2, then 1. The next two calls of
    // 71 would give -1 if the count were not held at 0.
    Call(70, &block);
    Call(70, &block);
    Call(71, &block);
    Call(72, &block);
    EXPECT_EQ(block.long1.Get(), 1);
    Call(71, &block);
    Call(71, &block);
    Call(72, &block);
    EXPECT_EQ(block.long1.Get(), 0) << "the count stays at 0";
}

TEST_F(ProcessSelectors, EventHooksAddAndRemoveByKey) {
    EngineCallbackBlock block = Block();
    // The key travels in handle and the hook's value in long1, giving the pairs 11 with 1 and 12
    // with 2. The newer pair goes to the front of the list.
    block.handle.Set(11);
    block.long1.Set(1);
    Call(21, &block);
    block.handle.Set(12);
    block.long1.Set(2);
    Call(21, &block);
    ASSERT_EQ(GetPluginHostState().eventHooks.size(), 2u);
    EXPECT_EQ(GetPluginHostState().eventHooks.front().value, 2) << "newest first";
    // long1 still holds 2, the value of a listed hook. That nothing is removed shows the match is
    // made on the key.
    block.handle.Set(99);
    EXPECT_EQ(Call(22, &block), 0);
    EXPECT_EQ(GetPluginHostState().eventHooks.size(), 2u) << "an unknown key changes nothing";
    // Key 11 belongs to the older hook with value 1, so the hook with value 2 must be the one that
    // remains.
    block.handle.Set(11);
    Call(22, &block);
    ASSERT_EQ(GetPluginHostState().eventHooks.size(), 1u);
    EXPECT_EQ(GetPluginHostState().eventHooks.front().value, 2);
}

TEST_F(ProcessSelectors, BackupControlRefusals) {
    // A backup running: at once, with nothing touched.
    GetPluginHostState().backupRunning = 1;
    EngineCallbackBlock block = Block();
    block.long1.Set(1);
    // A marker for this refusal: with a backup running the request returns before it writes long4.
    // The later refusals do answer there, with 0 or 1.
    block.long4 = 77;
    EXPECT_EQ(Call(123, &block), -9959);
    EXPECT_EQ(block.long4, 77);
    GetPluginHostState().backupRunning = 0;
    // The backup-ending process running.
    GetPluginHostState().backupKind = 2;
    // The refusal needs both the kind set above and a process number here. The number is cleared
    // again before 149 is asked, which then answers 0.
    gBackup.processNumber = 2;
    EXPECT_EQ(Call(123, &block), -9962);
    gBackup.processNumber = 0;
    block = Block();
    Call(149, &block);
    EXPECT_EQ(block.long1.Get(), 0);
    // Rotating without a log.
    ASSERT_FALSE(IsLogFileOpen());
    block = Block();
    block.long1.Set(1);
    EXPECT_EQ(Call(123, &block), -4);
    EXPECT_EQ(block.long4, 0);
    // Inside a transaction.
    RunInTestProcess(1, [] {
        // The flag belongs to the calling process's own record, so the request has to come from
        // inside that process. It is cleared again before the body ends, to leave the idle process
        // as it was.
        CurrentProcessRecord()->inTransaction = 1;
        EngineCallbackBlock inside = Block();
        inside.long1.Set(2);
        EXPECT_EQ(Call(123, &inside), -2);
        EXPECT_EQ(inside.long4, 1);
        CurrentProcessRecord()->inTransaction = 0;
    });
    // None of the refusals after the first may leave the running flag set, or later backup
    // requests would be turned away with -9959.
    EXPECT_EQ(GetPluginHostState().backupRunning, 0);
}

// 86 ends the calling process after releasing its tables; on the main
// stack there is no process to end.
TEST_F(ProcessSelectors, QuittingTheDatabaseEndsTheCallingProcess) {
    EngineCallbackBlock block = Block();
    // The test body runs on the main stack and not in a process, so the request fails with -1 and
    // returns normally.
    EXPECT_EQ(Call(86, &block), -1);
    bool before = false, after = false;
    // A process of its own is launched for this, because 86 ends its caller and the fixture's idle
    // processes should survive. The two flags show how far the body got: before is set, after is
    // never reached.
    LaunchTestProcess([&] {
        before = true;
        EngineCallbackBlock inside = Block();
        Call(86, &inside);
        after = true;
    });
    EXPECT_TRUE(before);
    EXPECT_FALSE(after) << "the process ended inside the request";
}

// A plug-in's window codes name the registry's kinds; codes 2 and 8 set the
// creation flag, 8 the second window flag, the others clear both; 134 sets
// the creation flag alone.
TEST_F(ProcessSelectors, WindowCodesNameTheNextWindowsKindAndFlags) {
    // Kinds are not simply the codes: 3 and 5 both give kind 4, 6 gives 5 and 7 gives 3. A code
    // such as 40 passes through unchanged.
    struct Case {
        int32_t code, kind;
        uint8_t creation, second;
    } cases[] = {{0, 0, 0, 0}, {2, 2, 1, 0}, {3, 4, 0, 0}, {5, 4, 0, 0}, {6, 5, 0, 0},
                 {7, 3, 0, 0}, {8, 6, 1, 1}, {11, 9, 0, 0}, {40, 40, 0, 0}};
    // The order of the cases matters, as the flags are not reset between them. Code 3 follows 2
    // and code 11 follows 8, so their zeros show that the flags were cleared and not merely never
    // set.
    for (const Case& c : cases) {
        EngineCallbackBlock block = Block();
        block.long1.Set(c.code);
        EXPECT_EQ(Call(357, &block), 0);
        EXPECT_EQ(GetNextWindowKind(), c.kind) << c.code;
        EXPECT_EQ(gWindowRegistry.creationOptionFlag, c.creation) << c.code;
        EXPECT_EQ(gWindowRegistry.secondWindowFlag, c.second) << c.code;
    }
    EngineCallbackBlock block = Block();
    // Code 40 has just left the creation flag at 0, so the 1 found here comes from 134.
    EXPECT_EQ(Call(134, &block), 0);
    EXPECT_EQ(gWindowRegistry.creationOptionFlag, 1);
    // The fixture does not reset the window registry, and a kind or flag left here would apply to
    // the next window another test makes.
    SetNextWindowKind(0);
    gWindowRegistry.creationOptionFlag = gWindowRegistry.secondWindowFlag = 0;
}

// The inline answers: the shortage routine's address and the event hook's
// data word.
TEST_F(ProcessSelectors, InlineAnswersGiveTheShortageRoutineAndTheHookData) {
    EngineCallbackBlock block = Block();
    EXPECT_EQ(Call(69, &block), 0);
    EXPECT_EQ(block.handle.GetPointer(), reinterpret_cast<void*>(&FreeMemoryOnShortage));
    GetPluginHostState().eventHookData = 0x1234;
    block = Block();
    EXPECT_EQ(Call(79, &block), 0);
    EXPECT_EQ(block.handle.Get(), 0x1234);
}

TEST_F(ProcessSelectors, RefusedRequestsAndTheStackCheck) {
    EngineCallbackBlock block = Block();
    // The request is refused with -1, but it still fills in long2, so a caller can read 10000
    // there despite the error.
    EXPECT_EQ(Call(119, &block), -1);
    EXPECT_EQ(block.long2.Get(), 10000);
    RunInTestProcess(1, [] {
        // The check is made inside a process. A need of 0 passes and long2 gives a positive
        // amount; a need of INT32_MAX cannot be met and gives -9996, returned as an ordinary
        // result.
        EngineCallbackBlock check = Block();
        check.long1.Set(0);
        EXPECT_EQ(Call(255, &check), 0) << "nothing is asked: never the fatal window";
        EXPECT_GT(check.long2.Get(), 0);
        check.long1.Set(INT32_MAX);
        EXPECT_EQ(Call(255, &check), -9996);
    });
}

// 307 over the engine's edit menu: each bit enables or disables its item,
// and a title names the first item; an empty one leaves it.
TEST_F(ProcessSelectors, TheEditMenusEntriesFollowTheBitsAndTheFirstTakesItsTitle) {
    Handle menu = TbxNewMenu(kEngineEditMenuId, reinterpret_cast<const uint8_t*>("\4Edit"));
    // Item numbers follow this order from 1: Undo 1, the divider 2, Cut 3, Copy 4, Paste 5, Clear
    // 6, Select All 7. The length bytes are octal, so \12 stands for ten characters.
    for (const char* item : {"\4Undo", "\1-", "\3Cut", "\4Copy", "\5Paste", "\5Clear", "\12Select All"})
        TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>(item));
    // The request is given no menu handle, so the menu must be in the menu bar to be found.
    TbxInsertMenu(menu, 0);
    TbxSetItemCmd(menu, 1, 'Z');
    EngineCallbackBlock block = Block();
    // Bit n - 1 stands for item n: 0x1 is item 1, 0x8 is item 4 and 0x40 is item 7. The other
    // items tested must come out disabled.
    block.long1.Set(0x1 | 0x8 | 0x40);
    std::memcpy(block.text, "\x0bUndo Typing", 12);
    EXPECT_EQ(Call(307, &block), 0);
    // Indexed by item number, so entry 0 is unused. Entry 2, the divider, is not checked by the
    // loop.
    const bool expected[8] = {false, true, true, false, true, false, false, true};
    for (int16_t item : {1, 3, 4, 5, 6, 7}) EXPECT_EQ(TbxIsItemEnabled(menu, item), expected[item]) << item;
    uint8_t title[256];
    TbxGetMenuItemText(menu, 1, title);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Undo Typing");
    int16_t key = 0;
    TbxGetItemCmd(menu, 1, &key);
    EXPECT_EQ(key, 'Z') << "the item keeps its key";
    TbxGetMenuItemText(menu, 7, title);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Select All") << "the items after it move along";

    block = Block();
    block.long1.Set(0x1);
    std::memcpy(block.text, "\2Un", 3);
    Call(307, &block);
    TbxGetMenuItemText(menu, 1, title);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Un") << "a shorter title";
    // A zeroed block has no bits and an empty title. Item 1 is therefore disabled, but it keeps
    // the title Un from the call before.
    block = Block();
    Call(307, &block);
    TbxGetMenuItemText(menu, 1, title);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Un") << "no title leaves it";
    EXPECT_FALSE(TbxIsItemEnabled(menu, 1));
    // The menu is taken out of the menu bar before its memory is released, so the bar never holds
    // a disposed handle.
    TbxDeleteMenu(kEngineEditMenuId);
    TbxDisposeMenu(menu);
}

} // namespace

namespace {

TEST_F(ProcessSelectors, TheCurrentFormsPageIsOneWithoutAForm) {
    EngineCallbackBlock block = Block();
    // The context is a global that is pointed at a local FormState below. It must be restored
    // before the test returns, or it would point into a dead stack frame.
    void* saved = CurrentFormContext;
    CurrentFormContext = nullptr;
    EXPECT_EQ(Call(80, &block), 0);
    EXPECT_EQ(block.long1.Get(), 1);
    FormState form{};
    form.currentPage = 3;
    CurrentFormContext = &form;
    EXPECT_EQ(Call(80, &block), 0);
    EXPECT_EQ(block.long1.Get(), 3);
    CurrentFormContext = saved;
}

// A global, because the step observer is a plain function pointer that cannot capture a local. The
// test clears it before it installs the observer.
std::vector<std::string> gFormSteps;
void SeeFormStep(const char* step, const FormState*) { gFormSteps.push_back(step); }

// 306 hands the current form a pending object and event 33, which runs the
// form method's event and then goes to that object.
TEST_F(ProcessSelectors, ANameSentToTheCurrentFormBecomesItsPendingObject) {
    EngineCallbackBlock block = Block();
    std::memcpy(block.text, "\5vName", 6);
    void* saved = CurrentFormContext;
    CurrentFormContext = nullptr;
    EXPECT_EQ(Call(-306, &block), 0) << "no form: nothing to do";

    Rect bounds{40, 40, 240, 340};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1f"), true, 0,
                                    InFrontOfAll(), true, 0);
    // The form needs a page container whose last page covers currentPage, 1 in both. The test owns
    // this handle and disposes of it at the end.
    Handle pages = NewFormRecord();
    SetFormLastPage(pages, 1);
    FormState form{};
    form.window = window;
    form.formLoaded = 1;
    form.pendingPage = -1;
    form.pendingSelectionStart = form.pendingSelectionEnd = -1;
    form.pageContainer = pages;
    form.currentPage = 1;
    form.contentRect = window->portRect;
    gFormSteps.clear();
    // The observer records the steps in order while event handling runs. It is removed right after
    // the process body, so later forms do not write into the list.
    gFormRuntime.stepObserver = &SeeFormStep;
    form.gotoElement = 1;
    block.long1.Set(1);
    // The form context is the running process's.
    RunInTestProcess(1, [&] {
        // The context is set and cleared inside the process body, so the process does not keep the
        // address of the local form afterwards.
        CurrentFormContext = &form;
        EXPECT_EQ(Call(-306, &block), 0);
        CurrentFormContext = nullptr;
    });
    gFormRuntime.stepObserver = nullptr;
    ASSERT_FALSE(gFormSteps.empty());
    EXPECT_EQ(gFormSteps[0], "RunFormMethodEvent10");
    // The steps are joined into one string so that a failure prints the full sequence and not just
    // that a step was missing.
    std::string steps;
    for (const std::string& step : gFormSteps) steps += step + " ";
    EXPECT_NE(std::find(gFormSteps.begin(), gFormSteps.end(), "PendingGoto"), gFormSteps.end()) << steps;
    EXPECT_EQ(form.gotoObjectName[0], 0) << "the pending object was taken";
    // The form started with 0 here and the test never sets the field, so the 1 was left by the
    // request.
    EXPECT_EQ(form.gotoNameIsReference, 1);
    CurrentFormContext = saved;
    DisposeFormObject(pages);
    TbxDisposeWindow(window);
}

TEST_F(ProcessSelectors, TipsShowTheTextTheRequestNames) {
    ResetToolBarState();
    const Rect screen{100, 100, 120, 180};
    // longValue chooses the text: 0 takes alphaValue and TIPS takes text. The third case adds a
    // place through long2, long3 and long4, which must not change which text is chosen.
    struct Case {
        FourCharCode code, where;
        const char* expected;
    } cases[] = {{0, 0, "from alpha"}, {MakeFourCharCode("TIPS"), 0, "from text"},
                 {0, MakeFourCharCode("WHER"), "from alpha"}};
    for (const Case& c : cases) {
        EngineCallbackBlock block = Block();
        std::memcpy(block.alphaValue, "\12from alpha", 11);
        std::memcpy(block.text, "\11from text", 10);
        block.long1.SetPointer(&screen);
        block.longValue.Set(int32_t(c.code));
        if (c.where) {
            block.long2.Set(int32_t(c.where));
            block.long3.Set(300);
            block.long4 = 200;
        }
        EXPECT_EQ(Call(-305, &block), 0);
        ASSERT_NE(ToolTipWindow, nullptr) << c.expected;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ToolTipText() + 1), ToolTipText()[0]), c.expected);
        // The tip is taken down after each case, so that the next window check is about its own
        // tip.
        HideToolTip();
    }
    ResetToolBarState();
}

TEST_F(ProcessSelectors, FormCallRequestsNameOneProcessOrAll) {
    ClearFormCallRequests();
    EngineCallbackBlock block = Block();
    block.long1.Set(2);
    EXPECT_EQ(Call(135, &block), 0);
    EXPECT_TRUE(IsFormCallRequested(2));
    EXPECT_FALSE(IsFormCallRequested(1));
    // Slot 40 holds no process, so the request must not leave a mark that a process started there
    // later would find.
    block.long1.Set(40);
    Call(135, &block);
    EXPECT_FALSE(IsFormCallRequested(40)) << "a slot without a process";
    // -1 addresses all processes. Slot 1 is the telling one, as slot 2 was already marked by the
    // first request.
    block.long1.Set(-1);
    Call(135, &block);
    EXPECT_TRUE(IsFormCallRequested(1));
    ClearFormCallRequests();

    // A window that is no design window names no process and needs no wait.
    Rect bounds{40, 40, 240, 340};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), true, 0,
                                    InFrontOfAll(), true, 0);
    block = Block();
    block.handle.SetPointer(window);
    // 7 is there to be overwritten: the 0 read back is then the request's answer and not the
    // block's starting value.
    block.long1.Set(7);
    EXPECT_EQ(Call(132, &block), 0);
    EXPECT_EQ(block.long1.Get(), 0);
    EXPECT_EQ(Call(133, &block), 0);
    TbxDisposeWindow(window);
}

// A window of the design process with a form window record of kind 1 names
// the process the record keeps; asking it to stop waits, from another
// process, until that process has ended.
TEST_F(ProcessSelectors, ADesignWindowNamesItsProcessAndItsStopWaitsForIt) {
    CreateWindowRegistry(10);
    const int16_t savedDesign = DistinguishedProcess;
    // Process 2 is made the design process, and the window is registered to it below. Both are
    // needed for the window to count as a design window.
    DistinguishedProcess = Number(2);
    Rect bounds{40, 40, 240, 340};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1d"), true, 0,
                                    InFrontOfAll(), true, 0);
    RegisterWindow(window, Number(2), 8);
    bool ended = false;
    // The launch returns at the body's first yield, with the process still running. Its number is
    // needed for the window record attached next.
    const int16_t shown = LaunchTestProcess([&] {
        // The form's process runs until its window asks it to stop.
        while (!IsDesignWindowStopPending(window)) YieldProcess();
        ended = true;
    });
    AttachDesignFormWindowRecord(window, 1, shown);
    EngineCallbackBlock block = Block();
    block.handle.SetPointer(window);
    EXPECT_EQ(Call(132, &block), 0);
    // The answer is the process kept in the record, not the window's owner, which is process 2.
    EXPECT_EQ(block.long1.Get(), shown);
    // The stop request waits, so it is sent from a process that can give way while the launched
    // one sees the flag, leaves its loop and sets ended.
    RunInTestProcess(1, [&] {
        EngineCallbackBlock inside = Block();
        inside.handle.SetPointer(window);
        EXPECT_EQ(Call(133, &inside), 0);
        EXPECT_TRUE(ended) << "the stop returned once the window's process had ended";
    });
    EXPECT_FALSE(IsDesignWindowStopPending(window)) << "the flag cleared";
    // The same window owned by another process is no design window.
    SetWindowOwnerProcess(window, Number(1));
    block.long1.Set(7);
    EXPECT_EQ(Call(132, &block), 0);
    EXPECT_EQ(block.long1.Get(), 0);
    // Undone from the inside out: the record and the registration go while the window exists, and
    // the registry last, after nothing in it refers to the window.
    DetachDesignFormWindowRecord(window);
    UnregisterWindow(window);
    TbxDisposeWindow(window);
    DistinguishedProcess = savedDesign;
    DisposeWindowRegistry();
}

} // namespace
