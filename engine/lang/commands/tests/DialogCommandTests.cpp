// The alert, confirmation and request dialogs typed as method lines: which
// form the user is shown with what message, the answer the user typed, OK
// by the button that ended them.
#include "engine/lang/commands/tests/CommandHarness.h"

#include "engine/app/InternationalTables.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/win32/DialogResponder.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Answers each engine dialog with the next scripted object after letting a
// hook act on it as a user would; keeps what each dialog showed.
class ScriptedResponder final : public win32::DialogResponder {
public:
    ScriptedResponder() { win32::SetDialogResponder(this); }
    ~ScriptedResponder() override { win32::SetDialogResponder(nullptr); }
    std::deque<std::string> answers;
    std::function<void(win32::EngineDialog*)> edit;
    std::vector<win32::EngineDialog> shown;
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        if (edit) edit(dialog);
        shown.push_back(*dialog);
        if (answers.empty()) return std::string();
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

class DialogCommands : public CommandHarness {
protected:
    void SetUp() override {
        CommandHarness::SetUp();
        ownDescriptions_ = !gUtil.byteSwap && LoadByteSwapDescriptions("") == noErr;
        LoadInternationalTables();
    }
    void TearDown() override {
        InProcess([] { CurrentProcessRecord()->abort = 0; });
        CommandHarness::TearDown();
        if (ownDescriptions_) DisposeByteSwapDescriptions();
    }
    std::string Text(const std::string& name) { return testvalues::TextOf(Variable(name)); }
    bool ownDescriptions_ = false;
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

} // namespace
