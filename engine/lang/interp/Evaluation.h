// The interpreter's own working state: the context in which one piece of
// tokenized code is read, the token kinds, and the routines the
// interpreter's files call in one another.
#pragma once

#include "engine/lang/Interpreter.h"
#include "engine/core/Arrays.h"
#include "engine/core/MethodTables.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Variables.h"
#include "engine/core/VariableSlots.h"
#include "engine/core/interp/ValueAccess.h"
#include "platform/toolbox/Memory.h"

#include "engine/forms/model/SharedMethodCode.h"

#include <cfenv>
#include <cstring>
#include <memory>
#include <vector>

struct ProcessRecord;

// Token kinds, as the code stores them.
namespace tk {
enum : uint8_t {
    Operator = 0,
    Command = 1,
    Constant = 2,
    Field = 3,
    Open = 4,
    Close = 5,
    Separator = 6,
    Assign = 7,
    End = 8,
    ProcessVariable = 9,
    Method = 11,
    ComputedName = 12,
    Parameter = 13,
    While = 14,
    EndWhile = 15,
    If = 16,
    Else = 17,
    EndIf = 18,
    CaseOf = 19,
    CaseBranch = 20,
    EndCase = 21,
    Routine = 22,
    Comment = 23,
    BraceOpen = 24,
    BraceClose = 25,
    LocalVariable = 26,
    Untokenized = 27,
    Dereference = 28,
    For = 29,
    EndFor = 30,
    Repeat = 31,
    Until = 32,
    CharOpen = 33,
    CharClose = 34,
    InterprocessVariable = 35,
    NamedConstant = 36,
};

// Fields of a token record (see PeekToken).
inline int16_t Word(const uint8_t* t, int offset) {
    int16_t w;
    std::memcpy(&w, t + offset, 2);
    return w;
}
inline uint8_t OperatorCode(const uint8_t* t) { return t[2]; }
inline int16_t Number(const uint8_t* t) { return Word(t, 2); }
inline const uint8_t* Name(const uint8_t* t) { return t + 2; }
inline uint8_t ConstantType(const uint8_t* t) { return t[2]; }
inline const uint8_t* ConstantData(const uint8_t* t) { return t + 4; }
// The body of a field reference: field, table, level count, the path.
inline const uint8_t* FieldBody(const uint8_t* t) { return t + 2; }
inline bool IsLineKeyword(uint8_t kind) { return (kind >= While && kind <= EndCase) || (kind >= For && kind <= Until); }
inline bool IsVariable(uint8_t kind) {
    return kind == ProcessVariable || kind == LocalVariable || kind == InterprocessVariable;
}
// 0 local, 1 process, 2 interprocess.
inline uint8_t ScopeOf(uint8_t kind) { return kind == LocalVariable ? 0 : (kind == ProcessVariable ? 1 : 2); }
} // namespace tk

// A project method entry (44 bytes): the name, the number of its code
// resource at 32, and the access group its callers must belong to at 36
// (0: everybody).
constexpr int32_t kMethodEntrySize = 44;
constexpr int kMethodResourceOffset = 32;
constexpr int kMethodGroupOffset = 36;

// One piece of code being read.
struct EvaluationContext {
    Handle code;
    // The token area of the code, which stays locked while it is read, and
    // how far records may be read in it directly.
    const uint8_t* tokens;
    int32_t tokenLimit;
    int32_t dataSize;
    // Offset of the next token in the token area.
    int16_t position;
    // Where the token read last began (the position errors show).
    int16_t tokenStart;
    // The token looked at last, so that peeking at the next token and then
    // reading it decode it once: its position (-1: none), the position
    // after it, where it begins past a line keyword, its kind and its
    // record (always one in the token area).
    int32_t aheadAt;
    int32_t aheadNext;
    int16_t aheadStart;
    uint8_t aheadKind;
    const uint8_t* aheadRecord;
    // The last expression stopped at a semicolon / a closing parenthesis.
    uint8_t moreArguments;
    uint8_t closing;
    // The lines of a method called from this code, released after the call.
    Handle calledLines;
    int16_t calledLineCount;
    // A string constant read last becomes a text here.
    TypedValue scratch;
    TypedValue* value;
    // Copies of the frame's values.
    Handle tableDefinition;
    CommandContext* commandContext;
    void* third;
    uint8_t contextByte;
    int16_t table;
    uint8_t secondContextByte;
    int32_t contextLong;
    uint8_t callerByte;
    int16_t parameterCount;
    Handle parameterBlock;
    ExecutionFrame* frame;
};

// A token read by ReadNextToken: its record, and for a string constant the
// text it became.
struct Token {
    const uint8_t* record;
    uint8_t kind;
    TypedValue* text; // null unless the token is a string constant
};

namespace interp {

// A block's address and size from one reading of its handle's entry, as
// TbxDeref and TbxGetHandleSize give them: a record is read here only after
// its size has been checked.
inline Ptr TbxDerefSized(Handle h, int32_t* size) {
    if (tbxmem::Slot* s = tbxmem::LiveSlot(h)) {
        tbxmem::gHot.lastError = noErr;
        *size = s->size;
        return s->data;
    }
    *size = TbxGetHandleSize(h);
    return TbxDeref(h);
}

// TbxHGetState and TbxGetHandleSize as their inline paths answer a live
// block, made inline where a call reads them.
[[gnu::always_inline]] inline uint8_t LiveHandleState(Handle h) {
    if (tbxmem::Slot* s = tbxmem::LiveSlot(h)) {
        tbxmem::gHot.lastError = noErr;
        return s->state;
    }
    return TbxHGetState(h);
}

[[gnu::always_inline]] inline int32_t LiveHandleSize(Handle h) {
    if (tbxmem::Slot* s = tbxmem::LiveSlot(h)) {
        tbxmem::gHot.lastError = noErr;
        return s->size;
    }
    return TbxGetHandleSize(h);
}

// The rounding direction, the answer std::fegetround gives, read without a
// call into the library: decoded lines and compact loops ask for it on
// every run, to know that the constants they decoded still stand.
inline int CurrentRounding() {
#if defined(__x86_64__) && defined(__GLIBC__)
    uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control & 0xc00;
#else
    return std::fegetround();
#endif
}

// --- Token readers ---
// The record at *position (moved past it) and its kind: read in place from
// the locked code, through the token reader for reals and the end.
uint8_t NextRecord(EvaluationContext* context, int32_t* position, const uint8_t** record);
// Reads the next token, passing over one line keyword; notes its start.
void ReadNextToken(Token* token, EvaluationContext* context);
// The kind of the next token, the position unchanged.
uint8_t PeekNextToken(Token* token, EvaluationContext* context);
uint8_t PeekNextKind(EvaluationContext* context);

// Fills a context for code run in a frame; the code must be locked.
void InitContext(EvaluationContext* context, Handle code, ExecutionFrame* frame, uint8_t callerByte);
// The same from the code's bytes and size, read by the caller after it
// locked the code (inline: every line run fills a context).
inline void InitContextAt(EvaluationContext* context, Handle code, const uint8_t* bytes, int32_t size,
                          ExecutionFrame* frame, uint8_t callerByte) {
    context->code = code;
    context->tokens = size >= kCodeHeaderSize && bytes ? bytes + kCodeHeaderSize : nullptr;
    context->dataSize = size >= kCodeHeaderSize ? size - kCodeHeaderSize : 0;
    // CodeByteCount, read from the dereference just made.
    int32_t count = 0;
    if (context->tokens) {
        uint16_t word;
        std::memcpy(&word, context->tokens - kCodeHeaderSize + kCodeCountOffset, 2);
        count = word == kCompiledStubCount ? 0 : word;
    }
    context->tokenLimit = count < context->dataSize ? count : context->dataSize;
    context->position = 0;
    context->tokenStart = 0;
    context->aheadAt = -1;
    context->moreArguments = 0;
    context->closing = 0;
    context->calledLines = 0;
    context->calledLineCount = 0;
    SetUndefined(&context->scratch);
    context->value = &context->scratch;
    context->tableDefinition = frame->tableDefinition;
    context->commandContext = frame->commandContext;
    context->third = frame->third;
    context->contextByte = frame->contextByte;
    context->table = frame->table;
    context->secondContextByte = frame->secondContextByte;
    context->contextLong = frame->contextLong;
    context->callerByte = callerByte;
    context->parameterCount = frame->parameterCount;
    context->parameterBlock = frame->parameterBlock;
    context->frame = frame;
}


// --- Expressions ---
// Evaluates from the context's position; answers whether the expression
// stopped at a closing parenthesis.
bool EvaluateExpression(TypedValue* result, EvaluationContext* context);
// The same, stopping also before an assignment or a dereference token.
bool EvaluateExpressionFlagged(TypedValue* result, EvaluationContext* context);
// Reads a variable reference for a target or a by-reference argument: the
// name (empty for none, or when a pointer named a field, which then goes
// to *field) and the scope; the element indexes go to the process.
// A name from computed text goes with *literal set: it is looked up without
// the wildcard.
void EvaluateVariableReference(uint8_t* name, EvaluationContext* context, uint8_t* field = nullptr,
                               bool* literal = nullptr);
// A number as a long (0 for other types).
int32_t ValueToLong(const TypedValue* value);
// Stores a long into a numeric value (eight-byte and long keep their type,
// anything else becomes a real).
void SetValueFromLong(int32_t number, TypedValue* value);
// Fetches a variable by scope (shallowly); a literal name finds only the
// variable of exactly that name.
void FetchByScope(uint8_t scope, const uint8_t* name, TypedValue* value, bool literal = false);
// Stores a variable by scope (creating it; a literal name does not create a
// variable another one answers for through the wildcard).
void StoreByScope(uint8_t scope, const uint8_t* name, TypedValue* value, bool literal = false);
// Stores at the position the last fetch of that scope found.
void StoreAtFoundIndex(uint8_t scope, TypedValue* value);
// A name with the decimal digits of n appended (cut to 31 characters).
void AppendDigits(uint8_t* name, int32_t n);
// Reads the braced element index that follows (the brace already read):
// a number; false (error 46) otherwise.
bool ReadBracedIndex(EvaluationContext* context, int32_t* index, int16_t error = 46);

// An expression being folded: the value so far, the operator waiting for
// its right operand (3 before the first), whether an operand is expected,
// a sign to apply, and whether the expression stops before an assignment.
struct Operation {
    TypedValue* result;
    uint8_t pending;
    bool expecting;
    bool negate;
    bool flagged;
};
// The value so far (op code) the operand; the operand is used up.
void Combine(Operation& op, TypedValue* operand, EvaluationContext* context);
// A variable without an element brace as an operand: texts, pictures,
// BLOBs and pointers get handles of their own, an array gives its current
// element number.
// A slot, when given, remembers where the name was found (see VariableSlots.h).
void FetchPlainVariableOperand(uint8_t scope, const uint8_t* name, TypedValue* operand, EvaluationContext* context,
                               VariableSlot* slot = nullptr);
// A constant token's value (a text constant takes the text the token
// reader made).
void ConstantOperand(const Token& token, TypedValue* operand);
// --- Decoded lines ---
// The tokens of a line read once: an assignment of operands joined by
// operators, each operand a variable (without suffix, or with an element
// brace holding a variable) or a constant, keeps its names, constants and
// token starts here, so that running it again reads no token. Anything
// else is not decoded (simple stays 0) and runs from its tokens. A line
// with a text constant is not simple either.
// A variable may carry one element brace holding a plain variable
// (name{index}); its index variable is then read as the brace would read it.
// A brace may hold a number constant instead (name{1}): constant is then
// set and value holds the index the brace's expression gives for it.
struct DecodedIndex {
    uint8_t present = 0;
    uint8_t constant = 0;
    int32_t value = 0;
    uint8_t scope = 0;
    uint8_t name[32] = {};
    mutable VariableSlot slot;
};
// Beside the plain shape, a line may assign to a parameter ($n), read
// parameters ($n, without suffix) among its operands, or call a project
// method (name(arguments), each argument operands joined by operators) as
// its whole right side or as the statement itself; such a line has general
// set and simple left at 0, so the compact loops, which know only the plain
// shape, leave it alone.
// A text constant (kDecodedText) keeps its characters, as a length-prefixed
// string, in constant's payload: each read makes a text of them, as the
// token reader does. A line may also hold one plug-in routine called as an
// operand (kDecodedRoutine, its name in name), outside any call's
// arguments, its arguments operands without element braces or calls; the
// line then has no element brace anywhere.
// Outside calls and routines, a line may also call built-in functions that
// only compute a value from their arguments (kDecodedCommand, number the
// index of its entry in commands), each argument operands without calls.
// Such a call may hand the processor to other processes at its end, so no
// element is read after the first one (the target's is checked before).
enum : uint8_t { kDecodedConstant = 0, kDecodedVariable = 1, kDecodedParameter = 2, kDecodedRoutine = 3,
                 kDecodedText = 4, kDecodedCommand = 5 };
enum : uint8_t { kNoDecodedCall = 0, kDecodedCallAssigned = 1, kDecodedCallStatement = 2 };
struct DecodedOperand {
    uint8_t op;       // the operator before it (3 for the first)
    uint8_t variable; // kDecodedVariable of scope and name, kDecodedConstant, kDecodedParameter number
    int16_t number;
    uint8_t scope;
    uint8_t name[32];
    // The start of its last token (the variable, its closing brace, or a
    // routine's closing parenthesis).
    int16_t start;
    TypedValue constant;
    mutable VariableSlot slot;
    DecodedIndex index;
};
// A built-in function called as an operand: its arguments' first operands
// (the last one ends at end, the operand after the call), where the token
// ending each (the semicolon or the closing parenthesis) starts, and where
// its opening parenthesis starts when it has one.
struct DecodedCommand {
    int16_t number = 0;
    uint8_t opened = 0;
    int16_t openStart = 0;
    int16_t argumentCount = 0;
    int16_t argumentFirst[4] = {};
    int16_t argumentEndStart[4] = {};
    int16_t end = 0;
    // How a call walked the command's syntax graph (under the loading that
    // CommandSyntaxStamp answered then; 0: not yet): the type each argument
    // had and the kind the walk fitted it to. Which nodes fit depends only
    // on those types and on how many arguments there are, so a call whose
    // arguments have the same types fits them to the same kinds without the
    // walk.
    mutable uint32_t walkedUnder = 0;
    mutable uint8_t walkTypes[4] = {};
    mutable uint8_t walkKinds[4] = {};
};
struct DecodedLine {
    uint8_t simple = 0;
    uint8_t general = 0;
    // Made again in place when its slot is taken by other code: a line
    // held across a call checks that its stamp is still the one it read.
    uint32_t stamp = 0;
    // The parameter assigned to, -1 for a variable target.
    int16_t targetParameter = -1;
    // A call: the method's name, its arguments' first operands (the last
    // argument ends at operandCount) and where the tokens stand when the
    // call is made (the closing parenthesis, or the name without any).
    uint8_t call = kNoDecodedCall;
    uint8_t methodName[32] = {};
    // Where the method's name was last found in the directory.
    mutable MethodNameMemo methodMemo;
    int16_t argumentCount = 0;
    int16_t argumentFirst[8] = {};
    int16_t callStart = 0;
    uint8_t targetScope = 0;
    uint8_t targetName[32] = {};
    mutable VariableSlot targetSlot;
    DecodedIndex targetIndex;
    int16_t endStart = 0;
    // The routine operand (-1 for none), its arguments' first operands and
    // the operand after its last argument.
    int16_t routineOperand = -1;
    int16_t routineArgumentCount = 0;
    int16_t routineArgumentFirst[8] = {};
    int16_t routineEnd = 0;
    // The routine the operand's name found, kept while the routine tables
    // stand (RoutineTablesStamp) and this decoding does (its stamp).
    mutable int16_t routineFound = 0;
    mutable uint32_t routineTablesStamp = 0;
    mutable uint32_t routineLineStamp = 0;
    // The rounding mode the real constants were converted under.
    int rounding = 0;
    int16_t commandCount = 0;
    DecodedCommand commands[4];
    // The loading of the syntax graphs (CommandSyntaxStamp) its commands
    // were last found decodable under; 0 for none.
    mutable uint32_t commandsChecked = 0;
    int16_t operandCount = 0;
    DecodedOperand operands[16];
    // A line that adds texts to its own target ($t:=$t+"a"+"b"): the target
    // a plain variable, the first operand that variable, every other one a
    // text added; their characters joined (at most 255) in appended, a
    // length-prefixed string. Such a line grows the variable's text where it
    // lies when it can (see AppendToTextThroughSlot).
    uint8_t selfAppend = 0;
    uint8_t appended[256] = {};
};
// The decoded form of the context's code (from its start), made on first
// use and made again whenever the code handle or any of its bytes differ
// from what it was made from; null for code without tokens.
const DecodedLine* DecodedLineOf(EvaluationContext* context);
// Decodes the context's code (from its start) into line, as DecodedLineOf
// would, without keeping it anywhere.
void DecodeLine(EvaluationContext* context, DecodedLine* line);
// Decodes the condition of a line (what follows its keyword, in
// parentheses or not) into line's operands: general is set when it is
// operands joined by operators and nothing else.
void DecodeCondition(EvaluationContext* context, DecodedLine* line);
// For code whose bytes nobody changes (a method form's lines): the decoded
// form DecodedLineOf answered for it (noted with its stamp) while the cache
// still holds it, made from nothing else; null once its place has been
// taken, when DecodedLineOf must be asked again.
const DecodedLine* NotedDecodedLine(Handle code, const DecodedLine* noted, uint32_t stamp);
// --- Statements and calls ---
int16_t ExecuteStatements(uint8_t skip, EvaluationContext* context);
// The statements from their tokens, the decoded form not tried.
int16_t ExecuteStatementTokens(EvaluationContext* context);
// Runs the code's decoded form when it has one and the moment allows it:
// kNotDecoded, with nothing done, when the tokens must run it; kRanShort for
// a line that ran without calling anything (a short line); kRanCall for a
// decoded line that called a method.
// kRanLong for a decoded line that called a plug-in routine (not a short
// line, as from its tokens).
enum DecodedRun { kNotDecoded = 0, kRanShort = 1, kRanCall = 2, kRanLong = 3 };
// A decoded form given (one of a method form) is used in place of the one
// the code's bytes find.
DecodedRun RunDecodedStatement(EvaluationContext* context, const DecodedLine* decoded = nullptr);
// A method line run as statements in the method's frame, exactly as
// ExecuteMethod runs it, without its set-up for other callers; answers
// how it ran (kRanShort: a short line). A decoded form given is that of
// the code when it was decodedSize bytes long: it is used only while the
// code still is.
// A command line of a method form passes its plan slot (the code being
// decodedSize bytes long as well): the plan runs it once made.
struct CommandPlanSlot;
DecodedRun RunStatementLineInFrame(ExecutionFrame* frame, Handle code, const DecodedLine* decoded = nullptr,
                                   int32_t decodedSize = 0, CommandPlanSlot* plan = nullptr);
void ParseAssignmentTarget(AssignmentTarget* target, EvaluationContext* context);
// Calls the project method the token names; its result goes to result
// (undefined when missing: error 21 for a statement, 43 in an expression).
void CallProjectMethod(const uint8_t* token, TypedValue* result, EvaluationContext* context, bool inExpression);
// The project method a call of that name reaches: its position in the
// method directory and its code resource; false when there is none or the
// current user may not run it (the caller then raises what the tokens do).
bool FindCallableMethod(const uint8_t* name, int16_t* position, int16_t* resource);
// The same for a name whose answer the memo notes.
bool FindCallableMethod(const uint8_t* name, int16_t* position, int16_t* resource, MethodNameMemo* memo);
// The call itself, once its parameter block (slot 0 undefined, count
// parameters after it) is made: the method runs, the parameters are
// released and the result (slot 0) goes to result; the block is disposed of.
void InvokeProjectMethod(int16_t position, int16_t resource, Handle block, int16_t count, TypedValue* result,
                         EvaluationContext* context);
// A parameter block of the size (its contents undefined), and its release
// once the call is over: blocks are kept for the next call while a method
// of the process runs.
Handle TakeParameterBlock(int32_t size);
void ReleaseParameterBlock(Handle block);
// Parameter n of the running method as an operand (undefined outside the
// block): a value of its own.
void FetchParameterValue(int32_t n, TypedValue* operand, EvaluationContext* context);
void CallCommandInExpression(int16_t command, TypedValue* result, EvaluationContext* context);
void CallCommandStatement(int16_t command, EvaluationContext* context);
void CallBuiltinCommand(TypedValue* result, ExecutionFrame* frame, EvaluationContext* context);
// The same, noting its walk into the plan when one is given (see
// RecordCommandPlan).
struct CommandPlan;
void CallBuiltinCommandNoting(TypedValue* result, ExecutionFrame* frame, EvaluationContext* context,
                              CommandPlan* recording);
void CallRoutineInExpression(const uint8_t* token, TypedValue* result, EvaluationContext* context);
void CallRoutineAsStatement(const uint8_t* token, EvaluationContext* context);
// The routine of a decoded line's routine operand when the decoded form
// may call it as its tokens would: found, answering a result, declaring as
// many parameters as the line gives and none by reference. 0 otherwise.
int16_t DecodedRoutineOf(const DecodedLine* line);
// Calls it as CallRoutineInExpression would from the line's tokens, its
// arguments folded from the decoded operands.
void CallDecodedRoutine(int16_t routine, const DecodedLine* line, TypedValue* result, EvaluationContext* context);
// Whether the built-in command may be called from a decoded line: one that
// only computes its result from its arguments, whose syntax graph is loaded
// and reads nothing but values, and which takes its argument list as given
// (opened: in parentheses) without an error of the list's own.
bool DecodableCommand(int16_t command, bool opened);
// Calls the line's command `which` as CallCommandInExpression would from the
// tokens, its arguments folded from the decoded operands; false, nothing
// dispatched and result undefined, when an argument holds an element only
// the tokens read.
bool CallDecodedCommand(const DecodedLine* line, int16_t which, TypedValue* result, EvaluationContext* context);
// Keeps (delta 1) or releases (-1) the decoded line's place in the cache
// for the code: while kept, other code is not decoded into it, so a line
// that may hand the processor to other processes runs on in place.
void PinDecodedLine(Handle code, const DecodedLine* line, int delta);
// The cache places held now by runs of lines (for tests).
int32_t HeldDecodedLinePlaces();
// Folds the decoded operands [first, last) into value as the expression
// evaluator folds their tokens (routine, when not 0, being the line's
// routine operand's); false, value released and nothing changed, for an
// element only the tokens read.
bool FoldDecodedOperands(const DecodedLine* line, int16_t first, int16_t last, TypedValue* value,
                         EvaluationContext* context, ProcessRecord* p, int16_t routine = 0);
// Stores a value into a variable whose type is declared, converting it;
// false (error 54, the target undefined) when it cannot.
bool AssignToTarget(Handle table, TypedValue* value, TypedValue* target, uint8_t interprocess,
                    EvaluationContext* context);

// --- Field references ---
// Reads the field a reference body names into value.
void GetFieldBodyValue(const uint8_t* body, TypedValue* value);
// Stores a value into the field a reference body names, as a statement
// does (error 18 for a value the field cannot take).
void StoreIntoField(const uint8_t* body, TypedValue* value, int16_t charPosition, int32_t elementIndex,
                    EvaluationContext* context);

// --- Method lines ---
// The kind of a line's first token (tk::End for an empty line, and for a
// kind that reads as the end).
uint8_t LineCodeKind(Handle code);
// Short lines (decoded assignments, lines that only move through a
// structure) run between two readings of the slice clock at most.
constexpr int kShortLinesPerSliceCheck = 32;
// The short lines run since the clock was read last, and whether the line
// run last was short. One count serves every method of every process: a
// decoded call's own work (its arguments) is short, so the called method's
// first line may wait as after any short line, and the line after the call
// follows from the called method's last line. A process is switched out
// only at a reading of the clock, which restarts the count, or inside a
// line, whose end sets what the next reading sees; a count another
// process left can only bring the next reading nearer.
struct ShortLineCount {
    int lines = 0;
    bool lastShort = false;
};
ShortLineCount& ShortLines();
// What the end line of a counting loop forgives when it compares the
// counter with the end.
constexpr double kCountingLoopAllowance = 0.000001;
// A counting loop whose end line has just found that it goes on: its lines,
// the frame and the line loop's running line and short-line count, the
// loop's first body line and end line, its counter, step and end.
struct CountingLoopTurns {
    Handle lines;
    int16_t lineCount;
    ExecutionFrame* frame;
    int16_t* runningLine;
    int* shortLines; // ShortLines().lines
    int16_t first;
    int16_t endLine;
    uint8_t scope;
    const uint8_t* name;
    double step;
    double end;
};
// Runs turns of the loop in its compact form (made on first use and kept
// in *cache, a handle the line loop disposes of) for as long as its lines
// allow; answers the line the line loop goes on with, not yet run: a line
// of the body or the end line, or the line after the end line with *done
// set when the loop is over (the caller drops its entry). A loop without a
// compact form answers its first body line at once.
int16_t RunCountingLoopTurns(Handle* cache, const CountingLoopTurns& turns, bool* done);
// Whether *cache knows the loop to have no compact form whatever it runs
// under (a line of its body has another shape): RunCountingLoopTurns then
// answers its first body line at once, and does for the rest of the loop.
bool CountingLoopKnownNotCompact(Handle cache, const CountingLoopTurns& turns);
// How many end lines of counting loops the compact form has run so far.
int64_t CompactLoopTurnsRun();
void RunMethodLines(Handle lines, int16_t lineCount, ExecutionFrame* frame, int16_t methodNumber,
                    int16_t* runningLine);
// --- Method forms ---
// The compact form of a whole method: each line's code, its kind, where
// its decoded form lies and, for a line that opens or closes a structure,
// the line the structure's scan arrives at, all read once (a few bytes a
// line: the decoded forms stay in their cache). It is made only for the
// lines of a method read from the structure (SharedMethodCode), which
// nobody changes while they are held: an edited method is read again into
// new lines with a form of their own, so a process still running the old
// lines finishes them as they were.
constexpr int16_t kUnscanned = -2;
// Which of the faster forms lines may run in: every one (the default), the
// method forms without their compact instructions, the decoded lines and
// compact loops without method forms, or none (the tokens alone). Only
// tests that compare the forms change it.
enum class LineForms : uint8_t { All, WithoutCompactForm, WithoutMethodForms, TokensOnly };
extern LineForms gLineForms;
// A built-in command's statement whose arguments are each one number
// constant or one plain variable walks its command's syntax graph to the
// same entries at every run: the walk of a method form's line is noted at
// its first run, and later runs hand the noted entries to the dispatcher,
// leaving the tokens' reading, the process's reference state and the
// interpreter's globals where the walk leaves them. Any other argument
// (an expression, an element, a parameter, a text, the rest of the code)
// or a walk that raised an error notes nothing: the tokens run the line.
struct CommandPlan {
    int16_t command = 0;
    const void* syntax = nullptr;
    // The rounding direction the constants were read under.
    int rounding = 0;
    // Where the walk left the reading of the line.
    int16_t position = 0;
    int16_t tokenStart = 0;
    uint8_t moreArguments = 0;
    uint8_t closing = 0;
    // What the walk wrote of the process's reference state: every field
    // after a variable was read as a reference, the second element index
    // alone after a value was evaluated.
    uint8_t wroteReference = 0;
    uint8_t wroteSecondIndex = 0;
    uint8_t referenceScope = 0;
    int32_t elementIndex = -1;
    int32_t secondElementIndex = -1;
    // The entries as the dispatcher reads them; owned marks a value (which
    // holds no handle), 0 a reference.
    struct Entry {
        uint8_t bytes[sizeof(TypedValue)];
        uint8_t owned;
    };
    std::vector<Entry> entries;
    bool ready = false;
};
// The next built-in command called as a statement (the line's own, when
// armed just before its tokens run) notes its walk into plan, when it can;
// any other command call in between disarms it. Null disarms.
void RecordCommandPlan(CommandPlan* plan);
// Runs a line's command statement from its plan as its tokens would run it
// (from the line's start); false, with nothing done, when the moment does
// not allow it (another rounding, the syntax graphs reloaded, little stack,
// compiled mode): the tokens then run it.
bool RunCommandPlan(const CommandPlan& plan, EvaluationContext* context);
// How many command statements have run from their plans so far.
int64_t CommandPlansRun();
// The plan of a method form's command line, tried once.
struct CommandPlanSlot {
    std::unique_ptr<CommandPlan> plan;
    bool tried = false;
};
struct MethodFormLine {
    Handle code = 0;
    int32_t size = 0;
    uint8_t kind = tk::End;
    // Where the line's scan arrives (-1: nowhere), kUnscanned until asked.
    int16_t target = kUnscanned;
    // Its decoded form as the decoded lines' cache answered it last, and
    // that form's stamp then.
    const DecodedLine* decoded = nullptr;
    uint32_t stamp = 0;
    // For a line that begins with a built-in command.
    CommandPlanSlot command;
};
// The compact form of a whole method: one instruction per line, made with
// the method form, with every jump the line's structure makes found once.
// In the scanned form op is the line's kind and jump the line its
// structure's scan arrives at (-1: none): an If's Else or End if, an Else's
// End if, a While's End while, a For's End for, a Case branch's End case.
// A Case of evaluates its branches' conditions as its scan meets them: it
// keeps the lines its scan stops at, its branches at its own depth
// (caseLines from next on, count of them), then its Else or End case
// (jump). In the linked form jump and next are the header's branch and
// following lines. A line the form cannot vouch for runs as ever.
enum : uint8_t { kOpLinkedCondition = 250, kOpLinkedStatement = 251, kOpAsEver = 252 };
struct CompactInstruction {
    uint8_t op = kOpAsEver;
    // The line runs as a statement (of its own kind, or the linked form's).
    uint8_t statement = 0;
    // Its condition decoded (kConditionDecoded: in conditions[condition]),
    // not tried yet, or not decodable.
    uint8_t conditionState = 0;
    int16_t line = 0;
    int16_t jump = -1;
    int16_t next = 0;
    int16_t count = 0;
    int16_t condition = 0;
};
enum : uint8_t { kConditionUntried = 0, kConditionDecoded = 1, kConditionTokens = 2 };
struct MethodForm {
    Handle lines = 0;
    std::vector<MethodFormLine> line;
    std::vector<CompactInstruction> compact;
    std::vector<int16_t> caseLines;
    // The conditions of If, While, Until and Case branch lines (and the
    // linked form's conditional lines) read as operands joined by operators,
    // owned here (the first sixteen evaluated): nobody else decodes them
    // again.
    std::vector<std::unique_ptr<DecodedLine>> conditions;
};
// Makes the form's compact instructions from its lines' kinds (scanned:
// the line count was negative) or their headers.
void MakeCompactMethod(MethodForm* form, bool scanned);
// How many method runs went by their compact instructions, and how many
// conditions were folded from their decoded operands, so far.
int64_t CompactMethodRuns();
int64_t DecodedConditionsRun();
// The condition of a compact form's line evaluated from its decoded
// operands, exactly as ExecuteMethod would evaluate code's tokens in the
// frame into result; false, with nothing done, when the tokens must.
bool RunDecodedCondition(MethodForm* form, int16_t line, Handle code, ExecutionFrame* frame, TypedValue* result);
// Offers the code's form to the next run of its lines (null: none); the
// line loop that runs them takes it, making it at the first run.
void OfferMethodForm(const SharedMethodCode* code);
// The error method after a line that left an error.
void DivertError(bool scannedForm);

} // namespace interp
