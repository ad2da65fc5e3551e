// The toolbox event calls over the engine's one event queue.
//
// ToolboxEvent is the 16-byte event record: kind, message (the window of
// update and activate events; the character and key code in its low two
// bytes for key events), when (ticks), where (global point: vertical, then
// horizontal) and modifiers (0x80 while the button is up; 0x0100 command,
// 0x0200 shift, 0x0400 caps lock, 0x0800 option, 0x1000 control).
#pragma once

#include "platform/toolbox/MacTypes.h"

#pragma pack(push, 2)
struct ToolboxEvent {
    int16_t kind;
    uint32_t message;
    uint32_t when;
    Point where;
    uint16_t modifiers;
};
#pragma pack(pop)
static_assert(sizeof(ToolboxEvent) == 16);

// Event kinds the layer makes or knows.
enum : int16_t {
    kNullEvent = 0,
    kMouseDown = 1,
    kMouseUp = 2,
    kKeyDown = 3,
    kKeyUp = 4,
    kAutoKey = 5,
    kUpdateEvent = 6,
    kActivateEvent = 8,
    kOSEvent = 15,
    kHighLevelEvent = 23,
};
// Modifier bits.
enum : uint16_t {
    kButtonUp = 0x0080,
    kCommandKey = 0x0100,
    kShiftKey = 0x0200,
    kCapsLock = 0x0400,
    kOptionKey = 0x0800,
    kControlKey = 0x1000,
};
// A sleep that never ends by itself.
constexpr uint32_t kSleepForever = 0xFFFFFFFFu;

// Whether an event mask accepts a kind: bit k for kinds 0 to 15, bit 10 for
// high-level events (kind 23; a mask of -1025 leaves them out), and the sign
// bit for the engine's own kinds above 15.
bool EventMaskAccepts(int16_t mask, int16_t kind);

// The first event the mask accepts, taken from the queue; else, when the
// window layer's source has one (updates, activates), that; else waits up to
// `sleep` ticks for one. With nothing, a null event (the tick, the mouse,
// the modifiers) and false. Never spins: with the manual clock a wait moves
// the clock to the earlier of now + sleep and the next event due, and a
// sleep of kSleepForever with nothing due blocks until another thread posts
// or wakes the queue. A wake without an event ends the wait with a null
// event. `region` (a mouse region) is not used.
bool TbxWaitNextEvent(int16_t mask, ToolboxEvent* event, uint32_t sleep, Handle region);
// TbxWaitNextEvent with no sleep.
bool TbxGetNextEvent(int16_t mask, ToolboxEvent* event);
// As TbxGetNextEvent, but the event stays queued.
bool TbxEventAvail(int16_t mask, ToolboxEvent* event);
// Removes the queued events the mask accepts, oldest first, and stops at the
// first event whose kind the stop mask accepts (it and later events stay).
void TbxFlushEvents(int16_t mask, int16_t stopMask);
// Queues an event of the kind and message, now, with the mouse and the
// modifiers; 0.
OSErr TbxPostEvent(int16_t kind, uint32_t message);
// The mouse position (global coordinates), whether the button is down, and
// whether it is still down with no mouse-up queued (TbxWaitMouseUp also
// takes a queued mouse-up).
void TbxGetMouse(Point* where);
bool TbxButton();
bool TbxStillDown();
bool TbxWaitMouseUp();
// The key map: 16 bytes, key k down when bit k is set counting from the most
// significant bit of the first byte (the order of the engine's bit tests).
// Key codes of the keyboard: 55 command (the control key of the keyboard),
// 56 shift, 57 caps lock (while toggled on), 58 option (alt), 59 control
// (the system key), letters, digits and the usual named keys.
void TbxGetKeys(uint8_t keys[16]);
// The key code of a Win32 virtual key in the key map (-1 for a key the
// keyboard has no code for): how a front end's keys become event messages.
int TbxKeyCodeOfVirtualKey(int virtualKey);

// The base pump's input delivery (run by the library's SystemTask): queued
// mouse-downs and -ups go to the window holding the capture as
// WM_LBUTTONDOWN and WM_LBUTTONUP (client coordinates; the pointer and the
// button follow the event), key-downs, repeats and key-ups to the focus
// window as WM_KEYDOWN or WM_KEYUP with the key's virtual key, a key-down
// with a character followed by WM_CHAR with it in the ANSI set; a suspend
// event sends WM_ACTIVATEAPP (FALSE) to the main window. Each delivered
// event leaves the queue; without a capture, focus or main window the
// events stay for the event loop.
void DeliverQueuedInput();
// The modifiers of the key map and the button.
uint16_t TbxCurrentModifiers();

// The one keyboard layout (US): the token TbxGetScriptManagerVariable(38)
// answers, and the character a Macintosh key code (low 7 bits; the shift
// bit 0x0200 and caps lock 0x0400 above them) gives in it, read from the
// same key table as TbxGetKeys; 0 for a key the layout has no character for
// or another layout. `state` (dead keys) is set to 0.
constexpr int32_t kUSKeyboardLayout = 0x4B434852; // 'KCHR'
int32_t TbxKeyTranslate(int32_t layout, uint16_t keyCode, uint32_t* state);
