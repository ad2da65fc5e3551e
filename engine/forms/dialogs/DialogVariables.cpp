// Dialog variables and objects by name: every accessor enters the dialog's
// context, so names resolve in the dialog's own table, and every object
// setter walks the form's pages from the last down to 0.
#include "engine/forms/dialogs/DialogScreen.h"
#include "engine/forms/dialogs/Dialogs.h"

#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/forms/text/ListItemHelpers.h"
#include "engine/core/text/ValueLayout.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
// A C-string name as a designator (at most 31 characters).
void Designator(const char* name, VariableDesignator out) {
    // Clearing the whole designator first leaves the bytes behind a short name defined. "abc"
    // gives the length byte 3, the three characters and then zeros; a 40-character name is cut to
    // its first 31.
    std::memset(out, 0, sizeof(VariableDesignator));
    size_t n = std::min<size_t>(std::strlen(name), 31);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, name, n);
}

// Enters the dialog's context for the length of an access.
class Entered {
public:
    // The context is entered in the constructor and left in the destructor, so an early return in
    // the enclosing function still leaves it. An access made after the scope ends is outside the
    // dialog's context again.
    explicit Entered(DialogContext* dialog) : dialog_(dialog) { EnterDialogContext(dialog, &save_); }
    ~Entered() { LeaveDialogContext(dialog_, &save_); }

private:
    DialogContext* dialog_;
    DialogContextSave save_{};
};

// The offset counts from the start of the TypedValue, not from its payload. The bytes are copied
// out because a number at offset 2 need not be aligned for its type.
template <typename T> T At(const TypedValue& value, int offset) {
    T x;
    std::memcpy(&x, reinterpret_cast<const uint8_t*>(&value) + offset, sizeof x);
    return x;
}

// Without a dialog or a name the value comes back undefined, so the getters fall through to their
// empty result. The getters here read the fetched value without disposing it; code that does
// dispose it must put another value in the variable.
void Fetch(DialogContext* dialog, const char* name, TypedValue* value) {
    *value = TypedValue{};
    value->type = kUndefinedValue;
    if (!dialog || !name) return;
    VariableDesignator d;
    Designator(name, d);
    Entered entered(dialog);
    FetchVariable(d, value);
}

// Releases the variable's value and stores a plain one of that type.
void Replace(DialogContext* dialog, const char* name, uint8_t type, const void* payload, size_t size) {
    // The caller's size must match the type: 4 bytes for a long or a time, 8 for a real, 6 for a
    // date. Passing true for releaseOld lets SetDialogValue release what the variable held before.
    TypedValue value{};
    value.type = type;
    std::memcpy(value.payload, payload, size);
    SetDialogValue(dialog, name, &value, true);
}

// An array's current element becomes n; false for a value that is no array.
bool MoveCurrentElement(DialogContext* dialog, const char* name, int32_t n) {
    // A number set on an array variable selects an element instead of replacing the array. The
    // fetched value goes back with just its current-element field changed, so the same block stays
    // with the variable and nothing may be disposed here.
    TypedValue value{};
    Fetch(dialog, name, &value);
    // The number setters take false as the sign to store a plain value through Replace.
    if (!IsArrayValueType(value.type)) return false;
    int16_t current = int16_t(n);
    std::memcpy(reinterpret_cast<uint8_t*>(&value) + kValueArrayCurrent, &current, 2);
    VariableDesignator d;
    Designator(name, d);
    Entered entered(dialog);
    StoreVariable(d, &value);
    return true;
}

// The record handle of a variable of the dialog's table (0 when missing);
// call inside the context.
Handle RecordOf(const char* name) {
    // It searches gVariables.activeTable, so it belongs inside a WithDialogTable body. Indexes
    // count from 1, and anything lower means that the name was not found.
    VariableDesignator d;
    Designator(name, d);
    int16_t index = FindVariableIndex(d);
    if (index < 1) return 0;
    return VariableRecordAt(gVariables.activeTable, gVariables.activeCount, index);
}

// Sets the redisplay mark with every process's change bit.
void MarkForRedisplay(uint8_t* record, uint16_t flags) {
    // The caller passes the flags it has read, so the other bits survive. The mask of -1 has all
    // 32 bits set.
    flags |= kRedisplayFlag;
    const int32_t all = -1;
    std::memcpy(record + kVariableFlags, &flags, 2);
    std::memcpy(record + kVariableChangeMask, &all, 4);
}

// Runs the lookup on the dialog's table, installed as the active one.
template <typename Body> void WithDialogTable(DialogContext* dialog, Body body) {
    // The dialog's table and count are copied into gVariables for the body, then written back to
    // their owner before the former active pair returns. The context is left last, when `entered`
    // is destroyed.
    Entered entered(dialog);
    Handle* table;
    int16_t* count;
    GetProcessVariableTable(&table, &count);
    // With no table the body does not run at all, so callers must give their result variables a
    // default beforehand.
    if (!table) return;
    Handle savedTable = gVariables.activeTable;
    int16_t savedCount = gVariables.activeCount;
    gVariables.activeTable = *table;
    gVariables.activeCount = *count;
    body();
    *table = gVariables.activeTable;
    *count = gVariables.activeCount;
    gVariables.activeTable = savedTable;
    gVariables.activeCount = savedCount;
}

bool MatchesName(const uint8_t* candidate, const uint8_t* name) { return CompareVariableNames(candidate, name) == 0; }

// Each active object whose variable name matches.
template <typename Visit> void ForEachVariableObject(DialogContext* dialog, const char* name, Visit visit) {
    // Several objects may show the same variable, and each match is visited. The type is tested
    // before variableName is read, because that field belongs to active objects.
    uint8_t pname[256];
    CStringToPascal(name, pname);
    ForEachDialogObject(dialog, [&](Handle object) {
        auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(object));
        if (header->type == kActiveObjectType &&
            MatchesName(reinterpret_cast<ActiveObjectRecord*>(header)->variableName, pname)) {
            // The object is locked so that a record pointer taken in the visitor survives calls
            // that move memory. Restoring the saved state, rather than simply unlocking, keeps an
            // object locked that was locked before.
            const uint8_t state = TbxHGetState(object);
            TbxLockHandle(object);
            visit(object);
            TbxHSetState(object, state);
        }
        return true;
    });
}

// Each object whose own name matches.
template <typename Visit> void ForEachNamedObject(DialogContext* dialog, const char* name, Visit visit) {
    // Objects of every type are compared here, so the visitor must check the type before it uses
    // more than the common header. Unlike ForEachVariableObject this walk does not lock the
    // object, so pointers must be fetched again after an allocation.
    uint8_t pname[256];
    CStringToPascal(name, pname);
    ForEachDialogObject(dialog, [&](Handle object) {
        if (MatchesName(reinterpret_cast<FormObjectRecord*>(TbxDeref(object))->name, pname)) visit(object);
        return true;
    });
}

// The caller must know that the object is an active one. The pointer holds as long as the handle's
// block stays in place.
ActiveObjectRecord* Active(Handle object) { return reinterpret_cast<ActiveObjectRecord*>(TbxDeref(object)); }

// The entry attributes of an active object, made when missing (0 when they
// cannot be).
Handle EntryAttributes(Handle object) {
    // Existing attributes are returned untouched, so settings made earlier through another setter
    // are kept.
    Handle filter = Active(object)->entryFilter;
    if (filter) return filter;
    // The record starts cleared, so just the fields whose starting value is not zero are set
    // below.
    filter = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
    if (!filter) return 0;
    auto* record = reinterpret_cast<EntryFilterRecord*>(TbxDeref(filter));
    record->list1 = record->list2 = record->list3 = -1;
    record->minimumType = record->maximumType = 5;
    record->enterable = 1;
    // The object is dereferenced again because the allocation above may have moved memory. From
    // here the object holds the new record.
    Active(object)->entryFilter = filter;
    return filter;
}

// Runs with the dialog's window as the current port.
template <typename Body> void InDialogPort(DialogContext* dialog, Body body) {
    // The dialog must not be null here; callers test it first. Without a window the body still
    // runs, in whatever port is current.
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    if (dialog->form.window) SetCurrentPort(dialog->form.window);
    body();
    if (saved) TbxSetPort(saved);
}

// The rect is copied to the stack, so the pointer handed to the toolbox does not point into a
// block that can move.
void InvalidateObjectRect(DialogContext* dialog, Handle object) {
    if (!dialog->form.window) return;
    Rect r = reinterpret_cast<FormObjectRecord*>(TbxDeref(object))->rect;
    InDialogPort(dialog, [&] { TbxInvalRect(&r); });
}

// The event is dispatched before this returns, so callers put their arguments in the form record
// first and may read results from it afterwards. Fields other than kind and message stay zero.
void SendFormEvent(DialogContext* dialog, int16_t kind, uint32_t message = 0) {
    if (!dialog) return;
    Entered entered(dialog);
    ToolboxEvent event{};
    event.kind = kind;
    event.message = message;
    DispatchFormEvent(&dialog->form, &event);
}
} // namespace

// --- The values a dialog takes ---

namespace {
template <typename T> T ReadAt(const uint8_t* p) {
    T x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

// The handles a value owns, gathered while its layout is checked: each must
// be live, hold what the value says it holds, and be owned once.
class ValueCheck {
public:
    // Checking also gathers the handles, so OwnedOnce is meaningful after this has returned true.
    // The short form is the one used for the rows of a two-dimensional array.
    bool Value(const uint8_t* v, bool shortForm);
    // No handle is owned twice.
    bool OwnedOnce() {
        // Sorting brings equal handles side by side: A, B, A becomes A, A, B, and the neighbour
        // search finds the pair.
        std::sort(owned_.begin(), owned_.end());
        return std::adjacent_find(owned_.begin(), owned_.end()) == owned_.end();
    }

private:
    // Null handles are not entered here, so two empty texts in one array do not count as one
    // handle owned twice.
    std::vector<Handle> owned_;
    // A handle the value owns: null where allowed, else live and at least
    // `size` bytes long.
    bool Owned(Handle h, int64_t size, bool mayBeNull) {
        if (!h) return mayBeNull;
        // A handle longer than the value needs is accepted; a shorter one would let later reads
        // run past its end.
        if (!TbxIsValidHandle(h) || TbxGetHandleSize(h) < size) return false;
        owned_.push_back(h);
        return true;
    }
    // The handle of `size` bytes of data: none only when there are none.
    bool Data(Handle h, int64_t size) { return size >= 0 && Owned(h, size, size == 0); }
    bool Array(const uint8_t* v, bool shortForm);
};

bool ValueCheck::Value(const uint8_t* v, bool shortForm) {
    const uint8_t type = v[0];
    const uint8_t* payload = v + kValuePayload;
    // Arrays go first, since they are the one kind allowed in both forms. In the short form
    // anything else must be undefined.
    if (IsArrayValueType(type)) return Array(v, shortForm);
    if (shortForm) return type == kUndefinedValue;
    switch (type) {
    // An alpha value keeps its characters in the payload behind a length byte and owns no handle,
    // so the length is all there is to check.
    case kAlphaValue: return payload[0] <= kAlphaValueLength;
    case kTextValue: {
        // The length is a signed 16-bit number, and Data refuses a negative one. Length 0 may come
        // with no handle; length 5 without a handle fails.
        return Data(ReadAt<Handle>(v + kValueTextHandle), ReadAt<int16_t>(payload));
    }
    case kPictureValue:
    case kBlobValue: {
        // Pictures and blobs carry a 32-bit size and keep their handle at another offset than a
        // text does.
        return Data(ReadAt<Handle>(v + kValueBlockHandle), ReadAt<int32_t>(payload));
    }
    case kPointerValue: return Owned(ReadAt<Handle>(payload), kPointerRecordSize, true);
    case kCompositeValue: {
        // The record holds a count at offset 2 and 2 + count handles from offset 4, which makes 12
        // + 4 * count bytes. A count of 3 needs 24 bytes, with handles at 4, 8, 12, 16 and 20.
        const Handle record = ReadAt<Handle>(payload);
        if (!record) return true;
        // The fixed 12 bytes must be known to exist before the count can be read from them.
        if (!Owned(record, 12, false)) return false;
        const int16_t count = ReadAt<int16_t>(reinterpret_cast<const uint8_t*>(TbxDeref(record)) + 2);
        if (count < 0 || TbxGetHandleSize(record) < 12 + 4 * int32_t(count)) return false;
        for (int32_t i = 0; i < 2 + count; ++i) {
            const uint8_t* at = reinterpret_cast<const uint8_t*>(TbxDeref(record)) + 4 + 4 * i;
            // The inner handles may be null. Their lengths are not known here, so being live and
            // owned once is all that is asked.
            if (!Owned(ReadAt<Handle>(at), 0, true)) return false;
        }
        return true;
    }
    case kStringValue: return ReadAt<int16_t>(payload) >= 0 && ReadAt<int16_t>(payload) <= 255;
    default:
        // The plain values own nothing; a code past the last type is none.
        return type <= kTimeArray;
    }
}

// The steps depend on each other: find the element size, prove that the block holds all elements,
// and then look inside them for handles.
bool ValueCheck::Array(const uint8_t* v, bool shortForm) {
    const uint8_t type = v[0];
    const int32_t count = ReadAt<int32_t>(v + kValuePayload);
    const Handle block = ReadAt<Handle>(v + kValueBlockHandle);
    // Even an array of size 0 needs a block, because it still has its element zero. The length
    // asked for is 0 for now, as the real need is known once the stride is.
    if (count < 0 || !Owned(block, 0, false)) return false;
    // Elements run from 0 to count, hence one more than the count. The 64-bit type keeps the
    // largest count from overflowing here and in the products below.
    const int64_t elements = int64_t(count) + 1;
    int64_t stride = 0, bytes = 0;
    if (type == kBooleanArray) {
        // Booleans take one bit each, rounded up to 16-bit words: size 0 has one element and needs
        // 2 bytes, size 16 has 17 elements and needs 4.
        bytes = (elements + 15) / 16 * 2;
    } else if (type == kStringArray) {
        // A string array's block begins with its own 2-byte stride, which must be present before
        // it is read. With size 3 and stride 21 the block needs 2 + 4 * 21 = 86 bytes.
        if (TbxGetHandleSize(block) < 2) return false;
        stride = ReadAt<int16_t>(reinterpret_cast<const uint8_t*>(TbxDeref(block)));
        if (stride < 2) return false;
        bytes = 2 + elements * stride;
    } else {
        // The blank value carries nothing but the type, to ask for the element size; a result of
        // zero or less means a type that cannot be walked.
        TypedValue shape{};
        shape.type = type;
        stride = ArrayElementSize(&shape);
        if (stride <= 0) return false;
        bytes = elements * stride;
    }
    // This test must come before the copy: it bounds the vector by the block's real length, so a
    // huge count fails here rather than allocating and reading that much.
    if (TbxGetHandleSize(block) < bytes) return false;
    // What the elements own, read from a copy: checking an element may not
    // move the block, but a copy keeps the reads plainly inside it.
    std::vector<uint8_t> copy(static_cast<size_t>(bytes));
    std::memcpy(copy.data(), TbxDeref(block), size_t(bytes));
    for (int64_t i = 0; i < elements; ++i) {
        // String elements start behind the 2-byte stride, all others at the start of the block.
        // For booleans the stride is 0, and the switch reads nothing from them.
        const uint8_t* element = copy.data() + (type == kStringArray ? 2 : 0) + i * stride;
        switch (type) {
        case kTextArray:
            // A text element is a 2-byte length followed by its handle.
            if (!Data(ReadAt<Handle>(element + 2), ReadAt<int16_t>(element))) return false;
            break;
        case kPictureArray:
        case kBlobArray:
            // Such an element is a bare handle with no length beside it, so there is no size to
            // compare; null stands for an empty element.
            if (!Owned(ReadAt<Handle>(element), 0, true)) return false;
            break;
        case kStringArray:
            // The stride includes the length byte, so a stride of 21 leaves room for 20 characters
            // and a length of 21 is refused.
            if (element[0] >= stride) return false;
            break;
        // Refusing this type in short form stops the recursion after one level of rows. The rows
        // add to the same list of handles, so a block shared by two rows is found by OwnedOnce.
        case kTwoDimensionalArray:
            // Each row is an array in its short form, or undefined.
            if (shortForm || !Value(element, true)) return false;
            break;
        default: break;
        }
    }
    return true;
}
} // namespace

// The layout must pass before the duplicates are looked for, since a failed walk has gathered just
// part of the handles.
bool IsSoundDialogValue(const TypedValue* value) {
    if (!value) return false;
    ValueCheck check;
    return check.Value(reinterpret_cast<const uint8_t*>(value), false) && check.OwnedOnce();
}

// --- Variables ---

void GetDialogValue(DialogContext* dialog, const char* name, TypedValue* value) { Fetch(dialog, name, value); }

// Once past the first test this function takes over the value's handles: they end in the variable
// or are disposed. releaseOld must be false when the caller has already disposed the old value or
// is storing the same handles back.
void SetDialogValue(DialogContext* dialog, const char* name, const TypedValue* value, bool releaseOld) {
    // A value whose handles are gone, too short or owned twice cannot be
    // taken, nor safely freed: it stays its caller's and nothing changes.
    if (!IsSoundDialogValue(value)) return;
    if (!dialog || !name || !name[0]) {
        // Without a place to store it the value is disposed here, so callers need no clean-up of
        // their own. A copy is used because the caller's value is const.
        TypedValue given = *value;
        DisposeValue(&given);
        return;
    }
    VariableDesignator d;
    Designator(name, d);
    Entered entered(dialog);
    if (releaseOld) {
        TypedValue old{};
        FetchVariable(d, &old);
        if (old.type != kUndefinedValue) {
            DisposeValue(&old);
            // What DisposeValue leaves is stored at once, so the variable does not go on holding
            // the released value while the new one is being stored.
            StoreVariable(d, &old);
        }
    }
    StoreVariable(d, value);
    // A store that failed for memory left the value without an owner.
    TypedValue stored{};
    FetchVariable(d, &stored);
    // The value is read back and both the type and the payload bytes compared; a difference means
    // that the variable did not take it, and the given handles are disposed.
    if (stored.type != value->type ||
        std::memcmp(stored.payload, value->payload, size_t(StoredPayloadSize(value))) != 0) {
        TypedValue given = *value;
        DisposeValue(&given);
    }
    // The object being entered shows the variable's new value at once.
    Handle object = dialog->form.entryObject;
    // Both are needed: an object can be the entry object with no text open. The designator begins
    // with a length byte, so it serves directly as the name to compare.
    if (object && dialog->form.entryText) {
        auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(object));
        if (header->type == kActiveObjectType &&
            MatchesName(reinterpret_cast<ActiveObjectRecord*>(header)->variableName, d))
            SetEntryTextFromVariable(object, true, dialog->form.entryText, dialog->form.entryFormat);
    }
}

// Reals are cut toward zero, so -2.7 gives -2. An array answers with its current element number,
// the counterpart of what SetDialogNumber changes, and any other type gives 0.
int32_t GetDialogNumber(DialogContext* dialog, const char* name) {
    TypedValue value{};
    Fetch(dialog, name, &value);
    if (value.type == kLongValue) return At<int32_t>(value, 2);
    if (value.type == kRealValue) return int32_t(std::trunc(At<double>(value, 2)));
    if (IsArrayValueType(value.type)) return At<int16_t>(value, kValueArrayCurrent);
    return 0;
}

void SetDialogNumber(DialogContext* dialog, const char* name, int32_t number) {
    // Replacing an array would release all its elements, so the move is tried first and the plain
    // long is the fallback.
    if (!MoveCurrentElement(dialog, name, number)) Replace(dialog, name, kLongValue, &number, 4);
}

// Unlike GetDialogNumber, this gives 0.0 for an array instead of the current element.
void GetDialogReal(DialogContext* dialog, const char* name, double* number) {
    TypedValue value{};
    Fetch(dialog, name, &value);
    *number = value.type == kLongValue   ? double(At<int32_t>(value, 2))
              : value.type == kRealValue ? At<double>(value, 2)
                                         : 0.0;
}

void SetDialogReal(DialogContext* dialog, const char* name, double number) {
    // On an array the number is cut to an element, so 2.9 selects element 2; otherwise the full
    // double is stored.
    if (!MoveCurrentElement(dialog, name, int32_t(std::trunc(number)))) Replace(dialog, name, kRealValue, &number, 8);
}

void GetDialogDate(DialogContext* dialog, const char* name, int16_t* date) {
    TypedValue value{};
    Fetch(dialog, name, &value);
    // A date is three 16-bit numbers, and the caller's array must have room for all three. Any
    // other type gives three zeros.
    if (value.type == kDateValue) std::memcpy(date, value.payload, 6);
    else date[0] = date[1] = date[2] = 0;
}

void SetDialogDate(DialogContext* dialog, const char* name, const int16_t* date) {
    Replace(dialog, name, kDateValue, date, 6);
}

int32_t GetDialogTime(DialogContext* dialog, const char* name) {
    TypedValue value{};
    Fetch(dialog, name, &value);
    // A long is not taken for a time here: anything but a time value gives 0.
    return value.type == kTimeValue ? At<int32_t>(value, 2) : 0;
}

void SetDialogTime(DialogContext* dialog, const char* name, int32_t seconds) {
    Replace(dialog, name, kTimeValue, &seconds, 4);
}

void GetDialogText(DialogContext* dialog, const char* name, uint8_t* text) {
    // The result is emptied first, so each early return leaves a valid empty string. The caller
    // must provide 256 bytes, the length byte and up to 255 characters.
    text[0] = 0;
    TypedValue value{};
    Fetch(dialog, name, &value);
    if (value.type == kTextArray || value.type == kStringArray) {
        int16_t current = At<int16_t>(value, kValueArrayCurrent);
        // Element 0 and the last element are both accepted. The current element can be any number
        // a setter stored, so it is tested before it is used as an index.
        if (current < 0 || current > ArraySize(&value)) return;
        if (value.type == kTextArray) GetTextElementAsPString(&value, current, text, 255);
        else GetStringElement(&value, current, text, 255);
    } else if (value.type == kTextValue || value.type == kStringValue) {
        CopyValueToPString(&value, text);
    }
}

// The handle returned is new and the caller's to dispose. A result of 0 covers a missing variable,
// another type, an empty text and a failed allocation alike.
Handle GetDialogTextAsHandle(DialogContext* dialog, const char* name) {
    TypedValue value{};
    Fetch(dialog, name, &value);
    if (value.type == kTextArray || value.type == kStringArray) {
        uint8_t text[256];
        // Going through GetDialogText reuses its range test on the current element and limits an
        // array element to 255 characters.
        GetDialogText(dialog, name, text);
        if (text[0] == 0) return 0;
        Handle h = TbxNewHandle(text[0]);
        if (h) std::memcpy(TbxDeref(h), text + 1, text[0]);
        return h;
    }
    if (value.type != kTextValue && value.type != kStringValue) return 0;
    Handle h = MakeTextHandleFromValue(&value);
    // An empty handle is disposed so that empty text gives 0 here just as it does for arrays.
    if (h && TbxGetHandleSize(h) == 0) {
        TbxDisposeHandle(h);
        return 0;
    }
    return h;
}

void SetDialogText(DialogContext* dialog, const char* name, const uint8_t* text) {
    TypedValue value{};
    Fetch(dialog, name, &value);
    // A string variable keeps its type, because its fetched value is what gets filled in. Any
    // other value, an array included, is disposed and gives way to a fresh one.
    if (value.type != kStringValue) {
        DisposeValue(&value);
        value = TypedValue{};
    }
    SetValueFromPString(text, &value);
    // The old value was disposed above where that was needed; releasing it again in SetDialogValue
    // would free the same handles twice.
    SetDialogValue(dialog, name, &value, false);
}

namespace {
// The variable becomes a value of the type owning the handle (0: empty).
void AdoptHandle(DialogContext* dialog, const char* name, uint8_t type, Handle h) {
    TypedValue value{};
    value.type = type;
    int32_t size = h ? TbxGetHandleSize(h) : 0;
    if (type == kTextValue) {
        // A text length has 16 bits, so a handle of 40000 bytes is recorded as 32767. The handle
        // itself is not shortened, which the value check allows.
        int16_t length = int16_t(std::min<int32_t>(size, 32767));
        std::memcpy(value.payload, &length, 2);
        std::memcpy(reinterpret_cast<uint8_t*>(&value) + kValueTextHandle, &h, 4);
    } else {
        std::memcpy(value.payload, &size, 4);
        std::memcpy(reinterpret_cast<uint8_t*>(&value) + kValueBlockHandle, &h, 4);
    }
    SetDialogValue(dialog, name, &value, true);
}
} // namespace

// The variable takes the handle over, so the caller must not dispose it or keep using it
// afterwards. A handle of 0 sets an empty text.
void SetDialogTextFromHandle(DialogContext* dialog, const char* name, Handle text) {
    AdoptHandle(dialog, name, kTextValue, text);
}

void SetDialogPicture(DialogContext* dialog, const char* name, Handle picture) {
    AdoptHandle(dialog, name, kPictureValue, picture);
}

bool GetDialogListSelection(DialogContext* dialog, const char* name, int32_t* reference, int16_t* number,
                            uint8_t* text) {
    // Each output is optional, and those given are cleared first, so a false result leaves them at
    // 0 and empty.
    if (reference) *reference = 0;
    if (number) *number = 0;
    if (text) text[0] = 0;
    // The variable's number is the reference of the list, so a variable that holds none ends in
    // the false return.
    HierList* list = HierListFromRef(GetDialogNumber(dialog, name));
    if (!list) return false;
    // Lines count from 1; a selection of 0 or one past the last line means that nothing is
    // selected.
    if (list->selectedLine < 1 || list->selectedLine > list->lineCount) return false;
    HierItem item = FindListItemAtPosition(list, list->selectedLine);
    if (!item) return false;
    HierListItem* p = HierItemPtr(item);
    if (reference) *reference = p->objectRef;
    if (number) *number = p->number;
    if (text) {
        // The text is cut to 80 characters, so the caller's buffer needs 81 bytes.
        uint8_t n = std::min<uint8_t>(p->text[0], 80);
        text[0] = n;
        std::memcpy(text + 1, p->text + 1, n);
    }
    return true;
}

bool IsDialogVariableEnabled(DialogContext* dialog, const char* name) {
    bool enabled = false;
    if (!dialog) return false;
    WithDialogTable(dialog, [&] {
        if (Handle record = RecordOf(name)) {
            uint16_t flags;
            std::memcpy(&flags, TbxDeref(record) + kVariableFlags, 2);
            // Bit 15 set means disabled. A missing variable leaves the default and so reads as not
            // enabled.
            enabled = (flags & 0x8000) == 0;
        }
    });
    return enabled;
}

void SetDialogVariableEnabled(DialogContext* dialog, const char* name, uint8_t enable) {
    if (!dialog) return;
    // As every setter, it creates a missing variable: a button's variable
    // exists only once something set it, and its state must be kept.
    bool missing = false;
    WithDialogTable(dialog, [&] { missing = RecordOf(name) == 0; });
    // The variable is created between the two lookups, not inside one, so the second lookup
    // installs the table as it stands after the addition.
    if (missing) SetDialogNumber(dialog, name, 0);
    WithDialogTable(dialog, [&] {
        Handle record = RecordOf(name);
        if (!record) return;
        uint8_t* p = TbxDeref(record);
        uint16_t flags;
        std::memcpy(&flags, p + kVariableFlags, 2);
        const bool disabled = (flags & 0x8000) != 0;
        // When the state is already as asked, nothing is written and no redisplay is requested.
        // With the disabled bit set and enable 0 both sides are true, and it returns.
        if (disabled == !enable) return;
        // Just bit 15 changes: 0xC000 becomes 0x4000 when enabling, and 0x4000 becomes 0xC000 when
        // disabling.
        flags = uint16_t(enable ? flags & ~0x8000 : flags | 0x8000);
        MarkForRedisplay(p, flags);
    });
}

// The change mark is bit 14 with the change mask: bit 13 is the variable's
// fixed-type flag and must not be written here.
void MarkDialogVariableChanged(DialogContext* dialog, const char* name) {
    if (!dialog) return;
    WithDialogTable(dialog, [&] {
        Handle record = RecordOf(name);
        if (!record) return;
        uint8_t* p = TbxDeref(record);
        uint16_t flags;
        std::memcpy(&flags, p + kVariableFlags, 2);
        MarkForRedisplay(p, flags);
    });
}

void NewBooleanArrayValue(TypedValue* value) {
    *value = TypedValue{};
    // The former content is overwritten without being released, so the value passed in must not
    // own handles that are still needed.
    value->type = kUndefinedValue;
    DeclareArray(value, kBooleanType, 0, true, 0);
}

// --- Objects by variable name ---

void SetDialogObjectEnterable(DialogContext* dialog, const char* name, uint8_t enterable) {
    ForEachVariableObject(dialog, name, [&](Handle object) {
        ActiveObjectRecord* a = Active(object);
        // A plain variable object takes entry if it has entry attributes, as one does that was
        // made unenterable here before. The attributes stay when the kind changes, and that is
        // what lets it be switched back.
        const bool takes = a->kind == kEnterableVariableKind || a->kind == kHierarchicalListKind ||
                           (a->kind == kVariableKind && a->entryFilter);
        if (takes) {
            if (Handle filter = EntryAttributes(object)) {
                reinterpret_cast<EntryFilterRecord*>(TbxDeref(filter))->enterable = enterable ? 1 : 0;
                a = Active(object);
                // A hierarchical list keeps its kind and is governed by the enterable field alone;
                // the other two kinds switch between each other.
                if (a->kind == kEnterableVariableKind || a->kind == kVariableKind)
                    a->kind = enterable ? kEnterableVariableKind : kVariableKind;
            }
        }
        Active(object)->header.changed = 1;
    });
}

void SetDialogObjectEntryRange(DialogContext* dialog, const char* name, const uint8_t* limit, uint8_t minimum) {
    ForEachVariableObject(dialog, name, [&](Handle object) {
        if (Active(object)->kind != kEnterableVariableKind) return;
        Handle filter = EntryAttributes(object);
        if (!filter) return;
        auto* record = reinterpret_cast<EntryFilterRecord*>(TbxDeref(filter));
        // The 12 bytes start at the type field and cover the limit that follows it, so the caller
        // must pass the type and value together in the record's own layout.
        std::memcpy(minimum ? &record->minimumType : &record->maximumType, limit, 12);
    });
}

void SetDialogObjectEntryFilter(DialogContext* dialog, const char* name, const uint8_t* filter) {
    ForEachVariableObject(dialog, name, [&](Handle object) {
        if (Active(object)->kind != kEnterableVariableKind) return;
        Handle attributes = EntryAttributes(object);
        if (!attributes) return;
        // The filter is a length byte and its characters at the end of the record, so the record
        // grows with it: "abc" needs 4 bytes past the offset. A shorter filter leaves the handle
        // at its size.
        const int32_t size = int32_t(offsetof(EntryFilterRecord, filter)) + filter[0] + 1;
        if (TbxGetHandleSize(attributes) < size) {
            TbxSetHandleSize(attributes, size);
            // The size is read again to learn whether the growth worked; if it did not, the old
            // filter stays whole.
            if (TbxGetHandleSize(attributes) < size) return;
        }
        std::memcpy(reinterpret_cast<EntryFilterRecord*>(TbxDeref(attributes))->filter, filter, size_t(filter[0]) + 1);
    });
}

void SetDialogObjectFormat(DialogContext* dialog, const char* name, const uint8_t* format) {
    ForEachVariableObject(dialog, name, [&](Handle object) {
        // The format goes into the title at the end of the object's record, the same place
        // SetDialogStaticText writes for active objects.
        const int32_t size = int32_t(offsetof(ActiveObjectRecord, title)) + format[0] + 1;
        if (TbxGetHandleSize(object) < size) {
            TbxSetHandleSize(object, size);
            if (TbxGetHandleSize(object) < size) return;
        }
        std::memcpy(Active(object)->title, format, size_t(format[0]) + 1);
    });
}

void SetDialogObjectFont(DialogContext* dialog, const char* name, uint8_t style, int16_t font, int16_t size,
                         uint8_t attribute) {
    ForEachVariableObject(dialog, name, [&](Handle object) {
        ActiveObjectRecord* a = Active(object);
        a->face = style;
        a->font = font;
        a->size = size;
        a->optionA = attribute;
    });
    // The variable's value is then stored back unchanged. StoreVariable is called directly,
    // without releasing anything, because these are the handles the variable already holds; an
    // undefined variable is left alone.
    TypedValue value{};
    Fetch(dialog, name, &value);
    VariableDesignator d;
    Designator(name, d);
    Entered entered(dialog);
    if (value.type != kUndefinedValue) StoreVariable(d, &value);
}

void GetDialogVariableObjectInfo(DialogContext* dialog, const char* name, uint8_t* style, int16_t* font,
                                 int16_t* size, uint8_t* attribute) {
    // With several matches the last one visited decides, and with none the outputs are not
    // written, so the caller should set them beforehand.
    ForEachVariableObject(dialog, name, [&](Handle object) {
        ActiveObjectRecord* a = Active(object);
        *style = a->face;
        *font = a->font;
        *size = a->size;
        *attribute = a->optionA;
    });
}

void SetDialogObjectAttribute(DialogContext* dialog, const char* name, uint8_t attribute) {
    ForEachVariableObject(dialog, name, [&](Handle object) {
        Active(object)->byte3 = attribute;
        InvalidateObjectRect(dialog, object);
    });
}

// The window's port must be current, as the invalidation goes to the current port; the callers
// here wrap it in InDialogPort. An object already in the wanted state is left alone, so repeated
// calls do not move it twice.
void SetFormObjectVisible(Handle object, uint8_t visible) {
    if (!object) return;
    auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(object));
    if ((header->hidden == 0) == (visible != 0)) return;
    auto move = [&](int16_t d) {
        Rect& r = header->rect;
        // All four edges shift by the same amount, so the object moves both across and down.
        // Hiding turns top 10, left 20, bottom 30, right 120 into -9990, -9980, -9970, -9880. The
        // clamp keeps an edge from wrapping round in 16 bits.
        auto shift = [d](int16_t v) { return int16_t(std::clamp(int32_t(v) + d, -32768, 32767)); };
        r = Rect{shift(r.top), shift(r.left), shift(r.bottom), shift(r.right)};
    };
    auto invalidate = [&] {
        // The copy is widened by 3 on each side, so what is drawn just outside the rect is redrawn
        // too; the object's own rect stays as it is.
        Rect r = header->rect;
        r.top = int16_t(r.top - 3), r.left = int16_t(r.left - 3);
        r.bottom = int16_t(r.bottom + 3), r.right = int16_t(r.right + 3);
        TbxInvalRect(&r);
    };
    if (visible) {
        // The order differs by direction: showing moves the object back and then invalidates,
        // hiding invalidates first, so in both cases the area on screen is marked. The sign test
        // skips the move for an object that was hidden without being shifted.
        if (header->rect.right < 0) move(10000);
        invalidate();
    } else {
        invalidate();
        if (header->rect.right > 0) move(-10000);
    }
    header->hidden = visible ? 0 : 1;
    header->changed = 1;
}

void SetDialogVariableObjectsVisible(DialogContext* dialog, const char* name, uint8_t visible) {
    if (!dialog) return;
    // The port is set once around the whole walk, since each visited object may invalidate.
    InDialogPort(dialog, [&] { ForEachVariableObject(dialog, name, [&](Handle o) { SetFormObjectVisible(o, visible); }); });
}

void GetDialogVariableObjectRect(DialogContext* dialog, const char* name, Rect* rect) {
    *rect = Rect{};
    if (!dialog || !dialog->form.pageContainer) return;
    uint8_t pname[256];
    CStringToPascal(name, pname);
    // One object is looked up, not all that share the variable. A hidden object gives the shifted
    // rect that SetFormObjectVisible left it with.
    if (Handle object = FindVariableObjectByName(dialog->form.pageContainer, pname))
        *rect = reinterpret_cast<FormObjectRecord*>(TbxDeref(object))->rect;
}

void InvalidateDialogVariableObject(DialogContext* dialog, const char* name, const Rect* rect) {
    if (!dialog || !dialog->form.pageContainer) return;
    Entered entered(dialog);
    uint8_t pname[256];
    CStringToPascal(name, pname);
    uint8_t objectName[32];
    // The given name, cut to 31 characters, is the fallback used as an object name when no object
    // shows such a variable.
    std::memcpy(objectName, pname, size_t(std::min<uint8_t>(pname[0], 31)) + 1);
    objectName[0] = std::min<uint8_t>(pname[0], 31);
    // The selection below works by object name, so a variable's object is translated to its own
    // name first.
    if (Handle object = FindVariableObjectByName(dialog->form.pageContainer, pname))
        std::memcpy(objectName, reinterpret_cast<FormObjectRecord*>(TbxDeref(object))->name, 32);
    InvalidateSelectedFormObjects(&dialog->form, FormObjectSelection{nullptr, objectName, 0}, rect, false);
}

namespace {
bool ActiveHierListKind(Handle object) {
    auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(object));
    // The type must be tested first, because kind is a field of active objects.
    return header->type == kActiveObjectType &&
           reinterpret_cast<ActiveObjectRecord*>(header)->kind == kHierarchicalListKind;
}
} // namespace

void EditDialogHierListItem(DialogContext* dialog, const char* name) {
    if (!dialog) return;
    // Going to the object comes first, since the code below works on whichever object then has the
    // entry. If that is not a hierarchical list, nothing is edited.
    GotoDialogObject(dialog, name);
    Entered entered(dialog);
    Handle object = dialog->form.entryObject;
    if (!object || !ActiveHierListKind(object)) return;
    HierList* list = SyncObjectVariable(object);
    if (!list) return;
    InDialogPort(dialog, [&] { BeginHierListItemEdit(list); });
    // No editing record means that the edit did not begin, and the form's focus and entry text
    // must then stay as they are.
    if (!list->editRecord) return;
    dialog->form.listHasFocus = 1;
    // The form types into and closes the list's editing record as its entry
    // text; the list clears the form's slot when the editing ends on its
    // side (a click elsewhere in the list), so the form never keeps a
    // record that is gone.
    dialog->form.entryText = list->editRecord;
    list->editOwner = &dialog->form.entryText;
}

void ReleaseDialogListReference(DialogContext* dialog, HierList* list) {
    if (!dialog || !list) return;
    Entered entered(dialog);
    Handle object = dialog->form.entryObject;
    const bool shown = object && ActiveHierListKind(object) && SyncObjectVariable(object) == list;
    // The second test catches a list whose record is the form's entry text although the entry
    // object no longer shows it. The form lets go of the record before the edit is ended below, so
    // it does not keep a handle the list is about to close.
    if (shown || (list->editRecord && dialog->form.entryText == list->editRecord)) {
        dialog->form.entryText = 0;
        dialog->form.listHasFocus = 0;
    }
    // The edited text goes into its line before the caller changes the
    // list or saves it.
    InDialogPort(dialog, [&] { EndHierListItemEdit(list); });
    // Another dialog's slot may be registered as the owner, so it is cleared only when it is this
    // dialog's.
    if (list->editOwner == &dialog->form.entryText) list->editOwner = nullptr;
}

// --- Objects by object name ---

void GetDialogObjectRect(DialogContext* dialog, const char* name, Rect* rect) {
    *rect = Rect{};
    if (!dialog || !dialog->form.pageContainer) return;
    uint8_t pname[256];
    CStringToPascal(name, pname);
    // This searches by the object's own name, where GetDialogVariableObjectRect searches by its
    // variable; a name not found leaves the empty rect.
    if (Handle object = FindFormObjectByName(dialog->form.pageContainer, pname))
        *rect = reinterpret_cast<FormObjectRecord*>(TbxDeref(object))->rect;
}

void SetDialogNamedObjectsVisible(DialogContext* dialog, const char* name, uint8_t visible) {
    if (!dialog) return;
    InDialogPort(dialog, [&] { ForEachNamedObject(dialog, name, [&](Handle o) { SetFormObjectVisible(o, visible); }); });
}

void RefreshDialogObjectText(DialogContext* dialog, const char* name) {
    if (!dialog) return;
    // The context is entered around the walk because the references in the text are expanded
    // there, and their names must resolve in the dialog's table.
    Entered entered(dialog);
    ForEachNamedObject(dialog, name, [&](Handle object) {
        auto* t = reinterpret_cast<TextObjectRecord*>(TbxDeref(object));
        if ((t->header.type != kTextObjectType && t->header.type != kFramedTextObjectType) || !t->storedText) return;
        Handle copy = t->storedText;
        // On success `copy` is a new handle, so storedText keeps its unexpanded references for the
        // next refresh. On failure the object keeps the text it had.
        if (TbxHandToHand(&copy) != 0 || !copy) return;
        t = reinterpret_cast<TextObjectRecord*>(TbxDeref(object));
        // The old text is disposed after the duplicate exists, so the object is not left without
        // text when memory is short.
        if (t->text) TbxDisposeHandle(t->text);
        t->text = copy;
        ExpandTextReferences(copy, 0, 0);
        t = reinterpret_cast<TextObjectRecord*>(TbxDeref(object));
        // Expanding can change the length, so it is taken from the handle afterwards and through a
        // freshly fetched record pointer.
        t->textLength = int16_t(TbxGetHandleSize(copy));
        InvalidateObjectRect(dialog, object);
    });
}

// For text objects this replaces the shown text and leaves storedText alone, so a later
// RefreshDialogObjectText brings the stored text back.
void SetDialogStaticText(DialogContext* dialog, const char* name, uint8_t byVariable, const uint8_t* text) {
    if (!dialog) return;
    Entered entered(dialog);
    auto apply = [&](Handle object) {
        auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(object));
        if (header->type == kTextObjectType || header->type == kFramedTextObjectType) {
            auto* t = reinterpret_cast<TextObjectRecord*>(header);
            if (!t->text) t->text = TbxNewHandle(0);
            Handle h = reinterpret_cast<TextObjectRecord*>(TbxDeref(object))->text;
            if (!h) return;
            TbxSetHandleSize(h, text[0]);
            // If the handle could not be resized, the new characters are not copied and the
            // recorded length stays.
            if (TbxGetHandleSize(h) != text[0]) return;
            std::memcpy(TbxDeref(h), text + 1, text[0]);
            reinterpret_cast<TextObjectRecord*>(TbxDeref(object))->textLength = text[0];
        } else if (header->type == kActiveObjectType) {
            const int32_t size = int32_t(offsetof(ActiveObjectRecord, title)) + text[0] + 1;
            if (TbxGetHandleSize(object) < size) {
                TbxSetHandleSize(object, size);
                if (TbxGetHandleSize(object) < size) return;
            }
            std::memcpy(Active(object)->title, text, size_t(text[0]) + 1);
        } else {
            return;
        }
        InvalidateObjectRect(dialog, object);
    };
    // By variable the walk meets active objects only, so the branch for text objects is reached
    // through the object name.
    if (byVariable) ForEachVariableObject(dialog, name, apply);
    else ForEachNamedObject(dialog, name, apply);
}

// --- Form events ---

void BeginDialogUpdate(DialogContext* dialog) {
    if (!dialog) return;
    ProcessRecord* p = CurrentProcessRecord();
    // A level of -1 means that no update is open. The first call records one more than the current
    // entry level and nested calls keep that number, though each call sends its event.
    if (dialog->updateLevel == -1) dialog->updateLevel = int16_t((p ? p->entryLevel : 0) + 1);
    SendFormEvent(dialog, kFormBeginRefresh);
}

// The recorded level is left as it is; EndDialogUpdateAtLevel is what resets it.
void EndDialogUpdate(DialogContext* dialog) { SendFormEvent(dialog, kFormEndRefresh); }

void EndDialogUpdateAtLevel(DialogContext* dialog) {
    if (!dialog) return;
    ProcessRecord* p = CurrentProcessRecord();
    // An update begun at entry level 2 records 3. At level 4 the call just leaves one entry level;
    // at level 3 or below it ends the refresh and resets the mark to -1.
    if (dialog->updateLevel < (p ? p->entryLevel : 0)) {
        LeaveEntryLevel();
        return;
    }
    SendFormEvent(dialog, kFormEndRefresh);
    dialog->updateLevel = -1;
}

void RunDialogFormMethod10(DialogContext* dialog) { SendFormEvent(dialog, kFormRunFormMethod); }

bool ValidateDialogEntry(DialogContext* dialog, uint8_t* objectName) {
    if (objectName) objectName[0] = 0;
    if (!dialog) return true;
    // The name is cleared before the event, so what is copied out afterwards was set during this
    // validation; the caller's buffer needs 32 bytes. The function returns true in every case, so
    // the name is what carries the outcome.
    dialog->form.currentObjectName[0] = 0;
    SendFormEvent(dialog, kFormValidateEntry);
    if (objectName) std::memcpy(objectName, dialog->form.currentObjectName, 32);
    return true;
}

void SendDialogMenuChoice(DialogContext* dialog, int32_t menuChoice) {
    SendFormEvent(dialog, kFormMenuChoice, uint32_t(menuChoice));
}

void GotoDialogObject(DialogContext* dialog, const char* name) {
    if (!dialog) return;
    uint8_t pname[256];
    CStringToPascal(name, pname);
    // The name is cut to 31 characters and placed in the form before the event is sent, because
    // the event itself carries no name.
    pname[0] = std::min<uint8_t>(pname[0], 31);
    std::memcpy(dialog->form.gotoObjectName, pname, size_t(pname[0]) + 1);
    dialog->form.gotoNameIsReference = 0;
    SendFormEvent(dialog, kFormGoto);
}

void GotoDialogPage(DialogContext* dialog, int16_t page) {
    if (!dialog) return;
    // The page is passed through the form by the same kind of event that GotoDialogObject uses, so
    // it must be set before sending.
    dialog->form.pendingPage = page;
    SendFormEvent(dialog, kFormGoto);
}

// --- Queries ---

int16_t GetDialogCurrentPage(DialogContext* dialog) { return dialog ? dialog->form.currentPage : 0; }

void GetDialogFocusObjectName(DialogContext* dialog, uint8_t* name) {
    name[0] = 0;
    if (!dialog || !dialog->form.entryObject) return;
    // The whole 32-byte name field is copied, so the buffer needs that room even for a short name;
    // the length byte is then held to 31.
    std::memcpy(name, reinterpret_cast<FormObjectRecord*>(TbxDeref(dialog->form.entryObject))->name, 32);
    name[0] = std::min<uint8_t>(name[0], 31);
}

bool IsDialogFocusVariable(DialogContext* dialog, const char* name) {
    if (!dialog || !dialog->form.entryObject) return false;
    auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(dialog->form.entryObject));
    return header->type == kActiveObjectType &&
           NameEquals(reinterpret_cast<ActiveObjectRecord*>(header)->variableName, name);
}

void SetDialogTextSelection(DialogContext* dialog, int32_t start, int32_t end) {
    if (!dialog || !dialog->form.entryText) return;
    // The selection is set in the dialog's port, and the former port returns afterwards. With no
    // text being entered there is nothing to select, and the call ends above.
    InDialogPort(dialog, [&] { TbxTESetSelect(start, end, dialog->form.entryText); });
}

void GetDialogEventInfo(DialogContext* dialog, uint8_t* first, int32_t* value1, int32_t* value2, int32_t* value3,
                        uint8_t* second, int32_t* value4) {
    first[0] = second[0] = 0;
    *value1 = *value2 = *value3 = *value4 = 0;
    (void)dialog;
}
