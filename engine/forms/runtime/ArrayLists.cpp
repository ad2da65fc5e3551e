// Array lists of a form in use (active objects of kind 6 showing an array
// variable a line per element) drawn and scrolled, linked lists sharing
// their first visible line; and the small services on single objects that
// the event and click code uses: what an event describes of an object, the
// value an object shows, the click handed to an object's framework view, and
// the active objects of a band made ready before it is shown.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "framework/views/Pane.h"
#include "framework/views/controls/EventRecord.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A scroll bar takes this much of an array list's right side.
constexpr int16_t kListScrollBarWidth = 16;

ActiveObjectRecord* ArrayListOf(Handle object) {
    if (!object || FormObjectOf(object)->type != kActiveObjectType) return nullptr;
    auto* a = FormObjectAs<ActiveObjectRecord>(object);
    return a->kind == kScrollableAreaKind ? a : nullptr;
}

// longs[0] keeps the scroll bar's control handle as a plain number; 0 means the list has none.
Handle ListScrollBar(const ActiveObjectRecord* a) { return Handle(uint32_t(a->longs[0])); }

// The elements of the array a list shows (0 for any other value) and its
// current element.
int32_t ListElements(Handle object, TypedValue* value, int32_t* current) {
    uint8_t disabled = 0, modified = 0;
    *value = TypedValue{};
    FetchObjectVariableValue(object, value, &disabled, &modified, false);
    *current = 0;
    if (!IsArrayType(value->type)) return 0;
    int16_t element = 0;
    // For an array, the current element's number sits at byte 8 of the value's payload.
    std::memcpy(&element, value->payload + 8, 2);
    *current = element;
    return ArraySize(value);
}

// Counts whole lines, so an area 100 high with 12-high lines gives 8, but never less than 1. The
// division is sound because ArrayListLineHeight doesn't return 0.
int32_t VisibleLines(const ActiveObjectRecord* a) {
    const int16_t height = ArrayListLineHeight(a);
    return std::max<int32_t>((a->header.rect.bottom - a->header.rect.top) / height, 1);
}

// The first line that shows the element: kept when the element already
// shows, else the fewest lines moved.
int32_t FirstLineShowing(int32_t first, int32_t element, int32_t count, int32_t visible) {
    // first counts from 0 and elements from 1, so the lines show elements first + 1 to first +
    // visible. With 20 elements and 8 visible lines first is at most 12; element 15 moves it from
    // 0 to 7 (elements 8 to 15), and element 3 moves it from 7 to 2 (elements 3 to 10). Element 0
    // asks for no move beyond these limits.
    first = std::min<int32_t>(first, std::max<int32_t>(count - visible, 0));
    if (element > 0 && element - 1 < first) first = element - 1;
    if (element > 0 && element > first + visible) first = element - visible;
    return std::max<int32_t>(first, 0);
}

// Every list of the chain the object belongs to: the chain's head is the
// list marked first that reaches the object through the links (the object
// alone when none does).
std::vector<Handle> LinkedLists(Handle object, Handle pageObjects) {
    std::vector<Handle> chain;
    for (Handle o = pageObjects; o && chain.empty(); o = FormObjectOf(o)->next) {
        const ActiveObjectRecord* a = ArrayListOf(o);
        // Only a marked head starts a walk; one begun in the middle of a chain would miss the
        // lists before it.
        if (!a || !a->groupHead) continue;
        std::vector<Handle> candidate;
        // The walk takes at most 64 lists and stops at a repeat, so links that loop back still
        // end.
        for (Handle l = o; l && ArrayListOf(l) && candidate.size() < 64; l = ArrayListOf(l)->groupLink) {
            if (std::find(candidate.begin(), candidate.end(), l) != candidate.end()) break;
            candidate.push_back(l);
        }
        if (std::find(candidate.begin(), candidate.end(), object) != candidate.end()) chain = candidate;
    }
    if (chain.empty()) chain.push_back(object);
    return chain;
}

// The position comes from state, so callers store the new first line there before calling.
void SetListScrollBar(ActiveObjectRecord* a, int32_t count, int32_t visible) {
    Handle bar = ListScrollBar(a);
    if (!bar || !TbxIsControl(bar)) return;
    // The maximum is the highest first line: 20 elements with 8 visible give 12, and a list that
    // fits gives 0. It goes in before the value because a control holds its value within its
    // range.
    TbxSetControlMaximum(bar, int16_t(std::clamp<int32_t>(count - visible, 0, INT16_MAX)));
    TbxSetControlValue(bar, a->state);
}

bool IsNumberArray(uint8_t type) {
    return type == kRealArrayType || type == kIntegerArrayType || type == kLongArrayType ||
           type == kEightByteArrayType;
}

} // namespace

// A row height set on the object wins. Otherwise the object's font is set in the current port,
// where it stays, and measured; with a null object the port's present font is measured. The result
// is at least 1, so callers may divide by it.
int16_t ArrayListLineHeight(const ActiveObjectRecord* a) {
    if (a && a->rowHeight > 0) return a->rowHeight;
    if (a) {
        TbxTextFont(a->font);
        TbxTextSize(a->size);
        TbxTextFace(a->face);
    }
    FontInfo info{};
    TbxGetFontInfo(&info);
    return int16_t(std::max(info.ascent + info.descent + info.leading, 1));
}

// Drawing is confined to the overlap of the line and the caller's clip, so long text or a picture
// can't spill into neighbouring lines; the caller's clip is put back at the end. An element
// outside the array draws no content, but the highlight still applies.
void DrawArrayListLine(Handle object, const TypedValue* array, int32_t element, const Rect* line, bool highlighted) {
    const ActiveObjectRecord* a = ArrayListOf(object);
    if (!a) return;
    Handle clip = TbxNewRgn();
    TbxGetClip(clip);
    Handle lineClip = TbxNewRgn();
    TbxRectRgn(lineClip, line);
    TbxSectRgn(lineClip, clip, lineClip);
    TbxSetClip(lineClip);
    TbxDisposeRgn(lineClip);
    if (element >= 1 && element <= ArraySize(array)) {
        uint8_t text[256] = {0};
        TypedValue item{};
        // Types with a case of their own are converted here, the others by
        // GetArrayElementDisplayText. A picture is drawn at once and leaves text empty, so the
        // text step below passes it by.
        switch (array->type) {
        case kBooleanArrayType:
            GetArrayElement(array, element, 0, false, &item);
            BooleanToText(item.payload[0] ? 1 : 0, text);
            break;
        case kTimeArrayType: {
            GetArrayElement(array, element, 0, false, &item);
            int32_t seconds = 0;
            std::memcpy(&seconds, item.payload, 4);
            SecondsToTimeText(seconds, text, 1);
            break;
        }
        case kEightByteArrayType:
            GetArrayElement(array, element, 0, false, &item);
            Int64ToText(GetEightByteValue(&item), text);
            break;
        case kPictureArrayType: {
            GetArrayElement(array, element, 0, false, &item);
            Handle picture = 0;
            std::memcpy(&picture, item.payload, sizeof(uint32_t));
            if (picture) DrawPictureValue(picture, line, PictureDisplayMode(a->title));
            break;
        }
        default:
            GetArrayElementDisplayText(object, element, array, text);
            break;
        }
        if (text[0]) {
            // Number arrays pass -1, TextEdit's code for right alignment, whatever the object's
            // setting. Otherwise the stored setting is offset by 10, with 0 for unset: 11 passes 1
            // and 9 passes -1.
            const int16_t justification = IsNumberArray(array->type) ? int16_t(-1)
                                          : a->justification         ? int16_t(a->justification - 10)
                                                                     : int16_t(0);
            DrawTextInBox(text + 1, text[0], line, justification);
        }
    }
    if (highlighted) HighlightRect(line, true, false);
    TbxSetClip(clip);
    TbxDisposeRgn(clip);
}

// Redraws the whole chain the object belongs to, since linked lists share their first line. Each
// list still uses its own colours, line height, array and current element, and a hidden one is
// passed over.
void DrawArrayListObject(Handle object, FormState* form) {
    if (!ArrayListOf(object)) return;
    const std::vector<Handle> chain = LinkedLists(object, form ? form->pageObjects : 0);
    for (Handle list : chain) {
        const ActiveObjectRecord* a = ArrayListOf(list);
        if (a->header.hidden) continue;
        Rect area;
        GetObjectWindowBounds(FormObjectVisitor{list, form}, &area);
        // Keeps both the erasing and the lines off the scroll bar.
        if (ListScrollBar(a)) area.right = int16_t(area.right - kListScrollBarWidth);
        SetObjectColors(a->foreColor, a->backColor, list, 0);
        if (!a->transparent) TbxEraseRect(&area);
        const int16_t height = ArrayListLineHeight(a);
        TypedValue array{};
        int32_t current = 0;
        const int32_t count = ListElements(list, &array, &current);
        // Runs while a line's top is inside the area, so a partly visible last line is drawn too:
        // 100 high with 12-high lines gives 9 lines, the ninth cut to 4.
        for (int32_t i = 0; area.top + i * height < area.bottom; ++i) {
            // state counts from 0: with state 7 the top line shows element 8.
            const int32_t element = a->state + 1 + i;
            if (element > count) break;
            const Rect line{int16_t(area.top + i * height), area.left,
                            int16_t(std::min<int32_t>(area.top + (i + 1) * height, area.bottom)), area.right};
            DrawArrayListLine(list, &array, element, &line, element == current);
        }
    }
}

// Finds the list that owns the control, works out its new first line, gives that to every linked
// list and redraws the chain once. The element count and visible lines of the owning list set the
// scroll range for all of them. A control that no list owns changes nothing.
void ScrollArrayListsByControl(FormState* form, Handle control, int16_t part) {
    if (!form || !control) return;
    for (Handle o = form->pageObjects; o; o = FormObjectOf(o)->next) {
        ActiveObjectRecord* a = ArrayListOf(o);
        if (!a || ListScrollBar(a) != control) continue;
        TypedValue array{};
        int32_t current = 0;
        const int32_t count = ListElements(o, &array, &current);
        const int32_t visible = VisibleLines(a);
        int32_t first = a->state;
        // In the toolbox's part codes the down button and page down come directly after their up
        // counterparts. Any other part, such as the thumb, takes the position the control already
        // holds.
        switch (part) {
        case kInUpButton: first -= 1; break;
        case kInUpButton + 1: first += 1; break;
        case kInPageUp: first -= visible; break;
        case kInPageUp + 1: first += visible; break;
        default: first = TbxGetControlValue(control); break;
        }
        // With 20 elements and 8 visible lines, a page down from 10 asks for 18 and gets 12.
        first = std::clamp<int32_t>(first, 0, std::max<int32_t>(count - visible, 0));
        for (Handle list : LinkedLists(o, form->pageObjects)) {
            ActiveObjectRecord* l = ArrayListOf(list);
            l->state = int16_t(first);
            SetListScrollBar(l, count, visible);
        }
        DrawArrayListObject(o, form);
        return;
    }
}

// Changes this list's first line and scroll bar without drawing; linked lists are left to the
// caller.
void ScrollArrayListToValue(Handle object, const TypedValue* value) {
    ActiveObjectRecord* a = ArrayListOf(object);
    if (!a) return;
    TypedValue array{};
    int32_t current = 0;
    const int32_t count = ListElements(object, &array, &current);
    // A number names the element to show; an array its current element.
    int32_t element = current;
    // A number past the end means the last element, so 50 in a list of 20 aims at 20; a negative
    // one becomes 0, which names no element. A null or undefined value leaves the current element
    // as the target.
    if (value && !IsArrayType(value->type) && value->type != kUndefinedValue)
        element = std::clamp<int32_t>(interp::ValueToLong(value), 0, count);
    const int32_t visible = VisibleLines(a);
    a->state = int16_t(FirstLineShowing(a->state, element, count, visible));
    SetListScrollBar(a, count, visible);
}

void ScrollArrayListToElement(Handle object) {
    if (!ArrayListOf(object)) return;
    // With no value given, the target is the array's current element.
    ScrollArrayListToValue(object, nullptr);
    // The lists linked to it take the same first line.
    FormState* form = static_cast<FormState*>(CurrentFormContext);
    const int16_t first = ArrayListOf(object)->state;
    for (Handle list : LinkedLists(object, form ? form->pageObjects : 0)) {
        ArrayListOf(list)->state = first;
        RedrawFormObject(list, 0);
    }
}

// --- Single objects ---

void DescribeObjectForEvent(ObjectEventDescription* description, const FormObjectVisitor& visitor) {
    *description = ObjectEventDescription{};
    if (!visitor.object) return;
    const FormObjectRecord* r = FormObjectOf(visitor.object);
    if (r->type == kActiveObjectType) {
        const auto* a = FormObjectAs<ActiveObjectRecord>(visitor.object);
        std::memcpy(description->name, a->variableName, sizeof description->name);
        // A longer stored length is cut, so the name is read as at most 31 characters.
        description->name[0] = std::min<uint8_t>(description->name[0], 31);
        description->reference = a->interprocess;
    } else if (r->type == kFieldObjectType) {
        const auto* f = FormObjectAs<FieldObjectRecord>(visitor.object);
        description->field = f->field;
        // Table 0 on the object stands for the form's own table; without a form it stays 0.
        description->table = f->table ? int16_t(f->table) : visitor.form ? int16_t(visitor.form->tableNumber) : 0;
    }
}

// A variable object's result is that of its fetch. A field gives false, with the value left reset,
// when its table has no definition, no record is at hand or its number is outside 1 to the table's
// field count. Other object types give false as well.
bool FetchObjectValue(const FormObjectVisitor& visitor, TypedValue* value) {
    *value = TypedValue{};
    if (!visitor.object) return false;
    const FormObjectRecord* r = FormObjectOf(visitor.object);
    if (r->type == kActiveObjectType) {
        uint8_t disabled = 0, modified = 0;
        return FetchObjectVariableValue(visitor.object, value, &disabled, &modified, false);
    }
    if (r->type != kFieldObjectType) return false;
    const auto* f = FormObjectAs<FieldObjectRecord>(visitor.object);
    const FormState* form = visitor.form;
    // A field of the form's table reads the form's record, another table's
    // its current record.
    const int16_t table = f->table ? int16_t(f->table) : form ? int16_t(form->tableNumber) : 0;
    Handle definition = GetTableDefinition(table);
    Handle record = 0;
    // When the form holds no record, even its own table falls back to the current record, and only
    // a loaded one counts.
    if (form && table == form->tableNumber && form->record) record = form->record;
    else if (const TableContext* t = GetTableContext(table)) record = t->loaded ? t->recordBuffer : 0;
    if (!definition || !record || f->field < 1 || f->field > FieldCountOf(definition)) return false;
    GetFieldValue(definition, record, f->field, value);
    return true;
}

// Without a current form the field is compared with 0, so every nonzero field counts as other.
bool IsFieldOtherThanDesignated(int16_t field) {
    const auto* form = static_cast<const FormState*>(CurrentFormContext);
    return field != (form ? form->gotoField : 0);
}

// Prepares the active objects that touch the band: numeric kinds get a number to show, drop-down
// lists are synchronised and laid out afresh, and array lists get their scroll range. Returns true
// when none of the button kinds tested below is in the band. Scroll bars are added from
// controlCount on, which the caller must initialise, and only up to capacity.
bool PrepareActiveObjectsOfBand(Handle objects, Handle* controls, int16_t capacity, int16_t* controlCount,
                                int16_t bandTop, int16_t bandBottom, bool reset) {
    bool allPassive = true;
    for (Handle o = objects; o; o = FormObjectOf(o)->next) {
        if (FormObjectOf(o)->type != kActiveObjectType) continue;
        auto* a = FormObjectAs<ActiveObjectRecord>(o);
        // Touching edges count: an object whose bottom equals bandTop is still prepared.
        if (a->header.rect.bottom < bandTop || a->header.rect.top > bandBottom) continue;
        const uint8_t kind = a->kind;
        const bool active = kind == kButtonKind || kind == kDefaultButtonKind || kind == kInvisibleButtonKind ||
                            kind == kHighlightButtonKind || kind == kPushButton3DKind || kind == kPictureButtonKind;
        if (active) allPassive = false;
        const bool numeric = active || kind == kCheckBoxKind || kind == kRadioButtonKind ||
                             kind == kThermometerKind || kind == kRulerKind || kind == kDialKind ||
                             kind == kValueHighlightButtonKind || kind == 22 || kind == kLookObjectKind;
        if (numeric) {
            TypedValue value{};
            uint8_t disabled = 0, modified = 0;
            FetchObjectVariableValue(o, &value, &disabled, &modified, false);
            const bool isNumber = value.type == kRealValue || value.type == kLongValue ||
                                  value.type == kEightByteValue;
            // Without reset an existing number is kept; a value of another type is replaced by a
            // real 0.
            if (reset || !isNumber) {
                TypedValue zero{};
                // Long integers and eight-byte values keep their type.
                zero.type = value.type == kLongValue || value.type == kEightByteValue ? value.type : uint8_t(kRealValue);
                SetObjectVariableValue(o, &zero);
            }
        } else if (kind == kDropDownListKind || kind == 22) {
            if (HierList* list = SyncObjectVariable(o)) {
                list->objectRect = a->header.rect;
                ResetHierListLayout(list);
            }
        } else if (kind == kScrollableAreaKind) {
            Handle bar = ListScrollBar(a);
            if (bar && TbxIsControl(bar)) {
                TypedValue array{};
                int32_t current = 0;
                const int32_t count = ListElements(o, &array, &current);
                SetListScrollBar(a, count, VisibleLines(a));
                if (controls && controlCount && *controlCount < capacity) controls[(*controlCount)++] = bar;
            }
        }
    }
    return allPassive;
}

// False means the click wasn't handed on, because the object isn't active or has no view, or that
// the view itself answered false.
bool ForwardClickToObjectView(const FormObjectVisitor& visitor, const ToolboxEvent* event, Point point) {
    if (!visitor.object || !event || FormObjectOf(visitor.object)->type != kActiveObjectType) return false;
    auto* view = static_cast<Pane*>(FormObjectAs<ActiveObjectRecord>(visitor.object)->areaHost);
    if (!view) return false;
    // The view sees the point from the object's top-left corner.
    const Rect& at = FormObjectOf(visitor.object)->rect;
    const uint16_t m = event->modifiers;
    // With the object at left 40 and top 100, a click at h 55, v 130 reaches the view as 15, 30;
    // the point must therefore be in the same coordinates as the object's rectangle.
    EventRecord click(point.h - at.left, point.v - at.top, event->when, false, false, (m & 0x0100) != 0,
                      (m & 0x0800) != 0, (m & 0x0200) != 0, 1, 0);
    return view->HandleMouseDown(&click);
}
