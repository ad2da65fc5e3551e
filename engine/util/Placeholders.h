// Services of the utility layer that other code calls before they are built.
// Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Comparisons of two reals under the language's comparison tolerance
// (ComparisonTolerance): b - a at most the tolerance either way; b - a above
// it; a - b above it.
bool RealsNearlyEqual(const double* a, const double* b);
bool RealLessBeyondTolerance(const double* a, const double* b);
bool RealGreaterBeyondTolerance(const double* a, const double* b);

// Disposes every handle of a list (a handle of 32-bit handles), then the
// list itself; a null list is nothing to do.
void DisposeHandleList(Handle list);

// Installed by the scheduler's trap patches in place of the toolbox's
// SystemTask: the time-slice check.
void YieldCallback();

// Ends the program: the framework is shut down, then the engine.
[[noreturn]] void QuitApplication();
// Whether the shift key (key 56 of the toolbox's key map) is down.
bool ShiftKeyDown();

// --- Window helpers ---
// Fills the rectangle by the main window placement kind of the customisation
// record ('CUST' 26): 0 and 1 the main window bounds less the window frame,
// 2 the rectangle as it is, 3 the rectangle centred in the bounds; answers
// the frame's title bar height.
int16_t AdjustRectForWindowFrame(Rect* rect);
// Whether the rectangle lies at least partly on a screen.
bool IsTitleBarOnScreen(const Rect& strip);
// Asks the memory manager to compact and purge for 8 MB.
void CompactMemory();

// Puts the engine's control-tracking routine in place of the toolbox's
// (start-up, once).
void InstallTrackControlPatch();


// --- Form objects ---
// Frees a chain of form object records, or a form with all its pages, with
// everything the records own; answers the number of handles freed.
int32_t DisposeFormObject(Handle chainOrForm);

// --- Engine windows ---
// Creates a window of the engine (the kind told to the window registry
// first), keeping it on the screen when asked.
struct GrafPort;
GrafPort* NewEngineWindow(const Rect* bounds, uint8_t keepOnScreen, const uint8_t* title, bool visible,
                          int16_t procID, int32_t kind, GrafPort* behind, bool closeBox, int32_t refCon);
// Moves a rectangle whose title bar would be off the screen into the main
// window area, keeping its size.
void CenterRectOnScreen(Rect* rect);
