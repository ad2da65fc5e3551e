// Expression evaluation: the tokens of an expression, read from a context,
// become one value. Operators have no precedence: each operand is combined
// with the value so far at once, strictly from left to right, and only
// parentheses group.
#include "engine/core/process/StackCheck.h"
#include "engine/lang/CompiledCode.h"
#include "engine/services/Alerts.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/lang/interp/Operators.h"
#include "engine/core/interp/ValueCopies.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cfenv>
#include <cstdio>

using namespace interp;

namespace {

// The operator code of +.
constexpr uint8_t kPlusCode = 0;

// value := the text of one character (the empty text for none).
void SetCharacterText(TypedValue* value, const uint8_t* c) {
    // The character is copied into s, a Pascal string of length 1 or 0, before value is released,
    // so c may even point into the text being replaced.
    uint8_t s[2] = {uint8_t(c ? 1 : 0), c ? *c : uint8_t(0)};
    Release(value);
    SetValueFromPString(s, value);
}

// Replaces a text or string value by its character at a 1-based position;
// a position outside the characters gives the empty text.
void TakeCharacter(TypedValue* value, int32_t position) {
    // For "abc", position 3 reads chars[2], while positions 0 and 4 lie outside and give the empty
    // text.
    int32_t length;
    const uint8_t* chars = CharactersOf(value, &length);
    uint8_t c = 0;
    bool inside = position >= 1 && position <= length;
    // The byte is copied out here because SetCharacterText releases the value that chars points
    // into.
    if (inside) c = chars[position - 1];
    SetCharacterText(value, inside ? &c : nullptr);
}

} // namespace

// The value so far (op code) the operand; the operand is used up.
void interp::Combine(Operation& op, TypedValue* operand, EvaluationContext* context) {
    // A pending code of 3 means that no operator has been read. A negated first operand must not
    // take this branch: it goes through ApplyValueOperator, which is given the negate flag.
    if (op.result->type == vt::Undefined && op.pending == 3 && !op.negate) {
        // The first operand: taken as it is.
        CopyValue(op.result, operand);
        // Cleared without a release, because what the operand owned now belongs to the result.
        SetUndefined(operand);
    } else if (op.pending == kPlusCode && !op.negate && op.result->type == vt::Text && operand->type == vt::Text &&
               AppendTextInPlace(op.result, operand)) {
        // The text so far is the expression's own: a text added to it
        // goes where the joined copy would have held the same characters.
        Release(operand);
    } else {
        // The result is also the left operand, so the outcome is built in a separate value. The
        // old result and the operand are released only after the operator has read them both.
        TypedValue out;
        int16_t error = ApplyValueOperator(op.result, op.result, operand, op.pending, &out, op.negate ? 1 : 0);
        if (error) RaiseInterpreterError(error, context);
        Release(op.result);
        Release(operand);
        CopyValue(op.result, &out);
    }
    // Back to the state between operands: no operator pending, an operator allowed next, and the
    // negation spent on this one operand.
    op.pending = 3;
    op.expecting = false;
    op.negate = false;
}

namespace {

// Declared ahead because brackets, braces and character indexes inside an expression call the
// evaluator again through EvaluateInner.
bool EvaluateWithMode(TypedValue* result, EvaluationContext* context, bool flagged);

// Evaluates the bracketed expression that follows an opening brace or
// character index into value.
void EvaluateInner(TypedValue* value, EvaluationContext* context) { EvaluateWithMode(value, context, false); }


// The value of a variable as an operand: without an index texts, pictures,
// BLOBs and pointers get handles of their own and an array gives its
// current element number; with one, the element (a second brace reads a
// cell of a two-dimensional array).
void FetchVariableOperandValue(uint8_t scope, const uint8_t* name, bool indexed, TypedValue* operand,
                               EvaluationContext* context, bool literal = false, VariableSlot* slot = nullptr) {
    TypedValue variable;
    // The slot path has no way to ask for an exact name, so a literal lookup goes through
    // FetchByScope, which checks the name that was found.
    if (slot && !literal) FetchVariableThroughSlot(scope, name, slot, &variable);
    else FetchByScope(scope, name, &variable, literal);
    if (!indexed) {
        if (IsArrayType(variable.type)) {
            SetReal(operand, Get<int16_t>(&variable, vt::ArrayCurrent));
        } else if (variable.type == vt::Text && !TextHandleOf(&variable)) {
            // A text variable without a handle still yields an operand with an empty handle of its
            // own, so later code finds a handle to work on.
            SetText(operand, 0, TbxNewHandle(0));
        } else if (variable.type == vt::Text || variable.type == vt::Picture || variable.type == vt::Blob ||
                   variable.type == vt::Pointer) {
            SetUndefined(operand);
            // The fetched variable is only a view of what the table stores. The operand gets a
            // duplicate because Combine releases its operand, which would otherwise free the
            // variable's own data.
            DuplicateValue(&variable, operand);
        } else {
            CopyValue(operand, &variable);
        }
        return;
    }
    SetUndefined(operand);
    // The element number is not passed here: the callers that ask for an indexed read put it in
    // the process record's elementIndex first.
    GetCurrentArrayElement(&variable, operand);
    if (!IsArrayType(operand->type)) return;
    // A row of a two-dimensional array: read shallowly, so it is not ours.
    int16_t current = Get<int16_t>(operand, vt::ArrayCurrent);
    SetUndefined(operand);
    if (PeekNextKind(context) != tk::BraceOpen) {
        // With one index on a two-dimensional array and no second brace, the row counts as an
        // array and gives its current element number.
        SetReal(operand, current);
        return;
    }
    Token brace;
    ReadNextToken(&brace, context);
    int32_t column;
    if (!ReadBracedIndex(context, &column, 7)) {
        SetReal(operand, 0);
        return;
    }
    // Written after the brace has been evaluated, not before, because EvaluateWithMode resets this
    // field to -1 whenever it starts.
    if (ProcessRecord* p = CurrentProcessRecord()) p->secondElementIndex = column;
    GetCurrentArrayElement(&variable, operand);
}

} // namespace

// Turns a constant's record into an operand according to its stored type. The numbers are copied
// out with memcpy, since the data of a record lying in the token stream need not be aligned. A
// type without a case gives Undefined.
void interp::ConstantOperand(const Token& token, TypedValue* operand) {
    const uint8_t* data = tk::ConstantData(token.record);
    switch (tk::ConstantType(token.record)) {
    case 0:
        std::memcpy(operand, token.text, sizeof(TypedValue));
        // The text is moved, not copied. token.text points at the context's scratch value, which
        // ReadNextToken releases at the next string constant, so scratch has to give up its
        // ownership here.
        SetUndefined(token.text);
        return;
    case 1: {
        double x;
        std::memcpy(&x, data, 8);
        SetReal(operand, x);
        return;
    }
    case 4:
        operand->type = vt::Date;
        operand->kind = 0;
        std::memcpy(Bytes(operand) + vt::Payload, data, 6);
        return;
    case 9:
    case 11: {
        int32_t x;
        std::memcpy(&x, data, 4);
        SetLongValue(operand, x, tk::ConstantType(token.record));
        return;
    }
    case 25: {
        int64_t x;
        std::memcpy(&x, data, 8);
        SetEightByte(operand, x);
        return;
    }
    default: SetUndefined(operand);
    }
}

// Gives a copy of parameter n from the context's block. Slot 0 is valid too, so n runs from 0 to
// parameterCount inclusive; outside that range, or with no block, the operand is Undefined.
void interp::FetchParameterValue(int32_t n, TypedValue* operand, EvaluationContext* context) {
    SetUndefined(operand);
    if (n < 0 || n > context->parameterCount || !context->parameterBlock) return;
    int32_t size;
    const Ptr block = TbxDerefSized(context->parameterBlock, &size);
    // The block must reach past the wanted slot: n = 2 needs room for three values.
    if (!block || size < int32_t(sizeof(TypedValue)) * (n + 1)) return;
    // Duplicating resizes nothing: read where it lies. A real or a long
    // owns nothing: its duplicate is its type, kind and number.
    const TypedValue* parameter = reinterpret_cast<const TypedValue*>(block + sizeof(TypedValue) * n);
    // Each copy of a size fixed here, which is a move or two.
    if (parameter->type == vt::Real) {
        // Ten bytes are the two of type and kind and the eight of the double; for a long below,
        // six are the same two and a four-byte number.
        std::memcpy(operand, parameter, 10);
        return;
    }
    if (parameter->type == vt::Long) {
        std::memcpy(operand, parameter, 6);
        return;
    }
    DuplicateValue(parameter, operand);
}

void interp::FetchPlainVariableOperand(uint8_t scope, const uint8_t* name, TypedValue* operand,
                                       EvaluationContext* context, VariableSlot* slot) {
    // For callers that have established that no brace follows: an array read this way gives its
    // current element number.
    FetchVariableOperandValue(scope, name, false, operand, context, false, slot);
}

namespace {

// An operand that is a pointer followed by a dereference token becomes
// what the pointer names.
void DereferenceOperand(TypedValue* operand, EvaluationContext* context, bool flagged) {
    // In flagged mode the dereference token is left unread. The loop of EvaluateWithMode then
    // stops at it, and EvaluateVariableReference reads it itself.
    if (operand->type != vt::Pointer || flagged || PeekNextKind(context) != tk::Dereference) return;
    Handle h = Get<Handle>(operand, vt::Payload);
    if (!h) return;
    Token arrow;
    ReadNextToken(&arrow, context);
    uint8_t record[vt::PointerRecordSize];
    // The record is copied to the stack because the operand, and with it the handle, is released
    // before the name or field in the record is used.
    std::memcpy(record, TbxDeref(h), sizeof record);
    if (record[vt::PointerKind] != 0) {
        int32_t index;
        std::memcpy(&index, record + vt::PointerElement, 4);
        // A brace after the dereference supplies the element only if the pointer carries none,
        // marked by a negative index. A pointer made to an element keeps its own.
        if (index < 0 && PeekNextKind(context) == tk::BraceOpen) {
            Token brace;
            ReadNextToken(&brace, context);
            if (!ReadBracedIndex(context, &index)) return;
        }
        // Set after the brace has been evaluated, since variables read inside the brace write the
        // same field.
        if (ProcessRecord* p = CurrentProcessRecord()) p->elementIndex = index;
        Release(operand);
        // A negative index reads the variable as a whole; from 0 upward it selects an element.
        FetchVariableOperandValue(record[vt::PointerScope], record + vt::PointerName, index >= 0, operand, context);
    } else {
        int16_t field;
        std::memcpy(&field, record + vt::PointerField, 2);
        if (field <= 0) return;
        Release(operand);
        GetFieldBodyValue(record + vt::PointerField, operand);
    }
}

// A character index after a text, or a byte position after a BLOB.
void ApplyOperandSuffix(TypedValue* operand, EvaluationContext* context) {
    // The next token is only peeked at, so one that does not fit the operand's type stays in place
    // for the caller. One suffix is applied per call.
    uint8_t next = PeekNextKind(context);
    bool character = next == tk::CharOpen && IsTextLike(operand->type);
    bool byte = next == tk::BraceOpen && operand->type == vt::Blob;
    if (!character && !byte) return;
    Token open;
    ReadNextToken(&open, context);
    TypedValue index;
    EvaluateInner(&index, context);
    bool numeric = IsNumericType(index.type);
    // ValueToLong gives 0 for a value that is not a number, so the type test above is what tells a
    // real 0 from a wrong index.
    int32_t n = ValueToLong(&index);
    Release(&index);
    if (!numeric) {
        RaiseInterpreterError(7, context);
        return;
    }
    if (character) {
        TakeCharacter(operand, n);
        return;
    }
    Handle data = DataHandleOf(operand);
    int32_t size = Get<int32_t>(operand, vt::Payload);
    // Byte positions count from 0, unlike character positions, which count from 1. A BLOB of 4
    // bytes accepts 0 to 3, and 4 raises error 53.
    if (n < 0 || n >= size || !data) {
        RaiseInterpreterError(53, context);
        return;
    }
    // The byte is read before the operand is released, because the release gives up the data it
    // lies in.
    int32_t b = TbxDeref(data)[n];
    Release(operand);
    SetLongValue(operand, b);
}

// A variable operand (kinds 9, 26, 35) with its element brace.
void VariableOperand(const Token& token, TypedValue* operand, EvaluationContext* context, bool flagged) {
    uint8_t scope = tk::ScopeOf(token.kind);
    // While CompiledModeWord is set, local variables are refused here, as parameters are in
    // ParameterOperand, both with error 60.
    if (scope == 0 && CompiledModeWord) {
        RaiseInterpreterError(60, context);
        return;
    }
    uint8_t name[32], extended[32];
    CopyPString(tk::Name(token.record), name, 32);
    if (name[0] > 31) name[0] = 31;
    // Two names are kept: name finds the variable as written, while extended is the one that
    // receives the index's digits if that variable turns out not to be an array.
    std::memcpy(extended, name, sizeof name);
    bool indexed = false;
    int32_t index = -1;
    if (PeekNextKind(context) == tk::BraceOpen) {
        Token brace;
        ReadNextToken(&brace, context);
        TypedValue value;
        EvaluateInner(&value, context);
        // A text in the brace extends the variable's name instead of indexing it: v{"ab"} reads
        // vab. Characters beyond the 31st of the joined name are dropped.
        if (IsTextLike(value.type)) {
            int32_t length;
            const uint8_t* chars = CharactersOf(&value, &length);
            for (int32_t i = 0; i < length && name[0] < 31; ++i) name[++name[0]] = chars[i];
            std::memcpy(extended, name, sizeof name);
        } else if (IsNumericType(value.type)) {
            index = ValueToLong(&value);
            indexed = true;
        } else {
            RaiseInterpreterError(46, context);
        }
        Release(&value);
    }
    ProcessRecord* p = CurrentProcessRecord();
    // Stored only now because evaluating the brace may have read other variables, which write this
    // same field. Without an index it becomes -1.
    if (p) p->elementIndex = index;
    if (indexed) {
        TypedValue variable;
        FetchByScope(scope, name, &variable);
        // A BLOB keeps its index along with the arrays. For another x, x{12} becomes a plain read
        // of the variable x12, after error 52 unless LenientIndexFlag is set.
        if (!IsArrayType(variable.type) && variable.type != vt::Blob) {
            indexed = false;
            if (p) p->elementIndex = -1;
            if (!LenientIndexFlag) RaiseInterpreterError(52, context);
            // Not an array: the name with the index's digits is read instead
            // (made only here, as an indexed read of an array needs none).
            AppendDigits(extended, index);
            std::memcpy(name, extended, sizeof name);
        }
    }
    FetchVariableOperandValue(scope, name, indexed, operand, context);
    // The dereference comes before the suffix, so that a character index written after it applies
    // to the text the pointer names.
    DereferenceOperand(operand, context, flagged);
    ApplyOperandSuffix(operand, context);
}

// A method parameter operand: $n, or ${expression}.
void ParameterOperand(const Token& token, TypedValue* operand, EvaluationContext* context, bool flagged) {
    if (CompiledModeWord) {
        RaiseInterpreterError(60, context);
        return;
    }
    int32_t n = tk::Number(token.record);
    // A stored number of -1 marks the ${expression} form, whose number comes from the brace; other
    // numbers are used as they stand.
    if (n == -1 && PeekNextKind(context) == tk::BraceOpen) {
        Token brace;
        ReadNextToken(&brace, context);
        if (!ReadBracedIndex(context, &n)) return;
    }
    FetchParameterValue(n, operand, context);
    DereferenceOperand(operand, context, flagged);
    ApplyOperandSuffix(operand, context);
}

// §(expression): a text naming a process variable.
void ComputedNameOperand(TypedValue* operand, EvaluationContext* context, bool flagged) {
    TypedValue value;
    SetUndefined(&value);
    // Without an opening parenthesis the value stays Undefined and so fails the text test below
    // with error 8.
    if (PeekNextKind(context) == tk::Open) {
        Token open;
        ReadNextToken(&open, context);
        EvaluateInner(&value, context);
    }
    if (!IsTextLike(value.type)) {
        Release(&value);
        RaiseInterpreterError(8, context);
        return;
    }
    uint8_t name[32];
    int32_t length;
    const uint8_t* chars = CharactersOf(&value, &length);
    // Limited before the cast to a byte: a length of 300 becomes 31, where the bare cast would
    // make it 44.
    name[0] = uint8_t(length > 31 ? 31 : length);
    if (name[0]) std::memcpy(name + 1, chars, name[0]);
    // Released only after the copy, since chars points into this value.
    Release(&value);
    // The lookup is literal: a wildcard character in the computed text must match itself and not
    // select some other variable.
    FetchVariableOperandValue(1, name, false, operand, context, true);
    DereferenceOperand(operand, context, flagged);
}

// A named constant: the interprocess variable of its name.
void NamedConstantOperand(const Token& token, TypedValue* operand, EvaluationContext* context) {
    const uint8_t* encoded = tk::Name(token.record);
    uint8_t name[256];
    // A length of 5 with 2 as the first character marks an encoded name, which
    // GetConstantTokenName turns into the real one. The buffer of 256 bytes has room for the
    // longest Pascal string.
    if (encoded[0] == 5 && encoded[1] == 2) GetConstantTokenName(name, encoded);
    else CopyPString(encoded, name, 32);
    TypedValue variable;
    FetchInterprocessVariable(name, &variable);
    SetUndefined(operand);
    // Duplicated because the fetched value still belongs to the interprocess variable, while the
    // operand will be released after use.
    DuplicateValue(&variable, operand);
    ApplyOperandSuffix(operand, context);
}

// A pointer record for what follows a dereference token at an operand's
// place: a field, or a variable with its element.
void MakePointerOperand(TypedValue* operand, EvaluationContext* context) {
    Token token;
    ReadNextToken(&token, context);
    uint8_t record[vt::PointerRecordSize] = {};
    int32_t noIndex = -1;
    // The record starts zeroed, but 0 would count as an element number when the pointer is
    // dereferenced, so "no element" has to be written as -1.
    std::memcpy(record + vt::PointerElement, &noIndex, 4);
    if (token.kind == tk::Field) {
        const uint8_t* body = tk::FieldBody(token.record);
        int16_t table = tk::Word(body, 2), levels = tk::Word(body, 4);
        if (table == 0 && context->table == 0) {
            record[vt::PointerKind] = 1;
        } else {
            // The body is copied as three words followed by one word per level: 2 levels make 10
            // bytes. Levels are limited to 5, which keeps the copy within 16 bytes.
            std::memcpy(record + vt::PointerField, body, size_t(6 + 2 * (levels > 5 ? 5 : levels)));
            // Table 0 in the token stands for the context's table. It is written into the record
            // because the pointer may be used where the context has another table.
            if (table == 0) std::memcpy(record + vt::PointerTable, &context->table, 2);
            ProcessRecord* p = CurrentProcessRecord();
            // A field token without levels of its own takes the subtable path the process is in at
            // this moment, up to 5 levels, so the pointer does not depend on the path later.
            if (levels == 0 && context->table != 0 && p && p->subtableLevelCount > 0) {
                int16_t n = p->subtableLevelCount > 5 ? 5 : p->subtableLevelCount;
                std::memcpy(record + vt::PointerLevels, &n, 2);
                std::memcpy(record + vt::PointerPath, p->subtableLevels, size_t(2 * n));
            }
        }
    } else if (tk::IsVariable(token.kind)) {
        uint8_t scope = tk::ScopeOf(token.kind);
        uint8_t name[32];
        CopyPString(tk::Name(token.record), name, 32);
        if (name[0] > 31) name[0] = 31;
        int32_t index = -1;
        if (PeekNextKind(context) == tk::BraceOpen) {
            Token brace;
            ReadNextToken(&brace, context);
            if (!ReadBracedIndex(context, &index)) return;
            TypedValue variable;
            FetchByScope(scope, name, &variable);
            // The same fallback as in VariableOperand, settled when the pointer is made: for an x
            // that is not an array, x{3} gives a pointer to the variable x3 without an element.
            if (!IsArrayType(variable.type)) {
                if (!LenientIndexFlag) RaiseInterpreterError(52, context);
                AppendDigits(name, index);
                index = -1;
            }
        }
        record[vt::PointerKind] = 1;
        // A local variable keeps the local scope, so that dereferencing
        // reads the variable the pointer was made to.
        record[vt::PointerScope] = scope;
        std::memcpy(record + vt::PointerName, name, size_t(name[0]) + 1);
        std::memcpy(record + vt::PointerElement, &index, 4);
    } else {
        RaiseInterpreterError(56, context);
        return;
    }
    // The operand owns this new handle, and it is released like other operand data. If no memory
    // is to be had, the operand is Undefined.
    Handle h = TbxNewHandle(vt::PointerRecordSize);
    if (!h) {
        SetUndefined(operand);
        return;
    }
    std::memcpy(TbxDeref(h), record, sizeof record);
    operand->type = vt::Pointer;
    operand->kind = 0;
    Put(operand, vt::Payload, h);
}

// The loop behind all evaluation. Operand tokens fill operand, and Combine folds it into result
// before the next token is read. The ending token is used up, and its kind is reported through
// moreArguments and closing; the return value is true if it was a closing parenthesis. In flagged
// mode the expression also ends before an assign or dereference token.
bool EvaluateWithMode(TypedValue* result, EvaluationContext* context, bool flagged) {
    SetUndefined(result);
    // Nested brackets recurse through here, so the stack is checked at each entry. When too little
    // is left, the expression is reported as closed with no more arguments and the result stays
    // Undefined.
    if (StackSpaceBelow(8000 - StackReserveReduction)) {
        ShowFatalErrorWindow();
        context->moreArguments = 0;
        context->closing = 1;
        return true;
    }
    ProcessRecord* p = CurrentProcessRecord();
    if (p) p->secondElementIndex = -1;
    // An operand is expected from the start, so an operator in first place is treated as a sign
    // and not as a combination with a missing left side.
    Operation op{result, 3, true, false, flagged};
    TypedValue operand;
    SetUndefined(&operand);
    bool first = true;
    uint8_t last = tk::End;
    for (;;) {
        // Kept so that flagged mode can step back to the token it stops at.
        int16_t start = context->position;
        Token token;
        ReadNextToken(&token, context);
        last = token.kind;
        if (last == tk::End || last == tk::Separator || last == tk::Close || last == tk::BraceClose ||
            last == tk::CharClose)
            break;
        if (flagged && (last == tk::Assign || last == tk::Dereference)) {
            // Put back, so that the caller reads the assign or dereference token itself.
            context->position = start;
            break;
        }
        bool combine = true;
        switch (token.kind) {
        case tk::Operator: {
            uint8_t code = tk::OperatorCode(token.record);
            combine = false;
            // The first operator after an operand becomes the pending one; those after it act as
            // signs. Code 1 flips negate, code 3 is ignored and others raise error 50. With code 1
            // twice between 5 and 2, the first is pending and the second sets negate, so Combine
            // applies code 1 to 5 and the negated 2.
            if (!op.expecting) {
                op.pending = code;
                op.expecting = true;
            } else if (code == 1) {
                op.negate = !op.negate;
            } else if (code != 3) {
                RaiseInterpreterError(50, context);
            }
            break;
        }
        case tk::Command:
            CallCommandInExpression(tk::Number(token.record), &operand, context);
            DereferenceOperand(&operand, context, flagged);
            ApplyOperandSuffix(&operand, context);
            break;
        case tk::Constant:
            ConstantOperand(token, &operand);
            ApplyOperandSuffix(&operand, context);
            break;
        case tk::Field:
            GetFieldBodyValue(tk::FieldBody(token.record), &operand);
            ApplyOperandSuffix(&operand, context);
            break;
        case tk::Open:
            EvaluateInner(&operand, context);
            DereferenceOperand(&operand, context, flagged);
            ApplyOperandSuffix(&operand, context);
            break;
        case tk::Assign:
            combine = false;
            // Outside flagged mode an assign token is passed over if it is the first token read;
            // later ones raise error 49.
            if (!first) RaiseInterpreterError(49, context);
            break;
        case tk::ProcessVariable:
        case tk::LocalVariable:
        case tk::InterprocessVariable: VariableOperand(token, &operand, context, flagged); break;
        case tk::Method:
            CallProjectMethod(token.record, &operand, context, true);
            DereferenceOperand(&operand, context, flagged);
            ApplyOperandSuffix(&operand, context);
            break;
        case tk::ComputedName: ComputedNameOperand(&operand, context, flagged); break;
        case tk::Parameter: ParameterOperand(token, &operand, context, flagged); break;
        case tk::Routine:
            CallRoutineInExpression(token.record, &operand, context);
            ApplyOperandSuffix(&operand, context);
            break;
        case tk::Untokenized: RaiseInterpreterError(48, context); return false;
        case tk::Dereference: MakePointerOperand(&operand, context); break;
        // Reached when no operand helper has taken the character index, for instance after a
        // computed name, which does not look for one. It picks a character from the whole value so
        // far, not from the last operand alone.
        case tk::CharOpen: {
            combine = false;
            if (!IsTextLike(result->type)) {
                RaiseInterpreterError(8, context);
                break;
            }
            TypedValue index;
            EvaluateInner(&index, context);
            bool numeric = IsNumericType(index.type);
            int32_t n = ValueToLong(&index);
            Release(&index);
            if (!numeric) RaiseInterpreterError(7, context);
            else TakeCharacter(result, n);
            break;
        }
        case tk::NamedConstant: NamedConstantOperand(token, &operand, context); break;
        // Other kinds of token are stepped over and leave the value so far as it is.
        default: combine = false; break;
        }
        if (combine) Combine(op, &operand, context);
        first = false;
        // Checked after each token, so an error ends the expression even though no ending token
        // was read; both flags below are then 0 unless the token itself set them.
        if (LastError != 0) break;
    }
    Release(&operand);
    context->moreArguments = last == tk::Separator ? 1 : 0;
    context->closing = last == tk::Close ? 1 : 0;
    return last == tk::Close;
}

// The record of a real constant with its double, as the token reader gives
// it, for a record lying whole in the code. A real is stored in the
// extended form and its conversion is the costly part of reading it, so
// the doubles converted last are kept by their stored bytes (and the
// rounding mode they were converted under): a loop reading the same
// constants converts each once. The record lives in a ring of sixteen, as
// the token reader's does.
struct ConvertedReal {
    uint8_t extended[10];
    int rounding;
    double value;
};
struct RealConstants {
    ConvertedReal converted[16] = {};
    // Tells a filled entry from one still zeroed, whose key fields would otherwise look like those
    // of a converted real.
    bool used[16] = {};
    // A record handed out stays intact for the next fifteen decodings; the sixteenth overwrites
    // it.
    CodeToken ring[16] = {};
    uint8_t next = 0;
};
RealConstants gRealConstants;

const uint8_t* DecodedReal(const uint8_t* stored, int32_t size) {
    RealConstants& c = gRealConstants;
    uint8_t extended[10] = {};
    // The real's bytes begin after a four-byte record head. A record of 12 bytes supplies 8 of
    // them and the rest stay zero, while a longer one is cut off at 10.
    std::memcpy(extended, stored + 4, size_t(std::clamp<int32_t>(size - 4, 0, 10)));
    int rounding = CurrentRounding();
    // A 32-bit FNV-1a hash of the ten bytes. It chooses the slot and nothing more; whether the
    // entry matches is decided by comparing the bytes and the rounding mode.
    uint32_t h = 2166136261u;
    for (uint8_t b : extended)
        h = (h ^ b) * 16777619u;
    size_t slot = (h ^ (h >> 8) ^ uint32_t(rounding)) % 16;
    ConvertedReal& known = c.converted[slot];
    // Each hash has a single slot, so two constants that share one replace each other and are
    // converted again, which costs time but does not change the value.
    if (!c.used[slot] || known.rounding != rounding || std::memcmp(known.extended, extended, 10) != 0) {
        std::memcpy(known.extended, extended, 10);
        known.rounding = rounding;
        MacExtendedToDouble(extended, &known.value);
        c.used[slot] = true;
    }
    // Wraps from 15 to 0. The record is built from the known value on hits as well, so each call
    // hands out a fresh one.
    c.next = uint8_t((c.next + 1) & 15);
    CodeToken& token = c.ring[c.next];
    std::memset(&token, 0, sizeof token);
    token.kind = kConstantToken;
    token.constant.subtype = kRealConstant;
    token.constant.real = known.value;
    return reinterpret_cast<const uint8_t*>(&token);
}

} // namespace

namespace interp {

void ReleaseOwned(TypedValue* v) {
    // The value is left Undefined after disposal so that the handle given up cannot be reached
    // through it again.
    DisposeValue(v);
    SetUndefined(v);
}

const uint8_t* CharactersOf(const TypedValue* v, int32_t* length) {
    // The result points into v itself for a String and into its handle for a Text, so it must not
    // be used after v has been released or changed. A Text without a handle, or another type,
    // gives null with length 0, so callers look at the length before copying.
    if (v->type == vt::String) {
        const uint8_t* s = Bytes(v) + vt::StringText;
        *length = s[0];
        return s + 1;
    }
    Handle h = v->type == vt::Text ? TextHandleOf(v) : 0;
    *length = h ? TextLengthOf(v) : 0;
    return h ? reinterpret_cast<const uint8_t*>(TbxDeref(h)) : nullptr;
}

uint8_t NextRecord(EvaluationContext* context, int32_t* position, const uint8_t** record) {
    // What every reader yields past the last token.
    static const uint8_t kEndRecord[kTokenRecordSize] = {tk::End};
    int32_t at = *position;
    // The position is not advanced here, so further reads keep giving the end token.
    if (at >= context->tokenLimit) {
        *record = kEndRecord;
        return tk::End;
    }
    // A record is read in place only if it lies whole within the data. Comparing its size with
    // what remains after at avoids a sum that could overflow. A negative position, a size of 0 or
    // a cut-off record goes to PeekToken.
    if (at >= 0) {
        const uint8_t* r = context->tokens + at;
        int32_t size = StoredTokenSize(r);
        // Reals lie in the code in extended form, so callers get a decoded record in place of the
        // stored bytes.
        bool real = r[0] == tk::Constant && r[2] == kRealConstant;
        if (size > 0 && size <= context->dataSize - at) {
            *record = real ? DecodedReal(r, size) : r;
            *position = at + size;
            return r[0];
        }
    }
    // Reals, the end, and records that need the reader's care.
    const CodeToken* token;
    uint8_t kind = PeekToken(context->code, &token, position);
    *record = reinterpret_cast<const uint8_t*>(token);
    return kind;
}

// The token at the context's position, past one line keyword: its kind,
// its record, the position after it and where it begins; from the token
// looked at last when it is that one.
static uint8_t LookAhead(EvaluationContext* context, const uint8_t** record, int32_t* next, int16_t* start) {
    int32_t at = context->position;
    // Most tokens are peeked at before being read. Both calls come here with the same position, so
    // the second finds the token already worked out.
    if (at == context->aheadAt) {
        *record = context->aheadRecord;
        *next = context->aheadNext;
        *start = context->aheadStart;
        return context->aheadKind;
    }
    int32_t position = at;
    int16_t begin = int16_t(at);
    uint8_t kind = NextRecord(context, &position, record);
    // One line keyword at most is stepped over, and start then moves past it, so that errors are
    // shown at the token itself.
    if (tk::IsLineKeyword(kind)) {
        begin = int16_t(position);
        kind = NextRecord(context, &position, record);
    }
    *next = position;
    *start = begin;
    // Only a record read in place is kept: a decoded one lives in a ring
    // that later reads reuse.
    uintptr_t r = reinterpret_cast<uintptr_t>(*record), area = reinterpret_cast<uintptr_t>(context->tokens);
    // Compared as integers because the record may be the static end record or a ring entry, and
    // the order of pointers into unrelated objects is not defined.
    if (context->tokens && r >= area && r < area + uintptr_t(context->dataSize)) {
        context->aheadAt = at;
        context->aheadNext = position;
        context->aheadStart = begin;
        context->aheadKind = kind;
        context->aheadRecord = *record;
    }
    return kind;
}

void ReadNextToken(Token* token, EvaluationContext* context) {
    int32_t position;
    int16_t start;
    const uint8_t* record;
    uint8_t kind = LookAhead(context, &record, &position, &start);
    // Moving the position is what sets reading apart from peeking. tokenStart remembers where this
    // token begins, for RaiseInterpreterError.
    context->position = int16_t(position);
    context->tokenStart = start;
    token->record = record;
    token->kind = kind;
    token->text = nullptr;
    if (kind == tk::Constant && tk::ConstantType(token->record) == 0) {
        // One scratch value serves the string constants of a context in turn, so a token's text
        // holds only until the next such constant is read, unless ConstantOperand has moved it
        // out.
        Release(&context->scratch);
        uint8_t text[kMaxStringConstant + 1];
        CopyPString(tk::ConstantData(token->record), text, sizeof text);
        SetValueFromPString(text, &context->scratch);
        token->text = &context->scratch;
    }
}

uint8_t PeekNextToken(Token* token, EvaluationContext* context) {
    int32_t position;
    int16_t start;
    const uint8_t* record;
    uint8_t kind = LookAhead(context, &record, &position, &start);
    token->record = record;
    token->kind = kind;
    // Peeking builds no text, even for a string constant. A token meant for ConstantOperand must
    // therefore come from ReadNextToken.
    token->text = nullptr;
    return kind;
}

uint8_t PeekNextKind(EvaluationContext* context) {
    Token token;
    return PeekNextToken(&token, context);
}

void InitContext(EvaluationContext* context, Handle code, ExecutionFrame* frame, uint8_t callerByte) {
    int32_t size = code ? TbxGetHandleSize(code) : 0;
    // Code too short to hold its header is passed on as a null pointer, so that no header is read
    // from it.
    InitContextAt(context, code, size >= kCodeHeaderSize ? reinterpret_cast<const uint8_t*>(TbxDeref(code)) : nullptr,
                  size, frame, callerByte);
}

bool EvaluateExpression(TypedValue* result, EvaluationContext* context) {
    return EvaluateWithMode(result, context, false);
}

bool EvaluateExpressionFlagged(TypedValue* result, EvaluationContext* context) {
    // Leaves an assign or dereference token unread, so that the caller can go on from there.
    return EvaluateWithMode(result, context, true);
}

int32_t ValueToLong(const TypedValue* value) {
    // Types that are not numeric give 0, the same as a number that is 0, so callers that must tell
    // them apart test IsNumericType first.
    switch (value->type) {
    case vt::Long: return LongOf(value);
    case vt::Real: {
        double x = RealOf(value);
        return RoundRealToLong(&x);
    }
    case vt::EightByte: {
        int64_t x = EightByteOf(value);
        return Int64ToInt(&x);
    }
    default: return 0;
    }
}

void SetValueFromLong(int32_t number, TypedValue* value) {
    // The type value already has decides the form of the new number, so it must be set before the
    // call; types other than EightByte and Long become a real.
    if (value->type == vt::EightByte) SetEightByte(value, number);
    else if (value->type == vt::Long) SetLongValue(value, number);
    else SetReal(value, number);
}

// The table a scope's variables live in.
Handle TableOfScope(uint8_t scope) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return 0;
    if (scope == 0) return p->localVariableTable;
    if (scope == 1) {
        // A variableCount of -5 marks a process that uses the variables of process 1 instead of a
        // table of its own.
        ProcessRecord* owner = p->variableCount == -5 ? ProcessRecordAt(1) : p;
        return owner ? owner->variableTable : 0;
    }
    return gVariables.interprocessTable;
}

// Whether the variable the last fetch found has exactly that name (the
// lookups let the wildcard stand for any run of characters).
bool FoundNameIs(uint8_t scope, const uint8_t* name) {
    ProcessRecord* p = CurrentProcessRecord();
    Handle table = TableOfScope(scope);
    // lastFoundIndex counts from 1 in a table of four-byte handles: index 3 lies at offset 8 and
    // needs a table of at least 12 bytes.
    if (!p || !table || p->lastFoundIndex <= 0 || TbxGetHandleSize(table) < 4 * p->lastFoundIndex) return false;
    Handle record;
    std::memcpy(&record, TbxDeref(table) + 4 * (p->lastFoundIndex - 1), 4);
    return (ComparePStringsIntl(TbxDeref(record), name, 0) & 0xFF) == 0;
}

void FetchByScope(uint8_t scope, const uint8_t* name, TypedValue* value, bool literal) {
    if (scope == 0) FetchLocalVariable(name, value);
    else if (scope == 1) FetchVariable(name, value);
    else FetchInterprocessVariable(name, value);
    // This test reads the lastFoundIndex that the fetch above has just set, so no other lookup may
    // come between them. A rejected match also clears that index, and StoreAtFoundIndex then
    // stores nothing.
    if (literal && value->type != vt::Undefined && !FoundNameIs(scope, name)) {
        SetUndefined(value);
        if (ProcessRecord* p = CurrentProcessRecord()) p->lastFoundIndex = -1;
    }
}

void StoreByScope(uint8_t scope, const uint8_t* name, TypedValue* value, bool literal) {
    if (literal) {
        // A new variable of a computed name is made only when no other
        // variable answers to the name through the wildcard.
        TypedValue other;
        // Fetched without the literal flag on purpose: a variable that matches only through the
        // wildcard has to count here.
        FetchByScope(scope, name, &other);
        if (other.type != vt::Undefined) {
            // A refused store still uses up the value, so the caller finds it Undefined
            // afterwards.
            DisposeValue(value);
            SetUndefined(value);
            return;
        }
    }
    if (scope == 0) StoreLocalVariable(name, value);
    else if (scope == 1) StoreVariable(name, value);
    else StoreInterprocessVariable(name, value);
}

void StoreAtFoundIndex(uint8_t scope, TypedValue* value) {
    ProcessRecord* p = CurrentProcessRecord();
    // Depends on the lookup made just before. The scope must be the one of that lookup, because
    // the index means something only within that scope's table.
    if (!p || p->lastFoundIndex <= 0) return;
    StoreVariableAtIndex(TableOfScope(scope), p->lastFoundIndex, value);
}

void AppendDigits(uint8_t* name, int32_t n) {
    // The longest number, -2147483648, takes 11 characters and a terminator, so 16 are enough.
    // Digits that would take the name past 31 characters are dropped; name needs a buffer of 32
    // bytes.
    char digits[16];
    int length = std::snprintf(digits, sizeof digits, "%d", int(n));
    for (int i = 0; i < length && name[0] < 31; ++i) name[++name[0]] = uint8_t(digits[i]);
}

// Expects the opening brace to have been read; the evaluation uses up the closing one. The index
// is written even on failure, as 0 for a value that is not a number, so callers must go by the
// return value.
bool ReadBracedIndex(EvaluationContext* context, int32_t* index, int16_t error) {
    TypedValue value;
    EvaluateInner(&value, context);
    bool numeric = IsNumericType(value.type);
    *index = ValueToLong(&value);
    Release(&value);
    if (!numeric) RaiseInterpreterError(error, context);
    return numeric;
}

// Finds the variable or field a reference names without reading its final value. The name comes
// back in name, and its scope and elements in the process record; a pointer to a field fills field
// and leaves name empty. If the tokens name nothing, name is empty as well. The loop follows one
// pointer per turn, so a chain of dereferences ends at the last variable.
void EvaluateVariableReference(uint8_t* name, EvaluationContext* context, uint8_t* field, bool* literal) {
    if (literal) *literal = false;
    ProcessRecord* p = CurrentProcessRecord();
    if (p) {
        p->elementIndex = -1;
        p->secondElementIndex = -1;
        p->referenceScope = 1;
    }
    name[0] = 0;
    uint8_t scope = 1;
    int32_t index = -1;
    Token token;
    ReadNextToken(&token, context);
    TypedValue pointer;
    SetUndefined(&pointer);
    if (tk::IsVariable(token.kind)) {
        scope = tk::ScopeOf(token.kind);
        CopyPString(tk::Name(token.record), name, 32);
        if (name[0] > 31) name[0] = 31;
        if (PeekNextKind(context) == tk::BraceOpen) {
            Token brace;
            ReadNextToken(&brace, context);
            // A failed read leaves 0 in index, which would address element 0, so it is set back to
            // "no element".
            if (!ReadBracedIndex(context, &index)) index = -1;
        }
    } else if (token.kind == tk::ComputedName) {
        TypedValue value;
        SetUndefined(&value);
        if (PeekNextKind(context) == tk::Open) {
            Token open;
            ReadNextToken(&open, context);
            EvaluateInner(&value, context);
        }
        if (IsTextLike(value.type)) {
            int32_t length;
            const uint8_t* chars = CharactersOf(&value, &length);
            name[0] = uint8_t(length > 31 ? 31 : length);
            if (name[0]) std::memcpy(name + 1, chars, name[0]);
            // Tells the caller to match this name exactly; a pointer followed later clears it
            // again, since the name then comes from the pointer.
            if (literal) *literal = true;
        }
        Release(&value);
    } else if (token.kind == tk::Parameter) {
        Token same = token;
        // Read in flagged mode so that the dereference token stays for the loop below. A parameter
        // counts as a reference only if it holds a pointer and that token follows.
        ParameterOperand(same, &pointer, context, true);
        if (pointer.type != vt::Pointer || PeekNextKind(context) != tk::Dereference) {
            Release(&pointer);
            return;
        }
    } else {
        return;
    }
    for (;;) {
        if (pointer.type == vt::Pointer) {
            // What the pointer names: a variable, or a field.
            Token arrow;
            // Already seen by a peek, both after a parameter and at the end of the previous turn,
            // so reading it here just steps over it.
            ReadNextToken(&arrow, context);
            uint8_t record[vt::PointerRecordSize];
            Handle h = Get<Handle>(&pointer, vt::Payload);
            std::memcpy(record, h ? TbxDeref(h) : record, h ? sizeof record : 0);
            Release(&pointer);
            if (!h) return;
            if (record[vt::PointerKind] == 0) {
                // Copies the record from its field part to the end, so the caller's buffer must
                // hold PointerRecordSize - PointerField bytes.
                if (field) std::memcpy(field, record + vt::PointerField, vt::PointerRecordSize - vt::PointerField);
                name[0] = 0;
                return;
            }
            scope = record[vt::PointerScope];
            CopyPString(record + vt::PointerName, name, 32);
            if (literal) *literal = false;
            std::memcpy(&index, record + vt::PointerElement, 4);
            // As in DereferenceOperand, a brace is taken only if the pointer has no element of its
            // own.
            if (index < 0 && PeekNextKind(context) == tk::BraceOpen) {
                Token brace;
                ReadNextToken(&brace, context);
                if (!ReadBracedIndex(context, &index)) index = -1;
            }
        }
        if (!name[0]) return;
        if (p) {
            // Recorded on each turn, so that after a chain the process record describes the last
            // variable reached and not the first.
            p->referenceScope = scope;
            p->elementIndex = index;
        }
        uint8_t next = PeekNextKind(context);
        if (index >= 0 && next == tk::BraceOpen) {
            Token brace;
            ReadNextToken(&brace, context);
            int32_t column;
            if (ReadBracedIndex(context, &column, 7) && p) p->secondElementIndex = column;
            next = PeekNextKind(context);
        }
        if (next != tk::Dereference) return;
        TypedValue value;
        FetchByScope(scope, name, &value, literal && *literal);
        // The name stands as the result even if the variable holds no pointer; the dereference
        // token is then left unread.
        if (value.type != vt::Pointer) return;
        SetUndefined(&pointer);
        // Duplicated so that the next turn can release the pointer without touching the one stored
        // in the variable.
        DuplicateValue(&value, &pointer);
    }
}

} // namespace interp

// The interpreter's error at the token the context read last.
void RaiseInterpreterError(int16_t code, EvaluationContext* context) {
    // The error is shown at tokenStart, the beginning of the token read last; peeking ahead does
    // not move it. Without a context there is no code to point at, and nothing is shown.
    if (context) ShowRuntimeErrorDialog(code, 0, context->code, context->tokenStart, nullptr, 0);
}
