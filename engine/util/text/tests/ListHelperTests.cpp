/*
 * Checks the helpers that fill, mark, search and trim hierarchical lists, and the related ones for
 * form popups, bracketed names, missing tables, screen sizes and pictures. The list tests share
 * one list that the fixture initialises and disposes of, and they address items by a position that
 * starts at 1 and counts sublist items too. Resources, table definitions and form lists are built
 * by hand as raw bytes, so the offsets used here have to match the layouts the helpers read.
 */
#include "engine/services/Alerts.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/forms/text/ChooserHelpers.h"
#include "engine/forms/text/FieldLists.h"
#include "engine/forms/text/ListItemHelpers.h"
#include "platform/toolbox/Presentation.h"
#include "TextFixture.h"

namespace {

class ListHelpers : public EngineText {
protected:
    HierList list{};
    void SetUp() override {
        EngineText::SetUp();
        InitHierList(&list, 0, 255);
    }
    void TearDown() override {
        DisposeHierList(&list);
        SetTestTables({});
        EngineText::TearDown();
    }
    // Appends to the top level, or to the parent's child chain if one is given. The tail of that
    // chain is kept in a static, which is reset only when a parent gets its first child. The
    // children of one parent must therefore be added before those of another: with a1, b1, a2 the
    // tail would still be b1 when a2 is appended to a's chain.
    HierItem Add(const char* text, int16_t mark = 0, HierItem parent = 0) {
        static HierItem lastInChain = 0;
        HierItem children = parent ? HierItemPtr(parent)->firstChild : 0;
        if (parent && !children) lastInChain = 0;
        HierItem item = parent ? AppendHierListItem(&list, P(text), 0, 0, 0, nullptr, 0, 0, 0, &children, &lastInChain)
                               : AppendHierListItem(&list, P(text), 0, 0, 0, nullptr, 0, 0, 0, &list.firstItem,
                                                    &list.lastItem);
        // The append works on a local copy of the first child, so the parent doesn't see a new
        // chain until it is written back.
        if (parent) HierItemPtr(parent)->firstChild = children;
        HierItemPtr(item)->mark = mark;
        return item;
    }
    std::string Marks() {
        std::string out;
        // The loop ends when a position past the last item gives 0, so the marks come out in list
        // order, each parent followed by its children.
        for (int32_t n = 1; HierItem item = FindListItemAtPosition(&list, n); ++n)
            out += (n > 1 ? "," : "") + std::to_string(HierItemPtr(item)->mark);
        return out;
    }
};

TEST_F(ListHelpers, MarksCountClearAndCloseTheirGaps) {
    HierItem a = Add("a", 7);
    Add("a1", 3, a);
    Add("a2", 0, a);
    Add("b", 3);
    Add("c", 9);
    EXPECT_EQ(CountMarkedListItems(&list), 4) << "sublists included";
    // The marks are 7, 3, 0, 3, 9. The two 3s become 1 and 2, 7 becomes 3 and 9 becomes 4, while 0
    // means unmarked and stays.
    RenumberListItemMarks(&list);
    EXPECT_EQ(Marks(), "3,1,0,2,4") << "in mark order, equal marks in list order";
    ClearListItemMarks(&list);
    EXPECT_EQ(CountMarkedListItems(&list), 0);
}

TEST_F(ListHelpers, ItemsFoundAndDeletedByPosition) {
    HierItem a = Add("a");
    HierItem a1 = Add("a1", 0, a);
    HierItem b = Add("b");
    HierItem c = Add("c");
    EXPECT_EQ(FindListItemPosition(&list, a1), 2);
    EXPECT_EQ(FindListItemPosition(&list, c), 4);
    EXPECT_EQ(FindListItemPosition(&list, 0), 0);
    ASSERT_TRUE(SelectHierListItem(&list, a1, false, -1));
    // Cleared so that the 1 expected below can only come from the deletion.
    list.changed = 0;
    EXPECT_TRUE(DeleteListItem(&list, 1)) << "a with its child chain";
    EXPECT_EQ(CountListItems(list.firstItem), 2);
    EXPECT_EQ(list.selectedLine, 0) << "the selected item went with it";
    EXPECT_EQ(list.changed, 1);
    EXPECT_EQ(list.firstItem, b);
    EXPECT_TRUE(DeleteListItem(&list, 2));
    EXPECT_EQ(list.lastItem, b) << "the last item stays valid";
    EXPECT_FALSE(DeleteListItem(&list, 2));
    EXPECT_FALSE(DeleteListItem(&list, 0));
}

TEST_F(ListHelpers, RedrawKeepsTheScrollWithinTheRows) {
    for (const char* text : {"a", "b", "c", "d"}) Add(text);
    list.topLineOffset = 2;
    RedrawListKeepingScroll(&list);
    EXPECT_EQ(list.topLineOffset, 2);
    DeleteListItem(&list, 4);
    DeleteListItem(&list, 3);
    // Two rows remain, so the old offset of 2 would start past the end and is brought back to 1.
    RedrawListKeepingScroll(&list);
    EXPECT_EQ(list.topLineOffset, 1) << "the last row";
}

TEST_F(ListHelpers, TablesHoldingASubtableAndPlainFields) {
    // People holds Kids, Kids holds Toys; Pets holds nothing.
    SetTestTables({{"People", {{"Name", 0, 0, 0}, {"Photo", 3, 0, 0}, {"Kids", 7, 0, 0}, {"Hidden", 9, 0, 1}}},
                   {"Kids", {{"Age", 9, 0, 0}, {"Toys", 7, 0, 0}, {"Data", 30, 0, 0}, {"Notes", 2, 0, 0}}},
                   {"Toys", {{"Kind", 0, 0, 0}}},
                   {"Pets", {{"Kind", 0, 0, 0}}}});
    Handle kids = GetTableDefinition(2), toys = GetTableDefinition(3);
    std::memcpy(FieldDescriptorOf(GetTableDefinition(1), 3) + 40, &kids, 4);
    std::memcpy(FieldDescriptorOf(kids, 2) + 40, &toys, 4);
    // Kids holds Toys directly and People holds it through Kids, so both are listed, in table
    // order.
    ListTablesHoldingSubtable(toys, &list);
    ASSERT_EQ(CountListItems(list.firstItem), 2);
    EXPECT_EQ(Str(HierItemPtr(list.firstItem)->text), "[People]") << "at any depth";
    EXPECT_EQ(HierItemPtr(list.firstItem)->number, 1);
    EXPECT_EQ(HierItemPtr(list.firstItem)->picture, kTableIcon);
    EXPECT_EQ(HierItemPtr(list.lastItem)->number, 2);
    // The list still has two entries from the call before; a count of 0 shows that it is refilled
    // and not added to.
    ListTablesHoldingSubtable(GetTableDefinition(4), &list);
    EXPECT_EQ(CountListItems(list.firstItem), 0);
    // In People only Name counts: Photo and Kids have excluded types, and Hidden has its last flag
    // set.
    EXPECT_EQ(CountPlainVisibleFields(GetTableDefinition(1)), 1) << "no picture, subtable or invisible field";
    EXPECT_EQ(CountPlainVisibleFields(kids), 2) << "a text counts, a BLOB does not";
}

TEST_F(ListHelpers, BracketedNamesFitByCondensingThenShortening) {
    // "[Customers]" is 77 pixels wide in the system face at size 12, 66
    // condensed; "[Custo...]" condensed 48 and "[Custom...]" 58.
    GrafPtr saved;
    // The test port lives on the stack, so the saved one must be current again before the function
    // returns.
    TbxGetPort(&saved);
    GrafPort port{};
    port.txSize = 12;
    TbxSetPort(&port);
    uint8_t out[256];
    FitBracketedName(P("Customers"), 77, out);
    EXPECT_EQ(Str(out), "[Customers]");
    EXPECT_EQ(port.txFace, 0);
    FitBracketedName(P("Customers"), 66, out);
    EXPECT_EQ(Str(out), "[Customers]");
    EXPECT_EQ(port.txFace, kCondense);
    // The call before left the port condensed, and measuring has to start from the plain face
    // again.
    port.txFace = 0;
    // At 50 pixels the condensed "[Custo...]" with 48 fits, while "[Custom...]" with 58 doesn't.
    FitBracketedName(P("Customers"), 50, out);
    EXPECT_EQ(Str(out), "[Custo...]");
    FitBracketedName(P("Customers"), 1, out);
    EXPECT_EQ(Str(out), "[...]") << "the shortest it gets";
    TbxSetPort(saved);
}

TEST_F(ListHelpers, FormsPopupSelectsTheForm) {
    // A form list of two entries and a third the size leaves no room for.
    Handle forms = TbxNewHandleClear(kFormListHeaderSize + 2 * kFormListEntrySize + 10);
    int16_t count = 3;
    // The count claims three entries although the handle has room for two and 10 bytes more, so
    // the popup's size of 2 shows that the handle size limits the reading.
    std::memcpy(TbxDeref(forms), &count, 2);
    const char* names[] = {"Input", "Output"};
    for (int i = 0; i < 2; ++i) {
        uint8_t* entry = TbxDeref(forms) + kFormListHeaderSize + i * kFormListEntrySize;
        std::memcpy(entry + kFormListNameOffset, P(names[i]), size_t(P(names[i]).s[0]) + 1);
        int16_t id = int16_t(500 + i);
        std::memcpy(entry + kFormListIdOffset, &id, 2);
    }
    Handle definition = TbxNewHandleClear(kDefinitionDataSize);
    std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &forms, 4);
    DialogContext* dialog = NewDialogContext();
    ASSERT_NE(dialog, nullptr);
    FillFormsPopup(dialog, "forms", definition, 501);
    TypedValue array{};
    GetDialogValue(dialog, "forms", &array);
    ASSERT_EQ(array.type, kTextArray);
    ASSERT_EQ(ArraySize(&array), 2);
    uint8_t text[256];
    GetTextElementAsPString(&array, 2, text, 255);
    EXPECT_EQ(Str(text), "Output");
    EXPECT_EQ(GetDialogNumber(dialog, "forms"), 2);
    GetDialogText(dialog, "forms", text);
    EXPECT_EQ(Str(text), "Output") << "the selected form is the current element";
    // No form has id 7, so the selection becomes 0; a definition of 0, in the next call, empties
    // the array as well.
    FillFormsPopup(dialog, "forms", definition, 7);
    EXPECT_EQ(GetDialogNumber(dialog, "forms"), 0);
    FillFormsPopup(dialog, "forms", 0, 500);
    GetDialogValue(dialog, "forms", &array);
    EXPECT_EQ(ArraySize(&array), 0);
    DisposeDialogContext(dialog);
    TbxDisposeHandle(definition);
    TbxDisposeHandle(forms);
}

TEST_F(ListHelpers, AMissingTableIsReportedInAnAlert) {
    ScratchStringLists errors;
    ASSERT_TRUE(errors.IsOpen());
    // Sized so that the last item has the 1-based number kNoTableMessage, the one the alert is
    // expected to use.
    std::vector<std::string> items(kNoTableMessage);
    items.back() = "Choose a table.";
    errors.Add(kErrorsList, items);
    SetTestTables({{"People", {{"Name", 0, 0, 0}}}});
    // An empty alert wipes the last message, so that text left by an earlier alert can't be
    // mistaken for a new one.
    ShowAlert(P(""));
    EXPECT_TRUE(CheckTableChosen(1));
    EXPECT_EQ(LastAlertMessage()[0], 0);
    for (int16_t table : {0, 2, -1}) {
        ShowAlert(P(""));
        EXPECT_FALSE(CheckTableChosen(table));
        EXPECT_EQ(Str(LastAlertMessage()), "Choose a table.") << table;
    }
    ShowAlert(P(""));
}

// Screen sizes and the picture library are engine resources.
using ChooserResources = EngineStoreText;

TEST_F(ChooserResources, ScreenSizeNamesWithinFivePixels) {
    // The data is a 2-byte count followed by fixed-size entries, each with a Pascal string at 0,
    // the width at 64 and the height at 66.
    Handle sizes = TbxNewHandleClear(2 + 2 * kScreenSizeEntrySize);
    int16_t count = 2;
    std::memcpy(TbxDeref(sizes), &count, 2);
    const struct {
        const char* name;
        int16_t width, height;
    } entries[] = {{"Small", 640, 480}, {"Large", 1024, 768}};
    for (int i = 0; i < 2; ++i) {
        uint8_t* entry = TbxDeref(sizes) + 2 + i * kScreenSizeEntrySize;
        std::memcpy(entry, P(entries[i].name), size_t(P(entries[i].name).s[0]) + 1);
        std::memcpy(entry + 64, &entries[i].width, 2);
        std::memcpy(entry + 66, &entries[i].height, 2);
    }
    AddResource(sizes, MakeFourCharCode("SCD#"), kScreenSizesId);
    uint8_t out[256], custom[256];
    GetIndexedString(custom, 852, 29);
    // With an empty custom name, the two cases that expect it would also pass on an empty result.
    ASSERT_NE(custom[0], 0);
    struct Case {
        int16_t width, height;
        std::string name;
    } cases[] = {{640, 480, "Small"}, {1029, 763, "Large"}, {1030, 768, Str(custom)}, {640, 486, Str(custom)}};
    // 1029 by 763 is off by exactly 5 in both directions and still matches Large; 1030 and 486 are
    // off by 6, and one side out of range is enough to give the custom name.
    for (const Case& c : cases) {
        FindScreenSizeName(c.width, c.height, out);
        EXPECT_EQ(Str(out), c.name) << c.width << "x" << c.height;
    }
}

TEST_F(ChooserResources, PicturesOfTheEngineThenOfTheLibrary) {
    AddResource(TbxNewHandleClear(10), MakeFourCharCode("PICT"), 3000);
    SetResourceName(MakeFourCharCode("PICT"), 3000, P("Logo"), 0);
    HierList list;
    InitHierList(&list, 0, 255);
    FillPictureList(&list);
    // The engine's range includes both ends, which makes last - first + 1 pictures, and the added
    // "Logo" is one more.
    ASSERT_EQ(CountListItems(list.firstItem), kLastEnginePicture - kFirstEnginePicture + 2);
    EXPECT_EQ(HierItemPtr(list.firstItem)->number, kFirstEnginePicture);
    EXPECT_EQ(HierItemPtr(list.firstItem)->picture, kFirstEnginePicture);
    EXPECT_EQ(Str(HierItemPtr(list.lastItem)->text), "Logo");
    EXPECT_EQ(HierItemPtr(list.lastItem)->number, 3000);
    DisposeHierList(&list);
}

} // namespace
