// Form objects bound to array variables: pop-up menus, drop-down lists and
// combo boxes. The variable is the whole state: each operation reads it
// afresh, and a choice changes only the array's current element (and
// element 0 of a combo box), stored back into the variable.
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormDrawing.h"

#include "engine/forms/model/ArrayObjectParts.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/Drawing.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

// There is one type-ahead text and one key time for all array objects, so letters typed in one
// object still count in the next until the pause runs out.
ArrayObjectState gArrayObjects;

namespace {

// The length byte is capped at 31, so the name and its length byte fit the callers' 32-byte
// buffers whatever the record holds.
void VariableName(const ActiveObjectRecord* active, uint8_t* name) {
    std::memcpy(name, active->variableName, 32);
    name[0] = std::min<uint8_t>(name[0], 31);
}

Handle ElementStorage(const TypedValue* array) {
    Handle storage;
    std::memcpy(&storage, array->payload + 4, 4);
    return storage;
}

constexpr int16_t kPopUpMenuId = 990;
constexpr int32_t kMaxPopUpItems = 255;
// The event-mask bit that makes the up and down arrows step like left and
// right instead of opening the list.
constexpr int32_t kArrowsStepMask = 0x20000;

// The date or time form an object's display format names: the code of its
// first character when that is 31 or less, else the format's length.
int16_t FormatCode(const uint8_t* format) {
    // An empty format gives 0. A one-character format with code 4 gives 4, while three printable
    // characters give their length, 3.
    if (format[0] == 0) return 0;
    return format[1] <= 31 ? format[1] : format[0];
}

void ApplyNumberFormat(NumberText* number, const uint8_t* format, uint8_t* out) {
    if (format[0]) FormatNumber(number, format);
    std::memcpy(out, number->text, number->text[0] + 1u);
}

void ApplyTextFormat(uint8_t* text, const uint8_t* format) {
    if (!format[0]) return;
    text[0] = std::min<uint8_t>(text[0], 80);
    FormatTextWithMask(text, format);
}

// By the engine's collating order, with its wildcard in the second text.
bool SortsBefore(const uint8_t* a, const uint8_t* b) {
    return (CompareText(a + 1, b + 1, a[0], b[0], 1) & 0xFF) == 2;
}

// The whole text must be one hyphen; "--" or "-x" is an ordinary element.
bool IsSeparator(const uint8_t* text) { return text[0] == 1 && text[1] == '-'; }

void InvalidateObject(const ActiveObjectRecord* active) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port) return;
    Rect r = ScrolledObjectRect(active);
    TbxInvalRect(&r);
}

bool IsComboBox(const ActiveObjectRecord* active) { return active->kind == kComboBoxKind; }

} // namespace

ActiveObjectRecord* ArrayObjectRecord(Handle object) {
    const FormObjectRecord* r = object ? FormObjectOf(object) : nullptr;
    return r && r->type == kActiveObjectType ? FormObjectAs<ActiveObjectRecord>(object) : nullptr;
}

int16_t ArrayCurrentElement(const TypedValue* array) {
    int16_t current;
    std::memcpy(&current, array->payload + 8, 2);
    return current;
}

void SetArrayCurrentElement(TypedValue* array, int16_t element) { std::memcpy(array->payload + 8, &element, 2); }

void StoreArrayObjectVariable(const ActiveObjectRecord* active, const TypedValue* array) {
    uint8_t name[32];
    VariableName(active, name);
    if (active->interprocess) StoreInterprocessVariable(name, array);
    else StoreVariable(name, array);
}

int16_t ArrayObjectLook(const ActiveObjectRecord* active) { return GetLookIndex(active->lookProc); }

// The scroll pair holds the vertical offset first, while the offset call takes the horizontal one
// first. With scroll {30, 10}, a rectangle at top 100, left 50 comes out at top 70, left 40.
Rect ScrolledObjectRect(const ActiveObjectRecord* active) {
    Rect r = active->header.rect;
    TbxOffsetRect(&r, int16_t(-FormScroll[1]), int16_t(-FormScroll[0]));
    return r;
}

// --- Values and their texts ---

bool FetchArrayObjectValue(Handle object, TypedValue* value, uint8_t* disabled) {
    if (disabled) *disabled = 1;
    value->type = kUndefinedValue;
    const ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active) return false;
    uint8_t name[32];
    VariableName(active, name);
    if (active->interprocess) FetchInterprocessVariable(name, value);
    else FetchVariable(name, value);
    // The call gets no name, only the interprocess flag, so it has to follow the fetch directly.
    if (disabled) *disabled = IsCurrentVariableDisabled(active->interprocess != 0);
    switch (value->type) {
    case kRealArrayType:
    case kIntegerArrayType:
    case kLongArrayType:
    case kDateArrayType:
    case kTextArrayType:
    case kStringArrayType:
        return true;
    default:
        return false;
    }
}

bool GetArrayElementDisplayText(Handle object, int32_t element, const TypedValue* array, uint8_t* text) {
    text[0] = 0;
    const ActiveObjectRecord* active = ArrayObjectRecord(object);
    // Element 0 is let through because a combo box keeps its own text there; code that chooses
    // elements must rule it out itself, as IsSelectableElement does.
    if (!active || element < 0 || element > ArraySize(array)) return false;
    const uint8_t* format = active->title;
    switch (array->type) {
    case kRealArrayType:
    case kIntegerArrayType: {
        NumberText number{};
        const double real = GetNumberElementAsReal(array, element);
        RealToText(&real, &number);
        ApplyNumberFormat(&number, format, text);
        break;
    }
    case kLongArrayType: {
        NumberText number{};
        LongToNumberText(GetNumberElementAsLong(array, element), &number);
        ApplyNumberFormat(&number, format, text);
        break;
    }
    case kDateArrayType: {
        int16_t parts[3] = {0, 0, 0};
        GetDateElement(array, element, parts);
        const DateRecord date{parts[0], parts[1], parts[2], 0};
        DateToText(&date, text, FormatCode(format));
        break;
    }
    case kTextArrayType:
        GetTextElementAsPString(array, element, text, 255);
        ApplyTextFormat(text, format);
        break;
    case kStringArrayType:
        GetStringElement(array, element, text, 255);
        ApplyTextFormat(text, format);
        break;
    default:
        break;
    }
    return true;
}

// --- Choosing by keys ---

bool IsSelectableElement(Handle object, const TypedValue* array, int32_t element) {
    // The separator test runs on the displayed text, after the format has been applied, and
    // element 0 is refused although it can be displayed.
    uint8_t text[256];
    if (element < 1 || element > ArraySize(array)) return false;
    GetArrayElementDisplayText(object, element, array, text);
    return !IsSeparator(text);
}

// Returns the first selectable element in the direction of step, else the last one it passed, else
// the start. From 1 in "A", "-", "B" with step 1 it skips 2 and returns 3; in "A", "-" it returns
// the separator 2, so callers must test the result. Step must not be 0, or the walk could stay on
// one separator for good.
int32_t FindNextSelectableElement(Handle object, const TypedValue* array, int32_t element, int32_t step) {
    const int32_t count = ArraySize(array);
    int32_t stood = element;
    for (int32_t e = element + step; e >= 1 && e <= count; e += step) {
        stood = e;
        if (IsSelectableElement(object, array, e)) return e;
    }
    return stood;
}

int32_t FindElementByTypeAhead(Handle object, const TypedValue* array, uint8_t character, uint32_t when) {
    ArrayObjectState& s = gArrayObjects;
    // Widened to 64 bits so that an event older than the last key gives a negative pause instead
    // of a huge unsigned one; a long gap in either direction starts a new word.
    const int64_t pause = int64_t(when) - int64_t(s.lastKeyTick);
    if (pause > kTypeAheadPause || pause < -kTypeAheadPause) s.typeAhead[0] = 0;
    s.lastKeyTick = when;
    if (s.typeAhead[0] < kTypeAheadLength) s.typeAhead[++s.typeAhead[0]] = character;
    const int32_t count = ArraySize(array);
    int32_t best = 0;
    uint8_t bestText[256] = {0};
    uint8_t text[256];
    // The array need not be sorted: the scan keeps the smallest element that does not sort before
    // the typed text, and the first among equals. With "Pear", "Apple", "Plum", typing "Pl" gives
    // 3 and typing "B" gives 1. The result is 0 when every element sorts before the typed text.
    for (int32_t e = 1; e <= count; ++e) {
        GetArrayElementDisplayText(object, e, array, text);
        if (SortsBefore(text, s.typeAhead)) continue;
        if (best && !SortsBefore(text, bestText)) continue;
        best = e;
        std::memcpy(bestText, text, text[0] + 1u);
    }
    return best;
}

bool HandleArrayObjectKey(Handle object, const ToolboxEvent* event) {
    if (!event || (event->kind != kKeyDown && event->kind != kAutoKey)) return false;
    ActiveObjectRecord* active = ArrayObjectRecord(object);
    TypedValue array{};
    uint8_t disabled = 0;
    if (!active || !FetchArrayObjectValue(object, &array, &disabled) || disabled) return false;
    const uint8_t key = uint8_t(event->message & 0xFF);
    const bool arrowsStep = (active->eventMask & kArrowsStepMask) != 0;
    // Without the step bit, up and down open the list in looks 2 and 3 and are left unused in the
    // others, so they do not reach the stepping below.
    if ((key == kUpArrowKey || key == kDownArrowKey) && !arrowsStep) {
        const int16_t look = ArrayObjectLook(active);
        if (look == 2 || look == 3) return TrackListObjectClick(object);
        return false;
    }
    // Refused ahead of the type-ahead, which would otherwise take them as characters to search
    // for.
    if (key == kBackspaceKey || key == kDeleteKey) return false;
    const int32_t count = ArraySize(&array);
    int32_t current = ArrayCurrentElement(&array);
    bool moved = false;
    if (key == kLeftArrowKey || key == kUpArrowKey || key == kRightArrowKey || key == kDownArrowKey) {
        const int32_t step = key == kLeftArrowKey || key == kUpArrowKey ? -1 : 1;
        // The current element may be 0, with nothing chosen: step 1 then tries element 1, while
        // step -1 returns 0 and the range test drops it.
        const int32_t next = FindNextSelectableElement(object, &array, current, step);
        // A separator at either end is stood on but never chosen.
        if (next >= 1 && next <= count && IsSelectableElement(object, &array, next)) {
            moved = next != current;
            current = next;
        }
    } else {
        // No match gives 0, which clears the choice. The flag moved stays false on this path, so
        // typing does not copy into element 0 of a combo box.
        current = FindElementByTypeAhead(object, &array, key, event->when);
    }
    SetArrayCurrentElement(&array, int16_t(current));
    StoreArrayObjectVariable(active, &array);
    InvalidateObject(active);
    if (moved && IsComboBox(active)) CopyElementToElementZero(object, &array, current);
    return true;
}

// --- Combo boxes ---

void CopyElementToElementZero(Handle object, TypedValue* array, int32_t element) {
    ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active || element < 1 || element > ArraySize(array)) return;
    Handle storage = ElementStorage(array);
    if (!storage) return;
    if (array->type == kTextArrayType) {
        Handle copy = TbxNewHandle(0);
        GetTextElementAsHandle(array, element, copy);
        SetTextElementFromHandle(array, 0, copy);
        TbxDisposeHandle(copy);
        return;
    }
    int32_t size = ArrayElementSize(array);
    int32_t offset = 0;
    // String arrays keep two bytes ahead of their slots. With an element size of 20, element 3
    // starts at 2 + 60 = 62 and is copied to offset 2, the slot of element 0.
    if (array->type == kStringArrayType) offset = 2;
    if (size <= 0) return;
    uint8_t* base = TbxDeref(storage) + offset;
    std::memmove(base, base + size_t(size) * size_t(element), size_t(size));
}

// Turns the typed text into the array's own type, writes it to element 0 and makes that the
// current element. The disabled state is not asked for, and the result is true even if nothing
// changed; flag3 records a change.
bool StoreComboBoxText(Handle object, const uint8_t* typed) {
    ActiveObjectRecord* active = ArrayObjectRecord(object);
    TypedValue array{};
    if (!active || !FetchArrayObjectValue(object, &array, nullptr)) return false;
    Handle storage = ElementStorage(&array);
    bool changed = false;
    uint8_t text[256];
    std::memcpy(text, typed, typed[0] + 1u);
    // Compares before writing, so changed marks a real difference and retyping the same value
    // leaves it false. Without storage nothing is written.
    auto writeBytes = [&](const void* bytes, size_t size, size_t offset) {
        if (!storage) return;
        uint8_t* at = TbxDeref(storage) + offset;
        if (std::memcmp(at, bytes, size) != 0) changed = true;
        std::memcpy(at, bytes, size);
    };
    double real = 0;
    switch (array.type) {
    case kRealArrayType:
        TextToReal(text, &real);
        writeBytes(&real, 8, 0);
        break;
    case kIntegerArrayType: {
        TextToReal(text, &real);
        const int16_t n = int16_t(RoundRealToLong(&real));
        writeBytes(&n, 2, 0);
        break;
    }
    case kLongArrayType: {
        TextToReal(text, &real);
        const int32_t n = RoundRealToLongCopy(&real);
        writeBytes(&n, 4, 0);
        break;
    }
    case kDateArrayType: {
        DateRecord date{};
        TextToDate(text, &date);
        // Six bytes cover the three 16-bit parts; the record's fourth field has no place in an
        // array element.
        writeBytes(&date, 6, 0);
        break;
    }
    case kTextArrayType: {
        uint8_t old[256];
        GetTextElementAsPString(&array, 0, old, 255);
        changed = std::memcmp(old, text, text[0] + 1u) != 0;
        SetTextElement(&array, 0, text);
        break;
    }
    case kStringArrayType: {
        const int16_t slot = StringArraySlotSize(&array);
        if (slot <= 0) break;
        uint8_t cut[256] = {0};
        // One byte of the slot is the length, so a slot of 11 takes 10 characters. The zeroed rest
        // is compared and written as well, so nothing of a longer old text stays behind.
        cut[0] = uint8_t(std::min<int>(text[0], slot - 1));
        std::memcpy(cut + 1, text + 1, cut[0]);
        writeBytes(cut, size_t(slot), 2);
        break;
    }
    default:
        break;
    }
    if (changed) active->flag3 = 1;
    if (ArrayCurrentElement(&array) != 0) {
        active->flag3 = 1;
        SetArrayCurrentElement(&array, 0);
    }
    StoreArrayObjectVariable(active, &array);
    return true;
}

void SyncArrayObjectFromVariable(Handle object, Handle textField, Handle segments) {
    const ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active || !textField) return;
    TypedValue array{};
    uint8_t text[256] = {0};
    if (FetchArrayObjectValue(object, &array, nullptr)) GetArrayElementDisplayText(object, 0, &array, text);
    // The field first gets the filter's template, and the call at the end then applies the text to
    // it. Fields without segments and set-only filters have no use for the template.
    if (EntryFilterSegmentCount(segments) > 0 && !IsSetOnlyFilter(segments)) {
        uint8_t tmpl[257];
        // Parsed only for its template: the caller's segments are the ones applied, so the handle
        // returned here is released at once.
        Handle own = ParseEntryFilter(active->entryFilter, tmpl);
        if (own) TbxDisposeHandle(own);
        TbxTESetText(tmpl + 1, tmpl[0], textField);
    }
    ApplyEntryFilterToText(text + 1, text[0], textField, segments);
}

bool StoreComboBoxEntry(Handle textField, Handle object, Handle segments) {
    if (!textField || !ArrayObjectRecord(object)) return false;
    Handle typed;
    int32_t length;
    bool allocated;
    GetEntryText(textField, &typed, &length, &allocated, segments);
    uint8_t text[256] = {0};
    if (typed) {
        text[0] = uint8_t(std::clamp<int32_t>(std::min(length, TbxGetHandleSize(typed)), 0, 255));
        std::memcpy(text + 1, TbxDeref(typed), text[0]);
    }
    // Released only when GetEntryText reports that it allocated the handle, and only after the
    // bytes have been copied out.
    if (allocated && typed) TbxDisposeHandle(typed);
    return StoreComboBoxText(object, text);
}

// --- Geometry ---

bool HasOwnPicture(Handle object) {
    const ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active) return false;
    // "Has its own picture" here means: behaves as a drop-down list rather
    // than a pop-up menu.
    if (active->kind == kDropDownListKind) return true;
    if (active->kind != kArrayPopUpKind) return false;
    const int16_t look = ArrayObjectLook(active);
    return look != 1 && look != 4 && look != 5;
}

// A rectangle from 0 to 100 becomes 2 to 98 by the inset, and its right edge then moves to 82, or
// to 71 for a combo box in look 4 or 5, which leaves room for the button.
void InsetPopupTextRect(Handle object, Rect* rect) {
    const ActiveObjectRecord* active = ArrayObjectRecord(object);
    TbxInsetRect(rect, 2, 2);
    const int16_t look = active ? ArrayObjectLook(active) : 0;
    const bool lookCombo = active && IsComboBox(active) && (look == 4 || look == 5);
    rect->right = int16_t(rect->right - (lookCombo ? 27 : 16));
}

bool HitTestDropButton(Handle object, const ToolboxEvent* event, int16_t horizontalOffset) {
    const ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active || !event) return false;
    // Only the horizontal place is tested, against the unscrolled rectangle, so the caller
    // supplies the offset and must check the height itself. With a right edge of 200, 184 to 199
    // hit, or 175 to 199 for the wider button.
    const int32_t x = event->where.h + horizontalOffset;
    if (x < -999) return false;
    const int16_t right = active->header.rect.right;
    const int16_t look = ArrayObjectLook(active);
    const int16_t width = IsComboBox(active) && (look == 4 || look == 5) ? 25 : 16;
    return x >= right - width && x < right;
}

// --- Pop-up menus ---

bool TrackPopupMenuObject(Handle object) {
    ActiveObjectRecord* active = ArrayObjectRecord(object);
    TypedValue array{};
    uint8_t disabled = 0;
    if (!active || !FetchArrayObjectValue(object, &array, &disabled) || disabled) return false;
    uint8_t format[256] = {0};
    if (!(active->title[0] && active->title[1] == '!')) std::memcpy(format, active->title, active->title[0] + 1u);
    const int32_t count = std::min<int32_t>(ArraySize(&array), kMaxPopUpItems);
    if (count <= 0) return false;
    Handle menu = TbxNewMenu(kPopUpMenuId, reinterpret_cast<const uint8_t*>("\0"));
    if (!menu) return false;
    for (int32_t i = 1; i <= count; ++i) {
        uint8_t text[256];
        // Dates without a format get form 4 here, where GetArrayElementDisplayText would pass 0.
        if (array.type == kDateArrayType && !format[0]) {
            int16_t parts[3] = {0, 0, 0};
            GetDateElement(&array, i, parts);
            const DateRecord date{parts[0], parts[1], parts[2], 0};
            DateToText(&date, text, 4);
        } else {
            // The record ends with its title: only the title is kept aside.
            uint8_t savedTitle[256];
            std::memcpy(savedTitle, active->title, active->title[0] + 1u);
            // GetArrayElementDisplayText takes its format from the title, so the title is replaced
            // for one call and put back right after it. The format is either the title itself or
            // empty, so it cannot run past the record's end.
            std::memcpy(active->title, format, format[0] + 1u);
            GetArrayElementDisplayText(object, i, &array, text);
            std::memcpy(active->title, savedTitle, savedTitle[0] + 1u);
        }
        // An empty element still needs an item, so that item i stays element i when the choice
        // comes back.
        if (text[0] == 0) text[0] = 1, text[1] = ' ';
        // Appended as it stands: the menu reads no metacharacters in it.
        TbxAppendMenu(menu, text);
        TbxSetItemStyle(menu, int16_t(i), active->face);
    }
    TbxInsertMenu(menu, -1);
    // Scrolled first in the window's coordinates, then turned into screen coordinates, which
    // relies on the form's window being the current port.
    Point at{active->header.rect.top, active->header.rect.left};
    at.v = int16_t(at.v - FormScroll[0]);
    at.h = int16_t(at.h - FormScroll[1]);
    TbxLocalToGlobal(&at);
    const int32_t current = std::min<int32_t>(std::min<int32_t>(ArrayCurrentElement(&array), count), 999);
    const int32_t chosen = PopUpMenuAtPoint(at, kPopUpMenuId, int16_t(current), ArrayObjectLook(active), active->kind);
    // The low word is the item number, which is also the element number; 0 means nothing was
    // chosen and leaves the variable untouched.
    const int16_t item = int16_t(chosen & 0xFFFF);
    if (item > 0) {
        SetArrayCurrentElement(&array, item);
        StoreArrayObjectVariable(active, &array);
        InvalidateObject(active);
    }
    TbxDeleteMenu(kPopUpMenuId);
    TbxDisposeMenu(menu);
    return item > 0;
}

void ResetArrayObjects() { gArrayObjects = ArrayObjectState{}; }
