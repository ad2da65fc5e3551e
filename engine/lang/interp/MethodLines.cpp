// The line loop of an interpreted method and its control structures. In the
// linked form every line's header names its successors; in the scanned form
// the structure is found at run time from the first token of each line, by
// looking ahead over the following lines with a nesting depth.
#include "engine/lang/interp/Evaluation.h"

#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/process/ProcessGlobals.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/DebuggerWindows.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "platform/toolbox/Memory.h"

using namespace interp;

namespace {

// One open loop: where to go back to, and for a counting loop its variable,
// step and end.
struct ControlStackEntry {
    int16_t line;
    uint8_t name[32];
    uint8_t scope;
    uint8_t started;
    // Set once the compact form is known to have nothing for this loop:
    // its turns go straight back to the body.
    uint8_t notCompact;
    double step;
    double end;
    // Where the loop variable was found last.
    VariableSlot slot;
};

struct LineLoop {
    Handle lines;
    int16_t count;
    ExecutionFrame* frame;
    int16_t methodNumber;
    int16_t* runningLine;
    Handle stack = 0;
    int16_t depth = 0;
    // The compact forms of its counting loops.
    Handle compact = 0;
    // The method's form, when its lines have one, and whether its lines
    // run by its compact instructions.
    MethodForm* form = nullptr;
    bool byInstructions = false;
};

ShortLineCount gShortLineCount;
int64_t gCompactRuns = 0;

// The form's entry of a line, while its code is live at the size it had when
// the form was made (a held method's lines are never changed; a line that
// was purged or resized all the same is read as ever).
[[gnu::always_inline]] inline MethodFormLine* FormLineOf(const LineLoop& loop, int16_t line) {
    if (line < 1 || line > int16_t(loop.form->line.size())) return nullptr;
    MethodFormLine& entry = loop.form->line[size_t(line - 1)];
    const tbxmem::Slot* s = tbxmem::LiveSlot(entry.code);
    return s && s->data && s->size == entry.size ? &entry : nullptr;
}

// The same, asked before every line: most lines have no form at all.
[[gnu::always_inline]] inline MethodFormLine* FormLine(const LineLoop& loop, int16_t line) {
    return loop.form ? FormLineOf(loop, line) : nullptr;
}

// A line's code from the method's list of lines, where its form has no
// entry for it.
[[gnu::always_inline]] inline Handle ListedLineAt(const LineLoop& loop, int16_t line) {
    if (line < 1 || line > loop.count) return 0;
    int32_t size;
    const Ptr lines = TbxDerefSized(loop.lines, &size);
    if (size < 4 * line) return 0;
    Handle code;
    std::memcpy(&code, lines + 4 * (line - 1), 4);
    return code;
}

Handle LineAt(const LineLoop& loop, int16_t line) {
    if (const MethodFormLine* entry = FormLine(loop, line)) return entry->code;
    return ListedLineAt(loop, line);
}

// The kind of a line's first token (8 for an empty line, and for a kind
// that reads as the end).
[[gnu::always_inline]] inline uint8_t CodeKindInline(Handle code) {
    // The header's byte count, read as CodeByteCount reads it, from one
    // dereference: this runs before every line.
    int32_t size = 0;
    const uint8_t* bytes = code ? reinterpret_cast<const uint8_t*>(TbxDerefSized(code, &size)) : nullptr;
    if (!bytes || size < kCodeHeaderSize) return tk::End;
    uint16_t count;
    std::memcpy(&count, bytes + kCodeCountOffset, 2);
    if (count == 0 || count == kCompiledStubCount) return tk::End;
    uint8_t kind = bytes[kCodeHeaderSize];
    return kind == kReservedToken || kind > kLastTokenKind ? uint8_t(tk::End) : kind;
}

uint8_t CodeKind(Handle code) { return CodeKindInline(code); }

uint8_t LineKind(const LineLoop& loop, int16_t line) {
    if (const MethodFormLine* entry = FormLine(loop, line)) return entry->kind;
    return CodeKind(LineAt(loop, line));
}

const SharedMethodCode* gOfferedCode = nullptr;

} // namespace

LineForms interp::gLineForms = LineForms::All;

namespace {

// The form of the lines the line loop is about to run, when their code was
// offered one; made at their first run.
MethodForm* TakeOfferedForm(Handle lines, int16_t lineCount) {
    const SharedMethodCode* code = gOfferedCode;
    gOfferedCode = nullptr;
    if (!code || !lines || code->lines != lines || code->count != lineCount ||
        (gLineForms != LineForms::All && gLineForms != LineForms::WithoutCompactForm))
        return nullptr;
    if (code->form) return code->form.get();
    auto form = std::make_shared<MethodForm>();
    form->lines = lines;
    int32_t size;
    const Ptr bytes = TbxDerefSized(lines, &size);
    int32_t count = std::min<int32_t>(lineCount < 0 ? -lineCount : lineCount, bytes ? size / 4 : 0);
    form->line.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        MethodFormLine& entry = form->line[size_t(i)];
        std::memcpy(&entry.code, bytes + 4 * i, 4);
        const tbxmem::Slot* s = tbxmem::LiveSlot(entry.code);
        // A line the form cannot vouch for is read as ever.
        entry.size = s && s->data ? s->size : -1;
        entry.kind = CodeKind(entry.code);
    }
    MakeCompactMethod(form.get(), lineCount < 0);
    code->form = form;
    return form.get();
}

// The decoded form of a form's statement line: the one noted while the
// cache still holds it, else asked of the cache (which decodes it when it
// must) and noted; null for a line without tokens.
const DecodedLine* FormDecodedLine(LineLoop& loop, MethodFormLine* entry) {
    if (const DecodedLine* noted = NotedDecodedLine(entry->code, entry->decoded, entry->stamp)) return noted;
    entry->decoded = nullptr;
    if (entry->size < kCodeHeaderSize) return nullptr;
    uint8_t state = TbxHGetState(entry->code);
    TbxLockHandle(entry->code);
    EvaluationContext context;
    InitContext(&context, entry->code, loop.frame, 0);
    const DecodedLine* decoded = DecodedLineOf(&context);
    DisposeValue(&context.scratch);
    TbxHSetState(entry->code, state);
    // A line of another shape is noted too: the tokens run it at once.
    if (!decoded) return nullptr;
    entry->decoded = decoded;
    entry->stamp = decoded->stamp;
    return decoded;
}

[[gnu::always_inline]] inline ControlStackEntry* Top(LineLoop& loop) {
    return loop.depth > 0 ? reinterpret_cast<ControlStackEntry*>(TbxDeref(loop.stack)) + loop.depth - 1 : nullptr;
}

bool Push(LineLoop& loop, const ControlStackEntry& entry) {
    int32_t size = int32_t(sizeof(ControlStackEntry)) * (loop.depth + 1);
    if (!loop.stack) loop.stack = TbxNewHandle(size);
    else TbxSetHandleSize(loop.stack, size);
    if (!loop.stack || TbxMemError()) return false;
    ++loop.depth;
    *Top(loop) = entry;
    return true;
}

void Pop(LineLoop& loop) {
    if (loop.depth == 0) return;
    --loop.depth;
    TbxSetHandleSize(loop.stack, int32_t(sizeof(ControlStackEntry)) * loop.depth);
}

// Scans forward from line for the line that ends a structure.
enum class Scan { IfFalse, Else, CaseOf, CaseBranch, While, For };

// Each line's kind comes from kindOf; a Case of's branch at its own depth
// goes to branch, which answers 1 (the scan stops there), 0 (it goes on) or
// -1 (an error: the scan answers 0).
template <typename KindOf, typename Branch>
int16_t ScanLines(int16_t line, int16_t count, Scan scan, KindOf kindOf, Branch branch) {
    int16_t depth = 0;
    for (int16_t n = int16_t(line + 1); n <= count; ++n) {
        uint8_t kind = kindOf(n);
        switch (scan) {
        case Scan::While:
        case Scan::For:
            if (kind == (scan == Scan::For ? tk::For : tk::While)) ++depth;
            else if (kind == (scan == Scan::For ? tk::EndFor : tk::EndWhile)) {
                if (depth == 0) return n;
                --depth;
            }
            break;
        case Scan::IfFalse:
            if (kind == tk::If || kind == tk::CaseOf) ++depth;
            else if (kind == tk::Else && depth == 0) return n;
            else if (kind == tk::EndIf) {
                if (depth == 0) return n;
                --depth;
            } else if (kind == tk::EndCase && depth >= 1) --depth;
            break;
        case Scan::Else:
            if (kind == tk::If || kind == tk::CaseOf) ++depth;
            else if (kind == tk::EndIf || kind == tk::EndCase) {
                if (depth == 0) return n;
                --depth;
            }
            break;
        case Scan::CaseOf:
            if (kind == tk::If || kind == tk::CaseOf) ++depth;
            else if (kind == tk::Else && depth == 0) return n;
            else if (kind == tk::EndIf && depth >= 1) --depth;
            else if (kind == tk::CaseBranch && depth == 0) {
                int answer = branch(n);
                if (answer != 0) return answer > 0 ? n : 0;
            } else if (kind == tk::EndCase) {
                if (depth == 0) return n;
                --depth;
            }
            break;
        case Scan::CaseBranch:
            if (kind == tk::CaseOf) ++depth;
            else if (kind == tk::EndCase) {
                if (depth == 0) return n;
                --depth;
            }
            break;
        }
    }
    return -1;
}

// The database's strict checks: bit 8 of the properties' flags word.
bool StrictChecks() {
    Handle properties = gStructure.properties;
    if (!properties || TbxGetHandleSize(properties) < 4) return false;
    uint16_t flags;
    std::memcpy(&flags, TbxDeref(properties) + 2, 2);
    return (flags & 0x100) != 0;
}

// entry: the line's form entry as the caller found it (null: none).
[[gnu::always_inline]] inline void RunStatementLineOfEntry(LineLoop& loop, MethodFormLine* entry, Handle code) {
    const DecodedLine* decoded = nullptr;
    int32_t size = 0;
    CommandPlanSlot* plan = nullptr;
    if (entry && entry->code == code) {
        decoded = FormDecodedLine(loop, entry);
        size = entry->size;
        if (entry->kind == tk::Command && gLineForms != LineForms::WithoutMethodForms &&
            gLineForms != LineForms::TokensOnly)
            plan = &entry->command;
    }
    // After a decoded call the called method's last line said it.
    DecodedRun run = RunStatementLineInFrame(loop.frame, code, decoded, size, plan);
    if (run != kRanCall) gShortLineCount.lastShort = run == kRanShort;
}

void RunStatementLine(LineLoop& loop, int16_t line, Handle code) {
    RunStatementLineOfEntry(loop, FormLine(loop, line), code);
}

// 1 the condition holds, 0 it does not, -1 it is not a boolean (error 55
// under strict checks in the scanned form).
// In the compact form a decoded condition is folded from its operands.
int EvaluateCondition(LineLoop& loop, int16_t line, bool scanned) {
    ExecutionFrame* f = loop.frame;
    Handle code = LineAt(loop, line);
    TypedValue result;
    if (!loop.byInstructions || !RunDecodedCondition(loop.form, line, code, f, &result))
        ExecuteMethod(f->tableDefinition, f->commandContext, f->third, code, 0, &result, f->contextByte, f->table,
                      f->secondContextByte, f->contextLong, 0, f->parameterCount, f->parameterBlock, f);
    int answer = result.type == vt::Boolean ? (BooleanOf(&result) ? 1 : 0) : -1;
    DisposeValue(&result);
    if (answer < 0 && scanned && LastError == 0 && StrictChecks()) RaiseErrorInCode(55, code);
    return answer;
}


// The start value of a counting loop in the numeric type of its variable.
void ConvertForStartValue(TypedValue* value, const TypedValue* variable) {
    if (value->type == variable->type) return;
    switch (variable->type) {
    case vt::Real: SetReal(value, NumberAsReal(value)); break;
    case vt::Long:
    case vt::Time: SetLongValue(value, ValueToLong(value), variable->type); break;
    case vt::EightByte:
        if (value->type == vt::Real) {
            double x = RealOf(value);
            SetEightByte(value, RealToInt64(&x));
        } else if (value->type == vt::Long || value->type == vt::Time) {
            SetEightByte(value, LongOf(value));
        }
        break;
    default: break;
    }
}

void FetchLoopVariable(ControlStackEntry& entry, TypedValue* value) {
    FetchVariableThroughSlot(entry.scope, entry.name, &entry.slot, value);
}

// The head of a counting loop: its variable, start value, end and step;
// the first test happens at the end line.
// knownEnd: the end line the compact form found (kUnscanned: none).
int16_t StartCountingLoop(LineLoop& loop, int16_t line, int16_t knownEnd = kUnscanned) {
    ControlStackEntry entry{};
    entry.line = int16_t(line + 1);
    entry.step = 1.0;
    entry.end = 0.0;
    EvaluationContext context;
    Handle code = LineAt(loop, line);
    uint8_t state = TbxHGetState(code);
    TbxLockHandle(code);
    InitContext(&context, code, loop.frame, 0);
    Token token;
    ReadNextToken(&token, &context); // the parenthesis after the keyword
    ReadNextToken(&token, &context);
    bool ok = tk::IsVariable(token.kind);
    if (!ok) {
        RaiseInterpreterError(45, &context);
    } else {
        entry.scope = tk::ScopeOf(token.kind);
        CopyPString(tk::Name(token.record), entry.name, 32);
        if (entry.name[0] > 31) entry.name[0] = 31;
        ReadNextToken(&token, &context);
        if (token.kind == tk::Separator) {
            TypedValue start;
            EvaluateExpression(&start, &context);
            bool more = context.moreArguments;
            TypedValue variable;
            FetchLoopVariable(entry, &variable);
            if (variable.type != vt::Undefined) {
                ConvertForStartValue(&start, &variable);
                DisposeValue(&variable);
                StoreAtFoundIndex(entry.scope, &start);
            } else {
                StoreByScope(entry.scope, entry.name, &start);
            }
            if (more) {
                TypedValue end;
                EvaluateExpression(&end, &context);
                entry.end = NumberAsReal(&end);
                DisposeValue(&end);
                if (context.moreArguments) {
                    TypedValue step;
                    EvaluateExpression(&step, &context);
                    entry.step = NumberAsReal(&step);
                    DisposeValue(&step);
                }
            }
        }
    }
    DisposeValue(&context.scratch);
    TbxHSetState(code, state);
    if (!Push(loop, entry) || !ok) return 0;
    if (knownEnd != kUnscanned) return knownEnd == -1 ? 0 : knownEnd;
    // Look for the loop's end line: the loop is tested there first.
    MethodFormLine* form = FormLine(loop, line);
    if (form && form->target != kUnscanned) return form->target == -1 ? 0 : form->target;
    int16_t end = ScanLines(line, loop.count, Scan::For, [&](int16_t n) { return LineKind(loop, n); },
                            [](int16_t) { return 0; });
    if (form) form->target = end;
    return end < 0 ? 0 : end;
}

// The loop's first body line, or a line the compact form hands back (top:
// the loop's entry on the stack, entry its copy).
[[gnu::always_inline]] inline int16_t GoOnWithBody(LineLoop& loop, int16_t line, ControlStackEntry* top,
                                                   const ControlStackEntry& entry) {
    if (entry.notCompact) return entry.line;
    CountingLoopTurns turns{loop.lines, loop.count, loop.frame, loop.runningLine, &gShortLineCount.lines, entry.line,
                            line, entry.scope, entry.name, entry.step, entry.end};
    bool done = false;
    int16_t next = RunCountingLoopTurns(&loop.compact, turns, &done);
    if (done) {
        Pop(loop);
    } else if (next == entry.line && CountingLoopKnownNotCompact(loop.compact, turns)) {
        // Nothing the loop runs makes a compact form for it.
        top->notCompact = 1;
    }
    return next;
}

// The end of a counting loop: step the variable (not on the first test)
// and go back to the body while the end is not passed.
[[gnu::always_inline]] inline int16_t EndCountingLoop(LineLoop& loop, int16_t line) {
    ControlStackEntry* top = Top(loop);
    if (!top) return 0;
    ControlStackEntry entry = *top;
    TypedValue value;
    FetchLoopVariable(entry, &value);
    // The fetch leaves the loop's own stack where it is.
    top->slot = entry.slot;
    if (entry.started) {
        if (value.type != vt::Undefined) {
            switch (value.type) {
            case vt::Long:
            case vt::Time: {
                double step = entry.step;
                SetLongValue(&value, int32_t(uint32_t(LongOf(&value)) + uint32_t(RoundRealToLong(&step))), value.type);
                break;
            }
            case vt::EightByte: {
                int64_t a = EightByteOf(&value), b = RealToInt64(&entry.step), sum;
                AddInt64(&a, &b, &sum);
                SetEightByte(&value, sum);
                break;
            }
            default: SetReal(&value, RealOf(&value) + entry.step); break;
            }
            StoreAtFoundIndex(entry.scope, &value);
        }
    } else {
        top->started = 1;
    }
    double x = NumberAsReal(&value);
    bool goOn = entry.step < 0 ? x >= entry.end - kCountingLoopAllowance : x <= entry.end + kCountingLoopAllowance;
    if (goOn) return GoOnWithBody(loop, line, top, entry);
    Pop(loop);
    return int16_t(line + 1);
}

[[gnu::noinline]] int16_t ScanForward(LineLoop& loop, int16_t line, Scan scan, bool scanned) {
    return ScanLines(
        line, loop.count, scan, [&](int16_t n) { return LineKind(loop, n); },
        [&](int16_t n) {
            if (EvaluateCondition(loop, n, scanned) == 1) return 1;
            return LastError != 0 ? -1 : 0;
        });
}

// A scan that reads nothing but the kinds of the lines, which a method
// form keeps for its line once made.
int16_t ScanOnce(LineLoop& loop, int16_t line, Scan scan) {
    MethodFormLine* entry = FormLine(loop, line);
    if (entry && entry->target != kUnscanned) return entry->target;
    int16_t target = ScanForward(loop, line, scan, true);
    if (entry) entry->target = target;
    return target;
}

// The line after a scan's target, 0 when the scan found none.
int16_t After(int16_t target) { return target < 0 ? 0 : int16_t(target + 1); }

// A line of the scanned form by its kind, jump(scan) answering where the
// structure's scan arrives (a Case of's scan evaluating its branches);
// answers the next line (0 ends the method).
template <typename Jump>
[[gnu::always_inline]] inline int16_t RunLineOfKind(LineLoop& loop, int16_t line, uint8_t kind, MethodFormLine* entry,
                                                     Handle code, Jump jump, int16_t knownEnd) {
    switch (kind) {
    case tk::End:
    case tk::EndIf:
    case tk::EndCase:
    case tk::Comment: gShortLineCount.lastShort = true; return int16_t(line + 1);
    case tk::While: {
        if (EvaluateCondition(loop, line, true) == 1) {
            ControlStackEntry entry{};
            entry.line = line;
            return Push(loop, entry) ? int16_t(line + 1) : 0;
        }
        return After(jump(Scan::While));
    }
    case tk::EndWhile: {
        gShortLineCount.lastShort = true;
        ControlStackEntry* top = Top(loop);
        if (!top) return 0;
        int16_t back = top->line;
        Pop(loop);
        return back;
    }
    case tk::If:
        if (EvaluateCondition(loop, line, true) == 1) return int16_t(line + 1);
        return After(jump(Scan::IfFalse));
    case tk::Else: return After(jump(Scan::Else));
    case tk::CaseOf: return After(jump(Scan::CaseOf));
    case tk::CaseBranch: return After(jump(Scan::CaseBranch));
    case tk::For: return StartCountingLoop(loop, line, knownEnd);
    case tk::EndFor: gShortLineCount.lastShort = true; return EndCountingLoop(loop, line);
    case tk::Repeat: {
        gShortLineCount.lastShort = true;
        ControlStackEntry entry{};
        entry.line = line;
        return Push(loop, entry) ? int16_t(line + 1) : 0;
    }
    case tk::Until: {
        ControlStackEntry* top = Top(loop);
        if (!top) return 0;
        int16_t head = top->line;
        if (EvaluateCondition(loop, line, true) == 0) return int16_t(head + 1);
        Pop(loop);
        return int16_t(line + 1);
    }
    default: RunStatementLineOfEntry(loop, entry, code); return int16_t(line + 1);
    }
}

// A line of the scanned form; answers the next line (0 ends the method).
[[gnu::always_inline]] inline int16_t RunScannedLine(LineLoop& loop, int16_t line) {
    // A line without a form entry (every line of a method run without a
    // form) is read and its kind taken here, without a call each.
    MethodFormLine* entry = FormLine(loop, line);
    Handle code = entry ? entry->code : ListedLineAt(loop, line);
    return RunLineOfKind(
        loop, line, entry ? entry->kind : CodeKindInline(code), entry, code,
        [&](Scan scan) { return scan == Scan::CaseOf ? ScanForward(loop, line, scan, true) : ScanOnce(loop, line, scan); },
        kUnscanned);
}

// A line of the linked form, whose header names the lines after it;
// answers the next line.
[[gnu::always_inline]] inline int16_t RunLinkedLine(LineLoop& loop, int16_t line) {
    Handle code = LineAt(loop, line);
    const uint8_t* header = code ? reinterpret_cast<const uint8_t*>(TbxDeref(code)) : nullptr;
    int16_t following = header ? tk::Word(header, 0) : 0;
    if (header && header[6] == 1) {
        int16_t branch = tk::Word(header, 4);
        return EvaluateCondition(loop, line, false) == 1 ? branch : following;
    }
    RunStatementLine(loop, line, code);
    return following;
}

// The branch a Case of takes in the compact form: its scan's stops in
// order, each branch's condition evaluated, as ScanForward would find it.
int16_t TakenCaseBranch(LineLoop& loop, const CompactInstruction& instruction) {
    const int16_t* stops = loop.form->caseLines.data() + instruction.next;
    for (int16_t i = 0; i < instruction.count; ++i) {
        if (EvaluateCondition(loop, stops[i], true) == 1) return stops[i];
        if (LastError != 0) return 0;
    }
    return instruction.jump;
}

// A structure line of a method with a compact form (entry: the line's
// form entry, null when the form cannot vouch for it, which runs as ever).
[[gnu::noinline]] int16_t RunCompactStructureLine(LineLoop& loop, int16_t line, bool scanned, MethodFormLine* entry) {
    const CompactInstruction* instruction = entry ? &loop.form->compact[size_t(line - 1)] : nullptr;
    switch (instruction ? instruction->op : uint8_t(kOpAsEver)) {
    case kOpAsEver: return scanned ? RunScannedLine(loop, line) : RunLinkedLine(loop, line);
    case kOpLinkedCondition:
        return EvaluateCondition(loop, line, false) == 1 ? instruction->jump : instruction->next;
    default:
        return RunLineOfKind(
            loop, line, instruction->op, entry, entry->code,
            [&](Scan scan) { return scan == Scan::CaseOf ? TakenCaseBranch(loop, *instruction) : instruction->jump; },
            instruction->jump);
    }
}

// A line of a method with a compact form: a statement at once, anything
// else by its instruction.
[[gnu::always_inline]] inline int16_t RunCompactLine(LineLoop& loop, int16_t line, bool scanned) {
    MethodFormLine* entry = FormLine(loop, line);
    if (entry) {
        const CompactInstruction& instruction = loop.form->compact[size_t(line - 1)];
        if (instruction.statement) {
            RunStatementLineOfEntry(loop, entry, entry->code);
            return scanned ? int16_t(line + 1) : instruction.next;
        }
    }
    return RunCompactStructureLine(loop, line, scanned, entry);
}

// After the runtime error dialog's edit button: the method stops with 2001.
void CheckEditRequest(LineLoop& loop, int16_t line) {
    if (!EditRequested) return;
    ProcessRecord* p = CurrentProcessRecord();
    ShowPendingDebugWindow(p ? p->debuggerWindow : nullptr);
    EditRequestedMethod = loop.methodNumber;
    EditRequestedLine = line;
    LastError = 2001;
    EditRequested = 0;
}

// The line loop: each line after its slice check, the debugger's line check
// and the edit request, by the compact instructions or as ever.
template <bool kByInstructions>
[[gnu::always_inline]] inline void RunLines(LineLoop& loop, bool scanned) {
    ExecutionFrame* frame = loop.frame;
    int16_t* runningLine = loop.runningLine;
    ProcessRecord* p = CurrentProcessRecord();
    int16_t line = 1;
    ShortLineCount& shortLines = gShortLineCount;
    for (;;) {
        *runningLine = line;
        if (p && !p->noYield) {
            // After a short line the clock may wait a few lines more: such
            // lines take far less than a tick, and anything that asks for a
            // yield is seen at once.
            if (shortLines.lastShort && ++shortLines.lines < kShortLinesPerSliceCheck && SliceCheckMayWait()) {
            } else {
                shortLines.lines = 0;
                SwitchIfSliceElapsed();
            }
        }
        shortLines.lastShort = false;
        // One test a line while nothing can stop a method.
        if (DebuggerLineChecks && frame && LastError == 0) DebuggerLineCheck(frame, line);
        EditRequested = 0;
        int16_t next = int16_t(line + 1);
        bool endedByStructure = false;
        if (LastError == 0) {
            if (scanned) {
                if constexpr (kByInstructions) next = RunCompactLine(loop, line, true);
                else next = RunScannedLine(loop, line);
                // An end line without its head ends the method as it is.
                endedByStructure = next == 0 && LastError == 0;
            } else {
                if constexpr (kByInstructions) next = RunCompactLine(loop, line, false);
                else next = RunLinkedLine(loop, line);
                CheckEditRequest(loop, line);
            }
        }
        if (LastError != 0 && !endedByStructure) {
            DivertError(scanned);
            CheckEditRequest(loop, line);
        } else if (scanned) {
            CheckEditRequest(loop, line);
        }
        if (next <= 0 || next > loop.count || LastError != 0 || (p && p->abort)) break;
        line = next;
    }
}

} // namespace

uint8_t interp::LineCodeKind(Handle code) { return CodeKind(code); }

void interp::OfferMethodForm(const SharedMethodCode* code) { gOfferedCode = code; }

ShortLineCount& interp::ShortLines() { return gShortLineCount; }

int64_t interp::CompactMethodRuns() { return gCompactRuns; }

int16_t EditRequestedMethod = 0;
int16_t EditRequestedLine = 0;

namespace interp {

void MakeCompactMethod(MethodForm* form, bool scanned) {
    const int16_t count = int16_t(form->line.size());
    form->compact.assign(size_t(count), CompactInstruction{});
    auto kindOf = [form](int16_t n) { return form->line[size_t(n - 1)].kind; };
    for (int16_t line = 1; line <= count; ++line) {
        const MethodFormLine& entry = form->line[size_t(line - 1)];
        CompactInstruction& instruction = form->compact[size_t(line - 1)];
        instruction.line = line;
        // A line that was not live when the form was made runs as ever.
        if (entry.size < 0) continue;
        if (!scanned) {
            if (entry.size < kCodeHeaderSize) continue;
            const uint8_t* header = reinterpret_cast<const uint8_t*>(TbxDeref(entry.code));
            instruction.op = header[6] == 1 ? kOpLinkedCondition : kOpLinkedStatement;
            instruction.statement = instruction.op == kOpLinkedStatement;
            instruction.next = tk::Word(header, 0);
            instruction.jump = tk::Word(header, 4);
            continue;
        }
        instruction.op = entry.kind;
        auto scan = [&](Scan how) {
            return ScanLines(line, count, how, kindOf, [&](int16_t n) {
                form->caseLines.push_back(n);
                return 0;
            });
        };
        switch (entry.kind) {
        case tk::While: instruction.jump = scan(Scan::While); break;
        case tk::If: instruction.jump = scan(Scan::IfFalse); break;
        case tk::Else: instruction.jump = scan(Scan::Else); break;
        case tk::CaseBranch: instruction.jump = scan(Scan::CaseBranch); break;
        case tk::For: instruction.jump = scan(Scan::For); break;
        case tk::CaseOf:
            instruction.next = int16_t(form->caseLines.size());
            instruction.jump = scan(Scan::CaseOf);
            instruction.count = int16_t(form->caseLines.size() - size_t(instruction.next));
            break;
        case tk::End:
        case tk::EndIf:
        case tk::EndCase:
        case tk::Comment:
        case tk::EndWhile:
        case tk::EndFor:
        case tk::Repeat:
        case tk::Until: break;
        default: instruction.statement = 1; break;
        }
    }
}

void RunMethodLines(Handle lines, int16_t lineCount, ExecutionFrame* frame, int16_t methodNumber,
                    int16_t* runningLine) {
    bool scanned = lineCount < 0;
    LineLoop loop{lines, int16_t(scanned ? -lineCount : lineCount), frame, methodNumber, runningLine};
    loop.form = TakeOfferedForm(lines, lineCount);
    loop.byInstructions = loop.form && gLineForms == LineForms::All;
    if (loop.byInstructions) {
        ++gCompactRuns;
        RunLines<true>(loop, scanned);
    } else {
        RunLines<false>(loop, scanned);
    }
    if (loop.stack) TbxDisposeHandle(loop.stack);
    if (loop.compact) TbxDisposeHandle(loop.compact);
}

} // namespace interp
