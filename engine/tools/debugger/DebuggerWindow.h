// The debugger window of a language process: the code list of one method of
// the call chain (with its breakpoint markers and the running line), the
// call chain with each running method's parameters, a watch list and a
// second explorer outline, the method's name, the chain's title and seven
// buttons whose commands end (or not) the debugger's modal loop.
//
// A process keeps one window: it is parked (hidden) when a method call ends
// outside the debugger and taken up at the next entry. The window's place,
// its divider percentages and the two outlines' display flags are kept per
// user in the structure resource 'dbpr', the watch list's rows in 'dbws'
// (id = minus the user number, -1 without a user).
//
// 'dbpr' is a stream with its header (swap flag, flag byte, version word)
// holding int16 1, the rectangle (top, left, bottom, right, screen
// coordinates), three int16 percentages and two int32 display-flag words.
#pragma once

#include "engine/forms/items/DialogItems.h"
#include "engine/tools/debugger/DebuggerWindows.h"

class CallChain;
class ExplorerListPane;
class ExplorerNode;
struct ProcessRecord;

constexpr FourCharCode kDebuggerPrefsResource = MakeFourCharCode("dbpr");
constexpr FourCharCode kDebuggerWatchResource = MakeFourCharCode("dbws");

// The window's commands (buttons, keys, menus, panes).
enum : int32_t {
    kDebugAbort = 1,
    kDebugTrace = 2,
    kDebugNoTrace = 3,
    kDebugStepOut = 4,
    kDebugStep = 5,
    kDebugRun = 8,
    kDebugShowRecord = 9,
    kDebugWatchNode = 10,
    kDebugWatchText = 11,
    kDebugRefreshPanes = 24,
    kDebugWatchSelection = 26,
    kDebugCloseSaving = 34,
};
// The abort's last error.
constexpr int16_t kDebuggerAbortError = -1000;
// The return mark a statement gets from command 4.
constexpr int16_t kReturnMark = -3;

// The call chain of the window's process: an entry row per method (newest
// first, data: depth << 16) with, under an entry whose record has
// parameters, a row per parameter 0 to n (data: depth << 16 | n + 1). The
// rows are rebuilt whenever the chain's sequence number moved.
class CallChainPane : public TreeListItem {
public:
    CallChainPane();

    bool Idle() override;
    bool DoubleClick(Point point, uint16_t modifiers) override;
    void GetColumnTitles(uint8_t* first, uint8_t* second, int16_t maximum) override;
    void PrepareDrag(Point* point, DragState* state) override;
    bool GetDragData(FourCharCode kind, void** data, int32_t* length) override;
    void DisposeDragData(FourCharCode kind, void* data) override;

    // Rebuilds the rows when the chain's sequence differs from the one
    // noted (always with force).
    void Rebuild(bool force);
    // The call record of an entry depth (0 the oldest); none.
    ExecutionFrame* RecordOfDepth(int32_t depth);
    // A parameter row's editing, text and stored value (see the callback).
    bool RowIsEditable(intptr_t data);
    void RowValueText(intptr_t data, uint8_t* out, int16_t maximum);
    bool StoreRowText(intptr_t data, const uint8_t* text, int16_t length);

    CallChain* chain = nullptr;
    int32_t builtSequence = -1;
    intptr_t draggedRow = 0;
};
uint8_t CallChainPaneCallback(HierarchicalList* list, int16_t message, ListNotice* notice);

// A button of the window: the engine's own picture (not a library one).
class DebuggerButton : public ToolBarButtonItem {
public:
    ~DebuggerButton() override;
    void UsePicture(int16_t id);
};

class DebuggerWindow : public ItemDialog {
public:
    explicit DebuggerWindow(ProcessRecord* process);
    ~DebuggerWindow() override;

    bool HandleMessage(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override;
    bool HandleCommand(int32_t command, intptr_t value, intptr_t sender) override;
    void KeyDown(const ToolboxEvent* event) override;
    bool HandleKey(int32_t message, uint16_t modifiers) override;
    bool DoMenuChoice(int16_t menu, int16_t item, uint16_t modifiers) override;
    void GoAway() override;
    void LayoutChanged() override;
    int32_t AddItems(const Rect* portRect) override;

    // Makes the panes, buttons and texts in their order.
    void BuildPanes(const Rect* portRect);
    // Shows a call record of the process's chain: its method's lines, the line it stands on and its variables.
    void ShowCallRecord(ExecutionFrame* record);
    // The window's command table; whether it ended the modal loop.
    bool HandleDebuggerCommand(int32_t code, intptr_t value);
    // Writes 'dbpr' and 'dbws' into the process's handles, and with save
    // into the structure.
    void SaveDebuggerPreferences(bool save);
    // Both outlines refresh now.
    void RefreshPanes(bool changed);

    ProcessRecord* process;
    ExecutionFrame* shownRecord = nullptr;
    int32_t shownSequence = -1;
    int16_t shownCodeId = 0;
    RectFrameItem* frame = nullptr;
    SeparatorItem* dividers[3] = {};
    DebuggerListItem* codeList = nullptr;
    CallChainPane* chainPane = nullptr;
    ExplorerListPane* watchList = nullptr;
    ExplorerListPane* secondPane = nullptr;
    DebuggerButton* buttons[7] = {};
    StaticTextItem* methodName = nullptr;
    StaticTextItem* chainTitle = nullptr;
    int16_t percentages[3] = {50, 50, 50};
    // The command that ended the loop (0 while it runs).
    int32_t endingCommand = 0;

private:
    Point laidOutSize_{};
    void PlacePanes();
    // The dividers' places as percentages of the space each divides.
    void DividerPercentages(int16_t out[3]);
};

// The window object of a debugger window (none for another window).
DebuggerWindow* DebuggerWindowOf(void* window);
// Makes the window for the record (OpenDebuggerWindow): none when it
// cannot be made.
DebuggerWindow* OpenDebuggerWindow(ExecutionFrame* record);
// The preferences' resource id for the current user.
int16_t DebuggerPreferencesId();
// Reads a 'dbpr' stream; false (and the defaults left) when it is missing
// or too short for its fields. The flags are set only when both were read.
bool ReadDebuggerPreferences(Handle stored, Rect* rect, int16_t percentages[3], int32_t flags[2], bool* flagsRead);
Handle WriteDebuggerPreferences(const Rect& rect, const int16_t percentages[3], const int32_t flags[2]);
