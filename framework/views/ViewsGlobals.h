// The views' process-wide state: the window-view list, the focus group that
// holds the keyboard and the help-tip state. Reset by tests.
#pragma once

class ButtonMenuBar;
class FocusGroup;
class LinkedList;
class TipManager;

struct ViewsGlobals {
    // The registered window views, in registration order (cells only: the
    // views belong to their owners). Made on first registration.
    LinkedList* windowViews = nullptr;
    FocusGroup* currentFocusGroup = nullptr;
    TipManager* tipManager = nullptr;
    // The look the engine had chosen when a window last prepared its port.
    int32_t currentLookIndex = 0;
    // The reference number given to the last form dialog made.
    int32_t lastFormDialogNumber = 0;
    // The button menu bar whose multi-button menu is open (for the window
    // procedure hook that lets the pointer slide to its other menus).
    ButtonMenuBar* slidingMenuBar = nullptr;
};

ViewsGlobals& GetViewsGlobals();
// Frees the window-view list's cells and forgets the rest.
void ResetViewsGlobals();
