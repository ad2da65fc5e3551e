// The item kinds: controls over the control manager, the text items over
// text edit, shapes, the splitter, the picture button and the list items,
// each in a real window of a plain item dialog.
#include "engine/forms/items/DialogItems.h"

#include "engine/forms/lists/HierLists.h"
#include "engine/forms/looks/Looks.h"
#include "engine/util/memory/BufferByteStream.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives real dialog items through their public calls and checks what they keep, send and draw.
// The fixture opens a window on a hand-moved clock, hangs a recording dialog on it, and hands
// items to it through Add. Input goes in by simulated clicks passed to the dialog, by scripted
// pointer steps, or by direct calls on an item. Results come back through the recorded commands,
// the Toolbox records behind the items, and pixels read from the window's surface. Bounds are read
// back from the item after Init, because several kinds resize themselves there.
const uint8_t kEmpty[1] = {0};

// A dialog that notes the commands its items send.
class CommandDialog : public ItemDialog {
public:
    // The value is narrowed to 32 bits for easy comparison; a small negative such as the -1 of a
    // picture button survives that. The sender stays pointer-sized, since tests compare it with an
    // item's address.
    bool HandleCommand(int32_t command, intptr_t value, intptr_t sender) override {
        commands.push_back({command, int32_t(value), sender});
        return true;
    }
    struct Command {
        int32_t code;
        int32_t value;
        intptr_t sender;
    };
    // Oldest first, and no test clears it, so a check that nothing was sent compares the size
    // before and after.
    std::vector<Command> commands;
};

// An item a scroll bar scrolls: it notes what the bar tells it.
class ScrollTarget : public DialogItem {
public:
    // The proposed value arrives by pointer. It is copied into the record and left unchanged, so
    // the bar ends on the value it offered.
    bool ScrollBarChanged(int16_t part, int32_t oldValue, int32_t* newValue, bool horizontal) override {
        calls.push_back({part, oldValue, *newValue, horizontal});
        return true;
    }
    struct Call {
        int16_t part;
        int32_t oldValue, newValue;
        bool horizontal;
    };
    // Cleared by the tests between steps, so that each step can expect exactly one call or none.
    std::vector<Call> calls;
};

// Gives each test a fresh window and dialog with the clock, event queue and mouse in a known
// state. Toolbox coordinates apply throughout: a Rect is top, left, bottom, right and a Point is
// vertical first, both local to the window unless converted.
class ItemKinds : public ::testing::Test {
protected:
    void SetUp() override {
        // With the clock under manual control, the time between clicks is what a test sets with
        // ClockAdvanceTicks and does not depend on how fast the machine runs.
        ClockUseManual(1000);
        EventQueueReset();
        // Global coordinates: 300 high and 400 wide, which is the room the local rectangles in the
        // tests have.
        Rect frame{60, 60, 360, 460};
        window = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1K"), true, 0, InFrontOfAll(),
                              true, 0);
        TbxSetPort(window);
        dialog = new CommandDialog();
        dialog->window = window;
        // The window and the dialog are tied in both directions: the dialog holds the window
        // pointer, and the window's reference constant holds the dialog.
        TbxSetWRefCon(window, reinterpret_cast<intptr_t>(dialog));
        dialog->windowHandler = new WindowHandler(dialog);
    }
    void TearDown() override {
        // The dialog goes first, while the window it and its items refer to still exists. Tests
        // never delete an item themselves.
        delete dialog;
        TbxDisposeWindow(window);
        EventQueueReset();
    }
    // Init may change the bounds, so callers read item->bounds afterwards instead of reusing the
    // rectangle they passed. The data is a Pascal string, its first byte being the length:
    // "\5Check" is five characters. A negative result from Init is reported as a failure, but the
    // test goes on.
    template <typename Kind> Kind* Add(Kind* item, Rect bounds, const uint8_t* data = kEmpty, bool enabled = true) {
        EXPECT_GE(item->Init(dialog, &bounds, enabled, data, nullptr, -1), 0);
        return item;
    }
    // A press and release at a local point, as the dialog gets them.
    void Click(Point local, uint16_t modifiers = 0) {
        // The event record carries global coordinates, as Toolbox events do. The conversion works
        // on the current port, so the window must be made the port first.
        Point global = local;
        TbxSetPort(window);
        TbxLocalToGlobal(&global);
        // The mouse itself is moved too, so code that asks for the pointer position agrees with
        // the event.
        EventQueueSetMouse(global);
        ToolboxEvent down{kMouseDown, 0, TbxTickCount(), global, modifiers};
        // The handler's current event is set before each call, so that items which consult it see
        // the same press or release that is being delivered.
        dialog->windowHandler->currentEvent = down;
        dialog->MouseDown(&down);
        ToolboxEvent up{kMouseUp, 0, TbxTickCount(), global, uint16_t(modifiers | kButtonUp)};
        dialog->windowHandler->currentEvent = up;
        dialog->MouseUp(&up);
    }
    // Works from the present bounds, so it still hits an item that has resized itself. Rect{10,
    // 10, 30, 150} gives 20 down and 80 across.
    static Point Centre(const DialogItem* item) {
        return Point{int16_t((item->bounds.top + item->bounds.bottom) / 2),
                     int16_t((item->bounds.left + item->bounds.right) / 2)};
    }
    // Takes horizontal before vertical, the reverse of a Point: PixelAt(70, 20) and Point{20, 70}
    // are the same spot. Colours compare as 0xRRGGBB.
    uint32_t PixelAt(int16_t h, int16_t v) { return TbxPortSurface(window)->At(h, v); }

    WindowPtr window = nullptr;
    CommandDialog* dialog = nullptr;
};

// --- Control items ---

TEST_F(ItemKinds, ButtonsTellTheirOwnerAndKeepTheirValues) {
    auto* box = Add(new CheckBoxItem(), Rect{10, 10, 30, 150}, reinterpret_cast<const uint8_t*>("\5Check"));
    auto* radio = Add(new RadioButtonItem(), Rect{40, 10, 60, 150}, reinterpret_cast<const uint8_t*>("\5Radio"));
    auto* push = Add(new PushButtonItem(), Rect{70, 10, 90, 90}, reinterpret_cast<const uint8_t*>("\2OK"));
    box->SetCommand(11);
    push->SetCommand(12);
    ASSERT_NE(box->GetControl(), 0u);
    EXPECT_EQ(box->typeCode, MakeFourCharCode("chck"));
    // The Control Manager's standard numbers are 0 for a push button, 1 for a check box and 2 for
    // a radio button; adding 8 selects the window font. Hence 8 + 1 = 9 here, and 10 and 8 below.
    EXPECT_EQ(TbxDerefAs<ControlRecord>(box->GetControl())->procID, 9) << "check box in the window font";
    EXPECT_EQ(TbxDerefAs<ControlRecord>(radio->GetControl())->procID, 10);
    EXPECT_EQ(TbxDerefAs<ControlRecord>(push->GetControl())->procID, 8);

    // A check box goes between 0 and 1 only; a program's 2 becomes 1.
    const struct {
        int32_t before, after;
    } toggles[] = {{0, 1}, {1, 0}, {2, 1}};
    for (const auto& toggle : toggles) {
        // Setting a value by program sends no command: three settings and three clicks leave
        // exactly three commands in the list.
        box->SetValue(toggle.before);
        ASSERT_EQ(box->GetValue(), toggle.before);
        Click(Centre(box));
        EXPECT_EQ(box->GetValue(), toggle.after) << "from " << toggle.before;
    }
    ASSERT_EQ(dialog->commands.size(), 3u);
    EXPECT_EQ(dialog->commands.back().code, 11);
    EXPECT_EQ(dialog->commands.back().value, 1);
    EXPECT_EQ(dialog->commands.back().sender, reinterpret_cast<intptr_t>(box));

    // A radio button stays on when clicked again.
    Click(Centre(radio));
    Click(Centre(radio));
    EXPECT_EQ(radio->GetValue(), 1);

    // A push button reports its value unchanged; a disabled one takes no click.
    Click(Centre(push));
    EXPECT_EQ(dialog->commands.back().code, 12);
    EXPECT_EQ(push->GetValue(), 0);
    push->SetEnabled(false, true);
    EXPECT_EQ(TbxDerefAs<ControlRecord>(push->GetControl())->contrlHilite, kControlInactive);
    // Counted after the disabling, so only the click that follows could add a command.
    size_t before = dialog->commands.size();
    Click(Centre(push));
    EXPECT_EQ(dialog->commands.size(), before);
}

TEST_F(ItemKinds, ScrollBarsNameTheirShapeAndScrollTheirTarget) {
    auto* tall = Add(new ScrollBarItem(), Rect{10, 300, 110, 316});
    auto* wide = Add(new ScrollBarItem(), Rect{200, 10, 216, 110});
    auto* square = Add(new ScrollBarItem(), Rect{250, 10, 266, 26});
    // The type code follows from the sides: a bar at least as high as it is wide gets hScr,
    // otherwise vScr. So 100 against 16 and the tie of 16 against 16 give hScr, and 16 against 100
    // gives vScr.
    EXPECT_EQ(tall->typeCode, MakeFourCharCode("hScr")) << "16 wide and 100 high";
    EXPECT_EQ(wide->typeCode, MakeFourCharCode("vScr")) << "100 wide and 16 high";
    EXPECT_EQ(square->typeCode, MakeFourCharCode("hScr")) << "as high as wide";
    EXPECT_EQ(TbxGetCRefCon(tall->GetControl()), reinterpret_cast<intptr_t>(tall));

    // Without a target the bar ignores scrolling.
    tall->SetRange(0, 50);
    tall->ScrollByPart(21);
    EXPECT_EQ(tall->GetValue(), 0);

    // Attaching is what links bar and item: the same ScrollByPart(21) that did nothing above now
    // reaches the target and moves the bar from 0 to 1.
    auto* target = Add(new ScrollTarget(), Rect{10, 10, 110, 300});
    target->AttachVerticalScrollBar(tall);
    target->AttachHorizontalScrollBar(wide);
    tall->ScrollByPart(20);
    EXPECT_TRUE(target->calls.empty()) << "up at the minimum does not reach the target";
    tall->ScrollByPart(21);
    ASSERT_EQ(target->calls.size(), 1u);
    EXPECT_EQ(target->calls[0].part, 21);
    EXPECT_EQ(target->calls[0].newValue, 1);
    EXPECT_FALSE(target->calls[0].horizontal);
    EXPECT_EQ(tall->GetValue(), 1);

    // The rows run in order and the value carries over: it starts at 1, part 2 jumps to the
    // maximum 50, part 1 to the minimum 0, and the last two leave it at 0. The two jumps are
    // reported as part 129, the Control Manager's thumb, and the unknown part 7 as 0. The target
    // is called even when the value does not change, unlike a line step at either limit.
    const struct {
        int16_t part, reported;
        int32_t value;
    } parts[] = {{2, 129, 50}, {1, 129, 0}, {23, 23, 0}, {7, 0, 0}};
    for (const auto& p : parts) {
        target->calls.clear();
        tall->ScrollByPart(p.part);
        ASSERT_EQ(target->calls.size(), 1u) << p.part;
        EXPECT_EQ(target->calls[0].part, p.reported) << p.part;
        EXPECT_EQ(tall->GetValue(), p.value) << p.part;
    }
    tall->SetValue(50);
    // Cleared after SetValue, so only the line step is judged.
    target->calls.clear();
    tall->ScrollByPart(21);
    EXPECT_TRUE(target->calls.empty()) << "down at the maximum";

    // The target's keys: Home and End through the vertical bar.
    EXPECT_TRUE(target->HandleKey(1, 0));
    EXPECT_EQ(tall->GetValue(), 0);
    EXPECT_TRUE(target->HandleKey(4, 0));
    EXPECT_EQ(tall->GetValue(), 50);

    wide->SetRange(0, 10);
    // The same target serves both bars, and only the horizontal flag tells it which one moved.
    target->calls.clear();
    wide->ScrollByPart(21);
    ASSERT_EQ(target->calls.size(), 1u);
    EXPECT_TRUE(target->calls[0].horizontal);
}

// --- Text items ---

TEST_F(ItemKinds, EditFieldKeysStopAtTheEndsAndLeaveDialogKeysAlone) {
    auto* edit = Add(new EditTextItem(), Rect{10, 10, 60, 200});
    ASSERT_NE(edit->textEdit, 0u);
    TERec* record = TbxDerefAs<TERec>(edit->textEdit);
    int16_t line = record->lineHeight;
    ASSERT_GT(line, 0);
    EXPECT_EQ((edit->bounds.bottom - edit->bounds.top) % line, 0) << "whole lines";
    // Integer division drops the partial line: a line height of 16, for instance, would turn the
    // 50 asked for into 48.
    EXPECT_EQ(edit->bounds.bottom - edit->bounds.top, (50 / line) * line) << "rounded down";
    // A negative crOnly makes TextEdit break lines only at returns, so long text is not wrapped.
    EXPECT_EQ(record->crOnly, -1);
    EXPECT_EQ(edit->frameKind, kLookFrame);

    edit->SetText(reinterpret_cast<const uint8_t*>("abcd"));
    // Dereferences the handle on each use. The record is relocatable, so a pointer taken before a
    // change to the text must not be kept.
    auto selection = [&] {
        TERec* r = TbxDerefAs<TERec>(edit->textEdit);
        return std::pair<int, int>(r->selStart, r->selEnd);
    };
    // Each row sets a selection in "abcd", sends one arrow key and expects a collapsed selection.
    // With a range selected, left and right go to its near end without a further step: 1 to 3
    // becomes 1 or 3.
    const struct {
        int start, end;
        int16_t key;
        bool beeps;
        int newStart, newEnd;
    } keys[] = {
        {0, 0, 28, true, 0, 0},   // left at the start
        {2, 2, 28, false, 1, 1},  // left
        {1, 3, 28, false, 1, 1},  // left with a selection: its start
        {4, 4, 29, true, 4, 4},   // right at the end
        {1, 3, 29, false, 3, 3},  // right with a selection: its end
        {2, 2, 30, false, 0, 0},  // up: the start
        {2, 2, 31, false, 4, 4},  // down: the end
    };
    for (const auto& k : keys) {
        TbxTESetSelect(k.start, k.end, edit->textEdit);
        int beeps = TbxSysBeepCount();
        EXPECT_TRUE(edit->HandleKey(k.key, 0));
        // Beeps are counted as a difference, since the count runs on from row to row. The key
        // counts as handled even when it only beeps.
        EXPECT_EQ(TbxSysBeepCount() - beeps, k.beeps ? 1 : 0) << "key " << k.key << " at " << k.start;
        EXPECT_EQ(selection(), (std::pair<int, int>(k.newStart, k.newEnd))) << "key " << k.key << " at " << k.start;
    }
    // Enter, Tab, Return and Escape come back unhandled, which leaves them for the dialog to act
    // on.
    for (int16_t key : {3, 9, 13, 27}) EXPECT_FALSE(edit->HandleKey(key, 0)) << key;
    TbxTESetSelect(4, 4, edit->textEdit);
    EXPECT_TRUE(edit->HandleKey('e', 0));
    EXPECT_EQ(TbxDerefAs<TERec>(edit->textEdit)->teLength, 5);

    // Drops: only text, and an empty one changes nothing.
    EXPECT_EQ(edit->AcceptDrag(Point{}, nullptr, 0, nullptr), kDragText);
    char dropped[] = "XY";
    // All five characters are selected, so a drop wrongly taken would show as a changed length.
    // The first drop has the right kind but no bytes, the second has bytes of another kind, and
    // only the third replaces 5 characters with 2.
    TbxTESetSelect(0, 5, edit->textEdit);
    edit->ReceiveDrop(nullptr, Point{}, dropped, 0, kDragText);
    EXPECT_EQ(TbxDerefAs<TERec>(edit->textEdit)->teLength, 5);
    edit->ReceiveDrop(nullptr, Point{}, dropped, 2, MakeFourCharCode("fldI"));
    EXPECT_EQ(TbxDerefAs<TERec>(edit->textEdit)->teLength, 5);
    edit->ReceiveDrop(nullptr, Point{}, dropped, 2, kDragText);
    EXPECT_EQ(TbxDerefAs<TERec>(edit->textEdit)->teLength, 2) << "the selection is replaced";

    // A field that cannot be edited takes no click.
    edit->editable = 0;
    EXPECT_FALSE(edit->ContainsPoint(Centre(edit)));
}

TEST_F(ItemKinds, TheTargetHasItsTextSelectedAndAClickMakesATarget) {
    auto* first = Add(new EditTextItem(), Rect{10, 10, 30, 200});
    auto* second = Add(new EditTextItem(), Rect{50, 10, 70, 200});
    first->SetText(reinterpret_cast<const uint8_t*>("one"));
    second->SetText(reinterpret_cast<const uint8_t*>("two"));
    dialog->SetTarget(first);
    EXPECT_TRUE(first->active);
    EXPECT_EQ(TbxDerefAs<TERec>(first->textEdit)->selEnd, 3) << "all text selected";
    // Ten below the top of the second field, which starts at 50, and clear of the first.
    Click(Point{60, 20});
    EXPECT_EQ(dialog->target, second);
    EXPECT_FALSE(first->active);
    EXPECT_TRUE(second->active);
    EXPECT_EQ(dialog->GetCurrentItem(), second);
    // Item numbers start at 1 and follow the order in which the items were added.
    EXPECT_EQ(dialog->GetItemTextEdit(2), second->textEdit);
    EXPECT_EQ(dialog->GetItemTextEdit(1), first->textEdit);
    // Disabling the active field moves the dialog on.
    second->SetEnabled(false, true);
    EXPECT_EQ(dialog->GetCurrentItem(), first);
}

TEST_F(ItemKinds, StaticTextFitsItsText) {
    auto* text = Add(new StaticTextItem(), Rect{10, 10, 100, 300}, reinterpret_cast<const uint8_t*>("\5Hello"));
    TbxSetPort(window);
    // String widths and font metrics are taken from the current port, so it must carry the item's
    // own font, size and style before anything is measured. The later width of "Hi" relies on the
    // same settings.
    TbxTextFont(text->font);
    TbxTextSize(text->size);
    TbxTextFace(text->face);
    FontInfo info{};
    TbxGetFontInfo(&info);
    int16_t width = TbxStringWidth(reinterpret_cast<const uint8_t*>("\5Hello"));
    EXPECT_EQ(text->bounds.right, 10 + width + 5);
    // Exactly one line high, without the font's leading.
    EXPECT_EQ(text->bounds.bottom, 10 + info.ascent + info.descent);
    text->SetText(reinterpret_cast<const uint8_t*>("\2Hi"));
    EXPECT_EQ(text->bounds.right, 10 + TbxStringWidth(reinterpret_cast<const uint8_t*>("\2Hi")) + 5);
    text->Draw();
    // The exact glyph shapes do not matter: one pure black pixel anywhere inside the bounds is
    // enough.
    bool inked = false;
    for (int16_t h = text->bounds.left; h < text->bounds.right; ++h)
        for (int16_t v = text->bounds.top; v < text->bounds.bottom; ++v) inked |= PixelAt(h, v) == 0;
    EXPECT_TRUE(inked) << "the text is drawn in black";
}

// --- Graphic items ---

TEST_F(ItemKinds, LinesFollowTheirLongSide) {
    auto* across = Add(new LineItem(), Rect{20, 20, 22, 120});
    auto* down = Add(new LineItem(), Rect{40, 200, 140, 202});
    TbxSetPort(window);
    Rect all = window->portRect;
    RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    // EraseRect fills with the background colour, so setting it to white first ensures that grey
    // found afterwards came from the two lines.
    TbxRGBBackColor(&white);
    TbxEraseRect(&all);
    across->DrawContent();
    down->DrawContent();
    const uint32_t grey = 0x404040;
    // The first line is 2 high and 100 wide, so it runs across at 20 down; the second is 100 high
    // and 2 wide, so it runs down at 200 across. The NotEqual checks probe the same numbers with
    // the axes swapped.
    EXPECT_EQ(PixelAt(70, 20), grey) << "along the top";
    EXPECT_NE(PixelAt(20, 70), grey);
    EXPECT_EQ(PixelAt(200, 90), grey) << "along the left edge";
    EXPECT_NE(PixelAt(150, 41), grey);
    EXPECT_FALSE(across->ContainsPoint(Point{20, 70})) << "shapes take no clicks";
}

TEST_F(ItemKinds, ASeparatorStaysItsThicknessAwayFromTheEdges) {
    auto* bar = Add(new SeparatorItem(), Rect{100, 0, 140, 400});
    EXPECT_EQ(bar->bounds.bottom - bar->bounds.top, 5) << "5 thick";
    EXPECT_TRUE(bar->horizontal);
    // Dragged far above the window, then far below it.
    for (int16_t to : {int16_t(-500), int16_t(900)}) {
        // Taken from the current bounds, so the second drag picks the bar up where the first one
        // left it.
        Point press = Point{int16_t(bar->bounds.top + 2), 50};
        Point global = press, far{to, 50};
        TbxLocalToGlobal(&global);
        TbxLocalToGlobal(&far);
        // Press, move with the button held, release. The script works in global coordinates, while
        // TrackClick takes the press in local ones.
        PointerStep steps[] = {{0, global, true}, {1, far, true}, {1, far, false}};
        EventQueueScriptPointer(steps, 3);
        // Puts the first step into effect, so the button is already down when tracking begins.
        EventQueuePollPointer();
        bar->TrackClick(&press, 0, false);
        const Rect& port = window->portRect;
        // In a window 300 high, the bar must stay between 5 and 295 however far the pointer goes.
        EXPECT_GE(bar->bounds.top, port.top + 5) << to;
        EXPECT_LE(bar->bounds.bottom, port.bottom - 5) << to;
        EXPECT_EQ(bar->bounds.bottom - bar->bounds.top, 5);
    }
}

TEST_F(ItemKinds, PictureButtonsToggleOnlyWithATitle) {
    auto* plain = Add(new PixelBufferItem(), Rect{10, 10, 50, 50});
    auto* toggle = Add(new PixelBufferItem(), Rect{60, 10, 100, 200}, reinterpret_cast<const uint8_t*>("\4Bold"));
    EXPECT_EQ(plain->bounds.bottom - plain->bounds.top, 22);
    EXPECT_EQ(plain->bounds.right - plain->bounds.left, 22) << "fitted to the picture";
    EXPECT_EQ(toggle->bounds.right, 200) << "a toggle keeps its width for the title";
    plain->SetCommand(31);
    toggle->SetCommand(32);
    // Two rounds, because a button that toggled would show a different value the second time.
    for (int round = 0; round < 2; ++round) {
        Click(Centre(plain));
        EXPECT_EQ(plain->GetValue(), -1);
        EXPECT_EQ(dialog->commands.back().code, 31);
        EXPECT_EQ(dialog->commands.back().value, -1);
    }
    plain->SetValue(1);
    EXPECT_EQ(plain->GetValue(), -1) << "never stays down";
    Click(Centre(toggle));
    EXPECT_EQ(toggle->GetValue(), 1);
    EXPECT_EQ(dialog->commands.back().value, 1);
    Click(Centre(toggle));
    EXPECT_EQ(toggle->GetValue(), 0);
    EXPECT_FALSE(dialog->tracking);

    // A press released outside the button does not hit it.
    size_t before = dialog->commands.size();
    // Calls the item directly, without the dialog, so press, move and release can be at different
    // points. The last argument of TrackClick is false for the press and true for the release.
    Point press = Centre(plain), away{200, 300};
    plain->TrackClick(&press, 0, false);
    plain->TrackMove(&away);
    plain->TrackClick(&away, 0, true);
    EXPECT_EQ(dialog->commands.size(), before);
}

TEST_F(ItemKinds, ToolBarButtonsAreRaisedOrSunkenSquares) {
    auto* button = Add(new ToolBarButtonItem(), Rect{10, 10, 80, 80});
    EXPECT_EQ(button->bounds.bottom - button->bounds.top, 21);
    EXPECT_EQ(button->bounds.right - button->bounds.left, 23);
    EXPECT_EQ(button->GetValue(), -1);
    EXPECT_EQ(button->GetCommand(), 0);
    TbxSetPort(window);
    button->DrawUp();
    // The square spans 10 to 29 across, 20 points of the item's 23, so column 29 is its last and
    // 28 the shadow inside it. Drawing it down swaps the white and black edges.
    EXPECT_EQ(PixelAt(10, 15), 0xFFFFFFu) << "white left edge";
    EXPECT_EQ(PixelAt(29, 15), 0u) << "black right edge of the 20-point square";
    EXPECT_EQ(PixelAt(28, 15), 0x808080u) << "the inner shadow";
    button->DrawDown();
    EXPECT_EQ(PixelAt(10, 15), 0u);
    EXPECT_EQ(PixelAt(29, 15), 0xFFFFFFu);
}

TEST_F(ItemKinds, LookItemsAreDrawnAndHitThroughLookThree) {
    auto* look = new LookItem(kLookCheckBoxPart);
    Add(look, Rect{10, 10, 30, 150}, reinterpret_cast<const uint8_t*>("\5Check"));
    look->SetCommand(44);
    // Forgets the calls made while the item was set up, so the count of 1 belongs to this draw
    // alone.
    ClearLookCalls();
    look->DrawContent();
    ASSERT_EQ(LookCallCount(3), 1);
    const LookMessage& drawn = LastLookMessage(3);
    EXPECT_EQ(drawn.message, kLookDrawPart);
    EXPECT_EQ(drawn.part, kLookCheckBoxPart);
    EXPECT_EQ(drawn.rect.right, 150);
    EXPECT_TRUE(drawn.flags & kLookEnabled);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(look->titleBuffer + 1), look->titleBuffer[0]), "Check");
    look->PerformHit(Centre(look), 0);
    EXPECT_EQ(look->GetValue(), 1) << "a hit by program turns the value over";
    ASSERT_FALSE(dialog->commands.empty());
    EXPECT_EQ(dialog->commands.back().code, 44);
    EXPECT_EQ(dialog->commands.back().value, 1);
    look->SetEnabled(false, false);
    // Drawn again by hand, so that the flag is read from a message sent after the disabling.
    look->DrawContent();
    EXPECT_FALSE(LastLookMessage(3).flags & kLookEnabled);
    EXPECT_FALSE(look->ContainsPoint(Centre(look)));

    // A frame item: its inside in the fill colour, a black bottom row.
    auto* frame = Add(new RectFrameItem(), Rect{50, 10, 90, 110});
    frame->fillColor = RGBColor{0xFFFF, 0, 0};
    TbxSetPort(window);
    frame->DrawContent();
    // 50 across and 70 down lies inside the frame. The bottom of 90 is exclusive, so the last row
    // is 89. The 16-bit component 0xFFFF reads back as 0xFF.
    EXPECT_EQ(PixelAt(50, 70), 0xFF0000u);
    EXPECT_EQ(PixelAt(50, 89), 0u);
}

// --- List items ---

class OpenCounter : public ColumnListItem {
public:
    // Counts the double clicks the list recognises and reports them as handled.
    bool DoubleClick(Point, uint16_t) override {
        ++opened;
        return true;
    }
    int opened = 0;
};

TEST_F(ItemKinds, TwoClicksOnOneRowOpenIt) {
    auto* list = Add(new OpenCounter(), Rect{10, 10, 150, 200});
    ASSERT_NE(list->list, nullptr);
    EXPECT_EQ(list->typeCode, MakeFourCharCode("List"));
    for (const char* text : {"\3one", "\3two", "\5three"})
        AppendHierListItem(list->list, reinterpret_cast<const uint8_t*>(text), 0, 0, 0, nullptr, 1, 0, 0,
                           &list->list->firstItem, &list->list->lastItem);
    // Rows appended directly need this mark and a redraw before the line count and the line
    // rectangles are used below.
    MarkHierListChanged(list->list);
    list->Redraw();
    ASSERT_EQ(list->list->lineCount, 3);
    Rect rowOne = HierListLineRect(list->list, 1), rowTwo = HierListLineRect(list->list, 2);
    Point one{int16_t(rowOne.top + 2), int16_t(rowOne.left + 10)};
    Point two{int16_t(rowTwo.top + 2), int16_t(rowTwo.left + 10)};
    EXPECT_EQ(list->DialogListRowAtPoint(one, nullptr), 1);
    EXPECT_NE(list->GetRow(2), 0u);
    // Rows are numbered from 1, and a number past the last of the three gives 0 instead of
    // failing.
    EXPECT_EQ(list->GetRow(4), 0u);

    // The gaps are 5 ticks from row one to row two, 5 ticks on row two, then the double-click time
    // plus 5. Only the second gap satisfies both conditions, same row and short enough.
    Click(one);
    ClockAdvanceTicks(5);
    Click(two);
    EXPECT_EQ(list->opened, 0) << "another row";
    ClockAdvanceTicks(5);
    Click(two);
    EXPECT_EQ(list->opened, 1) << "the same row within the double-click time";
    ClockAdvanceTicks(TbxGetDblTime() + 5);
    Click(two);
    EXPECT_EQ(list->opened, 1) << "too late";

    // The dragged row's text.
    DragState state;
    // The row is chosen by the point passed in: the last click was on row two, yet the text handed
    // over is that of row one.
    list->PrepareDrag(&one, &state);
    EXPECT_TRUE(state.DropRegionAcceptsKind(kDragText));
    void* data = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(list->GetDragData(kDragText, &data, &length));
    // Built from the returned length, so the data need not end in a zero byte. It is given back
    // through DisposeDragData once it has been read.
    EXPECT_EQ(std::string(static_cast<char*>(data), length), "one");
    list->DisposeDragData(kDragText, data);
    list->RemoveAllRows();
    EXPECT_EQ(list->GetRow(1), 0u);
}

TEST_F(ItemKinds, TreeListsSkipTinyDrawingAndKeepTheirColumnAsAPercentage) {
    auto* tiny = Add(new TreeListItem(), Rect{10, 10, 29, 200});
    auto* tree = Add(new TreeListItem(nullptr, 2, kListTwoColumns, true), Rect{40, 10, 240, 210});
    EXPECT_EQ(tiny->typeCode, MakeFourCharCode("LsTV"));
    ASSERT_NE(tree->listObject, nullptr) << "the engine-drawn outline list";
    EXPECT_FALSE(tiny->IsDrawn()) << "19 high";
    EXPECT_TRUE(tree->IsDrawn());
    EXPECT_GT(tree->headerHeight, 4);
    // The content starts one point below the header.
    EXPECT_EQ(tree->ContentRect().top, 40 + tree->headerHeight + 1);

    BufferByteStream out;
    tree->WriteListState(&out);
    Handle bytes = 0;
    // The buffer leaves the writing stream as a handle, which the reading stream is then given.
    // The value is copied out between the two, before the second stream takes it over.
    ASSERT_EQ(out.TakeBuffer(&bytes), 0);
    ASSERT_EQ(TbxGetHandleSize(bytes), 2) << "one 16-bit value";
    int16_t percent = 0;
    std::memcpy(&percent, TbxDeref(bytes), 2);
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
    BufferByteStream in;
    in.AttachBuffer(bytes);
    tree->ReadListState(&in);
    EXPECT_EQ(in.BytesLeft(), 0) << "the value is consumed";
    EXPECT_EQ(tree->QueryListItem0(), -1) << "nothing selected";
}

} // namespace
