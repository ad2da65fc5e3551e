// The dialogs a method opens to talk to the user: an alert with one button,
// a confirmation that sets OK, and a request for one line of text. Each is
// an engine dialog stored as a form, addressed by its variable names: the
// message in "mess0", the typed answer in "Ent0"; the caller may retitle
// the first ("bOK") and the second ("bCancel") button.
#include "engine/commands/CommandTable.h"
#include "engine/commands/RequestDialog.h"

#include "engine/db/Sorting.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/core/DebuggerState.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kTitleLimit = 80;

bool Aborting() {
    ProcessRecord* process = CurrentProcessRecord();
    return process && process->abort;
}

// A title given to a button (empty: the form's own), at most 80 characters.
void SetButtonTitle(uint8_t* title, const uint8_t* given) {
    title[0] = 0;
    if (!given || !given[0]) return;
    const uint8_t n = std::min<uint8_t>(given[0], kTitleLimit);
    title[0] = n;
    std::memcpy(title + 1, given + 1, n);
}

// Opens the form with the message and the answer (null: none) in its
// variables and the given button titles (empty: the form's own), runs it
// until an object ends it or the process is being aborted, reads the answer
// back and closes it. True when it ended accepted.
bool RunMessageDialog(const char* form, const uint8_t* message, uint8_t* answer, const uint8_t* firstTitle,
                      const uint8_t* secondTitle) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    DialogContext* dialog = NewDialogContext();
    if (!dialog) return false;
    // The titles go with the context: the form's set-up puts them on "bOK"
    // and "bCancel" and widens the buttons to fit.
    SetButtonTitle(dialog->form.dialogOkTitle, firstTitle);
    SetButtonTitle(dialog->form.dialogCancelTitle, secondTitle);
    // Over a floating or dialog window the request opens as a plain modal
    // window, so it stays in front of it.
    const int16_t windowKind = GetFrontWindowKind() >= 4 ? 1 : 5;
    DialogContext* open = OpenDialogForm(form, nullptr, 1, windowKind, 0, dialog, 0);
    if (!open) {
        DisposeDialogContext(dialog);
        SetCurrentPort(port);
        return false;
    }
    BeginDialogUpdate(open);
    SetDialogText(open, "mess0", message);
    if (answer) SetDialogText(open, "Ent0", answer);
    EndDialogUpdate(open);
    uint8_t ending[32] = {0};
    uint8_t cancelled = 1;
    int16_t ended = 0;
    do {
        ended = RunDialogModal(open, ending, &cancelled);
    } while (!ended && !Aborting());
    if (answer) {
        uint8_t typed[256] = {0};
        GetDialogText(open, "Ent0", typed);
        CutToWholeCharacters(typed, kRequestAnswerLimit);
        std::memcpy(answer, typed, size_t(typed[0]) + 1);
    }
    CloseDialogForm(open);
    SetCurrentPort(port);
    return ended && !cancelled;
}

// Parameter n as a button title or default answer: at most 80 characters.
void ReadTitle(CommandCall* call, int16_t n, uint8_t* out) {
    out[0] = 0;
    if (GetOptionalStringParameter(call, n, out)) CutToWholeCharacters(out, kTitleLimit);
}

bool InWebProcess() {
    ProcessRecord* process = CurrentProcessRecord();
    return process && process->webRequest.IsWebProcess;
}

} // namespace

void CutToWholeCharacters(uint8_t* text, uint8_t limit) {
    if (text[0] <= limit) return;
    uint8_t n = limit;
    // A double-byte character whose first byte would be the last kept goes
    // whole.
    if (n > 0 && TbxCharacterByteType(text + 1, int16_t(n - 1), -2) < 0) --n;
    text[0] = n;
}

bool RunRequestDialog(const uint8_t* message, uint8_t* answer, const uint8_t* acceptTitle,
                      const uint8_t* cancelTitle) {
    uint8_t shown[256];
    std::memcpy(shown, message, size_t(message[0]) + 1);
    CutToWholeCharacters(shown, kRequestAnswerLimit);
    CutToWholeCharacters(answer, kRequestAnswerLimit);
    return RunMessageDialog("Ask2", shown, answer, acceptTitle, cancelTitle);
}

void ShowAlertMessage(CommandCall* call) {
    ProcessRecord* process = CurrentProcessRecord();
    ShowPendingDebugWindow(process ? process->currentLanguageWindow : nullptr);
    if (InWebProcess()) return;
    uint8_t message[256], first[256], second[256];
    GetStringParameter(call, 1, message);
    ReadTitle(call, 2, first);
    ReadTitle(call, 3, second);
    RunMessageDialog("runAlert", message, nullptr, first, second);
}

void AskConfirmation(CommandCall* call) {
    ProcessRecord* process = CurrentProcessRecord();
    ShowPendingDebugWindow(process ? process->currentLanguageWindow : nullptr);
    if (process) process->ok = 0;
    if (!InWebProcess()) {
        uint8_t message[256], first[256], second[256];
        GetStringParameter(call, 1, message);
        ReadTitle(call, 2, first);
        ReadTitle(call, 3, second);
        bool accepted = RunMessageDialog("doconfirm", message, nullptr, first, second);
        if (process) process->ok = accepted ? 1 : 0;
    }
    SetOKVariable();
}

void AskForText(CommandCall* call) {
    ProcessRecord* process = CurrentProcessRecord();
    ShowPendingDebugWindow(process ? process->currentLanguageWindow : nullptr);
    const uint8_t savedCancel = BulkCancelFlag;
    BulkCancelFlag = 0;
    uint8_t message[256], answer[256], first[256], second[256];
    GetStringParameter(call, 1, message);
    ReadTitle(call, 2, answer);
    ReadTitle(call, 3, first);
    ReadTitle(call, 4, second);
    bool accepted = !InWebProcess() && RunRequestDialog(message, answer, first, second);
    if (!accepted) answer[0] = 0;
    if (process) process->ok = accepted ? 1 : 0;
    SetOKVariable();
    BulkCancelFlag = savedCancel;
    SetStringResult(call, answer);
}
