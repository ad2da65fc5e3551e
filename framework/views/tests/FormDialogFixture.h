// The form dialog tests' fixture: the host bridge over the engine double
// with its dialogs installed, a toolbox window the engine hands out as the
// form's window, and a controller that records its hooks.
#pragma once

#include "../../foundation/tests/EngineDouble.h"
#include "framework/foundation/StringObject.h"
#include "framework/views/FormDialog.h"

#include <functional>
#include <string>
#include <vector>

// Turns a string object into a plain string for the call log and for the onAction callback, so
// tests can compare names with literals.
std::string Text(StringObject* string);

// Each hook adds a line to calls, so a test can compare the whole sequence of hooks and their
// arguments at once. The overrides do not call FormDialog's own versions; the answers come from
// prepare, acceptAnswers or a fixed true, and onAction lets a test act from inside an object's
// action.
class RecordingDialog : public FormDialog {
public:
    explicit RecordingDialog(const char* form = "Dialog") : FormDialog(nullptr, form) {}

    // The call is logged before the answer is given, so a refused preparation, with prepare set to
    // false, still shows up in calls.
    bool PrepareDialog() override {
        calls.push_back("PrepareDialog");
        return prepare;
    }
    bool DialogOpened() override {
        calls.push_back("DialogOpened");
        return true;
    }
    void DialogClosing() override { calls.push_back("DialogClosing"); }
    bool DialogCancelled() override {
        calls.push_back("DialogCancelled");
        return true;
    }
    // Answers are used up front to back, and true is given once they run out. With false then true
    // the first accept is refused, and the second and later ones pass.
    bool CanAccept(StringObject* name, int16_t page) override {
        calls.push_back("CanAccept " + Text(name) + " " + std::to_string(page));
        return acceptAnswers.empty() ? true : Next(acceptAnswers);
    }
    // Always allows the cancel. The page is not logged, unlike in CanAccept, so expected lines
    // hold just the name.
    bool CanCancel(StringObject* name, int16_t) override {
        calls.push_back("CanCancel " + Text(name));
        return true;
    }
    // The action is logged before the callback runs, so hooks that the callback sets off appear
    // after it in calls. The test on onAction is needed because calling an empty std::function
    // throws.
    void ObjectAction(StringObject* name, int16_t page) override {
        calls.push_back("ObjectAction " + Text(name) + " " + std::to_string(page));
        if (onAction) onAction(this, Text(name));
    }
    void HandleEvent27(int16_t) override { calls.push_back("HandleEvent27"); }
    void HandleEvent29(int16_t) override { calls.push_back("HandleEvent29"); }
    void HandleEvent14(StringObject* name, int16_t) override { calls.push_back("HandleEvent14 " + Text(name)); }
    void HandleEvent15(StringObject* name, int16_t) override { calls.push_back("HandleEvent15 " + Text(name)); }
    void HandleMenuItem1() override { calls.push_back("HandleMenuItem1"); }
    void HandleMenuItem3() override { calls.push_back("HandleMenuItem3"); }
    void HandleMenuItem4() override { calls.push_back("HandleMenuItem4"); }
    void HandleMenuItem5() override { calls.push_back("HandleMenuItem5"); }
    void HandleMenuItem6() override { calls.push_back("HandleMenuItem6"); }
    void HandleMenuItem7() override { calls.push_back("HandleMenuItem7"); }
    void HandleMenuChoice(int32_t menu, int32_t item) override {
        calls.push_back("HandleMenuChoice " + std::to_string(menu) + " " + std::to_string(item));
    }
    void HandleKeyEvent17(StringObject*, int16_t, KeyBinding*) override { calls.push_back("HandleKeyEvent17"); }
    void HandleKeyEvent28(StringObject*, int16_t, KeyBinding*) override { calls.push_back("HandleKeyEvent28"); }
    // The three modifier keys are written as digits without spaces, in the order control, command,
    // option. A click at 3, 4 with only command down ends in "3 4 010".
    void HandleClickEvent4(StringObject* name, int16_t, int32_t h, int32_t v, bool control, bool command,
                           bool option) override {
        calls.push_back("HandleClickEvent4 " + Text(name) + " " + std::to_string(h) + " " + std::to_string(v) +
                        " " + std::to_string(control) + std::to_string(command) + std::to_string(option));
    }
    void HandleClickEvent25(StringObject*, int16_t, int32_t, int32_t, bool, bool, bool) override {
        calls.push_back("HandleClickEvent25");
    }
    void HandleClickEvent13(StringObject* name, int16_t, int32_t h, int32_t v) override {
        calls.push_back("HandleClickEvent13 " + Text(name) + " " + std::to_string(h) + " " + std::to_string(v));
    }
    void HandleEvent10() override { calls.push_back("HandleEvent10"); }
    void HandleEvent11() override { calls.push_back("HandleEvent11"); }
    void HandleEvent12() override { calls.push_back("HandleEvent12"); }
    void HandleDragEvent21(StringObject*, int16_t, int32_t, int32_t, int32_t, int32_t, int16_t, StringObject*,
                           int32_t) override {
        calls.push_back("HandleDragEvent21");
    }
    // All nine arguments are logged in the order of the parameters, with single spaces between
    // them. Two names are among them, so a name with a space in it makes the line harder to split.
    void HandleDropEvent16(StringObject* target, int16_t page, int32_t h, int32_t v, int32_t word280,
                           int32_t source, int16_t sourcePage, StringObject* sourceName, int32_t word304) override {
        calls.push_back("HandleDropEvent16 " + Text(target) + " " + std::to_string(page) + " " +
                        std::to_string(h) + " " + std::to_string(v) + " " + std::to_string(word280) + " " +
                        std::to_string(source) + " " + std::to_string(sourcePage) + " " + Text(sourceName) +
                        " " + std::to_string(word304));
    }

    // Makes the inherited inChange readable from outside. It gives the value at the moment of the
    // call, so it has to be asked from within onAction to tell anything about a running action.
    bool inChangeDuringAction() const { return inChange; }

    // Nothing here empties the log. A test that checks several phases has to clear it in between
    // or expect the whole history.
    std::vector<std::string> calls;
    bool prepare = true;
    // CanAccept removes the answers as it uses them, so what is left afterwards tells how many
    // were never asked for.
    std::vector<bool> acceptAnswers;
    // Gets the dialog itself and the object's name, and may be left empty.
    std::function<void(RecordingDialog*, const std::string&)> onAction;

private:
    // Must not be called with an empty list, which CanAccept makes sure of. The answer is held in
    // a real bool before the erase: front of a vector of bool gives a reference to a bit, and that
    // bit changes when the rest moves up.
    static bool Next(std::vector<bool>& answers) {
        bool answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

class FormDialogTest : public BridgeTest {
protected:
    // The test framework calls this before each test and TearDown after it, on a new fixture
    // object, so no window carries over from one test to the next.
    void SetUp() override;
    void TearDown() override;
    // The window the engine gives the next dialogs it opens.
    GrafPort* window = nullptr;
    // Hands the test's window to the context made last.
    void GiveWindow();
    // Opens a dialog modelessly (the engine's window is the test's).
    void OpenModeless(FormDialog* dialog);
};

// An event of the form's object for a scripted run step.
DialogObjectEvent Event(const std::string& object, int32_t code, uint32_t message = 0, int16_t h = 0,
                        int16_t v = 0, uint16_t modifiers = 0);
// A scripted run step: its events, then its ending object.
DialogStep Step(std::vector<DialogObjectEvent> events, const std::string& endName, bool ended, bool accepted);

// A string object of the text (Macintosh characters).
struct TestString {
    explicit TestString(const std::string& text);
    ~TestString();
    // Lets a TestString stand wherever a StringObject pointer is expected. It hands out the held
    // pointer itself, not a new string.
    operator StringObject*() const { return string; }
    StringObject* string;
};
