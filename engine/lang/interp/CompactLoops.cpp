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
#include "engine/core/process/StackCheck.h"
#include "engine/tools/debugger/DebuggerWindows.h"
#include "engine/lang/CompiledCode.h"
#include "engine/lang/interp/Evaluation.h"

#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/process/ProcessGlobals.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/memory/RealFunctions.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cstdint>

using namespace interp;

namespace {

constexpr int kCompactBodyLines = 16;
constexpr int kCompactLoops = 4;
// Longer lines run decoded, line by line.
constexpr int kCompactOperands = 8;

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

// Where a variable's number lies while the loop runs a stretch of lines
// between two slice checks: its value bytes and its type, which no line of
// the compact form changes (a line whose result would change a variable's
// type is handed back instead), nor do the counter's steps.
struct HeldNumber {
    uint8_t* value; // the record's value bytes (type, kind, number)
    uint8_t type;
};

// An element's array held for such a stretch: nothing the compact lines do
// resizes it or gives it another storage.
struct HeldArray {
    uint8_t* elements;
    int32_t last; // the highest index both the count and the storage allow
    uint8_t type;  // kLongArrayType or kRealArrayType
};

struct CompactOperand {
    uint8_t op;   // the operator before it
    uint8_t form; // kConstant, kPlain or kElement
    CompactVariable variable; // the variable, or the array of an element
    CompactVariable index;    // the index variable of an element
    Number constant;
    // Held for the current stretch (see HeldNumber).
    HeldNumber held;
    HeldNumber heldIndex;
    HeldArray heldArray;
};

struct CompactLine {
    Handle code;
    uint8_t empty; // an empty or comment line
    uint8_t element; // the target is an element
    CompactVariable target;
    CompactVariable targetIndex;
    int16_t operandCount;
    CompactOperand operands[kCompactOperands];
    // Held for the current stretch: the target's record, number or array.
    uint8_t* heldRecord;
    HeldNumber held;
    HeldNumber heldIndex;
    HeldArray heldArray;
    uint8_t fixed;     // the target's type is declared
    uint8_t fixedFlag; // what the process's fixedType becomes
    // For the stretch: kGeneral, or a shape run without the operand walk
    // (two plain or constant operands into a plain target of its own type,
    // read through `sources`: a constant's bytes sit in `constants`, laid
    // out as a variable's value).
    uint8_t shape;
    const uint8_t* sources[2];
    uint8_t constants[2][10];
    // For a kGeneral line, one of two common forms run without the operand
    // walk: an element given a plain variable (kElementFromPlain), or a
    // plain variable given a plain variable and an element (kPlainAndElement).
    uint8_t form;
};

enum : uint8_t { kWalked = 0, kElementFromPlain = 1, kPlainAndElement = 2 };

enum : uint8_t { kGeneral = 0, kTwoLongs = 1, kTwoToReal = 2 };

// A shaped line as a whole turn runs it: its operator (kPlus ...) with
// kStepReal for a real result and kStepRealSources when both sources are
// reals, its sources' value bytes and its target's.
enum : uint8_t { kStepReal = 4, kStepRealSources = 8 };
struct ShapedStep {
    uint8_t kind;
    const uint8_t* a;
    const uint8_t* b;
    uint8_t* value;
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
    HeldNumber heldCounter;
    uint8_t heldCounterFixed;
    // Every line of the body is empty or of a shape run without the
    // operand walk (for the stretch held): its non-empty lines then run
    // whole turns as `steps`, the last of them being `lastBody`.
    uint8_t shapedBody;
    int16_t stepCount;
    const CompactLine* lastBody;
    ShapedStep steps[kCompactBodyLines];
    CompactLine body[kCompactBodyLines];
};

Handle LineCode(Handle lines, int16_t count, int16_t line) {
    if (line < 1 || line > count || TbxGetHandleSize(lines) < 4 * line) return 0;
    Handle code;
    std::memcpy(&code, TbxDeref(lines) + 4 * (line - 1), 4);
    return code;
}

bool IsShortNumber(uint8_t type) { return type == vt::Real || type == vt::Long; }

double RealOfNumber(const Number& n) { return n.type == vt::Real ? n.real : double(n.integer); }

// A real as a long, as RoundRealToLong gives it: a whole number within the
// long range is its own rounding in every direction (an index or a counter,
// nearly always).
[[gnu::always_inline]] inline int32_t HeldRealAsLong(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) {
        int32_t i = int32_t(x);
        if (double(i) == x) return i;
    }
    return RoundRealToLong(&x);
}

int32_t LongOfNumber(const Number& n) {
    if (n.type == vt::Long) return n.integer;
    return HeldRealAsLong(n.real);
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

// What the lines run in a stretch leave behind them in the process, the
// frame and the toolbox's error: each line overwrites what the one before
// it left, and nothing reads it before the stretch ends, so the lines note
// here what the last of them would leave and SettleStretch writes it once.
struct StretchTrail {
    const CompactLine* body = nullptr; // the body line run last
    int32_t elementIndex = -1;         // the element index it left
    bool counterLast = false;          // the counter stepped after it
    bool cleared = false;              // a line cleared the toolbox's error
};

void SettleStretch(const StretchTrail& trail, const CompactLoop& loop, ProcessRecord* p, ExecutionFrame* frame) {
    if (const CompactLine* body = trail.body) {
        p->elementIndex = trail.elementIndex;
        p->secondElementIndex = -1;
        p->referenceScope = body->target.scope;
        p->lastFoundIndex = body->target.pinned.position;
        p->fixedType = body->fixedFlag;
        frame->runningCode = body->code;
    }
    if (trail.counterLast) {
        p->lastFoundIndex = loop.counter.pinned.position;
        p->fixedType = loop.heldCounterFixed;
    }
    if (trail.cleared) gUtil.LastToolboxError = noErr;
}


// --- Stretches between slice checks ---
// Between two slice checks nothing but the compact lines runs, and they
// change no variable's type or size and no array's storage: so the records
// are dereferenced and their types read once for the stretch, and the
// lines run on the held bytes. The checks each line would make are made
// here once; a stretch whose lines do not all pass them runs line by line
// as above, which hands back the line that fails.

// A long or a real of at least (or, exact, of just) the size its type gives.
bool HoldNumber(Handle record, HeldNumber* held, bool exact) {
    int32_t size;
    uint8_t* r = reinterpret_cast<uint8_t*>(TbxDerefSized(record, &size));
    if (!r) return false;
    uint8_t type = r[kVariableValue];
    int32_t need = type == vt::Real ? 8 : type == vt::Long ? 4 : -1;
    if (need < 0 || (exact ? size != kVariableRecordBase + need : size < kVariableRecordBase + need)) return false;
    held->value = r + kVariableValue;
    held->type = type;
    return true;
}

// An array of longs or reals with its storage, and the highest index the
// count and the storage size both allow.
bool HoldArray(Handle array, HeldArray* held) {
    int32_t recordSize;
    const uint8_t* r = reinterpret_cast<const uint8_t*>(TbxDerefSized(array, &recordSize));
    if (!r || recordSize < kVariableRecordBase + 10) return false;
    const uint8_t* value = r + kVariableValue;
    uint8_t type = value[0];
    int32_t size = type == kLongArrayType ? 4 : type == kRealArrayType ? 8 : 0;
    if (!size) return false;
    int32_t count;
    Handle storage;
    std::memcpy(&count, value + vt::Payload, 4);
    std::memcpy(&storage, value + vt::ArrayHandle, 4);
    if (!storage) return false;
    int32_t storageSize;
    uint8_t* elements = reinterpret_cast<uint8_t*>(TbxDerefSized(storage, &storageSize));
    if (!elements) return false;
    held->elements = elements;
    held->last = std::min(count, storageSize / size - 1);
    held->type = type;
    return true;
}

inline int32_t HeldIndex(const HeldNumber& h) {
    if (h.type == vt::Long) {
        int32_t i;
        std::memcpy(&i, h.value + 2, 4);
        return i;
    }
    double x;
    std::memcpy(&x, h.value + 2, 8);
    return HeldRealAsLong(x);
}

inline uint8_t* HeldElement(const HeldArray& a, int32_t index) {
    if (index < 0 || index > a.last) return nullptr;
    return a.elements + int64_t(index) * (a.type == kRealArrayType ? 8 : 4);
}

bool HoldLine(CompactLine& line) {
    if (line.empty) return true;
    int32_t recordSize;
    uint8_t* r = reinterpret_cast<uint8_t*>(TbxDerefSized(line.target.pinned.record, &recordSize));
    if (!r) return false;
    line.heldRecord = r;
    line.fixedFlag = (FlagsOf(r) & kFixedTypeFlag) ? 1 : 0;
    if (line.element) {
        if (!HoldNumber(line.targetIndex.pinned.record, &line.heldIndex, false) ||
            !HoldArray(line.target.pinned.record, &line.heldArray))
            return false;
        if (line.target.scope != 0 && recordSize != kVariableRecordBase + 10) return false;
    } else {
        if (!HoldNumber(line.target.pinned.record, &line.held, true)) return false;
        line.fixed = line.fixedFlag;
    }
    // The type the operators leave, which a variable of no declared type
    // must already have.
    uint8_t type = 0;
    for (int16_t i = 0; i < line.operandCount; ++i) {
        CompactOperand& o = line.operands[i];
        uint8_t t;
        switch (o.form) {
        case kConstant: t = o.constant.type; break;
        case kPlain:
            if (!HoldNumber(o.variable.pinned.record, &o.held, false)) return false;
            t = o.held.type;
            break;
        default:
            if (!HoldNumber(o.index.pinned.record, &o.heldIndex, false) ||
                !HoldArray(o.variable.pinned.record, &o.heldArray))
                return false;
            t = vt::Real;
            break;
        }
        type = i == 0 ? t : type == vt::Long && t == vt::Long && o.op != kDivide ? uint8_t(vt::Long) : uint8_t(vt::Real);
    }
    if (!line.element && !line.fixed && type != line.held.type) return false;
    line.shape = kGeneral;
    line.form = kWalked;
    if (line.element && line.operandCount == 1 && line.operands[0].form == kPlain) line.form = kElementFromPlain;
    if (!line.element && !line.fixed && line.operandCount == 2 && line.operands[0].form == kPlain &&
        line.operands[1].form == kElement)
        line.form = kPlainAndElement;
    if (!line.element && !line.fixed && line.operandCount == 2 && line.operands[0].form != kElement &&
        line.operands[1].form != kElement) {
        for (int k = 0; k < 2; ++k) {
            CompactOperand& o = line.operands[k];
            if (o.form == kPlain) {
                line.sources[k] = o.held.value;
            } else {
                uint8_t* c = line.constants[k];
                c[0] = o.constant.type;
                c[1] = o.constant.kind;
                if (o.constant.type == vt::Real) std::memcpy(c + 2, &o.constant.real, 8);
                else std::memcpy(c + 2, &o.constant.integer, 4);
                line.sources[k] = c;
            }
        }
        // Held types, and a constant's, stay what they are for the stretch.
        bool longs = line.sources[0][0] == vt::Long && line.sources[1][0] == vt::Long;
        if (type == vt::Long && longs) line.shape = kTwoLongs;
        else if (type == vt::Real) line.shape = kTwoToReal;
    }
    return true;
}

// The counter: a long or a time, or a real, of just its size.
bool HoldCounter(CompactLoop& loop) {
    int32_t size;
    uint8_t* r = reinterpret_cast<uint8_t*>(TbxDerefSized(loop.counter.pinned.record, &size));
    if (!r) return false;
    uint8_t type = r[kVariableValue];
    if (!((type == vt::Long || type == vt::Time) && size == kVariableRecordBase + 4) &&
        !(type == vt::Real && size == kVariableRecordBase + 8))
        return false;
    loop.heldCounter.value = r + kVariableValue;
    loop.heldCounter.type = type;
    loop.heldCounterFixed = (FlagsOf(r) & kFixedTypeFlag) ? 1 : 0;
    return true;
}

bool HoldLoop(CompactLoop& loop) {
    loop.shapedBody = 1;
    loop.stepCount = 0;
    loop.lastBody = nullptr;
    for (int16_t i = 0; i < loop.endLine - loop.first; ++i) {
        CompactLine& line = loop.body[i];
        if (!HoldLine(line)) return false;
        if (line.empty) continue;
        if (line.shape == kGeneral) {
            loop.shapedBody = 0;
            continue;
        }
        ShapedStep& step = loop.steps[loop.stepCount++];
        step.kind = line.operands[1].op;
        if (line.shape == kTwoToReal) {
            step.kind |= kStepReal;
            if (line.sources[0][0] == vt::Real && line.sources[1][0] == vt::Real) step.kind |= kStepRealSources;
        }
        step.a = line.sources[0];
        step.b = line.sources[1];
        step.value = line.heldRecord + kVariableValue;
        loop.lastBody = &line;
    }
    return HoldCounter(loop);
}

inline double HeldReal(const uint8_t* v) {
    if (v[0] == vt::Real) {
        double x;
        std::memcpy(&x, v + 2, 8);
        return x;
    }
    int32_t i;
    std::memcpy(&i, v + 2, 4);
    return double(i);
}

// A line of shape kTwoLongs or kTwoToReal: what RunHeldLine gives it.
[[gnu::always_inline]] inline void RunShapedLine(const CompactLine& line, const RunState& state, StretchTrail* trail) {
    uint8_t* r = line.heldRecord;
    uint8_t op = line.operands[1].op;
    if (line.shape == kTwoLongs) {
        int32_t a, b;
        std::memcpy(&a, line.sources[0] + 2, 4);
        std::memcpy(&b, line.sources[1] + 2, 4);
        int64_t x = op == kPlus ? int64_t(a) + b : op == kMinus ? int64_t(a) - b : int64_t(a) * b;
        int32_t v = int32_t(uint32_t(uint64_t(x)));
        if (state.marksOpen) MarkVariableBytesChanged(r);
        r[kVariableValue + 1] = 0;
        std::memcpy(r + kVariableValue + 2, &v, 4);
    } else {
        double a = HeldReal(line.sources[0]), b = HeldReal(line.sources[1]);
        double x = op == kPlus ? a + b : op == kMinus ? a - b : op == kTimes ? a * b : a / b;
        if (state.marksOpen) MarkVariableBytesChanged(r);
        r[kVariableValue + 1] = 0;
        std::memcpy(r + kVariableValue + 2, &x, 8);
    }
    trail->body = &line;
    trail->elementIndex = -1;
    trail->counterLast = false;
    trail->cleared = true;
}

// One assignment line on the held bytes; false, with nothing done, when
// an element lies outside its array (the line loop raises the error).
[[gnu::always_inline]] inline bool RunGeneralLine(const CompactLine& line, const RunState& state, StretchTrail* trail);

bool RunHeldLine(const CompactLine& line, const RunState& state, StretchTrail* trail) {
    if (line.shape != kGeneral) {
        RunShapedLine(line, state, trail);
        return true;
    }
    return RunGeneralLine(line, state, trail);
}

// A line of shape kGeneral: the operand walk, or what it does for the
// line's form.
[[gnu::always_inline]] inline bool RunGeneralLine(const CompactLine& line, const RunState& state, StretchTrail* trail) {
    if (line.form == kElementFromPlain) {
        int32_t targetIndex = HeldIndex(line.heldIndex);
        uint8_t* targetPlace = HeldElement(line.heldArray, targetIndex);
        if (!targetPlace) return false;
        const HeldNumber& source = line.operands[0].held;
        if (line.heldArray.type == kRealArrayType) {
            double x = HeldReal(source.value);
            std::memcpy(targetPlace, &x, 8);
        } else {
            int32_t x;
            if (source.type == vt::Long) {
                std::memcpy(&x, source.value + 2, 4);
            } else {
                double d;
                std::memcpy(&d, source.value + 2, 8);
                x = HeldRealAsLong(d);
            }
            std::memcpy(targetPlace, &x, 4);
        }
        if (line.target.scope != 0) {
            if (state.changeMarked && state.marksOpen) MarkVariableBytesChanged(line.heldRecord);
            trail->cleared = true;
        }
        trail->elementIndex = targetIndex;
        trail->body = &line;
        trail->counterLast = false;
        return true;
    }
    if (line.form == kPlainAndElement) {
        const CompactOperand& element = line.operands[1];
        int32_t index = HeldIndex(element.heldIndex);
        const uint8_t* place = HeldElement(element.heldArray, index);
        if (!place) return false;
        double b;
        if (element.heldArray.type == kRealArrayType) {
            std::memcpy(&b, place, 8);
        } else {
            int32_t x;
            std::memcpy(&x, place, 4);
            b = x;
        }
        double a = HeldReal(line.operands[0].held.value);
        uint8_t op = element.op;
        double x = op == kPlus ? a + b : op == kMinus ? a - b : op == kTimes ? a * b : a / b;
        uint8_t* r = line.heldRecord;
        if (state.marksOpen) MarkVariableBytesChanged(r);
        r[kVariableValue] = vt::Real;
        r[kVariableValue + 1] = 0;
        std::memcpy(r + kVariableValue + 2, &x, 8);
        trail->cleared = true;
        trail->elementIndex = index;
        trail->body = &line;
        trail->counterLast = false;
        return true;
    }
    int32_t targetIndex = -1;
    uint8_t* targetPlace = nullptr;
    if (line.element) {
        targetIndex = HeldIndex(line.heldIndex);
        targetPlace = HeldElement(line.heldArray, targetIndex);
        if (!targetPlace) return false;
    }
    Number value{};
    int32_t elementIndex = targetIndex;
    for (int16_t i = 0; i < line.operandCount; ++i) {
        const CompactOperand& operand = line.operands[i];
        Number n;
        switch (operand.form) {
        case kConstant: n = operand.constant; break;
        case kPlain: {
            const uint8_t* v = operand.held.value;
            n.type = operand.held.type;
            n.kind = v[1];
            if (n.type == vt::Real) std::memcpy(&n.real, v + 2, 8);
            else std::memcpy(&n.integer, v + 2, 4);
            elementIndex = -1;
            break;
        }
        default: {
            int32_t index = HeldIndex(operand.heldIndex);
            const uint8_t* place = HeldElement(operand.heldArray, index);
            if (!place) return false;
            n.type = vt::Real;
            n.kind = 0;
            if (operand.heldArray.type == kRealArrayType) {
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
    uint8_t* r = line.heldRecord;
    if (line.element) {
        if (line.heldArray.type == kRealArrayType) {
            double x = RealOfNumber(value);
            std::memcpy(targetPlace, &x, 8);
        } else {
            int32_t x = LongOfNumber(value);
            std::memcpy(targetPlace, &x, 4);
        }
        if (line.target.scope != 0) {
            if (state.changeMarked && state.marksOpen) MarkVariableBytesChanged(r);
            trail->cleared = true;
        }
        trail->elementIndex = targetIndex;
    } else {
        if (line.fixed) {
            if (line.held.type == vt::Real) value.real = RealOfNumber(value);
            else value.integer = LongOfNumber(value);
            value.type = line.held.type;
            value.kind = line.held.value[1];
        }
        if (state.marksOpen) MarkVariableBytesChanged(r);
        WriteNumber(r, value);
        trail->cleared = true;
        trail->elementIndex = elementIndex;
    }
    trail->body = &line;
    trail->counterLast = false;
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
    if (!decoded || !decoded->simple || decoded->operandCount < 1 || decoded->operandCount > kCompactOperands) {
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

// The end line's step and test on the held counter; the answer is
// whether the loop goes on. limit: the end with the allowance the test
// forgives, on the side the step runs to.
[[gnu::always_inline]] inline bool StepHeldCounter(const CompactLoop& loop, double step, double limit,
                                                   int32_t roundedStep, const RunState& state, StretchTrail* trail) {
    uint8_t* v = loop.heldCounter.value;
    uint8_t* r = v - kVariableValue;
    double x;
    if (loop.heldCounter.type == vt::Real) {
        double d;
        std::memcpy(&d, v + 2, 8);
        d += step;
        if (state.marksOpen) MarkVariableBytesChanged(r);
        std::memcpy(v + 2, &d, 8);
        x = d;
    } else {
        int32_t i;
        std::memcpy(&i, v + 2, 4);
        i = int32_t(uint32_t(i) + uint32_t(roundedStep));
        if (state.marksOpen) MarkVariableBytesChanged(r);
        std::memcpy(v + 2, &i, 4);
        x = i;
    }
    v[1] = 0;
    trail->counterLast = true;
    trail->cleared = true;
    return step < 0 ? x >= limit : x <= limit;
}

enum : uint8_t { kRan = 0, kHandedBack = 1, kOver = 2 };

// What every whole turn writes besides the numbers, written once before the
// first: the change marks (when open) of each target and of the counter,
// and the kind byte each store clears. Nothing reads them in between.
void MarkWholeTurns(const CompactLoop& loop, const RunState& state) {
    for (int16_t i = 0; i < loop.stepCount; ++i) {
        uint8_t* value = loop.steps[i].value;
        if (state.marksOpen) MarkVariableBytesChanged(value - kVariableValue);
        value[1] = 0;
    }
    uint8_t* v = loop.heldCounter.value;
    if (state.marksOpen) MarkVariableBytesChanged(v - kVariableValue);
    v[1] = 0;
}

// The body's shaped lines of one turn, each what RunShapedLine does to its
// number.
[[gnu::always_inline]] inline void RunShapedSteps(const CompactLoop& loop) {
    for (const ShapedStep *step = loop.steps, *end = loop.steps + loop.stepCount; step != end; ++step) {
        uint8_t* out = step->value + 2;
        if (!(step->kind & kStepReal)) {
            int32_t a, b;
            std::memcpy(&a, step->a + 2, 4);
            std::memcpy(&b, step->b + 2, 4);
            int64_t x = step->kind == kPlus ? int64_t(a) + b : step->kind == kMinus ? int64_t(a) - b : int64_t(a) * b;
            int32_t v = int32_t(uint32_t(uint64_t(x)));
            std::memcpy(out, &v, 4);
            continue;
        }
        double a, b;
        if (step->kind & kStepRealSources) {
            std::memcpy(&a, step->a + 2, 8);
            std::memcpy(&b, step->b + 2, 8);
        } else {
            a = HeldReal(step->a);
            b = HeldReal(step->b);
        }
        uint8_t op = step->kind & 3;
        double x = op == kPlus ? a + b : op == kMinus ? a - b : op == kTimes ? a * b : a / b;
        std::memcpy(out, &x, 8);
    }
}

// The counter's step and test in a whole turn (its marks and kind byte
// written before).
[[gnu::always_inline]] inline bool StepCounterInTurn(const CompactLoop& loop, double step, double limit,
                                                     int32_t roundedStep) {
    uint8_t* v = loop.heldCounter.value + 2;
    double x;
    if (loop.heldCounter.type == vt::Real) {
        std::memcpy(&x, v, 8);
        x += step;
        std::memcpy(v, &x, 8);
    } else {
        int32_t i;
        std::memcpy(&i, v, 4);
        i = int32_t(uint32_t(i) + uint32_t(roundedStep));
        std::memcpy(v, &i, 4);
        x = i;
    }
    return step < 0 ? x >= limit : x <= limit;
}

// Runs the held lines from *line on (its slice check made) and up to `more`
// lines after it, each of which counts as a short line in *entered: what
// the line loop above does line by line, with the per-line bookkeeping
// that nothing between two checks reads (the running line, the edit
// request) left to the caller, and what each line leaves in the process
// written once at the end. Answers how it stopped; *line is the line not
// yet run (the one handed back, the one whose check is due, or the line
// after the end line).
uint8_t RunHeldLines(const CompactLoop& loop, const CountingLoopTurns& turns, int32_t roundedStep,
                     const RunState& state, int16_t* line, int32_t more, int32_t* entered) {
    const int16_t first = turns.first, endLine = turns.endLine;
    const int32_t bodyLines = endLine - first;
    const double step = turns.step;
    const double limit = step < 0 ? turns.end - kCountingLoopAllowance : turns.end + kCountingLoopAllowance;
    StretchTrail trail;
    int16_t l = *line;
    int32_t count = 0;
    int64_t turnsRun = 0;
    bool marked = false;
    uint8_t answer;
    for (;;) {
        if (l == first && loop.shapedBody && more - count >= bodyLines) {
            // Whole turns whose lines pass no slice check: the body lines
            // and the end line one after the other, for as long as the
            // lines left allow one more.
            if (!marked) {
                MarkWholeTurns(loop, state);
                marked = true;
            }
            bool goOn;
            for (;;) {
                RunShapedSteps(loop);
                count += bodyLines;
                goOn = StepCounterInTurn(loop, step, limit, roundedStep);
                ++turnsRun;
                if (!goOn || count == more || more - (count + 1) < bodyLines) break;
                ++count;
            }
            if (loop.lastBody) {
                trail.body = loop.lastBody;
                trail.elementIndex = -1;
            }
            trail.counterLast = true;
            trail.cleared = true;
            if (!goOn) {
                l = endLine;
                answer = kOver;
                break;
            }
        } else if (l == endLine) {
            bool goOn = StepHeldCounter(loop, step, limit, roundedStep, state, &trail);
            ++turnsRun;
            if (!goOn) {
                answer = kOver;
                break;
            }
            l = first;
        } else {
            const CompactLine& body = loop.body[l - first];
            if (body.empty) {
            } else if (body.shape != kGeneral) {
                RunShapedLine(body, state, &trail);
            } else if (!RunGeneralLine(body, state, &trail)) {
                answer = kHandedBack;
                break;
            }
            ++l;
        }
        if (count == more) {
            answer = kRan;
            break;
        }
        ++count;
    }
    gCompactTurns += turnsRun;
    SettleStretch(trail, loop, state.process, turns.frame);
    *line = l;
    *entered = count;
    return answer;
}

} // namespace

namespace interp {

int64_t CompactLoopTurnsRun() { return gCompactTurns; }

int16_t RunCountingLoopTurns(Handle* cache, const CountingLoopTurns& turns, bool* done) {
    *done = false;
    ProcessRecord* p = CurrentProcessRecord();
    if (!p || p->debuggerWindow || DebuggerLineChecks || p->abort || LastError != 0 || CompiledModeWord || gUtil.VariableRefMode ||
        gLineForms == LineForms::TokensOnly || KnownNotCompact(*cache, turns) ||
        StackSpaceBelow(8000 - StackReserveReduction))
        return turns.first;
    CompactLoop* found = FindLoop(cache, turns);
    if (!found) return turns.first;
    // The form lives in a handle that nothing here resizes.
    CompactLoop& loop = *found;
    RunState state{p, VariableMarksOpen(), GetCurrentProcessNumber() < 32};
    double step = turns.step;
    int32_t roundedStep = RoundRealToLong(&step);
    bool yields = !p->noYield;
    // Whether the clock may wait after a short line changes only with a
    // slice check or a yield, which the compact lines do not make.
    bool mayWait = yields && SliceCheckMayWait();
    int16_t line = turns.first;
    // Whether the records are held for the stretch up to the next slice
    // check (held), or were tried and are not (tried).
    bool held = false, tried = false;
    for (;;) {
        *turns.runningLine = line;
        if (yields) {
            if (++*turns.shortLines < kShortLinesPerSliceCheck && mayWait) {
            } else {
                *turns.shortLines = 0;
                // A check made inside a process (where the clock may wait)
                // either gives the processor away or runs nothing at all;
                // on the main stack it may run a scheduler step.
                bool insideProcess = mayWait;
                uint32_t switches = SliceSwitchCount();
                SwitchIfSliceElapsed();
                // Other code may have run: the line loop goes on from here.
                if (SliceSwitchCount() != switches) return line;
                mayWait = SliceCheckMayWait();
                // Nothing ran: what is held stays where it is. Otherwise
                // the records are held again (or tried again).
                if (!insideProcess || !held) held = tried = false;
            }
        }
        EditRequested = 0;
        if (!tried) {
            // Where every line makes its slice check (the clock may not
            // wait), a stretch is one line: each line is held alone below.
            held = (!yields || mayWait) && HoldLoop(loop);
            tried = true;
        }
        if (held) {
            // The lines after this one that pass no slice check: those
            // before the count of short lines reaches its bound, or every
            // one when the process does not yield.
            int32_t more = !yields ? INT32_MAX : mayWait ? kShortLinesPerSliceCheck - 1 - *turns.shortLines : 0;
            if (more < 0) more = 0;
            int32_t entered;
            uint8_t how = RunHeldLines(loop, turns, roundedStep, state, &line, more, &entered);
            if (yields) *turns.shortLines += entered;
            if (how == kOver) {
                *turns.runningLine = turns.endLine;
                *done = true;
                return int16_t(line + 1);
            }
            if (how == kHandedBack) {
                *turns.runningLine = line;
                return line;
            }
            continue;
        }
        // A stretch whose lines are not all held now: each line is held
        // alone as it comes, and handed back when it cannot be.
        StretchTrail trail;
        if (line == turns.endLine) {
            if (!HoldCounter(loop)) return line;
            double limit = turns.step < 0 ? turns.end - kCountingLoopAllowance : turns.end + kCountingLoopAllowance;
            bool goOn = StepHeldCounter(loop, turns.step, limit, roundedStep, state, &trail);
            SettleStretch(trail, loop, p, turns.frame);
            ++gCompactTurns;
            if (!goOn) {
                *done = true;
                return int16_t(line + 1);
            }
            line = turns.first;
            continue;
        }
        CompactLine& body = loop.body[line - turns.first];
        if (!body.empty) {
            if (!HoldLine(body) || !RunHeldLine(body, state, &trail)) return line;
            SettleStretch(trail, loop, p, turns.frame);
        }
        ++line;
    }
}

bool CountingLoopKnownNotCompact(Handle cache, const CountingLoopTurns& turns) {
    return KnownNotCompact(cache, turns);
}

} // namespace interp
