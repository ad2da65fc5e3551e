// The drawing, window and interaction helpers that the engine's windows,
// forms, dialogs, lists and editors share.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct GrafPort;
struct Cursor;

// --- Windows, mouse and keyboard ---
// The title bar height the placement rules count with.
constexpr int16_t TitleBarHeight = 20;
// The frame's border width, kept at start-up from the system metrics.
extern int16_t WindowBorderWidth;
// Whether the next window is kept reachable: 1 at load and after every
// creation; NewEngineWindow sets it for its own creation.
extern uint8_t KeepWindowOnScreen;
// A window of the engine: the registry is told its kind, then it is placed
// and created (PlaceAndCreateWindow).
GrafPort* NewEngineWindow(const Rect* bounds, uint8_t keepOnScreen, const uint8_t* title, bool visible,
                          int16_t procID, int32_t kind, GrafPort* behind, bool closeBox, int32_t refCon);
// Creates the window, first moving a rectangle whose title bar would be out
// of reach to (50, 20), or (80, 20) under the tool bar; a bottom of -1000
// or less marks a window parked out of sight on purpose.
GrafPort* PlaceAndCreateWindow(void* storage, const Rect* bounds, const uint8_t* title, bool visible,
                               int16_t procID, GrafPort* behind, bool closeBox, int32_t refCon);
// A message window of a language process: class 1, the registry's next
// kind, in front of all windows.
GrafPort* NewWindowForProcess(const Rect* bounds, const uint8_t* title, uint8_t visible, int16_t procID,
                              bool closeBox, int32_t refCon);
void BringWindowToFront(GrafPort* window);
// Sets the title only when it differs from the window's.
void SetWindowTitleIfDifferent(GrafPort* window, const uint8_t* title);
// The window's port rectangle in screen coordinates.
void GetWindowRectGlobal(GrafPort* window, Rect* rect);

// Whether the strip just above the rectangle's top meets the screen (the
// window's title bar can be reached).
bool IsTitleBarOnScreen(const Rect& rect);
// A rectangle whose title bar is out of reach is centred in the main window
// area, or put 10 pixels inside its corner when it does not fit.
void CenterRectOnScreen(Rect* rect);
// Swaps top and bottom, left and right, so that the rectangle is not inverted.
void NormalizeRect(Rect* rect);
// The rectangle of the window placement mode ('CUST' 26): 0 and 1 the main
// window area less the frame, 2 the customised rectangle, 3 that rectangle
// centred; another mode leaves it.
void AdjustRectForWindowFrame(Rect* rect);

// Draws the text cut with "..." to fit the width (never splitting a
// two-byte character); nothing when nothing fits.
void DrawTextTruncated(const uint8_t* text, int16_t length, int16_t width);
void DrawPStringTruncated(const uint8_t* string, int16_t width);

bool IsMouseStillDown();
bool IsMouseStillDownFwd();
// The still-down state; with a port it is made current first, with a point
// the mouse position in the current port.
bool GetMouseState(GrafPort* port, Point* where);
bool PollMouse(GrafPort* port, Point* where);
// Sets the cursor (the arrow when none), unless a window is given and the
// mouse lies over another window in front of it.
void SetCursorShape(const Cursor* cursor, GrafPort* window);
// Whether key k of the toolbox key map is held (bit 0x80 >> (k mod 8) of
// byte k / 8).
bool KeyMapKeyDown(int key);
// Whether Option (key 58) or Shift (key 56) is held in the key map.
bool OptionKeyDown();
bool ShiftKeyDown();
bool IsControlKeyDown();
// Follows a press in the zoom box: true when released inside.
bool TrackZoomBox(int16_t part, GrafPort* window, Point start);
// A text edit record scrolls its selection into view as it changes (or not).
void EnableTextAutoView(Handle textEdit);
void DisableTextAutoView(Handle textEdit);
// Whether a window reference record is of kind 1 (its first byte) with bit
// 0x10 of its byte 15 set.
bool IsFirstKindWithFlag10(const uint8_t* record);
// Installed in place of the toolbox's SystemTask: the library's message
// pump, then the scheduler's time-slice check.
void YieldCallback();

// --- Control tracking, pop-up menus and text keys ---
// Puts PatchedTrackControl in place of the toolbox's control tracking
// (start-up, once).
void InstallTrackControlPatch();
using ControlActionProc = void (*)(Handle control, int16_t part);
int16_t PatchedTrackControl(Handle control, Point start, ControlActionProc action);
int16_t TrackControlThrottled(Handle control, Point start, ControlActionProc action);
// The wrapper every tracking calls: the caller's procedure at most once per
// 3 ticks, and only while the tracking process is current.
void ThrottledActionProc(Handle control, int16_t part);
// The tracking state (tests read it).
struct ControlTrackingState {
    using TrackRoutine = int16_t (*)(Handle, Point, ControlActionProc);
    TrackRoutine replaced = nullptr;
    ControlActionProc wrapper = nullptr;
    ControlActionProc callerAction = nullptr;
    int16_t trackingProcess = -1;
    uint32_t lastActionTick = 0;
};
extern ControlTrackingState gControlTracking;

// Pop-up menus of any length: (menu id << 16) | item, 0 for none.
int32_t PopUpMenuAtPoint(Point point, int16_t menuId, int16_t item, int32_t option1, int32_t option2);
int32_t PopUpMenuSelectLong(Handle menu, int16_t top, int16_t left, int16_t item, int32_t option1, int32_t option2);

// One key for a text edit record: Home, End, arrows with command (words)
// and shift (extension); other keys go to the record.
void HandleTextEditKey(int16_t key, int16_t modifiers, Handle textEdit);
int16_t PreviousCharOffset(int16_t offset, Handle textEdit);
int16_t NextCharOffset(int16_t offset, Handle textEdit);
int16_t PreviousWordOffset(int16_t offset, Handle textEdit);
int16_t NextWordOffset(int16_t offset, Handle textEdit);
// The text key state: the record whose anchor is kept, the anchor, and
// whether the selection's start is the moving end of vertical moves.
struct TextKeyState {
    Handle record = 0;
    int16_t anchor = 0;
    uint8_t startMoves = 0;
};
extern TextKeyState gTextKeys;
