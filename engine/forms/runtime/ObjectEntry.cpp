// Entering and leaving the objects of a form: which object may take the
// entry, the first one at the start of entry, what entering puts into the
// entry text and what leaving checks and stores, with the exit and change
// methods and the look-up of related records.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/Transactions.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/services/Alerts.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/db/Users.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cstring>

namespace {

// Bits of a field's flags word, which sits in its descriptor in the table definition. The
// enterable bit decides IsFieldObjectEnterable and is cleared for a while by CreateLinkedRecord.
constexpr uint16_t kFieldEnterable = 0x0400;
constexpr uint16_t kFieldModifiable = 0x0800;
// LookUpRelatedRecord looks up the related record of a field with this bit even when the entry is
// empty or the relation is not automatic.
constexpr uint16_t kFieldMandatory = 0x2000;
// Bits of a subform area's option word. Entry needs the second set and the first clear: 0x800
// passes, while 0x400 and 0xC00 are both refused.
constexpr int16_t kSubformNotEnterable = 0x400, kSubformEnterable = 0x800;
// Stands in for a record number while a record is new. It is passed to LoadCurrentRecord and
// RunFormInWindow to ask for one, and compared with the form's record number to let unmodifiable
// fields be filled in once.
constexpr int32_t kNewRecord = -3;
// An end offset meant to lie past the text, so that a selection from 0 to it covers everything;
// TextEdit cuts the end back to the real length.
constexpr int32_t kWholeText = 30000;
constexpr int16_t kRelatedTableMessages = 160;
// The registry kind of a form's own plain window.
constexpr int32_t kPlainFormWindowKind = 2;

// The field types a query may be typed into.
bool IsQueryFieldType(uint8_t type) {
    // Pictures, BLOBs and subtables fall to the default and are refused. The 0xFF that stands for
    // an unknown field is refused there too.
    switch (type) {
    case kFieldAlpha: case kFieldReal: case kFieldText: case kFieldDate: case kFieldBoolean:
    case kFieldInteger: case kFieldLong: case kFieldTime: case kFieldEightByte: return true;
    default: return false;
    }
}

// Finds the entry attributes block of a field or active object. Null comes back for other object
// types, for an object without a block and for a block too short to reach the filter, so callers
// must test the result. The pointer leads into a handle's memory and should be used before
// anything that may move it.
const EntryFilterRecord* EntryAttributesOf(Handle object) {
    const FormObjectRecord* r = FormObjectOf(object);
    Handle h = r->type == kFieldObjectType    ? FormObjectAs<FieldObjectRecord>(object)->entryFilter
               : r->type == kActiveObjectType ? FormObjectAs<ActiveObjectRecord>(object)->entryFilter
                                              : 0;
    if (!h || TbxGetHandleSize(h) < int32_t(offsetof(EntryFilterRecord, filter))) return nullptr;
    return TbxDerefAs<EntryFilterRecord>(h);
}

// The table and definition a field object shows: its own table byte, else
// the form's.
int16_t FieldTableOf(const FormState* form, Handle object) {
    // A table byte of 0 means the form's table: in a form of table 5, byte 0 gives 5 and byte 7
    // gives 7.
    const uint8_t table = FormObjectAs<FieldObjectRecord>(object)->table;
    return table ? int16_t(table) : int16_t(form->tableNumber);
}

// Fields count from 1, so 0, a negative number and a number above the field count all give 0xFF,
// as does a missing definition.
uint8_t FieldTypeOf(Handle definition, int16_t field) {
    if (!definition || field < 1 || field > FieldCountOf(definition)) return 0xFF;
    return FieldDescriptorOf(definition, field)[kFieldType];
}

// A field's type and flags through one look at its table's definition (a
// definition lives in the cache, where each look is a lookup): type 0xFF
// for a field the definition does not hold.
struct FieldFacts {
    uint8_t type = 0xFF;
    uint16_t flags = 0;
};
FieldFacts FieldFactsOf(Handle definition, int16_t field) {
    if (!definition) return {};
    const uint8_t* bytes = TbxDeref(definition);
    int16_t count;
    std::memcpy(&count, bytes + kDefinitionFieldCount, 2);
    if (field < 1 || field > count) return {};
    // Field 1 sits right at the descriptor offset and field 3 two descriptor sizes after it, hence
    // the minus one. The range test above must come first, or the address would fall outside the
    // descriptors.
    const uint8_t* descriptor = bytes + kFieldDescriptorOffset + kFieldDescriptorSize * (field - 1);
    FieldFacts facts;
    facts.type = descriptor[kFieldType];
    // The flags are copied as bytes, so the descriptor need not be aligned for a 16-bit read.
    std::memcpy(&facts.flags, descriptor + kFieldFlags, 2);
    return facts;
}

bool IsButtonKind(uint8_t kind) { return kind == kButtonKind || kind == kDefaultButtonKind; }

// Whether the current look lets a button, radio button or check box take
// the focus (a look that leaves the answer alone lets it).
bool LookTakesFocus(uint8_t kind) {
    LookMessage message{};
    message.message = kLookFocusFlag;
    message.part = kind == kRadioButtonKind ? kLookRadioPart : kind == kCheckBoxKind ? kLookCheckBoxPart
                                                                                     : kLookPushButtonPart;
    message.answer = 1;
    CallCurrentLook(&message);
    return message.answer != 0;
}

// The variable an active object shows is disabled (bit 15 of its flags).
bool IsVariableDisabled(Handle object) { return IsObjectVariableDisabled(object) != 0; }

// Tests run from the object's own marks to the disabled state of its variable, and the current
// look is asked last, just for push buttons, radio buttons and check boxes. With tabbing set, the
// object must also be a tab stop.
bool IsActiveObjectEnterable(FormEventContext* context, Handle object, bool tabbing) {
    const auto* a = FormObjectAs<ActiveObjectRecord>(object);
    const uint8_t kind = a->kind;
    // Enterable variables, hierarchical lists and combo boxes count as enterable by their kind;
    // other kinds need their entry flag set.
    if (!a->entry && kind != kEnterableVariableKind && kind != kHierarchicalListKind && kind != kComboBoxKind) return false;
    // The first byte of the variable name is zero for an object without a variable, which has
    // nothing to enter or store into.
    if (!a->variableName[0] || (tabbing && !IsObjectTabStop(object)) || a->header.hidden) return false;
    switch (kind) {
    case kArrayPopUpKind:
        // A pop-up without its own picture is refused here. One that has it falls through to the
        // disabled test shared with the other kinds.
        if (!HasOwnPicture(object)) return false;
        [[fallthrough]];
    case kEnterableVariableKind: case kButtonKind: case kRadioButtonKind: case kCheckBoxKind: case kChartAreaKind:
    case kPluginAreaKind: case kDropDownListKind: case kHierarchicalListKind: case kComboBoxKind: case kDefaultButtonKind:
        if (IsVariableDisabled(object)) return false;
        if (IsButtonKind(kind) || kind == kRadioButtonKind || kind == kCheckBoxKind) return LookTakesFocus(kind);
        (void)context;
        return true;
    // A kind outside the list is refused even when its entry flag is set.
    default: return false;
    }
}

// The field object's table, whether it is hidden and the field's type and
// flags are the caller's, found once for this test and the entry attributes.
bool IsFieldObjectEnterable(FormEventContext* context, Handle object, bool tabbing, int16_t table, bool hidden,
                            FieldFacts facts) {
    // The tests go from the form to the field, its table and record, and last the object's own
    // attributes. Query mode answers early, since a criterion is typed into no record: there the
    // enterable bit, the read-only state and the hidden mark play no part.
    FormState* form = context->form;
    if (form->displayOnly) return false;
    const uint8_t type = facts.type;
    const bool ownTable = table == form->tableNumber;
    if (type == 0xFF) return false;
    if (form->queryMode) return ownTable && IsQueryFieldType(type);
    // The record of the current subform line's table counts for a line.
    int16_t recordTable = table;
    if (form->currentSubformArea && form->editedSubformEntry) {
        const auto* area = FormObjectAs<SubformObjectRecord>(form->currentSubformArea);
        // A negative reference names a table, so -7 means table 7. The result serves the read-only
        // test alone; ownTable below still goes by the field object's table.
        if (area->tableReference < 0) recordTable = int16_t(-area->tableReference);
    }
    // The object and its field refuse before the table is looked up.
    if (type == kFieldSubtableType || type == kFieldBlob || hidden) return false;
    const uint16_t flags = facts.flags;
    if (!(flags & kFieldEnterable)) return false;
    if (const TableContext* t = GetTableContext(recordTable); t && t->readOnly) return false;
    // A field without the modifiable bit may be filled in while the record is new, and is closed
    // once the record has a number of its own. The rule is applied to fields of the form's table.
    if (ownTable && !(flags & kFieldModifiable) && form->recordNumber != kNewRecord) return false;
    // An object without an attributes block passes, so a missing block means that entry is
    // allowed.
    if (const EntryFilterRecord* e = EntryAttributesOf(object); e && !e->enterable) return false;
    if (tabbing) {
        // A boolean field has no text to put a caret in, so the Tab key stops at it just when it
        // can show the focus and is a tab stop as well.
        if (type == kFieldBoolean) return IsObjectFocusable(object) && IsObjectTabStop(object);
        return IsObjectTabStop(object);
    }
    return true;
}

// Refuses an area in query mode, in a display-only form or in a list form, and one that is hidden
// or has no table reference. The area must also have an entry in the form, because the current
// line is found through that entry's index.
bool IsSubformAreaEnterable(FormEventContext* context, Handle object) {
    FormState* form = context->form;
    const auto* area = FormObjectAs<SubformObjectRecord>(object);
    if (form->queryMode || !area->tableReference || area->header.hidden) return false;
    if (!(area->option & kSubformEnterable) || (area->option & kSubformNotEnterable)) return false;
    if (form->displayOnly || form->listForm) return false;
    // An area that shows a table is refused while that table is already being entered, which keeps
    // one table from being entered twice at once.
    if (area->tableReference < 0 && IsTableBeingEntered(int16_t(-area->tableReference))) return false;
    return FindFormObjectEntryIndex(object, form) != 0;
}

bool IsCandidate(Handle object, bool withAreas) {
    const uint8_t type = FormObjectOf(object)->type;
    return type == kFieldObjectType || type == kActiveObjectType || (withAreas && type == kSubformObjectType);
}

// Objects are linked forward only, so the chain is walked from its head for each step back. The
// head gives 0, which ends a backward search; an object that is not in the chain gives the last
// one.
Handle PreviousInChain(Handle chain, Handle object) {
    Handle previous = 0;
    for (Handle o = chain; o && o != object; o = FormObjectOf(o)->next) previous = o;
    return previous;
}

// Sets the text font, size and face of the current port from a field or active object, and leaves
// the port as it is for other types.
void SetPortFromObject(Handle object) {
    const FormObjectRecord* r = FormObjectOf(object);
    if (r->type == kFieldObjectType) {
        const auto* f = FormObjectAs<FieldObjectRecord>(object);
        TbxTextFont(f->font);
        TbxTextSize(f->size);
        TbxTextFace(f->face);
    } else if (r->type == kActiveObjectType) {
        const auto* a = FormObjectAs<ActiveObjectRecord>(object);
        TbxTextFont(a->font);
        TbxTextSize(a->size);
        TbxTextFace(a->face);
    }
}

// Makes an empty text edit over the object's bounds in the window, in the object's own font. The
// caller owns the result, fills it and must cope with null.
TEHandle NewObjectEntryText(FormEventContext* context, Handle object) {
    Rect rect;
    GetObjectWindowBounds(FormObjectVisitor{object, context->form}, &rect);
    SetPortFromObject(object);
    int16_t font = 0, size = 0, face = 0;
    if (FormObjectOf(object)->type == kFieldObjectType) {
        const auto* f = FormObjectAs<FieldObjectRecord>(object);
        font = f->font, size = f->size, face = f->face;
        // A number being typed stays where it is shown: to the right.
        Handle definition = context->form->tableDefinition;
        // The form's definition is reused unless the object names another table, in which case
        // that table's definition is fetched. If none is found or the field is out of range, the
        // type stays alpha and the text is aligned as for alpha.
        if (f->table && (!definition || TableNumberOf(definition) != f->table)) definition = GetTableDefinition(f->table);
        uint8_t type = kFieldAlpha;
        if (definition && f->field >= 1 && f->field <= FieldCountOf(definition))
            type = FieldDescriptorOf(definition, f->field)[kFieldType];
        TEHandle te = NewEntryTextEdit(&rect, font, size, face);
        if (te) TbxTESetAlignment(FieldTextJustification(f->justification, type), te);
        return te;
    }
    const auto* a = FormObjectAs<ActiveObjectRecord>(object);
    font = a->font, size = a->size, face = a->face;
    return NewEntryTextEdit(&rect, font, size, face);
}

} // namespace

// Chooses the form, 7 or 4, in which a date is put into the entry text. A filter decides if there
// is one: "##/##/####" holds four placeholders in a row and gives 7, while "##/##/##" gives 4.
// Without a filter the object's display format decides, and its codes 7 and 15 give 7.
int16_t EnteredDateForm(Handle object) {
    uint8_t format[256] = {0};
    // The filter begins with its length byte, so one byte more than the length is copied; 256
    // bytes hold even the longest.
    if (const EntryFilterRecord* e = EntryAttributesOf(object)) std::memcpy(format, e->filter, e->filter[0] + 1u);
    // A filter starting with '|' is the name of a format and is replaced in place by what it
    // stands for. If that leaves it empty, the display format decides below.
    if (format[0] && format[1] == '|') ResolveNamedFormat(format, format, 256);
    if (format[0]) {
        const std::string_view text(reinterpret_cast<const char*>(format + 1), format[0]);
        for (const char* four : {"####", "0000", "^^^^"})
            if (text.find(four) != std::string_view::npos) return 7;
        return 4;
    }
    const uint8_t* display = FormObjectAs<FieldObjectRecord>(object)->format;
    return display[0] && (display[1] == 7 || display[1] == 15) ? 7 : 4;
}

namespace {

// The text is activated just while the form is active. In an inactive form it stays ready but
// inactive.
void ActivateEntryText(FormState* form) {
    if (form->entryText && form->formActive) TbxTEActivate(form->entryText);
}

// Runs the object's method first and builds the entry text afterwards, so the text shows whatever
// the method stored in the record. The form's entry object must already be this one, since it is
// compared after the method to see whether the entry has moved.
void EnterFieldObject(FormEventContext* context, Handle object, int16_t entryIndex, int16_t line) {
    FormState* form = context->form;
    const auto* f = FormObjectAs<FieldObjectRecord>(object);
    // The focus counts as not drawn while the object's method runs, and as drawn again once the
    // entry is known to have stayed here.
    form->focusDrawn = 0;
    if (form->listForm) PublishUserSet(context);
    CallFormObjectMethod(form->tableDefinition, form->record, int16_t(f->methodNumber), entryIndex, line, object,
                         kMethodObjectEntered, context);
    if (form->entryObject != object) return; // the method moved the entry
    ClipToEntryObject(context);
    form->focusDrawn = 1;
    const int16_t table = FieldTableOf(form, object);
    // The form's own definition saves a look-up when the field belongs to the form's table.
    Handle definition = table == form->tableNumber && form->tableDefinition ? form->tableDefinition
                                                                           : GetTableDefinition(table);
    Handle record = table == form->tableNumber ? form->record : 0;
    // A field of another table, or a form without a record, takes the record loaded in that
    // table's context. If none is loaded the record stays null, and the date branch below is not
    // taken.
    if (!record)
        if (const TableContext* t = GetTableContext(table); t && t->loaded) record = t->recordBuffer;
    const uint8_t type = FieldTypeOf(definition, f->field);
    // These types are not edited as text. The object is just redrawn, and the entry text stays as
    // it was.
    if (type == kFieldPicture || type == kFieldBoolean || type == kFieldSubtableType || type == kFieldBlob) {
        InvalidateFormObject(form, object);
        return;
    }
    form->entryText = NewObjectEntryText(context, object);
    if (!form->entryText) return;
    // The form owns the parsed filter, so the old one is disposed of before its place is taken.
    if (form->entryFormat) TbxDisposeHandle(form->entryFormat);
    form->entryFormat = ParseEntryFilter(f->entryFilter, nullptr);
    // Dates are converted here so that EnteredDateForm can pick the form they are typed in; other
    // types go through SetEntryTextFromField.
    if (type == kFieldDate && record) {
        TypedValue value{};
        GetFieldValue(definition, record, f->field, &value);
        DateRecord date{};
        std::memcpy(&date, value.payload, sizeof date);
        uint8_t text[256];
        DateToText(&date, text, EnteredDateForm(object));
        TbxTESetText(text + 1, text[0], form->entryText);
        // The filter is laid over the text once the text is in place, and is skipped when parsing
        // gave no segments.
        if (EntryFilterSegmentCount(form->entryFormat) > 0) ApplyEntryFilterToText(text + 1, text[0], form->entryText, form->entryFormat);
    } else {
        SetEntryTextFromField(definition, record, object, true, form->entryText, form->entryFormat);
    }
    ActivateEntryText(form);
}

// The object's method runs first, as for a field, and then the kind decides what entry means: a
// text edit, a focus mark on the object, events sent to an area, or the form's own list focus.
void EnterActiveObject(FormEventContext* context, Handle object, int16_t entryIndex, int16_t line) {
    FormState* form = context->form;
    auto* a = FormObjectAs<ActiveObjectRecord>(object);
    CallFormObjectMethod(form->tableDefinition, form->record, a->methodNumber, entryIndex, line, object,
                         kMethodObjectEntered, context);
    if (form->entryObject != object) return;
    // The record is looked up again, because the method can run code that moves the object's
    // memory.
    a = FormObjectAs<ActiveObjectRecord>(object);
    switch (a->kind) {
    case kEnterableVariableKind: {
        SetObjectFocus(object, true);
        InvalidateFormObject(form, object);
        TypedValue value{};
        GetObjectVariableValue(object, &value);
        // A variable holding a picture keeps the focus set above but gets no text edit.
        if (value.type == kPictureValue) return;
        form->entryText = NewObjectEntryText(context, object);
        if (!form->entryText) return;
        if (form->entryFormat) TbxDisposeHandle(form->entryFormat);
        form->entryFormat = ParseEntryFilter(a->entryFilter, nullptr);
        SetEntryTextFromVariable(object, true, form->entryText, form->entryFormat);
        ActivateEntryText(form);
        return;
    }
    case kButtonKind: case kDefaultButtonKind: case kRadioButtonKind: case kCheckBoxKind: case kDropDownListKind:
    case kArrayPopUpKind:
        SetObjectFocus(object, true);
        InvalidateFormObject(form, object);
        return;
    case kChartAreaKind: case kPluginAreaKind:
        SetObjectFocus(object, true);
        // The area is told of the entry first and of the focus second, each through its own call
        // of SendAreaFormEvent.
        SendAreaFormEvent(object, kAreaEntered, 1, form);
        SendAreaFormEvent(object, kAreaFocusTaken, 1, form);
        return;
    case kHierarchicalListKind:
        // A list marks its focus on the form and not in the object's state bit; LeaveEntryObject
        // clears it there again.
        form->listHasFocus = 1;
        InvalidateFormObject(form, object);
        return;
    case kComboBoxKind: {
        // The text goes in the pop-up's box, filled from the array.
        Rect rect;
        GetObjectWindowBounds(FormObjectVisitor{object, form}, &rect);
        // The text edit covers the part of the combo box meant for text, so the object's bounds
        // are inset before it is made.
        InsetPopupTextRect(object, &rect);
        SetPortFromObject(object);
        a = FormObjectAs<ActiveObjectRecord>(object);
        form->entryText = NewEntryTextEdit(&rect, a->font, a->size, a->face);
        if (!form->entryText) return;
        if (form->entryFormat) TbxDisposeHandle(form->entryFormat);
        form->entryFormat = ParseEntryFilter(a->entryFilter, nullptr);
        SyncArrayObjectFromVariable(object, form->entryText, form->entryFormat);
        SetObjectFocus(object, true);
        ActivateEntryText(form);
        return;
    }
    default: return;
    }
}

} // namespace

// Gives the entry index and selected line of the current subform area. Both are 0 when there is no
// current area, and the line stays 0 when the area has no entry. Object methods are called with
// these two values.
void CurrentSubformLine(FormState* form, int16_t* entryIndex, int16_t* line) {
    *entryIndex = 0;
    *line = 0;
    if (!form->currentSubformArea) return;
    *entryIndex = FindFormObjectEntryIndex(form->currentSubformArea, form);
    if (SubformEntry* entry = FormSubformEntry(form, *entryIndex)) *line = entry->selectedLine;
}

namespace {

void RestoreTypedText(TEHandle te, const std::vector<uint8_t>& copy) {
    if (!te) return;
    // A check selects what it refused: the selection outlives the text put
    // back.
    const int16_t start = TbxDerefAs<TERec>(te)->selStart, end = TbxDerefAs<TERec>(te)->selEnd;
    TbxTESetText(copy.data(), int32_t(copy.size()), te);
    TbxTESetSelect(start, end, te);
}

// Copies the bytes out of the text edit, so that the copy holds what was typed even after a check
// has changed the text. A missing text edit and an empty text both give an empty copy.
std::vector<uint8_t> CopyOfText(TEHandle te) {
    std::vector<uint8_t> copy;
    if (!te) return copy;
    const TERec* r = TbxDerefAs<TERec>(te);
    if (r->hText && r->teLength > 0) copy.assign(TbxDeref(r->hText), TbxDeref(r->hText) + r->teLength);
    return copy;
}

// A new record of the related table holding the value, entered through the
// table's input form with the related field unenterable meanwhile; saved and
// selected when accepted, released (the value refused) when cancelled.
bool CreateLinkedRecord(int16_t relatedTable, int16_t relatedField, const TypedValue* value, int16_t table,
                        FormState* form) {
    // Both tables are marked busy while the related input form runs. The whole set is saved first
    // and put back at the end, so a table that was busy before stays busy.
    ProcessRecord* process = CurrentProcessRecord();
    uint8_t busy[32] = {};
    if (process) {
        std::memcpy(busy, process->busyTables, sizeof busy);
        IncludeInBitSet(process->busyTables, table, 32);
        IncludeInBitSet(process->busyTables, relatedTable, 32);
    }
    Handle definition = GetTableDefinition(relatedTable);
    LoadCurrentRecord(kNewRecord, relatedTable, 0, 0);
    TableContext* related = GetTableContext(relatedTable);
    bool accepted = false;
    if (definition && related && related->recordBuffer) {
        // The value is duplicated because it may be cut below, and the caller's value must stay as
        // it is.
        TypedValue copy{};
        DuplicateValue(value, &copy);
        if (copy.type == kAlphaValue) {
            int16_t length;
            std::memcpy(&length, FieldDescriptorOf(definition, relatedField) + kFieldCreationValue, 2);
            // An alpha value carries its length in its first byte, so lowering that byte cuts it:
            // 14 characters for a field of length 10 become the first 10. A field length of 0 or
            // less cuts nothing.
            if (length > 0 && copy.payload[0] > length) copy.payload[0] = uint8_t(length);
        }
        SetFieldValue(definition, related->recordBuffer, relatedField, &copy);
        DisposeValue(&copy);
        // The enterable bit is cleared in the table's definition itself, so the user cannot change
        // the value that ties the two records together. Flags of 0x0C00 become 0x0800 for the time
        // of the form. The old flags must be written back whether the form is accepted or
        // cancelled, or the field would stay closed.
        uint16_t flags = FieldFlagsOf(definition, relatedField);
        const uint16_t locked = uint16_t(flags & ~kFieldEnterable);
        std::memcpy(FieldDescriptorOf(definition, relatedField) + kFieldFlags, &locked, 2);
        // The related table's input form shows the new record; the record is
        // saved here once accepted, so the form itself saves nothing.
        accepted = RunFormInWindow(definition, nullptr, kNewRecord, relatedTable, 0, 0, 1) == 1;
        // The descriptor is found again for the write, since running a whole form can move the
        // definition.
        std::memcpy(FieldDescriptorOf(definition, relatedField) + kFieldFlags, &flags, 2);
        if (accepted) {
            SaveCurrentRecord(relatedTable, 1);
            // The context is fetched again after saving, and the record number is read from it at
            // that point, because the record was new until then.
            if ((related = GetTableContext(relatedTable))) SelectOneRecord(relatedTable, related->recordNumber);
        } else {
            UnloadCurrentRecord(relatedTable);
        }
    }
    if (process) std::memcpy(process->busyTables, busy, sizeof busy);
    form->displayChanged = 1;
    return accepted;
}

// A stored value of a field with a related field: the related record is
// looked up and, when missing and the user agrees, created.
bool LookUpRelatedRecord(Handle definition, Handle record, int16_t field, int16_t table, const std::vector<uint8_t>& text,
                         FormEventContext* context) {
    FormState* form = context->form;
    const uint8_t* descriptor = FieldDescriptorOf(definition, field);
    const uint16_t flags = FieldFlagsOf(definition, field);
    int16_t relatedTable, relatedField;
    std::memcpy(&relatedTable, descriptor + kFieldRelatedTable, 2);
    std::memcpy(&relatedField, descriptor + kFieldRelatedField, 2);
    // A subtable field, or one without a related table and field, has no record to look for.
    if (descriptor[kFieldType] == kFieldSubtableType || relatedTable < 1 || relatedField < 1) return true;
    const ProcessRecord* process = CurrentProcessRecord();
    // The relation is automatic if the field says so or if the process has switched it on for
    // itself.
    const bool automatic = (flags & kFieldAutomaticRelation) || (process && process->relationFlags[0]);
    // An empty entry in a field that is not mandatory is accepted without a look-up, even when the
    // relation is automatic.
    if (!((automatic && !text.empty()) || (flags & kFieldMandatory))) return true;
    // A user outside the related table's load group gets an alert and the entry text is emptied.
    // The result is still true, so the object can be left.
    if (!IsCurrentUserInGroup(TableAccessGroup(relatedTable, kLoadAccessGroup))) {
        uint8_t message[256];
        GetIndexedString(message, kRelatedTableMessages, 2);
        ShowAlert(message);
        if (form->entryText) {
            TbxTESetSelect(0, kWholeText, form->entryText);
            TbxTEDelete(form->entryText);
        }
        return true;
    }
    TypedValue value{};
    GetFieldValue(definition, record, field, &value);
    // A result of 0 or more means that the record exists. When the related table is the form's
    // own, a missing record is accepted and no new one is offered.
    if (FindRelatedRecord(&value, relatedField, relatedTable) >= 0 || relatedTable == form->tableNumber)
        return true;
    // Creating a record of the related table needs the right to create one.
    if (!IsCurrentUserInGroup(TableAccessGroup(relatedTable, kCreateAccessGroup))) {
        ShowAccessDeniedAlert();
        return false;
    }
    // Declining the offer refuses the value, so the user stays in the field.
    if (!AskCreateLinkedRecord(relatedTable)) return false;
    return CreateLinkedRecord(relatedTable, relatedField, &value, table, form);
}

} // namespace

// --- Object bytes ---
bool IsObjectFocusable(Handle object) {
    const FormObjectRecord* r = FormObjectOf(object);
    if (r->type == kFieldObjectType) return FormObjectAs<FieldObjectRecord>(object)->focusFrame != 0;
    if (r->type == kActiveObjectType) return FormObjectAs<ActiveObjectRecord>(object)->focusFrame != 0;
    return false;
}
// Objects other than fields and active objects count as tab stops, so this test alone does not
// hold them back.
bool IsObjectTabStop(Handle object) {
    const FormObjectRecord* r = FormObjectOf(object);
    if (r->type == kFieldObjectType) return FormObjectAs<FieldObjectRecord>(object)->focusFlag2 != 0;
    if (r->type == kActiveObjectType) return FormObjectAs<ActiveObjectRecord>(object)->focusFlag2 != 0;
    return true;
}
// The edited mark sits in a different byte for fields and for active objects. AcceptObjectEntry
// stores nothing for an object without the mark unless it is an area, so whoever changes the entry
// has to set it.
bool IsObjectEdited(Handle object) {
    if (!object) return false;
    const FormObjectRecord* r = FormObjectOf(object);
    if (r->type == kFieldObjectType) return FormObjectAs<FieldObjectRecord>(object)->bytes3[0] != 0;
    if (r->type == kActiveObjectType) return FormObjectAs<ActiveObjectRecord>(object)->flag3 != 0;
    return false;
}
void SetObjectEdited(Handle object, bool edited) {
    if (!object) return;
    const FormObjectRecord* r = FormObjectOf(object);
    if (r->type == kFieldObjectType) FormObjectAs<FieldObjectRecord>(object)->bytes3[0] = edited ? 1 : 0;
    else if (r->type == kActiveObjectType) FormObjectAs<ActiveObjectRecord>(object)->flag3 = edited ? 1 : 0;
}
// Bit 0 of an active object's state is the focus. Fields have no such bit and answer false, and
// SetObjectFocus passes over them.
bool HasObjectFocus(Handle object) {
    return FormObjectOf(object)->type == kActiveObjectType && (FormObjectAs<ActiveObjectRecord>(object)->state & 1);
}
void SetObjectFocus(Handle object, bool focus) {
    if (FormObjectOf(object)->type != kActiveObjectType) return;
    auto* a = FormObjectAs<ActiveObjectRecord>(object);
    a->state = int16_t(focus ? (a->state | 1) : (a->state & ~1));
}
uint8_t ObjectStandardAction(Handle object) {
    return FormObjectOf(object)->type == kActiveObjectType ? FormObjectAs<ActiveObjectRecord>(object)->optionBytes[0]
                                                           : 0;
}
// An object without an entry attributes block is not mandatory.
bool IsObjectMandatory(Handle object) {
    const EntryFilterRecord* e = EntryAttributesOf(object);
    return e && e->byte5;
}

// --- Enterability ---
bool IsObjectMarkedEnterable(Handle object) {
    const FormObjectRecord* r = FormObjectOf(object);
    const EntryFilterRecord* e = EntryAttributesOf(object);
    if (r->type == kFieldObjectType) return IsObjectFocusable(object) || !e || e->enterable;
    if (r->type == kActiveObjectType) {
        const auto* a = FormObjectAs<ActiveObjectRecord>(object);
        return a->entry || a->focusFlag2 || !e || e->enterable;
    }
    if (r->type == kSubformObjectType)
        return (FormObjectAs<SubformObjectRecord>(object)->option & (kSubformNotEnterable | kSubformEnterable)) != 0;
    return false;
}

// The main test of whether an object may take the entry. It also rewrites the form's two attribute
// flags, which thus describe the object last asked about and not necessarily the one being
// entered. AcceptObjectEntry reads the first of them, so a question put in between can change what
// it sees.
bool IsObjectEnterable(FormEventContext* context, Handle object, bool tabbing) {
    FormState* form = context->form;
    form->entryObjectAttributes[0] = form->entryObjectAttributes[1] = 0;
    if (!object || object == Handle(-1)) return false;
    const FormObjectRecord* r = FormObjectOf(object);
    // Areas are answered before the form's permission to change data is looked at, so an area can
    // take the entry even in a form that allows no changes. In query mode they go on to the switch
    // and are refused there.
    if (r->type == kActiveObjectType && !form->queryMode && IsAreaRecord(r)) {
        const auto* a = FormObjectAs<ActiveObjectRecord>(object);
        return a->entry && (!tabbing || IsObjectTabStop(object)) && !r->hidden;
    }
    if (!form->modificationAllowed) return false;
    switch (r->type) {
    case kFieldObjectType: {
        // Table, field and hidden mark are copied out before the definition is looked up, so the
        // object's record is not needed afterwards.
        const auto* f = reinterpret_cast<const FieldObjectRecord*>(r);
        const int16_t table = f->table ? int16_t(f->table) : int16_t(form->tableNumber);
        const int16_t field = f->field;
        const bool hidden = f->header.hidden != 0;
        Handle definition = table == form->tableNumber && form->tableDefinition ? form->tableDefinition
                                                                               : GetTableDefinition(table);
        const FieldFacts facts = FieldFactsOf(definition, field);
        // The event context's two flags: a picture field, a boolean field.
        form->entryObjectAttributes[0] = facts.type == kFieldPicture;
        form->entryObjectAttributes[1] = facts.type == kFieldBoolean;
        return IsFieldObjectEnterable(context, object, tabbing, table, hidden, facts);
    }
    case kActiveObjectType: return !form->queryMode && IsActiveObjectEnterable(context, object, tabbing);
    case kSubformObjectType: return IsSubformAreaEnterable(context, object);
    default: return false;
    }
}

// Walks from the start object, which is itself a candidate, to the first one that may be entered.
// To search past an object, pass its neighbour; a null start gives 0. Subform areas count just
// when the chain is the form's page objects.
Handle FindEnterableObject(FormEventContext* context, Handle chain, Handle start, bool forward, bool tabbing) {
    const bool withAreas = chain == context->form->pageObjects;
    for (Handle o = start; o; o = forward ? FormObjectOf(o)->next : PreviousInChain(chain, o))
        if (IsCandidate(o, withAreas) && IsObjectEnterable(context, o, tabbing)) return o;
    return 0;
}

namespace {

// Whether IsObjectEnterable would refuse a field object of the form's own
// table for its field's flags alone (no enterable bit); the caller has made
// sure the form allows changes and is no query. The field's type and flags
// are read from the definition's bytes. When it would, the two event
// context flags are left as it leaves them.
bool FieldRefusedByFlags(FormState* form, const FieldObjectRecord* f, const uint8_t* definition) {
    // False means no more than that the full question must be asked. It is the answer for objects
    // of another table and for fields whose enterable bit is set.
    if (f->table && f->table != form->tableNumber) return false;
    int16_t count;
    std::memcpy(&count, definition + kDefinitionFieldCount, 2);
    FieldFacts facts;
    if (f->field >= 1 && f->field <= count) {
        const uint8_t* descriptor = definition + kFieldDescriptorOffset + kFieldDescriptorSize * (f->field - 1);
        facts.type = descriptor[kFieldType];
        std::memcpy(&facts.flags, descriptor + kFieldFlags, 2);
    }
    // A field number outside the definition leaves the flags at 0 and the type at 0xFF, so it
    // counts as refused and both attribute flags become 0, the same outcome as the full question
    // gives.
    if (facts.flags & kFieldEnterable) return false;
    form->entryObjectAttributes[0] = facts.type == kFieldPicture;
    form->entryObjectAttributes[1] = facts.type == kFieldBoolean;
    return true;
}

} // namespace

// Searches the current page's own list first and the form's page objects second. Both passes ask
// as for tabbing, so an object that is no tab stop is not chosen. The mark of an edited subform
// line is cleared first, because IsFieldObjectEnterable would otherwise test that line's table.
Handle FindFirstEnterableObject(FormEventContext* context, bool wholeForm) {
    FormState* form = context->form;
    form->editedSubformEntry = 0;
    Handle found = 0, own = 0;
    if (form->pageContainer && form->currentPage >= 1) {
        const auto* container = FormObjectAs<FormRecord>(form->pageContainer);
        if (form->currentPage <= container->lastPage) {
            own = container->pages[form->currentPage].first;
            // A page of fields whose flags refuse entry is common (a form
            // shown to be read): each such field is answered from the flags
            // in the table's definition without the whole question.
            const Handle definition = form->tableDefinition;
            // The short cut holds just where the full question would come down to the field's
            // flags. Without a definition, in a query, or in a form that allows no changes, each
            // object is asked in full.
            const bool byFlags = definition && form->modificationAllowed && !form->queryMode;
            // The definition's bytes, read again after any whole question
            // (nothing else here can move them).
            const uint8_t* bytes = nullptr;
            for (Handle o = own; o && !found;) {
                const FormObjectRecord* r = FormObjectOf(o);
                // The next object is read before the question is asked, since the record behind
                // this pointer may have moved afterwards.
                const Handle next = r->next;
                const uint8_t type = r->type;
                if (type == kFieldObjectType && byFlags) {
                    if (!bytes) bytes = TbxDeref(definition);
                    if (FieldRefusedByFlags(form, reinterpret_cast<const FieldObjectRecord*>(r), bytes)) {
                        o = next;
                        continue;
                    }
                }
                if ((type == kFieldObjectType || type == kActiveObjectType || type == kSubformObjectType) &&
                    IsObjectEnterable(context, o, true))
                    found = o;
                bytes = nullptr;
                o = next;
            }
        }
    }
    // The page's list usually is the chain just searched: no second pass.
    if (!found && (wholeForm || form->pageObjects) && !(own && own == form->pageObjects))
        found = FindEnterableObject(context, form->pageObjects, form->pageObjects, true, true);
    return found;
}

// Picks where entry begins, in falling priority: a requested field or variable, the object set
// aside as next, then the first enterable one. A request whose object is absent or cannot be
// entered falls through to the next choice.
void EnterStartObject(FormEventContext* context) {
    FormState* form = context->form;
    Handle target = 0;
    for (Handle o = form->pageObjects; o && !target && (form->gotoField || form->gotoObjectName[0]);
         o = FormObjectOf(o)->next) {
        const FormObjectRecord* r = FormObjectOf(o);
        if (form->gotoField && r->type == kFieldObjectType) {
            const auto* f = FormObjectAs<FieldObjectRecord>(o);
            const int16_t table = f->table ? f->table : int16_t(form->tableNumber);
            const int16_t wanted = form->gotoTable ? form->gotoTable : int16_t(form->tableNumber);
            // A requested field is asked without tabbing, so it can be reached even if it is no
            // tab stop. A requested variable below must be one.
            if (f->field == form->gotoField && table == wanted && IsObjectEnterable(context, o, false)) target = o;
        } else if (!form->gotoField && r->type == kActiveObjectType) {
            const auto* a = FormObjectAs<ActiveObjectRecord>(o);
            const bool same = CompiledModeWord ? IsSameVariable(a->variableName, form->gotoObjectName)
                                               : CompareVariableRefs(a->variableName, form->gotoObjectName) == 0;
            if (same && IsObjectEnterable(context, o, true)) target = o;
        }
    }
    // The request is used up before the object is entered, so a new one made by that object's
    // method is not wiped out here.
    form->gotoField = form->gotoTable = 0;
    form->gotoObjectName[0] = 0;
    if (!target) target = form->nextEntryObject;
    form->nextEntryObject = 0;
    if (!target) target = FindFirstEnterableObject(context, true);
    if (!target) return;
    // A subform area becomes the current area without becoming the entry object, and no object
    // method is run for it here.
    if (FormObjectOf(target)->type == kSubformObjectType) {
        form->currentSubformArea = target;
        return;
    }
    EnterFormObject(context, target);
    // The object's method may have sent the entry elsewhere, in which case scrolling and the click
    // would concern the wrong object.
    if (form->entryObject != target) return;
    ScrollToEntryObject(context);
    if (context->event) {
        // The position is moved far off to the left and the modifier keys are cleared, so
        // HandleFormClick does not act on what an earlier event left there.
        context->event->where.h = -1000;
        context->event->modifiers = 0;
        HandleFormClick(context);
    }
}

// Makes the object the entry object and prepares what it needs for typing. The object being left
// must be dealt with beforehand by LeaveEntryObject, as nothing here stores or disposes of its
// text.
void EnterFormObject(FormEventContext* context, Handle object) {
    FormState* form = context->form;
    NoteFormStep("EnterFormObject", form);
    if (!object) return;
    const auto isButton = [](Handle o) {
        return o && FormObjectOf(o)->type == kActiveObjectType &&
               IsButtonKind(FormObjectAs<ActiveObjectRecord>(o)->kind);
    };
    // Default buttons are redrawn whenever the entry moves to or from a button. The old entry
    // object is still known at this point, so the test must come before the next assignment.
    if (isButton(object) || isButton(form->entryObject)) {
        for (Handle o = form->pageObjects; o; o = FormObjectOf(o)->next)
            if (FormObjectOf(o)->type == kActiveObjectType &&
                FormObjectAs<ActiveObjectRecord>(o)->kind == kDefaultButtonKind)
                InvalidateFormObject(form, o);
    }
    // Set before the object's method runs. The enter functions compare it after the call to learn
    // whether the method moved the entry.
    form->entryObject = form->lastEntryObject = object;
    ClipToEntryObject(context);
    const FormObjectRecord* r = FormObjectOf(object);
    if (form->queryMode && r->type == kFieldObjectType) {
        const auto* f = FormObjectAs<FieldObjectRecord>(object);
        if (FieldTypeOf(form->tableDefinition, f->field) == kFieldBoolean) {
            InvalidateFormObject(form, object);
        } else if ((form->entryText = NewObjectEntryText(context, object))) {
            if (form->entryFormat) TbxDisposeHandle(form->entryFormat);
            form->entryFormat = ParseEntryFilter(f->entryFilter, nullptr);
            Handle criteria = form->queryCriteria;
            // The criteria block is an array of text handles, one per field: field 1 is at offset
            // 0 and field 3 lies two handles in. The block grows as criteria are stored, so it may
            // end before this field, and its size is tested before reading.
            const int32_t slot = (f->field - 1) * int32_t(sizeof(Handle));
            if (criteria && TbxGetHandleSize(criteria) >= slot + int32_t(sizeof(Handle))) {
                Handle text;
                std::memcpy(&text, TbxDeref(criteria) + slot, sizeof text);
                if (text) TbxTESetText(TbxDeref(text), TbxGetHandleSize(text), form->entryText);
            }
            TbxTESetSelect(0, kWholeText, form->entryText);
            ActivateEntryText(form);
        }
    } else {
        int16_t entryIndex, line;
        CurrentSubformLine(form, &entryIndex, &line);
        if (r->type == kFieldObjectType) EnterFieldObject(context, object, entryIndex, line);
        else if (r->type == kActiveObjectType) EnterActiveObject(context, object, entryIndex, line);
        else if (r->type == kSubformObjectType) {
            // The area is kept in its own place, and entryObject is freed for an object inside the
            // line. lastEntryObject still names the area.
            form->currentSubformArea = object;
            form->entryObject = 0;
        }
    }
    form->displayChanged = 1;
    // Done last, so that the remembered copy is the text as it stood on entry, after method,
    // filter and criteria.
    RememberEntryText(context);
}

// Checks and stores an entry, then looks up the related record and runs the object's method. False
// means that the value was refused: the typed text is back in place and the caller must keep the
// object entered. An object that was not edited is accepted at once.
bool AcceptObjectEntry(Handle definition, Handle record, Handle object, TEHandle textEdit, int16_t entryIndex,
                       int16_t line, int32_t recordNumber, int16_t table, bool runChangeMethod,
                       FormEventContext* context) {
    FormState* form = context->form;
    const FormObjectRecord* r = FormObjectOf(object);
    const bool area = IsAreaObject(object);
    // A combo box passes its text on before the edited test, so this happens even when the object
    // is not marked as edited.
    if (r->type == kActiveObjectType && FormObjectAs<ActiveObjectRecord>(object)->kind == kComboBoxKind)
        StoreComboBoxEntry(textEdit, object, form->entryFormat);
    if (!area && !IsObjectEdited(object)) return true;
    if (r->type == kFieldObjectType)
        if (TableContext* t = GetTableContext(table)) t->modified = 1;
    // In a query the typed text is kept as the field's criterion and no record is touched. Neither
    // the checks nor the object's method run.
    if (form->queryMode && r->type == kFieldObjectType) {
        const int16_t field = FormObjectAs<FieldObjectRecord>(object)->field;
        if (FieldTypeOf(form->tableDefinition, field) != kFieldBoolean && field >= 1) {
            const int32_t slot = (field - 1) * int32_t(sizeof(Handle));
            if (!form->queryCriteria) form->queryCriteria = TbxNewHandleClear(slot + int32_t(sizeof(Handle)));
            else if (TbxGetHandleSize(form->queryCriteria) < slot + int32_t(sizeof(Handle))) {
                const int32_t old = TbxGetHandleSize(form->queryCriteria);
                TbxSetHandleSize(form->queryCriteria, slot + int32_t(sizeof(Handle)));
                // The added slots are zeroed, because a slot that is not null is taken for a text
                // handle and would be read or disposed of.
                std::memset(TbxDeref(form->queryCriteria) + old, 0, size_t(slot + int32_t(sizeof(Handle)) - old));
            }
            if (form->queryCriteria) {
                Handle previous;
                std::memcpy(&previous, TbxDeref(form->queryCriteria) + slot, sizeof previous);
                // The criteria block owns its texts, so the earlier criterion is released before
                // its slot is overwritten.
                if (previous) TbxDisposeHandle(previous);
                const std::vector<uint8_t> text = CopyOfText(textEdit);
                Handle copy = TbxNewHandle(int32_t(text.size()));
                if (copy && !text.empty()) std::memcpy(TbxDeref(copy), text.data(), text.size());
                // The block is dereferenced anew, since allocating the copy can move it. An empty
                // text is stored as a handle of size 0.
                std::memcpy(TbxDeref(form->queryCriteria) + slot, &copy, sizeof copy);
            }
        }
        return true;
    }
    // Taken before the check, which may rewrite or select the text; RestoreTypedText needs it when
    // the value is refused. It also tells LookUpRelatedRecord whether anything was typed.
    const std::vector<uint8_t> typed = CopyOfText(textEdit);
    ClearRelatedFieldFlags(context);
    // From here on each return must go through LeaveEntryLevel, both refusals included, or the
    // process would stay one level too deep.
    EnterEntryLevel();
    // Drawing is held back during the check and released right after it, before the result is
    // looked at, so a refusal does not leave the form frozen.
    form->displaySuspended = 1;
    EntryCheckContext check;
    check.objects = form->pageObjects;
    check.definition = definition;
    check.record = record;
    check.object = object;
    check.table = table;
    check.textEdit = textEdit;
    check.segments = form->entryFormat;
    check.form = form;
    check.recordNumber = recordNumber;
    check.areaLeave = area; // an area is left for good here
    const bool valid = ValidateAndStoreEntry(&check);
    form->displaySuspended = 0;
    if (!valid) {
        RestoreTypedText(textEdit, typed);
        LeaveEntryLevel();
        return false;
    }
    // A cancelled form asks for no related record. The check has stored the value by now, so the
    // look-up can read it from the record.
    if (r->type == kFieldObjectType && !form->cancelled && definition && record) {
        const int16_t field = FormObjectAs<FieldObjectRecord>(object)->field;
        if (!LookUpRelatedRecord(definition, record, field, table, typed, context)) {
            RestoreTypedText(textEdit, typed);
            LeaveEntryLevel();
            return false;
        }
    }
    const bool picture = form->entryObjectAttributes[0] != 0;
    if (runChangeMethod && (!typed.empty() || picture || area || textEdit)) {
        if (r->type == kFieldObjectType && record) {
            const int16_t field = FormObjectAs<FieldObjectRecord>(object)->field;
            if (field >= 1 && field < 512) {
                uint8_t* modified = TbxDerefAs<RecordBuffer>(record)->modifiedFields;
                // One bit per field: field 10 sets bit 2 of byte 1, since 10 >> 3 is 1 and 10 & 7
                // is 2. The limit of 512 keeps the byte index within 0 to 63.
                modified[field >> 3] |= uint8_t(1 << (field & 7));
            }
            MarkOneFieldModified(table, field);
        }
        const int32_t method = r->type == kFieldObjectType ? FormObjectAs<FieldObjectRecord>(object)->methodNumber
                               : r->type == kActiveObjectType ? FormObjectAs<ActiveObjectRecord>(object)->methodNumber
                                                              : 0;
        // The flag is up just while the method runs, so other code can tell that a change method
        // is active.
        form->changeMethodRunning = 1;
        CallFormObjectMethod(form->tableDefinition, form->record, int16_t(method), entryIndex, line, object,
                             kMethodValueStored, context);
        form->changeMethodRunning = 0;
    }
    // The edited mark goes either way: here when no other object is wanted, or inside
    // IsObjectReentryPending when one is.
    if (!IsObjectReentryPending(context, object)) SetObjectEdited(object, false);
    // Asked before LeaveEntryLevel, so the changes are taken for the level opened above. If any
    // were found, the record is marked changed and the hot links are told.
    if (TakeModifiedSummary(CurrentProcessRecord() ? CurrentProcessRecord()->entryLevel : 0)) {
        form->recordChanged = 1;
        NotifyHotLinksOfModifiedFields();
    }
    LeaveEntryLevel();
    return true;
}

// Leaves the current object or subform line. With accept set, the entry is stored before the exit
// method runs, so a refused value returns false with the object still entered and its exit method
// not run. Without it, nothing is checked or stored as an entry.
bool LeaveEntryObject(FormEventContext* context, bool accept) {
    FormState* form = context->form;
    NoteFormStep("LeaveEntryObject", form);
    if (!form->entryObject && !form->currentSubformArea) return true;
    // The old value is kept and put back, not simply cleared, because a method run in here can
    // lead to another leaving inside this one.
    const uint8_t guard = form->leavingObject;
    form->leavingObject = 1;
    Handle object = form->entryObject;
    int16_t entryIndex, line;
    CurrentSubformLine(form, &entryIndex, &line);
    const auto finish = [&](bool result) {
        form->displayChanged = 1;
        form->leavingObject = guard;
        return result;
    };
    if (form->currentSubformArea && object) {
        // The form's own record and table are the starting values; GetObjectTableContext replaces
        // them with those of the subform line.
        Handle definition = form->tableDefinition, record = form->record;
        int32_t recordNumber = form->recordNumber;
        int16_t table = int16_t(form->tableNumber);
        GetObjectTableContext(form->tableDefinition, form->record, object, &definition, &record, entryIndex,
                              &recordNumber, &table, form);
        if (accept && !AcceptObjectEntry(definition, record, object, form->entryText, entryIndex, line, recordNumber,
                                         table, true, context))
            return finish(false);
        RunObjectExitMethod(definition, record, object, entryIndex, line, context);
        if (form->entryText) DisposeEntryText(form);
        else InvalidateFormObject(form, object);
        InvalidateFormObject(form, object);
        form->entryObject = 0;
        SubformEntry* entry = FormSubformEntry(form, entryIndex);
        const auto* area = FormObjectAs<SubformObjectRecord>(form->currentSubformArea);
        // The line's record is saved when the leaving is accepted, the form is not cancelled and
        // the area shows a table. The entry then forgets the record, so the next line does not go
        // on with it.
        if (accept && !form->cancelled && entry && area->tableReference < 0) {
            SaveSubformLineRecord(line, int16_t(-area->tableReference), form);
            entry->lineRecord = 0;
            entry->editedRecord = -1;
        }
        form->subformMarkerDrawn = 0;
        form->currentSubformArea = 0;
        DisposeSavedEntryText(form);
        return finish(true);
    }
    // An area without an entered object inside has nothing to store and is simply let go.
    if (!object) {
        form->subformMarkerDrawn = 0;
        form->currentSubformArea = 0;
        return finish(true);
    }
    const FormObjectRecord* r = FormObjectOf(object);
    const uint8_t kind = r->type == kActiveObjectType ? FormObjectAs<ActiveObjectRecord>(object)->kind : 0xFF;
    if (kind == kHierarchicalListKind) {
        // A list has no entry text to check. Its exit method and then its value-stored method run
        // directly, without AcceptObjectEntry.
        RunObjectExitMethod(form->tableDefinition, form->record, object, 0, 0, context);
        CallFormObjectMethod(form->tableDefinition, form->record, FormObjectAs<ActiveObjectRecord>(object)->methodNumber,
                             0, 0, object, kMethodValueStored, context);
        form->listHasFocus = 0;
        InvalidateFormObject(form, object);
    } else if (IsButtonKind(kind) || kind == kRadioButtonKind || kind == kCheckBoxKind || kind == kDropDownListKind ||
               kind == kArrayPopUpKind) {
        // Buttons and pop-ups pass through no check or store on leaving; the exit method runs and
        // the focus mark goes.
        RunObjectExitMethod(form->tableDefinition, form->record, object, 0, 0, context);
        SetObjectFocus(object, false);
        InvalidateFormObject(form, object);
    } else {
        Handle definition = form->tableDefinition, record = form->record;
        int32_t recordNumber = form->recordNumber;
        int16_t table = int16_t(form->tableNumber);
        if (r->type == kFieldObjectType)
            GetObjectTableContext(form->tableDefinition, form->record, object, &definition, &record, 0, &recordNumber,
                                  &table, form);
        if (accept && !AcceptObjectEntry(definition, record, object, form->entryText, 0, 0, recordNumber, table, true,
                                         context))
            return finish(false);
        // The change method may have left the object elsewhere.
        if (form->entryObject == object) {
            RunObjectExitMethod(definition, record, object, 0, 0, context);
            SetObjectFocus(object, false);
            InvalidateFormObject(form, object);
            DisposeEntryText(form);
        }
    }
    // Cleared just if it still names the object left here; a method may have entered another one,
    // which must stay.
    if (form->entryObject == object) form->entryObject = 0;
    form->redisplayedEntryObject = 0;
    DisposeSavedEntryText(form);
    return finish(true);
}

// True means that the entry is to go to an object other than the target. Requests are weighed in
// order: a field, a variable name, a pending object, and without any of these the current entry
// object. With field 4 requested, a target showing field 4 gives false and one showing field 3
// gives true. A true answer also clears the target's edited mark.
bool IsObjectReentryPending(FormEventContext* context, Handle target) {
    FormState* form = context->form;
    bool other = false;
    if (form->gotoField) {
        other = !target || FormObjectOf(target)->type != kFieldObjectType ||
                FormObjectAs<FieldObjectRecord>(target)->field != form->gotoField;
    } else if (form->gotoObjectName[0]) {
        other = !target || FormObjectOf(target)->type != kActiveObjectType ||
                CompareVariableRefs(FormObjectAs<ActiveObjectRecord>(target)->variableName, form->gotoObjectName) != 0;
    } else if (form->pendingGotoObject) {
        other = form->pendingGotoObject != target;
    } else {
        // A request already resolved into its target: is it another object?
        other = target != form->entryObject;
    }
    if (other && target) SetObjectEdited(target, false);
    return other;
}

// Keeps a copy of the entry text that the form owns. An empty text is kept as a handle of size 0,
// so savedTextPresent tells an empty text from none at all.
void RememberEntryText(FormEventContext* context) {
    FormState* form = context->form;
    DisposeSavedEntryText(form);
    if (!form->entryText) return;
    Handle text = TbxTEGetText(form->entryText);
    const int32_t length = TbxDerefAs<TERec>(form->entryText)->teLength;
    form->savedText = TbxNewHandle(length);
    if (form->savedText && text && length > 0) std::memcpy(TbxDeref(form->savedText), TbxDeref(text), size_t(length));
    form->savedTextPresent = form->savedText ? 1 : 0;
}

void DisposeSavedEntryText(FormState* form) {
    if (form->savedText) TbxDisposeHandle(form->savedText);
    form->savedText = 0;
    form->savedTextPresent = 0;
}

// Releases the entry text and its parsed filter together. Both are set to 0, so a second call does
// nothing. Deactivating comes first, while the text edit still exists.
void DisposeEntryText(FormState* form) {
    if (form->entryText) {
        TbxTEDeactivate(form->entryText);
        TbxTEDispose(form->entryText);
    }
    form->entryText = 0;
    if (form->entryFormat) TbxDisposeHandle(form->entryFormat);
    form->entryFormat = 0;
}

// --- Radio groups ---
bool IsSameRadioGroup(Handle first, Handle second) {
    const auto* a = FormObjectAs<ActiveObjectRecord>(first);
    const auto* b = FormObjectAs<ActiveObjectRecord>(second);
    if (a->kind != kRadioButtonKind || b->kind != kRadioButtonKind || !a->variableName[0] || !b->variableName[0])
        return false;
    // The first letter of the variable name forms the group, with case ignored: "rSmall" and
    // "Rlarge" belong together, "sLarge" does not. Both objects must be radio buttons with a
    // variable.
    return UpperCaseChar(a->variableName[1]) == UpperCaseChar(b->variableName[1]);
}

// Stores 1 or 0 into a button's variable in its own type (another type is
// replaced by a real).
void StoreButtonValue(Handle object, int32_t n) {
    // The variable's present value is read just for its type. Long and 8-byte variables keep
    // theirs, so code that uses them does not meet a real.
    TypedValue value{};
    GetObjectVariableValue(object, &value);
    TypedValue stored{};
    switch (value.type) {
    case kLongValue: stored.type = kLongValue; std::memcpy(stored.payload, &n, 4); break;
    case kEightByteValue: stored.type = kEightByteValue; SetEightByteValue(&stored, n); break;
    default: {
        stored.type = kRealValue;
        const double real = n;
        std::memcpy(stored.payload, &real, 8);
        break;
    }
    }
    SetObjectVariableValue(object, &stored);
}

// Reads a button's variable as a whole number. A real is rounded, an 8-byte value gives its lower
// 32 bits, and any other type counts as 0, that is, as off.
int32_t ButtonValue(Handle object) {
    TypedValue value{};
    GetObjectVariableValue(object, &value);
    switch (value.type) {
    case kLongValue: { int32_t n; std::memcpy(&n, value.payload, 4); return n; }
    case kRealValue: { double d; std::memcpy(&d, value.payload, 8); return RoundRealToLong(&d); }
    case kEightByteValue: return int32_t(GetEightByteValue(&value) & 0xFFFFFFFF);
    default: return 0;
    }
}

// Switches one button on and the others of its group off. False means that the variable is
// disabled and nothing was changed.
bool SetRadioButtonOn(Handle object, FormEventContext* context) {
    FormState* form = context->form;
    if (IsVariableDisabled(object)) return false;
    StoreButtonValue(object, 1);
    // When the entry is on another button of the group, it moves straight to this one without
    // LeaveEntryObject, so no exit method runs for the move.
    if (form->entryObject && form->entryObject != object && FormObjectOf(form->entryObject)->type == kActiveObjectType &&
        IsSameRadioGroup(form->entryObject, object)) {
        form->entryObject = object;
        SetObjectFocus(object, true);
    }
    InvalidateFormObject(form, object);
    for (Handle o = form->pageObjects; o; o = FormObjectOf(o)->next) {
        if (o == object || FormObjectOf(o)->type != kActiveObjectType || !IsSameRadioGroup(o, object)) continue;
        // A button that is already off and without focus is passed over, which spares it a store
        // and a redraw.
        if (ButtonValue(o) == 0 && !HasObjectFocus(o)) continue;
        SetObjectFocus(o, false);
        StoreButtonValue(o, 0);
        InvalidateFormObject(form, o);
    }
    return true;
}

// Lets a plain form window be activated just when something in it can be used. List forms, forms
// without a window and windows of another kind are left alone and answer true.
bool UpdateWindowActivatable(FormEventContext* context) {
    FormState* form = context->form;
    WindowRegistryEntry* entry = nullptr;
    if (form->listForm || !form->window || !FindWindowProcessEntry(form->window, &entry) || !entry ||
        entry->kind != kPlainFormWindowKind)
        return true;
    bool activatable = false;
    for (Handle o = form->pageObjects; o && !activatable; o = FormObjectOf(o)->next) {
        // Asked without tabbing, so an object that can be clicked but not reached with the Tab key
        // is enough.
        if (IsCandidate(o, true) && IsObjectEnterable(context, o, false)) activatable = true;
        else if (FormObjectOf(o)->type == kActiveObjectType) {
            const auto* a = FormObjectAs<ActiveObjectRecord>(o);
            // A button may refuse the focus and still be usable, so a default button, or an object
            // whose second option byte is set, counts as well.
            activatable = a->kind == kDefaultButtonKind || a->optionBytes[1] != 0;
        }
    }
    SetWindowActivatable(form->window, activatable);
    return activatable;
}

// Moves the entry away from an object that has become hidden or can no longer be entered. Its text
// is thrown away: nothing is checked or stored, and no exit method runs. False means that the
// entry was left as it was; true is returned even when no other object could take it.
bool MoveEntryFromLostObject(FormState* form, Handle object) {
    if (!form || !object || object != form->entryObject) return false;
    // The empty event and context live on the stack for this call alone, so nothing may keep a
    // pointer to them.
    ToolboxEvent event{};
    FormEventContext context{};
    context.form = form;
    context.event = &event;
    if (!FormObjectOf(object)->hidden && IsObjectEnterable(&context, object, false)) return false;
    DisposeEntryText(form);
    DisposeSavedEntryText(form);
    SetObjectFocus(object, false);
    form->entryObject = 0;
    // The search goes on after the lost object as the Tab key would, and starts again from the
    // first object of the form when nothing follows.
    Handle next = FindEnterableObject(&context, form->pageObjects, FormObjectOf(object)->next, true, true);
    if (!next) next = FindFirstEnterableObject(&context, true);
    if (next) EnterFormObject(&context, next);
    return true;
}

int16_t SendAreaFormEvent(Handle object, int16_t code, int32_t message, FormState* form) {
    // The current event is one shared record. It is saved and put back, so an event sent while
    // another is being handled does not overwrite it.
    const FormEventRecord saved = CurrentFormEvent;
    CurrentFormEvent.eventCode = code;
    CurrentFormEvent.firstValue = message;
    CurrentFormEvent.reply = 0;
    RunThenRedrawForm(object, code, form);
    // The reply is read before the saved event returns, because restoring replaces the whole
    // record, reply included.
    const int16_t reply = CurrentFormEvent.reply;
    CurrentFormEvent = saved;
    return reply;
}
