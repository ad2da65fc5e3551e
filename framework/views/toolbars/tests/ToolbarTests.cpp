// Toolbars built from their resources: an empty bar without one, spacers
// parked at the start and 8 wide between items, the bar's thickness by its
// tallest item, the floating wrapping nearest 4:3, button groups, the class
// each item type builds, the button menu bar's texts and overflow button,
// the state written back, and the bottom bar's two sides and progress gauge.
#include "framework/views/toolbars/Toolbars.h"
#include "framework/views/toolbars/tests/ToolbarFixture.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/graphics/MenuRegistry.h"
#include "platform/win32/Menus.h"
#include "framework/graphics/Menu.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/MenuBar.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"
#include "platform/toolbox/Startup.h"

#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/MenuItems.h"
#include "framework/graphics/PanelMenus.h"
#include "framework/graphics/ResourceMenu.h"
#include "framework/views/controls/Buttons.h"
#include "framework/views/controls/EditControl.h"
#include "framework/views/controls/PopupControls.h"
#include "framework/views/controls/Choosers.h"
#include "framework/views/controls/StatusControls.h"
#include "framework/views/controls/tests/ControlFixture.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/tests/TempFolder.h"

#include <cstring>
#include <string>
#include <vector>

int ToolbarFuzzInput(const uint8_t* data, size_t size);
void ToolbarFuzzDone();

namespace {

using namespace toolbar_resources;

constexpr ResType kBar = MakeFourCharCode("XBAR");
constexpr ResType kMenuBar = MakeFourCharCode("XMBA");
constexpr ResType kButton = MakeFourCharCode("XBUT");

class Toolbars : public ToolbarFixture {
protected:
    void SetUp() override {
        ToolbarFixture::SetUp();
        host = commands;
    }
    ToolBarControl* Bar(uint8_t area, uint8_t flags, const std::vector<std::pair<const char*, int16_t>>& items,
                        int32_t h = 0, int32_t v = 0) {
        Add(kBar, 200, BarBytes(area, flags, h, v, items));
        return new ToolBarControl(host, port, file, 200);
    }
    // The bar's items in order, the grip left out.
    static std::vector<Pane*> Items(View* bar, Pane* grip) {
        std::vector<Pane*> items;
        for (int32_t n = 1; Pane* pane = bar->GetSubview(n); ++n)
            if (pane != grip) items.push_back(pane);
        return items;
    }
    // Button menu bar 300: two multi-buttons ('XMBU' 30 and 31, commands
    // firstCommand and the next) with menus of the kind given, around
    // button 7.
    ButtonMenuBar* MultiButtonBar(ResType menuKind, int32_t firstCommand, ResourceFile* frameworkFile) {
        for (int16_t id : {30, 31}) {
            std::vector<uint8_t> d = toolbar_resources::Description(firstCommand + id - 30, 50, 18, 64);
            toolbar_resources::Put32(d, 56, int32_t(menuKind));
            toolbar_resources::Put16(d, 60, id);
            Add(MakeFourCharCode("XMBU"), id, d);
        }
        Add(kMenuBar, 300, BarBytes(kDockTop, 0x80, 0, 0, {{"XMBU", 30}, {"XBUT", 7}, {"XMBU", 31}}, true));
        return new ButtonMenuBar(host, port, file, 300, frameworkFile);
    }

    // The test window stands for the main window, so pop-ups are tracked for it.
    win32::HWND MakeWindowTheMainWindow() {
        PortInitRecord record{};
        record.version = kPortInitVersion;
        record.frameWindow = window->GetHwnd();
        TbxOpenPortResources(&record);
        return window->GetHwnd();
    }
    // The screen point (dh, dv) from a pane's corner.
    static Point ScreenPoint(Pane* pane, int32_t dh, int32_t dv) {
        int32_t h = 0, v = 0;
        pane->GetScreenLocation(&h, &v);
        return Point{int16_t(v + dv), int16_t(h + dh)};
    }

    CommandHost* host = nullptr;
};

TEST_F(Toolbars, WithoutItsResourceABarIsEmptyAndNotDocked) {
    auto* bar = new ToolBarControl(host, port, file, 321);
    EXPECT_EQ(bar->CountSubviews(), 0);
    EXPECT_EQ(bar->grip, nullptr);
    EXPECT_EQ(bar->area, kDockFloating);
    EXPECT_EQ(bar->width, 0);
    EXPECT_EQ(bar->height, 0);
    EXPECT_EQ(bar->locationH, 0);
    EXPECT_EQ(bar->locationV, 0);
    EXPECT_EQ(bar->id, 321);
}

TEST_F(Toolbars, LeadingSpacersAreParkedAndASpacerBetweenButtonsIsEightWide) {
    ToolBarControl* bar =
        Bar(kDockTop, 0x80, {{"XTSP", 0}, {"XSPC", 0}, {"XBUT", 1}, {"XSPC", 0}, {"XBUT", 2}}, 10, 4);
    std::vector<Pane*> items = Items(bar, bar->grip);
    ASSERT_EQ(items.size(), 5u);
    for (int n : {0, 1}) {
        EXPECT_EQ(items[n]->locationH, kParkedPlace) << n;
        EXPECT_EQ(items[n]->locationV, kParkedPlace) << n;
    }
    EXPECT_EQ(items[2]->locationH, 2);
    EXPECT_EQ(items[2]->locationV, 2);
    EXPECT_EQ(items[3]->locationH, 26);
    EXPECT_EQ(items[3]->width, 8);
    EXPECT_EQ(items[3]->height, 20);
    EXPECT_EQ(items[4]->locationH, 34);
    // 4 + 24 + 8 + 24: the leading spacers count nothing.
    EXPECT_EQ(bar->GetHorizontalLength(), 60);
    EXPECT_EQ(bar->width, 60);
    EXPECT_EQ(bar->height, 24);
    EXPECT_EQ(bar->locationH, 10);
    EXPECT_TRUE(bar->visible);
    EXPECT_EQ(bar->savedVisibility, 1);

    // With a grip the first item moves 10 pixels right and the grip stands
    // at (2, 2), 8 wide and as high as the bar less 4.
    ToolBarControl* gripped = Bar(kDockTop, 0xA0, {{"XBUT", 1}, {"XBUT", 2}});
    ASSERT_NE(gripped->grip, nullptr);
    EXPECT_EQ(gripped->GetHorizontalLength(), 4 + 10 + 48);
    EXPECT_EQ(gripped->grip->locationH, 2);
    EXPECT_EQ(gripped->grip->width, 8);
    EXPECT_EQ(gripped->grip->height, gripped->height - 4);
    EXPECT_EQ(Items(gripped, gripped->grip)[0]->locationH, 12);
}

TEST_F(Toolbars, ThicknessFollowsTheTallestItem) {
    struct Case {
        int16_t button;
        int32_t horizontal, vertical;
    } cases[] = {{5, 16, 28}, {1, 24, 28}, {6, 28, 28}, {7, 34, 44}};
    for (const Case& c : cases) {
        ToolBarControl* top = Bar(kDockTop, 0x80, {{"XBUT", c.button}});
        EXPECT_EQ(top->height, c.horizontal) << c.button;
        ToolBarControl* left = Bar(kDockLeft, 0x80, {{"XBUT", c.button}, {"XSPC", 0}, {"XBUT", c.button}});
        EXPECT_EQ(left->width, c.vertical) << c.button;
        // A spacer between side items is as wide as the bar less 4, 8 high.
        std::vector<Pane*> items = Items(left, left->grip);
        EXPECT_EQ(items[1]->width, c.vertical - 4);
        EXPECT_EQ(items[1]->height, 8);
        EXPECT_EQ(items[2]->locationV, 2 + items[0]->height + 8);
    }
    // Items narrower than 20 still make a side bar 24 wide.
    Add(kButton, 8, Description(8, 10, 10));
    EXPECT_EQ(Bar(kDockRight, 0x80, {{"XBUT", 8}})->width, 24);
}

TEST_F(Toolbars, AFloatingBarTakesTheWrappingNearestFourToThree) {
    Add(kButton, 9, Description(9, 24, 24));
    std::vector<std::pair<const char*, int16_t>> ten(10, {"XBUT", 9});
    ToolBarControl* bar = Bar(kDockFloating, 0xA0, ten);
    // Five buttons a row (4 + 5 × 24 wide) measured with four a row in
    // three rows: 124 × 80, ratio 1.55; four a row (100 × 106, 0.94) and six
    // (148 × 54, 2.74) lie further from 1.33.
    ToolbarSize preferred = bar->GetPreferredFloatingSize();
    EXPECT_EQ(preferred.width, 124);
    EXPECT_EQ(preferred.height, 80);
    EXPECT_EQ(bar->width, 124);
    EXPECT_EQ(bar->height, 80);
    // Laid out in rows from (2, 2), none past the bar's right edge less 2.
    std::vector<Pane*> items = Items(bar, bar->grip);
    EXPECT_EQ(items[0]->locationH, 2);
    EXPECT_EQ(items[0]->locationV, 2);
    for (Pane* item : items) EXPECT_LE(item->locationH + item->width, bar->width - 2);
    EXPECT_EQ(items[5]->locationV, 28);
    // The grip of a floating bar is parked outside it.
    EXPECT_EQ(bar->grip->locationH, kParkedPlace);
    // Narrower widths give more rows.
    EXPECT_GT(bar->GetFloatingHeightForWidth(60), bar->GetFloatingHeightForWidth(200));
    EXPECT_EQ(bar->GetFloatingHeightForWidth(1000), 28);
}

TEST_F(Toolbars, GroupsChainConsecutiveButtonsAfterTheirMarker) {
    // A check box right after the marker forms no group.
    ToolBarControl* none = Bar(kDockTop, 0x80, {{"XGRP", 11}, {"XCHK", 3}, {"XBUT", 1}, {"XBUT", 2}});
    std::vector<Pane*> loose = Items(none, none->grip);
    ASSERT_EQ(loose.size(), 3u);
    for (Pane* item : {loose[1], loose[2]}) {
        auto* button = static_cast<ButtonControl*>(item);
        EXPECT_FALSE(button->IsGrouped());
        EXPECT_EQ(button->previous, nullptr);
        EXPECT_EQ(button->next, nullptr);
    }

    ToolBarControl* bar =
        Bar(kDockTop, 0x80, {{"XBUT", 4}, {"XGRP", 12}, {"XBUT", 1}, {"XBUT", 2}, {"XBUT", 3}, {"XSPC", 0}, {"XBUT", 4}});
    std::vector<Pane*> items = Items(bar, bar->grip);
    ASSERT_EQ(items.size(), 6u);
    auto* before = static_cast<ButtonControl*>(items[0]);
    auto* a = static_cast<ButtonControl*>(items[1]);
    auto* b = static_cast<ButtonControl*>(items[2]);
    auto* c = static_cast<ButtonControl*>(items[3]);
    auto* after = static_cast<ButtonControl*>(items[5]);
    EXPECT_FALSE(before->IsGrouped());
    EXPECT_FALSE(after->IsGrouped());
    for (ButtonControl* button : {a, b, c}) {
        EXPECT_TRUE(button->IsGrouped());
        EXPECT_EQ(button->GetGroupCommandId(), 12);
        EXPECT_TRUE(button->flat) << "toolbar buttons are flat";
    }
    EXPECT_EQ(a->previous, nullptr);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->previous, a);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(after->previous, nullptr);
}

// Without run-time type information a pane's class is told by its table of
// virtual operations: the item must share it with a pane made directly.
const void* ClassOf(const Pane* pane) { return *reinterpret_cast<const void* const*>(pane); }

TEST_F(Toolbars, EachItemTypeBuildsItsClass) {
    // Descriptions of the kinds still to come: a place and size each, the
    // chooser kinds reading the colour chooser's description.
    for (const char* type : {"XEDT", "XDRP", "XTXT", "XKLI", "XICO", "XCCH"})
        Add(Code(type), 30, Description(2, 50, 18));
    Add(MakeFourCharCode("XCHK"), 30, Description(2, 50, 18));
    Add(MakeFourCharCode("XMBU"), 30, Description(2, 50, 18));
    Add(kButton, 30, Description(2, 50, 18));
    View* samples = new View(host, nullptr);
    struct Case {
        const char* type;
        Pane* sample;
    } cases[] = {
        {"XBUT", new ButtonControl(samples, port, file, 30, 0)},
        {"XCHK", new CheckBoxControl(samples, port, file, 30, 0)},
        {"XMBU", new MultiButtonControl(samples, port, file, 30, 0)},
        {"XEDT", new EditControl(samples, port, file, 30, 0)},
        {"XDRP", new DropDownControl(samples, port, file, 30, 0)},
        {"XTXT", new StaticTextControl(samples, port, file, 30, 0)},
        {"XKLI", new KeyLockIndicator(samples, port, file, 30, 0)},
        {"XICO", new IconControl(samples, port, file, 30, 0)},
        {"XCCH", new ColorChooserControl(samples, port, file, 30, 0)},
        {"XPCH", new PatternPickerControl(samples, port, file, 30, 0)},
        {"XLCH", new LineChooserControl(samples, port, file, 30, 0)},
        {"XSPC", new ToolbarSpacer(samples, true)},
        {"XTSP", new ToolbarSpacer(samples, false)},
    };
    std::vector<std::pair<const char*, int16_t>> entries{{"XTAB", 1}, {"ZZZZ", 1}};
    for (const Case& c : cases) entries.push_back({c.type, 30});
    ToolBarControl* bar = Bar(kDockTop, 0x80, entries);
    std::vector<Pane*> items = Items(bar, bar->grip);
    ASSERT_EQ(items.size(), std::size(cases)) << "'XTAB' and unknown types make no item";
    for (size_t n = 0; n < std::size(cases); ++n) {
        EXPECT_EQ(ClassOf(items[n]), ClassOf(cases[n].sample)) << cases[n].type;
        // The multi-button takes its own width from its menu.
        if (n < 11 && n != 2) {
            EXPECT_EQ(items[n]->width, 50) << cases[n].type;
            // An icon control is at least as high as its title's font.
            if (std::string(cases[n].type) != "XICO") {
                EXPECT_EQ(items[n]->height, 18) << cases[n].type;
            }
            EXPECT_EQ(static_cast<CommandControl*>(items[n])->GetCommandId(), 2) << cases[n].type;
        }
    }
    EXPECT_NE(ClassOf(cases[3].sample), ClassOf(cases[4].sample)) << "the coming kinds are classes of their own";
    EXPECT_TRUE(static_cast<ToolbarSpacer*>(items[11])->drawn);
    EXPECT_FALSE(static_cast<ToolbarSpacer*>(items[12])->drawn);
    // Without a description a control of a coming kind is 60 × 20.
    auto* missing = new DropDownControl(host, port, file, 99, 0);
    EXPECT_EQ(missing->width, 60);
    EXPECT_EQ(missing->height, 20);
}

TEST_F(Toolbars, TheButtonMenuBarKeepsItsTextsAndPlacesItsOverflowButton) {
    ToolboxResourceFile framework((folder / "Framework.RSR").c_str(), true);
    std::vector<uint8_t> overflow = Description(3, 12, 16);
    framework.AddResource(kButton, 9054, nullptr, overflow.data(), int32_t(overflow.size()));
    std::vector<uint8_t> data = BarBytes(kDockTop, 0x90, 0, 0, {{"XMBU", 40}, {"XMBU", 41}}, true);
    data[42] = 4;
    std::memcpy(data.data() + 43, "File", 4);
    data[74] = 3;
    std::memcpy(data.data() + 75, "Bar", 3);
    Add(kMenuBar, 300, data);
    auto* bar = new ButtonMenuBar(host, port, file, 300, &framework);
    EXPECT_EQ(bar->GetClassCode(), int32_t(kMenuBar));
    EXPECT_TRUE(bar->IsButtonMenuBar());
    EXPECT_EQ(bar->text1.GetLength(), 4);
    EXPECT_EQ(bar->text2.GetLength(), 3);
    ASSERT_NE(bar->overflowButton, nullptr);
    EXPECT_EQ(bar->width, host->width) << "a button menu bar always stretches";
    EXPECT_EQ(bar->overflowButton->locationH, bar->width - 12 - 4);
    EXPECT_EQ(bar->overflowButton->locationV, 3);
    // The overflow button counts in no measure: two 60-wide multi-buttons.
    EXPECT_EQ(bar->GetHorizontalLength(), 4 + 2 * Items(bar, bar->grip)[1]->width);

    // Without bit 4 there is no overflow button.
    data[1] = 0x80;
    Add(kMenuBar, 301, data);
    EXPECT_EQ((new ButtonMenuBar(host, port, file, 301, &framework))->overflowButton, nullptr);
}

TEST_F(Toolbars, TheShippedResourcesHoldTheContextMenusAndTheOverflowButton) {
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    ASSERT_TRUE(shipped.IsOpen());
    struct Case {
        int16_t id;
        std::vector<int32_t> commands;
    } cases[] = {{9000, {32, 33}}, {9001, {31, 33}}};
    for (int32_t id : {31, 32, 33}) host->Add(id, "Toolbar command");
    for (const Case& c : cases) {
        ResourceMenu menu(static_cast<Pane*>(host), &shipped, c.id, port);
        ASSERT_EQ(menu.GetItemCount(), int32_t(c.commands.size())) << c.id;
        for (size_t n = 0; n < c.commands.size(); ++n) {
            MenuItem* item = menu.GetItem(int32_t(n) + 1);
            ASSERT_NE(item, nullptr);
            ASSERT_NE(item->command, nullptr) << c.id << " item " << n + 1;
            EXPECT_EQ(item->command->GetId(), c.commands[n]) << c.id << " item " << n + 1;
            UnicodeString255 text;
            item->GetText(&text);
            EXPECT_GT(text.GetLength(), 0) << c.id << " item " << n + 1;
        }
    }
    Add(kMenuBar, 300, BarBytes(kDockTop, 0x90, 0, 0, {{"XBUT", 1}}, true));
    auto* bar = new ButtonMenuBar(host, port, file, 300, &shipped);
    ASSERT_NE(bar->overflowButton, nullptr);
    // At least its stored 12 × 20, wider for its title.
    EXPECT_GE(bar->overflowButton->width, 12);
    EXPECT_GE(bar->overflowButton->height, 20);
    ASSERT_NE(bar->overflowButton->GetTitle(), nullptr);
    EXPECT_EQ(bar->overflowButton->GetTitle()->GetLength(), 2);
    EXPECT_EQ(bar->overflowButton->locationH, bar->width - bar->overflowButton->width - 4);
}

TEST_F(Toolbars, SavingWritesAreaPlaceAndVisibilityAndKeepsTheOtherFlags) {
    ToolBarControl* bar = Bar(kDockLeft, 0xE0, {{"XBUT", 1}}, 0, 30);
    bar->savedVisibility = 0;
    bar->SaveState(file);
    ToolbarDescription read;
    ASSERT_TRUE(ReadToolbarDescription(file, kBar, 200, &read));
    EXPECT_EQ(read.flags, 0x60);
    EXPECT_EQ(read.area, kDockLeft);
    EXPECT_EQ(read.v, 30);
    ASSERT_EQ(read.items.size(), 1u);

    // A floating bar stores where it was docked before.
    bar->SetArea(kDockFloating);
    bar->previousH = 7;
    bar->previousV = 9;
    bar->savedVisibility = 1;
    bar->SaveState(file);
    ASSERT_TRUE(ReadToolbarDescription(file, kBar, 200, &read));
    EXPECT_EQ(read.area, kDockLeft);
    EXPECT_EQ(read.h, 7);
    EXPECT_EQ(read.v, 9);
    EXPECT_EQ(read.flags, 0xE0);
}

TEST_F(Toolbars, AContextPressOpensTheToolbarMenuOfACustomisableBar) {
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    ASSERT_TRUE(shipped.IsOpen());
    GetFoundationGlobals().appResourceFile = &shipped;
    MenuPicker picker;
    win32::SetDialogResponder(&picker);
    struct Case {
        uint8_t flags;
        bool customisable;
        bool opens;
    } cases[] = {{0xA0, true, true}, {0x80, true, false}, {0xA0, false, false}};
    for (const Case& c : cases) {
        picker.shown.clear();
        ToolBarControl* bar = Bar(kDockTop, c.flags, {{"XBUT", 1}});
        bar->customisable = c.customisable;
        EventRecord press(bar->width - 1, 2, 0, false, true, false, false, false, 1, 0);
        EXPECT_EQ(bar->DispatchMouseEvent(&press), c.opens) << int(c.flags) << c.customisable;
        EXPECT_EQ(picker.shown.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            ASSERT_EQ(picker.shown[0].size(), 2u);
            EXPECT_EQ(picker.shown[0][0], "Hide Toolbar") << "the docked bar's menu";
        }
        delete bar;
    }
    win32::SetDialogResponder(nullptr);
    GetFoundationGlobals().appResourceFile = nullptr;
    // The pop-ups registered their items' command ids.
    ShutdownMenus();
}

TEST_F(Toolbars, AButtonMenuBarTurnsItsMultiButtonsAndOverflowButtonWithItsArea) {
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    ASSERT_TRUE(shipped.IsOpen());
    Add(MakeFourCharCode("XMBU"), 30, Description(2, 50, 18));
    Add(kMenuBar, 300, BarBytes(kDockTop, 0x90, 0, 0, {{"XMBU", 30}, {"XBUT", 7}}, true));
    auto* bar = new ButtonMenuBar(host, port, file, 300, &shipped);
    ASSERT_NE(bar->overflowButton, nullptr);
    auto* multi = static_cast<MultiButtonControl*>(Items(bar, bar->grip)[1]);
    ASSERT_EQ(multi->GetClassCode(), int32_t(MakeFourCharCode("XMBU")));
    int32_t natural = multi->naturalWidth;
    struct Case {
        uint8_t area;
        bool overflowShown;
        int32_t multiWidth;
    } cases[] = {
        {kDockLeft, false, std::max(natural, 40 + 4 - 8)},  // the vertical thickness less 8
        {kDockTop, true, natural},
        {kDockFloating, false, std::max(natural, 40 + 4 - 8)},
        {kDockBottom, true, natural},
    };
    for (const Case& c : cases) {
        bar->SetArea(c.area);
        EXPECT_EQ(bar->overflowButton->visible != 0, c.overflowShown) << int(c.area);
        EXPECT_EQ(multi->orientation, c.area);
        EXPECT_EQ(multi->width, c.multiWidth) << int(c.area);
        EXPECT_EQ(bar->width, host->width) << "the bar's own width stands";
    }
}

TEST_F(Toolbars, AButtonMenuBarPutsItsMultiButtonMenusOnAMenuBarAndTakesThemBack) {
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    ASSERT_TRUE(shipped.IsOpen());
    // Two multi-buttons with colour menus (no 'XMNU' needed) and a button.
    ButtonMenuBar* bar = MultiButtonBar(MakeFourCharCode("HCOL"), 30, &shipped);
    std::vector<Pane*> items = Items(bar, bar->grip);
    ASSERT_EQ(items.size(), 3u);
    auto* first = static_cast<MultiButtonControl*>(items[0]);
    auto* last = static_cast<MultiButtonControl*>(items[2]);
    ASSERT_NE(first->menu, nullptr);
    ASSERT_NE(last->menu, nullptr);
    // The menus follow the buttons' places, not the list: the last one moved to the front.
    last->MoveTo(0, first->locationV, false);
    first->MoveTo(100, first->locationV, false);
    bar->BuildMenuBar();
    MenuBar* installed = bar->installedBar;
    ASSERT_NE(installed, nullptr);
    EXPECT_TRUE(installed->installed);
    EXPECT_EQ(installed->menus, (std::vector<Menu*>{last->menu, first->menu}));
    EXPECT_FALSE(first->visible);
    EXPECT_FALSE(last->visible);
    EXPECT_TRUE(items[1]->visible) << "only multi-buttons go to the bar";
    bar->BuildMenuBar();
    EXPECT_EQ(bar->installedBar, installed) << "a second build changes nothing";
    bar->RemoveMenuBar();
    EXPECT_EQ(bar->installedBar, nullptr);
    EXPECT_TRUE(first->visible);
    EXPECT_TRUE(last->visible);
    // The buttons' menus outlive the bar that showed them.
    for (MultiButtonControl* button : {first, last}) {
        ASSERT_NE(button->menu->GetMenuHandle(), nullptr) << "built for the bar";
        EXPECT_TRUE(win32::IsMenu(button->menu->GetMenuHandle()));
    }
    // A bar deleted while its menu bar is installed takes the menu bar away.
    bar->BuildMenuBar();
    delete bar;
    std::vector<MenuBar*>* bars = GetGraphicsGlobals().menuBars;
    EXPECT_TRUE(!bars || bars->empty());
    ShutdownMenus();
}

TEST_F(Toolbars, AButtonMenuBarOpensAMultiButtonsMenuAndLetsThePointerSlideToAnother) {
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    ASSERT_TRUE(shipped.IsOpen());
    win32::HWND barWindow = MakeWindowTheMainWindow();
    // Font menus, bound to the host's commands 10 and 11 (the colour
    // panel's slide has a test of its own).
    ButtonMenuBar* bar = MultiButtonBar(MakeFourCharCode("FNTT"), 10, &shipped);
    std::vector<Pane*> items = Items(bar, bar->grip);
    ASSERT_EQ(items.size(), 3u);
    auto* first = static_cast<MultiButtonControl*>(items[0]);
    auto* last = static_cast<MultiButtonControl*>(items[2]);
    ASSERT_NE(first->command, nullptr);

    // Notes the pressed button's value while its menu is open; picks nothing.
    struct Picker : MenuPicker {
        int32_t ChooseListItem(int32_t dialog, const std::vector<std::string>& lines, int32_t first) override {
            if (button) during.push_back(button->command->GetValueLong());
            return MenuPicker::ChooseListItem(dialog, lines, first);
        }
        MultiButtonControl* button = nullptr;
        std::vector<int32_t> during;
    } picker;
    picker.button = first;
    win32::SetDialogResponder(&picker);
    auto press = [&](Pane* pane) {
        EventRecord event(pane->locationH + 3, pane->locationV + 3, 0, false, false, false, false, false, 1, 0);
        return bar->DispatchMouseEvent(&event);
    };
    intptr_t procedure = win32::GetWindowLongA(barWindow, win32::GWL_WNDPROC);

    // Pressed and released: the menu opens with the button marked pressed.
    EXPECT_TRUE(press(first));
    EXPECT_EQ(picker.during, std::vector<int32_t>{-100});
    EXPECT_EQ(first->command->GetValueLong(), 0);
    EXPECT_EQ(bar->lastOpened, nullptr) << "the button was up";
    EXPECT_EQ(win32::GetWindowLongA(barWindow, win32::GWL_WNDPROC), procedure) << "procedure restored";

    // Held down over the button, it is the open one: the next press on it
    // only closes the menu, and the one after opens it again.
    EventQueueSetMouse(ScreenPoint(first, 3, 3));
    EventQueueSetButton(true);
    EXPECT_TRUE(press(first));
    EXPECT_EQ(bar->lastOpened, first);
    EXPECT_TRUE(press(first));
    EXPECT_EQ(picker.shown.size(), 2u) << "not opened again";
    EXPECT_TRUE(press(first));
    EXPECT_EQ(picker.shown.size(), 3u);

    // The pointer slides onto the other multi-button while the menu is open:
    // the bar's window is sent a release and a press there, and nothing is
    // remembered as open.
    bar->lastOpened = nullptr;
    EventQueueSetMouse(ScreenPoint(first, 3, 3));
    PointerStep slide[] = {{1, ScreenPoint(last, 5, 4), true}};
    EventQueueScriptPointer(slide, 1);
    EXPECT_TRUE(press(first));
    EXPECT_TRUE(bar->slid);
    EXPECT_EQ(bar->lastOpened, nullptr);
    win32::POINT client{ScreenPoint(last, 5, 4).h, ScreenPoint(last, 5, 4).v};
    win32::ScreenToClient(barWindow, &client);
    std::vector<win32::UINT> posted;
    win32::MSG message{};
    while (win32::PeekMessageA(&message, barWindow, win32::WM_LBUTTONDOWN, win32::WM_LBUTTONUP, win32::PM_REMOVE)) {
        posted.push_back(message.message);
        EXPECT_EQ(message.lParam, win32::MakeMouseLParam(client.x, client.y));
    }
    EXPECT_EQ(posted, (std::vector<win32::UINT>{win32::WM_LBUTTONUP, win32::WM_LBUTTONDOWN}));
    EXPECT_EQ(win32::GetWindowLongA(barWindow, win32::GWL_WNDPROC), procedure);

    // A press on a plain button is routed to it and opens no menu.
    size_t shown = picker.shown.size();
    EventQueueSetButton(false);
    press(items[1]);
    EXPECT_EQ(picker.shown.size(), shown);
    win32::SetDialogResponder(nullptr);
    ShutdownMenus();
}

TEST_F(Toolbars, ThePointerSlidesFromAnOpenColourPanelOntoAnotherMultiButton) {
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    ASSERT_TRUE(shipped.IsOpen());
    win32::HWND barWindow = MakeWindowTheMainWindow();
    // The panel's palette comes from the application's resources.
    ToolboxResourceFile* savedApplicationFile = GetFoundationGlobals().appResourceFile;
    GetFoundationGlobals().appResourceFile = &shipped;
    // Colour menus, whose panel follows the pointer through the menu's idle messages.
    // The buttons and their panels perform commands 10 and 11.
    ButtonMenuBar* bar = MultiButtonBar(MakeFourCharCode("HCOL"), 10, &shipped);
    std::vector<Pane*> items = Items(bar, bar->grip);
    ASSERT_EQ(items.size(), 3u);
    auto* first = static_cast<MultiButtonControl*>(items[0]);
    auto* last = static_cast<MultiButtonControl*>(items[2]);
    auto* panel = static_cast<ColorMenu*>(first->menu);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->command, first->command);
    MenuPicker picker;
    win32::SetDialogResponder(&picker);
    // The menu of a top bar's button opens below it; a point inside a cell.
    int32_t cell = 40;
    int32_t cellH = 0, cellV = 0, cellHeight = 0;
    panel->GetItemRect(cell, &cellH, &cellV, &cellHeight);
    Point onCell = ScreenPoint(first, cellH + 2, first->height - 1 + cellV + 2);
    auto press = [&](std::vector<Point> course) {
        EventQueueReset();
        // Pressed on the button and held while the pointer moves.
        EventQueueSetMouse(ScreenPoint(first, 3, 3));
        EventQueueSetButton(true);
        std::vector<PointerStep> steps;
        for (Point at : course) steps.push_back(PointerStep{1, at, true});
        if (!steps.empty()) EventQueueScriptPointer(steps.data(), int(steps.size()));
        EventRecord event(first->locationH + 3, first->locationV + 3, 0, false, false, false, false, false, 1, 0);
        EXPECT_TRUE(bar->DispatchMouseEvent(&event));
        return *win32::LastMenuWindowPixels();
    };
    auto posted = [&]() {
        std::vector<win32::UINT> messages;
        win32::MSG message{};
        while (win32::PeekMessageA(&message, barWindow, win32::WM_LBUTTONDOWN, win32::WM_LBUTTONUP, win32::PM_REMOVE))
            messages.push_back(message.message);
        return messages;
    };

    // The grid (the square above the colour swatch), where the hovered cell is framed.
    auto grid = [](const Surface& pixels) {
        return std::vector<uint32_t>(pixels.pixels.begin(), pixels.pixels.begin() + pixels.width * pixels.width);
    };
    // Moved away from the bar and the menu: no cell is hovered.
    Point away{590, 790};
    Surface before = press({away});
    ASSERT_GT(before.width, 100) << "the colour panel opened";
    size_t performed = commands->performed.size();
    // Resting on a cell frames it, and the release there chooses it.
    Surface resting = press({onCell});
    EXPECT_NE(grid(resting), grid(before)) << "the hovered cell is framed";
    ASSERT_EQ(commands->performed.size(), performed + 1);
    EXPECT_EQ(commands->performed.back().second, 10);
    EXPECT_FALSE(bar->slid);
    EXPECT_TRUE(posted().empty());

    // From the cell onto the other multi-button: the panel lets its cell go
    // and the press moves to that button; nothing is chosen.
    Surface after = press({away});
    performed = commands->performed.size();
    Surface slid = press({onCell, ScreenPoint(last, 5, 4)});
    EXPECT_TRUE(bar->slid);
    EXPECT_EQ(grid(slid), grid(after)) << "no cell stays framed";
    EXPECT_EQ(commands->performed.size(), performed);
    EXPECT_EQ(posted(), (std::vector<win32::UINT>{win32::WM_LBUTTONUP, win32::WM_LBUTTONDOWN}));
    EXPECT_EQ(GetGraphicsGlobals().hoveredPanel, nullptr);
    EventQueueReset();
    win32::SetDialogResponder(nullptr);
    ShutdownMenus();
    GetFoundationGlobals().appResourceFile = savedApplicationFile;
}

TEST_F(Toolbars, ClosingADockedBarHidesItAndTellsTheHost) {
    struct Listener : View {
        using View::View;
        bool HandleMessage(Pane*, int32_t code, intptr_t) override {
            codes.push_back(code);
            return true;
        }
        std::vector<int32_t> codes;
    };
    auto* listener = new Listener(host, nullptr);
    Add(kBar, 200, BarBytes(kDockTop, 0x80, 0, 0, {{"XBUT", 1}}));
    auto* bar = new ToolBarControl(listener, port, file, 200);
    EXPECT_TRUE(bar->HandleMessage(bar, 31, 0));
    EXPECT_FALSE(bar->IsVisible());
    EXPECT_EQ(bar->savedVisibility, 0);
    EXPECT_EQ(listener->codes, std::vector<int32_t>{-970});
}

TEST_F(Toolbars, TheBottomBarKeepsItsSidesAndLeavesTheGrowBoxFree) {
    Add(kBar, 400, BarBytes(kDockBottom, 0x80, 0, 0, {{"XBUT", 1}, {"XBUT", 2}, {"XTAB", 0}, {"XBUT", 3}, {"XBUT", 7}}));
    // Along the window's bottom edge the corner is the window's: 20 pixels stay free.
    auto* bar = new DockBar(host, port, file, 400);
    ASSERT_EQ(bar->leftItems.size(), 2u);
    ASSERT_EQ(bar->rightItems.size(), 2u);
    EXPECT_EQ(bar->height, 30 + 5);
    EXPECT_EQ(bar->width, host->width);
    EXPECT_EQ(bar->locationV, host->height - bar->height);
    EXPECT_TRUE(bar->FillsWindow());
    EXPECT_EQ(bar->rightItems[0]->locationH + 24, bar->width - 20);
    EXPECT_EQ(bar->rightItems[1]->locationH + 40, bar->width - 20 - 24 - 4);
    EXPECT_EQ(bar->leftItems[0]->locationH, 4);
    EXPECT_EQ(bar->leftItems[1]->locationH, 32);
    EXPECT_EQ(bar->leftItems[0]->locationV, (30 - 20) / 2 + 3);
    EXPECT_EQ(bar->rightItems[1]->locationV, 3);
    // Its items take no clicks.
    EventRecord press = Press(bar->leftItems[0]->locationH + 2, 10);
    EXPECT_TRUE(bar->DispatchMouseEvent(&press));
    EXPECT_TRUE(host->performed.empty());

    // Away from the window's corner only 4 pixels stay free.
    RectShape frame(0, 0, 200, 100);
    auto* inner = new View(host, &frame);
    auto* inset = new DockBar(inner, port, file, 400);
    EXPECT_FALSE(inset->FillsWindow());
    EXPECT_EQ(inset->rightItems[0]->locationH + 24, inset->width - 4);

    // Without its resource the bar is 26 high and empty.
    auto* empty = new DockBar(host, port, file, 401);
    EXPECT_EQ(empty->height, 26);
    EXPECT_EQ(empty->CountSubviews(), 0);
}

TEST_F(Toolbars, TheBottomBarShowsProgressInPlaceOfItsLeftItems) {
    std::vector<uint8_t> list = {0, 2, 5, 'F', 'i', 'r', 's', 't', 7, 'S', 'a', 'v', 'i', 'n', 'g', '.'};
    std::vector<uint8_t> native(list);
    int16_t count = 2;
    std::memcpy(native.data(), &count, 2);
    Add(MakeFourCharCode("STR#"), 500, native);
    Add(kBar, 400, BarBytes(kDockBottom, 0x80, 0, 0, {{"XBUT", 1}, {"XTAB", 0}, {"XBUT", 3}}));
    auto* bar = new DockBar(host, port, file, 400);
    bar->ShowProgress(file, 500, 2, 10);
    ASSERT_NE(bar->progress, nullptr);
    EXPECT_FALSE(bar->leftItems[0]->IsVisible());
    EXPECT_TRUE(bar->rightItems[0]->IsVisible());
    // The well and the caption's room beside it.
    EXPECT_GT(bar->progress->width, 169);
    EXPECT_EQ(bar->progress->locationH, 4);
    ASSERT_NE(bar->progress->GetTitle(), nullptr);
    EXPECT_EQ(bar->progress->GetTitle()->GetLength(), 7);
    // Filled pixels of the 158-pixel well; past the maximum it stays full.
    for (auto [delta, filled] : {std::pair{4, 63}, {30, 158}, {-25, 158}, {3, 158}}) {
        bar->AdvanceProgress(delta);
        EXPECT_EQ(bar->progress->filled, filled) << delta;
    }
    int32_t before = bar->CountSubviews();
    bar->HideProgress();
    EXPECT_EQ(bar->progress, nullptr);
    EXPECT_EQ(bar->CountSubviews(), before - 1);
    EXPECT_TRUE(bar->leftItems[0]->IsVisible());
    bar->AdvanceProgress(1);  // nothing to move
}

TEST_F(Toolbars, DamagedAndCutBarResourcesBuildWithinTheirBytes) {
    std::vector<uint8_t> seed = BarBytes(kDockTop, 0xA0, 3, 4, {{"XGRP", 1}, {"XBUT", 1}, {"XSPC", 0}, {"XCHK", 2}});
    std::vector<uint8_t> input{0};
    input.insert(input.end(), seed.begin(), seed.end());
    EXPECT_EQ(ToolbarFuzzInput(input.data(), input.size()), 4);
    for (size_t cut = 0; cut < input.size(); ++cut) ToolbarFuzzInput(input.data(), cut);
    // A count far past the data, and near the 16-bit limit.
    for (int16_t count : {int16_t(5), int16_t(0x7FFF), int16_t(-1)}) {
        std::vector<uint8_t> lying = input;
        std::memcpy(lying.data() + 1 + 42, &count, 2);
        EXPECT_EQ(ToolbarFuzzInput(lying.data(), lying.size()), 4) << count;
    }
    // The same through the button menu bar's reader.
    std::vector<uint8_t> menu = BarBytes(kDockTop, 0x90, 0, 0, {{"XMBU", 1}, {"XTSP", 0}}, true);
    std::vector<uint8_t> menuInput{1};
    menuInput.insert(menuInput.end(), menu.begin(), menu.end());
    EXPECT_EQ(ToolbarFuzzInput(menuInput.data(), menuInput.size()), 2);
    for (size_t cut = 0; cut < menuInput.size(); cut += 2) ToolbarFuzzInput(menuInput.data(), cut);
    uint32_t state = 0x2545F491;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> in = round % 2 ? menuInput : input;
        for (int flips = 0; flips < 4; ++flips) {
            state = state * 1103515245u + 12345u;
            in[1 + (state >> 8) % (in.size() - 1)] = uint8_t(state >> 24);
        }
        ToolbarFuzzInput(in.data(), in.size() - (state >> 4) % 8);
    }
    ToolbarFuzzDone();
}

}  // namespace
