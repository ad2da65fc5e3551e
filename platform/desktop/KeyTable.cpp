/*
 * Turns an SDL key code into the virtual key, toolbox key code and character that a toolbox key
 * event needs. The rows are searched first and hold the keys that follow no pattern; letters,
 * digits, function keys and keypad digits are then worked out from their place in a run of
 * consecutive SDL codes. Where neither a row nor a keypad digit names a code, the toolbox's own
 * table gives it from the virtual key.
 */
#include "platform/desktop/KeyTable.h"

#include "platform/toolbox/Events.h"
#include "platform/win32/Input.h"

#include <SDL_keycode.h>

namespace {

using namespace win32;

// The punctuation keys of the US layout, as Win32 names them.
constexpr int VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
              VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;
constexpr int VK_RWIN = 0x5C;

// One key that has to be spelled out. Return and the keypad's Enter share VK_RETURN, but Enter
// names code 0x4C and character 3 against Return's 13, so a reader of the event can still tell
// them apart.
struct Row {
    int32_t sdlKey;
    int virtualKey;
    int code; // -1: the toolbox table's code of the virtual key
    uint8_t character;
    bool modifier;
};

// Keys that type text have no character here: the text input gives it.
constexpr Row kRows[] = {
    {SDLK_RETURN, VK_RETURN, -1, 13, false},
    {SDLK_KP_ENTER, VK_RETURN, 0x4C, 3, false},
    {SDLK_TAB, VK_TAB, -1, 9, false},
    {SDLK_BACKSPACE, VK_BACK, -1, 8, false},
    {SDLK_ESCAPE, VK_ESCAPE, -1, 27, false},
    {SDLK_SPACE, VK_SPACE, -1, 0, false},
    {SDLK_DELETE, VK_DELETE, -1, 127, false},
    {SDLK_INSERT, VK_INSERT, 0x72, 5, false},
    {SDLK_HELP, VK_HELP, -1, 5, false},
    {SDLK_HOME, VK_HOME, -1, 1, false},
    {SDLK_END, VK_END, -1, 4, false},
    {SDLK_PAGEUP, VK_PRIOR, -1, 11, false},
    {SDLK_PAGEDOWN, VK_NEXT, -1, 12, false},
    {SDLK_LEFT, VK_LEFT, -1, 28, false},
    {SDLK_RIGHT, VK_RIGHT, -1, 29, false},
    {SDLK_UP, VK_UP, -1, 30, false},
    {SDLK_DOWN, VK_DOWN, -1, 31, false},
    {SDLK_KP_CLEAR, VK_CLEAR, 0x47, 27, false},
    {SDLK_LSHIFT, VK_LSHIFT, 56, 0, true},
    {SDLK_RSHIFT, VK_RSHIFT, 56, 0, true},
    {SDLK_LCTRL, VK_LCONTROL, 55, 0, true},
    {SDLK_RCTRL, VK_RCONTROL, 55, 0, true},
    {SDLK_LALT, VK_LMENU, 58, 0, true},
    {SDLK_RALT, VK_RMENU, 58, 0, true},
    {SDLK_LGUI, VK_LWIN, 59, 0, true},
    {SDLK_RGUI, VK_RWIN, 59, 0, true},
    {SDLK_CAPSLOCK, VK_CAPITAL, 57, 0, true},
    {SDLK_MINUS, VK_OEM_MINUS, 0x1B, 0, false},
    {SDLK_EQUALS, VK_OEM_PLUS, 0x18, 0, false},
    {SDLK_LEFTBRACKET, VK_OEM_4, 0x21, 0, false},
    {SDLK_RIGHTBRACKET, VK_OEM_6, 0x1E, 0, false},
    {SDLK_BACKSLASH, VK_OEM_5, 0x2A, 0, false},
    {SDLK_SEMICOLON, VK_OEM_1, 0x29, 0, false},
    {SDLK_QUOTE, VK_OEM_7, 0x27, 0, false},
    {SDLK_COMMA, VK_OEM_COMMA, 0x2B, 0, false},
    {SDLK_PERIOD, VK_OEM_PERIOD, 0x2F, 0, false},
    {SDLK_SLASH, VK_OEM_2, 0x2C, 0, false},
    {SDLK_BACKQUOTE, VK_OEM_3, 0x32, 0, false},
    {SDLK_KP_PERIOD, VK_DECIMAL, 0x41, 0, false},
    {SDLK_KP_MULTIPLY, VK_MULTIPLY, 0x43, 0, false},
    {SDLK_KP_PLUS, VK_ADD, 0x45, 0, false},
    {SDLK_KP_DIVIDE, VK_DIVIDE, 0x4B, 0, false},
    {SDLK_KP_MINUS, VK_SUBTRACT, 0x4E, 0, false},
};

// The keypad's digits, 0 to 9.
constexpr uint8_t kKeypadCodes[10] = {0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5B, 0x5C};

// A negative given asks the toolbox's table. Its own negative answer becomes 0 here, since a cast
// of -1 to uint8_t would give the code 255.
uint8_t CodeOf(int virtualKey, int given) {
    if (given >= 0) return uint8_t(given);
    int code = TbxKeyCodeOfVirtualKey(virtualKey);
    return code < 0 ? 0 : uint8_t(code);
}

} // namespace

// The key is cleared before the search, so a false answer leaves an empty key and nothing of an
// earlier one.
bool LookUpDesktopKey(int32_t sdlKey, DesktopKey* key) {
    *key = DesktopKey{};
    for (const Row& row : kRows)
        if (row.sdlKey == sdlKey) {
            key->virtualKey = row.virtualKey;
            key->code = CodeOf(row.virtualKey, row.code);
            key->character = row.character;
            key->modifier = row.modifier;
            return true;
        }
    // SDL's letter codes are the small letters, virtual keys the capitals: SDLK_c gives 'A' + 2,
    // which is 'C'.
    if (sdlKey >= SDLK_a && sdlKey <= SDLK_z) {
        key->virtualKey = 'A' + (sdlKey - SDLK_a);
    } else if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9) {
        key->virtualKey = '0' + (sdlKey - SDLK_0);
    } else if (sdlKey >= SDLK_F1 && sdlKey <= SDLK_F12) {
        key->virtualKey = VK_F1 + (sdlKey - SDLK_F1);
        // The function keys share character 16, so the key code is what tells them apart.
        key->character = 16;
    } else if (sdlKey >= SDLK_KP_1 && sdlKey <= SDLK_KP_9) {
        // SDL counts the keypad from 1 to 9 and puts 0 after them, hence the 1 added here and the
        // separate case for 0. Keypad 3 gives VK_NUMPAD0 + 3 and code 0x55.
        key->virtualKey = VK_NUMPAD0 + 1 + (sdlKey - SDLK_KP_1);
        key->code = kKeypadCodes[1 + (sdlKey - SDLK_KP_1)];
        return true;
    } else if (sdlKey == SDLK_KP_0) {
        key->virtualKey = VK_NUMPAD0;
        key->code = kKeypadCodes[0];
        return true;
    } else {
        return false;
    }
    key->code = CodeOf(key->virtualKey, -1);
    return true;
}
