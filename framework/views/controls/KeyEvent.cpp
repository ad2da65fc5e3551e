/*
 * Turns toolbox key events into a character, a framework key code and modifier flags, and turns
 * keys and bindings into readable text. SetFromToolboxEvent may need two calls for one character:
 * pendingBytes carries the first byte over, so after a false result the same object must be given
 * the next event. Matches compares key codes and flags, not characters. KeyBinding::GetText puts
 * the modifier names in front of what GetKeyText yields.
 */
#include "framework/views/controls/KeyEvent.h"

#include "framework/foundation/Collation.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/views/KeyCodes.h"
#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/International.h"

namespace {

// Ctrl+Backspace: the toolbox reports character 127 on the Backspace key,
// which the framework treats as Backspace (8) with Ctrl.
constexpr uint16_t kControlBackspaceWord = 0x337F;
constexpr uint16_t kBackspaceWord = 0x3308;
// The script code that asks about the system script's byte classes.
constexpr int16_t kSystemScript = -2;
constexpr int16_t kKeyNameModifierItems[3] = {2, 3, 4}; // Ctrl, Alt, Shift

// The toolbox's command modifier becomes the Ctrl flag and its option modifier the Alt flag.
uint8_t FlagsFromModifiers(uint16_t modifiers) {
    return uint8_t(((modifiers & kCommandKey) ? kKeyFlagCtrl : 0) | ((modifiers & kOptionKey) ? kKeyFlagAlt : 0) |
                   ((modifiers & kShiftKey) ? kKeyFlagShift : 0));
}

// The UTF-16 character of Macintosh-set character bytes.
char16_t DecodeCharacter(const uint8_t* bytes, int32_t count) {
    // Holds at most four bytes, which bounds count. The conversion below works in place, so the
    // caller's bytes are copied first.
    uint8_t text[4];
    for (int32_t i = 0; i < count; ++i) text[i] = bytes[i];
    TbxTextMacToWin(text, count);
    char16_t unit[4] = {};
    const uint8_t* source = text;
    char16_t* destination = unit;
    CurrentCollation().AnsiToUnicode(source, count, destination, unit + 4);
    // If nothing was converted the result is 0, meaning no character.
    return destination > unit ? unit[0] : 0;
}

// Item n of the key-name list appended to the text.
void AppendKeyName(StringObject* text, int16_t item) {
    ToolboxResourceFile* file = GetAppResourceFile();
    // Without the resource file the name is simply left out.
    if (!file) return;
    UnicodeString255 name;
    file->GetIndexedString(&name, kKeyNameListId, item);
    text->Append(&name);
}

} // namespace

KeyEvent::KeyEvent(char16_t character, uint16_t keyCode, bool command, bool option, bool shift)
    : character(character), keyCode(keyCode),
      flags(uint8_t((command ? kKeyFlagCtrl : 0) | (option ? kKeyFlagAlt : 0) | (shift ? kKeyFlagShift : 0))) {}

KeyEvent::KeyEvent(char16_t character, uint16_t keyCode, uint16_t modifiers)
    : character(character), keyCode(keyCode), flags(FlagsFromModifiers(modifiers)) {}

KeyEvent::KeyEvent(const ToolboxEvent& event) { SetFromToolboxEvent(event); }

void KeyEvent::Clear() {
    character = 0;
    keyCode = 0;
    // Flag bits outside kKeyFlagBits survive a clear.
    flags &= uint8_t(~kKeyFlagBits);
    hasToolboxEvent = 0;
    pendingBytes[0] = 0;
}

bool KeyEvent::SetFromToolboxEvent(const ToolboxEvent& event) {
    uint32_t message = event.message;
    uint16_t modifiers = event.modifiers;
    if ((message & 0xFFFF) == kControlBackspaceWord) {
        message = (message & 0xFFFF0000u) | kBackspaceWord;
        modifiers |= kCommandKey;
    }
    // A character has at most two bytes: a run of lead bytes starts over.
    if (pendingBytes[0] >= sizeof pendingBytes - 1) pendingBytes[0] = 0;
    // Element 0 is the count and the bytes follow it: a first byte makes the count 1 and lands at
    // index 1, a second lands at index 2.
    pendingBytes[++pendingBytes[0]] = uint8_t(message & 0xFF);
    // Asks about the byte just added, at zero-based index count - 1. A lead byte cannot be decoded
    // alone, so the event reads as no key until its second byte comes.
    if (TbxCharacterByteType(pendingBytes + 1, int16_t(pendingBytes[0] - 1), kSystemScript) == -1) {
        pendingEvent = event;
        character = 0;
        keyCode = 0;
        flags &= uint8_t(~kKeyFlagBits);
        hasToolboxEvent = 0;
        return false;
    }
    character = DecodeCharacter(pendingBytes + 1, pendingBytes[0]);
    pendingBytes[0] = 0;
    // Control characters such as Tab (9) or Return (13) give no text; those keys are known by
    // keyCode alone.
    if (character < 32) character = 0;
    // The key code is the second-lowest byte: a message word of 0x3308 gives 0x33, while its
    // character 8 has just become 0.
    keyCode = MacKeyToFrameworkKey(uint16_t((message >> 8) & 0xFF));
    flags = uint8_t((flags & ~kKeyFlagBits) | FlagsFromModifiers(modifiers));
    // Kept as translated, so that the Macintosh character reads Backspace too.
    toolboxEvent = event;
    toolboxEvent.message = message;
    toolboxEvent.modifiers = modifiers;
    hasToolboxEvent = 1;
    return true;
}

uint8_t KeyEvent::GetMacChar() {
    // For a two-byte character this is the last byte only.
    if (hasToolboxEvent) return uint8_t(toolboxEvent.message & 0xFF);
    UnicodeString255 text;
    text.SetFromUnicodeChar(character);
    // Stays 0 if the character yields no Macintosh byte.
    uint8_t mac = 0;
    text.CopyMacCharacters(&mac, 1);
    return mac;
}

void KeyEvent::GetToolboxEvent(ToolboxEvent* out) const {
    if (hasToolboxEvent && out) *out = toolboxEvent;
}

bool KeyEvent::Matches(const KeyEvent& other) const {
    // A modifier counts as soon as either event marks it significant. If neither marks Shift, a
    // key with Shift matches the same key without it; if one does, they differ.
    uint8_t significant = flags | other.flags, differing = flags ^ other.flags;
    if ((significant & kKeyFlagCtrlSignificant) && (differing & kKeyFlagCtrl)) return false;
    if ((significant & kKeyFlagAltSignificant) && (differing & kKeyFlagAlt)) return false;
    if ((significant & kKeyFlagShiftSignificant) && (differing & kKeyFlagShift)) return false;
    return keyCode == other.keyCode;
}

void KeyEvent::GetKeyText(StringObject* text) const {
    text->SetEmpty(false);
    // Named keys come first; the code would otherwise be taken as a character.
    if (int16_t item = KeyCodeToNameItem(keyCode)) {
        AppendKeyName(text, item);
        return;
    }
    // Keypad codes run on from kKeyKeypad0, so kKeyKeypad0 + 7 reads as 7. A key code of 0 leaves
    // the text empty.
    if (keyCode >= kKeyKeypad0 && keyCode <= kKeyKeypad0 + 9)
        text->AppendUnicodeChar(char16_t('0' + (keyCode - kKeyKeypad0)));
    else if (keyCode)
        text->AppendUnicodeChar(char16_t(keyCode));
}

KeyBinding::KeyBinding(int32_t commandId, uint16_t keyCode, bool command, bool option, bool shift, bool toggles)
    : KeyEvent(0, keyCode, command, option, shift), commandId(commandId), toggles(toggles ? 1 : 0) {}

KeyBinding::KeyBinding(const ToolboxEvent& event) : KeyEvent(event) {}

void KeyBinding::GetText(StringObject* text) const {
    text->SetEmpty(false);
    // The order must match kKeyNameModifierItems, since one index picks both flag and name.
    static const uint8_t kDown[3] = {kKeyFlagCtrl, kKeyFlagAlt, kKeyFlagShift};
    for (int i = 0; i < 3; ++i) {
        if (!(flags & kDown[i])) continue;
        // Joins modifiers only; the plus before the key is added after the loop. Ctrl and Shift
        // with S thus give both names and then S, with a plus between each.
        if (text->GetLength() > 0) text->AppendText("+", kAnsiKind);
        AppendKeyName(text, kKeyNameModifierItems[i]);
    }
    if (flags & (kKeyFlagCtrl | kKeyFlagAlt | kKeyFlagShift)) text->AppendText("+", kAnsiKind);
    // A separate string is needed because GetKeyText empties the one it is given.
    UnicodeString255 key;
    GetKeyText(&key);
    text->Append(&key);
}
