#include "engine/services/ConsoleResponder.h"

#include "platform/win32/DialogResponder.h"

#include <vector>

namespace {

class ConsoleResponder final : public win32::DialogResponder {
public:
    std::ostream* err = nullptr;
    bool holding = false;
    std::vector<std::string> held;
    std::string lastHeld;
    bool askedForFile = false;
    bool createsData = false;
    bool reportedError = false;

    void Say(const std::string& text) {
        if (holding) {
            held.push_back(text);
            lastHeld = text;
        } else if (err) {
            *err << "qzengine: " << text << "\n";
            err->flush();
        }
    }

    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // The message texts "mess0" to "mess3" (any case), in order.
        std::string message;
        for (char n = '0'; n <= '3'; ++n)
            for (const auto& [name, text] : dialog->texts) {
                if (name.size() != 5 || text.empty() || name[4] != n) continue;
                if ((name[0] | 0x20) != 'm' || (name[1] | 0x20) != 'e' || (name[2] | 0x20) != 's' ||
                    (name[3] | 0x20) != 's')
                    continue;
                if (!message.empty()) message += ' ';
                message += text;
            }
        // A message may span lines; the console gets one line per alert.
        for (char& c : message)
            if (c == '\r' || c == '\n') c = ' ';
        if (dialog->name == "attention" || dialog->name == "runAlert") {
            Say(message);
            return "bOK";
        }
        // The runtime error dialog and the general error dialogs.
        if (dialog->name == "s_mess" || dialog->name.rfind("ErrorRuntime", 0) == 0 ||
            dialog->name.rfind("ErrorAction", 0) == 0)
            reportedError = true;
        // A confirmation, a runtime error and any other dialog with a
        // message say it and are cancelled.
        if (!message.empty()) Say(message);
        return std::string();
    }
    // No one chooses a file: the dialog is cancelled.
    void RunFileDialog(win32::FileDialogSession*) override { NoteFileDialog(); }
    void NoteFileDialog() {
        if (holding) askedForFile = true;
    }
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

ConsoleResponder gConsole;

} // namespace

void InstallConsoleResponder(std::ostream* err) {
    gConsole.err = err;
    gConsole.holding = false;
    gConsole.held.clear();
    // What the open left stays readable after the responder is taken away.
    if (err) {
        gConsole.lastHeld.clear();
        gConsole.askedForFile = false;
        gConsole.reportedError = false;
    }
    win32::SetDialogResponder(err ? &gConsole : nullptr);
}

void HoldConsoleAlerts() {
    if (win32::GetDialogResponder() != &gConsole) return;
    gConsole.holding = true;
    gConsole.held.clear();
    gConsole.lastHeld.clear();
    gConsole.askedForFile = false;
}

void ReleaseConsoleAlerts(bool print) {
    if (!gConsole.holding) return;
    gConsole.holding = false;
    std::vector<std::string> texts;
    texts.swap(gConsole.held);
    if (print)
        for (const std::string& text : texts) gConsole.Say(text);
}

std::string LastHeldConsoleAlert() { return gConsole.lastHeld; }

bool ConsoleAskedForFile() { return gConsole.askedForFile; }

void NoteConsoleFileDialog() {
    if (win32::GetDialogResponder() == &gConsole) gConsole.NoteFileDialog();
}

void SayOnConsole(const std::string& text) {
    if (win32::GetDialogResponder() == &gConsole) gConsole.Say(text);
}

bool ConsoleReportedError() { return gConsole.reportedError; }

void SetConsoleCreatesData(bool create) { gConsole.createsData = create; }

bool ConsoleAnswersNewDataFile() {
    return win32::GetDialogResponder() == &gConsole && gConsole.createsData;
}
