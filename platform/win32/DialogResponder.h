// The dialog responder: who answers the modal dialogs.
//
// There is no one to click here. A modal dialog asks the responder that tests
// and automation set; with none set every dialog answers as cancelled. The
// responder acts on a running file dialog through the session (choose a
// filter, type a name, press a control, accept) the way a user would, so the
// caller's hook sees the same messages a user's actions send.
#pragma once

#include "platform/win32/Types.h"

#include <map>
#include <string>
#include <vector>

namespace win32 {

using COLORREF = DWORD;

// A running open or save dialog as the responder sees it.
class FileDialogSession {
public:
    virtual ~FileDialogSession() = default;
    virtual bool IsSaveDialog() = 0;
    virtual std::string GetTitle() = 0;
    virtual std::string GetInitialFolder() = 0;
    // The filters offered: their descriptions and patterns, in order.
    virtual int32_t CountFilters() = 0;
    virtual std::string GetFilterDescription(int32_t index) = 0; // 1-based
    virtual std::string GetFilterPattern(int32_t index) = 0;
    // The selected filter (1-based) and the name in the name box.
    virtual int32_t GetSelectedFilter() = 0;
    virtual std::string GetFileName() = 0;
    // The text of a control of the dialog or of the caller's template (empty
    // when there is none).
    virtual std::string GetControlText(int32_t controlId) = 0;
    virtual bool HasControl(int32_t controlId) = 0;
    // The push buttons of the caller's template (their control ids, in the
    // template's order), which a dialog drawn for a person shows beside its
    // own; and whether the dialog has closed (a template button's hook may
    // close it).
    virtual std::vector<int32_t> GetTemplateButtons() = 0;
    virtual bool IsClosed() = 0;
    // Whether the caller's hook takes part (OFN_ENABLEHOOK).
    virtual bool HasHook() = 0;
    // The actions. Each answers false once the dialog has closed.
    virtual bool ChooseFilter(int32_t index) = 0; // as picking it in the type box
    virtual bool TypeFileName(const std::string& name) = 0;
    virtual bool PressControl(int32_t controlId) = 0; // 1 OK, 2 Cancel, or a template button
};

// An engine dialog as the responder sees it: the form it was opened from
// (for a toolbox dialog, its 'DLOG' id and an empty name) and its variables,
// which the responder may change as a user typing into them would. A
// variable not listed under `enabled` is enabled; `selections` holds the
// selected range of a text variable (start, end).
struct EngineDialog {
    std::string name;
    int16_t dialogId = 0;
    std::map<std::string, std::string> texts;
    std::map<std::string, int32_t> numbers;
    std::map<std::string, bool> enabled;
    std::map<std::string, std::pair<int32_t, int32_t>> selections;
    // The dialog's window (its reference number; 0 for none), so a test
    // can read its pixels, and its objects by object or variable name with
    // their rectangles in global coordinates, in drawing order.
    uint32_t window = 0;
    std::vector<std::pair<std::string, RECT>> objects;
    // Set by a responder that posted events itself: the dialog takes them
    // and asks again once the queue is empty.
    bool runOnEvents = false;
};

// A print or page-setup dialog as the responder sees it: what it opens
// with, which the responder changes as a user would. Margins are in the
// unit the caller's record asks for (hundredths of a millimetre or
// thousandths of an inch); the page range only matters to the print dialog.
struct PrintDialogChoices {
    bool pageSetup = false;
    int16_t orientation = 1; // 1 portrait, 2 landscape
    int16_t paperCode = 1;
    int16_t scale = 100;
    int16_t copies = 1;
    bool pageRange = false; // a range rather than all pages
    int32_t fromPage = 1, toPage = 1, minPage = 1, maxPage = 1;
    RECT margins{};
    // Controls of the print dialog's hook pressed before the answer.
    std::vector<int32_t> clickedControls;
};

class DialogResponder {
public:
    virtual ~DialogResponder() = default;
    // The one call for every engine dialog, alert and confirmation: answers
    // the name of the object that ends it ("bContinue", "bOK"; for a toolbox
    // dialog the number of the item pressed). The empty answer cancels.
    virtual std::string AnswerEngineDialog(EngineDialog*) { return std::string(); }
    // Acts on the dialog; returning without pressing OK cancels it.
    virtual void RunFileDialog(FileDialogSession* session) = 0;
    // The chosen folder's path; false to cancel.
    virtual bool ChooseFolder(const std::string& title, std::string* path) = 0;
    // The chosen colour, starting at *colour; false to cancel.
    virtual bool ChooseColor(COLORREF* colour) = 0;
    // A list dialog (its template's number and the lines of its list, the
    // selected one given): the chosen line, 1-based; 0 cancels.
    // The print and page-setup dialogs: true accepts the choices as left.
    virtual bool AnswerPrintDialog(PrintDialogChoices*) { return false; }
    virtual int32_t ChooseListItem(int32_t /*dialogId*/, const std::vector<std::string>& /*lines*/,
                                   int32_t /*selected*/) {
        return 0;
    }
    // A pop-up menu's item that opens a submenu was chosen: the item chosen
    // in that submenu (its id and item texts given), 1-based; 0 keeps the
    // item that opens it.
    virtual int32_t ChooseSubmenuItem(int32_t /*submenuId*/, const std::vector<std::string>& /*lines*/) {
        return 0;
    }
};

// The responder is the caller's; null (the default) cancels every dialog.
void SetDialogResponder(DialogResponder* responder);
DialogResponder* GetDialogResponder();

} // namespace win32
