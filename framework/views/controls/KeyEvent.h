// KeyEvent and KeyBinding: one keystroke as panes receive it, and a
// keystroke used as a pattern that performs a command.
//
// A key event holds a character (one UTF-16 unit; 0 for keys without one and
// for control characters), a framework key code (framework/views/KeyCodes.h)
// and the Ctrl, Alt and Shift modifiers. Made from a toolbox key event it
// keeps that event's 16 bytes; a double-byte character arrives as two key
// events, and the first only waits in pendingBytes for the second.
//
// The flags byte: bit 0 Ctrl down, 1 Ctrl significant, 2 Alt down, 3 Alt
// significant, 4 Shift down, 5 Shift significant. Only bindings (read from
// 'XKEY') set the significance bits; a modifier that neither side of a
// comparison marks significant is ignored.
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/toolbox/Events.h"

class StringObject;

enum : uint8_t {
    kKeyFlagCtrl = 0x01,
    kKeyFlagCtrlSignificant = 0x02,
    kKeyFlagAlt = 0x04,
    kKeyFlagAltSignificant = 0x08,
    kKeyFlagShift = 0x10,
    kKeyFlagShiftSignificant = 0x20,
    kKeyFlagBits = 0x3F,
};

class KeyEvent : public RootObject {
public:
    // An empty event (Clear).
    KeyEvent() = default;
    KeyEvent(char16_t character, uint16_t keyCode, bool command, bool option, bool shift);
    // The modifiers in the toolbox's bit positions (command, option, shift).
    KeyEvent(char16_t character, uint16_t keyCode, uint16_t modifiers);
    explicit KeyEvent(const ToolboxEvent& event);

    // True when the event completed a character; false when it holds the
    // first byte of a double-byte character (the event is then empty).
    virtual bool SetFromToolboxEvent(const ToolboxEvent& event);
    // The character in the Macintosh set.
    virtual uint8_t GetMacChar();
    virtual bool HasToolboxEvent() { return hasToolboxEvent != 0; }

    // No character, no key, no modifiers, no toolbox event, no pending bytes
    // (flag bits 6 and 7 stay).
    void Clear();
    // Copies the 16 bytes when there is a toolbox event; else out is left.
    void GetToolboxEvent(ToolboxEvent* out) const;
    // Same key, and every modifier that either side marks significant equal.
    bool Matches(const KeyEvent& other) const;
    bool DiffersFrom(const KeyEvent& other) const { return !Matches(other); }
    // The key's name from the key-name list of the application's resource
    // file, else the key as its character (keypad digits as '0' to '9').
    void GetKeyText(StringObject* text) const;

    bool IsCtrlDown() const { return flags & kKeyFlagCtrl; }
    bool IsAltDown() const { return flags & kKeyFlagAlt; }
    bool IsShiftDown() const { return flags & kKeyFlagShift; }

    ToolboxEvent toolboxEvent{};
    uint8_t hasToolboxEvent = 0;
    // The event of the first byte of an unfinished double-byte character.
    ToolboxEvent pendingEvent{};
    // A length byte and the character bytes received so far.
    uint8_t pendingBytes[5] = {};
    char16_t character = 0;
    uint16_t keyCode = 0;
    uint8_t flags = 0;
};

class KeyBinding : public KeyEvent {
public:
    KeyBinding(int32_t commandId, uint16_t keyCode, bool command, bool option, bool shift, bool toggles);
    // A binding of no command filled from a toolbox key event (how the event
    // loop hands a key-down over).
    explicit KeyBinding(const ToolboxEvent& event);

    // The shortcut text: the modifier names and the key name joined by "+".
    virtual void GetText(StringObject* text) const;
    bool SameCommand(const KeyBinding& other) const { return commandId == other.commandId; }

    int32_t commandId = 0;
    // Performing the binding first flips the command's value between 0 and 1.
    uint8_t toggles = 0;
};
