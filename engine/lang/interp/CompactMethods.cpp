// The conditions of a method's compact form: an If, While, Until or Case
// branch line whose condition is operands joined by operators (comparisons
// included) is decoded once, at its first evaluation, and folded from its
// operands from then on, as an assignment's right side is. The fold reads
// the same variables in the same order, combines them with the same
// operators and raises the same errors at the same token positions as the
// expression evaluator reading the tokens; parentheses around the whole
// condition give nothing of their own. Whatever the decoded form cannot
// vouch for (another rounding, the debugger's window, an abort pending,
// compiled code, little stack, an element only the tokens read) is left to
// the tokens, with nothing done.
#include "engine/core/process/StackCheck.h"
#include "engine/lang/CompiledCode.h"
#include "engine/lang/interp/Evaluation.h"

#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "platform/toolbox/Memory.h"

using namespace interp;

namespace {

int64_t gConditionsRun = 0;

// The evaluator's reserve, and the deeper frames of the tokens' route (the
// line's set-up, the parenthesised expression, a function's walk), which
// would have passed every check the fold skips.
constexpr int32_t kConditionStackNeed = 8000 + 4096;

// A decoded line is large (its operands have room for names, constants and
// the places variables were found): a method keeps this many of its
// conditions decoded, the first ones it evaluates; the others are the
// tokens' work.
constexpr size_t kDecodedConditionsPerMethod = 16;

// The condition's decoded form, made at its first evaluation; null when the
// tokens must evaluate it.
const DecodedLine* ConditionOf(MethodForm* form, CompactInstruction& instruction, EvaluationContext* context) {
    if (instruction.conditionState == kConditionUntried && form->conditions.size() >= kDecodedConditionsPerMethod)
        instruction.conditionState = kConditionTokens;
    if (instruction.conditionState == kConditionUntried) {
        auto decoded = std::make_unique<DecodedLine>();
        DecodeCondition(context, decoded.get());
        instruction.conditionState = decoded->general ? kConditionDecoded : kConditionTokens;
        if (decoded->general) {
            instruction.condition = int16_t(form->conditions.size());
            form->conditions.push_back(std::move(decoded));
        }
    }
    return instruction.conditionState == kConditionDecoded ? form->conditions[size_t(instruction.condition)].get()
                                                            : nullptr;
}

// The line's routine operand when the decoded form may call it (0 for a
// line without one); -1 when the tokens must run the line.
int16_t UsableRoutine(const DecodedLine* line) {
    if (line->rounding != CurrentRounding()) return -1;
    // The syntax graphs may have been loaded again since the line was
    // decoded.
    for (int16_t c = 0; c < line->commandCount; ++c)
        if (!DecodableCommand(line->commands[c].number, line->commands[c].opened != 0)) return -1;
    if (line->routineOperand < 0) return 0;
    int16_t routine = DecodedRoutineOf(line);
    return routine == 0 ? -1 : routine;
}

} // namespace

namespace interp {

int64_t DecodedConditionsRun() { return gConditionsRun; }

bool RunDecodedCondition(MethodForm* form, int16_t line, Handle code, ExecutionFrame* frame, TypedValue* result) {
    if (line < 1 || line > int16_t(form->compact.size())) return false;
    CompactInstruction& instruction = form->compact[size_t(line - 1)];
    if (instruction.conditionState == kConditionTokens) return false;
    const MethodFormLine& entry = form->line[size_t(line - 1)];
    tbxmem::Slot* slot = code && code == entry.code ? tbxmem::LiveSlot(code) : nullptr;
    if (!slot || !slot->data || slot->size != entry.size || entry.size < kCodeHeaderSize) return false;
    const uint8_t* bytes = slot->data;
    // What ExecuteMethod answers itself, or runs in other ways.
    ProcessRecord* p = CurrentProcessRecord();
    if (!p || p->debuggerWindow || p->abort || LastError != 0 || CompiledModeWord ||
        tk::Word(bytes, 2) == -1 || StackSpaceBelow(kConditionStackNeed - StackReserveReduction))
        return false;
    // ExecuteMethod's set-up: the frame is the current one and runs the
    // line, which stays locked while it is read.
    tbxmem::gHot.lastError = noErr;
    ExecutionFrame* saved = CurrentExecutionFrame;
    CurrentExecutionFrame = frame;
    frame->runningCode = code;
    uint8_t state = slot->state;
    slot->state = uint8_t(state | kHandleLockedBit) & (kHandleLockedBit | kHandlePurgeableBit | kHandleResourceBit);
    EvaluationContext context;
    InitContextAt(&context, code, bytes, entry.size, frame, 0);
    const DecodedLine* decoded = ConditionOf(form, instruction, &context);
    int16_t routine = decoded ? UsableRoutine(decoded) : -1;
    bool ran = routine >= 0 && FoldDecodedOperands(decoded, 0, decoded->operandCount, result, &context, p, routine);
    if (ran) ++gConditionsRun;
    TbxHSetState(code, state);
    Release(&context.scratch);
    CurrentExecutionFrame = saved;
    return ran;
}

} // namespace interp
