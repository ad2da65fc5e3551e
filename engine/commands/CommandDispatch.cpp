// The dispatcher: every built-in command, from the interpreter, compiled
// code or a plug-in, runs here by number, and every one is followed by the
// same epilogue (busy cursor, compiled-mode errors, time-slice check).
#include "engine/lang/CompiledCode.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/services/ToolBar.h"
#include "engine/db/Transactions.h"
#include "engine/lang/Commands.h"
#include "engine/commands/ShellLinkCommand.h"

#include "engine/services/EngineSettings.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Variables.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/core/DebuggerState.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Resources.h"

#include <cstdlib>
#include <cstring>

namespace {

BuiltinCommandHook gHook = nullptr;

// While a command that names documents runs, relative names resolve against
// the structure file's folder; the folder found before is put back after.
class DefaultFolderScope {
public:
    explicit DefaultFolderScope(bool open) {
        if (!open || TbxGetVol(nullptr, &saved_) != noErr) return;
        opened_ = true;
        if (!StructureFileLocation) return;
        int32_t folder;
        std::memcpy(&folder, &StructureFileLocation->parID, 4);
        int16_t working = 0;
        if (TbxGetFullPathName(StructureFileLocation->vRefNum, folder, &working) == noErr) TbxSetVol(nullptr, working);
    }
    ~DefaultFolderScope() {
        if (opened_) TbxSetVol(nullptr, saved_);
    }
    DefaultFolderScope(const DefaultFolderScope&) = delete;
    DefaultFolderScope& operator=(const DefaultFolderScope&) = delete;

private:
    bool opened_ = false;
    int16_t saved_ = kToolboxVolume;
};

bool RunsInDispatcher(int16_t number);

// Reads and writes of a file name relative to the structure's folder.
bool UsesDefaultFolder(int16_t n) {
    switch (n) {
    case 39: case 74: case 75: case 77: case 84: case 85: case 86: case 87: case 159: case 167: case 168:
    case 184: case 185: case 197: case 205: case 264: case 265: case 266: case 290: case 357: case 358:
    case 359: case 496: case 497: case 525: case 526: case 540: case 541: case 678: case 680: case 693:
    case 694: case 695: case 700:
        return true;
    default: return (n >= 473 && n <= 479) || (n >= 528 && n <= 531);
    }
}

// Dialog and browsing commands that an aborting process must not open.
bool OnlyYieldsWhenAborting(int16_t n) { return n == 40 || n == 56 || n == 57 || n == 59 || n == 204; }

// The key-pair, encryption, decryption and certificate-request commands run
// the SSL library interface's operations; without the library, error 113.
void RunSslCommand(CommandCall* call, void (*SslLibraryInterface::*operation)(void*)) {
    ProcessRecord* p = CurrentProcessRecord();
    if (p) p->ok = 0;
    if (SslLibraryInterface* ssl = GetSslContext()) (ssl->*operation)(call);
    else ReportError(113, 1);
    SetOKVariable();
}

// The engine-wide context an error method of compiled code runs in: no
// table, no form.
ExecutionFrame gEngineContext{};

void RunEpilogue(bool function) {
    ProcessRecord* p = CurrentProcessRecord();
    int16_t setting = 0;
    std::memcpy(&setting, CustomSettings() + 4, 2);
    if (p && setting != 0 && !p->engineContext) {
        uint32_t now = TbxTickCount();
        if (p->busyCursorStart == 0) p->busyCursorStart = now;
        int64_t waited = std::llabs(int64_t(now) - int64_t(p->busyCursorStart));
        if (MethodByNameNesting == 0 && waited > 90) {
            if (gBusyCursor.needsLoad) {
                int16_t saved = TbxCurResFile();
                if (gScheduler.engineResourceFile) TbxUseResFile(gScheduler.engineResourceFile);
                gBusyCursor.needsLoad = 0;
                LoadAnimatedCursor();
                ShowBusyCursorFrame();
                TbxUseResFile(saved);
            }
            AdvanceBusyCursor(setting);
        }
    }
    if (CompiledCodeInstalled() && LastError != 0 && p) {
        bool stop = true;
        if (p->ErrorMethodActive) {
            stop = false;
            if (LastError != 10001) {
                ExecutionFrame* saved = CurrentExecutionFrame;
                CurrentExecutionFrame = &gEngineContext;
                uint8_t found = 0;
                RunMethodByName(p->ErrorMethodName, &found);
                CurrentExecutionFrame = saved;
                stop = p->compiledStatus == -2000;
            }
        }
        if (stop) {
            CompiledCall().selector = kCompiledStopMethod;
            CompiledCodeManager();
        }
    }
    // Only a language process has a slice to give up.
    if (!function && CurrentProcessNumber != 0) SwitchIfSliceElapsed();
}

// The cases the dispatcher handles itself, and those whose implementation
// lies in another subsystem; false when the table's implementation runs.
bool RunOwnCase(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    switch (call->command) {
    case 156: LastError = 2000; return true;
    case 157: TraceStub(0, 1); return true;
    case 158: CancelDebuggerRequest(); return true;
    case 175:
        if (p) p->thermometerHidden = 1;
        return true;
    case 181:
        if (p) p->thermometerHidden = 0;
        return true;
    case 214: SetBooleanResult(call, 1); return true;
    case 215: SetBooleanResult(call, 0); return true;
    case 240:
        if (p) p->ok = 0;
        ValidateTransaction(1);
        SetOKVariable();
        if (LastError != 0) ReportError(80, LastError);
        return true;
    case 241:
        EndMethodFormSubtableEntry(call->methodContext);
        CancelTransaction();
        return true;
    case 311: return true;
    case 433: CreateToolBarWindow(); return true;
    case 434: CloseToolBarWindow(); return true;
    case 688: RunSslCommand(call, &SslLibraryInterface::GenerateKeyPair); return true;
    case 689: RunSslCommand(call, &SslLibraryInterface::EncryptBlob); return true;
    case 690: RunSslCommand(call, &SslLibraryInterface::DecryptBlob); return true;
    case 691: RunSslCommand(call, &SslLibraryInterface::BuildCertificateRequest); return true;
    case 694: CreateShellLinkCommand(call); return true;
    default: return false;
    }
}

} // namespace

BusyCursorState gBusyCursor;
int16_t KeepTargetTypeFlag = 0;

void SetBuiltinCommandHook(BuiltinCommandHook hook) { gHook = hook; }

void ExecuteBuiltinCommand(void** parameters, int16_t count) {
    if (count == -1) return;
    ProcessRecord* p = CurrentProcessRecord();
    if (p) p->compiledStatus = 0;
    bool function = false;
    if (CommandNumber < 0 && CommandNumber != INT16_MIN) {
        CommandNumber = int16_t(-CommandNumber);
        function = true;
    }
    int16_t number = CommandNumber;
    CommandCall call{};
    call.methodContext = CurrentExecutionFrame;
    static void* const kNoParameters[1] = {nullptr};
    if (number >= 2048) {
        // The operator commands read and set the result through the global.
        call.parameters = parameters;
        call.parameterCount = count;
    } else {
        call.parameters = parameters ? parameters : const_cast<void**>(kNoParameters);
        call.parameterCount = parameters ? count : 0;
        call.command = number;
        call.result = CommandResultSlot;
    }
    CommandImplementation implementation = FindCommandImplementation(number);
    bool known = implementation || (number >= 1 && number <= HighestCommandNumber && RunsInDispatcher(number));
    if (gHook) {
        // A test's stand-in runs where the implementation would, inside the
        // same default-folder scope.
        DefaultFolderScope scope(known && UsesDefaultFolder(number));
        gHook(number, parameters, count);
    } else if (known && p && p->abort && OnlyYieldsWhenAborting(number)) {
        YieldProcess();
    } else if (known) {
        DefaultFolderScope scope(UsesDefaultFolder(number));
        if (!RunOwnCase(&call) && implementation) implementation(&call);
    }
    RunEpilogue(function);
}

namespace {
bool RunsInDispatcher(int16_t number) {
    switch (number) {
    case 156: case 157: case 158: case 175: case 181: case 214: case 215: case 240: case 241: case 311:
    case 433: case 434: case 688: case 689: case 690: case 691: case 694:
        return true;
    default: return false;
    }
}
} // namespace
