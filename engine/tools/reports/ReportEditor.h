// The report editor's inner parts, shared by its window, its panes and
// their tests (others include Reports.h): the state of one editor run, the
// editor window (an item dialog on 'DLOG'/'DITL' 655) and the sort list
// pane (item 8).
//
// The window's items: 1 to 5 the function buttons (count, minimum,
// maximum, sum, average), 6 the table's fields, 7 the report area, 8 the
// sort list, 9 to 11 the check boxes (automatic width, repeat values,
// sort), 12 to 14 and 18 to 20 labels, 15 to 17 the splitters.
#pragma once

#include "engine/forms/items/DialogItems.h"
#include "engine/tools/reports/ReportPanes.h"
#include "engine/tools/reports/ReportTools.h"
#include "engine/tools/reports/Reports.h"

#include <vector>

class SortListPane;
class ReportEditorWindow;

// Item numbers of the window.
enum : int32_t {
    kEditorCountButton = 1,
    kEditorMinimumButton = 2,
    kEditorMaximumButton = 3,
    kEditorSumButton = 4,
    kEditorAverageButton = 5,
    kEditorFieldList = 6,
    kEditorArea = 7,
    kEditorSortList = 8,
    kEditorAutoWidthBox = 9,
    kEditorRepeatBox = 10,
    kEditorSortBox = 11,
    kEditorBoxGroupTitle = 12,
    kEditorButtonGroup = 13,
    kEditorButtonGroupFrame = 14,
    kEditorHorizontalSplitter = 15,
    kEditorRightSplitter = 16,
    kEditorMiddleSplitter = 17,
    kEditorFieldTitle = 18,
    kEditorSortTitle = 19,
    kEditorBoxGroup = 20,
};

// The commands and events between the window, its panes and the area.
enum : int32_t {
    kAreaAutoWidth = 4,
    kAreaRepeatValues = 5,
    kAreaSum = 11,
    kAreaCount = 15,
    kAreaSortToggle = 23,
    kAreaRemoveSortEntry = 24,
    kPaneAppendEntry = 25,
    kAreaReverseSortEntry = 26,
    kPaneReplaceEntry = 27,
    kAreaMoveSortEntry = 28,
    kAreaAddField = 29,
    kAreaAddSortField = 30,
    kEditorClose = 31,
};

// The menus of an editor run.
enum : int16_t {
    kDestinationMenu = 5,
    kReportMenuBar = 10,
    kReportPluginMenuBar = 19,
    kReportFontMenu = 281,
    kReportStyleMenu = 282,
    kReportFileMenu = 331,
    kReportEditMenu = 332,
    kReportPluginFileMenu = 333,
    kDestinationMenuResource = 856,
};

constexpr int16_t kReportEditorDialog = 655;
constexpr int16_t kReportLineLabels = 137;
constexpr int32_t kMostEditorFonts = 511;

// One editor run.
struct ReportEditorState {
    ReportDocument record{};            // the working copy every command edits
    int16_t headerHeight = 0;           // the grid's header band
    int16_t labelWidth = 0;             // the line-label band
    Rect pane{}, ruler{}, grid{};       // the area's rectangles
    Handle cellEdit = 0;                // the text being edited in a cell
    GrafPtr savedPort = nullptr;
    WindowPtr savedWindow = nullptr;
    Handle savedMenuBar = 0;
    WindowPtr window = nullptr;
    ReportEditorWindow* dialog = nullptr;
    std::vector<int16_t> fonts;         // the font menu's fonts, item order
    uint8_t discard = 0;                // the run ended with "Cancel"
    int16_t table = 0;
    Handle definition = 0;
    Handle* callerHandle = nullptr;     // the plug-in's document, or none
    FSSpec location{};                  // the document's file; empty name: none
};

// The editor of the run in progress (none outside a run).
ReportEditorState* CurrentReportEditor();

// The sort list: one line per sort level of the working record, outermost
// first. It keeps its own criteria (a SortEntryList on its list) in step
// with SortEntries through numbered events to and from the area.
class SortListPane : public ColumnListItem {
public:
    explicit SortListPane(ReportEditorState* state);
    ~SortListPane() override;

    bool Create(const uint8_t* data, const ItemStyle* style) override;
    void TrackClick(Point* point, uint16_t modifiers, bool released) override;
    bool HandleKey(int16_t character, uint16_t modifiers) override;
    bool HandleCommand(int32_t command, intptr_t value, intptr_t sender) override;
    void PrepareDrag(Point* point, DragState* state) override;
    bool GetDragData(FourCharCode kind, void** data, int32_t* length) override;
    FourCharCode AcceptDrag(Point point, DialogItem* source, Handle region, DragState* state) override;
    void LeaveDropRegion(Handle region) override;
    int32_t ReceiveDrop(DialogItem* source, Point point, void* data, int32_t length, FourCharCode kind) override;

    // The lines made again from SortEntries (ascending when positive).
    void FillFromRecord(const ReportDocument* record);
    void ClearLines();
    // The entry a sort level stands for: the column's field or a copy of
    // its formula (the caller frees that copy unless the list takes it).
    static SortEntry EntryOfColumn(const ReportDocument* record, int16_t column);

    SortEntryList* entries = nullptr;

private:
    // Sends an event to the report area (item 7).
    void Notify(int32_t command, intptr_t value, intptr_t sender = 0);
    // Frames the line under a drag (the same call again takes it away).
    void FrameRow(int16_t row);
    ReportEditorState* state_;
    int16_t feedbackRow_ = 0;
};

// The editor window.
class ReportEditorWindow : public ItemDialog {
public:
    explicit ReportEditorWindow(ReportEditorState* state) : state_(state) {}

    bool HandleCommand(int32_t command, intptr_t value, intptr_t sender) override;
    bool DoMenuChoice(int16_t menu, int16_t item, uint16_t modifiers) override;
    void GoAway() override;
    void PrepareMenus() override;
    void MouseUp(const ToolboxEvent* event) override;
    void KeyDown(const ToolboxEvent* event) override;
    void LayoutChanged() override;
    int16_t GetDitlId() override { return kReportEditorDialog; }
    void GetWindowSize(Rect* rect, int16_t* width, int16_t* height) override;
    DialogItem* NewUserItem(const Rect* bounds, bool enabled, const ItemStyle* style, int32_t* number) override;
    void ItemsCreated(const Rect* portRect) override;

    ReportEditorState* State() { return state_; }
    SortListPane* SortPane() { return static_cast<SortListPane*>(GetItem(kEditorSortList)); }
    ReportAreaPane* Area() { return static_cast<ReportAreaPane*>(GetItem(kEditorArea)); }
    // The buttons and boxes as the area's selection has them.
    void UpdateControls();

    // The commands of the file menus (the item numbers of menu 331). A
    // record taken in (none: a new one) replaces the working record, its
    // columns copied.
    void TakeRecord(const ReportDocument* record);
    void NewDocument();
    void OpenDocument(bool remember);
    bool SaveDocument(bool saveAs);
    void RunFromEditor(bool preview);
    void PageSetup();

private:
    ReportEditorState* state_;
};
