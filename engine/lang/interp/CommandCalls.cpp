// Built-in command calls: the arguments are read by walking the command's
// syntax graph, each evaluated or read for the parameter kind the graph
// expects there, and the gathered parameter array goes to the dispatcher.
#include "engine/core/process/StackCheck.h"
#include "engine/lang/CompiledCode.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/core/Errors.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/core/interp/ValueCopies.h"

#include "engine/core/Processes.h"
#include "engine/lang/Commands.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MemoryChecks.h"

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

static_assert(sizeof(ArgumentList::Block) == sizeof(CommandPlan::Entry::bytes), "a plan entry holds one block");

std::vector<std::unique_ptr<ArgumentList>> gSpareArgumentLists;

// The plan the next command statement notes its walk into (see
// RecordCommandPlan).
CommandPlan* gPlanToRecord = nullptr;
int64_t gPlansRun = 0;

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
    // Made undefined by the caller before the walk.
    TypedValue value;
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
    // The kinds tried for the current argument: the first kindCount.
    uint8_t kinds[kMaxKindsTried];
    int16_t kindCount = 0;
    uint8_t command70 = 0;
    // While a plan is noted: whether the walk read nothing but lone number
    // constants and lone variables, and what it evaluated or read as a
    // reference (see CommandPlan).
    bool recording = false;
    bool pure = true;
    bool evaluated = false;
    bool referenced = false;
    // A call of a decoded line: the arguments are folded from its operands,
    // the next one being decodedArgument; an element only the tokens read
    // stops the walk with leftToTokens set.
    const DecodedLine* decodedLine = nullptr;
    const DecodedCommand* decoded = nullptr;
    int16_t decodedArgument = 0;
    bool leftToTokens = false;
    // The type each decoded argument was folded to and the kind it was
    // fitted to, in order: the first fitted of them.
    uint8_t foldedTypes[4];
    uint8_t fittedKinds[4];
    int16_t fitted = 0;
};

// Whether the argument at position is one token that fits, followed by the
// semicolon or closing parenthesis that ends it.
template <class Fits> bool LoneArgument(EvaluationContext* c, int32_t position, Fits fits) {
    const uint8_t* record;
    uint8_t kind = NextRecord(c, &position, &record);
    if (!fits(kind, record)) return false;
    uint8_t after = NextRecord(c, &position, &record);
    return after == tk::Separator || after == tk::Close;
}

bool NumberConstant(uint8_t kind, const uint8_t* record) {
    return kind == tk::Constant && tk::ConstantType(record) != 0;
}

bool PlainVariable(uint8_t kind, const uint8_t*) { return tk::IsVariable(kind); }

// The next argument of a decoded call into state.value, leaving the reading
// where the tokens' evaluation of it would (at its semicolon or closing
// parenthesis); false when its element is left to the tokens.
bool FoldDecodedArgument(ParseState& state) {
    const DecodedCommand& command = *state.decoded;
    const int16_t a = state.decodedArgument;
    if (a >= command.argumentCount) return false;
    const int16_t last = a + 1 < command.argumentCount ? command.argumentFirst[a + 1] : command.end;
    EvaluationContext* c = state.context;
    if (!FoldDecodedOperands(state.decodedLine, command.argumentFirst[a], last, &state.value, c,
                             CurrentProcessRecord()))
        return false;
    ++state.decodedArgument;
    c->tokenStart = command.argumentEndStart[a];
    c->moreArguments = a + 1 < command.argumentCount ? 1 : 0;
    c->closing = a + 1 == command.argumentCount ? 1 : 0;
    return true;
}

// The value types a plan may copy as bytes: they hold no handle.
bool HandleFreeType(uint8_t type) {
    switch (type) {
    case vt::Real:
    case vt::Long:
    case vt::Time:
    case vt::Date:
    case vt::Boolean:
    case vt::EightByte: return true;
    default: return false;
    }
}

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
// not fit. The argument is the walk's own, released as soon as it fits: a
// value that fits as it is moves into out (v is left undefined) rather than
// being copied there.
bool FitValue(uint8_t kind, TypedValue* v, TypedValue* out) {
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
    CopyValue(out, v);
    SetUndefined(v);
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
        state.pure = false;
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
            if (state.recording) {
                state.evaluated = true;
                if (!LoneArgument(c, c->position, NumberConstant)) state.pure = false;
            }
            if (!state.decoded) {
                EvaluateExpression(&state.value, c);
            } else if (!FoldDecodedArgument(state)) {
                state.leftToTokens = true;
                return false;
            }
            state.cached = true;
            state.cachedMore = c->moreArguments;
            state.cachedClosed = c->closing;
        }
        TypedValue fitted;
        const uint8_t folded = state.value.type;
        if (LastError != 0 || !FitValue(kind, &state.value, &fitted)) return false;
        if (state.decoded && state.fitted < int16_t(std::size(state.fittedKinds))) {
            state.foldedTypes[state.fitted] = folded;
            state.fittedKinds[state.fitted++] = kind;
        }
        if (!HandleFreeType(fitted.type)) state.pure = false;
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
        if (state.recording) {
            state.referenced = true;
            if (!LoneArgument(c, start, PlainVariable)) state.pure = false;
        }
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
void ReleaseList(std::unique_ptr<ArgumentList> arguments) {
    ArgumentList& list = *arguments;
    for (size_t i = 0; i < list.entries.size(); ++i)
        if (list.owned[i] == 1) DisposeValue(static_cast<TypedValue*>(list.entries[i]));
    list.entries.clear();
    list.owned.clear();
    list.blocksUsed = 0;
    gSpareArgumentLists.push_back(std::move(arguments));
}

void ReleaseEntries(ParseState& state) { ReleaseList(std::move(state.arguments)); }

// Hands the entries to the dispatcher.
void DispatchEntries(TypedValue* result, int16_t command, ExecutionFrame* frame, uint8_t command70, void** entries,
                     int16_t count) {
    CommandResultSlot = result;
    CommandNumber = command;
    CurrentExecutionFrame = frame;
    Command70Flag = command70;
    CommandExtraWord = 0;
    ExecuteBuiltinCommand(entries, count);
}

void Dispatch(TypedValue* result, int16_t command, ExecutionFrame* frame, uint8_t command70, ArgumentList& list) {
    DispatchEntries(result, command, frame, command70, list.entries.data(), int16_t(list.entries.size()));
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
        if (LastError != 0 || state.leftToTokens) return false;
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
    CallBuiltinCommandNoting(result, frame, context, nullptr);
}

} // namespace interp

namespace {

// Notes the walk just made (state) into the plan, before the command runs
// and may change its entries.
void NotePlan(CommandPlan* plan, const ParseState& state, const CommandSyntax* syntax) {
    EvaluationContext* c = state.context;
    plan->command = state.command;
    plan->syntax = syntax;
    plan->rounding = CurrentRounding();
    plan->position = c->position;
    plan->tokenStart = c->tokenStart;
    plan->moreArguments = c->moreArguments;
    plan->closing = c->closing;
    plan->wroteReference = state.referenced ? 1 : 0;
    plan->wroteSecondIndex = state.referenced || state.evaluated ? 1 : 0;
    if (ProcessRecord* p = CurrentProcessRecord()) {
        plan->referenceScope = p->referenceScope;
        plan->elementIndex = p->elementIndex;
        plan->secondElementIndex = p->secondElementIndex;
    }
    const ArgumentList& list = *state.arguments;
    plan->entries.resize(list.entries.size());
    for (size_t i = 0; i < list.entries.size(); ++i) {
        std::memcpy(plan->entries[i].bytes, list.entries[i], sizeof plan->entries[i].bytes);
        plan->entries[i].owned = list.owned[i];
    }
    plan->ready = true;
}

// A decoded call whose walk was noted (see DecodedCommand::walkedUnder):
// each argument folded as the walk folds it and, when it has the type noted
// for it, fitted to the kind noted, and the entries handed to the
// dispatcher, as the walk would have gathered them. kWalkAgain when an
// argument has another type: what was folded is released, nothing is
// dispatched, and the walk runs (folding again, which reads the same
// values and changes nothing the first folding did not).
enum NotedWalkRun : uint8_t { kWalkRan, kWalkLeftToTokens, kWalkAgain };
NotedWalkRun RunNotedWalk(TypedValue* result, ExecutionFrame* frame, EvaluationContext* context,
                          const DecodedLine* line, const DecodedCommand* decoded, CommandSyntax* syntax) {
    const int16_t count = decoded->argumentCount;
    TypedValue values[sizeof(DecodedCommand::walkKinds)];
    void* entries[sizeof(DecodedCommand::walkKinds)];
    int16_t made = 0;
    NotedWalkRun run = kWalkRan;
    if (syntax->nodeCount > 0 && decoded->opened) context->tokenStart = decoded->openStart;
    ++syntax->useCount;
    ProcessRecord* p = CurrentProcessRecord();
    for (int16_t a = 0; a < count; ++a) {
        const int16_t last = a + 1 < count ? decoded->argumentFirst[a + 1] : decoded->end;
        TypedValue folded;
        if (!FoldDecodedOperands(line, decoded->argumentFirst[a], last, &folded, context, p)) {
            run = kWalkLeftToTokens;
            break;
        }
        context->tokenStart = decoded->argumentEndStart[a];
        context->moreArguments = a + 1 < count ? 1 : 0;
        context->closing = a + 1 == count ? 1 : 0;
        if (LastError != 0) {
            DisposeValue(&folded);
            break;
        }
        if (folded.type != decoded->walkTypes[a] || !FitValue(decoded->walkKinds[a], &folded, &values[made])) {
            DisposeValue(&folded);
            run = kWalkAgain;
            break;
        }
        values[made].kind = 0;
        entries[made] = &values[made];
        ++made;
        DisposeValue(&folded);
    }
    --syntax->useCount;
    if (run == kWalkRan && LastError == 0) DispatchEntries(result, CommandNumber, frame, 0, entries, made);
    for (int16_t i = 0; i < made; ++i) DisposeValue(&values[i]);
    CurrentExecutionFrame = frame;
    return run;
}

// The call, its arguments read from the tokens or (decoded given) folded
// from a decoded line's operands; false when a decoded argument was left to
// the tokens, nothing having been dispatched.
bool CallCommandWith(TypedValue* result, ExecutionFrame* frame, EvaluationContext* context, CommandPlan* recording,
                     const DecodedLine* line, const DecodedCommand* decoded) {
    // A command called on the way (in an argument, or a pointer command
    // read as a target) is not the statement the plan was armed for.
    gPlanToRecord = nullptr;
    const bool syntaxLoaded = HasCommandSyntax();
    CommandSyntax* syntax = syntaxLoaded ? FindCommandSyntax(CommandNumber) : nullptr;
    if (!syntax) {
        // A command number no syntax graph knows is no command of this
        // system: damaged code. Run as nothing, it would leave the method's
        // results wrong in silence.
        if (syntaxLoaded) RaiseInterpreterError(kUnknownCommandError, context);
        CurrentExecutionFrame = frame;
        return true;
    }
    // A decoded call walked before: its noted walk, while no test counts
    // the allocations a walk run again would repeat.
    const uint32_t graphs = decoded ? CommandSyntaxStamp() : 0;
    if (decoded && decoded->walkedUnder == graphs && graphs != 0 && !TbxAllocationChecksActive()) {
        NotedWalkRun run = RunNotedWalk(result, frame, context, line, decoded, syntax);
        if (run != kWalkAgain) return run == kWalkRan;
    }
    ParseState state;
    state.context = context;
    state.command = CommandNumber;
    state.recording = recording != nullptr;
    state.decodedLine = line;
    state.decoded = decoded;
    SetUndefined(&state.value);
    ++syntax->useCount;
    bool ok = true;
    bool opened = false;
    if (decoded) {
        // DecodableCommand found the list fit as given.
        if (syntax->nodeCount > 0 && decoded->opened) {
            context->tokenStart = decoded->openStart;
            opened = true;
        }
    } else if (syntax->nodeCount > 0) {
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
    if (ok && LastError == 0 && !state.leftToTokens) {
        if (recording && state.pure && !state.command70 && !CompiledModeWord) NotePlan(recording, state, syntax);
        if (decoded && graphs != 0 && state.fitted == decoded->argumentCount &&
            state.decodedArgument == decoded->argumentCount) {
            // Every argument fitted once, in order: the walk is noted.
            for (int16_t a = 0; a < state.fitted; ++a) {
                decoded->walkTypes[a] = state.foldedTypes[a];
                decoded->walkKinds[a] = state.fittedKinds[a];
            }
            decoded->walkedUnder = graphs;
        }
        Dispatch(result, state.command, frame, state.command70, *state.arguments);
    }
    ReleaseEntries(state);
    CurrentExecutionFrame = frame;
    return !state.leftToTokens;
}

} // namespace

namespace interp {

void CallBuiltinCommandNoting(TypedValue* result, ExecutionFrame* frame, EvaluationContext* context,
                              CommandPlan* recording) {
    CallCommandWith(result, frame, context, recording, nullptr, nullptr);
}

// Only functions whose result comes from their arguments alone, which
// change no variable and run no code: the text, number, date and time
// conversions and the arithmetic functions.
bool DecodableCommand(int16_t command, bool opened) {
    switch (command) {
    case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
    case 20: case 21: case 22: case 23: case 24: case 25: case 34: case 90: case 91: case 94: case 95: case 98:
    case 99: case 102: case 114: case 179: case 180:
        break;
    default: return false;
    }
    const CommandSyntax* syntax = FindCommandSyntax(command);
    if (!syntax) return false;
    // The list as given raises no error before the walk (see
    // CallCommandWith's tokens side).
    if (syntax->nodeCount > 0 && !opened && syntax->nodes[0].kind != kEndOfList) return false;
    if (syntax->nodeCount <= 0 && opened) return false;
    for (int16_t n = 0; n < syntax->nodeCount; ++n)
        if (syntax->nodes[n].kind > kDefinedValueParameter) return false;
    return true;
}

bool CallDecodedCommand(const DecodedLine* line, int16_t which, TypedValue* result, EvaluationContext* context) {
    const DecodedCommand& command = line->commands[which];
    CommandNumber = command.number;
    SetUndefined(result);
    bool ran = CallCommandWith(result, context->frame, context, nullptr, line, &command);
    context->commandContext = context->frame->commandContext;
    return ran;
}

void CallCommandInExpression(int16_t command, TypedValue* result, EvaluationContext* context) {
    CommandNumber = command;
    SetUndefined(result);
    CallBuiltinCommand(result, context->frame, context);
    context->commandContext = context->frame->commandContext;
}

void CallCommandStatement(int16_t command, EvaluationContext* context) {
    CommandPlan* recording = gPlanToRecord;
    gPlanToRecord = nullptr;
    CommandNumber = command;
    TypedValue result;
    result.type = tk::End;
    result.kind = 0;
    CallBuiltinCommandNoting(&result, context->frame, context, recording);
    if (result.type != tk::End) DisposeValue(&result);
    context->commandContext = context->frame->commandContext;
}

void RecordCommandPlan(CommandPlan* plan) { gPlanToRecord = plan; }

int64_t CommandPlansRun() { return gPlansRun; }

bool RunCommandPlan(const CommandPlan& plan, EvaluationContext* context) {
    // The walk's evaluations and the tokens' deeper frames would have
    // passed every stack check on the way; with less, the tokens check.
    constexpr int32_t kPlanStackNeed = 8000 + 4096;
    if (!plan.ready || CompiledModeWord || plan.rounding != CurrentRounding() || !HasCommandSyntax() ||
        FindCommandSyntax(plan.command) != plan.syntax || StackSpaceBelow(kPlanStackNeed - StackReserveReduction))
        return false;
    ++gPlansRun;
    ExecutionFrame* frame = context->frame;
    // The statement's reading: its command token, then the walk.
    context->position = plan.position;
    context->tokenStart = plan.tokenStart;
    context->moreArguments = plan.moreArguments;
    context->closing = plan.closing;
    context->aheadAt = -1;
    if (ProcessRecord* p = CurrentProcessRecord()) {
        if (plan.wroteReference) {
            p->referenceScope = plan.referenceScope;
            p->elementIndex = plan.elementIndex;
        }
        if (plan.wroteSecondIndex) p->secondElementIndex = plan.secondElementIndex;
    }
    if (plan.wroteReference) MethodRanFlag = 0;
    std::unique_ptr<ArgumentList> arguments = TakeArgumentList();
    for (const CommandPlan::Entry& entry : plan.entries) {
        void* block = arguments->TakeBlock();
        std::memcpy(block, entry.bytes, sizeof entry.bytes);
        arguments->entries.push_back(block);
        arguments->owned.push_back(entry.owned);
    }
    TypedValue result;
    result.type = tk::End;
    result.kind = 0;
    Dispatch(&result, plan.command, frame, 0, *arguments);
    ReleaseList(std::move(arguments));
    CurrentExecutionFrame = frame;
    if (result.type != tk::End) DisposeValue(&result);
    context->commandContext = frame->commandContext;
    return true;
}

} // namespace interp
