// The query editor: "Search Form", in which the user builds the criteria
// lines of a query line by line from lists of fields, comparators and
// conjunctions, loads and saves them as query files and runs the query; and
// "Search On Web", six fixed rows for a web process.
#include "engine/tools/editors/QueryEditor.h"
#include "engine/tools/editors/Queries.h"

#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/forms/dialogs/DialogScreen.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/forms/text/FieldLists.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/services/platform/WindowHelpers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Resources.h"

#include <string>
#include <vector>

#include <algorithm>
#include <cstring>

// Lives outside the dialog, so the kind of list picked in "tListKind" is still in force the next
// time the editor opens.
int32_t QueryEditorListKind = 2;

namespace {

// Numbers of string lists. In the comparator and conjunction lists the text of code k is item k +
// 1, which is why the readers of those two add one; the web conjunctions are read by their plain
// item number.
constexpr int16_t kComparatorTexts = 37, kConjunctionTexts = 38, kWebConjunctionTexts = 408, kQueryFilePrompts = 31;
// "lfields": the query table's fields with their custom titles, expanded,
// BLOBs included.
constexpr int16_t kQueryFieldListOptions = kExpandAll | kWithBlobs | kCustomTitles;
// Longer entries of a field's choice list are cut to this many characters when they are offered as
// values.
constexpr int16_t kChoiceItemTextMax = 35;
// This bit of a field's flags says that the field has a choice list; the byte at offset
// kFieldChoiceList of its descriptor then gives the list's number.
constexpr uint16_t kFieldHasChoiceList = 0x1000;
constexpr int kFieldChoiceList = 46;
constexpr uint8_t kBooleanType = 6, kSubtableType = 7, kPictureType = 3, kBlobType = 30;

// Tells which control holds the value being edited. SetUpValueEntry sets it when it shows a line,
// and CommitEntry reads the value from the matching control.
enum : uint8_t { kTextEntryMode = 0, kChoiceEntryMode = 1, kBooleanEntryMode = 2 };

// n counts from 1. The pointer leads into the block of a handle and is good just until that block
// is resized or moved, so most callers copy the line out, work on the copy and store it back.
QueryCriteriaLine* LineAt(QueryState* state, int32_t n) {
    return TbxDerefAs<QueryCriteriaLine>(state->lines) + (n - 1);
}
QueryPath* PathAt(QueryState* state, int32_t n) { return TbxDerefAs<QueryPath>(state->paths) + (n - 1); }

void PText(const char* text, uint8_t* out) {
    // A Pascal string has a single length byte, so longer text is cut to 255 characters.
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text, n);
}

// Compares byte by byte, so texts that differ in case are different.
bool SamePString(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

// The table a top-level item of an every-table list stands for: its text
// is the table's title or name between the bracket characters.
Handle TableOfListItem(HierItem item) {
    const uint8_t* text = HierItemPtr(item)->text;
    // A text shorter than two characters has no room for the brackets, and subtracting 2 from its
    // length would wrap around.
    if (text[0] < 2) return 0;
    uint8_t inner[256];
    // For "[Orders]" the length 8 becomes 6, and copying starts at text + 2, past the length byte
    // and the opening bracket, giving "Orders".
    inner[0] = uint8_t(text[0] - 2);
    std::memcpy(inner + 1, text + 2, inner[0]);
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        Handle definition = GetTableDefinition(t);
        uint8_t name[256], title[256];
        GetTableName(t, name);
        GetTableTitle(definition, title);
        // The list may show either the name or the custom title, so both are tried. The first
        // table that matches wins.
        if (SamePString(inner, name) || SamePString(inner, title)) return definition;
    }
    return 0;
}

// The number of strings of a string list of the engine's file.
int16_t StringListCount(int16_t list) {
    Handle strings = TbxGetResource(MakeFourCharCode("STR#"), list);
    if (!strings || TbxGetHandleSize(strings) < 2) return 0;
    const uint8_t* p = TbxDeref(strings);
    // A string list resource begins with its count as two bytes, high byte first, so it is put
    // together by hand regardless of the machine's byte order. A list that is absent or too short
    // counts as empty.
    return int16_t(p[0] << 8 | p[1]);
}

} // namespace

void TagFieldListItems(HierItem chain, Handle definition) {
    // Gives the items of a field list the definition of their table in objectRef, which
    // FieldTokenOfListItem and SelectLine need to tell equal field numbers of different tables
    // apart. With a definition of 0 the top-level items are tables, looked up by their text, and
    // their children inherit what was found.
    for (HierItem item = chain; item; item = HierItemPtr(item)->next) {
        Handle own = definition;
        if (!own) own = TableOfListItem(item);
        // A reference that is already there is kept.
        if (!HierItemPtr(item)->objectRef) HierItemPtr(item)->objectRef = int32_t(uint32_t(own));
        Handle childDefinition = own;
        const int16_t field = HierItemPtr(item)->number;
        // The items below a subtable field belong to the subtable, so the recursion goes on with
        // the definition stored in the field's descriptor instead of the parent's.
        if (definition && field >= 1 && field <= FieldCountOf(definition) &&
            FieldDescriptorOf(definition, field)[kFieldType] == kSubtableType) {
            Handle sub = 0;
            std::memcpy(&sub, FieldDescriptorOf(definition, field) + kFieldSubtable, sizeof sub);
            childDefinition = sub;
        }
        TagFieldListItems(HierItemPtr(item)->firstChild, childDefinition);
    }
}

void HearObjectEvents(DialogContext* dialog, const char* name, std::initializer_list<uint8_t> events) {
    // Does nothing if the form has no page container yet or the named object is not an active
    // object, so it has to run once the form is loaded.
    if (!dialog || !dialog->form.pageContainer) return;
    uint8_t pname[256];
    CStringToPascal(name, pname);
    Handle object = FindVariableObjectByName(dialog->form.pageContainer, pname);
    if (!object || reinterpret_cast<FormObjectRecord*>(TbxDeref(object))->type != kActiveObjectType) return;
    auto* record = reinterpret_cast<ActiveObjectRecord*>(TbxDeref(object));
    // Bits are added to the mask and the object's own events stay on. The codes serve as bit
    // numbers and must be below 32.
    for (uint8_t event : events) record->eventMask |= int32_t(1u << event);
}

void FillQueryFieldList(Handle tableDefinition, int16_t kind, int16_t options, HierList* list) {
    FillTableFieldList(tableDefinition, kind, options, list);
    // Kind 3 lists fields under their tables, so it is tagged with no definition and the tables
    // are found from the top-level texts.
    TagFieldListItems(list->firstItem, kind == 3 || !tableDefinition ? Handle(0) : tableDefinition);
    // The items have just been replaced, so an earlier selection number would point at an
    // unrelated line.
    list->selectedLine = 0;
}

bool FieldTokenOfListItem(HierItem item, CodeToken* token) {
    // The way back from a list item to a field. It returns false for no item, for an item without
    // a table, and for one whose number is not a field of that table, as with a heading; the token
    // is then all zero.
    std::memset(token, 0, sizeof *token);
    if (!item) return false;
    Handle definition = Handle(uint32_t(HierItemPtr(item)->objectRef));
    const int16_t field = HierItemPtr(item)->number;
    if (!definition || field < 1 || field > FieldCountOf(definition)) return false;
    MakeFieldToken(definition, field, token);
    return token->field.field != 0;
}

// --- "Search Form" ---

namespace {

// Edits the lines and paths of a QueryState in place. The four lists "sfields", "slogic", "scomp"
// and "sval" mirror the lines row by row, while the field, comparator, conjunction and value
// controls edit the one line in state_->selectedLine. A typed value reaches its line through
// CommitEntry, so the methods that add, insert, save or change a part of a line call it first. Run
// drives the form: object events arrive in HandleFormEvent, and objects that end a modal pass
// arrive in HandleEnding.
class SearchFormDialog : public EngineDialog {
public:
    explicit SearchFormDialog(QueryState* state) : EngineDialog("Search Form"), state_(state) {
        InitHierList(&fields_, 0, 255);
        InitHierList(&comparators_, 0, 255);
        fileName_[0] = 0;
    }
    ~SearchFormDialog() override {
        // The form shows both lists through references, so it is closed before they are disposed.
        CloseOwnForm();
        DisposeHierList(&fields_);
        DisposeHierList(&comparators_);
    }

    void Run();

    void WillOpen() override {
        state_->dialog = context;
        FillQueryFieldList(state_->tableDefinition, int16_t(QueryEditorListKind), kQueryFieldListOptions, &fields_);
        // The form's variable receives a reference to fields_, not a copy. Refilling fields_ later
        // changes the list the form displays.
        SetDialogNumber(context, "lfields", HierListRef(&fields_));
        FillThreeChoicePopup(context, "tListKind", int16_t(QueryEditorListKind));
        ClearHierList(&comparators_);
        uint8_t text[256];
        // The comparator code is stored as the item's reference, so ApplyComparator and SelectLine
        // work with codes and do not depend on an item's position.
        for (int16_t k = 1; k <= kCompareNotContains; ++k) {
            GetIndexedString(text, kComparatorTexts, int16_t(k + 1));
            if (HierItem item = AppendHierListItem(&comparators_, text, k, 0, 0, nullptr, 1, 0, 0,
                                                   &comparators_.firstItem, &comparators_.lastItem))
                HierItemPtr(item)->reference = k;
        }
        SetDialogNumber(context, "lcomp", HierListRef(&comparators_));
        TypedValue logic{};
        NewTextArray(&logic);
        // Unlike the comparators, these entries carry no reference: ApplyConjunction stores the
        // position in "llogic" as the code, so they must be added in code order.
        for (int16_t k = kConjunctionAnd; k <= kConjunctionExcept; ++k) {
            GetIndexedString(text, kConjunctionTexts, int16_t(k + 1));
            AppendTextElement(&logic, text);
        }
        SetDialogValue(context, "llogic", &logic, true);
        SetDialogNumber(context, "llogic", 1);
        RefreshLists(false);
        state_->selectedLine = 0;
    }
    void InitValues() override {
        // The reactions below need these objects' entries, keys, choices and
        // stored values.
        for (const char* name : {"rechval", "enumrechval", kQueryBooleanTrue, kQueryBooleanFalse, "lcomp", "lfields"})
            HearObjectEvents(context, name, {4, 14, 15, 17, 20});
        ProcessRecord* process = CurrentProcessRecord();
        if (process && process->queryWithinSelection) SetVariableEnabled("bOK", 0);
        // With no lines yet, 1 is out of range and SelectLine takes its empty branch, which blanks
        // the entry controls.
        SelectLine(1);
        UpdateButtons();
    }
    bool HandleFormEvent(ToolboxEvent* event, const uint8_t* objectName, int16_t code, int16_t value) override;

private:
    // The count in the state, not the size of the handles, says how many lines there are;
    // ClearLines leaves the handles larger.
    int32_t Count() const { return state_->count; }
    // The row chosen in the form's list. It can differ for a moment from state_->selectedLine, the
    // line whose value is in the entry controls.
    int32_t ListSelection() { return GetDialogNumber(context, "sfields"); }

    void RefreshLists(bool bracket);
    void SelectLine(int32_t n);
    void SetUpValueEntry();
    void CommitEntry(bool refresh);
    void ApplyField();
    void ApplyComparator();
    void ApplyConjunction();
    bool GrowByOne();
    void AddLine();
    void InsertLine();
    void DeleteLine();
    void ClearLines();
    void UpdateButtons();
    void Load();
    void Save();
    void HandleEnding(const uint8_t* name);

    // Belongs to the caller and must outlive the dialog. Its lines and paths handles have to exist
    // already, as GrowByOne resizes them but does not create them.
    QueryState* state_;
    HierList fields_{};
    HierList comparators_{};
    // A Pascal string with the name last accepted in Save, offered again at the next save. It is
    // empty until then.
    uint8_t fileName_[256];
    // Return moved the focus on to the field list and it has not got there.
    bool focusToFields_ = false;
};

void SearchFormDialog::RefreshLists(bool bracket) {
    if (bracket) BeginDialogUpdate(context);
    // The selection is read before the arrays are replaced, and is put back at the end if that row
    // still exists.
    const int32_t selected = GetDialogNumber(context, "sfields");
    TypedValue fields{}, logic{}, comparators{}, values{};
    NewTextArray(&fields);
    NewTextArray(&logic);
    NewTextArray(&comparators);
    NewTextArray(&values);
    // Each line adds one element to each of the four arrays, even if its texts are empty. Skipping
    // one would shift the rows against each other and against the line numbers.
    for (int32_t n = 1; n <= Count(); ++n) {
        QueryCriteriaLine line = *LineAt(state_, n);
        const QueryPath path = *PathAt(state_, n);
        CodeToken token{};
        LineFieldToken(&line, &path, &token);
        uint8_t text[256];
        GetFieldTokenTitle(&token, state_->tableDefinition, text);
        AppendTextElement(&fields, text);
        GetIndexedString(text, kConjunctionTexts, int16_t(line.conjunction + 1));
        AppendTextElement(&logic, text);
        GetIndexedString(text, kComparatorTexts, int16_t(line.comparator + 1));
        AppendTextElement(&comparators, text);
        // This may convert the value to the type of the line's field, so the copy is written back;
        // otherwise the list would show a value the line does not hold.
        LineValueToText(state_->tableDefinition, &line, &path, text);
        *LineAt(state_, n) = line;
        AppendTextElement(&values, text);
    }
    SetDialogValue(context, "sfields", &fields, true);
    SetDialogValue(context, "slogic", &logic, true);
    SetDialogValue(context, "scomp", &comparators, true);
    SetDialogValue(context, "sval", &values, true);
    // After a deletion the old row can lie past the end, in which case 0 leaves the four lists
    // without a selection.
    const int32_t keep = selected >= 1 && selected <= Count() ? selected : 0;
    for (const char* name : {"sfields", "slogic", "scomp", "sval"}) SetDialogNumber(context, name, keep);
    if (bracket) EndDialogUpdate(context);
}

void SearchFormDialog::SelectLine(int32_t n) {
    BeginDialogUpdate(context);
    // The four lists have to stay on the same row, since ListSelection asks just "sfields" for all
    // of them.
    for (const char* name : {"sfields", "slogic", "scomp", "sval"}) SetDialogNumber(context, name, n);
    if (n >= 1 && n <= Count()) {
        // Must be set before SetUpValueEntry, which takes the line to show from here and not from
        // a parameter.
        state_->selectedLine = n;
        QueryCriteriaLine line = *LineAt(state_, n);
        const QueryPath path = *PathAt(state_, n);
        uint8_t text[256];
        LineValueToText(state_->tableDefinition, &line, &path, text);
        *LineAt(state_, n) = line;
        SetDialogText(context, "rechval", text);
        SetUpValueEntry();
        SetDialogNumber(context, "llogic", line.conjunction);
        // Comparator 0 stands for none chosen yet, as in a newly added line, and leaves the list
        // without a selection.
        if (HierItem item = line.comparator ? FindHierListItemByRef(&comparators_, line.comparator) : 0)
            SelectHierListItem(&comparators_, item, false, 0);
        else
            comparators_.selectedLine = 0;
        Handle definition = 0;
        int16_t field = 0;
        ResolveLineField(state_->tableDefinition, &line, &path, &definition, &field);
        // Looks for the table definition as well as the field number, matching the tags
        // TagFieldListItems left. The list kind in use may not include the field, and then nothing
        // is selected.
        if (!field || !SelectHierListItemByRef(&fields_, int32_t(uint32_t(definition)), field, 0, true))
            fields_.selectedLine = 0;
    } else {
        // Reached with 0 or a number past the end. The entry is emptied, and with selectedLine at
        // 0 a later CommitEntry has no line to write to.
        state_->selectedLine = 0;
        TypedValue empty{};
        NewTextArray(&empty);
        SetDialogValue(context, "enumrechval", &empty, true);
        SetDialogVariableObjectsVisible(context, "enumrechval", 0);
        SetDialogVariableObjectsVisible(context, "rechval", 1);
        const uint8_t none[1] = {0};
        SetDialogText(context, "rechval", none);
        SetDialogNumber(context, "llogic", 1);
        if (comparators_.firstItem) SelectHierListItem(&comparators_, comparators_.firstItem, false, 0);
        if (fields_.firstItem) SelectHierListItem(&fields_, fields_.firstItem, false, 0);
    }
    EndDialogUpdate(context);
}

void SearchFormDialog::SetUpValueEntry() {
    // Chooses the control for the value by the type of the line's field. selectedLine must name an
    // existing line, as it is not checked here.
    QueryCriteriaLine line = *LineAt(state_, state_->selectedLine);
    const QueryPath path = *PathAt(state_, state_->selectedLine);
    Handle definition = 0;
    int16_t field = 0;
    ResolveLineField(state_->tableDefinition, &line, &path, &definition, &field);
    const uint8_t type = field ? FieldDescriptorOf(definition, field)[kFieldType] : kQueryNoValue;
    if (type == kBooleanType) {
        SetDialogVariableObjectsVisible(context, kQueryBooleanTrue, 1);
        SetDialogVariableObjectsVisible(context, kQueryBooleanFalse, 1);
        SetDialogVariableObjectsVisible(context, "enumrechval", 0);
        SetDialogVariableObjectsVisible(context, "rechval", 0);
        // A value that is not boolean yet, as in a line that has just been given this field, is
        // shown as false.
        const bool value = line.valueType == kBooleanType && LineWord(&line) != 0;
        SetDialogNumber(context, kQueryBooleanTrue, value ? 1 : 0);
        SetDialogNumber(context, kQueryBooleanFalse, value ? 0 : 1);
        state_->entryMode = kBooleanEntryMode;
        return;
    }
    SetDialogVariableObjectsVisible(context, kQueryBooleanTrue, 0);
    SetDialogVariableObjectsVisible(context, kQueryBooleanFalse, 0);
    int16_t choiceList = -1;
    // The remaining -1 stands for no list. The number is read as a signed byte, and just values
    // above 0 are loaded below.
    if (field && type != kQueryNoValue && type != kSubtableType &&
        (FieldFlagsOf(definition, field) & kFieldHasChoiceList))
        choiceList = int8_t(FieldDescriptorOf(definition, field)[kFieldChoiceList]);
    uint8_t text[256];
    LineValueToText(state_->tableDefinition, &line, &path, text);
    TypedValue entries{};
    NewTextArray(&entries);
    // Element 0 of the array holds the current text of the entry, and the choices follow from
    // element 1. CommitEntry reads the value back from element 0.
    SetTextElement(&entries, 0, text);
    bool withList = false;
    if (choiceList > 0) {
        HierList items;
        InitHierList(&items, 0, 255);
        // If the list cannot be loaded, withList stays false and the value is typed into the plain
        // "rechval" entry instead.
        if (LoadChoiceList(choiceList, &items, false) == noErr) {
            withList = true;
            for (HierItem item = items.firstItem; item; item = HierItemPtr(item)->next) {
                uint8_t element[256];
                const uint8_t* own = HierItemPtr(item)->text;
                element[0] = uint8_t(std::min<int>(own[0], kChoiceItemTextMax));
                std::memcpy(element + 1, own + 1, element[0]);
                AppendTextElement(&entries, element);
            }
        }
        DisposeHierList(&items);
    }
    SetDialogValue(context, "enumrechval", &entries, true);
    state_->entryMode = withList ? kChoiceEntryMode : kTextEntryMode;
    SetDialogVariableObjectsVisible(context, "enumrechval", withList ? 1 : 0);
    SetDialogVariableObjectsVisible(context, "rechval", withList ? 0 : 1);
}

void SearchFormDialog::CommitEntry(bool refresh) {
    // Moves what is in the entry controls into state_->selectedLine. It goes by that number and
    // not by the row chosen in the lists, so after a click on another row the value still reaches
    // the line it was typed for.
    uint8_t text[256] = {0};
    if (state_->entryMode == kBooleanEntryMode) {
        PText(std::to_string(GetDialogNumber(context, kQueryBooleanTrue)).c_str(), text);
    } else if (state_->entryMode == kChoiceEntryMode) {
        TypedValue entries{};
        GetDialogValue(context, "enumrechval", &entries);
        // The variable may hold something other than an array, and then the text stays empty.
        if (IsArrayValueType(entries.type)) GetTextElementAsPString(&entries, 0, text, kQueryValueTextMax);
    } else {
        GetVariableText("rechval", text);
    }
    const int32_t n = state_->selectedLine;
    if (n >= 1 && n <= Count()) {
        QueryCriteriaLine line = *LineAt(state_, n);
        const uint8_t type = LineFieldType(state_->tableDefinition, &line, PathAt(state_, n));
        // Text is parsed by the type of the line's current field. The boolean controls are used
        // just if the field is still boolean; otherwise the line keeps its value.
        if (state_->entryMode != kBooleanEntryMode) {
            TextToLineValue(text, type, &line);
        } else if (type == kBooleanType) {
            line.valueType = kBooleanType;
            SetLineWord(&line, int16_t(GetDialogNumber(context, kQueryBooleanTrue)));
        }
        *LineAt(state_, n) = line;
    }
    if (refresh) RefreshLists(true);
}

void SearchFormDialog::ApplyField() {
    const int32_t n = ListSelection();
    if (n < 1 || n > Count()) return;
    // The typed value is stored under the old field first. The conversion further down then starts
    // from it, and not from an older value.
    CommitEntry(false);
    CodeToken token{};
    // A table heading or an empty selection gives no token, and the line keeps its field.
    if (fields_.selectedLine <= 0 || !FieldTokenOfListItem(GetSelectedHierListItem(&fields_), &token)) return;
    Handle definition = 0;
    int16_t field = 0;
    // A subtable field has no value of its own to compare, so choosing it changes nothing; its
    // fields below it can be chosen.
    if (!ResolveFieldPath(&token, &definition, &field) || !definition ||
        FieldDescriptorOf(definition, field)[kFieldType] == kSubtableType)
        return;
    QueryCriteriaLine* line = LineAt(state_, n);
    QueryPath* path = PathAt(state_, n);
    const int16_t table = TableNumberOf(state_->tableDefinition);
    // 0 stands for the query's own table, so a line on that table does not carry its number.
    line->table = token.field.table == table ? 0 : token.field.table;
    if (token.field.levels > 0) {
        // The negative number marks a field that needs its path. Field 5 reached over two levels
        // is stored as -5 with a path length of 2, and LineFieldToken turns it back into field 5
        // with two levels.
        line->field = int16_t(-token.field.field);
        path->length = int16_t(std::min<int>(token.field.levels, kQueryMaxPathLength));
        // The places after the path's end are zeroed, so no steps of an earlier, longer path
        // remain.
        for (int i = 0; i < kQueryMaxPathLength; ++i) path->fields[i] = i < path->length ? token.field.path[i] : 0;
    } else {
        line->field = token.field.field;
        path->length = 0;
    }
    state_->selectedLine = n;
    BeginDialogUpdate(context);
    QueryCriteriaLine copy = *LineAt(state_, n);
    uint8_t text[256];
    // Called for its side effect too: the old value is converted to the type of the new field. A
    // 12 typed for an integer field stays 12 for a long one, while a change to a date starts
    // afresh.
    LineValueToText(state_->tableDefinition, &copy, PathAt(state_, n), text);
    *LineAt(state_, n) = copy;
    SetDialogText(context, "rechval", text);
    SetUpValueEntry();
    EndDialogUpdate(context);
    RefreshLists(true);
}

void SearchFormDialog::ApplyComparator() {
    const int32_t n = ListSelection();
    if (n < 1 || n > Count()) return;
    CommitEntry(false);
    // Entering the list without choosing a line changes nothing.
    HierItem item = comparators_.selectedLine > 0 ? GetSelectedHierListItem(&comparators_) : 0;
    // The reference holds the comparator code given to the item in WillOpen.
    if (item) LineAt(state_, n)->comparator = uint8_t(HierItemPtr(item)->reference);
    RefreshLists(true);
}

void SearchFormDialog::ApplyConjunction() {
    const int32_t n = ListSelection();
    if (n < 1 || n > Count()) return;
    CommitEntry(false);
    // The position in the popup is the conjunction code itself, in the order WillOpen added the
    // entries.
    LineAt(state_, n)->conjunction = uint8_t(GetDialogNumber(context, "llogic"));
    RefreshLists(true);
}

bool SearchFormDialog::GrowByOne() {
    // Makes room for one more line and its path but leaves the count alone. The caller raises it
    // after a success, so a failure leaves the query as it was.
    const int32_t n = Count() + 1;
    TbxSetHandleSize(state_->lines, n * int32_t(sizeof(QueryCriteriaLine)));
    OSErr err = TbxMemError();
    if (err == noErr) {
        TbxSetHandleSize(state_->paths, n * kQueryPathSize);
        err = TbxMemError();
        // The lines had already grown when the paths could not, so they are cut back to keep both
        // handles at the same number of entries.
        if (err != noErr) TbxSetHandleSize(state_->lines, Count() * int32_t(sizeof(QueryCriteriaLine)));
    }
    gUtil.LastToolboxError = err;
    return err == noErr;
}

QueryCriteriaLine EmptyLine(uint8_t conjunction) {
    // Field and comparator are 0, meaning not chosen, and the type is kQueryNoValue, so the row
    // has no value until a field is picked.
    QueryCriteriaLine line{};
    line.valueType = kQueryNoValue;
    line.conjunction = conjunction;
    return line;
}

void SearchFormDialog::AddLine() {
    // The entry controls are about to be reused for the new line, so their value is stored in the
    // old one first.
    CommitEntry(false);
    if (!GrowByOne()) return;
    ++state_->count;
    *LineAt(state_, Count()) = EmptyLine(kConjunctionAnd);
    *PathAt(state_, Count()) = QueryPath{};
    RefreshLists(true);
    SelectLine(Count());
}

void SearchFormDialog::InsertLine() {
    CommitEntry(false);
    const int32_t k = ListSelection();
    // Without a chosen row there is no place to insert before, so the line goes to the end.
    if (k < 1 || k > Count()) {
        AddLine();
        return;
    }
    const int32_t before = Count();
    if (!GrowByOne()) return;
    // Taken after GrowByOne, since resizing can move the blocks and would leave earlier pointers
    // dangling.
    QueryCriteriaLine* lines = LineAt(state_, 1);
    QueryPath* paths = PathAt(state_, 1);
    // Moves line k and those after it up by one. Inserting at k = 2 among 3 lines moves 3 - 2 + 1
    // = 2 entries from index 1 to index 2, and the new line takes index 1. The ranges overlap,
    // which memmove allows, and the paths must move in the same way.
    std::memmove(lines + k, lines + k - 1, size_t(before - k + 1) * sizeof(QueryCriteriaLine));
    std::memmove(paths + k, paths + k - 1, size_t(before - k + 1) * sizeof(QueryPath));
    // A line put at the very top has no line before it to be joined to.
    lines[k - 1] = EmptyLine(k == 1 ? kConjunctionNone : kConjunctionAnd);
    paths[k - 1] = QueryPath{};
    ++state_->count;
    RefreshLists(true);
    SelectLine(before);
}

void SearchFormDialog::DeleteLine() {
    const int32_t k = ListSelection();
    if (k < 1 || k > Count()) return;
    QueryCriteriaLine* lines = LineAt(state_, 1);
    QueryPath* paths = PathAt(state_, 1);
    std::memmove(lines + k - 1, lines + k, size_t(Count() - k) * sizeof(QueryCriteriaLine));
    std::memmove(paths + k - 1, paths + k, size_t(Count() - k) * sizeof(QueryPath));
    --state_->count;
    TbxSetHandleSize(state_->lines, Count() * int32_t(sizeof(QueryCriteriaLine)));
    TbxSetHandleSize(state_->paths, Count() * kQueryPathSize);
    // The number now belongs to another line, or to none, so it is reset before the lists are
    // rebuilt.
    state_->selectedLine = 0;
    RefreshLists(true);
    // Selects the line that moved into the gap, or the new last line if the end was deleted. With
    // no line left this is 0, and the entry is blanked.
    SelectLine(std::min<int32_t>(k, Count()));
}

void SearchFormDialog::ClearLines() {
    // The handles keep their size; the next GrowByOne sizes them from the count again.
    state_->count = 0;
    state_->selectedLine = 0;
    RefreshLists(true);
    SelectLine(0);
}

void SearchFormDialog::UpdateButtons() {
    BeginDialogUpdate(context);
    bool ready = false;
    // Just the first line is examined: the query can run once that line has both a field title and
    // a comparator text.
    if (Count() >= 1) {
        const QueryCriteriaLine line = *LineAt(state_, 1);
        const QueryPath path = *PathAt(state_, 1);
        CodeToken token{};
        LineFieldToken(&line, &path, &token);
        uint8_t title[256], comparator[256];
        GetFieldTokenTitle(&token, state_->tableDefinition, title);
        GetIndexedString(comparator, kComparatorTexts, int16_t(line.comparator + 1));
        ready = title[0] && comparator[0];
    }
    ProcessRecord* process = CurrentProcessRecord();
    const bool inSelection = process && process->queryWithinSelection;
    SetVariableEnabled("bOK2", ready ? 1 : 0);
    // "bOK" also stays off while queryWithinSelection is set, which leaves "bOK2" as the way to
    // run the query.
    SetVariableEnabled("bOK", ready && !inSelection ? 1 : 0);
    EndDialogUpdate(context);
}

void SearchFormDialog::Load() {
    DocumentReply reply{};
    uint8_t name[256] = {0};
    if (OpenDocumentDialog(name, kQueryFileType, 0, &reply, nullptr) == 0 && !reply.good) return;
    // Nothing in the state has been touched up to here, so backing out of the file dialog keeps
    // the current lines.
    if (!reply.good) return;
    ReadQueryFile(&reply.location, state_->table, state_->lines, state_->paths, &state_->count);
    state_->selectedLine = 0;
    RefreshLists(true);
    SelectLine(std::min<int32_t>(Count(), 1));
}

void SearchFormDialog::Save() {
    // The text still in the entry belongs in the file too, so it is stored in its line before
    // anything is written.
    CommitEntry(true);
    uint8_t prompt[256];
    GetIndexedString(prompt, kQueryFilePrompts, 1);
    SetSaveDialogFileType(kQueryFileType);
    DocumentReply reply{};
    uint8_t name[256];
    // The dialog works on a copy, so a cancelled save leaves the remembered name alone. The copy
    // takes the length byte and the characters after it.
    std::memcpy(name, fileName_, size_t(fileName_[0]) + 1);
    SaveDocumentDialog(name, prompt, 1, kQueryFileType, 0, &reply, 0);
    if (!reply.good) return;
    std::memcpy(fileName_, reply.location.name, size_t(reply.location.name[0]) + 1);
    WriteQueryFile(&reply.location, state_->lines, state_->paths, state_->count, state_->table);
}

bool SearchFormDialog::HandleFormEvent(ToolboxEvent* event, const uint8_t* objectName, int16_t code, int16_t) {
    // The focus has reached some object other than the value entries, so the move started by
    // Return is over and Return may act again.
    if (code == 15 && !NameEquals(objectName, "rechval") && !NameEquals(objectName, "enumrechval"))
        focusToFields_ = false;
    if (NameEquals(objectName, "lcomp") && code == 15) {
        ApplyComparator();
    } else if (NameEquals(objectName, "lfields") && code == 15) {
        ApplyField();
    } else if (objectName[0] == std::strlen(kQueryBooleanTrue) &&
               std::memcmp(objectName + 1, kQueryBooleanTrue, objectName[0] - 1) == 0) {
        if (code == 4 || code == 17 || code == 20) CommitEntry(true);
    } else if (NameEquals(objectName, "enumrechval") || NameEquals(objectName, "rechval")) {
        // The low byte of a key event's message is the character, and 13 is the carriage return.
        const bool returnKey = event && (event->kind == kKeyDown || event->kind == kAutoKey) &&
                               (event->message & 0xFF) == 13;
        if (code == 17 && !returnKey) {
            // The entry is not checked in the middle of the event; Run sees the flag and validates
            // once the modal call has returned.
            state_->validationPending = 1;
        } else if (code == 20) {
            CommitEntry(true);
        } else if ((code == 14 || code == 17) && returnKey && !focusToFields_) {
            // Return leaves the entry (the runtime reports it as a keystroke
            // of the entry when it does not leave it by itself). The entry
            // may be left again, by the same key, on the way to the list.
            if (state_->selectedLine == Count()) AddLine();
            else SelectLine(state_->selectedLine + 1);
            // Set so that leaving the entry through the same keystroke does not add or select a
            // further line.
            focusToFields_ = true;
            GotoDialogObject(context, "lfields");
        }
    }
    return false;
}

void SearchFormDialog::HandleEnding(const uint8_t* name) {
    // After a mouse click the focus moves on to the next step, from field to comparator to value.
    // With the keyboard it stays, so the user can go on moving through the list.
    const bool click = LastDialogEvent.kind == kMouseDown || LastDialogEvent.kind == kMouseUp;
    if (NameEquals(name, "tListKind")) {
        QueryEditorListKind = GetDialogNumber(context, "tListKind");
        // The items are made anew for the chosen kind, including their table tags.
        FillQueryFieldList(state_->tableDefinition, int16_t(QueryEditorListKind), kQueryFieldListOptions, &fields_);
        RedrawHierListLines(&fields_);
    } else if (NameEquals(name, "bClearAll")) {
        ClearLines();
    } else if (NameEquals(name, "badd")) {
        AddLine();
    } else if (NameEquals(name, "bins")) {
        InsertLine();
    } else if (NameEquals(name, "bdel")) {
        DeleteLine();
    } else if (NameEquals(name, "bload")) {
        Load();
    } else if (NameEquals(name, "bsave")) {
        Save();
    } else if (NameEquals(name, "lfields")) {
        ApplyField();
        if (click) GotoDialogObject(context, "lcomp");
    } else if (NameEquals(name, "llogic")) {
        ApplyConjunction();
    } else if (NameEquals(name, "lcomp")) {
        ApplyComparator();
        if (click)
            GotoDialogObject(context, state_->entryMode == kBooleanEntryMode ? kQueryBooleanTrue
                                      : state_->entryMode == kChoiceEntryMode ? "enumrechval"
                                                                              : "rechval");
    } else if (NameEquals(name, "sfields") || NameEquals(name, "slogic") || NameEquals(name, "scomp") ||
               NameEquals(name, "sval")) {
        // The name is a Pascal string while GetDialogNumber takes a C string, so a copy gets a
        // closing zero. The names that lead here have at most 7 characters and fit easily.
        uint8_t own[32];
        std::memcpy(own, name, size_t(name[0]) + 1);
        own[own[0] + 1] = 0;
        // Read before CommitEntry, whose refresh sets the four lists back to the row of "sfields".
        // After a click in "sval", for example, the newly chosen row would be lost.
        const int32_t chosen = GetDialogNumber(context, reinterpret_cast<const char*>(own + 1));
        // Must come before SelectLine: selectedLine is still the old line here, and its value
        // would otherwise be overwritten in the controls.
        CommitEntry(true);
        SelectLine(chosen);
    }
}

void SearchFormDialog::Run() {
    if (!OpenOwnForm("Search Form")) {
        state_->run = 0;
        return;
    }
    uint8_t ending[32] = {0};
    // Points at a local buffer, so it is set back to null before this method ends.
    currentEndingName = ending;
    uint8_t cancelled = 0, endOfEntry = 0;
    do {
        // The flag and the ending name are cleared for each pass, so that neither is acted on
        // twice.
        state_->validationPending = 0;
        ending[0] = 0;
        context->form.cancelled = 0;
        endOfEntry = uint8_t(RunDialogModalWithParam(context, ending, &cancelled, &ForwardDialogFormEvent));
        // Handles the validation HandleFormEvent asked for, before the ending is dealt with and
        // the line can change.
        if (state_->validationPending) {
            uint8_t object[32];
            ValidateDialogEntry(context, object);
        }
        // An ending that does not close the form is a button or list of the editor itself. It is
        // carried out, the buttons are brought up to date and the form runs on.
        if (!endOfEntry && ending[0]) {
            HandleEnding(ending);
            UpdateButtons();
        }
        ProcessRecord* process = CurrentProcessRecord();
        // An aborted process ends the loop like a cancel, so the query does not run.
        if (process && process->abort) {
            cancelled = 1;
            break;
        }
    } while (!endOfEntry);
    currentEndingName = nullptr;
    ProcessRecord* process = CurrentProcessRecord();
    // "bOK2" runs the query within the selection and another accepting button does not. A cancel
    // leaves the process's setting untouched.
    if (!cancelled && process) process->queryWithinSelection = NameEquals(ending, "bOK2") ? 1 : 0;
    // The last value may still be just in the entry, so it is stored while the form and its
    // variables exist.
    CommitEntry(false);
    state_->run = cancelled ? 0 : 1;
    // The context ends with this dialog object, while the state lives on with the caller.
    state_->dialog = nullptr;
}

} // namespace

void RunSearchFormEditor(QueryState* state) {
    SearchFormDialog dialog(state);
    dialog.Run();
}

// --- "Search On Web" ---

namespace {
constexpr int kWebRows = 6;

// Builds the names of a row's objects: stem "field" and row 3 give "field3".
std::string RowName(const char* stem, int row) { return std::string(stem) + std::to_string(row); }
} // namespace

void RunWebSearchForm(QueryState* state) {
    // The context is made before the form is opened, so the popups can be filled first. After the
    // form is closed the chosen positions have no further use; they have become lines in the
    // state.
    DialogContext* dialog = NewDialogContext();
    if (!dialog) {
        state->run = 0;
        return;
    }
    Handle definition = state->tableDefinition;
    const uint8_t none[1] = {0};
    // The listed fields: not pictures, subtables or BLOBs, not invisible.
    std::vector<int16_t> listed;
    for (int16_t f = 1; definition && f <= FieldCountOf(definition); ++f) {
        const uint8_t type = FieldDescriptorOf(definition, f)[kFieldType];
        if (type == kPictureType || type == kSubtableType || type == kBlobType) continue;
        if (FieldFlagsOf(definition, f) & kFieldInvisible) continue;
        listed.push_back(f);
    }
    TypedValue numbers{};
    NewLongArray(&numbers);
    // "fieldx" translates positions into field numbers. It starts with 0 to match the blank first
    // entry of the name popups: with fields 1 and 4 listed it holds 0, 1, 4, and position 3 gives
    // field 4.
    AppendNumberElement(&numbers, 0);
    for (int16_t f : listed) AppendNumberElement(&numbers, f);
    SetDialogValue(dialog, "fieldx", &numbers, true);
    uint8_t text[256];
    for (int row = 1; row <= kWebRows; ++row) {
        TypedValue names{}, comparators{}, conjunctions{};
        NewTextArray(&names);
        NewTextArray(&comparators);
        NewTextArray(&conjunctions);
        AppendTextElement(&names, none);
        for (int16_t f : listed) {
            const uint8_t* d = FieldDescriptorOf(definition, f);
            std::memcpy(text, d + kFieldName, size_t(std::min<uint8_t>(d[kFieldName], 31)) + 1);
            AppendTextElement(&names, text);
        }
        // The blank first entry shifts the codes by one, so code k stands at position k + 1 and is
        // recovered below by subtracting 1.
        AppendTextElement(&comparators, none);
        for (int16_t k = 1; k <= kCompareNotContains; ++k) {
            GetIndexedString(text, kComparatorTexts, int16_t(k + 1));
            AppendTextElement(&comparators, text);
        }
        AppendTextElement(&conjunctions, none);
        for (int16_t k = 1; k <= StringListCount(kWebConjunctionTexts); ++k) {
            GetIndexedString(text, kWebConjunctionTexts, k);
            AppendTextElement(&conjunctions, text);
        }
        SetDialogValue(dialog, RowName("field", row).c_str(), &names, true);
        SetDialogValue(dialog, RowName("comp", row).c_str(), &comparators, true);
        SetDialogValue(dialog, RowName("logic", row).c_str(), &conjunctions, true);
        SetDialogText(dialog, RowName("val", row).c_str(), none);
    }
    DialogContext* opened = OpenDialogForm("Search On Web", nullptr, 1, 5, 0, dialog, 0);
    if (!opened) {
        // A form that did not open leaves the context with this function, which disposes of it.
        DisposeDialogContext(dialog);
        state->run = 0;
        return;
    }
    dialog = opened;
    uint8_t ending[32] = {0}, cancelled = 0;
    while (!RunDialogModal(dialog, ending, &cancelled)) {
        ProcessRecord* process = CurrentProcessRecord();
        if (process && process->abort) {
            cancelled = 1;
            break;
        }
    }
    state->run = cancelled ? 0 : 1;
    // The rows replace whatever lines the state had. They are read even after a cancel; run tells
    // the caller whether to use them.
    state->count = 0;
    TypedValue fieldNumbers{};
    GetDialogValue(dialog, "fieldx", &fieldNumbers);
    for (int row = 1; row <= kWebRows; ++row) {
        const int32_t chosen = GetDialogNumber(dialog, RowName("field", row).c_str());
        int32_t field = 0;
        // The position is checked against the array before it is used. A failure leaves field at
        // 0, and the row is skipped below.
        if (chosen >= 0 && IsArrayValueType(fieldNumbers.type) && chosen <= ArraySize(&fieldNumbers))
            field = GetNumberElementAsLong(&fieldNumbers, chosen);
        const int32_t comparator = GetDialogNumber(dialog, RowName("comp", row).c_str()) - 1;
        if (field <= 0 || comparator <= 0) continue;
        QueryCriteriaLine line{};
        line.field = int16_t(field);
        line.comparator = uint8_t(comparator);
        // The blank entry at position 1 gives 0, and so does a position of 0, which would
        // otherwise turn into 255 in the byte.
        line.conjunction = uint8_t(std::max<int32_t>(GetDialogNumber(dialog, RowName("logic", row).c_str()) - 1, 0));
        GetDialogText(dialog, RowName("val", row).c_str(), text);
        TextToLineValue(text, FieldDescriptorOf(definition, int16_t(field))[kFieldType], &line);
        const int32_t n = state->count + 1;
        if (!state->lines) state->lines = TbxNewHandle(0);
        if (!state->paths) state->paths = TbxNewHandle(0);
        if (!state->lines || !state->paths) continue;
        // Both handles are grown before the count goes up. If the second fails, the first is cut
        // back, so that lines and paths keep matching the count.
        TbxSetHandleSize(state->lines, n * int32_t(sizeof line));
        if (TbxMemError() != noErr) continue;
        TbxSetHandleSize(state->paths, n * kQueryPathSize);
        if (TbxMemError() != noErr) {
            TbxSetHandleSize(state->lines, state->count * int32_t(sizeof line));
            continue;
        }
        TbxDerefAs<QueryCriteriaLine>(state->lines)[n - 1] = line;
        // A listed field belongs directly to the table and has a positive number, so its path
        // stays empty.
        TbxDerefAs<QueryPath>(state->paths)[n - 1] = QueryPath{};
        state->count = int16_t(n);
    }
    CloseDialogForm(dialog);
}

void RunQueryEditorDialog(QueryState* state) {
    ProcessRecord* process = CurrentProcessRecord();
    // A web process gets the fixed rows, since the line editor depends on its modal event
    // handling.
    if (process && process->webRequest.IsWebProcess) RunWebSearchForm(state);
    else RunSearchFormEditor(state);
}

// --- The query form's lines ---

bool BuildLinesFromQueryCriteria(Handle definition, Handle criteria, Handle lines, Handle paths, int16_t* count) {
    // Turns the slots filled in a query form into criteria lines. criteria is an array of handles
    // in which slot f - 1 belongs to field f; without it the result is zero lines and still true.
    // After a false return count has not been written.
    if (!definition || !lines || !paths) return false;
    const int32_t slots = criteria ? TbxGetHandleSize(criteria) / int32_t(sizeof(Handle)) : 0;
    std::vector<QueryCriteriaLine> built;
    // The number of lines must fit the 16-bit count.
    for (int16_t f = 1; f <= FieldCountOf(definition) && f <= slots && built.size() < 32767; ++f) {
        Handle entry = 0;
        // The slot is read afresh through the handle each time and copied out as bytes.
        std::memcpy(&entry, TbxDeref(criteria) + (f - 1) * int32_t(sizeof(Handle)), sizeof entry);
        if (!entry) continue;
        const uint8_t type = FieldDescriptorOf(definition, f)[kFieldType];
        QueryCriteriaLine line{};
        if (type == kBooleanType) {
            // The state a click leaves: 1 true, 2 false.
            line.field = f;
            line.comparator = kCompareEqual;
            line.valueType = kBooleanType;
            SetLineWord(&line, Handle(1) == entry ? 1 : 0);
            line.conjunction = built.empty() ? kConjunctionNone : kConjunctionAnd;
        } else {
            // For other types the slot must be a real handle whose block is the typed text,
            // without a length byte; empty or invalid ones give no line.
            if (!TbxIsValidHandle(entry)) continue;
            const int32_t length = TbxGetHandleSize(entry);
            if (length < 1) continue;
            uint8_t text[256];
            text[0] = uint8_t(std::min<int32_t>(length, 255));
            std::memcpy(text + 1, TbxDeref(entry), text[0]);
            LineFromQueryFormText(text, f, type, kConjunctionAnd, &line);
        }
        built.push_back(line);
    }
    const int32_t n = int32_t(built.size());
    // At least one entry is kept, so the handles are not shrunk to nothing when there are no
    // lines.
    TbxSetHandleSize(lines, std::max<int32_t>(n, 1) * int32_t(sizeof(QueryCriteriaLine)));
    if (TbxMemError() != noErr) return false;
    TbxSetHandleSize(paths, std::max<int32_t>(n, 1) * kQueryPathSize);
    if (TbxMemError() != noErr) return false;
    // These fields are reached directly, so their paths are zeroed; resizing may have left other
    // bytes there.
    std::memset(TbxDeref(paths), 0, size_t(std::max<int32_t>(n, 1) * kQueryPathSize));
    if (n) std::memcpy(TbxDeref(lines), built.data(), size_t(n) * sizeof(QueryCriteriaLine));
    *count = int16_t(n);
    return true;
}

void BuildLinesFromQueryForm(QueryState* state, Handle criteria) {
    // On failure the count was not set, so it is cleared here to keep half-built lines from being
    // used.
    if (!BuildLinesFromQueryCriteria(state->tableDefinition, criteria, state->lines, state->paths, &state->count))
        state->count = 0;
}

void RunQueryForm(QueryState* state) {
    state->run = 0;
    // Starts as cancelled, so that the query does not run unless the form reports otherwise.
    uint8_t cancelled = 1;
    Handle criteria = RunQueryFormInWindow(state->tableDefinition, state->table, &cancelled);
    // The state gets new handles here even after a cancel, each with one cleared entry and a count
    // of 0.
    state->lines = TbxNewHandleClear(int32_t(sizeof(QueryCriteriaLine)));
    state->paths = TbxNewHandleClear(kQueryPathSize);
    state->count = 0;
    if (cancelled || !state->lines || !state->paths) {
        state->fresh = 1;
    } else {
        BuildLinesFromQueryForm(state, criteria);
        state->run = 1;
    }
    // The slots and their texts are released after the lines were built from them, and also when
    // the form was cancelled.
    if (criteria) {
        const int32_t slots = TbxGetHandleSize(criteria) / int32_t(sizeof(Handle));
        for (int32_t i = 0; i < slots; ++i) {
            Handle entry = 0;
            std::memcpy(&entry, TbxDeref(criteria) + i * int32_t(sizeof(Handle)), sizeof entry);
            // A boolean's slot holds its state, no handle.
            if (entry > 2 && TbxIsValidHandle(entry)) TbxDisposeHandle(entry);
        }
        TbxDisposeHandle(criteria);
    }
}
