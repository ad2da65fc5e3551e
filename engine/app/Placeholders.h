// Services of the application shell that the utility layer reads before the
// shell's start-up exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

// The progress thermometer a language process may have open.
class ProgressThermometer {
public:
    virtual ~ProgressThermometer() = default;
    virtual void SetValue(int32_t value) = 0;
    virtual void Redraw() = 0;
};


// --- The current process's menus ---
// The position of a menu (a position 1-100, a number 2049-2147 of the added
// bar, else a menu id) among the current process's menus; 0 when none.
int16_t FindMenuIndexOfProcess(int16_t menu);
// The menu record (item definitions, 86 bytes each from offset 24) shown at
// a position of the current process's menus; 0 when none.
Handle MenuRecordOfProcessPosition(int16_t position);
// Tests: the menu records the current process shows, in order.
void SetTestProcessMenus(const std::vector<Handle>& records);
// Opens the clipboard window (or brings it to the front).
void ShowClipboardWindow();

// --- State a language process carries ---
// Set when an operation of the running process was stopped by the user or
// by an abort.
extern uint8_t InterruptedFlag;
// The current menu list (the menu bar shown), among the toolbox globals.
Handle GetCurrentMenuList();
void SetCurrentMenuList(Handle menuList);
bool IsCurrentMenuList(Handle menuList);


// --- Structure reading ---
// Brackets a change made to the structure's resources while it is read: the
// current menu list is held aside and cleared, and the structure's resource
// file is current, until EndStructureRead puts both back.
void BeginStructureRead(Handle resource);
void EndStructureRead();


// The user's setting that code is shown plain, without the styles of its
// token classes.
extern uint8_t PlainCodeDisplay;
// --- Language processes ---
struct ToolboxEvent;
// Asks for a menu bar redraw (made by the scheduler 15 ticks later).
void ScheduleMenuBarUpdate();
// Installs numbered menu bar n for the current process.
void SetProcessMenuBar(int16_t number);
// The tool bar: its window (null when closed), made and closed to match the
// shown setting, kept in line with the menu bar and redrawn offscreen.
void* ToolBarWindow();
// Makes the window the tool bar's (null: none), as opening and closing the
// tool bar do.
void SetToolBarWindow(void* window);
// The tool tip's window, null when none is shown (cleared when it closes).
extern void* ToolTipWindow;
// Set (with its tick) when the tool bar must be redrawn offscreen.
extern uint8_t ToolBarRedrawMark;
extern uint32_t ToolBarRedrawTick;
void CreateToolBarWindow();
void CloseToolBarWindow();
void UpdateToolBarForMenuBar();
void RedrawToolBarOffscreen();
// Lets the tool-tip tracker see a polled event.
void TrackToolTip(const ToolboxEvent* event);
// The process that drains the notification queue (0: any).
extern int16_t NotificationOwnerProcess;
// Closes the tool tip shown, if any.
void HideToolTip();
// The clipboard's window (cleared when it closes).
extern void* ClipboardWindow;
// Compares the running process's front window with its attached handler.
void CheckFrontAttachedWindow();
// Hands a window activation notice to the window's attached handler.
void SendActivateToWindowHandler(void* window, const ToolboxEvent* notice);

// --- The progress thermometer ---
// Opens (or re-enters: the nesting count rises) the running process's
// thermometer; the standard form uses flags 3 for kind 1, else 0.
void OpenProgress(const uint8_t* title, int16_t kind, int32_t flags, int32_t extra);
void OpenProgressStandard(const uint8_t* title, int16_t kind);
// Reports progress (maximum -1: unchanged); true when the process was asked
// to stop.
bool UpdateProgress(int32_t value, int32_t maximum = -1, uint8_t noChange = 0);
// Closes one level.
void CloseProgress();
// Tests: the calls made, one line each ("open <title>", "update <value>
// <maximum>", "close"), and the nesting count.
std::vector<std::string>& RecordedProgressCalls();
int16_t ProgressNesting();

// --- Document dialogs and the file-extension table ---
// One entry of the table (40 bytes): the file type, its three-letter
// extension and a zero-terminated description; the table ends with the type
// 0 and the bytes "???" 0.
struct ExtensionEntry {
    uint32_t type;
    char extension[3];
    char description[33];
};
static_assert(sizeof(ExtensionEntry) == 40);
// The table, made (empty) on first use; freed at the program's end.
Handle GetExtensionTable();
void DisposeExtensionTable();
// Adds an entry unless the type is there already.
void AddExtensionForFileType(uint32_t type, const char* extension, const char* description);
// What a document dialog answers: whether a file was chosen or named, the
// extension of its type, and its file location.
struct DocumentReply {
    uint8_t good;
    uint32_t extension;
    FSSpec location;
};
// The open dialog for a type code ("////" and "$$$$" any data file, "dax5"
// segments, 0 any file): a given name runs no dialog, being the file of that
// name in the structure's folder (with the type's extension added when no
// such file exists). Answers 1 when the dialog's New button was used. With
// no one to answer, the dialog is cancelled (name emptied, reply not good).
int16_t OpenDocumentDialog(uint8_t* name, uint32_t typeCode, uint8_t setDocument, DocumentReply* reply,
                           const uint8_t* prompt);
// The save dialog: a given name without forced asking runs no dialog (the
// name in the structure's folder, the type's extension added when it has
// none); otherwise the framework's save dialog, starting at the given name.
// With no one to answer (no responder, or the console's), a data file
// (dataFileVariant) is named as proposed, as if the dialog were accepted.
int16_t SaveDocumentDialog(uint8_t* name, const uint8_t* prompt, uint8_t askAlways, uint32_t type,
                           uint8_t setDocument, DocumentReply* reply, uint8_t dataFileVariant);

// Built when a database opens, after its structure is loaded.
void StructureHelpTips();
void BuildHelpMenu();
// The help-tips object of the engine's resource file, made at start-up (false
// when it could not be allocated) and deleted at the end.
bool CreateHelpTips(int16_t resourceFile);
void DeleteHelpTips();

// Windows with attached data are swept when the application goes to the
// background.
void SweepAttachedWindows();
// The running process's menu bars, given up (its bar number cleared) when it
// ends, and given up and built again when a language process starts in the
// design environment.
void ReleaseProcessMenus();
void RebuildProcessMenuBar();
// The tool bar's handling of a mouse-down in it (it may rewrite the event).
void DrawToolBar(ToolboxEvent* event);

// --- The user event loop's neighbours ---
// The clipboard window: drawn again when the scrap changed, its contents
// drawn on an update, grown with the mouse, and closed.
void RefreshClipboardWindow();
void DrawClipboardWindow();
void GrowClipboardWindow(const ToolboxEvent* event);
void CloseClipboardWindow();
// Shows built-in menu bar n (1: the first standard menu alone) and asks for
// a menu bar redraw.
void SwitchMenuBar(int16_t n);
// Takes the plug-ins menu (444) out of the menu bar and disposes of it,
// when it exists, before another database opens.
void RemovePluginsMenu();
