// One mouse click in a form in use: the object under it, the double-click
// test, leaving the entry object and entering the clicked one, and the
// object's own click (buttons, toggles, indicators, pictures, lists, areas,
// subform lines).
//
// Handlers never call across events: what a click decides is left in the
// form state (entry object, cancel pressed, requested page, double click)
// and the after-event steps act on it. A method run from here may yield, so
// the form state is read again after every call that may run one.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormHitIndex.h"
#include "framework/foundation/PluginInterface.h"
#include "engine/forms/runtime/FormState.h"

#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/db/Structure.h"
#include "platform/toolbox/TextEdit.h"
#include "engine/services/EngineGlobals.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/FormObjectDropTarget.h"
#include "engine/forms/model/FormWindowViews.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/core/Values.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// An external area takes the click in the process's current event record:
// the toolbox event's kind, message, time and place.
void PutClickInAreaEvent(const ToolboxEvent* e) {
    CurrentFormEvent.eventCode = int16_t(e->kind);
    CurrentFormEvent.firstValue = intptr_t(e->message);
    CurrentFormEvent.secondValue = int32_t(e->when);
    CurrentFormEvent.mouseV = e->where.v;
    CurrentFormEvent.mouseH = e->where.h;
}

// A press on a button, radio button or check box tracked by the look:
// whether it acted (the context's action result).
bool Pressed(void (*click)(Handle, FormEventContext*), Handle object, FormEventContext* c) {
    click(object, c);
    return c->actionResult != 0;
}

// The clicked object's method and its subform line action, when the click
// did something.
void RunClickMethods(FormEventContext* c, bool acted) {
    if (!acted) {
        c->actionResult = 0;
        return;
    }
    if (!c->actionResult) c->actionResult = 1;
    RunButtonMethodAndLineAction(c);
}

// Subform area flags: lines selected by a click, lines entered in place,
// lines opened by a double click.
constexpr int16_t kAreaSelectsLines = 0x400;
constexpr int16_t kAreaLinesEnterable = 0x800;
constexpr int16_t kAreaOpensOnDoubleClick = 0x1000;
// Standard actions of buttons: cancel, and go to the page a variable names.
constexpr uint8_t kCancelAction = 1;
constexpr uint8_t kPageAction = 15;
// Clicks left of this are the program's, for every kind.
constexpr int16_t kProgramClickLimit = -200;

ActiveObjectRecord* ActiveOf(Handle object) {
    if (!object) return nullptr;
    FormObjectRecord* o = FormObjectOf(object);
    return o && o->type == kActiveObjectType ? reinterpret_cast<ActiveObjectRecord*>(o) : nullptr;
}

bool IsButtonKind(uint8_t kind) {
    return kind == kButtonKind || kind == kInvisibleButtonKind || kind == kHighlightButtonKind ||
           kind == kPushButton3DKind || kind == kDefaultButtonKind;
}

// The rectangle an object shows at in the window (its stored one moved by
// the form's scroll offsets).
Rect WindowRectOf(Handle object, FormState* form) {
    Rect r{};
    GetObjectWindowBounds(FormObjectVisitor{object, form}, &r);
    return r;
}

// A number stored the way the variable holds numbers: a long, a 64-bit
// value or (anything else) a real.
void StoreNumber(Handle object, FormState* form, double number, uint8_t type) {
    TypedValue value{};
    if (type == kLongValue) {
        value.type = kLongValue;
        const int32_t n = int32_t(std::lround(number));
        std::memcpy(value.payload, &n, 4);
    } else if (type == kEightByteValue) {
        value.type = kEightByteValue;
        SetEightByteValue(&value, int64_t(std::llround(number)));
    } else {
        value.type = kRealValue;
        std::memcpy(value.payload, &number, 8);
    }
    StoreObjectVariableValue(FormObjectVisitor{object, form}, &value);
}

bool ObjectDisabled(Handle object) { return IsObjectVariableDisabled(object) != 0; }

// Whether the click lies in the form area (or list area) of the window.
void ClipToFormArea(FormEventContext* c) {
    FormState* f = c->form;
    const Rect& area = f->listForm ? f->listArea : f->formArea;
    TbxClipRect(&area);
}

} // namespace

// --- Small rules ---

bool IsSyntheticClick(const ToolboxEvent* event) { return event->where.h < -999; }

bool IsWithinDoubleClickTime(uint32_t time, uint32_t lastTime) {
    return uint32_t(time - lastTime) < gShell.doubleClickTime;
}

bool IsObjectClickable(Handle object, FormEventContext* context) {
    FormState* f = context->form;
    const FormObjectRecord* o = FormObjectOf(object);
    if (!o || o->hidden) return false;
    switch (o->type) {
    case kFieldObjectType: {
        if (f->displayOnly) return false;
        const Handle filter = FormObjectAs<FieldObjectRecord>(object)->entryFilter;
        return !filter || TbxDerefAs<EntryFilterRecord>(filter)->enterable;
    }
    case kActiveObjectType:
        return true;
    case kSubformObjectType:
        return !f->displayOnly && !f->listForm &&
               (FormObjectAs<SubformObjectRecord>(object)->option & (kAreaSelectsLines | kAreaLinesEnterable));
    default:
        return false;
    }
}

Handle HitTestFormObjects(Point point, FormEventContext* context) {
    FormState* f = context->form;
    return FindClickableObjectAt(Point{int16_t(point.v + f->verticalOffset), int16_t(point.h + f->horizontalOffset)},
                                 context);
}

bool LeaveEntryObjectForClick(FormEventContext* context) {
    FormState* f = context->form;
    NoteFormStep("LeaveEntryObjectForClick", f);
    Handle entry = f->entryObject;
    if (!entry) return true;
    if (ActiveObjectRecord* a = ActiveOf(entry)) {
        if (a->kind == kEnterableVariableKind || a->kind == kHierarchicalListKind || a->kind == 25)
            std::memcpy(f->currentObjectName, a->variableName, 32);
    }
    // A cancel button leaves the entry without checking what was typed.
    return LeaveEntryObject(context, !f->cancelPressed);
}

bool AcceptEntryInPlace(FormEventContext* context) {
    FormState* f = context->form;
    Handle entry = f->entryObject;
    // A list or a button holds no typed value; a subform line is accepted
    // when it is left.
    if (!entry || f->currentSubformArea || !f->entryText) return true;
    if (ActiveObjectRecord* a = ActiveOf(entry)) {
        if (a->kind == kEnterableVariableKind || a->kind == 25)
            std::memcpy(f->currentObjectName, a->variableName, 32);
    }
    Handle definition = f->tableDefinition, record = f->record;
    int32_t recordNumber = f->recordNumber;
    int16_t table = int16_t(f->tableNumber);
    if (FormObjectOf(entry)->type == kFieldObjectType)
        GetObjectTableContext(f->tableDefinition, f->record, entry, &definition, &record, 0, &recordNumber, &table, f);
    return AcceptObjectEntry(definition, record, entry, f->entryText, 0, 0, recordNumber, table, true, context);
}

bool RequestedPageFromObject(Handle object, FormState* form) {
    ActiveObjectRecord* a = ActiveOf(object);
    if (!a || ObjectStandardAction(object) != kPageAction) return false;
    TypedValue v{};
    GetObjectVariableValue(object, &v);
    int32_t page = 0;
    if (a->kind == kTabControlKind || v.type == kLongValue || v.type == kRealValue || v.type == kEightByteValue) {
        page = NumericObjectLong(&v);
    } else if ((v.type >= kTwoDimensionalArray && v.type <= kBooleanArray) || v.type == kEightByteArray) {
        int16_t selected = 0;
        std::memcpy(&selected, v.payload + 8, 2);
        page = selected;
    }
    if (page < 1) return false;
    form->pendingPage = int16_t(page > 32767 ? 32767 : page);
    return true;
}

// --- Graduated indicators and dials ---

double IndicatorValueAt(double minimum, double maximum, double step, int32_t position, int32_t length) {
    if (length <= 0) return minimum;
    if (position < 0) position = 0;
    if (position > length) position = length;
    double value = minimum + double(position) * (maximum - minimum) / double(length);
    if (step > 0) value = std::round(value / step) * step;
    return value > maximum ? maximum : value;
}

int16_t ClampDialAngle(int32_t angle) {
    angle %= 360;
    if (angle < 0) angle += 360;
    if (angle > 180) return angle < 271 ? 180 : 0;
    return int16_t(angle);
}

int16_t DialAngleAt(Point center, Point pointer) {
    const double dx = pointer.h - center.h, dy = pointer.v - center.v;
    if (dx == 0 && dy == 0) return 90;
    // Compass angle of the pointer (0 up, clockwise), turned a quarter so
    // that the dial's left end is 0.
    double compass = std::atan2(dx, -dy) * 180.0 / M_PI;
    if (compass < 0) compass += 360.0;
    return ClampDialAngle(int32_t(std::lround(compass)) + 90);
}

double DialValueAt(double minimum, double maximum, double step, int16_t angle) {
    double value = minimum + (maximum - minimum) * double(angle) / 180.0;
    if (step > 0) value = std::round(value / step) * step;
    return value > maximum ? maximum : value;
}

void DragIndicatorValue(Handle object, Point point, FormEventContext* context) {
    ActiveObjectRecord* a = ActiveOf(object);
    if (!a) return;
    FormState* f = context->form;
    double minimum = 0, maximum = 0, step = 0;
    int16_t flags = 0;
    uint8_t label[256] = {};
    ParseIndicatorFormat(a->title, &minimum, &maximum, &step, nullptr, &flags, label);
    const bool dial = a->kind == kDialKind;
    Rect rect = WindowRectOf(object, f);
    if (!dial) AdjustIndicatorRectForLabels(&rect, flags, label);
    const bool vertical = rect.bottom - rect.top > rect.right - rect.left;
    TypedValue current{};
    GetObjectVariableValue(object, &current);
    const uint8_t type = current.type;
    Point p = point;
    double last = NAN;
    for (;;) {
        double value;
        if (dial) {
            const Point center{int16_t((rect.top + rect.bottom) / 2), int16_t((rect.left + rect.right) / 2)};
            value = DialValueAt(minimum, maximum, step, DialAngleAt(center, p));
        } else if (vertical) {
            value = IndicatorValueAt(minimum, maximum, step, rect.bottom - p.v, rect.bottom - rect.top);
        } else {
            value = IndicatorValueAt(minimum, maximum, step, p.h - rect.left, rect.right - rect.left);
        }
        if (value != last) {
            StoreNumber(object, f, value, type);
            RedrawFormObject(object, 0);
            last = value;
        }
        if (!TbxStillDown()) break;
        TbxGetMouse(&p);
        TbxGlobalToLocal(&p);
    }
}

bool ChooseFromFieldList(int16_t list, FormEventContext* context) {
    if (list == -1) return false;
    uint8_t chosen[256] = {0};
    if (!ChooseFromChoiceList(0, list, chosen)) return false;
    FormState* form = context->form;
    Handle entry = form->entryObject;
    if (!form->entryText || !entry) return false;
    if (form->entryFormat) {
        ApplyEntryFilterToText(chosen + 1, chosen[0], form->entryText, form->entryFormat);
    } else {
        TbxTESetText(chosen + 1, chosen[0], form->entryText);
        TbxTECalText(form->entryText);
    }
    FormObjectOf(entry)->changed = 1;
    SetObjectEdited(entry, true);
    LeaveEntryObjectForClick(context);
    return true;
}

bool StepIndicatorValue(Handle object, int32_t direction, FormEventContext* context) {
    ActiveObjectRecord* a = ActiveOf(object);
    if (!a || (a->kind != kThermometerKind && a->kind != kRulerKind && a->kind != kDialKind)) return false;
    if (ObjectDisabled(object)) return false;
    if (const Handle filter = a->entryFilter; filter && !TbxDerefAs<EntryFilterRecord>(filter)->enterable)
        return false;
    double minimum = 0, maximum = 0, step = 0;
    int16_t flags = 0;
    uint8_t label[256] = {};
    ParseIndicatorFormat(a->title, &minimum, &maximum, &step, nullptr, &flags, label);
    TypedValue current{};
    GetObjectVariableValue(object, &current);
    double value = 0;
    if (current.type == kLongValue) {
        int32_t n = 0;
        std::memcpy(&n, current.payload, 4);
        value = n;
    } else if (current.type == kEightByteValue) {
        value = double(GetEightByteValue(&current));
    } else if (current.type == kRealValue) {
        std::memcpy(&value, current.payload, 8);
    }
    const double stepped = std::clamp(value + (step > 0 ? step : 1) * direction, std::min(minimum, maximum),
                                      std::max(minimum, maximum));
    if (stepped == value) return true;
    StoreNumber(object, context->form, stepped, current.type);
    RedrawFormObject(object, 0);
    return true;
}

// --- Kind 9: toggles grouped by the first letter of their variable ---

namespace {
uint8_t GroupLetter(const ActiveObjectRecord* a) {
    if (a->variableName[0] == 0) return 0;
    return uint8_t(std::toupper(a->variableName[1]));
}

// The toggled value: a long or a real 1 becomes 0 and anything else 1; a
// 64-bit value the same on its low word; any other type becomes the real 1.
TypedValue ToggledValue(const TypedValue& v) {
    TypedValue out{};
    switch (v.type) {
    case kLongValue: {
        out.type = kLongValue;
        const int32_t n = NumericObjectLong(&v) == 1 ? 0 : 1;
        std::memcpy(out.payload, &n, 4);
        break;
    }
    case kEightByteValue:
        out.type = kEightByteValue;
        SetEightByteValue(&out, (GetEightByteValue(&v) & 0xFFFFFFFF) == 1 ? 0 : 1);
        break;
    case kRealValue: {
        out.type = kRealValue;
        double d;
        std::memcpy(&d, v.payload, 8);
        const double n = d == 1.0 ? 0.0 : 1.0;
        std::memcpy(out.payload, &n, 8);
        break;
    }
    default: {
        out.type = kRealValue;
        const double one = 1.0;
        std::memcpy(out.payload, &one, 8);
        break;
    }
    }
    return out;
}

bool HoldsOne(const TypedValue& v) {
    if (v.type == kRealValue) {
        double d;
        std::memcpy(&d, v.payload, 8);
        return d == 1.0;
    }
    if (v.type == kEightByteValue) return GetEightByteValue(&v) == 1;
    return v.type == kLongValue && NumericObjectLong(&v) == 1;
}
} // namespace

void ToggleGroupedButton(Handle object, FormEventContext* context) {
    FormState* f = context->form;
    ActiveObjectRecord* a = ActiveOf(object);
    if (!a) return;
    TypedValue v{};
    GetObjectVariableValue(object, &v);
    TypedValue toggled = ToggledValue(v);
    StoreObjectVariableValue(FormObjectVisitor{object, f}, &toggled);
    const uint8_t letter = GroupLetter(ActiveOf(object));
    for (Handle other = f->pageObjects; other; other = FormObjectOf(other)->next) {
        ActiveObjectRecord* o = ActiveOf(other);
        if (other == object || !o || o->kind != kValueHighlightButtonKind || GroupLetter(o) != letter) continue;
        TypedValue ov{};
        GetObjectVariableValue(other, &ov);
        if (!HoldsOne(ov)) continue;
        StoreNumber(other, f, 0, ov.type);
        const Rect r = WindowRectOf(other, f);
        TbxInvertRect(&r);
    }
}

// --- The click ---

namespace {

void SetVariableToOne(Handle object, FormState* f) {
    TypedValue v{};
    GetObjectVariableValue(object, &v);
    StoreNumber(object, f, 1, v.type);
}

// A double-click opening of a subform area's line (or a new line).
void OpenSubformLineOnDoubleClick(FormEventContext* c, Handle area) {
    FormState* f = c->form;
    const int16_t index = FindFormObjectEntryIndex(area, f);
    SubformEntry* entry = FormSubformEntry(f, index);
    if (!entry) return;
    const uint32_t when = c->event->when;
    if (!IsWithinDoubleClickTime(when, entry->clickTime)) {
        entry->clickTime = when;
        return;
    }
    if (!LeaveEntryObject(c)) return;
    Handle record = 0, under = 0;
    const int16_t line = HitTestSubformLine(c->event->where, &record, &under, c);
    entry = FormSubformEntry(f, index);
    if (!entry) return;
    const int16_t reference = FormObjectAs<SubformObjectRecord>(area)->tableReference;
    if (line < 0) {
        if (!IsObjectEnterable(c, area)) return;
        f->editedSubformEntry = index;
        OpenLineInInputForm(-3, 1, true, c);
        return;
    }
    f->editedSubformEntry = index;
    if (reference > 0) {
        entry->lineRecord = record;
        OpenLineInInputForm(0, 1, true, c);
        return;
    }
    const int16_t table = int16_t(-reference);
    TableContext* related = GetTableContext(table);
    if (!related) return;
    entry->editedRecord = line;
    related->position = line;
    OpenLineInInputForm(GetSelectedRecordNumber(line, table), 1, true, c);
}

// The drag step: a press still held on an object whose drop target lets it
// be dragged follows the mouse until the release; the form it was dropped
// on keeps the drop and runs it after its event. True when a drag ran.
bool DragStep(FormEventContext* c, Handle object) {
    const ToolboxEvent* e = c->event;
    if (!object || IsSyntheticClick(e) || e->kind != kMouseDown || IsAreaObject(object)) return false;
    const FormObjectRecord* header = FormObjectOf(object);
    void* stored = header->type == kFieldObjectType    ? FormObjectAs<FieldObjectRecord>(object)->dropTarget
                   : header->type == kActiveObjectType ? FormObjectAs<ActiveObjectRecord>(object)->dropTarget
                                                       : nullptr;
    if (!stored || !TbxStillDown()) return false;
    auto* dropTarget = static_cast<FormObjectDropTarget*>(stored);
    dropTarget->SetObject(object, 0, 0, false);
    if (!dropTarget->CanDrag()) return false;
    DragFormObject(object, e->where, nullptr, kDroppableObjectFlag);
    return true;
}

// The choice list a field's value must come from: the entry filter's list
// when its list-required flag is set, else the field's own list when the
// structure marks the field so (flag 0x1000); -1 when none.
int16_t RequiredChoiceList(Handle object, FormState* f) {
    const auto* field = FormObjectAs<FieldObjectRecord>(object);
    if (const Handle filter = field->entryFilter) {
        const EntryFilterRecord* e = TbxDerefAs<EntryFilterRecord>(filter);
        if (e->bytes1[0] && e->list1 != -1) return e->list1;
    }
    const int16_t table = field->table ? int16_t(field->table) : int16_t(f->tableNumber);
    Handle definition = table == f->tableNumber && f->tableDefinition ? f->tableDefinition : GetTableDefinition(table);
    if (!definition || field->field < 1 || field->field > FieldCountOf(definition)) return -1;
    constexpr uint16_t kFieldHasChoiceList = 0x1000;
    constexpr int kFieldChoiceList = 46;
    const int16_t own = int8_t(FieldDescriptorOf(definition, field->field)[kFieldChoiceList]);
    return (FieldFlagsOf(definition, field->field) & kFieldHasChoiceList) && own > 0 ? own : -1;
}

// The click inside the entered object (after the entry moved, or when it
// was already there).
void ClickInsideObject(FormEventContext* c, Handle target, bool left) {
    FormState* f = c->form;
    ToolboxEvent* e = c->event;
    const bool synthetic = IsSyntheticClick(e);
    Handle object = f->currentSubformArea ? f->entryObject : target;
    if (ActiveObjectRecord* a = ActiveOf(object); a && e->where.h > kProgramClickLimit) {
        bool acted = false;
        TbxLockHandle(object);
        switch (a->kind) {
        case kButtonKind:
        case kDefaultButtonKind:
            acted = Pressed(ClickButton, object, c);
            if (!acted) {
                f->currentObjectName[0] = 0;
                f->cancelPressed = 0;
            }
            break;
        case kRadioButtonKind: acted = Pressed(ClickRadioButton, object, c); break;
        case kCheckBoxKind: acted = Pressed(ClickCheckBox, object, c); break;
        default: break;
        }
        TbxUnlockHandle(object);
        RunClickMethods(c, acted);
    }
    if (!left || !object) return;
    ClipToEntryObject(c);
    const FormObjectRecord* o = FormObjectOf(object);
    if (o->type == kFieldObjectType) {
        if (f->entryText) {
            // A field whose choice list must be used takes its value from the
            // list (the Option key gives the text instead).
            const int16_t list = RequiredChoiceList(object, f);
            if (list != -1 && !(e->modifiers & kOptionKey)) {
                ChooseFromFieldList(list, c);
                return;
            }
            if (!synthetic) HandleEntryFilterClick(e->where, (e->modifiers & kShiftKey) != 0, f->entryText, f->entryFormat);
            return;
        }
        if (synthetic) return;
        const FieldObjectRecord* field = FormObjectAs<FieldObjectRecord>(object);
        TypedValue value{};
        GetFieldValue(f->tableDefinition, f->record, field->field, &value);
        if (value.type == kPictureValue) {
            Handle picture = 0;
            std::memcpy(&picture, value.payload, sizeof(Handle));
            const Rect r = WindowRectOf(object, f);
            ClickPictureField(e->where, &r, picture, object, c);
        } else if (value.type == kBooleanValue) {
            const Rect r = WindowRectOf(object, f);
            const int16_t now = FormatIndicatorValue(object, &r, value.payload[0] ? 1 : 0, false);
            if (!f->listForm) TbxInvalRect(&r);
            TypedValue stored{};
            stored.type = kBooleanValue;
            stored.payload[0] = uint8_t(now ? 1 : 0);
            SetFieldValue(f->tableDefinition, f->record, field->field, &stored);
            MarkOneFieldModified(int16_t(f->tableNumber), field->field);
            f->recordChanged = 1;
            if (f->listForm) PublishUserSet(c);
            CallFormObjectMethod(f->tableDefinition, f->record, int16_t(field->methodNumber), 0, 0, object,
                                 f->doubleClick ? kMethodDoubleClick : kMethodClick, c);
            FormObjectOf(object)->changed = 0;
        }
        return;
    }
    ActiveObjectRecord* a = ActiveOf(object);
    if (!a || synthetic) return;
    if (e->kind == kMouseDown && (a->kind == kDropDownListKind || HasOwnPicture(object))) {
        if (TrackListObjectClick(object)) RunClickMethods(c, true);
        return;
    }
    switch (a->kind) {
    case kHierarchicalListKind: {
        HierList* list = SyncObjectVariable(object);
        if (!list) return;
        // The list reads the click's point as the toolbox gives it (global).
        ToolboxEvent global = *e;
        TbxLocalToGlobal(&global.where);
        EndHierListEditOnEvent(list, &global);
        int16_t item = 0;
        f->doubleClick = HandleHierListClick(list, &global, &item) ? 1 : 0;
        RunClickMethods(c, true);
        return;
    }
    case 24: return;
    case kChartAreaKind:
    case kPluginAreaKind:
        PutClickInAreaEvent(e);
        TbxClipRect(f->listForm ? &f->listArea : &f->formArea);
        RunThenRedrawForm(object, 1, f);
        if (CurrentFormEvent.firstValue == 301) {
            if (f->listForm) PublishUserSet(c);
            CallFormObjectMethod(f->tableDefinition, f->record, a->methodNumber, 0, 0, object, kMethodAreaAnswer, c);
        }
        return;
    default:
        break;
    }
    if (f->entryText) {
        HandleEntryFilterClick(e->where, (e->modifiers & kShiftKey) != 0, f->entryText, f->entryFormat);
        return;
    }
    TypedValue value{};
    GetObjectVariableValue(object, &value);
    if (value.type == kPictureValue) {
        Handle picture = 0;
        std::memcpy(&picture, value.payload, sizeof(Handle));
        const Rect r = WindowRectOf(object, f);
        ClickPictureField(e->where, &r, picture, object, c);
    }
}

// Step 4: an enterable target; the entry moves to it when it is another.
void ClickEnterableTarget(FormEventContext* c, Handle target) {
    FormState* f = c->form;
    bool left = true;
    // On a subform area the entry moves to another line or another object
    // of the line; a click made by the program on the area only confirms
    // the line object it entered.
    bool moves = target != f->entryObject;
    if (FormObjectOf(target)->type == kSubformObjectType) {
        if (IsSyntheticClick(c->event)) {
            moves = false;
        } else {
            Handle probe = Handle(-2), under = 0;
            const int16_t line = HitTestSubformLine(c->event->where, &probe, &under, c);
            const SubformEntry* entry = FormSubformEntry(f, FindFormObjectEntryIndex(target, f));
            moves = !entry || line != entry->editedRecord || under != f->entryObject;
        }
    }
    if (moves && IsObjectMarkedEnterable(target)) {
        left = LeaveEntryObject(c);
        if (left) {
            if (FormObjectOf(target)->type == kSubformObjectType) {
                f->displayChanged = 1;
                Handle record = 0, under = 0;
                const int16_t line = IsSyntheticClick(c->event) ? -1 : HitTestSubformLine(c->event->where, &record, &under, c);
                f->currentSubformArea = target;
                if (line >= 0 && under) {
                    if (SubformEntry* entry = FormSubformEntry(f, FindFormObjectEntryIndex(target, f))) {
                        entry->lineRecord = record;
                        entry->editedRecord = line;
                    }
                    EnterFormObject(c, under);
                } else {
                    f->entryObject = 0;
                }
            } else {
                EnterFormObject(c, target);
            }
        }
    }
    // A press held on an object that can be dragged drags it instead of
    // acting on its text.
    if (left && DragStep(c, target)) return;
    ClickInsideObject(c, target, left);
}

// Step 6: a target that is not entered acts in place.
void ClickInPlace(FormEventContext* c, Handle target) {
    FormState* f = c->form;
    ToolboxEvent* e = c->event;
    const bool synthetic = IsSyntheticClick(e);
    const FormObjectRecord* o = FormObjectOf(target);
    if (o->type == kSubformObjectType && (FormObjectAs<SubformObjectRecord>(target)->option & kAreaSelectsLines) &&
        !synthetic && !f->listForm && !f->queryMode) {
        if (LeaveEntryObjectForClick(c)) ClickSubformLine(c);
        else f->cancelPressed = 0;
        return;
    }
    ActiveObjectRecord* a = ActiveOf(target);
    if (a && !synthetic && IsButtonKind(a->kind) && ObjectStandardAction(target) == kCancelAction) f->cancelPressed = 1;
    if (!LeaveEntryObjectForClick(c)) {
        f->cancelPressed = 0;
        return;
    }
    ClipToFormArea(c);
    SyncFormRecordBuffer(f);
    a = ActiveOf(target);
    if (!a) return;
    bool counts = false;
    const uint8_t kind = a->kind;
    if (synthetic && (kind == kButtonKind || kind == kRadioButtonKind || kind == kCheckBoxKind || kind == kDefaultButtonKind))
        return;
    TbxLockHandle(target);
    switch (kind) {
    case kVariableKind:
        counts = true;
        // The Control key keeps a press from dragging.
        if (!(e->modifiers & kControlKey)) DragStep(c, target);
        break;
    case kButtonKind:
    case kDefaultButtonKind:
        counts = Pressed(ClickButton, target, c);
        if (!counts) {
            f->currentObjectName[0] = 0;
            f->cancelPressed = 0;
        }
        break;
    case kRadioButtonKind:
        counts = Pressed(ClickRadioButton, target, c);
        if (target != f->entryObject && IsObjectMarkedEnterable(target) && !ObjectDisabled(target) &&
            LeaveEntryObject(c))
            EnterFormObject(c, target);
        break;
    case kCheckBoxKind:
        counts = Pressed(ClickCheckBox, target, c);
        break;
    case kPopUpMenuKind:
    case kDropDownListKind:
    case kArrayPopUpKind: {
        bool chosen;
        if (HasOwnPicture(target)) chosen = e->kind == kMouseDown ? TrackListObjectClick(target) : HandleArrayObjectKey(target, e);
        else chosen = TrackPopupMenuObject(target);
        if (chosen) RequestedPageFromObject(target, f);
        counts = chosen;
        break;
    }
    case kScrollableAreaKind:
        counts = true;
        RequestedPageFromObject(target, f);
        break;
    case kInvisibleButtonKind:
        if (!ObjectDisabled(target)) {
            SetVariableToOne(target, f);
            RunButtonAction(target, c);
            counts = true;
        }
        break;
    case kHighlightButtonKind:
        if (!ObjectDisabled(target) && TrackInvertedPress(WindowRectOf(target, f))) {
            SetVariableToOne(target, f);
            RunButtonAction(target, c);
            counts = true;
        }
        break;
    case kValueHighlightButtonKind:
        if (!ObjectDisabled(target) && TrackInvertedPress(WindowRectOf(target, f))) {
            ToggleGroupedButton(target, c);
            counts = true;
        }
        break;
    case kChartAreaKind:
    case kPluginAreaKind:
        PutClickInAreaEvent(e);
        RunThenRedrawForm(target, 1, f);
        counts = true;
        break;
    case kThermometerKind:
    case kRulerKind:
    case kDialKind:
        if (!ObjectDisabled(target)) {
            const Handle filter = a->entryFilter;
            if (!filter || TbxDerefAs<EntryFilterRecord>(filter)->enterable) DragIndicatorValue(target, e->where, c);
        }
        counts = true;
        break;
    case kTabControlKind:
        if (TrackPopupObjectClick(target, e)) RequestedPageFromObject(target, f);
        break;
    case kPicturePopUpKind:
        counts = TrackPictureMenuObject(target, e);
        break;
    case kPushButton3DKind:
    case 19:
    case 20:
        counts = TrackButtonObjectClick(target, false, f, int16_t(e->kind == kMouseDown ? e->modifiers : 0));
        if (counts && kind == kPushButton3DKind) RunButtonAction(target, c);
        break;
    case 22:
        if (ToggleObjectValueOnClick(target, e)) {
            RequestedPageFromObject(target, f);
            counts = true;
        }
        break;
    case kHierarchicalListKind:
        if (e->kind == kMouseDown) ClickInsideObject(c, target, true);
        break;
    case 24:
        counts = !ObjectDisabled(target);
        break;
    case kLookObjectKind:
        if (!ObjectDisabled(target)) {
            TypedValue v{};
            GetObjectVariableValue(target, &v);
            StoreNumber(target, f, UpdateFormScrollBars(target, f, 0), v.type);
        }
        break;
    case kPictureButtonKind:
        if (TrackLookButtonClick(target, e)) {
            RunButtonAction(target, c);
            counts = true;
        }
        break;
    default:
        break;
    }
    TbxUnlockHandle(target);
    if (!synthetic) RunClickMethods(c, counts);
}

} // namespace

void HandleFormClick(FormEventContext* context) {
    FormState* f = context->form;
    ToolboxEvent* e = context->event;
    const bool synthetic = IsSyntheticClick(e);
    NoteFormStep("HandleFormClick", f);
    Handle target;
    if (e->where.h == kSyntheticAreaClick) target = f->currentSubformArea;
    else if (e->where.h == kSyntheticEntryClick) target = f->entryObject;
    else target = synthetic ? 0 : HitTestFormObjects(e->where, context);
    context->hitObject = target;
    f->doubleClick = 0;
    // In a list form the records' lines take the clicks that reach no
    // button or other active object.
    // (the whole window while the list's area is not laid out).
    const bool listLaidOut = f->listArea.bottom > f->listArea.top;
    if (f->listForm && !synthetic && (!target || FormObjectOf(target)->type == kFieldObjectType) &&
        (!listLaidOut || TbxPtInRect(e->where, &f->listArea))) {
        HandleListFormClick(context, e->where);
        return;
    }
    if (target) {
        const FormObjectRecord* o = FormObjectOf(target);
        if (o->type != kSubformObjectType && !synthetic && target == f->lastClickObject &&
            IsWithinDoubleClickTime(e->when, f->lastClickTime))
            f->doubleClick = 1;
        if (o->type == kSubformObjectType && (FormObjectAs<SubformObjectRecord>(target)->option & kAreaOpensOnDoubleClick) &&
            !synthetic && !f->listForm && !f->queryMode) {
            OpenSubformLineOnDoubleClick(context, target);
        } else if (!f->listForm && IsObjectEnterable(context, target)) {
            ClickEnterableTarget(context, target);
        } else {
            ClickInPlace(context, target);
        }
    }
    f = context->form;
    f->lastClickTime = e->when;
    f->lastClickObject = synthetic ? 0 : target;
}
