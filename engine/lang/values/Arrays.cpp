/*
 * Creates, reads, changes, searches and shrinks the language's arrays. The array value itself
 * holds a type byte, a count, a current element number and a handle; the elements lie in that
 * handle's block from element 0 on, so a count of n means n + 1 stored elements. Access by index
 * goes through InRange and then ElementAt, while appending runs GrowByOne, writes the element past
 * the old count and raises the count last. DeclareArray builds new storage before it gives up the
 * old. The current-element calls take their indexes from the process record, and CompiledModeWord
 * keeps an array from changing its type.
 */
#include "engine/lang/CompiledCode.h"
#include "engine/services/Alerts.h"
#include "engine/core/Arrays.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/lang/interp/Operators.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The first n characters of a handle (at most 255) as a length-prefixed
// string; empty for no handle, whose block cannot be read.
void HandlePrefixToPString(Handle h, int32_t n, uint8_t* out) {
    if (!h || n <= 0) {
        out[0] = 0;
        return;
    }
    // The length byte of the result cannot express more than 255, hence the cut.
    HandleBytesToPString(h, out, std::min<int32_t>(n, 255));
}

// What follows the type and kind bytes differs by type, so fields are reached by byte offset: a
// real has its double at 2, a text its length at 2 and its handle at kTextHandleOffset.
uint8_t* Bytes(TypedValue* v) { return reinterpret_cast<uint8_t*>(v); }
const uint8_t* Bytes(const TypedValue* v) { return reinterpret_cast<const uint8_t*>(v); }

// The count is also the number of the last element, because element 0 exists beside elements 1 to
// n and is not counted.
int32_t CountOf(const TypedValue* a) { return ReadValueField<int32_t>(Bytes(a), kArrayCountOffset); }
Handle StorageOf(const TypedValue* a) { return ReadValueField<Handle>(Bytes(a), kArrayHandleOffset); }
void SetCount(TypedValue* a, int32_t n) { WriteValueField(Bytes(a), kArrayCountOffset, n); }

// Overwrites the value without freeing what it held, so the caller disposes of the old content
// first. The value takes over the storage handle, and the current element goes back to 0.
void MakeArrayValue(TypedValue* a, uint8_t type, int32_t count, Handle storage) {
    a->type = type;
    a->kind = 0;
    WriteValueField(Bytes(a), kArrayCountOffset, count);
    WriteValueField(Bytes(a), kArrayHandleOffset, storage);
    WriteValueField<int16_t>(Bytes(a), kArrayCurrentOffset, 0);
}

// Only marks the value; a handle it held is neither freed nor cleared.
void SetUndefined(TypedValue* v) {
    v->type = kUndefinedType;
    v->kind = 0;
}

// Bytes per element for types with a fixed size. Handles take 4, a text element is a 2-byte length
// and its handle, and a row of a two-dimensional array is the first 12 bytes of a TypedValue.
// String and boolean arrays give 0: the former keep their slot size in the storage, the latter
// pack their elements as bits.
int32_t SizeOfType(uint8_t type) {
    switch (type) {
    case kTwoDimensionalArrayType: return 12;
    case kRealArrayType:
    case kEightByteArrayType: return 8;
    case kIntegerArrayType: return 2;
    case kLongArrayType:
    case kPictureArrayType:
    case kBlobArrayType:
    case kTimeArrayType: return 4;
    case kDateArrayType:
    case kTextArrayType: return 6;
    case kPointerArrayType: return kPointerRecordSize;
    default: return 0;
    }
}

// Bytes of storage for elements 0..n, or -1 when they cannot fit a handle
// (a count can come from a field or a method: the size is counted in 64
// bits so that it never wraps to a small block).
int32_t StorageBytes(uint8_t type, int32_t n, int16_t slot) {
    int64_t elements = int64_t(n) + 1;
    // Booleans are stored in whole 16-bit words: n = 15 means 16 elements and 2 bytes, n = 16
    // means 17 elements and 4 bytes. A string array starts with a 2-byte slot size, so n = 3 with
    // slots of 12 takes 2 + 4 x 12 = 50 bytes.
    int64_t bytes = type == kBooleanArrayType   ? (elements + 15) / 16 * 2
                    : type == kStringArrayType ? 2 + elements * slot
                                               : elements * SizeOfType(type);
    return n < 0 || bytes > INT32_MAX ? -1 : int32_t(bytes);
}

// Where element i starts in the storage, and its size.
int64_t ElementOffset(const TypedValue* a, int32_t i) {
    // The 2 skips the slot size word at the head of a string array's storage. With slots of 12,
    // element 3 starts at byte 38.
    if (a->type == kStringArrayType) return 2 + int64_t(i) * StringArraySlotSize(a);
    return int64_t(i) * SizeOfType(a->type);
}
int32_t ElementSize(const TypedValue* a) {
    if (a->type == kBooleanArrayType) return 0;
    return a->type == kStringArrayType ? StringArraySlotSize(a) : SizeOfType(a->type);
}

// Points into a relocatable block, so the pointer holds only until something allocates, resizes or
// frees memory; code that does so calls ElementAt again afterwards. It makes no range check of its
// own and has no meaning for boolean arrays, whose elements are bits.
uint8_t* ElementAt(const TypedValue* a, int32_t i) { return TbxDeref(StorageOf(a)) + ElementOffset(a, i); }

// Element i exists and lies inside the storage: the count alone is not
// trusted, since a value read from elsewhere may claim more than its block.
bool InRange(const TypedValue* a, int32_t i) {
    // Element 0 is accepted as well as 1 to the count. For booleans the test is on the byte that
    // holds the bit: element 8 sits in byte 1, so the block needs 8 / 8 + 1 = 2 bytes.
    if (!IsArrayType(a->type) || !StorageOf(a) || i < 0 || i > CountOf(a)) return false;
    int64_t end = a->type == kBooleanArrayType ? int64_t(i) / 8 + 1 : ElementOffset(a, i) + ElementSize(a);
    return end <= TbxGetHandleSize(StorageOf(a));
}

// Bits are numbered from the low end of each byte: element 10 is bit 2 of byte 1, with the mask 4.
bool TestElementBit(const TypedValue* a, int32_t i) { return (TbxDeref(StorageOf(a))[i >> 3] >> (i & 7)) & 1; }
void SetElementBit(TypedValue* a, int32_t i, bool on) {
    uint8_t& byte = TbxDeref(StorageOf(a))[i >> 3];
    byte = uint8_t(on ? byte | (1 << (i & 7)) : byte & ~(1 << (i & 7)));
}

// TbxHandToHand replaces the handle it is given with one to a new copy, so a local variable is
// passed and the source handle stays with its owner. The result is 0 both for no handle and for a
// failed copy; callers that must tell these apart test the source too.
Handle CopyOfHandle(Handle h) {
    if (!h) return 0;
    Handle copy = h;
    if (TbxHandToHand(&copy) != noErr) return 0;
    return copy;
}

// The characters are copied after the allocation, which can move relocatable blocks, so chars must
// not point into an unlocked handle.
Handle NewTextHandle(const uint8_t* chars, int32_t length) {
    Handle h = NewHandleChecked(length);
    if (h && length > 0) std::memcpy(TbxDeref(h), chars, size_t(length));
    return h;
}

// Grows the storage by one element; false when it cannot.
bool GrowByOne(TypedValue* a) {
    int32_t n = CountOf(a);
    Handle h = StorageOf(a);
    if (!h) return false;
    int32_t old = TbxGetHandleSize(h);
    // Sized for the count after the append, though the count itself is not changed here: the
    // caller writes element n + 1 and then calls SetCount. The test on INT32_MAX keeps n + 1 from
    // overflowing.
    int32_t wanted = n < INT32_MAX ? StorageBytes(a->type, n + 1, StringArraySlotSize(a)) : -1;
    if (wanted < 0) return false;
    // Often there is room already: a boolean array going from 14 to 15 elements stays within its 2
    // bytes and grows only at 16.
    if (wanted > old) {
        if (SetHandleSizeChecked(h, wanted) != noErr) return false;
        // New bytes are cleared so that the added element starts as zero, with no stray handle in
        // it.
        std::memset(TbxDeref(h) + old, 0, size_t(wanted - old));
    }
    return true;
}

// The characters of a text-like value (alpha, text, string) into a
// length-prefixed string (cut to 255) and, for texts, the handle.
bool TextOfValue(const TypedValue* v, uint8_t* out) {
    const uint8_t* b = Bytes(v);
    switch (v->type) {
    // An alpha has its length-prefixed string at offset 2; a string variable has its slot size
    // there and the string at 4.
    case kAlphaType: CopyPString(b + 2, out, 256); return true;
    case kStringVariableType: CopyPString(b + 4, out, 256); return true;
    case kTextType: {
        Handle h = ReadValueField<Handle>(b, kTextHandleOffset);
        // The recorded length and the block can disagree, so the smaller one counts, and a
        // negative length becomes 0. A recorded 300 over a 280-byte block gives 280 here and 255
        // after the clamp.
        int32_t length = h ? std::min<int32_t>(ReadValueField<int16_t>(b, 2), TbxGetHandleSize(h)) : 0;
        length = std::clamp<int32_t>(length, 0, 255);
        out[0] = uint8_t(length);
        if (length) std::memcpy(out + 1, TbxDeref(h), size_t(length));
        return true;
    }
    default: return false;
    }
}

bool IsNumber(uint8_t type) { return type == kRealType || type == kLongType || type == kTimeType || type == kIntegerType; }
double NumberOf(const TypedValue* v) {
    switch (v->type) {
    case kRealType: return ReadValueField<double>(Bytes(v), 2);
    case kIntegerType: return ReadValueField<int16_t>(Bytes(v), 2);
    case kLongType:
    case kTimeType: return ReadValueField<int32_t>(Bytes(v), 2);
    default: return 0;
    }
}
int32_t RoundedNumber(const TypedValue* v) {
    // Integers, longs and times fit a 32-bit integer unchanged; only reals need rounding.
    if (v->type != kRealType) return int32_t(NumberOf(v));
    double x = ReadValueField<double>(Bytes(v), 2);
    return RoundRealToLong(&x);
}

// Sets a text element: the old handle freed, a new one of the characters.
void PutTextElement(TypedValue* a, int32_t i, const uint8_t* chars, int32_t length) {
    // The new block is made before the old one is freed, so when memory runs out the element keeps
    // its old text. An empty text is stored as length 0 with no handle. The element is looked up
    // again for the write because the allocation may have moved the array's storage.
    Handle old = ReadValueField<Handle>(ElementAt(a, i), 2);
    Handle h = length > 0 ? NewTextHandle(chars, length) : 0;
    if (length > 0 && !h) return;
    if (old) TbxDisposeHandle(old);
    uint8_t* e = ElementAt(a, i);
    WriteValueField<int16_t>(e, 0, int16_t(length));
    WriteValueField(e, 2, h);
}

// A slot includes the length byte, so a slot of 12 holds at most 11 characters. Clearing it first
// leaves no remains of a longer earlier string behind a shorter one.
void PutStringElement(TypedValue* a, int32_t i, const uint8_t* text) {
    int16_t slot = StringArraySlotSize(a);
    if (slot < 1) return;
    uint8_t* e = ElementAt(a, i);
    std::memset(e, 0, size_t(slot));
    CopyPString(text, e, slot);
}

// The row is copied into a full TypedValue because it has only 12 bytes in the storage, while
// DisposeValue works on a whole value.
void DisposeRow(uint8_t* row) {
    TypedValue v{};
    std::memcpy(&v, row, 12);
    if (IsArrayType(v.type)) DisposeValue(&v);
}

// Frees what the element owns but leaves its bytes as they were, so the caller must overwrite or
// remove the element next, as DeleteArrayElements does.
void DisposeElement(TypedValue* a, int32_t i) {
    uint8_t* e = ElementAt(a, i);
    Handle h = 0;
    switch (a->type) {
    case kTwoDimensionalArrayType: DisposeRow(e); return;
    case kTextArrayType: h = ReadValueField<Handle>(e, 2); break;
    case kPictureArrayType:
    case kBlobArrayType: h = ReadValueField<Handle>(e, 0); break;
    default: return;
    }
    if (h) TbxDisposeHandle(h);
}

// Without a current process the index is -1, which the range checks of the callers turn down.
int32_t ProcessIndex(bool second) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return -1;
    return second ? p->secondElementIndex : p->elementIndex;
}

} // namespace

bool IsArrayType(uint8_t type) {
    return (type >= 13 && type <= 22) || type == 26 || type == 29 || type == 31 || type == 32;
}

// A result of -1 means there is no count to give. Type 32 gives -1 as well, although IsArrayType
// accepts it, so the two functions cannot stand in for each other.
int32_t ArraySize(const TypedValue* value) {
    uint8_t t = value->type;
    if ((t >= 13 && t <= 22) || t == 26 || t == 29 || t == 31) return CountOf(value);
    return -1;
}

// The slot size is kept in the first word of the storage, not in the value, so it can be known
// only while the array has its block. Other types give 0, which lets callers pass the result to
// StorageBytes without looking at the type.
int16_t StringArraySlotSize(const TypedValue* value) {
    Handle h = StorageOf(value);
    if (value->type != kStringArrayType || !h || TbxGetHandleSize(h) < 2) return 0;
    return ReadValueField<int16_t>(TbxDeref(h), 0);
}

int32_t ArrayElementSize(const TypedValue* array) {
    return array->type == kStringArrayType ? StringArraySlotSize(array) : SizeOfType(array->type);
}

// --- Declaration ---

bool DeclareArray(TypedValue* value, uint8_t elementType, int32_t count, bool quiet, int16_t width) {
    // Picks the array type from the requested element type, the width and what the value is now,
    // then replaces the content with count + 1 cleared elements; old elements are not carried
    // over. On a false result the value is as it was. With quiet set, the failure is not reported.
    if (count < 0) count = 0;
    uint8_t current = value->type;
    int16_t slot = 0;
    uint8_t type;
    bool isStringArray = current == kStringArrayType;
    switch (elementType) {
    case kAlphaType:
    case kStringVariableType:
    case kStringArrayType:
    case kTextType:
    case kTextArrayType:
        // A positive width asks for fixed-size strings, except on a value that is already a text
        // array, which stays one.
        if (width > 0 && (elementType == kAlphaType || elementType == kStringVariableType ||
                          elementType == kStringArrayType) && current != kTextArrayType) {
            type = kStringArrayType;
            // Room for the length byte and width characters, rounded up to an even size: a width
            // of 10 gives 12, and so does a width of 11.
            slot = int16_t((width + 2) / 2 * 2);
        } else if (isStringArray && elementType != kTextArrayType) {
            type = kStringArrayType;
            slot = StringArraySlotSize(value);
        } else {
            type = kTextArrayType;
        }
        break;
    case kRealType:
    case kRealArrayType: type = kRealArrayType; break;
    case kPictureType:
    case kPicture2Type:
    case kBlobType:
    case kPictureArrayType:
    case kBlobArrayType: type = kPictureArrayType; break;
    case kDateType:
    case kDateArrayType: type = kDateArrayType; break;
    case kIntegerType:
    case kIntegerArrayType: type = kIntegerArrayType; break;
    case kLongType:
    case kTimeType:
    case kLongArrayType: type = kLongArrayType; break;
    case kEightByteType:
    case kEightByteArrayType: type = kEightByteArrayType; break;
    case kTimeArrayType: type = kTimeArrayType; break;
    case kTwoDimensionalArrayType: type = kTwoDimensionalArrayType; break;
    case kPointerType:
    case kPointerArrayType: type = kPointerArrayType; break;
    case kUndefinedType:
        // An undefined element type means keep the present array type, which is how the ClearTo
        // functions empty an array. A value that is not yet an array becomes a boolean array.
        type = IsArrayType(current) ? current : uint8_t(kBooleanArrayType);
        if (type == kStringArrayType) slot = StringArraySlotSize(value);
        break;
    default: type = kBooleanArrayType; break;
    }
    if (CompiledModeWord) {
        // In compiled mode an undefined value carries its intended array type in the kind byte
        // and, for strings, the slot size at offset 2. These override the type worked out above.
        if (current == kUndefinedType && IsArrayType(value->kind)) {
            type = value->kind;
            // An array that already exists may be resized but not change its type or slot size: a
            // string array with slots of 12 declared again with a width of 20 would need slots of
            // 22 and is refused.
            if (type == kStringArrayType) slot = std::max<int16_t>(ReadValueField<int16_t>(Bytes(value), 2), 0);
        } else if (IsArrayType(current) &&
                   (current != type || (type == kStringArrayType && StringArraySlotSize(value) != slot))) {
            if (!quiet) ReportError(61, 61);
            return false;
        }
    }
    // The new storage is obtained while the old is still in place, so a count that is too large or
    // a lack of memory loses nothing.
    int32_t bytes = StorageBytes(type, count, slot);
    Handle storage = bytes >= 0 ? NewHandleChecked(bytes) : 0;
    if (!storage) {
        if (!quiet) ReportError(62, 62);
        return false;
    }
    std::memset(TbxDeref(storage), 0, size_t(bytes));
    // Must follow the clearing, which covers the slot size word too.
    if (type == kStringArrayType) WriteValueField(TbxDeref(storage), 0, slot);
    // A cleared type byte would read as type 0, a string type, so each row, row 0 included, is
    // marked undefined.
    if (type == kTwoDimensionalArrayType)
        for (int32_t i = 0; i <= count; ++i) TbxDeref(storage)[i * 12] = kUndefinedType;
    if (current != kUndefinedType) DisposeValue(value);
    MakeArrayValue(value, type, count, storage);
    return true;
}

namespace {
// Makes an array of count 0 whose storage has just element 0. The value is overwritten without
// being disposed of, so it must own nothing at this point. If memory runs out it is left as it
// was.
void NewEmpty(TypedValue* value, uint8_t type, int32_t bytes, int16_t slot = 0) {
    Handle storage = NewHandleChecked(bytes);
    if (!storage) return;
    std::memset(TbxDeref(storage), 0, size_t(bytes));
    if (type == kStringArrayType) WriteValueField(TbxDeref(storage), 0, slot);
    MakeArrayValue(value, type, 0, storage);
}
} // namespace

void NewRealArray(TypedValue* value) { NewEmpty(value, kRealArrayType, 8); }
void NewIntegerArray(TypedValue* value) { NewEmpty(value, kIntegerArrayType, 4); }
void NewLongArray(TypedValue* value) { NewEmpty(value, kLongArrayType, 4); }
void NewDateArray(TypedValue* value) { NewEmpty(value, kDateArrayType, 6); }
void NewTextArray(TypedValue* value) { NewEmpty(value, kTextArrayType, 6); }
void NewPictureArray(TypedValue* value) { NewEmpty(value, kPictureArrayType, 4); }
void NewStringArray(TypedValue* value, int16_t slotSize) {
    // The extra 2 bytes are the slot size word ahead of element 0.
    NewEmpty(value, kStringArrayType, slotSize + 2, slotSize);
}

void ClearToTextArray(TypedValue* value) {
    // A declared but still undefined variable gets the array its kind byte asks for. A kind that
    // names an array of some other type leaves the variable undefined.
    if (CompiledModeWord && value->type == kUndefinedType) {
        if (value->kind == kStringArrayType) NewStringArray(value, ReadValueField<int16_t>(Bytes(value), 2));
        else if (value->kind == kTextArrayType || !IsArrayType(value->kind)) NewTextArray(value);
        return;
    }
    if (value->type == kTextArrayType || value->type == kStringArrayType) {
        // Empties the array in its own type, so a string array keeps its slot size. If the new
        // storage cannot be had, the old content stays and no error is shown.
        DeclareArray(value, kUndefinedType, 0, true, 0);
        return;
    }
    // A compiled array of another type is left alone, elements included, so the caller cannot
    // assume a text array on return.
    if (CompiledModeWord && IsArrayType(value->type)) return;
    DisposeValue(value);
    NewTextArray(value);
}

// Real, integer and long arrays are emptied in their own type; other values become a long array,
// but only outside compiled mode. Compiled code keeps any value that is not one of these three,
// where ClearToTextArray would still replace a plain value.
void ClearToNumberArray(TypedValue* value) {
    if (CompiledModeWord && value->type == kUndefinedType) {
        switch (value->kind) {
        case kRealArrayType: NewRealArray(value); break;
        case kIntegerArrayType: NewIntegerArray(value); break;
        case kLongArrayType: NewLongArray(value); break;
        default: break;
        }
        return;
    }
    if (value->type == kRealArrayType || value->type == kIntegerArrayType || value->type == kLongArrayType) {
        DeclareArray(value, kUndefinedType, 0, true, 0);
        return;
    }
    if (CompiledModeWord) return;
    DisposeValue(value);
    NewLongArray(value);
}

// --- Elements by index ---

void GetArrayElement(const TypedValue* array, int32_t index, int32_t column, bool deep, TypedValue* value) {
    // The old content of value is not freed, and every failure leaves it undefined. With deep,
    // texts, pictures, blobs and pointers get handles of their own, which the caller must dispose
    // of. Without it, texts, pictures and blobs share the array's handles, which must not be
    // disposed of and last only as long as the element.
    SetUndefined(value);
    uint8_t* v = Bytes(value);
    // A blob can be indexed like an array of bytes, but counts from 0 to size - 1 with no extra
    // element. A byte comes back as a long from 0 to 255.
    if (array->type == kBlobType) {
        Handle h = ReadValueField<Handle>(Bytes(array), kHandleAfterSizeOffset);
        int32_t size = h ? TbxGetHandleSize(h) : 0;
        if (index < 0 || index >= size) {
            ReportErrorInCurrentMethod(53);
            return;
        }
        value->type = kLongType;
        WriteValueField<int32_t>(v, 2, TbxDeref(h)[index]);
        return;
    }
    if (!IsArrayType(array->type)) return;
    if (!InRange(array, index)) {
        ReportErrorInCurrentMethod(53);
        return;
    }
    const uint8_t* e = ElementAt(array, index);
    switch (array->type) {
    case kTwoDimensionalArrayType: {
        // The row is worked on as a local copy, since the calls below may allocate and move the
        // storage that e points into.
        TypedValue row{};
        std::memcpy(&row, e, 12);
        if (IsArrayType(row.type) && column >= 0) {
            // The row is itself an array, so the same function reads it, with the column as its
            // index and -1 to end the descent.
            GetArrayElement(&row, column, -1, deep, value);
        } else if (!IsArrayType(row.type) && deep) {
            DuplicateValue(&row, value);
        } else {
            // A whole row array is handed over with its storage shared, even when deep is set.
            // StoreCurrentArrayElement compares storage handles so that writing such a row back
            // does not free it.
            std::memcpy(value, &row, 12);
        }
        break;
    }
    case kRealArrayType:
        value->type = kRealType;
        std::memcpy(v + 2, e, 8);
        break;
    // Integer and long elements come back as reals, which represent every 32-bit integer exactly.
    // Callers must therefore expect kRealType here.
    case kIntegerArrayType:
        value->type = kRealType;
        WriteValueField(v, 2, double(ReadValueField<int16_t>(e, 0)));
        break;
    case kLongArrayType:
        value->type = kRealType;
        WriteValueField(v, 2, double(ReadValueField<int32_t>(e, 0)));
        break;
    case kDateArrayType:
        value->type = kDateType;
        std::memcpy(v + 2, e, 6);
        break;
    case kTextArrayType: {
        int16_t length = ReadValueField<int16_t>(e, 0);
        Handle h = ReadValueField<Handle>(e, 2);
        if (deep) {
            // A deep result has a handle even for an empty text, where the element itself may have
            // none.
            h = h ? CopyOfHandle(h) : NewHandleChecked(0);
            if (!h) return;
        }
        value->type = kTextType;
        WriteValueField(v, 2, length);
        WriteValueField(v, kTextHandleOffset, h);
        break;
    }
    case kPictureArrayType:
    case kBlobArrayType: {
        Handle h = ReadValueField<Handle>(e, 0);
        if (deep && h) {
            h = CopyOfHandle(h);
            if (!h) return;
        }
        value->type = array->type == kPictureArrayType ? kPicture2Type : kBlobType;
        WriteValueField<int32_t>(v, 2, h ? TbxGetHandleSize(h) : 0);
        WriteValueField(v, kHandleAfterSizeOffset, h);
        break;
    }
    case kPointerArrayType: {
        // The pointer record lies directly in the array's storage and has no handle to share, so a
        // shallow read gives a pointer value with handle 0. Whoever needs the record must ask for
        // a deep read.
        Handle h = 0;
        if (deep) {
            h = NewHandleChecked(kPointerRecordSize);
            if (!h) return;
            // The element is looked up anew because the allocation above may have moved the
            // storage, which leaves e out of date.
            std::memcpy(TbxDeref(h), ElementAt(array, index), kPointerRecordSize);
        }
        value->type = kPointerType;
        WriteValueField(v, 2, h);
        break;
    }
    case kStringArrayType: {
        uint8_t text[256];
        int16_t slot = StringArraySlotSize(array);
        // The string is brought to the stack first, as making the text handle may move the
        // storage. The clamp keeps a slot size read from the block within the buffer.
        CopyPString(e, text, std::clamp<int16_t>(slot, 1, 256));
        if (deep) {
            Handle h = NewTextHandle(text + 1, text[0]);
            if (!h) return;
            value->type = kTextType;
            WriteValueField<int16_t>(v, 2, text[0]);
            WriteValueField(v, kTextHandleOffset, h);
        } else {
            value->type = kStringVariableType;
            WriteValueField(v, 2, slot);
            CopyPString(text, v + 4, 254);
        }
        break;
    }
    case kBooleanArrayType:
        value->type = kBooleanType;
        v[2] = TestElementBit(array, index) ? 1 : 0;
        break;
    case kEightByteArrayType:
        value->type = kEightByteType;
        std::memcpy(v + 2, e, 8);
        break;
    case kTimeArrayType:
        value->type = kTimeType;
        std::memcpy(v + 2, e, 4);
        break;
    default: break;
    }
}

void GetCurrentArrayElement(const TypedValue* array, TypedValue* value) {
    // The indexes are those the process record holds at this moment, so they must be set before
    // the call. The result is a deep read.
    GetArrayElement(array, ProcessIndex(false), ProcessIndex(true), true, value);
}

bool StoreCurrentArrayElement(TypedValue* array, const TypedValue* value) {
    int32_t index = ProcessIndex(false), column = ProcessIndex(true);
    const uint8_t* v = Bytes(value);
    if (array->type == kBlobType) {
        Handle h = ReadValueField<Handle>(Bytes(array), kHandleAfterSizeOffset);
        if (!h || index < 0 || index >= TbxGetHandleSize(h)) {
            ReportErrorInCurrentMethod(53);
            return false;
        }
        if (!IsNumber(value->type)) {
            ReportErrorInCurrentMethod(54);
            return false;
        }
        // The number is rounded and its low 8 bits are kept: 258 is stored as 2.
        TbxDeref(h)[index] = uint8_t(RoundedNumber(value));
        return true;
    }
    if (!InRange(array, index)) {
        ReportErrorInCurrentMethod(53);
        return false;
    }
    bool eight = value->type == kEightByteType;
    switch (array->type) {
    case kTwoDimensionalArrayType: {
        uint8_t* e = ElementAt(array, index);
        TypedValue row{};
        std::memcpy(&row, e, 12);
        if (IsArrayType(row.type) && column >= 0) {
            // The store into the row goes through this same function, which takes its indexes from
            // the process record. The column is therefore put in place as the index for that call,
            // and both indexes are restored afterwards so that the caller's position survives.
            ProcessRecord* p = CurrentProcessRecord();
            if (p) {
                p->elementIndex = column;
                p->secondElementIndex = -1;
            }
            bool stored = StoreCurrentArrayElement(&row, value);
            if (p) {
                p->elementIndex = index;
                p->secondElementIndex = column;
            }
            // The nested store may have changed the row and moved the outer storage, so the 12
            // bytes are written back at a freshly computed address.
            std::memcpy(ElementAt(array, index), &row, 12);
            return stored;
        }
        if (IsArrayType(value->type) && column < 0) {
            // The value's storage is moved into the row, not copied, and belongs to the outer
            // array from here on. The old row is freed first, unless it is the same storage, as
            // when a row is written back to its own place.
            if (IsArrayType(row.type) && StorageOf(&row) != StorageOf(value)) DisposeValue(&row);
            std::memcpy(ElementAt(array, index), value, 12);
            return true;
        }
        if (IsArrayType(row.type)) {
            // A plain value over a row that is an array would discard the row's elements, so this
            // is an error unless LenientIndexFlag permits it.
            if (!LenientIndexFlag) {
                ReportErrorInCurrentMethod(52);
                return false;
            }
            DisposeValue(&row);
        }
        TypedValue copy{};
        SetUndefined(&copy);
        DuplicateValue(value, &copy);
        std::memcpy(ElementAt(array, index), &copy, 12);
        return true;
    }
    case kRealArrayType:
        if (!IsNumber(value->type) && !eight) break;
        WriteValueField(ElementAt(array, index), 0, eight ? 0.0 : NumberOf(value));
        return true;
    case kIntegerArrayType:
        if (!IsNumber(value->type) && !eight) break;
        // After rounding the low 16 bits are kept, so 70000 is stored as 4464.
        WriteValueField<int16_t>(ElementAt(array, index), 0, eight ? 0 : int16_t(RoundedNumber(value)));
        return true;
    case kLongArrayType:
    case kTimeArrayType:
        if (!IsNumber(value->type) && !eight) break;
        WriteValueField<int32_t>(ElementAt(array, index), 0, eight ? 0 : RoundedNumber(value));
        return true;
    case kDateArrayType:
        if (value->type != kDateType) break;
        std::memcpy(ElementAt(array, index), v + 2, 6);
        return true;
    case kTextArrayType:
    case kStringArrayType: {
        // Only a text going into a text array keeps more than 255 characters; the other
        // combinations pass through a length-prefixed string below.
        if (value->type == kTextType && array->type == kTextArrayType) {
            Handle h = ReadValueField<Handle>(v, kTextHandleOffset);
            int32_t length = h ? std::min<int32_t>(ReadValueField<int16_t>(v, 2), TbxGetHandleSize(h)) : 0;
            // The characters are copied out first: making the element's
            // block may purge or move others. A short text needs no heap.
            uint8_t shortChars[256];
            std::vector<uint8_t> longChars;
            uint8_t* chars = shortChars;
            if (length > int32_t(sizeof shortChars)) {
                longChars.resize(size_t(length));
                chars = longChars.data();
            }
            if (length > 0) std::memcpy(chars, TbxDeref(h), size_t(length));
            PutTextElement(array, index, chars, length);
            return true;
        }
        uint8_t text[256];
        if (!TextOfValue(value, text)) break;
        if (array->type == kTextArrayType) PutTextElement(array, index, text + 1, text[0]);
        else PutStringElement(array, index, text);
        return true;
    }
    case kPictureArrayType:
    case kBlobArrayType: {
        bool takes = array->type == kPictureArrayType ? (value->type == kPicture2Type || value->type == kPictureType)
                                                      : value->type == kBlobType;
        if (!takes) break;
        // The copy is taken before the old handle is freed, because a value from a shallow read
        // can hold the very handle that is being replaced.
        Handle copy = CopyOfHandle(ReadValueField<Handle>(v, kHandleAfterSizeOffset));
        Handle old = ReadValueField<Handle>(ElementAt(array, index), 0);
        if (old) TbxDisposeHandle(old);
        WriteValueField(ElementAt(array, index), 0, copy);
        return true;
    }
    case kPointerArrayType: {
        if (value->type != kPointerType) break;
        Handle record = ReadValueField<Handle>(v, 2);
        uint8_t* e = ElementAt(array, index);
        // Cleared first, so a missing record gives an empty pointer and a short one leaves zeros
        // behind its bytes.
        std::memset(e, 0, kPointerRecordSize);
        if (record) std::memcpy(e, TbxDeref(record), size_t(std::min<int32_t>(kPointerRecordSize, TbxGetHandleSize(record))));
        return true;
    }
    case kBooleanArrayType:
        if (value->type != kBooleanType) break;
        SetElementBit(array, index, v[2] != 0);
        return true;
    case kEightByteArrayType:
        if (!eight && value->type != kRealType && value->type != kLongType) break;
        WriteValueField<int64_t>(ElementAt(array, index), 0, eight ? ReadValueField<int64_t>(v, 2) : 0);
        return true;
    default: break;
    }
    // Reached when the array does not take a value of this type. The cases test the type before
    // they write, so the element is unchanged.
    ReportErrorInCurrentMethod(54);
    return false;
}

// --- Typed operations ---

void AppendNumberElement(TypedValue* array, int32_t number) {
    // The append functions for reals, integers and booleans send a number here when the array has
    // another type, and this switch passes it on to the function that fits. That one then finds
    // its own type and does not call back, so the exchange ends. Types without a case are left
    // unchanged.
    switch (array->type) {
    case kRealArrayType: AppendRealElement(array, number); return;
    case kIntegerArrayType: AppendIntegerElement(array, int16_t(number)); return;
    case kBooleanArrayType: AppendBooleanElement(array, number != 0); return;
    case kLongArrayType: break;
    default: return;
    }
    // Growing comes first, then the write and last the count. A failure thus leaves the array as
    // it was, and the count never covers an element that is not yet filled in.
    if (!GrowByOne(array)) return;
    int32_t n = CountOf(array) + 1;
    WriteValueField(ElementAt(array, n), 0, number);
    SetCount(array, n);
}

void AppendRealElement(TypedValue* array, double number) {
    if (array->type != kRealArrayType) {
        // Arrays of other types receive the rounded number, which in a boolean array becomes true
        // for anything but 0.
        AppendNumberElement(array, RoundRealToLong(&number));
        return;
    }
    if (!GrowByOne(array)) return;
    int32_t n = CountOf(array) + 1;
    WriteValueField(ElementAt(array, n), 0, number);
    SetCount(array, n);
}

void AppendIntegerElement(TypedValue* array, int16_t number) {
    if (array->type != kIntegerArrayType) {
        AppendNumberElement(array, number);
        return;
    }
    if (!GrowByOne(array)) return;
    int32_t n = CountOf(array) + 1;
    WriteValueField(ElementAt(array, n), 0, number);
    SetCount(array, n);
}

void AppendBooleanElement(TypedValue* array, bool truth) {
    if (array->type != kBooleanArrayType) {
        AppendNumberElement(array, truth ? 1 : 0);
        return;
    }
    if (!GrowByOne(array)) return;
    int32_t n = CountOf(array) + 1;
    SetElementBit(array, n, truth);
    SetCount(array, n);
}

void AppendDateElement(TypedValue* array, int16_t day, int16_t month, int16_t year) {
    if (array->type != kDateArrayType || !GrowByOne(array)) return;
    int32_t n = CountOf(array) + 1;
    // The same three 16-bit words, in the same order, that a date value has at offsets 2, 4 and 6.
    const int16_t date[3] = {day, month, year};
    std::memcpy(ElementAt(array, n), date, 6);
    SetCount(array, n);
}

void AppendTextElement(TypedValue* array, const uint8_t* text) {
    if (array->type == kStringArrayType) {
        AppendStringElement(array, text);
        return;
    }
    if (array->type != kTextArrayType) return;
    // The text block is made before the array grows, and released if growing fails, so neither
    // failure changes the array or leaves a block without an owner.
    Handle h = NewTextHandle(text + 1, text[0]);
    if (!h) return;
    if (!GrowByOne(array)) {
        TbxDisposeHandle(h);
        return;
    }
    int32_t n = CountOf(array) + 1;
    WriteValueField<int16_t>(ElementAt(array, n), 0, text[0]);
    WriteValueField(ElementAt(array, n), 2, h);
    SetCount(array, n);
}

// The caller keeps its handle; the array receives a copy. No handle appends an empty text, while a
// failed copy appends nothing. In a string array the text is cut to 255 characters and then to the
// slot.
void AppendTextElementFromHandle(TypedValue* array, Handle text) {
    if (array->type == kStringArrayType) {
        uint8_t s[256];
        HandlePrefixToPString(text, text ? TbxGetHandleSize(text) : 0, s);
        AppendStringElement(array, s);
        return;
    }
    if (array->type != kTextArrayType) return;
    Handle copy = text ? CopyOfHandle(text) : 0;
    if (text && !copy) return;
    if (!GrowByOne(array)) {
        if (copy) TbxDisposeHandle(copy);
        return;
    }
    int32_t n = CountOf(array) + 1;
    WriteValueField<int16_t>(ElementAt(array, n), 0, int16_t(copy ? TbxGetHandleSize(copy) : 0));
    WriteValueField(ElementAt(array, n), 2, copy);
    SetCount(array, n);
}

void AppendStringElement(TypedValue* array, const uint8_t* text) {
    if (array->type != kStringArrayType || !GrowByOne(array)) return;
    int32_t n = CountOf(array) + 1;
    // PutStringElement makes no range check, so it can fill the new slot before the count includes
    // it.
    PutStringElement(array, n, text);
    SetCount(array, n);
}

void AppendPictureElement(TypedValue* array, Handle picture) {
    if (array->type != kPictureArrayType) return;
    Handle copy = picture ? CopyOfHandle(picture) : 0;
    if (picture && !copy) return;
    if (!GrowByOne(array)) {
        if (copy) TbxDisposeHandle(copy);
        return;
    }
    int32_t n = CountOf(array) + 1;
    WriteValueField(ElementAt(array, n), 0, copy);
    SetCount(array, n);
}

bool AppendValueToArray(TypedValue* array, const TypedValue* value) {
    // The append functions return nothing, so success is read from the count: it must be exactly
    // one higher. A date offered to a long array, for instance, leaves the count alone and gives
    // false.
    int32_t before = CountOf(array);
    const uint8_t* v = Bytes(value);
    switch (value->type) {
    case kAlphaType:
    case kStringVariableType: {
        uint8_t text[256];
        TextOfValue(value, text);
        AppendTextElement(array, text);
        break;
    }
    case kRealType: AppendRealElement(array, ReadValueField<double>(v, 2)); break;
    case kTextType: {
        Handle h = ReadValueField<Handle>(v, kTextHandleOffset);
        AppendTextElementFromHandle(array, h);
        break;
    }
    case kDateType:
        AppendDateElement(array, ReadValueField<int16_t>(v, 2), ReadValueField<int16_t>(v, 4),
                          ReadValueField<int16_t>(v, 6));
        break;
    case kBooleanType: AppendBooleanElement(array, v[2] != 0); break;
    case kIntegerType: AppendIntegerElement(array, ReadValueField<int16_t>(v, 2)); break;
    case kLongType:
    case kTimeType: AppendNumberElement(array, ReadValueField<int32_t>(v, 2)); break;
    default: break;
    }
    return IsArrayType(array->type) && CountOf(array) == before + 1;
}

void SetTextElement(TypedValue* array, int32_t n, const uint8_t* text) {
    // Element 0 can be set too. An index out of range is ignored without an error.
    if (!InRange(array, n)) return;
    if (array->type == kTextArrayType) PutTextElement(array, n, text + 1, text[0]);
    else if (array->type == kStringArrayType) PutStringElement(array, n, text);
}

void SetTextElementFromHandle(TypedValue* array, int32_t n, Handle text) {
    if (!InRange(array, n)) return;
    if (array->type == kStringArrayType) {
        uint8_t s[256];
        HandlePrefixToPString(text, text ? TbxGetHandleSize(text) : 0, s);
        PutStringElement(array, n, s);
        return;
    }
    if (array->type != kTextArrayType) return;
    // Copied before the old handle is freed, since text may be the element's own handle, and a
    // failed copy leaves the element untouched.
    Handle copy = text ? CopyOfHandle(text) : 0;
    if (text && !copy) return;
    uint8_t* e = ElementAt(array, n);
    if (Handle old = ReadValueField<Handle>(e, 2)) TbxDisposeHandle(old);
    e = ElementAt(array, n);
    WriteValueField<int16_t>(e, 0, int16_t(copy ? TbxGetHandleSize(copy) : 0));
    WriteValueField(e, 2, copy);
}

void SetPictureElement(TypedValue* array, int32_t n, Handle picture) {
    if (array->type != kPictureArrayType || !InRange(array, n)) return;
    Handle copy = picture ? CopyOfHandle(picture) : 0;
    if (picture && !copy) return;
    if (Handle old = ReadValueField<Handle>(ElementAt(array, n), 0)) {
        TbxUnlockHandle(old);
        TbxDisposeHandle(old);
    }
    WriteValueField(ElementAt(array, n), 0, copy);
}

// A 0 can also mean a wrong array type or an index out of range; the caller cannot tell which.
int16_t GetIntegerElement(const TypedValue* array, int32_t n) {
    if (array->type != kIntegerArrayType || !InRange(array, n)) return 0;
    return ReadValueField<int16_t>(ElementAt(array, n), 0);
}

int32_t GetNumberElementAsLong(const TypedValue* array, int32_t n) {
    if (!InRange(array, n)) return 0;
    switch (array->type) {
    case kLongArrayType: return ReadValueField<int32_t>(ElementAt(array, n), 0);
    case kRealArrayType: {
        double x = ReadValueField<double>(ElementAt(array, n), 0);
        // Truncates toward zero, so -2.7 gives -2. Infinities, NaN and numbers of 2147483648 or
        // more in size give 0, because C++ does not define their conversion to a 32-bit integer.
        return std::isfinite(x) && std::fabs(x) < 2147483648.0 ? int32_t(x) : 0;
    }
    case kIntegerArrayType: return ReadValueField<int16_t>(ElementAt(array, n), 0);
    default: return 0;
    }
}

double GetNumberElementAsReal(const TypedValue* array, int32_t n) {
    if (array->type == kRealArrayType) return InRange(array, n) ? ReadValueField<double>(ElementAt(array, n), 0) : 0;
    return GetNumberElementAsLong(array, n);
}

// The text is cut to maximum characters, so out needs maximum + 1 bytes. It is an empty string
// when the index, the type or the maximum does not fit.
void GetTextElementAsPString(const TypedValue* array, int32_t n, uint8_t* out, int16_t maximum) {
    out[0] = 0;
    if (!InRange(array, n) || maximum <= 0) return;
    uint8_t text[256];
    if (array->type == kTextArrayType) {
        const uint8_t* e = ElementAt(array, n);
        Handle h = ReadValueField<Handle>(e, 2);
        int32_t length = h ? std::clamp<int32_t>(ReadValueField<int16_t>(e, 0), 0, TbxGetHandleSize(h)) : 0;
        HandlePrefixToPString(h, length, text);
    } else if (array->type == kStringArrayType) {
        CopyPString(ElementAt(array, n), text, std::clamp<int16_t>(StringArraySlotSize(array), 1, 256));
    } else {
        return;
    }
    if (text[0] > maximum) TruncatePString(text, maximum);
    CopyPString(text, out, 256);
}

// Fills a handle the caller already owns by resizing it. A wrong type or index empties it, so no
// earlier text remains.
void GetTextElementAsHandle(const TypedValue* array, int32_t n, Handle text) {
    if (!text) return;
    if (!InRange(array, n) || (array->type != kTextArrayType && array->type != kStringArrayType)) {
        TbxSetHandleSize(text, 0);
        return;
    }
    if (array->type == kStringArrayType) {
        uint8_t s[256];
        GetStringElement(array, n, s, 255);
        if (SetHandleSizeChecked(text, s[0]) == noErr && s[0]) std::memcpy(TbxDeref(text), s + 1, s[0]);
        return;
    }
    const uint8_t* e = ElementAt(array, n);
    Handle h = ReadValueField<Handle>(e, 2);
    int32_t length = h ? std::clamp<int32_t>(ReadValueField<int16_t>(e, 0), 0, TbxGetHandleSize(h)) : 0;
    // Both handles are dereferenced after the resize, which may have moved either block.
    if (SetHandleSizeChecked(text, length) == noErr && length) std::memcpy(TbxDeref(text), TbxDeref(h), size_t(length));
}

void GetStringElement(const TypedValue* array, int32_t n, uint8_t* out, int16_t maximum) {
    out[0] = 0;
    if (array->type != kStringArrayType || !InRange(array, n) || maximum <= 0) return;
    uint8_t text[256];
    CopyPString(ElementAt(array, n), text, std::clamp<int16_t>(StringArraySlotSize(array), 1, 256));
    if (text[0] > maximum) text[0] = uint8_t(maximum);
    CopyPString(text, out, 256);
}

void GetDateElement(const TypedValue* array, int32_t n, int16_t* out) {
    if (array->type != kDateArrayType || !InRange(array, n)) return;
    std::memcpy(out, ElementAt(array, n), 6);
}

// --- Searching ---

namespace {
// Searches from element 1 at the earliest, and gives -1 when nothing matches or the type is not
// one of the three. Reals must be exactly equal here, unlike in FindValueInArray, which accepts
// nearly equal ones.
int32_t FindNumber(const TypedValue* array, double number, int32_t start) {
    if (start < 1) start = 1;
    if (array->type != kRealArrayType && array->type != kIntegerArrayType && array->type != kLongArrayType) return -1;
    if (!StorageOf(array)) return -1;
    int32_t n = CountOf(array);
    for (int32_t i = start; i <= n; ++i) {
        const uint8_t* e = ElementAt(array, i);
        bool equal = false;
        switch (array->type) {
        case kRealArrayType: equal = ReadValueField<double>(e, 0) == number; break;
        case kIntegerArrayType: equal = ReadValueField<int16_t>(e, 0) == int16_t(int32_t(number)); break;
        default: equal = ReadValueField<int32_t>(e, 0) == int32_t(number); break;
        }
        if (equal) return i;
    }
    return -1;
}

// The text of element i of a text or string array, cut to 255 characters.
void ElementText(const TypedValue* array, int32_t i, uint8_t* out) {
    if (array->type == kStringArrayType) GetStringElement(array, i, out, 255);
    else GetTextElementAsPString(array, i, out, 255);
}

bool TextMatches(const TypedValue* array, int32_t i, const uint8_t* text) {
    uint8_t element[256];
    ElementText(array, i, element);
    // An empty text matches only an empty element, and the comparison below is never given a
    // length of 0.
    if (element[0] == 0 || text[0] == 0) return element[0] == 0 && text[0] == 0;
    return CompareTextWildcard(element + 1, text + 1, element[0], text[0]) == 0;
}
} // namespace

int32_t FindLongInArray(const TypedValue* array, int32_t number, int32_t start) {
    return FindNumber(array, number, start);
}

int32_t FindRealInArray(const TypedValue* array, double number, int32_t start) {
    double converted = number;
    if (array->type == kIntegerArrayType || array->type == kLongArrayType) {
        // Numbers a long cannot hold are turned away before the conversion. The rest are
        // truncated, so a search for 3.7 in a long array finds 3, while FindValueInArray would
        // round the number first.
        if (!std::isfinite(number) || std::fabs(number) >= 2147483648.0) return -1;
        converted = double(int32_t(number));
    }
    return FindNumber(array, converted, start);
}

int32_t FindIntegerInArray(const TypedValue* array, int16_t number, int32_t start) {
    return FindNumber(array, number, start);
}

int32_t FindTextInArray(const TypedValue* array, const uint8_t* text, int32_t start) {
    if (start < 1) start = 1;
    if ((array->type != kTextArrayType && array->type != kStringArrayType) || !StorageOf(array)) return -1;
    for (int32_t i = start; i <= CountOf(array); ++i)
        if (TextMatches(array, i, text)) return i;
    return -1;
}

int32_t FindValueInArray(const TypedValue* array, const TypedValue* value, int32_t start) {
    // A start of 0 is allowed and searches element 0 too, unlike FindNumber and FindTextInArray,
    // which raise it to 1.
    if (start < 0 || !IsArrayType(array->type) || !StorageOf(array)) return -1;
    int32_t n = CountOf(array);
    const uint8_t* v = Bytes(value);
    switch (array->type) {
    case kRealArrayType: {
        if (!IsNumber(value->type)) return -1;
        double x = NumberOf(value);
        for (int32_t i = start; i <= n; ++i) {
            double e = ReadValueField<double>(ElementAt(array, i), 0);
            if (RealsNearlyEqual(&e, &x)) return i;
        }
        return -1;
    }
    case kIntegerArrayType:
    case kLongArrayType: {
        if (!IsNumber(value->type)) return -1;
        int32_t x = RoundedNumber(value);
        for (int32_t i = start; i <= n; ++i)
            if (GetNumberElementAsLong(array, i) == x) return i;
        return -1;
    }
    case kDateArrayType: {
        if (value->type != kDateType) return -1;
        // An element has just the first 6 bytes of a date record. The rest is 0 on both sides, so
        // it cannot make equal dates differ.
        DateRecord x{ReadValueField<int16_t>(v, 2), ReadValueField<int16_t>(v, 4), ReadValueField<int16_t>(v, 6), 0};
        for (int32_t i = start; i <= n; ++i) {
            DateRecord e{};
            std::memcpy(&e, ElementAt(array, i), 6);
            if (DatesEqual(&e, &x)) return i;
        }
        return -1;
    }
    case kTextArrayType:
    case kStringArrayType: {
        uint8_t text[256];
        if (!TextOfValue(value, text)) return -1;
        for (int32_t i = start; i <= n; ++i)
            if (TextMatches(array, i, text)) return i;
        return -1;
    }
    case kPointerArrayType: {
        if (value->type != kPointerType) return -1;
        for (int32_t i = start; i <= n; ++i) {
            TypedValue element{};
            // Read deep because only then does the element have a record to compare. The copy is
            // disposed of before the result is looked at, so a match leaves nothing behind either.
            GetArrayElement(array, i, -1, true, &element);
            bool equal = AreValuesEqualPointers(&element, value);
            DisposeValue(&element);
            if (equal) return i;
        }
        return -1;
    }
    case kBooleanArrayType: {
        if (value->type != kBooleanType) return -1;
        for (int32_t i = start; i <= n; ++i)
            if (TestElementBit(array, i) == (v[2] != 0)) return i;
        return -1;
    }
    default: return -1;
    }
}

// --- Deleting ---

void DeleteArrayElements(TypedValue* array, int32_t position, int32_t count) {
    if (!IsArrayType(array->type) || !StorageOf(array)) return;
    int32_t n = CountOf(array);
    // Element 0 is never deleted: a lower position becomes 1.
    if (position < 1) position = 1;
    if (position > n || count <= 0) return;
    // Limits the count to what lies from position to the end: with 5 elements, position 4 and a
    // count of 9, two are deleted.
    if (count > n - position + 1) count = n - position + 1;
    int32_t newCount = n - count;
    Handle h = StorageOf(array);
    if (array->type == kBooleanArrayType) {
        // Bits cannot be moved as bytes, so each is copied from count places further on. Going
        // upward, a bit is read before it is overwritten.
        for (int32_t i = position; i <= newCount; ++i) SetElementBit(array, i, TestElementBit(array, i + count));
        // Whole bytes for elements 0 to newCount: a new count of 7 needs 1 byte, 8 needs 2.
        SetHandleSizeChecked(h, (newCount + 8) / 8);
        SetCount(array, newCount);
        return;
    }
    int32_t size = ArrayElementSize(array);
    if (size <= 0) return;
    // Must come before the move, which overwrites the handles of the deleted elements.
    for (int32_t i = position; i < position + count; ++i) DisposeElement(array, i);
    uint8_t* first = ElementAt(array, position);
    uint8_t* next = ElementAt(array, position + count);
    // Moves the elements behind the gap down; the ranges may overlap. With n = 5, position 2 and a
    // count of 2, elements 4 and 5 become 2 and 3.
    std::memmove(first, next, size_t((n - (position + count) + 1) * size));
    // The slot size word of a string array remains and counts toward the new size.
    int32_t base = array->type == kStringArrayType ? 2 : 0;
    SetHandleSizeChecked(h, base + (newCount + 1) * size);
    SetCount(array, newCount);
}
