// The operations compiled methods call through the dispatcher's second
// table instead of computing them inline. Each parameter points at an
// operand's value (2061 receives the number itself); the comparisons write
// -1, 0 or 1 as a 16-bit integer at the place of the result.
#include "engine/commands/CommandTable.h"
#include "engine/lang/Commands.h"
#include "engine/util/memory/UnalignedAccess.h"

#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <cstdint>
#include <cstring>

namespace {

using unaligned::Read;
using unaligned::Write;

// The dispatcher leaves these commands' result in the global result slot.
TypedValue* ResultPlace(CommandCall* call) { return call->result ? call->result : CommandResultSlot; }

// Parameters count from 1. A missing call, a missing parameter table or a number outside 1 to
// parameterCount gives null, so callers test the pointer or hand it to a reader that takes null.
TypedValue* Operand(CommandCall* call, int16_t n) {
    if (!call || !call->parameters || n < 1 || n > call->parameterCount) return nullptr;
    return static_cast<TypedValue*>(call->parameters[n - 1]);
}

// The comparison routines answer 0 equal, 1 greater, 2 smaller.
void SetComparison(CommandCall* call, int16_t answer) {
    // The result place is treated as two raw bytes, not as a typed value: no type is set and
    // nothing is disposed. It therefore must not own a handle at this point.
    TypedValue* r = ResultPlace(call);
    if (!r) return;
    // Turns the routines' 0, 1, 2 into signed order: 2, like anything other than 0 and 1, becomes
    // -1.
    int16_t x = answer == 0 ? 0 : answer == 1 ? 1 : -1;
    std::memcpy(r, &x, 2);
}

// The characters of a text value, bounded by its handle.
TextValue TextOperand(const TypedValue* v) {
    // A missing operand or one of another type yields this zeroed record, which reads as a text of
    // length 0 without a handle.
    TextValue t{};
    if (!v || v->type != kTextValue) return t;
    t.length = Read<int16_t>(v, kValuePayload);
    t.text = Read<Handle>(v, kValueTextHandle);
    int32_t size = t.text ? TbxGetHandleSize(t.text) : 0;
    // The stored length is believed only within the handle's size: a length of 10 over a 6-byte
    // handle becomes 6, and without a handle it becomes 0.
    if (t.length < 0 || t.length > size) t.length = int16_t(size);
    return t;
}

// A string value's characters: its length byte, cut to its width.
const uint8_t* StringOperand(const TypedValue* v, int16_t* length) {
    *length = 0;
    // In the payload the 16-bit width comes first, then the length byte at offset 2, then the
    // characters from offset 3.
    if (!v || v->type != kStringValue) return nullptr;
    int16_t width = Read<int16_t>(v, kValuePayload);
    *length = v->payload[2];
    // A length byte of 12 in a string of width 10 gives 10; a negative width gives 0.
    if (*length > width) *length = width < 0 ? 0 : width;
    return v->payload + 3;
}

// Reads day, month and year at fixed offsets from the start of the value. Anything that is not a
// date becomes the all-zero record, which the callers process like a date.
DateRecord DateOperand(const TypedValue* v) {
    DateRecord d{};
    if (!v || v->type != kDateValue) return d;
    d.day = Read<int16_t>(v, 2);
    d.month = Read<int16_t>(v, 4);
    d.year = Read<int16_t>(v, 6);
    return d;
}

// Turns a date into a count of days, so that differences and shifts become plain arithmetic and
// month lengths are left to the conversion routines.
double DayNumber(const TypedValue* v) {
    DateRecord d = DateOperand(v);
    double n = 0;
    DateToDayNumber(&d, &n);
    return n;
}

// The day number arrives by value and is converted before the old result is disposed, so the
// result place may be one of the operands. Disposal has to precede the field writes, which overlay
// whatever the old value held.
void SetDateResult(CommandCall* call, double dayNumber) {
    TypedValue* r = ResultPlace(call);
    if (!r) return;
    DateRecord d{};
    DayNumberToDate(dayNumber, &d);
    DisposeValue(r);
    r->type = kDateValue;
    r->kind = 0;
    Write<int16_t>(r, 2, d.day);
    Write<int16_t>(r, 4, d.month);
    Write<int16_t>(r, 6, d.year);
}

// String against text, the string on the left: 0, 1 or 2.
int16_t CompareStringText(const TypedValue* string, const TypedValue* text) {
    int16_t length;
    const uint8_t* characters = StringOperand(string, &length);
    TextValue t = TextOperand(text);
    // Without a handle there is nothing to lock: a non-empty string is greater than the missing
    // text, an empty one equals it.
    if (!t.text) return length > 0 ? 1 : 0;
    // The lock keeps the block in place while the comparison works through a bare pointer into it.
    TbxLockHandle(t.text);
    int16_t r = CompareTextWildcard(characters, TbxDeref(t.text), length, t.length);
    TbxUnlockHandle(t.text);
    return r;
}

} // namespace

// Operand 1 is a field token rather than a typed value, hence the cast to bytes; operand 2
// receives the field's value.
void ReadFieldIntoTarget(CommandCall* call) {
    TypedValue* field = Operand(call, 1);
    TypedValue* target = Operand(call, 2);
    if (!field || !target) return;
    // The flag is global, so its former value is put back after the read; a caller that had set it
    // itself finds it unchanged.
    int16_t saved = KeepTargetTypeFlag;
    KeepTargetTypeFlag = 1;
    GetFieldTokenValue(reinterpret_cast<const uint8_t*>(field), target);
    KeepTargetTypeFlag = saved;
}

// The counterpart of ReadFieldIntoTarget: the same token comes first, but operand 2 is now the
// source. If either is missing, nothing is written.
void WriteFieldFromValue(CommandCall* call) {
    TypedValue* field = Operand(call, 1);
    TypedValue* value = Operand(call, 2);
    if (!field || !value) return;
    SetFieldTokenValue(reinterpret_cast<const uint8_t*>(field), value);
}

void CompareTexts(CommandCall* call) {
    TextValue a = TextOperand(Operand(call, 1)), b = TextOperand(Operand(call, 2));
    SetComparison(call, CompareTextValues(&a, &b));
}

// The first differing part decides, from year down to day. 31 December 1999 against 1 January 2000
// differs in the year, gives 2, and is stored as -1. Operands that are not dates compare as
// all-zero dates.
void CompareDates(CommandCall* call) {
    DateRecord a = DateOperand(Operand(call, 1)), b = DateOperand(Operand(call, 2));
    int16_t r = 0;
    if (a.year != b.year) r = a.year > b.year ? 1 : 2;
    else if (a.month != b.month) r = a.month > b.month ? 1 : 2;
    else if (a.day != b.day) r = a.day > b.day ? 1 : 2;
    SetComparison(call, r);
}

// Orders two pointers by the names held in their blocks, not by address. An operand that is no
// pointer, or whose block is too small, keeps an empty name, so two such operands both enter the
// comparison empty.
void ComparePointers(CommandCall* call) {
    uint8_t names[2][32] = {};
    for (int16_t i = 0; i < 2; ++i) {
        TypedValue* v = Operand(call, int16_t(i + 1));
        Handle h = v && v->type == kPointerValue ? Read<Handle>(v, kValuePayload) : 0;
        // The name is a length byte and up to 31 characters, starting at offset 2 of the block;
        // the size test covers the 34 bytes this copy reaches.
        if (h && TbxGetHandleSize(h) >= 38) std::memcpy(names[i], TbxDeref(h) + 2, 32);
        // Keeps the length byte within the 31 characters the 32-byte buffer can hold.
        if (names[i][0] > 31) names[i][0] = 31;
    }
    SetComparison(call, CompareVariableNames(names[0], names[1]));
}

void CompareStringWithText(CommandCall* call) { SetComparison(call, CompareStringText(Operand(call, 1), Operand(call, 2))); }

// The helper wants the string on the left, so the operands are passed swapped and the answer is
// mirrored: 1 becomes 2, 2 becomes 1, and equal stays 0.
void CompareTextWithString(CommandCall* call) {
    int16_t r = CompareStringText(Operand(call, 2), Operand(call, 1));
    SetComparison(call, r == 1 ? 2 : r == 2 ? 1 : 0);
}

// Accepts text and count in either order. A result that is already a string is filled within its
// width; any other result is replaced by a new text value. A count of zero or less gives an empty
// result.
void RepeatString(CommandCall* call) {
    TypedValue* source = Operand(call, 1);
    TypedValue* count = Operand(call, 2);
    TypedValue* r = ResultPlace(call);
    if (!source || !count || !r) return;
    auto isNumber = [](const TypedValue* v) {
        return v->type == kRealValue || v->type == kLongValue || v->type == kEightByteValue;
    };
    // A number in first place means the operands came as count and text, so they change roles.
    if (isNumber(source)) std::swap(source, count);
    int32_t n = interp::ValueToLong(count);
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (source->type == kStringValue) {
        int16_t l;
        bytes = StringOperand(source, &l);
        length = l;
    } else {
        TextValue t = TextOperand(source);
        bytes = t.text ? TbxDeref(t.text) : nullptr;
        length = t.length;
    }
    if (r->type == kStringValue) {
        int16_t width = Read<int16_t>(r, kValuePayload);
        // Assembled in a local buffer because the source may be the result itself and would
        // otherwise be overwritten while being read.
        uint8_t text[256] = {0};
        for (int32_t i = 0; i < n && length > 0; ++i) {
            // Adds whole copies or none: four characters repeated three times into a width of 10
            // stop at 8.
            if (text[0] + length > width) break;
            std::memcpy(text + 1 + text[0], bytes, size_t(length));
            text[0] = uint8_t(text[0] + length);
        }
        std::memcpy(r->payload + 2, text, size_t(text[0]) + 1);
        return;
    }
    // The source's characters are copied first: the result may be the source.
    Handle copy = TbxNewHandle(length);
    if (copy && length > 0) std::memcpy(TbxDeref(copy), bytes, size_t(length));
    // Safe to dispose now that the characters sit in their own handle; from here on, bytes may
    // point into freed storage and is not used again.
    DisposeValue(r);
    Handle h = TbxNewHandle(0);
    int32_t total = 0;
    for (int32_t i = 0; h && copy && i < n && length > 0; ++i) {
        // The length is stored as a 16-bit integer, so copying stops before passing 32767: 10000
        // characters repeated five times end at 30000.
        if (total + length > 32767) break;
        TbxSetHandleSize(h, total + length);
        if (TbxMemError() != noErr) break;
        // Both handles are dereferenced anew on each pass, since resizing can move a block.
        std::memcpy(TbxDeref(h) + total, TbxDeref(copy), size_t(length));
        total += length;
    }
    if (copy) TbxDisposeHandle(copy);
    r->type = kTextValue;
    r->kind = 0;
    Write<int16_t>(r, kValuePayload, int16_t(h ? total : 0));
    Write<Handle>(r, kValueTextHandle, h);
}

// The type the result already has chooses the form of the answer: long and eight-byte results keep
// their type, anything else becomes a real. The difference is computed before any write, so the
// result may share a place with an operand.
void SubtractDates(CommandCall* call) {
    TypedValue* r = ResultPlace(call);
    if (!r) return;
    double days = DayNumber(Operand(call, 1)) - DayNumber(Operand(call, 2));
    if (r->type == kLongValue) {
        Write<int32_t>(r, kValuePayload, int32_t(days));
    } else if (r->type == kEightByteValue) {
        SetEightByteValue(r, RealToInt64(&days));
    } else {
        DisposeValue(r);
        r->type = kRealValue;
        r->kind = 0;
        Write<double>(r, kValuePayload, days);
    }
}

// A missing day count is taken as 0, which returns the date itself after its trip through the day
// number.
void SubtractDaysFromDate(CommandCall* call) {
    TypedValue* n = Operand(call, 2);
    SetDateResult(call, DayNumber(Operand(call, 1)) - (n ? interp::ValueToLong(n) : 0));
}

void AddDaysToDate(CommandCall* call) {
    TypedValue* n = Operand(call, 2);
    SetDateResult(call, DayNumber(Operand(call, 1)) + (n ? interp::ValueToLong(n) : 0));
}

void ApplyOperator(CommandCall* call) {
    TypedValue* left = Operand(call, 1);
    TypedValue* code = Operand(call, 2);
    TypedValue* right = Operand(call, 3);
    TypedValue* r = ResultPlace(call);
    if (!left || !code || !right || !r) return;
    // The answer is built aside because r is also handed to the operator and may be an operand; it
    // is disposed only after the evaluation.
    TypedValue out{};
    out.type = kUndefinedValue;
    ApplyValueOperator(r, left, right, uint8_t(interp::ValueToLong(code)), &out, 0);
    DisposeValue(r);
    // A bitwise move: whatever storage out refers to now belongs to the result, so out must not be
    // disposed as well.
    std::memcpy(r, &out, sizeof out);
}

void RaiseRuntimeError(CommandCall* call) {
    int16_t saved = LastError;
    // The parameter slot holds the error number itself, not a pointer to a value, so it must not
    // go through Operand and be dereferenced.
    int32_t number = call->parameters && call->parameterCount >= 1
                         ? int32_t(reinterpret_cast<intptr_t>(call->parameters[0]))
                         : 0;
    ProcessRecord* p = CurrentProcessRecord();
    // Numbers below 1 go to ReportError. A positive number is raised here only while the process
    // has no error method named.
    if (number < 1) ReportError(0, int16_t(number));
    else if (!(p && p->ErrorMethodName[0] != 0)) RaiseCommandError(int16_t(number), call);
    // Puts back the value from before the call, so reporting leaves LastError as the method had
    // it.
    LastError = saved;
}
