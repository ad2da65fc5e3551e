/*
 * Runs a form that edits a field or formula reference on private copies and writes the result back
 * only when the form is accepted. The constructor copies the table, field, formula and format out
 * of the reference, the hooks fill the lists and pass form actions to handlers that change those
 * copies, and CanAccept stores them. A format is held either as text or as a list position counted
 * from 1 for dates and times, and the field's type or the open page decides which applies.
 */
#include "framework/views/dialogs/Dialogs.h"

#include "framework/foundation/FieldReference.h"
#include "framework/foundation/HandleStrings.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/views/Pane.h"

namespace {

// The format lists of the application's resource file.
constexpr int16_t kTabLabels = 11003;
constexpr int16_t kTextFormats = 156;
constexpr int16_t kNumberFormats = 74;
constexpr int16_t kDateFormats = 73;
constexpr int16_t kTimeFormats = 148;
constexpr int32_t kStringListKind = int32_t(MakeFourCharCode("STR#"));

// Field types.
constexpr int16_t kAlphaField = 0, kRealField = 1, kTextField = 2, kDateField = 4, kIntegerField = 8,
                  kLongField = 9, kTimeField = 11, kTextKindField = 24;

// The list leaves out BLOB fields (30), subtables (7) and type 5; each kind
// is the field type plus one.
const uint8_t kExcludedKinds[] = {31, 8, 6, 0};

bool IsTextType(int16_t type) { return type == kAlphaField || type == kTextField || type == kTextKindField; }
bool IsNumberType(int16_t type) { return type == kRealField || type == kIntegerField || type == kLongField; }

// Returns a list even without an application resource file, in which case it is empty. The caller
// owns it; the dialog's destructor deletes the ones made here.
ObjectArray* LoadList(int16_t id) {
    auto* list = new ObjectArray();
    if (ToolboxResourceFile* file = GetAppResourceFile()) list->LoadStrings(file, id);
    return list;
}

// The item equal to the text (case ignored), -1 for none.
int32_t Find(ObjectArray* list, StringObject* text) {
    return list->FindString(text, 1, true, 0);
}

// Without a host bridge the result is -1, which matches none of the field types, so callers take
// their branch for fields without formats.
int16_t FieldType(int16_t table, int16_t field) {
    HostBridge* bridge = GetHostBridge();
    return bridge ? bridge->GetFieldType(table, field, false) : int16_t(-1);
}

// Lets a plain literal be passed where a StringObject pointer is expected. A temporary such as
// Name("vTab") lives only to the end of the full expression, so its pointer must not be kept.
struct Name {
    explicit Name(const char* text) { string.SetFromMacText(text); }
    operator StringObject*() { return &string; }
    UnicodeString255 string;
};

bool Is(StringObject* name, const char* text) {
    return name && name->CompareText(text, kMacKind, 0) == 0;
}

} // namespace

ObjectEditorDialog::ObjectEditorDialog(Pane* parent, FieldReference* edited)
    : FormDialog(parent, "EditEngineObject"), reference(edited),
      textFormats(LoadList(kTextFormats)), numberFormats(LoadList(kNumberFormats)),
      dateFormats(LoadList(kDateFormats)), timeFormats(LoadList(kTimeFormats)), allFormats(new ObjectArray()),
      formatText(new UnicodeString255()) {
    if (reference) {
        int16_t table = 0, field = 0;
        reference->GetTableAndField(&table, &field);
        // Numbers start at 1. A formula is stored with table and field 0, so editing one again
        // starts from table 1, field 1.
        tableNumber = table > 0 ? table : 1;
        fieldNumber = field > 0 ? field : 1;
        Handle copy = reference->GetTokens();
        // TbxHandToHand replaces the handle in copy with a duplicate, so the dialog owns its
        // formula and the reference's tokens stay untouched. If the duplication fails, formula
        // stays 0.
        if (copy && TbxHandToHand(&copy) == noErr) formula = copy;
        reference->GetFormat(formatText);
        timeFormat = reference->GetTimeFormat();
        dateFormat = reference->GetDateFormat();
    }
    // The order text, number, date, time is what SplitAllFormats relies on to turn a position back
    // into a kind; change both together.
    for (ObjectArray* list : {textFormats, numberFormats, dateFormats, timeFormats})
        for (int32_t i = 1; i <= list->GetCount(); ++i) {
            auto* item = new UnicodeString255();
            // A missing item still adds an empty string, so later positions do not shift.
            if (StringObject* found = list->GetItem(i)) item->CopyFrom(found);
            allFormats->AppendObject(item, false);
        }
}

ObjectEditorDialog::~ObjectEditorDialog() {
    // Still set only if the formula was not handed to the reference in CanAccept.
    if (formula) TbxDisposeHandle(formula);
    delete formatText;
    delete allFormats;
    delete timeFormats;
    delete dateFormats;
    delete numberFormats;
    delete textFormats;
}

// --- Format lists ---

void ObjectEditorDialog::FillFormatList(bool formulaPage) {
    Name formats("vFormats");
    if (formulaPage) {
        SetStringArrayFromList(formats, allFormats);
        SetNumber(formats, Find(allFormats, formatText));
        return;
    }
    int16_t type = FieldType(tableNumber, fieldNumber);
    if (type == kAlphaField || type == kTextField) {
        SetStringArrayFromList(formats, textFormats);
        SetNumber(formats, Find(textFormats, formatText));
    } else if (IsNumberType(type)) {
        SetStringArrayFromList(formats, numberFormats);
        SetNumber(formats, Find(numberFormats, formatText));
    } else if (type == kDateField) {
        SetStringArrayFromList(formats, dateFormats);
        // Dates and times are selected by their stored position, because their format text is kept
        // empty and could not be searched for.
        SetNumber(formats, dateFormat);
    } else if (type == kTimeField) {
        SetStringArrayFromList(formats, timeFormats);
        SetNumber(formats, timeFormat);
    } else {
        NewStringArray(formats);
        SetNumber(formats, 0);
    }
}

// Takes a position in the combined list. With 5 text, 10 number, 6 date and 4 time formats, first
// is 15: item 17 gives dateFormat 2, and item 23 gives timeFormat 23 - 15 - 6 = 2. Text and number
// items, and -1 for no match, fall to the last branch and keep formatText.
void ObjectEditorDialog::SplitAllFormats(int32_t n) {
    int32_t texts = textFormats->GetCount(), numbers = numberFormats->GetCount();
    int32_t dates = dateFormats->GetCount(), times = timeFormats->GetCount();
    int32_t first = texts + numbers;
    if (n > first && n <= first + dates) {
        dateFormat = n - first;
        formatText->Clear();
    } else if (n > first + dates && n <= first + dates + times) {
        timeFormat = n - first - dates;
        formatText->Clear();
    } else {
        timeFormat = dateFormat = 0;
    }
}

// The format text was edited in "vFormat".
void ObjectEditorDialog::FormatTyped(int16_t page) {
    Name format("vFormat"), formats("vFormats");
    GetObjectText(format, formatText);
    // A formula has no field type to narrow the choice, so the text is looked up among all
    // formats.
    if (page != 1) {
        int32_t n = Find(allFormats, formatText);
        SplitAllFormats(n);
        SetNumber(formats, n);
        return;
    }
    int16_t type = FieldType(tableNumber, fieldNumber);
    int32_t n = 0;
    if (IsTextType(type) || IsNumberType(type)) {
        n = Find(IsTextType(type) ? textFormats : numberFormats, formatText);
        timeFormat = dateFormat = 0;
    } else if (type == kDateField) {
        // Typing the third date format gives 3; unknown text gives -1, which CanAccept later
        // stores as 0. The position now carries the format, so the text is emptied.
        n = dateFormat = Find(dateFormats, formatText);
        timeFormat = 0;
        formatText->Clear();
    } else if (type == kTimeField) {
        n = timeFormat = Find(timeFormats, formatText);
        dateFormat = 0;
        formatText->Clear();
    } else {
        timeFormat = dateFormat = 0;
        formatText->Clear();
    }
    SetNumber(formats, n);
}

// A format was picked in "vFormats".
void ObjectEditorDialog::FormatChosen(int16_t page) {
    Name format("vFormat"), formats("vFormats");
    int32_t n = GetNumber(formats);
    GetArrayText(formats, n, formatText);
    // The form must get the text before the steps below, which may clear formatText; the user then
    // still sees the chosen format.
    SetObjectText(format, formatText);
    if (page != 1) {
        SplitAllFormats(n);
        return;
    }
    int16_t type = FieldType(tableNumber, fieldNumber);
    if (IsTextType(type) || IsNumberType(type)) {
        timeFormat = dateFormat = 0;
        return;
    }
    // The list shown for a date or time field holds that kind alone, so the item number is the
    // format number without any offset.
    timeFormat = type == kTimeField ? n : 0;
    dateFormat = type == kDateField ? n : 0;
    formatText->Clear();
}

void ObjectEditorDialog::TakeSelectedField() {
    Name fields("vFields");
    int16_t table = 0, field = 0;
    int32_t item = 0;
    GetSelectedTableListItem(fields, &table, &field, &item, false);
    // The list shows the visible numbering; the dialog keeps real numbers.
    HostBridge* bridge = GetHostBridge();
    // If the numbers cannot be mapped, the previous field and its format list stay in use. Without
    // a bridge they are taken as they are.
    if (bridge && !bridge->MapTableNumber(&table, &field)) return;
    tableNumber = table;
    fieldNumber = field;
    FillFormatList(false);
}

void ObjectEditorDialog::EditFormula() {
    HostBridge* bridge = GetHostBridge();
    if (!bridge) return;
    Name formulaName("vFormula");
    UnicodeHandleString text;
    GetLongText(formulaName, &text);
    SetWindowVisible(false);
    // Stays 0 when the editor hands back no formula; the old handle and the shown text are then
    // kept. The old handle is disposed of only once a replacement exists.
    Handle edited = 0;
    bridge->EditFormula(&text, tableNumber, &edited);
    SetWindowVisible(true);
    if (!edited) return;
    if (formula) TbxDisposeHandle(formula);
    formula = edited;
    SetLongText(formulaName, &text);
}

// --- Hooks ---

bool ObjectEditorDialog::PrepareDialog() {
    FillArrayFromList(Name("vTab"), kStringListKind, kTabLabels);
    for (const char* button : {"bOK", "bCancel", "bEdit"}) SetNumber(Name(button), 0);
    UnicodeString255 text;
    if (reference) reference->GetText(&text);
    SetObjectText(Name("vFormula"), &text);
    SetObjectText(Name("vFormat"), formatText);
    NewStringArray(Name("vFormats"));
    return true;
}

bool ObjectEditorDialog::DialogOpened() {
    Name fields("vFields");
    FillTableList(fields, 0, kExcludedKinds, 0, true, 1, true, false);
    // Maps local copies, since the members must keep the real numbers.
    int16_t table = tableNumber, field = fieldNumber;
    if (HostBridge* bridge = GetHostBridge()) bridge->MapTableField(&table, &field);
    SelectTableListItem(fields, table, field, 0, false);
    if (formula) GotoPage(2);
    FillFormatList(formula != 0);
    return true;
}

void ObjectEditorDialog::ObjectAction(StringObject* name, int16_t page) {
    // Switching tabs only swaps the list on offer; the chosen field, formula and format stay as
    // they were.
    if (Is(name, "vTab")) FillFormatList(page == 2);
    else if (Is(name, "vFormat")) FormatTyped(page);
    else if (Is(name, "vFormats")) FormatChosen(page);
    else if (Is(name, "vFields")) TakeSelectedField();
    else if (Is(name, "bEdit")) EditFormula();
}

void ObjectEditorDialog::HandleClickEvent13(StringObject* name, int16_t, int32_t, int32_t) {
    if (!Is(name, "vFields")) return;
    // The field must be taken before Accept, so that the clicked one is what gets written.
    TakeSelectedField();
    Accept();
}

bool ObjectEditorDialog::CanAccept(StringObject*, int16_t) {
    // With nothing to write to, the run may still end, but WasAccepted stays false.
    if (!reference) return true;
    // Old tokens go first, so a field reference ends up with none; the formula branch sets its own
    // below.
    reference->SetTokens(0);
    reference->SetFormat(formatText);
    // A format text that matched no date or time format is no format.
    reference->SetTimeFormat(timeFormat > 0 ? timeFormat : 0);
    reference->SetDateFormat(dateFormat > 0 ? dateFormat : 0);
    if (GetNumber(Name("vTab")) == 1) {
        reference->SetTableAndField(tableNumber, fieldNumber);
    } else {
        reference->SetTableAndField(0, 0);
        reference->SetTokens(formula);
        // The reference now has the handle; zeroing the member keeps the destructor from disposing
        // of it.
        formula = 0;
    }
    // Comes last, when the field or tokens and the formats are all in place.
    reference->Resolve();
    accepted = true;
    return true;
}
