// ToolBarGripControl: the grip at the start of a docked tool bar. It has no
// command and never takes the focus; a click on it asks the tool bar (the
// supervisor, message -992 with the click) to drag itself.
#pragma once

#include "framework/views/controls/CommandControls.h"

// The message a grip sends its tool bar when it is clicked.
constexpr int32_t kMessageGripClicked = -992;
// The cursor over a grip.
constexpr int32_t kGripCursorId = 9001;

class ToolBarGripControl : public CommandControl {
public:
    explicit ToolBarGripControl(View* superview);

    bool HandleMouseDown(EventRecord* event) override;
    int32_t GetCursor() override { return kGripCursorId; }
    int32_t GetCursorAt(EventRecord*) override { return kGripCursorId; }
    bool CanBecomeTarget() override { return false; }
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;

protected:
    void DrawControl(GraphicsPort* port, int32_t state) override;
    void DrawNeutral(GraphicsPort* port) override { DrawControl(port, 0); }
};
