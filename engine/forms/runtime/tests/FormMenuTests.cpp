// Menu choices and the close box of a form in use, in process 1 with a
// structure bar of one menu of three items and one method directory entry
// "Guarded" in access group 5.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/tests/EntryFormFixture.h"

#include "engine/services/EngineMenus.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/MenuBars.h"
#include "engine/app/tests/MenuBarFixture.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/db/Users.h"
#include "engine/util/Runtime.h"
#include "framework/foundation/ResourceFlip.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds menu choices and close box clicks to DispatchFormEvent on a form state filled in by hand.
// The outcome is read from LastError, from the form's closing fields and from the step names the
// runtime reports. SeeStep gathers those names in gSteps, where they pile up until cleared, so a
// dispatch can be judged alone only after a clear. Choose enters process 1 by itself, while
// ClickCloseBox is called from inside that process because the close method comes from its window
// stack.
std::vector<std::string> gSteps;
void SeeStep(const char* step, const FormState*) { gSteps.push_back(step); }

class FormMenus : public MenuBarFixture {
protected:
    Handle record = 0, toolboxMenu = 0;
    int16_t menuId = 0;
    int16_t file = -1;
    FormState form{};
    WindowPtr window = nullptr;
    Handle pages = 0;
    // Makes Choose turn the password system on for the length of its dispatch, so that access
    // groups count.
    bool restricted = false;
    // LastError as the latest Choose left it, copied while process 1 was still running.
    int16_t error = 0;
    void SetUp() override {
        MenuBarFixture::SetUp();
        file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file, 0);
        TbxSetResFileFlipProc(file, FlipResourceData);
        ResetErrorReporting();
        LastError = 0;
        LoadInternationalTables();
        record = InstallAppMenu({Item("One"), Item("Two"), Item("Three")}, &toolboxMenu, &menuId);
        ASSERT_NE(record, 0u);
        InstallGuardedMethodDirectory();
        UseTestPasswordSystem(false);

        Rect bounds{40, 40, 240, 340};
        // The true near the end gives the window a close box, without which ClickCloseBox would
        // have nothing to hit.
        window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1f"), true, 0, InFrontOfAll(),
                              true, 0);
        pages = NewFormRecord();
        SetFormLastPage(pages, 1);
        form.window = window;
        form.formLoaded = 1;
        form.subformCount = 0;
        form.modificationAllowed = 1;
        form.menuBar = -1;
        form.pendingPage = -1;
        form.pendingSelectionStart = form.pendingSelectionEnd = -1;
        form.pageContainer = pages;
        form.currentPage = 1;
        // In the window's own coordinates: bounds of 40, 40, 240, 340 give a content of 0, 0, 200,
        // 300 (top, left, bottom, right).
        form.contentRect = window->portRect;
        ResetFormEventState();
        gSteps.clear();
        gFormRuntime.stepObserver = &SeeStep;
    }
    // The observer goes first, so disposing the form can add no steps. The method directory's
    // handle and count are zeroed because gStructure outlives the fixture and would otherwise
    // point at a freed block.
    void TearDown() override {
        gFormRuntime.stepObserver = nullptr;
        DisposeFormObject(pages);
        TbxDisposeWindow(window);
        UseTestPasswordSystem(false);
        TbxDisposeHandle(gStructure.methodDirectory);
        gStructure.methodDirectory = 0;
        gStructure.methodCount = 0;
        ResetErrorReporting();
        LastError = 0;
        ResetFormRuntimeState();
        MenuBarFixture::TearDown();
    }
    // Items count from 1. Group 0 leaves the item open to every user, and an empty method name
    // leaves it without a method.
    void SetItem(int16_t n, const char* method, int16_t group, uint8_t flags = 0) {
        SetMenuItemMethod(record, n, method, group, flags);
    }
    void Choose(int16_t item) {
        RunInTestProcess(1, [&] {
            if (restricted) UseTestPasswordSystem(true);
            LastError = 0;
            ToolboxEvent event{};
            event.kind = kFormMenuChoice;
            // The menu ID goes in the high word and the item in the low word, as MenuSelect
            // returns them: menu 3, item 2 would be 0x00030002. The item must not be negative, or
            // its sign bits would overwrite the menu ID.
            event.message = uint32_t((menuId << 16) | item);
            DispatchFormEvent(&form, &event);
            error = LastError;
            UseTestPasswordSystem(false);
        });
    }
    // A press and release on the close box of the form's window.
    void ClickCloseBox() {
        // A Point holds the vertical part first. 30 is 10 above the content's top edge at 40,
        // which is in the title bar, and 52 is 12 right of its left edge.
        Point box{30, 52};
        EventQueueSetMouse(box);
        // The button is already up when the press is dispatched, so tracking finds it released
        // with the mouse still over the box.
        EventQueueSetButton(false);
        ToolboxEvent event{};
        event.kind = kFormMouseDown;
        event.where = box;
        DispatchFormEvent(&form, &event);
    }
};

// Only a refusal by the method itself leaves an error, so -9991 tells that case from the two
// others, which both end with 0. In all three cases the entry object is left first, whether or not
// a method may run afterwards.
TEST_F(FormMenus, AnItemMethodNeedsTheItemsAndTheMethodsAccessGroups) {
    restricted = true;
    struct Case {
        int16_t itemGroup;
        const char* method;
        int16_t error;
    } cases[] = {
        {5, "Guarded", 0},     // the item refuses: the no-access alert, no error
        {0, "Guarded", -9991}, // the item allows, the method refuses
        {0, "Missing", 0},     // no such method: nothing runs
    };
    for (const Case& c : cases) {
        SetItem(2, c.method, c.itemGroup);
        gSteps.clear();
        Choose(2);
        EXPECT_EQ(error, c.error) << c.itemGroup << " " << c.method;
        EXPECT_TRUE(std::find(gSteps.begin(), gSteps.end(), "LeaveEntryObjectForClick") != gSteps.end());
    }
}

// Whose the process's bar is: a form with no bar of its own (0) takes it as
// its own, so its items run their methods (the refusing method's error shows
// the method was looked up); a form with another bar only gets the form's
// menu event.
TEST_F(FormMenus, AFormWithoutABarOfItsOwnRunsTheProcesssItems) {
    restricted = true;
    SetItem(2, "Guarded", 0);
    // Each bar expects exactly one of two signs: the refused method's -9991 or a "FormMethod"
    // step. Item 2 is in group 0, so the refusal can come only from the group of "Guarded".
    for (const auto& [bar, method] : {std::pair{0, true}, std::pair{1, true}, std::pair{2, false}}) {
        form.menuBar = int16_t(bar);
        gSteps.clear();
        Choose(2);
        EXPECT_EQ(error, method ? -9991 : 0) << "form bar " << bar;
        EXPECT_EQ(std::find(gSteps.begin(), gSteps.end(), "FormMethod") != gSteps.end(), !method) << "form bar " << bar;
    }
}

TEST_F(FormMenus, ItemsWithoutMethodRunTheFormsMethodsAndARefusedEntryStopsTheChoice) {
    SetItem(1, "", 0);
    Choose(1);
    EXPECT_EQ(error, 0);
    EXPECT_NE(std::find(gSteps.begin(), gSteps.end(), "FormMethod"), gSteps.end());
    gSteps.clear();
    // The same choice has just reached the form's method, so its absence now can only come from
    // the area that refuses to be left.
    Handle area = EnterRefusingArea(&form);
    Choose(1);
    DropRefusingArea(&form, area);
    EXPECT_EQ(std::find(gSteps.begin(), gSteps.end(), "FormMethod"), gSteps.end()) << "the entry was refused";
}

TEST_F(FormMenus, MenuProcessesAreNamedWithARunningCount) {
    // Flag 1 gives the item's method a process of its own, whose name the test looks for. The
    // password system stays off, so group 5 does not stop it.
    SetItem(3, "Guarded", 0, 1);
    Choose(3);
    EXPECT_TRUE(IsProcessNamed("M_1"));
    Choose(3);
    EXPECT_TRUE(IsProcessNamed("M_2")) << "the count grows by one for each";
    // The started processes must end before TearDown disposes the method directory and the form.
    RunUntilAllEnded(2000);
}

TEST_F(FormMenus, TheCloseBoxRunsTheCloseMethodTheWindowStackNames) {
    RunInTestProcess(1, [&] {
        ProcessRecord* process = CurrentProcessRecord();
        process->windowLevels = TbxNewHandleClear(int32_t(sizeof(WindowLevelEntry)));
        process->windowLevelCount = 1;
        TbxDerefAs<WindowLevelEntry>(process->windowLevels)[0].window = window;
        // This reference points into a handle's block, which may move when memory is allocated.
        // After the clicks the entry is therefore reached through the handle again.
        WindowLevelEntry& level = TbxDerefAs<WindowLevelEntry>(process->windowLevels)[0];
        level.formState = &form;
        std::memcpy(level.closeMethodName, "\007Guarded", 8);
        ClickCloseBox();
        EXPECT_EQ(form.endOfEntry, 0) << "the close method runs instead of the form closing";
        EXPECT_NE(std::find(gSteps.begin(), gSteps.end(), "ObjectMethod"), gSteps.end());

        // A user outside the method's access group: nothing happens.
        gSteps.clear();
        // On for this one click only. The entry object is still left, but the refused close method
        // neither runs nor lets the form close.
        UseTestPasswordSystem(true);
        ClickCloseBox();
        UseTestPasswordSystem(false);
        EXPECT_EQ(std::find(gSteps.begin(), gSteps.end(), "ObjectMethod"), gSteps.end());
        EXPECT_EQ(form.endOfEntry, 0);
        EXPECT_NE(std::find(gSteps.begin(), gSteps.end(), "LeaveEntryObjectForClick"), gSteps.end());

        // Without a name the form closes cancelled (its mask lacks event 22).
        TbxDerefAs<WindowLevelEntry>(process->windowLevels)[0].closeMethodName[0] = 0;
        // An empty mask holds no event, so no form method can take the click and the form closes
        // itself.
        FormObjectAs<FormRecord>(pages)->eventMask = 0;
        gSteps.clear();
        ClickCloseBox();
        EXPECT_EQ(form.endOfEntry, 1);
        EXPECT_EQ(form.closingAction, 1);
        EXPECT_EQ(form.cancelled, 1);
        // With event 22 in the form's mask its methods get it instead.
        form.endOfEntry = form.closingAction = form.cancelled = 0;
        // Event n is bit n of the mask, so 22 is 0x400000. The three closing fields had to be
        // zeroed first, as the click before set each of them to 1.
        FormObjectAs<FormRecord>(pages)->eventMask = int32_t(1u << 22);
        gSteps.clear();
        ClickCloseBox();
        EXPECT_EQ(form.endOfEntry, 0);
        EXPECT_NE(std::find(gSteps.begin(), gSteps.end(), "FormMethod"), gSteps.end());
        // The process record is not the test's own, so handle and count are both reset and no
        // later walk of the window stack meets the freed entry.
        TbxDisposeHandle(process->windowLevels);
        process->windowLevels = 0;
        process->windowLevelCount = 0;
    });
}

} // namespace
