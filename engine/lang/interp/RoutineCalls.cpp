// Routine calls: the commands plug-ins add. Each argument is converted into
// the fixed memory block its declared type asks for, the routine is called
// with the blocks' addresses, and afterwards the function result and every
// argument that was a plain variable come back from the blocks.
#include "engine/lang/interp/Evaluation.h"

#include "engine/forms/runtime/FormRuntime.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/plugins/PluginHost.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "platform/toolbox/Memory.h"

#include <new>
#include <type_traits>

using namespace interp;

namespace {

// Declared parameter codes.
enum : uint8_t {
    kShort = 1,
    kLong = 2,
    kReal = 3,
    kShortString = 4,
    kTextBlock = 5,
    kDateBlock = 6,
    kPictureBlock = 9,
    kVariableByReference = 10,
    kPointerBlock = 11,
    kEightByteBlock = 12,
    kExtended = 13,
    kRealBlock = 14,
    kArrayByReference = 15,
    kBlobBlock = 16,
    kTimeBlock = 17,
};

uint8_t NormalizeRoutineTypeCode(uint8_t code) {
    switch (code) {
    case 18: return 14;
    case 19: return 15;
    case 20: return 1;
    default: return code;
    }
}

int32_t BlockSize(uint8_t code) {
    switch (code) {
    case kShort: return 2;
    case kReal:
    case kExtended:
    case kRealBlock: return 10;
    case kShortString: return 256;
    case kTextBlock:
    case kDateBlock: return 6;
    case kVariableByReference:
    case kArrayByReference: return int32_t(sizeof(TypedValue));
    case kPointerBlock: return vt::PointerRecordSize;
    case kEightByteBlock: return 8;
    default: return 4;
    }
}

// Clears a block: the usual small sizes as stores of a known length, which
// cost a few instructions where a clear of any length costs a loop.
void ClearArgumentBlock(uint8_t* b, int32_t size) {
    switch (size) {
    case 2: std::memset(b, 0, 2); break;
    case 4: std::memset(b, 0, 4); break;
    case 6: std::memset(b, 0, 6); break;
    case 8: std::memset(b, 0, 8); break;
    case 10: std::memset(b, 0, 10); break;
    default: std::memset(b, 0, size_t(size)); break;
    }
}

struct Argument {
    uint8_t code = 0;
    Handle block = 0;
    // The block's bytes, read once it is locked: they stay where they are
    // until it is unlocked, or the routine has run (which could move them).
    uint8_t* data = nullptr;
    // A plain variable (or the variable of a by-reference parameter).
    uint8_t name[32] = {};
    uint8_t scope = 1;
    int32_t element = -1;
    int32_t column = -1;
    // The handle a picture or BLOB block was given, which stays the
    // argument's.
    Handle lent = 0;
};
// Arguments are made in place on the stack and never destroyed.
static_assert(std::is_trivially_destructible_v<Argument>);

double NumberOf(const TypedValue* v) {
    if (v->type == vt::Real) return RealOf(v);
    if (v->type == vt::Long || v->type == vt::Time) return LongOf(v);
    return 0;
}

// The characters of a text or string as a length-prefixed string (at most 255).
void TextToPString(const TypedValue* v, uint8_t* s) {
    s[0] = 0;
    if (v->type == vt::String) {
        CopyPString(Bytes(v) + vt::StringText, s, 256);
    } else if (v->type == vt::Text && TextHandleOf(v)) {
        int32_t n = TextLengthOf(v);
        s[0] = uint8_t(n > 255 ? 255 : (n < 0 ? 0 : n));
        if (s[0]) std::memcpy(s + 1, TbxDeref(TextHandleOf(v)), s[0]);
    }
}

Handle NewTextHandle(const uint8_t* chars, int32_t n) {
    Handle h = TbxNewHandle(n);
    if (h && n > 0) std::memcpy(TbxDeref(h), chars, size_t(n));
    return h;
}

// Fills a block from a value by its code.
void FillBlock(Argument& a, const TypedValue* v) {
    uint8_t* b = a.data;
    switch (a.code) {
    case kShort: {
        int16_t x = 0;
        if (v->type == vt::Real) {
            double r = RealOf(v);
            x = int16_t(RoundRealToLong(&r));
        } else if (v->type == vt::Long) {
            x = int16_t(LongOf(v));
        } else if (v->type == vt::Boolean) {
            x = BooleanOf(v) ? 1 : 0;
        }
        std::memcpy(b, &x, 2);
        break;
    }
    case kLong: {
        int32_t x = 0;
        if (v->type == vt::Real) {
            SetRoundingMode(0);
            double r = RealOf(v);
            x = RoundRealToLong(&r);
        } else if (v->type == vt::Long || v->type == vt::Time) {
            x = LongOf(v);
        }
        std::memcpy(b, &x, 4);
        break;
    }
    case kReal:
    case kRealBlock: {
        double x = NumberOf(v);
        std::memcpy(b, &x, 8);
        break;
    }
    case kExtended: DoubleToMacExtended(NumberOf(v), b); break;
    case kShortString: TextToPString(v, b); break;
    case kTextBlock: {
        int16_t length = 0;
        Handle h = 0;
        if (v->type == vt::Text) {
            length = TextHandleOf(v) ? TextLengthOf(v) : 0;
            h = NewTextHandle(TextHandleOf(v) ? TbxDeref(TextHandleOf(v)) : nullptr, length);
        } else if (v->type == vt::String) {
            const uint8_t* s = Bytes(v) + vt::StringText;
            length = s[0];
            h = NewTextHandle(s + 1, length);
        } else {
            h = TbxNewHandle(0);
        }
        std::memcpy(b, &length, 2);
        std::memcpy(b + 2, &h, 4);
        break;
    }
    case kDateBlock:
        if (v->type == vt::Date) std::memcpy(b, Bytes(v) + vt::Payload, 6);
        break;
    case kPictureBlock:
    case kBlobBlock: {
        uint8_t type = a.code == kPictureBlock ? vt::Picture : vt::Blob;
        a.lent = v->type == type ? DataHandleOf(v) : 0;
        std::memcpy(b, &a.lent, 4);
        break;
    }
    case kPointerBlock:
        if (v->type == vt::Pointer && Get<Handle>(v, vt::Payload)) {
            std::memcpy(b, TbxDeref(Get<Handle>(v, vt::Payload)), vt::PointerRecordSize);
        } else {
            int32_t none = -1;
            std::memcpy(b + vt::PointerElement, &none, 4);
        }
        break;
    case kEightByteBlock: {
        int64_t x = 0;
        if (v->type == vt::EightByte) x = EightByteOf(v);
        else if (v->type == vt::Real) {
            double r = RealOf(v);
            x = RealToInt64(&r);
        } else if (v->type == vt::Long || v->type == vt::Time) {
            x = LongOf(v);
        }
        std::memcpy(b, &x, 8);
        break;
    }
    case kTimeBlock:
        if (v->type == vt::Time) std::memcpy(b, Bytes(v) + vt::Payload, 4);
        break;
    default: break;
    }
}

// The handle a value owns first (0 for values without one).
Handle OwnedHandleOf(const TypedValue* v) {
    if (v->type == vt::Text) return TextHandleOf(v);
    if (v->type == vt::Pointer) return Get<Handle>(v, vt::Payload);
    if (v->type == vt::Picture || v->type == vt::Blob || IsArrayType(v->type)) return DataHandleOf(v);
    return 0;
}

// A variable's value as a by-reference block holds it: the element's copy,
// or the whole value sharing the variable's handles.
void GetVariableValue(const Argument& a, TypedValue* value) {
    TypedValue variable;
    FetchByScope(a.scope, a.name, &variable);
    if (a.element < 0) {
        std::memcpy(value, &variable, sizeof variable);
        return;
    }
    ProcessRecord* p = CurrentProcessRecord();
    if (p) {
        p->elementIndex = a.element;
        p->secondElementIndex = a.column;
    }
    SetUndefined(value);
    GetCurrentArrayElement(&variable, value);
}

void SetVariableValue(const Argument& a, TypedValue* value) {
    TypedValue variable;
    FetchByScope(a.scope, a.name, &variable);
    if (a.element < 0) {
        // The block shares the variable's handles unless the routine or a
        // conversion replaced them.
        if (OwnedHandleOf(&variable) != OwnedHandleOf(value)) DisposeValue(&variable);
        StoreByScope(a.scope, a.name, value);
        return;
    }
    ProcessRecord* p = CurrentProcessRecord();
    if (p) {
        p->elementIndex = a.element;
        p->secondElementIndex = a.column;
    }
    StoreCurrentArrayElement(&variable, value);
    DisposeValue(value);
    if (a.scope != 0) StoreByScope(a.scope, a.name, &variable);
}

// Reals travel as extended reals in a by-reference block.
void ToExtended(TypedValue* v) {
    if (v->type == vt::Real) {
        DoubleToMacExtended(RealOf(v), Bytes(v) + vt::Payload);
    } else if (v->type == vt::TwoDimensional + 1) {
        Handle h = DataHandleOf(v);
        if (h && ConvertRealArrayToExtended(&h) == 0) Put(v, vt::ArrayHandle, h);
    } else if (v->type == vt::TwoDimensional) {
        Handle h = DataHandleOf(v);
        if (h && ConvertArrayKind14(&h) == 0) Put(v, vt::ArrayHandle, h);
    }
}

// The reverse of ToExtended; the extended copy is released.
void FromExtended(TypedValue* v, bool converted) {
    if (v->type == vt::Real) {
        double x;
        MacExtendedToDouble(Bytes(v) + vt::Payload, &x);
        SetReal(v, x);
    } else if (converted && v->type == vt::TwoDimensional + 1) {
        Handle extended = DataHandleOf(v), reals = extended;
        if (extended && ReplaceExtendedArrayByReal(&reals) == 0) {
            TbxDisposeHandle(extended);
            Put(v, vt::ArrayHandle, reals);
        }
    } else if (converted && v->type == vt::TwoDimensional) {
        Handle rows = DataHandleOf(v);
        Handle copy = rows ? TbxNewHandle(TbxGetHandleSize(rows)) : 0;
        if (copy && CopyArrayHandle(rows, copy) == 0) Put(v, vt::ArrayHandle, copy);
    }
}

// Rebuilds a value from a block's bytes (of a locked block, or the
// call's own result bytes) after the call.
void ValueFromBytes(uint8_t code, const uint8_t* b, TypedValue* v) {
    SetUndefined(v);
    switch (code) {
    case kShort: {
        int16_t x;
        std::memcpy(&x, b, 2);
        SetLongValue(v, x);
        break;
    }
    case kLong: {
        int32_t x;
        std::memcpy(&x, b, 4);
        SetLongValue(v, x);
        break;
    }
    case kReal:
    case kRealBlock: {
        double x;
        std::memcpy(&x, b, 8);
        SetReal(v, x);
        break;
    }
    case kExtended: {
        double x;
        MacExtendedToDouble(b, &x);
        SetReal(v, x);
        break;
    }
    case kShortString: SetValueFromPString(b, v); break;
    case kTextBlock: {
        int16_t length;
        Handle h;
        std::memcpy(&length, b, 2);
        std::memcpy(&h, b + 2, 4);
        SetText(v, length, h);
        break;
    }
    case kDateBlock:
        v->type = vt::Date;
        std::memcpy(Bytes(v) + vt::Payload, b, 6);
        break;
    case kPictureBlock:
    case kBlobBlock: {
        Handle h;
        std::memcpy(&h, b, 4);
        SetDataValue(v, code == kPictureBlock ? vt::Picture : vt::Blob, h ? TbxGetHandleSize(h) : 0, h);
        break;
    }
    case kPointerBlock: {
        Handle h = TbxNewHandle(vt::PointerRecordSize);
        if (!h) break;
        std::memcpy(TbxDeref(h), b, vt::PointerRecordSize);
        v->type = vt::Pointer;
        Put(v, vt::Payload, h);
        break;
    }
    case kEightByteBlock: {
        int64_t x;
        std::memcpy(&x, b, 8);
        SetEightByte(v, x);
        break;
    }
    case kTimeBlock: {
        int32_t x;
        std::memcpy(&x, b, 4);
        SetLongValue(v, x, vt::Time);
        break;
    }
    default: break;
    }
}

void ValueFromBlock(const Argument& a, TypedValue* v) { ValueFromBytes(a.code, a.data, v); }

// Whether a constant holds nothing but its bytes, so that its block can be
// filled from the decoded line's own copy.
bool PlainConstant(const TypedValue* v) {
    return v->type == vt::Real || v->type == vt::Long || v->type == vt::Time || v->type == vt::Date ||
           v->type == vt::Boolean;
}

// Fills the block of a decoded argument that is one operand without going
// through a folded value, where that gives the block the same bytes: a plain
// constant, a text constant for a text block (the block's text made where
// the folded text would have been, with no copy made of it), a variable
// without an element. The process's element indexes and the tokens' place
// are left as folding the operand would leave them. False, with nothing
// done, for any other operand.
bool FillBlockFromOperand(Argument& a, const DecodedLine* line, int16_t i, EvaluationContext* context,
                          ProcessRecord* p) {
    const DecodedOperand& operand = line->operands[i];
    switch (operand.variable) {
    case kDecodedConstant:
        if (!PlainConstant(&operand.constant) || (line->commandCount > 0 && line->rounding != CurrentRounding()))
            return false;
        p->secondElementIndex = -1;
        context->tokenStart = operand.start;
        FillBlock(a, &operand.constant);
        return true;
    case kDecodedText: {
        if (a.code != kTextBlock) return false;
        p->secondElementIndex = -1;
        context->tokenStart = operand.start;
        const uint8_t* s = operand.constant.payload;
        Handle h = NewHandleNoGrow(s[0]);
        int16_t length = 0;
        if (h) {
            length = s[0];
            std::memcpy(TbxDeref(h), s + 1, s[0]);
        } else {
            h = TbxNewHandle(0);
        }
        std::memcpy(a.data, &length, 2);
        std::memcpy(a.data + 2, &h, 4);
        return true;
    }
    case kDecodedVariable: {
        if (operand.index.present) return false;
        p->secondElementIndex = -1;
        context->tokenStart = operand.start;
        p->elementIndex = -1;
        TypedValue value;
        FetchPlainVariableOperand(operand.scope, operand.name, &value, context, &operand.slot);
        FillBlock(a, &value);
        Release(&value);
        return true;
    }
    default: return false;
    }
}

// Releases a rebuilt value, except the picture or BLOB handle the argument
// only lent to the routine.
void ReleaseRebuilt(const Argument& a, TypedValue* v) {
    if ((v->type == vt::Picture || v->type == vt::Blob) && DataHandleOf(v) == a.lent) return;
    Release(v);
}

// Where the plain variable passed as each argument was found last: only a
// hint, checked against the table, its count, the lookup generation and
// the name before it is used, so any call of any process may share it.
VariableSlot gWriteBackSlots[kMaxRoutineParameters];

// Whether a store where the variable lies marks it as a store by name
// would: a local is stored by name with its change marked only for the
// first 31 processes.
bool StoresInPlace(uint8_t scope) {
    if (CompiledModeWord) return false;
    return scope != 0 || !VariableMarksOpen() || GetCurrentProcessNumber() < 32;
}

// Stores the routine's value of a parameter back into the plain variable
// that was passed (argument number i).
void WriteBackPlainVariable(Argument& a, int16_t i, TypedValue* value, EvaluationContext* context) {
    TypedValue variable;
    VariableSlot* slot = &gWriteBackSlots[size_t(i)];
    FetchVariableThroughSlot(a.scope, a.name, slot, &variable);
    if (variable.type == vt::Time && a.code == kLong) {
        value->type = vt::Time;
    } else if (variable.type == vt::Boolean && a.code == kShort) {
        SetBoolean(value, LongOf(value) != 0);
    }
    if (variable.type == vt::Undefined) {
        StoreByScope(a.scope, a.name, value);
        return;
    }
    ProcessRecord* p = CurrentProcessRecord();
    if (p && p->fixedType) {
        Handle table = a.scope == 0 ? p->localVariableTable
                                    : (a.scope == 1 ? p->variableTable : gVariables.interprocessTable);
        AssignToTarget(table, value, &variable, a.scope == 2, context);
        ReleaseRebuilt(a, value);
        return;
    }
    // A number, date or boolean over one: written where the variable lies,
    // as releasing the old value (which owns nothing) and storing would.
    if (StoresInPlace(a.scope) && StoreShortValueThroughSlot(a.scope, a.name, slot, value)) return;
    bool shared = (variable.type == vt::Picture || variable.type == vt::Blob) && DataHandleOf(&variable) == a.lent &&
                  value->type == variable.type && DataHandleOf(value) == a.lent;
    if (!shared) Release(&variable);
    if (a.scope == 0) StoreLocalVariable(a.name, value);
    else StoreAtFoundIndex(a.scope, value);
}

PluginCommandEntry RoutineEntry(int16_t routine) {
    PluginCommandEntry entry;
    std::memcpy(&entry, TbxDeref(GetPluginRoutineTables().routines) + sizeof(PluginCommandEntry) * (routine - 1), sizeof entry);
    return entry;
}

void CallFoundRoutine(int16_t routine, TypedValue* result, EvaluationContext* context, bool asFunction,
                      const DecodedLine* decoded);

void CallRoutine(const uint8_t* token, TypedValue* result, EvaluationContext* context, bool asFunction) {
    if (result) SetUndefined(result);
    int16_t routine = FindRoutineByName(tk::Name(token));
    if (routine == 0) {
        RaiseInterpreterError(21, context);
        return;
    }
    CallFoundRoutine(routine, result, context, asFunction, nullptr);
}

// The routine called with its arguments read from the tokens, or (decoded
// given) folded from the decoded line's routine operand, which DecodedRoutineOf
// found fit.
void CallFoundRoutine(int16_t routine, TypedValue* result, EvaluationContext* context, bool asFunction,
                      const DecodedLine* decoded) {
    const PluginCommandEntry entry = RoutineEntry(routine);
    if (!asFunction && entry.resultType != 0) {
        RaiseInterpreterError(38, context);
        return;
    }
    if (asFunction && entry.resultType == 0) {
        RaiseInterpreterError(40, context);
        return;
    }
    int16_t count = entry.parameterCount < 0 ? 0 : (entry.parameterCount > kMaxRoutineParameters ? kMaxRoutineParameters : entry.parameterCount);
    // The arguments live on the stack: a call makes no list of them.
    alignas(Argument) uint8_t argumentBytes[sizeof(Argument) * kMaxRoutineParameters];
    Argument* arguments = reinterpret_cast<Argument*>(argumentBytes);
    for (int16_t i = 0; i < count; ++i) new (&arguments[i]) Argument();
    void* addresses[kMaxRoutineParameters] = {};
    bool ok = true;
    for (int16_t i = 0; i < count; ++i) {
        Argument& a = arguments[size_t(i)];
        a.code = NormalizeRoutineTypeCode(entry.declaration[i]);
        // Blocks come from the process's call pool, cleared as new ones.
        const int32_t size = BlockSize(a.code);
        a.block = TakeParameterBlock(size);
        if (!a.block) {
            ok = false;
            break;
        }
        TbxLockHandle(a.block);
        a.data = TbxDeref(a.block);
        ClearArgumentBlock(a.data, size);
        addresses[size_t(i)] = a.data;
    }
    if (ok && count > 0 && !decoded && PeekNextKind(context) == tk::Open) {
        Token open;
        ReadNextToken(&open, context);
    }
    ProcessRecord* p = CurrentProcessRecord();
    uint8_t converted[kMaxRoutineParameters] = {};
    for (int16_t i = 0; ok && i < count && LastError == 0; ++i) {
        Argument& a = arguments[size_t(i)];
        TypedValue value;
        SetUndefined(&value);
        if (decoded) {
            // A variable standing alone is written back after the call.
            const int16_t first = decoded->routineArgumentFirst[i];
            const int16_t last = i + 1 < count ? decoded->routineArgumentFirst[i + 1] : decoded->routineEnd;
            const DecodedOperand& alone = decoded->operands[first];
            if (last == first + 1 && alone.variable == kDecodedVariable) {
                std::memcpy(a.name, alone.name, size_t(alone.name[0]) + 1);
                a.scope = alone.scope;
            }
            const bool filled = last == first + 1 && FillBlockFromOperand(a, decoded, first, context, p);
            if (!filled) FoldDecodedOperands(decoded, first, last, &value, context, p);
            if (i + 1 == count) {
                // Where the tokens stand once the last argument is read.
                context->tokenStart = decoded->operands[decoded->routineOperand].start;
                context->moreArguments = 0;
                context->closing = 1;
            }
            if (!filled) {
                FillBlock(a, &value);
                Release(&value);
            }
            continue;
        }
        if (a.code == kVariableByReference || a.code == kArrayByReference) {
            int16_t start = context->position;
            EvaluateVariableReference(a.name, context);
            if (a.name[0]) {
                if (p) {
                    a.scope = p->referenceScope;
                    a.element = p->elementIndex;
                    a.column = p->secondElementIndex;
                }
                GetVariableValue(a, &value);
                uint8_t next = PeekNextKind(context);
                if (next == tk::Separator || next == tk::Close) {
                    Token end;
                    ReadNextToken(&end, context);
                }
                if (a.code == kVariableByReference) {
                    uint8_t type = value.type;
                    Handle before = DataHandleOf(&value);
                    ToExtended(&value);
                    converted[size_t(i)] = (type == vt::TwoDimensional || type == vt::TwoDimensional + 1) &&
                                           DataHandleOf(&value) != before;
                }
            } else {
                context->position = start;
            }
            std::memcpy(a.data, &value, sizeof value);
            continue;
        }
        // A variable standing alone is written back after the call.
        Token first;
        uint8_t kind = PeekNextToken(&first, context);
        if (tk::IsVariable(kind)) {
            int32_t position = context->position;
            const uint8_t* record;
            NextRecord(context, &position, &record);
            uint8_t after = NextRecord(context, &position, &record);
            if (after == tk::Separator || after == tk::Close) {
                CopyPString(tk::Name(first.record), a.name, 32);
                a.scope = tk::ScopeOf(kind);
            }
        }
        EvaluateExpression(&value, context);
        FillBlock(a, &value);
        Release(&value);
    }

    if (ok && LastError == 0) {
        ShowPendingDebugWindow(p ? p->debuggerWindow : nullptr);
        uint8_t returned[sizeof(TypedValue)] = {};
        int16_t status;
        CallPluginCommand(&status, routine, addresses, count, returned);
        CurrentExecutionFrame = context->frame;
        RefreshCommandTableCursor();
        if (asFunction && result) {
            // The result is rebuilt from the answered bytes where they lie.
            const uint8_t code = NormalizeRoutineTypeCode(entry.resultType);
            switch (code) {
            case kShort:
            case kLong:
                ValueFromBytes(code, returned, result);
                SetReal(result, LongOf(result));
                break;
            case kReal: ValueFromBytes(kExtended, returned, result); break;
            case kPictureBlock:
            case kBlobBlock: {
                Handle h;
                std::memcpy(&h, returned, 4);
                if (h == 2) std::memset(returned, 0, 4);
                ValueFromBytes(code, returned, result);
                break;
            }
            default: ValueFromBytes(code, returned, result); break;
            }
        }
        for (int16_t i = 0; i < count; ++i) {
            Argument& a = arguments[size_t(i)];
            a.data = TbxDeref(a.block);
            if (a.code == kVariableByReference || a.code == kArrayByReference) {
                TypedValue value;
                std::memcpy(&value, a.data, sizeof value);
                if (!a.name[0]) {
                    DisposeValue(&value);
                    continue;
                }
                if (a.code == kVariableByReference) FromExtended(&value, converted[size_t(i)] != 0);
                SetVariableValue(a, &value);
                continue;
            }
            TypedValue value;
            ValueFromBlock(a, &value);
            if (a.name[0]) WriteBackPlainVariable(a, i, &value, context);
            else ReleaseRebuilt(a, &value);
        }
    }
    // Last first, so that the next call of the routine takes each block
    // back at its size.
    for (int16_t i = int16_t(count - 1); i >= 0; --i) {
        if (!arguments[i].block) continue;
        TbxUnlockHandle(arguments[i].block);
        ReleaseParameterBlock(arguments[i].block);
    }
}

} // namespace

namespace interp {

void CallRoutineInExpression(const uint8_t* token, TypedValue* result, EvaluationContext* context) {
    CallRoutine(token, result, context, true);
}

void CallRoutineAsStatement(const uint8_t* token, EvaluationContext* context) {
    CallRoutine(token, nullptr, context, false);
}

int16_t DecodedRoutineOf(const DecodedLine* line) {
    // The name is looked up again only when the tables or the line changed
    // (or the table no longer reaches the routine kept); the entry itself is
    // read at every call, as an edit in place shows.
    const uint32_t tables = RoutineTablesStamp();
    if (line->routineTablesStamp != tables || line->routineLineStamp != line->stamp ||
        line->routineFound > GetPluginRoutineTables().routineCount) {
        line->routineFound = FindRoutineByName(line->operands[line->routineOperand].name);
        line->routineTablesStamp = tables;
        line->routineLineStamp = line->stamp;
    }
    const int16_t routine = line->routineFound;
    if (routine == 0) return 0;
    const PluginCommandEntry entry = RoutineEntry(routine);
    if (entry.resultType == 0 || entry.parameterCount != line->routineArgumentCount ||
        entry.parameterCount > kMaxRoutineParameters)
        return 0;
    for (int16_t i = 0; i < entry.parameterCount; ++i) {
        uint8_t code = NormalizeRoutineTypeCode(entry.declaration[i]);
        if (code == kVariableByReference || code == kArrayByReference) return 0;
    }
    return routine;
}

void CallDecodedRoutine(int16_t routine, const DecodedLine* line, TypedValue* result, EvaluationContext* context) {
    SetUndefined(result);
    CallFoundRoutine(routine, result, context, true, line);
}

} // namespace interp
