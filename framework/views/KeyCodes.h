// The framework's key codes: the identity of a key in key bindings and key
// events. Printable keys are their character (upper-case letters, digits,
// space and the keypad operators); the other keys have codes from 128 up.
// The toolbox's Macintosh virtual key codes map onto them, and each named
// key has an item in the key-name list ('STR#' 9000).
#pragma once

#include <cstdint>

using FrameworkKeyCode = uint16_t;

enum : FrameworkKeyCode {
    kKeyTab = 9,
    kKeyReturn = 13,
    kKeySpace = 32,
    kKeyKeypad0 = 128, // to 137, keypad 9
    kKeyHome = 138,
    kKeyEnd = 139,
    kKeyPageUp = 140,
    kKeyPageDown = 141,
    kKeyLeftArrow = 142,
    kKeyRightArrow = 143,
    kKeyUpArrow = 144,
    kKeyDownArrow = 145,
    kKeyBackspace = 149,
    kKeyDelete = 150,
    kKeyEnter = 152,
    kKeyEscape = 153,
    kKeyHelp = 154,
    kKeyF13 = 155, // F13 to F15 come before F1
    kKeyF1 = 158,  // to 169, F12
};

// The key-name list: items 2, 3 and 4 name Ctrl, Alt and Shift.
constexpr int16_t kKeyNameListId = 9000;

// The key of a Macintosh virtual key code (its low 7 bits): the table's, or
// the upper-case letter or digit the keyboard layout gives with Shift; 0
// for no key.
FrameworkKeyCode MacKeyToFrameworkKey(uint16_t virtualKey);
// The key-name item of a key; 0 for keys without one.
int16_t KeyCodeToNameItem(FrameworkKeyCode code);
// The same item from the virtual key code (low 8 bits).
int16_t MacKeyToKeyNameItem(uint16_t virtualKey);
