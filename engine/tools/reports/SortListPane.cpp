// The report editor's sort list: the sort and break levels of the working
// record, one line each with its direction mark. What the user does here
// is told to the report area, which changes SortEntries; what the area
// changes comes back as events 24 (remove), 25 (append) and 27 (replace).
#include "engine/tools/reports/ReportEditor.h"

#include "engine/db/Structure.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/forms/text/FieldLists.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

namespace {

constexpr FourCharCode kDragSortLine = MakeFourCharCode("trir");
// The direction mark: from 21 to 5 pixels left of the line's right edge.
constexpr int16_t kMarkLeft = 21, kMarkRight = 5;
constexpr int16_t kDelete = 8, kForwardDelete = 127;

} // namespace

SortListPane::SortListPane(ReportEditorState* state) : state_(state) { typeCode = MakeFourCharCode("RSrt"); }

SortListPane::~SortListPane() {
    // The criteria go first: their lines are the list's, which the base
    // class frees after.
    delete entries;
}

bool SortListPane::Create(const uint8_t* data, const ItemStyle* style) {
    if (!ColumnListItem::Create(data, style)) return false;
    entries = new SortEntryList(state_->definition, state_->table, list);
    return true;
}

// Builds a sort entry from a 1-based column number. A number outside 1 to columnCount yields an
// ascending field entry with table and field zero, so the caller still gets one entry per level. A
// formula in the result is a fresh copy that the entry's receiver must own.
SortEntry SortListPane::EntryOfColumn(const ReportDocument* record, int16_t column) {
    SortEntry entry{};
    entry.ascending = 1;
    if (column < 1 || column > record->columnCount) {
        entry.isField = 1;
        return entry;
    }
    const ReportColumn& c = ReportColumns(record)[column - 1];
    if (c.isFieldColumn) {
        entry.isField = 1;
        entry.field.field = c.columnField;
        // A column of the record's own table is stored as table 0; only a column from another
        // table keeps its number.
        entry.field.table = c.columnTable == record->tableNumber ? 0 : c.columnTable;
    } else {
        Handle formula = c.formula;
        // TbxHandToHand overwrites its argument with the duplicate, so it works on the local
        // handle and the record's own formula stays untouched. If the copy fails, the entry has
        // formula 0.
        entry.formula = formula && TbxHandToHand(&formula) == noErr ? formula : 0;
    }
    return entry;
}

void SortListPane::ClearLines() {
    if (entries) entries->ClearEntries();
    Redraw();
    Invalidate();
}

// Rebuilds all lines from the record without telling the area, since the record is the source
// here.
void SortListPane::FillFromRecord(const ReportDocument* record) {
    if (!entries) return;
    entries->ClearEntries();
    const int16_t count = std::min<int16_t>(record->sortCount, kMostReportSortEntries);
    for (int16_t k = 0; k < count; ++k) {
        // The sign carries the direction and the magnitude the column: 3 sorts column 3 ascending,
        // -3 sorts it descending.
        const int16_t level = record->sortEntries[k];
        SortEntry entry = EntryOfColumn(record, int16_t(level < 0 ? -level : level));
        entry.ascending = level > 0 ? 1 : 0;
        entries->InsertEntry(entry, -1);
    }
    Redraw();
    Invalidate();
}

void SortListPane::Notify(int32_t command, intptr_t value, intptr_t sender) {
    ReportAreaPane* area = state_->dialog ? state_->dialog->Area() : nullptr;
    // A dropped field comes with its table's number.
    if (area) area->DoCommand(command, int32_t(value), command == kAreaAddSortField ? GetTableDefinition(int16_t(sender)) : 0);
}

// Applies the area's changes to the lines and sends nothing back, so a change cannot echo. Rows
// arrive 1-based and the entry list counts from 0.
bool SortListPane::HandleCommand(int32_t command, intptr_t value, intptr_t sender) {
    if (!entries) return false;
    switch (command) {
    case kAreaRemoveSortEntry: entries->RemoveEntry(int32_t(value) - 1); break;
    case kPaneAppendEntry:
    case kPaneReplaceEntry: {
        // An append carries the entry pointer in value; a replace needs value for the row, so its
        // pointer comes in sender.
        const auto* given = reinterpret_cast<const SortEntry*>(command == kPaneAppendEntry ? value : sender);
        if (!given) return false;
        SortEntry entry = *given;
        // The list owns a copy of a formula.
        if (!entry.isField && entry.formula) {
            Handle formula = entry.formula;
            entry.formula = TbxHandToHand(&formula) == noErr ? formula : 0;
            // Leaving before RemoveEntry keeps the old line in place when the formula can't be
            // copied. The command still counts as handled.
            if (!entry.formula) return true;
        }
        int32_t at = -1;
        if (command == kPaneReplaceEntry) {
            // Replacing row 3 removes index 2 and inserts at index 2, so the other lines keep
            // their order. An append leaves the index at -1, which adds at the end.
            at = int32_t(value) - 1;
            entries->RemoveEntry(at);
        }
        entries->InsertEntry(entry, at);
        break;
    }
    default: return false;
    }
    Redraw();
    Invalidate();
    return true;
}

void SortListPane::TrackClick(Point* point, uint16_t modifiers, bool released) {
    if (released || !list || !entries) return;
    Rect line{};
    const int16_t row = DialogListRowAtPoint(*point, &line);
    // With a right edge of 200, the mark takes clicks from 179 up to but not including 195. Clicks
    // elsewhere go to the base class.
    if (row >= 1 && row <= entries->Count() && point->h >= line.right - kMarkLeft && point->h < line.right - kMarkRight) {
        if (HierItem item = GetRow(row)) SelectHierListItem(list, item, false, 0);
        entries->ToggleDirection(row - 1);
        Redraw();
        Invalidate();
        Notify(kAreaReverseSortEntry, row);
        return;
    }
    ColumnListItem::TrackClick(point, modifiers, released);
}

bool SortListPane::HandleKey(int16_t character, uint16_t modifiers) {
    if (character == kDelete || character == kForwardDelete) {
        HierItem selected = list ? GetSelectedHierListItem(list) : 0;
        // The delete keys are consumed even with nothing selected, so they never reach the base
        // class.
        if (!selected || !entries) return true;
        int16_t row = 0;
        for (int16_t r = 1; r <= list->lineCount; ++r)
            if (GetHierListLineItem(list, r) == selected) row = r;
        if (row < 1) return true;
        entries->RemoveEntry(row - 1);
        Redraw();
        Invalidate();
        Notify(kAreaRemoveSortEntry, row);
        return true;
    }
    return ColumnListItem::HandleKey(character, modifiers);
}

// --- Dragging ---

void SortListPane::PrepareDrag(Point* point, DragState* state) {
    state->AddKind(kDragSortLine);
    // The row is kept 1-based, with 0 for none. GetDragData and ReceiveDrop both rely on it later
    // in the same drag.
    draggedRow = list ? int16_t(ListRowAtPoint(list, point->v, &state->outline) + 1) : 0;
}

bool SortListPane::GetDragData(FourCharCode kind, void** data, int32_t* length) {
    *data = nullptr;
    *length = 0;
    if (kind != kDragSortLine || !entries || draggedRow < 1 || draggedRow > entries->Count()) return false;
    Ptr block = TbxNewPtr(int32_t(sizeof(SortEntry)));
    if (!block) return false;
    const SortEntry entry = entries->EntryAt(draggedRow - 1);
    // This copies the bytes of the entry, so a formula travels as its handle, not as its contents.
    std::memcpy(block, &entry, sizeof entry);
    *data = block;
    *length = int32_t(sizeof entry);
    return true;
}

// Draws the frame in XOR mode: a second call for the same row erases it. Calls must therefore come
// in pairs, with the lines unmoved between them.
void SortListPane::FrameRow(int16_t row) {
    if (row < 1 || !list) return;
    HierItem item = GetRow(row);
    if (!item) return;
    Rect line{};
    bool found = false;
    // Probes the pane one pixel row at a time until the wanted line answers, which also fills in
    // its rectangle. A line scrolled out of view is never found and gets no frame.
    for (int16_t v = bounds.top; v < bounds.bottom && !found; ++v) found = ListRowAtPoint(list, v, &line) + 1 == row;
    if (!found || line.bottom <= line.top) return;
    TbxPenNormal();
    TbxPenPat(GrayPattern());
    TbxPenMode(kPatXor);
    TbxFrameRect(&line);
    TbxPenNormal();
}

FourCharCode SortListPane::AcceptDrag(Point point, DialogItem* source, Handle, DragState* state) {
    FourCharCode kind = kRejectDrop;
    // Sort lines are taken only from this pane, because the drop is resolved through its own
    // draggedRow.
    if (source == this && state->DropRegionAcceptsKind(kDragSortLine)) kind = kDragSortLine;
    else if (state->DropRegionAcceptsKind(kDragCriterion)) kind = kDragCriterion;
    if (kind == kRejectDrop) return kind;
    const int16_t row = DialogListRowAtPoint(point, nullptr);
    if (row != feedbackRow_) {
        FrameRow(feedbackRow_);
        feedbackRow_ = row;
        FrameRow(feedbackRow_);
    }
    return kind;
}

void SortListPane::LeaveDropRegion(Handle) {
    FrameRow(feedbackRow_);
    feedbackRow_ = 0;
}

int32_t SortListPane::ReceiveDrop(DialogItem* source, Point point, void* data, int32_t length, FourCharCode kind) {
    // The frame must be erased before the lines move, or the second XOR would hit a different
    // place.
    if (feedbackRow_) LeaveDropRegion(0);
    if (kind == kDragCriterion) {
        if (length != kCriterionSize || !data) return 0;
        int32_t table = 0;
        int16_t field = 0;
        // The criterion data is a 4-byte table number followed by a 2-byte field number.
        std::memcpy(&table, data, 4);
        std::memcpy(&field, static_cast<uint8_t*>(data) + 4, 2);
        // The field number goes in the high 16 bits and the table travels as sender. No line is
        // inserted here; the area answers with an append.
        Notify(kAreaAddSortField, intptr_t(uint32_t(uint16_t(field)) << 16), table);
        return 1;
    }
    if (kind != kDragSortLine || source != this || !entries) return 0;
    const int32_t count = entries->Count();
    const int32_t from = draggedRow;
    int32_t to = DialogListRowAtPoint(point, nullptr);
    if (to < 1 || to > count) to = -1;
    if (from < 1 || from > count || to == from || (to == -1 && from == count)) return 0;
    // The line lands before the target row, and taking it out first shifts later rows up by one.
    // Of 5 lines, row 2 dropped on row 4 goes to index 2, row 4 dropped on row 2 to index 1, and a
    // drop past the end to index 4.
    const int32_t index = to == -1 ? count - 1 : (from < to ? to - 2 : to - 1);
    entries->MoveEntry(from - 1, index);
    Redraw();
    Invalidate();
    // The high word is the old row, the low word the target plus one, so the end marker -1 becomes
    // 0 and can't overwrite the high word. Row 2 dropped on row 4 sends 2 and 5.
    Notify(kAreaMoveSortEntry, intptr_t((from << 16) | (to + 1)));
    return 1;
}
