// Resource menus, their items, panels, pop-up tracking and the menu bar on
// the main window with its hook: read from 'XMNU'/'XMBR' resources of a
// test file, checked on the Win32 menu model, the frame's messages and the
// menu window's pixels.
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/FontMenu.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/MenuBar.h"
#include "framework/graphics/MenuItems.h"
#include "framework/graphics/MenuRegistry.h"
#include "framework/graphics/PanelMenus.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/graphics/PortVariants.h"
#include "framework/graphics/ResourceMenu.h"
#include "framework/views/Pane.h"
#include "framework/views/KeyResources.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/tests/MenuResourceFuzz.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Input.h"
#include "platform/win32/Menus.h"
#include "platform/win32/Printing.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// One item of a menu resource in readable form; MenuResource turns it into a 48-byte record. The
// defaults describe a plain item without a command, so a separator can be written as just {"",
// "LINE"}.
struct ItemSpec {
    std::string text;
    // Four characters, as Kind reads exactly that many. "TEXT", "LINE", "NAME", "HIER", "HCOL",
    // "HPAT" and "FNTT" become items, while "WHAT" stands for a kind the reader does not know.
    const char* kind;
    int32_t command = 0;
    // A resource id whose meaning depends on the kind: for "TEXT" the item's icon, for "HIER" the
    // menu it opens. 0 is used where there is neither.
    int16_t first = 0;
    bool checkable = false;
    // Comes back as the second half of the pair in CommandPane::messages when the item is chosen,
    // which lets a test tell which item sent a command.
    int16_t tag = 0;
};

// Appends the value's bytes in host order and without padding, so the width of T sets the offset
// of everything after it. Callers name T explicitly because a plain literal would be deduced as a
// four-byte int.
template <typename T>
void Put(std::vector<uint8_t>& data, T value) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    data.insert(data.end(), b, b + sizeof(T));
}

// Writes a fixed 32-byte text field: a length byte, the characters, then zeros. "Edit" becomes 4,
// 'E', 'd', 'i', 't' and 27 zeros. The text may have at most 31 bytes, since the length byte takes
// the first place.
void PutText(std::vector<uint8_t>& data, const std::string& text) {
    uint8_t field[32] = {};
    field[0] = uint8_t(text.size());
    std::memcpy(field + 1, text.data(), text.size());
    data.insert(data.end(), field, field + 32);
}

// Packs four characters with the first in the highest byte, so "TEXT" gives 0x54455854. The casts
// to uint8_t keep a character above 0x7F from being sign-extended over its neighbours.
uint32_t Kind(const char* kind) {
    return uint32_t(uint8_t(kind[0])) << 24 | uint32_t(uint8_t(kind[1])) << 16 | uint32_t(uint8_t(kind[2])) << 8 |
           uint32_t(uint8_t(kind[3]));
}

// An 'XMNU' in host order, as the resource manager hands it out.
std::vector<uint8_t> MenuResource(const std::string& title, int32_t command, const std::vector<ItemSpec>& items,
                                  int16_t count = -1) {
    std::vector<uint8_t> data;
    PutText(data, title);
    Put<int32_t>(data, command);
    // The count lies at offset 36, after the 32-byte title and the 4-byte command. A caller may
    // pass a count that disagrees with the items to test the reader's limits; -1 means the true
    // number.
    Put<int16_t>(data, count >= 0 ? count : int16_t(items.size()));
    for (const ItemSpec& item : items) {
        // Each record takes 32 + 2 + 2 + 4 + 4 + 1 + 1 + 2 = 48 bytes and the first starts at 38.
        // The damage tests compute how many items can fit from these two numbers, so a change here
        // must be made there too.
        PutText(data, item.text);
        Put<int16_t>(data, item.first);
        Put<int16_t>(data, 0);
        Put<int32_t>(data, item.command);
        Put<uint32_t>(data, Kind(item.kind));
        // The top bit of this byte marks an item that can show a check.
        data.push_back(item.checkable ? 0x80 : 0);
        data.push_back(0);
        Put<int16_t>(data, item.tag);
    }
    return data;
}

// A view that owns commands by id and records the messages sent to it.
class CommandPane : public Pane {
public:
    // The pane owns what Add created. Menus that look up these commands must be gone by now, which
    // holds because the tests' menus are locals or deleted in the test body, while the pane is a
    // fixture member.
    ~CommandPane() override {
        for (auto& [id, command] : commands) delete command;
    }
    // Creates a command and returns it so a test can set its value or state in the same statement.
    // Use each id once per pane, because the map entry is the pointer the destructor deletes.
    Command* Add(int32_t id, const char* title = "") {
        UnicodeString255 text;
        text.SetFromAnsiText(title);
        Command* command = new Command(id, &text, false);
        commands[id] = command;
        return command;
    }
    // Menus resolve item commands through this override. An id that was never added, such as 0 for
    // an item without a command, yields null.
    Command* FindCommand(int32_t id) override {
        auto at = commands.find(id);
        return at == commands.end() ? nullptr : at->second;
    }
    bool HandleMessage(Pane*, int32_t code, intptr_t argument) override {
        // Pairs the command id with the argument, which for a menu item is its tag; {40, 6} means
        // command 40 sent by the item tagged 6.
        messages.emplace_back(code, int32_t(argument));
        return true;
    }
    std::map<int32_t, Command*> commands;
    std::vector<std::pair<int32_t, int32_t>> messages;
};

// The frame's procedure: records what the hook passes on.
std::vector<uint32_t>& FrameMessages() {
    // Shared by all tests in the process because a window procedure has no fixture to write to.
    // SetUp clears it, so each test starts from an empty list.
    static std::vector<uint32_t> messages;
    return messages;
}

intptr_t FrameProcedure(win32::HWND, uint32_t message, uintptr_t, intptr_t) {
    FrameMessages().push_back(message);
    // An arbitrary answer that differs from the 0 the menu hook gives for a message it handles, so
    // the result of a dispatch shows which of the two procedures answered.
    return 77;
}

// Picks a line of every pop-up menu, or none.
class PickingResponder : public win32::DialogResponder {
public:
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    int32_t ChooseListItem(int32_t dialogId, const std::vector<std::string>& lines, int32_t) override {
        // Recording comes before picking: seen.size() is then at least 1 and serves as the running
        // number of this list.
        seen.push_back(lines);
        dialogs.push_back(dialogId);
        // The first list gets the first pick, the second the second, and the last pick repeats
        // once they run out. With picks {2, 1} the answers are 2, 1, 1 and so on. No picks at all
        // means 0, nothing chosen. Clearing seen starts the numbering again.
        return picks.empty() ? 0 : picks[std::min(seen.size(), picks.size()) - 1];
    }
    std::vector<int32_t> picks;
    std::vector<std::vector<std::string>> seen;
    std::vector<int32_t> dialogs;
};

// Gives each test a fresh resource file, a hidden frame known to the toolbox, a pane that owns
// commands, a scripted responder and a 200 by 200 white surface to draw on. The menu window hook
// is not installed here; MenuBars adds that.
class ResourceMenus : public ::testing::Test {
protected:
    void SetUp() override {
        TbxResetResources();
        win32::ResetInput();
        // Fixed metrics keep row heights and the check column the same on any machine, since the
        // measuring tests compare exact numbers.
        win32::SetSystemMetric(win32::SM_CYMENU, 19);
        win32::SetSystemMetric(win32::SM_CXMENUCHECK, 13);
        InitGraphics();
        InitMenuCommandRegistry();
        file = new ToolboxResourceFile((folder / "Menus.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
        win32::WNDCLASSA frameClass{};
        frameClass.procedure = &FrameProcedure;
        frameClass.className = "QZMenuTestFrame";
        win32::RegisterClassA(&frameClass);
        frame = win32::CreateWindowExA(0, "QZMenuTestFrame", "Frame", 0, 0, 0, 640, 480, nullptr, nullptr);
        PortInitRecord record{};
        record.size = sizeof record;
        // The frame has to exist before the port resources are opened, because the record hands
        // its window over to the toolbox.
        record.frameWindow = frame;
        TbxOpenPortResources(&record);
        // Drops anything the frame received while it was being created, so the tests can compare
        // the list exactly.
        FrameMessages().clear();
        win32::SetDialogResponder(&responder);
        dc = win32::CreateSurfaceDC(&surface);
        surface.width = surface.height = 200;
        // White everywhere, so any dark pixel found later was put there by drawing.
        surface.pixels.assign(200 * 200, 0xFFFFFF);
        port = new DevicePort(dc);
    }
    void TearDown() override {
        // The port draws through dc, so it goes first. The responder is a fixture member and is
        // withdrawn before it is destroyed, and the frame is unhooked while its window still
        // exists.
        delete port;
        win32::DeleteDC(dc);
        win32::SetDialogResponder(nullptr);
        UnhookMainWindow();
        delete file;
        ShutdownMenus();
        ShutdownGraphics();
        // From here on the process-wide state is put back, so the next test's SetUp does not meet
        // menus, windows, resources or input left by this one.
        ResetGraphicsGlobals();
        win32::ResetMenus();
        win32::ResetCommonDialogs();
        win32::ResetFrameWindows();
        TbxResetStartup();
        TbxResetDevices();
        TbxResetResources();
        win32::ResetInput();
        EventQueueReset();
    }
    void Add(uint32_t type, int16_t id, const std::vector<uint8_t>& data) {
        // Removing first lets a test write the same id again and again, as the damage loops do
        // with 130 and 9000.
        file->RemoveResourceById(type, id);
        ASSERT_EQ(file->AddResource(type, id, nullptr, data.data(), int32_t(data.size())), id);
    }
    // A small 'cicn' header: only the bounds are read.
    void AddIcon(int16_t id, int16_t width, int16_t height) {
        std::vector<uint8_t> data(50, 0);
        int16_t bounds[4] = {0, 0, height, width};
        // Bounds are stored as top, left, bottom, right, hence height before width, and start 6
        // bytes into the header.
        std::memcpy(data.data() + 6, bounds, sizeof bounds);
        Add(0x6369636E, id, data);
    }

    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
    CommandPane owner;
    PickingResponder responder;
    win32::HWND frame = nullptr;
    Surface surface;
    win32::HDC dc = nullptr;
    GraphicsPort* port = nullptr;
};

// Builds one menu holding each basic kind of item, compares the resulting Win32 items, then
// changes the commands and rebuilds to see the states follow.
TEST_F(ResourceMenus, ItemsBecomeStringOwnerDrawnAndSeparatorItemsWithTheirChecks) {
    owner.Add(1, "Edit");
    owner.Add(10)->SetLongValue(nullptr, 2, false);
    owner.Add(11);
    owner.Add(12)->SetLongValue(nullptr, 1, false);
    owner.Add(13)->SetEnabled(false, false);
    AddIcon(500, 16, 20);
    Add(kMenuResourceType, 128,
        MenuResource("Edit", 1,
                     {{"Mixed", "TEXT", 10, 0, true}, {"Icon", "TEXT", 11, 500}, {"", "LINE"},
                      {"Checked", "TEXT", 12, 0, true}, {"Off", "TEXT", 13}, {"Other", "WHAT", 12}}));
    ResourceMenu menu(&owner, file, 128, port);
    // Six records but five items: the one of kind "WHAT" is left out, and positions count only the
    // items kept.
    ASSERT_EQ(menu.GetItemCount(), 5);
    menu.Build(port, true, false);
    std::vector<win32::MenuItemModel> items = win32::MenuItems(menu.GetMenuHandle());
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].type, win32::MFT_STRING);
    EXPECT_EQ(items[0].text, "Mixed");
    EXPECT_EQ(items[0].state, win32::MFS_CHECKED);
    // Value 2 sets the checked state as value 1 does; the special bitmap is what tells mixed from
    // checked. Item 4 with value 1 has no bitmap and so gets the system's check mark.
    EXPECT_EQ(items[0].checkedBitmap, GetMixedStateBitmap());
    EXPECT_EQ(items[1].type, win32::MFT_OWNERDRAW);
    // An item with an icon is owner-drawn and carries its MenuItem as item data. Its text is
    // therefore not in the Win32 item, as the empty string below shows.
    EXPECT_EQ(items[1].data, reinterpret_cast<uintptr_t>(menu.GetItem(2)));
    EXPECT_EQ(items[1].text, "");
    EXPECT_EQ(menu.GetItem(2)->height, 22); // the icon's height + 2 beats the row
    EXPECT_EQ(items[2].type, win32::MFT_SEPARATOR);
    EXPECT_EQ(items[3].state, win32::MFS_CHECKED);
    EXPECT_EQ(items[3].checkedBitmap, nullptr);
    EXPECT_EQ(items[4].state, win32::MFS_DISABLED);
    // Every item's id leads back to the menu and its position.
    for (size_t i = 0; i < items.size(); ++i) {
        MenuCommandId* entry = LookUpMenuCommand(int32_t(items[i].id));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->menu, &menu);
        // Win32 indexes from 0 while menu positions count from 1.
        EXPECT_EQ(entry->position, int16_t(i + 1));
    }
    // A refresh follows the commands.
    owner.commands[12]->SetLongValue(nullptr, 0, false);
    owner.commands[13]->SetEnabled(true, false);
    // The last argument asks for a refresh of the handle already built, in contrast to the first
    // Build above.
    menu.Build(port, true, true);
    items = win32::MenuItems(menu.GetMenuHandle());
    EXPECT_EQ(items[3].state, 0u);
    EXPECT_EQ(items[4].state, 0u);
    // A menu without an enabled command disables every item.
    owner.commands[1]->SetEnabled(false, false);
    menu.Build(port, true, true);
    // Masked because this item is also mixed and may keep its checked bit next to the disabled
    // one.
    EXPECT_EQ(win32::MenuItems(menu.GetMenuHandle())[0].state & win32::MFS_DISABLED, win32::MFS_DISABLED);
    menu.ReleaseMenuHandle();
    // The ids noted before the release must no longer resolve; otherwise a late command could lead
    // to a menu that has given up its handle.
    EXPECT_EQ(LookUpMenuCommand(int32_t(items[0].id)), nullptr);
    EXPECT_FALSE(win32::IsMenu(items[0].subMenu));
}

// The port-drawn form shows each item's mark and icon: the shipped check
// for value 1, the mixed mark for 2, nothing for 0, and the item's colour
// icon after the check column, before its text.
TEST_F(ResourceMenus, MarksAndItemIconsAreDrawnInTheirColumns) {
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    ASSERT_TRUE(shipped.IsOpen());
    ToolboxResourceFile* saved = GetFoundationGlobals().appResourceFile;
    // The marks are taken from the application's resources, so the shipped file stands in for them
    // while the menu lives. The inner scope ends the menu before the saved file is put back.
    GetFoundationGlobals().appResourceFile = &shipped;
    // The item's icon: a copy of a shipped arrow, 14 pixels square.
    const uint32_t cicn = 0x6369636E;
    Handle arrow = shipped.GetResource(cicn, shipped.GetIdByName(cicn, "ArrowRightMac"), nullptr);
    ASSERT_NE(arrow, 0);
    // The bytes are copied out before the handle is released, and the copy then goes into the test
    // file where the menu looks for item icons.
    std::vector<uint8_t> icon = ReadResourceBytes(&shipped, arrow);
    shipped.ReleaseResource(arrow);
    Add(cicn, 502, icon);
    owner.Add(1);
    owner.Add(10)->SetLongValue(nullptr, 1, false);
    owner.Add(11)->SetLongValue(nullptr, 2, false);
    owner.Add(12);
    owner.Add(13);
    Add(kMenuResourceType, 128,
        MenuResource("Marks", 1,
                     {{"Checked", "TEXT", 10, 0, true}, {"Mixed", "TEXT", 11, 0, true}, {"Plain", "TEXT", 12, 0, true},
                      {"Arrow", "TEXT", 13, 502}}));
    {
        ResourceMenu menu(&owner, file, 128, port);
        // Height goes in as the room available and comes out as the height needed; width is only
        // an answer here.
        int32_t width = 0, height = 200;
        menu.Measure(port, &width, &height);
        menu.Draw(port, width, height);
        int32_t check = menu.checkWidth;
        // The dark pixels of an item's row between two columns, as a picture
        // relative to the row.
        auto ink = [&](int32_t position, int32_t x0, int32_t x1) {
            int32_t left, top, h;
            menu.GetItemRect(position, &left, &top, &h);
            std::vector<std::pair<int, int>> dark;
            for (int y = top; y < top + h; ++y)
                for (int x = x0; x < x1; ++x)
                    if ((surface.At(x, y) & 0xFFFFFF) < 0x404040) dark.emplace_back(x, y - top);
            return dark;
        };
        EXPECT_GT(ink(1, 0, check).size(), 10u) << "a check";
        EXPECT_GT(ink(2, 0, check).size(), 10u) << "the mixed mark";
        EXPECT_NE(ink(1, 0, check), ink(2, 0, check));
        EXPECT_TRUE(ink(3, 0, check).empty()) << "no value, no mark";
        EXPECT_TRUE(ink(4, 0, check).empty()) << "an item that cannot be checked";
        EXPECT_GT(ink(4, check, check + 14).size(), 10u) << "the icon before the text";
        // The 14-pixel icon begins at the end of the check column, so the gap covers columns check
        // + 14 to check + 17.
        EXPECT_TRUE(ink(4, check + 14, check + 18).empty()) << "four pixels between the icon and the text";
        EXPECT_FALSE(ink(1, check, check + 4).empty()) << "no icon: the text starts at the column";
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        EXPECT_TRUE(SaveSurfacePng(surface, std::string(QZ_SCREENSHOT_DIR) + "/menus_marks.png"));
    }
    GetFoundationGlobals().appResourceFile = saved;
}

// The font menu drawn in a port: a row a screen font, the command's font
// checked, the row under the pointer inverted; with room for four rows, two
// names between the arrow rows, the lower arrow scrolling by one.
TEST_F(ResourceMenus, TheFontMenuDrawnInAPortChecksTheCurrentFontAndScrolls) {
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    ToolboxResourceFile* saved = GetFoundationGlobals().appResourceFile;
    GetFoundationGlobals().appResourceFile = &shipped;
    owner.Add(60);
    ObjectArray* fonts = GetSystemEnvironment()->GetFontList(true);
    // The font lists belong to the environment and outlive this test. They are built only when
    // both are empty, and built remembers that so they can be emptied again at the end.
    bool built = fonts->GetCount() == 0 && GetSystemEnvironment()->GetFontList(false)->GetCount() == 0;
    if (built) GetSystemEnvironment()->BuildFontList();
    ASSERT_GE(fonts->GetCount(), 3);
    {
        FontMenu menu(&owner, 60, false);
        menu.Build(port, true, false); // the first font becomes the command's value
        int32_t width = 0, height = 200;
        menu.Measure(port, &width, &height);
        // With enough room the menu is exactly one row per font, with no arrow rows.
        ASSERT_EQ(height, fonts->GetCount() * menu.rowHeight);
        EXPECT_EQ(menu.currentItem, 1);
        menu.Draw(port, width, height);
        // Counts dark pixels in part of a row, using the same threshold as the marks test but
        // without keeping their places.
        auto dark = [&](int32_t position, int32_t x0, int32_t x1) {
            int32_t left, top, h;
            menu.GetItemRect(position, &left, &top, &h);
            int n = 0;
            for (int y = top; y < top + h; ++y)
                for (int x = x0; x < x1; ++x) n += (surface.At(x, y) & 0xFFFFFF) < 0x404040;
            return n;
        };
        // Starts 4 pixels in, so the count covers the mark rather than the menu's left edge.
        EXPECT_GT(dark(1, 4, menu.checkWidth), 5) << "the current font's check";
        EXPECT_EQ(dark(2, 0, menu.checkWidth), 0);
        EXPECT_GT(dark(2, menu.checkWidth + 4, width), 5) << "the name";
        // The pointer over row 2 inverts it; moving to row 3 puts it back.
        int32_t left, top, h;
        menu.GetItemRect(2, &left, &top, &h);
        // Track answers the position under the pointer. The argument before the last is the
        // position highlighted so far: 0 for none here, and 2 in the next call so that row 2 is
        // restored.
        EXPECT_EQ(menu.Track(port, width, height, 10, top + 1, 0, nullptr), 2);
        // Inverting turns the white background dark, so more than half of the check column's area
        // must be dark, far beyond what a mark alone would cover.
        EXPECT_GT(dark(2, 0, menu.checkWidth), menu.checkWidth * h / 2) << "inverted";
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        EXPECT_TRUE(SaveSurfacePng(surface, std::string(QZ_SCREENSHOT_DIR) + "/menus_fonts.png"));
        menu.GetItemRect(3, &left, &top, &h);
        EXPECT_EQ(menu.Track(port, width, height, 10, top + 1, 2, nullptr), 3);
        EXPECT_EQ(dark(2, 0, menu.checkWidth), 0);
        // Room for four rows: two names between the arrows.
        height = 4 * menu.rowHeight;
        // Four rows of room now go in as height. The arrows take the top and bottom rows, which
        // leaves 4 - 2 = 2 names, positions 1 and 2.
        menu.Measure(port, &width, &height);
        EXPECT_EQ(height, 4 * menu.rowHeight);
        EXPECT_EQ(menu.firstVisible, 1);
        EXPECT_EQ(menu.lastVisible, 2);
        menu.GetItemRect(1, &left, &top, &h);
        // The first name sits one row down, below the upper arrow.
        EXPECT_EQ(top, menu.rowHeight);
        // The pointer is on the last pixel line, inside the lower arrow. That is no item, so the
        // answer is 0, but the visible names move from 1 and 2 to 2 and 3.
        EXPECT_EQ(menu.Track(port, width, height, 10, height - 1, 0, nullptr), 0);
        EXPECT_EQ(menu.firstVisible, 2);
        EXPECT_EQ(menu.lastVisible, 3);
        // The same place below the upper arrow that showed item 1 before the scroll now answers 2.
        EXPECT_EQ(menu.Track(port, width, height, 10, menu.rowHeight + 1, 0, nullptr), 2);
        menu.ReleaseMenuHandle();
    }
    if (built) { // the environment's lists as they were
        fonts->SetCount(0, true);
        GetSystemEnvironment()->GetFontList(false)->SetCount(0, true);
    }
    GetFoundationGlobals().appResourceFile = saved;
}

// A pane's undo and redo texts are the shipped edit texts; without the
// application's resources they are empty.
TEST_F(ResourceMenus, APaneNamesUndoAndRedoFromTheEditTexts) {
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    ToolboxResourceFile* saved = GetFoundationGlobals().appResourceFile;
    // Filled beforehand so that a length of 0 proves the text was emptied and not merely left
    // alone.
    UnicodeString255 text("stale");
    GetFoundationGlobals().appResourceFile = nullptr;
    owner.GetUndoText(&text);
    EXPECT_EQ(text.GetLength(), 0);
    GetFoundationGlobals().appResourceFile = &shipped;
    char buffer[64];
    owner.GetUndoText(&text);
    text.GetCString(buffer, sizeof buffer, kAnsiKind);
    EXPECT_STREQ(buffer, "Undo");
    owner.GetRedoText(&text);
    text.GetCString(buffer, sizeof buffer, kAnsiKind);
    EXPECT_STREQ(buffer, "Redo");
    GetFoundationGlobals().appResourceFile = saved;
}

TEST_F(ResourceMenus, ASeparatorIsHalfARowAndTheMixedMarkIsEightBySevenPixels) {
    Add(kMenuResourceType, 128, MenuResource("M", 0, {{"", "LINE"}}));
    ResourceMenu menu(&owner, file, 128, port);
    int32_t c, t, m, k;
    // The second argument is the row height: half of 3, rounded down, is 1.
    EXPECT_EQ(menu.GetItem(1)->Measure(port, 3, &c, &t, &m, &k), 1);
    EXPECT_TRUE(menu.GetItem(1)->IsSeparator());
    win32::BITMAP bitmap{};
    ASSERT_GT(win32::GetObjectA(GetMixedStateBitmap(), sizeof bitmap, &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, 8);
    EXPECT_EQ(bitmap.bmHeight, 7);
}

// Choosing a member reports the leader's id with the member's tag, a checkable item flips its own
// value, and an item without a command stays silent.
TEST_F(ResourceMenus, ChoosingAGroupMemberAndACheckableItemSendTheRightCommands) {
    owner.Add(1);
    Command* group = owner.Add(20);
    Command* member = owner.Add(21);
    group->isGroupLeader = 1;
    member->SetGroupLeader(group);
    // Both directions are linked: the member knows its leader and the leader lists its member.
    group->AddGroupMember(member);
    // The leader's value is the id of the chosen member, so 21 makes the member's item checked
    // when the menu is built below.
    group->SetLongValue(nullptr, 21, false);
    owner.Add(22);
    Add(kMenuResourceType, 128,
        MenuResource("M", 1, {{"Member", "TEXT", 21, 0, false, 7}, {"Toggle", "TEXT", 22, 0, true, 8},
                              {"Plain", "TEXT", 0}}));
    ResourceMenu menu(&owner, file, 128, port);
    menu.Build(port, true, false);
    EXPECT_EQ(win32::MenuItems(menu.GetMenuHandle())[0].state, win32::MFS_CHECKED);
    menu.ChooseItem(1);
    EXPECT_EQ(member->GetValueLong(), 1);
    // The value starts at 0, so two choices take it to 1 and back to 0, sending a message each
    // time.
    menu.ChooseItem(2);
    EXPECT_EQ(owner.commands[22]->GetValueLong(), 1);
    menu.ChooseItem(2);
    EXPECT_EQ(owner.commands[22]->GetValueLong(), 0);
    menu.ChooseItem(3); // no command: nothing is sent
    // The first pair is {20, 7}, not {21, 7}: the leader speaks for the group, while the tag still
    // names the item chosen.
    EXPECT_EQ(owner.messages, (std::vector<std::pair<int32_t, int32_t>>{{20, 7}, {22, 8}, {22, 8}}));
    // A mixed group shows the mixed mark.
    group->SetLongValue(nullptr, -97, false);
    menu.Build(port, true, true);
    EXPECT_EQ(win32::MenuItems(menu.GetMenuHandle())[0].checkedBitmap, GetMixedStateBitmap());
}

TEST_F(ResourceMenus, SeventyItemsWhereThirtyRowsFitBreakIntoThreeColumns) {
    owner.Add(1);
    // Derives the row metric from the screen height so that 30 rows fit whatever the size; the
    // assertion guards against rounding giving another number.
    win32::SetSystemMetric(win32::SM_CYMENU, GetScreenBottom() / 30);
    ASSERT_EQ(MenuRowsOnScreen(), 30);
    std::vector<ItemSpec> specs(70, ItemSpec{"Item", "TEXT", 1});
    Add(kMenuResourceType, 128, MenuResource("Long", 1, specs));
    ResourceMenu menu(&owner, file, 128, port);
    menu.Build(port, true, false);
    std::vector<int> columns{0};
    for (const win32::MenuItemModel& item : win32::MenuItems(menu.GetMenuHandle())) {
        // The item carrying the break is the first of its new column, so the column is opened
        // before the item is counted.
        if (item.type & win32::MFT_MENUBARBREAK) columns.push_back(0);
        ++columns.back();
    }
    // 70 items at 30 a column need 3 columns. They are spread evenly, 70 / 3 rounded up giving 24,
    // rather than filled as 30, 30 and 10.
    EXPECT_EQ(columns, (std::vector<int>{24, 24, 22}));
}

// Covers a count larger than the data, a resource id that does not exist, and menus that open
// themselves directly or through another.
TEST_F(ResourceMenus, TheReaderTakesOnlyItemsInsideAndASubmenuNamingItselfMakesNone) {
    owner.Add(1);
    // A count far past the data reads the two items that are there.
    Add(kMenuResourceType, 128, MenuResource("Cut", 1, {{"A", "TEXT", 1}, {"B", "TEXT", 1}}, 30000));
    ResourceMenu cut(&owner, file, 128, port);
    // The data holds 38 + 2 * 48 = 134 bytes, so two records fit whatever the count claims.
    EXPECT_EQ(cut.GetItemCount(), 2);
    ResourceMenu missing(&owner, file, 999, port);
    EXPECT_EQ(missing.GetItemCount(), 0);
    // 129 opens 130, which opens 129 again: the loop stops there.
    Add(kMenuResourceType, 129, MenuResource("Outer", 1, {{"Inner", "HIER", 1, 130}, {"Self", "HIER", 1, 129}}));
    Add(kMenuResourceType, 130, MenuResource("Inner title", 1, {{"Back", "HIER", 1, 129}, {"Leaf", "TEXT", 1}}));
    ResourceMenu outer(&owner, file, 129, port);
    ASSERT_EQ(outer.GetItemCount(), 2);
    auto* inner = static_cast<SubmenuItem*>(outer.GetItem(1));
    ASSERT_NE(inner->GetSubmenuObject(), nullptr);
    // A reference back to a menu still being read yields an item without a submenu. The item
    // itself remains, which is why outer still has two.
    EXPECT_EQ(static_cast<SubmenuItem*>(outer.GetItem(2))->GetSubmenuObject(), nullptr);
    auto* innerMenu = static_cast<ResourceMenu*>(inner->GetSubmenuObject());
    EXPECT_EQ(static_cast<SubmenuItem*>(innerMenu->GetItem(1))->GetSubmenuObject(), nullptr);
    UnicodeString255 text;
    inner->GetText(&text);
    char name[64];
    text.GetCString(name, sizeof name, kAnsiKind);
    // A submenu item shows the title of the menu it opens, not the text in its own record, which
    // was "Inner".
    EXPECT_STREQ(name, "Inner title");
    outer.Build(port, true, false);
    // Building the outer menu builds the inner one as well and attaches its handle to the item.
    EXPECT_EQ(win32::MenuItems(outer.GetMenuHandle())[0].subMenu, innerMenu->GetMenuHandle());
}

TEST_F(ResourceMenus, ASmallColourMenuMeasuresItsGridSwatchAndNamedEntriesAndChoosesANamedOne) {
    ObjectArray names;
    for (const char* n : {"Automatic", "Background", "Foreground"}) {
        auto* s = new UnicodeString255();
        s->SetFromAnsiText(n);
        names.AppendObject(s, false);
    }
    Command* colour = owner.Add(30);
    colour->data = &names;
    // There is no resource 0, so this menu is empty; it only gives the colour panel a parent and,
    // through it, the pane with command 30.
    ResourceMenu parent(&owner, file, 0, port);
    ColorMenu menu(&parent, 30);
    menu.SetSmall(true);
    int32_t width = 0, height = 0;
    menu.Measure(port, &width, &height);
    // The expected height below is computed from the port's font, so the standard font is selected
    // before asking for its height.
    port->SetStandardFont(1);
    EXPECT_EQ(width, 113);
    // The square grid takes 113 pixels, the swatch 18 and one more pixel follows; each of the
    // three names then adds a row of the font's height plus 2.
    EXPECT_EQ(height, 113 + 18 + 1 + 3 * (port->GetFontHeight() + 2));
    // Positions past 256 are the named entries, so this is named entry 2. Its value has 0xFF in
    // the top byte and the entry number below, which keeps it apart from a plain RGB colour.
    menu.ChooseItem(256 + 2);
    EXPECT_EQ(uint32_t(colour->GetValueLong()), 0xFF000002u);
    EXPECT_EQ(owner.messages.back(), std::make_pair(30, 0));
    // The same value again sends nothing.
    size_t sent = owner.messages.size();
    menu.ChooseItem(256 + 2);
    EXPECT_EQ(owner.messages.size(), sent);
    // The names are a local of this test while the command lives until the fixture is destroyed,
    // so the link is cut here.
    colour->data = nullptr;
}

// Runs a whole pop-up through the frame's messages: the menu is built, shown, chosen from and
// performed, and afterwards the frame and the menu count are as before.
TEST_F(ResourceMenus, APopUpMenuIsDrawnChosenFromAndPerformed) {
    owner.Add(1);
    owner.Add(40);
    owner.Add(41);
    AddIcon(501, 16, 16);
    Add(kMenuResourceType, 128,
        MenuResource("Pop", 1, {{"First", "TEXT", 40, 0, false, 3}, {"", "LINE"}, {"Drawn", "TEXT", 41, 501, false, 4}}));
    // No port is given, and the menu lives on the heap so that the count of Win32 menus can be
    // checked after its deletion.
    auto* menu = new ResourceMenu(&owner, file, 128, nullptr);
    responder.picks = {3};
    EXPECT_EQ(menu->TrackPopup(20, 30), 3);
    EXPECT_EQ(owner.messages, (std::vector<std::pair<int32_t, int32_t>>{{41, 4}}));
    ASSERT_EQ(responder.seen.size(), 1u);
    // The responder sees the texts of the Win32 items. Both the separator and the owner-drawn
    // "Drawn" are empty there, yet both hold a position, which makes "Drawn" number 3.
    EXPECT_EQ(responder.seen[0], (std::vector<std::string>{"First", "", ""}));
    // A pop-up menu asks with -1 where a dialog would give its id.
    EXPECT_EQ(responder.dialogs, std::vector<int32_t>{-1});
    // The frame's procedure is back and saw the pop-up's messages the
    // menu did not handle.
    EXPECT_EQ(win32::GetWindowLongA(frame, win32::GWL_WNDPROC), reinterpret_cast<intptr_t>(&FrameProcedure));
    EXPECT_NE(std::find(FrameMessages().begin(), FrameMessages().end(), win32::WM_INITMENUPOPUP),
              FrameMessages().end());
    // The owner-drawn row was measured and drawn by the menu, not the frame.
    for (uint32_t handled : {win32::WM_MEASUREITEM, win32::WM_DRAWITEM})
        EXPECT_EQ(std::find(FrameMessages().begin(), FrameMessages().end(), handled), FrameMessages().end());
    // The 16-pixel icon plus 2.
    EXPECT_EQ(menu->GetItem(3)->height, 18);
    // The owner-drawn row was drawn into the menu window: its text in the
    // text colour somewhere on a light background.
    const Surface* pixels = win32::LastMenuWindowPixels();
    ASSERT_GT(pixels->width, 0);
    int dark = 0;
    for (uint32_t p : pixels->pixels) dark += (p & 0xFFFFFF) < 0x404040;
    EXPECT_GT(dark, 10);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SaveSurfacePng(*pixels, std::string(QZ_SCREENSHOT_DIR) + "/menus_popup.png"));
    // Nothing chosen: nothing performed, the handle released all the same.
    responder.picks = {0};
    // The pick is taken by the number of lists seen, so clearing the list makes the new pick the
    // first again.
    responder.seen.clear();
    owner.messages.clear();
    EXPECT_EQ(menu->TrackPopup(20, 30), 0);
    EXPECT_TRUE(owner.messages.empty());
    EXPECT_EQ(menu->GetMenuHandle(), nullptr);
    delete menu;
    EXPECT_EQ(win32::MenuCount(), 0);
}

// Counts the slots in use. A released entry can leave a null slot in the vector, so the vector's
// size would overstate it; a registry that does not exist counts as 0.
int LiveRegistryEntries() {
    int live = 0;
    if (std::vector<MenuCommandId*>* entries = GetGraphicsGlobals().menuRegistry)
        for (MenuCommandId* entry : *entries) live += entry != nullptr;
    return live;
}

// The item's text as a std::string, so a failed comparison prints it.
std::string Text(MenuItem* item) {
    UnicodeString255 text;
    item->GetText(&text);
    char buffer[256];
    text.GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

// Cut and damaged copies of good resources: whatever a copy holds, only
// entries lying inside it are read, and nothing is left once the menu or
// bar is gone.
TEST_F(ResourceMenus, DamagedAndCutMenuAndBarResourcesAreReadWithinTheirBoundsAndLeaveNothing) {
    // Leaf menu 129 stays intact throughout, so that a damaged copy can still open a real submenu.
    owner.Add(1);
    owner.Add(40, "Named");
    Add(kMenuResourceType, 129, MenuResource("Leaf", 1, {{"L", "TEXT", 40}}));
    std::vector<uint8_t> good =
        MenuResource("Good", 1, {{"One", "TEXT", 40}, {"", "LINE"}, {"Two", "NAME", 40}, {"Sub", "HIER", 40, 129},
                                 {"Colour", "HCOL", 40}, {"Pattern", "HPAT", 40}, {"Font", "FNTT", 40}});
    Add(kMenuResourceType, 128, good);
    {
        ResourceMenu intact(&owner, file, 128, port);
        std::vector<std::string> texts;
        for (int32_t i = 1; i <= intact.GetItemCount(); ++i) texts.push_back(Text(intact.GetItem(i)));
        // Shows that the good resource takes each kind of item before it is damaged. "Two" appears
        // as its command's title "Named" and "Sub" as the title of menu 129, "Leaf".
        EXPECT_EQ(texts, (std::vector<std::string>{"One", "", "Named", "Leaf", "Colour", "Pattern", "Font"}));
    }
    // A bar resource has 64 bytes ahead of its count, then one 2-byte menu id per menu, 70 bytes
    // in this case.
    std::vector<uint8_t> goodBar(64, 0);
    Put<int16_t>(goodBar, 2);
    Put<int16_t>(goodBar, 128);
    Put<int16_t>(goodBar, 129);
    // A fixed seed repeats the same damage on each run, so the round number printed on a failure
    // is enough to find the case again.
    std::mt19937 random(45);
    // Works on its own copy: overwrites 1 to 6 random bytes and, about one time in three, sets the
    // menu count at offset 36 to 32767, stored low byte first. In a bar resource that place lies
    // within the leading 64 bytes, so the bar loop sets its count itself.
    auto damage = [&](std::vector<uint8_t> data) {
        int hits = 1 + int(random() % 6);
        for (int i = 0; i < hits && !data.empty(); ++i) data[random() % data.size()] = uint8_t(random());
        // The counts are the fields worth pushing to their limits.
        if (random() % 3 == 0 && data.size() >= 38) std::memcpy(data.data() + 36, "\xFF\x7F", 2);
        return data;
    };
    for (int round = 0; round < 400; ++round) {
        // The good menu has 38 + 7 * 48 = 374 bytes, so rounds 0 to 373 cut it at each length from
        // empty upward and the last 26 rounds damage it at full length.
        std::vector<uint8_t> data = round < int(good.size()) ? std::vector<uint8_t>(good.begin(), good.begin() + round)
                                                              : damage(good);
        Add(kMenuResourceType, 130, data);
        {
            ResourceMenu menu(&owner, file, 130, port);
            // Only whole records count: 133 bytes hold one item, 134 hold two. The test asks for
            // at most this many, since a damaged kind or count can leave fewer.
            int32_t fit = data.size() >= 38 ? int32_t((data.size() - 38) / 48) : 0;
            EXPECT_LE(menu.GetItemCount(), fit) << round;
            // Building matters as much as reading, since it creates the menu handles and registry
            // entries checked once the scope has ended.
            menu.Build(port, true, false);
        }
        EXPECT_EQ(win32::MenuCount(), 0) << round;
        EXPECT_EQ(LiveRegistryEntries(), 0) << round;
    }
    for (int round = 0; round < 200; ++round) {
        // 70 cut lengths first, then 130 damaged copies.
        std::vector<uint8_t> data = round < int(goodBar.size())
                                        ? std::vector<uint8_t>(goodBar.begin(), goodBar.begin() + round)
                                        : damage(goodBar);
        if (random() % 2 && data.size() >= 66) std::memcpy(data.data() + 64, "\xFF\x7F", 2);
        Add(kMenuBarResourceType, 130, data);
        {
            MenuBar bar(&owner, file, 130);
            size_t fit = data.size() >= 66 ? (data.size() - 66) / 2 : 0;
            EXPECT_LE(bar.menus.size(), fit) << round;
            // Installing and removing also runs the bar's Win32 side over whatever menus were
            // read.
            bar.InstallInMainWindow();
            bar.RemoveFromMainWindow();
        }
        EXPECT_EQ(win32::MenuCount(), 0) << round;
        EXPECT_EQ(LiveRegistryEntries(), 0) << round;
    }
}

// The fuzz target of the four readers over cut and damaged copies of good
// resources of each kind, and with their counts pushed to the limits.
TEST_F(ResourceMenus, TheMenuAndKeyReadersUnderTheirFuzzTargetTakeOnlyWhatLiesInside) {
    Add(kMenuResourceType, kFuzzLeafMenuId, MenuResource("Leaf", 1, {{"L", "TEXT", 40}}));
    // One good resource for each of the four readers, in the order of the number put in front of
    // the data further down.
    std::vector<std::vector<uint8_t>> seeds(4);
    seeds[0] = MenuResource("Good", 1,
                            {{"One", "TEXT", 40}, {"", "LINE"}, {"Two", "NAME", 40}, {"Sub", "HIER", 40, kFuzzLeafMenuId},
                             {"Self", "HIER", 40, kFuzzedResourceId}, {"Colour", "HCOL", 40}, {"Pattern", "HPAT", 40},
                             {"Font", "FNTT", 40}, {"Odd", "WHAT", 40}});
    seeds[1].assign(64, 0);
    // A count of 3, the same menu twice, and id 999, which has no resource.
    for (int16_t word : {int16_t(3), kFuzzLeafMenuId, kFuzzLeafMenuId, int16_t(999)}) Put<int16_t>(seeds[1], word);
    // Records of 6 bytes: an id, a character and a byte with one bit set. Id 1 gives 'B' and 0x40.
    Put<int16_t>(seeds[2], 3);
    for (int32_t id : {1, 2, 3}) {
        Put<int32_t>(seeds[2], id);
        seeds[2].push_back(uint8_t('A' + id));
        seeds[2].push_back(uint8_t(0x80 >> id));
    }
    // Records of 36 bytes: an id followed by a 32-byte text field. One id is negative, so both
    // signs occur in the seed.
    Put<int16_t>(seeds[3], 2);
    for (int32_t id : {1, -2}) {
        Put<int32_t>(seeds[3], id);
        PutText(seeds[3], id > 0 ? "One" : "Two");
    }
    // Where each seed keeps its count. The last two resources begin with it.
    const size_t countAt[4] = {36, 64, 0, 0};
    std::mt19937 random(45);
    int taken[4] = {};
    for (int round = 0; round < 800; ++round) {
        // The remainder picks the reader and the quotient picks the damage, so each reader gets
        // 200 rounds spread over the three kinds.
        int reader = round % 4;
        std::vector<uint8_t> data = seeds[size_t(reader)];
        switch ((round / 4) % 3) {
        case 0:
            // The + 1 lets the length run from 0 up to the whole resource, uncut.
            data.resize(size_t(random() % (data.size() + 1)));
            break;
        case 1:
            // The limit is drawn anew before each hit, so there is always at least one and long
            // runs are rare.
            for (int k = 0; k < 1 + int(random() % 6) && !data.empty(); ++k) data[random() % data.size()] = uint8_t(random());
            break;
        default: // the count at its limits
            if (data.size() >= countAt[reader] + 2) {
                // The bit alternates from one group of four rounds to the next: rounds 8 to 11
                // write -1, rounds 20 to 23 write 32767.
                int16_t count = (round & 4) ? int16_t(32767) : int16_t(-1);
                std::memcpy(data.data() + countAt[reader], &count, 2);
            }
        }
        // The reader's number goes in after the damage, so no hit or cut can send the data to
        // another reader.
        data.insert(data.begin(), uint8_t(reader));
        taken[reader] += MenuResourceFuzzInput(file, port, data.data(), data.size());
    }
    // Guards the test itself: if the damaged copies were all turned away, the run would prove
    // nothing about what is read.
    for (int reader = 0; reader < 4; ++reader) EXPECT_GT(taken[reader], 20) << reader;
    EXPECT_EQ(win32::MenuCount(), 0);
}

TEST_F(ResourceMenus, APanePopsUpAResourceMenuAtItsScreenPointAndPerformsTheChoice) {
    owner.Add(1);
    owner.Add(40);
    Add(kMenuResourceType, 128, MenuResource("Pop", 1, {{"Only", "TEXT", 40, 0, false, 6}}));
    responder.picks = {1};
    // The pane makes the menu, tracks it and disposes of it within this call, hence the checks
    // that no handle or registry entry remains.
    owner.PopUpMenu(file, 128, 10, 20, 1);
    EXPECT_EQ(owner.messages, (std::vector<std::pair<int32_t, int32_t>>{{40, 6}}));
    EXPECT_EQ(win32::MenuCount(), 0);
    EXPECT_EQ(LiveRegistryEntries(), 0);
}

// The hook is not installed in this fixture, so there is no procedure to pass on to. The frame's
// own procedure would have answered 77; 0 shows it was not called, and the suspended state does
// not outlast the call.
TEST_F(ResourceMenus, SuspendedHandlingWithoutAPassOnProcedureDoesNothing) {
    EXPECT_EQ(CallWithMenuHandlingSuspended(frame, win32::WM_DRAWITEM, 0, 0), 0);
    EXPECT_FALSE(IsMenuHandlingSuspended());
}

// Adds a two-menu bar resource, its commands and the installed hook to the base fixture. The base
// SetUp runs first because it creates the file and the frame used here; its TearDown removes the
// hook.
class MenuBars : public ResourceMenus {
protected:
    void SetUp() override {
        ResourceMenus::SetUp();
        owner.Add(1, "File");
        owner.Add(2, "Edit");
        owner.Add(50);
        // Tag 9 identifies "Close" when a pending choice is performed.
        Add(kMenuResourceType, 128, MenuResource("File", 1, {{"Close", "TEXT", 50, 0, false, 9}}));
        Add(kMenuResourceType, 129, MenuResource("Edit", 2, {{"Undo", "TEXT", 50}}));
        std::vector<uint8_t> bar(64, 0);
        Put<int16_t>(bar, 2);
        Put<int16_t>(bar, 128);
        Put<int16_t>(bar, 129);
        Add(kMenuBarResourceType, 128, bar);
        InstallMenuWindowHook();
    }
};

TEST_F(MenuBars, InstallingTwiceChangesNothingAndRemovingRestoresThePreviousMenu) {
    // Stands for a menu the frame had before. The test created it, so the test destroys it, once
    // the bar has put it back for the last time.
    win32::HMENU previous = win32::CreateMenu();
    win32::SetMenu(frame, previous);
    MenuBar bar(&owner, file, 128);
    ASSERT_EQ(bar.menus.size(), 2u);
    bar.InstallInMainWindow();
    win32::HMENU handle = bar.GetBarHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(win32::GetMenu(frame), handle);
    std::vector<win32::MenuItemModel> items = win32::MenuItems(handle);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "File");
    EXPECT_EQ(items[1].subMenu, bar.menus[1]->GetMenuHandle());
    int menus = win32::MenuCount();
    bar.Install();
    // An unchanged menu count shows the second installation built nothing anew.
    EXPECT_EQ(win32::MenuCount(), menus);
    EXPECT_EQ(win32::GetMenu(frame), handle);
    bar.RemoveFromMainWindow();
    EXPECT_EQ(win32::GetMenu(frame), previous);
    // A later installation reuses the bar.
    bar.InstallInMainWindow();
    EXPECT_EQ(win32::GetMenu(frame), handle);
    EXPECT_EQ(win32::MenuCount(), menus);
    bar.RemoveFromMainWindow();
    win32::DestroyMenu(previous);
}

TEST_F(MenuBars, TheHookRecordsChoicesOfItsBarAndPassesOnEverythingElse) {
    MenuBar bar(&owner, file, 128);
    bar.InstallInMainWindow();
    // This local hides the fixture's resource file of the same name from here on, so the bar had
    // to be created above.
    std::vector<win32::MenuItemModel> file = win32::MenuItems(bar.menus[0]->GetMenuHandle());
    ASSERT_EQ(file.size(), 1u);
    // A choice in the bar is recorded for the owner, answering 0.
    EXPECT_EQ(win32::DispatchFrameMessage(frame, win32::WM_COMMAND, file[0].id, 0), 0);
    // The hook notes the menu and position and performs nothing; the owner calls ChooseItem later.
    EXPECT_EQ(bar.pendingMenu, bar.menus[0]);
    EXPECT_EQ(bar.pendingPosition, 1);
    EXPECT_TRUE(FrameMessages().empty());
    // System commands and other messages reach the frame's own procedure.
    EXPECT_EQ(win32::DispatchFrameMessage(frame, win32::WM_COMMAND, 0xF060, 0), 77);
    EXPECT_EQ(win32::DispatchFrameMessage(frame, win32::WM_SIZE, 0, 0), 77);
    EXPECT_EQ(win32::DispatchFrameMessage(frame, win32::WM_INITMENU, 0, 0), 77);
    // A bar that is not the framework's keeps its menus.
    win32::HMENU foreign = win32::CreateMenu();
    win32::SetMenu(frame, foreign);
    for (uint32_t message : {win32::WM_COMMAND, win32::WM_INITMENU, win32::WM_MENUSELECT, win32::WM_ENTERIDLE,
                             win32::WM_ENTERMENULOOP, win32::WM_MEASUREITEM, win32::WM_DRAWITEM})
        EXPECT_EQ(win32::DispatchFrameMessage(frame, message, 5, 0), 77) << message;
    // Three messages passed on above plus the seven of this loop.
    EXPECT_EQ(FrameMessages().size(), 10u);
    // The foreign menu is taken off the frame before it is destroyed, so the frame never refers to
    // a dead handle.
    win32::SetMenu(frame, nullptr);
    win32::DestroyMenu(foreign);
    bar.RemoveFromMainWindow();
    // Unhooking restores the frame's procedure.
    UnhookMainWindow();
    EXPECT_EQ(win32::GetWindowLongA(frame, win32::GWL_WNDPROC), reinterpret_cast<intptr_t>(&FrameProcedure));
}

// The engine starts the framework once its frame exists: handing a frame
// to the toolbox library later installs nothing by itself.
TEST_F(MenuBars, TheHookIsInstalledOnlyByStartUpOverAFrameThatExists) {
    // The fixture has already installed the hook and handed over the frame, so both are undone to
    // begin as at start-up.
    UnhookMainWindow();
    TbxResetStartup();
    win32::HWND saved = frame;
    PortInitRecord record{};
    record.size = sizeof record;
    record.frameWindow = saved;
    TbxOpenPortResources(&record);
    EXPECT_EQ(GetGraphicsGlobals().hookedMainWindow, nullptr);
    EXPECT_EQ(win32::GetWindowLongA(saved, win32::GWL_WNDPROC), reinterpret_cast<intptr_t>(&FrameProcedure));
    InstallMenuWindowHook();
    EXPECT_EQ(GetGraphicsGlobals().hookedMainWindow, saved);
    EXPECT_EQ(win32::GetWindowLongA(saved, win32::GWL_WNDPROC), reinterpret_cast<intptr_t>(&MainWindowMenuHook));
    // Unhooking a frame that is gone touches nothing.
    win32::DestroyWindow(saved);
    UnhookMainWindow();
    EXPECT_EQ(GetGraphicsGlobals().hookedMainWindow, nullptr);
}

// The frame shows the toolbox library's own bar through a Win32 menu kept in
// step with its menu list: a framework bar replaces it, removing that bar
// brings it back, and a click then chooses from the toolbox's menus.
TEST_F(MenuBars, TheFramesOwnMenuStandsForTheToolboxBarAndComesBackAfterAFrameworkBar) {
    // Toolbox strings carry their length in the first byte, 7 for "Records". A hex escape swallows
    // any hex digits after it, so a title starting with A to F would need its literal split after
    // the escape.
    Handle records = TbxNewMenu(300, reinterpret_cast<const uint8_t*>("\x07Records"));
    Handle tools = TbxNewMenu(301, reinterpret_cast<const uint8_t*>("\x05Tools"));
    TbxAppendMenu(records, reinterpret_cast<const uint8_t*>("\x03New"));
    TbxInsertMenu(records, 0);
    win32::HMENU standIn = win32::GetMenu(frame);
    ASSERT_NE(standIn, nullptr);
    // Reads id and title of each entry. The ids match those given to TbxNewMenu, so order and
    // identity are checked together.
    auto titles = [](win32::HMENU menu) {
        std::vector<std::pair<uint32_t, std::string>> got;
        for (const win32::MenuItemModel& item : win32::MenuItems(menu)) got.emplace_back(item.id, item.text);
        return got;
    };
    EXPECT_EQ(titles(standIn), (std::vector<std::pair<uint32_t, std::string>>{{300, "Records"}}));

    MenuBar bar(&owner, file, 128);
    bar.InstallInMainWindow();
    EXPECT_EQ(win32::GetMenu(frame), bar.GetBarHandle());
    // The toolbox bar changes behind the framework's: the stand-in follows,
    // the frame keeps showing the framework's bar.
    TbxInsertMenu(tools, 300);
    EXPECT_EQ(win32::GetMenu(frame), bar.GetBarHandle());
    EXPECT_EQ(titles(standIn), (std::vector<std::pair<uint32_t, std::string>>{{301, "Tools"}, {300, "Records"}}));
    bar.RemoveFromMainWindow();
    EXPECT_EQ(win32::GetMenu(frame), standIn);

    // The first pick takes the second title, "Records", the next its first item, "New".
    responder.picks = {2, 1};
    // The result holds the menu id in the high word and the item in the low word.
    EXPECT_EQ(TbxMenuSelect(Point{5, 40}), (300 << 16) | 1);
    ASSERT_EQ(responder.seen.size(), 2u);
    EXPECT_EQ(responder.seen[0], (std::vector<std::string>{"Tools", "Records"}));
    EXPECT_TRUE(FrameMessages().empty());

    TbxClearMenuBar();
    EXPECT_TRUE(titles(standIn).empty());
    TbxDisposeMenu(records);
    TbxDisposeMenu(tools);
}

TEST_F(MenuBars, AClickInTheBarWhileAFrameworkBarIsShownLeavesTheChoicePending) {
    MenuBar bar(&owner, file, 128);
    bar.InstallInMainWindow();
    responder.picks = {1, 1};
    // The answer is 0 although "Close" was picked, because the choice belongs to the framework's
    // bar and waits there instead of being returned as a toolbox choice.
    EXPECT_EQ(TbxMenuSelect(Point{5, 40}), 0);
    ASSERT_EQ(responder.seen.size(), 2u);
    EXPECT_EQ(responder.seen[0], (std::vector<std::string>{"File", "Edit"}));
    EXPECT_EQ(responder.seen[1], std::vector<std::string>{"Close"});
    EXPECT_EQ(bar.pendingMenu, bar.menus[0]);
    EXPECT_EQ(bar.pendingPosition, 1);
    // The loop's other messages went on to the frame; the command did not.
    EXPECT_EQ(FrameMessages(), (std::vector<uint32_t>{win32::WM_INITMENU, win32::WM_MENUSELECT}));
    // Performing the pending choice sends the item's command with its tag.
    bar.pendingMenu->ChooseItem(bar.pendingPosition);
    EXPECT_EQ(owner.messages, (std::vector<std::pair<int32_t, int32_t>>{{50, 9}}));
    bar.RemoveFromMainWindow();
}

} // namespace

// The colour and pattern panels read 'pltt' and 'PAT#' 9000 of the
// application's resources: damaged and cut copies are read only inside
// their bytes, every entry past the data answers none, and the panels draw.
TEST_F(ResourceMenus, DamagedPanelResourcesAreReadOnlyInsideTheirBytes) {
    ToolboxResourceFile* saved = GetFoundationGlobals().appResourceFile;
    // The panels look in the application's resources, so the test file takes that role until the
    // end of the test.
    GetFoundationGlobals().appResourceFile = file;
    ResourceMenu parent(&owner, file, 0, port);
    std::mt19937 random(9000);
    for (int trial = 0; trial < 120; ++trial) {
        // Lengths run from 0 to 4175 bytes, so some trials have less than the 16 bytes ahead of
        // entry 1 and others hold more than 256 entries.
        std::vector<uint8_t> bytes(random() % (16 + 16 * 260));
        for (uint8_t& b : bytes) b = uint8_t(random());
        if (bytes.size() >= 2 && trial % 3 == 0) bytes[0] = bytes[1] = 0xFF; // a count past the data
        Add(0x706C7474, 9000, bytes);  // 'pltt'
        Add(0x50415423, 9000, bytes);  // 'PAT#'
        // Command 0 does not exist in the pane, so the panels also have to manage without one.
        ColorMenu colours(&parent, 0);
        colours.LoadResource();
        for (int32_t entry = 0; entry <= 300; ++entry) {
            // Entry 1 starts at byte 16 and each takes 16, of which the first 6 must be present.
            // With 40 bytes entry 2 at 32 fits, while entry 3 at 48 must answer 0. For entry 0 the
            // unsigned sum wraps round to offset 0, so the test for entry < 1 has to stay.
            const size_t at = 16 + size_t(entry - 1) * 16;
            if (entry < 1 || at + 6 > bytes.size()) {
                EXPECT_EQ(colours.EntryColor(entry), 0u) << entry;
            }
        }
        PatternMenu patterns(&parent, 0);
        patterns.LoadResource();
        // The casts give both panels the common base type, which the braced list needs to have a
        // single element type.
        for (PanelMenu* menu : {static_cast<PanelMenu*>(&colours), static_cast<PanelMenu*>(&patterns)}) {
            int32_t width = 0, height = 0;
            menu->Measure(port, &width, &height);
            menu->Draw(port, width, height);
        }
    }
    GetFoundationGlobals().appResourceFile = saved;
}
