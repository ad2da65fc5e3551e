/*
 * Exercises the toolbox menu calls: item bytes in a menu's handle, the list of installed menus,
 * choices, command keys and menus loaded from resources. MenuWith writes item bytes straight into
 * the handle, while AppendedMenu goes through the append and set calls. In the choice tests
 * SubmenuChooser stands in for the person, and its preset numbers come back from the select call
 * as menu id in the high 16 bits and item in the low 16. The menu list and the dialog responder
 * outlive a test, so tests that install menus clear the list at the start and again before they
 * end.
 */
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/ResourceByteOrder.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>
#include <string>

namespace {

// A menu with the items written into its data, as callers fill menus.
Handle MenuWith(int16_t id, std::initializer_list<const char*> items) {
    Handle menu = TbxNewMenu(id, reinterpret_cast<const uint8_t*>("\4Edit"));
    std::string data;
    for (const char* item : items) {
        // An item is a length byte, its text and four attribute bytes. Here the second attribute,
        // 0x1B, is the command key and the third, 0x0B, is the mark. That pair says the item opens
        // submenu 11, so "Cut" takes 1 + 3 + 4 = 8 bytes.
        data += char(std::strlen(item));
        data += item;
        // The explicit length 4 is needed because the literal begins with a zero byte, where a
        // plain C string would end.
        data += std::string("\0\x1B\x0B\0", 4);
    }
    // A new menu ends in a zero byte that closes the item list. The items start on top of that
    // byte, and a new zero goes in after them.
    int32_t end = TbxGetHandleSize(menu) - 1;
    TbxSetHandleSize(menu, end + int32_t(data.size()) + 1);
    // The pointer is taken after the resize, since a handle's block may move when it grows.
    std::memcpy(TbxDeref(menu) + end, data.data(), data.size());
    TbxDeref(menu)[end + data.size()] = 0;
    return menu;
}

std::string ItemText(Handle menu, int16_t item) {
    // A length byte and the longest Pascal text, 255 bytes, fit exactly.
    uint8_t text[256];
    TbxGetMenuItemText(menu, item, text);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

TEST(Menus, ItemsReadBackFromTheMenuData) {
    Handle menu = MenuWith(5, {"Cut", "Copy"});
    EXPECT_EQ(TbxCountMItems(menu), 2);
    EXPECT_EQ(ItemText(menu, 2), "Copy");
    // Item 3 does not exist, and its text has to read as empty instead of as bytes beyond the
    // list.
    EXPECT_EQ(ItemText(menu, 3), "");
    int16_t key = 0, mark = 0;
    TbxGetItemCmd(menu, 1, &key);
    TbxGetItemMark(menu, 1, &mark);
    EXPECT_EQ(key, kSubmenuKey);
    // For an item whose key is kSubmenuKey the mark holds the submenu's id, here 0x0B = 11.
    EXPECT_EQ(mark, 11);
    // An item that runs past the end of the handle is not there.
    TbxSetHandleSize(menu, TbxGetHandleSize(menu) - 3);
    // The three bytes cut off are the closing zero and the last two attributes of "Copy". Its text
    // is still whole, yet the item no longer counts because its record is incomplete.
    EXPECT_EQ(TbxCountMItems(menu), 1);
    TbxDisposeMenu(menu);
    Handle empty = TbxNewMenu(6, reinterpret_cast<const uint8_t*>("\0"));
    EXPECT_EQ(TbxCountMItems(empty), 0);
    TbxDisposeMenu(empty);
}

TEST(Menus, TheMenuListKeepsBarOrderAndSubmenus) {
    TbxClearMenuBar();
    Handle a = MenuWith(1, {}), b = MenuWith(2, {}), sub = MenuWith(30, {});
    TbxInsertMenu(a, 0);
    TbxInsertMenu(b, 1);
    TbxInsertMenu(sub, kHierarchicalMenu);
    // The same handle now goes in a second time, as a menu of the bar. Looking up id 30 must still
    // give that handle.
    TbxInsertMenu(sub, 0);
    EXPECT_EQ(TbxGetMenuHandle(30), sub);
    EXPECT_EQ(TbxGetMenuHandle(2), b);
    // Deleting takes the menu off the list but leaves its handle alive, which is why b is still
    // disposed at the end.
    TbxDeleteMenu(2);
    EXPECT_EQ(TbxGetMenuHandle(2), 0u);
    TbxDisposeMenu(a);
    EXPECT_EQ(TbxGetMenuHandle(1), 0u) << "a disposed menu leaves the list";
    TbxClearMenuBar();
    // Clearing the bar drops the submenus too, not just the titles.
    EXPECT_EQ(TbxGetMenuHandle(30), 0u);
    TbxDisposeMenu(b);
    TbxDisposeMenu(sub);
}

// Chooses an item of the pop-up menu and, when asked, one of its submenu.
class SubmenuChooser : public win32::DialogResponder {
public:
    // The answers are set before a call. submenuAsked records the id the toolbox passed in, and 0
    // means it never asked for a submenu item.
    int32_t item = 0, subitem = 0, submenuAsked = 0;
    std::vector<std::string> submenuLines;
    int32_t ChooseListItem(int32_t, const std::vector<std::string>&, int32_t) override { return item; }
    int32_t ChooseSubmenuItem(int32_t submenuId, const std::vector<std::string>& lines) override {
        submenuAsked = submenuId;
        submenuLines = lines;
        return subitem;
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

TEST(Menus, APopUpChoiceGoesOnIntoTheSubmenuItsItemOpens) {
    // Every item of MenuWith opens submenu 11; only the first menu has it
    // listed among the submenus.
    TbxClearMenuBar();
    Handle menu = MenuWith(990, {"Fruit", "Vegetables"}), sub = MenuWith(11, {"Apple", "Pear", "Plum"});
    TbxInsertMenu(sub, kHierarchicalMenu);
    // Pear is disabled for the third case, but it stays among the lines the responder is shown.
    TbxDisableItem(sub, 2);
    SubmenuChooser chooser;
    win32::SetDialogResponder(&chooser);
    // The answer packs menu id and item: 11 << 16 | 3 is 720899, Plum of submenu 11, and 990 << 16
    // | 1 is Fruit of the pop-up itself.
    struct Case {
        int32_t item, subitem, answer;
        const char* what;
    } cases[] = {
        {1, 3, 11 << 16 | 3, "the submenu's id and item"},
        {1, 0, 990 << 16 | 1, "no submenu choice keeps the item that opens it"},
        {1, 2, 0, "a disabled submenu item chooses nothing"},
        {1, 4, 0, "past the submenu's items nothing is chosen"},
        {0, 3, 0, "no item, no submenu"},
    };
    for (const Case& c : cases) {
        // Assigning a fresh object wipes what the last case recorded while the address stays the
        // same, so the registered responder pointer remains good.
        chooser = SubmenuChooser{};
        chooser.item = c.item;
        chooser.subitem = c.subitem;
        EXPECT_EQ(TbxPopUpMenuSelect(menu, 10, 10, 1), c.answer) << c.what;
        // With no item chosen there is no submenu to ask about, so the record is left unchecked
        // for that case.
        if (c.item) {
            EXPECT_EQ(chooser.submenuAsked, 11) << c.what;
            EXPECT_EQ(chooser.submenuLines, (std::vector<std::string>{"Apple", "Pear", "Plum"}));
        }
    }
    // Without the submenu listed the item itself is the choice.
    TbxDeleteMenu(11);
    // The item still carries key 0x1B and mark 11, but no listed menu has id 11 now. The preset
    // subitem 3 must therefore go unused.
    chooser = SubmenuChooser{};
    chooser.item = 2;
    chooser.subitem = 3;
    EXPECT_EQ(TbxPopUpMenuSelect(menu, 10, 10, 1), 990 << 16 | 2);
    EXPECT_EQ(chooser.submenuAsked, 0) << "no submenu to go into";
    // The chooser lives on this function's stack, so it has to be unregistered before the test
    // returns.
    win32::SetDialogResponder(nullptr);
    TbxClearMenuBar();
    TbxDisposeMenu(menu);
    TbxDisposeMenu(sub);
}

// A submenu drawn by code of its own: it notes the messages and, asked to
// choose, answers the item it is told to find under the mouse.
std::vector<int16_t> gDefinitionMessages;
// The test sets this before a selection; GridDefinition hands it back as the chosen item, 0
// meaning that the pointer is over none.
int16_t gItemUnderMouse = 0;
void GridDefinition(int16_t message, Handle, Rect* menuRect, Point, int16_t* item) {
    gDefinitionMessages.push_back(message);
    // Message 2 asks for the menu's size, and a fixed 40 by 60 rectangle answers it. Messages
    // other than 1 and 2 are recorded and change nothing.
    if (message == 2) *menuRect = Rect{0, 0, 40, 60};
    if (message == 1) *item = gItemUnderMouse;
}

TEST(Menus, AMenuBarChoiceGoesOnIntoASubmenuAndThroughItsDefinition) {
    TbxClearMenuBar();
    Handle menu = MenuWith(990, {"Fruit", "Vegetables"}), sub = MenuWith(11, {"Apple", "Pear", "Plum"});
    TbxInsertMenu(menu, 0);
    TbxInsertMenu(sub, kHierarchicalMenu);
    SubmenuChooser chooser;
    win32::SetDialogResponder(&chooser);
    chooser.item = 1; // the bar's first menu, then its first item
    chooser.subitem = 3;
    // No definition is set on the submenu yet, so this first choice goes through the plain list of
    // its lines.
    EXPECT_EQ(TbxMenuSelect(Point{5, 5}), 11 << 16 | 3);
    EXPECT_EQ(chooser.submenuLines, (std::vector<std::string>{"Apple", "Pear", "Plum"}));

    TbxSetMenuDefinition(sub, &GridDefinition);
    // The message lists show who decided. When the responder names an item, the definition gets 2,
    // 3 and 0 but is never asked to choose. When the responder gives 0, message 1 follows, and a 0
    // from that too falls back to item 1 of menu 990.
    struct Case {
        int32_t subitem;
        int16_t underMouse;
        int32_t answer;
        std::vector<int16_t> messages;
        const char* what;
    } cases[] = {
        {2, 0, 11 << 16 | 2, {2, 3, 0}, "the responder's item, the menu sized, placed and drawn"},
        {0, 7, 11 << 16 | 7, {2, 3, 0, 1}, "else the item the definition finds under the mouse"},
        {0, 0, 990 << 16 | 1, {2, 3, 0, 1}, "nothing under the mouse keeps the item that opens it"},
    };
    for (const Case& c : cases) {
        // The bar answer, chooser.item, stays 1 throughout, so the cases differ just in what
        // happens inside the submenu.
        chooser.subitem = c.subitem;
        gItemUnderMouse = c.underMouse;
        // The record is emptied for this case; otherwise messages from earlier selections would be
        // compared as well.
        gDefinitionMessages.clear();
        EXPECT_EQ(TbxMenuSelect(Point{5, 5}), c.answer) << c.what;
        EXPECT_EQ(gDefinitionMessages, c.messages) << c.what;
        EXPECT_EQ(chooser.submenuAsked, 11) << c.what;
    }
    win32::SetDialogResponder(nullptr);
    TbxClearMenuBar();
    TbxDisposeMenu(menu);
    TbxDisposeMenu(sub);
}

// Builds a menu through the toolbox calls, setting the key apart from the text instead of writing
// it into the appended string. The item number n rises after the append because items count from
// 1. A text may have at most 63 bytes, since p holds 64 with its length byte.
Handle AppendedMenu(int16_t id, std::initializer_list<std::pair<const char*, char>> items) {
    Handle menu = TbxNewMenu(id, reinterpret_cast<const uint8_t*>("\1M"));
    int16_t n = 0;
    for (auto [text, key] : items) {
        uint8_t p[64];
        p[0] = uint8_t(std::strlen(text));
        std::memcpy(p + 1, text, p[0]);
        TbxAppendMenu(menu, p);
        TbxSetItemCmd(menu, ++n, key);
    }
    return menu;
}

TEST(Menus, AppendedItemsCarryKeysMarksAndEnableFlags) {
    Handle menu = AppendedMenu(7, {{"Cut", 'X'}, {"Copy", 'C'}});
    EXPECT_EQ(TbxCountMItems(menu), 2);
    EXPECT_EQ(ItemText(menu, 2), "Copy");
    TbxSetItemMark(menu, 1, 121);
    TbxSetItemStyle(menu, 2, 2);
    // The starting values of -1 differ from the expected 2 and 0, so a call that wrote nothing
    // would be noticed.
    int16_t key = 0, mark = 0, style = -1, outside = -1;
    TbxGetItemCmd(menu, 2, &key);
    TbxGetItemMark(menu, 1, &mark);
    TbxGetItemStyle(menu, 2, &style);
    // The menu has two items. Asking for the style of a third must write 0, not leave the variable
    // as it was.
    TbxGetItemStyle(menu, 3, &outside);
    EXPECT_EQ(key, 'C');
    EXPECT_EQ(mark, 121);
    EXPECT_EQ(style, 2);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(ItemText(menu, 2), "Copy") << "the style byte leaves the text alone";
    EXPECT_TRUE(TbxIsItemEnabled(menu, 2));
    TbxDisableItem(menu, 2);
    EXPECT_FALSE(TbxIsItemEnabled(menu, 2));
    EXPECT_TRUE(TbxIsItemEnabled(menu, 1));
    // Item 0 stands for the menu as a whole. Item 1 was never disabled itself, yet it reports
    // disabled while the menu is.
    TbxDisableItem(menu, 0);
    EXPECT_FALSE(TbxIsItemEnabled(menu, 1)) << "a disabled menu disables its items";
    TbxEnableItem(menu, 0);
    // Item 2 was disabled on its own earlier, so enabling the menu alone would not bring it back.
    TbxEnableItem(menu, 2);
    EXPECT_TRUE(TbxIsItemEnabled(menu, 2));
    TbxDisposeMenu(menu);
}

TEST(Menus, CommandKeysFindTheFirstEnabledItemOfTheBar) {
    TbxClearMenuBar();
    Handle file = AppendedMenu(2, {{"Open", 'O'}, {"Quit", 'Q'}});
    // Edit repeats the key Q and comes after File on the bar, so the order of the search can be
    // seen. The third item uses the submenu key in place of a letter.
    Handle edit = AppendedMenu(3, {{"Cut", 'X'}, {"Other quit", 'Q'}, {"Sub", char(kSubmenuKey)}});
    TbxInsertMenu(file, 0);
    TbxInsertMenu(edit, 0);
    // Both menus have a Q, and File's Quit wins as menu 2, item 2, which is 131074.
    EXPECT_EQ(TbxMenuKey('q'), (2 << 16) | 2) << "letters in either case";
    TbxDisableItem(file, 2);
    // With File's Quit disabled the search goes on to "Other quit" in Edit, menu 3, item 2.
    EXPECT_EQ(TbxMenuKey('Q'), (3 << 16) | 2);
    TbxDisableItem(edit, 0);
    // Disabling Edit as a whole takes away the last usable Q, and the answer is 0.
    EXPECT_EQ(TbxMenuKey('Q'), 0);
    EXPECT_EQ(TbxMenuKey(kSubmenuKey), 0) << "a submenu mark is no key";
    EXPECT_EQ(TbxMenuKey('Z'), 0);
    EXPECT_EQ(TbxMenuKey(0), 0);
    EXPECT_FALSE(TbxSystemEdit(2));
    TbxClearMenuBar();
    TbxDisposeMenu(file);
    TbxDisposeMenu(edit);
}

TEST(Menus, AMenuListSavedWithGetMenuBarIsInstalledAgain) {
    TbxClearMenuBar();
    Handle a = AppendedMenu(1, {}), b = AppendedMenu(2, {}), sub = AppendedMenu(121, {});
    TbxInsertMenu(a, 0);
    TbxInsertMenu(b, 0);
    TbxInsertMenu(sub, kHierarchicalMenu);
    // The saved list is a handle of its own. It outlasts TbxClearMenuBar and has to be disposed by
    // the caller.
    Handle saved = TbxGetMenuBar();
    TbxClearMenuBar();
    EXPECT_EQ(TbxGetMenuHandle(2), 0u);
    TbxSetMenuBar(saved);
    EXPECT_EQ(TbxGetMenuHandle(2), b);
    EXPECT_EQ(TbxGetMenuHandle(121), sub);
    // A menu disposed since is left out; a handle that is no list changes nothing.
    TbxClearMenuBar();
    // The saved list still names b after this, so installing it again must notice that the menu is
    // gone and skip it.
    TbxDisposeMenu(b);
    TbxSetMenuBar(saved);
    EXPECT_EQ(TbxGetMenuHandle(1), a);
    EXPECT_EQ(TbxGetMenuHandle(2), 0u);
    // Seven zero bytes do not form a menu list. The list installed just before has to survive the
    // attempt.
    Handle junk = TbxNewHandleClear(7);
    TbxSetMenuBar(junk);
    EXPECT_EQ(TbxGetMenuHandle(1), a);
    TbxDisposeHandle(junk);
    TbxDisposeHandle(saved);
    TbxClearMenuBar();
    TbxDisposeMenu(a);
    TbxDisposeMenu(sub);
}

TEST(Menus, AStoredMenuHeaderIsConvertedToHostOrder) {
    // id 262, width 0, height 0, definition 0, spare 0, flags 0xFFFFFFFB, title "E".
    uint8_t data[] = {0x01, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFB, 1, 'E', 0};
    ASSERT_TRUE(ConvertStandardResource(1, MakeFourCharCode("MENU"), sizeof data, data));
    MenuInfo info;
    std::memcpy(&info, data, sizeof data);
    // The bytes 01 06 are the id with its high byte first: 1 * 256 + 6 = 262.
    EXPECT_EQ(info.menuID, 262);
    // Read unconverted on a little-endian host, the flags would come out as 0xFBFFFFFF.
    EXPECT_EQ(uint32_t(info.enableFlags), 0xFFFFFFFBu);
    // The header takes 14 bytes and the title's length byte one more, so the letter is at offset
    // 15. Text is not a number and must not be swapped.
    EXPECT_EQ(data[15], 'E');
    // A first argument of 0 converts the other way, from host order back to stored order, so the
    // id's bytes are 01 06 again.
    ConvertStandardResource(0, MakeFourCharCode("MENU"), sizeof data, data);
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(data[1], 0x06);
}

TEST(Menus, TheFontMenuListsTheScreenFamiliesInNameOrder) {
    Handle menu = TbxNewMenu(281, reinterpret_cast<const uint8_t*>("\4Font"));
    TbxAppendResMenu(menu, MakeFourCharCode("FONT"));
    // With fewer than two items the loop below would compare nothing and pass without having
    // tested the order.
    ASSERT_GE(TbxCountMItems(menu), 2);
    // The comparison is strict, so a family listed twice fails as well as one out of order.
    for (int16_t i = 2; i <= TbxCountMItems(menu); ++i) EXPECT_LT(ItemText(menu, int16_t(i - 1)), ItemText(menu, i));
    TbxDisposeMenu(menu);
}

} // namespace

namespace {

// Stores bytes as 'MENU' 500 of a fresh resource file and loads them.
Handle LoadStoredMenu(const std::vector<uint8_t>& bytes) {
    Handle data = TbxNewHandle(int32_t(bytes.size()));
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(TbxDeref(data), bytes.data(), bytes.size());
    TbxAddResource(data, MakeFourCharCode("MENU"), 500, reinterpret_cast<const uint8_t*>("\0"));
    Handle menu = TbxGetMenu(500);
    // The stored copy is taken out of the file and disposed, so that the next call can add number
    // 500 again. The menu returned must be a separate handle, because it is used after this one is
    // gone.
    Handle stored = TbxGet1Resource(MakeFourCharCode("MENU"), 500);
    TbxRmveResource(stored);
    TbxDisposeHandle(stored);
    return menu;
}

// Items go in after a given item (at the top for 0, at the end past the
// last) and come out by number; texts, attributes and enable flags of the
// other items move with them, and items past 31 stay enabled.
TEST(Menus, ItemsAreInsertedAndRemovedInPlace) {
    // The menu grows from A B C to A X B C, then T A X B C, then T A X B C E. B with its key K
    // ends as item 4 and the disabled C as item 5.
    Handle menu = TbxNewMenu(20, reinterpret_cast<const uint8_t*>("\4Edit"));
    for (const char* text : {"\1A", "\1B", "\1C"}) TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>(text));
    TbxSetItemCmd(menu, 2, 'K');
    TbxDisableItem(menu, 3);
    TbxInsMenuItem(menu, reinterpret_cast<const uint8_t*>("\1X"), 1);
    TbxInsMenuItem(menu, reinterpret_cast<const uint8_t*>("\1T"), 0);
    TbxInsMenuItem(menu, reinterpret_cast<const uint8_t*>("\1E"), 99);
    std::vector<std::string> texts;
    for (int16_t i = 1; i <= TbxCountMItems(menu); ++i) texts.push_back(ItemText(menu, i));
    EXPECT_EQ(texts, (std::vector<std::string>{"T", "A", "X", "B", "C", "E"}));
    int16_t key = 0;
    TbxGetItemCmd(menu, 4, &key);
    EXPECT_EQ(key, 'K');
    EXPECT_FALSE(TbxIsItemEnabled(menu, 5)) << "C stays disabled";
    EXPECT_TRUE(TbxIsItemEnabled(menu, 3));
    TbxDelMenuItem(menu, 1);
    // There is no item 9, and 0 is no item either, so both calls leave the five remaining items
    // alone.
    TbxDelMenuItem(menu, 9);
    TbxDelMenuItem(menu, 0);
    EXPECT_EQ(TbxCountMItems(menu), 5);
    EXPECT_EQ(ItemText(menu, 1), "A");
    EXPECT_FALSE(TbxIsItemEnabled(menu, 4)) << "C moved up, still disabled";
    EXPECT_TRUE(TbxIsItemEnabled(menu, 5));
    // This makes 45 items, more than the enable flags can hold. Removing the first one moves item
    // 32, which has no flag of its own, down to 31, where its flag must read as enabled.
    for (int i = 0; i < 40; ++i) TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>("\1z"));
    TbxDelMenuItem(menu, 1);
    EXPECT_TRUE(TbxIsItemEnabled(menu, 31)) << "the bit that comes in is set";
    TbxDisposeMenu(menu);
}

} // namespace

// A structure's menus are outside bytes: a damaged one is refused and leaves
// nothing behind; an accepted one reads, and grows, inside its own bytes.
TEST(Menus, DamagedStoredMenusAreRefusedOrReadInsideTheirBytes) {
    TempFolder folder;
    std::string path = folder / "menus.RSR";
    TbxCreateResFile(path.c_str());
    // Opening the file below changes which resource file is current, so the earlier one is kept
    // and put back at the end.
    int16_t saved = TbxCurResFile();
    int16_t ref = TbxOpenResFile(path.c_str());
    ASSERT_GT(ref, 0);
    // id 500, definition 0, every item enabled, title "File", items "Open" and "Quit".
    const std::vector<uint8_t> seed = {0x01, 0xF4, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4,
                                       'F',  'i',  'l', 'e', 4, 'O', 'p', 'e', 'n', 0, 'O', 0, 0,
                                       4,    'Q',  'u', 'i', 't', 0, 'Q', 0, 0, 0};
    // The undamaged seed must load first; otherwise refusals in the loop would prove nothing about
    // the damage.
    Handle good = LoadStoredMenu(seed);
    ASSERT_NE(good, Handle(0));
    EXPECT_EQ(TbxCountMItems(good), 2);
    TbxDisposeMenu(good);
    // A fixed seed makes the rounds the same on every run, so a round number in a failure message
    // is enough to find its bytes again.
    std::mt19937 rng(20261213);
    int accepted = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes = seed;
        // Every fourth round is cut to a length from 0 to 38, the seed's full size, so both an
        // empty resource and an uncut one can occur.
        if (round % 4 == 0) bytes.resize(rng() % (seed.size() + 1));
        for (int flips = 1 + int(rng() % 4); flips > 0 && !bytes.empty(); --flips)
            bytes[rng() % bytes.size()] = uint8_t(rng());
        // Counted before loading. Whether the menu is refused or accepted and later disposed, the
        // round must end with this same number of live handles.
        int32_t handles = TbxLiveHandleCount();
        Handle menu = LoadStoredMenu(bytes);
        if (!menu) {
            EXPECT_EQ(TbxLiveHandleCount(), handles) << "a refused menu owns nothing (round " << round << ")";
            continue;
        }
        ++accepted;
        int16_t count = TbxCountMItems(menu);
        uint8_t text[256];
        // The texts are not compared, since damage may have changed them. Reading them runs the
        // item walk over the damaged bytes.
        for (int16_t item = 1; item <= count; ++item) TbxGetMenuItemText(menu, item, text);
        // Appending has to find the true end of the list even when the stored one was damaged. The
        // new item must be number count + 1 and read back whole.
        TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>("\4More"));
        EXPECT_EQ(TbxCountMItems(menu), count + 1) << "round " << round;
        TbxGetMenuItemText(menu, int16_t(count + 1), text);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "More") << "round " << round;
        TbxDisposeMenu(menu);
        EXPECT_EQ(TbxLiveHandleCount(), handles) << "round " << round;
    }
    // If no damaged menu were accepted, the reading and appending checks above would never have
    // run.
    EXPECT_GT(accepted, 0);
    TbxCloseResFile(ref);
    TbxUseResFile(saved);
}
