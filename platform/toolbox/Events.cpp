/*
 * Feeds toolbox callers events from the queue, the event source and the live keyboard and pointer
 * state, and hands queued input to the windows as messages. The Tbx calls at the end look up their
 * routine in the trap table, so a patch sees them; the trapbase routines are the unpatched
 * behaviour behind them. A wait first pumps the windows and polls the display, then alternates
 * between trying the queue and sleeping until an event falls due or the deadline passes. One key
 * table serves the key map and the translations in both directions.
 */
#include "platform/toolbox/Events.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/FrontEnd.h"
#include "platform/toolbox/TrapBases.h"
#include "platform/toolbox/Traps.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"

#include <cstring>

namespace {

// Virtual keys and the key codes they have in the key map.
struct KeyCode {
    int virtualKey;
    uint8_t code;
};
// Searches run from the front and take the first match, so the order matters only for duplicates.
// Code 59 stands twice: both virtual keys give 59, but 59 leads back to VK_LWIN.
constexpr KeyCode kKeyCodes[] = {
    {'A', 0x00}, {'S', 0x01}, {'D', 0x02}, {'F', 0x03}, {'H', 0x04}, {'G', 0x05}, {'Z', 0x06},
    {'X', 0x07}, {'C', 0x08}, {'V', 0x09}, {'B', 0x0B}, {'Q', 0x0C}, {'W', 0x0D}, {'E', 0x0E},
    {'R', 0x0F}, {'Y', 0x10}, {'T', 0x11}, {'1', 0x12}, {'2', 0x13}, {'3', 0x14}, {'4', 0x15},
    {'6', 0x16}, {'5', 0x17}, {'9', 0x19}, {'7', 0x1A}, {'8', 0x1C}, {'0', 0x1D}, {'O', 0x1F},
    {'U', 0x20}, {'I', 0x22}, {'P', 0x23}, {win32::VK_RETURN, 0x24}, {'L', 0x25}, {'J', 0x26},
    {'K', 0x28}, {'N', 0x2D}, {'M', 0x2E}, {win32::VK_TAB, 0x30}, {win32::VK_SPACE, 0x31},
    {win32::VK_BACK, 0x33}, {win32::VK_ESCAPE, 0x35}, {win32::VK_CONTROL, 55}, {win32::VK_SHIFT, 56},
    {win32::VK_MENU, 58}, {win32::VK_LWIN, 59}, {0x5C, 59}, {win32::VK_F1 + 4, 0x60}, {win32::VK_F1 + 5, 0x61},
    {win32::VK_F1 + 6, 0x62}, {win32::VK_F1 + 2, 0x63}, {win32::VK_F1 + 7, 0x64}, {win32::VK_F1 + 8, 0x65},
    {win32::VK_F1 + 10, 0x67}, {win32::VK_F1 + 9, 0x6D}, {win32::VK_F12, 0x6F}, {win32::VK_HELP, 0x72},
    {win32::VK_HOME, 0x73}, {win32::VK_PRIOR, 0x74}, {win32::VK_DELETE, 0x75}, {win32::VK_F1 + 3, 0x76},
    {win32::VK_END, 0x77}, {win32::VK_F1 + 1, 0x78}, {win32::VK_NEXT, 0x79}, {win32::VK_F1, 0x7A},
    {win32::VK_LEFT, 0x7B}, {win32::VK_RIGHT, 0x7C}, {win32::VK_DOWN, 0x7D}, {win32::VK_UP, 0x7E},
};

bool KeyDown(int virtualKey) {
    // GetKeyState sets the top bit of its 16-bit result while the key is down, which makes it
    // negative.
    return win32::GetKeyState(virtualKey) < 0;
}

void NullEvent(ToolboxEvent* event) {
    std::memset(event, 0, sizeof *event);
    event->when = TbxTickCount();
    TbxGetMouse(&event->where);
    event->modifiers = TbxCurrentModifiers();
}

// A queued event, or the source's.
bool Next(int16_t mask, ToolboxEvent* event, bool remove) {
    // The source is asked only when the queue has no match, and it is not told whether the caller
    // wants to remove the event.
    if (EventQueueTake(mask, event, remove)) return true;
    return EventQueueAskSource(mask, event);
}

constexpr int16_t kMouseUpMask = 1 << kMouseUp;

} // namespace

int TbxKeyCodeOfVirtualKey(int virtualKey) {
    for (const KeyCode& k : kKeyCodes)
        if (k.virtualKey == virtualKey) return k.code;
    // Not 0, because 0 is the code of the A key.
    return -1;
}

namespace {

int VirtualKeyOf(uint8_t code) {
    for (const KeyCode& k : kKeyCodes)
        if (k.code == code) return k.virtualKey;
    return 0;
}

// A Macintosh character in the ANSI set ('?' when it has none there).
uint8_t AnsiOf(uint8_t mac) {
    if (mac < 0x80) return mac;
    // Unicode 0xA0 to 0xFF matches the ANSI set, so those values pass straight through: Mac 0x8E
    // is U+00E9 and becomes 0xE9. A curly quote such as U+201C lies outside and becomes '?'.
    char16_t c = MacRomanToUnicode(mac);
    if (c >= 0xA0 && c <= 0xFF) return uint8_t(c);
    return '?';
}

constexpr uint32_t kSuspendResumeMessage = 1;

bool IsSuspend(const ToolboxEvent& event) {
    // The top byte names the message and bit 0 tells the direction: 0x01000000 is a suspend,
    // 0x01000001 a resume.
    return event.kind == kOSEvent && (event.message >> 24) == kSuspendResumeMessage && (event.message & 1) == 0;
}

} // namespace

bool EventMaskAccepts(int16_t mask, int16_t kind) {
    // This kind is tested against bit 10 and not by its own number.
    if (kind == kHighLevelEvent) return (mask & (1 << 10)) != 0;
    if (kind >= 0 && kind < 16) return (mask & (1 << kind)) != 0;
    // Kinds without a bit of their own pass only when bit 15, the sign bit, is set, as in the mask
    // -1.
    return mask < 0;
}

int16_t trapbase::WaitNextEvent(int16_t mask, ToolboxEvent* event, uint32_t sleep, Handle) {
    // What was posted to the windows is handed over before waiting: the base
    // pump itself, never a patch of it (the engine's patch yields).
    trapbase::SystemTask();
    // What the display sent becomes queued events first.
    FrontEndPoll();
    uint32_t start = TbxTickCount();
    bool forever = sleep == kSleepForever;
    uint32_t deadline = start + (forever ? 0 : sleep);
    if (sleep != 0) EventQueueClearWakes();
    for (;;) {
        // The queue is tried before the deadline, so a sleep of 0 still answers an event that is
        // already there.
        if (Next(mask, event, true)) return true;
        uint32_t now = TbxTickCount();
        // The signed difference survives the tick counter wrapping: now 0xFFFFFFFE against
        // deadline 5 gives -7, not yet reached. This holds for sleeps under 2^31 ticks.
        if (!forever && int32_t(now - deadline) >= 0) break;
        uint32_t due = 0;
        bool pending = EventQueueNextDue(mask, &due);
        // At tick 100 with a sleep of 30 the deadline is 130: an event due at 110 makes the wait
        // stop at 110 and look again, one due at 150 leaves it at 130.
        bool dueFirst = pending && (forever || int32_t(due - deadline) < 0);
        uint32_t until = dueFirst ? due : deadline;
        // A manual clock is moved to the target tick instead of sleeping. Waiting forever with
        // nothing pending has no target, so that case goes on to the real sleep.
        if (ClockIsManual() && (dueFirst || !forever)) {
            ClockAdvanceTicks(uint32_t(until - now));
            continue;
        }
        // A post or a wake ends the sleep: the wait answers what came, or a
        // null event when it was only woken.
        bool woken = EventQueueSleepUntil(until, forever && !pending);
        // Next runs only after a wake, and a match it takes is answered on the following line.
        // Without a wake the loop goes round to check the queue and the deadline again.
        if (woken && !Next(mask, event, true)) break;
        if (woken) return true;
    }
    NullEvent(event);
    return false;
}

int16_t trapbase::GetNextEvent(int16_t mask, ToolboxEvent* event) {
    // Calls the base wait directly, so a patch of WaitNextEvent is not run for this call.
    return trapbase::WaitNextEvent(mask, event, 0, 0);
}

int16_t trapbase::EventAvail(int16_t mask, ToolboxEvent* event) {
    // Unlike the wait, this does not pump the windows' messages.
    FrontEndPoll();
    if (Next(mask, event, false)) return true;
    NullEvent(event);
    return false;
}

void DeliverQueuedInput() {
    ToolboxEvent event;
    if (win32::HWND capture = win32::GetCapture()) {
        // The capture is compared again on each turn because a handler may release or move it; the
        // remaining events then stay queued.
        while (win32::GetCapture() == capture && EventQueueTake((1 << kMouseDown) | kMouseUpMask, &event, true)) {
            bool down = event.kind == kMouseDown;
            // Pointer and button are set before the dispatch, so a handler that asks for them
            // finds the state of this event, not a later one.
            win32::SetCursorPosition(event.where.h, event.where.v);
            win32::SetKeyDown(win32::VK_LBUTTON, down);
            // Event positions are on the screen and the message wants client coordinates: (120,
            // 90) with the client origin at (100, 50) becomes (20, 40).
            win32::POINT origin{0, 0};
            win32::ClientToScreen(capture, &origin);
            win32::DispatchFrameMessage(capture, down ? win32::WM_LBUTTONDOWN : win32::WM_LBUTTONUP, 0,
                                        win32::MakeMouseLParam(event.where.h - origin.x, event.where.v - origin.y));
        }
    }
    constexpr int16_t kKeyMask = (1 << kKeyDown) | (1 << kKeyUp) | (1 << kAutoKey);
    if (win32::HWND focus = win32::GetFocus()) {
        while (win32::GetFocus() == focus && EventQueueTake(kKeyMask, &event, true)) {
            // Bits 8 to 14 hold the key code and the low byte the Macintosh character: 0x240D is
            // code 0x24, Return, with character 13.
            auto code = uint8_t((event.message >> 8) & 0x7F);
            auto character = uint8_t(event.message & 0xFF);
            int key = VirtualKeyOf(code);
            bool up = event.kind == kKeyUp;
            win32::DispatchFrameMessage(focus, up ? win32::WM_KEYUP : win32::WM_KEYDOWN, win32::WPARAM(key), 0);
            // The key-down handler may have moved the focus, and the character must not follow it
            // into another window.
            if (!up && character != 0 && win32::GetFocus() == focus)
                win32::DispatchFrameMessage(focus, win32::WM_CHAR, AnsiOf(character), 0);
        }
    }
    const TbxMainWindowRecord* main = TbxLibraryMainWindowRecord();
    // Looks without removing first, so a resume or another system event stays queued for the event
    // loop.
    if (main && EventQueueTake(1 << kOSEvent, &event, false) && IsSuspend(event)) {
        EventQueueTake(1 << kOSEvent, &event, true);
        win32::DispatchFrameMessage(static_cast<win32::HWND>(main->window), win32::WM_ACTIVATEAPP, win32::FALSE, 0);
    }
}

void TbxFlushEvents(int16_t mask, int16_t stopMask) {
    EventQueueFlush(mask, stopMask);
}

OSErr TbxPostEvent(int16_t kind, uint32_t message) {
    ToolboxEvent event{};
    event.kind = kind;
    event.message = message;
    // Position and modifiers are sampled at the time of posting, not when the event is taken.
    TbxGetMouse(&event.where);
    event.modifiers = TbxCurrentModifiers();
    EventQueuePost(event);
    return 0;
}

void TbxGetMouse(Point* where) {
    // The pointer as the display has it now, without waiting.
    FrontEndPoll();
    win32::POINT point{0, 0};
    win32::GetCursorPos(&point);
    where->h = int16_t(point.x);
    where->v = int16_t(point.y);
}

bool TbxButton() {
    FrontEndPoll();
    return KeyDown(win32::VK_LBUTTON);
}

int16_t trapbase::StillDown() {
    EventQueuePollPointer();
    ToolboxEvent up;
    // A queued release ends the hold even if the button has been pressed again since. It is left
    // in the queue for the caller to receive.
    if (EventQueueTake(kMouseUpMask, &up, false)) return false;
    return TbxButton();
}

int16_t trapbase::WaitMouseUp() {
    EventQueuePollPointer();
    ToolboxEvent up;
    // Same test as StillDown, but the release is removed, so the event loop will not see it
    // afterwards.
    if (EventQueueTake(kMouseUpMask, &up, true)) return false;
    return TbxButton();
}

void trapbase::GetKeys(uint8_t keys[16]) {
    std::memset(keys, 0, 16);
    // Each byte is filled from its top bit down: code 55 is byte 6, bit 0x01, and code 56 is byte
    // 7, bit 0x80.
    for (const KeyCode& key : kKeyCodes)
        if (KeyDown(key.virtualKey)) keys[key.code / 8] |= uint8_t(0x80 >> (key.code % 8));
    // Caps lock counts by its toggle, bit 0 of the state, not by being held, so it is kept out of
    // the key table.
    if (win32::GetKeyState(win32::VK_CAPITAL) & 1) keys[57 / 8] |= uint8_t(0x80 >> (57 % 8));
}

uint16_t TbxCurrentModifiers() {
    // The scheduler asks every turn: while nobody has patched GetKeys, only
    // the keys of codes 55-59 are read, as the key map would give them.
    if (TbxNGetTrapAddress(kTrapGetKeys, 1) == AsTrapRoutine(&trapbase::GetKeys)) {
        // These bits must agree with the loop below, which shifts 0x0100 left by code minus 55:
        // control, 55, gives 0x0100 and VK_MENU, 58, gives 0x0800.
        uint16_t modifiers = 0;
        if (KeyDown(win32::VK_CONTROL)) modifiers |= 0x0100;
        if (KeyDown(win32::VK_SHIFT)) modifiers |= 0x0200;
        if (win32::GetKeyState(win32::VK_CAPITAL) & 1) modifiers |= 0x0400;
        if (KeyDown(win32::VK_MENU)) modifiers |= 0x0800;
        if (KeyDown(win32::VK_LWIN) || KeyDown(0x5C)) modifiers |= 0x1000;
        return TbxButton() ? modifiers : uint16_t(modifiers | kButtonUp);
    }
    // With a patch in place the modifiers come from the map it fills in, so keys it changes show
    // up here as well.
    uint8_t keys[16];
    TbxGetKeys(keys);
    uint16_t modifiers = TbxButton() ? 0 : kButtonUp;
    for (int key = 55; key <= 59; ++key)
        if (keys[key / 8] & (0x80 >> (key % 8))) modifiers |= uint16_t(0x0100 << (key - 55));
    return modifiers;
}

int32_t TbxKeyTranslate(int32_t layout, uint16_t keyCode, uint32_t* state) {
    if (state) *state = 0;
    if (layout != kUSKeyboardLayout) return 0;
    bool shift = (keyCode & kShiftKey) != 0, caps = (keyCode & kCapsLock) != 0;
    // Modifiers and key code share one word; the low 7 bits are the code.
    uint8_t code = uint8_t(keyCode & 0x7F);
    for (const KeyCode& key : kKeyCodes) {
        if (key.code != code) continue;
        int v = key.virtualKey;
        // Caps lock raises letters only; digits answer to shift alone.
        if (v >= 'A' && v <= 'Z') return shift || caps ? v : v - 'A' + 'a';
        // The string is indexed by the digit, starting at 0: shift with 2 picks '@'.
        if (v >= '0' && v <= '9') return shift ? ")!@#$%^&*("[v - '0'] : v;
        switch (v) {
        case win32::VK_RETURN: return 13;
        case win32::VK_TAB: return 9;
        case win32::VK_SPACE: return ' ';
        case win32::VK_BACK: return 8;
        case win32::VK_ESCAPE: return 27;
        default: return 0;
        }
    }
    return 0;
}

bool TbxWaitNextEvent(int16_t mask, ToolboxEvent* event, uint32_t sleep, Handle region) {
    // The routine is looked up on each call, so a patch takes effect at once. It must have the
    // base routine's signature, since the table entry is cast to that type.
    return TrapRoutineOf<decltype(&trapbase::WaitNextEvent)>(kTrapWaitNextEvent)(mask, event, sleep, region) != 0;
}

bool TbxGetNextEvent(int16_t mask, ToolboxEvent* event) {
    return TrapRoutineOf<decltype(&trapbase::GetNextEvent)>(kTrapGetNextEvent)(mask, event) != 0;
}

bool TbxEventAvail(int16_t mask, ToolboxEvent* event) {
    return TrapRoutineOf<decltype(&trapbase::EventAvail)>(kTrapEventAvail)(mask, event) != 0;
}

bool TbxStillDown() {
    return TrapRoutineOf<decltype(&trapbase::StillDown)>(kTrapStillDown)() != 0;
}

bool TbxWaitMouseUp() {
    return TrapRoutineOf<decltype(&trapbase::WaitMouseUp)>(kTrapWaitMouseUp)() != 0;
}

void TbxGetKeys(uint8_t keys[16]) {
    // TbxCurrentModifiers comes through here once GetKeys is patched, so a patch that asks for the
    // modifiers would call itself without end.
    TrapRoutineOf<decltype(&trapbase::GetKeys)>(kTrapGetKeys)(keys);
}
