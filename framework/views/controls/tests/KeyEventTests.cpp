// Key events and bindings: toolbox key events translated (the key table,
// Ctrl+Backspace, double-byte characters), matching with and without
// significant modifiers, the key and shortcut texts from the key-name list,
// and bindings read from 'XKEY' resources with damaged entries.
#include "framework/views/controls/KeyEvent.h"

#include "framework/foundation/Collation.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/LinkedList.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/KeyResources.h"
#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks how toolbox key events become framework keys, how events and bindings match, and how
// their texts and resources are read. The plain tests build toolbox events with a small helper and
// compare key code, character and flags after conversion. The text tests run in a fixture that
// installs a key-name list as the application's resource file and puts the earlier file back
// afterwards. The last test joins both halves: bindings loaded from damaged resource data are
// matched against converted key events.
ToolboxEvent KeyDown(uint8_t macKey, uint8_t character, uint16_t modifiers = 0) {
    ToolboxEvent event{};
    event.kind = kKeyDown;
    // The key code sits in bits 8 to 15 and the character in the low byte: key 0x33 with character
    // 0x7F gives 0x337F.
    event.message = uint32_t(macKey) << 8 | character;
    event.modifiers = modifiers;
    return event;
}

std::string Text(const StringObject& text) {
    char out[256];
    // The cast is needed because GetCString is not const; the output is bounded by the buffer's
    // size.
    const_cast<StringObject&>(text).GetCString(out, sizeof out, kAnsiKind);
    return out;
}

TEST(KeyEvents, ToolboxKeysBecomeFrameworkKeysCharactersAndModifiers) {
    // The command key becomes Ctrl and the option key becomes Alt. A zero keyCode or expected
    // character means the conversion found none.
    struct Case {
        uint8_t macKey, character;
        uint16_t modifiers;
        uint16_t keyCode;
        char16_t expected;
        uint8_t flags;
    } cases[] = {
        {0x00, 'a', 0, 'A', u'a', 0},
        {0x00, 'A', kShiftKey, 'A', u'A', kKeyFlagShift},
        {0x01, 's', kCommandKey | kOptionKey, 'S', u's', kKeyFlagCtrl | kKeyFlagAlt},
        {0x12, '1', 0, 0, u'1', 0}, // the layout gives '!' with Shift: no key
        {48, 9, 0, kKeyTab, 0, 0},           // a control character has no character
        {87, '5', 0, 133, u'5', 0},          // keypad 5
        {122, 16, kShiftKey, 158, 0, kKeyFlagShift}, // F1
        {0x2B, ',', 0, 0, u',', 0},          // no framework key, but a character
    };
    for (const Case& c : cases) {
        KeyEvent key(KeyDown(c.macKey, c.character, c.modifiers));
        // Printed as an int, since a uint8_t would appear in the failure text as a character.
        EXPECT_EQ(key.keyCode, c.keyCode) << int(c.macKey);
        EXPECT_EQ(key.character, c.expected) << int(c.macKey);
        EXPECT_EQ(key.flags, c.flags) << int(c.macKey);
        EXPECT_TRUE(key.HasToolboxEvent());
        // The raw toolbox character survives even where the Unicode one is dropped: Tab keeps 9
        // here while its character field is 0.
        EXPECT_EQ(key.GetMacChar(), c.character);
    }
}

TEST(KeyEvents, CtrlBackspaceReportedAsCharacter127BecomesCharacter8WithCtrl) {
    KeyEvent key(KeyDown(0x33, 0x7F));
    EXPECT_EQ(key.keyCode, kKeyBackspace);
    EXPECT_TRUE(key.IsCtrlDown());
    EXPECT_EQ(key.GetMacChar(), 8);
    EXPECT_EQ(key.character, 0); // a control character
    // The correction is also written into the stored event: 0x337F becomes 0x3308 and the command
    // modifier is added, so later readers of the event agree with the converted fields.
    ToolboxEvent kept{};
    key.GetToolboxEvent(&kept);
    EXPECT_EQ(kept.message & 0xFFFF, 0x3308u);
    EXPECT_TRUE(kept.modifiers & kCommandKey);
    // 127 on any other key stays what it is.
    KeyEvent other(KeyDown(0x75, 0x7F));
    EXPECT_EQ(other.keyCode, kKeyDelete);
    EXPECT_FALSE(other.IsCtrlDown());
}

TEST(KeyEvents, ADoubleByteCharacterWaitsForItsSecondByte) {
    // These settings are global to the process. The checks in this test are all EXPECTs, which do
    // not return early, so the reset at the end is reached.
    InternationalSettings japanese{'.', 0, '/', 3, 1, 1};
    TbxSetInternationalSettings(japanese);
    KeyEvent key;
    // A lead byte yields no key yet. Even Shift is not reported; the byte and its event wait in
    // the pending fields, with the number of waiting bytes in element 0.
    EXPECT_FALSE(key.SetFromToolboxEvent(KeyDown(0x00, 0x82, kShiftKey)));
    EXPECT_EQ(key.keyCode, 0);
    EXPECT_EQ(key.character, 0);
    EXPECT_EQ(key.flags, 0);
    EXPECT_FALSE(key.HasToolboxEvent());
    EXPECT_EQ(key.pendingBytes[0], 1);
    EXPECT_EQ(key.pendingEvent.message & 0xFF, 0x82u);

    EXPECT_TRUE(key.SetFromToolboxEvent(KeyDown(0x01, 0xA0)));
    EXPECT_EQ(key.pendingBytes[0], 0);
    EXPECT_TRUE(key.HasToolboxEvent());
    // The key code comes from the second event, not from the one that brought the lead byte.
    EXPECT_EQ(key.keyCode, 'S');
    // The two bytes were converted together, to Windows text, then UTF-16.
    uint8_t pair[2] = {0x82, 0xA0};
    // The expected character is computed through the same two conversions instead of being written
    // out, so it follows the conversion tables in force.
    TbxTextMacToWin(pair, 2);
    const uint8_t* source = pair;
    char16_t units[4] = {};
    char16_t* destination = units;
    CurrentCollation().AnsiToUnicode(source, 2, destination, units + 4);
    EXPECT_EQ(key.character, units[0]);
    // A single-byte character needs no second call.
    EXPECT_TRUE(key.SetFromToolboxEvent(KeyDown(0x00, 'a')));
    EXPECT_EQ(key.character, u'a');
    TbxResetInternationalSettings();
}

TEST(KeyEvents, SignificantModifiersDecideAMatch) {
    KeyEvent a(u'a', 'A', false, false, false), ctrlA(u'a', 'A', true, false, false),
        ctrlShiftA(0, 'A', uint16_t(kCommandKey | kShiftKey)), b(u'b', 'B', true, false, false);
    KeyBinding significant(1, 'A', true, false, false, false);
    // Without this bit the binding's Ctrl state would not count in a match, as the loose binding
    // below shows.
    significant.flags |= kKeyFlagCtrlSignificant;
    EXPECT_TRUE(significant.Matches(ctrlA));
    EXPECT_TRUE(ctrlA.Matches(significant)); // either side's significance counts
    EXPECT_TRUE(significant.Matches(ctrlShiftA)); // Shift is not significant
    EXPECT_FALSE(significant.Matches(a));
    EXPECT_TRUE(significant.DiffersFrom(a));
    EXPECT_FALSE(significant.Matches(b));

    KeyBinding loose(1, 'A', true, false, false, false);
    EXPECT_TRUE(loose.Matches(a));
    EXPECT_TRUE(loose.Matches(ctrlA));
    KeyBinding shiftMustBeUp(2, 'A', false, false, false, false);
    // A significant modifier that is not set must be up. Ctrl+A passes because Ctrl is not
    // significant here, while Ctrl+Shift+A fails on Shift.
    shiftMustBeUp.flags |= kKeyFlagShiftSignificant | kKeyFlagAltSignificant;
    EXPECT_TRUE(shiftMustBeUp.Matches(ctrlA));
    EXPECT_FALSE(shiftMustBeUp.Matches(ctrlShiftA));
    // Only the command number decides: the first two share command 1 despite different flags, the
    // third has the same key but command 2.
    EXPECT_TRUE(loose.SameCommand(significant));
    EXPECT_FALSE(loose.SameCommand(shiftMustBeUp));
}

TEST(KeyEvents, ClearKeepsTheTopFlagBitsAndConstructorsTakeToolboxModifiers) {
    KeyEvent key(u'x', 'X', uint16_t(kOptionKey | kShiftKey | kControlKey));
    // The toolbox control key sets no framework flag; Ctrl comes from the command key.
    EXPECT_EQ(key.flags, kKeyFlagAlt | kKeyFlagShift);
    EXPECT_FALSE(key.HasToolboxEvent());
    EXPECT_EQ(key.GetMacChar(), 'x');
    key.flags |= 0xC0;
    key.Clear();
    // Alt and Shift are cleared with the key and character, while the two top bits stay.
    EXPECT_EQ(key.flags, 0xC0);
    EXPECT_EQ(key.keyCode, 0);
    EXPECT_EQ(key.character, 0);
}

// The key-name list in a resource file of the test's own, standing in for
// the application's.
class KeyTexts : public ::testing::Test {
protected:
    void SetUp() override {
        TbxResetResources();
        file = new ToolboxResourceFile((folder / "Names.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
        std::vector<uint8_t> list; // a 'STR#' list
        // Position matters, as names are looked up by item number counted from 1: the empty text
        // is item 1, Ctrl 2, Alt 3, Shift 4, F1 5, and Space the last at 31.
        const char* names[] = {"", "Ctrl", "Alt", "Shift", "F1", "F2", "F3", "F4", "F5", "F6", "F7",
                               "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "Help", "Del",
                               "Home", "End", "PgUp", "PgDn", "Left", "Right", "Up", "Down", "Tab", "Space"};
        int16_t count = int16_t(std::size(names));
        list.resize(2);
        // The count goes in the machine's own byte order, followed by each name behind its length
        // byte: "Ctrl" is 4 and then four characters.
        std::memcpy(list.data(), &count, 2);
        for (const char* name : names) {
            list.push_back(uint8_t(std::strlen(name)));
            list.insert(list.end(), name, name + std::strlen(name));
        }
        ASSERT_EQ(file->AddResource(0x53545223, kKeyNameListId, nullptr, list.data(), int32_t(list.size())),
                  kKeyNameListId);
        // The global pointer is saved because TearDown must restore it before deleting the file,
        // or it would point at freed memory.
        previous = GetFoundationGlobals().appResourceFile;
        GetFoundationGlobals().appResourceFile = file;
    }
    void TearDown() override {
        GetFoundationGlobals().appResourceFile = previous;
        delete file;
        TbxResetResources();
    }
    std::string BindingText(uint16_t key, bool ctrl, bool alt, bool shift) {
        KeyBinding binding(1, key, ctrl, alt, shift, false);
        UnicodeString255 text;
        // Old text is put in first to show that GetText replaces the contents and does not append.
        text.SetFromAnsiText("old");
        binding.GetText(&text);
        return Text(text);
    }

    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
    ToolboxResourceFile* previous = nullptr;
};

// Modifiers come out in the order Ctrl, Alt, Shift. Keypad digits start at 128, so 133 reads as 5
// and 128 as 0.
TEST_F(KeyTexts, ShortcutTextsJoinModifierNamesAndTheKeyName) {
    EXPECT_EQ(BindingText('S', true, false, true), "Ctrl+Shift+S");
    EXPECT_EQ(BindingText('S', true, true, true), "Ctrl+Alt+Shift+S");
    EXPECT_EQ(BindingText(158, false, true, false), "Alt+F1");
    EXPECT_EQ(BindingText(kKeyTab, false, false, false), "Tab");
    EXPECT_EQ(BindingText('7', false, false, false), "7");
    EXPECT_EQ(BindingText(133, false, false, false), "5"); // keypad 5
    EXPECT_EQ(BindingText(128, false, false, true), "Shift+0");
}

TEST_F(KeyTexts, KeyTextsOfNamedAndUnnamedKeys) {
    UnicodeString255 text;
    KeyEvent(0, kKeyHome, false, false, false).GetKeyText(&text);
    EXPECT_EQ(Text(text), "Home");
    // 137 - 128 is 9, printed as the plain digit with nothing to mark the keypad.
    KeyEvent(0, 137, false, false, false).GetKeyText(&text);
    EXPECT_EQ(Text(text), "9");
    KeyEvent(0, '*', false, false, false).GetKeyText(&text);
    EXPECT_EQ(Text(text), "*");
    // A name the list lacks (Backspace, item 33) gives an empty text.
    KeyEvent(0, kKeyBackspace, false, false, false).GetKeyText(&text);
    EXPECT_EQ(Text(text), "");
}

// 'XKEY' bindings read back as key events would meet them: damaged entries
// (keys with no name, stray flag bits, a count past the data) make bindings
// only from the whole entries inside the resource.
TEST_F(KeyTexts, BindingsFromAResourceWithDamagedEntriesMatchTheirKeys) {
    std::vector<uint8_t> data;
    // An entry is six bytes: four for the command, one for the key and one for the flags.
    auto put = [&](int32_t command, uint8_t key, uint8_t flags) {
        uint8_t entry[6];
        std::memcpy(entry, &command, 4);
        entry[4] = key, entry[5] = flags;
        data.insert(data.end(), entry, entry + 6);
    };
    // The data ends up 22 bytes long: 2 for the count, 18 for three entries and 2 left over. The
    // reader must stop at three entries although 40 are announced.
    int16_t count = 40; // past the data
    data.resize(2);
    std::memcpy(data.data(), &count, 2);
    put(5, 'A', 0x88);       // Ctrl+A, Ctrl significant
    put(6, 'A', 0x01);       // A, the reserved bit set
    put(7, 0xFF, 0xFF);      // no such key, every flag
    data.push_back(0x00);    // a cut entry
    data.push_back(0x00);
    ASSERT_EQ(file->AddResource(kKeyBindingResourceType, 128, nullptr, data.data(), int32_t(data.size())), 128);
    LinkedList list(-1);
    ASSERT_EQ(LoadKeyBindings(&list, file, 128), 1);
    ASSERT_EQ(list.GetCount(), 3);
    // List positions count from 1, and the stored values are the binding pointers.
    auto at = [&](int32_t n) { return reinterpret_cast<KeyBinding*>(list.ValueAt(n)); };
    KeyEvent ctrlA(KeyDown(0x00, 'a', kCommandKey)), plainA(KeyDown(0x00, 'a'));
    EXPECT_TRUE(at(1)->Matches(ctrlA));
    EXPECT_FALSE(at(1)->Matches(plainA));
    EXPECT_TRUE(at(2)->Matches(plainA));
    // No modifier is significant in this entry, so Ctrl+A matches a binding for plain A.
    EXPECT_TRUE(at(2)->Matches(ctrlA));
    EXPECT_EQ(at(2)->flags, 0);
    // The entry with every bit set still loads: the bits outside the flag mask are dropped and the
    // toggle setting is switched on.
    EXPECT_EQ(at(3)->toggles, 1);
    EXPECT_EQ(at(3)->flags, kKeyFlagBits);
    UnicodeString255 text;
    at(1)->GetText(&text);
    EXPECT_EQ(Text(text), "Ctrl+A");
    // Removing an entry does not delete its binding, so the binding is deleted first, while the
    // list can still give its address.
    while (list.GetCount() > 0) {
        delete at(1);
        list.RemoveAt(1, true);
    }
}

} // namespace
