/*
 * Answers the engine's dialogs without a person, turning their messages into lines on an error
 * stream. One shared responder is put in place by installing it with a stream. From then on a
 * dialog's text goes through Say, which prints it at once or, between a hold and a release, queues
 * it.
 */
#include "engine/app/ConsoleResponder.h"

#include "platform/win32/DialogResponder.h"

#include <vector>

namespace {

class ConsoleResponder final : public win32::DialogResponder {
public:
    std::ostream* err = nullptr;
    bool holding = false;
    std::vector<std::string> held;
    std::string lastHeld;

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
        auto text = dialog->texts.find("mess0");
        std::string message = text == dialog->texts.end() ? std::string() : text->second;
        // A message may span lines; the console gets one line per alert.
        for (char& c : message)
            if (c == '\r' || c == '\n') c = ' ';
        if (dialog->name == "attention") {
            Say(message);
            return "bOK";
        }
        // A confirmation, a runtime error and any other dialog with a
        // message say it and are cancelled.
        if (!message.empty()) Say(message);
        return std::string();
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

ConsoleResponder gConsole;

} // namespace

void InstallConsoleResponder(std::ostream* err) {
    gConsole.err = err;
    gConsole.holding = false;
    gConsole.held.clear();
    gConsole.lastHeld.clear();
    win32::SetDialogResponder(err ? &gConsole : nullptr);
}

// Does nothing when another responder, such as one that shows windows to a person, is in place. A
// second hold discards what the first had queued.
void HoldConsoleAlerts() {
    if (win32::GetDialogResponder() != &gConsole) return;
    gConsole.holding = true;
    gConsole.held.clear();
    gConsole.lastHeld.clear();
}

// holding is cleared before the texts are printed, or Say would queue them again. lastHeld is left
// alone, so the last text can still be read after a release, until the next hold or install.
void ReleaseConsoleAlerts(bool print) {
    if (!gConsole.holding) return;
    gConsole.holding = false;
    std::vector<std::string> texts;
    texts.swap(gConsole.held);
    if (print)
        for (const std::string& text : texts) gConsole.Say(text);
}

std::string LastHeldConsoleAlert() { return gConsole.lastHeld; }
