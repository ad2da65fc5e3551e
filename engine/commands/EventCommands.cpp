// The event commands: key, click and free events posted to a process's
// queue as if the user had made them, the mouse and the modifier keys read
// back, the cursor set from a resource, and the two clocks.
#include "engine/commands/CommandTable.h"

#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/services/platform/SystemInfo.h"
#include "engine/util/Drawing.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Sound.h"

#include <cstring>

namespace {

// Keys of the toolbox key map the modifier tests read.
constexpr int kCommandKeyCode = 55;
constexpr int kShiftKeyCode = 56;
constexpr int kOptionKeyCode = 58;
constexpr int kControlKeyCode = 59;

ToolboxEvent MakeEvent(int16_t kind, uint32_t message, uint32_t when, Point where, uint16_t modifiers) {
    ToolboxEvent event{};
    event.kind = kind;
    event.message = message;
    event.when = when;
    event.where = where;
    event.modifiers = modifiers;
    return event;
}

// The variable starts as the current process, so a call that leaves the parameter out posts to its
// own queue. A number outside 16 bits becomes 0 instead of being cut: 65537 would otherwise turn
// into process 1.
int16_t ProcessParameter(CommandCall* call, int16_t n) {
    int32_t process = GetCurrentProcessNumber();
    GetOptionalLongParameter(call, n, &process);
    return process < INT16_MIN || process > INT16_MAX ? 0 : int16_t(process);
}

// The port whose local coordinates a click of a method is given in: the
// window of the form in use, else the current port; for another process,
// its first visible window when it has one.
GrafPtr ClickPort(CommandCall* call, int16_t target) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    // The form's window takes precedence over the current port, because the method may run while
    // another port is set.
    if (const FormState* form = call->methodContext ? FormStateFromReference(call->methodContext->contextLong) : nullptr;
        form && form->window)
        port = form->window;
    // When the other process has no visible window, the loop falls through and the port found
    // above is used.
    if (target != GetCurrentProcessNumber())
        for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
            if (IsWindowVisible(w) && GetWindowProcess(w) == target) return w;
    return port;
}

void SetKeyResult(CommandCall* call, int key) { SetBooleanResult(call, KeyMapKeyDown(key) ? 1 : 0); }

} // namespace

void PostKeyEvent(CommandCall* call) {
    int32_t modifiers = 0;
    GetOptionalLongParameter(call, 2, &modifiers);
    // The character code is cut to its low byte, so 0x141 posts 0x41. The position stays 0, 0 and
    // the time is the moment of posting.
    ToolboxEvent event = MakeEvent(kKeyDown, uint32_t(GetLongParameter(call, 1)) & 0xFF, TbxTickCount(), Point{0, 0},
                                   uint16_t(modifiers));
    PostEventToProcess(&event, ProcessParameter(call, 3));
}

void PostClickEvent(CommandCall* call) {
    // A Point lists its vertical part first, so parameter 2 comes before parameter 1.
    Point where{int16_t(GetLongParameter(call, 2)), int16_t(GetLongParameter(call, 1))};
    int16_t target = GetCurrentProcessNumber();
    bool global = false;
    // With three parameters the third is either the star or a process number. With four or more
    // the third is the process, and the presence of the fourth is enough to make the position
    // global; its content is not looked at.
    if (call->parameterCount == 3) {
        if (IsStarParameter(call, 3)) global = true;
        else target = ProcessParameter(call, 3);
    } else if (call->parameterCount >= 4) {
        target = ProcessParameter(call, 3);
        global = true;
    }
    // The conversion works in the current port, so the click's port is set for it and the caller's
    // port is put back afterwards. With no port at all the coordinates are posted as given.
    if (!global) {
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        if (GrafPtr port = ClickPort(call, target)) {
            TbxSetPort(port);
            TbxLocalToGlobal(&where);
        }
        TbxSetPort(saved);
    }
    ToolboxEvent event = MakeEvent(kMouseDown, 0, TbxTickCount(), where, 0);
    PostEventToProcess(&event, target);
}

void PostEvent(CommandCall* call) {
    // The position is posted as it stands, without the local conversion PostClickEvent makes, and
    // the time comes from parameter 3 instead of the tick clock.
    Point where{int16_t(GetLongParameter(call, 5)), int16_t(GetLongParameter(call, 4))};
    ToolboxEvent event = MakeEvent(int16_t(GetLongParameter(call, 1)), uint32_t(GetLongParameter(call, 2)),
                                   uint32_t(GetLongParameter(call, 3)), where, uint16_t(GetLongParameter(call, 6)));
    PostEventToProcess(&event, ProcessParameter(call, 7));
}

void GetMousePosition(CommandCall* call) {
    // The layer answers the mouse in global coordinates.
    Point where{};
    TbxGetMouse(&where);
    // Without the star in parameter 4 the answer is in the local coordinates of the current port.
    if (!IsStarParameter(call, 4)) TbxGlobalToLocal(&where);
    SetLongVariableParameter(call, 1, where.h);
    SetLongVariableParameter(call, 2, where.v);
    SetLongVariableParameter(call, 3, GetMouseButtonState());
}

void SetCursorFromResource(CommandCall* call) {
    int32_t id = 0;
    GetOptionalLongParameter(call, 1, &id);
    // A missing parameter counts as 0, and both pass a null shape instead of loading a resource.
    if (id == 0) {
        SetCursorShape(nullptr, nullptr);
        return;
    }
    // Ids outside 16 bits are ignored, since the cast would pick another resource: 65537 would
    // load cursor 1.
    if (id < INT16_MIN || id > INT16_MAX) return;
    Handle cursor = TbxGetCursor(int16_t(id));
    // A resource shorter than a Cursor is refused, because the copy below reads the full
    // structure.
    if (!cursor || TbxGetHandleSize(cursor) < int32_t(sizeof(Cursor))) return;
    TbxLockHandle(cursor);
    Cursor shape;
    std::memcpy(&shape, TbxDeref(cursor), sizeof shape);
    SetCursorShape(&shape, nullptr);
}

void TestShiftKey(CommandCall* call) { SetKeyResult(call, kShiftKeyCode); }
void TestControlKey(CommandCall* call) { SetKeyResult(call, kControlKeyCode); }
void TestOptionKey(CommandCall* call) { SetKeyResult(call, kOptionKeyCode); }
void IsCommandKeyDown(CommandCall* call) { SetKeyResult(call, kCommandKeyCode); }
// The low bit of the state alone decides the answer.
void IsCapsLockDown(CommandCall* call) { SetBooleanResult(call, GetCapsLockState() & 1); }

void GetTickCount(CommandCall* call) { SetLongResult(call, int32_t(TbxTickCount())); }
// The unsigned 32-bit clock is returned as a signed long, so it turns negative after 2^31
// milliseconds, about 24.8 days. The difference of two readings is more dependable than their
// order.
void GetMilliseconds(CommandCall* call) { SetLongResult(call, int32_t(win32::timeGetTime())); }
