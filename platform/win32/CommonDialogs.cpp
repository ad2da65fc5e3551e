/*
 * Runs file, folder and colour dialogs by asking a DialogResponder for the choices, and keeps a
 * table of windows so that a hook procedure finds the controls it expects. For a file dialog,
 * RunFileDialog checks the record, RunningFileDialog builds the windows and starts the hook, the
 * responder works the session, and StoreResult writes an accepted path back. Folder and colour
 * choices are single calls to the responder. The window functions look in the dialog's table
 * first, and several pass other handles on to the frame windows. All of this shares one
 * DialogState, so a second file dialog must not start while one runs.
 */
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/FrameWindows.h"
#include "platform/toolbox/Startup.h"

#include "platform/win32/ModuleResources.h"
#include "platform/win32/Paths.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace win32 {

namespace {

// One control or dialog window of a running common dialog. rect is in the
// parent's client coordinates (the common dialog's own in screen ones).
struct DialogWindow {
    // Null for the common dialog itself; this ends the walk up the parents in GetWindowRect.
    HWND parent = nullptr;
    int32_t id = 0;
    std::string text;
    RECT rect{};
    bool hasFont = false;
    WPARAM font = 0;
    int32_t selection = -1; // the type box's current item, from 0
    uint8_t itemKind = 0;   // a template item's kind (4: a push button)
};

struct PostedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The responder, the last extended error, and the windows and queued
// messages of the dialog that runs (one at a time).
struct DialogState {
    DialogResponder* responder = nullptr;
    DWORD lastError = 0;
    std::map<uintptr_t, DialogWindow> windows;
    // Handles are these numbers cast to pointers, not addresses. The count goes on from one dialog
    // to the next, so a handle kept from a closed dialog does not match a window of a later one;
    // only ResetCommonDialogs starts it again.
    uintptr_t nextWindow = 0x1000;
    std::vector<PostedMessage> posted;
};

DialogState& S() {
    static DialogState state;
    return state;
}

// Null for a handle that is not in the table, which is how callers tell dialog windows from frame
// windows. The pointer stays good while other windows are added, since map entries do not move,
// but not after the table is cleared.
DialogWindow* WindowOf(HWND window) {
    auto found = S().windows.find(reinterpret_cast<uintptr_t>(window));
    return found == S().windows.end() ? nullptr : &found->second;
}

HWND MakeWindow(HWND parent, int32_t id, const std::string& text, RECT rect) {
    uintptr_t key = S().nextWindow++;
    S().windows[key] = DialogWindow{parent, id, text, rect, false, 0, -1};
    return reinterpret_cast<HWND>(key);
}

constexpr uint8_t kPushButtonItem = 4;

// Reads two bytes, high byte first, as a signed number: FF FE gives -2. Template rectangles may
// therefore hold negative coordinates.
int16_t BigShort(const uint8_t* p) { return int16_t((p[0] << 8) | p[1]); }

// The controls of the template: 'DLOG' name gives the item list id (at
// offset 18, after rect, proc, flags and reference), 'DITL' that id the items.
bool AddTemplateControls(HINSTANCE instance, LPCSTR name, HWND child) {
    HRSRC dlog = FindResourceA(instance, name, "DLOG");
    // The item list id takes bytes 18 and 19, so the resource needs at least 20.
    if (!dlog || SizeofResource(instance, dlog) < 20) return false;
    auto* d = static_cast<const uint8_t*>(LockResource(LoadResource(instance, dlog)));
    int16_t itemsId = BigShort(d + 18);
    HRSRC ditl = FindResourceA(instance, MakeIntResourceA(uint16_t(itemsId)), "DITL");
    if (!ditl) return false;
    DWORD size = SizeofResource(instance, ditl);
    auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(instance, ditl)));
    if (size < 2) return false;
    // The list stores the number of items less one; a stored -1 means no items.
    int32_t count = BigShort(p) + 1;
    DWORD at = 2;
    for (int32_t i = 0; i < count; ++i) {
        // Each item has 14 fixed bytes: 4 for the id, 8 for the rectangle, 1 for the kind and 1
        // for the text length. Both the fixed part and the text are checked against the resource
        // size before they are read. Controls made before a failure stay in the table until
        // RunFileDialog clears it.
        if (at + 14 > size) return false;
        const uint8_t* item = p + at;
        int32_t id = int32_t((uint32_t(item[0]) << 24) | (item[1] << 16) | (item[2] << 8) | item[3]);
        // The template stores top, left, bottom, right, while RECT takes left, top, right, bottom;
        // hence the crossed offsets.
        RECT r{BigShort(item + 6), BigShort(item + 4), BigShort(item + 10), BigShort(item + 8)};
        uint8_t length = item[13];
        if (at + 14 + length > size) return false;
        HWND control = MakeWindow(child, id, std::string(reinterpret_cast<const char*>(item + 14), length), r);
        // The high bit marks an item disabled.
        WindowOf(control)->itemKind = uint8_t(item[12] & 0x7F);
        // Items start on even offsets, so an odd text length is followed by a pad byte: length 5
        // advances 14 + 5 + 1 = 20, as length 6 does.
        at += 14 + length + (length & 1);
    }
    return true;
}

struct Filter {
    std::string description;
    std::string pattern;
};

// The text is pairs of zero-ended strings closed by an empty one: "Text\0*.txt\0All\0*.*\0\0"
// gives two filters. An empty description ends the list, and the text must have that final zero
// because nothing else stops the loop.
std::vector<Filter> ParseFilters(LPCSTR text) {
    std::vector<Filter> filters;
    if (!text) return filters;
    while (*text) {
        Filter f;
        f.description = text;
        text += f.description.size() + 1;
        f.pattern = text;
        text += f.pattern.size() + 1;
        filters.push_back(f);
    }
    return filters;
}

// One file dialog as the responder sees it. It holds only the record pointer and window handles;
// the control texts live in the shared table, so what a hook writes with SetWindowTextA shows up
// in GetFileName and GetControlText. The record must outlive the session.
class RunningFileDialog final : public FileDialogSession {
public:
    RunningFileDialog(OPENFILENAMEA* record, bool save) : record_(record), save_(save) {
        filters_ = ParseFilters(record->lpstrFilter);
    }

    // Builds the windows and runs the hook's start. False with an extended
    // error when the template cannot be had.
    bool Open() {
        dialog_ = MakeWindow(nullptr, 0, record_->lpstrTitle ? record_->lpstrTitle : "",
                             RECT{100, 100, 600, 500});
        MakeWindow(dialog_, IDOK, "OK", RECT{400, 320, 480, 342});
        MakeWindow(dialog_, IDCANCEL, "Cancel", RECT{400, 350, 480, 372});
        typeBox_ = MakeWindow(dialog_, kTypeBoxId, "", RECT{100, 350, 380, 372});
        std::string name = record_->lpstrFile && record_->nMaxFile ? record_->lpstrFile : "";
        MakeWindow(dialog_, kNameBoxId, name, RECT{100, 320, 380, 342});
        DWORD index = record_->nFilterIndex;
        // Filter numbers count from 1, so 0 or a number past the end falls back to the first. The
        // type box must already exist, since Select writes to its window.
        Select(index >= 1 && index <= filters_.size() ? int32_t(index) : 1);
        if (!(record_->Flags & OFN_ENABLEHOOK)) return true;
        // The template's controls become children of this window, not of the dialog, and the hook
        // gets it as its own window.
        hook_ = MakeWindow(dialog_, 0, "", RECT{0, 400, 500, 460});
        if ((record_->Flags & OFN_ENABLETEMPLATE) &&
            !AddTemplateControls(record_->hInstance, record_->lpTemplateName, hook_)) {
            S().lastError = CDERR_FINDRESFAILURE;
            return false;
        }
        // The hook hears WM_INITDIALOG first, then the folder's items if it asked for them, then
        // CDN_INITDONE. Messages it posted meanwhile are handled last, so a Cancel posted during
        // the start closes the dialog before the responder sees it.
        CallHook(WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(record_));
        if (record_->Flags & OFN_ENABLEINCLUDENOTIFY) ListItems();
        Notify(CDN_INITDONE, nullptr);
        Deliver();
        return true;
    }

    bool IsSaveDialog() override { return save_; }
    std::string GetTitle() override { return record_->lpstrTitle ? record_->lpstrTitle : ""; }
    std::string GetInitialFolder() override {
        return record_->lpstrInitialDir ? record_->lpstrInitialDir : "";
    }
    int32_t CountFilters() override { return int32_t(filters_.size()); }
    std::string GetFilterDescription(int32_t i) override {
        return i >= 1 && i <= CountFilters() ? filters_[size_t(i - 1)].description : "";
    }
    std::string GetFilterPattern(int32_t i) override {
        return i >= 1 && i <= CountFilters() ? filters_[size_t(i - 1)].pattern : "";
    }
    int32_t GetSelectedFilter() override { return selected_; }
    std::string GetFileName() override { return GetControlText(kNameBoxId); }
    std::string GetControlText(int32_t id) override {
        DialogWindow* w = WindowOf(Control(id));
        return w ? w->text : "";
    }
    bool HasControl(int32_t id) override { return Control(id) != nullptr; }
    bool HasHook() override { return hook_ != nullptr; }
    std::vector<int32_t> GetTemplateButtons() override {
        std::vector<int32_t> ids;
        if (!hook_) return ids;
        // The table is ordered by handle, and handles rise as windows are made, so the ids come in
        // template order.
        for (auto& [key, w] : S().windows)
            if (w.parent == hook_ && w.itemKind == kPushButtonItem) ids.push_back(w.id);
        return ids;
    }

    bool ChooseFilter(int32_t index) override {
        if (closed_ || index < 1 || index > CountFilters()) return false;
        Select(index);
        // The record is updated before the notice, so a hook that reads nFilterIndex sees the new
        // choice.
        record_->nFilterIndex = DWORD(index);
        Notify(CDN_TYPECHANGE, nullptr);
        Deliver();
        return true;
    }
    bool TypeFileName(const std::string& name) override {
        if (closed_) return false;
        WindowOf(Control(kNameBoxId))->text = name;
        return true;
    }
    bool PressControl(int32_t id) override {
        if (closed_) return false;
        // OK and Cancel only set flags here, without a call to the hook. After either one the
        // session refuses further choices, typing and presses.
        if (id == IDOK) {
            closed_ = true;
            accepted_ = true;
        } else if (id == IDCANCEL) {
            closed_ = true;
        } else {
            HWND control = Control(id);
            if (!control || !hook_ || WindowOf(control)->parent != hook_) return false;
            // The command carries the id in its low word and the control's handle in lParam. The
            // hook may answer by posting Cancel, so the queue is handled at once.
            CallHook(WM_COMMAND, WPARAM(uint16_t(id)), reinterpret_cast<LPARAM>(control));
            Deliver();
        }
        return true;
    }

    bool IsAccepted() const { return accepted_; }
    bool IsClosed() override { return closed_; }
    int32_t Selected() const { return selected_; }
    HWND Dialog() const { return dialog_; }

    // Messages posted while the hook ran; a Cancel command closes the dialog.
    void Deliver() {
        std::vector<PostedMessage> queue;
        // The swap empties the shared queue first, so messages can be put back into it while this
        // copy is walked. Those for the dialog's own windows are used up here.
        queue.swap(S().posted);
        for (const PostedMessage& m : queue) {
            if (m.window == dialog_ && m.message == WM_COMMAND && (m.wParam & 0xFFFF) == IDCANCEL)
                closed_ = true;
            // What was posted to other windows stays for them.
            if (!WindowOf(m.window)) S().posted.push_back(m);
        }
    }

private:
    void Select(int32_t index) {
        selected_ = index;
        // The type box counts from 0 while filters count from 1: filter 2 is selection 1.
        WindowOf(typeBox_)->selection = index - 1;
    }

    // Looks among the children of the dialog and of the hook window; the hook window itself, whose
    // id is 0, is passed over. The dialog's own controls were made first, so they win when a
    // template item has the same id.
    HWND Control(int32_t id) {
        for (auto& [key, w] : S().windows)
            if (w.id == id && (w.parent == dialog_ || (hook_ && w.parent == hook_)) &&
                reinterpret_cast<HWND>(key) != hook_)
                return reinterpret_cast<HWND>(key);
        return nullptr;
    }

    UINT_PTR CallHook(UINT message, WPARAM wParam, LPARAM lParam) {
        if (!hook_ || !record_->lpfnHook) return 0;
        return record_->lpfnHook(hook_, message, wParam, lParam);
    }

    UINT_PTR Notify(UINT code, const char* item) {
        // This notice uses the longer record, which also carries the item. Either record lives on
        // the stack and is gone once the hook returns.
        if (code == CDN_INCLUDEITEM) {
            OFNOTIFYEXA n{{dialog_, 0, code}, record_, nullptr, const_cast<char*>(item)};
            return CallHook(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
        }
        OFNOTIFYA n{{dialog_, 0, code}, record_, nullptr};
        return CallHook(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    }

    void ListItems() {
        std::error_code ec;
        std::string folder = GetInitialFolder().empty() ? "." : ResolveAnsiPath(GetInitialFolder().c_str());
        // The error code form is used so that a folder that cannot be read ends the listing
        // instead of throwing.
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            Notify(CDN_INCLUDEITEM, name.c_str());
        }
    }

    OPENFILENAMEA* record_;
    bool save_;
    std::vector<Filter> filters_;
    HWND dialog_ = nullptr;
    HWND hook_ = nullptr;
    HWND typeBox_ = nullptr;
    int32_t selected_ = 1;
    bool closed_ = false;
    bool accepted_ = false;
};

// The path of an accepted dialog into the record; false when it does not fit.
bool StoreResult(OPENFILENAMEA* record, const std::string& typed, int32_t selected) {
    std::string path = typed;
    // A leading slash of either kind or a colon in second place, as in "C:", marks a full path.
    // Other names are joined to the initial folder, or to the current directory if none is given.
    bool absolute = !typed.empty() && (typed[0] == '/' || typed[0] == '\\' ||
                                       (typed.size() > 1 && typed[1] == ':'));
    if (!absolute) {
        std::string folder;
        if (record->lpstrInitialDir && *record->lpstrInitialDir) folder = record->lpstrInitialDir;
        else {
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd)) folder = cwd;
        }
        if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
        path = folder + typed;
    }
    // The ending zero counts: "/docs/a.txt" has 11 characters and needs nMaxFile of at least 12.
    if (!record->lpstrFile || path.size() + 1 > record->nMaxFile) {
        if (record->lpstrFile && record->nMaxFile >= 2) {
            // The size needed, as the first two bytes.
            record->lpstrFile[0] = char(path.size() + 1);
            record->lpstrFile[1] = char((path.size() + 1) >> 8);
        }
        S().lastError = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::memcpy(record->lpstrFile, path.c_str(), path.size() + 1);
    size_t slash = path.find_last_of("/\\");
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    // For "/docs/a.txt" the name starts at 6 and the extension at 8. A dot in a folder name does
    // not count: "/a.b/c" gives extension 0.
    record->nFileOffset = WORD(nameStart);
    record->nFileExtension = WORD(dot != std::string::npos && dot >= nameStart ? dot + 1 : 0);
    record->nFilterIndex = DWORD(selected);
    return true;
}

BOOL RunFileDialog(OPENFILENAMEA* record, bool save) {
    DialogState& s = S();
    // Cleared at the start, so a cancelled dialog answers FALSE with error 0, while a failure
    // leaves its code for CommDlgExtendedError.
    s.lastError = 0;
    if (!record ||
        (record->lStructSize != kOpenFileRecordSize && record->lStructSize != kOpenFileRecordSizeEx)) {
        s.lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if ((record->Flags & OFN_ENABLEHOOK) && !record->lpfnHook) {
        s.lastError = CDERR_NOHOOK;
        return FALSE;
    }
    BOOL result = FALSE;
    {
        RunningFileDialog dialog(record, save);
        // The responder is skipped if the start failed or the hook has already cancelled. With no
        // responder nothing is accepted, and the answer is FALSE.
        if (dialog.Open() && !dialog.IsClosed() && s.responder) s.responder->RunFileDialog(&dialog);
        // The name is read from the table, so this must come before the windows are cleared. An
        // accepted but empty name counts as no choice and sets no error.
        if (dialog.IsAccepted() && !dialog.GetFileName().empty())
            result = StoreResult(record, dialog.GetFileName(), dialog.Selected()) ? TRUE : FALSE;
    }
    s.windows.clear();
    s.posted.clear();
    return result;
}

// What a folder handle points to: SHBrowseForFolderA makes it, and the caller gives it back
// through ILFree.
struct FolderItem {
    std::string path;
};

} // namespace

void SetDialogResponder(DialogResponder* responder) { S().responder = responder; }
DialogResponder* GetDialogResponder() { return S().responder; }

BOOL GetOpenFileNameA(OPENFILENAMEA* record) { return RunFileDialog(record, false); }
BOOL GetSaveFileNameA(OPENFILENAMEA* record) { return RunFileDialog(record, true); }
DWORD CommDlgExtendedError() { return S().lastError; }

PIDLIST_ABSOLUTE SHBrowseForFolderA(BROWSEINFOA* info) {
    std::string path;
    if (!info || !S().responder ||
        !S().responder->ChooseFolder(info->lpszTitle ? info->lpszTitle : "", &path))
        return nullptr;
    if (info->pszDisplayName) {
        // The search starts before the last character, so a closing slash is not taken for the
        // separator: "/a/docs/" finds the slash at 2 and gives "docs/".
        size_t slash = path.find_last_of("/\\", path.size() > 1 ? path.size() - 2 : 0);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::strncpy(info->pszDisplayName, name.c_str(), MAX_PATH - 1);
        // strncpy writes no zero when the name fills the count, so the last byte is set here. The
        // buffer must hold MAX_PATH bytes.
        info->pszDisplayName[MAX_PATH - 1] = 0;
    }
    return reinterpret_cast<PIDLIST_ABSOLUTE>(new FolderItem{path});
}

BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE item, LPSTR path) {
    if (!item || !path) return FALSE;
    const std::string& text = reinterpret_cast<const FolderItem*>(item)->path;
    // The caller gives no size, so its buffer must hold MAX_PATH bytes; a longer path is refused
    // and leaves an empty string.
    if (text.size() + 1 > MAX_PATH) {
        path[0] = 0;
        return FALSE;
    }
    std::memcpy(path, text.c_str(), text.size() + 1);
    return TRUE;
}

void ILFree(PIDLIST_ABSOLUTE item) { delete reinterpret_cast<FolderItem*>(item); }

BOOL ChooseColorA(CHOOSECOLORA* record) {
    S().lastError = 0;
    if (!record || record->lStructSize != kChooseColorRecordSize) {
        S().lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    // Without CC_RGBINIT the responder starts from black. The record's colour changes only when a
    // choice is made, and then with its top byte cleared.
    COLORREF colour = (record->Flags & CC_RGBINIT) ? record->rgbResult : 0;
    if (!S().responder || !S().responder->ChooseColor(&colour)) return FALSE;
    record->rgbResult = colour & 0x00FFFFFF;
    return TRUE;
}

HWND GetParent(HWND window) {
    DialogWindow* w = WindowOf(window);
    return w ? w->parent : GetFrameWindowParent(window);
}

HWND GetDlgItem(HWND dialog, int32_t id) {
    if (!WindowOf(dialog)) return nullptr;
    // Only direct children are searched, so a template control is found through the hook window
    // and not through the dialog.
    for (auto& [key, w] : S().windows)
        if (w.parent == dialog && w.id == id) return reinterpret_cast<HWND>(key);
    return nullptr;
}

int32_t GetDlgCtrlID(HWND window) {
    DialogWindow* w = WindowOf(window);
    return w ? w->id : 0;
}

int32_t GetWindowTextA(HWND window, LPSTR text, int32_t max) {
    DialogWindow* w = WindowOf(window);
    std::string title;
    if (!w && !GetFrameWindowText(window, &title)) return 0;
    if (!text || max <= 0) return 0;
    const std::string& whole = w ? w->text : title;
    // max includes the zero: "Open" with max 3 gives "Op" and the answer 2.
    int32_t n = int32_t(whole.size()) < max - 1 ? int32_t(whole.size()) : max - 1;
    std::memcpy(text, whole.data(), size_t(n));
    text[n] = 0;
    return n;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    DialogWindow* w = WindowOf(window);
    if (!w) return SetFrameWindowText(window, text) ? TRUE : FALSE;
    w->text = text ? text : "";
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    DialogWindow* w = WindowOf(window);
    if (!w) return GetFrameWindowRect(window, rect);
    if (!rect) return FALSE;
    *rect = w->rect;
    // Each rectangle is relative to its parent, so the origins are added up to the dialog, whose
    // own is on the screen. A control at (10, 20) in a hook window at (0, 400) of a dialog at
    // (100, 100) comes out at (110, 520).
    for (DialogWindow* p = WindowOf(w->parent); p; p = WindowOf(p->parent)) {
        rect->left += p->rect.left;
        rect->right += p->rect.left;
        rect->top += p->rect.top;
        rect->bottom += p->rect.top;
    }
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    RECT r;
    if (!point || !GetWindowRect(window, &r)) return FALSE;
    // The window's top left corner is taken as the client origin; dialog windows have no border of
    // their own.
    point->x -= r.left;
    point->y -= r.top;
    return TRUE;
}

BOOL MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, BOOL) {
    DialogWindow* w = WindowOf(window);
    if (!w) return FALSE;
    // Position and size become edges in the parent's coordinates, as the table keeps them. Only
    // dialog windows can be moved here.
    w->rect = RECT{x, y, x + width, y + height};
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogWindow* w = WindowOf(window);
    if (!w) return DispatchFrameMessage(window, message, wParam, lParam);
    // Windows other than the type box keep -1, which means no selection.
    if (message == CB_GETCURSEL) return w->selection;
    if (message == WM_SETFONT) {
        w->hasFont = true;
        w->font = wParam;
    }
    return 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Every window made in FrameWindows has a procedure value.
    if (!WindowOf(window) && !GetWindowLongA(window, GWL_WNDPROC)) return FALSE;
    // Only queued. Deliver takes messages for dialog windows, DeliverPostedMessages those for the
    // rest, and PeekMessageA may take either.
    S().posted.push_back(PostedMessage{window, message, wParam, lParam});
    return TRUE;
}

BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove) {
    std::vector<PostedMessage>& queue = S().posted;
    // A range of 0 to 0 means no limit on the message number.
    bool anyNumber = first == 0 && last == 0;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (window && it->window != window) continue;
        if (!anyNumber && (it->message < first || it->message > last)) continue;
        if (message) *message = MSG{it->window, it->message, it->wParam, it->lParam};
        // The message has been copied out by now, and the return follows at once because erasing
        // makes the iterator useless. Without PM_REMOVE it stays queued and is found again next
        // time.
        if (remove & PM_REMOVE) queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

void DeliverPostedMessages() {
    // Due messages leave the queue before the first is dispatched, since a window's procedure may
    // post more and change the queue under the loop. Those new ones wait for the next call.
    // Messages for dialog windows keep their place.
    std::vector<PostedMessage> due;
    std::vector<PostedMessage>& queue = S().posted;
    for (auto it = queue.begin(); it != queue.end();) {
        if (WindowOf(it->window)) {
            ++it;
            continue;
        }
        due.push_back(*it);
        it = queue.erase(it);
    }
    for (const PostedMessage& m : due) DispatchFrameMessage(m.window, m.message, m.wParam, m.lParam);
}

// False until the window has been sent WM_SETFONT, so a font value of 0 that was set can be told
// from none.
bool GetControlFont(HWND window, WPARAM* font) {
    DialogWindow* w = WindowOf(window);
    if (!w || !w->hasFont) return false;
    if (font) *font = w->font;
    return true;
}

HWND GetForegroundWindow() {
    // The shell's frame, once it exists.
    const PortInitRecord* shell = TbxPortInitRecord();
    auto frame = shell ? static_cast<HWND>(shell->frameWindow) : nullptr;
    // A handle without a class name is treated as no window, so null is answered.
    return frame && !WindowClassName(frame).empty() ? frame : nullptr;
}

HWND GetActiveWindow() { return GetForegroundWindow(); }

// Drops the responder too, so a test must set it again before it runs a dialog.
void ResetCommonDialogs() { S() = DialogState{}; }

} // namespace win32
