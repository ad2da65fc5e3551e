// Running the standard file dialogs: the system environment fills the common
// dialog's record from a FileDialog, and the hooks below keep the dialog in
// step while it runs (the selected filter, the name's extension, the extra
// button). The running dialog and the extra button's press live in the
// foundation's globals, so only one file dialog runs at a time.
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FileDialog.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FileTypeFilter.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/Locale.h"
#include "platform/win32/ModuleResources.h"

#include <cstring>
#include <string>
#include <vector>

using namespace win32;

namespace {

// The record's flags (open: path and file must exist, read-only hidden, long
// names; save: overwrite prompt, read-only hidden, path must exist, share
// aware, explorer style, long names, resizable) and what the hook or the
// extra button's template adds.
constexpr DWORD kOpenFlags =
    OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_LONGNAMES;
constexpr DWORD kOpenExtraFlags = kOpenFlags | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_EXPLORER;
constexpr DWORD kSaveFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST |
                             OFN_SHAREAWARE | OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING;
constexpr DWORD kSaveExtraFlags = kSaveFlags | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE;
static_assert(kOpenFlags == 2103300 && kOpenExtraFlags == 2627684);
static_assert(kSaveFlags == 11028486 && kSaveExtraFlags == 11028582);

constexpr DWORD kNameBufferSize = 2048;

// Languages whose system font the extra button of the open dialog takes.
constexpr uint16_t kSystemFontLanguages[] = {1028, 1037, 1041, 1042, 2052, 2066, 3076, 4100, 5124};

FoundationGlobals& G() {
    return GetFoundationGlobals();
}

std::string AnsiText(StringObject* string) {
    char buffer[kNameBufferSize];
    string->GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

void LabelExtraButton(HWND hook, FileDialog* dialog, bool systemFont) {
    HWND button = GetDlgItem(hook, kFileDialogExtraButtonId);
    UnicodeString80 label;
    if (button && dialog->GetText(1, &label)) SetWindowTextA(button, AnsiText(&label).c_str());
    if (!button || !systemFont) return;
    auto language = uint16_t(GetSystemDefaultLCID() & 0xFFFF);
    for (uint16_t l : kSystemFontLanguages)
        if (l == language) SendMessageA(button, WM_SETFONT, 0, 0);
}

// The extra button goes 10 pixels below the common dialog's Cancel button,
// as wide and high as it and with its left edge.
void PlaceExtraButton(HWND hook) {
    HWND button = GetDlgItem(hook, kFileDialogExtraButtonId);
    RECT cancel;
    if (!button || !GetWindowRect(GetDlgItem(GetParent(hook), IDCANCEL), &cancel)) return;
    POINT at{cancel.left, cancel.bottom + 10};
    ScreenToClient(hook, &at);
    MoveWindow(button, at.x, at.y, cancel.right - cancel.left, cancel.bottom - cancel.top, TRUE);
}

// A new filter chosen in a save dialog: it becomes the selection, and the
// typed name takes the filter's extension in place of its own.
void FilterChanged(HWND hook, FileDialog* dialog) {
    HWND parent = GetParent(hook);
    int32_t index = int32_t(SendMessageA(GetDlgItem(parent, kTypeBoxId), CB_GETCURSEL, 0, 0)) + 1;
    dialog->SetSelectedIndex(index);
    HWND nameBox = GetDlgItem(parent, kNameBoxId);
    char typed[256];
    GetWindowTextA(nameBox, typed, sizeof typed);
    std::string name = typed;
    if (name.empty())
        name.assign(1, '*');
    else if (size_t dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    LongArray* types = dialog->GetFilterTypes(index);
    name += FileDialog::TypeExtension(types ? uint32_t(types->GetLong(1)) : 0);
    SetWindowTextA(nameBox, name.c_str());
}

UINT_PTR CommonHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam, bool save) {
    FileDialog* dialog = G().runningFileDialog;
    if (dialog == nullptr) return 0;
    if (message == WM_INITDIALOG) {
        LabelExtraButton(hook, dialog, !save);
    } else if (message == WM_COMMAND) {
        if ((wParam & 0xFFFF) == WPARAM(kFileDialogExtraButtonId)) {
            G().fileDialogExtraPressed = true;
            PostMessageA(GetParent(hook), WM_COMMAND, IDCANCEL, 0);
        }
    } else if (message == WM_NOTIFY && lParam != 0) {
        UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
        if (code == CDN_INITDONE)
            PlaceExtraButton(hook);
        else if (save && code == CDN_INCLUDEITEM)
            return 1; // every item is shown
        else if (save && code == CDN_TYPECHANGE)
            FilterChanged(hook, dialog);
    }
    return 0;
}

UINT_PTR SaveDialogHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam) {
    return CommonHook(hook, message, wParam, lParam, true);
}

UINT_PTR OpenDialogHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam) {
    return CommonHook(hook, message, wParam, lParam, false);
}

// The record of one run, from the handle manager, cleared; the texts it points
// to live here as long as it does.
class DialogRecord {
public:
    explicit DialogRecord(SystemEnvironment* environment) {
        handle_ = GetHandleManager()->NewHandleClear(int32_t(sizeof(OPENFILENAMEA)), 0);
        if (!handle_) return;
        record_ = static_cast<OPENFILENAMEA*>(GetHandleManager()->LockHandle(handle_));
        record_->lStructSize =
            environment->GetOSVersionClass() == 6 ? kOpenFileRecordSizeEx : kOpenFileRecordSize;
        record_->hwndOwner = static_cast<HWND>(environment->GetMainWindow());
        record_->lpstrFile = name_.data();
        record_->nMaxFile = kNameBufferSize;
    }
    ~DialogRecord() {
        if (handle_) GetHandleManager()->DisposeHandle(handle_);
    }
    OPENFILENAMEA* Get() { return record_; }

    // Filters, selection, title and, with a label, the extra button.
    void Describe(FileDialog* dialog, bool save, SystemEnvironment* environment) {
        filters_ = dialog->BuildFilterText(save);
        record_->lpstrFilter = filters_.c_str();
        record_->nFilterIndex = DWORD(dialog->GetSelectedIndex());
        UnicodeString255 title;
        dialog->GetTitle(&title);
        title_ = AnsiText(&title);
        if (!title_.empty()) record_->lpstrTitle = title_.c_str();
        record_->Flags = save ? kSaveFlags : kOpenFlags;
        if (save && dialog->CountFilters() > 1) {
            record_->Flags |= OFN_ENABLEHOOK;
            record_->lpfnHook = SaveDialogHook;
        }
        if (dialog->GetText(1, nullptr)) {
            record_->Flags = save ? kSaveExtraFlags : kOpenExtraFlags;
            record_->lpfnHook = save ? SaveDialogHook : OpenDialogHook;
            record_->hInstance = static_cast<HINSTANCE>(environment->GetAppInstance());
            record_->lpTemplateName = MakeIntResourceA(kFileDialogTemplateId);
        }
    }
    void SetName(const std::string& name) {
        std::strncpy(name_.data(), name.c_str(), kNameBufferSize - 1);
    }
    void SetFolder(const std::string& folder) {
        folder_ = folder;
        record_->lpstrInitialDir = folder_.c_str();
    }

private:
    Handle handle_ = 0;
    OPENFILENAMEA* record_ = nullptr;
    std::vector<char> name_ = std::vector<char>(kNameBufferSize, 0);
    std::string filters_, title_, folder_;
};

// Runs the common dialog with the dialog as the running one; copies a press
// of the extra button into it. False when cancelled (or another runs).
bool RunCommonDialog(FileDialog* dialog, OPENFILENAMEA* record, bool save) {
    G().runningFileDialog = dialog;
    G().fileDialogExtraPressed = false;
    BOOL accepted = save ? GetSaveFileNameA(record) : GetOpenFileNameA(record);
    if (G().fileDialogExtraPressed) dialog->SetExtraButtonPressed(true);
    G().fileDialogExtraPressed = false;
    G().runningFileDialog = nullptr;
    if (!accepted) CommDlgExtendedError();
    return accepted != FALSE;
}

} // namespace

void* SystemEnvironment::GetAppInstance() {
    return GetModuleHandleA(nullptr);
}

DiskFile* SystemEnvironment::RunSaveFileDialog(FileDialog* dialog, DiskFile* suggested) {
    if (dialog == nullptr || G().runningFileDialog != nullptr) return nullptr;
    DialogRecord record(this);
    if (!record.Get()) return nullptr;
    record.Describe(dialog, true, this);
    if (suggested) {
        UnicodeHandleString folder, name;
        FileSpec::GetFolderPath(suggested->GetPathString(), &folder);
        record.SetFolder(AnsiText(&folder));
        suggested->GetName(&name);
        std::string text = name.GetLength() ? AnsiText(&name) : "*";
        record.SetName(text + FileDialog::TypeExtension(suggested->GetFileType()));
    } else {
        record.SetName("*.*");
    }
    if (!RunCommonDialog(dialog, record.Get(), true)) return nullptr;
    OPENFILENAMEA* r = record.Get();
    std::string path = r->lpstrFile;
    if (r->nFileExtension > 0 && r->nFileExtension <= path.size())
        path.resize(r->nFileExtension - 1u);
    dialog->SetSelectedIndex(int32_t(r->nFilterIndex));
    if (!dialog->GetFilter(dialog->GetSelectedIndex())) return nullptr;
    return new DiskFile(path.c_str(), dialog->GetSelectedFirstType(), 0);
}

DiskFile* SystemEnvironment::RunOpenFileDialog(FileDialog* dialog) {
    if (dialog == nullptr || G().runningFileDialog != nullptr) return nullptr;
    DialogRecord record(this);
    if (!record.Get()) return nullptr;
    record.Describe(dialog, false, this);
    if (!RunCommonDialog(dialog, record.Get(), false)) return nullptr;
    OPENFILENAMEA* r = record.Get();
    dialog->SetSelectedIndex(int32_t(r->nFilterIndex));
    std::string path = r->lpstrFile;
    size_t nameStart = path.find_last_of("/\\");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    size_t dot = path.find('.', nameStart);
    uint32_t type = 0;
    // An extension is at most four characters after the name's first dot;
    // a name like archive.tar.gz keeps all of it and gets no type here.
    if (dot != std::string::npos && path.size() - dot - 1 >= 1 && path.size() - dot - 1 <= 4) {
        uint32_t code = 0;
        for (size_t i = dot + 1; i < path.size(); ++i)
            code |= uint32_t(uint8_t(path[i])) << (8 * (i - dot - 1));
        path.resize(dot);
        NormalizeExtension(&code);
        type = GetFileTypeForExtension(code);
        if (type == 0) type = RegisterExtension(code);
    }
    return new DiskFile(path.c_str(), type, 0);
}

DiskFile* SystemEnvironment::AskFileToOpen(ResourceFile* file, int16_t id, int32_t* typeIndex) {
    GetFileDialog dialog(file, id);
    DiskFile* chosen = RunOpenFileDialog(&dialog);
    if (typeIndex) *typeIndex = dialog.GetSelectedIndex();
    return chosen;
}

DiskFile* SystemEnvironment::AskFileToOpenNamed(ResourceFile* file, StringObject* name,
                                                int32_t* typeIndex) {
    int16_t id = file && name ? file->GetIdByName(kResTypeOpenDialog, name) : -1;
    return AskFileToOpen(file, id, typeIndex);
}

DiskFile* SystemEnvironment::AskFileToSave(DiskFile* suggested, ResourceFile* file, int16_t id,
                                           int32_t* typeIndex) {
    PutFileDialog dialog(file, id);
    DiskFile* chosen = RunSaveFileDialog(&dialog, suggested);
    if (typeIndex) *typeIndex = dialog.GetSelectedIndex();
    return chosen;
}

DiskFile* SystemEnvironment::AskFileToSaveNamed(DiskFile* suggested, ResourceFile* file,
                                                StringObject* name, int32_t* typeIndex) {
    int16_t id = file && name ? file->GetIdByName(kResTypeSaveDialog, name) : -1;
    return AskFileToSave(suggested, file, id, typeIndex);
}
