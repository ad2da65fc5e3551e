// The engine's tool bar (a window of its own under the menu bar whose
// buttons are menu items with a picture) and the tool tip window shared by
// the tool bar, help tips and form objects.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

struct ToolboxEvent;

constexpr int16_t kToolBarHeight = 32;
// The rest the mouse needs before a tip, and how long a tip stays.
constexpr uint32_t kToolTipRestTicks = 45;
constexpr uint32_t kToolTipShownTicks = 300;

// One button: its edges, the item it chooses, whether the item is enabled,
// whether it is shown (not a submenu item), whether its picture is a
// picture-library number ("Micn") or a loaded picture (a submenu item keeps
// its submenu's id there).
struct ToolBarButton {
    int16_t left;
    int16_t right;
    int16_t menuId;
    int16_t item;
    uint8_t enabled;
    uint8_t shown;
    uint8_t libraryPicture;
    int32_t picture;
};

// --- The per-menu button lists ---
// For a built menu, its (item, picture) pairs; a null list removes the
// menu's entry. Only the menu's own entry goes: the others' lists stay.
void SetMenuToolBarButtons(int16_t menuId, const std::vector<int16_t>* pairs);
void RemoveToolBarButtonsOfMenu(int16_t menuId);
int16_t ToolBarMenuListCount();
std::vector<int16_t> ToolBarButtonsOfMenu(int16_t menuId);

// --- The bar ---
// The tool bar's window (null when closed).
void* ToolBarWindow();
// Makes the window the tool bar's (null: none), as closing a window does.
void SetToolBarWindow(void* window);
// Set (with its tick) when the tool bar must be redrawn.
extern uint8_t ToolBarRedrawMark;
extern uint32_t ToolBarRedrawTick;
void CreateToolBarWindow();
void CloseToolBarWindow();
// The buttons of the menus shown, in menu-list order.
void BuildToolBarButtons();
void RebuildToolBarButtons();
const std::vector<ToolBarButton>& ToolBarButtons();
// At a process switch: rebuilt when the menus shown changed, else the
// buttons' enabled states refreshed (at most once per 30 ticks).
void UpdateToolBarForMenuBar();
void RedrawToolBarOffscreen();
// A mouse-down in the tool bar: a button pressed and released inside turns
// the event into the menu choice (message "Tool", the choice in `when`).
void TrackToolBarClick(ToolboxEvent* event);

// --- Tool tips ---
// The tip's window, null when none is shown.
extern void* ToolTipWindow;
// Shows a tip for the rectangle (local to the current port) at (h, v), or
// 16 pixels below right of the mouse when both are 0.
void ShowToolTip(const uint8_t* text, const Rect* rect, int16_t h, int16_t v);
// The text of the tip shown (or last shown), length-prefixed.
const uint8_t* ToolTipText();
// Closes the tip; with suppress, none comes back until the mouse moves.
void HideToolTip(bool suppress = false);
// Whether the mouse has rested long enough for a tip.
bool ShouldShowToolTip();
// Called with every event the scheduler takes.
void TrackToolTip(ToolboxEvent* event);
// Tips may be shown (the callback entry can switch them off).
void SetToolTipsAllowed(bool allowed);
// Forgets the tip state and the buttons (tests).
void ResetToolBarState();
