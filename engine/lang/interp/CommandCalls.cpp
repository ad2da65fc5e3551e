// Built-in command calls: the arguments are read by walking the command's
// syntax graph, each evaluated or read for the parameter kind the graph
// expects there, and the gathered parameter array goes to the dispatcher.
#include "engine/lang/CompiledCode.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/lang/Errors.h"
#include "engine/lang/interp/Evaluation.h"

#include "engine/lang/Processes.h"
#include "engine/lang/commands/Commands.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <memory>
#include <vector>

int16_t CommandNumber = 0;
TypedValue* CommandResultSlot = nullptr;
uint8_t Command70Flag = 0;
int16_t CommandExtraWord = 0;
uint8_t MethodRanFlag = 0;

using namespace interp;

namespace {

constexpr int kMaxKindsTried = 64;
// "The command is not known: the method's code is damaged."
constexpr int16_t kUnknownCommandError = 67;

// The gathered arguments of one command call: the entries the dispatcher
// reads, whether each holds a value to dispose of (1), a reference (0) or
// words that are no argument of ours (2), and the blocks the entries' bytes
// are kept in. A call takes a list from the spares and gives it back
// emptied, so that the arrays and blocks are made once, not at every call.
struct ArgumentList {
    union Block {
        TypedValue value;
        AssignmentTarget target;
    };
    std::vector<void*> entries;
    std::vector<uint8_t> owned;
    std::vector<std::unique_ptr<Block>> blocks;
    size_t blocksUsed = 0;

    void* TakeBlock() {
        if (blocksUsed == blocks.size()) blocks.push_back(std::make_unique<Block>());
        return blocks[blocksUsed++].get();
    }
};

std::vector<std::unique_ptr<ArgumentList>> gSpareArgumentLists;

std::unique_ptr<ArgumentList> TakeArgumentList() {
    if (gSpareArgumentLists.empty()) return std::make_unique<ArgumentList>();
    std::unique_ptr<ArgumentList> list = std::move(gSpareArgumentLists.back());
    gSpareArgumentLists.pop_back();
    return list;
}

struct ParseState {
    EvaluationContext* context;
    int16_t node = 0;
    int16_t command = 0;
    // The argument evaluated for one node and kept for its alternatives.
    bool cached = false;
    int16_t cachedPosition = 0;
    TypedValue value{};
    uint8_t cachedMore = 0;
    uint8_t cachedClosed = 0;
    // Where the last accepted argument stopped.
    uint8_t more = 0;
    uint8_t closed = 0;
    bool finished = false;
    // An argument read so far ended with the closing parenthesis (the end
    // kind only pretends so).
    bool listClosed = false;
    std::unique_ptr<ArgumentList> arguments = TakeArgumentList();
    uint8_t kinds[kMaxKindsTried] = {};
    int16_t kindCount = 0;
    uint8_t command70 = 0;
};

void ReleaseParsedParameter(ParseState& state) {
    if (!state.cached) return;
    DisposeValue(&state.value);
    SetUndefined(&state.value);
    state.cached = false;
}

void ReportSyntaxError(ParseState& state) {
    EvaluationContext* c = state.context;
    ShowRuntimeErrorDialog(59, 0, c->code, c->tokenStart, state.kinds, state.kindCount);
}

// A value for a value kind, converted as the kind asks; false when it does
// not fit.
bool FitValue(uint8_t kind, const TypedValue* v, TypedValue* out) {
    SetUndefined(out);
    switch (kind) {
    case kNumberParameter:
        if (v->type == vt::Time) {
            SetReal(out, LongOf(v));
            return true;
        }
        if (!IsNumericType(v->type)) return false;
        break;
    case kRealParameter:
        if (v->type == vt::Real) break;
        if (v->type == vt::Long || v->type == vt::Time) {
            SetReal(out, LongOf(v));
            return true;
        }
        if (v->type == vt::EightByte) {
            int64_t x = EightByteOf(v);
            SetReal(out, Int64ToReal(&x));
            return true;
        }
        return false;
    case kTextOrStringParameter:
        if (v->type != vt::Text && v->type != vt::String) return false;
        break;
    case kTextParameter:
        if (v->type == vt::String) {
            SetValueFromPString(Bytes(v) + vt::StringText, out);
            return true;
        }
        if (v->type != vt::Text) return false;
        break;
    case kDateParameter:
        if (v->type != vt::Date) return false;
        break;
    case kBooleanParameter:
        if (v->type != vt::Boolean) return false;
        break;
    case kTimeParameter:
        if (v->type != vt::Time) return false;
        break;
    case kPointerParameter:
        if (v->type != vt::Pointer) return false;
        break;
    case kAnyValueParameter: break;
    case kDefinedValueParameter:
        if (v->type == vt::Undefined) return false;
        break;
    default: return false;
    }
    DuplicateValue(v, out);
    return true;
}

// The operator code an operator kind asks for (kind 30: 4 or 5).
bool OperatorFits(uint8_t kind, uint8_t code) {
    static const uint8_t kCodes[] = {3, 5, 4, 12, 11, 7, 8, 9, 6, 13};
    if (kind == kLastOperatorParameter) return code == 4 || code == 5;
    return code == kCodes[kind - kFirstOperatorParameter];
}

bool TargetFits(uint8_t kind, const AssignmentTarget& t) {
    bool variable = t.kind == tk::ProcessVariable;
    bool field = t.kind == tk::Field;
    switch (kind) {
    case kVariableParameter:
    case kVariableOrParameter: return variable;
    case kFieldParameter: return field && t.fieldRef.field > 0;
    case kVariableOrFieldParameter:
    case kVariableFieldOrParameter: return variable || (field && t.fieldRef.field > 0);
    case kTableFieldParameter: return field && t.fieldRef.table > 0;
    case kTableParameter: return field && t.fieldRef.table > 0 && t.fieldRef.field == 0;
    case kAnyFieldParameter: return field;
    default: return false;
    }
}

// Appends an entry that owns a block of the bytes.
bool AppendEntry(ParseState& state, const void* bytes, int32_t size, bool value) {
    ArgumentList& list = *state.arguments;
    uint8_t* data = static_cast<uint8_t*>(list.TakeBlock());
    std::memcpy(data, bytes, size_t(std::min<int32_t>(size, int32_t(sizeof(ArgumentList::Block)))));
    data[1] = value ? 0 : 1;
    list.entries.push_back(data);
    list.owned.push_back(value ? 1 : 0);
    return true;
}

// After a reference or operator argument: the semicolon or the closing
// parenthesis that follows it.
void ReadArgumentEnd(ParseState& state) {
    uint8_t next = PeekNextKind(state.context);
    if (next != tk::Separator && next != tk::Close) return;
    Token token;
    ReadNextToken(&token, state.context);
    state.more = next == tk::Separator;
    state.closed = next == tk::Close;
    state.listClosed = state.closed;
}

bool ParseCommandParameter(uint8_t kind, ParseState& state) {
    EvaluationContext* c = state.context;
    state.more = state.closed = 0;
    if (kind == kEndOfList) {
        if (state.node <= 1) return false;
        state.more = state.closed = 1;
        return true;
    }
    if (state.finished) {
        state.closed = 1;
        return false;
    }
    if (kind == kRestOfCodeParameter) {
        if (state.cached) c->position = state.cachedPosition;
        ArgumentList& list = *state.arguments;
        list.entries.push_back(reinterpret_cast<void*>(static_cast<intptr_t>(c->code)));
        list.entries.push_back(reinterpret_cast<void*>(static_cast<intptr_t>(c->position)));
        list.entries.push_back(nullptr);
        list.owned.insert(list.owned.end(), 3, 2);
        state.more = state.closed = 1;
        state.listClosed = true;
        return true;
    }
    if (kind <= kDefinedValueParameter) {
        if (!state.cached) {
            state.cachedPosition = c->position;
            EvaluateExpression(&state.value, c);
            state.cached = true;
            state.cachedMore = c->moreArguments;
            state.cachedClosed = c->closing;
        }
        TypedValue fitted;
        if (LastError != 0 || !FitValue(kind, &state.value, &fitted)) return false;
        fitted.kind = 0;
        if (!AppendEntry(state, &fitted, sizeof fitted, true)) {
            DisposeValue(&fitted);
            return false;
        }
        state.more = state.cachedMore;
        state.closed = state.cachedClosed;
        state.listClosed = state.closed;
        return true;
    }
    if (kind <= kVariableOrParameter) {
        int16_t start = state.cached ? state.cachedPosition : c->position;
        c->position = start;
        MethodRanFlag = 0;
        AssignmentTarget target;
        ParseAssignmentTarget(&target, c);
        if (state.command == 70 && MethodRanFlag) state.command70 = 1;
        if (LastError != 0) return false;
        if (TargetFits(kind, target)) {
            if (!AppendEntry(state, &target, sizeof target, false)) return false;
            ReadArgumentEnd(state);
            return true;
        }
        c->position = start;
        bool parameterKind =
            kind == kMethodParameterToken || kind == kVariableFieldOrParameter || kind == kVariableOrParameter;
        if (!parameterKind || PeekNextKind(c) != tk::Parameter) return false;
        if (CompiledModeWord) {
            RaiseInterpreterError(60, c);
            return false;
        }
        Token token;
        ReadNextToken(&token, c);
        int32_t n = tk::Number(token.record);
        if (n == -1 && PeekNextKind(c) == tk::BraceOpen) {
            Token brace;
            ReadNextToken(&brace, c);
            if (!ReadBracedIndex(c, &n)) return false;
        }
        AssignmentTarget parameter{};
        parameter.kind = tk::Parameter;
        int16_t number = int16_t(n);
        std::memcpy(reinterpret_cast<uint8_t*>(&parameter) + 2, &number, 2);
        parameter.elementIndex = parameter.secondElementIndex = -1;
        if (!AppendEntry(state, &parameter, sizeof parameter, false)) return false;
        ReadArgumentEnd(state);
        return true;
    }
    // An operator argument: the token itself.
    c->position = state.cached ? state.cachedPosition : c->position;
    Token token;
    if (PeekNextToken(&token, c) != tk::Operator || !OperatorFits(kind, tk::OperatorCode(token.record))) return false;
    ReadNextToken(&token, c);
    AssignmentTarget copy{};
    std::memcpy(&copy, token.record, 4);
    if (!AppendEntry(state, &copy, sizeof copy, false)) return false;
    ReadArgumentEnd(state);
    return true;
}

// Disposes of the values and gives the emptied list back to the spares.
void ReleaseEntries(ParseState& state) {
    ArgumentList& list = *state.arguments;
    for (size_t i = 0; i < list.entries.size(); ++i)
        if (list.owned[i] == 1) DisposeValue(static_cast<TypedValue*>(list.entries[i]));
    list.entries.clear();
    list.owned.clear();
    list.blocksUsed = 0;
    gSpareArgumentLists.push_back(std::move(state.arguments));
}

// Walks the graph over the argument list; false when an error was raised.
bool WalkSyntax(CommandSyntax* syntax, ParseState& state) {
    int16_t count = syntax->nodeCount;
    int16_t node = 1;
    while (node >= 1 && node <= count && LastError == 0) {
        const SyntaxNode& n = syntax->nodes[node - 1];
        if (state.kindCount < kMaxKindsTried) state.kinds[state.kindCount++] = n.kind;
        state.node = node;
        bool ok = ParseCommandParameter(n.kind, state);
        if (LastError != 0) return false;
        int16_t next;
        bool afterFailure = false;
        if (ok) {
            if (n.transition == 1 && n.next == -1) next = node;
            else if (n.transition == 2 || n.transition == 3) next = n.secondNext;
            else next = n.next;
            ReleaseParsedParameter(state);
            state.kindCount = 0;
            if (state.closed) state.finished = true;
        } else if (n.alternative != -1) {
            next = n.alternative;
            afterFailure = true;
        } else if (n.optional) {
            next = n.transition == 3 ? int16_t(node + 1) : (n.transition == 2 ? n.secondNext : n.next);
            afterFailure = true;
            if (next == -1) {
                if (state.finished) return true;
                ReportSyntaxError(state);
                return false;
            }
        } else if (n.transition == 3) {
            next = int16_t(node + 1);
            afterFailure = true;
        } else if (n.transition == 1) {
            next = n.secondNext;
            afterFailure = true;
        } else if (n.transition == 2) {
            next = n.next;
            afterFailure = true;
        } else {
            ReportSyntaxError(state);
            return false;
        }
        if (n.needsMore && !afterFailure && !state.more && !state.closed) {
            RaiseInterpreterError(next == -1 ? 58 : 24, state.context);
            return false;
        }
        node = next;
    }
    // The graph is done but the list goes on: an argument too many.
    if (LastError == 0 && !state.listClosed) {
        RaiseInterpreterError(24, state.context);
        return false;
    }
    return LastError == 0;
}

} // namespace

namespace interp {

void CallBuiltinCommand(TypedValue* result, ExecutionFrame* frame, EvaluationContext* context) {
    const bool syntaxLoaded = HasCommandSyntax();
    CommandSyntax* syntax = syntaxLoaded ? FindCommandSyntax(CommandNumber) : nullptr;
    if (!syntax) {
        // A command number no syntax graph knows is no command of this
        // system: damaged code. Run as nothing, it would leave the method's
        // results wrong in silence.
        if (syntaxLoaded) RaiseInterpreterError(kUnknownCommandError, context);
        CurrentExecutionFrame = frame;
        return;
    }
    ParseState state;
    state.context = context;
    state.command = CommandNumber;
    SetUndefined(&state.value);
    ++syntax->useCount;
    bool ok = true;
    bool opened = false;
    if (syntax->nodeCount > 0) {
        if (PeekNextKind(context) == tk::Open) {
            Token open;
            ReadNextToken(&open, context);
            opened = true;
        } else if (syntax->nodes[0].kind != kEndOfList) {
            RaiseInterpreterError(1, context);
            ok = false;
        }
    } else if (PeekNextKind(context) == tk::Open) {
        // A command without parameters given an argument list: left unread,
        // the list would be dropped in a statement and become the value of
        // an expression.
        RaiseInterpreterError(24, context);
        ok = false;
    }
    if (ok && LastError == 0 && syntax->nodeCount > 0 && opened) ok = WalkSyntax(syntax, state);
    ReleaseParsedParameter(state);
    --syntax->useCount;
    if (ok && LastError == 0) {
        CommandResultSlot = result;
        CommandNumber = state.command;
        CurrentExecutionFrame = frame;
        Command70Flag = state.command70;
        CommandExtraWord = 0;
        ExecuteBuiltinCommand(state.arguments->entries.data(), int16_t(state.arguments->entries.size()));
    }
    ReleaseEntries(state);
    CurrentExecutionFrame = frame;
}

void CallCommandInExpression(int16_t command, TypedValue* result, EvaluationContext* context) {
    CommandNumber = command;
    SetUndefined(result);
    CallBuiltinCommand(result, context->frame, context);
    context->commandContext = context->frame->commandContext;
}

void CallCommandStatement(int16_t command, EvaluationContext* context) {
    CommandNumber = command;
    TypedValue result;
    result.type = tk::End;
    result.kind = 0;
    CallBuiltinCommand(&result, context->frame, context);
    if (result.type != tk::End) DisposeValue(&result);
    context->commandContext = context->frame->commandContext;
}

} // namespace interp
