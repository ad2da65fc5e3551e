// Buttons of a form in use and the standard actions they carry: accepting
// and cancelling (guarded by the mandatory values), moving to another record
// or page, deleting the record or a subform line; the page change that
// rebuilds the page's state; the enabling of the buttons after each change.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/services/Alerts.h"
#include "engine/services/KeyboardSettings.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Deletion.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/ButtonPalettes.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormHitIndex.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/NumberHelpers.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

// Turns clicks on form objects into changes of the shared FormState. A click handler lets the look
// track the mouse and stores the variable's value; a push button then goes on to RunButtonAction,
// which raises the end-of-entry flags or runs the button's method and a page change.
// RunButtonMethodAndLineAction proceeds only with a nonzero actionResult, so the click must set
// that first; it may still withdraw the end of entry, FormPendingResult carrying the result that
// decides it. GoToFormPage tears the old page down before it switches currentPage and pageObjects,
// and only then refreshes button states, subform entries and key equivalents from the new list.
int16_t FormPendingResult = 0;

namespace {

// Tested against the flags of the field in the structure; a field object on a form has its own
// mandatory setting, read through IsObjectMandatory.
constexpr uint16_t kFieldMandatory = 0x2000;
// Lives in the variable's flags, not in the form object, so what UpdateButtonStates writes is kept
// with the variable.
constexpr uint16_t kVariableDisabled = 0x8000;
// Value of LastError after DeleteRecord that DeleteSubformLine treats like a lock found
// beforehand.
constexpr int32_t kLockedRecord = 55550;
// Bit of a subform area's option that keeps actions 12 to 14 disabled whatever line is current.
constexpr int16_t kAreaNoLineActions = 0x10;
// The page change an area is told of: the new page in the high word of the
// message, the old one in the low word.
constexpr int16_t kAreaPageChange = 71;

// Both strings start with a length byte, so the text can hold at most 255 characters and what does
// not fit is cut off: with 250 in text and 10 in more, n is 5. The buffer behind text must have
// all 256 bytes.
void AppendText(uint8_t* text, const uint8_t* more) {
    const int n = std::min<int>(more[0], 255 - text[0]);
    std::memcpy(text + 1 + text[0], more + 1, size_t(n));
    text[0] = uint8_t(text[0] + n);
}
void AppendItem(uint8_t* text, int16_t item) {
    uint8_t s[256];
    GetIndexedString(s, kMandatoryMessages, item);
    AppendText(text, s);
}

// The alert for a missing value: the field, then its table (or subtable).
void ShowMandatoryAlert(const uint8_t* field, const uint8_t* table, bool subtable) {
    // Starts as an empty string, length byte 0, which the first append relies on. Items 1, 2 and 5
    // frame both wordings; item 3 introduces a subtable's name, item 4 a table's, which is put in
    // square brackets.
    uint8_t text[256] = {0};
    AppendItem(text, 1);
    AppendText(text, field);
    AppendItem(text, 2);
    if (subtable) {
        AppendItem(text, 3);
        AppendText(text, table);
    } else {
        AppendItem(text, 4);
        AppendText(text, reinterpret_cast<const uint8_t*>("\1["));
        AppendText(text, table);
        AppendText(text, reinterpret_cast<const uint8_t*>("\1]"));
    }
    AppendItem(text, 5);
    ShowAlert(text);
}

// Cuts the name to 31 characters, so callers can pass a 32-byte buffer. The field number must be
// valid for the definition, as nothing is tested here.
void FieldNameOf(Handle definition, int16_t field, uint8_t* name) {
    const uint8_t* descriptor = FieldDescriptorOf(definition, field);
    name[0] = std::min<uint8_t>(descriptor[kFieldName], 31);
    std::memcpy(name + 1, descriptor + kFieldName + 1, name[0]);
}

// The walk of a record's fields (a subtable's over each of its subrecords);
// true when a missing mandatory value was shown.
bool FindMissingValue(Handle definition, Handle record, const uint8_t* tableName, bool subtable) {
    // With no definition or no record there is nothing to judge, which counts as nothing missing.
    if (!definition || !record) return false;
    const int16_t count = FieldCountOf(definition);
    for (int16_t field = 1; field <= count; ++field) {
        const uint8_t* descriptor = FieldDescriptorOf(definition, field);
        if (descriptor[kFieldType] == kFieldSubtableType) {
            Handle subdefinition;
            // The descriptor is a raw byte area, so the handle is copied out rather than read
            // through a cast pointer that might be misaligned.
            std::memcpy(&subdefinition, descriptor + kFieldSubtable, sizeof subdefinition);
            uint8_t name[32];
            FieldNameOf(definition, field, name);
            // Each subrecord is checked with the subtable's own definition, and the field's name
            // stands in for the table name in the alert. The first missing value ends the whole
            // walk, so one alert is shown at most. A subtable without subrecords passes.
            for (Handle sub = GetSubrecordsOfField(definition, record, field); sub;
                 sub = TbxDerefAs<RecordBuffer>(sub)->nextSubrecord)
                if (FindMissingValue(subdefinition, sub, name, true)) return true;
            continue;
        }
        if ((FieldFlagsOf(definition, field) & kFieldMandatory) && IsFieldEmpty(definition, record, field)) {
            uint8_t name[32];
            FieldNameOf(definition, field, name);
            ShowMandatoryAlert(name, tableName, subtable);
            return true;
        }
    }
    return false;
}

// The record of the variable the process looked up last.
Handle LastFoundVariableRecord(bool interprocess) {
    ProcessRecord* process = CurrentProcessRecord();
    // The index counts from 1, and anything lower means the last lookup found nothing. It holds
    // only until the next lookup, so this must be called straight after the one it is meant for.
    if (!process || process->lastFoundIndex < 1) return 0;
    if (interprocess) return VariableRecordAt(gVariables.interprocessTable, gVariables.interprocessCount, process->lastFoundIndex);
    Handle* table = nullptr;
    int16_t* count = nullptr;
    GetProcessVariableTable(&table, &count);
    return table && count ? VariableRecordAt(*table, *count, process->lastFoundIndex) : 0;
}

// Object kinds whose standard action is honoured; the action number of an object of another kind
// is ignored by UpdateButtonStates and by the line actions.
bool CarriesStandardAction(uint8_t kind) {
    return kind == kButtonKind || kind == kInvisibleButtonKind || kind == kHighlightButtonKind ||
           kind == kPushButton3DKind || kind == kPictureButtonKind || kind == kDefaultButtonKind;
}

// A form without a page container counts as having one page, which leaves both page directions
// disabled.
int16_t LastPage(const FormState* form) {
    return form->pageContainer ? FormObjectAs<FormRecord>(form->pageContainer)->lastPage : 1;
}

bool IsActionDisabled(uint8_t action, const FormState* form) {
    const bool noRecordMoves = form->listForm || form->queryMode || form->displayOnly;
    switch (action) {
    case 3: case 6: return noRecordMoves || !form->hasNextRecord;
    case 4: case 5: return noRecordMoves || !form->hasPreviousRecord;
    case 7: return noRecordMoves || !form->hasNextRecord || !form->modificationAllowed;
    // On page 3 of 3, actions 8 and 11 are disabled while 9 and 10 are enabled; on page 1 it is
    // the other way round.
    case 8: case 11: return form->listForm || form->currentPage >= LastPage(form);
    case 9: case 10: return form->listForm || form->currentPage < 2;
    case 12: case 13: case 14: {
        // Line actions need a current subform area and permission to modify. Actions 12 and 13
        // also need an object in entry; 14 does without one.
        if (!form->currentSubformArea || !form->modificationAllowed) return true;
        if (FormObjectAs<SubformObjectRecord>(form->currentSubformArea)->option & kAreaNoLineActions) return true;
        return action != 14 && !form->entryObject;
    }
    default: return false;
    }
}

// Only records the decision in the form's state. RunButtonMethodAndLineAction may still set
// endOfEntry back to 0 when the result is 3 or a mandatory value is missing.
void SetEndOfEntry(FormState* form, uint8_t action, bool cancelled) {
    form->endOfEntry = 1;
    form->cancelled = cancelled ? 1 : 0;
    form->closingAction = action;
}

// The block the look tracks or draws an object's part with: its window
// rectangle, title, focus, three-state option, value and colours; the port's
// font from the object. title must outlive the call.
void PrepareObjectLookMessage(LookMessage* m, Handle object, int16_t message, int16_t part, int16_t value,
                              uint8_t* title, FormState* form) {
    *m = LookMessage{};
    const auto* a = FormObjectAs<ActiveObjectRecord>(object);
    m->message = message;
    m->part = part;
    m->value = value;
    m->objectKind = a->kind;
    m->foreColorCode = a->foreColor;
    m->backColorCode = a->backColor;
    m->flags = uint8_t(kLookEnabled | (HasObjectFocus(object) ? kLookFocused : 0) |
                       (part == kLookCheckBoxPart && (a->subKind & 1) ? kLookThreeState : 0));
    // Copies the length byte and the characters, up to 256 bytes, so the caller's buffer needs
    // that size. The copy keeps the message from pointing into the object's relocatable block
    // while the look runs.
    std::memcpy(title, a->title, a->title[0] + 1u);
    m->title = title;
    // The port keeps this font, size and face afterwards; nothing here puts the earlier ones back.
    TbxTextFont(a->font);
    TbxTextSize(a->size);
    TbxTextFace(a->face);
    GetObjectWindowBounds(FormObjectVisitor{object, form}, &m->rect);
}

} // namespace

void ClickRadioButton(Handle object, FormEventContext* context) {
    // Cleared first, so a disabled variable, a refusal by the look or a radio button that
    // SetRadioButtonOn does not switch all leave 0, and RunButtonMethodAndLineAction then returns
    // without running the method.
    context->actionResult = 0;
    if (IsObjectVariableDisabled(object)) return;
    LookMessage m;
    uint8_t title[256];
    PrepareObjectLookMessage(&m, object, kLookTrackPart, kLookRadioPart, ButtonValue(object) == 1 ? 1 : 0, title,
                             context->form);
    CallCurrentLook(&m);
    if (m.answer && SetRadioButtonOn(object, context)) context->actionResult = 1;
}

void ClickCheckBox(Handle object, FormEventContext* context) {
    context->actionResult = 0;
    if (IsObjectVariableDisabled(object)) return;
    const int32_t value = ButtonValue(object);
    // Bit 0 of subKind allows the third state. Without it a stored 2 is shown to the look as 0;
    // with it the 2 is passed on unchanged.
    const bool threeState = FormObjectAs<ActiveObjectRecord>(object)->subKind & 1;
    LookMessage m;
    uint8_t title[256];
    PrepareObjectLookMessage(&m, object, kLookTrackPart, kLookCheckBoxPart,
                             threeState && value == 2 ? 2 : value == 1 ? 1 : 0, title, context->form);
    CallCurrentLook(&m);
    if (!m.answer) return;
    // The look leaves the box's new value in the message, so the cycle through two or three states
    // is decided there and only stored here.
    StoreButtonValue(object, m.value);
    context->actionResult = 1;
}

void ClickButton(Handle object, FormEventContext* context) {
    context->actionResult = 0;
    if (IsObjectVariableDisabled(object)) return;
    LookMessage m;
    uint8_t title[256];
    PrepareObjectLookMessage(&m, object, kLookTrackPart, kLookPushButtonPart, 0, title, context->form);
    CallCurrentLook(&m);
    if (!m.answer) return;
    // The block is built afresh because tracking has filled in its answer; the second call draws
    // the button again in its unpressed state, value 0, before any action starts.
    PrepareObjectLookMessage(&m, object, kLookDrawPart, kLookPushButtonPart, 0, title, context->form);
    CallCurrentLook(&m);
    // The variable holds 1 before the action runs, so a method started by it can tell which button
    // was clicked. RunButtonMethodAndLineAction returns a momentary button to zero unless entry is
    // ending.
    StoreButtonValue(object, 1);
    context->actionResult = 1;
    RunButtonAction(object, context);
}

bool IsFieldEmpty(Handle definition, Handle record, int16_t field) {
    // An unknown field or absent record answers false, meaning not empty, so it never holds up
    // accepting. A true answer therefore also proves that definition and field are valid.
    if (!definition || !record || field < 1 || field > FieldCountOf(definition)) return false;
    const uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    // These types have no value that counts as missing: a Boolean false is a legitimate entry, and
    // a subtable's contents are checked by FindMissingValue.
    if (type == kFieldBoolean || type == kFieldBlob || type == kFieldSubtableType) return false;
    TypedValue value{};
    GetFieldValue(definition, record, field, &value);
    const uint8_t* p = value.payload;
    switch (type) {
    case kFieldAlpha: return p[0] == 0;
    // Zero cannot be told from a number never entered, so a mandatory numeric field holding 0 is
    // reported as missing. The same goes for the integer, long, time and eight-byte types.
    case kFieldReal: {
        double d;
        std::memcpy(&d, p, 8);
        return d == 0.0;
    }
    case kFieldText: case kFieldPicture: case kFieldPictureLike: {
        // Text and pictures share one layout: a 16-bit size (-1 from 32 KB
        // on) and the handle, so the handle's own size decides.
        Handle h;
        std::memcpy(&h, p + 2, sizeof h);
        return !h || TbxGetHandleSize(h) <= 0;
    }
    case kFieldDate: {
        DateRecord date;
        std::memcpy(&date, p, sizeof date);
        // All three parts must be zero; a date with only its day at 0 still counts as filled.
        return date.day == 0 && date.month == 0 && date.year == 0;
    }
    case kFieldInteger: {
        int16_t n;
        std::memcpy(&n, p, 2);
        return n == 0;
    }
    case kFieldLong: case kFieldTime: {
        int32_t n;
        std::memcpy(&n, p, 4);
        return n == 0;
    }
    case kFieldEightByte: return GetEightByteValue(&value) == 0;
    default: return false;
    }
}

// Answers true when a value is missing and its alert has been shown, so callers go on only when it
// is false. It first walks the record by the structure's mandatory flags, then the field objects
// made mandatory on the form itself.
bool CheckMandatoryFields(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("CheckMandatoryFields", form);
    // Nothing is entered into a single record in these modes, so accepting is not held up.
    if (form->displayOnly || form->listForm || form->queryMode) return false;
    uint8_t tableName[32];
    GetTableName(int16_t(form->tableNumber), tableName);
    if (FindMissingValue(form->tableDefinition, form->record, tableName, false)) return true;
    if (!form->pageContainer) return false;
    const int16_t last = LastPage(form);
    // Starts at page 0 and takes in every page, not just the current one, so a missing value on a
    // page the user never opened still blocks accepting.
    for (int16_t page = 0; page <= last; ++page) {
        for (Handle o = FormObjectAs<FormRecord>(form->pageContainer)->pages[page].first; o; o = FormObjectOf(o)->next) {
            if (FormObjectOf(o)->type != kFieldObjectType || !IsObjectMandatory(o)) continue;
            const auto* f = FormObjectAs<FieldObjectRecord>(o);
            // Table 0 in the object stands for the form's own table.
            const int16_t table = f->table ? int16_t(f->table) : int16_t(form->tableNumber);
            Handle definition = GetTableDefinition(table);
            // For another table the record stays null unless its context is loaded; IsFieldEmpty
            // then answers false and the object is passed over.
            Handle record = 0;
            if (table == form->tableNumber) {
                // The form's own definition goes before the one fetched by number, so that it
                // matches the record buffer the form is editing.
                definition = form->tableDefinition ? form->tableDefinition : definition;
                record = form->record;
            } else if (const TableContext* t = GetTableContext(table); t && t->loaded) {
                record = t->recordBuffer;
            }
            const int16_t field = f->field;
            if (!IsFieldEmpty(definition, record, field)) continue;
            uint8_t name[32];
            // Reached only after IsFieldEmpty answered true, which guarantees a definition and a
            // field number within range.
            FieldNameOf(definition, field, name);
            GetTableName(table, tableName);
            ShowMandatoryAlert(name, tableName, false);
            return true;
        }
    }
    return false;
}

// Answers true when at least one variable's disabled bit changed. Only actions 3 to 14 depend on
// the form's state; buttons with other actions keep the setting they have.
bool UpdateButtonStates(Handle objects, FormEventContext* context) {
    FormState* form = context->form;
    bool changed = false;
    for (Handle o = objects; o; o = FormObjectOf(o)->next) {
        const FormObjectRecord* r = FormObjectOf(o);
        // Skips to the next active object; the list may end on objects of other types, and the
        // result gathered so far is then returned.
        while (r->type != kActiveObjectType) {
            if (!(o = r->next)) return changed;
            r = FormObjectOf(o);
        }
        const auto* a = reinterpret_cast<const ActiveObjectRecord*>(r);
        const uint8_t action = ObjectStandardAction(o);
        if (!CarriesStandardAction(a->kind) || action < 3 || action > 14) continue;
        const bool disabled = IsActionDisabled(action, form);
        const bool interprocess = a->interprocess != 0;
        // Called for its side effect: it leaves the variable's index in the process record, where
        // LastFoundVariableRecord picks it up. No other lookup may come between the two.
        IsObjectVariableDisabled(o); // looks the variable up
        Handle record = LastFoundVariableRecord(interprocess);
        if (!record) continue;
        uint16_t flags;
        std::memcpy(&flags, TbxDeref(record) + kVariableFlags, 2);
        // Touches the top bit alone: flags 0x2001 become 0xA001 when disabled and 0x2001 again
        // when enabled.
        const uint16_t updated = disabled ? uint16_t(flags | kVariableDisabled) : uint16_t(flags & ~kVariableDisabled);
        if (updated == flags) continue;
        std::memcpy(TbxDeref(record) + kVariableFlags, &updated, 2);
        // Sets all 32 bits of the change mask, and only when the state really changed, so
        // unchanged buttons are not marked.
        const int32_t everyone = -1;
        std::memcpy(TbxDeref(record) + kVariableChangeMask, &everyone, 4);
        changed = true;
    }
    return changed;
}

void RunButtonAction(Handle object, FormEventContext* context) {
    FormState* form = context->form;
    const uint8_t action = ObjectStandardAction(object);
    switch (action) {
    // Cancelling skips the mandatory check, so an incomplete record can always be left this way.
    case 1: SetEndOfEntry(form, action, true); break;
    case 2: case 3: case 4: case 5: case 6:
        // When a value is missing the flags stay as they were and the form remains in entry after
        // the alert.
        if (!CheckMandatoryFields(context)) SetEndOfEntry(form, action, false);
        break;
    case 7:
        // Deleting the record goes on as a cancel, once confirmed.
        if (AskAreYouSure()) SetEndOfEntry(form, action, true);
        break;
    case 8: case 9: case 10: case 11:
        // The method runs before the page change, while the old page's objects still exist. The 1
        // is needed because the method step returns at once on a zero actionResult.
        context->actionResult = 1;
        RunButtonMethodAndLineAction(context);
        RunPageAction(action, context);
        break;
    case 16: UpdateFormScrollBars(object, form, 0); break;
    default: break; // 15 and the others: nothing here
    }
}

void RunButtonMethodAndLineAction(FormEventContext* context) {
    FormState* form = context->form;
    Handle object = context->hitObject;
    // No method runs in query mode, after a click that came to nothing, or without a hit object.
    // The object comes from the context, not from RunButtonAction's parameter, so hitObject must
    // be set beforehand.
    if (form->queryMode || !context->actionResult || !object) return;
    uint8_t event = kMethodClick;
    if (form->doubleClick) event = kMethodDoubleClick;
    // Click mode 20 takes precedence over a double click.
    if (context->clickMode == 20) event = kMethodValueStored;
    if (form->currentSubformArea) {
        const int16_t reference = FormObjectAs<SubformObjectRecord>(form->currentSubformArea)->tableReference;
        // A negative reference is a linked table's number with its sign turned: -7 means table 7.
        // A positive one is a subtable field of the form's own table. The linked line is saved
        // before the method runs.
        if (reference < 0) SaveLinkedLineRecord(int16_t(-reference), context);
    }
    ClearRelatedFieldFlags(context);
    // Cleared before the method, so that a result left from an earlier action cannot decide this
    // one.
    if (form->endOfEntry) FormPendingResult = 0;
    if (form->listForm) PublishUserSet(context);
    const FormObjectRecord* r = FormObjectOf(object);
    const int32_t method = r->type == kActiveObjectType ? FormObjectAs<ActiveObjectRecord>(object)->methodNumber
                           : r->type == kFieldObjectType ? FormObjectAs<FieldObjectRecord>(object)->methodNumber
                                                         : 0;
    CallFormObjectMethod(form->tableDefinition, form->record, int16_t(method), 0, 0, object, event, context);
    if (form->endOfEntry && !form->cancelled) {
        context->actionResult = FormPendingResult;
        // The method has run since RunButtonAction made its check and may have changed values, so
        // the mandatory fields are tested again. A result of 3 keeps the form open without that
        // test.
        if (FormPendingResult == 3 || CheckMandatoryFields(context)) form->endOfEntry = 0;
    }
    if (r->type != kActiveObjectType) return;
    // While entry is ending the button keeps its value, so it can still be read after the form
    // closes.
    if (!form->endOfEntry && IsMomentaryButtonObject(object)) {
        TypedValue value{};
        GetObjectVariableValue(object, &value);
        TypedValue zero{};
        // The zero takes the variable's own numeric type, long or real.
        zero.type = value.type == kLongValue ? kLongValue : kRealValue;
        SetObjectVariableValue(object, &zero);
    }
    const uint8_t action = ObjectStandardAction(object);
    if (CarriesStandardAction(FormObjectAs<ActiveObjectRecord>(object)->kind) && action >= 12 && action <= 14) {
        Handle area = form->currentSubformArea;
        // Leaving the object in entry can fail, and the line action is then dropped. The area is
        // remembered beforehand and put back, because DeleteSubformLine starts from
        // currentSubformArea.
        if (LeaveEntryObject(context, action == 14)) {
            form->currentSubformArea = area;
            if (action == 12) EditSubformLine(context);
            else if (action == 13) DeleteSubformLine(context);
            else AddSubformLine(context);
        }
    }
}

void CollectKeyEquivalents(FormEventContext* context) {
    FormState* form = context->form;
    // Emptied first, so keys of the previous page's buttons do not linger in the set.
    std::memset(form->keyEquivalents, 0, sizeof form->keyEquivalents);
    for (int16_t key : {int16_t(3), int16_t(9), int16_t(13), gKeyboardSettings.acceptKey, gKeyboardSettings.cancelKey,
                        gKeyboardSettings.lineKey})
        if (key > 0 && key < 256) IncludeInBitSet(form->keyEquivalents, key, int16_t(sizeof form->keyEquivalents));
    for (Handle o = form->pageObjects; o;) {
        const FormObjectRecord* r = FormObjectOf(o);
        if (r->type == kActiveObjectType)
            if (const uint8_t key = reinterpret_cast<const ActiveObjectRecord*>(r)->optionBytes[1])
                IncludeInBitSet(form->keyEquivalents, key, int16_t(sizeof form->keyEquivalents));
        o = r->next;
    }
}

namespace {

// Gives one dialog button its title; the points it grew leftwards.
int16_t TitleDialogButton(FormState* form, const char* name, const uint8_t* title) {
    // An empty title leaves the button as designed. A result of 0 also covers a button not found
    // or already wide enough, so the caller moves nothing.
    if (!title[0]) return 0;
    uint8_t pname[32];
    pname[0] = uint8_t(std::strlen(name));
    std::memcpy(pname + 1, name, pname[0]);
    Handle object = FindVariableObjectByName(form->pageObjects, pname);
    if (!object || FormObjectOf(object)->type != kActiveObjectType) return 0;
    // The record ends with its own title: room for the longest given one.
    const int32_t needed = int32_t(offsetof(ActiveObjectRecord, title)) + 81;
    if (TbxGetHandleSize(object) < needed) {
        TbxSetHandleSize(object, needed);
        // The size is read again to see whether the block really grew; writing the title into a
        // short one would run past its end. The button pointer is taken only afterwards, since
        // resizing can move the block.
        if (TbxGetHandleSize(object) < needed) return 0;
    }
    ActiveObjectRecord* button = FormObjectAs<ActiveObjectRecord>(object);
    const uint8_t length = std::min<uint8_t>(title[0], 80);
    button->title[0] = length;
    std::memcpy(button->title + 1, title + 1, length);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    int16_t width = 0;
    if (port) {
        // The width is measured in the button's own font, so the port's font, size and face are
        // saved and put back.
        const int16_t font = port->txFont, size = port->txSize;
        const int16_t face = port->txFace;
        TbxTextFont(button->font);
        TbxTextSize(button->size);
        TbxTextFace(button->face);
        width = TbxStringWidth(button->title);
        TbxTextFont(font);
        TbxTextSize(size);
        TbxTextFace(face);
    }
    Rect& r = button->header.rect;
    // The title needs 20 points beyond its width, and the right edge stays put. A button 58 wide
    // with a title of 70 needs 90: its left edge moves 32 to the left and 32 is returned.
    if (r.right - r.left >= width + 20) return 0;
    const int16_t left = int16_t(r.right - width - 20);
    const int16_t grown = int16_t(r.left - left);
    r.left = left;
    return grown;
}

} // namespace

void SetDialogButtonTitles(FormState* form) {
    const ProcessRecord* p = CurrentProcessRecord();
    if (!form || !p || !p->inDialog) return;
    const int16_t grown = TitleDialogButton(form, "bOK", form->dialogOkTitle);
    if (grown > 0) {
        // The octal escape is the length byte and ends before the b; written as hex it would
        // swallow that letter. Cancel moves by exactly what OK grew, which keeps the gap between
        // them, and gets its own title only afterwards.
        Handle cancel = FindVariableObjectByName(form->pageObjects, reinterpret_cast<const uint8_t*>("\7bCancel"));
        if (cancel) TbxOffsetRect(&FormObjectOf(cancel)->rect, int16_t(-grown), 0);
        NoteFormObjectsChanged();
    }
    TitleDialogButton(form, "bCancel", form->dialogCancelTitle);
}

void RunPageAction(int16_t action, FormEventContext* context) {
    FormState* form = context->form;
    const ProcessRecord* process = CurrentProcessRecord();
    const bool web = process && process->webRequest.IsWebProcess;
    // The object in entry must be left first, and a refusal keeps the user on the page. A web
    // process skips this step.
    if (!web && !LeaveEntryObject(context, true)) return;
    const int16_t last = LastPage(form);
    // 0 means no move: it remains when the form is already on the last or first page in the wanted
    // direction, so the button then does nothing.
    int16_t page = 0;
    switch (action) {
    case 8: if (form->currentPage < last) page = int16_t(form->currentPage + 1); break;
    case 9: if (form->currentPage >= 2) page = int16_t(form->currentPage - 1); break;
    case 10: page = 1; break;
    case 11: page = last; break;
    default: break;
    }
    if (page >= 1 && page != form->currentPage) GoToFormPage(page, context);
}

namespace {

// Engine controls carry these references (shown, hidden for the form's life,
// shown again); every other control of the window is the form's.
bool IsEngineControl(Handle control) {
    const intptr_t mark = TbxGetCRefCon(control);
    return mark == -1 || mark == 66 || mark == 255;
}

// Hides the window's visible form controls (hiding invalidates each), so
// none draws over a page half rebuilt; answers them to be shown again.
std::vector<Handle> HideFormControls(FormState* form) {
    std::vector<Handle> hidden;
    if (!form->window) return hidden;
    for (Handle c = TbxWindowControlList(form->window); c; c = TbxDerefAs<ControlRecord>(c)->nextControl) {
        if (!TbxDerefAs<ControlRecord>(c)->contrlVis || IsEngineControl(c)) continue;
        hidden.push_back(c);
    }
    // Hidden only after the walk, so the window's list is not altered while it is followed.
    // Controls already invisible were not collected and so will not be shown by mistake later.
    for (Handle c : hidden) TbxHideControl(c);
    return hidden;
}

} // namespace

void GoToFormPage(int16_t page, FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("GoToFormPage", form);
    if (form->webForm) {
        // The page closes and the new one is set up, the form kept.
        NotifyAreaObjectsOfClose(context);
        CloseWebForm(context, 1);
        form->currentPage = page;
        SetUpWebForm(context, 1);
        return;
    }
    // Everything below discards the old page's state, so it must not start while the object in
    // entry refuses to be left.
    if (!LeaveEntryObject(context, true) || form->listForm) return;
    DisposeEntryText(form);
    DisposeSavedEntryText(form);
    const int16_t oldPage = form->currentPage;
    // The list is read afresh on each turn, as an event may change it or move its block. Areas are
    // told twice: here with the old page still in place, and again once the new one is built. A
    // move from page 2 to 3 sends 0x00030002.
    for (int16_t i = 0; i < form->areaObjectCount && form->areaObjects; ++i) {
        Handle area;
        std::memcpy(&area, TbxDeref(form->areaObjects) + i * int32_t(sizeof(Handle)), sizeof area);
        if (area) SendAreaFormEvent(area, kAreaPageChange, int32_t(page) << 16 | uint16_t(oldPage), form);
    }
    ReleaseSubformEntries(form);
    DisposePageControls(form);
    const std::vector<Handle> hidden = HideFormControls(form);
    form->currentPage = page;
    form->pageObjects = GetPageObjectList(form->pageContainer, page);
    // The answer is not needed, since the whole window is invalidated at the end.
    UpdateButtonStates(form->pageObjects, context);
    // These point to objects of the old page and must be cleared before the new subform entries
    // are built.
    form->entryObject = form->nextEntryObject = form->currentSubformArea = 0;
    form->entryFormat = 0;
    form->horizontalOffset = form->verticalOffset = 0;
    form->subformMarkerDrawn = form->endOfEntry = form->cancelled = 0;
    form->displaySuspended = form->leavingObject = 0;
    BuildSubformEntries(context);
    for (int16_t i = 0; i < form->areaObjectCount && form->areaObjects; ++i) {
        Handle area;
        std::memcpy(&area, TbxDeref(form->areaObjects) + i * int32_t(sizeof(Handle)), sizeof area);
        if (area) SendAreaFormEvent(area, kAreaPageChange, int32_t(page) << 16 | uint16_t(oldPage), form);
    }
    for (Handle c : hidden)
        if (TbxIsControl(c)) TbxShowControl(c);
    if (form->window && form->palette) ShowButtonPaletteForEntry(form->window);
    const Rect& a = form->formArea;
    if (form->verticalScrollBar) {
        // Matches the offsets reset above. The maximum is what lies beyond the visible area:
        // objects reaching down to 700 in an area 500 high give 200, and a page that fits gives 0.
        TbxSetControlValue(form->verticalScrollBar, 0);
        TbxSetControlMaximum(form->verticalScrollBar,
                             int16_t(std::max(0, GetObjectListBottom(form->pageObjects) - (a.bottom - a.top))));
    }
    if (form->horizontalScrollBar) {
        TbxSetControlValue(form->horizontalScrollBar, 0);
        TbxSetControlMaximum(form->horizontalScrollBar,
                             int16_t(std::max(0, GetObjectListRight(form->pageObjects) - (a.right - a.left))));
    }
    CollectKeyEquivalents(context);
    const uint8_t active = form->formActive;
    // EnterStartObject runs with formActive at 0; the earlier value must be put back, or the form
    // would stay marked as inactive.
    form->formActive = 0;
    EnterStartObject(context);
    form->formActive = active;
    form->displayChanged = 1;
    // The old page's pixels go: where the new page draws nothing, its
    // window's update shows the background.
    if (form->window && !form->webForm) {
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        // Invalidating works on the current port in its local coordinates, so the window is made
        // current for the call and the caller's port is restored.
        TbxSetPort(form->window);
        const Rect whole = form->window->portRect;
        TbxInvalRect(&whole);
        TbxSetPort(port);
    }
}

void DeleteSubformLine(FormEventContext* context) {
    FormState* form = context->form;
    Handle area = form->currentSubformArea;
    if (!area) return;
    const int16_t index = FindFormObjectEntryIndex(area, form);
    SubformEntry* entry = FormSubformEntry(form, index);
    // Lines count from 1, and 0 means none is selected.
    if (!entry || entry->selectedLine < 1) return;
    const int16_t line = entry->selectedLine;
    const int16_t reference = FormObjectAs<SubformObjectRecord>(area)->tableReference;
    if (reference < 0) {
        const int16_t table = int16_t(-reference);
        TableContext* t = GetTableContext(table);
        if (!t || line > t->count) return;
        // Selection positions count from 0, hence one less than the line.
        const int32_t record = GetSelectedRecordNumber(line - 1, table);
        // A record another process is using is not deleted.
        const int16_t holder = GetLockingProcess(table, record);
        // A lock held by the current process itself does not stand in the way.
        bool locked = holder != 0 && holder != CurrentOwnerNumber();
        std::vector<int32_t> kept;
        for (int32_t p = 0; p < t->count; ++p)
            if (p != line - 1) kept.push_back(GetSelectedRecordNumber(p, table));
        if (!locked) {
            // Cleared so that the test after DeleteRecord sees only this deletion's error. It
            // catches a record that became locked after the check above.
            LastError = 0;
            RecordToDelete = record;
            DeleteRecord(table, 0, 0);
            locked = LastError == kLockedRecord;
        }
        if (locked) {
            uint8_t message[256];
            GetIndexedString(message, kSubformLineMessages, 2);
            ShowAlert(message);
            // Leaves the selection and the subform entry as they were.
            return;
        }
        // The line leaves the selection, the following positions moving up.
        ResizeSelection(table, int32_t(kept.size()));
        for (size_t p = 0; p < kept.size(); ++p) SetSelectedRecordNumber(int32_t(p), table, kept[p]);
    } else {
        Handle definition = form->tableDefinition;
        const int16_t field = reference;
        Handle head = GetSubrecordsOfField(definition, form->record, field);
        Handle previous = 0, sub = head;
        for (int16_t i = 1; sub && i < line; ++i) {
            previous = sub;
            sub = TbxDerefAs<RecordBuffer>(sub)->nextSubrecord;
        }
        if (!sub) return;
        // Saved before the link is reused, since the removed subrecord's nextSubrecord is
        // overwritten below. Without a previous one, the field itself must point to the new head.
        Handle next = TbxDerefAs<RecordBuffer>(sub)->nextSubrecord;
        if (previous) TbxDerefAs<RecordBuffer>(previous)->nextSubrecord = next;
        else SetSubrecordsOfField(definition, form->record, field, next);
        Handle subdefinition;
        std::memcpy(&subdefinition, FieldDescriptorOf(definition, field) + kFieldSubtable, sizeof subdefinition);
        // Bit 0 of a subrecord's changed fields marks one never saved.
        if (TbxDerefAs<RecordBuffer>(sub)->changedFields[0] & 1) {
            TbxDerefAs<RecordBuffer>(sub)->nextSubrecord = 0;
            FreeRecordBuffer(subdefinition, sub);
        } else {
            // A saved subrecord is kept on the removed list until the record is saved.
            TbxDerefAs<RecordBuffer>(sub)->nextSubrecord = GetSubtableFieldExtra(definition, form->record, field);
            TbxDerefAs<RecordBuffer>(sub)->nextSelectedSubrecord = 0;
            SetSubtableFieldExtra(definition, form->record, field, sub);
        }
        uint8_t* changed = TbxDerefAs<RecordBuffer>(form->record)->changedFields;
        // Marks the subtable field as changed in the parent record: field 10 sets bit 2 of byte 1.
        // Fields count from 1, so bit 0 of byte 0 stays free for the never-saved mark.
        changed[field >> 3] |= uint8_t(1 << (field & 7));
    }
    // Fetched again by index, since the calls above may have moved the entries.
    entry = FormSubformEntry(form, index);
    if (entry->lineCount > 0) --entry->lineCount;
    if (entry->firstVisibleLine > entry->lineCount && entry->firstVisibleLine > 1) --entry->firstVisibleLine;
    SetSubformScrollMaximum(entry, entry->lineCount);
    // The entry must not keep the deleted line's record, whose buffer may already be freed. With
    // selectedLine at 0, a second call returns early until another line is selected.
    entry->lineRecord = 0;
    entry->editedRecord = -1;
    entry->selectedLine = 0;
    InvalidateFormObject(form, area);
    form->entryObject = 0;
    DisposeEntryText(form);
}
