// Small services on single form objects of a form in use: where an object
// lies (hidden objects parked, list forms shifting header and detail
// objects), invalidating it, the variable it shows and the hierarchical
// list that variable names, and which line of an array list is under a
// point.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cstring>

namespace {

// A parked rectangle's left edge lies beyond this, left of every window.
constexpr int16_t kParkedLimit = -int16_t(kHiddenObjectOffset / 2);
// Room around an object for its focus frame or a default button's ring,
// and below it for a scroll bar.
constexpr int16_t kFrameRoom = 4;
// Also keeps the click area of an array list clear of its scroll bar in ArrayListLineAtPoint.
constexpr int16_t kScrollBarRoom = 16;

// Holds a sum at the limits of a 16-bit coordinate instead of letting it wrap: 40000 becomes
// 32767.
int16_t Saturated(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

bool HasFocusFrame(const FormObjectRecord* r) {
    if (r->type == kFieldObjectType) return reinterpret_cast<const FieldObjectRecord*>(r)->focusFrame != 0;
    if (r->type != kActiveObjectType) return false;
    const auto* a = reinterpret_cast<const ActiveObjectRecord*>(r);
    return a->focusFrame != 0 || a->kind == kDefaultButtonKind;
}

bool HasScrollBar(Handle object) {
    const FormObjectRecord* r = FormObjectOf(object);
    if (r->type == kFieldObjectType) return FormObjectAs<FieldObjectRecord>(object)->scrollBar != 0;
    if (r->type != kActiveObjectType) return false;
    return FormObjectAs<ActiveObjectRecord>(object)->kind == kScrollableAreaKind || IsAreaObject(object);
}

void VariableName(const ActiveObjectRecord* a, uint8_t* name) {
    std::memcpy(name, a->variableName, 32);
    // Caps the length byte so that the prefix and characters always fit the 32-byte buffer.
    name[0] = std::min<uint8_t>(name[0], 31);
}

const ActiveObjectRecord* ActiveOf(Handle object) {
    return object && FormObjectOf(object)->type == kActiveObjectType ? FormObjectAs<ActiveObjectRecord>(object)
                                                                     : nullptr;
}

bool ListDetailRect(Rect* out) {
    RecordListState* list = CurrentRecordListState();
    if (!list) return false;
    *out = list->Band;
    return true;
}

// Equal values: the same type and the same content (texts by their
// characters).
bool SameValue(const TypedValue* a, const TypedValue* b) {
    if (a->type != b->type) return false;
    switch (a->type) {
    // Only the length byte and the characters it counts are compared; bytes left behind the text
    // do not matter.
    case kAlphaValue: return std::memcmp(a->payload, b->payload, a->payload[0] + 1u) == 0;
    case kRealValue:
    case kEightByteValue: return std::memcmp(a->payload, b->payload, 8) == 0;
    case kDateValue: return std::memcmp(a->payload, b->payload, 6) == 0;
    case kBooleanValue: return a->payload[0] == b->payload[0];
    case kIntegerValue: return std::memcmp(a->payload, b->payload, 2) == 0;
    case kLongValue:
    case kTimeValue: return std::memcmp(a->payload, b->payload, 4) == 0;
    case kStringValue:
        return std::memcmp(a->payload, b->payload, 2) == 0 &&
               std::memcmp(a->payload + kValueStringText, b->payload + kValueStringText,
                           a->payload[kValueStringText] + 1u) == 0;
    case kTextValue: {
        // The members are copied out one by one because the text handle sits at payload offset 2,
        // where a direct 32-bit read would be misaligned.
        TextValue x, y;
        std::memcpy(&x.length, a->payload, 2);
        std::memcpy(&x.text, a->payload + 2, 4);
        std::memcpy(&y.length, b->payload, 2);
        std::memcpy(&y.text, b->payload + 2, 4);
        return !TextValuesDiffer(&x, &y);
    }
    // Any other type, arrays among them, counts as different, so StoreObjectVariableValue stores
    // it each time.
    default: return false;
    }
}

// Whether the two values share their handles (a value stored back).
bool SameHandles(const TypedValue* a, const TypedValue* b) {
    return a->type == b->type && std::memcmp(a->payload, b->payload, 12) == 0;
}

} // namespace

void GetObjectDisplayBounds(const FormObjectVisitor& visitor, Rect* out) { *out = FormObjectOf(visitor.object)->rect; }

// A hidden object's rectangle is shifted left by kHiddenObjectOffset, unless it already lies
// beyond the parked limit. Bounds read from a parked object can therefore be written back without
// being shifted twice.
void SetObjectDisplayBounds(const FormObjectVisitor& visitor, const Rect* rect) {
    FormObjectRecord* r = FormObjectOf(visitor.object);
    Rect stored = *rect;
    if (r->hidden && stored.left > kParkedLimit) {
        stored.left = Saturated(int32_t(stored.left) - kHiddenObjectOffset);
        stored.right = Saturated(int32_t(stored.right) - kHiddenObjectOffset);
    }
    r->rect = stored;
}

// Compares the stored rectangle, before any scrolling. An object starting exactly on the header
// marker is in neither the header nor the detail, as both tests are strict there.
bool IsObjectInListHeader(const FormObjectVisitor& visitor, bool vertical) {
    const FormState* form = visitor.form;
    if (!form) return false;
    const Rect& r = FormObjectOf(visitor.object)->rect;
    return (vertical ? r.top : r.left) < form->listHeaderMarker;
}

bool IsObjectInListDetail(const FormObjectVisitor& visitor, bool vertical, bool includeFooter) {
    const FormState* form = visitor.form;
    if (!form) return false;
    const Rect& r = FormObjectOf(visitor.object)->rect;
    const int16_t start = vertical ? r.top : r.left;
    if (start <= form->listHeaderMarker) return false;
    // Including the footer simply drops the lower limit, so everything past the header marker
    // counts.
    return includeFooter || start <= form->listDetailMarker;
}

// Turns form coordinates into window coordinates. In a list form the header follows the horizontal
// scroll, detail objects move to the current line's band, and other objects stay put; in any other
// form both scroll offsets are subtracted. Without a form the stored rectangle is the result.
void GetObjectWindowBounds(const FormObjectVisitor& visitor, Rect* out) {
    GetObjectDisplayBounds(visitor, out);
    const FormState* form = visitor.form;
    if (!form) return;
    if (form->listForm) {
        Rect line;
        if (IsObjectInListHeader(visitor, true)) {
            TbxOffsetRect(out, int16_t(-form->listHorizontalScroll), 0);
        } else if (IsObjectInListDetail(visitor, true, false) && ListDetailRect(&line)) {
            // The header marker is mapped onto the top of the band: with the marker at 40 and the
            // band at 100, an object with top 45 lands at 105.
            TbxOffsetRect(out, 0, Saturated(int32_t(line.top) - form->listHeaderMarker));
        }
        return;
    }
    TbxOffsetRect(out, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
}

void GetObjectInvalidationBounds(const FormObjectVisitor& visitor, Rect* out) {
    const FormState* form = visitor.form;
    // An object in a list's detail invalidates the whole band of its line. Without a current list
    // the rectangle is worked out as for other objects.
    if (form && form->listForm && IsObjectInListDetail(visitor, true, false) && ListDetailRect(out)) return;
    GetObjectWindowBounds(visitor, out);
    // The negative inset widens the rectangle. An object with both a frame and a scroll bar
    // reaches 4 + 16 = 20 further down.
    if (HasFocusFrame(FormObjectOf(visitor.object))) TbxInsetRect(out, -kFrameRoom, -kFrameRoom);
    if (HasScrollBar(visitor.object)) out->bottom = Saturated(int32_t(out->bottom) + kScrollBarRoom);
}

void InvalidateFormObject(const FormObjectVisitor& visitor) {
    if (!visitor.form || !visitor.form->window) return;
    Rect area;
    GetObjectInvalidationBounds(visitor, &area);
    InvalidateWindowRect(visitor.form->window, &area);
}

// --- The variable of an active object ---

void GetObjectVariableValue(Handle object, TypedValue* value) {
    // Set before anything can fail, so callers recognise an object without a variable by the
    // undefined type.
    value->type = kUndefinedValue;
    const ActiveObjectRecord* a = ActiveOf(object);
    if (!a) return;
    uint8_t name[32];
    VariableName(a, name);
    if (a->interprocess) FetchInterprocessVariable(name, value);
    else FetchVariable(name, value);
}

void SetObjectVariableValue(Handle object, const TypedValue* value) {
    const ActiveObjectRecord* a = ActiveOf(object);
    if (!a) return;
    // The variable's old value goes: the store takes the new one's handles.
    TypedValue old{};
    GetObjectVariableValue(object, &old);
    // A value fetched from the variable and stored back carries the same handles; disposing the
    // old one would then free what is about to be stored.
    if (old.type != kUndefinedValue && !SameHandles(&old, value)) DisposeValue(&old);
    uint8_t name[32];
    VariableName(a, name);
    if (a->interprocess) StoreInterprocessVariable(name, value);
    else StoreVariable(name, value);
}

// Takes over the value of an active object either way: equal content is disposed and gives false,
// a changed one passes to the variable and gives true. The value must therefore not share handles
// with the variable. For any other object it is left with the caller.
bool StoreObjectVariableValue(const FormObjectVisitor& visitor, TypedValue* value) {
    if (!ActiveOf(visitor.object)) return false;
    TypedValue current{};
    GetObjectVariableValue(visitor.object, &current);
    if (current.type != kUndefinedValue && SameValue(&current, value)) {
        DisposeValue(value);
        return false;
    }
    SetObjectVariableValue(visitor.object, value);
    return true;
}

void StoreHierListRef(const FormObjectVisitor& visitor, HierList* list) {
    TypedValue value{};
    value.type = kLongValue;
    const int32_t ref = HierListRef(list);
    std::memcpy(value.payload, &ref, 4);
    StoreObjectVariableValue(visitor, &value);
}

// Follows the chain from variable to number to list and attaches the list to the object. Null
// means the variable is undefined, its number names no list, or attaching failed.
HierList* SyncObjectVariable(Handle object) {
    if (!ActiveOf(object)) return nullptr;
    TypedValue value{};
    GetObjectVariableValue(object, &value);
    if (value.type == kUndefinedValue) return nullptr;
    HierList* list = HierListFromRef(interp::ValueToLong(&value));
    if (!list) return nullptr;
    return AttachHierListToObject(list, uint32_t(object)) ? list : nullptr;
}

// --- Lines ---

int16_t TextLineCount(const uint8_t* text, int32_t length, const Rect* rect, int16_t font, int16_t size,
                      int16_t style) {
    // A temporary edit record does the wrapping at the rectangle's width, and its line count is
    // the answer; 0 also stands for a record that could not be created.
    TEHandle te = TbxTENew(rect, rect);
    if (!te) return 0;
    TERec* r = TbxDerefAs<TERec>(te);
    // The font settings must be in place before the text, because setting the text computes the
    // line breaks from them.
    r->txFont = font;
    r->txSize = size;
    r->txFace = style;
    TbxTESetText(text, std::clamp<int32_t>(length, 0, kTEMaxLength), te);
    // The handle is dereferenced afresh, as setting the text may have moved the record and left r
    // stale.
    const int16_t lines = TbxDerefAs<TERec>(te)->nLines;
    TbxTEDispose(te);
    return lines;
}

// Gives the line's number from 1 and its rectangle. A point on no line gives -1 with the rectangle
// of the empty room below the last line; the earlier -1 exits leave the rectangle unset.
int16_t ArrayListLineAtPoint(Handle object, FormState* form, Point point, Rect* rect) {
    const ActiveObjectRecord* a = ActiveOf(object);
    if (!a || IsAreaObject(object)) return -1;
    Rect bounds;
    GetObjectWindowBounds(FormObjectVisitor{object, form}, &bounds);
    int32_t lineHeight = 0, firstVisible = 0, count = 0;
    if (a->kind == kScrollableAreaKind) {
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        if (form && form->window) TbxSetPort(form->window);
        FontInfo info{};
        // Without any port the font cannot be measured; the zeroed info then makes a line height
        // of 0, which ends in -1 below.
        if (saved || (form && form->window)) {
            TbxTextFont(a->font);
            TbxTextSize(a->size);
            TbxTextFace(a->face);
            TbxGetFontInfo(&info);
        }
        if (saved) TbxSetPort(saved);
        lineHeight = info.ascent + info.descent + info.leading;
        firstVisible = a->state;
        TypedValue value{};
        GetObjectVariableValue(object, &value);
        count = IsArrayType(value.type) ? ArraySize(&value) : 0;
    } else if (a->kind == kHierarchicalListKind) {
        HierList* list = SyncObjectVariable(object);
        if (!list) return -1;
        lineHeight = list->lineHeight;
        firstVisible = list->topLineOffset;
        count = list->lineCount;
    } else {
        return -1;
    }
    // Also protects the division that follows from a zero height.
    if (lineHeight <= 0) return -1;
    const int32_t line = (point.v - bounds.top) / lineHeight + firstVisible + 1;
    const int16_t left = int16_t(bounds.left + 1), right = Saturated(int32_t(bounds.right) - kScrollBarRoom);
    if (line > count || line < 1) {
        // With 5 lines in that example the room starts at 50 + 2 * 16 = 82. The max below covers a
        // list scrolled past its end, where the result would lie above the object.
        const int32_t below = bounds.top + (count - firstVisible) * lineHeight;
        *rect = Rect{Saturated(std::max<int32_t>(below, bounds.top)), left, bounds.bottom, right};
        return -1;
    }
    const int32_t top = bounds.top + (line - firstVisible - 1) * lineHeight;
    *rect = Rect{Saturated(top + 1), left, Saturated(top + lineHeight - 1), right};
    return int16_t(line);
}
