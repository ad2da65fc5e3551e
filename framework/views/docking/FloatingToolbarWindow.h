// FloatingToolbarWindow: the tool window a floating bar shows its copy in.
// Its messages belong to the docked bar: when they arrive in another
// language process than the bar's own, they are queued to the bar and the
// sender waits for the bar's process to answer them.
#pragma once

#include "framework/views/WindowView.h"

class ToolBarControl;

class FloatingToolbarWindow : public WindowView {
public:
    // A tool window (type 6) with a grow and a close box, the bar as its
    // message target.
    explicit FloatingToolbarWindow(ToolBarControl* bar);
    ~FloatingToolbarWindow() override;

    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;

    ToolBarControl* bar;
};
