/*
 * Runs a tree-view control as a window procedure over one record of numbered items per window, and
 * draws it straight into the parent toolbox window's port. A message finds its Tree by window
 * handle, changes the nodes through helpers such as Insert, Expand or Select, and repaints. The
 * visible rows are not stored: they are flattened from the expanded nodes whenever painting, hit
 * testing or key movement needs them. Notifications are synchronous, so the parent can change or
 * destroy the tree in the middle of an operation; Expand, Select and DeleteNode therefore look up
 * the tree again after sending one. WM_CREATE has to come first because it makes the record, and
 * without a record messages go to DefWindowProcA.
 */
#include "platform/win32/TreeView.h"

#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/SystemInfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace win32 {

namespace {

// Rows share one height, so a row index and a y position convert by a single multiplication or
// division in LabelRect, HitTest and Paint, which must agree.
constexpr int kRowHeight = 16;
constexpr int kDefaultIndent = 19;
// Gap between the indent and the text. The label box starts 2 pixels before the text and ends 2
// past it, one pixel less than this on each side.
constexpr int kLabelPadding = 3;
// Must be exceeded on one axis: a move of 4 still counts as a click, a move of 5 begins a drag.
constexpr int kDragDistance = 4;
// Buffer size including the terminating zero, so a text holds at most 259 bytes.
constexpr size_t kTextLimit = 260;

// Items refer to each other by number instead of by pointer, so a link to a removed item shows as
// a failed lookup in Tree::nodes.
struct Node {
    intptr_t parent = 0; // 0: a root item
    std::vector<intptr_t> children;
    std::string text;
    // When set, text stays empty and TextOf asks the parent each time.
    bool callbackText = false;
    // The TVIS_SELECTED bit mirrors Tree::caret. Select and Expand move both together, while
    // Insert and SetItem mask the bit out of what callers pass.
    UINT state = 0;
    int image = 0, selectedImage = 0;
    int childrenFlag = 0; // cChildren: 1 has, 0 none, I_CHILDRENCALLBACK ask
    LPARAM param = 0;
};

struct Tree {
    HWND parent = nullptr;
    std::map<intptr_t, Node> nodes;
    std::vector<intptr_t> roots;
    // Only counts up, so the handle of a deleted item never comes to name a newer one in the same
    // tree. It starts at 1 because 0 stands for "no item" and for the root level.
    intptr_t next = 1;
    intptr_t caret = 0;
    int indent = kDefaultIndent;
    // An index into VisibleRows, not an item number, so opening or closing items above it changes
    // which item it points at.
    int top = 0; // the first row shown
    bool redraw = true;
    // The item whose label is being edited, or 0. The text in editText counts only while this is
    // non-zero.
    intptr_t editing = 0;
    std::string editText;
    // The last press, for double clicks.
    intptr_t lastPressItem = 0;
    uint32_t lastPressTicks = 0;
};

// Map entries keep their address when other windows are added, so a Tree pointer stays good until
// its own window's WM_DESTROY erases the entry.
std::map<HWND, Tree>& Trees() {
    static std::map<HWND, Tree> trees;
    return trees;
}

bool commonControls = false;

Tree* TreeOf(HWND window) {
    auto at = Trees().find(window);
    return at == Trees().end() ? nullptr : &at->second;
}

// Returns the live list, so changes to it change the tree. The parent must be 0 or an existing
// item, because operator[] would add an empty node for an unknown number.
std::vector<intptr_t>& SiblingsOf(Tree& tree, intptr_t parent) {
    return parent ? tree.nodes[parent].children : tree.roots;
}

DWORD StyleOf(HWND window) { return DWORD(GetWindowLongA(window, GWL_STYLE)); }

// The frame moved to the origin. The border is still inside this rectangle, so callers allow for
// it through Border.
RECT ClientRect(HWND window) {
    RECT r{};
    GetFrameWindowRect(window, &r);
    return RECT{0, 0, r.right - r.left, r.bottom - r.top};
}

int Border(HWND window) { return (StyleOf(window) & WS_BORDER) ? 1 : 0; }

// --- Notifications ---

LRESULT Notify(HWND window, Tree& tree, UINT code, NMHDR* header) {
    header->hwndFrom = window;
    header->idFrom = UINT_PTR(GetWindowLongA(window, GWL_ID));
    header->code = code;
    HWND parent = tree.parent;
    // With no parent the answer is 0, which Expand and Select take as consent, so an orphaned
    // control still works. The header is the first member of the larger notification records,
    // which lets the parent cast the pointer back according to the code.
    return parent ? SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header)) : 0;
}

// Id 0 leaves the record zeroed, which is how a notification says that there is no old or no new
// item. Any other id must exist, since at() throws for a missing one. Text and images are left
// out, and the mask says so.
void DescribeItem(const Tree& tree, intptr_t id, TVITEMA* item) {
    *item = TVITEMA{};
    if (!id) return;
    const Node& node = tree.nodes.at(id);
    item->mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    item->hItem = TreeItemOf(id);
    item->state = node.state;
    item->lParam = node.param;
}

// Returns the parent's answer. For the "ing" notifications a non-zero answer is a refusal. The
// tree may have changed or gone by the time this returns, so callers must not rely on node
// references taken before the call.
LRESULT NotifyTree(HWND window, intptr_t id, UINT code, UINT action, intptr_t oldId = 0, POINT drag = {}) {
    Tree* tree = TreeOf(window);
    if (!tree) return 0;
    NMTREEVIEWA notice{};
    notice.action = action;
    DescribeItem(*tree, id, &notice.itemNew);
    DescribeItem(*tree, oldId, &notice.itemOld);
    notice.ptDrag = drag;
    return Notify(window, *tree, code, &notice.hdr);
}

// The text of the item as shown: its own, or the parent's answer.
std::string TextOf(HWND window, intptr_t id) {
    Tree* tree = TreeOf(window);
    if (!tree || !tree->nodes.count(id)) return {};
    const Node& node = tree->nodes.at(id);
    if (!node.callbackText) return node.text;
    // The parent may write into this buffer or point pszText at a string of its own; both are
    // accepted below. The buffer starts zeroed, so a parent that does not answer gives an empty
    // text.
    char buffer[kTextLimit] = {};
    NMTVDISPINFOA info{};
    info.item.mask = TVIF_TEXT;
    info.item.hItem = TreeItemOf(id);
    info.item.state = node.state;
    info.item.lParam = node.param;
    info.item.pszText = buffer;
    info.item.cchTextMax = int(sizeof buffer);
    Notify(window, *tree, TVN_GETDISPINFOA, &info.hdr);
    const char* text = info.item.pszText && info.item.pszText != LPSTR_TEXTCALLBACKA ? info.item.pszText : "";
    // Copied at once, because the buffer ends with this call. The length limit also stops the read
    // if the parent filled the buffer without a terminating zero.
    return std::string(text, strnlen(text, kTextLimit - 1));
}

// A non-zero flag counts even with no child present, I_CHILDRENCALLBACK included. This lets a
// parent show a button on an item and add its children only when TVN_ITEMEXPANDINGA arrives.
bool HasChildren(const Node& node) {
    return !node.children.empty() || node.childrenFlag != 0;
}

// --- Rows ---

struct Row {
    intptr_t id;
    int level;
};

// Walks depth first, each item before its children, and goes down only into expanded items. With
// roots A (expanded, child B) and C, the rows are A at level 0, B at level 1, C at level 0.
void CollectRows(const Tree& tree, const std::vector<intptr_t>& items, int level, std::vector<Row>& rows) {
    for (intptr_t id : items) {
        rows.push_back({id, level});
        const Node& node = tree.nodes.at(id);
        if (node.state & TVIS_EXPANDED) CollectRows(tree, node.children, level + 1, rows);
    }
}

std::vector<Row> VisibleRows(const Tree& tree) {
    std::vector<Row> rows;
    CollectRows(tree, tree.roots, 0, rows);
    return rows;
}

// Gives -1 for an item that is missing or hidden under a collapsed ancestor.
int RowIndexOf(const std::vector<Row>& rows, intptr_t id) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id) return int(i);
    return -1;
}

int RowsShown(HWND window) {
    RECT client = ClientRect(window);
    // Counts whole rows only: a bordered control 100 high has (100 - 2) / 16 = 6. At least 1 is
    // returned, so scrolling still works in a control lower than one row.
    return std::max(1, int(client.bottom - 2 * Border(window)) / kRowHeight);
}

// Where the label of a row at the level starts, in client coordinates.
int LabelLeft(HWND window, const Tree& tree, int level) {
    // TVS_LINESATROOT adds one indent step, which makes room for buttons on root rows. With that
    // style, no border and the default indent, level 1 gives 2 * 19 + 3 = 41.
    int steps = level + ((StyleOf(window) & TVS_LINESATROOT) ? 1 : 0);
    return Border(window) + steps * tree.indent + kLabelPadding;
}

int TextWidth(const std::string& text) {
    // The same 255-byte cut as in Paint, so the measured box fits what is drawn.
    std::string shown = text.substr(0, 255);
    return TbxTextWidth(shown.data(), 0, int16_t(shown.size()));
}

// Drawing and measuring use the parent toolbox window's port.
class PortScope {
public:
    // Selects the parent's port and the label font for the lifetime of the object. If the tree or
    // its toolbox window is absent, the port stays as it was and window() is null, which Paint
    // checks before drawing.
    explicit PortScope(HWND window) {
        Tree* tree = TreeOf(window);
        window_ = tree ? static_cast<WindowPtr>(ToolboxWindowOf(tree->parent)) : nullptr;
        TbxGetPort(&saved_);
        if (window_) TbxSetPort(window_);
        TbxTextFont(0);
        TbxTextSize(12);
        TbxTextFace(0);
    }
    // Only the port is put back; the font settings made in the constructor stay with the port they
    // were made in.
    ~PortScope() { TbxSetPort(saved_); }
    WindowPtr window() const { return window_; }

private:
    GrafPtr saved_ = nullptr;
    WindowPtr window_ = nullptr;
};

// The index must be a valid row. The edges have to match labelBox in Paint, or clicks would miss
// the drawn label: with LabelLeft at 41 and a text 50 wide, both run from 39 to 93.
RECT LabelRect(HWND window, Tree& tree, const std::vector<Row>& rows, int index) {
    const Row& row = rows[size_t(index)];
    int left = LabelLeft(window, tree, row.level) - kLabelPadding + 1;
    int top = Border(window) + (index - tree.top) * kRowHeight;
    PortScope port(window);
    // While the item is edited its box follows the typed text, as it does on screen.
    std::string text = tree.editing == row.id ? tree.editText : TextOf(window, row.id);
    return RECT{left, top, left + TextWidth(text) + 2 * kLabelPadding - 2, top + kRowHeight};
}

RGBColor ColorOf(int index) {
    DWORD c = GetSysColor(index);
    // Multiplying by 257 repeats the byte in both halves of the 16-bit channel, so 0xFF becomes
    // 0xFFFF and 0x80 becomes 0x8080. Red is the lowest byte of the colour value.
    return RGBColor{uint16_t((c & 0xFF) * 257), uint16_t((c >> 8 & 0xFF) * 257), uint16_t((c >> 16 & 0xFF) * 257)};
}

// Redraws the whole control at once from the current state. It does nothing while redraw is off or
// the window is hidden, so the operations can call it after a change without checking.
void Paint(HWND window) {
    Tree* tree = TreeOf(window);
    if (!tree || !tree->redraw || !IsWindowVisible(window)) return;
    RECT frame{};
    GetFrameWindowRect(window, &frame);
    PortScope port(window);
    if (!port.window()) return;
    // The port is shared with the parent's own drawing, so its clip region is saved here and put
    // back at the end. In between, long labels are cut at the control's frame.
    Handle savedClip = TbxNewRgn();
    TbxGetClip(savedClip);
    Rect bounds{int16_t(frame.top), int16_t(frame.left), int16_t(frame.bottom), int16_t(frame.right)};
    TbxClipRect(&bounds);
    const RGBColor white = ColorOf(COLOR_WINDOW), text = ColorOf(COLOR_WINDOWTEXT);
    const RGBColor highlight = ColorOf(COLOR_HIGHLIGHT), highlightText = ColorOf(COLOR_HIGHLIGHTTEXT);
    const RGBColor grey = ColorOf(COLOR_BTNSHADOW);
    TbxRGBBackColor(&white);
    TbxRGBForeColor(&text);
    TbxEraseRect(&bounds);
    if (Border(window)) TbxFrameRect(&bounds);
    FontInfo font{};
    TbxGetFontInfo(&font);
    const std::vector<Row> rows = VisibleRows(*tree);
    const int shown = RowsShown(window);
    const DWORD style = StyleOf(window);
    for (int i = tree->top; i < int(rows.size()) && i < tree->top + shown; ++i) {
        const Row& row = rows[size_t(i)];
        const Node& node = tree->nodes.at(row.id);
        const int top = int(frame.top) + Border(window) + (i - tree->top) * kRowHeight;
        const int labelLeft = int(frame.left) + LabelLeft(window, *tree, row.level);
        const int middle = top + kRowHeight / 2;
        // The middle of the indent step just left of the label. With the label at 41 and an indent
        // of 19 this is 41 - 3 - 9 = 29, inside the step from 19 to 38 that HitTest takes as the
        // button.
        const int buttonCentre = labelLeft - kLabelPadding - tree->indent / 2;
        if (style & TVS_HASLINES) {
            TbxRGBForeColor(&grey);
            // Single points two pixels apart make the dotted line from the button's centre to the
            // label.
            for (int h = buttonCentre; h < labelLeft - kLabelPadding; h += 2) {
                TbxMoveTo(int16_t(h), int16_t(middle));
                TbxLineTo(int16_t(h), int16_t(middle));
            }
        }
        // A root row has no indent step without TVS_LINESATROOT, so there is no room for a button.
        // HitTest applies the same condition.
        if ((style & TVS_HASBUTTONS) && HasChildren(node) &&
            (row.level > 0 || (style & TVS_LINESATROOT))) {
            Rect box{int16_t(middle - 4), int16_t(buttonCentre - 4), int16_t(middle + 5), int16_t(buttonCentre + 5)};
            // Clears the dots that the line drawing left inside the box.
            TbxEraseRect(&box);
            TbxRGBForeColor(&grey);
            TbxFrameRect(&box);
            TbxRGBForeColor(&text);
            TbxMoveTo(int16_t(buttonCentre - 2), int16_t(middle));
            TbxLineTo(int16_t(buttonCentre + 2), int16_t(middle));
            // The horizontal stroke alone is a minus; a collapsed item gets the vertical one too,
            // making a plus.
            if (!(node.state & TVIS_EXPANDED)) {
                TbxMoveTo(int16_t(buttonCentre), int16_t(middle - 2));
                TbxLineTo(int16_t(buttonCentre), int16_t(middle + 2));
            }
        }
        const bool editing = tree->editing == row.id;
        const std::string label = editing ? tree->editText : TextOf(window, row.id);
        Rect labelBox{int16_t(top), int16_t(labelLeft - kLabelPadding + 1), int16_t(top + kRowHeight),
                      int16_t(labelLeft + TextWidth(label) + kLabelPadding - 1)};
        const bool selected = (node.state & TVIS_SELECTED) && !editing;
        if (selected) {
            TbxRGBBackColor(&highlight);
            TbxEraseRect(&labelBox);
        }
        TbxRGBForeColor(selected ? &highlightText : &text);
        // Centres the font's height in the row and gives the baseline: with ascent 12 and descent
        // 3 it lies (16 + 12 - 3) / 2 = 12 below the top of the row.
        TbxMoveTo(int16_t(labelLeft), int16_t(top + (kRowHeight + font.ascent - font.descent) / 2));
        std::string drawn = label.substr(0, 255);
        TbxDrawText(drawn.data(), 0, int16_t(drawn.size()));
        if (editing) {
            TbxRGBForeColor(&text);
            TbxFrameRect(&labelBox);
        }
        // The next row's button box is erased with the background colour, so a highlight must not
        // carry over.
        TbxRGBBackColor(&white);
        TbxRGBForeColor(&text);
    }
    TbxSetClip(savedClip);
    TbxDisposeRgn(savedClip);
}

// --- Operations ---

void Scroll(HWND window, Tree& tree) {
    // Keeps the last rows at the bottom of the view where possible: 10 rows with 4 shown allow a
    // top of at most 6, and 3 rows with 4 shown allow only 0.
    const int count = int(VisibleRows(tree).size());
    tree.top = std::clamp(tree.top, 0, std::max(0, count - RowsShown(window)));
}

// Returns true only if the state changed. An item already in the wanted state, one without
// children, or a refusal by the parent gives false. An action that is neither TVE_EXPAND nor
// TVE_COLLAPSE toggles.
bool Expand(HWND window, intptr_t id, UINT action) {
    Tree* tree = TreeOf(window);
    if (!tree || !tree->nodes.count(id)) return false;
    Node& node = tree->nodes[id];
    bool expanded = (node.state & TVIS_EXPANDED) != 0;
    bool expand = action == TVE_EXPAND ? true : action == TVE_COLLAPSE ? false : !expanded;
    if (expand == expanded) return false;
    if (!HasChildren(node)) return false;
    if (NotifyTree(window, id, TVN_ITEMEXPANDINGA, expand ? TVE_EXPAND : TVE_COLLAPSE)) return false;
    // The parent may have added children, deleted this item or destroyed the control while
    // answering, so the earlier pointer and node reference are not used past this point.
    tree = TreeOf(window);
    if (!tree || !tree->nodes.count(id)) return false;
    if (expand)
        tree->nodes[id].state |= TVIS_EXPANDED;
    else
        tree->nodes[id].state &= ~TVIS_EXPANDED;
    // A collapse that hides the caret moves it to the collapsed item.
    if (!expand && tree->caret) {
        // Climbs from the caret to the root. The caret moves only if the collapsed item is among
        // its ancestors, and this move sends no selection notifications.
        for (intptr_t up = tree->nodes[tree->caret].parent; up; up = tree->nodes[up].parent)
            if (up == id) {
                tree->nodes[tree->caret].state &= ~TVIS_SELECTED;
                tree->caret = id;
                tree->nodes[id].state |= TVIS_SELECTED;
                break;
            }
    }
    Scroll(window, *tree);
    NotifyTree(window, id, TVN_ITEMEXPANDEDA, expand ? TVE_EXPAND : TVE_COLLAPSE);
    Paint(window);
    return true;
}

// Id 0 clears the selection. Selecting the current item succeeds without any notification, and a
// refusal by the parent leaves the selection alone. Ancestors are not expanded here; EnsureVisible
// does that.
bool Select(HWND window, intptr_t id) {
    Tree* tree = TreeOf(window);
    if (!tree || (id && !tree->nodes.count(id))) return false;
    if (tree->caret == id) return true;
    intptr_t old = tree->caret;
    if (NotifyTree(window, id, TVN_SELCHANGINGA, 0, old)) return false;
    tree = TreeOf(window);
    if (!tree) return false;
    if (old && tree->nodes.count(old)) tree->nodes[old].state &= ~TVIS_SELECTED;
    // The parent may have deleted the new item while answering, in which case nothing ends up
    // selected.
    tree->caret = id && tree->nodes.count(id) ? id : 0;
    if (tree->caret) tree->nodes[tree->caret].state |= TVIS_SELECTED;
    NotifyTree(window, tree->caret, TVN_SELCHANGEDA, 0, old);
    Paint(window);
    return true;
}

void EnsureVisible(HWND window, intptr_t id) {
    Tree* tree = TreeOf(window);
    if (!tree || !tree->nodes.count(id)) return;
    std::vector<intptr_t> parents;
    // Collected from the item upwards and then expanded in reverse, so the outermost ancestor
    // opens first.
    for (intptr_t up = tree->nodes[id].parent; up; up = tree->nodes[up].parent) parents.push_back(up);
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) Expand(window, *it, TVE_EXPAND);
    tree = TreeOf(window);
    if (!tree) return;
    const int index = RowIndexOf(VisibleRows(*tree), id);
    // Still hidden, because the parent refused to expand an ancestor or the item has gone.
    if (index < 0) return;
    const int shown = RowsShown(window);
    if (index < tree->top) tree->top = index;
    // Scrolls just far enough to make the item the last row shown: index 12 with 5 rows shown
    // gives a top of 8, so rows 8 to 12 are visible.
    if (index >= tree->top + shown) tree->top = index - shown + 1;
    Paint(window);
}

// Removes the item and everything below it, children first, with one TVN_DELETEITEMA for each. It
// neither scrolls nor paints, so the caller does that once after the whole deletion.
void DeleteNode(HWND window, intptr_t id) {
    Tree* tree = TreeOf(window);
    if (!tree || !tree->nodes.count(id)) return;
    // A copy, because each nested call takes its child out of the original list.
    std::vector<intptr_t> children = tree->nodes[id].children;
    for (intptr_t child : children) DeleteNode(window, child);
    tree = TreeOf(window);
    if (!tree || !tree->nodes.count(id)) return;
    // Sent while the node still exists, so the parent receives its lParam and can release what
    // hangs on it.
    NotifyTree(window, 0, TVN_DELETEITEMA, 0, id);
    tree = TreeOf(window);
    if (!tree || !tree->nodes.count(id)) return;
    std::vector<intptr_t>& siblings = SiblingsOf(*tree, tree->nodes[id].parent);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
    // The caret is dropped without a selection notification.
    if (tree->caret == id) tree->caret = 0;
    if (tree->editing == id) tree->editing = 0;
    tree->nodes.erase(id);
}

// Returns the new item's number, or 0 if the named parent does not exist. A null parent handle
// means the root level, as TVI_ROOT does.
intptr_t Insert(Tree& tree, const TVINSERTSTRUCTA& insert) {
    intptr_t parent = insert.hParent == TVI_ROOT || !insert.hParent ? 0 : TreeItemNumber(insert.hParent);
    if (parent && !tree.nodes.count(parent)) return 0;
    intptr_t id = tree.next++;
    Node node;
    node.parent = parent;
    const TVITEMA& item = insert.item;
    if (item.mask & TVIF_TEXT) {
        if (item.pszText == LPSTR_TEXTCALLBACKA)
            node.callbackText = true;
        else if (item.pszText)
            node.text.assign(item.pszText, strnlen(item.pszText, kTextLimit - 1));
    }
    // Selection goes through Select alone; accepting the bit here could leave two items
    // highlighted.
    if (item.mask & TVIF_STATE) node.state = item.state & item.stateMask & ~TVIS_SELECTED;
    if (item.mask & TVIF_PARAM) node.param = item.lParam;
    if (item.mask & TVIF_IMAGE) node.image = item.iImage;
    if (item.mask & TVIF_SELECTEDIMAGE) node.selectedImage = item.iSelectedImage;
    if (item.mask & TVIF_CHILDREN) node.childrenFlag = item.cChildren;
    tree.nodes[id] = node;
    std::vector<intptr_t>& siblings = SiblingsOf(tree, parent);
    if (insert.hInsertAfter == TVI_FIRST) {
        siblings.insert(siblings.begin(), id);
    } else {
        // TVI_LAST is negative and so matches no item, which puts the new item at the end; an
        // unknown sibling has the same effect. Inserting 6 after 2 in 1, 2, 5 gives 1, 2, 6, 5.
        auto after = std::find(siblings.begin(), siblings.end(), TreeItemNumber(insert.hInsertAfter));
        siblings.insert(after == siblings.end() ? siblings.end() : after + 1, id);
    }
    return id;
}

// Answers 0 when there is no such item, which the caller sees as a null handle. The root, caret
// and first-visible relations ignore the id.
intptr_t NextItem(Tree& tree, UINT relation, intptr_t id) {
    auto sibling = [&](int step) -> intptr_t {
        if (!tree.nodes.count(id)) return 0;
        const std::vector<intptr_t>& siblings = SiblingsOf(tree, tree.nodes[id].parent);
        auto at = std::find(siblings.begin(), siblings.end(), id);
        if (at == siblings.end()) return 0;
        const long index = long(at - siblings.begin()) + step;
        return index >= 0 && index < long(siblings.size()) ? siblings[size_t(index)] : 0;
    };
    // Steps through the flattened rows, so it crosses levels: from the last child of an item it
    // goes on to the row below, whatever its parent. A hidden item has no neighbours.
    auto visible = [&](int step) -> intptr_t {
        const std::vector<Row> rows = VisibleRows(tree);
        const int index = RowIndexOf(rows, id);
        if (index < 0) return 0;
        const int next = index + step;
        return next >= 0 && next < int(rows.size()) ? rows[size_t(next)].id : 0;
    };
    switch (relation) {
    case TVGN_ROOT: return tree.roots.empty() ? 0 : tree.roots.front();
    case TVGN_CARET: return tree.caret;
    case TVGN_FIRSTVISIBLE: {
        const std::vector<Row> rows = VisibleRows(tree);
        return tree.top < int(rows.size()) ? rows[size_t(tree.top)].id : 0;
    }
    case TVGN_NEXT: return sibling(1);
    case TVGN_PREVIOUS: return sibling(-1);
    case TVGN_PARENT: return tree.nodes.count(id) ? tree.nodes[id].parent : 0;
    case TVGN_CHILD:
        return tree.nodes.count(id) && !tree.nodes[id].children.empty() ? tree.nodes[id].children.front() : 0;
    case TVGN_NEXTVISIBLE: return visible(1);
    case TVGN_PREVIOUSVISIBLE: return visible(-1);
    default: break;
    }
    return 0;
}

bool GetItem(HWND window, Tree& tree, TVITEMA* item) {
    if (!item) return false;
    intptr_t id = TreeItemNumber(item->hItem);
    if (!tree.nodes.count(id)) return false;
    const Node node = tree.nodes[id];
    if (item->mask & TVIF_STATE) item->state = node.state;
    if (item->mask & TVIF_PARAM) item->lParam = node.param;
    if (item->mask & TVIF_IMAGE) item->iImage = node.image;
    if (item->mask & TVIF_SELECTEDIMAGE) item->iSelectedImage = node.selectedImage;
    // A flag set by the parent is returned as it stands; only a flag of 0 is replaced by whether
    // children are really present.
    if (item->mask & TVIF_CHILDREN) item->cChildren = node.childrenFlag ? node.childrenFlag : !node.children.empty();
    if ((item->mask & TVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        std::string text = TextOf(window, id);
        // Leaves room for the terminating zero: a buffer of 5 receives at most 4 bytes of text.
        size_t n = std::min(text.size(), size_t(item->cchTextMax - 1));
        std::memcpy(item->pszText, text.data(), n);
        item->pszText[n] = 0;
    }
    return true;
}

// Only the fields named in the mask change. A null text empties the label, and LPSTR_TEXTCALLBACKA
// hands it back to the parent.
bool SetItem(HWND window, Tree& tree, const TVITEMA* item) {
    if (!item) return false;
    intptr_t id = TreeItemNumber(item->hItem);
    if (!tree.nodes.count(id)) return false;
    Node& node = tree.nodes[id];
    if (item->mask & TVIF_TEXT) {
        node.callbackText = item->pszText == LPSTR_TEXTCALLBACKA;
        node.text = node.callbackText || !item->pszText ? std::string()
                                                        : std::string(item->pszText, strnlen(item->pszText, kTextLimit - 1));
    }
    if (item->mask & TVIF_PARAM) node.param = item->lParam;
    if (item->mask & TVIF_IMAGE) node.image = item->iImage;
    if (item->mask & TVIF_SELECTEDIMAGE) node.selectedImage = item->iSelectedImage;
    if (item->mask & TVIF_CHILDREN) node.childrenFlag = item->cChildren;
    if (item->mask & TVIF_STATE) {
        const UINT mask = item->stateMask & ~TVIS_SELECTED;
        // Bits outside the mask keep their value: state 0x22 with mask 0x20 and a new value of 0
        // becomes 0x02, so a collapsed item stays selected.
        node.state = (node.state & ~mask) | (item->state & mask);
    }
    Paint(window);
    return true;
}

// Also sets the id for points beside the label or in the indent of a row; it stays 0 only for
// TVHT_NOWHERE. Callers must therefore look at the returned flag and not just at the id.
UINT HitTest(HWND window, Tree& tree, POINT point, intptr_t* id) {
    *id = 0;
    RECT client = ClientRect(window);
    if (point.x < 0 || point.y < 0 || point.x >= client.right || point.y >= client.bottom) return TVHT_NOWHERE;
    const std::vector<Row> rows = VisibleRows(tree);
    const int index = tree.top + (int(point.y) - Border(window)) / kRowHeight;
    // Division rounds towards zero, so a point on the top border, (0 - 1) / 16 = 0, would
    // otherwise count as the first row.
    if (point.y < Border(window) || index >= int(rows.size())) return TVHT_NOWHERE;
    const Row& row = rows[size_t(index)];
    *id = row.id;
    const int labelLeft = LabelLeft(window, tree, row.level);
    RECT label = LabelRect(window, tree, rows, index);
    if (point.x >= label.left && point.x < label.right) return TVHT_ONITEMLABEL;
    if (point.x >= label.right) return TVHT_ONITEMRIGHT;
    const int buttonLeft = labelLeft - kLabelPadding - tree.indent;
    const bool button = (StyleOf(window) & TVS_HASBUTTONS) && HasChildren(tree.nodes[row.id]) &&
                        (row.level > 0 || (StyleOf(window) & TVS_LINESATROOT));
    if (button && point.x >= buttonLeft && point.x < labelLeft - kLabelPadding) return TVHT_ONITEMBUTTON;
    return TVHT_ONITEMINDENT;
}

// Does nothing when no edit runs, so callers may call it freely before starting something else.
void EndEdit(HWND window, bool cancel) {
    Tree* tree = TreeOf(window);
    if (!tree || !tree->editing) return;
    intptr_t id = tree->editing;
    std::string text = tree->editText;
    // Cleared before the parent is told, so that an EndEdit made from inside the notification
    // finds no edit and returns.
    tree->editing = 0;
    tree->editText.clear();
    char buffer[kTextLimit] = {};
    std::memcpy(buffer, text.data(), std::min(text.size(), kTextLimit - 1));
    NMTVDISPINFOA info{};
    DescribeItem(*tree, id, &info.item);
    info.item.mask |= TVIF_TEXT;
    // A null text tells the parent that the edit was cancelled; its answer is then ignored.
    info.item.pszText = cancel ? nullptr : buffer;
    info.item.cchTextMax = int(sizeof buffer);
    const bool keep = Notify(window, *tree, TVN_ENDLABELEDITA, &info.hdr) != 0 && !cancel;
    // The parent's yes keeps the text: in the item, or told to the parent
    // when the parent keeps the item's text itself.
    tree = TreeOf(window);
    if (keep && tree && tree->nodes.count(id)) {
        Node& node = tree->nodes[id];
        if (node.callbackText) {
            NMTVDISPINFOA set{};
            DescribeItem(*tree, id, &set.item);
            set.item.mask |= TVIF_TEXT;
            set.item.pszText = buffer;
            set.item.cchTextMax = int(sizeof buffer);
            Notify(window, *tree, TVN_SETDISPINFOA, &set.hdr);
        } else {
            node.text.assign(buffer, strnlen(buffer, kTextLimit - 1));
        }
    }
    Paint(window);
}

// Needs TVS_EDITLABELS and an existing item. A non-zero answer to TVN_BEGINLABELEDITA refuses the
// edit.
bool BeginEdit(HWND window, intptr_t id) {
    Tree* tree = TreeOf(window);
    if (!tree || !tree->nodes.count(id) || !(StyleOf(window) & TVS_EDITLABELS)) return false;
    // Only one label can be edited at a time, so a running edit is finished first and its text
    // offered to the parent.
    EndEdit(window, false);
    tree = TreeOf(window);
    NMTVDISPINFOA info{};
    DescribeItem(*tree, id, &info.item);
    if (Notify(window, *tree, TVN_BEGINLABELEDITA, &info.hdr)) return false;
    tree = TreeOf(window);
    if (!tree || !tree->nodes.count(id)) return false;
    tree->editing = id;
    tree->editText = TextOf(window, id);
    Paint(window);
    return true;
}

POINT PointOf(LPARAM value) {
    // Each half is read as a signed 16-bit number, so points left of or above the control survive:
    // 0x0014FFFB gives x = -5, y = 20.
    return POINT{int16_t(value & 0xFFFF), int16_t(value >> 16 & 0xFFFF)};
}

// The mouse in the control's client coordinates.
POINT MouseInClient(HWND window) {
    Point global{};
    TbxGetMouse(&global);
    POINT origin{0, 0};
    Tree* tree = TreeOf(window);
    if (tree && tree->parent) ClientToScreen(tree->parent, &origin);
    RECT frame{};
    GetFrameWindowRect(window, &frame);
    // Takes off the parent's screen origin and then the control's place in the parent: a mouse at
    // 150, an origin of 100 and a frame at 20 give 30.
    return POINT{global.h - origin.x - frame.left, global.v - origin.y - frame.top};
}

void Press(HWND window, POINT point, bool doubleClick) {
    Tree* tree = TreeOf(window);
    if (!tree) return;
    // Done before the hit test, because ending the edit can change the label's width and the
    // parent may alter the rows in reply.
    EndEdit(window, false);
    tree = TreeOf(window);
    if (!tree) return;
    intptr_t id = 0;
    const UINT where = HitTest(window, *tree, point, &id);
    if (where == TVHT_ONITEMBUTTON) {
        // Returns before the press is recorded, so quick clicks on a button keep toggling and
        // never make a double click.
        Expand(window, id, TVE_TOGGLE);
        return;
    }
    const uint32_t now = TbxTickCount();
    // The unsigned subtraction stays right when the tick counter wraps round to 0.
    if (!doubleClick && id && tree->lastPressItem == id && now - tree->lastPressTicks < TbxGetDblTime())
        doubleClick = true;
    // Forgotten after a double click, so a third quick press begins a new pair and is not taken as
    // another double click.
    tree->lastPressItem = doubleClick ? 0 : id;
    tree->lastPressTicks = now;
    if (!(where & (TVHT_ONITEMLABEL | TVHT_ONITEMICON))) return;
    Select(window, id);
    if (doubleClick) {
        NMHDR header{};
        tree = TreeOf(window);
        if (tree && !Notify(window, *tree, NM_DBLCLK, &header)) Expand(window, id, TVE_TOGGLE);
        return;
    }
    // A move of more than a few points while the button stays down begins a
    // drag of the item.
    while (TbxStillDown()) {
        // Measured against the place of the press, not the previous position, so slow movement
        // adds up to a drag as well.
        POINT now = MouseInClient(window);
        if (std::abs(now.x - point.x) > kDragDistance || std::abs(now.y - point.y) > kDragDistance) {
            NotifyTree(window, id, TVN_BEGINDRAGA, 0, 0, now);
            return;
        }
    }
}

void Key(HWND window, WPARAM key) {
    Tree* tree = TreeOf(window);
    if (!tree) return;
    const std::vector<Row> rows = VisibleRows(*tree);
    if (rows.empty()) return;
    // This is -1 when nothing is selected or the caret is hidden; Up and Down then both land on
    // the first row.
    int index = RowIndexOf(rows, tree->caret);
    intptr_t caret = tree->caret;
    switch (int(key)) {
    case VK_UP: Select(window, rows[size_t(std::max(0, index - 1))].id); break;
    case VK_DOWN: Select(window, rows[size_t(std::min(int(rows.size()) - 1, index + 1))].id); break;
    case VK_RIGHT:
        if (!caret) break;
        // An item that is not expanded is opened if possible; one without children stays as it is
        // because Expand declines. Only an open item passes the selection on to its first child.
        if (!(tree->nodes[caret].state & TVIS_EXPANDED))
            Expand(window, caret, TVE_EXPAND);
        else if (!tree->nodes[caret].children.empty())
            Select(window, tree->nodes[caret].children.front());
        break;
    case VK_LEFT:
        if (!caret) break;
        if (tree->nodes[caret].state & TVIS_EXPANDED)
            Expand(window, caret, TVE_COLLAPSE);
        else if (tree->nodes[caret].parent)
            Select(window, tree->nodes[caret].parent);
        break;
    default: return;
    }
    // Both lookups are repeated because the parent may have destroyed the control or removed the
    // selection during the notifications.
    if (TreeOf(window) && TreeOf(window)->caret) EnsureVisible(window, TreeOf(window)->caret);
}

void Character(HWND window, WPARAM character) {
    Tree* tree = TreeOf(window);
    if (!tree || !tree->editing) return;
    if (character == 13) {
        EndEdit(window, false);
    } else if (character == 27) {
        EndEdit(window, true);
    } else if (character == 8) {
        if (!tree->editText.empty()) tree->editText.pop_back();
        Paint(window);
    } else if (character >= 32 && tree->editText.size() < kTextLimit - 1) {
        tree->editText.push_back(char(character));
        Paint(window);
    }
}

LRESULT TreeViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        // Creates the record; the assignment after it also clears anything left under a handle
        // that is used again.
        Tree& tree = Trees()[window];
        tree = Tree{};
        tree.parent = GetWindowParent(window);
        return 0;
    }
    Tree* tree = TreeOf(window);
    if (!tree) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY: {
        std::vector<intptr_t> roots = tree->roots;
        // The record is erased only after this loop, since DeleteNode and its notifications still
        // look the tree up by window.
        for (intptr_t id : roots) DeleteNode(window, id);
        Trees().erase(window);
        return 0;
    }
    case WM_PAINT: Paint(window); return 0;
    case WM_SETREDRAW:
        // A parent can switch this off, insert many items without a repaint for each, and switch
        // it on again for a single one.
        tree->redraw = wParam != 0;
        if (tree->redraw) Paint(window);
        return 0;
    case WM_LBUTTONDOWN: Press(window, PointOf(lParam), false); return 0;
    case WM_LBUTTONDBLCLK: Press(window, PointOf(lParam), true); return 0;
    case WM_KEYDOWN: Key(window, wParam); return 0;
    case WM_CHAR: Character(window, wParam); return 0;
    case TVM_INSERTITEMA: {
        const auto* insert = reinterpret_cast<const TVINSERTSTRUCTA*>(lParam);
        if (!insert) return 0;
        intptr_t id = Insert(*tree, *insert);
        if (id) {
            Scroll(window, *tree);
            Paint(window);
        }
        return LRESULT(id);
    }
    case TVM_DELETEITEM: {
        HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
        if (item == TVI_ROOT || !item) {
            std::vector<intptr_t> roots = tree->roots;
            for (intptr_t id : roots) DeleteNode(window, id);
        } else {
            if (!tree->nodes.count(TreeItemNumber(item))) return FALSE;
            DeleteNode(window, TreeItemNumber(item));
        }
        // The tree may be gone after the notifications. If it remains, the top row is brought back
        // within the shorter list.
        if ((tree = TreeOf(window))) Scroll(window, *tree);
        Paint(window);
        return TRUE;
    }
    // The mask keeps the bits for collapse, expand and toggle and drops other flags in wParam.
    case TVM_EXPAND: return Expand(window, TreeItemNumber(reinterpret_cast<HTREEITEM>(lParam)), UINT(wParam) & 3);
    case TVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect) return FALSE;
        intptr_t id = 0;
        // The caller passes the item's handle in the first bytes of the rectangle that will
        // receive the answer, so it must be read before the rectangle is written.
        std::memcpy(&id, rect, sizeof id);
        const std::vector<Row> rows = VisibleRows(*tree);
        const int index = RowIndexOf(rows, id);
        // Also catches an item that is not visible: its index is -1 and top is never below 0.
        if (index < tree->top || index >= tree->top + RowsShown(window)) return FALSE;
        if (wParam) {
            *rect = LabelRect(window, *tree, rows, index);
        } else {
            RECT client = ClientRect(window);
            int top = Border(window) + (index - tree->top) * kRowHeight;
            *rect = RECT{Border(window), top, client.right - Border(window), top + kRowHeight};
        }
        return TRUE;
    }
    case TVM_GETCOUNT: return LRESULT(tree->nodes.size());
    case TVM_GETINDENT: return tree->indent;
    case TVM_SETINDENT:
        tree->indent = std::max(0, int(wParam));
        Paint(window);
        return 0;
    case TVM_GETNEXTITEM:
        return LRESULT(NextItem(*tree, UINT(wParam), TreeItemNumber(reinterpret_cast<HTREEITEM>(lParam))));
    case TVM_SELECTITEM:
        // Only the caret relation is carried out here; a null handle with it clears the selection.
        return wParam == TVGN_CARET ? Select(window, TreeItemNumber(reinterpret_cast<HTREEITEM>(lParam))) : FALSE;
    case TVM_GETITEMA: return GetItem(window, *tree, reinterpret_cast<TVITEMA*>(lParam));
    case TVM_SETITEMA: return SetItem(window, *tree, reinterpret_cast<const TVITEMA*>(lParam));
    case TVM_EDITLABELA: {
        intptr_t id = TreeItemNumber(reinterpret_cast<HTREEITEM>(lParam));
        // The control edits the label itself, with no separate edit window, so its own handle is
        // returned to mean success.
        return BeginEdit(window, id) ? LRESULT(window) : 0;
    }
    case TVM_ENDEDITLABELNOW: EndEdit(window, wParam != 0); return TRUE;
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info) return 0;
        intptr_t id = 0;
        info->flags = HitTest(window, *tree, info->pt, &id);
        info->hItem = TreeItemOf(id);
        return LRESULT(id);
    }
    case TVM_ENSUREVISIBLE: EnsureVisible(window, TreeItemNumber(reinterpret_cast<HTREEITEM>(lParam))); return TRUE;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

void InitCommonControls() {
    if (commonControls) return;
    commonControls = true;
    SetSystemClassProcedure(kTreeViewClassName, TreeViewProcedure);
}

// The instance is ignored. The record may be null when the caller only asks whether the class
// exists; otherwise the fields other than procedure and name are zeroed.
BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* windowClass) {
    WNDPROC procedure = nullptr;
    if (!className || !FindClassProcedure(className, &procedure)) return FALSE;
    if (windowClass) {
        *windowClass = WNDCLASSA{};
        windowClass->procedure = procedure;
        windowClass->className = className;
    }
    return TRUE;
}

std::string TreeViewEditText(HWND control) {
    Tree* tree = TreeOf(control);
    return tree && tree->editing ? tree->editText : std::string();
}

} // namespace win32
