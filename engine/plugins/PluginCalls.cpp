// Calling plug-ins: the one door into a plug-in, the interpreter's and
// compiled code's routine calls, and the life-cycle broadcasts.
#include "engine/plugins/PluginHost.h"
#include "engine/plugins/PluginCallback.h"

#include "engine/services/EngineResources.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/core/Errors.h"
#include "engine/core/MethodTables.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/services/Printing.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <cstdlib>
#include <cstring>

// 1 while a plug-in's routine or broadcast runs. Callers save the old value and put it back, so
// nested calls unwind properly.
int16_t ExternalCallFlag = 0;
// The list id of the running routine's entry, or the bundle id during a broadcast; saved and
// restored around each call like the flag above.
int16_t CallingPluginId = 0;

namespace {

PluginHostState& H() { return GetPluginHostState(); }

// The last error a caller sets to ask for a silent call.
constexpr int16_t kSilentCallMarker = 443;
constexpr int16_t kToolboxSystemFile = 2;
constexpr int16_t kPluginErrorText = 100;
constexpr int16_t kNotAllowedCode = -9949;
constexpr int16_t kRoutineMissingCode = -9939;
// Structures from this version on name plug-ins through their 'CPEL' table.
constexpr int16_t kCpelStructureVersion = 565;
// Stands as the first character of a name that holds two binary numbers instead of text.
constexpr uint8_t kEncodedNameMark = 2;

// Result kinds that travel in the answer slot itself.
bool ResultInSlot(uint8_t kind) { return kind == 1 || kind == 2 || kind == 9 || kind == 16 || kind == 17; }

// The structure's own version word: the first word of its 'XXQZ' 256
// (stored most significant byte first), 0 without one. A failed open still
// took a level, and a level left open would keep the file shut for good.
int16_t StructureVersionWord() {
    if (!OpenStructureResourceFile()) {
        CloseStructureResourceFile();
        return 0;
    }
    // The caller's current resource file is put back before returning, so reading the version
    // doesn't disturb later lookups.
    const int16_t saved = TbxCurResFile();
    TbxUseResFile(StructureToolboxRef());
    Handle h = TbxGet1Resource(MakeFourCharCode("XXQZ"), 256);
    int16_t word = 0;
    // Bytes 0x02 0x35 give 0x0235, which is 565. A missing resource or one under two bytes leaves
    // 0, which counts as older than any version tested.
    if (h && TbxGetHandleSize(h) >= 2) word = int16_t(TbxDeref(h)[0] << 8 | TbxDeref(h)[1]);
    TbxUseResFile(saved);
    CloseStructureResourceFile();
    return word;
}

// An encoded reference spelled for a message: "#bundle.routine".
void SpellRoutineName(const uint8_t* name, uint8_t* out) {
    // Layout: length, mark, then two 16-bit numbers at offsets 2 and 4 in machine order, copied
    // bytewise because they may be unaligned. Bundle 15000 with routine 3 is spelled "#15000.3";
    // with length 7 the last two bytes are not shown.
    if ((name[0] == 5 || name[0] == 7) && name[1] == kEncodedNameMark) {
        int16_t bundle, routine;
        std::memcpy(&bundle, name + 2, 2);
        std::memcpy(&routine, name + 4, 2);
        char text[32];
        std::snprintf(text, sizeof text, "#%d.%d", bundle, routine);
        out[0] = uint8_t(std::strlen(text));
        std::memcpy(out + 1, text, out[0]);
        return;
    }
    CopyPString(name, out, 256);
}

// Compiled code's call of routine r with the call record's arguments.
void CallCompiledRoutine(int16_t r) {
    // Routine numbers start at 1, the array at 0. The caller must pass a number that is in the
    // table, as it isn't checked here.
    const PluginCommandEntry* entry =
        reinterpret_cast<const PluginCommandEntry*>(TbxDeref(GetPluginRoutineTables().routines)) + (r - 1);
    // Copied out before the call, because the entry lies in a handle's block that can move while
    // the plug-in runs.
    const int16_t plugin = entry->plugin, selector = entry->routine, listId = entry->listId;
    PluginEntry* p = GetPluginEntry(plugin);
    if (!p) return;
    const int16_t savedFlag = ExternalCallFlag;
    ExternalCallFlag = 1;
    const int16_t savedId = CallingPluginId;
    CallingPluginId = listId;
    CompiledPluginCall& call = H().compiledCall;
    Handle parameters = call.parameters;
    // Locked so that the pointer given to the plug-in stays good during the call.
    if (parameters) TbxLockHandle(parameters);
    CallPluginEntry(plugin, selector, parameters ? TbxDeref(parameters) : nullptr, &p->globalSlot, &call.answer);
    // The plug-in may have disposed of the handle, so it is checked before it is unlocked.
    if (parameters && TbxIsValidHandle(parameters)) TbxUnlockHandle(parameters);
    CallingPluginId = savedId;
    ExternalCallFlag = savedFlag;
}

} // namespace

CompiledPluginCall& GetCompiledPluginCall() { return H().compiledCall; }

// Makes the structure's file current, or leaves things as they are when there is none. A process
// that owns the print job gets `SavedResFile` instead, if that is a positive reference. The caller
// restores the previous file.
void UseStructureResourceFile() {
    if (!gScheduler.structureResourceFile) return;
    const int16_t owner = int16_t(std::abs(int32_t(PrintJobOwner)));
    if (owner != 0 && owner == CurrentProcessNumber && SavedResFile > 0) {
        TbxUseResFile(SavedResFile);
        return;
    }
    TbxUseResFile(gScheduler.structureResourceFile);
}

namespace {

// The door itself, for the plug-in's entry e (null: none) already found.
void EnterPlugin(const PluginEntry* e, int32_t selector, void* block, intptr_t* globalSlot, intptr_t* answer) {
    // Only the drawing port is put back at the end; the current resource file is left changed, so
    // callers that care save it themselves.
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    const int16_t current = TbxCurResFile();
    // Replaces only the system file or the engine's own; any other file the caller selected stays
    // current unless the plug-in has its own.
    if ((current == kToolboxSystemFile || current == EngineResourceFileRef()) && gScheduler.structureResourceFile)
        TbxUseResFile(gScheduler.structureResourceFile);
    const bool silent = LastError == kSilentCallMarker;
    // The marker is consumed here so that it isn't pending as a real error inside the plug-in.
    if (silent) LastError = 0;
    if (e && e->allowed) {
        const uint8_t gate = gUtil.ReserveReleaseAllowed;
        // Closed while the plug-in runs and restored to its former value, which may already be 0
        // in a nested call.
        gUtil.ReserveReleaseAllowed = 0;
        if (e->resFile != -1) TbxUseResFile(e->resFile);
        if (e->entry) e->entry(selector, block, globalSlot, answer);
        gUtil.ReserveReleaseAllowed = gate;
    } else if (e && !silent) {
        // Reported only for a plug-in that is present but not allowed; an absent one is passed
        // over without a message.
        ReportError(kPluginErrorText, kNotAllowedCode);
    }
    if (port) TbxSetPort(port);
}

} // namespace

// The slot need not be the entry's own `globalSlot`; the caller decides which globals the plug-in
// sees.
void CallPluginEntry(int16_t plugin, int32_t selector, void* block, intptr_t* globalSlot, intptr_t* answer) {
    EnterPlugin(GetPluginEntry(plugin), selector, block, globalSlot, answer);
}

void CallPluginCommand(int16_t* status, int16_t routine, void** blocks, int16_t, void* result) {
    if (status) *status = -1;
    PluginRoutineTables& t = GetPluginRoutineTables();
    // Checked before the table is indexed; on failure `result` is left untouched.
    if (routine < 1 || routine > t.routineCount || !t.routines) return;
    // Only what the call needs of the entry, not the whole of it.
    const PluginCommandEntry& found = reinterpret_cast<const PluginCommandEntry*>(TbxDeref(t.routines))[routine - 1];
    const int16_t listId = found.listId, selector = found.routine;
    const uint8_t kind = found.resultType;
    PluginEntry* p = GetPluginEntry(found.plugin);
    if (!p) return;

    const int16_t savedFile = TbxCurResFile();
    const bool silent = LastError == kSilentCallMarker;
    // Set aside while the resource file is chosen, then raised again below, since `EnterPlugin`
    // must still find the marker to keep the call silent.
    if (silent) LastError = 0;
    UseStructureResourceFile();
    const int16_t savedFlag = ExternalCallFlag;
    ExternalCallFlag = 1;
    const int16_t savedId = CallingPluginId;
    CallingPluginId = listId;
    if (silent) LastError = kSilentCallMarker;

    intptr_t answer = -1;
    // For kinds returned in the slot it starts at 0. For the others the slot carries the address
    // of `result`, and nothing is copied back afterwards. Without a result it stays -1.
    if (kind != 0 && result) answer = ResultInSlot(kind) ? 0 : reinterpret_cast<intptr_t>(result);
    EnterPlugin(p, selector, blocks, &p->globalSlot, &answer);
    if (kind != 0 && result && ResultInSlot(kind)) {
        if (kind == 1) {
            // Exactly as many bytes are written as the kind has: two for kind 1, four for the
            // other slot kinds, so a 16-bit result variable isn't overrun.
            const int16_t value = int16_t(answer);
            std::memcpy(result, &value, 2);
        } else {
            const int32_t value = int32_t(answer);
            std::memcpy(result, &value, 4);
        }
    }

    TbxUseResFile(savedFile);
    ExternalCallFlag = savedFlag;
    CallingPluginId = savedId;
}

void CallPluginRoutineByName(const uint8_t* name) {
    const int16_t savedFile = TbxCurResFile();
    UseStructureResourceFile();
    const int16_t r = FindRoutineByName(name);
    if (r < 1) {
        // An encoded name isn't readable text, so it is spelled out before it goes into the
        // message.
        uint8_t shown[256];
        SpellRoutineName(name, shown);
        ReportErrorWithName(kPluginErrorText, kRoutineMissingCode, shown);
        TbxUseResFile(savedFile);
        return;
    }
    CallCompiledRoutine(r);
    TbxUseResFile(savedFile);
}

void CallPluginRoutineByNumber(int16_t bundleId, int16_t routine) {
    const int16_t savedFile = TbxCurResFile();
    // The key that picks among plug-ins with one bundle id. The version is read first because that
    // puts back the current file, and only then is the structure's file selected.
    int16_t key = StructureVersionWord() < kCpelStructureVersion ? -1 : GetRoutineEntryNumber(H().compiledCall.cpelIndex);
    UseStructureResourceFile();
    PluginRoutineTables& t = GetPluginRoutineTables();
    int16_t r = 0;
    if (bundleId != 0) {
        // Low bundle ids use the fixed key -2, whatever the structure's version gave.
        if (bundleId < kFirstFreeBundleId) key = -2;
        if (const int16_t plugin = FindPluginByBundleAndFile(bundleId, key)) r = FindPluginRoutine(plugin, routine);
    } else {
        // With bundle 0 the routine number is taken as a list id, and the first entry carrying it
        // decides: it is accepted if its plug-in number is 0, otherwise the search ends and the
        // routine is reported missing.
        for (int16_t i = 1; i <= t.routineCount && r == 0; ++i) {
            const PluginCommandEntry& e = reinterpret_cast<const PluginCommandEntry*>(TbxDeref(t.routines))[i - 1];
            if (e.listId != routine) continue;
            if (e.plugin != 0) break;
            r = i;
        }
    }
    if (r == 0) {
        ReportError(kPluginErrorText, kRoutineMissingCode);
        TbxUseResFile(savedFile);
        return;
    }
    CallCompiledRoutine(r);
    TbxUseResFile(savedFile);
}

int32_t BroadcastPluginSelector(int32_t selector, int16_t plugin, int32_t processNumber) {
    // With no database open only a call naming one plug-in goes through; a broadcast to all
    // answers 0.
    if (!gDatabase.databaseOpened && plugin == 0) return 0;
    const int16_t savedFile = TbxCurResFile();
    const int16_t savedFlag = ExternalCallFlag;
    ExternalCallFlag = 1;
    // Stays -1 when no plug-in qualifies or none gives an answer.
    int32_t result = -1;
    const int16_t count = PluginCount();
    const int16_t first = plugin ? plugin : 1, last = plugin ? plugin : count;
    // Shut-down runs in reverse table order: with three plug-ins, 3, 2, 1, while other selectors
    // go 1, 2, 3.
    const bool backwards = selector == kPluginShutDown;
    for (int16_t i = 0; i <= last - first; ++i) {
        const int16_t k = backwards ? int16_t(last - i) : int16_t(first + i);
        PluginEntry* e = GetPluginEntry(k);
        if (!e) continue;
        if (e->resFile > 0) TbxUseResFile(e->resFile);
        bool qualifies = e->allowed && e->entry;
        // Initialisation needs only an allowed plug-in with an entry. Everything else goes to
        // those already initialised, and some selectors also depend on what the plug-in declared
        // then.
        if (qualifies && selector != kPluginInitialise) {
            qualifies = e->initialised != 0;
            if (selector == kPluginProcessCreated || selector == kPluginProcessReleased) qualifies = qualifies && e->version650;
            if (selector == kPluginMemoryShortage) qualifies = qualifies && !e->declinesMemoryRequests;
        }
        if (qualifies) {
            const int16_t savedId = CallingPluginId;
            CallingPluginId = e->bundleId;
            // Set before the call, so a nested broadcast made during initialisation already
            // includes this plug-in.
            e->initialised = 1;
            // Lives on this stack frame, so the plug-in may use it only during the call. Its
            // `interfaceVersion` is read back afterwards.
            PluginInitBlock init{kEngineVersionWord, int32_t(sizeof(PluginInitBlock)), 3, PluginCallback, 0};
            void* block = nullptr;
            if (selector == kPluginInitialise) block = &init;
            else if (selector == kPluginProcessCreated || selector == kPluginProcessReleased)
                block = reinterpret_cast<void*>(intptr_t(processNumber));
            intptr_t answer = -1;
            if (e->resFile > 0) TbxUseResFile(e->resFile);
            e->entry(selector, block, &e->globalSlot, &answer);
            if (selector == kPluginInitialise) {
                // Only the low word counts. A plug-in leaving 0x0650 gets the 600 and 650 marks
                // but not 660, and so receives the process selectors.
                const int32_t version = init.interfaceVersion & 0xFFFF;
                e->declinesMemoryRequests = answer != kPluginTakesMemoryRequests;
                e->version600 = version >= 0x600;
                e->version650 = version >= 0x650;
                e->version660 = version >= 0x660;
            }
            // The last real answer wins, as -1 means none. For a memory shortage -1 counts too, so
            // the result is that of the last plug-in asked.
            if (answer != -1 || selector == kPluginMemoryShortage) result = int32_t(answer);
            CallingPluginId = savedId;
        }
        // Done even when the plug-in wasn't called, so the kept copy follows the slot after every
        // broadcast that reaches this entry.
        if (e->bundleId == kChartBundleId) H().chartGlobals = e->globalSlot;
    }
    ExternalCallFlag = savedFlag;
    TbxUseResFile(savedFile);
    return result;
}
