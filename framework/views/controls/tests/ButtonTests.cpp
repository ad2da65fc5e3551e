// Buttons, check controls and multi-buttons: built from their descriptions
// (whole, missing or cut), tracked with a scripted pointer (held, dragged
// out, released in and out), grouped, drawn with their icon families, and a
// tool bar of them beside a styled text field saved as PNG.
#include "framework/views/controls/Buttons.h"
#include "framework/graphics/Menu.h"

#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/graphics/tests/IconBytes.h"
#include "framework/views/controls/tests/ControlFixture.h"
#include "framework/views/tests/ViewFixture.h"
#include "framework/views/text/TextEditField.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/tests/TempFolder.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Copies the value in the machine's own byte order and checks no bounds, so the vector must
// already hold at + 4 bytes.
void Put32(std::vector<uint8_t>& data, size_t at, int32_t value) { std::memcpy(data.data() + at, &value, 4); }
void Put16(std::vector<uint8_t>& data, size_t at, int16_t value) { std::memcpy(data.data() + at, &value, 2); }

// A host-order description: the header (command, x, y, width, height) and
// a title at 20.
std::vector<uint8_t> Description(int32_t commandId, int32_t x, int32_t y, int32_t w, int32_t h,
                                 const std::string& title, size_t size) {
    // The bytes start at zero, so a flag, icon id or kind that a test does not set reads as 0. The
    // size must be at least 21 plus the title's length, since the copy below does not grow the
    // vector; it also decides which fields exist. With 57 bytes the last one is the flags byte at
    // 56.
    std::vector<uint8_t> data(size, 0);
    Put32(data, 0, commandId);
    Put32(data, 4, x);
    Put32(data, 8, y);
    Put32(data, 12, w);
    Put32(data, 16, h);
    // The title is a length byte and then its characters without a terminator: "Go" puts 2 at 20
    // and its letters at 21 and 22.
    data[20] = uint8_t(title.size());
    std::memcpy(data.data() + 21, title.data(), title.size());
    return data;
}

// Each pixel gets index 1, the first entry of the colour list, so one pixel anywhere in the icon
// is enough to recognise it.
std::vector<uint8_t> SolidIcon(uint32_t color) {
    return MakeIconBytes(16, 16, [](int, int) { return 1; }, {color});
}

// Gives each test its own resource file, a window, and a host whose commands the controls find by
// id. A test adds a description, builds a control from it under the host, clicks it with a script,
// and then reads the command's value and the host's list of performed commands.
class Buttons : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        TbxResetResources();
        file = new ToolboxResourceFile((folder / "Buttons.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
        window = OpenWindow(360, 220);
        host = new CommandHost(window);
        // The commands exist before the first control is built, so a description can name one of
        // them. The group tests use command 10 as the group's own and give the buttons lower ids.
        for (int32_t id = 1; id <= 13; ++id) host->Add(id, "Command");
        port = window->PreparePort();
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override {
        // The port is given back while the window still exists, and the file is deleted before the
        // resources are reset. The base fixture goes last because the steps above still use what
        // it set up.
        window->ReleasePort();
        EventQueueReset();
        delete file;
        TbxResetResources();
        TermTextFieldModule();
        ViewFixture::TearDown();
    }
    void Add(ResType type, int16_t id, const std::vector<uint8_t>& data) {
        // An older resource with this type and id goes first, so a test can replace a description
        // under the same id, as the cut test does for each length. The answer of AddResource is
        // compared with the id, which makes a failed add stop the helper.
        file->RemoveResourceById(type, id);
        ASSERT_EQ(file->AddResource(type, id, nullptr, data.data(), int32_t(data.size())), id);
    }
    // A plain button description, flags at 56.
    ButtonControl* MakeButton(int32_t commandId, uint8_t flags, int32_t x = 10, int16_t iconId = 0) {
        // The resource id is 100 plus the command id, so command 5 gets 'XBUT' 105 and buttons of
        // different commands do not replace each other's descriptions. The 57 bytes just reach the
        // flags; the icon id is at 52, and 0 there means no icon.
        std::vector<uint8_t> d = Description(commandId, x, 10, 40, 20, "", 57);
        Put16(d, 52, iconId);
        d[56] = flags;
        Add(MakeFourCharCode("XBUT"), int16_t(100 + commandId), d);
        return new ButtonControl(host, port, file, int16_t(100 + commandId), 0);
    }
    // The pane's point (h, v) on the screen.
    static Point Global(Pane* pane, int32_t h, int32_t v) {
        // A Point holds its vertical part first, so sv + v comes before sh + h. Swapping them
        // would still compile and put the clicks in the wrong place.
        int32_t sh = 0, sv = 0;
        pane->GetScreenLocation(&sh, &sv);
        return Point{int16_t(sv + v), int16_t(sh + h)};
    }
    static Point Centre(Pane* pane) { return Global(pane, pane->width / 2, pane->height / 2); }
    // Presses at `at` and runs the pane's click with the script's steps.
    static bool Click(Pane* pane, Point at, const std::vector<PointerStep>& steps) {
        // The pointer, the button and the whole script are set before the call, because the pane
        // tracks the mouse inside HandleMouseDown and returns only when the tracking ends. A
        // script therefore ends with a step whose button is up. Each step is a number of ticks, a
        // place and the button's state. The reset afterwards keeps one click's steps out of the
        // next.
        EventQueueSetMouse(at);
        EventQueueSetButton(true);
        EventQueueScriptPointer(steps.data(), int(steps.size()));
        EventRecord press = ViewFixture::Press(0, 0);
        bool answer = pane->HandleMouseDown(&press);
        EventQueueReset();
        EventQueueSetButton(false);
        return answer;
    }
    // One step: after 1 tick the button is up, still at the centre.
    static bool ClickInPlace(Pane* pane) { return Click(pane, Centre(pane), {{1, Centre(pane), false}}); }
    int32_t Value(int32_t commandId) { return host->FindCommand(commandId)->GetValueLong(); }
    // Counts the entries with this command id, whoever sent them. The list grows through the whole
    // test, so the counts are running totals unless a test clears it.
    size_t Performed(int32_t code) {
        size_t n = 0;
        for (auto& [sender, performed] : host->performed) n += performed == code;
        return n;
    }

    // Outlives the resource file inside it: TearDown deletes the file before the fixture's members
    // are destroyed.
    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
    WindowView* window = nullptr;
    // Superview of the controls and owner of the commands; its performed list holds a pair of
    // sender and command id for each command performed.
    CommandHost* host = nullptr;
    GraphicsPort* port = nullptr;
};

// The three cases run on one button and build on each other. Released outside, the value stays 0
// and nothing is performed. Dragged out and back in, it becomes 1 with one perform. A plain click
// then turns it back to 0, which makes two.
TEST_F(Buttons, AToggleFlipsOnlyWhenReleasedInside) {
    ButtonControl* toggle = MakeButton(1, 0x40);
    ASSERT_TRUE(toggle->toggles);
    // 30 pixels past the right edge: h 70 in the coordinates of a button 40 wide.
    Point outside = Global(toggle, toggle->width + 30, 2);
    struct Case {
        std::vector<PointerStep> steps;
        int32_t value;
        size_t performed;
    } cases[] = {
        {{{2, outside, true}, {2, outside, false}}, 0, 0},
        {{{2, outside, true}, {2, Centre(toggle), true}, {2, Centre(toggle), false}}, 1, 1},
        {{{2, Centre(toggle), false}}, 0, 2},
    };
    for (const Case& c : cases) {
        Click(toggle, Centre(toggle), c.steps);
        EXPECT_EQ(Value(1), c.value);
        EXPECT_EQ(Performed(1), c.performed);
        // The state of the tracking must be cleared after each click, also after a release
        // outside.
        EXPECT_EQ(toggle->heldOn, 0);
    }
}

// Flag 0x80 makes the button repeat. Its value is only on for the time of the press, unlike a
// toggle's.
TEST_F(Buttons, AnAutoRepeatButtonPerformsOnPressAndWhileHeldNotOnRelease) {
    ButtonControl* repeat = MakeButton(2, 0x80);
    ASSERT_TRUE(repeat->GetAutoRepeat());
    Point in = Centre(repeat);
    // Held for 60 ticks in steps of 10: performed at the press, then on each
    // pass from the double-click time (30) on: 30, 40, 50 and 60.
    std::vector<PointerStep> held;
    for (int i = 0; i < 6; ++i) held.push_back({10, in, true});
    // This release comes at tick 70 and must add nothing. The passes at 10 and 20 are too early,
    // so the press and the four later passes make the 5 expected below.
    held.push_back({10, in, false});
    Click(repeat, in, held);
    EXPECT_EQ(Performed(2), 5u);
    EXPECT_EQ(Value(2), 0) << "the value returns after the release";
    // Pressed and released at once: once.
    host->performed.clear();
    // The release at 1 tick comes long before the repeating starts, so only the press performs the
    // command.
    ClickInPlace(repeat);
    EXPECT_EQ(Performed(2), 1u);
}

TEST_F(Buttons, CheckBoxesCycleAndRadioButtonsStayOn) {
    // Width and height are 0, so the control has to size itself from its title. The flag for three
    // states is the top bit of byte 54.
    std::vector<uint8_t> three = Description(3, 10, 40, 0, 0, "Three", 56);
    three[54] = 0x80;
    Add(MakeFourCharCode("XCHK"), 300, three);
    Add(MakeFourCharCode("XCHK"), 301, Description(4, 10, 70, 0, 0, "Radio", 56));
    auto* box = new CheckBoxControl(host, port, file, 300, 0);
    auto* radio = new RadioButtonControl(host, port, file, 301, 0);
    EXPECT_TRUE(box->threeState);
    EXPECT_EQ(box->height, 20);
    EXPECT_GT(box->width, 24) << "the title and the box";
    EXPECT_LT(box->width, 120) << "a title sizes it, not the default";
    // Four clicks from 0 give 1, 2, 0 and 1, which shows the step from the third state back to the
    // first. Each click performs the command, hence the 4 below.
    for (int32_t expected : {1, 2, 0, 1}) {
        ClickInPlace(box);
        EXPECT_EQ(Value(3), expected);
    }
    EXPECT_EQ(Performed(3), 4u);
    ClickInPlace(radio);
    EXPECT_EQ(Value(4), 1);
    ClickInPlace(radio);
    EXPECT_EQ(Value(4), 1) << "a radio button that is on stays on";
    EXPECT_EQ(Performed(4), 1u) << "and is not performed again";
    // Released outside: nothing changes.
    Click(box, Centre(box), {{2, Global(box, box->width + 40, 2), true}, {2, Global(box, box->width + 40, 2), false}});
    EXPECT_EQ(Value(3), 1);
    EXPECT_EQ(Performed(3), 4u);
    // No description: 120 × 20 at (0, 0).
    auto* missing = new CheckBoxControl(host, port, file, 399, 3);
    EXPECT_EQ(missing->width, 120);
    EXPECT_EQ(missing->height, 20);
}

// Three buttons 40 wide with gaps of 10 form a chain. The group's command holds the command id of
// the chosen button, while each button's own command holds 1 or 0.
TEST_F(Buttons, AGroupStartsAtItsFirstAndPerformsWithTheChosenId) {
    ButtonControl* a = MakeButton(5, 0, 10);
    ButtonControl* b = MakeButton(6, 0, 60);
    ButtonControl* c = MakeButton(7, 0, 110);
    // Neighbours are linked in both directions before the group command is bound, so that each
    // button can reach the whole chain when binding picks the first one.
    a->SetNext(b);
    b->SetPrevious(a);
    b->SetNext(c);
    c->SetPrevious(b);
    for (ButtonControl* button : {a, b, c}) button->BindGroupCommand(10);
    EXPECT_TRUE(a->IsGrouped());
    EXPECT_EQ(a->GetGroupCommandId(), 10);
    EXPECT_EQ(Value(10), 5) << "the first starts selected";
    EXPECT_EQ(Value(5), 1);
    // Pressed on the first, dragged over the second to the third, released.
    Click(a, Centre(a), {{2, Centre(b), true}, {2, Centre(c), true}, {2, Centre(c), false}});
    // The drag from the first button ends on the third, so command 10 goes from 5 to 7. Crossing
    // the second button leaves no trace in its value.
    EXPECT_EQ(Value(10), 7);
    EXPECT_EQ(Value(7), 1);
    EXPECT_EQ(Value(5), 0);
    EXPECT_EQ(Value(6), 0);
    // One perform for the whole drag, with the group's id 10 and not 5, 6 or 7.
    ASSERT_EQ(host->performed.size(), 1u);
    EXPECT_EQ(host->performed[0].second, 10);
    // Released over the selected one again: no change, nothing performed.
    Click(c, Centre(c), {{2, Centre(c), false}});
    EXPECT_EQ(host->performed.size(), 1u);
}

TEST_F(Buttons, IconFamiliesDrawTheirDisabledIconOrAnEmbossedNormalOne) {
    Add(MakeFourCharCode("cicn"), 500, SolidIcon(0xFF0000));
    Add(MakeFourCharCode("cicn"), 501, SolidIcon(0x0000FF));
    // A family is 8 bytes of 16-bit icon ids: the normal icon's id is at 0 and the disabled icon's
    // at 6. A 0 at 6 leaves the second button without a disabled icon, so it has to change the
    // normal one when it is drawn.
    std::vector<uint8_t> withDisabled(8, 0), withoutDisabled(8, 0);
    Put16(withDisabled, 0, 500);
    Put16(withDisabled, 6, 501);
    Put16(withoutDisabled, 0, 500);
    Add(MakeFourCharCode("XIC#"), 600, withDisabled);
    Add(MakeFourCharCode("XIC#"), 601, withoutDisabled);
    ButtonControl* both = MakeButton(8, 0x08, 10, 600);
    ButtonControl* normalOnly = MakeButton(9, 0x08, 80, 601);
    ASSERT_NE(both->disabledIcon, nullptr);
    EXPECT_EQ(normalOnly->disabledIcon, nullptr);
    EXPECT_EQ(both->width, 40) << "the description's width is the larger";
    // The buttons are disabled through their commands and take the state from there at the next
    // render.
    for (int32_t id : {8, 9}) host->FindCommand(id)->SetEnabled(false, false);
    window->Render(port);
    Surface* pixels = TbxPortSurface(window->GetWindow());
    // Reads the middle of the button, 20 across and 10 down for 40 by 20, which the 16 by 16 icon
    // covers. The mask drops the top byte of the pixel, which holds no colour.
    auto centre = [&](ButtonControl* button) { return pixels->At(button->x + button->width / 2, button->y + button->height / 2); };
    EXPECT_EQ(centre(both) & 0xFFFFFF, 0x0000FFu) << "the disabled icon";
    EXPECT_NE(centre(normalOnly) & 0xFFFFFF, 0xFF0000u) << "embossed, not the plain normal icon";
    host->FindCommand(9)->SetEnabled(true, false);
    window->Render(port);
    EXPECT_EQ(centre(normalOnly) & 0xFFFFFF, 0xFF0000u) << "enabled: the normal icon";
}

TEST_F(Buttons, MultiButtonsPopUpBesideOrBelowAndWithoutADescriptionKeepTheirSize) {
    std::vector<uint8_t> d = Description(11, 50, 50, 10, 10, "Fonts", 64);
    // The kind takes the 4 bytes from 56 to 59, so a description needs 60 bytes before it can have
    // a menu. The id after it is at 60.
    Put32(d, 56, int32_t(MakeFourCharCode("TEXT")));
    Put16(d, 60, 9999);
    Add(MakeFourCharCode("XMBU"), 700, d);
    auto* multi = new MultiButtonControl(host, port, file, 700, 0);
    EXPECT_EQ(multi->GetClassCode(), int32_t(MakeFourCharCode("XMBU")));
    EXPECT_EQ(multi->locationH, 0) << "the tool bar places it";
    EXPECT_GT(multi->naturalWidth, 0);
    ASSERT_NE(multi->menu, nullptr);
    multi->SetAppearanceIndex(2);
    EXPECT_EQ(multi->appearanceIndex, 2);
    EXPECT_EQ(multi->menu->look, 2) << "the menu takes the control's look";
    for (uint8_t orientation : {0, 1, 2, 3}) {
        multi->SetOrientation(orientation);
        int32_t sh, sv, h, v;
        multi->GetScreenLocation(&sh, &sv);
        multi->GetPopupPoint(&h, &v);
        // Orientation 2 pops the menu up under the control's left edge; 0, 1 and 3 put it at the
        // right edge, level with the top. The width follows the same split: the host's width less
        // 8 beside, the natural width below.
        bool beside = orientation != 2;
        EXPECT_EQ(h, beside ? sh + multi->width : sh) << int(orientation);
        EXPECT_EQ(v, beside ? sv : sv + multi->height) << int(orientation);
        EXPECT_EQ(multi->width, beside ? host->width - 8 : multi->naturalWidth);
    }
    // No 'XMBU' 701 was added, so this control has neither a menu nor a command, and a click on it
    // must still be answered.
    auto* missing = new MultiButtonControl(host, port, file, 701, 0);
    EXPECT_EQ(missing->menu, nullptr);
    EXPECT_EQ(missing->width, host->width) << "the size its view part gave it";
    EXPECT_TRUE(ClickInPlace(missing)) << "unbound: nothing";
    EXPECT_TRUE(host->performed.empty());
}

TEST_F(Buttons, CutDescriptionsReadTheirMissingFieldsAsAbsent) {
    Add(MakeFourCharCode("cicn"), 500, SolidIcon(0xFF0000));
    std::vector<uint8_t> family(8, 0);
    Put16(family, 0, 500);
    Put16(family, 2, 500);
    std::vector<uint8_t> button = Description(1, 5, 5, 0, 0, "Go", 57);
    Put16(button, 52, 600);
    button[56] = 0xF8;
    std::vector<uint8_t> check = Description(3, 5, 5, 0, 0, "Check", 56);
    check[54] = 0x80;
    std::vector<uint8_t> multi = Description(11, 5, 5, 0, 0, "Colours", 64);
    Put32(multi, 56, int32_t(MakeFourCharCode("HCOL")));
    // Each length from 0 to 64 is tried. The descriptions are 57, 56 and 64 bytes long, so the
    // shorter ones stay whole once the cut has passed their end.
    for (size_t cut = 0; cut <= 64; ++cut) {
        // The family is 8 bytes; beyond that cut the whole one added at 8 stays in the file.
        if (cut <= family.size()) Add(MakeFourCharCode("XIC#"), 600, std::vector<uint8_t>(family.begin(), family.begin() + long(cut)));
        Add(MakeFourCharCode("XBUT"), 100, std::vector<uint8_t>(button.begin(), button.begin() + long(std::min(cut, button.size()))));
        Add(MakeFourCharCode("XCHK"), 300, std::vector<uint8_t>(check.begin(), check.begin() + long(std::min(cut, check.size()))));
        Add(MakeFourCharCode("XMBU"), 700, std::vector<uint8_t>(multi.begin(), multi.begin() + long(std::min(cut, multi.size()))));
        auto* b = new ButtonControl(host, port, file, 100, 0);
        auto* k = new CheckBoxControl(host, port, file, 300, 0);
        auto* m = new MultiButtonControl(host, port, file, 700, 0);
        // A byte at offset n exists from a cut of n + 1 on: the flags at 56 from 57, the
        // three-state flag at 54 from 55. The menu kind needs its last byte at 59, so 60.
        EXPECT_EQ(b->toggles, cut >= 57 ? 1 : 0) << cut;
        // The icon id at 52 is whole from a cut of 54, but the icon is expected only when the
        // flags byte is there too.
        EXPECT_EQ(b->icon != nullptr, cut >= 57 && cut >= 2) << cut;
        EXPECT_EQ(k->threeState, cut >= 55 ? 1 : 0) << cut;
        EXPECT_EQ(m->menu != nullptr, cut >= 60) << cut;
        EXPECT_GT(b->width, 0);
        // The controls of a round go before the next one, otherwise 65 sets of them would pile up
        // in the host.
        delete b;
        delete k;
        delete m;
    }
}

} // namespace

// Declared outside the unnamed namespace, because inside it these would be different functions,
// local to this file, and would not link to the fuzz target. The answer is 1 when the button got
// an icon.
int ButtonDescriptionFuzzInput(const uint8_t* data, size_t size);
void ButtonDescriptionFuzzDone();

namespace {

// Seeds whole and cut at every length, damaged at random, and with counts
// and ids at their limits, through the fuzz target.
TEST_F(Buttons, DamagedAndCutButtonDescriptionsKeepTheirFieldsAbsent) {
    std::vector<uint8_t> button = Description(1, 5, 5, 0, 0, "Go", 57);
    // The ids have to match those the fuzz target stores under: it puts the family at 'XIC#' 2,
    // and the icon the family names is 'cicn' 3.
    Put16(button, 52, 2);
    button[56] = 0xF8;
    std::vector<uint8_t> family(8, 0);
    Put16(family, 0, 3);
    Put16(family, 6, 3);
    std::vector<uint8_t> check = Description(3, 5, 5, 0, 0, "Check", 56);
    check[54] = 0x80;
    std::vector<uint8_t> multi = Description(11, 5, 5, 0, 0, "Patterns", 64);
    Put32(multi, 56, int32_t(MakeFourCharCode("HPAT")));
    auto seed = [&](const std::vector<uint8_t>& b, const std::vector<uint8_t>& f, const std::vector<uint8_t>& k,
                    const std::vector<uint8_t>& m) {
        // The three lengths come first and the fourth description has none, since it takes what
        // remains. With 57, 8, 56 and 64 bytes the whole input is 188.
        std::vector<uint8_t> in{uint8_t(b.size()), uint8_t(f.size()), uint8_t(k.size())};
        for (const auto* part : {&b, &f, &k, &m}) in.insert(in.end(), part->begin(), part->end());
        return in;
    };
    std::vector<uint8_t> whole = seed(button, family, check, multi);
    EXPECT_EQ(ButtonDescriptionFuzzInput(whole.data(), whole.size()), 1) << "the seed builds its icon";
    // A shorter input cuts the description it ends in and leaves the later ones empty: at 60 bytes
    // the button is whole and the other three have length 0.
    for (size_t cut = 0; cut < whole.size(); cut += 3) ButtonDescriptionFuzzInput(whole.data(), cut);
    // Limits: an icon id naming a family that is not there, a negative one,
    // a family naming no icons.
    for (int16_t id : {int16_t(32767), int16_t(-32768), int16_t(9)}) {
        std::vector<uint8_t> b = button;
        Put16(b, 52, id);
        std::vector<uint8_t> in = seed(b, std::vector<uint8_t>(8, 0), check, multi);
        EXPECT_EQ(ButtonDescriptionFuzzInput(in.data(), in.size()), 0);
    }
    // A xorshift generator with a fixed start, so each run damages the same bytes and a failure
    // can be repeated. The start must not be 0, which the shifts would never leave.
    uint32_t state = 88172645u;
    for (int round = 0; round < 120; ++round) {
        std::vector<uint8_t> in = whole;
        for (int n = 0; n < 3; ++n) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The index starts after the three length bytes and runs from 3 to 187, so the damage
            // falls on the fields and the input is still split at the same places.
            in[3 + state % (in.size() - 3)] = uint8_t(state >> 8);
        }
        ButtonDescriptionFuzzInput(in.data(), in.size());
    }
    // The fuzz target keeps its window and file in a static object, which would otherwise stay
    // open after this test.
    ButtonDescriptionFuzzDone();
}

TEST_F(Buttons, AToolBarAndAStyledFieldSavedAsPng) {
    // Diagonal stripes in two colours, 3 pixels of each, so the checks at the end can tell the
    // icon's own colours from an embossed drawing.
    Add(MakeFourCharCode("cicn"), 500, MakeIconBytes(16, 16, [](int x, int y) { return (x + y) % 6 < 3 ? 1 : 2; },
                                                     {0x2060C0, 0xF0C020}));
    std::vector<uint8_t> family(8, 0);
    Put16(family, 0, 500);
    Add(MakeFourCharCode("XIC#"), 600, family);
    ButtonControl* push = MakeButton(1, 0, 4);
    push->SetFlat(true);
    MakeButton(2, 0x40, 48);
    host->FindCommand(2)->SetLongValue(nullptr, 1, false);
    ButtonControl* trio[3] = {MakeButton(5, 0, 92), MakeButton(6, 0, 120), MakeButton(7, 0, 148)};
    // The trio stands 28 apart, so its buttons are narrowed from 40 to 26, which leaves 2 pixels
    // between them.
    for (int i = 0; i < 3; ++i) {
        trio[i]->SetSize(26, 20, false);
        if (i > 0) trio[i]->SetPrevious(trio[i - 1]);
        if (i < 2) trio[i]->SetNext(trio[i + 1]);
        trio[i]->BindGroupCommand(10);
    }
    ButtonControl* iconButton = MakeButton(8, 0x08, 180, 600);
    ButtonControl* disabled = MakeButton(9, 0x08, 224, 600);
    host->FindCommand(9)->SetEnabled(false, false);
    int32_t checkY = 36;
    // The boxes start at 4, 94 and 184. Their descriptions name command 0; the constructors below
    // pass 3, 12 and 4 instead, and the values set there put the boxes in their three states.
    for (int32_t state = 0; state < 3; ++state) {
        std::vector<uint8_t> d =
            Description(0, 4 + 90 * state, checkY, 0, 0, state == 0 ? "Off" : state == 1 ? "On" : "Mixed", 56);
        d[54] = 0x80;
        Add(MakeFourCharCode("XCHK"), int16_t(300 + state), d);
    }
    auto* off = new CheckBoxControl(host, port, file, 300, 3);
    auto* on = new CheckBoxControl(host, port, file, 301, 12);
    auto* mixed = new CheckBoxControl(host, port, file, 302, 4);
    host->FindCommand(12)->SetLongValue(nullptr, 1, false);
    host->FindCommand(4)->SetLongValue(nullptr, 2, false);
    for (CheckBoxControl* box : {off, on, mixed}) box->SetSize(86, 20, false);
    Add(MakeFourCharCode("XCHK"), 310, Description(11, 270, checkY, 80, 0, "Radio", 56));
    new RadioButtonControl(host, port, file, 310, 0);
    host->FindCommand(11)->SetLongValue(nullptr, 1, false);
    std::vector<uint8_t> md = Description(13, 0, 0, 0, 0, "Colour", 64);
    Put32(md, 56, int32_t(MakeFourCharCode("HCOL")));
    Add(MakeFourCharCode("XMBU"), 700, md);
    auto* multi = new MultiButtonControl(host, port, file, 700, 0);
    // A multi-button does not take its place from the description, so it is moved here by hand.
    multi->MoveTo(268, 10, false);

    RectShape frame(4, 64, 350, 150);
    auto* field = new TextEditField(host, &frame);
    const std::string text = "A TextEdit field beside a tool bar: bold, italic and large runs, with a selection.";
    field->InsertText(text.data(), int32_t(text.size()), true);
    // Offsets count characters from 0 and leave out the end: 2 to 10 is "TextEdit". Each style
    // goes to the selection made just before it.
    field->SetSelection(2, 10);
    field->SetBold(true);
    field->SetSelection(36, 40);
    field->SetItalic(true);
    field->SetSelection(49, 54);
    field->SetFontSize(18);
    // The field takes the focus before the window is rendered, since the selection is then checked
    // by its inverted pixels.
    field->GetPane()->SetFocusMember(true);
    ASSERT_TRUE(field->GetPane()->RequestTarget());
    // Set last, and clear of the three styled runs, so the point looked up below is in plain text.
    field->SetSelection(12, 20);

    window->Render(port);
    Surface* pixels = TbxPortSurface(window->GetWindow());
    // The selection is inverted: its first character's cell has black.
    TERec* r = field->GetPane()->Record();
    Point at = TbxTEGetPoint(12, field->GetPane()->GetRecord());
    // Turns the text's point into a window position: less the corner of the view rectangle, plus
    // the pane's corner. Two pixels right and one up lead from the character's corner into its
    // cell.
    int32_t h = field->GetPane()->x + (at.h - r->viewRect.left) + 2, v = field->GetPane()->y + (at.v - r->viewRect.top) - 1;
    EXPECT_EQ(pixels->At(h, v) & 0xFFFFFF, 0u) << "the inverted selection";
    // The disabled icon button shows the icon embossed: none of its colours.
    uint32_t c = pixels->At(disabled->x + disabled->width / 2, disabled->y + disabled->height / 2) & 0xFFFFFF;
    EXPECT_NE(c, 0x2060C0u);
    EXPECT_NE(c, 0xF0C020u);
    uint32_t n = pixels->At(iconButton->x + iconButton->width / 2, iconButton->y + iconButton->height / 2) & 0xFFFFFF;
    EXPECT_TRUE(n == 0x2060C0u || n == 0xF0C020u) << "the enabled icon in its colours";
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/buttons-and-text-field.png"));
}

} // namespace
