// The commands on the form in use and its objects: the object rectangles,
// the form's timer and edited text, a stored form's properties, the end,
// page, focus and highlight requests, the typed character and drag source,
// and the properties of the objects a method designates.
//
// These commands only leave requests in the form in use, or change form
// object records; the form runtime acts on them at its next step. Without
// a form in use they do nothing (the getters give their empty answers).
#include "engine/commands/CommandTable.h"
#include "engine/services/ToolBar.h"
#include "engine/forms/runtime/FormHitIndex.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/db/Structure.h"
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Arrays.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/util/Drawing.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/services/platform/WindowHelpers.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"
#include "engine/util/text/TextComparison.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The reference kind that names a field; the code here treats a reference of another kind as a
// variable name.
constexpr uint8_t kFieldItem = 3;
// The highest end offset HighlightObjectText leaves in a form.
constexpr int16_t kLastHighlight = 32000;
// A hidden object is parked this far to the left.
constexpr int16_t kParkingOffset = 10000;
// The font "%password" stands for, installed or not.
constexpr int16_t kPasswordFont = 102;
// The phase code during which GetDragSource turns to the process's own drag description.
constexpr int16_t kDropEvent = 21;
// No window type given.
constexpr int32_t kSpecialNone = INT32_MIN;

// The form the running method runs for: its frame carries the form's
// reference number (null when no form runs for it).
FormState* RunningForm(CommandCall* call) {
    // The commands reach their form through this lookup, so a null answer is the normal sign that
    // they have nothing to work on and must be tested before use.
    return call && call->methodContext ? FormStateFromReference(call->methodContext->contextLong) : nullptr;
}

// The answer is at least 1, even for a form without a page container. GoToFormPage relies on this,
// as its clamp needs an upper bound no lower than 1.
int16_t PageCount(const FormState* form) {
    return form->pageContainer ? std::max<int16_t>(FormObjectAs<FormRecord>(form->pageContainer)->lastPage, 1) : 1;
}

// The page the form shows, from 1.
int16_t ShownPage(const FormState* form) { return std::max<int16_t>(form->currentPage, 1); }

// Parameters are numbered from 1, the array from 0. A null answer also tells callers that the
// parameter is a plain value and not a reference, which HighlightObjectText uses to choose how to
// read it.
const AssignmentTarget* ReferenceItem(CommandCall* call, int16_t n) {
    if (!call || n < 1 || n > call->parameterCount || !call->parameters) return nullptr;
    const auto* item = static_cast<const uint8_t*>(call->parameters[n - 1]);
    // The second byte of the item marks a reference with 1; it is checked before the cast, since
    // another item does not have the target's layout.
    if (!item || item[1] != 1) return nullptr;
    return reinterpret_cast<const AssignmentTarget*>(item);
}

// The objects a command designates, from parameter `position` on: the star
// and a name (at most 80 characters read, 31 kept), or a field or variable
// reference. The position moves past the designation.
struct Designation {
    FormObjectSelection selection{};
    uint8_t name[256] = {};
    bool valid = false;
};

Designation ParseObjectDesignation(CommandCall* call, int16_t* position) {
    Designation d;
    // The star form takes two parameters, so position 1 moves to 3; a reference takes one, so 1
    // moves to 2. ValuePosition must give the same answers.
    if (IsStarParameter(call, *position)) {
        GetStringParameter(call, int16_t(*position + 1), d.name);
        // Names are cut to 31 characters, the longest that fits the 32-byte name fields of the
        // records.
        d.name[0] = std::min<uint8_t>(d.name[0], 31);
        d.selection.name = d.name;
        d.valid = true;
        *position = int16_t(*position + 2);
        return d;
    }
    d.selection.designator = ReferenceItem(call, *position);
    // The position moves on even when the parameter is no reference, so the parameters after it
    // are still read and written at their own places; the invalid designation then selects
    // nothing.
    d.valid = d.selection.designator != nullptr;
    *position = int16_t(*position + 1);
    return d;
}

// Visits the designated objects of the form in use.
void VisitDesignated(CommandCall* call, Designation& d, FormObjectCallback callback, void* data) {
    FormState* form = RunningForm(call);
    if (!form || !d.valid) return;
    // The form's table is filled in here, because parsing does not know the form yet.
    d.selection.defaultTable = int16_t(form->tableNumber);
    VisitFormObjects(form->pageContainer, ShownPage(form), d.selection, callback, data);
}

bool IsWebProcess() {
    ProcessRecord* p = CurrentProcessRecord();
    // A process without a record counts as an ordinary one.
    return p && p->webRequest.IsWebProcess;
}

// Redraws an object whose look changed: its rectangle grown by 8 pixels in
// the form's window.
void RedrawObject(FormState* form, Handle object) {
    if (!form) return;
    // The flag is set before the early return, so a web process or a form without a window still
    // learns that something changed; the direct invalidation is what they skip.
    form->redrawAfterMethod = 1;
    if (IsWebProcess() || !form->window) return;
    // The rectangle is a copy, so growing it leaves the object where it is. An object from 10 to
    // 30 invalidates 2 to 38.
    Rect r = FormObjectOf(object)->rect;
    r.top = int16_t(r.top - 8);
    r.left = int16_t(r.left - 8);
    r.bottom = int16_t(r.bottom + 8);
    r.right = int16_t(r.right + 8);
    InvalidateWindowRect(form->window, &r);
}

// --- Per-object operations ---

// The colour codes of a palette value: 1 to 63 give background v / 8 and
// foreground v mod 8 with 0 and 1 exchanged; 0 and below give colour-table
// entries 256 and up.
void ColorCodesOf(int32_t value, int32_t* foreground, int32_t* background) {
    // Palette value 17 gives background 2 and remainder 1, which becomes foreground 0; 16 gives
    // background 2 and foreground 1. Values of 0 and below skip this branch: -527 gives foreground
    // 256 + 15 = 271 and background 256 + 2 = 258.
    if (value >= 1) {
        // Larger values are held at 63, so 100 gives background 7 and foreground 7 like 63 does.
        value = std::min<int32_t>(value, 63);
        *background = value / 8;
        *foreground = value % 8;
        // The exchange has to be one if-else chain; two separate tests would turn a 0 into 1 and
        // straight back into 0.
        if (*foreground == 0) *foreground = 1;
        else if (*foreground == 1) *foreground = 0;
        return;
    }
    *foreground = 256 + (-value % 256);
    *background = 256 + (-value / 256);
}

// Sets (or clears) the disabled bit of the variable an object shows.
void SetVariableFlagBit(const uint8_t* name, bool set, bool interprocess) {
    Handle table = 0;
    int16_t count = 0;
    // The two kinds of variable live in separate tables, and the same name may stand in both, so
    // the object's own interprocess mark has to choose the table.
    if (interprocess) {
        table = gVariables.interprocessTable;
        count = gVariables.interprocessCount;
    } else {
        Handle* processTable = nullptr;
        int16_t* processCount = nullptr;
        GetProcessVariableTable(&processTable, &processCount);
        // Without a process table there is no variable to change and the call does nothing.
        if (!processTable || !processCount) return;
        table = *processTable;
        count = *processCount;
    }
    for (int16_t i = 1; i <= count; ++i) {
        Handle record = VariableRecordAt(table, count, i);
        if (!record) continue;
        uint8_t stored[32];
        std::memcpy(stored, TbxDeref(record) + kVariableName, 32);
        // The lengths must agree as well as the comparison, and the length test comes first
        // because it is the cheaper one.
        if (stored[0] != name[0] || CompareVariableNames(stored, name) != 0) continue;
        uint16_t flags;
        // The flags are copied out and back by byte offset, so the record needs no particular
        // alignment. The mask touches bit 15 alone: 0x0003 becomes 0x8003 when set and 0x0003
        // again when cleared.
        std::memcpy(&flags, TbxDeref(record) + kVariableFlags, 2);
        flags = set ? uint16_t(flags | 0x8000) : uint16_t(flags & 0x7FFF);
        std::memcpy(TbxDeref(record) + kVariableFlags, &flags, 2);
        // The search ends at the first match; a name found nowhere leaves the table as it was.
        return;
    }
}

// The request handed to the visit callbacks through their untyped data pointer. The operation
// numbers have a separate meaning in each callback, and so do value, second and text. The text
// points into the calling command's buffer, which must outlive the visit.
struct ObjectOperation {
    FormState* form;
    int16_t operation;
    int32_t value;
    int32_t second;
    const uint8_t* text;
};

// This list must agree with AttributesOf: a type named here without font, size and face pointers
// there would make ApplyTextAttribute write through null.
bool HasTextAttributes(uint8_t type) {
    return type == kFieldObjectType || type == kTextObjectType || type == kFramedTextObjectType ||
           type == kActiveObjectType;
}
// The same agreement with AttributesOf holds for the two colour pointers.
bool HasColors(uint8_t type) {
    return HasTextAttributes(type) || type == kRectObjectType || type == kRoundRectObjectType ||
           type == kOvalObjectType || type == kLineObjectType || type == kGridObjectType;
}

// Where an object of a type keeps its font, size, face and colours.
struct TextAttributes {
    // The pointers reach into the object's memory block, so they hold until something allocates or
    // resizes and may move that block. An attribute the type lacks stays null.
    int16_t* font = nullptr;
    int16_t* size = nullptr;
    uint8_t* face = nullptr;
    int32_t* foreColor = nullptr;
    int32_t* backColor = nullptr;
};

// The record types lay these fields out at different places but name them alike, so one template
// serves them.
template <typename T> void TakeTextFields(T* r, TextAttributes* a) {
    a->font = &r->font;
    a->size = &r->size;
    a->face = &r->face;
    a->foreColor = &r->foreColor;
    a->backColor = &r->backColor;
}
// Shapes and grids have colours but no font, size or face; those pointers stay null.
template <typename T> void TakeColors(T* r, TextAttributes* a) {
    a->foreColor = &r->foreColor;
    a->backColor = &r->backColor;
}

TextAttributes AttributesOf(Handle object) {
    TextAttributes a;
    switch (FormObjectOf(object)->type) {
    case kFieldObjectType: TakeTextFields(FormObjectAs<FieldObjectRecord>(object), &a); break;
    case kTextObjectType:
    case kFramedTextObjectType: TakeTextFields(FormObjectAs<TextObjectRecord>(object), &a); break;
    case kActiveObjectType: TakeTextFields(FormObjectAs<ActiveObjectRecord>(object), &a); break;
    case kGridObjectType: TakeColors(FormObjectAs<GridObjectRecord>(object), &a); break;
    case kRectObjectType:
    case kRoundRectObjectType:
    case kOvalObjectType:
    case kLineObjectType: TakeColors(FormObjectAs<ShapeObjectRecord>(object), &a); break;
    default: break;
    }
    return a;
}

void ApplyTextAttribute(Handle object, bool, void* data) {
    auto* op = static_cast<ObjectOperation*>(data);
    uint8_t type = FormObjectOf(object)->type;
    // Operations 1 to 3 write font, size or face and need a type that has text; 4 and 5 need
    // colours. This test is what keeps the null pointers of AttributesOf from being written
    // through.
    if (op->operation <= 3 ? !HasTextAttributes(type) : !HasColors(type)) return;
    TextAttributes a = AttributesOf(object);
    // A negative font, size or style is stored as 0. The colour operations read op->value itself,
    // because there a negative number has a meaning.
    int32_t value = std::max<int32_t>(op->value, 0);
    switch (op->operation) {
    case 1: *a.font = int16_t(value); break;
    case 2: *a.size = int16_t(value); break;
    case 3: *a.face = uint8_t(value); break;
    case 4: {
        int32_t foreground = 0, background = 0;
        // A palette value is first split into two codes, which are then resolved to the colour
        // values the record stores, the same form operation 5 receives directly.
        ColorCodesOf(op->value, &foreground, &background);
        int32_t fore = 0, back = 0;
        ResolveColorCodes(int16_t(foreground), int16_t(background), &fore, &back);
        // Colours that are already in place return before the redraw, so setting them repeatedly
        // costs no repainting. Font, size and style have no such test.
        if (*a.foreColor == fore && *a.backColor == back) return;
        *a.foreColor = fore;
        *a.backColor = back;
        break;
    }
    case 5:
        if (*a.foreColor == op->value && *a.backColor == op->second) return;
        *a.foreColor = op->value;
        *a.backColor = op->second;
        break;
    default: return;
    }
    RedrawObject(op->form, object);
}

// The entry attributes of a field or active object, made on first use; 0
// for other objects or when memory runs out.
Handle EntryFilterOf(Handle object) {
    // The slot points into the object's own record and is good until the allocation below, after
    // which the record is looked up again.
    Handle* slot = nullptr;
    if (FormObjectOf(object)->type == kFieldObjectType) slot = &FormObjectAs<FieldObjectRecord>(object)->entryFilter;
    else if (FormObjectOf(object)->type == kActiveObjectType)
        slot = &FormObjectAs<ActiveObjectRecord>(object)->entryFilter;
    if (!slot) return 0;
    // An existing filter record is shared by the filter, choice list and enterable operations, so
    // setting one keeps what the others stored.
    if (*slot) return *slot;
    Handle filter = NewEntryFilterRecord();
    // The record may have moved while the new block was made.
    if (FormObjectOf(object)->type == kFieldObjectType) FormObjectAs<FieldObjectRecord>(object)->entryFilter = filter;
    else FormObjectAs<ActiveObjectRecord>(object)->entryFilter = filter;
    // When the allocation failed, 0 is both stored and returned, so callers have to test it and a
    // later call tries again.
    return filter;
}

// Replaces the length-prefixed text that ends a record, growing or cutting
// the record to end with it.
bool SetEndingText(Handle record, int32_t offset, const uint8_t* text) {
    // The new size is the offset, one length byte and the characters: offset 40 with a 5-character
    // text makes 46 bytes. Whatever followed the old text is cut off, so this works for the last
    // member of a record alone.
    TbxSetHandleSize(record, offset + 1 + text[0]);
    // When the record cannot grow, the text is not copied, since it would run past the block.
    if (TbxMemError() != noErr) return false;
    // The block is dereferenced again because resizing may have moved it. For the same reason
    // callers must not use an older pointer into the record after this call.
    std::memcpy(TbxDeref(record) + offset, text, size_t(text[0]) + 1);
    return true;
}

void ApplyEntryProperty(Handle object, bool, void* data) {
    auto* op = static_cast<ObjectOperation*>(data);
    uint8_t type = FormObjectOf(object)->type;
    // Operations 0 and 2 keep their value in the separate filter record, 1 and 4 change the object
    // itself, and 3 does both for an active object.
    if (type != kFieldObjectType && type != kActiveObjectType) return;
    switch (op->operation) {
    case 0: {
        Handle filter = EntryFilterOf(object);
        if (filter) SetEndingText(filter, int32_t(offsetof(EntryFilterRecord, filter)), op->text);
        break;
    }
    case 1:
        // A field ends with its format, an active object with its title. Setting a format on an
        // active object therefore replaces the same text that ApplyTitleOrVariableFlag writes.
        if (type == kFieldObjectType) SetEndingText(object, int32_t(offsetof(FieldObjectRecord, format)), op->text);
        else SetEndingText(object, int32_t(offsetof(ActiveObjectRecord, title)), op->text);
        break;
    case 2: {
        Handle filter = EntryFilterOf(object);
        if (!filter) break;
        auto* record = TbxDerefAs<EntryFilterRecord>(filter);
        record->list1 = int16_t(op->value);
        // The number -1 stands for no list: it is stored too, but the mark beside it is cleared.
        // Another number sets the mark to 1.
        record->bytes1[0] = op->value != -1 ? 1 : 0;
        break;
    }
    case 3: {
        // The filter record is obtained before the active object's pointer is taken below, because
        // making it may move the object.
        if (Handle filter = EntryFilterOf(object)) TbxDerefAs<EntryFilterRecord>(filter)->enterable = op->value ? 1 : 0;
        if (type == kActiveObjectType) {
            auto* active = FormObjectAs<ActiveObjectRecord>(object);
            // Active objects also carry the state in their kind, and just these two kinds exchange
            // places. A button or other kind keeps its own, or it would become a variable.
            if (active->kind == kEnterableVariableKind || active->kind == kVariableKind)
                active->kind = op->value ? kEnterableVariableKind : kVariableKind;
        }
        break;
    }
    case 4: {
        FormObjectRecord* r = FormObjectOf(object);
        bool show = op->value != 0;
        // An object already in the asked state is left alone. Without this test, hiding twice
        // would move it 20000 to the left and one showing would bring it back only halfway.
        if (show == !r->hidden) return;
        // A hidden object is parked out of sight, and comes back by the same
        // distance, so its own rectangle survives the round trip.
        int16_t shift = show ? kParkingOffset : int16_t(-kParkingOffset);
        // An object at left 50 goes to -9950 when hidden and back to 50 when shown. Both edges
        // move by the same amount, so the width is kept.
        r->rect.left = int16_t(r->rect.left + shift);
        r->rect.right = int16_t(r->rect.right + shift);
        r->hidden = show ? 0 : 1;
        // The rectangle has just changed, so whatever was worked out from the old object positions
        // must be told.
        NoteFormObjectsChanged();
        break;
    }
    default: return;
    }
    RedrawObject(op->form, object);
}

// The kinds whose ending text the title command may replace; an object of another kind is passed
// over without a change or a redraw.
bool TakesTitle(uint8_t kind) {
    return (kind >= 2 && kind <= 5) || (kind >= 16 && kind <= 22) || kind == 26 || kind == 28 || kind == 29;
}

void ApplyTitleOrVariableFlag(Handle object, bool, void* data) {
    auto* op = static_cast<ObjectOperation*>(data);
    if (FormObjectOf(object)->type != kActiveObjectType) return;
    auto* active = FormObjectAs<ActiveObjectRecord>(object);
    // The value -1 asks for the title; other values set or clear the variable's flag. The flag
    // belongs to the variable and not to the object, so other objects showing the same variable
    // share it.
    if (op->value == -1) {
        if (!TakesTitle(active->kind)) return;
        SetEndingText(object, int32_t(offsetof(ActiveObjectRecord, title)), op->text);
    } else {
        // Objects with a subkind from 3 to 14 are left out of the flag change.
        if (active->subKind >= 3 && active->subKind <= 14) return;
        // The name is copied out of the record first, so the search does not depend on the
        // object's block staying in place.
        uint8_t name[32];
        std::memcpy(name, active->variableName, 32);
        // Callers pass 0 to clear and 255 to set; just the difference from zero matters here.
        SetVariableFlagBit(name, op->value != 0, active->interprocess != 0);
    }
    RedrawObject(op->form, object);
}

void ToggleObjectFlag(Handle object, bool, void* data) {
    auto* op = static_cast<ObjectOperation*>(data);
    if (FormObjectOf(object)->type != kActiveObjectType) return;
    auto* active = FormObjectAs<ActiveObjectRecord>(object);
    // A nonzero mark becomes 0 and 0 becomes 1, so two calls on the same object bring back its
    // look.
    active->inverted = active->inverted ? 0 : 1;
    RedrawObject(op->form, object);
}

// Runs an operation on the objects the command's parameters designate; the
// value parameters follow the designation.
void ForDesignated(CommandCall* call, FormObjectCallback callback, ObjectOperation op, int16_t* after = nullptr) {
    // The designation starts at parameter 1; a caller that needs the place of the next parameter
    // can ask for it through after.
    int16_t position = 1;
    Designation d = ParseObjectDesignation(call, &position);
    if (after) *after = position;
    // The form is filled in here, which is why callers build their operation with a null one. The
    // operation is a local copy, so its address stays good for the whole visit.
    op.form = RunningForm(call);
    VisitDesignated(call, d, callback, &op);
}

// The object designation's position of its first value parameter.
int16_t ValuePosition(CommandCall* call) { return IsStarParameter(call, 1) ? 3 : 2; }

// The values are read once, before the visit, so the designated objects receive the same ones.
void TextAttributeCommand(CommandCall* call, int16_t operation) {
    int16_t at = ValuePosition(call);
    ObjectOperation op{nullptr, operation, GetLongParameter(call, at), 0, nullptr};
    // The second colour directly follows the first: parameters 2 and 3 after a reference, 3 and 4
    // after a star and a name.
    if (operation == 5) op.second = GetLongParameter(call, int16_t(at + 1));
    ForDesignated(call, ApplyTextAttribute, op);
}

void EntryPropertyCommand(CommandCall* call, int16_t operation) {
    int16_t at = ValuePosition(call);
    uint8_t text[256] = {0};
    ObjectOperation op{nullptr, operation, 0, 0, text};
    // Operations 0 to 2 take a text (filter, format or list name), 3 and 4 a boolean. A new
    // operation has to be numbered with this test in mind.
    if (operation <= 2) GetStringParameter(call, at, text);
    else op.value = GetBooleanParameter(call, at);
    // The list name is looked up once here, so the callback receives its number and not the text.
    if (operation == 2) op.value = FindChoiceListByName(text);
    ForDesignated(call, ApplyEntryProperty, op);
}

void TitleOrFlagCommand(CommandCall* call, int32_t value) {
    uint8_t text[256] = {0};
    // The text parameter is read for the title alone; the flag commands have no value parameter,
    // and their text stays empty.
    if (value == -1) {
        GetStringParameter(call, ValuePosition(call), text);
        // A title is cut to 80 characters.
        text[0] = std::min<uint8_t>(text[0], 80);
    }
    ForDesignated(call, ApplyTitleOrVariableFlag, ObjectOperation{nullptr, 0, value, 0, text});
}

// --- Pointers ---

void SetPointerValue(TypedValue* value, const PointerRecord& record) {
    // The new block is made before the old value is released, so when memory runs out the value
    // keeps what it held.
    Handle h = TbxNewHandle(kPointerRecordSize);
    if (!h) return;
    std::memcpy(TbxDeref(h), &record, sizeof record);
    DisposeValue(value);
    value->type = kPointerValue;
    value->kind = 0;
    // The payload holds the handle itself and not the record, so from here on the value owns the
    // block.
    std::memcpy(value->payload, &h, sizeof h);
}

// The pointer a form object hands out: its field (the form's table when it
// names none) or its variable; a nil field pointer for none.
PointerRecord ObjectPointer(Handle object, int16_t table) {
    PointerRecord record{};
    // With no object, or one that is neither field nor active object, the zeroed record is
    // returned unchanged and acts as the nil pointer.
    const FormObjectRecord* r = object ? FormObjectOf(object) : nullptr;
    if (r && (r->type == kFieldObjectType || r->type == kActiveObjectType)) MakeObjectReference(r, &record, table);
    return record;
}

void StoreLongOrReal(CommandCall* call, int16_t n, int32_t value) {
    void* item = nullptr;
    TypedValue current{};
    // When the variable cannot be read, nothing is stored.
    if (!ReadVariable(call, n, &item, &current)) return;
    // A long variable stays a long; a variable of another type receives a real.
    if (current.type == kLongValue) SetLongVariableParameter(call, n, value);
    else SetRealVariableParameter(call, n, value);
}

// --- Stored forms ---

// The table and the form-list position of a command's table and form name
// (parameters 1 and 2, or the default table and parameter 1); 0 when the
// table or the form is missing.
int16_t FindNamedForm(CommandCall* call, int16_t* table, int16_t* nextParameter) {
    *table = TableReferenceParameter(call, 1);
    // With a table in parameter 1 the name is parameter 2 and the following values start at 3;
    // without one the name is parameter 1 and they start at 2. Callers must use the returned
    // position and not a fixed number.
    int16_t at = *table ? 2 : 1;
    if (!*table) *table = DefaultTableOf(call);
    *nextParameter = int16_t(at + 1);
    // With neither a table reference nor a default table there is no form list to search.
    if (!*table) return 0;
    uint8_t name[256];
    GetStringParameter(call, at, name);
    name[0] = std::min<uint8_t>(name[0], 80);
    return FindFormIndexByName(GetTableDefinition(*table), name);
}

// Loads the form of the table's list entry: the loaded form (the caller
// disposes of it), 0 when it cannot be read.
Handle LoadListedForm(int16_t table, int16_t entry) {
    int16_t id = FormListEntryId(TableFormList(GetTableDefinition(table)), entry);
    // Loading delivers its form through these globals, which also hold the form currently in use.
    // Both are saved and put back, or the load would displace that form.
    Handle saved = gForms.currentForm, savedLast = gForms.currentLastObject;
    // The global is cleared first, so a failed load is seen as 0 and not as the previous form,
    // which the caller would then dispose of.
    gForms.currentForm = 0;
    LoadFormByNumber(id, nullptr, true);
    Handle form = gForms.currentForm;
    gForms.currentForm = saved;
    gForms.currentLastObject = savedLast;
    return form;
}

void FormExtent(Handle form, int16_t* width, int16_t* height) {
    const FormRecord* record = FormObjectAs<FormRecord>(form);
    // The stored size is used when both numbers are positive; otherwise the form is measured by
    // the right and bottom ends of the objects on page 1.
    if (record->header.type == kFormRecordType && record->width > 0 && record->height > 0) {
        *width = record->width;
        *height = record->height;
        return;
    }
    Handle objects = GetPageObjectList(form, 1);
    *width = GetObjectListRight(objects);
    *height = GetObjectListBottom(objects);
    GetPageObjectList(form, 0);
}

} // namespace

// --- Object geometry ---

void GetObjectRectangle(CommandCall* call) {
    int16_t at = 1;
    Designation d = ParseObjectDesignation(call, &at);
    // The rectangle starts as zeros, so without a form or with an invalid designation the four
    // variables still receive a defined answer.
    Rect r{};
    if (FormState* form = RunningForm(call); form && d.valid) {
        d.selection.defaultTable = int16_t(form->tableNumber);
        GetObjectSetBounds(form->pageContainer, ShownPage(form), d.selection, &r);
    }
    // After parsing, the position is at the first result: parameters 2 to 5 after a reference, 3
    // to 6 after a star and a name. The order is left, top, right, bottom, not the order of the
    // Rect.
    SetLongVariableParameter(call, at, r.left);
    SetLongVariableParameter(call, int16_t(at + 1), r.top);
    SetLongVariableParameter(call, int16_t(at + 2), r.right);
    SetLongVariableParameter(call, int16_t(at + 3), r.bottom);
}

void MoveObjects(CommandCall* call) {
    int16_t at = 1;
    Designation d = ParseObjectDesignation(call, &at);
    Rect rect{};
    rect.left = int16_t(GetLongParameter(call, at));
    rect.top = int16_t(GetLongParameter(call, int16_t(at + 1)));
    int32_t right = 0, bottom = 0;
    // The last two numbers count as given when both are there. With the first missing, the second
    // is not read and stays 0.
    const bool both = GetOptionalLongParameter(call, int16_t(at + 2), &right) &&
                      GetOptionalLongParameter(call, int16_t(at + 3), &bottom);
    rect.right = int16_t(right);
    rect.bottom = int16_t(bottom);
    // The star is looked for when both optional numbers are present, since it stands after them.
    const bool place = both && IsStarParameter(call, int16_t(at + 4));
    FormState* form = RunningForm(call);
    if (!call || !call->methodContext) return;
    if (form && d.valid) {
        d.selection.defaultTable = int16_t(form->tableNumber);
        InvalidateSelectedFormObjects(form, d.selection, &rect, place);
    }
    // List lines are built again from the moved objects.
    DropListLineValues(form);
}

void SetFormTimer(CommandCall* call) {
    FormState* form = RunningForm(call);
    if (!form) return;
    form->timerInterval = GetLongParameter(call, 1);
    // The clock restarts with the new interval, so the first timer step is counted from this call
    // and not from an earlier tick.
    form->timerLastTick = TbxTickCount();
}

void GetEditedText(CommandCall* call) {
    FormState* form = RunningForm(call);
    // The text comes from the edit record and not from the variable or field, so it shows typing
    // that is not stored yet.
    Handle text = form && form->entryText ? TbxTEGetText(form->entryText) : 0;
    if (text) {
        SetTextResultFromHandle(call, text);
        return;
    }
    // An empty length-prefixed string: its length byte is 0. A method outside an edit thus
    // receives a text and not an undefined result.
    SetStringResult(call, reinterpret_cast<const uint8_t*>("\0"));
}

// --- Stored forms ---

void GetFormProperties(CommandCall* call) {
    if (call->parameterCount < 2) return;
    int16_t table = 0, at = 0;
    int16_t entry = FindNamedForm(call, &table, &at);
    // The variables keep their old content when the form is not found or cannot be loaded.
    if (!entry) return;
    // The form is loaded just to be read and belongs to this command until the disposal at the
    // end, so an early return added in between would have to dispose of it.
    Handle form = LoadListedForm(table, entry);
    if (!form) return;
    int16_t width = 0, height = 0;
    FormExtent(form, &width, &height);
    SetLongVariableParameter(call, at, width);
    SetLongVariableParameter(call, int16_t(at + 1), height);
    const FormRecord* record = FormObjectAs<FormRecord>(form);
    // The values are copied to locals so that the record pointer is not needed once the stores
    // that follow begin, as these may move memory.
    int16_t lastPage = record->lastPage;
    uint8_t fixedWidth = record->fixedWidth, fixedHeight = record->fixedHeight;
    uint8_t name[256];
    std::memcpy(name, record->header.name, 32);
    name[0] = std::min<uint8_t>(name[0], 31);
    // The results from here on are optional and are written as far as the call has parameters.
    // With a table given, width and height are 3 and 4, the page count 5, the two fixed marks 6
    // and 7, and the name 8.
    if (call->parameterCount >= at + 2) SetLongVariableParameter(call, int16_t(at + 2), lastPage);
    if (call->parameterCount >= at + 3) SetBooleanVariableParameter(call, int16_t(at + 3), fixedWidth);
    if (call->parameterCount >= at + 4) SetBooleanVariableParameter(call, int16_t(at + 4), fixedHeight);
    if (call->parameterCount >= at + 5) SetStringVariableParameter(call, int16_t(at + 5), name);
    DisposeFormObject(form);
}

namespace {

// These position codes are multiples of 65536, from one to six times, so they cannot be mistaken
// for a 16-bit coordinate.
constexpr int32_t kCentred = 65536, kLeftEdge = 131072, kRightEdge = 196608;
constexpr int32_t kCentredVertically = 262144, kTopEdge = 327680, kBottomEdge = 393216;
constexpr int16_t kFloatingType = 1984, kResizableFloatingType = 1990;
// Five 16-bit words: the screen key and the four edges.
constexpr int16_t kPositionEntrySize = 10;

// The window type a form opens with: the sign is ignored, 4 and 8 follow
// the form's sizing, 5 becomes a resizable window with an extra attribute,
// 720 and 1984 a floating window.
int16_t FormWindowType(int32_t asked, bool sizing, bool* floating, int16_t* attributes) {
    *floating = false;
    *attributes = 0;
    // A type of -8 is therefore handled like 8.
    asked = asked < 0 ? -asked : asked;
    switch (asked) {
    case 1: return 1;
    case 4:
    // The form's own sizing overrides the asked type: 4 becomes 8 for a form that can be resized,
    // and 8 becomes 4 for one that cannot.
    case 8: return sizing ? 8 : 4;
    case 5:
        if (!sizing) return 8;
        *attributes = 4;
        return 8;
    // Both numbers ask for the same window: 1990 when the form can be resized, 1984 when it
    // cannot. This is the one case that reports floating.
    case 720:
    case kFloatingType: *floating = true; return sizing ? kResizableFloatingType : kFloatingType;
    // Types not listed open as 8, so the answer is 1, 4, 8, 1984 or 1990.
    default: return 8;
    }
}

Handle StructurePositions(int16_t id) {
    return GetResource(MakeFourCharCode("POSW"), id, 0);
}

// The bytes are put together by hand, so the result does not depend on the machine's byte order:
// 0x01, 0x2C gives 300.
uint16_t ReadBig16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// The remembered rectangle of a form for the current screen: the 'POSW'
// entry {screen key, top, left, bottom, right} (big-endian words) whose key
// is the screen's. A structure without the resource gets an empty one
// when it can be written.
bool RememberedRect(int16_t id, Rect* out) {
    Handle positions = StructurePositions(id);
    if (!positions) {
        int16_t file = CurrentResourceFile();
        // A resource is added just when a file is current and can be written, so a read-only
        // structure is left alone.
        if (file > 0 && IsResourceFileWritable(file)) {
            Handle empty = TbxNewHandle(0);
            if (empty) {
                // After this call the block belongs to the resource file, so it is not disposed of
                // here.
                AddResource(empty, MakeFourCharCode("POSW"), id);
                UpdateResourceFile(file);
            }
        }
        // A newly made resource holds no rectangle yet, so the caller places the window by the
        // asked positions this time.
        return false;
    }
    // The division drops an incomplete entry at the end: 25 bytes count as two entries, and the
    // last 5 are not read.
    int32_t count = TbxGetHandleSize(positions) / kPositionEntrySize;
    // The screen the rectangles were kept for: the one screen there is.
    constexpr uint16_t key = 1;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* e = TbxDeref(positions) + i * kPositionEntrySize;
        if (ReadBig16(e) != key) continue;
        // The cast to a signed word brings back negative edges: bytes 0xFF, 0xF6 read as -10, for
        // a window partly left of or above the screen's origin.
        Rect r{int16_t(ReadBig16(e + 2)), int16_t(ReadBig16(e + 4)), int16_t(ReadBig16(e + 6)), int16_t(ReadBig16(e + 8))};
        // An empty or reversed rectangle under the right key ends the search, so later entries
        // with that key are not tried.
        if (r.bottom <= r.top || r.right <= r.left) return false;
        *out = r;
        return true;
    }
    return false;
}

// The window's rectangle in the main window area by the asked positions.
Rect PlaceFormWindow(int16_t width, int16_t height, int32_t horizontal, int32_t vertical, int16_t type, bool floating) {
    Rect area{};
    GetMainWindowBounds(&area, false);
    // The distance leaves room below the menu and tool bar. With a tool bar, a window of type 8
    // gets 15 + 22 = 37, a floating one 35 and other types 15; without a tool bar it is 10.
    int16_t offset = ToolBarWindow() ? int16_t(15 + (floating ? 20 : (type == 5 || type == 8 ? 22 : 0))) : 10;
    Rect r{};
    switch (horizontal) {
    // In an area from 0 to 1000, a window 400 wide starts at 300. One wider than the area starts
    // left of it.
    case kCentred: r.left = int16_t(area.left + (area.right - area.left - width) / 2); break;
    case kLeftEdge: r.left = int16_t(area.left + 4); break;
    case kRightEdge: r.left = int16_t(area.right - width - 4); break;
    // A number that is none of the codes is taken as the left edge itself; the vertical choice
    // below does the same with the top.
    default: r.left = int16_t(horizontal); break;
    }
    switch (vertical) {
    case kCentredVertically: r.top = int16_t(area.top + (area.bottom - area.top - height) / 2 + offset); break;
    // The top position is counted from the menu bar's height and not from the area's top. The
    // offset is added here and when centring, but not at the bottom, where the window is measured
    // upwards.
    case kTopEdge: r.top = int16_t(kMenuBarHeight + (ToolBarWindow() ? 34 : 4) + offset); break;
    case kBottomEdge: r.top = int16_t(area.bottom - height - 4); break;
    default: r.top = int16_t(vertical); break;
    }
    // The far edges follow from the near ones, so the window keeps the form's size wherever it is
    // put.
    r.right = int16_t(r.left + width);
    r.bottom = int16_t(r.top + height);
    return r;
}

} // namespace

// The short form: variant 0 and no close method.
void* OpenProcessWindow(int16_t type, const Rect* rect, bool floating, const uint8_t* title) {
    return OpenProcessWindow(type, rect, 0, floating, title, nullptr);
}

void* OpenProcessWindow(int16_t type, const Rect* rect, int32_t variant, bool floating, const uint8_t* title,
                        const uint8_t* closeMethod) {
    // The windows of a process form a stack in its record. A new one is pushed on top, and without
    // a record there is nowhere to keep it.
    ProcessRecord* record = CurrentProcessRecord();
    if (!record) return nullptr;
    constexpr int16_t kFloatingLayerOption = 31;
    // The option is set for floating windows whose type is not 0, 1, 4 or 8 to 31; the floating
    // types 1984 and 1990 are among those it covers.
    if (floating && type != 0 && type != 1 && type != 4 && !(type >= 8 && type <= 31))
        TbxSetOption(1, kFloatingLayerOption, 2);
    // The window below records whether it could be activated, and no longer can.
    if (record->windowLevelCount > 0) {
        WindowLevelEntry& below = TbxDerefAs<WindowLevelEntry>(record->windowLevels)[record->windowLevelCount - 1];
        // The former state has to be noted before the next line changes it; the other order would
        // record 0 for each window.
        below.kind = IsWindowActivatable(below.window) ? 1 : 0;
        SetWindowActivatable(below.window, false);
    }
    // Room for one more entry is made before the window opens. The count is raised after it
    // exists, so a failed opening leaves a spare slot and not an entry without a window.
    int32_t size = int32_t(sizeof(WindowLevelEntry)) * (record->windowLevelCount + 1);
    if (!record->windowLevels) record->windowLevels = TbxNewHandleClear(size);
    else {
        TbxSetHandleSize(record->windowLevels, size);
        if (TbxMemError() != noErr) return nullptr;
    }
    if (!record->windowLevels) return nullptr;
    WindowPtr window = NewEngineWindow(rect, 1, title, true, type, variant, InFrontOfAll(), true, 0);
    if (!window) return nullptr;
    // The block is dereferenced again, because opening the window may have moved memory and left
    // the earlier address stale.
    WindowLevelEntry& entry = TbxDerefAs<WindowLevelEntry>(record->windowLevels)[record->windowLevelCount++];
    entry = WindowLevelEntry{window, record->windowLevelGuard, 1};
    if (closeMethod && closeMethod[0]) {
        // The name is cut to 31 characters and copied without its old length byte, so the stored
        // length matches what was copied.
        entry.closeMethodName[0] = std::min<uint8_t>(closeMethod[0], 31);
        std::memcpy(entry.closeMethodName + 1, closeMethod + 1, entry.closeMethodName[0]);
    }
    // The new window becomes the one the process's language commands refer to, and the message
    // position starts again at its top left.
    record->currentLanguageWindow = window;
    record->messageH = record->messageV = 0;
    // The port is set before the pen is moved, since the move acts on the current port.
    TbxSetPort(static_cast<GrafPtr>(window));
    TbxMoveTo(0, 0);
    return window;
}

void OpenFormWindow(CommandCall* call) {
    ProcessRecord* record = CurrentProcessRecord();
    // Without parameters the command opens nothing and returns the reference of the process's
    // current window.
    if (call->parameterCount <= 0) {
        SetLongResult(call, int32_t(TbxWindowReference(static_cast<WindowPtr>(record ? record->currentLanguageWindow : nullptr))));
        return;
    }
    // The result is 0 from the start, so each early return below reports that no window was
    // opened.
    SetLongResult(call, 0);
    int16_t table = 0, at = 0;
    int16_t entry = FindNamedForm(call, &table, &at);
    if (!entry) return;
    // The number is kept because the remembered rectangles are stored under it, and the loaded
    // form is gone by the time they are read.
    int16_t id = FormListEntryId(TableFormList(GetTableDefinition(table)), entry);
    Handle form = LoadListedForm(table, entry);
    if (!form) return;
    int16_t width = 0, height = 0;
    FormExtent(form, &width, &height);
    bool sizing = FormObjectAs<FormRecord>(form)->sizing != 0;
    uint8_t title[256];
    // Name, size and sizing are taken out before the form is disposed of; nothing below may use
    // the form.
    std::memcpy(title, FormObjectOf(form)->name, 32);
    title[0] = std::min<uint8_t>(title[0], 31);
    DisposeFormObject(form);
    ExpandReferencesInPString(title, 80, table, 0, false);

    // The numbers after the name, up to the star.
    int32_t numbers[3] = {kSpecialNone, kCentred, kCentredVertically};
    bool star = false;
    // Up to three numbers and a star are looked at. The star may come early, and the numbers it
    // cuts off keep their defaults: a type followed by the star leaves the window centred both
    // ways.
    for (int16_t i = 0; i < 4 && at + i <= call->parameterCount; ++i) {
        if (IsStarParameter(call, int16_t(at + i))) {
            star = true;
            break;
        }
        if (i < 3) numbers[i] = GetLongParameter(call, int16_t(at + i));
    }
    bool floating = false;
    int16_t attributes = 0;
    // With no type given the form's sizing decides between 8 and 4. The marker is the lowest
    // 32-bit number, so a type of 0 still counts as given.
    int16_t type = numbers[0] == kSpecialNone ? (sizing ? 8 : 4) : FormWindowType(numbers[0], sizing, &floating, &attributes);
    Rect r{};
    // The star asks for the remembered rectangle. When there is none the asked or default
    // positions are used, so the star by itself is no guarantee; a remembered one still goes
    // through CenterRectOnScreen.
    if (!(star && RememberedRect(id, &r))) r = PlaceFormWindow(width, height, numbers[1], numbers[2], type, floating);
    else CenterRectOnScreen(&r);
    void* window = OpenProcessWindow(type, &r, floating, title);
    // Zero tells the method that the window could not be opened.
    SetLongResult(call, window ? int32_t(TbxWindowReference(static_cast<WindowPtr>(window))) : 0);
}

// This command and the three after it accept their parameters and change nothing.
void IgnoredCommand648(CommandCall*) {}
void IgnoredCommand649(CommandCall*) {}
void IgnoredCommand650(CommandCall*) {}
void IgnoredCommand651(CommandCall*) {}

// --- The end and the pages ---

// The end request: the closing action (2 accept, 1 cancel) with the
// cancelled flag, which the runtime carries out after the method.
void RequestFormEnd(CommandCall* call, uint8_t action, bool cancelled) {
    // The three members are written together, so the last request of a method wins: an accept
    // followed by a cancel ends as a cancel.
    if (FormState* form = RunningForm(call)) {
        form->endOfEntry = 1;
        form->closingAction = action;
        form->cancelled = cancelled ? 1 : 0;
    }
}

// The closing action and the cancelled flag must agree; both are fixed here and in the cancel
// command, so callers cannot mix them.
void AcceptFormInUse(CommandCall* call) { RequestFormEnd(call, 2, false); }

void CancelFormInUse(CommandCall* call) { RequestFormEnd(call, 1, true); }

void GoToFormPage(CommandCall* call) {
    if (FormState* form = RunningForm(call))
        form->pendingPage = int16_t(std::clamp<int32_t>(GetLongParameter(call, 1), 1, PageCount(form)));
}

void GoToNextFormPage(CommandCall* call) {
    FormState* form = RunningForm(call);
    if (!form) return;
    // Counting starts from a page already asked for, so two calls in one method move two pages:
    // from page 2 the request becomes 3, then 4. A pending page of 0 means no request.
    int16_t from = form->pendingPage > 0 ? form->pendingPage : ShownPage(form);
    // On the last page nothing is written, and an earlier request stays as it is.
    if (from < PageCount(form)) form->pendingPage = int16_t(from + 1);
}

void GoToPreviousFormPage(CommandCall* call) {
    FormState* form = RunningForm(call);
    if (!form) return;
    // The count starts from the pending page as in GoToNextFormPage, so a next followed by a
    // previous asks for the page the form already shows.
    int16_t from = form->pendingPage > 0 ? form->pendingPage : ShownPage(form);
    if (from > 1) form->pendingPage = int16_t(from - 1);
}

void GoToFirstFormPage(CommandCall* call) {
    if (FormState* form = RunningForm(call)) form->pendingPage = 1;
}

void GoToLastFormPage(CommandCall* call) {
    if (FormState* form = RunningForm(call)) form->pendingPage = PageCount(form);
}

void GetCurrentFormPage(CommandCall* call) {
    FormState* form = RunningForm(call);
    // This is the page shown now; a page asked for earlier in the same method is not reported yet.
    // Without a form the answer is 0.
    SetLongResult(call, form ? form->currentPage : 0);
}

// --- Focus and highlight ---

namespace {
// The focus request the runtime follows after the method: a field (its
// number and table) or a variable by name.
void FocusOnField(FormState* form, int16_t field, int16_t table) {
    // The name is emptied along with setting the field, so a request for a variable made earlier
    // in the method does not remain beside this one.
    form->gotoField = field;
    form->gotoTable = table;
    form->gotoObjectName[0] = 0;
    form->gotoNameIsReference = 0;
}
void FocusOnVariable(FormState* form, const uint8_t* name) {
    // Field and table are cleared for the same reason: the request names a field or a variable,
    // not both.
    form->gotoField = 0;
    form->gotoTable = 0;
    std::memcpy(form->gotoObjectName, name, 32);
    // The length byte is held to 31, so a reader of the name stays within its 32 bytes.
    form->gotoObjectName[0] = std::min<uint8_t>(form->gotoObjectName[0], 31);
    form->gotoNameIsReference = 0;
}
// The data here is the form itself, not an ObjectOperation, so this callback must not be run
// through ForDesignated. When a name designates several objects, each visit overwrites the request
// and the last field or active object visited receives the focus.
void FocusOnObject(Handle object, bool, void* data) {
    auto* form = static_cast<FormState*>(data);
    const FormObjectRecord* r = FormObjectOf(object);
    if (r->type == kFieldObjectType) {
        const auto* f = FormObjectAs<FieldObjectRecord>(object);
        FocusOnField(form, f->field, f->table);
    } else if (r->type == kActiveObjectType) {
        const auto* a = FormObjectAs<ActiveObjectRecord>(object);
        FocusOnVariable(form, a->variableName);
    }
}
// Focus on what a field or variable reference names; with a subtable path
// only when allowed (the last step's field, table 0).
void FocusOnReference(FormState* form, const AssignmentTarget* target, bool allowPath) {
    if (target->kind == kFieldItem) {
        // The level count is held between 0 and 5, which keeps the path index below from 0 to 4
        // whatever the reference contains.
        int16_t levels = std::clamp<int16_t>(target->fieldRef.levelCount, 0, 5);
        if (levels > 0) {
            // A path of three steps asks for path[2] with table 0. When paths are not allowed, no
            // request is made and the earlier focus stays.
            if (allowPath) FocusOnField(form, target->fieldRef.path[levels - 1], 0);
            return;
        }
        FocusOnField(form, target->fieldRef.field, target->fieldRef.table);
        return;
    }
    uint8_t designator[32];
    std::memcpy(designator, target->name, 32);
    FocusOnVariable(form, designator);
}
} // namespace

void MoveFocusToObject(CommandCall* call) {
    FormState* form = RunningForm(call);
    if (!form) return;
    // A name may stand for several objects and goes through the visit; a reference needs no search
    // and sets the request directly.
    if (IsStarParameter(call, 1)) {
        int16_t at = 1;
        Designation d = ParseObjectDesignation(call, &at);
        VisitDesignated(call, d, FocusOnObject, form);
        return;
    }
    if (const AssignmentTarget* target = ReferenceItem(call, 1)) FocusOnReference(form, target, true);
}

void HighlightObjectText(CommandCall* call) {
    FormState* form = RunningForm(call);
    if (!form) return;
    int32_t first = 0, last = 0;
    // With three parameters the first is the object to focus and the positions follow; with fewer,
    // both positions apply to the object that has the focus.
    if (call->parameterCount >= 3) {
        if (const AssignmentTarget* target = ReferenceItem(call, 1)) FocusOnReference(form, target, false);
        first = GetLongParameter(call, 2);
        last = GetLongParameter(call, 3);
    } else {
        // Two positions, the first perhaps read from a variable.
        if (ReferenceItem(call, 1)) GetLongFromVariableParameter(call, 1, &first);
        else first = GetLongParameter(call, 1);
        last = GetLongParameter(call, 2);
    }
    // Methods count characters from 1, the edit record from 0 with the end left out. Positions 3
    // and 6 become 2 and 5, which selects characters 3 to 5. A start of 0 or below becomes the
    // beginning of the text.
    form->pendingSelectionStart = int16_t(std::clamp<int32_t>(first - 1, 0, INT16_MAX));
    // The end may stay negative, unlike the start; at the top it stops at 32000.
    form->pendingSelectionEnd = int16_t(std::clamp<int32_t>(last - 1, -32768, kLastHighlight));
}

void GetHighlightedText(CommandCall* call) {
    FormState* form = RunningForm(call);
    // These are the answers when no text is being edited; real positions are counted from 1 and
    // cannot be mistaken for them.
    int32_t first = -1, last = -2;
    if (form && form->entryText) {
        const TERec* te = TbxDerefAs<TERec>(form->entryText);
        // The stored offsets start at 0 and become positions from 1. A bare insertion point gives
        // two equal numbers.
        first = te->selStart + 1;
        last = te->selEnd + 1;
    }
    // The results go to the last two parameters, so the command works with or without an object in
    // front of them.
    int16_t n = call->parameterCount;
    if (n < 2) return;
    StoreLongOrReal(call, int16_t(n - 1), first);
    StoreLongOrReal(call, n, last);
}

// --- Redrawing ---

namespace {
// What a redraw looks for. Either the variable name or the two numbers count, as byVariable says.
struct RedrawRequest {
    int16_t field;  // a field's number; a table's list objects: minus the table
    int16_t table;
    uint8_t variable[32];
    bool byVariable;
};

bool ObjectMatchesRequest(Handle object, const RedrawRequest& request) {
    const FormObjectRecord* r = FormObjectOf(object);
    if (r->type == kFieldObjectType && !request.byVariable) {
        const auto* f = FormObjectAs<FieldObjectRecord>(object);
        // Field numbers repeat from table to table, so the table has to agree as well.
        return f->field == request.field && f->table == request.table;
    }
    if (r->type != kActiveObjectType) return false;
    const auto* a = FormObjectAs<ActiveObjectRecord>(object);
    // A table's list object keeps its table as a negative number in its state: for table 7 it
    // matches a request for field -7.
    if (a->kind == kPluginAreaKind && !request.byVariable) return a->state == request.field;
    if (!request.byVariable) return false;
    uint8_t name[32], wanted[32];
    // Both names are copied to locals, so the comparison works on stable memory and leaves the
    // request unchanged for the next object.
    std::memcpy(name, a->variableName, 32);
    std::memcpy(wanted, request.variable, 32);
    return CompareVariableRefsDirect(name, wanted) == 0 && name[0] == wanted[0];
}

// Marks the objects that show a field or variable (or a table's list
// objects) for redrawing.
void InvalidateObjectsOfField(FormState* form, const AssignmentTarget* target) {
    if (!form || !target) return;
    RedrawRequest request{};
    if (target->kind == kFieldItem) {
        request.table = target->fieldRef.table;
        // Field 0 stands for the whole table: a reference to table 7 without a field becomes -7,
        // the number the list objects are matched by.
        request.field = target->fieldRef.field ? target->fieldRef.field : int16_t(-target->fieldRef.table);
    } else {
        request.byVariable = true;
        std::memcpy(request.variable, target->name, 32);
        request.variable[0] = std::min<uint8_t>(request.variable[0], 31);
    }
    const FormRecord* record = form->pageContainer ? FormObjectAs<FormRecord>(form->pageContainer) : nullptr;
    // The walk covers page 0 and the numbered pages up to the last, not just the page shown.
    // Without a page container the loop does not start.
    for (int16_t page = 0; record && page <= record->lastPage; ++page) {
        FormPageEntry entry = FormObjectAs<FormRecord>(form->pageContainer)->pages[page];
        for (Handle h = entry.first; h; h = FormObjectOf(h)->next) {
            if (ObjectMatchesRequest(h, request)) {
                // The flag is set for a web process as well; the window rectangle is marked only
                // where there is a window to repaint.
                form->redrawAfterMethod = 1;
                if (form->window && !IsWebProcess()) {
                    Rect r = FormObjectOf(h)->rect;
                    InvalidateWindowRect(form->window, &r);
                }
            }
            // The page's last object ends the walk, even if the chain goes on behind it.
            if (h == entry.last) break;
        }
    }
}
} // namespace

void RedrawObjects(CommandCall* call) {
    // Null for the form or the reference is accepted here, and then nothing is marked.
    InvalidateObjectsOfField(RunningForm(call), ReferenceItem(call, 1));
}

// --- The form event, the typed character and the focused object ---

void GetFormEvent(CommandCall* call) { SetLongResult(call, MethodPhaseCode(call->methodContext)); }

void ReplaceTypedCharacter(CommandCall* call) {
    FormState* form = RunningForm(call);
    if (!form) return;
    uint8_t text[256];
    GetStringParameter(call, 1, text);
    // Just the first character of the text counts. An empty text stores 0, which GetTypedCharacter
    // reports as an empty string, so this is how a method drops a typed character.
    form->keystroke = text[0] ? text[1] : 0;
}

void GetTypedCharacter(CommandCall* call) {
    FormState* form = RunningForm(call);
    uint8_t text[2] = {0, 0};
    // The stored character becomes a string of length 1; with no form or no character the length
    // stays 0.
    if (form && uint8_t(form->keystroke)) {
        text[0] = 1;
        text[1] = uint8_t(form->keystroke);
    }
    SetStringResult(call, text);
}

void GetFocusedObject(CommandCall* call) {
    FormState* form = RunningForm(call);
    int16_t table = call->methodContext ? call->methodContext->table : 0;
    // The form's own table takes the place of the method's, unless the form has none. It is the
    // table used for a field that names none itself.
    if (form && form->tableNumber) table = int16_t(form->tableNumber);
    // When nothing has the focus the result is a nil pointer, not an untouched result.
    if (call->result) SetPointerValue(call->result, ObjectPointer(form ? form->entryObject : 0, table));
}

void GetContextTablePointer(CommandCall* call) { GetDefaultTablePointer(call); }

void GetDragSource(CommandCall* call) {
    FormState* form = RunningForm(call);
    // During the drop the source is the one saved when the drag began: the
    // copy the target form received with the drop, else the process's own
    // description; otherwise the form's drag in progress.
    const DragDescription* described = nullptr;
    if (form && form->drop.delivered) described = &form->drop;
    else if (MethodPhaseCode(call->methodContext) == kDropEvent) described = CurrentDragDescription();
    // These values are returned when no drag is described: no object, element -1 and process 0.
    struct {
        Handle object = 0;
        int32_t element = -1;
        int16_t process = 0;
    } source;
    // A description that names neither an object nor a process is treated as none, so its row is
    // not returned.
    if (described && (described->sourceObject || described->sourceProcess)) {
        source.object = described->sourceObject;
        source.element = described->sourceRow;
        source.process = described->sourceProcess;
    }
    int16_t table = form && form->tableNumber ? int16_t(form->tableNumber)
                                              : (call->methodContext ? call->methodContext->table : 0);
    if (void* item = FetchVariableParameter(call, 1)) {
        // The store slot takes the pointer; storing releases what the variable held.
        TypedValue* store = &ProcessCommandScratch().store;
        // The shared slot may still hold leftovers of an earlier command. Marking it undefined
        // keeps the release in SetPointerValue from acting on them.
        store->type = kUndefinedValue;
        SetPointerValue(store, ObjectPointer(source.object, table));
        StoreVariableParameter(item);
    }
    SetLongVariableParameter(call, 2, source.element);
    SetLongVariableParameter(call, 3, source.process);
}

void GetDropPosition(CommandCall* call) {
    FormState* form = RunningForm(call);
    // Without a delivered drop the answer is -1, which a method can tell from a row.
    SetLongResult(call, form && form->drop.delivered ? form->drop.targetRow : -1);
}

// --- Object properties ---

void SetObjectFont(CommandCall* call) {
    int16_t at = ValuePosition(call);
    TypedValue* value = ValueParameter(call, at);
    int32_t font = 0;
    // A text or alphanumeric value is a font name to look up; another type is taken as the font
    // number itself.
    if (value && (value->type == kTextValue || value->type == kAlphaValue)) {
        uint8_t name[256];
        GetStringParameter(call, at, name);
        // The first byte, octal 011, is the length 9. The comparison is exact, so another spelling
        // or case goes to the ordinary font lookup.
        static const uint8_t kPassword[] = "\011%password";
        int16_t number = 0;
        if (name[0] == kPassword[0] && std::memcmp(name + 1, kPassword + 1, kPassword[0]) == 0) number = kPasswordFont;
        else TbxGetFNum(name, &number);
        font = number;
    } else {
        font = GetLongParameter(call, at);
    }
    ForDesignated(call, ApplyTextAttribute, ObjectOperation{nullptr, 1, font, 0, nullptr});
}

// The numbers passed here and in the next three commands are the case numbers of
// ApplyTextAttribute and have to change together with them.
void SetObjectFontSize(CommandCall* call) { TextAttributeCommand(call, 2); }
void SetObjectStyle(CommandCall* call) { TextAttributeCommand(call, 3); }
void SetObjectPaletteColors(CommandCall* call) { TextAttributeCommand(call, 4); }
void SetObjectRgbColors(CommandCall* call) { TextAttributeCommand(call, 5); }

// These numbers select the cases of ApplyEntryProperty, a separate series from the one for text
// attributes.
void SetObjectEntryFilter(CommandCall* call) { EntryPropertyCommand(call, 0); }
void SetObjectFormat(CommandCall* call) { EntryPropertyCommand(call, 1); }
void SetObjectChoiceList(CommandCall* call) { EntryPropertyCommand(call, 2); }
void SetObjectEnterable(CommandCall* call) { EntryPropertyCommand(call, 3); }

void SetObjectVisible(CommandCall* call) {
    EntryPropertyCommand(call, 4);
    // Values kept for list lines were built with the objects as they were before, so they are
    // dropped once the visibility has changed.
    DropListLineValues(RunningForm(call));
}

// The three values are the codes ApplyTitleOrVariableFlag tells apart: 0 clears the flag, 255 sets
// it, and -1 replaces the title.
void ClearObjectVariableFlag(CommandCall* call) { TitleOrFlagCommand(call, 0); }
void SetObjectVariableFlag(CommandCall* call) { TitleOrFlagCommand(call, 255); }
void SetObjectVariableTitle(CommandCall* call) { TitleOrFlagCommand(call, -1); }

void ToggleActiveObjects(CommandCall* call) {
    // This command has no value parameters, so the operation stays empty and ForDesignated adds
    // the form the redraw needs.
    ForDesignated(call, ToggleObjectFlag, ObjectOperation{});
}
