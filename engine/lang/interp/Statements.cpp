// Statement execution: a line is an assignment (a target, the assignment
// token and an expression) or a call of a command, a project method or a
// routine. Values are stored with the conversions the target asks for.
#include "engine/core/process/StackCheck.h"
#include "engine/lang/CompiledCode.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/core/interp/ValueCopies.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/process/ProcessGlobals.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "platform/toolbox/Memory.h"

#include <cfenv>

using namespace interp;

namespace {

// The commands whose result is a pointer, so that they may begin a target.
bool IsPointerCommand(int16_t command) {
    return command == 252 || command == 253 || command == 278 || command == 304 || command == 308;
}

bool CanBeginTarget(const Token& token) {
    switch (token.kind) {
    case tk::Field:
    case tk::Open:
    case tk::ProcessVariable:
    case tk::ComputedName:
    case tk::Parameter:
    case tk::LocalVariable:
    case tk::InterprocessVariable: return true;
    case tk::Command: return IsPointerCommand(tk::Number(token.record));
    default: return false;
    }
}

void ClearTarget(AssignmentTarget* target) {
    std::memset(target, 0, sizeof *target);
    target->kind = tk::Routine;
    target->scope = 1;
    target->elementIndex = -1;
    target->secondElementIndex = -1;
}

// A pointer value followed by a dereference token names the target.
void TargetFromPointer(AssignmentTarget* target, TypedValue* pointer, EvaluationContext* context) {
    Handle h = Get<Handle>(pointer, vt::Payload);
    if (pointer->type != vt::Pointer || !h || PeekNextKind(context) != tk::Dereference) return;
    Token arrow;
    ReadNextToken(&arrow, context);
    uint8_t record[vt::PointerRecordSize];
    std::memcpy(record, TbxDeref(h), sizeof record);
    if (record[vt::PointerKind] == 0) {
        target->kind = tk::Field;
        std::memcpy(&target->fieldRef, record + vt::PointerField, sizeof target->fieldRef);
        return;
    }
    target->kind = tk::ProcessVariable;
    CopyPString(record + vt::PointerName, target->name, 32);
    target->scope = record[vt::PointerScope];
    std::memcpy(&target->elementIndex, record + vt::PointerElement, 4);
    if (target->elementIndex < 0 && PeekNextKind(context) == tk::BraceOpen) {
        Token brace;
        ReadNextToken(&brace, context);
        int32_t index;
        if (ReadBracedIndex(context, &index, 7)) target->elementIndex = index;
    }
}

// Reads a field target directly: a field reference and its element brace.
void ParseFieldTarget(AssignmentTarget* target, EvaluationContext* context) {
    Token token;
    ReadNextToken(&token, context);
    if (token.kind != tk::Field) return;
    target->kind = tk::Field;
    std::memset(&target->fieldRef, 0, sizeof target->fieldRef);
    const uint8_t* body = tk::FieldBody(token.record);
    int16_t levels = tk::Word(body, 4);
    if (levels > 5) levels = 5;
    std::memcpy(&target->fieldRef, body, size_t(6 + 2 * (levels < 0 ? 0 : levels)));
    if (PeekNextKind(context) == tk::BraceOpen) {
        Token brace;
        ReadNextToken(&brace, context);
        int32_t index;
        if (ReadBracedIndex(context, &index)) target->elementIndex = index;
    }
}

// Replaces the character at a 1-based position of a text or string value
// by the first character of the value; a position outside changes nothing.
bool ReplaceCharacter(TypedValue* target, int16_t position, const TypedValue* value) {
    uint8_t c = 0;
    bool have = false;
    if (value->type == vt::String) {
        const uint8_t* s = Bytes(value) + vt::StringText;
        have = s[0] > 0;
        if (have) c = s[1];
    } else if (value->type == vt::Text && TextHandleOf(value) && TextLengthOf(value) > 0) {
        have = true;
        c = TbxDeref(TextHandleOf(value))[0];
    } else if (value->type == vt::Alpha) {
        have = Bytes(value)[vt::Payload] > 0;
        if (have) c = Bytes(value)[vt::Payload + 1];
    }
    if (target->type == vt::String) {
        uint8_t* s = Bytes(target) + vt::StringText;
        if (have && position >= 1 && position <= s[0]) s[position] = c;
        return true;
    }
    if (target->type == vt::Text) {
        Handle h = TextHandleOf(target);
        if (have && h && position >= 1 && position <= TextLengthOf(target)) TbxDeref(h)[position - 1] = c;
        return true;
    }
    return false;
}

// Stores into an element of the array (or BLOB) variable, just fetched,
// of an element target. A slot, when given, finds the variable to store the
// array back into (else its name is looked up).
void StoreIntoFoundElement(AssignmentTarget* target, const uint8_t* name, TypedValue* variable, TypedValue* value,
                           int16_t charPosition, EvaluationContext* context, ProcessRecord* p,
                           VariableSlot* slot = nullptr) {
    uint8_t scope = target->scope;
    if (p) {
        p->elementIndex = target->elementIndex;
        p->secondElementIndex = target->secondElementIndex;
        p->referenceScope = scope;
    }
    if (charPosition >= 0) {
        TypedValue element;
        SetUndefined(&element);
        GetCurrentArrayElement(variable, &element);
        if (!ReplaceCharacter(&element, charPosition, value)) RaiseInterpreterError(8, context);
        else StoreCurrentArrayElement(variable, &element);
        Release(&element);
    } else {
        StoreCurrentArrayElement(variable, value);
    }
    if (scope != 0 && !(slot && StoreThroughSlot(scope, name, slot, variable))) StoreByScope(scope, name, variable);
}

// Stores into a variable target: an element, a character, or the whole
// variable with the conversions a declared type asks for.
void StoreIntoVariable(AssignmentTarget* target, TypedValue* value, int16_t charPosition, EvaluationContext* context,
                       VariableSlot* slot = nullptr) {
    uint8_t scope = target->scope;
    bool literal = target->literal != 0;
    if (scope == 0 && CompiledModeWord) {
        RaiseInterpreterError(60, context);
        return;
    }
    ProcessRecord* p = CurrentProcessRecord();
    uint8_t name[32];
    CopyPString(target->name, name, 32);
    TypedValue variable;
    if (target->elementIndex >= 0) {
        if (slot && !literal) FetchVariableThroughSlot(scope, name, slot, &variable);
        else FetchByScope(scope, name, &variable, literal);
        if (!IsArrayType(variable.type) && variable.type != vt::Blob) {
            if (!LenientIndexFlag) RaiseInterpreterError(52, context);
            AppendDigits(name, target->elementIndex);
        } else {
            StoreIntoFoundElement(target, name, &variable, value, charPosition, context, p);
            return;
        }
    }
    if (slot && !literal && charPosition < 0 && StoreShortValueThroughSlot(scope, name, slot, value)) {
        SetUndefined(value);
        return;
    }
    if (slot && !literal) FetchVariableThroughSlot(scope, name, slot, &variable);
    else FetchByScope(scope, name, &variable, literal);
    if (charPosition >= 0) {
        if (!ReplaceCharacter(&variable, charPosition, value)) {
            RaiseInterpreterError(8, context);
            return;
        }
        StoreAtFoundIndex(scope, &variable);
        return;
    }
    if (variable.type == vt::Undefined) {
        TypedValue copy;
        CopyValue(&copy, value);
        SetUndefined(value);
        StoreByScope(scope, name, &copy, literal);
        return;
    }
    if (IsArrayType(variable.type)) {
        if (!IsNumericType(value->type)) return;
        Put(&variable, vt::ArrayCurrent, int16_t(ValueToLong(value)));
        StoreAtFoundIndex(scope, &variable);
        return;
    }
    if (p && p->fixedType) {
        Handle table = 0;
        if (scope == 0) table = p->localVariableTable;
        else if (scope == 1) table = (p->variableCount == -5 && ProcessRecordAt(1)) ? ProcessRecordAt(1)->variableTable : p->variableTable;
        else table = gVariables.interprocessTable;
        AssignToTarget(table, value, &variable, scope == 2, context);
        return;
    }
    Release(&variable);
    TypedValue copy;
    CopyValue(&copy, value);
    SetUndefined(value);
    StoreAtFoundIndex(scope, &copy);
}

// Stores into parameter n of the running method (0 is its result).
void StoreIntoParameter(int16_t n, TypedValue* value, int16_t charPosition, EvaluationContext* context) {
    Handle block = context->parameterBlock;
    if (n < 0 || n > context->parameterCount || !block) return;
    // The size and the address from one look at a live block's entry.
    const int32_t need = int32_t(sizeof(TypedValue)) * (n + 1);
    Ptr values;
    if (const tbxmem::Slot* s = tbxmem::LiveSlot(block)) {
        tbxmem::gHot.lastError = noErr;
        if (s->size < need) return;
        values = s->data;
    } else {
        if (TbxGetHandleSize(block) < need) return;
        values = TbxDeref(block);
    }
    TypedValue* place = reinterpret_cast<TypedValue*>(values + sizeof(TypedValue) * n);
    uint8_t mark = place->kind;
    bool differ = place->type != value->type ||
                  (place->type == vt::String && Get<int16_t>(place, vt::Payload) != Get<int16_t>(value, vt::Payload));
    if (charPosition >= 0 || (mark && differ)) {
        // Errors may be shown and conversions made: on a copy, put back.
        TypedValue slot;
        std::memcpy(&slot, place, sizeof slot);
        if (charPosition >= 0) {
            if (!ReplaceCharacter(&slot, charPosition, value)) RaiseInterpreterError(8, context);
        } else {
            AssignToTarget(0, value, &slot, 0, context);
            slot.kind = mark;
        }
        std::memcpy(TbxDeref(block) + sizeof(TypedValue) * n, &slot, sizeof slot);
        return;
    }
    // Releasing the old value and moving the new one in resize nothing:
    // the slot is written where it lies.
    Release(place);
    CopyValue(place, value);
    SetUndefined(value);
    place->kind = mark;
}

// Runs a decoded plain assignment as its tokens would run: the same
// lookups, the same folding from left to right, the same store and the
// same places for errors. False when the line is not one (or the moment
// asks for the tokens' own checks), nothing having been done.
// The element index a decoded brace gives, as the brace's own expression
// would read its variable; false when that is not a number (a name built
// from text, or an error), which only the tokens handle.
bool DecodedIndexValue(const DecodedIndex& index, EvaluationContext* context, int32_t* out) {
    // A number constant reads nothing and notes nothing.
    if (index.constant) {
        *out = index.value;
        return true;
    }
    if (ProcessRecord* p = CurrentProcessRecord()) {
        p->secondElementIndex = -1;
        p->elementIndex = -1;
    }
    TypedValue value;
    FetchPlainVariableOperand(index.scope, index.name, &value, context, &index.slot);
    bool numeric = IsNumericType(value.type);
    if (numeric) *out = ValueToLong(&value);
    Release(&value);
    return numeric;
}

// The array a decoded element brace reads or writes: an array of one
// dimension holding the element; anything else (a BLOB, a row of a
// two-dimensional array, an element outside, not an array at all) is
// left to the tokens, whose checks and messages it needs.
bool IsDecodedElement(const TypedValue* variable, int32_t index) {
    if (!IsArrayType(variable->type) || variable->type == vt::TwoDimensional) return false;
    int32_t count = ArraySize(variable);
    return index >= 0 && count >= index;
}

// Parameter n as an operand, as FetchParameterValue gives it: a real or a
// long (what a call's arguments mostly are) is copied here from where it
// lies in a live parameter block, anything else goes through it.
[[gnu::always_inline]] inline void ParameterOperand(int16_t n, TypedValue* operand, EvaluationContext* context) {
    const tbxmem::Slot* s = n >= 0 && n <= context->parameterCount && context->parameterBlock
                                ? tbxmem::LiveSlot(context->parameterBlock)
                                : nullptr;
    if (s && s->data && s->size >= int32_t(sizeof(TypedValue)) * (n + 1)) {
        const TypedValue* parameter = reinterpret_cast<const TypedValue*>(s->data + sizeof(TypedValue) * n);
        // Each copy of a size fixed here, which is a move or two.
        if (parameter->type == vt::Real) {
            tbxmem::gHot.lastError = noErr;
            std::memcpy(operand, parameter, 10);
            return;
        }
        if (parameter->type == vt::Long) {
            tbxmem::gHot.lastError = noErr;
            std::memcpy(operand, parameter, 6);
            return;
        }
    }
    FetchParameterValue(n, operand, context);
}

} // namespace

namespace interp {

// The same lookups as the tokens', from left to right, with the same places
// for errors.
bool FoldDecodedOperands(const DecodedLine* line, int16_t first, int16_t last, TypedValue* value,
                         EvaluationContext* context, ProcessRecord* p, int16_t routine) {
    SetUndefined(value);
    p->secondElementIndex = -1;
    Operation op{value, 3, true, false, false};
    TypedValue operand;
    bool combined = false;
    for (int16_t i = first; i < last; ++i) {
        const DecodedOperand& decoded = line->operands[i];
        if (i > first) {
            op.pending = decoded.op;
            op.expecting = true;
        }
        context->tokenStart = decoded.start;
        if (decoded.variable == kDecodedVariable && decoded.index.present) {
            int32_t index;
            TypedValue array;
            bool element = DecodedIndexValue(decoded.index, context, &index);
            if (element) {
                p->elementIndex = index;
                FetchVariableThroughSlot(decoded.scope, decoded.name, &decoded.slot, &array);
                element = IsDecodedElement(&array, index);
            }
            if (!element) {
                Release(value);
                p->elementIndex = p->secondElementIndex = -1;
                return false;
            }
            context->tokenStart = decoded.start;
            SetUndefined(&operand);
            GetCurrentArrayElement(&array, &operand);
        } else if (decoded.variable == kDecodedVariable) {
            p->elementIndex = -1;
            FetchPlainVariableOperand(decoded.scope, decoded.name, &operand, context, &decoded.slot);
        } else if (decoded.variable == kDecodedParameter) {
            ParameterOperand(decoded.number, &operand, context);
        } else if (decoded.variable == kDecodedConstant) {
            if (line->commandCount > 0 && line->rounding != CurrentRounding()) {
                // A function called before it changed the rounding: the
                // constant is read from its token, as the tokens read it now.
                int32_t position = decoded.start;
                const uint8_t* record;
                uint8_t kind = NextRecord(context, &position, &record);
                ConstantOperand(Token{record, kind, nullptr}, &operand);
            } else {
                CopyValue(&operand, &decoded.constant);
            }
        } else if (decoded.variable == kDecodedText) {
            SetUndefined(&operand);
            SetValueFromPString(decoded.constant.payload, &operand);
        } else if (decoded.variable == kDecodedCommand) {
            if (!CallDecodedCommand(line, decoded.number, &operand, context)) {
                Release(value);
                p->elementIndex = p->secondElementIndex = -1;
                return false;
            }
            // Its arguments were its own.
            i = int16_t(line->commands[decoded.number].end - 1);
            context->tokenStart = decoded.start;
        } else {
            CallDecodedRoutine(routine, line, &operand, context);
            // Its arguments were its own.
            i = int16_t(line->routineEnd - 1);
            context->tokenStart = decoded.start;
        }
        if (!combined) {
            // The first operand goes into the value undefined until now,
            // taken as it is (as Combine takes it, without the call).
            CopyValue(value, &operand);
            SetUndefined(&operand);
            op.expecting = false;
            combined = true;
        } else {
            Combine(op, &operand, context);
        }
        if (LastError != 0) break;
    }
    return true;
}

} // namespace interp

namespace {

// What a call line needs of the stack besides the evaluator's own reserve:
// the token route's deeper frames would have passed every check the
// decoded route skips.
constexpr int32_t kDecodedCallStackNeed = 8000 + 4096;

// A decoded call, as the tokens run it: the method looked up, the target
// noted, the arguments folded into a parameter block made at its size, the
// method run, and its result stored into the target (or released). False,
// with nothing done, when the tokens must run it (no such method, one the
// user may not run, an element only the tokens read).
bool RunDecodedCall(const DecodedLine* line, EvaluationContext* context, ProcessRecord* p) {
    int16_t position, resource;
    if (!FindCallableMethod(line->methodName, &position, &resource, &line->methodMemo)) return false;
    int16_t count = line->argumentCount;
    Handle block = TakeParameterBlock(int32_t(sizeof(TypedValue)) * (count + 1));
    if (!block || tbxmem::gHot.lastError != noErr) return false;
    SetUndefined(reinterpret_cast<TypedValue*>(TbxDeref(block)));
    // The line may be decoded again while the method runs (its slot taken
    // by other lines): what the store needs is kept here.
    uint8_t call = line->call;
    int16_t targetParameter = line->targetParameter;
    int16_t endStart = line->endStart;
    uint32_t stamp = line->stamp;
    VariableSlot targetSlot = line->targetSlot;
    AssignmentTarget target;
    ClearTarget(&target);
    if (call == kDecodedCallAssigned) {
        p->elementIndex = p->secondElementIndex = -1;
        if (targetParameter < 0) {
            target.kind = tk::ProcessVariable;
            target.scope = line->targetScope;
            std::memcpy(target.name, line->targetName, sizeof target.name);
            p->referenceScope = line->targetScope;
        } else {
            p->referenceScope = 1;
        }
        p->secondElementIndex = -1;
    }
    int16_t made = 0;
    for (int16_t a = 0; a < count; ++a) {
        int16_t last = a + 1 < count ? line->argumentFirst[a + 1] : line->operandCount;
        TypedValue argument;
        if (!FoldDecodedOperands(line, line->argumentFirst[a], last, &argument, context, p)) {
            for (int16_t i = 1; i <= made; ++i)
                DisposeValue(reinterpret_cast<TypedValue*>(TbxDeref(block) + sizeof(TypedValue) * i));
            ReleaseParameterBlock(block);
            return false;
        }
        ++made;
        // The mark is cleared in the block, after the move: the value was
        // written a moment ago, and a mark written into it just before
        // would stall the move until the write lands.
        TypedValue* place = reinterpret_cast<TypedValue*>(TbxDeref(block) + sizeof(TypedValue) * made);
        CopyValue(place, &argument);
        place->kind = 0;
        if (LastError != 0) break;
    }
    context->tokenStart = line->callStart;
    context->moreArguments = 0;
    context->closing = count > 0 ? 1 : 0;
    TypedValue result;
    SetUndefined(&result);
    // The line's own work so far was short (see ShortLineCount).
    ShortLines().lastShort = true;
    InvokeProjectMethod(position, resource, block, made, &result, context);
    if (call == kDecodedCallStatement) {
        DisposeValue(&result);
        return true;
    }
    context->tokenStart = endStart;
    context->moreArguments = 0;
    context->closing = 0;
    if (LastError == 0) {
        if (targetParameter >= 0) {
            StoreIntoParameter(targetParameter, &result, -1, context);
        } else if (!(target.scope == 0 && CompiledModeWord) &&
                   StoreShortValueThroughSlot(target.scope, target.name, &targetSlot, &result)) {
            // A number over a number where the slot still finds it: the
            // store StoreIntoVariable would make first, without its set-up.
            SetUndefined(&result);
        } else {
            StoreIntoVariable(&target, &result, -1, context, &targetSlot);
        }
    }
    Release(&result);
    if (line->stamp == stamp) line->targetSlot = targetSlot;
    return true;
}

// A decoded assignment whose right side needs no call of a method, from
// the target on (routine: the line's routine, 0 for none); false, with
// nothing done, when the tokens must run it.
[[gnu::always_inline]] inline bool RunDecodedLine(const DecodedLine* line, EvaluationContext* context, ProcessRecord* p, int16_t routine) {
    AssignmentTarget target;
    ClearTarget(&target);
    target.kind = tk::ProcessVariable;
    target.scope = line->targetScope;
    std::memcpy(target.name, line->targetName, sizeof target.name);
    p->elementIndex = p->secondElementIndex = -1;
    // A parameter target is read as a reference first, which leaves the
    // process scope noted.
    p->referenceScope = line->targetParameter >= 0 ? 1 : line->targetScope;
    // An element target's array as the check found it, and what that fetch
    // noted in the process.
    TypedValue array;
    int16_t arrayPosition = 0;
    uint8_t arrayFixed = 0;
    uint32_t arrayGeneration = 0;
    // A function may hand the processor to another process, which may
    // change the array.
    const uint32_t switches = line->targetIndex.present ? SliceSwitchCount() : 0;
    if (line->targetIndex.present) {
        // Reading the operands changes no variable, so the target is
        // checked before them: anything but an element in range of an
        // array is left to the tokens with nothing done.
        int32_t index;
        if (!DecodedIndexValue(line->targetIndex, context, &index)) return false;
        FetchVariableThroughSlot(line->targetScope, line->targetName, &line->targetSlot, &array);
        if (!IsDecodedElement(&array, index)) return false;
        arrayPosition = p->lastFoundIndex;
        arrayFixed = p->fixedType;
        arrayGeneration = VariableLookupGeneration();
        target.elementIndex = index;
        p->elementIndex = index;
        p->referenceScope = line->targetScope;
    }
    TypedValue value;
    // Nothing read so far has changed a variable: on an element only the
    // tokens read, they run the line from its start.
    if (!FoldDecodedOperands(line, 0, line->operandCount, &value, context, p, routine)) return false;
    context->tokenStart = line->endStart;
    context->moreArguments = 0;
    context->closing = 0;
    if (LastError == 0) {
        if (line->targetParameter >= 0) {
            StoreIntoParameter(line->targetParameter, &value, -1, context);
        } else if (line->targetIndex.present && arrayGeneration == VariableLookupGeneration() &&
                   switches == SliceSwitchCount()) {
            // The operands changed no variable (no table gained or lost
            // one, no other process ran, and the line holds no routine or
            // call): fetching the array again would find what the check
            // found, and note it.
            p->lastFoundIndex = arrayPosition;
            p->fixedType = arrayFixed;
            tbxmem::gHot.lastError = noErr;
            StoreIntoFoundElement(&target, line->targetName, &array, &value, -1, context, p, &line->targetSlot);
        } else {
            StoreIntoVariable(&target, &value, -1, context, &line->targetSlot);
        }
    }
    Release(&value);
    return true;
}

// A line adding texts to its own text variable ($t:=$t+"a"), the text grown
// where it lies rather than copied, joined and stored: it leaves the
// process's indexes and the reading as the decoded line leaves them. False,
// nothing done, when the decoded line must run it.
bool RunSelfAppend(const DecodedLine* line, EvaluationContext* context, ProcessRecord* p) {
    if (LastError != 0 || !AppendToTextThroughSlot(line->targetScope, line->targetName, &line->targetSlot,
                                                   line->appended + 1, line->appended[0]))
        return false;
    p->elementIndex = p->secondElementIndex = -1;
    p->referenceScope = line->targetScope;
    context->tokenStart = line->endStart;
    context->moreArguments = 0;
    context->closing = 0;
    return true;
}

DecodedRun RunDecodedAssignment(EvaluationContext* context, const DecodedLine* given) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p || context->position != 0 || CompiledModeWord || gLineForms == LineForms::TokensOnly) return kNotDecoded;
    const DecodedLine* line = given ? given : DecodedLineOf(context);
    if (!line || !line->general) return kNotDecoded;
    const bool calls = line->call != kNoDecodedCall || line->routineOperand >= 0 || line->commandCount > 0;
    int32_t need = calls ? kDecodedCallStackNeed : 8000;
    if (line->rounding != CurrentRounding() || StackSpaceBelow(need - StackReserveReduction)) return kNotDecoded;
    if (line->call != kNoDecodedCall) return RunDecodedCall(line, context, p) ? kRanCall : kNotDecoded;
    if (line->commandCount > 0) {
        // The syntax graphs may have been loaded again since the line was
        // decoded (or since its commands were found decodable last).
        const uint32_t graphs = CommandSyntaxStamp();
        if (graphs == 0 || line->commandsChecked != graphs) {
            for (int16_t c = 0; c < line->commandCount; ++c)
                if (!DecodableCommand(line->commands[c].number, line->commands[c].opened != 0)) return kNotDecoded;
            line->commandsChecked = graphs;
        }
        PinDecodedLine(context->code, line, 1);
        bool ran = RunDecodedLine(line, context, p, 0);
        PinDecodedLine(context->code, line, -1);
        // A line calling a function is no short line, as from its tokens.
        return ran ? kRanLong : kNotDecoded;
    }
    if (line->routineOperand >= 0) {
        int16_t routine = DecodedRoutineOf(line);
        if (routine == 0) return kNotDecoded;
        // The routine may run code whose lines would take this line's
        // place in the cache: the place is kept while it runs. Nothing is
        // left to the tokens after the routine: the line holds no element.
        PinDecodedLine(context->code, line, 1);
        bool ran = RunDecodedLine(line, context, p, routine);
        PinDecodedLine(context->code, line, -1);
        return ran ? kRanLong : kNotDecoded;
    }
    if (line->selfAppend && RunSelfAppend(line, context, p)) return kRanShort;
    return RunDecodedLine(line, context, p, 0) ? kRanShort : kNotDecoded;
}

} // namespace

namespace interp {

void ParseAssignmentTarget(AssignmentTarget* target, EvaluationContext* context) {
    ClearTarget(target);
    Token peek;
    uint8_t kind = PeekNextToken(&peek, context);
    ProcessRecord* p = CurrentProcessRecord();
    switch (kind) {
    case tk::Command:
    case tk::Open:
    case tk::Method:
    case tk::Routine: {
        TypedValue value;
        EvaluateExpressionFlagged(&value, context);
        TargetFromPointer(target, &value, context);
        DisposeValue(&value);
        return;
    }
    case tk::Field: ParseFieldTarget(target, context); return;
    case tk::ProcessVariable:
    case tk::LocalVariable:
    case tk::InterprocessVariable:
    case tk::ComputedName:
    case tk::Parameter: {
        uint8_t field[vt::PointerRecordSize] = {};
        uint8_t name[32];
        bool literal = false;
        EvaluateVariableReference(name, context, field, &literal);
        if (name[0]) {
            target->kind = tk::ProcessVariable;
            target->literal = literal ? 1 : 0;
            std::memcpy(target->name, name, sizeof name);
            if (p) {
                target->scope = p->referenceScope;
                target->elementIndex = p->elementIndex;
                target->secondElementIndex = p->secondElementIndex;
            }
        } else if (tk::Word(field, 0) != 0) {
            target->kind = tk::Field;
            std::memcpy(&target->fieldRef, field, sizeof target->fieldRef);
            if (PeekNextKind(context) == tk::BraceOpen) {
                Token brace;
                ReadNextToken(&brace, context);
                int32_t index;
                if (ReadBracedIndex(context, &index)) target->elementIndex = index;
            }
        }
        return;
    }
    default: return;
    }
}

DecodedRun RunDecodedStatement(EvaluationContext* context, const DecodedLine* decoded) {
    return RunDecodedAssignment(context, decoded);
}

int16_t ExecuteStatements(uint8_t skip, EvaluationContext* context) {
    if (skip) return 0;
    if (RunDecodedAssignment(context, nullptr) != kNotDecoded) return 0;
    return ExecuteStatementTokens(context);
}

int16_t ExecuteStatementTokens(EvaluationContext* context) {
    ProcessRecord* p = CurrentProcessRecord();
    AssignmentTarget target;
    ClearTarget(&target);
    bool waiting = false, parameterTarget = false, ended = false;
    int16_t parameter = 0, charPosition = -1;
    while (!ended && LastError == 0) {
        Token peek;
        uint8_t kind = PeekNextToken(&peek, context);
        if (kind == tk::End || kind == tk::Comment) break;
        if (kind == tk::Untokenized) {
            Token token;
            ReadNextToken(&token, context);
            RaiseInterpreterError(48, context);
            break;
        }
        if (!waiting && CanBeginTarget(peek)) {
            int16_t start = context->position;
            if (p) p->elementIndex = p->secondElementIndex = -1;
            ParseAssignmentTarget(&target, context);
            if (target.kind == tk::Field || target.kind == tk::ProcessVariable) waiting = true;
            else context->position = start;
            if (LastError != 0) break;
        }
        Token token;
        ReadNextToken(&token, context);
        switch (token.kind) {
        case tk::End: ended = true; break;
        case tk::Parameter: {
            if (CompiledModeWord) {
                RaiseInterpreterError(60, context);
                break;
            }
            int32_t n = tk::Number(token.record);
            if (n == -1 && PeekNextKind(context) == tk::BraceOpen) {
                Token brace;
                ReadNextToken(&brace, context);
                if (!ReadBracedIndex(context, &n)) break;
            }
            parameter = int16_t(n);
            parameterTarget = true;
            waiting = true;
            break;
        }
        case tk::CharOpen: {
            TypedValue position;
            EvaluateExpression(&position, context);
            if (IsNumericType(position.type)) charPosition = int16_t(ValueToLong(&position));
            else RaiseInterpreterError(7, context);
            Release(&position);
            break;
        }
        case tk::Command:
            if (waiting) {
                RaiseInterpreterError(37, context);
                break;
            }
            CallCommandStatement(tk::Number(token.record), context);
            ended = true;
            break;
        case tk::Method: {
            if (waiting) {
                RaiseInterpreterError(37, context);
                break;
            }
            TypedValue result;
            CallProjectMethod(token.record, &result, context, false);
            if (result.type == vt::Pointer && PeekNextKind(context) == tk::Dereference) {
                TargetFromPointer(&target, &result, context);
                if (target.kind == tk::Field || target.kind == tk::ProcessVariable) waiting = true;
                else ended = true;
            } else {
                ended = true;
            }
            DisposeValue(&result);
            break;
        }
        case tk::Routine:
            if (waiting) {
                RaiseInterpreterError(37, context);
                break;
            }
            CallRoutineAsStatement(token.record, context);
            ended = true;
            break;
        case tk::Assign: {
            if (!waiting) break;
            TypedValue value;
            EvaluateExpression(&value, context);
            if (LastError == 0) {
                if (parameterTarget) StoreIntoParameter(parameter, &value, charPosition, context);
                else if (target.kind == tk::Field)
                    StoreIntoField(reinterpret_cast<const uint8_t*>(&target.fieldRef), &value, charPosition,
                                   target.elementIndex, context);
                else StoreIntoVariable(&target, &value, charPosition, context);
            }
            Release(&value);
            waiting = false;
            ended = true;
            break;
        }
        default: break;
        }
    }
    if (waiting && LastError == 0) RaiseInterpreterError(37, context);
    return 0;
}

bool AssignToTarget(Handle table, TypedValue* value, TypedValue* target, uint8_t interprocess,
                    EvaluationContext* context) {
    (void)interprocess;
    TypedValue converted;
    SetUndefined(&converted);
    bool ok = true;
    switch (target->type) {
    case vt::Real:
        if (value->type == vt::Real || value->type == vt::Long || value->type == vt::Time) {
            SetReal(&converted, value->type == vt::Real ? RealOf(value) : double(LongOf(value)));
        } else if (value->type == vt::EightByte) {
            int64_t x = EightByteOf(value);
            SetReal(&converted, Int64ToReal(&x));
        } else ok = false;
        break;
    case vt::Text:
        if (value->type == vt::Text) {
            std::memcpy(&converted, value, sizeof converted);
            SetUndefined(value);
        } else if (value->type == vt::String) {
            SetValueFromPString(Bytes(value) + vt::StringText, &converted);
        } else ok = false;
        break;
    case vt::Long:
    case vt::Time:
        if (IsNumericType(value->type) || value->type == vt::Time)
            SetLongValue(&converted, value->type == vt::Time ? LongOf(value) : ValueToLong(value), target->type);
        else ok = false;
        break;
    case vt::String:
        if (IsTextLike(value->type)) {
            std::memcpy(&converted, target, sizeof converted);
            uint8_t s[256];
            if (value->type == vt::String) CopyPString(Bytes(value) + vt::StringText, s, 256);
            else {
                int32_t n = TextLengthOf(value);
                Handle h = TextHandleOf(value);
                s[0] = uint8_t(h ? (n > 255 ? 255 : n) : 0);
                if (s[0]) std::memcpy(s + 1, TbxDeref(h), s[0]);
            }
            SetValueFromPString(s, &converted);
        } else ok = false;
        break;
    case vt::EightByte:
        if (value->type == vt::EightByte) SetEightByte(&converted, EightByteOf(value));
        else if (value->type == vt::Real) {
            double x = RealOf(value);
            SetEightByte(&converted, RealToInt64(&x));
        } else if (value->type == vt::Long || value->type == vt::Time) SetEightByte(&converted, LongOf(value));
        else ok = false;
        break;
    default:
        if (value->type == target->type) {
            std::memcpy(&converted, value, sizeof converted);
            SetUndefined(value);
        } else ok = false;
        break;
    }
    if (!ok) {
        RaiseInterpreterError(54, context);
        DisposeValue(target);
        SetUndefined(target);
        if (table) {
            ProcessRecord* p = CurrentProcessRecord();
            if (p && p->lastFoundIndex > 0) StoreVariableAtIndex(table, p->lastFoundIndex, target);
        }
        return false;
    }
    converted.kind = target->kind;
    DisposeValue(target);
    std::memcpy(target, &converted, sizeof converted);
    if (table) {
        ProcessRecord* p = CurrentProcessRecord();
        if (p && p->lastFoundIndex > 0) StoreVariableAtIndex(table, p->lastFoundIndex, target);
    }
    return true;
}

} // namespace interp
