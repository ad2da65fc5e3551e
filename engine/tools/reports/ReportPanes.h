// The report editor's headers-and-footers dialog and its report area: the
// parts of the editor that edit the working ReportDocument in place. The
// editor window calls them; nothing here owns the record.
#pragma once

#include "engine/forms/items/DialogItems.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/MacTypes.h"

struct DialogContext;

// --- Headers and footers ---

// Runs the "Headers & Footers" dialog modally on the record: the three
// texts, band height, font, size and style of the headers or the footers,
// the unit and the cell frames. Cancelled, the record is put back exactly
// as it was; true when the user accepted.
bool RunHeadersFootersDialog(ReportDocument* record);
// The dialog that runs now (responders of tests); null when none.
DialogContext* HeadersFootersContext();

// A band height in points shown in the record's unit (0 points, 1
// centimetres, 2 inches) at the vertical resolution, and back (rounded).
double BandHeightInUnit(int16_t points, uint8_t unit, double resolution);
int16_t BandHeightFromUnit(double value, uint8_t unit, double resolution);
// The page picture of the dialog: the page of the record's print record
// with the six texts where they print (codes left as they are) and grey
// lines at the bands and margins. The caller owns the picture.
Handle DrawHeadersFootersPreview(const ReportDocument* record);

// --- The report area ---

// What the area's selection makes of the editor's menus and buttons: the
// edit menu's items (index = item number), the font, style, justification
// and size check marks (0 none), and the buttons.
struct ReportAreaMenuState {
    bool editItems[18] = {};
    int16_t hideShowText = 35;  // item of list 852 for item 16
    int16_t columnItemText = 47; // item of list 852 for item 8
    int16_t fontNumber = -1;     // -1: no check mark
    int16_t styleItem[7] = {};   // style menu items checked (1 to 6)
    int16_t justificationItem = 0;
    int16_t sizeItem = 0;
    bool functionsEnabled = false;
    uint8_t functionsShown = 0; // the bits shown on
    bool columnBoxesEnabled = false;
    bool sortEnabled = false;
    bool autoWidthOn = false, repeatOn = false, sortOn = false;
};

// The editor's grid of the working record: one column per report column,
// the title line (1), the detail line (2) and the break lines (3 to
// BreakRowCount + 2, the last the grand total). A selection with both a
// column and a line is a cell, with only one of them a whole column or
// line. Every change goes into the record at once; the sort list is told
// through sortListChanged.
class ReportAreaPane : public DialogItem {
public:
    ReportAreaPane();
    ~ReportAreaPane() override;

    void LoadIntoArea(ReportDocument* record);
    ReportDocument* Record() const { return record_; }
    void SetSelection(int16_t column, int16_t line);
    int16_t SelectedColumn() const { return column_; }
    int16_t SelectedLine() const { return line_; }

    // Font, size, style and justification of the selection, -1 when mixed.
    int16_t SelectionFont() { return SelectionValue(0); }
    int16_t SelectionSize() { return SelectionValue(1); }
    int16_t SelectionStyle() { return SelectionValue(2); }
    int16_t SelectionJustification() { return SelectionValue(3); }
    void SetCellFont(int16_t font);
    void SetCellSize(int16_t size);
    void SetCellStyle(int16_t styleItem, bool on); // items 1 (plain) to 6
    void SetCellJustification(int16_t item);       // items 8 to 11

    void InsertColumn();
    void DeleteColumn();
    // Adds or sets a column for a field of the definition (a table's or a
    // subtable's); position 0 appends. False when nothing was added.
    bool AddFieldColumn(Handle definition, int16_t field, int16_t position, bool force);
    void EditColumnContents(int16_t column);
    // The formula editor's part, for a given outcome: the code (0 emptied)
    // the editor left and whether it was confirmed; the pane takes the code.
    void ApplyEditedContents(int16_t column, Handle formula, bool confirmed);
    void InsertBreakLine(bool atTop);
    void DeleteBreakLine();
    void ToggleHidden();
    void ClearSelection();
    void SetColumnFormat(const uint8_t* text);
    void SetFunction(int16_t bit, bool on); // bit 0 sum ... 4 count
    void ToggleSortColumn(int16_t column, bool add, bool notify);
    void ReverseSortEntry(int16_t position);
    void MoveSortEntry(int16_t from, int16_t to);
    bool BeginCellEditing();
    void EndCellEditing();
    bool Editing() const { return edit_ != 0; }
    Handle EditRecord() const { return edit_; }
    // The pane's command entry (the editor's menus, buttons and lists).
    void DoCommand(int32_t command, int32_t value, Handle tableDefinition = 0);
    ReportAreaMenuState MenuState();

    // The grid's geometry, in the item's coordinates: the ruler on top, the
    // header band under it, the label band at the left.
    Rect CellRect(int16_t column, int16_t line);
    // The column whose right border is within 2 pixels of the point and can
    // be dragged (not automatic width), 0 for the label band's border, -1
    // for none.
    int16_t DraggableBorderAt(Point point);
    // Follows the mouse while the button is down: the column's width (the
    // label band's for 0), at least 10.
    void TrackBorder(int16_t column);
    // The band a drag over the point would drop on: the column under it, or
    // past the last column the rest of the grid; empty elsewhere.
    Rect DropBand(Point point);
    // The scroll bars' ranges and values from the record and the positions.
    void UpdateScrollBars();
    // Column and line under a point: 0 for the header band (line) or the
    // label band (column), -1 outside.
    void HitCell(Point point, int16_t* column, int16_t* line);
    void ComputeGeometry();

    void DrawContent() override;
    bool Hit(Point point, uint16_t modifiers) override;
    bool DoubleClick(Point point, uint16_t modifiers) override;
    bool HandleKey(int16_t character, uint16_t modifiers) override;
    // By one column or line, or by what the area shows (a page).
    bool ScrollBarChanged(int16_t part, int32_t oldValue, int32_t* newValue, bool horizontal) override;
    // The pop-up menu of the column (655), line (656) or cell (657) under
    // the point, which becomes the selection.
    void ContextClick(Point* point) override;
    FourCharCode AcceptDrag(Point point, DialogItem* source, Handle region, DragState* state) override;
    int32_t ReceiveDrop(DialogItem* source, Point point, void* data, int32_t length, FourCharCode kind) override;
    void LeaveDropRegion(Handle region) override;

    void (*sortListChanged)(void* data) = nullptr;
    void* sortListData = nullptr;
    int16_t firstColumn = 0, firstLine = 0; // scroll positions
    int16_t labelWidth = 90;                // the label band

private:
    ReportColumn* Column(int16_t column); // 1-based
    ReportBreakRow* Row(int16_t column, int16_t line);
    int16_t LineCount() const;
    int16_t SelectionValue(int which);
    int16_t FieldTypeOfColumn(const ReportColumn& c);
    void NotifySort();
    void TextOfCell(int16_t column, int16_t line, uint8_t* text);
    // The header band's text: the field reference or the formula.
    void HeaderText(int16_t column, uint8_t* text);
    void UseCellFont(int16_t column, int16_t line);
    void DrawRuler();
    // Scrolls to the first column or line, kept within the record.
    void ScrollTo(bool horizontal, int32_t first);
    // How many columns (lines) from the first shown fit in the area.
    int16_t VisibleCount(bool horizontal);
    void FrameDropFeedback();

    ReportDocument* record_ = nullptr;
    int16_t column_ = 0, line_ = 0;
    Handle edit_ = 0;
    int16_t editColumn_ = 0, editLine_ = 0;
    Rect dropFeedback_{}; // framed while a drag is over it
    uint32_t lastHeaderClick_ = 0;
    int16_t lastHeaderColumn_ = 0;
};
