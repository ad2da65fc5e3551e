// What a browser posts back to a form run for it: the page's items turned
// into values of variables, fields and radio groups, picture clicks, the
// pressed button's standard action and the end of entry.
//
// The items come from outside, so every value meets the checks a typed
// entry meets (without alerts): a refused value is not stored and the entry
// does not end, so the page goes out again. A field is written only when
// the page shows an enterable field object for it; a name without one of
// the engine's prefixes sets nothing while a form is shown. The words
// "accept" and "cancel" count only in an item's name.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"

#include "engine/services/Alerts.h"
#include "engine/db/Cache.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/web/WebText.h"
#include "engine/web/WebValues.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// How many leading bytes of a value count when it is read as a number or compared with "on"; what
// follows is ignored. It must stay below 256, because such text is copied into 256-byte
// length-prefixed buffers.
constexpr int32_t kNumberLimit = 81;
// The longest text stored, since a text value keeps its length in a signed 16-bit number.
constexpr int32_t kTextLimit = 32767;
constexpr uint8_t kTimerEvent = 27;

// One post being applied. Without a context only process variables are set.
struct Binding {
    FormEventContext* context = nullptr;
    FormState* form = nullptr;
    // Once set it stays set for the whole post, so a single refused value blocks every accepted
    // end, wherever its item stands.
    bool refused = false; // a value failed its checks
    bool done = false;    // the list's done button was posted
};

Bytes BytesOf(Handle h) {
    // A null handle gives no bytes. Otherwise the result is a copy, so it stays valid when the
    // handle is later moved or disposed.
    if (!h) return {};
    const uint8_t* p = TbxDeref(h);
    return Bytes(p, p + TbxGetHandleSize(h));
}

// URL-decoded and translated to the engine's characters.
Bytes Decode(const uint8_t* bytes, int32_t length) {
    // The decoder takes a handle, so the bytes go through a temporary one, which is disposed here
    // as is the decoded result. A failed allocation reads as an empty text.
    Handle raw = TbxNewHandle(std::max<int32_t>(length, 0));
    if (!raw) return {};
    if (length > 0) std::memcpy(TbxDeref(raw), bytes, size_t(length));
    Handle decoded = DecodeUrlTextToMac(raw);
    TbxDisposeHandle(raw);
    Bytes out = BytesOf(decoded);
    if (decoded) TbxDisposeHandle(decoded);
    return out;
}

bool Contains(const Bytes& text, const char* word) {
    return !text.empty() && FindTextInBytes(word, text.data(), int32_t(text.size()), 0) >= 0;
}
int32_t FindIn(const Bytes& text, const char* word) {
    // Gives the offset of the first match, or -1 for none. An empty text is answered here, since
    // it may have no data pointer to search.
    return text.empty() ? -1 : FindTextInBytes(word, text.data(), int32_t(text.size()), 0);
}

// A length-prefixed copy of at most `limit` bytes.
void ToPString(const Bytes& bytes, size_t from, size_t limit, uint8_t* out) {
    // A start at or past the end gives an empty string instead of an underflowing length.
    const size_t n = from < bytes.size() ? std::min(bytes.size() - from, limit) : 0;
    out[0] = uint8_t(n);
    if (n) std::memcpy(out + 1, bytes.data() + from, n);
}

// A posted text never marks itself as a page for the tag processor.
Bytes WithoutPageMark(Bytes value) {
    if (!value.empty() && value[0] == 1) value.erase(value.begin());
    return value;
}

// A decimal number as PStringToLong reads it (other characters skipped,
// each "-" turning the sign), refused when it leaves 16 bits.
bool ReadSmallNumber(const uint8_t* bytes, size_t length, int16_t* out) {
    // Text without digits reads as 0 and still succeeds, so callers must check the range
    // themselves. As each "-" flips the sign, "-12" and "1-2" both give -12.
    int64_t value = 0;
    bool negative = false;
    for (size_t i = 0; i < length && i < size_t(kNumberLimit); ++i) {
        if (bytes[i] >= '0' && bytes[i] <= '9') {
            value = value * 10 + (bytes[i] - '0');
            // 32768 may pass here because a sign, even a later one, can still make it -32768.
            // Leaving the loop at once also keeps a long run of digits from overflowing the sum.
            if (value > 32768) return false;
        } else if (bytes[i] == '-') {
            negative = !negative;
        }
    }
    if (negative) value = -value;
    // Catches the one value the loop lets through too far: 32768 without a minus.
    if (value < -32768 || value > 32767) return false;
    *out = int16_t(value);
    return true;
}

int32_t NumberOf(const Bytes& value) {
    uint8_t text[256];
    ToPString(value, 0, kNumberLimit, text);
    return PStringToLong(text);
}

// --- Variables ---

void StoreNumber(Handle object, int32_t n) {
    // The variable is read only for its type: a long stays a long, and anything else is replaced
    // by a real.
    TypedValue current{};
    GetObjectVariableValue(object, &current);
    TypedValue value{};
    if (current.type == kLongValue) {
        value.type = kLongValue;
        std::memcpy(value.payload, &n, 4);
    } else {
        value.type = kRealValue;
        const double d = n;
        std::memcpy(value.payload, &d, 8);
    }
    SetObjectVariableValue(object, &value);
}

int32_t ArrayCount(const TypedValue& array) {
    // Meaningful only for an array value, whose payload starts with its 32-bit element count; the
    // type has to be checked first.
    int32_t count;
    std::memcpy(&count, array.payload, 4);
    return count;
}
// The array's selected element set (within the array); false when the
// variable holds no array or the element lies outside it.
bool SelectArrayElement(Handle object, int32_t element) {
    TypedValue array{};
    GetObjectVariableValue(object, &array);
    // The type test comes first because the count is read from the payload. Element 0 means no
    // selection, so an array of 5 takes 0 to 5; the limit of 32767 is there because the selection
    // is stored in 16 bits.
    if (!IsArrayValueType(array.type) || element < 0 || element > ArrayCount(array) || element > 32767) return false;
    const int16_t selected = int16_t(element);
    std::memcpy(array.payload + kValueArrayCurrent - 2, &selected, 2);
    // The array's storage stays the variable's: only its header is stored.
    const auto* active = FormObjectAs<ActiveObjectRecord>(object);
    uint8_t name[32];
    std::memcpy(name, active->variableName, sizeof name);
    // The copy holds a length byte and 31 characters, so a larger stored length is cut to what the
    // buffer has.
    name[0] = std::min<uint8_t>(name[0], 31);
    if (active->interprocess) StoreInterprocessVariable(name, &array);
    else StoreVariable(name, &array);
    return true;
}

// An HTML form posts only the check boxes that are on and the chosen radio
// button: the page's buttons start off, its lists at no selection, and a
// query form's boolean criteria at "not searched".
void ResetPostedObjectVariables(FormState* form) {
    // Has to run before any item is applied, or it would wipe what the post has just set.
    // Enterable variables are left alone and keep their value if the post lacks them.
    for (Handle o = form->pageObjects; o; o = FormObjectOf(o)->next) {
        if (FormObjectOf(o)->type != kActiveObjectType) continue;
        switch (FormObjectAs<ActiveObjectRecord>(o)->kind) {
        case kButtonKind: case kRadioButtonKind: case kCheckBoxKind: case kDefaultButtonKind: case kLookObjectKind:
            StoreNumber(o, 0);
            break;
        case kPopUpMenuKind: case kScrollableAreaKind: case kTabControlKind: case kDropDownListKind:
        case kArrayPopUpKind:
            // The result is ignored on purpose of the reset: a variable that holds no array simply
            // stays as it is.
            SelectArrayElement(o, 0);
            break;
        default: break;
        }
    }
    if (form->queryMode && form->queryCriteria && form->tableDefinition) {
        const int32_t slots = TbxGetHandleSize(form->queryCriteria) / int32_t(sizeof(Handle));
        // The slot count is checked as well as the field count, so a criteria block shorter than
        // the table is not overrun. Boolean slots hold a plain state and can be zeroed; the other
        // slots own text handles, which stay until a new text replaces them.
        for (int16_t f = 1; f <= FieldCountOf(form->tableDefinition) && f <= slots; ++f)
            if (FieldDescriptorOf(form->tableDefinition, f)[kFieldType] == kFieldBoolean)
                std::memset(TbxDeref(form->queryCriteria) + (f - 1) * int32_t(sizeof(Handle)), 0, sizeof(Handle));
    }
}

// A process variable of the name ("." read as "_") takes the text in the
// type it has.
void AssignPostedProcessVariable(const Bytes& name, const Bytes& text) {
    VariableRef reference{};
    ToPString(name, 0, 31, reference.designator);
    if (!reference.designator[0]) return;
    // An image input posts names such as "map.x", which therefore sets the variable "map_x".
    for (int i = 1; i <= reference.designator[0]; ++i)
        if (reference.designator[i] == '.') reference.designator[i] = '_';
    reference.element = -1;
    reference.column = -1;
    reference.scope = 1;
    TypedValue current{};
    LocateVariable(&reference, &current);
    TypedValue value{};
    value.type = current.type;
    // A string variable's first two payload bytes are handed to the conversion together with its
    // type, as StorePostedVariable does too.
    if (current.type == kStringValue) std::memcpy(value.payload, current.payload, 2);
    const Bytes posted = WithoutPageMark(text);
    // The conversion comes before the old value is disposed, so text that does not fit the type
    // leaves the variable untouched.
    if (!TextToTypedValue(posted.data(), int32_t(posted.size()), &value)) return;
    if (current.type != kUndefinedValue) DisposeValue(&current);
    StoreVariableRef(&reference, &value);
}

// An enterable variable takes the text in its value's type, checked as a
// typed entry is; false when the value was refused.
bool StorePostedVariable(Binding& b, Handle object, const Bytes& text) {
    // The current value decides the type, so a post can change what the variable holds but not
    // what kind of value it is.
    TypedValue current{};
    GetObjectVariableValue(object, &current);
    const Bytes posted = WithoutPageMark(text);
    EntryCheckContext check;
    check.objects = b.form->pageObjects;
    check.object = object;
    check.form = b.form;
    TypedValue value{};
    switch (current.type) {
    case kRealValue: case kIntegerValue: case kLongValue: case kDateValue: case kTimeValue: case kEightByteValue:
        if (!CheckPostedEntry(&check, current.type, posted.data(), int32_t(posted.size()), &value)) return false;
        SetObjectVariableValue(object, &value);
        return true;
    // These types cannot be typed in as text. The false result makes the caller mark the post as
    // refused, which keeps the entry open.
    case kPictureValue: case kBlobValue: case kPointerValue: case kCompositeValue:
        return false;
    default:
        if (IsArrayValueType(current.type)) return false;
        // The checks run on the text as text; the value is then built again below in the
        // variable's own type.
        if (!CheckPostedEntry(&check, kTextValue, posted.data(), int32_t(posted.size()), &value)) return false;
        value.type = current.type;
        if (current.type == kStringValue) std::memcpy(value.payload, current.payload, 2);
        if (!TextToTypedValue(posted.data(), int32_t(posted.size()), &value)) return false;
        SetObjectVariableValue(object, &value);
        return true;
    }
}

void ApplyPostedVariable(Binding& b, const Bytes& nameText, uint8_t interprocess, const Bytes& value) {
    uint8_t raw[33], name[32];
    ToPString(nameText, 0, 32, raw);
    DecodeHexPString(raw, name);
    static const uint8_t kDone[] = "\7zzzdone";
    // The done name is tested before the lookup, so it counts even when the page has no object of
    // that name. The item's value plays no part.
    if (CompareVariableNames(name, kDone) == 0) b.done = true;
    Handle object = FindWebVariableObject(b.form, name, interprocess);
    // A name that is not on the page is dropped without refusing the post.
    if (!object) return;
    // The object stays locked while its variable is set, and its earlier state is put back after
    // the switch. Each case must therefore leave by break; a return would leave the handle locked.
    const uint8_t state = TbxHGetState(object);
    TbxLockHandle(object);
    switch (FormObjectAs<ActiveObjectRecord>(object)->kind) {
    case kEnterableVariableKind:
        if (!StorePostedVariable(b, object, value)) b.refused = true;
        break;
    case kButtonKind: case kRadioButtonKind: case kCheckBoxKind: case kDefaultButtonKind:
        StoreNumber(object, 1);
        // The object is only noted here. BindPostedFormData runs its action after all items are
        // applied, so the method sees the complete values; if several items designate an object,
        // the last one wins.
        b.form->entryObject = object;
        break;
    case kPopUpMenuKind: case kScrollableAreaKind: case kDropDownListKind: case kArrayPopUpKind:
        // With an array of 3 elements, a posted 4 is refused. A variable that holds no array is
        // passed over without refusing the post.
        if (!SelectArrayElement(object, NumberOf(value))) {
            TypedValue v{};
            GetObjectVariableValue(object, &v);
            if (IsArrayValueType(v.type)) b.refused = true;
        }
        break;
    case kTabControlKind:
        // A tab outside the array is ignored, not refused. A valid one becomes the designated
        // object, so its action and method run like a button's.
        if (SelectArrayElement(object, NumberOf(value))) b.form->entryObject = object;
        break;
    default: break;
    }
    TbxHSetState(object, state);
}

// --- Fields ---

// The enterable field object of the page for a table and field (0 none).
Handle EnterableFieldObject(Binding& b, int16_t table, int16_t field) {
    for (Handle o = b.form->pageObjects; o; o = FormObjectOf(o)->next) {
        if (FormObjectOf(o)->type != kFieldObjectType) continue;
        const auto* f = FormObjectAs<FieldObjectRecord>(o);
        // A field object with table 0 belongs to the form's own table, so both ways of naming that
        // table match.
        const int16_t objectTable = f->table ? int16_t(f->table) : int16_t(b.form->tableNumber);
        if (objectTable == table && f->field == field && IsObjectEnterable(b.context, o)) return o;
    }
    return 0;
}

bool SameValue(uint8_t type, const TypedValue& a, const TypedValue& b) {
    switch (type) {
    // The lengths are compared first, so the byte comparison never runs past the shorter string.
    case kFieldAlpha: return a.payload[0] == b.payload[0] && std::memcmp(a.payload + 1, b.payload + 1, a.payload[0]) == 0;
    case kFieldReal: return std::memcmp(a.payload, b.payload, 8) == 0;
    case kFieldDate: {
        DateRecord x, y;
        std::memcpy(&x, a.payload, sizeof x);
        std::memcpy(&y, b.payload, sizeof y);
        return DatesEqual(&x, &y);
    }
    case kFieldBoolean: return a.payload[0] == b.payload[0];
    case kFieldInteger: return std::memcmp(a.payload, b.payload, 2) == 0;
    case kFieldLong: case kFieldTime: return std::memcmp(a.payload, b.payload, 4) == 0;
    // Types without a comparison count as different, which makes a write to them a change.
    default: return false;
    }
}

void ApplyPostedField(Binding& b, const Bytes& numbers, const Bytes& text) {
    FormState* form = b.form;
    // The first dash splits table from field: "3-5" is field 5 of table 3, and "0-5" is field 5 of
    // the form's own table. "3-" reads as field 0 and is dropped by the range check further down.
    const auto dash = std::find(numbers.begin(), numbers.end(), uint8_t('-'));
    if (dash == numbers.end()) return;
    int16_t table = 0, field = 0;
    const size_t at = size_t(dash - numbers.begin());
    if (!ReadSmallNumber(numbers.data(), at, &table) ||
        !ReadSmallNumber(numbers.data() + at + 1, numbers.size() - at - 1, &field))
        return;
    const int16_t formTable = int16_t(form->tableNumber);
    // An item that names no usable table or field is ignored, not refused, so it does not keep the
    // entry from ending.
    if (table != 0 && (table < 1 || table > GetTableCount())) return;
    // The criteria block has slots only for the form's own table, so a query form takes no other.
    if (form->queryMode && table != 0 && table != formTable) return;
    const int16_t target = table ? table : formTable;
    Handle definition = target == formTable && form->tableDefinition ? form->tableDefinition : GetTableDefinition(target);
    if (!definition || field < 1 || field > FieldCountOf(definition)) return;
    // Only a field the page lets the user enter is written.
    Handle object = EnterableFieldObject(b, target, field);
    if (!object) return;
    const Bytes posted = WithoutPageMark(text);
    const uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    uint8_t head[256];
    ToPString(posted, 0, kNumberLimit, head);
    static const uint8_t kOn[] = "\2on";
    // A query form does not touch the record: the text becomes the field's search criterion and
    // the entry checks are not run.
    if (form->queryMode) {
        const int32_t slot = (field - 1) * int32_t(sizeof(Handle));
        // Makes sure the whole slot lies inside the block before it is read and written.
        if (!form->queryCriteria || TbxGetHandleSize(form->queryCriteria) < slot + int32_t(sizeof(Handle))) return;
        Handle criterion = 0;
        if (type == kFieldBoolean) {
            // The state a window's click leaves: 1 true, 2 false.
            criterion = CompareVariableNames(head, kOn) == 0 ? 1 : 2;
        } else {
            // The new text is allocated before the previous one is disposed, so a failed
            // allocation keeps the old criterion. The slot then owns the new handle, and
            // CloseWebForm disposes it.
            criterion = TbxNewHandle(int32_t(std::min<size_t>(posted.size(), kTextLimit)));
            if (!criterion) return;
            if (!posted.empty()) std::memcpy(TbxDeref(criterion), posted.data(), size_t(TbxGetHandleSize(criterion)));
            Handle previous;
            std::memcpy(&previous, TbxDeref(form->queryCriteria) + slot, sizeof previous);
            if (previous) TbxDisposeHandle(previous);
        }
        std::memcpy(TbxDeref(form->queryCriteria) + slot, &criterion, sizeof criterion);
        return;
    }
    TableContext* context = GetTableContext(target);
    // A field of another table is written only when that table has a record loaded; otherwise the
    // item has nowhere to go.
    Handle record = target == formTable ? form->record : (context && context->loaded ? context->recordBuffer : 0);
    if (!record) return;
    EntryCheckContext check;
    check.objects = form->pageObjects;
    check.definition = definition;
    check.record = record;
    check.object = object;
    check.table = target;
    check.field = field;
    check.form = form;
    check.recordNumber = target == formTable ? form->recordNumber : (context ? context->recordNumber : -1);
    // Each field has one bit, eight to a byte: field 10 is bit 2 of byte 1. It is read before the
    // field is stored, so that the end of this method can set it right whatever the store does to
    // it.
    const bool wasSet = (TbxDerefAs<RecordBuffer>(record)->changedFields[field >> 3] >> (field & 7)) & 1;
    TypedValue old{}, value{};
    // The old value is needed twice: to tell whether the post changes anything, and for the old
    // text handle that has to be released.
    GetFieldValue(definition, record, field, &old);
    bool changed = false;
    switch (type) {
    case kFieldAlpha: case kFieldReal: case kFieldDate: case kFieldInteger: case kFieldLong: case kFieldTime: {
        const uint8_t valueType = type == kFieldAlpha ? kAlphaValue : type == kFieldReal ? kRealValue
                                  : type == kFieldDate  ? kDateValue : type == kFieldInteger ? kIntegerValue
                                  : type == kFieldLong  ? kLongValue : kTimeValue;
        // A refused value returns before the record is touched.
        if (!CheckPostedEntry(&check, valueType, posted.data(), int32_t(posted.size()), &value)) {
            b.refused = true;
            return;
        }
        changed = !SameValue(type, old, value);
        SetFieldValue(definition, record, field, &value);
        break;
    }
    case kFieldText: {
        const int32_t length = int32_t(std::min<size_t>(posted.size(), kTextLimit));
        if (!CheckPostedEntry(&check, kTextValue, posted.data(), length, &value)) {
            b.refused = true;
            return;
        }
        // The record gets its own block from the cache; an empty text is stored as length 0 with
        // no handle.
        Handle text = length > 0 ? CacheAllocate(length, 8) : 0;
        if (length > 0 && !text) return;
        if (text) std::memcpy(TbxDeref(text), posted.data(), size_t(length));
        value = TypedValue{};
        value.type = kTextValue;
        // A text value's payload is a 16-bit length followed by the handle at offset 2; kTextLimit
        // keeps the length from turning negative.
        const int16_t size = int16_t(length);
        std::memcpy(value.payload, &size, 2);
        std::memcpy(value.payload + 2, &text, 4);
        Handle oldText;
        std::memcpy(&oldText, old.payload + 2, 4);
        SetFieldValue(definition, record, field, &value);
        // Released only after the field points to the new text, so the record never refers to a
        // freed block.
        if (oldText && oldText != text) CacheRelease(oldText);
        // Texts are not compared, so a posted text counts as a change even if it is the same.
        changed = true;
        break;
    }
    case kFieldBoolean: {
        value.type = kBooleanValue;
        value.payload[0] = CompareVariableNames(head, kOn) == 0 ? 1 : 0;
        changed = !SameValue(type, old, value);
        SetFieldValue(definition, record, field, &value);
        break;
    }
    default: return; // pictures, BLOBs and subtables take nothing posted
    }
    // The record handle is fetched again in case storing the field put another one in its place.
    record = target == formTable ? form->record : (GetTableContext(target) ? GetTableContext(target)->recordBuffer : 0);
    if (!record) return;
    uint8_t& bits = TbxDerefAs<RecordBuffer>(record)->changedFields[field >> 3];
    // A field already marked stays marked. An unmarked one is marked only by a real difference, so
    // a page sent back unaltered does not make its compared fields look edited.
    if (wasSet || changed) bits = uint8_t(bits | (1 << (field & 7)));
    else bits = uint8_t(bits & ~(1 << (field & 7)));
    // The table's current record holds the change for its save.
    if (changed)
        if (TableContext* t = GetTableContext(target); t && t->recordBuffer == record) t->modified = 1;
}

// --- Pictures ---

// An image input's "n.x" or "n.y": the click offsets of picture n, which
// becomes the designated object. Whether the name was one.
bool ApplyPostedPictureCoordinate(Binding& b, const Bytes& name, const Bytes& value) {
    const auto dot = std::find(name.begin(), name.end(), uint8_t('.'));
    // A dot with nothing after it is no coordinate; this test also makes reading the letter after
    // the dot valid.
    if (dot == name.end() || dot + 1 == name.end()) return false;
    uint8_t number[256];
    ToPString(name, 0, size_t(dot - name.begin()), number);
    Handle picture = FindWebPictureObject(b.form, PStringToLong(number));
    if (!picture) return false;
    // Both coordinates of a click designate the same picture, and the click is handled only once
    // all items are in, when both offsets are known.
    b.form->entryObject = picture;
    const int32_t offset = NumberOf(value);
    const int16_t clamped = int16_t(std::clamp<int32_t>(offset, -32768, 32767));
    // For "12.x" with the value 34, picture 12 gets originOffset 34. The other coordinate goes to
    // lastHorizontalOffset, which HandlePostedPictureClick adds to the picture's top, so here it
    // carries the vertical offset.
    if (dot[1] == 'x' || dot[1] == 'X') b.form->originOffset = clamped;
    else b.form->lastHorizontalOffset = clamped;
    return true;
}

bool IsPictureButton(uint8_t kind) {
    // Kind 22 is the one that is divided into cells when clicked.
    return kind == kInvisibleButtonKind || kind == kHighlightButtonKind || kind == kPushButton3DKind || kind == 22;
}

void PerformPostedObjectAction(Binding& b, Handle object);

// The click point inside the picture finds the first picture button under
// it; a grid of cells gives the cell number, counted row by row from 1.
void HandlePostedPictureClick(Binding& b, Handle picture) {
    FormState* form = b.form;
    const Rect frame = FormObjectOf(picture)->rect;
    // The browser counts from the picture's corner, the page's objects from the form's. With the
    // picture at top 100, left 50, a click at x 34, y 12 is the point v 112, h 84.
    const Point point{int16_t(frame.top + form->lastHorizontalOffset), int16_t(frame.left + form->originOffset)};
    for (Handle o = form->pageObjects; o; o = FormObjectOf(o)->next) {
        if (FormObjectOf(o)->type != kActiveObjectType) continue;
        const auto* active = FormObjectAs<ActiveObjectRecord>(o);
        const Rect r = active->header.rect;
        // The top and left edges belong to the button, the bottom and right edges do not, so of
        // two adjoining buttons only one is hit.
        if (!IsPictureButton(active->kind) || point.v < r.top || point.v >= r.bottom || point.h < r.left ||
            point.h >= r.right)
            continue;
        int32_t cell = 1;
        if (active->kind == 22) {
            double columns = 0, rows = 0;
            uint8_t format[256];
            std::memcpy(format, active->title, size_t(active->title[0]) + 1);
            ParseIndicatorFormat(format, &columns, &rows, nullptr, nullptr, nullptr, nullptr);
            // The title gives the number of columns and rows; the clamp keeps a missing or odd
            // format at one cell or more.
            const int32_t c = std::clamp(int32_t(columns), 1, 1000), n = std::clamp(int32_t(rows), 1, 1000);
            // Example: 3 columns and 2 rows on a button 90 wide and 60 high, clicked 70 across and
            // 40 down. The column is 70*3/90 = 2, the row 40*2/60 = 1, and the cell 1*3+2+1 = 6.
            const int32_t column = (point.h - r.left) * c / std::max(1, r.right - r.left);
            const int32_t row = (point.v - r.top) * n / std::max(1, r.bottom - r.top);
            cell = row * c + column + 1;
        }
        // The variable is set before the action runs, so the object's method finds the cell number
        // in it; a button without a grid gets 1.
        StoreNumber(o, cell);
        PerformPostedObjectAction(b, o);
        return;
    }
}

// --- Buttons ---

void EndEntry(FormState* form, uint8_t action, bool cancelled) {
    // Only records how the entry ended: the action number is kept in closingAction, next to the
    // accepted or cancelled state.
    form->endOfEntry = 1;
    form->cancelled = cancelled ? 1 : 0;
    form->closingAction = action;
}

// An input form's entry ends accepted only with every value taken and its
// mandatory values present; a list form's at once.
bool MayEndAccepted(Binding& b) { return !b.refused && !CheckMandatoryFields(b.context); }

void PerformPostedObjectAction(Binding& b, Handle object) {
    FormState* form = b.form;
    FormEventContext* context = b.context;
    // An object that is not an active object keeps method 0 and action 0, so no standard action is
    // taken for it.
    int32_t method = 0;
    uint8_t action = 0;
    if (FormObjectOf(object)->type == kActiveObjectType) {
        const auto* active = FormObjectAs<ActiveObjectRecord>(object);
        std::memcpy(form->currentObjectName, active->variableName, sizeof form->currentObjectName);
        method = active->methodNumber;
        action = ObjectStandardAction(object);
    }
    switch (action) {
    case 1: EndEntry(form, 1, true); break;
    case 2: case 3: case 4: case 5: case 6:
        // If a value was refused or a mandatory field is empty, the entry stays open, yet the
        // object's method below still runs.
        if (MayEndAccepted(b)) EndEntry(form, action, false);
        break;
    case 7:
        if (AskAreYouSure()) EndEntry(form, 7, true);
        break;
    case 8: case 9: case 10: case 11: RunPageAction(action, context); break;
    case 15: RequestedPageFromObject(object, form); break;
    default: break;
    }
    // The method runs after the standard action, so it can already see the entry ended or the page
    // change requested.
    CallFormObjectMethod(form->tableDefinition, form->record, int16_t(method), 0, 0, object, kMethodClick, context);
}

// --- The post ---

void ApplyItem(Binding& b, const Bytes& name, const Bytes& value) {
    int32_t separator = -1;
    uint8_t interprocess = 1;
    // A dash is looked for in the whole name before a dot. "QZvar-..." thus names an interprocess
    // variable and "QZvar...." a process one, while "12.x" has no dash and splits at its dot. Only
    // the first mark splits, so "QZfield-3-5" leaves "3-5".
    for (const uint8_t mark : {uint8_t('-'), uint8_t('.')}) {
        const auto found = std::find(name.begin(), name.end(), mark);
        if (found != name.end()) {
            separator = int32_t(found - name.begin());
            interprocess = mark == '-' ? 1 : 0;
            break;
        }
    }
    if (separator < 0) {
        // A name without the engine's prefixes names a process variable
        // only for a method run from a request.
        if (!b.form) AssignPostedProcessVariable(name, value);
        return;
    }
    const Bytes rest(name.begin() + separator + 1, name.end());
    if (!b.form) {
        // Items made for a page's objects have no page to go to here, so they are dropped instead
        // of becoming process variables.
        if (!Contains(name, "QZradio") && !Contains(name, "QZvar") && !Contains(name, "QZfield"))
            AssignPostedProcessVariable(name, value);
        return;
    }
    // The radio buttons of an HTML group share one name, so the chosen button's variable comes in
    // the value instead.
    if (Contains(name, "QZradio")) ApplyPostedVariable(b, value, interprocess, value);
    else if (Contains(name, "QZvar")) ApplyPostedVariable(b, rest, interprocess, value);
    else if (Contains(name, "QZfield")) ApplyPostedField(b, rest, value);
    else ApplyPostedPictureCoordinate(b, name, value);
}

} // namespace

void BindPostedFormData(FormEventContext* context, Handle body) {
    Binding b;
    b.context = context;
    b.form = context ? context->form : nullptr;
    NoteFormStep("BindPostedFormData", b.form);
    if (b.form) {
        ResetPostedObjectVariables(b.form);
        // Cleared so that only an item of this post can designate the object whose action runs at
        // the end.
        b.form->entryObject = 0;
    }
    // Works on a copy: the body stays the caller's to dispose.
    Bytes bytes = BytesOf(body);
    // One line end the sender left at the end goes.
    const size_t n = bytes.size();
    if (n >= 2 && ((bytes[n - 2] == '\r' && bytes[n - 1] == '\n') || (bytes[n - 2] == '\n' && bytes[n - 1] == '\r')))
        bytes.resize(n - 2);
    else if (n >= 1 && (bytes[n - 1] == '\r' || bytes[n - 1] == '\n'))
        bytes.resize(n - 1);
    // The two words are only noted during the loop and acted on after it, so their place among the
    // items does not matter.
    bool accept = false, cancel = false;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = start;
        while (end < bytes.size() && bytes[end] != '&') ++end;
        // The body is split before decoding, so an encoded "&" or "=" inside a value does not
        // divide it.
        const uint8_t* item = bytes.data() + start;
        const size_t length = end - start;
        // Only the first "=" separates: "a=b=c" is name "a" with value "b=c". An item without one
        // gets an empty name and its whole text as value, so a bare "accept" does not end the
        // entry.
        const uint8_t* equals = static_cast<const uint8_t*>(std::memchr(item, '=', length));
        const size_t nameLength = equals ? size_t(equals - item) : 0;
        const Bytes name = Decode(item, int32_t(nameLength));
        const Bytes value = equals ? Decode(equals + 1, int32_t(length - nameLength - 1)) : Decode(item, int32_t(length));
        if (FindIn(name, "cancel") >= 0) cancel = true;
        if (FindIn(name, "accept") >= 0) accept = true;
        ApplyItem(b, name, value);
        start = end + 1;
    }
    if (!b.form) return;
    FormState* form = b.form;
    if (cancel) EndEntry(form, 1, true);
    // Tested after cancel, so it decides when both were posted: the entry ends accepted, or, if it
    // may not, stays open with the cancel taken back.
    if (accept || b.done) {
        if (MayEndAccepted(b)) EndEntry(form, 2, false);
        else form->endOfEntry = form->cancelled = 0;
    }
    // Runs last, when all values are stored, so the object's action and method can still change
    // how the entry ends. The designation is cleared first, so it does not outlast this post.
    if (Handle designated = form->entryObject) {
        form->entryObject = 0;
        const uint8_t type = FormObjectOf(designated)->type;
        if (type == kPictureObjectType || type == kLibraryPictureObjectType) HandlePostedPictureClick(b, designated);
        else PerformPostedObjectAction(b, designated);
    }
}

void HandleWebFormRefresh(FormEventContext* context, Handle requestText) {
    FormState* form = context->form;
    NoteFormStep("HandleWebFormRefresh", form);
    if (!requestText) return;
    if (FindTextInHandle("QZVar", requestText) >= 0) {
        Handle body = TbxNewHandle(TbxGetHandleSize(requestText));
        if (body) {
            // The request text is copied whole, and the copy can go right after the call because
            // the binding keeps none of it.
            std::memcpy(TbxDeref(body), TbxDeref(requestText), size_t(TbxGetHandleSize(requestText)));
            BindPostedFormData(context, body);
            TbxDisposeHandle(body);
        }
    }
    if (FindTextInHandle("QZRefresh", requestText) < 0 || form->dialogContext) return;
    // The process number is checked against 0 to 31 before the redraw request is looked up.
    if (CurrentProcessNumber >= 0 && CurrentProcessNumber < 32 && IsFormRedrawRequested(CurrentProcessNumber))
        RefreshFormNow(context);
    if (form->listForm) PublishUserSet(context);
    // The timer event is sent with no object and no object method, after any posted values have
    // been applied.
    CallFormObjectMethod(form->tableDefinition, form->record, 0, 0, 0, 0, kTimerEvent, context);
}
