// The clipboard window: the clipboard's picture or, failing that, its text,
// in a window of its own that redraws when the clipboard changes.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

struct ToolboxEvent;

// The most text the window shows.
constexpr int32_t kClipboardTextLimit = 32700;

// The window (null when closed).
extern void* ClipboardWindow;
// Opens the window, or brings the open one to the front for the current
// process.
void ShowClipboardWindow();
void CloseClipboardWindow();
// When the clipboard changed since the window last noted it: note the
// change and invalidate the window.
void UpdateClipboardWindowIfChanged();
// The window's update: the picture, else the text, then the grow box.
void DrawClipboardWindow();
void GrowClipboardWindow(const ToolboxEvent* event);
// The form event dispatch's idle call: nothing to do.
void ClipboardWindowIdle();
// The "CLIP" kind's handler (engine/services/WindowKinds.h).
void ClipboardWindowHandler(void* window, intptr_t refCon, int16_t message, const uint8_t* text, intptr_t value);
// What the last drawing showed: the bytes of text (0 for a picture or
// nothing), and whether it was a picture.
int32_t ClipboardTextShown();
bool ClipboardPictureShown();
