/*
 * Draws a report's columns as a read-only grid and keeps the working record in step with commands
 * from the sort list and field list. The editor state is shared: the grid pane holds a pointer to
 * it, draws from its record and changes that record in HandleCommand, while the free functions
 * replace the record or set its defaults. Sort entries are signed 1-based column numbers, the sign
 * giving the direction. Changes that start in the grid are passed on to the sort list pane,
 * whereas changes that arrive as sort list events touch only the record.
 */
#include "engine/tools/reports/Placeholders.h"

#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/tools/reports/ReportEditor.h"
#include "engine/util/memory/ToolboxWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>

namespace {

// Field types that AddField turns away before it touches the record, so neither a column nor a
// sort entry results.
bool RefusedColumnType(uint8_t type) { return type == 3 || type == 10 || type == 30; }

// Gives the 1-based place of a column in the sort list, or 0 if it is not sorted. Both signs are
// compared, so a reversed entry is found too: with entries {2, -5}, column 5 is at position 2.
int16_t SortPosition(const ReportDocument* r, int16_t column) {
    for (int16_t k = 0; k < r->sortCount; ++k)
        if (r->sortEntries[k] == column || r->sortEntries[k] == -column) return int16_t(k + 1);
    return 0;
}

// Closes the gap and clears the freed slot: removing position 1 from {2, -5, 3} leaves {-5, 3, 0}
// and a count of 2. A position outside 1 to sortCount changes nothing, so callers need not check
// it first.
void RemoveSortPosition(ReportDocument* r, int16_t position) {
    if (position < 1 || position > r->sortCount) return;
    for (int16_t k = int16_t(position - 1); k + 1 < r->sortCount; ++k) r->sortEntries[k] = r->sortEntries[k + 1];
    r->sortEntries[--r->sortCount] = 0;
}

// The grid without editing: the column sources in the header band, the
// line labels at the left, and per column its title, format and break
// labels, each line one text line high.
class ReportGridPane : public DialogItem {
public:
    explicit ReportGridPane(ReportEditorState* state) : state_(state) { typeCode = MakeFourCharCode("Rept"); }

    void DrawContent() override {
        const ReportDocument& r = state_->record;
        TbxEraseRect(&bounds);
        TbxFrameRect(&bounds);
        TbxTextFont(r.defaultFont);
        TbxTextSize(r.defaultSize);
        FontInfo info{};
        TbxGetFontInfo(&info);
        // A line is never under 19 pixels: font metrics adding up to 13 are raised to 15, then 4
        // are added for spacing.
        const int16_t line = int16_t(std::max<int16_t>(15, int16_t(info.ascent + info.descent + info.leading)) + 4);
        const int16_t header = std::max<int16_t>(state_->headerHeight, line);
        const int16_t left = int16_t(bounds.left + state_->labelWidth);
        // Two fixed lines, title and format, come before the break rows.
        const int16_t lines = int16_t(2 + r.breakRowCount);
        auto text = [&](const uint8_t* s, int16_t h, int16_t v, int16_t right) {
            TbxMoveTo(int16_t(h + 3), int16_t(v + info.ascent + 2));
            uint8_t cut[256];
            // Strings here start with a length byte. The copy lets the loop below shorten the text
            // one character at a time until it fits, without changing the caller's string.
            std::memcpy(cut, s, size_t(s[0]) + 1);
            while (cut[0] > 0 && TbxStringWidth(cut) > right - h - 4) --cut[0];
            TbxDrawString(cut);
        };
        // The line labels.
        TbxTextFace(1);
        for (int16_t l = 1; l <= lines; ++l) {
            const int16_t top = int16_t(bounds.top + header + (l - 1) * line);
            if (top >= bounds.bottom) break;
            uint8_t label[256];
            const int16_t level = int16_t(r.breakRowCount - l + 2);
            GetIndexedString(label, kReportLineLabels, l <= 2 ? l : l == lines ? 4 : 3);
            if (l > 2 && l < lines) {
                const std::string n = std::to_string(level);
                // The digits go directly after the existing characters, and the length byte is
                // raised afterwards to include them.
                std::memcpy(label + 1 + label[0], n.data(), n.size());
                label[0] = uint8_t(label[0] + n.size());
            }
            text(label, bounds.left, top, left);
            TbxMoveTo(bounds.left, int16_t(top + line - 1));
            TbxLineTo(int16_t(bounds.right - 1), int16_t(top + line - 1));
        }
        // The columns.
        int16_t x = left;
        const ReportColumn* columns = ReportColumns(&r);
        for (int16_t c = 0; c < r.columnCount && columns && x < bounds.right; ++c) {
            const ReportColumn& col = columns[c];
            const int16_t width = std::max<int16_t>(col.width, 10);
            // The last visible column is cut at the pane's edge, but x later advances by the full
            // width, which ends the loop.
            const int16_t right = int16_t(std::min<int32_t>(x + width, bounds.right));
            uint8_t source[256] = {0};
            if (col.isFieldColumn && col.columnField > 0) {
                // A columnTable of 0 stands for the report's own table. If there is no definition,
                // or the field number is beyond its count, the source stays empty.
                Handle definition = GetTableDefinition(col.columnTable ? col.columnTable : r.tableNumber);
                if (definition && col.columnField <= FieldCountOf(definition))
                    GetFieldTitle(definition, col.columnField, source);
            } else if (!col.isFieldColumn) {
                std::memcpy(source, col.variableName, size_t(col.variableName[0]) + 1);
            }
            TbxTextFace(1);
            text(source, x, bounds.top, right);
            TbxTextFace(0);
            text(col.title, x, int16_t(bounds.top + header), right);
            text(col.format, x, int16_t(bounds.top + header + line), right);
            const ReportBreakRow* rows = ReportBreakRows(&col);
            for (int16_t b = 0; rows && b < r.breakRowCount; ++b)
                text(rows[b].label, x, int16_t(bounds.top + header + (2 + b) * line), right);
            TbxMoveTo(int16_t(right - 1), bounds.top);
            TbxLineTo(int16_t(right - 1), int16_t(bounds.top + header + lines * line));
            // A hidden column keeps its place in the grid and is shaded. The Or mode adds the gray
            // pattern over the text already drawn instead of erasing it, so this has to come after
            // the text.
            if (col.hidden) {
                Rect shade{bounds.top, x, int16_t(bounds.top + header + lines * line), right};
                TbxPenPat(LightGrayPattern());
                TbxPenMode(kPatOr);
                TbxPaintRect(&shade);
                TbxPenNormal();
            }
            x = int16_t(x + width);
        }
        // Needed when no column was drawn, since the face is then still the bold one set for the
        // line labels.
        TbxTextFace(0);
        TbxMoveTo(bounds.left, int16_t(bounds.top + header - 1));
        TbxLineTo(int16_t(bounds.right - 1), int16_t(bounds.top + header - 1));
    }

    // The sort list's events and the fields dropped or double-clicked.
    bool HandleCommand(int32_t command, intptr_t value, intptr_t sender) override {
        ReportDocument& r = state_->record;
        switch (command) {
        case kAreaRemoveSortEntry: RemoveSortPosition(&r, int16_t(value)); break;
        case kAreaReverseSortEntry:
            if (value >= 1 && value <= r.sortCount) r.sortEntries[value - 1] = int16_t(-r.sortEntries[value - 1]);
            break;
        case kAreaMoveSortEntry: {
            // The high word is the entry's position and the low word, less 1, is the position to
            // insert before, both counted before the removal. A target below 1 means the end of
            // the list.
            const int16_t from = int16_t(value >> 16), to = int16_t((value & 0xFFFF) - 1);
            if (from < 1 || from > r.sortCount) break;
            const int16_t entry = r.sortEntries[from - 1];
            RemoveSortPosition(&r, from);
            // Taking out an earlier entry moves the target down by one. With {A, B, C}, from 1 and
            // to 3, the index is 1 and the result {B, A, C}; with from 3 and to 1 it is 0, giving
            // {C, A, B}.
            int16_t at = to < 1 ? r.sortCount : int16_t(from < to ? to - 2 : to - 1);
            at = std::clamp<int16_t>(at, 0, r.sortCount);
            for (int16_t k = r.sortCount; k > at; --k) r.sortEntries[k] = r.sortEntries[k - 1];
            r.sortEntries[at] = entry;
            ++r.sortCount;
            break;
        }
        case kAreaAddField:
        // The table number arrives in sender and the field number in the high word of value.
        case kAreaAddSortField: AddField(int16_t(sender), int16_t(value >> 16), command == kAreaAddSortField); break;
        default: return false;
        }
        // Reached for every command handled above, even one whose position was out of range.
        // Unknown commands return false without a redraw.
        Invalidate();
        return true;
    }

private:
    // A field as a column (not a second time), then, for a drop on the sort
    // list, that column's sort level toggled.
    void AddField(int16_t table, int16_t field, bool toggleSort) {
        ReportDocument& r = state_->record;
        if (table == 0) table = r.tableNumber;
        Handle definition = GetTableDefinition(table);
        if (!definition || field < 1 || field > FieldCountOf(definition)) return;
        const uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
        // A subtable field waits for its subfield to be chosen, which only
        // the editing area asks.
        if (RefusedColumnType(type) || type == 7) return;
        // The report's own table is stored as 0. The search below accepts either form, so a column
        // holding the actual table number is still recognized as the same field.
        const int16_t columnTable = table == r.tableNumber ? 0 : table;
        int16_t column = 0;
        for (int16_t c = 0; c < r.columnCount; ++c) {
            const ReportColumn& col = ReportColumns(&r)[c];
            if (col.isFieldColumn && col.columnField == field && col.columnSubfield == 0 &&
                (col.columnTable == columnTable || col.columnTable == table))
                column = int16_t(c + 1);
        }
        if (!column) {
            if (!AppendReportColumn(&r)) return;
            column = r.columnCount;
            ReportColumn& col = ReportColumns(&r)[column - 1];
            col.columnTable = columnTable;
            col.columnField = field;
            uint8_t title[256];
            GetFieldTitle(definition, field, title);
            // Titles are cut to 50 characters; the copy below relies on this length being set
            // first.
            col.title[0] = std::min<uint8_t>(title[0], 50);
            std::memcpy(col.title + 1, title + 1, col.title[0]);
        }
        if (!toggleSort) return;
        if (int16_t at = SortPosition(&r, column)) {
            // The record and the pane must lose the same position, or later events from the list
            // would refer to the wrong entries. The column itself stays in the report.
            RemoveSortPosition(&r, at);
            if (SortListPane* pane = state_->dialog ? state_->dialog->SortPane() : nullptr)
                pane->HandleCommand(kAreaRemoveSortEntry, at, 0);
        } else if (r.sortCount < kMostReportBreakRows) {
            // A new entry starts with a positive sign. Once the list is full, the column is still
            // added but not sorted.
            r.sortEntries[r.sortCount++] = column;
            SortEntry entry = SortListPane::EntryOfColumn(&r, column);
            if (SortListPane* pane = state_->dialog ? state_->dialog->SortPane() : nullptr)
                pane->HandleCommand(kPaneAppendEntry, reinterpret_cast<intptr_t>(&entry), 0);
            // The entry is a local and its formula handle is released here, so the pane gets both
            // only for the length of the call above.
            if (!entry.isField && entry.formula) TbxDisposeHandle(entry.formula);
        }
    }

    // Not owned; it must outlive the pane, which reads it at each draw and command.
    ReportEditorState* state_;
};

} // namespace

// Placeholder until the report area exists: the grid is drawn without
// editing, and the sort list's and field list's events change the record.
DialogItem* NewReportAreaPane(ReportEditorState* state) { return new ReportGridPane(state); }

// Placeholder until the report area exists: the record (or a new one)
// replaces the working record, and the sort list shows it.
void LoadIntoArea(ReportEditorState* state, const ReportDocument* record) {
    // The new record is finished here before the old one is touched. A failed column copy
    // therefore leaves the working record and panes unchanged, and passing the working record
    // itself works, as it is copied before its columns are disposed.
    ReportDocument next{};
    if (record) {
        next = *record;
        if (!CopyReportColumns(record, &next)) return;
    } else {
        InitReportDefaults(state->table, &next);
    }
    DisposeReportColumns(&state->record);
    // Ownership of the columns passes to the state with this assignment, so next is not disposed.
    // The sort list is filled afterwards because it reads the state's record.
    state->record = next;
    if (state->dialog) {
        if (SortListPane* pane = state->dialog->SortPane()) pane->FillFromRecord(&state->record);
        if (DialogItem* area = state->dialog->Area()) area->Invalidate();
    }
}

// Placeholders until the report area exists: with no selection, the font,
// size and style are the record's defaults.
void SetCellFont(ReportEditorState* state, int16_t font) { state->record.defaultFont = font; }
void SetCellSize(ReportEditorState* state, int16_t size) { state->record.defaultSize = size; }
// Item 1 clears all styles, and items 2 to 6 set or clear bits 0 to 4. Item 4 has the value 4:
// turned on, it makes a style of 1 into 5, and turned off, it makes 5 into 1. Other items are
// ignored.
void SetCellStyle(ReportEditorState* state, int16_t item, bool on) {
    if (item == 1) state->record.defaultStyle = 0;
    else if (item >= 2 && item <= 6) {
        const uint8_t bit = uint8_t(1 << (item - 2));
        state->record.defaultStyle = uint8_t(on ? state->record.defaultStyle | bit : state->record.defaultStyle & ~bit);
    }
}
void SetCellJustification(ReportEditorState*, int16_t) {}
// Follows SetCellSize, as both use the record's default size.
int16_t SelectionSize(ReportEditorState* state) { return state->record.defaultSize; }

// Placeholder until the report area exists: nothing to keep in step.
void UpdateReportAreaMenus(ReportEditorState*) {}

// Placeholders until the headers-and-footers dialog exists: there is none.
bool HeadersFootersDialogExists() { return false; }
void RunHeadersFootersDialog(ReportDocument*) {}
