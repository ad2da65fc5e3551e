/*
 * Tests hierarchical lists through their free functions: the registry of live lists, appending,
 * searching, shared sublists, selection, sorting, copying and removal. The fixture keeps one list,
 * initialised before each test and disposed after it. Items are handles, and HierItemPtr gives the
 * record behind one. Tests build chains with Add, often write record fields directly, and then
 * compare short strings: Lines gives the visible lines after a refresh, while Tree shows a chain
 * with its children in braces. A list's items are reached from its firstItem, so a chain built
 * elsewhere has to be hooked in there.
 */
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/lists/tests/ListTestText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "engine/forms/text/ListItemHelpers.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/toolbox/Memory.h"

namespace {


class HierLists : public EngineText {
protected:
    HierList list{};
    void SetUp() override {
        EngineText::SetUp();
        InitHierList(&list, 0, 255);
    }
    void TearDown() override {
        DisposeHierList(&list);
        // A test that stops early after arming the allocation failure would otherwise leave it on
        // for the next test.
        TbxClearAllocationFailures();
        EngineText::TearDown();
    }
    // Appends at the end of the parent's children, or at the top level when parent is 0, and
    // returns the new item. The reference is written into the record afterwards.
    HierItem Add(const std::string& text, HierItem parent = 0, int32_t reference = 0) {
        HierItem item;
        if (parent) {
            // A parent keeps just the head of its child chain, so the tail is found by walking.
            // For a first child both start as 0, and the append sets them; the head must then be
            // written back or the child would be lost.
            HierItem head = HierItemPtr(parent)->firstChild, tail = head;
            while (tail && HierItemPtr(tail)->next) tail = HierItemPtr(tail)->next;
            item = AppendHierListItem(&list, PS(text).data(), 0, 0, 0, nullptr, 1, 0, 0, &head, &tail);
            HierItemPtr(parent)->firstChild = head;
        } else {
            item = AppendHierListItem(&list, PS(text).data(), 0, 0, 0, nullptr, 1, 0, 0, &list.firstItem, &list.lastItem);
        }
        HierItemPtr(item)->reference = reference;
        return item;
    }
    // Joins the texts of the visible lines with commas. Children of a collapsed item have no line,
    // so they are missing from the result.
    std::string Lines() {
        std::string out;
        // The line count is read after the refresh because earlier changes may not be counted yet.
        // Line numbers start at 1.
        RefreshHierListLines(&list);
        for (int16_t n = 1; n <= list.lineCount; ++n)
            out += (n > 1 ? "," : "") + Str(HierItemPtr(GetHierListLineItem(&list, n))->text);
        return out;
    }
};

TEST_F(HierLists, TheRegistryRefusesDisposedAndForgedReferences) {
    HierList other{};
    InitHierList(&other, 0, 31);
    int32_t ref = HierListRef(&other);
    EXPECT_NE(ref, 0);
    EXPECT_NE(ref, HierListRef(&list));
    EXPECT_EQ(HierListFromRef(ref), &other);
    EXPECT_TRUE(IsLiveHierList(&list));
    DisposeHierList(&other);
    EXPECT_FALSE(IsLiveHierList(ref)) << "a disposed list's reference";
    EXPECT_FALSE(IsLiveHierList(&other));
    EXPECT_FALSE(IsLiveHierList(int32_t(0x7654321))) << "a value never handed out";
    EXPECT_FALSE(IsLiveHierList(int32_t(0)));
    EXPECT_TRUE(IsLiveHierList(&list)) << "the other list stays in the registry";
    // A list disposed twice and then initialised again in the same memory must behave like a new
    // one, so its reference has to differ from the old one.
    DisposeHierList(&other);
    InitHierList(&other, 0, 31);
    EXPECT_NE(HierListRef(&other), ref) << "a number is not handed out again at once";
    InitHierList(&other, 0, 31);
    EXPECT_TRUE(IsLiveHierList(&other)) << "initialised again while live: in the registry once";
    DisposeHierList(&other);
    EXPECT_FALSE(IsLiveHierList(&other));
    EXPECT_TRUE(IsLiveHierList(&list));
}

TEST_F(HierLists, ItemsAreCutAndAllocationFailuresLinkNothing) {
    HierList shortList{};
    // The limit of 5 given here applies to item texts: the eight characters of "abcdefgh" are
    // stored as "abcde".
    InitHierList(&shortList, 0, 5);
    HierItem head = 0, tail = 0;
    HierItem cut = AppendHierListItem(&shortList, PS("abcdefgh").data(), 7, 0, 0, nullptr, 1, 0, 0, &head, &tail);
    EXPECT_EQ(Str(HierItemPtr(cut)->text), "abcde");
    // The text has a length byte in front, so 35 characters take 36 bytes. The 40 characters
    // further down exceed that minimum and take 41.
    EXPECT_EQ(TbxGetHandleSize(cut), int32_t(offsetof(HierListItem, text)) + 36) << "room for 35 characters";
    HierItem longItem = AppendHierListItem(&shortList, PS(std::string(5, 'x')).data(), 0, 0, 0, nullptr, 0, 0, 0, &head, &tail);
    SetHierListItemText(&shortList, longItem, PS(std::string(4, 'y')).data());
    EXPECT_EQ(Str(HierItemPtr(longItem)->text), "yyyy");
    // The items were chained through local variables, so the list has to be given both ends before
    // its disposal can reach them.
    shortList.firstItem = head;
    shortList.lastItem = tail;
    DisposeHierList(&shortList);
    HierItem long40 = Add(std::string(40, 'z'));
    EXPECT_EQ(TbxGetHandleSize(long40), int32_t(offsetof(HierListItem, text)) + 41) << "exactly as long as the text";
    // With 0 the very next allocation fails. The append must then answer 0 and leave the last item
    // as it was.
    TbxFailAllocationsAfter(0);
    HierItem before = list.lastItem;
    EXPECT_EQ(AppendHierListItem(&list, PS("x").data(), 0, 0, 0, nullptr, 0, 0, 0, &list.firstItem, &list.lastItem), 0u);
    TbxClearAllocationFailures();
    EXPECT_EQ(list.lastItem, before) << "nothing linked";
}

TEST_F(HierLists, SearchesByReferenceAndPair) {
    HierItem a = Add("a", 0, 0);
    HierItem b = Add("b", 0, 5);
    HierItem b1 = Add("b1", b, 6);
    HierItemPtr(b1)->objectRef = 77;
    HierItemPtr(b1)->number = 3;
    // The reference 6 is given twice, to b1 and to c, so the search order decides which one is
    // found.
    HierItem c = Add("c", 0, 6);
    EXPECT_EQ(FindHierListItemByRef(&list, 0), c) << "0 is the last item even when an item has reference 0";
    EXPECT_NE(FindHierListItemByRef(&list, 0), a);
    EXPECT_EQ(FindHierListItemByRef(&list, 6), b1) << "children before the next sibling";
    EXPECT_EQ(FindHierListItemByRefPair(&list, 77, 3), b1);
    EXPECT_EQ(FindHierListItemByRefPair(&list, 77, 4), 0u);
    // 0x8018 does not fit a positive int16_t, so the cast turns it into -32744, the value the
    // search compares.
    EXPECT_EQ(FindHierListItemByRefPair(&list, 77, int16_t(0x8018)), b1) << "0x8018 matches any number";
    EXPECT_EQ(FindHierListItemInTree(&list, 3), b1);
    // b is still collapsed, so b1 has no line although the searches above found it.
    EXPECT_EQ(Lines(), "a,b,c");
    EXPECT_EQ(RevealHierListItemByRefPair(&list, 77, 3), b1);
    EXPECT_EQ(Lines(), "a,b,b1,c") << "its ancestors expanded";
}

TEST_F(HierLists, SublistListsStayInStepAndGoWithTheirOwner) {
    HierItem parent = Add("parent");
    // Taken from the toolbox heap because the owning list disposes of it. The list called kept
    // further down can be a local, since keepSublistLists leaves it alone.
    auto* sub = reinterpret_cast<HierList*>(TbxNewPtrClear(sizeof(HierList)));
    InitHierList(sub, 0, 255);
    HierItem x = Add("x", parent);
    Add("y", parent);
    HierItemPtr(parent)->sublist = sub;
    // One chain now has two heads, the parent's firstChild and the sublist's firstItem. Whatever
    // changes the first child has to update both, or one of them would point at a deleted item.
    sub->firstItem = x;
    DeleteHierListItem(&list, x, true);
    EXPECT_EQ(HierItemPtr(parent)->firstChild, sub->firstItem) << "both heads follow";
    EXPECT_EQ(Str(HierItemPtr(sub->firstItem)->text), "y");
    HierItem z = NewHierListItem(&list, PS("z").data(), 0, 0, 0, nullptr, 0, 0, 0);
    InsertHierListItemBefore(&list, sub->firstItem, z);
    EXPECT_EQ(sub->firstItem, z);
    EXPECT_EQ(HierItemPtr(parent)->firstChild, z);
    // Read before the disposal, because the sublist's memory must not be looked at afterwards.
    int32_t subRef = HierListRef(sub);
    DisposeHierList(&list);
    EXPECT_FALSE(IsLiveHierList(subRef)) << "the sublist list went with its owner";
    // With keepSublistLists the sublist lists stay alive.
    InitHierList(&list, 0, 255);
    list.keepSublistLists = 1;
    HierItem owner = Add("owner");
    HierList kept{};
    InitHierList(&kept, 0, 255);
    HierItem k = AppendHierListItem(&kept, PS("k").data(), 0, 0, 0, nullptr, 0, 0, 0, &kept.firstItem, &kept.lastItem);
    HierItemPtr(owner)->sublist = &kept;
    HierItemPtr(owner)->firstChild = k;
    DisposeHierList(&list);
    EXPECT_TRUE(IsLiveHierList(&kept));
    EXPECT_EQ(Str(HierItemPtr(kept.firstItem)->text), "k");
    // A sublist no longer live is dropped at the next rebuild.
    InitHierList(&list, 0, 255);
    HierItem holder = Add("holder");
    HierItemPtr(holder)->sublist = &kept;
    HierItemPtr(holder)->firstChild = kept.firstItem;
    HierItemPtr(holder)->expanded = 1;
    EXPECT_EQ(Lines(), "holder,k");
    // This takes the item k with it, while holder still names the list and the item. The rebuild
    // has to clear both fields instead of walking into them.
    DisposeHierList(&kept);
    // Disposing of the other list does not mark this one, so it is marked by hand to make the
    // refresh in Lines rebuild.
    MarkHierListChanged(&list);
    EXPECT_EQ(Lines(), "holder");
    EXPECT_EQ(HierItemPtr(holder)->sublist, nullptr);
    EXPECT_EQ(HierItemPtr(holder)->firstChild, 0u);
}

TEST_F(HierLists, SelectingExpandsAncestorsAndRevealsOncePerKey) {
    std::vector<HierItem> items;
    for (int i = 0; i < 30; ++i) items.push_back(Add("i" + std::to_string(i)));
    HierItem deep = Add("deep", Add("inner", items[20]));
    list.objectRect = Rect{0, 0, 52, 100};
    list.contentRect = Rect{1, 1, 51, 99};
    list.lineHeight = 10;
    list.visibleLineCount = 5;
    ASSERT_TRUE(SelectHierListItem(&list, deep, false, 7));
    EXPECT_EQ(list.selectedLine, 23);
    EXPECT_EQ(list.topLineOffset, 22) << "the line (and the tail line) half a page down";
    // Put back to the top so that a second scroll, if there were one, would show.
    list.topLineOffset = 0;
    SelectHierListItem(&list, deep, false, 7);
    EXPECT_EQ(list.topLineOffset, 0) << "the same key does not scroll again";
    SelectHierListItem(&list, deep, false, -1);
    EXPECT_NE(list.topLineOffset, 0) << "-1 always scrolls";
    HierList other{};
    InitHierList(&other, 0, 255);
    // This item belongs to another list, so selecting it must fail and leave the selected line
    // alone.
    HierItem stranger = AppendHierListItem(&other, PS("s").data(), 0, 0, 0, nullptr, 0, 0, 0, &other.firstItem, &other.lastItem);
    int16_t before = list.selectedLine;
    EXPECT_FALSE(SelectHierListItem(&list, stranger, false, -1));
    EXPECT_EQ(list.selectedLine, before);
    DisposeHierList(&other);
    // A pop-up style list counts every item as a line.
    list.selectedLine = 0;
    ExpandAllHierListItems(&list, false);
    RefreshHierListLines(&list);
    // The call with false collapsed the tree, leaving the 30 top-level items. With displayStyle 0
    // "inner" and "deep" count as well, which makes 32.
    EXPECT_EQ(list.lineCount, 30);
    list.displayStyle = 0;
    MarkHierListChanged(&list);
    RefreshHierListLines(&list);
    EXPECT_EQ(list.lineCount, 32);
}

TEST_F(HierLists, SortingOrdersEveryChainAndKeepsTheSelection) {
    // The texts are added in the order given, followed by "m" with the children z and y. The
    // expected string therefore covers the top level and the child chain, which must both be
    // sorted.
    struct Case {
        std::vector<std::string> texts;
        bool ascending;
        const char* sorted;
    } cases[] = {
        {{"b", "a", "c", "a"}, true, "a,a,b,c,m{y,z}"},
        {{"b", "a", "c", "a"}, false, "m{z,y},c,b,a,a"},
        {{"same", "same", "same"}, true, "m{y,z},same,same,same"},
        {{}, false, "m{z,y}"},
    };
    for (const Case& c : cases) {
        ClearHierList(&list);
        for (const std::string& t : c.texts) Add(t);
        // "m" carries a child chain that is another list's.
        HierItem m = Add("m");
        HierList children{};
        InitHierList(&children, 0, 255);
        Add("z", m);
        Add("y", m);
        HierItemPtr(m)->sublist = &children;
        children.firstItem = HierItemPtr(m)->firstChild;
        SelectHierListItem(&list, m, false, -1);
        SortHierList(&list, c.ascending);
        EXPECT_EQ(Tree(list.firstItem), c.sorted);
        EXPECT_EQ(children.firstItem, HierItemPtr(m)->firstChild) << "the other list's head follows";
        EXPECT_EQ(GetSelectedHierListItem(&list), m) << "the selected item stays selected";
        EXPECT_EQ(list.lastItem, GetLastHierListItem(&list));
        // Both lists share the child chain. It is unhooked from the local list first, since
        // disposing of that list would otherwise take items that "m" still holds.
        HierItemPtr(m)->sublist = nullptr;
        children.firstItem = 0;
        DisposeHierList(&children);
    }
    // The last case left "m" alone with its children in descending order, so this sort has a child
    // chain to turn round.
    BubbleSortHierList(&list, true);
    EXPECT_EQ(Tree(list.firstItem), "m{y,z}");
}

TEST_F(HierLists, CopiesShareNoItemOrSublist) {
    HierItem a = Add("a");
    Add("a1", a);
    Add("b");
    HierList copy{};
    InitHierList(&copy, 0, 255);
    CopyHierListItems(&list, &copy);
    EXPECT_EQ(Tree(copy.firstItem), "a{a1},b");
    EXPECT_NE(copy.firstItem, list.firstItem);
    EXPECT_NE(HierItemPtr(copy.firstItem)->firstChild, HierItemPtr(a)->firstChild);
    EXPECT_EQ(HierItemPtr(copy.firstItem)->sublist, nullptr);
    EXPECT_EQ(Str(HierItemPtr(copy.lastItem)->text), "b");
    // Were an item shared, this disposal would damage the source, which is read again below.
    DisposeHierList(&copy);
    EXPECT_EQ(Tree(list.firstItem), "a{a1},b") << "the source is untouched";
}

TEST_F(HierLists, RemovingKeepsTheSelectionWithinTheLines) {
    Add("a");
    Add("b");
    HierItem c = Add("c");
    SelectHierListItem(&list, c, false, -1);
    RemoveSelectedHierListItem(&list);
    EXPECT_EQ(Lines(), "a,b");
    EXPECT_EQ(list.selectedLine, 2);
    EXPECT_EQ(GetHierListItemAfterSelection(&list), list.lastItem) << "the selected item on the last line";
    // The item is stored as "a", so the search by text ignores case.
    EXPECT_TRUE(SelectHierListItemByText(&list, PS("A").data(), false));
    EXPECT_EQ(list.selectedLine, 1);
    EXPECT_EQ(GetHierListItemAfterSelection(&list), list.lastItem);
    EXPECT_TRUE(AttachHierListToObject(&list, 9));
    EXPECT_FALSE(AttachHierListToObject(&list, 10)) << "attached to another object";
    EXPECT_TRUE(DetachHierListIfLive(&list));
    EXPECT_EQ(list.attachedObject, 0u);
}

} // namespace
