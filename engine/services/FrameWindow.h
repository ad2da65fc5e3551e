// The program's entry and its frame window: one instance per program folder,
// the debug profile, the window classes, the frame with its document area,
// its placement kept in the Windows profile, the DDE conversation that asks
// the program to open a file, and files dropped on the frame.
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/FrameWindows.h"

#include <string>

// Bit 0 MDI mode, bit 17 debug strings off, bit 20 set before the port
// layer starts.
extern uint32_t ShellFlags;
constexpr uint32_t kShellMdiMode = 1u << 0;
constexpr uint32_t kShellNoDebugStrings = 1u << 17;
constexpr uint32_t kShellPortStarting = 1u << 20;

// "VIDUDOV.INI"'s settings, as ReadDebugProfile leaves them.
struct DebugProfile {
    int32_t handleExceptions = 1;
    int32_t printClipping = 3;
    int32_t printMethod = 0;
    int32_t checkHeaps = 0;
};
extern DebugProfile DebugProfileSettings;
// Reads "VIDUDOV.INI" (sections "TESTING" and "PRINTING") into the settings
// and ShellFlags. The platform reports a Windows NT system, so the printing
// defaults are clipping 3 and method 0; method 1 forces clipping 1.
void ReadDebugProfile();

// The program folder: the frame class's name, so that copies in two folders
// never see each other.
std::string ProgramFolderName();
// Sets up the message queue (256 down in steps of 16, at the least 8) and
// registers the window classes (the two MDI ones in MDI mode only).
bool RegisterWindowClasses(win32::HINSTANCE instance, uint32_t extraStyle);
// The frame's rectangle: "MDI" of section "QZ" in WIN.INI, four numbers
// left, top, right, bottom; the desktop's client area when it is missing,
// has fewer than four numbers or reaches outside the desktop.
win32::RECT ReadFramePlacement();
// Keeps the frame off the bar the desktop reserves (win32::SHAppBarMessage):
// above or at the left, the frame starts beyond the bar and its far edge
// comes in by the bar's size; at the bottom or the right, its edge is cut at
// the bar. Nothing changes when there is no bar (headless: none).
void FitRectBesideTaskbar(win32::RECT* r);
// Creates the frame and its document area (the MDI client, or a plain child
// of the frame), hands the port layer its record, titles the frame with the
// product name and sets up the toolbox globals table (its answer is the
// result), then shows the frame.
bool CreateFrameWindow(const char* title, int show);
win32::HWND FrameWindowHandle();
// The frame as the engine's windows see it: the owner of their native
// windows and the area the main window fills (null before it exists).
void* FrameWindow();
win32::HWND DocumentAreaHandle();
// Writes the frame's rectangle to "MDI" of section "QZ" in WIN.INI.
void SaveWindowPlacement();
// Saves the placement and destroys the frame (when there is one).
void ShutdownApplication();

// The frame's window procedure: sizing keeps the document area and the gray
// region on the client area; closing and the end of the session quit
// through the toolbox events the user event loop reads; the Help menu's
// commands call the help file; DDE on the system topic, dropped files,
// clipboard chain and palette notices; everything else goes to the toolbox
// library and then to the default procedure.
win32::LRESULT FrameWindowProc(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);
// Asks the document windows whether they may close; all agree headless.
bool AskChildWindowsToClose();
// The document windows' procedure (mdi: of an MDI class): the library sizes,
// scrolls, draws and activates them; the input method's composition follows
// their moves.
win32::LRESULT MdiChildWindowProc(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam,
                                  bool mdi);
// A document window's answer to the end of the session: it agrees.
win32::LRESULT AnswerQueryEndSessionOfChild(win32::HWND window);
// The MDI client's subclass: no WM_SETREDRAW while the shell holds redraw,
// and 32 pixels less height while the tool bar is open.
win32::LRESULT MdiClientWindowProc(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);
// Set while the shell holds the document area's redraw.
extern uint8_t ShellHoldsRedraw;

// The shell's hook nesting counter: raised while a window of the engine's
// own runs a hook loop over the others (clicks in the frame then activate
// nothing).
void RaiseHookDepth();
void LowerHookDepth();
int16_t HookDepth();

// DDE topic "System": whether an initiate is answered (application absent or
// "QZ", topic "System", both without regard to case; null is an absent atom).
bool AnswerDdeInitiate(const char* application, const char* topic);
// An execute's command text: kept as the pending open request only in the
// form "[open(PATH)]" with a non-empty path (at most 256 characters); any
// other text is acknowledged and dropped. Answers whether it was kept.
bool AcceptDdeExecute(const char* command);

// The pending open request (length-prefixed): the text of a request to open a
// file, "[open(PATH)]"; empty when none.
uint8_t* PendingOpenRequest();

// The bytes another instance sent as one DDE execute (at most 256 are
// read): kept as the pending open request when they are "[open(PATH)]".
bool AcceptForwardedCommand(const std::string& bytes);
// Takes the requests another instance forwarded (the main loop asks before
// each step).
void ReceiveForwardedRequests();

// Each dropped file, in drop order, becomes an open-document request.
void HandleDroppedFiles(win32::HDROP drop);

// The process entry: refuses to run beside an instance from the same folder,
// reads the debug profile, registers the classes, creates the frame, runs
// the engine and shuts the application down. Always 0; EngineStarted tells
// whether the engine ran.
int WinMain(win32::HINSTANCE instance, win32::HINSTANCE previous, const char* commandLine, int show);
extern uint8_t EngineStarted;
// Set when another instance of the program's folder was running and was
// handed the command line instead.
extern uint8_t ForwardedToRunningInstance;
// Then: the running instance's process number (0 when it cannot be told)
// and the document handed over, made absolute, since the running instance
// resolves a path in its own folder.
extern uint32_t RunningInstanceProcess;
extern std::string ForwardedDocument;

// Copied from the port layer's flag word (bit 20) once it has started: the
// library may colour controls.
extern uint8_t ColorControlsFlag;
// The help file's name once the frame exists (the product name before).
extern char ProductNameBuffer[256];
// Keeps the instance, loads the accelerators, hands the library the table
// of document types and creates the frame; false stops the start.
bool InitApplication(win32::HINSTANCE instance, int show);
// Fills the toolbox globals table and asks the library whether the display
// will do: 0 starts the palettes; any other answer shows the start-up error
// box ("Initialization Error" with the answer's text) and fails.
bool SetUpToolboxGlobalsTable();
// The region of the whole desktop, kept equal to the frame's client area.
Handle GrayRegion();

// Tests: forgets the frame, the flags and the settings.
void ResetFrameWindow();
