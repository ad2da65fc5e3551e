#include "engine/app/FrameWindow.h"

#include "engine/app/MainLoop.h"
#include "engine/app/Placeholders.h"
#include "engine/lang/commands/platform/SystemInfo.h"
#include "framework/graphics/Placeholders.h"

#include "platform/toolbox/Environment.h"
#include "platform/toolbox/LaunchFiles.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/Files.h"
#include "platform/win32/Profile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include <unistd.h>

uint32_t ShellFlags = 0;
DebugProfile DebugProfileSettings;
uint8_t EngineStarted = 0;
uint8_t ForwardedToRunningInstance = 0;
uint8_t ColorControlsFlag = 0;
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
    std::string startFolder;
    std::string commandLine;
    std::string frameClass;
    PortInitRecord portRecord{};
};
FrameState gFrame;

// The windows are drawn by no one headless: the procedures answer 0.
win32::LRESULT FrameWindowProc(win32::HWND, win32::UINT, win32::WPARAM, win32::LPARAM) { return 0; }
win32::LRESULT PlainChildWindowProc(win32::HWND, win32::UINT, win32::WPARAM, win32::LPARAM) { return 0; }
win32::LRESULT MdiChildWindowProc(win32::HWND, win32::UINT, win32::WPARAM, win32::LPARAM) { return 0; }
win32::LRESULT GrayMdiChildWindowProc(win32::HWND, win32::UINT, win32::WPARAM, win32::LPARAM) { return 0; }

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
    gToolboxGlobalsTable.globals[9] = &gGrayRegion;
    int32_t result = TbxQueryDisplay(0, &gToolboxGlobalsTable);
    if (result == 0) {
        TbxInitPalettes();
        return true;
    }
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

void ReadDebugProfile() {
    DebugProfile& s = DebugProfileSettings;
    s.handleExceptions = int32_t(win32::GetPrivateProfileIntA("TESTING", "HANDLE_EXCEPTIONS", 1, kDebugProfile));
    s.printClipping = int32_t(win32::GetPrivateProfileIntA("PRINTING", "Clipping", 3, kDebugProfile));
    s.printMethod = int32_t(win32::GetPrivateProfileIntA("PRINTING", "Method", 0, kDebugProfile));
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

std::string ProgramFolderName() {
    char path[257] = {0};
    win32::DWORD n = win32::GetModuleFileNameA(nullptr, path, 256);
    std::string folder(path, n);
    size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? folder : folder.substr(0, slash);
}

bool RegisterWindowClasses(win32::HINSTANCE instance, uint32_t extraStyle) {
    int size = 256;
    while (!win32::SetMessageQueue(size)) {
        size -= 16;
        if (size <= 8) {
            if (!win32::SetMessageQueue(8)) return false;
            break;
        }
    }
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
        {kSubMdiWindowClass, kChildClassStyle, MdiChildWindowProc, 32, nullptr, kColorWindow, nullptr, true},
        {kGrayMdiWindowClass, kChildClassStyle, GrayMdiChildWindowProc, 32, nullptr, kColorButtonFace, nullptr, true},
    };
    for (const ClassRow& row : rows) {
        if (row.mdiOnly && !(ShellFlags & kShellMdiMode)) continue;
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
    win32::GetProfileStringA("QZ", "MDI", kPlaceholderTitle, text, 256);
    long n[4];
    if (ParseNumbers(text, n) < 4) return desktop;
    win32::RECT r{win32::LONG(n[0]), win32::LONG(n[1]), win32::LONG(n[2]), win32::LONG(n[3])};
    if (r.left < desktop.left || r.top < desktop.top || r.right > desktop.right || r.bottom > desktop.bottom)
        return desktop;
    return r;
}

bool CreateFrameWindow(const char* title, int show) {
    win32::RECT r = ReadFramePlacement();
    const win32::DWORD style = win32::WS_OVERLAPPEDWINDOW | win32::WS_CLIPCHILDREN | win32::WS_CLIPSIBLINGS;
    std::string frameClass = ProgramFolderName();
    gFrame.frame = win32::CreateWindowExA(0, frameClass.c_str(), title, style, r.left, r.top, r.right - r.left,
                                          r.bottom - r.top, nullptr, nullptr);
    if (!gFrame.frame) return false;
    win32::DragAcceptFiles(gFrame.frame, win32::TRUE);
    win32::RECT client{};
    win32::GetClientRect(gFrame.frame, &client);
    const win32::DWORD childStyle = win32::WS_CHILD | win32::WS_CLIPCHILDREN | win32::WS_CLIPSIBLINGS;
    const char* areaClass = (ShellFlags & kShellMdiMode) ? "mdiclient" : frameClass.c_str();
    gFrame.documentArea = win32::CreateWindowExA(0, areaClass, nullptr, childStyle, 0, 0, client.right, client.bottom,
                                                 gFrame.frame, nullptr);
    if (!gFrame.documentArea) return false;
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
    // The clipboard and byte-order callbacks and the file dialog hook
    // installer stay empty until the shell has them.
    record.commandLine = gFrame.commandLine.c_str();
    record.startFolder = gFrame.startFolder.c_str();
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
    ColorControlsFlag = (record.flags & kShellPortStarting) ? 1 : 0;
    // From now on the buffer names the help file of every help call.
    win32::LoadStringA(gFrame.instance, 2177, ProductNameBuffer, 15);
    // Script setting 22 is never 1 here (one script, no double-byte input).
    TbxSetOption(1, 24, 1);
    bool ready = SetUpToolboxGlobalsTable();
    win32::ShowWindow(gFrame.frame, show);
    win32::UpdateWindow(gFrame.frame);
    gFrame.nextClipboardViewer = win32::SetClipboardViewer(gFrame.frame);
    return ready;
}

bool InitApplication(win32::HINSTANCE instance, int show) {
    gFrame.instance = instance;
    gFrame.accelerators = win32::LoadAcceleratorsA(instance, "TBXAcc");
    TbxSetFileTypeMap(GetExtensionTable());
    return CreateFrameWindow(kPlaceholderTitle, show);
}

win32::HWND FrameWindowHandle() { return gFrame.frame; }
win32::HWND DocumentAreaHandle() { return gFrame.documentArea; }

void SaveWindowPlacement() {
    win32::RECT r{};
    if (!gFrame.frame || !win32::GetFrameWindowRect(gFrame.frame, &r)) return;
    char text[64];
    std::snprintf(text, sizeof text, "%ld %ld %ld %ld", long(r.left), long(r.top), long(r.right), long(r.bottom));
    win32::WriteProfileStringA("QZ", "MDI", text);
}

void ShutdownApplication() {
    TbxSetCallbackHook(nullptr);
    if (gFrame.frame) {
        SaveWindowPlacement();
        win32::DragAcceptFiles(gFrame.frame, win32::FALSE);
        if (gFrame.documentArea) win32::DestroyWindow(gFrame.documentArea);
        win32::DestroyWindow(gFrame.frame);
        gFrame.frame = gFrame.documentArea = nullptr;
    }
    // The desktop's region goes with the frame.
    if (gGrayRegion) TbxDisposeRgn(gGrayRegion);
    gGrayRegion = 0;
    TbxShutdown();
    win32::ReleaseProgramInstance();
}

bool AnswerDdeInitiate(const char* application, const char* topic) {
    if (application && !SameText(application, "QZ")) return false;
    return topic && SameText(topic, "System");
}

uint8_t* PendingOpenRequest() {
    static uint8_t request[256] = {0};
    return request;
}

bool AcceptDdeExecute(const char* command) {
    // A command is kept only as "[open(PATH)]" with a path in it: the
    // start-up file search cuts the six characters before the path and the
    // two after it.
    size_t length = command ? std::strlen(command) : 0;
    if (length > 255 || length < 9 || std::strncmp(command, "[open(", 6) != 0 ||
        std::strcmp(command + length - 2, ")]") != 0)
        return false;
    uint8_t* request = PendingOpenRequest();
    request[0] = uint8_t(length);
    std::memcpy(request + 1, command, length);
    return true;
}

void HandleDroppedFiles(win32::HDROP drop) {
    win32::UINT count = win32::DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
    if (count == 0) return;
    for (win32::UINT i = 0; i < count; ++i) {
        char path[257] = {0};
        win32::DragQueryFileA(drop, i, path, 256);
        TbxPostOpenDocument(path);
    }
    win32::DragFinish(drop);
}

bool AcceptForwardedCommand(const std::string& bytes) {
    // The conversation opens on the system topic; the execute's text ends at
    // its first zero byte, as a command string does.
    if (!AnswerDdeInitiate("QZ", "System")) return false;
    return AcceptDdeExecute(bytes.substr(0, 256).c_str());
}

// Another instance forwards its requests as DDE executes of topic "System".
void ReceiveForwardedRequests() {
    std::string command;
    while (win32::ReceiveDdeExecute(&command)) AcceptForwardedCommand(command);
}

int WinMain(win32::HINSTANCE instance, win32::HINSTANCE, const char* commandLine, int show) {
    EngineStarted = ForwardedToRunningInstance = 0;
    IsWindows9x();
    std::string frameClass = ProgramFolderName();
    if (win32::HWND running = win32::FindWindowA(frameClass.c_str(), nullptr)) {
        // The running instance opens what this one was asked to open.
        // (An empty command only brings it forward.)
        win32::SetForegroundWindow(running);
        std::string command = commandLine && *commandLine ? std::string("[open(") + commandLine + ")]" : "";
        win32::DdeExecuteInWindow(running, command.c_str());
        ForwardedToRunningInstance = 1;
        return 0;
    }
    win32::ClaimProgramInstance(frameClass.c_str());
    PendingOpenRequest()[0] = 0;
    ReadSystemColors();
    TbxStartup(512000);
    StoreProgramFileName();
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
        EngineStarted = 1;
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
    ShutdownApplication();
    gFrame = FrameState{};
    ColorControlsFlag = 0;
    ProductNameBuffer[0] = 0;
    if (gGrayRegion) TbxDisposeRgn(gGrayRegion);
    gGrayRegion = 0;
    TbxResetStartup();
    ShellFlags = 0;
    DebugProfileSettings = DebugProfile{};
    EngineStarted = ForwardedToRunningInstance = 0;
    win32::ResetFrameWindows();
}
