// Colour, pattern and line choosers: built from 'XCCH' descriptions, their
// samples drawn (checked by pixels and recorded text), the line chooser's
// menu choices, and the patterns read only as far as 'PAT#' holds them.
#include "framework/views/controls/Choosers.h"
#include "framework/views/controls/StatusControls.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/MenuRegistry.h"
#include "framework/graphics/ResourceMenu.h"
#include "framework/graphics/tests/IconBytes.h"
#include "framework/views/controls/tests/ControlFixture.h"
#include "framework/views/controls/tests/DropDescriptionBytes.h"
#include "framework/views/controls/EditControl.h"
#include "framework/views/controls/PopupControls.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/text/ListPanes.h"
#include "framework/views/text/TextPane.h"
#include "framework/views/text/tests/TextPaneProbe.h"
#include "framework/foundation/ElementArrays.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/TrapBases.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/Input.h"
#include "platform/win32/tests/TempFolder.h"

#include <cstring>
#include <functional>
#include <memory>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// Uses the machine's byte order and does not grow the vector, which must already reach at + 4.
void Put32(std::vector<uint8_t>& data, size_t at, int32_t value) { std::memcpy(data.data() + at, &value, 4); }
void Put16(std::vector<uint8_t>& data, size_t at, int16_t value) { std::memcpy(data.data() + at, &value, 2); }

std::vector<uint8_t> ChooserDescription(int32_t commandId, int32_t x, int32_t y, int32_t w, int32_t h,
                                        int16_t iconId = 0, int16_t menuId = 0) {
    // Five 32-bit fields fill the first 20 bytes. The icon id is at 22 and the menu id at 24, so
    // the menu id ends the 26 bytes. An id left at 0 means the chooser has no icon or no menu.
    std::vector<uint8_t> d(26, 0);
    Put32(d, 0, commandId);
    Put32(d, 4, x);
    Put32(d, 8, y);
    Put32(d, 12, w);
    Put32(d, 16, h);
    Put16(d, 22, iconId);
    Put16(d, 24, menuId);
    return d;
}

// 'PAT#' of the patterns, with the count given (or theirs).
constexpr int kCountOfPatterns = 1 << 20;
// The list is a 16-bit count and then 8 bytes for each pattern. A test can give a count that does
// not match the patterns. The default of 1 << 20 does not fit 16 bits, so it cannot be confused
// with a count a test wants written, such as 1000 or -1000.
std::vector<uint8_t> PatternList(const std::vector<std::vector<uint8_t>>& patterns, int count = kCountOfPatterns) {
    std::vector<uint8_t> d(2, 0);
    Put16(d, 0, int16_t(count == kCountOfPatterns ? int(patterns.size()) : count));
    for (const auto& p : patterns) d.insert(d.end(), p.begin(), p.end());
    return d;
}

// A host-order 'XMNU': its command, then items (text, command, tag).
struct MenuEntry {
    // At most 35 bytes: the length byte opens the item, the text follows it, and the command comes
    // at 36.
    std::string text;
    int32_t command;
    // In a line chooser's menu this is the width of the line in pixels, with 0 for no line.
    int16_t tag;
};
std::vector<uint8_t> MenuBytes(int32_t commandId, const std::vector<MenuEntry>& entries) {
    // The header is 38 bytes, with the command at 32 and the number of items at 36. Items are 48
    // bytes each, so the second starts at 86 and has its command at 122, its kind at 126 and its
    // tag at 132.
    std::vector<uint8_t> d(38 + 48 * entries.size(), 0);
    Put32(d, 32, commandId);
    Put16(d, 36, int16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t at = 38 + 48 * i;
        d[at] = uint8_t(entries[i].text.size());
        std::memcpy(d.data() + at + 1, entries[i].text.data(), entries[i].text.size());
        Put32(d, at + 36, entries[i].command);
        uint32_t kind = MakeFourCharCode("TEXT");
        std::memcpy(d.data() + at + 40, &kind, 4);
        Put16(d, at + 46, entries[i].tag);
    }
    return d;
}


// Looks for a recorded line that starts with TextOut and ends with the text; the ending alone must
// match, so "per" would be found in a line for "Paper". The length is compared first because the
// subtraction would wrap for a shorter line. The log holds the last Draw only.
bool Drew(const std::string& text) {
    for (const std::string& line : DrawingLog())
        if (line.rfind("TextOut", 0) == 0 && line.size() >= text.size() &&
            line.compare(line.size() - text.size(), text.size(), text) == 0)
            return true;
    return false;
}

// The controls a test looks at again after they are built. The pointers do not own them; the host
// they were built under holds them.
struct StatusBarParts {
    KeyLockIndicator* caps;
    IconControl* picture;
    ProgressBarControl* progress;
};

// The choosers take their patterns and the no-pattern text from the application's resource file.
// The fixture therefore makes its own file the application's for the length of a test, and the
// tests add their descriptions to the same file.
class Choosers : public ViewFixture {
protected:
    // A status bar (text columns, a lit Caps Lock indicator, an icon and a
    // half-full progress bar) above the three choosers.
    StatusBarParts AddStatusBarAndChoosers();
    void SetUp() override {
        ViewFixture::SetUp();
        TbxResetResources();
        file = new ToolboxResourceFile((folder / "Choosers.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
        // Kept so that TearDown can put it back; a later test would otherwise find a pointer to a
        // deleted file.
        savedApp = GetFoundationGlobals().appResourceFile;
        GetFoundationGlobals().appResourceFile = file;
        std::vector<uint8_t> none = {4, 'N', 'o', 'n', 'e'};
        // The text the pattern picker draws for no pattern, under the id it looks for.
        Add(MakeFourCharCode("STR "), 9016, none);
        // Pattern 1: rows of ink and paper; pattern 2: solid.
        Add(MakeFourCharCode("PAT#"), 9000,
            PatternList({{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}));
        InitMenuCommandRegistry();
        window = OpenWindow(360, 160);
        host = new CommandHost(window);
        for (int32_t id = 1; id <= 6; ++id) host->Add(id, "Command");
        // 9160 is the command of the line chooser's menu; 9161 to 9163 are those of its items.
        for (int32_t id = 9160; id <= 9163; ++id) host->Add(id, "Width");
        port = window->PreparePort();
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override {
        // Recording is global, so it is turned off and emptied here as well, for a test that ended
        // in the middle.
        SetDrawingRecording(false);
        ClearDrawingLog();
        window->ReleasePort();
        EventQueueReset();
        // The global is put back before the file is deleted. The deletion itself waits until the
        // base fixture is torn down, so the file outlives the window and its controls.
        GetFoundationGlobals().appResourceFile = savedApp;
        ShutdownMenus();
        win32::ResetInput();
        ViewFixture::TearDown();
        delete file;
        TbxResetResources();
    }
    void Add(ResType type, int16_t id, const std::vector<uint8_t>& data) {
        // Removing first lets a test store a new description under the same id, as the sizing test
        // does with 'XCCH' 330.
        file->RemoveResourceById(type, id);
        ASSERT_EQ(file->AddResource(type, id, nullptr, data.data(), int32_t(data.size())), id);
    }
    void Draw() {
        // The log is emptied before recording starts, so Drew answers for this render alone and
        // not for an earlier value of the command.
        ClearDrawingLog();
        SetDrawingRecording(true);
        window->Render(port);
        SetDrawingRecording(false);
    }
    uint32_t Pixel(Pane* pane, int32_t h, int32_t v) {
        // h and v count from the pane's own corner, and the mask leaves the three colour bytes.
        return TbxPortSurface(window->GetWindow())->At(pane->x + h, pane->y + v) & 0xFFFFFF;
    }
    Command* CommandOf(int32_t id) { return host->FindCommand(id); }

    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
    ToolboxResourceFile* savedApp = nullptr;
    WindowView* window = nullptr;
    CommandHost* host = nullptr;
    GraphicsPort* port = nullptr;
};

} // namespace

TEST_F(Choosers, TheColourChooserPaintsItsColourOrShowsTheNamedItem) {
    Add(MakeFourCharCode("XCCH"), 300, ChooserDescription(1, 10, 10, 60, 24));
    auto* chooser = new ColorChooserControl(host, port, file, 300, 0);
    EXPECT_EQ(chooser->GetCommandId(), 1);
    EXPECT_FALSE(chooser->CanBecomeTarget());
    // The names give the chooser texts for values that stand for an item. They are attached to the
    // command, where the chooser finds them.
    auto* names = new ObjectArray(0);
    for (const char* name : {"Ink", "Paper", "Highlight"}) {
        UnicodeString255 text(name);
        names->AppendString(&text, false);
    }
    CommandOf(1)->SetData(names, false);

    // An undefined value is stippled: two colours along a row.
    Draw();
    std::set<uint32_t> colours;
    // Row 12 is the middle of the 24 high chooser. The 30 pixels from 10 to 39 stay away from its
    // edges, so a frame adds no third colour.
    for (int32_t h = 10; h < 40; ++h) colours.insert(Pixel(chooser, h, 12));
    EXPECT_EQ(colours.size(), 2u);
    CommandOf(1)->SetLongValue(nullptr, 255, false);
    Draw();
    EXPECT_EQ(Pixel(chooser, 30, 12), 0xFF0000u) << "a Windows colour value: red in the low byte";
    EXPECT_EQ(Pixel(chooser, 31, 12), 0xFF0000u);
    // A 1 in the top byte makes the value an item number, counted from 1: item 2 is "Paper".
    CommandOf(1)->SetLongValue(nullptr, 2 + (1 << 24), false);
    Draw();
    EXPECT_TRUE(Drew("Paper"));
    EXPECT_FALSE(Drew("Ink"));
    // An item past the list is a colour again (its low 24 bits).
    CommandOf(1)->SetLongValue(nullptr, 9 + (1 << 24), false);
    Draw();
    EXPECT_FALSE(Drew("Paper"));
    EXPECT_EQ(Pixel(chooser, 30, 12), 0x090000u);
}

TEST_F(Choosers, ThePatternPickerShowsItsPatternOrTheNoPatternText) {
    Add(MakeFourCharCode("XCCH"), 310, ChooserDescription(2, 10, 10, 60, 24));
    auto* picker = new PatternPickerControl(host, port, file, 310, 0);
    ASSERT_EQ(CountPatterns(picker->patterns.data(), int32_t(picker->patterns.size())), 2);
    // Value 1 stands for no pattern and the patterns follow from 2, so 2 is the first and 3 the
    // second.
    CommandOf(2)->SetLongValue(nullptr, 2, false);
    Draw();
    // The first pattern: ink rows and paper rows alternate.
    uint32_t ink = Pixel(picker, 30, 8), paper = Pixel(picker, 30, 9);
    EXPECT_NE(ink, paper);
    EXPECT_EQ(Pixel(picker, 30, 10), ink);
    // The neighbour in the same row has the same colour, so the pattern runs in rows and not in
    // columns or a checker.
    EXPECT_EQ(Pixel(picker, 31, 8), ink);
    CommandOf(2)->SetLongValue(nullptr, 3, false);
    Draw();
    EXPECT_EQ(Pixel(picker, 30, 8), Pixel(picker, 30, 9)) << "the second pattern is solid";
    CommandOf(2)->SetLongValue(nullptr, 1, false);
    Draw();
    EXPECT_TRUE(Drew("None"));
    // A pattern the resource does not hold leaves the sample blank.
    CommandOf(2)->SetLongValue(nullptr, 40, false);
    Draw();
    EXPECT_EQ(Pixel(picker, 30, 8), Pixel(picker, 30, 9));
}

TEST_F(Choosers, PatternListsAreReadOnlyAsFarAsTheyHoldPatterns) {
    // The answer is the smaller of the count written and the whole patterns that follow it. Two
    // patterns are 16 bytes, so a count of 1000 still gives 2. A negative count gives 0, and so
    // does data too short for the count itself.
    std::vector<uint8_t> eight(8, 0x55);
    struct Case {
        std::vector<uint8_t> data;
        int32_t count;
    } cases[] = {
        {PatternList({eight, eight}), 2},
        {PatternList({eight, eight}, 1000), 2},
        {PatternList({eight, eight}, -1000), 0},
        {PatternList({eight}, 3), 1},
        {{0}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        // For the empty case data() may be null, with a length of 0.
        EXPECT_EQ(CountPatterns(c.data.data(), int32_t(c.data.size())), c.count);
        // Cut by a byte, the last pattern is no longer whole.
        if (c.data.size() < 2) continue;
        // Not reached with fewer than 2 bytes, where the size less 2 would wrap.
        std::vector<uint8_t> cut(c.data.begin(), c.data.end() - 1);
        // For two patterns, 18 bytes cut to 17 leave 15 after the count, which is one whole
        // pattern.
        int32_t whole = int32_t(cut.size() - 2) / 8;
        EXPECT_EQ(CountPatterns(cut.data(), int32_t(cut.size())), std::min(c.count, whole));
    }
}

TEST_F(Choosers, TheLineChooserStartsAtOneAndTakesOnlyWidthsFromItsMenu) {
    Add(MakeFourCharCode("XMNU"), 900,
        MenuBytes(9160, {{"No line", 9161, 0}, {"1 pixel", 9162, 1}, {"3 pixels", 9163, 3}}));
    Add(MakeFourCharCode("XCCH"), 320, ChooserDescription(3, 10, 10, 80, 24, 0, 900));
    auto* line = new LineChooserControl(host, port, file, 320, 0);
    ASSERT_NE(line->menu, nullptr);
    EXPECT_EQ(CommandOf(3)->GetValueLong(), 1) << "an undefined width starts at 1";
    // The text is that of the item with width 0 in the chooser's own menu, and not the "None" of
    // the resource file.
    EXPECT_TRUE(line->noneText.EqualsText("No line"));

    // Each message carries the same code, 9163, and only the argument differs, so the width comes
    // from the argument. The refused widths 100 and 250 leave the value at 3 and perform nothing.
    // The count is a running total: 1 after the width 3, still 1 after the two refusals, 2 after
    // the width 0.
    struct Case {
        intptr_t argument;
        int32_t value;
        size_t performed;
    } cases[] = {{3, 3, 1}, {100, 3, 1}, {250, 3, 1}, {0, 0, 2}};
    for (const Case& c : cases) {
        line->HandleMessage(line, 9163, c.argument);
        EXPECT_EQ(CommandOf(3)->GetValueLong(), c.value) << c.argument;
        size_t performed = 0;
        for (auto& [sender, code] : host->performed) performed += code == 3;
        EXPECT_EQ(performed, c.performed) << c.argument;
    }
    // A click marks the item of the current width (the last item for a
    // width no item has) and pops the menu up.
    MenuPicker picker;
    // The picker answers the pop-up menu and records its items, so the click returns without a
    // user.
    win32::SetDialogResponder(&picker);
    CommandOf(3)->SetLongValue(nullptr, 3, false);
    EventRecord press = Press(5, 5);
    EXPECT_TRUE(line->HandleMouseDown(&press));
    // The menu's command holds the id of the marked item: 9163 for width 3 here, 9162 for width 1,
    // and the last item's 9163 again for width 7.
    EXPECT_EQ(CommandOf(9160)->GetValueLong(), 9163);
    ASSERT_EQ(picker.shown.size(), 1u);
    EXPECT_EQ(picker.shown.back().size(), 3u);
    CommandOf(3)->SetLongValue(nullptr, 1, false);
    EXPECT_TRUE(line->HandleMouseDown(&press));
    EXPECT_EQ(CommandOf(9160)->GetValueLong(), 9162);
    CommandOf(3)->SetLongValue(nullptr, 7, false);
    EXPECT_TRUE(line->HandleMouseDown(&press));
    EXPECT_EQ(CommandOf(9160)->GetValueLong(), 9163);
    // The picker lives on the stack, so the responder must not point to it after the test.
    win32::SetDialogResponder(nullptr);
    CommandOf(3)->SetLongValue(nullptr, 0, false);

    // Width 0 shows the no-line text; a width draws a line of that width.
    Draw();
    EXPECT_TRUE(Drew("No line"));
    CommandOf(3)->SetLongValue(nullptr, 3, false);
    Draw();
    // The middle of the 80 by 24 chooser.
    int32_t middle = 12, h = 40;
    uint32_t paper = Pixel(line, h, 5);
    int thick = 0;
    // Counts the rows that differ from the background. Rows 3 to 20 leave out the edges, which
    // could differ for other reasons.
    for (int32_t v = 3; v < 21; ++v) thick += Pixel(line, h, v) != paper;
    EXPECT_EQ(thick, 3);
    EXPECT_NE(Pixel(line, h, middle), paper);
    // The chooser's menu goes with it, and its menu entries with the menu.
    delete line;
}

TEST_F(Choosers, DescriptionsSizeTheChooserAroundItsIcon) {
    Add(MakeFourCharCode("cicn"), 200, MakeIconBytes(16, 12, [](int, int) { return 1; }, {0x20A040}));
    // Without an icon the description's size is kept. With the 16 by 12 icon the height becomes
    // 16, 4 more than the icon, although the description says 22. A width of 50 stays, and a width
    // of 0 becomes 38. Icon 201 is not in the file, so its case ends like the one without an icon.
    struct Case {
        std::vector<uint8_t> description;
        int32_t width, height;
        bool icon;
    } cases[] = {
        {ChooserDescription(1, 0, 0, 0, 22), 0, 22, false},
        {ChooserDescription(1, 0, 0, 50, 22, 200), 50, 16, true},
        {ChooserDescription(1, 0, 0, 0, 22, 200), 38, 16, true},
        {ChooserDescription(1, 0, 0, 0, 22, 201), 0, 22, false},
    };
    for (const Case& c : cases) {
        Add(MakeFourCharCode("XCCH"), 330, c.description);
        // On the stack, so the chooser is gone at the end of the round, before 'XCCH' 330 is
        // replaced.
        ColorChooserControl chooser(host, port, file, 330, 0);
        EXPECT_EQ(chooser.width, c.width);
        EXPECT_EQ(chooser.height, c.height);
        EXPECT_EQ(chooser.icon != nullptr, c.icon);
    }
    ColorChooserControl missing(host, port, file, 399, 0);
    EXPECT_EQ(missing.width, 20);
    EXPECT_EQ(missing.height, 20);
    // A copy shares the icon and the command.
    Add(MakeFourCharCode("XCCH"), 331, ChooserDescription(1, 0, 0, 0, 22, 200));
    auto* original = new PatternPickerControl(host, port, file, 331, 0);
    auto* copy = static_cast<PatternPickerControl*>(original->Clone(host, port));
    EXPECT_EQ(copy->icon, original->icon);
    // With both marked as owners, the shared icon would be deleted twice. Here deleting the copy
    // leaves the first picker's icon alone.
    EXPECT_EQ(copy->ownsIcon, 0);
    EXPECT_EQ(copy->GetCommand(), original->GetCommand());
    EXPECT_EQ(copy->patterns, original->patterns);
    delete copy;
}

StatusBarParts Choosers::AddStatusBarAndChoosers() {
    Add(MakeFourCharCode("cicn"), 200,
              MakeIconBytes(16, 16, [](int x, int y) { return (x + y) % 8 < 4 ? 1 : 2; }, {0x2060C0, 0xF0C020}));
    // The descriptions here start like a chooser's: command, place and size as five 32-bit fields.
    // What follows differs for each kind.
    std::vector<uint8_t> text(24, 0);
    Put32(text, 0, 4);
    Put32(text, 4, 4);
    Put32(text, 8, 4);
    Put32(text, 12, 170);
    Put32(text, 16, 20);
    Put16(text, 22, 80);
    Add(MakeFourCharCode("XTXT"), 400, text);
    // The tab divides the text between the columns of the status bar.
    UnicodeString255 status("Ready\t12 records");
    host->FindCommand(4)->SetStringValue(nullptr, &status, false);
    new StaticTextControl(host, port, file, 400, 0);
    // The title's length is at 22 and its four letters fill 23 to 26, the last bytes of the
    // description.
    std::vector<uint8_t> lock(27, 0);
    Put32(lock, 0, kCapsLockKind);
    Put32(lock, 4, 178);
    Put32(lock, 8, 4);
    Put32(lock, 12, 44);
    Put32(lock, 16, 20);
    lock[22] = 4;
    std::memcpy(lock.data() + 23, "CAPS", 4);
    Add(MakeFourCharCode("XKLI"), 401, lock);
    StatusBarParts parts{};
    parts.caps = new KeyLockIndicator(host, port, file, 401, 0);
    // A press and release of Caps Lock turns its lock on, and it stays on after the key is up. A
    // later pair turns it off again, which the window test uses.
    win32::SetKeyDown(win32::VK_CAPITAL, true);
    win32::SetKeyDown(win32::VK_CAPITAL, false);
    std::vector<uint8_t> icon(60, 0);
    Put32(icon, 0, 5);
    Put32(icon, 4, 226);
    Put32(icon, 8, 2);
    Put16(icon, 54, 1);
    Put16(icon, 56, 1);
    // The id of the 'cicn' added at the top of this method.
    Put16(icon, 58, 200);
    Add(MakeFourCharCode("XICO"), 402, icon);
    host->FindCommand(5)->SetLongValue(nullptr, 1, false);
    parts.picture = new IconControl(host, port, file, 402, 0);
    // Built without a file or description, so its place and height are set by hand. The last
    // argument is the full amount, 200; advancing by 100 fills half of it.
    parts.progress = new ProgressBarControl(host, port, nullptr, 0, 0, 200);
    parts.progress->MoveTo(4, 30, false);
    parts.progress->SetSize(parts.progress->width, 20, false);
    parts.progress->Advance(100);

    Add(MakeFourCharCode("XCCH"), 410, ChooserDescription(1, 4, 70, 60, 24));
    Add(MakeFourCharCode("XCCH"), 411, ChooserDescription(2, 70, 70, 60, 24));
    Add(MakeFourCharCode("XMNU"), 900, MenuBytes(9160, {{"None", 9161, 0}, {"1 pixel", 9162, 1}}));
    Add(MakeFourCharCode("XCCH"), 412, ChooserDescription(3, 136, 70, 60, 24, 0, 900));
    new ColorChooserControl(host, port, file, 410, 0);
    new PatternPickerControl(host, port, file, 411, 0);
    new LineChooserControl(host, port, file, 412, 0);
    host->FindCommand(1)->SetLongValue(nullptr, 0x2080F0, false);
    // The first pattern, as 1 would be no pattern.
    host->FindCommand(2)->SetLongValue(nullptr, 2, false);
    host->FindCommand(3)->SetLongValue(nullptr, 3, false);
    return parts;
}

TEST_F(Choosers, AStatusBarAndTheThreeChoosersSavedAsPng) {
    // The looks draw their elements from the shipped icons; the choosers
    // read this file's patterns.
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    StatusBarParts parts = AddStatusBarAndChoosers();
    KeyLockIndicator* caps = parts.caps;
    IconControl* picture = parts.picture;
    ProgressBarControl* progress = parts.progress;

    // The swap waits until the controls are built, because the pattern picker has read its
    // patterns from the test's file by then. It is undone right after the render, so that the
    // global does not keep pointing to a local object.
    ToolboxResourceFile* ours = GetFoundationGlobals().appResourceFile;
    GetFoundationGlobals().appResourceFile = &shipped;
    window->Render(port);
    GetFoundationGlobals().appResourceFile = ours;
    EXPECT_EQ(caps->lastLit, 1) << "drawn lit";
    // The icon of the value is shown, and the bar is filled half-way.
    Surface* pixels = TbxPortSurface(window->GetWindow());
    EXPECT_NE(pixels->At(picture->x + picture->width / 2, picture->y + picture->height / 2) & 0xFFFFFF, 0xFFFFFFu);
    // Sampled 40 pixels into the bar, well within its filled half, so the test need not know the
    // colour.
    uint32_t fill = Pixel(progress, 1 + 40, progress->height / 2);
    int32_t run = 0;
    // The inside of the bar is 158 pixels, its width less 1 at each side. At 100 of 200 the filled
    // part is 79.
    for (int32_t h = 1; h < 1 + 158; ++h) run += Pixel(progress, h, progress->height / 2) == fill;
    EXPECT_EQ(run, 79);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/status-bar-and-choosers.png"));
}

namespace {

// What runs at each pass of the system task while a list is open.
std::function<void()>& WhileListOpen() {
    // A trap routine is a plain function and cannot capture a test's variables, so the action is
    // kept here. While it is empty, the hooked system task does only its usual work.
    static std::function<void()> action;
    return action;
}
void SystemTaskWhileListOpen() {
    // Calls the base routine directly; going through the trap would come back to this function
    // without end.
    trapbase::SystemTask();
    if (WhileListOpen()) WhileListOpen()();
}

// The pixels of a pane's box in the window.
std::vector<uint32_t> BoxPixels(WindowView* window, Pane* pane) {
    // Rows from top to bottom, each from left to right, so two copies of the same pane can be
    // compared as a whole.
    Surface* pixels = TbxPortSurface(window->GetWindow());
    std::vector<uint32_t> box;
    for (int32_t v = 0; v < pane->height; ++v)
        for (int32_t h = 0; h < pane->width; ++h) box.push_back(pixels->At(pane->x + h, pane->y + v) & 0xFFFFFF);
    return box;
}

} // namespace

// One window of the controls: an edit control holding its caret, a
// drop-down with its list open (the list window saved too), the status bar,
// the three choosers and a check list.
TEST_F(Choosers, TheControlsWindowWithADropDownListOpenSavedAsPng) {
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    // The edit control reaches h 370 and the check list v 180, both beyond the fixture's 360 by
    // 160.
    window->SetSize(400, 200, false);
    StatusBarParts parts = AddStatusBarAndChoosers();

    std::vector<uint8_t> edit(58, 0);
    Put32(edit, 0, 6);
    Put32(edit, 4, 210);
    Put32(edit, 8, 30);
    Put32(edit, 12, 160);
    Put32(edit, 16, 22);
    Add(MakeFourCharCode("XEDT"), 420, edit);
    UnicodeString255 caretText("Caret here");
    CommandOf(6)->SetStringValue(nullptr, &caretText, false);
    auto* field = new EditControl(host, port, file, 420, 0);

    // The fixture's own small ids end at 6.
    host->Add(7, "Choice");
    DropDescription drop;
    drop.commandId = 7;
    drop.h = 210;
    drop.v = 70;
    drop.items = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"};
    Add(MakeFourCharCode("XDRP"), 430, DropBytes(drop));
    auto* names = new DropDownControl(host, port, file, 430, 0);

    // This function owns the marks and the labels, and the pane gets plain pointers to them. That
    // decides the order at the end of the test.
    auto checks = std::make_unique<BitArray>(4);
    auto labels = std::make_unique<ObjectArray>(0);
    for (const char* label : {"Standard", "Formatting", "Drawing", "Status"}) {
        UnicodeString255 text(label);
        labels->AppendString(&text, false);
    }
    checks->SetBoolean(1, 1);
    checks->SetBoolean(1, 3);
    auto* checkList = new CheckListPane(host, 0, 0);
    checkList->MoveTo(4, 110, false);
    checkList->SetSize(180, 70, false);
    checkList->SetColumns(checks.get(), labels.get());
    checkList->SelectRow(2);

    ASSERT_TRUE(field->RequestTarget());
    TextPane* caretPane = field->GetTextPane();
    ASSERT_NE(caretPane, nullptr);
    // The text has 10 characters, so this puts the caret after the last one with nothing selected.
    caretPane->SetSelection(10, 10);

    // The indicator's pixels unlit, then lit again.
    ToolboxResourceFile* ours = GetFoundationGlobals().appResourceFile;
    GetFoundationGlobals().appResourceFile = &shipped;
    // The helper left Caps Lock on, so this pair turns it off for the unlit picture. The pair
    // after the render turns it on again for the lit one.
    win32::SetKeyDown(win32::VK_CAPITAL, true);
    win32::SetKeyDown(win32::VK_CAPITAL, false);
    window->Render(port);
    std::vector<uint32_t> unlit = BoxPixels(window, parts.caps);
    EXPECT_EQ(parts.caps->lastLit, 0);
    win32::SetKeyDown(win32::VK_CAPITAL, true);
    win32::SetKeyDown(win32::VK_CAPITAL, false);

    // The list runs its own loop inside HandleKeyDown, and the test gets no control back until the
    // list closes. Hooking the system task, which the loop calls at each pass, lets the checks run
    // in between.
    TbxNSetTrapAddress(AsTrapRoutine(&SystemTaskWhileListOpen), kTrapSystemTask, 1);
    bool saved = false;
    int passes = 0;
    uint32_t currentRow = 0, otherRow = 0;
    std::vector<std::string> drawn;
    WhileListOpen() = [&] {
        // The work is done once, at the second pass; the others return at once.
        if (++passes != 2) return;
        WindowView* listWindow = names->dropDownWindow;
        ASSERT_NE(listWindow, nullptr);
        if (GraphicsPort* listPort = listWindow->PreparePort()) {
            listWindow->Render(listPort);
            listWindow->ReleasePort();
        }
        Surface* listPixels = TbxPortSurface(listWindow->GetWindow());
        // Rows are 14 high, so 7 is the middle of the first and 21 that of the second. Both
        // samples are taken 4 pixels from the right edge, away from the short names.
        currentRow = listPixels->At(listWindow->width - 4, 7) & 0xFFFFFF;
        otherRow = listPixels->At(listWindow->width - 4, 14 + 7) & 0xFFFFFF;
        EXPECT_TRUE(SavePortPng(listWindow->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/controls-window-list.png"));
        // The window drawn through the loop's port, from its corner.
        ASSERT_NE(names->trackingPort, nullptr);
        ClearDrawingLog();
        SetDrawingRecording(true);
        // The loop's port has its origin at the drop-down's corner. Moving it back by the
        // control's place makes the window draw from its own corner, and restoring it lets the
        // loop go on drawing in the right place.
        names->trackingPort->OffsetOrigin(-names->x, -names->y);
        window->Render(names->trackingPort);
        names->trackingPort->RestoreOrigin();
        SetDrawingRecording(false);
        // Copied, because the checks on it come after the loop has ended.
        drawn = DrawingLog();
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        saved = SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/controls-window.png");
        // Character 0x1B is Escape. It closes the list, which ends the loop and lets HandleKeyDown
        // return.
        EventQueuePost(ToolboxEvent{kKeyDown, uint32_t(0x35) << 8 | 0x1B, 0, Point{0, 0}, 0});
    };
    // The loop takes the window's port: the fixture's goes back meanwhile.
    window->ReleasePort();
    names->SetFocusMember(false);
    // The down arrow opens the list, and the call lasts until the posted key closes it.
    KeyEvent down(0, kKeyDownArrow, false, false, false);
    names->HandleKeyDown(&down);
    // The action refers to this test's local variables, so it must not stay in the static holder
    // after they are gone.
    WhileListOpen() = nullptr;
    // Taken again both for the drawing checks and because TearDown gives it back.
    port = window->PreparePort();
    GetFoundationGlobals().appResourceFile = ours;
    ASSERT_TRUE(saved);
    EXPECT_EQ(GetOpenPopup(), nullptr);

    // The indicator is drawn lit: its pixels differ from the unlit ones.
    EXPECT_EQ(parts.caps->lastLit, 1);
    EXPECT_NE(BoxPixels(window, parts.caps), unlit);
    // The bar is filled half-way: 79 of its 158 pixels.
    uint32_t fill = Pixel(parts.progress, 1 + 40, parts.progress->height / 2);
    int32_t run = 0;
    for (int32_t h = 1; h < 1 + 158; ++h) run += Pixel(parts.progress, h, parts.progress->height / 2) == fill;
    EXPECT_EQ(run, 79);
    EXPECT_TRUE(CaretShown(caretPane, TbxPortSurface(window->GetWindow()), 10)) << "the caret at the end of the text";
    // The list's current item is drawn in its own state.
    EXPECT_NE(currentRow, otherRow);
    // The recorded calls: the status parts, the indicator's title, the
    // drop-down's value and the check list's rows.
    auto drew = [&](const std::string& text) {
        // Unlike Drew this finds the text anywhere in a line, and it searches the copy made while
        // the list was open.
        for (const std::string& line : drawn)
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    for (const char* text : {"Ready", "12 records", "CAPS", "Alpha", "Standard", "Status", "Caret here"})
        EXPECT_TRUE(drew(text)) << text;
    // Deleted by hand, as the pane would otherwise outlive the marks and labels that go at the end
    // of this function.
    delete checkList;
}
