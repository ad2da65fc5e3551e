// The hierarchical list commands through method text: lists made, filled,
// read, changed and disposed by their references; selections and visible
// lines; sublists; lists to and from arrays and choice lists; and lists
// serialised into BLOBs.
#include "engine/commands/tests/StructureCommandFixture.h"

#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/commands/ListCommands.h"
#include "engine/core/interp/ValueAccess.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Windows.h"

#include <filesystem>

#include <string>

namespace {

class ListCommands : public StructureCommandTest {
protected:
    void TearDown() override {
        InProcess([] { DisposeLanguageLists(); });
        StructureCommandTest::TearDown();
    }
    std::string Text(const std::string& name) { return testvalues::TextOf(Variable(name)); }
    HierList* ListOf(const std::string& name) { return HierListFromRef(int32_t(Number(name))); }
    // A list "vL": top-level items a (1), b (2) and c (3); b holds the
    // collapsed sublist "vS" of b1 (21) and b2 (22), b2 the collapsed sublist
    // "vT" of b21 (221).
    void MakeTree() {
        RunText("vL:=NewList");
        RunText("vS:=NewList");
        RunText("vT:=NewList");
        RunText("AppendToList(vT;\"b21\";221)");
        RunText("AppendToList(vS;\"b1\";21)");
        RunText("AppendToList(vS;\"b2\";22;vT;1=0)");
        RunText("AppendToList(vL;\"a\";1)");
        RunText("AppendToList(vL;\"b\";2;vS;1=0)");
        RunText("AppendToList(vL;\"c\";3)");
        ASSERT_EQ(lastError, 0);
    }
};

// A number is a list only while the list lives: IsList never raises 68,
// the other commands do on anything else.
TEST_F(ListCommands, ReferencesLiveUntilDisposed) {
    RunText("vL:=NewList");
    RunText("vLive:=IsList(vL)");
    EXPECT_EQ(Number("vLive"), 1);
    RunText("vZero:=IsList(0)");
    EXPECT_EQ(Number("vZero"), 0);
    EXPECT_EQ(lastError, 0);
    RunText("DisposeList(vL)");
    RunText("vGone:=IsList(vL)");
    EXPECT_EQ(Number("vGone"), 0);
    EXPECT_EQ(lastError, 0);
    for (const std::string line : {"vN:=CountListLines(vL)", "AppendToList(vL;\"x\";1)", "vN:=GetSelectedListLine(0)",
                                   "SetListProperties(vL;1)", "vN:=CopyList(12345)"}) {
        RunText(line);
        EXPECT_EQ(lastError, 68) << line;
    }
}

// Lines are counted over the expanded items only; a position outside them
// leaves the variables alone; the selected line is stored as given and read
// back without rebuilding the lines.
TEST_F(ListCommands, LinesAndSelection) {
    MakeTree();
    RunText("vN:=CountListLines(vL)");
    EXPECT_EQ(Number("vN"), 3);
    RunText("GetListItem(vL;2;vRef;vText;vSub;vOpen)");
    EXPECT_EQ(Number("vRef"), 2);
    EXPECT_EQ(Text("vText"), "b");
    EXPECT_EQ(Number("vSub"), Number("vS"));
    EXPECT_EQ(Number("vOpen"), 0);
    for (int position : {0, 4}) {
        ReplaceVariable("vRef", testvalues::Real(-5));
        RunText("GetListItem(vL;" + std::to_string(position) + ";vRef;vText)");
        EXPECT_EQ(Number("vRef"), -5) << position;
        EXPECT_EQ(Text("vText"), "b") << position;
    }
    for (int line : {0, 2, 99}) {
        RunText("SelectListLine(vL;" + std::to_string(line) + ")");
        RunText("vN:=GetSelectedListLine(vL)");
        EXPECT_EQ(Number("vN"), line);
    }
    RunText("SelectListLine(vL;3)");
    RunText("InsertListItem(vL;1;\"new\";9)");
    RunText("vN:=GetSelectedListLine(vL)");
    EXPECT_EQ(Number("vN"), 3) << "as stored, not rebuilt";
    RunText("vN:=CountListLines(vL)");
    EXPECT_EQ(Number("vN"), 4);
}

// An item inside collapsed sublists is found at its line once its parents
// are expanded, and they stay expanded; the selection is what it was.
TEST_F(ListCommands, FindingAnItemExpandsItsParents) {
    MakeTree();
    RunText("SelectListLine(vL;1)");
    RunText("vN:=FindListItemPosition(vL;221)");
    EXPECT_EQ(Number("vN"), 5);
    RunText("vN:=CountListLines(vL)");
    EXPECT_EQ(Number("vN"), 6) << "a, b, b1, b2, b21, c";
    RunText("vN:=FindListItemPosition(vL;404)");
    EXPECT_EQ(Number("vN"), 0);
    RunText("vP:=GetListItemParent(vL;221)");
    EXPECT_EQ(Number("vP"), 22);
    RunText("vP:=GetListItemParent(vL;1)");
    EXPECT_EQ(Number("vP"), 0);
    RunText("ExpandAllListItems(vL;<)");
    RunText("vN:=CountListLines(vL)");
    EXPECT_EQ(Number("vN"), 3) << "collapsed again";
    RunText("ExpandAllListItems(vL)");
    RunText("vN:=CountListLines(vL)");
    EXPECT_EQ(Number("vN"), 6);
    RunText("SelectListItemByReference(vL;22)");
    RunText("vN:=GetSelectedListLine(vL)");
    EXPECT_EQ(Number("vN"), 4);
}

// Sublist -1 keeps the item's sublist, 0 removes it; a number that is no
// list is ignored.
TEST_F(ListCommands, ChangingItemsAndTheirSublists) {
    MakeTree();
    RunText("SetListItem(vL;2;\"B\";20;-1;1=1)");
    RunText("GetListItem(vL;2;vRef;vText;vSub;vOpen)");
    EXPECT_EQ(Number("vRef"), 20);
    EXPECT_EQ(Text("vText"), "B");
    EXPECT_EQ(Number("vSub"), Number("vS"));
    RunText("SetListItem(vL;20;\"B\";20;0;1=1)");
    RunText("GetListItem(vL;2;vRef;vText;vSub;vOpen)");
    EXPECT_EQ(Number("vSub"), 0);
    EXPECT_EQ(Number("vOpen"), 0);
    RunText("SetListItem(vL;404;\"none\";1)");
    EXPECT_EQ(lastError, 0);
    RunText("InsertListItem(vL;1;\"first\";7;98765;1=1)");
    RunText("GetListItem(vL;1;vRef;vText;vSub)");
    EXPECT_EQ(Number("vRef"), 7);
    EXPECT_EQ(Number("vSub"), 0) << "not a list";
    RunText("SetListItemProperties(vL;7;1=0;3;65537)");
    RunText("GetListItemProperties(vL;7;vEnter;vStyle;vIcon)");
    EXPECT_EQ(Number("vEnter"), 0);
    EXPECT_EQ(Number("vStyle"), 3);
    EXPECT_EQ(Number("vIcon"), 65537);
    // The star with nothing selected deletes nothing but marks the list.
    RunText("SelectListLine(vL;0)");
    HierList* list = ListOf("vL");
    ASSERT_NE(list, nullptr);
    list->changed = 0;
    RunText("DeleteListItem(vL;*)");
    EXPECT_EQ(list->changed, 1);
    RunText("vN:=CountListLines(vL)");
    EXPECT_EQ(Number("vN"), 4);
    RunText("DeleteListItem(vL;7)");
    RunText("vN:=CountListLines(vL)");
    EXPECT_EQ(Number("vN"), 3);
}

// The appearance and its defaults: style A brings node icon 140, none 138.
TEST_F(ListCommands, ListProperties) {
    RunText("vL:=NewList");
    struct Case {
        std::string arguments;
        double appearance, icon, height, noToggle;
    } cases[] = {
        // The style's own triangle (140 with style A, else 138) is kept as 0.
        {"1", 1, 0, 0, 0},
        {"2", 2, 0, 0, 0},
        {"3", 3, 0, 0, 0},
        {"2;500;18;1", 2, 500, 18, 1},
        {"0;0", 2, 500, 18, 1},
    };
    for (const Case& c : cases) {
        RunText("SetListProperties(vL;" + c.arguments + ")");
        RunText("GetListProperties(vL;vA;vI;vH;vT)");
        EXPECT_EQ(Number("vA"), c.appearance) << c.arguments;
        EXPECT_EQ(Number("vI"), c.icon) << c.arguments;
        EXPECT_EQ(Number("vH"), c.height) << c.arguments;
        EXPECT_EQ(Number("vT"), c.noToggle) << c.arguments;
    }
}

// Arrays to lists and back: only the top-level items; a name no choice list
// has makes that choice list, which loads again.
TEST_F(ListCommands, ArraysListsAndChoiceLists) {
    MakeTree();
    RunText("ListToArray(vL;aT;aR)");
    EXPECT_EQ(lastError, 0);
    RunText("vN:=GetArraySize(aT)");
    EXPECT_EQ(Number("vN"), 3);
    RunText("vX:=aT{2}");
    EXPECT_EQ(Text("vX"), "b");
    RunText("vX:=aR{3}");
    EXPECT_EQ(Number("vX"), 3);
    RunText("DeclareTextArray(aNew;2)");
    RunText("aNew{1}:=\"red\"");
    RunText("aNew{2}:=\"blue\"");
    RunText("ArrayToList(aNew;\"Colours\")");
    EXPECT_EQ(Ok(), 1);
    uint8_t name[] = "\x07" "Colours";
    EXPECT_GT(FindChoiceListByName(name), 0);
    RunText("vC:=LoadListFromChoiceList(\"Colours\")");
    ASSERT_NE(ListOf("vC"), nullptr);
    RunText("GetListItem(vC;2;vRef;vText)");
    EXPECT_EQ(Number("vRef"), 2);
    EXPECT_EQ(Text("vText"), "blue");
    RunText("vNone:=LoadListFromChoiceList(\"Nothing\")");
    EXPECT_EQ(Number("vNone"), 0);
    RunText("ArrayToList(aNew;vL)");
    RunText("vN:=CountListLines(vL)");
    EXPECT_EQ(Number("vN"), 2);
    RunText("SaveListAsChoiceList(vL;\"Saved\")");
    RunText("ListToArray(\"Saved\";aBack)");
    RunText("vX:=aBack{1}");
    EXPECT_EQ(Text("vX"), "red");
}

// A list with sublists through a BLOB: "BLLS", the header, the items; read
// back as a new list with the same tree and display settings.
TEST_F(ListCommands, ListsThroughBlobs) {
    MakeTree();
    RunText("SetListProperties(vL;2;600;20)");
    ReplaceVariable("vB", testvalues::Blob("xyz"));
    RunText("ListToBlob(vL;vB;*)");
    EXPECT_EQ(Ok(), 1);
    TypedValue blob = Variable("vB");
    Handle h = interp::DataHandleOf(&blob);
    ASSERT_NE(h, 0u);
    ASSERT_GT(TbxGetHandleSize(h), 3 + 4 + 44);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(h)) + 3, 4), "BLLS");
    EXPECT_EQ(TbxDeref(h)[3 + 4 + 36], 0xFF);
    ReplaceVariable("vAt", testvalues::Real(3));
    RunText("vCopy:=BlobToList(vB;vAt)");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Number("vAt"), double(TbxGetHandleSize(h)));
    ASSERT_NE(ListOf("vCopy"), nullptr);
    RunText("GetListProperties(vCopy;vA;vI;vH)");
    EXPECT_EQ(Number("vI"), 600);
    EXPECT_EQ(Number("vH"), 20);
    RunText("ExpandAllListItems(vCopy)");
    RunText("vN:=CountListLines(vCopy)");
    EXPECT_EQ(Number("vN"), 6);
    RunText("GetListItem(vCopy;5;vRef;vText)");
    EXPECT_EQ(Number("vRef"), 221);
    EXPECT_EQ(Text("vText"), "b21");
    // Not a list: nothing is written; a damaged BLOB gives no list.
    ReplaceVariable("vB", testvalues::Blob("abc"));
    RunText("ListToBlob(0;vB)");
    EXPECT_EQ(Ok(), 0);
    RunText("vNone:=BlobToList(vB)");
    EXPECT_EQ(Number("vNone"), 0);
    RunText("DisposeList(vCopy;1)");
    RunText("DisposeList(vL;1)");
}

// A list the language built, shown by an outline list object (saved as
// screenshots/language-list.png).
TEST_F(ListCommands, AListBuiltByTheLanguageInAnOutlineObject) {
    MakeTree();
    RunText("SelectListItemByReference(vL;21)");
    HierList* list = ListOf("vL");
    ASSERT_NE(list, nullptr);
    Rect bounds{40, 40, 200, 260};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\4List"), true, 0,
                                    InFrontOfAll(), false, 0);
    ASSERT_NE(window, nullptr);
    TbxSetPort(window);
    list->objectRect = Rect{10, 10, 150, 210};
    DrawHierListInWindow(list, 0, 0, nullptr, 0, nullptr);
    RedrawHierListLines(list);
    EXPECT_EQ(list->lineCount, 5) << "a, b, b1, b2, c";
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/language-list.png"));
    TbxSetPort(nullptr);
    TbxDisposeWindow(window);
}

} // namespace
