// The tree-view control inside a toolbox window: items and relations,
// expanding with the parent's say, selection and double clicks from
// presses, drags, label editing, texts asked of the parent, deletion
// notices, and the pixels it draws.
#include "platform/win32/TreeView.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Input.h"
#include "platform/win32/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace win32;

// Toolbox titles are bytes led by their length, as in "\x04" "Tree", while literals are plain
// char.
const uint8_t* P(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// What the parent window heard, and how it answers.
struct ParentLog {
    // One line for each notice in order of arrival, such as "expanded 1 open", where the number is
    // the item's lParam.
    std::vector<std::string> notices;
    bool refuseExpand = false;
    bool answerDoubleClick = false;
    bool refuseEdit = false;
    // Holds "(cancelled)" when the edit ended without a text.
    std::string editedText;
    bool editEnded = false;
};
// Global because a window procedure is a plain function and cannot reach the fixture. SetUp resets
// it for each test.
ParentLog gParent;
// The procedure that was in place before ours. It receives all messages other than WM_NOTIFY and
// is put back in TearDown.
WNDPROC gPreviousParent = nullptr;

// A code not listed here becomes its decimal number, so an unexpected notice still shows up
// readably in a failed comparison.
std::string Name(UINT code) {
    switch (code) {
    case TVN_ITEMEXPANDINGA: return "expanding";
    case TVN_ITEMEXPANDEDA: return "expanded";
    case TVN_SELCHANGINGA: return "selchanging";
    case TVN_SELCHANGEDA: return "selchanged";
    case TVN_DELETEITEMA: return "delete";
    case TVN_BEGINDRAGA: return "begindrag";
    case TVN_BEGINLABELEDITA: return "beginedit";
    case TVN_ENDLABELEDITA: return "endedit";
    case TVN_GETDISPINFOA: return "getdispinfo";
    case NM_DBLCLK: return "dblclk";
    default: return std::to_string(int(code));
    }
}

// Logs each notice and returns the parent's answer, which the control acts on: non-zero refuses an
// expansion or an edit, stops the default action of a double click, and accepts an edited text.
LRESULT ParentProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_NOTIFY) return CallWindowProcA(gPreviousParent, window, message, wParam, lParam);
    // The larger notice records begin with an NMHDR, so the code is read first and decides which
    // record lParam really points to.
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    auto* tree = reinterpret_cast<NMTREEVIEWA*>(lParam);
    std::string line = Name(header->code);
    switch (header->code) {
    case TVN_ITEMEXPANDINGA:
    case TVN_ITEMEXPANDEDA:
        // Whatever is not TVE_EXPAND is logged as closing, so a toggle must arrive here already
        // turned into one direction or the other.
        line += " " + std::to_string(tree->itemNew.lParam) + (tree->action == TVE_EXPAND ? " open" : " close");
        gParent.notices.push_back(line);
        // Only the notice before the change can refuse it; the one after it is answered with 0.
        return header->code == TVN_ITEMEXPANDINGA && gParent.refuseExpand;
    case TVN_DELETEITEMA:
        // A deleted item is described by itemOld; the other notices use itemNew.
        gParent.notices.push_back(line + " " + std::to_string(tree->itemOld.lParam));
        return 0;
    case TVN_SELCHANGEDA:
    case TVN_BEGINDRAGA:
        gParent.notices.push_back(line + " " + std::to_string(tree->itemNew.lParam));
        return 0;
    case NM_DBLCLK: gParent.notices.push_back(line); return gParent.answerDoubleClick;
    case TVN_BEGINLABELEDITA: gParent.notices.push_back(line); return gParent.refuseEdit;
    case TVN_ENDLABELEDITA: {
        auto* info = reinterpret_cast<NMTVDISPINFOA*>(lParam);
        gParent.editEnded = true;
        // A null text is how the control reports a cancelled edit.
        gParent.editedText = info->item.pszText ? info->item.pszText : "(cancelled)";
        gParent.notices.push_back(line);
        return 1;
    }
    case TVN_GETDISPINFOA: {
        auto* info = reinterpret_cast<NMTVDISPINFOA*>(lParam);
        // Writes into the buffer the control supplies, limited by the size it states.
        std::snprintf(info->item.pszText, size_t(info->item.cchTextMax), "Asked %ld", long(info->item.lParam));
        return 0;
    }
    // A coming selection change also lands here, and the answer 0 allows it.
    default: gParent.notices.push_back(line); return 0;
    }
}

// Puts a tree view in a toolbox window whose procedure is replaced by ParentProcedure. The helpers
// wrap the messages, so a test can insert, find, press and query items, and then read from gParent
// what the parent was told.
class TreeView : public ::testing::Test {
protected:
    void SetUp() override {
        // Double clicks depend on time, so the clock moves under the test's control.
        ClockUseManual(1000);
        EventQueueReset();
        ResetInput();
        gParent = ParentLog{};
        Rect bounds{100, 100, 340, 400};
        window_ = TbxNewWindow(nullptr, &bounds, P("\x04" "Tree"), true, 0, InFrontOfAll(), false, 0);
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
        InitCommonControls();
        ASSERT_TRUE(GetClassInfoA(nullptr, kTreeViewClassName, nullptr));
        parent_ = TbxGetWindowHWND(window_);
        // Replaced before the tree exists, so no notice from the control can be missed.
        gPreviousParent = SetWindowProcedure(parent_, &ParentProcedure);
        // The tree starts at 10, 10 in the window. Press and the drawing test add the same 10 to
        // get from tree to window coordinates.
        Rect frame{10, 10, 210, 260};
        tree_ = TbxCreateNativeChildWindow(window_, kTreeViewClassName, 0x5080000F, &frame);
        ASSERT_NE(tree_, nullptr);
    }
    void TearDown() override {
        // The tree goes while ParentProcedure is still in place, so notices sent during its
        // destruction reach the log. The old procedure returns before the windows are reset.
        DestroyWindow(tree_);
        SetWindowProcedure(parent_, gPreviousParent);
        TbxResetWindows();
        EventQueueReset();
        ResetInput();
        ClockUseReal();
    }
    // Adds the item after its last sibling. The children flag merely declares that the item has
    // children; the real ones are inserted separately.
    HTREEITEM Insert(HTREEITEM parent, const char* text, LPARAM param, bool children = false) {
        TVINSERTSTRUCTA insert{};
        insert.hParent = parent;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | (children ? TVIF_CHILDREN : 0);
        insert.item.pszText = const_cast<char*>(text);
        insert.item.lParam = param;
        insert.item.cChildren = children ? 1 : 0;
        return reinterpret_cast<HTREEITEM>(SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
    }
    // The item stays null for relations that start from no item, such as the root or the caret.
    HTREEITEM Next(UINT relation, HTREEITEM item = nullptr) {
        return reinterpret_cast<HTREEITEM>(SendMessageA(tree_, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
    }
    RECT Label(HTREEITEM item) {
        RECT rect{};
        // The message takes the item's handle in the first bytes of the rectangle it will fill.
        // The handle is wider than the left field, so it is copied bytewise across the fields.
        // TRUE asks for the label alone instead of the whole row.
        std::memcpy(&rect, &item, sizeof item);
        EXPECT_TRUE(SendMessageA(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)));
        return rect;
    }
    // A press on the item's label, released at once (or after moving).
    void Press(HTREEITEM item, int moveBy = 0) {
        RECT label = Label(item);
        // The middle of the label: edges at 20 and 60 give x = 40.
        POINT at{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
        // Point takes the vertical coordinate first, the reverse of POINT.
        Point global{int16_t(at.y + 10), int16_t(at.x + 10)};
        TbxLocalToGlobal(&global);
        Point moved{global.v, int16_t(global.h + moveBy)};
        // Down, then moved with the button held, then up. With moveBy at 0 the middle step stays
        // in place and the press is a plain click.
        PointerStep steps[] = {{0, global, true}, {1, moved, true}, {1, moved, false}};
        // Queued before the message is sent, because SendMessageA returns only after the press has
        // been handled.
        EventQueueScriptPointer(steps, 3);
        SendMessageA(tree_, WM_LBUTTONDOWN, 0, MakePointParam(at.x, at.y));
        // Drops steps the control did not use, so they cannot leak into the next press.
        EventQueueReset();
    }
    UINT State(HTREEITEM item) {
        TVITEMA record{};
        record.mask = TVIF_HANDLE | TVIF_STATE;
        record.hItem = item;
        SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&record));
        // The whole state word comes back, so callers test single bits with &.
        return record.state;
    }

    WindowPtr window_ = nullptr;
    HWND parent_ = nullptr;
    HWND tree_ = nullptr;
};

TEST_F(TreeView, ItemsAndTheirRelations) {
    HTREEITEM a = Insert(TVI_ROOT, "Alpha", 1, true);
    HTREEITEM b = Insert(TVI_ROOT, "Beta", 2);
    HTREEITEM a1 = Insert(a, "One", 11);
    HTREEITEM a2 = Insert(a, "Two", 12);
    ASSERT_TRUE(a && b && a1 && a2);
    EXPECT_LE(TreeItemNumber(a2), 0x7FFFFFFF) << "handles fit the engine's 32-bit identifiers";
    EXPECT_EQ(SendMessageA(tree_, TVM_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(Next(TVGN_ROOT), a);
    EXPECT_EQ(Next(TVGN_NEXT, a), b);
    EXPECT_EQ(Next(TVGN_PREVIOUS, b), a);
    EXPECT_EQ(Next(TVGN_CHILD, a), a1);
    EXPECT_EQ(Next(TVGN_PARENT, a2), a);
    // Siblings end with their parent: after the last child comes null, not Beta.
    EXPECT_EQ(Next(TVGN_NEXT, a2), nullptr);
    // Collapsed, the children are not visible.
    EXPECT_EQ(Next(TVGN_NEXTVISIBLE, a), b);
    EXPECT_TRUE(SendMessageA(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a)));
    EXPECT_EQ(Next(TVGN_NEXTVISIBLE, a), a1);
    // The visible order follows the rows on screen, so the row above Beta is Alpha's last child,
    // although its previous sibling is Alpha.
    EXPECT_EQ(Next(TVGN_PREVIOUSVISIBLE, b), a2);
    // Inserted first, and a text longer than the control keeps.
    TVINSERTSTRUCTA insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_FIRST;
    insert.item.mask = TVIF_TEXT;
    std::string longText(400, 'x');
    insert.item.pszText = longText.data();
    HTREEITEM first = reinterpret_cast<HTREEITEM>(SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
    EXPECT_EQ(Next(TVGN_ROOT), first);
    char text[512] = {};
    TVITEMA record{};
    record.mask = TVIF_HANDLE | TVIF_TEXT;
    record.hItem = first;
    record.pszText = text;
    record.cchTextMax = int(sizeof text);
    ASSERT_TRUE(SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&record)));
    // The control keeps 259 characters, 260 with the terminator. The buffer of 512 is larger, so
    // the cut is not made on reading.
    EXPECT_EQ(std::strlen(text), 259u);
    // Indentation.
    SendMessageA(tree_, TVM_SETINDENT, 25, 0);
    EXPECT_EQ(SendMessageA(tree_, TVM_GETINDENT, 0, 0), 25);
}

TEST_F(TreeView, ExpandingAsksTheParentFirstAndCollapsingTellsItAfter) {
    HTREEITEM a = Insert(TVI_ROOT, "Alpha", 1, true);
    Insert(a, "One", 11);
    gParent.refuseExpand = true;
    EXPECT_FALSE(SendMessageA(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a)));
    EXPECT_FALSE(State(a) & TVIS_EXPANDED);
    gParent.refuseExpand = false;
    // Alpha is closed, so the toggle opens it and is announced as "open".
    EXPECT_TRUE(SendMessageA(tree_, TVM_EXPAND, TVE_TOGGLE, reinterpret_cast<LPARAM>(a)));
    EXPECT_TRUE(State(a) & TVIS_EXPANDED);
    EXPECT_TRUE(SendMessageA(tree_, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(a)));
    // The first line is the refused attempt, which has no "expanded" after it. The other two
    // attempts give a pair each.
    const std::vector<std::string> expected{"expanding 1 open", "expanding 1 open", "expanded 1 open",
                                            "expanding 1 close", "expanded 1 close"};
    EXPECT_EQ(gParent.notices, expected);
}

TEST_F(TreeView, PressesSelectDoubleClickToggleAndMovesDrag) {
    HTREEITEM a = Insert(TVI_ROOT, "Alpha", 1, true);
    Insert(a, "One", 11);
    HTREEITEM b = Insert(TVI_ROOT, "Beta", 2);
    Press(b);
    EXPECT_EQ(Next(TVGN_CARET), b);
    EXPECT_TRUE(State(b) & TVIS_SELECTED);
    // A second press on the same item in time: a double click that expands.
    gParent.notices.clear();
    Press(a);
    // Two ticks keep the second press within the double-click time.
    ClockAdvanceTicks(2);
    Press(a);
    EXPECT_TRUE(State(a) & TVIS_EXPANDED);
    EXPECT_EQ(gParent.notices.back(), "expanded 1 open");
    EXPECT_NE(std::find(gParent.notices.begin(), gParent.notices.end(), "dblclk"), gParent.notices.end());
    // The parent's non-zero answer keeps the item as it is.
    gParent.answerDoubleClick = true;
    // A long pause, so the next press starts afresh instead of pairing with the last one.
    ClockAdvanceTicks(100);
    Press(a);
    ClockAdvanceTicks(2);
    Press(a);
    // Alpha was already open, so a double click with its normal effect would have closed it.
    EXPECT_TRUE(State(a) & TVIS_EXPANDED);
    // Pressed too far apart in time: two single presses.
    gParent.answerDoubleClick = false;
    gParent.notices.clear();
    ClockAdvanceTicks(100);
    Press(b);
    // Waiting the full double-click time is already too long: the limit itself does not count as
    // in time.
    ClockAdvanceTicks(TbxGetDblTime());
    Press(b);
    EXPECT_EQ(std::find(gParent.notices.begin(), gParent.notices.end(), "dblclk"), gParent.notices.end());
    // A press that moves while the button is down begins a drag.
    gParent.notices.clear();
    ClockAdvanceTicks(100);
    Press(b, 12);
    EXPECT_EQ(gParent.notices.back(), "begindrag 2");
}

TEST_F(TreeView, LabelsAreEditedAndTextsAskedOfTheParent) {
    HTREEITEM a = Insert(TVI_ROOT, "Alpha", 1);
    // The control edits in place and returns its own handle as the editor, which is why the
    // characters below go to the tree.
    ASSERT_EQ(SendMessageA(tree_, TVM_EDITLABELA, 0, reinterpret_cast<LPARAM>(a)), LRESULT(tree_));
    EXPECT_EQ(TreeViewEditText(tree_), "Alpha");
    // Three backspaces cut "Alpha" to "Al", and "ed" makes it "Aled".
    for (char c : std::string("\b\b\bed")) SendMessageA(tree_, WM_CHAR, WPARAM(uint8_t(c)), 0);
    EXPECT_EQ(TreeViewEditText(tree_), "Aled");
    // Carriage return ends the edit and offers the text to the parent.
    SendMessageA(tree_, WM_CHAR, 13, 0);
    EXPECT_TRUE(gParent.editEnded);
    EXPECT_EQ(gParent.editedText, "Aled");
    char text[64] = {};
    TVITEMA record{};
    record.mask = TVIF_HANDLE | TVIF_TEXT;
    record.hItem = a;
    record.pszText = text;
    record.cchTextMax = int(sizeof text);
    SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&record));
    EXPECT_STREQ(text, "Aled") << "the parent's yes keeps the text";
    // Escape cancels; a refused edit never starts.
    SendMessageA(tree_, TVM_EDITLABELA, 0, reinterpret_cast<LPARAM>(a));
    SendMessageA(tree_, WM_CHAR, 'z', 0);
    SendMessageA(tree_, WM_CHAR, 27, 0);
    EXPECT_EQ(gParent.editedText, "(cancelled)");
    gParent.refuseEdit = true;
    EXPECT_EQ(SendMessageA(tree_, TVM_EDITLABELA, 0, reinterpret_cast<LPARAM>(a)), 0);
    // A callback text is the parent's answer.
    TVINSERTSTRUCTA insert{};
    insert.hParent = TVI_ROOT;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    // This special pointer stores no text. The control asks the parent when the text is wanted,
    // passing the item's lParam, here 7.
    insert.item.pszText = LPSTR_TEXTCALLBACKA;
    insert.item.lParam = 7;
    HTREEITEM asked = reinterpret_cast<HTREEITEM>(SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
    // The record still points at the text buffer and its size, so changing the item is enough.
    record.hItem = asked;
    SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&record));
    EXPECT_STREQ(text, "Asked 7");
}

TEST_F(TreeView, DeletingTellsTheParentOfEveryItemChildrenFirst) {
    HTREEITEM a = Insert(TVI_ROOT, "Alpha", 1, true);
    Insert(a, "One", 11);
    Insert(a, "Two", 12);
    Insert(TVI_ROOT, "Beta", 2);
    // Drops what the insertions may have reported, so the comparison sees the deletion alone.
    gParent.notices.clear();
    EXPECT_TRUE(SendMessageA(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a)));
    // Children go in their own order and the parent last, so the parent window still hears of
    // Alpha after its children have gone.
    const std::vector<std::string> expected{"delete 11", "delete 12", "delete 1"};
    EXPECT_EQ(gParent.notices, expected);
    EXPECT_EQ(SendMessageA(tree_, TVM_GETCOUNT, 0, 0), 1);
    EXPECT_FALSE(SendMessageA(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a))) << "gone already";
}

TEST_F(TreeView, TheControlDrawsItsItemsAndSelection) {
    HTREEITEM a = Insert(TVI_ROOT, "Alpha", 1, true);
    Insert(a, "One", 11);
    HTREEITEM b = Insert(TVI_ROOT, "Beta", 2);
    SendMessageA(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a));
    SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b));
    // Paints at once, so the pixels can be read on the next lines.
    UpdateWindow(parent_);
    const Surface* surface = TbxPortSurface(window_);
    auto local = [&](int x, int y) { return surface->At(x + 10, y + 10); };
    RECT alpha = Label(a), beta = Label(b);
    // Counts pixels that are not white. Requiring more than 10 shows that text is there without
    // depending on exact glyph shapes.
    int ink = 0;
    for (int y = alpha.top; y < alpha.bottom; ++y)
        for (int x = alpha.left; x < alpha.right; ++x) ink += local(x, y) != 0xFFFFFF;
    EXPECT_GT(ink, 10) << "the label's text is drawn";
    const DWORD highlight = GetSysColor(COLOR_HIGHLIGHT);
    // System colours keep red in the low byte, surface pixels in the high one, so red and blue
    // trade places: 0x112233 becomes 0x332211.
    const uint32_t packed = (highlight & 0xFF) << 16 | (highlight & 0xFF00) | (highlight >> 16 & 0xFF);
    EXPECT_EQ(local(beta.left + 1, beta.top + 1), packed) << "the selected label is highlighted";
    EXPECT_EQ(local(5, 200), 0xFFFFFFu) << "below the items the control is empty";
    // The folder has to exist before the picture is saved into it.
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(window_, std::string(QZ_SCREENSHOT_DIR) + "/tree-view.png");
}

} // namespace
