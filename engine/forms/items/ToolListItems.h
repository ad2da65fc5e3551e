// The list items of the engine's tools, built on the dialog library: the
// report editor's field list, the runtime explorer's breakpoint pane, the
// debugger's code list (the lines of one method of the call chain, with a
// marker column for the current line and the breakpoints), the runtime
// explorer's dialog, and the shared picture cache.
#pragma once

#include "engine/forms/items/DialogItems.h"
#include "engine/forms/items/MenuBuilder.h"
#include "engine/forms/lists/ListObjects.h"
#include "engine/util/memory/HandleList.h"
#include "engine/util/memory/NumberArrays.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/DebuggerWindows.h"

#include <string>
#include <vector>

class PictureCache;
class ExplorerListItem;

// What a "crit" drag carries: the table (0 replaced by the list's default
// table) and the field of the dragged row, 6 bytes.
constexpr FourCharCode kDragCriterion = MakeFourCharCode("crit");
constexpr int32_t kCriterionSize = 6;

// The report editor's list of the default table's tables or fields. A double
// click on a selected row sends the command target to the owner, with the
// field in the high 16 bits of the value and the table as the sender (a
// field under a subtable field names the subtable's definition handle).
class ReportEditorListItem : public ColumnListItem {
public:
    explicit ReportEditorListItem(int32_t defaultTable = 0);

    bool Create(const uint8_t* data, const ItemStyle* style) override;
    void PrepareDrag(Point* point, DragState* state) override;
    bool GetDragData(FourCharCode kind, void** data, int32_t* length) override;
    int32_t ReceiveDrop(DialogItem* source, Point point, void* data, int32_t length, FourCharCode kind) override;
    bool DoubleClick(Point point, uint16_t modifiers) override;

    // Fills the list with the default table's tables or fields (the field
    // list's kind and flags) and redraws it.
    virtual void FillWithTableFields(int16_t kind, int16_t flags);

    int32_t defaultTable;
    int32_t commandTarget = 0;

private:
    int32_t RowTable(HierItem row);
};

// The debugger's list panes: one row per entry of the debugger state's
// breakpoint list (ExplorerListPaneA) or catch list (ExplorerListPaneB), in
// list order; a row's data is its entry's id, its picture the entry's icon
// (negated: one of the engine's), its columns the display name and the
// condition. Both answer the numbered messages of their Part through
// HandleCommand (12 clear all, 21 delete the selected entry, 22 toggle the
// selected entry's disabled flag, 23 add a command catch), mark themselves
// for rebuilding on the debugger's change message (4242) and rebuild at the
// next idle time. Backspace and Delete the list did not take send 21; the
// list's open action (a double click) toggles the row.
class DebuggerEntryPane : public TreeListItem {
public:
    DebuggerEntryPane();

    bool HandleKey(int16_t character, uint16_t modifiers) override;
    bool HandleMessage(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override;
    bool HandleCommand(int32_t command, intptr_t value, intptr_t sender) override;
    bool DoubleClick(Point point, uint16_t modifiers) override;
    bool Idle() override;

    // Rebuilds the rows and, with the flag, draws the list.
    virtual void Redraw(bool draw);
    // The id of the selected row's entry (0 without selection).
    int32_t SelectedId();
    // The row showing the entry of an id (-1 none).
    int32_t RowOfId(int32_t id);

    uint8_t rebuildPending = 0;

protected:
    virtual int32_t EntryCount() = 0;
    // The n-th entry (1-based), null outside the list.
    virtual ExplorerListItem* EntryNumber(int32_t n) = 0;
    virtual ExplorerListItem* EntryWithId(int32_t id) = 0;
    virtual void ClearAll() = 0;
    virtual void DeleteEntry(int32_t id) = 0;
    virtual void ToggleEntry(int32_t id) = 0;

    void Rebuild();
    int32_t InsertRow(ExplorerListItem& entry, int32_t after);
    // Shows the entry's icon and texts in its row again.
    void ShowRow(int32_t row, ExplorerListItem& entry);
};

// The breakpoint pane: registers with the debugger state's notify list
// while it exists (unregistering around its own toggles, so that it does
// not rebuild itself); the condition column is edited in place and shows
// the condition as it reads back. Context menu 857: 1 sends 12, 2 sends 22.
// Column titles: items 21 and 22 of the value display list.
class ExplorerListPaneA : public DebuggerEntryPane {
public:
    ExplorerListPaneA();
    ~ExplorerListPaneA() override;

    bool HandleCommand(int32_t command, intptr_t value, intptr_t sender) override;
    void TrackClick(Point* point, uint16_t modifiers, bool released) override;
    void ContextClick(Point* point) override;
    void GetColumnTitles(uint8_t* first, uint8_t* second, int16_t maximum) override;

    // Adds the row of one breakpoint (1-based in the list) at the end and
    // selects it.
    virtual void AddBreakpointLine(int32_t index);
    // Gives the edited text of the item to its breakpoint's condition and
    // shows the condition as it reads back.
    virtual bool EditBreakpointLine(int32_t item);
    // The menu the holder keeps.
    static Handle GetMenuHandleOf(MenuBuilder* holder);

protected:
    int32_t EntryCount() override;
    ExplorerListItem* EntryNumber(int32_t n) override;
    ExplorerListItem* EntryWithId(int32_t id) override;
    void ClearAll() override;
    void DeleteEntry(int32_t id) override;
    void ToggleEntry(int32_t id) override;
};
// The breakpoint pane's list callback (condition edits).
uint8_t ExplorerPaneCallback(HierarchicalList* list, int16_t message, ListNotice* notice);

// The catch pane (not registered: catch changes notify nobody). Editing the
// first column replaces the catch by one made from the typed text; the
// second sets its condition. The open action with no row selected sends 23.
// Context menu 858: 1 sends 23, 2 sends 12, 3 sends 22, and its submenu 5
// (the command names, item n command n) adds a command catch for the
// chosen command. Column titles: items 24 and 22 of the value display
// list; the menu's first entry is titled by item 16.
class ExplorerListPaneB : public DebuggerEntryPane {
public:
    ExplorerListPaneB();

    bool HandleCommand(int32_t command, intptr_t value, intptr_t sender) override;
    bool DoubleClick(Point point, uint16_t modifiers) override;
    void ContextClick(Point* point) override;
    void WillPopUpMenu() override;
    void GetColumnTitles(uint8_t* first, uint8_t* second, int16_t maximum) override;

    // Adds a command catch for the command, inserts its row and selects it.
    void AddCommandCatchRow(int16_t command);
    // Shows the catch in its row again.
    void ShowRowOf(ExplorerListItem* entry);

    // The id of the command-name submenu while the menu is up.
    int16_t commandMenuId = 0;

protected:
    int32_t EntryCount() override;
    ExplorerListItem* EntryNumber(int32_t n) override;
    ExplorerListItem* EntryWithId(int32_t id) override;
    void ClearAll() override;
    void DeleteEntry(int32_t id) override;
    void ToggleEntry(int32_t id) override;
};
// The catch pane's list callback (name and condition edits).
uint8_t CatchPaneCallback(HierarchicalList* list, int16_t message, ListNotice* notice);

// Selects one row of a pane's two-column list (the others lose their
// selection); false for another list or no such row.
bool SelectPaneRow(TreeListItem* pane, int32_t row);

// Refills a pane menu's lists submenu (its "*Lists" entry) with the command
// names, item n naming command n; its menu id (0: the menu has none). The
// caller disposes of the lists menu after the pop-up (DisposeResourceListMenu).
int16_t FillCommandNamesMenu(MenuBuilder* builder);

// The panes' context menus and their messages.
constexpr int16_t kBreakpointPaneMenu = 857;
constexpr int16_t kCatchPaneMenu = 858;
enum : int32_t {
    kPaneClearAllCommand = 12,
    kPaneDeleteCommand = 21,
    kPaneToggleCommand = 22,
    kPaneAddCatchCommand = 23,
};
// The command a new catch of the menu's first entry watches.
constexpr int16_t kDefaultCatchCommand = 41;

// The code list: item type "code": the lines of a method's call record
// (its ExecutionFrame), its running line and its breakpoints. Lines are
// 1-based; the first visible line is the count of lines above the text area
// (0 shows line 1 at the top). The marker column runs 27 points along the
// item's left edge. `chain` is the call chain of the process shown (the
// current process's when none is given); a marker click acts only on a
// method of that chain.
class DebuggerListItem : public DialogItem {
public:
    explicit DebuggerListItem(ExecutionFrame* method = nullptr);
    ~DebuggerListItem() override;

    void DrawContent() override;
    void SetBounds(const Rect* rect, bool redraw) override;
    bool Hit(Point point, uint16_t modifiers) override;
    void TrackClick(Point* point, uint16_t modifiers, bool released) override;
    void AdjustCursor(Point point, uint16_t modifiers) override;
    bool Idle() override;
    void PrepareDrag(Point* point, DragState* state) override;
    bool GetDragData(FourCharCode kind, void** data, int32_t* length) override;
    bool ScrollBarChanged(int16_t part, int32_t oldValue, int32_t* newValue, bool horizontal) override;
    bool HandleCommand(int32_t command, intptr_t value, intptr_t sender) override;

    // Draws one line (its area, text and marks) into the current port.
    virtual void DrawLine(int16_t line);
    // Shows a method of the call chain at its current line.
    virtual void ShowCallChainEntry(ExecutionFrame* shown);

    // Text area, visible lines, first visible line and scroll bars from the
    // bounds and the current line.
    void Layout();
    int16_t LineHeight() const { return int16_t(lineAscent + lineDescent + lineLeading); }
    // The rectangle of a line across the whole item (marker column included).
    Rect LineRect(int16_t line) const;
    // The line under a vertical position (limited to the visible and the
    // existing lines).
    int16_t LineAt(int16_t v) const;
    // The statement depth (indentation) of a line.
    int16_t LineDepth(int16_t line);
    // The text of a line's tokens.
    const std::string& LineText(int16_t line);
    // The selected text of the line being edited (empty when none).
    std::string GetSelectedText();
    // The method's last line, and the breakpoint of a line (0 none).
    int16_t LastLine() const;
    int32_t BreakpointAt(int16_t line);

    ExecutionFrame* method = nullptr;
    CallChain* chain = nullptr;
    // The method's text area (the bounds without the marker column).
    Rect textRect{};
    int16_t currentLine = 0;
    int16_t firstVisibleLine = 0;
    int16_t visibleLines = 10;
    int16_t lineCount = 0;
    int16_t horizontalLimit = 15000;
    int16_t horizontalOffset = 0;
    int16_t fontNumber = 0;
    int16_t fontSize = 0;
    int16_t lineAscent = 0;
    int16_t lineDescent = 0;
    int16_t lineLeading = 0;
    Handle editRecord = 0;
    int16_t editLine = -1;
    Handle preparedRecord = 0;
    int16_t preparedLine = -1;
    uint8_t lineEditingAllowed = 1;
    uint8_t editPending = 0;

private:
    // Builds the depth of every line and forgets the texts laid out.
    void ResetLines();
    Handle LineCode(int16_t line) const;
    void DrawMarks(int16_t line, const Rect& lineRect);
    void EndEditing();
    void UpdateScrollBars();
    // The rectangle of the token's text under the point (empty when none).
    Rect TokenRectAt(Point point, int16_t line);
    // Highlights the token under the press while the button stays down; a
    // press held 30 ticks becomes a drag.
    void TrackToken(Point press, int16_t line);

    std::vector<int16_t> depths_;
    std::vector<std::string> texts_;
    std::vector<uint8_t> laidOut_;
    // The breakpoint each line made (0 none).
    std::vector<int32_t> lineBreakpoints_;
};

// The token kinds that open and close the language's blocks change the
// depth of the lines after them by this much.
int16_t StatementDepthChange(uint8_t firstTokenKind);

// The runtime explorer's dialog: an ItemDialog that knows its owner.
class ExplorerDialog : public ItemDialog {
public:
    explicit ExplorerDialog(void* explorer) : owner(explorer) {}
    void* owner;
};

// The messages the explorer's dialog window gets from the window that holds
// it, and the callback's two answers: the window asks whether the dialog
// wants its events (kWindowWantsEvents), and a click, key or move the
// dialog was given is reported as taken.
enum : int16_t {
    kWindowMessageIdle = 0,
    kWindowMessageMouseDown = 1,
    kWindowMessageMouseUp = 2,
    kWindowMessageKeyDown = 3,
    kWindowMessageAutoKey = 5,
    kWindowMessageUpdate = 6,
    kWindowMessageOpened = 16,
    kWindowMessageMouseMoved = 18,
    kWindowMessageAskEvents = 20,
    kWindowMessageActivate = 21,
    kWindowMessageDeactivate = 22
};
constexpr int32_t kWindowWantsEvents = 101;
constexpr int32_t kWindowEventTaken = 301;
// The window event callback of the explorer's dialog window: hands the
// message to the dialog attached to the window (none: only the answers).
// The event gives the point, the character and the modifiers of clicks and
// keys; a mouse move takes the mouse where it is now.
int32_t DialogWindowEventCallback(ItemDialog* dialog, int16_t message, const ToolboxEvent* event);

// The explorer's list of (table, field) entries: one 32-bit element each,
// the table in the high half (0: the list's own table) and the field in the
// low half.
class RelationFieldList : public LongHandleArray {
public:
    explicit RelationFieldList(int16_t ownTable) : LongHandleArray(4, 0), table(ownTable) {}
    int32_t Add(int16_t entryTable, int16_t field) { return AddShortPair(this, entryTable, field); }
    using LongHandleArray::Add;
    int16_t table;
};
// The relation path from one table to another: the relations followed, a
// (table, field) pair of 16-bit values for each, from the start table on.
// False, with the path empty, when no chain of relations leads there.
bool FindRelationPath(int16_t from, int16_t to, ShortHandleArray* path);
// For each entry of the list, last to first, whose table exists, is not the
// start table and has the entry's field: the relation path from the start
// table to it, added to the result (a handle of the path's 16-bit values,
// owned by the list) unless an equal path is there already.
void CollectRelationPaths(RelationFieldList* holder, int16_t startTable, HandleList* result);

// The picture cache of the engine, made on first use and handed to the
// picture references; null while it cannot be made. InitPictureCache is the
// same call at engine start.
PictureCache* GetPictureCache();
void InitPictureCache();
