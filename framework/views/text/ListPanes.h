// ListPane: a scrolling list of rows shown in side-by-side columns. Each
// column shows one data array (not owned): row r of the pane is element r
// of every column's array, and the arrays' current indexes move together,
// so the current row is the selection. The pane tells its supervisor of a
// changed selection and of a double click (or Return, Enter) by the message
// ids it was given, with the current column's array as the argument.
//
// CheckListPane puts a check-box column (a boolean array) in front of a
// text column; Space or a click on a box toggles it.
//
// Row r takes the image's pixels h·(r-1) to h·r (h the row height, at least
// 1); a column takes the pixels from the sum of the widths before it. While
// the image width follows the pane's (the default; an owner that shows a
// horizontal scroll bar turns it off with SetWidthFollowsFrame), the
// stretching columns take up the difference so the columns fill the pane.
#pragma once

#include "framework/views/scrolling/Scroller.h"

#include <vector>

class DynamicArray;

struct ListColumn {
    DynamicArray* array = nullptr;
    int16_t width = 0;
    int32_t stretch = 0;
};

class ListPane : public Scroller {
public:
    ListPane(View* superview, int32_t selectionMessage, int32_t doubleClickMessage);
    ~ListPane() override;

    void AddColumn(DynamicArray* array, int32_t width, bool stretch);
    void RemoveColumn(DynamicArray* array);
    void RemoveAllColumns();
    // 1-based; none out of range.
    DynamicArray* GetColumnArray(int32_t index) const;
    int32_t CountColumns() const { return int32_t(columns.size()); }
    int32_t GetColumnWidth(int32_t index) const;
    // Layout waits until the last EndUpdate, which lays out and refreshes.
    void BeginUpdate();
    void EndUpdate();
    // Kept at least 1: the rows are found by dividing by it.
    virtual void SetRowHeight(int32_t height);
    int32_t GetRowHeight() const { return rowHeight; }
    // Makes row r current in every column and brings it into view.
    void SelectRow(int32_t row);
    // A click on the column showing array at row; true when it changed
    // something beyond the current row.
    virtual bool ColumnClicked(DynamicArray* array, int32_t row, DynamicArray* previousColumn, int32_t previousRow);

    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void DrawContent(GraphicsPort* port) override;
    // Moves the pixels that stay and draws only the rows uncovered.
    void ScrollAndUpdate(GraphicsPort* port, int32_t dh, int32_t dv) override;
    bool HandleMouseDown(EventRecord* event) override;
    // 0 when handled, 1 to pass the key on.
    int32_t HandleKeyDown(void* keyEvent) override;

    std::vector<ListColumn> columns;
    DynamicArray* currentColumn = nullptr;
    int32_t selectionMessage = 0;
    int32_t doubleClickMessage = 0;
    int16_t holdCount = 0;
    int16_t rowHeight = 14;

protected:
    virtual void Layout();
    // The rows crossing the image band from top, bandHeight pixels high.
    void DrawRows(GraphicsPort* port, int32_t top, int32_t bandHeight);
    // Sends message to the supervisor with array (nothing for message 0).
    void Notify(int32_t message, DynamicArray* array);
};

class CheckListPane : public ListPane {
public:
    using ListPane::ListPane;
    // The check array 20 pixels wide, then the text array taking the rest.
    void SetColumns(DynamicArray* checks, DynamicArray* texts);
    int32_t HandleKeyDown(void* keyEvent) override;
    bool ColumnClicked(DynamicArray* array, int32_t row, DynamicArray* previousColumn, int32_t previousRow) override;
};
