// The database maintenance commands: start a transaction, make or remove a
// field's index (waiting for the index work unless asked not to), choose or
// stop the log file, edit the data segments, have the cache flushed now, and
// switch to another data file by restarting the engine.
//
// The work is the database engine's and the shell's; the commands choose
// the arguments, wake the cache flush process and wait for it.
#include "engine/commands/CommandTable.h"
#include "engine/lang/Commands.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/services/MainLoop.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"
#include "engine/db/FlushState.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/Indexes.h"
#include "engine/db/LogFile.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Structure.h"
#include "engine/db/TableLookups.h"
#include "engine/db/Transactions.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>
#include <string>

// Whether a transaction started by a method without a parameter holds the
// database alone (a setting of the database engine; off by default).
uint8_t ExclusiveTransactionSetting = 0;

namespace {

void StoreOk(int16_t ok) {
    SetProcessOk(ok);
    SetOKVariableLong(ok);
}

// The cache flush process runs at its next turn: no delay, and its last
// flush far enough back that a flush is due.
void WakeCacheFlush() {
    gFlush.lastFlushTick = TbxTickCount() - uint32_t(std::min<int64_t>(int64_t(FlushIntervalTicks()) + 5000, 0x7FFFFFFF));
    if (gDatabase.flushProcess > 0) ResumeProcess(gDatabase.flushProcess);
}

uint16_t FieldFlags(Handle definition, int16_t field) {
    uint16_t flags = 0;
    std::memcpy(&flags, FieldDescriptorOf(definition, field) + kFieldFlags, 2);
    return flags;
}

void SetFieldFlags(Handle definition, int16_t field, uint16_t flags) {
    std::memcpy(FieldDescriptorOf(definition, field) + kFieldFlags, &flags, 2);
    MarkResourceChanged(definition);
}

// The definition (of the table, or of the subtable the field is in) and
// number of the field parameter 1 names; null when it names none. A field
// of a subtable is named by the table's subtable field, then the fields on
// the way down.
Handle FieldDefinitionParameter(CommandCall* call, int16_t* field) {
    int16_t table = 0, levels = 0, path[5] = {};
    if (!FieldReferenceParameter(call, 1, &table, field, &levels, path)) return 0;
    if (!table) table = DefaultTableOf(call);
    Handle definition = table >= 1 && table <= GetTableCount() ? GetTableDefinition(table) : 0;
    for (int16_t i = 0; definition && i < std::min<int16_t>(levels, 5); ++i) {
        if (*field < 1 || *field > FieldCountOf(definition)) return 0;
        definition = SubtableOfField(definition, *field);
        *field = path[i];
    }
    return definition;
}

// Waits, yielding, until no index job is pending.
void WaitForIndexJobs() {
    ProcessRecord* p = CurrentProcessRecord();
    while (IndexJobsWaiting() && p && !p->abort) {
        if (gDatabase.flushProcess > 0) ResumeProcess(gDatabase.flushProcess);
        DelayProcess(GetCurrentProcessNumber(), 2);
        YieldProcess();
        p = CurrentProcessRecord();
    }
    DelayProcess(GetCurrentProcessNumber(), 0);
}

// Where the data file a path names lies, the path read in the default folder; false (the error
// reported with text 1 and the path) when it cannot be made.
bool DataFileLocation(const uint8_t* path, FSSpec* location) {
    *location = FSSpec{};
    if (!path[0]) return true;
    OSErr err = TbxFSMakeFSSpec(0, 0, path, location);
    if (err != noErr && err != fnfErr) {
        ReportErrorWithName(1, err, path);
        return false;
    }
    return true;
}

bool SameFile(const FSSpec& a, const FSSpec& b) { return TbxFSpPath(&a) == TbxFSpPath(&b); }

// The data file's companion resource file names the structure it belongs
// to ('STR ' 13000); anything else is a data file of another structure.
OSErr CheckDataFileOfStructure(const FSSpec* file) {
    FInfo info{};
    OSErr err = TbxFSpGetFInfo(file, &info);
    if (err != noErr) return err;
    if (info.fdType != kDataFileType) return -39;
    const int16_t saved = TbxCurResFile();
    err = -39;
    const int16_t ref = OpenResourceFileWithFallback(file, fsRdPerm);
    if (ref != -1) {
        Handle text = TbxGet1Resource(MakeFourCharCode("STR "), 13000);
        if (text && TbxGetHandleSize(text) >= 1 && StructureFileLocation) {
            const uint8_t* p = TbxDeref(text);
            const int32_t length = std::min<int32_t>(p[0], TbxGetHandleSize(text) - 1);
            const std::string path(reinterpret_cast<const char*>(p + 1), size_t(length));
            if (path == TbxFSpPath(StructureFileLocation)) err = noErr;
        }
        TbxCloseResFile(ref);
    }
    TbxUseResFile(saved);
    return err;
}

// 312 and 313: the restart's data file, to open or to create.
void SwitchDataFile(CommandCall* call, bool create) {
    StoreOk(0);
    uint8_t path[256];
    GetStringParameter(call, 1, path);
    FSSpec location{};
    if (!DataFileLocation(path, &location)) return;
    if (path[0]) {
        OSErr err = noErr;
        if (create) {
            FInfo info{};
            err = TbxFSpGetFInfo(&location, &info);
            err = err == fnfErr ? OSErr(noErr) : err == noErr ? OSErr(dupFNErr) : err;
        } else if (!SameFile(location, gDataFile.segment1Location)) {
            err = CheckDataFileOfStructure(&location);
        }
        if (err != noErr) {
            ReportErrorWithName(1, err, path);
            return;
        }
    }
    StoreOk(1);
    gPendingDataFile.present = uint8_t(path[0] || create ? 1 : 0);
    gPendingDataFile.create = uint8_t(create);
    gPendingDataFile.location = location;
    gMainLoop.restartRequest = 1;
    gMainLoop.abortRequest = 1;
}

} // namespace

void BeginTransaction(CommandCall* call) {
    StartTransaction(call->parameterCount == 0 && ExclusiveTransactionSetting);
}

void SetFieldIndex(CommandCall* call) {
    int16_t field = 0;
    Handle definition = FieldDefinitionParameter(call, &field);
    if (!definition || field < 1 || field > FieldCountOf(definition)) return;
    const bool on = GetBooleanParameter(call, 2) != 0;
    int16_t fill = 0;
    bool wait = true;
    if (call->parameterCount >= 3) {
        if (IsStarParameter(call, 3)) wait = false;
        else {
            const int32_t value = GetLongParameter(call, 3);
            fill = int16_t(value < 1 ? 0 : value > 99 ? 100 : value);
            if (call->parameterCount >= 4 && IsStarParameter(call, 4)) wait = false;
        }
    }
    const uint8_t* descriptor = FieldDescriptorOf(definition, field);
    if (!IsIndexableType(descriptor[kFieldType])) return;
    const uint16_t flags = FieldFlags(definition, field);
    const bool indexed = (flags & kFieldIndexed) != 0;
    if (on) {
        if (indexed) return;
        int16_t table = 0;
        std::memcpy(&table, TbxDeref(definition) + kDefinitionTableNumber, 2);
        if (wait && CountLockedRecords(table, CurrentOwnerNumber(), 0) > 0) wait = false;
        SetFieldFlags(definition, field, uint16_t(flags | kFieldIndexed));
        QueueTableIndexJobs(definition, field, 0, fill, 1);
    } else {
        if (!indexed) return;
        const int16_t index = GetFieldIndexNumber(definition, field);
        RemoveIndexJobs(definition, field);
        SetFieldFlags(definition, field, uint16_t(flags & ~kFieldIndexed));
        // The index goes: it is discarded, never built again.
        if (index > 0) QueueIndexDiscard(index);
    }
    if (wait) WaitForIndexJobs();
}

void SetLogFile(CommandCall* call) {
    uint8_t name[256];
    GetStringParameter(call, 1, name);
    const bool star = IsStarParameter(call, 1) || (name[0] == 1 && name[1] == '*');
    StopLogFile();
    OSErr err = star ? OSErr(noErr) : SelectLogFile(name);
    if (err == 3) err = noErr;
    else if (err != noErr) {
        LastError = err;
        ReportError(91, err);
    }
    if (err == noErr) StoreOk(1);
}

void EditDataSegments(CommandCall*) {
    StoreOk(0);
    const DataAddress oldAddress = gDataFile.header.segmentTableAddress;
    const int32_t oldBytes = gDataFile.segmentTable ? TbxGetHandleSize(gDataFile.segmentTable) : 0;
    if (!RunDataSegmentsDialog(0)) return;
    // The table is written at a new place; its old place is free again.
    if (oldAddress > 0 && oldBytes > 0) FreeDataFileSpace(oldAddress, oldBytes);
    gDataFile.header.segmentTableAddress = -1;
    WriteSegmentTable();
    WakeCacheFlush();
    StoreOk(1);
}

void RequestCacheFlush(CommandCall*) {
    WakeCacheFlush();
    YieldProcess();
}

void OpenOtherDataFile(CommandCall* call) { SwitchDataFile(call, false); }

void CreateOtherDataFile(CommandCall* call) { SwitchDataFile(call, true); }
