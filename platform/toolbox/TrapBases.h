// The toolbox's own routines behind the trap table (this layer's business:
// only the table and the files that implement them include this).
#pragma once

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

namespace trapbase {
// The entry points in Windows.cpp cast the table's bare pointer to these shapes through decltype,
// so a signature changed here changes their calls too, while a handler still written to the old
// shape would be called with the wrong arguments.
void SetOrigin(int16_t h, int16_t v);
void BeginUpdate(WindowPtr window);
// Pairs with BeginUpdate on the same window: it puts back the visible region saved there and does
// nothing when none is saved.
void EndUpdate(WindowPtr window);
void InvalRect(const Rect* rect);
void InvalRgn(Handle region);
void SystemTask();
int16_t TrackControl(Handle control, Point start, void (*action)(Handle control, int16_t part));
void UpdateResFile(int16_t refNum);
void ModalDialog(ModalFilterProc filter, int16_t* item);
void ShowWindow(WindowPtr window);
void HideWindow(WindowPtr window);
WindowPtr NewWindow(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible, int16_t procID,
                    WindowPtr behind, Boolean goAway, intptr_t refCon);
WindowPtr NewCWindow(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible, int16_t procID,
                     WindowPtr behind, Boolean goAway, intptr_t refCon);
void SetCursor(const Cursor* cursor);
void CloseWindow(WindowPtr window);
// A direct call gets the shipped answer even while a handler is set for kTrapFrontWindow.
WindowPtr FrontWindow();
void SelectWindow(WindowPtr window);
void DrawMenuBar();
void SetMenuBar(Handle menuList);
void HiliteMenu(int16_t menuID);
int16_t WaitNextEvent(int16_t mask, ToolboxEvent* event, uint32_t sleep, Handle region);
int16_t GetNextEvent(int16_t mask, ToolboxEvent* event);
int16_t EventAvail(int16_t mask, ToolboxEvent* event);
int16_t StillDown();
int16_t WaitMouseUp();
void GetKeys(uint8_t keys[16]);
void GetFontInfo(FontInfo* info);
void EraseRect(const Rect* rect);
} // namespace trapbase
