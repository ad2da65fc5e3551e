// The item dialog built from its item list, window and style resources: the
// kinds an item list makes, the current item and the keys that move or end
// it, replacing an item, and a headless dialog ended by its own button.
#include "engine/services/platform/WindowHelpers.h"
#include "engine/forms/items/DialogItems.h"
#include "engine/forms/items/tests/ItemResourceFixtures.h"

#include "engine/services/EngineQuit.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/FrameWindows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The item list and the "DLOG" share this number. The number after it, 701, has neither, and tests
// use it to get a dialog without items.
constexpr int16_t kListId = 700;

// A dialog of the fixture's item list that notes its hooks and commands.
class FixtureDialog : public ItemDialog {
public:
    explicit FixtureDialog(int16_t id = kListId) : id(id) {}
    int16_t GetDitlId() override { return id; }
    // Stays at 0 when the item list is missing, so it shows whether opening got as far as making
    // items.
    void ItemsCreated(const Rect*) override { ++created; }
    // A non-zero command becomes the end code, so a button's command number comes back as the
    // result of the modal loop. Zero leaves the dialog running.
    bool HandleCommand(int32_t command, intptr_t, intptr_t) override {
        if (command) endCode = command;
        return true;
    }
    int16_t id;
    int created = 0;
};

// An item that can be current and takes the keys it is told to.
class KeyTaker : public UserItem {
public:
    // Notes each key before deciding, so a key it refuses is listed too. Returning false passes
    // the key on to the dialog's own handling.
    bool HandleKey(int16_t character, uint16_t) override {
        taken.push_back(character);
        return character == takes;
    }
    // No key the tests send has the code -1, so by default nothing is taken.
    int16_t takes = -1;
    std::vector<int16_t> taken;
};

class ItemDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ClockUseManual(1000);
        EventQueueReset();
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = std::filesystem::temp_directory_path() / ("qz_items_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(engineFile, 0);
        const std::string path = (folder / "Items.RSR").string();
        TbxCreateResFile(path.c_str());
        file = TbxOpenResFile(path.c_str());
        ASSERT_GT(file, 0);
        // The list and window data are written before a dialog opens, since OpenInWindow reads
        // them. The fixture opens no dialog itself, so each test can pick its list.
        AddFixtureResource("DITL", kListId, EveryKindItemList());
        AddFixtureResource("DLOG", kListId, DialogWindowData(Rect{40, 40, 300, 420}));
        Rect frame{60, 60, 360, 460};
        window = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\5Items"), true, 0, InFrontOfAll(),
                              true, 0);
        TbxSetPort(window);
    }
    void TearDown() override {
        // The dialog goes before its window, and the files are closed before their folder is
        // removed. The guards matter because TearDown also runs when an ASSERT in SetUp stopped it
        // halfway.
        delete dialog;
        if (window) TbxDisposeWindow(window);
        if (file > 0) TbxCloseResFile(file);
        if (engineFile > 0) TbxCloseResFile(engineFile);
        std::filesystem::remove_all(folder);
        EventQueueReset();
        win32::SetDialogResponder(nullptr);
        ReleaseWindowIcons();
    }
    // Overwrites the dialog pointer without deleting what it held, so a test that opens a second
    // dialog has to delete the first one before. The opening result is kept for the test to check.
    FixtureDialog* Open(int16_t id = kListId) {
        dialog = new FixtureDialog(id);
        result = dialog->OpenInWindow(window);
        return dialog;
    }
    // Lists the type codes in item order, each followed by a space, which is why the expected text
    // ends in one. It needs all entries filled, because it reads through each item pointer.
    std::string Codes() {
        std::string codes;
        for (int32_t n = 1; n <= dialog->CountItems(); ++n) {
            FourCharCode code = dialog->GetItem(n)->typeCode;
            // Takes the code apart from the high byte down, at shifts 24, 16, 8 and 0, so the
            // letters come out in reading order.
            for (int shift = 24; shift >= 0; shift -= 8) codes += char(code >> shift & 0xFF);
            codes += ' ';
        }
        return codes;
    }
    // Calls KeyDown directly, past the event queue and the window handler, so these tests cover
    // the dialog's own key handling alone.
    void Key(uint8_t character, uint16_t modifiers = 0) {
        ToolboxEvent key{kKeyDown, character, TbxTickCount(), Point{0, 0}, modifiers};
        dialog->KeyDown(&key);
    }

    std::filesystem::path folder;
    int16_t engineFile = -1, file = -1;
    WindowPtr window = nullptr;
    FixtureDialog* dialog = nullptr;
    int32_t result = 0;
};

TEST_F(ItemDialogs, TheItemListMakesEveryKind) {
    Open();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dialog->created, 1);
    // The position in this list is the item number used below: 5 and 6 are the edit items, 12 the
    // picture, 13 the disabled button and 14 the user item.
    EXPECT_EQ(Codes(), "push chck rdio sTxt Edit Edit ICON Rect Line Line Line PICT push uItm ")
        << "an unknown kind makes nothing";
    EXPECT_TRUE(dialog->GetItem(1)->IsEnabled());
    EXPECT_FALSE(dialog->GetItem(13)->IsEnabled()) << "bit 7 of the type";
    // The odd-length title is followed by its pad byte: the next entry is read
    // at the right place.
    Rect radio = dialog->GetItemBounds(3), text = dialog->GetItemBounds(4);
    EXPECT_EQ(radio.top, 70);
    EXPECT_EQ(text.top, 100);
    // The casts in this test are unchecked and depend on the order of kinds compared above.
    EXPECT_EQ(static_cast<PictureItem*>(dialog->GetItem(12))->pictureId, 827);
    EXPECT_EQ(static_cast<IconItem*>(dialog->GetItem(7))->iconId, 1);
    // The text target and the current item are the same object here, and it is also the edit item
    // that is active.
    EXPECT_EQ(dialog->target, dialog->GetItem(5)) << "only the first edit item";
    EXPECT_TRUE(static_cast<EditTextItem*>(dialog->GetItem(5))->active);
    EXPECT_FALSE(static_cast<EditTextItem*>(dialog->GetItem(6))->active);
    EXPECT_EQ(dialog->GetCurrentItem(), dialog->GetItem(5)) << "the first item that can be current";
    Rect limits;
    ASSERT_TRUE(TbxGetWindowSizeLimits(window, &limits));
    EXPECT_EQ(limits.bottom, 1000);
    // Item 99 does not exist, so the question has to be answered for numbers outside the list as
    // well.
    for (int32_t n : {1, 2, 13, 99}) EXPECT_FALSE(dialog->IsDefaultButtonItem(n));
    EXPECT_EQ(dialog->GetItemValue(99), -1) << "no such item";
}

TEST_F(ItemDialogs, MissingResourcesGiveTheirDefaults) {
    // List 701 does not exist. Opening reports this, yet leaves a dialog that can still be asked
    // for its item count and size.
    Open(kListId + 1);
    EXPECT_EQ(result, kMissingItemList);
    EXPECT_EQ(dialog->created, 0) << "no ItemsCreated";
    EXPECT_EQ(dialog->CountItems(), 0);
    Rect place;
    int16_t width = 0, height = 0;
    dialog->GetWindowSize(&place, &width, &height);
    // Without a "DLOG" the size falls back to 200 by 200.
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 200);
    delete dialog;
    dialog = new FixtureDialog();
    // This dialog has not been opened, so the size comes straight from the resource: 420 - 40 =
    // 380 wide and 300 - 40 = 260 high.
    dialog->GetWindowSize(&place, &width, &height);
    EXPECT_TRUE(TbxEmptyRect(&place));
    EXPECT_EQ(width, 380);
    EXPECT_EQ(height, 260);

    // An invisible window takes the size of the "DLOG".
    delete dialog;
    dialog = nullptr;
    // The old window is disposed after its dialog, and the member takes the new one, so TearDown
    // disposes of the right window.
    TbxDisposeWindow(window);
    Rect frame{60, 60, 100, 100};
    // Created invisible and just 40 by 40, so the 380 by 260 checked below can come only from
    // opening the dialog.
    window = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1H"), false, 0, InFrontOfAll(), true, 0);
    Open();
    EXPECT_EQ(window->portRect.right - window->portRect.left, 380);
    EXPECT_EQ(window->portRect.bottom - window->portRect.top, 260);

    // The style: the default without "Item", the resource's with it.
    ItemStyle style;
    // False means that no style resource was found, but the structure is filled with defaults all
    // the same, so a caller can use it either way.
    EXPECT_FALSE(dialog->GetItemStyle(1, &style));
    EXPECT_EQ(style.maximumLength, -1);
    EXPECT_EQ(style.styleA, -1);
    EXPECT_EQ(style.userValue, 0);
    int16_t defaultSize = style.size;
    // The values are chosen to differ from the defaults just checked: a maximum length of 40
    // instead of -1, styleA -3 instead of -1 and a user value of 9 instead of 0.
    AddFixtureResource("Item", 128, ItemStyleData(-1, 14, 1, 40, 1, -3, 9), "");
    EXPECT_TRUE(dialog->GetItemStyle(1, &style));
    EXPECT_EQ(style.size, 14);
    EXPECT_NE(style.size, defaultSize == 14 ? -2 : defaultSize);
    EXPECT_EQ(style.face, 1);
    EXPECT_EQ(style.maximumLength, 40);
    EXPECT_EQ(style.hasMaximum, 1);
    EXPECT_EQ(style.justification, 1);
    EXPECT_EQ(style.styleA, -3);
    EXPECT_EQ(style.userValue, 9);
}

TEST_F(ItemDialogs, TabWrapsAndReturnOrEscapeEndUnlessTheItemTakesThem) {
    Open();
    // currentIndex counts from 0 while item numbers count from 1, so index 4 is item 5, the first
    // edit item.
    EXPECT_EQ(dialog->currentIndex, 4);
    Key(9);
    EXPECT_EQ(dialog->currentIndex, 5) << "the second edit item";
    // Tab skips the items that cannot be current. Of the fourteen, the indexes visited are 4, 5
    // and 13, and then 4 again.
    Key(9);
    EXPECT_EQ(dialog->currentIndex, 13) << "the user item";
    Key(9);
    EXPECT_EQ(dialog->currentIndex, 4) << "wraps to the first";
    Key(9, kShiftKey);
    EXPECT_EQ(dialog->currentIndex, 13) << "Shift-Tab goes back, wrapping";

    // Deactivating keeps the current item for the next activation.
    dialog->ActivateWindow(false);
    // While the window is inactive there is no current item, shown by -1; the place is remembered
    // elsewhere and restored on activation.
    EXPECT_EQ(dialog->currentIndex, -1);
    dialog->ActivateWindow(true);
    EXPECT_EQ(dialog->currentIndex, 13);

    // The user item is current at this point and takes neither key, so Return ends the dialog with
    // 3 and Escape with 1.
    Key(13);
    EXPECT_EQ(dialog->endCode, 3);
    dialog->endCode = 0;
    Key(27);
    EXPECT_EQ(dialog->endCode, 1);

    auto* taker = new KeyTaker();
    Rect bounds{260, 10, 280, 100};
    ASSERT_GE(taker->Init(dialog, &bounds, true, reinterpret_cast<const uint8_t*>("\0"), nullptr, -1), 0);
    // Keys go to the current item first, so the taker has to be made current before the next keys
    // are sent.
    ASSERT_TRUE(dialog->SetCurrentItem(taker));
    taker->takes = 13;
    dialog->endCode = 0;
    Key(13);
    EXPECT_EQ(dialog->endCode, 0) << "the current item took Return";
    Key(27);
    EXPECT_EQ(dialog->endCode, 1);
    // Escape is in the list although it ended the dialog: the item was offered it first and
    // refused, and then the dialog acted on it.
    EXPECT_EQ(taker->taken, (std::vector<int16_t>{13, 27}));

    // A dialog without an item that can be current keeps none.
    delete dialog;
    // List 701 is missing, so the dialog starts empty and the button made below is its item 1.
    dialog = new FixtureDialog(kListId + 1);
    dialog->OpenInWindow(window);
    int32_t number = 0;
    dialog->NewPushButton(&bounds, true, reinterpret_cast<const uint8_t*>("\2OK"), nullptr, &number);
    EXPECT_EQ(number, 1);
    // A push button cannot be current, so the search for the next item goes round once without
    // success and has to stop.
    Key(9);
    EXPECT_EQ(dialog->currentIndex, -1);
}

TEST_F(ItemDialogs, ReplaceItemKeepsTheEntrysPlace) {
    // ReplaceItem finds the new item's maker through the registry, so the factories have to be
    // registered first; they are disposed at the end of the test.
    RegisterDialogItemFactories();
    Open();
    Rect before = dialog->GetItemBounds(2);
    // Disabled beforehand, so the check below shows that the flag is carried over and not simply
    // set to enabled.
    dialog->GetItem(2)->SetEnabled(false, false);
    DialogItem* made = dialog->ReplaceItem(2, MakeFourCharCode("uItm"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(dialog->GetItem(2), made);
    // Item number 2 sits at index 1. The new item takes over that index, so the numbers of the
    // items after it do not shift.
    EXPECT_EQ(made->index, 1);
    EXPECT_EQ(made->typeCode, MakeFourCharCode("uItm"));
    EXPECT_FALSE(made->IsEnabled()) << "the old entry's enabled flag";
    EXPECT_EQ(made->bounds.top, before.top);
    EXPECT_EQ(made->bounds.left, before.left);
    EXPECT_EQ(dialog->CountItems(), 14);
    // The old item is gone even though no new one could be made, so code that goes through the
    // items has to expect a null entry.
    EXPECT_EQ(dialog->ReplaceItem(3, MakeFourCharCode("zzzz")), nullptr);
    EXPECT_EQ(dialog->GetItem(3), nullptr) << "an unknown code leaves the entry empty";
    EXPECT_EQ(dialog->GetItemValue(3), -1);
    // Writing a value to the emptied entry must do nothing instead of reaching through the null
    // pointer.
    dialog->SetItemValue(3, 1);
    // The dialog has 14 entries, so 40 is out of range, and replacing does not add an entry there.
    EXPECT_EQ(dialog->ReplaceItem(40, MakeFourCharCode("uItm")), nullptr);

    // Every kind is registered, both scroll bar codes to one routine, and
    // "stdw" makes a plain dialog.
    void* vertical = nullptr;
    void* horizontal = nullptr;
    ASSERT_TRUE(ItemKindRegistry()->Lookup(MakeFourCharCode("vScr"), &vertical));
    ASSERT_TRUE(ItemKindRegistry()->Lookup(MakeFourCharCode("hScr"), &horizontal));
    EXPECT_EQ(vertical, horizontal);
    for (const char* code : {"chck", "rdio", "push", "sTxt", "Edit", "PICT", "ICON", "Line", "Rect", "PopM", "uItm",
                             "List", "LsTV", "eSEP", "Pixb"}) {
        // An item made by code alone is not yet in the dialog's list, so the test owns it and has
        // to delete it.
        DialogItem* item = dialog->NewItemByCode(CodeOf(code));
        ASSERT_NE(item, nullptr) << code;
        delete item;
    }
    void* plain = nullptr;
    ASSERT_TRUE(DialogKindRegistry()->Lookup(MakeFourCharCode("stdw"), &plain));
    // The registry keeps maker routines as untyped pointers. The cast back must name the very type
    // the routine was registered with, since nothing checks it before the call.
    ItemDialog* standard = reinterpret_cast<ItemDialogMaker>(plain)();
    EXPECT_EQ(standard->GetDitlId(), 0);
    // The dialog has been made but not opened, so its list, number 0, has not been read.
    EXPECT_EQ(standard->CountItems(), 0);
    delete standard;
    DisposeDialogItemFactories();
}

TEST_F(ItemDialogs, TheScreenshotShowsEveryKind) {
    Open();
    dialog->Draw();
    const Surface* surface = TbxPortSurface(window);
    ASSERT_NE(surface, nullptr);
    // The notice picture (827) is drawn at its item.
    Rect notice = dialog->GetItemBounds(12);
    bool inked = false;
    // Scans the picture's bounds for a pixel of value 0, which is black. At takes the horizontal
    // position first, the reverse of the order in Point and Rect.
    for (int16_t v = notice.top; v < notice.bottom; ++v)
        for (int16_t h = notice.left; h < notice.right; ++h) inked |= surface->At(h, v) == 0;
    EXPECT_TRUE(inked);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    // Saves the drawn window as an image; the folder is created first, because saving needs it to
    // exist.
    EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/item-dialog.png"));
}

// Minimised, an update draws the iconic icon in the corner and no item;
// activating the window brings it back.
TEST_F(ItemDialogs, AMinimisedDialogShowsOnlyItsIcon) {
    Open();
    // Drawn once at normal size first, so the window has real item pixels that the minimised
    // update must not bring back.
    dialog->Draw();
    win32::ShowWindow(TbxGetWindowHWND(window), win32::SW_MINIMIZE);
    const Surface* surface = TbxPortSurface(window);
    ASSERT_NE(surface, nullptr);
    RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    TbxRGBBackColor(&white);
    // Wipes the first drawing to white. Without this the old pixels of the items would count as
    // drawn by the update.
    TbxEraseRect(&window->portRect);
    dialog->Update();
    // Compares each pixel with the window's bottom right one, taken as background, so the test
    // does not depend on which colour the update uses for that.
    auto inked = [&](const Rect& r) {
        for (int16_t v = r.top; v < r.bottom; ++v)
            for (int16_t h = r.left; h < r.right; ++h)
                if (surface->At(h, v) != surface->At(window->portRect.right - 1, window->portRect.bottom - 1))
                    return true;
        return false;
    };
    // The 32 by 32 pixels at the top left, where the icon is expected.
    const Rect corner{window->portRect.top, window->portRect.left, int16_t(window->portRect.top + 32),
                      int16_t(window->portRect.left + 32)};
    EXPECT_TRUE(inked(corner)) << "the iconic icon";
    EXPECT_FALSE(inked(dialog->GetItemBounds(12))) << "no item is drawn";
    dialog->ActivateWindow(true);
    EXPECT_FALSE(IsWindowIconic(window));
}

// An opaque item paints its own bounds: neither the background nor a line
// lying across it reaches them, with or without the offscreen buffer. The
// window is filled with a marker colour first, so what nobody painted keeps it.
TEST_F(ItemDialogs, OpaqueItemsKeepTheBackgroundAndShapesOff) {
    const RGBColor marker{0xFFFF, 0, 0};
    // The marker colour as a pixel: each 16-bit component is cut to 8 bits, so 0xFFFF, 0, 0
    // becomes 0xFF0000.
    const uint32_t markerPixel = 0xFF0000;
    for (uint8_t offscreen : {0, 1}) {
        // Open replaces the pointer, so the dialog of the round before is deleted here. In the
        // first round it is null, which delete accepts.
        delete dialog;
        Open(701);
        ASSERT_EQ(result, kMissingItemList);
        dialog->offscreenDrawing = offscreen;
        int32_t number = 0;
        // The line covers rows 40 and 41 from column 10 to 110 and the user item columns 20 to 60,
        // so they cross between 20 and 60 and the line shows on both sides.
        Rect user{20, 20, 60, 60}, across{40, 10, 42, 110};
        ASSERT_NE(dialog->NewUserItem(&user, true, nullptr, &number), nullptr);
        ASSERT_NE(dialog->NewLine(&across, true, nullptr, &number), nullptr);
        TbxSetPort(window);
        TbxRGBBackColor(&marker);
        // The marker has to be laid down before Draw; a pixel that still has it afterwards was
        // painted by nobody.
        TbxEraseRect(&window->portRect);
        dialog->Draw();
        const Surface* surface = TbxPortSurface(window);
        ASSERT_NE(surface, nullptr);
        // Points are given as h, v. On row 40, column 40 is inside the user item, while 15 and 80
        // are on the line to either side of it.
        struct Case {
            int16_t h, v;
            bool kept;
            const char* what;
        } cases[] = {{30, 30, true, "inside the user item"},
                     {40, 40, true, "the line where it crosses the user item"},
                     {80, 40, false, "the line beside it"},
                     {15, 40, false, "the line before it"},
                     {200, 200, false, "the background"}};
        for (const Case& c : cases)
            EXPECT_EQ(surface->At(c.h, c.v) == markerPixel, c.kept) << c.what << ", offscreen " << int(offscreen);
        // Both pixels have lost the marker, which background paint alone could explain. That they
        // differ from each other shows the line itself.
        EXPECT_NE(surface->At(80, 40), surface->At(200, 200)) << "the line is drawn";
    }
}

// An item that notes the moves it tracks.
class MoveTracker : public UserItem {
public:
    // Keeps a copy of each point and does not call the base, so the list holds exactly the moves
    // that the dialog passed on.
    void TrackMove(Point* point) override { moves.push_back(*point); }
    std::vector<Point> moves;
};

// While a form operation keeps the engine busy, moves reach no item; then
// the tracked item follows them again.
TEST_F(ItemDialogs, MouseMovesWaitWhileTheEngineIsBusy) {
    Open(701);
    auto* tracker = new MoveTracker();
    Rect bounds{20, 20, 60, 60};
    ASSERT_GE(tracker->Init(dialog, &bounds, true, reinterpret_cast<const uint8_t*>(""), nullptr, -1), 0);
    // Moves go to the tracked item while tracking is on, so both are set up before the first move
    // is sent.
    dialog->trackedItem = tracker;
    dialog->BeginTracking();
    // The counter is shared by the whole engine, so each increment needs its decrement; left
    // raised, it would hold back moves in later tests too.
    ++FormBusyCounter;
    dialog->MouseMoved(Point{30, 30});
    EXPECT_TRUE(tracker->moves.empty());
    --FormBusyCounter;
    // The move made while busy is dropped and not kept for later: after this one the list has a
    // single entry, the point 31 down and 32 across.
    dialog->MouseMoved(Point{31, 32});
    ASSERT_EQ(tracker->moves.size(), 1u);
    EXPECT_EQ(tracker->moves[0].h, 32);
    dialog->EndTracking();
}

class ItemResponder : public win32::DialogResponder {
public:
    std::string AnswerEngineDialog(win32::EngineDialog*) override { return answer; }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::string answer;
};

TEST_F(ItemDialogs, HeadlessTheResponderPressesTheButton) {
    // The modal loop waits as the current process, and this fixture does not make one, so the test
    // sets it up and clears it at the end.
    MakeIdleTestProcesses(1);
    MakeTestProcessCurrent(1);
    Open();
    // The click sends this number through HandleCommand, which puts it into endCode, so the loop
    // returns 42.
    dialog->GetItem(1)->SetCommand(42);
    ItemResponder responder;
    responder.answer = "1";
    win32::SetDialogResponder(&responder);
    EXPECT_EQ(RunOwnerModalLoop(dialog), 42) << "the push button's own click ends the dialog";
    dialog->endCode = 0;
    // Item 13 is the disabled button. The responder repeats the same answer on each ask and none
    // of them sets an end code, so the loop stops by itself with 1.
    responder.answer = "13";
    EXPECT_EQ(RunOwnerModalLoop(dialog), 1) << "a disabled button takes no click; the loop gives up";
    ClearTestProcesses();
}

} // namespace
