/*
 * Keeps the program's windows as records in one map and answers the Win32 window calls from it,
 * with classes, atoms, file drops and a log of calls beside it. A message goes to a window's own
 * procedure, else its class's, else the default one. Windows that stand for a toolbox window hold
 * a pointer to it, and their title, size, visibility and update region are asked of the toolbox.
 * The second half lets one process per class name hold a lock and a local socket; a later process
 * finds that socket as a window handle and sends it one command, which the first one polls for.
 */
#include "platform/win32/FrameWindows.h"

#include "platform/screen/FrontEnd.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Clipboard.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/ModuleResources.h"
#include "platform/win32/Profile.h"
#include "platform/win32/RichEdit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef QZ_PRODUCT_NAME
// Used only when the build defines no name of its own.
#define QZ_PRODUCT_NAME "Quazix"
#endif

namespace win32 {

namespace {

constexpr UINT kProductNameString = 2176;

struct FrameWindow {
    std::string className;
    RECT rect;
    std::string title;
    bool shown = false;
    bool acceptsDrops = false;
    // A subclass's procedure, in place of the class's.
    WNDPROC procedure = nullptr;
    // For the native window of a toolbox window: that window.
    void* toolbox = nullptr;
    // Null for a top-level window. DestroyChildWindows, FindWindowExA and GetTopWindow work out
    // the tree from this field alone, as no list of children is kept.
    HWND parent = nullptr;
    LONG_PTR style = 0, userData = 0, id = 0;
    // A pop-up menu's window (on top of every other).
    bool menuWindow = false;
    // The small and big icons (WM_SETICON), the caller's.
    LPARAM icons[2] = {0, 0};
    // Left by SW_MAXIMIZE until SW_RESTORE.
    bool maximised = false;
    // WM_SETFONT's font and BM_SETCHECK's state.
    WPARAM font = 0;
    WPARAM check = 0;
};

struct FrameState {
    std::vector<std::string> classes;
    std::map<std::string, WNDPROC> procedures;
    // Each atom's spelling as first added, and its use count; the entry goes when the count falls
    // to 0.
    std::map<ATOM, std::pair<std::string, int>> atoms;
    // Window handles are numbers from 2 up; 1 is the desktop.
    std::map<uintptr_t, FrameWindow> windows;
    // Numbers only grow and ResetFrameWindows carries the counter over, so the handle of a
    // destroyed window does not come to mean a newer one.
    uintptr_t nextWindow = 2;
    // 0 means no limit is set, and SetMessageQueue then takes any size from 8 up.
    int largestQueue = 0;
    std::map<uintptr_t, std::vector<std::string>> drops;
    uintptr_t nextDrop = 1;
    std::vector<std::string> log;
};

FrameState& State() {
    static FrameState state;
    return state;
}

// The procedures of the system classes a module makes available (the
// common controls'): kept apart from the program's classes, which tests
// forget between them.
std::map<std::string, WNDPROC>& SystemProcedures() {
    static std::map<std::string, WNDPROC> procedures;
    return procedures;
}

// The program's own registration wins over a system class of the same name. An entry with a null
// procedure falls through to the system table, and a null answer makes the callers use
// DefWindowProcA.
WNDPROC ClassProcedure(const std::string& className) {
    auto at = State().procedures.find(className);
    if (at != State().procedures.end() && at->second) return at->second;
    auto system = SystemProcedures().find(className);
    return system != SystemProcedures().end() ? system->second : nullptr;
}

HWND Handle(uintptr_t n) { return reinterpret_cast<HWND>(n); }
uintptr_t Number(HWND window) { return reinterpret_cast<uintptr_t>(window); }

// The pointer goes into the map: it survives the adding of other windows but dangles once this one
// is erased. Look the handle up again after any call that may run a window procedure.
FrameWindow* Find(HWND window) {
    auto it = State().windows.find(Number(window));
    return it == State().windows.end() ? nullptr : &it->second;
}

// Copies at most size - 1 bytes and ends them with a zero; with no buffer or no room it writes
// nothing.
void CopyOut(const std::string& text, LPSTR buffer, size_t size) {
    if (!buffer || size == 0) return;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

} // namespace

const char* ProductName() { return QZ_PRODUCT_NAME; }

// The product name's id is answered from ProductName, whatever the resources hold; other ids are
// read from the module's "STR " resources. The answer is the length that fits: "Hello" into 4
// bytes gives "Hel" and 3. A missing string gives an empty buffer and 0.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
    std::string text;
    if (id == kProductNameString) {
        text = ProductName();
    } else {
        HMODULE module = instance ? instance : GetModuleHandleA(nullptr);
        HRSRC found = FindResourceA(module, MakeIntResourceA(uint16_t(id)), "STR ");
        if (!found) {
            CopyOut("", buffer, size_t(std::max(size, 0)));
            return 0;
        }
        const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
        DWORD length = SizeofResource(module, found);
        // The resource starts with a length byte. The length is capped by the bytes really there,
        // so a record of 4 bytes whose first byte says 10 yields 3 characters.
        if (data && length > 0) text.assign(reinterpret_cast<const char*>(data + 1), std::min<DWORD>(data[0], length - 1));
    }
    if (size <= 0) return 0;
    CopyOut(text, buffer, size_t(size));
    return int(std::min(text.size(), size_t(size - 1)));
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (!windowClass || !windowClass->className) return 0;
    std::vector<std::string>& classes = State().classes;
    // Names are compared with case. A name already registered answers 0 and leaves the first
    // procedure in place.
    if (std::find(classes.begin(), classes.end(), windowClass->className) != classes.end()) return 0;
    classes.push_back(windowClass->className);
    State().procedures[windowClass->className] = windowClass->procedure;
    return ATOM(0xC000 + classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    if (!className) return FALSE;
    std::vector<std::string>& classes = State().classes;
    auto at = std::find(classes.begin(), classes.end(), className);
    if (at == classes.end()) return FALSE;
    classes.erase(at);
    return TRUE;
}

std::vector<std::string> RegisteredClassNames() { return State().classes; }

BOOL SetMessageQueue(int size) {
    if (size < 8) return FALSE;
    return State().largestQueue == 0 || size <= State().largestQueue ? TRUE : FALSE;
}

void SetLargestMessageQueue(int size) { State().largestQueue = size; }

// Enters the window in the map first, then records its geometry, tells the front end and sends
// WM_CREATE last, so the procedure runs with a complete window behind its handle. What the
// procedure answers to WM_CREATE is not read. An unregistered class that is not a system one gives
// null.
HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                     HWND parent, HINSTANCE) {
    if (!className) return nullptr;
    std::string name = className;
    std::vector<std::string>& classes = State().classes;
    // The system's own classes (the MDI client, buttons, dialogs) need no
    // registration.
    bool system = name == "mdiclient" || name == "BUTTON" || name == "#32770" || SystemProcedures().count(name);
    if (!system && std::find(classes.begin(), classes.end(), name) == classes.end()) return nullptr;
    uintptr_t n = State().nextWindow++;
    // A reference into a std::map stays good while other windows are added, so made can be used
    // after the calls below; it is not touched once WM_CREATE has gone out.
    FrameWindow& made = State().windows[n] = FrameWindow{name, RECT{x, y, x + width, y + height}, title ? title : ""};
    made.style = LONG_PTR(style);
    made.parent = parent;
    made.shown = (style & WS_VISIBLE) != 0;
    WINDOWPLACEMENT placement{};
    placement.rcNormalPosition = RECT{x, y, x + width, y + height};
    SetWindowGeometry(Handle(n), width, height, false, placement);
    // The program's frame (a top-level overlapped window of its own class)
    // is the one window a front end shows on the desktop.
    if (FrontEnd* frontEnd = CurrentFrontEnd();
        frontEnd && !system && !parent && (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW)
        frontEnd->FrameCreated(Handle(n), made.rect);
    DispatchFrameMessage(Handle(n), WM_CREATE, 0, 0);
    return Handle(n);
}

BOOL DestroyWindow(HWND window) {
    // WM_DESTROY goes out while the record still exists, so the procedure can still read its
    // window's data. The window is looked up again afterwards because the procedure may itself
    // have removed it.
    if (Find(window)) DispatchFrameMessage(window, WM_DESTROY, 0, 0);
    if (FrontEnd* frontEnd = CurrentFrontEnd(); frontEnd && Find(window)) frontEnd->FrameDestroyed(window);
    ForgetWindowGeometry(window);
    return State().windows.erase(Number(window)) ? TRUE : FALSE;
}

// Answers whether the window was shown before, not whether the call worked. Any command but 0
// counts as shown.
BOOL ShowWindow(HWND window, int show) {
    FrameWindow* w = Find(window);
    if (!w) return FALSE;
    bool was = w->shown;
    w->shown = show != 0;
    NoteShowCommand(window, show);
    if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->FrameShown(window, show);
    // The toolbox window is zoomed only when the state changes: a second SW_MAXIMIZE, or
    // SW_RESTORE on a window that is not maximised, does nothing here. Other commands leave the
    // maximised flag as it is.
    if ((show == SW_MAXIMIZE || show == SW_RESTORE) && w->maximised != (show == SW_MAXIMIZE)) {
        w->maximised = show == SW_MAXIMIZE;
        if (w->toolbox)
            TbxZoomWindow(static_cast<WindowPtr>(w->toolbox), w->maximised ? kInZoomOut : kInZoomIn, false);
    }
    return was ? TRUE : FALSE;
}

void DestroyChildWindows(HWND parent) {
    // The handles are collected first because destroying a window erases it from the map being
    // walked. Each child's own children go before it, and toolbox windows are left to
    // DetachToolboxWindow.
    std::vector<uintptr_t> children;
    for (auto& [n, w] : State().windows)
        if (w.parent == parent && !w.toolbox) children.push_back(n);
    for (uintptr_t n : children) {
        DestroyChildWindows(Handle(n));
        DestroyWindow(Handle(n));
    }
}

// Walks the windows in order of their handles, which is the order they were made in. With after
// given, the search starts at the window behind it; if that handle is not in the map, nothing is
// found. A null class or title matches any.
HWND FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR title) {
    bool started = after == nullptr;
    for (auto& [n, w] : State().windows) {
        if (!started) {
            started = Handle(n) == after;
            continue;
        }
        if (w.parent != parent) continue;
        if (className && w.className != className) continue;
        if (title && w.title != title) continue;
        return Handle(n);
    }
    return nullptr;
}

// Converts in place from dialog units to pixels: {4, 8, 40, 16} becomes {8, 16, 80, 32}. The
// dialog must be a live window, though its font is not looked at.
BOOL MapDialogRect(HWND dialog, RECT* rect) {
    if (!Find(dialog) || !rect) return FALSE;
    // The dialog base units of the "System" font: 8 by 16 pixels, a
    // horizontal dialog unit a quarter of one, a vertical one an eighth.
    constexpr LONG kBaseX = 8, kBaseY = 16;
    *rect = RECT{rect->left * kBaseX / 4, rect->top * kBaseY / 8, rect->right * kBaseX / 4, rect->bottom * kBaseY / 8};
    return TRUE;
}

BOOL IsZoomed(HWND window) {
    FrameWindow* w = Find(window);
    return w && w->maximised ? TRUE : FALSE;
}

BOOL GetFrameWindowRect(HWND window, RECT* rect) {
    FrameWindow* w = Find(window);
    if (!w || !rect) return FALSE;
    // A toolbox window may be moved through the toolbox, so its frame is asked for each time
    // instead of being read from the record.
    if (w->toolbox) {
        Rect r = TbxWindowStructureRect(static_cast<WindowPtr>(w->toolbox));
        *rect = RECT{r.left, r.top, r.right, r.bottom};
    } else {
        *rect = w->rect;
    }
    return TRUE;
}

std::string WindowClassName(HWND window) {
    FrameWindow* w = Find(window);
    return w ? w->className : std::string();
}

bool SetFrameWindowText(HWND window, LPCSTR text) {
    FrameWindow* w = Find(window);
    if (!w) return false;
    w->title = text ? text : "";
    if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->FrameTitled(window, w->title);
    if (w->toolbox) {
        // The toolbox title holds at most 255 bytes.
        uint8_t title[256];
        // The toolbox takes a length byte followed by the text. A title of 300 bytes stays whole
        // in the record and for the front end, but reaches the toolbox as 255.
        size_t n = std::min<size_t>(w->title.size(), 255);
        title[0] = uint8_t(n);
        std::memcpy(title + 1, w->title.data(), n);
        TbxSetWTitle(static_cast<WindowPtr>(w->toolbox), title);
    }
    return true;
}

bool GetFrameWindowText(HWND window, std::string* text) {
    FrameWindow* w = Find(window);
    if (!w) return false;
    // Read back from the toolbox, so a title set there directly is seen too. A null text only asks
    // whether the window exists.
    if (text && w->toolbox) {
        uint8_t title[256];
        TbxGetWTitle(static_cast<WindowPtr>(w->toolbox), title);
        text->assign(reinterpret_cast<const char*>(title + 1), title[0]);
    } else if (text) {
        *text = w->title;
    }
    return true;
}

HWND GetFrameWindowParent(HWND window) {
    FrameWindow* w = Find(window);
    return w ? w->parent : nullptr;
}

// Does not wait for a user: the text is logged, shown to the dialog responder when one is set, and
// the answer is IDOK whatever buttons were asked for. The caption reaches only the log.
int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    State().log.push_back(std::string("MessageBox ") + (caption ? caption : "") + "|" + (text ? text : ""));
    if (DialogResponder* responder = GetDialogResponder()) {
        EngineDialog dialog;
        dialog.name = "attention";
        dialog.texts["mess0"] = text ? text : "";
        responder->AnswerEngineDialog(&dialog);
    }
    return IDOK;
}

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR name) {
    State().log.push_back(std::string("LoadAccelerators ") + (name ? name : ""));
    // A token naming the table: nothing reads its entries headless.
    return reinterpret_cast<HACCEL>(uintptr_t(1));
}

BOOL UpdateWindow(HWND window) {
    // Logged before the handle is checked, so calls on unknown windows appear in the log as well.
    State().log.push_back("UpdateWindow");
    if (!Find(window)) return FALSE;
    // The shown child controls of the window paint themselves now.
    std::vector<uintptr_t> children;
    for (auto& [n, w] : State().windows)
        if (w.parent == window && !w.toolbox && w.shown) children.push_back(n);
    // The children were collected first because a paint procedure may create or destroy windows.
    // One that has gone by its turn is harmless: the dispatch finds no record and answers 0.
    for (uintptr_t n : children) DispatchFrameMessage(Handle(n), WM_PAINT, 0, 0);
    return TRUE;
}

HWND SetClipboardViewer(HWND window) {
    State().log.push_back("SetClipboardViewer");
    SetClipboardViewerWindow(window);
    return nullptr;
}

// The leaving window is not looked at: the next one simply becomes the viewer, or none when next
// is null.
BOOL ChangeClipboardChain(HWND, HWND next) {
    State().log.push_back("LeaveClipboardChain");
    SetClipboardViewerWindow(next);
    return TRUE;
}

BOOL WinHelpA(HWND, LPCSTR helpFile, UINT command, uintptr_t data) {
    std::string line = std::string("WinHelp ") + (helpFile ? helpFile : "") + " " + std::to_string(command);
    // For the two key commands data is a pointer to the keyword's text; for the context and finder
    // commands below it is a plain number.
    if (command == HELP_KEY || command == HELP_PARTIALKEY)
        line += std::string(" ") + (data ? reinterpret_cast<const char*>(data) : "");
    if (command == HELP_CONTEXT || command == HELP_FINDER) {
        line += " " + std::to_string(data);
        std::fprintf(stderr, "help file %s, %s %lu (no help viewer here)\n", helpFile ? helpFile : "",
                     command == HELP_CONTEXT ? "context" : "contents", static_cast<unsigned long>(data));
    }
    State().log.push_back(line);
    return TRUE;
}

const std::vector<std::string>& FrameCallLog() { return State().log; }
void ClearFrameCallLog() { State().log.clear(); }

// Calls the procedure directly and returns its answer; nothing is queued. The record is not read
// after the call, so a procedure may destroy its own window. An unknown handle answers 0.
LRESULT DispatchFrameMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    FrameWindow* w = Find(window);
    if (!w) return 0;
    if (w->procedure) return w->procedure(window, message, wParam, lParam);
    WNDPROC procedure = ClassProcedure(w->className);
    return procedure ? procedure(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

// A null procedure still makes the class name known, so windows of it can be made; their messages
// then go to DefWindowProcA.
void SetSystemClassProcedure(LPCSTR className, WNDPROC procedure) {
    if (className) SystemProcedures()[className] = procedure;
}

bool FindClassProcedure(LPCSTR className, WNDPROC* procedure) {
    // className must not be null. *procedure is written only when the class is known, and is then
    // never null.
    const std::string name = className;
    const std::vector<std::string>& classes = State().classes;
    const bool registered = std::find(classes.begin(), classes.end(), name) != classes.end();
    const bool builtIn = name == "mdiclient" || name == "BUTTON" || name == "#32770";
    if (!registered && !builtIn && !SystemProcedures().count(name)) return false;
    WNDPROC found = ClassProcedure(name);
    *procedure = found ? found : &DefWindowProcA;
    return true;
}

BOOL PostForeignMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    char line[96];
    std::snprintf(line, sizeof line, "Post %#x %llu %lld", unsigned(message), static_cast<unsigned long long>(wParam),
                  static_cast<long long>(lParam));
    State().log.push_back(line);
    return TRUE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stores the few values a control is expected to remember: its font, its check state and its
    // two icons. Any other message answers 0.
    FrameWindow* w = Find(window);
    if (!w) return 0;
    switch (message) {
    case WM_SETFONT: w->font = wParam; return 0;
    case WM_GETFONT: return LRESULT(w->font);
    case BM_SETCHECK: w->check = wParam; return 0;
    case BM_GETCHECK: return LRESULT(w->check);
    default: break;
    }
    if (message != WM_SETICON && message != WM_GETICON) return 0;
    // Any wParam but ICON_BIG means the small icon. Setting and getting share the path below: both
    // answer the icon held before the call, and only WM_SETICON changes it.
    LPARAM& slot = w->icons[wParam == ICON_BIG ? 1 : 0];
    LPARAM previous = slot;
    if (message == WM_SETICON) slot = lParam;
    return previous;
}
LRESULT DefFrameProcA(HWND window, HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}
LRESULT DefMDIChildProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Answers the procedure that was in effect, the class's or the default one if there was no
// subclass, so the new procedure can pass messages on through CallWindowProcA. Setting null
// removes the subclass.
WNDPROC SetWindowProcedure(HWND window, WNDPROC procedure) {
    return reinterpret_cast<WNDPROC>(SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return (procedure ? procedure : DefWindowProcA)(window, message, wParam, lParam);
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    FrameWindow* w = Find(window);
    if (!w) return FALSE;
    // The flags replace the caller's values with the present ones before the rectangle is rebuilt.
    // With SWP_NOMOVE, a window at {10, 20, 110, 70} given a size of 200 by 80 becomes {10, 20,
    // 210, 100}. The stacking argument is ignored.
    RECT& r = w->rect;
    if (flags & SWP_NOMOVE) {
        x = r.left;
        y = r.top;
    }
    if (flags & SWP_NOSIZE) {
        width = r.right - r.left;
        height = r.bottom - r.top;
    }
    r = RECT{x, y, x + width, y + height};
    WINDOWPLACEMENT placement{};
    placement.rcNormalPosition = r;
    SetWindowGeometry(window, width, height, false, placement);
    return TRUE;
}

namespace {
std::string Folded(LPCSTR name) {
    std::string s = name ? name : "";
    // The cast matters: tolower is undefined for a negative char, which bytes from 128 up may be.
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}
} // namespace

ATOM GlobalFindAtomA(LPCSTR name) {
    if (!name || !*name) return 0;
    for (const auto& [atom, entry] : State().atoms)
        if (Folded(entry.first.c_str()) == Folded(name)) return atom;
    return 0;
}

// Names that differ only in case share an atom. Adding "Quick" and then "QUICK" gives the same
// number with a count of 2, keeps the spelling "Quick", and needs two deletes before it goes.
ATOM GlobalAddAtomA(LPCSTR name) {
    if (!name || !*name) return 0;
    if (ATOM atom = GlobalFindAtomA(name)) {
        ++State().atoms[atom].second;
        return atom;
    }
    // Takes the lowest free number from 0xC000 up, so the number of a deleted atom is used again.
    ATOM atom = 0xC000;
    while (State().atoms.count(atom)) ++atom;
    State().atoms[atom] = {name, 1};
    return atom;
}

UINT GlobalGetAtomNameA(ATOM atom, LPSTR buffer, int size) {
    auto at = State().atoms.find(atom);
    if (at == State().atoms.end() || size <= 0) {
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    CopyOut(at->second.first, buffer, size_t(size));
    return UINT(std::min<size_t>(at->second.first.size(), size_t(size - 1)));
}

// 0 means success; an unknown atom is handed back as the sign of failure.
ATOM GlobalDeleteAtom(ATOM atom) {
    auto at = State().atoms.find(atom);
    if (at == State().atoms.end()) return atom;
    if (--at->second.second == 0) State().atoms.erase(at);
    return 0;
}

HDROP MakeFileDrop(const std::vector<std::string>& paths) {
    uintptr_t n = State().nextDrop++;
    State().drops[n] = paths;
    return reinterpret_cast<HDROP>(n);
}

// Three questions in one call: index 0xFFFFFFFF asks for the number of paths, no buffer asks for a
// path's full length, and otherwise the path is copied and the copied length answered. A path of
// 12 bytes into a buffer of 8 gives 7. An unknown or finished drop answers 0.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size) {
    auto it = State().drops.find(reinterpret_cast<uintptr_t>(drop));
    if (it == State().drops.end()) return 0;
    if (index == 0xFFFFFFFFu) return UINT(it->second.size());
    if (index >= it->second.size()) return 0;
    const std::string& path = it->second[index];
    if (!buffer || size == 0) return UINT(path.size());
    CopyOut(path, buffer, size);
    return UINT(std::min<size_t>(path.size(), size - 1));
}

void DragFinish(HDROP drop) { State().drops.erase(reinterpret_cast<uintptr_t>(drop)); }

void DragAcceptFiles(HWND window, BOOL accept) {
    if (FrameWindow* w = Find(window)) w->acceptsDrops = accept != FALSE;
}

bool AcceptsDroppedFiles(HWND window) {
    FrameWindow* w = Find(window);
    return w && w->acceptsDrops;
}

// Gives a toolbox window a native handle. No class is needed and no WM_CREATE is sent. The pointer
// is borrowed, so DetachToolboxWindow must be called before the toolbox window is freed; later
// calls would otherwise pass on a dead pointer.
HWND AttachToolboxWindow(void* toolboxWindow, HWND parent, DWORD style) {
    uintptr_t n = State().nextWindow++;
    FrameWindow w;
    w.className = "toolbox";
    w.toolbox = toolboxWindow;
    w.parent = parent;
    w.style = LONG_PTR(style);
    State().windows[n] = w;
    return Handle(n);
}

// Forgets only the native side, without WM_DESTROY. A handle with no toolbox window behind it is
// left alone.
void DetachToolboxWindow(HWND window) {
    FrameWindow* w = Find(window);
    if (w && w->toolbox) {
        State().windows.erase(Number(window));
        ForgetWindowGeometry(window);
    }
}

void* ToolboxWindowOf(HWND window) {
    FrameWindow* w = Find(window);
    return w ? w->toolbox : nullptr;
}

bool FrameWindowClientSize(HWND window, LONG* width, LONG* height) {
    FrameWindow* w = Find(window);
    // Only toolbox windows answer here; for the others width and height are left untouched.
    if (!w || !w->toolbox) return false;
    Rect r = TbxWindowContentRect(static_cast<WindowPtr>(w->toolbox));
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return true;
}

LONG_PTR GetWindowLongA(HWND window, int index) {
    FrameWindow* w = Find(window);
    if (!w) return 0;
    switch (index) {
    case GWL_STYLE: return w->style;
    case GWL_USERDATA: return w->userData;
    case GWL_ID: return w->id;
    // A live window never answers null here: without a subclass or class procedure the default one
    // is given, so the value can always be called.
    case GWL_WNDPROC: {
        if (w->procedure) return reinterpret_cast<LONG_PTR>(w->procedure);
        WNDPROC procedure = ClassProcedure(w->className);
        return reinterpret_cast<LONG_PTR>(procedure ? procedure : &DefWindowProcA);
    }
    default: return 0;
    }
}

LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value) {
    FrameWindow* w = Find(window);
    if (!w) return 0;
    // Read before the change, since it is the answer. 0 can therefore mean an old value of 0 as
    // well as an unknown window or index.
    LONG_PTR previous = GetWindowLongA(window, index);
    switch (index) {
    case GWL_STYLE: w->style = value; break;
    case GWL_USERDATA: w->userData = value; break;
    case GWL_ID: w->id = value; break;
    case GWL_WNDPROC: w->procedure = reinterpret_cast<WNDPROC>(value); break;
    default: return 0;
    }
    return previous;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    FrameWindow* w = Find(window);
    if (!w || !point) return FALSE;
    // Adds the corner of the content area: for a window whose content starts at (100, 50), the
    // point (5, 7) becomes (105, 57). Windows without a toolbox window use the corner of their own
    // rectangle, without adding a parent's.
    if (w->toolbox) {
        Rect r = TbxWindowContentRect(static_cast<WindowPtr>(w->toolbox));
        point->x += r.left;
        point->y += r.top;
    } else {
        point->x += w->rect.left;
        point->y += w->rect.top;
    }
    return TRUE;
}

BOOL IsWindowVisible(HWND window) {
    FrameWindow* w = Find(window);
    if (!w) return FALSE;
    return (w->toolbox ? TbxIsWindowVisible(static_cast<WindowPtr>(w->toolbox)) : w->shown) ? TRUE : FALSE;
}

namespace {

// A region in client coordinates as a toolbox region (null: whole client).
BOOL ChangeUpdate(HWND window, const BandList* bands, bool validate) {
    FrameWindow* w = Find(window);
    if (!w || !w->toolbox) return FALSE;
    ::Handle region = 0;
    // Without bands the region stays 0, which stands for the whole content. A region made here is
    // also disposed of here, after the toolbox call.
    if (bands) {
        region = TbxNewRgn();
        WriteRegionBands(region, *bands);
    }
    TbxChangeContentUpdate(static_cast<WindowPtr>(w->toolbox), region, validate);
    if (region) TbxDisposeRgn(region);
    return TRUE;
}

BOOL ChangeUpdateRect(HWND window, const RECT* rect, bool validate) {
    if (!rect) return ChangeUpdate(window, nullptr, validate);
    // The two rectangle types order their fields differently: RECT starts with left, Rect with
    // top. The values are narrowed to 16 bits, so client coordinates must fit in that range.
    Rect client{int16_t(rect->top), int16_t(rect->left), int16_t(rect->bottom), int16_t(rect->right)};
    // Panes invalidate the same boxes again and again before the next
    // update; a box already waiting for it changes nothing.
    if (!validate) {
        FrameWindow* w = Find(window);
        if (w && w->toolbox && TbxContentUpdateCovers(static_cast<WindowPtr>(w->toolbox), client)) return TRUE;
    }
    BandList bands = RectBands(client);
    return ChangeUpdate(window, &bands, validate);
}

BOOL ChangeUpdateRegion(HWND window, HRGN region, bool validate) {
    BandList bands;
    // A null region, or one whose bands cannot be read, counts as the whole client area.
    if (!region || !GetRegionBands(region, bands)) return ChangeUpdate(window, nullptr, validate);
    return ChangeUpdate(window, &bands, validate);
}

} // namespace

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) {
    // A shown child window of its own (no toolbox window behind it, as the
    // rich-text control) has no update pass to wait for: it paints at once.
    FrameWindow* w = Find(window);
    if (w && !w->toolbox && w->parent && w->shown) {
        DispatchFrameMessage(window, WM_PAINT, 0, 0);
        return TRUE;
    }
    return ChangeUpdateRect(window, rect, false);
}
BOOL ValidateRect(HWND window, const RECT* rect) { return ChangeUpdateRect(window, rect, true); }
BOOL InvalidateRgn(HWND window, HRGN region, BOOL) { return ChangeUpdateRegion(window, region, false); }
BOOL ValidateRgn(HWND window, HRGN region) { return ChangeUpdateRegion(window, region, true); }

// Reads the pending update into a temporary toolbox region, turns it into bands and copies those
// into the caller's region, which must already exist. Both temporaries are released here. The
// answer is CombineRgn's kind, or ERROR for a window without a toolbox window.
int GetUpdateRgn(HWND window, HRGN region, BOOL) {
    FrameWindow* w = Find(window);
    if (!w || !w->toolbox || !region) return ERROR;
    ::Handle update = TbxNewRgn();
    bool read = TbxGetContentUpdate(static_cast<WindowPtr>(w->toolbox), update);
    BandList bands = read ? ReadRegionBands(update) : BandList{};
    TbxDisposeRgn(update);
    if (!read) return ERROR;
    HRGN made = CreateRegionFromBands(bands);
    int kind = made ? CombineRgn(region, made, nullptr, RGN_COPY) : ERROR;
    if (made) DeleteObject(made);
    return kind;
}

// Adds a shown window with no parent, no class registration and no WM_CREATE. The menuWindow flag
// is what puts it above the others in GetTopWindow.
HWND CreateMenuWindow(const RECT& rect) {
    uintptr_t n = State().nextWindow++;
    FrameWindow w;
    w.className = "#32768";
    w.rect = rect;
    w.shown = true;
    w.menuWindow = true;
    State().windows[n] = w;
    return Handle(n);
}

HWND GetTopWindow(HWND window) {
    if (!window) {
        // Handles grow, so the newest menu window is the last one found.
        HWND menu = nullptr;
        for (auto& [n, w] : State().windows)
            if (w.menuWindow) menu = Handle(n);
        return menu ? menu : GetForegroundWindow();
    }
    // For a given window, answers the first toolbox window in the toolbox's list whose native
    // parent it is. Children without a toolbox window are not considered.
    for (WindowPtr t = TbxLMGetWindowList(); t; t = TbxGetNextWindow(t)) {
        HWND native = TbxGetWindowHWND(t);
        FrameWindow* w = Find(native);
        if (w && w->parent == window) return native;
    }
    return nullptr;
}

HWND GetWindowParent(HWND window) {
    FrameWindow* w = Find(window);
    return w ? w->parent : nullptr;
}

void ResetFrameWindows() {
    // The toolbox windows' own stay: they go with their toolbox windows.
    std::map<uintptr_t, FrameWindow> kept;
    for (auto& entry : State().windows) {
        if (entry.second.toolbox)
            kept.insert(entry);
        else
            ForgetWindowGeometry(Handle(entry.first));
    }
    // Saved across the reset so that handles from before it cannot match windows made after it.
    // Classes, atoms, drops and the log start empty; the system classes' procedures are held
    // elsewhere and stay.
    uintptr_t next = State().nextWindow;
    State() = FrameState{};
    State().windows = std::move(kept);
    State().nextWindow = next;
    ReleaseProgramInstance();
}

} // namespace win32

// --- One instance per program folder ---


namespace win32 {

namespace {

// Another instance's frame: a handle with the top bit set holding its socket.
constexpr uintptr_t kRemoteWindow = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);

// A connection from another instance whose command has not all arrived: it
// is read a little at each step, so a slow or idle peer never holds the
// program up.
struct PendingCommand {
    int fd = -1;
    std::string text;
    // When the connection was accepted or last delivered bytes; the 30 seconds of patience count
    // from here.
    std::chrono::steady_clock::time_point since;
};

// A peer that sends nothing for this long is given up.
constexpr auto kPendingCommandLife = std::chrono::seconds(30);
// Connections read at once; the oldest goes when another comes.
constexpr size_t kMostPendingCommands = 32;

struct InstanceClaim {
    // The lock lasts as long as this descriptor is open, so the system frees it even when the
    // process dies without cleaning up.
    int lockFd = -1;
    int listenFd = -1;
    // The socket tells of a connection by a signal (below), so it is asked
    // only after one came; otherwise it is asked at every turn.
    bool signalled = false;
    // Oldest connection first; commands are looked for in this order.
    std::vector<PendingCommand> pending;
    std::string socketPath;
    std::string lockPath;
    // The process that made the claim (a forked child does not own it).
    pid_t owner = 0;
};

InstanceClaim& Claim() {
    static InstanceClaim claim;
    return claim;
}

// Another instance knocking: the claim's socket is set to raise SIGIO at a
// connection, and the main loop, which checks the claim at every turn, asks
// the socket only when one was raised since it last did (an accept that
// finds nothing is a system call at every turn of a busy loop). Set before
// the socket is watched, so a connection that came first is not missed.
std::atomic<int> gClaimKnocked{1};
// Runs as a signal handler, so it does no more than store to an atomic.
void OnClaimKnock(int) { gClaimKnocked.store(1, std::memory_order_relaxed); }

// Whether the socket now signals its connections. Only a signal nobody else
// handles is taken; otherwise the socket is asked at every turn as before.
bool SignalConnections(int fd, pid_t owner) {
    struct sigaction current{};
    if (::sigaction(SIGIO, nullptr, &current) != 0) return false;
    // If the handler is already in place from an earlier claim, only the new socket needs setting
    // up.
    if (current.sa_handler != OnClaimKnock) {
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) return false;
        struct sigaction action{};
        action.sa_handler = OnClaimKnock;
        sigemptyset(&action.sa_mask);
        // Lets the system restart many interrupted calls, so a connection arriving does not make
        // unrelated reads fail with EINTR.
        action.sa_flags = SA_RESTART;
        if (::sigaction(SIGIO, &action, nullptr) != 0) return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // The owner is set before O_ASYNC, so the signal has a receiver from the moment it is turned
    // on. The old flags are kept because the socket must remain non-blocking.
    return flags >= 0 && ::fcntl(fd, F_SETOWN, owner) == 0 && ::fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}

// This process's id, asked of the system once (the main loop checks the
// claim every turn); a forked child asks again.
pid_t gOwnId = 0;
void ForgetOwnIdInChild() { gOwnId = 0; }
pid_t OwnId() {
    // 0 stands for "not asked yet". The fork handler puts it back to 0 in a child, which then
    // stops counting as the claim's owner.
    if (!gOwnId) {
        static const bool registered = pthread_atfork(nullptr, nullptr, &ForgetOwnIdInChild) == 0;
        (void)registered;
        gOwnId = ::getpid();
    }
    return gOwnId;
}

// The per-user folder, made with mode 0700 and checked: ours and closed to others.
bool InstanceFolder(std::string* folder) {
    std::string base = ProfileFolder();
    if (base.empty()) return false;
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);
    std::string path = base + "/instances";
    // A folder that already exists is accepted here and judged by the check below, which uses
    // lstat so that a symbolic link in its place is refused rather than followed.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        return false;
    *folder = path;
    return true;
}

// Turns a class name into 16 hex digits, a file name of fixed length whatever characters the class
// holds. Every instance must get the same result, as this name is how they find each other's lock
// and socket; changing the sum would hide running instances of an older build.
std::string ClassHash(LPCSTR className) {
    uint64_t hash = 1469598103934665603ull;
    for (const char* p = className; p && *p; ++p) hash = (hash ^ uint8_t(*p)) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool SocketAddress(const std::string& path, sockaddr_un* address) {
    // The path and its zero must fit the address, which has 108 bytes on Linux; a longer path is
    // refused rather than cut, as a cut one would name another socket.
    if (path.size() >= sizeof address->sun_path) return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

int ConnectTo(const std::string& path) {
    sockaddr_un address;
    if (!SocketAddress(path, &address)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error answer instead of a SIGPIPE that would
        // end the program. A partial send is carried on from where it stopped.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

// Takes the lock first, then replaces the socket file, listens and only then records the claim.
// Any failure closes what was opened and answers FALSE. A process that already holds a claim gets
// TRUE at once.
BOOL ClaimProgramInstance(LPCSTR className) {
    InstanceClaim& claim = Claim();
    if (claim.listenFd >= 0 && claim.owner == OwnId()) return TRUE;
    std::string folder;
    if (!InstanceFolder(&folder)) return FALSE;
    std::string base = folder + "/" + ClassHash(className);
    int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return FALSE;
    // LOCK_NB makes this answer at once: a lock held by another instance means FALSE, not a wait.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return FALSE;
    }
    // Holding the lock, a socket left by an instance that died is stale.
    std::string socketPath = base + ".sock";
    ::unlink(socketPath.c_str());
    sockaddr_un address;
    int fd = SocketAddress(socketPath, &address) ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        if (fd >= 0) ::close(fd);
        ::close(lock);
        return FALSE;
    }
    // Starts as knocked, so the first ReceiveDdeExecute asks the socket even if a connection came
    // before the signal was set up.
    gClaimKnocked.store(1);
    const bool signalled = SignalConnections(fd, OwnId());
    claim = InstanceClaim{lock, fd, signalled, {}, socketPath, base + ".lock", OwnId()};
    return TRUE;
}

// Another instance is found by connecting to its socket, and the open connection becomes the
// handle: on a 64-bit system descriptor 7 gives 0x8000000000000007. Local handles are small
// numbers and do not have the top bit. The window title is not used in the search.
HWND FindWindowA(LPCSTR className, LPCSTR) {
    std::string folder;
    if (!className || !InstanceFolder(&folder)) return nullptr;
    InstanceClaim& claim = Claim();
    std::string socketPath = folder + "/" + ClassHash(className) + ".sock";
    // This program's own frame is not another instance.
    if (claim.listenFd >= 0 && claim.owner == OwnId() && claim.socketPath == socketPath) return nullptr;
    int fd = ConnectTo(socketPath);
    if (fd < 0) return nullptr;
    return reinterpret_cast<HWND>(kRemoteWindow | uintptr_t(fd));
}

namespace {
int RemoteSocket(HWND window) {
    uintptr_t n = reinterpret_cast<uintptr_t>(window);
    return (n & kRemoteWindow) ? int(n & ~kRemoteWindow) : -1;
}
} // namespace

// Only tells whether the handle is known, local or remote; nothing is raised.
BOOL SetForegroundWindow(HWND window) { return RemoteSocket(window) >= 0 || Find(window) ? TRUE : FALSE; }

// Closes the connection whether or not the sending worked, so the handle is spent afterwards. Ask
// for the process id before this call, not after.
BOOL DdeExecuteInWindow(HWND window, LPCSTR command) {
    int fd = RemoteSocket(window);
    if (fd < 0 || !command) return FALSE;
    // One command per connection: its bytes, then the end of the stream.
    bool sent = SendAll(fd, command, std::strlen(command));
    ::close(fd);
    return sent ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
    int fd = RemoteSocket(window);
    // Local windows answer 0: only a handle from FindWindowA has a peer to ask.
    if (fd < 0) return 0;
    // The peer of a connected socket is the process that listens on it.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return 0;
    if (processId) *processId = DWORD(peer.pid);
    return DWORD(peer.pid);
}

// Called at every turn of the main loop and does not wait. It accepts what has come, reads what
// each connection has ready and hands over at most one finished command; the others stay pending
// for later calls.
bool ReceiveDdeExecute(std::string* command) {
    InstanceClaim& claim = Claim();
    if (claim.listenFd < 0 || claim.owner != OwnId()) return false;
    const auto now = std::chrono::steady_clock::now();
    // The flag is cleared before the accepts, so a connection arriving during the loop sets it
    // again and is seen at the next turn. Without the signal the socket is asked every time.
    const bool knocked = !claim.signalled || gClaimKnocked.exchange(0) != 0;
    while (knocked) {
        int fd = ::accept4(claim.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        // Only processes of the same user may send commands; when the peer cannot be identified
        // the connection is dropped.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        if (claim.pending.size() >= kMostPendingCommands) {
            ::close(claim.pending.front().fd);
            claim.pending.erase(claim.pending.begin());
        }
        claim.pending.push_back(PendingCommand{fd, std::string(), now});
    }
    // A command is at most 256 characters; the sender closes after it.
    for (size_t i = 0; i < claim.pending.size(); ++i) {
        PendingCommand& p = claim.pending[i];
        bool ended = false;
        char buffer[257];
        while (!ended && p.text.size() < 256) {
            ssize_t n = ::recv(p.fd, buffer, sizeof buffer - 1, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // 0 is the sender's close, the normal end of a command. A real error ends the reading
            // in the same way, with the text received so far.
            if (n <= 0) ended = true;
            else {
                p.text.append(buffer, size_t(n));
                p.since = now;
            }
        }
        // Neither closed nor full: the connection waits for a later call unless it has been silent
        // too long.
        if (!ended && p.text.size() < 256) {
            if (now - p.since < kPendingCommandLife) continue;
            // Silent for too long: what came is not a whole command.
            ::close(p.fd);
            // Erases at i and then steps back, so that the loop's ++i lands on the entry that
            // moved into this place. At i = 0 the unsigned value wraps round and ++i brings it
            // back to 0.
            claim.pending.erase(claim.pending.begin() + std::ptrdiff_t(i--));
            continue;
        }
        // The text is moved out before the erase, because p refers to the entry being removed.
        std::string text = std::move(p.text);
        ::close(p.fd);
        claim.pending.erase(claim.pending.begin() + std::ptrdiff_t(i));
        // One read can overshoot: 200 characters held plus 256 more make 456, which is cut to 256.
        if (text.size() > 256) text.resize(256);
        if (command) *command = text;
        return true;
    }
    return false;
}

// Can be called without a claim, and leaves an empty one, so a new claim may follow.
void ReleaseProgramInstance() {
    InstanceClaim& claim = Claim();
    for (const PendingCommand& p : claim.pending) ::close(p.fd);
    if (claim.listenFd >= 0) {
        ::close(claim.listenFd);
        // A forked child closes its copies of the descriptors but leaves the socket file, which
        // the parent still listens on.
        if (claim.owner == OwnId()) ::unlink(claim.socketPath.c_str());
    }
    // Closed after the socket file is gone. Were the lock freed first, another instance could bind
    // the same path and then have its new socket removed. The lock file itself stays on disk.
    if (claim.lockFd >= 0) ::close(claim.lockFd);
    claim = InstanceClaim{};
}

} // namespace win32
