// The one table from SDL's key codes to the keys of this platform: the
// Win32 virtual key the key table (Input.h) keeps down, the key code the
// toolbox events carry (from the toolbox's own table, Events.h, unless the
// row names one) and the character a key that types no text gives (Return,
// Enter, Tab, arrows ...).
#pragma once

#include <cstdint>

struct DesktopKey {
    int virtualKey = 0;
    // The key code of the event message (0 when the keyboard has none).
    uint8_t code = 0;
    // The character of a key that types no text (0: the text decides, or
    // none for a modifier).
    uint8_t character = 0;
    // Shift, control, alt, the system key and caps lock: they change the
    // modifiers and post no event of their own.
    bool modifier = false;
};

// False for a key the table does not know.
bool LookUpDesktopKey(int32_t sdlKey, DesktopKey* key);
