// Drop-down lists and combo boxes: built from 'XDRP' (item kinds, trusted
// counts cut to the data), where the list opens, the modal list driven
// through the event queue (a pointer script, keys, a click outside, an
// application switch, a deactivation), type-ahead, a rejected combo-box
// text, what the loop gives back, and a control deleted (or its window
// closed) from the system task while its list is open.
#include "framework/views/controls/PopupControls.h"

#include "framework/foundation/DynamicArray.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/tests/ControlFixture.h"
#include "framework/views/controls/tests/DropDescriptionBytes.h"
#include "framework/views/tests/ViewFixture.h"
#include "framework/views/text/TextPane.h"
#include "framework/views/text/tests/TextPaneProbe.h"
#include "framework/views/controls/tests/EditDropDescriptionFuzz.h"
#include "framework/views/controls/EditControl.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/screen/tests/DamageBytes.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/TrapBases.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"
#include "platform/win32/tests/TempFolder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Exercises drop-down lists and combo boxes built from resource bytes, including the modal loop
// that runs while a list is open. Opening a list does not return until it closes, so tests act
// from inside the loop: the fixture replaces the system-task trap with a routine that counts
// passes and calls an action set by the test. The pass counter and that action are shared statics,
// which each scenario resets. Mouse and key input goes through the event queue, and results are
// read back from the command's value and the host's record. A separate campaign feeds damaged
// descriptions straight to the readers.
void Put32(std::vector<uint8_t>& data, size_t at, int32_t value) { std::memcpy(data.data() + at, &value, 4); }
// The vector must already hold the two bytes at this offset, as nothing here grows it. Copying
// with memcpy also allows odd offsets.
void Put16(std::vector<uint8_t>& data, size_t at, int16_t value) { std::memcpy(data.data() + at, &value, 2); }

constexpr ResType kDrop = MakeFourCharCode("XDRP");

// Tests rely on these positions, counted from 1: Alpha 1, Beta 2, Bravo 3, Charlie 4, Echo 6, Golf
// 8. Beta and Bravo share a letter for the type-ahead test.
std::vector<std::string> Names() {
    return {"Alpha", "Beta", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India",
            "Juliet", "Kilo", "Lima", "Mike", "November", "Oscar", "Papa", "Quebec", "Romeo", "Sierra"};
}

// What runs at each pass of the system task while a list is open (the
// stand-in for the other processes the scheduler runs meanwhile).
std::function<void(int)>& EachPass() {
    static std::function<void(int)> action;
    return action;
}
// Counts system-task passes since the last reset. Actions use the number to run on a chosen pass,
// and tests use it to see how long the loop ran.
int& Passes() {
    static int passes = 0;
    return passes;
}
void CountingSystemTask() {
    // The ordinary system task runs first, so an action sees the state it leaves behind.
    trapbase::SystemTask();
    int pass = ++Passes();
    if (EachPass()) EachPass()(pass);
    // A scenario that forgot to close the list must not spin for ever.
    if (pass == 5000 && GetOpenPopup()) GetOpenPopup()->tracking = 0;
}

class JudgingHost : public CommandHost {
public:
    using CommandHost::CommandHost;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override {
        // Only positive codes are judged; the rest go on to CommandHost even while rejecting.
        // Returning false refuses the new value.
        if (code > 0 && reject) {
            rejected++;
            return false;
        }
        return CommandHost::HandleMessage(sender, code, argument);
    }
    bool reject = false;
    int rejected = 0;
};

class PopupControls : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        TbxResetResources();
        file = new ToolboxResourceFile((folder / "Drops.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
        window = OpenWindow(400, 300);
        host = new JudgingHost(window);
        command = host->Add(1, "Choice");
        Passes() = 0;
        EachPass() = nullptr;
        // From here on system-task calls reach the counting routine, which is how test code runs
        // while HandleMouseDown or HandleKeyDown is still inside the list's loop.
        TbxNSetTrapAddress(AsTrapRoutine(&CountingSystemTask), kTrapSystemTask, 1);
    }
    void TearDown() override {
        // Actions capture the finished test's locals by reference, so none may run during the
        // teardown steps below.
        EachPass() = nullptr;
        TermTextPaneModule();
        TbxResetStartup();
        ViewFixture::TearDown();
        // The file goes after the views that were built from it.
        delete file;
        TbxResetResources();
    }
    DropDownControl* Make(const DropDescription& description, int16_t id = 10) {
        std::vector<uint8_t> data = DropBytes(description);
        // The old description is removed first so that one test can build the same id again with
        // other contents.
        file->RemoveResourceById(kDrop, id);
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(file->AddResource(kDrop, id, nullptr, data.data(), int32_t(data.size())), id);
        // The final 0 leaves the choice of command to the description; a nonzero number, as in the
        // case without a description, names it directly.
        return new DropDownControl(host, port, file, id, 0);
    }
    // A control of description id bound to a command of its own of that
    // id (so that no list of another control is left), its bytes cut at
    // the end by cut.
    DropDownControl* MakeBound(int16_t id, DropDescription description, Command** command, size_t cut = 0) {
        *command = host->Add(id, "Own");
        description.commandId = id;
        std::vector<uint8_t> data = DropBytes(description);
        // The cut must not exceed the data's size. Since it falls at the end, it damages the last
        // item first.
        data.resize(data.size() - cut);
        file->AddResource(kDrop, id, nullptr, data.data(), int32_t(data.size()));
        return new DropDownControl(host, port, file, id, 0);
    }
    // Flag 0x80 turns the list into an editable combo box.
    DropDownControl* MakeNames(uint8_t flags = 0) {
        DropDescription description;
        description.items = Names();
        description.flags = flags;
        return Make(description);
    }
    std::string Value() {
        UnicodeString255 text;
        command->ApplyValueTo(&text);
        return NarrowText(&text);
    }
    // The control's corner on the screen.
    static Point ScreenOf(Pane* pane, int32_t dh, int32_t dv) {
        int32_t h = 0, v = 0;
        pane->GetScreenLocation(&h, &v);
        // A Point holds vertical before horizontal, the reverse of this function's arguments.
        return Point{int16_t(v + dv), int16_t(h + dh)};
    }
    // A press on the arrow with the button held, as the event loop hands it.
    bool ClickArrow(DropDownControl* control) {
        Point where = ScreenOf(control, control->width - 8, 8);
        // The queue gets the position on the screen, while the press event below carries the
        // control's own coordinates. Both name the same spot, 8 pixels in from the right edge.
        EventQueueSetMouse(where);
        EventQueueSetButton(true);
        EventRecord press = ViewFixture::Press(control->width - 8, 8);
        return control->HandleMouseDown(&press);
    }
    static void PostKey(uint8_t macKey, uint8_t ch) {
        // Key code in the second byte and character in the lowest, stamped with the manual clock's
        // time, which type-ahead uses to judge pauses.
        EventQueuePost(ToolboxEvent{kKeyDown, uint32_t(macKey) << 8 | ch, uint32_t(ClockTicks()), Point{0, 0}, 0});
    }
    // The list window's row's middle on the screen, for a list under the
    // control.
    static Point RowPoint(DropDownControl* control, int32_t row) {
        // Rows are 14 high and begin 2 below the control. For row 2 under a control 22 high that
        // is 22 + 2 + 14 + 7 = 45 down. It holds only for an unscrolled list.
        return ScreenOf(control, 2 + 10, control->height + 2 + (row - 1) * 14 + 7);
    }

    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
    WindowView* window = nullptr;
    JudgingHost* host = nullptr;
    Command* command = nullptr;
    GraphicsPort* port = nullptr;
};

TEST_F(PopupControls, BuiltFromTheirDescriptions) {
    DropDownControl* names = MakeNames();
    EXPECT_EQ((std::vector<int32_t>{names->locationH, names->locationV, names->width, names->height}),
              (std::vector<int32_t>{20, 20, 120, 22}));
    EXPECT_EQ(names->GetCommand(), command);
    EXPECT_TRUE(names->focusMember);
    EXPECT_EQ(names->visibleRows, 5);
    ASSERT_NE(names->GetItems(), nullptr);
    EXPECT_EQ(names->GetItems()->GetCount(), 20);
    // A new control selects the first item and hands it to the command as its value.
    EXPECT_EQ(names->GetItems()->GetCurrentIndex(), 1);
    EXPECT_EQ(Value(), "Alpha");
    EXPECT_FALSE(names->IsEditable());
    // Kinds and counts: numbers parse, a count past the data reads only the
    // items that are there, a cut item is not read, another kind shows the
    // title and has no list.
    struct Case {
        const char* kind;
        std::vector<std::string> items;
        int16_t count;
        size_t cut;
        // Here -1 stands for no list at all, which differs from 0, a list that exists but is
        // empty.
        int32_t expectedCount;
        std::string expectedValue;
    };
    // In the row cut by 10 bytes the third item is no longer whole, so two remain although the
    // count says 3. A count of -5 gives an empty list, and 1000 stops at the three items present.
    const Case cases[] = {
        {"LONG", {"12", "7", "x"}, kAutoCount, 0, 3, "12"},
        {"REAL", {"2.5", "1"}, kAutoCount, 0, 2, "2.5"},
        {"TEXT", {"one", "two", "three"}, 1000, 0, 3, "one"},
        {"TEXT", {"one", "two", "three"}, 3, 10, 2, "one"},
        {"TEXT", {"one"}, -5, 0, 0, "one"},
        {"ABCD", {"one"}, kAutoCount, 0, -1, "Caption"},
    };
    int16_t id = 20;
    for (const Case& c : cases) {
        DropDescription description;
        description.kind = c.kind;
        description.items = c.items;
        description.count = c.count;
        description.title = "Caption";
        Command* own = nullptr;
        auto* control = MakeBound(id++, description, &own, c.cut);
        if (c.expectedCount < 0) {
            EXPECT_EQ(control->GetItems(), nullptr) << c.kind;
            EXPECT_FALSE(control->HasItems());
        } else {
            ASSERT_NE(control->GetItems(), nullptr) << c.kind;
            EXPECT_EQ(control->GetItems()->GetCount(), c.expectedCount) << c.kind << " " << c.count;
        }
        // An empty list has no item to give, so the value is left unchecked.
        if (c.expectedCount != 0) {
            UnicodeString255 text;
            own->ApplyValueTo(&text);
            EXPECT_EQ(NarrowText(&text), c.expectedValue) << c.kind;
        }
        delete control;
    }
    // A long item text is read within its 63 characters.
    DropDescription longText;
    longText.items = {std::string(70, 'x')};
    longText.items[0].resize(63);
    std::vector<uint8_t> data = DropBytes(longText);
    // Byte 68 is the first item's length. It now claims 200 characters where the field holds 63,
    // and the reader must stop at 63.
    data[68] = 200;
    file->AddResource(kDrop, 40, nullptr, data.data(), int32_t(data.size()));
    // The control is deleted at once, yet the value it gave the command stays and can be read on
    // the next line.
    delete new DropDownControl(host, port, file, 40, 0);
    EXPECT_EQ(Value().size(), 63u);
    // Without a description: 60 × 20 at (0, 0), no list.
    host->Add(2, "Other");
    auto* missing = new DropDownControl(host, port, file, 99, 2);
    EXPECT_EQ(missing->width, 60);
    EXPECT_EQ(missing->height, 20);
    EXPECT_FALSE(missing->HasItems());
    EventRecord press = ViewFixture::Press(50, 5);
    // The press counts as handled even though there is no list to open.
    EXPECT_TRUE(missing->HandleMouseDown(&press));
    EXPECT_EQ(GetOpenPopup(), nullptr);
}

// A 'STR#' in host order, as the manager hands it out once loaded.
std::vector<uint8_t> StringListBytes(const std::vector<std::string>& items) {
    std::vector<uint8_t> data(2);
    int16_t count = int16_t(items.size());
    std::memcpy(data.data(), &count, 2);
    for (const std::string& item : items) {
        // Each text follows its length byte, so it must not be longer than 255 characters.
        data.push_back(uint8_t(item.size()));
        data.insert(data.end(), item.begin(), item.end());
    }
    return data;
}

TEST_F(PopupControls, ListsComeFromStringListsResourceNamesAndTheFontLists) {
    std::vector<uint8_t> colours = StringListBytes({"Red", "Green", "Blue"});
    std::vector<uint8_t> sizes = StringListBytes({"Small", "Large"});
    UnicodeString255 sizesName("Sizes"), sunset("Sunset"), harbour("Harbour");
    file->AddResource(MakeFourCharCode("STR#"), 128, nullptr, colours.data(), int32_t(colours.size()));
    file->AddResource(MakeFourCharCode("STR#"), 129, &sizesName, sizes.data(), int32_t(sizes.size()));
    // The contents are irrelevant: the 'RES#' kind lists the names of the resources, so zero bytes
    // will do.
    uint8_t picture[12] = {};
    file->AddResource(MakeFourCharCode("PICT"), 200, &sunset, picture, sizeof picture);
    file->AddResource(MakeFourCharCode("PICT"), 201, &harbour, picture, sizeof picture);
    SystemEnvironment* environment = GetSystemEnvironment();
    ASSERT_NE(environment, nullptr);
    struct Case {
        const char* kind;
        std::vector<std::string> items;
        // The expected list's texts, or the shared font list it must be.
        std::vector<std::string> texts;
        // When set, the control must use this very list, not an equal copy.
        ObjectArray* shared;
        bool fontItems;
    };
    const Case cases[] = {
        {"STR#", {"128"}, {"Red", "Green", "Blue"}, nullptr, false},
        {"STR#", {"Sizes"}, {"Small", "Large"}, nullptr, false},
        {"RES#", {"PICT"}, {"Sunset", "Harbour"}, nullptr, false},
        {"FNTT", {}, {}, environment->GetFontList(true), false},
        {"FONT", {}, {}, environment->GetFontList(false), true},
    };
    int16_t id = 50;
    for (const Case& c : cases) {
        DropDescription description;
        description.kind = c.kind;
        description.items = c.items;
        Command* own = nullptr;
        auto* control = MakeBound(id++, description, &own);
        DynamicArray* items = control->GetItems();
        ASSERT_NE(items, nullptr) << c.kind;
        EXPECT_EQ(control->fontItems != 0, c.fontItems) << c.kind;
        if (c.shared) {
            // Compared by address, since equal texts would not prove that the list is shared.
            EXPECT_EQ(items, static_cast<DynamicArray*>(c.shared)) << c.kind << " shares the environment's list";
        } else {
            std::vector<std::string> texts;
            for (int32_t i = 1; i <= items->GetCount(); ++i) {
                UnicodeString255 text;
                items->GetText(&text, nullptr, i);
                texts.push_back(NarrowText(&text));
            }
            // Both sides are sorted because the order of the list is not what is tested. The value
            // is checked against whichever item the list puts first.
            std::sort(texts.begin(), texts.end());
            std::vector<std::string> expected = c.texts;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(texts, expected) << c.kind << " " << c.items[0];
            UnicodeString255 value;
            own->ApplyValueTo(&value);
            UnicodeString255 first;
            items->GetText(&first, nullptr, 1);
            EXPECT_EQ(NarrowText(&value), NarrowText(&first)) << c.kind;
        }
        // Taken before the control is deleted, to compare with what the shared list reports
        // afterwards; a control that freed or emptied it would show up there.
        int32_t count = items->GetCount();
        delete control;
        // A shared list outlives the control and its command.
        if (c.shared) {
            EXPECT_EQ(c.shared->GetCount(), count);
        }
    }
    // 'RES#' with no item names no type: the title, no list.
    host->Add(60, "Titled");
    DropDescription none;
    none.commandId = 60;
    none.kind = "RES#";
    none.title = "Pictures";
    DropDownControl* titled = Make(none, 60);
    EXPECT_EQ(titled->GetItems(), nullptr);
    EXPECT_FALSE(titled->HasItems());
}

TEST_F(PopupControls, TheListIsFiveRowsAndOpensAboveWithoutRoomBelow) {
    DropDownControl* names = MakeNames();
    // Five rows of 14 make 70 when there is room. With 30 available only whole rows count, so two
    // rows give 28.
    EXPECT_EQ(names->GetListHeight(500), 70);
    EXPECT_EQ(names->GetListHeight(30), 28);
    // Room below: under the control, 2 pixels in.
    RectShape below = PopupControl::PlaceList(100, 50, 120, 22, 640, 480, 19, names);
    EXPECT_EQ((std::vector<int32_t>{below.x, below.y, below.width, below.height}),
              (std::vector<int32_t>{102, 74, 116, 70}));
    // Near the bottom: above it; near the right edge: flush with its right.
    RectShape above = PopupControl::PlaceList(600, 440, 120, 22, 640, 480, 19, names);
    EXPECT_EQ((std::vector<int32_t>{above.x, above.y, above.width, above.height}),
              (std::vector<int32_t>{602, 368, 116, 70}));
    RectShape right = PopupControl::PlaceList(560, 50, 120, 22, 640, 480, 19, names);
    EXPECT_EQ(right.x, 560 + 120 - 116 - 2);
}

TEST_F(PopupControls, ThePointerChoosesAnItemAndTheLoopGivesEverythingBack) {
    DropDownControl* names = MakeNames();
    win32::HWND main = window->GetHwnd();
    win32::LONG_PTR procedureBefore = win32::GetWindowLongA(main, win32::GWL_WNDPROC);
    // An invented handle, used only to recognise the earlier owner of capture and focus once the
    // list has given them back.
    win32::HWND someone = reinterpret_cast<win32::HWND>(uintptr_t(0x77));
    win32::SetCapture(someone);
    win32::SetFocus(someone);
    win32::HWND listWindow = nullptr;
    EachPass() = [&](int pass) {
        // The action runs on every pass, but these checks belong to the first, when the list has
        // just opened.
        if (pass != 1) return;
        DropDownControl* open = static_cast<DropDownControl*>(GetOpenPopup());
        // A failed ASSERT in here leaves only this action; the loop goes on and the pointer script
        // still closes the list.
        ASSERT_EQ(open, names);
        ASSERT_NE(open->dropDownWindow, nullptr);
        listWindow = open->dropDownWindow->GetHwnd();
        EXPECT_EQ(win32::GetCapture(), listWindow);
        EXPECT_EQ(win32::GetFocus(), listWindow);
        EXPECT_EQ(open->dropDownWindow->height, 70);
        // While the list is open the main window has another window procedure. The original must
        // be back after the loop, which is checked below.
        EXPECT_EQ(win32::GetWindowLongA(main, win32::GWL_WNDPROC) != procedureBefore, true);
        // Events that must not outlive the list.
        PostKey(0x00, 'a');
    };
    // The button stays down over rows 2 and 4 and is let go on row 4, which chooses Charlie. Row 2
    // is only passed over and must not be performed.
    const PointerStep steps[] = {
        {1, RowPoint(names, 2), true},
        {1, RowPoint(names, 4), true},
        {1, RowPoint(names, 4), false},
    };
    EventQueueScriptPointer(steps, 3);
    EXPECT_TRUE(ClickArrow(names));
    EXPECT_EQ(GetOpenPopup(), nullptr);
    EXPECT_EQ(Value(), "Charlie");
    // One performed entry means the drag reported the final choice once, not each row it crossed.
    ASSERT_EQ(host->performed.size(), 1u);
    EXPECT_EQ(host->performed[0], (std::pair<Pane*, int32_t>{names, 1}));
    EXPECT_EQ(names->GetItems()->GetCurrentIndex(), 4);
    EXPECT_EQ(names->dropDownWindow, nullptr);
    EXPECT_EQ(win32::GetWindowLongA(main, win32::GWL_WNDPROC), procedureBefore);
    EXPECT_EQ(win32::GetCapture(), someone);
    EXPECT_EQ(win32::GetFocus(), someone);
    EXPECT_EQ(EventQueueCount(), 0) << "queued presses and keys are flushed";
    EXPECT_FALSE(names->arrowPushed);
}

TEST_F(PopupControls, EscapeAClickOutsideAnAppSwitchOrADeactivationChangeNothing) {
    // The library's main window is the test window, so a suspend reaches it.
    PortInitRecord record{};
    record.version = kPortInitVersion;
    record.frameWindow = window->GetHwnd();
    TbxOpenPortResources(&record);
    DropDownControl* names = MakeNames();
    WindowView* other = OpenWindow(50, 50);
    struct Case {
        const char* name;
        // Runs from inside the open list's loop on pass 3.
        std::function<void(DropDownControl*)> act;
    };
    const Case cases[] = {
        {"Escape after Down",
         [](DropDownControl*) {
             PostKey(0x7D, 0);
             PostKey(0x35, 0x1B);
         }},
        {"a click outside",
         [](DropDownControl*) {
             EventQueuePost(ToolboxEvent{kMouseDown, 0, uint32_t(ClockTicks()), Point{500, 700}, 0});
         }},
        {"an application switch",
         [](DropDownControl*) {
             EventQueuePost(ToolboxEvent{kOSEvent, 0x01000000, uint32_t(ClockTicks()), Point{0, 0}, 0});
         }},
        {"a deactivation", [&](DropDownControl* open) {
             // Another window comes forward once the list is showing.
             EachPass() = [&, open](int) {
                 if (open->dropDownWindow) TbxSelectWindow(other->GetWindow());
             };
         }},
    };
    for (const Case& c : cases) {
        // Events, action and pass count left by the previous case would otherwise reach this one's
        // list.
        EventQueueReset();
        EachPass() = nullptr;
        Passes() = 0;
        // The opening press ends on the arrow (a release outside the list
        // changes nothing), then a move over row 3 selects it (the value
        // follows the list).
        const PointerStep steps[] = {{1, ScreenOf(names, names->width - 8, 8), false}, {1, RowPoint(names, 3), false}};
        EventQueueScriptPointer(steps, 2);
        EachPass() = [&](int pass) {
            // The script has moved the selection to row 3 first, so the cancel has something to
            // undo: index 1 and Alpha must return.
            if (pass == 3) c.act(names);
        };
        EXPECT_TRUE(ClickArrow(names)) << c.name;
        EXPECT_EQ(GetOpenPopup(), nullptr) << c.name;
        // At pass 5000 the counting routine closes the list itself, so a smaller count shows that
        // the event did it.
        EXPECT_LT(Passes(), 5000) << c.name << " did not close the list";
        EXPECT_TRUE(names->cancelled) << c.name;
        EXPECT_EQ(names->GetItems()->GetCurrentIndex(), 1) << c.name;
        EXPECT_EQ(Value(), "Alpha") << c.name;
        // The host's record is not emptied between cases, so this covers the earlier ones too.
        EXPECT_TRUE(host->performed.empty()) << c.name;
        EventQueueSetButton(false);
    }
}

TEST_F(PopupControls, TypeAheadMatchesQuickLettersAndRestartsAfterAPause) {
    DropDownControl* names = MakeNames();
    std::vector<int32_t> seen;
    EachPass() = [&](int pass) {
        if (pass == 1) {
            PostKey(0x0B, 'b');
            // Both letters are queued together and form one prefix: "b" alone would stop at Beta,
            // item 2, while "br" reaches Bravo, item 3.
            PostKey(0x0F, 'r');
        } else if (pass == 3) {
            seen.push_back(names->GetItems()->GetCurrentIndex());
            // The pause drops the old prefix. Without it the search would be for "bre", which no
            // name starts with; "e" alone finds Echo, item 6.
            ClockAdvanceTicks(20);
            PostKey(0x0E, 'e');
        } else if (pass == 5) {
            seen.push_back(names->GetItems()->GetCurrentIndex());
            // Return closes the list and accepts the current item.
            PostKey(0x24, 0x0D);
        }
    };
    // The list is opened by a key, so no button may appear to be held when the loop starts.
    EventQueueSetButton(false);
    KeyEvent down(0, kKeyDownArrow, false, false, false);
    // HandleKeyDown gives 0 for a key it used and 1 for one it leaves to others.
    EXPECT_EQ(names->HandleKeyDown(&down), 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{3, 6})) << "Bravo, then Echo";
    EXPECT_EQ(Value(), "Echo");
    EXPECT_EQ(host->performed.size(), 1u);
}

TEST_F(PopupControls, DownOnAClosedListOpensItWithoutMoving) {
    DropDownControl* names = MakeNames();
    command->SetData(command->GetData(), false);
    MacString255 golf;
    golf.SetFromMacText("Golf");
    command->SetStringValue(nullptr, &golf, false);
    int32_t whileOpen = -1;
    EachPass() = [&](int pass) {
        if (pass == 1) {
            // Golf is item 8. A Down that also moved the selection would show 9 here.
            whileOpen = names->GetItems()->GetCurrentIndex();
            PostKey(0x24, 0x0D);
        }
    };
    KeyEvent down(0, kKeyDownArrow, false, false, false);
    EXPECT_EQ(names->HandleKeyDown(&down), 0);
    EXPECT_EQ(whileOpen, 8) << "the list opens on the value's item";
    EXPECT_EQ(Value(), "Golf");
    // A list that is not open and has no items leaves the key.
    host->Add(2, "Plain");
    DropDescription none;
    none.commandId = 2;
    none.kind = "ABCD";
    DropDownControl* plain = Make(none, 11);
    EXPECT_EQ(plain->HandleKeyDown(&down), 1);
}

TEST_F(PopupControls, ARejectedComboBoxTextKeepsTheFocusAndTheOldValue) {
    DropDownControl* combo = MakeNames(0x80);
    // Bound to no command; it only gives Tab somewhere to move the focus.
    auto* other = new SampleControl(host, 0, 10, 200);
    other->SetFocusMember(true);
    ASSERT_TRUE(combo->IsEditable());
    ASSERT_TRUE(combo->RequestTarget());
    ASSERT_NE(combo->editPane, nullptr);
    EXPECT_EQ(PaneText(combo->editPane), "Alpha");
    // Taking the focus selects the whole text, so the x typed next replaces Alpha instead of being
    // added to it.
    EXPECT_EQ(PaneSelection(combo->editPane), (std::pair<int32_t, int32_t>{0, 5}));
    EXPECT_EQ(PressKey(window, 0x07, 'x'), 0);
    host->reject = true;
    EXPECT_EQ(PressKey(window, 0x30, 9), 0) << "the rejected Tab is used up where it was typed";
    EXPECT_EQ(host->rejected, 1);
    EXPECT_EQ(window->GetTarget(), combo);
    // The command keeps its last accepted value while the pane still holds the refused x, ready
    // for the second attempt.
    EXPECT_EQ(Value(), "Alpha");
    ASSERT_NE(combo->editPane, nullptr);
    EXPECT_TRUE(combo->editPane->isTarget);
    host->reject = false;
    // The same Tab now succeeds: x is stored first, then the focus moves on and the edit pane is
    // removed.
    EXPECT_EQ(PressKey(window, 0x30, 9), 0);
    EXPECT_EQ(window->GetTarget(), other);
    EXPECT_EQ(Value(), "x");
    EXPECT_EQ(combo->editPane, nullptr);
}

TEST_F(PopupControls, AnEditWithItsCaretAndAnOpenListAreSavedAsPng) {
    std::vector<uint8_t> edit(58, 0);
    // Command 2 comes first, followed by the position (20, 60) and the size 160 by 22. The
    // remaining fields stay zero.
    Put32(edit, 0, 2);
    Put32(edit, 4, 20);
    Put32(edit, 8, 60);
    Put32(edit, 12, 160);
    Put32(edit, 16, 22);
    file->AddResource(MakeFourCharCode("XEDT"), 12, nullptr, edit.data(), int32_t(edit.size()));
    Command* name = host->Add(2, "Name");
    MacString255 text;
    text.SetFromMacText("Caret here");
    name->SetStringValue(nullptr, &text, false);
    auto* field = new EditControl(host, nullptr, file, 12, 0);
    DropDownControl* names = MakeNames();
    ASSERT_TRUE(field->RequestTarget());
    TextPane* pane = field->GetTextPane();
    ASSERT_NE(pane, nullptr);
    // "Caret here" has 10 characters, so this is an empty selection at the end of the text.
    pane->SetSelection(10, 10);
    Surface* pixels = TbxPortSurface(window->GetWindow());
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    bool listSaved = false;
    uint32_t currentRow = 0, otherRow = 0;
    EachPass() = [&](int pass) {
        if (pass != 2) return;
        WindowView* list = names->dropDownWindow;
        ASSERT_NE(list, nullptr);
        // The port is released only when it was obtained.
        if (GraphicsPort* p = list->PreparePort()) {
            list->Render(p);
            list->ReleasePort();
        }
        Surface* listPixels = TbxPortSurface(list->GetWindow());
        // Sampled 4 pixels in from the right edge at half height of rows 1 and 2, at 7 and 14 + 7
        // = 21. The mask drops the top byte so that only colour is compared.
        currentRow = listPixels->At(list->width - 4, 7) & 0xFFFFFF;
        otherRow = listPixels->At(list->width - 4, 14 + 7) & 0xFFFFFF;
        listSaved = SavePortPng(list->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/drop-down-list-open.png");
        // The window's port is the loop's while the list is open: drawn
        // through it from the window's corner.
        ASSERT_NE(names->trackingPort, nullptr);
        // The tracking port has its origin at the control, so it is shifted back by the control's
        // position to draw the whole window, then restored for the loop.
        names->trackingPort->OffsetOrigin(-names->x, -names->y);
        window->Render(names->trackingPort);
        names->trackingPort->RestoreOrigin();
        EXPECT_TRUE(CaretShown(pane, pixels, 10)) << "the caret at the end of the text";
        EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/edit-and-drop-down.png"));
        // Escape ends the loop; without it the list would stay open until the pass limit.
        PostKey(0x35, 0x1B);
    };
    // The list opens from the keyboard: the edit keeps its caret meanwhile.
    names->SetFocusMember(false);
    KeyEvent down(0, kKeyDownArrow, false, false, false);
    names->HandleKeyDown(&down);
    // Confirms that the action reached the saving of the picture, since the checks inside it do
    // not run if pass 2 never comes.
    EXPECT_TRUE(listSaved);
    EXPECT_NE(currentRow, otherRow) << "the current item is drawn in its own state";
}

TEST_F(PopupControls, DeletingTheControlOrItsWindowWhileTheListIsOpenEndsItAsACancel) {
    // The first round deletes only the control and keeps the fixture's window; the second deletes
    // a window of its own with the host and control in it.
    for (bool wholeWindow : {false, true}) {
        WindowView* home = wholeWindow ? OpenWindow(300, 200) : window;
        auto* owner = wholeWindow ? new JudgingHost(home) : host;
        if (wholeWindow) owner->Add(1, "Choice");
        GraphicsPort* homePort = nullptr;
        DropDescription description;
        description.items = Names();
        std::vector<uint8_t> data = DropBytes(description);
        file->RemoveResourceById(kDrop, 10);
        file->AddResource(kDrop, 10, nullptr, data.data(), int32_t(data.size()));
        auto* control = new DropDownControl(owner, homePort, file, 10, 0);
        // Handle and procedure are read now because the window object may be gone after the loop.
        win32::HWND main = home->GetHwnd();
        win32::LONG_PTR procedureBefore = win32::GetWindowLongA(main, win32::GWL_WNDPROC);
        EachPass() = [&](int pass) {
            if (pass != 2) return;
            // What another process might do meanwhile.
            if (wholeWindow) {
                // The fixture must drop its record of the window before the window is deleted, or
                // it would be left holding a dead pointer.
                Forget(home);
                delete home;
            } else {
                delete control;
            }
        };
        Point where = ScreenOf(control, control->width - 8, 8);
        EventQueueSetMouse(where);
        EventQueueSetButton(true);
        EventRecord press = ViewFixture::Press(control->width - 8, 8);
        // The control is deleted while this call is still running, so the loop must end without
        // touching it again, and the test does not use the pointer afterwards.
        control->HandleMouseDown(&press);
        EXPECT_EQ(GetOpenPopup(), nullptr);
        // The deletion happens on pass 2 and no third pass may follow.
        EXPECT_EQ(Passes() % 5000, 2) << "the loop ended at once";
        EXPECT_EQ(win32::GetCapture(), nullptr);
        EXPECT_EQ(win32::GetFocus(), nullptr);
        // In the other round the window itself is gone, so there is no procedure left to compare.
        if (!wholeWindow) {
            EXPECT_EQ(win32::GetWindowLongA(main, win32::GWL_WNDPROC), procedureBefore);
        }
        EachPass() = nullptr;
        Passes() = 0;
        EventQueueSetButton(false);
    }
}

} // namespace

// Declared outside the unnamed namespace so that it links to the external definition; inside, it
// would be a separate function local to this file. The first byte of the input selects the reader:
// 3 for edits, 4 for drop-downs.
int ControlDescriptionFuzzInput(const uint8_t* data, size_t size);

namespace {

// The control-description campaign for the edit and drop-down readers:
// whole seeds of every item kind, cut at every length, damaged at random,
// and with counts and lengths at their limits.
TEST(EditDropDescriptionFuzz, CutDamagedAndLimitDescriptionsStayInside) {
    // A fixed seed makes the random damage the same on each run, so a failure can be repeated.
    std::mt19937 random(51);
    int lists = 0;
    auto run = [&](uint8_t selector, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> in = {selector};
        in.insert(in.end(), body.begin(), body.end());
        // A body is accepted from 20 bytes on, the five 32-bit fields for command, position and
        // size. A cut at 19 must give 0, a cut at 20 must give 1.
        EXPECT_EQ(ControlDescriptionFuzzInput(in.data(), in.size()), body.size() >= 20 ? 1 : 0);
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* kind : {"TEXT", "LONG", "REAL", "STR#", "RES#", "FNTT"}) {
        DropDescription description;
        description.kind = kind;
        // Every kind gets the same texts, so the number kinds also meet one that is not a number,
        // and the resource kinds meet names that may lead nowhere.
        description.items = {"12", "Beta", "3.5"};
        description.flags = 0x90;
        seeds.push_back(DropBytes(description));
    }
    for (const std::vector<uint8_t>& seed : seeds) {
        // The bound is inclusive, so the run ends with the undamaged seed.
        for (size_t cut = 0; cut <= seed.size(); ++cut) run(4, std::vector<uint8_t>(seed.begin(), seed.begin() + cut));
        for (int round = 0; round < 60; ++round) {
            // Each round starts from a fresh copy; otherwise the damage would pile up over the 60
            // rounds.
            std::vector<uint8_t> damaged = seed;
            DamageBytes(damaged, random);
            run(4, damaged);
        }
        // Counts asking for more items than there are, and the longest
        // item texts.
        for (int16_t count : {int16_t(32767), int16_t(-1), int16_t(4), int16_t(0)}) {
            std::vector<uint8_t> limits = seed;
            Put16(limits, 64, count);
            // Item length bytes lie 66 apart from offset 68, here at 68, 134 and 200. Each now
            // claims 255 characters, more than its field holds.
            for (size_t at = 68; at < limits.size(); at += 66) limits[at] = 0xFF;
            std::vector<uint8_t> in = {4};
            in.insert(in.end(), limits.begin(), limits.end());
            ControlDescriptionFuzzInput(in.data(), in.size());
            ++lists;
        }
    }
    // 'XEDT': every filter kind, cut and damaged.
    std::vector<uint8_t> edit(58, 0);
    Put32(edit, 12, 80);
    Put32(edit, 16, 20);
    for (int16_t kind : {-1, -2, -3, -4, -5, 0, 32767}) {
        // The filter kind is the 16-bit field at offset 54, so cuts at 55 bytes or less leave it
        // incomplete or absent.
        Put16(edit, 54, kind);
        for (size_t cut = 0; cut <= edit.size(); ++cut) run(3, std::vector<uint8_t>(edit.begin(), edit.begin() + cut));
        std::vector<uint8_t> damaged = edit;
        DamageBytes(damaged, random);
        run(3, damaged);
    }
    // Called once, after the last input has been run.
    EditDropDescriptionFuzzDone();
    // Guards against the limit cases being skipped silently: six seeds with four counts each make
    // 24.
    EXPECT_GT(lists, 0);
}

} // namespace
