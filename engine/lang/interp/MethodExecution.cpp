// Running code: one formula or line (ExecuteMethod), a whole method with its
// frame and local variables (RunMethodWithFrame), the stack-checked entries
// and calls of project methods by name and from code; errors after a line
// go to the application's error method.
#include "engine/core/process/StackCheck.h"
#include "engine/lang/Commands.h"
#include "engine/lang/CompiledCode.h"
#include "engine/services/Alerts.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/core/interp/ValueCopies.h"

#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/SharedMethodCode.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/process/ProcessTable.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

ExecutionFrame* CurrentExecutionFrame = nullptr;
int32_t StackReserveReduction = 0;

using namespace interp;

int16_t MethodByNameNesting = 0;

namespace {

void FillFrame(ExecutionFrame* frame, Handle tableDefinition, CommandContext* context, void* third,
               uint8_t contextByte, int16_t table, uint8_t secondContextByte, int32_t contextLong,
               int16_t parameterCount, Handle parameterBlock) {
    frame->tableDefinition = tableDefinition;
    frame->commandContext = context;
    frame->third = third;
    frame->contextByte = contextByte;
    frame->table = int16_t(table < 0 ? -table : table);
    frame->secondContextByte = secondContextByte;
    frame->contextLong = contextLong;
    frame->parameterCount = parameterCount;
    frame->parameterBlock = parameterBlock;
    frame->subtableLevelCount = 0;
    std::memset(frame->subtableLevels, 0, sizeof frame->subtableLevels);
    ProcessRecord* p = CurrentProcessRecord();
    if (table < 0 && p) {
        frame->subtableLevelCount = p->subtableLevelCount;
        std::memcpy(frame->subtableLevels, p->subtableLevels, sizeof frame->subtableLevels);
    }
    frame->runningCode = 0;
    frame->methodLines = 0;
    frame->methodLineCount = 0;
    frame->methodNumber = 0;
    frame->runningLine = nullptr;
    frame->stepFlag = 0;
}

// The codes after which the error method is not marked active again.
bool IsStopCode(int16_t code) { return code == -1000 || code == 2001 || code == 2000; }

// On entry into the error method: "ERROR" gets the code, which is cleared
// so that the method runs.
void EnterErrorMethod(ProcessRecord* p) {
    p->ErrorMethodActive = 0;
    TypedValue error;
    SetLongValue(&error, LastError);
    static const uint8_t kName[] = {5, 'E', 'R', 'R', 'O', 'R'};
    TypedValue old;
    FetchVariable(kName, &old);
    DisposeValue(&old);
    StoreVariable(kName, &error);
    LastError = 0;
}

[[gnu::always_inline]] inline bool StackTooLow(int32_t threshold) { return StackSpaceBelow(threshold - StackReserveReduction); }

// The handles a call needs for its own length (its parameter block and its
// local table), kept for the next call while a method of the same process
// is still running, so that a call in a loop does not make and free two
// handles each time. Nothing is kept once the process's outermost method
// has returned (a method run from outside leaves the handles as it found
// them), and a process that ends lets go of what it kept.
constexpr int kPooledHandles = 4;
constexpr int16_t kPooledProcesses = 64;
struct CallPool {
    int32_t depth = 0;
    int16_t blockCount = 0;
    int16_t tableCount = 0;
    Handle blocks[kPooledHandles] = {};
    Handle tables[kPooledHandles] = {};
};
CallPool gCallPools[kPooledProcesses];

CallPool* CurrentCallPool() {
    int16_t n = CurrentProcessNumber;
    return n >= 0 && n < kPooledProcesses ? &gCallPools[n] : nullptr;
}

// The spare variable records the pooled tables gave up go too: they are
// kept only while some process runs a method inside another.
[[gnu::noinline]] void EmptyCallPool(CallPool* pool) {
    for (int16_t i = 0; i < pool->blockCount; ++i) TbxDisposeHandle(pool->blocks[i]);
    for (int16_t i = 0; i < pool->tableCount; ++i) TbxDisposeHandle(pool->tables[i]);
    pool->blockCount = pool->tableCount = 0;
    ReleaseSpareVariableRecords();
}

// An empty local table, from the pool when it has one.
[[gnu::always_inline]] inline Handle TakeLocalTable(CallPool* pool) {
    if (pool && pool->tableCount > 0) return pool->tables[--pool->tableCount];
    return TbxNewHandle(0);
}

// The method's local table when it ends: while an outer method runs, it
// goes back to the pool, emptied of its variables (so that the next call's
// locals land in the same table and the places its callers' lines noted
// for their own names stay good); otherwise it is disposed of with its
// variables.
[[gnu::always_inline]] inline void ReleaseLocalTable(CallPool* pool, Handle* table, int16_t* count) {
    if (pool && pool->depth > 1 && *table && *count == 0 && pool->tableCount < kPooledHandles) {
        // A method without locals (the usual call): its table's state and
        // size from one look at its entry, as the general test reads them.
        if (const tbxmem::Slot* e = tbxmem::LiveSlot(*table)) {
            tbxmem::gHot.lastError = noErr;
            if (e->state == 0 && e->size == 0) {
                pool->tables[pool->tableCount++] = *table;
                *table = 0;
                return;
            }
            DisposeVariableTable(table, count);
            return;
        }
    }
    if (pool && pool->depth > 1 && *table && *count >= 0 && pool->tableCount < kPooledHandles &&
        LiveHandleState(*table) == 0 && (*count == 0 || EmptyVariableTable(*table, count, true)) &&
        LiveHandleSize(*table) == 0) {
        pool->tables[pool->tableCount++] = *table;
        *table = 0;
        return;
    }
    DisposeVariableTable(table, count);
}

// Counts the method run in the pool of the process; the pool is emptied
// when its outermost method returns.
struct PooledRun {
    CallPool* pool;
    PooledRun() : pool(CurrentCallPool()) {
        if (pool) ++pool->depth;
    }
    [[gnu::always_inline]] ~PooledRun() {
        if (pool && --pool->depth <= 0) {
            pool->depth = 0;
            EmptyCallPool(pool);
        }
    }
    PooledRun(const PooledRun&) = delete;
    PooledRun& operator=(const PooledRun&) = delete;
};

constexpr int16_t kMethodCodeMessage = 119;

// A project method whose code could not be read (missing, or its lines cut
// short by damage) is not run as if it were empty, which would give its
// caller a wrong result in silence: the error names the method.
bool ReportUnreadCode(int16_t position, int16_t resource);

[[gnu::always_inline]] inline bool CodeWasRead(const SharedMethodCode& code, int16_t position, int16_t resource) {
    return code.count > 0 || gUtil.LastToolboxError == noErr || ReportUnreadCode(position, resource);
}

[[gnu::noinline]] bool ReportUnreadCode(int16_t position, int16_t resource) {
    OSErr err = gUtil.LastToolboxError;
    uint8_t name[32] = {};
    if (position > 0 && gStructure.methodDirectory) {
        const uint8_t* entry = TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (position - 1);
        name[0] = std::min<uint8_t>(entry[0], 31);
        std::memcpy(name + 1, entry + 1, name[0]);
    }
    // The maintenance tools learn which code resource it is.
    RecordMaintenanceEvent(MakeFourCharCode("CCQZ"), resource, err, name);
    ReportErrorWithName(kMethodCodeMessage, err, name);
    return false;
}

} // namespace

void ReleaseCallPool(int16_t process) {
    if (process < 0 || process >= kPooledProcesses) return;
    gCallPools[process].depth = 0;
    EmptyCallPool(&gCallPools[process]);
}

namespace interp {

// The types Release only marks undefined: nothing of theirs is freed.
[[gnu::always_inline]] inline bool ReleaseFreesNothing(uint8_t type) {
    switch (type) {
    case vt::Real:
    case vt::Long:
    case vt::Time:
    case vt::Boolean:
    case vt::Date:
    case vt::EightByte:
    case vt::Undefined: return true;
    default: return false;
    }
}

Handle TakeParameterBlock(int32_t size) {
    CallPool* pool = CurrentCallPool();
    if (pool && pool->blockCount > 0) {
        Handle block = pool->blocks[--pool->blockCount];
        // A call in a loop passes the same count each time: its block is
        // taken as it lies, from one look at its entry.
        if (const tbxmem::Slot* s = tbxmem::LiveSlot(block); s && s->size == size) {
            tbxmem::gHot.lastError = noErr;
            return block;
        }
        if (TbxGetHandleSize(block) != size) TbxSetHandleSize(block, size);
        if (TbxMemError() == noErr) return block;
        TbxDisposeHandle(block);
    }
    return TbxNewHandle(size);
}

void ReleaseParameterBlock(Handle block) {
    CallPool* pool = CurrentCallPool();
    if (!pool || pool->depth <= 0 || pool->blockCount >= kPooledHandles || !block) {
        TbxDisposeHandle(block);
        return;
    }
    // A live block of the handle table (every block a call takes) is
    // checked and its state read from one look at its entry.
    bool unlocked;
    if (const tbxmem::Slot* s = tbxmem::LiveSlot(block)) {
        tbxmem::gHot.lastError = noErr;
        unlocked = s->state == 0;
    } else {
        unlocked = TbxIsValidHandle(block) && TbxHGetState(block) == 0;
    }
    if (unlocked) {
        pool->blocks[pool->blockCount++] = block;
        return;
    }
    TbxDisposeHandle(block);
}

} // namespace interp

int16_t ExecuteMethod(Handle tableDefinition, CommandContext* commandContext, void* third, Handle code,
                      uint8_t statementMode, TypedValue* result, uint8_t contextByte, int16_t table,
                      uint8_t secondContextByte, int32_t contextLong, uint8_t callerByte, int16_t parameterCount,
                      Handle parameterBlock, ExecutionFrame* frame) {
    if (result) SetUndefined(result);
    ProcessRecord* p = CurrentProcessRecord();
    if (p && !p->debugger && p->debuggerWindow) {
        int64_t ticks = int64_t(TbxTickCount()) - int64_t(uint32_t(p->debuggerWindowTick));
        if (std::llabs(ticks) > 180) ShowPendingDebugWindow(p->debuggerWindow);
    }
    ExecutionFrame* saved = CurrentExecutionFrame;
    // A purged line has no header to read: it runs as an empty one. Nothing
    // from here to the reading of the tokens resizes the code.
    int32_t codeSize = code ? TbxGetHandleSize(code) : 0;
    if (codeSize >= 4) {
        int16_t used;
        std::memcpy(&used, TbxDeref(code) + 2, 2);
        if (used == -1) {
            // A compiled formula: its native code runs in place of tokens.
            if (frame) CurrentExecutionFrame = frame;
            if (CurrentExecutionFrame) CurrentExecutionFrame->runningCode = 0;
            CompiledCallWords& call = CompiledCall();
            call.frameValue = 0;
            call.codeAddress = 0;
            if (TbxGetHandleSize(code) >= 24) {
                std::memcpy(&call.frameValue, TbxDeref(code) + 20, 4);
                std::memcpy(&call.codeAddress, TbxDeref(code) + 16, 4);
            }
            call.selector = kCompiledFormula;
            call.value = nullptr;
            CompiledCodeManager();
            if (!statementMode && result && call.value) std::memcpy(result, call.value, sizeof(TypedValue));
            CurrentExecutionFrame = saved;
            return 0;
        }
    }
    ExecutionFrame made;
    if (!frame) {
        FillFrame(&made, tableDefinition, commandContext, third, contextByte, table, secondContextByte, contextLong,
                  parameterCount, parameterBlock);
        frame = &made;
    }
    CurrentExecutionFrame = frame;
    frame->runningCode = code;
    if (p && p->abort) {
        CurrentExecutionFrame = saved;
        LastError = 4448;
        return 0;
    }
    if (LastError != 0 || !code) {
        CurrentExecutionFrame = saved;
        return 0;
    }
    EvaluationContext context;
    uint8_t state = TbxHGetState(code);
    TbxLockHandle(code);
    InitContextAt(&context, code, codeSize >= kCodeHeaderSize ? reinterpret_cast<const uint8_t*>(TbxDeref(code)) : nullptr,
                  codeSize, frame, callerByte);
    if (statementMode) ExecuteStatements(0, &context);
    else EvaluateExpression(result, &context);
    TbxHSetState(code, state);
    DisposeValue(&context.scratch);
    CurrentExecutionFrame = saved;
    return 0;
}

namespace {

// The bodies of RunMethodWithFrame and InvokeMethodCode, which an
// interpreted call runs one inside the other: made inline into each entry
// and into the interpreter's own call, which passes no argument list twice.
// With kOwnEntry the call chain's entry of project method `entry` is
// pushed with the frame and popped with it (the interpreter's calls, which
// would push and pop it just around), else the caller's entry is framed.
template <bool kOwnEntry = false>
[[gnu::always_inline]] inline void RunFrame(Handle lines, int16_t lineCount, Handle tableDefinition,
                                            CommandContext* commandContext, void* third, uint8_t contextByte,
                                            int16_t table, uint8_t secondContextByte, int32_t contextLong,
                                            int16_t parameterCount, Handle parameterBlock, int16_t methodNumber,
                                            int16_t entry = 0) {
    ProcessRecord* p = CurrentProcessRecord();
    if (p && p->abort) return;
    PooledRun run;
    ExecutionFrame* saved = CurrentExecutionFrame;
    ExecutionFrame frame;
    FillFrame(&frame, tableDefinition, commandContext, third, contextByte, table, secondContextByte, contextLong,
              parameterCount, parameterBlock);
    CurrentExecutionFrame = &frame;

    if (CompiledCodeInstalled()) {
        uint8_t entering = p ? p->EnteringErrorMethod : 0;
        if (p) p->EnteringErrorMethod = 0;
        if (entering) EnterErrorMethod(p);
        CompiledCallWords& call = CompiledCall();
        call.method = methodNumber;
        if (!parameterBlock) {
            call.selector = kCompiledRunMethod;
            CompiledCodeManager();
        } else {
            uint8_t state = TbxHGetState(parameterBlock);
            TbxLockHandle(parameterBlock);
            call.selector = kCompiledRunWithParameters;
            call.parameterCount = parameterCount;
            call.parameters = reinterpret_cast<uint8_t*>(TbxDeref(parameterBlock));
            CompiledCodeManager();
            TbxHSetState(parameterBlock, state);
        }
        if (entering && !IsStopCode(LastError)) p->ErrorMethodActive = 1;
        CurrentExecutionFrame = saved;
        return;
    }

    Handle callerTable = p ? p->localVariableTable : 0;
    int16_t callerCount = p ? p->localVariableCount : 0;
    uint8_t entering = 0;
    int16_t runningLine = 0;
    frame.methodLines = lines;
    frame.methodLineCount = lineCount;
    frame.methodNumber = methodNumber;
    frame.runningLine = &runningLine;
    if (p) {
        p->localVariableTable = TakeLocalTable(run.pool);
        p->localVariableCount = 0;
        entering = p->EnteringErrorMethod;
    }
    if constexpr (kOwnEntry) PushMethodFrame(entry, &runningLine, callerTable, callerCount);
    else SetCallChainTopFrame(&runningLine);
    if (p) {
        p->EnteringErrorMethod = 0;
        if (entering) EnterErrorMethod(p);
    }
    if (lineCount != 0) RunMethodLines(lines, lineCount, &frame, methodNumber, &runningLine);
    if (p) {
        if (entering && !IsStopCode(LastError)) p->ErrorMethodActive = 1;
        ReleaseLocalTable(run.pool, &p->localVariableTable, &p->localVariableCount);
        p->localVariableTable = callerTable;
        p->localVariableCount = callerCount;
    }
    if constexpr (kOwnEntry) PopMethodFrame();
    else ClearCallChainTopCode(&runningLine);
    CurrentExecutionFrame = saved;
}

[[gnu::always_inline]] inline void InvokeCode(Handle lines, int16_t lineCount, Handle tableDefinition,
                                              CommandContext* commandContext, void* third, uint8_t contextByte,
                                              int16_t table, uint8_t secondContextByte, int32_t contextLong,
                                              int16_t parameterCount, Handle parameterBlock, int16_t methodNumber) {
    bool compiled = CompiledCodeInstalled();
    if ((!compiled && !lines) || (compiled && methodNumber == 0)) return;
    if (StackTooLow(12000)) {
        ShowFatalErrorWindow();
        return;
    }
    RunFrame(lines, lineCount, tableDefinition, commandContext, third, contextByte, table, secondContextByte,
             contextLong, parameterCount, parameterBlock, methodNumber);
}

} // namespace

void RunMethodWithFrame(uint8_t callerByte, Handle lines, int16_t lineCount, Handle tableDefinition,
                        CommandContext* commandContext, void* third, uint8_t contextByte, int16_t table,
                        uint8_t secondContextByte, int32_t contextLong, int16_t parameterCount,
                        Handle parameterBlock, int16_t methodNumber) {
    (void)callerByte;
    RunFrame(lines, lineCount, tableDefinition, commandContext, third, contextByte, table, secondContextByte,
             contextLong, parameterCount, parameterBlock, methodNumber);
}

void InvokeMethodCode(Handle lines, int16_t lineCount, Handle tableDefinition, CommandContext* commandContext,
                      void* third, uint8_t contextByte, int16_t table, uint8_t secondContextByte,
                      int32_t contextLong, int16_t parameterCount, Handle parameterBlock, int16_t methodNumber) {
    InvokeCode(lines, lineCount, tableDefinition, commandContext, third, contextByte, table, secondContextByte,
               contextLong, parameterCount, parameterBlock, methodNumber);
}

void InvokeSharedMethodCode(const SharedMethodCode& code, Handle tableDefinition, CommandContext* commandContext,
                            void* third, uint8_t contextByte, int16_t table, uint8_t secondContextByte,
                            int32_t contextLong, int16_t parameterCount, Handle parameterBlock, int16_t methodNumber) {
    // The offer is withdrawn once the lines ran (or did not).
    OfferMethodForm(&code);
    InvokeMethodCode(code.lines, code.count, tableDefinition, commandContext, third, contextByte, table,
                     secondContextByte, contextLong, parameterCount, parameterBlock, methodNumber);
    OfferMethodForm(nullptr);
}

void CallMethod(Handle lines, int16_t lineCount, Handle tableDefinition, CommandContext* commandContext, void* third,
                uint8_t contextByte, int16_t table, uint8_t secondContextByte, int32_t contextLong,
                int16_t parameterCount, Handle parameterBlock, int16_t methodNumber) {
    if (ProcessRecord* p = CurrentProcessRecord()) p->currentObjectReference = nullptr;
    if (lineCount == 0) {
        ExecuteMethod(tableDefinition, commandContext, third, 0, 1, nullptr, contextByte, table, secondContextByte,
                      contextLong, 1, parameterCount, parameterBlock, nullptr);
        return;
    }
    if (StackTooLow(12000)) {
        ShowFatalErrorWindow();
        return;
    }
    RunMethodWithFrame(1, lines, lineCount, tableDefinition, commandContext, third, contextByte, table,
                       secondContextByte, contextLong, parameterCount, parameterBlock, methodNumber);
}

void RunMethodByName(const uint8_t* name, uint8_t* found) {
    ++MethodByNameNesting;
    ProcessRecord* p = CurrentProcessRecord();
    int16_t position = FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), name);
    int16_t resource = 0, group = 0;
    if (position > 0) {
        const uint8_t* entry = TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (position - 1);
        std::memcpy(&resource, entry + kMethodResourceOffset, 2);
        std::memcpy(&group, entry + kMethodGroupOffset, 2);
    }
    if (position == 0 || (group != 0 && !IsCurrentUserInGroup(group))) {
        if (p) p->DivertedErrorCode = 0;
        --MethodByNameNesting;
        return;
    }
    *found = 1;
    // Held for the run: an edit of the method meanwhile loads new lines for
    // the next call and leaves these to finish.
    // A toolbox error left by earlier work is not this load's.
    gUtil.LastToolboxError = noErr;
    std::shared_ptr<const SharedMethodCode> code = LoadSharedMethodCode(resource);
    if (!CodeWasRead(*code, position, resource)) {
        --MethodByNameNesting;
        return;
    }
    void* object = p ? p->currentObjectReference : nullptr;
    if (p) p->currentObjectReference = nullptr;
    PushMethodCall(position, 0);
    // Its lines run in their method form, as a call's do.
    InvokeSharedMethodCode(*code, 0, nullptr, nullptr, 0, 0, 0, 0, -1, 0, resource);
    PopCallChain();
    if (p) p->currentObjectReference = object;
    if (p) p->DivertedErrorCode = 0;
    --MethodByNameNesting;
}

namespace interp {

DecodedRun RunStatementLineInFrame(ExecutionFrame* frame, Handle code, const DecodedLine* decoded,
                                   int32_t decodedSize, CommandPlanSlot* plan) {
    ProcessRecord* p = CurrentProcessRecord();
    // A pending debugger window, a compiled stub or no process: the whole
    // set-up of ExecuteMethod, which knows those cases.
    // A live line (the usual case) is sized, read and locked from one look
    // at its handle's entry, as the calls below would find it.
    tbxmem::Slot* slot = code ? tbxmem::LiveSlot(code) : nullptr;
    int32_t codeSize = 0;
    const uint8_t* bytes = nullptr;
    if (slot) {
        tbxmem::gHot.lastError = noErr;
        codeSize = slot->size;
        bytes = codeSize >= 4 ? slot->data : nullptr;
    } else {
        codeSize = code ? TbxGetHandleSize(code) : 0;
        bytes = codeSize >= 4 ? reinterpret_cast<const uint8_t*>(TbxDeref(code)) : nullptr;
    }
    if (!p || p->debuggerWindow || !bytes || tk::Word(bytes, 2) == -1) {
        ExecuteMethod(frame->tableDefinition, frame->commandContext, frame->third, code, 1, nullptr,
                      frame->contextByte, frame->table, frame->secondContextByte, frame->contextLong, 0,
                      frame->parameterCount, frame->parameterBlock, frame);
        return kNotDecoded;
    }
    ExecutionFrame* saved = CurrentExecutionFrame;
    CurrentExecutionFrame = frame;
    frame->runningCode = code;
    if (p->abort) {
        CurrentExecutionFrame = saved;
        LastError = 4448;
        return kNotDecoded;
    }
    if (LastError != 0) {
        CurrentExecutionFrame = saved;
        return kNotDecoded;
    }
    EvaluationContext context;
    // Nothing since the look above has run code: the entry still stands.
    uint8_t state;
    if (slot) {
        state = slot->state;
        slot->state = uint8_t(state | kHandleLockedBit) & (kHandleLockedBit | kHandlePurgeableBit | kHandleResourceBit);
    } else {
        state = TbxHGetState(code);
        TbxLockHandle(code);
    }
    InitContextAt(&context, code, codeSize >= kCodeHeaderSize ? bytes : nullptr, codeSize, frame, 0);
    if (plan && decodedSize != codeSize) plan = nullptr;
    DecodedRun run = kNotDecoded;
    if (!plan || !plan->plan || !RunCommandPlan(*plan->plan, &context)) {
        run = RunDecodedStatement(&context, decoded && decodedSize == codeSize ? decoded : nullptr);
        if (run == kNotDecoded && plan && !plan->tried) {
            // The first run notes the command's walk.
            plan->tried = true;
            auto noted = std::make_unique<CommandPlan>();
            RecordCommandPlan(noted.get());
            ExecuteStatementTokens(&context);
            RecordCommandPlan(nullptr);
            if (noted->ready) plan->plan = std::move(noted);
        } else if (run == kNotDecoded) {
            ExecuteStatementTokens(&context);
        }
    }
    TbxHSetState(code, state);
    Release(&context.scratch);
    CurrentExecutionFrame = saved;
    return run;
}

void DivertError(bool scannedForm) {
    ProcessRecord* p = CurrentProcessRecord();
    int16_t code = LastError;
    if (code == 0 || !p || !p->ErrorMethodActive || p->abort) return;
    if (code == 10001 || code == 2001 || code == 2000 || (scannedForm && code == -1000)) return;
    uint8_t name[32];
    std::memcpy(name, p->ErrorMethodName, sizeof name);
    bool outOfStack = code == -9996;
    if (outOfStack) StackReserveReduction = 4000;
    RunMethodByName(name, &p->EnteringErrorMethod);
    if (outOfStack) StackReserveReduction = 0;
}

namespace {

[[gnu::always_inline]] inline bool CallableAt(int16_t* position, int16_t* resource) {
    if (*position == 0) return false;
    const uint8_t* entry = TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (*position - 1);
    int16_t group;
    std::memcpy(resource, entry + kMethodResourceOffset, 2);
    std::memcpy(&group, entry + kMethodGroupOffset, 2);
    return group == 0 || IsCurrentUserInGroup(group);
}

} // namespace

bool FindCallableMethod(const uint8_t* name, int16_t* position, int16_t* resource) {
    *position = FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), name);
    return CallableAt(position, resource);
}

bool FindCallableMethod(const uint8_t* name, int16_t* position, int16_t* resource, MethodNameMemo* memo) {
    *position = FindMethodByNameNoted(gStructure.methodDirectory, int16_t(gStructure.methodCount), name, memo);
    return CallableAt(position, resource);
}

void InvokeProjectMethod(int16_t position, int16_t resource, Handle block, int16_t count, TypedValue* result,
                         EvaluationContext* context) {
    if (LastError == 0) gUtil.LastToolboxError = noErr;
    std::shared_ptr<const SharedMethodCode> code = LastError == 0 ? LoadSharedMethodCode(resource) : nullptr;
    if (code && CodeWasRead(*code, position, resource)) {
        context->calledLines = code->lines;
        context->calledLineCount = code->count;
        ProcessRecord* p = CurrentProcessRecord();
        void* object = p ? p->currentObjectReference : nullptr;
        if (p) p->currentObjectReference = nullptr;
        if (p && !p->abort && code->lines && !CompiledCodeInstalled() && !StackTooLow(12000)) {
            // The usual call: the chain's entry is pushed with the frame
            // and popped with it, as the general route below would.
            OfferMethodForm(code.get());
            RunFrame<true>(context->calledLines, context->calledLineCount, context->tableDefinition,
                           context->commandContext, context->third, context->contextByte, context->table,
                           context->secondContextByte, context->contextLong, count, block, resource, position);
            OfferMethodForm(nullptr);
        } else {
            PushMethodCall(position, 0);
            OfferMethodForm(code.get());
            InvokeCode(context->calledLines, context->calledLineCount, context->tableDefinition,
                       context->commandContext, context->third, context->contextByte, context->table,
                       context->secondContextByte, context->contextLong, count, block, resource);
            OfferMethodForm(nullptr);
            PopCallChain();
        }
        if (p) p->currentObjectReference = object;
        MethodRanFlag = 1;
        CurrentExecutionFrame = context->frame;
        // Without a command's table context there is no cursor to refresh.
        if (CommandTableContext) RefreshCommandTableCursor();
        context->calledLines = 0;
        context->calledLineCount = 0;
    }

    // A live block's values are released and the result copied through one
    // look at its entry; the block is looked up again only after a value
    // that had handles of its own to free.
    if (const tbxmem::Slot* s = tbxmem::LiveSlot(block); s && s->data) {
        TypedValue* values = reinterpret_cast<TypedValue*>(s->data);
        for (int16_t i = 1; i <= count; ++i) {
            const bool owns = !ReleaseFreesNothing(values[i].type);
            Release(values + i);
            if (owns) values = reinterpret_cast<TypedValue*>(TbxDeref(block));
        }
        CopyValue(result, values);
    } else {
        for (int16_t i = 1; i <= count; ++i)
            Release(reinterpret_cast<TypedValue*>(TbxDeref(block) + sizeof(TypedValue) * i));
        CopyValue(result, reinterpret_cast<const TypedValue*>(TbxDeref(block)));
    }
    ReleaseParameterBlock(block);
}

void CallProjectMethod(const uint8_t* token, TypedValue* result, EvaluationContext* context, bool inExpression) {
    SetUndefined(result);
    int16_t position, resource;
    if (!FindCallableMethod(tk::Name(token), &position, &resource)) {
        if (position == 0) RaiseInterpreterError(inExpression ? 43 : 21, context);
        else ReportError(63, -9991);
        return;
    }

    // The parameters, each into the next slot; slot 0 is the result.
    Handle block = TakeParameterBlock(sizeof(TypedValue));
    if (!block) {
        ReportError(54, TbxMemError());
        return;
    }
    SetUndefined(reinterpret_cast<TypedValue*>(TbxDeref(block)));
    int16_t count = 0;
    if (PeekNextKind(context) == tk::Open) {
        Token open;
        ReadNextToken(&open, context);
        do {
            TypedValue argument;
            EvaluateExpression(&argument, context);
            argument.kind = 0;
            TbxSetHandleSize(block, int32_t(sizeof(TypedValue)) * (count + 2));
            if (TbxMemError()) {
                DisposeValue(&argument);
                break;
            }
            ++count;
            std::memcpy(TbxDeref(block) + sizeof(TypedValue) * count, &argument, sizeof argument);
        } while (context->moreArguments && LastError == 0);
    }
    InvokeProjectMethod(position, resource, block, count, result, context);
}

} // namespace interp
