/*
 * Tests typed characters against one shared settings block, which holds built-in defaults until a
 * load or reset replaces it whole. The accept, cancel and line tests pass their own key and mask
 * to one common comparison.
 */
#include "engine/services/KeyboardSettings.h"

#include "platform/toolbox/Events.h"

#include <cstring>

namespace {

constexpr uint16_t kComparedModifiers = kCommandKey | kOptionKey | kControlKey;

KeyboardSettings DefaultKeyboardSettings() {
    KeyboardSettings settings{};
    settings.acceptKey = 3;
    settings.cancelKey = 27;
    settings.lineKey = 13;
    settings.lineModifiers = kCommandKey;
    return settings;
}

} // namespace

KeyboardSettings gKeyboardSettings = DefaultKeyboardSettings();

void ResetKeyboardSettings() { gKeyboardSettings = DefaultKeyboardSettings(); }

bool LoadKeyboardSettings(const uint8_t* bytes, int32_t length) {
    // A refused block leaves the current settings as they are, loaded or default; bytes beyond the
    // structure are ignored.
    if (!bytes || length < int32_t(sizeof(KeyboardSettings))) return false;
    std::memcpy(&gKeyboardSettings, bytes, sizeof(KeyboardSettings));
    return true;
}

bool IsSettingKey(uint8_t character, uint16_t modifiers, int16_t key, uint16_t mask) {
    // A key of zero or below matches nothing, so it turns its setting off.
    if (key <= 0 || character != uint8_t(key)) return false;
    // With a command-only mask, command-shift still matches, but command-option does not.
    uint16_t compared = kComparedModifiers | (mask & kShiftKey);
    return (modifiers & compared) == (mask & compared);
}

bool IsAcceptKey(uint8_t character, uint16_t modifiers) {
    return IsSettingKey(character, modifiers, gKeyboardSettings.acceptKey, gKeyboardSettings.acceptModifiers);
}

bool IsCancelKey(uint8_t character, uint16_t modifiers) {
    return IsSettingKey(character, modifiers, gKeyboardSettings.cancelKey, gKeyboardSettings.cancelModifiers);
}

bool IsLineKey(uint8_t character, uint16_t modifiers) {
    return IsSettingKey(character, modifiers, gKeyboardSettings.lineKey, gKeyboardSettings.lineModifiers);
}

uint8_t TranslateTypedCharacter(uint8_t character) {
    // The bounds keep the index within the 64 entries: 128 reads entry 0, 191 entry 63.
    if (character < 128 || character >= 192) return character;
    uint8_t translated = gKeyboardSettings.translation[character - 128];
    return translated ? translated : character;
}
