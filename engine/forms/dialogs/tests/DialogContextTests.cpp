// Engine dialogs opened from real forms: the context, opening and placement,
// the modal loop with the responder, variables and objects by name, and the
// engine dialog class.
#include "engine/forms/dialogs/DialogScreen.h"
#include "engine/forms/dialogs/Dialogs.h"

#include "engine/services/Alerts.h"
#include "engine/services/EngineResources.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/services/InternationalTables.h"
#include "engine/lang/text/TextServices.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Arrays.h"
#include "engine/core/text/ValueLayout.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/util/text/TextComparison.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"
#include "tools/rescomp/ResourceFileIO.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

// The forms of these tests, in the resource compiler's form blocks.
const char* kForms = R"(form 7101 "Plain"
  page 1
    variable 10 10 30 200 name="vText" kind=0 size=12
    variable 40 10 60 200 name="vHidden" kind=1 size=12
    variable 70 10 90 200 name="vOff" kind=2 title="Off"
    variable 100 110 120 190 name="bGo" kind=2 title="Go"
    variable 100 10 120 90 name="bCancel" kind=2 title="Cancel"
  end page
end

form 7103 "Colored"
  page 1
    variable 10 10 40 200 name="vText" kind=0 size=12
    variable 100 10 120 90 name="bCancel" kind=2 option3=1 title="Cancel"
  end page
end

form 7104 "Paged"
  page 1
    variable 10 10 30 200 name="vText" kind=0 size=12
  end page
  page 2
    variable 10 10 30 200 name="vOther" kind=0 size=12
  end page
end

form 7102 "Limited"
  page 1
    variable 10 10 30 100 name="vText" kind=0
    variable 5 5 57 147 name="Limit2:abc" kind=1
    variable 5 5 200 400 name="Limit3:abc" kind=1
  end page
end
)";

// Turns a length-prefixed string into a std::string: byte 0 is the count and the characters follow
// it, so "\2ab" gives "ab". No terminator is looked for.
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// A responder that answers from a function and keeps every view it saw.
class Responder : public win32::DialogResponder {
public:
    // A test that leaves this unset gets an empty answer, which cancels the run. The fixture
    // builds a new Responder for each test, so an answer does not carry over to the next one.
    std::function<std::string(win32::EngineDialog*)> answer;
    // Holds one copy per ask, so its size is also the number of times the modal loop asked.
    std::vector<win32::EngineDialog> seen;
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // The copy is taken before the answer runs. A test can therefore compare what the dialog
        // offered with what the answer then wrote into the live view.
        seen.push_back(*dialog);
        return answer ? answer(dialog) : std::string();
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

// Gives each test two open resource files, one test process with process 1 current, and a
// responder in place of a user. SetUp's order matters: the form file has to be written before it
// can be opened, and a current process is needed because the dialog contexts swap that process's
// variable table.
class Dialogs : public ::testing::Test {
protected:
    // The process id in the file name keeps test programs that run at the same time from
    // overwriting each other's forms.
    std::filesystem::path path;
    // Zero stands for not opened. If an ASSERT leaves SetUp early, TearDown still runs and closes
    // just the files whose number is above 0.
    int16_t engineFile = 0, dialogFile = 0;
    Responder responder;

    void SetUp() override {
        ResourceSourceSet set;
        std::string error;
        ASSERT_TRUE(ParseResourceSource(kForms, "dialogs.txt", set, error)) << error;
        path = std::filesystem::temp_directory_path() / ("qz_dialog_forms_" + std::to_string(::getpid()) + ".RSR");
        ASSERT_TRUE(WriteResourceFile(path.string(), set.resources, error)) << error;
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(engineFile, 0);
        // The descriptions are loaded when none are present yet. The flip procedure set on both
        // files below is what converts their resources, so this comes before any form is read.
        if (!gUtil.byteSwap) {
            ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
        }
        dialogFile = TbxOpenResFile(path.c_str());
        ASSERT_GT(dialogFile, 0);
        TbxSetResFileFlipProc(dialogFile, FlipEngineFileResource);
        TbxSetResFileFlipProc(engineFile, FlipEngineFileResource);
        // Names compare with the engine's international tables.
        LoadInternationalTables();
        InitTextServices();
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
        // Marks the process as being in the engine's context before a dialog is opened.
        CurrentProcessRecord()->engineContext = 1;
        // Events left in the queue by an earlier test would otherwise be taken by this test's
        // first modal loop.
        EventQueueReset();
        // Registers the address of a fixture member, so it must be withdrawn before the fixture is
        // destroyed.
        win32::SetDialogResponder(&responder);
    }
    void TearDown() override {
        // Withdrawn first, so that nothing during the rest of the teardown can reach a responder
        // that is about to go away.
        win32::SetDialogResponder(nullptr);
        EventQueueReset();
        ClearTestProcesses();
        if (dialogFile > 0) TbxCloseResFile(dialogFile);
        if (engineFile > 0) TbxCloseResFile(engineFile);
        std::filesystem::remove(path);
        ResetUtilState();
        TbxResetInternationalSettings();
    }
    static Handle ObjectNamed(DialogContext* dialog, const char* name) {
        uint8_t p[64];
        CStringToPascal(name, p);
        return FindFormObjectByName(dialog->form.pageContainer, p);
    }
    // Looks the object up by the variable it shows, in the page container of the open form. The
    // answer is a handle, which callers dereference anew after calls that may move memory.
    static Handle VariableObject(DialogContext* dialog, const char* name) {
        uint8_t p[64];
        CStringToPascal(name, p);
        return FindVariableObjectByName(dialog->form.pageContainer, p);
    }
    // Opens a form with no context prepared beforehand, so OpenDialogForm makes one. The caller
    // closes it with CloseDialogForm, which also ends the context.
    static DialogContext* Open(const char* name, int16_t kind = 1) {
        return OpenDialogForm(name, nullptr, kind, 5, 0, nullptr, 0);
    }
};

// --- Context ---

TEST_F(Dialogs, EnteringTwiceNestsAndInsideEveryNameIsTheDialogs) {
    ProcessRecord* p = CurrentProcessRecord();
    // The table's handle and count are kept so that the end of the test can prove the process got
    // back the very same table, with nothing added to it.
    const Handle own = p->variableTable;
    const int16_t ownCount = p->variableCount;
    // Any nonzero value would do: entering must put 0 in its place and leaving must bring the 3
    // back.
    CompiledModeWord = 3;
    DialogContext* dialog = NewDialogContext();
    // The setter enters and leaves the context by itself. The variable therefore lands in the
    // dialog's table, and the process's own table is current again when the call returns.
    SetDialogNumber(dialog, "vOnlyHere", 7);
    EXPECT_EQ(p->variableTable, own) << "the accessor left the process's table in place";
    uint8_t name[32];
    CStringToPascal("vOnlyHere", name);
    TypedValue value{};
    FetchVariable(name, &value);
    EXPECT_EQ(value.type, kUndefinedValue) << "the process does not see the dialog's variable";

    DialogContextSave outer{}, inner{};
    EnterDialogContext(dialog, &outer);
    EXPECT_EQ(CompiledModeWord, 0);
    EXPECT_EQ(GetOuterCompiledMode(), 3);
    EXPECT_EQ(p->heldVariableTable, own) << "the outer table is the process's own";
    // Entering the dialog that is already current must not save anything, since the tables to
    // return to are already held in the outer save.
    EnterDialogContext(dialog, &inner);
    // This mark is what makes the matching leave do nothing. Without it the inner leave would
    // restore the process's table while the outer code still worked in the dialog.
    EXPECT_FALSE(inner.entered);
    FetchVariable(name, &value);
    EXPECT_EQ(value.type, kLongValue);
    // From here a variable is stored through the ordinary process calls, not the dialog accessors,
    // to show that plain code run inside the context also writes to the dialog's table.
    CStringToPascal("vMadeInside", name);
    int32_t five = 5;
    value = TypedValue{};
    // The type has to be set along with the payload, because it tells StoreVariable how to read
    // the four bytes copied in below.
    value.type = kLongValue;
    std::memcpy(value.payload, &five, 4);
    StoreVariable(name, &value);
    LeaveDialogContext(dialog, &inner);
    EXPECT_EQ(p->variableTable, dialog->variableTable) << "the inner leave did nothing";
    LeaveDialogContext(dialog, &outer);
    EXPECT_EQ(p->variableTable, own);
    EXPECT_EQ(p->variableCount, ownCount);
    EXPECT_EQ(CompiledModeWord, 3);
    EXPECT_EQ(GetDialogNumber(dialog, "vMadeInside"), 5) << "what was made inside stays the dialog's";
    // The mode word is global, so it is put back to 0 for the tests that follow.
    CompiledModeWord = 0;
    DisposeDialogContext(dialog);
    // The pointer is no longer valid here and is only handed to the liveness check, not
    // dereferenced.
    EXPECT_FALSE(IsLiveDialogContext(dialog));
}

// --- Opening ---

TEST_F(Dialogs, AMissingFormAnswersNoneAndCreatesNothing) {
    ProcessRecord* p = CurrentProcessRecord();
    const Handle own = p->variableTable;
    // The level, the front window and the process's table are noted first, because a failed open
    // has to undo or avoid each of these changes.
    const int16_t level = DialogLevel;
    const WindowPtr front = TbxFrontWindow();
    EXPECT_EQ(Open("No such form"), nullptr);
    EXPECT_EQ(p->variableTable, own);
    EXPECT_EQ(p->inDialog, 0);
    EXPECT_EQ(DialogLevel, level);
    EXPECT_EQ(TbxFrontWindow(), front);
}

// The rows give the arithmetic. A 200 by 100 dialog in an 800 by 600 client has left (800 - 200) /
// 2 = 300 and top (600 - 100 - 20) / 3 + 20 = 180, or 210 with a tool bar.
TEST_F(Dialogs, PlacementWithoutAPlaceCentresAcrossAndAThirdDown) {
    struct Case {
        Rect client;
        int16_t w, h;
        bool toolBar;
        int16_t left, top;
    } cases[] = {
        {{0, 0, 600, 800}, 200, 100, false, 300, (600 - 100 - 20) / 3 + 20},
        {{0, 0, 600, 800}, 200, 100, true, 300, (600 - 100 - 20) / 3 + 20 + 30},
        {{0, 0, 300, 400}, 100, 500, false, 150, (300 - 500 - 20) / 3 + 20}, // taller than the client
    };
    // The size is checked as well as the corner, since placing must move the rectangle without
    // trimming it, even when the dialog is taller than the client.
    for (const Case& c : cases) {
        Rect r{};
        PlaceDialogRect(c.w, c.h, c.client, c.toolBar, &r);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.right - r.left, c.w);
        EXPECT_EQ(r.bottom - r.top, c.h);
    }
    // For the tall dialog -220 / 3 truncates to -73, so its top is -53. The 20 is therefore added
    // to the result and is not a lower bound for it.
    EXPECT_LT((300 - 500 - 20) / 3 + 20, 20);

    // The second half checks that opening a real form goes through the same rule: the window must
    // have the size computed for its page container.
    DialogContext* dialog = Open("Plain");
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->form.window, nullptr);
    Rect client{}, global{};
    GetMainWindowBounds(&client, false);
    GetWindowRectGlobal(dialog->form.window, &global);
    int16_t w, h;
    GetDialogWindowSize(dialog->form.pageContainer, nullptr, &w, &h);
    Rect expected{};
    PlaceDialogRect(w, h, client, false, &expected);
    EXPECT_EQ(global.right - global.left, w);
    EXPECT_EQ(global.bottom - global.top, h);
    CloseDialogForm(dialog);
}

// Rectangles in the form source run top, left, bottom, right. "Limit2:abc" ends at bottom 57 and
// right 147, which makes a window of 150 by 60; "Limit3:abc" ends at 200 and 400 and gives 403 by
// 203.
TEST_F(Dialogs, ALimitNumberSizesTheWindowThreeBeyondItsObject) {
    DialogContext* dialog = NewDialogContext();
    // No window exists yet, so the limit number is only remembered in the context and is applied
    // when OpenDialogForm builds the form in that same context.
    ResizeDialogForm(dialog, 2, 0, 0, 1);
    EXPECT_EQ(dialog->limitNumber, 2) << "before opening only the request is kept";
    ASSERT_EQ(OpenDialogForm("Limited", nullptr, 1, 5, 0, dialog, 0), dialog);
    EXPECT_EQ(dialog->form.window->portRect.right - dialog->form.window->portRect.left, 147 + 3);
    EXPECT_EQ(dialog->form.window->portRect.bottom - dialog->form.window->portRect.top, 57 + 3);
    int16_t w, h;
    // Asking for another limit's size works on the open form and needs no resize: the window was
    // sized by limit 2, and this measures limit 3.
    GetDialogFormLimitSize(dialog, 3, &w, &h);
    EXPECT_EQ(w, 403);
    EXPECT_EQ(h, 203);
    CloseDialogForm(dialog);
}

TEST_F(Dialogs, PositionRecordsOfEightBytesOrMore) {
    // Four signed 16-bit values, high byte first, in the order top, left, bottom, right: 0x0028 is
    // 40, 0x0032 is 50, 0x012C is 300 and 0xFFFE is -2. The negative one checks that the sign
    // survives.
    const uint8_t bytes[8] = {0x00, 0x28, 0x00, 0x32, 0x01, 0x2C, 0xFF, 0xFE};
    Rect place{};
    EXPECT_FALSE(DecodeDialogPosition(bytes, 7, &place)) << "shorter than 8 bytes is no place";
    ASSERT_TRUE(DecodeDialogPosition(bytes, 8, &place));
    EXPECT_EQ(place.top, 40);
    EXPECT_EQ(place.left, 50);
    EXPECT_EQ(place.bottom, 300);
    EXPECT_EQ(place.right, -2);
    uint8_t back[8];
    EncodeDialogPosition(place, back);
    // Encoding what was decoded must give the same bytes, so a saved place does not change when it
    // is read and written again.
    EXPECT_EQ(std::memcmp(back, bytes, 8), 0);
}

TEST_F(Dialogs, AnEventForAnotherWindowIsRefusedWithoutEntering) {
    DialogContext* dialog = Open("Plain");
    ASSERT_NE(dialog, nullptr);
    Rect frame{40, 40, 140, 140};
    // A window that does not belong to the dialog, created invisible so that it takes no part
    // beyond lending its reference to the events.
    WindowPtr other = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\5Other"), false, 0,
                                   InFrontOfAll(), false, 0);
    const int16_t level = DialogLevel;
    // Update and activate events name their window in the message, which is how the dialog can
    // tell that they are meant for another one.
    for (int16_t kind : {int16_t(kUpdateEvent), int16_t(kActivateEvent)}) {
        ToolboxEvent event{};
        event.kind = kind;
        event.message = TbxWindowReference(other);
        // The 9 is a value the call would not give, so the check below proves that the flag is
        // written even when the event is refused.
        uint8_t ended = 9, name[32];
        EXPECT_EQ(HandleDialogEvent(dialog, &event, name, &ended), 0);
        EXPECT_EQ(ended, 0);
        // An unchanged level shows that the context was not left entered by the refusal.
        EXPECT_EQ(DialogLevel, level);
    }
    TbxDisposeWindow(other);
    CloseDialogForm(dialog);
}

// --- Runs and the responder ---

TEST_F(Dialogs, WithNoResponderADialogCancelsAtOnceAndLeavesNoWindow) {
    win32::SetDialogResponder(nullptr);
    DialogContext* dialog = Open("attention");
    ASSERT_NE(dialog, nullptr);
    // Kept for the comparison after closing, when the dialog's own field can no longer be read. It
    // is compared as a pointer and not followed.
    WindowPtr window = dialog->form.window;
    ASSERT_NE(window, nullptr);
    // Both outputs start with the opposite of the expected result, a five-character name and no
    // cancel, so a run that forgot to write them would fail.
    uint8_t name[32] = {5, 'x', 'x', 'x', 'x', 'x'}, cancelled = 0;
    EXPECT_EQ(RunDialogModal(dialog, name, &cancelled), 1);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(name[0], 0);
    CloseDialogForm(dialog);
    EXPECT_FALSE(IsLiveDialogContext(dialog));
    EXPECT_NE(TbxFrontWindow(), window);
}

TEST_F(Dialogs, TheResponderSeesVariablesWindowAndObjectsAndItsAnswerClicks) {
    DialogContext* dialog = Open("attention");
    ASSERT_NE(dialog, nullptr);
    SetDialogText(dialog, "mess0", reinterpret_cast<const uint8_t*>("\5Hello"));
    // The answer works on the live view: a text changed there is stored into the dialog's
    // variable, and the returned name acts as a click on that object.
    responder.answer = [](win32::EngineDialog* d) {
        d->texts["mess0"] = "Changed";
        return std::string("bOK");
    };
    uint8_t name[32] = {0}, cancelled = 1;
    RunDialogModal(dialog, name, &cancelled);
    ASSERT_EQ(responder.seen.size(), 1u);
    const win32::EngineDialog& seen = responder.seen[0];
    EXPECT_EQ(seen.name, "attention");
    EXPECT_EQ(seen.texts.at("mess0"), "Hello");
    // The view carries a window reference instead of a pointer; TbxWindowFromReference turns it
    // back where a test needs the window.
    EXPECT_EQ(seen.window, TbxWindowReference(dialog->form.window));
    bool hasOk = false;
    // The object must be listed and have a positive width, because a name with an empty rectangle
    // would be nothing to click on.
    for (const auto& [object, rect] : seen.objects) hasOk |= object == "bOK" && rect.right > rect.left;
    EXPECT_TRUE(hasOk);
    EXPECT_EQ(Text(name), "bOK");
    EXPECT_EQ(cancelled, 0);
    // Read back through the dialog's accessor after the run, so this checks the variable itself
    // and not the responder's copy.
    uint8_t text[256];
    GetDialogText(dialog, "mess0", text);
    EXPECT_EQ(Text(text), "Changed") << "what the responder typed is stored";

    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(dialog->form.window, dir + "/dialog-attention.png"));
    CloseDialogForm(dialog);
}

// An entered variable with colours of its own keeps them when a selection
// asked for by a method is applied: the text is redrawn in the object's
// colours, not in whatever the port held.
TEST_F(Dialogs, AnEnteredVariableKeepsItsColoursWhenItsSelectionChanges) {
    DialogContext* dialog = Open("Colored");
    ASSERT_NE(dialog, nullptr);
    auto* text = FormObjectAs<ActiveObjectRecord>(VariableObject(dialog, "vText"));
    // The colours are set on the record of the already open object, before the modal run enters
    // it, so the entry has to pick them up when it starts.
    text->foreColor = 0x000000C0;
    text->backColor = 0x00F0E060;
    SetDialogText(dialog, "vText", reinterpret_cast<const uint8_t*>("\2ab"));
    uint32_t before = 0, after = 0;
    Handle entered = 0;
    // The checks happen inside the answer because the entry exists only while the dialog runs. The
    // values are carried out through captured references and compared after the run.
    responder.answer = [&](win32::EngineDialog* d) {
        WindowPtr window = TbxWindowFromReference(d->window);
        FormState* form = &dialog->form;
        entered = form->entryObject;
        // A point of the entry's first line, right of its text.
        const Surface& surface = *TbxPortSurface(window);
        // The object spans 10 to 40 down and 10 to 200 across, so the point 150 across and 15 down
        // lies inside it, well right of the two letters. It shows background and no glyph.
        before = surface.At(150, 15);
        // The window is the user's: its entry is active (as drawn).
        if (form->entryText) TbxDerefAs<TERec>(form->entryText)->active = 1;
        // Asks for the first character to be selected. The request is only noted in the form; the
        // idle event dispatched below is what applies it and redraws the text.
        form->pendingSelectionStart = 0;
        form->pendingSelectionEnd = 1;
        ToolboxEvent idle{};
        idle.kind = kFormIdle;
        DispatchFormEvent(form, &idle);
        // The same point is read again: a redraw in the port's colours would have changed this
        // pixel.
        after = surface.At(150, 15);
        SaveDialogScreenshot(*d);
        return std::string("bCancel");
    };
    uint8_t name[32] = {0}, cancelled = 0;
    RunDialogModal(dialog, name, &cancelled);
    // Guards the pixel checks: they mean something only if the object being entered was the
    // coloured one.
    EXPECT_EQ(entered, VariableObject(dialog, "vText"));
    EXPECT_EQ(before, 0xF0E060u) << "the entry shows its own background";
    EXPECT_EQ(after, before) << "and keeps it when its selection is redrawn";
    CloseDialogForm(dialog);
}

// Four ways for an answer to name nothing clickable: an unknown object, no name, a hidden object
// and a disabled one. Each must end like a cancel, with the ending name emptied.
TEST_F(Dialogs, HiddenDisabledOrUnknownNamesCancel) {
    struct Case {
        const char* answer;
        std::function<void(DialogContext*)> prepare;
    } cases[] = {
        {"bNothing", [](DialogContext*) {}},
        {"", [](DialogContext*) {}},
        {"bGo", [](DialogContext* d) { SetDialogVariableObjectsVisible(d, "bGo", 0); }},
        {"bGo", [](DialogContext* d) {
             // Storing a number first makes sure the variable exists, since the enabled state is
             // kept in the variable's record.
             SetDialogNumber(d, "bGo", 0);
             SetDialogVariableEnabled(d, "bGo", 0);
         }},
    };
    for (const Case& c : cases) {
        // Each case opens a form of its own, so hiding the button in one cannot influence the
        // next.
        DialogContext* dialog = Open("Plain");
        ASSERT_NE(dialog, nullptr);
        c.prepare(dialog);
        std::string answer = c.answer;
        responder.answer = [answer](win32::EngineDialog*) { return answer; };
        uint8_t name[32] = {0}, cancelled = 0;
        EXPECT_EQ(RunDialogModal(dialog, name, &cancelled), 1) << c.answer;
        EXPECT_EQ(cancelled, 1) << c.answer;
        EXPECT_EQ(name[0], 0) << c.answer;
        CloseDialogForm(dialog);
    }
}

// What the user meets first: the alert and the runtime error, drawn with
// their texts and every object inside the window (saved as screenshots).
TEST_F(Dialogs, TheAlertAndTheRuntimeErrorShowTheirTextsWhole) {
    // One row per dialog: the form expected, the object whose text must be drawn, and the call
    // that brings the dialog up. The alert opens its own dialog; the runtime error is opened and
    // filled by hand.
    struct Case {
        const char* form;
        const char* text;
        std::function<void()> run;
    } cases[] = {
        {"attention", "mess0", [] { ShowAlert(reinterpret_cast<const uint8_t*>("\021The disk is full.")); }},
        {"ErrorRuntime", "Mess0", [] {
             DialogContext* dialog = Open("ErrorRuntime");
             ASSERT_NE(dialog, nullptr);
             // The length bytes here are octal escapes: \022 is 18 characters, \012 is 10, \032 is
             // 26 and \007 is 7. A changed text needs its prefix recounted.
             SetDialogText(dialog, "Mess0", reinterpret_cast<const uint8_t*>("\022A method failed in"));
             SetDialogText(dialog, "Mess1", reinterpret_cast<const uint8_t*>("\012M_Invoices"));
             SetDialogText(dialog, "Mess2", reinterpret_cast<const uint8_t*>("\032Division by zero : err# 20"));
             SetDialogText(dialog, "Mess3", reinterpret_cast<const uint8_t*>("\007$x:=1/0"));
             uint8_t ending[32] = {0}, cancelled = 0;
             RunDialogModal(dialog, ending, &cancelled);
             CloseDialogForm(dialog);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // The two flags start on opposite sides. The text must be found to count as drawn, while a
        // single object outside the window is enough to spoil the other.
        bool textDrawn = false, whole = true;
        responder.answer = [&](win32::EngineDialog* dialog) {
            EXPECT_EQ(dialog->name, c.form);
            EXPECT_TRUE(SaveDialogScreenshot(*dialog));
            WindowPtr window = TbxWindowFromReference(dialog->window);
            const Surface* pixels = window ? TbxPortSurface(window) : nullptr;
            // Leaving here keeps the text flag false, so a missing window or surface fails the
            // test instead of passing unnoticed.
            if (!pixels) return std::string();
            // Object rectangles come in screen coordinates, while pixels are counted from the
            // window's corner, so the window's origin is subtracted from each.
            const Point origin = WindowOriginOnScreen(window);
            for (const auto& [name, r] : dialog->objects) {
                const win32::RECT local{r.left - origin.h, r.top - origin.v, r.right - origin.h, r.bottom - origin.v};
                // Once false the flag stays false, whatever the later objects look like.
                whole = whole && local.left >= 0 && local.top >= 0 && local.right <= pixels->width &&
                        local.bottom <= pixels->height;
                if (name != c.text) continue;
                // A text is there when its box holds more than one colour.
                std::set<uint32_t> colours;
                // Two pixels are left out on each side so that a frame around the box is not
                // mistaken for text. A box with nothing drawn in it then yields a single colour.
                for (int32_t y = local.top + 2; y < local.bottom - 2; ++y)
                    for (int32_t x = local.left + 2; x < local.right - 2; ++x)
                        if (pixels->Contains(x, y)) colours.insert(pixels->Row(y)[x]);
                textDrawn = colours.size() > 1;
            }
            // An empty answer cancels, so each dialog closes after its one inspection.
            return std::string();
        };
        c.run();
        EXPECT_TRUE(textDrawn);
        EXPECT_TRUE(whole) << "an object reaches out of the window";
    }
}

TEST_F(Dialogs, SixtyFourAsksWithoutAnEndCancel) {
    DialogContext* dialog = Open("Plain");
    ASSERT_NE(dialog, nullptr);
    // The button names an end but does not finish the entry, so each run returns 0 and a caller
    // that loops would go on for ever without a limit.
    responder.answer = [](win32::EngineDialog*) { return std::string("bGo"); };
    uint8_t name[32] = {0}, cancelled = 0;
    // The 1000 only stops the test from hanging should the limit fail.
    int runs = 0;
    while (!RunDialogModal(dialog, name, &cancelled) && runs < 1000) ++runs;
    // Each ask gives one run that returns 0 and is counted. The run after the last permitted ask
    // returns 1 and is not counted, so both numbers equal the limit.
    EXPECT_EQ(runs, kDialogResponderAsks) << "each named end without end of entry returns to the caller";
    EXPECT_EQ(cancelled, 1);
    // The final, cancelling run did not ask again: the count of views stops at the limit.
    EXPECT_EQ(responder.seen.size(), size_t(kDialogResponderAsks));
    CloseDialogForm(dialog);
}

TEST_F(Dialogs, AResponderThatPostsEventsIsAskedAgainOnceTheyAreTaken) {
    DialogContext* dialog = Open("Plain");
    ASSERT_NE(dialog, nullptr);
    int asks = 0;
    responder.answer = [&](win32::EngineDialog* d) {
        if (++asks == 1) {
            // Tells the loop to work through the posted events and then ask again. Without it the
            // empty answer returned below would cancel the dialog.
            d->runOnEvents = true;
            ToolboxEvent key{};
            key.kind = kKeyDown;
            key.message = 'a';
            EventQueuePost(key);
            return std::string();
        }
        return std::string("bCancel");
    };
    uint8_t name[32] = {0}, cancelled = 0;
    RunDialogModal(dialog, name, &cancelled);
    // The first ask posted the key and the second gave the button, so two asks with an empty queue
    // prove that the event was taken in between.
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(EventQueueCount(), 0);
    EXPECT_EQ(Text(name), "bCancel");
    CloseDialogForm(dialog);
}

TEST_F(Dialogs, AResizedWindowEndsTheRunWithThreePlusSigns) {
    DialogContext* dialog = Open("Plain");
    ASSERT_NE(dialog, nullptr);
    WindowPtr window = dialog->form.window;
    // The window is captured by value because the answer runs inside RunDialogModal, where only
    // the view is passed in.
    responder.answer = [window](win32::EngineDialog* d) {
        d->runOnEvents = true;
        // The size is changed behind the dialog's back. The loop notices it while handling events,
        // which is why an event is posted as well.
        TbxSizeWindow(window, 333, 222, true);
        ToolboxEvent idle{};
        // A key release is enough here: it gives the loop something to take without typing into
        // the entry.
        idle.kind = kKeyUp;
        EventQueuePost(idle);
        return std::string();
    };
    uint8_t name[32] = {0}, cancelled = 0;
    RunDialogModal(dialog, name, &cancelled);
    // The reserved name "+++" is how the caller learns that the size changed and no object ended
    // the run.
    EXPECT_EQ(Text(name), "+++");
    CloseDialogForm(dialog);
}

// A page turned after the event that ran the callback is over (as a
// controller does from its action hook, once the run step has returned) still
// hands the callback an event that lives: the last one the dialog handled.
TEST_F(Dialogs, APageTurnAfterTheEventIsOverHandsTheCallbackALiveEvent) {
    DialogContext* dialog = Open("Paged");
    ASSERT_NE(dialog, nullptr);
    // Statics, because the callback's lambda captures nothing and can still reach them. They
    // outlive a run, so they are set to 0 before use.
    static int calls;
    static uint16_t modifiers;
    calls = 0, modifiers = 0;
    DialogEventCallback callback = [](void*, void* event, const uint8_t*, int16_t, int16_t) {
        ++calls;
        // The modifiers serve as the event's mark. With a null event they would stay 0, and the
        // last check would fail.
        if (event) modifiers = static_cast<const ToolboxEvent*>(event)->modifiers;
    };
    {
        // The event lives only in this inner block. Once it closes, a pointer to it would dangle,
        // so the dialog has to hand out storage that is still valid when the page turns.
        ToolboxEvent event{};
        event.kind = kFormIdle;
        event.modifiers = kOptionKey;
        uint8_t name[32] = {0}, ended = 0;
        HandleDialogEventWithParam(dialog, &event, name, &ended, callback);
    }
    // Cleared so that the calls counted next come from the page turn alone and not from the idle
    // event above.
    calls = 0, modifiers = 0;
    GotoDialogPage(dialog, 2);
    EXPECT_EQ(GetDialogCurrentPage(dialog), 2);
    EXPECT_GT(calls, 0);
    // The option key was set only on the event that is already gone, so finding it shows that its
    // contents were kept.
    EXPECT_EQ(modifiers, kOptionKey);
    CloseDialogForm(dialog);
}

// Works on a context without a form, because the request only sets fields: end of entry, the
// cancelled flag, a closing action of 1 for cancel or 2 for accept, and the name "+".
TEST_F(Dialogs, TheCallbacksEndRequestNamesPlus) {
    DialogContext* dialog = NewDialogContext();
    for (uint8_t cancelled : {uint8_t(1), uint8_t(0)}) {
        EndDialogRun(dialog, cancelled);
        EXPECT_EQ(dialog->form.endOfEntry, 1);
        EXPECT_EQ(dialog->form.cancelled, cancelled);
        EXPECT_EQ(dialog->form.closingAction, cancelled ? 1 : 2);
        EXPECT_EQ(Text(dialog->form.currentObjectName), "+");
    }
    DisposeDialogContext(dialog);
}

// --- Variables, one table ---

TEST_F(Dialogs, VariableAccessorsByType) {
    DialogContext* dialog = NewDialogContext();
    // Reading a real as a number drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2.
    // Rounding or flooring would fail one of the two checks.
    SetDialogReal(dialog, "r", 2.9);
    EXPECT_EQ(GetDialogNumber(dialog, "r"), 2);
    SetDialogReal(dialog, "r", -2.9);
    EXPECT_EQ(GetDialogNumber(dialog, "r"), -2);
    EXPECT_EQ(GetDialogNumber(dialog, "missing"), 0);

    TypedValue array{};
    array.type = kUndefinedValue;
    // The array starts without elements and the two texts are appended, so they become elements 1
    // and 2.
    ASSERT_TRUE(DeclareArray(&array, kTextType, 0, true, 0));
    // Longer than a length-prefixed string can hold: the 300 characters must come back cut to 255,
    // not with a length that wrapped round to 44.
    Handle longText = TbxNewHandle(300);
    std::memset(TbxDeref(longText), 'x', 300);
    AppendTextElementFromHandle(&array, longText);
    TbxDisposeHandle(longText);
    AppendTextElement(&array, reinterpret_cast<const uint8_t*>("\3two"));
    SetDialogValue(dialog, "list", &array, false);
    // A number stored into an array variable selects the current element and leaves the array in
    // place; reading a text then gives that element.
    SetDialogNumber(dialog, "list", 1);
    uint8_t text[256];
    GetDialogText(dialog, "list", text);
    EXPECT_EQ(text[0], 255);
    SetDialogNumber(dialog, "list", 2);
    EXPECT_EQ(GetDialogNumber(dialog, "list"), 2) << "the number moved the current element";
    GetDialogText(dialog, "list", text);
    EXPECT_EQ(Text(text), "two");
    TypedValue stored{};
    GetDialogValue(dialog, "list", &stored);
    EXPECT_EQ(stored.type, kTextArray) << "the array was not replaced";

    SetDialogText(dialog, "made", reinterpret_cast<const uint8_t*>("\3new"));
    GetDialogText(dialog, "made", text);
    EXPECT_EQ(Text(text), "new") << "a setter creates a missing variable";
    // A date is three 16-bit values in the order day, month, year, so the comparison covers 6
    // bytes.
    int16_t date[3] = {14, 12, 2026}, back[3];
    SetDialogDate(dialog, "vDate", date);
    GetDialogDate(dialog, "vDate", back);
    EXPECT_EQ(std::memcmp(date, back, 6), 0);
    SetDialogTime(dialog, "vTime", 3600);
    EXPECT_EQ(GetDialogTime(dialog, "vTime"), 3600);
    // Asking for a time from a date variable answers 0; the stored date is not reinterpreted.
    EXPECT_EQ(GetDialogTime(dialog, "vDate"), 0);
    // Two names that differ in their single letter must not compare as equal. If they did,
    // variables would be mixed up by the lookups above.
    uint8_t a[] = "\1d", b[] = "\1t";
    EXPECT_NE(CompareVariableNames(a, b), 0);
    CloseDialogForm(dialog);
}

TEST_F(Dialogs, EnablingWithTheStateItHasChangesNothingAndTheMarkIsBit14) {
    DialogContext* dialog = NewDialogContext();
    SetDialogNumber(dialog, "v", 1);
    // Reads the raw flag word and change mask of "v". The context has to be entered first, because
    // the lookup searches the current process's table, which is the dialog's own only between
    // enter and leave.
    auto flagsAndWord = [&](uint16_t* flags, int32_t* word) {
        DialogContextSave save;
        EnterDialogContext(dialog, &save);
        uint8_t name[32];
        CStringToPascal("v", name);
        Handle record = VariableRecordAt(CurrentProcessRecord()->variableTable, CurrentProcessRecord()->variableCount,
                                         FindVariableInProcessTable(name));
        // Copied out with memcpy since the fields are addressed by byte offset, and before
        // leaving, while the record is still the one found.
        std::memcpy(flags, TbxDeref(record) + kVariableFlags, 2);
        std::memcpy(word, TbxDeref(record) + kVariableChangeMask, 4);
        LeaveDialogContext(dialog, &save);
    };
    uint16_t flags, after;
    int32_t word, afterWord;
    flagsAndWord(&flags, &word);
    // The variable is already enabled, so nothing may be marked. A change noted here would look
    // like a real one to whatever reads the mask.
    SetDialogVariableEnabled(dialog, "v", 1);
    flagsAndWord(&after, &afterWord);
    EXPECT_EQ(after, flags);
    EXPECT_EQ(afterWord, word);
    SetDialogVariableEnabled(dialog, "v", 0);
    EXPECT_FALSE(IsDialogVariableEnabled(dialog, "v"));
    flagsAndWord(&after, &afterWord);
    // 0xC000 is bits 15 and 14 together: after a real change both must be set, and the mask of -1
    // has all of its 32 bits set.
    EXPECT_EQ(after & 0xC000, 0xC000);
    EXPECT_EQ(afterWord, -1);
    MarkDialogVariableChanged(dialog, "v");
    flagsAndWord(&after, &afterWord);
    // Compared with the flags read at the start, so marking may set its own bit but must not
    // disturb this one.
    EXPECT_EQ(after & kFixedTypeFlag, flags & kFixedTypeFlag) << "the fixed-type flag is left alone";
    DisposeDialogContext(dialog);
}

TEST_F(Dialogs, AStaleListReferenceIsRefused) {
    DialogContext* dialog = NewDialogContext();
    // The list is made by the test and owned by it. The dialog only holds its reference number in
    // a variable, which is why the list can disappear under it.
    auto* list = new HierList{};
    InitHierList(list, 0, 255);
    AppendHierListItem(list, reinterpret_cast<const uint8_t*>("\3one"), 7, 0, 42, nullptr, 0, 0, 0, &list->firstItem,
                       &list->lastItem);
    // Noted as a plain number; the variable keeps it unchanged after the list is gone, which is
    // the stale case tested below.
    const int32_t ref = list->refNumber;
    SetDialogNumber(dialog, "tList", ref);
    // Lines count from 1, so this selects the one item, number 7. The line count is raised to at
    // least 1 so that the selected line falls inside the list.
    list->selectedLine = 1;
    list->lineCount = std::max<int16_t>(list->lineCount, 1);
    int32_t reference = 0;
    int16_t number = 0;
    uint8_t text[81];
    EXPECT_TRUE(GetDialogListSelection(dialog, "tList", &reference, &number, text));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(Text(text), "one");
    DisposeHierList(list);
    delete list;
    // The variable still holds the old number, so the lookup has to find that no living list has
    // it. It then answers false and resets the number from 7 to 0.
    EXPECT_FALSE(GetDialogListSelection(dialog, "tList", &reference, &number, text));
    EXPECT_EQ(number, 0);
    DisposeDialogContext(dialog);
}

TEST_F(Dialogs, ObjectSettersByName) {
    DialogContext* dialog = Open("Plain");
    ASSERT_NE(dialog, nullptr);
    // Dereferences the handle anew at every call, because the setters between the checks may move
    // or resize the record.
    auto kind = [&](const char* name) { return reinterpret_cast<ActiveObjectRecord*>(TbxDeref(VariableObject(dialog, name)))->kind; };
    // The form source makes this an entry field. Turning entry off changes the object's kind, and
    // turning it on again must bring back the enterable kind.
    SetDialogObjectEnterable(dialog, "vText", 0);
    EXPECT_EQ(kind("vText"), kVariableKind);
    SetDialogObjectEnterable(dialog, "vText", 1);
    EXPECT_EQ(kind("vText"), kEnterableVariableKind);
    SetDialogObjectEnterable(dialog, "vHidden", 1);
    EXPECT_EQ(kind("vHidden"), kVariableKind) << "a kind-1 object without entry attributes stays";

    Handle go = VariableObject(dialog, "bGo");
    // A copy of the rectangle, not a reference, since the object itself is about to move.
    const Rect before = reinterpret_cast<FormObjectRecord*>(TbxDeref(go))->rect;
    // Hiding shifts the object 10000 to the left instead of removing it. The second call must see
    // that it is already hidden, or a single show would leave it 10000 short of its place.
    SetDialogVariableObjectsVisible(dialog, "bGo", 0);
    SetDialogVariableObjectsVisible(dialog, "bGo", 0);
    Rect hidden = reinterpret_cast<FormObjectRecord*>(TbxDeref(go))->rect;
    EXPECT_EQ(hidden.left, before.left - 10000) << "hiding twice moves once";
    SetDialogVariableObjectsVisible(dialog, "bGo", 1);
    EXPECT_EQ(reinterpret_cast<FormObjectRecord*>(TbxDeref(go))->rect.left, before.left);

    Rect r{};
    GetDialogVariableObjectRect(dialog, "bGo", &r);
    EXPECT_EQ(r.left, before.left);
    uint8_t none[] = "\7nothing";
    EXPECT_EQ(FindVariableObjectByName(dialog->form.pageContainer, none), 0u);
    // The rectangle still holds the button's values from above, so the 0 proves that an unknown
    // name clears the output.
    GetDialogVariableObjectRect(dialog, "nothing", &r);
    EXPECT_EQ(r.right, 0);
    CloseDialogForm(dialog);
}

// A form without a title of its own is titled with the application's name
// (the frame's title), never with the name the engine finds it by.
TEST_F(Dialogs, AnUntitledFormTakesTheApplicationsNameNotItsResourceName) {
    // The frame title is shared by the whole program. It is copied with its length byte, hence the
    // 1 added to the size, and put back at the end.
    uint8_t saved[256];
    std::memcpy(saved, FrameTitle(), size_t(FrameTitle()[0]) + 1);
    for (const char* application : {"Shop", ""}) {
        uint8_t title[64];
        CStringToPascal(application, title);
        SetFrameTitle(title);
        DialogContext* dialog = Open("Plain");
        ASSERT_NE(dialog, nullptr);
        uint8_t shown[256];
        TbxGetWTitle(dialog->form.window, shown);
        // "Plain" is the name the form is opened by. Seeing the application's name here shows that
        // the two are kept apart.
        EXPECT_EQ(Text(shown), application);
        CloseDialogForm(dialog);
    }
    SetFrameTitle(saved);
}

TEST_F(Dialogs, CloseFreesEveryVariable) {
    DialogContext* dialog = NewDialogContext();
    SetDialogText(dialog, "a", reinterpret_cast<const uint8_t*>("\1a"));
    // The handle holds the bare characters, so its size of 4 is the text's length and no length
    // byte is stored.
    Handle text = TbxNewHandle(4);
    std::memcpy(TbxDeref(text), "abcd", 4);
    SetDialogTextFromHandle(dialog, "b", text);
    ASSERT_EQ(dialog->variableCount, 2);
    // Passing the prepared context makes the form open in it, so values set beforehand are there
    // when its objects are first shown.
    ASSERT_NE(OpenDialogForm("Plain", nullptr, 1, 5, 0, dialog, 0), nullptr);
    uint8_t got[256];
    GetDialogText(dialog, "b", got);
    EXPECT_EQ(Text(got), "abcd") << "a prepared context keeps its variables";
    CloseDialogForm(dialog);
    EXPECT_FALSE(IsLiveDialogContext(dialog));
}

// --- The engine dialog class ---

class Probe : public EngineDialog {
public:
    using EngineDialog::EngineDialog;
    // Nonzero on purpose: it lets a run that answers 0 show that cancelling overrides this value.
    int32_t answer = 5;
    int ended = 0;
    int endObjects = 0;
    // Makes the next end of entry be refused once; it clears itself, so the following one is let
    // through and the loop can finish.
    bool keepGoingOnce = false;
    void DialogEnded(uint8_t) override { ++ended; }
    int32_t HandleEndObject(int16_t, const uint8_t*, uint8_t, uint8_t* endOfEntry) override {
        ++endObjects;
        // The flag is both input and output: the loop looks at it after this call, and setting it
        // to 0 keeps the dialog running.
        if (keepGoingOnce && *endOfEntry) {
            keepGoingOnce = false;
            *endOfEntry = 0;
        }
        return answer;
    }
};

TEST_F(Dialogs, EngineDialogRunModal) {
    // OpenAndRun must give up before the loop starts, so neither a run nor an ask may happen.
    Probe missing("No such form");
    EXPECT_EQ(missing.OpenAndRun(), 0);
    EXPECT_EQ(responder.seen.size(), 0u) << "no wait for a form that was not found";

    Probe cancelled("Plain");
    responder.answer = [](win32::EngineDialog*) { return std::string(); };
    EXPECT_EQ(cancelled.OpenAndRun(), 0) << "a cancelled run answers 0 whatever HandleEndObject said";
    // The default answer has no effect on this hook: a cancelled run still counts as ended,
    // exactly once.
    EXPECT_EQ(cancelled.ended, 1);

    Probe again("Plain");
    again.keepGoingOnce = true;
    EXPECT_EQ(again.OpenAndRun(), 0);
    // The first cancel calls DialogEnded and is then refused by HandleEndObject. The responder is
    // asked again, cancels again, and the hook runs a second time.
    EXPECT_EQ(again.ended, 2) << "cleared end of entry keeps the loop after DialogEnded ran once";
}

TEST_F(Dialogs, IsEventObjectIsCaseSensitive) {
    Probe probe("Plain");
    // The remaining bytes are zero, and only the 3 counted by the length byte belong to the name.
    // "bOK2" therefore has to fail on its length and not just on its contents.
    uint8_t name[32] = {3, 'b', 'O', 'K'};
    probe.currentEndingName = name;
    EXPECT_TRUE(probe.IsEventObject("bOK"));
    EXPECT_FALSE(probe.IsEventObject("bok"));
    EXPECT_FALSE(probe.IsEventObject("bOK2"));
    // No ending name is a valid state, as before any object has ended, and must match nothing.
    probe.currentEndingName = nullptr;
    EXPECT_FALSE(probe.IsEventObject("bOK"));
}

TEST_F(Dialogs, MatchKeyOrObject) {
    Probe probe("Plain");
    ToolboxEvent key{};
    key.kind = kKeyDown;
    // Each row gives an event code, the object it happened on and the key, then the expected
    // result. Characters 127 and 8 are delete and backspace, and they count only on the target
    // object; code 13 counts only on the list.
    struct Case {
        int16_t code;
        const char* object;
        uint32_t character;
        bool matched;
        int32_t value;
        uint8_t flag;
    } cases[] = {
        {4, "target", 127, true, -2, 1},  {17, "target", 8, true, -2, 1}, {4, "target", 'a', false, 0, 0},
        {4, "list", 127, false, 0, 0},    {13, "list", 0, true, -1, 0},   {13, "target", 0, false, 0, 0},
        {16, "target", 0, false, 0, 0}, // a drop from nowhere in this dialog
    };
    for (const Case& c : cases) {
        key.message = c.character;
        uint8_t object[32];
        CStringToPascal(c.object, object);
        int32_t value = 0;
        // The 9 shows that the flag is written in every row, including those that match nothing.
        uint8_t flag = 9;
        EXPECT_EQ(probe.MatchKeyOrObject(&key, object, c.code, "list", "target", &value, &flag), c.matched)
            << c.code << " " << c.object;
        // The value is compared only after a match; without one, the answer and the flag are what
        // the test relies on.
        if (c.matched) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(flag, c.flag);
    }
}

TEST_F(Dialogs, AModelessDialogDeletesItsWrapperWhenItsFormEnds) {
    // Static because a class defined inside a function cannot use the function's ordinary locals,
    // and because the count must be readable after the object is gone.
    static int destroyed = 0;
    struct Modeless : Probe {
        using Probe::Probe;
        ~Modeless() override { ++destroyed; }
    };
    destroyed = 0;
    // Allocated with new because the dialog deletes the wrapper itself when the form ends. A local
    // object would be destroyed twice.
    auto* probe = new Modeless("Plain");
    ASSERT_TRUE(probe->OpenModeless("Plain"));
    // Fetched now, since the wrapper cannot be asked for its context once it has deleted itself.
    DialogContext* dialog = probe->context;
    ToolboxEvent idle{};
    // An event that does not end the form must leave the wrapper alive.
    EngineDialog::HandleEvent(dialog, &idle);
    EXPECT_EQ(destroyed, 0);
    // Stands in for an object that ends the entry. The next event handled sees the flag, closes
    // the form and deletes the wrapper.
    dialog->form.endOfEntry = 1;
    EngineDialog::HandleEvent(dialog, &idle);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(IsLiveDialogContext(dialog));
}

// --- The text style ---

TEST_F(Dialogs, TheTextStyleNeedsItsThreeSettings) {
    // A 34-byte head followed by three settings of 68 bytes each, 238 bytes in all. The settings
    // start at 34, 102 and 170.
    std::vector<uint8_t> data(34 + 3 * 68, 0);
    // Fills one setting: the font name with its length byte at the start, the size at offset 66
    // and the style at offset 67.
    auto setting = [&](int i, const char* font, uint8_t size, uint8_t style) {
        uint8_t* s = data.data() + 34 + i * 68;
        s[0] = uint8_t(std::strlen(font));
        std::memcpy(s + 1, font, s[0]);
        s[66] = size;
        s[67] = style;
    };
    setting(0, "Geneva", 9, 0);
    setting(1, "Arial", 12, 1);
    setting(2, "Arial", 14, 2);
    DialogTextStyle match{}, replacement{};
    // One byte short, at 237, the third setting is incomplete and the whole record is refused,
    // even though this call would not use that setting.
    EXPECT_FALSE(ReadDialogTextStyle(data.data(), int32_t(data.size()) - 1, false, &match, &replacement));
    ASSERT_TRUE(ReadDialogTextStyle(data.data(), int32_t(data.size()), false, &match, &replacement));
    // The first setting is the style to look for. The flag picks its replacement: the second
    // setting when false (size 12, style 1), the third when true (size 14).
    EXPECT_EQ(match.size, 9);
    EXPECT_EQ(replacement.size, 12);
    EXPECT_EQ(replacement.style, 1);
    ASSERT_TRUE(ReadDialogTextStyle(data.data(), int32_t(data.size()), true, &match, &replacement));
    EXPECT_EQ(replacement.size, 14);
}

} // namespace
