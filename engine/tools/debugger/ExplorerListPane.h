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
// The local variable table and count of the pane's context in the current
// process's call chain; false (0 and 0) when none.
bool GetContextLocals(ExplorerListPane* pane, Handle* table, int16_t* count);
