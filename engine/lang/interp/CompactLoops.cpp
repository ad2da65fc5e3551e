// Counting loops run in a compact form: when every line of a loop's body is
// a decoded assignment on numbers (or an empty or comment line), the turns
// of the loop run here, line by line, without the line loop, the token
// readers or the general expression evaluator.
//
// The compact form only takes a faster road to the same place. Each line
// does what its decoded form does: the same reads of the same records, the
// same arithmetic on longs and reals, the same conversions into a declared
// variable, the same stores and change marks, and it leaves the process's
// element indexes and found position as the decoded form leaves them. The
// counter steps and is tested as the end line does it. Variables are pinned
// to their records when the form is made; it is made again when a table has
// gained or lost a variable, the process has been switched out, or the
// method's lines are other ones. Anything the compact form does not know
// (another type, an element outside its array, a variable missing, a slice
// check that gave the processor away) hands the line, not yet run, back to
// the line loop, which runs it as ever.
#include "engine/tools/debugger/DebuggerWindows.h"
#include "engine/lang/CompiledCode.h"
#include "engine/lang/interp/Evaluation.h"

#include "engine/forms/runtime/FormRuntime.h"
#include "engine/lang/Errors.h"
#include "engine/lang/Processes.h"
#include "engine/lang/process/ProcessGlobals.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/memory/RealFunctions.h"
#include "platform/toolbox/Memory.h"

#include <cfenv>

using namespace interp;

namespace {

constexpr int kCompactBodyLines = 16;
constexpr int kCompactLoops = 4;
constexpr int kCompactOperands = int(std::size(DecodedLine{}.operands));

enum : uint8_t { kPlus = 0, kMinus = 1, kDivide = 2, kTimes = 3 };

int64_t gCompactTurns = 0;

// A number as the compact lines carry it.
struct Number {
    uint8_t type; // vt::Real or vt::Long
    uint8_t kind;
    int32_t integer;
    double real;
};

struct CompactVariable {
    uint8_t scope;
    PinnedVariable pinned;
};

enum : uint8_t { kConstant = 0, kPlain = 1, kElement = 2 };

struct CompactOperand {
    uint8_t op;   // the operator before it
    uint8_t form; // kConstant, kPlain or kElement
    CompactVariable variable; // the variable, or the array of an element
    CompactVariable index;    // the index variable of an element
    Number constant;
};

struct CompactLine {
    Handle code;
    uint8_t empty; // an empty or comment line
    uint8_t element; // the target is an element
    CompactVariable target;
    CompactVariable targetIndex;
    int16_t operandCount;
    CompactOperand operands[kCompactOperands];
};

enum : uint8_t { kFree = 0, kCompact = 1, kNotCompact = 2, kNotNow = 3 };

struct CompactLoop {
    Handle lines;
    int16_t first;
    int16_t endLine;
    uint8_t state;
    // What the form was made under.
    uint32_t generation;
    uint32_t switches;
    int rounding;
    CompactVariable counter;
    CompactLine body[kCompactBodyLines];
};

Handle LineCode(Handle lines, int16_t count, int16_t line) {
    if (line < 1 || line > count || TbxGetHandleSize(lines) < 4 * line) return 0;
    Handle code;
    std::memcpy(&code, TbxDeref(lines) + 4 * (line - 1), 4);
    return code;
}

bool IsShortNumber(uint8_t type) { return type == vt::Real || type == vt::Long; }

// The numbers of a record: its value's type and kind and, for a long or a
// real held in a record of the size its type gives, the number.
inline bool ReadNumber(Handle record, Number* n) {
    int32_t size;
    const uint8_t* r = reinterpret_cast<const uint8_t*>(TbxDerefSized(record, &size));
    if (!r) return false;
    n->type = r[kVariableValue];
    n->kind = r[kVariableValue + 1];
    if (n->type == vt::Real && size >= kVariableRecordBase + 8) {
        std::memcpy(&n->real, r + kVariableValue + 2, 8);
        return true;
    }
    if (n->type == vt::Long && size >= kVariableRecordBase + 4) {
        std::memcpy(&n->integer, r + kVariableValue + 2, 4);
        return true;
    }
    return false;
}

double RealOfNumber(const Number& n) { return n.type == vt::Real ? n.real : double(n.integer); }

int32_t LongOfNumber(const Number& n) {
    if (n.type == vt::Long) return n.integer;
    double x = n.real;
    return RoundRealToLong(&x);
}

// The index an element brace's variable gives, as the brace reads it.
bool ReadIndex(const CompactVariable& v, int32_t* index) {
    Number n;
    if (!ReadNumber(v.pinned.record, &n)) return false;
    *index = LongOfNumber(n);
    return true;
}

// The element's place in the storage of a one-dimensional array of longs or
// reals, when the index lies within it.
uint8_t* ElementPlace(Handle array, int32_t index, uint8_t* arrayType) {
    int32_t recordSize;
    const uint8_t* r = reinterpret_cast<const uint8_t*>(TbxDerefSized(array, &recordSize));
    if (!r || recordSize < kVariableRecordBase + 10) return nullptr;
    const uint8_t* value = r + kVariableValue;
    uint8_t type = value[0];
    int32_t size = type == kLongArrayType ? 4 : type == kRealArrayType ? 8 : 0;
    if (!size) return nullptr;
    int32_t count;
    Handle storage;
    std::memcpy(&count, value + vt::Payload, 4);
    std::memcpy(&storage, value + vt::ArrayHandle, 4);
    if (index < 0 || index > count || !storage) return nullptr;
    int32_t storageSize;
    uint8_t* elements = reinterpret_cast<uint8_t*>(TbxDerefSized(storage, &storageSize));
    if (!elements || (int64_t(index) + 1) * size > storageSize) return nullptr;
    *arrayType = type;
    return elements + int64_t(index) * size;
}

// The operator on two numbers, as the operators give it to longs and reals.
void Apply(uint8_t op, Number* left, const Number& right) {
    if (left->type == vt::Long && right.type == vt::Long && op != kDivide) {
        int64_t a = left->integer, b = right.integer;
        int64_t x = op == kPlus ? a + b : op == kMinus ? a - b : a * b;
        left->integer = int32_t(uint32_t(uint64_t(x)));
    } else {
        double a = RealOfNumber(*left), b = RealOfNumber(right);
        left->real = op == kPlus ? a + b : op == kMinus ? a - b : op == kTimes ? a * b : a / b;
        left->type = vt::Real;
    }
    left->kind = 0;
}

void WriteNumber(uint8_t* r, const Number& n) {
    r[kVariableValue] = n.type;
    r[kVariableValue + 1] = n.kind;
    if (n.type == vt::Real) std::memcpy(r + kVariableValue + 2, &n.real, 8);
    else std::memcpy(r + kVariableValue + 2, &n.integer, 4);
}

uint16_t FlagsOf(const uint8_t* r) {
    uint16_t flags;
    std::memcpy(&flags, r + kVariableFlags, 2);
    return flags;
}

struct RunState {
    ProcessRecord* process;
    bool marksOpen;
    bool changeMarked;
};

// One assignment line; false, with nothing done, when the line is not one
// the compact form runs as it stands.
bool RunCompactLine(const CompactLine& line, const RunState& state) {
    int32_t targetIndex = -1;
    uint8_t* targetPlace = nullptr;
    uint8_t targetArrayType = 0;
    if (line.element) {
        if (!ReadIndex(line.targetIndex, &targetIndex)) return false;
        targetPlace = ElementPlace(line.target.pinned.record, targetIndex, &targetArrayType);
        if (!targetPlace) return false;
    }
    Number value{};
    int32_t elementIndex = targetIndex;
    for (int16_t i = 0; i < line.operandCount; ++i) {
        const CompactOperand& operand = line.operands[i];
        Number n;
        switch (operand.form) {
        case kConstant: n = operand.constant; break;
        case kPlain:
            if (!ReadNumber(operand.variable.pinned.record, &n)) return false;
            elementIndex = -1;
            break;
        default: {
            int32_t index;
            uint8_t arrayType;
            if (!ReadIndex(operand.index, &index)) return false;
            const uint8_t* place = ElementPlace(operand.variable.pinned.record, index, &arrayType);
            if (!place) return false;
            // An element reads as a real, whatever the array holds.
            n.type = vt::Real;
            n.kind = 0;
            if (arrayType == kRealArrayType) {
                std::memcpy(&n.real, place, 8);
            } else {
                int32_t x;
                std::memcpy(&x, place, 4);
                n.real = x;
            }
            elementIndex = index;
            break;
        }
        }
        if (i == 0) value = n;
        else Apply(operand.op, &value, n);
    }
    ProcessRecord* p = state.process;
    Handle record = line.target.pinned.record;
    int32_t recordSize;
    uint8_t* r = reinterpret_cast<uint8_t*>(TbxDerefSized(record, &recordSize));
    if (line.element) {
        // The array keeps its value; it is written back as it was, which
        // marks it changed (not in a local table).
        if (line.target.scope != 0 && recordSize != kVariableRecordBase + 10) return false;
        if (targetArrayType == kRealArrayType) {
            double x = RealOfNumber(value);
            std::memcpy(targetPlace, &x, 8);
        } else {
            int32_t x = LongOfNumber(value);
            std::memcpy(targetPlace, &x, 4);
        }
        if (line.target.scope != 0) {
            if (state.changeMarked && state.marksOpen) MarkVariableBytesChanged(r);
            gUtil.LastToolboxError = noErr;
        }
        p->elementIndex = targetIndex;
    } else {
        Number current;
        if (!ReadNumber(record, &current)) return false;
        bool fixed = (FlagsOf(r) & kFixedTypeFlag) != 0;
        if (fixed) {
            // A declared variable keeps its type and kind.
            if (current.type == vt::Real) value.real = RealOfNumber(value);
            else value.integer = LongOfNumber(value);
            value.type = current.type;
            value.kind = current.kind;
        } else if (value.type != current.type) {
            return false;
        }
        if (recordSize != kVariableRecordBase + (value.type == vt::Real ? 8 : 4)) return false;
        if (state.marksOpen) MarkVariableBytesChanged(r);
        WriteNumber(r, value);
        gUtil.LastToolboxError = noErr;
        p->elementIndex = elementIndex;
    }
    p->secondElementIndex = -1;
    p->referenceScope = line.target.scope;
    p->lastFoundIndex = line.target.pinned.position;
    p->fixedType = (FlagsOf(r) & kFixedTypeFlag) ? 1 : 0;
    return true;
}

bool Pin(uint8_t scope, const uint8_t* name, CompactVariable* v) {
    v->scope = scope;
    VariableSlot slot;
    return PinVariable(scope, name, &slot, &v->pinned);
}

// Makes the compact form of one body line: kCompact, kNotCompact for a line
// of another shape, kNotNow for a variable that is missing.
uint8_t MakeLine(Handle code, ExecutionFrame* frame, CompactLine* out, int* rounding) {
    out->code = code;
    out->empty = 0;
    out->element = 0;
    out->operandCount = 0;
    switch (LineCodeKind(code)) {
    case tk::End:
    case tk::Comment: out->empty = 1; return kCompact;
    default: break;
    }
    int32_t size = TbxGetHandleSize(code);
    if (size < kCodeHeaderSize || tk::Word(reinterpret_cast<const uint8_t*>(TbxDeref(code)), 2) == -1) return kNotCompact;
    if (tk::IsLineKeyword(LineCodeKind(code))) return kNotCompact;
    uint8_t handleState = TbxHGetState(code);
    TbxLockHandle(code);
    EvaluationContext context;
    InitContextAt(&context, code, reinterpret_cast<const uint8_t*>(TbxDeref(code)), size, frame, 0);
    const DecodedLine* decoded = DecodedLineOf(&context);
    uint8_t answer = kCompact;
    if (!decoded || !decoded->simple || decoded->operandCount < 1) {
        answer = kNotCompact;
    } else {
        *rounding = decoded->rounding;
        out->element = decoded->targetIndex.present;
        if (!Pin(decoded->targetScope, decoded->targetName, &out->target)) answer = kNotNow;
        if (out->element && !Pin(decoded->targetIndex.scope, decoded->targetIndex.name, &out->targetIndex))
            answer = kNotNow;
        out->operandCount = decoded->operandCount;
        for (int16_t i = 0; i < decoded->operandCount && answer == kCompact; ++i) {
            const DecodedOperand& d = decoded->operands[i];
            CompactOperand& o = out->operands[i];
            o.op = d.op;
            if (i > 0 && d.op != kPlus && d.op != kMinus && d.op != kDivide && d.op != kTimes) {
                answer = kNotCompact;
            } else if (!d.variable) {
                o.form = kConstant;
                if (!IsShortNumber(d.constant.type)) answer = kNotCompact;
                o.constant.type = d.constant.type;
                o.constant.kind = d.constant.kind;
                o.constant.integer = d.constant.type == vt::Long ? LongOf(&d.constant) : 0;
                o.constant.real = d.constant.type == vt::Real ? RealOf(&d.constant) : 0;
            } else {
                o.form = d.index.present ? kElement : kPlain;
                if (!Pin(d.scope, d.name, &o.variable)) answer = kNotNow;
                else if (d.index.present && !Pin(d.index.scope, d.index.name, &o.index)) answer = kNotNow;
            }
        }
    }
    TbxHSetState(code, handleState);
    DisposeValue(&context.scratch);
    return answer;
}

void MakeLoop(const CountingLoopTurns& turns, CompactLoop* loop) {
    loop->lines = turns.lines;
    loop->first = turns.first;
    loop->endLine = turns.endLine;
    loop->generation = VariableLookupGeneration();
    loop->switches = SliceSwitchCount();
    loop->rounding = CurrentRounding();
    int16_t n = int16_t(turns.endLine - turns.first);
    if (n < 0 || n > kCompactBodyLines) {
        loop->state = kNotCompact;
        return;
    }
    loop->state = kCompact;
    for (int16_t i = 0; i < n && loop->state == kCompact; ++i) {
        Handle code = LineCode(turns.lines, turns.lineCount, int16_t(turns.first + i));
        int rounding = loop->rounding;
        loop->state = code ? MakeLine(code, turns.frame, &loop->body[i], &rounding) : uint8_t(kNotCompact);
        // Constants read under another rounding mode: the decoded lines
        // are made again before the loop is compact.
        if (loop->state == kCompact && rounding != loop->rounding) loop->state = kNotNow;
    }
    if (loop->state == kCompact && !Pin(turns.scope, turns.name, &loop->counter)) loop->state = kNotNow;
    // Making the lines may have made or dropped nothing, but the tables
    // are what the form describes only from here.
    if (loop->generation != VariableLookupGeneration()) loop->state = kNotNow;
}

// Whether the loop is known to have no compact form whatever it runs under
// (its body holds a line of another shape): then nothing else is asked.
bool KnownNotCompact(Handle cache, const CountingLoopTurns& turns) {
    if (!cache) return false;
    const CompactLoop* loops = reinterpret_cast<const CompactLoop*>(TbxDeref(cache));
    for (int i = 0; i < kCompactLoops; ++i) {
        const CompactLoop& l = loops[i];
        if (l.state != kFree && l.lines == turns.lines && l.first == turns.first && l.endLine == turns.endLine)
            return l.state == kNotCompact;
    }
    return false;
}

// The form of the loop, made when there is none yet or what it was made
// under has changed.
CompactLoop* FindLoop(Handle* cache, const CountingLoopTurns& turns) {
    if (!*cache) {
        *cache = TbxNewHandleClear(int32_t(sizeof(CompactLoop)) * kCompactLoops);
        if (!*cache || TbxMemError()) {
            *cache = 0;
            return nullptr;
        }
        // Locked: the forms stay where they are while lines are decoded.
        TbxLockHandle(*cache);
    }
    CompactLoop* loops = reinterpret_cast<CompactLoop*>(TbxDeref(*cache));
    CompactLoop* slot = nullptr;
    for (int i = 0; i < kCompactLoops; ++i) {
        CompactLoop& l = loops[i];
        if (l.state != kFree && l.lines == turns.lines && l.first == turns.first && l.endLine == turns.endLine) {
            slot = &l;
            break;
        }
    }
    if (slot) {
        if (slot->state == kNotCompact) return nullptr;
        bool same = slot->generation == VariableLookupGeneration() && slot->switches == SliceSwitchCount() &&
                    slot->rounding == CurrentRounding();
        for (int16_t i = 0; same && slot->state == kCompact && i < slot->endLine - slot->first; ++i)
            same = slot->body[i].code == LineCode(turns.lines, turns.lineCount, int16_t(slot->first + i));
        if (same) return slot->state == kCompact ? slot : nullptr;
    } else {
        // A free place, or the one of the loop with the lowest end line.
        slot = &loops[0];
        for (int i = 0; i < kCompactLoops; ++i) {
            if (loops[i].state == kFree) {
                slot = &loops[i];
                break;
            }
            if (loops[i].endLine < slot->endLine) slot = &loops[i];
        }
    }
    MakeLoop(turns, slot);
    return slot->state == kCompact ? slot : nullptr;
}

// The end line's step and test; false, with nothing done, for a counter
// the compact form does not step.
bool StepCounter(const CompactLoop& loop, const CountingLoopTurns& turns, int32_t roundedStep, const RunState& state,
                 bool* goOn) {
    Handle record = loop.counter.pinned.record;
    int32_t size;
    uint8_t* r = reinterpret_cast<uint8_t*>(TbxDerefSized(record, &size));
    if (!r) return false;
    uint8_t type = r[kVariableValue];
    double x;
    if ((type == vt::Long || type == vt::Time) && size == kVariableRecordBase + 4) {
        int32_t v;
        std::memcpy(&v, r + kVariableValue + 2, 4);
        v = int32_t(uint32_t(v) + uint32_t(roundedStep));
        if (state.marksOpen) MarkVariableBytesChanged(r);
        std::memcpy(r + kVariableValue + 2, &v, 4);
        x = v;
    } else if (type == vt::Real && size == kVariableRecordBase + 8) {
        double v;
        std::memcpy(&v, r + kVariableValue + 2, 8);
        v += turns.step;
        if (state.marksOpen) MarkVariableBytesChanged(r);
        std::memcpy(r + kVariableValue + 2, &v, 8);
        x = v;
    } else {
        return false;
    }
    // The stepped value is a new one: its kind is cleared.
    r[kVariableValue + 1] = 0;
    gUtil.LastToolboxError = noErr;
    ProcessRecord* p = state.process;
    p->lastFoundIndex = loop.counter.pinned.position;
    p->fixedType = (FlagsOf(r) & kFixedTypeFlag) ? 1 : 0;
    *goOn = turns.step < 0 ? x >= turns.end - kCountingLoopAllowance : x <= turns.end + kCountingLoopAllowance;
    return true;
}

} // namespace

namespace interp {

int64_t CompactLoopTurnsRun() { return gCompactTurns; }

int16_t RunCountingLoopTurns(Handle* cache, const CountingLoopTurns& turns, bool* done) {
    *done = false;
    ProcessRecord* p = CurrentProcessRecord();
    if (!p || p->debuggerWindow || DebuggerLineChecks || p->abort || LastError != 0 || CompiledModeWord || gUtil.VariableRefMode ||
        gLineForms == LineForms::TokensOnly || KnownNotCompact(*cache, turns) ||
        GetStackSpace() < 8000 - StackReserveReduction)
        return turns.first;
    CompactLoop* found = FindLoop(cache, turns);
    if (!found) return turns.first;
    // The form lives in a handle that nothing here resizes.
    const CompactLoop& loop = *found;
    RunState state{p, VariableMarksOpen(), GetCurrentProcessNumber() < 32};
    double step = turns.step;
    int32_t roundedStep = RoundRealToLong(&step);
    bool yields = !p->noYield;
    // Whether the clock may wait after a short line changes only with a
    // slice check or a yield, which the compact lines do not make.
    bool mayWait = yields && SliceCheckMayWait();
    int16_t line = turns.first;
    for (;;) {
        *turns.runningLine = line;
        if (yields) {
            if (++*turns.shortLines < kShortLinesPerSliceCheck && mayWait) {
            } else {
                *turns.shortLines = 0;
                uint32_t switches = SliceSwitchCount();
                SwitchIfSliceElapsed();
                // Other code may have run: the line loop goes on from here.
                if (SliceSwitchCount() != switches) return line;
                mayWait = SliceCheckMayWait();
            }
        }
        EditRequested = 0;
        if (line == turns.endLine) {
            bool goOn;
            if (!StepCounter(loop, turns, roundedStep, state, &goOn)) return line;
            ++gCompactTurns;
            if (!goOn) {
                *done = true;
                return int16_t(line + 1);
            }
            line = turns.first;
            continue;
        }
        const CompactLine& body = loop.body[line - turns.first];
        if (!body.empty) {
            if (!RunCompactLine(body, state)) return line;
            turns.frame->runningCode = body.code;
        }
        ++line;
    }
}

} // namespace interp
