// The runtime entries that read lists and descriptors laid out by the
// outside compiler: releasing a method's locals (23), reaching what a
// variable, element or pointer designates (25, 28), plug-in routine calls
// (33) and clearing variables by type (36). Every reference in them is
// checked against the arena; every walk is bounded.
#include "engine/lang/compiled/RuntimeEntries.h"

#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/Commands.h"
#include "engine/lang/compiled/CompiledManager.h"
#include "engine/lang/compiled/RuntimeValues.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/memory/ExtendedReals.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace compiled {
namespace {

// No walk of a descriptor goes further than this many items.
constexpr int kLongestWalk = 64;
// Signed, so it can be compared directly with the room counts, where a negative number has a
// meaning of its own.
constexpr int kValueSize = int(sizeof(TypedValue));
constexpr int16_t kClearVariable = -89;
// AccessField picks among these four by direction and by whether the walk left a byte offset.
constexpr int16_t kReadField = -2049, kWriteField = -2050, kReadFieldByte = -2064, kWriteFieldByte = -2065;
// First byte of the field reference that Follow builds and AccessField hands to the field
// commands.
constexpr uint8_t kFieldToken = 3;

// The bytes of compiled storage a value may take: to the end of its arena
// block, or a whole value for storage outside the arena.
int32_t RoomOf(const uint8_t* storage) {
    const int32_t room = CompiledStorageRoom(storage);
    // A negative room stands for storage outside the arena, such as a TypedValue on the C++ stack,
    // which is taken to hold a whole value. That lets StoreBack pass a local value where compiled
    // storage is expected.
    return room < 0 ? kValueSize : std::min(room, kValueSize);
}

// A value copied from compiled storage (its handles stay the storage's):
// all its block holds from there, which its type reads within.
TypedValue LoadValue(const uint8_t* storage) {
    // Zeroed first, because the copy may be shorter than a value: the bytes past the room then
    // read as 0 instead of stack leftovers.
    TypedValue v{};
    std::memcpy(&v, storage, size_t(RoomOf(storage)));
    return v;
}

// Writes the two header bytes, then just the payload the type uses, cut to the room left. Compiled
// variables can lie close together, so copying a whole TypedValue would run over the next one.
// With a room of 6, at most 4 payload bytes are written, whatever StoredPayloadSize answers.
void StoreValue(uint8_t* storage, const TypedValue& v) {
    const int32_t room = RoomOf(storage);
    std::memcpy(storage, &v, size_t(std::min(room, 2)));
    if (room > 2) std::memcpy(storage + 2, v.payload, size_t(std::clamp(StoredPayloadSize(&v), 0, room - 2)));
}

// A compiled reference item naming compiled storage, as compiled code
// hands a variable to a command.
void MakeReferenceItem(TypedValue* item, const uint8_t* storage) {
    // Bytes not set below must be 0. The item carries a 32-bit compiled reference at byte 4 in
    // place of a native address, so it does not depend on the width of a pointer.
    std::memset(item, 0, sizeof *item);
    uint8_t* b = reinterpret_cast<uint8_t*>(item);
    b[0] = kLongValue;
    b[1] = 1;
    b[2] = 5;
    b[3] = 3;
    const uint32_t reference = CompiledReferenceOf(storage);
    std::memcpy(b + 4, &reference, 4);
    b[34] = 1;
    const int32_t none = -1;
    std::memcpy(b + 36, &none, 4);
    std::memcpy(b + 40, &none, 4);
}

// The command number and result slot are globals that must be set before the dispatch. The slot is
// set even when the caller wants no result, so one left by an earlier command is not used again.
// Neither global is put back afterwards.
void CallCommand(int16_t command, void** parameters, int16_t count, TypedValue* result = nullptr) {
    CommandNumber = command;
    CommandResultSlot = result;
    ExecuteBuiltinCommand(parameters, count);
}

void MakeLongValue(TypedValue* v, int32_t n) {
    std::memset(v, 0, sizeof *v);
    v->type = kLongValue;
    std::memcpy(v->payload, &n, 4);
}

// An index value: a real rounded, an integer or a long; 0 otherwise.
int32_t IndexValue(uint32_t reference) {
    // Two bytes are enough to learn the type; each case then asks again for the full extent that
    // type needs, for example 10 bytes for a real (2 of header and 8 of payload). A reference that
    // fails either check gives 0, which a caller cannot tell from a stored index of 0.
    const uint8_t* v = CompiledStorageAt(reference, 2);
    if (!v) return 0;
    switch (v[0]) {
    case kRealValue:
        if (const uint8_t* real = CompiledStorageAt(reference, 10)) {
            double x;
            std::memcpy(&x, real + 2, 8);
            return RoundToLong(x);
        }
        return 0;
    case kIntegerValue: return CompiledStorageAt(reference, 4) ? ShortAt(v + 2) : 0;
    case kLongValue:
    case kTimeValue: return CompiledStorageAt(reference, 6) ? LongAt(v + 2) : 0;
    default: return 0;
    }
}

// A string array's declared length: its variable's size word when the
// tables know it, else the length that keeps its slots as they are.
int32_t DeclaredStringLength(uint32_t reference, const uint8_t* storage) {
    const uint8_t* entry = nullptr;
    // The size word is read high byte first: bytes 0x00 0x50 give a length of 80. Without a table
    // entry the length is one less than the slot size, so slots of 81 bytes also give 80.
    if (CompiledVariableAt(reference, &entry)) return int16_t(entry[kVariableSize] << 8 | entry[kVariableSize + 1]);
    const TypedValue array = LoadValue(storage);
    return StringArraySlotSize(&array) - 1;
}

// With range checking on, CheckArrayIndex decides. Otherwise the upper bound is inclusive because
// arrays have an element 0: an array of size 5 accepts 0 to 5, six slots in its data.
bool IndexFits(int32_t index, const TypedValue& array) {
    if (RangeChecking()) return CheckArrayIndex(index, ArraySize(&array), array.type);
    return index >= 0 && index <= ArraySize(&array);
}

// Where a walk stands: compiled storage (with a variable pointer's element
// index), a row of a two-dimensional array or an element of a pointer
// array (in the array's data handle), or a field.
struct Place {
    // The kind tells which members count: storage and element for kStorage, data and offset for
    // kRow and kPointerElement, field and byteOffset for kField. The others keep their defaults.
    enum Kind { kStorage, kRow, kPointerElement, kField } kind = kStorage;
    uint8_t* storage = nullptr;
    // -1 means the whole variable. 0 cannot serve as that mark, since it is a real element.
    int32_t element = -1;
    Handle data = 0;
    // Kept as an offset from the handle and not as an address, because the handle's memory may
    // move between the walk and the access. Users add it to a fresh TbxDeref.
    int32_t offset = 0;
    uint8_t field[2 + kFieldReferenceWords * 2] = {};
    // -1 means the whole field; 0 or more makes AccessField use the byte commands.
    int32_t byteOffset = -1;
};

TypedValue ValueAt(const Place& place) {
    if (place.kind == Place::kStorage) return LoadValue(place.storage);
    // Meant for storage and rows. A row is stored in the short form, so the bytes after
    // kShortValueSize stay 0; the two other kinds would give a zeroed value, and callers deal with
    // them before coming here.
    TypedValue v{};
    if (place.kind == Place::kRow) std::memcpy(&v, TbxDeref(place.data) + place.offset, kShortValueSize);
    return v;
}

// One index applied: a row of a two-dimensional array, an element of a
// pointer array, or the byte offset in a field's data.
bool Step(Place* place, int32_t index) {
    if (place->kind == Place::kField) {
        // Nothing is checked or read yet; the index is kept for AccessField, and a second index on
        // the same field would replace the first.
        place->byteOffset = index;
        return true;
    }
    // An element reached through a pointer, or one of a pointer array, takes no further index. The
    // list must follow it with a -1 item first, or the walk ends with error -10.
    if (place->kind == Place::kPointerElement || (place->kind == Place::kStorage && place->element >= 0)) {
        Report(-10);
        return false;
    }
    const TypedValue array = ValueAt(*place);
    if (array.type != kTwoDimensionalArray && array.type != kPointerArray) {
        Report(-10);
        return false;
    }
    if (!IndexFits(index, array)) return false;
    Handle data = HandleAt(array.payload + 4);
    const int32_t size = array.type == kTwoDimensionalArray ? kShortValueSize : kPointerRecordBytes;
    // The array's own count is not enough here, since the offset is later used for raw copies: the
    // handle must really hold the slot. Index 3 needs four slots, as slot 0 comes first.
    if (!data || !TbxIsValidHandle(data) || int64_t(index + 1) * size > TbxGetHandleSize(data)) {
        Report(-10);
        return false;
    }
    // Built apart and assigned whole, so that storage and element from the previous stop do not
    // linger in the new place.
    Place next;
    next.kind = array.type == kTwoDimensionalArray ? Place::kRow : Place::kPointerElement;
    next.data = data;
    next.offset = index * size;
    *place = next;
    return true;
}

// The pointer record a place holds; false when it holds no pointer.
bool PointerAt(const Place& place, PointerRecord* record, bool* empty) {
    *empty = false;
    // A pointer array holds its records inline, so the record is copied straight from the slot.
    // One with kind 0 and table 0 names nothing and counts as empty.
    if (place.kind == Place::kPointerElement) {
        std::memcpy(record, TbxDeref(place.data) + place.offset, sizeof *record);
        *empty = record->kind == 0 && record->field.table == 0;
        return true;
    }
    // Fields, and elements reached through a variable pointer, are not searched for another
    // pointer, so following them ends in Follow's -10.
    if (place.kind == Place::kField || (place.kind == Place::kStorage && place.element >= 0)) return false;
    const TypedValue v = ValueAt(place);
    if (v.type != kPointerValue) return false;
    // A pointer value holds a handle to its record. A missing, invalid or too short handle makes
    // the pointer empty but still a pointer, a difference Follow turns into different errors.
    Handle h = HandleAt(v.payload);
    *empty = !h || !TbxIsValidHandle(h) || TbxGetHandleSize(h) < int32_t(sizeof *record);
    if (!*empty) std::memcpy(record, TbxDeref(h), sizeof *record);
    return true;
}

// The pointer reached followed: to the variable it names (and its element)
// or to its field.
bool Follow(Place* place) {
    PointerRecord record;
    bool empty = false;
    // Two failures are kept apart: a place that holds no pointer reports -10 and ends the walk,
    // while an empty pointer reports 3 and aborts the compiled method as well.
    if (!PointerAt(*place, &record, &empty)) {
        Report(-10);
        return false;
    }
    if (empty) {
        Report(3);
        AbortCompiledMethod();
        return false;
    }
    Place next;
    // Kind 0 is a pointer to a field. The record's words after its first two bytes go behind the
    // token byte, in the layout AccessField copies into its command parameter.
    if (record.kind == 0) {
        next.kind = Place::kField;
        next.field[0] = kFieldToken;
        std::memcpy(next.field + 2, reinterpret_cast<const uint8_t*>(&record) + 2, kFieldReferenceWords * 2);
    } else {
        next.storage = CompiledStorageAt(PointerVariableAddress(record), 2);
        // The pointer may name one element of an array. The element stays an index here and is
        // resolved later, by AccessElement or DesignatedElementAddress.
        next.element = record.variable.element;
        if (!next.storage) {
            Report(-10);
            return false;
        }
    }
    *place = next;
    return true;
}

// Walks the index list from p; false when the walk stopped at an error.
bool Walk(const uint8_t* p, Place* place) {
    // Items are four bytes: 0 ends the list, -1 follows the pointer reached so far, and anything
    // else refers to a variable holding an index. Starting at a pointer to a two-dimensional
    // array, the list -1, R, 0 follows to the array and then takes the row numbered by R.
    for (int n = 0; n < kLongestWalk; ++n, p += 4) {
        const int32_t item = LongAt(p);
        if (item == 0) return true;
        if (!(item == -1 ? Follow(place) : Step(place, IndexValue(uint32_t(item))))) return false;
    }
    // No end mark within the bound counts as a failed walk, so nothing is moved through a
    // half-read list.
    return false;
}

// Reading: the native value takes the source, converted to its type (an
// unassigned variant takes the source's own type).
bool ReadInto(uint8_t* native, const TypedValue& source) {
    // Loaded for its type, which tells ConvertValueInto what to produce.
    TypedValue target = LoadValue(native);
    if (target.type == kVariantValue) {
        // A variant gives no type to convert to, so the source goes in through DuplicateValue
        // under its own type.
        TypedValue copy{};
        copy.type = kUndefinedValue;
        DuplicateValue(&source, &copy);
        copy.kind = 3;
        StoreValue(native, copy);
        return true;
    }
    // On failure StoreValue is not reached, and the bytes of the native slot stay as they were.
    if (!ConvertValueInto(&source, &target)) {
        Report(-7);
        return false;
    }
    StoreValue(native, target);
    return true;
}

// Writing: the target takes the native value, converted to the target's type.
bool WriteFrom(const TypedValue& native, TypedValue* target) {
    // The target is the caller's loaded copy, so after a true result the caller must still store
    // it back to where it came from.
    if (ConvertValueInto(&native, target)) return true;
    Report(-7);
    return false;
}

bool AccessField(int32_t direction, const Place& place, uint8_t* native) {
    TypedValue token{}, offset{};
    // The field bytes land on the start of the token value, so the type byte becomes kFieldToken
    // and the reference words follow from byte 2.
    std::memcpy(&token, place.field, sizeof place.field);
    MakeLongValue(&offset, place.byteOffset);
    void* parameters[3] = {&token, native, &offset};
    // A byte offset adds the third parameter; without one the offset value is built but not passed
    // on.
    const bool byte = place.byteOffset >= 0;
    if (direction == 0) {
        CallCommand(byte ? kReadFieldByte : kReadField, parameters, byte ? 3 : 2);
    } else {
        CallCommand(byte ? kWriteFieldByte : kWriteField, parameters, byte ? 3 : 2);
        // Released after a write, when the native value has been handed over. On a read the native
        // slot is the result and must survive.
        ReleaseVariantValue(native);
    }
    // True means that the command was called; its outcome is not looked at here.
    return true;
}

// An element of the array a variable pointer names.
bool AccessElement(int32_t direction, const Place& place, uint8_t* native) {
    TypedValue array = LoadValue(place.storage);
    if (!IsArrayType(array.type)) {
        Report(-10);
        return false;
    }
    if (!IndexFits(place.element, array)) return false;
    if (direction == 0) {
        TypedValue element{};
        GetArrayElement(&array, place.element, -1, false, &element);
        return ReadInto(native, element);
    }
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return false;
    // StoreCurrentArrayElement gets the array and the value but no index, so the index goes
    // through the process record. The process's own pair is put back right after, or the running
    // method would lose its current element.
    const int32_t keptIndex = p->elementIndex, keptSecond = p->secondElementIndex;
    p->elementIndex = place.element;
    p->secondElementIndex = -1;
    const TypedValue value = LoadValue(native);
    const bool stored = StoreCurrentArrayElement(&array, &value);
    p->elementIndex = keptIndex;
    p->secondElementIndex = keptSecond;
    // The store worked on a local copy of the array passed by address, so the copy goes back to
    // the variable whether or not the element was accepted.
    StoreValue(place.storage, array);
    if (!stored) Report(-7);
    return stored;
}

bool Access(int32_t direction, const Place& place, uint8_t* native) {
    // Direction 0 reads into native; any other direction writes from it.
    switch (place.kind) {
    case Place::kField: return AccessField(direction, place, native);
    case Place::kPointerElement: {
        uint8_t* element = TbxDeref(place.data) + place.offset;
        if (direction == 0) {
            // The native pointer gets a record of its own, so it does not depend on the array's
            // data. Allocating before the old record is freed leaves native as it was when memory
            // runs out.
            Handle h = TbxNewHandle(kPointerRecordBytes);
            if (!h) return false;
            // The array's data is dereferenced again because allocating the new handle may have
            // moved it.
            std::memcpy(TbxDeref(h), TbxDeref(place.data) + place.offset, kPointerRecordBytes);
            if (native[0] == kPointerValue) FreeHandleAt(native + 2);
            SetValueType(native, kPointerValue);
            std::memcpy(native + 2, &h, 4);
            return true;
        }
        if (native[0] != kPointerValue) {
            Report(-7);
            return false;
        }
        Handle h = HandleAt(native + 2);
        // Cleared first, so writing an empty pointer leaves kind 0 and table 0, which PointerAt
        // reads back as empty.
        std::memset(element, 0, kPointerRecordBytes);
        if (h && TbxIsValidHandle(h) && TbxGetHandleSize(h) >= kPointerRecordBytes)
            std::memcpy(element, TbxDeref(h), kPointerRecordBytes);
        return true;
    }
    case Place::kRow:
    case Place::kStorage: {
        if (place.kind == Place::kStorage && place.element >= 0) return AccessElement(direction, place, native);
        TypedValue current = ValueAt(place);
        if (direction == 0) return ReadInto(native, current);
        // Converted in a copy and stored after success, so a value that does not fit the target's
        // type leaves the target's bytes alone.
        if (!WriteFrom(LoadValue(native), &current)) return false;
        if (place.kind == Place::kStorage) StoreValue(place.storage, current);
        else std::memcpy(TbxDeref(place.data) + place.offset, &current, kShortValueSize);
        return true;
    }
    }
    return false;
}

// --- Plug-in routine calls ---

// The size of a parameter's block for its routine code.
int32_t BlockSize(int16_t code) {
    // Code 4 is a length byte and 255 characters; 5 is a two-byte length and a four-byte handle.
    // Codes 3 and 14 use the first 8 of their 10 bytes. Code 0 and the codes not listed fall to 4.
    switch (code) {
    case 1: return 2;
    case 3:
    case 13:
    case 14: return 10;
    case 4: return 256;
    case 5:
    case 6: return 6;
    case 10:
    case 15: return kValueSize;
    case 11: return kPointerRecordBytes;
    case 12: return 8;
    default: return 4;
    }
}

double RealOf(const TypedValue& v) {
    switch (v.type) {
    case kRealValue: {
        double x;
        std::memcpy(&x, v.payload, 8);
        return x;
    }
    case kLongValue:
    case kTimeValue: return LongAt(v.payload);
    default: return 0;
    }
}

// The block arrives cleared, so a value whose type does not suit the code mostly leaves zeros for
// the routine.
void FillBlock(uint8_t* block, int16_t code, const TypedValue& v) {
    switch (code) {
    case 1: {
        int16_t n = 0;
        // The number is cut to its low 16 bits: a long of 70000 arrives as 4464.
        if (v.type == kRealValue) n = int16_t(RoundToLong(RealOf(v)));
        else if (v.type == kLongValue || v.type == kTimeValue) n = int16_t(LongAt(v.payload));
        else if (v.type == kBooleanValue) n = v.payload[0] ? 1 : 0;
        std::memcpy(block, &n, 2);
        break;
    }
    case 2:
    case 17: {
        int32_t n = v.type == kRealValue ? RoundToLong(RealOf(v))
                    : (v.type == kLongValue || v.type == kTimeValue) ? LongAt(v.payload)
                                                                      : 0;
        std::memcpy(block, &n, 4);
        break;
    }
    case 3:
    case 14: {
        const double x = RealOf(v);
        std::memcpy(block, &x, 8);
        break;
    }
    case 13: DoubleToMacExtended(RealOf(v), block); break;
    case 4: {
        const std::string s = v.type == kStringValue ? StringOf(reinterpret_cast<const uint8_t*>(&v))
                              : v.type == kTextValue ? TextOf(reinterpret_cast<const uint8_t*>(&v))
                                                     : std::string();
        // Longer strings are cut: of 300 characters the first 255 are passed, since the length
        // must fit one byte.
        block[0] = uint8_t(std::min<size_t>(s.size(), 255));
        std::memcpy(block + 1, s.data(), block[0]);
        break;
    }
    case 5: {
        const std::string s = v.type == kStringValue ? StringOf(reinterpret_cast<const uint8_t*>(&v))
                              : v.type == kTextValue ? TextOf(reinterpret_cast<const uint8_t*>(&v))
                                                     : std::string();
        // The block gets a copy of the text in a new handle. After the call CallPluginRoutineEntry
        // frees it, unless StoreBack takes it over. If the allocation fails, the length is set to
        // 0 to match the missing handle.
        Handle h = TbxNewHandle(int32_t(s.size()));
        if (h && !s.empty()) std::memcpy(TbxDeref(h), s.data(), s.size());
        const int16_t length = h ? int16_t(s.size()) : 0;
        std::memcpy(block, &length, 2);
        std::memcpy(block + 2, &h, 4);
        break;
    }
    case 6:
        if (v.type == kDateValue) std::memcpy(block, v.payload, 6);
        break;
    case 9:
    case 16:
        // The four bytes are the value's own handle; its data is not duplicated for the routine.
        if (v.type == kPictureValue || v.type == kBlobValue) std::memcpy(block, v.payload + 4, 4);
        break;
    case 10:
    case 15: std::memcpy(block, &v, kValueSize); break;
    case 11: {
        Handle h = v.type == kPointerValue ? HandleAt(v.payload) : 0;
        // The size is checked before the raw copy, as a shorter handle would be read past its end.
        if (h && TbxIsValidHandle(h) && TbxGetHandleSize(h) >= kPointerRecordBytes) {
            std::memcpy(block, TbxDeref(h), kPointerRecordBytes);
        } else {
            const int32_t whole = -1;
            std::memcpy(block + 34, &whole, 4);
        }
        break;
    }
    case 12:
        if (v.type == kEightByteValue) std::memcpy(block, v.payload, 8);
        break;
    default: break;
    }
}

// The value a block holds after the call; undefined for codes that give none.
TypedValue ValueOfBlock(const uint8_t* block, int16_t code) {
    TypedValue v{};
    // Undefined is the signal for nothing to store: codes not handled below, and a failed
    // allocation for code 11, leave it so, and both callers test for it.
    v.type = kUndefinedValue;
    auto setLong = [&](uint8_t type, int32_t n) {
        v.type = type;
        std::memcpy(v.payload, &n, 4);
    };
    switch (code) {
    // Sign-extended to a long: the bytes of -1 in 16 bits give -1 in 32. WriteFrom later converts
    // it to the variable's own type.
    case 1: setLong(kLongValue, ShortAt(block)); break;
    case 2: setLong(kLongValue, LongAt(block)); break;
    case 17: setLong(kTimeValue, LongAt(block)); break;
    case 3:
    case 13:
    case 14: {
        double x;
        if (code == 13) MacExtendedToDouble(block, &x);
        else std::memcpy(&x, block, 8);
        v.type = kRealValue;
        std::memcpy(v.payload, &x, 8);
        break;
    }
    case 4: SetTextValue(reinterpret_cast<uint8_t*>(&v), std::string(reinterpret_cast<const char*>(block + 1), block[0])); break;
    case 5:
        v.type = kTextValue;
        // A text value has the same length-and-handle layout, so the six bytes go over whole and
        // the value now refers to the handle in the block. It must not be freed a second time
        // through the block.
        std::memcpy(v.payload, block, 6);
        break;
    case 6:
        v.type = kDateValue;
        std::memcpy(v.payload, block, 6);
        break;
    case 9:
    case 16: {
        Handle h = HandleAt(block);
        v.type = code == 9 ? kPictureValue : kBlobValue;
        // The block carries just the handle, so the size is measured again, because the routine
        // may have changed or replaced the data.
        const int32_t size = h && TbxIsValidHandle(h) ? TbxGetHandleSize(h) : 0;
        std::memcpy(v.payload, &size, 4);
        std::memcpy(v.payload + 4, &h, 4);
        break;
    }
    case 10:
    case 15: std::memcpy(&v, block, kValueSize); break;
    case 11: {
        // The record moves into a handle of its own, because the block is disposed of after the
        // call.
        Handle h = TbxNewHandle(kPointerRecordBytes);
        if (!h) break;
        std::memcpy(TbxDeref(h), block, kPointerRecordBytes);
        v.type = kPointerValue;
        std::memcpy(v.payload, &h, 4);
        break;
    }
    case 12:
        v.type = kEightByteValue;
        std::memcpy(v.payload, block, 8);
        break;
    default: break;
    }
    return v;
}

// Result codes whose value travels in the answer slot itself.
bool ResultInSlot(int16_t code) { return code == 1 || code == 2 || code == 9 || code == 16 || code == 17; }

// One parameter during a call. An element of -1 stands for the whole variable; the block handle
// may be 0 if its allocation failed, and is disposed of at the end of the call.
struct RoutineParameter {
    int16_t code;
    bool byReference;
    uint8_t* storage;
    int32_t element;
    Handle block;
};

// A parameter's value: the compiled variable's, or its array's element.
bool ParameterValue(const RoutineParameter& parameter, TypedValue* value) {
    TypedValue v = LoadValue(parameter.storage);
    if (parameter.element < 0) {
        *value = v;
        return true;
    }
    // False leaves the block zeroed, and the routine is still called with it.
    if (!IsArrayType(v.type) || !IndexFits(parameter.element, v)) return false;
    // The element in a temporary slot of its own.
    GetArrayElement(&v, parameter.element, -1, false, value);
    return true;
}

// A by-reference parameter's block stored back into its variable.
void StoreBack(const RoutineParameter& parameter) {
    TypedValue rebuilt = ValueOfBlock(reinterpret_cast<const uint8_t*>(TbxDeref(parameter.block)), parameter.code);
    if (rebuilt.type == kUndefinedValue) return;
    if (parameter.element < 0) {
        // The variable keeps its type: the long that code 1 yields is converted to whatever the
        // variable holds now.
        TypedValue current = LoadValue(parameter.storage);
        if (WriteFrom(rebuilt, &current)) StoreValue(parameter.storage, current);
    } else {
        // Set up as if a pointer walk had reached the element, so the write goes through the same
        // checks and index handling as a designated element.
        Place place;
        place.storage = parameter.storage;
        place.element = parameter.element;
        AccessElement(1, place, reinterpret_cast<uint8_t*>(&rebuilt));
    }
    // The entry does not free the text handle of a by-reference code 5 after calling here, so
    // letting go of it is left to this line.
    DisposeValue(&rebuilt);
}

} // namespace

void ReleaseLocalVariables(uint8_t* area, const uint8_t* list) {
    // The list is a count word, that many four-byte offsets into the area, then the same again for
    // arrays. With 2 handles, the offsets stand at bytes 2 and 6, the array count at 10 and the
    // first array offset at 12. A negative count is taken as 0.
    const int16_t handles = std::clamp<int16_t>(ShortAt(list), 0, kLongestWalk * 64);
    const uint8_t* p = list + 2;
    for (int16_t i = 0; i < handles; ++i, p += 4) FreeHandleAt(area + LongAt(p));
    const int16_t arrays = std::clamp<int16_t>(ShortAt(p), 0, kLongestWalk * 64);
    p += 2;
    for (int16_t i = 0; i < arrays; ++i, p += 4) {
        uint8_t* array = area + LongAt(p);
        // A local array that was not declared has nothing to clear.
        if (array[0] == kUndefinedValue) continue;
        // Clearing runs a real command, which may set LastError; the method must end with the
        // error it had before its locals were released.
        const int16_t kept = LastError;
        TypedValue item;
        MakeReferenceItem(&item, array);
        void* parameters[1] = {&item};
        CallCommand(kClearVariable, parameters, 1);
        LastError = kept;
    }
}

bool MoveDesignatedValue(int32_t direction, const uint8_t* descriptor) {
    // The descriptor holds the native variable at byte 0, the start of the walk at 4 and the index
    // list from 8. Either reference failing its check gives false before anything is walked.
    uint8_t* native = CompiledStorageAt(uint32_t(LongAt(descriptor)), 2);
    Place place;
    place.storage = CompiledStorageAt(uint32_t(LongAt(descriptor + 4)), 2);
    if (!native || !place.storage) return false;
    // The whole path is resolved before a value moves, so a list that fails midway changes neither
    // side.
    return Walk(descriptor + 8, &place) && Access(direction, place, native);
}

uint8_t* DesignatedElementAddress(int32_t, const uint8_t* descriptor) {
    Place place;
    place.storage = CompiledStorageAt(uint32_t(LongAt(descriptor)), 2);
    // The descriptor's first reference is a pointer variable and is followed at once; unlike in
    // Walk, the list after it holds indexes alone, with no -1 items.
    if (!place.storage || !Follow(&place)) return nullptr;
    // A field has no address in memory to give out.
    if (place.kind != Place::kStorage) {
        Report(-9);
        return nullptr;
    }
    // The indexes: the pointer's element first, then the list's.
    std::vector<int32_t> indexes;
    // A pointer to element 2 of a two-dimensional array with a list holding 3 gives the indexes 2,
    // 3: row 2, then its element 3.
    if (place.element >= 0) indexes.push_back(place.element);
    for (const uint8_t* p = descriptor + 4; indexes.size() < size_t(kLongestWalk) && LongAt(p) != 0; p += 4)
        indexes.push_back(IndexValue(uint32_t(LongAt(p))));
    if (indexes.empty()) return place.storage;
    TypedValue current = LoadValue(place.storage);
    for (size_t i = 0; i < indexes.size(); ++i) {
        // Boolean arrays are refused like values that are not arrays: leaving the loop leads to
        // error -9.
        if (!IsArrayType(current.type) || current.type == kBooleanArray) break;
        if (!IndexFits(indexes[i], current)) return nullptr;
        Handle data = HandleAt(current.payload + 4);
        if (!data || !TbxIsValidHandle(data)) break;
        const bool strings = current.type == kStringArray;
        const int32_t size = current.type == kTwoDimensionalArray ? kShortValueSize : ArrayElementSize(&current);
        // String data has two bytes before slot 0: with slots of 81 bytes, index 3 starts at 2 +
        // 243 = 245. The sum is made in 64 bits so that a large index cannot wrap round and pass
        // the size check below.
        const int64_t at = (strings ? 2 : 0) + int64_t(indexes[i]) * size;
        if (size <= 0 || at + size > TbxGetHandleSize(data)) break;
        uint8_t* element = TbxDeref(data) + at;
        if (current.type != kTwoDimensionalArray) {
            // Elements of a plain array cannot be indexed further, so this must be the last index.
            // The address points into the handle's data and holds until that memory moves.
            if (i + 1 == indexes.size()) return element;
            break;
        }
        // The row's header replaces the array's, so the next turn indexes within the row.
        std::memcpy(&current, element, kShortValueSize);
        // The last index stopped at a row, which is an array and not an element, so no address is
        // given.
        if (i + 1 == indexes.size()) break;
    }
    Report(-9);
    return nullptr;
}

void CallPluginRoutineEntry(int16_t count, const uint8_t* descriptor) {
    // Form 0 is followed by a 32-byte name, other forms by two number words, and form 2 by one
    // word more. Then come the result's reference and code, and 12 bytes for each parameter. The
    // pointer must advance by exactly the form's size, or everything after it is misread.
    const int16_t form = ShortAt(descriptor);
    uint8_t name[32] = {};
    int16_t bundle = 0, routine = 0, cpel = -1;
    const uint8_t* p = descriptor + 2;
    if (form == 0) {
        std::memcpy(name, p, 32);
        // The first byte is the length; capped at 31 so that a reader of the name stays within its
        // 32 bytes.
        name[0] = std::min<uint8_t>(name[0], 31);
        p += 32;
    } else {
        bundle = ShortAt(p);
        routine = ShortAt(p + 2);
        p += 4;
        if (form == 2) {
            cpel = ShortAt(p);
            p += 2;
        }
    }
    uint8_t* resultStorage = CompiledStorageAt(uint32_t(LongAt(p)), 2);
    const int16_t resultCode = ShortAt(p + 4);
    p += 6;
    std::vector<RoutineParameter> parameters;
    for (int16_t i = 0; i < std::clamp<int16_t>(count, 0, kLongestWalk); ++i, p += 12) {
        // A parameter entry is a code word, a flag word whose lowest bit means by reference, the
        // variable's reference and the index's reference. An index reference of 0 means the whole
        // variable.
        RoutineParameter parameter{ShortAt(p), (ShortAt(p + 2) & 1) != 0, CompiledStorageAt(uint32_t(LongAt(p + 4)), 2),
                                   LongAt(p + 8) ? IndexValue(uint32_t(LongAt(p + 8))) : -1, 0};
        TypedValue value{};
        // Made even when the variable cannot be read, so the routine still finds a zeroed block of
        // the right size in that position.
        parameter.block = TbxNewHandleClear(BlockSize(parameter.code));
        if (parameter.block && parameter.storage && ParameterValue(parameter, &value))
            FillBlock(reinterpret_cast<uint8_t*>(TbxDeref(parameter.block)), parameter.code, value);
        parameters.push_back(parameter);
    }
    Handle addresses = TbxNewHandleClear(int32_t(sizeof(void*) * std::max<size_t>(parameters.size(), 1)));
    Handle result = TbxNewHandleClear(BlockSize(resultCode));
    // Locked after the allocations above and before the addresses are taken, because the routine
    // receives raw pointers that would go stale if a block moved.
    for (RoutineParameter& parameter : parameters)
        if (parameter.block) TbxLockHandle(parameter.block);
    if (addresses) {
        for (size_t i = 0; i < parameters.size(); ++i) {
            // A block that could not be made becomes a null entry, which keeps the later
            // parameters in their positions.
            void* block = parameters[i].block ? static_cast<void*>(TbxDeref(parameters[i].block)) : nullptr;
            std::memcpy(TbxDeref(addresses) + i * sizeof(void*), &block, sizeof block);
        }
    }
    if (result) TbxLockHandle(result);
    CompiledPluginCall& call = GetCompiledPluginCall();
    // The plug-in host reads the call through this shared record, so it has to be filled before
    // the routine is called.
    call.parameters = addresses;
    call.cpelIndex = cpel;
    // For a result too large for the slot, the answer holds the address of the locked result
    // block; otherwise it starts at 0 and the value comes back in the slot itself.
    call.answer = resultCode == 0 || ResultInSlot(resultCode) || !result ? 0 : reinterpret_cast<intptr_t>(TbxDeref(result));
    if (form == 0) CallPluginRoutineByName(name);
    else CallPluginRoutineByNumber(bundle, routine);
    // The address list is disposed of below, so the shared record must not go on naming it.
    call.parameters = 0;
    for (RoutineParameter& parameter : parameters) {
        if (!parameter.block) continue;
        TbxUnlockHandle(parameter.block);
        // By-reference parameters go back to their variables, which also settles the code 5 text.
        // In other cases that text is the copy made for the call and is freed here.
        if (parameter.byReference && parameter.storage) StoreBack(parameter);
        else if (parameter.code == 5) FreeHandleAt(reinterpret_cast<uint8_t*>(TbxDeref(parameter.block)) + 2);
        TbxDisposeHandle(parameter.block);
    }
    if (result && resultStorage && resultCode != 0) {
        if (ResultInSlot(resultCode)) {
            // The slot's value is moved into the result block, so both kinds of result are decoded
            // by ValueOfBlock. For code 1 the low 16 bits count.
            const int32_t answer = int32_t(call.answer);
            if (resultCode == 1) {
                const int16_t n = int16_t(answer);
                std::memcpy(TbxDeref(result), &n, 2);
            } else {
                std::memcpy(TbxDeref(result), &answer, 4);
            }
        }
        TypedValue value = ValueOfBlock(reinterpret_cast<const uint8_t*>(TbxDeref(result)), resultCode);
        TypedValue current = LoadValue(resultStorage);
        // As with parameters, the result is converted to the type the receiving variable has, and
        // a value that cannot be converted leaves the variable unwritten.
        if (value.type != kUndefinedValue && WriteFrom(value, &current)) StoreValue(resultStorage, current);
        DisposeValue(&value);
    }
    if (result) TbxDisposeHandle(result);
    if (addresses) TbxDisposeHandle(addresses);
}

void ClearVariablesByType(int16_t count, const uint8_t* list) {
    for (int16_t i = 0; i < std::clamp<int16_t>(count, 0, 32767); ++i) {
        const uint32_t reference = uint32_t(LongAt(list + 4 * i));
        uint8_t* v = CompiledStorageAt(reference, 2);
        if (!v) continue;
        const uint8_t type = v[0];
        // The first check covered just the two header bytes. Clearing writes further, so the
        // extent for this type must lie in the arena too; otherwise the variable is skipped. The
        // type byte itself is kept by the cases that clear in place.
        if (!CompiledStorageAt(reference, CompiledValueExtent(type, 0))) continue;
        switch (type) {
        case kRealValue:
        case kEightByteValue: std::memset(v + 2, 0, 8); break;
        case kLongValue:
        case kTimeValue: std::memset(v + 2, 0, 4); break;
        case kIntegerValue:
        case kBooleanValue: std::memset(v + 2, 0, 2); break;
        case kDateValue: std::memset(v + 2, 0, 6); break;
        // A zero length byte empties the string; its characters stay behind it unread.
        case kStringValue: v[4] = 0; break;
        case kTextValue:
            FreeHandleAt(v + 4);
            // The length goes with the handle: a count left over a freed handle would promise text
            // that is gone.
            std::memset(v + 2, 0, 2);
            break;
        case kPictureValue:
        case kBlobValue:
            FreeHandleAt(v + 6);
            std::memset(v + 2, 0, 4);
            break;
        case kPointerValue: FreeHandleAt(v + 2); break;
        case kTwoDimensionalArray: {
            // Each row emptied in turn, the array keeping its rows.
            TypedValue array = LoadValue(v);
            Handle rows = HandleAt(array.payload + 4);
            // Rows are counted from the size of the data, so row 0 is emptied too.
            const int32_t n = rows && TbxIsValidHandle(rows) ? TbxGetHandleSize(rows) / kShortValueSize : 0;
            for (int32_t row = 0; row < n; ++row) {
                TypedValue r{};
                std::memcpy(&r, TbxDeref(rows) + row * kShortValueSize, kShortValueSize);
                if (!IsArrayType(r.type)) continue;
                // Done on a copy that is then written back through a fresh dereference, since
                // redeclaring may move memory. The slot size is passed along so that string rows
                // keep their width.
                DeclareArray(&r, kUndefinedValue, 0, true, StringArraySlotSize(&r));
                std::memcpy(TbxDeref(rows) + row * kShortValueSize, &r, kShortValueSize);
            }
            break;
        }
        default: {
            // Other arrays are emptied by running their own declaration command with a size of 0.
            // A type found neither here nor in the cases above is left unchanged.
            static constexpr struct {
                uint8_t type;
                int16_t command;
            } kDeclarations[] = {{kRealArray, 219},    {kIntegerArray, 220}, {kLongArray, 221},
                                 {kDateArray, 224},    {kTextArray, 222},    {kPictureArray, 279},
                                 {kPointerArray, 280}, {kBooleanArray, 223}, {kStringArray, 218}};
            for (const auto& declaration : kDeclarations) {
                if (declaration.type != type) continue;
                TypedValue item, size, width;
                MakeReferenceItem(&item, v);
                MakeLongValue(&size, 0);
                // A string array's declaration also takes the string length, which must be the
                // present one or the emptied array would change its slots.
                MakeLongValue(&width, type == kStringArray ? DeclaredStringLength(reference, v) : 0);
                void* parameters[3] = {&item, &size, &width};
                CallCommand(declaration.command, parameters, type == kStringArray ? 3 : 2);
            }
            break;
        }
        }
    }
}

} // namespace compiled
