#include "engine/services/Alerts.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

namespace {

constexpr int16_t kFatalErrorDialog = 999;
constexpr int16_t kStartupAlertDialog = 301;
constexpr int16_t kFatalError = -9996;

bool AbortRequested() {
    ProcessRecord* process = CurrentProcessRecord();
    return process && process->abort;
}

// Runs a message form with the text in "mess0" (none: left empty). A
// confirmation is not shown to a process asked to abort: it ends at once
// with its cancelled flag as it stands, set.
bool RunMessageForm(const char* formName, const uint8_t* text, bool abortable) {
    static const uint8_t kEmpty[] = {0};
    if (!text) text = kEmpty;
    std::memcpy(LastAlertMessage(), text, size_t(text[0]) + 1);
    if (abortable && AbortRequested()) return false;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    DialogContext* dialog = OpenDialogForm(formName, nullptr, 1, 5, 0, nullptr, 0);
    if (!dialog) {
        // Without its form (no engine file, no memory) the message still
        // reaches the user as a plain alert.
        static const char* const kNames[] = {"mess0"};
        const uint8_t* const texts[] = {text};
        const bool accepted = AskPlainAlert(formName, kNames, texts, text[0] ? 1 : 0);
        if (port) TbxSetPort(port);
        return accepted;
    }
    if (text[0]) SetDialogText(dialog, "mess0", text);
    uint8_t ending[256] = {0};
    uint8_t cancelled = 1;
    RunDialogModal(dialog, ending, &cancelled);
    CloseDialogForm(dialog);
    if (port) TbxSetPort(port);
    return !cancelled;
}

bool DialogExists(int16_t id) {
    static const ResType kDLOG = MakeFourCharCode("DLOG");
    TbxSetResLoad(false);
    Handle resource = TbxGetResource(kDLOG, id);
    TbxSetResLoad(true);
    return resource != 0;
}

// Runs the modal dialog until item 1 (or the headless cancel, item 2, of a
// dialog no one answers), or, when abortable, until the process is asked
// to abort.
void RunUntilFirstItem(WindowPtr dialog, bool abortable) {
    for (int16_t item = 0; item != 1 && item != 2;) {
        if (abortable && AbortRequested()) break;
        item = RunModalDialogStep(dialog);
    }
}

} // namespace

void ShowAlert(const uint8_t* message) {
    WindowPtr active = TbxFrontWindow();
    RunMessageForm("attention", message, false);
    if (active && TbxFrontWindow() != active) TbxSelectWindow(active);
}

uint8_t* LastAlertMessage() {
    static uint8_t message[256] = {0};
    return message;
}

bool ShowConfirmAlert(const uint8_t* message) {
    return RunMessageForm("daccord", message, true);
}

bool AskAreYouSure() {
    return RunMessageForm("areyousur", nullptr, true);
}

int16_t ScreenSizedDialogId(int16_t id, const Rect& area) {
    if (area.right >= 800 && area.bottom >= 600 && id <= INT16_MAX - 6000 &&
        DialogExists(int16_t(id + 6000)))
        return int16_t(id + 6000);
    if (id < 5000 && area.right >= 640 && area.bottom >= 480 && DialogExists(int16_t(id + 5000)))
        return int16_t(id + 5000);
    return id;
}

WindowPtr NewScreenSizedDialog(int16_t id, void* storage, WindowPtr behind) {
    int16_t keptError = gUtil.LastToolboxError;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    Rect area{};
    GetMainWindowBounds(&area, false);
    TbxSetOption(1, 31, 1);
    WindowPtr dialog = TbxGetNewDialog(ScreenSizedDialogId(id, area), storage, behind);
    if (dialog) {
        const Rect& bounds = dialog->portRect;
        int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
        int left = area.left + (area.right - area.left - width) / 2;
        int top = area.top + 20 + (area.bottom - area.top - height - 20) / 3;
        TbxMoveWindow(dialog, int16_t(left), int16_t(top), false);
        TbxShowWindow(dialog);
        TbxBringToFront(dialog);
    }
    if (port) TbxSetPort(port);
    gUtil.LastToolboxError = keptError;
    return dialog;
}

int16_t ShowFatalErrorWindow() {
    ShowPendingDebugWindow(nullptr);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (WindowPtr dialog = NewScreenSizedDialog(kFatalErrorDialog, nullptr, InFrontOfAll())) {
        RunUntilFirstItem(dialog, true);
        TbxDisposeDialog(dialog);
    }
    if (port) TbxSetPort(port);
    LastError = kFatalError;
    gUtil.LastToolboxError = kFatalError;
    return kFatalError;
}

void ShowStartupAlert(const uint8_t* message) {
    static const uint8_t kEmpty[] = {0};
    CloseStartupWindow();
    ShowPendingDebugWindow(nullptr);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    TbxParamText(message, kEmpty, kEmpty, kEmpty);
    if (WindowPtr dialog = NewScreenSizedDialog(kStartupAlertDialog, nullptr, InFrontOfAll())) {
        TbxInitCursor();
        RunUntilFirstItem(dialog, false);
        TbxDisposeDialog(dialog);
    }
    if (port) TbxSetPort(port);
}

int16_t ReportErrorInCurrentMethod(int16_t code) {
    // Outside code the error is still recorded (with no method to name): the
    // array and variable helpers' callers read it to stop the statement.
    ExecutionFrame* frame = CurrentExecutionFrame;
    if (!frame) return ShowRuntimeErrorDialog(code, 0, 0, -1, nullptr, 0);
    return ShowRuntimeErrorDialog(code, frame->table, frame->runningCode, -1, nullptr, 0);
}
