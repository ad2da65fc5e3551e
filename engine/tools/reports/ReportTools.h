// The small tools of the reports that others call: the order-by editor
// with its criteria list, the font size chooser, and a range value as the
// label editor shows it.
#pragma once

#include "engine/util/memory/HandleArray.h"
#include "platform/toolbox/MacTypes.h"

struct HierList;

// --- The order-by editor ---
// Runs the "Order By" dialog on the table's order list (the criteria the
// user edits stay in the table's list, cancelled or not); the process's
// InterruptedFlag is 1 when the dialog was cancelled, else 0.
void RunOrderByDialog(int16_t table);

// One criterion: 6 bytes, as the table's order list holds it.
#pragma pack(push, 1)
struct SortEntry {
    uint8_t ascending; // 1 ascending, 0 descending
    uint8_t isField;   // 1 field, 0 formula
    union {
        struct {
            int16_t field;
            int16_t table; // 0: the list's own table
        } field;
        Handle formula; // the tokenized code, owned by the entry
    };
};
#pragma pack(pop)
static_assert(sizeof(SortEntry) == 6, "a criterion is 6 bytes");
constexpr int32_t kMostSortEntries = 30;

// The criteria of a table, with the hierarchical list that shows them (one
// line a criterion, each holding its own copy of the entry). The array's
// entries own their formulas.
class SortEntryList : public HandleArray {
public:
    SortEntryList(Handle tableDefinition, int16_t table, HierList* display);
    ~SortEntryList() override;
    int32_t Count();
    SortEntry EntryAt(int32_t index); // 0-based
    // The field entry with that field and table, -1 when none.
    int32_t FindFieldEntry(int16_t field, int16_t table);
    // Takes the entry (its formula then belongs to the list): refused, with
    // the formula freed, for a picture, subtable, type-10 or BLOB field and
    // past 30 criteria; index below 0 or past the end: at the end.
    bool InsertEntry(SortEntry entry, int32_t index);
    void RemoveEntry(int32_t index);
    void ClearEntries();
    void MoveEntry(int32_t from, int32_t to);
    void ToggleDirection(int32_t index);
    void ReplaceEntry(int32_t index, SortEntry entry);
    // The criterion's formula as the formula editor left it: an empty one
    // (or none) removes the criterion, a field reference makes it a field
    // criterion, anything else a formula criterion. The list takes the code.
    void ApplyEditedFormula(int32_t index, Handle formula);
    // The display list made again: one line per entry.
    void RebuildLines();
    HierList* Display() const { return display_; }
    // The display list is no longer the list's to update (it goes first).
    void DetachDisplay() { display_ = nullptr; }
    int16_t Table() const { return table_; }

private:
    Handle definition_;
    int16_t table_;
    HierList* display_;
};

// A formula that is exactly one field reference becomes a field entry,
// anything else a formula entry holding the code (a missing formula: a new
// empty code). The caller's handle is 0 afterwards; an old different
// formula of the entry is freed.
void ConvertFormulaToSortEntry(Handle* formula, SortEntry* entry, uint8_t* subtable);
// The entry's formula: a formula entry's own code, or a new code of one
// field reference for a field entry (the caller owns that one).
Handle SortEntryToFormula(const SortEntry& entry, uint8_t flag);

// --- The font size chooser ---
// Asks for one font size in "ChooseAnotherSize", starting from the
// proposed one (12 when it lies outside 1 to 127): the size entered, or
// -1000 when the user cancelled.
int16_t RunFontSizeChooser(int16_t proposed);

// --- Range values ---
// A range value (a type byte, a spare byte, then 10 value bytes: 1 a real,
// 11 a time in seconds as a real, 4 a date as year, month and day) as text;
// type 5 (none) and any other give the empty text.
void FormatValueForLabel(const uint8_t* typedValue, uint8_t* text);
