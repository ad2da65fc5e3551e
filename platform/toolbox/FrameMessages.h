// The toolbox library's handling of the Windows messages the shell's frame
// window passes on to it. Headless the library has no windows of its own to
// draw or activate: each call is recorded in the start-up log (Startup.h)
// as its name and arguments ("PostMenuCommand 65535"), and the calls that
// may decline a message decline it, so the shell's default handling runs.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

// Whether the library took the message (never: the frame's default runs).
bool TbxDispatchMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Posts a menu command to the library's menu handling: the quit command
// (0xFFFF) becomes the system's request to quit, a high-level event 'aevt'
// 'quit' in the event queue; other commands are only recorded.
constexpr uint32_t kQuitMenuCommand = 0xFFFF;
void TbxPostMenuCommand(uint32_t command);
void TbxHandleActivate(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void TbxSetEndSession(int32_t on);
void TbxNotifySystemChange();
void TbxHandleSettingChange();
void TbxHandleActivateApp(int32_t active);
intptr_t TbxDefWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t TbxHandleMenuMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void TbxHandleMenuSelect(uintptr_t wParam, intptr_t lParam);
void TbxHandleEnterIdle();
void TbxHandleInitMenuPopup(uintptr_t wParam, intptr_t lParam);
intptr_t TbxHandleNonClient(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void TbxHandleKeyMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Whether the library took the system command (never headless).
bool TbxHandleSysCommand(int32_t kind, void* window, uintptr_t command);
void TbxBringToFront(void* window);
void TbxClipboardChanged();
intptr_t TbxQueryNewPalette();
void TbxPaletteChanged();
void TbxBeginDropFiles();

// The document windows' messages the library handles (recorded the same way).
// Sizing, moving, scrolling and erasing of a document window: the library's
// answer.
intptr_t TbxHandleSizeScroll(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Whether the library takes the paint message (never headless: nothing is
// on screen to paint).
bool TbxCheckPaint(void* window);
intptr_t TbxHandleOwnerDraw(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t TbxHandleCommand(void* window, uintptr_t wParam, intptr_t lParam);
void TbxAfterSysCommand(void* window, uintptr_t command);
// Whether the library filled the size limits (never headless).
bool TbxHandleGetMinMaxInfo(void* window, intptr_t lParam);
