// Presses that the scrolling, table and cell tests give their panes, with
// the pointer scripted to move and release.
#pragma once

#include "framework/views/Pane.h"
#include "framework/views/controls/EventRecord.h"
#include "platform/screen/EventQueue.h"

inline EventRecord PressAt(int32_t h, int32_t v, int16_t clicks) {
    return EventRecord(h, v, 0, false, false, false, false, false, clicks, 0);
}

// Presses the pane at a point of its own, moves the pointer by (dh, dv) in
// two steps and releases it there.
inline void DragPane(Pane* pane, int32_t h, int32_t v, int32_t dh, int32_t dv) {
    int32_t sh, sv;
    pane->GetScreenLocation(&sh, &sv);
    PointerStep steps[] = {{2, Point{int16_t(sv + v + dv / 2), int16_t(sh + h + dh / 2)}, true},
                           {2, Point{int16_t(sv + v + dv), int16_t(sh + h + dh)}, true},
                           {2, Point{int16_t(sv + v + dv), int16_t(sh + h + dh)}, false}};
    EventQueueSetMouse(Point{int16_t(sv + v), int16_t(sh + h)});
    EventQueueSetButton(true);
    EventQueueScriptPointer(steps, 3);
    EventRecord press = PressAt(h, v, 1);
    pane->HandleMouseDown(&press);
    EventQueueReset();
}
