/*
 * Runs the native shell around the engine. WinMain either hands its document to an instance
 * already running or registers the window classes, builds the frame with its document area, runs
 * the engine and takes everything down again. Messages reach FrameWindowProc or
 * MdiChildWindowProc, which answer some themselves, pass many to the toolbox library and leave the
 * rest to the platform's default procedure. The window handles and the state that lasts from one
 * message to the next live in gFrame. Open requests from other starts end up in the single buffer
 * of PendingOpenRequest. ReadDebugProfile must run before the classes are registered, because the
 * MDI flag decides which classes and which kind of document area are made.
 */
#include "engine/services/FrameWindow.h"

#include "engine/services/ClipboardConversion.h"
#include "engine/services/ResourceByteOrder.h"
#include "engine/services/ToolBar.h"

#include "engine/services/ConsoleResponder.h"
#include "engine/services/MainLoop.h"
#include "engine/services/MainWindow.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/core/ProcessWindows.h"
#include "engine/commands/Sound.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/services/platform/SystemInfo.h"
#include "engine/services/Printing.h"
#include "framework/graphics/Pictures.h"

#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/FrameMessages.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/LaunchFiles.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/Files.h"
#include "platform/win32/Input.h"
#include "platform/win32/Presentation.h"
#include "platform/win32/Profile.h"
#include "platform/win32/WindowPlacement.h"

#include <cctype>
#include <filesystem>
#include <cstdio>
#include <cstring>

#include <unistd.h>

// CreateFrameWindow copies these bits into the port record, so a bit has to be set before that
// call for the library to find it there.
uint32_t ShellFlags = 0;
DebugProfile DebugProfileSettings;
uint8_t EngineStarted = 0;
uint8_t ForwardedToRunningInstance = 0;
uint32_t RunningInstanceProcess = 0;
std::string ForwardedDocument;
uint8_t ColorControlsFlag = 0;
// Holds the help file's name rather than a product name. It is empty until CreateFrameWindow loads
// string 2177 with a limit of 15, which leaves room for 14 characters and the ending zero.
char ProductNameBuffer[256] = {0};

namespace {

constexpr const char* kDebugProfile = "VIDUDOV.INI";
constexpr const char* kSubWindowClass = "TrellisSubWndClass";
constexpr const char* kDialogWindowClass = "TrellisDialogWndClass";
constexpr const char* kSubMdiWindowClass = "TrellisSubMDIWndClass";
constexpr const char* kGrayMdiWindowClass = "GrayMDIWndClass";
// The placeholder title: one non-breaking space.
constexpr const char kPlaceholderTitle[] = "\xA0";
constexpr int kColorWindow = 5;
constexpr int kColorButtonFace = 15;
// Own DC, save bits, byte-aligned client area.
constexpr uint32_t kChildClassStyle = 0x0020 | 0x0800 | 0x1000;

struct FrameState {
    win32::HWND frame = nullptr;
    win32::HWND documentArea = nullptr;
    win32::HINSTANCE instance = nullptr;
    win32::HACCEL accelerators = nullptr;
    win32::HWND nextClipboardViewer = nullptr;
    // Whether the application is active, and whether a palette change has
    // been seen yet.
    bool active = false;
    bool paletteSeen = false;
    int ddeConversations = 0;
    // Set while the frame's menus are being tracked.
    bool menuTracking = false;
    // The input-method context and its composition window, held while the
    // user moves or sizes a window.
    win32::HIMC imeContext = nullptr;
    win32::COMPOSITIONFORM composition{};
    // The MDI client's own procedure, which its subclass passes on to.
    win32::WNDPROC clientProcedure = nullptr;
    int16_t hookDepth = 0;
    // The port record points into this string and the two after it instead of holding copies. They
    // must not be reassigned while the library may still read the record.
    std::string startFolder;
    std::string commandLine;
    std::string frameClass;
    PortInitRecord portRecord{};
};
FrameState gFrame;

// The two plain classes share one procedure; each MDI class has its own.
win32::LRESULT PlainChildWindowProc(win32::HWND w, win32::UINT m, win32::WPARAM wp, win32::LPARAM lp) {
    return MdiChildWindowProc(w, m, wp, lp, false);
}
win32::LRESULT SubMdiChildWindowProc(win32::HWND w, win32::UINT m, win32::WPARAM wp, win32::LPARAM lp) {
    return MdiChildWindowProc(w, m, wp, lp, true);
}
win32::LRESULT GrayMdiChildWindowProc(win32::HWND w, win32::UINT m, win32::WPARAM wp, win32::LPARAM lp) {
    return MdiChildWindowProc(w, m, wp, lp, true);
}

// Compares without regard to case. The loop stops at the end of the shorter text, so the last test
// decides on length: "QZ" and "qz" both stand at their ending zero and match, while "QZ" and "QZX"
// leave a zero against an 'X' and do not.
bool SameText(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b))) return false;
    return *a == *b;
}

// Up to four numbers, each after whatever is not a digit.
int ParseNumbers(const char* text, long numbers[4]) {
    int count = 0;
    const char* p = text;
    while (count < 4) {
        while (*p && !std::isdigit(uint8_t(*p))) ++p;
        if (!*p) break;
        // The digit loop checks the value before it takes another digit, so a number never grows
        // past 9999999 and cannot overflow, however long the run of digits in the profile.
        long value = 0;
        while (std::isdigit(uint8_t(*p)) && value < 1000000) value = value * 10 + (*p++ - '0');
        numbers[count++] = value;
    }
    return count;
}

// The port layer's two callbacks as the shell installs them by default.
intptr_t IdentityPortCallback(intptr_t first, intptr_t) { return first; }
intptr_t NoOpPortCallback(intptr_t, intptr_t) { return 0; }

// The library builds pictures from images through the graphics layer.
intptr_t PortLayerImageCallback(intptr_t operation, void* data) { return BuildPictFromImageCallback(operation, data); }

} // namespace

// The engine's copies of the toolbox globals the library keeps up to date;
// the table's 10th slot points at the gray region.
namespace {
intptr_t gToolboxGlobals[59] = {};
Handle gGrayRegion = 0;
ToolboxGlobalsTable gToolboxGlobalsTable{};
} // namespace

// Made on first use, because either the globals table or the frame's WM_SIZE may ask for it first.
// ShutdownApplication disposes it and clears the handle, so a later run gets a new region.
Handle GrayRegion() {
    if (!gGrayRegion) gGrayRegion = TbxNewRgn();
    return gGrayRegion;
}

bool SetUpToolboxGlobalsTable() {
    gToolboxGlobalsTable = ToolboxGlobalsTable{};
    gToolboxGlobalsTable.size = 244;
    gToolboxGlobalsTable.version = 256;
    GrayRegion();
    for (int i = 0; i < 59; ++i) gToolboxGlobalsTable.globals[i] = &gToolboxGlobals[i];
    // This has to follow the loop, which has just pointed slot 9 at gToolboxGlobals[9]. The table
    // holds the address of the handle, not the handle itself, so gGrayRegion must stay a static
    // variable.
    gToolboxGlobalsTable.globals[9] = &gGrayRegion;
    int32_t result = TbxQueryDisplay(0, &gToolboxGlobalsTable);
    if (result == 0) {
        TbxInitPalettes();
        return true;
    }
    // The buffer starts zeroed, so a string that cannot be loaded comes back empty and the box
    // still appears.
    auto load = [](win32::UINT id) {
        char text[256] = {0};
        win32::LoadStringA(nullptr, id, text, sizeof text);
        return std::string(text);
    };
    std::string product = win32::ProductName();
    std::string text;
    switch (result) {
    case 1: text = load(2049); break;
    case 2: text = load(2050); break;
    case 3: text = load(2051); break;
    case 100: text = load(2052); break;
    case 101: text = load(2053); break;
    case 102: text = "Not enough free memory to run \"" + product + "\"."; break;
    default: text = "Problem during initialization. \"" + product + "\" cannot be run."; break;
    }
    win32::MessageBoxA(nullptr, text.c_str(), load(2048).c_str(), win32::MB_ICONSTOP);
    return false;
}

// The third argument of each read is the value used when the profile lacks the key. Without a
// profile the shell therefore runs in MDI mode, with debug strings off and no heap checks.
void ReadDebugProfile() {
    DebugProfile& s = DebugProfileSettings;
    s.handleExceptions = int32_t(win32::GetPrivateProfileIntA("TESTING", "HANDLE_EXCEPTIONS", 1, kDebugProfile));
    s.printClipping = int32_t(win32::GetPrivateProfileIntA("PRINTING", "Clipping", 3, kDebugProfile));
    s.printMethod = int32_t(win32::GetPrivateProfileIntA("PRINTING", "Method", 0, kDebugProfile));
    // Method 1 overrides whatever Clipping says, so this must come after both reads: Clipping=3
    // with Method=1 ends as 1.
    if (s.printMethod == 1) s.printClipping = 1;
    s.checkHeaps = int32_t(win32::GetPrivateProfileIntA("TESTING", "CheckHeaps", 0, kDebugProfile));
    if (s.checkHeaps) TbxEnableHeapCheck(1);
    if (win32::GetPrivateProfileIntA("TESTING", "MDI", 1, kDebugProfile))
        ShellFlags |= kShellMdiMode;
    else
        ShellFlags &= ~kShellMdiMode;
    if (win32::GetPrivateProfileIntA("TESTING", "DEBUGSTR", 0, kDebugProfile))
        ShellFlags &= ~kShellNoDebugStrings;
    else
        ShellFlags |= kShellNoDebugStrings;
}

// The folder also serves as the frame's window class name. A second start from the same folder
// thereby finds the running frame with FindWindowA, while a copy in another folder looks for
// another class and runs on its own. "/opt/qz/program" gives "/opt/qz"; a path without a slash is
// returned whole.
std::string ProgramFolderName() {
    char path[257] = {0};
    win32::DWORD n = win32::GetModuleFileNameA(nullptr, path, 256);
    std::string folder(path, n);
    size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? folder : folder.substr(0, slash);
}

bool RegisterWindowClasses(win32::HINSTANCE instance, uint32_t extraStyle) {
    int size = 256;
    // Asks for ever smaller queues: 256, 240 and so on down to 16. The next step would be 0, so 8
    // is tried as the last resort, and only when that fails too does the registration give up.
    while (!win32::SetMessageQueue(size)) {
        size -= 16;
        if (size <= 8) {
            if (!win32::SetMessageQueue(8)) return false;
            break;
        }
    }
    // The class record gets a pointer into this string. Being static, the string outlives the
    // call, so the pointer stays good until the next registration changes the text.
    static std::string frameClass;
    frameClass = ProgramFolderName();
    struct ClassRow {
        const char* name;
        uint32_t style;
        win32::WNDPROC procedure;
        int extra;
        const char* icon;
        int background;
        const char* menu;
        bool mdiOnly;
    };
    const ClassRow rows[] = {
        {frameClass.c_str(), 0, FrameWindowProc, 0, "AppIcon", kColorWindow, "TBXMenu", false},
        {kSubWindowClass, kChildClassStyle, PlainChildWindowProc, 32, "AppIcon", kColorWindow, nullptr, false},
        {kDialogWindowClass, kChildClassStyle, PlainChildWindowProc, 32, "AppIcon", kColorButtonFace, nullptr, false},
        {kSubMdiWindowClass, kChildClassStyle, SubMdiChildWindowProc, 32, nullptr, kColorWindow, nullptr, true},
        {kGrayMdiWindowClass, kChildClassStyle, GrayMdiChildWindowProc, 32, nullptr, kColorButtonFace, nullptr, true},
    };
    for (const ClassRow& row : rows) {
        if (row.mdiOnly && !(ShellFlags & kShellMdiMode)) continue;
        // WinMain passes 4096 as the extra style, which is 0x1000, the byte-alignment bit. The
        // child classes have it already, so in effect it is added to the frame's class.
        win32::WNDCLASSA c{row.style | extraStyle, row.procedure, 0, row.extra, instance, row.icon, row.menu, row.name,
                           row.background};
        if (!win32::RegisterClassA(&c)) return false;
    }
    return true;
}

win32::RECT ReadFramePlacement() {
    win32::RECT desktop{};
    win32::GetClientRect(win32::GetDesktopWindow(), &desktop);
    char text[257] = {0};
    // The default text holds no digit, so a missing entry yields no numbers and the frame takes
    // the whole desktop.
    win32::GetProfileStringA("QZ", "MDI", kPlaceholderTitle, text, 256);
    long n[4];
    if (ParseNumbers(text, n) < 4) return desktop;
    win32::RECT r{win32::LONG(n[0]), win32::LONG(n[1]), win32::LONG(n[2]), win32::LONG(n[3])};
    // A saved frame that sticks out on any side is dropped, not trimmed. On a desktop of 1024 by
    // 768, "100 100 1100 700" fails because 1100 is beyond 1024, and the frame fills the desktop
    // instead.
    if (r.left < desktop.left || r.top < desktop.top || r.right > desktop.right || r.bottom > desktop.bottom)
        return desktop;
    return r;
}

void FitRectBesideTaskbar(win32::RECT* r) {
    win32::APPBARDATA bar{};
    bar.cbSize = 36;
    if (!win32::SHAppBarMessage(win32::ABM_GETTASKBARPOS, &bar)) return;
    win32::RECT desktop{};
    win32::GetClientRect(win32::GetDesktopWindow(), &desktop);
    const win32::RECT& b = bar.rc;
    const win32::LONG height = b.bottom - b.top, width = b.right - b.left;
    // The bar's edge is worked out from the desktop sides it reaches. A bar at the top stops short
    // of the bottom, one at the left stops short of the right side, and one at the bottom or right
    // starts away from the top or left. The order of the tests matters, since a short bar can meet
    // more than one of them.
    if (b.bottom < desktop.bottom && b.top <= desktop.top) {
        // Above: overlapping it, the frame starts below it.
        if (r->top < b.bottom) {
            r->top = b.bottom;
            r->bottom -= height;
        }
    } else if (b.right < desktop.right && b.left <= desktop.left && height >= desktop.bottom - desktop.top) {
        // At the left, the screen's whole height.
        if (r->left < b.right) {
            r->left = b.right;
            r->right -= width;
        }
    } else if (b.top > desktop.top) {
        // Only the overlap is cut off: with the bar's top at 736, a frame reaching down to 768
        // ends at 736, and a frame that ends higher keeps its size.
        if (r->bottom > b.top) r->bottom = b.top;
    } else if (b.left > desktop.left) {
        if (r->right > b.left) r->right = b.left;
    }
}

bool CreateFrameWindow(const char* title, int show) {
    win32::RECT r = ReadFramePlacement();
    FitRectBesideTaskbar(&r);
    const win32::DWORD style = win32::WS_OVERLAPPEDWINDOW | win32::WS_CLIPCHILDREN | win32::WS_CLIPSIBLINGS;
    std::string frameClass = ProgramFolderName();
    // Until this assignment gFrame.frame is null, so messages that arrive during the creation fail
    // the "window == gFrame.frame" tests of FrameWindowProc and leave the document area and the
    // gray region alone.
    gFrame.frame = win32::CreateWindowExA(0, frameClass.c_str(), title, style, r.left, r.top, r.right - r.left,
                                          r.bottom - r.top, nullptr, nullptr);
    if (!gFrame.frame) return false;
    win32::DragAcceptFiles(gFrame.frame, win32::TRUE);
    win32::RECT client{};
    win32::GetClientRect(gFrame.frame, &client);
    const win32::DWORD childStyle = win32::WS_CHILD | win32::WS_CLIPCHILDREN | win32::WS_CLIPSIBLINGS;
    // Without MDI mode the document area is a second window of the frame's own class, so
    // FrameWindowProc serves both. That is why it compares the window with gFrame.frame before it
    // resizes the area or leaves the clipboard chain.
    const char* areaClass = (ShellFlags & kShellMdiMode) ? "mdiclient" : frameClass.c_str();
    gFrame.documentArea = win32::CreateWindowExA(0, areaClass, nullptr, childStyle, 0, 0, client.right, client.bottom,
                                                 gFrame.frame, nullptr);
    if (!gFrame.documentArea) return false;
    if (ShellFlags & kShellMdiMode) gFrame.clientProcedure = win32::SetWindowProcedure(gFrame.documentArea, MdiClientWindowProc);
    win32::ShowWindow(gFrame.documentArea, win32::SW_SHOW);
    PortInitRecord& record = gFrame.portRecord;
    record = PortInitRecord{};
    record.size = sizeof record;
    record.version = kPortInitVersion;
    record.instance = gFrame.instance;
    record.frameWindow = gFrame.frame;
    record.clientWindow = gFrame.documentArea;
    record.flags = ShellFlags;
    record.accelerators = gFrame.accelerators;
    record.portCallbackA = IdentityPortCallback;
    record.portCallbackB = NoOpPortCallback;
    record.clipboardCallback = reinterpret_cast<void*>(&RegisterPictClipboardFormat);
    // The file dialog hook installer stays empty until the shell has one.
    record.byteOrderCallback = reinterpret_cast<void*>(&FlipResourceByteOrder);
    record.byteOrderTypes = ByteOrderTypeList();
    record.commandLine = gFrame.commandLine.c_str();
    record.startFolder = gFrame.startFolder.c_str();
    // The local string ends with this function, so the record must point at the copy kept in
    // gFrame.
    gFrame.frameClass = frameClass;
    record.frameClassName = gFrame.frameClass.c_str();
    record.subWindowClassName = kSubWindowClass;
    record.subMdiWindowClassName = kSubMdiWindowClass;
    record.portResourceFile = "TBXPORT.RSR";
    record.dialogWindowClassName = kDialogWindowClass;
    TbxOpenPortResources(&record);
    char product[256] = {0};
    win32::LoadStringA(gFrame.instance, 2176, product, sizeof product);
    win32::SetWindowTextA(gFrame.frame, product);
    // Read from the record and not from ShellFlags, because the library was handed the record by
    // pointer and may have changed its flags.
    ColorControlsFlag = (record.flags & kShellPortStarting) ? 1 : 0;
    // From now on the buffer names the help file of every help call.
    win32::LoadStringA(gFrame.instance, 2177, ProductNameBuffer, 15);
    // Script setting 22 is never 1 here (one script, no double-byte input).
    TbxSetOption(1, 24, 1);
    // The frame is shown and joins the clipboard chain even when this fails. The false answer then
    // makes WinMain skip RunEngine and go straight to the shutdown.
    bool ready = SetUpToolboxGlobalsTable();
    win32::ShowWindow(gFrame.frame, show);
    win32::UpdateWindow(gFrame.frame);
    gFrame.nextClipboardViewer = win32::SetClipboardViewer(gFrame.frame);
    return ready;
}

bool InitApplication(win32::HINSTANCE instance, int show) {
    // The instance and the accelerators must be in gFrame before CreateFrameWindow runs, since it
    // copies both into the port record and loads its strings through the instance.
    gFrame.instance = instance;
    gFrame.accelerators = win32::LoadAcceleratorsA(instance, "TBXAcc");
    TbxSetFileTypeMap(GetExtensionTable());
    return CreateFrameWindow(kPlaceholderTitle, show);
}

win32::HWND FrameWindowHandle() { return gFrame.frame; }
void* FrameWindow() { return gFrame.frame; }
win32::HWND DocumentAreaHandle() { return gFrame.documentArea; }

// Writes left, top, right and bottom in the order in which ReadFramePlacement takes them back. It
// needs the live window, so the shutdown calls it before anything is destroyed. Even four numbers
// of 11 characters, with their blanks and the ending zero, fill only 48 of the 64 bytes.
void SaveWindowPlacement() {
    win32::RECT r{};
    if (!gFrame.frame || !win32::GetFrameWindowRect(gFrame.frame, &r)) return;
    char text[64];
    std::snprintf(text, sizeof text, "%ld %ld %ld %ld", long(r.left), long(r.top), long(r.right), long(r.bottom));
    win32::WriteProfileStringA("QZ", "MDI", text);
}

// May run more than once: the frame's handle and the region are cleared here, so a second call
// skips both. ResetFrameWindow relies on this when WinMain has already shut down.
void ShutdownApplication() {
    TbxSetCallbackHook(nullptr);
    if (gFrame.frame) {
        SaveWindowPlacement();
        win32::DragAcceptFiles(gFrame.frame, win32::FALSE);
        if (gFrame.documentArea) win32::DestroyWindow(gFrame.documentArea);
        // gFrame.frame must still name the window at this point, because its WM_DESTROY checks for
        // that before it closes the help and leaves the clipboard chain. The handles are cleared
        // afterwards.
        win32::DestroyWindow(gFrame.frame);
        gFrame.frame = gFrame.documentArea = nullptr;
    }
    // The desktop's region goes with the frame.
    if (gGrayRegion) TbxDisposeRgn(gGrayRegion);
    gGrayRegion = 0;
    TbxShutdown();
    win32::ReleaseProgramInstance();
}

// A null application stands for any application, but the topic has to be given. No application
// with topic "system" is accepted; "QZ" without a topic is not.
bool AnswerDdeInitiate(const char* application, const char* topic) {
    if (application && !SameText(application, "QZ")) return false;
    return topic && SameText(topic, "System");
}

// Byte 0 is the length and the text follows it, without an ending zero; a length of 0 means that
// no request waits. There is one buffer, so a newly accepted command replaces the one before it.
uint8_t* PendingOpenRequest() {
    static uint8_t request[256] = {0};
    return request;
}

bool AcceptDdeExecute(const char* command) {
    // A command is kept only as "[open(PATH)]" with a path in it: the
    // start-up file search cuts the six characters before the path and the
    // two after it.
    size_t length = command ? std::strlen(command) : 0;
    // The least length of 9 is the six characters of "[open(", one of path and the two of ")]";
    // the most is 255 because the length is kept in one byte. "[open(/a/b)]" has 12 and passes. A
    // refused command leaves the buffer as it was, and AcceptForwardedCommand depends on that.
    if (length > 255 || length < 9 || std::strncmp(command, "[open(", 6) != 0 ||
        std::strcmp(command + length - 2, ")]") != 0)
        return false;
    uint8_t* request = PendingOpenRequest();
    request[0] = uint8_t(length);
    std::memcpy(request + 1, command, length);
    return true;
}

void HandleDroppedFiles(win32::HDROP drop) {
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    win32::UINT count = win32::DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
    if (count == 0) return;
    for (win32::UINT i = 0; i < count; ++i) {
        char path[257] = {0};
        win32::DragQueryFileA(drop, i, path, 256);
        TbxPostOpenDocument(path);
    }
    // The handle is given back only after the last path has been read from it.
    win32::DragFinish(drop);
}

bool AcceptForwardedCommand(const std::string& bytes) {
    // The other instance's conversation: an initiate on the system topic,
    // then the execute, whose text ends at its first zero byte as a command
    // string does.
    uint8_t* request = PendingOpenRequest();
    uint8_t before[256];
    std::memcpy(before, request, sizeof before);
    win32::ATOM application = win32::GlobalAddAtomA("QZ"), topic = win32::GlobalAddAtomA("System");
    // The sender is window 0, since no real client stands behind the replayed conversation. The
    // two atoms share lParam, the application in the low sixteen bits and the topic in the high
    // ones, as FrameWindowProc unpacks them.
    FrameWindowProc(gFrame.frame, win32::WM_DDE_INITIATE, 0, win32::LPARAM(application) | win32::LPARAM(topic) << 16);
    win32::GlobalDeleteAtom(application);
    win32::GlobalDeleteAtom(topic);
    // The cut at 256 is one more than AcceptDdeExecute takes. A command of 300 bytes therefore
    // arrives with 256 and is refused, instead of being shortened into one that might pass.
    std::string text = bytes.substr(0, 256);
    // One byte more than the text, and GPTR fills the block with zeros, so the text is always
    // ended.
    win32::HGLOBAL block = win32::GlobalAlloc(win32::GPTR, text.size() + 1);
    if (!block) return false;
    std::memcpy(win32::GlobalLock(block), text.data(), text.size());
    // Kept when the request changed, or when it is the same command again.
    request[0] = 0;
    FrameWindowProc(gFrame.frame, win32::WM_DDE_EXECUTE, 0, reinterpret_cast<win32::LPARAM>(block));
    FrameWindowProc(gFrame.frame, win32::WM_DDE_TERMINATE, 0, 0);
    win32::GlobalFree(block);
    // An accepted command has a length of at least 9, so a 0 still standing here means a refusal.
    // The request that was waiting before is then put back.
    bool kept = request[0] != 0;
    if (!kept) std::memcpy(request, before, sizeof before);
    return kept;
}

namespace {
// Whether the path names the structure or the data file open here.
bool NamesTheOpenDatabase(const std::string& path) {
    if (!gDatabase.databaseOpened) return false;
    std::error_code error;
    for (const FSSpec* open : {&gDatabase.structure, &gDataFile.segment1Location}) {
        const std::string here = TbxFSpPath(open);
        // Compares the files themselves and not the spelling of the paths, so a link or a relative
        // path to the open file matches too. A path that does not exist sets the error and counts
        // as no match.
        if (!here.empty() && std::filesystem::equivalent(path, here, error)) return true;
    }
    return false;
}
} // namespace

// Another instance forwards its requests as DDE executes of topic "System".
void ReceiveForwardedRequests() {
    std::string command;
    uint8_t* request = PendingOpenRequest();
    // Takes requests until none is left. They share one buffer, so of several the last one
    // accepted that does not name the open database is the one that stays.
    while (true) {
        uint8_t before[256];
        std::memcpy(before, request, sizeof before);
        if (!win32::ReceiveDdeExecute(&command)) break;
        if (!AcceptForwardedCommand(command)) continue;
        // The user of the other start sees it end at once: this copy says
        // what becomes of the request.
        std::string path(reinterpret_cast<const char*>(request) + 7, request[0] - 8);
        // The path leaves out the length byte and the wrapper around it: it starts at 7, after
        // that byte and the six characters of "[open(", and is 8 shorter than the command. A
        // length of 12 gives a path of 4.
        if (NamesTheOpenDatabase(path)) {
            std::memcpy(request, before, sizeof before);
            SayOnConsole("another start asked to open '" + path + "', which is open here");
        } else {
            SayOnConsole("another start asked to open '" + path + "': it opens when the database here closes");
        }
    }
}

namespace {

constexpr uint16_t kQuitCharacter = 'Q';
// The character that ends the user event loop without quitting.
constexpr uint16_t kEndEventLoopCharacter = 0xC4;

// The frame's default: the MDI frame procedure in MDI mode.
win32::LRESULT DefaultFrameProc(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
    if (ShellFlags & kShellMdiMode) return win32::DefFrameProcA(window, gFrame.documentArea, message, wParam, lParam);
    return win32::DefWindowProcA(window, message, wParam, lParam);
}

void Help(win32::UINT command, const char* key = nullptr) {
    win32::WinHelpA(gFrame.frame, ProductNameBuffer, command, reinterpret_cast<uintptr_t>(key));
}

// The frame's close box quits when the user event loop is not running or the
// window in front is the user process's.
bool CloseBoxQuits() {
    void* front = FrontProcessWindow();
    WindowRegistryEntry entry{};
    if (front) CopyWindowRegistryEntry(front, &entry);
    // The front window is tested again because without one the entry keeps its initial values, and
    // an owner of 0 could then match a user process of 0.
    return gMainLoop.eventLoopStopped || (front && entry.owner == gMainLoop.userProcess);
}

// A print job of the user process runs (its print manager or its document
// is open): the close box then waits for it.
bool UserPrintJobRunning() {
    // The owner may be the process number or its negative: for user process 5 both 5 and -5 count.
    // The tests against 0 keep "no job" and "no user process" from matching each other.
    return PrintJobOwner != 0 && gMainLoop.userProcess != 0 &&
           (PrintJobOwner == gMainLoop.userProcess || PrintJobOwner == -gMainLoop.userProcess);
}

// The frame's close box: the Quit menu command when nothing else is to be
// closed first, else the key that ends the user event loop, or a quit
// request to the process whose window is in front.
void PostCloseRequest(bool quit) {
    void* front = FrontProcessWindow();
    ToolboxEvent event{};
    event.when = TbxTickCount();
    // With quit the event is Command-Q, whatever window is in front. Without it, the main window
    // in front gets the plain key 0xC4, and any other front window gets a quit event.
    if (front != MainWindow() && !quit) {
        event.kind = kHighLevelEvent;
        event.message = MakeFourCharCode("aevt");
        // A high-level event carries its class in the message and its identifier in the point.
        // 'quit' is 0x71756974, so the two halves are 0x7175 and 0x6974.
        event.where = Point{int16_t(MakeFourCharCode("quit") >> 16), int16_t(MakeFourCharCode("quit") & 0xFFFF)};
    } else {
        event.kind = kKeyDown;
        event.message = quit ? kQuitCharacter : kEndEventLoopCharacter;
        event.modifiers = quit ? kCommandKey : 0;
    }
    EventQueuePost(event);
}

win32::LRESULT FrameCommand(win32::HWND window, win32::WPARAM wParam, win32::LPARAM lParam) {
    // The ranges are tested from the top: 0xF000 and above are system commands, 0x0100 to 0xEFFF
    // go to the toolbox as menu commands, and what lies below 0x0100 is handled here. The first
    // test must stay first, because system commands have a high byte too.
    uint32_t id = uint32_t(wParam & 0xFFFF);
    if (id >= 0xF000) {
        if (!TbxHandleSysCommand(0, window, id)) return DefaultFrameProc(window, win32::WM_COMMAND, wParam, lParam);
        return 0;
    }
    if (id & 0xFF00) {
        TbxPostMenuCommand(id);
        return 0;
    }
    // For item 3 the posted command is 0xBF960003: -16490 as sixteen bits is 0xBF96 and fills the
    // high half, with the item in the low half.
    if (id < 128) {
        // A Help menu choice: menu -16490, the id as its item.
        TbxPostMenuCommand(uint32_t(uint16_t(int16_t(-16490))) << 16 | id);
        return 0;
    }
    switch (id) {
    case 128:
        TbxPostMenuCommand(0);
        return DefaultFrameProc(window, win32::WM_COMMAND, wParam, lParam);
    case 129: Help(win32::HELP_INDEX); return 0;
    case 130: Help(win32::HELP_PARTIALKEY, kPlaceholderTitle); return 0;
    case 131: Help(win32::HELP_KEY, "glossary"); return 0;
    case 132: Help(win32::HELP_KEY, "keyboard"); return 0;
    case 133: Help(win32::HELP_KEY, "procedures"); return 0;
    case 134: Help(win32::HELP_KEY, "windows"); return 0;
    case 136: Help(win32::HELP_HELPONHELP); return 0;
    default: return DefaultFrameProc(window, win32::WM_COMMAND, wParam, lParam);
    }
}

// An atom that cannot be looked up gives an empty text, which matches neither "QZ" nor "System",
// so the conversation is refused.
std::string AtomName(win32::ATOM atom) {
    char name[256] = {0};
    return win32::GlobalGetAtomNameA(atom, name, sizeof name) ? std::string(name) : std::string();
}

// A window of the splash or of the capture layers is being made: the frame
// keeps its caption as it is meanwhile.
bool CreatingSplashOrCaptureWindow() {
    return gWindowRegistry.inCreation && (gWindowRegistry.creatingKind == 6 || gWindowRegistry.creatingKind == 7);
}

// The front process window is a modal dialog (window definition 1).
bool FrontWindowIsModal() {
    void* front = FrontProcessWindow();
    return front && AsWindowRecord(static_cast<WindowPtr>(front))->procID == 1;
}

// Ends whatever the input method is composing for the window.
void CompleteComposition(win32::HWND window) {
    win32::HIMC context = win32::ImmGetContext(window);
    if (!context) return;
    win32::ImmNotifyIME(context, win32::NI_COMPOSITIONSTR, win32::CPS_COMPLETE, 0);
    win32::ImmReleaseContext(window, context);
}

// While a window is moved or sized the input method's composition window
// is held, put back at each move, and let go at the end.
void FollowSizeMove(win32::HWND window, win32::UINT message) {
    switch (message) {
    case win32::WM_ENTERSIZEMOVE:
        gFrame.imeContext = win32::ImmGetContext(window);
        if (gFrame.imeContext) win32::ImmGetCompositionWindow(gFrame.imeContext, &gFrame.composition);
        break;
    case win32::WM_MOVING:
        if (gFrame.imeContext) win32::ImmSetCompositionWindow(gFrame.imeContext, &gFrame.composition);
        break;
    // The end of the move comes here. Clearing the handle makes a WM_MOVING without a start do
    // nothing and keeps the context from being released twice.
    default:
        if (gFrame.imeContext) win32::ImmReleaseContext(window, gFrame.imeContext);
        gFrame.imeContext = nullptr;
        break;
    }
}

} // namespace

// Raises and lowers nest: after two raises it takes two lowers before clicks in the frame activate
// windows again. A lower at 0 changes nothing, so the depth never goes negative.
void RaiseHookDepth() { ++gFrame.hookDepth; }
void LowerHookDepth() {
    if (gFrame.hookDepth > 0) --gFrame.hookDepth;
}
int16_t HookDepth() { return gFrame.hookDepth; }

uint8_t ShellHoldsRedraw = 0;

win32::LRESULT MdiClientWindowProc(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
    if (message == win32::WM_SETREDRAW && ShellHoldsRedraw) return 0;
    // The frame's WM_SIZE gives the area the full client height, and with a tool bar 32 comes off
    // here: 600 becomes 568. This message arrives before the change is made, so editing the
    // structure is enough.
    if (message == win32::WM_WINDOWPOSCHANGING && ToolBarWindow())
        if (auto* position = reinterpret_cast<win32::WINDOWPOS*>(lParam)) position->cy -= 32;
    return win32::CallWindowProcA(gFrame.clientProcedure, window, message, wParam, lParam);
}

win32::LRESULT AnswerQueryEndSessionOfChild(win32::HWND) {
    // Headless no toolbox window sits behind a native one: nothing holds
    // the end of the session back.
    return 1;
}

win32::LRESULT MdiChildWindowProc(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam,
                                  bool mdi) {
    using namespace win32;
    // Here alone the MDI and the plain windows part. An MDI child has to end in DefMDIChildProcA,
    // or the MDI client loses track of its activation and its maximised state.
    auto fallback = [&]() -> LRESULT {
        return mdi ? DefMDIChildProcA(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
    };
    switch (message) {
    case WM_CREATE: DragAcceptFiles(window, TRUE); return 0;
    case WM_DESTROY: DragAcceptFiles(window, FALSE); return 0;
    case WM_SIZE:
    case WM_MOVE:
    case WM_ERASEBKGND:
    case WM_HSCROLL:
    case WM_VSCROLL: return TbxHandleSizeScroll(window, message, wParam, lParam);
    case WM_ACTIVATE:
        // Only the loss of activation, a low word of 0, is passed on from here. Gaining it reaches
        // the library through WM_MOUSEACTIVATE and WM_CHILDACTIVATE below.
        if ((wParam & 0xFFFF) == 0) TbxHandleActivate(window, message, wParam, lParam);
        return 0;
    case WM_PAINT:
        // When the library does not take the paint, the default procedure must, because an area
        // left invalid brings WM_PAINT again and again.
        if (TbxCheckPaint(window)) return 0;
        return fallback();
    case WM_QUERYENDSESSION: return AnswerQueryEndSessionOfChild(window);
    case WM_SHOWWINDOW: CompleteComposition(window); return fallback();
    case WM_MOUSEACTIVATE: TbxHandleActivate(window, message, wParam, lParam); return MA_ACTIVATE;
    case WM_CHILDACTIVATE: TbxHandleActivate(window, message, wParam, lParam); return fallback();
    case WM_MDIACTIVATE: return 0;
    case WM_GETMINMAXINFO:
        if (TbxHandleGetMinMaxInfo(window, lParam)) return 0;
        return fallback();
    case WM_DRAWITEM:
    case WM_MEASUREITEM: return TbxHandleOwnerDraw(window, message, wParam, lParam);
    case WM_WINDOWPOSCHANGING: {
        const WINDOWPOS* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        // Without SWP_NOZORDER the window changes its place in the stack, so the text being
        // composed is finished first.
        if (position && !(position->flags & SWP_NOZORDER)) CompleteComposition(window);
        return fallback();
    }
    case WM_NCHITTEST: return TbxDefWindowProc(window, message, wParam, lParam);
    case WM_NCLBUTTONDOWN: CompleteComposition(window); return TbxDefWindowProc(window, message, wParam, lParam);
    case WM_NCACTIVATE:
        if (CreatingSplashOrCaptureWindow()) return 0;
        UpdateFrontProcess();
        return fallback();
    case WM_NCCALCSIZE:
    case WM_NCPAINT: return fallback();
    case WM_KEYDOWN:
        if (int(wParam) == VK_LWIN || int(wParam) == VK_APPS) return fallback();
        TbxHandleKeyMessage(window, message, wParam, lParam);
        return 0;
    case WM_KEYUP:
    case WM_CHAR:
    case WM_DEADCHAR:
    case WM_IME_REPORT: TbxHandleKeyMessage(window, message, wParam, lParam); return 0;
    case WM_COMMAND: return TbxHandleCommand(window, wParam, lParam);
    case WM_SYSCOMMAND:
        TbxHandleSysCommand(0, window, wParam);
        TbxAfterSysCommand(window, wParam);
        return 0;
    case WM_ENTERSIZEMOVE:
    case WM_MOVING:
    case WM_EXITSIZEMOVE: FollowSizeMove(window, message); return fallback();
    case WM_DROPFILES: HandleDroppedFiles(reinterpret_cast<HDROP>(wParam)); return 0;
    default: break;
    }
    // The library colours controls only on systems before version 4; the
    // platform is newer.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) return 0;
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) {
        constexpr UINT kLeftDown = 0x0201, kRightDown = 0x0204, kMiddleDown = 0x0207;
        constexpr WPARAM kControlKey = 0x0008, kCaption = 2;
        // Worked out before the message is rewritten below, so a control-click with the right
        // button still counts as a click and can activate the application.
        bool click = message == kLeftDown || message == kRightDown || message == kMiddleDown;
        // A control-click with the right button drags the window by its caption.
        if (message == kRightDown && (wParam & kControlKey)) {
            message = WM_NCLBUTTONDOWN;
            wParam = kCaption;
        }
        // A click in a child of an inactive application first tells the frame, which sets
        // gFrame.active and informs the library; only then is the click itself handled.
        if (click && !gFrame.active && gFrame.frame) SendMessageA(gFrame.frame, WM_ACTIVATEAPP, TRUE, 0);
        return TbxDefWindowProc(window, message, wParam, lParam);
    }
    if (TbxDispatchMessage(window, message, wParam, lParam)) return 0;
    return fallback();
}

bool AskChildWindowsToClose() {
    // The document windows agree headless: none of them holds work to save
    // that the engine's own windows do not ask about.
    return true;
}

win32::LRESULT FrameWindowProc(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
    using namespace win32;
    switch (message) {
    case WM_CREATE: DragAcceptFiles(window, TRUE); return 0;
    case WM_DESTROY:
        DragAcceptFiles(window, FALSE);
        if (window == gFrame.frame) {
            Help(HELP_QUIT);
            ChangeClipboardChain(window, gFrame.nextClipboardViewer);
            gFrame.frame = nullptr;
        }
        return 0;
    case WM_SIZE:
        if (window == gFrame.frame) {
            // The low half of lParam is the width and the high half the height: 0x02580320 is 800
            // by 600.
            int width = int(lParam & 0xFFFF), height = int((lParam >> 16) & 0xFFFF);
            if (gFrame.documentArea)
                SetWindowPos(gFrame.documentArea, nullptr, 0, 0, width, height,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            // A minimised size is not taken over, so the gray region keeps that of the last
            // visible frame. The rectangle below is top, left, bottom, right, which is why the
            // height stands before the width.
            if (wParam != SIZE_MINIMIZED) {
                Rect whole{0, 0, int16_t(height), int16_t(width)};
                TbxRectRgn(GrayRegion(), &whole);
            }
        }
        return 0;
    case WM_ACTIVATE: TbxHandleActivate(window, message, wParam, lParam); return 0;
    case WM_CLOSE:
        // The close is posted as a menu command, and the answer of 0 keeps the default procedure
        // from destroying the window at once.
        if (AskChildWindowsToClose() && window == gFrame.frame) TbxPostMenuCommand(0xFFFF);
        return 0;
    case WM_QUERYENDSESSION: {
        TbxSetEndSession(1);
        bool agreed = AskChildWindowsToClose();
        TbxSetEndSession(0);
        TbxDrawMenuBar();
        return agreed ? 1 : 0;
    }
    case WM_ENDSESSION: HandleQuitRequest(); return 0;
    case WM_SYSCOLORCHANGE:
        TbxNotifySystemChange();
        ReadSystemColors();
        return 0;
    case WM_WININICHANGE: TbxHandleSettingChange(); return 0;
    case WM_ACTIVATEAPP:
        gFrame.active = wParam != 0;
        TbxHandleActivateApp(wParam != 0);
        return 0;
    case WM_COMMAND: return FrameCommand(window, wParam, lParam);
    case WM_SETCURSOR:
    case WM_NCHITTEST:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP: return TbxDefWindowProc(window, message, wParam, lParam);
    case WM_MOUSEACTIVATE: {
        // While a hook loop runs, or a modal window is in front, a click in
        // the frame outside its menu bar activates nothing.
        if (LRESULT(int16_t(lParam & 0xFFFF)) != HTMENU && (gFrame.hookDepth != 0 || FrontWindowIsModal()))
            return MA_NOACTIVATE;
        TbxHandleActivate(window, message, wParam, lParam);
        return MA_ACTIVATE;
    }
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_MENUCHAR: return TbxHandleMenuMessage(window, message, wParam, lParam);
    case WM_MENUSELECT: TbxHandleMenuSelect(wParam, lParam); return 0;
    case WM_ENTERIDLE: TbxHandleEnterIdle(); return 0;
    case WM_INITMENUPOPUP: TbxHandleInitMenuPopup(wParam, lParam); return 1;
    case WM_INITMENU: gFrame.menuTracking = true; return 1;
    case WM_WINDOWPOSCHANGING: {
        // A change that does more than one thing ends the composition first.
        const WINDOWPOS* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (position && position->flags > 1) CompleteComposition(window);
        return DefaultFrameProc(window, message, wParam, lParam);
    }
    case WM_NCCALCSIZE:
    case WM_NCPAINT: return TbxHandleNonClient(window, message, wParam, lParam);
    case WM_NCACTIVATE:
        if (CreatingSplashOrCaptureWindow()) return 1;
        return TbxHandleNonClient(window, message, wParam, lParam);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_DEADCHAR:
    case WM_IME_REPORT: TbxHandleKeyMessage(window, message, wParam, lParam); return 0;
    case WM_EXITMENULOOP:
        // Inside a hook loop the front process window is brought forward again once the menu is
        // done.
        if (gFrame.hookDepth != 0)
            if (void* front = FrontProcessWindow()) TbxBringToFront(front);
        return 0;
    case WM_ENTERSIZEMOVE:
    case WM_MOVING:
    case WM_EXITSIZEMOVE: FollowSizeMove(window, message); return DefaultFrameProc(window, message, wParam, lParam);
    case WM_RENDERFORMAT:
    case WM_RENDERALLFORMATS: return DefaultFrameProc(window, message, wParam, lParam);
    case WM_USER + 1:
    case WM_USER + 2: return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command for itself, so they are masked off:
        // 0xF063 still counts as SC_CLOSE, 0xF060.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            // Asked once, before anything is posted, so that the event and the answer agree. With
            // quit the default procedure also goes on to close the frame; otherwise 0 keeps it
            // open.
            bool quit = CloseBoxQuits();
            if (!UserPrintJobRunning()) PostCloseRequest(quit);
            return quit ? DefaultFrameProc(window, message, wParam, lParam) : 0;
        }
        if (!TbxHandleSysCommand(1, window, wParam)) return DefaultFrameProc(window, message, wParam, lParam);
        return 0;
    case WM_DROPFILES: HandleDroppedFiles(reinterpret_cast<HDROP>(wParam)); return 0;
    case WM_DRAWCLIPBOARD:
        // Each viewer must pass the message on, or the viewers after this one never learn that the
        // clipboard changed.
        if (gFrame.nextClipboardViewer) SendMessageA(gFrame.nextClipboardViewer, message, wParam, lParam);
        TbxClipboardChanged();
        return 0;
    case WM_CHANGECBCHAIN:
        // wParam is the viewer that leaves and lParam the one after it. If the leaver is our
        // neighbour, we link past it; if not, the message travels on until it reaches the leaver's
        // own neighbour. Skipping either half would break the chain.
        if (reinterpret_cast<HWND>(wParam) == gFrame.nextClipboardViewer)
            gFrame.nextClipboardViewer = reinterpret_cast<HWND>(lParam);
        else if (gFrame.nextClipboardViewer)
            SendMessageA(gFrame.nextClipboardViewer, message, wParam, lParam);
        return 0;
    case WM_QUERYNEWPALETTE: return TbxQueryNewPalette();
    case WM_PALETTECHANGED:
        // The first palette change is only noted; the library hears of the second and later ones.
        if (gFrame.paletteSeen) TbxPaletteChanged();
        gFrame.paletteSeen = true;
        return 0;
    case MM_MCINOTIFY: StopSoundPlayback(); return 0;
    case WM_DDE_INITIATE: {
        ATOM application = ATOM(lParam & 0xFFFF), topic = ATOM((lParam >> 16) & 0xFFFF);
        std::string app = AtomName(application), subject = AtomName(topic);
        // A request for another application or topic gets no acknowledgement, which in DDE means
        // that this window does not serve it.
        if (!AnswerDdeInitiate(application ? app.c_str() : nullptr, topic ? subject.c_str() : nullptr)) return 0;
        ATOM ourApplication = GlobalAddAtomA("QZ"), ourTopic = GlobalAddAtomA("System");
        PostForeignMessage(reinterpret_cast<HWND>(wParam), WM_DDE_ACK, reinterpret_cast<WPARAM>(window),
                           LPARAM(ourApplication) | LPARAM(ourTopic) << 16);
        // The client owns the atoms of the answer once it has it.
        GlobalDeleteAtom(ourApplication);
        GlobalDeleteAtom(ourTopic);
        ++gFrame.ddeConversations;
        return 0;
    }
    case WM_DDE_TERMINATE:
        // A DDE partner expects its terminate to be answered with one before the conversation
        // counts as ended.
        PostForeignMessage(reinterpret_cast<HWND>(wParam), WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window), 0);
        return 0;
    case WM_DDE_EXECUTE: {
        // The command block stays the client's; its text (at most 256
        // characters) is copied out.
        const char* text = static_cast<const char*>(GlobalLock(reinterpret_cast<HGLOBAL>(lParam)));
        std::string command;
        // A block that cannot be locked leaves the command empty, and AcceptDdeExecute refuses
        // that for its length.
        if (text) command.assign(text, strnlen(text, 256));
        GlobalUnlock(reinterpret_cast<HGLOBAL>(lParam));
        AcceptDdeExecute(command.c_str());
        PostForeignMessage(reinterpret_cast<HWND>(wParam), WM_DDE_ACK, reinterpret_cast<WPARAM>(window), lParam);
        return 0;
    }
    default: break;
    }
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) return TbxDefWindowProc(window, message, wParam, lParam);
    // What is left of the DDE range at this point, such as advise, request and poke, ends here
    // with 0 and does not reach the library.
    if (message > WM_DDE_INITIATE && message <= WM_DDE_EXECUTE) return 0;
    if (TbxDispatchMessage(window, message, wParam, lParam)) return 0;
    return DefaultFrameProc(window, message, wParam, lParam);
}

int WinMain(win32::HINSTANCE instance, win32::HINSTANCE, const char* commandLine, int show) {
    EngineStarted = ForwardedToRunningInstance = 0;
    IsWindows9x();
    std::string frameClass = ProgramFolderName();
    if (win32::HWND running = win32::FindWindowA(frameClass.c_str(), nullptr)) {
        // The running instance opens what this one was asked to open.
        // (An empty command only brings it forward.)
        win32::SetForegroundWindow(running);
        win32::DWORD process = 0;
        win32::GetWindowThreadProcessId(running, &process);
        RunningInstanceProcess = process;
        ForwardedDocument.clear();
        // The path is made absolute here because the running instance may have another current
        // folder. Started in /home/a, "../b.qz" is forwarded as "/home/b.qz". If that fails, the
        // text goes over as it was given.
        if (commandLine && *commandLine) {
            std::error_code error;
            std::filesystem::path absolute = std::filesystem::absolute(commandLine, error);
            ForwardedDocument = error ? std::string(commandLine) : absolute.lexically_normal().string();
        }
        std::string command = ForwardedDocument.empty() ? "" : "[open(" + ForwardedDocument + ")]";
        win32::DdeExecuteInWindow(running, command.c_str());
        // Returns before this process has claimed the instance or started the toolbox, so there is
        // nothing to shut down. EngineStarted is still 0, which together with this flag tells a
        // forwarded start from a failed one.
        ForwardedToRunningInstance = 1;
        return 0;
    }
    win32::ClaimProgramInstance(frameClass.c_str());
    // The buffer is static and may still hold a request from an earlier run in the same process.
    PendingOpenRequest()[0] = 0;
    ReadSystemColors();
    TbxStartup(512000);
    StoreProgramFileName();
    // Stored before InitApplication, because the port record made there takes a pointer to this
    // text.
    gFrame.commandLine = commandLine ? commandLine : "";
    ColorControlsFlag = 1;
    ShellFlags |= kShellPortStarting;
    char folder[257] = {0};
    if (::getcwd(folder, 256)) gFrame.startFolder = folder;
    ReadDebugProfile();
    if (!RegisterWindowClasses(instance, 4096)) {
        ShutdownApplication();
        return 0;
    }
    TbxSetCallbackHook(PortLayerImageCallback);
    if (InitApplication(instance, show)) {
        // Set only when the frame and the toolbox globals are ready. It stays set after the engine
        // ends, so a caller can tell a finished run from one that never began.
        EngineStarted = 1;
        ProcessPendingFrameMessage();
        RunEngine();
    }
    ShutdownApplication();
    // The table of document types the library was handed, when the engine
    // never ran to free it.
    DisposeExtensionTable();
    // The classes go with the program, as the system drops them at its exit
    // (a later run in the same process registers them again).
    for (const std::string& name : win32::RegisteredClassNames()) win32::UnregisterClassA(name.c_str(), instance);
    return 0;
}

void ResetFrameWindow() {
    // Must come first, while gFrame still holds the windows to destroy; the assignment below would
    // lose their handles.
    ShutdownApplication();
    gFrame = FrameState{};
    ColorControlsFlag = 0;
    ProductNameBuffer[0] = 0;
    if (gGrayRegion) TbxDisposeRgn(gGrayRegion);
    gGrayRegion = 0;
    TbxResetStartup();
    // Cleared so that the port-starting bit and the profile's choices do not carry over into the
    // next run.
    ShellFlags = 0;
    DebugProfileSettings = DebugProfile{};
    EngineStarted = ForwardedToRunningInstance = 0;
    RunningInstanceProcess = 0;
    ForwardedDocument.clear();
    win32::ResetFrameWindows();
}
