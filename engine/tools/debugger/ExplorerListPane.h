// The explorer's outline pane: a tree list item whose lines are explorer
// nodes (the watch list, the explorer's pages, the process list), and the
// operations the node builders use to fill it. Each line keeps the node's
// line reference as its data; the list asks the pane for a line's texts and
// tells it of expansions, collapses, edits and deletions, and the pane hands
// each to the line's node inside the context of the pane's process.
#pragma once

#include "engine/forms/items/DialogItems.h"
#include "engine/forms/items/ItemKinds.h"
#include "engine/tools/debugger/Explorer.h"

#include <vector>

// Display flags of the pane (beside kShowNumbers, kShowTypes and
// kTextFormHex, which it passes to the nodes).
enum : uint8_t {
    kPaneQuotedTexts = 0x01,
    kPaneWatchList = 0x08,
    kPaneNameOrder = 0x10,
    kPaneProcessList = 0x80,
};

class ExplorerListPane : public TreeListItem {
public:
    // A pane with the display flags (0x01 by default; 0x09 makes a watch
    // list); the current process is its process.
    explicit ExplorerListPane(uint8_t flags = kPaneQuotedTexts);
    ~ExplorerListPane() override;

    // The node of a line: the node itself for a line that keeps one, else a
    // new node for its small reference (the caller's, to delete); *made
    // tells which. None for a line without a node.
    ExplorerNode* NodeOfLine(int32_t line, bool* made);
    // Walks the lines and lets each node bring itself up to date (force:
    // branches that compare their snapshot rebuild all the same).
    void RefreshLines(bool force);

    // The pane's messages (the numbers its windows' buttons, keys and menus
    // send): 12 (watch list) delete every row, 13 the standard branches, 14
    // (watch list) a new expression row, 15 and 16 collapse and expand
    // every row, 17, 18, 19 and 25 toggle the display flags 0x04, 0x02,
    // 0x01 and 0x20, 20 toggles 0x10 and collapses, -2 cut, -3 copy, -4
    // paste, -6 delete the selected row. Others go to the tree list.
    bool HandleCommand(int32_t command, intptr_t value, intptr_t sender) override;
    // Refreshes the rows when more ticks than the interval passed since the
    // last refresh; collapses them when the pane's process has ended. The
    // process list first adds a row for each process started since.
    bool Idle() override;
    // interval := ticks; the next idle time refreshes at once.
    void SetRefreshInterval(int32_t ticks);
    // Menu 854 for a watch list, 853 for other panes (see the messages in
    // ExplorerPaneMessages.cpp); with Shift held, collapsing all from it
    // switches the engine's timing of network calls on first.
    void ContextClick(Point* point) override;
    void WillPopUpMenu() override;

    // Rows are dragged out as 'dWtc' (the node, in this process only: the
    // data holds a pointer to a node kept for the drag) and as 'text' (the
    // row's name); only a watch list takes drops, of either kind.
    void PrepareDrag(Point* point, DragState* state) override;
    FourCharCode AcceptDrag(Point point, DialogItem* source, Handle region, DragState* state) override;
    bool GetDragData(FourCharCode kind, void** data, int32_t* length) override;
    int32_t ReceiveDrop(DialogItem* source, Point point, void* data, int32_t length, FourCharCode kind) override;
    void DisposeDragData(FourCharCode kind, void* data) override;

    // The id of the command-name submenu while the menu is up.
    int16_t commandMenuId = 0;

    // The top-level nodes the pane shows (each retained once).
    std::vector<ExplorerNode*> rootNodes;
    // The call record whose locals and parameters the pane shows, or none.
    ExecutionFrame* context = nullptr;
    uint8_t displayFlags;
    // Ticks between refreshes (0 none) and the tick count of the last one.
    int32_t refreshInterval = 0;
    uint32_t lastRefresh = 0;
    // The process in whose context the nodes are evaluated.
    int16_t processNumber;
    // The process list's processes shown and its last line.
    int16_t processesShown = 0;
    int32_t lastProcessLine = -1;

private:
    void RefreshChildren(int32_t parent, bool force);
};

// The pane's list callback: texts, expansions, collapses, edits, deletions.
uint8_t ExplorerListPaneCallback(HierarchicalList* list, int16_t message, ListNotice* notice);

// For its life, the pane's process's context is the current one (see
// ProcessContextScope); while that process has ended the nodes read
// nothing and store nothing.
class ExplorerPaneScope {
public:
    explicit ExplorerPaneScope(ExplorerListPane* pane);
    ~ExplorerPaneScope();
    ExplorerPaneScope(const ExplorerPaneScope&) = delete;
    ExplorerPaneScope& operator=(const ExplorerPaneScope&) = delete;

private:
    void* scope_ = nullptr;
    uint8_t savedUnavailable_ = 0;
};

// Inserts the node's line under parent after the sibling after (-1: first):
// its data is the node's line reference and its record the node's FillLine.
// The new line, or -1 (the reference is then released).
int32_t InsertExplorerLine(ExplorerListPane* pane, int32_t parent, int32_t after, ExplorerNode* node);
// Collapses every line, then makes process `number` (0: the current one)
// the pane's, without a call context.
void SetExplorerProcess(ExplorerListPane* pane, int16_t number);
// One line per variable of a table (a handle of record handles) in its
// order: mode 1 process variables, 2 interprocess variables (on their
// records), 0 local variables by name. The last line inserted (or -1).
int32_t InsertVariableLines(ExplorerListPane* pane, int32_t parent, Handle table, int16_t count, int16_t mode);
// The parameter lines 0 to the context's parameter count.
void InsertParameterLines(ExplorerListPane* pane, int32_t parent);
// The fields, variables and elements named by the context's current
// statement and the one before it, the last named first, each once.
void InsertStatementObjectLines(ExplorerListPane* pane, int32_t parent);
// One table line per table (in name order with the pane's option).
void InsertTableLines(ExplorerListPane* pane, int32_t parent);
// Adds a node as a row (the node stays the caller's): a row whose node
// equals it is selected instead; else a row is inserted after the last one
// and selected. The row, or -1.
int32_t AddExplorerNodeRow(ExplorerListPane* pane, ExplorerNode* node);
// Tokenizes the text for the context's table and adds the node made of the
// tokens as a row; -1 (and no row) when it does not tokenize. With askFirst
// the formula editor shows the text (none: an empty formula) first, and
// only what the person accepts there is added.
int32_t AddExplorerExpression(ExplorerListPane* pane, const uint8_t* text, int32_t length, bool askFirst = false);
// The watch-list storage: records of a flag byte 1, the stored node and a
// 32-bit row state (0x02 expanded), then a flag byte 0; the top-level rows,
// or with allRows every row in outline order. Write and read without the
// stream header; Store and Load with it.
int32_t WriteExplorerRows(ExplorerListPane* pane, ByteStream* stream, bool allRows);
// Rows read before a damaged record stay; the rest of the stream adds none.
// Rows stored expanded are expanded again. The first error, 0 for none.
int32_t ReadExplorerRows(ExplorerListPane* pane, ByteStream* stream);
// A new handle holding the header and the rows (0 when memory failed).
Handle StoreExplorerRows(ExplorerListPane* pane, bool allRows);
int32_t LoadExplorerRows(ExplorerListPane* pane, Handle stored);
// The process list's actions on the process of its selected row: 27
// pause, 28 resume, 29 trace (nothing in this system), 30 hide, 31 show,
// 32 bring to front, 33 abort.
enum : int32_t { kFirstProcessAction = 27, kLastProcessAction = 33 };
// Whether the process list allows the action on the process: never for no
// process, the process that runs the pane or an ended one; pause not for process 1,
// the start-up (user-interface) process, the process that captures all
// events, process 2 or the web server's process; hide not for process 1 or
// the start-up process; abort not for processes 1 and 2, the start-up
// process or the web server's; resume, trace and show not for the start-up
// process; bring to front always.
bool ExplorerProcessActionAllowed(ExplorerListPane* pane, int16_t process, int32_t action);
// The process of the process list's selected row (-1 without selection).
int16_t ExplorerSelectedProcess(ExplorerListPane* pane);
// A dragged node.
constexpr FourCharCode kDragWatchNode = MakeFourCharCode("dWtc");
// The pane menus.
constexpr int16_t kOtherPaneMenu = 853, kWatchPaneMenu = 854;
// The clipboard type of stored watch rows.
constexpr FourCharCode kWatchScrapType = MakeFourCharCode("QZwt");
// The pane messages.
enum : int32_t {
    kPaneDeleteAllRows = 12,
    kPaneStandardBranches = 13,
    kPaneNewExpression = 14,
    kPaneCollapseAll = 15,
    kPaneExpandAll = 16,
    kPaneToggleTypes = 17,
    kPaneToggleNumbers = 18,
    kPaneToggleQuoted = 19,
    kPaneToggleNameOrder = 20,
    kPaneToggleHex = 25,
    kPaneCut = -2,
    kPaneCopy = -3,
    kPanePaste = -4,
    kPaneDeleteSelected = -6,
};

// The local variable table and count of the pane's context in the current
// process's call chain; false (0 and 0) when none.
bool GetContextLocals(ExplorerListPane* pane, Handle* table, int16_t* count);
