// The alert, confirmation and request dialogs typed as method lines: which
// form the user is shown with what message, the answer the user typed, OK
// by the button that ended them.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/commands/RequestDialog.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

#include <filesystem>
#include <string>

namespace {

class DialogCommands : public CommandHarness {
protected:
    void SetUp() override {
        // The engine's file lies under the structure's, as when the program
        // runs, so the dialogs' forms load from it; the harness takes it over
        // at the first line and closes it.
        engineFile_ = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(engineFile_, 0);
        TbxSetResFileFlipProc(engineFile_, FlipEngineFileResource);
        CommandHarness::SetUp();
        // The lines run on the test's stack with the process's state
        // current, as the dialog tests run their dialogs: the responder's
        // clicks are then taken from the event queue by the dialog itself.
        // A switched process gets its events through the scheduler, which
        // hands a click only to the process registered as the window's
        // owner and may queue it behind other events of that process.
        onMainStack = true;
        // A dialog's loop sleeps a few ticks between its events.
        ClockUseReal();
        ownDescriptions_ = !gUtil.byteSwap && LoadByteSwapDescriptions("") == noErr;
        LoadInternationalTables();
    }
    void TearDown() override {
        InProcess([] { CurrentProcessRecord()->abort = 0; });
        CommandHarness::TearDown();
        // The harness closes the engine's file only when a line was run
        // (it is the same file then); a test that ran none closes it here.
        if (engineFile_ > 0) TbxCloseResFile(engineFile_);
        if (ownDescriptions_) DisposeByteSwapDescriptions();
    }
    std::string Text(const std::string& name) { return testvalues::TextOf(Variable(name)); }
    bool ownDescriptions_ = false;
    int16_t engineFile_ = 0;
};

// OK follows the button that ended the confirmation; no answer cancels.
TEST_F(DialogCommands, ConfirmationSetsOkByTheButton) {
    struct Case {
        const char* answer;
        int ok;
    } cases[] = {{"bOK", 1}, {"bCancel", 0}, {"", 0}};
    for (const Case& c : cases) {
        ScriptedResponder user;
        user.answers = {c.answer};
        RunText("AskConfirmation(\"Delete the order?\")");
        EXPECT_EQ(lastError, 0);
        EXPECT_EQ(Ok(), c.ok) << c.answer;
        ASSERT_EQ(user.shown.size(), 1u);
        EXPECT_EQ(user.shown[0].name, "doconfirm");
        EXPECT_EQ(user.shown[0].texts["mess0"], "Delete the order?");
    }
}

// The alert shows its message once and answers nothing.
TEST_F(DialogCommands, AlertShowsTheMessage) {
    ScriptedResponder user;
    user.answers = {"bOK"};
    RunText("ShowAlertMessage(\"Saved \"+ToText(3)+\" records\";\"Fine\")");
    EXPECT_EQ(lastError, 0);
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].name, "runAlert");
    EXPECT_EQ(user.shown[0].texts["mess0"], "Saved 3 records");
}

// The typed answer comes back cut to 80 characters with OK 1; cancelled, the
// answer is empty and OK 0 even with a proposed answer, which the user saw.
TEST_F(DialogCommands, RequestGivesTheTypedAnswer) {
    {
        ScriptedResponder user;
        user.answers = {"bOK"};
        std::string proposed;
        user.edit = [&](win32::EngineDialog* dialog) {
            proposed = dialog->texts["Ent0"];
            dialog->texts["Ent0"] = std::string(100, 'q');
        };
        RunText("vAnswer:=AskForText(\"Your name?\";\"Ann\";\"Take\";\"Drop\")");
        EXPECT_EQ(lastError, 0);
        EXPECT_EQ(Text("vAnswer"), std::string(80, 'q'));
        EXPECT_EQ(Ok(), 1);
        ASSERT_EQ(user.shown.size(), 1u);
        EXPECT_EQ(user.shown[0].name, "Ask2");
        EXPECT_EQ(user.shown[0].texts["mess0"], "Your name?");
        EXPECT_EQ(proposed, "Ann");
    }
    {
        ScriptedResponder user;
        user.answers = {"bCancel"};
        RunText("vAnswer:=AskForText(\"Your name?\";\"Ann\")");
        EXPECT_EQ(Text("vAnswer"), "");
        EXPECT_EQ(Ok(), 0);
    }
}

// Titles given or not, the buttons keep their roles: the first accepts, the
// second cancels. A title wider than its button widens the button leftwards;
// without titles the dialog keeps its own.
TEST_F(DialogCommands, ButtonTitlesAreTheCallersOrTheDialogsOwn) {
    ScriptedResponder user;
    user.answers = {"bOK", "bCancel"};
    RunText("AskConfirmation(\"Print the invoices?\";\"Print every invoice of the month now\";\"Later\")");
    EXPECT_EQ(Ok(), 1);
    RunText("AskConfirmation(\"Print the invoices?\")");
    EXPECT_EQ(Ok(), 0);
    ASSERT_EQ(user.shown.size(), 2u);
    const auto rectOf = [](const win32::EngineDialog& dialog, const std::string& name) {
        for (const auto& [object, rect] : dialog.objects)
            if (object == name) return rect;
        return win32::RECT{};
    };
    const win32::RECT titled = rectOf(user.shown[0], "bOK"), own = rectOf(user.shown[1], "bOK");
    ASSERT_GT(own.right, own.left);
    EXPECT_GT(titled.right - titled.left, own.right - own.left);
    EXPECT_EQ(titled.right, own.right) << "the button grows to the left";
    EXPECT_LT(rectOf(user.shown[0], "bCancel").right, rectOf(user.shown[1], "bCancel").right)
        << "the second button moves left by as much";
}

// A run that ends without an ending object (a click in the entry area) runs
// again; a stop request made meanwhile ends the request after that run, as
// cancelled.
TEST_F(DialogCommands, AStopRequestEndsTheDialogAfterItsRun) {
    struct Case {
        bool stop;
        size_t shown;
        int ok;
        const char* answer;
    } cases[] = {{false, 2, 1, "Bea"}, {true, 1, 0, ""}};
    for (const Case& c : cases) {
        ScriptedResponder user;
        user.answers = {"Ent0", "bOK"};
        user.edit = [&](win32::EngineDialog* dialog) {
            dialog->texts["Ent0"] = "Bea";
            if (c.stop) CurrentProcessRecord()->abort = 1;
        };
        RunText("vAnswer:=AskForText(\"Your name?\";\"Ann\")");
        InProcess([] { CurrentProcessRecord()->abort = 0; });
        EXPECT_EQ(user.shown.size(), c.shown) << c.stop;
        EXPECT_EQ(Ok(), c.ok) << c.stop;
        EXPECT_EQ(Text("vAnswer"), c.answer) << c.stop;
    }
}

// Stopped, the request itself gives back whatever the entry holds (callers
// other than the command read it).
TEST_F(DialogCommands, AStoppedRequestKeepsTheTypedText) {
    ScriptedResponder user;
    user.answers = {"Ent0"};
    user.edit = [](win32::EngineDialog* dialog) {
        dialog->texts["Ent0"] = "half typed";
        CurrentProcessRecord()->abort = 1;
    };
    bool accepted = true;
    uint8_t answer[256] = {3, 'A', 'n', 'n'};
    InProcess([&] {
        accepted = RunRequestDialog(reinterpret_cast<const uint8_t*>("\4Why?"), answer,
                                    reinterpret_cast<const uint8_t*>("\0"), reinterpret_cast<const uint8_t*>("\0"));
        CurrentProcessRecord()->abort = 0;
    });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer + 1), answer[0]), "half typed");
    EXPECT_EQ(user.shown.size(), 1u);
}

// Over a document window the dialogs open as standard dialog windows; over
// a dialog-layer window or above, as plain modal windows.
TEST_F(DialogCommands, TheWindowTypeFollowsTheFrontWindowsLayer) {
    struct Case {
        int32_t frontLayer;
        int16_t procID;
    } cases[] = {{kDocumentLayer, 5}, {kDialogLayer, 1}, {kEventCaptureLayer, 1}};
    for (const Case& c : cases) {
        const Rect bounds{60, 60, 200, 300};
        WindowPtr front = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\0"), true, 0,
                                       reinterpret_cast<WindowPtr>(-1), false, 0);
        ASSERT_NE(front, nullptr);
        RegisterWindow(front, 1, c.frontLayer);
        ScriptedResponder user;
        user.answers = {"bOK"};
        int16_t procID = -1;
        user.edit = [&](win32::EngineDialog* dialog) {
            if (WindowPtr window = TbxWindowFromReference(dialog->window)) procID = AsWindowRecord(window)->procID;
        };
        RunText("AskConfirmation(\"Go on?\")");
        EXPECT_EQ(procID, c.procID) << c.frontLayer;
        EXPECT_EQ(Ok(), 1) << c.frontLayer;
        UnregisterWindow(front);
        TbxDisposeWindow(front);
    }
}

// The three dialogs as the user sees them, with their texts and the
// callers' button titles, saved under the build folder.
TEST_F(DialogCommands, Screenshots) {
    const char* lines[] = {
        "ShowAlertMessage(\"The invoices of March are printed.\";\"Fine\")",
        "AskConfirmation(\"Delete the 12 selected orders?\";\"Delete\";\"Keep them\")",
        "vAnswer:=AskForText(\"Name of the new customer:\";\"Ann Smith\";\"Create\";\"Drop\")",
    };
    for (const char* line : lines) {
        ScriptedResponder user;
        user.answers = {"bOK"};
        user.edit = [](win32::EngineDialog* dialog) {
            std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
            WindowPtr window = TbxWindowFromReference(dialog->window);
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/dialog-command-" + dialog->name + ".png"));
        };
        RunText(line);
        EXPECT_EQ(lastError, 0) << line;
        ASSERT_EQ(user.shown.size(), 1u) << line;
    }
}

} // namespace
