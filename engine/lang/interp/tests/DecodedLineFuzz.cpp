// Fuzz target of the decoded lines: a line run from its decoded form must
// leave exactly what its tokens leave. Built into the interpreter's tests
// (driven there by deterministic mutations of the corpus) and, with QZ_FUZZ
// and clang, as a libFuzzer program of its own.
#include "engine/lang/interp/tests/DecodedLineFuzz.h"

#include "engine/services/EngineResources.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/SharedMethodCode.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/lang/interp/tests/TestCode.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/tests/TestRoutinePlugin.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <map>
#include <sstream>

namespace {

// The methods a line may call, by code resource number.
const std::map<int16_t, std::vector<std::string>> kMethods = {
    {100, {"$0:=$1+$2"}},
    {101, {"$0:=$1"}},
    {102, {"seen:=$1", "$0:=$2"}},
};
const char* const kMethodNames[] = {"Add", "Same", "Note", "Missing"};

void LoadFuzzMethod(int16_t resource, Handle* list, int16_t* count) {
    auto found = kMethods.find(resource);
    if (found != kMethods.end()) *list = Lines(found->second, count);
}

// The routines a line may call: "seven" answers a 16-bit 7; "twice" answers
// twice its long and gives it back one more; "mix" answers its real's whole
// part plus its string's length and gives the real back doubled; "byref"
// takes a variable by reference and stores 5 in it; "none" answers nothing.
const char* const kRoutineNames[] = {"seven", "twice", "mix", "byref", "none"};
const std::vector<uint8_t> kRoutineKinds[] = {{}, {2}, {3, 4}, {10}, {}};
const uint8_t kRoutineResults[] = {1, 2, 2, 2, 0};

void RunFuzzRoutine(int16_t*, int16_t routine, void** blocks, int16_t, void* result) {
    int32_t answer = 0;
    switch (routine) {
    case 1: {
        int16_t seven = 7;
        std::memcpy(result, &seven, 2);
        return;
    }
    case 2: {
        int32_t x;
        std::memcpy(&x, blocks[0], 4);
        answer = int32_t(uint32_t(x) * 2u);
        x = int32_t(uint32_t(x) + 1u);
        std::memcpy(blocks[0], &x, 4);
        break;
    }
    case 3: {
        double r;
        std::memcpy(&r, blocks[0], 8);
        answer = (r > -1e9 && r < 1e9 ? int32_t(r) : 0) + static_cast<const uint8_t*>(blocks[1])[0];
        r *= 2;
        std::memcpy(blocks[0], &r, 8);
        break;
    }
    case 4: {
        TypedValue five{};
        interp::SetLongValue(&five, 5, vt::Long);
        std::memcpy(blocks[0], &five, sizeof five);
        answer = 1;
        break;
    }
    default: return;
    }
    if (result) std::memcpy(result, &answer, 4);
}

// Reads the input byte by byte; past its end every byte reads as 0.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    template <size_t N> const char* pick(const char* const (&list)[N]) { return list[next() % N]; }
};

const char* const kOperands[] = {"a",     "b",      "c",      "$x",     "$y",     "<>g",   "u",
                                 "$1",    "$2",     "$0",     "0x3",    "2.5",    "\"s\"", "0x0",
                                 "arr{1}", "arr{$x}", "arr{a}", "arr{9}", "arr{0}", "-1"};
const char* const kOperators[] = {"+", "-", "*", "/", "&", "|", "=", "#", "<", ">", "<=", ">=", "%", "\\"};
const char* const kTargets[] = {"a", "b", "t", "$x", "$y", "<>g", "fresh"};
const char* const kElements[] = {"arr{1}", "arr{$x}", "arr{a}", "arr{5}", "arr{0}", "arr{$1}", "words{$x}"};
const char* const kParameters[] = {"$0", "$1", "$2", "$3"};

std::string Operands(Reader& in, int most) {
    int count = 1 + in.next() % most;
    std::string s = in.pick(kOperands);
    for (int i = 1; i < count; ++i) s += std::string(" ") + in.pick(kOperators) + " " + in.pick(kOperands);
    return s;
}

// Routines called as operands, fit for the decoded form or not (a missing
// or extra argument, one by reference, no result, a missing routine, an
// element or a routine among the arguments, a variable not yet made).
const char* const kRoutineCalls[] = {"r:seven",       "r:twice(a)",       "r:twice($x)",     "r:twice(<>g)",
                                     "r:twice($1)",   "r:twice(b*2)",     "r:mix(c;\"xy\")", "r:mix($y;$2)",
                                     "r:mix(a;a)",    "r:byref(c)",       "r:none",          "r:twice(arr{1})",
                                     "r:twice(u)",    "r:seven(1)",       "r:twice(a;b)",    "r:mix(r:seven;\"s\")",
                                     "r:nope(a)",     "r:twice(fresh)",   "r:mix(t;t)",      "r:twice($0)"};

// A routine call with an operand before it, after it, both or neither.
std::string RoutineOperands(Reader& in) {
    int shape = in.next();
    std::string s;
    if (shape & 1) s += std::string(in.pick(kOperands)) + " " + in.pick(kOperators) + " ";
    s += in.pick(kRoutineCalls);
    if (shape & 2) s += std::string(" ") + in.pick(kOperators) + " " + in.pick(kOperands);
    return s;
}

// Built-in functions called as operands (@n: command n), fit for the
// decoded form or not: conversions and text functions of every kind of
// argument, a format, an argument of the wrong type (error 59) or one too
// many (24), an element in an argument, an expression, a function inside
// another, a routine in the arguments, a list missing, a command that is no
// function of values, the rounding changed by the function.
const char* const kFunctionCalls[] = {
    "@10($x)",         "@10(c;2)",          "@10($y*2.5)",       "@16(t)",           "@16(\"abc\")",
    "@90(0x41)",       "@90(b)",            "@12(\"hello\";$1;2)", "@91(a)",          "@99(-1)",
    "@94(c;1)",        "@16(arr{1})",       "@10(arr{$x})",      "@16(@10(a))",      "@10",
    "@10(a;b;c)",      "@16(r:seven)",      "@11(\"12\")",       "@15(\"l\";\"hello\")", "@95(<>g;0x0)",
    "@16(arr{9})",     "@10(m:Add(a;b))",   "@13(t)",            "@98($2;0x3)",      "@10(arr{a})",
    "@16(words{$x})",  "@16(words{1})"};

// One to three functions joined by operators, each with an operand before
// it or not.
std::string FunctionOperands(Reader& in) {
    int count = 1 + in.next() % 3;
    std::string s;
    for (int i = 0; i < count; ++i) {
        if (i) s += std::string(" ") + in.pick(kOperators) + " ";
        if (in.next() & 1) s += std::string(in.pick(kOperands)) + " " + in.pick(kOperators) + " ";
        s += in.pick(kFunctionCalls);
    }
    return s;
}

std::string Call(Reader& in) {
    std::string s = std::string("m:") + in.pick(kMethodNames);
    int arguments = in.next() % 4;
    if (arguments == 0) return s;
    s += "(";
    for (int i = 0; i < arguments; ++i) s += (i ? ";" : "") + Operands(in, 2);
    return s + ")";
}

// The line the bytes after the eight value bytes read as.
std::string LineOf(Reader& in) {
    switch (in.next() % 10) {
    case 0: return std::string(in.pick(kTargets)) + ":=" + Operands(in, 4);
    case 1: return std::string(in.pick(kElements)) + ":=" + Operands(in, 3);
    case 2: return std::string(in.pick(kParameters)) + ":=" + Operands(in, 3);
    case 3: return std::string(in.pick(kTargets)) + ":=" + Call(in);
    case 4: return std::string(in.pick(kParameters)) + ":=" + Call(in);
    case 6: return std::string(in.pick(kTargets)) + ":=" + RoutineOperands(in);
    case 7: return std::string(in.pick(kParameters)) + ":=" + RoutineOperands(in);
    case 8: return std::string(in.pick(kTargets)) + ":=" + FunctionOperands(in);
    case 9: return std::string(in.pick(kElements)) + ":=" + FunctionOperands(in);
    default: return Call(in);
    }
}

// The condition the bytes after the line read as, and whether strict checks
// are on: operands joined by operators (comparisons among them) or built-in
// functions, in parentheses or not.
std::string ConditionOf(Reader& in, bool* strict) {
    const uint8_t shape = in.next();
    *strict = (shape & 8) != 0;
    std::string c = (shape >> 1) % 4 == 3 ? FunctionOperands(in) : Operands(in, 4);
    return shape & 1 ? "(" + c + ")" : c;
}

// The line and the condition in every structure that evaluates one; loops
// stop with an error (a number added to a text) at their third turn.
std::vector<std::string> MethodOf(const std::string& line, const std::string& condition) {
    return {"n:=0",
            "If " + condition, line, "Else", "n:=n+10", "End if",
            "Case of", ": " + condition, "n:=n+100", ": (n>100)", "n:=n+1000", "Else", "n:=n+10000", "End case",
            "Repeat", line, "n:=n+1", "If (n>=30)", "n:=n+\"stop\"", "End if", "Until " + condition,
            "While " + condition, line, "n:=n+1", "If (n>=40)", "n:=n+\"stop\"", "End if", "End while"};
}

// A starting value from one byte: undefined (nothing stored), a long, a
// real, a text, a boolean.
bool ValueOf(uint8_t b, TypedValue* v) {
    *v = TypedValue{};
    int n = b / 5;
    switch (b % 5) {
    case 0: return false;
    case 1: interp::SetLongValue(v, n - 20, vt::Long); return true;
    case 2: interp::SetReal(v, n / 4.0 - 3); return true;
    case 3: {
        Handle h = TbxNewHandle(1);
        TbxDeref(h)[0] = uint8_t('a' + n % 26);
        interp::SetText(v, 1, h);
        return true;
    }
    default: interp::SetBoolean(v, n % 2); return true;
    }
}

std::vector<uint8_t> Name(const char* name) {
    std::vector<uint8_t> n(std::strlen(name) + 1);
    n[0] = uint8_t(n.size() - 1);
    std::memcpy(n.data() + 1, name, n[0]);
    return n;
}

// The variables, the array, the locals, the interprocess variable and the
// parameters as the first eight bytes give them; the same bytes give the
// same start every time.
struct Start {
    Handle block = 0;
    ExecutionFrame frame{};
};

void Store(void (*store)(const uint8_t*, const TypedValue*), const char* name, uint8_t b) {
    TypedValue v;
    if (!ValueOf(b, &v)) return;
    store(Name(name).data(), &v);
}

void Set(const uint8_t* values, Start* start) {
    ProcessRecord* p = CurrentProcessRecord();
    DisposeVariableTable(&p->variableTable, &p->variableCount);
    DisposeVariableTable(&p->localVariableTable, &p->localVariableCount);
    p->localVariableTable = TbxNewHandle(0);
    p->localVariableCount = 0;
    Store(StoreVariable, "a", values[0]);
    Store(StoreVariable, "b", values[1]);
    Store(StoreVariable, "c", values[2]);
    Store(StoreLocalVariable, "$x", values[3]);
    Store(StoreLocalVariable, "$y", values[4]);
    // The code's "<>g" is the interprocess variable named "g".
    TypedValue old;
    FetchInterprocessVariable(Name("g").data(), &old);
    DisposeValue(&old);
    TypedValue g;
    if (!ValueOf(values[5], &g)) interp::SetLongValue(&g, 7, vt::Long);
    StoreInterprocessVariable(Name("g").data(), &g);
    TypedValue array{};
    array.type = vt::Undefined;
    DeclareArray(&array, vt::Long, 3, true, 0);
    for (int32_t i = 1; i <= 3; ++i) {
        TypedValue element;
        interp::SetLongValue(&element, 10 * i, vt::Long);
        p->elementIndex = i;
        p->secondElementIndex = -1;
        StoreCurrentArrayElement(&array, &element);
    }
    StoreVariable(Name("arr").data(), &array);
    // A text array, as a report builds its lines into.
    TypedValue words{};
    words.type = vt::Undefined;
    DeclareArray(&words, vt::Text, 3, true, 0);
    for (int32_t i = 1; i <= 3; ++i) {
        TypedValue element;
        Handle h = TbxNewHandle(i);
        std::memset(TbxDeref(h), 'w', size_t(i));
        interp::SetText(&element, int16_t(i), h);
        p->elementIndex = i;
        p->secondElementIndex = -1;
        StoreCurrentArrayElement(&words, &element);
        DisposeValue(&element);
    }
    StoreVariable(Name("words").data(), &words);
    start->block = TbxNewHandleClear(int32_t(3 * sizeof(TypedValue)));
    for (int i = 0; i < 3; ++i) {
        TypedValue v;
        if (i == 0 || !ValueOf(values[5 + i], &v)) {
            v = TypedValue{};
            v.type = vt::Undefined;
        }
        std::memcpy(TbxDeref(start->block) + i * sizeof(TypedValue), &v, sizeof v);
    }
    start->frame = ExecutionFrame{};
    start->frame.parameterCount = 2;
    start->frame.parameterBlock = start->block;
    p->elementIndex = p->secondElementIndex = -1;
}

std::string Describe(const TypedValue& v) {
    std::string d = std::to_string(v.type) + ":";
    if (v.type == vt::Text) {
        Handle h = interp::TextHandleOf(&v);
        int32_t n = interp::TextLengthOf(&v);
        return d + (h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(n)) : "-");
    }
    if (v.type == vt::Undefined || IsArrayType(v.type)) return d;
    // Only the bytes the type uses: the rest of the payload means nothing.
    int bytes = v.type == vt::Long || v.type == vt::Time ? 4 : v.type == vt::Date ? 6 : v.type == vt::Boolean ? 1 : 8;
    for (int i = 0; i < bytes; ++i) d += std::to_string(v.payload[i]) + ",";
    return d;
}

std::string Fetched(void (*fetch)(const uint8_t*, TypedValue*), const char* name) {
    TypedValue v;
    fetch(Name(name).data(), &v);
    // The fetched value is the variable's own (its handles stay with it).
    return std::string(" ") + name + " " + Describe(v);
}

// What a run left, then the start released.
std::string Left(Start* start) {
    ProcessRecord* p = CurrentProcessRecord();
    std::string d = "error " + std::to_string(LastError);
    LastError = 0;
    for (const char* name : {"a", "b", "c", "t", "fresh", "seen", "n"}) d += Fetched(FetchVariable, name);
    for (const char* name : {"$x", "$y"}) d += Fetched(FetchLocalVariable, name);
    d += Fetched(FetchInterprocessVariable, "g");
    for (const char* name : {"arr", "words"}) {
        TypedValue array;
        FetchVariable(Name(name).data(), &array);
        d += std::string(" ") + name + " " + std::to_string(array.type);
        if (!IsArrayType(array.type)) continue;
        d += " at " + std::to_string(interp::Get<int16_t>(&array, vt::ArrayCurrent));
        for (int32_t i = 0; i <= 3; ++i) {
            TypedValue element;
            element.type = vt::Undefined;
            p->elementIndex = i;
            p->secondElementIndex = -1;
            GetCurrentArrayElement(&array, &element);
            d += " " + Describe(element);
            interp::Release(&element);
        }
    }
    for (int i = 0; i < 3; ++i) {
        auto* slot = reinterpret_cast<TypedValue*>(TbxDeref(start->block) + i * sizeof(TypedValue));
        d += " $" + std::to_string(i) + " " + Describe(*slot);
        DisposeValue(slot);
    }
    TbxDisposeHandle(start->block);
    start->block = 0;
    ResetErrorReporting();
    return d;
}

// The line from its tokens alone, in the frame, as the line loop would
// run it had it no decoded form.
void RunTokens(ExecutionFrame* frame, Handle code) {
    ExecutionFrame* saved = CurrentExecutionFrame;
    CurrentExecutionFrame = frame;
    frame->runningCode = code;
    EvaluationContext context;
    uint8_t state = TbxHGetState(code);
    TbxLockHandle(code);
    interp::InitContext(&context, code, frame, 0);
    interp::ExecuteStatementTokens(&context);
    TbxHSetState(code, state);
    interp::Release(&context.scratch);
    CurrentExecutionFrame = saved;
}

// The method the input reads as, in the line forms given, twice from the
// same start (the second run takes the form the first one made), in a
// method form of its own; what it left, with the line each run stopped at
// and its error.
std::string RunMethod(const uint8_t* values, const std::vector<std::string>& text, bool strict,
                      interp::LineForms forms) {
    auto code = std::make_shared<SharedMethodCode>();
    code->lines = Lines(text, &code->count);
    Handle properties = TbxNewHandleClear(4);
    const uint16_t flags = strict ? 0x100 : 0;
    std::memcpy(TbxDeref(properties) + 2, &flags, 2);
    gStructure.properties = properties;
    Start start;
    Set(values, &start);
    interp::gLineForms = forms;
    std::string d;
    for (int turn = 0; turn < 2; ++turn) {
        int16_t running = 0;
        LastError = 0;
        interp::OfferMethodForm(code.get());
        interp::RunMethodLines(code->lines, code->count, &start.frame, 0, &running);
        interp::OfferMethodForm(nullptr);
        d += "line " + std::to_string(running) + " error " + std::to_string(LastError) + "; ";
    }
    interp::gLineForms = interp::LineForms::All;
    gStructure.properties = 0;
    TbxDisposeHandle(properties);
    return d + Left(&start);
}

bool gStarted = false;
// The engine's resource file, for the functions' syntax graphs.
int16_t gShippedFile = -1;

} // namespace

std::string DecodedLineText(const uint8_t* data, size_t size) {
    Reader in{data, size, 8};
    return LineOf(in);
}

std::string DecodedConditionText(const uint8_t* data, size_t size, bool* strict) {
    Reader in{data, size, 8};
    LineOf(in);
    bool on = false;
    std::string condition = ConditionOf(in, &on);
    if (strict) *strict = on;
    return condition;
}

std::string DecodedLineDifference(const uint8_t* data, size_t size, bool* decoded) {
    uint8_t values[8] = {};
    if (size) std::memcpy(values, data, size < 8 ? size : 8);
    Handle code = Tokens(DecodedLineText(data, size));
    LastError = 0;
    Start start;
    // The line run twice in a row (the second run finds what the first
    // noted), from the same start: as the line loop runs it, again so (with
    // the decoded form already made), from the tokens, and as a line of a
    // method form runs it (its decoded form its own, kept between runs).
    std::string runs[4];
    interp::DecodedLine own;
    {
        uint8_t state = TbxHGetState(code);
        TbxLockHandle(code);
        EvaluationContext context;
        interp::InitContext(&context, code, &start.frame, 0);
        interp::DecodeLine(&context, &own);
        interp::Release(&context.scratch);
        TbxHSetState(code, state);
    }
    for (int run = 0; run < 4; ++run) {
        Set(values, &start);
        for (int turn = 0; turn < 2; ++turn) {
            int16_t error = LastError;
            LastError = 0;
            if (run < 2) {
                interp::DecodedRun route = interp::RunStatementLineInFrame(&start.frame, code);
                if (decoded && run == 0 && turn == 0) *decoded = route != interp::kNotDecoded;
            } else if (run == 2) {
                RunTokens(&start.frame, code);
            } else {
                interp::RunStatementLineInFrame(&start.frame, code, &own,
                                                TbxGetHandleSize(code));
            }
            if (LastError == 0) LastError = error;
        }
        runs[run] = Left(&start);
    }
    DisposeCode(code);
    // The line and the condition in a method, in every form: its tokens,
    // its decoded lines, its method form, its compact instructions.
    bool strict = false;
    const std::string condition = DecodedConditionText(data, size, &strict);
    const std::vector<std::string> method = MethodOf(DecodedLineText(data, size), condition);
    const interp::LineForms forms[4] = {interp::LineForms::TokensOnly, interp::LineForms::WithoutMethodForms,
                                        interp::LineForms::WithoutCompactForm, interp::LineForms::All};
    std::string methods[4];
    for (int form = 0; form < 4; ++form) methods[form] = RunMethod(values, method, strict, forms[form]);
    if (runs[0] == runs[2] && runs[1] == runs[2] && runs[3] == runs[2] && methods[1] == methods[0] &&
        methods[2] == methods[0] && methods[3] == methods[0])
        return {};
    return "decoded: " + runs[0] + "\nagain:   " + runs[1] + "\ntokens:  " + runs[2] + "\nform:    " + runs[3] +
           "\nmethod with the condition " + condition + (strict ? " (strict)" : "") + ":\ntokens:  " + methods[0] +
           "\ndecoded: " + methods[1] + "\nform:    " + methods[2] + "\ncompact: " + methods[3];
}

int FuzzDecodedLine(const uint8_t* data, size_t size) {
    std::string difference = DecodedLineDifference(data, size);
    FuzzCheck(difference.empty(), ("the decoded line differs from its tokens: " + DecodedLineText(data, size) + "\n" +
                                   difference)
                                      .c_str());
    uint8_t values[8] = {};
    if (size) std::memcpy(values, data, size < 8 ? size : 8);
    // Run once more to answer whether it ran clean.
    Handle code = Tokens(DecodedLineText(data, size));
    Start start;
    Set(values, &start);
    interp::RunStatementLineInFrame(&start.frame, code);
    bool clean = LastError == 0;
    Left(&start);
    DisposeCode(code);
    return clean ? 1 : 0;
}

void StartDecodedLineFuzz() {
    if (gStarted) return;
    gStarted = true;
#ifdef QZ_ENGINE_RESOURCE_FILE
    std::ostringstream err;
    gShippedFile = OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err);
    ResetCommandSyntax();
#endif
    MakeIdleTestProcesses(1);
    CurrentProcessRecord()->noYield = 1;
    LastError = 0;
    SetCompanionResourceHook(LoadFuzzMethod);
    Handle directory = TbxNewHandleClear(int32_t(kMethodEntrySize * 3));
    for (int16_t i = 0; i < 3; ++i) {
        uint8_t* entry = TbxDeref(directory) + kMethodEntrySize * i;
        std::vector<uint8_t> n = Name(kMethodNames[i]);
        std::memcpy(entry, n.data(), n.size());
        int16_t resource = int16_t(100 + i);
        std::memcpy(entry + kMethodResourceOffset, &resource, 2);
    }
    gStructure.methodDirectory = directory;
    gStructure.methodCount = 3;
    std::vector<PluginCommandEntry> routines;
    for (size_t i = 0; i < std::size(kRoutineNames); ++i)
        routines.push_back(TestRoutineEntry(Name(kRoutineNames[i]).data(), kRoutineKinds[i], kRoutineResults[i]));
    InstallTestRoutines(routines, RunFuzzRoutine);
}

void EndDecodedLineFuzz() {
    if (!gStarted) return;
    gStarted = false;
    ProcessRecord* p = CurrentProcessRecord();
    DisposeVariableTable(&p->variableTable, &p->variableCount);
    DisposeVariableTable(&p->localVariableTable, &p->localVariableCount);
    ResetVariableState();
    TbxDisposeHandle(gStructure.methodDirectory);
    gStructure.methodDirectory = 0;
    gStructure.methodCount = 0;
    SetCompanionResourceHook(nullptr);
    RemoveTestRoutines();
    ClearTestProcesses();
    if (gShippedFile >= 1) {
        ResetCommandSyntax();
        TbxCloseResFile(gShippedFile);
        gShippedFile = -1;
    }
    LastError = 0;
    ResetErrorReporting();
}

std::vector<std::vector<uint8_t>> DecodedLineCorpus() {
    // Eight value bytes, then the shape and its choices (see LineOf).
    return {
        {6, 7, 8, 11, 12, 13, 6, 16, 0, 0, 3, 0, 0, 1, 3},   // a:=a*b*c*$x
        {6, 7, 8, 11, 12, 13, 6, 16, 0, 2, 2, 7, 0, 8},      // t:=$1+$2
        {6, 7, 8, 11, 12, 13, 6, 16, 1, 1, 1, 14, 0, 15},    // arr{$x}:=arr{1}+arr{$x}
        {6, 7, 8, 11, 12, 13, 6, 16, 2, 0, 0, 7},            // $0:=$1
        {6, 7, 8, 11, 12, 13, 6, 16, 3, 2, 0, 2, 0, 0, 1, 0, 10},     // t:=m:Add(a;0x3)
        {6, 7, 8, 11, 12, 13, 6, 16, 5, 2, 3, 0, 7, 1, 0, 8},         // m:Note(...)
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 6},                         // fresh:=u
        {3, 8, 13, 18, 23, 4, 9, 14, 0, 0, 1, 0, 0, 2},               // texts and booleans
        {6, 7, 8, 11, 12, 13, 6, 16, 1, 3, 1, 17},                    // an element past the end
        {6, 7, 8, 11, 12, 13, 6, 16, 4, 0, 3, 0, 0, 5, 9},            // $0:=m:Add(...)
        {6, 7, 8, 11, 12, 13, 6, 16, 6, 0, 3, 0, 0, 2, 0, 11},        // a:=a+r:twice($x)+2.5
        {6, 7, 8, 11, 12, 13, 6, 16, 6, 2, 0, 6},                     // t:=r:mix(c;"xy")
        {6, 7, 8, 11, 12, 13, 6, 16, 7, 0, 1, 8, 0, 7},               // $0:=$2+r:mix($y;$2)
        {6, 7, 8, 11, 12, 13, 6, 16, 6, 3, 2, 4, 0, 1},               // $x:=r:twice($1)+b
        {6, 7, 8, 11, 12, 13, 6, 16, 6, 0, 0, 0},                     // a:=r:seven
        {6, 7, 8, 11, 12, 13, 6, 16, 6, 1, 0, 1},                     // b:=r:twice(a)
        {6, 7, 8, 11, 12, 13, 6, 16, 6, 5, 0, 3},                     // <>g:=r:twice(<>g)
        // A report's lines: texts of numbers and characters into an element,
        // and the length of an element summed.
        {6, 7, 8, 111, 102, 13, 6, 16, 9, 6, 2, 1, 12, 0, 0, 0, 0, 5, 0, 0, 2}, // words{$x}:="s"+@10($x)+...
        {6, 7, 8, 111, 102, 13, 6, 16, 8, 4, 0, 1, 4, 0, 25},                   // $y:=$y+@16(words{$x})
        {6, 7, 8, 111, 102, 13, 6, 16, 8, 2, 2, 1, 12, 0, 0, 0, 0, 5, 0, 0, 2}, // t:="s"+@10($x)+...
        {6, 7, 8, 111, 102, 13, 6, 16, 8, 0, 1, 0, 7, 3, 0, 10},                // an element after a function
        {6, 7, 8, 111, 102, 13, 6, 16, 9, 1, 0, 0, 12},                         // arr{$1}:=@10(c;2)
        // A line, then a condition: a:=b, (a < b)
        {6, 7, 8, 11, 12, 13, 6, 16, 0, 0, 0, 1, 1, 1, 0, 8, 1},
        {6, 7, 8, 11, 12, 13, 6, 16, 0, 0, 0, 1, 8, 2, 0, 0, 3, 11, 11},  // a + $x >= 2.5, strict
        {6, 7, 8, 11, 12, 13, 6, 16, 1, 1, 1, 14, 0, 15, 1, 1, 15, 7, 7}, // arr{$x}:=...; (arr{$x} # $1)
        {6, 7, 8, 11, 12, 13, 6, 16, 0, 0, 0, 1, 9, 0, 2},                // (c), strict: no boolean
        {6, 7, 8, 111, 102, 13, 6, 16, 0, 0, 0, 1, 7, 0, 1, 0, 8, 3},     // (a < @16(t))
        {3, 8, 13, 18, 23, 4, 9, 14, 0, 0, 0, 1, 0, 1, 12, 6, 5},         // "s" = <>g
        // Texts added to the target's own text, of each scope, and to a
        // variable that holds no text.
        {3, 8, 13, 18, 23, 4, 9, 14, 0, 0, 2, 0, 0, 12, 0, 12},           // a:=a+"s"+"s"
        {3, 8, 13, 18, 23, 4, 9, 14, 0, 3, 1, 3, 0, 12},                  // $x:=$x+"s"
        {3, 8, 13, 18, 23, 13, 9, 14, 0, 5, 1, 5, 0, 12},                 // <>g:=<>g+"s"
        {6, 7, 8, 11, 12, 13, 6, 16, 0, 0, 1, 0, 0, 12},                  // a:=a+"s", a long
    };
}

#ifdef QZ_FUZZ_MAIN
#include "engine/services/InternationalTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        LoadInternationalTables();
        StartDecodedLineFuzz();
        return true;
    }();
    (void)started;
    FuzzDecodedLine(data, size);
    return 0;
}
#endif
