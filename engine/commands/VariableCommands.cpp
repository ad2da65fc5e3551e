// The commands that declare the types of variables, shape, search and sort
// arrays, clear variables, report the type of a value and count the running
// method's parameters, and build and take apart pointers. They work on the
// variables through the reference items the dispatcher hands over: a read
// gives a shallow copy whose handles stay the variable's, so an array is
// reshaped in place and stored back with its new count.
#include "engine/lang/CompiledCode.h"
#include "engine/commands/CommandTable.h"
#include "engine/lang/Commands.h"
#include "engine/util/memory/UnalignedAccess.h"

#include "engine/db/Structure.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using unaligned::Read;
using unaligned::Write;

// An item's first byte gives its kind and its second byte is 1 for a reference. DeclareVariables,
// GetValueType and SortArrays branch on these kinds before they try to read a variable.
constexpr uint8_t kFieldItem = 3;
constexpr uint8_t kParameterItem = 13;
constexpr uint8_t kOperatorItem = 0;
// Byte offsets inside a reference item: one byte of scope and a four-byte element number, where -1
// names the whole variable.
constexpr int kItemScope = 34;
constexpr int kItemElement = 36;
// Operator codes, found in byte 2 of an operator item. SortArrays takes them as the sort
// direction.
constexpr uint8_t kLessThanOperator = 4;
constexpr uint8_t kGreaterThanOperator = 5;

// Parameters count from 1, so n = 1 is slot 0 of the list. A number outside 1..parameterCount
// gives null, which IsReference accepts but ItemKind does not.
void* ItemAt(CommandCall* call, int16_t n) {
    if (!call || !call->parameters || n < 1 || n > call->parameterCount) return nullptr;
    return call->parameters[n - 1];
}
bool IsReference(const void* item) { return item && static_cast<const uint8_t*>(item)[1] == 1; }
uint8_t ItemKind(const void* item) { return static_cast<const uint8_t*>(item)[0]; }

} // namespace

// Moves the fetched value out of the process scratch into the caller's variable, so a second read,
// as in CopyArray, does not overwrite the first. The output is set to undefined before the fetch
// is checked, so it is well defined even when the result is false.
bool ReadVariable(CommandCall* call, int16_t n, void** item, TypedValue* value) {
    *item = FetchVariableParameter(call, n);
    std::memset(value, 0, sizeof *value);
    value->type = kUndefinedValue;
    if (!*item) return false;
    TypedValue& fetched = ProcessCommandScratch().fetched;
    std::memcpy(value, &fetched, sizeof fetched);
    // The scratch gives up the value here. Otherwise two records would name the same handles, and
    // both could be taken for the owner.
    fetched.type = kUndefinedValue;
    return true;
}

namespace {

// Gives the element number a reference names, or -1 for the whole variable. Callers use the answer
// to decide ownership: a value read from an element is a copy they must dispose, while a whole
// variable's handles still belong to the variable.
int32_t ItemElement(const void* item) {
    // A compiled reference (a long marked as a reference) names the whole variable.
    if (ItemKind(item) == kLongValue && CompiledModeWord != 0) return -1;
    return Read<int32_t>(item, kItemElement);
}

// --- Array storage ---

int32_t ElementSize(uint8_t type, int16_t slot) {
    // Bytes per element. Booleans fall to the default of 0 because they are packed as bits, so
    // code that steps through elements by size has to treat them separately. A string array's
    // element size is not fixed by its type and comes from the slot.
    switch (type) {
    case kTwoDimensionalArray: return 12;
    case kRealArray: return 8;
    case kIntegerArray: return 2;
    case kLongArray: return 4;
    case kDateArray: return 6;
    case kTextArray: return kTextElementSize;
    case kPictureArray: return 4;
    case kPointerArray: return kPointerRecordSize;
    case kStringArray: return slot;
    case kEightByteArray: return 8;
    case kBlobArray: return 4;
    case kTimeArray: return 4;
    default: return 0;
    }
}
// A string array's storage starts with its two-byte slot size, ahead of element 0. SlotOf reads it
// back from there.
int32_t HeaderSize(uint8_t type) { return type == kStringArray ? 2 : 0; }
// Bytes for elements 0..count, counted in 64 bits (a count can come from a
// field); -1 when they cannot fit a handle.
int32_t StorageSize(uint8_t type, int32_t count, int16_t slot) {
    // Element 0 exists in addition to the counted ones, hence the + 1. A string array of 3
    // elements with slot 12 takes 2 + 4 * 12 = 50 bytes. Booleans are rounded up to 16-bit words:
    // a count of 15 is 16 bits and takes 2 bytes, a count of 16 takes 4.
    int64_t elements = int64_t(count) + 1;
    int64_t bytes = type == kBooleanArray ? (elements + 15) / 16 * 2 : HeaderSize(type) + elements * ElementSize(type, slot);
    return count < 0 || bytes > INT32_MAX ? -1 : int32_t(bytes);
}
// A string array's element: the width and its length byte, rounded up to even.
int16_t SlotForWidth(int16_t width) { return int16_t((width + 2) & ~1); }

int32_t CountOf(const TypedValue* v) { return Read<int32_t>(v, kValuePayload); }
Handle StorageOf(const TypedValue* v) { return Read<Handle>(v, kValueBlockHandle); }
// Gives 0 for a value that is no string array or whose storage is too short to hold the header.
// StorageIsWhole counts on that 0 to refuse such an array.
int16_t SlotOf(const TypedValue* v) {
    Handle h = StorageOf(v);
    if (v->type != kStringArray || !h || TbxGetHandleSize(h) < 2) return 0;
    return Read<int16_t>(TbxDeref(h), 0);
}
// Rewrites only the value record and neither allocates nor releases storage. The caller must
// already have sized the storage for the count, and must store the record back for the variable to
// see it.
void MakeArray(TypedValue* v, uint8_t type, int32_t count, Handle storage) {
    // Read before the type is overwritten: an array that is reshaped keeps its current element
    // number, while a value that was no array starts at 0.
    int16_t current = IsArrayValueType(v->type) ? Read<int16_t>(v, kValueArrayCurrent) : 0;
    v->type = type;
    v->kind = 0;
    Write<int32_t>(v, kValuePayload, count);
    Write<Handle>(v, kValueBlockHandle, storage);
    Write<int16_t>(v, kValueArrayCurrent, current);
}
// The array's storage holds every element 0..count it claims.
bool StorageIsWhole(const TypedValue* v) {
    // A handle larger than needed still passes. The slot is checked first because a string array
    // with slot 0 would seem to need just its two header bytes, whatever its count.
    Handle h = StorageOf(v);
    int32_t n = CountOf(v);
    if (!h || n < 0) return false;
    if (v->type == kStringArray && SlotOf(v) <= 0) return false;
    int32_t wanted = StorageSize(v->type, n, SlotOf(v));
    return wanted >= 0 && TbxGetHandleSize(h) >= wanted;
}

// Releases what elements first..last own (texts, pictures, BLOBs, rows).
void ReleaseElements(const TypedValue* v, int32_t first, int32_t last) {
    // Both bounds are inclusive, and first > last does nothing. The slots stay in the array,
    // emptied, so a later release of the same range finds no handle to dispose twice. Types that
    // own no handles of their own pass through the default case untouched.
    Handle h = StorageOf(v);
    int32_t size = ElementSize(v->type, SlotOf(v));
    for (int32_t i = first; i <= last; ++i) {
        uint8_t* e = TbxDeref(h) + HeaderSize(v->type) + i * size;
        switch (v->type) {
        case kTextArray: {
            // A text element is a two-byte length followed by its handle, so the handle sits at
            // offset 2. Pictures and BLOBs are a bare handle at offset 0.
            Handle t = Read<Handle>(e, 2);
            if (t) TbxDisposeHandle(t);
            Write<Handle>(e, 2, 0);
            Write<int16_t>(e, 0, 0);
            break;
        }
        case kPictureArray:
        case kBlobArray: {
            Handle t = Read<Handle>(e, 0);
            if (t) TbxDisposeHandle(t);
            Write<Handle>(e, 0, 0);
            break;
        }
        case kTwoDimensionalArray: {
            // A row is stored as a shortened value record. It is copied into a full TypedValue
            // first because DisposeValue works on that type, and its slot is then marked
            // undefined.
            TypedValue row{};
            std::memcpy(&row, e, kShortValueSize);
            DisposeValue(&row);
            std::memset(e, 0, kShortValueSize);
            e[0] = kUndefinedValue;
            break;
        }
        default: break;
        }
    }
}

// Bits are numbered from the lowest bit of the first byte: element 10 is bit 2 of byte 1.
bool GetBit(const uint8_t* bits, int32_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }
void SetBit(uint8_t* bits, int32_t i, bool on) {
    if (on) bits[i >> 3] = uint8_t(bits[i >> 3] | (1 << (i & 7)));
    else bits[i >> 3] = uint8_t(bits[i >> 3] & ~(1 << (i & 7)));
}

// Clears elements first..last (rows become undefined).
void ClearElements(TypedValue* v, int32_t first, int32_t last) {
    // Overwrites without releasing, so the range must hold nothing that still needs disposing.
    // That is the case for newly added storage and for the gap left after elements have been moved
    // up.
    uint8_t* base = TbxDeref(StorageOf(v));
    if (v->type == kBooleanArray) {
        for (int32_t i = first; i <= last; ++i) SetBit(base, i, false);
        return;
    }
    int32_t size = ElementSize(v->type, SlotOf(v));
    uint8_t* e = base + HeaderSize(v->type) + first * size;
    std::memset(e, 0, size_t((last - first + 1) * size));
    if (v->type == kTwoDimensionalArray)
        for (int32_t i = first; i <= last; ++i) base[i * 12] = kUndefinedValue;
}

// Shapes the value as an array of the type with count elements; the
// elements it keeps keep their values. 0, 61 (type change refused in
// compiled mode) or 62 (no memory: the value is left undefined).
int16_t ShapeArray(TypedValue* v, uint8_t type, int32_t count, int16_t slot, bool row) {
    // Storage is reused only if type, slot and size all agree. A long array going from 5 to 8
    // elements grows from 24 to 36 bytes and has elements 6..8 cleared; going from 5 to 3 it first
    // releases 4..5 and then shrinks to 16 bytes.
    bool same = v->type == type && StorageIsWhole(v) && (type != kStringArray || SlotOf(v) == slot);
    if (!same) {
        // Tested before anything is disposed, so a refused change leaves the variable as it was.
        // Rows are exempt, as their element type may change along with the outer array's
        // declaration.
        if (CompiledModeWord && !row && v->type != kUndefinedValue) return 61;
        // A string array given another element size starts over: its old
        // elements do not fit the new slots.
        DisposeValue(v);
        int32_t size = StorageSize(type, count, slot);
        Handle h = size >= 0 ? TbxNewHandle(size) : 0;
        if (!h) {
            v->type = kUndefinedValue;
            return 62;
        }
        std::memset(TbxDeref(h), 0, size_t(TbxGetHandleSize(h)));
        // The slot has to be in the header before ClearElements runs, because that finds the
        // element size through SlotOf.
        if (type == kStringArray) Write<int16_t>(TbxDeref(h), 0, slot);
        // Without this, MakeArray would carry the current element number of the discarded array
        // over to the new one.
        v->type = kUndefinedValue;
        MakeArray(v, type, count, h);
        ClearElements(v, 0, count);
        return 0;
    }
    int32_t old = CountOf(v);
    int32_t size = StorageSize(type, count, slot);
    // Must come before the resize: once the storage shrinks, the handles in its tail could no
    // longer be reached to dispose them.
    if (count < old) ReleaseElements(v, count + 1, old);
    Handle h = StorageOf(v);
    if (size >= 0) TbxSetHandleSize(h, size);
    if (size < 0 || TbxMemError() != noErr) {
        // Left undefined, as a new array that could not be had, and owning nothing.
        DisposeValue(v);
        v->type = kUndefinedValue;
        return 62;
    }
    // Resizing does not clear the added space. For booleans the last old word may also hold
    // leftover bits beyond the old count, and these are cleared too.
    if (count > old) ClearElements(v, old + 1, count);
    MakeArray(v, type, count, h);
    return 0;
}

// A size refused by StorageSize never reaches the memory manager, so there may be no error code to
// pass on. In that case -108 is reported.
void ReportMemory(int16_t message) {
    int16_t code = TbxMemError();
    ReportError(message, code != 0 ? code : -108);
}

// Declares parameter `first` as an array of the type; a further size makes
// it two-dimensional.
void DeclareArrayCommand(CommandCall* call, uint8_t type, int16_t first, int16_t slot) {
    // The sizes follow the array parameter. With sizes 3 and 5 the outer array gets count 3, which
    // means rows 0..3, and each of those four rows becomes an array of count 5. A negative first
    // size ends the command with the variable untouched; a negative second size is taken as 0.
    int32_t n = GetLongParameter(call, int16_t(first + 1));
    if (n < 0) return;
    int32_t m = 0;
    bool rows = GetOptionalLongParameter(call, int16_t(first + 2), &m);
    void* item;
    TypedValue v;
    if (!ReadVariable(call, first, &item, &v)) return;
    int16_t error;
    if (!rows) {
        error = ShapeArray(&v, type, n, slot, false);
    } else {
        if (m < 0) m = 0;
        error = ShapeArray(&v, kTwoDimensionalArray, n, 0, false);
        for (int32_t i = 0; error == 0 && i <= n; ++i) {
            TypedValue r{};
            // The outer storage is addressed through its handle again after ShapeArray, since
            // allocating a row may move it and leave e pointing at the old place.
            uint8_t* e = TbxDeref(StorageOf(&v)) + i * 12;
            std::memcpy(&r, e, kShortValueSize);
            error = ShapeArray(&r, type, m, slot, true);
            // Written back even when shaping failed. The row is then undefined, and leaving the
            // old bytes in the slot would make the cleanup below dispose storage that ShapeArray
            // has already released.
            std::memcpy(TbxDeref(StorageOf(&v)) + i * 12, &r, kShortValueSize);
        }
        // One failed row gives up the whole array, including the rows already shaped, so no
        // half-built array is left behind.
        if (error == 62) DisposeValue(&v);
    }
    if (error == 61) {
        RaiseCommandError(61, call);
        return;
    }
    if (error == 62) {
        // The variable's old storage is gone by now, so undefined must be stored in it. Returning
        // without the store would leave the variable holding a disposed handle.
        v.type = kUndefinedValue;
        SetVariableParameter(item, &v);
        ReportMemory(62);
        return;
    }
    SetVariableParameter(item, &v);
}

// Reads an array variable; false (52 raised) when the value is no array.
bool ReadArray(CommandCall* call, int16_t n, void** item, TypedValue* v) {
    if (!ReadVariable(call, n, item, v)) return false;
    if (!IsArrayValueType(v->type) || !StorageIsWhole(v)) {
        // An element read gives the caller a copy to release, here on the failure path. After a
        // successful ReadArray the same duty passes to the caller, which is why this test comes
        // back in the commands below.
        if (ItemElement(*item) != -1) DisposeValue(v);
        RaiseCommandError(52, call);
        return false;
    }
    return true;
}

// --- Declaring variable types ---

// Converts the value into the target type (a string of that width).
void ConvertForDeclaration(const TypedValue* old, uint8_t target, int16_t width, TypedValue* out) {
    // Builds a new value and leaves the old one alone, so the caller still has to dispose it.
    // Numbers convert among themselves and strings and texts among themselves; other pairs give
    // the target's empty value, so a text declared as a long becomes 0.
    std::memset(out, 0, sizeof *out);
    out->type = target;
    switch (target) {
    case kRealValue: {
        double x = 0;
        if (old->type == kLongValue || old->type == kTimeValue) x = Read<int32_t>(old, kValuePayload);
        else if (old->type == kEightByteValue) {
            int64_t e = GetEightByteValue(old);
            x = Int64ToReal(&e);
        }
        Write<double>(out, kValuePayload, x);
        break;
    }
    case kLongValue:
    case kTimeValue: {
        int32_t x = 0;
        if (old->type == kRealValue) {
            double r = Read<double>(old, kValuePayload);
            x = RoundRealToLong(&r);
        } else if (old->type == kEightByteValue) {
            int64_t e = GetEightByteValue(old);
            // Out-of-range values stop at the limits: 3000000000 becomes 2147483647 and does not
            // wrap to a negative number.
            x = int32_t(std::clamp<int64_t>(e, INT32_MIN, INT32_MAX));
        }
        Write<int32_t>(out, kValuePayload, x);
        break;
    }
    case kTextValue: {
        if (old->type == kStringValue) {
            Handle h = MakeTextHandleFromValue(old);
            // Without a handle the length is set to 0, so length and handle agree when no text
            // could be made.
            Write<int16_t>(out, kValuePayload, int16_t(h ? TbxGetHandleSize(h) : 0));
            Write<Handle>(out, kValueTextHandle, h);
        }
        break;
    }
    case kStringValue: {
        uint8_t text[256] = {0};
        if (old->type == kTextValue || old->type == kStringValue) CopyValueToPString(old, text);
        // The payload holds the declared width in two bytes, then the length byte and characters.
        // For "ABCDEF" and width 4 the length is cut to 4, and 5 bytes are copied.
        if (text[0] > width) text[0] = uint8_t(width);
        Write<int16_t>(out, kValuePayload, width);
        std::memcpy(out->payload + 2, text, size_t(text[0]) + 1);
        break;
    }
    case kPointerValue: {
        // A record of zeroes is what IsNilPointer reports as nil, so a newly declared pointer
        // starts out nil.
        Handle h = TbxNewHandleClear(kPointerRecordSize);
        Write<Handle>(out, kValuePayload, h);
        break;
    }
    case kEightByteValue: {
        int64_t e = 0;
        if (old->type == kRealValue) {
            double r = Read<double>(old, kValuePayload);
            e = RealToInt64(&r);
        } else if (old->type == kLongValue || old->type == kTimeValue) {
            e = Read<int32_t>(old, kValuePayload);
        }
        SetEightByteValue(out, e);
        break;
    }
    default: break; // date all zero, boolean false, picture and BLOB empty
    }
}

// A value that already has the right type is kept as it is, so declaring a variable again does not
// clear it. Strings must match in width as well.
bool NeedsConversion(const TypedValue* v, uint8_t target, int16_t width) {
    if (v->type != target) return true;
    return target == kStringValue && Read<int16_t>(v, kValuePayload) != width;
}

// Marks the named variable's record as typed in the table its scope names.
void MarkTyped(const void* item) {
    // Scope 0 picks the process's local variables and 2 the interprocess ones. Other scopes, and
    // scope 0 without a current process, use the process table. If the search finds no record,
    // nothing is marked.
    uint8_t scope = Read<uint8_t>(item, kItemScope);
    ProcessRecord* p = CurrentProcessRecord();
    Handle* table = nullptr;
    int16_t* count = nullptr;
    if (scope == 0 && p) {
        table = &p->localVariableTable;
        count = &p->localVariableCount;
    } else if (scope == 2) {
        table = &gVariables.interprocessTable;
        count = &gVariables.interprocessCount;
    } else {
        GetProcessVariableTable(&table, &count);
    }
    if (!table || !count || !*table) return;
    // FindVariableIndex takes no table argument, so the chosen table is made the active one for
    // the search. The previous pair is restored at once, before any later exit, so that other
    // lookups keep their own table.
    Handle savedTable = gVariables.activeTable;
    int16_t savedCount = gVariables.activeCount;
    gVariables.activeTable = *table;
    gVariables.activeCount = *count;
    int16_t position = FindVariableIndex(static_cast<const uint8_t*>(item) + 2);
    gVariables.activeTable = savedTable;
    gVariables.activeCount = savedCount;
    Handle record = VariableRecordAt(*table, *count, position);
    if (!record) return;
    uint16_t flags = Read<uint16_t>(TbxDeref(record), kVariableFlags);
    Write<uint16_t>(TbxDeref(record), kVariableFlags, uint16_t(flags | kFixedTypeFlag));
}

// The caller must have checked the slot with HasParameterSlot. The slot's address is worked out a
// second time for the write, because the conversion can allocate memory and so move the parameter
// block.
void ConvertParameterSlot(ExecutionFrame* frame, int16_t n, uint8_t target, int16_t width) {
    uint8_t* slot = TbxDeref(frame->parameterBlock) + int32_t(n) * int32_t(sizeof(TypedValue));
    TypedValue old;
    std::memcpy(&old, slot, sizeof old);
    if (!NeedsConversion(&old, target, width)) return;
    TypedValue converted;
    ConvertForDeclaration(&old, target, width, &converted);
    DisposeValue(&old);
    std::memcpy(TbxDeref(frame->parameterBlock) + int32_t(n) * int32_t(sizeof(TypedValue)), &converted, sizeof converted);
}

// Slot 0 counts as valid next to 1..parameterCount. The block must reach the end of slot n, so n =
// 2 needs room for three values.
bool HasParameterSlot(const ExecutionFrame* frame, int16_t n) {
    return frame && frame->parameterBlock && frame->parameterCount >= 0 && n >= 0 && n <= frame->parameterCount &&
           TbxGetHandleSize(frame->parameterBlock) >= (int32_t(n) + 1) * int32_t(sizeof(TypedValue));
}

// Parameters of the running method are converted in its frame and have no variable record to mark;
// variables are converted through their reference and then marked as typed. A variable that cannot
// be read ends the command, leaving the later ones undeclared.
void DeclareVariables(CommandCall* call, uint8_t target, int16_t first, int16_t width) {
    for (int16_t i = first; i <= call->parameterCount; ++i) {
        void* item = ItemAt(call, i);
        if (IsReference(item) && ItemKind(item) == kParameterItem) {
            ExecutionFrame* frame = call->methodContext;
            int16_t n = Read<int16_t>(item, 2);
            if (n >= 0) {
                if (HasParameterSlot(frame, n)) ConvertParameterSlot(frame, n, target, width);
            } else if (frame && n != INT16_MIN) {
                // A negative number stands for that parameter and those after it: -3 in a method
                // called with 5 parameters converts 3, 4 and 5. INT16_MIN is excluded above
                // because its negation does not fit 16 bits.
                for (int16_t k = int16_t(-n); k <= frame->parameterCount; ++k)
                    if (HasParameterSlot(frame, k)) ConvertParameterSlot(frame, k, target, width);
            }
            continue;
        }
        void* reference;
        TypedValue old;
        if (!ReadVariable(call, i, &reference, &old)) return;
        if (ItemElement(reference) != -1) {
            // An element keeps its array's type.
            DisposeValue(&old);
            continue;
        }
        if (NeedsConversion(&old, target, width)) {
            TypedValue converted;
            ConvertForDeclaration(&old, target, width, &converted);
            // The copy shares the variable's handles, so this releases the variable's old contents
            // just before the new value replaces them.
            DisposeValue(&old);
            SetVariableParameter(reference, &converted);
        }
        MarkTyped(reference);
    }
}

// A string's length must fit its length byte, so 300 becomes 255, and 0 or less becomes 1.
int16_t ClampWidth(int32_t width) { return int16_t(std::clamp<int32_t>(width, 1, 255)); }

// --- Pointers ---

// The pointer record of a pointer value item (null: an empty pointer value).
const uint8_t* PointerRecordOf(CommandCall* call, int16_t n) {
    // Values of another type, empty handles and short records all give null, so callers need just
    // one test. The address points into the value's own handle and is not the caller's to release.
    TypedValue* v = ValueParameter(call, n);
    if (!v || v->type != kPointerValue) return nullptr;
    Handle h = Read<Handle>(v, kValuePayload);
    if (!h || TbxGetHandleSize(h) < kPointerRecordSize) return nullptr;
    return TbxDeref(h);
}

// The type a method reports for an array's elements.
int32_t ElementTypeOfArray(uint8_t type) {
    switch (type) {
    case kRealArray: return 1;
    case kIntegerArray: return 8;
    case kLongArray: return 9;
    case kDateArray: return 4;
    case kTextArray: return 2;
    case kPictureArray: return 3;
    case kPointerArray: return 23;
    case kStringArray: return 24;
    case kBooleanArray: return 6;
    case kEightByteArray: return 25;
    case kBlobArray: return 30;
    case kTimeArray: return 11;
    // A type without an entry is reported as it is, which covers the rows of a two-dimensional
    // array.
    default: return type;
    }
}

} // namespace

void IsUndefined(CommandCall* call) {
    TypedValue* v = ValueParameter(call, 1);
    SetBooleanResult(call, v && v->type == kUndefinedValue);
}

// Works in two ways. A reference clears that one variable; a text value is taken as a name
// pattern, and the matching records are removed from the process variable table.
void ClearVariable(CommandCall* call) {
    void* item = ItemAt(call, 1);
    if (!item) return;
    if (IsReference(item)) {
        void* reference;
        TypedValue v;
        if (!ReadVariable(call, 1, &reference, &v)) return;
        DisposeValue(&v);
        // An element of an array keeps its place; only its copy is released.
        if (ItemElement(reference) != -1) return;
        v.type = kUndefinedValue;
        SetVariableParameter(reference, &v);
        return;
    }
    uint8_t prefix[256];
    GetStringParameter(call, 1, prefix);
    Handle* table;
    int16_t* count;
    GetProcessVariableTable(&table, &count);
    if (!table || !count || !*table || *count <= 0) return;
    // Exactly the matching entries go: a run bounded by the first and last
    // match could hold other variables when the text has a wildcard.
    int16_t kept = 0;
    for (int16_t i = 1; i <= *count; ++i) {
        Handle record = VariableRecordAt(*table, *count, i);
        if (!record) continue;
        const uint8_t* name = TbxDeref(record) + kVariableName;
        // The name is cut to the pattern's length, which makes this a prefix match: for the
        // pattern "tot", the name "total1" is compared by its first 3 characters. Names have at
        // most 31.
        int16_t length = std::min<int16_t>(name[0], prefix[0]);
        length = std::min<int16_t>(length, 31);
        bool match = CompareTextWildcard(name + 1, prefix + 1, length, prefix[0]) == 0;
        if (match) {
            TypedValue v{};
            v.type = TbxDeref(record)[kVariableValue];
            v.kind = TbxDeref(record)[kVariableValue + 1];
            // Limited both by what the type stores and by what the record holds after its type and
            // kind bytes, so the copy does not run past a short record.
            int32_t stored = std::min<int32_t>(StoredPayloadSize(&v), TbxGetHandleSize(record) - kVariableValue - 2);
            if (stored > 0) std::memcpy(v.payload, TbxDeref(record) + kVariableValue + 2, size_t(stored));
            // The value goes before its record, since the record holds the only handles through
            // which the value's storage can be reached here.
            DisposeValue(&v);
            TbxDisposeHandle(record);
        } else {
            // Closes the gaps in place. If entry 2 of 4 matches, entries 3 and 4 move to slots 2
            // and 3. Reading is never behind writing, so no entry is overwritten before it has
            // been examined. Null entries drop out as well.
            std::memmove(TbxDeref(*table) + 4 * kept, TbxDeref(*table) + 4 * (i - 1), 4);
            ++kept;
        }
    }
    if (kept == *count) return;
    *count = kept;
    TbxSetHandleSize(*table, 4 * kept);
    // Called once count and table size agree again, because the removal has changed the positions
    // of the remaining variables.
    VariableTablesChanged();
}

void DeclareStringArray(CommandCall* call) {
    // The width comes first, so the array is parameter 2 and its sizes follow. A width of 20 gives
    // slots of 22 bytes.
    DeclareArrayCommand(call, kStringArray, 2, SlotForWidth(ClampWidth(GetLongParameter(call, 1))));
}
void DeclareRealArray(CommandCall* call) { DeclareArrayCommand(call, kRealArray, 1, 0); }
void DeclareIntegerArray(CommandCall* call) { DeclareArrayCommand(call, kIntegerArray, 1, 0); }
void DeclareLongArray(CommandCall* call) { DeclareArrayCommand(call, kLongArray, 1, 0); }
void DeclareTextArray(CommandCall* call) { DeclareArrayCommand(call, kTextArray, 1, 0); }
void DeclareBooleanArray(CommandCall* call) { DeclareArrayCommand(call, kBooleanArray, 1, 0); }
void DeclareDateArray(CommandCall* call) { DeclareArrayCommand(call, kDateArray, 1, 0); }
void DeclarePictureArray(CommandCall* call) { DeclareArrayCommand(call, kPictureArray, 1, 0); }
void DeclarePointerArray(CommandCall* call) { DeclareArrayCommand(call, kPointerArray, 1, 0); }

void GetArraySize(CommandCall* call) {
    void* item;
    TypedValue v;
    if (!ReadArray(call, 1, &item, &v)) return;
    // Element 0 is not counted. For a two-dimensional array this is the number of rows.
    SetLongResult(call, CountOf(&v));
    if (ItemElement(item) != -1) DisposeValue(&v);
}

void CountMethodParameters(CommandCall* call) {
    ExecutionFrame* frame = call->methodContext;
    int16_t n = frame ? frame->parameterCount : 0;
    SetLongResult(call, n < 0 ? 0 : n);
}

void DeclareLongVariables(CommandCall* call) { DeclareVariables(call, kLongValue, 1, 0); }
// Integer variables are held as longs, so this command has the same effect as the two beside it.
void DeclareIntegerVariables(CommandCall* call) { DeclareVariables(call, kLongValue, 1, 0); }
void DeclareLongVariablesB(CommandCall* call) { DeclareVariables(call, kLongValue, 1, 0); }
void DeclareTextVariables(CommandCall* call) { DeclareVariables(call, kTextValue, 1, 0); }
void DeclareRealVariables(CommandCall* call) { DeclareVariables(call, kRealValue, 1, 0); }
void DeclarePictureVariables(CommandCall* call) { DeclareVariables(call, kPictureValue, 1, 0); }
void DeclareStringVariables(CommandCall* call) {
    DeclareVariables(call, kStringValue, 2, ClampWidth(GetLongParameter(call, 1)));
}
void DeclarePointerVariables(CommandCall* call) { DeclareVariables(call, kPointerValue, 1, 0); }
void DeclareBooleanVariables(CommandCall* call) { DeclareVariables(call, kBooleanValue, 1, 0); }
void DeclareTimeVariables(CommandCall* call) { DeclareVariables(call, kTimeValue, 1, 0); }
void DeclareDateVariables(CommandCall* call) { DeclareVariables(call, kDateValue, 1, 0); }
void DeclareEightByteVariables(CommandCall* call) { DeclareVariables(call, kEightByteValue, 1, 0); }
void DeclareBlobVariables(CommandCall* call) { DeclareVariables(call, kBlobValue, 1, 0); }

void IsVariablePointer(CommandCall* call) {
    const uint8_t* record = PointerRecordOf(call, 1);
    SetBooleanResult(call, record ? record[0] : 0);
}

// A pointer to a variable is nil when its name is empty, a pointer of the other kind when both its
// numbers are zero. A value that is no usable pointer also counts as nil.
void IsNilPointer(CommandCall* call) {
    const uint8_t* record = PointerRecordOf(call, 1);
    bool nil = !record;
    if (record && record[0] != 0) nil = record[2] == 0;
    else if (record) nil = Read<int16_t>(record, 2) == 0 && Read<int16_t>(record, 4) == 0;
    SetBooleanResult(call, nil);
}

void GetSelfPointer(CommandCall* call) {
    // The object whose object method runs; the all-zero pointer outside one.
    TypedValue* r = call->result;
    if (!r) return;
    Handle h = TbxNewHandleClear(kPointerRecordSize);
    ProcessRecord* p = CurrentProcessRecord();
    if (h && p && p->currentObjectReference) std::memcpy(TbxDeref(h), p->currentObjectReference, kPointerRecordSize);
    DisposeValue(r);
    r->type = kPointerValue;
    r->kind = 0;
    // If the allocation failed, h is null, and PointerRecordOf treats that as an empty pointer.
    Write<Handle>(r, kValuePayload, h);
}

// Parameter 2 receives the name, 3 and 4 the numbers. A variable pointer gives name, element
// number and 0; the other kind gives an empty name and its two numbers; an empty pointer gives an
// empty name and zeroes.
void ResolvePointer(CommandCall* call) {
    const uint8_t* record = PointerRecordOf(call, 1);
    uint8_t name[256] = {0};
    int32_t first = 0, second = 0;
    if (record && record[0] != 0) {
        uint8_t designator[32];
        // Worked on as a copy, so limiting the length byte does not alter the pointer itself. 31
        // characters and the length byte fill the 32 bytes.
        std::memcpy(designator, record + 2, 32);
        if (designator[0] > 31) designator[0] = 31;
        uint8_t plain[32] = {0};
        GetVariableRefName(designator, plain);
        if (plain[0] > 31) plain[0] = 31;
        static const uint8_t kLocalPrefix[] = {1, '$'};
        // Byte 1 of the record is the scope. A local variable i comes out as "$i" with length 2,
        // an interprocess one gets its own prefix, and other scopes get none.
        const uint8_t* prefix = record[1] == 0 ? kLocalPrefix : record[1] == 2 ? gUtil.InterprocessPrefix : nullptr;
        if (prefix) {
            std::memcpy(name + 1, prefix + 1, prefix[0]);
            name[0] = prefix[0];
        }
        std::memcpy(name + 1 + name[0], plain + 1, plain[0]);
        name[0] = uint8_t(name[0] + plain[0]);
        first = Read<int32_t>(record, 34);
    } else if (record) {
        first = Read<int16_t>(record, 4);
        second = Read<int16_t>(record, 2);
    }
    SetStringVariableParameter(call, 2, name);
    SetLongVariableParameter(call, 3, first);
    SetLongVariableParameter(call, 4, second);
}

// Takes the type from the nearest source: the value itself, the frame's parameter slot, the
// field's definition or the variable. An absent parameter is reported as undefined, while a field
// that cannot be resolved leaves the result unset.
void GetValueType(CommandCall* call) {
    void* item = ItemAt(call, 1);
    if (!item) return;
    int32_t type = kUndefinedValue;
    if (!IsReference(item)) {
        type = static_cast<TypedValue*>(item)->type;
    } else if (ItemKind(item) == kParameterItem) {
        int16_t n = Read<int16_t>(item, 2);
        ExecutionFrame* frame = call->methodContext;
        if (HasParameterSlot(frame, n)) type = TbxDeref(frame->parameterBlock)[int32_t(n) * int32_t(sizeof(TypedValue))];
    } else if (ItemKind(item) == kFieldItem) {
        Handle definition = 0;
        int16_t field = 0;
        ExecutionFrame* frame = call->methodContext;
        ResolveFieldToken(static_cast<const uint8_t*>(item), &definition, &field, frame ? frame->tableDefinition : 0);
        if (!definition || field < 1 || field > FieldCountOf(definition)) return;
        type = FieldDescriptorOf(definition, field)[kFieldType];
    } else {
        int32_t element = ItemElement(item);
        void* reference;
        TypedValue v;
        if (element != -1) {
            // The element's type comes from its array, read whole.
            uint8_t whole[sizeof(AssignmentTarget)];
            std::memcpy(whole, item, sizeof whole);
            Write<int32_t>(whole, kItemElement, -1);
            void* saved = call->parameters[0];
            // The read takes its item from the parameter list, so the altered copy stands in for
            // the original during this one call. It lives on the stack, hence the list is restored
            // before the outcome is tested.
            call->parameters[0] = whole;
            bool ok = ReadVariable(call, 1, &reference, &v);
            call->parameters[0] = saved;
            if (!ok) return;
            type = IsArrayValueType(v.type) ? ElementTypeOfArray(v.type) : v.type;
        } else {
            if (!ReadVariable(call, 1, &reference, &v)) return;
            type = v.type;
        }
    }
    // Gives a picture the same number that ElementTypeOfArray reports for an element of a picture
    // array.
    if (type == kPictureValue) type = 3;
    SetLongResult(call, type);
}

// A position beyond the end appends, and a count of 0 or less changes nothing. The storage is
// enlarged before any element moves, so a failure leaves the elements and the count intact.
void InsertArrayElements(CommandCall* call) {
    int32_t position = GetLongParameter(call, 2);
    int32_t k = 1;
    GetOptionalLongParameter(call, 3, &k);
    void* item;
    TypedValue v;
    if (!ReadArray(call, 1, &item, &v)) return;
    if (k < 0) k = 0;
    int32_t n = CountOf(&v);
    if (position > n) position = n + 1;
    // Element 0 stays where it is: a position below 1 inserts before element 1.
    if (position < 1) position = 1;
    if (k == 0) {
        if (ItemElement(item) != -1) DisposeValue(&v);
        return;
    }
    Handle h = StorageOf(&v);
    int16_t slot = SlotOf(&v);
    // The sum is checked in 64 bits first, because n + k could overflow before StorageSize gets to
    // see it.
    int32_t bytes = int64_t(n) + k <= INT32_MAX ? StorageSize(v.type, n + k, slot) : -1;
    if (bytes >= 0) TbxSetHandleSize(h, bytes);
    if (bytes < 0 || TbxMemError() != noErr) {
        // The array stays as it was.
        if (ItemElement(item) != -1) DisposeValue(&v);
        ReportMemory(62);
        return;
    }
    uint8_t* base = TbxDeref(h);
    if (v.type == kBooleanArray) {
        // Runs from the top down because the ranges overlap. Shifting by 2, bit 5 lands on bit 7,
        // which has to have moved already.
        for (int32_t i = n; i >= position; --i) SetBit(base, i + k, GetBit(base, i));
    } else {
        int32_t size = ElementSize(v.type, slot);
        uint8_t* at = base + HeaderSize(v.type) + position * size;
        // Inserting 2 at position 3 of a 5-element long array moves elements 3..5, 12 bytes, from
        // offset 12 to offset 20.
        std::memmove(at + k * size, at, size_t((n - position + 1) * size));
    }
    MakeArray(&v, v.type, n + k, h);
    // The gap still holds the old bytes of the moved elements, handles included. They are cleared
    // and not released, since those handles now belong to the elements further up.
    ClearElements(&v, position, position + k - 1);
    if (v.type == kTwoDimensionalArray) {
        // New rows take the type and length of row 0, with storage of their own.
        TypedValue first{};
        std::memcpy(&first, TbxDeref(h), kShortValueSize);
        if (IsArrayValueType(first.type) && StorageIsWhole(&first)) {
            for (int32_t i = position; i < position + k; ++i) {
                TypedValue row{};
                row.type = kUndefinedValue;
                // If memory runs out, this row and the remaining new ones stay undefined, and the
                // enlarged array is still stored.
                if (ShapeArray(&row, first.type, CountOf(&first), SlotOf(&first), true) != 0) break;
                std::memcpy(TbxDeref(h) + i * 12, &row, kShortValueSize);
            }
        }
    }
    SetVariableParameter(item, &v);
}

void RemoveArrayElements(CommandCall* call) {
    int32_t position = GetLongParameter(call, 2);
    int32_t k = 1;
    GetOptionalLongParameter(call, 3, &k);
    void* item;
    TypedValue v;
    if (!ReadArray(call, 1, &item, &v)) return;
    int32_t n = CountOf(&v);
    // Booleans accept element 0; no array accepts a position below it.
    if (position > n || position < (v.type == kBooleanArray ? 0 : 1)) {
        if (ItemElement(item) != -1) DisposeValue(&v);
        RaiseCommandError(53, call);
        return;
    }
    if (k < 0) k = 0;
    // Cuts the count to what is left: from position 4 of 5 elements, a request for 10 removes 2.
    if (k > n - position + 1) k = n - position + 1;
    if (k == 0) {
        if (ItemElement(item) != -1) DisposeValue(&v);
        return;
    }
    // Comes before the move, which overwrites these slots and with them the handles they own.
    ReleaseElements(&v, position, position + k - 1);
    Handle h = StorageOf(&v);
    uint8_t* base = TbxDeref(h);
    if (v.type == kBooleanArray) {
        // Runs upward, the opposite of insertion, because bits move down onto places already dealt
        // with.
        for (int32_t i = position + k; i <= n; ++i) SetBit(base, i - k, GetBit(base, i));
    } else {
        int32_t size = ElementSize(v.type, SlotOf(&v));
        uint8_t* at = base + HeaderSize(v.type) + position * size;
        // Removing 2 elements at position 2 of 5 moves elements 4 and 5, that is 5 - 2 - 2 + 1 = 2
        // of them, down to 2 and 3. The storage may shrink only after this.
        std::memmove(at, at + k * size, size_t((n - position - k + 1) * size));
    }
    TbxSetHandleSize(h, StorageSize(v.type, n - k, SlotOf(&v)));
    MakeArray(&v, v.type, n - k, h);
    SetVariableParameter(item, &v);
}

// The value's type must suit the array: real and long values both go with real, integer and long
// arrays, and strings and texts are interchangeable. Array types not listed raise 54, as does a
// missing value. No match gives -1.
void FindInArray(CommandCall* call) {
    void* item;
    TypedValue array;
    if (!ReadArray(call, 1, &item, &array)) return;
    TypedValue* value = ValueParameter(call, 2);
    int32_t start = 1;
    GetOptionalLongParameter(call, 3, &start);
    uint8_t t = value ? value->type : uint8_t(kUndefinedValue);
    bool number = t == kRealValue || t == kLongValue;
    bool text = t == kTextValue || t == kStringValue;
    bool suits = false;
    switch (array.type) {
    case kRealArray:
    case kIntegerArray:
    case kLongArray: suits = number; break;
    case kTextArray:
    case kStringArray: suits = text; break;
    case kDateArray: suits = t == kDateValue; break;
    case kPointerArray: suits = t == kPointerValue; break;
    case kBooleanArray: suits = t == kBooleanValue; break;
    default: break;
    }
    int32_t found = -1;
    // The search begins at element 1 by default. Element 0 is included only when the caller passes
    // a start of 0 or less.
    if (suits) found = FindValueInArray(&array, value, start < 0 ? 0 : start);
    if (ItemElement(item) != -1) DisposeValue(&array);
    if (!suits) {
        RaiseCommandError(54, call);
        return;
    }
    SetLongResult(call, found);
}

void CopyArray(CommandCall* call) {
    void* sourceItem;
    TypedValue source;
    if (!ReadArray(call, 1, &sourceItem, &source)) return;
    bool sourceIsCopy = ItemElement(sourceItem) != -1;
    void* target;
    TypedValue old;
    if (!ReadVariable(call, 2, &target, &old)) {
        if (sourceIsCopy) DisposeValue(&source);
        return;
    }
    // In compiled mode a variable that is a string array accepts only another string array. The
    // test precedes the duplication, so a refusal leaves the target unchanged.
    if (CompiledModeWord && old.type == kStringArray && source.type != kStringArray) {
        if (sourceIsCopy) DisposeValue(&source);
        if (ItemElement(target) != -1) DisposeValue(&old);
        RaiseCommandError(61, call);
        return;
    }
    TypedValue copy{};
    copy.type = kUndefinedValue;
    // Duplicating before the target is disposed lets an array be copied onto itself, where source
    // and old share the same storage. It also means that the target keeps its contents if memory
    // runs out.
    DuplicateValue(&source, &copy);
    if (sourceIsCopy) DisposeValue(&source);
    if (copy.type == kUndefinedValue) {
        if (ItemElement(target) != -1) DisposeValue(&old);
        ReportMemory(68);
        return;
    }
    DisposeValue(&old);
    SetVariableParameter(target, &copy);
}

// Gathers the arrays passed by reference into one list and sorts them together on a single key
// level. The first read just makes sure that parameter 1 is an array and raises 52 otherwise; its
// value is not used further.
void SortArrays(CommandCall* call) {
    void* item;
    TypedValue key;
    if (!ReadArray(call, 1, &item, &key)) return;
    if (ItemElement(item) != -1) DisposeValue(&key);
    uint8_t ascending = 1;
    Handle arrays = TbxNewHandle(0);
    if (!arrays) {
        ReportMemory(68);
        return;
    }
    int16_t count = 0;
    for (int16_t i = 1; i <= call->parameterCount; ++i) {
        void* p = ItemAt(call, i);
        if (IsReference(p) && ItemKind(p) == kOperatorItem) {
            uint8_t code = static_cast<uint8_t*>(p)[2];
            // The direction holds for the whole sort. If several operators are passed the last one
            // counts, and without one the order is ascending.
            if (code == kGreaterThanOperator) ascending = 1;
            if (code == kLessThanOperator) ascending = 0;
            continue;
        }
        void* reference;
        TypedValue v;
        if (!IsReference(p) || !ReadVariable(call, i, &reference, &v)) continue;
        bool element = ItemElement(reference) != -1;
        // Rows of a two-dimensional array are read as copies: they cannot be
        // sorted in their array's place.
        if (!element && IsArrayValueType(v.type) && StorageIsWhole(&v)) {
            TbxSetHandleSize(arrays, (count + 1) * kShortValueSize);
            if (TbxMemError() != noErr) break;
            // The list receives shallow records that still name the variables' own storage. The
            // sort therefore reaches the arrays themselves, and nothing is stored back afterwards.
            std::memcpy(TbxDeref(arrays) + count * kShortValueSize, &v, kShortValueSize);
            ++count;
        } else if (element) {
            DisposeValue(&v);
        }
    }
    ArraySortRequest request{};
    request.arrayCount = count;
    request.arrays = arrays;
    request.levelCount = 1;
    request.keys[0] = {0, ascending, 0};
    int16_t result = count > 0 ? SortArray(&request) : 0;
    // Releases the list alone. The storage named by its records still belongs to the variables.
    TbxDisposeHandle(arrays);
    if (result != 0) ReportError(68, result);
}
