// The decoded form of a line: the tokenized code stays what is stored and
// shown; beside it, a line whose shape is a plain assignment keeps its
// tokens read once, so that a loop running it reads no token again.
//
// A decoded line is found by its code handle and used only while the
// handle still holds exactly the bytes it was made from: an edited,
// reloaded or purged line, or a handle given to other code, is decoded
// again. Variables stay names, looked up on every run as the tokens would
// have them looked up, so a variable made later, cleared or belonging to
// another process is found exactly as before.
#include "engine/lang/interp/Evaluation.h"

#include "engine/core/Processes.h"

#include "engine/util/memory/PStrings.h"

#include <array>
#include <cfenv>
#include <functional>
#include <memory>
#include <vector>

using namespace interp;

namespace {

struct CachedLine {
    Handle code = 0;
    std::vector<uint8_t> bytes;
    std::unique_ptr<DecodedLine> line;
    // Runs of the line in progress that may let other code run: its place
    // is not given to other code meanwhile.
    int pins = 0;
};

constexpr size_t kCachedLines = 256;
std::array<CachedLine, kCachedLines> gCachedLines;

// Each run of a line holding its place, with the process it runs in: a
// process ended from outside (or out of stack) in the middle of such a line
// never comes back to release the place, so its end releases what is noted
// for it here. Runs nest, so a process's last hold is its innermost.
struct HeldPlace {
    int16_t process;
    uint16_t slot;
};
std::vector<HeldPlace> gHeldPlaces;

size_t SlotOf(Handle code) {
    uint32_t h = uint32_t(code) * 2654435761u;
    return (h >> 16) % kCachedLines;
}

void CopyName(const uint8_t* record, uint8_t* name) {
    CopyPString(tk::Name(record), name, 32);
    if (name[0] > 31) name[0] = 31;
}

uint32_t gDecodeStamp = 0;

// Whether a decoded assignment adds text constants to its own target (see
// DecodedLine::selfAppend): the first operand names the target exactly, the
// others are texts after a + (code 0).
void NoteSelfAppend(DecodedLine* line) {
    if (line->call != kNoDecodedCall || line->targetParameter >= 0 || line->targetIndex.present ||
        line->routineOperand >= 0 || line->commandCount > 0 || line->operandCount < 2)
        return;
    const DecodedOperand& first = line->operands[0];
    if (first.variable != kDecodedVariable || first.index.present || first.scope != line->targetScope ||
        std::memcmp(first.name, line->targetName, size_t(line->targetName[0]) + 1) != 0)
        return;
    uint8_t joined[256];
    joined[0] = 0;
    for (int16_t i = 1; i < line->operandCount; ++i) {
        const DecodedOperand& text = line->operands[i];
        if (text.op != 0 || text.variable != kDecodedText) return;
        const uint8_t* chars = text.constant.payload;
        if (int32_t(joined[0]) + chars[0] > 255) return;
        std::memcpy(joined + 1 + joined[0], chars + 1, chars[0]);
        joined[0] = uint8_t(joined[0] + chars[0]);
    }
    std::memcpy(line->appended, joined, size_t(joined[0]) + 1);
    line->selfAppend = 1;
}

// Reads the tokens from the start of the code; leaves simple and general
// at 0 for any shape other than target := operand (operator operand)*,
// with a parameter as target or operand, a call as the whole right side
// or the whole statement, one routine or a few built-in functions as
// operands. A condition is read as such a right side after its keyword.
void Decode(EvaluationContext* context, DecodedLine* line, bool condition) {
    line->simple = 0;
    line->general = 0;
    line->stamp = ++gDecodeStamp;
    line->operandCount = 0;
    line->targetParameter = -1;
    line->call = kNoDecodedCall;
    line->methodMemo = MethodNameMemo{};
    line->argumentCount = 0;
    line->targetIndex.present = 0;
    line->routineOperand = -1;
    line->routineArgumentCount = 0;
    line->routineEnd = 0;
    line->commandCount = 0;
    line->commandsChecked = 0;
    line->selfAppend = 0;
    bool plain = true;
    // Inside a call's, a routine's or a function's arguments, where no
    // routine or function is taken.
    bool inner = false;
    // A function has been called before the operand being read: no
    // element may be read any more.
    bool dispatched = false;
    int32_t position = 0;
    const uint8_t* record = nullptr;
    int16_t start = 0;
    auto next = [&]() {
        start = int16_t(position);
        return NextRecord(context, &position, &record);
    };
    // After a variable: an element brace holding a variable or a number, read into
    // index; answers the kind of the token after the variable and brace.
    int16_t closeStart = 0;
    auto braced = [&](DecodedIndex* index) {
        index->present = 0;
        index->constant = 0;
        uint8_t after = next();
        if (after != tk::BraceOpen) return after;
        uint8_t inner = next();
        if (inner == tk::Constant && tk::ConstantType(record) != 0) {
            // A number: its index is worked out here once. The compact
            // loops know only variables in braces.
            TypedValue number;
            ConstantOperand(Token{record, inner, nullptr}, &number);
            if (!IsNumericType(number.type)) return uint8_t(tk::Untokenized);
            index->constant = 1;
            index->value = ValueToLong(&number);
            plain = false;
        } else if (tk::IsVariable(inner)) {
            index->scope = tk::ScopeOf(inner);
            CopyName(record, index->name);
        } else {
            return uint8_t(tk::Untokenized);
        }
        if (next() != tk::BraceClose) return uint8_t(tk::Untokenized);
        closeStart = start;
        index->present = 1;
        return next();
    };
    // Operands joined by operators, from the token kind already read;
    // answers the kind that ended them (Untokenized for another shape).
    std::function<uint8_t(uint8_t)> operands;
    // A built-in function operand from its command token (just read): its
    // arguments up to the closing parenthesis, or none; answers the kind
    // after it.
    auto command = [&](DecodedOperand& operand) {
        if (line->commandCount == int16_t(std::size(line->commands))) return uint8_t(tk::Untokenized);
        DecodedCommand& c = line->commands[line->commandCount];
        c.number = tk::Number(record);
        c.opened = 0;
        c.argumentCount = 0;
        c.walkedUnder = 0;
        operand.variable = kDecodedCommand;
        operand.number = line->commandCount++;
        plain = false;
        ++line->operandCount;
        uint8_t kind = next();
        if (kind == tk::Open) {
            c.opened = 1;
            c.openStart = start;
            inner = true;
            for (;;) {
                if (c.argumentCount == int16_t(std::size(c.argumentFirst))) return uint8_t(tk::Untokenized);
                c.argumentFirst[c.argumentCount] = line->operandCount;
                kind = operands(next());
                c.argumentEndStart[c.argumentCount++] = start;
                if (kind == tk::Close) break;
                if (kind != tk::Separator) return uint8_t(tk::Untokenized);
            }
            inner = false;
            operand.start = start;
            kind = next();
        }
        if (!DecodableCommand(c.number, c.opened != 0)) return uint8_t(tk::Untokenized);
        c.end = line->operandCount;
        dispatched = true;
        return kind;
    };
    // A routine operand from its name (the routine token just read): its
    // arguments up to the closing parenthesis, or none; answers the kind
    // after it.
    auto routine = [&](DecodedOperand& operand) {
        const uint8_t* name = tk::Name(record);
        if (name[0] > 31) return uint8_t(tk::Untokenized);
        operand.variable = kDecodedRoutine;
        std::memcpy(operand.name, name, size_t(name[0]) + 1);
        plain = false;
        line->routineOperand = line->operandCount++;
        uint8_t kind = next();
        if (kind != tk::Open) {
            line->routineEnd = line->operandCount;
            return kind;
        }
        inner = true;
        for (;;) {
            if (line->routineArgumentCount == int16_t(std::size(line->routineArgumentFirst)))
                return uint8_t(tk::Untokenized);
            line->routineArgumentFirst[line->routineArgumentCount++] = line->operandCount;
            kind = operands(next());
            if (kind == tk::Close) break;
            if (kind != tk::Separator) return uint8_t(tk::Untokenized);
        }
        inner = false;
        operand.start = start;
        line->routineEnd = line->operandCount;
        return next();
    };
    operands = [&](uint8_t kind) {
        uint8_t op = 3;
        for (;;) {
            if (line->operandCount == int16_t(std::size(line->operands))) return uint8_t(tk::Untokenized);
            DecodedOperand& operand = line->operands[line->operandCount];
            operand.op = op;
            operand.start = start;
            operand.index.present = 0;
            if (tk::IsVariable(kind)) {
                operand.variable = kDecodedVariable;
                operand.scope = tk::ScopeOf(kind);
                CopyName(record, operand.name);
                kind = braced(&operand.index);
                // An indexed operand's errors point at its closing brace, the
                // token read last before the operand is used.
                if (operand.index.present) {
                    if (dispatched) return uint8_t(tk::Untokenized);
                    operand.start = closeStart;
                }
            } else if (kind == tk::Parameter && tk::Number(record) >= 0) {
                operand.variable = kDecodedParameter;
                operand.number = tk::Number(record);
                plain = false;
                kind = next();
            } else if (kind == tk::Constant && tk::ConstantType(record) != 0) {
                operand.variable = kDecodedConstant;
                Token token{record, kind, nullptr};
                ConstantOperand(token, &operand.constant);
                kind = next();
            } else if (kind == tk::Constant) {
                // A text: the tokens make a new text of it at every read.
                operand.variable = kDecodedText;
                CopyPString(tk::ConstantData(record), operand.constant.payload, kMaxStringConstant + 1);
                plain = false;
                kind = next();
            } else if ((kind == tk::Command && !inner && line->routineOperand < 0 && line->call == kNoDecodedCall) ||
                       (kind == tk::Routine && !inner && line->routineOperand < 0 && line->commandCount == 0)) {
                kind = kind == tk::Command ? command(operand) : routine(operand);
                if (kind == tk::Operator) {
                    op = tk::OperatorCode(record);
                    kind = next();
                    continue;
                }
                return kind;
            } else {
                return uint8_t(tk::Untokenized);
            }
            ++line->operandCount;
            if (kind != tk::Operator) return kind;
            op = tk::OperatorCode(record);
            kind = next();
        }
    };
    // A call from its name (the method token just read): its arguments up
    // to the closing parenthesis, or none; answers the kind after it.
    auto call = [&]() {
        const uint8_t* name = tk::Name(record);
        if (name[0] > 31) return uint8_t(tk::Untokenized);
        std::memcpy(line->methodName, name, size_t(name[0]) + 1);
        plain = false;
        line->callStart = start;
        uint8_t kind = next();
        if (kind != tk::Open) return kind;
        inner = true;
        for (;;) {
            if (line->argumentCount == int16_t(std::size(line->argumentFirst))) return uint8_t(tk::Untokenized);
            line->argumentFirst[line->argumentCount++] = line->operandCount;
            kind = operands(next());
            line->callStart = start;
            if (kind == tk::Close) return next();
            if (kind != tk::Separator) return uint8_t(tk::Untokenized);
        }
    };
    uint8_t kind = next();
    if (condition) {
        // The tokens pass over the keyword, then read the expression, whose
        // parentheses (when it has them) add nothing to what it gives.
        if (tk::IsLineKeyword(kind)) kind = next();
        const bool opened = kind == tk::Open;
        kind = operands(opened ? next() : kind);
        if (opened) {
            if (kind != tk::Close) return;
            kind = next();
        }
    } else if (kind == tk::Method) {
        line->call = kDecodedCallStatement;
        kind = call();
    } else {
        if (tk::IsVariable(kind)) {
            line->targetScope = tk::ScopeOf(kind);
            CopyName(record, line->targetName);
            kind = braced(&line->targetIndex);
        } else if (kind == tk::Parameter && tk::Number(record) >= 0) {
            line->targetParameter = tk::Number(record);
            plain = false;
            kind = next();
        } else {
            return;
        }
        if (kind != tk::Assign) return;
        kind = next();
        if (kind == tk::Method) {
            // The array of an element target may change in the call: only
            // a whole variable or a parameter takes a call's result here.
            if (line->targetIndex.present) return;
            line->call = kDecodedCallAssigned;
            kind = call();
        } else {
            kind = operands(kind);
        }
    }
    if (kind != tk::End) return;
    if (line->routineOperand >= 0) {
        // A routine may change any variable (its plain arguments come back):
        // an element read before it or after it is the tokens' work.
        if (line->targetIndex.present) return;
        for (int16_t i = 0; i < line->operandCount; ++i)
            if (line->operands[i].index.present) return;
    }
    line->endStart = start;
    line->rounding = CurrentRounding();
    line->general = 1;
    line->simple = plain ? 1 : 0;
    if (!condition) NoteSelfAppend(line);
}

} // namespace

namespace interp {

void DecodeLine(EvaluationContext* context, DecodedLine* line) { Decode(context, line, false); }

void DecodeCondition(EvaluationContext* context, DecodedLine* line) { Decode(context, line, true); }

void PinDecodedLine(Handle code, const DecodedLine* line, int delta) {
    const size_t at = SlotOf(code);
    CachedLine& slot = gCachedLines[at];
    if (slot.line.get() != line) return;
    slot.pins += delta;
    if (delta > 0) {
        gHeldPlaces.push_back({CurrentProcessNumber, uint16_t(at)});
        return;
    }
    for (size_t i = gHeldPlaces.size(); i-- > 0;)
        if (gHeldPlaces[i].process == CurrentProcessNumber && gHeldPlaces[i].slot == at) {
            gHeldPlaces.erase(gHeldPlaces.begin() + ptrdiff_t(i));
            return;
        }
}

int32_t HeldDecodedLinePlaces() {
    int32_t held = 0;
    for (const CachedLine& slot : gCachedLines) held += slot.pins > 0 ? 1 : 0;
    return held;
}

const DecodedLine* NotedDecodedLine(Handle code, const DecodedLine* noted, uint32_t stamp) {
    const CachedLine& slot = gCachedLines[SlotOf(code)];
    return noted && slot.line.get() == noted && slot.code == code && noted->stamp == stamp ? noted : nullptr;
}

const DecodedLine* DecodedLineOf(EvaluationContext* context) {
    if (!context->code || !context->tokens) return nullptr;
    const uint8_t* bytes = context->tokens - kCodeHeaderSize;
    size_t size = size_t(context->dataSize) + kCodeHeaderSize;
    CachedLine& slot = gCachedLines[SlotOf(context->code)];
    if (slot.line && slot.code == context->code && slot.bytes.size() == size &&
        std::memcmp(slot.bytes.data(), bytes, size) == 0)
        return slot.line.get();
    if (slot.pins > 0) return nullptr;
    if (!slot.line) slot.line = std::make_unique<DecodedLine>();
    slot.code = context->code;
    slot.bytes.assign(bytes, bytes + size);
    Decode(context, slot.line.get(), false);
    return slot.line.get();
}

} // namespace interp

void ReleaseDecodedLinesHeldBy(int16_t process) {
    for (size_t i = gHeldPlaces.size(); i-- > 0;)
        if (gHeldPlaces[i].process == process) {
            --gCachedLines[gHeldPlaces[i].slot].pins;
            gHeldPlaces.erase(gHeldPlaces.begin() + ptrdiff_t(i));
        }
}
