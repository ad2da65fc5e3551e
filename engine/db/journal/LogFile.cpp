// The log file: entries appended behind a header that is rewritten after
// each one, the structure snapshot of the marker entries, and attaching,
// starting, choosing and stopping the log.
#include "engine/services/Alerts.h"
#include "engine/db/LogFile.h"

#include "engine/services/MainLoop.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/DataFile.h"
#include "engine/db/FileLocations.h"
#include "engine/db/FlushState.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/db/Users.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Keeps a journal beside the data file, with gLog holding the one open log: file reference, place,
// header copy and time of the last volume flush. A zero gLog.ref means logging is off, and the
// writing helpers then do nothing. Entries go in at the file mark, so code that opens a log or
// rewrites its header has to bring the mark back to the end. The data file's table directory holds
// the identifier, log number and modification counter a log must agree with before it is attached,
// plus the logStopped flag. A failed write while appending closes the log and raises that flag.
LogState gLog;

namespace {
constexpr FourCharCode kSTR = MakeFourCharCode("STR ");
constexpr FourCharCode kFIQZ = MakeFourCharCode("FIQZ");
// Pascal strings that SelectLogFileIn recognises in place of a file name. This one starts a new
// log and the next attaches an existing one, both at the place already in gLog.location and
// without a file dialog.
constexpr uint8_t kReservedNewLog[4] = {3, 0xC5, 0xA9, 0xC4};
constexpr uint8_t kReservedExistingLog[4] = {3, 0xC5, 0xA9, 0xD7};
// A definition nested deeper than this is a loop; loading refuses those.
constexpr int kMaxSubtableDepth = 64;

// Numbers go to the log high byte first whatever the host's order: 0x01020304 is stored as 01 02
// 03 04. The cast to unsigned keeps the shifts well defined for negative values.
void PutLong(uint8_t* at, int32_t v) {
    uint32_t u = uint32_t(v);
    at[0] = uint8_t(u >> 24);
    at[1] = uint8_t(u >> 16);
    at[2] = uint8_t(u >> 8);
    at[3] = uint8_t(u);
}
void PutShort(uint8_t* at, int16_t v) {
    at[0] = uint8_t(uint16_t(v) >> 8);
    at[1] = uint8_t(v);
}
int32_t GetLong(const uint8_t* at) {
    return int32_t(uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3]);
}

void AlertItem(int16_t list, int16_t item) {
    uint8_t message[256];
    GetIndexedString(message, list, item);
    ShowAlert(message);
}

// Null while no table directory is loaded, so callers test the result before using it.
TableDirectoryHeader* Directory() { return gDataFile.tableDirectory ? TableDirectoryHead() : nullptr; }

// Only raises the flags that tell the cache the directory differs from the file. Callers that need
// it on disk at once follow with FlushCacheNow.
void MarkDirectoryChanged() {
    gDataFile.directoryChanged = 1;
    gDataFile.dataFileChanged = 1;
    gFlush.changedBlocks = 1;
}

// Compares Pascal strings byte for byte, so case matters. The length bytes are compared first,
// which keeps memcmp within both names.
bool SameName(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

// The null name makes the volume reference alone choose the volume. The noted tick count starts
// the interval that AppendEntry measures.
void FlushLogVolume() {
    TbxFlushVol(nullptr, gLog.location.vRefNum);
    gLog.lastFlushTicks = TbxTickCount();
}

// Leaves the mark just behind the header. That is the end of a fresh file, but in a log with
// entries the caller must move the mark before appending.
OSErr WriteHeaderAt0(int16_t ref, const LogFileHeader& header) {
    uint8_t image[kLogHeaderSize];
    EncodeLogHeader(header, image);
    OSErr err = TbxSetFPos(ref, fsFromStart, 0);
    if (err == noErr) err = WriteFileAt(image, kLogHeaderSize, ref);
    return err;
}

// Closes the log after a failed write without writing more to it: the
// directory then says logging stopped, so the log is not taken as whole.
void AbandonLogAfterError(OSErr err) {
    uint8_t name[256];
    std::memcpy(name, gLog.location.name, size_t(gLog.location.name[0]) + 1);
    TbxFSClose(gLog.ref);
    // Cleared before the alert is shown, so that nothing called from here on finds the closed
    // reference, and callers can recognise the failure by a zero ref.
    gLog.ref = 0;
    if (TableDirectoryHeader* head = Directory()) {
        head->logStopped = 1;
        MarkDirectoryChanged();
    }
    ShowFileErrorWithName(1, err, name);
}

// Appends the entry; false when nothing was written.
bool AppendEntry(int16_t kind, const uint8_t* data, int32_t length, int16_t table, int32_t record) {
    if (gLog.ref == 0) return false;
    ProcessRecord* process = CurrentProcessRecord();
    if (process && process->logSuppression == -1) return false;
    int32_t position = 0;
    OSErr err = TbxGetFPos(gLog.ref, &position);
    LogFileHeader& header = gLog.header;
    header.lastEntry = position;
    ++header.entryCount;
    if (TableDirectoryHeader* head = Directory()) {
        // The header carries the directory's modification counter as of this entry.
        // CheckLogMatchesData later compares the two to decide whether log and data file are in
        // step.
        header.counterHigh = head->modificationHigh;
        header.counterLow = head->modificationLow;
    }
    int16_t processNumber = GetCurrentProcessNumber();
    // Zero-filled because the fields do not cover every byte: the kind takes byte 8, and the next
    // field starts at 10. The data length sits last, at 20.
    uint8_t head[kLogEntryHeadSize] = {};
    PutLong(head, int32_t(kLogEntryMarker));
    uint32_t now = 0;
    TbxGetDateTime(&now);
    PutLong(head + 4, int32_t(now));
    head[8] = uint8_t(kind);
    PutShort(head + 10, processNumber);
    // Process number 0 is logged with user 0 instead of the current user.
    PutShort(head + 12, processNumber == 0 ? 0 : CurrentUser);
    PutLong(head + 14, record);
    PutShort(head + 18, table);
    PutLong(head + 20, length);
    if (err == noErr) err = WriteFileAt(head, kLogEntryHeadSize, gLog.ref);
    if (err == noErr && length > 0) err = WriteFileAt(data, length, gLog.ref);
    // Worked out before the header is rewritten, because that moves the mark. An entry at 1000
    // with 10 bytes of data ends at 1010 plus the size of the entry head.
    int32_t end = position + kLogEntryHeadSize + (length > 0 ? length : 0);
    // Written after the entry, so the count and lastEntry on file do not run ahead of an entry
    // that failed to be written.
    if (err == noErr) err = WriteHeaderAt0(gLog.ref, header);
    // Without this the next entry would land right behind the header and overwrite the first ones.
    if (err == noErr) err = TbxSetFPos(gLog.ref, fsFromStart, end);
    if (err != noErr) {
        AbandonLogAfterError(err);
        return false;
    }
    if (TbxTickCount() - gLog.lastFlushTicks > kLogFlushInterval) FlushLogVolume();
    return true;
}

// For the raw bytes that follow a marker entry. They are not counted in the entry's length and
// leave the header alone. After a failure the log is already closed, so callers just stop.
bool WriteBytes(const void* data, int32_t length) {
    if (gLog.ref == 0) return false;
    OSErr err = WriteFileAt(data, length, gLog.ref);
    if (err != noErr) AbandonLogAfterError(err);
    return err == noErr;
}

// Writes the field count, the definition itself, then each subtable's definition in field order,
// depth first. False means a write failed and the log is closed; a definition that is null, too
// deep or inconsistent is skipped with true, so the rest of the snapshot goes on.
bool WriteDefinition(Handle definition, int depth) {
    if (!definition || depth > kMaxSubtableDepth) return true;
    int32_t size = TbxGetHandleSize(definition);
    int16_t fields = FieldCountOf(definition);
    int32_t bytes = int32_t(fields) * kFieldDescriptorSize + kFieldDescriptorOffset;
    // The field count must fit the handle, since the copy below reads exactly that many bytes from
    // it.
    if (fields < 0 || bytes > size) return true;
    uint8_t count[2];
    PutShort(count, fields);
    if (!WriteBytes(count, 2)) return false;
    // The byte order is changed in a copy, because the definition in memory stays in use in host
    // order.
    std::vector<uint8_t> clone(TbxDeref(definition), TbxDeref(definition) + bytes);
    SwapResourceToFile(1, kFIQZ, bytes, clone.data());
    if (!WriteBytes(clone.data(), bytes)) return false;
    for (int16_t f = 1; f <= fields; ++f) {
        const uint8_t* field = FieldDescriptorOf(definition, f);
        if (field[kFieldType] != kFieldSubtableType) continue;
        Handle sub = 0;
        // Copied out bytewise, as the handle inside the packed descriptor need not be aligned.
        std::memcpy(&sub, field + kFieldSubtable, sizeof sub);
        if (!WriteDefinition(sub, depth + 1)) return false;
    }
    return true;
}

OSErr OpenLogAt(const FSSpec* location, int16_t* ref) {
    *ref = 0;
    return TbxFSpOpenDF(location, fsRdWrPerm, ref);
}

// Whether an existing file may be replaced by a new log: a log already
// (by type, or by its header and first entry where the file system keeps
// no type).
bool IsReplaceableLog(const FSSpec* location) {
    FInfo info{};
    // A file whose information cannot be read counts as replaceable, which covers the usual case
    // of no file there yet. Any other obstacle shows up in the delete or create that follows.
    if (TbxFSpGetFInfo(location, &info) != noErr) return true;
    if (info.fdType == kLogFileType) return true;
    int16_t ref = 0;
    if (TbxFSpOpenDF(location, fsRdPerm, &ref) != noErr) return false;
    int32_t length = 0;
    TbxGetEOF(ref, &length);
    uint8_t marker[4] = {};
    int32_t count = 4;
    // A log holding only its header has no entry to check, so its exact length has to do. Longer
    // files must show the entry marker right behind the header.
    bool log = length == kLogHeaderSize;
    if (length >= kLogHeaderSize + kLogEntryHeadSize && TbxSetFPos(ref, fsFromStart, kLogHeaderSize) == noErr &&
        TbxFSRead(ref, &count, marker) == noErr)
        log = uint32_t(GetLong(marker)) == kLogEntryMarker;
    TbxFSClose(ref);
    return log;
}

// Starts a new log at the location: any log there is replaced, any other
// file is refused with dupFNErr and left alone.
OSErr StartNewLogFile(const FSSpec* location, int16_t* ref, LogFileHeader* header) {
    *ref = 0;
    TableDirectoryHeader* head = Directory();
    if (!head) return fnOpnErr;
    if (!IsReplaceableLog(location)) return dupFNErr;
    OSErr err = TbxFSpDelete(location);
    // A missing file is fine here, since the place only has to be empty before the create.
    if (err != noErr && err != fnfErr) return err;
    err = TbxFSpCreate(location, EngineCreatorCode, kLogFileType, 0);
    if (err == noErr) err = OpenLogAt(location, ref);
    if (err != noErr) return err;
    LogFileHeader fresh;
    fresh.counterHigh = fresh.startHigh = head->modificationHigh;
    fresh.counterLow = fresh.startLow = head->modificationLow;
    // The file gets the next number first, and the directory follows once the header is written.
    // With 4 in the directory the log is numbered 5, and the directory then moves to 5, so a later
    // attach finds them equal. A failed header write leaves the directory at 4.
    fresh.logNumber = head->logNumber + 1;
    fresh.identifier = head->identifier;
    err = WriteHeaderAt0(*ref, fresh);
    if (err != noErr) {
        TbxFSClose(*ref);
        *ref = 0;
        return err;
    }
    *header = fresh;
    ++head->logNumber;
    MarkDirectoryChanged();
    return noErr;
}

// Opens an existing log and checks that it belongs to the data file; the
// mark is left at its end.
bool AttachLogFile(const FSSpec* location, int16_t* ref, LogFileHeader* header) {
    if (OpenLogAt(location, ref) != noErr) return false;
    uint8_t image[kLogHeaderSize];
    OSErr err = TbxSetFPos(*ref, fsFromStart, 0);
    if (err == noErr) err = ReadFileAt(image, kLogHeaderSize, *ref);
    LogFileHeader read = DecodeLogHeader(image);
    // CheckLogMatchesData tells the user itself why a log is refused, so callers get only false.
    // On refusal the file is closed again and *ref is zero.
    if (err != noErr || CheckLogMatchesData(*ref, &read) != 0) {
        TbxFSClose(*ref);
        *ref = 0;
        return false;
    }
    *header = read;
    // The header read left the mark behind the header, while appending starts wherever the mark
    // stands.
    TbxSetFPos(*ref, fsFromLEOF, 0);
    return true;
}

// Takes ownership of the open reference. A log already open is first closed with its closing
// entry, which also sets logStopped in the directory, so a caller switching logs must clear that
// flag afterwards.
void Adopt(int16_t ref, const LogFileHeader& header, const FSSpec& location) {
    if (gLog.ref) CloseLogFileAndFlush();
    gLog.ref = ref;
    gLog.header = header;
    gLog.location = location;
    gLog.lastFlushTicks = TbxTickCount();
}

// 'STR ' 13005 "LOG" of the resource file: the log's full path.
void RecordLogPath(int16_t resourceFile) {
    uint8_t path[256];
    GetFileSpecPath(path, &gLog.location);
    // Cut to 254 characters, which makes the stored string at most 255 bytes with its length byte.
    if (path[0] > 254) path[0] = 254;
    int16_t saved = TbxCurResFile();
    TbxUseResFile(resourceFile);
    Handle h = TbxGet1Resource(kSTR, kLogPathString);
    if (h) {
        TbxSetHandleSize(h, path[0] + 1);
        std::memcpy(TbxDeref(h), path, size_t(path[0]) + 1);
        // Without this mark the update below would not write the altered string out.
        TbxChangedResource(h);
    } else {
        Handle added = TbxNewHandle(path[0] + 1);
        std::memcpy(TbxDeref(added), path, size_t(path[0]) + 1);
        static const uint8_t kName[] = "\003LOG";
        // From here the handle belongs to the resource file, so it is not disposed of here.
        TbxAddResource(added, kSTR, kLogPathString, kName);
    }
    TbxUpdateResFile(resourceFile);
    TbxUseResFile(saved);
    TbxFlushVol(nullptr, gDataFile.segment1Location.vRefNum);
}

void ForgetLogPath(int16_t resourceFile) {
    int16_t saved = TbxCurResFile();
    TbxUseResFile(resourceFile);
    if (Handle h = TbxGet1Resource(kSTR, kLogPathString)) {
        // Removing the resource detaches the handle from its file, which leaves it to this code to
        // dispose of. The order matters: a handle still in the resource map must not be disposed
        // of.
        TbxRmveResource(h);
        TbxDisposeHandle(h);
    }
    TbxUpdateResFile(resourceFile);
    TbxUseResFile(saved);
    TbxFlushVol(nullptr, gDataFile.segment1Location.vRefNum);
}

// A name the log may be made under in the data file's folder: one plain
// file name, never a path.
bool IsBareFileName(const uint8_t* name) {
    if (name[0] == 0) return false;
    if ((name[0] == 1 && name[1] == '.') || (name[0] == 2 && name[1] == '.' && name[2] == '.')) return false;
    // Separators of more than one platform are refused on all of them, and so is a zero byte,
    // which would end the name early when taken as a C string. "log:1" is refused, "log 1" passes.
    for (int i = 1; i <= name[0]; ++i)
        if (name[i] == '/' || name[i] == '\\' || name[i] == ':' || name[i] == 0) return false;
    return true;
}
} // namespace

// Nine longs in a fixed order, 36 bytes in all. DecodeLogHeader lists the same fields in the same
// order, so the two must be changed together.
void EncodeLogHeader(const LogFileHeader& h, uint8_t* out) {
    const int32_t values[9] = {h.entryCount, h.reserved, h.counterHigh, h.counterLow, h.startHigh,
                               h.startLow,   h.logNumber, h.identifier, h.lastEntry};
    for (int i = 0; i < 9; ++i) PutLong(out + 4 * i, values[i]);
}

LogFileHeader DecodeLogHeader(const uint8_t* in) {
    LogFileHeader h;
    int32_t* values[9] = {&h.entryCount, &h.reserved, &h.counterHigh, &h.counterLow, &h.startHigh,
                          &h.startLow,   &h.logNumber, &h.identifier, &h.lastEntry};
    for (int i = 0; i < 9; ++i) *values[i] = GetLong(in + 4 * i);
    return h;
}

bool IsLogFileOpen() { return gLog.ref != 0; }

// Drops an entry that claims data but has none, and treats a negative length as no data.
void WriteLogEntry(int16_t kind, const uint8_t* data, int32_t length, int16_t table, int32_t record) {
    if (length > 0 && !data) return;
    AppendEntry(kind, data, std::max(length, int32_t(0)), table, record);
}

void WriteTableDefinitionToLog(Handle definition) { WriteDefinition(definition, 0); }

// The entry is logged with length 0, and the snapshot follows it uncounted: the table count, then
// for each table a 32-byte name slot and its definition. A reader has to walk these parts to reach
// the next entry. The header's lastEntry points at the marker, not at the snapshot.
void WriteLogMarkerEntry(uint8_t withFlag) {
    if (gLog.ref == 0) return;
    int32_t length = 0;
    TbxGetEOF(gLog.ref, &length);
    // Moved explicitly because a log just started or adopted may have its mark elsewhere.
    TbxSetFPos(gLog.ref, fsFromStart, length);
    if (!AppendEntry(withFlag ? 7 : 12, nullptr, 0, 0, 0)) return;
    int16_t tables = GetTableCount();
    uint8_t count[2];
    PutShort(count, tables);
    if (!WriteBytes(count, 2)) return;
    for (int16_t t = 1; t <= tables; ++t) {
        uint8_t slot[32] = {};
        Handle names = gStructure.tableNames;
        // Table numbers start at 1, so table 2 uses bytes 32 to 63 and needs a handle of at least
        // 64 bytes. A slot the handle does not cover is written as zeros.
        if (names && TbxGetHandleSize(names) >= 32 * t) std::memcpy(slot, TbxDeref(names) + 32 * (t - 1), 32);
        if (!WriteBytes(slot, 32)) return;
        if (!WriteDefinition(GetTableDefinition(t), 0)) return;
    }
}

// Closes without touching logStopped, which lets the renewal and rotation below swap logs without
// the directory recording a stop.
void CloseLogFile() {
    if (gLog.ref == 0) return;
    AppendEntry(8, nullptr, 0, 0, 0);
    // The closing entry can itself fail, in which case the log is already closed and there is
    // nothing left to finish.
    if (gLog.ref == 0) return;
    if (TableDirectoryHeader* head = Directory()) {
        // The closing entry is left out for a process with logging suppressed, so the final
        // counters are put in the header here in either case. The next attach needs them to equal
        // the directory's.
        gLog.header.counterHigh = head->modificationHigh;
        gLog.header.counterLow = head->modificationLow;
    }
    WriteHeaderAt0(gLog.ref, gLog.header);
    TbxFSClose(gLog.ref);
    gLog.ref = 0;
    FlushLogVolume();
}

// Sets logStopped even when no log was open, then writes the cache so the data file on disk
// agrees.
void CloseLogFileAndFlush() {
    CloseLogFile();
    if (TableDirectoryHeader* head = Directory()) {
        head->logStopped = 1;
        MarkDirectoryChanged();
    }
    FlushCacheNow();
}

// Besides closing, removes the stored path, so that the next startup does not look for this log
// again.
void StopLogFile() {
    CloseLogFileAndFlush();
    int16_t saved = TbxCurResFile();
    int16_t file = OpenResourceFileWithFallback(&gDataFile.segment1Location, fsRdWrPerm);
    if (file != -1) {
        ForgetLogPath(file);
        TbxCloseResFile(file);
    }
    TbxUseResFile(saved);
    gUtil.LastToolboxError = noErr;
}

// Answers 0 for a match and 1 otherwise. Identifier and log number are checked first, because the
// counters mean something only between a data file and its own current log.
int16_t CheckLogMatchesData(int16_t, const LogFileHeader* header) {
    TableDirectoryHeader* head = Directory();
    if (!head) return 1;
    if (header->identifier != head->identifier) {
        AlertItem(171, 11);
        return 1;
    }
    if (header->logNumber != head->logNumber) {
        AlertItem(171, 12);
        return 1;
    }
    // The halves are joined as unsigned values, so a low half with its top bit set neither turns
    // negative nor spills into the high half. High 0 with low -1 reads as 0xFFFFFFFF, one less
    // than high 1 with low 0.
    uint64_t log = uint64_t(uint32_t(header->counterHigh)) << 32 | uint32_t(header->counterLow);
    uint64_t data = uint64_t(uint32_t(head->modificationHigh)) << 32 | uint32_t(head->modificationLow);
    if (log == data) return 0;
    // The two directions get different alerts: here the log is ahead of the data file, below it is
    // behind. Both refuse the log.
    if (log > data) {
        AlertItem(171, 6);
        AlertItem(171, 7);
    } else {
        AlertItem(171, 8);
        AlertItem(171, 9);
    }
    return 1;
}

// Stores the chosen place in gLog.location, overwriting the previous one, and leaves it alone when
// the user cancels. Callers that may still fail must save the old location.
bool ChooseLogFile(uint8_t* createNew) {
    uint8_t name[256] = {0};
    DocumentReply reply{};
    // New answers 1 without a file; a chosen file answers its type's index.
    if (OpenDocumentDialog(name, kLogFileType, 0, &reply, nullptr) == 1 && !reply.good) {
        uint8_t prompt[256];
        GetIndexedString(prompt, 171, 4);
        std::memcpy(name, gDataFile.segment1Location.name, size_t(gDataFile.segment1Location.name[0]) + 1);
        // No room for the extension: no name is proposed rather than the data file's.
        if (!ReplaceFileExtension(name, "QZL")) name[0] = 0;
        DocumentReply saved{};
        SaveDocumentDialog(name, prompt, 1, kLogFileType, 0, &saved, 0);
        if (!saved.good) return false;
        // Leaves room for the two characters WithBackupSuffix adds: 29 and 2 make 31, the longest
        // file name on classic Mac OS volumes.
        TruncatePString(saved.location.name, 29);
        gLog.location = saved.location;
        *createNew = 1;
        return true;
    }
    if (!reply.good) return false;
    gLog.location = reply.location;
    *createNew = 0;
    return true;
}

OSErr SelectLogFile(const uint8_t* name) {
    return SelectLogFileIn(gDataFile.segment1Location.vRefNum, gDataFile.segment1Location.parID, name);
}

// An empty name asks the user, a reserved name uses the place in gLog.location, and any other name
// starts a new log in the given folder. Besides file errors it can answer 3 for a cancelled
// choice, 1 for a log that could not be attached and kLogDataChanged when a new log may not be
// started.
OSErr SelectLogFileIn(int16_t vRefNum, int32_t dirID, const uint8_t* name) {
    TableDirectoryHeader* head = Directory();
    if (!head) return fnOpnErr;
    FSSpec savedLocation = gLog.location;
    int16_t current = TbxCurResFile();
    int16_t resourceFile = OpenDataResourceFile(&gDataFile.segment1Location, 0);
    OSErr err = noErr;
    int16_t ref = 0;
    LogFileHeader header;
    FSSpec location = gLog.location;
    bool newLog = SameName(name, kReservedNewLog);
    bool reserved = newLog || SameName(name, kReservedExistingLog);
    if (name[0] != 0 && !reserved) {
        // A new log is started only while the directory's unchangedSinceLogStart flag is set. The
        // dialog path and startup apply the same condition.
        if (!head->unchangedSinceLogStart) {
            err = kLogDataChanged;
        } else if (!IsBareFileName(name)) {
            err = bdNamErr;
        } else {
            OSErr made = TbxFSMakeFSSpec(vRefNum, dirID, name, &location);
            // Not finding the file is the normal case for a new log; the location is filled in all
            // the same.
            err = made == fnfErr ? OSErr(noErr) : made;
            if (err == noErr) err = StartNewLogFile(&location, &ref, &header);
        }
    } else {
        uint8_t createNew = newLog ? 1 : 0;
        if (!reserved) {
            if (!ChooseLogFile(&createNew)) err = 3;
            location = gLog.location;
        }
        if (err == noErr && createNew) {
            if (!head->unchangedSinceLogStart) {
                AlertItem(171, 13);
                err = kLogDataChanged;
            } else {
                err = StartNewLogFile(&location, &ref, &header);
            }
        } else if (err == noErr) {
            if (AttachLogFile(&location, &ref, &header)) {
                // An attached log has just been checked against the data counter, so the condition
                // for starting a new log holds again.
                head->unchangedSinceLogStart = 1;
                MarkDirectoryChanged();
            } else {
                err = 1;
            }
        }
    }
    if (err == noErr) {
        Adopt(ref, header, location);
        if (resourceFile != -1) RecordLogPath(resourceFile);
    }
    if (resourceFile != -1) TbxCloseResFile(resourceFile);
    TbxUseResFile(current);
    gUtil.LastToolboxError = noErr;
    if (err != noErr) {
        // ChooseLogFile may already have replaced the location, although no new log was adopted.
        gLog.location = savedLocation;
        return err;
    }
    head = Directory();
    // Must come after Adopt, which sets the flag when it closes an earlier log, and before the
    // marker entry, whose failure has to be able to set it again.
    head->logStopped = 0;
    MarkDirectoryChanged();
    WriteLogMarkerEntry(1);
    FlushCacheNow();
    return noErr;
}

// Looks for the stored path, tries to attach that log, and otherwise lets the user choose. With no
// stored path and no log required it stays quiet and runs without one.
void OpenLogFileAtStartup() {
    TableDirectoryHeader* head = Directory();
    if (!head) return;
    int16_t current = TbxCurResFile();
    bool useLog = gLog.useLogRequired != 0;
    int16_t resourceFile = OpenResourceFileWithFallback(&gDataFile.segment1Location, fsRdWrPerm);
    if (resourceFile == -1 && useLog) resourceFile = OpenDataResourceFile(&gDataFile.segment1Location, 0);
    bool opened = false;
    if (resourceFile != -1) {
        uint8_t path[256] = {0};
        bool createNewMode = false, go = true;
        TbxUseResFile(resourceFile);
        Handle stored = TbxGet1Resource(kSTR, kLogPathString);
        if (stored && TbxGetHandleSize(stored) > 0) {
            int32_t size = TbxGetHandleSize(stored);
            const uint8_t* text = reinterpret_cast<const uint8_t*>(TbxDeref(stored));
            // The length byte is held to what the resource really contains: a 5-byte resource
            // claiming 9 characters yields 4.
            path[0] = uint8_t(std::min<int32_t>(text[0], size - 1));
            std::memcpy(path + 1, text + 1, path[0]);
        } else if (!useLog) {
            go = false;
        } else {
            AlertItem(175, 3);
            createNewMode = true;
            // Stands in for the missing path so that the code below still runs and, when no such
            // log can be attached, goes on to the dialog. createNewMode keeps a second alert from
            // following the one just shown.
            static const uint8_t kNoFile[] = "\005-*-*-";
            std::memcpy(path, kNoFile, sizeof kNoFile);
        }
        TbxUseResFile(current);
        if (go) {
            FSSpec location{};
            int16_t ref = 0;
            LogFileHeader header;
            OSErr made = path[0] ? TbxFSMakeFSSpec(gDataFile.segment1Location.vRefNum,
                                                   gDataFile.segment1Location.parID, path, &location)
                                 : OSErr(fnfErr);
            if ((made == noErr) && AttachLogFile(&location, &ref, &header)) {
                Adopt(ref, header, location);
                opened = true;
            } else {
                if (!createNewMode) AlertItem(171, 14);
                uint8_t createNew = 0;
                if (!ChooseLogFile(&createNew)) {
                    // Cancelling drops the stored path, so the next startup does not ask again
                    // unless a log is required.
                    ForgetLogPath(resourceFile);
                } else if (createNew) {
                    if (head->unchangedSinceLogStart) {
                        location = gLog.location;
                        if (StartNewLogFile(&location, &ref, &header) == noErr) {
                            Adopt(ref, header, location);
                            RecordLogPath(resourceFile);
                            opened = true;
                        }
                    } else {
                        AlertItem(171, 13);
                    }
                } else {
                    location = gLog.location;
                    if (AttachLogFile(&location, &ref, &header)) {
                        Adopt(ref, header, location);
                        RecordLogPath(resourceFile);
                        opened = true;
                    }
                }
            }
        }
        TbxCloseResFile(resourceFile);
    }
    gUtil.LastToolboxError = noErr;
    head = Directory();
    if (!opened) gLog.ref = 0;
    // Stored only when it changes: an unchanged application's data file is
    // not rewritten by an open, and one on a read-only medium opens.
    const uint8_t stopped = opened ? 0 : 1;
    if (head->logStopped != stopped) {
        head->logStopped = stopped;
        MarkDirectoryChanged();
    }
    // Does nothing when no log was opened.
    WriteLogMarkerEntry(1);
    TbxUseResFile(current);
    // Tests gLog.ref rather than opened, since a failed marker entry may have closed the log in
    // the meantime. An application that requires its log does not run on without one.
    if (gLog.ref == 0 && useLog) {
        AlertItem(175, 3);
        QuitEngine(0);
        ShutdownScheduler();
        QuitApplication();
    }
}

// Drops the log without a closing entry, a header update or a change to the directory, and returns
// gLog to its initial state.
void ResetLogFile() {
    if (gLog.ref) TbxFSClose(gLog.ref);
    gLog = LogState{};
}

namespace {
// The log reopened at its end after the rotation gave up.
bool ReopenLogAt(const FSSpec& location, int16_t* ref) {
    if (OpenLogAt(&location, ref) != noErr) return false;
    TbxSetFPos(*ref, fsFromLEOF, 0);
    return true;
}
} // namespace

namespace {
// The log's place with the backup suffix ".2" after its name.
FSSpec WithBackupSuffix(const FSSpec& location) {
    FSSpec renamed = location;
    // Room for two more characters in a name whose length byte can reach 255.
    if (renamed.name[0] > 253) renamed.name[0] = 253;
    renamed.name[++renamed.name[0]] = '.';
    renamed.name[++renamed.name[0]] = '2';
    return renamed;
}

// A fresh header for the log after the one the directory last noted.
LogFileHeader NextLogHeader(const TableDirectoryHeader* head, int32_t notedNumber) {
    LogFileHeader fresh;
    fresh.counterHigh = fresh.startHigh = head->modificationHigh;
    fresh.counterLow = fresh.startLow = head->modificationLow;
    // The number is passed in as saved before the switch, so the new log follows the one the
    // directory last noted: 7 gives 8.
    fresh.logNumber = notedNumber + 1;
    fresh.identifier = head->identifier;
    return fresh;
}
// The new log takes over: the directory notes its number, it becomes the
// log, and it starts with a marker entry.
void AdoptNewLog(TableDirectoryHeader* head, int16_t ref, const LogFileHeader& fresh, const FSSpec& location) {
    head->logNumber = fresh.logNumber;
    MarkDirectoryChanged();
    gLog.ref = ref;
    gLog.header = fresh;
    gLog.location = location;
    gLog.lastFlushTicks = TbxTickCount();
    WriteLogMarkerEntry(1);
}
} // namespace

// Answers 0 when done or when there is nothing to renew, 1 when the rename failed, and 2 when the
// new file could not be made, with logging going on under the backup name. If the new file cannot
// be opened, it answers the error of renaming back, or 3.
int16_t RenewLogFile() {
    TableDirectoryHeader* head = Directory();
    if (gLog.ref == 0 || !head) return 0;
    const int32_t notedNumber = head->logNumber;
    FSSpec current = gLog.location;
    FSSpec renamed = WithBackupSuffix(current);
    // The open log takes the backup name; it stays open and is still the
    // log until the new one is ready.
    if (TbxFSpRename(&current, renamed.name) != noErr) return 1;
    // Set before the create, so that if the create fails the still open log is listed under the
    // name it now has.
    gLog.location = renamed;
    if (TbxFSpCreate(&current, EngineCreatorCode, kLogFileType, 0) != noErr) return 2;
    int16_t ref = 0;
    if (OpenLogAt(&current, &ref) != noErr) {
        // No log at all rather than one that skips entries: the old file
        // closes and gets its name back.
        TbxFSClose(gLog.ref);
        gLog.ref = 0;
        head->logNumber = notedNumber;
        TbxFSpDelete(&current);
        OSErr err = TbxFSpRename(&renamed, current.name);
        gLog.location = current;
        return err != noErr ? int16_t(err) : int16_t(3);
    }
    // The old log gets its closing entry only now that the new file is open, so the failures above
    // do not leave it with one.
    CloseLogFile();
    LogFileHeader fresh = NextLogHeader(head, notedNumber);
    WriteHeaderAt0(ref, fresh);
    AdoptNewLog(head, ref, fresh, current);
    FlushCacheNow();
    return 0;
}

// Unlike RenewLogFile it hands the old log back open in *previousRef, and closing it is then up to
// the caller. Failures answer 2 or 4, which also select the alert text, and leave *previousRef
// zero.
int16_t RotateLogFile(int16_t* previousRef) {
    *previousRef = 0;
    TableDirectoryHeader* head = Directory();
    if (gLog.ref == 0 || !head) return 0;
    int32_t notedNumber = head->logNumber;
    FSSpec current = gLog.location;
    FSSpec renamed = WithBackupSuffix(current);
    CloseLogFile();
    // Copied after closing, so it includes the closing entry and the final counters. It is needed
    // again if the old log has to go on.
    LogFileHeader oldHeader = gLog.header;
    int16_t oldRef = 0;
    int16_t failure = 0;
    if (TbxFSpRename(&current, renamed.name) != noErr) {
        failure = 2;
    } else if (OpenLogAt(&renamed, &oldRef) != noErr) {
        // The renamed log cannot serve as the previous log: it goes back.
        TbxFSpRename(&renamed, current.name);
        failure = 2;
    }
    if (failure == 0) {
        // If no new log can be made this reference becomes the log again, and appending needs the
        // mark at the end.
        TbxSetFPos(oldRef, fsFromLEOF, 0);
        if (TbxFSpCreate(&current, EngineCreatorCode, kLogFileType, 0) != noErr) {
            // No new log: the previous one, under its new name, stays the log.
            gLog.ref = oldRef;
            gLog.location = renamed;
            *previousRef = oldRef;
            return 0;
        }
        int16_t ref = 0;
        LogFileHeader fresh = NextLogHeader(head, notedNumber);
        if (OpenLogAt(&current, &ref) != noErr || WriteHeaderAt0(ref, fresh) != noErr) {
            if (ref) TbxFSClose(ref);
            failure = 4;
        } else {
            AdoptNewLog(head, ref, fresh, current);
            *previousRef = oldRef;
            return 0;
        }
    }
    // Logging goes on in the previous log under its own name.
    uint8_t message[256];
    GetIndexedString(message, 211, failure);
    ShowAlert(message);
    // With failure 2 no file is left open and no new one was made. Otherwise the old log must be
    // closed and the new file deleted before the old name is free again.
    if (failure != 2) {
        TbxFSClose(oldRef);
        TbxFSpDelete(&current);
        TbxFSpRename(&renamed, current.name);
    }
    head->logNumber = notedNumber;
    MarkDirectoryChanged();
    int16_t ref = 0;
    // If this fails gLog.ref stays zero, as CloseLogFile left it, and logging is off.
    if (ReopenLogAt(current, &ref)) {
        gLog.ref = ref;
        gLog.header = oldHeader;
        gLog.location = current;
    }
    return failure;
}

// Having no log counts as success. An error is handed to the caller and the log stays open, unlike
// after a failed append.
OSErr SyncLogFile() {
    if (gLog.ref == 0) return noErr;
    IOParamBlock block{noErr, gLog.ref};
    OSErr err = TbxPBVolumeCall(&block, true);
    FaultPoint("log synced");
    return err;
}
