// The headless toolbox window layer: the window list, front to back, with
// each window's structure, content, visible and update regions, and the
// update and activate events that come from them.
//
// A window is its port: WindowRecord begins with the GrafPort. Port
// coordinates are local; a point's global position is local minus
// portBits.bounds' top-left, so TbxSetOrigin moves portRect and
// portBits.bounds together and the window stays where it is. The
// structure, content and update regions are kept in global coordinates, the
// port's visible region in local ones (its content minus the structures of
// the visible windows in front of it).
//
// Frames, headless and deterministic: a window whose definition id (mod 16)
// is not 1, 2 or 3 has a title bar of kTitleBarHeight pixels above its
// content; in it the close box (when asked for) spans 8 to 19 pixels from
// the left, and the zoom box (ids 8 and 12 mod 16) the right-most 20
// pixels. Ids 0 and 8 mod 16 have a 15 by 15 grow box at the bottom right of
// the content. The menu bar is the top kMenuBarHeight rows of the screen.
//
// An event message holds a window's 32-bit reference number, never its
// address: TbxWindowReference and TbxWindowFromReference convert.
//
// Update events (kind 6) are made for the front-most visible window whose
// update region is not empty, activate events (kind 8; modifiers bit 0
// set to activate) when the front window changes; both through the event
// queue's source hook, so they are never queued.
#pragma once

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"
#include "platform/win32/Types.h"

struct WindowRecord {
    GrafPort port;
    // The toolbox window kind: 8 an application window, 2 a dialog; other
    // values are the caller's.
    int16_t windowKind;
    uint8_t visible;
    uint8_t hilited;
    uint8_t goAwayFlag;
    uint8_t zoomed;
    Handle strucRgn;
    Handle contRgn;
    Handle updateRgn;
    int16_t procID;
    intptr_t refCon;
    uint8_t title[256];
    WindowRecord* nextWindow;
    // The reference number event messages carry.
    uint32_t reference;
    // The record is the layer's own (freed by TbxDisposeWindow).
    uint8_t ownStorage;
    // The visible region as it was before TbxBeginUpdate (restored by
    // TbxEndUpdate; 0 outside an update).
    Handle savedVisRgn;
    // The native window that stands for it (TbxGetWindowHWND).
    void* nativeWindow;
};

constexpr int16_t kTitleBarHeight = 19;
constexpr int16_t kMenuBarHeight = 20;
// `behind` of a new window: in front of every window.
inline WindowPtr InFrontOfAll() {
    return reinterpret_cast<WindowPtr>(intptr_t(-1));
}

// Window parts answered by TbxFindWindow.
enum : int16_t {
    kInDesk = 0,
    kInMenuBar = 1,
    kInSysWindow = 2,
    kInContent = 3,
    kInDrag = 4,
    kInGrow = 5,
    kInGoAway = 6,
    kInZoomIn = 7,
    kInZoomOut = 8,
};
// Window kinds the layer knows.
enum : int16_t { kDialogWindowKind = 2, kApplicationWindowKind = 8 };

struct Cursor {
    uint16_t data[16];
    uint16_t mask[16];
    Point hotSpot;
};
// A modal dialog's event filter: whether it handled the event (setting the
// item hit).
using ModalFilterProc = int16_t (*)(WindowPtr dialog, ToolboxEvent* event, int16_t* item);

inline WindowRecord* AsWindowRecord(WindowPtr window) {
    return reinterpret_cast<WindowRecord*>(window);
}

// --- Trapped routines (they call through the trap table) ---
// A new window: on the main screen, its content at `bounds` (global), kind
// 8, placed behind `behind` (InFrontOfAll, or null for behind every window).
// A visible new window in front of all is selected (it becomes the
// highlighted front window). `storage` may hold a WindowRecord of the
// caller's; null lets the layer allocate it. Null when no memory is left.
WindowPtr TbxNewWindow(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible, int16_t procID,
                       WindowPtr behind, Boolean goAway, intptr_t refCon);
WindowPtr TbxNewCWindow(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible, int16_t procID,
                        WindowPtr behind, Boolean goAway, intptr_t refCon);
// Takes the window out of the list and frees its regions (the record stays).
void TbxCloseWindow(WindowPtr window);
void TbxShowWindow(WindowPtr window);
void TbxHideWindow(WindowPtr window);
// Brings the window to the front and highlights it, unhighlighting the
// previous front window (each gets an activate event).
void TbxSelectWindow(WindowPtr window);
// The front-most visible window, or null.
WindowPtr TbxFrontWindow();
// Inside a BeginUpdate/EndUpdate bracket the visible region is limited to
// the update region, which is then empty.
void TbxBeginUpdate(WindowPtr window);
void TbxEndUpdate(WindowPtr window);
// Add to the current port's window's update region (local coordinates).
void TbxInvalRect(const Rect* rect);
void TbxInvalRgn(Handle region);
void TbxSetOrigin(int16_t h, int16_t v);
void TbxSystemTask();
void TbxSetCursor(const Cursor* cursor);
// The image the screen shows from now on (both TbxSetCursor forms).
void SetCursorImage(const Cursor* cursor);
// The menu list shown; recorded as "SetMenuBar".
void TbxSetMenuBar(Handle menuList);
// Highlights a menu title (0 none); recorded as "HiliteMenu <id>".
void TbxHiliteMenu(int16_t menuID);
// One step of the modal dialog in front: the responder's answer for its
// 'DLOG' id names the item hit; with no answer, item 2 (cancel). The filter,
// when given, sees the step's event first.
void TbxModalDialog(ModalFilterProc filter, int16_t* item);

// --- Other window calls ---
// Closes the window and frees a record the layer allocated.
void TbxDisposeWindow(WindowPtr window);
// The front-most window of the list, visible or not; the next one.
WindowPtr TbxLMGetWindowList();
WindowPtr TbxGetNextWindow(WindowPtr window);
// Part of the window under a global point, and the window (null when none).
int16_t TbxFindWindow(Point where, WindowPtr* window);
void TbxBringToFront(WindowPtr window);
// Moves the window behind `behind` (null: behind every window).
void TbxSendBehind(WindowPtr window, WindowPtr behind);
void TbxHiliteWindow(WindowPtr window, Boolean on);
// Moves the content's top-left to the global point.
void TbxMoveWindow(WindowPtr window, int16_t h, int16_t v, Boolean front);
void TbxSizeWindow(WindowPtr window, int16_t width, int16_t height, Boolean update);
// Remove from the current port's window's update region.
void TbxValidRect(const Rect* rect);
void TbxValidRgn(Handle region);
// Draws the window's grow box in its 15-point bottom-right corner (the
// box's edges and two overlapping squares, in the port's pen and colours,
// within its clip); recorded as "DrawGrowIcon".
void TbxDrawGrowIcon(WindowPtr window);
// Headless: the window is not moved (recorded as "DragWindow").
void TbxDragWindow(WindowPtr window, Point start, const Rect* limit);
// Whether the click that began in the close box ends there: the queued
// mouse-up (taken) says where, else the mouse as it is now. A scripted
// pointer is followed to its release first.
bool TbxTrackGoAway(WindowPtr window, Point start);
// The same for the zoom box: whether the release is still in the window's
// part `part` (kInZoomIn or kInZoomOut).
bool TbxTrackBox(WindowPtr window, Point start, int16_t part);
// Follows a press in the grow box to its release: the new content size,
// packed height << 16 | width, from the content's size moved by the
// release's distance from `start`; 0 when the size is unchanged or falls
// outside `limits` (left and top the least width and height, right and
// bottom the largest).
int32_t TbxGrowWindow(WindowPtr window, Point start, const Rect* limits);
// Keeps the least and largest content size of the window (the rectangle as
// TbxGrowWindow takes it); TbxGrowWindow without limits of its own uses
// them. Null forgets them; they go with the window.
void TbxSetWindowSizeLimits(WindowPtr window, const Rect* limits);
// The kept limits; false when there are none.
bool TbxGetWindowSizeLimits(WindowPtr window, Rect* limits);
// Zooms the window: kInZoomOut sizes its content to the screen (less the
// frame and the menu bar) and remembers the size it had; kInZoomIn gives
// back the remembered size. Recorded as "ZoomWindow <part>".
void TbxZoomWindow(WindowPtr window, int16_t part, Boolean front);
// Recorded as "SystemClick".
void TbxSystemClick(const ToolboxEvent* event, WindowPtr window);
// Told at the start of a drag in a window, with 1 and the part hit less
// one; headless there is nothing to change: recorded as
// "SetDialogItemState <state> <part less one>".
void TbxSetDialogItemState(int16_t state, int16_t partLessOne);
// Whether the event belongs to a dialog window (toolbox kind 2): the
// message's window for updates and activates, the window under the point
// for a mouse-down, the front window otherwise.
bool TbxIsDialogEvent(const ToolboxEvent* event);
// The dialog's handling of such an event: for a mouse-down or a key, the
// responder's answer for the dialog's 'DLOG' id names the item hit (no
// answer: none). Whether an item was hit; the dialog in any case.
bool TbxDialogSelect(const ToolboxEvent* event, WindowPtr* dialog, int16_t* item);
intptr_t TbxGetWRefCon(WindowPtr window);
void TbxSetWRefCon(WindowPtr window, intptr_t refCon);
void TbxSetWTitle(WindowPtr window, const uint8_t* title);
void TbxGetWTitle(WindowPtr window, uint8_t* title);
int16_t TbxGetWindowKind(WindowPtr window);
void TbxSetWindowKind(WindowPtr window, int16_t kind);
bool TbxIsWindowVisible(WindowPtr window);
// The window's content and structure rectangles (global).
Rect TbxWindowContentRect(WindowPtr window);
Rect TbxWindowStructureRect(WindowPtr window);
// Recomputes the visible regions of every window.
void TbxCalcVisAll();
// Convert between the current port's local coordinates and global ones.
void TbxLocalToGlobal(Point* point);
void TbxGlobalToLocal(Point* point);
// Local to screen coordinates: with one screen, TbxLocalToGlobal.
void TbxLocalToScreen(Point* point);
// The main screen's bounds (global).
Rect TbxScreenBounds();

// The window's reference number and back (null when no window has it).
uint32_t TbxWindowReference(WindowPtr window);
WindowPtr TbxWindowFromReference(uint32_t reference);
// Whether the pointer is a window of the list.
bool TbxIsWindow(WindowPtr window);
// Captures the mouse (non-zero) for the window in front, or releases it:
// while captured, the mouse belongs to the capturing code wherever it is.
// The count of captures is kept so tests can see one is never left behind.
void TbxCaptureMouse(int16_t capture);
bool TbxMouseCaptured();

// The native window of a toolbox window: made with the window in the frame
// windows' table (a child of the client window the shell gave
// TbxOpenPortResources, else of the desktop) and gone with it. Its window
// rectangle is the structure, its client area the content; its invalid
// area is the window's update region. Null for no window.
win32::HWND TbxGetWindowHWND(WindowPtr window);
// A native child window of the class, style and bounds (local coordinates
// of the window's content) inside the window's native window: the way the
// platform's own controls join a toolbox window. Null for no window or an
// unknown class.
win32::HWND TbxCreateNativeChildWindow(WindowPtr window, const char* className, uint32_t style, const Rect* bounds);
// Adds to (or, validating, takes from) the window's update region the
// region given in client coordinates ((0, 0) the content's top-left); a
// null region stands for the whole content.
void TbxChangeContentUpdate(WindowPtr window, Handle clientRegion, bool validate);
// Whether the content rectangle (content coordinates) is already wholly in
// the window's update region.
bool TbxContentUpdateCovers(WindowPtr window, const Rect& rect);
// The window's update region in client coordinates, into the region; false
// (the region left alone) for no window.
bool TbxGetContentUpdate(WindowPtr window, Handle clientRegion);

// The window manager's port: a port over the whole screen.
void TbxGetWMgrPort(GrafPtr* port);
// The answer of TbxDragGrayRgn when the button was released outside the
// limit rectangle.
constexpr int32_t kDragOutside = int32_t(0x80008000u);
// Follows a drag of the outline from `start` (global) until the button is
// released: the queued mouse-up says where (the call waits on the event
// queue for it while the button is down, never spinning; with the button
// already up and none queued, the mouse as it is now). Answers the offset
// as (v << 16) | h, limited to one axis when `axis` is 1 (horizontal) or 2
// (vertical); kDragOutside when the release point lies outside `limit`.
// Headless, nothing is drawn and `action` is not called.
int32_t TbxDragGrayRgn(Handle region, Point start, const Rect* limit, const Rect* slop, int16_t axis,
                       void* action);

// Tests: closes every window, forgets pending activates.
void TbxResetWindows();
// Called as each window closes, before its port is freed, so that a port
// kept for later (a language process's, while it is switched out) is let go.
void TbxSetWindowClosedObserver(void (*observer)(WindowPtr window));
