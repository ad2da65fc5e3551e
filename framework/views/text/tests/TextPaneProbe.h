// What the text tests read from a pane and how they type into a window: the
// pane's text and value as narrow strings, its selection, and a key posted
// to the event queue and dispatched to the window's key handling.
#pragma once

#include "framework/foundation/StringObject.h"
#include "framework/views/Pane.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/text/TextPane.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Surface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/TextEdit.h"

#include <string>
#include <utility>

inline std::string NarrowText(StringObject* s) {
    char buffer[300];
    s->GetCString(buffer, sizeof buffer, kMacKind);
    return buffer;
}

inline void ShowPaneText(TextPane* pane, const char* text) {
    MacString255 s;
    s.SetFromMacText(text);
    pane->SetText(&s);
}

inline std::string PaneText(TextPane* pane) {
    MacString255 s;
    pane->GetText(&s);
    return NarrowText(&s);
}

inline std::string PaneValue(TextPane* pane) {
    UnicodeString255 s;
    pane->GetValueText(&s);
    return NarrowText(&s);
}

inline std::pair<int32_t, int32_t> PaneSelection(TextPane* pane) {
    int32_t s, e;
    pane->GetSelection(&s, &e);
    return {s, e};
}

// Whether the window's pixels show the caret at the text offset: a black
// pixel within one of its place, half-way down the pane.
inline bool CaretShown(TextPane* pane, const Surface* pixels, int16_t offset) {
    Point at = TbxTEGetPoint(offset, pane->GetRecord());
    int32_t h = pane->x + (at.h - pane->Record()->viewRect.left), v = pane->y + pane->height / 2;
    for (int32_t dh = -1; dh <= 1; ++dh)
        if ((pixels->At(h + dh, v) & 0xFFFFFF) == 0) return true;
    return false;
}

// Every queued key goes to the receiver; answers the last key's answer.
inline int32_t PressKey(Pane* receiver, uint8_t macKey, uint8_t ch = 0, uint16_t modifiers = 0) {
    EventQueuePost(ToolboxEvent{kKeyDown, uint32_t(macKey) << 8 | ch, uint32_t(ClockTicks()), Point{0, 0}, modifiers});
    int32_t answer = -1;
    ToolboxEvent event;
    while (EventQueueTake(-1, &event, true)) {
        KeyEvent key(event);
        answer = receiver->HandleKeyDown(&key);
    }
    return answer;
}
