// The order-by editor: the "Order By" dialog, in which the user lists the
// criteria a table's selection is sorted by (up to 30 fields or formulas,
// each ascending or descending), and the criteria list with its display
// that the report editor's sort pane uses too.
#include "engine/tools/reports/ReportTools.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/Progress.h"
#include "engine/db/Cache.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableTitles.h"
#include "engine/forms/dialogs/DialogScreen.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/forms/text/FieldLists.h"
#include "engine/lang/text/FormulaText.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

// The cache kind of a table's order list.
constexpr int16_t kOrderListKind = 24;
constexpr int32_t kAscendingPicture = 65536 + 652, kDescendingPicture = 65536 + 653;
// The criteria's list is the variable "tSortedFlds": a stored form's
// variable names hold 11 characters.
// The direction column: 16 pixels, ending 5 before the line's right edge.
constexpr int16_t kDirectionWidth = 16, kDirectionMargin = 5;
// The subtable levels a field criterion may reach through.
constexpr int16_t kSortSubtableLevels = 0;

// Tested by InsertEntry on the field's descriptor type. A formula criterion has no field
// descriptor and is not held to this list.
bool RefusedType(uint8_t type) { return type == 3 || type == 7 || type == 10 || type == 30; }

// Sets the caller's entry to 0 after disposing, so a second call on the same variable does
// nothing. Another SortEntry copied from it earlier still holds the old handle value, so drop or
// overwrite that copy too.
void FreeFormula(SortEntry& entry) {
    if (!entry.isField && entry.formula && TbxIsValidHandle(entry.formula)) TbxDisposeHandle(entry.formula);
    if (!entry.isField) entry.formula = 0;
}

// A copy of the entry whose formula is its own.
SortEntry DuplicateEntry(const SortEntry& entry) {
    // When the copy of the formula fails, the duplicate gets 0 rather than the original's handle.
    // Two owners of one handle would have the line's disposal free the formula that the criteria
    // list still uses.
    SortEntry copy = entry;
    if (!entry.isField && entry.formula) {
        Handle formula = entry.formula;
        copy.formula = TbxHandToHand(&formula) == noErr ? formula : 0;
    }
    return copy;
}

// An absent item, an invalid handle or one that is too small gives a zeroed entry: not a field,
// and with no formula. Drawing then shows no reference and FreeFormula has nothing to free. A
// formula in the answer is still the line's own handle, not a further copy.
SortEntry LineEntry(HierItem item) {
    SortEntry entry{};
    Handle copy = item ? Handle(uint32_t(HierItemPtr(item)->objectRef)) : 0;
    if (copy && TbxIsValidHandle(copy) && TbxGetHandleSize(copy) >= int32_t(sizeof entry))
        std::memcpy(&entry, TbxDeref(copy), sizeof entry);
    return entry;
}

void DrawSortEntryLine(HierLineDrawRecord* record);

// A display line holding its own copy of the entry (its formula duplicated)
// in a 6-byte handle, its number the list's own table: at the end
// (position 0 or less), first (1) or after line position - 1; it is
// selected.
HierItem InsertSortEntryLine(HierList* list, const SortEntry& entry, int32_t position, int16_t ownTable) {
    // A criteria list may have no display; the entry is then kept without a line.
    if (!list) return 0;
    Handle copy = TbxNewHandle(int32_t(sizeof(SortEntry)));
    if (!copy) return 0;
    SortEntry own = DuplicateEntry(entry);
    std::memcpy(TbxDeref(copy), &own, sizeof own);
    // The line's text stays empty because DrawSortEntryLine draws the reference from the copy,
    // whose handle travels in the item's object reference.
    const uint8_t empty[1] = {0};
    // The line's number is the list's own table.
    HierItem item = NewHierListItem(list, empty, ownTable, 0, int32_t(copy), &DrawSortEntryLine, 1, 0, 0);
    // Without an item nothing refers to the copy, so both the duplicated formula and the handle
    // around it have to go here.
    if (!item) {
        FreeFormula(own);
        TbxDisposeHandle(copy);
        return 0;
    }
    HierItem before = position >= 1 ? GetHierListLineItem(list, int16_t(position)) : 0;
    if (before) {
        InsertHierListItemBefore(list, before, item);
    } else if (list->lastItem) {
        HierItemPtr(list->lastItem)->next = item;
        list->lastItem = item;
    } else {
        list->firstItem = list->lastItem = item;
    }
    list->changed = 1;
    RebuildHierListLines(list);
    SelectHierListItem(list, item, false, 0);
    return item;
}

// Reads the entry before its handle is disposed, since the formula handle is known from there
// alone. The lines are not rebuilt here; callers do that once after their last removal.
void DisposeSortEntryLine(HierList* list, HierItem item) {
    if (!item) return;
    Handle copy = Handle(uint32_t(HierItemPtr(item)->objectRef));
    SortEntry entry = LineEntry(item);
    FreeFormula(entry);
    if (copy && TbxIsValidHandle(copy)) TbxDisposeHandle(copy);
    RemoveHierListItem(list, item);
}

// The table a field list line names: its definition's table, 0 for the
// list's own table.
void LineField(HierItem item, int16_t ownTable, int16_t* field, int16_t* table) {
    *field = item ? HierItemPtr(item)->number : 0;
    // A field list line refers to its table by the definition handle, so the number is looked up
    // from it. The list's own table becomes 0, the form in which criteria store it.
    int16_t of = item ? FindTableOfHandle(Handle(uint32_t(HierItemPtr(item)->objectRef))) : 0;
    *table = of == ownTable ? 0 : of;
}

// The criterion's reference: "[Table]Field", or the formula as tokens.
void DrawSortEntryLine(HierLineDrawRecord* record) {
    if (!record || !record->list || !record->item) return;
    HierList* list = record->list;
    SortEntry entry = LineEntry(record->item);
    // Port and clip are saved here and put back at the end, so that the next line is drawn under
    // the same conditions. If no region could be made, the clip is left as it is.
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    Handle clip = TbxNewRgn();
    if (clip) TbxGetClip(clip);
    const Rect line = record->lineRect;
    if (list->active) {
        TbxEraseRect(&line);
        TbxTextMode(1);
    }
    TbxTextFont(gShell.fonts.listFont);
    TbxTextSize(gShell.fonts.listSize);
    // InsertSortEntryLine stored the own table as the line's number, which lets this procedure
    // work without reaching the SortEntryList.
    const int16_t ownTable = HierItemPtr(record->item)->number;
    TbxMoveTo(record->textPosition.h, record->textPosition.v);
    if (entry.isField) {
        const int16_t table = entry.field.table ? entry.field.table : ownTable;
        Handle definition = GetTableDefinition(table);
        uint8_t title[256], field[256], text[256];
        GetTableTitle(definition, title);
        GetFieldTitle(definition, entry.field.field, field);
        text[0] = 0;
        // Appends to a Pascal string and cuts at 255 bytes. With a title of 200 bytes and a field
        // name of 100, the brackets and title take 202, so 53 bytes of the field name remain.
        auto add = [&](const uint8_t* s, size_t n) {
            n = std::min<size_t>(n, size_t(255 - text[0]));
            std::memcpy(text + 1 + text[0], s, n);
            text[0] = uint8_t(text[0] + n);
        };
        add(reinterpret_cast<const uint8_t*>("["), 1);
        add(title + 1, title[0]);
        add(reinterpret_cast<const uint8_t*>("]"), 1);
        add(field + 1, field[0]);
        // The field number is checked against the definition before its descriptor is read; a
        // criterion naming a field outside the table gets type 0 instead of reading past the
        // descriptors.
        uint8_t type = definition && entry.field.field >= 1 && entry.field.field <= FieldCountOf(definition)
                           ? FieldDescriptorOf(definition, entry.field.field)[kFieldType]
                           : 0;
        // Indexed fields are drawn bold, except for four types. Type 2 is among them although
        // InsertEntry accepts it as a criterion, so such a field appears plain even with the index
        // flag set.
        bool indexed = definition && entry.field.field >= 1 && entry.field.field <= FieldCountOf(definition) &&
                       (FieldFlagsOf(definition, entry.field.field) & kFieldIndexed) && type != 2 && type != 3 &&
                       type != 7 && type != 30;
        TbxTextFace(indexed ? 1 : 0);
        TbxDrawString(text);
        TbxTextFace(0);
    } else if (entry.formula) {
        DrawCodeTokens(GetTableDefinition(ownTable), entry.formula);
    }
    // For a line ending at 300 the column runs from 279 to 295. HandleFormEvent works out the same
    // zone for clicks from the same constants, so a change to the geometry belongs in both places.
    const int16_t right = int16_t(line.right - kDirectionMargin);
    Rect direction{line.top, int16_t(right - kDirectionWidth), line.bottom, right};
    int16_t height = 0, width = 0;
    const int32_t picture = entry.ascending ? kAscendingPicture : kDescendingPicture;
    GetItemPictureSize(picture, &height, &width);
    // Centres the picture in the column: one 10 wide in the 16 pixels starts (16 - 10) / 2 = 3
    // from the column's left, and the height is treated likewise within the line.
    Rect at{int16_t(direction.top + (direction.bottom - direction.top - height) / 2),
            int16_t(direction.left + (direction.right - direction.left - width) / 2), 0, 0};
    at.bottom = int16_t(at.top + height);
    at.right = int16_t(at.left + width);
    DrawListItemPicture(picture, &at, true, false);
    // Comes after the text and the picture so that the highlight covers both.
    if (record->highlighted) HighlightRect(&record->lineRect, true, false);
    if (clip) {
        TbxSetClip(clip);
        TbxDisposeRgn(clip);
    }
    TbxSetPort(port);
}

// The formula editor with the engine's menus off meanwhile.
bool EditFormulaWithMenusOff(int16_t table, Handle* formula) {
    // Item 0 stands for a whole menu in the toolbox, and the bar has to be redrawn before the
    // change shows. Hence the two passes over the same menu numbers, each followed by a redraw.
    TbxHiliteMenu(0);
    const int16_t menus[] = {1, 3, 4, 5, 6, 7};
    for (int16_t id : menus)
        if (Handle menu = TbxGetMenuHandle(id)) TbxDisableItem(menu, 0);
    TbxDrawMenuBar();
    bool accepted = EditFormula(table, formula, 3);
    for (int16_t id : menus)
        if (Handle menu = TbxGetMenuHandle(id)) TbxEnableItem(menu, 0);
    TbxDrawMenuBar();
    return accepted;
}

} // namespace

// --- The criteria list ---

SortEntryList::SortEntryList(Handle tableDefinition, int16_t table, HierList* display)
    : HandleArray(int16_t(sizeof(SortEntry)), 5, 0), definition_(tableDefinition), table_(table), display_(display) {}

// Frees the formulas still in the list and, while a display is attached, its lines. The display
// must therefore outlive this object or be detached first.
SortEntryList::~SortEntryList() { ClearEntries(); }

int32_t SortEntryList::Count() { return GetCount(); }

// An index out of range gives a zeroed entry. The answer is a copy of the record but shares its
// formula handle with the array, so freeing that formula must go with removing or replacing the
// array's entry.
SortEntry SortEntryList::EntryAt(int32_t index) {
    SortEntry entry{};
    if (index >= 0 && index < GetCount()) std::memcpy(&entry, GetElements() + index * int32_t(sizeof entry), sizeof entry);
    return entry;
}

// Compares the table number as stored: a field of the list's own table entered with 0 is not found
// under that table's real number. Answers the first match, or -1.
int32_t SortEntryList::FindFieldEntry(int16_t field, int16_t table) {
    for (int32_t i = 0; i < GetCount(); ++i) {
        SortEntry e = EntryAt(i);
        if (e.isField && e.field.field == field && e.field.table == table) return i;
    }
    return -1;
}

// Takes over the entry's formula whatever happens: on refusal or when the array cannot grow it is
// freed here, so the caller must not touch it after the call. Duplicates are not looked for.
bool SortEntryList::InsertEntry(SortEntry entry, int32_t index) {
    bool refused = GetCount() >= kMostSortEntries;
    if (!refused && entry.isField) {
        Handle definition = GetTableDefinition(entry.field.table ? entry.field.table : table_);
        // The order of these tests matters: the descriptor may be read only once the definition
        // exists and the field number is known to lie from 1 to its field count.
        refused = !definition || entry.field.field < 1 || entry.field.field > FieldCountOf(definition) ||
                  RefusedType(FieldDescriptorOf(definition, entry.field.field)[kFieldType]);
    }
    // Any index outside the list, such as the -1 that callers pass, means the end.
    if (index < 0 || index > GetCount()) index = GetCount();
    if (refused || !HandleArray::InsertAt(&entry, index)) {
        FreeFormula(entry);
        return false;
    }
    InsertSortEntryLine(display_, entry, index + 1, table_);
    return true;
}

// Callers may pass SelectedCriterion's -1 when nothing is selected; it is ignored like any other
// index out of range.
void SortEntryList::RemoveEntry(int32_t index) {
    if (index < 0 || index >= GetCount()) return;
    SortEntry entry = EntryAt(index);
    // The array's formula is freed before DeleteAt drops the record that names it. The line has a
    // duplicate of its own, which DisposeSortEntryLine frees separately.
    FreeFormula(entry);
    HandleArray::DeleteAt(index);
    if (display_) {
        DisposeSortEntryLine(display_, GetHierListLineItem(display_, int16_t(index + 1)));
        RebuildHierListLines(display_);
    }
}

// The formulas have to be freed before the array is emptied, because HandleArray::Clear is also
// what GiveBack uses to forget entries whose formulas must live on.
void SortEntryList::ClearEntries() {
    for (int32_t i = 0; i < GetCount(); ++i) {
        SortEntry entry = EntryAt(i);
        FreeFormula(entry);
    }
    HandleArray::Clear();
    if (display_) {
        while (display_->firstItem) DisposeSortEntryLine(display_, display_->firstItem);
        RebuildHierListLines(display_);
    }
}

void SortEntryList::MoveEntry(int32_t from, int32_t to) {
    if (from < 0 || from >= GetCount() || from == to) return;
    // The target is the place after the removal, and one out of range means the last. In A B C D,
    // moving 0 to 2 first leaves B C D and then gives B C A D.
    if (to < 0 || to >= GetCount()) to = GetCount() - 1;
    SortEntry moving = EntryAt(from);
    // Uses the base array's calls because the formula only changes place: RemoveEntry would free
    // it, and InsertEntry would add a display line that RebuildLines makes anyway.
    HandleArray::DeleteAt(from);
    HandleArray::InsertAt(&moving, to);
    RebuildLines();
    // Rebuilding selects each line as it is inserted, which leaves the selection on the last one,
    // so the moved line is selected again here.
    if (display_) SelectHierListItem(display_, GetHierListLineItem(display_, int16_t(to + 1)), false, 0);
}

void SortEntryList::ToggleDirection(int32_t index) {
    if (index < 0 || index >= GetCount()) return;
    SortEntry entry = EntryAt(index);
    entry.ascending = entry.ascending ? 0 : 1;
    HandleArray::SetAt(index, &entry);
    if (display_) {
        if (HierItem item = GetHierListLineItem(display_, int16_t(index + 1))) {
            Handle copy = Handle(uint32_t(HierItemPtr(item)->objectRef));
            // Changes the direction in the line's copy directly, relying on the direction being
            // the first byte of a SortEntry. The line and its selection stay as they are, but the
            // caller must redraw the list.
            if (copy && TbxIsValidHandle(copy)) TbxDeref(copy)[0] = entry.ascending;
        }
    }
}

// Does not free the formula of the entry it overwrites. The caller must have settled that first,
// as ApplyEditedFormula does through ConvertFormulaToSortEntry.
void SortEntryList::ReplaceEntry(int32_t index, SortEntry entry) {
    if (index < 0 || index >= GetCount()) return;
    HandleArray::SetAt(index, &entry);
    RebuildLines();
    if (display_) SelectHierListItem(display_, GetHierListLineItem(display_, int16_t(index + 1)), false, 0);
}

// Takes over the formula handle, which may be the entry's own one edited in place or a new one
// made from a field. Empty code removes the criterion.
void SortEntryList::ApplyEditedFormula(int32_t index, Handle formula) {
    if (index < 0 || index >= GetCount()) {
        if (formula) TbxDisposeHandle(formula);
        return;
    }
    SortEntry entry = EntryAt(index);
    if (!formula || CodeByteCount(formula) == 0) {
        // Disposes the empty code only when it is separate from the entry. If it is the entry's
        // own formula, RemoveEntry frees it, and doing so here as well would dispose it twice.
        if (formula && (entry.isField || formula != entry.formula)) TbxDisposeHandle(formula);
        RemoveEntry(index);
        return;
    }
    ConvertFormulaToSortEntry(&formula, &entry, nullptr);
    ReplaceEntry(index, entry);
}

void SortEntryList::RebuildLines() {
    if (!display_) return;
    while (display_->firstItem) DisposeSortEntryLine(display_, display_->firstItem);
    for (int32_t i = 0; i < GetCount(); ++i) InsertSortEntryLine(display_, EntryAt(i), 0, table_);
    RebuildHierListLines(display_);
}

// --- Formulas and criteria ---

void ConvertFormulaToSortEntry(Handle* formula, SortEntry* entry, uint8_t* subtable) {
    // Takes the code from the caller, whose variable becomes 0, and stores it in the entry either
    // as a plain field or as a formula. An old formula of the entry is disposed unless it is the
    // same handle. The subtable flag is optional.
    if (subtable) *subtable = 0;
    Handle code = *formula;
    *formula = 0;
    // Must be read before the entry is rewritten, and only from a formula entry; a field entry has
    // no formula to release.
    const Handle old = entry->isField ? 0 : entry->formula;
    if (!code) {
        code = TbxNewHandleClear(kNewCodeSize);
        entry->isField = 0;
        entry->formula = code;
        if (old && old != code) TbxDisposeHandle(old);
        return;
    }
    // Two tokens are enough to tell a lone field: a field token followed directly by the end. A
    // field followed by an operator, as in a sum, has another second token and stays a formula.
    CodeToken first{}, second{};
    int32_t position = 0;
    const uint8_t kind = ReadToken(code, &first, &position);
    const uint8_t next = ReadToken(code, &second, &position);
    if (kind == kFieldToken && next == kEndToken && first.field.field > 0 &&
        first.field.levels <= kSortSubtableLevels) {
        entry->isField = 1;
        entry->field.field = first.field.field;
        entry->field.table = first.field.table;
        // When the entry's own formula was edited down to a lone field, old and code are the same
        // handle; the test leaves its disposal to the next line alone.
        if (old && old != code) TbxDisposeHandle(old);
        TbxDisposeHandle(code);
        return;
    }
    // A field reached through subtable levels is still kept as a formula; the flag merely tells a
    // caller that asked.
    if (kind == kFieldToken && first.field.levels > kSortSubtableLevels && subtable) *subtable = 1;
    entry->isField = 0;
    entry->formula = code;
    if (old && old != code) TbxDisposeHandle(old);
}

// Ownership depends on the entry: a formula entry answers its own handle, which the caller must
// not dispose while the entry keeps it, whereas a field entry answers new code that belongs to the
// caller, or 0 when memory is short.
Handle SortEntryToFormula(const SortEntry& entry, uint8_t flag) {
    if (!entry.isField) return entry.formula;
    Handle code = TbxNewHandleClear(kNewCodeSize);
    if (!code) return 0;
    CodeToken token{};
    token.kind = kFieldToken;
    token.spare = flag;
    token.field.field = entry.field.field;
    token.field.table = entry.field.table;
    // With no levels, ConvertFormulaToSortEntry can turn unchanged code back into a field
    // criterion.
    token.field.levels = 0;
    AppendToken(code, &token);
    return code;
}

// --- The dialog ---

namespace {

// Borrows the table's order list for the life of the object: the constructor moves the entries
// into criteria_, the buttons and drops edit them there, and the destructor moves them back. The
// edits go back after a cancel too; RunOrderByDialog reports the cancel separately.
class OrderByDialog : public EngineDialog {
public:
    explicit OrderByDialog(int16_t table)
        : EngineDialog("Order By"), table_(table), definition_(GetTableDefinition(table)),
          criteria_(definition_, table, &sorted_) {
        InitHierList(&fields_, 0, 255);
        InitHierList(&sorted_, 0, 255);
        Adopt();
    }
    ~OrderByDialog() override {
        // The form goes first (its variables name the lists), then the
        // criteria go back to the table, then the lists.
        CloseOwnForm();
        GiveBack();
        // Comes after GiveBack, which still clears the lines through the display, and before
        // sorted_ is disposed. criteria_ is destroyed after this body ends, and with a display
        // attached its destructor would go into a list already disposed.
        criteria_.DetachDisplay();
        DisposeHierList(&fields_);
        DisposeHierList(&sorted_);
    }

    void WillOpen() override {
        // Every field with its custom title (the text-only filter of the
        // list's flag 16 is left out; the criteria list refuses what cannot
        // be sorted).
        FillTableFieldList(definition_, 2, kCustomTitles, &fields_);
        // Adopt put the entries into the array without lines, so the display is filled here,
        // before the form's variable is given the list.
        criteria_.RebuildLines();
        if (context) {
            SetDialogNumber(context, "tFields", HierListRef(&fields_));
            SetDialogNumber(context, "tSortedFlds", HierListRef(&sorted_));
        }
    }
    void InitValues() override {
        SetVariableEnabled("bEdit", 0);
        SetVariableEnabled("bRemoveAll", 0);
        // At least one criterion is needed to accept; UpdateButtons keeps to the same rule after
        // each action.
        SetVariableEnabled("bOK", criteria_.Count() > 0 ? 1 : 0);
    }
    bool HandleFormEvent(ToolboxEvent* event, const uint8_t* objectName, int16_t code, int16_t value) override;
    // An object's action runs only when the entry goes on. If the dialog is ending without a
    // cancel the buttons are merely refreshed, and a cancel does neither and answers 0.
    int32_t HandleEndObject(int16_t, const uint8_t* endingName, uint8_t cancelled, uint8_t* endOfEntry) override {
        if (!cancelled && !*endOfEntry) HandleObject(endingName);
        else if (!cancelled) UpdateButtons();
        return cancelled ? 0 : 1;
    }

private:
    // The table's order list becomes the dialog's: its entries (and their
    // formulas) move into the criteria list.
    void Adopt() {
        TableContext* context = GetTableContext(table_);
        if (!context) return;
        for (int32_t i = 0; context->orderList && i < context->orderEntryCount; ++i) {
            SortEntry entry;
            std::memcpy(&entry, TbxDeref(context->orderList) + 6 * i, 6);
            // Calls the base array directly, so entries the table already had are taken without
            // InsertEntry's limit and type checks and without making display lines.
            static_cast<HandleArray&>(criteria_).InsertAt(&entry, criteria_.Count());
        }
        // Releases just the list's block. The formulas it named now belong to criteria_, and the
        // fields are zeroed so that the table does not refer to them while the dialog is open.
        if (context->orderList) CacheRelease(context->orderList);
        context->orderList = 0;
        context->orderEntryCount = 0;
        context->orderListUsed = 0;
    }
    // And back: the count is the list's, an empty list leaves no handle.
    void GiveBack() {
        TableContext* context = GetTableContext(table_);
        // With no table context to receive them, the entries are cleared and their formulas freed.
        if (!context) {
            criteria_.ClearEntries();
            return;
        }
        const int32_t n = criteria_.Count();
        if (n > 0) {
            if (Handle list = CacheAllocate(6 * n, kOrderListKind)) {
                // Fetched again because the allocation may move memory; the pointer obtained
                // before it must not be used for the stores below.
                context = GetTableContext(table_);
                for (int32_t i = 0; i < n; ++i) {
                    SortEntry entry = criteria_.EntryAt(i);
                    std::memcpy(TbxDeref(list) + 6 * i, &entry, 6);
                }
                context->orderList = list;
                context->orderEntryCount = n;
                // The formulas now belong to the table's list.
                static_cast<HandleArray&>(criteria_).Clear();
            }
        }
        // After a successful hand-over the array is already empty and this only removes the
        // display lines. If the list could not be allocated, it also frees the formulas, and the
        // table is left without an order.
        criteria_.ClearEntries();
    }
    int32_t SelectedCriterion() {
        HierItem item = GetSelectedHierListItem(&sorted_);
        return item ? FindHierListLineOfItem(&sorted_, item) - 1 : -1;
    }
    void AddSelectedField(int32_t position) {
        HierItem item = GetSelectedHierListItem(&fields_);
        if (!item) return;
        SortEntry entry{};
        entry.ascending = 1;
        entry.isField = 1;
        LineField(item, table_, &entry.field.field, &entry.field.table);
        criteria_.InsertEntry(entry, position);
        // The field list's selection moves to the next line (none after the last).
        const int16_t line = FindHierListLineOfItem(&fields_, item);
        // Moving the selection on lets repeated use of the button add one field after another. It
        // moves even when InsertEntry refused the field.
        HierItem next = GetHierListLineItem(&fields_, int16_t(line + 1));
        if (next) SelectHierListItem(&fields_, next, false, 0);
        else fields_.selectedLine = 0;
        Redraw("tFields");
    }
    void AddFormulaEntry() {
        Handle formula = 0;
        if (EditFormulaWithMenusOff(table_, &formula) && formula && CodeByteCount(formula) > 0) {
            SortEntry entry{};
            entry.ascending = 1;
            // Sets formula to 0 and hands its code to the entry, which InsertEntry then takes
            // over, so nothing remains to dispose on this path. The branch below handles a
            // cancelled or empty formula.
            ConvertFormulaToSortEntry(&formula, &entry, nullptr);
            criteria_.InsertEntry(entry, -1);
        } else if (formula) {
            TbxDisposeHandle(formula);
        }
    }
    void EditSortEntry() {
        const int32_t index = SelectedCriterion();
        if (index < 0) return;
        SortEntry entry = criteria_.EntryAt(index);
        // A field entry's code is new; a formula entry's is edited in place.
        Handle formula = SortEntryToFormula(entry, 0);
        EditFormulaWithMenusOff(table_, &formula);
        // Applied whether or not the editor was accepted, since a field's temporary code has to be
        // consumed in either case. Unchanged code of a lone field turns back into the same field.
        criteria_.ApplyEditedFormula(index, formula);
    }
    void HandleObject(const uint8_t* name) {
        // Event 13 on the criteria list merely sets this flag; the formula editor opens here, once
        // the object ends, and the flag is cleared first so that one request opens it once.
        if (editRequested_) {
            editRequested_ = false;
            EditSortEntry();
        }
        bool acted = true;
        if (NameEquals(name, "bOne")) AddSelectedField(-1);
        else if (NameEquals(name, "bRemoveOne")) criteria_.RemoveEntry(SelectedCriterion());
        else if (NameEquals(name, "bRemoveAll")) criteria_.ClearEntries();
        else if (NameEquals(name, "bAdd")) AddFormulaEntry();
        else if (NameEquals(name, "bEdit")) EditSortEntry();
        else acted = false;
        if (acted) Redraw("tSortedFlds");
        UpdateButtons();
    }
    void UpdateButtons() {
        const bool selected = SelectedCriterion() >= 0, any = criteria_.Count() > 0;
        SetVariableEnabled("bEdit", selected ? 1 : 0);
        SetVariableEnabled("bRemoveOne", selected ? 1 : 0);
        SetVariableEnabled("bRemoveAll", any ? 1 : 0);
        SetVariableEnabled("bOK", any ? 1 : 0);
    }
    void Redraw(const char* name) {
        // A zero rectangle moves the object nowhere and takes all of it.
        const Rect whole{};
        if (context) InvalidateDialogVariableObject(context, name, &whole);
    }

    int16_t table_;
    Handle definition_;
    HierList fields_{};
    HierList sorted_{};
    // Declared after definition_, which its constructor takes by value: members are initialised in
    // the order of declaration, not in that of the initialiser list.
    SortEntryList criteria_;
    bool editRequested_ = false;
};

bool OrderByDialog::HandleFormEvent(ToolboxEvent* event, const uint8_t* objectName, int16_t code, int16_t value) {
    if (code == 16 && context) {
        // A drop: a field from the field list adds it; a criterion dragged
        // within its list moves (a drop position of -2 removes it).
        DialogDragInfo source = CurrentDialogDragSource(context);
        // Drops from another dialog are ignored, because the criterion or field meant is found
        // through the selection in this dialog's own lists.
        if (NameEquals(objectName, "tSortedFlds") && source.sameDialog) {
            BeginDialogUpdate(context);
            // The drop position counts from 1: a field dropped at 3 is inserted at index 2, ahead
            // of the present third criterion. A position below 1 appends it.
            if (NameEquals(source.variableName, "tFields")) AddSelectedField(value >= 1 ? value - 1 : -1);
            else if (NameEquals(source.variableName, "tSortedFlds")) {
                const int32_t from = SelectedCriterion();
                // Tested before the move, which would otherwise take -2 for a position below 1 and
                // send the criterion to the end.
                if (value == -2) criteria_.RemoveEntry(from);
                else criteria_.MoveEntry(from, value >= 1 ? value - 1 : criteria_.Count() - 1);
            }
            Redraw("tSortedFlds");
            EndDialogUpdate(context);
            UpdateButtons();
        }
    } else if (code == 4 && event && NameEquals(objectName, "tSortedFlds")) {
        // A click on a line's direction zone turns its direction round.
        Point where = event->where;
        // The event's point is in screen coordinates while the line rectangles are compared in the
        // window's, so the port is switched for the conversion and put back. The event itself
        // stays unchanged for the base class.
        if (WindowPtr window = context ? context->form.window : nullptr) {
            GrafPtr saved = nullptr;
            TbxGetPort(&saved);
            TbxSetPort(window);
            TbxGlobalToLocal(&where);
            TbxSetPort(saved);
        }
        for (int16_t line = 1; line <= sorted_.lineCount; ++line) {
            const Rect r = HierListLineRect(&sorted_, line);
            const int16_t right = int16_t(r.right - kDirectionMargin);
            // Left and top edges belong to the zone, right and bottom do not, so adjoining lines
            // cannot both claim a click. For a line ending at 300, the horizontal positions 279 to
            // 294 count.
            if (where.v >= r.top && where.v < r.bottom && where.h >= right - kDirectionWidth && where.h < right) {
                criteria_.ToggleDirection(line - 1);
                Redraw("tSortedFlds");
                break;
            }
        }
        UpdateButtons();
    } else if (code == 13 && NameEquals(objectName, "tSortedFlds")) {
        editRequested_ = true;
    }
    // The base class gets the event in every case, including those dealt with above.
    return EngineDialog::HandleFormEvent(event, objectName, code, value);
}

} // namespace

void RunOrderByDialog(int16_t table) {
    OrderByDialog dialog(table);
    const int32_t accepted = dialog.OpenAndRun();
    // Set while the dialog object still exists; the order list returns to the table just
    // afterwards, when the destructor runs on leaving this function.
    InterruptedFlag = accepted ? 0 : 1;
}
