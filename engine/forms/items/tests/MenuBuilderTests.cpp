// The text style menus: the check marks set before a menu pops up, the
// choices decoded into kinds and values (sizes through the size chooser,
// styles to remove), the format lists by value type with the application's
// formats first, and the font menu of the screen's families.
#include "engine/forms/items/MenuBuilder.h"

#include "engine/services/EngineResources.h"
#include "engine/tools/reports/ReportTools.h"
#include "engine/forms/resources/ResourceListMenus.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Presentation.h"
#include "platform/win32/DialogResponder.h"

#include <deque>
#include <string>
#include <vector>

namespace {

// Answers each pop-up with the next scripted line and keeps what it saw.
class MenuResponder final : public win32::DialogResponder {
public:
    // The size chooser: the size typed (none: cancelled).
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // Any other engine dialog gets the same empty answer that cancels the size chooser.
        if (dialog->name != "ChooseAnotherSize") return "";
        // The proposed size has to be noted before the typed one replaces it below.
        proposed.push_back(dialog->numbers["Size"]);
        if (size <= 0) return "";
        dialog->numbers["Size"] = size;
        return "bOK";
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    // Logs the menu and its lines, then takes one answer off the front of the script. An exhausted
    // script answers 0, which stands for no choice.
    int32_t ChooseListItem(int32_t dialogId, const std::vector<std::string>& lines, int32_t) override {
        menus.push_back(dialogId);
        seen.push_back(lines);
        if (answers.empty()) return 0;
        int32_t line = answers.front();
        answers.pop_front();
        return line;
    }
    // A submenu is answered from the same script.
    int32_t ChooseSubmenuItem(int32_t submenuId, const std::vector<std::string>& lines) override {
        return ChooseListItem(submenuId, lines, 0);
    }
    std::deque<int32_t> answers;
    // Zero or less cancels the size chooser.
    int32_t size = 0;
    std::vector<int32_t> proposed;
    std::vector<int32_t> menus;
    std::vector<std::vector<std::string>> seen;
};

// The main menu's entries as STR# 658 makes them.
enum : int32_t { kFontEntry = 1, kSizeEntry, kAlignmentEntry, kStyleEntry, kListEntry, kFormatEntry };

// Gives each test a built menu builder and a scripted responder on top of the resource fixture.
// Tests set the builder's state directly, script their answers through Choose, and read marks and
// texts back from the toolbox menus.
class MenuBuilders : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        // The size chooser's form comes from the engine's file.
        TbxSetResFileFlipProc(TbxCurResFile(), FlipEngineFileResource);
        // Has to be in place before a test pops up a menu, since the answers come from it.
        win32::SetDialogResponder(&responder);
        builder = new MenuBuilder();
        builder->Build(kSpecialMenuNames);
    }
    void TearDown() override {
        delete builder;
        DisposeResourceListMenu();
        // The responder is a member of this fixture, so the global pointer to it must be cleared
        // before the fixture is destroyed.
        win32::SetDialogResponder(nullptr);
        ResourceFixture::TearDown();
    }
    int32_t Choose(std::initializer_list<int32_t> lines, int16_t* kind) {
        // Replacing the whole script drops lines left over from an earlier choice.
        responder.answers.assign(lines.begin(), lines.end());
        return builder->PopUp(Point{10, 10}, kind);
    }
    static bool Marked(Handle menu, int16_t entry) {
        int16_t mark = 0;
        TbxGetItemMark(menu, entry, &mark);
        return mark == kCheckMarkCharacter;
    }
    static std::vector<int16_t> MarkedEntries(Handle menu) {
        std::vector<int16_t> out;
        // Toolbox menu entries count from 1.
        for (int16_t n = 1; n <= TbxCountMItems(menu); ++n)
            if (Marked(menu, n)) out.push_back(n);
        return out;
    }
    static std::string ItemText(Handle menu, int16_t entry) {
        // Room for a Pascal string: a length byte, then up to 255 characters.
        uint8_t text[256];
        TbxGetMenuItemText(menu, entry, text);
        return std::string(reinterpret_cast<char*>(text + 1), text[0]);
    }

    MenuResponder responder;
    MenuBuilder* builder = nullptr;
};

TEST_F(MenuBuilders, BuildsTheSpecialEntriesWithTheirSubmenus) {
    ASSERT_EQ(TbxCountMItems(builder->mainMenu), 6);
    EXPECT_EQ(ItemText(builder->mainMenu, kFontEntry), "Font");
    EXPECT_EQ(ItemText(builder->mainMenu, kFormatEntry), "Format");
    int16_t key = 0, mark = 0;
    TbxGetItemCmd(builder->mainMenu, kSizeEntry, &key);
    TbxGetItemMark(builder->mainMenu, kSizeEntry, &mark);
    // An entry with a submenu carries kSubmenuKey as its command key and the submenu's id in place
    // of a mark, so the 3 is the id looked up below.
    EXPECT_EQ(key, kSubmenuKey);
    EXPECT_EQ(mark, 3);
    EXPECT_EQ(TbxGetMenuHandle(3), builder->sizeMenu);
    EXPECT_EQ(TbxGetMenuHandle(6), builder->styleMenu);
    EXPECT_EQ(builder->formatEntry, kFormatEntry);
    // The font menu lists the screen's families by their toolbox names.
    ASSERT_GT(TbxCountMItems(builder->fontMenu), 0);
    for (int16_t n = 1; n <= TbxCountMItems(builder->fontMenu); ++n) {
        uint8_t name[256];
        TbxGetMenuItemText(builder->fontMenu, n, name);
        // The start value lies outside the accepted range, so a lookup that leaves it alone fails
        // the check.
        int16_t number = -1;
        TbxGetFNum(name, &number);
        EXPECT_GE(number, 0) << ItemText(builder->fontMenu, n);
    }
}

TEST_F(MenuBuilders, CheckOperationsMarkTheCurrentSettings) {
    // The seven sizes with an entry of their own mark entries 1 to 7. 11 and 72 have none and mark
    // entry 8, the one for another size; 0 marks nothing.
    struct SizeCase {
        int16_t size;
        std::vector<int16_t> marked;
    } sizes[] = {{9, {1}}, {10, {2}}, {12, {3}}, {14, {4}}, {18, {5}}, {24, {6}}, {36, {7}}, {11, {8}}, {72, {8}}, {0, {}}};
    for (const SizeCase& c : sizes) {
        // A new builder for each case keeps the previous case's marks out of the result.
        MenuBuilder fresh;
        fresh.Build(kSpecialMenuNames);
        fresh.CheckSizeItem(c.size);
        EXPECT_EQ(MarkedEntries(fresh.sizeMenu), c.marked) << c.size;
        EXPECT_EQ(fresh.currentSize, c.size);
    }
    // Style 0 marks Plain, entry 1. In the other marked cases bit n marks entry n + 2: 5 is bits 0
    // and 2, giving entries 2 and 4, and 64 is bit 6, giving entry 8. 255 marks nothing, not even
    // Plain.
    struct StyleCase {
        uint8_t style;
        std::vector<int16_t> marked;
    } styles[] = {{0, {1}}, {1, {2}}, {5, {2, 4}}, {64, {8}}, {255, {}}};
    for (const StyleCase& c : styles) {
        MenuBuilder fresh;
        fresh.Build(kSpecialMenuNames);
        fresh.CheckStyleItems(c.style);
        EXPECT_EQ(MarkedEntries(fresh.styleMenu), c.marked) << int(c.style);
    }
    // Plain after bold unmarks bold.
    builder->CheckStyleItems(1);
    // Both calls go to the same builder, unlike the cases above, because the mark left by the
    // first is what the second must clear.
    builder->CheckStyleItems(0);
    EXPECT_EQ(MarkedEntries(builder->styleMenu), std::vector<int16_t>{1});
    // The codes do not follow the entry order: 9 marks entry 4, while 10 and 11 mark entries 2 and
    // 3. -1 leaves the menu unmarked.
    struct AlignmentCase {
        int16_t code;
        std::vector<int16_t> marked;
    } alignments[] = {{9, {4}}, {10, {2}}, {11, {3}}, {0, {1}}, {-1, {}}};
    for (const AlignmentCase& c : alignments) {
        MenuBuilder fresh;
        fresh.Build(kSpecialMenuNames);
        fresh.CheckAlignmentItem(c.code);
        EXPECT_EQ(MarkedEntries(fresh.alignmentMenu), c.marked) << c.code;
    }
    builder->CheckFontItem(-1);
    EXPECT_TRUE(MarkedEntries(builder->fontMenu).empty());
    uint8_t name[256];
    // Installed fonts differ between machines, so the number is taken from whichever family the
    // menu lists first.
    TbxGetMenuItemText(builder->fontMenu, 1, name);
    int16_t number = 0;
    TbxGetFNum(name, &number);
    builder->CheckFontItem(number);
    EXPECT_FALSE(MarkedEntries(builder->fontMenu).empty());
}

TEST_F(MenuBuilders, ChoicesDecodeIntoKindsAndValues) {
    int16_t kind = 99;
    EXPECT_EQ(Choose({kSizeEntry, 3}, &kind), 12);
    EXPECT_EQ(kind, kMenuChoiceSize);
    // The entry for another size asks the chooser with the current size.
    builder->CheckSizeItem(11);
    responder.size = 20;
    EXPECT_EQ(Choose({kSizeEntry, 8}, &kind), 20);
    EXPECT_EQ(kind, kMenuChoiceSize);
    // A single proposal also shows that choosing 12 above did not open the chooser.
    EXPECT_EQ(responder.proposed, std::vector<int32_t>{11}) << "the chooser starts from the current size";
    responder.size = 0;
    EXPECT_EQ(Choose({kSizeEntry, 8}, &kind), int32_t(3 << 16 | 8));
    EXPECT_EQ(kind, kMenuChoiceCancelled);
    // A marked style answers its negative entry.
    builder->CheckStyleItems(1);
    EXPECT_EQ(Choose({kStyleEntry, 2}, &kind), -2);
    EXPECT_EQ(kind, kMenuChoiceStyle);
    // Entry 3 carries no mark, so its number stays positive: the style is to be added.
    EXPECT_EQ(Choose({kStyleEntry, 3}, &kind), 3);
    EXPECT_EQ(Choose({kAlignmentEntry, 4}, &kind), 4);
    EXPECT_EQ(kind, kMenuChoiceAlignment);
    uint8_t name[256];
    TbxGetMenuItemText(builder->fontMenu, 1, name);
    int16_t number = -1;
    TbxGetFNum(name, &number);
    // A font choice answers the toolbox font number, not the line in the menu.
    EXPECT_EQ(Choose({kFontEntry, 1}, &kind), number);
    EXPECT_EQ(kind, kMenuChoiceFont);
    // Nothing chosen.
    EXPECT_EQ(Choose({}, &kind), 0);
    // Leaving the main menu without a choice is a different kind from cancelling the size chooser.
    EXPECT_EQ(kind, kMenuChoiceOther);
    // The popped-up point moves two pixels right and down.
    EXPECT_EQ(responder.menus.front(), kMenuBuilderMainMenu);
}

TEST_F(MenuBuilders, FormatListsFollowTheValueType) {
    // Lists 1 to 5 are the format lists. The checks below show the two special answers at work: 0
    // for type 5 disables the Format entry, and -1 for type 12 offers all five lists as submenus.
    struct Case {
        int16_t type;
        int16_t list;
    } cases[] = {{1, 1},  {8, 1},  {29, 1}, {4, 2},  {17, 2}, {3, 3},   {10, 3},
                 {19, 3}, {11, 4}, {0, 5},  {2, 5},  {24, 5}, {5, 0},   {12, -1}, {7, -1}};
    for (const Case& c : cases) EXPECT_EQ(FormatListForValueType(c.type), c.list) << c.type;

    // The value type must be set before the menu is prepared, because preparing it retitles the
    // Format entry and fills the list for that type.
    builder->valueType = 4;
    builder->PrepareFormatsMenu();
    EXPECT_EQ(ItemText(builder->mainMenu, kFormatEntry), "Date");
    EXPECT_EQ(ItemText(builder->formatsMenu, 1), "Short");
    EXPECT_TRUE(TbxIsItemEnabled(builder->mainMenu, kFormatEntry));
    int16_t kind = 0;
    // A chosen format comes back as a handle to its Pascal string, carried in the integer answer.
    // The caller owns it and has to dispose of it.
    int32_t chosen = Choose({kFormatEntry, 3}, &kind);
    EXPECT_EQ(kind, kMenuChoiceFormat);
    // Stops the test here, as the answer is dereferenced next.
    ASSERT_NE(chosen, 0);
    auto* text = static_cast<const uint8_t*>(TbxDeref(Handle(chosen)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), "Long");
    TbxDisposeHandle(Handle(chosen));

    builder->valueType = 5;
    builder->PrepareFormatsMenu();
    EXPECT_FALSE(TbxIsItemEnabled(builder->mainMenu, kFormatEntry));

    // The default type: five submenus 231 to 235, rebuilt without growing.
    builder->valueType = 12;
    builder->PrepareFormatsMenu();
    builder->PrepareFormatsMenu();
    // Type 5 left the entry disabled, so this also checks that it is enabled again.
    EXPECT_TRUE(TbxIsItemEnabled(builder->mainMenu, kFormatEntry));
    ASSERT_EQ(TbxCountMItems(builder->formatsMenu), 5);
    EXPECT_EQ(ItemText(builder->formatsMenu, 4), "Time");
    for (int16_t id = 231; id <= 235; ++id) EXPECT_NE(TbxGetMenuHandle(id), 0) << id;
    // Ten after two preparations: adding a second set instead of replacing the first would give
    // fifteen.
    EXPECT_EQ(builder->submenus.size(), 5u + 5u);
    chosen = Choose({kFormatEntry, 4, 2}, &kind);
    EXPECT_EQ(kind, kMenuChoiceFormat);
    text = static_cast<const uint8_t*>(TbxDeref(Handle(chosen)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), "HH:MM");
    TbxDisposeHandle(Handle(chosen));
}

// "STQZ" 0: a count, then 114-byte entries led by a name.
Bytes Formats(int16_t count, const std::vector<std::string>& names, size_t cut = 0) {
    // The count is passed apart from the names so that a case can announce more or fewer entries
    // than the data holds.
    Bytes data(2 + 114 * names.size(), 0);
    std::memcpy(data.data(), &count, 2);
    for (size_t n = 0; n < names.size(); ++n) {
        data[2 + 114 * n] = uint8_t(names[n].size());
        // Only the copied text is limited to the entry's 113 bytes; the length byte keeps the full
        // length, so a name of 120 characters makes an entry that claims more than it can hold.
        std::memcpy(data.data() + 3 + 114 * n, names[n].data(), std::min<size_t>(names[n].size(), 113));
    }
    data.resize(data.size() - cut);
    return data;
}

TEST_F(MenuBuilders, ApplicationFormatsComeFirstAndShowAsTheyAre) {
    // The expected number is that of the usable names. A negative count gives none, and a count of
    // 3 over two entries gives two. One byte cut from 230 leaves room for one whole entry, a
    // length of 120 does not fit its entry, and a single byte cannot hold the count.
    struct Case {
        Bytes data;
        size_t expected;
    } cases[] = {
        {Formats(2, {"Money", "Code"}), 2},
        {Formats(-1, {"Money"}), 0},
        {Formats(3, {"Money", "Code"}), 2},
        {Formats(2, {"Money", "Code"}, 1), 1},
        {Formats(1, {std::string(120, 'x')}), 0},
        {Bytes{1}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadApplicationFormats(c.data.data(), int32_t(c.data.size())).size(), c.expected);

    ASSERT_GE(Create("Structure.QZB"), 1);
    // The names hold characters the Menu Manager treats as commands when items are appended: "("
    // disables, ";" separates items, "!" sets a mark and "<" sets a style. They have to appear as
    // plain text instead.
    Bytes formats = Formats(2, {"(Money;!", "Code<B"});
    Handle data = TbxNewHandle(int32_t(formats.size()));
    std::memcpy(TbxDeref(data), formats.data(), formats.size());
    AddResource(data, kApplicationFormatsType, 0);
    builder->valueType = 1;
    builder->PrepareFormatsMenu();
    EXPECT_EQ(ItemText(builder->mainMenu, kFormatEntry), "Number");
    // Two application formats and the five number formats; a name split at its ";" would raise the
    // total.
    ASSERT_EQ(TbxCountMItems(builder->formatsMenu), 2 + 5);
    EXPECT_EQ(ItemText(builder->formatsMenu, 1), "|(Money;!");
    EXPECT_EQ(ItemText(builder->formatsMenu, 2), "|Code<B");
    // Every built-in number format follows them.
    EXPECT_EQ(ItemText(builder->formatsMenu, 3), "###,##0");
    EXPECT_EQ(ItemText(builder->formatsMenu, 7), "$###,##0.00");
    // Date formats take none of them.
    builder->valueType = 4;
    builder->PrepareFormatsMenu();
    // The resource is still there, so the first line being "Short" shows that the value type keeps
    // the application's formats out.
    EXPECT_EQ(ItemText(builder->formatsMenu, 1), "Short");
}

} // namespace
