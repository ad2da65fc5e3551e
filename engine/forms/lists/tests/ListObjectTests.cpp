// List objects: the factory and its null-safe entry points, and the outline
// list the engine draws (insertion, deletion, clicks, keys, editing,
// expanding, resizing and drawing), driven through a small owner.
#include "engine/forms/lists/ListObjects.h"
#include "engine/forms/lists/OutlineListObject.h"
#include "engine/forms/lists/TreeViewListObject.h"
#include "platform/win32/TreeView.h"

#include "engine/services/EngineGlobals.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Regions.h"
#include "platform/screen/Surface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// The owner: records every message and answers as the test tells it.
struct Owner {
    // Message and item number, in order of arrival.
    std::vector<std::pair<int16_t, int32_t>> messages;
    // Messages the owner answers true to.
    std::vector<int16_t> refuse;
    // Run while message 1 (about to expand) is handled.
    std::function<void(HierarchicalList*, int32_t)> onExpand;
    // Whether the item was expanded when the owner heard of it.
    std::vector<bool> expandedWhenTold;
    // The text given for message 4, and a new data value set on message 1.
    std::string textToGive;
    // Zero leaves the item's data as it is.
    intptr_t replaceData = 0;
};
// Global because the callback is a plain function. SetUp starts each test with a fresh one, and
// tests assign a new Owner again to forget earlier messages and answers.
Owner gOwner;

// Notes the message first, then acts on it, and answers 1 either for a text supplied or for a
// message listed in refuse. Since the note comes first, messages caused by onExpand itself are
// recorded after the one that set them off.
uint8_t OwnerCallback(HierarchicalList* list, int16_t message, ListNotice* notice) {
    gOwner.messages.push_back({message, notice->item});
    gOwner.expandedWhenTold.push_back((notice->data.itemFlags & kItemExpanded) != 0);
    if (message == kListWillExpand && gOwner.onExpand) gOwner.onExpand(list, notice->item);
    // Written into the notice, which is how the owner hands a changed value back to the list.
    if (message == kListWillExpand && gOwner.replaceData) notice->data.data = gOwner.replaceData;
    if (message == kListNeedTexts && !gOwner.textToGive.empty() && notice->data.text) {
        std::memcpy(notice->data.text, gOwner.textToGive.data(), gOwner.textToGive.size());
        // The text is counted by its length and gets no terminator, so the length must be set with
        // it.
        notice->data.textLength = int16_t(gOwner.textToGive.size());
        return 1;
    }
    for (int16_t m : gOwner.refuse)
        if (m == message) return 1;
    return 0;
}

// Reads one column's text, or "?" when the item has no data to give. The length goes in as the
// room in the buffer, 255, and comes back as the length of the text; the column not wanted gets a
// null pointer and no room.
std::string TextOf(HierarchicalList* list, int32_t item, bool second = false) {
    uint8_t text[256];
    ListItemData data{};
    data.textLength = second ? 0 : 255;
    data.text = second ? nullptr : text;
    data.text2Length = second ? 255 : 0;
    data.text2 = second ? text : nullptr;
    if (!list->GetItemData(item, &data)) return "?";
    return std::string(reinterpret_cast<char*>(text), second ? data.text2Length : data.textLength);
}

// Holds one window and at most one list, with the global owner as the list's callback. Pointer
// input is scripted and ticks are set by hand, so timing limits can be met exactly.
class ListObjects : public ::testing::Test {
protected:
    void SetUp() override {
        // Click and type-ahead tests depend on exact tick counts, such as 60 against 61, which
        // real time could not give.
        ClockUseManual(1000);
        EventQueueReset();
        gOwner = Owner{};
        // A Rect is top, left, bottom, right, so the window is 220 high and 360 wide. The default
        // list bounds below are 200 high and 300 wide in the window's own coordinates.
        Rect frame{40, 40, 260, 400};
        window = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\4List"), true, 0, InFrontOfAll(),
                              false, 0);
        TbxSetPort(window);
        // The outline list's tests take the list the engine draws; the
        // tree-view list's own tests ask for the control.
        SetTreeViewClassPresentForTests(0);
        win32::InitCommonControls();
    }
    void TearDown() override {
        // The list goes before the window, because its scroll bar or control lives in that window.
        DisposeListObject(list);
        TbxDisposeWindow(window);
        EventQueueReset();
        // A click tracked to its end can leave the scripted button down.
        EventQueueSetButton(false);
        SetTreeViewClassPresentForTests(-1);
    }
    // Replaces the fixture's list, so a pointer from an earlier call is no longer valid. The cast
    // is unchecked and holds just because SetUp switched the tree-view control off; a kind the
    // factory declines gives null.
    OutlineListObject* Make(int16_t kind, uint32_t flags, Rect bounds = Rect{10, 10, 210, 310}) {
        DisposeListObject(list);
        // The fixture itself is passed as the context, which the factory test reads back.
        list = NewListObject(kind, &bounds, flags, window, OwnerCallback, this);
        return static_cast<OutlineListObject*>(list);
    }
    // Inserts into the current list and returns the item number, or -1 on failure. A parent of -1
    // is the top level, and the second column is filled in when text2 is given.
    int32_t Insert(const char* text, int32_t parent = -1, int32_t after = -1, uint32_t itemFlags = 0,
                   const char* text2 = nullptr) {
        ListItemData data{};
        // The same structure is used to read texts into a buffer, so its pointers are not const.
        // The cast is needed even though the text is just passed in here.
        data.text = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
        data.textLength = static_cast<int16_t>(std::strlen(text));
        if (text2) {
            data.text2 = reinterpret_cast<uint8_t*>(const_cast<char*>(text2));
            data.text2Length = static_cast<int16_t>(std::strlen(text2));
        }
        data.itemFlags = itemFlags;
        return ListObjectInsertItem(list, parent, after, &data);
    }
    // The global point of a local one of the window.
    Point Global(Point local) {
        // The conversion works on the current port, so the window has to be made current first.
        TbxSetPort(window);
        TbxLocalToGlobal(&local);
        return local;
    }
    // A point on the item's text.
    Point OnText(OutlineListObject* outline, int32_t item) {
        // Finds the point by trying: it moves right along the line, 4 below its top, until the hit
        // test reports this item's text. No indent or icon width has to be known here, and a
        // failed search is reported as a test failure.
        Rect line;
        EXPECT_TRUE(outline->LineRect(item, &line));
        int16_t textLeft, divider, text2Left, right;
        outline->GetColumnLayout(&textLeft, &divider, &text2Left, &right);
        int16_t part = 0;
        for (int16_t h = line.left; h < line.right; ++h) {
            // A Point holds the vertical coordinate first.
            Point p{static_cast<int16_t>(line.top + 4), h};
            if (outline->HitTestItem(p, &part) == item && part == kHitText) return p;
        }
        ADD_FAILURE() << "no text point";
        return Point{};
    }
    // A click at the local point whose button is held `hold` ticks.
    bool Click(Point local, uint32_t hold, bool* drag, uint16_t modifiers = 0) {
        // Presses at once, keeps the button down for hold ticks and lets go one tick later. The
        // list takes the point in local coordinates while the script needs global ones. The return
        // value is true for a double click, and drag tells whether the press became a drag.
        Point g = Global(local);
        PointerStep steps[] = {{0, g, true}, {hold, g, true}, {1, g, false}};
        EventQueueScriptPointer(steps, 3);
        bool result = list->HandleClick(local, modifiers, drag);
        // A click that turns into a drag can return before the release is used up, and the
        // leftover step would disturb the next click.
        EventQueueReset();
        return result;
    }

    WindowPtr window = nullptr;
    // Owned by the fixture. A test that disposes of it directly must set it to null, or TearDown
    // would dispose of it a second time.
    HierarchicalList* list = nullptr;
};

TEST_F(ListObjects, FactoryChoosesTheListByKind) {
    // made says whether the factory returns a list at all; treeLook is checked for the lists the
    // engine draws.
    struct Case {
        int16_t kind;
        uint32_t flags;
        bool made;
        bool treeLook;
    } cases[] = {
        {0, 0, true, false},  {1, 0, true, true},   {1, kListTwoColumns, true, true}, {2, 0, true, true},
        {2, kListFlat, true, true}, {3, 0, true, true}, {4, 0, false, false}, {-1, 0, false, false},
    };
    for (bool control : {false, true}) {
        // Kinds 1 and 2 take the tree-view control when the platform has
        // it; two-column and flat lists never do.
        SetTreeViewClassPresentForTests(control ? 1 : 0);
        for (const Case& c : cases) {
            // The old list must go first, or the window search below could find its control
            // instead of the new one.
            DisposeListObject(list);
            Rect bounds{10, 10, 210, 310};
            list = NewListObject(c.kind, &bounds, c.flags, window, OwnerCallback, this);
            ASSERT_EQ(list != nullptr, c.made) << "kind " << c.kind;
            if (!list) continue;
            // With the control present, kind 1 without flags becomes a tree view, while kind 1
            // with two columns and kind 3 are still drawn by the engine.
            const bool treeView = control && (c.kind == 1 || c.kind == 2) && !(c.flags & (kListTwoColumns | kListFlat));
            // The control is looked for as a child window of the test window, so the check does
            // not rely on what the object says about itself.
            const bool hasControl =
                win32::FindWindowExA(TbxGetWindowHWND(window), nullptr, win32::kTreeViewClassName, nullptr) != nullptr;
            EXPECT_EQ(hasControl, treeView) << "kind " << c.kind;
            // A list over the control is not an OutlineListObject, so the cast below must not be
            // reached for it.
            if (treeView) continue;
            auto* made = static_cast<OutlineListObject*>(list);
            EXPECT_EQ(made->treeLook != 0, c.treeLook) << "kind " << c.kind;
            EXPECT_EQ(made->indent, c.treeLook ? 20 : 16);
            EXPECT_EQ(made->flags, c.flags);
            EXPECT_EQ(ListObjectGetContext(made), this);
            EXPECT_EQ(made->port, window);
        }
    }
}

TEST_F(ListObjects, EntryPointsAcceptNoList) {
    ListItemData data{};
    // The starting values differ from the expected results: part must be changed from 7 to
    // kHitNone, while the four ones must still add up to 4.
    int16_t part = 7, a = 1, b = 1, c = 1, d = 1;
    bool drag = true;
    Point p{5, 5};
    Rect r{0, 0, 10, 10};
    EXPECT_EQ(ListObjectInsertItem(nullptr, -1, -1, &data), -1);
    EXPECT_EQ(ListObjectDeleteItem(nullptr, 1), 0);
    EXPECT_EQ(ListObjectApplyToItem(nullptr, 1, 2), 0);
    EXPECT_EQ(ListObjectGetItemCount(nullptr), 0);
    EXPECT_EQ(ListObjectGetIndent(nullptr), 0);
    EXPECT_EQ(ListObjectGetContext(nullptr), nullptr);
    EXPECT_FALSE(ListObjectGetItemData(nullptr, 1, &data));
    EXPECT_EQ(ListObjectSetItemAttributes(nullptr, 1, &data), 0);
    EXPECT_EQ(ListObjectGetRelatedItem(nullptr, 1, kRelParent), -1);
    EXPECT_EQ(ListObjectHitTestItem(nullptr, p, &part), -1);
    EXPECT_EQ(part, kHitNone);
    EXPECT_FALSE(ListObjectHandleClick(nullptr, p, 0, &drag));
    EXPECT_EQ(ListObjectDraw(nullptr, false), 0);
    EXPECT_EQ(ListObjectIdle(nullptr), 0);
    EXPECT_FALSE(ListObjectHandleKey(nullptr, 'a', 0));
    EXPECT_FALSE(ListObjectPrepareDrag(nullptr, p));
    EXPECT_FALSE(ListObjectAdjustCursor(nullptr, p, 0));
    EXPECT_EQ(ListObjectActivate(nullptr, true), 0);
    EXPECT_FALSE(ListObjectEditCommand(nullptr, 1));
    EXPECT_EQ(ListObjectSlot33(nullptr), 0);
    EXPECT_EQ(ListObjectGetScrollBar(nullptr), 0u);
    ListObjectGetColumnLayout(nullptr, &a, &b, &c, &d);
    EXPECT_EQ(a + b + c + d, 4) << "left as they were";
    // The rest answer nothing and must simply not fail.
    ListObjectDeleteChildren(nullptr, -1);
    ListObjectRevealItem(nullptr, 1, true);
    ListObjectSetIndent(nullptr, 3);
    ListObjectSetContext(nullptr, this);
    ListObjectSetBounds(nullptr, &r);
    ListObjectEndDrag(nullptr);
    ListObjectMoveDrag(nullptr, p);
    ListObjectSetFocus(nullptr, true, 0);
    ListObjectUnused2(nullptr, 1);
    ListObjectUnused4(nullptr, 1, 2, 3);
    DisposeListObject(nullptr);
}

TEST_F(ListObjects, DeletingChildrenAndActivationCounts) {
    Make(0, 0);
    int32_t lone = Insert("lone");
    // Five items in all: two at the top level, two children and a grandchild.
    int32_t parent = Insert("parent", -1, lone);
    Insert("child 1", parent);
    int32_t child = Insert("child 2", parent);
    Insert("grandchild", child);
    ListObjectDeleteChildren(list, lone);
    EXPECT_EQ(ListObjectGetItemCount(list), 5) << "an item without children loses nothing";
    ListObjectDeleteChildren(list, -1);
    EXPECT_EQ(ListObjectGetItemCount(list), 0) << "every top-level item goes with its children";
    EXPECT_EQ(ListObjectGetRelatedItem(list, -1, kRelFirstChild), -1);

    EXPECT_FALSE(ListObjectPrepareDrag(list, Point{20, 20})) << "no current item";
    int32_t item = Insert("dragged");
    // Set by hand in place of a held click. Preparing a drag needs a current item, and ending the
    // drag clears it to -1.
    list->currentItem = item;
    EXPECT_TRUE(ListObjectPrepareDrag(list, Point{20, 20}));
    ListObjectMoveDrag(list, Point{30, 25});
    EXPECT_EQ(list->dragOutlineShown, 1);
    ListObjectEndDrag(list);
    EXPECT_EQ(list->currentItem, -1);

    // Deactivations are counted, so two of them need two activations before the list is active
    // again.
    ListObjectActivate(list, false);
    ListObjectActivate(list, false);
    ListObjectActivate(list, true);
    EXPECT_EQ(list->inactiveCount, 1) << "still inactive";
    ListObjectActivate(list, true);
    EXPECT_EQ(list->inactiveCount, 0);
}

TEST_F(ListObjects, InsertionReusesTheLowestFreeEntry) {
    Make(0, 0);
    int32_t ids[5];
    for (int i = 0; i < 5; ++i) ids[i] = Insert(("item " + std::to_string(i)).c_str());
    EXPECT_EQ(ids[4], 4);
    // The higher entry is freed first, so getting 1 back and then 3 shows that the lowest free
    // entry is taken, not the most recently freed. An item number can thus come to name another
    // item after a deletion.
    ListObjectDeleteItem(list, ids[3]);
    ListObjectDeleteItem(list, ids[1]);
    EXPECT_EQ(Insert("again"), 1);
    EXPECT_EQ(Insert("and again"), 3);
    // Entries 0 to 4 are all in use again, so the list grows by one.
    EXPECT_EQ(Insert("new"), 5);
    EXPECT_EQ(TextOf(list, 1), "again") << "the reused entry has its own text";
    EXPECT_EQ(TextOf(list, 2), "item 2");
    EXPECT_EQ(ListObjectInsertItem(list, 99, -1, nullptr), -1) << "a missing parent";
    // After must be a child of the parent, else the item goes first.
    int32_t parent = Insert("parent");
    int32_t child = Insert("child", parent);
    // child is not at the top level, so it cannot serve as the item to follow there and the new
    // item becomes the first.
    int32_t top = Insert("top", -1, child);
    EXPECT_EQ(ListObjectGetRelatedItem(list, -1, kRelFirstChild), top);
    EXPECT_EQ(ListObjectGetRelatedItem(list, parent, kRelFirstChild), child);
}

TEST_F(ListObjects, HeldClickStartsADragAndAThirdClickIsNoDoubleClick) {
    OutlineListObject* outline = Make(0, kListClickSelects);
    int32_t item = Insert("first");
    Insert("second", -1, item);
    Point p = OnText(outline, item);
    bool drag = false;
    EXPECT_FALSE(Click(p, 10, &drag));
    EXPECT_FALSE(drag) << "a short click";
    EXPECT_EQ(ListObjectGetRelatedItem(list, -1, kRelSelected), item);
    // The pause keeps the next click from pairing with the one before it.
    ClockAdvanceTicks(100);
    EXPECT_FALSE(Click(p, 35, &drag));
    EXPECT_TRUE(drag) << "held more than 30 ticks";
    // The held item becomes the current one, which is what preparing a drag relies on.
    EXPECT_EQ(list->currentItem, item);

    ClockAdvanceTicks(100);
    EXPECT_FALSE(Click(p, 1, &drag)) << "a first click";
    EXPECT_TRUE(Click(p, 1, &drag)) << "a double click";
    // The double click used up the pair, so this click counts as a first one again.
    EXPECT_FALSE(Click(p, 1, &drag)) << "a third quick click counts no more";

    // Two quick clicks on the background are a double click too.
    Point background{200, 100};
    ClockAdvanceTicks(100);
    EXPECT_FALSE(Click(background, 1, &drag));
    EXPECT_TRUE(Click(background, 1, &drag));
    // The background is remembered as -2, apart from the -1 that means no item.
    EXPECT_EQ(outline->lastClickItem, -2);
    EXPECT_EQ(ListObjectGetRelatedItem(list, -1, kRelSelected), -1) << "the background deselects";
}

TEST_F(ListObjects, TypeAheadCollectsQuickKeysOnly) {
    OutlineListObject* outline = Make(0, kListClickSelects);
    int32_t ab = Insert("ab");
    int32_t c = Insert("c", -1, ab);
    int32_t cd = Insert("cd", -1, c);
    // Keys come one tick apart, except that a nonzero pauseBeforeLast replaces the tick before the
    // last key. After 60 ticks "abc" is still one text, and after 61 just "c" is left. With no
    // item "abc", the selection goes to "c", the smallest text above it.
    struct Case {
        const char* keys;
        uint32_t pauseBeforeLast;
        const char* typed;
        int32_t selected;
    } cases[] = {
        {"ab", 0, "ab", ab},
        {"abc", 61, "c", c},     // a pause starts a new text
        {"abc", 60, "abc", c},   // no exact text: the smallest greater one
        {"b", 0, "b", c},
        {"cd", 0, "cd", cd},
    };
    for (const Case& k : cases) {
        // Long enough for the keys of the previous case to be forgotten.
        ClockAdvanceTicks(200);
        size_t n = std::strlen(k.keys);
        for (size_t i = 0; i < n; ++i) {
            ClockAdvanceTicks(i + 1 == n && k.pauseBeforeLast ? k.pauseBeforeLast : 1);
            EXPECT_TRUE(ListObjectHandleKey(list, k.keys[i], 0));
        }
        const uint8_t* typed = outline->TypedText();
        // The first byte is the length and the characters follow it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(typed + 1), typed[0]), k.typed) << k.keys;
        EXPECT_EQ(ListObjectGetRelatedItem(list, -1, kRelSelected), k.selected) << k.keys;
    }
    ClockAdvanceTicks(200);
    // With one tick between them the 20 keys belong to one text, which stops growing at 15.
    for (int i = 0; i < 20; ++i) {
        ClockAdvanceTicks(1);
        ListObjectHandleKey(list, 'z', 0);
    }
    EXPECT_EQ(outline->TypedText()[0], 15) << "a burst keeps 15 characters";
}

TEST_F(ListObjects, LineHeightIsEvenAndEditableListsAreTaller) {
    // The font size is shared by the whole program, so it is put back at the end for the tests
    // that follow.
    int16_t savedSize = gShell.fonts.listSize;
    for (int16_t size : {9, 12, 24, 31}) {
        gShell.fonts.listSize = size;
        int16_t plain = Make(0, 0)->LineHeight();
        int16_t editable = Make(0, kListEditable)->LineHeight();
        for (int16_t h : {plain, editable}) {
            EXPECT_EQ(h % 2, 0) << size;
            EXPECT_GE(h, 16) << size;
        }
        // At the minimum of 16 the plain height may have been raised to it, so the difference of 4
        // is checked just for taller lines.
        if (plain > 16) {
            EXPECT_EQ(editable, plain + 4) << size;
        }
    }
    gShell.fonts.listSize = savedSize;
}

TEST_F(ListObjects, ExpandingAsksFirstAndCollapsingTellsAfter) {
    OutlineListObject* outline = Make(1, 0);
    int32_t parent = Insert("parent", -1, -1, kItemExpandable);
    // The owner adds the child while it is being asked. The message therefore has to come before
    // the item opens, or the new child would not be among the lines shown.
    gOwner.onExpand = [this](HierarchicalList*, int32_t item) { Insert("supplied", item); };
    // 1 expands the item and 0 collapses it.
    ListObjectApplyToItem(list, parent, 1);
    ASSERT_EQ(gOwner.messages.size(), 1u);
    EXPECT_EQ(gOwner.messages[0], (std::pair<int16_t, int32_t>{kListWillExpand, parent}));
    EXPECT_FALSE(gOwner.expandedWhenTold[0]) << "asked before the item opens";
    // The parent and the supplied child.
    EXPECT_EQ(outline->VisibleCount(), 2) << "the child the owner added is shown";
    ListObjectApplyToItem(list, parent, 0);
    ASSERT_EQ(gOwner.messages.size(), 2u);
    EXPECT_EQ(gOwner.messages[1], (std::pair<int16_t, int32_t>{kListCollapsed, parent}));
    EXPECT_FALSE(gOwner.expandedWhenTold[1]) << "told after the item closed";
    EXPECT_EQ(outline->VisibleCount(), 1);
}

TEST_F(ListObjects, OwnerRefusalStopsEditing) {
    // A refused value of -1 matches no message here, so the edit goes through. Refusing
    // kListWillEdit or kListWillEditSecond keeps the editing from beginning; refusing kListEdited
    // lets it begin and end, but the old text stays.
    struct Case {
        int16_t refused;
        bool second;
        bool begins;
        const char* first;
        const char* other;
    } cases[] = {
        {-1, false, true, "xyz", "two"},
        {kListWillEdit, false, false, "one", "two"},
        {kListWillEditSecond, true, false, "one", "two"},
        {kListEdited, false, true, "one", "two"},
        {kListEdited, true, true, "one", "two"},
        {-1, true, true, "one", "xyz"},
    };
    for (const Case& c : cases) {
        OutlineListObject* outline = Make(0, kListEditable | kListTwoColumns);
        int32_t item = Insert("one", -1, -1, 0, "two");
        // Reset after the insertion so that the refusal applies to the editing alone.
        gOwner = Owner{};
        gOwner.refuse = {c.refused};
        EXPECT_EQ(outline->BeginEditItem(item, c.second), c.begins) << c.refused;
        if (c.begins) {
            ASSERT_NE(outline->EditRecord(), 0u);
            // The keys replace the old text, giving "xyz" and not "onexyz".
            for (char k : std::string("xyz")) ListObjectHandleKey(list, k, 0);
            EXPECT_TRUE(ListObjectHandleKey(list, 13, 0)) << "Return ends the editing";
        }
        // Editing is over in each case, also where the owner refused the new text.
        EXPECT_FALSE(outline->IsEditing());
        EXPECT_EQ(TextOf(list, item), c.first) << c.refused << " " << c.second;
        EXPECT_EQ(TextOf(list, item, true), c.other) << c.refused << " " << c.second;
    }
    // Escape cancels without telling the owner.
    OutlineListObject* outline = Make(0, kListEditable);
    int32_t item = Insert("keep");
    ASSERT_TRUE(outline->BeginEditItem(item, false));
    ListObjectHandleKey(list, 'q', 0);
    // Beginning the edit may have sent messages of its own, so they are dropped before Escape is
    // tried.
    gOwner = Owner{};
    EXPECT_TRUE(ListObjectHandleKey(list, 27, 0));
    EXPECT_TRUE(gOwner.messages.empty());
    EXPECT_EQ(TextOf(list, item), "keep");
    // With no editing under way Escape is left to the caller.
    EXPECT_FALSE(ListObjectHandleKey(list, 27, 0)) << "nothing to cancel";
}

TEST_F(ListObjects, DividerKeepsItsProportion) {
    // The width starts at 300, so 200 of 300 becomes 400 of 600 or 100 of 150. The divider stays
    // at least 6 from the right, which turns 299 into 294, and at least 20 from the left, which
    // turns the 10 that 30 of 300 gives for a width of 100 into 20. At width 25 the two limits
    // clash, 19 against 20, and the left one wins.
    struct Case {
        int16_t startX; // from the left, before the change
        int16_t width;
        int16_t expected; // from the left, after
    } cases[] = {
        {200, 600, 400}, {200, 150, 100}, {294, 300, 294}, {299, 300, 294}, {30, 100, 20}, {200, 25, 20},
    };
    for (const Case& c : cases) {
        OutlineListObject* outline = Make(0, kListTwoColumns);
        ASSERT_EQ(outline->DividerX(), 10 + 200) << "two thirds of 300";
        // Set directly in the rectangle, without a drag, so the starting point may lie beyond the
        // limits.
        outline->dividerRect.left = static_cast<int16_t>(10 + c.startX);
        Rect bounds{10, 10, 210, static_cast<int16_t>(10 + c.width)};
        ListObjectSetBounds(list, &bounds);
        EXPECT_EQ(outline->DividerX() - 10, c.expected) << c.startX << " " << c.width;
    }
}

TEST_F(ListObjects, AListDrawnElsewhereLeavesItsScrollBarOut) {
    OutlineListObject* outline = Make(0, 0);
    // Thirty lines of at least 16 do not fit a height of 200, so there is something to scroll.
    for (int i = 0; i < 30; ++i) Insert(("line " + std::to_string(i)).c_str());
    // The same size as the list's own window, so the list's local rectangles can be looked up in
    // both surfaces.
    Rect frame{300, 40, 520, 400};
    WindowPtr printer = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1P"), true, 0,
                                     InFrontOfAll(), false, 0);
    Rect bar = (*reinterpret_cast<ControlRecord*>(TbxDeref(outline->GetScrollBar()))).contrlRect;
    Rect area;
    outline->GetArea(&area);
    // Counts the pixels that are not white, leaving out 2 at each edge so that a border does not
    // count.
    auto inked = [&](WindowPtr w, const Rect& r) {
        const Surface& s = *TbxPortSurface(w);
        int n = 0;
        for (int y = r.top + 2; y < r.bottom - 2; ++y)
            for (int x = r.left + 2; x < r.right - 2; ++x) n += s.At(x, y) != 0xFFFFFFu;
        return n;
    };
    TbxSetPort(window);
    // Cleared beforehand, so any ink found in this window must come from the draw below.
    TbxEraseRect(&window->portRect);
    // The list draws into the current port, which is now not the one it was made for.
    TbxSetPort(printer);
    ListObjectDraw(list, false);
    EXPECT_EQ(inked(window, window->portRect), 0) << "the list's window is untouched";
    EXPECT_GT(inked(printer, area), 0) << "the lines are drawn into the other port";
    EXPECT_EQ(inked(printer, bar), 0) << "without a scroll bar";
    TbxSetPort(window);
    ListObjectDraw(list, false);
    EXPECT_GT(inked(window, bar), 0) << "in its own port the scroll bar is drawn";
    TbxDisposeWindow(printer);
}

TEST_F(ListObjects, ScreenshotShowsTheParts) {
    // The icons come from this file, so it stays open until the list has been disposed of.
    const int16_t file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(file, 0);
    OutlineListObject* outline = Make(1, kListTwoColumns | kListIcons | kListEditable | kListClickSelects);
    ListItemData icon{};
    auto withIcon = [&](int32_t item) {
        icon.image = 803;
        icon.selectedImage = 803;
        ListObjectSetItemAttributes(list, item, &icon);
    };
    int32_t tables = Insert("Tables", -1, -1, kItemExpanded, "3 tables");
    int32_t customers = Insert("Customers", tables, -1, 0, "12 fields");
    int32_t orders = Insert("Orders", tables, customers, kItemExpandable, "8 fields");
    Insert("Invoices", tables, orders, 0, "5 fields");
    int32_t methods = Insert("Methods", -1, tables, 0, "2 methods");
    Insert("Startup", methods);
    int32_t forms = Insert("Forms", -1, methods, 0, "none");
    withIcon(customers);
    withIcon(forms);
    // The divider is dragged 40 points to the left.
    int16_t x = outline->DividerX();
    // One to the right of the divider's edge, so the press lands on it. The pointer ends at x -
    // 39, which is 40 further left.
    Point grab{60, static_cast<int16_t>(x + 1)};
    PointerStep steps[] = {{0, Global(grab), true}, {2, Global(Point{60, static_cast<int16_t>(x - 39)}), true},
                           {2, Global(Point{60, static_cast<int16_t>(x - 39)}), false}};
    EventQueueScriptPointer(steps, 3);
    bool drag = false;
    ListObjectHandleClick(list, grab, 0, &drag);
    EventQueueReset();
    EXPECT_EQ(outline->DividerX(), x - 40);
    EXPECT_EQ(gOwner.messages.back().first, kListDividerMoved);
    outline->SelectItem(orders, 0, false);
    ASSERT_TRUE(outline->BeginEditItem(forms, false));
    TbxSetPort(window);
    TbxEraseRect(&window->portRect);
    ListObjectDraw(list, false);
    // The drag outline is put on top of the finished drawing so that the picture shows it too;
    // EndDrag therefore comes after the picture is saved.
    list->currentItem = customers;
    ASSERT_TRUE(ListObjectPrepareDrag(list, Point{40, 60}));
    ListObjectMoveDrag(list, Point{130, 90});

    const Surface& drawn = *TbxPortSurface(window);
    Rect line;
    ASSERT_TRUE(outline->LineRect(orders, &line));
    int highlighted = 0;
    // Counts along one row of the line, since single pixels may belong to the text or the divider
    // instead of the highlight.
    for (int xx = line.left; xx < line.right; ++xx) highlighted += drawn.At(xx, line.top + 8) == 0x000080u;
    EXPECT_GT(highlighted, 10) << "the selected line in the highlight colour";
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window, dir + "/outline-list.png"));
    ListObjectEndDrag(list);
    DisposeListObject(list);
    // TearDown disposes of whatever list is left, so the pointer must not stay behind.
    list = nullptr;
    TbxCloseResFile(file);
}

// --- The list over the platform's tree-view control ---

class TreeViewLists : public ListObjects {
protected:
    // The base SetUp switches the control off, so it has to be switched on after that call and
    // before the list is made.
    void SetUp() override {
        ListObjects::SetUp();
        SetTreeViewClassPresentForTests(1);
        Rect bounds{10, 10, 210, 310};
        list = NewListObject(kListTree, &bounds, kListEditable, window, OwnerCallback, this);
        ASSERT_NE(list, nullptr);
    }
    // Inserts under parent with no item to follow, and here the items end up in the order they
    // were added. A null text is allowed and leaves the naming to the owner.
    int32_t Add(const char* text, intptr_t data, int32_t parent = -1, uint32_t itemFlags = 0) {
        ListItemData item{};
        item.text = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
        item.textLength = text ? int16_t(std::strlen(text)) : 0;
        item.itemFlags = itemFlags;
        item.data = data;
        return ListObjectInsertItem(list, parent, -1, &item);
    }
    // Takes the middle of the item's region, so no knowledge of the control's layout is needed.
    // The box is copied out before the region is disposed of.
    Point OnLabel(int32_t item) {
        Handle region = TbxNewRgn();
        EXPECT_TRUE(list->GetItemRegion(item, region));
        Rect box = reinterpret_cast<const Region*>(TbxDeref(region))->rgnBBox;
        TbxDisposeRgn(region);
        return Point{int16_t((box.top + box.bottom) / 2), int16_t((box.left + box.right) / 2)};
    }
    intptr_t DataOf(int32_t item) {
        ListItemData data{};
        EXPECT_TRUE(list->GetItemData(item, &data));
        return data.data;
    }
};

TEST_F(TreeViewLists, ItemsRelationsAndTexts) {
    int32_t a = Add("Alpha", 100, -1, kItemHasChildren);
    int32_t a1 = Add("One", 101, a);
    int32_t b = Add("Beta", 200);
    ASSERT_TRUE(a != -1 && a1 != -1 && b != -1);
    EXPECT_EQ(ListObjectGetItemCount(list), 3);
    // Alpha is collapsed, so its next visible item is Beta, while in document order One comes
    // first. After One the document order climbs back to Beta and ends there. An unknown relation
    // such as 42 gives -1.
    struct Case {
        int32_t item;
        int16_t relation;
        int32_t expected;
    } cases[] = {
        {0, kRelRoot, a},          {a, kRelFirstChild, a1}, {a1, kRelParent, a}, {a, kRelNextSibling, b},
        {b, kRelPreviousSibling, a}, {a1, kRelDocumentNext, b}, {a, kRelDocumentNext, a1}, {b, kRelDocumentNext, -1},
        {a, kRelNextVisible, b},   {0, kRelCurrent, -1},    {0, kRelSelected, -1}, {a, 42, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListObjectGetRelatedItem(list, c.item, c.relation), c.expected) << "relation " << c.relation;
    ListItemData data{};
    ASSERT_TRUE(list->GetItemData(a, &data));
    EXPECT_EQ(data.itemFlags, uint32_t(kItemHasChildren));
    EXPECT_EQ(data.image, -1);
    EXPECT_FALSE(list->GetItemData(-1, &data));
    // Texts longer than the control keeps are cut at insertion.
    const std::string longText(300, 'w');
    int32_t cut = Add(longText.c_str(), 300);
    EXPECT_EQ(TextOf(list, cut).size(), 254u);
    // An item inserted without a text is the owner's to name.
    gOwner.textToGive = "Given";
    int32_t asked = Add(nullptr, 400);
    EXPECT_EQ(TextOf(list, asked), "Given");
    ListObjectSetIndent(list, 24);
    EXPECT_EQ(ListObjectGetIndent(list), 24);
}

TEST_F(TreeViewLists, ExpandingAsksTheOwnerFirstAndCollapsingTellsItAfter) {
    int32_t a = Add("Alpha", 100, -1, kItemHasChildren);
    int32_t a1 = Add("One", 101, a);
    gOwner.refuse = {kListWillExpand};
    // One can be shown just by opening Alpha, so the owner is asked, and its refusal leaves Alpha
    // closed.
    ListObjectRevealItem(list, a1, false);
    ListItemData data{};
    list->GetItemData(a, &data);
    EXPECT_FALSE(data.itemFlags & kItemExpanded) << "the owner refused";
    gOwner = Owner{};
    // The owner changes the item's data while it answers: the control keeps it.
    gOwner.replaceData = 555;
    ListObjectRevealItem(list, a1, false);
    list->GetItemData(a, &data);
    EXPECT_TRUE(data.itemFlags & kItemExpanded);
    EXPECT_EQ(data.data, 555);
    // The owner was reset after the refusal, so this is the one message the second attempt caused.
    ASSERT_EQ(gOwner.messages.size(), 1u);
    EXPECT_EQ(gOwner.messages[0], std::make_pair(int16_t(kListWillExpand), a));
    // A double click on the label toggles the item back: the owner hears
    // of the collapse, and the expansion notices clear the double click.
    gOwner = Owner{};
    bool drag = true;
    Point label = OnLabel(a);
    EXPECT_FALSE(Click(label, 0, &drag));
    EXPECT_FALSE(drag);
    ClockAdvanceTicks(2);
    // The second click comes 2 ticks after the first and would be a double click, but it collapsed
    // Alpha and so is not reported as one.
    EXPECT_FALSE(Click(label, 0, &drag)) << "the collapse cleared the double click";
    list->GetItemData(a, &data);
    EXPECT_FALSE(data.itemFlags & kItemExpanded);
    ASSERT_FALSE(gOwner.messages.empty());
    // Just the last message is checked, as others may come before it.
    EXPECT_EQ(gOwner.messages.back(), std::make_pair(int16_t(kListCollapsed), a));
    EXPECT_EQ(ListObjectGetRelatedItem(list, 0, kRelSelected), a) << "the press selected it";
}

TEST_F(TreeViewLists, DoubleClicksDragsKeysAndDeletion) {
    int32_t a = Add("Alpha", 100);
    int32_t b = Add("Beta", 200);
    bool drag = false;
    Point label = OnLabel(b);
    EXPECT_FALSE(Click(label, 0, &drag));
    ClockAdvanceTicks(2);
    // Nothing opens or closes here, so the double click is reported, unlike the one on an item
    // with children.
    EXPECT_TRUE(Click(label, 0, &drag)) << "a double click on an item without children";
    // A press that moves begins a drag of the item; the list reports it.
    ClockAdvanceTicks(100);
    Point g = Global(OnLabel(a));
    // The pointer moves 15 to the right with the button down, far enough for the control to begin
    // a drag.
    Point away{g.v, int16_t(g.h + 15)};
    PointerStep steps[] = {{0, g, true}, {1, away, true}, {1, away, false}};
    EventQueueScriptPointer(steps, 3);
    list->HandleClick(OnLabel(a), 0, &drag);
    // The drag's owner would track the rest; here the button comes up.
    TbxWaitMouseUp();
    EventQueueReset();
    EXPECT_TRUE(drag);
    EXPECT_EQ(ListObjectGetRelatedItem(list, 0, kRelCurrent), a);
    // Keys the control takes, editable list.
    struct Key {
        int16_t character;
        bool editable, plain;
    } keys[] = {{3, true, false}, {8, true, false}, {13, true, false}, {27, true, false}, {127, true, false},
                {9, false, false}, {'a', true, true}, {30, true, true}};
    // The second field is the expected answer. Tab, 9, is the one key in the table that the
    // editable list does not take.
    for (const Key& k : keys) EXPECT_EQ(ListObjectHandleKey(list, k.character, 0), k.editable) << k.character;
    // The owner hears of every item as the list goes.
    gOwner = Owner{};
    // Both items are announced as the list goes, giving two messages, and the control's window
    // must be gone as well.
    DisposeListObject(list);
    list = nullptr;
    ASSERT_EQ(gOwner.messages.size(), 2u);
    EXPECT_EQ(gOwner.messages[0].first, kListDeleting);
    EXPECT_EQ(win32::FindWindowExA(TbxGetWindowHWND(window), nullptr, win32::kTreeViewClassName, nullptr), nullptr);
}

TEST_F(TreeViewLists, DrawingShowsTheItemsInTheWindow) {
    // Inserted already marked as expanded, before it has a child, so One can appear among the
    // drawn lines.
    int32_t a = Add("Alpha", 100, -1, kItemHasChildren | kItemExpanded);
    Add("One", 101, a);
    Add("Beta", 200);
    ListObjectDraw(list, false);
    const Surface* surface = TbxPortSurface(window);
    // The mask leaves out the top byte, so just the colour decides whether a pixel differs from
    // white.
    int ink = 0;
    for (int y = 10; y < 60; ++y)
        for (int x = 10; x < 200; ++x) ink += (surface->At(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(ink, 40);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/tree-view-list.png");
}

// Drawing during an update must leave the window up to date: were the list
// to mark its own area again, a dialog drawing it on each update event would
// be handed another one for ever.
TEST_F(TreeViewLists, DrawingLeavesNoUpdatePending) {
    Add("Alpha", 100);
    Add("Beta", 200);
    // Drawing between these two calls is what a window does on an update event. Ending the update
    // clears what was pending, so an area left in the region afterwards must have been marked
    // during it.
    TbxBeginUpdate(window);
    ListObjectDraw(list, false);
    TbxEndUpdate(window);
    Handle update = TbxNewRgn();
    ASSERT_TRUE(TbxGetContentUpdate(window, update));
    EXPECT_TRUE(TbxEmptyRgn(update));
    TbxDisposeRgn(update);
    ToolboxEvent event{};
    // The mask asks for update events alone, and the call looks for one without taking it from the
    // queue.
    EXPECT_FALSE(TbxEventAvail(int16_t(1 << kUpdateEvent), &event));
    // A change of the content still shows at once, without an update pass.
    const Surface* surface = TbxPortSurface(window);
    auto ink = [&] {
        int count = 0;
        for (int y = 10; y < 60; ++y)
            for (int x = 10; x < 200; ++x) count += (surface->At(x, y) & 0xFFFFFF) != 0xFFFFFF;
        return count;
    };
    const int before = ink();
    // No draw call follows, so the added ink has to come from the insertion itself.
    Add("Gamma", 300);
    EXPECT_GT(ink(), before);
}

} // namespace
