// The chart editor: a window of the component's own in which one area is
// edited in full, with the component's menu bar, while the other windows of
// the current process are hidden. Its private event loop runs inside the
// area event that opened it and returns when the window is closed.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/Events.h"

// The kind given to the editor window; the rest of the editor knows its
// window by it.
constexpr int16_t kChartEditorWindowKind = 8;
// The front window kinds the loop follows.
constexpr int16_t kFrontIsDialog = 2;

// Opens the editor for the area: menus installed, window made and shown,
// the process's other visible windows hidden.
void EnterChartEditor(ChartArea* area);
// Handles events while the area's editorWanted is set. With no person at
// the screen, once the window was drawn and no event is left, the loop ends
// as the close box would end it.
void RunChartEventLoop(ChartArea* area);
// Closes the window and gives back the menu bar, the hidden windows and the
// area's kind (a button area its form rectangle).
void LeaveChartEditor(ChartArea* area);

void DispatchChartEditorEvent(ChartArea* area, const ToolboxEvent* event);
void HandleChartMouseDown(ChartArea* area, const ToolboxEvent* event);
// A key of the editor or of an area in a form; whether it was handled.
bool HandleChartKeyDown(ChartArea* area, uint8_t character, uint8_t keyCode, uint16_t modifiers);
// The editor window, not shown; null when none could be made.
WindowPtr CreateChartEditorWindow(ChartArea* area);

// The menu index (1 to 25) of a menu id as the menus stand now; 0 for none.
int16_t ChartMenuIndexOfId(int16_t menuID);

// The cursors of the editor and of areas in forms, by resource id (the
// arrow's id stands for the system arrow).
constexpr int16_t kArrowCursor = 14500;
constexpr int16_t kCrossCursor = 14501;
constexpr int16_t kDrawingCursor = 14502;
constexpr int16_t kTextToolCursor = 14503;
constexpr int16_t kTextEditCursor = 1;
constexpr int16_t kWatchCursor = 4;

// The cursor shows the watch while busy; the calls nest. Right after a tip
// was shown over the area the watch is left out, so the tip is not hidden
// behind it. Ending the last level shows the cursor given (the arrow
// unless said).
void BeginChartBusy(ChartArea* area = nullptr);
void EndChartBusy(int16_t cursor = kArrowCursor);
