// The report editor's area: the grid of the working record and every edit
// made in it (titles, formats and labels, fonts and styles, break-row
// functions, columns, break lines, hidden parts and the sort list).
#include "engine/tools/reports/ReportPanes.h"

#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/tools/reports/Reports.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/text/FormulaText.h"
#include "engine/util/text/TextComparison.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The first grid line starts at bounds.top + 16 + 20 = bounds.top + 36. CellRect, HitCell and
// VisibleCount each add these two heights themselves, so a third band would have to be added in
// all of them.
constexpr int16_t kHeaderBandHeight = 20;
constexpr int16_t kRulerHeight = 16;
constexpr int16_t kBorderSlop = 2;      // a press this near a column's right border drags it
constexpr int16_t kNarrowestColumn = 10;
constexpr uint32_t kPopUpHoldTicks = 30; // a press held this long opens the selection's menu
// Checked by ToggleSortColumn before it appends an entry. MoveSortEntry needs no check of its own,
// since it removes an entry before it puts one back.
constexpr int16_t kMostSortEntries = 19;
// With the title and detail lines this makes at most 21 lines, which keeps the line number inside
// the bound of 22 that the code uses for lineHeights.
constexpr int16_t kMostBreakRows = 19;
// Longest title, format or label in bytes. EndCellEditing cuts typed text to it, AddFieldColumn
// cuts field names and SetColumnFormat cuts formats.
constexpr int16_t kMostCellText = 50;
constexpr int16_t kLineNames = 137;     // titles, detail, "Level ", total
constexpr int16_t kFunctionNames = 135; // sum ... count
constexpr int16_t kFirstFunctionIcon = 659;
constexpr int16_t kDateFormats = 73, kTimeFormats = 148;
// The index k in this table is shared: the function's name is entry k + 1 of kFunctionNames, its
// icon is kFirstFunctionIcon + k, and DoCommand's commands 11 to 15 stand for k = 0 to 4.
// Reordering it means reordering all of these.
constexpr uint8_t kFunctionBits[5] = {kReportSum, kReportAverage, kReportMinimum, kReportMaximum, kReportCount};
// MenuState turns the index into a menu item, 13 + k, so the order here has to match the size
// menu.
constexpr int16_t kListedSizes[7] = {9, 10, 12, 14, 18, 24, 36};

enum : uint8_t { kPictureType = 3, kDateType = 4, kSubtableType = 7, kTypeTen = 10, kTimeType = 11, kBlobType = 30 };

// Copies a length-prefixed string, cut to `most` bytes. The target needs most + 1 bytes, and no
// terminator is written.
void CopyText(const uint8_t* from, uint8_t* to, int16_t most) {
    const uint8_t n = std::min<uint8_t>(from[0], uint8_t(most));
    to[0] = n;
    std::memcpy(to + 1, from + 1, n);
}

// A new column's values: a field column without a field, automatic width,
// the record's default font, size and style everywhere, its break rows.
bool InitColumn(const ReportDocument& r, ReportColumn* c) {
    // Zeroing first leaves every handle, the format, the title and the sort-relevant field numbers
    // empty, so that only the values that differ from zero are set below.
    std::memset(c, 0, sizeof *c);
    c->isFieldColumn = 1;
    c->autoWidth = 1;
    c->width = 20;
    c->titleFont = c->detailFont = r.defaultFont;
    c->titleSize = c->detailSize = r.defaultSize;
    c->titleStyle = c->detailStyle = r.defaultStyle;
    // One handle holds the column's rows for all break lines. It must have exactly breakRowCount
    // entries, since Row and ForEachSelectedCell index it by line number.
    Handle rows = TbxNewHandleClear(int32_t(r.breakRowCount) * kReportBreakRowBytes);
    // At this point the column owns nothing yet, so the caller has nothing to release when this
    // fails.
    if (!rows) return false;
    for (int16_t k = 0; k < r.breakRowCount; ++k) {
        ReportBreakRow& row = TbxDerefAs<ReportBreakRow>(rows)[k];
        row.rowFont = r.defaultFont;
        row.rowSize = r.defaultSize;
        row.rowStyle = r.defaultStyle;
    }
    c->breakRows = rows;
    return true;
}

// The lines a text takes in the current font: its own lines (separated by
// returns), each broken after a space, or else where it no longer fits,
// when a width is given; 0 for an empty text.
int16_t TextLineCount(const uint8_t* text, int16_t width) {
    // One past the last character, because the text itself starts at index 1.
    const int16_t end = int16_t(1 + text[0]);
    int16_t lines = 0;
    // The length test makes an empty text give 0; without it start = end = 1 would count one line.
    // A text that ends in a return does count the empty line after it: "ab" and a return gives 2.
    for (int16_t start = 1; start <= end && text[0];) {
        int16_t stop = start;
        while (stop < end && text[stop] != '\r') ++stop;
        // Each turn counts one wrapped line starting at `at`. With width 30 and characters 6 wide,
        // "my total" fits 5 characters, breaks after the space at index 3, restarts at 4 where
        // "total" fits exactly, and gives 2 lines.
        for (int16_t at = start;;) {
            ++lines;
            if (width <= 0) break;
            int16_t fit = at, space = 0;
            while (fit < stop && TbxTextWidth(text, at, int16_t(fit - at + 1)) <= width) {
                if (text[fit] == ' ') space = fit;
                ++fit;
            }
            if (fit >= stop) break;
            // A space at the very start of the line is no place to break. Moving on by at least
            // one character keeps the loop from hanging when a single character is wider than the
            // width.
            at = space > at ? int16_t(space + 1) : std::max<int16_t>(fit, int16_t(at + 1));
            // Nothing remains after the break, as when the line's last character is the space it
            // broke at, so no further line is counted.
            if (at >= stop) break;
        }
        start = int16_t(stop + 1);
    }
    return lines;
}

// Sort entries of columns at or after `from` move by delta (signs kept).
void RenumberSortEntries(ReportDocument* r, int16_t from, int16_t delta) {
    // The sign of an entry carries the sort direction, so the column number is moved away from or
    // towards zero. With from 3 and delta 1, the entries 2, -3, 5 become 2, -4, 6.
    for (int16_t k = 0; k < r->sortCount; ++k) {
        int16_t& e = r->sortEntries[k];
        if (std::abs(e) >= from) e = int16_t(e > 0 ? e + delta : e - delta);
    }
}

// Removes the sort entry at a 0-based position.
void RemoveSortEntryAt(ReportDocument* r, int16_t k) {
    // The entries behind it close the gap and the freed last place is zeroed. The position is not
    // checked here, so callers pass one that is below sortCount.
    for (int16_t i = k; i + 1 < r->sortCount; ++i) r->sortEntries[i] = r->sortEntries[i + 1];
    if (r->sortCount > 0) r->sortEntries[--r->sortCount] = 0;
}

// Takes a 1-based column and gives a 0-based position, or -1 when the column isn't sorted by. The
// direction is ignored. Callers must test for >= 0, since 0 is a valid position.
int16_t SortPositionOf(const ReportDocument* r, int16_t column) {
    for (int16_t k = 0; k < r->sortCount; ++k)
        if (std::abs(r->sortEntries[k]) == column) return k;
    return -1;
}

// While the formula editor runs, the report editor's menus step aside: the
// file menu (the one before the edit menu) and the font and style menus are
// off, and the edit menu's cut, copy, paste and clear are on for the
// formula's text; everything comes back as it was.
class EditorMenusAside {
public:
    // The earlier state of each menu and item is recorded before it is changed, which is what lets
    // the destructor undo exactly these changes. The object therefore has to live for the whole
    // run of the formula editor and no longer.
    EditorMenusAside() {
        TbxHiliteMenu(0);
        for (int16_t id : kAside)
            if (Handle menu = TbxGetMenuHandle(id)) {
                // Item 0 stands for the menu as a whole. Menus that aren't present are left out of
                // the list.
                off_.push_back({menu, TbxIsItemEnabled(menu, 0)});
                TbxDisableItem(menu, 0);
            }
        if (Handle edit = TbxGetMenuHandle(kEditMenu))
            for (int16_t item = 3; item <= 6; ++item) {
                edit_.push_back({item, TbxIsItemEnabled(edit, item)});
                TbxEnableItem(edit, item);
            }
        TbxDrawMenuBar();
    }
    // Puts back only what differed: menus that were on are enabled again, and edit items that were
    // off are disabled again.
    ~EditorMenusAside() {
        for (const auto& [menu, was] : off_)
            if (was) TbxEnableItem(menu, 0);
        if (Handle edit = TbxGetMenuHandle(kEditMenu))
            for (const auto& [item, was] : edit_)
                if (!was) TbxDisableItem(edit, item);
        TbxDrawMenuBar();
    }

private:
    static constexpr int16_t kAside[4] = {331, 333, 281, 282}; // file, plug-in file, font, style
    static constexpr int16_t kEditMenu = 332;
    std::vector<std::pair<Handle, bool>> off_;
    std::vector<std::pair<int16_t, bool>> edit_;
};

} // namespace

ReportAreaPane::ReportAreaPane() { typeCode = MakeFourCharCode("Rept"); }

// A text edit still open is dropped without being stored in the record. The record isn't disposed
// of here.
ReportAreaPane::~ReportAreaPane() {
    if (edit_) TbxTEDispose(edit_);
}

// Columns count from 1, so an empty selection (0) gives null, as do a missing record and a number
// past the end. The pointer goes into the columns handle and must be fetched again after anything
// that can resize or move that handle.
ReportColumn* ReportAreaPane::Column(int16_t column) {
    if (!record_ || column < 1 || column > record_->columnCount) return nullptr;
    return &ReportColumns(record_)[column - 1];
}

ReportBreakRow* ReportAreaPane::Row(int16_t column, int16_t line) {
    ReportColumn* c = Column(column);
    if (!c || line < 3 || line > LineCount() || !c->breakRows) return nullptr;
    return &ReportBreakRows(c)[line - 3];
}

// The title and detail lines are added to the break rows. The last line is the grand total.
int16_t ReportAreaPane::LineCount() const { return record_ ? int16_t(record_->breakRowCount + 2) : 0; }

// Gives the type that decides how a format is stored and shown. It is -1 for a formula, for a
// column without a field and for a field the table no longer has.
int16_t ReportAreaPane::FieldTypeOfColumn(const ReportColumn& c) {
    if (!c.isFieldColumn || c.columnField <= 0) return -1;
    // Table 0 in a column stands for the record's own table.
    const int16_t table = c.columnTable ? c.columnTable : record_->tableNumber;
    Handle definition = GetTableDefinition(table);
    if (!definition || c.columnField > FieldCountOf(definition)) return -1;
    const uint8_t type = FieldDescriptorOf(definition, c.columnField)[kFieldType];
    // A column on a subtable field takes the type of the subfield it shows. Without a readable
    // subtable definition it stays the subtable type.
    if (type == kSubtableType && c.columnSubfield > 0) {
        Handle subtable = 0;
        // The handle lies inside the packed field descriptor, so it is copied out bytewise instead
        // of being read through a cast pointer.
        std::memcpy(&subtable, FieldDescriptorOf(definition, c.columnField) + kFieldSubtable, sizeof subtable);
        if (subtable && c.columnSubfield <= FieldCountOf(subtable))
            return FieldDescriptorOf(subtable, c.columnSubfield)[kFieldType];
    }
    return type;
}

void ReportAreaPane::NotifySort() {
    if (sortListChanged) sortListChanged(sortListData);
}

void ReportAreaPane::LoadIntoArea(ReportDocument* record) {
    // Must come before record_ changes: the typed text belongs to the old record, and
    // EndCellEditing stores it through record_.
    if (edit_) EndCellEditing();
    record_ = record;
    column_ = line_ = 0;
    firstColumn = firstLine = 0;
    ComputeGeometry();
    Invalidate();
}

void ReportAreaPane::SetSelection(int16_t column, int16_t line) {
    // Ending the edit stores the text in the cell it was begun in, before the selection moves on.
    if (edit_) EndCellEditing();
    if (!record_) return;
    column_ = column >= 1 && column <= record_->columnCount ? column : int16_t(0);
    line_ = line >= 1 && line <= LineCount() ? line : int16_t(0);
    Invalidate();
}

// --- Fonts and styles ---

namespace {
// Pointers to one cell's four attributes, so that titles, details and break rows can be read and
// changed by the same code. They point into handles and are good only until one of those is
// resized or moved.
struct CellStyle {
    int16_t* font;
    int16_t* size;
    uint8_t* style;
    int16_t* justification;
};
} // namespace

static CellStyle StyleOf(ReportColumn* c, ReportBreakRow* row, int16_t line) {
    if (line == 1) return {&c->titleFont, &c->titleSize, &c->titleStyle, &c->titleJustification};
    if (line == 2) return {&c->detailFont, &c->detailSize, &c->detailStyle, &c->detailJustification};
    return {&row->rowFont, &row->rowSize, &row->rowStyle, &row->rowJustification};
}

// A cell gives its own value, nothing selected the record's default
// (none for justification), a whole column or line -1 (mixed).
int16_t ReportAreaPane::SelectionValue(int which) {
    if (!record_) return -1;
    if (!column_ && !line_) {
        // The index `which` is 0 font, 1 size, 2 style and 3 justification, in this order here and
        // in the cell's values below.
        const int16_t defaults[4] = {record_->defaultFont, record_->defaultSize, record_->defaultStyle, -1};
        return defaults[which];
    }
    if (!column_ || !line_) return -1;
    const CellStyle s = StyleOf(Column(column_), Row(column_, line_), line_);
    const int16_t values[4] = {*s.font, *s.size, *s.style, *s.justification};
    return values[which];
}

namespace {
// Applies to the selected cell, every line of a column or every column of
// a line.
template <class Apply>
void ForEachSelectedCell(ReportDocument* r, int16_t column, int16_t line, Apply apply) {
    const int16_t lines = int16_t(r->breakRowCount + 2);
    for (int16_t c = 1; c <= r->columnCount; ++c) {
        if (column && c != column) continue;
        for (int16_t l = 1; l <= lines; ++l) {
            if (line && l != line) continue;
            // The column and row pointers are fetched anew for each cell, and apply gets pointers
            // straight into the record. It must not insert or delete columns or lines.
            ReportColumn* col = &ReportColumns(r)[c - 1];
            ReportBreakRow* row = l >= 3 ? &ReportBreakRows(col)[l - 3] : nullptr;
            apply(StyleOf(col, row, l));
        }
    }
}
} // namespace

// With nothing selected only the default changes. Existing cells keep their fonts, while new
// columns and the header band take the new one.
void ReportAreaPane::SetCellFont(int16_t font) {
    if (!record_) return;
    if (!column_ && !line_) record_->defaultFont = font;
    else ForEachSelectedCell(record_, column_, line_, [&](CellStyle s) { *s.font = font; });
    ComputeGeometry();
    Invalidate();
}
void ReportAreaPane::SetCellSize(int16_t size) {
    if (!record_) return;
    if (!column_ && !line_) record_->defaultSize = size;
    else ForEachSelectedCell(record_, column_, line_, [&](CellStyle s) { *s.size = size; });
    ComputeGeometry();
    Invalidate();
}
// Item 1 is plain and clears every style bit, whatever `on` says. Items 2 to 6 stand for bits 0 to
// 4: item 3 sets or clears the value 2 and leaves the others as they are.
void ReportAreaPane::SetCellStyle(int16_t item, bool on) {
    if (!record_ || item < 1 || item > 6) return;
    auto change = [&](uint8_t* style) {
        if (item == 1) *style = 0;
        else if (on) *style = uint8_t(*style | (1 << (item - 2)));
        else *style = uint8_t(*style & ~(1 << (item - 2)));
    };
    if (!column_ && !line_) change(&record_->defaultStyle);
    else ForEachSelectedCell(record_, column_, line_, [&](CellStyle s) { change(s.style); });
    ComputeGeometry();
    Invalidate();
}
void ReportAreaPane::SetCellJustification(int16_t item) {
    // Nothing selected: justification has no default.
    if (!record_ || (!column_ && !line_) || item < 8 || item > 11) return;
    // Items 8 to 11 are stored as 10 to 13, and MenuState subtracts the 2 again. A stored 0 is the
    // untouched state of a new cell and shows as item 8.
    ForEachSelectedCell(record_, column_, line_, [&](CellStyle s) { *s.justification = int16_t(item + 2); });
    Invalidate();
}

// --- Columns ---

void ReportAreaPane::InsertColumn() {
    if (!record_ || record_->columnCount >= 32767) return;
    ReportColumn fresh;
    // The new column with its break rows is built before the record is touched, so running out of
    // memory here changes nothing.
    if (!InitColumn(*record_, &fresh)) return;
    const int16_t count = record_->columnCount;
    // A new column goes in front of the selected one, or to the end without a selection.
    // AddFieldColumn clears the selection first for this reason.
    const int16_t at = column_ ? column_ : int16_t(count + 1); // 1-based place of the new column
    TbxSetHandleSize(record_->columns, int32_t(count + 1) * int32_t(sizeof(ReportColumn)));
    // The column hasn't been placed yet, so its break rows have no other owner and are released
    // here.
    if (TbxMemError() != noErr) {
        TbxDisposeHandle(fresh.breakRows);
        return;
    }
    ReportColumn* columns = ReportColumns(record_);
    // With 3 columns and at = 2, columns 2 and 3 move up by one. At the end, at = 4, nothing
    // moves. The handle must already have grown.
    std::memmove(columns + at, columns + at - 1, size_t(count - at + 1) * sizeof(ReportColumn));
    columns[at - 1] = fresh;
    record_->columnCount = int16_t(count + 1);
    // Sort entries name columns by number, so those at or behind the new column have to follow
    // their columns.
    RenumberSortEntries(record_, at, 1);
    NotifySort();
    column_ = at;
    line_ = 0;
    ComputeGeometry();
    Invalidate();
}

// Works on a whole selected column, not on a single cell of it.
void ReportAreaPane::DeleteColumn() {
    if (!record_ || !column_ || line_) return;
    const int16_t at = column_, count = record_->columnCount;
    ReportColumn* columns = ReportColumns(record_);
    // The formula and the break rows are separate handles owned by the column, and they have to go
    // before memmove overwrites the only references to them.
    if (columns[at - 1].formula) TbxDisposeHandle(columns[at - 1].formula);
    if (columns[at - 1].breakRows) TbxDisposeHandle(columns[at - 1].breakRows);
    std::memmove(columns + at - 1, columns + at, size_t(count - at) * sizeof(ReportColumn));
    // Shrinks only after the columns behind have moved down, since shrinking cuts off the end of
    // the block.
    TbxSetHandleSize(record_->columns, int32_t(count - 1) * int32_t(sizeof(ReportColumn)));
    record_->columnCount = int16_t(count - 1);
    // The deleted column's own entry goes before the renumbering. Otherwise the entry of the next
    // column, moved down by one, would share its number.
    if (const int16_t k = SortPositionOf(record_, at); k >= 0) RemoveSortEntryAt(record_, k);
    RenumberSortEntries(record_, int16_t(at + 1), -1);
    NotifySort();
    // The selection stays on the same number, now the column that moved up, unless the last one
    // was deleted.
    if (column_ > record_->columnCount) column_ = 0;
    ComputeGeometry();
    Invalidate();
}

// Shows a field in the column at `position`, or in a new one at the end when the position is out
// of range. Returns true only if a column was set. Unless `force` is given, a field that is
// already shown is merely selected and the result is false, which DoCommand's command 30 tells
// apart by looking at column_.
bool ReportAreaPane::AddFieldColumn(Handle definition, int16_t field, int16_t position, bool force) {
    if (!record_ || !definition || field < 1 || field > FieldCountOf(definition)) return false;
    const uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    // These types are refused as column contents before anything is changed.
    if (type == kPictureType || type == kBlobType || type == kTypeTen) return false;
    int16_t table = TableNumberOf(definition), columnField = field, subfield = 0;
    const int16_t owner = FindTableOfHandle(definition);
    // The definition belongs to a table without being that table's own definition, so it describes
    // one of its subtables.
    if (owner && GetTableDefinition(owner) != definition) {
        // A field of a subtable: the parent's subtable field shows it.
        if (type == kSubtableType) return false;
        Handle parent = GetTableDefinition(owner);
        columnField = 0;
        for (int16_t f = 1; f <= FieldCountOf(parent); ++f) {
            Handle sub = 0;
            // The subtable is found by comparing handles: the parent field whose descriptor holds
            // this very definition is the one the column must name, with the field itself as
            // subfield.
            std::memcpy(&sub, FieldDescriptorOf(parent, f) + kFieldSubtable, sizeof sub);
            if (FieldDescriptorOf(parent, f)[kFieldType] == kSubtableType && sub == definition) columnField = f;
        }
        if (!columnField) return false;
        table = owner;
        subfield = field;
    } else if (type == kSubtableType) {
        Handle sub = 0;
        std::memcpy(&sub, FieldDescriptorOf(definition, field) + kFieldSubtable, sizeof sub);
        // A subtable field alone isn't enough for a column, so the user picks one of its fields.
        // Anything but a positive number ends the call with the record unchanged.
        subfield = sub ? SelectFieldDialog(sub, nullptr) : int16_t(0);
        if (subfield <= 0) return false;
    }
    if (!force) {
        for (int16_t c = 1; c <= record_->columnCount; ++c) {
            const ReportColumn& k = *Column(c);
            // Table 0 is resolved first, so that a column storing 0 and one storing the record's
            // table number count as the same field.
            const int16_t shownTable = k.columnTable ? k.columnTable : record_->tableNumber;
            if (k.isFieldColumn && shownTable == table && k.columnField == columnField && k.columnSubfield == subfield) {
                SetSelection(c, 0);
                return false;
            }
        }
    }
    int16_t target = position;
    if (target < 1 || target > record_->columnCount) {
        // Clearing the selection makes InsertColumn append instead of inserting in front of the
        // selected column.
        column_ = 0;
        InsertColumn();
        target = record_->columnCount;
    }
    ReportColumn* c = Column(target);
    // The column may have held a formula until now. It owns that handle, and isFieldColumn alone
    // wouldn't release it.
    if (c->formula) TbxDisposeHandle(c->formula);
    c->formula = 0;
    c->isFieldColumn = 1;
    c->columnTable = table;
    c->columnField = columnField;
    c->columnSubfield = subfield;
    c->variableName[0] = 0;
    uint8_t title[256] = {0};
    // The title comes from the definition that holds the shown field: for a subfield that is the
    // subtable's, read through the parent's field descriptor.
    Handle shown = subfield ? 0 : definition;
    if (subfield) {
        Handle parent = GetTableDefinition(table);
        std::memcpy(&shown, FieldDescriptorOf(parent, columnField) + kFieldSubtable, sizeof shown);
    }
    const uint8_t* name = FieldDescriptorOf(shown, subfield ? subfield : field) + kFieldName;
    CopyText(name, title, kMostCellText);
    std::memcpy(c->title, title, size_t(title[0]) + 1);
    // Automatic width is switched on for one pass of ComputeGeometry, so that even a fixed-width
    // column is fitted once to its new contents. The column's own setting comes back right after.
    const uint8_t autoWidth = c->autoWidth;
    c->autoWidth = 1;
    ComputeGeometry();
    Column(target)->autoWidth = autoWidth;
    SetSelection(target, 0);
    return true;
}

// Turns the column's contents into formula code, lets the user edit that and hands the result to
// ApplyEditedContents. The column itself isn't changed here.
void ReportAreaPane::EditColumnContents(int16_t column) {
    ReportColumn* c = Column(column);
    if (!c) return;
    Handle formula = 0;
    if (!c->isFieldColumn && c->formula) {
        formula = c->formula;
        // The editor works on a copy, so cancelling leaves the column's formula as it was.
        if (TbxHandToHand(&formula) != noErr) return;
    } else if (c->columnField > 0) {
        // A field column has no formula, so a code handle with a single field token is made for
        // the editor. A column with neither starts with a null handle.
        formula = TbxNewHandleClear(kNewCodeSize);
        CodeToken token{};
        token.kind = kFieldToken;
        token.field.table = c->columnTable;
        // For a subfield the token names the subfield itself, and the subtable field goes into the
        // path with one level. ApplyEditedContents reads it back the same way round.
        token.field.field = c->columnSubfield ? c->columnSubfield : c->columnField;
        if (c->columnSubfield) {
            token.field.levels = 1;
            token.field.path[0] = c->columnField;
        }
        if (formula) AppendToken(formula, &token);
    }
    bool confirmed = false;
    {
        // Lives in its own block so that the menus are back before the result is applied.
        EditorMenusAside aside;
        confirmed = EditFormula(record_->tableNumber, &formula, 3);
    }
    ApplyEditedContents(column, formula, confirmed);
}

// Takes over the formula handle: it ends up in the column or is disposed of on every path. The
// column is looked up by number, not by a pointer from before the editor ran.
void ReportAreaPane::ApplyEditedContents(int16_t column, Handle formula, bool confirmed) {
    ReportColumn* c = Column(column);
    if (!c || !confirmed) {
        if (formula) TbxDisposeHandle(formula);
        return;
    }
    // Remembered before isFieldColumn is overwritten, because a column gets a variable name only
    // when it turns from a field into a formula.
    const bool wasField = c->isFieldColumn != 0;
    CodeToken first{}, second{};
    int32_t at = 0;
    const uint8_t kind = formula && CodeByteCount(formula) > 0 ? ReadToken(formula, &first, &at) : uint8_t(kEndToken);
    // Reading two tokens is enough to tell the cases apart: none means empty, a single field
    // followed by the end means a field column, and anything longer means a formula. The position
    // `at` runs on from the first read.
    const uint8_t next = kind == kEndToken ? uint8_t(kEndToken) : ReadToken(formula, &second, &at);
    if (c->formula) TbxDisposeHandle(c->formula);
    c->formula = 0;
    if (kind == kEndToken) {
        // Emptied: a field column without a field.
        c->isFieldColumn = 1;
        c->columnField = c->columnSubfield = 0;
        c->autoWidth = 0;
        if (formula) TbxDisposeHandle(formula);
    } else if (kind == kFieldToken && next == kEndToken && first.field.field > 0 && first.field.levels <= 1) {
        c->isFieldColumn = 1;
        c->columnTable = first.field.table;
        // With a path level the token's field is the subfield and path[0] the subtable field in
        // the parent. Without one, the token's field is the column's field and the subfield is 0.
        c->columnField = first.field.levels ? first.field.path[0] : first.field.field;
        c->columnSubfield = first.field.levels ? first.field.field : int16_t(0);
        TbxDisposeHandle(formula);
    } else {
        c->isFieldColumn = 0;
        // The column owns the handle from here on, so this branch doesn't dispose of it.
        c->formula = formula;
        if (wasField) {
            // The counter only goes up, so a name isn't handed out twice by it: with the counter
            // at 4 the new column becomes "C5". Editing an existing formula keeps its name.
            ++record_->formulaCounter;
            const std::string name = "C" + std::to_string(record_->formulaCounter);
            c->variableName[0] = uint8_t(name.size());
            std::memcpy(c->variableName + 1, name.data(), name.size());
        }
    }
    if (SortPositionOf(record_, column) >= 0) {
        // An emptied column can't be sorted by and leaves the list. The toggle is told not to
        // notify, because the call below does so once for either case.
        if (c->isFieldColumn && c->columnField == 0) ToggleSortColumn(column, false, false);
        NotifySort();
    }
    ComputeGeometry();
    Invalidate();
}

// --- Break lines ---

void ReportAreaPane::InsertBreakLine(bool atTop) {
    // Without columns there is nowhere to keep a break row, since the rows are stored per column.
    if (!record_ || record_->columnCount < 1 || record_->breakRowCount > kMostBreakRows - 1) return;
    if (!atTop && line_ < 3) return;
    const int16_t count = record_->breakRowCount;
    const int16_t index = atTop ? int16_t(0) : int16_t(line_ - 3); // 0-based row of the new line
    for (int16_t c = 1; c <= record_->columnCount; ++c) {
        Handle rows = Column(c)->breakRows;
        TbxSetHandleSize(rows, int32_t(count + 1) * kReportBreakRowBytes);
        if (TbxMemError() != noErr) return;
        auto* p = TbxDerefAs<ReportBreakRow>(rows);
        std::memmove(p + index + 1, p + index, size_t(count - index) * sizeof(ReportBreakRow));
        if (atTop) {
            // The moved row's bytes are still here, so the row is cleared before it gets the
            // defaults.
            std::memset(&p[index], 0, sizeof p[index]);
            p[index].rowFont = record_->defaultFont;
            p[index].rowSize = record_->defaultSize;
            p[index].rowStyle = record_->defaultStyle;
        }
        // Otherwise the copy of the selected line stays in both places.
    }
    const int16_t newLine = int16_t(index + 3);
    // Runs from the end down, so that each height and hidden flag is read before it is
    // overwritten. Here l is the 0-based index of the target: with 3 rows and newLine 4, index 5
    // takes from 4 and then 4 from 3.
    for (int16_t l = int16_t(count + 2); l >= newLine; --l) {
        if (l < 22) record_->lineHeights[l] = record_->lineHeights[l - 1];
        SetReportLineHidden(record_, l, ReportLineHidden(record_, l - 1));
    }
    // The new line starts out visible, even when it copies a hidden one.
    SetReportLineHidden(record_, newLine - 1, false);
    // Raised only now, since the loops above work with the old count.
    record_->breakRowCount = int16_t(count + 1);
    column_ = 0;
    line_ = newLine;
    ComputeGeometry();
    Invalidate();
}

void ReportAreaPane::DeleteBreakLine() {
    // A whole break line, never the grand total.
    if (!record_ || column_ || line_ < 3 || line_ >= LineCount()) return;
    const int16_t count = record_->breakRowCount, index = int16_t(line_ - 3);
    for (int16_t c = 1; c <= record_->columnCount; ++c) {
        Handle rows = Column(c)->breakRows;
        auto* p = TbxDerefAs<ReportBreakRow>(rows);
        // The rows behind the deleted one close up before the handle shrinks. With 4 rows and
        // index 1, rows 2 and 3 move to 1 and 2.
        std::memmove(p + index, p + index + 1, size_t(count - index - 1) * sizeof(ReportBreakRow));
        TbxSetHandleSize(rows, int32_t(count - 1) * kReportBreakRowBytes);
    }
    // Runs upwards, the reverse of the insertion, since each line now takes the values of the one
    // after it.
    for (int16_t l = line_; l < count + 2; ++l) {
        if (l < 22) record_->lineHeights[l - 1] = record_->lineHeights[l];
        SetReportLineHidden(record_, l - 1, ReportLineHidden(record_, l));
    }
    // The place after the new last line is set visible, so a line added there later doesn't
    // inherit an old flag.
    SetReportLineHidden(record_, count + 1, false);
    record_->breakRowCount = int16_t(count - 1);
    // Levels run from 1 to breakRowCount - 1, as the grand total has level 0. A page-break level
    // that no longer exists is reset to 0, which no level line matches.
    if (record_->pageBreakLevel > record_->breakRowCount - 1) record_->pageBreakLevel = 0;
    line_ = 0;
    ComputeGeometry();
    Invalidate();
}

// Works on a whole line or a whole column. A single cell can't be hidden and is ignored. Line
// flags are numbered from 0, hence line_ - 1.
void ReportAreaPane::ToggleHidden() {
    if (!record_) return;
    if (line_ && !column_) SetReportLineHidden(record_, line_ - 1, !ReportLineHidden(record_, line_ - 1));
    else if (column_ && !line_) Column(column_)->hidden ^= 1;
    Invalidate();
}

// Empties texts and functions but keeps fonts, styles and widths, and removes no column or line. A
// selected line is cleared in every column, a selected column in every line.
void ReportAreaPane::ClearSelection() {
    if (!record_ || (!column_ && !line_)) return;
    for (int16_t c = 1; c <= record_->columnCount; ++c) {
        if (column_ && c != column_) continue;
        ReportColumn* col = Column(c);
        for (int16_t l = 1; l <= LineCount(); ++l) {
            if (line_ && l != line_) continue;
            if (l == 1) col->title[0] = 0;
            else if (l == 2) col->format[0] = 0;
            else {
                ReportBreakRow* row = Row(c, l);
                row->label[0] = 0;
                row->functions = 0;
            }
        }
        if (!line_) {
            // A whole column becomes an empty field column.
            if (col->formula) TbxDisposeHandle(col->formula);
            col->formula = 0;
            col->isFieldColumn = 1;
            col->columnField = col->columnSubfield = 0;
            col->variableName[0] = 0;
        }
    }
    ComputeGeometry();
    Invalidate();
}

// Sets the format of the selected column, which is why EndCellEditing points column_ at the edited
// one first. A null or empty text just clears it.
void ReportAreaPane::SetColumnFormat(const uint8_t* text) {
    ReportColumn* c = Column(column_);
    if (!c) return;
    c->format[0] = 0;
    if (!text || text[0] == 0) return;
    const int16_t type = FieldTypeOfColumn(*c);
    // Date and time columns store the number of the format as digits, not its text: a match with
    // the third entry of the list is stored as "3". DrawContent looks the number up again to show
    // the text.
    if (type == kDateType || type == kTimeType) {
        const int16_t list = type == kDateType ? kDateFormats : kTimeFormats;
        for (int16_t n = 1; n < 100; ++n) {
            uint8_t item[256] = {0};
            GetIndexedString(item, list, n);
            // An empty string marks the end of the list. If nothing matched by then, the format
            // stays empty.
            if (item[0] == 0) break;
            if ((ComparePStringsWildcard(item, text) & 0xFF) == 0) {
                const std::string number = std::to_string(n);
                c->format[0] = uint8_t(number.size());
                std::memcpy(c->format + 1, number.data(), number.size());
                break;
            }
        }
        return;
    }
    CopyText(text, c->format, kMostCellText);
}

// Switches one function in the selected break-row cell, or in all break rows when a whole column
// is selected. Title and detail cells have no functions and are refused.
void ReportAreaPane::SetFunction(int16_t bit, bool on) {
    if (!record_ || bit < 0 || bit > 4 || !column_ || (line_ && line_ < 3)) return;
    for (int16_t l = 3; l <= LineCount(); ++l) {
        if (line_ && l != line_) continue;
        ReportBreakRow* row = Row(column_, l);
        if (on) {
            row->functions = uint8_t(row->functions | kFunctionBits[bit]);
            // A break-row cell shows either a label or functions, and the drawing puts the label
            // first. An old label would therefore hide the function just set.
            row->label[0] = 0;
        } else {
            row->functions = uint8_t(row->functions & ~kFunctionBits[bit]);
        }
    }
    ComputeGeometry();
    Invalidate();
}

// --- The sort list ---

void ReportAreaPane::ToggleSortColumn(int16_t column, bool add, bool notify) {
    ReportColumn* c = Column(column);
    if (!c) return;
    // Such columns can't be sorted by. They are refused when adding, yet an entry that is already
    // there can still be taken out.
    const bool onlyRemove = (c->isFieldColumn && c->columnField == 0) || c->columnSubfield != 0;
    // A column in the list is removed even when `add` is true, so callers wanting a fixed state
    // have to check first, as command 23 does. Without `add`, a column that isn't listed changes
    // nothing and nobody is notified.
    if (const int16_t k = SortPositionOf(record_, column); k >= 0) RemoveSortEntryAt(record_, k);
    else if (add && !onlyRemove && record_->sortCount < kMostSortEntries) record_->sortEntries[record_->sortCount++] = column;
    else return;
    if (notify) NotifySort();
    Invalidate();
}

// The sign alone holds the direction: -3 sorts by column 3 the other way round from 3. Positions
// count from 1.
void ReportAreaPane::ReverseSortEntry(int16_t position) {
    if (!record_ || position < 1 || position > record_->sortCount) return;
    record_->sortEntries[position - 1] = int16_t(-record_->sortEntries[position - 1]);
    NotifySort();
}

// Puts the entry in front of the one now at position `to`, or at the end when `to` is below 1.
void ReportAreaPane::MoveSortEntry(int16_t from, int16_t to) {
    if (!record_ || from < 1 || from > record_->sortCount) return;
    const int16_t entry = record_->sortEntries[from - 1];
    RemoveSortEntryAt(record_, int16_t(from - 1));
    // Taking the entry out first shifts those behind it down, so a target behind it is one less.
    // Moving 1 to 4 in the entries 1, 2, 3, 4 removes it, inserts at position 3 and gives 2, 3, 1,
    // 4.
    int16_t at = to < 1 ? int16_t(record_->sortCount + 1) : (to > from ? int16_t(to - 1) : to);
    // The place right after the last entry is still allowed, while anything beyond would leave a
    // gap.
    at = std::clamp<int16_t>(at, 1, int16_t(record_->sortCount + 1));
    for (int16_t i = record_->sortCount; i >= at; --i) record_->sortEntries[i] = record_->sortEntries[i - 1];
    record_->sortEntries[at - 1] = entry;
    ++record_->sortCount;
    NotifySort();
}

// --- In-place editing ---

void ReportAreaPane::TextOfCell(int16_t column, int16_t line, uint8_t* text) {
    text[0] = 0;
    ReportColumn* c = Column(column);
    if (!c) return;
    if (line == 1) std::memcpy(text, c->title, size_t(c->title[0]) + 1);
    else if (line == 2) std::memcpy(text, c->format, size_t(c->format[0]) + 1);
    else if (ReportBreakRow* row = Row(column, line)) std::memcpy(text, row->label, size_t(row->label[0]) + 1);
}

// Changes the current port's font, size and face and doesn't restore them. Code that measures or
// draws something else afterwards has to set its own.
void ReportAreaPane::UseCellFont(int16_t column, int16_t line) {
    ReportColumn* c = Column(column);
    if (!c) return;
    const CellStyle s = StyleOf(c, Row(column, line), line);
    TbxTextFont(*s.font);
    TbxTextSize(*s.size);
    TbxTextFace(*s.style);
}

// Opens a text edit over the selected cell with its whole text selected. Refused while another
// edit is open or when only a line or a column is selected.
bool ReportAreaPane::BeginCellEditing() {
    if (edit_ || !record_ || !column_ || !line_) return false;
    ReportBreakRow* row = Row(column_, line_);
    // A cell being edited is to hold a label, so its functions are dropped.
    if (row && row->functions) row->functions = 0;
    Rect cell = CellRect(column_, line_);
    TbxInsetRect(&cell, 2, 2);
    // The font has to be set in the port before TbxTENew, because a new text edit takes over the
    // port's current settings.
    UseCellFont(column_, line_);
    edit_ = TbxTENew(&cell, &cell);
    if (!edit_) return false;
    uint8_t text[256];
    TextOfCell(column_, line_, text);
    TbxTESetText(text + 1, text[0], edit_);
    TbxTESetSelect(0, text[0], edit_);
    const CellStyle s = StyleOf(Column(column_), row, line_);
    // The stored 10 to 13 become 0 to 3. Of these, 2 is centred and 3 right-aligned, while the
    // rest use the default alignment.
    const int16_t j = *s.justification ? int16_t(*s.justification - 10) : 0;
    TbxTESetAlignment(j == 3 ? -1 : j == 2 ? 1 : 0, edit_);
    // The edited cell is kept apart from the selection, so that the text returns to the right cell
    // even if the selection has changed by the time the edit ends.
    editColumn_ = column_;
    editLine_ = line_;
    return true;
}

// Stores the text, cut to 50 bytes, in the cell where editing began. There is no way to discard
// it: every caller that ends an edit keeps what was typed.
void ReportAreaPane::EndCellEditing() {
    if (!edit_) return;
    Handle text = TbxTEGetText(edit_);
    uint8_t p[256] = {0};
    const int32_t length = text ? std::min<int32_t>(TbxGetHandleSize(text), kMostCellText) : 0;
    p[0] = uint8_t(length);
    // Copied out before TbxTEDispose, which releases the text together with the edit.
    if (length > 0) std::memcpy(p + 1, TbxDeref(text), size_t(length));
    TbxTEDispose(edit_);
    // Cleared before the cell is stored, so that nothing called below takes the edit for still
    // open.
    edit_ = 0;
    // SetColumnFormat acts on the selected column, so the selection is moved to the edited cell
    // for a moment and then put back.
    const int16_t savedColumn = column_, savedLine = line_;
    column_ = editColumn_;
    line_ = editLine_;
    if (ReportColumn* c = Column(editColumn_)) {
        if (editLine_ == 1) std::memcpy(c->title, p, size_t(p[0]) + 1);
        else if (editLine_ == 2) SetColumnFormat(p);
        else if (ReportBreakRow* row = Row(editColumn_, editLine_)) std::memcpy(row->label, p, size_t(p[0]) + 1);
    }
    column_ = savedColumn;
    line_ = savedLine;
    ComputeGeometry();
    Invalidate();
}

// --- Commands ---

void ReportAreaPane::DoCommand(int32_t command, int32_t value, Handle tableDefinition) {
    if (!record_) return;
    // Fetched before the switch and used only by commands that insert or delete nothing. The
    // others look the column up again themselves.
    ReportColumn* c = Column(column_);
    switch (command) {
    case 1:
        // InsertColumn leaves the new column selected, so the formula editor opens for it.
        InsertColumn();
        EditColumnContents(column_);
        break;
    case 2: DeleteColumn(); break;
    case 3: ToggleHidden(); break;
    case 4:
        if (c) c->autoWidth ^= 1;
        ComputeGeometry();
        break;
    case 5:
        if (c) c->repeatValues ^= 1;
        break;
    case 6:
        // A valid value is a position in the sort list, whose entry may be negative. Any other
        // value, such as 0, means the selected column.
        if (value >= 1 && value <= record_->sortCount) EditColumnContents(int16_t(std::abs(record_->sortEntries[value - 1])));
        else EditColumnContents(column_);
        break;
    case 7: InsertBreakLine(false); break;
    case 8: DeleteBreakLine(); break;
    case 10:
        if (line_ > 2) record_->pageBreakLevel = int16_t(record_->breakRowCount - line_ + 2);
        break;
    case 11: case 12: case 13: case 14: case 15: SetFunction(int16_t(command - 11), value != 0); break;
    case 20: InsertBreakLine(true); break;
    case 21: record_->withFrame = value ? 1 : 0; break;
    case 23:
        if (column_) {
            const bool in = SortPositionOf(record_, column_) >= 0;
            // The value is the state wanted. Toggling only when it differs makes a repeated
            // command harmless.
            if ((value != 0) != in) ToggleSortColumn(column_, value != 0, true);
        }
        break;
    case 24:
        if (value >= 1 && value <= record_->sortCount) {
            RemoveSortEntryAt(record_, int16_t(value - 1));
            NotifySort();
        }
        break;
    case 26: ReverseSortEntry(int16_t(value)); break;
    // The high word is the entry to move and the low word its target, one higher than
    // MoveSortEntry's. A low word of 5 means in front of entry 4, and 1 or 0 means the end.
    case 28: MoveSortEntry(int16_t(value >> 16), int16_t((value & 0xFFFF) - 1)); break;
    // The high word is the field number, and the low word is the column to fill, with 0 for a new
    // one.
    case 29: AddFieldColumn(tableDefinition, int16_t(value >> 16), int16_t(value & 0xFFFF), false); break;
    case 30: {
        // The column that shows the field, new or already there (which the
        // add selects), is toggled in the sort list; a refused field keeps
        // the selection.
        const int16_t column = column_, line = line_;
        // With the selection cleared, a column selected afterwards can only come from
        // AddFieldColumn, whose result alone doesn't tell "already shown" from "refused".
        column_ = 0;
        AddFieldColumn(tableDefinition, int16_t(value >> 16), int16_t(value & 0xFFFF), false);
        if (column_) {
            ToggleSortColumn(column_, true, true);
        } else {
            column_ = column;
            line_ = line;
        }
        break;
    }
    case -2: case -3:
        if (edit_) {
            TbxZeroScrap();
            TbxTECopy(edit_);
            // Cutting is a copy followed by a deletion. The scrap was emptied before the copy.
            if (command == -2) TbxTEDelete(edit_);
        }
        break;
    case -4:
        if (edit_) TbxTEPaste(edit_);
        break;
    case -6:
        if (edit_) TbxTEDelete(edit_);
        else ClearSelection();
        break;
    default: break;
    }
    Invalidate();
}

// Gathers from the selection what the menus and boxes should show, without changing the record.
// ContextClick uses it too, after it has moved the selection. Without a record the default state
// is returned.
ReportAreaMenuState ReportAreaPane::MenuState() {
    ReportAreaMenuState m;
    if (!record_) return m;
    const bool wholeColumn = column_ && !line_, wholeLine = line_ && !column_;
    const bool breakLine = wholeLine && line_ >= 3;
    if (edit_) {
        const TERec* te = TbxDerefAs<TERec>(edit_);
        // Cut, copy and clear need at least one selected character in the open edit.
        const bool range = te->selStart != te->selEnd;
        m.editItems[3] = m.editItems[4] = m.editItems[6] = range;
        int32_t offset = 0;
        // Paste depends on the scrap holding text at this moment, so it is asked anew each time.
        m.editItems[5] = TbxGetScrap(0, MakeFourCharCode("TEXT"), &offset) > 0;
    } else {
        m.editItems[6] = column_ || line_;
    }
    m.editItems[9] = m.editItems[10] = wholeColumn;
    m.editItems[12] = record_->columnCount > 0;
    m.editItems[13] = breakLine && record_->columnCount > 0;
    m.editItems[14] = breakLine && line_ < LineCount();
    m.editItems[17] = breakLine;
    m.editItems[16] = wholeColumn || wholeLine;
    const bool hidden = wholeColumn ? Column(column_)->hidden != 0 : wholeLine && ReportLineHidden(record_, line_ - 1);
    // The number of a string in list 852, which ContextClick puts into item 3 of its menus.
    m.hideShowText = hidden ? 34 : 35;
    m.columnItemText = column_ ? 46 : 47;
    m.fontNumber = SelectionFont();
    const int16_t style = SelectionStyle();
    // A style of -1 means mixed. It marks neither the plain item nor any other: the test for > 0
    // below matters because all bits of -1 are set.
    if (style == 0) m.styleItem[1] = 1;
    for (int16_t k = 0; k < 5 && style > 0; ++k)
        if (style & (1 << k)) m.styleItem[k + 2] = 1;
    const int16_t justification = SelectionJustification();
    // The reverse of SetCellJustification: 12 gives item 10. A mixed selection gives -1 and marks
    // nothing.
    m.justificationItem = justification >= 10 && justification <= 13 ? int16_t(justification - 2)
                          : justification == 0                     ? int16_t(8)
                                                                   : int16_t(0);
    if (const int16_t size = SelectionSize(); size > 0) {
        // Item 20 is for a size outside the list, so 13 gives 20, while 12 has index 2 and gives
        // item 15.
        m.sizeItem = 20;
        for (int16_t k = 0; k < 7; ++k)
            if (kListedSizes[k] == size) m.sizeItem = int16_t(13 + k);
    }
    m.functionsEnabled = (column_ && line_ >= 3) || wholeColumn;
    if (m.functionsEnabled) {
        // Starting from all bits and masking with each selected row leaves the functions that
        // every one of them has, so a function set in just some rows isn't shown as on.
        uint8_t all = 0xFF;
        for (int16_t l = 3; l <= LineCount(); ++l)
            if (!line_ || l == line_) all &= Row(column_, l)->functions;
        m.functionsShown = all;
    }
    if (ReportColumn* c = Column(column_)) {
        const bool noField = c->isFieldColumn && c->columnField == 0;
        m.columnBoxesEnabled = !noField;
        m.sortEnabled = !noField && c->columnSubfield == 0;
        m.autoWidthOn = c->autoWidth;
        m.repeatOn = c->repeatValues;
        m.sortOn = SortPositionOf(record_, column_) >= 0;
    }
    return m;
}

// --- Geometry and drawing ---

void ReportAreaPane::HeaderText(int16_t column, uint8_t* source) {
    source[0] = 0;
    ReportColumn* col = Column(column);
    if (!col) return;
    Handle definition = GetTableDefinition(record_->tableNumber);
    // A formula is turned back into text, cut to the 255 bytes a length-prefixed string can hold.
    // The text handle belongs to the caller of the conversion and is released here.
    if (!col->isFieldColumn && col->formula) {
        Handle text = 0;
        int32_t length = 0;
        FormulaTokensToText(definition, col->formula, &text, &length);
        if (text) {
            source[0] = uint8_t(std::min<int32_t>(length, 255));
            std::memcpy(source + 1, TbxDeref(text), source[0]);
            TbxDisposeHandle(text);
        }
    } else if (col->columnField > 0) {
        CodeToken token{};
        token.kind = kFieldToken;
        token.field.table = col->columnTable;
        // For a subfield column this names the subtable field, not the subfield.
        token.field.field = col->columnField;
        GetFieldTokenTitle(&token, definition, source);
    }
}

// Recomputes the widths of automatic columns and then all line heights, and has to run after any
// change to texts, fonts, functions or the number of columns and lines. The order matters, because
// the heights depend on where texts wrap. It leaves the port's font changed.
void ReportAreaPane::ComputeGeometry() {
    if (!record_) return;
    FontInfo info{};
    for (int16_t c = 1; c <= record_->columnCount; ++c) {
        ReportColumn* col = Column(c);
        // A fixed-width column keeps the width the user dragged it to.
        if (!col->autoWidth) continue;
        uint8_t header[256];
        HeaderText(c, header);
        TbxTextFont(record_->defaultFont);
        TbxTextSize(record_->defaultSize);
        TbxTextFace(kBold);
        // Measured in the same bold default font in which DrawContent draws the header, so the
        // header fits as well.
        int16_t widest = TbxStringWidth(header);
        for (int16_t l = 1; l <= LineCount(); ++l) {
            UseCellFont(c, l);
            uint8_t text[256];
            TextOfCell(c, l, text);
            int16_t w = TbxStringWidth(text);
            if (ReportBreakRow* row = Row(c, l); row && text[0] == 0 && row->functions) {
                for (int16_t k = 0; k < 5; ++k)
                    if (row->functions & kFunctionBits[k]) {
                        uint8_t name[256] = {0};
                        GetIndexedString(name, kFunctionNames, int16_t(k + 1));
                        // The 20 pixels are the place of the icon, as DrawContent starts the name
                        // at the cell's left + 20.
                        w = std::max<int16_t>(w, int16_t(TbxStringWidth(name) + 20));
                    }
            }
            widest = std::max(widest, w);
        }
        // Adds 13 pixels of room to the widest text and stops at 2000, the same upper limit as
        // dragging has. A widest text of 87 gives a width of 100.
        col->width = int16_t(std::min(13 + widest, 2000));
    }
    for (int16_t l = 1; l <= LineCount() && l <= 22; ++l) {
        int16_t tallest = 0;
        for (int16_t c = 1; c <= record_->columnCount; ++c) {
            UseCellFont(c, l);
            TbxGetFontInfo(&info);
            if (ReportBreakRow* row = Row(c, l); row && row->label[0] == 0) {
                int16_t lines = 0;
                for (int16_t k = 0; k < 5; ++k)
                    if (row->functions & kFunctionBits[k]) ++lines;
                lines = std::max<int16_t>(lines, 1);
                // Functions stand one below the other, each at least 15 high. Two of them in a
                // font 12 high take 15 * 2 + 4 = 34, and an empty break cell counts as one line,
                // 19.
                tallest = std::max<int16_t>(tallest, int16_t(std::max(15, info.ascent + info.descent + info.leading) * lines + 4));
                continue;
            }
            // A text takes its own lines with automatic width, else the
            // lines it wraps into within the width less 4; an empty one none.
            uint8_t text[256];
            TextOfCell(c, l, text);
            const ReportColumn* col = Column(c);
            const int16_t lines = TextLineCount(text, col->autoWidth ? int16_t(0) : int16_t(col->width - 4));
            if (lines > 0)
                tallest = std::max<int16_t>(tallest, int16_t((info.ascent + info.descent + info.leading) * lines + 4));
        }
        // Reached when no cell asked for any height: all titles or formats are empty, or there are
        // no columns. The line stays tall enough to be clicked.
        if (tallest == 0) tallest = int16_t(l >= 3 ? 19 : 16);
        record_->lineHeights[l - 1] = tallest;
    }
    // The bars reach as far as the columns and lines now go.
    UpdateScrollBars();
}

Rect ReportAreaPane::CellRect(int16_t column, int16_t line) {
    Rect r{};
    if (!record_) return r;
    int16_t x = int16_t(bounds.left + labelWidth);
    // Sums the widths of the visible columns before this one. With bounds.left 0, labelWidth 80
    // and widths 60 and 50, column 2 spans 80 + 60 = 140 to 190.
    for (int16_t c = int16_t(firstColumn + 1); c < column && c <= record_->columnCount; ++c) x = int16_t(x + Column(c)->width);
    const int16_t gridTop = int16_t(bounds.top + kRulerHeight);
    int16_t y = int16_t(gridTop + kHeaderBandHeight);
    for (int16_t l = int16_t(firstLine + 1); l < line && l <= 22; ++l) y = int16_t(y + record_->lineHeights[l - 1]);
    r.left = column ? x : bounds.left;
    r.right = column ? int16_t(x + (Column(column) ? Column(column)->width : 0)) : int16_t(bounds.left + labelWidth);
    r.top = line ? y : gridTop;
    r.bottom = line ? int16_t(y + (line <= 22 ? record_->lineHeights[line - 1] : 0)) : int16_t(gridTop + kHeaderBandHeight);
    return r;
}

void ReportAreaPane::HitCell(Point p, int16_t* column, int16_t* line) {
    *column = *line = -1;
    // A point outside the area or in the ruler leaves both results at -1. Inside, 0 stands for the
    // label or header band, and -1 for the empty space past the last column or line.
    if (!record_ || !TbxPtInRect(p, &bounds) || p.v < bounds.top + kRulerHeight) return;
    *column = p.h < bounds.left + labelWidth ? int16_t(0) : int16_t(-1);
    for (int16_t c = int16_t(firstColumn + 1); *column < 0 && c <= record_->columnCount; ++c) {
        const Rect r = CellRect(c, 1);
        // The right edge belongs to the next column, so neighbouring columns never both claim a
        // point.
        if (p.h >= r.left && p.h < r.right) *column = c;
    }
    *line = p.v < bounds.top + kRulerHeight + kHeaderBandHeight ? int16_t(0) : int16_t(-1);
    for (int16_t l = int16_t(firstLine + 1); *line < 0 && l <= LineCount(); ++l) {
        const Rect r = CellRect(1, l);
        if (p.v >= r.top && p.v < r.bottom) *line = l;
    }
}

void ReportAreaPane::DrawContent() {
    TbxEraseRect(&bounds);
    if (!record_) return;
    const RGBColor black{0, 0, 0}, grey{40000, 40000, 40000};
    const Pattern* lightGray = &TbxDrawingGlobals()->ltGray;
    // Every cell sets its own clipping, so the port's clip region is saved here and put back after
    // the last cell.
    Handle clip = TbxNewRgn();
    if (clip) TbxGetClip(clip);
    // Each cell draws inside itself.
    auto clipTo = [&](const Rect& r) {
        Rect inside = r;
        TbxSectRect(&inside, &bounds, &inside);
        TbxClipRect(&inside);
    };
    // The label band.
    TbxTextFont(record_->defaultFont);
    TbxTextSize(record_->defaultSize);
    for (int16_t l = int16_t(firstLine + 1); l <= LineCount(); ++l) {
        const Rect r = CellRect(0, l);
        if (r.top >= bounds.bottom) break;
        uint8_t name[256] = {0};
        // The same count from the bottom as in the page-break command, so the label's number
        // agrees with pageBreakLevel.
        const int16_t level = int16_t(record_->breakRowCount - l + 2);
        GetIndexedString(name, kLineNames, l == 1 ? 1 : l == 2 ? 2 : l == LineCount() ? 4 : 3);
        if (l >= 3 && l < LineCount()) {
            const std::string number = std::to_string(level);
            std::memcpy(name + 1 + name[0], number.data(), number.size());
            name[0] = uint8_t(name[0] + number.size());
        }
        // The level that starts a new page is shown by a bold, underlined label.
        TbxTextFace(l >= 3 && level > 0 && level == record_->pageBreakLevel ? int16_t(kBold | kUnderline) : int16_t(0));
        // Level n goes with the nth sort entry, so levels beyond the list are greyed: with one
        // entry, Level 2 is grey and Level 1 isn't.
        if (l >= 3 && level > record_->sortCount && l < LineCount()) TbxFillRect(&r, lightGray);
        TbxMoveTo(int16_t(r.left + 3), int16_t(r.bottom - 5));
        TbxDrawString(name);
        TbxMoveTo(r.left, int16_t(r.bottom - 1));
        TbxLineTo(int16_t(bounds.right - 1), int16_t(r.bottom - 1));
    }
    for (int16_t c = int16_t(firstColumn + 1); c <= record_->columnCount; ++c) {
        ReportColumn* col = Column(c);
        const Rect head = CellRect(c, 0);
        // Columns run from left to right, so the first one that starts past the edge ends the
        // drawing.
        if (head.left >= bounds.right) break;
        // The header band: the field reference or the formula.
        uint8_t source[256] = {0};
        HeaderText(c, source);
        TbxTextFont(record_->defaultFont);
        TbxTextSize(record_->defaultSize);
        TbxTextFace(kBold);
        clipTo(head);
        TbxMoveTo(int16_t(head.left + 3), int16_t(head.bottom - 5));
        TbxDrawString(source);
        clipTo(bounds);
        // A grey border marks a fixed-width column, the kind whose border DraggableBorderAt lets
        // the user drag.
        TbxRGBForeColor(col->autoWidth ? &black : &grey);
        TbxMoveTo(int16_t(head.right - 1), int16_t(bounds.top + kRulerHeight));
        TbxLineTo(int16_t(head.right - 1), int16_t(bounds.bottom - 1));
        TbxRGBForeColor(&black);
        for (int16_t l = int16_t(firstLine + 1); l <= LineCount(); ++l) {
            const Rect cell = CellRect(c, l);
            if (cell.top >= bounds.bottom) break;
            clipTo(cell);
            // The fill comes before the contents, so that the text of a hidden column or line
            // stays readable on it.
            if (col->hidden || ReportLineHidden(record_, l - 1)) TbxFillRect(&cell, lightGray);
            if (edit_ && c == editColumn_ && l == editLine_) {
                // The open edit draws its own text. Skipping the rest keeps the stored text from
                // being drawn over it and the cell from being inverted.
                TbxTEUpdate(&cell, edit_);
                continue;
            }
            UseCellFont(c, l);
            FontInfo info{};
            TbxGetFontInfo(&info);
            const int16_t lineHeight = int16_t(info.ascent + info.descent + info.leading);
            ReportBreakRow* row = Row(c, l);
            if (row && row->label[0] == 0 && row->functions) {
                int16_t y = int16_t(cell.top + 2);
                for (int16_t k = 0; k < 5; ++k) {
                    if (!(row->functions & kFunctionBits[k])) continue;
                    if (Handle icon = TbxGetIcon(int16_t(kFirstFunctionIcon + k))) {
                        const Rect at{y, int16_t(cell.left + 2), int16_t(y + 16), int16_t(cell.left + 18)};
                        TbxPlotIcon(&at, icon);
                    }
                    uint8_t name[256] = {0};
                    GetIndexedString(name, kFunctionNames, int16_t(k + 1));
                    TbxMoveTo(int16_t(cell.left + 20), int16_t(y + info.ascent));
                    TbxDrawString(name);
                    y = int16_t(y + std::max<int16_t>(15, lineHeight));
                }
            } else {
                uint8_t text[256];
                TextOfCell(c, l, text);
                const int16_t type = FieldTypeOfColumn(*col);
                if (l == 2 && (type == kDateType || type == kTimeType) && text[0]) {
                    uint8_t item[256] = {0};
                    // The stored text is the number of the format. It has no terminator, so it
                    // goes through a std::string for atoi.
                    GetIndexedString(item, type == kDateType ? kDateFormats : kTimeFormats, int16_t(std::atoi(
                        std::string(reinterpret_cast<const char*>(text + 1), text[0]).c_str())));
                    std::memcpy(text, item, size_t(item[0]) + 1);
                }
                TbxMoveTo(int16_t(cell.left + 2), int16_t(cell.top + 2 + info.ascent));
                TbxDrawString(text);
            }
            if (c == column_ || l == line_) {
                // True for the selected cell itself, for all cells of a selected column and for
                // all cells of a selected line. Inverting comes last, so it covers fill and text
                // together.
                const bool selected = (column_ == c && line_ == l) || (column_ == c && !line_) || (line_ == l && !column_);
                if (selected) TbxInvertRect(&cell);
            }
        }
        clipTo(bounds);
    }
    if (clip) {
        TbxSetClip(clip);
        TbxDisposeRgn(clip);
    }
    if (column_ && !line_) {
        const Rect head = CellRect(column_, 0);
        TbxInvertRect(&head);
    }
    if (line_ && !column_) {
        const Rect label = CellRect(0, line_);
        TbxInvertRect(&label);
    }
    DrawRuler();
    TbxFrameRect(&bounds);
    FrameDropFeedback();
}

namespace {
int16_t PrintRecordWord(const ReportDocument* record, size_t offset) {
    int16_t v;
    // Copied bytewise, since the print record is held as plain bytes and the offset needn't be
    // aligned for an int16_t.
    std::memcpy(&v, record->printRecord + offset, 2);
    return v;
}
} // namespace

// The ruler over the grid in the record's unit, its zero at the report's
// left edge; for the printer, a dashed line where the printable width ends.
void ReportAreaPane::DrawRuler() {
    const Rect ruler{bounds.top, bounds.left, int16_t(bounds.top + kRulerHeight), bounds.right};
    TbxEraseRect(&ruler);
    TbxMoveTo(ruler.left, int16_t(ruler.bottom - 1));
    TbxLineTo(int16_t(ruler.right - 1), int16_t(ruler.bottom - 1));
    // The pixel where the report's left edge would be. Columns scrolled off move it to the left,
    // so the ruler's numbers keep to the report and not to the window.
    int32_t origin = bounds.left + labelWidth;
    for (int16_t c = 1; c <= firstColumn && c <= record_->columnCount; ++c) origin -= Column(c)->width;
    int16_t resolution = PrintRecordWord(record_, 6); // horizontal
    if (resolution <= 0) resolution = 72;
    // Pixels between ticks, and every how many ticks a number goes.
    double tick = 10;
    int numbered = 5;
    // Ticks 2 mm apart with every fifth one numbered in centimetres: at 72 dots per inch that is
    // about 5.67 pixels a tick.
    if (record_->rulerUnit == 1) tick = resolution / 2.54 / 5;
    // Ticks a quarter inch apart, every second one numbered: at 72 dots per inch the ticks are 18
    // pixels apart and the numbers run 0.5, 1.0, 1.5.
    if (record_->rulerUnit == 2) tick = resolution / 4.0, numbered = 2;
    TbxTextFont(record_->defaultFont);
    TbxTextSize(9);
    TbxTextFace(0);
    const int16_t left = int16_t(bounds.left + labelWidth);
    for (int32_t k = 0; k < 100000; ++k) {
        // Computed from k each time instead of adding up, so rounding a fractional tick doesn't
        // build up along the ruler.
        const int32_t x = origin + int32_t(k * tick + 0.5);
        if (x >= bounds.right) break;
        if (x < left) continue;
        const bool number = k % numbered == 0;
        TbxMoveTo(int16_t(x), int16_t(ruler.bottom - 1));
        TbxLineTo(int16_t(x), int16_t(ruler.bottom - (number ? 8 : 4)));
        if (!number || k == 0) continue;
        char text[16];
        if (record_->rulerUnit == 0) std::snprintf(text, sizeof text, "%d", int(k * 10));
        else if (record_->rulerUnit == 1) std::snprintf(text, sizeof text, "%d", int(k / 5));
        else std::snprintf(text, sizeof text, "%.1f", k / 4.0);
        uint8_t p[16];
        p[0] = uint8_t(std::strlen(text));
        std::memcpy(p + 1, text, p[0]);
        TbxMoveTo(int16_t(x + 2), int16_t(ruler.bottom - 6));
        TbxDrawString(p);
    }
    if (record_->destination != kReportToPrinter) return;
    Rect page;
    std::memcpy(&page, record_->printRecord + kPrintRecordPageOffset, sizeof page);
    int32_t width = int32_t(page.right - page.left) - record_->leftMargin - record_->rightMargin;
    // A width this small can't come from a usable page setup, so 600 pixels stand in for it.
    if (width <= 9) width = 600;
    const int32_t x = origin + width;
    if (x < left || x >= bounds.right) return;
    for (int16_t y = bounds.top; y < bounds.bottom; y = int16_t(y + 8)) {
        TbxMoveTo(int16_t(x), y);
        // Draws 4 of every 8 pixels, which makes the dashes, and stops the last one at the area's
        // bottom edge.
        TbxLineTo(int16_t(x), int16_t(std::min<int32_t>(y + 3, bounds.bottom - 1)));
    }
}

int16_t ReportAreaPane::VisibleCount(bool horizontal) {
    // Counts the columns or lines that fit completely. The result is at least 1, so that paging
    // still moves on when a single column is wider than the view.
    if (!record_) return 1;
    int16_t n = 0;
    if (horizontal) {
        int32_t x = bounds.left + labelWidth;
        for (int16_t c = int16_t(firstColumn + 1); c <= record_->columnCount; ++c) {
            x += Column(c)->width;
            if (x > bounds.right) break;
            ++n;
        }
    } else {
        int32_t y = bounds.top + kRulerHeight + kHeaderBandHeight;
        for (int16_t l = int16_t(firstLine + 1); l <= LineCount() && l <= 22; ++l) {
            y += record_->lineHeights[l - 1];
            if (y > bounds.bottom) break;
            ++n;
        }
    }
    return std::max<int16_t>(n, 1);
}

void ReportAreaPane::ScrollTo(bool horizontal, int32_t first) {
    if (!record_) return;
    const int32_t count = horizontal ? record_->columnCount : LineCount();
    // The last column or line can become the first one shown, but nothing can scroll past it.
    // Without any, the position is 0.
    const int16_t clamped = int16_t(std::clamp<int32_t>(first, 0, std::max<int32_t>(count - 1, 0)));
    // A reference to the member itself, so the assignment below scrolls the chosen direction.
    int16_t& position = horizontal ? firstColumn : firstLine;
    if (position == clamped) return;
    // An open edit keeps the rectangle it was created with and wouldn't move with its cell, so it
    // is closed first.
    if (edit_) EndCellEditing();
    position = clamped;
    UpdateScrollBars();
    Invalidate();
}

void ReportAreaPane::UpdateScrollBars() {
    if (!record_) return;
    const struct {
        DialogItem* bar;
        int32_t count, first;
    } bars[] = {{horizontalBar, record_->columnCount, firstColumn}, {verticalBar, LineCount(), firstLine}};
    for (const auto& b : bars)
        if (Handle control = b.bar ? b.bar->GetControl() : 0) {
            TbxSetControlMinimum(control, 0);
            // The bar's value is the number of columns or lines scrolled off, hence a maximum of
            // one less than their count. ScrollTo uses the same limit.
            TbxSetControlMaximum(control, int16_t(std::max<int32_t>(b.count - 1, 0)));
            TbxSetControlValue(control, int16_t(b.first));
        }
}

bool ReportAreaPane::ScrollBarChanged(int16_t part, int32_t, int32_t* newValue, bool horizontal) {
    if (!record_) return false;
    int32_t first = horizontal ? firstColumn : firstLine;
    switch (part) {
    case kInUpButton: --first; break;
    case kInDownButton: ++first; break;
    case kInPageUp: first -= VisibleCount(horizontal); break;
    case kInPageDown: first += VisibleCount(horizontal); break;
    default:
        // Any other part, such as the dragged thumb, brings its position in newValue.
        if (newValue) first = *newValue;
        break;
    }
    ScrollTo(horizontal, first);
    // Gives back the position actually reached, which ScrollTo may have limited.
    if (newValue) *newValue = horizontal ? firstColumn : firstLine;
    return true;
}

// Gives the column whose right border is near the point, 0 for the label band's border and -1 for
// none, so callers must test for >= 0.
int16_t ReportAreaPane::DraggableBorderAt(Point p) {
    if (!record_ || !TbxPtInRect(p, &bounds) || p.v < bounds.top + kRulerHeight) return -1;
    for (int16_t c = int16_t(firstColumn + 1); c <= record_->columnCount; ++c) {
        const Rect r = CellRect(c, 0);
        if (r.left >= bounds.right) break;
        // The border is the column's last pixel, right - 1. With right = 140, a press from 137 to
        // 141 takes it. Automatic columns are passed over, since ComputeGeometry would overwrite a
        // dragged width.
        if (!Column(c)->autoWidth && std::abs(p.h - (r.right - 1)) <= kBorderSlop) return c;
    }
    if (std::abs(p.h - (bounds.left + labelWidth - 1)) <= kBorderSlop) return 0;
    return -1;
}

// Follows the mouse until the button is released, with 0 standing for the label band. It draws
// directly, because no update event is handled while this loop runs.
void ReportAreaPane::TrackBorder(int16_t column) {
    if (!record_ || (column && !Column(column))) return;
    const int16_t left = column ? CellRect(column, 0).left : bounds.left;
    auto follow = [&] {
        Point now;
        TbxGetMouse(&now);
        TbxGlobalToLocal(&now);
        // The + 1 puts the border's pixel, right - 1, right under the mouse. The range is 10 to
        // 2000.
        const int16_t width = int16_t(std::clamp<int32_t>(now.h - left + 1, kNarrowestColumn, 2000));
        int16_t& current = column ? Column(column)->width : labelWidth;
        // Without a change in width there is no redrawing, which avoids flicker while the mouse
        // rests.
        if (width == current) return;
        current = width;
        DrawContent();
    };
    while (TbxStillDown()) follow();
    // Once more after the release, to take in the last movement.
    follow();
    UpdateScrollBars();
    Invalidate();
}

Rect ReportAreaPane::DropBand(Point p) {
    // An empty rectangle means no column band, and FrameDropFeedback draws nothing for it.
    if (!record_ || !TbxPtInRect(p, &bounds) || p.h < bounds.left + labelWidth) return Rect{};
    const int16_t top = int16_t(bounds.top + kRulerHeight);
    int16_t end = int16_t(bounds.left + labelWidth);
    for (int16_t c = int16_t(firstColumn + 1); c <= record_->columnCount; ++c) {
        const Rect r = CellRect(c, 0);
        if (p.h >= r.left && p.h < r.right) return Rect{top, r.left, bounds.bottom, r.right};
        end = r.right;
    }
    // Past the last column the free space forms one band, and a drop there appends a column.
    return end < bounds.right ? Rect{top, end, bounds.bottom, bounds.right} : Rect{};
}

// The drop band framed with the grey pattern in exclusive-or: a second call
// takes the frame away.
void ReportAreaPane::FrameDropFeedback() {
    if (dropFeedback_.right <= dropFeedback_.left) return;
    PenState saved;
    TbxGetPenState(&saved);
    TbxPenPat(&TbxDrawingGlobals()->gray);
    TbxPenMode(kPatXor);
    TbxFrameRect(&dropFeedback_);
    TbxSetPenState(&saved);
}

void ReportAreaPane::LeaveDropRegion(Handle) {
    // The frame must be drawn away before the rectangle is cleared, since only the same rectangle
    // takes it off the screen.
    FrameDropFeedback();
    dropFeedback_ = Rect{};
}

bool ReportAreaPane::Hit(Point point, uint16_t modifiers) {
    if (!record_) return false;
    // A click with the control key opens the pop-up menu wherever it lands, so this comes before
    // borders and cells.
    if (modifiers & kControlKey) {
        Point at = point;
        ContextClick(&at);
        return true;
    }
    // Borders go before cells, because the sensitive strip lies over the columns on both sides.
    if (const int16_t border = DraggableBorderAt(point); border >= 0) {
        if (edit_) EndCellEditing();
        TrackBorder(border);
        return true;
    }
    int16_t column = 0, line = 0;
    HitCell(point, &column, &line);
    if (column < 0 || line < 0) return false;
    // A click into the cell being edited places the insertion point and must not reach
    // SetSelection, which would end the edit.
    if (edit_ && column == editColumn_ && line == editLine_) {
        TbxTEClick(point, false, edit_);
        return true;
    }
    // A second click on the selected column's header soon after the first
    // edits its contents.
    const uint32_t now = TbxTickCount();
    if (column > 0 && line == 0) {
        // The first click selects the column and notes column and time. The second counts only if
        // that column is still selected as a whole and the system's double-click time hasn't
        // passed.
        const bool again = column == column_ && !line_ && column == lastHeaderColumn_ && now - lastHeaderClick_ <= TbxGetDblTime();
        // Cleared after a pair, so a third quick click starts a new one instead of opening the
        // editor again.
        lastHeaderColumn_ = again ? int16_t(0) : column;
        lastHeaderClick_ = now;
        if (again) {
            EditColumnContents(column);
            return true;
        }
    }
    if (column > 0 && line > 0 && column == column_ && line == line_) {
        ReportBreakRow* row = Row(column, line);
        // A cell with functions isn't opened for typing by a second click, as BeginCellEditing
        // would drop them. The Return key still does that.
        if (row && row->functions) {
            row->label[0] = 0;
            Invalidate();
        } else {
            BeginCellEditing();
        }
        return true;
    }
    SetSelection(column, line);
    // Held down, the press opens the selection's pop-up menu.
    while (TbxStillDown()) {
        // Measured from the start of the click; 30 ticks are about half a second. Released
        // earlier, the press only selects.
        if (TbxTickCount() - now < kPopUpHoldTicks) continue;
        Point at = point;
        ContextClick(&at);
        break;
    }
    return true;
}

bool ReportAreaPane::DoubleClick(Point point, uint16_t) {
    int16_t column = 0, line = 0;
    HitCell(point, &column, &line);
    if (column > 0 && line == 0) {
        EditColumnContents(column);
        return true;
    }
    return false;
}

bool ReportAreaPane::HandleKey(int16_t character, uint16_t modifiers) {
    if (!record_) return false;
    enum : int16_t { kLeft = 28, kRight = 29, kUp = 30, kDown = 31, kReturn = 13, kEnter = 3, kEscape = 27,
                     kBackspace = 8, kDelete = 127, kTab = 9 };
    const bool arrow = character >= kLeft && character <= kDown;
    if (edit_) {
        // Enter and Escape both close the edit and keep its text. Return isn't among them and goes
        // into the text as a line break.
        if (character == kEnter || character == kEscape) {
            EndCellEditing();
            return true;
        }
        // Left to the caller while the edit stays open.
        if (character == kTab) return false;
        // Plain arrows move within the text. With the command, option or control key they fall
        // through and move the selection, which ends the edit through SetSelection.
        if (!arrow || !(modifiers & (kCommandKey | kOptionKey | kControlKey))) {
            TbxTEKey(character, edit_);
            return true;
        }
    }
    if (arrow) {
        int16_t c = column_, l = line_;
        // With nothing selected both numbers are 0, and the first arrow brings one of them to 1.
        // The other stays 0, so a whole column or line is selected.
        if (character == kLeft) c = int16_t(std::max(1, c - 1));
        if (character == kRight) c = int16_t(std::min<int>(record_->columnCount, c + 1));
        if (character == kUp) l = int16_t(std::max(1, l - 1));
        if (character == kDown) l = int16_t(std::min<int>(LineCount(), l + 1));
        SetSelection(c, l);
        return true;
    }
    if (character == kReturn || character == kEnter) return BeginCellEditing();
    enum : int16_t { kHome = 1, kEnd = 4, kPageUp = 11, kPageDown = 12 };
    switch (character) {
    case kHome: ScrollTo(false, 0); ScrollTo(true, 0); return true;
    // Scrolls just far enough to show the last line, going by the number of lines that fit now.
    case kEnd: ScrollTo(false, LineCount() - VisibleCount(false)); return true;
    case kPageUp: ScrollTo(false, firstLine - VisibleCount(false)); return true;
    case kPageDown: ScrollTo(false, firstLine + VisibleCount(false)); return true;
    default: break;
    }
    if (character == kBackspace || character == kDelete) {
        // A single cell is emptied, whereas a whole column or break line is removed.
        // DeleteBreakLine itself spares titles, details and the grand total.
        if (column_ && line_) ClearSelection();
        else if (column_) DeleteColumn();
        else if (line_) DeleteBreakLine();
        return true;
    }
    return false;
}

// Selects what lies under the point, shows the menu for a column, a line or a cell, and carries
// out the choice through the same commands as the menu bar.
void ReportAreaPane::ContextClick(Point* point) {
    if (!record_ || !point) return;
    int16_t column = 0, line = 0;
    HitCell(*point, &column, &line);
    // Outside the grid, or in the corner where label and header bands meet, there is nothing to
    // select.
    if (column < 0 || line < 0 || (column == 0 && line == 0)) return;
    SetSelection(column, line);
    const int16_t id = column && !line ? 655 : line && !column ? 656 : int16_t(657);
    Handle menu = TbxGetMenu(id);
    if (!menu) return;
    const ReportAreaMenuState state = MenuState();
    ReportColumn* c = Column(column_);
    // The cell menu's items in the buttons' order: count, minimum, maximum,
    // sum, average.
    static const int16_t kCellBits[5] = {4, 2, 3, 0, 1};
    if (id == 655) {
        uint8_t text[256] = {0};
        GetIndexedString(text, 852, state.hideShowText);
        if (text[0]) TbxSetMenuItemText(menu, 3, text);
        const bool noField = c->isFieldColumn && c->columnField == 0;
        for (int16_t item = 5; item <= 7 && noField; ++item) TbxDisableItem(menu, item);
        if (!state.sortEnabled) TbxDisableItem(menu, 6);
        TbxSetItemMark(menu, 6, state.sortOn ? kCheckMarkCharacter : 0);
        TbxSetItemMark(menu, 7, state.repeatOn ? kCheckMarkCharacter : 0);
        TbxSetItemMark(menu, 8, state.autoWidthOn ? kCheckMarkCharacter : 0);
    } else if (id == 656) {
        if (record_->columnCount < 1 || line_ <= 2) TbxDisableItem(menu, 1);
        if (line_ <= 2 || line_ == LineCount()) TbxDisableItem(menu, 2);
        uint8_t text[256] = {0};
        GetIndexedString(text, 852, state.hideShowText);
        if (text[0]) TbxSetMenuItemText(menu, 3, text);
    } else {
        const ReportBreakRow* row = Row(column_, line_);
        for (int16_t item = 1; item <= 5; ++item) {
            // Title and detail cells have no break row, so their functions can't be chosen.
            if (!row) TbxDisableItem(menu, item);
            else if (row->functions & kFunctionBits[kCellBits[item - 1]]) TbxSetItemMark(menu, item, kCheckMarkCharacter);
        }
    }
    Point global = *point;
    TbxLocalToGlobal(&global);
    const int32_t choice = TbxPopUpMenuSelect(menu, global.v, global.h, 1);
    // The low word holds the chosen item, and 0 means the menu was left without a choice.
    const int16_t item = int16_t(choice & 0xFFFF);
    TbxDisposeMenu(menu);
    if (item <= 0) return;
    if (id == 655) {
        // Maps items to DoCommand's numbers, 0 for none. Item 4 becomes command 6 with value 0,
        // which edits the selected column's contents.
        static const int16_t kColumnCommands[9] = {0, 1, 2, 3, 6, 0, 23, 5, 4};
        // Command 23 takes the wanted state and not a toggle, so the opposite of the present state
        // is passed.
        if (item == 6) DoCommand(23, SortPositionOf(record_, column_) >= 0 ? 0 : 1);
        else if (item >= 1 && item <= 8 && kColumnCommands[item]) DoCommand(kColumnCommands[item], 0);
    } else if (id == 656) {
        if (item == 1) DoCommand(7, 0);
        else if (item == 2) DoCommand(8, 0);
        else if (item == 3) DoCommand(3, 0);
    } else if (const ReportBreakRow* row = Row(column_, line_); row && item <= 5) {
        const int16_t bit = kCellBits[item - 1];
        SetFunction(bit, !(row->functions & kFunctionBits[bit]));
    }
}

FourCharCode ReportAreaPane::AcceptDrag(Point point, DialogItem*, Handle region, DragState* state) {
    FourCharCode kind = kRejectDrop;
    // When a drag offers both kinds, "crit" is taken, as it is asked for first.
    if (state && state->DropRegionAcceptsKind(MakeFourCharCode("crit"))) kind = MakeFourCharCode("crit");
    else if (state && state->DropRegionAcceptsKind(kDragFieldRef)) kind = kDragFieldRef;
    if (kind == kRejectDrop) return kind;
    // The drop region is the band framed (or the label band), so that the
    // frame moves when the mouse leaves it.
    const Rect band = DropBand(point);
    const Rect labels{int16_t(bounds.top + kRulerHeight), bounds.left, bounds.bottom, int16_t(bounds.left + labelWidth)};
    if (region) TbxRectRgn(region, band.right > band.left ? &band : &labels);
    // The frame is redrawn only when the band changes: the old one is drawn away by the
    // exclusive-or and the new one drawn. Doing this for each mouse move would flicker.
    if (std::memcmp(&band, &dropFeedback_, sizeof band) != 0) {
        FrameDropFeedback();
        dropFeedback_ = band;
        FrameDropFeedback();
    }
    return kind;
}

int32_t ReportAreaPane::ReceiveDrop(DialogItem*, Point point, void* data, int32_t length, FourCharCode kind) {
    // Takes the frame off before the grid changes, while the pixels under it are still those it
    // was drawn on.
    LeaveDropRegion(0);
    if (!record_ || !data) return 0;
    Handle definition = 0;
    int16_t field = 0;
    if (kind == MakeFourCharCode("crit")) {
        // A table definition's handle, or the number of the table (what the
        // editor's field list sends), and the field number. A value that is
        // neither finds no definition and adds nothing.
        if (length != 6) return 0;
        uint32_t reference = 0;
        std::memcpy(&reference, data, 4);
        std::memcpy(&field, static_cast<uint8_t*>(data) + 4, 2);
        if (FindTableOfHandle(Handle(reference))) definition = Handle(reference);
        else if (reference >= 1 && reference <= 32767) definition = GetTableDefinition(int16_t(reference));
        if (!definition) return 0;
    } else if (kind == kDragFieldRef) {
        if (length != 4) return 0;
        int32_t value = 0;
        std::memcpy(&value, data, 4);
        // The high word is the table, with 0 for the record's own, and the low word is the field.
        const int16_t table = int16_t(value >> 16);
        field = int16_t(value & 0xFFFF);
        if (field == 0) return 0;
        definition = GetTableDefinition(table ? table : record_->tableNumber);
    } else {
        return 0;
    }
    int16_t column = 0, line = 0;
    HitCell(point, &column, &line);
    // A drop on a column replaces its contents and one elsewhere appends a column. It is forced,
    // so the user can show the same field twice.
    AddFieldColumn(definition, field, column > 0 ? column : int16_t(0), true);
    Invalidate();
    return 1;
}
