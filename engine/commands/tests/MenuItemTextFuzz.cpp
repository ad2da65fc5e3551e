// The menu item text commands' fuzz target (InterfaceFuzz.h says what it
// holds to).
#include "engine/commands/tests/InterfaceFuzz.h"
#include "engine/commands/tests/InterfaceFuzzSupport.h"
#include "engine/commands/tests/MenuStructure.h"

#include "engine/services/MenuBars.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Presentation.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The state of one menu item as the toolbox reports it. The defaulted equality compares text, key,
// style and mark, so comparing two vectors compares two whole menus, order included.
struct ItemState {
    std::string text;
    int16_t key, style, mark;
    bool operator==(const ItemState&) const = default;
};

// The text expected of an item whose given text is empty, both here and in the commands under
// test.
const std::string kBlank = "\xCA";
// The middle item alone has a key, style and mark, so a command that loses attributes or moves
// them to a neighbour shows up in the comparison.
const std::vector<ItemState> kStart = {{"One", 0, 0, 0}, {"Two", 'K', 1, '*'}, {"Three", 0, 0, 0}};

std::vector<ItemState> Read(Handle menu) {
    std::vector<ItemState> items;
    for (int16_t i = 1; i <= TbxCountMItems(menu); ++i) {
        ItemState s{MenuItemTextOf(menu, i), 0, 0, 0};
        TbxGetItemCmd(menu, i, &s.key);
        TbxGetItemStyle(menu, i, &s.style);
        TbxGetItemMark(menu, i, &s.mark);
        items.push_back(s);
    }
    return items;
}

// Puts the menu back to kStart. Item 1 is deleted over and over because the items behind it move
// up. Each appended item is the last one, so the new count is its number.
void Reset(Handle menu) {
    while (TbxCountMItems(menu) > 0) TbxDelMenuItem(menu, 1);
    for (const ItemState& s : kStart) {
        uint8_t text[256] = {uint8_t(s.text.size())};
        std::memcpy(text + 1, s.text.data(), s.text.size());
        TbxAppendMenu(menu, text);
        int16_t item = TbxCountMItems(menu);
        TbxSetItemCmd(menu, item, s.key);
        TbxSetItemStyle(menu, item, s.style);
        TbxSetItemMark(menu, item, s.mark);
    }
}

// The items of an appended text, as the walk over its bytes makes them.
std::vector<ItemState> Parse(const std::string& text) {
    std::vector<ItemState> items;
    std::string current;
    // A semicolon closes an item even when nothing precedes it, while the end of the text closes
    // only a non-empty one: "A;;B" gives "A", kBlank, "B", and "A;" gives just "A".
    auto add = [&] { items.push_back({current.empty() ? kBlank : current, 0, 0, 0}); current.clear(); };
    for (char c : text) {
        if (c == ';') {
            add();
        } else {
            current += c;
            // An item closes itself at 255 characters, so 256 plain characters give items of 255
            // and 1. A semicolon right after the 255th closes a further, blank item.
            if (current.size() == 255) add();
        }
    }
    if (!current.empty()) add();
    return items;
}

std::string gFolder;

} // namespace

bool StartMenuFuzz() {
    // The process id keeps runs going on side by side out of each other's folder.
    gFolder = (std::filesystem::temp_directory_path() / ("qz_menu_fuzz_" + std::to_string(::getpid()))).string();
    if (!OpenMenuStructure(gFolder)) return false;
    AddMenuResource(10, "Fuzz", {"One", "Two", "Three"});
    SetMenuBarResources({{10}});
    StartInterfaceFuzz();
    // The menu and bar resources have to exist by now, since the process is pointed at bar 1 and
    // its menus are built from it.
    CurrentProcessRecord()->menuBarNumber = 1;
    RebuildProcessMenuBar();
    return ProcessMenuAt(1) != 0;
}

void EndMenuFuzz() {
    ReleaseProcessMenus();
    EndInterfaceFuzz();
    CloseMenuStructure();
}

int FuzzMenuItemTexts(const uint8_t* data, size_t size) {
    // The first two bytes choose the command and the item; the rest is the text, which may be
    // empty.
    if (size < 2) return 0;
    Handle menu = ProcessMenuAt(1);
    FuzzCheck(menu != 0, "the fuzz menu is shown");
    // Each input starts from the same three items, so a result doesn't depend on the inputs before
    // it.
    Reset(menu);
    const int16_t commands[] = {411, 412, 348};
    const int16_t command = commands[data[0] % 3];
    // With three items, -1, 0 and 4 lie outside the menu: for 412 and 348 the expected menu then
    // stays as it was.
    const int32_t item = int32_t(data[1] % 6) - 1; // -1 to 4
    std::string text(reinterpret_cast<const char*>(data + 2), std::min<size_t>(size - 2, 32767));
    TypedValue menuNumber{}, itemNumber{};
    menuNumber.type = itemNumber.type = kLongValue;
    int32_t one = 1;
    std::memcpy(reinterpret_cast<uint8_t*>(&menuNumber) + kValuePayload, &one, 4);
    std::memcpy(reinterpret_cast<uint8_t*>(&itemNumber) + kValuePayload, &item, 4);
    TypedValue textValue = FuzzText(data + 2, text.size());
    // Command 411 takes no item number, so its text is the second parameter; for the other two it
    // is the third.
    std::vector<void*> items = command == 411 ? std::vector<void*>{&menuNumber, &textValue}
                                              : std::vector<void*>{&menuNumber, &itemNumber, &textValue};
    TypedValue result{};
    RunFuzzCommand(command, items, &result);
    FuzzCheck(LastError == 0, "the menu commands raise no error");
    ReleaseFuzzText(&textValue);
    std::vector<ItemState> expected = kStart;
    const bool inMenu = item >= 1 && item <= 3;
    if (command == 411) {
        std::vector<ItemState> added = Parse(text);
        // 411 alone splits its text at semicolons, and its items go behind the existing ones.
        expected.insert(expected.end(), added.begin(), added.end());
    } else if (command == 412 && inMenu) {
        std::string current = text.substr(0, 255);
        // The new item goes behind the given one: item 1 inserts at index 1, between "One" and
        // "Two". Semicolons stay part of the text.
        expected.insert(expected.begin() + item, ItemState{current.empty() ? kBlank : current, 0, 0, 0});
    } else if (command == 348 && inMenu) {
        std::string current = text.substr(0, 80);
        // Only the text changes, cut to 80 characters; renaming item 2 must leave its key 'K',
        // style 1 and mark '*'.
        expected[size_t(item - 1)].text = current.empty() ? kBlank : current;
    }
    std::vector<ItemState> read = Read(menu);
    FuzzCheck(read.size() == expected.size(), "the item count is the parsing's");
    FuzzCheck(read == expected, "every item's text, key, style and mark are the parsing's");
    LastError = 0;
    // Tells the caller whether the input changed the menu: 1 if so, 0 if the items are still
    // kStart.
    return read == kStart ? 0 : 1;
}

#ifdef QZ_FUZZ_MAIN
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static's initializer runs on the first input only, so the structure is opened once and
    // closed at exit.
    static const bool ready = [] {
        if (!StartMenuFuzz()) std::abort();
        std::atexit(EndMenuFuzz);
        return true;
    }();
    (void)ready;
    FuzzMenuItemTexts(data, size);
    return 0;
}
#endif
