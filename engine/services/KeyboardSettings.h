// The keyboard settings: which keys accept and cancel a form, which key adds
// a line to the current subform area, and the keyboard's translation table
// of typed characters. Each key is a character with a modifier mask: the
// key matches when the character is typed with exactly the modifiers of
// the mask among command, option and control (shift is not compared unless
// the mask names it). Without a stored block the defaults hold: accept is
// Enter (character 3), cancel Escape (27), both without modifiers, and the
// line key is Return with the command key.
#pragma once

#include "platform/toolbox/MacTypes.h"

#pragma pack(push, 1)
struct KeyboardSettings {
    int16_t acceptKey;
    uint16_t acceptModifiers;
    int16_t cancelKey;
    uint16_t cancelModifiers;
    int16_t lineKey;
    uint16_t lineModifiers;
    // Bytes the keyboard preferences keep for themselves.
    uint8_t reserved[16];
    // Characters 128 to 191 as the keyboard sends them, each translated
    // (0: kept as it is).
    uint8_t translation[64];
};
#pragma pack(pop)
static_assert(sizeof(KeyboardSettings) == 92, "the stored block is 92 bytes");

// The engine's block, the defaults until something stores another.
extern KeyboardSettings gKeyboardSettings;
void ResetKeyboardSettings();
// Takes a stored 92-byte block (shorter data: the defaults stay).
bool LoadKeyboardSettings(const uint8_t* bytes, int32_t length);

// Whether a typed character and its modifiers are the key of the setting.
bool IsSettingKey(uint8_t character, uint16_t modifiers, int16_t key, uint16_t mask);
bool IsAcceptKey(uint8_t character, uint16_t modifiers);
bool IsCancelKey(uint8_t character, uint16_t modifiers);
bool IsLineKey(uint8_t character, uint16_t modifiers);
// A typed character through the translation table.
uint8_t TranslateTypedCharacter(uint8_t character);
