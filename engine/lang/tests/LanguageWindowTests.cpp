// The language's window levels and the helpers over engine dialog objects.
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/EventMethod.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Values.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Adds windows, a registry and two idle processes to the engine's text fixture and makes process 2
// current, since the functions under test work on the current process's record.
class LanguageWindowTest : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        StartTestScheduler();
        EventQueueReset();
        TbxResetWindows();
        CreateWindowRegistry(10);
        MakeIdleTestProcesses(2);
        MakeTestProcessCurrent(2);
    }
    // The level list belongs to the process record, so it is freed and zeroed before
    // ClearTestProcesses. The base fixture goes last, in reverse of SetUp.
    void TearDown() override {
        ProcessRecord* record = CurrentProcessRecord();
        if (record && record->windowLevels) TbxDisposeHandle(record->windowLevels);
        if (record) record->windowLevels = 0;
        ResetEventMethod();
        ClearTestProcesses();
        DisposeWindowRegistry();
        TbxResetWindows();
        EventQueueReset();
        EngineText::TearDown();
    }
    // Opens a window 100 high at the given top, in front of all others, and registers it for
    // process 2, the current one.
    WindowPtr Open(int16_t top = 100, int32_t kind = kDocumentLayer) {
        Rect bounds{top, 100, int16_t(top + 100), 300};
        WindowPtr w = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), true, 0,
                                   InFrontOfAll(), true, 0);
        RegisterWindow(w, 2, kind);
        return w;
    }
    // Opens `count` language windows on top of the main window, each level
    // saving the guard value 10 + its level.
    std::vector<WindowPtr> OpenLevels(int count) {
        // Needs a count of at least 1, because the last window becomes the current one. For 3 the
        // windows start at 60, 80 and 100, and the entries save the guards 11, 12 and 13. Entry i
        // of the list is level i + 1.
        ProcessRecord* record = CurrentProcessRecord();
        record->mainWindow = main = Open(40);
        std::vector<WindowPtr> windows;
        record->windowLevels = TbxNewHandle(int32_t(count * sizeof(WindowLevelEntry)));
        for (int i = 0; i < count; ++i) {
            windows.push_back(Open(int16_t(60 + 20 * i)));
            TbxDerefAs<WindowLevelEntry>(record->windowLevels)[i] = {windows.back(), int16_t(10 + i + 1), 1};
        }
        record->windowLevelCount = int16_t(count);
        record->currentLanguageWindow = windows.back();
        return windows;
    }
    // The process's main window. It lies beneath the levels and is not part of the list.
    WindowPtr main = nullptr;
};

TEST_F(LanguageWindowTest, ClosingToLevelOneClosesEveryLevelAndFreesTheList) {
    std::vector<WindowPtr> windows = OpenLevels(3);
    ProcessRecord* record = CurrentProcessRecord();
    // Levels count from 1, so the second window is level 2; 0 means that the window is not in the
    // list, as for the main window.
    EXPECT_EQ(FindProcessWindowLevel(windows[1]), 2);
    EXPECT_EQ(FindProcessWindowLevel(main), 0);
    EXPECT_TRUE(IsFrontLanguageWindow(windows[2]));
    EXPECT_FALSE(IsFrontLanguageWindow(windows[0]));

    // A level above the count does nothing.
    CloseProcessWindowsToLevel(4);
    EXPECT_EQ(record->windowLevelCount, 3);
    // Closing to level 3 leaves level 2 current with the guard it saved.
    CloseProcessWindowsToLevel(3);
    EXPECT_FALSE(TbxIsWindow(windows[2]));
    EXPECT_EQ(record->windowLevelCount, 2);
    EXPECT_EQ(record->currentLanguageWindow, windows[1]);
    // 12 is 10 + 2, the guard saved in the entry for level 2.
    EXPECT_EQ(record->windowLevelGuard, 12);
    // While the guard is up nothing closes.
    CloseProcessWindowsToLevel(1);
    EXPECT_EQ(record->windowLevelCount, 2);
    // Lowered by hand, because the restored 12 would otherwise keep blocking the close.
    record->windowLevelGuard = 0;
    CloseProcessWindowsToLevel(1);
    // Closing down to level 1 empties and frees the list. The guard ends at 0 and does not take
    // the 11 saved for level 1, and the main window becomes current, the drawing port and the
    // front window.
    EXPECT_EQ(record->windowLevelCount, 0);
    EXPECT_EQ(record->windowLevels, Handle(0));
    EXPECT_EQ(record->windowLevelGuard, 0);
    EXPECT_EQ(record->currentLanguageWindow, main);
    EXPECT_FALSE(TbxIsWindow(windows[0]));
    EXPECT_FALSE(TbxIsWindow(windows[1]));
    EXPECT_TRUE(TbxIsWindow(main));
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    EXPECT_EQ(static_cast<void*>(port), static_cast<void*>(main));
    EXPECT_EQ(GetFrontWindow(), static_cast<void*>(main));
}

TEST_F(LanguageWindowTest, ObjectReferences) {
    ActiveObjectRecord variable{};
    variable.header.type = kActiveObjectType;
    // Six bytes: the length 5 and then the five characters "<vGlo". The reference must carry the
    // name unchanged, prefix included.
    std::memcpy(variable.variableName, "\5<vGlo", 6);
    variable.interprocess = 1;
    PointerRecord reference{};
    MakeObjectReference(&variable.header, &reference, 3);
    // Kind 1 marks a variable and kind 0, further down, a field. The interprocess flag decides the
    // scope: 2 when set, 1 when not.
    EXPECT_EQ(reference.kind, 1);
    EXPECT_EQ(reference.scope, 2);
    int32_t element = reference.variable.element;
    // A plain variable has no array element, shown as -1. The 3 passed as the table plays no part
    // in what is checked here.
    EXPECT_EQ(element, -1);
    EXPECT_EQ(std::memcmp(reference.variable.name, "\5<vGlo", 6), 0);
    variable.interprocess = 0;
    MakeObjectReference(&variable.header, &reference, 3);
    EXPECT_EQ(reference.scope, 1);

    FieldObjectRecord field{};
    field.header.type = kFieldObjectType;
    field.field = 7;
    // Without a table of its own: the given table made positive, then the
    // subtable levels as the path with the object's field last.
    MakeObjectReference(&field.header, &reference, -4);
    EXPECT_EQ(reference.kind, 0);
    EXPECT_EQ(reference.field.table, 4);
    EXPECT_EQ(reference.field.field, 7);
    EXPECT_EQ(reference.field.levels, 0);
    ProcessRecord* record = CurrentProcessRecord();
    // With levels 5 and 2 and the object's field 7, the first level becomes the field (5) and the
    // rest moves into the path: 2, then 7. The path length is 2.
    record->subtableLevelCount = 2;
    record->subtableLevels[0] = 5;
    record->subtableLevels[1] = 2;
    MakeObjectReference(&field.header, &reference, 4);
    EXPECT_EQ(reference.field.field, 5);
    ASSERT_EQ(reference.field.levels, 2);
    EXPECT_EQ(reference.field.path[0], 2);
    EXPECT_EQ(reference.field.path[1], 7);
    // Its own table wins, with no path.
    field.table = 9;
    MakeObjectReference(&field.header, &reference, 4);
    EXPECT_EQ(reference.field.table, 9);
    EXPECT_EQ(reference.field.field, 7);
    // The two subtable levels are still set at this point, which shows that a table on the object
    // switches the path off.
    EXPECT_EQ(reference.field.levels, 0);
    // The levels live in the process record, so the count is put back once they are no longer
    // wanted.
    record->subtableLevelCount = 0;
}

// A dialog whose form has two pages: on page 0 an area bound to "Tabs" and
// a variable "Note"; on page 1 a variable "tabs" (names compare without case).
struct DialogFixture {
    // The context and the three objects are made by member initialisers, in this order, so they
    // exist before the constructor body starts to append them.
    DialogContext* dialog = NewDialogContext();
    Handle tabs = Bound(kPluginAreaKind, "Tabs"), edit = Bound(kEnterableVariableKind, "Note"),
           other = Bound(kEnterableVariableKind, "tabs");
    // Gives the form two pages, 0 and 1, and marks it as loaded with no page change pending, as
    // the helpers would find an open dialog.
    DialogFixture() {
        Handle pages = NewFormRecord();
        SetFormLastPage(pages, 1);
        AppendFormObject(pages, 0, tabs);
        AppendFormObject(pages, 0, edit);
        AppendFormObject(pages, 1, other);
        dialog->form.pageContainer = pages;
        dialog->form.formLoaded = 1;
        dialog->form.subformCount = 0;
        dialog->form.pendingPage = -1;
    }
    // The page container is disposed first and its handle zeroed, so the context is not left
    // holding a disposed handle when it is disposed itself.
    ~DialogFixture() {
        DisposeFormObject(dialog->form.pageContainer);
        dialog->form.pageContainer = 0;
        DisposeDialogContext(dialog);
    }
    // Makes an object of the given kind bound to a variable. The name is stored behind its length
    // byte, without a terminator.
    static Handle Bound(uint8_t kind, const char* name) {
        Handle h = NewActiveObjectRecord();
        auto* a = FormObjectAs<ActiveObjectRecord>(h);
        a->kind = kind;
        a->variableName[0] = uint8_t(std::strlen(name));
        std::memcpy(a->variableName + 1, name, a->variableName[0]);
        return h;
    }
    static ActiveObjectRecord* A(Handle h) { return FormObjectAs<ActiveObjectRecord>(h); }
};

TEST_F(LanguageWindowTest, DialogObjectHelpers) {
    DialogFixture f;
    // Reaches both pages and ignores case: "TABS" matches "Tabs" on page 0 and "tabs" on page 1,
    // and leaves "Note" alone. The two numbers go to words 0 and 1.
    SetVariableObjectWords(f.dialog, "TABS", 3, 4);
    EXPECT_EQ(f.A(f.tabs)->words[0], 3);
    EXPECT_EQ(f.A(f.other)->words[1], 4);
    EXPECT_EQ(f.A(f.edit)->words[0], 0);

    // The tab number goes to the variable named with "#"; the labels only to
    // the areas of that name.
    int labels = 0;
    // Only the address of labels matters here, as a mark to recognise. The plug-in area receives
    // it, while the enterable variable of the same name keeps null.
    SetDialogTabControl(f.dialog, "Tabs", 2, &labels);
    EXPECT_EQ(GetDialogNumber(f.dialog, "Tabs#"), 2);
    EXPECT_EQ(f.A(f.tabs)->dialogVariable, &labels);
    EXPECT_EQ(f.A(f.other)->dialogVariable, nullptr);
    SetDialogTabControl(f.dialog, "Tabs", 3, nullptr);
    EXPECT_EQ(GetDialogNumber(f.dialog, "Tabs#"), 3);
    EXPECT_EQ(f.A(f.tabs)->dialogVariable, &labels) << "no labels leaves the areas' as they are";

    uint32_t now = TbxTickCount();
    // A start of 0 stands for the current tick count. The comparison with now expects the clock to
    // stand still between the two calls.
    SetDialogTimeout(f.dialog, 120, 0);
    EXPECT_EQ(f.dialog->timeout, 120);
    EXPECT_EQ(f.dialog->timeoutStart, now);
    // A start other than 0 is stored as given.
    SetDialogTimeout(f.dialog, 60, 77);
    EXPECT_EQ(f.dialog->timeoutStart, 77u);

    // Only the object being entered has a text to copy.
    Rect area{0, 0, 50, 200};
    TEHandle text = TbxTENew(&area, &area);
    TbxTESetText("hello", 5, text);
    // A text alone is not enough: as long as no entry object is set, asking for "Note" still gives
    // nothing.
    f.dialog->form.entryText = text;
    EXPECT_EQ(CopyDialogEditText(f.dialog, "Note"), Handle(0)) << "nothing entered";
    f.dialog->form.entryObject = f.edit;
    EXPECT_EQ(CopyDialogEditText(f.dialog, "Tabs"), Handle(0)) << "another object is entered";
    for (const char* name : {"note", ""}) {
        Handle copy = CopyDialogEditText(f.dialog, name);
        ASSERT_NE(copy, Handle(0)) << name;
        // The result is a separate handle and not the editor's own, so the caller has to dispose
        // it.
        EXPECT_NE(copy, TbxTEGetText(text));
        EXPECT_EQ(std::memcmp(TbxDerefAs<char>(copy), "hello", 5), 0);
        TbxDisposeHandle(copy);
    }
    // Both links are cut before the text is disposed, so the dialog, which is destroyed later,
    // holds no stale handle.
    f.dialog->form.entryObject = 0;
    f.dialog->form.entryText = 0;
    TbxTEDispose(text);
}

// Filled by SeeEvent, which as a plain function can only report through globals. A kind still at 0
// means that the method was not called.
int32_t gSeenKind = 0;
int32_t gSeenMessage = 0;
int32_t SeeEvent(void* event, int32_t, void*) {
    gSeenKind = static_cast<ToolboxEvent*>(event)->kind;
    gSeenMessage = int32_t(static_cast<ToolboxEvent*>(event)->message);
    return 0;
}

// Names of the form steps in the order they ran, as reported to the observer.
std::vector<std::string> gFormSteps;
void SeeFormStep(const char* step, const FormState*) { gFormSteps.push_back(step); }

// The dialog's form gets event 38 with the flag as its message and runs the
// activation as for event 8; the event method sees only raw events.
TEST_F(LanguageWindowTest, DialogActivateReachesTheDialogsForm) {
    DialogFixture f;
    // Installed to show that the activation passes it by: the method would set gSeenKind if it
    // were offered the event.
    SetEventMethod(&SeeEvent);
    gSeenKind = 0;
    gFormSteps.clear();
    gFormRuntime.stepObserver = &SeeFormStep;
    SendDialogActivate(f.dialog, 1);
    // Taken out right after the call, so that steps run later, during clean-up, are not recorded.
    gFormRuntime.stepObserver = nullptr;
    EXPECT_EQ(gSeenKind, 0);
    // Must hold before the list is indexed below. The activation has to be the first step, while
    // IdleForm may come anywhere after it.
    ASSERT_GE(gFormSteps.size(), 2u);
    EXPECT_EQ(gFormSteps[0], "ActivateFormForEvent");
    EXPECT_NE(std::find(gFormSteps.begin() + 1, gFormSteps.end(), "IdleForm"), gFormSteps.end());
    // The form is current only while it handles the event; afterwards no form context may be left
    // behind.
    EXPECT_EQ(CurrentFormContext, nullptr);
}

TEST_F(LanguageWindowTest, ActiveWindowKindComparesWithTheWindowInFront) {
    WindowPtr back = Open(100);
    ASSERT_TRUE(ActivateProcessWindow(back, false, false));
    // Front-most: compared with 10.
    EXPECT_FALSE(CompareActiveWindowKind());
    // A floating window placed in front does not change the answer.
    WindowPtr floating = Open(200, kFloatingLayer);
    EXPECT_FALSE(CompareActiveWindowKind());
    WindowPtr same = Open(300);
    // Moves the new window from the very front to just behind the floating one. The first window
    // is still the active one although another document window now lies above it, and this is what
    // turns the answer to true.
    TbxSendBehind(same, floating);
    EXPECT_TRUE(IsWindowActive(back));
    EXPECT_TRUE(CompareActiveWindowKind());
    // For a web process the answer is false even with the windows arranged as above. The flag is
    // reset before TearDown uses the same record.
    CurrentProcessRecord()->webRequest.IsWebProcess = 1;
    EXPECT_FALSE(CompareActiveWindowKind());
    CurrentProcessRecord()->webRequest.IsWebProcess = 0;
}

} // namespace
