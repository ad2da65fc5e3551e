// The column area of the import and export dialogs: a docking view on the
// form's area object holding a table view, whose header row shows one pane
// per document column (type icon, title, format button and, for fixed-width
// text, the width in characters) and whose content is a preview of the first
// records drawn cell by cell by the panes. The panes keep the settings'
// column items in step: export panes own theirs, import panes show the
// document's columns in order. Dragging a pane's edge resizes it; in a
// fixed-width import it moves the boundary between two columns, and a drag
// inside a column splits it.
#pragma once

#include "engine/forms/lists/HierLists.h"
#include "engine/tools/editors/ImportExport.h"
#include "framework/views/MouseTracker.h"
#include "framework/views/docking/DockingView.h"
#include "framework/views/scrolling/Scroller.h"

#include <cstdint>

class ColorIcon;
class EditControl;
class ImportExportDialog;
class ImportExportView;
class TableView;

// The header row that holds the panes.
class ImportExportHeader : public Scroller {
public:
    ImportExportHeader(View* superview, ImportExportView* view);
    void DrawContent(GraphicsPort* port) override;
    ImportExportView* view;
};

// The preview of the first records under the panes.
class ImportExportPreview : public Scroller {
public:
    ImportExportPreview(View* superview, ImportExportView* view);
    void DrawContent(GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override;
    // The image height follows the record count (at most 50 rows).
    void RecomputeHeight();
    // The rows the last drawing asked of the format handler.
    int32_t lastFirstRow = 0, lastRowCount = 0;

    ImportExportView* view;
    UnicodeString255 fontName;
    int16_t fontSize = 12;
    uint8_t fontStyle = 0;
};

class ImportExportPane : public View {
public:
    // A new pane after `after` (none: the first), 100 wide; the panes
    // after it move right.
    ImportExportPane(View* header, ImportExportView* view, ImportExportPane* after);
    ~ImportExportPane() override;

    void DrawContent(GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override;
    void MouseEntered(EventRecord* event) override;
    void MouseMovedWithin(EventRecord* event) override;
    void MouseExited(EventRecord* event) override;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;

    // The cell of a row of the handler's block; false ends the row (the
    // pane starts right of the visible part).
    virtual bool DrawCell(GraphicsPort* port, int32_t row, int32_t lineHeight, int32_t y, int32_t left,
                          int32_t right);
    // The format button's menu (the field or type chooser).
    virtual void ChooseFromButton(int32_t h, int32_t v) = 0;
    // A typed width (in characters) from the pane's width field.
    virtual void TypedWidth(int32_t characters) = 0;
    void ShowTip();
    void HideTip();

    // 0 left edge, 1 right edge, 2 title, 3 format button, 4 elsewhere.
    int16_t HitPart(int32_t h, int32_t v) const;
    // The item takes the pane's source.
    void BindItem(ExportColumn* newItem);
    // The item takes the pane's source; a pane bound to no field shows the
    // no-field text but gives its item a source naming nothing, which the
    // run stores nowhere.
    void PushSource();
    // The pane shows the no-field text.
    void SetNoField();
    void SetIcon(int16_t id);
    // The pane's width in characters (10 without an item).
    int32_t Characters() const;
    // Characters, pixel width, width field and command value at once.
    void SetCharacters(int32_t characters);
    void CreateWidthField();
    void RemoveWidthField();
    // Unlinks the pane's item from the list and deletes it.
    void DeleteItemFrom(ExportColumn** list);
    // The column's source as the pane shows it.
    ColumnSource* Source() const;
    // Starts the drag of an edge or, in a fixed-width import, a split; the
    // tracker runs until the button is released.
    void StartDrag(EventRecord* event, int16_t part);

    // A length-prefixed text wider than the width (in the port's text
    // settings) is cut and ends with "..."; one that fits is unchanged.
    static void FitTextToWidth(GraphicsPort* port, uint8_t* text, int32_t width);

    ImportExportPane* nextPane = nullptr;
    ImportExportPane* previousPane = nullptr;
    ExportColumn* item = nullptr;
    ImportExportView* view;
    bool selected = false, tipShown = false, tipsEnabled = true;
    // Import panes own theirs; export panes show their item's.
    ColumnSource* source = nullptr;
    bool noField = false;
    int16_t titleHeight = 12;
    EditControl* widthField = nullptr;
    int32_t widthCommand = 0;
    ColorIcon* typeIcon = nullptr;
    int16_t typeIconId = 0;
    // For a new table: the field-list line of this column.
    HierItem listLine = 0;
};

class ExportColumnPane : public ImportExportPane {
public:
    // A new column item for the field or (named) variable, linked into the
    // settings' export list at the pane's place.
    ExportColumnPane(View* header, ImportExportView* view, ImportExportPane* after, Handle definition, int16_t field,
                     const uint8_t* name);
    ExportColumnPane(View* header, ImportExportView* view, ImportExportPane* after, ExportColumn* existing);
    ~ExportColumnPane() override;
    bool HandleContextMouseDown(EventRecord* event) override;
    void ChooseFromButton(int32_t h, int32_t v) override;
    void TypedWidth(int32_t characters) override;
    // The format menu of the column's kind.
    void ChooseFormat(int32_t h, int32_t v);
};

class ImportColumnPane : public ImportExportPane {
public:
    ImportColumnPane(View* header, ImportExportView* view, ImportExportPane* after, Handle definition, int16_t field,
                     const uint8_t* name);
    ImportColumnPane(View* header, ImportExportView* view, ImportExportPane* after, ExportColumn* existing);
    ~ImportColumnPane() override;
    void ChooseFromButton(int32_t h, int32_t v) override;
    void TypedWidth(int32_t characters) override;
};

class ImportExportView : public DockingView {
public:
    ImportExportView(ImportExportDialog* owner, ImportExportSettings* settings, AreaCreationRecord* record);
    ~ImportExportView() override;

    int32_t HandleKeyDown(void* keyEvent) override;
    // The panes go first: they take their width fields and items with them.
    void Close() override;
    // The delete key deletes the selected columns; other keys pass on.
    bool HandleKey(uint16_t keyCode);

    virtual ExportColumn* InsertColumn(Handle, int16_t, const uint8_t*) { return nullptr; }
    virtual ExportColumn* AppendColumn(Handle, int16_t, const uint8_t*) { return nullptr; }
    virtual ImportExportPane* AddPaneForItem(ExportColumn* item, bool redraw) = 0;
    virtual ExportColumn* AddColumn(Handle definition, int16_t field, const uint8_t* name, bool redraw) = 0;
    virtual void RemovePictureColumns() {}
    virtual void DeleteSelectedColumns();
    virtual void DeleteAllColumns();
    virtual void ApplyFormat(const char* popup) = 0;
    virtual void UpdateFormatPopups() = 0;
    virtual void ReloadColumns() = 0;

    void SelectPane(ImportExportPane* pane, bool on, bool update);
    void SelectAllPanes(bool on);
    void ExtendSelection(ImportExportPane* pane);
    void SetFixedWidthMode(bool on);
    void ReleaseColumnItems();
    void SortPanes();
    bool IsFixedWidthFormat() const { return settings->format == kFixedWidthFormat; }
    // The panes after `from` move to follow it without gaps.
    void LayoutFrom(ImportExportPane* from);
    // The preview's image width becomes the last pane's right edge.
    void FitPreviewWidth();
    // Destroys the pane (counted down); the current pane and anchor forget it.
    void DestroyPane(ImportExportPane* pane);
    ImportExportPane* LastPane() const;
    ImportExportPane* PaneAt(int32_t n) const;
    void Redraw();
    // The dialog that owns the view.
    ImportExportDialog* Dialog() const;
    // The line height of standard font 5 at size 9.
    int16_t SmallLineHeight() const { return lineHeight; }

    TableView* table = nullptr;
    ImportExportPreview* preview = nullptr;
    ImportExportHeader* header = nullptr;
    ImportExportPane* firstPane = nullptr;
    ImportExportPane* currentPane = nullptr;
    ImportExportPane* anchorPane = nullptr;
    ImportExportSettings* settings;
    bool fixedWidth = false;
    double characterWidth = 7;
    int16_t nextCommand = 1000;
    ColorIcon* formatIcon = nullptr;
    int16_t paneCount = 0;
    int16_t lineHeight = 12;
};

class ImportColumnView : public ImportExportView {
public:
    using ImportExportView::ImportExportView;
    ExportColumn* InsertColumn(Handle definition, int16_t field, const uint8_t* name) override;
    ExportColumn* AppendColumn(Handle definition, int16_t field, const uint8_t* name) override;
    ImportExportPane* AddPaneForItem(ExportColumn* item, bool redraw) override;
    ExportColumn* AddColumn(Handle definition, int16_t field, const uint8_t* name, bool redraw) override;
    void DeleteSelectedColumns() override;
    void ApplyFormat(const char* popup) override;
    void UpdateFormatPopups() override;
    void ReloadColumns() override;
};

class ExportColumnView : public ImportExportView {
public:
    using ImportExportView::ImportExportView;
    ImportExportPane* AddPaneForItem(ExportColumn* item, bool redraw) override;
    ExportColumn* AddColumn(Handle definition, int16_t field, const uint8_t* name, bool redraw) override;
    void RemovePictureColumns() override;
    void DeleteSelectedColumns() override;
    void DeleteAllColumns() override;
    void ApplyFormat(const char* popup) override;
    void UpdateFormatPopups() override;
    void ReloadColumns() override;
};

// --- Trackers ---

// Resizes a pane by its right edge (25 pixels at least); the movement not
// applied is kept, so that moving back first uses it up.
class ListCellTracker : public MouseTracker {
public:
    ListCellTracker(ImportExportPane* pane, Pane* target, const EventRecord& event);
    void Begin(GraphicsPort* port) override;
    void TrackMove(GraphicsPort* port, Pane* previousPane, Pane* newPane, int32_t dh, int32_t dv) override;
    void Finish(GraphicsPort* port, Pane* paneUnderMouse) override;
    void DrawFeedback(GraphicsPort*, bool) override {}
    void AutoScroll(GraphicsPort* port, int32_t dh, int32_t dv) override;
    // One horizontal step of the mouse.
    virtual void MoveBy(int32_t d);
    virtual void End() {}

    int32_t accumulated = 0;
    ImportExportPane* pane;
    View* tableView;

protected:
    // Resizes the pane by the change and lays out after it.
    void Resize(int32_t change);
};

// Resizes a fixed-width export column by whole characters.
class ColumnWidthTracker : public ListCellTracker {
public:
    using ListCellTracker::ListCellTracker;
    void MoveBy(int32_t d) override;
    void End() override;
};

// Moves the boundary between a fixed-width import column and the next.
class ColumnBoundaryTracker : public ListCellTracker {
public:
    using ListCellTracker::ListCellTracker;
    void MoveBy(int32_t d) override;
    void End() override;
};

// A field of the list chosen from a pop-up menu (with the no-field item
// when asked); false when nothing was chosen.
bool ChooseFieldFromMenu(HierList* list, int32_t h, int32_t v, Handle* definition, int16_t* field, bool noFieldItem);
