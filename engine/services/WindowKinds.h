// Helpers the engine's windows share: growing a window by its grow box
// within limits (InvalidateWholeWindow is MainWindow.h's).
#pragma once

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"

#include <cstdint>

// The size a window may grow to at most, each way.
constexpr int16_t kLargestWindowSize = 32000;

// Follows a press in the grow box of the window under the mouse-down to its
// release: the new size is at least the minimum's right (width) and bottom
// (height) and at most 32000 by 32000; the window is resized and wholly
// invalidated. True when the size changed.
bool GrowWindowWithMouse(const ToolboxEvent* event, const Rect& minimum);
// The same with the size kept within the four limits.
bool GrowWindowWithLimits(const ToolboxEvent* event, int16_t minWidth, int16_t maxWidth,
                          int16_t minHeight, int16_t maxHeight);

// Draws the current port's grow box: clipped to the port's bottom-right 15
// by 15 pixels, with a 1-pixel black pen; the clip is restored afterwards.
// The second is its forwarder.
void DrawGrowIcon();
void DrawGrowIconCopy();

// --- Control helpers ---
bool IsControlVisible(Handle control);
// Draws the control when it is visible.
void DrawControlIfVisible(Handle control);
// Highlights the control as active (0) or inactive (255).
void SetControlActive(Handle control, bool active);
bool IsControlTitleEmpty(Handle control);

// --- The window-kind table ---
// A handler of an engine window kind: (window, the window's reference value,
// message, a text, a value). Messages: 1 a click (the value is the event) or
// an activation, 3 a close request, 4 an update, 6 a show request, 10 a
// general notice.
using WindowKindHandler = void (*)(void* window, intptr_t refCon, int16_t message, const uint8_t* text,
                                   intptr_t value);
enum : int16_t {
    kKindClickMessage = 1,
    kKindCloseMessage = 3,
    kKindUpdateMessage = 4,
    kKindShowMessage = 6,
    kKindNoticeMessage = 10,
};
struct WindowKindEntry {
    int32_t code;
    WindowKindHandler handler;
    Rect rect;
    uint8_t flag;
};
// Registers the engine's kinds: "DLQZ" (engine dialogs), "CLIP" (the
// clipboard window), "PASS" (the password window).
void InitWindowKinds();
void RegisterWindowKind(int32_t code, const Rect* rect, WindowKindHandler handler, uint8_t flag);
const WindowKindEntry* FindWindowKind(int32_t code);
// Gives a registered window the update and click callbacks of its kind and
// the context value; the engine-kind flag is set for "FORM", "ORGA",
// "PASS", "PROC", "STRU" and "TASK".
void AttachWindowCallbacks(void* window, int32_t code);
void AttachWindowCallbacksWithData(void* window, int32_t code, int32_t context);
// What a window was attached with (false when it has no attached kind).
struct AttachedWindow {
    int32_t code;
    int16_t position; // in the table, 1-based
    uint8_t engineKind;
    int32_t context;
};
bool GetAttachedWindow(void* window, AttachedWindow* attached);
// The kind's handler with message 1 and the activation notice.
void SendActivateToWindowHandler(void* window, const ToolboxEvent* notice);
// Calls the window's kind handler; for message 3 then shows the windows of
// its context (or kind), for message 6 those of context 0 when the front
// process window has no kind. Whether a kind was found.
bool DispatchAttachedWindowEvent(int16_t message, void* window, const uint8_t* text, intptr_t value);
// Shows the attached windows of the context and hides the other visible
// ones that have a context.
void ShowWindowsOfContext(int32_t context);
void SweepAttachedWindows();
// Hides the windows with a context unless the front process window has a kind.
void CheckFrontAttachedWindow();
void ForEachAttachedWindow(void (*procedure)(void* window, void* data), void* data);
// Every window owned by `oldOwner` goes to `newOwner`, or back to it.
void SwapWindowOwner(int16_t oldOwner, int16_t newOwner, bool back);
// Forgets the table and the attachments (tests).
void ResetWindowKinds();
