// The process commands: start language processes, look at and steer them
// (pause, resume, delay, hide, show, signal their forms), read and write the
// variables of another process, run a formula given as text, take and
// release the scheduler's named flags, and tell the platform.
//
// Process numbers are the scheduler's, from 1; 1 and 2 are the engine's own
// first processes, which a method may not pause or delay.
#include "engine/commands/CommandTable.h"
#include "engine/lang/Commands.h"
#include "engine/commands/ParameterItems.h"
#include "engine/commands/TableCommandSupport.h"
#include "engine/services/platform/SystemInfo.h"

#include "engine/services/LanguageProcesses.h"
#include "engine/db/AddressTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/MethodTables.h"
#include "engine/core/NamedFlags.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/core/resources/ResourceModules.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextLayout.h"
#include "platform/win32/SystemInfo.h"

#include <algorithm>
#include <cstring>

namespace {

// A process number parameter: 16 bits, as the process table counts.
int16_t ProcessParameter(CommandCall* call, int16_t n) { return int16_t(GetLongParameter(call, n)); }

// The record of a live process number (its record in use); null otherwise.
ProcessRecord* LiveRecord(int16_t n) {
    // The range test comes before the lookup, so 0, negative numbers and numbers past the end of
    // the table give null without a table access.
    if (n < 1 || n > ProcessCount()) return nullptr;
    ProcessRecord* record = GetProcessRecord(n);
    return record && !record->released ? record : nullptr;
}

void ShowCallerDebugWindow() {
    if (ProcessRecord* p = CurrentProcessRecord()) ShowPendingDebugWindow(p->currentLanguageWindow);
}

// A name parameter cut to 31 characters (a flag's, a process's or a
// method's), never splitting a two-byte character.
void ShortName(CommandCall* call, int16_t n, uint8_t* name) {
    // Callers pass a 256-byte buffer, which the full string fills before the cut. With 40
    // characters the cut looks at offset 30, the 31st character: if it is the first byte of a pair
    // the name keeps 30 characters, otherwise 31. Names of up to 31 characters stay whole.
    GetStringParameter(call, n, name);
    if (name[0] > 80) name[0] = 80;
    // A first byte as the 31st character would lose its second half.
    if (name[0] > 31) name[0] = TbxCharByte(name + 1, 30) == -1 ? 30 : 31;
}

// --- Another process's variables ---

// Puts the target's variable table in place of the caller's for the time
// of one access.
class BorrowedVariables {
public:
    // From here to the destructor, the caller's record points at the target's table, so the
    // variable routines act on the target while the caller runs. Keep the object's scope to a
    // single read or store: a variable of the caller looked up meanwhile would be sought in the
    // wrong table.
    BorrowedVariables(ProcessRecord* caller, ProcessRecord* target, bool ownTable) : caller_(caller) {
        table_ = caller->variableTable;
        count_ = caller->variableCount;
        // The held table is chosen when the user of this class asks for it, the target has one,
        // and the target is in an engine context or a dialog. In all other cases the target's
        // current table is borrowed.
        const bool held = ownTable && target->heldVariableTable && (target->engineContext || target->inDialog);
        caller->variableTable = held ? target->heldVariableTable : target->variableTable;
        caller->variableCount = held ? target->heldVariableCount : target->variableCount;
        target_ = target;
        held_ = held;
    }
    // The order matters: the table, possibly with a new handle and count, goes back to the target
    // first, and then the caller's saved pair overwrites the caller's fields. The other way round,
    // the target would receive the caller's table.
    ~BorrowedVariables() {
        // A store may have grown the table: it goes back to the target.
        if (held_) {
            target_->heldVariableTable = caller_->variableTable;
            target_->heldVariableCount = caller_->variableCount;
        } else if (target_ != caller_) {
            // A process that names itself, with no held table in play, had nothing swapped. A
            // grown table is then already in its own record.
            target_->variableTable = caller_->variableTable;
            target_->variableCount = caller_->variableCount;
        }
        if (target_ != caller_) {
            caller_->variableTable = table_;
            caller_->variableCount = count_;
        }
    }

private:
    ProcessRecord* caller_;
    ProcessRecord* target_;
    // The caller's own table and count, kept while the target's stand in their place.
    Handle table_;
    int16_t count_;
    bool held_;
};

// The target process of 370, 371 and 635: a negative number counts as its
// positive; null when it names no live process or no pair follows.
ProcessRecord* TargetProcess(CommandCall* call) {
    int32_t number = GetLongParameter(call, 1);
    if (number < 0) number = -number;
    // The upper limit is tested before the cast to 16 bits; 65537 would otherwise wrap to process
    // 1. At least one parameter must follow the process number, and the commands themselves deal
    // with one that has no partner.
    if (number > INT16_MAX || call->parameterCount < 2) return nullptr;
    return LiveRecord(int16_t(number));
}

// False leaves the reference untouched, so callers must test the result before they use it.
bool VariableItemRef(CommandCall* call, int16_t n, VariableRef* reference) {
    void* item = items::Item(call, n);
    if (!items::IsVariableReference(item)) return false;
    items::ItemVariableRef(item, reference);
    return true;
}

// Reads a variable into value (a copy the caller owns).
void ReadCopy(const VariableRef& reference, TypedValue* value) {
    TypedValue found{};
    LocateVariable(&reference, &found);
    (value)->type = kUndefinedValue;
    // The duplicate is made before the located value is cleared, which lets the result outlive
    // both the reference and a borrowed table.
    DuplicateValue(&found, value);
    ClearVariableRefValue(&reference, &found);
}

// Stores value into the variable, converted into the type the variable
// has (its old content goes in the conversion); a pair that does not
// convert leaves it as it was.
void StoreConverted(const VariableRef& reference, const TypedValue* value) {
    // The variable is located first because its present type decides what the new value is
    // converted to. The located value is cleared at the end whether or not the store took place.
    TypedValue current{};
    LocateVariable(&reference, &current);
    if (ConvertValueInto(value, &current)) StoreVariableRef(&reference, &current);
    ClearVariableRefValue(&reference, &current);
}

} // namespace

// Parameters from the second on are pairs of a variable in the target and a value from the caller.
// Pairs are stored one by one, so an error in a later pair leaves the earlier ones stored.
void SetOtherProcessVariables(CommandCall* call) {
    ProcessRecord* caller = CurrentProcessRecord();
    ProcessRecord* target = caller ? TargetProcess(call) : nullptr;
    if (!target) return;
    int16_t n = 2;
    for (; n + 1 <= call->parameterCount; n += 2) {
        VariableRef reference{};
        // The value is fetched before the tables are swapped, so a variable of the caller is read
        // from the caller's own table.
        TypedValue* value = ValueParameter(call, int16_t(n + 1));
        bool failed = !VariableItemRef(call, n, &reference) || !value;
        if (!failed) {
            // The swap covers this one store and ends with the block, before an error can be
            // reported or the next pair's parameters are read.
            BorrowedVariables borrow(caller, target, false);
            StoreConverted(reference, value);
        }
        if (failed) {
            ReportError(29, -1);
            return;
        }
    }
    // A lone last parameter leaves n equal to the count. With 4 parameters, the pair 2 and 3 is
    // stored, n becomes 4 and error 54 follows; with 5, n ends at 6 and there is no error.
    if (n == call->parameterCount) RaiseCommandError(54, call);
}

// The reverse of SetOtherProcessVariables: in each pair the first variable is the target's and the
// second is the caller's own, which receives the value.
void GetOtherProcessVariables(CommandCall* call) {
    ProcessRecord* caller = CurrentProcessRecord();
    ProcessRecord* target = caller ? TargetProcess(call) : nullptr;
    if (!target) return;
    int16_t n = 2;
    for (; n + 1 <= call->parameterCount; n += 2) {
        VariableRef there{}, here{};
        if (!VariableItemRef(call, n, &there) || !VariableItemRef(call, int16_t(n + 1), &here)) {
            ReportError(30, -1);
            return;
        }
        TypedValue value{};
        {
            // Reading and storing need different tables, so the value crosses over as a copy. The
            // block ends the borrowing before the store, which must find the caller's table back
            // in place.
            BorrowedVariables borrow(caller, target, false);
            ReadCopy(there, &value);
        }
        StoreConverted(here, &value);
        // The copy belongs to this loop and is released whether or not the store could convert it.
        DisposeValue(&value);
    }
    if (n == call->parameterCount) RaiseCommandError(54, call);
}

// Both sides are variables here, the target's first and the caller's second. Unlike the two
// commands above, an item that is no variable ends the command without an error, and a lone last
// parameter is ignored.
void CopyVariablesToOtherProcess(CommandCall* call) {
    ProcessRecord* caller = CurrentProcessRecord();
    ProcessRecord* target = caller ? TargetProcess(call) : nullptr;
    if (!target) return;
    for (int16_t n = 2; n + 1 <= call->parameterCount; n += 2) {
        VariableRef there{}, here{};
        if (!VariableItemRef(call, n, &there) || !VariableItemRef(call, int16_t(n + 1), &here)) return;
        TypedValue value{};
        ReadCopy(here, &value);
        {
            // The caller's variable was read before this swap. Passing true lets the store reach
            // the target's held table while the target is in an engine context or a dialog.
            BorrowedVariables borrow(caller, target, true);
            StoreConverted(there, &value);
        }
        DisposeValue(&value);
    }
}

// Builds a pointer from the name alone. The variable is not looked up, so a name that no variable
// bears still gives a pointer.
void GetVariablePointerByName(CommandCall* call) {
    uint8_t name[256];
    // A value that is not alphanumeric is turned into text first, and its text serves as the name.
    if (TypedValue* value = ValueParameter(call, 1); value && value->type != kAlphaValue) {
        CopyValueToPString80(value, name);
    } else {
        GetStringParameter(call, 1, name);
    }
    if (name[0] > 31) name[0] = 31;
    ReplaceMarkerPrefix(name);
    PointerRecord record{};
    record.kind = 1;
    record.scope = 1;
    record.variable.element = -1;
    const uint8_t* prefix = gUtil.InterprocessPrefix;
    // Scope 2 is set by either spelling of the prefix, the one-byte mark or the configured text,
    // and the prefix is then removed from the name. A name with neither keeps scope 1.
    if (name[0] >= 1 && name[1] == kInterprocessMark) {
        record.scope = 2;
        std::memmove(name + 1, name + 2, name[0] - 1);
        --name[0];
    } else if (prefix[0] > 0 && name[0] >= prefix[0] && std::memcmp(name + 1, prefix + 1, prefix[0]) == 0) {
        record.scope = 2;
        // The ranges overlap, hence memmove. With a 2-byte prefix and a 7-byte name, 5 bytes move
        // down and the length becomes 5.
        std::memmove(name + 1, name + 1 + prefix[0], size_t(name[0] - prefix[0]));
        name[0] = uint8_t(name[0] - prefix[0]);
    }
    if (name[0] > 31) name[0] = 31;
    // With the limit just above, at most 32 bytes are copied, the length byte included.
    std::memcpy(record.variable.name, name, size_t(name[0]) + 1);
    TypedValue* r = call->result;
    // Without a result there is nobody to own the record, so the command leaves before it
    // allocates one.
    if (!r) return;
    Handle h = TbxNewHandleClear(int32_t(sizeof record));
    if (!h) {
        LastError = -108;
        return;
    }
    std::memcpy(TbxDeref(h), &record, sizeof record);
    // The old result is released once the new block exists; when memory runs out it stays as it
    // was.
    DisposeValue(r);
    r->type = kPointerValue;
    r->kind = 0;
    // The payload holds the handle itself, so the result now owns the record and the handle must
    // not be disposed here.
    std::memcpy(reinterpret_cast<uint8_t*>(r) + kValuePayload, &h, sizeof h);
}

void GetProcessNumberByName(CommandCall* call) {
    uint8_t name[256];
    GetStringParameter(call, 1, name);
    if (name[0] > 80) name[0] = 80;
    // The search gives a slot in the record table, not a process number. The number comes from the
    // record in that slot, and 0 stands for no match.
    const int16_t slot = FindProcessByName(name);
    ProcessRecord* record = slot > 0 ? ProcessRecordAt(slot) : nullptr;
    SetLongResult(call, record ? record->processNumber : 0);
}

void GetRunningMethodName(CommandCall* call) {
    uint8_t name[256] = {0};
    CallChain* chain = CurrentCallChain();
    CallChainItem entry{};
    // The last entry of the chain is the innermost call. With an empty chain, or an entry without
    // a method reference, the name stays empty.
    if (chain && chain->Count() > 0 && GetCallChainEntry(chain, chain->Count() - 1, &entry) && entry.reference)
        entry.reference->GetDisplayName(name, 255);
    SetStringResult(call, name);
}

// --- Starting processes ---

void StartProcess(CommandCall* call) {
    uint8_t method[256], name[256] = {0};
    ShortName(call, 1, method);
    // Smaller requests, 0 included, are raised to 16000.
    int32_t stack = std::max<int32_t>(GetLongParameter(call, 2), 16000);
    bool unique = false;
    if (call->parameterCount >= 3) {
        // The third parameter is either the name or the star. A star here leaves the name empty;
        // after a name, the star may stand at any later position.
        if (IsStarParameter(call, 3)) unique = true;
        else {
            GetStringParameter(call, 3, name);
            if (name[0] > 80) name[0] = 80;
        }
    }
    // Slot 0 stays undefined; the values follow from slot 1.
    int16_t count = 0;
    // Parameters 1 to 3 are never values, so count - 2 slots hold slot 0 and the rest: 5
    // parameters give 3 slots, for slot 0 and parameters 4 and 5. With 3 or fewer, slot 0 alone
    // remains.
    Handle values = TbxNewHandleClear(int32_t(sizeof(TypedValue)) * std::max<int32_t>(1, call->parameterCount - 2));
    if (!values) {
        LastError = -108;
        return;
    }
    TbxDerefAs<TypedValue>(values)[0].type = kUndefinedValue;
    for (int16_t n = 4; n <= call->parameterCount; ++n) {
        // A star takes no slot, so the values after it close up and the new process sees them
        // without a gap.
        if (IsStarParameter(call, n)) {
            unique = true;
            continue;
        }
        TypedValue* value = ValueParameter(call, n);
        if (!value) continue;
        TypedValue copy{};
        (&copy)->type = kUndefinedValue;
        // Each value is duplicated, so the new process gets its own copies and not the caller's
        // storage.
        DuplicateValue(value, &copy);
        ResolveCompiledPointer(&copy);
        ++count;
        // The handle is dereferenced afresh for each value, since duplicating may allocate memory
        // and a handle's block may move when that happens.
        TbxDerefAs<TypedValue>(values)[count] = copy;
    }
    // Releases the duplicates and their block. It does nothing once values is 0, which is how the
    // code below marks that the new process has taken them.
    auto disposeValues = [&] {
        if (!values) return;
        auto* slots = TbxDerefAs<TypedValue>(values);
        for (int16_t i = 1; i <= count; ++i) DisposeValue(&slots[i]);
        TbxDisposeHandle(values);
        values = 0;
    };
    int32_t result = 0;
    // This test comes before the method is looked up: when a process of that name runs, its number
    // is returned even if the method name is unknown, and nothing is started.
    if (unique) {
        const int16_t slot = FindProcessByName(name);
        ProcessRecord* running = slot > 0 ? ProcessRecordAt(slot) : nullptr;
        if (running) {
            disposeValues();
            SetLongResult(call, running->processNumber);
            return;
        }
    }
    // The directory search counts from 1 and the method table from 0, so position 5 is entry 4. An
    // unknown method skips the start, and the result is 0 with no error reported here.
    const int16_t position = FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), method);
    const MethodTableEntry* entry = position > 0 ? MethodTableAt(int16_t(position - 1)) : nullptr;
    if (entry) {
        // The method is the structure's: its code is read from the structure
        // whatever engine resource file a plug-in or a tool made current, and
        // that file is current again once the process is made.
        const int16_t currentFile = CurrentResourceFile();
        if (StructureResourceRef > 0) UseResourceFile(StructureResourceRef);
        LoadFormCompanionResource(entry->resourceId);
        // A caller that is capturing events gives up the capture before the new process is
        // created.
        if (GetEventCaptureProcess() == GetCurrentProcessNumber()) SetEventCaptureProcess(0);
        gProcessHandOver = LanguageProcessHandOver();
        // The method's lines pass from gForms to the hand-over record. The two gForms fields are
        // cleared below so that the lines have one owner and are not disposed twice.
        gProcessHandOver.methodLines = gForms.companionList;
        gProcessHandOver.lineCount = gForms.companionCount;
        gProcessHandOver.methodNumber = position;
        gProcessHandOver.parameters = values;
        // The count includes the undefined slot 0: two values are passed as 3.
        gProcessHandOver.parameterCount = int16_t(count + 1);
        gForms.companionList = 0;
        gForms.companionCount = 0;
        gUtil.LastToolboxError = 0;
        const int16_t slot = CreateLanguageProcess(LanguageProcessBody, 1, stack, name, 0);
        ProcessRecord* record = slot > 0 ? ProcessRecordAt(slot) : nullptr;
        if (record) {
            SetProcessKind(slot, kLanguageStartedProcessKind);
            result = record->processNumber;
        } else if (LastError == 0) {
            ReportError(96, -108);
        }
        // The new process takes the lines and the values at its start.
        if (gProcessHandOver.methodLines) DisposeHandleList(&gProcessHandOver.methodLines, &gProcessHandOver.lineCount);
        if (gProcessHandOver.parameters != values) values = 0;
        // The record is shared by all starts, so it is emptied before this one ends and leaves no
        // stale handles for the next.
        gProcessHandOver = LanguageProcessHandOver();
        if (currentFile > 0) UseResourceFile(currentFile);
    }
    disposeValues();
    SetLongResult(call, result);
}

void StartProcessVariant(CommandCall* call) { StartProcess(call); }

void GetCurrentProcess(CommandCall* call) { SetLongResult(call, GetCurrentProcessNumber()); }

void GetProcessStateCode(CommandCall* call) { SetLongResult(call, GetProcessState(ProcessParameter(call, 1))); }

// Tokenizes the text and runs it in the context of the calling method, so it works with that
// method's table and parameters. The formula's result is discarded.
void ExecuteFormulaText(CommandCall* call) {
    Handle text = GetTextParameter(call, 1);
    if (!text) return;
    const int32_t length = TbxGetHandleSize(text);
    ExecutionFrame* frame = call->methodContext;
    if (length > 0) {
        // The modules' reach is widened for both tokenizing and running, then set back to its
        // former value rather than to 0, so a formula that runs another formula keeps the wider
        // reach until the outer one ends.
        const uint8_t reach = gResourceModules ? gResourceModules->reachAll : 0;
        if (gResourceModules) gResourceModules->reachAll = 1;
        Handle code = TbxNewHandleClear(kNewCodeSize);
        if (code) {
            TokenizeFormula(frame ? frame->tableDefinition : 0, code, text, length, 0);
            ExecutionFrame saved{};
            // The caller's frame is handed to the run, so a copy is kept and written back
            // afterwards. The calling method then goes on with its frame as it was before the
            // formula.
            if (frame) saved = *frame;
            TypedValue ignored{};
            (&ignored)->type = kUndefinedValue;
            // The counter must be lowered again below; a return placed between the two would leave
            // it too high.
            ++EvaluationNesting;
            if (frame)
                ExecuteMethod(frame->tableDefinition, frame->commandContext, frame->third, code, 1, &ignored,
                              frame->contextByte, frame->table, frame->secondContextByte, frame->contextLong, 0,
                              frame->parameterCount, frame->parameterBlock, nullptr);
            else
                ExecuteMethod(0, nullptr, nullptr, code, 1, &ignored, 0, 0, 0, 0, 0, -1, 0, nullptr);
            --EvaluationNesting;
            DisposeValue(&ignored);
            TbxDisposeHandle(code);
            if (frame) *frame = saved;
            // The run may leave another frame current, so the calling method's frame is made
            // current again by hand.
            CurrentExecutionFrame = frame;
        }
        if (gResourceModules) gResourceModules->reachAll = reach;
    }
    // The text handle belongs to this command and is released even when the text is empty.
    TbxDisposeHandle(text);
}

void RefuseEntry(CommandCall* call) {
    FormState* form =
        call->methodContext ? FormStateFromReference(call->methodContext->contextLong) : nullptr;
    // The form is found through the calling method's context. A method that runs outside a form
    // gets runtime error -4.
    if (!form) {
        ShowCommandRuntimeError(-4, call);
        return;
    }
    int16_t table = 0, field = 0, levels = 0, path[5] = {};
    // With a field, the form is told where to go and the command ends there. Without one, or with
    // a parameter that is no field, the pending result below is set instead.
    if (call->parameterCount >= 1 && FieldReferenceParameter(call, 1, &table, &field, &levels, path)) {
        form->gotoField = field;
        // A reference without a table means the table of the calling method.
        form->gotoTable = table ? table : call->methodContext->table;
        // The object name is cleared so that no earlier target by name remains beside the field.
        form->gotoObjectName[0] = 0;
        return;
    }
    FormPendingResult = 3;
}

void ClearContinueFlag(CommandCall*) { gCaptureSettings.eventContinue = 0; }

void GetModuleEntryValue(CommandCall* call) {
    uint8_t module[256], typeText[256];
    GetStringParameter(call, 1, module);
    GetStringParameter(call, 2, typeText);
    FourCharCode type = 0;
    // Packs four characters with the first in the highest byte. Shorter text is filled up with
    // spaces, so "PS" gives 0x50532020, and characters after the fourth are dropped.
    for (int i = 0; i < 4; ++i) type = (type << 8) | (i < typeText[0] ? typeText[i + 1] : ' ');
    const int16_t id = int16_t(GetLongParameter(call, 3));
    SetLongResult(call, gResourceModules ? FindModuleEntryByData(gResourceModules, module, type, id) : 0);
}

void GetPlatformInfo(CommandCall* call) {
    void* item = nullptr;
    TypedValue value{};
    // The variable is read for its type alone: a long variable receives a long, and all others
    // receive a real.
    if (ReadVariable(call, 1, &item, &value) && value.type == kLongValue) SetLongVariableParameter(call, 1, 3);
    else SetRealVariableParameter(call, 1, 3.0);
    if (call->parameterCount >= 2) SetLongVariableParameter(call, 2, int32_t(win32::GetVersion()));
    if (call->parameterCount >= 3) SetLongVariableParameter(call, 3, GetProcessorType());
}

// --- Steering processes ---

void EmptyProcessCommand(CommandCall*) {}

void SuspendProcess(CommandCall* call) {
    const int16_t n = ProcessParameter(call, 1);
    // The limit also catches 0 and negative numbers, which leave the command without effect or
    // error.
    if (n < 3) return;
    ShowCallerDebugWindow();
    PauseProcess(n);
    // Control is handed over right after the pause, which matters when a process pauses itself.
    YieldProcess();
}

void ContinueProcess(CommandCall* call) { ResumeProcess(ProcessParameter(call, 1)); }

void DelayProcessFor(CommandCall* call) {
    const int16_t n = ProcessParameter(call, 1);
    const int32_t ticks = GetLongParameter(call, 2);
    // The same limit as for pausing, tested after both parameters have been read.
    if (n < 3) return;
    ShowCallerDebugWindow();
    DelayProcess(n, ticks);
    YieldProcess();
}

void HideProcessWindows(CommandCall* call) {
    const int16_t n = ProcessParameter(call, 1);
    // Numbers 0 and 1 are ignored; process 2 can be hidden, although it cannot be paused or
    // delayed.
    if (n == 0 || n == 1) return;
    // Cleared first so that an error found after the call comes from hiding and not from earlier
    // work.
    gUtil.LastToolboxError = 0;
    HideProcess(n);
    if (gUtil.LastToolboxError != 0) ReportError(101, gUtil.LastToolboxError);
}

void ShowProcessWindows(CommandCall* call) { ShowProcess(ProcessParameter(call, 1)); }

void BringProcessWindowsToFront(CommandCall* call) { BringProcessToFront(ProcessParameter(call, 1)); }

void GetFrontWindowProcess(CommandCall* call) {
    // The mere presence of a parameter selects the second search; its value is not read.
    void* window = call->parameterCount == 0 ? GetFrontWindow() : FindFrontProcessWindow();
    SetLongResult(call, window ? GetWindowProcess(window) : 0);
}

void SignalProcessForm(CommandCall* call) {
    const int16_t n = ProcessParameter(call, 1);
    // -1 is passed on although it names no process. Other numbers must belong to a live process or
    // the request is dropped.
    if (n == -1 || LiveRecord(n)) RequestFormCall(n);
}

void CountProcesses(CommandCall* call) { SetLongResult(call, ProcessCount()); }

// Fills the variables given after the process number. The state and time calls are made for
// numbers within the process table; outside it the state is -100 and the name is empty.
void GetProcessProperties(CommandCall* call) {
    const int16_t n = ProcessParameter(call, 1);
    const bool known = n >= 1 && n <= ProcessCount();
    ProcessRecord* record = known ? GetProcessRecord(n) : nullptr;
    static const uint8_t kEmpty[1] = {0};
    SetStringVariableParameter(call, 2, record && !record->released ? record->name : kEmpty);
    SetLongVariableParameter(call, 3, known ? GetProcessState(n) : -100);
    int32_t interval = -2;
    // For an unknown number this variable keeps its old content, unlike the others. The interval
    // is needed for the call and is not handed on.
    if (known) SetLongVariableParameter(call, 4, GetProcessTime(n, &interval));
    // The variable tells whether the process is visible, so the hidden state is inverted.
    if (call->parameterCount >= 5) SetBooleanVariableParameter(call, 5, known ? !IsProcessHidden(n) : 0);
    if (call->parameterCount >= 6) SetLongVariableParameter(call, 6, known ? GetProcessExtraValue1(n) : 0);
    if (call->parameterCount >= 7) SetLongVariableParameter(call, 7, known ? GetProcessExtraValue2(n) : 0);
}

void ProcessConstantOne(CommandCall* call) { SetLongResult(call, 1); }

void CountUserProcesses(CommandCall* call) {
    // One is taken off at the start, and one more if an index build process is in use. Five live
    // processes with an index build give 3. The loop stops at the first match, so a second one
    // would not lower the count.
    int32_t count = LiveLanguageProcesses - 1;
    for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot) {
        const ProcessRecord* record = ProcessRecordAt(slot);
        if (record && !record->released && record->inUse && record->processKind == kIndexBuildProcessKind) {
            --count;
            break;
        }
    }
    SetLongResult(call, count);
}

void GetRecordLocker(CommandCall* call) {
    int16_t first = 1;
    int16_t table = TableReferenceParameter(call, 1);
    // The table is optional. When it is given, the variables to fill start at parameter 2,
    // otherwise at 1.
    if (table) first = 2;
    else table = DefaultTableOf(call);
    if (!table) return;
    TableContext* context = CommandTableContextOf(table);
    const int32_t record = context ? context->recordNumber : -1;
    int32_t locker = 0;
    // Without a current record the locker stays 0, the same answer as for a record that nobody has
    // locked.
    if (record >= 0) {
        locker = GetLockingProcess(table, record);
        if (locker == 0) {
            int32_t length = 0;
            // A record that is not locked but has no valid address is reported as -1, which sets
            // it apart from a free record.
            if (GetRecordAddress(record, table, &length) <= 0) locker = -1;
        }
    }
    void* item = nullptr;
    TypedValue value{};
    // The answer is stored as a real in a real variable and as a long in any other.
    if (ReadVariable(call, first, &item, &value) && value.type == kRealValue)
        SetRealVariableParameter(call, first, locker);
    else SetLongVariableParameter(call, first, locker);
    static const uint8_t kEmpty[1] = {0};
    uint8_t name[32] = {0};
    // A process is looked up for positive numbers; with 0 and -1 the name stays empty.
    if (locker > 0)
        if (ProcessRecord* owner = GetProcessRecord(int16_t(locker))) {
            std::memcpy(name, owner->name, sizeof name);
            // The copy takes 32 bytes whatever the length, so a longer name's length byte must be
            // lowered to fit them: a length of 40 becomes 31.
            if (name[0] > 31) name[0] = 31;
        }
    // The first two texts are empty in all cases; the third carries the name of the locking
    // process. With the table given, they go to parameters 3, 4 and 5.
    const uint8_t* texts[3] = {kEmpty, kEmpty, name};
    for (int16_t i = 0; i < 3; ++i) {
        const int16_t n = int16_t(first + 1 + i);
        if (n > call->parameterCount) break;
        // An alphanumeric variable takes the length-prefixed string whole. Other variables get the
        // bytes and the length separately, so the length byte is skipped.
        if (ReadVariable(call, n, &item, &value) && value.type == kAlphaValue)
            SetStringVariableParameter(call, n, texts[i]);
        else SetTextVariableParameterFromBytes(call, n, texts[i] + 1, texts[i][0]);
    }
}

void IsProcessAborting(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetBooleanResult(call, p ? p->abort : 0);
}

// --- Named flags ---

void TakeNamedFlag(CommandCall* call) {
    uint8_t name[256];
    // The three flag commands shorten names in the same way, so a long name finds the same flag in
    // each. Two names that differ only after the 31st character mean one flag.
    ShortName(call, 1, name);
    int32_t ticks = 0;
    // A missing or negative wait counts as 0.
    if (!GetOptionalLongParameter(call, 2, &ticks) || ticks < 0) ticks = 0;
    SetBooleanResult(call, SetNamedFlag(name, ticks));
}

void ReleaseNamedFlag(CommandCall* call) {
    uint8_t name[256];
    ShortName(call, 1, name);
    ClearNamedFlag(name);
}

void IsNamedFlagTaken(CommandCall* call) {
    uint8_t name[256];
    ShortName(call, 1, name);
    // Any owner makes the flag taken, the calling process included.
    SetBooleanResult(call, GetNamedFlagOwner(name) != 0);
}
