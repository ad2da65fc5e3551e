#include "engine/forms/lists/HierLists.h"
#include "engine/forms/lists/tests/ListTestText.h"

#include <filesystem>
#include "engine/util/text/tests/TextFixture.h"
#include "engine/util/memory/Bits.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

namespace {


class HierListDisplay : public EngineText {
protected:
    HierList list{};
    WindowPtr window = nullptr;
    void SetUp() override {
        EngineText::SetUp();
        Rect bounds{40, 40, 340, 440};
        window = TbxNewWindow(nullptr, &bounds, PS("Lists").data(), true, 0, InFrontOfAll(), false, 0);
        ASSERT_NE(window, nullptr);
        TbxSetPort(window);
        InitHierList(&list, 0, 255);
        list.inEngineDialog = 0;
        // Rect order is top, left, bottom, right: 120 high and 180 wide, inside a window of 300 by
        // 400.
        list.objectRect = Rect{10, 10, 130, 190};
    }
    void TearDown() override {
        // The list goes first, while the window that holds its scroll bar still exists, and the
        // port is let go before its window is disposed of.
        DisposeHierList(&list);
        TbxSetPort(nullptr);
        if (window) TbxDisposeWindow(window);
        EngineText::TearDown();
    }
    // Appends at the top level when parent is 0, else after the parent's last child. The tail is
    // found by walking the children, since a parent keeps only its first child. The parent stays
    // closed, so a new child has no line until the test sets expanded.
    HierItem Add(HierList* into, const std::string& text, HierItem parent = 0) {
        if (!parent)
            return AppendHierListItem(into, PS(text).data(), 0, 0, 0, nullptr, 1, 0, 0, &into->firstItem, &into->lastItem);
        HierItem head = HierItemPtr(parent)->firstChild, tail = head;
        while (tail && HierItemPtr(tail)->next) tail = HierItemPtr(tail)->next;
        HierItem item = AppendHierListItem(into, PS(text).data(), 0, 0, 0, nullptr, 1, 0, 0, &head, &tail);
        // The append fills in head when this is the first child, so it must be stored back; for
        // later children it is unchanged.
        HierItemPtr(parent)->firstChild = head;
        return item;
    }
    HierItem Add(const std::string& text, HierItem parent = 0) { return Add(&list, text, parent); }
    // A mouse-down at a point of the window, at a tick.
    ToolboxEvent Click(int16_t v, int16_t h, uint32_t when, uint16_t modifiers = kButtonUp) {
        Point where{v, h};
        // Events carry screen coordinates, while the tests work in those of the window.
        TbxLocalToGlobal(&where);
        return ToolboxEvent{kMouseDown, 0, when, where, modifiers};
    }
    ToolboxEvent Key(uint8_t c, uint32_t when) { return ToolboxEvent{kKeyDown, c, when, Point{0, 0}, 0}; }
    int16_t LineTop(int16_t line) { return HierListLineRect(&list, line).top; }
};

// With 6 extra pixels the descent grows by 3 and the ascent stays, so the other 3 go into the
// leading above the text.
TEST_F(HierListDisplay, LayoutCentresTheTextInATallerLine) {
    Add("one");
    DrawHierListInWindow(&list, 0, 0, nullptr, 0, nullptr);
    uint16_t ascent = list.ascent, descent = list.descent;
    int16_t plain = list.lineHeight;
    ASSERT_GT(plain, 0);
    list.minLineHeight = int16_t(plain + 6);
    // Hands back the scroll bar that the first draw made, so that the list keeps it.
    DrawHierListInWindow(&list, 0, list.scrollBar, nullptr, 0, nullptr);
    EXPECT_EQ(list.lineHeight, plain + 6);
    EXPECT_EQ(list.descent, descent + 3);
    EXPECT_EQ(list.leading + list.ascent, plain + 6 - list.descent) << "the baseline moves down by half the difference";
    EXPECT_EQ(list.ascent, ascent);
    EXPECT_NE(list.scrollBar, 0u) << "a scroll bar of its own in an open window";
    // 190 - 1 - 15 = 174: the text area ends where the scroll bar begins.
    EXPECT_EQ(list.contentRect.right, list.objectRect.right - 1 - 15);
    EXPECT_EQ(list.selectedLine, 1);
}

TEST_F(HierListDisplay, ClicksSelectToggleAndDoubleClick) {
    HierItem a = Add("a");
    Add("a1", a);
    Add("b");
    list.triangleAppearance = 0;
    DrawHierListInWindow(&list, 0, 0, nullptr, 0, nullptr);
    int16_t h = int16_t(list.contentRect.left + 1);
    int16_t itemHit = 0;
    // In appearance 2 the click in the item's level column toggles it; left of
    // the text but outside that column it only selects.
    ToolboxEvent onB = Click(int16_t(LineTop(2) + 2), int16_t(list.contentRect.left + 3 * list.iconColumnWidth), 100);
    EXPECT_EQ(HandleHierListClick(&list, &onB, &itemHit), 0);
    EXPECT_EQ(list.selectedLine, 2);
    ToolboxEvent inColumn = Click(int16_t(LineTop(1) + 2), h, 400);
    EXPECT_EQ(HandleHierListClick(&list, &inColumn, &itemHit), 0);
    EXPECT_EQ(list.selectedLine, 1);
    EXPECT_TRUE(HierItemPtr(a)->expanded) << "the level column toggles";
    EXPECT_EQ(list.lineCount, 3);
    // Two quick clicks on a line not yet selected: no double click.
    ToolboxEvent first = Click(int16_t(LineTop(3) + 2), int16_t(list.contentRect.right - 10), 1000);
    ToolboxEvent second = Click(int16_t(LineTop(3) + 2), int16_t(list.contentRect.right - 10), 1002);
    EXPECT_EQ(HandleHierListClick(&list, &first, &itemHit), 0);
    EXPECT_EQ(HandleHierListClick(&list, &second, &itemHit), 1) << "the line was selected by the first click";
    // Counted from the second click at tick 1002; five ticks past the double-click time make it a
    // single click although the line is already selected.
    ToolboxEvent late = Click(int16_t(LineTop(3) + 2), int16_t(list.contentRect.right - 10), 1002 + TbxGetDblTime() + 5);
    EXPECT_EQ(HandleHierListClick(&list, &late, &itemHit), 0) << "too late for a double click";
    // Two pixels above the bottom edge lies below the three short lines, so the click meets no
    // item.
    ToolboxEvent below = Click(int16_t(list.contentRect.bottom - 2), h, 5000);
    int16_t before = list.selectedLine;
    EXPECT_EQ(HandleHierListClick(&list, &below, &itemHit), 0);
    EXPECT_EQ(list.selectedLine, before) << "below the last line nothing changes";
    // An inactive list answers 0 to a click.
    list.active = 0;
    EXPECT_EQ(HandleHierListClick(&list, &first, &itemHit), 0);
}

// Ten lines, the parent, its child and six grandchildren make 18 lines; closing the parent leaves
// 11. The offset of the old last page would then point too far down. With 7 visible lines, for
// example, it would have to go from 18 - 7 = 11 to 11 - 7 - 1 = 3.
TEST_F(HierListDisplay, CollapsingNearTheEndKeepsTheLastPageFull) {
    for (int i = 0; i < 10; ++i) Add("line " + std::to_string(i));
    HierItem parent = Add("parent");
    HierItem child = Add("child", parent);
    for (int i = 0; i < 6; ++i) Add("grandchild " + std::to_string(i), child);
    // Setting the flags directly changes no layout by itself, so it is done before the draw that
    // counts the lines.
    HierItemPtr(parent)->expanded = 1;
    HierItemPtr(child)->expanded = 1;
    DrawHierListInWindow(&list, 0, 0, nullptr, 0, nullptr);
    ASSERT_EQ(list.lineCount, 18);
    // The toggle works on the selected line, so the parent is selected first; the scroll position
    // is set afterwards, in case selecting moved it.
    SelectHierListItem(&list, parent, false, -1);
    list.topLineOffset = int16_t(list.lineCount - list.visibleLineCount);
    ToggleHierListItem(&list, window);
    EXPECT_EQ(list.lineCount, 11);
    EXPECT_FALSE(HierItemPtr(child)->expanded) << "descendants collapse too";
    EXPECT_EQ(list.topLineOffset, std::max(0, list.lineCount - list.visibleLineCount - 1));
}

// The search looks only at the siblings after the selection, so each key depends on where the last
// one left it. From apple, "a" finds abbey; from abbey, "ab" cannot find abbey again and takes
// acorn; from acorn, "c" passes banana, which is smaller, and takes zeta.
TEST_F(HierListDisplay, TypeAheadFindsTheSmallestFollowingSibling) {
    for (const char* text : {"apple", "cherry", "abbey", "acorn", "banana"}) Add(text);
    HierItem nested = Add("zeta");
    Add("ab inside", nested);
    HierItemPtr(nested)->expanded = 1;
    DrawHierListInWindow(&list, 0, 0, nullptr, 0, nullptr);
    list.selectedLine = 1;
    // The prefix and the time of the last key are globals, so an earlier test's typing must not
    // run on into this one.
    TypeAheadTicks = 0;
    TypeAheadBuffer[0] = 0;
    ToolboxEvent a = Key('a', 1000), b = Key('b', 1010);
    EXPECT_EQ(HandleHierListEvent(&list, &a), 1);
    EXPECT_EQ(list.selectedLine, 3) << "abbey: the smallest text not below \"a\" after the selection";
    EXPECT_EQ(HandleHierListEvent(&list, &b), 1);
    EXPECT_EQ(Str(TypeAheadBuffer), "ab");
    EXPECT_EQ(list.selectedLine, 4) << "acorn: the smallest not below \"ab\" after abbey";
    ToolboxEvent later = Key('c', 1010 + 46);
    HandleHierListEvent(&list, &later);
    EXPECT_EQ(Str(TypeAheadBuffer), "c") << "46 ticks start a new prefix";
    EXPECT_EQ(list.selectedLine, 6) << "zeta: the chain ends at the first line of another chain";
    TypeAheadBuffer[0] = 0;
    // The keys come one tick apart, far below the 46 that start a new prefix, so they all belong
    // to one burst.
    for (int i = 0; i < 11; ++i) {
        ToolboxEvent k = Key('x', uint32_t(3000 + i));
        HandleHierListEvent(&list, &k);
    }
    EXPECT_EQ(TypeAheadBuffer[0], 10) << "the eleventh character of one burst is ignored";
    list.selectedLine = 1;
    ToolboxEvent up = Key(30, 4000);
    EXPECT_EQ(HandleHierListEvent(&list, &up), 1);
    EXPECT_EQ(list.selectedLine, 1) << "up arrow on line 1 changes nothing";
}

// The keys give 7, a refused q, 7 again and a Backspace. The first 7 replaces "old", the second
// makes "77" and the Backspace leaves "7".
TEST_F(HierListDisplay, EditingFiltersCharactersAndTakesTheText) {
    HierItem item = Add("old");
    HierItemPtr(item)->enterable = 1;
    list.editable = 1;
    // 32 bytes hold one bit for each of the 256 character codes; only the bits of the ten digits
    // are set.
    uint8_t digits[32] = {0};
    IncludeRangeInBitSet(digits, '0', '9', 32);
    DrawHierListInWindow(&list, 0, 0, nullptr, 1, digits);
    BeginHierListItemEdit(&list);
    ASSERT_NE(list.editRecord, 0u);
    EXPECT_TRUE(IsHierListBusy(&list));
    int32_t beeps = TbxSysBeepCount();
    ToolboxEvent letter = Key('q', 10), digit = Key('7', 11), backspace = Key(8, 12);
    HandleHierListEvent(&list, &digit);
    HandleHierListEvent(&list, &letter);
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1) << "a refused character beeps once";
    HandleHierListEvent(&list, &digit);
    HandleHierListEvent(&list, &backspace);
    // Backspace is not in the digit set and still passes. The handler marks this in the event
    // itself, which is why the test looks at the event after the call.
    EXPECT_EQ(backspace.modifiers & 1, 1) << "Backspace always goes into the record";
    ToolboxEvent ret = Key(13, 13);
    EXPECT_TRUE(EndHierListEditOnEvent(&list, &ret));
    EXPECT_EQ(list.editRecord, 0u);
    EXPECT_EQ(Str(HierItemPtr(item)->text), "7");
    EXPECT_EQ(list.lastEditedLine, 1);
}

// The text typed into a line goes into that line, whichever line is
// selected next (also one that first needs its parent opened).
TEST_F(HierListDisplay, SelectingAnotherLineEndsTheEditIntoTheEditedLine) {
    struct Case {
        const char* target;
        bool keepEdit;
        const char* what;
    } cases[] = {
        {"two", false, "a shown line"},
        {"child", false, "a line under a closed parent"},
        {"two", true, "a list that keeps its edit on a selection"},
    };
    for (const Case& c : cases) {
        ClearHierList(&list);
        HierItem one = Add("one");
        HierItem two = Add("two");
        HierItem parent = Add("parent");
        HierItem child = Add("child", parent);
        HierItemPtr(one)->enterable = 1;
        list.editable = 1;
        list.keepEditOnSelect = c.keepEdit ? 1 : 0;
        DrawHierListInWindow(&list, 0, list.scrollBar, nullptr, 0, nullptr);
        ASSERT_TRUE(SelectHierListItem(&list, one, false, -1)) << c.what;
        BeginHierListItemEdit(&list);
        ASSERT_NE(list.editRecord, 0u) << c.what;
        // Puts the text into the edit record only; the item keeps "one" until the edit ends.
        TbxTESetText("typed", 5, list.editRecord);
        HierItem target = std::string(c.target) == "two" ? two : child;
        EXPECT_TRUE(SelectHierListItem(&list, target, false, -1)) << c.what;
        // The line is looked up after the selection, because child has no line until its parent
        // has been opened.
        EXPECT_EQ(list.selectedLine, FindHierListLineOfItem(&list, target)) << c.what;
        EXPECT_EQ(Str(HierItemPtr(target)->text), c.target) << c.what;
        if (c.keepEdit) {
            EXPECT_NE(list.editRecord, 0u) << c.what;
            EXPECT_EQ(Str(HierItemPtr(one)->text), "one") << c.what;
            // The kept edit must be closed here, or the next use of the list would begin with an
            // open record.
            CancelHierListItemEdit(&list);
        } else {
            EXPECT_EQ(list.editRecord, 0u) << c.what;
            EXPECT_EQ(Str(HierItemPtr(one)->text), "typed") << c.what;
            EXPECT_EQ(list.lastEditedLine, 1) << c.what;
        }
        EXPECT_EQ(Str(HierItemPtr(two)->text), "two") << c.what;
        EXPECT_EQ(Str(HierItemPtr(parent)->text), "parent") << c.what;
    }
    list.keepEditOnSelect = 0;
}

// Lines added or removed while a line is edited: the edit ends into the
// line typed into, and into nothing when that line itself went.
TEST_F(HierListDisplay, ChangingTheListWhileEditingEndsTheEditIntoTheTypedLine) {
    struct Case {
        const char* change;
        const char* oneAfter;
    } cases[] = {
        {"remove another", "typed"},
        {"append", "typed"},
        {"insert before", "typed"},
        {"remove the edited", nullptr},
    };
    for (const Case& c : cases) {
        ClearHierList(&list);
        HierItem one = Add("one");
        HierItem two = Add("two");
        HierItemPtr(one)->enterable = 1;
        list.editable = 1;
        DrawHierListInWindow(&list, 0, list.scrollBar, nullptr, 0, nullptr);
        ASSERT_TRUE(SelectHierListItem(&list, one, false, -1)) << c.change;
        BeginHierListItemEdit(&list);
        ASSERT_NE(list.editRecord, 0u) << c.change;
        TbxTESetText("typed", 5, list.editRecord);
        const std::string change = c.change;
        if (change == "remove another") {
            RemoveHierListItem(&list, two);
        } else if (change == "append") {
            Add("three");
        } else if (change == "insert before") {
            InsertHierListItemBefore(&list, one, NewHierListItem(&list, PS("zero").data(), 0, 0, 0, nullptr, 1, 0, 0));
        } else {
            RemoveHierListItem(&list, one);
        }
        // Ends an edit that the change itself left open; the checks below then hold for either
        // way.
        EndHierListItemEdit(&list);
        EXPECT_EQ(list.editRecord, 0u) << c.change;
        // After its own removal the edited item must not be read, so that case relies on the count
        // below alone.
        if (c.oneAfter) {
            EXPECT_EQ(Str(HierItemPtr(one)->text), c.oneAfter) << c.change;
        }
        // Counts the lines that took the text: exactly one when the edited item is still there,
        // none when it was removed. This also catches text written to the wrong line.
        int typed = 0;
        for (int16_t line = 1; line <= list.lineCount; ++line)
            typed += Str(HierItemPtr(GetHierListLineItem(&list, line))->text) == "typed";
        EXPECT_EQ(typed, c.oneAfter ? 1 : 0) << c.change;
    }
}

// The filter answers true for an event it swallows, so the expected value is the opposite of
// passes, and a swallowed key beeps once.
TEST_F(HierListDisplay, KeyFilterPassesTheListedCharacters) {
    struct Case {
        uint8_t c;
        bool passes;
    } cases[] = {{'a', true}, {'Z', true}, {'5', true}, {8, true}, {9, true}, {28, true}, {32, true},
                 {'_', true}, {167, true}, {174, true}, {190, true}, {206, true}, {207, true}, {218, true},
                 {223, true}, {'-', false}, {'.', false}, {200, false}, {224, false}, {127, false}};
    for (const Case& c : cases) {
        ToolboxEvent e = Key(c.c, 0);
        int16_t itemHit = 5;
        int32_t beeps = TbxSysBeepCount();
        EXPECT_EQ(HierListKeyFilter(window, &e, &itemHit), !c.passes) << int(c.c);
        EXPECT_EQ(TbxSysBeepCount(), beeps + (c.passes ? 0 : 1)) << int(c.c);
    }
    ToolboxEvent enter = Key(3, 0);
    int16_t itemHit = 5;
    EXPECT_FALSE(HierListKeyFilter(window, &enter, &itemHit)) << "Enter and Return are left to the dialog";
}

// Draws three lists into one window and saves it as a picture. The picture itself is not compared:
// the test checks that it was written, and that the second list has the expected lines.
TEST_F(HierListDisplay, ScreenshotOfBothAppearances) {
    // Appearance 1: triangles, a picture, marks, a selected line.
    list.triangleAppearance = 1;
    HierItem fruit = Add("Fruit");
    Add("Apple", fruit);
    HierItem berries = Add("Berries", fruit);
    Add("Strawberry", berries);
    HierItemPtr(fruit)->expanded = 1;
    HierItem veg = Add("Vegetables");
    Add("Carrot", veg);
    HierItemPtr(Add("Marked")) ->mark = 3;
    HierItemPtr(Add("Checked"))->mark = -1;
    HierItemPtr(Add("With picture"))->picture = 65536 + 141;
    DrawHierListInWindow(&list, 0, 0, nullptr, 0, nullptr);
    SelectHierListItem(&list, berries, false, -1);
    RedrawHierListLines(&list);
    // Appearance 2: dotted connectors and boxes, an item being edited.
    HierList second{};
    InitHierList(&second, 0, 255);
    second.inEngineDialog = 0;
    second.editable = 1;
    second.objectRect = Rect{10, 200, 130, 390};
    HierItem root = Add(&second, "Root");
    HierItem branch = Add(&second, "Branch", root);
    Add(&second, "Leaf one", branch);
    HierItem edited = Add(&second, "Leaf two", branch);
    HierItemPtr(edited)->enterable = 1;
    Add(&second, "Sibling", root);
    Add(&second, "Closed", Add(&second, "Collapsed"));
    HierItemPtr(root)->expanded = HierItemPtr(branch)->expanded = 1;
    DrawHierListInWindow(&second, 0, 0, nullptr, 0, nullptr);
    SelectHierListItem(&second, edited, false, -1);
    BeginHierListItemEdit(&second);
    RedrawHierListLines(&second);
    // Root, Branch, its two leaves, Sibling and Collapsed are 6 lines; Closed lies under a closed
    // parent and has none.
    EXPECT_EQ(second.lineCount, 6);
    EXPECT_TRUE(second.hasSublists);
    // A pop-up object below: one text line high whatever its rectangle.
    HierList popup{};
    InitHierList(&popup, 0, 255);
    HierItem choice = Add(&popup, "Chosen value");
    popup.objectRect = Rect{160, 10, 260, 190};
    // A pop-up object is laid out without the window draw that the other two lists go through.
    ResetHierListLayout(&popup);
    SelectHierListItem(&popup, choice, false, -1);
    DrawHierPopupObject(&popup);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/hierlist-triangles.png"));
    // Only now, after the picture was taken, so that it shows the open edit field.
    CancelHierListItemEdit(&second);
    DisposeHierList(&second);
    DisposeHierList(&popup);
}

// Chooses one item of each pop-up menu and notes the lines it was shown.
class MenuChooser : public win32::DialogResponder {
public:
    // The answers are positions counted from 1, set by the test before the menu is shown; a
    // subanswer of 0 stands for no submenu choice. The other fields take what the responder was
    // called with.
    int32_t answer = 0, menuId = 0, selected = 0, subanswer = 0, submenuId = 0;
    std::vector<std::string> lines, sublines;
    int32_t ChooseListItem(int32_t id, const std::vector<std::string>& items, int32_t start) override {
        menuId = id;
        lines = items;
        selected = start;
        return answer;
    }
    int32_t ChooseSubmenuItem(int32_t id, const std::vector<std::string>& items) override {
        submenuId = id;
        sublines = items;
        return subanswer;
    }
    // The remaining requests are answered with nothing or a refusal, as these tests open no such
    // dialogs.
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

TEST_F(HierListDisplay, PopUpObjectsOfferTheTopLevelAndCountChildrenAsLines) {
    MenuChooser chooser;
    win32::SetDialogResponder(&chooser);
    HierItem first = Add("First");
    Add("Inner one", first);
    Add("Inner two", first);
    Add("Second");
    Add("Third");
    list.objectRect = Rect{20, 20, 200, 200};
    ResetHierListLayout(&list);
    EXPECT_EQ(list.displayStyle, 0);
    EXPECT_EQ(list.lineCount, 5) << "every child counts as a line";
    EXPECT_EQ(list.scrollBar, kHierListLaidOutBar);
    chooser.answer = 2;
    int16_t itemHit = 0;
    list.objectNumber = 4;
    ShowHierPopupMenu(&list, nullptr, &itemHit);
    // The chooser is a local object, so it is taken out before it goes out of scope.
    win32::SetDialogResponder(nullptr);
    EXPECT_EQ(chooser.menuId, 990);
    EXPECT_EQ(chooser.lines, (std::vector<std::string>{"First", "Second", "Third"}));
    EXPECT_EQ(list.selectedLine, 4) << "Second, after First's two children";
    EXPECT_EQ(LastHierPopupChoice, 2);
    // The item hit is the object number set above; that it equals the selected line is chance.
    EXPECT_EQ(itemHit, 4);
    EXPECT_EQ(HierItemPtr(first)->mark, 1) << "the item with children carries its submenu's number";
    // The box is one text line high whatever the object's rectangle.
    Rect white{0, 0, 300, 400};
    // Clears the window so that the picture shows the pop-up object alone.
    TbxEraseRect(&white);
    DrawHierPopupObject(&list);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/hierlist-popup.png"));
}

TEST_F(HierListDisplay, ASubmenuChoiceSelectsTheLineBelowTheItemThatCarriesIt) {
    MenuChooser chooser;
    win32::SetDialogResponder(&chooser);
    HierItem first = Add("First");
    Add("Inner one", first);
    Add("Second");
    HierItem third = Add("Third");
    for (const char* text : {"Red", "Green", "Blue", "Grey"}) Add(text, third);
    Add("Fourth");
    list.objectRect = Rect{20, 20, 200, 200};
    ResetHierListLayout(&list);
    ASSERT_EQ(list.lineCount, 9);
    struct Case {
        int32_t answer, subanswer;
        int16_t line, choice;
        const char* what;
    } cases[] = {
        {3, 3, 7, 3, "entry 3 of submenu 2: the line of Third (4) plus 3"},
        {1, 1, 2, 1, "entry 1 of submenu 1: the line of First plus 1"},
        {3, 0, 4, 3, "no submenu choice: Third itself"},
        {4, 0, 9, 4, "an item without children"},
    };
    for (const Case& c : cases) {
        chooser.answer = c.answer;
        chooser.subanswer = c.subanswer;
        // Reset for each case, so that the checked values must come from this menu and not from
        // the one before.
        list.selectedLine = 1;
        LastHierPopupChoice = 0;
        int16_t itemHit = 0;
        list.objectNumber = 6;
        ShowHierPopupMenu(&list, nullptr, &itemHit);
        EXPECT_EQ(list.selectedLine, c.line) << c.what;
        EXPECT_EQ(LastHierPopupChoice, c.choice) << c.what;
        EXPECT_EQ(itemHit, 6) << c.what;
    }
    EXPECT_EQ(HierItemPtr(third)->mark, 2) << "the second item with children carries submenu 2";
    // The second case asked for submenu 1, so these values come from the third case; Fourth has no
    // submenu and leaves them as they were.
    EXPECT_EQ(chooser.submenuId, 2);
    EXPECT_EQ(chooser.sublines, (std::vector<std::string>{"Red", "Green", "Blue", "Grey"}));
    win32::SetDialogResponder(nullptr);
}

// The pixels of the list's content rectangle.
std::vector<uint32_t> ContentPixels(WindowPtr window, const HierList& list) {
    std::vector<uint32_t> pixels;
    const Surface* surface = TbxPortSurface(window);
    for (int v = list.contentRect.top; v < list.contentRect.bottom; ++v)
        for (int h = list.contentRect.left; h < list.contentRect.right; ++h) pixels.push_back(surface->At(h, v));
    return pixels;
}

// The cases run on from one another: the top line goes from 0 to 1, to 1 + page, back to page, and
// then to page - page = 0, where a further line up has no effect.
TEST_F(HierListDisplay, ScrollingByLinesAndPagesShowsWhatAFullRedrawShows) {
    for (int i = 0; i < 40; ++i) Add("line " + std::to_string(i));
    DrawHierListInWindow(&list, 0, 0, nullptr, 0, nullptr);
    ASSERT_NE(list.scrollBar, 0u);
    RedrawHierListLines(&list);
    // A page is one line less than what is visible, so one line of the old page stays in view.
    const int16_t page = int16_t(list.visibleLineCount - 1);
    const int16_t maximum = TbxGetControlMaximum(list.scrollBar);
    ASSERT_GT(maximum, 2 * page);
    // The scroll routine is given only the control and a part code, so it finds the list through
    // this global.
    CurrentHierList = &list;
    struct Case {
        int16_t part, top;
        bool redrawnOffscreen;
        const char* what;
    } cases[] = {
        {21, 1, false, "a line down moves the pixels and draws one line"},
        {23, int16_t(1 + page), true, "a page down"},
        {20, page, false, "a line up"},
        {22, 0, true, "a page up stops at the top"},
        {20, 0, false, "a line up at the top does nothing"},
    };
    for (const Case& c : cases) {
        ClearDrawingLog();
        SetDrawingRecording(true);
        ScrollHierListByPart(list.scrollBar, c.part);
        SetDrawingRecording(false);
        EXPECT_EQ(list.topLineOffset, c.top) << c.what;
        EXPECT_EQ(TbxGetControlValue(list.scrollBar), c.top) << c.what;
        bool copied = false;
        // Finding the name at position 0 means the log line begins with it; a CopyBits entry tells
        // that the lines were drawn offscreen and copied in.
        for (const std::string& line : DrawingLog()) copied = copied || line.rfind("CopyBits", 0) == 0;
        EXPECT_EQ(copied, c.redrawnOffscreen) << c.what;
        // Taken before the full redraw, which then serves as the reference: any line that was
        // moved wrongly or left stale differs.
        const std::vector<uint32_t> scrolled = ContentPixels(window, list);
        RedrawHierListLines(&list);
        EXPECT_TRUE(ContentPixels(window, list) == scrolled) << c.what;
    }
    // The thumb released at the end redraws the last page.
    TbxSetControlValue(list.scrollBar, maximum);
    ScrollHierListByPart(list.scrollBar, 129);
    EXPECT_EQ(list.topLineOffset, maximum);
    // In an engine dialog a page is drawn straight into the window.
    list.inEngineDialog = 1;
    ClearDrawingLog();
    SetDrawingRecording(true);
    ScrollHierListByPart(list.scrollBar, 22);
    SetDrawingRecording(false);
    for (const std::string& line : DrawingLog()) EXPECT_NE(line.rfind("CopyBits", 0), 0u) << line;
    list.inEngineDialog = 0;
    // The list belongs to the fixture and is disposed of after the test, so the global must not
    // keep pointing to it.
    CurrentHierList = nullptr;
}

// The answer is 1 for a release on the triangle, 0 for a release elsewhere and -1 when the press
// was not on it. The tracking only reports; equal pixels afterwards show that the item was not
// opened.
TEST_F(HierListDisplay, ATriangleIsPressedWhileTheClickStaysOnIt) {
    HierItem a = Add("a");
    Add("a1", a);
    Add("b");
    list.triangleAppearance = 1;
    DrawHierListInWindow(&list, 0, 0, nullptr, 0, nullptr);
    RedrawHierListLines(&list);
    const std::vector<uint32_t> before = ContentPixels(window, list);
    const Rect line = HierListLineRect(&list, 1);
    // 6 pixels into the content lies on the triangle of a top-level item, 60 pixels well to the
    // right of it.
    const Point on{int16_t(line.top + 2), int16_t(list.contentRect.left + 6)};
    struct Case {
        Point press, release;
        int16_t answer;
        const char* what;
    } cases[] = {
        {on, on, 1, "released on the triangle"},
        {on, Point{int16_t(line.top + 2), int16_t(list.contentRect.left + 60)}, 0, "released beside it"},
        {Point{int16_t(line.top + 2), int16_t(list.contentRect.left + 60)}, on, -1, "not pressed on it"},
    };
    for (const Case& c : cases) {
        EventQueueReset();
        EventQueueSetMouse(c.press);
        EventQueueSetButton(true);
        // The pointer is pressed at the first point, moved to the second with the button still
        // down, and released there.
        std::vector<PointerStep> steps = {{1, c.press, true}, {1, c.release, true}, {1, c.release, false}};
        EventQueueScriptPointer(steps.data(), int(steps.size()));
        ClearDrawingLog();
        SetDrawingRecording(true);
        EXPECT_EQ(TrackHierListTriangle(&list, a, 1, c.press), c.answer) << c.what;
        SetDrawingRecording(false);
        int inverted = 0;
        for (const std::string& drawn : DrawingLog()) inverted += drawn.rfind("InvertRect", 0) == 0;
        // One InvertRect is expected even though the triangle ends up plain, so it is not restored
        // by inverting it a second time, which would make the count 2.
        EXPECT_EQ(inverted, c.answer == -1 ? 0 : 1) << c.what << ": drawn pressed once";
        EXPECT_TRUE(ContentPixels(window, list) == before) << c.what << ": plain again at the release";
    }
    EventQueueReset();
}

// Opening needs a selectable item, expanding one with children, and the third button an item with
// auxEnabled; with no selection all three are off. A control's hilite is 255 when inactive and 0
// when active.
TEST_F(HierListDisplay, DialogButtonsFollowTheSelectedItem) {
    WindowPtr dialog = TbxGetNewDialog(3001, nullptr, InFrontOfAll());
    ASSERT_NE(dialog, nullptr);
    TbxSetPort(dialog);
    for (int16_t item = 1; item <= 3; ++item) {
        // Three boxes 70 wide with gaps of 10: 10 to 80, 90 to 160 and 170 to 240.
        Rect box{int16_t(200), int16_t(10 + 80 * (item - 1)), int16_t(220), int16_t(80 + 80 * (item - 1))};
        Handle button = TbxNewControl(dialog, &box, PS("Button").data(), true, 0, 0, 1, kPushButProc, 0);
        TbxSetDialogItem(dialog, item, 4, button, &box);
    }
    list.inEngineDialog = 1;
    // These are item numbers in the dialog, matching the order in which the buttons were put in
    // above.
    list.openButtonItem = 1;
    list.expandButtonItem = 2;
    list.auxButtonItem = 3;
    HierItem leaf = Add("leaf");
    HierItem parent = Add("parent");
    Add("child", parent);
    HierItemPtr(leaf)->auxEnabled = 1;
    HierItemPtr(parent)->selectable = 0;
    RebuildHierListLines(&list);
    // Fetches the control through the dialog on each call, so it reads the state after the latest
    // update.
    auto hilite = [&](int16_t item) {
        int16_t kind = 0;
        Handle control = 0;
        Rect box{};
        TbxGetDialogItem(dialog, item, &kind, &control, &box);
        return int(TbxDerefAs<ControlRecord>(control)->contrlHilite);
    };
    auto expandTitle = [&] {
        int16_t kind = 0;
        Handle control = 0;
        Rect box{};
        TbxGetDialogItem(dialog, 2, &kind, &control, &box);
        // The title is a Pascal string: its first byte is the length and the characters follow.
        const uint8_t* title = TbxDerefAs<ControlRecord>(control)->contrlTitle;
        return std::string(reinterpret_cast<const char*>(title + 1), title[0]);
    };
    struct Case {
        HierItem selected;
        bool expanded;
        int open, expand, aux;
        const char* title;
    } cases[] = {
        {0, false, 255, 255, 255, "Expand"},
        {leaf, false, 0, 255, 0, "Expand"},
        {parent, false, 255, 0, 255, "Expand"},
        {parent, true, 255, 0, 255, "Collapse"},
    };
    for (const Case& c : cases) {
        HierItemPtr(parent)->expanded = c.expanded ? 1 : 0;
        // The expanded flag was set behind the list's back, so the lines are marked as changed
        // before they are rebuilt; the line lookup below depends on them.
        list.changed = 1;
        RebuildHierListLines(&list);
        list.selectedLine = c.selected ? FindHierListLineOfItem(&list, c.selected) : 0;
        UpdateHierListDialogButtons(&list, dialog);
        EXPECT_EQ(hilite(1), c.open);
        EXPECT_EQ(hilite(2), c.expand);
        EXPECT_EQ(hilite(3), c.aux);
        EXPECT_EQ(expandTitle(), c.title);
    }
    // The dialog is about to go, so the list stops being a dialog list and the port returns to the
    // fixture's window before the list is disposed of.
    list.inEngineDialog = 0;
    TbxSetPort(window);
    TbxDisposeDialog(dialog);
}

} // namespace
