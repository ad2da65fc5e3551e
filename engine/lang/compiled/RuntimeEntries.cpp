// The runtime entries that work on values handed to them: command calls,
// comparisons, the string and text assignments and joins, arithmetic with
// its checks, pointers, dates, data handles, the index and stack checks.
// The entries that walk descriptors are in RuntimeDescriptors.cpp.
#include "engine/lang/compiled/RuntimeEntries.h"

#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/lang/Commands.h"
#include "engine/lang/compiled/CompiledArena.h"
#include "engine/lang/compiled/CompiledManager.h"
#include "engine/lang/compiled/RuntimeValues.h"
#include "engine/util/memory/RealFunctions.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"

#include <climits>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace compiled {
namespace {

// The largest length that fits the signed short at byte 2 of a text.
constexpr int32_t kLongestText = 32767;
constexpr int16_t kStackOverflowCommand = 2061;
constexpr int32_t kStackOverflowCode = -9996;

// The string an assignment or join to a text gives: at most 32767
// characters.
void AssignText(uint8_t* text, std::string s) {
    if (s.size() > size_t(kLongestText)) s.resize(kLongestText);
    SetTextValue(text, s);
}

// The operands come in reverse: a "cd" and b "ab" give "abcd". Both are already copies, so out may
// be the same variable as either operand.
void Join(const std::string& a, const std::string& b, uint8_t* out, bool toString) {
    if (toString) AssignString(out, b + a);
    else AssignText(out, b + a);
}

// A pointer value's record; false for an empty pointer.
bool RecordOf(const uint8_t* value, PointerRecord* record) {
    Handle h = HandleAt(value + 2);
    // A handle smaller than a PointerRecord counts as empty, which keeps the copy below inside the
    // block.
    if (!h || !TbxIsValidHandle(h) || TbxGetHandleSize(h) < int32_t(sizeof(PointerRecord))) return false;
    std::memcpy(record, TbxDeref(h), sizeof *record);
    return true;
}

} // namespace

// Turns the frame's arena references into native pointers, then runs the command through the
// globals CommandNumber and CommandResultSlot, which must be set before the call. The third
// parameter's reference, for example, is read at frame + 20.
void CallBuiltinCommandEntry(const uint8_t* frame, int16_t count, int16_t command) {
    std::vector<void*> parameters(size_t(count > 0 ? count : 0));
    for (size_t i = 0; i < parameters.size(); ++i) parameters[i] = CompiledStorageAt(LongAt(frame + 12 + 4 * i), 2);
    CommandNumber = command;
    CommandResultSlot = reinterpret_cast<TypedValue*>(CompiledStorageAt(LongAt(frame + 8), 2));
    ExecuteBuiltinCommand(parameters.empty() ? nullptr : parameters.data(), count);
    // The process block is looked up after the command has run. The abort flag is cleared as it is
    // acted on, so one request leads to one abort.
    if (uint8_t* block = CurrentProcessBlock(); block && block[kBlockAbort]) {
        block[kBlockAbort] = 0;
        AbortCompiledMethod();
    }
}

int32_t CompareRealsWithTolerance(double a, double b) {
    // The default holds unless loaded code supplies its own tolerance in the slot below its header
    // copy.
    double tolerance = kDefaultComparisonTolerance;
    if (CompiledCodeLoaded())
        if (const uint8_t* slot = ArenaSpan(gCompiled.headerCopy - kToleranceSlot, 8)) std::memcpy(&tolerance, slot, 8);
    // A difference exactly equal to the tolerance already counts as unequal.
    if (std::fabs(a - b) < tolerance) return 0;
    return a > b ? 1 : -1;
}

int32_t ComparePointerValues(const uint8_t* a, const uint8_t* b) {
    PointerRecord x, y;
    const bool hasX = RecordOf(a, &x), hasY = RecordOf(b, &y);
    // Two empty pointers are equal; an empty one never equals a filled one.
    if (!hasX || !hasY) return hasX == hasY ? 0 : 1;
    // Kind 0 is a field pointer and any other kind a variable pointer. The two use different parts
    // of the record, so a mixed pair is settled before either part is read.
    if ((x.kind == 0) != (y.kind == 0)) return 1;
    if (x.kind != 0) {
        const uint32_t at = PointerVariableAddress(x), other = PointerVariableAddress(y);
        // Variables are compared by resolved address, so a name and a compiled reference to the
        // same variable match. Address 0 means unresolved: two such pointers are unequal even if
        // their records are identical.
        return at != 0 && at == other && x.variable.element == y.variable.element ? 0 : 1;
    }
    // Only the path entries in use are compared, and the clamp to 5 bounds the memcmp if the
    // record holds a bad level count.
    const int16_t levels = std::clamp<int16_t>(x.field.levels, 0, 5);
    const bool same = x.field.table == y.field.table && x.field.field == y.field.field &&
                      x.field.levels == y.field.levels &&
                      std::memcmp(x.field.path, y.field.path, sizeof(int16_t) * size_t(levels)) == 0;
    return same ? 0 : 1;
}

void AlphaToText(const uint8_t* alpha, uint8_t* text) { AssignText(text, AlphaOf(alpha)); }

// An empty source releases b's handle and zeroes its length, where SetTextValue would keep an
// existing handle at size 0.
void TextToText(const uint8_t* a, uint8_t* b) {
    std::string s = TextOf(a);
    if (!s.empty()) {
        AssignText(b, s);
        return;
    }
    FreeHandleAt(b + 4);
    std::memset(b + 2, 0, 2);
}

void AlphaToString(const uint8_t* alpha, uint8_t* string) { AssignString(string, AlphaOf(alpha)); }
void TextToString(const uint8_t* text, uint8_t* string) { AssignString(string, TextOf(text)); }

void JoinTextTextToText(const uint8_t* a, const uint8_t* b, uint8_t* out) { Join(TextOf(a), TextOf(b), out, false); }
void JoinTextAlphaToText(const uint8_t* a, const uint8_t* b, uint8_t* out) { Join(TextOf(a), AlphaOf(b), out, false); }
void JoinAlphaTextToText(const uint8_t* a, const uint8_t* b, uint8_t* out) { Join(AlphaOf(a), TextOf(b), out, false); }
void JoinAlphaAlphaToText(const uint8_t* a, const uint8_t* b, uint8_t* out) {
    Join(AlphaOf(a), AlphaOf(b), out, false);
}
void JoinTextTextToString(const uint8_t* a, const uint8_t* b, uint8_t* out) { Join(TextOf(a), TextOf(b), out, true); }
void JoinTextAlphaToString(const uint8_t* a, const uint8_t* b, uint8_t* out) {
    Join(TextOf(a), AlphaOf(b), out, true);
}
void JoinAlphaTextToString(const uint8_t* a, const uint8_t* b, uint8_t* out) {
    Join(AlphaOf(a), TextOf(b), out, true);
}
void JoinAlphaAlphaToString(const uint8_t* a, const uint8_t* b, uint8_t* out) {
    Join(AlphaOf(a), AlphaOf(b), out, true);
}

void AlphaCharacter(int32_t position, const uint8_t* alpha, uint8_t* out) {
    // Position 0 is the length byte itself.
    if (position < 0 || position > alpha[4]) {
        AssignString(out, std::string());
        Report(-5);
        return;
    }
    // Characters start at byte 5, so 1-based position 3 is read from byte 7.
    AssignString(out, std::string(1, char(alpha[4 + position])));
}

void TextCharacter(int32_t position, const uint8_t* text, uint8_t* out) {
    const std::string s = TextOf(text);
    // Unlike an alpha, a text has no length byte in front of its characters, so position 0 is
    // refused.
    if (position < 1 || size_t(position) > s.size()) {
        AssignString(out, std::string());
        Report(-5);
        return;
    }
    AssignString(out, s.substr(size_t(position - 1), 1));
}

// Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined: 65536 times
// 65536 gives 0.
int32_t MultiplyLongs(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// A zero divisor would end the engine: it is reported and the method
// aborted whether or not range checking is on. The one quotient that does
// not fit (the smallest long by -1) wraps.
int32_t DivideLongs(int32_t b, int32_t a) {
    if (b == 0) {
        ShowCompiledCodeMessage(11);
        AbortCompiledMethod();
        return 0;
    }
    // Negating in unsigned arithmetic avoids the overflowing signed division; the smallest long
    // comes back as itself.
    if (b == -1) return int32_t(0u - uint32_t(a));
    return a / b;
}

int32_t ModuloLongs(int32_t b, int32_t a) {
    if (b == 0) {
        ShowCompiledCodeMessage(12);
        AbortCompiledMethod();
        return 0;
    }
    // The remainder by -1 is 0 for every long. Answering here avoids the smallest long % -1, which
    // is undefined and can trap.
    if (b == -1) return 0;
    // The result takes the sign of the dividend: -7 modulo 3 is -1.
    return a % b;
}

void PStringToString(const uint8_t* text, uint8_t* string) {
    AssignString(string, std::string(reinterpret_cast<const char*>(text + 1), text[0]));
}

// Copies the length byte along with the characters, so the buffer needs up to 256 bytes.
void CopyAlphaToBuffer(const uint8_t* alpha, uint8_t* buffer) { std::memcpy(buffer, alpha + 4, size_t(alpha[4]) + 1); }

void RealOperation(int32_t operation, double a, double b, double* out) {
    switch (operation) {
    case 0: *out = a + b; break;
    case 2: *out = a - b; break;
    case 4: *out = a * b; break;
    case 6: *out = a / b; break;
    // Rounds downward, not toward zero: -7 and 2 give -4. An operation not listed here leaves out
    // untouched.
    case 22: *out = std::floor(a / b); break;
    default: break;
    }
}

// Builds the record on the stack first, then puts it in a new handle that out owns. A kind of
// 0x0102 gives pointer kind 1 and scope 2.
void MakePointerValue(int32_t kind, const uint8_t* target, uint8_t* out) {
    uint8_t record[kPointerRecordBytes] = {};
    const uint8_t pointerKind = uint8_t(kind >> 8);
    if (pointerKind == 0) {
        // A field: the field reference's words after its first one.
        std::memcpy(record + 2, target + 2, kFieldReferenceWords * 2);
    } else {
        record[0] = pointerKind;
        record[1] = uint8_t(kind);
        // A name of length 5 whose first character is below 10 is what PointerVariableAddress
        // recognizes as a compiled reference. The four bytes after it hold the reference itself.
        record[2] = 5;
        record[3] = 3;
        const uint32_t address = CompiledReferenceOf(target);
        std::memcpy(record + 4, &address, 4);
        const int32_t whole = -1;
        std::memcpy(record + 34, &whole, 4);
    }
    Handle h = TbxNewHandle(kPointerRecordBytes);
    // The old handle is freed only after the new one exists, so out keeps its former value when
    // memory runs out.
    if (!h) return;
    std::memcpy(TbxDeref(h), record, kPointerRecordBytes);
    // Only a value already typed as a pointer has a pointer handle at byte 2; in other types those
    // bytes mean something else.
    if (out[0] == kPointerValue) FreeHandleAt(out + 2);
    SetValueType(out, kPointerValue);
    std::memcpy(out + 2, &h, 4);
}

// Gives out its own duplicate of the record, so either value can be released without harming the
// other. An empty or invalid source makes out an empty pointer.
void CopyPointerValue(const uint8_t* source, uint8_t* out) {
    Handle h = HandleAt(source + 2);
    Handle copy = 0;
    if (h && TbxIsValidHandle(h)) {
        copy = h;
        // HandToHand replaces the handle in copy with a new one. Duplicating before out is freed
        // also lets source and out be the same value.
        if (TbxHandToHand(&copy) != noErr) return;
    }
    if (out[0] == kPointerValue) FreeHandleAt(out + 2);
    SetValueType(out, kPointerValue);
    std::memcpy(out + 2, &copy, 4);
}

// The first differing part decides: a later year gives 1 whatever the day and month are.
void CompareDateValues(int32_t* out, const uint8_t* a, const uint8_t* b) {
    // Day, month and year shorts from byte 2; the year decides first.
    for (int offset : {6, 4, 2}) {
        const int16_t x = ShortAt(a + offset), y = ShortAt(b + offset);
        if (x != y) {
            *out = x < y ? -1 : 1;
            return;
        }
    }
    *out = 0;
}

// Copies the bytes into the target's own handle, reusing it when valid. The size comes from the
// source's handle, not from its size field, and the type byte is left alone.
void CopyDataValue(const uint8_t* source, uint8_t* target) {
    Handle from = HandleAt(source + 6);
    if (!from || !TbxIsValidHandle(from) || TbxGetHandleSize(from) == 0) {
        FreeHandleAt(target + 6);
        std::memset(target + 2, 0, 4);
        return;
    }
    const int32_t size = TbxGetHandleSize(from);
    Handle to = HandleAt(target + 6);
    if (to && TbxIsValidHandle(to)) {
        TbxSetHandleSize(to, size);
        // Nothing in the target's fields has changed yet, so a failed resize leaves the old data
        // in place.
        if (TbxMemError() != noErr) return;
    } else if (!(to = TbxNewHandle(size))) {
        return;
    }
    // Both handles are dereferenced only now, since sizing or allocating may move memory blocks.
    std::memcpy(TbxDeref(to), TbxDeref(from), size_t(size));
    std::memcpy(target + 2, &size, 4);
    std::memcpy(target + 6, &to, 4);
}

// Frees what the current type owns, because the handle's offset depends on the type. The type byte
// stays, and types without a handle are left as they are.
void ReleaseVariantValue(uint8_t* value) {
    switch (value[0]) {
    case kTextValue:
        FreeHandleAt(value + 4);
        std::memset(value + 2, 0, 2);
        break;
    case kCompositeValue:
    case kPointerValue: FreeHandleAt(value + 2); break;
    case kPictureValue:
    case kBlobValue:
        FreeHandleAt(value + 6);
        std::memset(value + 2, 0, 4);
        break;
    default: break;
    }
}

void AbortWithStatus() {
    if (ProcessRecord* p = CurrentProcessRecord()) p->compiledStatus = -2000;
    AbortCompiledMethod();
}

void StoreCharacter(int32_t position, const uint8_t* source, uint8_t* target) {
    const std::string from = source[0] == kStringValue ? StringOf(source) : TextOf(source);
    if (from.empty()) {
        Report(-6);
        return;
    }
    if (target[0] == kStringValue) {
        // Position 0 is the length byte, so storing there changes the string's length. Other
        // positions must lie within the current length: a store never extends the string.
        if (position < 0 || position > target[4]) {
            Report(-5);
            return;
        }
        target[4 + position] = uint8_t(from[0]);
        return;
    }
    Handle h = HandleAt(target + 4);
    // The smaller of the stored length and the handle's size is the limit. A missing handle gives
    // 0, so every position is refused before the handle is dereferenced.
    const int32_t length = h && TbxIsValidHandle(h) ? std::min<int32_t>(ShortAt(target + 2), TbxGetHandleSize(h)) : 0;
    if (position < 1 || position > length) {
        Report(-5);
        return;
    }
    TbxDeref(h)[position - 1] = uint8_t(from[0]);
}

void CopyPictureHandleValue(const uint8_t* source, uint8_t* target) {
    Handle from = HandleAt(source + 6);
    Handle copy = from && TbxIsValidHandle(from) ? from : 0;
    // The duplicate is made before the target's handle is freed, so a failure keeps the old
    // picture.
    if (copy && TbxHandToHand(&copy) != noErr) return;
    FreeHandleAt(target + 6);
    const int32_t size = copy ? TbxGetHandleSize(copy) : 0;
    std::memcpy(target + 2, &size, 4);
    std::memcpy(target + 6, &copy, 4);
}

// Moves ownership without copying, from byte 6 of the source to byte 2 of the target. Clearing the
// source keeps the handle from being freed twice.
void TakeDataHandle(uint8_t* source, uint8_t* target) {
    FreeHandleAt(target + 2);
    std::memcpy(target + 2, source + 6, 4);
    std::memset(source + 6, 0, 4);
}

bool CheckArrayIndex(int32_t index, int32_t size, int32_t arrayType) {
    // Both ends are valid: an array of size 3 accepts 0 to 3. An undefined array type is refused
    // at any index.
    if (arrayType != kUndefinedValue && index >= 0 && index <= size) return true;
    ShowCompiledCodeMessage(1);
    TbxSysBeep(10);
    AbortCompiledMethod();
    return false;
}

bool CheckSecondIndex(int32_t index, int32_t size) {
    // With size 0 even index 0 is refused. The unsigned comparison turns a negative index into a
    // huge number, so -1 fails against a size of 3.
    if ((index != 0 && uint32_t(index) <= uint32_t(size)) || (index == 0 && size != 0)) return true;
    ShowCompiledCodeMessage(2);
    TbxSysBeep(10);
    AbortCompiledMethod();
    return false;
}

bool CheckStackSpace(int32_t, int32_t adjustment) {
    uint8_t* block = CurrentProcessBlock();
    int32_t limit = kStackLimit;
    if (block) std::memcpy(&limit, block + kBlockStackLimit, 4);
    // Widened to 64 bits so that adding the adjustment cannot overflow.
    if (int64_t(GetStackSpace()) + adjustment >= limit) return false;
    // The report itself needs stack: the limit is lowered while it runs.
    if (block) std::memcpy(block + kBlockStackLimit, &kReportingStackLimit, 4);
    TypedValue code{};
    code.type = kLongValue;
    std::memcpy(code.payload, &kStackOverflowCode, 4);
    void* parameters[1] = {&code};
    CommandNumber = kStackOverflowCommand;
    CommandResultSlot = nullptr;
    ExecuteBuiltinCommand(parameters, 1);
    // The block is fetched anew because a whole command has run since the first lookup.
    if (uint8_t* again = CurrentProcessBlock()) std::memcpy(again + kBlockStackLimit, &kStackLimit, 4);
    ++gCompiled.earlyReturns;
    return true;
}

void DoNothing(int32_t) {}

// The sign is opposite to CompareRealsWithTolerance: 1 and 2 give 1 here and -1 there. The two
// cannot be swapped.
int32_t CompareRealsExactly(double a, double b) { return b > a ? 1 : b < a ? -1 : 0; }

void DebuggerMessage(const uint8_t* text) {
    if (text) TbxDebugStr(text);
    else TbxDebugger();
}

void FreeHandleEntry(Handle handle) {
    // The caller's own copy of the handle is not cleared, unlike with FreeHandleAt.
    if (handle && TbxIsValidHandle(handle)) TbxDisposeHandle(handle);
}

void RaiseToPower(double a, double b, double* out) { *out = RealPower(&b, &a); }

// Works in two steps: the input is widened to a real, then written in the form the mode asks for.
// An unknown mode returns before out is touched.
void ConvertNumber(int32_t mode, const void* value, void* out) {
    double x = 0;
    switch (mode) {
    case 1: x = LongAt(static_cast<const uint8_t*>(value)); break;
    case 3: x = ShortAt(static_cast<const uint8_t*>(value)); break;
    case 2:
    case 4:
    case 5: std::memcpy(&x, value, 8); break;
    default: return;
    }
    if (mode == 2) {
        const int32_t n = RoundToLong(x);
        std::memcpy(out, &n, 4);
    } else if (mode == 4) {
        // Held to the short's range instead of wrapping: 40000.0 becomes 32767.
        const int16_t n = int16_t(std::clamp<int32_t>(RoundToLong(x), INT16_MIN, INT16_MAX));
        std::memcpy(out, &n, 2);
    } else {
        if (mode == 5) x = -x;
        std::memcpy(out, &x, 8);
    }
}

} // namespace compiled
