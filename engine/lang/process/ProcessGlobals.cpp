/*
 * Moves a process's share of the engine's global state between the globals and the slots in its
 * entry. The scheduler calls SaveProcessGlobals once a process has switched out and
 * RestoreProcessGlobals before it is switched in; while the process runs, the globals hold the
 * truth and the slots are out of date. Saving also resets the resource file, the default folder
 * and the external call flag for whoever runs next. LoadLanguageState loads just the language part
 * of the slots. State that must survive a switch has to be handled in both the save and the
 * restore.
 */
#include "engine/core/process/ProcessGlobals.h"
#include "engine/services/Progress.h"
#include "engine/services/MenuBars.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/DataFile.h"

#include "engine/db/DataFile.h"
#include "engine/db/Records.h"
#include "engine/lang/Commands.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Variables.h"
#include "engine/plugins/PluginHost.h"
#include "engine/db/Users.h"
#include "engine/services/Printing.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/core/Errors.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

// Falls back to the engine's file while no structure file is set; new processes and the main stack
// both work from this choice.
int16_t DefaultResourceFile() {
    return gScheduler.structureResourceFile ? gScheduler.structureResourceFile : gScheduler.engineResourceFile;
}

namespace {

// The built-in command call the process has in progress.
void LoadCommandCall(const ProcessGlobalSlots* s) {
    CommandNumber = s->commandCall.command;
    CommandExtraWord = s->commandCall.extraWord;
    CommandResultSlot = static_cast<TypedValue*>(s->commandCall.resultSlot);
}

} // namespace

// Leaves the port, menus, files, user and error words as they are, so it is no substitute for a
// full restore.
void LoadLanguageState(const ProcessGlobalSlots* s) {
    gVariables.activeTable = s->variableTable;
    gVariables.activeCount = s->variableCount;
    CompiledArgumentWord = s->compiledArgument;
    CompiledSelectorWord = s->compiledSelector;
    CompiledFrame = s->compiledFrame;
    CompiledCallbackPointer = s->compiledCallback;
    CompiledModeWord = s->compiledMode;
    LoadCommandCall(s);
    DialogLevel = s->dialogLevel;
    CompiledProcessBlock = s->compiledProcessBlock;
    gScheduler.currentRecord = s->processRecord;
    CurrentTableContexts = s->tableContexts;
}

void RestoreProcessGlobals(const ProcessGlobalSlots* s) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    // The slot is null if the window was closed by another process while this one was switched
    // out.
    if (port != s->port) TbxSetPort(s->port);
    SetCurrentMenuList(s->menuList);
    gScheduler.currentRecord = s->processRecord;
    CurrentTableContexts = s->tableContexts;
    RecordStatus = s->recordStatus;
    InterruptedFlag = s->interrupted;
    DataErrorFlag = s->dataError;
    LastError = s->lastError;
    CurrentFormContext = s->formContext;
    FormScroll[0] = s->formScroll[0];
    FormScroll[1] = s->formScroll[1];
    ExternalCallFlag = s->externalCall;
    SavedResFile = s->printState;
    CurrentUser = s->user;
    MembershipBits = s->groupSets[0];
    SecondMembershipBits = s->groupSets[1];
    // The flag has no slot of its own: it is worked out again from the user.
    AllRightsFlag = ComputeAllRightsFlag(s->user);
    // The data file is shared: its position is the process's own.
    // Set only when another process moved it: setting asks the file's length.
    int32_t mark = -1;
    // With 4096 saved and 512 found, the position moves back to 4096; if 4096 is found, nothing is
    // set. A failed query also leads to setting it, and without a data file no call is made.
    if (s->dataFile && (TbxGetFPos(s->dataFile, &mark) != noErr || mark != s->dataFilePosition))
        TbxSetFPos(s->dataFile, fsFromStart, s->dataFilePosition);
    DataFileRefNum = s->dataFile;
    DataSegmentWord = s->segment;
    LoadCommandCall(s);
    CommandTableContext = static_cast<CommandTableContextRecord*>(s->commandTableContext);
    CurrentExecutionFrame = static_cast<ExecutionFrame*>(s->executionFrame);
    StackReserveReduction = s->stackReserveReduction;
    DialogLevel = s->dialogLevel;
    if (TbxCurResFile() != s->resourceFile) TbxUseResFile(s->resourceFile);
    int16_t folder = kToolboxVolume;
    // Zero in the slot stands for the program's folder, as SaveProcessGlobals stores it.
    int16_t wanted = s->defaultFolder ? s->defaultFolder : kToolboxVolume;
    if (TbxGetVol(nullptr, &folder) != noErr || folder != wanted) TbxSetVol(nullptr, wanted);
    gVariables.activeTable = s->variableTable;
    gVariables.activeCount = s->variableCount;
    CompiledArgumentWord = s->compiledArgument;
    CompiledSelectorWord = s->compiledSelector;
    CompiledFrame = s->compiledFrame;
    CompiledProcessBlock = s->compiledProcessBlock;
    CompiledCallbackPointer = s->compiledCallback;
    CompiledModeWord = s->compiledMode;
    // Last, so that none of the calls above leaves its own result behind.
    gUtil.LastToolboxError = s->memoryError;
    gResources.ResourceManagerError = s->resourceError;
}

void SaveProcessGlobals(ProcessGlobalSlots* s) {
    // The errors first, before the calls below can change them.
    s->memoryError = gUtil.LastToolboxError;
    s->resourceError = gResources.ResourceManagerError;
    s->dataFile = DataFileRefNum;
    // Stays 0 when there is no data file or its position cannot be read.
    s->dataFilePosition = 0;
    if (DataFileRefNum) {
        int32_t position = 0;
        if (TbxGetFPos(DataFileRefNum, &position) == noErr) s->dataFilePosition = position;
    }
    s->segment = int16_t(DataSegmentWord);
    s->resourceFile = TbxCurResFile();
    // The process's own file is already in its slot, so the standard one can become current for
    // the main stack; the restore switches back.
    int16_t standard = DefaultResourceFile();
    if (s->resourceFile != standard) TbxUseResFile(standard);
    // The main stack and every other process find the program's folder
    // until they set their own.
    int16_t folder = kToolboxVolume;
    // A failed query counts as the program's folder: the slot gets 0 and nothing is reset.
    if (TbxGetVol(nullptr, &folder) != noErr) folder = kToolboxVolume;
    s->defaultFolder = folder == kToolboxVolume ? 0 : folder;
    if (folder != kToolboxVolume) TbxSetVol(nullptr, kToolboxVolume);
    s->externalCall = uint8_t(ExternalCallFlag);
    // Cleared after it is saved, so that the main stack does not run with the process's flag.
    ExternalCallFlag = 0;
    s->printState = SavedResFile;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    s->port = port;
    // A fixed list stays as SetProcessMenuList left it, whatever list is current now.
    if (!s->menuListFixed) s->menuList = GetCurrentMenuList();
    s->processRecord = gScheduler.currentRecord;
    s->tableContexts = CurrentTableContexts;
    s->recordStatus = RecordStatus;
    s->interrupted = InterruptedFlag;
    s->dataError = DataErrorFlag;
    s->lastError = LastError;
    s->formContext = CurrentFormContext;
    s->formScroll[0] = FormScroll[0];
    s->formScroll[1] = FormScroll[1];
    s->user = CurrentUser;
    s->groupSets[0] = MembershipBits;
    s->groupSets[1] = SecondMembershipBits;
    s->compiledArgument = CompiledArgumentWord;
    s->compiledSelector = uint8_t(CompiledSelectorWord);
    s->variableTable = gVariables.activeTable;
    s->variableCount = gVariables.activeCount;
    s->commandTableContext = CommandTableContext;
    s->compiledFrame = CompiledFrame;
    s->dialogLevel = DialogLevel;
    s->commandCall = CommandCallWords{CommandNumber, CommandExtraWord, CommandResultSlot};
    s->executionFrame = CurrentExecutionFrame;
    s->stackReserveReduction = StackReserveReduction;
    s->compiledProcessBlock = CompiledProcessBlock;
    s->compiledCallback = CompiledCallbackPointer;
    s->compiledMode = uint8_t(CompiledModeWord);
    // The toolbox calls above may have changed both errors; the caller finds them as they were on
    // entry.
    gUtil.LastToolboxError = s->memoryError;
    gResources.ResourceManagerError = s->resourceError;
}
