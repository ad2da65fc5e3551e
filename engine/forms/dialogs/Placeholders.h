// Services of the engine dialogs and lists that the utility layer calls
// before they exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/Presentation.h"

// Makes the window or port the current graphics port.
void SetCurrentPort(GrafPtr port);

// The debugger's code list: its area, the number of its first visible line
// and the parts of its line height (a line is ascent + descent + leading high).
class DebuggerListItem {
public:
    virtual ~DebuggerListItem() = default;
    // Draws one line of the list into the current port.
    virtual void DrawLine(int16_t row);

    Rect area{};
    int16_t firstVisibleLine = 0;
    int16_t lineAscent = 0;
    int16_t lineDescent = 0;
    int16_t lineLeading = 0;
};
