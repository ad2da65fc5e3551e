/*
 * Builds a submenu of commands for each category and checks how a menu choice maps back to a
 * command number. The fixture installs a small category list and command table and a file of
 * names, and InitCommandMenus then hands it each submenu through AdoptMenu. The tests read the
 * items, ids and marks of those menus and ask CommandOfMenuItem for the command at a place. The
 * text tables and the menu bar are shared state, so they are filled before each test and emptied
 * after it.
 */
#include "engine/services/TextTables.h"
#include "engine/services/text/CommandMenus.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "TextFixture.h"

namespace {

// Words most significant byte first, as the tables are stored.
Handle StoredWords(const std::vector<int16_t>& words) {
    Handle h = TbxNewHandle(int32_t(2 * words.size()));
    for (size_t i = 0; i < words.size(); ++i) {
        // Writing the two bytes separately fixes the stored order whatever the byte order of the
        // machine: 0x0102 is stored as 01 02.
        TbxDeref(h)[2 * i] = uint8_t(uint16_t(words[i]) >> 8);
        TbxDeref(h)[2 * i + 1] = uint8_t(words[i]);
    }
    return h;
}

// A file of its own, in front of the engine's, holds a few command names
// ('STR#' 8: command n is item n) and category names ('STR#' 4); the shipped
// vocabulary is tested with the engine's file. Two categories: the first
// (named by 'STR#' 4 item 2) lists the commands of row 2, the second (item
// 1) those of row 1.
class CommandMenus : public EngineText, public MenuOwner {
protected:
    ScratchStringLists* names = nullptr;
    Handle categories = 0, commands = 0;
    std::vector<Handle> adopted;
    void AdoptMenu(Handle menu) override { adopted.push_back(menu); }

    void SetUp() override {
        EngineText::SetUp();
        names = new ScratchStringLists;
        ASSERT_TRUE(names->IsOpen());
        names->Add(8, {"Command1", "Command2", "Command3"});
        names->Add(4, {"Arithmetic", "Boolean"});
        // After one leading word each row takes 51 words: a count, then its command numbers. Row 1
        // starts at word 1 (one command, 2) and row 2 at word 52 (two commands, 3 and 1).
        std::vector<int16_t> table(1 + 2 * 51, 0);
        table[1] = 1;
        table[2] = 2;
        table[1 + 51] = 2;
        table[2 + 51] = 3;
        table[3 + 51] = 1;
        // The count of categories comes first, then one number for each, which picks both its name
        // and its row.
        categories = StoredWords({2, 2, 1});
        commands = StoredWords(table);
        GetTextTables().categoryList = categories;
        GetTextTables().commandTable = commands;
        TbxClearMenuBar();
    }
    void TearDown() override {
        // Adopted submenus belong to the fixture, while a test disposes of the top menu it was
        // given.
        for (Handle menu : adopted) TbxDisposeMenu(menu);
        TbxClearMenuBar();
        // The tables let go of the handles before these are disposed, so no stale handle stays
        // behind in shared state.
        GetTextTables().categoryList = 0;
        GetTextTables().commandTable = 0;
        TbxDisposeHandle(categories);
        TbxDisposeHandle(commands);
        delete names;
        EngineText::TearDown();
    }
    static std::string Items(Handle menu) {
        std::string out;
        uint8_t text[256];
        for (int16_t i = 1; i <= TbxCountMItems(menu); ++i) {
            TbxGetMenuItemText(menu, i, text);
            out += (i > 1 ? "," : "") + Str(text);
        }
        return out;
    }
};

TEST_F(CommandMenus, OneSubmenuPerCategoryUnderTheTopMenu) {
    Handle top = InitCommandMenus(200, this);
    ASSERT_NE(top, 0u);
    ASSERT_EQ(adopted.size(), 2u);
    EXPECT_EQ(TbxGetMenuHandle(10), adopted[0]) << "inserted among the submenus";
    EXPECT_EQ(TbxGetMenuHandle(11), adopted[1]);
    EXPECT_EQ(Items(adopted[0]), "Command3,Command1") << "row 2";
    EXPECT_EQ(Items(adopted[1]), "Command2") << "row 1";
    // All 32 bits set means that the menu and its items are enabled.
    EXPECT_EQ(int32_t(TbxDerefAs<MenuInfo>(adopted[0])->enableFlags), -1);
    EXPECT_EQ(int(TbxDerefAs<MenuInfo>(adopted[0])->menuData[0]), 0) << "no title";
    EXPECT_LT(TbxGetHandleSize(adopted[0]), kCommandMenuCapacity) << "sized down to its items";

    EXPECT_EQ(int16_t(TbxDerefAs<MenuInfo>(top)->menuID), 200);
    EXPECT_EQ(Items(top), "Boolean,Arithmetic") << "'STR#' 4 items 2 and 1";
    // In a hierarchical menu the item's mark holds the id of its submenu, so items 1 and 2 carry
    // 10 and 11.
    for (int16_t k = 1; k <= 2; ++k) {
        int16_t key = 0, mark = 0;
        TbxGetItemCmd(top, k, &key);
        TbxGetItemMark(top, k, &mark);
        EXPECT_EQ(key, kSubmenuKey);
        EXPECT_EQ(mark, k + 9);
    }
    EXPECT_EQ(TbxGetMenuHandle(200), 0u) << "the top menu is the caller's to insert";
    // Each item of a submenu chooses the command at its place.
    EXPECT_EQ(CommandOfMenuItem(true, (10 << 16) | 1), 3);
    // A choice has the menu id in its high word and the item in its low word. Menu 10 is the first
    // category, which lists row 2, whose second command is 1.
    EXPECT_EQ(CommandOfMenuItem(true, (10 << 16) | 2), 1);
    EXPECT_EQ(CommandOfMenuItem(true, (11 << 16) | 1), 2);
    TbxDisposeMenu(top);
}

TEST_F(CommandMenus, AMenuThatCannotBeSizedGivesNone) {
    // The limit is one byte short of the full capacity, so a request for that capacity fails while
    // smaller ones still succeed.
    TbxFailAllocationsAbove(kCommandMenuCapacity - 1);
    EXPECT_EQ(InitCommandMenus(200, this), 0u);
    TbxClearAllocationFailures();
    EXPECT_TRUE(adopted.empty());
    EXPECT_EQ(TbxGetMenuHandle(10), 0u) << "the unsized menu is gone";
}

TEST_F(CommandMenus, CommandsOfMenuItems) {
    EXPECT_EQ(CommandOfMenuItem(true, (11 << 16) | 2), 0) << "beyond the row's count";
    EXPECT_EQ(CommandOfMenuItem(false, (10 << 16) | 1), 0);
    EXPECT_EQ(CommandOfMenuItem(true, (12 << 16) | 1), 0) << "no such category";
    // Submenu ids start at 10, so 9 falls before the first category just as 12 falls after the
    // last of the two.
    EXPECT_EQ(CommandOfMenuItem(true, (9 << 16) | 1), 0);
    EXPECT_EQ(CommandOfMenuItem(true, (10 << 16) | 0), 0);
}

} // namespace
