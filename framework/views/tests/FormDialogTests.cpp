/*
 * Drives form dialog controllers through modal runs, modeless windows, engine callbacks, menus and
 * hosted areas against the engine double, and defines the helpers that the fixture shares with
 * other tests. A test builds a controller, which creates a context in the double, then gives that
 * context a window and scripted steps, and starts the run or calls a callback directly. Recording
 * dialogs list the hooks that ran, and the double lists the blocks that were sent; the two lists
 * are what the tests compare. Controllers opened modeless live on the heap, because closing their
 * window destroys them.
 */
#include "FormDialogFixture.h"

#include "framework/foundation/StringObject.h"
#include "framework/graphics/Menu.h"
#include "framework/views/FormDialogSelectors.h"
#include "framework/views/Pane.h"
#include "framework/views/controls/Command.h"
#include "framework/views/docking/DockingView.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

// Allows three bytes for each character and two more, so 5 characters get a buffer of 17. The
// buffer starts out as zeros, and a null string gives an empty result.
std::string Text(StringObject* string) {
    if (!string) return {};
    std::vector<char> buffer(size_t(string->GetLength()) * 3 + 2);
    string->GetCString(buffer.data(), int32_t(buffer.size()), kMacKind);
    return buffer.data();
}

// Owns the string it makes until the end of the test's scope. The text is passed as a C string, so
// it ends at its first zero byte.
TestString::TestString(const std::string& text) : string(new MacHandleString()) {
    string->SetFromMacText(text.c_str());
}

TestString::~TestString() { delete string; }

// The base class comes first, since the dialog handlers are installed on the engine double it
// prepares. The bounds are top, left, bottom, right, which makes the window 320 wide and 240 high;
// the window size test relies on these numbers. The title is a Pascal string whose first byte, 4,
// is its length. The window starts out invisible, so a test that finds it visible knows the dialog
// showed it.
void FormDialogTest::SetUp() {
    BridgeTest::SetUp();
    engine.InstallDialogs();
    TbxResetWindows();
    Rect bounds{100, 100, 340, 420};
    uint8_t title[256] = {4, 'F', 'o', 'r', 'm'};
    window = TbxNewCWindow(nullptr, &bounds, title, false, 0, nullptr, false, 0);
}

// Undoes SetUp in reverse order: the windows go before the bridge.
void FormDialogTest::TearDown() {
    TbxResetWindows();
    BridgeTest::TearDown();
}

// Reaches the context created last, so call it after building the controller that needs the window
// and before building another one.
void FormDialogTest::GiveWindow() { engine.LastDialog().window = window; }

// A failed ASSERT returns from this helper alone; the calling test carries on after it.
void FormDialogTest::OpenModeless(FormDialog* dialog) {
    GiveWindow();
    ASSERT_TRUE(dialog->OpenModeless(0, true));
    ASSERT_TRUE(dialog->IsOpen());
}

// Takes the horizontal coordinate first, while Point stores the vertical one first, hence the
// swap.
DialogObjectEvent Event(const std::string& object, int32_t code, uint32_t message, int16_t h, int16_t v,
                        uint16_t modifiers) {
    DialogObjectEvent e;
    e.object = object;
    e.code = code;
    e.record.message = message;
    e.record.where = Point{v, h};
    e.record.modifiers = modifiers;
    return e;
}

// Scripts what one run step of the engine does: the events it delivers, the object name it
// reports, and whether it ends the dialog and how.
DialogStep Step(std::vector<DialogObjectEvent> events, const std::string& endName, bool ended, bool accepted) {
    DialogStep step;
    step.events = std::move(events);
    step.endName = endName;
    step.ended = ended;
    step.accepted = accepted;
    return step;
}

namespace {

// A window's port sits at the start of its WindowRecord, so the port's address can be read as the
// record's.
bool Visible(GrafPort* window) { return reinterpret_cast<WindowRecord*>(window)->visible != 0; }

} // namespace

// --- The modal run ---

TEST_F(FormDialogTest, RefusedPreparationShowsNoWindowAndFreesTheContextOnce) {
    RecordingDialog dialog;
    GiveWindow();
    // The context exists from construction, before PrepareDialog is asked. After a refusal it must
    // be given back as unopened, not closed, and no later hook may run.
    dialog.prepare = false;
    EXPECT_FALSE(dialog.RunModal(0)) << "a run that never opened is not a cancel";
    EXPECT_EQ(engine.Count(kSelDialogFreeUnopened), 1);
    EXPECT_EQ(engine.Count(kSelDialogOpen), 0);
    EXPECT_EQ(engine.Count(kSelDialogClose), 0);
    EXPECT_EQ(engine.Count(kSelDialogRunStep), 0);
    EXPECT_FALSE(Visible(window));
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"PrepareDialog"}));
}

TEST_F(FormDialogTest, ModalRunAnswersTheCancelledFlagForBothEndings) {
    // RunModal answers whether the dialog was cancelled, so an accepted run gives false. In both
    // endings the object's action is reported before the question whether the dialog may end.
    struct Case {
        bool accepted;
        bool answer;
        std::vector<std::string> calls;
    } cases[] = {
        {true, false, {"PrepareDialog", "DialogOpened", "ObjectAction OK 1", "CanAccept OK 1", "DialogClosing"}},
        {false, true,
         {"PrepareDialog", "DialogOpened", "ObjectAction OK 1", "CanCancel OK", "DialogCancelled", "DialogClosing"}},
    };
    for (const Case& c : cases) {
        RecordingDialog dialog;
        GiveWindow();
        // LastDialog is the context of this pass's controller, because each pass builds a new one.
        engine.LastDialog().steps = {Step({}, "OK", true, c.accepted)};
        EXPECT_EQ(dialog.RunModal(0), c.answer);
        EXPECT_EQ(dialog.calls, c.calls);
        // A context that was opened ends through close; freeing it as well would release it twice.
        EXPECT_TRUE(engine.LastDialog().closed);
        EXPECT_FALSE(engine.LastDialog().freed);
        EXPECT_TRUE(Visible(window)) << "the form's window was shown";
        EXPECT_EQ(dialog.GetUpdateState(), kDialogIdle);
        // The controller must drop its pointer, although the test's window itself still exists.
        EXPECT_EQ(dialog.GetWindow(), nullptr);
    }
}

TEST_F(FormDialogTest, OpenRequestCarriesTheFormTitleGeometryAndCodes) {
    RecordingDialog dialog("Preferences");
    GiveWindow();
    TestString title("Settings");
    dialog.SetTitle(title);
    dialog.SetWindowBounds(10, 20, 300, 200);
    engine.LastDialog().steps = {Step({}, "OK", true, true)};
    dialog.RunModal(0);
    const EngineCallbackBlock& in = engine.Last(kSelDialogOpen).in;
    // The form name goes as a C string, whereas the title is a Pascal string in another field of
    // the same block.
    EXPECT_STREQ(reinterpret_cast<const char*>(in.text), "Preferences");
    EXPECT_EQ(GetPascal(in.alphaValue), "Settings");
    EXPECT_EQ(in.long3.Get(), 5) << "an unset window type opens as 5";
    EXPECT_EQ(in.longValue.Get(), kDialogOpenCode);
    EXPECT_EQ(in.shortValue, 1);
    EXPECT_EQ(in.flagB, 1);
    EXPECT_EQ(in.long4, in.long1.Get());
}

TEST_F(FormDialogTest, AcceptFromAHookIsNotReportedAsAnActionButReachesCanAccept) {
    RecordingDialog dialog;
    GiveWindow();
    // The step itself reports no ending; the run ends because the hook calls Accept while the
    // event is being handled.
    dialog.onAction = [](RecordingDialog* d, const std::string& name) {
        if (name == "Save") d->Accept();
    };
    engine.LastDialog().steps = {Step({Event("Save", 20)}, "", false, false)};
    EXPECT_FALSE(dialog.RunModal(0));
    // CanAccept receives "+" in place of an object name, and there is no second ObjectAction for
    // the ending.
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"PrepareDialog", "DialogOpened", "ObjectAction Save 1",
                                                      "CanAccept + 1", "DialogClosing"}));
    EXPECT_EQ(engine.Last(kSelDialogEnd).in.handle.Get(), dialog.GetDialogReference());
    EXPECT_EQ(engine.Last(kSelDialogEnd).in.long1.Get(), 1);
}

TEST_F(FormDialogTest, RefusedAcceptKeepsRunningAndTheNextStepStartsWithAnEmptyName) {
    RecordingDialog dialog;
    GiveWindow();
    // The answers are used in order: the first refuses "OK" and keeps the run going, the second
    // lets "Done" end it.
    dialog.acceptAnswers = {false, true};
    engine.LastDialog().steps = {Step({}, "OK", true, true), Step({}, "Done", true, true)};
    EXPECT_FALSE(dialog.RunModal(0));
    EXPECT_EQ(engine.Count(kSelDialogRunStep), 2);
    for (const EngineCall& call : engine.calls)
        if (call.sent == -kSelDialogRunStep) {
            // The first byte is the length of the name. If the block were reused without clearing
            // it, the second step would go out still carrying "OK".
            EXPECT_EQ(call.in.alphaValue[0], 0);
        }
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"PrepareDialog", "DialogOpened", "ObjectAction OK 1",
                                                      "CanAccept OK 1", "ObjectAction Done 1", "CanAccept Done 1",
                                                      "DialogClosing"}));
}

TEST_F(FormDialogTest, AsideValueIsSetAsideAroundTheRunAndGivenBack) {
    RecordingDialog dialog;
    GiveWindow();
    engine.LastDialog().steps = {Step({}, "OK", true, true)};
    dialog.RunModal(4242);
    // Collected in the order sent: flag 0 sets the value aside before the run, flag 1 gives it
    // back afterwards.
    std::vector<uint8_t> flags;
    for (const EngineCall& call : engine.calls)
        if (call.sent == -kSelDialogWindowRegistry) {
            EXPECT_EQ(call.in.long1.Get(), 4242);
            EXPECT_EQ(call.in.long2.Get(), kDialogRegistryCode);
            flags.push_back(call.in.flagA);
        }
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 1}));
}

// --- Object events ---

TEST_F(FormDialogTest, ObjectEventsBecomeTheirHooks) {
    // Clicks reach their hook relative to the object's rectangle, whose left is 100 and top is 50:
    // a click at 130, 75 becomes 30, 25. A menu message holds the menu in its high 16 bits and the
    // item in its low 16, so (300 << 16) | 2 is item 2 of menu 300. Items 1, 3 and 7 of menu 262
    // have hooks of their own. Code 0x100 | 29, which is 285, still arrives as event 29.
    struct Case {
        DialogObjectEvent event;
        std::string call;
    } cases[] = {
        {Event("Box", 4, 0, 130, 75, (1 << 12) | (1 << 11)), "HandleClickEvent4 Box 30 25 101"},
        {Event("Box", 13, 0, 101, 51), "HandleClickEvent13 Box 1 1"},
        {Event("Box", 25), "HandleClickEvent25"},
        {Event("", 10), "HandleEvent10"},
        {Event("", 11), "HandleEvent11"},
        {Event("", 12), "HandleEvent12"},
        {Event("Name", 14), "HandleEvent14 Name"},
        {Event("Name", 15), "HandleEvent15 Name"},
        {Event("Name", 17), "HandleKeyEvent17"},
        {Event("Name", 28), "HandleKeyEvent28"},
        {Event("Name", 20), "ObjectAction Name 1"},
        {Event("", 27), "HandleEvent27"},
        {Event("", 29), "HandleEvent29"},
        {Event("", 0x100 | 29), "HandleEvent29"},
        {Event("", 18, (262u << 16) | 1), "HandleMenuItem1"},
        {Event("", 18, (262u << 16) | 3), "HandleMenuItem3"},
        {Event("", 18, (262u << 16) | 7), "HandleMenuItem7"},
        {Event("", 18, (300u << 16) | 2), "HandleMenuChoice 300 2"},
    };
    for (const Case& c : cases) {
        auto* dialog = new RecordingDialog();
        OpenModeless(dialog);
        engine.LastDialog().objectRects["Box"] = Rect{50, 100, 80, 160};
        // Drops the hooks recorded while opening, so that the comparison sees this event's hook
        // alone.
        dialog->calls.clear();
        uint8_t name[256];
        PutPascal(name, c.event.object);
        // Called as the engine would call it: the controller is found from the reference, not
        // passed in.
        FormDialog::ObjectEventCallback(dialog->GetDialogReference(), &c.event.record, name, c.event.code, 0);
        EXPECT_EQ(dialog->calls, std::vector<std::string>{c.call}) << "event " << c.event.code;
        // Closing also destroys the controller, so there is no delete and the pointer must not be
        // used afterwards.
        dialog->CloseWindow();
    }
}

TEST_F(FormDialogTest, EventsWithoutHooksStillEndTheUpdateBatch) {
    for (int32_t code : {19, 22, 23, 24, 26, 30, 18}) {
        auto* dialog = new RecordingDialog();
        OpenModeless(dialog);
        dialog->calls.clear();
        // Opens a batch that the callback has to end even when no hook runs. An early return for
        // these codes would leave the dialog in the batch state and send no end of update.
        dialog->BeginUpdate();
        ASSERT_EQ(dialog->GetUpdateState(), kDialogInBatch);
        engine.Forget();
        // Menu 262 item 2 and a menu message of 0 call no hook either.
        DialogObjectEvent e = Event("X", code, code == 18 ? (262u << 16) | 2 : 0);
        uint8_t name[256];
        PutPascal(name, "X");
        FormDialog::ObjectEventCallback(dialog->GetDialogReference(), &e.record, name, code, 0);
        EXPECT_EQ(dialog->calls, std::vector<std::string>{}) << "event " << code;
        EXPECT_EQ(engine.Count(kSelDialogEndUpdate), 1) << "event " << code;
        EXPECT_EQ(dialog->GetUpdateState(), kDialogOpen);
        dialog->CloseWindow();
    }
}

TEST_F(FormDialogTest, DropEventReadsTheDragInformationAndTheSourcePage) {
    auto* dialog = new RecordingDialog();
    OpenModeless(dialog);
    auto* source = new RecordingDialog();
    // Building the second controller made its context the last one, so this is the source of the
    // drag and not the dialog that receives the drop.
    EngineDialogContext& sourceContext = engine.LastDialog();
    sourceContext.page = 3;
    int32_t sourceReference = sourceContext.reference;
    engine.On(kSelDialogDragInfo, [sourceReference](EngineCallbackBlock& b) {
        PutPascal(b.alphaValue, "Target");
        // Two coordinates share one long: 40 in the high half and 25 in the low half give 2621465,
        // and the hook must receive them apart again.
        b.long2.Set(int32_t((uint32_t(40) << 16) | 25));
        b.long3.Set(7);
        b.longValue.Set(9);
        b.long4 = sourceReference;
        PutPascal(b.text, "Origin");
    });
    dialog->calls.clear();
    DialogObjectEvent e = Event("Target", 16);
    uint8_t name[256];
    PutPascal(name, "Target");
    FormDialog::ObjectEventCallback(dialog->GetDialogReference(), &e.record, name, 16, 0);
    // The 3 is not part of the drag information: it is the page of the source dialog, looked up
    // through the reference in long4.
    EXPECT_EQ(dialog->calls, (std::vector<std::string>{"HandleDropEvent16 Target 1 40 25 7 " +
                                                       std::to_string(sourceReference) + " 3 Origin 9"}));
    // The source was never opened, so it is deleted directly; the target goes with its window.
    delete source;
    dialog->CloseWindow();
}

TEST_F(FormDialogTest, HandleEvent20MarksTheChangeWhileTheActionRuns) {
    auto* dialog = new RecordingDialog();
    OpenModeless(dialog);
    bool during = false;
    // Samples the flag from inside the hook, since it is set just for the length of the action and
    // is down again when HandleEvent20 returns.
    dialog->onAction = [&during](RecordingDialog* d, const std::string&) { during = d->inChangeDuringAction(); };
    TestString name("Field");
    dialog->HandleEvent20(name, 1);
    EXPECT_TRUE(during);
    EXPECT_FALSE(dialog->inChangeDuringAction());
    dialog->CloseWindow();
}

TEST_F(FormDialogTest, StaleOrForeignReferenceFindsNoControllerAndItsCallbacksDoNothing) {
    auto* dialog = new RecordingDialog();
    int32_t reference = dialog->GetDialogReference();
    EXPECT_EQ(FormDialog::FromEngineDialog(reference), dialog);
    delete dialog;
    // A number found in a context proves nothing by itself; it has to match a controller that is
    // still alive, or the lookup would return a deleted object.
    EXPECT_EQ(FormDialog::FromEngineDialog(reference), nullptr) << "the context still holds the old number";
    EXPECT_EQ(FormDialog::FromEngineDialog(999999), nullptr);

    auto* other = new RecordingDialog();
    EngineDialogContext* foreign = engine.DialogContext(other->GetDialogReference());
    // Makes the context carry a number that belongs to no live controller, as a dialog opened by
    // someone else would.
    foreign->engineReference = other->GetReferenceNumber() + 1000;
    EXPECT_EQ(FormDialog::FromEngineDialog(other->GetDialogReference()), nullptr);
    engine.Forget();
    DialogObjectEvent e = Event("X", 20);
    uint8_t name[256];
    PutPascal(name, "X");
    FormDialog::ObjectEventCallback(reference, &e.record, name, 20, 0);
    EXPECT_FALSE(FormDialog::WindowEventCallback(reference, &e.record));
    // Each callback asks once for the reference and then stops: no step is run, no batch ended.
    EXPECT_EQ(engine.Sent(), (std::vector<int16_t>{-kSelDialogGetReference, -kSelDialogGetReference}));
    EXPECT_EQ(other->calls, std::vector<std::string>{});
    delete other;
}

// --- Modeless dialogs ---

TEST_F(FormDialogTest, ModelessWindowEventThatEndsAcceptedClosesAndDestroysTheController) {
    auto* dialog = new RecordingDialog();
    OpenModeless(dialog);
    EXPECT_EQ(engine.Last(kSelDialogAttachModeless).in.long3.Get(), kDialogRegistryCode);
    EXPECT_EQ(engine.Last(kSelDialogOpen).in.long3.Get(), 722);
    // A modeless open carries 2 here where a modal one carries 1, and its unset window type goes
    // out as 722 instead of 5.
    EXPECT_EQ(engine.Last(kSelDialogOpen).in.shortValue, 2);
    // Kept apart from the controller, because after the second event the reference is all that may
    // still be used.
    int32_t reference = dialog->GetDialogReference();
    // Each window event runs one step. The first delivers an event and leaves the dialog open, the
    // second ends it accepted.
    engine.LastDialog().steps = {Step({Event("Name", 14)}, "Name", false, false), Step({}, "OK", true, true)};
    ToolboxEvent event{};
    EXPECT_TRUE(FormDialog::WindowEventCallback(reference, &event));
    EXPECT_EQ(dialog->calls.back(), "ObjectAction Name 1");
    EXPECT_TRUE(FormDialog::WindowEventCallback(reference, &event));
    EXPECT_TRUE(engine.LastDialog().closed);
    EXPECT_EQ(FormDialog::FromEngineDialog(reference), nullptr) << "the controller destroyed itself";
}

TEST_F(FormDialogTest, ModelessOpenRefusedByTheEngineFreesTheContext) {
    // This one can live on the stack: a refused open frees the engine's context but does not
    // destroy the controller.
    RecordingDialog dialog;
    engine.refuseDialogOpen = true;
    EXPECT_FALSE(dialog.OpenModeless(0, false));
    EXPECT_EQ(engine.Count(kSelDialogFreeUnopened), 1);
    EXPECT_EQ(engine.Count(kSelDialogAttachModeless), 0);
    EXPECT_FALSE(dialog.IsOpen());
}

// --- Window ---

TEST_F(FormDialogTest, WindowTypesMapToTheirCodes) {
    // For type 5, a cleared first flag adds 4 and a set second flag adds 8, so false and true give
    // 12. Types 6 and 7 start from 722, where a set first flag adds 4 and a set second flag adds
    // 8: 722 + 4 + 8 is 734. The unknown type 9 gives -1.
    struct Case {
        int32_t type;
        bool a, b;
        int16_t code;
    } cases[] = {
        {1, false, false, 1}, {2, false, false, 5}, {3, false, false, 2}, {4, false, false, 3},
        {5, true, true, 8},   {5, true, false, 0}, {5, false, true, 12}, {5, false, false, 4},
        {6, false, false, 722}, {6, true, false, 726}, {6, true, true, 734}, {7, false, true, 730},
        {9, true, true, -1},
    };
    for (const Case& c : cases) {
        RecordingDialog dialog;
        dialog.SetWindowType(c.type, c.a, c.b);
        EXPECT_EQ(dialog.GetWindowTypeCode(), c.code) << c.type << " " << c.a << c.b;
    }
    auto* open = new RecordingDialog();
    OpenModeless(open);
    // Type 1 would give code 1 on a dialog that is not open yet.
    open->SetWindowType(1, false, false);
    EXPECT_EQ(open->GetWindowTypeCode(), 722) << "no change once the window exists";
    open->CloseWindow();
}

TEST_F(FormDialogTest, WindowSizeKeepsWhatIsGivenAsMinusOneAndNeedsAWindow) {
    RecordingDialog closed;
    // Without a window the request must not reach the engine at all.
    closed.SetWindowSize(100, 100);
    EXPECT_EQ(engine.Count(kSelDialogWindowSize), 0);
    auto* dialog = new RecordingDialog();
    OpenModeless(dialog);
    EXPECT_EQ(dialog->GetWindow(), window) << "the window's whole address, not its low word";
    // The controller hands -1 on as it is and does not replace it with the current width.
    dialog->SetWindowSize(-1, 300);
    const EngineCallbackBlock& in = engine.Last(kSelDialogWindowSize).in;
    EXPECT_EQ(in.long1.Get(), dialog->GetDialogReference());
    EXPECT_EQ(in.long2.Get(), -1);
    EXPECT_EQ(in.long3.Get(), 300);
    dialog->SetWindowVisible(false);
    EXPECT_FALSE(Visible(window));
    dialog->SetWindowVisible(true);
    EXPECT_TRUE(Visible(window));
    int32_t width = 0, height = 0;
    dialog->GetWindowSize(&width, &height);
    // Still the size from SetUp, 420 - 100 by 340 - 100: the request above was recorded by the
    // engine double but did not resize the test window.
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    dialog->CloseWindow();
}

// --- Names ---

TEST_F(FormDialogTest, NamesLongerThanTheNameAreaAreCutAt141Characters) {
    // Lengths on both sides of the limit: 141 characters fit whole, while 142 and 300 are cut to
    // 141.
    for (size_t length : {0u, 31u, 141u, 142u, 300u}) {
        RecordingDialog dialog;
        std::string long_name(length, 'v');
        TestString name(long_name);
        dialog.SetObjectNumber(name, 5);
        const EngineCallbackBlock& in = engine.Last(kSelDialogSetNumber).in;
        size_t expected = length < 141 ? length : 141;
        EXPECT_EQ(EngineDouble::DialogName(in), std::string(expected, 'v')) << length;
        // Read as raw bytes from the start of the name area. A name of 141 characters puts its
        // terminating zero at index 141, so the area takes 142 bytes in all.
        const uint8_t* area = reinterpret_cast<const uint8_t*>(&in) + offsetof(EngineCallbackBlock, alphaValue);
        EXPECT_EQ(area[expected], 0) << "terminated inside the block";
    }
}

// --- Menus owned by a form dialog ---

TEST_F(FormDialogTest, MenuOfAFormDialogFindsItsCommandsAndSendsChoicesToIt) {
    RecordingDialog dialog;
    TestString title("Sort");
    Command* command = dialog.AddCommand(12, title);
    ASSERT_NE(command, nullptr);
    // Identifiers are unique within a dialog and 0 is not accepted; both refusals answer null and
    // leave the first command in place, as the lookup below shows.
    EXPECT_EQ(dialog.AddCommand(12, title), nullptr) << "a taken id";
    EXPECT_EQ(dialog.AddCommand(0, title), nullptr);
    // Menu needs a Build before it can be instantiated; an empty one will do, because the test
    // looks at command lookup and sending alone.
    struct PlainMenu : Menu {
        using Menu::Menu;
        void Build(GraphicsPort*, bool, bool) override {}
    } menu(&dialog, 12);
    EXPECT_EQ(menu.FindCommand(12), command);
    EXPECT_EQ(menu.FindCommand(13), nullptr);
    menu.SendCommand(12, 4);
    // With a form dialog as the owner, the choice arrives in its menu hook with both numbers
    // unchanged.
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"HandleMenuChoice 12 4"}));
    EXPECT_EQ(menu.FindKeyBinding(12), nullptr);
    dialog.RemoveCommand(12);
    EXPECT_EQ(dialog.GetCommandAt(12), nullptr);
}

// --- The owner ---

TEST_F(FormDialogTest, OwnerHearsTheRunBeginAndEnd) {
    // Records the codes in the order they arrive. The messages come without a sender pane, so an
    // owner has to tell them apart by code: -998 first, then -997.
    struct OwnerPane : Pane {
        bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override {
            codes.push_back(code);
            EXPECT_EQ(sender, nullptr);
            EXPECT_EQ(argument, 0);
            return true;
        }
        std::vector<int32_t> codes;
    } owner;
    FormDialog dialog(&owner, "Owned");
    GiveWindow();
    engine.LastDialog().steps = {Step({}, "OK", true, true)};
    EXPECT_FALSE(dialog.RunModal(0));
    EXPECT_EQ(owner.codes, (std::vector<int32_t>{-998, -997}));
}

// --- Hosted areas ---

namespace {

// Counts its own destruction in a variable that outlives it, so a test can see that a pane is gone
// without touching the pane.
struct CountedPane : Pane {
    explicit CountedPane(int* count) : count(count) {}
    ~CountedPane() override { ++*count; }
    int* count;
};

// Makes one counted pane for each area it is asked about and registers it with AddHostedPane,
// after which the dialog is responsible for deleting it. The recorded text includes the event code
// and the area's width. lastPane is not reset when the pane is deleted, so it can be left
// dangling.
struct HostingDialog : RecordingDialog {
    explicit HostingDialog(int* deleted) : deleted(deleted) {}
    Pane* CreateAreaPane(StringObject* name, AreaCreationRecord* record) override {
        calls.push_back("CreateAreaPane " + Text(name) + " " + std::to_string(record->event->eventCode) + " " +
                        std::to_string(record->right - record->left));
        lastPane = new CountedPane(deleted);
        AddHostedPane(lastPane);
        return lastPane;
    }
    int* deleted;
    Pane* lastPane = nullptr;
};

} // namespace

TEST_F(FormDialogTest, HostedAreaPaneIsMadeByTheDialogOfThePortAndGoesWithEvent17) {
    int deleted = 0;
    auto* dialog = new HostingDialog(&deleted);
    int32_t reference = dialog->GetDialogReference();
    GrafPort* port = window;
    // The area callback receives no dialog, so it has to ask which one belongs to the current
    // port. The handler answers for the test's window alone.
    engine.On(kSelDialogOfWindow, [port, reference](EngineCallbackBlock& b) {
        if (b.long2.GetPointer() == port) b.long1.Set(reference);
    });
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // Must come before the callbacks, which look at the current port; the previous port is put
    // back at the end.
    TbxSetPort(window);
    uint8_t name[256];
    PutPascal(name, "Area");
    const Rect area{10, 20, 60, 120};
    // The area's own storage, passed by address: null means that no pane exists yet, and the
    // callback writes the new pane into it.
    void* place = nullptr;
    AreaEventRecord event{};
    event.eventCode = 16;
    FormDialog::HostedAreaCallback(&place, name, 0, &event, &area);
    // The 100 is the area's width, right 120 minus left 20.
    EXPECT_EQ(dialog->calls, (std::vector<std::string>{"CreateAreaPane Area 16 100"}));
    ASSERT_NE(dialog->lastPane, nullptr);
    EXPECT_EQ(place, dialog->lastPane) << "the area keeps its pane";
    event.eventCode = 16;
    FormDialog::HostedAreaCallback(&place, name, 0, &event, &area);
    EXPECT_EQ(dialog->calls.size(), 1u) << "an area with a pane gets no second one";
    event.eventCode = 17;
    FormDialog::HostedAreaCallback(&place, name, 0, &event, &area);
    EXPECT_EQ(deleted, 1) << "the pane goes with event 17";
    EXPECT_EQ(place, nullptr);
    // With the storage empty again, event 16 makes a second pane, which the dialog still hosts
    // when it is deleted.
    event.eventCode = 16;
    FormDialog::HostedAreaCallback(&place, name, 0, &event, &area);
    TbxSetPort(saved);
    delete dialog;
    // One pane went with event 17 and one with the dialog. Had event 17 left the first in the
    // dialog's list, it would be deleted a second time here.
    EXPECT_EQ(deleted, 2) << "the dialog releases the panes it still hosts, each once";
}
