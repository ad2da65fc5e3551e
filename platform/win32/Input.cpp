/*
 * Holds the simulated keyboard, cursor, focus, capture and system metrics in one state object that
 * the functions here read and write. SetKeyDown and SetCursorPosition feed it, and the
 * Windows-style queries answer from it. GetAsyncKeyState is the one query that also changes the
 * state, since it consumes the press mark. ResetInput replaces the whole object.
 */
#include "platform/win32/Input.h"

#include "platform/win32/Fonts.h"

#include <cstring>
#include <map>

namespace win32 {

namespace {

std::map<int, int> DefaultMetrics() {
    return {
        {SM_CXSCREEN, 1024},     {SM_CYSCREEN, 768},     {SM_CXVSCROLL, 16},  {SM_CYHSCROLL, 16},
        {SM_CYCAPTION, 18},      {SM_CXBORDER, 1},       {SM_CYBORDER, 1},    {SM_CXDLGFRAME, 3},
        {SM_CYDLGFRAME, 3},      {SM_CYVTHUMB, 16},      {SM_CXHTHUMB, 16},   {SM_CXICON, 32},
        {SM_CYICON, 32},         {SM_CXCURSOR, 32},      {SM_CYCURSOR, 32},   {SM_CYMENU, 19},
        {SM_CXFULLSCREEN, 1024}, {SM_CYFULLSCREEN, 749}, {SM_CYVSCROLL, 16},  {SM_CXHSCROLL, 16},
        {SM_CXFRAME, 4},         {SM_CYFRAME, 4},        {SM_CXDOUBLECLK, 4}, {SM_CYDOUBLECLK, 4},
        {SM_CXEDGE, 2},          {SM_CYEDGE, 2},         {SM_CXSMICON, 16},   {SM_CYSMICON, 16},
        {SM_CXMENUCHECK, 13},    {SM_CYMENUCHECK, 13},   {SM_CMONITORS, 1},
    };
}

// The key table, the cursor and the metrics.
struct InputState {
    bool down[256] = {};
    // Set by a press and kept after the release, until GetAsyncKeyState reads it.
    bool pressed[256] = {};
    bool toggled[256] = {};
    POINT cursor = {0, 0};
    std::map<int, int> metrics = DefaultMetrics();
    std::vector<std::string> compositionFonts;
    HWND focus = nullptr;
    HWND capture = nullptr;
};

InputState& State() {
    static InputState state;
    return state;
}

// A held left or right key also counts as the general one, but not the reverse: setting VK_SHIFT
// down does not make VK_LSHIFT down. Key numbers outside the table count as up.
bool Down(int key) {
    const InputState& s = State();
    switch (key) {
    case VK_SHIFT:
        return s.down[VK_SHIFT] || s.down[VK_LSHIFT] || s.down[VK_RSHIFT];
    case VK_CONTROL:
        return s.down[VK_CONTROL] || s.down[VK_LCONTROL] || s.down[VK_RCONTROL];
    case VK_MENU:
        return s.down[VK_MENU] || s.down[VK_LMENU] || s.down[VK_RMENU];
    default:
        return key >= 0 && key < 256 && s.down[key];
    }
}

} // namespace

SHORT GetAsyncKeyState(int key) {
    if (key < 0 || key > 255) return 0;
    bool pressed = State().pressed[key];
    // Cleared once read: a key pressed and released between two calls answers 1 the first time and
    // 0 the next.
    State().pressed[key] = false;
    return SHORT((Down(key) ? 0x8000 : 0) | (pressed ? 1 : 0));
}

SHORT GetKeyState(int key) {
    if (key < 0 || key > 255) return 0;
    // Leaves the press mark alone, so asking here does not affect a later GetAsyncKeyState.
    return SHORT((Down(key) ? 0x8000 : 0) | (State().toggled[key] ? 1 : 0));
}

BOOL GetKeyboardState(BYTE* state) {
    if (!state) return 0;
    // The caller's buffer must hold 256 bytes, as its size is not passed in.
    for (int key = 0; key < 256; ++key)
        state[key] = BYTE((Down(key) ? 0x80 : 0) | (State().toggled[key] ? 1 : 0));
    return 1;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return 0;
    *point = State().cursor;
    return 1;
}

int GetSystemMetrics(int index) {
    auto found = State().metrics.find(index);
    return found == State().metrics.end() ? 0 : found->second;
}

void SetKeyDown(int key, bool down) {
    if (key < 0 || key > 255) return;
    InputState& s = State();
    // Only a change from up to down counts as a press. Repeated downs from a held key would
    // otherwise flip the toggle each time; down, down, up flips it once.
    if (down && !s.down[key]) {
        s.pressed[key] = true;
        s.toggled[key] = !s.toggled[key];
    }
    s.down[key] = down;
}

void SetCursorPosition(LONG x, LONG y) {
    State().cursor = {x, y};
}

BOOL ImmGetOpenStatus(HIMC) { return FALSE; }

BOOL ImmSetCompositionFontA(HIMC, const LOGFONTA* font) {
    if (!font) return FALSE;
    // The length is bounded by the array, so a face name that fills it without a terminating zero
    // is still read correctly.
    State().compositionFonts.emplace_back(font->lfFaceName, strnlen(font->lfFaceName, sizeof font->lfFaceName));
    return TRUE;
}

const std::vector<std::string>& ImmCompositionFonts() { return State().compositionFonts; }

void SetSystemMetric(int index, int value) {
    // Adds the index if the table lacks it; the change lasts until ResetInput.
    State().metrics[index] = value;
}

HWND SetFocus(HWND window) {
    HWND previous = State().focus;
    State().focus = window;
    return previous;
}

HWND GetFocus() { return State().focus; }

HWND SetCapture(HWND window) {
    HWND previous = State().capture;
    State().capture = window;
    return previous;
}

BOOL ReleaseCapture() {
    State().capture = nullptr;
    return TRUE;
}

HWND GetCapture() { return State().capture; }

void ResetInput() {
    // A fresh state rebuilds the default metrics and also empties the recorded composition fonts.
    // A reference from ImmCompositionFonts stays valid but then sees the empty list.
    State() = InputState{};
}

} // namespace win32
