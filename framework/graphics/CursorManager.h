// The one owner of the mouse cursor image. Numbers 1 to 4 are the toolbox
// library's standard cursors, larger numbers 'CURS' resources of the
// application's resource file, 0 the arrow, -1 "leave it as it is".
#pragma once

#include "framework/foundation/RootObject.h"

class CursorManager : public RootObject {
public:
    // Starts with standard cursor 4 (the watch).
    CursorManager();
    ~CursorManager() override;

    // A changed id is stored and, unless it is -1, loaded.
    void SetCursor(int32_t id);
    int32_t GetCursorId() const { return cursorId_; }
    // Releases the held resource, then shows the cursor of cursorId (-2, the
    // state before the first load, becomes 4); a missing resource shows
    // the arrow.
    void LoadCursor();
    void ShowCursor(bool show);
    void ObscureCursor();
    // The busy cursor's two frames swap; any other cursor stays.
    void ToggleCursor();
    Handle GetCursorHandle() const { return cursorHandle_; }

    // A cursor number for a kind code: 1 → 9001, 2 and 3 → 9004, 4 and 5 →
    // 9003, 6 and 9 → 9005, 7 and 8 → 9006, others unchanged.
    static int32_t CursorIdForKind(int32_t kind);

private:
    int32_t cursorId_ = -2;
    uint8_t hidden_ = 0;
    Handle cursorHandle_ = 0;
    bool standard_ = false; // the held handle is the library's own
};
