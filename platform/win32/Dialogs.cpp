/*
 * Runs a modal list dialog without a window, on a stack of running dialogs whose handles are their
 * depths. DialogBoxParamA pushes an entry, lets the procedure fill the list through
 * SendDlgItemMessageA, asks the responder for a line and passes the choice on as OK or Cancel.
 * EndDialog only records the result; the entry is popped once the procedure has returned.
 */
#include "platform/win32/Dialogs.h"

#include <string>
#include <vector>

namespace win32 {

namespace {

constexpr int32_t kListDialog = 103;
constexpr int32_t kListBox = 1006;

// The running dialogs, innermost last; a dialog's window is its depth.
struct RunningDialog {
    std::vector<std::string> lines;
    // Zero-based, -1 for no selection; the responder counts from 1, so -1 reaches it as 0.
    int32_t selected = -1;
    bool ended = false;
    INT_PTR result = 0;
};
std::vector<RunningDialog>& Running() {
    static std::vector<RunningDialog> running;
    return running;
}

RunningDialog* DialogOf(HWND dialog) {
    uintptr_t depth = reinterpret_cast<uintptr_t>(dialog);
    if (depth < 1 || depth > Running().size()) return nullptr;
    return &Running()[depth - 1];
}

} // namespace

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND, DLGPROC proc, LPARAM param) {
    if (reinterpret_cast<uintptr_t>(templateName) != kListDialog || !proc) return -1;
    Running().emplace_back();
    HWND dialog = reinterpret_cast<HWND>(uintptr_t(Running().size()));
    proc(dialog, WM_INITDIALOG, 0, param);
    // The procedure may end the dialog during WM_INITDIALOG; the responder is then not asked.
    if (!DialogOf(dialog)->ended) {
        DialogResponder* responder = GetDialogResponder();
        // A dialog opened while the responder runs can grow the vector and move its entries, so
        // the responder gets a copy and DialogOf is called afresh after each call out.
        RunningDialog copy = *DialogOf(dialog);
        int32_t line = responder ? responder->ChooseListItem(kListDialog, copy.lines, copy.selected + 1) : 0;
        if (line >= 1 && line <= int32_t(copy.lines.size())) {
            DialogOf(dialog)->selected = line - 1;
            proc(dialog, WM_COMMAND, IDOK, 0);
        } else {
            proc(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    }
    if (!DialogOf(dialog)->ended) {
        proc(dialog, WM_DESTROY, 0, 0);
        if (!DialogOf(dialog)->ended) EndDialog(dialog, 0);
    }
    INT_PTR result = DialogOf(dialog)->result;
    Running().pop_back();
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    RunningDialog* running = DialogOf(dialog);
    if (!running || running->ended) return 0;
    running->ended = true;
    running->result = result;
    return 1;
}

LRESULT SendDlgItemMessageA(HWND dialog, int32_t id, UINT message, WPARAM wParam, LPARAM lParam) {
    RunningDialog* running = DialogOf(dialog);
    if (!running || id != kListBox) return 0;
    switch (message) {
    case LB_ADDSTRING:
        running->lines.emplace_back(lParam ? reinterpret_cast<const char*>(lParam) : "");
        return LRESULT(running->lines.size() - 1);
    case LB_SETCURSEL:
        // An index of -1 or past the end clears the selection.
        if (intptr_t(wParam) < 0 || wParam >= running->lines.size()) {
            running->selected = -1;
            return LB_ERR;
        }
        running->selected = int32_t(wParam);
        return LRESULT(wParam);
    case LB_GETCURSEL: return running->selected;
    case LB_GETCOUNT: return LRESULT(running->lines.size());
    default: return 0;
    }
}

} // namespace win32
